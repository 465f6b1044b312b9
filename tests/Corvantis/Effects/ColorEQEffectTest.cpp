// "Color EQ": tables, the key, the mix by the key, softening, formats and
// GPU against CPU.
#include "ColorEQ.h"
#include "ColorTwist.h"
#include "ColourChecks.h"
#include "ColourCommon.h"
#include "VectorKeyMask.h"

#include <gtest/gtest.h>

#include <vector>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using ColorEQ = EffectTest<CColorEQ2>;

// The sliders a render refuses when not finite.
const std::vector<unsigned> kCheckedSliders = {1, 2, 3, 5, 6, 7};

// Packs red into the lowest byte, green into bits 8-15 and blue into bits 16-23, with the top byte
// zero: Rgb(200, 30, 30) is 0x1E1EC8. Arguments are not masked, so each must stay within 0-255 or
// it spills into the next channel.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

TEST_F(ColorEQ, Tables) {
    EXPECT_STREQ(effect->GetName(), "Color EQ");
    EXPECT_EQ(effect->GetCaps(), 0x3C1u);
    // The sliders' defaults are compared as the bit patterns of floats such as 0.5, although the
    // listed ranges run to 100. The order here fixes the parameter indices used throughout these
    // tests: 0 colour, 1 range, 2 fade, 3 soften, 4 invert, 5 saturation, 6 brightness, 7
    // contrast.
    ExpectParams(effect, {{"Color", PT_Color, 0, 0, 0xFF000000u, 0, 0, 66, 30},
                          {"Range", PT_Slider, 0, 100, Bits(0.18f), 66, 0, 66, 30},
                          {"Fade", PT_Slider, 0, 100, Bits(0.34f), 132, 0, 66, 30},
                          {"Soften", PT_Slider, 0, 100, Bits(0.38f), 198, 0, 66, 30},
                          {"Invert", PT_Check, 0, 0, 0, 0, 90, 132, 10},
                          {"Saturation", PT_Slider, -100, 100, Bits(0.5f), 66, 90, 66, 30},
                          {"Brightness", PT_Slider, -100, 100, Bits(1.0f), 132, 90, 66, 30},
                          {"Contrast", PT_Slider, -100, 100, Bits(0.5f), 198, 90, 66, 30}});
    ExpectToolTips(effect, {"Selects color to adjust", "Sets the range of color", "Determines gradual fade out of color",
                            "Blurs boundaries between images", "Flips processing to deselect chosen color",
                            "Adjusts intensity of color", "Adjusts brightness", "Adjusts contrast between colors"});
    ExpectPresetNames(effect, {"Bleach Bypass-ish", "Boost Whites", "Comic Tragedy", "Enhanced Blue Sky",
                               "Enhanced Contrast", "Graphic Novel", "Gray Fog", "HDR-esque", "Moody Reds",
                               "Moonlight", "Night", "Psycho Spectrum", "Red Only", "Reset to None",
                               "Saturate - Pick Color", "Skin Tones and Black", "Soft Blacks", "Vivid Greens", "Warm",
                               "White to Black"});
    // Rows follow the order of the preset names above, so other tests can load by index: 9 is
    // "Moonlight", 13 "Reset to None", 17 "Vivid Greens". Moving a row or a name changes what
    // those tests exercise.
    struct Row {
        uint32_t colour;
        // A few entries are slightly above 1, such as soften 1.0001 in row 14. They are compared
        // exactly, so the preset data must come back neither clamped nor rounded.
        float range, fade, soften;
        int invert;
        float saturation, brightness, contrast;
    } rows[20] = {
        {Rgb(168, 160, 148), 0.7001f, 0.6001f, 0.0501f, 0, 0.2501f, 0.3751f, 0.7501f},
        {Rgb(255, 255, 255), 0.5001f, 0.6596f, 0.1901f, 0, 0.6651f, 0.5151f, 0.5951f},
        {Rgb(128, 64, 0), 0.5001f, 0.4001f, 0.0101f, 0, 0.5001f, 0.5001f, 0.0001f},
        {Rgb(165, 189, 225), 0.27f, 0.175f, 0.15f, 0, 1.0f, 0.4201f, 0.4601f},
        {Rgb(128, 128, 128), 0.0f, 0.585f, 0.52f, 1, 0.37f, 0.425f, 1.0f},
        {Rgb(192, 192, 192), 0.7501f, 0.0f, 0.1301f, 0, 0.1901f, 0.3251f, 0.9001f},
        {Rgb(152, 151, 151), 0.5501f, 0.6501f, 0.2651f, 0, 0.0001f, 1.0f, 0.2501f},
        {Rgb(106, 106, 106), 0.0501f, 0.6001f, 0.1501f, 1, 0.5501f, 0.5251f, 0.9501f},
        {Rgb(255, 0, 0), 0.0f, 0.7001f, 0.2001f, 0, 0.0001f, 0.3751f, 0.5001f},
        {Rgb(225, 239, 242), 0.605f, 0.35f, 0.46f, 0, 0.215f, 0.6301f, 0.5301f},
        {Rgb(221, 248, 239), 0.7701f, 0.0f, 0.66f, 1, 0.0f, 0.25f, 1.0f},
        {Rgb(212, 212, 212), 0.1001f, 0.8001f, 0.5001f, 0, 1.0001f, 0.1751f, 0.9951f},
        {Rgb(255, 0, 0), 0.5751f, 0.4001f, 0.0501f, 1, 0.0001f, 0.5001f, 0.5001f},
        {Rgb(128, 128, 128), 0.0f, 0.0f, 0.0f, 0, 0.5001f, 0.5001f, 0.5001f},
        {Rgb(127, 175, 36), 0.3501f, 0.0f, 1.0001f, 0, 1.0f, 0.3251f, 0.6751f},
        {Rgb(200, 136, 108), 0.33f, 0.41f, 0.0f, 1, 0.415f, 0.46f, 0.0f},
        {Rgb(33, 32, 30), 0.245f, 0.41f, 0.4201f, 0, 0.3551f, 0.0f, 0.0f},
        {Rgb(127, 175, 36), 0.4301f, 0.445f, 0.23f, 0, 1.0f, 0.3901f, 0.5551f},
        {Rgb(255, 0, 0), 0.0f, 0.7751f, 0.0501f, 0, 0.745f, 0.4901f, 0.5001f},
        {Rgb(255, 255, 255), 0.455f, 0.525f, 0.1f, 0, 0.415f, 0.0f, 0.0f},
    };
    for (unsigned p = 0; p < 20; ++p) {
        SCOPED_TRACE(p);
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 0, &v));
        EXPECT_EQ(v.value.color, rows[p].colour);
        ASSERT_TRUE(effect->EnumPresetData(p, 4, &v));
        // The check value is read from the low byte of the raw union; the higher bytes take no
        // part in the comparison.
        EXPECT_EQ(int(v.value.raw & 0xFF), rows[p].invert);
        const float sliders[6] = {rows[p].range,      rows[p].fade,       rows[p].soften,
                                  rows[p].saturation, rows[p].brightness, rows[p].contrast};
        // Maps the six floats to their parameter indices, skipping 0 (colour) and 4 (check), which
        // were compared separately above.
        const unsigned index[6] = {1, 2, 3, 5, 6, 7};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(PresetSlider(effect, p, index[i]), sliders[i]) << i;
    }
    EffectParam out;
    // Each refusal has a single cause: the first preset index past the 20, the first parameter
    // index past the 8, and then a null output with both indices valid.
    EXPECT_FALSE(effect->EnumPresetData(20, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 8, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
}

// The twisted colour of one pixel, through the toolkit's twist.
RGBA Twisted(PixelFormat f, const RGBA& c, float contrast, float brightness, float saturation) {
    // Both frames have the caller's format, so for an 8-bit format the expected colour has already
    // been through the twist's own rounding and can be compared byte for byte.
    TestFrame in(1, 1, f), out(1, 1, f);
    in.Set(0, 0, c);
    CFrame s, d;
    s.Init(in.Ptr());
    d.Init(out.Ptr());
    // The twist takes contrast, brightness, saturation, the reverse of the effect's slider order
    // (5 saturation, 6 brightness, 7 contrast). The fourth value, 0.5, is the neutral hue, since
    // the effect has no hue slider.
    Processors::CColorTwist().Process(&s, &d, contrast, brightness, saturation, 0.5f, nullptr);
    return out.Get(0, 0);
}

// With range, fade and soften all zero, the key selects the exact grey 128 and nothing near it: a
// pixel three levels off in blue must pass through unchanged, as must its alpha.
TEST_F(ColorEQ, ResetToNoneTouchesOnlyTheKeyColour) {
    ASSERT_TRUE(host.LoadPreset(effect, 13));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(4, 1, f), dst(4, 1, f);
        src.Set8(0, 0, {128, 128, 128, 255});
        src.Set8(1, 0, {140, 128, 128, 200});
        src.Set8(2, 0, {10, 200, 30, 100});
        src.Set8(3, 0, {128, 128, 131, 50});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int x = 1; x < 4; ++x) {
            const RGBA a = src.Get(x, 0), b = dst.Get(x, 0);
            EXPECT_NEAR(a.r, b.r, 1e-6) << x;
            EXPECT_NEAR(a.g, b.g, 1e-6) << x;
            EXPECT_NEAR(a.b, b.b, 1e-6) << x;
            EXPECT_EQ(a.a, b.a) << x;
        }
        // The twist is not quite the identity even at these settings: its gain is about 0.995, so
        // the key grey of 128 comes to about 127.4. That is why pixel 0 is compared with a twisted
        // colour and not with its source.
        const RGBA want = Twisted(f, src.Get(0, 0), 0.5001f, 0.5001f, 0.5001f);
        // Half a level is less than the step between two bytes, so for 8-bit formats this still
        // demands the same byte.
        EXPECT_NEAR(dst.Get(0, 0).g, want.g, IsEightBit(f) ? 0.5f / 255 : 1e-6f);
    }
}

