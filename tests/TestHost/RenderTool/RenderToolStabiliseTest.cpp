// "Stabilizer" through the tool: a shaky sequence analysed and rendered in
// two passes comes out steady, with a progress line for each pass; bad
// sequences are refused before any frame is written.
#include "RenderToolFixture.h"
#include "ShakyClip.h"

#include <cmath>
#include <functional>

namespace RenderToolTest {
namespace {

// The camera path along one axis of a sequence: the sum of the
// frame-to-frame shifts of the content, measured on the pixels.
std::vector<double> PathOf(const std::vector<cv::Mat>& frames, bool x) {
    std::vector<double> path{0};
    for (size_t i = 1; i < frames.size(); ++i) {
        const cv::Point2d d = shaky::Shift(frames[i - 1], frames[i]);
        path.push_back(path.back() + (x ? d.x : d.y));
    }
    return path;
}

// Jitter of a sequence away from its ends, where the smoothing window is
// cut: as the stabiliser's own tests measure it.
double JitterOf(const std::vector<cv::Mat>& frames, int window, int ends) {
    auto inner = [&](const std::vector<double>& p) { return std::vector<double>(p.begin() + ends, p.end() - ends); };
    return std::hypot(shaky::Jitter(inner(PathOf(frames, true)), window),
                      shaky::Jitter(inner(PathOf(frames, false)), window));
}

TEST_F(RenderTool, StabilizerSteadiesAShakySequence) {
    constexpr int kFirst = 10, kFrames = 80;
    const shaky::Clip clip(320, 180, kFrames, 1.0, 0.3, 4.0, 0.0);
    std::vector<cv::Mat> in, out;
    for (int i = 0; i < kFrames; ++i) {
        in.push_back(clip.Frame(i));
        ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(kFirst + i) + ".png", in.back()));
    }
    const Result r = RunTool("render Stabilizer " + Quote(dir + "/s%d.png") + " " + Quote(dir + "/o%03d.png") +
                             " --frames 10-89 --set Smoothing=50 --jobs 3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Stabilizer (CPU, bgra8, 3 jobs): " + dir + "/o010.png ... " + dir + "/o089.png"),
              std::string::npos)
        << r.out;
    // The analysis runs first, over every frame, then the render.
    const size_t analysed = r.err.find("\nanalysing frame 80 of 80 (100%)\n");
    ASSERT_NE(analysed, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("analysing frame 1 of 80 (1%)\n"), 0u) << r.err;
    EXPECT_NE(r.err.find("\nframe 80 of 80 (100%)\n", analysed), std::string::npos) << r.err;
    EXPECT_GT(r.err.find("\nframe "), analysed) << "no frame rendered before the analysis ends";
    for (int i = 0; i < kFrames; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "/o%03d.png", kFirst + i);
        out.push_back(cv::imread(dir + name, cv::IMREAD_UNCHANGED));
        ASSERT_EQ(out.back().size(), in[i].size()) << name;
    }
    // "Smoothing" 50 smooths over 15 frames each side at 25 frames a second.
    const double jIn = JitterOf(in, 25, 15), jOut = JitterOf(out, 25, 15);
    EXPECT_GT(jIn, 2.0) << "the clip really shakes";
    EXPECT_LE(jOut, 0.35 * jIn) << jIn;
    EXPECT_LE(jOut, 1.5);
}

// A picture with enough texture to analyse; `seed` moves it.
cv::Mat Textured(int seed, int width = 64, int height = 48) {
    const shaky::Clip clip(width + 8, height + 8, 1, 0, 0, 0, 0);
    return clip.Frame(0)(cv::Rect(seed % 8, seed / 8 % 8, width, height)).clone();
}

