// "Edge Smoother": tables, the threshold, staircase and straight-edge
// results in the four formats, in place, and bad input.
#include "EdgeSmoother.h"
#include "EffectCase.h"
#include "Processors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <type_traits>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using EdgeSmoother = EffectTest<CEdgeSmoother>;

TEST_F(EdgeSmoother, Tables) {
    EXPECT_STREQ(effect->GetName(), "Edge Smoother");
    EXPECT_EQ(effect->GetCaps(), 961u);
    ExpectParams(effect, {{"Strength", PT_Slider, 0, 100, Bits(0.605f), 0, 0, 48, 30},
                          {"Show changed pixels", PT_Check, 0, 0, 0, 66, 0, 130, 10},
                          {"Soften straight lines", PT_Check, 0, 0, 0, 66, 30, 130, 10}});
    ExpectToolTips(effect,
                   {"Adjusts how much of edge is smoothed", "Highlights area impacted", "Use if lines appears uneven"});
    ExpectPresetNames(effect, {"Font Smoothing - Medium", "Font Smoothing - Strong", "Font Smoothing - Weak",
                               "Reset to None", "Smooth SD to HD Upres"});
    // The rows follow the order of the preset names above: "Font Smoothing - Strong" has 1.0 and
    // 1, "Reset to None" has 0.0 and 0. Slider values are compared exactly, so 0.5001 and 0.5 are
    // not interchangeable.
    const float strength[5] = {0.5001f, 1.0f, 0.2501f, 0.0f, 0.975f};
    const int soften[5] = {1, 1, 1, 0, 0};
    for (unsigned p = 0; p < 5; ++p) {
        EXPECT_EQ(PresetSlider(effect, p, 0), strength[p]);
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 1, &v));
        // The mask limits the comparison to the low byte of the raw value, which is where these
        // checks read the state of a check box.
        EXPECT_EQ(v.value.raw & 0xFF, 0u);
        ASSERT_TRUE(effect->EnumPresetData(p, 2, &v));
        EXPECT_EQ(int(v.value.raw & 0xFF), soften[p]);
    }
    EffectParam out;
    // One past each end must be refused: there are five presets, 0 to 4, and three parameters, 0
    // to 2.
    EXPECT_FALSE(effect->EnumPresetData(5, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 3, &out));
    void* gpu = nullptr;
    EXPECT_NE(effect->QueryInterface(IID_VideoGPUEffect, &gpu), S_OK) << "CPU only";
    EXPECT_EQ(gpu, nullptr);
}

TEST_F(EdgeSmoother, Threshold) {
    // The three values fit 255 * (1 - strength) cut down to an integer: 0.395 * 255 is 100.7 and
    // gives 100, where rounding to nearest would give 101. A greater strength therefore means a
    // lower threshold, and more colour differences count as edges.
    EXPECT_EQ(CEdgeSmoother::Threshold(0.605f), 100);
    EXPECT_EQ(CEdgeSmoother::Threshold(1.0f), 0);
    EXPECT_EQ(CEdgeSmoother::Threshold(0.0f), 255);
}

// White above, black below an edge that drops one row every four columns:
// along a row the colour changes once, and the rows above and below change
// four columns earlier and later.
void Staircase(TestFrame& f) {
    f.Generate8([](int x, int y) {
        // Rows 0 to 2 are wholly white because no x lies below 4 * (y - 2) there; row 3 is black
        // up to x = 3 and row 4 up to x = 7.
        const bool black = x < 4 * (y - 2);
        const uint8_t v = black ? 0 : 255;
        // Alpha changes with the column, so a pixel that received the alpha of the column beside
        // it is noticed by the tests that compare alpha.
        return RGBA8{v, v, v, uint8_t(100 + x)};
    });
}

bool IsMagenta(const RGBA8& c) { return c.r == 255 && c.g == 0 && c.b == 255; }

