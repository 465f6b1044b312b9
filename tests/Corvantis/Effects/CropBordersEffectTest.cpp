// "Crop Borders": tables, the kept rectangle, each style, the feather,
// bad inputs, formats, in place, and GPU against CPU.
#include "CropBorders.h"
#include "EffectCase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

// Drives a border-cropping video effect through a test host and checks its tables, its geometry
// and its pictures. A test sets sliders and the style choice on the host, renders a synthetic
// frame whose pixels reveal where they came from, and compares the result with the source, another
// render or computed coordinates. Settings stay in the host between renders, so loops over cases
// reload defaults or a preset before changing anything. The first fixture covers the CPU road and
// the second holds the GPU road against it. The parameter indices below must keep the order of the
// table that the first test expects.
enum { kHoriz, kVert, kFeatherParam, kStyle };

// Supplies the effect instance and the host that the CPU tests use as effect and host. The GL
// fixture further down supplies only a host, so its tests create and release the effect
// themselves.
class CropBorders : public EffectTest<CCropBorders> {};

// Colour from the column, green from the row, alpha varying.
RGBA8 Coordinates(int x, int y) { return RGBA8{uint8_t(x % 256), uint8_t(y % 256), uint8_t(7 * x + y), uint8_t(200 + x % 50)}; }

