// Stabilisation on the synthetic shaky clip and on hand-made tables.
#include "ShakyClip.h"
#include "TavruneStab.h"
#include "TestFrames.h"
#include "ipp_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using shaky::Jitter;
using shaky::Shift;
using shaky::View;

// One smoothing value goes to all four channels, and each factor of 0.5 centres the averaging
// window on the frame. Fields not set here, such as the rolling-shutter ones, stay zero through
// the value initialisation, so a test that needs them must set them itself.
StabilizeParams Settings(float smoothing, int border = kBorderBlack, float crop = 0, float feather = 0) {
    StabilizeParams s{};
    s.smoothX = s.smoothY = s.smoothScale = s.smoothRotation = smoothing;
    s.factorX = s.factorY = s.factorScale = s.factorRotation = 0.5f;
    s.crop = crop;
    s.feather = feather;
    s.borderMode = border;
    return s;
}

// The table of the clip's true motion, as the analysis fills it.
std::vector<MotionTable> TrueTable(const shaky::Clip& clip) {
    std::vector<MotionTable> t(clip.Frames(), CTavruneStab::EmptyRecord());
    t[0].valid = 1;
    for (int i = 1; i < clip.Frames(); ++i) {
        double dx, dy, r;
        clip.TrueStep(i, dx, dy, r);
        // Translation is stored as a fraction of the frame, so a step of 4.8 px across a width of
        // 480 becomes 0.01. Rotation stays in radians. Mixing up the two units would scale the
        // correction wrongly.
        t[i].dx = float(dx / clip.Width());
        t[i].dy = float(dy / clip.Height());
        t[i].rotation = float(r);
        t[i].valid = 1;
    }
    return t;
}

// Feeds the engine the true motion instead of a measured one, so a failure points at the smoothing
// or the warp and not at the tracking. It checks twice: the paths built from the table must lose
// their jitter, and the shifts seen in the output pixels must agree with those paths.
TEST(Stabilize, TwoPassRemovesJitter) {
    const double rate = 25;
    const shaky::Clip clip(480, 270, 100, 1.5, 0.5, 4.0, 0.004);
    std::vector<MotionTable> table = TrueTable(clip);
    StabilizeParams s = Settings(0.5f, kBorderMirror, 0.0f);
    CTavruneStab engine;
    std::vector<double> inX{0}, inY{0}, outX{0}, outY{0};
    cv::Mat prevIn = clip.Frame(0), prevOut(prevIn.size(), prevIn.type());

    FrameParams fs = View(prevIn), fd = View(prevOut);
    // Frame 0 is rendered before the loop because the first comparison needs a previous output,
    // and because this call writes the correction of record 0 from which outX[0] and outY[0] are
    // worked out below.
    ASSERT_EQ(engine.StabilizeFrame(&fs, &fd, table.data(), 0, clip.Frames(), &s, 1.0, rate), S_OK);
    // The camera paths: the input's from the true steps, the output's the
    // input's plus the shift the engine applied (recorded in the table). The
    // pixels are checked against the table by phase correlation.
    const double W = clip.Width(), H = clip.Height();
    // Reads the table by reference, so its value for frame i is meaningful just after
    // StabilizeFrame has written that record's correction. The record's own step is added back
    // before the fraction is turned into pixels.
    auto applied = [&](int i, bool x) { return x ? W * (table[i].corrX + table[i].dx) : H * (table[i].corrY + table[i].dy); };
    std::vector<double> dx, dy;
    outX[0] = applied(0, true);
    outY[0] = applied(0, false);
    for (int i = 1; i < clip.Frames(); ++i) {
        // Each pass needs its own output buffer. Assigning a cv::Mat shares its pixels, so with
        // one reused buffer prevOut would alias out and the shift between them would come out as
        // zero.
        cv::Mat in = clip.Frame(i), out(in.size(), in.type());
        FrameParams a = View(in), b = View(out);
        ASSERT_EQ(engine.StabilizeFrame(&a, &b, table.data(), i, clip.Frames(), &s, 1.0, rate), S_OK);
        inX.push_back(inX.back() + W * table[i].dx);
        inY.push_back(inY.back() + H * table[i].dy);
        outX.push_back(inX.back() + applied(i, true));
        outY.push_back(inY.back() + applied(i, false));
        const cv::Point2d so = Shift(prevOut, out);
        // What is kept is the measured step minus the step the table predicts. Entry k belongs to
        // the move from frame k to frame k + 1, so 100 frames give 99 entries.
        dx.push_back(so.x - (outX[i] - outX[i - 1]));
        dy.push_back(so.y - (outY[i] - outY[i - 1]));
        prevOut = out;
        prevIn = in;
    }
    // Jitter away from the clip's ends, where the smoothing window is cut
    // and the path bends on purpose.
    const int second = int(rate), h = 15;
    // Fifteen is the half length of the smoothing window here: 5 x 25 x 0.5^2 is 31.25, cut to 31,
    // and half of that is cut to 15. Frames closer to an end have a shortened window. The path
    // must be longer than 2 h, or the two iterators would cross; here 70 of 100 values remain.
    auto inner = [&](const std::vector<double>& p) { return std::vector<double>(p.begin() + h, p.end() - h); };
    const double jIn = std::hypot(Jitter(inner(inX), second), Jitter(inner(inY), second));
    const double jOut = std::hypot(Jitter(inner(outX), second), Jitter(inner(outY), second));
    // Without real shake the ratio below would prove nothing. Uniform noise of 4 px has an RMS of
    // 4 / sqrt(3), about 2.3 px per axis and 3.3 px for both, which leaves room above 2.
    EXPECT_GT(jIn, 2.0);  // the clip really shakes
    EXPECT_LE(jOut, 0.35 * jIn);
    EXPECT_LE(jOut, 1.5);
    // Pixels against the table: each step within 0.5 px once the constant
    // bias of phase correlation on this picture (its vertical gradient) is
    // taken out; that bias is small.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double bx = median(dx), by = median(dy);
    EXPECT_LE(std::hypot(bx, by), 0.6);
    std::vector<double> spread;
    for (size_t i = 0; i < dx.size(); ++i) spread.push_back(std::hypot(dx[i] - bx, dy[i] - by));
    std::sort(spread.begin(), spread.end());
    // With 99 entries the index is 99 x 95 / 100 = 94, so the four largest deviations may exceed
    // half a pixel.
    EXPECT_LE(spread[spread.size() * 95 / 100], 0.5);
}