// A selected pixel takes the twisted colour, an unselected one keeps its
// own, whatever the alpha.
TEST_F(ColorEQ, MixKeepsColourOfTranslucentPixels) {
    host.SetColor(0, Rgb(200, 30, 30));
    host.SetSlider(1, 0.3f);
    host.SetSlider(2, 0.0f);
    // Without this the key would be blurred along the row, and the selected pixel 2 would leak
    // into the unselected pixel 3 beside it.
    host.SetSlider(3, 0.0f);
    host.SetSlider(5, 1.0f);
    host.SetSlider(6, 0.6f);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(6, 1, f), dst(6, 1, f);
        const uint8_t alpha[3] = {0, 64, 255};
        for (int x = 0; x < 3; ++x) {
            src.Set8(x, 0, {200, 30, 30, alpha[x]});     // the key colour
            src.Set8(x + 3, 0, {20, 90, 200, alpha[x]});  // far from it
        }
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // Computed once from pixel 0, whose alpha is 0, then expected at alpha 64 and 255 too; a
        // mix that scaled colour by alpha would fail here. Slider 7 is not set, so contrast is its
        // default of 0.5.
        const RGBA want = Twisted(f, src.Get(0, 0), 0.5f, 0.6f, 1.0f);
        const float tol = IsEightBit(f) ? 0.0f : 1e-6f;
        for (int x = 0; x < 3; ++x) {
            // Here "in" and "out" mean inside and outside the selection, not input and output:
            // both are read from the rendered frame.
            const RGBA in = dst.Get(x, 0), out = dst.Get(x + 3, 0), orig = src.Get(x + 3, 0);
            EXPECT_NEAR(in.r, want.r, tol) << x;
            EXPECT_NEAR(in.b, want.b, tol) << x;
            EXPECT_EQ(in.a, src.Get(x, 0).a);
            EXPECT_NEAR(out.r, orig.r, tol) << x;
            EXPECT_NEAR(out.g, orig.g, tol) << x;
            EXPECT_NEAR(out.b, orig.b, tol) << x;
            EXPECT_EQ(out.a, orig.a);
        }
    }
}

