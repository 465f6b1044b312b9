// "Chroma Key": tables, keying decisions in the four formats, spill, the
// shrink and soften of the alpha, achromatic keys, tiny frames and GPU
// against CPU.
#include "ChromaKey.h"
#include "EffectCase.h"
#include "InnerDifference.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

constexpr float kPi = 3.14159265358979f;

// Sliders and checks are addressed by their place in the table that Tables checks: 0 Color, 1
// Sensitivity, 2 Color Range, 3 Erase Spill, 4 Soften, 5 Shrink, 6 Show Mask. Reordering that
// table would silently make the other tests set the wrong control.
class ChromaKey : public EffectTest<CChromaKey> {
protected:
    // Keying alone: no shrink, no soften.
    void KeyOnly() {
        host.SetSlider(4, 0.0f);
        host.SetSlider(5, 0.0f);
    }
};

TEST_F(ChromaKey, Tables) {
    EXPECT_STREQ(effect->GetName(), "Chroma Key");
    EXPECT_EQ(effect->GetCaps(), 0x3C5u);
    ExpectParams(effect, {
                             {"Color", PT_Color, 0, 0, 0x0000FF00, 0, 0, 48, 30},
                             {"Sensitivity", PT_Slider, 0, 100, Bits(0.44f), 66, 0, 48, 30},
                             {"Color Range", PT_Slider, 0, 100, Bits(0.44f), 132, 0, 48, 30},
                             {"Erase Spill", PT_Slider, 0, 100, Bits(0.5f), 0, 90, 48, 30},
                             {"Soften", PT_Slider, 0, 100, Bits(0.44f), 66, 90, 48, 30},
                             {"Shrink", PT_Slider, 0, 100, Bits(0.44f), 132, 90, 48, 30},
                             {"Show Mask", PT_Check, 0, 0, 0, 0, 180, 114, 10},
                         });
    ExpectToolTips(effect, {"Selects background color", "Sets the sensitivity of the keyer",
                            "Adjusts the range of color used in the background", "Removes key color from the image",
                            "Blurs the edges of the mask ", "Reduces size of visible portion of foreground image",
                            "Shows image as a b&w mask"});
    ExpectPresetNames(effect, {"Reset to None", "Default", "Default - Blue"});
    // Colours are packed with red in the low byte and blue in the third: 0x0000FF00 is green, and
    // 0x00FF0000, the colour of "Default - Blue", is blue.
    const uint32_t colours[3] = {0x0000FF00, 0x0000FF00, 0x00FF0000};
    // Columns are parameters 1 to 5. The presets are not the parameters' own defaults: "Default"
    // has 0.5001 where a freshly loaded Sensitivity has 0.44, and its Soften and Shrink are near
    // zero. The comparison is exact, so the literals must stay floats.
    const float sliders[3][5] = {{0.0001f, 0.0001f, 0.0001f, 0.0001f, 0.0001f},
                                 {0.5001f, 0.5001f, 0.5001f, 0.0001f, 0.0001f},
                                 {0.5001f, 0.5001f, 0.5001f, 0.0001f, 0.0001f}};
    for (unsigned p = 0; p < 3; ++p) {
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 0, &v));
        EXPECT_EQ(v.value.raw, colours[p]);
        for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(PresetSlider(effect, p, i + 1), sliders[p][i]) << p << " " << i;
        ASSERT_TRUE(effect->EnumPresetData(p, 6, &v));
        EXPECT_EQ(v.value.raw, 0u);
    }
    // Three presets of seven parameters: preset 3 and parameter 7 are the first indices past the
    // end, and both must be refused.
    EffectParam v;
    EXPECT_FALSE(effect->EnumPresetData(3, 0, &v));
    EXPECT_FALSE(effect->EnumPresetData(0, 7, &v));
}

