/*
 * Checks the tent blurs and the filter passes under them against plain double-precision versions.
 * Most tests follow one path: fill an Image from a formula, take CFrame views, call Process, then
 * compare dst pixel by pixel with a reference or with the IPP-style primitive, exactly for 8-bit
 * and within a small tolerance for float. NaiveBlur is the reference for CBlur and NaiveMaskBlur
 * the one for CHelperBlurCPU; both build on Tent and Quotient. The switch set by
 * detail::UseVectorKernels outlives a test, so the tests that change it turn the vector kernels
 * back on when they end.
 */
#include "Fixture.h"
#include "ToolkitLayouts.h"

#include "Blur.h"
#include "ipp_filter2.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Processors;

namespace {

// Weights rise from 1 and fall back to 1: length 5 gives 1, 2, 3, 2, 1, and length 6 gives 1, 2,
// 3, 3, 2, 1 with the peak repeated. They are whole numbers, so 8-bit sums in double are exact
// before Quotient rounds them.
std::vector<double> Tent(int n) {
    std::vector<double> k(n);
    for (int i = 0; i < n; ++i) k[i] = std::min(i + 1, n - i);
    return k;
}

// Rounded quotient of the 8-bit passes (sums are never negative here).
double Quotient(double sum, double divisor) { return std::floor(sum / divisor + 0.5); }

// The blur written out plainly: the picture's edge pixels and the next ones
// are replaced by the third row/column (replicated inset), the vertical tent
// window ends 2*my - ny + 1 .. 2*my below the pixel's padded row, the
// horizontal window likewise; 8-bit passes round, float passes normalise.
std::vector<double> NaiveBlur(const Image& src, int c, int nx, int ny, bool isFloat) {
    // Halves are rounded down, so mx and my are the true centre for odd lengths and one past the
    // left centre tap for even ones. The window loops below rely on this to place even kernels.
    const int W = src.Width(), H = src.Height(), mx = nx / 2, my = ny / 2;
    const std::vector<double> kx = Tent(nx), ky = Tent(ny);
    double sx = 0, sy = 0;
    for (double v : kx) sx += v;
    for (double v : ky) sy += v;
    // Frames under 5 pixels keep the middle one or two rows/columns.
    auto lo = [](int n) { return std::min(2, (n - 1) / 2); };
    // Last row or column that is kept, the mirror of lo. Size 7 keeps 2 to 4, size 4 keeps 1 to 2,
    // size 2 keeps 0 to 1 and size 1 keeps 0. The result is not below lo(n) for n of 1 or more, as
    // std::clamp requires.
    auto hi = [&](int n) { return std::max(n - 3, n - 1 - lo(n)); };
    auto cx = [&](int x) { return std::clamp(x, lo(W), hi(W)); };
    auto cy = [&](int y) { return std::clamp(y, lo(H), hi(H)); };
    // Result of the vertical pass, kept for the full width. Columns are not clamped here because
    // the horizontal pass clamps them when it reads.
    std::vector<double> vert(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double sum = 0;
            // Tap t reads row y + my - t before clamping. For ny 4 and y 10 these are rows 12, 11,
            // 10 and 9 with weights 1, 2, 2, 1, so an even window reaches one row further down
            // than up.
            for (int t = 0; t < ny; ++t) sum += ky[t] * src.Get(x, cy(y + 2 * my - t - my), c);
            // The 8-bit result is rounded here and again after the horizontal pass. Rounding only
            // once at the end could differ by a level, and the 8-bit comparisons allow no
            // difference.
            vert[y * W + x] = isFloat ? sum / sy : Quotient(sum, sy);
        }
    std::vector<double> out(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double sum = 0;
            // The two directions treat the border differently. The row is clamped as a whole, so
            // with H 7 output rows 0 and 1 repeat blurred row 2. Each column has its own window
            // and only the taps are clamped: with nx 3, column 2 reads columns 3, 2 and 2.
            for (int t = 0; t < nx; ++t) sum += kx[t] * vert[cy(y) * W + cx(x + 2 * mx - t - mx)];
            out[y * W + x] = isFloat ? sum / sx : Quotient(sum, sx);
        }
    return out;
}

// One frame size and kernel pair in one layout: w and h are the frame in pixels, nx and ny the
// horizontal and vertical tent lengths in taps.
struct BlurCase {
    Layout layout;
    int w, h, nx, ny;
};

std::vector<BlurCase> BlurCases() {
    // Each entry is width, height, nx, ny. Several kernels are much longer than the frame, such as
    // 1000 taps over 12 columns, where most taps land on clamped edge pixels.
    const int sizes[][4] = {{7, 6, 1, 1},  {9, 8, 2, 3},  {8, 9, 3, 2},   {10, 7, 5, 4},
                            {6, 11, 7, 6}, {8, 6, 20, 30}, {12, 5, 1000, 3}, {5, 5, 2, 999},
                            // frames under 5 pixels: 1x1, 1xN, Nx1, 2..4 wide or high
                            {1, 1, 3, 3},  {4, 1, 3, 2},  {1, 4, 2, 3},   {3, 3, 4, 4},
                            {4, 4, 5, 5},  {2, 7, 3, 3},  {7, 2, 6, 1},   {3, 4, 40, 40}};
    std::vector<BlurCase> cases;
    for (const Layout& l : HostAndPlaneLayouts())
        for (const auto& s : sizes) cases.push_back({l, s[0], s[1], s[2], s[3]});
    return cases;
}

class BlurAgainstNaive : public ::testing::TestWithParam<BlurCase> {};

// Blurs all channels, alpha included, into a destination whose rows run in the opposite order to
// the source, and compares each channel with its own reference.
TEST_P(BlurAgainstNaive, MatchesPlainTentWindows) {
    const BlurCase bc = GetParam();
    const Layout& L = bc.layout;
    Image src(bc.w, bc.h, L), dst(bc.w, bc.h, L, true);
    src.Fill([](int x, int y, int c) { return (x * 53 + y * 97 + c * 31 + x * y * 7) % 256; });
    CFrame s = src.View(), d = dst.View();
    // The fractions must be dropped, not rounded: nx + 0.7 still has to give a kernel of nx taps,
    // since the reference is built with the whole numbers.
    ASSERT_TRUE(CBlur().Process(&s, &d, bc.nx + 0.7f, bc.ny + 0.2f, nullptr, true));
    for (int c = 0; c < L.channels; ++c) {
        const std::vector<double> ref = NaiveBlur(src, c, bc.nx, bc.ny, L.isFloat);
        // A tolerance of 0 makes the 8-bit comparison exact; float layouts may differ by 2e-5
        // because the reference works in double.
        for (int y = 0; y < bc.h; ++y)
            for (int x = 0; x < bc.w; ++x)
                ASSERT_NEAR(dst.Get(x, y, c), ref[y * bc.w + x], L.isFloat ? 2e-5 : 0)
                    << L.name << " " << x << "," << y << " c" << c;
    }
    EXPECT_TRUE(dst.GuardsIntact());
}

// With the last argument false, alpha must come out equal to the source while colour is still
// blurred. One colour channel is enough here, as the test above goes through them all.
TEST_P(BlurAgainstNaive, KeepsSourceAlphaUnlessAsked) {
    const BlurCase bc = GetParam();
    const Layout& L = bc.layout;
    Image src(bc.w, bc.h, L), dst(bc.w, bc.h, L);
    src.FillPattern(3);
    CFrame s = src.View(), d = dst.View();
    ASSERT_TRUE(CBlur().Process(&s, &d, bc.nx, bc.ny, nullptr, false));
    // Planes have no alpha and stay blurred.
    const int colour = L.alpha == 0 ? 1 : 0;
    const std::vector<double> ref = NaiveBlur(src, colour, bc.nx, bc.ny, L.isFloat);
    for (int y = 0; y < bc.h; ++y)
        for (int x = 0; x < bc.w; ++x) {
            if (L.alpha >= 0) {
                EXPECT_EQ(dst.Get(x, y, L.alpha), src.Get(x, y, L.alpha));
            }
            EXPECT_NEAR(dst.Get(x, y, colour), ref[y * bc.w + x], L.isFloat ? 2e-5 : 0);
        }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique
// within the suite, so the name is built from the layout, the frame size and the kernel, for
// example a suffix of _7x6_k1x1.
std::string BlurCaseName(const ::testing::TestParamInfo<BlurCase>& info) {
    const BlurCase& c = info.param;
    return std::string(c.layout.name) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) + "_k" +
           std::to_string(c.nx) + "x" + std::to_string(c.ny);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlurAgainstNaive, ::testing::ValuesIn(BlurCases()), BlurCaseName);

// Declared ahead because BlurExact uses it before its definition further down.
std::vector<double> NaiveMaskBlur(const Image& src, int c, int n, double outside);

// Every size of a table, in one layout and row order, with the AVX2 kernels
// or the plain loops: the streamed blur (eight rows at a time) equals the
// plain windows, 8-bit exactly and float within 1e-6 relative. Widths 1 to 7
// and odd ones, heights that leave part of the last eight rows or whole sets
// of eight after the first.
struct ExactCase {
    Layout layout;
    bool negativeStride;
    bool vectorKernels;
};

// Runs each case with the vector kernels or the plain loops, as the parameter says. TearDown does
// not put back an earlier setting but always turns the vector kernels on, so later tests start
// from that state.
class BlurExact : public ::testing::TestWithParam<ExactCase> {
protected:
    void SetUp() override { detail::UseVectorKernels(GetParam().vectorKernels); }
    void TearDown() override { detail::UseVectorKernels(true); }

