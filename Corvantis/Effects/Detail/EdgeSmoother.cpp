#include "EdgeSmoother.h"

#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

using namespace EffectTable;

const ParamDef CEdgeSmoother::s_Params[3] = {
    Slider("Strength", 0, 100, 0.605f, 0, 0, 48, 30),
    Check("Show changed pixels", false, 66, 0, 130, 10),
    Check("Soften straight lines", false, 66, 30, 130, 10),
};

const char* const CEdgeSmoother::s_szToolTips[3] = {"Adjusts how much of edge is smoothed", "Highlights area impacted",
                                                    "Use if lines appears uneven"};

const char* const CEdgeSmoother::s_szPresetNames[5] = {"Font Smoothing - Medium", "Font Smoothing - Strong",
                                                       "Font Smoothing - Weak", "Reset to None",
                                                       "Smooth SD to HD Upres"};

const uint64_t CEdgeSmoother::s_llPresetData[5][3] = {
    {Float(0.5001f), 0, 1}, {Float(1.0f), 0, 1}, {Float(0.2501f), 0, 1}, {Float(0.0f), 0, 0}, {Float(0.975f), 0, 0},
};

CEdgeSmoother::CEdgeSmoother() = default;

int CEdgeSmoother::Threshold(float strength) {
    if (!std::isfinite(strength)) return -1;
    const float t = (1 - std::min(std::max(strength, -1.0f), 2.0f)) * 255;
    return static_cast<int>(t);
}

namespace {

// The colour of a pixel and the tests against a reference colour.
template <class Sample>
struct Colours {
    using E = std::remove_reference_t<decltype(Sample::r)>;
    using T = std::conditional_t<std::is_same<E, float>::value, float, int>;
    struct RGB {
        T r, g, b;
    };
    const CFrame* frame;
    T t;

    const Sample& At(int x, int y) const {
        return reinterpret_cast<const Sample*>(frame->data + static_cast<ptrdiff_t>(y) * frame->stride)[x];
    }
    RGB Colour(int x, int y) const {
        const Sample& p = At(x, y);
        return {T(p.r), T(p.g), T(p.b)};
    }
    static T Abs(T v) { return v < 0 ? -v : v; }
    // Every channel within t.
    bool Matches(const RGB& c, const RGB& ref) const {
        return Abs(c.r - ref.r) <= t && Abs(c.g - ref.g) <= t && Abs(c.b - ref.b) <= t;
    }
    bool Differs(int x, int y, const RGB& ref) const { return !Matches(Colour(x, y), ref); }
    bool WhollyDifferent(int x, int y, const RGB& ref) const {
        const RGB c = Colour(x, y);
        return Abs(c.r - ref.r) > t && Abs(c.g - ref.g) > t && Abs(c.b - ref.b) > t;
    }
};

}  // namespace

