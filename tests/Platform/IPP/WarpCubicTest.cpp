// Cubic affine warps: the vector and plain roads against OpenCV's road (one
// cv::warpAffine call per band of equal rows, the previous implementation),
// byte for byte over the whole destination buffer, and against a
// double-precision bicubic on smooth pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "Images.h"

namespace {

using ipp_detail::WarpRoad;

// Restores the default road when a test ends.
struct RoadGuard {
    // The road is a global setting that outlives the test. A destructor also runs when a failed
    // ASSERT returns early, so later tests don't inherit the road chosen here.
    ~RoadGuard() { ipp_detail::SetCubicWarpRoad(WarpRoad::Vector); }
};

// The table below fills this aggregate by position, so the order of the fields matters. The name
// becomes part of the test name and must be unique and made of letters, digits or underscores.
struct CubicCase {
    std::string name;
    int sw, sh;          // source image
    IppiRect srcRoi;
    int dw, dh;          // destination image
    IppiRect dstRoi;
    double angle, sx, sy, shear, tx, ty;  // rotation about the source centre, then scale, shear, move
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const CubicCase& k, std::ostream* os) { *os << k.name; }

// Forward coefficients of a case: x' = A (x - c) + c + t.
void Coefficients(const CubicCase& k, double c[2][3]) {
    // The shear is mixed into the second column only, scaled like the rest. With angle 0 the
    // matrix is sx, shear * sy over 0, sy: the Shear case gives 1, 0.194 over 0, 0.97.
    const double cs = std::cos(k.angle), sn = std::sin(k.angle);
    const double a = k.sx * cs, b = -k.sx * sn + k.shear * k.sy * cs;
    const double d = k.sy * sn, e = k.sy * cs + k.shear * k.sx * sn;
    const double cx = k.sw / 2.0, cy = k.sh / 2.0;
    // The last column folds the centre into the constant term, so that the centre itself moves by
    // exactly t. For Shear, with centre (25, 18), this gives 25 - 2 - 25 - 0.194 * 18 = -5.492 and
    // 18 + 1 - 0.97 * 18 = 1.54.
    c[0][0] = a, c[0][1] = b, c[0][2] = cx + k.tx - a * cx - b * cy;
    c[1][0] = d, c[1][1] = e, c[1][2] = cy + k.ty - d * cx - e * cy;
}

// Picks the entry point from the sample type and channel count; a count other than 4 is taken as
// one channel. The road is not a parameter, so the caller has to set it beforehand.
template <class T>
IppStatus WarpCubic(const Img<T>& src, Img<T>& dst, IppiRect srcRoi, IppiRect dstRoi, const double c[2][3]) {
    if constexpr (std::is_same<T, Ipp8u>::value)
        return src.ch == 4 ? ippiWarpAffine_8u_C4R(src.Ptr(), src.Size(), src.Step(), srcRoi, dst.Ptr(), dst.Step(),
                                                   dstRoi, c, IPPI_INTER_CUBIC)
                           : ippiWarpAffine_8u_C1R(src.Ptr(), src.Size(), src.Step(), srcRoi, dst.Ptr(), dst.Step(),
                                                   dstRoi, c, IPPI_INTER_CUBIC);
    else
        return src.ch == 4 ? ippiWarpAffine_32f_C4R(src.Ptr(), src.Size(), src.Step(), srcRoi, dst.Ptr(), dst.Step(),
                                                    dstRoi, c, IPPI_INTER_CUBIC)
                           : ippiWarpAffine_32f_C1R(src.Ptr(), src.Size(), src.Step(), srcRoi, dst.Ptr(), dst.Step(),
                                                    dstRoi, c, IPPI_INTER_CUBIC);
}

// Noise with sharp steps (the whole sample range, negative and above 1 for
// float) so that every weight and the rounding show.
template <class T>
void FillNoise(Img<T>& img, unsigned seed) {
    std::mt19937 rng(seed);
    img.Fill([&](int, int, int) {
        // Only the branch for T is instantiated, which lets the lambda return int for bytes and
        // float otherwise without the deduced types clashing.
        if constexpr (std::is_same<T, Ipp8u>::value)
            return static_cast<int>(rng() % 256);
        else
            return std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
    });
}

class CubicRoads : public ::testing::TestWithParam<CubicCase> {
protected:
    // Draws the reference by the OpenCV road first, then repeats the same call by each other road
    // into a fresh image and compares both status and samples.
    template <class T>
    void Compare(int channels, T untouched) {
        const CubicCase k = GetParam();
        RoadGuard guard;
        double c[2][3];
        Coefficients(k, c);
        Img<T> src(k.sw, k.sh, channels);
        FillNoise(src, 7 + channels);
        // The reference and the later results start from the same fill, so a pixel that one road
        // writes and another leaves alone shows up as a difference.
        Img<T> ref(k.dw, k.dh, channels, untouched);
        ipp_detail::SetCubicWarpRoad(WarpRoad::OpenCV);
        const IppStatus expected = WarpCubic(src, ref, k.srcRoi, k.dstRoi, c);
        // Warnings are positive in IPP and pass here; only an error stops the test. The other
        // roads must then return this same status.
        ASSERT_GE(expected, ippStsNoErr);
        long written = 0;
        // Counts the samples the warp changed. If a case missed the destination altogether, all
        // roads would agree on an untouched image and prove nothing.
        for (size_t i = 0; i < ref.data.size(); ++i) written += std::memcmp(&ref.data[i], &untouched, sizeof(T)) != 0;
        EXPECT_GT(written, 0);
        for (WarpRoad road : {WarpRoad::Vector, WarpRoad::Plain}) {
            SCOPED_TRACE(road == WarpRoad::Vector ? "vector" : "plain");
            Img<T> dst(k.dw, k.dh, channels, untouched);
            ipp_detail::SetCubicWarpRoad(road);
            ASSERT_EQ(WarpCubic(src, dst, k.srcRoi, k.dstRoi, c), expected);
            long differing = 0;
            // The count goes up only on a mismatch, and only the first five are printed, so a
            // broken road doesn't flood the log while the total is still checked below.
            for (size_t i = 0; i < dst.data.size(); ++i)
                if (std::memcmp(&dst.data[i], &ref.data[i], sizeof(T)) != 0 && ++differing <= 5)
                    ADD_FAILURE() << "element " << i << ": " << double(dst.data[i]) << " vs " << double(ref.data[i]);
            EXPECT_EQ(differing, 0);
        }
    }
};

TEST_P(CubicRoads, Byte4) { Compare<Ipp8u>(4, 77); }
TEST_P(CubicRoads, Byte1) { Compare<Ipp8u>(1, 77); }
// Cubic weights with a = -0.75 can carry noise of -0.5..1.5 no further than about -1.4..2.4, so -9
// cannot be a computed sample. The byte fill 77 can be one by chance.
TEST_P(CubicRoads, Float4) { Compare<Ipp32f>(4, -9.0f); }
TEST_P(CubicRoads, Float1) { Compare<Ipp32f>(1, -9.0f); }

// Mirror turns by pi and flips y, which leaves x' = 33.5 - x and y' = y up to rounding. OneRow
// moves its single row onto row 2 of five, and OneColumn its column onto column 1 of four.
const CubicCase kCases[] = {
    {"Identity", 37, 23, {0, 0, 37, 23}, 37, 23, {0, 0, 37, 23}, 0, 1, 1, 0, 0, 0},
    {"SubPixelShift", 37, 23, {0, 0, 37, 23}, 37, 23, {0, 0, 37, 23}, 0, 1, 1, 0, 0.3, -0.71},
    {"ShiftHalfOutside", 40, 30, {0, 0, 40, 30}, 40, 30, {0, 0, 40, 30}, 0, 1, 1, 0, 17.25, -12.5},
    {"Rotation", 61, 47, {0, 0, 61, 47}, 61, 47, {0, 0, 61, 47}, 0.3, 1, 1, 0, 0.4, -0.2},
    {"SmallRotationAndZoom", 96, 54, {0, 0, 96, 54}, 96, 54, {0, 0, 96, 54}, 0.002, 1.04, 1.04, 0, 1.3, -0.8},
    {"Enlarge", 20, 15, {0, 0, 20, 15}, 50, 40, {0, 0, 50, 40}, 0, 2.37, 1.7, 0, 12, 9},
    {"Shrink", 60, 44, {0, 0, 60, 44}, 40, 30, {0, 0, 40, 30}, 0, 0.61, 0.55, 0, -10, -8},
    {"Shear", 50, 36, {0, 0, 50, 36}, 50, 36, {0, 0, 50, 36}, 0, 1, 0.97, 0.2, -2, 1},
    {"Mirror", 33, 21, {0, 0, 33, 21}, 33, 21, {0, 0, 33, 21}, 3.14159265358979, 1, -1, 0, 0.5, 0},
    {"RegionsWithin", 64, 48, {5, 7, 41, 29}, 70, 52, {3, 6, 60, 40}, -0.2, 1.1, 0.9, 0.05, 2.5, 3.25},
    {"TinySource", 3, 2, {0, 0, 3, 2}, 9, 7, {0, 0, 9, 7}, 0.4, 2.5, 2.5, 0, 1.5, 2},
    {"OneRow", 29, 1, {0, 0, 29, 1}, 29, 5, {0, 0, 29, 5}, 0, 1, 1, 0, 0.37, 2},
    {"OneColumn", 1, 19, {0, 0, 1, 19}, 4, 19, {0, 0, 4, 19}, 0, 1, 1, 0, 1, -0.4},
    {"WideFrame", 257, 131, {0, 0, 257, 131}, 257, 131, {0, 0, 257, 131}, -0.013, 1.02, 1.02, 0.01, -3.7, 2.1},
};

INSTANTIATE_TEST_SUITE_P(Warps, CubicRoads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CubicCase>& info) { return info.param.name; });