    // A fatal assertion here returns from this helper only, so callers test HasFailure() before
    // going on; without that a bad case would repeat its message for every channel and size. The
    // float limit is relative to the expected value, so where that is 0 the result must be exactly
    // 0.
    static void ExpectMatches(const Image& dst, const std::vector<double>& ref, int c, bool isFloat) {
        for (int y = 0; y < dst.Height(); ++y)
            for (int x = 0; x < dst.Width(); ++x) {
                const double got = dst.Get(x, y, c), want = ref[y * dst.Width() + x];
                if (isFloat)
                    ASSERT_LE(std::fabs(got - want), 1e-6 * std::fabs(want)) << x << "," << y << " c" << c;
                else
                    ASSERT_EQ(got, want) << x << "," << y << " c" << c;
            }
    }
};

TEST_P(BlurExact, StreamedRowsMatchThePlainWindows) {
    const Layout& L = GetParam().layout;
    const int widths[] = {1, 2, 3, 4, 5, 6, 7, 9, 13, 37};
    const int heights[] = {1, 3, 8, 9, 19, 37};
    const int lengths[] = {1, 2, 3, 6, 7, 16, 51};
    for (int w : widths)
        for (int h : heights)
            for (int n : lengths) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " n" + std::to_string(n));
                // Source and destination get opposite row orders, so the blur has to walk the two
                // frames with strides of different sign.
                Image src(w, h, L, GetParam().negativeStride), dst(w, h, L, !GetParam().negativeStride);
                src.Fill([](int x, int y, int c) { return (x * 53 + y * 97 + c * 31 + x * y * 7) % 256; });
                CFrame s = src.View(), d = dst.View();
                // Alternates with the parity of the sizes, so blurred and kept alpha are both met
                // across the table without doubling the number of runs.
                const bool blurAlpha = (w + h + n) % 2 == 0;
                // Makes the vertical length differ from the horizontal one: n - 1 for heights 3
                // and 9, n for 1, 19 and 37, n + 1 for 8. The lower limit matters for n 1 at
                // heights 3 and 9, where the length would otherwise be 0.
                const int ny = std::max(1, n - 1 + h % 3);
                ASSERT_TRUE(CBlur().Process(&s, &d, n + 0.5f, ny + 0.25f, nullptr, blurAlpha));
                for (int c = 0; c < L.channels; ++c) {
                    // Planes have a negative alpha index, so this branch is not taken for them and
                    // their channel is compared with the blur.
                    if (c == L.alpha && !blurAlpha) {
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x) ASSERT_EQ(dst.Get(x, y, c), src.Get(x, y, c));
                        continue;
                    }
                    ExpectMatches(dst, NaiveBlur(src, c, n, ny, L.isFloat), c, L.isFloat);
                    if (HasFailure()) return;
                }
                ASSERT_TRUE(dst.GuardsIntact());
            }
}

