/*
 * Checks how a frame description is set up, viewed, copied and cleared. Init either wraps memory
 * that belongs to someone else or allocates its own, and the owns flag decides whether clearing
 * frees the pixels. Several tests first fill a frame and then make Init fail, because a refused
 * call must leave it empty rather than half old. Views and copies share the pixels of their
 * source, so that source has to outlive them.
 */
#include <gtest/gtest.h>

#include "CFrame.h"
#include "TestFrames.h"

#include <climits>

namespace {

TEST(CFrame, EmptyByDefault) {
    CFrame f;
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.format, PixelFormat(0));
    EXPECT_FALSE(f.owns);
    EXPECT_EQ(f.allocator, nullptr);
}

// Three rows of 400 bytes start at d and run downwards, so the lowest address is d - 800. Init
// moves data there, makes the stride positive and toggles flipped to keep the same picture. Pitch
// is the stride in pixels: 400 / 4 = 100.
TEST(CFrame, NegativeStrideIsNormalised) {
    uint8_t buffer[1200] = {};
    uint8_t* d = buffer + 800;
    CFrame f;
    ASSERT_TRUE(f.Init(d, 100, 3, -400, 4, PF_BGRA8, true, false));
    EXPECT_EQ(f.data, d - 800);
    EXPECT_EQ(f.stride, 400);
    EXPECT_EQ(f.pitch, 100);
    EXPECT_FALSE(f.flipped);
    ASSERT_TRUE(f.Init(buffer, 100, 3, 400, 16, PF_BGRA32F, true, true));
    EXPECT_TRUE(f.flipped);
    EXPECT_EQ(f.pitch, 25);
    EXPECT_TRUE(f.premultiplied);
}

// A stride of INT_MIN has no positive counterpart: refused, and the frame
// left empty, whether given directly or in a FrameParams.
TEST(CFrame, StrideWithoutAPositiveFormIsRefused) {
    uint8_t buffer[64] = {};
    CFrame f;
    // Filled with valid values first, so that the refusal must actively clear them.
    ASSERT_TRUE(f.Init(buffer, 4, 1, 16, 4, PF_BGRA8, true, false));
    EXPECT_FALSE(f.Init(buffer, 4, 1, INT_MIN, 4, PF_BGRA8, true, false));
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(f.stride, 0);
    FrameParams p{};
    p.pixels = buffer;
    p.width = 4;
    p.height = 2;
    p.stride = INT_MIN;
    p.bytesPerPixel = 4;
    EXPECT_FALSE(f.Init(p));
    EXPECT_EQ(f.data, nullptr);
}

TEST(CFrame, FromFrameParams) {
    testframes::Image img(3, 2, testframes::HostLayouts()[3], true);
    FrameParams p = img.Params();
    p.premultiplied = 1;
    CFrame f;
    ASSERT_TRUE(f.Init(&p));
    EXPECT_EQ(f.data, img.RowPtr(0));
    EXPECT_EQ(f.width, 3);
    EXPECT_EQ(f.bytesPerPixel, 16);
    EXPECT_EQ(f.format, PF_ARGB32F);
    EXPECT_FALSE(f.flipped);  // toggled by the negative stride
    EXPECT_TRUE(f.premultiplied);
    EXPECT_FALSE(f.Init(static_cast<const FrameParams*>(nullptr)));
    EXPECT_EQ(f.data, nullptr);

    // A round trip through a view: the exported description carries the normalised form, with a
    // positive stride and the first row at the lowest address.
    const FrameParams back = CFrame(img.View()).GetFrameParams();
    EXPECT_EQ(back.pixels, img.RowPtr(0));
    EXPECT_GT(back.stride, 0);
    EXPECT_EQ(back.reserved1, 0);
    EXPECT_EQ(back.flipped, 0);
}

// Offset 48 is one row of 40 bytes plus two pixels of 4. The stride stays the parent's, while
// flipped and premultiplied come from the arguments, here the reverse of the parent's.
TEST(CFrame, SubViewAddressesTheRectangle) {
    uint8_t buffer[400] = {};
    CFrame parent;
    parent.Init(buffer, 10, 10, 40, 4, PF_ARGB8, true, false);
    CFrame sub;
    ASSERT_TRUE(sub.Init(&parent, 2, 1, 3, 4, false, true));
    EXPECT_EQ(sub.data, buffer + 48);
    EXPECT_EQ(sub.stride, 40);
    EXPECT_EQ(sub.width, 3);
    EXPECT_EQ(sub.format, PF_ARGB8);
    EXPECT_FALSE(sub.flipped);
    EXPECT_TRUE(sub.premultiplied);
    EXPECT_FALSE(sub.owns);
    ASSERT_TRUE(sub.Init(&parent, 0, 0, 10, 10, true, false));  // the whole parent
}

