// The render tool's command line: every number and value is checked whole
// and in range (nothing wraps, nothing is guessed), and a wrong command names
// the bad word before the usage text.
#include "RenderToolFixture.h"

#include <csignal>

namespace RenderToolTest {
namespace {

// Effect and preset numbers are looked up whole. Cut to 32 bits, 4294967296 (2^32) would become 0,
// and effect 0 exists, so a wrapped number would render the wrong effect instead of failing.
// 18446744073709551616 is 2^64 and does the same to a 64-bit value. 64 and 99 fit in any integer
// type but name nothing. All of these are refusals with exit status 1, not the usage error that a
// malformed option gives.
TEST_F(RenderTool, RefusesNumbersThatDoNotFit) {
    const std::string one = " " + Quote(input) + " " + Quote(dir + "/out.png");
    struct Case {
        std::string args, mention;
    } cases[] = {
        {"render 4294967296" + one, "unknown effect 4294967296"},
        {"render 18446744073709551616" + one, "unknown effect"},
        {"render 64" + one, "unknown effect 64"},
        {"render 24" + one + " --preset 4294967296", "unknown preset \"4294967296\""},
        {"render 24" + one + " --preset 99", "unknown preset \"99\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The refusal check also lists the folder, so an out.png left behind by a failed command
        // fails the test.
        ExpectRefused(RunTool(c.args), c.mention);
    }
}

// A malformed value of one of the tool's own options is a wrong command
// line: the bad value first, then the usage, exit status 2, nothing written.
TEST_F(RenderTool, MalformedOptionValuesAreAWrongCommandLine) {
    // The output is a pattern because these rows give --frames; the single-picture rows use the
    // plain name below.
    const std::string io = " " + Quote(input) + " " + Quote(dir + "/out%d.png");
    const std::string one = " " + Quote(input) + " " + Quote(dir + "/out.png");
    // `first` is only the start of the message, so a short entry pins which option is blamed and a
    // full one pins the quoted value too. Several values sit just past a limit: 2147483648 is one
    // above the largest frame number, and 268435457 is 2^28 + 1. Others would turn valid if
    // wrapped: 4294967297 is 2^32 + 1, which in 32 bits is 1, an acceptable job count.
    struct Case {
        std::string args, first;
    } cases[] = {
        {"render 24" + io + " --frames 1-99999999999", "--frames needs FIRST-LAST"},
        {"render 24" + io + " --frames 2147483648-2147483649", "--frames needs FIRST-LAST"},
        {"render 24" + io + " --frames 99999999999999999999-1", "--frames needs FIRST-LAST"},
        {"render 24" + io + " --frames -1-5", "--frames needs FIRST-LAST"},
        {"render 24" + io + " --frames +1-5", "--frames needs FIRST-LAST"},
        {"render 24" + io + " --frames 1-", "--frames needs FIRST-LAST"},
        {"render 24" + io + " --frames 5", "--frames needs FIRST-LAST, whole numbers from 0 to 2147483647, not \"5\""},
        {"render 24" + io + " --frames 5-3", "--frames 5-3 is empty"},
        {"render 24" + one + " --jobs 0", "--jobs needs a whole number from 1 to 256, not \"0\""},
        {"render 24" + one + " --jobs 4294967297", "--jobs needs"},
        {"render 24" + one + " --jobs two", "--jobs needs"},
        {"render 24" + one + " --max-pixels 0", "--max-pixels needs"},
        {"render 24" + one + " --max-pixels 268435457", "--max-pixels needs"},
        {"render 24" + one + " --rate 0", "--rate needs frames a second"},
        {"render 24" + one + " --rate -25", "--rate needs"},
        {"render 24" + one + " --rate 1000.5", "--rate needs"},
        {"render 24" + one + " --rate 30000/1001", "--rate needs frames a second, a plain decimal above 0 and at "
                                                   "most 1000, not \"30000/1001\""},
        {"render 24" + one + " --rate fast", "--rate needs"},
        {"render 24" + one + " --format rgb565", "unknown format \"rgb565\" (bgra8, argb8, bgra32f, argb32f)"},
        {"list --jobs 0", "--jobs needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        const std::string first = "tavrune-render: " + c.first;
        EXPECT_EQ(r.err.compare(0, first.size(), first), 0) << r.err;
        // The search includes the newline before "usage", so its position is also where the
        // message line ends. If the first newline in the text is this same one, exactly one line
        // comes before the usage.
        const size_t usage = r.err.find("\nusage: tavrune-render");
        EXPECT_NE(usage, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), usage) << "one line before the usage: " << r.err;
        EXPECT_EQ(Files(dir), std::vector<std::string>{"in.png"});
    }
}

// The largest frame numbers fit: the sequence runs until its first missing
// input, with no overflow on the way.
TEST_F(RenderTool, LargestFrameRangeFailsCleanly) {
    // 2147483647 is the largest signed 32-bit value, so the range holds 2^31 frames, a count that
    // no longer fits that type. The folder has in.png but no in0.png, so the run must stop at
    // frame 0 with a single error line.
    const Result r =
        RunTool("render 24 " + Quote(dir + "/in%d.png") + " " + Quote(dir + "/out%d.png") + " --frames 0-2147483647");
    ExpectRefused(r, "cannot read " + dir + "/in0.png");
}

// A pattern without --frames names no sequence: a pattern output is refused
// before anything is written (not written under its literal name), and a
// pattern input that cannot be read says what is missing.
TEST_F(RenderTool, PatternWithoutFramesGetsAHint) {
    const std::string hint = "--frames FIRST-LAST";
    ExpectRefused(RunTool("render 24 " + Quote(input) + " " + Quote(dir + "/s%03d.png")),
                  "output \"" + dir + "/s%03d.png\" is a pattern of frame names: add " + hint);
    // For an input, the system's own reason comes first and the hint follows in brackets, because
    // the name might still have been meant literally.
    ExpectRefused(RunTool("render 24 " + Quote(dir + "/f%03d.png") + " " + Quote(dir + "/out.png")),
                  "cannot read " + dir + "/f%03d.png: No such file or directory (a pattern of frame names needs " +
                      hint + ")");
    // A name that only looks like a pattern is a name: %% is a percent sign.
    const Result r = RunTool("render 24 " + Quote(input) + " " + Quote(dir + "/100%%.png"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --frames the name is used as it stands, so the file on disk keeps both percent signs
    // and is not shortened to 100%.png.
    EXPECT_TRUE(Exists(dir + "/100%%.png"));
}

TEST_F(RenderTool, RefusesValuesOutsideTheParameterKind) {
    // Two effects are needed to reach the parameter kinds: effect 0 has a colour, a point and a
    // switch, and effect 24 has a plain number.
    const std::string head = "render 0 " + Quote(input) + " " + Quote(dir + "/out.png") + " --set ";
    const std::string tuneup = "render 24 " + Quote(input) + " " + Quote(dir + "/out.png") + " --set ";
    // Many of these are forms that the C number parsers accept: strtod takes 0x10, 1e1, inf, nan
    // and a leading space. The colours #-12345 and #+1234567 have the right length, six and eight
    // characters, so only a check of each digit catches the sign. "Bad" means the text is
    // malformed, while "outside" means it parsed but missed the range, as 101 does against a limit
    // of 100.
    struct Case {
        std::string args, mention;
    } cases[] = {
        {tuneup + "Saturation=0x10", "bad value \"0x10\" for Saturation"},
        {tuneup + "Saturation=1e1", "bad value"},
        {tuneup + "Saturation=inf", "bad value"},
        {tuneup + "Saturation=nan", "bad value"},
        {tuneup + "'Saturation= 5'", "bad value"},
        {tuneup + "Saturation=", "bad value"},
        {tuneup + "Saturation=.", "bad value"},
        {tuneup + "Saturation=101", "outside -100 to 100"},
        {head + "'Frame=#-12345'", "bad colour"},
        {head + "'Frame=#12345'", "bad colour"},
        {head + "'Frame=#GG0000'", "bad colour"},
        {head + "'Frame=#+1234567'", "bad colour"},
        {head + "Frame=102030", "bad colour"},
        {head + "Center=1e30,-1e30", "bad point"},
        {head + "Center=1.5,0.5", "outside 0 to 1"},
        {head + "Center=0.5,-0.01", "outside 0 to 1"},
        {head + "Center=0.5", "bad point"},
        {head + "'Fit Frame=maybe'", "on or off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A bad --set value ends with status 1 and one line, without the usage text that a
        // malformed tool option brings.
        ExpectRefused(RunTool(c.args), c.mention);
    }
}

TEST_F(RenderTool, AcceptsValuesWithinTheParameterKind) {
    // The counterpart of the refusals above: both ends of the 0 to 1 range, a fraction without its
    // leading zero, mixed-case hex digits, a colour of eight digits as well as six, a plus sign,
    // and padding zeros.
    for (const char* set : {"Center=0,1", "Center=.25,0.75", "'Frame=#a0B0c0'", "'Frame=#80102030'", "Width=+50",
                            "Width=0050.0", "'Fit Frame=on'"}) {
        SCOPED_TRACE(set);
        const Result r = RunTool("render 0 " + Quote(input) + " " + Quote(dir + "/out.png") + " --set " + set);
        // Every round writes the same out.png, so from the second round on the tool also replaces
        // its earlier output.
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Numbers name the same things as before: effect 00024, preset 1.
    const Result r = RunTool("render 00024 " + Quote(input) + " " + Quote(dir + "/bw.png") + " --preset 1");
    ASSERT_EQ(r.status, 0) << r.err;
    // The leading zeros must not switch the number to octal: 00024 read that way would be 20,
    // which is a different effect.
    EXPECT_NE(r.out.find("Davez Evaver"), std::string::npos);
    const cv::Mat grey = cv::imread(dir + "/bw.png", cv::IMREAD_UNCHANGED);
    // Row 4, column 6 is the middle of the 13 by 9 picture. The source there is blue 6*19 = 114,
    // green 4*28 = 112 and red 6*4*7 = 168, so equal channels can only come from the preset, not
    // from the input.
    const cv::Vec4b p = grey.at<cv::Vec4b>(4, 6);
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "preset 1 is \"Black N White\"";
}

// A wrong command: the bad word first, then the usage, exit status 2.
TEST_F(RenderTool, WrongCommandsNameTheBadWord) {
    // Here `first` runs to its newline, so the whole message line is pinned and not just its
    // beginning. The last row passes no words at all.
    struct Case {
        std::string args, first;
    } cases[] = {
        {"frobnicate", "tavrune-render: unknown command \"frobnicate\"\n"},
        {"list extra", "tavrune-render: unexpected word \"extra\" after list\n"},
        {"describe", "tavrune-render: describe needs EFFECT\n"},
        {"render 24 " + Quote(input), "tavrune-render: render needs EFFECT INPUT.png OUTPUT.png\n"},
        {"list --bogus", "tavrune-render: unknown option --bogus\n"},
        {"render 24 a.png b.png --preset", "tavrune-render: --preset needs a value\n"},
        {"", "tavrune-render: no command given\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunTool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.compare(0, c.first.size(), c.first), 0) << r.err;
        // The search starts after the message, so only usage text that follows it counts.
        EXPECT_NE(r.err.find("usage: tavrune-render", c.first.size()), std::string::npos) << r.err;
        EXPECT_EQ(Files(dir), std::vector<std::string>{"in.png"});
    }
}

TEST_F(RenderTool, HelpSaysPicturesAreEightBitsPerChannel) {
    // Help that was asked for goes to standard output with status 0; the usage after a wrong
    // command goes to standard error with status 2.
    const Result r = RunTool("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"8 bits per channel", "--jobs N", "--max-pixels N", "must end in .png"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

// The help gives the exit statuses, and the tool ends with the one it
// gives for each case; an interrupted render ends by its signal, which a
// shell reports as 128 + the signal (SIGINT 2, SIGTERM 15).
TEST_F(RenderTool, HelpGivesTheExitStatuses) {
    const Result help = RunTool("--help");
    ASSERT_EQ(help.status, 0);
    // Each row pairs a line of the help with a command that should end that way. The leading
    // newline ties the text to the start of a line.
    struct Case {
        int status;
        std::string args, line;
    } cases[] = {
        {0, "list", "\n  0        done\n"},
        {1, "describe 'No Such Effect'", "\n  1        refused or failed, with one line on standard error"},
        {1, "render 24 " + Quote(input) + " " + Quote(dir + "/out.jpg"), "\n  1        refused or failed"},
        {2, "frobnicate", "\n  2        a wrong command line, with this usage"},
        {2, "render 24 " + Quote(input) + " " + Quote(dir + "/out.png") + " --jobs 0",
         "a malformed value of --format,\n           --frames, --jobs, --rate or --max-pixels (a --set value"},
        {128 + SIGINT, "", "\n  130, 143 stopped by Ctrl-C (SIGINT) or SIGTERM"},
        {128 + SIGTERM, "", "\n  130, 143 stopped by Ctrl-C (SIGINT) or SIGTERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_NE(help.out.find(c.line), std::string::npos) << help.out;
        // The two signal rows have no command and check the help text alone: 128 + 2 = 130 and 128
        // + 15 = 143. Running them with empty words would give status 2 for a missing command.
        if (!c.args.empty()) {
            EXPECT_EQ(RunTool(c.args).status, c.status) << c.args;
        }
    }
}

TEST_F(RenderTool, FailedBundleLoadSaysWhy) {
    // RunTool always passes the real bundle folder, so the command is built by hand here to point
    // --bundles at the test folder, which holds no bundle. Standard error is merged into the pipe,
    // since the message is expected there.
    const std::string command = std::string("'") + RENDER_TOOL + "' --bundles " + Quote(dir) + " list 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    // The pipe is read to its end before pclose, so the tool can't stall on a full pipe, and
    // pclose then gives its exit status.
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 1);
    EXPECT_NE(out.find("cannot load " + dir + "/Halcrest.bundle/Contents/MacOS/Halcrest: "), std::string::npos)
        << out;
    // The reason is looked for apart from the path, which leaves the loader free to word the rest
    // of its message.
    EXPECT_NE(out.find("No such file or directory"), std::string::npos) << "the loader's reason: " << out;
}

// The GPU road names the renderer that drew.
TEST_F(RenderTool, GPURenderNamesTheRenderer) {
    const Result r = RunTool("render 20 " + Quote(input) + " " + Quote(dir + "/out.png") + " --gpu");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("(GPU: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t end = r.out.find(", bgra8", at);
    ASSERT_NE(end, std::string::npos) << r.out;
    // "(GPU: " is six characters long, so at + 6 is where the name starts. If the comma came right
    // there, the name would be empty.
    EXPECT_GT(end, at + 6) << "a renderer name: " << r.out;
    // The same effect without --gpu must say CPU, which shows that the report follows the device
    // used.
    EXPECT_NE(RunTool("render 20 " + Quote(input) + " " + Quote(dir + "/cpu.png")).out.find("Sharpen (CPU, bgra8"),
              std::string::npos);
}

}  // namespace
}  // namespace RenderToolTest
