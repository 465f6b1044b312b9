// Sequences: frame names from patterns, frames written in order by several
// workers with the same bytes as one worker, and a failed sequence that
// keeps what it wrote and says so; the progress line on a terminal and in
// a log.
#include "RenderToolFixture.h"

#include <pty.h>
#include <termios.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>

namespace RenderToolTest {
namespace {

// The effects `list` shows, quoted for the shell: the catalogue's by number,
// then the built-ins by name.
std::vector<std::string> ListedEffects() {
    std::vector<std::string> effects;
    std::istringstream lines(RunTool("list").out);
    std::string line;
    std::getline(lines, line);  // heading
    while (std::getline(lines, line)) {
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            effects.push_back(std::to_string(std::stoi(line)));
        else if (line.compare(0, 5, "-    ") == 0 && line.size() > 31)
            effects.push_back("'" + line.substr(5, line.find_last_not_of(' ', 30) - 4) + "'");
    }
    return effects;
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
        const std::string message = "\nframe 2 of 5 (40%)\ntavrune-render: frame 3: " + dir +
                                    "/s3.png is not a PNG file; 2 of 5 frames written (" + dir + "/out1.png ... " +
                                    dir + "/out2.png)\n";
        ASSERT_GE(r.err.size(), message.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << r.err;
        std::remove((dir + "/out1.png").c_str());
        std::remove((dir + "/out2.png").c_str());
    }
}

// Standard error on a terminal (a pseudo-terminal, raw, so that it passes
// the bytes as they are): what the tool wrote there and its exit status.
Result RunOnTerminal(const std::vector<std::string>& args) {
    Result r;
    int master = -1, terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
        r.err = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return r;
    }
    termios mode;
    if (tcgetattr(terminal, &mode) == 0) {
        cfmakeraw(&mode);
        tcsetattr(terminal, TCSANOW, &mode);
    }
    const pid_t pid = StartTool(args, ptsname(master));
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    close(terminal);  // the rest is read up to the end of what was written
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof(buffer))) > 0) r.err.append(buffer, size_t(n));
    close(master);
    return r;
}

// The progress line is rewritten in place on a terminal only; in a log each
// update is a line of its own. The stabiliser's analysis has its own line.
TEST_F(RenderTool, ProgressRewritesItsLineOnlyOnATerminal) {
    struct Case {
        std::string effect, log, terminal;
    } cases[] = {
        {"Sharpen", "frame 1 of 3 (33%)\nframe 2 of 3 (66%)\nframe 3 of 3 (100%)\n",
         "\rframe 1 of 3 (33%)\rframe 2 of 3 (66%)\rframe 3 of 3 (100%)\n"},
        {"Stabilizer",
         "analysing frame 1 of 3 (33%)\nanalysing frame 2 of 3 (66%)\nanalysing frame 3 of 3 (100%)\n"
         "frame 1 of 3 (33%)\nframe 2 of 3 (66%)\nframe 3 of 3 (100%)\n",
         "\ranalysing frame 1 of 3 (33%)\ranalysing frame 2 of 3 (66%)\ranalysing frame 3 of 3 (100%)\n"
         "\rframe 1 of 3 (33%)\rframe 2 of 3 (66%)\rframe 3 of 3 (100%)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const Result log = RunTool("render " + c.effect + " " + Quote(input) + " " + Quote(dir + "/log%d.png") +
                                   " --frames 1-3 --jobs 1");
        ASSERT_EQ(log.status, 0) << log.err;
        EXPECT_EQ(log.err, c.log);
        const Result shown = RunOnTerminal({"render", c.effect, input, dir + "/tty%d.png", "--frames", "1-3", "--jobs", "2"});
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.err, c.terminal);
    }
}