// Refusals end with one message after any progress; the folder is left as
// it was: no frame written.
TEST_F(RenderTool, StabilizerRefusesBadSequences) {
    struct Case {
        std::string name, frames, message;
        std::function<void(const std::string&)> spoil;
    } cases[] = {
        {"one frame", "2-2", "Stabilizer needs at least two frames to analyse; --frames 2-2 gives one", {}},
        {"missing frame", "1-4", "cannot read " + dir + "/s3.png: No such file or directory",
         [](const std::string& d) { std::remove((d + "/s3.png").c_str()); }},
        {"other size", "1-4",
         "analysis stopped at frame 3: " + dir + "/s3.png is 40x30 pixels and " + dir +
             "/s1.png 64x48; the frames of a sequence to stabilise must have one size; no frame written",
         [](const std::string& d) { cv::imwrite(d + "/s3.png", Textured(3, 40, 30)); }},
        {"damaged frame", "1-4",
         "analysis stopped at frame 4: " + dir + "/s4.png is not a PNG file; no frame written",
         [](const std::string& d) { WriteBytes(d + "/s4.png", "not a picture\n"); }},
        {"output is a folder", "1-4",
         "will not replace " + dir + "/o2.png: it is a folder, not a regular file; no frame written",
         [](const std::string& d) { mkdir((d + "/o2.png").c_str(), 0755); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 1; i <= 4; ++i) ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(i) + ".png", Textured(i)));
        if (c.spoil) c.spoil(dir);
        const std::vector<std::string> before = Files(dir);
        const Result r = RunTool("render Stabilizer " + Quote(dir + "/s%d.png") + " " + Quote(dir + "/o%d.png") +
                                 " --frames " + c.frames);
        EXPECT_EQ(r.status, 1);
        const std::string tail = "tavrune-render: " + c.message + "\n";
        ASSERT_GE(r.err.size(), tail.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
        EXPECT_EQ(("\n" + r.err).find("\nframe"), std::string::npos) << "nothing rendered: " << r.err;
        EXPECT_EQ(Files(dir), before);
        RemoveTree(dir + "/o2.png");
        for (int i = 1; i <= 4; ++i) std::remove((dir + "/s" + std::to_string(i) + ".png").c_str());
    }
}

// The rate of a sequence gives each frame its time: "Smoothing" spans
// seconds, so the same frames stabilise differently at 25 and at 50 frames
// a second. The default is 25.
TEST_F(RenderTool, StabilizerFollowsTheRate) {
    constexpr int kFrames = 30;
    const shaky::Clip clip(160, 90, kFrames, 1.0, 0.3, 4.0, 0.0);
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(i) + ".png", clip.Frame(i)));
    const auto render = [&](const std::string& name, const std::string& rate) {
        const Result r = RunTool("render Stabilizer " + Quote(dir + "/s%d.png") + " " +
                                 Quote(dir + "/" + name + "%d.png") + " --frames 0-29 --set Smoothing=20" + rate);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    render("plain", "");
    render("at25_", " --rate 25");
    render("at50_", " --rate 50.0");
    int differ = 0;
    for (int i = 0; i < kFrames; ++i) {
        const std::string plain = ReadBytes(dir + "/plain" + std::to_string(i) + ".png");
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(ReadBytes(dir + "/at25_" + std::to_string(i) + ".png"), plain) << i;
        differ += ReadBytes(dir + "/at50_" + std::to_string(i) + ".png") != plain;
    }
    EXPECT_GT(differ, kFrames / 2);
    for (const char* rate : {"0", "-5", "abc", "1001", "nan"}) {
        SCOPED_TRACE(rate);
        const Result r = RunTool("render 24 " + Quote(input) + " " + Quote(dir + "/o.png") + " --rate " + rate);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--rate needs frames a second"), std::string::npos) << r.err;
    }
}

