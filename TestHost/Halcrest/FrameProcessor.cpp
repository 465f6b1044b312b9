/*
 * Converts four-channel frames in memory, with either one byte or one float per channel. Each
 * public operation first checks its frames with Usable or SameShape and returns false before
 * touching a pixel if they do not fit. ForDepth then picks the sample type from the source frame
 * and runs Reorder or Scale row by row. Both loops read a sample before overwriting it, so a frame
 * can be its own destination. A single object serves the whole process.
 */
#include "FrameProcessor.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "VideoHostGL.h"

namespace {

bool IsFloat(const FrameParams& f) { return f.bytesPerPixel == 16; }

// The stride may be negative, for rows that run upwards in memory, so its magnitude is compared:
// 1920 pixels of 4 bytes need at least 7680. The 64-bit arithmetic keeps the product and the
// absolute value from overflowing.
bool Usable(const FrameParams* f) {
    return f && f->pixels && f->width > 0 && f->height > 0 && (f->bytesPerPixel == 4 || f->bytesPerPixel == 16) &&
           std::abs(static_cast<long long>(f->stride)) >= static_cast<long long>(f->width) * f->bytesPerPixel;
}

bool SameShape(const FrameParams* a, const FrameParams* b) {
    return Usable(a) && Usable(b) && a->width == b->width && a->height == b->height &&
           a->bytesPerPixel == b->bytesPerPixel;
}

template <class Sample>
Sample* Row(const FrameParams& f, int y) {
    // The offset is computed in ptrdiff_t so that a large frame does not overflow int; a negative
    // stride moves back from pixels.
    return reinterpret_cast<Sample*>(f.pixels + static_cast<ptrdiff_t>(y) * f.stride);
}

// dst channel i = src channel order[i]; src and dst may be the same frame.
template <class Sample>
void Reorder(const FrameParams& src, const FrameParams& dst, const int* order) {
    for (int y = 0; y < src.height; ++y) {
        const Sample* s = Row<Sample>(src, y);
        Sample* d = Row<Sample>(dst, y);
        for (int x = 0; x < src.width; ++x, s += 4, d += 4) {
            // The whole pixel is saved first, because with src and dst the same frame d[0] would
            // otherwise destroy s[0] before it is used. Order {3, 2, 1, 0} turns (10, 20, 30, 255)
            // into (255, 30, 20, 10).
            const Sample p[4] = {s[0], s[1], s[2], s[3]};
            for (int c = 0; c < 4; ++c) d[c] = p[order[c]];
        }
    }
}

// Multiplies or divides the three colour channels by alpha and copies alpha unchanged. In bytes,
// colour 200 with alpha 128 becomes 100, and dividing again gives 199, so a round trip can lose a
// step.
template <class Sample>
void Scale(const FrameParams& src, const FrameParams& dst, bool alphaFirst, bool divide) {
    const float one = sizeof(Sample) == 1 ? 255.0f : 1.0f;
    const int a = alphaFirst ? 0 : 3;
    const int first = alphaFirst ? 1 : 0;
    for (int y = 0; y < src.height; ++y) {
        const Sample* s = Row<Sample>(src, y);
        Sample* d = Row<Sample>(dst, y);
        for (int x = 0; x < src.width; ++x, s += 4, d += 4) {
            const float alpha = static_cast<float>(s[a]) / one;
            d[a] = s[a];
            for (int c = first; c < first + 3; ++c) {
                float v = static_cast<float>(s[c]);
                // Zero alpha has no colour to recover, so the result is 0 instead of a division by
                // zero. For bytes, 200 over alpha 100 would be 510, which the clamp below holds at
                // 255; floats are not clamped and may exceed 1.
                if (divide)
                    v = alpha > 0.0f ? v / alpha : 0.0f;
                else
                    v *= alpha;
                if constexpr (sizeof(Sample) == 1)
                    d[c] = static_cast<Sample>(std::clamp(v + 0.5f, 0.0f, 255.0f));
                else
                    d[c] = static_cast<Sample>(v);
            }
        }
    }
}

// A function template cannot be passed as a template argument, so the loops are wrapped in the
// ReorderOp and ScaleOp structs. Only src decides the depth; a separate dst must already have
// passed SameShape.
template <template <class> class Op, class... Args>
void ForDepth(const FrameParams& src, Args&&... args) {
    if (IsFloat(src))
        Op<float>::Run(src, args...);
    else
        Op<uint8_t>::Run(src, args...);
}

template <class Sample>
struct ReorderOp {
    static void Run(const FrameParams& src, const FrameParams& dst, const int* order) {
        Reorder<Sample>(src, dst, order);
    }
};

template <class Sample>
struct ScaleOp {
    static void Run(const FrameParams& src, const FrameParams& dst, bool alphaFirst, bool divide) {
        Scale<Sample>(src, dst, alphaFirst, divide);
    }
};

const int kReverse[4] = {3, 2, 1, 0};
const int kIdentity[4] = {0, 1, 2, 3};

class CFrameProcessor : public IFrameProcessor {
public:
    int32_t QueryInterface(const _GUID& iid, void** out) override {
        if (!out) return E_NOINTERFACE;
        *out = nullptr;
        if (!(iid == IID_IUnknown || iid == IID_FrameProcessor3)) return E_NOINTERFACE;
        *out = static_cast<IFrameProcessor*>(this);
        AddRef();
        return S_OK;
    }
    // One object for the process: references are counted, never freed.
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override { return m_nRef > 1 ? --m_nRef : 1; }

