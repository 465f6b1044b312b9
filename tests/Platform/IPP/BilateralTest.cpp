#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "BilateralReference.h"
#include "Images.h"
#include "ipp_bilateral.h"

namespace {

// A filter set up in a heap block, as callers hold it.
struct Bilateral {
    Bilateral(IppiSize roi, IppiSize kernel, float valSq, float posSq) : kernel(kernel) {
        int bytes = 0;
        EXPECT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilaGauss, roi, kernel, &bytes), ippStsNoErr);
        block.assign(static_cast<size_t>(bytes) + 1, 0);
        // Deliberately unaligned.
        spec = reinterpret_cast<IppiFilterBilateralSpec*>(block.data() + 1);
        status = ippiFilterBilateralInit_8u_C1R(ippiFilterBilaGauss, roi, kernel, valSq, posSq, 1, spec);
    }
    IppStatus Run(const Img<Ipp8u>& src, int border, Img<Ipp8u>& dst) {
        return ippiFilterBilateral_8u_C1R(src.Ptr(border, border), src.Step(), dst.Ptr(), dst.Step(), dst.Size(),
                                          kernel, spec);
    }
    IppiSize kernel;
    std::vector<unsigned char> block;
    IppiFilterBilateralSpec* spec = nullptr;
    IppStatus status = ippStsErr;
};

// A w x h picture inside a border of b pixels replicated from its edges.
Img<Ipp8u> Padded(int w, int h, int b, const std::vector<Ipp8u>& pixels) {
    Img<Ipp8u> img(w + 2 * b, h + 2 * b, 1);
    img.Fill([&](int x, int y, int) {
        const int sx = std::min(std::max(x - b, 0), w - 1), sy = std::min(std::max(y - b, 0), h - 1);
        return pixels[static_cast<size_t>(sy) * w + sx];
    });
    return img;
}

struct WindowCase {
    int w, h, kw, kh;
    float valSq, posSq;
};

class BilateralWindows : public ::testing::TestWithParam<WindowCase> {};

enum class Picture { Patches, Natural, Random };

// w x h pixels of a kind: noise over a few flat patches and edges; a
// natural-like picture (smooth gradients, hard edges, a little noise); or
// uniform noise.
std::vector<Ipp8u> MakePicture(Picture kind, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Ipp8u> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 0;
            switch (kind) {
            case Picture::Patches:
                v = int((x / 7 + y / 5) % 3 * 90) + int(rng() % 40);
                break;
            case Picture::Natural:
                v = int(110 + 70 * std::sin(x / 9.0 + y / 13.0) + 0.8 * y) + ((x - 2 * y) % 23 < 9 ? 55 : 0) +
                    int(rng() % 11) - 5;
                break;
            case Picture::Random:
                v = int(rng() % 256);
                break;
            }
            pixels[static_cast<size_t>(y) * w + x] = static_cast<Ipp8u>(std::min(255, std::max(0, v)));
        }
    return pixels;
}

// The worst difference from the reference on a picture of the kind; and
// each result within the filter's proven bound (and its own rounding) of the
// reference's exact mean.
int WorstDifference(const WindowCase& c, Picture kind = Picture::Patches) {
    const std::vector<Ipp8u> pixels = MakePicture(kind, c.w, c.h, c.w * 31 + c.kw);
    const int b = std::max(c.kw, c.kh);
    Img<Ipp8u> src = Padded(c.w, c.h, b, pixels);
    Img<Ipp8u> got(c.w, c.h, 1, 7);
    Bilateral f({c.w, c.h}, {c.kw, c.kh}, c.valSq, c.posSq);
    EXPECT_EQ(f.status, ippStsNoErr);
    EXPECT_EQ(f.Run(src, b, got), ippStsNoErr);
    const std::vector<double> means =
        BilateralReferenceMeans(src.Ptr(b, b), src.Step(), c.w, c.h, c.kw, c.kh, c.valSq, c.posSq);
    const double bound = ipp_detail::BilateralErrorBound(f.spec, nullptr);
    int worst = 0;
    double off = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const double m = means[static_cast<size_t>(y) * c.w + x];
            worst = std::max(worst, std::abs(got.At(x, y) - static_cast<int>(std::floor(m + 0.5))));
            off = std::max(off, std::abs(got.At(x, y) - m) - 0.5);
        }
    EXPECT_LE(off, bound) << "beyond the proven bound";
    EXPECT_TRUE(got.GuardsIntact());
    return worst;
}

