// The CPU video scopes: the embedded pictures, each plot on small synthetic
// frames, the rectangle outline and the whole output stage in the four
// formats, both orientations and field renders.
#include "ScopeInternal.h"
#include "ScopePictures.h"
#include "VideoScope.h"

#include "EffectTestSupport.h"
#include "Mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace VideoScope;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

const PixelFormat kFormats[] = {PF_BGRA8, PF_ARGB8, PF_BGRA32F, PF_ARGB32F};

// The view works on the TestFrame's own pixels: tests draw through the CFrame and then read the
// result back from the TestFrame. Keep the frame alive for as long as its view is in use.
CFrame View(TestFrame& f) {
    CFrame c;
    c.Init(f.Params());
    return c;
}

// Reads a plot as BGRA bytes by storage row. In these plots a larger row means a larger value, so
// row 0 is the bottom of the picture. Neither x nor y is checked here, so callers must stay inside
// the plot's width and height.
VideoSample PlotAt(CFrame& plot, int x, int y) { return Row<VideoSample>(plot, y)[x]; }
// 0x34 in all three colours with alpha 255 is what an empty plot cell holds. A dot of exactly that
// grey would count as empty, so sources whose cells are counted need other colours.
bool IsGrey(const VideoSample& p) { return p.b == 0x34 && p.g == 0x34 && p.r == 0x34 && p.a == 255; }
// Counts plot cells, not source pixels: several pixels landing on one cell add one, and reference
// lines count as well. The tests that expect exact numbers depend on both.
int CountNotGrey(CFrame& plot) {
    int n = 0;
    for (int y = 0; y < plot.height; ++y)
        for (int x = 0; x < plot.width; ++x) n += !IsGrey(PlotAt(plot, x, y));
    return n;
}

// Reads the i-th 32-bit word of an embedded picture in the machine's byte order. The memcpy makes
// the read independent of the byte array's alignment.
uint32_t Header(const uint8_t* image, int i) {
    uint32_t v;
    std::memcpy(&v, image + 4 * i, 4);
    return v;
}
// The row step is the picture's stride, which can exceed width * 4: the histogram picture has 771
// * 4 = 3084 bytes of pixels in a stride of 3312. Rows count upwards from the bottom of the
// picture, and the four bytes are blue, green, red, alpha.
const uint8_t* Pixel(const ScopePictures::Background& bg, int x, int row) {
    return bg.Pixels() + row * bg.stride + x * 4;
}

// A frame of random colours and alphas (some alphas zero); float frames also
// hold values outside 0..1 and NaNs.
void FillRandom(TestFrame& f, unsigned seed) {
    // The caller's fixed seed gives the same frame on each run, so a mismatch can be reproduced.
    std::mt19937 rng(seed);
    const bool isFloat = f.Format() == PF_BGRA32F || f.Format() == PF_ARGB32F;
    std::uniform_real_distribution<float> wide(-0.3f, 1.3f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // About one value in 23 is NaN; the rest spread 0.3 beyond either end of the unit range, so
    // both clamping limits are exercised.
    const auto channel = [&] { return rng() % 23 == 0 ? nan : wide(rng); };
    for (int y = 0; y < f.Height(); ++y)
        for (int x = 0; x < f.Width(); ++x) {
            // One alpha in five is forced to zero, so that the histogram's opacity test meets both
            // outcomes. In float frames the remaining alphas may also be negative, above one or
            // NaN.
            if (isFloat)
                f.Set(x, y, {channel(), channel(), channel(), rng() % 5 == 0 ? 0.0f : channel()});
            else
                f.Set8(x, y, {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng() % 5 == 0 ? 0 : rng())});
        }
}

// A channel of a sample as the scopes read it.
template <class V>
int Byte(V v) {
    // Expected results go through the same ToByte as the scopes, so the comparisons that use this
    // helper check where values are plotted or counted, not the rounding of a channel itself.
    return ToByte(v);
}

// --- the pictures -----------------------------------------------------------

TEST(ScopePictures, SizesAndHeaders) {
    // The sizes are header plus stride times height: 32 + 669 * 3312 = 2215760 for the histogram,
    // 16 + 596 * 3200 = 1907216 for the vectorscope and 32 + 726 * 3312 = 2404544 for the
    // waveform. The icons have no header: 284 * 1136 = 322624.
    EXPECT_EQ(HistogramImage_end - HistogramImage, 2215760);
    EXPECT_EQ(VectorScopeImage_end - VectorScopeImage, 1907216);
    EXPECT_EQ(WaveformImage_end - WaveformImage, 2404544);
    EXPECT_EQ(WhiteWarningIcon_end - WhiteWarningIcon, 322624);
    EXPECT_EQ(BlackWarningIcon_end - BlackWarningIcon, 322624);
    // Words 0, 1 and 3 are width, height and stride. In the eight-word headers the last four are
    // the plot rectangle as x, y, width and height; the vectorscope picture has a four-word header
    // without one.
    const uint32_t histogram[8] = {771, 669, 4, 3312, 0, 0, 771, 640};
    const uint32_t vector[4] = {800, 596, 4, 3200};
    const uint32_t waveform[8] = {828, 726, 4, 3312, 40, 50, 788, 580};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Header(HistogramImage, i), histogram[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Header(VectorScopeImage, i), vector[i]) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Header(WaveformImage, i), waveform[i]) << i;
    EXPECT_EQ(nWhiteWarningIconWidth, 284);
    EXPECT_EQ(nBlackWarningIconHeight, 284);
    EXPECT_EQ(nWhiteWarningIconByteSpan, 1136);
}

