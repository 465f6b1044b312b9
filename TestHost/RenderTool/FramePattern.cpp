/*
 * Splits a frame-name pattern once into the text before and after its number, then builds each
 * path by joining the parts around the padded digits. Check, NamesFrames and the constructor share
 * Walk as their one parser, so what is accepted and what is built cannot drift apart.
 */
#include "FramePattern.h"

#include <cctype>

namespace RenderTool {

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Walks a pattern: literal text goes to `text`, and at the conversion `at`
// is called with its width and zero flag. False with the reason when the
// pattern is not one this tool accepts.
template <class OnText, class OnNumber>
bool Walk(const std::string& pattern, OnText text, OnNumber number, std::string& error) {
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            text(pattern[i]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            text('%');
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && IsDigit(pattern[j])) ++j;
        if (j >= pattern.size() || pattern[j] != 'd') {
            error = "pattern \"" + pattern + "\" may hold only %d, %Nd or %0Nd (and %% for a percent sign)";
            return false;
        }
        const std::string width = pattern.substr(i + 1, j - i - 1);
        // The length test comes first and keeps std::stoi within range. "010" passes as 10, while
        // "0010" is refused for its length alone.
        if (width.size() > 3 || (!width.empty() && std::stoi(width) > FramePattern::kMaxWidth)) {
            error = "pattern \"" + pattern + "\" asks for a width of " + width + " digits; at most " +
                    std::to_string(FramePattern::kMaxWidth);
            return false;
        }
        if (++conversions > 1) {
            error = "pattern \"" + pattern + "\" has more than one %d";
            return false;
        }
        // A leading 0 sets the zero flag and also counts in the width: "04" gives 4 with zeros,
        // and a lone "0" gives width 0, so no padding.
        number(width.empty() ? 0 : std::stoi(width), !width.empty() && width[0] == '0');
        // Leaves i on the 'd', which the loop's own increment then skips.
        i = j;
    }
    return true;
}

}  // namespace

bool FramePattern::Check(const std::string& text, std::string& error) {
    return Walk(text, [](char) {}, [](int, bool) {}, error);
}

// An invalid pattern leaves the object without a number, so it gives false just like a valid
// pattern with no %d.
bool FramePattern::NamesFrames(const std::string& text) { return FramePattern(text, true).HasNumber(); }

FramePattern::FramePattern(const std::string& text, bool numbered) {
    std::string error;
    if (!numbered || !Walk(
                         text, [&](char c) { (m_hasNumber ? m_tail : m_head) += c; },
                         [&](int width, bool zeros) {
                             m_hasNumber = true;
                             m_width = width;
                             m_zeros = zeros;
                         },
                         error)) {
        // A failed walk may have stored part of the pattern already, so the whole text replaces
        // it, with any %% left as written.
        m_head = text;
        m_tail.clear();
        m_hasNumber = false;
    }
}

std::string FramePattern::Path(int64_t frame) const {
    if (!m_hasNumber) return m_head;
    const std::string digits = std::to_string(frame);  // frames are never negative
    // Comparing before subtracting keeps the unsigned result from wrapping. With %04d frame 7 gets
    // three zeros, "0007", and 12345 is written in full.
    const size_t pad = digits.size() < size_t(m_width) ? size_t(m_width) - digits.size() : 0;
    return m_head + std::string(pad, m_zeros ? '0' : ' ') + digits + m_tail;
}

}  // namespace RenderTool
