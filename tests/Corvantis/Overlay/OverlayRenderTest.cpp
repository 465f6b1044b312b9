// Overlay rendering: the sub-effect host, the item effects and the filter,
// on the CPU and against it on the GPU, with small fake linked effects.
#include "EffectCase.h"
#include "EffectParamHelper.h"
#include "FakeLinkedEffects.h"
#include "OverlayFilter.h"
#include "OverlayItemEffects.h"
#include "ResourceManager.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <tinyxml.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace efftest;
using overlaytest::CFakeBrighten;
using overlaytest::CFakeFactory;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

// --- documents --------------------------------------------------------------------------

struct LinkSpec {
    // Written with %g, so at most six significant digits reach the document; values such as 0.25
    // or 0.1 keep the meaning the expected colours are computed from.
    float amount;
    bool invert = false;
    // Only exactly 1 makes the link run; Chain() skips a link with any other value in the same
    // way.
    int visible = 1;
    // A name the fake factory does not supply, such as "Unknown", is how the tests below build a
    // chain that fails.
    const char* effect = "Brighten";
};

// The three values are amount, invert and a fixed 0, and they carry no names. Nothing is escaped,
// so the effect name must be plain text, and the whole entry has to fit in the 400 characters of
// the buffer, because snprintf cuts off what is longer.
std::string Link(const LinkSpec& l) {
    char text[400];
    std::snprintf(text, sizeof(text),
                  "<parameter LibraryName=\"Fake\" EffectName=\"%s\" Visible=\"%d\"><parameter type=\"2\" "
                  "value=\"%g\"/><parameter type=\"4\" value=\"%d\"/><parameter type=\"1\" value=\"0\"/></parameter>",
                  l.effect, l.visible, l.amount, l.invert ? 1 : 0);
    return text;
}

// An empty vector still gives an empty list element, so the values that follow it in a mask or
// overlay keep their places.
std::string List(const std::vector<LinkSpec>& links) {
    std::string s = "<parameter type=\"11\">";
    for (const LinkSpec& l : links) s += Link(l);
    return s + "</parameter>";
}

// One mask item. The tests fill it by position, so the order of the constructor arguments matters:
// mix comes before mode here, while OverlaySpec takes mode before mix.
struct MaskSpec {
    MaskSpec(std::vector<LinkSpec> e, int s = 0, std::string m = "", bool inv = false, std::vector<LinkSpec> k = {},
             float x = 1.0f, int n = 0, bool sh = false)
        : effects(std::move(e)), source(s), media(std::move(m)), invert(inv), maskEffects(std::move(k)), mix(x),
          mode(n), show(sh) {}
    std::vector<LinkSpec> effects;
    // 0 shows the result everywhere, 1 takes the mask from the alpha of the picture being
    // rendered, 2 from the alpha of the file named in media.
    int source;
    std::string media;
    bool invert;
    // Links run on the mask's picture, not on the result. Brighten leaves alpha alone, so by the
    // expected values below these links do not change where the result shows.
    std::vector<LinkSpec> maskEffects;
    float mix;
    int mode;
    // Draws the mask itself as opaque grey in place of the blended result; with source 0 there is
    // no mask to draw and the picture passes unchanged.
    bool show;
};

// Source and mode are both type 1, invert and show both type 4, and the two lists both type 11, so
// only their position tells them apart. Moving one of these elements changes the meaning of the
// document without making it malformed.
std::string Mask(const MaskSpec& m) {
    char tail[300];
    std::snprintf(tail, sizeof(tail),
                  "<parameter type=\"2\" value=\"%g\"/><parameter type=\"1\" value=\"%d\"/><parameter type=\"4\" "
                  "value=\"%d\"/>",
                  m.mix, m.mode, m.show ? 1 : 0);
    return "<EffectMask>" + List(m.effects) + "<parameter type=\"1\" value=\"" + std::to_string(m.source) +
           "\"/><parameter type=\"7\" value=\"" + m.media + "\"/><parameter type=\"4\" value=\"" +
           (m.invert ? "1" : "0") + "\"/>" + List(m.maskEffects) + tail + "</EffectMask>";
}

struct OverlaySpec {
    OverlaySpec(std::string m, std::vector<LinkSpec> e = {}, int n = 0, float x = 1.0f)
        : media(std::move(m)), effects(std::move(e)), mode(n), mix(x) {}
    std::string media;
    std::vector<LinkSpec> effects;
    int mode;
    float mix;
};

// Here the mode is written before the mix, the reverse of Mask(). The media path goes in
// unescaped, so it must not hold characters that are special in XML.
std::string Overlay(const OverlaySpec& o) {
    char tail[200];
    std::snprintf(tail, sizeof(tail), "<parameter type=\"1\" value=\"%d\"/><parameter type=\"2\" value=\"%g\"/>",
                  o.mode, o.mix);
    return "<Overlay><parameter type=\"7\" value=\"" + o.media + "\"/>" + List(o.effects) + tail + "</Overlay>";
}

// The masks and overlays keep their vector order, and that index is what a mapping target counts:
// "mask/0/..." is the first entry of masks. The parameters text is inserted as it is and must
// already be valid XML.
std::string Document(const std::vector<MaskSpec>& masks, const std::vector<OverlaySpec>& overlays = {},
                     const std::string& parameters = "") {
    std::string s = "<OverlayFilter><EffectMasks>";
    for (const MaskSpec& m : masks) s += Mask(m);
    s += "</EffectMasks><Overlays>";
    for (const OverlaySpec& o : overlays) s += Overlay(o);
    return s + "</Overlays><Parameters>" + parameters + "</Parameters></OverlayFilter>";
}

// Parses the text and builds a filter that the caller owns and ends with Release(). The document,
// the factory and the parameters are locals that are gone on return. A failed load is reported
// with EXPECT because ASSERT cannot be used in a function that returns a value.
COverlayFilter* MakeFilter(const std::string& text) {
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    CFakeFactory factory;
    COverlayParams params;
    EXPECT_TRUE(params.LoadXML(&doc, &factory));
    return new COverlayFilter(params);
}

// --- expected values -------------------------------------------------------------------------

bool EightBit(PixelFormat f) { return f == PF_BGRA8 || f == PF_ARGB8; }

