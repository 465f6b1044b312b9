// Sequences: frame names from patterns, frames written in order by several
// workers with the same bytes as one worker, and a failed sequence that
// keeps what it wrote and says so.
#include "RenderToolFixture.h"

#include <sstream>

namespace RenderToolTest {
namespace {

// The effects the catalogue offers, by number, from `list`.
std::vector<int> CatalogueNumbers() {
    std::vector<int> numbers;
    std::istringstream lines(RunTool("list").out);
    std::string line;
    std::getline(lines, line);  // heading
    while (std::getline(lines, line))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) numbers.push_back(std::stoi(line));
    return numbers;
}

TEST_F(RenderTool, FrameNamesFollowThePattern) {
    struct Case {
        std::string pattern, name;  // name of frame 7
    } cases[] = {
        {"o%03d.png", "o007.png"},   {"o%d.png", "o7.png"},           {"o%4d.png", "o   7.png"},
        {"o%%%02d.png", "o%07.png"}, {"o%010d.png", "o0000000007.png"}, {"%d%%.png", "7%.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // One input without % serves every frame.
        const Result r = RunTool("render 24 " + Quote(input) + " " + Quote(dir + "/" + c.pattern) + " --frames 7-7");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected = {c.name, "in.png"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Files(dir), expected);
        std::remove((dir + "/" + c.name).c_str());
    }
}

TEST_F(RenderTool, RefusesPatternsItCannotName) {
    struct Case {
        std::string pattern, mention;
    } cases[] = {
        {"o%999d.png", "asks for a width of 999 digits; at most 10"},
        {"o%11d.png", "asks for a width of 11 digits"},
        {"o%0000000000000000000004d.png", "asks for a width"},
        {"o%d%d.png", "more than one %d"},
        {"o%s.png", "may hold only %d"},
        {"o%.png", "may hold only %d"},
        {"o%-5d.png", "may hold only %d"},
        {"o%ld.png", "may hold only %d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ExpectRefused(RunTool("render 24 " + Quote(input) + " " + Quote(dir + "/" + c.pattern) + " --frames 1-1"),
                      c.mention);
    }
}

// A damaged frame in the middle: the frames before it are written and kept,
// none after it, and the message (on its own line after the progress)
// says how many were written - with one worker and with several.
TEST_F(RenderTool, FailedSequenceKeepsTheFramesWritten) {
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(i) + ".png", Picture(i)));
    WriteBytes(dir + "/s3.png", "not a picture\n");
    const std::vector<std::string> inputs = Files(dir);
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const Result r = RunTool("render 24 " + Quote(dir + "/s%d.png") + " " + Quote(dir + "/out%d.png") +
                                 " --frames 1-5 --jobs " + jobs);
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> expected = inputs;
        expected.push_back("out1.png");
        expected.push_back("out2.png");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Files(dir), expected) << "frames before the damaged one, and nothing else";
        const std::string message = "\rframe 2 of 5 (40%)\ntavrune-render: frame 3: " + dir +
                                    "/s3.png is not a PNG file; 2 of 5 frames written (" + dir + "/out1.png ... " +
                                    dir + "/out2.png)\n";
        ASSERT_GE(r.err.size(), message.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << r.err;
        std::remove((dir + "/out1.png").c_str());
        std::remove((dir + "/out2.png").c_str());
    }
}

// Several workers give the same files, byte for byte, as one worker: for
// every effect of the catalogue, in an 8-bit or a float format by turns.
TEST_F(RenderTool, ParallelRenderEqualsOneJob) {
    constexpr int kFrames = 5;
    for (int i = 1; i <= kFrames; ++i)
        ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(i) + ".png", Picture(i, 37, 23)));
    const std::vector<int> effects = CatalogueNumbers();
    ASSERT_GE(effects.size(), 3u);
    ASSERT_EQ(mkdir((dir + "/one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/many").c_str(), 0755), 0);
    for (size_t e = 0; e < effects.size(); ++e) {
        const std::string effect = std::to_string(effects[e]);
        const std::string format = e % 2 ? "argb32f" : "bgra8";
        SCOPED_TRACE(effect + " " + format);
        const std::string head = "render " + effect + " " + Quote(dir + "/s%d.png") + " ";
        const std::string tail = " --frames 1-" + std::to_string(kFrames) + " --format " + format;
        const Result one = RunTool(head + Quote(dir + "/one/o%d.png") + tail + " --jobs 1");
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_NE(one.out.find(", 1 job)"), std::string::npos) << one.out;
        const Result many = RunTool(head + Quote(dir + "/many/o%d.png") + tail + " --jobs 3");
        ASSERT_EQ(many.status, 0) << many.err;
        EXPECT_NE(many.out.find(", 3 jobs)"), std::string::npos) << many.out;
        for (int i = 1; i <= kFrames; ++i) {
            const std::string name = "/o" + std::to_string(i) + ".png";
            const std::string bytes = ReadBytes(dir + "/one" + name);
            ASSERT_FALSE(bytes.empty()) << name;
            EXPECT_EQ(ReadBytes(dir + "/many" + name), bytes) << name;
        }
    }
}

// On the GPU each worker has its own context.
TEST_F(RenderTool, ParallelGPURenderEqualsOneJob) {
    constexpr int kFrames = 4;
    for (int i = 1; i <= kFrames; ++i)
        ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(i) + ".png", Picture(i, 37, 23)));
    const std::string head = "render Sharpen " + Quote(dir + "/s%d.png") + " ";
    const std::string tail = " --frames 1-4 --gpu --preset Harsh";
    const Result one = RunTool(head + Quote(dir + "/one%d.png") + tail + " --jobs 1");
    ASSERT_EQ(one.status, 0) << one.err;
    const Result many = RunTool(head + Quote(dir + "/many%d.png") + tail + " --jobs 2");
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_NE(many.out.find("(GPU: "), std::string::npos) << many.out;
    EXPECT_NE(many.out.find(", 2 jobs)"), std::string::npos) << many.out;
    for (int i = 1; i <= kFrames; ++i) {
        const std::string bytes = ReadBytes(dir + "/one" + std::to_string(i) + ".png");
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(ReadBytes(dir + "/many" + std::to_string(i) + ".png"), bytes) << i;
    }
}

}  // namespace
}  // namespace RenderToolTest