// Pins the numbers MakeKey works out once per key. Angles are in radians; luma and magnitude are
// on the 0 to 255 scale, while cb is a component of a unit vector, so the key's chroma is stored
// as direction and length apart.
TEST_F(ChromaKey, DerivedAngles) {
    const CChromaKey::Key k = CChromaKey::MakeKey(0x0000FF00, 0.44f, 0.44f, 0.5f);
    // 0.22012 is 0.001 + 0.44 x 0.498, and 0.22012 x 180 gives the 39.6 degrees of the next check.
    EXPECT_NEAR(k.acceptAngle, 0.22012f * kPi, 1e-6);
    EXPECT_NEAR(k.acceptAngle * 180 / kPi, 39.6f, 0.05f);
    EXPECT_FLOAT_EQ(k.spillAngle, k.acceptAngle) << "Erase Spill 0.5: s = 0";
    EXPECT_FLOAT_EQ(k.spillSlope, 4.0f);
    // The threshold is the cube of the setting, here about 0.085, so low settings move it very
    // little.
    EXPECT_NEAR(k.threshold, 0.44f * 0.44f * 0.44f, 1e-7);
    // Green: Cr = -0.368 * 255, Cb = -0.291 * 255.
    EXPECT_NEAR(k.magnitude, 255 * std::sqrt(0.368f * 0.368f + 0.291f * 0.291f), 1e-3);
    // The length is 0.469 before scaling by 255, so cb is -0.291 / 0.469, about -0.62: the
    // direction of green's chroma, whatever the key's strength.
    EXPECT_NEAR(k.cb, -0.291f / std::sqrt(0.368f * 0.368f + 0.291f * 0.291f), 1e-6);
    EXPECT_NEAR(k.luma, 0.504f * 255, 1e-4);
    // The last argument v maps to s = 2v - 1, so 0, 0.5 and 1 give -1, 0 and 1. Over that range
    // the spill slope falls from 10 through 4 to 0, and the spill angle opens from 0.001 pi,
    // through the accept angle, to 0.499 pi. Both ends stop just short of zero and of a right
    // angle, where the tangent would be zero or unbounded.
    const CChromaKey::Key full = CChromaKey::MakeKey(0x0000FF00, 0, 0, 1);  // s = 1
    EXPECT_NEAR(full.spillAngle, 1.5676548f, 1e-6);
    EXPECT_FLOAT_EQ(full.spillSlope, 0.0f);
    const CChromaKey::Key none = CChromaKey::MakeKey(0x0000FF00, 0, 0, 0);  // s = -1
    EXPECT_FLOAT_EQ(none.spillSlope, 10.0f);
    EXPECT_NEAR(none.spillAngle, 0.003141593f, 1e-7);
}

// Green keyed out, red and blue kept, in every format.
TEST_F(ChromaKey, GreenGoesRedAndBlueStay) {
    // With shrink and soften off no pixel's alpha depends on its neighbours, so six unrelated
    // colours can share one small frame.
    KeyOnly();
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(3, 2, f), dst(3, 2, f);
        src.Set8(0, 0, {0, 255, 0, 255});
        // Alphas of 200 and 100 show that a kept pixel retains its own alpha instead of becoming
        // opaque. Red and blue lie on the far side of green's chroma axis: red projects onto it at
        // about -0.25, blue at about -0.22. They must come through exactly, even in 8 bits, where
        // a grey pixel loses a step.
        src.Set8(1, 0, {255, 0, 0, 200});
        src.Set8(2, 0, {0, 0, 255, 100});
        src.Set8(0, 1, {20, 230, 30, 255});  // a greenish green
        src.Set8(1, 1, {255, 0, 0, 255});
        src.Set8(2, 1, {255, 0, 0, 255});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(0, 0).a, 0);
        EXPECT_LT(dst.Get8(0, 1).a, 40) << "near the key, mostly keyed";
        EXPECT_EQ(dst.Get8(1, 0).a, 200);
        EXPECT_EQ(dst.Get8(2, 0).a, 100);
        EXPECT_EQ(dst.Get8(1, 0).r, 255) << "red keeps its colour";
        EXPECT_EQ(dst.Get8(2, 0).b, 255) << "blue keeps its colour";
    }
}