// Several workers give the same files, byte for byte, as one worker: for
// every effect the tool lists, in an 8-bit or a float format by turns.
TEST_F(RenderTool, ParallelRenderEqualsOneJob) {
    constexpr int kFrames = 5;
    for (int i = 1; i <= kFrames; ++i)
        ASSERT_TRUE(cv::imwrite(dir + "/s" + std::to_string(i) + ".png", Picture(i, 37, 23)));
    const std::vector<std::string> effects = ListedEffects();
    ASSERT_GE(effects.size(), 3u);
    EXPECT_EQ(std::count(effects.begin(), effects.end(), "'Chroma Key'"), 1) << "the built-ins too";
    ASSERT_EQ(mkdir((dir + "/one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/many").c_str(), 0755), 0);
    for (size_t e = 0; e < effects.size(); ++e) {
        const std::string& effect = effects[e];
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

// A clip with flashes for an effect that looks at the frames around the one
// it renders: one frame brightened (x1.8 + 60) and one pure white frame in
// an otherwise still clip of twelve frames.
std::vector<cv::Mat> FlashClip() {
    std::vector<cv::Mat> clip(12, Picture(0, 48, 36));
    for (cv::Mat& f : clip) f = f.clone();
    for (int y = 0; y < clip[5].rows; ++y)
        for (int x = 0; x < clip[5].cols; ++x)
            for (int c = 0; c < 3; ++c) {
                uchar& v = clip[5].at<cv::Vec4b>(y, x)[c];
                v = cv::saturate_cast<uchar>(v * 1.8 + 60);
            }
    clip[9].setTo(cv::Scalar(255, 255, 255, 255));
    return clip;
}

// "Devur Izidevo Zoz" fetches the frames around the one it renders from the
// tool's host: each flash frame is replaced by the frame before it, the
// other frames pass through, Test mode marks the replaced frames on their
// own picture, and several workers give the bytes of one. The files are
// numbered from 0 and, as a clip made with FFmpeg is, from 1: frame i of the
// render is the file numbered FIRST + i.
TEST_F(RenderTool, FlashRemoverSeesTheSequence) {
    const std::vector<cv::Mat> clip = FlashClip();
    const auto same = [](const cv::Mat& a, const cv::Mat& b) {
        return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
    };
    for (int first : {0, 1}) {
        SCOPED_TRACE("frames numbered from " + std::to_string(first));
        const std::string folder = dir + "/from" + std::to_string(first);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const auto name = [&](const std::string& prefix, int i) { return prefix + std::to_string(first + i) + ".png"; };
        const auto read = [&](const std::string& file) { return cv::imread(folder + "/" + file, cv::IMREAD_UNCHANGED); };
        for (int i = 0; i < 12; ++i) ASSERT_TRUE(cv::imwrite(folder + "/" + name("f", i), clip[i]));
        const std::string head = "render 'Devur Izidevo Zoz' " + Quote(folder + "/f%d.png") + " ";
        const std::string frames = " --frames " + std::to_string(first) + "-" + std::to_string(first + 11);
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(jobs);
            const Result r = RunTool(head + Quote(folder + "/o" + jobs + "_%d.png") + frames + " --jobs " + jobs);
            ASSERT_EQ(r.status, 0) << r.err;
            for (int i = 0; i < 12; ++i) {
                const cv::Mat out = read(name("o" + std::string(jobs) + "_", i));
                const cv::Mat& expected = i == 5 || i == 9 ? clip[i - 1] : clip[i];
                EXPECT_TRUE(same(out, expected)) << "frame " << i;
            }
        }
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(ReadBytes(folder + "/" + name("o4_", i)), ReadBytes(folder + "/" + name("o1_", i))) << i;

        const Result t = RunTool(head + Quote(folder + "/t%d.png") + frames + " --jobs 3 --set 'Test mode=on'");
        ASSERT_EQ(t.status, 0) << t.err;
        for (int i : {5, 9}) {
            SCOPED_TRACE(i);
            const cv::Mat marked = read(name("t", i));
            ASSERT_FALSE(marked.empty());
            const cv::Vec4b corner = marked.at<cv::Vec4b>(0, 0);
            EXPECT_TRUE(corner[2] > 200 && corner[1] < 60 && corner[0] < 60) << "a red X: " << corner;
            EXPECT_EQ(marked.at<cv::Vec4b>(3, 24), clip[i].at<cv::Vec4b>(3, 24)) << "over the frame's own picture";
        }
        EXPECT_TRUE(same(read(name("t", 4)), clip[4]));
    }

    // A single picture has no neighbours: it passes through.
    ASSERT_TRUE(cv::imwrite(dir + "/flash.png", clip[5]));
    const Result one = RunTool("render 8 " + Quote(dir + "/flash.png") + " " + Quote(dir + "/single.png"));
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(same(cv::imread(dir + "/single.png", cv::IMREAD_UNCHANGED), clip[5]));
}

bool IsTemporary(const std::string& name) { return name.compare(0, 16, ".tavrune-render-") == 0; }

// SIGINT or SIGTERM in the middle of a sequence: the tool removes the
// temporary being written, says how many frames it wrote (each of them
// whole) and ends by the same signal.
TEST_F(RenderTool, InterruptedRenderCleansUp) {
    ASSERT_TRUE(cv::imwrite(dir + "/big.png", Picture(1, 640, 480)));
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string out = dir + "/out" + std::to_string(signal);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        const std::string err = dir + "/err.txt";
        const pid_t pid = StartTool({"render", "24", dir + "/big.png", out + "/o%d.png", "--frames", "1-2000",
                                     "--jobs", "2"},
                                    err);
        ASSERT_GT(pid, 0);
        for (int wait = 0; wait < 600 && !Exists(out + "/o2.png"); ++wait) usleep(50000);
        ASSERT_TRUE(Exists(out + "/o2.png")) << ReadBytes(err);
        ASSERT_EQ(kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        const std::vector<std::string> names = Files(out);
        EXPECT_EQ(std::count_if(names.begin(), names.end(), IsTemporary), 0) << "temporaries left";
        const std::string message = ReadBytes(err);
        const size_t at = message.find("\ntavrune-render: interrupted; ");
        ASSERT_NE(at, std::string::npos) << message;
        const std::string said = message.substr(at + 1);
        const std::string expected = "tavrune-render: interrupted; " + std::to_string(names.size()) +
                                     " of 2000 frames written (" + out + "/o1.png ... " + out + "/o" +
                                     std::to_string(names.size()) + ".png)\n";
        EXPECT_EQ(said, expected);
        for (const std::string& n : names) EXPECT_EQ(cv::imread(out + "/" + n).rows, 480) << n;
        std::remove(err.c_str());
    }
}

// A temporary left by a killed run is removed by the next run that writes
// into its folder, when it is this user's regular file and its process no
// longer runs; anything else of a like name stays.
TEST_F(RenderTool, StaleTemporariesAreRemoved) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);  // a process that no longer runs
    const std::string dead = ".tavrune-render-" + std::to_string(child) + "-";
    const std::string live = ".tavrune-render-" + std::to_string(getpid()) + "-Ab12Cd";
    for (const std::string& name : {dead + "Ab12Cd", dead + "Zz99zz", live, std::string(".tavrune-render-Ab12Cd")})
        WriteBytes(dir + "/" + name, "part of a picture");
    ASSERT_EQ(mkdir((dir + "/" + dead + "folder").c_str(), 0755), 0);  // a temporary's name, a folder
    std::vector<std::string> kept = {dead + "folder", live, ".tavrune-render-Ab12Cd", "in.png",
                                     "out.png"};
    if (geteuid() == 0) {
        WriteBytes(dir + "/" + dead + "Other1", "another user's");
        ASSERT_EQ(chown((dir + "/" + dead + "Other1").c_str(), 65534, 65534), 0);
        kept.push_back(dead + "Other1");
    }
    const Result r = RunTool("render 24 " + Quote(input) + " " + Quote(dir + "/out.png"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Files(dir), kept);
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
