#include "Fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Processors;

namespace {

class NeighbourhoodOps : public HostLayoutTest {};

TEST_P(NeighbourhoodOps, FilterWritesInsideOrCompact) {
    Image src = Make(5, 4);
    src.FillPattern();
    // Kernel picking the left neighbour: convolution reverses the kernel.
    const float kernel[9] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
    for (bool compact : {false, true}) {
        Image dst = Make(5, 4);
        dst.Fill([](int, int, int) { return 3; });
        CFrame s = src.View(), d = dst.View();
        ASSERT_TRUE(CFilter().Process(&s, &d, kernel, 3, compact));
        const int at = compact ? 0 : 1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                const bool written = x >= at && x < at + 3 && y >= at && y < at + 2;
                const double expected = written ? src.Get255(x - at + 1 + 1, y - at + 1, 2) : 3;
                EXPECT_NEAR(dst.Get255(x, y, 2), expected, Tol()) << x << "," << y << " compact " << compact;
            }
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

TEST_P(NeighbourhoodOps, FilterRefusesBadSizes) {
    Image src = Make(4, 4), small = Make(2, 2);
    CFrame s = src.View(), d = small.View();
    const float k[25] = {};
    EXPECT_FALSE(CFilter().Process(&s, &d, k, 3, false));  // result does not fit
    EXPECT_FALSE(CFilter().Process(&s, &s, k, 5, false));  // kernel larger than the frame
    EXPECT_FALSE(CFilter().Process(&s, &d, k, 0, true));
    EXPECT_FALSE(CFilter().Process(&s, &d, nullptr, 3, true));
    EXPECT_TRUE(small.GuardsIntact());
}

// Erosion/dilation of a single spot shows the element's shape.
std::vector<int> Shape(const LayoutCase& lc, bool dilate, int w, int h, int size) {
    Image src(size, size, lc.layout, lc.negativeStride), dst(size, size, lc.layout, lc.negativeStride);
    const int mid = size / 2;
    src.Fill([&](int x, int y, int) { return (x == mid && y == mid) == dilate ? 255 : 0; });
    CFrame s = src.View(), d = dst.View();
    MemoryAllocator allocator;
    const bool ok = dilate ? CDilateEllipse().Process(&s, &d, w, h, &allocator)
                           : CErodeEllipse().Process(&s, &d, w, h, nullptr);
    EXPECT_TRUE(ok);
    std::vector<int> out;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool marked = dilate ? dst.Get255(x, y, 0) > 127 : dst.Get255(x, y, 0) < 127;
            out.push_back(marked ? 1 : 0);
        }
    return out;
}

TEST_P(NeighbourhoodOps, ThreeByThreeElementIsAPlus) {
    const std::vector<int> plus = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Shape(GetParam(), false, 3, 3, 5), plus);
    EXPECT_EQ(Shape(GetParam(), true, 3, 3, 5), plus);
}

TEST_P(NeighbourhoodOps, ThinElementsAreLines) {
    const std::vector<int> column = {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    const std::vector<int> row = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Shape(GetParam(), false, 1, 5, 5), column);
    EXPECT_EQ(Shape(GetParam(), false, 5, 1, 5), row);
    // Dilation with a zero half-axis gives the same lines instead of an empty element.
    EXPECT_EQ(Shape(GetParam(), true, 1, 5, 5), column);
    EXPECT_EQ(Shape(GetParam(), true, 5, 1, 5), row);
    std::vector<int> spot(25, 0);
    spot[12] = 1;
    EXPECT_EQ(Shape(GetParam(), true, 1, 1, 5), spot);
    EXPECT_EQ(Shape(GetParam(), false, 1, 1, 5), spot);
}

TEST_P(NeighbourhoodOps, MorphologyRefusesBadSizes) {
    Image src = Make(4, 4), small = Make(3, 4);
    CFrame s = src.View(), d = small.View();
    for (auto* op : {+[](CFrame* a, CFrame* b, int w, int h) { return CErodeEllipse().Process(a, b, w, h, nullptr); },
                     +[](CFrame* a, CFrame* b, int w, int h) { return CDilateEllipse().Process(a, b, w, h, nullptr); }}) {
        EXPECT_FALSE(op(&s, &s, 0, 3));
        EXPECT_FALSE(op(&s, &s, 3, -1));
        EXPECT_FALSE(op(&s, &d, 3, 3));  // destination smaller than the source
    }
}