// Strength 0 gives threshold 255. Two 8-bit components differ by at most 255 and a difference must
// exceed the threshold to count, so even black against white is no edge, with or without
// softening.
TEST_F(EdgeSmoother, StrengthZeroLeavesThePicture) {
    host.SetSlider(0, 0.0f);
    host.SetCheck(2, true);
    for (PixelFormat f : kHostFormats)
        for (bool flipped : {true, false})
            for (bool negative : {false, true}) {
                TestFrame src(40, 12, f, flipped, negative), dst(40, 12, f, flipped, negative);
                Staircase(src);
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                EXPECT_EQ(MaxDifference(src, dst), 0.0f) << f << flipped << negative;
            }
}

// Full strength makes the threshold 0, so each change of colour counts. Only the row pass should
// mark anything: for a column, the run above the change needs a neighbour that turns black
// earlier, and the run below needs one that turns black later. With steps four columns wide no
// column has both.
TEST_F(EdgeSmoother, MarksOnlyBesideTheSteps) {
    host.SetSlider(0, 1.0f);
    host.SetCheck(1, true);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(40, 12, f), dst(40, 12, f);
        Staircase(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        int marked = 0, fullRows = 0;
        for (int y = 0; y < 12; ++y) {
            // Clamped to the frame because the formula is negative for rows 0 and 1. Row 5 gives
            // 12, so its marks must lie in columns 9 to 14.
            const int x0 = std::max(0, std::min(40, 4 * (y - 2)));  // first white pixel of the row
            int inRow = 0;
            for (int x = 0; x < 40; ++x) {
                const RGBA8 c = dst.Get8(x, y);
                EXPECT_EQ(c.a, src.Get8(x, y).a);
                if (!IsMagenta(c)) {
                    EXPECT_EQ(c, src.Get8(x, y)) << x << "," << y;
                    continue;
                }
                ++marked;
                ++inRow;
                EXPECT_TRUE(x >= x0 - 3 && x <= x0 + 2) << "a mark away from the step at " << x << "," << y;
            }
            if (inRow == 6) ++fullRows;
        }
        EXPECT_GE(fullRows, 6) << "three pixels on each side of each inner step";
        // Together with the range check above, this rules out partly marked rows: a row has either
        // six marks or none, since any other number would break the equality.
        EXPECT_EQ(marked, 6 * fullRows);
    }
}

TEST_F(EdgeSmoother, StepsTakeTheBlurredColours) {
    host.SetSlider(0, 1.0f);
    TestFrame src(40, 12, PF_BGRA8), dst(40, 12, PF_BGRA8);
    Staircase(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Row 5: the step is at x = 12; rows 4 and 6 change at 8 and 16.
    // Pixel (12, 5) is white; its 3 x 3 neighbourhood holds black at (11, 6)
    // only... and at (13, 6), (12, 6) as well: row 6 is black up to 15.
    auto blurred = [&](int x, int y) {
        int sum = 0;
        const int w[3] = {1, 2, 1};
        // Weights 1, 2, 1 in both directions add up to 16, and the 8 added before the shift rounds
        // to nearest. For (12, 5) the row above gives 4 * 255, the middle row 6 * 255 and the row
        // below 0; (2550 + 8) >> 4 is 159.
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) sum += w[i + 1] * w[j + 1] * src.Get8(x + i, y + j).g;
        return (sum + 8) >> 4;
    };
    for (int x = 9; x <= 14; ++x) EXPECT_EQ(dst.Get8(x, 5).g, blurred(x, 5)) << x;
    EXPECT_EQ(dst.Get8(20, 5), src.Get8(20, 5));
}

// With every row alike, the pixels above and below never differ from the run colour of the row, so
// both run lengths are 0 and no step is found. Only the soften branch can then change anything.
TEST_F(EdgeSmoother, SoftensStraightEdgesOnlyWhenAsked) {
    host.SetSlider(0, 1.0f);
    TestFrame src(20, 10, PF_ARGB8), dst(20, 10, PF_ARGB8);
    src.Generate8([](int x, int) {
        const uint8_t v = x < 10 ? 0 : 255;
        return RGBA8{v, v, v, 200};
    });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(MaxDifference(src, dst), 0.0f) << "a straight edge has no steps";
    host.SetCheck(2, true);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            // Just the column before the edge is replaced. Its right neighbours are white and
            // carry 4 of the 16 weights: (4 * 255 + 8) >> 4 is 64. Rows 0 and 9 change too,
            // although the row pass visits rows 1 to 8 only, because softening also writes the row
            // above and the row below.
            if (x == 9)
                EXPECT_EQ(dst.Get8(x, y), (RGBA8{64, 64, 64, 200})) << "column left of the edge, row " << y;
            else
                EXPECT_EQ(dst.Get8(x, y), src.Get8(x, y)) << x << "," << y;
        }
}