// Guards the sign of the correction. Left alone, frame 10 would sit 10 px from frame 9, and a
// correction with the wrong sign would make that about 20 px.
TEST(Stabilize, JoltIsRemovedNotDoubled) {
    // Frame 10 jumps 10 px right and frame 11 back: the output of frame 10
    // must sit where its neighbours sit.
    const int W = 320, H = 200, n = 21;
    const shaky::Clip clip(W, H, 1, 0, 0, 0, 0);
    const cv::Mat still = clip.Frame(0);
    std::vector<MotionTable> table(n, CTavruneStab::EmptyRecord());
    table[10].dx = 10.0f / W;
    table[11].dx = -10.0f / W;
    cv::Mat jolted;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 10, 0, 1, 0);
    // Without WARP_INVERSE_MAP the matrix leads from source to destination, so +10 moves the
    // content right, matching the positive dx in record 10. A whole-pixel shift with nearest
    // sampling copies pixels without blurring them.
    cv::warpAffine(still, jolted, shift, still.size(), cv::INTER_NEAREST, cv::BORDER_REFLECT);
    StabilizeParams s = Settings(0.5f, kBorderMirror);
    CTavruneStab engine;
    cv::Mat out9(still.size(), still.type()), out10(still.size(), still.type());
    cv::Mat in9 = still.clone();
    FrameParams a9 = View(in9), b9 = View(out9), a10 = View(jolted), b10 = View(out10);
    ASSERT_EQ(engine.StabilizeFrame(&a9, &b9, table.data(), 9, n, &s, 1.0, 25), S_OK);
    // Both windows reach 15 frames each way and are cut to the whole table of 21 records, so the
    // two frames are steered to the same average position, 10 / 21 or about 0.5 px from rest.
    ASSERT_EQ(engine.StabilizeFrame(&a10, &b10, table.data(), 10, n, &s, 1.0, 25), S_OK);
    const cv::Point2d d = Shift(out9, out10);
    EXPECT_NEAR(d.x, 0, 1.0);
    EXPECT_NEAR(d.y, 0, 0.5);
}