// Elements larger than the frame give the result of the whole ellipse over
// the replicated border, while only the part that can reach a pixel is made.
TEST_P(NeighbourhoodOps, ElementsLargerThanTheFrame) {
    for (bool dilate : {false, true}) {
        SCOPED_TRACE(dilate ? "dilate" : "erode");
        Image src = Make(4, 3);
        src.FillPattern(5);
        // A 9 x 9 ellipse is the disc of radius 4 (both element rules agree there).
        Image out = Make(4, 3);
        CFrame s = src.View(), o = out.View();
        ASSERT_TRUE(dilate ? CDilateEllipse().Process(&s, &o, 9, 9, nullptr)
                           : CErodeEllipse().Process(&s, &o, 9, 9, nullptr));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 4; ++c) {
                    double want = dilate ? -1e9 : 1e9;
                    for (int dy = -4; dy <= 4; ++dy)
                        for (int dx = -4; dx <= 4; ++dx) {
                            if (dx * dx + dy * dy > 16) continue;
                            const double v = src.Get(std::clamp(x + dx, 0, 3), std::clamp(y + dy, 0, 2), c);
                            want = dilate ? std::max(want, v) : std::min(want, v);
                        }
                    ASSERT_EQ(out.Get(x, y, c), want) << x << "," << y << "," << c;
                }
        // A huge ellipse covers every pixel: the frame's extreme everywhere,
        // without making the element's 2 GB.
        ASSERT_TRUE(dilate ? CDilateEllipse().Process(&s, &o, 46341, 46341, nullptr)
                           : CErodeEllipse().Process(&s, &o, 46341, 46341, nullptr));
        for (int c = 0; c < 4; ++c) {
            double extreme = src.Get(0, 0, c);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    extreme = dilate ? std::max(extreme, src.Get(x, y, c)) : std::min(extreme, src.Get(x, y, c));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x) ASSERT_EQ(out.Get(x, y, c), extreme) << x << "," << y << "," << c;
        }
        EXPECT_TRUE(out.GuardsIntact());
    }
}

// Elements of up to INT_MAX rows or columns: each row of the window that
// can reach a pixel lies in the middle of so tall an ellipse and is whole.
// A 5-wide column takes the extreme over two columns either side; the
// largest ellipse the extreme of the whole frame.
TEST_P(NeighbourhoodOps, ElementsOfBillionsOfRows) {
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        int w, h, reach;  // reach: columns either side
    };
    for (const Case& c : {Case{5, kMax, 2}, Case{kMax, kMax, 5}})
        for (bool dilate : {false, true}) {
            SCOPED_TRACE(testing::Message() << (dilate ? "dilate " : "erode ") << c.w << " x " << c.h);
            Image src = Make(6, 4), out = Make(6, 4);
            src.FillPattern(3);
            CFrame s = src.View(), o = out.View();
            ASSERT_TRUE(dilate ? CDilateEllipse().Process(&s, &o, c.w, c.h, nullptr)
                               : CErodeEllipse().Process(&s, &o, c.w, c.h, nullptr));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x)
                    for (int ch = 0; ch < 4; ++ch) {
                        double want = src.Get(x, 0, ch);
                        for (int v = 0; v < 4; ++v)
                            for (int u = std::max(x - c.reach, 0); u <= std::min(x + c.reach, 5); ++u)
                                want = dilate ? std::max(want, src.Get(u, v, ch)) : std::min(want, src.Get(u, v, ch));
                        ASSERT_EQ(out.Get(x, y, ch), want) << x << "," << y << "," << ch;
                    }
            EXPECT_TRUE(out.GuardsIntact());
        }
}

INSTANTIATE_TEST_SUITE_P(Layouts, NeighbourhoodOps, ::testing::ValuesIn(AllHostCases()), CaseName);

