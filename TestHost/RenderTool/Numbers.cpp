/*
 * Turns command-line text into numbers by checking every character first; a refused text leaves
 * the caller's value untouched.
 */
#include "Numbers.h"

#include <cctype>
#include <cstdlib>

namespace RenderTool {

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool ParseWhole(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    if (text.empty() || max < 0) return false;  // digits never make a negative number
    int64_t v = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        const int digit = c - '0';
        // Tests before multiplying, so v cannot overflow. With max 255 and v 25, digit 6 gives a
        // limit of 24 and is refused, while 5 gives 25 and passes.
        if (v > (max - digit) / 10) return false;  // past max (and so past int64)
        v = v * 10 + digit;
    }
    // The upper bound is tested again because the division rounds toward zero: with max 5, the
    // digit 7 gives a limit of 0 and gets past the loop.
    if (v < min || v > max) return false;
    value = v;
    return true;
}

bool ParseDecimal(const std::string& text, double& value) {
    constexpr size_t kMaxLength = 40;
    if (text.empty() || text.size() > kMaxLength) return false;
    size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    // Needs a digit on either side of the point: "5." and ".5" pass, "." and "+" do not.
    if (digits == 0 || i != text.size()) return false;
    value = std::strtod(text.c_str(), nullptr);
    return true;
}

}  // namespace RenderTool