TEST_F(EdgeSmoother, FormatsAgreeAndInPlaceEqualsAnotherFrame) {
    host.SetSlider(0, 0.8f);
    host.SetCheck(2, true);
    TestFrame ref(24, 16, PF_BGRA8), refOut(24, 16, PF_BGRA8);
    FillPattern(ref, 3);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    EXPECT_GT(MaxDifference(ref, refOut), 0.0f) << "something changed";
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(24, 16, f), dst(24, 16, f), same(24, 16, f);
        FillPattern(src, 3);
        FillPattern(same, 3);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // The two 8-bit formats must agree exactly. The float blur is not rounded to whole levels,
        // so a float result may be off by half of an 8-bit level, plus a little slack.
        EXPECT_LE(MaxDifference(dst, refOut), f == PF_BGRA8 || f == PF_ARGB8 ? 0.0f : 0.51f / 255);
        RenderInfo info = ProgressiveInfo();
        // Source and destination are the same frame here, so the passes must not read back colours
        // they have already replaced.
        ASSERT_TRUE(effect->Render(&host, same.Ptr(), nullptr, same.Ptr(), &info));
        EXPECT_EQ(MaxDifference(dst, same), 0.0f);
    }
}

TEST_F(EdgeSmoother, SmallFramesSkipThePasses) {
    host.SetSlider(0, 1.0f);
    host.SetCheck(2, true);
    for (auto size : {std::pair<int, int>{6, 20}, {20, 6}, {1, 9}, {9, 1}, {1, 1}}) {
        TestFrame src(size.first, size.second, PF_BGRA32F), dst(size.first, size.second, PF_BGRA32F);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // A pass leaves out the outermost line on each side, so with fewer than 3 columns or rows
        // one pass has no line to visit, and the other needs a length of 7. Sizes such as 6 x 20
        // still allow one pass, so for them only success is required.
        if (size.first < 3 || size.second < 3) {
            EXPECT_EQ(MaxDifference(src, dst), 0.0f);
        }
    }
}

// The straightforward form of the effect, pixel by pixel as it is
// described: the blurred frame built with the toolkit, then the column and
// the row pass testing each colour against the run colour, replacing in
// dst as they go (on a copy of the source when rendering in place). The
// effect must give exactly its results.
namespace reference {

// Colour tests on one frame, shared by the source and the blurred picture. T is int for 8-bit
// samples so that a difference can go below zero, and float otherwise.
template <class Sample>
struct Colours {
    using E = std::remove_reference_t<decltype(Sample::r)>;
    using T = std::conditional_t<std::is_same<E, float>::value, float, int>;
    struct RGB {
        T r, g, b;
    };
    const CFrame* frame;
    // Largest difference that still counts as equal, in the units of T. With a negative value not
    // even identical colours match.
    T t;