TEST(NeighbourhoodPlanes, PlanesFilterAndMorph) {
    Image p8(5, 5, testframes::PlaneLayout(false)), o8(5, 5, testframes::PlaneLayout(false));
    p8.FillPattern();
    CFrame s = p8.View(), d = o8.View();
    const float box[9] = {1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f, 1 / 9.f};
    ASSERT_TRUE(CFilter().Process(&s, &d, box, 3, false));
    double sum = 0;
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) sum += p8.Get(x, y, 0);
    EXPECT_NEAR(o8.Get(2, 2, 0), sum / 9, 0.51);
    Image f(5, 5, testframes::PlaneLayout(true)), fo(5, 5, testframes::PlaneLayout(true));
    CFrame fs = f.View(), fd = fo.View();
    EXPECT_FALSE(CFilter().Process(&fs, &fd, box, 3, false));  // float planes are not filtered
    f.FillPattern();
    // Reference: minimum (maximum) over the element's offsets, border replicated.
    // 3x3 erosion element is a plus; the 4x2 dilation element anchored at (2, 1)
    // is the anchor's column above and four pixels of its own row.
    struct Offset { int dx, dy; };
    const std::vector<Offset> plus = {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}};
    const std::vector<Offset> wide = {{0, -1}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}};
    auto reference = [&](const Image& in, const std::vector<Offset>& element, bool dilate, int x, int y) {
        double v = dilate ? -1e9 : 1e9;
        for (const Offset& o : element) {
            const double s = in.Get(std::clamp(x + o.dx, 0, 4), std::clamp(y + o.dy, 0, 4), 0);
            v = dilate ? std::max(v, s) : std::min(v, s);
        }
        return v;
    };
    for (const Layout& layout : {testframes::PlaneLayout(false), testframes::PlaneLayout(true)}) {
        Image in(5, 5, layout), out(5, 5, layout);
        in.FillPattern(3);
        CFrame is = in.View(), os = out.View();
        ASSERT_TRUE(CErodeEllipse().Process(&is, &os, 3, 3, nullptr));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(out.Get(x, y, 0), reference(in, plus, false, x, y)) << layout.name << " erode " << x << "," << y;
        ASSERT_TRUE(CDilateEllipse().Process(&is, &os, 4, 2, nullptr));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(out.Get(x, y, 0), reference(in, wide, true, x, y)) << layout.name << " dilate " << x << "," << y;
        EXPECT_TRUE(out.GuardsIntact());
    }
}

// The ellipse filter of either kind on s into d.
bool Ellipse(bool dilate, CFrame* s, CFrame* d, int w, int h, MemoryAllocator* allocator) {
    return dilate ? CDilateEllipse().Process(s, d, w, h, allocator) : CErodeEllipse().Process(s, d, w, h, allocator);
}

}  // namespace

// Planes are eroded and dilated row run by row run; four-channel frames go
// through the platform's morphology. Both give the same extremes: a plane
// against the same values in one channel of a frame, for elements even and
// odd, wide, tall, and larger than the frame.
TEST(NeighbourhoodPlanes, RunsMorphologyMatchesThePlatforms) {
    struct Size {
        int w, h;
    };
    for (bool isFloat : {false, true})
        for (Size e : {Size{9, 9}, Size{10, 6}, Size{23, 31}, Size{40, 12}, Size{7, 1}, Size{1, 7}, Size{64, 90},
                       Size{108, 108}})
            for (bool dilate : {false, true}) {
                SCOPED_TRACE(testing::Message() << (isFloat ? "float " : "8-bit ") << e.w << "x" << e.h
                                                << (dilate ? " dilate" : " erode"));
                const int w = 61, h = 37;
                const Layout plane = testframes::PlaneLayout(isFloat);
                const Layout frame = testframes::HostLayouts()[isFloat ? 2 : 0];
                auto value = [](int x, int y) { return (x * 37 + y * 101 + (x * y) % 13) % 256; };
                Image p(w, h, plane), po(w, h, plane), f(w, h, frame), fo(w, h, frame);
                p.Fill([&](int x, int y, int) { return value(x, y); });
                f.Fill([&](int x, int y, int c) { return c == 0 ? value(x, y) : 0; });
                CFrame ps = p.View(), pd = po.View(), fs = f.View(), fd = fo.View();
                MemoryAllocator allocator;
                ASSERT_TRUE(Ellipse(dilate, &ps, &pd, e.w, e.h, &allocator));
                ASSERT_TRUE(Ellipse(dilate, &fs, &fd, e.w, e.h, &allocator));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) ASSERT_EQ(po.Get(x, y, 0), fo.Get(x, y, 0)) << x << "," << y;
                EXPECT_TRUE(po.GuardsIntact());
            }
}

// A destination that overlaps the source a few rows apart gives the picture
// of a separate destination.
TEST(NeighbourhoodPlanes, OverlappingViewsMatchSeparateFrames) {
    for (bool isFloat : {false, true}) {
        SCOPED_TRACE(isFloat ? "float" : "8-bit");
        const int w = 61, h = 37, shift = 8;  // beyond the element's reach of 5 rows
        const Layout plane = testframes::PlaneLayout(isFloat);
        auto value = [](int x, int y) { return (x * 37 + y * 101 + (x * y) % 13) % 256; };
        Image whole(w, h + shift, plane), separate(w, h, plane), expected(w, h, plane);
        whole.Fill([&](int x, int y, int) { return y < h ? value(x, y) : 0; });
        separate.Fill([&](int x, int y, int) { return value(x, y); });
        CFrame all = whole.View(), src, dst, s = separate.View(), d = expected.View();
        ASSERT_TRUE(src.Init(&all, 0, 0, w, h, all.flipped, false));
        ASSERT_TRUE(dst.Init(&all, 0, shift, w, h, all.flipped, false));
        MemoryAllocator allocator;
        ASSERT_TRUE(CErodeEllipse().Process(&s, &d, 15, 11, &allocator));
        ASSERT_TRUE(CErodeEllipse().Process(&src, &dst, 15, 11, &allocator));
        for (int y = 0; y < h; ++y)  // memory rows: dst is rows shift .. h + shift - 1 of whole
            for (int x = 0; x < w; ++x) ASSERT_EQ(whole.Get(x, y + shift, 0), expected.Get(x, y, 0)) << x << "," << y;
    }
}

