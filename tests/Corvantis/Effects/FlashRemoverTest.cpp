// "Devur Izidevo Zoz": tables, band brightness, frame-sequence scenarios on
// hosts that fetch any frame and on sequential hosts, the frame caches with
// their idle expiry, and the faults the stores once had.
#include "EffectCase.h"
#include "FlashRemover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace efftest;
using TestHost::RGBA;
using TestHost::TestFrame;

namespace {

// BandBrightness writes its band weights out for 16 rows, so a change of kH means working out
// those expected sums again.
constexpr int kW = 16, kH = 16;
constexpr int kMarkX = 8, kMarkY = 2;  // away from both diagonals of the X

// Each test instance gets an identifier of its own, so the process-wide
// stores never mix tests.
unsigned NewId() {
    // Atomic because ConcurrentInstances calls this from several threads at once, and two of them
    // must not draw the same identifier by chance.
    static std::atomic<unsigned> next{1000};
    return next++;
}

// The identifier is set before the first render because the process-wide stores are looked up by
// it; a fresh effect still carries 0xFFFFFFFF. The caller owns the returned reference and gives it
// back with Release.
IVideoEffect* NewEffect(unsigned id) {
    auto* e = new CFlashRemoverPro;
    e->SetId(id);
    return e;
}

// Frames of flat grey levels; frame i carries its index in one pixel.
struct Clip {
    // The marker is stored in red as (i + 1) * 4 of 255, so frame 0 gives 4 and black stays free
    // to mean "no frame". Steps of 4 leave room for rounding. The code passes 255 after index 62,
    // so longer clips can't be told apart by marker in 8-bit formats.
    Clip(const std::vector<float>& levels, PixelFormat format = PF_BGRA8, bool flipped = true, bool neg = false) {
        for (size_t i = 0; i < levels.size(); ++i) {
            frames.emplace_back(new TestFrame(kW, kH, format, flipped, neg));
            frames.back()->Fill(RGBA{levels[i], levels[i], levels[i], 1});
            frames.back()->Set(kMarkX, kMarkY, RGBA{(i + 1) * 4 / 255.0f, levels[i], levels[i], 1});
        }
    }
    std::vector<FrameParams> Params() {
        std::vector<FrameParams> p;
        for (auto& f : frames) p.push_back(f->Params());
        return p;
    }
    int Size() const { return static_cast<int>(frames.size()); }
    // Held by pointer so that a frame keeps its address while the vector grows.
    std::vector<std::unique_ptr<TestFrame>> frames;
};

// Describes frame i of an n-frame clip at 25 frames per second, with flags naming the timing
// fields that are filled in. Frame 5 of 12 gets time 0.2 and duration 0.48.
RenderInfo InfoFor(int i, int n) {
    RenderInfo info = ProgressiveInfo();
    info.size = 64;
    info.flags = RI_Time | RI_Duration | RI_FPS | RI_FrameIndex;
    info.fps = 25;
    info.time = i / 25.0;
    info.duration = n / 25.0;
    info.frameIndex = i;
    return info;
}

// The frame index a rendered picture shows (-1 for none).
int MarkerOf(const TestFrame& f) {
    // Undoes the coding of Clip: frame 5 is stored as 24, and 24 / 4 - 1 gives 5. Red 0 gives -1,
    // which is also what a destination still holding its green fill reads as.
    return static_cast<int>(std::lround(f.Get(kMarkX, kMarkY).r * 255 / 4)) - 1;
}

// Colour of the X that test mode draws over a picture; None covers plain and replaced pictures
// alike.
enum class Mark { None, Red, Blue };

// Level is the grey of the source at the same pixel. A picture replaced by its neighbour differs
// from level but is still grey, so neither colour test holds and the last line returns None; only
// a lead of 0.2 between red and blue counts as a mark.
Mark MarkOf(const TestFrame& f, float level) {
    const RGBA c = f.Get(2, 2);  // on the diagonal
    if (std::fabs(c.r - level) < 0.02f && std::fabs(c.b - level) < 0.02f) return Mark::None;
    if (c.r > c.b + 0.2f) return Mark::Red;
    if (c.b > c.r + 0.2f) return Mark::Blue;
    return Mark::None;
}

// Defaults are loaded first, since loading them afterwards would overwrite the three values. Both
// sliders take positions from 0 to 1, not units: 0.2 for maxFrames means a limit of 2 frames.
void SetParams(TestHost::VideoHost& host, IVideoEffect* e, float sensitivity, float maxFrames, bool test) {
    host.LoadDefaults(e);
    host.SetSlider(0, sensitivity);
    host.SetSlider(1, maxFrames);
    host.SetCheck(2, test);
}

// Renders frame `frame` of the clip (a sequential host gets every frame from
// 0 in order) into a destination top row first or not; the last output.
struct Outcome {
    // Index read from the marker: -1 if the picture has none, -2 if nothing was read yet.
    int shows;
    Mark mark;
};
// With time access a single render is enough, because the effect fetches the neighbours from the
// host itself. A sequential host must run from frame 0 so that the effect's cache holds the frames
// before the one under test. The new identifier makes both start with empty stores.
Outcome RenderClip(Clip& clip, int frame, bool timeAccess, float sensitivity, float maxFrames, bool test,
                   int sequence = 1, bool dstFlipped = true) {
    IVideoEffect* e = NewEffect(NewId());
    TestHost::VideoHost host;
    SetParams(host, e, sensitivity, maxFrames, test);
    // The second argument is 1 for a host that can hand out any frame and 0 for a sequential one;
    // the third identifies the sequence, which the caches and the memo use to keep footage apart.
    host.SetHostInfo("test", timeAccess ? 1 : 0, sequence);
    host.SetClip(clip.Params());
    TestFrame dst(kW, kH, clip.frames[0]->Format(), dstFlipped);
    Outcome out{-2, Mark::None};
    for (int i = timeAccess ? frame : 0; i <= frame; ++i) {
        // Wipes the previous output, so a render that reports success without writing reads as
        // marker -1 instead of the index left by the frame before.
        dst.Fill(RGBA{0, 1, 0, 1});
        RenderInfo info = InfoFor(i, clip.Size());
        EXPECT_TRUE(e->Render(&host, clip.frames[i]->Ptr(), nullptr, dst.Ptr(), &info));
    }
    out.shows = MarkerOf(dst);
    out.mark = MarkOf(dst, clip.frames[frame]->Get(2, 2).r);
    // Frames the effect fetched must all be back with the host once rendering is over, with no
    // wrong releases among them.
    EXPECT_EQ(host.OutstandingFrames(), 0u);
    EXPECT_EQ(host.BadFrameReleases(), 0u);
    e->Release();
    return out;
}

// Expands {count, level} runs into one level per frame: {5, .3}, {1, .9}, {6, .3} makes 12 frames
// with the flash at index 5.
std::vector<float> Levels(std::initializer_list<std::pair<int, float>> runs) {
    std::vector<float> v;
    for (auto& r : runs) v.insert(v.end(), r.first, r.second);
    return v;
}

}  // namespace