// One Brighten pass on a channel in 0..1, rounded as the format stores it.
float Brighten(float c, const LinkSpec& l, bool eightBit) {
    const float v = CFakeBrighten::Apply(c, l.amount, l.invert);
    // Rounds to the nearest of 256 levels and clamps, as a stored byte would: v = 0.5 gives 127.5
    // + 0.5 = 128, so 128/255, and v = 1.2 ends at 255. Float formats keep v as it is, even above
    // 1.
    return eightBit ? std::floor(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)) / 255.0f : v;
}

// Runs the visible links in order and rounds after each one, because every link of an 8-bit chain
// reads what the one before it stored. Rounding once at the end could come out a level off. Alpha
// passes through untouched.
RGBA Chain(RGBA c, const std::vector<LinkSpec>& links, bool eightBit) {
    for (const LinkSpec& l : links) {
        if (l.visible != 1) continue;
        c.r = Brighten(c.r, l, eightBit);
        c.g = Brighten(c.g, l, eightBit);
        c.b = Brighten(c.b, l, eightBit);
    }
    return c;
}

// 8-bit levels lie 1/255 apart, so 0.6 of a step absorbs float noise but still fails a result that
// is one whole level off. Tests whose expected value is not rounded the way the blend does it use
// 1.01 steps instead.
float Tolerance(PixelFormat f) { return EightBit(f) ? 0.6f / 255 : 1e-5f; }

// Checks colour and alpha of the whole frame and stops at the first bad pixel. ASSERT leaves only
// this function, so the calling test records the failure and goes on with its next format.
void ExpectPixels(const TestFrame& got, const std::function<RGBA(int, int)>& expected, float tol) {
    for (int y = 0; y < got.Height(); ++y)
        for (int x = 0; x < got.Width(); ++x) {
            const RGBA g = got.Get(x, y), e = expected(x, y);
            ASSERT_NEAR(g.r, e.r, tol) << x << "," << y;
            ASSERT_NEAR(g.g, e.g, tol) << x << "," << y;
            ASSERT_NEAR(g.b, e.b, tol) << x << "," << y;
            ASSERT_NEAR(g.a, e.a, tol) << x << "," << y;
        }
}

// --- media ---------------------------------------------------------------------------------------

// A folder of media files for the test program, removed at exit.
class Media {
public:
    // The folder is made on first use and shared by the tests of the program, so file names must
    // differ between tests that want different pictures; a second write to a name replaces the
    // first file.
    static Media& Get() {
        static Media media;
        return media;
    }
    // A PNG whose pixel (x, y) is f(x, y) (rows from the top).
    std::string Png(const std::string& name, int w, int h, const std::function<RGBA8(int, int)>& f) {
        cv::Mat m(h, w, CV_8UC4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const RGBA8 c = f(x, y);
                // OpenCV keeps channels as blue, green, red, alpha and addresses pixels by row
                // first, hence the swapped colour order and the (y, x).
                m.at<cv::Vec4b>(y, x) = cv::Vec4b(c.b, c.g, c.r, c.a);
            }
        const std::string path = m_root + "/" + name;
        cv::imwrite(path, m);
        return path;
    }
    // A 32-bit BMP (rows stored from the bottom) of the same picture.
    std::string Bmp(const std::string& name, int w, int h, const std::function<RGBA8(int, int)>& f) {
        std::vector<uint8_t> b(54 + static_cast<size_t>(w) * h * 4, 0);
        // Stores the value with its lowest byte first, as BMP expects, whatever the byte order of
        // the machine.
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        b[0] = 'B';
        b[1] = 'M';
        put32(10, 54);
        put32(18, static_cast<uint32_t>(w));
        // A positive height is what tells a reader that the rows are stored from the bottom up.
        put32(22, static_cast<uint32_t>(h));
        b[28] = 32;
        put32(34, static_cast<uint32_t>(w * h * 4));
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                // File row 0 is the bottom of the picture: with h = 3, rows 0, 1, 2 take y = 2, 1,
                // 0. Rows of 4-byte pixels already end on a 4-byte boundary, so no padding is
                // needed between them.
                const RGBA8 c = f(x, h - 1 - r);
                uint8_t* p = &b[54 + (static_cast<size_t>(r) * w + x) * 4];
                p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
            }
        const std::string path = m_root + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is handed out.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
        return path;
    }

private:
    Media() {
        std::string templ = (std::filesystem::temp_directory_path() / "overlay_media_XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer it is given, so it needs the string's
        // own writable storage, and templ holds the real folder name only after the call.
        if (mkdtemp(&templ[0])) m_root = templ;
    }
    ~Media() {
        std::error_code ec;
        // The overload with an error code is used because this runs during program exit, where an
        // exception leaving a destructor would end the process.
        std::filesystem::remove_all(m_root, ec);
    }
    std::string m_root;
};

// Even columns are half transparent (128) and odd ones opaque, so one picture covers both cases of
// an overlay. Colour changes along both axes, which makes a flipped or mirrored load visible. The
// largest size used, 6 by 4, stays within a byte: red reaches 40 + 20 * 5 = 140.
RGBA8 MediaColour(int x, int y) {
    return RGBA8{uint8_t(40 + 20 * x), uint8_t(30 + 25 * y), uint8_t(200 - 10 * x), uint8_t(x % 2 ? 255 : 128)};
}