// A grey pixel passes the wedge and keeps its alpha in float; the 8-bit
// path scales by 255 / 256. Below the threshold a grey key takes all.
TEST_F(ChromaKey, GreyPixels) {
    KeyOnly();
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(1, 1, f), dst(1, 1, f);
        src.Set8(0, 0, {128, 128, 128, 200});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
        // In 8 bits full opacity counts as 255 but the product is divided by 256: 255 x 200 =
        // 51000, shifted right by 8, is 199.
        EXPECT_EQ(dst.Get8(0, 0).a, eightBit ? (255 * 200) >> 8 : 200);
        // Spill greys it: Y' = 1.164 Y with Y = 0.859 v (8-bit: Y truncated, then Y').
        // (Float greys sit on the wedge's edge by rounding and may keep their colour.)
        if (eightBit) {
            // Integer division truncates first: 859 x 128 / 1000 = 109, then 1.164 x 109 = 126.9
            // becomes 126. Computing it in one go in float would give 127 and miss the 8-bit
            // result.
            EXPECT_EQ(dst.Get8(0, 0).r, int(1.164f * ((859 * 128) / 1000)));
        }
        // Holds whether the float path greyed the pixel or left it alone, since its channels were
        // equal to begin with.
        EXPECT_NEAR(dst.Get(0, 0).g, dst.Get(0, 0).r, 1e-6);
    }
}

TEST_F(ChromaKey, ExactKeyColourIsTransparentWheneverTheThresholdIsAboveZero) {
    KeyOnly();
    // At the exact key colour the projection equals the key's length K, and the luma distance is
    // zero. Alpha is then 1 - K / (K - t), which is below zero for any positive threshold t and
    // clamps to exactly 0. Hence the exact comparison even for a t as small as 0.05 cubed.
    host.SetSlider(1, 0.05f);
    for (PixelFormat f : {PF_BGRA32F, PF_ARGB32F}) {
        TestFrame src(1, 1, f), dst(1, 1, f);
        src.Set(0, 0, {0, 1, 0, 1});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get(0, 0).a, 0.0f);
    }
}

// The float reference form worked by hand for a yellow-green pixel between
// the wedges.
TEST_F(ChromaKey, FloatPartialAlpha) {
    // The arguments give a threshold of 0.2 cubed = 0.008, which is t below.
    const CChromaKey::Key k = CChromaKey::MakeKey(0x0000FF00, 0.2f, 0.6f, 0.5f);
    float r = 0.35f, g = 0.8f, b = 0.3f, a = 0.9f;
    const float Cr = 0.439f * r - 0.368f * g - 0.071f * b, Cb = -0.148f * r - 0.291f * g + 0.439f * b;
    const float Y = 0.257f * r + 0.504f * g + 0.098f * b;
    // Turns the pixel's chroma into the key's axes: x runs along the key's direction, z across it,
    // and d is the distance in luma. Here x is about 0.222, z about -0.019 and d about 0.019. The
    // key's luma and magnitude are divided by 255 because the samples run from 0 to 1.
    const float x = k.cb * Cb + k.cr * Cr, z = k.cb * Cr - k.cr * Cb, d = std::fabs(Y - k.luma / 255);
    const float K = k.magnitude / 255, t = 0.008f;
    // The formula below describes pixels inside the wedge. This also rules out a negative x, as
    // the left side cannot be below zero.
    ASSERT_LE(std::fabs(z), std::tan(k.acceptAngle) * x) << "inside the wedge";
    // Being off the axis costs the pixel part of its projection: at the wedge's edge xp reaches 0
    // and the pixel keeps its alpha.
    const float xp = x - std::fabs(z) / std::tan(k.acceptAngle);
    const float expected = 0.9f * std::clamp(4 * d + 1 - std::max(xp, 0.0f) / (K - t), 0.0f, 1.0f);
    // Keeps the sample away from both ends of the clamp (0 and the pixel's own alpha of 0.9).
    // There a wrong slope or offset could still give the right answer.
    ASSERT_GT(expected, 0.01f);
    ASSERT_LT(expected, 0.89f);
    CChromaKey::KeyFloat(k, r, g, b, a);
    EXPECT_NEAR(a, expected, 1e-5);
}