// No motion means no correction, so the warp has to act as an identity in each host layout, and
// with nothing exposed the border mode may not change a pixel.
TEST(Stabilize, ZeroTableGivesTheInputBack) {
    for (const auto& layout : testframes::HostLayouts()) {
        const shaky::Clip clip(96, 64, 1, 0, 0, 0, 0);
        cv::Mat in8 = clip.Frame(0), in;
        if (layout.isFloat) in8.convertTo(in, CV_32FC4, 1 / 255.0);
        else in = in8;
        std::vector<MotionTable> table(5, CTavruneStab::EmptyRecord());
        CTavruneStab engine;
        for (int border : {kBorderBlack, kBorderOriginal}) {
            cv::Mat out(in.size(), in.type(), cv::Scalar::all(0.25));
            FrameParams a = View(in, layout.format), b = View(out, layout.format);
            StabilizeParams s = Settings(0.5f, border);
            ASSERT_EQ(engine.StabilizeFrame(&a, &b, table.data(), 2, 5, &s, 1.0, 25), S_OK);
            EXPECT_LE(cv::norm(in, out, cv::NORM_INF), layout.isFloat ? 1e-4 : 0) << layout.name << border;
            ASSERT_EQ(engine.StabilizeFrameOnePass(&a, &b, table.data(), 2, 5, &s, 1.0, 25), S_OK);
            EXPECT_LE(cv::norm(in, out, cv::NORM_INF), layout.isFloat ? 1e-4 : 0) << layout.name << border;
        }
    }
}

// A large correction: frame 5 of 11 jolted by a quarter of the width.
struct Jolted {
    // Record 5 steps away and record 6 steps back, so frame 5 alone is displaced. With smoothing
    // 0.5 the window covers the 11 records, the average position is 0.3 / 11 = 0.027, and the
    // correction is about -0.27 of the width and -0.18 of the height.
    std::vector<MotionTable> table = std::vector<MotionTable>(11, CTavruneStab::EmptyRecord());
    cv::Mat in;
    Jolted(int W, int H) {
        table[5].dx = 0.3f;
        table[6].dx = -0.3f;
        table[5].dy = 0.2f;
        table[6].dy = -0.2f;
        in = shaky::Clip(W, H, 1, 0, 0, 0, 0).Frame(0);
    }
};

// At 160 x 100 the correction is about 44 px left and 18 px up, which puts the probed pixel near
// the bottom right corner well inside the exposed area.
TEST(Stabilize, BorderFillsOnALargeCorrection) {
    const int W = 160, H = 100;
    Jolted j(W, H);
    CTavruneStab engine;
    const cv::Vec4b sentinel(1, 2, 3, 4);
    for (int border = 0; border <= 6; ++border) {
        // The sentinel's alpha of 4 cannot come from the opaque picture, so a pixel that still
        // holds it was never written.
        cv::Mat out(H, W, CV_8UC4, cv::Scalar(sentinel));
        FrameParams a = View(j.in), b = View(out);
        StabilizeParams s = Settings(0.5f, border);
        ASSERT_EQ(engine.StabilizeFrame(&a, &b, j.table.data(), 5, 11, &s, 1.0, 25), S_OK) << border;
        // The frame is moved back (left and up): the exposed corner is bottom right.
        const cv::Vec4b corner = out.at<cv::Vec4b>(H - 2, W - 2);
        const cv::Vec4b inCorner = j.in.at<cv::Vec4b>(H - 2, W - 2);
        int sentinels = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) sentinels += out.at<cv::Vec4b>(y, x) == sentinel;
        // Modes whose fill is a known value are compared exactly, or by alpha alone for the
        // transparent one. For the others the colour depends on the fill, so just opacity is
        // required.
        switch (border) {
        case kBorderBlack: EXPECT_EQ(corner, cv::Vec4b(0, 0, 0, 255)); break;
        case kBorderTransparent: EXPECT_EQ(corner[3], 0); break;
        case kBorderOriginal:
        case kBorderFit: EXPECT_EQ(corner, inCorner) << border; break;
        default: EXPECT_EQ(corner[3], 255) << border; break;
        }
        EXPECT_EQ(sentinels, 0) << border;  // every pixel written
    }
}

