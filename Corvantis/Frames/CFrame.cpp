/*
 * Describes pictures in memory, either as views of pixels held elsewhere or as owners of a buffer
 * obtained through MemoryAllocatorHelper. Clear runs before new fields are stored, so a frame can
 * be set up repeatedly without leaking an owned buffer. Views and copies leave owns false, so the
 * owner has to outlive them. Negative strides are normalised on entry, which lets the other
 * methods treat data as the lowest row.
 */
#include "CFrame.h"

#include <algorithm>
#include <climits>
#include <cstddef>

CFrame& CFrame::operator=(const CFrame& other) {
    // Without this test Clear would free and blank the fields about to be copied.
    if (this == &other) return *this;
    Clear();
    data = other.data;
    width = other.width;
    height = other.height;
    stride = other.stride;
    pitch = other.pitch;
    bytesPerPixel = other.bytesPerPixel;
    flipped = other.flipped;
    format = other.format;
    premultiplied = other.premultiplied;
    return *this;
}

bool CFrame::Init(uint8_t* pixels, int w, int h, int rowStride, int bpp, PixelFormat fmt, bool isFlipped,
                  bool isPremultiplied) {
    Clear();
    if (rowStride == INT_MIN) return false;  // no positive stride of the same size
    flipped = isFlipped;
    if (rowStride < 0) {
        // Moves to the lowest row in memory: with a stride of -400 and 3 rows the pointer goes
        // back 800 bytes, the stride becomes 400 and flipped is inverted.
        if (pixels && h > 0) pixels += static_cast<ptrdiff_t>(rowStride) * (h - 1);
        rowStride = -rowStride;
        flipped = !flipped;
    }
    data = pixels;
    width = w;
    height = h;
    stride = rowStride;
    bytesPerPixel = bpp;
    pitch = bpp > 0 ? rowStride / bpp : 0;
    format = fmt;
    premultiplied = isPremultiplied;
    return true;
}

bool CFrame::Init(const FrameParams* p) {
    Clear();
    if (!p) return false;
    return Init(*p);
}

bool CFrame::Init(const FrameParams& p) {
    return Init(p.pixels, p.width, p.height, p.stride, p.bytesPerPixel, p.format, p.flipped != 0,
                p.premultiplied != 0);
}

bool CFrame::Init(CFrame* parent, int x, int y, int w, int h, bool isFlipped, bool isPremultiplied) {
    if (parent == this) {
        if (owns) return false;  // the view would outlive the pixels it shows
        // Clear would wipe the parent's fields before they are read, so a temporary view stands in
        // as parent.
        CFrame copy(*this);
        return Init(&copy, x, y, w, h, isFlipped, isPremultiplied);
    }
    Clear();
    // Subtracting on the right avoids the overflow that x + w could cause.
    if (!parent || x < 0 || y < 0 || w < 0 || h < 0 || x > parent->width - w || y > parent->height - h) return false;
    data = parent->data ? parent->data + static_cast<ptrdiff_t>(y) * parent->stride +
                              static_cast<ptrdiff_t>(x) * parent->bytesPerPixel
                        : nullptr;
    width = w;
    height = h;
    stride = parent->stride;
    pitch = parent->pitch;
    bytesPerPixel = parent->bytesPerPixel;
    format = parent->format;
    flipped = isFlipped;
    premultiplied = isPremultiplied;
    return true;
}

bool CFrame::Init(int w, int h, int bpp, MemoryAllocator* alloc, PixelFormat fmt, bool isFlipped,
                  bool isPremultiplied) {
    Clear();
    uint8_t* pixels = nullptr;
    int rowStride = 0;
    if (!MemoryAllocatorHelper(alloc).AllocatePicture(&pixels, w, h, bpp, &rowStride)) return false;
    data = pixels;
    width = w;
    height = h;
    stride = rowStride;
    bytesPerPixel = bpp;
    pitch = rowStride / bpp;
    // One-byte pictures become PF_Plane8 whatever format was asked for.
    format = bpp == 1 ? PF_Plane8 : fmt;
    flipped = isFlipped;
    premultiplied = isPremultiplied;
    owns = true;
    allocator = alloc;
    return true;
}

void CFrame::Clear() {
    // Has to come first, since it needs data, owns and allocator before they are reset.
    if (owns && data) MemoryAllocatorHelper(allocator).FreePicture(data);
    data = nullptr;
    width = height = stride = pitch = bytesPerPixel = 0;
    owns = flipped = premultiplied = false;
    format = PixelFormat(0);
    allocator = nullptr;
}

FrameParams CFrame::GetFrameParams() const {
    FrameParams p{};
    p.pixels = data;
    p.width = width;
    p.height = height;
    p.stride = stride;
    p.bytesPerPixel = bytesPerPixel;
    p.format = format;
    p.flipped = flipped ? 1 : 0;
    p.premultiplied = premultiplied ? 1 : 0;
    return p;
}

int CFrame::GetNumAlphaChannel() const {
    // Formats not listed return 0, including those without alpha.
    return (format == PF_BGRA8 || format == PF_BGRA32F || format == PF_AlphaLast) ? 3 : 0;
}

bool CFrame::SharesMemory(const CFrame& other) const {
    if (!data || !other.data || width <= 0 || height <= 0 || other.width <= 0 || other.height <= 0) return false;
    auto span = [](const CFrame& f, const uint8_t** lo, const uint8_t** hi) {
        const ptrdiff_t last = static_cast<ptrdiff_t>(f.height - 1) * f.stride;
        const ptrdiff_t row = static_cast<ptrdiff_t>(f.width) * f.bytesPerPixel;
        *lo = f.data + std::min<ptrdiff_t>(0, last);
        *hi = f.data + std::max<ptrdiff_t>(0, last) + row;
    };
    const uint8_t *aLo, *aHi, *bLo, *bHi;
    span(*this, &aLo, &aHi);
    span(other, &bLo, &bHi);
    // Compares whole address ranges, half open, so adjacent buffers do not count as shared,
    // whereas left and right halves of one picture do.
    return aLo < bHi && bLo < aHi;
}