// Cubic convolution (a = -0.75) at an exact position, edge repeated.
template <class T>
double Bicubic(const Img<T>& src, double sx, double sy, int c) {
    // At fraction 0.25 the four distances are 1.25, 0.25, 0.75 and 1.75, with weights -0.105,
    // 0.879, 0.262 and -0.035, which add up to 1.
    auto weight = [](double t) {
        const double a = -0.75;
        t = std::fabs(t);
        return t <= 1 ? ((a + 2) * t - (a + 3)) * t * t + 1 : t < 2 ? ((a * t - 5 * a) * t + 8 * a) * t - 4 * a : 0;
    };
    // Taps are clamped to the whole image, so this is a valid reference only when the source
    // region is the full picture, as in the test below.
    const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
    double sum = 0;
    for (int j = y0 - 1; j <= y0 + 2; ++j)
        for (int i = x0 - 1; i <= x0 + 2; ++i)
            sum += weight(sx - i) * weight(sy - j) *
                   double(src.At(std::clamp(i, 0, src.w - 1), std::clamp(j, 0, src.h - 1), c));
    return sum;
}

// On a smooth picture the grid of 1/32 pixel costs about slope / 64.
TEST(CubicWarp, FollowsExactBicubicOnSmoothPictures) {
    RoadGuard guard;
    const CubicCase k{"", 48, 40, {0, 0, 48, 40}, 48, 40, {0, 0, 48, 40}, 0.25, 1.1, 0.95, 0.05, 1.3, -0.6};
    double c[2][3];
    Coefficients(k, c);
    // The calls take forward coefficients, but the check needs the source position of each
    // destination pixel. The determinant is about 1.05 here, so the inverse exists.
    const double det = c[0][0] * c[1][1] - c[0][1] * c[1][0];
    Img<Ipp8u> src(k.sw, k.sh, 4);
    // The values stay within 28..228, away from 0 and 255, so the unclamped reference and the byte
    // result can be compared directly.
    src.Fill([](int x, int y, int ch) { return 128 + 100 * std::sin(0.21 * x + 0.13 * y + ch); });  // slope <= 34 / px
    Img<Ipp32f> fsrc(k.sw, k.sh, 4);
    fsrc.Fill([](int x, int y, int ch) { return 0.5f + 0.4f * std::sin(0.21f * x + 0.13f * y + ch); });
    for (WarpRoad road : {WarpRoad::Vector, WarpRoad::Plain}) {
        ipp_detail::SetCubicWarpRoad(road);
        // The fills 3 and -1 lie well outside both pictures' ranges, so a pixel skipped inside the
        // covered area fails the tolerance check.
        Img<Ipp8u> dst(k.dw, k.dh, 4, 3);
        Img<Ipp32f> fdst(k.dw, k.dh, 4, -1.0f);
        ASSERT_EQ(WarpCubic(src, dst, k.srcRoi, k.dstRoi, c), ippStsNoErr);
        ASSERT_EQ(WarpCubic(fsrc, fdst, k.srcRoi, k.dstRoi, c), ippStsNoErr);
        int covered = 0;
        for (int y = 0; y < k.dh; ++y)
            for (int x = 0; x < k.dw; ++x) {
                const double dx = x - c[0][2], dy = y - c[1][2];
                // Solves the 2 x 2 system for the source position after taking off the constant
                // column.
                const double sx = (c[1][1] * dx - c[0][1] * dy) / det, sy = (-c[1][0] * dx + c[0][0] * dy) / det;
                // Pixels within 0.01 of the outer pixel centres may go either way.
                const double m = 0.01;
                // For the width of 48, inside means 0.01..46.99 and outside means below -0.01 or
                // above 47.01; pixels between the two are not checked.
                const bool inside = sx >= m && sy >= m && sx <= k.sw - 1 - m && sy <= k.sh - 1 - m;
                const bool outside = sx < -m || sy < -m || sx > k.sw - 1 + m || sy > k.sh - 1 + m;
                covered += inside;
                for (int ch = 0; ch < 4; ++ch) {
                    if (outside) {
                        EXPECT_EQ(dst.At(x, y, ch), 3) << x << "," << y;
                        EXPECT_EQ(fdst.At(x, y, ch), -1.0f) << x << "," << y;
                    } else if (inside) {
                        // Position error per axis 1/64 + 2/1024 pixel, times the
                        // slope of the interpolated picture (the sine's 34 and
                        // 0.14 per pixel, with room for the cubic's overshoot),
                        // plus the rounding of the 8-bit weights and result.
                        EXPECT_NEAR(dst.At(x, y, ch), Bicubic(src, sx, sy, ch), 50 * (1.0 / 64 + 1.0 / 512) + 0.6)
                            << x << "," << y;
                        // The bound comes to about 0.0035. The byte bound above is about 1.48, of
                        // which 0.6 is rounding that float doesn't have.
                        EXPECT_NEAR(fdst.At(x, y, ch), Bicubic(fsrc, sx, sy, ch), 0.2 * (1.0 / 64 + 1.0 / 512) + 1e-5)
                            << x << "," << y;
                    }
                }
            }
        // Makes sure the comparison really ran: more than 960 of the 1920 pixels must have been
        // inside.
        EXPECT_GT(covered, k.dw * k.dh / 2);
        EXPECT_TRUE(dst.GuardsIntact());
        EXPECT_TRUE(fdst.GuardsIntact());
    }
}

}  // namespace