TEST(ScopePictures, PlotAreasShowThroughAndGraticulesAreWhereTheValuesFall) {
    const auto& wave = ScopePictures::Waveform();
    // Between the graticule lines the plot shows through; the margin is opaque.
    EXPECT_EQ(Pixel(wave, 400, 50 + 40)[3], 0);
    EXPECT_EQ(Pixel(wave, 10, 20)[3], 255);
    // Value 0 lies on plot row 5 of 265, value 255 on row 260.
    for (float value : {0.0f, 127.5f, 255.0f}) {
        // Maps a value to the centre of its plot row, value + 5 + 0.5, then stretches 265 plot
        // rows over the 580 rows that start at picture row 50. Value 0 gives 50 + 12 = 62, 127.5
        // gives 50 + 291 = 341 and 255 gives 50 + 570 = 620.
        const int row = 50 + int((value + 5.5f) * 580 / 265);
        EXPECT_GT(Pixel(wave, 400, row)[3], 60) << value;
    }
    const auto& hist = ScopePictures::Histogram();
    EXPECT_EQ(Pixel(hist, 100, 300)[3], 0);
    // The histogram's 256 columns are stretched over 771 picture columns. Half of the range is
    // level 127.5, whose centre is 128 * 771 / 256 = 385.5, so the line is looked for in column
    // 385.
    const int fifty = int((5 * 25.5f + 0.5f) * 771 / 256);  // the 50 line
    EXPECT_GT(Pixel(hist, fifty, 300)[3], 60);
    int labelPixels = 0;  // labels sit in the rows above the plot rectangle
    for (int row = 640; row < 669; ++row)
        for (int x = 0; x < 771; ++x) labelPixels += Pixel(hist, x, row)[2] > 200;
    EXPECT_GT(labelPixels, 50);
    const auto& vec = ScopePictures::VectorScope();
    EXPECT_EQ(Pixel(vec, 110, 8)[3], 0);  // a corner of the square, outside every circle
    // The red target box surrounds plot point (89, 211).
    const float scale = 596.0f / 225;
    // The 225-cell plot fills a 596-pixel square centred in the 800-pixel picture, which leaves
    // (800 - 596) / 2 = 102 columns on the left. The half picks the cell's centre: 102 + int(89.5
    // * 2.649) = 339 and int(211.5 * 2.649) = 560.
    const int cx = 102 + int((89 + 0.5f) * scale), cy = int((211 + 0.5f) * scale);
    EXPECT_GT(Pixel(vec, cx, cy)[3], 100);  // its centre cross
    EXPECT_GT(Pixel(vec, cx, cy)[2], Pixel(vec, cx, cy)[1]);
}

TEST(ScopePictures, WarningIconsAreTrianglesOfTheirColours) {
    // The icons are stored bottom row first, so picture row 0, the top, is storage row 283. One
    // row takes 284 * 4 = 1136 bytes.
    const auto at = [](const uint8_t* icon, int x, int pictureRow) { return icon + (283 - pictureRow) * 1136 + x * 4; };
    for (const uint8_t* icon : {pWhiteWarningIconData, pBlackWarningIconData}) {
        EXPECT_EQ(at(icon, 2, 2)[3], 0) << "transparent outside";
        EXPECT_EQ(at(icon, 280, 10)[3], 0);
        EXPECT_EQ(at(icon, 60, 240)[3], 255) << "opaque inside";
    }
    const uint8_t* white = at(pWhiteWarningIconData, 80, 230);
    EXPECT_GT(white[2], 200);  // yellow to orange: red high, blue low
    EXPECT_LT(white[0], 80);
    const uint8_t* mark = at(pWhiteWarningIconData, 142, 140);
    EXPECT_LT(mark[2], 60) << "the exclamation mark";
    const uint8_t* black = at(pBlackWarningIconData, 142, 200);
    EXPECT_GT(black[2], 180);
    EXPECT_LT(black[1], 60);
}

// --- vectorscope ------------------------------------------------------------

TEST(Vectorscope, PlotPositions) {
    // Greys fall on the centre (112, 112), and complementary colours lie opposite each other
    // through it, so their coordinates add up to 224: red (89, 211) and cyan (135, 13), green (66,
    // 29) and magenta (158, 195), blue (182, 96) and yellow (42, 128).
    const struct {
        int r, g, b, x, y;
    } cases[] = {{0, 0, 0, 112, 112},     {255, 255, 255, 112, 112}, {90, 90, 90, 112, 112},
                 {255, 0, 0, 89, 211},    {0, 255, 0, 66, 29},       {0, 0, 255, 182, 96},
                 {255, 255, 0, 42, 128},  {0, 255, 255, 135, 13},    {255, 0, 255, 158, 195}};
    for (const auto& c : cases) {
        int x, y;
        VectorscopePoint(float(c.r), float(c.g), float(c.b), true, x, y);
        EXPECT_EQ(x, c.x) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(y, c.y) << c.r << "," << c.g << "," << c.b;
        // The flag tells the projection whether channels run 0 to 255 or 0 to 1. The same colour
        // in unit range may round to the other side of a cell border, hence the tolerance of one
        // cell.
        VectorscopePoint(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, false, x, y);
        EXPECT_NEAR(x, c.x, 1);
        EXPECT_NEAR(y, c.y, 1);
    }
}