template <class Sample>
bool CEdgeSmoother::Antialiase(CFrame* src, CFrame* dst, CFrame* blurred, int border, bool soften, bool show,
                               int threshold) {
    if (!src || !dst || !blurred || !src->data || !dst->data || !blurred->data || border < 0) return false;
    using C = Colours<Sample>;
    using E = typename C::E;
    using T = typename C::T;
    constexpr bool kFloat = std::is_same<E, float>::value;
    const int W = std::min(src->width, dst->width), H = std::min(src->height, dst->height);
    if (blurred->width < W + 2 * border || blurred->height < H + 2 * border) return false;
    const C in{src, kFloat ? T(threshold / 255.0f) : T(threshold)};
    const C soft{blurred, in.t};
    auto replace = [&](int x, int y) {
        Sample& p = reinterpret_cast<Sample*>(dst->data + static_cast<ptrdiff_t>(y) * dst->stride)[x];
        if (show) {
            p.r = kFloat ? E(1) : E(255);
            p.g = E(0);
            p.b = kFloat ? E(1) : E(255);
        } else {
            const Sample& b = soft.At(x + border, y + border);
            p.r = b.r;
            p.g = b.g;
            p.b = b.b;
        }
    };
    typename C::RGB A{0, 0, 0};

    // Counts, from the edge outwards (positions from, from + step, ...), the
    // window positions where the middle line does not differ from ref and
    // the side line does; the larger side wins. differs(line, position,
    // ref) is evaluated only as far as the count gets.
    auto count = [](auto&& differs, int from, int step, const typename C::RGB& ref) {
        int best = 0;
        for (int side : {0, 2}) {
            int n = 0;
            for (int i = 0, p = from; i < 3; ++i, p += step) {
                if (differs(1, p, ref) || !differs(side, p, ref)) break;
                ++n;
            }
            best = std::max(best, n);
        }
        return best;
    };

    if (H >= 7) {
        for (int x = 1; x <= W - 2; ++x)
            for (int y = 3; y <= H - 4;) {
                const typename C::RGB B = in.Colour(x, y);
                if (in.Matches(B, A)) {
                    ++y;
                    continue;
                }
                // Lines: columns x - 1, x, x + 1; positions: rows y - 3 .. y + 2,
                // the first three against A, the others against B.
                auto flag = [&](int l, int p, const typename C::RGB& ref) { return in.Differs(x - 1 + l, y - 3 + p, ref); };
                const int up = count(flag, 2, -1, A);
                const int down = up > 0 ? count(flag, 3, 1, B) : 0;
                if (up > 0 && down > 0) {
                    for (int i = 1; i <= up; ++i) replace(x, y - i);
                    for (int i = 0; i < down; ++i) replace(x, y + i);
                    A = in.Colour(x, y + down - 1);
                    y += down + 1;
                    continue;
                }
                if (soften && in.Differs(x - 1, y, A) && !in.WhollyDifferent(x - 1, y - 1, A) && in.Differs(x + 1, y, A) &&
                    !in.WhollyDifferent(x + 1, y - 1, A)) {
                    replace(x - 1, y - 1);
                    replace(x, y - 1);
                    replace(x + 1, y - 1);
                }
                A = B;
                ++y;
            }
    }
    if (W >= 7) {
        for (int y = 1; y <= H - 2; ++y)
            for (int x = 3; x <= W - 4;) {
                const typename C::RGB B = in.Colour(x, y);
                if (in.Matches(B, A)) {
                    ++x;
                    continue;
                }
                // Lines: rows y - 1, y, y + 1; positions: columns x - 3 .. x + 2.
                auto flag = [&](int l, int p, const typename C::RGB& ref) { return in.Differs(x - 3 + p, y - 1 + l, ref); };
                const int left = count(flag, 2, -1, A);
                const int right = left > 0 ? count(flag, 3, 1, B) : 0;
                if (left > 0 && right > 0) {
                    for (int i = 1; i <= left; ++i) replace(x - i, y);
                    for (int i = 0; i < right; ++i) replace(x + i, y);
                    A = in.Colour(x + right - 1, y);
                    x += right + 1;
                    continue;
                }
                if (soften && in.Differs(x, y - 1, A) && !in.WhollyDifferent(x - 1, y - 1, A) && in.Differs(x, y + 1, A) &&
                    !in.WhollyDifferent(x - 1, y + 1, A)) {
                    replace(x - 1, y - 1);
                    replace(x - 1, y);
                    replace(x - 1, y + 1);
                }
                A = B;
                ++x;
            }
    }
    return true;
}

bool CEdgeSmoother::Antialiase_8u_AC4R(CFrame* src, CFrame* dst, CFrame* blurred, int border, int soften, int show,
                                       int threshold) {
    if (!src) return false;
    if (src->format == PF_ARGB8) return Antialiase<VideoSampleSwapped>(src, dst, blurred, border, soften, show, threshold);
    return Antialiase<VideoSample>(src, dst, blurred, border, soften, show, threshold);
}

