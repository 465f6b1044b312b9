// The built-in effects through tavrune-render: listed and marked, described,
// rendered on the CPU and the GPU by name, and names that are none of them
// refused cleanly.
#include "RenderToolFixture.h"

namespace RenderToolTest {
namespace {

// The line of `list` that starts with `head`, or "".
std::string ListLine(const std::string& list, const std::string& head) {
    size_t at = list.rfind("\n" + head);
    if (at == std::string::npos) return "";
    ++at;
    return list.substr(at, list.find('\n', at) - at);
}

// Each built-in under the name list gives it: qualified where a numbered
// effect has the name, which keeps its number.
TEST_F(RenderTool, ListsTheBuiltInsMarked) {
    const Result r = RunTool("list");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"built-in/Pixelator", "built-in/Detail Enhancer", "built-in/Touch Up", "Chroma Key",
                             "Luma Key", "Alpha Processor", "Garbage Matte"}) {
        SCOPED_TRACE(name);
        char head[64];
        std::snprintf(head, sizeof(head), "-    %-26s ", name);
        const std::string line = ListLine(r.out, head);
        ASSERT_FALSE(line.empty()) << r.out;
        EXPECT_NE(line.find("CPU, GPU"), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 9), " built-in") << line;
    }
    for (const char* line : {"6    Detail Enhancer ", "13   Pixelator ", "27   Touch Up "})
        EXPECT_NE(r.out.find(std::string("\n") + line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(RenderTool, DescribesABuiltIn) {
    const Result r = RunTool("describe 'chroma key'");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* text : {"Chroma Key (built-in, CPU and GPU)\n", "Color", "colour, default #0000FF00",
                             "Erase Spill", "\"Removes key color from the image\"", "Show Mask", "2 Default - Blue"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    // The qualified name reaches the built-in "Touch Up", the bare one the
    // numbered filter (with the same parameters).
    const Result builtin = RunTool("describe 'Built-in/touch up'");
    ASSERT_EQ(builtin.status, 0) << builtin.err;
    EXPECT_EQ(builtin.out.rfind("built-in/Touch Up (built-in, CPU and GPU)\n", 0), 0u) << builtin.out;
    const Result numbered = RunTool("describe 'Touch Up'");
    ASSERT_EQ(numbered.status, 0) << numbered.err;
    EXPECT_EQ(numbered.out.rfind("27 Touch Up (CPU and GPU)\n", 0), 0u) << numbered.out;
}

// Left columns pure green, the rest an opaque red-brown.
cv::Mat GreenAndRed() {
    cv::Mat picture(9, 13, CV_8UC4, cv::Scalar(40, 60, 200, 255));
    picture.colRange(0, 6).setTo(cv::Scalar(0, 255, 0, 255));
    return picture;
}

// "Chroma Key" at its green key, without shrink or softening: the green
// pixels lose their alpha, the others stay opaque and keep their colour -
// in every host format, on the CPU and on the GPU.
TEST_F(RenderTool, ChromaKeyKeysOutGreen) {
    const cv::Mat picture = GreenAndRed();
    ASSERT_TRUE(cv::imwrite(input, picture));
    const std::string out = dir + "/out.png";
    for (const char* format : {"bgra8", "argb8", "bgra32f", "argb32f"})
        for (const char* device : {"", " --gpu"}) {
            SCOPED_TRACE(std::string(format) + device);
            const Result r = RunTool("render 'Chroma Key' " + Quote(input) + " " + Quote(out) +
                                     " --set Shrink=0 --set Soften=0 --format " + format + device);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.rfind(std::string("Chroma Key (") + (*device ? "GPU: " : "CPU,"), 0), 0u) << r.out;
            const cv::Mat back = cv::imread(out, cv::IMREAD_UNCHANGED);
            ASSERT_EQ(back.type(), CV_8UC4);
            for (int y = 0; y < back.rows; ++y)
                for (int x = 0; x < back.cols; ++x) {
                    const cv::Vec4b p = back.at<cv::Vec4b>(y, x);
                    if (x < 6) {
                        ASSERT_LE(p[3], 1) << x << "," << y;
                    } else {
                        ASSERT_EQ(p[3], 255) << x << "," << y;
                        ASSERT_LE(cv::norm(cv::Vec4i(p) - cv::Vec4i(picture.at<cv::Vec4b>(y, x)), cv::NORM_INF), 1)
                            << x << "," << y;
                    }
                }
            std::remove(out.c_str());
        }
}

// A sequence on the GPU with several workers, each with its own built-in.
TEST_F(RenderTool, BuiltInRendersASequenceOnTheGPU) {
    const cv::Mat picture = GreenAndRed();
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(i) + ".png", picture));
    const Result r = RunTool("render 'Chroma Key' " + Quote(dir + "/s%d.png") + " " + Quote(dir + "/o%d.png") +
                             " --frames 1-3 --jobs 3 --gpu --set Shrink=0 --set Soften=0");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(GPU: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 3 jobs)"), std::string::npos) << r.out;
    for (int i = 1; i <= 3; ++i) {
        const cv::Mat back = cv::imread(dir + "/o" + std::to_string(i) + ".png", cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), CV_8UC4) << i;
        EXPECT_LE(back.at<cv::Vec4b>(4, 0)[3], 1) << i;
        EXPECT_EQ(back.at<cv::Vec4b>(4, 12)[3], 255) << i;
    }
}

// Names near a built-in's that are none: the clean refusal, nothing written.
TEST_F(RenderTool, RefusesNamesThatAreNoBuiltIn) {
    for (const char* name : {"Chroma", "Chroma Key ", "built-in/", "built-in/Sharpen", "built-in/built-in/Touch Up",
                             "builtin/Touch Up", "Tavrune Video Corvantis II/Chroma Key"}) {
        SCOPED_TRACE(name);
        ExpectRefused(RunTool("render " + Quote(name) + " " + Quote(input) + " " + Quote(dir + "/out.png")),
                      std::string("unknown effect \"") + name + "\" (see tavrune-render list)");
        ExpectRefused(RunTool("describe " + Quote(name)), std::string("unknown effect \"") + name + "\"");
    }
}

}  // namespace
}  // namespace RenderToolTest
