/*
 * Runs the channel processors on images a few pixels wide and compares the pixels with expected
 * values or with a copy taken before the call. A CFrame from View() writes through to its Image,
 * so results are read back from the Image, and the reference copy has to exist before the first
 * Process call. The parameterised cases repeat for each entry of AllHostCases(), while the plane
 * cases pick byte or float depth themselves.
 */
#include "Fixture.h"

#include <limits>

using namespace Processors;

namespace {

class ChannelOps : public HostLayoutTest {};

TEST_P(ChannelOps, InvertIncludesAlphaAndWorksInPlace) {
    Image img = Make(3, 2), out = Make(3, 2);
    img.FillPattern();
    Image orig = img;
    CFrame s = img.View(), d = out.View();
    ASSERT_TRUE(CInvert().Process(&s, &d));
    // The in-place call comes second because it overwrites the source that the first call reads.
    ASSERT_TRUE(CInvert().Process(&s, &s));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(out.Get255(x, y, c), 255 - orig.Get255(x, y, c), Tol());
                EXPECT_EQ(img.Get(x, y, c), out.Get(x, y, c));
            }
}

TEST_P(ChannelOps, FlipTurnsUpsideDown) {
    Image img = Make(2, 3);
    img.FillPattern();
    Image orig = img;
    CFrame f = img.View();
    ASSERT_TRUE(CFlip().Process(&f));
    // With three rows, row 0 pairs with row 2 and row 1 must stay where it is.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(img.Get(x, y, c), orig.Get(x, 2 - y, c));
}

TEST_P(ChannelOps, ChannelReverseBetweenFramesAndInPlace) {
    Image img = Make(3, 2), out = Make(3, 2);
    img.FillPattern();
    Image orig = img;
    CFrame s = img.View(), d = out.View();
    ASSERT_TRUE(CChannelReverse().Process(&s, &d));
    ASSERT_TRUE(CChannelReverse().Process(&s, &s));
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(out.Get(2, 1, c), orig.Get(2, 1, 3 - c));
        EXPECT_EQ(img.Get(2, 1, c), orig.Get(2, 1, 3 - c));
    }
    // Each entry names the source channel for that position, and repeats are allowed. The frame is
    // already reversed here, so position 0 reads reversed channel 1, which is original channel 2,
    // and position 2 reads reversed channel 0, which is original channel 3.
    const int order[4] = {1, 1, 0, 3};
    ASSERT_TRUE(CChannelReverse().Process(&d, order));
    EXPECT_EQ(out.Get(0, 0, 0), orig.Get(0, 0, 2));
    EXPECT_EQ(out.Get(0, 0, 2), orig.Get(0, 0, 3));
    // Index 7 lies outside 0 to 3, so the call must fail before it writes any pixel.
    const int bad[4] = {0, 1, 2, 7};
    const auto before = out.Snapshot();
    EXPECT_FALSE(CChannelReverse().Process(&d, bad));
    EXPECT_TRUE(out.Unchanged(before));
    CFrame empty;
    EXPECT_FALSE(CChannelReverse().Process(&empty, &d));
}

TEST_P(ChannelOps, MultPlaneScalesEachChannel) {
    Image img = Make(2, 1);
    img.Fill([](int, int, int) { return 200; });
    CFrame f = img.View();
    const float factors[4] = {1.0f, 0.5f, 0.0f, 2.0f};
    ASSERT_TRUE(CMultPlaneInPlace().Process(&f, factors));
    // Float frames are not clamped, so 200 times 2.0 reads back as 400.
    if (L().isFloat) {
        EXPECT_NEAR(img.Get255(1, 0, 1), 100, 1e-3);
        EXPECT_NEAR(img.Get255(1, 0, 3), 400, 1e-3);
    } else {
        EXPECT_EQ(img.Get(1, 0, 0), 200);
        EXPECT_EQ(img.Get(1, 0, 1), 100);  // F = 127: 200 * 127 / 255 = 99.6
        EXPECT_EQ(img.Get(1, 0, 2), 0);
        EXPECT_EQ(img.Get(1, 0, 3), 200);  // factors above 1 hold at 255
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChannelOps, ::testing::ValuesIn(AllHostCases()), CaseName);

TEST(ChannelPlanes, InvertAndMultiplyPlanes) {
    for (bool isFloat : {false, true}) {
        Image p(3, 1, testframes::PlaneLayout(isFloat));
        p.Fill([](int x, int, int) { return 100 * x; });
        CFrame f = p.View();
        ASSERT_TRUE(CInvert().Process(&f, &f));
        EXPECT_NEAR(p.Get255(2, 0, 0), 55, 1e-3);
        // A plane uses only the first factor, so the NaN in the second must neither fail the call
        // nor reach the pixels. Pixel 0 was inverted from 0 to 255, and half of that is 127.5 in
        // float or about 127 in bytes.
        const float factors[4] = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0, 0};
        ASSERT_TRUE(CMultPlaneInPlace().Process(&f, factors));
        EXPECT_NEAR(p.Get255(0, 0, 0), isFloat ? 127.5 : 127, isFloat ? 1e-3 : 1);
    }
    Image p8(2, 2, testframes::PlaneLayout(false));
    CFrame f = p8.View();
    EXPECT_FALSE(CFlip().Process(&f));
}

}  // namespace