RGBA ToRGBA(RGBA8 c) { return RGBA{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

// A picture with varying colour and alpha (all four formats alike).
void Pattern(TestFrame& f) {
    f.Generate8([](int x, int y) {
        // Column 0 is fully transparent but keeps its colour, column 1 is half transparent and the
        // rest opaque, so a source mask meets its three cases in any frame at least three wide.
        // The widest frame here has 8 columns, where red is 17 + 31 * 7 = 234; a tenth of that
        // range more and bytes would wrap, as column 8 gives 265.
        return RGBA8{uint8_t(17 + 31 * x), uint8_t(60 + 23 * y), uint8_t(240 - 19 * x - 7 * y),
                     uint8_t(x == 0 ? 0 : (x == 1 ? 128 : 255))};
    });
}

// --- sub-effect host ---------------------------------------------------------------------------------

TEST(SubEffectHost, CountsAndForwards) {
    EffectLinkList list(3);
    std::memset(list.data(), 0, sizeof(EffectLink) * 3);
    list[0].nVisible = 0;
    list[1].nVisible = 1;
    list[2].nVisible = 2;  // only exactly 1 counts
    CEffectParamHelper helper(&list);
    EXPECT_EQ(helper.GetCount(), 3u);
    EXPECT_EQ(helper.GetVisibleCount(), 1u);
    // AddRef and Release both answer 1 and keep no count, so the helper's life is that of its
    // owner, here the stack. An effect releasing the host it was given cannot destroy it.
    EXPECT_EQ(helper.AddRef(), 1u);
    EXPECT_EQ(helper.Release(), 1u);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(helper.QueryInterface(IID_EffectData, &out), E_NOINTERFACE) << "no store for the entry";
    EXPECT_EQ(helper.QueryInterface(IID_VideoHostGL, &out), E_NOINTERFACE) << "no outer host between calls";
    ASSERT_EQ(helper.QueryInterface(IID_VideoHost, &out), S_OK);
    // The helper hands out itself as the host, which is how a linked effect comes to ask it, and
    // not the outer host, for parameters.
    EXPECT_EQ(out, static_cast<IVideoHost*>(&helper));
    EffectParam p;
    EXPECT_FALSE(helper.GetParam(0, &p, PT_Slider));

    // Without a list or an effect, Render still has to fill the destination, and it must do so
    // with neither a second source nor a RenderInfo.
    CEffectParamHelper empty(static_cast<IVideoEffect*>(nullptr), nullptr);
    EXPECT_EQ(empty.GetCount(), 0u);
    TestFrame src(3, 2, PF_BGRA8), dst(3, 2, PF_BGRA8);
    Pattern(src);
    TestHost::VideoHost host;
    ASSERT_TRUE(empty.Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr)) << "no entry copies";
    EXPECT_EQ(MaxDifference(src, dst), 0.0f);
}

// --- CPU -------------------------------------------------------------------------------------------------

class OverlayCPU : public ::testing::Test {
protected:
    void SetUp() override {
        for (PixelFormat f : kHostFormats) formats.push_back(f);
    }
    // Renders the filter on src into a fresh frame of the same layout.
    bool Render(IVideoEffect* filter, TestFrame& src, TestFrame& dst) { return RenderCPU(filter, &host, src, dst); }
    // Filled from kHostFormats in SetUp, so a format added there is picked up by the tests that
    // loop over this list.
    std::vector<PixelFormat> formats;
    // A fresh host for each test, since the fixture is built anew; slider values and allocation
    // counts do not carry over from one test to the next.
    TestHost::VideoHost host;
};

// An empty document must load and give an exact copy, with and without a negative row pitch, in
// place of leaving the destination unwritten.
TEST_F(OverlayCPU, NoItemsCopies) {
    COverlayFilter* filter = MakeFilter("<OverlayFilter/>");
    EXPECT_STREQ(filter->GetName(), "Overlay");
    EXPECT_EQ(filter->GetCaps(), 0x43C5u);
    void* out = nullptr;
    EXPECT_EQ(filter->QueryInterface(IID_ParamToolTip, &out), E_NOINTERFACE);
    for (PixelFormat f : formats)
        for (bool negative : {false, true}) {
            TestFrame src(4, 3, f, true, negative), dst(4, 3, f, true, negative);
            Pattern(src);
            ASSERT_TRUE(Render(filter, src, dst));
            EXPECT_EQ(MaxDifference(src, dst), 0.0f) << f;
        }
    filter->Release();
}

// Chains of one, two and three effects, a hidden entry, and a single visible
// entry that is not the first (it renders with its own parameters).
TEST_F(OverlayCPU, SourceEffectChains) {
    const std::vector<std::vector<LinkSpec>> chains = {
        {{0.5f}},
        {{0.25f}, {0.0f, true}},
        {{0.2f}, {0.0f, true}, {0.3f}},
        {{0.9f, false, 0}, {0.1f, true}},
        {{0.9f, false, 0}, {0.1f}, {0.4f, true, 0}, {0.2f, true}},
    };
    for (const auto& chain : chains) {
        COverlayFilter* filter = MakeFilter(Document({MaskSpec{chain}}));
        for (PixelFormat f : formats) {
            SCOPED_TRACE(testing::Message() << chain.size() << " links, format " << f);
            TestFrame src(5, 3, f), dst(5, 3, f, false, true);
            Pattern(src);
            // The counter is static and shared by all fake effects, so only its growth over one
            // render means something.
            const int before = CFakeBrighten::s_nCpuRenders;
            ASSERT_TRUE(Render(filter, src, dst));
            const int visible = static_cast<int>(std::count_if(chain.begin(), chain.end(), [](auto& l) { return l.visible == 1; }));
            // Hidden links must not run at all, not merely have their output dropped: the last
            // chain has four links and must add exactly 2 renders.
            EXPECT_EQ(CFakeBrighten::s_nCpuRenders - before, visible);
            ExpectPixels(dst, [&](int x, int y) { return Chain(src.Get(x, y), chain, EightBit(f)); }, Tolerance(f));
        }
        filter->Release();
    }
}

// Masks are rendered first, then overlays: an opaque overlay at mix 1 hides
// what the mask item did.
TEST_F(OverlayCPU, MasksBeforeOverlays) {
    const std::string media = Media::Get().Png("opaque.png", 4, 3, [](int x, int y) {
        return RGBA8{uint8_t(10 * x), uint8_t(20 * y), 99, 255};
    });
    COverlayFilter* filter = MakeFilter(Document({MaskSpec{{{0.5f}}}}, {OverlaySpec{media}}));
    for (PixelFormat f : formats) {
        TestFrame src(4, 3, f), dst(4, 3, f);
        Pattern(src);
        ASSERT_TRUE(Render(filter, src, dst));
        // The source does not appear in the expected value: with media alpha 255 and mix 1 nothing
        // below the overlay shows. Run the other way round, the mask item's Brighten would work on
        // the media colours and the comparison would fail.
        ExpectPixels(dst, [&](int x, int y) { return ToRGBA(RGBA8{uint8_t(10 * x), uint8_t(20 * y), 99, 255}); },
                     Tolerance(f));
    }
    filter->Release();
}

// A pixel of src with the one-link chain l shown where src's alpha (or its
// inverse) says, blended as the format does.
RGBA SourceMasked(const TestFrame& src, int x, int y, const LinkSpec& l, bool invert, PixelFormat f) {
    const RGBA s = src.Get(x, y), r = Chain(s, {l}, EightBit(f));
    const int m = invert ? 255 - src.Get8(x, y).a : src.Get8(x, y).a;
    auto mix = [&](float a, float b) {
        // The weighted sum is cut down, not rounded: levels 10 and 250 with m = 128 give 33270 /
        // 255 = 130.47, so 130. The 1e-3 guards sums that are whole numbers in exact arithmetic,
        // such as alpha blended with itself, against float error that would drop them a full
        // level.
        if (EightBit(f)) return std::floor((a * 255 * (255 - m) + b * 255 * m) / 255 + 1e-3f) / 255;
        return a * (1 - m / 255.0f) + b * (m / 255.0f);
    };
    return RGBA{mix(s.r, r.r), mix(s.g, r.g), mix(s.b, r.b), mix(s.a, r.a)};
}

// Source mask: the picture's alpha decides where the result shows.
TEST_F(OverlayCPU, MaskFromTheSource) {
    const LinkSpec l{0.5f};
    for (bool invert : {false, true}) {
        COverlayFilter* filter = MakeFilter(Document({MaskSpec{{l}, 1, "", invert}}));
        for (PixelFormat f : formats) {
            SCOPED_TRACE(testing::Message() << "invert " << invert << " format " << f);
            TestFrame src(4, 2, f), dst(4, 2, f);
            Pattern(src);
            ASSERT_TRUE(Render(filter, src, dst));
            // In Pattern's alpha, column 0 shows the source, column 1 a blend and the others the
            // full result; invert swaps the outer cases and turns 128 into 127.
            ExpectPixels(dst, [&](int x, int y) { return SourceMasked(src, x, y, l, invert, f); }, Tolerance(f));
        }
        filter->Release();
    }
}

// Mask effects and "Invert" work on their own pictures: the source, which an
// 8-bit BGRA render reads in place, keeps its pixels.
TEST_F(OverlayCPU, MaskChainLeavesTheSourceAlone) {
    const LinkSpec l{0.5f};
    for (size_t links : {1u, 2u, 3u})
        for (bool invert : {false, true}) {
            // One, two and three mask links are tried because the number of passes decides which
            // pictures the chain reads and writes in turn.
            COverlayFilter* filter =
                MakeFilter(Document({MaskSpec{{l}, 1, "", invert, std::vector<LinkSpec>(links, LinkSpec{0.3f})}}));
            for (PixelFormat f : formats) {
                SCOPED_TRACE(testing::Message() << links << " links, invert " << invert << " format " << f);
                TestFrame src(5, 3, f), before(5, 3, f), dst(5, 3, f);
                Pattern(src);
                Pattern(before);
                ASSERT_TRUE(Render(filter, src, dst));
                EXPECT_EQ(MaxDifference(src, before), 0.0f);
                // The expected value has no trace of the mask links: they change colour only, and
                // the mask is taken from alpha.
                ExpectPixels(dst, [&](int x, int y) { return SourceMasked(src, x, y, l, invert, f); }, Tolerance(f));
            }
            filter->Release();
        }
}

// A render into its own source gives what a render into another picture
// gives: the chain's picture cannot go to a destination the blend still
// reads the source from.
TEST_F(OverlayCPU, MaskItemInPlace) {
    for (bool invert : {false, true}) {
        COverlayFilter* filter = MakeFilter(Document({MaskSpec{{{0.5f}}, 1, "", invert, {LinkSpec{0.3f}}}}));
        for (PixelFormat f : formats) {
            SCOPED_TRACE(testing::Message() << "invert " << invert << " format " << f);
            // "same" serves as both source and destination, while "dst" holds the result of the
            // ordinary render it must match exactly.
            TestFrame src(5, 3, f), dst(5, 3, f), same(5, 3, f);
            Pattern(src);
            Pattern(same);
            ASSERT_TRUE(Render(filter, src, dst));
            ASSERT_TRUE(Render(filter, same, same));
            EXPECT_EQ(MaxDifference(dst, same), 0.0f);
        }
        filter->Release();
    }
}

TEST_F(OverlayCPU, ShowMask) {
    for (int source : {0, 1}) {
        COverlayFilter* filter = MakeFilter(Document({MaskSpec{{{0.5f}}, source, "", false, {}, 1.0f, 0, true}}));
        for (PixelFormat f : formats) {
            TestFrame src(4, 2, f), dst(4, 2, f);
            Pattern(src);
            ASSERT_TRUE(Render(filter, src, dst));
            ExpectPixels(
                dst,
                [&](int x, int y) {
                    // With no mask to draw, the source comes through unchanged even though the
                    // item has an effect that would have altered it.
                    if (source == 0) return src.Get(x, y);
                    const float m = src.Get8(x, y).a / 255.0f;
                    // The mask value goes to all three colours with full alpha: column 1, with
                    // source alpha 128, becomes (128, 128, 128, 255).
                    return RGBA{m, m, m, 1.0f};
                },
                Tolerance(f));
        }
        filter->Release();
    }
}

// "Mixing" with a mix below 1 and the colour modes against their arithmetic
// (Screen, Multiply keep the source's alpha).
TEST_F(OverlayCPU, MixAndModes) {
    const LinkSpec l{0.4f};
    COverlayFilter* mixed = MakeFilter(Document({MaskSpec{{l}, 0, "", false, {}, 0.25f}}));
    for (PixelFormat f : formats) {
        TestFrame src(4, 2, f), dst(4, 2, f);
        Pattern(src);
        ASSERT_TRUE(Render(mixed, src, dst));
        ExpectPixels(
            dst,
            [&](int x, int y) {
                const RGBA s = src.Get(x, y), r = Chain(s, {l}, EightBit(f));
                return RGBA{0.75f * s.r + 0.25f * r.r, 0.75f * s.g + 0.25f * r.g, 0.75f * s.b + 0.25f * r.b, s.a};
            },
            EightBit(f) ? 1.01f / 255 : 1e-5f);
    }
    mixed->Release();

    COverlayFilter* screen = MakeFilter(Document({MaskSpec{{l}, 0, "", false, {}, 1.0f, 3}}));
    TestFrame src(4, 2, PF_BGRA32F), dst(4, 2, PF_BGRA32F);
    Pattern(src);
    ASSERT_TRUE(Render(screen, src, dst));
    ExpectPixels(
        dst,
        [&](int x, int y) {
            const RGBA s = src.Get(x, y), r = Chain(s, {l}, false);
            // Screen never darkens values in 0..1: 0.5 with 0.5 gives 1 - 0.5 * 0.5 = 0.75. It is
            // checked in float only, so the formula is compared without any 8-bit rounding.
            auto sc = [](float a, float b) { return 1 - (1 - b) * (1 - a); };
            return RGBA{sc(r.r, s.r), sc(r.g, s.g), sc(r.b, s.b), s.a};
        },
        1e-5f);
    screen->Release();
}

// Modes past the last one are held to the last one; the source is never
// written (one value would otherwise run the hue mix on it in place).
TEST_F(OverlayCPU, BlendingModeOutOfRangeIsClamped) {
    COverlayFilter* last = MakeFilter(Document({MaskSpec{{{0.3f}}, 0, "", false, {}, 1.0f, 9}}));
    for (int mode : {10, 11, 12, 50, -3}) {
        COverlayFilter* filter = MakeFilter(Document({MaskSpec{{{0.3f}}, 0, "", false, {}, 1.0f, mode}}));
        // A negative mode must act like mode 0, the default of MaskSpec, and modes above 9 like
        // mode 9. In the second case the pointer only borrows the filter held by "last".
        COverlayFilter* expected = mode < 0 ? MakeFilter(Document({MaskSpec{{{0.3f}}}})) : last;
        for (PixelFormat f : formats) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " format " << f);
            TestFrame src(4, 2, f), dst(4, 2, f), ref(4, 2, f), copy(4, 2, f);
            Pattern(src);
            Pattern(copy);
            ASSERT_TRUE(Render(filter, src, dst));
            EXPECT_EQ(MaxDifference(src, copy), 0.0f) << "the source stays as it was";
            ASSERT_TRUE(Render(expected, src, ref));
            EXPECT_EQ(MaxDifference(dst, ref), 0.0f);
        }
        // Only a filter made inside this loop is released here; "last" is needed by later rounds
        // and is released once after them.
        if (expected != last) expected->Release();
        filter->Release();
    }
    last->Release();
}

