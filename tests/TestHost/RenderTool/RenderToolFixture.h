// Runs tavrune-render as a separate process, as a person runs it, in a
// fresh temporary folder per test.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace RenderToolTest {

struct Result {
    // Stays -1 when the tool couldn't be started or didn't exit normally, so it matches no exit
    // status a test expects.
    int status = -1;
    std::string out, err;
};

// Runs the tool with arguments (already quoted for the shell).
inline Result RunTool(const std::string& args) {
    static int serial = 0;
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for calls within one of them.
    const std::string errFile = "/tmp/rendertool_test_err_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    // A shell runs this line, so `args` goes in as it is and the caller must quote it. Standard
    // error goes to a file because popen gives only one pipe, and the tests check the two streams
    // separately.
    const std::string command =
        std::string("'") + RENDER_TOOL + "' --bundles '" + BUNDLE_DIR + "' " + args + " 2>'" + errFile + "'";
    Result r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) r.out.append(buffer, n);
    // Waits for the command to end, so the error file is complete when it is read below.
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::remove(errFile.c_str());
    return r;
}

// Starts the tool with `args` (unquoted words), standard output discarded
// and standard error into `errFile`; its process id (-1 on failure).
inline pid_t StartTool(const std::vector<std::string>& args, const std::string& errFile = "/dev/null") {
    // All words must be in place before their addresses are taken, because a growing vector may
    // move its strings. `words` also has to outlive `argv`, which only points into it.
    std::vector<std::string> words = {RENDER_TOOL, "--bundles", BUNDLE_DIR};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // There is no shell in between, so the returned id is the tool's own and a signal sent to it
    // reaches the tool directly. The caller has to wait for the process.
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output that the
        // child copied from the test program.
        _exit(127);
    }
    return pid;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    // lstat doesn't follow links, so a link to a missing file still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

inline std::string ReadBytes(const std::string& path) {
    // A file that can't be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Names in a folder, sorted (temporaries start with a dot and are listed).
inline std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that can't be opened gives an empty list.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    // readdir promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// A small picture with varied colours and alpha; `seed` varies it.
inline cv::Mat Picture(int seed = 0, int width = 13, int height = 9) {
    // At the default size and seed nothing wraps in blue, green or alpha: blue reaches 12*19 =
    // 228, green 8*28 = 224, and alpha falls from 255 to 219.
    cv::Mat picture(height, width, CV_8UC4);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(x * 19 + seed * 31), uchar(y * 28 + seed * 7),
                                                    uchar((x * y * 7 + seed * 53) % 256), uchar(255 - x * 3));
    return picture;
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the final name in place of the X characters.
        char pattern[] = "/tmp/rendertool_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        input = dir + "/in.png";
        source = Picture();
        ASSERT_TRUE(cv::imwrite(input, source));
    }
    // Runs even when SetUp failed. `dir` is then still empty if no folder was made, and RemoveTree
    // returns at its lstat.
    void TearDown() override { RemoveTree(dir); }

    static void RemoveTree(const std::string& path) {
        struct stat st;
        // lstat again, so a link to a folder is unlinked itself and its target's contents are left
        // alone.
        if (lstat(path.c_str(), &st) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            // Contents go first, since rmdir removes only empty folders.
            for (const std::string& f : Files(path)) RemoveTree(path + "/" + f);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }

    // One line on stderr naming `mention`, exit status 1, and the folder
    // holding exactly `left` afterwards.
    void ExpectRefused(const Result& r, const std::string& mention, std::vector<std::string> left = {"in.png"}) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(mention), std::string::npos) << r.err;
        ASSERT_FALSE(r.err.empty());
        // The first newline must be the last character. The check for empty text above keeps
        // size() - 1 from wrapping.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        std::sort(left.begin(), left.end());
        EXPECT_EQ(Files(dir), left);
    }

    // Adds the quotes without escaping, so `s` must not contain a single quote.
    std::string Quote(const std::string& s) const { return "'" + s + "'"; }

    std::string dir, input;
    cv::Mat source;
};

}  // namespace RenderToolTest