bool CEdgeSmoother::Antialiase_32f_AC4R(CFrame* src, CFrame* dst, CFrame* blurred, int border, int soften, int show,
                                        int threshold) {
    if (!src) return false;
    if (src->format == PF_ARGB32F)
        return Antialiase<VideoSampleSwappedFloat>(src, dst, blurred, border, soften, show, threshold);
    return Antialiase<VideoSampleFloat>(src, dst, blurred, border, soften, show, threshold);
}

template <class Sample>
bool CEdgeSmoother::RenderT(CpuRender& r) {
    using E = std::remove_reference_t<decltype(Sample::r)>;
    constexpr bool kFloat = std::is_same<E, float>::value;
    const bool show = r.params.Check(1), soften = r.params.Check(2);
    if (!std::isfinite(r.params.Slider(0))) return false;
    const int t = Threshold(r.params.Slider(0));
    CFrame& dst = r.dst;
    const int W = std::min(r.src.width, dst.width), H = std::min(r.src.height, dst.height);
    // The passes read the source while they write the destination: in place,
    // they read a copy.
    CFrame copy;
    if (r.src.data == dst.data) {
        if (!copy.Init(W, H, r.src.bytesPerPixel, &r.allocator, r.src.format, r.src.flipped, false) ||
            !Processors::CCopy().Process(&r.src, &copy))
            return false;
    }
    CFrame& src = copy.data ? copy : r.src;
    CFrame T, P, region;
    if (!T.Init(dst.width, dst.height, dst.bytesPerPixel, nullptr, dst.format, dst.flipped, false)) return false;
    if (!P.Init(W + 4, H + 4, src.bytesPerPixel, &r.allocator, src.format, src.flipped, false)) return false;
    if (!region.Init(&src, 0, 0, W, H, src.flipped, false)) return false;
    constexpr int kAlpha = static_cast<int>(offsetof(Sample, a) / sizeof(E));
    if (!Processors::CFillBorder().Process(&region, &P, 2, 2) || !Processors::CSetChannelColor().Process(&P, kAlpha, 0))
        return false;

    // The 3 x 3 Gaussian [1 2 1] x [1 2 1] / 16 over P's interior into T,
    // then back into P's interior.
    auto row = [](CFrame& f, int y) { return reinterpret_cast<Sample*>(f.data + static_cast<ptrdiff_t>(y) * f.stride); };
    // P's alpha is 0, so the blurred alpha is 0 too: every channel is
    // filtered alike, four values per pixel.
    for (int y = 0; y < H; ++y) {
        const E* a = reinterpret_cast<const E*>(row(P, y + 1) + 2);
        const E* m = reinterpret_cast<const E*>(row(P, y + 2) + 2);
        const E* b = reinterpret_cast<const E*>(row(P, y + 3) + 2);
        E* o = reinterpret_cast<E*>(row(T, y));
        for (int i = 0; i < 4 * W; ++i) {
            using Sum = std::conditional_t<kFloat, float, int>;
            const Sum sum = Sum(a[i - 4]) + 2 * Sum(a[i]) + Sum(a[i + 4]) +
                            2 * (Sum(m[i - 4]) + 2 * Sum(m[i]) + Sum(m[i + 4])) + Sum(b[i - 4]) + 2 * Sum(b[i]) +
                            Sum(b[i + 4]);
            if constexpr (kFloat)
                o[i] = sum * (1.0f / 16);
            else
                o[i] = static_cast<E>((sum + 8) >> 4);
        }
    }
    if (!Processors::CCopy().Process(&T, 0, 0, W, H, &P, 2, 2)) return false;
    if (!copy.data && !Processors::CCopy().Process(&src, 0, 0, W, H, &dst, 0, 0)) return false;
    const bool done = kFloat ? Antialiase_32f_AC4R(&src, &dst, &P, 2, soften, show, t)
                             : Antialiase_8u_AC4R(&src, &dst, &P, 2, soften, show, t);
    if (!done) return false;
    return Processors::CCopyPlane().Process(&src, &dst, kAlpha, kAlpha);
}