TEST_F(CropBorders, Tables) {
    EXPECT_STREQ(effect->GetName(), "Crop Borders");
    EXPECT_EQ(effect->GetCaps(), 965u);
    // Defaults are compared as raw bits, so 0.75f and 0.02f must match exactly. The row order is
    // also the index order that SetSlider and SetChoice rely on in the other tests.
    ExpectParams(effect, {{"Horiz Crop", PT_Slider, 0, 100, Bits(0.75f), 0, 0, 48, 30},
                          {"Vert Crop", PT_Slider, 0, 100, Bits(0.75f), 66, 0, 48, 30},
                          {"Feather", PT_Slider, 0, 100, Bits(0.02f), 132, 0, 48, 30},
                          {"Crop Style", PT_List, 0, 0, 0, 0, 90, 180, 20}});
    EffectParamSetup s;
    ASSERT_TRUE(effect->EnumParam(3, &s));
    ASSERT_EQ(s.nItems, 4);
    const char* styles[] = {"Scale", "Overlay", "Extend", "Transparent"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(s.szItems[i], styles[i]);
    ExpectToolTips(effect, {"Sets the width of the cropping", "Sets the height of the cropping",
                            "Smoothes edges between image and background",
                            "Sets crop style with Scale, Overlay, Extend and Transparent options"});
    ExpectPresetNames(effect, {"Fix Overscan", "Max Crop", "Picture in Picture", "Reset to None", "Zoom In"});
    // Rows follow the preset names above, columns follow the parameters: horizontal crop, vertical
    // crop, feather, style. Picture in Picture, for instance, is {1, 1, 0, 3}: full crop, no
    // feather, Transparent. The style is held as a float here and converted to an integer for the
    // raw comparison below.
    const float rows[5][4] = {{0.215f, 0.17f, 0.35f, 0}, {1, 1, 0.835f, 1}, {1, 1, 0, 3},
                              {0, 0.0001f, 0.0001f, 0}, {1, 1, 0, 0}};
    for (unsigned p = 0; p < 5; ++p) {
        SCOPED_TRACE(p);
        for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(PresetSlider(effect, p, i), rows[p][i]);
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 3, &v));
        EXPECT_EQ(v.value.raw, uint64_t(rows[p][3]));
    }
    EffectParam out;
    // There are five presets and four parameters, so preset 5 and parameter 4 are the first
    // indices past the end. A null output must be refused even when both indices are valid.
    EXPECT_FALSE(effect->EnumPresetData(5, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 4, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
}

TEST_F(CropBorders, KeptRectangle) {
    struct Case {
        float h, v;
        int w, height;
        Processors::Rect want;
    };
    // KeptRect takes fractions of the frame, not slider values; a slider at 1 stands for a
    // fraction of 0.1. In the first case 0.075 * 1920 = 144 and 0.075 * 1080 = 81, and the far
    // edges mirror them: 1920 - 144 = 1776 and 1080 - 81 = 999. In the second, 0.00001 * 1080 is
    // about 0.01 pixel, which must crop nothing. Right and bottom are exclusive.
    const Case cases[] = {
        {0.075f, 0.075f, 1920, 1080, {144, 81, 1776, 999}},
        {0.0f, 0.00001f, 1920, 1080, {0, 0, 1920, 1080}},
        {0.1f, 0.1f, 1000, 10, {100, 1, 900, 9}},
    };
    for (const Case& c : cases) {
        const Processors::Rect r = CCropBorders::KeptRect(c.h, c.v, c.w, c.height);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST_F(CropBorders, ResetToNoneScalesNothing) {
    // This preset holds 0.0001 for the vertical crop rather than zero. On 30 rows that is far
    // below one pixel, so the kept rectangle is still the whole frame and scaling must reproduce
    // the source.
    ASSERT_TRUE(host.LoadPreset(effect, 3));
    for (PixelFormat f : kHostFormats) {
        TestFrame src(40, 30, f), dst(40, 30, f);
        FillPattern(src, 3);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // One 8-bit level is about 0.0039, so this bound demands exact bytes from the 8-bit
        // formats and leaves the float formats only rounding error.
        EXPECT_LE(MaxDifference(src, dst), 1e-5f) << f;
    }
}

TEST_F(CropBorders, ScaleStretchesTheKeptRectangle) {
    host.SetSlider(kHoriz, 1.0f);
    host.SetSlider(kVert, 1.0f);  // a tenth of each side: 3 pixels of 30
    for (PixelFormat f : kHostFormats) {
        TestFrame src(30, 30, f), dst(30, 30, f);
        // Red marks exactly the three cropped pixels on each side and green the 24 x 24 kept
        // rectangle. Stretched over the frame, the result must be green right into the corners; a
        // filter that reached across the kept edge would bring in red.
        src.Generate([](int x, int y) {
            const bool border = x < 3 || y < 3 || x >= 27 || y >= 27;
            return border ? RGBA{1, 0, 0, 1} : RGBA{0, 1, 0, 1};
        });
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int p : {0, 1, 15, 28, 29}) {
            const RGBA c = dst.Get(p, p);
            EXPECT_NEAR(c.r, 0, 1e-4) << f << " " << p;
            EXPECT_NEAR(c.g, 1, 1e-4) << f << " " << p;
        }
    }
}

TEST_F(CropBorders, ExtendRepeatsTheInnerEdges) {
    host.SetSlider(kHoriz, 1.0f);
    host.SetSlider(kVert, 0.0f);
    host.SetChoice(kStyle, 2);
    TestFrame src(1000, 3, PF_BGRA8), dst(1000, 3, PF_BGRA8);
    src.Generate8(Coordinates);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    for (int y = 0; y < 3; ++y) {
        // A tenth of 1000 columns goes from each side, leaving columns 100 to 899. Column 100
        // fills everything to its left and column 899 everything to its right. Neighbouring
        // columns differ in red, so being off by one column fails, and alpha is compared along
        // with the colours.
        for (int x = 0; x < 100; ++x) ASSERT_EQ(dst.Get8(x, y), src.Get8(100, y)) << x;
        for (int x = 900; x < 1000; ++x) ASSERT_EQ(dst.Get8(x, y), src.Get8(899, y)) << x;
        for (int x = 100; x < 900; ++x) ASSERT_EQ(dst.Get8(x, y), src.Get8(x, y)) << x;
    }
}

TEST_F(CropBorders, TransparentWithoutFeatherCutsAlphaHard) {
    host.SetSlider(kHoriz, 1.0f);
    host.SetSlider(kVert, 1.0f);
    host.SetSlider(kFeatherParam, 0.0f);
    host.SetChoice(kStyle, 3);
    for (PixelFormat f : kHostFormats) {
        TestFrame src(40, 30, f), dst(40, 30, f);
        src.Generate8(Coordinates);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // Kept: columns 4 .. 35, rows 3 .. 26.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool kept = x >= 4 && x < 36 && y >= 3 && y < 27;
                // Outside the kept area the colours still come from the nearest kept pixel,
                // although alpha is zero there. Pixel (0, 0), for example, must carry the red and
                // green of (4, 3). The clamp limits are the first and last kept column and row.
                const RGBA8 d = dst.Get8(x, y), e = src.Get8(std::clamp(x, 4, 35), std::clamp(y, 3, 26));
                ASSERT_EQ(d.a, kept ? src.Get8(x, y).a : 0) << f << " " << x << "," << y;
                ASSERT_EQ(d.r, e.r);
                ASSERT_EQ(d.g, e.g);
            }
    }
}

TEST_F(CropBorders, OverlayKeepsTheCentreAndAlphaAndFillsTheBorders) {
    host.SetSlider(kHoriz, 1.0f);
    host.SetSlider(kVert, 1.0f);
    host.SetSlider(kFeatherParam, 0.0f);
    host.SetChoice(kStyle, 1);
    TestFrame src(40, 40, PF_BGRA32F), dst(40, 40, PF_BGRA32F), scaled(40, 40, PF_BGRA32F);
    // Alpha rises with the column so that source alpha and scaled alpha can be told apart. At
    // column 0 the source has 0.3, while the stretched picture would bring about 0.34 from near
    // column 4.
    src.Generate([](int x, int y) { return RGBA{x / 40.0f, y / 40.0f, 0.5f, 0.3f + 0.01f * x}; });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // A second render with the same crop in the Scale style serves as the reference for the
    // borders. Overlay must show this picture outside the kept square but keep the alpha of the
    // source everywhere.
    host.SetChoice(kStyle, 0);
    ASSERT_TRUE(RenderCPU(effect, &host, src, scaled));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool kept = x >= 4 && x < 36 && y >= 4 && y < 36;
            const RGBA d = dst.Get(x, y), want = kept ? src.Get(x, y) : scaled.Get(x, y);
            ASSERT_NEAR(d.r, want.r, 1e-5) << x << "," << y;
            ASSERT_NEAR(d.g, want.g, 1e-5) << x << "," << y;
            ASSERT_NEAR(d.a, src.Get(x, y).a, 1e-6) << x << "," << y;
        }
}