TEST_P(BlurExact, MaskBlurMatchesThePlainWindows) {
    const Layout& L = GetParam().layout;
    for (int w : {1, 3, 6, 7, 11, 37})
        for (int h : {2, 9, 17})
            for (float size : {1.0f, 3.0f, 7.0f, 51.0f}) {  // lengths 2, 6, 10, 54
                // Sizes move in steps of four: the whole part plus 1 is rounded down to a multiple
                // of 4, then 2 is added. Size 7 gives 8 / 4 * 4 + 2 = 10. The length is therefore
                // always even.
                const int n = (static_cast<int>(size) + 1) / 4 * 4 + 2;
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " n" + std::to_string(n));
                Image src(w, h, L, GetParam().negativeStride), dst(w, h, L);
                src.Fill([](int x, int y, int c) { return (x * 29 + y * 83 + c * 41 + x * y * 5) % 256; });
                CFrame s = src.View(), d = dst.View();
                // Odd widths take white outside the frame and even ones black. White is 255 in
                // 8-bit layouts and 1.0 in float ones, which is what the reference receives below.
                const bool white = w % 2 == 1;
                ASSERT_TRUE(CHelperBlurCPU().Process(&s, &d, size, size, nullptr, true, white));
                for (int c = 0; c < L.channels; ++c) {
                    ExpectMatches(dst, NaiveMaskBlur(src, c, n, white ? (L.isFloat ? 1.0 : 255.0) : 0.0), c,
                                  L.isFloat);
                    if (HasFailure()) return;
                }
            }
}

// Crosses each layout with both row orders and both kernel choices, four cases per layout.
std::vector<ExactCase> ExactCases() {
    std::vector<ExactCase> cases;
    for (const Layout& l : HostAndPlaneLayouts())
        for (bool negative : {false, true})
            for (bool vector : {true, false}) cases.push_back({l, negative, vector});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, BlurExact, ::testing::ValuesIn(ExactCases()),
                         [](const ::testing::TestParamInfo<ExactCase>& info) {
                             // The row order and kernel suffixes keep the four cases of a layout
                             // apart, as test names must be unique.
                             return std::string(info.param.layout.name) +
                                    (info.param.negativeStride ? "_BottomUp" : "_TopDown") +
                                    (info.param.vectorKernels ? "_Vector" : "_Plain");
                         });