// The key colour now keeps its source bytes and the distant colour takes the twist. Fade and
// soften are zero so that each pixel is wholly on one side of the key.
TEST_F(ColorEQ, InvertSwapsTheSelection) {
    host.SetColor(0, Rgb(200, 30, 30));
    host.SetSlider(1, 0.3f);
    host.SetSlider(2, 0.0f);
    host.SetSlider(3, 0.0f);
    host.SetSlider(6, 0.2f);
    host.SetCheck(4, true);
    TestFrame src(2, 1, PF_BGRA8), dst(2, 1, PF_BGRA8);
    src.Set8(0, 0, {200, 30, 30, 255});
    src.Set8(1, 0, {20, 90, 200, 255});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(0, 0), src.Get8(0, 0));
    const RGBA want = Twisted(PF_BGRA8, src.Get(1, 0), 0.5f, 0.2f, 0.5f);
    EXPECT_NEAR(dst.Get(1, 0).b, want.b, 1e-6);
}

TEST_F(ColorEQ, KeySoftenedAtEveryPixelAspect) {
    EXPECT_EQ(CColorEQ2::KeyXScale(nullptr), 1.0f);
    RenderInfo info = ProgressiveInfo();
    EXPECT_EQ(CColorEQ2::KeyXScale(&info), 1.0f);
    // Field 1 doubles the horizontal length relative to the vertical one, in contrast to the scale
    // of 1 for the progressive info just above.
    info.field = 1;
    EXPECT_EQ(CColorEQ2::KeyXScale(&info), 2.0f);
    // Leaves field 1 again so that its doubling drops out and the pixel aspect alone sets the
    // scale. The aspect is supplied together with its flag.
    info.field = 3;
    info.flags = RI_PixelAspect;
    info.pixelAspect = 0.9;
    EXPECT_FLOAT_EQ(CColorEQ2::KeyXScale(&info), 0.9f);

    // A vertical edge of the key colour: softening spreads the change across it.
    host.SetColor(0, Rgb(200, 30, 30));
    host.SetSlider(1, 0.3f);
    host.SetSlider(2, 0.0f);
    host.SetSlider(6, 0.0f);
    // 40 lines at "Soften" 100: a vertical length of 8, a horizontal one of 7.2.
    TestFrame src(24, 40, PF_BGRA8), sharp(24, 40, PF_BGRA8), soft(24, 40, PF_BGRA8);
    // The last column of the key colour is 11, so column 13, checked below, is the second one on
    // the other side. Only a key blurred across the edge can change it between the two renders.
    src.Generate8([](int x, int) { return x < 12 ? RGBA8{200, 30, 30, 255} : RGBA8{30, 200, 30, 255}; });
    host.SetSlider(3, 0.0f);
    ASSERT_TRUE(RenderCPU(effect, &host, src, sharp, info));
    host.SetSlider(3, 1.0f);
    ASSERT_TRUE(RenderCPU(effect, &host, src, soft, info));
    EXPECT_NE(soft.Get8(13, 20), sharp.Get8(13, 20)) << "softened across the edge at pixel aspect 0.9";
}