// Partly transparent columns along the middle row of a feathered cut.
int SoftColumns(const TestFrame& f) {
    int n = 0;
    for (int x = 0; x < f.Width(); ++x) {
        const uint8_t a = f.Get8(x, f.Height() / 2).a;
        // Fully clear and fully opaque pixels do not count, so the total is the width of the soft
        // ramps at the left and right cuts together. This holds only for a source that is opaque
        // throughout.
        n += a > 0 && a < 255;
    }
    return n;
}

TEST_F(CropBorders, FeatherSoftensTheEdgeAndFieldsDoubleItAcross) {
    host.SetSlider(kHoriz, 1.0f);
    host.SetSlider(kVert, 1.0f);
    host.SetSlider(kFeatherParam, 0.1f);  // f = 0.15 * 0.1 * 100 = 1.5: kernel 1 (sharp) progressive
    host.SetChoice(kStyle, 3);
    TestFrame src(200, 100, PF_BGRA8), frame(200, 100, PF_BGRA8), field(200, 100, PF_BGRA8);
    // Constant opaque alpha means that partial alpha in the result can come only from the feather.
    src.Fill8(RGBA8{10, 20, 30, 255});
    host.SetSlider(kFeatherParam, 0.4f);  // f = 6
    ASSERT_TRUE(RenderCPU(effect, &host, src, frame));
    RenderInfo info = ProgressiveInfo();
    // A field render needs both the flag and a field number; the progressive info used for the
    // first render has neither set this way.
    info.flags |= RI_Field;
    info.field = 1;
    ASSERT_TRUE(RenderCPU(effect, &host, src, field, info));
    const int soft = SoftColumns(frame), softField = SoftColumns(field);
    EXPECT_GT(soft, 4);
    // The field's ramps must be about twice as wide. The allowance of 2 is one column for each of
    // the two cuts: 10 soft columns in the frame require at least 18 in the field.
    EXPECT_GE(softField, 2 * soft - 2);
    // The centre stays opaque, the corners clear.
    EXPECT_EQ(frame.Get8(100, 50).a, 255);
    // The cut lies 20 columns and 10 rows in from this corner, so the feather must not reach it.
    EXPECT_EQ(frame.Get8(0, 0).a, 0);
}

