// Motion analysis on frames with known motion, and the protocol records.
#include "ShakyClip.h"
#include "TavruneStab.h"
#include "TestFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using shaky::Jitter;
using shaky::Shift;
using shaky::View;

// Checks a motion tracker against generated clips whose shift and rotation per frame are known,
// then pins the byte layout, reset behaviour and reference counting of the interface around it.
// The accuracy tests view two neighbouring frames, run AnalyzeFrame on them and compare the record
// at the given index with TrueStep, after scaling dx and dy from fractions of the frame back to
// pixels. Other tests call the static stages directly and compare them with hand-worked values or
// with the toolkit's own processors. StepByStep joins the two kinds: it chains single stages and
// must give the same record, byte for byte, as AnalyzeFrame. Several tests fill records with a
// marker pattern first, so that a missing or unwanted write shows up.
constexpr double kPi = 3.14159265358979323846;

// The blocks the effect writes for a "Strength" s, "Slow/Fast" f and
// "Center/Edge" e (normalised).
AnalysisParams Settings(float s, float f = 0.5001f, float e = 0.5001f) {
    AnalysisParams a{};
    a.header = 1;
    a.window = 0.7f * s * s + 0.3f;
    a.budget = 0.5f * s * s + 0.5f;
    a.effort = s * s;
    a.cornerBias = 0.35f;
    a.preBlur = 0;
    a.centreWeighting = 1 - e;
    a.speed = f;
    a.cells = 7;
    return a;
}

// Nearest-rank percentile on a private copy, so the caller's order survives the sort. For 23
// values, q = 0.95 gives 0.95 * 22 + 0.5 = 21.4, hence index 21, the second largest; q = 1 gives
// the maximum. The vector must not be empty, because size() - 1 would wrap around.
double Percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * (v.size() - 1) + 0.5))];
}

// One parameter set of the accuracy test. The name also becomes the suffix of the generated test,
// so it has to be unique and made of characters GoogleTest accepts in test names.
struct Accuracy {
    const char* name;
    float strength;
    double rotationDegrees;  // rotation error bound
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const Accuracy& a, std::ostream* os) { *os << a.name; }

class AnalysisAccuracy : public ::testing::TestWithParam<Accuracy> {};

// Walks the clip pair by pair, collecting one translation and one rotation error per step, and
// judges the distribution at the end. A single poor step therefore does not fail the test by
// itself unless it exceeds the bound on the maximum rotation error.
TEST_P(AnalysisAccuracy, KnownMotionsAreMeasured) {
    const shaky::Clip clip(640, 360, 24, 1.5, -0.8, 3.0, 0.3 * kPi / 180);
    CTavruneStab engine;
    AnalysisParams settings = Settings(GetParam().strength);
    std::vector<MotionTable> table(clip.Frames());
    // Puts the records into their reset state before the first measurement. Record 0 is not
    // measured here; the loop starts at 1 because each record describes the step from the frame
    // before it.
    ASSERT_EQ(engine.StartAnalysis(table.data(), int64_t(table.size())), S_OK);
    std::vector<double> translation, rotation;
    cv::Mat previous = clip.Frame(0);
    for (int i = 1; i < clip.Frames(); ++i) {
        cv::Mat current = clip.Frame(i);
        FrameParams a = View(previous), b = View(current);
        ASSERT_EQ(engine.AnalyzeFrame(&a, &b, nullptr, table.data(), i, &settings, 1.0), S_OK);
        ASSERT_EQ(table[i].valid, 1) << i;
        double dx, dy, r;
        clip.TrueStep(i, dx, dy, r);
        // The record holds fractions of the frame size, so dx is scaled by the width and dy by the
        // height before the comparison in pixels. On a 640 pixel wide frame a dx of 0.0025 means
        // 1.6 pixels.
        translation.push_back(std::hypot(table[i].dx * clip.Width() - dx, table[i].dy * clip.Height() - dy));
        // Both angles are in radians; the error is turned into degrees to match the unit of the
        // bound.
        rotation.push_back(std::fabs(table[i].rotation - r) * 180 / kPi);
        previous = current;
    }
    // Half of the steps must be within 0.3 pixel and 95 % within one pixel, which leaves room for
    // a rare poor step without hiding a general drift.
    EXPECT_LE(Percentile(translation, 0.5), 0.3);
    EXPECT_LE(Percentile(translation, 0.95), 1.0);
    // Rotation: 95 % of the steps within the bound, none beyond twice the
    // bound (a fit over a band of a few dozen vectors has a long tail).
    EXPECT_LE(Percentile(rotation, 0.95), GetParam().rotationDegrees);
    EXPECT_LE(Percentile(rotation, 1.0), 2 * GetParam().rotationDegrees);
}