TEST_P(BilateralWindows, FastFilterMatchesTheReferenceWithinOne) { EXPECT_LE(WorstDifference(GetParam()), 1); }

// The same without the vector units.
struct PlainRoad {
    PlainRoad() { ipp_detail::BilateralWithoutVectorUnits(true); }
    ~PlainRoad() { ipp_detail::BilateralWithoutVectorUnits(false); }
};

TEST_P(BilateralWindows, PlainFilterMatchesTheReferenceWithinOne) {
    PlainRoad plain;
    EXPECT_LE(WorstDifference(GetParam()), 1);
}

// AVX2 where the processor has AVX-512: the same results to the bit, each
// lane computing the same terms in the same order.
struct NarrowRoad {
    NarrowRoad() { ipp_detail::BilateralWithoutWideVectorUnits(true); }
    ~NarrowRoad() { ipp_detail::BilateralWithoutWideVectorUnits(false); }
};

TEST_P(BilateralWindows, Avx2FilterMatchesTheReferenceWithinOne) {
    NarrowRoad narrow;
    EXPECT_LE(WorstDifference(GetParam()), 1);
}

TEST_P(BilateralWindows, WideAndNarrowVectorsAgree) {
    const WindowCase& c = GetParam();
    const int b = std::max(c.kw, c.kh);
    Img<Ipp8u> src = Padded(c.w, c.h, b, MakePicture(Picture::Random, c.w, c.h, 7)), wide(c.w, c.h, 1),
               narrow(c.w, c.h, 1);
    Bilateral f({c.w, c.h}, {c.kw, c.kh}, c.valSq, c.posSq);
    ASSERT_EQ(f.Run(src, b, wide), ippStsNoErr);
    {
        NarrowRoad road;
        ASSERT_EQ(f.Run(src, b, narrow), ippStsNoErr);
    }
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) ASSERT_EQ(wide.At(x, y), narrow.At(x, y)) << x << "," << y;
}

TEST_P(BilateralWindows, MatchesTheReferenceWithinOneOnOtherPictures) {
    for (Picture kind : {Picture::Natural, Picture::Random}) {
        EXPECT_LE(WorstDifference(GetParam(), kind), 1) << "picture " << int(kind);
        PlainRoad plain;
        EXPECT_LE(WorstDifference(GetParam(), kind), 1) << "plain, picture " << int(kind);
    }
}

// The relative error, a common factor aside, of weights that are 'ratio'
// times the exact 2^e, over the fraction of e.
template <class Ratio>
double RelativeSpread(Ratio ratio) {
    double lo = 1e9, hi = 0;
    for (int i = 0; i < 4096; ++i) {
        const double r = ratio(i / 4096.0);
        lo = std::min(lo, r), hi = std::max(hi, r);
    }
    return (hi - lo) / (hi + lo);
}

// What the weights' errors alone can move a mean by, worked out here from
// the plain Gaussian weights: A, the largest weighted mean of |q - c| (the
// least L with G max_d r(d) (d - L) <= L, G the spatial weights beside the
// centre's), and weights off by e move it by up to e / (1 - e) min(255, 2 A).
double WeightsErrorBound(const WindowCase& c, double e) {
    double others = 0;
    for (int dy = 0; dy < c.kh; ++dy)
        for (int dx = 0; dx < c.kw; ++dx) {
            const double x = dx - c.kw / 2, y = dy - c.kh / 2;
            if (x != 0 || y != 0) others += std::exp(-(x * x + y * y) / (2.0 * c.posSq));
        }
    auto holds = [&](double L) {
        double worst = 0;
        for (int d = 0; d < 256; ++d) worst = std::max(worst, std::exp(-double(d) * d / (2.0 * c.valSq)) * (d - L));
        return others * worst <= L;
    };
    double lo = 0, hi = 255;
    for (int i = 0; i < 60; ++i) (holds((lo + hi) / 2) ? hi : lo) = (lo + hi) / 2;
    return e / (1 - e) * std::min(255.0, 2 * hi);
}