// The spill wedge is closed far from the key's luma: colours on the key
// axis keep their colour in every format. Dark magenta lies opposite green
// (also kept by the far-side rule); dark green lies on green's side.
TEST_F(ChromaKey, ClosedSpillWedgeKeepsColourOnTheAxis) {
    KeyOnly();
    // Both are far from green's luma of 128.5: the magenta has about 35.5, the dark green about
    // 30.2.
    for (RGBA8 c : {RGBA8{100, 0, 100, 255}, RGBA8{0, 60, 0, 255}})
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << " format " << f);
            TestFrame src(1, 1, f), dst(1, 1, f);
            src.Set8(0, 0, c);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            const RGBA8 d = dst.Get8(0, 0);
            EXPECT_EQ(d.r, c.r);
            EXPECT_EQ(d.g, c.g);
            EXPECT_EQ(d.b, c.b);
            // Alpha is checked for the magenta alone. The dark green lies on the key's side, so
            // keying may lower its alpha while its colour stays.
            if (c.g == 0) {
                EXPECT_EQ(d.a, 255);
            }
        }
}

// Black, white and grey keys have no chroma direction: no NaN, no undefined
// conversion; everything is below the threshold and keyed out.
TEST_F(ChromaKey, AchromaticKeys) {
    KeyOnly();
    // For equal R, G and B the chroma weights cancel (0.439 - 0.368 - 0.071 = 0, and likewise for
    // Cb). The key's length is then zero or mere rounding, and dividing by it to get a direction
    // must be avoided.
    for (uint32_t key : {0x00000000u, 0x00FFFFFFu, 0x00808080u}) {
        host.SetColor(0, key);
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << std::hex << key << " format " << f);
            TestFrame src(6, 5, f), dst(6, 5, f);
            FillPattern(src);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) {
                    const RGBA c = dst.Get(x, y);
                    // Alpha needs no test of its own here: a NaN would fail the comparison with 0
                    // that follows.
                    ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b)) << x << "," << y;
                    EXPECT_EQ(c.a, 0.0f);
                }
        }
    }
}

TEST_F(ChromaKey, ShowMaskIsWhereKeyedOut) {
    KeyOnly();
    host.SetCheck(6, true);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(2, 1, f), dst(2, 1, f);
        src.Set8(0, 0, {0, 255, 0, 255});
        src.Set8(1, 0, {255, 0, 0, 255});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // The mask is the reverse of alpha: white where the key removed the picture, black where
        // it stays, and opaque in both places.
        EXPECT_EQ(dst.Get8(0, 0), (RGBA8{255, 255, 255, 255}));
        EXPECT_EQ(dst.Get8(1, 0), (RGBA8{0, 0, 0, 255}));
    }
}

// A frame of one keyed pixel in opaque red: the shrink spreads the hole over
// the ellipse, twice as wide with a pixel aspect of 2; soften blurs it.
int HoleRun(const TestFrame& f, bool horizontal) {
    // Counts pixels under half alpha along the middle row or column. Callers must put the keyed
    // pixel at (width / 2, height / 2), which is (40, 80) in an 80 x 160 frame, or the line misses
    // the hole.
    int n = 0;
    for (int i = 0; i < (horizontal ? f.Width() : f.Height()); ++i)
        if (f.Get8(horizontal ? i : f.Width() / 2, horizontal ? f.Height() / 2 : i).a < 128) ++n;
    return n;
}

