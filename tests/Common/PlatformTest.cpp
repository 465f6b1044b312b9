/*
 * Tests the platform calls that the plug-in code depends on: atomic counters, strings, URLs and
 * bundles. PathOf and DirectoryURL convert between URLs and plain paths for the tests. The bundle
 * tests follow a real probe bundle from creation through loading to unloading, then try folders
 * whose code cannot be loaded. Ownership follows the CoreFoundation rule throughout: results of
 * Create and Copy calls are released here, results of Get calls are not.
 */
#include <gtest/gtest.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <mach-o/dyld.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace {

std::string PathOf(CFURLRef url) {
  char buf[4096];
  // A null URL and a path too long for the buffer both give an empty string, so a failed step
  // shows up as a mismatch and not as a crash.
  if (!url || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buf), sizeof buf)) return "";
  return buf;
}

CFURLRef DirectoryURL(const std::string& path) {
  // The final true marks the path as a folder even without a trailing slash. The caller releases
  // the result.
  return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.c_str()),
                                                 static_cast<CFIndex>(path.size()), true);
}

TEST(CoreServicesTest, AtomicCountersFromManyThreads) {
  volatile int32_t count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each round adds 2 and takes away 1, so four threads with 10000 rounds leave 4 * 10000 =
      // 40000. A lost update would change the sum.
      for (int i = 0; i < 10000; ++i) {
        OSAtomicIncrement32(&count);
        OSAtomicIncrement32(&count);
        OSAtomicDecrement32(&count);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 40000);
  // The call returns the value after the change, not before it.
  EXPECT_EQ(OSAtomicDecrement32(&count), 39999);
}

TEST(CoreFoundationTest, StringsAndURLs) {
  CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "\xe2\x82\xac/\xf0\x9f\x98\x80", kCFStringEncodingUTF8);
  // The euro sign and the slash take one unit each, the emoji a surrogate pair: 1 + 1 + 2 = 4.
  EXPECT_EQ(CFStringGetLength(s), 4);  // UTF-16 units
  char small[4];
  // The text needs 8 bytes in UTF-8 plus the terminator, which is more than the buffer holds.
  // ASCII cannot express it at all.
  EXPECT_FALSE(CFStringGetCString(s, small, sizeof small, kCFStringEncodingUTF8));
  EXPECT_FALSE(CFStringGetCString(s, small, sizeof small, kCFStringEncodingASCII));
  CFRelease(s);
  EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "\xff", kCFStringEncodingUTF8), nullptr);

  CFURLRef url = DirectoryURL("/a/b.bundle/Contents/MacOS/b/");
  EXPECT_EQ(PathOf(url), "/a/b.bundle/Contents/MacOS/b");
  std::vector<std::string> ups;
  for (int i = 0; i < 5; ++i) {
    CFURLRef up = CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, url);
    // The copy is made first, because the old URL is still its source; after that only the new one
    // is kept.
    CFRelease(url);
    url = up;
    ups.push_back(PathOf(url));
  }
  EXPECT_EQ(ups, (std::vector<std::string>{"/a/b.bundle/Contents/MacOS", "/a/b.bundle/Contents", "/a/b.bundle", "/a",
                                           "/"}));
  CFStringRef name = CFSTR("x.bundle");
  CFURLRef joined = CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, url, name, true);
  EXPECT_EQ(PathOf(joined), "/x.bundle");
  CFStringRef last = CFURLCopyLastPathComponent(joined);
  EXPECT_TRUE(CFEqual(last, name));
  CFRelease(last);
  CFRelease(joined);
  CFRelease(url);
}

// Adds nothing to its base; it gives the bundle tests their own name and a temporary folder.
class BundleTest : public TempDirTest {};

typedef int (*AnswerFunction)();
// Takes a buffer, its size and the number of folders to go up from the bundle. Both typedefs must
// match the probe's exported functions, since the casts below are not checked.
typedef bool (*OwnBundleFunction)(char*, long, int);