TEST(FlashRemover, Tables) {
    IVideoEffect* e = NewEffect(NewId());
    EXPECT_STREQ(e->GetName(), "Devur Izidevo Zoz");
    EXPECT_EQ(e->GetCaps(), 993u);
    // Slider defaults are compared as the bits of the 0 to 1 position, while min and max are in
    // display units. That is why Max Frames has range 1 to 10 but default 0.2.
    ExpectParams(e, {{"Sensitivity", PT_Slider, 0, 100, Bits(0.7f), 0, 0, 198, 30},
                     {"Max Frames", PT_Slider, 1, 10, Bits(0.2f), 66, 0, 198, 30},
                     {"Test mode", PT_Check, 0, 0, 0, 132, 0, 198, 30}});
    EffectParamSetup s;
    ASSERT_TRUE(e->EnumParam(0, &s));
    EXPECT_EQ(s.slider.nFlag, 0);
    ExpectPresetNames(e, {"Bright Lighting", "Dim Lighting", "Fine Tune", "Heavy Flashes", "Multi Flashes",
                          "Preserve Motion", "Single Flashes", "Typical Lighting"});
    ExpectToolTips(e, {"Control how sensitive flash detection is",
                       "Limit how many consecutive frames will be compensated for",
                       "Shows what frames have been detected as flash"});
    // Here sens and max are the bits of the stored floats, c is the threshold and M the frame
    // limit expected from them.
    struct Row {
        uint32_t sens, max;
        uint8_t test;
        float c;
        int M;
    };
    // The bits matter beyond what a printed value shows: 0x3EAAAAAB is just above one third and
    // gives limit 4, while 0x3EAAAA9F is just below it and gives 3. Rounding such a preset to a
    // tidy decimal would change its behaviour.
    const Row rows[8] = {
        {0x3F666666, 0x3EAAAAAB, 0, 0.0271f, 4}, {0x3E19999A, 0x3EAAAAAB, 0, 0.0991f, 4},
        {0x3F000000, 0x00000000, 1, 0.0775f, 1}, {0x3EE66666, 0x3F800000, 1, 0.0856f, 10},
        {0x3EE66666, 0x3EAAAA9F, 1, 0.0856f, 3}, {0x3F4CCCCD, 0x00000000, 0, 0.0424f, 1},
        {0x3DCCCCCD, 0x3DE38E2A, 0, 0.0991f, 1}, {0x3F000000, 0x3EAAAAAB, 0, 0.0775f, 4},
    };
    for (unsigned p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        EffectParam v[3];
        for (unsigned i = 0; i < 3; ++i) ASSERT_TRUE(e->EnumPresetData(p, i, &v[i]));
        EXPECT_EQ(uint32_t(v[0].value.raw), rows[p].sens);
        EXPECT_EQ(uint32_t(v[1].value.raw), rows[p].max);
        // Only the low byte of a check box value carries meaning.
        EXPECT_EQ(v[2].value.raw & 0xFF, rows[p].test);
        EXPECT_NEAR(CFlashRemoverPro::Threshold(v[0].value.f), rows[p].c, 5e-5f);
        EXPECT_EQ(CFlashRemoverPro::FrameLimit(v[1].value.f), rows[p].M);
    }
    EffectParam v;
    // Preset 8 and parameter 3 are the first indices past their ends, and a null output is refused
    // even for valid indices.
    EXPECT_FALSE(e->EnumPresetData(8, 0, &v));
    EXPECT_FALSE(e->EnumPresetData(0, 3, &v));
    EXPECT_FALSE(e->EnumPresetData(0, 0, nullptr));

    void* out = nullptr;
    // The query hands out a reference of its own, so uid is released separately from e.
    ASSERT_EQ(e->QueryInterface(IID_EffectUniqueId, &out), S_OK);
    auto* uid = static_cast<IEffectUniqueId*>(out);
    uid->SetId(77);
    EXPECT_EQ(uid->GetId(), 77);
    uid->Release();
    // The effect offers no GPU interface, so there is nothing to release after this query.
    EXPECT_NE(e->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
    e->Release();
    auto* fresh = new CFlashRemoverPro;
    // An effect that was never given an identifier reports all bits set.
    EXPECT_EQ(uint32_t(fresh->GetId()), 0xFFFFFFFFu);
    fresh->Release();
}

TEST(FlashRemover, DerivedValues) {
    EXPECT_NEAR(CFlashRemoverPro::Threshold(0.7f), 0.0559f, 1e-6f);
    EXPECT_NEAR(CFlashRemoverPro::Threshold(0.0f), 0.1f, 1e-6f);
    EXPECT_NEAR(CFlashRemoverPro::Threshold(1.0f), 0.01f, 1e-6f);
    // Both positions fall in the same tenth and give exactly the same threshold, 0.0856.
    EXPECT_EQ(CFlashRemoverPro::Threshold(0.45f), CFlashRemoverPro::Threshold(0.4f));
    EXPECT_EQ(CFlashRemoverPro::FrameLimit(0.2f), 2);
    EXPECT_EQ(CFlashRemoverPro::FrameLimit(0.0f), 1);
    EXPECT_EQ(CFlashRemoverPro::FrameLimit(1.0f), 10);
    // A position beyond the slider's range is held at the largest limit instead of growing past
    // 10.
    EXPECT_EQ(CFlashRemoverPro::FrameLimit(5.0f), 10);
}

// Bottom half white on a 16-row frame (a = 4), in either orientation:
// band weights sum to 6.5, 8 - 0.5 ... as the band table gives them.
TEST(FlashRemover, BandBrightness) {
    for (PixelFormat f : kHostFormats)
        for (bool flipped : {true, false})
            for (bool neg : {false, true}) {
                SCOPED_TRACE(testing::Message() << f << flipped << neg);
                TestFrame t(kW, kH, f, flipped, neg);
                // The pattern is given in picture rows, not memory rows, so one set of expected
                // values serves all row orders and stride signs.
                t.Generate([](int, int y) { return y >= kH / 2 ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1}; });
                CFrame c;
                c.Init(t.Params());
                const Intensities v = CFlashRemoverPro::Measure(c);
                const bool is8 = f == PF_BGRA8 || f == PF_ARGB8;
                // White does not measure as 1. The float weights sum to 0.997, and 8-bit white
                // comes out as 254 of 255, so the expected value depends on the sample type.
                const double l = is8 ? 254.0 / 255 : 0.298f + 0.586f + 0.113f;  // luma of white
                // i from the bottom: rows 0..7 white. Band 0: 4 x 1 + (1 + .75 + .5 + .25);
                // band 1: (0 + .25 + .5 + .75) + 4 x 1; band 2: (0 + .25 + .5 + .75).
                EXPECT_NEAR(v.v[0], l * 6.5 / 6, 1e-5);
                // Inner bands divide by 8, so band 1 reads 5.5 / 8 = 0.6875 of the luma and band 2
                // 1.5 / 8 = 0.1875. Band 0 divides by 6 while its weights sum to 6.5, so white
                // there reads 1.083 times the luma; a clamp to 1 would fail here.
                EXPECT_NEAR(v.v[1], l * 5.5 / 8, 1e-5);
                EXPECT_NEAR(v.v[2], l * 1.5 / 8, 1e-5);
                EXPECT_NEAR(v.v[3], 0, 1e-6);
            }
}