TEST_F(ChromaKey, ShrinkErodesAnEllipseScaledByTheAspect) {
    host.SetSlider(4, 0.0f);
    host.SetSlider(5, 1.0f);  // r = 0.05 * 160 = 8
    for (double aspect : {1.0, 2.0}) {
        TestFrame src(80, 160, PF_BGRA8), dst(80, 160, PF_BGRA8);
        src.Fill8({255, 0, 0, 255});
        src.Set8(40, 80, {0, 255, 0, 255});
        RenderInfo info = ProgressiveInfo();
        info.flags |= RI_PixelAspect;
        info.pixelAspect = aspect;
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst, info));
        // The hole's full extent is about r, not 2r: 8 rows down, and 8 or 16 columns across for
        // an aspect of 1 or 2.
        const int across = HoleRun(dst, true), down = HoleRun(dst, false);
        EXPECT_NEAR(down, 8, 1) << aspect;
        EXPECT_NEAR(across, 8 * aspect, 1) << aspect;
    }
    // The counterpart without erosion: the hole stays the one keyed pixel, so the widths above
    // come from the shrink and not from the keyer.
    host.SetSlider(5, 0.0f);
    TestFrame src(80, 160, PF_BGRA8), dst(80, 160, PF_BGRA8);
    src.Fill8({255, 0, 0, 255});
    src.Set8(40, 80, {0, 255, 0, 255});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(HoleRun(dst, true), 1) << "Shrink 0 erodes nothing";
}

TEST_F(ChromaKey, SoftenSpreadsTheEdge) {
    host.SetSlider(5, 0.0f);
    host.SetSlider(4, 0.5f);  // 0.5 * 0.0003 * 40^2 = 0.24: no pass
    TestFrame src(40, 40, PF_BGRA32F), dst(40, 40, PF_BGRA32F);
    src.Generate8([](int x, int) { return x < 20 ? RGBA8{0, 255, 0, 255} : RGBA8{255, 0, 0, 255}; });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Column 20 is the first red one, right at the edge, so even a single blur pass would pull it
    // below 1.
    EXPECT_EQ(dst.Get(20, 20).a, 1.0f);
    host.SetSlider(4, 1.0f);
    // The height sets the number of passes: 0.0003 x 100^2 = 3, whereas the width of 40 would give
    // 0.48 and no pass. Columns 19 and 20 on either side of the edge must change, while column 30
    // lies beyond the blur's reach.
    TestFrame tall(40, 100, PF_BGRA32F), out(40, 100, PF_BGRA32F);  // 3 passes
    tall.Generate8([](int x, int) { return x < 20 ? RGBA8{0, 255, 0, 255} : RGBA8{255, 0, 0, 255}; });
    ASSERT_TRUE(RenderCPU(effect, &host, tall, out));
    EXPECT_GT(out.Get(19, 50).a, 0.01f);
    EXPECT_LT(out.Get(20, 50).a, 0.99f);
    EXPECT_EQ(out.Get(30, 50).a, 1.0f);
}

// Frames too small for the soften's border keep their keyed alpha; nothing
// outside them is touched.
TEST_F(ChromaKey, TinyFrames) {
    host.SetSlider(4, 1.0f);
    host.SetSlider(5, 1.0f);
    for (auto size : {std::pair<int, int>{1, 5}, {5, 1}, {6, 6}, {1, 1}, {7, 2}})
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " format " << f);
            TestFrame src(size.first, size.second, f, true, false, 8), dst(size.first, size.second, f, true, false, 8);
            FillPattern(src);
            // Set after the pattern, which would overwrite it. With this pixel keyed, alpha must
            // be exactly 0 at the end, as a blur reaching it would raise it.
            src.Set8(0, 0, {0, 255, 0, 255});
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            EXPECT_TRUE(dst.PaddingIntact());
            EXPECT_EQ(dst.Get8(0, 0).a, 0);
        }
}

