/*
 * Lays out a pixel buffer in a given format, row order and stride direction, and converts colours
 * to and from its bytes. The constructor allocates the memory, writes the guard bytes and fills in
 * m_params; At then turns picture coordinates into an address, which Set and Get pass to Store and
 * Load. The 8-bit accessors go through the float ones. Coordinates are not checked, so callers
 * keep them within the frame. Since At works from m_params, a change made through Params() also
 * changes where and how pixels are accessed.
 */
#include "TestFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TestHost {

int BytesPerPixel(PixelFormat format) {
    switch (format) {
    case PF_BGRA8:
    case PF_ARGB8:
    case PF_Plane32F:
        return 4;
    case PF_BGRA32F:
    case PF_ARGB32F:
        return 16;
    case PF_Plane8:
        return 1;
    default:
        return 0;
    }
}

TestFrame::TestFrame(int width, int height, PixelFormat format, bool flipped, bool negativeStride, int padding)
    : TestFrame(width, height, format, flipped, negativeStride, padding, true) {}

TestFrame::TestFrame(int width, int height, PixelFormat format, Unset)
    : TestFrame(width, height, format, true, false, 0, false) {}

TestFrame::TestFrame(int width, int height, PixelFormat format, bool flipped, bool negativeStride, int padding,
                     bool clear) {
    const int bpp = BytesPerPixel(format);
    width = std::max(width, 0);
    height = std::max(height, 0);
    m_padding = std::max(padding, 0);
    m_pitch = width * bpp + m_padding;
    const size_t bytes = static_cast<size_t>(m_pitch) * static_cast<size_t>(height);
    // The trailing parentheses zero the memory; without them it stays unset. An empty frame or a
    // format of 0 bytes per pixel without padding allocates nothing, and pixels is then null.
    if (bytes > 0) m_memory.reset(clear ? new uint8_t[bytes]() : new uint8_t[bytes]);
    // An Unset frame has no padding, so this writes no bytes and touches none of its pages.
    for (int r = 0; r < height; ++r)
        std::memset(m_memory.get() + static_cast<size_t>(r) * m_pitch + width * bpp, kGuard, m_padding);

    m_params.pixels = m_memory.get();
    m_params.stride = m_pitch;
    // With 3 rows and a pitch of 16, pixels starts at byte 32 and the stride is -16, so rows 0, 1
    // and 2 lie at 32, 16 and 0.
    if (negativeStride && height > 0) {
        m_params.pixels = m_memory.get() + static_cast<size_t>(m_pitch) * (height - 1);
        m_params.stride = -m_pitch;
    }
    m_params.width = width;
    m_params.height = height;
    m_params.bytesPerPixel = bpp;
    m_params.format = format;
    m_params.flipped = flipped ? 1 : 0;
    m_params.premultiplied = 0;
}

const uint8_t* TestFrame::At(int x, int y) const {
    // When not flipped, row 0 is the bottom row: in a frame 4 high, y = 0 gives row 3. The sign of
    // the stride is applied separately below, so orientation and stride direction combine freely.
    const int row = m_params.flipped ? y : m_params.height - 1 - y;
    return m_params.pixels + static_cast<ptrdiff_t>(row) * m_params.stride +
           static_cast<ptrdiff_t>(x) * m_params.bytesPerPixel;
}

uint8_t* TestFrame::At(int x, int y) { return const_cast<uint8_t*>(static_cast<const TestFrame*>(this)->At(x, y)); }

namespace {

// Rounding instead of truncating lets a byte n loaded as n / 255 come back as n. Values outside
// 0..1 are clamped, and 0.5 becomes 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Channel order in memory: B, G, R, A (alpha last) or A, R, G, B (alpha first).
void Store(uint8_t* p, PixelFormat f, const RGBA& c) {
    // The float formats are copied with memcpy because padding of any length can leave rows
    // unaligned for float. They keep values outside 0..1, which the 8-bit formats clamp. The plane
    // formats store red alone.
    switch (f) {
    case PF_BGRA8: p[0] = ToByte(c.b); p[1] = ToByte(c.g); p[2] = ToByte(c.r); p[3] = ToByte(c.a); break;
    case PF_ARGB8: p[0] = ToByte(c.a); p[1] = ToByte(c.r); p[2] = ToByte(c.g); p[3] = ToByte(c.b); break;
    case PF_BGRA32F: { const float v[4] = {c.b, c.g, c.r, c.a}; std::memcpy(p, v, 16); break; }
    case PF_ARGB32F: { const float v[4] = {c.a, c.r, c.g, c.b}; std::memcpy(p, v, 16); break; }
    case PF_Plane8: p[0] = ToByte(c.r); break;
    case PF_Plane32F: std::memcpy(p, &c.r, 4); break;
    default: break;
    }
}

RGBA Load(const uint8_t* p, PixelFormat f) {
    // Starts as all zeros, so a plane format returns its value in red with green, blue and alpha
    // 0, and an unhandled format returns zeros.
    RGBA c;
    float v[4];
    switch (f) {
    case PF_BGRA8: c = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f}; break;
    case PF_ARGB8: c = {p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f, p[0] / 255.0f}; break;
    case PF_BGRA32F: std::memcpy(v, p, 16); c = {v[2], v[1], v[0], v[3]}; break;
    case PF_ARGB32F: std::memcpy(v, p, 16); c = {v[1], v[2], v[3], v[0]}; break;
    case PF_Plane8: c.r = p[0] / 255.0f; break;
    case PF_Plane32F: std::memcpy(&c.r, p, 4); break;
    default: break;
    }
    return c;
}

}  // namespace

void TestFrame::Set(int x, int y, const RGBA& c) { Store(At(x, y), m_params.format, c); }

RGBA TestFrame::Get(int x, int y) const { return Load(At(x, y), m_params.format); }

void TestFrame::Set8(int x, int y, const RGBA8& c) {
    Set(x, y, RGBA{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f});
}

RGBA8 TestFrame::Get8(int x, int y) const {
    const RGBA c = Get(x, y);
    // Float frames are clamped here too, so a stored 1.5 reads as 255.
    return RGBA8{ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
}

void TestFrame::Fill(const RGBA& c) {
    Generate([&](int, int) { return c; });
}

void TestFrame::Fill8(const RGBA8& c) {
    Generate8([&](int, int) { return c; });
}

bool TestFrame::PaddingIntact() const {
    const int used = m_params.width * m_params.bytesPerPixel;
    for (int r = 0; r < m_params.height; ++r) {
        // Walks from the start of the memory with the positive pitch instead of from pixels, so
        // the check is the same for either stride direction.
        const uint8_t* pad = m_memory.get() + static_cast<size_t>(r) * m_pitch + used;
        for (int i = 0; i < m_padding; ++i)
            if (pad[i] != kGuard) return false;
    }
    return true;
}

}  // namespace TestHost