TEST(Vectorscope, RowCellsAreThePointOfEveryByteColour) {
    // The plot runs a whole row at a time; every byte colour, in both 8-bit
    // layouts, lands where the per-pixel projection puts it.
    std::vector<VideoSample> bgra(65536);
    std::vector<VideoSampleSwapped> argb(65536);
    std::vector<int32_t> cells(65536), swapped(65536);
    // Mismatches are counted and checked once at the end, since an expectation per colour and
    // layout would run more than 33 million times.
    int wrong = 0;
    for (int r = 0; r < 256; ++r) {
        for (int i = 0; i < 65536; ++i) {
            const uint8_t g = uint8_t(i >> 8), b = uint8_t(i);
            // Alpha changes along the row so that a conversion which let it leak into a colour
            // channel would move cells.
            bgra[i] = VideoSample{b, g, uint8_t(r), uint8_t(i * 7)};
            argb[i] = VideoSampleSwapped{uint8_t(i * 7), uint8_t(r), g, b};
        }
        VectorscopeCells(bgra.data(), 65536, cells.data());
        VectorscopeCells(argb.data(), 65536, swapped.data());
        for (int i = 0; i < 65536; ++i) {
            int x, y;
            VectorscopePoint(float(r), float(i >> 8), float(i & 255), true, x, y);
            // A cell is a flat index, row times plot width plus column. Red at (89, 211) in the
            // 225-wide plot is 211 * 225 + 89 = 47564.
            wrong += cells[i] != y * kVectorPlotSize + x;
            wrong += swapped[i] != y * kVectorPlotSize + x;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Vectorscope, RowCellsOfFloatsAreThePointOfTheClampedColour) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> wide(-0.5f, 1.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int n = 100000;
    std::vector<VideoSampleFloat> bgra(n);
    std::vector<VideoSampleSwappedFloat> argb(n);
    for (int i = 0; i < n; ++i) {
        // NaNs are placed in red and blue at different periods, 97 and 89, so they mostly occur
        // singly; at index 0 both channels are NaN at once.
        const float r = i % 97 == 0 ? nan : wide(rng), g = wide(rng), b = i % 89 == 0 ? nan : wide(rng);
        bgra[i] = VideoSampleFloat{b, g, r, 1};
        argb[i] = VideoSampleSwappedFloat{1, r, g, b};
    }
    std::vector<int32_t> cells(n), swapped(n);
    VectorscopeCells(bgra.data(), n, cells.data());
    VectorscopeCells(argb.data(), n, swapped.data());
    for (int i = 0; i < n; ++i) {
        int x, y;
        // The expected point clamps each channel before projecting. The row version must therefore
        // treat NaN and out-of-range values exactly as Clamp01 does, and no tolerance is allowed.
        VectorscopePoint(Clamp01(bgra[i].r), Clamp01(bgra[i].g), Clamp01(bgra[i].b), false, x, y);
        ASSERT_EQ(cells[i], y * kVectorPlotSize + x) << i;
        ASSERT_EQ(swapped[i], y * kVectorPlotSize + x) << i;
    }
}

TEST(Vectorscope, HueSatCellOfEveryByteColourIsTheCellOfItsConvertedHueAndSaturation) {
    // BGRA 8-bit sources skip the HSV frame: each colour's cell comes from
    // tables. Every colour must land where its CRGBToHSV hue and saturation
    // put it.
    TestFrame all(4096, 4096, PF_BGRA8, false), hsv(4096, 4096, PF_BGRA8, false);
    // 4096 * 4096 is 2^24, one pixel for each 24-bit colour. The two frames have the same size and
    // orientation, so row y of one corresponds to row y of the other.
    CFrame a = View(all), h = View(hsv);
    for (int y = 0; y < 4096; ++y) {
        VideoSample* p = Row<VideoSample>(a, y);
        for (int x = 0; x < 4096; ++x) {
            // The row supplies the upper 12 bits and the column the lower 12, with blue in the
            // lowest byte. Row 4080, column 0 gives 0xFF0000, which is pure red.
            const uint32_t c = uint32_t(y) << 12 | uint32_t(x);
            p[x] = VideoSample{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 255};
        }
    }
    // The assertion stops the test if the conversion fails, because the comparison below would
    // then read an unconverted frame.
    ASSERT_TRUE(Processors::CRGBToHSV().Process(&a, &h));
    int wrong = 0;
    for (int y = 0; y < 4096; ++y) {
        const VideoSample* p = Row<const VideoSample>(a, y);
        const uint8_t* q = Row<const uint8_t>(h, y);
        // The first two bytes of each converted pixel are its hue and saturation. The one-argument
        // HueSatCell takes the colour itself and must agree with the two-argument form on the
        // converted pair.
        for (int x = 0; x < 4096; ++x) wrong += HueSatCell(p[x]) != HueSatCell(q[4 * x], q[4 * x + 1]);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Vectorscope, HueSatCellOfFloatsIsTheCellOfTheExactRule) {
    // Float hues take their cosine and sine from a table unless a column or
    // row falls close to a whole number; the cell is always the one of the
    // per-pixel rule: single-precision angle and radius, double cosine and
    // sine, products rounded to single precision, plus 112, truncated.
    const auto exact = [](float hue, float saturation) {
        // The turn is 6.283, slightly less than two pi, and must stay so for cells to match. Hue
        // 0.25 at full saturation gives an angle of -1.57075, so the column is int(112.005) = 112.
        // The row product rounds to exactly -100 in single precision, which gives row 12.
        const float angle = Clamp01(hue) * -6.283f, radius = Clamp01(saturation) * 100;
        const float cx = float(std::cos(double(angle)) * radius), cy = float(std::sin(double(angle)) * radius);
        // With a radius of at most 100 the sums lie between 12 and 212, so truncation acts as
        // rounding down. Rounding the products to float first matters: just short of -100 in
        // double precision can become exactly -100 and change the cell.
        const int x = std::clamp(int(cx + 112.0f), 0, 224), y = std::clamp(int(cy + 112.0f), 0, 224);
        return y * kVectorPlotSize + x;
    };
    std::mt19937 rng(9);
    // The range goes past both ends so that clamping of hue and saturation is part of the
    // comparison.
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    int wrong = 0;
    for (int i = 0; i < 2000000; ++i) {
        const float h = unit(rng), s = unit(rng);
        wrong += HueSatCell(h, s) != exact(h, s);
    }
    // Every byte pair as floats, and hues next to the angles where a column
    // or row is whole at full saturation (0, a quarter and a half turn).
    for (int h = 0; h < 256; ++h)
        for (int s = 0; s < 256; ++s) wrong += HueSatCell(h / 255.0f, s / 255.0f) != exact(h / 255.0f, s / 255.0f);
    for (float h : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        for (int step = -300; step <= 300; ++step) {
            // The steps reach 3e-5 to either side. Because the turn is 6.283, the exact quarter,
            // half and three-quarter turns fall at hues near 0.2500074, 0.5000147 and 0.7500221,
            // so a much narrower sweep would miss the crossings.
            const float hue = h + step * 1e-7f;
            for (float s : {1.0f, 0.5f, 0.25f, 0.37f}) wrong += HueSatCell(hue, s) != exact(hue, s);
        }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    wrong += HueSatCell(nan, nan) != exact(nan, nan);
    EXPECT_EQ(wrong, 0);
}

TEST(Vectorscope, StylesPlotWhiteOrTheBrightestColourInEveryFormat) {
    for (PixelFormat f : kFormats) {
        SCOPED_TRACE(f);
        TestFrame src(3, 2, f);
        // Four pixels are red, one is green and one is dark, which makes three distinct cells. The
        // classic style lights all three in white; the colour style shows red and green.
        src.Fill8({255, 0, 0, 255});
        src.Set8(1, 0, {0, 255, 0, 255});
        // The grey of an empty cell sums to 3 * 52 = 156, so this colour, at 150, is darker than
        // the background it would have to replace.
        src.Set8(2, 1, {100, 20, 30, 255});  // byte sum 150: never shows in style 1
        src.Set8(0, 1, {255, 0, 0, 0});      // alpha plays no part
        CFrame s = View(src);
        CFrame plot;
        ASSERT_TRUE(PlotVectorscope(&s, plot, kScopeVectorClassic, nullptr));
        EXPECT_EQ(PlotAt(plot, 89, 211).r, 255);
        EXPECT_EQ(PlotAt(plot, 89, 211).b, 255);
        EXPECT_EQ(PlotAt(plot, 66, 29).g, 255);
        EXPECT_EQ(CountNotGrey(plot), 3);
        ASSERT_TRUE(PlotVectorscope(&s, plot, kScopeVectorColor, nullptr));
        const VideoSample red = PlotAt(plot, 89, 211), green = PlotAt(plot, 66, 29);
        EXPECT_EQ((std::array<int, 4>{red.b, red.g, red.r, red.a}), (std::array<int, 4>{0, 0, 255, 255}));
        EXPECT_EQ((std::array<int, 3>{green.b, green.g, green.r}), (std::array<int, 3>{0, 255, 0}));
        EXPECT_EQ(CountNotGrey(plot), 2) << "the dark pixel leaves the plot grey";
        CFrame other;
        ASSERT_TRUE(PlotVectorscope(&s, other, -3, nullptr));  // any other style is style 1
        EXPECT_EQ(CountNotGrey(other), 2);
    }
}

TEST(Vectorscope, BrightestWinsWhereTwoColoursMeet) {
    // Two shades of one hue on the same point: the brighter one stays.
    TestFrame src(2, 1, PF_BGRA8);
    // Both greys project onto the centre. The brighter one comes first, so a plot that simply kept
    // the last pixel written would end with 150 and fail.
    src.Set8(0, 0, {200, 200, 200, 255});
    src.Set8(1, 0, {150, 150, 150, 255});
    CFrame s = View(src), plot;
    ASSERT_TRUE(PlotVectorscope(&s, plot, kScopeVectorColor, nullptr));
    EXPECT_EQ(PlotAt(plot, 112, 112).r, 200);
}

TEST(Vectorscope, HueSaturationStyleUsesSaturationAsRadius) {
    for (PixelFormat f : kFormats) {
        SCOPED_TRACE(f);
        TestFrame src(2, 1, f);
        src.Set8(0, 0, {128, 128, 128, 255});  // no saturation: the centre
        src.Set8(1, 0, {0, 0, 255, 255});      // full saturation: radius 100
        CFrame s = View(src), plot;
        ASSERT_TRUE(PlotVectorscope(&s, plot, kScopeVectorSat, nullptr));
        EXPECT_EQ(PlotAt(plot, 112, 112).r, 128);
        int found = 0;
        for (int y = 0; y < 225; ++y)
            for (int x = 0; x < 225; ++x) {
                const VideoSample p = PlotAt(plot, x, y);
                // Empty cells hold 0x34 and the centre dot holds 128, so a blue of 255 can come
                // from the blue source pixel alone.
                if (p.b != 255) continue;
                ++found;
                // Truncation can move a point by up to one cell on each axis, about 1.41
                // diagonally, which the tolerance of 1.5 covers.
                EXPECT_NEAR(std::hypot(x - 112.0, y - 112.0), 100, 1.5);
            }
        EXPECT_EQ(found, 1);
    }
}

// --- parade and waveform ----------------------------------------------------

TEST(Parade, ChannelsInThreeBlocksOverTheReferenceLines) {
    for (PixelFormat f : kFormats) {
        SCOPED_TRACE(f);
        TestFrame src(2, 2, f);
        // A two-column source gives three blocks of two columns: red at x 0 to 1, green at 2 to 3,
        // blue at 4 to 5. A value v lies on row v + 5, so the levels 20 and 100 passed below draw
        // their lines on rows 25 and 105.
        src.Fill8({10, 20, 30, 255});
        src.Set8(1, 0, {200, 100, 50, 255});
        CFrame s = View(src), plot;
        ASSERT_TRUE(PlotParade(&s, plot, kScopeRGBParade, 20, 100, nullptr));
        EXPECT_EQ(plot.width, 6);
        EXPECT_EQ(plot.height, 265);
        EXPECT_EQ(PlotAt(plot, 0, 15).r, 255);        // red 10 of column 0
        // A dot raises one channel and leaves the others as they were, so the grey is still
        // visible in green.
        EXPECT_EQ(PlotAt(plot, 0, 15).g, 0x34);
        EXPECT_EQ(PlotAt(plot, 2 + 0, 25).g, 255);    // green 20
        EXPECT_EQ(PlotAt(plot, 4 + 0, 35).b, 255);    // blue 30
        EXPECT_EQ(PlotAt(plot, 1, 205).r, 255);
        EXPECT_EQ(PlotAt(plot, 3, 105).g, 255);       // green 100 lies on the second line
        EXPECT_EQ(PlotAt(plot, 3, 105).r, 255);
        EXPECT_EQ(PlotAt(plot, 3, 105).b, 0);
        EXPECT_EQ(PlotAt(plot, 5, 55).b, 255);
        for (int x = 0; x < 6; ++x) {
            // No red or blue value here equals 20, so on row 25 the full red and the missing blue
            // come from the reference line. The green dots on it leave those two channels
            // unchanged.
            const VideoSample line = PlotAt(plot, x, 25);
            EXPECT_EQ(line.r, 255);
            EXPECT_EQ(line.b, x == 4 ? 0 : 0);
        }
        EXPECT_EQ(PlotAt(plot, 2, 25).g, 255);
    }
}

TEST(Waveform, IntegerLumaOnePointPerColumn) {
    TestFrame src(3, 1, PF_BGRA8);
    // The luma weights 76, 149 and 30 add up to 255, not 256, so white reaches 254 and is plotted
    // on row 259. Black is on row 5 and the third colour on row 123 + 5 = 128.
    src.Set8(0, 0, {0, 0, 0, 255});
    src.Set8(1, 0, {255, 255, 255, 255});  // (76 + 149 + 30) * 255 >> 8 = 254
    src.Set8(2, 0, {200, 100, 50, 255});   // (15200 + 14900 + 1500) >> 8 = 123
    CFrame s = View(src), plot;
    ASSERT_TRUE(PlotParade(&s, plot, kScopeWaveform, -1, -1, nullptr));
    EXPECT_EQ(plot.width, 3);
    const VideoSample w = PlotAt(plot, 2, 128);
    EXPECT_EQ(w.r + w.g + w.b, 3 * 255);
    EXPECT_EQ(PlotAt(plot, 0, 5).r, 255);
    EXPECT_EQ(PlotAt(plot, 1, 259).r, 255);
    // Three columns with one dot each account for all three cells, so a line drawn for level -1
    // would raise the count.
    EXPECT_EQ(CountNotGrey(plot), 3) << "no reference lines for negative levels";
}

// The plain reference for PlotParade, one pixel at a time. S names the channels, so one body
// serves each sample layout. The plot must be 265 rows high and three source widths wide for the
// parade, one for the waveform. It writes over what is already there, so level lines must be drawn
// first.
template <class S>
void ParadeByRule(CFrame& src, CFrame& plot, int mode) {
    const int W = src.width;
    for (int y = 0; y < src.height; ++y) {
        const S* s = Row<const S>(src, y);
        for (int j = 0; j < W; ++j) {
            const int R = Byte(s[j].r), G = Byte(s[j].g), B = Byte(s[j].b);
            if (mode == kScopeRGBParade) {
                // Values 0 to 255 land on rows 5 to 260, which stay within 265 rows. Setting a
                // single channel lets a dot mix with a level line beneath it instead of replacing
                // it.
                Row<VideoSample>(plot, R + 5)[j].r = 255;
                Row<VideoSample>(plot, G + 5)[W + j].g = 255;
                Row<VideoSample>(plot, B + 5)[2 * W + j].b = 255;
            } else {
                VideoSample& p = Row<VideoSample>(plot, ((76 * R + 149 * G + 30 * B) >> 8) + 5)[j];
                p.r = p.g = p.b = 255;
            }
        }
    }
}

TEST(Parade, RandomFramesPlotAsThePerPixelRuleSays) {
    for (PixelFormat f : kFormats)
        for (int mode : {kScopeRGBParade, kScopeWaveform}) {
            SCOPED_TRACE(testing::Message() << f << " mode " << mode);
            TestFrame src(150, 40, f);
            FillRandom(src, 11);
            CFrame s = View(src), plot, expected;
            ASSERT_TRUE(PlotParade(&s, plot, mode, 30, 200, nullptr));
            ASSERT_TRUE(MakePlot(expected, plot.width, plot.height, nullptr));
            // The lines go in before the dots. In the other order a line would overwrite channels
            // that dots had raised, and the rows at levels 30 and 200 would differ.
            DrawLevelLines(expected, 30, 200);
            // The tag is passed just for its type, which selects the sample layout matching the
            // format.
            WithSampleType(f, [&](auto tag) { ParadeByRule<decltype(tag)>(s, expected, mode); });
            int wrong = 0;
            for (int y = 0; y < plot.height; ++y)
                wrong += std::memcmp(Row<uint8_t>(plot, y), Row<uint8_t>(expected, y), size_t(plot.width) * 4) != 0;
            EXPECT_EQ(wrong, 0) << "rows that differ";
        }
}

// --- histogram --------------------------------------------------------------

TEST(Histogram, CountsOpaquePixelsOnly) {
    for (PixelFormat f : kFormats) {
        SCOPED_TRACE(f);
        TestFrame src(4, 1, f);
        src.Set8(0, 0, {255, 0, 0, 255});
        // An alpha of one byte step is already enough to be counted; the pixel with alpha 0 below
        // is not.
        src.Set8(1, 0, {255, 0, 0, 1});
        src.Set8(2, 0, {0, 0, 255, 255});
        src.Set8(3, 0, {9, 9, 9, 0});  // transparent: not counted
        CFrame s = View(src);
        // The maxima start at -1, which no count can be, so a maximum left unwritten is noticed.
        int r[256], g[256], b[256], l[256], mr = -1, mg = -1, mb = -1, ml = -1;
        CVideoScope::GetHistogram(&s, r, g, b, l, mr, mg, mb, ml);
        EXPECT_EQ(r[255], 2);
        EXPECT_EQ(r[0], 1);
        EXPECT_EQ(r[9], 0);
        EXPECT_EQ(g[0], 3);
        EXPECT_EQ(b[255], 1);
        // Pure red has luma 76 * 255 >> 8 = 75, which both red pixels share. The maxima are the
        // fullest bins: green's is level 0 with three pixels, blue's is level 0 with two.
        EXPECT_EQ(l[(76 * 255) >> 8], 2);
        EXPECT_EQ(mr, 2);
        EXPECT_EQ(mg, 3);
        EXPECT_EQ(mb, 2);
        EXPECT_EQ(ml, 2);
    }
}

TEST(Histogram, RandomFramesCountAsAPlainCount) {
    for (PixelFormat f : kFormats) {
        SCOPED_TRACE(f);
        TestFrame src(203, 31, f);
        FillRandom(src, 3);
        CFrame s = View(src);
        int counts[4][256], maxima[4];
        CVideoScope::GetHistogram(&s, counts[0], counts[1], counts[2], counts[3], maxima[0], maxima[1], maxima[2],
                                  maxima[3]);
        int expected[4][256] = {};
        WithSampleType(f, [&](auto tag) {
            using S = decltype(tag);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) {
                    const S& p = Row<const S>(s, y)[x];
                    // A transparent pixel is left out of all four histograms, luma included. The
                    // test uses the scope's own IsOpaqueEnough, so it checks the counting and not
                    // where that limit lies.
                    if (!IsOpaqueEnough(p.a)) continue;
                    const int R = Byte(p.r), G = Byte(p.g), B = Byte(p.b);
                    ++expected[0][R], ++expected[1][G], ++expected[2][B];
                    ++expected[3][(76 * R + 149 * G + 30 * B) >> 8];
                }
        });
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(std::equal(counts[k], counts[k] + 256, expected[k])) << k;
            EXPECT_EQ(maxima[k], *std::max_element(expected[k], expected[k] + 256)) << k;
        }
    }
}

TEST(Histogram, TransparentFrameDrawsNoBars) {
    TestFrame src(3, 3, PF_BGRA32F);
    src.Fill({0.5f, 0.5f, 0.5f, 0});
    CFrame s = View(src), plot;
    // Starting the maxima at 7 shows that an empty histogram sets them to zero rather than leaving
    // them alone.
    int r[256], g[256], b[256], l[256], mr = 7, mg = 7, mb = 7, ml = 7;
    CVideoScope::GetHistogram(&s, r, g, b, l, mr, mg, mb, ml);
    EXPECT_EQ(mr + mg + mb + ml, 0);
    ASSERT_TRUE(PlotHistogram(&s, plot, 200, nullptr));
    EXPECT_EQ(CountNotGrey(plot), 0);
}

TEST(Histogram, FullBarsEndBelowTheirBandTops) {
    // One level per band holds the maximum: each bar reaches row
    // k (b - 5) + (b - 5) - 1 exactly and starts where its band starts.
    TestFrame src(1, 1, PF_BGRA8);
    src.Set8(0, 0, {40, 80, 120, 255});
    CFrame s = View(src), plot;
    // For H = 200 a band step b is 50 and a bar area l is 45. The last rows k * 45 + 44 are then
    // 44, 89, 134 and 179.
    const int H = 200, b = H / 4, l = b - 5;
    ASSERT_TRUE(PlotHistogram(&s, plot, H, nullptr));
    // (3040 + 11920 + 3600) >> 8 = 72. The four levels 40, 80, 120 and 72 differ, so each bar has
    // a column to itself.
    const int luma = (76 * 40 + 149 * 80 + 30 * 120) >> 8;
    // Each entry holds the level, the bar's first row and the channel to look at, with 0 for blue,
    // 1 for green and 2 for red. With b = 50 the first rows are 2, 51, 96 and 141.
    const struct {
        int column, first, channel;
    } bars[4] = {{40, 2, 2}, {80, b + 1, 1}, {120, 2 * b - 4, 0}, {luma, 3 * b - 9, 1}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const int last = k * l + l - 1;
        const auto channel = [&](int row) {
            const VideoSample p = PlotAt(plot, bars[k].column, row);
            return bars[k].channel == 0 ? p.b : bars[k].channel == 1 ? p.g : p.r;
        };
        EXPECT_EQ(channel(bars[k].first), 255);
        EXPECT_EQ(channel(last), 255);
        // The rows just outside a bar must still be background, which catches a bar that is one
        // row too long at either end.
        EXPECT_EQ(channel(last + 1), 0x34);
        EXPECT_EQ(channel(bars[k].first - 1), 0x34);
    }
    const VideoSample top = PlotAt(plot, luma, 4 * l - 1);
    EXPECT_EQ(top.r + top.g + top.b, 3 * 255) << "luma bars are white";
}

// --- rectangles -------------------------------------------------------------

TEST(DrawRect, ClipsToTheFrameAndSkipsThinEdges) {
    CVideoScope scope;
    for (PixelFormat f : kFormats) {
        SCOPED_TRACE(f);
        TestFrame frame(8, 6, f, false);  // unflipped: picture row = 5 - storage row
        frame.Fill8({0, 0, 0, 0});
        CFrame c = View(frame);
        // The rectangle is cut to columns 5 to 7 and rows 3 to 5. The cut sides still get an edge,
        // on the frame's last column and last row. The colour value holds red in its lowest byte,
        // then green, then blue, and the drawn pixels get full alpha.
        scope.DrawRect(&c, 5, 3, 10, 10, 0x0000FF00);  // past the right and top edges
        const auto stored = [&](int x, int row) { return frame.Get8(x, 5 - row); };
        for (int x = 5; x < 8; ++x) {
            EXPECT_EQ(stored(x, 3), (RGBA8{0, 255, 0, 255})) << x;
            EXPECT_EQ(stored(x, 5), (RGBA8{0, 255, 0, 255})) << x;
        }
        for (int row = 3; row < 6; ++row) {
            EXPECT_EQ(stored(5, row).g, 255);
            EXPECT_EQ(stored(7, row).g, 255);
        }
        EXPECT_EQ(stored(6, 4), (RGBA8{0, 0, 0, 0})) << "inside stays";
        EXPECT_EQ(stored(4, 3), (RGBA8{0, 0, 0, 0}));
        EXPECT_EQ(stored(5, 2), (RGBA8{0, 0, 0, 0}));

        frame.Fill8({0, 0, 0, 0});
        scope.DrawRect(&c, 1, 0, 1, 4, 0x00FF0000);  // one pixel wide: no horizontal edges
        for (int row = 0; row < 4; ++row) EXPECT_EQ(stored(1, row), (RGBA8{0, 0, 255, 255})) << row;
        EXPECT_EQ(stored(1, 4), (RGBA8{0, 0, 0, 0}));
        frame.Fill8({0, 0, 0, 0});
        IppiRect flat{2, 1, 4, 1};  // one row high: no vertical edges, one horizontal
        scope.DrawRect(&c, flat, 0x000000FF);
        for (int x = 2; x < 6; ++x) EXPECT_EQ(stored(x, 1), (RGBA8{255, 0, 0, 255}));
        EXPECT_EQ(stored(2, 2), (RGBA8{0, 0, 0, 0}));
        frame.Fill8({0, 0, 0, 0});
        scope.DrawRect(&c, 40, 40, 3, 3, 0x000000FF);  // wholly outside: the last pixel only
        EXPECT_EQ(stored(6, 4), (RGBA8{0, 0, 0, 0}));
    }
}

TEST(DrawRect, SizeFactors) {
    // Types -1 and 2 share one factor, 3 and 5 the other. Type 6 gives zero, so a caller must not
    // divide by the result unchecked; DrawScope draws nothing for that type either.
    EXPECT_FLOAT_EQ(CVideoScope::GetSizeFactor(-1), 1.33f);
    EXPECT_FLOAT_EQ(CVideoScope::GetSizeFactor(2), 1.33f);
    EXPECT_FLOAT_EQ(CVideoScope::GetSizeFactor(3), 1.24f);
    EXPECT_FLOAT_EQ(CVideoScope::GetSizeFactor(5), 1.24f);
    EXPECT_FLOAT_EQ(CVideoScope::GetSizeFactor(6), 0.0f);
}

// --- the output stage -------------------------------------------------------

RenderInfo Field(int code) {
    RenderInfo info = efftest::ProgressiveInfo();
    // Codes 1 and 2 stand for the two fields and 3 for a whole frame.
    info.field = static_cast<int16_t>(code);
    return info;
}

// A scope of a colourful source into dst.
void Draw(int type, TestFrame& dst, int field = 3) {
    TestFrame src(16, 12, PF_BGRA8);
    efftest::FillPattern(src, 2);
    // Guarantees one fully saturated pixel whatever the pattern holds.
    src.Set8(0, 0, {255, 0, 0, 255});
    CFrame s = View(src), d = View(dst);
    RenderInfo info = Field(field);
    CVideoScope().DrawScope(&s, &d, nullptr, type, &info);
}

TEST(ScopeOutput, FormatsAndOrientationsShowTheSamePicture) {
    for (int type : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(type);
        TestFrame ref(120, 90, PF_BGRA8);
        Draw(type, ref);
        EXPECT_EQ(ref.Get8(0, 0).a, 255);
        for (PixelFormat f : kFormats)
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(testing::Message() << f << (flipped ? " flipped" : ""));
                TestFrame dst(120, 90, f, flipped, flipped);
                Draw(type, dst);
                // The limit is just over half a byte step. The 8-bit formats must therefore equal
                // the reference exactly, while float output may keep the fraction that rounding to
                // bytes removes.
                EXPECT_LE(efftest::MaxDifference(dst, ref), 0.6f / 255);
            }
    }
}

TEST(ScopeOutput, VectorscopeOfRedLightsItsTarget) {
    TestFrame src(4, 4, PF_BGRA8), dst(800, 596, PF_BGRA8, false);
    src.Fill8({255, 0, 0, 255});
    CFrame s = View(src), d = View(dst);
    RenderInfo info = Field(3);
    CVideoScope().DrawScope(&s, &d, nullptr, kScopeVectorColor, &info);
    // Plot pixel (89, 211) covers about 2.6 x 2.6 composite pixels from
    // (102 + 89 * 596 / 225, 211 * 596 / 225), under the target's centre cross.
    const float scale = 596.0f / 225;
    // The cell starts at column 102 + int(235.75) = 337 and row int(558.9) = 558, so the loops
    // cover columns 337 to 339 and rows 558 to 560.
    const int x0 = 102 + int(89 * scale), row0 = int(211 * scale);
    int reddest = 0;
    for (int row = row0; row < row0 + 3; ++row)
        for (int x = x0; x < x0 + 3; ++x) {
            const RGBA8 c = dst.Get8(x, 595 - row);
            // Red minus green ignores grey and white, so neither the background nor a neutral
            // graticule line can pass for the plotted dot.
            reddest = std::max(reddest, c.r - c.g);
        }
    EXPECT_GT(reddest, 150);
    EXPECT_EQ(dst.Get8(50, 300), (RGBA8{0x34, 0x34, 0x34, 255})) << "beside the square";
}

TEST(ScopeOutput, TheBackgroundCoversTheCompositeWhereItIsOpaque) {
    // A destination of the composite's size takes it 1:1: where the picture
    // is opaque the composite is the picture, where it is transparent
    // outside the plot rectangle it stays grey.
    const auto& wave = ScopePictures::Waveform();
    TestFrame dst(828, 726, PF_BGRA8, false);
    Draw(kScopeWaveform, dst);
    CFrame d = View(dst);
    int wrong = 0, opaque = 0;
    for (int row = 0; row < 726; ++row)
        for (int x = 0; x < 828; ++x) {
            const uint8_t* bg = Pixel(wave, x, row);
            const VideoSample p = Row<VideoSample>(d, row)[x];
            // These bounds are the plot rectangle from the waveform picture's header. Inside it a
            // transparent background pixel may show dots or lines, so no colour is expected there.
            const bool inPlot = x >= 40 && x < 40 + 788 && row >= 50 && row < 50 + 580;
            if (bg[3] == 255) {
                ++opaque;
                wrong += p.b != bg[0] || p.g != bg[1] || p.r != bg[2] || p.a != 255;
            } else if (bg[3] == 0 && !inPlot) {
                wrong += !IsGrey(p);
            }
        }
    // Makes sure the picture has a fair number of opaque pixels, since otherwise the check for
    // zero mismatches could pass without comparing much.
    EXPECT_GT(opaque, 10000);
    EXPECT_EQ(wrong, 0);
}

TEST(ScopeOutput, FieldRendersShowEveryOtherCompositeRow) {
    // A destination of the composite's size takes it 1:1; a field of half
    // its height takes every other row, upright in either orientation.
    for (int type : {1, 4}) {
        SCOPED_TRACE(type);
        const int w = type == 1 ? 800 : 828, h = type == 1 ? 596 : 726;
        TestFrame whole(w, h, PF_BGRA8, false);
        Draw(type, whole);
        for (int field : {1, 2})
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(testing::Message() << "field " << field << (flipped ? " flipped" : ""));
                TestFrame half(w, h / 2, PF_BGRA8, flipped);
                Draw(type, half, field);
                // Field 1 starts at composite row 0 in an unflipped destination and at row 1 in a
                // flipped one; field 2 is the reverse. The parity follows the storage row, which
                // is why orientation swaps it.
                const int first = flipped ? 2 - field : field - 1;
                int mismatches = 0;
                for (int y = 0; y < h / 2; ++y) {
                    const int compositeRow = first + 2 * (h / 2 - 1 - y);
                    for (int x = 0; x < w; x += 3)
                        mismatches += !(half.Get8(x, y) == whole.Get8(x, h - 1 - compositeRow));
                }
                EXPECT_EQ(mismatches, 0);
            }
    }
}

