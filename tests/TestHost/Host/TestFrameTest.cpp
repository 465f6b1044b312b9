// Test frames: the memory layout behind picture coordinates, per format,
// orientation and stride sign.
#include <TestFrame.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

// One combination for the layout test. The two flags are independent: flipped decides which row
// index holds the top of the picture, negative only the sign of the stride. In both cases pixels
// points at row 0, since the test steps from it by row times stride.
struct LayoutCase {
    PixelFormat format;
    bool flipped;
    bool negative;
};

class FrameLayout : public ::testing::TestWithParam<LayoutCase> {};

// Channel values in memory order for r=10, g=20, b=30, a=40.
std::vector<float> MemoryOrder(PixelFormat f) {
    const bool alphaFirst = f == PF_ARGB8 || f == PF_ARGB32F;
    return alphaFirst ? std::vector<float>{40, 10, 20, 30} : std::vector<float>{30, 20, 10, 40};
}

TEST_P(FrameLayout, TopRowLiesWhereTheParamsSay) {
    const LayoutCase c = GetParam();
    // With 4-byte pixels the stride is 3 * 4 + 8 = 20, with 16-byte float pixels 3 * 16 + 8 = 56.
    // The padding makes a stride taken for plain width times pixel size show up.
    const int w = 3, h = 4, pad = 8;
    TestFrame frame(w, h, c.format, c.flipped, c.negative, pad);
    const FrameParams& p = frame.Params();
    const int bpp = TestHost::BytesPerPixel(c.format);
    EXPECT_EQ(p.bytesPerPixel, bpp);
    EXPECT_EQ(p.flipped, c.flipped ? 1 : 0);
    EXPECT_EQ(p.stride, (c.negative ? -1 : 1) * (w * bpp + pad));

    frame.Set8(2, 0, RGBA8{10, 20, 30, 40});
    // Row 0 of the params is the top when flipped, the bottom otherwise.
    const int row = c.flipped ? 0 : h - 1;
    // The row is widened before the multiplication so that a negative stride steps backwards. For
    // BGRA8, not flipped and negative, the top row is 3, and the pixel starts at 3 * -20 + 2 * 4 =
    // -52 bytes from pixels.
    const uint8_t* px = p.pixels + static_cast<ptrdiff_t>(row) * p.stride + 2 * bpp;
    const std::vector<float> expected = MemoryOrder(c.format);
    for (int i = 0; i < 4; ++i) {
        float v;
        if (bpp == 4) {
            v = px[i];
        } else {
            // Copied out instead of read through a float pointer, which a byte buffer does not
            // permit. Scaling by 255 lets one expected list serve both depths.
            std::memcpy(&v, px + 4 * i, 4);
            v *= 255.0f;
        }
        EXPECT_NEAR(v, expected[i], 1e-3) << "channel " << i;
    }
    EXPECT_EQ(frame.Get8(2, 0), (RGBA8{10, 20, 30, 40}));
    // The neighbour must still be zero: a new frame starts cleared, and Set8 touches one pixel
    // only.
    EXPECT_EQ(frame.Get8(1, 0), (RGBA8{0, 0, 0, 0}));
    EXPECT_TRUE(frame.PaddingIntact());
}

// Each format appears twice with both flags inverted between the two cases, so eight of the
// sixteen combinations show every format both values of each flag.
INSTANTIATE_TEST_SUITE_P(
    AllHostFormats, FrameLayout,
    ::testing::Values(LayoutCase{PF_BGRA8, true, false}, LayoutCase{PF_BGRA8, false, true},
                      LayoutCase{PF_ARGB8, false, false}, LayoutCase{PF_ARGB8, true, true},
                      LayoutCase{PF_BGRA32F, true, true}, LayoutCase{PF_BGRA32F, false, false},
                      LayoutCase{PF_ARGB32F, false, true}, LayoutCase{PF_ARGB32F, true, false}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
        const LayoutCase& c = info.param;
        // GoogleTest wants unique names of letters, digits and underscores, so the flags are
        // spelled as words.
        return "Format" + std::to_string(c.format) + (c.flipped ? "TopDown" : "BottomUp") +
               (c.negative ? "NegativeStride" : "PositiveStride");
    });

TEST(TestFrame, PaddingGuardCatchesWritesPastTheRow) {
    TestFrame frame(2, 2, PF_BGRA8, true, false, 4);
    frame.Fill8(RGBA8{1, 2, 3, 4});
    EXPECT_TRUE(frame.PaddingIntact());
    frame.At(1, 1)[4] = 0;  // one byte past the last pixel of the row
    EXPECT_FALSE(frame.PaddingIntact());
}

TEST(TestFrame, FloatFormatsKeepValuesOutsideTheNominalRange) {
    TestFrame frame(1, 1, PF_ARGB32F);
    // 1.5 and -0.25 would not survive a clamp to 0..1 or a detour through 8 bits.
    frame.Set(0, 0, RGBA{1.5f, -0.25f, 0.5f, 1.0f});
    const RGBA c = frame.Get(0, 0);
    EXPECT_FLOAT_EQ(c.r, 1.5f);
    EXPECT_FLOAT_EQ(c.g, -0.25f);
    EXPECT_FLOAT_EQ(c.b, 0.5f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
}

}  // namespace