// The hue blend: 8-bit through the toolkit's mode, float through its own
// arithmetic; both give the same picture within 8-bit rounding.
TEST_F(OverlayCPU, HueBlendOnEveryFormat) {
    COverlayFilter* filter = MakeFilter(Document({MaskSpec{{{0.0f, true}}, 0, "", false, {}, 1.0f, 1}}));
    // Holds the float result the other formats are compared with. It is filled in the first loop
    // and used in the second, so the order of the formats in the list does not matter.
    TestFrame ref(4, 2, PF_BGRA32F);
    for (PixelFormat f : formats) {
        TestFrame src(4, 2, f), dst(4, 2, f);
        Pattern(src);
        ASSERT_TRUE(Render(filter, src, dst)) << f;
        if (f == PF_BGRA32F) {
            ASSERT_TRUE(Render(filter, src, ref));
            EXPECT_GT(MaxDifference(src, dst), 0.05f) << "the hue moved";
        }
    }
    for (PixelFormat f : formats) {
        TestFrame src(4, 2, f), dst(4, 2, f);
        Pattern(src);
        ASSERT_TRUE(Render(filter, src, dst));
        // The limit of 12/255 is about 0.047, just under the 0.05 the float picture is known to
        // have moved, so a format that merely copied the source would not pass.
        EXPECT_LE(MaxDifference(dst, ref), 12.0f / 255) << f << " (8-bit hue steps)";
    }
    filter->Release();
}