TEST_F(BundleTest, LoadsCodeAndFindsItsOwnBundle) {
  const std::string folder = COMMON_PROBE_BUNDLE;
  CFURLRef url = DirectoryURL(folder + "/");
  CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
  ASSERT_NE(bundle, nullptr);
  CFBundleRef again = CFBundleCreate(kCFAllocatorDefault, url);
  EXPECT_EQ(again, bundle);  // one object per folder
  // The second create call returned the same object with one more reference, so it needs a release
  // of its own. Without it, the release at the end would not be the last.
  CFRelease(again);
  CFRelease(url);

  EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
  // Creating the bundle loads no code; the first lookup of a function does.
  auto answer = reinterpret_cast<AnswerFunction>(CFBundleGetFunctionPointerForName(bundle, CFSTR("CommonProbeAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("CommonProbeHidden")), nullptr);  // not exported
  EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("NoSuchEntry")), nullptr);

  auto own = reinterpret_cast<OwnBundleFunction>(CFBundleGetFunctionPointerForName(bundle, CFSTR("CommonProbeOwnBundle")));
  ASSERT_NE(own, nullptr);
  char buf[4096];
  ASSERT_TRUE(own(buf, sizeof buf, 0));
  EXPECT_EQ(std::string(buf), folder);
  ASSERT_TRUE(own(buf, sizeof buf, 1));
  EXPECT_EQ(std::string(buf), std::filesystem::path(folder).parent_path().string());
  // Four bytes cannot hold the path, and the probe reports failure.
  EXPECT_FALSE(own(buf, 4, 0));

  CFURLRef exe = CFBundleCopyExecutableURL(bundle);
  const std::string exePath = PathOf(exe);
  CFRelease(exe);
  EXPECT_EQ(exePath, folder + "/Contents/MacOS/CommonProbe");
  auto loaded = [&] {
    // Image 0 is the main program, so the search for the bundle's code starts at 1.
    for (uint32_t i = 1; i < _dyld_image_count(); ++i)
      if (exePath == _dyld_get_image_name(i)) return true;
    return false;
  };
  EXPECT_TRUE(loaded());
  // From here on, the function pointers taken above must not be called.
  CFRelease(bundle);
  EXPECT_FALSE(loaded());  // the last release unloads the code
}

TEST_F(BundleTest, FoldersWithoutCodeAndInfoDictionaries) {
  CFURLRef missing = DirectoryURL(Path("Missing.bundle"));
  EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, missing), nullptr);
  CFRelease(missing);

  std::filesystem::create_directories(Path("Empty.bundle/Contents/MacOS"));
  Write("Empty.bundle/Contents/Info.plist",
        "<plist><dict>\n<key>Adobe Product Version</key>\n  <string>24.1 &amp; more</string>\n"
        "<key>Number</key><integer>3</integer></dict></plist>");
  // The folder is enough for a bundle object to exist, but this content cannot be loaded, so both
  // the lookup and the explicit load fail.
  Write("Empty.bundle/Contents/MacOS/Empty", "not an ELF file");
  CFURLRef url = DirectoryURL(Path("Empty.bundle"));
  CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
  CFRelease(url);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("Anything")), nullptr);
  EXPECT_FALSE(CFBundleLoadExecutable(bundle));
  CFDictionaryRef info = CFBundleGetInfoDictionary(bundle);
  ASSERT_NE(info, nullptr);
  // The dictionary and its value belong to the bundle and are used before it is released. The
  // "&amp;" in the file arrives as a plain "&".
  CFTypeRef version = CFDictionaryGetValue(info, CFSTR("Adobe Product Version"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(CFGetTypeID(version), CFStringGetTypeID());
  char text[64];
  ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(version), text, sizeof text, kCFStringEncodingUTF8));
  EXPECT_STREQ(text, "24.1 & more");
  EXPECT_EQ(CFDictionaryGetValue(info, CFSTR("Number")), nullptr);  // only text values
  CFRelease(bundle);

  // Comes from a Get call, so it is not released.
  CFBundleRef main = CFBundleGetMainBundle();
  ASSERT_NE(main, nullptr);
  EXPECT_NE(CFBundleGetInfoDictionary(main), nullptr);
  EXPECT_EQ(CFBundleGetFunctionPointerForName(main, CFSTR("NoSuchEntryAnywhere")), nullptr);
}

}  // namespace