TEST_F(ChromaKey, FormatsAndLayoutsAgree) {
    for (bool eightBit : {true, false}) {
        // 8-bit results are compared with 8-bit and float with float, because the two paths round
        // differently (a grey's alpha of 200 becomes 199 in 8 bits). Within a pair, channel order
        // and row layout must not change a single value.
        const PixelFormat a = eightBit ? PF_BGRA8 : PF_BGRA32F, b = eightBit ? PF_ARGB8 : PF_ARGB32F;
        TestFrame s1(17, 23, a), d1(17, 23, a);
        FillPattern(s1, 3);
        ASSERT_TRUE(RenderCPU(effect, &host, s1, d1));
        for (PixelFormat f : {a, b})
            for (bool flipped : {true, false})
                for (bool negative : {false, true}) {
                    SCOPED_TRACE(testing::Message() << f << flipped << negative);
                    TestFrame s2(17, 23, f, flipped, negative), d2(17, 23, f, flipped, negative);
                    FillPattern(s2, 3);
                    ASSERT_TRUE(RenderCPU(effect, &host, s2, d2));
                    EXPECT_EQ(MaxDifference(d1, d2), 0.0f);
                }
    }
}

TEST_F(ChromaKey, InPlaceEqualsSeparate) {
    for (PixelFormat f : kHostFormats) {
        TestFrame src(20, 24, f), dst(20, 24, f), same(20, 24, f);
        FillPattern(src, 1);
        FillPattern(same, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        RenderInfo info = ProgressiveInfo();
        // Source and target are one frame, so a step that read pixels it had already overwritten
        // would show up against the separate render.
        ASSERT_TRUE(effect->Render(&host, same.Ptr(), nullptr, same.Ptr(), &info));
        EXPECT_EQ(MaxDifference(dst, same), 0.0f) << f;
    }
}

TEST_F(ChromaKey, BadInputs) {
    TestFrame src(4, 4, PF_BGRA8), dst(4, 4, PF_BGRA8);
    FillPattern(src);
    // A marker colour: after all the refused renders the loop below expects it untouched, so a
    // failing call must not write part of a picture.
    dst.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, nullptr, &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    TestFrame other(4, 4, PF_BGRA32F);
    EXPECT_FALSE(RenderCPU(effect, &host, src, other));
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        // Reloaded in each round so that the one bad value is the only thing wrong.
        host.LoadDefaults(effect);
        host.SetSlider(4, bad);
        EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
    host.LoadDefaults(effect);
    // Equal formats the keyer does not handle count as success, unlike the mismatched pair above.
    TestFrame plane(4, 4, PF_Plane8), planeOut(4, 4, PF_Plane8);
    EXPECT_TRUE(RenderCPU(effect, &host, plane, planeOut)) << "other formats key nothing";
}

// Here the host is reached through a pointer, and each test creates its own effect and releases it
// at the end.
class ChromaKeyGL : public GLEffectTest {};

// GPU against the CPU's float rules: float within 2e-5, 8-bit within one
// step of the float result (the GPU keys 8-bit data by the float rules).
TEST_F(ChromaKeyGL, KeyingMatchesTheFloatRules) {
    IVideoEffect* effect = new CChromaKey;
    for (bool mask : {false, true}) {
        host->LoadDefaults(effect);
        host->SetSlider(4, 0.0f);
        host->SetSlider(5, 0.0f);
        host->SetSlider(1, 0.3f);
        host->SetCheck(6, mask);
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << "mask " << mask << " format " << f);
            // The reference gets the same picture in float, so the CPU takes its float path even
            // when the GPU is handed 8-bit pixels.
            TestFrame src(16, 12, f), ref(16, 12, PF_BGRA32F), cpu(16, 12, PF_BGRA32F), gpu(16, 12, f);
            auto picture = [](int x, int y) {
                // Four columns close to green guarantee something to key, 48 pixels in all; the
                // rest varies in colour and has alphas from 200 to 211.
                if (x < 4) return RGBA8{uint8_t(10 + x), uint8_t(240 - y), 20, 255};
                return RGBA8{uint8_t(x * 16), uint8_t(255 - y * 12), uint8_t((x * y * 7) % 256), uint8_t(200 + y)};
            };
            src.Generate8(picture);
            ref.Generate8(picture);
            ASSERT_TRUE(RenderCPU(effect, host, ref, cpu));
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
            const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
            // 8-bit output may be off by the half step that rounding costs, plus a little slack.
            EXPECT_LE(MaxDifference(cpu, gpu), eightBit ? 0.51f / 255 + 1e-5f : 2e-5f);
            // Two pictures left unkeyed would agree as well, so this counts what was really
            // removed: white pixels with the mask on, nearly transparent ones without it.
            int transparent = 0;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x) transparent += mask ? gpu.Get(x, y).r > 0.75f : gpu.Get(x, y).a < 0.25f;
            EXPECT_GT(transparent, 10) << "the GPU keyed the green part";
        }
    }
    effect->Release();
}