TEST(CFrame, SubViewOutsideParentFails) {
    uint8_t buffer[400] = {};
    CFrame parent;
    parent.Init(buffer, 10, 10, 40, 4, PF_BGRA8, true, false);
    // One violation per case: negative x, negative y, 9 + 2 past the right edge, 9 + 2 past the
    // bottom, too wide, and a negative width.
    const int cases[][4] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {9, 0, 2, 2}, {0, 9, 2, 2}, {0, 0, 11, 1}, {0, 0, -1, 1}};
    for (const auto& c : cases) {
        CFrame sub;
        EXPECT_FALSE(sub.Init(&parent, c[0], c[1], c[2], c[3], true, false)) << c[0] << "," << c[1];
        EXPECT_EQ(sub.data, nullptr);
    }
    CFrame sub;
    EXPECT_FALSE(sub.Init(nullptr, 0, 0, 1, 1, true, false));
}

TEST(CFrame, OwningFrameAllocatesAndPlaneIsFormat6) {
    CFrame f;
    ASSERT_TRUE(f.Init(5, 3, 1, nullptr, PF_BGRA8, true, false));
    EXPECT_TRUE(f.owns);
    // One byte per pixel overrides the format that was asked for.
    EXPECT_EQ(f.format, PF_Plane8);
    EXPECT_GE(f.stride, 5);
    EXPECT_EQ(f.pitch, f.stride);
    // Writes the last pixel of the last row, so an allocation that is too small would show under a
    // memory checker.
    f.data[f.stride * 2 + 4] = 1;
    ASSERT_TRUE(f.Init(5, 3, 16, nullptr, PF_ARGB32F, false, false));
    EXPECT_EQ(f.format, PF_ARGB32F);
    EXPECT_EQ(f.pitch, f.stride / 16);
    // 8 bytes per pixel is refused, and the frame must also let go of the pixels it owned from the
    // call before.
    EXPECT_FALSE(f.Init(5, 3, 8, nullptr, PF_BGRA8, true, false));
    EXPECT_EQ(f.data, nullptr);
    EXPECT_FALSE(f.owns);
}

TEST(CFrame, CopyIsAViewAndClearingItKeepsThePixels) {
    CFrame owner;
    ASSERT_TRUE(owner.Init(4, 4, 4, nullptr, PF_BGRA8, true, false));
    owner.data[0] = 42;
    {
        CFrame view;
        view = owner;
        EXPECT_EQ(view.data, owner.data);
        EXPECT_FALSE(view.owns);
        EXPECT_EQ(view.allocator, nullptr);
        // Clearing a view must not free the owner's memory; nor may the destructors of view and
        // copy at the end of this scope.
        view.Clear();
        CFrame copy(owner);
        EXPECT_FALSE(copy.owns);
    }
    EXPECT_EQ(owner.data[0], 42);  // still valid (ASan would report a use after free)
}

TEST(CFrame, ViewOfItselfWhenOwningIsRefused) {
    CFrame f;
    ASSERT_TRUE(f.Init(4, 4, 4, nullptr, PF_BGRA8, true, false));
    // Taking a view of itself would drop the very pixels it should point at, so an owning frame
    // refuses and stays intact. A frame that owns nothing may shrink itself: 16 + 4 = 20 bytes in.
    EXPECT_FALSE(f.Init(&f, 1, 1, 2, 2, true, false));
    EXPECT_TRUE(f.owns);
    CFrame v;
    uint8_t buffer[64] = {};
    v.Init(buffer, 4, 4, 16, 4, PF_BGRA8, true, false);
    ASSERT_TRUE(v.Init(&v, 1, 1, 2, 2, true, false));
    EXPECT_EQ(v.data, buffer + 20);
}

TEST(CFrame, AlphaChannelIndex) {
    const struct {
        PixelFormat f;
        int alpha;
    } cases[] = {{PF_BGRA8, 3}, {PF_BGRA32F, 3}, {PF_AlphaLast, 3}, {PF_ARGB8, 0}, {PF_ARGB32F, 0}, {PF_AlphaFirst, 0}, {PF_Plane8, 0}};
    for (const auto& c : cases) {
        CFrame f;
        // No pixels are needed, since the index depends on the format alone.
        f.Init(nullptr, 0, 0, 0, 4, c.f, true, false);
        EXPECT_EQ(f.GetNumAlphaChannel(), c.alpha) << c.f;
    }
}

}  // namespace