// The 8-bit quotient against floor(s / d + 1/2), which is also what the
// rounding of s times 1 / d in double gives, and the single-precision
// quotient where the divider has one: every sum of the tents up to length 64,
// of longer ones up to the last with a float reciprocal, of the longest
// ones and of the largest divisors that still take floats; and the sums
// around each step of the largest divisors.
TEST(TentDivider, ExactOverEverySum) {
    // Repeats in scalar code what one vector lane does, so the float reciprocal is checked over
    // all sums without running a blur. It is meaningful only where inverse is not 0, and callers
    // test that first.
    auto floatQuotient = [](const detail::TentDivider& divide, uint32_t s) {
        const float u = static_cast<float>(s + divide.bias);  // as the vector lanes: convert, multiply, truncate
        return static_cast<uint32_t>(u * divide.inverse);
    };
    auto checkEverySum = [&](uint32_t d, const std::string& what) {
        const detail::TentDivider divide(d);
        ASSERT_EQ(divide.inverse != 0, d >= 2 && d < detail::TentDivider::kMaxFloatDivisor) << what;
        const double inverse = 1.0 / d;
        // Sums stop at 255 * d, the largest a window of 8-bit samples can reach with weights that
        // add up to d.
        for (uint32_t s = 0; s <= 255 * d; ++s) {
            // Checks the quotient with integers alone: q equals floor(s / d + 1/2) exactly when
            // 2qd <= 2s + d < 2(q + 1)d. For d 4 and s 6 that is 16 <= 16 < 24, so q is 2 and the
            // half rounds up. The 64-bit types keep the products from wrapping.
            const uint64_t q = divide(s), t = 2ull * s + d;
            ASSERT_TRUE(q * 2 * d <= t && t < (q + 1) * 2 * d) << what << ": " << s;
            // 1 / d is inexact, so a sum that lies exactly on a half could fall just under it; the
            // added 1e-9 lifts it back. It cannot lift the wrong sums, since the nearest one below
            // a step is at least 1 / (2d) away, about 2e-6 for the longest tent here with d
            // 250500.
            ASSERT_EQ(static_cast<uint8_t>(s * inverse + (0.5 + 1e-9)), q) << what << ": " << s;
            if (divide.inverse != 0) {
                ASSERT_EQ(floatQuotient(divide, s), q) << what << " (float): " << s;
            }
        }
    };
    std::vector<int> lengths;
    // The tent sum, which is the divisor, grows with the square of the length: 64 taps give 32 *
    // 33 = 1056 and 1000 taps give 500 * 501 = 250500. Short lengths are therefore all tried and
    // long ones sampled.
    for (int n = 1; n <= 64; ++n) lengths.push_back(n);
    for (int n = 65; n <= 178; n += 9) lengths.push_back(n);
    for (int n : {177, 178, 179, 180, 255, 1000}) lengths.push_back(n);
    for (int n : lengths) {
        std::vector<int> k(n);
        checkEverySum(static_cast<uint32_t>(FillBlurVector(k.data(), n)), "n " + std::to_string(n));
        // ASSERT inside the lambda leaves only the lambda, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
    // Divisors given directly, because tent sums are sparse here: 180 taps give 8190, but no tent
    // sums to 8191.
    for (uint32_t d : {8191u, 8190u, 8189u, 8192u}) {
        checkEverySum(d, "d " + std::to_string(d));
        if (HasFatalFailure()) return;
    }
    for (uint32_t d : {detail::TentDivider::kMaxTentDivisor, detail::TentDivider::kMaxTentDivisor - 1, 4999999u,
                       1234567u, 250000u, 3u, 2u}) {
        const detail::TentDivider divide(d);
        for (uint64_t q = 0; q <= 255; ++q)
            for (int64_t step : {-2, -1, 0, 1, 2}) {
                // d / 2 is rounded down, so the step falls at offset 0 for even d and at offset 1
                // for odd d. With d 3 and q 0, sum 1 still gives 0 and sum 2 gives 1. Trying two
                // sums on either side covers both. The signed type lets sums below 0 show up for
                // small d so that they can be skipped.
                const int64_t s = static_cast<int64_t>(q * d + d / 2) + step;  // first sum of quotient q + 1
                if (s < 0 || s > 255ll * d) continue;
                const uint64_t t = 2ull * s + d, got = divide(static_cast<uint32_t>(s));
                ASSERT_TRUE(got * 2 * d <= t && t < (got + 1) * 2 * d) << d << ": " << s;
            }
    }
}

// The horizontal tent pass of eight rows at a time equals the primitive,
// with and without the alpha channel written.
TEST(FilterPasses, RowTentMatchesThePrimitive) {
    struct Kernels {  // the vector kernels back on however the test ends
        ~Kernels() { detail::UseVectorKernels(true); }
    } restore;
    for (bool vector : {true, false}) {
        detail::UseVectorKernels(vector);
        for (int n : {1, 2, 3, 6, 7, 40, 41})
            for (bool all : {true, false}) {
                // The width is chosen so that 13 columns remain once m are taken off each side,
                // whatever the kernel length.
                const int m = n / 2, W = 13 + 2 * m, H = 11;
                const Layout& l = testframes::HostLayouts()[0];
                Image src(W, H, l), dst(W, H, l);
                src.Fill([](int x, int y, int c) { return (x * 77 + y * 19 + c * 5 + x * y) % 256; });
                dst.FillPattern(4);
                const Image before = dst;
                std::vector<int> k(n);
                const int divisor = FillBlurVector(k.data(), n);
                CFrame s = src.View(), d = dst.View();
                ASSERT_TRUE(CFilterRow().Process(&s, &d, k.data(), n, m, 0, divisor, all)) << n;
                // The region W - 2m wide from column m of src, placed at column 0 (odd n) or m.
                const int w = W - 2 * m, dx = n % 2 ? 0 : m;
                std::vector<uint8_t> out(static_cast<size_t>(w) * 4 * H);
                const int step = static_cast<int>(src.RowPtr(1) - src.RowPtr(0));
                auto fn = all ? ippiFilterRow_8u_C4R : ippiFilterRow_8u_AC4R;
                // The primitive starts m columns into the row, so its window has pixels on both
                // sides: the taps run from column 2m - n + 1 to the last column, W - 1.
                ASSERT_EQ(fn(src.RowPtr(0) + 4 * m, step, out.data(), w * 4, {w, H}, k.data(), n, m, divisor),
                          ippStsNoErr);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < 4; ++c) {
                            // The AC4 variant does not write alpha, so for colour-only runs out
                            // has no alpha to compare with. The expected value is then what dst
                            // held before the pass.
                            const double want = all || c != 3 ? out[(y * w + x) * 4 + c] : before.Get(dx + x, y, c);
                            ASSERT_EQ(dst.Get(dx + x, y, c), want) << n << (all ? " all " : " colour ") << x << ","
                                                                   << y << " c" << c;
                        }
            }
    }
}