// Each prepared state proves its results within one level of the exact
// mean's rounding, and its bound holds at least what its weights' errors
// can do: the linear weights 2^n (1 + f) for 2^(n + f), the staggered ones
// the linear at e plus the linear at e + 1/2 over sqrt 2.
TEST_P(BilateralWindows, ProvenBoundStaysBelowOneLevel) {
    const WindowCase& c = GetParam();
    Bilateral f({c.w, c.h}, {c.kw, c.kh}, c.valSq, c.posSq);
    ASSERT_EQ(f.status, ippStsNoErr);
    using ipp_detail::BilateralWeights;
    BilateralWeights weights = BilateralWeights(-1);
    const float bound = ipp_detail::BilateralErrorBound(f.spec, &weights);
    EXPECT_GE(bound, 0.0f);
    EXPECT_LT(bound, 1.0f);
    auto linear = [](double f) { return (1 + f) / std::exp2(f); };
    // 2^-e (lin(e) + lin(e + 1/2) / sqrt 2), the second term's own ratio at
    // e + 1/2 times 2^(1/2) / sqrt 2.
    auto staggered = [&](double f) { return linear(f) + linear(f < 0.5 ? f + 0.5 : f - 0.5); };
    if (weights == BilateralWeights::Linear)
        EXPECT_GE(bound, WeightsErrorBound(c, RelativeSpread(linear)));
    else if (weights == BilateralWeights::Staggered)
        EXPECT_GE(bound, WeightsErrorBound(c, RelativeSpread(staggered)));
    else
        EXPECT_EQ(weights, BilateralWeights::Quadratic);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BilateralWindows,
                         ::testing::Values(WindowCase{40, 30, 7, 7, 786.8f, 786.8f},  // strongest smoothing
                                           WindowCase{33, 21, 27, 27, 31.9f, 31.9f},  // 1080-line window
                                           WindowCase{50, 17, 25, 13, 200.0f, 60.0f},  // a field's window
                                           WindowCase{5, 40, 1, 9, 100.0f, 4.0f},      // one column
                                           WindowCase{17, 3, 5, 1, 0.0025f, 0.0025f},  // sigmas of Smoothing 0
                                           WindowCase{1, 1, 3, 3, 1000.0f, 1000.0f},
                                           WindowCase{23, 19, 6, 4, 300.0f, 20.0f},    // even: one more after
                                           WindowCase{70, 2, 9, 3, 50.0f, 50.0f},
                                           // narrow spatial weights: the faint cells are left out
                                           WindowCase{64, 40, 25, 25, 14.2f, 2.32f},
                                           WindowCase{41, 9, 31, 11, 300.0f, 6.0f},
                                           WindowCase{48, 32, 21, 21, 1e6f, 3.0f},
                                           // wide range weights, no exponent far below zero
                                           WindowCase{45, 20, 9, 9, 2000.0f, 30.0f},
                                           WindowCase{30, 12, 8, 6, 5000.0f, 10.0f},
                                           // "Touch Up" at 1080 lines: its default, "Blemish Be
                                           // Gone!" and "Painted"; a field at 576 lines
                                           WindowCase{100, 37, 27, 27, 31.9f, 31.9f},
                                           WindowCase{61, 30, 27, 27, 185.7f, 185.7f},
                                           WindowCase{47, 28, 27, 27, 786.8f, 786.8f},
                                           WindowCase{70, 31, 27, 13, 31.9f, 31.9f},
                                           // "Touch Up" at "Smoothing" 0.1 ("Detail by Luma"): most
                                           // of the window left out, at 720, 1080 and 2160 lines and
                                           // in a field; windows larger than the frame
                                           WindowCase{45, 23, 19, 19, 8.1f, 8.1f},
                                           WindowCase{52, 30, 27, 27, 8.1f, 8.1f},
                                           WindowCase{44, 29, 51, 51, 8.1f, 8.1f},
                                           WindowCase{66, 20, 51, 25, 8.1f, 8.1f},
                                           WindowCase{13, 6, 51, 51, 8.1f, 8.1f},
                                           WindowCase{30, 26, 37, 19, 4.0f, 4.0f},
                                           // frames narrower or shorter than the window, tiny frames
                                           WindowCase{3, 2, 27, 27, 31.9f, 31.9f},
                                           WindowCase{2, 40, 27, 27, 31.9f, 31.9f},
                                           WindowCase{40, 1, 27, 27, 31.9f, 31.9f},
                                           WindowCase{1, 2, 5, 5, 31.9f, 31.9f},
                                           WindowCase{2, 1, 1, 1, 31.9f, 31.9f},
                                           WindowCase{9, 4, 11, 1, 20.0f, 9.0f},
                                           WindowCase{4, 9, 1, 11, 20.0f, 9.0f}));