    // Only pixels are written: dst keeps its own format and premultiplied values, and the padding
    // after each row stays as it was.
    bool Copy(const FrameParams* src, FrameParams* dst) override {
        if (!SameShape(src, dst)) return false;
        ForDepth<ReorderOp>(*src, *dst, kIdentity);
        return true;
    }
    void* Reserved6() override { return nullptr; }
    bool CopySwapped(const FrameParams* src, FrameParams* dst) override {
        if (!SameShape(src, dst)) return false;
        ForDepth<ReorderOp>(*src, *dst, kReverse);
        return true;
    }
    void* Reserved8() override { return nullptr; }
    void* Reserved9() override { return nullptr; }
    void* Reserved10() override { return nullptr; }
    void* Reserved11() override { return nullptr; }
    bool ReorderChannels(FrameParams* frame, const int* order) override {
        if (!Usable(frame) || !order) return false;
        // The entries index a four-element array in Reorder, so all are checked before the first
        // pixel changes. Duplicates are allowed: {0, 0, 0, 3} spreads channel 0 over the first
        // three.
        for (int c = 0; c < 4; ++c)
            if (order[c] < 0 || order[c] > 3) return false;
        ForDepth<ReorderOp>(*frame, *frame, order);
        return true;
    }
    bool Premultiply(FrameParams* frame) override {
        if (!Usable(frame)) return false;
        ForDepth<ScaleOp>(*frame, *frame, IsAlphaFirst(frame->format), false);
        // The flag is set but not consulted beforehand, so calling this on a frame that is already
        // premultiplied multiplies by alpha again.
        frame->premultiplied = 1;
        return true;
    }
    void* Reserved14() override { return nullptr; }
    void* Reserved15() override { return nullptr; }
    void* Reserved16() override { return nullptr; }
    void* Reserved17() override { return nullptr; }
    void* Reserved18() override { return nullptr; }
    void* Reserved19() override { return nullptr; }
    void* Reserved20() override { return nullptr; }
    void* Reserved21() override { return nullptr; }
    void* Reserved22() override { return nullptr; }
    void* Reserved23() override { return nullptr; }
    void* Reserved24() override { return nullptr; }
    bool Unpremultiply(FrameParams* frame) override {
        if (!Usable(frame)) return false;
        ForDepth<ScaleOp>(*frame, *frame, IsAlphaFirst(frame->format), true);
        frame->premultiplied = 0;
        return true;
    }
    bool UnpremultiplyInto(const FrameParams* src, FrameParams* dst) override {
        if (!SameShape(src, dst)) return false;
        // The alpha position comes from src and is used for both frames, so dst receives the
        // channel order of src whatever its own format says.
        ForDepth<ScaleOp>(*src, *dst, IsAlphaFirst(src->format), true);
        dst->premultiplied = 0;
        return true;
    }

private:
    std::atomic<uint32_t> m_nRef{1};
};

}  // namespace

IFrameProcessor* GetHalcrestFrameProcessor() {
    // Built on the first call. Its count starts at 1 and Release never goes below that, so the
    // caller's Release balances the AddRef here without ending the object.
    static CFrameProcessor processor;
    processor.AddRef();
    return &processor;
}
