/*
 * Exercises file, folder, link and search functions on real entries inside a temporary folder,
 * together with the guard that decides which folders must not be removed. A typical test builds a
 * small tree with std::filesystem, calls the library through absolute paths made by T, and then
 * inspects the disk independently. Much of the weight lies on what must stay untouched: targets of
 * links, the root, the current folder and its ancestors. Tests that change the current folder put
 * it back, because it is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Mac/FileFinder.h"
#include "Mac/FileLibrary.h"
#include "Mac/FolderGuard.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Passes the length along, so that NUL bytes inside file contents survive the conversion.
std::string Str(const TRString& s) { return std::string(s.ConstData(), s.Size()); }

std::vector<std::string> Strs(const Vector<TRString>& v) {
  std::vector<std::string> out;
  for (const TRString& s : v) out.push_back(Str(s));
  return out;
}

class FileLibraryTest : public TempDirTest {
 protected:
  TRString T(const std::string& rel) const { return TRString(Path(rel).c_str()); }
  std::string Read(const std::string& rel) const { return Str(FileLibrary::readFile(T(rel))); }
};

TEST_F(FileLibraryTest, Existence) {
  Write("f", "x");
  fs::create_directory(Path("d"));
  fs::create_symlink(Path("d"), Path("ld"));
  struct Case { const char* rel; bool file; bool dir; };
  // The second argument of IsFileExists chooses the kind asked for: false for a file, true for a
  // folder. A link to a folder counts as a folder.
  const Case cases[] = {{"f", true, false}, {"d", false, true}, {"ld", false, true}, {"missing", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(FileLibrary::IsFileExists(T(c.rel), false), c.file) << c.rel;
    EXPECT_EQ(FileLibrary::IsFileExists(T(c.rel), true), c.dir) << c.rel;
    EXPECT_EQ(FileLibrary::IsDirectoryExists(T(c.rel)), c.dir) << c.rel;
  }
  EXPECT_FALSE(FileLibrary::IsFileExists(TRString(), true));
}

TEST_F(FileLibraryTest, ReadAndWrite) {
  // The explicit length is needed: without it the text would end at the embedded NUL.
  const TRString binary("a\0b\xff", 4);
  EXPECT_TRUE(FileLibrary::writeFile(binary, T("f"), false));
  EXPECT_EQ(Read("f"), std::string("a\0b\xff", 4));
  // The last argument true appends, so 4 + 2 = 6 bytes follow; false replaces the content.
  EXPECT_TRUE(FileLibrary::writeFile("cd", T("f"), true));
  // The literal is split because "\xffcd" would be read as one long hex escape.
  EXPECT_EQ(Read("f"), std::string("a\0b\xff" "cd", 6));
  EXPECT_TRUE(FileLibrary::writeFile(TRString(), T("f"), false));  // empties the file
  EXPECT_EQ(fs::file_size(Path("f")), 0u);
  EXPECT_TRUE(FileLibrary::readFile(T("f")).IsEmpty());

  fs::create_directory(Path("d"));
  // A folder, a missing file and an empty path all read as empty text, just like an empty file, so
  // callers can't tell them apart by the result.
  EXPECT_TRUE(FileLibrary::readFile(T("d")).IsEmpty());
  EXPECT_TRUE(FileLibrary::readFile(T("missing")).IsEmpty());
  EXPECT_TRUE(FileLibrary::readFile(TRString()).IsEmpty());
  // Missing parent folders are not created on the way.
  EXPECT_FALSE(FileLibrary::writeFile("x", T("missing/f"), false));
  EXPECT_FALSE(FileLibrary::writeFile("x", TRString(), false));
}

TEST_F(FileLibraryTest, CreateDirectory) {
  EXPECT_TRUE(FileLibrary::CreateDirectory(T("a"), false));
  EXPECT_FALSE(FileLibrary::CreateDirectory(T("a"), false));  // exists
  // With true, an existing folder counts as success and missing parents are made. A plain file of
  // that name still fails, as checked at the end.
  EXPECT_TRUE(FileLibrary::CreateDirectory(T("a"), true));
  EXPECT_FALSE(FileLibrary::CreateDirectory(T("b/c"), false));  // no parent
  EXPECT_TRUE(FileLibrary::CreateDirectory(T("b/c/d"), true));
  EXPECT_TRUE(fs::is_directory(Path("b/c/d")));
  Write("f", "x");
  EXPECT_FALSE(FileLibrary::CreateDirectory(T("f"), true));
}

TEST_F(FileLibraryTest, CopyFile) {
  Write("src", "new");
  Write("dst", "old");
  fs::create_directory(Path("d"));
  EXPECT_TRUE(FileLibrary::CopyFile(T("src"), T("dst")));
  EXPECT_EQ(Read("dst"), "new");
  // When the destination is a folder, the copy goes inside it under the source's own name.
  EXPECT_TRUE(FileLibrary::CopyFile(T("src"), T("d")));
  EXPECT_EQ(Read("d/src"), "new");
  EXPECT_FALSE(FileLibrary::CopyFile(T("missing"), T("x")));
  EXPECT_FALSE(FileLibrary::CopyFile(T("d"), T("x")));
}

TEST_F(FileLibraryTest, CopyFolderMergesAndKeepsAttributes) {
  fs::create_directories(Path("src/sub"));
  Write("src/a", "A");
  Write("src/sub/b", "B");
  // The link text is relative, so the copied link points at the "a" next to it in the destination.
  fs::create_symlink("a", Path("src/link"));
  chmod(Path("src/a").c_str(), 0640);
  // Access and modification time, both far enough in the past that a freshly written copy could
  // not have them by chance.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, Path("src/a").c_str(), old, 0);
  // The destination exists beforehand, with one file to be overwritten and one the source lacks,
  // to tell merging from replacing the whole folder.
  fs::create_directories(Path("dst/sub"));
  Write("dst/a", "old");
  Write("dst/keep", "K");

  ASSERT_TRUE(FileLibrary::CopyFolder(T("src"), T("dst"), false));
  EXPECT_EQ(Read("dst/a"), "A");
  EXPECT_EQ(Read("dst/sub/b"), "B");
  EXPECT_EQ(Read("dst/keep"), "K");
  EXPECT_TRUE(fs::is_symlink(Path("dst/link")));
  struct stat st;
  ASSERT_EQ(stat(Path("dst/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  ASSERT_EQ(stat(Path("dst").c_str(), &st), 0);
  // The file keeps its old time, but the destination folder itself must show a recent one. The
  // margin of 100000000 seconds is a little over three years.
  EXPECT_GT(st.st_mtim.tv_sec, 1000000000 + 100000000);  // now

  // A destination that does not exist yet, given with a trailing slash, is created.
  EXPECT_TRUE(FileLibrary::CopyFolder(T("src"), T("fresh/"), false));
  EXPECT_EQ(Read("fresh/sub/b"), "B");
  EXPECT_FALSE(FileLibrary::CopyFolder(T("missing"), T("x"), false));
}

TEST_F(FileLibraryTest, CopyFolderReplacesLinkToFolder) {
  fs::create_directory(Path("src"));
  Write("src/a", "A");
  fs::create_directory(Path("target"));
  Write("target/t", "T");
  // The destination name is a link to a real folder. The copy must put a folder in place of the
  // link and not write through it.
  fs::create_directory_symlink(Path("target"), Path("dst"));
  ASSERT_TRUE(FileLibrary::CopyFolder(T("src"), T("dst"), false));
  EXPECT_FALSE(fs::is_symlink(Path("dst")));
  EXPECT_EQ(Read("dst/a"), "A");
  EXPECT_EQ(Read("target/t"), "T");  // the link's target is untouched
  EXPECT_FALSE(fs::exists(Path("target/a")));
}

// Links already in the destination are replaced themselves: nothing is
// written, merged or re-moded outside it.
TEST_F(FileLibraryTest, CopiesReplaceLinksInTheDestination) {
  fs::create_directories(Path("src/sub"));
  Write("src/a", "A");
  Write("src/sub/b", "B");
  // The modes 0600 and 0644 differ on purpose: if the copied mode were applied through the link,
  // the outside file would end up with 0600.
  chmod(Path("src/a").c_str(), 0600);
  fs::create_directories(Path("outside/dir"));
  Write("outside/victim", "V");
  chmod(Path("outside/victim").c_str(), 0644);
  fs::create_directory(Path("dst"));
  // One link stands where a file will be copied and one where a subfolder will be, since the two
  // take different steps in the copy.
  fs::create_symlink(Path("outside/victim"), Path("dst/a"));
  fs::create_directory_symlink(Path("outside/dir"), Path("dst/sub"));

  ASSERT_TRUE(FileLibrary::CopyFolder(T("src"), T("dst"), false));
  EXPECT_EQ(Read("outside/victim"), "V");
  struct stat st;
  ASSERT_EQ(stat(Path("outside/victim").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(fs::exists(Path("outside/dir/b")));
  EXPECT_FALSE(fs::is_symlink(Path("dst/a")));
  EXPECT_FALSE(fs::is_symlink(Path("dst/sub")));
  EXPECT_EQ(Read("dst/a"), "A");
  EXPECT_EQ(Read("dst/sub/b"), "B");

  // CopyFile: a link at the destination name, given or inside a folder.
  Write("new", "N");
  fs::create_symlink(Path("outside/victim"), Path("file-link"));
  // Here the destination itself is the link; below, it is an entry found inside the destination
  // folder.
  EXPECT_TRUE(FileLibrary::CopyFile(T("new"), T("file-link")));
  EXPECT_FALSE(fs::is_symlink(Path("file-link")));
  EXPECT_EQ(Read("file-link"), "N");
  fs::create_directory(Path("into"));
  fs::create_symlink(Path("outside/victim"), Path("into/new"));
  EXPECT_TRUE(FileLibrary::CopyFile(T("new"), T("into")));
  EXPECT_EQ(Read("into/new"), "N");
  EXPECT_EQ(Read("outside/victim"), "V");
  // A dangling link is replaced too.
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  EXPECT_TRUE(FileLibrary::CopyFile(T("new"), T("dangling")));
  // Opening the dangling link for writing would have created its target, so the target's absence
  // shows that the link was replaced first.
  EXPECT_FALSE(fs::exists(Path("nowhere")));
  EXPECT_EQ(Read("dangling"), "N");
}

TEST_F(FileLibraryTest, RemoveFolder) {
  fs::create_directories(Path("d/sub"));
  Write("d/sub/f", "x");
  fs::create_directory(Path("outside"));
  Write("outside/o", "O");
  // A removal that followed this link would delete outside/o as well.
  fs::create_directory_symlink(Path("outside"), Path("d/link"));
  EXPECT_TRUE(FileLibrary::RemoveFolder(T("d/sub/../")));  // folds to d/
  EXPECT_FALSE(fs::exists(Path("d")));
  EXPECT_EQ(Read("outside/o"), "O");  // links inside are not followed
  // A folder that is already gone counts as removed.
  EXPECT_TRUE(FileLibrary::RemoveFolder(T("missing")));

  // A link to a folder is removed, not its target.
  fs::create_directory_symlink(Path("outside"), Path("lo"));
  EXPECT_TRUE(FileLibrary::RemoveFolder(T("lo")));
  // symlink_status looks at the link itself, whereas exists on the plain path would follow it to
  // the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("lo"))));
  EXPECT_EQ(Read("outside/o"), "O");
}

TEST_F(FileLibraryTest, RemoveFolderRefusesRelativeSpecialNames) {
  // A folder literally named "*", next to an ordinary one: if the name were expanded as a pattern,
  // both would be at risk.
  fs::create_directory(Path("*"));
  fs::create_directory(Path("x"));
  // The names under test are relative, so the test has to stand inside the temporary folder. The
  // old current folder is restored before the checks.
  const fs::path saved = fs::current_path();
  fs::current_path(root);
  EXPECT_FALSE(FileLibrary::RemoveFolder("."));
  EXPECT_FALSE(FileLibrary::RemoveFolder("*"));
  fs::current_path(saved);
  EXPECT_TRUE(fs::exists(Path("*")));
  EXPECT_TRUE(fs::exists(Path("x")));
}

TEST_F(FileLibraryTest, RemoveFolderRefusesEverySpellingOfTheRoot) {
  fs::create_directory_symlink("/", Path("rootlink"));
  // Plain, doubled and dotted forms, plus a link to the root. The slash after "rootlink" matters:
  // it makes the path mean the folder behind the link and not the link.
  const std::string spellings[] = {"/", "//", "/./", "/.", "/tmp/..", "/tmp/../", "///tmp/../.",
                                   Path("rootlink/"), Path("rootlink/.")};
  // The guard first: only then is removal safe to call.
  for (const std::string& p : spellings) ASSERT_TRUE(Common::IsRootFolder(p.c_str())) << p;
  EXPECT_FALSE(Common::IsRootFolder(Path("rootlink").c_str()));
  EXPECT_FALSE(Common::IsRootFolder(root.c_str()));
  // Never call the real removal on these: ask the guard it consults instead.
  for (const std::string& p : spellings) EXPECT_TRUE(Common::RefusesFolderRemoval(p.c_str())) << p;
  // Without a trailing slash the path names the link, which may be removed because only the link
  // goes away.
  EXPECT_FALSE(Common::RefusesFolderRemoval(Path("rootlink").c_str()));
  // A link to the root is only unlinked.
  EXPECT_TRUE(FileLibrary::RemoveFolder(Path("rootlink").c_str()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("rootlink"))));
}

TEST(FolderGuardTest, ProtectedFoldersArePureDecisions) {
  struct Case { const char* resolved; const char* cwd; bool refused; };
  // The decision takes two strings, so no such folder needs to exist. Refused are the root, the
  // current folder, its ancestors, an empty path and one that still contains "..". "/home/uv" is
  // allowed from "/home/u" because names are compared whole, not as text prefixes. With an empty
  // current folder, "/a/b" is allowed.
  const Case cases[] = {
      {"/", "/home/u", true},        {"//", "/home/u", true},       {"/home", "/home/u", true},
      {"/home/u", "/home/u", true},  {"/home/u/", "/home/u", true}, {"/home/u/x", "/home/u", false},
      {"/home/uv", "/home/u", false}, {"/tmp", "/home/u", false},   {"", "/home/u", true},
      {"/home/u/..", "/home/u/x", true}, {"/a/b", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Common::IsProtectedFolder(c.resolved, c.cwd), c.refused) << c.resolved << " from " << c.cwd;
  // The first path is tested against the second: the same folder or anything below it counts, and
  // a trailing slash makes no difference.
  EXPECT_TRUE(Common::IsSameOrInside("/a/b/c", "/a/b"));
  EXPECT_TRUE(Common::IsSameOrInside("/a/b", "/a/b/"));
  EXPECT_FALSE(Common::IsSameOrInside("/a/bc", "/a/b"));
  EXPECT_FALSE(Common::IsSameOrInside("/a", "/a/b"));
}

TEST_F(FileLibraryTest, RemoveFolderRefusesTheCurrentFolderAndItsAncestors) {
  fs::create_directories(Path("up/here/a"));
  Write("up/here/f", "x");
  Write("up/g", "y");
  const fs::path saved = fs::current_path();
  fs::current_path(Path("up/here"));
  // Each of these leads to up/here or its parent. "a/.." needs the real subfolder a, and "../here"
  // leaves the folder and comes back.
  for (const char* p : {"./", "./.", ".", "..", "../", "a/..", "a/../", "./a/../.", "../here"}) {
    EXPECT_TRUE(Common::RefusesFolderRemoval(p)) << p;
    EXPECT_FALSE(FileLibrary::RemoveFolder(p)) << p;
  }
  // The absolute spelling is refused too, so the rule does not depend on how the path is written.
  EXPECT_FALSE(FileLibrary::RemoveFolder(fs::current_path().c_str()));
  fs::current_path(saved);
  EXPECT_EQ(Read("up/here/f"), "x");
  EXPECT_EQ(Read("up/g"), "y");
  EXPECT_TRUE(fs::is_directory(Path("up/here/a")));
}

TEST_F(FileLibraryTest, CopyFolderRefusesADestinationInsideTheSource) {
  fs::create_directories(Path("src/a"));
  Write("src/f", "F");
  // Gives a path that looks unrelated to src but resolves into it. Comparing the texts alone would
  // let "alias/copy" through.
  fs::create_directory_symlink(Path("src/a"), Path("alias"));
  // Covers a deep and a direct child, the source itself with and without a slash, a ".." that
  // still ends inside it, and the alias.
  for (const char* dst : {"src/a/copy", "src/copy", "src", "src/", "src/a/../b", "alias/copy"})
    EXPECT_FALSE(FileLibrary::CopyFolder(T("src"), T(dst), false)) << dst;
  EXPECT_FALSE(fs::exists(Path("src/a/copy")));
  EXPECT_FALSE(fs::exists(Path("src/copy")));
  EXPECT_FALSE(fs::exists(Path("src/b")));
  // "srccopy" begins with "src" but is a different folder, so the test for "inside" must stop at a
  // slash.
  EXPECT_TRUE(FileLibrary::CopyFolder(T("src"), T("srccopy"), false));  // a sibling sharing the prefix
  EXPECT_EQ(Read("srccopy/f"), "F");
}

TEST_F(FileLibraryTest, RemoveFileAndEmptyDirectory) {
  Write("f", "x");
  fs::create_directories(Path("d/e"));
  EXPECT_TRUE(FileLibrary::RemoveFile(T("f")));
  EXPECT_FALSE(fs::exists(Path("f")));
  EXPECT_TRUE(FileLibrary::RemoveFile(T("f")));  // missing counts as success
  // RemoveFile refuses a folder, and an empty path is a failure, unlike a missing file.
  EXPECT_FALSE(FileLibrary::RemoveFile(T("d")));
  EXPECT_FALSE(FileLibrary::RemoveFile(TRString()));

  EXPECT_FALSE(FileLibrary::RemoveEmptyDirectory(T("d")));  // not empty
  EXPECT_TRUE(FileLibrary::RemoveEmptyDirectory(T("d/e")));
  // As with RemoveFile, an entry that no longer exists is a success, so a repeated call does no
  // harm.
  EXPECT_TRUE(FileLibrary::RemoveEmptyDirectory(T("d/e")));  // gone already
  EXPECT_FALSE(fs::exists(Path("d/e")));
}

TEST_F(FileLibraryTest, CreateShortCut) {
  Write("t", "T");
  Write("other", "O");
  fs::create_directory(Path("d"));
  // The first argument is what the link points to, the second where the link goes.
  EXPECT_TRUE(FileLibrary::CreateShortCut(T("t"), T("l")));
  EXPECT_EQ(Read("l"), "T");
  EXPECT_TRUE(FileLibrary::CreateShortCut(T("other"), T("l")));  // replaces the link
  EXPECT_EQ(Read("l"), "O");
  // If the second path is a real folder, the link is made inside it under the target's name, here
  // d/t.
  EXPECT_TRUE(FileLibrary::CreateShortCut(T("t"), T("d")));  // inside a folder
  EXPECT_EQ(Read("d/t"), "T");
  EXPECT_TRUE(FileLibrary::CreateShortCut(T("d"), T("ld")));
  // is_directory follows the link, so this also shows that it resolves.
  EXPECT_TRUE(fs::is_directory(Path("ld")));
  // A target that does not exist is refused, so no dangling link is made.
  EXPECT_FALSE(FileLibrary::CreateShortCut(T("missing"), T("x")));
  EXPECT_FALSE(FileLibrary::CreateShortCut(TRString(), T("x")));
}

TEST_F(FileLibraryTest, PathsAreNeverRunThroughAShell) {
  // Holds a quote, command substitution in both forms, a semicolon and an ampersand. If a shell
  // ever saw the name, one of the touch commands could leave a file behind.
  const std::string odd = "it's $(touch pwned) `touch pwned2`; \"q\" & x";
  fs::create_directory(Path(odd));
  const TRString dir(Path(odd).c_str());
  const TRString file(Path(odd + "/f;rm -rf x").c_str());
  EXPECT_TRUE(FileLibrary::writeFile("data", file, false));
  EXPECT_TRUE(FileLibrary::CopyFile(file, TRString(Path(odd + "/copy $HOME").c_str())));
  EXPECT_TRUE(FileLibrary::CopyFolder(dir, TRString(Path(odd + " copy").c_str()), false));
  // The "$HOME" in the file name must come through the folder copy as plain text, not expanded.
  EXPECT_EQ(Read(odd + " copy/copy $HOME"), "data");
  EXPECT_TRUE(FileLibrary::RemoveFolder(TRString(Path(odd + " copy").c_str())));
  EXPECT_TRUE(FileLibrary::RemoveFile(file));
  // A relative name checks the current folder, where a shell started by this process would have
  // run; the next line checks the temporary one.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(Path("pwned")));
  EXPECT_FALSE(fs::exists("pwned2"));
}

class FileFinderTest : public TempDirTest {};

// In these calls the third argument chooses full paths over bare names, and the fourth folders
// over files.
TEST_F(FileFinderTest, FindsMatchingEntriesSorted) {
  Write("b.txt", "");
  Write("a.txt", "");
  Write(".h.txt", "");
  Write("c.dat", "");
  fs::create_directory(Path("c.txt"));
  // The link matches "*.txt" but is missing from all results below: links are not reported, even
  // when they lead to a file.
  fs::create_symlink(Path("a.txt"), Path("l.txt"));
  const TRString dir(root.c_str());
  EXPECT_EQ(Strs(FileFinder::FindFilesInDir("*.txt", dir, true, false)),
            (std::vector<std::string>{Path("a.txt"), Path("b.txt")}));
  EXPECT_EQ(Strs(FileFinder::FindFilesInDir("*.txt", dir, false, true)), (std::vector<std::string>{"c.txt"}));
  EXPECT_EQ(Strs(FileFinder::FindFilesOrFolders("?.*", dir, false, false)),
            (std::vector<std::string>{"a.txt", "b.txt", "c.dat"}));
  // Hidden names appear only when the pattern itself starts with a dot, and "." and ".." are not
  // among them.
  EXPECT_EQ(Strs(FileFinder::FindFilesInDir(".*", dir, false, false)), (std::vector<std::string>{".h.txt"}));
  EXPECT_EQ(Strs(FileFinder::FindFilesInDir("[ab].txt", dir, false, false)),
            (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(FileFinder::FindFilesInDir("*.png", dir, false, false).empty());
  EXPECT_TRUE(FileFinder::FindFilesInDir("*", TRString(Path("missing").c_str()), false, false).empty());
  // The folder is folded first.
  EXPECT_EQ(Strs(FileFinder::FindFilesInDir("a.*", TRString(Path("c.txt/../").c_str()), true, false)),
            (std::vector<std::string>{Path("a.txt")}));
}

TEST_F(FileFinderTest, FolderNameIsNotAPattern) {
  // "[ab]*?" in the folder's name must be taken literally.
  fs::create_directory(Path("x[ab]*?"));
  fs::create_directory(Path("xa"));
  Write("x[ab]*?/in.txt", "");
  Write("xa/wrong.txt", "");
  // Read as a pattern, the name would not even match itself, since [ab] stands for one letter and
  // not for a bracket, and in.txt would be missed.
  EXPECT_EQ(Strs(FileFinder::FindFilesInDir("*.txt", TRString(Path("x[ab]*?").c_str()), false, false)),
            (std::vector<std::string>{"in.txt"}));
}

TEST_F(FileFinderTest, FindFilesInSubDirWalksTheTree) {
  fs::create_directories(Path("t/a/b"));
  Write("t/f1", "");
  Write("t/a/f2", "");
  Write("t/a/b/f3", "");
  fs::create_directory(Path("elsewhere"));
  Write("elsewhere/no", "");
  // The walk must not enter this link, or elsewhere/no would be listed.
  fs::create_directory_symlink(Path("elsewhere"), Path("t/link"));
  std::vector<std::string> got = Strs(FileFinder::FindFilesInSubDir("", TRString(Path("t").c_str()), false));
  // Sorted here so that the test does not depend on the order of the walk.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{Path("t/a/b/f3"), Path("t/a/f2"), Path("t/f1")}));
  EXPECT_TRUE(FileFinder::FindFilesInSubDir("", TRString(Path("missing").c_str()), false).empty());
}

}  // namespace