// One clip, one frame of it and the parameters, with an expected outcome per host kind. The two
// can differ because a time-access host also lets the effect look at later frames, while a
// sequential one has only shown it earlier ones.
struct Scenario {
    const char* name;
    std::vector<float> levels;
    int frame;
    // Slider positions from 0 to 1: maxFrames 0, .2 and 1 stand for limits of 1, 2 and 10 frames.
    float sensitivity, maxFrames;
    bool test;
    Outcome timeAccess, sequential;  // the frame shown and its mark
};

// GoogleTest finds this by argument lookup and prints the name in its messages; without it a
// scenario would be dumped as raw bytes. It must stay in the namespace of Scenario.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class FlashScenario : public testing::TestWithParam<Scenario> {};

// Row orders of the host's frames (the source and every fetched frame) and
// of the destination.
struct Layout {
    // True in either Flipped field means top row first. Source and destination vary separately, so
    // a copy that assumes both run the same way shows up.
    bool framesFlipped, framesNegative, dstFlipped;
    const char* name;
};
const Layout kLayouts[] = {
    {true, false, true, "top row first"},
    {false, true, true, "bottom row first over a negative stride"},
    {false, false, false, "bottom row first"},
    {true, false, false, "frames top row first, destination bottom row first"},
    {false, false, true, "frames bottom row first, destination top row first"},
};