// A chain that fails leaves the item out: the picture passes unchanged
// instead of a blend of pixels nobody wrote.
TEST_F(OverlayCPU, FailedChainSkipsTheItem) {
    COverlayFilter* filter = MakeFilter(Document({MaskSpec{{{0.5f, false, 1, "Unknown"}}, 1}}));
    for (PixelFormat f : formats) {
        TestFrame src(4, 2, f), dst(4, 2, f);
        Pattern(src);
        // Fills the destination with a recognisable colour, so that a render that skips the item
        // and also forgets to copy the source is caught.
        dst.Fill8({1, 2, 3, 4});
        ASSERT_TRUE(Render(filter, src, dst));
        EXPECT_EQ(MaxDifference(src, dst), 0.0f);
    }
    filter->Release();
    // An item whose chain fails next to one that works: the second still runs.
    COverlayFilter* two = MakeFilter(Document({MaskSpec{{{0.5f, false, 1, "Unknown"}}}, MaskSpec{{{0.5f}}}}));
    TestFrame src(4, 2, PF_BGRA8), dst(4, 2, PF_BGRA8);
    Pattern(src);
    ASSERT_TRUE(Render(two, src, dst));
    ExpectPixels(dst, [&](int x, int y) { return Chain(src.Get(x, y), {{0.5f}}, true); }, Tolerance(PF_BGRA8));
    two->Release();
}

// A chain of two effects runs through a temporary frame that it takes from
// the host (and gives back); memory refused anywhere leaves nothing taken.
TEST_F(OverlayCPU, ChainTemporaryComesFromTheHost) {
    TestHost::CountingAllocator& memory = host.Allocator();
    const std::vector<std::vector<LinkSpec>> chains = {{{0.25f}}, {{0.25f}, {0.5f}}};
    size_t taken[2] = {};
    for (size_t i = 0; i < chains.size(); ++i) {
        COverlayFilter* filter = MakeFilter(Document({MaskSpec{chains[i]}}));
        TestFrame src(5, 3, PF_BGRA32F), dst(5, 3, PF_BGRA32F);
        Pattern(src);
        // The first render runs with memory available and counts its allocations; that number then
        // sets how many separate points of refusal the loop below tries.
        const size_t before = memory.Allocations();
        ASSERT_TRUE(Render(filter, src, dst));
        taken[i] = memory.Allocations() - before;
        for (size_t n = 0; n < taken[i]; ++n) {
            memory.FailAfter(n);
            // The result is ignored on purpose, as the render may fail or skip the item. What
            // counts is that, with n requests granted and the next refused, neither a block nor a
            // picture stays allocated.
            Render(filter, src, dst);
            // Allocation must work again before the next round, which sets its own point of
            // refusal.
            memory.SetFailAll(false);
            EXPECT_EQ(memory.LiveBlocks() + memory.LivePictures(), 0u) << "refused after " << n;
        }
        filter->Release();
    }
    // Both filters differ only in the second link, so the single extra allocation can be put down
    // to the picture between the two links.
    EXPECT_EQ(taken[1], taken[0] + 1) << "the chain's temporary";
}