TEST(Stabilize, MirrorFillsFromThePicture) {
    // Mirror mode with a correction larger than a quarter of the frame: the
    // exposed part shows mirrored picture, never uninitialised memory.
    const int W = 120, H = 80;
    Jolted j(W, H);
    j.table[5].dx = 0.45f;
    j.table[6].dx = -0.45f;
    CTavruneStab engine;
    for (int run = 0; run < 2; ++run) {
        cv::Mat out(H, W, CV_8UC4, cv::Scalar(7, 7, 7, 7));
        FrameParams a = View(j.in), b = View(out);
        StabilizeParams s = Settings(0.5f, kBorderMirror);
        ASSERT_EQ(engine.StabilizeFrame(&a, &b, j.table.data(), 5, 11, &s, 1.0, 25), S_OK);
        std::vector<cv::Mat> ch;
        cv::split(out, ch);
        double minAlpha;
        cv::minMaxLoc(ch[3], &minAlpha);
        EXPECT_EQ(minAlpha, 255);
    }
    cv::Mat big(40, 60, CV_8UC4, cv::Scalar(9, 9, 9, 9));
    cv::Mat inner = shaky::Clip(40, 20, 1, 0, 0, 0, 0).Frame(0);
    inner.copyTo(big(cv::Rect(10, 10, 40, 20)));
    CFrame f;
    f.Init(View(big));
    ASSERT_TRUE(CTavruneStab::ProcessFillMirrorBorder(&f, &f, 10, 10));
    // The reflection repeats the edge pixel: row 10 - k takes row 9 + k. So row 9 equals row 10,
    // row 8 equals row 11, and the corner (0, 0), ten steps out both ways, equals (19, 19).
    EXPECT_EQ(big.at<cv::Vec4b>(9, 20), big.at<cv::Vec4b>(10, 20));
    EXPECT_EQ(big.at<cv::Vec4b>(8, 20), big.at<cv::Vec4b>(11, 20));
    EXPECT_EQ(big.at<cv::Vec4b>(15, 9), big.at<cv::Vec4b>(15, 10));
    EXPECT_EQ(big.at<cv::Vec4b>(0, 0), big.at<cv::Vec4b>(19, 19));
    // Margins of 30 on both sides use up the 60 columns, so no picture is left to mirror and the
    // call must refuse.
    EXPECT_FALSE(CTavruneStab::ProcessFillMirrorBorder(&f, &f, 30, 10));
}

TEST(Stabilize, FeatherBlendsTheEdge) {
    const int W = 160, H = 100;
    Jolted j(W, H);
    j.table.assign(11, CTavruneStab::EmptyRecord());
    CTavruneStab engine;
    cv::Mat plain(H, W, CV_8UC4), feathered(H, W, CV_8UC4);
    FrameParams a = View(j.in), b = View(plain), c = View(feathered);
    StabilizeParams s = Settings(0.5f, kBorderBlack, 0, 0.001f);
    ASSERT_EQ(engine.StabilizeFrame(&a, &b, j.table.data(), 5, 11, &s, 1.0, 25), S_OK);
    EXPECT_EQ(cv::norm(plain, j.in, cv::NORM_INF), 0);  // 0.001: the plain warp
    s.feather = 0.5f;
    ASSERT_EQ(engine.StabilizeFrame(&a, &c, j.table.data(), 5, 11, &s, 1.0, 25), S_OK);
    // Edges fade to the black background, the centre keeps the picture.
    auto colour = [](const cv::Vec4b& p) { return p[0] + p[1] + p[2]; };
    EXPECT_LT(colour(feathered.at<cv::Vec4b>(0, W / 2)), colour(j.in.at<cv::Vec4b>(0, W / 2)) * 0.6);
    EXPECT_LE(cv::norm(feathered.at<cv::Vec4b>(H / 2, W / 2), j.in.at<cv::Vec4b>(H / 2, W / 2), cv::NORM_INF), 2);
}