// Runs a scenario in 2 host kinds x 4 formats x 5 layouts = 40 combinations. Only the host kind
// selects the expectation; format and row order must not change which frame is picked or how it is
// marked.
TEST_P(FlashScenario, BothHostKinds) {
    const Scenario& s = GetParam();
    for (bool timeAccess : {true, false})
        for (PixelFormat f : kHostFormats)
            for (const Layout& layout : kLayouts) {
                SCOPED_TRACE(testing::Message() << (timeAccess ? "time access" : "sequential") << " format " << f
                                                << " " << layout.name);
                Clip clip(s.levels, f, layout.framesFlipped, layout.framesNegative);
                const Outcome o = RenderClip(clip, s.frame, timeAccess, s.sensitivity, s.maxFrames, s.test, 1,
                                             layout.dstFlipped);
                const Outcome& want = timeAccess ? s.timeAccess : s.sequential;
                EXPECT_EQ(o.shows, want.shows);
                EXPECT_EQ(int(o.mark), int(want.mark));
            }
}

// With two flash frames and limit 1, time access shows 7 for frame 6 and marks 5 blue, while a
// sequential host marks 5 red and shows 6 itself. In the lasting steps the new level starts at
// frame 3. Time access with limit 10 sees that it stays and keeps frame 8; a sequential host still
// shows 2 for frame 8, the sixth at the new level, and accepts frame 9, the seventh, although the
// limit of 10 is not reached.
const Scenario kScenarios[] = {
    {"SingleFlashReplacedByPrevious", Levels({{5, .3f}, {1, .9f}, {6, .3f}}), 5, .7f, .2f, false,
     {4, Mark::None}, {4, Mark::None}},
    {"NormalFrameUntouched", Levels({{5, .3f}, {1, .9f}, {6, .3f}}), 4, .7f, .2f, false, {4, Mark::None},
     {4, Mark::None}},
    {"NearBlackUntouched", Levels({{5, .01f}, {1, .02f}, {6, .01f}}), 5, 1.f, .2f, false, {5, Mark::None},
     {5, Mark::None}},
    {"TestModeShowsSourceWithRedX", Levels({{5, .3f}, {1, .9f}, {6, .3f}}), 5, .7f, .2f, true,
     {5, Mark::Red}, {5, Mark::Red}},
    {"TwoFrameFlashLimitOneBrighter", Levels({{5, .3f}, {1, .8f}, {1, .9f}, {5, .3f}}), 6, .7f, 0, false,
     {7, Mark::None}, {6, Mark::None}},
    {"TwoFrameFlashLimitOneOtherBlue", Levels({{5, .3f}, {1, .8f}, {1, .9f}, {5, .3f}}), 5, .7f, 0, true,
     {5, Mark::Blue}, {5, Mark::Red}},
    {"FlashAtClipEndLeftAlone", Levels({{5, .3f}, {1, .9f}}), 5, .7f, .2f, false, {5, Mark::None},
     {4, Mark::None}},
    {"LastingStepSixthStillReplaced", Levels({{3, .3f}, {12, .6f}}), 8, .7f, 1, false, {8, Mark::None},
     {2, Mark::None}},
    {"LastingStepSeventhIsNewGood", Levels({{3, .3f}, {12, .6f}}), 9, .7f, 1, false, {9, Mark::None},
     {9, Mark::None}},
    {"LastingStepFirstFrameReplaced", Levels({{3, .3f}, {12, .6f}}), 3, .7f, .2f, false, {2, Mark::None},
     {2, Mark::None}},
};
// These names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Flash, FlashScenario, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