// The int overload writes unnormalised weights and returns their sum, which the filter passes take
// as divisor. The sum is ((n + 1) / 2) squared for odd n and (n / 2) * (n / 2 + 1) for even n,
// hence 9 and 12. A length of 0 or less gives 0.
TEST(FillBlurVector, IntegerTentsAndSums) {
    int k[8] = {};
    EXPECT_EQ(FillBlurVector(k, 5), 9);
    EXPECT_EQ(std::vector<int>(k, k + 5), (std::vector<int>{1, 2, 3, 2, 1}));
    EXPECT_EQ(FillBlurVector(k, 6), 12);
    EXPECT_EQ(std::vector<int>(k, k + 6), (std::vector<int>{1, 2, 3, 3, 2, 1}));
    EXPECT_EQ(FillBlurVector(k, 1), 1);
    EXPECT_EQ(FillBlurVector(k, 0), 0);
    EXPECT_EQ(FillBlurVector(k, -3), 0);
}

// The float overload scales the weights by their sum, so no divisor is needed afterwards: in the
// tent of 6 the peak is 3 / 12. The tolerance leaves room for rounding over up to 1000 weights.
TEST(FillBlurVector, FloatTentsSumToOne) {
    for (int n : {1, 2, 5, 6, 999, 1000}) {
        std::vector<float> k(n);
        FillBlurVector(k.data(), n);
        double sum = 0;
        for (float v : k) sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-4) << n;
        EXPECT_FLOAT_EQ(k[0], k[n - 1]);
    }
    float k[6];
    FillBlurVector(k, 6);
    EXPECT_FLOAT_EQ(k[2], 3.0f / 12);
}

class BlurOps : public HostLayoutTest {};

// One size below 1 is enough for a plain copy, even if the other would blur. The pixels looked at
// lie outside the inset 2 to 3 of a 6-pixel frame, where a one-tap blur would take its value from
// another pixel.
TEST_P(BlurOps, RadiusBelowOneCopies) {
    Image src = Make(6, 6), dst = Make(6, 6);
    src.FillPattern();
    CFrame s = src.View(), d = dst.View();
    ASSERT_TRUE(CBlur().Process(&s, &d, 0.9f, 5, nullptr, true));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(dst.Get(4, 3, c), src.Get(4, 3, c));
    ASSERT_TRUE(CBlur().Process(&s, &d, 5, -2, nullptr, true));
    EXPECT_EQ(dst.Get(1, 5, 2), src.Get(1, 5, 2));
}

