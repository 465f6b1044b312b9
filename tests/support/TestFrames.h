// Test helpers: small synthetic frames in guarded memory, over any layout.
#pragma once

#include "CFrame.h"
#include "videofx.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace testframes {

struct Layout {
    PixelFormat format;
    int bytesPerPixel;
    int channels;
    bool isFloat;
    int alpha;  // channel index of alpha, -1 for planes
    const char* name;
};

inline const std::vector<Layout>& HostLayouts() {
    static const std::vector<Layout> layouts = {
        {PF_BGRA8, 4, 4, false, 3, "BGRA8"},
        {PF_ARGB8, 4, 4, false, 0, "ARGB8"},
        {PF_BGRA32F, 16, 4, true, 3, "BGRA32F"},
        {PF_ARGB32F, 16, 4, true, 0, "ARGB32F"},
    };
    return layouts;
}

inline Layout PlaneLayout(bool isFloat) {
    return isFloat ? Layout{PF_Plane32F, 4, 1, true, -1, "Plane32F"} : Layout{PF_Plane8, 1, 1, false, -1, "Plane8"};
}

// Channel order in memory: index of red, green and blue.
inline int RedIndex(const Layout& l) { return l.alpha == 0 ? 1 : 2; }
inline int BlueIndex(const Layout& l) { return l.alpha == 0 ? 3 : 0; }

// A frame in its own memory: rows padded, with guard bytes around the
// picture so that writes outside it are noticed. Rows may be laid out bottom
// up (the view then has a negative stride before CFrame normalises it).
class Image {
public:
    static constexpr uint8_t kGuard = 0xCD;

    Image(int w, int h, const Layout& layout, bool negativeStride = false, int padBytes = 8)
        : w_(w), h_(h), layout_(layout), negative_(negativeStride) {
        rowBytes_ = w * layout.bytesPerPixel;
        stride_ = rowBytes_ + padBytes;
        guardRows_ = 2;
        buffer_.assign(static_cast<size_t>(stride_) * (h + 2 * guardRows_), kGuard);
    }

    int Width() const { return w_; }
    int Height() const { return h_; }
    const Layout& GetLayout() const { return layout_; }

    // Memory row y (the CFrame's row y after normalisation).
    uint8_t* RowPtr(int y) { return buffer_.data() + static_cast<size_t>(stride_) * (guardRows_ + y); }
    const uint8_t* RowPtr(int y) const { return buffer_.data() + static_cast<size_t>(stride_) * (guardRows_ + y); }

    FrameParams Params() {
        FrameParams p{};
        p.pixels = negative_ ? RowPtr(h_ - 1) : RowPtr(0);
        p.width = w_;
        p.height = h_;
        p.stride = negative_ ? -stride_ : stride_;
        p.bytesPerPixel = layout_.bytesPerPixel;
        p.format = layout_.format;
        p.flipped = 1;
        return p;
    }

    CFrame View() {
        CFrame f;
        f.Init(Params());
        return f;
    }

    // Channel c of pixel (x, y): 8-bit as 0..255, float as stored.
    double Get(int x, int y, int c) const {
        const uint8_t* p = RowPtr(y) + x * layout_.bytesPerPixel;
        if (!layout_.isFloat) return p[c];
        float v;
        std::memcpy(&v, p + 4 * c, 4);
        return v;
    }
    void Set(int x, int y, int c, double v) {
        uint8_t* p = RowPtr(y) + x * layout_.bytesPerPixel;
        if (!layout_.isFloat) {
            p[c] = static_cast<uint8_t>(static_cast<int>(v));  // values above 255 wrap
        } else {
            const float f = static_cast<float>(v);
            std::memcpy(p + 4 * c, &f, 4);
        }
    }
    // Every channel from fn(x, y, c), given on the 0..255 scale (float layouts store / 255).
    void Fill(const std::function<int(int, int, int)>& fn) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                for (int c = 0; c < layout_.channels; ++c)
                    Set(x, y, c, layout_.isFloat ? fn(x, y, c) / 255.0 : fn(x, y, c));
    }
    // A distinct value per pixel and channel.
    void FillPattern(int seed = 0) {
        Fill([seed](int x, int y, int c) { return (x * 37 + y * 101 + c * 59 + seed * 13) % 256; });
    }
    // Channel value on the 0..255 scale.
    double Get255(int x, int y, int c) const { return layout_.isFloat ? Get(x, y, c) * 255.0 : Get(x, y, c); }

    // True when no byte outside the picture changed.
    bool GuardsIntact() const {
        for (size_t i = 0; i < buffer_.size(); ++i) {
            const long row = static_cast<long>(i / stride_) - guardRows_;
            const long col = static_cast<long>(i % stride_);
            const bool inside = row >= 0 && row < h_ && col < rowBytes_;
            if (!inside && buffer_[i] != kGuard) return false;
        }
        return true;
    }

    std::vector<uint8_t> Snapshot() const { return buffer_; }
    bool Unchanged(const std::vector<uint8_t>& before) const { return before == buffer_; }

private:
    int w_, h_;
    Layout layout_;
    bool negative_;
    int rowBytes_ = 0, stride_ = 0, guardRows_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace testframes