TEST(ScopeOutput, BadInputLeavesTheDestinationAlone) {
    CVideoScope scope;
    TestFrame dst(20, 10, PF_BGRA8);
    // The fill differs in each channel, alpha included, so any write by a refused call shows up.
    dst.Fill8({1, 2, 3, 4});
    // The single-plane frame stands for a source format that the scopes refuse, and it is tried
    // with each of the six types.
    TestFrame plane(4, 4, PF_Plane8), src(4, 4, PF_BGRA8);
    CFrame p = View(plane), s = View(src), d = View(dst);
    RenderInfo info = Field(3);
    for (int type : {0, 1, 2, 3, 4, 5}) scope.DrawScope(&p, &d, nullptr, type, &info);
    scope.DrawScope(&s, &d, nullptr, 6, &info);
    scope.DrawScope(&s, &d, nullptr, 99, &info);
    scope.DrawScope(nullptr, &d, nullptr, 1, &info);
    scope.DrawScope(&s, nullptr, nullptr, 1, &info);
    scope.DrawRect(nullptr, 0, 0, 3, 3, 0xFF);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
    // This call comes last because it does change the destination. It also shows that the same
    // source and destination are drawable, so the refusals above were due to the bad arguments.
    scope.DrawScope(&s, &d, nullptr, 4, nullptr);  // no RenderInfo: a whole frame
    EXPECT_NE(dst.Get8(0, 0), (RGBA8{1, 2, 3, 4}));
}

TEST(ScopeOutput, NarrowAndTinyFrames) {
    for (int type : {0, 2, 3, 4, 5})
        for (auto size : {std::pair<int, int>{1, 9}, {9, 1}, {1, 1}}) {
            // The destination has the source's sides swapped, so a 1 x 9 source is drawn into 9 x
            // 1 and the reverse. Each side thus shrinks to one pixel, and the field render below
            // also meets a destination a single row high.
            TestFrame src(size.first, size.second, PF_ARGB32F), dst(size.second, size.first, PF_ARGB32F);
            src.Fill({0.3f, 0.6f, 0.9f, 1});
            CFrame s = View(src), d = View(dst);
            RenderInfo info = Field(1);
            CVideoScope().DrawScope(&s, &d, nullptr, type, &info);
            EXPECT_GT(dst.Get(0, 0).a, 0.5f) << type;
        }
}

}  // namespace