// The calls spoil one argument at a time and must return E_INVALIDARG. Output and table are
// compared once at the end, so validation has to finish before anything is written.
TEST(Stabilize, BadArgumentsAreRefusedUntouched) {
    const int W = 64, H = 40;
    Jolted j(W, H);
    cv::Mat out(H, W, CV_8UC4, cv::Scalar(5, 6, 7, 8)), before = out.clone(), other(H + 1, W, CV_8UC4);
    cv::Mat f(H, W, CV_32FC4);
    FrameParams a = View(j.in), b = View(out), small = View(other), fl = View(f, PF_BGRA32F), argb = View(out, PF_ARGB8);
    CTavruneStab engine;
    // One sane record past the count: an index one too far must be refused
    // by its own check, not by what lies behind the table.
    j.table.push_back(CTavruneStab::EmptyRecord());
    MotionTable* t = j.table.data();
    StabilizeParams s = Settings(0.5f);
    const std::vector<MotionTable> tableBefore = j.table;
    auto both = [&](auto&& call) {
        EXPECT_EQ(call(&CTavruneStab::StabilizeFrame), E_INVALIDARG);
        EXPECT_EQ(call(&CTavruneStab::StabilizeFrameOnePass), E_INVALIDARG);
    };
    using Fn = int32_t (CTavruneStab::*)(FrameParams*, FrameParams*, MotionTable*, int64_t, int64_t, StabilizeParams*,
                                         double, double);
    both([&](Fn fn) { return (engine.*fn)(&a, &b, t, -1, 11, &s, 1, 25); });
    both([&](Fn fn) { return (engine.*fn)(&a, &b, t, 11, 11, &s, 1, 25); });
    MotionTable smoothed = CTavruneStab::SmoothedRecord(j.table[5], 0, 0, 0);
    for (int64_t index : {int64_t(-1), int64_t(11)})
        EXPECT_EQ(engine.StabilizeProc(&a, &b, t, index, 11, &s, &smoothed, 1, 25), E_INVALIDARG) << index;
    both([&](Fn fn) { return (engine.*fn)(&a, &b, nullptr, 5, 11, &s, 1, 25); });
    both([&](Fn fn) { return (engine.*fn)(&a, &b, t, 5, 11, nullptr, 1, 25); });
    both([&](Fn fn) { return (engine.*fn)(nullptr, &b, t, 5, 11, &s, 1, 25); });
    both([&](Fn fn) { return (engine.*fn)(&a, nullptr, t, 5, 11, &s, 1, 25); });
    both([&](Fn fn) { return (engine.*fn)(&a, &small, t, 5, 11, &s, 1, 25); });
    both([&](Fn fn) { return (engine.*fn)(&a, &fl, t, 5, 11, &s, 1, 25); });
    both([&](Fn fn) { return (engine.*fn)(&a, &argb, t, 5, 11, &s, 1, 25); });
    // 1e300 is finite and positive, so a test for NaN or sign alone would let it through to the
    // window length, which grows with the rate.
    for (double rate : {0.0, -25.0, double(NAN), double(INFINITY), 1e300})
        both([&](Fn fn) { return (engine.*fn)(&a, &b, t, 5, 11, &s, 1, rate); });
    for (float v : {NAN, INFINITY, 1e30f}) {
        StabilizeParams bad = s;
        bad.smoothX = v;
        both([&](Fn fn) { return (engine.*fn)(&a, &b, t, 5, 11, &bad, 1, 25); });
        bad = s;
        bad.crop = v;
        both([&](Fn fn) { return (engine.*fn)(&a, &b, t, 5, 11, &bad, 1, 25); });
        // Record 4 is not the frame being rendered but lies in its smoothing window, so the check
        // has to cover the neighbours as well. The next case spoils the current record.
        std::vector<MotionTable> hostile = j.table;
        hostile[4].dx = v;
        both([&](Fn fn) { return (engine.*fn)(&a, &b, hostile.data(), 5, 11, &s, 1, 25); });
        hostile = j.table;
        hostile[5].rotation = v;
        both([&](Fn fn) { return (engine.*fn)(&a, &b, hostile.data(), 5, 11, &s, 1, 25); });
    }
    EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0);
    EXPECT_EQ(std::memcmp(tableBefore.data(), j.table.data(), sizeof(MotionTable) * j.table.size()), 0);

    // The one-pass record must be the whole 200 bytes; the current index within the table.
    RenderInfoStabilize r{};
    r.info.size = 199;
    r.info.fps = 25;
    r.frameCount = 11;
    r.table = t;
    AnalysisParams an{};
    EXPECT_EQ(engine.AnalyzeAndStabilizeFrame(&a, &a, &b, 4, 5, &an, &s, &r), E_INVALIDARG);
    // The full size is restored before the index cases, so that their refusal cannot come from the
    // size check.
    r.info.size = sizeof(r);
    EXPECT_EQ(engine.AnalyzeAndStabilizeFrame(&a, &a, &b, 5, 4, &an, &s, &r), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeAndStabilizeFrame(&a, &a, &b, -1, 4, &an, &s, &r), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeAndStabilizeFrame(&a, &a, &b, 4, 11, &an, &s, &r), E_INVALIDARG);
    EXPECT_EQ(engine.AnalyzeAndStabilizeFrame(&a, &a, &b, 4, 5, &an, &s, nullptr), E_INVALIDARG);
    r.table = nullptr;
    EXPECT_EQ(engine.AnalyzeAndStabilizeFrame(&a, &a, &b, 4, 5, &an, &s, &r), E_INVALIDARG);
    EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0);
}