TEST(FlashRemover, RefusesBadInput) {
    IVideoEffect* e = NewEffect(NewId());
    TestHost::VideoHost host;
    host.LoadDefaults(e);
    TestFrame src(kW, kH, PF_BGRA8), dst(kW, kH, PF_BGRA8), small(kW, 3, PF_BGRA8), small2(kW, 3, PF_BGRA8);
    src.Fill(RGBA{.5f, .5f, .5f, 1});
    // Destinations start green so that the checks below can tell a refused render left them alone.
    dst.Fill(RGBA{0, 1, 0, 1});
    small.Fill(RGBA{.5f, .5f, .5f, 1});
    small2.Fill(RGBA{0, 1, 0, 1});
    RenderInfo info = InfoFor(3, 10);
    EXPECT_FALSE(e->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(e->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(e->Render(&host, src.Ptr(), nullptr, nullptr, &info));
    EXPECT_FALSE(e->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    // Fewer than 4 rows: no bands to measure (divided by zero before).
    for (int flags : {0, 1}) {
        host.SetHostInfo("test", flags, 1);
        EXPECT_FALSE(e->Render(&host, small.Ptr(), nullptr, small2.Ptr(), &info));
        EXPECT_EQ(small2.Get8(0, 0), (TestHost::RGBA8{0, 255, 0, 255}));
    }
    // Source and destination must agree in format and in size; one column more is enough for
    // refusal.
    TestFrame other(kW, kH, PF_BGRA32F), wide(kW + 1, kH, PF_BGRA8);
    EXPECT_FALSE(e->Render(&host, src.Ptr(), nullptr, other.Ptr(), &info));
    EXPECT_FALSE(e->Render(&host, src.Ptr(), nullptr, wide.Ptr(), &info));
    // A single-plane format is refused even though the two frames match each other.
    TestFrame plane(kW, kH, PF_Plane8), plane2(kW, kH, PF_Plane8);
    EXPECT_FALSE(e->Render(&host, plane.Ptr(), nullptr, plane2.Ptr(), &info));
    host.SetSlider(0, std::nanf(""));
    EXPECT_FALSE(e->Render(&host, src.Ptr(), nullptr, dst.Ptr(), &info));
    // Clears the NaN from slider 0, so the next refusal can only come from the infinity in slider
    // 1.
    host.LoadDefaults(e);
    host.SetSlider(1, INFINITY);
    EXPECT_FALSE(e->Render(&host, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_EQ(dst.Get8(0, 0), (TestHost::RGBA8{0, 255, 0, 255}));
    // NaN pixels measure as black: the frame passes through.
    host.LoadDefaults(e);
    TestFrame nan(kW, kH, PF_BGRA32F), out(kW, kH, PF_BGRA32F);
    nan.Fill(RGBA{std::nanf(""), .5f, .5f, 1});
    for (int flags : {0, 1}) {
        host.SetHostInfo("test", flags, 1);
        EXPECT_TRUE(e->Render(&host, nan.Ptr(), nullptr, out.Ptr(), &info));
        // Green is compared because the red channel holds NaN, which never equals itself.
        EXPECT_EQ(out.Get(3, 3).g, .5f);
    }
    e->Release();
}

// In place equals out of place, on both host kinds, for a replaced frame.
TEST(FlashRemover, InPlaceEqualsOutOfPlace) {
    for (int flags : {0, 1}) {
        // Two equal clips are needed because rendering in place overwrites the frames of b.
        // Separate effects, identifiers and hosts keep the two runs from sharing cached frames.
        Clip a(Levels({{5, .3f}, {1, .9f}, {6, .3f}})), b(Levels({{5, .3f}, {1, .9f}, {6, .3f}}));
        IVideoEffect* ea = NewEffect(NewId());
        IVideoEffect* eb = NewEffect(NewId());
        TestHost::VideoHost ha, hb;
        ha.LoadDefaults(ea);
        hb.LoadDefaults(eb);
        ha.SetHostInfo("a", flags, 1);
        hb.SetHostInfo("b", flags, 1);
        ha.SetClip(a.Params());
        hb.SetClip(b.Params());
        TestFrame out(kW, kH, PF_BGRA8);
        for (int i = flags ? 5 : 0; i <= 5; ++i) {
            RenderInfo info = InfoFor(i, a.Size());
            ASSERT_TRUE(ea->Render(&ha, a.frames[i]->Ptr(), nullptr, out.Ptr(), &info));
            ASSERT_TRUE(eb->Render(&hb, b.frames[i]->Ptr(), nullptr, b.frames[i]->Ptr(), &info));
        }
        // Marker 4 on frame 5 proves that the flash was really replaced, so the pixel comparison
        // below covers the copying path and not just an untouched picture.
        EXPECT_EQ(MarkerOf(out), 4);
        EXPECT_EQ(MarkerOf(*b.frames[5]), 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) ASSERT_EQ(out.Get8(x, y), b.frames[5]->Get8(x, y));
        ea->Release();
        eb->Release();
    }
}

// A new sequence with other pictures at the same frame numbers is measured
// afresh, not answered from the memo of the old one.
TEST(FlashRemover, MemoFollowsTheFootage) {
    const unsigned id = NewId();
    IVideoEffect* e = NewEffect(id);
    TestHost::VideoHost host;
    host.LoadDefaults(e);
    Clip flat(Levels({{12, .3f}})), flash(Levels({{5, .3f}, {1, .9f}, {6, .3f}}));
    TestFrame dst(kW, kH, PF_BGRA8);
    RenderInfo info = InfoFor(5, 12);
    host.SetHostInfo("test", 1, 1);
    host.SetClip(flat.Params());
    ASSERT_TRUE(e->Render(&host, flat.frames[5]->Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_EQ(MarkerOf(dst), 5);
    // Only the sequence and the clip change; effect, identifier and frame number stay. An old
    // brightness of .3 remembered for frame 5 would hide the flash and leave marker 5.
    host.SetHostInfo("test", 1, 2);
    host.SetClip(flash.Params());
    ASSERT_TRUE(e->Render(&host, flash.frames[5]->Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_EQ(MarkerOf(dst), 4);
    e->Release();
}

// A second measurement of a remembered frame keeps the first values.
TEST(FlashRemover, MemoKeepsFirstValue) {
    const unsigned id = NewId();
    CFlashRemoverPro::Footage footage;
    footage.width = kW;
    TestFrame a(kW, kH, PF_BGRA8), b(kW, kH, PF_BGRA8);
    a.Fill(RGBA{.2f, .2f, .2f, 1});
    b.Fill(RGBA{.8f, .8f, .8f, 1});
    CFrame ca, cb;
    ca.Init(a.Params());
    cb.Init(b.Params());
    const Intensities first = CFlashRemoverPro::GetAverageIntensity(3, ca, id, footage);
    // Same frame number and footage but a brighter picture: equal values show that the memo
    // answered and cb was not measured.
    const Intensities again = CFlashRemoverPro::GetAverageIntensity(3, cb, id, footage);
    EXPECT_EQ(first.v[0], again.v[0]);
    // The sequence is part of what the memo matches, so the same frame number is now measured anew
    // and gives the brighter value.
    footage.sequence = 9;
    EXPECT_GT(CFlashRemoverPro::GetAverageIntensity(3, cb, id, footage).v[0], first.v[0]);
}

// A steady flicker never settles: the scan still stops after a bounded
// number of frames (it used to run to both ends of the clip).
TEST(FlashRemover, AnalysisWindowIsBounded) {
    std::vector<float> levels;
    for (int i = 0; i < 400; ++i) levels.push_back(i % 2 ? .6f : .3f);
    Clip clip(levels);
    IVideoEffect* e = NewEffect(NewId());
    TestHost::VideoHost host;
    host.LoadDefaults(e);
    host.SetHostInfo("test", 1, 1);
    host.SetClip(clip.Params());
    TestFrame dst(kW, kH, PF_BGRA8);
    // Starting in the middle leaves about 200 frames on either side, so the clip's ends cannot be
    // what stops the scan.
    RenderInfo info = InfoFor(200, clip.Size());
    ASSERT_TRUE(e->Render(&host, clip.frames[200]->Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_LE(host.FetchLog().size(), size_t(100));
    // The lower bound makes sure the scan took place at all; a render that fetched nothing would
    // meet the upper one.
    EXPECT_GE(host.FetchLog().size(), size_t(10));
    e->Release();
}

// Frame indices at the ends of the int range pass the frame through on both
// host kinds; the window around them and the cache's neighbour checks stay
// in range (frame 3 first, so the sequential cache holds a neighbour).
TEST(FlashRemover, ExtremeFrameIndices) {
    Clip clip(Levels({{5, .3f}, {1, .9f}, {6, .3f}}));
    for (bool timeAccess : {true, false})
        for (int index : {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX}) {
            SCOPED_TRACE(testing::Message() << (timeAccess ? "time access" : "sequential") << " index " << index);
            IVideoEffect* e = NewEffect(NewId());
            TestHost::VideoHost host;
            SetParams(host, e, .7f, .2f, false);
            host.SetHostInfo("test", timeAccess ? 1 : 0, 1);
            host.SetClip(clip.Params());
            TestFrame dst(kW, kH, PF_BGRA8);
            // The picture is the bright frame 5 both times and only the index changes. Computing
            // index - 1 at INT_MIN or index + 1 at INT_MAX would overflow a signed int, which is
            // undefined.
            for (int i : {3, index}) {
                RenderInfo info = InfoFor(5, clip.Size());
                info.frameIndex = i;
                EXPECT_TRUE(e->Render(&host, clip.frames[5]->Ptr(), nullptr, dst.Ptr(), &info));
            }
            EXPECT_EQ(MarkerOf(dst), 5);
            EXPECT_EQ(host.OutstandingFrames(), 0u);
            e->Release();
        }
}

// --- the frame caches ----------------------------------------------------------

namespace {
// The clock source is a plain function without a context argument, so the pretended time has to
// live in a global.
std::atomic<uint32_t> g_now{0};
uint32_t FakeNow() { return g_now.load(); }

// The start time is stored before the source is installed, so no reader sees the time of an
// earlier case. The destructor removes the source even when a failed ASSERT leaves the test early.
struct FakeClock {
    explicit FakeClock(uint32_t start) {
        g_now = start;
        FlashCacheClock::SetSource(&FakeNow);
    }
    ~FakeClock() { FlashCacheClock::SetSource(nullptr); }
};

FlashInfo Info(int frame) { return FlashInfo{frame, {0.1f, 0.2f, 0.3f, 0.4f}}; }
}  // namespace

TEST(FlashCaches, IdleExpiry) {
    for (uint32_t start : {100u, 0xFFFFF000u}) {  // the second wraps past 2^32
        // A slot idle for exactly 10000 ticks is kept and one more tick empties it.
        for (uint32_t idle : {10000u, 10001u}) {
            SCOPED_TRACE(testing::Message() << start << " idle " << idle);
            // Declared before the cache, so the fake time is in force for the cache's whole life.
            // From 0xFFFFF000, 10000 ticks later the counter reads 5904; only an unsigned
            // difference still gives 10000 there.
            FakeClock clock(start);
            CEffectsLibCacheMT<FlashInfo> set(2);
            TestHost::VideoHost host;
            host.SetHostInfo("test", 0, 5);
            set.BeginUsage(&host);
            const FlashInfo rec = Info(7);
            TestFrame f(4, 4, PF_BGRA8);
            CFrame cf;
            cf.Init(f.Params());
            ASSERT_TRUE(set.SetFrame(cf, 0, &rec));
            g_now = start + idle;
            // Frame -1 is how an empty slot reports itself.
            EXPECT_EQ(set.UserData(0).frame, idle > 10000 ? -1 : 7);
            set.EndUsage();
        }
    }
}

TEST(FlashCaches, SequencesAndFieldsAreSeparate) {
    CEffectsLibCacheMT<FlashInfo> set(2);
    TestHost::VideoHost a, b;
    a.SetHostInfo("a", 0, 1);
    b.SetHostInfo("b", 0, 2);
    TestFrame f(4, 4, PF_BGRA8);
    CFrame cf;
    cf.Init(f.Params());
    const FlashInfo ra = Info(1), rb = Info(2);
    set.BeginUsage(&a);
    set.SetFrame(cf, 1, &ra);
    set.EndUsage();
    set.BeginUsage(&b);
    // Slot 1 was filled for sequence 1, yet sequence 2 finds it empty; going back to the first
    // host below must still find record 1.
    EXPECT_EQ(set.UserData(1).frame, -1);
    set.SetFrame(cf, 1, &rb);
    set.EndUsage();
    set.BeginUsage(&a);
    EXPECT_EQ(set.UserData(1).frame, 1);
    EXPECT_EQ(set.UserData(5).frame, -1);  // no such slot
    set.EndUsage();

    const unsigned id = NewId();
    EXPECT_NE(CFlashRemoverPro::GetCache(id, 1), CFlashRemoverPro::GetCache(id, 2));
    EXPECT_NE(CFlashRemoverPro::GetCache(id, 1), CFlashRemoverPro::GetCache(id, 3));
    // 0 and 3 lead to the same cache, while 1 is kept apart from both 2 and 3.
    EXPECT_EQ(CFlashRemoverPro::GetCache(id, 0), CFlashRemoverPro::GetCache(id, 3));
}

// Sequences held at once are bounded; the least recently used goes.
TEST(FlashCaches, BoundedNumberOfSequences) {
    CEffectsLibCacheMT<FlashInfo> set(2);
    TestHost::VideoHost host;
    // Each pass brings a sequence not seen before. A full set must still provide a usable cache,
    // which means dropping an old one and not refusing the new.
    for (int s = 0; s < 40; ++s) {
        host.SetHostInfo("h", 0, s);
        set.BeginUsage(&host);
        EXPECT_TRUE(set.IsSet());
        EXPECT_LE(set.CacheCount(), CEffectsLibCacheMT<FlashInfo>::kMaxCaches);
        set.EndUsage();
    }
}

// A slot image is matched by size, sample size and layout: an 8-bit picture
// followed by a float one of the same size must not be copied into the
// smaller buffer.
TEST(FlashCaches, SlotFollowsSampleSizeAndFormat) {
    CEffectsLibCache<FlashInfo> cache(2);
    TestFrame small(4, 4, PF_BGRA8), big(4, 4, PF_BGRA32F), out(4, 4, PF_BGRA32F);
    small.Fill(RGBA{.2f, .2f, .2f, 1});
    big.Generate([](int x, int y) { return RGBA{x / 4.0f, y / 4.0f, .5f, 1}; });
    CFrame cs, cb, co;
    cs.Init(small.Params());
    cb.Init(big.Params());
    co.Init(out.Params());
    ASSERT_TRUE(cache.SetFrame(cs, 0, nullptr));
    // The same slot goes from 4 x 4 x 4 = 64 bytes to 4 x 4 x 16 = 256, so its buffer has to be
    // replaced although width and height are unchanged.
    ASSERT_TRUE(cache.SetFrame(cb, 0, nullptr));
    EXPECT_EQ(cache.GetFrame(0).bytesPerPixel, 16);
    EXPECT_EQ(cache.GetFrame(0).format, PF_BGRA32F);

    CEffectsLibCacheMT<FlashInfo> set(2);
    // Usage may begin without a host, and slots can still be stored and read back.
    set.BeginUsage(nullptr);
    ASSERT_TRUE(set.SetFrame(cb, 1, nullptr));
    ASSERT_TRUE(set.GetFrame(1, co));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out.Get(x, y).r, x / 4.0f);
    TestFrame other(5, 4, PF_BGRA32F), wrong(4, 4, PF_BGRA8);
    wrong.Fill(RGBA{0, 1, 0, 1});
    CFrame c5, cw;
    c5.Init(other.Params());
    cw.Init(wrong.Params());
    // Reading out a slot needs a target of the same size and format; a mismatch fails and writes
    // nothing, as the green pixel confirms.
    EXPECT_FALSE(set.GetFrame(1, c5));
    EXPECT_FALSE(set.GetFrame(1, cw));
    EXPECT_EQ(wrong.Get8(0, 0), (TestHost::RGBA8{0, 255, 0, 255}));
    set.EndUsage();
}

// The snapshot compares what each value means: bytes beyond a check box's
// byte or a slider's float are not a change; a reset snapshot never matches.
TEST(FlashCaches, ParameterSnapshot) {
    CFlashRemoverPro effect;
    TestHost::VideoHost host;
    host.LoadDefaults(&effect);
    CEffectsLibCache<FlashInfo> cache(2);
    // Nothing has been saved yet, and a missing snapshot counts as different.
    EXPECT_TRUE(cache.IsCurrentPresetDiffersWithStoredInCache(&host));
    cache.SaveCurrentPreset(&host, &effect);
    EXPECT_FALSE(cache.IsCurrentPresetDiffersWithStoredInCache(&host));
    EffectParam p = host.Value(2);
    p.value.raw = 0xABCD0000ull;  // check box off, other bytes stale
    host.SetValue(2, p);
    EffectParam s = host.Value(0);
    // Fills the upper half of the 64-bit value; the slider's float sits in the lower 32 bits and
    // is unchanged.
    s.value.raw |= 0x12345678ull << 32;
    host.SetValue(0, s);
    EXPECT_FALSE(cache.IsCurrentPresetDiffersWithStoredInCache(&host));
    host.SetCheck(2, true);
    EXPECT_TRUE(cache.IsCurrentPresetDiffersWithStoredInCache(&host));
    // Saving again takes the changed check box into the snapshot, so the difference disappears.
    cache.SaveCurrentPreset(&host, &effect);
    EXPECT_FALSE(cache.IsCurrentPresetDiffersWithStoredInCache(&host));
    cache.Reset(0xFFFFFFFF);
    EXPECT_TRUE(cache.IsCurrentPresetDiffersWithStoredInCache(&host));
}

// Instances render concurrently; renders of one instance share its caches.
TEST(FlashRemover, ConcurrentInstances) {
    // The threads share this clip only as a source. Each has its own destination, because
    // rendering in place would alter the frames under the others.
    Clip clip(Levels({{5, .3f}, {1, .9f}, {6, .3f}}));
    const unsigned shared = NewId();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            IVideoEffect* e = NewEffect(t % 2 ? shared : NewId());
            TestHost::VideoHost host;
            host.LoadDefaults(e);
            // Threads 1, 3 and 5 share an identifier but not a sequence, so they use the same
            // stores at the same time with separate footage in them. Threads 0 and 3 have time
            // access.
            host.SetHostInfo("test", t % 3 == 0 ? 1 : 0, 100 + t);
            host.SetClip(clip.Params());
            TestFrame dst(kW, kH, PF_BGRA8);
            for (int round = 0; round < 5; ++round)
                for (int i = 0; i < clip.Size(); ++i) {
                    RenderInfo info = InfoFor(i, clip.Size());
                    if (!e->Render(&host, clip.frames[i]->Ptr(), nullptr, dst.Ptr(), &info)) ++wrong;
                    // The replaced flash is checked only on the time-access threads; the others
                    // just have to render successfully.
                    if (i == 5 && t % 3 == 0 && MarkerOf(dst) != 4) ++wrong;
                }
            e->Release();
        });
    // All threads must finish before wrong is read and before the clip they use goes away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A sequential host that jumps, goes back, or changes a parameter starts
// over: the flash that follows is compared with itself and shown as it is.
TEST(FlashRemover, SequentialStartsOver) {
    struct Case {
        const char* name;
        std::vector<int> order;
        bool changeParam;
        int shows;
    };
    // In order, frame 5 is replaced by 4. Leaving out 4, or coming back to 5 from 8, means the
    // frame before is not its neighbour, so 5 is shown as it is.
    const Case cases[] = {
        {"InOrder", {0, 1, 2, 3, 4, 5}, false, 4},
        {"JumpOverOne", {0, 1, 2, 3, 5}, false, 5},
        {"Backward", {0, 1, 2, 3, 4, 8, 5}, false, 5},
        {"ParameterChanged", {0, 1, 2, 3, 4, 5}, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clip clip(Levels({{5, .3f}, {1, .9f}, {6, .3f}}));
        IVideoEffect* e = NewEffect(NewId());
        TestHost::VideoHost host;
        host.LoadDefaults(e);
        host.SetHostInfo("test", 0, 1);
        TestFrame dst(kW, kH, PF_BGRA8);
        for (int i : c.order) {
            // The default .7 and .71 fall in the same tenth and so give the same threshold. The
            // restart must follow the parameter value itself, not what is derived from it.
            if (c.changeParam && i == 5) host.SetSlider(0, .71f);
            RenderInfo info = InfoFor(i, clip.Size());
            ASSERT_TRUE(e->Render(&host, clip.frames[i]->Ptr(), nullptr, dst.Ptr(), &info));
        }
        EXPECT_EQ(MarkerOf(dst), c.shows);
        e->Release();
    }
}