// The 8-bit rows on random colours in both layouts, over a width that
// leaves a short last group of pixels, out of place and in place, with and
// without softening and inversion: every colour byte is the twisted byte
// mixed over the source's by the key (or its inverse); alpha is the
// source's.
TEST_F(ColorEQ, EightBitRowsMixTheTwistOverTheSourceByTheKey) {
    const uint32_t colour = Rgb(120, 150, 90);
    // Named because the same values go to the host's sliders and into the key and matrix worked
    // out below; the two uses must stay equal.
    const float range = 0.45f, fade = 0.5f, saturation = 0.8f, brightness = 0.35f, contrast = 0.7f;
    host.SetColor(0, colour);
    host.SetSlider(1, range);
    host.SetSlider(2, fade);
    host.SetSlider(5, saturation);
    host.SetSlider(6, brightness);
    host.SetSlider(7, contrast);
    // 1021 leaves a remainder for the usual group sizes: 1 pixel over groups of 4, 5 over groups
    // of 8, 13 over groups of 16.
    const int w = 1021, h = 64;
    for (float soften : {0.0f, 0.3f})
        for (bool invert : {false, true})
            for (PixelFormat f : {PF_BGRA8, PF_ARGB8})
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "soften " << soften << " invert " << invert << " format " << f
                                                    << " in place " << inPlace);
                    host.SetSlider(3, soften);
                    host.SetCheck(4, invert);
                    TestFrame src(w, h, f), out(w, h, f), original(w, h, f), key(w, h, PF_Plane8);
                    FillRandom8(src, 11);
                    // The same seed gives the same pixels as src. An in-place render overwrites
                    // src, so this copy is what the key and the expected colours are worked out
                    // from.
                    FillRandom8(original, 11);
                    TestFrame& dst = inPlace ? src : out;
                    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                    // The key as the effect makes it.
                    CFrame s, k;
                    ASSERT_TRUE(s.Init(original.Ptr()) && k.Init(key.Ptr()));
                    ASSERT_TRUE(CVectorKeyMask().Process(&s, &k, 1, nullptr, colour, range, fade, 0, 1.0f));
                    if (soften > 0.01f) {
                        // The blur length is a fifth of the height times the slider: 64 * 0.3 *
                        // 0.2 = 3.84. It is the same both ways because this render passes no pixel
                        // aspect or field.
                        const float Y = h * soften * 0.2f;
                        ASSERT_TRUE(ColourFx::BlurReplicated(k, k, Y, Y, nullptr));
                    }
                    Processors::CColorTwist::Twist t;
                    // The final true keeps the matrix in blue, green, red order. It suits both
                    // layouts, because the pixels below are read by channel name and not by memory
                    // position.
                    Processors::CColorTwist().GetMatrix(contrast, brightness, saturation, 0.5f, f, t, true);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const RGBA8 c = original.Get8(x, y);
                            // Inversion comes after the blur, on the finished key byte: 0 becomes
                            // 255, which takes the twisted colour in full, and 255 becomes 0,
                            // which keeps the source.
                            const int m = invert ? 255 - key.At(x, y)[0] : key.At(x, y)[0];
                            // Row 2 of the matrix yields red and row 0 blue, while the inputs are
                            // passed as blue, green, red. Every row reads the original colour, so
                            // no channel sees another's twisted result.
                            const RGBA8 want{uint8_t(MixedByte(TwistedByte(t[2], c.b, c.g, c.r), c.r, m)),
                                             uint8_t(MixedByte(TwistedByte(t[1], c.b, c.g, c.r), c.g, m)),
                                             uint8_t(MixedByte(TwistedByte(t[0], c.b, c.g, c.r), c.b, m)), c.a};
                            ASSERT_EQ(dst.Get8(x, y), want) << "pixel " << x << "," << y;
                        }
                }
}