// The host sets only the span fields; analysis writes the motion, and the
// corrections are outputs: whatever the host left in them (here 0xFF bytes,
// a NaN pattern) must not make the render refuse an analysed table.
TEST(Stabilize, UnclearedCorrectionFieldsAreNotRefused) {
    const int frames = 30;
    const shaky::Clip clip(160, 90, frames, 1.0, 0.5, 3.0, 0.002);
    std::vector<MotionTable> table(frames);
    std::memset(table.data(), 0xFF, sizeof(MotionTable) * frames);
    for (MotionTable& r : table) r.span = kNoSpan;
    CTavruneStab engine;
    ASSERT_EQ(engine.StartAnalysis(table.data(), frames), S_OK);
    AnalysisParams analysis{};
    analysis.header = 1;
    // These are the values the effect derives from its default strength: 0.3251^2 is 0.1057, which
    // gives a window of 0.374, a budget of 0.553 and an effort of 0.106.
    analysis.window = 0.7f * 0.3251f * 0.3251f + 0.3f;
    analysis.budget = 0.5f * 0.3251f * 0.3251f + 0.5f;
    analysis.effort = 0.3251f * 0.3251f;
    analysis.cornerBias = 0.35f;
    analysis.centreWeighting = analysis.speed = 0.5f;
    analysis.cells = 7;
    std::vector<cv::Mat> in;
    for (int i = 0; i < frames; ++i) in.push_back(clip.Frame(i));
    for (int i = 0; i < frames; ++i) {
        FrameParams a = View(in[i == 0 ? 0 : i - 1]), b = View(in[i]);
        ASSERT_EQ(engine.AnalyzeFrame(&a, &b, nullptr, table.data(), i, &analysis, 1.0), S_OK) << i;
    }
    int refusedTwoPass = 0, refusedOnePass = 0;
    for (int i = 0; i < frames; ++i) {
        cv::Mat out(in[i].size(), in[i].type());
        FrameParams a = View(in[i]), b = View(out);
        StabilizeParams s = Settings(0.8401f, kBorderFit, 0.1f);
        refusedTwoPass += engine.StabilizeFrame(&a, &b, table.data(), i, frames, &s, 1.0, 25) != S_OK;
        EXPECT_TRUE(std::isfinite(table[i].corrX) && std::isfinite(table[i].corrY)) << i;
    }
    // The two-pass run has filled in the corrections by now. Spoiling the 16 bytes from corrX on
    // once more makes the one-pass run face the same garbage.
    for (MotionTable& r : table) std::memset(&r.corrX, 0xFF, 16);
    for (int i = 0; i < frames; ++i) {
        cv::Mat out(in[i].size(), in[i].type());
        FrameParams a = View(in[i]), b = View(out);
        StabilizeParams s = Settings(0.8401f, kBorderFit, 0.1f);
        refusedOnePass += engine.StabilizeFrameOnePass(&a, &b, table.data(), i, frames, &s, 1.0, 25) != S_OK;
    }
    EXPECT_EQ(refusedTwoPass, 0);
    EXPECT_EQ(refusedOnePass, 0);
}

TEST(Stabilize, SmoothingWindows) {
    // A constant pan: the centred average of a linear ramp is its centre value.
    std::vector<MotionTable> t(40, CTavruneStab::EmptyRecord());
    for (auto& r : t) r.dx = 0.01f;
    // The window reaches 15 records each way and fits in the table, so the average is 0 and
    // subtracting the record's step leaves -0.01.
    EXPECT_NEAR(CTavruneStab::StabilizeAverage2(t.data(), 40, 15, 0.5f, 0.5f, 25, 0) - t[15].dx, -0.01f, 1e-6);
    // Smoothing 0: the frame alone, correction cancels the step.
    EXPECT_NEAR(CTavruneStab::StabilizeAverage2(t.data(), 30, 15, 0.0f, 0.5f, 25, 0), 0.0f, 1e-7);
    EXPECT_NEAR(CTavruneStab::StabilizeAverage3(t.data(), 30, 15, 0.0f, 1.0f, 25, 0), 0.0f, 1e-7);
    // The last frame: the window is cut at the end.
    const float last = CTavruneStab::StabilizeAverage2(t.data(), 40, 39, 0.5f, 0.5f, 25, 0);
    EXPECT_TRUE(std::isfinite(last));
}

