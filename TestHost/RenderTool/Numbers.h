// Strict number parsing for the command line: the whole text must be the
// number, and it must lie in range; nothing wraps, nothing is guessed.
#pragma once

#include <cstdint>
#include <string>

namespace RenderTool {

// Decimal digits only (no sign, no spaces), within [min, max].
bool ParseWhole(const std::string& text, int64_t min, int64_t max, int64_t& value);

// A plain decimal: optional sign, digits, optional fraction ("-12", "0.5",
// ".25"). No exponent, hexadecimal, infinity or NaN.
bool ParseDecimal(const std::string& text, double& value);

}  // namespace RenderTool