// "Touch Up" at 1080 lines takes the cheapest weights its bound allows: the
// linear ones at its default "Smoothing" (its speed depends on it), the
// staggered ones for "Blemish Be Gone!", the quadratic power for "Painted";
// and each proves its bound.
TEST(Bilateral, EachSmoothingTakesTheCheapestWeightsItsBoundAllows) {
    using ipp_detail::BilateralWeights;
    struct Road {
        float valSq;
        BilateralWeights weights;
    };
    for (Road road : {Road{31.9f, BilateralWeights::Linear}, Road{4.0f, BilateralWeights::Linear},
                      Road{185.7f, BilateralWeights::Staggered}, Road{786.8f, BilateralWeights::Quadratic}}) {
        Bilateral f({1920, 8}, {27, 27}, road.valSq, road.valSq);
        ASSERT_EQ(f.status, ippStsNoErr);
        BilateralWeights weights = BilateralWeights(-1);
        const float bound = ipp_detail::BilateralErrorBound(f.spec, &weights);
        EXPECT_EQ(weights, road.weights) << road.valSq;
        EXPECT_LT(bound, 1.0f) << road.valSq;
    }
    std::vector<unsigned char> junk(4096, 0);
    EXPECT_EQ(ipp_detail::BilateralErrorBound(reinterpret_cast<IppiFilterBilateralSpec*>(junk.data()), nullptr),
              -1.0f);
}

// The cells summed stop growing with the window once it holds those whose
// weights matter: "Touch Up" at "Smoothing" 0.1 (squared sigmas 8.1) costs
// the same per pixel at 1080 and 2160 lines as at 720, and leaves out most
// of a large window; "Smoothing" 0 keeps the centre alone. A wide range
// sigma keeps the whole window.
TEST(Bilateral, CellsSummedStopGrowingWithTheWindow) {
    auto kept = [](int k, float sq) {
        Bilateral f({64, 8}, {k, k}, sq, sq);
        EXPECT_EQ(f.status, ippStsNoErr);
        EXPECT_LT(ipp_detail::BilateralErrorBound(f.spec, nullptr), 0.95f);
        return ipp_detail::BilateralCellsKept(f.spec);
    };
    const int at720 = kept(19, 8.1f), at1080 = kept(27, 8.1f), at2160 = kept(51, 8.1f);
    EXPECT_EQ(at1080, at2160);
    EXPECT_LE(at2160, at720 * 1.15) << at720 << " " << at2160;
    EXPECT_LT(at2160, 400);
    EXPECT_EQ(kept(27, 0.0025f), 1);
    EXPECT_EQ(kept(27, 786.8f), 27 * 27);
    std::vector<unsigned char> junk(4096, 0);
    EXPECT_EQ(ipp_detail::BilateralCellsKept(reinterpret_cast<IppiFilterBilateralSpec*>(junk.data())), -1);
}

// A wide frame runs many strips and passes of both weights: every pixel
// within one of the reference (rows of the reference only where checked).
TEST(Bilateral, WideFramesMatchTheReference) {
    for (float valSq : {31.9f, 185.7f, 786.8f}) {
        const int w = 333, h = 9, k = 27;
        const std::vector<Ipp8u> pixels = MakePicture(Picture::Natural, w, h, 11);
        Img<Ipp8u> src = Padded(w, h, k, pixels), got(w, h, 1), want(w, h, 1);
        Bilateral f({w, h}, {k, k}, valSq, valSq);
        ASSERT_EQ(f.Run(src, k, got), ippStsNoErr);
        BilateralReference8u(src.Ptr(k, k), src.Step(), want.Ptr(), want.Step(), w, h, k, k, valSq, valSq);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) worst = std::max(worst, std::abs(got.At(x, y) - want.At(x, y)));
        EXPECT_LE(worst, 1) << valSq;
    }
}

