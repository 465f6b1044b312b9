// Fuzz entry: any bytes through the stabiliser's PNG decoder (the one that
// unpacks its warning picture).
#include "Stabilizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFrame frame;
    bool alpha = false;
    if (CStabilizer::DecompressPNG(data, size, &frame, &alpha) && frame.data) {
        // Touch the last pixel so a wrong size shows up under the sanitizers.
        volatile uint8_t last =
            frame.data[static_cast<size_t>(frame.height - 1) * frame.stride + frame.width * frame.bytesPerPixel - 1];
        (void)last;
    }
    return 0;
}