// The lambda turns each parameter's name into the test suffix, so a failing strength can be read
// from the test name instead of from an index.
INSTANTIATE_TEST_SUITE_P(Strengths, AnalysisAccuracy,
                         ::testing::Values(Accuracy{"Default", 0.3251f, 0.03}, Accuracy{"High", 1.0f, 0.03},
                                           // one tracking iteration: motion found, rotation coarser
                                           Accuracy{"Zero", 0.0f, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Analysis, StrengthZeroStillTracks) {
    // A strength of 0 gives an effort of 0: tracking must still iterate.
    EXPECT_EQ(CTavruneStab::Iterations(0.0f), 1);
    // 0.1057 is the effort that Settings derives from the strength 0.3251, so this is the
    // iteration count behind most measurements here.
    EXPECT_EQ(CTavruneStab::Iterations(0.1057f), 4);
    EXPECT_EQ(CTavruneStab::Iterations(1.0f), 40);
    // NaN has to end at the lower limit: converting it to an integer unchecked would be undefined
    // behaviour.
    EXPECT_EQ(CTavruneStab::Iterations(NAN), 1);
}

TEST(Analysis, FloatAndArgbInputsMeasureAlike) {
    const shaky::Clip clip(320, 200, 2, 4.0, 2.0, 0, 0);
    cv::Mat a8 = clip.Frame(0), b8 = clip.Frame(1);
    double dx, dy, r;
    clip.TrueStep(1, dx, dy, r);
    AnalysisParams settings = Settings(0.3251f);
    CTavruneStab engine;
    for (const auto& layout : testframes::HostLayouts()) {
        cv::Mat a, b;
        const bool argb = layout.alpha == 0;
        const int order[4] = {3, 2, 1, 0};
        cv::Mat sa = a8.clone(), sb = b8.clone();
        if (argb) {
            cv::mixChannels(a8, sa, order, 0);
            // Pairs of source and destination channel that reverse the byte order, from B, G, R, A
            // to A, R, G, B. A pixel (10, 20, 30, 255) becomes (255, 30, 20, 10).
            std::vector<int> pairs = {0, 3, 1, 2, 2, 1, 3, 0};
            cv::mixChannels(&a8, 1, &sa, 1, pairs.data(), 4);
            cv::mixChannels(&b8, 1, &sb, 1, pairs.data(), 4);
        }
        if (layout.isFloat) {
            // Float layouts carry the range 0 to 1, so 255 becomes 1.0. The channel order was
            // already changed above and is kept by the conversion.
            sa.convertTo(a, CV_32FC4, 1 / 255.0);
            sb.convertTo(b, CV_32FC4, 1 / 255.0);
        } else {
            a = sa;
            b = sb;
        }
        FrameParams fa = View(a, layout.format), fb = View(b, layout.format);
        MotionTable table[2] = {};
        ASSERT_EQ(engine.AnalyzeFrame(&fa, &fb, nullptr, table, 1, &settings, 1.0), S_OK) << layout.name;
        EXPECT_EQ(table[1].valid, 1) << layout.name;
        EXPECT_NEAR(table[1].dx * 320, dx, 0.3) << layout.name;
        EXPECT_NEAR(table[1].dy * 200, dy, 0.3) << layout.name;
    }
}

// Separates two cases that both report no movement: identical textured frames are a valid
// measurement of zero, whereas flat frames offer nothing to track and give an invalid record.
TEST(Analysis, IdenticalAndFlatFrames) {
    const shaky::Clip clip(200, 150, 1, 0, 0, 0, 0);
    cv::Mat a = clip.Frame(0), b = a.clone();
    AnalysisParams settings = Settings(0.3251f);
    CTavruneStab engine;
    MotionTable table[2] = {};
    FrameParams fa = View(a), fb = View(b);
    ASSERT_EQ(engine.AnalyzeFrame(&fa, &fb, nullptr, table, 1, &settings, 1.0), S_OK);
    EXPECT_EQ(table[1].valid, 1);
    // The tolerance is a fraction of the width: 1e-4 of 200 pixels is 0.02 pixel.
    EXPECT_NEAR(table[1].dx, 0, 1e-4);
    EXPECT_NEAR(table[1].dy, 0, 1e-4);
    EXPECT_NEAR(table[1].rotation, 0, 1e-4);

    cv::Mat flat(150, 200, CV_8UC4, cv::Scalar(90, 90, 90, 255)), flat2 = flat.clone();
    FrameParams ga = View(flat), gb = View(flat2);
    // A marker that is neither 0 nor 1, so the zero expected below must have been written by this
    // call. The call still returns S_OK, since a pair that cannot be measured is a result and not
    // an error.
    table[1].valid = 9;
    ASSERT_EQ(engine.AnalyzeFrame(&ga, &gb, nullptr, table, 1, &settings, 1.0), S_OK);
    EXPECT_EQ(table[1].valid, 0);
    EXPECT_EQ(table[1].dx, 0);
    EXPECT_EQ(table[1].span, kNoSpan);
}

// The two frames differ by a real shift of (5, 5), yet index 0 must give the identity record,
// because the first frame has no predecessor to be measured against.
TEST(Analysis, IndexZeroMarksTheReference) {
    const shaky::Clip clip(200, 150, 2, 5, 5, 0, 0);
    cv::Mat a = clip.Frame(0), b = clip.Frame(1);
    AnalysisParams settings = Settings(0.3251f);
    CTavruneStab engine;
    MotionTable table[2];
    // With every byte preset, a field that the call leaves alone cannot pass as a 0 or 1 by luck.
    std::memset(table, 0x55, sizeof(table));
    FrameParams fa = View(a), fb = View(b);
    ASSERT_EQ(engine.AnalyzeFrame(&fa, &fb, nullptr, table, 0, &settings, 1.0), S_OK);
    EXPECT_EQ(table[0].dx, 0);
    EXPECT_EQ(table[0].dy, 0);
    EXPECT_EQ(table[0].scale, 1);
    EXPECT_EQ(table[0].rotation, 0);
    EXPECT_EQ(table[0].valid, 1);
}

// Each call spoils one aspect of an otherwise usable set of arguments. Besides the error code, the
// table must stay as it was, so a refused frame cannot damage records measured earlier.
TEST(Analysis, BadInputsAreRefusedUntouched) {
    cv::Mat a(40, 60, CV_8UC4, cv::Scalar(1, 2, 3, 4)), b = a.clone(), small(30, 60, CV_8UC4);
    cv::Mat f(40, 60, CV_32FC4, cv::Scalar(0.5, 0.5, 0.5, 1));
    AnalysisParams settings = Settings(0.3251f);
    CTavruneStab engine;
    MotionTable table[3];
    std::memset(table, 0x77, sizeof(table));
    MotionTable before[3];
    // The snapshot is compared byte by byte, so it also catches writes to fields that no test
    // names.
    std::memcpy(before, table, sizeof(table));
    FrameParams fa = View(a), fb = View(b), fs = View(small), ff = View(f, PF_BGRA32F);
    FrameParams argb = View(b, PF_ARGB8), plane = fa, empty = fa, negative = fa;
    plane.format = PF_Plane8;
    empty.width = 0;
    negative.height = -3;
    // The second frame gets the same zero width, and further down the same negative height.
    // Otherwise the call could be refused for unequal sizes and the check of the size itself would
    // go untested.
    FrameParams fb0 = fb;
    fb0.width = 0;
    FrameParams fbn = fb;
    fbn.height = -3;
    FrameParams two = fa, two2 = fb;
    // Both frames carry the same unsupported format number, so the refusal cannot come from a
    // format mismatch.
    two.format = two2.format = PixelFormat(2);
    FrameParams nullPixels = fb;
    nullPixels.pixels = nullptr;
    EXPECT_EQ(engine.AnalyzeFrame(nullptr, &fb, nullptr, table, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&fa, nullptr, nullptr, table, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&fa, &fb, nullptr, nullptr, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&fa, &fb, nullptr, table, 1, nullptr, 1), E_INVALIDARG);
    // A negative index would address memory ahead of the table, so it must be refused before
    // anything is written.
    EXPECT_EQ(engine.AnalyzeFrame(&fa, &fb, nullptr, table, -1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&fa, &fs, nullptr, table, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&fa, &ff, nullptr, table, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&fa, &argb, nullptr, table, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&plane, &plane, nullptr, table, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&empty, &fb0, nullptr, table, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&negative, &fbn, nullptr, table, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&two, &two2, nullptr, table, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeFrame(&fa, &nullPixels, nullptr, table, 1, &settings, 1), E_INVALIDARG);
    EXPECT_EQ(std::memcmp(before, table, sizeof(table)), 0);
    EXPECT_EQ(engine.StartAnalysis(nullptr, 3), E_INVALIDARG);
    EXPECT_EQ(engine.StartAnalysis(table, 0), E_INVALIDARG);
    EXPECT_EQ(engine.StartAnalysis(table, -2), E_INVALIDARG);
    EXPECT_EQ(std::memcmp(before, table, sizeof(table)), 0);
}

// Tiny frames must come back as S_OK with an invalid record, and absurd settings must still leave
// finite numbers, because later steps calculate with whatever the record holds.
TEST(Analysis, OneByNFramesAndHostileSettingsNeverCrash) {
    AnalysisParams settings = Settings(0.3251f);
    CTavruneStab engine;
    MotionTable table[2] = {};
    for (cv::Size s : {cv::Size(1, 1), cv::Size(1, 50), cv::Size(50, 1), cv::Size(7, 7)}) {
        cv::Mat a(s, CV_8UC4), b(s, CV_8UC4);
        cv::randu(a, 0, 255);
        cv::randu(b, 0, 255);
        FrameParams fa = View(a), fb = View(b);
        // The second input is passed as the preview as well, so reading and writing the same
        // pixels is covered too.
        EXPECT_EQ(engine.AnalyzeFrame(&fa, &fb, &fb, table, 1, &settings, 1), S_OK) << s;
        EXPECT_EQ(table[1].valid, 0) << s;
    }
    const shaky::Clip clip(160, 120, 2, 3, 3, 0, 0);
    cv::Mat a = clip.Frame(0), b = clip.Frame(1);
    FrameParams fa = View(a), fb = View(b);
    for (float v : {NAN, INFINITY, -INFINITY, -5.0f, 1e30f}) {
        AnalysisParams bad = settings;
        bad.window = bad.budget = bad.effort = bad.cornerBias = bad.preBlur = bad.centreWeighting = bad.speed = v;
        // NaN compares false with 0, so it takes the negative cell count together with -INFINITY
        // and -5; INFINITY and 1e30 take the huge positive one.
        bad.cells = v > 0 ? 1 << 30 : -(1 << 30);
        // The same odd value also goes in as the last argument, so that parameter is tested along
        // with the settings.
        EXPECT_EQ(engine.AnalyzeFrame(&fa, &fb, nullptr, table, 1, &bad, v), S_OK) << v;
        // Whether the record is valid is left open here; the requirement is that no NaN or
        // infinity gets into it.
        EXPECT_TRUE(std::isfinite(table[1].dx) && std::isfinite(table[1].dy) && std::isfinite(table[1].rotation));
    }
}

TEST(Analysis, HalvesWideFramesAtLowEffort) {
    // Frames of 640 x 360 are measured at 320 x 180, still as fractions of the width.
    const shaky::Clip clip(640, 360, 2, 8, -6, 0, 0);
    cv::Mat a = clip.Frame(0), b = clip.Frame(1);
    FrameParams fa = View(a), fb = View(b);
    CTavruneStab engine;
    MotionTable table[2] = {};
    // A strength of 0.3 gives an effort of 0.09. StepByStep halves frames wider than 599 pixels
    // when the effort is below 0.36, and this pair meets both conditions.
    AnalysisParams settings = Settings(0.3f);
    ASSERT_EQ(engine.AnalyzeFrame(&fa, &fb, nullptr, table, 1, &settings, 1), S_OK);
    double dx, dy, r;
    clip.TrueStep(1, dx, dy, r);
    // The shift of 8 pixels is 4 pixels in the halved frame, and 4 / 320 equals 8 / 640, so the
    // fraction needs no correction. The tolerance of 0.5 pixel here corresponds to 0.25 pixel at
    // the size measured.
    EXPECT_NEAR(table[1].dx * 640, dx, 0.5);
    EXPECT_NEAR(table[1].dy * 360, dy, 0.5);
}

// Both frames get the same blur, which softens detail but does not move it, so the usual 0.3 pixel
// tolerance still applies.
TEST(Analysis, PreBlurKeepsTheMeasurement) {
    const shaky::Clip clip(320, 200, 2, 3, 2, 0, 0);
    cv::Mat a = clip.Frame(0), b = clip.Frame(1);
    FrameParams fa = View(a), fb = View(b);
    CTavruneStab engine;
    MotionTable table[2] = {};
    AnalysisParams settings = Settings(0.3251f);
    settings.preBlur = 0.5f;
    ASSERT_EQ(engine.AnalyzeFrame(&fa, &fb, nullptr, table, 1, &settings, 1), S_OK);
    double dx, dy, r;
    clip.TrueStep(1, dx, dy, r);
    EXPECT_NEAR(table[1].dx * 320, dx, 0.3);
    EXPECT_NEAR(table[1].dy * 200, dy, 0.3);
}

// Spreads a single bright pixel to make the box visible: 90 over nine pixels gives 10 everywhere
// inside the 3 x 3 box and 0 outside it.
TEST(Analysis, FilterGrayBoxFilters) {
    CFrame g;
    ASSERT_TRUE(g.Init(9, 9, 1, nullptr, PF_Plane8, true, false));
    // Rows are cleared one by one through the stride, since a row in memory may be longer than its
    // 9 visible pixels.
    for (int y = 0; y < 9; ++y) std::memset(g.data + y * g.stride, 0, 9);
    g.data[4 * g.stride + 4] = 90;
    ASSERT_TRUE(CTavruneStab::FilterGray(&g, 0.25f));  // radius 1: 3 x 3 box
    EXPECT_EQ(g.data[4 * g.stride + 4], 10);
    EXPECT_EQ(g.data[3 * g.stride + 3], 10);
    // Two pixels from the bright one in both directions, so just beyond the reach of radius 1.
    EXPECT_EQ(g.data[2 * g.stride + 2], 0);
    // A radius of 0 counts as success. Callers can therefore pass a preBlur of 0 without a special
    // case, as StepByStep does.
    EXPECT_TRUE(CTavruneStab::FilterGray(&g, 0.1f));  // radius 0: nothing
    CFrame rgba;
    ASSERT_TRUE(rgba.Init(4, 4, 4, nullptr, PF_BGRA8, true, false));
    // The filter works on frames with one byte per pixel; a four-byte frame is refused rather than
    // blurred across its channels.
    EXPECT_FALSE(CTavruneStab::FilterGray(&rgba, 0.5f));
    EXPECT_FALSE(CTavruneStab::FilterGray(nullptr, 0.5f));
}

TEST(Analysis, GreyFrameMatchesTheToolkit) {
    // Every width around the vector step, both channel orders, and rows
    // whose bytes take all values.
    for (PixelFormat format : {PF_BGRA8, PF_ARGB8})
        for (int w : {1, 7, 8, 9, 16, 33, 127}) {
            cv::Mat m(5, w, CV_8UC4);
            // Seeding with the width makes each picture the same on every run, so a failure can be
            // repeated.
            cv::RNG(w).fill(m, cv::RNG::UNIFORM, 0, 256);
            // Full white and full black rows probe the ends of the range, where a rounding error
            // or an overflow in the weighted sum would show.
            m.row(0).setTo(cv::Scalar::all(255));
            m.row(1).setTo(cv::Scalar::all(0));
            FrameParams p = View(m, format);
            CFrame src, mine, toolkit;
            ASSERT_TRUE(src.Init(&p));
            ASSERT_TRUE(mine.Init(w, 5, 1, nullptr, PF_Plane8, true, false));
            ASSERT_TRUE(toolkit.Init(w, 5, 1, nullptr, PF_Plane8, true, false));
            ASSERT_TRUE(CTavruneStab::GreyFrame(&src, &mine));
            ASSERT_TRUE(Processors::CRGBToGray().Process(&src, &toolkit));
            // Compares the w visible bytes of each row; the padding up to the stride is not part
            // of the result and may differ.
            for (int y = 0; y < 5; ++y)
                ASSERT_EQ(std::memcmp(mine.data + y * mine.stride, toolkit.data + y * toolkit.stride, w), 0)
                    << "width " << w << " format " << format << " row " << y;
        }
    CFrame grey, small, rgba;
    ASSERT_TRUE(grey.Init(4, 4, 1, nullptr, PF_Plane8, true, false));
    ASSERT_TRUE(small.Init(3, 4, 1, nullptr, PF_Plane8, true, false));
    ASSERT_TRUE(rgba.Init(4, 4, 4, nullptr, PF_BGRA8, true, false));
    // Refusals: a target of another size, a source that is already grey, and a null on either
    // side.
    EXPECT_FALSE(CTavruneStab::GreyFrame(&rgba, &small));
    EXPECT_FALSE(CTavruneStab::GreyFrame(&grey, &grey));
    EXPECT_FALSE(CTavruneStab::GreyFrame(nullptr, &grey));
    EXPECT_FALSE(CTavruneStab::GreyFrame(&rgba, nullptr));
}

// HalveGrey does greying and halving in one pass and has to equal the two toolkit steps exactly,
// with no tolerance. A faster variant must therefore keep the intermediate rounding to 8 bits, not
// just the overall formula.
TEST(Analysis, HalveGreyMatchesGreyThenCubicResize) {
    // Random, binary and bright pictures push the vertical sums to the
    // rounding steps; widths leave every remainder of the 8-pixel blocks.
    struct Case {
        int w, h, kind;
    };
    const Case cases[] = {{2, 2, 0},   {14, 6, 0},  {26, 10, 1}, {34, 22, 2},  {64, 8, 1},
                          {330, 200, 0}, {330, 200, 1}, {642, 362, 2}, {1282, 72, 0}};
    for (PixelFormat format : {PF_BGRA8, PF_ARGB8})
        for (const Case& c : cases) {
            cv::Mat m(c.h, c.w, CV_8UC4);
            // The seed depends on width and kind but not on the format, so both channel orders see
            // the same bytes.
            cv::RNG rng(c.w * 31 + c.kind);
            if (c.kind == 0) rng.fill(m, cv::RNG::UNIFORM, 0, 256);
            if (c.kind == 1) {  // black and white
                // The upper limit is exclusive, so this draws 0 or 1, and the multiplication makes
                // it 0 or 255.
                rng.fill(m, cv::RNG::UNIFORM, 0, 2);
                m *= 255;
            }
            if (c.kind == 2) rng.fill(m, cv::RNG::UNIFORM, 200, 256);
            FrameParams p = View(m, format);
            CFrame src, grey, expected, half;
            ASSERT_TRUE(src.Init(&p));
            ASSERT_TRUE(grey.Init(c.w, c.h, 1, nullptr, PF_Plane8, true, false));
            ASSERT_TRUE(expected.Init(c.w / 2, c.h / 2, 1, nullptr, PF_Plane8, true, false));
            ASSERT_TRUE(half.Init(c.w / 2, c.h / 2, 1, nullptr, PF_Plane8, true, false));
            ASSERT_TRUE(Processors::CRGBToGray().Process(&src, &grey));
            ASSERT_TRUE(Processors::CResize().Process(&grey, &expected, 2));
            ASSERT_TRUE(CTavruneStab::HalveGrey(&src, &half));
            for (int y = 0; y < c.h / 2; ++y)
                for (int x = 0; x < c.w / 2; ++x)
                    ASSERT_EQ(half.data[y * half.stride + x], expected.data[y * expected.stride + x])
                        << c.w << "x" << c.h << " kind " << c.kind << " format " << format << " at " << x << ","
                        << y;
        }
    CFrame src, half;
    ASSERT_TRUE(src.Init(6, 4, 4, nullptr, PF_BGRA8, true, false));
    // Half of 6 x 4 is 3 x 2, so a 2 x 2 target has to be refused.
    ASSERT_TRUE(half.Init(2, 2, 1, nullptr, PF_Plane8, true, false));
    EXPECT_FALSE(CTavruneStab::HalveGrey(&src, &half));  // not half the size
    EXPECT_FALSE(CTavruneStab::HalveGrey(&half, &half));
    EXPECT_FALSE(CTavruneStab::HalveGrey(nullptr, &half));
}

// The record the analysis steps give when run one by one through the
// toolkit: grey, pre-blur, halving, FindMotion.
MotionTable StepByStep(cv::Mat& first, cv::Mat& second, PixelFormat format, const AnalysisParams& s) {
    FrameParams fa = View(first, format), fb = View(second, format);
    CFrame a, b, g1, g2, h1, h2, eight;
    const int W = first.cols, H = first.rows;
    EXPECT_TRUE(a.Init(&fa) && b.Init(&fb));
    EXPECT_TRUE(g1.Init(W, H, 1, nullptr, PF_Plane8, true, false) && g2.Init(W, H, 1, nullptr, PF_Plane8, true, false));
    // These pointers select the 8-bit version of each input: the views themselves, or the
    // converted copies when the input is float. The frames they point to are locals that live
    // until the return.
    CFrame* eight1 = &a;
    CFrame* eight2 = &b;
    CFrame e1, e2;
    // Sixteen bytes per pixel means four floats. Such input is brought to 8 bits first, keeping
    // its channel order, because the grey step is run on 8-bit pixels.
    if (a.bytesPerPixel == 16) {
        const PixelFormat f = format == PF_ARGB32F ? PF_ARGB8 : PF_BGRA8;
        EXPECT_TRUE(e1.Init(W, H, 4, nullptr, f, true, false) && e2.Init(W, H, 4, nullptr, f, true, false));
        EXPECT_TRUE(Processors::CConvert8u32f().Process(&a, &e1) && Processors::CConvert8u32f().Process(&b, &e2));
        eight1 = &e1;
        eight2 = &e2;
    }
    EXPECT_TRUE(Processors::CRGBToGray().Process(eight1, &g1) && Processors::CRGBToGray().Process(eight2, &g2));
    // The blur comes before the halving. Swapping the two would change the rounding and, for the
    // same radius, the area covered, and the records would no longer match.
    EXPECT_TRUE(CTavruneStab::FilterGray(&g1, s.preBlur) && CTavruneStab::FilterGray(&g2, s.preBlur));
    CFrame* p1 = &g1;
    CFrame* p2 = &g2;
    int factor = 1;
    // Both conditions are needed: 640 pixels at strength 0.3251 (effort 0.1057) is halved, while
    // the same width at strength 1 and a 333 pixel wide frame stay at full size. Odd sizes round
    // down, so 641 becomes 320.
    if (W > 599 && s.effort < 0.36f) {
        EXPECT_TRUE(h1.Init(W / 2, H / 2, 1, nullptr, PF_Plane8, true, false) &&
                    h2.Init(W / 2, H / 2, 1, nullptr, PF_Plane8, true, false));
        EXPECT_TRUE(Processors::CResize().Process(&g1, &h1, 2) && Processors::CResize().Process(&g2, &h2, 2));
        p1 = &h1;
        p2 = &h2;
        factor = 2;
    }
    MotionTable r = CTavruneStab::FindMotion(p1, p2, nullptr, &s, 1.0, factor);
    // FindMotion reports pixels of the frame it was given, so the division uses the possibly
    // halved size and not the original one.
    r.dx /= float(p1->width);
    r.dy /= float(p1->height);
    return r;
}

TEST(Analysis, RecordsEqualTheStepByStepAnalysis) {
    // The fused passes of AnalyzeFrame change no bit of the record.
    struct Case {
        int w, h;
        float strength, preBlur;
        PixelFormat format;
    };
    // The cases cover halved and full-size frames, odd dimensions, blur with and without halving,
    // and 8-bit and float input in both channel orders.
    const Case cases[] = {{640, 360, 0.3251f, 0, PF_BGRA8},   {641, 361, 0.3251f, 0, PF_ARGB8},
                          {640, 360, 1.0f, 0, PF_BGRA8},      {320, 200, 0.3251f, 0.5f, PF_BGRA8},
                          {651, 367, 0.3f, 0.25f, PF_ARGB8},  {640, 360, 0.3251f, 0, PF_BGRA32F},
                          {333, 187, 0.6f, 1.0f, PF_ARGB32F}};
    for (const Case& c : cases) {
        const shaky::Clip clip(c.w, c.h, 2, 1.5, -0.8, 3.0, 0.3 * kPi / 180);
        cv::Mat a = clip.Frame(0), b = clip.Frame(1);
        if (c.format == PF_BGRA32F || c.format == PF_ARGB32F) {
            a.convertTo(a, CV_32FC4, 1 / 255.0);
            b.convertTo(b, CV_32FC4, 1 / 255.0);
        }
        AnalysisParams settings = Settings(c.strength);
        settings.preBlur = c.preBlur;
        FrameParams fa = View(a, c.format), fb = View(b, c.format);
        // The table starts zeroed because the comparison below covers the whole record, not just
        // the motion fields.
        MotionTable table[2] = {};
        CTavruneStab engine;
        ASSERT_EQ(engine.AnalyzeFrame(&fa, &fb, nullptr, table, 1, &settings, 1.0), S_OK);
        const MotionTable expected = StepByStep(a, b, c.format, settings);
        EXPECT_EQ(table[1].valid, 1) << c.w;
        // Bitwise equality is intended: even a last-digit difference in a float fails, which a
        // tolerance would let through.
        EXPECT_EQ(std::memcmp(&table[1], &expected, sizeof(MotionTable)), 0)
            << c.w << "x" << c.h << " format " << c.format << ": dx " << table[1].dx << " vs " << expected.dx
            << ", dy " << table[1].dy << " vs " << expected.dy << ", rotation " << table[1].rotation << " vs "
            << expected.rotation;
    }
}

// The weights always add up to 1, and the parameter moves them between edge and centre: 0.5 gives
// each of the 49 cells 1/49, 1 favours the centre and leaves the corners empty, and 0 favours the
// corners.
TEST(Analysis, EdgeCenterWeights) {
    CFrame w;
    ASSERT_TRUE(w.Init(7, 7, 4, nullptr, PF_Plane32F, true, false));
    // The stride counts bytes, so the row offset is added before the cast to float. The lambda
    // refers to w itself and sees each new fill.
    auto at = [&](int r, int c) { return reinterpret_cast<float*>(w.data + r * w.stride)[c]; };
    ASSERT_TRUE(CTavruneStab::FillEdgeCenterTable(&w, 0.5f));
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) EXPECT_NEAR(at(r, c), 1.0f / 49, 1e-6);
    ASSERT_TRUE(CTavruneStab::FillEdgeCenterTable(&w, 1.0f));
    EXPECT_GT(at(3, 3), 0.1f);
    EXPECT_EQ(at(0, 0), 0.0f);
    ASSERT_TRUE(CTavruneStab::FillEdgeCenterTable(&w, 0.0f));
    EXPECT_GT(at(0, 0), at(3, 3));
    double sum = 0;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) sum += at(r, c);
    EXPECT_NEAR(sum, 1.0, 1e-5);
    // Values outside 0 to 1 and NaN are refused here, whereas AnalyzeFrame has to accept them in
    // its settings and still return S_OK.
    EXPECT_FALSE(CTavruneStab::FillEdgeCenterTable(&w, 1.5f));
    EXPECT_FALSE(CTavruneStab::FillEdgeCenterTable(&w, NAN));
    CFrame one;
    ASSERT_TRUE(one.Init(1, 1, 4, nullptr, PF_Plane32F, true, false));
    ASSERT_TRUE(CTavruneStab::FillEdgeCenterTable(&one, 0.9f));
    EXPECT_EQ(at(0, 0) >= 0, true);
    // A table of one cell has no edge or centre to weigh, so the cell must carry the full weight
    // whatever the parameter.
    EXPECT_EQ(*reinterpret_cast<float*>(one.data), 1.0f);
}

TEST(Analysis, BandOfSortedVectors) {
    // Twenty vectors of growing length; speed 0.5 fits positions 6 .. 13
    // (32.5 % .. 67.5 %): all of them move by (length, 0) at their index.
    std::vector<float> points, tracked;
    std::vector<uint8_t> status(20, 1);
    for (int i = 0; i < 20; ++i) {
        points.push_back(float(10 * i));
        // The remainder scatters the points vertically (0, 7, 14 and so on, then 6 again at i =
        // 8), so they do not lie on one line, which would be a poor basis for fitting a rotation.
        points.push_back(float(7 * i % 50));
        const float shift = i < 6 || i > 13 ? 0.5f * i : 3.0f;  // inside the band a clean 3 px
        // The shifts are 0 to 0.5 pixel for the first six vectors, 3 pixels for 6 to 13, and 5.8
        // to 6.8 pixels for the rest. Sorting by length thus keeps the index order, and any vector
        // from outside the band would pull the result away from 3.
        tracked.push_back(points[2 * i] + (i < 6 ? 0.1f * i : i > 13 ? 3.0f + 0.2f * i : shift));
        tracked.push_back(points[2 * i + 1]);
    }
    MotionTable r = CTavruneStab::ProcessVectors(points.data(), tracked.data(), status.data(), 20, 0.5f, 1.0, nullptr,
                                                 0, 0, false, 200, 100, 1);
    EXPECT_EQ(r.valid, 1);
    // The result is still in pixels; turning it into a fraction of the frame happens after this
    // stage, as at the end of StepByStep.
    EXPECT_NEAR(r.dx, 3.0f, 1e-4);
    EXPECT_NEAR(r.dy, 0.0f, 1e-4);
    std::vector<uint8_t> lost(20, 0);
    // With just two of twenty vectors tracked there is too little to fit, so the record must be
    // marked invalid.
    lost[0] = lost[1] = 1;
    r = CTavruneStab::ProcessVectors(points.data(), tracked.data(), lost.data(), 20, 0.5f, 1.0, nullptr, 0, 0, false,
                                     200, 100, 1);
    EXPECT_EQ(r.valid, 0);
}

// Checks the preview statistically, by counting bytes that differ from the second input, and then
// looks at one exact pixel of the grid.
TEST(Analysis, PreviewShowsTheSecondInputWithDrawings) {
    const shaky::Clip clip(320, 200, 2, 6, 2, 0, 0);
    cv::Mat a = clip.Frame(0), b = clip.Frame(1);
    FrameParams fa = View(a), fb = View(b);
    CTavruneStab engine;
    MotionTable table[2] = {};
    AnalysisParams settings = Settings(0.3251f);
    settings.drawVectors = settings.drawLines = 1;
    settings.drawGrid = 1;
    // Starts fully black and transparent, so a match with the second input proves that the picture
    // was copied.
    cv::Mat preview(200, 320, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    FrameParams fp = View(preview);
    ASSERT_EQ(engine.AnalyzeFrame(&fa, &fb, &fp, table, 1, &settings, 1), S_OK);
    cv::Mat diff;
    cv::absdiff(preview, b, diff);
    // countNonZero needs a single channel, so the image is reshaped and the count is in bytes, not
    // pixels. The upper limit of 320 * 200 * 2 = 128000 is half of the 256000 bytes.
    const int changed = cv::countNonZero(diff.reshape(1));
    EXPECT_GT(changed, 500);                     // drawings
    EXPECT_LT(changed, int(preview.total()) * 2);  // the rest is the second input
    // The grid colour: dark blue at a grid line.
    const int mx = 320 * 3 / 100, my = 200 * 3 / 100;
    // The integer divisions give mx = 9 and my = 6, so this reads row 11 in column 9: on a
    // vertical grid line, a few pixels below the horizontal one.
    const cv::Vec4b grid = preview.at<cv::Vec4b>(my + 5, mx);
    EXPECT_EQ(grid, cv::Vec4b(128, 0, 0, 255));
}

// Binary layout of the records, read through raw bytes.
TEST(Protocol, RecordLayout) {
    RenderInfoStabilize r{};
    auto* base = reinterpret_cast<uint8_t*>(&r);
    r.frameCount = 0x0102030405060708LL;
    // The lowest byte comes first in memory, so finding 0x08 at offset 64 proves both the position
    // of the field and the little-endian order.
    EXPECT_EQ(base[64], 0x08);
    r.analysis.drawGrid = 0xAB;
    EXPECT_EQ(base[88 + 38], 0xAB);
    r.stabilize.rollingShutter = 2.0f;
    float f;
    // Copied out with memcpy because reading a float through a byte pointer cast would break the
    // aliasing rules.
    std::memcpy(&f, base + 128 + 52, 4);
    EXPECT_EQ(f, 2.0f);
    r.referenceIndex = 0x11223344;
    EXPECT_EQ(base[184], 0x44);
    r.mode = kStabilizeModeAnalyzeAndStabilize;
    EXPECT_EQ(base[192], 8);
    EXPECT_EQ(int(kStabilizeModeStartAnalysis), 2);
    EXPECT_EQ(int(kStabilizeModeOnePass), 3);
    EXPECT_EQ(int(kStabilizeModeAnalyzeFrame), 4);
    EXPECT_EQ(int(kStabilizeModeStabilizeFrame), 5);
    EXPECT_EQ(int(kStabilizeModeGetParams), 6);
    EXPECT_EQ(int(kStabilizeModeIdle), 7);
    EXPECT_EQ(int(RI_Stabilize), 0x2000);

    // The flag alone is not enough: a record of 64 bytes would end just before frameCount, so the
    // size has to be right before the larger type may be used.
    r.info.size = 64;
    r.info.flags = RI_Stabilize;
    EXPECT_FALSE(IsStabilizeRecord(&r.info));
    r.info.size = sizeof(r);
    EXPECT_TRUE(IsStabilizeRecord(&r.info));
    r.info.flags = 0;
    EXPECT_FALSE(IsStabilizeRecord(&r.info));
    EXPECT_FALSE(IsStabilizeRecord(nullptr));
}

// A new analysis clears the measured motion to the identity and marks it invalid, but leaves span
// and corrX as they were. The 0x3C fill makes the untouched fields recognisable.
TEST(Protocol, StartAnalysisResetsMotionOnly) {
    MotionTable table[3];
    std::memset(table, 0x3C, sizeof(table));
    CTavruneStab engine;
    ASSERT_EQ(engine.StartAnalysis(table, 3), S_OK);
    for (const MotionTable& r : table) {
        EXPECT_EQ(r.dx, 0);
        EXPECT_EQ(r.dy, 0);
        EXPECT_EQ(r.scale, 1);
        EXPECT_EQ(r.rotation, 0);
        EXPECT_EQ(r.valid, 0);
        EXPECT_EQ(r.span, 0x3C3C);
        EXPECT_NE(r.corrX, 0);
    }
}

// The count starts at 1 and each successful QueryInterface adds one, so two of them make 3 and the
// releases return 2, 1 and 0. The failed request must add nothing and must clear the output
// pointer, or the caller could use a stale one.
TEST(Protocol, EngineIsAMemberObject) {
    CTavruneStab engine;
    void* out = nullptr;
    ASSERT_EQ(engine.QueryInterface(IID_ITavruneStabilize, &out), S_OK);
    EXPECT_EQ(out, static_cast<ITavruneStabilize*>(&engine));
    ASSERT_EQ(engine.QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(engine.QueryInterface(IID_VideoEffect, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(engine.Release(), 2u);
    EXPECT_EQ(engine.Release(), 1u);
    EXPECT_EQ(engine.Release(), 0u);  // never deleted: it lives in its owner
}

}  // namespace
