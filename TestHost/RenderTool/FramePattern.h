// The file name of each frame of a sequence, from a pattern in printf's
// spelling: one %d, optionally with a width (%4d pads with spaces, %04d with
// zeros), and %% for a percent sign. Names are built as strings.
#pragma once

#include <cstdint>
#include <string>

namespace RenderTool {

class FramePattern {
public:
    static constexpr int kMaxWidth = 10;  // enough for any frame number

    FramePattern() = default;
    // numbered: the text is a pattern (checked with Check); otherwise it is
    // the one name of every frame.
    FramePattern(const std::string& text, bool numbered);

    // True when `text` is a valid pattern; otherwise false with the reason.
    static bool Check(const std::string& text, std::string& error);
    // True when `text` is a valid pattern with a frame number in it.
    static bool NamesFrames(const std::string& text);

    bool HasNumber() const { return m_hasNumber; }
    std::string Path(int64_t frame) const;

private:
    std::string m_head, m_tail;  // around the number, %% already made %
    bool m_hasNumber = false;
    bool m_zeros = false;
    int m_width = 0;
};

}  // namespace RenderTool
