/*
 * Checks path handling that works on text alone, then the parts that ask the system for a home or
 * current folder. The text functions run through tables of inputs and expected results. The
 * documents test points HOME at a temporary folder, while the tilde tests compare with the user
 * database instead. At the end, the bundle lookup is called from the main program, where it has
 * nothing to find.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <CoreServices/CoreServices.h>

#include "Mac/PathHelper.h"
#include "Mac/PathLibrary.h"
#include "TempDir.h"

namespace {

// One shared signature lets a single table drive all the functions that take just a path.
typedef TRString (*PathFunction)(const TRString&);

std::string Str(const TRString& s) { return std::string(s.ConstData(), s.Size()); }

TEST(PathLibraryTest, OneArgumentFunctions) {
  struct Case { PathFunction f; const char* name; const char* in; const char* out; };
  // "/a/" has nothing after its last slash and comes back whole. Folding needs a named folder and
  // a slash before "..", and a slash after it, so "/../c", "a/../c" and "/a/b/.." stay as they
  // are. RemoveExtension cuts at the first dot of the whole path, folder names included:
  // "/a.d/b.txt" becomes "/a". GetExtension takes what follows the last dot.
  const Case cases[] = {
      {PathLibrary::GetFileNameFromPath, "name", "/a/b.txt", "b.txt"},
      {PathLibrary::GetFileNameFromPath, "name", "/a/", "/a/"},
      {PathLibrary::GetFileNameFromPath, "name", "b.txt", "b.txt"},
      {PathLibrary::GetDirectoryWithoutFile, "dir", "/a/b.txt", "/a/"},
      {PathLibrary::GetDirectoryWithoutFile, "dir", "b.txt", ""},
      {PathLibrary::GetDirectoryPathWithoutLastSlash, "noslash", "/a/", "/a"},
      {PathLibrary::GetDirectoryPathWithoutLastSlash, "noslash", "/a", "/a"},
      {PathLibrary::GetParentDir, "parent", "/a/b/", "/a"},
      {PathLibrary::GetParentDir, "parent", "/a/b", "/a"},
      {PathLibrary::GetParentDir, "parent", "/a", ""},
      {PathLibrary::CollapsePath, "collapse", "/a/b/../c", "/a/c"},
      {PathLibrary::CollapsePath, "collapse", "/a/b/../../c", "/c"},
      {PathLibrary::CollapsePath, "collapse", "/../c", "/../c"},
      {PathLibrary::CollapsePath, "collapse", "a/../c", "a/../c"},
      {PathLibrary::CollapsePath, "collapse", "/a/b/..", "/a/b/.."},
      {PathLibrary::RemoveExtension, "noext", "/a.d/b.txt", "/a"},
      {PathLibrary::RemoveExtension, "noext", "/a/b", "/a/b"},
      {PathLibrary::GetExtension, "ext", "b.tar.gz", "gz"},
      {PathLibrary::GetExtension, "ext", "b", ""},
      {PathLibrary::GetFileNameWithoutExtensionFromPath, "base", "/x.y/b.tar.gz", "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(c.f(c.in)), c.out) << c.name << "(" << c.in << ")";
}

TEST(PathLibraryTest, JoinAndSafeNames) {
  EXPECT_EQ(Str(PathLibrary::GetDirectoryWithFile("/a/", "x")), "/a/x");
  EXPECT_EQ(Str(PathLibrary::GetDirectoryWithFile("/a", "x")), "/a/x");
  // An empty folder still gets the slash, which turns a bare name into a path at the root.
  EXPECT_EQ(Str(PathLibrary::GetDirectoryWithFile("", "x")), "/x");

  struct Case { TRString name; const char* replacement; const char* out; };
  // Unsafe characters are replaced first and then one trailing dot is dropped: "a:b." becomes
  // "a_b." and then "a_b", while "x.." keeps one dot. The dot may come from the replacement: "a/"
  // with "x." becomes "ax." and ends as "ax".
  const Case cases[] = {
      {"a:b.", "_", "a_b"},
      {"<>:\"/\\|?*", "_", "_________"},
      {TRString("a\0b", 3), "-", "a-b"},
      {"x..", "_", "x."},
      {"a?b", "", "ab"},
      {"", "_", ""},
      // A replacement is put in once and never cleaned again.
      {"<", "<>", "<>"},
      {"a:b", "*?", "a*?b"},
      {"a/", "x.", "ax"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(PathLibrary::GetSafeFileName(c.name, c.replacement)), c.out);
}

// Every character unsafe and a replacement made only of unsafe characters:
// the result grows with the name, one replacement per character.
TEST(PathLibraryTest, SafeNameOfUnsafeCharactersOnlyStaysLinear) {
  // 24 characters, so 60 unsafe ones grow to 60 * 24 = 1440. Searching the result again would find
  // new unsafe characters each time and not come to an end.
  const std::string replacement = "*?|\\/\":>*?|\\/\":>*?|\\/\":>";
  const std::string name(60, '<');
  std::string expected;
  for (size_t i = 0; i < name.size(); ++i) expected += replacement;
  const std::string safe = Str(PathLibrary::GetSafeFileName(TRString(name.c_str()), TRString(replacement.c_str())));
  ASSERT_EQ(safe.size(), expected.size());
  EXPECT_TRUE(safe == expected);
}

// Swaps HOME for the temporary folder during each test. The base SetUp has to run first, because
// it provides root.
class DocumentsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const char* home = std::getenv("HOME");
    // Copied into a string, since the pointer from getenv may no longer be valid after setenv.
    saved = home ? home : "";
    setenv("HOME", root.c_str(), 1);
  }
  void TearDown() override {
    // HOME is put back before the base class tears down the folder it points to.
    setenv("HOME", saved.c_str(), 1);
    TempDirTest::TearDown();
  }
  std::string saved;
};

TEST_F(DocumentsTest, DocumentsFolderOnlyWhenItExists) {
  EXPECT_TRUE(PathLibrary::GetUserDocumentsDir().IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(Path("Documents")));  // not created
  std::filesystem::create_directory(Path("Documents"));
  EXPECT_EQ(Str(PathLibrary::GetUserDocumentsDir()), Path("Documents"));
}

std::string HomeOf(uid_t uid) {
  // Reads the user database and not HOME, so the expected values don't depend on the environment.
  // The record lives in static storage, hence the copy into a string.
  passwd* pw = getpwuid(uid);
  return pw ? pw->pw_dir : "";
}

// The POSIX path of the URL made by the tilde rule, or "(null)".
std::string Expand(const char* path) {
  CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, path, kCFStringEncodingUTF8);
  // The caller owns the returned URL and must release it, but a null result must not reach
  // CFRelease.
  CFURLRef url = PathHelper::CreateURLByExpandingTildePath(s, true);
  CFRelease(s);
  if (!url) return "(null)";
  char buf[4096];
  // The true resolves a relative URL against its base, so "rel/x" comes out as an absolute path.
  std::string result = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buf), sizeof buf)
                           ? buf : "(too long)";
  EXPECT_TRUE(CFURLHasDirectoryPath(url));
  CFRelease(url);
  return result;
}

// Null and an empty name both mean the current user. The error codes separate an unknown user, a
// buffer too small for the path and a null buffer.
TEST(PathHelperTest, HomeFolderLookUp) {
  char buf[4096];
  ASSERT_EQ(CSGetUserHomeFolder(nullptr, buf, sizeof buf), noErr);
  EXPECT_EQ(std::string(buf), HomeOf(getuid()));
  ASSERT_EQ(CSGetUserHomeFolder("", buf, sizeof buf), noErr);
  EXPECT_EQ(std::string(buf), HomeOf(getuid()));
  ASSERT_EQ(CSGetUserHomeFolder("root", buf, sizeof buf), noErr);
  EXPECT_EQ(std::string(buf), HomeOf(0));
  EXPECT_EQ(CSGetUserHomeFolder("no_such_user_tavrune", buf, sizeof buf), fnfErr);
  EXPECT_EQ(CSGetUserHomeFolder(nullptr, buf, 1), bdNamErr);
  EXPECT_EQ(CSGetUserHomeFolder(nullptr, nullptr, 10), paramErr);
}

TEST(PathHelperTest, TildeRule) {
  const std::string home = HomeOf(getuid());
  const std::string rootHome = HomeOf(0);
  const std::string cwd = std::filesystem::current_path().string();
  struct Case { const char* in; std::string out; };
  // The tilde counts only as the first character, so "/Library/A b/~c" is unchanged. "~/" loses
  // its slash, "~root" uses that user's home, an unknown user gives no URL, and a relative path is
  // placed under the current folder.
  const Case cases[] = {
      {"~", home},
      {"~/", home},
      {"~/Library/x.bundle", home + "/Library/x.bundle"},
      {"~root/x", rootHome + "/x"},
      {"~root", rootHome},
      {"~no_such_user_zq/x", "(null)"},
      {"/Library/A b/~c", "/Library/A b/~c"},
      {"rel/x", cwd + "/rel/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.in;
}

TEST(PathHelperTest, MainProgramIsNotAPluginBundle) {
  // This code lives in the main program, which the lookup skips.
  EXPECT_EQ(PathHelper::CreateURLWithCurrentBundle(), nullptr);
  EXPECT_EQ(PathHelper::CreateURLWithCurrentBundlePath(), nullptr);
}

}  // namespace