TEST_F(ColorEQ, FormatsAgree) {
    ASSERT_TRUE(host.LoadPreset(effect, 17));  // "Vivid Greens"
    TestFrame ref(16, 12, PF_BGRA8), refOut(16, 12, PF_BGRA8);
    FillPattern(ref, 1);
    // The BGRA8 result is the reference for all formats; each source below gets the same pattern,
    // so a difference comes from the format's own path.
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(16, 12, f), dst(16, 12, f);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // 8-bit layouts agree exactly; float frames within the 8-bit key's
        // integer steps.
        EXPECT_LE(MaxDifference(dst, refOut), IsEightBit(f) ? 0.0f : 6.0f / 255);
    }
}

// A softened preset is used so that the blur, which reads neighbouring pixels, is tested for row
// order and for overwriting its own source.
TEST_F(ColorEQ, OrientationsInPlaceAndSmallFrames) {
    ASSERT_TRUE(host.LoadPreset(effect, 9));  // "Moonlight", softened
    ExpectOrientationsAgree(effect, &host, 12, 9, 3.0f / 255);
    ExpectInPlaceSame(effect, &host, 12, 9);
    // Frames one pixel wide or high give the blur no neighbours in that direction, and a height of
    // 1 makes its length tiny: 1 * 0.46 * 0.2 = 0.092. The render has to succeed; the pixels are
    // not compared.
    for (auto wh : {std::pair<int, int>{1, 9}, {9, 1}, {1, 1}, {3, 4}}) {
        TestFrame src(wh.first, wh.second, PF_ARGB8), dst(wh.first, wh.second, PF_ARGB8);
        FillPattern(src);
        EXPECT_TRUE(RenderCPU(effect, &host, src, dst)) << wh.first << "x" << wh.second;
    }
}

TEST_F(ColorEQ, BadInputs) {
    // The list leaves out parameters 0 and 4, a colour and a check, which hold no float that could
    // be non-finite.
    ExpectBadInputsRefused(effect, host, kCheckedSliders);
    ExpectBadFloatPixelsContained(effect, &host);
}

class ColorEQGL : public GLEffectTest {};

TEST_F(ColorEQGL, RefusesNonFiniteSliders) {
    // These GPU tests create the effect themselves, so each must give it up with Release at its
    // end.
    IVideoEffect* effect = new CColorEQ2;
    ExpectBadSlidersRefusedGPU(effect, *host, kCheckedSliders);
    effect->Release();
}

// The GPU key is the float form of the CPU key; the 8-bit CPU key works in
// integer steps (a hue circle of 768, mask levels of 1/255): 8-bit within
// 4/255, float within 1e-4, inside the two-pixel border where the CPU blur
// renews its edges.
TEST_F(ColorEQGL, MatchesTheCPU) {
    IVideoEffect* effect = new CColorEQ2;
    // The presets cover the distinct paths: 4 and 12 invert the key, 13 has no softening, and the
    // others soften by differing amounts. The bound of 4.01 levels lets a difference of exactly 4
    // pass despite float rounding.
    ExpectGPUMatchesCPU(effect, *host, {0, 3, 4, 9, 12, 13, 17}, 4.01f / 255, 1e-4f, 14, 10, RepeatBorder, 2);
    effect->Release();
}

}  // namespace