// With a single tap nothing is averaged, so only the border rule is left to see: in a 7-pixel
// frame coordinates 0 and 1 read 2, and 5 and 6 read 4. A size of 1 is thus not the copy that a
// size below 1 gives.
TEST_P(BlurOps, OneTapRepeatsTheThirdRowAndColumn) {
    Image src = Make(7, 7), dst = Make(7, 7);
    src.FillPattern();
    CFrame s = src.View(), d = dst.View();
    ASSERT_TRUE(CBlur().Process(&s, &d, 1, 1, nullptr, true));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(dst.Get(x, y, c), src.Get(std::clamp(x, 2, 4), std::clamp(y, 2, 4), c)) << x << "," << y;
}

// Sizes above kMaxBlurKernel must act as that length. 3e9 does not fit in a 32-bit int, so the
// limit has to be applied before the size is converted to a whole number.
TEST_P(BlurOps, HugeRadiusIsTheLongestKernel) {
    Image src = Make(9, 7), a = Make(9, 7), b = Make(9, 7);
    src.FillPattern(1);
    CFrame s = src.View(), da = a.View(), db = b.View();
    ASSERT_TRUE(CBlur().Process(&s, &da, 5000, 3e9f, nullptr, true));
    ASSERT_TRUE(CBlur().Process(&s, &db, kMaxBlurKernel, kMaxBlurKernel, nullptr, true));
    EXPECT_TRUE(a.Unchanged(b.Snapshot()));
}

// The second destination has its four channels in reverse, so channel 3 - c there must equal
// channel c of a blur into the source's own order. The lengths differ, 3 and 4, to take in an odd
// and an even kernel.
TEST_P(BlurOps, ChannelOrderFollowsTheDestination) {
    Image src = Make(8, 8), dst(8, 8, OtherChannelOrder(L())), same = Make(8, 8);
    src.FillPattern(2);
    CFrame s = src.View(), d = dst.View(), m = same.View();
    ASSERT_TRUE(CBlur().Process(&s, &d, 3, 4, nullptr, true));
    ASSERT_TRUE(CBlur().Process(&s, &m, 3, 4, nullptr, true));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(dst.Get(5, 2, 3 - c), same.Get(5, 2, c)) << c;
}

// Channel order may differ between the frames, as the test above shows, but a four-channel source
// with a plane as destination must be reported as false.
TEST_P(BlurOps, RefusesDifferentDepths) {
    Image src = Make(8, 8);
    Image dst(8, 8, testframes::PlaneLayout(L().isFloat));
    CFrame s = src.View(), d = dst.View();
    EXPECT_FALSE(CBlur().Process(&s, &d, 3, 3, nullptr, true));
}

INSTANTIATE_TEST_SUITE_P(Layouts, BlurOps, ::testing::ValuesIn(AllHostCases()), CaseName);

TEST(Blur, PlaneInPlace) {
    Image plane(9, 9, testframes::PlaneLayout(false));
    plane.Fill([](int x, int y, int) { return x == 4 && y == 4 ? 255 : 0; });
    // The reference has to be taken before Process, which overwrites the plane it is computed
    // from.
    const std::vector<double> ref = NaiveBlur(plane, 0, 3, 3, false);
    CFrame f = plane.View();
    ASSERT_TRUE(CBlur().Process(&f, &f, 3, 3, nullptr, false));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(plane.Get(x, y, 0), ref[y * 9 + x]);
    // (1, 2, 1) / 4 each way: 255 * 2 / 4 rounds to 128, then 128 * 2 / 4.
    EXPECT_EQ(plane.Get(4, 4, 0), 64);
}

// A destination that overlaps the source a few rows further down the same
// buffer (not the same frame) gives the picture of a separate destination:
// the rows the blur writes first are rows it has still to read.
TEST(Blur, OverlappingViewsMatchSeparateFrames) {
    const Layout layouts[] = {testframes::HostLayouts()[0], testframes::HostLayouts()[3], testframes::PlaneLayout(false)};
    // shift is how many rows the destination lies below the source in the shared buffer. Each is
    // well under the frame height, so the two views share most of their rows.
    const struct {
        int nx, ny, shift;
        bool blurAlpha;
    } cases[] = {{5, 5, 4, true}, {3, 7, 5, false}, {8, 2, 3, true}, {1, 1, 2, false}};
    for (const Layout& L : layouts)
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(L.name) + " blur " + std::to_string(k.nx) + "x" + std::to_string(k.ny) +
                         " destination " + std::to_string(k.shift) + " rows down");
            const int w = 23, h = 29;
            auto value = [](int x, int y, int c) { return (x * 37 + y * 101 + c * 59 + (x * y) % 13) % 256; };
            Image whole(w, h + k.shift, L), separate(w, h, L), expected(w, h, L);
            // The first h rows hold the same picture as the separate frame, because both use the
            // same formula; the rows added for the shift start at 0. Any difference after the
            // blurs then comes from the overlap.
            whole.Fill([&](int x, int y, int c) { return y < h ? value(x, y, c) : 0; });
            separate.Fill(value);
            CFrame all = whole.View(), src, dst, s = separate.View(), d = expected.View();
            // Both views cover the full width and take over the flipped flag of the whole frame,
            // so that they differ only in the row they start at.
            ASSERT_TRUE(src.Init(&all, 0, 0, w, h, all.flipped, false));
            ASSERT_TRUE(dst.Init(&all, 0, k.shift, w, h, all.flipped, false));
            ASSERT_TRUE(CBlur().Process(&s, &d, float(k.nx), float(k.ny), nullptr, k.blurAlpha));
            ASSERT_TRUE(CBlur().Process(&src, &dst, float(k.nx), float(k.ny), nullptr, k.blurAlpha));
            for (int y = 0; y < h; ++y)  // memory rows: dst is rows shift .. h + shift - 1 of whole
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < L.channels; ++c)
                        ASSERT_EQ(whole.Get(x, y + k.shift, c), expected.Get(x, y, c)) << x << "," << y << " c" << c;
            EXPECT_TRUE(whole.GuardsIntact());
        }
}