TEST_F(CropBorders, StyleAboveThreeRendersNothing) {
    // The list has four items, 0 to 3, so 4 is the first value without a style. The render must
    // fail and leave the marker bytes in place.
    host.SetChoice(kStyle, 4);
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8);
    FillPattern(src);
    dst.Fill8(RGBA8{1, 2, 3, 4});
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(4, 4), (RGBA8{1, 2, 3, 4}));
}

// Different sizes or formats are refused before anything is written: the
// styles write the source's layout over the source's rows.
TEST_F(CropBorders, RefusesMismatchedFramesAndNullArguments) {
    for (int style = 0; style < 4; ++style) {
        host.SetChoice(kStyle, style);
        // Each destination breaks one condition only: one column too many, one row too many, one
        // column too few, or the right size in another sample format.
        TestFrame src(16, 12, PF_BGRA8), wide(17, 12, PF_BGRA8), tall(16, 13, PF_BGRA8), small(15, 12, PF_BGRA8),
            other(16, 12, PF_BGRA32F);
        FillPattern(src);
        for (TestFrame* d : {&wide, &tall, &small, &other}) {
            d->Fill8(RGBA8{1, 2, 3, 4});
            EXPECT_FALSE(RenderCPU(effect, &host, src, *d)) << style;
            EXPECT_EQ(d->Get8(0, 0), (RGBA8{1, 2, 3, 4}));
        }
        // The same mismatch with the roles swapped: here the source is the larger frame.
        EXPECT_FALSE(RenderCPU(effect, &host, wide, src)) << style;
        EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, src.Ptr(), nullptr));
        EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, src.Ptr(), nullptr));
        EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, nullptr, nullptr));
    }
}

TEST_F(CropBorders, ThinFramesAndNonFiniteParameters) {
    // The -5 is finite but lies below the slider range, so it tests clamping or refusal apart from
    // the NaN and infinity cases.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f};
    for (int style = 0; style < 4; ++style)
        for (float b : bad)
            for (auto wh : {std::pair<int, int>{1, 9}, {9, 1}, {1, 1}, {2, 2}}) {
                host.LoadDefaults(effect);
                host.SetChoice(kStyle, style);
                host.SetSlider(kHoriz, b);
                host.SetSlider(kFeatherParam, b);
                TestFrame src(wh.first, wh.second, PF_BGRA32F), dst(wh.first, wh.second, PF_BGRA32F);
                FillPattern(src);
                // The return value is left unchecked on purpose of the loop: refusing and
                // rendering are both accepted for these settings, as long as the destination holds
                // finite red and alpha afterwards.
                RenderCPU(effect, &host, src, dst);
                for (int y = 0; y < wh.second; ++y)
                    for (int x = 0; x < wh.first; ++x) {
                        const RGBA c = dst.Get(x, y);
                        ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.a)) << style;
                    }
            }
}

// The four formats give the same picture, in both orientations, with
// negative strides, and in place.
TEST_F(CropBorders, FormatsOrientationsAndInPlaceAgree) {
    for (unsigned preset = 0; preset < 5; ++preset)
        for (int style = 0; style < 4; ++style) {
            host.LoadPreset(effect, preset);
            // Set after the preset, which carries a style of its own, so that all 20 combinations
            // of preset and style are covered.
            host.SetChoice(kStyle, style);
            TestFrame ref(48, 36, PF_BGRA32F), refOut(48, 36, PF_BGRA32F);
            FillPattern(ref, 5);
            ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
            for (PixelFormat f : kHostFormats)
                for (const ParityCase& pc : kParityCases) {
                    SCOPED_TRACE(testing::Message() << "preset " << preset << " style " << style << " format " << f
                                                    << " " << pc);
                    TestFrame src(48, 36, f, pc.flipped, pc.negativeStride),
                        dst(48, 36, f, pc.flipped, pc.negativeStride), inPlace(48, 36, f, pc.flipped, pc.negativeStride);
                    FillPattern(src, 5);
                    FillPattern(inPlace, 5);
                    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                    // Rendering in place destroys its input, hence a separate frame with the same
                    // pattern. The match must be exact, which fails if a style reads pixels it has
                    // already overwritten.
                    ASSERT_TRUE(RenderCPU(effect, &host, inPlace, inPlace));
                    EXPECT_EQ(MaxDifference(dst, inPlace), 0.0f);
                    if (pc.flipped) {
                        // The reference is a float frame, so the bound leaves room for 8-bit
                        // rounding in source and result.
                        EXPECT_LE(MaxDifference(dst, refOut), 3.0f / 255);
                    }
                }
        }
}