// The centred window's half length is int(int(5 rate s^2) f) whatever the
// table's length; the window is then cut at the table's ends. On a constant
// step c the path is a ramp, and the result is c ((n + 1) / 2 - (index -
// start + 1)) over the n records of the window.
TEST(Stabilize, TwoPassWindowOnShortTables) {
    struct Case {
        int count, index;
        float smoothing;
        int h;  // int(float(int(25 x 5 s^2)) x 0.5)
    };
    // For smoothing 0.8401, 125 x 0.7058 is 88.2, cut to 88 and halved to 44; for 1.0, half of 125
    // is 62.5, cut to 62. Between them the cases have windows cut at the start, at the end, at
    // both and at neither.
    const Case cases[] = {{50, 5, 0.8401f, 44}, {50, 10, 0.8401f, 44}, {50, 45, 0.8401f, 44},
                          {87, 20, 0.8401f, 44}, {100, 20, 1.0f, 62},  {200, 100, 0.8401f, 44}};
    const float c = 0.001f;
    for (const Case& k : cases) {
        std::vector<MotionTable> t(k.count, CTavruneStab::EmptyRecord());
        for (auto& r : t) r.dx = c;
        const int start = std::max(0, k.index - k.h), end = std::min(k.count, k.index + k.h + 1);
        // For count 50 and index 5 the window is records 0 to 49, so the result is 0.001 x (25.5 -
        // 6) = 0.0195. At index 100 of 200 the window is whole and the result is 0.
        const double expected = c * ((end - start + 1) / 2.0 - (k.index - start + 1));
        EXPECT_NEAR(CTavruneStab::StabilizeAverage2(t.data(), k.count, k.index, k.smoothing, 0.5f, 25, 0), expected,
                    2e-6)
            << k.count << " " << k.index;
    }
}

TEST(Stabilize, InsertAnalysisSpreadsOverUnknownRecords) {
    std::vector<MotionTable> t(6, CTavruneStab::EmptyRecord());
    t[3].span = 1;
    t[3].dx = 0.1f;
    t[4].span = 2;
    t[4].dx = 0.2f;
    MotionTable m = CTavruneStab::EmptyRecord();
    m.dx = 0.6f;
    m.dy = 0.3f;
    // The measurement spans frames 2 to 5, and records 3 and 4 already hold steps. Record 5 takes
    // what is left, their sum less the measured value: 0.1 + 0.2 - 0.6 = -0.3. The raw measurement
    // stays available in measured.
    ASSERT_TRUE(CTavruneStab::InsertAnalysisInTable(t.data(), 6, m, 2, 5));
    EXPECT_EQ(t[5].span, 3);
    EXPECT_NEAR(t[5].dx, 0.1f + 0.2f - 0.6f, 1e-6);
    EXPECT_NEAR(t[5].dy, -0.3f, 1e-6);
    EXPECT_EQ(t[5].measured[0], 0.6f);
    EXPECT_EQ(t[3].dx, 0.1f);
    EXPECT_EQ(t[4].dx, 0.2f);
    EXPECT_FALSE(CTavruneStab::InsertAnalysisInTable(t.data(), 6, m, 2, 6));
    EXPECT_FALSE(CTavruneStab::InsertAnalysisInTable(t.data(), 6, m, -1, 3));
    EXPECT_FALSE(CTavruneStab::InsertAnalysisInTable(nullptr, 6, m, 2, 3));
}

TEST(Stabilize, InPlaceEqualsOutOfPlace) {
    Jolted j(96, 64);
    CTavruneStab engine;
    for (int border = 0; border <= 6; ++border)
        for (float feather : {0.0f, 0.4f}) {
            cv::Mat in = j.in.clone(), out(in.size(), in.type(), cv::Scalar(0, 0, 0, 0));
            FrameParams a = View(in), b = View(out);
            StabilizeParams s = Settings(0.5f, border, 0.05f, feather);
            // The separate output has to come first, because the second call overwrites the input
            // it was made from.
            ASSERT_EQ(engine.StabilizeFrame(&a, &b, j.table.data(), 5, 11, &s, 1.0, 25), S_OK);
            ASSERT_EQ(engine.StabilizeFrame(&a, &a, j.table.data(), 5, 11, &s, 1.0, 25), S_OK);
            EXPECT_EQ(cv::norm(in, out, cv::NORM_INF), 0) << border << " " << feather;
        }
}

