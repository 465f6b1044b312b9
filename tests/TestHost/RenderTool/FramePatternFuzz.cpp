// Fuzz entry: any text as a frame-name pattern: checked, and when valid the
// names of a few frame numbers, which must be the pattern with the number in
// place.
#include "FramePattern.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int64_t chosen = in.Take<int64_t>();
    const std::string text(reinterpret_cast<const char*>(in.Rest()), in.Left());
    std::string error;
    const bool valid = RenderTool::FramePattern::Check(text, error);
    if (valid != error.empty()) __builtin_trap();
    const RenderTool::FramePattern pattern(text, true);
    if (!valid && pattern.Path(7) != text) __builtin_trap();
    for (int64_t frame : {int64_t(0), int64_t(7), int64_t(123456789012), chosen}) {
        const std::string name = pattern.Path(frame);
        if (pattern.HasNumber() && name.find(std::to_string(frame)) == std::string::npos) __builtin_trap();
    }
    return 0;
}