// Two, three and four successful items alternate through the temporary.
TEST_F(OverlayCPU, ItemsAlternateBuffers) {
    // Even and odd counts end in different buffers, so both are needed to show that the last
    // result reaches the destination.
    for (size_t n : {2u, 3u, 4u}) {
        std::vector<MaskSpec> masks(n, MaskSpec{{{0.2f}}});
        COverlayFilter* filter = MakeFilter(Document(masks));
        for (PixelFormat f : formats) {
            TestFrame src(5, 2, f), dst(5, 2, f);
            Pattern(src);
            ASSERT_TRUE(Render(filter, src, dst));
            // Each item has to read the result of the one before: n items equal one chain of n
            // links. An item that read the original source would leave fewer passes visible.
            ExpectPixels(dst, [&](int x, int y) { return Chain(src.Get(x, y), std::vector<LinkSpec>(n, {0.2f}), EightBit(f)); },
                         Tolerance(f));
        }
        filter->Release();
    }
}

TEST_F(OverlayCPU, OverlayItem) {
    const std::string png = Media::Get().Png("over.png", 4, 3, MediaColour);
    const std::string bmp = Media::Get().Bmp("over.bmp", 4, 3, MediaColour);
    // The two files hold the same picture with opposite row order, so together with the flipped
    // and negative layouts any mistake in orientation shows up as a vertical mirror.
    for (const std::string& media : {png, bmp})
        for (bool srcFlipped : {true, false})
            for (bool negative : {false, true}) {
            // Uses a mode other than the default, so mix 0 has to cancel the whole blend and not
            // just plain mixing.
            COverlayFilter* mix0 = MakeFilter(Document({}, {OverlaySpec{media, {}, 3, 0.0f}}));
            COverlayFilter* normal = MakeFilter(Document({}, {OverlaySpec{media}}));
            for (PixelFormat f : formats) {
                SCOPED_TRACE(testing::Message() << media << " flipped " << srcFlipped << " negative " << negative
                                                << " format " << f);
                TestFrame src(4, 3, f, srcFlipped, negative), dst(4, 3, f, srcFlipped, negative);
                Pattern(src);
                ASSERT_TRUE(Render(mix0, src, dst));
                EXPECT_EQ(MaxDifference(src, dst), 0.0f) << "mix 0 is the source";
                ASSERT_TRUE(Render(normal, src, dst));
                // Straight-alpha "over": the picture the right way up whatever the orientations.
                ExpectPixels(
                    dst,
                    [&](int x, int y) {
                        const RGBA m = ToRGBA(MediaColour(x, y)), s = src.Get(x, y);
                        const float k = s.a * (1 - m.a);
                        // At (0,0) the source is transparent, so k = 0 and red is 40 * 128 / 255,
                        // about level 20, with alpha 128. At (2,0) the source is opaque, the
                        // weights 128/255 and 127/255 add up to 1 and alpha is full.
                        return RGBA{m.r * m.a + s.r * k, m.g * m.a + s.g * k, m.b * m.a + s.b * k, m.a + k};
                    },
                    EightBit(f) ? 1.01f / 255 : 1e-5f);
            }
            mix0->Release();
            normal->Release();
        }
}

TEST_F(OverlayCPU, MediaMaskAndMissingMedia) {
    const std::string media = Media::Get().Png("mask.png", 4, 2, [](int x, int) {
        // The colours are black on purpose: only alpha, 0, 85, 170 and 255 from left to right, may
        // act as the mask.
        return RGBA8{0, 0, 0, uint8_t(x * 85)};
    });
    COverlayFilter* filter = MakeFilter(Document({MaskSpec{{{1.0f}}, 2, media}}));
    TestFrame src(4, 2, PF_ARGB32F), dst(4, 2, PF_ARGB32F);
    Pattern(src);
    ASSERT_TRUE(Render(filter, src, dst));
    ExpectPixels(
        dst,
        [&](int x, int y) {
            const RGBA s = src.Get(x, y);
            const float k = x * 85 / 255.0f;
            // Amount 1 turns every colour white, so the result is the source moved towards 1 by k.
            // At (1,0) red is 48/255 and k is 1/3, which gives about 0.459. Alpha stays that of
            // the source.
            return RGBA{s.r * (1 - k) + k, s.g * (1 - k) + k, s.b * (1 - k) + k, s.a};
        },
        1e-5f);
    filter->Release();
    for (const std::string& bad : {std::string(""), std::string("/no/such/file.png")}) {
        COverlayFilter* missing = MakeFilter(Document({MaskSpec{{{1.0f}}, 2, bad}}, {OverlaySpec{bad}}));
        // Missing media is no error of the whole render. The destination still holds the previous
        // result at first, so the match with the source shows that it was written again.
        ASSERT_TRUE(Render(missing, src, dst));
        EXPECT_EQ(MaxDifference(src, dst), 0.0f) << "both items fail and are skipped";
        missing->Release();
    }
}

// A filter parameter mapped into a link reaches the effect through the
// host of the render.
TEST_F(OverlayCPU, MappedParameters) {
    // The link's own amount of 0.9 must be overridden by the mapping. The target leads to the
    // first mask, its first effect list, the first link there, and that link's type 2 value.
    COverlayFilter* filter = MakeFilter(Document(
        {MaskSpec{{{0.9f}}}}, {},
        R"(<parameter name="Amount" type="2" value="0.5"><mapping target="mask/0/effectlist/0/effect/0/2/0" min="0" max="0.5"/></parameter>)"));
    EffectParamSetup s;
    ASSERT_TRUE(filter->EnumParam(0, &s));
    EXPECT_STREQ(s.szName, "Amount");
    for (float v : {0.0f, 0.6f, 1.0f}) {
        host.SetSlider(0, v);
        TestFrame src(3, 2, PF_BGRA32F), dst(3, 2, PF_BGRA32F);
        Pattern(src);
        ASSERT_TRUE(Render(filter, src, dst));
        // The slider range 0..1 is stretched over min..max, here 0..0.5: a slider at 0.6 must
        // reach the effect as 0.3.
        ExpectPixels(dst, [&](int x, int y) { return Chain(src.Get(x, y), {{0.5f * v}}, false); }, 1e-5f);
    }
    EXPECT_EQ(filter->Params().Source()->GetHost(), nullptr) << "the host is let go after the render";
    filter->Release();
}