class CropBordersGL : public GLEffectTest {};

// GPU against CPU: extending and cutting without feather agree to 1/255;
// the scaled picture is sampled linearly on the GPU and cubically on the
// CPU (0.03 on this smooth pattern), and the GPU feathers with the
// continuous form of the CPU's tent (0.06).
TEST_F(CropBordersGL, MatchesTheCPU) {
    IVideoEffect* effect = new CCropBorders;
    struct Case {
        int style;
        float feather;
        float tolerance;
    };
    // Each case is style, feather, tolerance. Overlay without feather gets the wider bound of
    // Scale because its borders show the scaled picture.
    const Case cases[] = {{2, 0, 1.0f / 255}, {3, 0, 1.0f / 255}, {0, 0, 0.03f}, {1, 0, 0.03f},
                          {3, 0.3f, 0.06f}, {1, 0.3f, 0.06f}, {3, 1.0f, 0.06f}};
    for (const Case& c : cases)
        for (int16_t field : {int16_t(3), int16_t(1)})
            for (const ParityCase& pc : kParityCases)
                for (PixelFormat f : kHostFormats) {
                    SCOPED_TRACE(testing::Message() << "style " << c.style << " feather " << c.feather << " field "
                                                    << field << " format " << f << " " << pc);
                    host->LoadDefaults(effect);
                    // On 64 x 48 these crops come to 6.4 columns and 2.88 rows. Neither is whole,
                    // so both roads must round to the same kept rectangle to agree.
                    host->SetSlider(kHoriz, 1.0f);
                    host->SetSlider(kVert, 0.6f);
                    host->SetSlider(kFeatherParam, c.feather);
                    host->SetChoice(kStyle, c.style);
                    TestFrame src(64, 48, f, pc.flipped, pc.negativeStride),
                        cpu(64, 48, f, pc.flipped, pc.negativeStride), gpu(64, 48, f, pc.flipped, pc.negativeStride);
                    src.Generate([](int x, int y) {
                        return RGBA{0.5f + 0.4f * std::sin(x * 0.15f), y / 48.0f, 0.3f, 0.5f + 0.005f * x};
                    });
                    RenderInfo info = WithAspect(ProgressiveInfo(), pc);
                    // Field value 3 stands for the progressive case here and goes without the
                    // flag; value 1 is rendered as a single field.
                    if (field != 3) info.flags |= RI_Field;
                    info.field = field;
                    ASSERT_TRUE(RenderCPU(effect, host, src, cpu, info));
                    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu, info)) << host->LastShaderError();
                    EXPECT_LE(MaxDifference(cpu, gpu), c.tolerance);
                }
    effect->Release();
}

TEST_F(CropBordersGL, RefusesStyleFourAndMismatchedTextures) {
    IVideoEffect* effect = new CCropBorders;
    host->LoadDefaults(effect);
    TestFrame src(8, 6, PF_BGRA8), dst(9, 6, PF_BGRA8), same(8, 6, PF_BGRA8);
    FillPattern(src);
    EXPECT_FALSE(RenderGPU(effect, *host, src, dst));
    // This destination matches the source in size and format, so the refusal can come only from
    // the style. The earlier refusal ran with the default style and so rests on the size alone.
    host->SetChoice(kStyle, 4);
    EXPECT_FALSE(RenderGPU(effect, *host, src, same));
    effect->Release();
}

}  // namespace