// Outputs whose folder cannot take a file are refused before the analysis:
// a missing folder, a folder that is a file and, for a user whom
// permissions bind, a read-only folder.
TEST_F(RenderTool, StabilizerChecksOutputFoldersBeforeTheAnalysis) {
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(i) + ".png", Textured(i)));
    WriteBytes(dir + "/file", "");
    ASSERT_EQ(mkdir((dir + "/locked").c_str(), 0555), 0);
    struct Case {
        std::string output, message;
    } cases[] = {
        {dir + "/missing/o%d.png", "cannot write " + dir + "/missing/o1.png: No such file or directory"},
        {dir + "/file/o%d.png", "cannot write " + dir + "/file/o1.png: Not a directory"},
        {dir + "/locked/o%d.png", geteuid() == 0 ? "" : "cannot write " + dir + "/locked/o1.png: its folder " + dir +
                                                            "/locked: Permission denied"},
    };
    const std::vector<std::string> before = Files(dir);
    for (const Case& c : cases) {
        if (c.message.empty()) continue;  // root writes any folder
        SCOPED_TRACE(c.output);
        const Result r = RunTool("render Stabilizer " + Quote(dir + "/s%d.png") + " " + Quote(c.output) +
                                 " --frames 1-4");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tavrune-render: " + c.message + "; no frame written\n") << "refused before the analysis";
        EXPECT_EQ(Files(dir), before);
        EXPECT_EQ(Files(dir + "/locked"), std::vector<std::string>{});
    }
}

// A single picture has no motion to analyse: it is copied, and the tool
// says why.
TEST_F(RenderTool, StabilizerCopiesASinglePicture) {
    const std::string out = dir + "/out.png";
    const Result r = RunTool("render 22 " + Quote(input) + " " + Quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Stabilizer stabilises a sequence (--frames FIRST-LAST); a single picture is copied"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(cv::norm(cv::imread(out, cv::IMREAD_UNCHANGED), source, cv::NORM_INF), 0.0);
}

// "Fit" reads the corrections the frames before left in the table, so
// the frames are stabilised one at a time whatever --jobs asks.
TEST_F(RenderTool, StabilizerFitRendersInOrder) {
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(i) + ".png", Textured(i * 3)));
    const std::string head = "render Stabilizer " + Quote(dir + "/s%d.png") + " ";
    const Result fit = RunTool(head + Quote(dir + "/f%d.png") + " --frames 1-5 --set Method=2 --jobs 3");
    ASSERT_EQ(fit.status, 0) << fit.err;
    EXPECT_NE(fit.out.find(", 1 job)"), std::string::npos) << fit.out;
    EXPECT_NE(fit.err.find("\"Fit\" reads the corrections of the frames before each frame"), std::string::npos)
        << fit.err;
    const Result black = RunTool(head + Quote(dir + "/b%d.png") + " --frames 1-5 --jobs 3");
    ASSERT_EQ(black.status, 0) << black.err;
    EXPECT_NE(black.out.find(", 3 jobs)"), std::string::npos) << black.out;
}

// Workers stabilise neighbouring frames at the same time, each from its own
// copy of the analysed table: stabilising a frame writes the correction it
// applied into the frame's record while the engine's window check reads the
// records around it. The frames come out as one worker renders them. The
// ThreadSanitizer run builds the tool with it too, and a table that the
// workers share halts the tool there.
TEST_F(RenderTool, StabilizerWorkersRenderConcurrently) {
    constexpr int kFrames = 12;
    // Pictures drawn pixel by pixel: OpenCV's thread pool, which the
    // sanitizer does not see into, stays out of the run.
    for (int i = 1; i <= kFrames; ++i)
        ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(i) + ".png", Picture(i, 48, 32)));
    const std::string head = "render Stabilizer " + Quote(dir + "/s%d.png") + " ";
    const std::string frames = " --frames 1-" + std::to_string(kFrames);
    const Result many = RunTool(head + Quote(dir + "/m%d.png") + frames + " --jobs 4");
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_NE(many.out.find(", 4 jobs)"), std::string::npos) << many.out;
    const Result one = RunTool(head + Quote(dir + "/o%d.png") + frames + " --jobs 1");
    ASSERT_EQ(one.status, 0) << one.err;
    for (int i = 1; i <= kFrames; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(ReadBytes(dir + "/m" + n + ".png"), ReadBytes(dir + "/o" + n + ".png")) << "frame " << n;
    }
}

}  // namespace
}  // namespace RenderToolTest
