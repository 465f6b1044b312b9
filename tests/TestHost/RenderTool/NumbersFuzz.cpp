// Fuzz entry: any text through the command line's number parsers, with any
// range; a whole number that parses lies in its range and reads back the
// same, a decimal that parses is finite.
#include "FuzzInput.h"
#include "Numbers.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int64_t lo = in.Take<int64_t>(), hi = in.Take<int64_t>();
    if (in.Bit()) lo = 0, hi = in.Take<uint16_t>();
    const std::string text(reinterpret_cast<const char*>(in.Rest()), in.Left());
    int64_t whole = 0;
    if (RenderTool::ParseWhole(text, lo, hi, whole)) {
        if (whole < lo || whole > hi) __builtin_trap();
        const size_t first = text.find_first_not_of('0');
        const std::string digits = first == std::string::npos ? "0" : text.substr(first);
        if (std::to_string(whole) != digits) __builtin_trap();
    }
    double decimal = 0;
    if (RenderTool::ParseDecimal(text, decimal) && !std::isfinite(decimal)) __builtin_trap();
    return 0;
}