// "x,y" of the first pixel where differs(x, y), or "" when there is none.
std::string FirstDifference(int w, int h, const std::function<bool(int, int)>& differs) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (differs(x, y)) return std::to_string(x) + "," + std::to_string(y);
    return "";
}

// 8-bit planes leave out the runs that cannot change a segment of the output
// row. The result is the same as the float plane's full fold of the same
// values, and (small elements) as the platform's four-channel morphology, on
// noise, binary masks, flat planes with a few odd pixels, smooth waves and
// ramps, for elements from a pixel to wider than the frame, over rows of
// several segments and over enough rows for the folds that skip the look.
TEST(NeighbourhoodPlanes, PrunedFoldMatchesTheFullFold) {
    struct Size {
        int w, h;
    };
    const std::vector<std::function<int(int, int)>> planes = {
        [](int x, int y) { return static_cast<int>((x * 2654435761u ^ y * 40503u) >> 7) % 256; },
        [](int x, int y) { return ((x / 19 + y / 7) % 3 == 0 || (x * 7 + y * 3) % 41 == 0) ? 0 : 255; },
        [](int x, int y) { return (x * 13 + y * 29) % 211 == 0 ? 116 + (x + y) % 4 : 117; },
        [](int x, int y) { return 110 + static_cast<int>(20 * std::sin(x / 4.5) * std::cos(y / 7.0)); },
        [](int x, int y) { return (x + 3 * y) % 256; },
    };
    // Rows of three segments, the last one short, for the low elements; a
    // frame taller than most elements for the tall ones.
    struct Case {
        Size frame, e;
    };
    const Size wide{1040, 7}, tall{120, 60};
    for (Case c : {Case{wide, {1, 1}}, Case{wide, {3, 3}}, Case{wide, {10, 6}}, Case{wide, {17, 17}},
                   Case{wide, {7, 1}}, Case{wide, {1, 7}}, Case{wide, {150, 9}}, Case{tall, {23, 31}},
                   Case{tall, {72, 72}}, Case{tall, {9, 150}}, Case{tall, {400, 60}}})
        for (size_t k = 0; k < planes.size(); ++k)
            for (bool dilate : {false, true}) {
                const Size frame = c.frame, e = c.e;
                SCOPED_TRACE(testing::Message() << frame.w << "x" << frame.h << " frame, " << e.w << "x" << e.h
                                                << " element, plane " << k << (dilate ? " dilate" : " erode"));
                const int w = frame.w, h = frame.h;
                Image p(w, h, testframes::PlaneLayout(false)), po(w, h, testframes::PlaneLayout(false));
                Image f(w, h, testframes::PlaneLayout(true)), fo(w, h, testframes::PlaneLayout(true));
                p.Fill([&](int x, int y, int) { return planes[k](x, y); });
                f.Fill([&](int x, int y, int) { return planes[k](x, y); });
                CFrame ps = p.View(), pd = po.View(), fs = f.View(), fd = fo.View();
                MemoryAllocator allocator;
                ASSERT_TRUE(Ellipse(dilate, &ps, &pd, e.w, e.h, &allocator));
                ASSERT_TRUE(Ellipse(dilate, &fs, &fd, e.w, e.h, &allocator));
                ASSERT_EQ(FirstDifference(w, h, [&](int x, int y) {
                              return po.Get(x, y, 0) != std::lround(fo.Get255(x, y, 0));
                          }),
                          "");
                EXPECT_TRUE(po.GuardsIntact());
                // The platform's morphology visits the whole element: small ones only.
                if (e.w * e.h > 50) continue;
                Image q(w, h, testframes::HostLayouts()[0]), qo(w, h, testframes::HostLayouts()[0]);
                q.Fill([&](int x, int y, int ch) { return ch == 1 ? planes[k](x, y) : 0; });
                CFrame cs = q.View(), cd = qo.View();
                ASSERT_TRUE(Ellipse(dilate, &cs, &cd, e.w, e.h, &allocator));
                ASSERT_EQ(FirstDifference(w, h, [&](int x, int y) { return po.Get(x, y, 0) != qo.Get(x, y, 1); }), "");
            }
}