    const Sample& At(int x, int y) const {
        // The row offset is computed as ptrdiff_t, which holds a negative stride and does not
        // overflow int on large frames.
        return reinterpret_cast<const Sample*>(frame->data + static_cast<ptrdiff_t>(y) * frame->stride)[x];
    }
    RGB Colour(int x, int y) const {
        const Sample& p = At(x, y);
        return {T(p.r), T(p.g), T(p.b)};
    }
    static T Abs(T v) { return v < 0 ? -v : v; }
    // All three components must be within t. A NaN fails each comparison, so a colour holding one
    // matches nothing, not even itself.
    bool Matches(const RGB& c, const RGB& ref) const {
        return Abs(c.r - ref.r) <= t && Abs(c.g - ref.g) <= t && Abs(c.b - ref.b) <= t;
    }
    bool Differs(int x, int y, const RGB& ref) const { return !Matches(Colour(x, y), ref); }
    // Stricter than Differs, and not its opposite: with t = 10 and a reference of 100, 100, 100,
    // the colour 120, 100, 100 differs but is not wholly different. A NaN component makes this
    // false while Differs is true.
    bool WhollyDifferent(int x, int y, const RGB& ref) const {
        const RGB c = Colour(x, y);
        return Abs(c.r - ref.r) > t && Abs(c.g - ref.g) > t && Abs(c.b - ref.b) > t;
    }
};

template <class Sample>
void Antialiase(CFrame* src, CFrame* dst, CFrame* blurred, int border, bool soften, bool show, int threshold) {
    using C = Colours<Sample>;
    using E = typename C::E;
    using T = typename C::T;
    constexpr bool kFloat = std::is_same<E, float>::value;
    const int W = std::min(src->width, dst->width), H = std::min(src->height, dst->height);
    // The threshold is given in 8-bit levels; float samples need it scaled, so 51 becomes 0.2.
    const C in{src, kFloat ? T(threshold / 255.0f) : T(threshold)};
    const C soft{blurred, in.t};
    auto replace = [&](int x, int y) {
        Sample& p = reinterpret_cast<Sample*>(dst->data + static_cast<ptrdiff_t>(y) * dst->stride)[x];
        if (show) {
            p.r = kFloat ? E(1) : E(255);
            p.g = E(0);
            p.b = kFloat ? E(1) : E(255);
        } else {
            // The blurred frame carries a border, so picture pixel (0, 0) is found at (border,
            // border). Alpha is left alone in both branches.
            const Sample& b = soft.At(x + border, y + border);
            p.r = b.r;
            p.g = b.g;
            p.b = b.b;
        }
    };
    // Colour of the current run. It starts black and is never reset: it passes from the end of one
    // column to the start of the next and from the column pass into the row pass. Resetting it for
    // each line could change which pixels are replaced.
    typename C::RGB A{0, 0, 0};
    // Length, 0 to 3, of the stretch next to the change in which the middle line keeps the colour
    // ref while a neighbouring line differs from it. Each side line is followed on its own and the
    // longer stretch wins; the two sides are not mixed within one count.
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
        // The window covers y - 3 to y + 2 and columns x - 1 to x + 1, so these limits keep it
        // inside the frame. A height of 7 is the least that leaves a position, y = 3.
        for (int x = 1; x <= W - 2; ++x)
            for (int y = 3; y <= H - 4;) {
                const typename C::RGB B = in.Colour(x, y);
                // A stays as it was while colours match, so slow drift adds up: with threshold 10,
                // greys 100, 106, 112 count as a change at 112, although neighbours are only 6
                // apart.
                if (in.Matches(B, A)) {
                    ++y;
                    continue;
                }
                auto flag = [&](int l, int p, const typename C::RGB& ref) {
                    return in.Differs(x - 1 + l, y - 3 + p, ref);
                };
                // Window index 2 is the pixel just before the change and 3 the changed pixel
                // itself. The run before is measured against the old colour A, the run after
                // against the new colour B.
                const int up = count(flag, 2, -1, A);
                const int down = up > 0 ? count(flag, 3, 1, B) : 0;
                // A step needs a stretch on both sides of the change; one side alone falls through
                // to the softening test.
                if (up > 0 && down > 0) {
                    for (int i = 1; i <= up; ++i) replace(x, y - i);
                    for (int i = 0; i < down; ++i) replace(x, y + i);
                    // The scan goes on behind the replaced pixels. With y = 10 and down = 3, rows
                    // 10 to 12 are replaced, A is taken from row 12 and the next row tested is 14,
                    // so row 13 is passed over.
                    A = in.Colour(x, y + down - 1);
                    y += down + 1;
                    continue;
                }
                // A straight horizontal edge: both neighbouring columns also leave the colour A at
                // row y, and neither is wholly different from it one row earlier. Only the three
                // pixels above the edge are softened.
                if (soften && in.Differs(x - 1, y, A) && !in.WhollyDifferent(x - 1, y - 1, A) &&
                    in.Differs(x + 1, y, A) && !in.WhollyDifferent(x + 1, y - 1, A)) {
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
                auto flag = [&](int l, int p, const typename C::RGB& ref) {
                    // The same window turned on its side: p now runs along the row and l picks the
                    // row above, the row itself or the row below.
                    return in.Differs(x - 3 + p, y - 1 + l, ref);
                };
                const int left = count(flag, 2, -1, A);
                const int right = left > 0 ? count(flag, 3, 1, B) : 0;
                if (left > 0 && right > 0) {
                    for (int i = 1; i <= left; ++i) replace(x - i, y);
                    for (int i = 0; i < right; ++i) replace(x + i, y);
                    A = in.Colour(x + right - 1, y);
                    x += right + 1;
                    continue;
                }
                // The turned form of the softening above: the rows on both sides must change in
                // the same column, and the three pixels left of the edge are replaced.
                if (soften && in.Differs(x, y - 1, A) && !in.WhollyDifferent(x - 1, y - 1, A) &&
                    in.Differs(x, y + 1, A) && !in.WhollyDifferent(x - 1, y + 1, A)) {
                    replace(x - 1, y - 1);
                    replace(x - 1, y);
                    replace(x - 1, y + 1);
                }
                A = B;
                ++x;
            }
    }
}

// The whole render of src into dst (which may be src).
template <class Sample>
void Render(CFrame& source, CFrame& dst, int t, bool soften, bool show) {
    using E = std::remove_reference_t<decltype(Sample::r)>;
    constexpr bool kFloat = std::is_same<E, float>::value;
    const int W = std::min(source.width, dst.width), H = std::min(source.height, dst.height);
    CFrame copy;
    // When rendering in place, the source is saved first, because the passes would otherwise test
    // colours they had already replaced.
    if (source.data == dst.data) {
        ASSERT_TRUE(copy.Init(W, H, source.bytesPerPixel, nullptr, source.format, source.flipped, false));
        ASSERT_TRUE(Processors::CCopy().Process(&source, &copy));
    }
    CFrame& src = copy.data ? copy : source;
    CFrame T, P, region;
    ASSERT_TRUE(T.Init(dst.width, dst.height, dst.bytesPerPixel, nullptr, dst.format, dst.flipped, false));
    // P first holds the source inside a border of 2 pixels, and later the blurred picture that
    // Antialiase reads.
    ASSERT_TRUE(P.Init(W + 4, H + 4, src.bytesPerPixel, nullptr, src.format, src.flipped, false));
    ASSERT_TRUE(region.Init(&src, 0, 0, W, H, src.flipped, false));
    constexpr int kAlpha = static_cast<int>(offsetof(Sample, a) / sizeof(E));
    ASSERT_TRUE(Processors::CFillBorder().Process(&region, &P, 2, 2));
    ASSERT_TRUE(Processors::CSetChannelColor().Process(&P, kAlpha, 0));
    auto row = [](CFrame& f, int y) {
        return reinterpret_cast<Sample*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
    };
    for (int y = 0; y < H; ++y) {
        // Source row y lies in row y + 2 of P, so a, m and b are the rows above, at and below it,
        // each starting at picture column 0. The border supplies neighbours for the outermost
        // pixels.
        const E* a = reinterpret_cast<const E*>(row(P, y + 1) + 2);
        const E* m = reinterpret_cast<const E*>(row(P, y + 2) + 2);
        const E* b = reinterpret_cast<const E*>(row(P, y + 3) + 2);
        E* o = reinterpret_cast<E*>(row(T, y));
        for (int i = 0; i < 4 * W; ++i) {
            using Sum = std::conditional_t<kFloat, float, int>;
            // An offset of 4 components is the same channel of the next pixel. Float results are
            // compared without tolerance, so the order of these additions matters: regrouping them
            // can change the last bit.
            const Sum sum = Sum(a[i - 4]) + 2 * Sum(a[i]) + Sum(a[i + 4]) +
                            2 * (Sum(m[i - 4]) + 2 * Sum(m[i]) + Sum(m[i + 4])) + Sum(b[i - 4]) + 2 * Sum(b[i]) +
                            Sum(b[i + 4]);
            if constexpr (kFloat)
                o[i] = sum * (1.0f / 16);
            else
                o[i] = static_cast<E>((sum + 8) >> 4);
        }
    }
    // The blur is written to T and copied back only when complete; written straight into P, it
    // would feed blurred rows into the rows after them.
    ASSERT_TRUE(Processors::CCopy().Process(&T, 0, 0, W, H, &P, 2, 2));
    if (!copy.data) {
        // Antialiase writes only the pixels it replaces, so a separate destination needs the whole
        // picture first. In place it is already there.
        ASSERT_TRUE(Processors::CCopy().Process(&src, 0, 0, W, H, &dst, 0, 0));
    }
    Antialiase<Sample>(&src, &dst, &P, 2, soften, show, t);
    ASSERT_TRUE(Processors::CCopyPlane().Process(&src, &dst, kAlpha, kAlpha));
}

// The assertions in the template return from that function only, so callers wrap this in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void Render(TestFrame& src, TestFrame& dst, int t, bool soften, bool show) {
    CFrame s, d;
    ASSERT_TRUE(s.Init(src.Ptr()) && d.Init(dst.Ptr()));
    switch (src.Format()) {
    case PF_BGRA8: Render<VideoSample>(s, d, t, soften, show); break;
    case PF_ARGB8: Render<VideoSampleSwapped>(s, d, t, soften, show); break;
    case PF_BGRA32F: Render<VideoSampleFloat>(s, d, t, soften, show); break;
    default: Render<VideoSampleSwappedFloat>(s, d, t, soften, show); break;
    }
}

}  // namespace reference