// Shrink and soften on the GPU: the hole grows and its edge softens.
TEST_F(ChromaKeyGL, ShrinkAndSoftenWorkOnTheAlpha) {
    IVideoEffect* effect = new CChromaKey;
    host->LoadDefaults(effect);
    host->SetSlider(4, 0.0f);
    host->SetSlider(5, 1.0f);  // X = 0.05 * 160 = 8
    TestFrame src(80, 160, PF_ARGB8), gpu(80, 160, PF_ARGB8);
    src.Fill8({255, 0, 0, 255});
    src.Set8(40, 80, {0, 255, 0, 255});
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
    EXPECT_GE(HoleRun(gpu, false), 5);
    EXPECT_EQ(gpu.Get8(10, 10), (RGBA8{255, 0, 0, 255}));
    host->SetSlider(5, 0.0f);
    host->SetSlider(4, 1.0f);  // Z = 160 * 0.05 = 8
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
    // With shrink off the hole is a single pixel: blurring must lift its alpha above 0 and take
    // some from its neighbour.
    EXPECT_GT(gpu.Get8(40, 80).a, 0) << "blurred into";
    EXPECT_LT(gpu.Get8(41, 80).a, 255);
    effect->Release();
}

// Shrink erodes by the CPU's element on both roads: the hole round one
// keyed pixel has the CPU's width and height, both orientations, square
// pixels and an aspect of 2.
TEST_F(ChromaKeyGL, ShrinkHoleMatchesTheCPU) {
    IVideoEffect* effect = new CChromaKey;
    host->LoadDefaults(effect);
    host->SetSlider(4, 0.0f);
    for (float shrink : {0.25f, 0.5f, 1.0f})
        for (double aspect : {0.0, 2.0})
            for (bool flipped : {true, false}) {
                SCOPED_TRACE(testing::Message() << "shrink " << shrink << " aspect " << aspect << " flipped "
                                                << flipped);
                host->SetSlider(5, shrink);
                TestFrame src(80, 160, PF_ARGB8, flipped), cpu(80, 160, PF_ARGB8, flipped),
                    gpu(80, 160, PF_ARGB8, flipped);
                src.Fill8({255, 0, 0, 255});
                src.Set8(40, 80, {0, 255, 0, 255});
                RenderInfo info = ProgressiveInfo();
                if (aspect > 0) {
                    info.flags |= RI_PixelAspect;
                    info.pixelAspect = aspect;
                }
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu, info));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu, info)) << host->LastShaderError();
                // Makes sure the shrink widened the hole. Otherwise two holes of one pixel each
                // would pass the comparisons below.
                EXPECT_GE(HoleRun(cpu, true), 2);
                EXPECT_EQ(HoleRun(gpu, true), HoleRun(cpu, true));
                EXPECT_EQ(HoleRun(gpu, false), HoleRun(cpu, false));
                // The 8-bit keyer's integer steps against the GPU's float rules.
                EXPECT_LE(InnerDifference(cpu, gpu, 0), 6.01f / 255);
            }
    effect->Release();
}

}  // namespace