// Renders of one instance on several threads wait for each other: each sees
// its own host's values.
TEST_F(OverlayCPU, ConcurrentRendersOfOneInstance) {
    // The mapping has no min or max, so the slider value arrives unscaled and each thread expects
    // its own amount: 0, 0.2, 0.4 or 0.6.
    COverlayFilter* filter = MakeFilter(Document(
        {MaskSpec{{{0.9f}}}}, {},
        R"(<parameter type="2"><mapping target="mask/0/effectlist/0/effect/0/2/0"/></parameter>)"));
    std::vector<std::thread> threads;
    // The threads only count their failures in an atomic, and the one assertion is made after they
    // have been joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            TestHost::VideoHost own;
            own.SetSlider(0, 0.2f * t);
            for (int i = 0; i < 25; ++i) {
                TestFrame src(8, 4, PF_BGRA32F), dst(8, 4, PF_BGRA32F);
                Pattern(src);
                RenderInfo info = ProgressiveInfo();
                if (!filter->Render(&own, src.Ptr(), nullptr, dst.Ptr(), &info)) ++wrong;
                const float expected = Chain(src.Get(3, 2), {{0.2f * t}}, false).g;
                // One pixel is enough: an amount taken from another thread's host would shift
                // green, which starts at 60 + 23 * 2 = 106 here, far beyond the tolerance.
                if (std::fabs(dst.Get(3, 2).g - expected) > 1e-5f) ++wrong;
            }
        });
    // Every thread must be finished before the release below, since they all render through the
    // same filter pointer.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
    filter->Release();
}