// The mask becomes the alpha factor; 8-bit colour loses one step in 256
// (the scaled multiply (s f + 128) >> 8 with f = 255), float colour stays.
TEST(Stabilize, MaskMultipliesAlphaInEveryLayout) {
    for (const testframes::Layout& l : testframes::HostLayouts())
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(std::string(l.name) + (bottomUp ? " bottom-up" : ""));
            // A width of 37 is no multiple of 4, 8 or 16, so a loop that handles pixels in such
            // groups also has to get its leftover right.
            const int W = 37, H = 5;
            testframes::Image src(W, H, l, bottomUp), dst(W, H, l), mask(W, H, testframes::PlaneLayout(l.isFloat));
            src.Fill([](int x, int y, int c) { return (x * 53 + y * 29 + c * 71) % 256; });
            mask.Fill([](int x, int y, int) { return (x * 17 + y * 101) % 256; });
            CFrame s = src.View(), d = dst.View(), m = mask.View();
            ASSERT_TRUE(CTavruneStab::ApplyMaskMul(&s, &m, &d));
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const double v = src.Get(x, y, c), f = mask.Get(x, y, 0);
                        // Colour 200 with the factor 255 gives (51000 + 128) / 256, cut to 199,
                        // while colour values up to 128 come through unchanged. Alpha 200 with
                        // mask 100 gives 78.
                        const double expected = l.isFloat ? (c == l.alpha ? float(v) * float(f) : v)
                                                          : std::floor((v * (c == l.alpha ? f : 255) + 128) / 256);
                        ASSERT_EQ(dst.Get(x, y, c), expected) << x << "," << y << "," << c;
                    }
            EXPECT_TRUE(dst.GuardsIntact());
            // In place gives the same.
            ASSERT_TRUE(CTavruneStab::ApplyMaskMul(&s, &m, &s));
            for (int y = 0; y < H; ++y)
                ASSERT_EQ(std::memcmp(s.data + ptrdiff_t(y) * s.stride, d.data + ptrdiff_t(y) * d.stride,
                                      size_t(W) * l.bytesPerPixel),
                          0);
            testframes::Image other(W, H, testframes::HostLayouts()[l.alpha == 0 ? 0 : 1]);
            CFrame o = other.View();
            EXPECT_FALSE(CTavruneStab::ApplyMaskMul(&s, &m, &o));
        }
}

// The cubic warp's own roads give the stabilised frame of OpenCV's road (the
// earlier implementation) byte for byte: every border mode, with and
// without feather, rotation and rolling shutter, 8-bit and float.
TEST(Stabilize, WarpRoadsGiveTheSameFrame) {
    const int W = 120, H = 72;
    Jolted j(W, H);
    for (MotionTable& r : j.table) r.rotation = 0.01f;
    j.table[5].rotation = 0.05f;
    cv::Mat in8 = j.in, inF;
    in8.convertTo(inF, CV_32FC4, 1.0 / 255);
    CTavruneStab engine;
    for (bool isFloat : {false, true})
        for (int border = 0; border <= 6; ++border)
            for (float feather : {0.0f, 0.4f}) {
                SCOPED_TRACE(std::to_string(border) + (isFloat ? " float " : " 8-bit ") + std::to_string(feather));
                cv::Mat in = isFloat ? inF : in8, expected;
                const PixelFormat format = isFloat ? PF_BGRA32F : PF_BGRA8;
                using ipp_detail::WarpRoad;
                // The OpenCV road runs first and fills expected, and the other two are compared
                // with it. A changed order would change the reference.
                for (WarpRoad road : {WarpRoad::OpenCV, WarpRoad::Vector, WarpRoad::Plain}) {
                    cv::Mat out(in.size(), in.type(), cv::Scalar::all(0.5));
                    FrameParams a = View(in, format), b = View(out, format);
                    StabilizeParams s = Settings(0.5f, border, 0.05f, feather);
                    s.rollingShutter = 0.3f;
                    ipp_detail::SetCubicWarpRoad(road);
                    const int32_t result = engine.StabilizeFrame(&a, &b, j.table.data(), 5, 11, &s, 1.0, 25);
                    // The road is a setting outside the engine object, so it is put back before
                    // the assertion, which could otherwise end the test with a road still forced.
                    ipp_detail::SetCubicWarpRoad(WarpRoad::Vector);
                    ASSERT_EQ(result, S_OK);
                    if (expected.empty())
                        expected = out;
                    else
                        EXPECT_EQ(std::memcmp(out.data, expected.data, out.total() * out.elemSize()), 0) << int(road);
                }
            }
}

}  // namespace