// Tent kernels take running sums; the primitive takes every tap. Both give
// the same bytes.
TEST(FilterPasses, TentShortcutMatchesThePrimitive) {
    for (int n : {1, 2, 3, 6, 7, 40, 41}) {
        const int m = n / 2, w = 13, h = 11;
        // Padded by m on each side, so the 13 by 11 region compared below has real pixels under
        // its windows.
        Image src(w + 2 * m, h + 2 * m, testframes::HostLayouts()[0]);
        src.Fill([](int x, int y, int c) { return (x * 77 + y * 19 + c * 5 + x * y) % 256; });
        Image viaPass(w + 2 * m, h + 2 * m, testframes::HostLayouts()[0]);
        std::vector<int> k(n);
        const int divisor = FillBlurVector(k.data(), n);
        CFrame s = src.View(), d = viaPass.View();
        ASSERT_TRUE(CFilterColumn().Process(&s, &d, k.data(), n, m, m, divisor, true)) << n;
        // The same region through the primitive.
        const int rows = std::min(h + 2 * m - n, h);
        std::vector<uint8_t> out(static_cast<size_t>(w) * 4 * rows);
        ASSERT_EQ(ippiFilterColumn_8u_C4R(src.RowPtr(m) + 4 * m, static_cast<int>(src.RowPtr(1) - src.RowPtr(0)),
                                          out.data(), w * 4, {w, rows}, k.data(), n, m, divisor),
                  ippStsNoErr);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(viaPass.Get(m + x, m + y, c), out[(y * w + x) * 4 + c]) << n << ":" << x << "," << y;
    }
}

TEST(FilterPasses, OtherKernelsGoThroughThePrimitive) {
    const Layout& l = testframes::HostLayouts()[2];  // BGRA float
    Image src(10, 9, l), dst(10, 9, l);
    src.FillPattern();
    // Not a tent, so running sums do not apply. The weights are also not symmetric: reading the
    // window in the wrong direction would swap 0.5 and 0.3 and show in the result.
    const float k[4] = {0.1f, 0.5f, 0.3f, 0.1f};
    CFrame s = src.View(), d = dst.View();
    // One alpha value, read before the pass, stands for all pixels compared below, so a new Image
    // must start with the same alpha everywhere.
    const double untouched = dst.Get(0, 0, 3);
    ASSERT_TRUE(CFilterRow().Process(&s, &d, k, 4, 2, 0, 1, false));
    // A region 6 wide, placed at column 2 + (10 - 6 - 4) / 2: dst(x + 2) =
    // sum k[i] src(x + 4 - i); alpha untouched.
    for (int x = 0; x < 6; ++x) {
        double ref = 0;
        for (int i = 0; i < 4; ++i) ref += k[i] * src.Get(x + 4 - i, 3, 1);
        EXPECT_NEAR(dst.Get(x + 2, 3, 1), ref, 1e-6);
        EXPECT_EQ(dst.Get(x + 2, 3, 3), untouched);
    }
}

// Each refused call has one argument or kernel type that does not fit, and the guards are checked
// before the valid call. That last call uses the same frames and must succeed, which shows that
// the refusals came from the arguments and not from the frames.
TEST(FilterPasses, RefuseWindowsOutsideTheSource) {
    Image src(12, 12, testframes::HostLayouts()[0]), dst(12, 12, testframes::HostLayouts()[0]);
    int k[5];
    const int divisor = FillBlurVector(k, 5);
    CFrame s = src.View(), d = dst.View();
    const float fk[5] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f};
    EXPECT_FALSE(CFilterColumn().Process(&s, &d, k, 5, 2, 5, divisor, true));  // margin not below n
    EXPECT_FALSE(CFilterColumn().Process(&s, &d, k, 5, 2, 1, divisor, true));  // window reaches above
    EXPECT_FALSE(CFilterRow().Process(&s, &d, k, 5, 0, 2, divisor, true));
    EXPECT_FALSE(CFilterRow().Process(&s, &d, k, 5, 2, 2, 0, true));          // no divisor
    EXPECT_FALSE(CFilterRow().Process(&s, &d, fk, 5, 2, 2, 1, true));         // float kernel on bytes
    EXPECT_TRUE(dst.GuardsIntact());
    EXPECT_TRUE(CFilterRow().Process(&s, &d, k, 5, 2, 2, divisor, true));
}