// Random pictures of the kinds that exercise the passes: noise (a colour
// change at nearly every pixel), blocks of random colours (staircases and
// straight edges), a few grey levels with slight noise (long runs), and
// for float frames also samples outside 0..1, infinities and NaNs.
void RandomPicture(TestFrame& f, int kind, std::mt19937& rng) {
    const bool isFloat = f.Format() == PF_BGRA32F || f.Format() == PF_ARGB32F;
    std::uniform_int_distribution<int> byte(0, 255), block(1, 4), level(0, 3), noise(-6, 6), odd(0, 40);
    const int bw = block(rng), bh = block(rng);
    // One more block than the whole divisions give, so that a partial block at the right or bottom
    // edge has a colour: width 7 in blocks of 3 needs indices 0 to 2.
    std::vector<uint8_t> colours(static_cast<size_t>(4 * (f.Width() / bw + 1) * (f.Height() / bh + 1)));
    for (uint8_t& c : colours) c = static_cast<uint8_t>(byte(rng));
    for (int y = 0; y < f.Height(); ++y)
        for (int x = 0; x < f.Width(); ++x) {
            float v[4];
            for (int c = 0; c < 4; ++c) {
                int b;
                if (kind == 0)
                    b = byte(rng);
                else if (kind == 1)
                    b = colours[static_cast<size_t>(4 * ((y / bh) * (f.Width() / bw + 1) + x / bw) + c)];
                else
                    b = std::min(255, std::max(0, level(rng) * 85 + noise(rng)));
                v[c] = static_cast<float>(b);
            }
            uint8_t* p = f.At(x, y);
            if (!isFloat) {
                for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(v[c]);
                continue;
            }
            for (int c = 0; c < 4; ++c) {
                float s = v[c] / 255;
                if (kind == 2) {
                    const int r = odd(rng);
                    // About one component in ten becomes special, alpha included. Kinds 0 and 1
                    // keep float samples within 0..1.
                    s = r == 0 ? NAN : r == 1 ? INFINITY : r == 2 ? -0.5f : r == 3 ? 1.75f : s;
                }
                std::memcpy(p + 4 * c, &s, sizeof(s));
            }
        }
}

