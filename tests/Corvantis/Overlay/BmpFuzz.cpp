// Fuzz entry: any bytes through the BMP reader.
#include "ResourceManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFrame frame;
    if (ImageLoader::DecodeBMP(data, size, &frame) && frame.data) {
        // Touch the last pixel so a wrong size shows up under the sanitizers.
        volatile uint8_t last = frame.data[static_cast<size_t>(frame.height - 1) * frame.stride + frame.width * 4 - 1];
        (void)last;
    }
    return 0;
}