// The mask blur: lengths 2, 6, 10, .., constant colour outside.
std::vector<double> NaiveMaskBlur(const Image& src, int c, int n, double outside) {
    const int W = src.Width(), H = src.Height(), m = n / 2;
    const std::vector<double> k = Tent(n);
    double sum = 0;
    for (double v : k) sum += v;
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= W || y >= H ? outside : src.Get(x, y, c); };
    // Each row has m extra columns on both sides, so the horizontal pass can read beyond the frame
    // without a test of its own. Index i stands for column i - m.
    std::vector<double> vert((W + 2 * m) * H);
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < W + 2 * m; ++i) {
            double s = 0;
            for (int t = 0; t < n; ++t) s += k[t] * at(i - m, y + m - t);
            vert[y * (W + 2 * m) + i] = src.GetLayout().isFloat ? s / sum : Quotient(s, sum);
        }
    std::vector<double> out(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double s = 0;
            // The offset 2m is m for the centre of the window plus m for the extra columns. With n
            // equal to 2m the index runs from x + 1 to x + 2m, which stays inside the widened row.
            for (int t = 0; t < n; ++t) s += k[t] * vert[y * (W + 2 * m) + x + 2 * m - t];
            out[y * W + x] = src.GetLayout().isFloat ? s / sum : Quotient(s, sum);
        }
    return out;
}

class HelperBlur : public ::testing::TestWithParam<Layout> {};

// Sizes 3 and 3.5 must both give six taps, as the fraction is dropped. The source is uniformly
// full, so a white surround leaves it unchanged and a black one darkens only near the edges.
TEST_P(HelperBlur, SizeThreeIsSixTapsWithConstantOutside) {
    const Layout& l = GetParam();
    for (bool white : {false, true}) {
        Image src(8, 7, l), dst(8, 7, l);
        src.Fill([](int, int, int) { return 255; });
        CFrame s = src.View(), d = dst.View();
        ASSERT_TRUE(CHelperBlurCPU().Process(&s, &d, 3, 3.5f, nullptr, true, white));
        const double full = l.isFloat ? 1.0 : 255.0;
        const std::vector<double> ref = NaiveMaskBlur(src, 0, 6, white ? full : 0);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_NEAR(dst.Get(x, y, 0), ref[y * 8 + x], l.isFloat ? 1e-5 : 0);
        if (white)
            EXPECT_NEAR(dst.Get(0, 0, 0), full, 1e-5);
        else  // corner: 9/12 of the tent inside each way; 8-bit rounds per pass (191, then 143)
            EXPECT_NEAR(dst.Get(0, 0, 0), l.isFloat ? 0.5625 : 143, l.isFloat ? 1e-5 : 0);
    }
}

// The rule in BlurExact would turn 997 and 998 into 998 taps, but 999 and 1000 into 1002. Equal
// pictures are expected, so the two larger sizes must be held to the same length as the smaller
// ones. Alpha blur is off, so alpha must match the source.
TEST_P(HelperBlur, LongestSizesStayInsideTheKernelArrays) {
    const Layout& l = GetParam();
    Image src(5, 4, l), a(5, 4, l), b(5, 4, l);
    src.FillPattern();
    CFrame s = src.View(), da = a.View(), db = b.View();
    ASSERT_TRUE(CHelperBlurCPU().Process(&s, &da, 1000, 999, nullptr, false, true));
    ASSERT_TRUE(CHelperBlurCPU().Process(&s, &db, 997, 998, nullptr, false, true));
    EXPECT_TRUE(a.Unchanged(b.Snapshot()));
    if (l.alpha >= 0) {
        EXPECT_EQ(a.Get(2, 2, l.alpha), src.Get(2, 2, l.alpha));
    }
}

// As with CBlur, one size below 1 is enough for a copy; the blur of 4 asked for in the other
// direction is not applied.
TEST_P(HelperBlur, BelowOneCopies) {
    const Layout& l = GetParam();
    Image src(5, 4, l), dst(5, 4, l);
    src.FillPattern();
    CFrame s = src.View(), d = dst.View();
    ASSERT_TRUE(CHelperBlurCPU().Process(&s, &d, 0.5f, 4, nullptr, true, false));
    EXPECT_EQ(dst.Get(3, 2, 0), src.Get(3, 2, 0));
}

INSTANTIATE_TEST_SUITE_P(Layouts, HelperBlur, ::testing::ValuesIn(HostAndPlaneLayouts()), LayoutName);

}  // namespace
