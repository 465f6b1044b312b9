/*
 * Checks the filter and morphology primitives pixel by pixel against slow, direct references.
 * Filtering reads real pixels around the region, so its sources carry a margin and the call gets a
 * pointer inside them; Convolve takes the same offset. Morphology repeats the image edge instead,
 * so source and destination have equal size, and a state has to be created before the call and
 * freed afterwards. Further tests pin down saturation and the status returned for bad arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Images.h"

namespace {

// Convolution as the primitive defines it, over a source with a margin of
// real pixels around the region (offset ox, oy into src).
template <class T>
double Convolve(const Img<T>& src, int ox, int oy, int x, int y, int c, const std::vector<float>& k, IppiSize ks,
                IppiPoint anchor) {
    // The kernel is applied flipped: k[0] weighs the pixel anchor.x to the right and anchor.y
    // below. Reads run from ks.width - 1 - anchor.x pixels left of x to anchor.x right of it, and
    // likewise in y, which sets the margin the source must have.
    double sum = 0;
    for (int j = 0; j < ks.height; ++j)
        for (int i = 0; i < ks.width; ++i)
            sum += k[j * ks.width + i] * src.At(ox + x + anchor.x - i, oy + y + anchor.y - j, c);
    return sum;
}

// Kernel width and height, then the anchor's column and row, which must lie inside the kernel.
struct FilterCase {
    int kw, kh, ax, ay;
};

class IppFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(IppFilter, MatchesReferenceConvolution) {
    const FilterCase fc = GetParam();
    const IppiSize ks{fc.kw, fc.kh};
    const IppiPoint anchor{fc.ax, fc.ay};
    std::vector<float> k(fc.kw * fc.kh);
    // Uneven weights make a flipped, transposed or shifted kernel visible. They sum to more than
    // one (52 / 27, about 1.93, for 3 x 3), so 8-bit results can pass 255 and need the clamp in
    // the comparison.
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<float>((i * 7 % 11) + 1) / (3.0f * k.size());
    // The region sits inside the source with exactly the margin the kernel reads.
    const int left = fc.kw - 1 - fc.ax, top = fc.kh - 1 - fc.ay;
    const int rw = 6, rh = 5;
    // For a 3 x 3 kernel anchored at (0, 2) the source is 8 x 7, left is 2 and top is 0: the
    // region covers columns 2 to 7 and rows 0 to 4, with no margin on the right and two rows
    // below.
    Img<Ipp8u> src(rw + fc.kw - 1, rh + fc.kh - 1, 4);
    src.Fill([](int x, int y, int c) { return (x * 29 + y * 53 + c * 71) % 256; });
    Img<Ipp8u> dst(rw, rh, 4);
    ASSERT_EQ(ippiFilter32f_8u_C4R(src.Ptr(left, top), src.Step(), dst.Ptr(), dst.Step(), {rw, rh}, k.data(), ks,
                                   anchor),
              ippStsNoErr);
    Img<Ipp32f> fsrc(src.w, src.h, 4), fdst(rw, rh, 4);
    // The float source is the 8-bit picture divided by 255, so one reference serves both; the
    // float result is compared without a clamp because it must not saturate.
    fsrc.Fill([&](int x, int y, int c) { return src.At(x, y, c) / 255.0f; });
    ASSERT_EQ(ippiFilter_32f_C4R(fsrc.Ptr(left, top), fsrc.Step(), fdst.Ptr(), fdst.Step(), {rw, rh}, k.data(), ks,
                                 anchor),
              ippStsNoErr);
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x)
            for (int c = 0; c < 4; ++c) {
                const double ref = Convolve(src, left, top, x, y, c, k, ks, anchor);
                // One level of tolerance leaves the primitive free in how it rounds to 8 bits.
                EXPECT_NEAR(dst.At(x, y, c), std::clamp(ref, 0.0, 255.0), 1.0) << x << "," << y << "," << c;
                EXPECT_NEAR(fdst.At(x, y, c), ref / 255.0, 1e-4);
            }
    // A write past the region's row ends, or above or below it, would change the padding or guard
    // rows.
    EXPECT_TRUE(dst.GuardsIntact());
}

// Beside the centred 3 x 3 kernel these cover anchors in a corner, an even size, a single row, a
// single column and a large 13 x 13 kernel.
INSTANTIATE_TEST_SUITE_P(Kernels, IppFilter,
                         ::testing::Values(FilterCase{3, 3, 1, 1}, FilterCase{3, 3, 0, 2}, FilterCase{2, 2, 1, 1},
                                           FilterCase{4, 1, 0, 0}, FilterCase{1, 3, 0, 1},
                                           FilterCase{13, 13, 6, 6}));

TEST(IppFilterPlane, OneChannelAndSaturation) {
    Img<Ipp8u> src(5, 5, 1), dst(3, 3, 1);
    src.Fill([](int, int, int) { return 200; });
    const float k[9] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    ASSERT_EQ(ippiFilter32f_8u_C1R(src.Ptr(1, 1), src.Step(), dst.Ptr(), dst.Step(), {3, 3}, k, {3, 3}, {1, 1}),
              ippStsNoErr);
    // The sum is 9 * 0.5 * 200 = 900, which must saturate to 255 instead of wrapping.
    EXPECT_EQ(dst.At(1, 1), 255);
}

TEST(IppFilterPlane, RejectsBadKernelAndAnchor) {
    Img<Ipp8u> src(5, 5, 1), dst(3, 3, 1);
    const float k[9] = {};
    // Column 3 is one past the last column of a 3-wide kernel; the next call tries the one before
    // the first.
    EXPECT_EQ(ippiFilter32f_8u_C1R(src.Ptr(1, 1), src.Step(), dst.Ptr(), dst.Step(), {3, 3}, k, {3, 3}, {3, 1}),
              ippStsAnchorErr);
    EXPECT_EQ(ippiFilter32f_8u_C1R(src.Ptr(1, 1), src.Step(), dst.Ptr(), dst.Step(), {3, 3}, k, {3, 3}, {-1, 1}),
              ippStsAnchorErr);
    // No anchor can lie inside an empty kernel, so this also fixes the order: the size error wins
    // over the anchor error.
    EXPECT_EQ(ippiFilter32f_8u_C1R(src.Ptr(1, 1), src.Step(), dst.Ptr(), dst.Step(), {3, 3}, k, {0, 3}, {0, 0}),
              ippStsMaskSizeErr);
    EXPECT_EQ(ippiFilter32f_8u_C1R(src.Ptr(1, 1), src.Step(), dst.Ptr(), dst.Step(), {3, 3}, nullptr, {3, 3}, {1, 1}),
              ippStsNullPtrErr);
}

// Reference minimum or maximum over the set mask cells. Unlike Convolve it doesn't flip: cell (i,
// j) reads the pixel at (x + i - a.x, y + j - a.y), and clamping those coordinates repeats the
// edge.
template <class T>
T Morph(const Img<T>& src, int x, int y, int c, const std::vector<Ipp8u>& mask, IppiSize ms, IppiPoint a, bool dilate) {
    T best = src.At(x, y, c);
    // The first sample under the mask replaces the starting value, so the pixel itself counts only
    // if the mask selects it.
    bool first = true;
    for (int j = 0; j < ms.height; ++j)
        for (int i = 0; i < ms.width; ++i) {
            if (!mask[j * ms.width + i]) continue;
            const T v = src.At(std::clamp(x + i - a.x, 0, src.w - 1), std::clamp(y + j - a.y, 0, src.h - 1), c);
            best = first ? v : (dilate ? std::max(best, v) : std::min(best, v));
            first = false;
        }
    return best;
}

TEST(IppMorphology, ErodeAndDilateMatchReferenceWithReplicatedBorder) {
    // The third row, 1 1 0, breaks the left-right symmetry and the rows differ from top to bottom,
    // so a mirrored mask would give other results.
    const std::vector<Ipp8u> mask = {0, 1, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0};  // 3 x 4, uneven
    const IppiSize ms{3, 4};
    const IppiPoint a{1, 2};
    Img<Ipp8u> src(7, 6, 4);
    src.Fill([](int x, int y, int c) { return (x * 67 + y * 31 + c * 97) % 256; });
    Img<Ipp32f> fsrc(7, 6, 1);
    fsrc.Fill([](int x, int y, int) { return std::sin(x * 1.3f + y * 0.7f); });
    for (bool dilate : {false, true}) {
        IppiMorphState* s8 = nullptr;
        IppiMorphState* s32 = nullptr;
        // The 7 is the widest region the state will serve, here the full image width.
        ASSERT_EQ(ippiMorphologyInitAlloc_8u_C4R(7, mask.data(), ms, a, &s8), ippStsNoErr);
        ASSERT_EQ(ippiMorphologyInitAlloc_32f_C1R(7, mask.data(), ms, a, &s32), ippStsNoErr);
        Img<Ipp8u> dst(7, 6, 4);
        Img<Ipp32f> fdst(7, 6, 1);
        auto run8 = dilate ? ippiDilateBorderReplicate_8u_C4R : ippiErodeBorderReplicate_8u_C4R;
        auto run32 = dilate ? ippiDilateBorderReplicate_32f_C1R : ippiErodeBorderReplicate_32f_C1R;
        ASSERT_EQ(run8(src.Ptr(), src.Step(), dst.Ptr(), dst.Step(), {7, 6}, ippBorderRepl, s8), ippStsNoErr);
        ASSERT_EQ(run32(fsrc.Ptr(), fsrc.Step(), fdst.Ptr(), fdst.Step(), {7, 6}, ippBorderRepl, s32), ippStsNoErr);
        // A state serves only its own image kind.
        EXPECT_EQ(run32(fsrc.Ptr(), fsrc.Step(), fdst.Ptr(), fdst.Step(), {7, 6}, ippBorderRepl, s8), ippStsBadArgErr);
        ippiMorphologyFree(s8);
        ippiMorphologyFree(s32);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) {
                // Exact equality holds even for floats, since a minimum or maximum is always one
                // of the source samples and nothing is rounded.
                for (int c = 0; c < 4; ++c) EXPECT_EQ(dst.At(x, y, c), Morph(src, x, y, c, mask, ms, a, dilate));
                EXPECT_EQ(fdst.At(x, y), Morph(fsrc, x, y, 0, mask, ms, a, dilate));
            }
    }
}

TEST(IppMorphology, RejectsEmptyMaskBadAnchorAndWideRegion) {
    IppiMorphState* s = nullptr;
    const Ipp8u zeros[4] = {};
    const Ipp8u ones[4] = {1, 1, 1, 1};
    EXPECT_EQ(ippiMorphologyInitAlloc_8u_C1R(4, zeros, {2, 2}, {0, 0}, &s), ippStsZeroMaskValuesErr);
    // A refused init must leave the pointer null, so there is nothing to free.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(ippiMorphologyInitAlloc_8u_C1R(4, ones, {2, 2}, {2, 0}, &s), ippStsAnchorErr);
    EXPECT_EQ(ippiMorphologyInitAlloc_8u_C1R(4, ones, {0, 2}, {0, 0}, &s), ippStsMaskSizeErr);
    ASSERT_EQ(ippiMorphologyInitAlloc_8u_C1R(4, ones, {2, 2}, {0, 0}, &s), ippStsNoErr);
    Img<Ipp8u> img(5, 2, 1), out(5, 2, 1);
    // The state was made for regions 4 wide, and this one is 5.
    EXPECT_EQ(ippiErodeBorderReplicate_8u_C1R(img.Ptr(), img.Step(), out.Ptr(), out.Step(), {5, 2}, ippBorderRepl, s),
              ippStsSizeErr);
    // The width now fits, which leaves the border type as the only reason to refuse.
    EXPECT_EQ(ippiErodeBorderReplicate_8u_C1R(img.Ptr(), img.Step(), out.Ptr(), out.Step(), {4, 2}, ippBorderConst, s),
              ippStsBadArgErr);
    ippiMorphologyFree(s);
}

}  // namespace
