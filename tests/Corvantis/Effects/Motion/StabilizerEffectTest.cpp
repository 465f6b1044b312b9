// "Stabilizer": tables, the operations of the render record, the settings
// blocks, the warning picture and a two-pass run through Render.
#include "EffectCase.h"
#include "ShakyClip.h"
#include "Stabilizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace efftest;

namespace {

using shaky::Jitter;
using shaky::Shift;
using shaky::View;

class Stabilizer : public EffectTest<CStabilizer> {
protected:
    // Reaches members of the concrete class, such as RenderError and the two parameter getters.
    // The cast is unchecked and relies on the fixture being instantiated for CStabilizer.
    CStabilizer* Self() { return static_cast<CStabilizer*>(effect); }
};

// Builds a complete record that each test then bends in a field or two. Render is handed the
// address of info, so the size and the RI_Stabilize flag are what tell it that the rest of the
// record follows. One rate serves both fps and tableRate; a test that depends on one of them alone
// has to change it.
RenderInfoStabilize Record(StabilizeRenderMode mode, MotionTable* table, int64_t count, double rate = 25) {
    RenderInfoStabilize r{};
    r.info.size = sizeof(r);
    r.info.flags = RI_Stabilize | RI_FPS | RI_Time | RI_FrameIndex;
    r.info.fps = rate;
    r.info.pixelAspect = 1.0;
    r.info.field = 3;
    r.frameCount = count;
    r.table = table;
    r.tableRate = rate;
    r.mode = mode;
    return r;
}

// Returns the raw 64-bit word, so floats are compared by bit pattern and a value off by one
// rounding step fails.
uint64_t Word(IVideoEffect* e, unsigned preset, unsigned index) {
    EffectParam p{};
    EXPECT_TRUE(e->EnumPresetData(preset, index, &p));
    return p.value.raw;
}

TEST_F(Stabilizer, Tables) {
    EXPECT_STREQ(effect->GetName(), "Stabilizer");
    EXPECT_EQ(effect->GetCaps(), 0x13C5u);
    ExpectParams(effect, {{"Step 1: Analyze", PT_Group, 0, 0, 0, 0, 0, -18, 30},
                          {"Motion Emphasis", PT_Group, 0, 0, 0, 2, 3, 134, 50},
                          {"Slow/Fast", PT_Slider, -100, 100, Bits(0.5001f), 33, 39, 48, 30},
                          {"Center/Edge", PT_Slider, -100, 100, Bits(0.5001f), 104, 39, 48, 30},
                          {"Motion Emphasis", PT_Group, 0, 0, 0, 18, 19, 149, 115},
                          {"Strength", PT_Slider, 0, 100, Bits(0.3251f), 188, 39, 48, 30},
                          {"Step 1: Analyze", PT_Group, 0, 0, 0, 0, 0, 448, 153},
                          {"Step 2: Stabilize", PT_Group, 0, 0, 0, 95, 355, -18, 30},
                          {"Camera Motion", PT_Group, 0, 0, 0, -105, 169, 0, 0},
                          {"Smoothing", PT_Slider, 0, 100, Bits(0.8401f), 31, 218, 48, 30},
                          {"Center", PT_Slider, -100, 100, Bits(0.000001f), -397, -218, 48, 30},
                          {"Fix Rotation", PT_Check, 0, 0, 0, 31, 317, 80, 0},
                          {"Camera Motion", PT_Group, 0, 0, 0, 18, 188, 112, 168},
                          {"Rolling Shutter", PT_Group, 0, 0, 0, -105, 169, 0, 0},
                          {"Scan Direction", PT_List, 0, 0, 0, 167, 207, 82, 20},
                          {"Correction", PT_Slider, 0, 100, 0, 167, 262, 48, 30},
                          {"Rolling Shutter", PT_Group, 0, 0, 0, 152, 188, 112, 168},
                          {"Border Fill", PT_Group, 0, 0, 0, 63, 45, 0, 0},
                          {"Method", PT_List, 0, 0, 0, 299, 207, 110, 20},
                          {"Crop", PT_Slider, 0, 100, 0, 299, 262, 48, 30},
                          {"Feather", PT_Slider, 0, 100, Bits(0.345f), 365, 262, 48, 30},
                          {"Border Fill", PT_Group, 0, 0, 0, 284, 188, 145, 168},
                          {"Step 2: Stabilize", PT_Group, 0, 0, 0, 0, 168, 448, 206}});
    EffectParamSetup s{};
    // The opening and the closing entry of a group carry the same name, so bGroupEnd is what tells
    // them apart: these six close a group and the six in the next loop open one.
    for (unsigned i : {4u, 6u, 12u, 16u, 21u, 22u}) {
        ASSERT_TRUE(effect->EnumParam(i, &s));
        EXPECT_EQ(s.bGroupEnd, 1) << i;
    }
    for (unsigned i : {0u, 1u, 7u, 8u, 13u, 17u}) {
        ASSERT_TRUE(effect->EnumParam(i, &s));
        EXPECT_EQ(s.bGroupEnd, 0) << i;
    }
    ASSERT_TRUE(effect->EnumParam(18, &s));
    ASSERT_EQ(s.nItems, 7);
    EXPECT_STREQ(s.szItems[6], "Mirror");
    ASSERT_TRUE(effect->EnumParam(14, &s));
    ASSERT_EQ(s.nItems, 2);
    EXPECT_STREQ(s.szItems[1], "Down");
    ExpectToolTips(effect, {"Sets up analysis process",
                            "Sets how to interpret motion within image",
                            "Determines which moving objects to emphasize",
                            "Determines placement of objects to emphasize",
                            nullptr,
                            "Sets intensity of analysis ",
                            "Sets up analysis process",
                            "Sets up parameters for regular playback",
                            "Sets tracking motion of the camera",
                            "Sets rate at which the camera motion can change",
                            nullptr,
                            "Sets stabilization to track rotational motion of the camera",
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            "Resolves exposed borders",
                            "Selects border fill technique :  Black, Fill, Fit, Original, Replicate, Transparent ",
                            "Adjusts size of image",
                            "Softens edge between shifted image and border",
                            "Resolves exposed borders",
                            "Sets up parameters for regular playback",
                            nullptr,
                            "Sets direction of CMOS rolling scan",
                            "Calibrates the rolling shutter error",
                            nullptr});
    ExpectPresetNames(effect, {"Default Stabilization", "Ignore Fast Moving Object", "Ignore Object in Center",
                               "Static Camera", "Track Fast Moving Object", "Track Object in Center",
                               "Wandering Picture"});
    void* gpu = nullptr;
    EXPECT_NE(effect->QueryInterface(IID_VideoGPUEffect, &gpu), S_OK) << "CPU only";
}

TEST_F(Stabilizer, Presets) {
    const float values[7][10] = {
        {0.5001f, 0.5001f, 0.3251f, 0.4451f, 0.0001f, 0, 0.0001f, 6, 0.04f, 0.365f},
        {0.1201f, 0.4851f, 0.5901f, 0.3001f, 0.0001f, 0, 0.0001f, 1, 0.1051f, 0.2251f},
        {0.5001f, 0.0751f, 0.4201f, 0.3151f, 0.0001f, 0, 0.0001f, 1, 0.0801f, 0.3101f},
        {0.3151f, 0.5551f, 0.5901f, 1.0f, 0.0001f, 0, 0.0001f, 3, 0.0001f, 0.4901f},
        {0.9551f, 0.4851f, 0.5901f, 0.3801f, 0.0001f, 0, 0.0001f, 1, 0.2551f, 0.2351f},
        {0.5001f, 0.0001f, 0.4201f, 0.2751f, 0.0001f, 0, 0.0001f, 1, 0.0351f, 0.3051f},
        {0.5001f, 0.5001f, 0.3251f, 0.8401f, 0.0001f, 0, 0.0001f, 0, 0.0001f, 0.3451f},
    };
    // Column k of the value table belongs to parameter index[k], so the two arrays must keep the
    // same order. Parameters 14 and 18 are lists and hold a plain integer; the rest of these hold
    // float bits.
    const unsigned index[10] = {2, 3, 5, 9, 10, 14, 15, 18, 19, 20};
    for (unsigned p = 0; p < 7; ++p) {
        for (unsigned k = 0; k < 10; ++k) {
            if (index[k] == 14 || index[k] == 18)
                EXPECT_EQ(Word(effect, p, index[k]), uint64_t(values[p][k])) << p << " " << index[k];
            else
                EXPECT_EQ(Word(effect, p, index[k]), Bits(values[p][k])) << p << " " << index[k];
        }
        EXPECT_EQ(Word(effect, p, 11), 0x38D1B717u);
        for (unsigned i : {0u, 6u, 7u, 16u, 23u, 24u, 25u, 26u}) EXPECT_EQ(Word(effect, p, i), 0u) << i;
        for (unsigned i : {1u, 4u, 8u, 17u, 21u}) EXPECT_EQ(Word(effect, p, i), Bits(0.5001f)) << i;
        EXPECT_EQ(Word(effect, p, 13), Bits(0.4451f));
        EXPECT_EQ(Word(effect, p, 22), 2u);
        // Just the lower half of this word is compared; the upper 32 bits are left open.
        EXPECT_EQ(Word(effect, p, 12) & 0xFFFFFFFFu, 0u);
    }
    EffectParam out{};
    // There are seven presets of 27 words each, so preset 7 and word 27 are the first ones out of
    // range.
    EXPECT_FALSE(effect->EnumPresetData(7, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 27, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
    EXPECT_EQ(effect->EnumPreset(7), nullptr);
}

TEST_F(Stabilizer, GetParamsFillsBothBlocks) {
    cv::Mat a(8, 8, CV_8UC4, cv::Scalar(1, 2, 3, 4)), b(8, 8, CV_8UC4, cv::Scalar(9, 9, 9, 9)), before = b.clone();
    // This operation works with no table and a count of 0, because it answers with settings alone.
    RenderInfoStabilize r = Record(kStabilizeModeGetParams, nullptr, 0);
    // Fills both blocks in one go, which relies on stabilize lying directly behind analysis in the
    // record. A field that Render left out would still show the 0xEE pattern in the checks below.
    std::memset(&r.analysis, 0xEE, sizeof(r.analysis) + sizeof(r.stabilize));
    FrameParams fa = View(a), fb = View(b);
    ASSERT_TRUE(effect->Render(&host, &fa, nullptr, &fb, &r.info));
    EXPECT_EQ(cv::norm(b, before, cv::NORM_INF), 0);
    const float s = 0.3251f;
    EXPECT_EQ(r.analysis.header, 1);
    // With s^2 = 0.1057 the window is 0.374 and the budget 0.5528; multiplied by 40 and 400 and
    // cut, they give the 14 and 221 expected further down.
    EXPECT_FLOAT_EQ(r.analysis.window, 0.7f * s * s + 0.3f);
    EXPECT_FLOAT_EQ(r.analysis.budget, 0.5f * s * s + 0.5f);
    EXPECT_FLOAT_EQ(r.analysis.effort, s * s);
    EXPECT_FLOAT_EQ(r.analysis.cornerBias, 0.35f);
    EXPECT_EQ(r.analysis.preBlur, 0.0f);
    EXPECT_FLOAT_EQ(r.analysis.centreWeighting, 1 - 0.5001f);
    EXPECT_FLOAT_EQ(r.analysis.speed, 0.5001f);
    EXPECT_EQ(r.analysis.cells, 7);
    EXPECT_EQ(r.analysis.drawVectors, 1);
    EXPECT_EQ(r.analysis.drawLines, 1);
    EXPECT_EQ(r.analysis.drawGrid, 0);
    EXPECT_EQ(r.analysis.pad, 0);
    // Defaults: tracking window 14, 221 features, 4 iterations, halved above 599.
    EXPECT_EQ(int(40 * r.analysis.window), 14);
    EXPECT_EQ(int(400 * r.analysis.budget), 221);
    EXPECT_EQ(CTavruneStab::Iterations(r.analysis.effort), 4);
    EXPECT_LT(r.analysis.effort, 0.36f);

    EXPECT_EQ(r.stabilize.fieldMode, 0);
    EXPECT_FLOAT_EQ(r.stabilize.smoothX, 0.8401f);
    EXPECT_FLOAT_EQ(r.stabilize.smoothY, 0.8401f);
    EXPECT_FLOAT_EQ(r.stabilize.smoothScale, 0.8401f);
    EXPECT_EQ(r.stabilize.smoothRotation, 0.0f);  // "Fix Rotation" off
    EXPECT_EQ(r.stabilize.factorX, 0.5f);
    EXPECT_EQ(r.stabilize.factorRotation, 0.5f);
    EXPECT_EQ(r.stabilize.crop, 0.0f);
    EXPECT_FLOAT_EQ(r.stabilize.feather, 0.345f);
    EXPECT_EQ(r.stabilize.borderMode, kBorderBlack);
    EXPECT_EQ(r.stabilize.scanDirection, 0);
    EXPECT_EQ(r.stabilize.rollingShutter, 0.0f);

    // "Center" above 0 passes the rolling-shutter settings; "Method" maps and clamps.
    host.SetChoice(14, 1);
    host.SetSlider(15, 0.25f);
    host.SetCheck(11, true);
    // Each pair is a list position and the border mode it becomes. The two orders differ, so 1
    // turns into 4. Positions outside the list are clamped, 9 to the last entry and -3 to the
    // first.
    const int methods[][2] = {{0, 0}, {1, 4}, {2, 5}, {3, 2}, {4, 3}, {5, 1}, {6, 6}, {9, 6}, {-3, 0}};
    for (auto m : methods) {
        host.SetChoice(18, m[0]);
        ASSERT_TRUE(effect->Render(&host, &fa, nullptr, &fb, &r.info));
        EXPECT_EQ(r.stabilize.borderMode, m[1]) << m[0];
        EXPECT_EQ(r.stabilize.scanDirection, 1);
        EXPECT_EQ(r.stabilize.rollingShutter, 0.25f);
        EXPECT_FLOAT_EQ(r.stabilize.smoothRotation, 0.8401f);
    }
    // Parameters 14 and 15 keep the values set above, so the zeros below can come from "Center"
    // alone. Its default of 0.000001 still counts as above 0.
    host.SetSlider(10, 0.0f);
    ASSERT_TRUE(effect->Render(&host, &fa, nullptr, &fb, &r.info));
    EXPECT_EQ(r.stabilize.scanDirection, 0);
    EXPECT_EQ(r.stabilize.rollingShutter, 0.0f);
}

// Whether dst shows the warning's band over src (column 40, row 520 of 1080).
bool ShowsBand(const cv::Mat& out, int row) {
    // The order is BGRA, so p[2] is red. The band's colour (34, 101, 242) at alpha 191 over black
    // gives about (25, 76, 181), inside these limits. A dark source is needed: over white, blue
    // would rise to about 89 and the band would be missed.
    const cv::Vec4b p = out.at<cv::Vec4b>(row, 40);
    return p[2] > 150 && p[1] > 50 && p[1] < 110 && p[0] < 60;
}

TEST_F(Stabilizer, Operations) {
    const int W = 64, H = 36;
    // Five records and one past the count that no operation may touch.
    std::vector<MotionTable> table(6, CTavruneStab::EmptyRecord());
    table[5].span = 77;
    const MotionTable past = table[5];
    cv::Mat src(H, W, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    // The record comes in by value, so whatever Render writes to it stays out of the caller's copy
    // and one record can be reused. The destination starts at 7, which is how untouched output is
    // told from a copy or a warning.
    auto run = [&](RenderInfoStabilize r, bool expect) {
        cv::Mat dst(H, W, CV_8UC4, cv::Scalar(7, 7, 7, 7));
        FrameParams s = View(src), d = View(dst);
        EXPECT_EQ(effect->Render(&host, &s, &s, &d, &r.info), expect) << int(r.mode);
        return dst;
    };
    auto warned = [&](const cv::Mat& out) { return ShowsBand(out, H / 2); };
    // Plain record: a copy.
    RenderInfo plain = ProgressiveInfo();
    {
        cv::Mat dst(H, W, CV_8UC4, cv::Scalar(7, 7, 7, 7));
        FrameParams s = View(src), d = View(dst);
        ASSERT_TRUE(effect->Render(&host, &s, nullptr, &d, &plain));
        EXPECT_EQ(cv::norm(src, dst, cv::NORM_INF), 0);
        // A missing destination is accepted for a plain record, while a missing record is a
        // failure.
        EXPECT_TRUE(effect->Render(&host, &s, nullptr, nullptr, &plain));
        EXPECT_FALSE(effect->Render(&host, &s, nullptr, &d, nullptr));
    }
    RenderInfoStabilize r = Record(kStabilizeModeIdle, table.data(), 5);
    r.info.size = 64;  // flag without the record's size: a plain copy
    r.mode = kStabilizeModeAnalyzeFrame;
    EXPECT_EQ(cv::norm(run(r, true), src, cv::NORM_INF), 0);

    // Render returns true here although it could not do the work: the refusal is shown in the
    // picture and not in the result.
    EXPECT_TRUE(warned(run(Record(StabilizeRenderMode(1), table.data(), 5), true)));
    EXPECT_TRUE(warned(run(Record(StabilizeRenderMode(0), table.data(), 5), true)));
    EXPECT_TRUE(warned(run(Record(StabilizeRenderMode(9), table.data(), 5), true)));
    EXPECT_TRUE(warned(run(Record(kStabilizeModeStartAnalysis, table.data(), 0), true)));
    // Starting the analysis and idling produce no picture, so the destination keeps its 7s.
    EXPECT_EQ(run(Record(kStabilizeModeStartAnalysis, table.data(), 5), true).at<cv::Vec4b>(0, 0), cv::Vec4b(7, 7, 7, 7));
    EXPECT_EQ(run(Record(kStabilizeModeIdle, table.data(), 5), true).at<cv::Vec4b>(0, 0), cv::Vec4b(7, 7, 7, 7));

    RenderInfoStabilize analyze = Record(kStabilizeModeAnalyzeFrame, table.data(), 5);
    for (int index : {5, -1, 99}) {
        analyze.info.frameIndex = index;
        EXPECT_TRUE(warned(run(analyze, true))) << index;
    }
    analyze.info.frameIndex = 0;
    EXPECT_FALSE(warned(run(analyze, true)));

    RenderInfoStabilize stabilize = Record(kStabilizeModeStabilizeFrame, table.data(), 5, 10);
    stabilize.info.time = 0.44;  // round(4.4) = 4
    EXPECT_FALSE(warned(run(stabilize, true)));
    stabilize.info.time = 0.46;  // rounds to 5 = count
    EXPECT_TRUE(warned(run(stabilize, true)));
    // NaN and infinity have no integer value and 1e300 x 10 does not fit one, so the range has to
    // be checked before the time is turned into an index.
    for (double t : {double(NAN), double(INFINITY), -1.0, 1e300}) {
        stabilize.info.time = t;
        EXPECT_TRUE(warned(run(stabilize, true))) << t;
    }
    RenderInfoStabilize onePass = Record(kStabilizeModeOnePass, table.data(), 5);
    // 0.1 x 25 is 2.5, and whichever way that rounds, 2 or 3 lies in the table.
    onePass.info.time = 0.1;
    EXPECT_FALSE(warned(run(onePass, true)));
    onePass.info.fps = 0;  // no rate: refused, shown
    EXPECT_TRUE(warned(run(onePass, true)));
    RenderInfoStabilize noTable = Record(kStabilizeModeStabilizeFrame, nullptr, 5);
    EXPECT_TRUE(warned(run(noTable, true)));
    // Compares the whole record, so a write to any field past the count is caught and not just one
    // to span.
    EXPECT_EQ(std::memcmp(&table[5], &past, sizeof(past)), 0);
}

// Render returns true in both halves, so success and failure are told apart by the picture: a
// refused call must replace the old contents with the warning, and a good one must show neither
// the warning nor the old 7s.
TEST_F(Stabilizer, OnePassFailureNeverLeavesTheOutputStale) {
    const int W = 64, H = 36;
    std::vector<MotionTable> table(5, CTavruneStab::EmptyRecord());
    cv::Mat src(H, W, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    cv::Mat dst(H, W, CV_8UC4, cv::Scalar(7, 7, 7, 7));
    RenderInfoStabilize r = Record(kStabilizeModeAnalyzeAndStabilize, table.data(), 5);
    r.referenceIndex = 3;
    r.info.frameIndex = 2;  // before the reference: the engine refuses
    FrameParams s = View(src), d = View(dst);
    EXPECT_TRUE(effect->Render(&host, &s, &s, &d, &r.info));
    EXPECT_TRUE(ShowsBand(dst, H / 2));
    EXPECT_FLOAT_EQ(r.analysis.effort, 0.3251f * 0.3251f);  // blocks written
    EXPECT_EQ(r.stabilize.borderMode, kBorderBlack);
    // A working call stabilises.
    r.referenceIndex = 1;
    r.info.frameIndex = 2;
    dst.setTo(cv::Scalar(7, 7, 7, 7));
    EXPECT_TRUE(effect->Render(&host, &s, &s, &d, &r.info));
    EXPECT_FALSE(ShowsBand(dst, H / 2));
    EXPECT_NE(dst.at<cv::Vec4b>(H / 2, W / 2), cv::Vec4b(7, 7, 7, 7));
}

// The warp's frame-sized temporaries (background, mask and warped copies, the
// source's copy in place, the preview's scratch) come from the host, and give
// the engine's picture with them from the process's heap. Memory refused at
// any point fails the render cleanly: nothing is kept, and the output is
// never stale (operation 8 falls back to the current frame).
TEST_F(Stabilizer, WarpTakesItsMemoryFromTheHostAndFailsCleanlyWithout) {
    // Each case picks an operation and settings that make the warp need extra buffers. The field
    // least is a lower bound; the loop over failures further down uses the number counted at run
    // time.
    struct Case {
        const char* name;
        StabilizeRenderMode mode;
        int method;  // "Method": 0 Black, 1 Fill, 6 Mirror
        float feather;
        bool inPlace;
        size_t least;  // temporaries at least
    };
    const Case cases[] = {
        {"feather", kStabilizeModeStabilizeFrame, 0, 0.3f, false, 3},
        {"fill", kStabilizeModeStabilizeFrame, 1, 0, false, 1},
        {"mirror", kStabilizeModeStabilizeFrame, 6, 0, false, 2},
        {"in place", kStabilizeModeStabilizeFrame, 0, 0, true, 1},
        {"one pass, feather in place", kStabilizeModeOnePass, 0, 0.3f, true, 4},
        {"analyse and stabilise in place", kStabilizeModeAnalyzeAndStabilize, 0, 0, true, 2},
    };
    const int W = 64, H = 36;
    TestHost::CountingAllocator& memory = host.Allocator();
    for (PixelFormat f : {PF_BGRA8, PF_BGRA32F})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", format " << f);
            host.SetChoice(18, c.method);
            host.SetSlider(20, c.feather);
            // A shake of a few pixels either way; record 2 is yet to be measured.
            std::vector<MotionTable> table(5, CTavruneStab::EmptyRecord());
            // Neighbouring records pull in opposite directions, 3 px and -2 px across, so the path
            // shakes about its average and frame 2 needs a real correction.
            for (int i = 0; i < 5; ++i) {
                table[i].dx = (i % 2 ? 3.0f : -2.0f) / W;
                table[i].dy = (i % 2 ? -2.0f : 1.0f) / H;
                table[i].valid = 1;
                table[i].span = 1;
            }
            table[2].span = kNoSpan;
            RenderInfoStabilize r = Record(c.mode, table.data(), 5);
            // The frame is named in two ways: the stabilising operations derive 2 from time x
            // rate, and operation 8 reads frameIndex.
            r.info.time = 2 / r.tableRate;
            r.info.frameIndex = 2;
            r.referenceIndex = 1;
            TestHost::TestFrame first(W, H, f), src(W, H, f), dst(W, H, f), expected(W, H, f);
            FillPattern(first, 1);
            auto render = [&]() {
                // The source is refilled on each call because the in-place cases overwrite it. The
                // pair returned points to the frame that received the result, so the checks need
                // not know which one that was.
                FillPattern(src, 2);
                dst.Fill({0.5f, 0.5f, 0.5f, 0.5f});
                FrameParams* out = c.inPlace ? src.Ptr() : dst.Ptr();
                const bool ok = c.mode == kStabilizeModeAnalyzeAndStabilize
                                    ? effect->Render(&host, first.Ptr(), src.Ptr(), out, &r.info)
                                    : effect->Render(&host, src.Ptr(), nullptr, out, &r.info);
                return std::make_pair(ok, c.inPlace ? &src : &dst);
            };
            // The engine on its own, temporaries from the heap.
            StabilizeParams s;
            // The settings are read through the effect, so the engine's picture and Render's
            // should differ in nothing but where the temporaries come from.
            ASSERT_TRUE(Self()->GetStabilizeParam(&host, &s));
            AnalysisParams a;
            ASSERT_TRUE(Self()->GetAnalyzeParam(&host, &a));
            CTavruneStab engine;
            FillPattern(src, 2);
            FillPattern(expected, 2);
            // The engine run writes to the table, and through copy.table too, since copying the
            // record copies just the pointer. This snapshot puts the table back before each
            // render.
            const std::vector<MotionTable> unmeasured = table;
            RenderInfoStabilize copy = r;
            FrameParams *in = c.inPlace ? expected.Ptr() : src.Ptr(), *out = expected.Ptr();
            ASSERT_EQ(c.mode == kStabilizeModeAnalyzeAndStabilize
                          ? engine.AnalyzeAndStabilizeFrame(first.Ptr(), in, out, 1, 2, &a, &s, &copy)
                      : c.mode == kStabilizeModeOnePass
                          ? engine.StabilizeFrameOnePass(in, out, table.data(), 2, 5, &s, 1.0, r.info.fps)
                          : engine.StabilizeFrame(in, out, table.data(), 2, 5, &s, 1.0, r.tableRate),
                      S_OK);
            std::copy(unmeasured.begin(), unmeasured.end(), table.begin());

            // A successful render is counted first, which gives the number of points at which
            // memory can be refused.
            const size_t before = memory.Allocations();
            const auto [ok, result] = render();
            ASSERT_TRUE(ok);
            const size_t taken = memory.Allocations() - before;
            EXPECT_GE(taken, c.least);
            EXPECT_EQ(MaxDifference(*result, expected), 0.0f);
            EXPECT_EQ(memory.LiveBlocks() + memory.LivePictures(), 0u);
            // The allocator refuses after n requests, with n running from none to one short of the
            // full number, so each allocation gets its turn to fail.
            for (size_t n = 0; n < taken; ++n) {
                std::copy(unmeasured.begin(), unmeasured.end(), table.begin());
                memory.FailAfter(n);
                const auto [refusedOk, refused] = render();
                // The refusal is lifted at once, so that what follows in the test gets memory
                // again.
                memory.SetFailAll(false);
                EXPECT_EQ(memory.LiveBlocks() + memory.LivePictures(), 0u) << "refused after " << n;
                if (c.mode == kStabilizeModeAnalyzeAndStabilize) {
                    EXPECT_TRUE(refusedOk) << "refused after " << n;
                    TestHost::TestFrame current(W, H, f);
                    FillPattern(current, 2);
                    EXPECT_EQ(MaxDifference(*refused, current), 0.0f) << "refused after " << n;
                } else {
                    EXPECT_FALSE(refusedOk) << "refused after " << n;
                }
            }
        }
}

// Operation 8 with the output over the current frame gives the frame of a
// separate output: the analysis drawings never reach the stabilised picture.
TEST_F(Stabilizer, AnalyzeAndStabilizeInPlaceEqualsOutOfPlace) {
    const shaky::Clip clip(320, 180, 2, 2.0, 1.0, 3.0, 0.003);
    const cv::Mat first8 = clip.Frame(0), second8 = clip.Frame(1);
    for (bool isFloat : {false, true}) {
        SCOPED_TRACE(isFloat ? "float" : "8-bit");
        const PixelFormat format = isFloat ? PF_BGRA32F : PF_BGRA8;
        cv::Mat first, second;
        first8.convertTo(first, isFloat ? CV_32FC4 : CV_8UC4, isFloat ? 1 / 255.0 : 1);
        second8.convertTo(second, isFloat ? CV_32FC4 : CV_8UC4, isFloat ? 1 / 255.0 : 1);
        auto run = [&](bool inPlace) {
            // Each run needs a new table: after the first run record 1 counts as measured, and
            // reusing it would change the starting point of the second. The clone below keeps
            // second intact for the same reason.
            std::vector<MotionTable> table(2, CTavruneStab::EmptyRecord());
            table[0].valid = 1;
            RenderInfoStabilize r = Record(kStabilizeModeAnalyzeAndStabilize, table.data(), 2);
            r.referenceIndex = 0;
            r.info.frameIndex = 1;
            cv::Mat current = second.clone(), out(second.size(), second.type(), cv::Scalar::all(0));
            FrameParams a = View(first, format), b = View(current, format), d = View(out, format);
            EXPECT_TRUE(effect->Render(&host, &a, &b, inPlace ? &b : &d, &r.info));
            EXPECT_EQ(table[1].span, 1);  // measured
            return inPlace ? current : out;
        };
        const cv::Mat separate = run(false), inPlace = run(true);
        cv::Mat diff;
        cv::absdiff(separate, inPlace, diff);
        double worst;
        cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
        cv::Mat channelMax;
        // Reshaped to one row per pixel and one column per channel, so the row maximum is the
        // worst channel of each pixel. The count serves the failure message; the test itself
        // accepts no difference at all.
        cv::reduce(diff.reshape(1, int(diff.total())), channelMax, 1, cv::REDUCE_MAX);
        EXPECT_EQ(worst, 0) << cv::countNonZero(channelMax > (isFloat ? 40 / 255.0 : 40)) << " pixels beyond 40";
    }
}

TEST(StabilizerWarning, PictureDecodes) {
    const CFrame& p = CStabilizer::GetFrameWarning();
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    auto px = [&](int x, int y) { return p.data + static_cast<ptrdiff_t>(y) * p.stride + 4 * x; };
    // Rows 503 and 633 lie just outside the band, which runs from row 504 to row 632, 129 rows in
    // all.
    EXPECT_EQ(px(0, 503)[3], 0);
    EXPECT_EQ(px(0, 633)[3], 0);
    for (int y : {504, 632}) {
        const uint8_t* b = px(10, y);
        EXPECT_EQ(b[0], 34);
        EXPECT_EQ(b[1], 101);
        EXPECT_EQ(b[2], 242);
        EXPECT_EQ(b[3], 191);
    }
    // White text in the middle of the band.
    int white = 0;
    // Counts near-white samples along one row in the middle of the picture, so it shows that text
    // is there without depending on the shape of the letters.
    for (int x = 600; x < 1320; ++x) white += px(x, 560)[0] > 240 && px(x, 560)[1] > 240;
    EXPECT_GT(white, 20);
    // The first eight bytes are the PNG signature, so this input passes a test for the format and
    // has to be caught by the decoding. The other two calls are shorter than the signature or have
    // no data.
    uint8_t junk[16] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8};
    CFrame f;
    EXPECT_FALSE(CStabilizer::DecompressPNG(junk, sizeof(junk), &f, nullptr));
    EXPECT_FALSE(CStabilizer::DecompressPNG(junk, 4, &f, nullptr));
    EXPECT_FALSE(CStabilizer::DecompressPNG(nullptr, 100, &f, nullptr));
    EXPECT_EQ(f.data, nullptr);
}

TEST(StabilizerWarning, ThreadsDecodeOnce) {
    std::vector<const uint8_t*> seen(4);
    std::vector<std::thread> threads;
    // The value of i is captured because the loop goes on while the thread runs. Each thread
    // writes its own element, so no lock is needed, and the joins below come before the reading.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = CStabilizer::GetFrameWarning().data; });
    for (auto& t : threads) t.join();
    // Equal addresses mean one shared picture; a thread that got a picture of its own would show
    // another address.
    for (auto* s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(StabilizerWarning, Geometry) {
    int r[4];
    CStabilizer::WarningRect(1920, 1080, 1920, 1080, 1.0, false, r);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 1920);
    EXPECT_EQ(r[3], 1080);
    // 720 x 1.0667 / 576 is 1.333, and 1080 rows of that shape need 1440 columns, centred by
    // leaving out (1920 - 1440) / 2 = 240 on the left.
    CStabilizer::WarningRect(1920, 1080, 720, 576, 1.0667, false, r);  // d 1.333: the centre 1440 columns
    EXPECT_EQ(r[2] - r[0], 1440);
    EXPECT_EQ(r[0], 240);
    // A field holds every second row, so its 540 rows count as 1080 and the shape matches the
    // picture.
    CStabilizer::WarningRect(1920, 1080, 1920, 540, 1.0, true, r);  // a field: the whole picture
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[3], 1080);
    // Without the field flag the shape is 1920 / 540 = 3.56, so 1920 columns need 540 rows, with
    // 270 left out above and below.
    CStabilizer::WarningRect(1920, 1080, 1920, 540, 1.0, false, r);  // the centre 540 rows
    EXPECT_EQ(r[1], 270);
    EXPECT_EQ(r[3], 810);
}

TEST_F(Stabilizer, WarningOnFramesOfAnyShape) {
    for (bool flipped : {true, false})
        for (PixelFormat f : kHostFormats) {
            const bool isFloat = f == PF_BGRA32F || f == PF_ARGB32F;
            // The frame has the size of the warning picture, so the band lands on its own rows and
            // its edges can be checked to within two rows.
            cv::Mat src(1080, 1920, isFloat ? CV_32FC4 : CV_8UC4, cv::Scalar::all(0)), dst = src.clone();
            if (isFloat) src.setTo(cv::Scalar(0, 0, 0, 1));
            else src.setTo(cv::Scalar(0, 0, 0, 255));
            FrameParams s = View(src, f, flipped), d = View(dst, f, flipped);
            RenderInfo info = ProgressiveInfo();
            info.pixelAspect = 1.0;
            ASSERT_TRUE(Self()->RenderError(&host, &s, &d, &info));
            cv::Mat out8;
            if (isFloat) dst.convertTo(out8, CV_8UC4, 255);
            else out8 = dst;
            if (f == PF_ARGB8 || f == PF_ARGB32F) {
                // ARGB frames hold the channels in reverse, so 0 goes to 3, 1 to 2 and so on.
                // After that ShowsBand can read the picture as BGRA.
                const int pairs[] = {0, 3, 1, 2, 2, 1, 3, 0};
                cv::Mat bgra(out8.size(), out8.type());
                cv::mixChannels(&out8, 1, &bgra, 1, pairs, 4);
                out8 = bgra;
            }
            // Band rows 504..632 counted from the top of the picture.
            const int top = flipped ? 504 : 1079 - 632, bottom = flipped ? 632 : 1079 - 504;
            // In an unflipped frame memory row 0 is the bottom of the picture, so the band's rows
            // 504 to 632 are found at 447 to 575.
            EXPECT_TRUE(ShowsBand(out8, top)) << f << flipped;
            EXPECT_TRUE(ShowsBand(out8, bottom)) << f << flipped;
            EXPECT_FALSE(ShowsBand(out8, top - 2)) << f << flipped;
            EXPECT_FALSE(ShowsBand(out8, bottom + 2)) << f << flipped;
        }
    // Mismatched formats and missing frames: refused, destination untouched.
    cv::Mat a(20, 30, CV_8UC4, cv::Scalar(1, 1, 1, 1)), b(20, 30, CV_8UC4, cv::Scalar(5, 5, 5, 5));
    FrameParams fa = View(a), fb = View(b, PF_ARGB8);
    RenderInfo info = ProgressiveInfo();
    // The destination is viewed as ARGB while the source is BGRA; both have the same size, so the
    // formats are what differ.
    EXPECT_FALSE(Self()->RenderError(&host, &fa, &fb, &info));
    EXPECT_FALSE(Self()->RenderError(nullptr, &fa, &fa, &info));
    EXPECT_FALSE(Self()->RenderError(&host, &fa, nullptr, &info));
    EXPECT_EQ(b.at<cv::Vec4b>(10, 10), cv::Vec4b(5, 5, 5, 5));
}

// A destination larger than the source: the warning covers the common part
// and leaves the rest of the destination as it was, in every format.
TEST_F(Stabilizer, WarningIntoALargerDestination) {
    const int w = 64, h = 36, W = 80, H = 50;
    for (bool flipped : {true, false})
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(std::to_string(int(f)) + (flipped ? " flipped" : ""));
            const bool isFloat = f == PF_BGRA32F || f == PF_ARGB32F;
            // Full colour is 1 in the float layouts and 255 in the 8-bit ones, so the fill values
            // and the limit below can be written once for both.
            const double unit = isFloat ? 1.0 : 255.0;
            cv::Mat src(h, w, isFloat ? CV_32FC4 : CV_8UC4, cv::Scalar::all(unit));
            cv::Mat dst(H, W, src.type(), cv::Scalar::all(0.25 * unit)), before = dst.clone();
            FrameParams s = View(src, f, flipped), d = View(dst, f, flipped);
            RenderInfo info = ProgressiveInfo();
            info.pixelAspect = 1.0;
            ASSERT_TRUE(Self()->RenderError(&host, &s, &d, &info));
            // Rows and columns in memory order; the margin is the rest.
            EXPECT_EQ(cv::norm(dst(cv::Rect(w, 0, W - w, H)), before(cv::Rect(w, 0, W - w, H)), cv::NORM_INF), 0);
            // This strip and the one before overlap in a corner and together cover the destination
            // outside the 64 x 36 source.
            EXPECT_EQ(cv::norm(dst(cv::Rect(0, h, W, H - h)), before(cv::Rect(0, h, W, H - h)), cv::NORM_INF), 0);
            // The common part shows the band over the source.
            EXPECT_GT(cv::norm(dst(cv::Rect(0, 0, w, h)), before(cv::Rect(0, 0, w, h)), cv::NORM_INF), 0.1 * unit);
        }
}

// Runs the host's full sequence through one record: start the analysis, analyse the frames in
// order, then stabilise them. Unlike the engine test on the true motion, this one smooths the
// measured motion, so tracking errors count against the limits too.
TEST_F(Stabilizer, TwoPassThroughRender) {
    const double rate = 25;
    const shaky::Clip clip(480, 270, 100, 1.5, 0.5, 4.0, 0.003);
    host.SetSlider(9, 0.5f);   // "Smoothing"
    host.SetChoice(18, 6);     // "Mirror"
    host.SetSlider(20, 0.0f);  // no feather
    std::vector<MotionTable> table(clip.Frames());
    for (auto& rec : table) rec.span = kNoSpan;
    RenderInfoStabilize r = Record(kStabilizeModeStartAnalysis, table.data(), clip.Frames(), rate);
    // Starting needs the table but no frames, hence the null pointers.
    ASSERT_TRUE(effect->Render(&host, nullptr, nullptr, nullptr, &r.info));
    std::vector<cv::Mat> frames;
    for (int i = 0; i < clip.Frames(); ++i) frames.push_back(clip.Frame(i));
    r.mode = kStabilizeModeAnalyzeFrame;
    for (int i = 0; i < clip.Frames(); ++i) {
        r.info.frameIndex = i;
        // The analysis may draw into its destination, so it gets a clone: frames[i] is still
        // needed as it is, as the reference of the next step and in the stabilising loop.
        cv::Mat preview = frames[i].clone();
        FrameParams a = View(frames[i == 0 ? 0 : i - 1]), b = View(frames[i]), p = View(preview);
        ASSERT_TRUE(effect->Render(&host, &a, &b, &p, &r.info)) << i;
        ASSERT_EQ(table[i].valid, 1) << i;
    }
    r.mode = kStabilizeModeStabilizeFrame;
    // The camera paths: the input's from the true motion, the output's the
    // input's plus the shift the effect applied (recorded in the table).
    std::vector<double> inX{0}, inY{0}, outX, outY;
    for (int i = 0; i < clip.Frames(); ++i) {
        // The stabilising operation finds its record by time, i / 25 x 25 rounded to i. The
        // frameIndex field still holds 99 from the loop above.
        r.info.time = i / rate;
        cv::Mat out(frames[i].size(), frames[i].type());
        FrameParams a = View(frames[i]), b = View(out);
        ASSERT_TRUE(effect->Render(&host, &a, nullptr, &b, &r.info)) << i;
        ASSERT_FALSE(ShowsBand(out, out.rows / 2));
        // The input path uses the true motion and the added shift uses the table, so a badly
        // measured step shows up as jitter in the output path.
        if (i > 0) {
            double dx, dy, rot;
            clip.TrueStep(i, dx, dy, rot);
            inX.push_back(inX.back() + dx);
            inY.push_back(inY.back() + dy);
        }
        // Must follow the Render call for this frame, which writes the correction into the record.
        // For frame 0 the input position is still 0.
        outX.push_back(inX.back() + clip.Width() * (table[i].corrX + table[i].dx));
        outY.push_back(inY.back() + clip.Height() * (table[i].corrY + table[i].dy));
    }
    // Away from the ends, where the smoothing window is cut.
    const int h = 15;
    // 70 of the 100 values stay, which gives the 25-frame average 46 frames to be centred on.
    auto inner = [&](const std::vector<double>& p) { return std::vector<double>(p.begin() + h, p.end() - h); };
    const double jIn = std::hypot(Jitter(inner(inX), 25), Jitter(inner(inY), 25));
    const double jOut = std::hypot(Jitter(inner(outX), 25), Jitter(inner(outY), 25));
    EXPECT_GT(jIn, 2.0);
    EXPECT_LE(jOut, 0.35 * jIn);
    EXPECT_LE(jOut, 1.5);
}

}  // namespace
