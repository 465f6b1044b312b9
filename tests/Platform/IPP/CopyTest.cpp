/*
 * Checks the ippi calls that move or fill pixels without arithmetic: copies, single-channel
 * copies, constant fills, borders, mirroring and channel swaps. Images are filled with values that
 * depend on position and channel, so a misplaced pixel shows up as a wrong number. After a call
 * the tests check both what had to change and what had to stay, and bad arguments must return
 * their specific status. ExpectBorder is shared by the border tests and compares a whole
 * destination with the source block and a rule for the pixels around it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Images.h"

namespace {

TEST(IppCopy, CopiesRegionAndNothingElse) {
    Img<Ipp8u> src(5, 4, 4), dst(5, 4, 4);
    // Each pixel and channel gets its own value, at most 4 + 30 + 150 = 184, so nothing wraps in a
    // byte.
    src.Fill([](int x, int y, int c) { return x + 10 * y + 50 * c; });
    ASSERT_EQ(ippiCopy_8u_C4R(src.Ptr(), src.Step(), dst.Ptr(1, 1), dst.Step(), {3, 2}), ippStsNoErr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c) {
                // The 3 x 2 region placed at (1, 1) covers columns 1 to 3 and rows 1 to 2;
                // elsewhere the destination must keep its initial 0.
                const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
                EXPECT_EQ(dst.At(x, y, c), inside ? src.At(x - 1, y - 1, c) : 0);
            }
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST(IppCopy, FloatAndPlaneCopies) {
    Img<Ipp32f> s4(3, 2, 4), d4(3, 2, 4), s1(3, 2, 1), d1(3, 2, 1);
    s4.Fill([](int x, int y, int c) { return 0.1f * (x + y + c); });
    s1.Fill([](int x, int y, int) { return 0.5f * (x - y); });
    EXPECT_EQ(ippiCopy_32f_C4R(s4.Ptr(), s4.Step(), d4.Ptr(), d4.Step(), s4.Size()), ippStsNoErr);
    EXPECT_EQ(ippiCopy_32f_C1R(s1.Ptr(), s1.Step(), d1.Ptr(), d1.Step(), s1.Size()), ippStsNoErr);
    // Comparing the whole storage works because both images have the same dimensions and so the
    // same layout.
    EXPECT_EQ(d4.data, s4.data);
    EXPECT_EQ(d1.data, s1.data);
}

TEST(IppCopy, RejectsBadArguments) {
    Img<Ipp8u> a(4, 4, 1), b(4, 4, 1);
    EXPECT_EQ(ippiCopy_8u_C1R(nullptr, a.Step(), b.Ptr(), b.Step(), {4, 4}), ippStsNullPtrErr);
    EXPECT_EQ(ippiCopy_8u_C1R(a.Ptr(), a.Step(), b.Ptr(), b.Step(), {0, 4}), ippStsSizeErr);
    // A row of four one-byte pixels needs a step of at least 4.
    EXPECT_EQ(ippiCopy_8u_C1R(a.Ptr(), 2, b.Ptr(), b.Step(), {4, 4}), ippStsStepErr);
    EXPECT_EQ(ippiCopy_8u_C1R(a.Ptr(), a.Step(), b.Ptr(), -b.Step(), {4, 4}), ippStsStepErr);
}

TEST(IppCopy, ChannelFormsTouchOnlyTheirChannel) {
    Img<Ipp8u> plane(3, 2, 1), quad(3, 2, 4, 9), quad2(3, 2, 4, 5);
    plane.Fill([](int x, int y, int) { return 100 + x + 10 * y; });
    // Adding 2 to the pointer selects channel 2 of the first pixel; the step stays that of the
    // whole four-channel row. The next call goes from channel 2 to channel 0, so source and
    // destination offsets differ.
    ASSERT_EQ(ippiCopy_8u_C1C4R(plane.Ptr(), plane.Step(), quad.Ptr() + 2, quad.Step(), {3, 2}), ippStsNoErr);
    ASSERT_EQ(ippiCopy_8u_C4CR(quad.Ptr() + 2, quad.Step(), quad2.Ptr() + 0, quad2.Step(), {3, 2}), ippStsNoErr);
    Img<Ipp8u> back(3, 2, 1);
    ASSERT_EQ(ippiCopy_8u_C4C1R(quad2.Ptr(), quad2.Step(), back.Ptr(), back.Step(), {3, 2}), ippStsNoErr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(quad.At(x, y, 2), plane.At(x, y));
            // 9 and 5 are the values the two images were filled with, so they prove that the
            // neighbouring channels were not written.
            EXPECT_EQ(quad.At(x, y, 0), 9);
            EXPECT_EQ(quad.At(x, y, 3), 9);
            EXPECT_EQ(quad2.At(x, y, 1), 5);
            EXPECT_EQ(back.At(x, y), plane.At(x, y));
        }
    EXPECT_TRUE(quad.GuardsIntact());

    Img<Ipp32f> fp(2, 2, 1), fq(2, 2, 4);
    fp.Fill([](int x, int y, int) { return 0.25f * (x + 2 * y); });
    ASSERT_EQ(ippiCopy_32f_C1C4R(fp.Ptr(), fp.Step(), fq.Ptr() + 3, fq.Step(), {2, 2}), ippStsNoErr);
    // Source and destination are the same image here, channel 3 copied onto channel 1, so the two
    // are interleaved in memory.
    ASSERT_EQ(ippiCopy_32f_C4CR(fq.Ptr() + 3, fq.Step(), fq.Ptr() + 1, fq.Step(), {2, 2}), ippStsNoErr);
    Img<Ipp32f> fb(2, 2, 1);
    ASSERT_EQ(ippiCopy_32f_C4C1R(fq.Ptr() + 1, fq.Step(), fb.Ptr(), fb.Step(), {2, 2}), ippStsNoErr);
    EXPECT_EQ(fb.data, fp.data);
    EXPECT_EQ(fq.At(1, 1, 0), 0.0f);
}

TEST(IppSet, FillsValuesAndChannels) {
    Img<Ipp8u> q(3, 2, 4);
    const Ipp8u v[4] = {1, 2, 3, 4};
    ASSERT_EQ(ippiSet_8u_C4R(v, q.Ptr(), q.Step(), {3, 2}), ippStsNoErr);
    // The region is one column narrower than the image, so column 2 keeps the 2 that the
    // four-channel fill gave channel 1.
    ASSERT_EQ(ippiSet_8u_C4CR(200, q.Ptr() + 1, q.Step(), {2, 2}), ippStsNoErr);
    EXPECT_EQ(q.At(0, 0, 0), 1);
    EXPECT_EQ(q.At(0, 0, 1), 200);
    EXPECT_EQ(q.At(2, 1, 1), 2);
    EXPECT_EQ(q.At(2, 1, 3), 4);
    Img<Ipp32f> f(2, 2, 4), p(2, 2, 1);
    const Ipp32f fv[4] = {0.5f, 0.25f, 1.0f, -1.0f};
    ASSERT_EQ(ippiSet_32f_C4R(fv, f.Ptr(), f.Step(), {2, 2}), ippStsNoErr);
    ASSERT_EQ(ippiSet_32f_C4CR(7.0f, f.Ptr() + 3, f.Step(), {2, 2}), ippStsNoErr);
    ASSERT_EQ(ippiSet_32f_C1R(0.75f, p.Ptr(), p.Step(), {2, 2}), ippStsNoErr);
    EXPECT_EQ(f.At(1, 1, 1), 0.25f);
    // Channel 3 was -1 from the first fill, and the single-channel fill has replaced it.
    EXPECT_EQ(f.At(1, 1, 3), 7.0f);
    EXPECT_EQ(p.At(1, 1), 0.75f);
    EXPECT_TRUE(f.GuardsIntact());
    Img<Ipp8u> one(2, 2, 1);
    ASSERT_EQ(ippiSet_8u_C1R(9, one.Ptr(), one.Step(), {2, 2}), ippStsNoErr);
    EXPECT_EQ(one.At(1, 1), 9);
}

// Reference: the block at (left, top) and every other pixel from fn(x, y, c).
template <class T, class Fn>
void ExpectBorder(const Img<T>& dst, const Img<T>& src, int top, int left, Fn outside) {
    for (int y = 0; y < dst.h; ++y)
        for (int x = 0; x < dst.w; ++x)
            for (int c = 0; c < dst.ch; ++c) {
                // outside is called only for pixels beyond the block and gets destination
                // coordinates, so a rule that reads the source must subtract left and top itself.
                const bool inBlock = x >= left && x < left + src.w && y >= top && y < top + src.h;
                EXPECT_EQ(dst.At(x, y, c), inBlock ? src.At(x - left, y - top, c) : outside(x, y, c))
                    << x << "," << y << "," << c;
            }
}

TEST(IppBorder, ConstBorderFillsAroundTheBlock) {
    Img<Ipp8u> src(2, 2, 4), dst(5, 4, 4);
    src.Fill([](int x, int y, int c) { return 1 + x + 2 * y + 10 * c; });
    const Ipp8u v[4] = {0x30, 0x20, 0x10, 0xFF};
    // The last two numbers are top and left, in that order. The right and bottom borders are what
    // remains: 5 - 2 - 2 = 1 column and 4 - 1 - 2 = 1 row.
    ASSERT_EQ(ippiCopyConstBorder_8u_C4R(src.Ptr(), src.Step(), {2, 2}, dst.Ptr(), dst.Step(), {5, 4}, 1, 2, v),
              ippStsNoErr);
    ExpectBorder(dst, src, 1, 2, [&](int, int, int c) { return v[c]; });
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST(IppBorder, ReplicateBorderRepeatsEdges) {
    Img<Ipp8u> src(3, 2, 1), dst(6, 5, 1);
    src.Fill([](int x, int y, int) { return 10 * y + x; });
    ASSERT_EQ(ippiCopyReplicateBorder_8u_C1R(src.Ptr(), src.Step(), {3, 2}, dst.Ptr(), dst.Step(), {6, 5}, 2, 1),
              ippStsNoErr);
    ExpectBorder(dst, src, 2, 1, [&](int x, int y, int) {
        // Clamping gives the nearest source pixel, corners included: destination (5, 4) becomes
        // (4, 2) in the source, clamped to (2, 1), whose value is 11.
        return src.At(std::clamp(x - 1, 0, 2), std::clamp(y - 2, 0, 1));
    });
    EXPECT_TRUE(dst.GuardsIntact());
    Img<Ipp32f> fs(2, 2, 4), fd(4, 4, 4);
    fs.Fill([](int x, int y, int c) { return 0.1f * (x + 2 * y) + c; });
    ASSERT_EQ(ippiCopyReplicateBorder_32f_C4R(fs.Ptr(), fs.Step(), {2, 2}, fd.Ptr(), fd.Step(), {4, 4}, 1, 1),
              ippStsNoErr);
    ExpectBorder(fd, fs, 1, 1, [&](int x, int y, int c) { return fs.At(std::clamp(x - 1, 0, 1), std::clamp(y - 1, 0, 1), c); });
}

TEST(IppBorder, ReplicateInPlaceKeepsTheInterior) {
    Img<Ipp8u> img(5, 5, 1);
    img.Fill([](int x, int y, int) { return 1 + x + 5 * y; });
    // The reference must be taken before the call, which overwrites the outer ring of img.
    Img<Ipp8u> expected = img;
    // The source pointer is the destination's own (1, 1) and the borders are 1 and 1, so the block
    // lands on itself and only the ring changes. Pixel (0, 0), for example, goes from 1 to the 7
    // at (1, 1). Other border sizes would make the block overlap itself at an offset.
    ASSERT_EQ(ippiCopyReplicateBorder_8u_C1R(img.Ptr(1, 1), img.Step(), {3, 3}, img.Ptr(), img.Step(), {5, 5}, 1, 1),
              ippStsNoErr);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(img.At(x, y), expected.At(std::clamp(x, 1, 3), std::clamp(y, 1, 3)));
}

TEST(IppBorder, RejectsDestinationTooSmallOrNegativeBorders) {
    Img<Ipp8u> src(3, 3, 4), dst(4, 4, 4);
    const Ipp8u v[4] = {};
    struct Case {
        IppiSize dstSize;
        int top, left;
    };
    // The source is 3 x 3, so a border of 2 needs 5 rows or columns where only 4 exist. The
    // negative borders, the destination 2 wide and the one of height 0 must be refused with the
    // same status.
    const Case cases[] = {{{4, 4}, 2, 0}, {{4, 4}, 0, 2}, {{4, 4}, -1, 0}, {{4, 4}, 0, -1}, {{2, 4}, 0, 0}, {{4, 0}, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ippiCopyConstBorder_8u_C4R(src.Ptr(), src.Step(), {3, 3}, dst.Ptr(), dst.Step(), c.dstSize, c.top,
                                             c.left, v),
                  ippStsSizeErr);
        EXPECT_EQ(ippiCopyReplicateBorder_8u_C4R(src.Ptr(), src.Step(), {3, 3}, dst.Ptr(), dst.Step(), c.dstSize,
                                                 c.top, c.left),
                  ippStsSizeErr);
    }
    EXPECT_TRUE(dst.GuardsIntact());
    EXPECT_TRUE(std::all_of(dst.data.begin(), dst.data.end(), [](Ipp8u b) { return b == 0; }));
}

TEST(IppMirror, AllAxes) {
    // An odd size gives each flip a middle row or column that must stay where it is.
    const int w = 3, h = 3;
    struct Case {
        IppiAxis axis;
        bool flipX, flipY;
    };
    // The axis names the line mirrored about, not the direction of movement: ippAxsHorizontal
    // exchanges rows and ippAxsVertical exchanges columns.
    for (const Case& c : {Case{ippAxsHorizontal, false, true}, Case{ippAxsVertical, true, false}, Case{ippAxsBoth, true, true}}) {
        Img<Ipp8u> img(w, h, 4);
        img.Fill([](int x, int y, int ch) { return x + 3 * y + 20 * ch; });
        Img<Ipp8u> orig = img;
        ASSERT_EQ(ippiMirror_8u_C4IR(img.Ptr(), img.Step(), {w, h}, c.axis), ippStsNoErr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_EQ(img.At(x, y, ch), orig.At(c.flipX ? w - 1 - x : x, c.flipY ? h - 1 - y : y, ch));
    }
    Img<Ipp32s> f(2, 2, 4);
    f.Fill([](int x, int y, int c) { return x + 2 * y + 4 * c; });
    ASSERT_EQ(ippiMirror_32s_C4IR(f.Ptr(), f.Step(), {2, 2}, ippAxsHorizontal), ippStsNoErr);
    // The pixel now comes from row 1, which gives 11; before the flip it held 1 + 0 + 8 = 9.
    EXPECT_EQ(f.At(1, 0, 2), 1 + 2 + 8);
}

TEST(IppSwap, ReordersAndValidatesOrder) {
    Img<Ipp8u> img(2, 2, 4);
    img.Fill([](int, int, int c) { return 10 + c; });
    // Each entry names the source channel for that position, so channel 0 receives the 13 of
    // channel 3.
    const int order[4] = {3, 2, 1, 0};
    ASSERT_EQ(ippiSwapChannels_8u_C4IR(img.Ptr(), img.Step(), {2, 2}, order), ippStsNoErr);
    EXPECT_EQ(img.At(1, 1, 0), 13);
    EXPECT_EQ(img.At(1, 1, 3), 10);
    // Channel indices run from 0 to 3, so the 4 makes the order invalid.
    const int bad[4] = {0, 1, 2, 4};
    EXPECT_EQ(ippiSwapChannels_8u_C4IR(img.Ptr(), img.Step(), {2, 2}, bad), ippStsChannelOrderErr);
    EXPECT_EQ(img.At(0, 0, 0), 13);
}

}  // namespace