// Null source, destination or host, a destination in another format and a format the filter does
// not handle must each make Render return false. A frame one pixel wide is small but valid and has
// to succeed.
TEST_F(OverlayCPU, BadFrames) {
    COverlayFilter* filter = MakeFilter(Document({MaskSpec{{{0.5f}}}}));
    TestFrame src(4, 2, PF_BGRA8), dst(4, 2, PF_BGRA8), other(4, 2, PF_ARGB8), plane(4, 2, PF_Plane8);
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(filter->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(filter->Render(&host, src.Ptr(), nullptr, nullptr, &info));
    EXPECT_FALSE(filter->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(filter->Render(&host, src.Ptr(), nullptr, other.Ptr(), &info));
    EXPECT_FALSE(filter->Render(&host, plane.Ptr(), nullptr, plane.Ptr(), &info));
    TestFrame one(1, 5, PF_BGRA8), oneOut(1, 5, PF_BGRA8);
    Pattern(one);
    EXPECT_TRUE(filter->Render(&host, one.Ptr(), nullptr, oneOut.Ptr(), &info));
    filter->Release();

    // An item effect made directly, without a filter to give it links, refuses to render; it does
    // not fall back to copying.
    IVideoEffect* mask = CreateItemEffect(false);
    EXPECT_FALSE(mask->Render(&host, src.Ptr(), nullptr, dst.Ptr(), &info)) << "no source effects";
    mask->Release();
}

// Calls the two CPU helpers directly with one pixel for each case of the mask: opaque, transparent
// and half. The mask colours are black, so only its alpha can be what counts.
TEST(ItemMasks, BlendByMaskAndDrawMask) {
    TestFrame src(3, 1, PF_BGRA8), result(3, 1, PF_BGRA8), dst(3, 1, PF_BGRA8), mask(3, 1, PF_BGRA8);
    src.Fill8({10, 20, 30, 40});
    result.Fill8({250, 200, 150, 100});
    mask.Set8(0, 0, {0, 0, 0, 255});
    mask.Set8(1, 0, {0, 0, 0, 0});
    mask.Set8(2, 0, {0, 0, 0, 128});
    // The CFrame objects are views of the test frames: what is written through d is read back from
    // dst.
    CFrame s, r, d, m;
    s.Init(src.Ptr());
    r.Init(result.Ptr());
    d.Init(dst.Ptr());
    m.Init(mask.Ptr());
    ASSERT_TRUE(COverlayMaskRenderEffect::BlendByMask(&s, &r, &d, &m));
    EXPECT_EQ(dst.Get8(0, 0), (RGBA8{250, 200, 150, 100}));
    EXPECT_EQ(dst.Get8(1, 0), (RGBA8{10, 20, 30, 40}));
    EXPECT_EQ(dst.Get8(2, 0).r, (10 * 127 + 250 * 128) / 255);
    EXPECT_EQ(dst.Get8(2, 0).a, (40 * 127 + 100 * 128) / 255);
    ASSERT_TRUE(COverlayMaskRenderEffect::DrawMask(&m, &d));
    EXPECT_EQ(dst.Get8(2, 0), (RGBA8{128, 128, 128, 255}));
    TestFrame planeOut(3, 1, PF_Plane8);
    CFrame p;
    p.Init(planeOut.Ptr());
    // A single-plane format is refused both as an input of the blend and as the target of the
    // drawn mask.
    EXPECT_FALSE(COverlayMaskRenderEffect::BlendByMask(&p, &r, &d, &m));
    EXPECT_FALSE(COverlayMaskRenderEffect::DrawMask(&m, &p));
}

// --- GPU ------------------------------------------------------------------------------------------------------

class OverlayGL : public GLEffectTest {
protected:
    // CPU and GPU renders of one document over every format, both
    // orientations and both mixed pairs, compared as seen (the CPU works in
    // memory rows, so it renders into a frame of the source's orientation);
    // the GPU road must really run the linked effects.
    void ExpectParity(const std::string& document, float tol8, float tolF, bool expectGpuEffects = true) {
        COverlayFilter* filter = MakeFilter(document);
        for (PixelFormat f : kHostFormats)
            for (int pair = 0; pair < 4; ++pair) {
                // The two low bits of pair cover the four combinations: 0 neither flipped, 1 only
                // the source, 2 only the destination, 3 both.
                const bool flipped = pair & 1, dstFlipped = pair & 2;
                SCOPED_TRACE(testing::Message() << "format " << f << " flipped " << flipped << " destination "
                                                << dstFlipped);
                TestFrame src(6, 4, f, flipped), cpu(6, 4, f, flipped), gpu(6, 4, f, dstFlipped);
                Pattern(src);
                ASSERT_TRUE(RenderCPU(filter, host, src, cpu));
                const int before = CFakeBrighten::s_nGpuRenders;
                ASSERT_TRUE(RenderGPU(filter, *host, src, gpu)) << host->LastShaderError();
                if (expectGpuEffects) {
                    // Without this check a render that quietly fell back to the CPU would match
                    // perfectly and prove nothing. Documents without any link have to pass false,
                    // as no effect can raise the counter.
                    EXPECT_GT(CFakeBrighten::s_nGpuRenders, before) << "the GPU road ran";
                }
                EXPECT_LE(MaxDifference(cpu, gpu), EightBit(f) ? tol8 : tolF);
            }
        filter->Release();
    }
};

TEST_F(OverlayGL, ChainsMatchTheCPU) {
    ExpectParity(Document({MaskSpec{{{0.5f}}}}), 1.01f / 255, 1e-5f);
    ExpectParity(Document({MaskSpec{{{0.25f}, {0.0f, true}}}}), 1.01f / 255, 1e-5f);
    ExpectParity(Document({MaskSpec{{{0.2f}, {0.0f, true}, {0.3f}}}}), 1.01f / 255, 1e-5f);
    ExpectParity(Document({MaskSpec{{{0.9f, false, 0}, {0.1f, true}}}}), 1.01f / 255, 1e-5f);
}

// Even numbers of items end with the final pass drawing into the
// destination, which must get the destination's own channel order.
TEST_F(OverlayGL, ItemCountsMatchTheCPU) {
    // With no items the GPU has to copy exactly, hence the zero tolerances.
    ExpectParity("<OverlayFilter/>", 0, 0, false);
    // Rounding differences can add up from item to item, so the 8-bit limit is two levels here
    // instead of one.
    for (size_t n : {2u, 3u, 4u}) ExpectParity(Document(std::vector<MaskSpec>(n, MaskSpec{{{0.2f}}})), 2.01f / 255, 1e-5f);
}

TEST_F(OverlayGL, MasksMatchTheCPU) {
    ExpectParity(Document({MaskSpec{{{0.5f}}, 1}}), 1.01f / 255, 1e-5f);
    ExpectParity(Document({MaskSpec{{{0.5f}}, 1, "", true}}), 1.01f / 255, 1e-5f);
    ExpectParity(Document({MaskSpec{{{0.5f}}, 1, "", false, {{0.0f, true}}}}), 1.01f / 255, 1e-5f);
    ExpectParity(Document({MaskSpec{{{0.5f}}, 1, "", false, {}, 1.0f, 0, true}}), 1.01f / 255, 1e-5f);
    // Showing the mask with source 0 gives back the source exactly, yet the default argument still
    // demands that the linked effect was run on the GPU.
    ExpectParity(Document({MaskSpec{{{0.5f}}, 0, "", false, {}, 1.0f, 0, true}}), 0, 0);
    // Drawn at the 6 by 4 size of the frames in ExpectParity, so mask pixels and picture pixels
    // correspond one to one.
    const std::string media = Media::Get().Png("glmask.png", 6, 4, MediaColour);
    ExpectParity(Document({MaskSpec{{{0.5f}}, 2, media}}), 1.01f / 255, 1e-5f);
}

TEST_F(OverlayGL, MixAndModesMatchTheCPU) {
    ExpectParity(Document({MaskSpec{{{0.4f}}, 0, "", false, {}, 0.25f}}), 1.01f / 255, 1e-5f);
    // Mode 12 lies past the last mode, so this also checks that the GPU clamps it the way the CPU
    // does.
    for (int mode : {3, 4, 5, 6, 12})
        ExpectParity(Document({MaskSpec{{{0.4f}}, 0, "", false, {}, 1.0f, mode}}), 2.01f / 255, 2e-5f);
}

TEST_F(OverlayGL, OverlaysMatchTheCPU) {
    const std::string png = Media::Get().Png("glover.png", 6, 4, MediaColour);
    const std::string bmp = Media::Get().Bmp("glover.bmp", 6, 4, MediaColour);
    // This overlay and the next have no links, so the check for GPU effect renders is turned off
    // for them.
    ExpectParity(Document({}, {OverlaySpec{png}}), 2.01f / 255, 1e-5f, false);
    ExpectParity(Document({}, {OverlaySpec{bmp, {}, 0, 0.5f}}), 2.01f / 255, 1e-5f, false);
    ExpectParity(Document({}, {OverlaySpec{png, {{0.3f}}, 3}}), 2.01f / 255, 1e-5f);
    // A masked item followed by an overlay checks the passage from one kind of item to the other
    // on the GPU, with a mix between 0 and 1 and a flipped file.
    ExpectParity(Document({MaskSpec{{{0.5f}}, 1}}, {OverlaySpec{bmp, {}, 5, 0.75f}}), 2.01f / 255, 1e-5f);
}

TEST_F(OverlayGL, CapabilitiesFoldTheLinkedEffects) {
    COverlayFilter* filter = MakeFilter(Document({MaskSpec{{{0.5f}, {0.2f}}}}));
    void* out = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
    auto* gpu = static_cast<IVideoGPUEffect*>(out);
    struct Bigger {
        GPUCaps caps;
        // Makes the caller's record larger than GPUCaps, as if it came from a host with a longer
        // structure.
        uint8_t more[20];
    } record{};
    // Reset first, so that a size left over from an earlier query cannot satisfy the check below.
    CFakeBrighten::s_nLastCapsSize = 0;
    ASSERT_TRUE(gpu->GetGPUCaps(host, host->Context(), &record.caps, sizeof(record)));
    EXPECT_EQ(record.caps.usable, 1);
    // The caller's larger size must not be handed on: an effect told that its record is longer
    // than it is could write past the end of it.
    EXPECT_EQ(CFakeBrighten::s_nLastCapsSize, static_cast<unsigned>(sizeof(GPUCaps)))
        << "the linked effects get the size of the record they are given";
    // QueryInterface gave out a reference of its own, so it is released in addition to the one
    // MakeFilter returned.
    gpu->Release();
    filter->Release();

    COverlayFilter* unknown = MakeFilter(Document({MaskSpec{{{0.5f, false, 1, "Unknown"}, {0.2f}}}}));
    GPUCaps caps{};
    // Here one unusable link does not spoil the answer for the rest of the chain, although
    // rendering such a chain fails and leaves the item out.
    EXPECT_TRUE(unknown->GetGPUCaps(host, host->Context(), &caps, sizeof(caps))) << "links without effect are skipped";
    unknown->Release();
}

TEST_F(OverlayGL, FailedChainSkipsTheItemOnTheGPU) {
    COverlayFilter* filter = MakeFilter(Document({MaskSpec{{{0.5f, false, 1, "Unknown"}}, 1}}));
    TestFrame src(4, 2, PF_ARGB8), gpu(4, 2, PF_ARGB8);
    Pattern(src);
    // The render as a whole must still report success and deliver the source unchanged, as the CPU
    // does for the same document.
    ASSERT_TRUE(RenderGPU(filter, *host, src, gpu));
    EXPECT_EQ(MaxDifference(src, gpu), 0.0f);
    filter->Release();
}

}  // namespace