TEST(Bilateral, FlatPlaneStaysFlatAndNoiseShrinks) {
    const int w = 32, h = 24, b = 7;
    Bilateral f({w, h}, {7, 7}, 400.0f, 9.0f);
    ASSERT_EQ(f.status, ippStsNoErr);
    Img<Ipp8u> flat = Padded(w, h, b, std::vector<Ipp8u>(w * h, 77)), out(w, h, 1);
    ASSERT_EQ(f.Run(flat, b, out), ippStsNoErr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(out.At(x, y), 77);

    // A step from 40 to 200 with noise of +-6: the step stays, the noise drops.
    std::mt19937 rng(5);
    std::vector<Ipp8u> step(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) step[y * w + x] = static_cast<Ipp8u>((x < w / 2 ? 40 : 200) + int(rng() % 13) - 6);
    Img<Ipp8u> noisy = Padded(w, h, b, step);
    ASSERT_EQ(f.Run(noisy, b, out), ippStsNoErr);
    double before = 0, after = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int ideal = x < w / 2 ? 40 : 200;
            before += std::abs(step[y * w + x] - ideal);
            after += std::abs(out.At(x, y) - ideal);
            ASSERT_NEAR(out.At(x, y), ideal, 8) << "the edge is kept at " << x << "," << y;
        }
    EXPECT_LT(after, before * 0.5);
}

TEST(Bilateral, RefusesBadArguments) {
    int bytes = 0;
    EXPECT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilaGauss, {10, 10}, {3, 3}, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(IppiFilterBilateralType(0), {10, 10}, {3, 3}, &bytes),
              ippStsBadArgErr);
    EXPECT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilaGauss, {0, 10}, {3, 3}, &bytes), ippStsSizeErr);
    EXPECT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilaGauss, {10, 10}, {0, 3}, &bytes), ippStsMaskSizeErr);
    EXPECT_EQ(ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilaGauss, {10, 10}, {3, 1025}, &bytes),
              ippStsMaskSizeErr);

    Bilateral f({8, 8}, {3, 3}, 10.0f, 10.0f);
    ASSERT_EQ(f.status, ippStsNoErr);
    EXPECT_EQ(ippiFilterBilateralInit_8u_C1R(ippiFilterBilaGauss, {8, 8}, {3, 3}, 10.0f, 10.0f, 2, f.spec),
              ippStsStepErr);
    EXPECT_EQ(ippiFilterBilateralInit_8u_C1R(ippiFilterBilaGauss, {8, 8}, {3, 3}, NAN, 10.0f, 1, f.spec),
              ippStsBadArgErr);
    EXPECT_EQ(ippiFilterBilateralInit_8u_C1R(ippiFilterBilaGauss, {8, 8}, {3, 3}, 10.0f, 0.0f, 1, f.spec),
              ippStsBadArgErr);
    Img<Ipp8u> src(12, 12, 1), dst(8, 8, 1, 9), wide(9, 8, 1);
    EXPECT_EQ(ippiFilterBilateral_8u_C1R(nullptr, src.Step(), dst.Ptr(), dst.Step(), dst.Size(), {3, 3}, f.spec),
              ippStsNullPtrErr);
    EXPECT_EQ(ippiFilterBilateral_8u_C1R(src.Ptr(1, 1), src.Step(), dst.Ptr(), dst.Step(), dst.Size(), {5, 5}, f.spec),
              ippStsMaskSizeErr);
    EXPECT_EQ(ippiFilterBilateral_8u_C1R(src.Ptr(1, 1), src.Step(), wide.Ptr(), wide.Step(), wide.Size(), {3, 3},
                                         f.spec),
              ippStsSizeErr)
        << "wider than the state was made for";
    std::vector<unsigned char> junk(4096, 0);
    EXPECT_EQ(ippiFilterBilateral_8u_C1R(src.Ptr(1, 1), src.Step(), dst.Ptr(), dst.Step(), dst.Size(), {3, 3},
                                         reinterpret_cast<IppiFilterBilateralSpec*>(junk.data())),
              ippStsBadArgErr)
        << "a block never prepared";
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.At(x, y), 9) << "nothing written";
}

}  // namespace