// Same bytes, or (float frames) NaN where the other is NaN.
void ExpectSamePicture(const TestFrame& a, const TestFrame& b) {
    const bool isFloat = a.Format() == PF_BGRA32F || a.Format() == PF_ARGB32F;
    int different = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const uint8_t *p = a.At(x, y), *q = b.At(x, y);
            bool same = std::memcmp(p, q, isFloat ? 16 : 4) == 0;
            // Differing bytes still pass when the values are equal, so 0 and -0 count as the same.
            // Each component is judged alone.
            if (!same && isFloat) {
                same = true;
                for (int c = 0; c < 4; ++c) {
                    float u, v;
                    std::memcpy(&u, p + 4 * c, 4);
                    std::memcpy(&v, q + 4 * c, 4);
                    same = same && (u == v || (std::isnan(u) && std::isnan(v)));
                }
            }
            // Only the first three pixels are reported one by one; the total is checked at the
            // end.
            if (!same && ++different <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(different, 0);
}

TEST_F(EdgeSmoother, RandomPicturesMatchTheStraightforwardForm) {
    // The seed is fixed, but the standard distributions may give other numbers in another standard
    // library, so a failing picture need not be the same everywhere.
    std::mt19937 rng(1234);
    // The tall ones make the column pass work on several strips of columns
    // (the tallest in 8-bit too, and on strips of a single new column in
    // float), carried from strip to strip and read downward and upward.
    const std::pair<int, int> sizes[] = {{61, 47}, {7, 7},   {9, 3},      {3, 9},    {130, 12},
                                         {12, 90}, {2, 40}, {29, 4500}, {20, 9001}};
    const float strengths[] = {1.0f, 0.9f, 0.605f, 0.35f, 0.0f, 0.002f, 1.3f};
    int run = 0;
    for (PixelFormat f : kHostFormats)
        for (const auto& size : sizes)
            for (int kind = 0; kind < 3; ++kind) {
                ++run;
                // Settings are taken from the run number instead of trying every combination. Run
                // 3, for example, uses strength 0.35 with softening on and the marks off.
                const float strength = strengths[run % 7];
                const bool soften = (run / 2) % 2 != 0, show = run % 5 == 0, negative = run % 3 == 0;
                SCOPED_TRACE(testing::Message() << f << " " << size.first << "x" << size.second << " kind " << kind
                                                << " strength " << strength << " soften " << soften << " show "
                                                << show);
                host.SetSlider(0, strength);
                host.SetCheck(1, show);
                host.SetCheck(2, soften);
                TestFrame src(size.first, size.second, f, !negative, negative, 8);
                TestFrame dst(size.first, size.second, f, !negative, negative, 8);
                TestFrame same(size.first, size.second, f, !negative, negative);
                TestFrame expected(size.first, size.second, f, !negative, negative);
                RandomPicture(src, kind, rng);
                for (int y = 0; y < size.second; ++y)
                    for (int x = 0; x < size.first; ++x) {
                        std::memcpy(same.At(x, y), src.At(x, y), f == PF_BGRA8 || f == PF_ARGB8 ? 4 : 16);
                        std::memcpy(expected.At(x, y), src.At(x, y), f == PF_BGRA8 || f == PF_ARGB8 ? 4 : 16);
                    }
                // A strength past the slider's end is held at its end.
                ASSERT_NO_FATAL_FAILURE(reference::Render(
                    expected, expected, CEdgeSmoother::Threshold(std::min(strength, 1.0f)), soften, show));
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                ExpectSamePicture(dst, expected);
                EXPECT_TRUE(dst.PaddingIntact());
                RenderInfo info = ProgressiveInfo();
                ASSERT_TRUE(effect->Render(&host, same.Ptr(), nullptr, same.Ptr(), &info));
                ExpectSamePicture(same, expected);
            }
}

// The passes alone, at thresholds the slider does not reach exactly.
TEST_F(EdgeSmoother, PassesMatchTheStraightforwardFormAtEveryThreshold) {
    std::mt19937 rng(99);
    CEdgeSmoother* smoother = static_cast<CEdgeSmoother*>(effect);
    for (PixelFormat f : kHostFormats)
        for (int t : {-300, -1, 0, 1, 60, 128, 200, 254, 255, 256, 400}) {
            SCOPED_TRACE(testing::Message() << f << " threshold " << t);
            // The mask gives 0 to 3 for negative thresholds as well, where a plain remainder could
            // be negative and name no kind.
            const int kind = (t & 3) % 3;
            // The blurred frame is larger by a border of 2 on each side: 45 + 4 and 33 + 4. It is
            // filled with unrelated noise, so a colour fetched from the wrong place shows up.
            TestFrame src(45, 33, f), blurred(49, 37, f), dst(45, 33, f), expected(45, 33, f);
            RandomPicture(src, kind, rng);
            RandomPicture(blurred, 0, rng);
            CFrame s, b, d, e;
            ASSERT_TRUE(s.Init(src.Ptr()) && b.Init(blurred.Ptr()) && d.Init(dst.Ptr()) && e.Init(expected.Ptr()));
            // Both outputs start as the source picture because the passes leave unchanged pixels
            // unwritten.
            ASSERT_TRUE(Processors::CCopy().Process(&s, &d) && Processors::CCopy().Process(&s, &e));
            const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
            const bool soften = t % 2 == 0;
            ASSERT_TRUE(eightBit ? smoother->Antialiase_8u_AC4R(&s, &d, &b, 2, soften, 0, t)
                                 : smoother->Antialiase_32f_AC4R(&s, &d, &b, 2, soften, 0, t));
            if (f == PF_BGRA8)
                reference::Antialiase<VideoSample>(&s, &e, &b, 2, soften, false, t);
            else if (f == PF_ARGB8)
                reference::Antialiase<VideoSampleSwapped>(&s, &e, &b, 2, soften, false, t);
            else if (f == PF_BGRA32F)
                reference::Antialiase<VideoSampleFloat>(&s, &e, &b, 2, soften, false, t);
            else
                reference::Antialiase<VideoSampleSwappedFloat>(&s, &e, &b, 2, soften, false, t);
            ExpectSamePicture(dst, expected);
        }
}

// The passes take their memory from the host as the blurred picture does,
// and memory refused at any point fails the render cleanly.
TEST_F(EdgeSmoother, TakesItsMemoryFromTheHostAndFailsCleanlyWithout) {
    for (PixelFormat f : {PF_BGRA8, PF_BGRA32F}) {
        SCOPED_TRACE(f);
        TestFrame src(40, 30, f), dst(40, 30, f);
        FillPattern(src);
        // A count of 1 could come from the blurred picture alone; more than that shows that the
        // passes ask the host for memory too.
        EXPECT_GT(ExpectCleanFailuresUntilRendered(effect, host, src, dst), 1u) << "more than the blurred picture";
    }
}

TEST_F(EdgeSmoother, RefusesBadInput) {
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8), other(8, 8, PF_BGRA32F);
    FillPattern(src);
    // A known colour in both destinations lets the loop below prove that no refused render wrote a
    // pixel.
    dst.Fill8({1, 2, 3, 4});
    other.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    EXPECT_FALSE(RenderCPU(effect, &host, src, other));
    // Strengths that are not finite are refused, unlike a finite value past the end of the slider,
    // which is clamped.
    for (float bad : {NAN, INFINITY}) {
        host.SetSlider(0, bad);
        EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    }
    FrameParams odd = src.Params();
    odd.format = PixelFormat(8);
    EXPECT_FALSE(effect->Render(&host, &odd, nullptr, dst.Ptr(), &info));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
            ASSERT_EQ(other.Get8(x, y), (RGBA8{1, 2, 3, 4}));
        }
    CEdgeSmoother* smoother = static_cast<CEdgeSmoother*>(effect);
    CFrame s, d;
    ASSERT_TRUE(s.Init(src.Ptr()) && d.Init(dst.Ptr()));
    EXPECT_FALSE(smoother->Antialiase_8u_AC4R(&s, &d, nullptr, 2, 0, 0, 10));
    // With a border of 2 an 8 x 8 picture needs a blurred frame of 12 x 12; the 8 x 8 source
    // passed in its place must be refused.
    EXPECT_FALSE(smoother->Antialiase_8u_AC4R(&s, &d, &s, 2, 0, 0, 10)) << "a blurred frame without its border";
}

}  // namespace
