// What the render tool may read and what it may replace: outputs replace
// regular files only (a link is followed, never replaced), never an input;
// inputs are regular files of bounded size.
#include "RenderToolFixture.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace RenderToolTest {
namespace {

bool IsPng(const std::string& path) { return ReadBytes(path).compare(0, 4, "\x89PNG") == 0; }

mode_t KindOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Outputs that exist and are not regular files: refused by name, left as
// they were. A device node is made inside the test folder (root only), so
// even a broken tool could never replace a real device.
TEST_F(RenderTool, NeverReplacesWhatIsNotARegularFile) {
    struct Case {
        std::string name;
        mode_t kind;
        std::string mention;
    };
    std::vector<Case> cases = {
        {"folder.png", S_IFDIR, "it is a folder"},
        {"pipe.png", S_IFIFO, "it is a pipe"},
    };
    ASSERT_EQ(mkdir((dir + "/folder.png").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0644), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((dir + "/device.png").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);  // like /dev/full
        cases.push_back({"device.png", S_IFCHR, "it is a character device"});
    }
    std::vector<std::string> present = {"in.png"};
    for (const Case& c : cases) present.push_back(c.name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/" + c.name;
        const Result r = RunTool("render 24 " + Quote(input) + " " + Quote(out));
        ExpectRefused(r, "will not replace " + out + ": " + c.mention, present);
        EXPECT_EQ(KindOf(out), c.kind);
    }
}

// A symbolic link to a regular file: the file gets the picture, the link
// stays a link. Links to anything else, or to nothing, are refused.
TEST_F(RenderTool, WritesThroughALinkWithoutReplacingIt) {
    const std::string target = dir + "/target.png", link = dir + "/link.png";
    WriteBytes(target, "old contents");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("target.png", link.c_str()), 0);
    const Result r = RunTool("render 24 " + Quote(input) + " " + Quote(link));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(KindOf(link), S_IFLNK);
    EXPECT_TRUE(IsPng(target));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"in.png", "link.png", "target.png"}));

    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("folder", (dir + "/to-folder.png").c_str()), 0);
    ASSERT_EQ(symlink("missing.png", (dir + "/dangling.png").c_str()), 0);
    const std::vector<std::string> present = {"dangling.png", "folder", "in.png", "link.png", "target.png",
                                              "to-folder.png"};
    ExpectRefused(RunTool("render 24 " + Quote(input) + " " + Quote(dir + "/to-folder.png")), "it is a folder",
                  present);
    ExpectRefused(RunTool("render 24 " + Quote(input) + " " + Quote(dir + "/dangling.png")),
                  "symbolic link to a missing file", present);
    EXPECT_EQ(Files(dir + "/folder"), std::vector<std::string>{});
}

// The output is the input under another name: the same path, another
// spelling, a symbolic link, a hard link; and the input named through a
// link, the output naming the file itself. The source stays untouched.
TEST_F(RenderTool, NeverOverwritesTheInput) {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    const std::string soft = dir + "/soft.png", hard = dir + "/hard.png";
    ASSERT_EQ(symlink("in.png", soft.c_str()), 0);
    ASSERT_EQ(link(input.c_str(), hard.c_str()), 0);
    const std::string before = ReadBytes(input);
    const std::vector<std::string> present = {"hard.png", "in.png", "soft.png", "sub"};
    struct Case {
        std::string in, out;
    } cases[] = {
        {input, input}, {input, dir + "/sub/../in.png"}, {input, dir + "/./in.png"}, {input, soft},
        {input, hard},  {soft, input},                   {soft, hard},               {soft, soft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " -> " + c.out);
        ExpectRefused(RunTool("render 24 " + Quote(c.in) + " " + Quote(c.out)), "it is an input of this render",
                      present);
        EXPECT_EQ(ReadBytes(input), before);
    }
}

// A sequence whose outputs would replace its own inputs (the same pattern,
// or a pattern naming a later input frame) is refused before any frame.
TEST_F(RenderTool, SequenceNeverOverwritesItsInputs) {
    for (int i = 1; i <= 12; ++i) ASSERT_TRUE(cv::imwrite(dir + "/f" + std::to_string(i) + ".png", Picture(i)));
    const std::string before = ReadBytes(dir + "/f11.png");
    const std::vector<std::string> names = Files(dir);
    for (const char* out : {"/f%d.png", "/f1%d.png"}) {
        SCOPED_TRACE(out);
        const Result r = RunTool("render 24 " + Quote(dir + "/f%d.png") + " " + Quote(dir + out) + " --frames 1-12");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("it is an input of this render"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("no frame written"), std::string::npos) << r.err;
        EXPECT_EQ(Files(dir), names);
        EXPECT_EQ(ReadBytes(dir + "/f11.png"), before);
    }
}

TEST_F(RenderTool, WritesPNGNamesOnly) {
    for (const char* name : {"out.jpg", "out.tif", "out", "out.png.bak"}) {
        SCOPED_TRACE(name);
        ExpectRefused(RunTool("render 24 " + Quote(input) + " " + Quote(dir + "/" + name)), "does not end in .png");
    }
    const Result r = RunTool("render 24 " + Quote(input) + " " + Quote(dir + "/OUT.PNG"));
    EXPECT_EQ(r.status, 0) << r.err;
}

// Inputs are regular files: a folder or a pipe is refused at once (a pipe
// with no writer would otherwise block), and so is a file too large to be a
// picture the tool reads.
TEST_F(RenderTool, ReadsRegularFilesOnly) {
    const std::string folder = dir + "/folder.png", pipe = dir + "/pipe.png", big = dir + "/big.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t(1) << 30) + 1), 0);  // sparse: no disk used
    close(fd);
    const std::vector<std::string> present = {"big.png", "folder.png", "in.png", "pipe.png"};
    const std::string out = dir + "/out.png";
    ExpectRefused(RunTool("render 24 " + Quote(folder) + " " + Quote(out)), "it is a folder, not a regular file",
                  present);
    ExpectRefused(RunTool("render 24 " + Quote(pipe) + " " + Quote(out)), "it is a pipe, not a regular file",
                  present);
    ExpectRefused(RunTool("render 24 " + Quote(big) + " " + Quote(out)), "larger than 1024 MiB", present);
}

}  // namespace
}  // namespace RenderToolTest
