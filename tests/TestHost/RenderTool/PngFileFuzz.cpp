// Fuzz entry: any bytes as a PNG file through the render tool's reader, as a
// sequence does it: one reader and one frame over several reads, 8-bit and
// float, so the frame is kept for a read of the same layout and remade for
// another.
#include "FuzzTempFile.h"
#include "PngFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzTempFile file(".png");
    const std::string& path = file.Write(data, size);
    if (path.empty()) return 0;
    RenderTool::PngReader reader;
    RenderTool::PictureLimits limits;
    limits.maxPixels = 1 << 18;  // keeps each input quick; the limit itself is checked too
    std::unique_ptr<TestHost::TestFrame> frame;
    std::string error;
    for (PixelFormat format : {PF_BGRA8, PF_BGRA8, PF_ARGB32F, PF_ARGB32F, PF_ARGB8}) {
        if (!reader.Read(path, format, limits, frame, error)) continue;
        if (!frame || frame->Format() != format) __builtin_trap();
        // Touch the last pixel so a wrong size shows up under the sanitizers.
        volatile uint8_t last = frame->At(frame->Width() - 1, frame->Height() - 1)[TestHost::BytesPerPixel(format) - 1];
        (void)last;
    }
    return 0;
}
