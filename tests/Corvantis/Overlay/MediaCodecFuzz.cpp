// Fuzz entry: any bytes as a ".png" or ".jpg" media file through the still
// picture loader (decoded by OpenCV, copied into the frame).
#include "FuzzTempFile.h"
#include "ResourceManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzTempFile png(".png"), jpg(".jpg");
    const std::string& path = (size >= 1 && data[0] == 0x89 ? png : jpg).Write(data, size);
    CFrame frame;
    if (!path.empty() && ImageLoader::load(path.c_str(), &frame) && frame.data) {
        // Touch the last pixel so a wrong size shows up under the sanitizers.
        volatile uint8_t last = frame.data[static_cast<size_t>(frame.height - 1) * frame.stride + frame.width * 4 - 1];
        (void)last;
    }
    return 0;
}
