// Frames for tests: host-owned memory in any of the host pixel formats, in
// either orientation and with a positive or negative stride. Pixels are
// addressed in picture coordinates (x right, y down from the top row),
// whatever the memory layout.
#pragma once

#include <videofx.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace TestHost {

// Colour with nominal 0..1 channels (8-bit formats map 1.0 to 255).
struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;
};

struct RGBA8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const RGBA8& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const RGBA8& o) const { return !(*this == o); }
};

// Bytes per pixel of a format, 0 for formats a host never hands out.
int BytesPerPixel(PixelFormat format);

class TestFrame {
public:
    // flipped: row 0 of the FrameParams is the top row (as in FrameParams).
    // negativeStride: rows descend in memory; pixels addresses the highest row.
    // padding: extra bytes after each row, filled with a guard value.
    TestFrame(int width, int height, PixelFormat format, bool flipped = true, bool negativeStride = false,
              int padding = 0);

    // A frame whose every pixel is about to be written (a decoded picture):
    // its memory is left as allocated, so no page is touched before its row
    // arrives. Rows top down, no padding.
    struct Unset {};
    TestFrame(int width, int height, PixelFormat format, Unset);

    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    // The view handed to effects. Points into this frame's memory.
    FrameParams& Params() { return m_params; }
    FrameParams* Ptr() { return &m_params; }

    int Width() const { return m_params.width; }
    int Height() const { return m_params.height; }
    PixelFormat Format() const { return m_params.format; }

    uint8_t* At(int x, int y);
    const uint8_t* At(int x, int y) const;

    void Set(int x, int y, const RGBA& c);
    RGBA Get(int x, int y) const;
    void Set8(int x, int y, const RGBA8& c);
    RGBA8 Get8(int x, int y) const;

    void Fill(const RGBA& c);
    void Fill8(const RGBA8& c);
    // Fills every pixel from f(x, y) -> RGBA8.
    template <class F>
    void Generate8(F f) {
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x) Set8(x, y, f(x, y));
    }
    template <class F>
    void Generate(F f) {
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x) Set(x, y, f(x, y));
    }

    // True when no byte of the row padding was written.
    bool PaddingIntact() const;

private:
    TestFrame(int width, int height, PixelFormat format, bool flipped, bool negativeStride, int padding, bool clear);

    static constexpr uint8_t kGuard = 0xA5;
    int m_pitch = 0;    // bytes from one memory row to the next
    int m_padding = 0;
    std::unique_ptr<uint8_t[]> m_memory;
    FrameParams m_params{};
};

}  // namespace TestHost
