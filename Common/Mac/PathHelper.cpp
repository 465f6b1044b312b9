/*
 * Builds CoreFoundation URLs for the place this code was loaded from and for paths that begin with
 * "~". The bundle functions find the loaded image that contains this code and cut components off
 * the end of its path. Tilde expansion splits the text into user and rest, asks the system for the
 * home folder and joins the rest to it. Intermediate CoreFoundation objects are released on the
 * way, so the caller owns just the result.
 */
#include "Mac/PathHelper.h"

#include <CoreServices/CoreServices.h>
#include <dlfcn.h>
#include <mach-o/dyld.h>

#include <cstring>

#include "TRString.h"

namespace {

// Deletes count trailing components of the URL of the image holding this code.
CFURLRef CreateURLOfOwnImageLess(int count) {
  Dl_info info;
  // dladdr gives the base address of the image that contains this very function; the loop below
  // finds the image with the same address to learn its path.
  if (!dladdr(reinterpret_cast<void*>(&CreateURLOfOwnImageLess), &info) || !info.dli_fbase) return nullptr;
  const uint32_t images = _dyld_image_count();
  // Index 0 is normally the main program, so it is left out and code linked into it gets null.
  for (uint32_t i = 1; i < images; ++i) {
    if (static_cast<const void*>(_dyld_get_image_header(i)) != info.dli_fbase) continue;
    const char* path = _dyld_get_image_name(i);
    if (!path || !*path) return nullptr;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path), static_cast<CFIndex>(std::strlen(path)), false);
    for (int k = 0; k < count && url; ++k) {
      CFURLRef up = CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, url);
      CFRelease(url);
      // If a step fails, url becomes null, the loop ends and the caller gets null.
      url = up;
    }
    return url;
  }
  return nullptr;
}

}  // namespace

// "/P/X.bundle/Contents/MacOS/X" less three components is "/P/X.bundle"; the function below
// removes one more and gives "/P".
CFURLRef PathHelper::CreateURLWithCurrentBundle() { return CreateURLOfOwnImageLess(3); }

CFURLRef PathHelper::CreateURLWithCurrentBundlePath() { return CreateURLOfOwnImageLess(4); }

CFURLRef PathHelper::CreateURLByExpandingTildePath(CFStringRef path, bool isDirectory) {
  TRString text;
  text.FromCFString(path);
  if (!text.IsSet() || text[0] != '~')
    return CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, isDirectory);
  uint64_t slash = text.IndexOf("/", 1);
  // In "~user/a/b" the slash is at 5, so user is "user" and rest is "a/b". For "~" or "~/a" user
  // is empty, and null is passed to mean the current user.
  TRString user = text.Substr(1, slash == TRString::maxLen ? TRString::maxLen : slash - 1);
  TRString rest = slash == TRString::maxLen ? TRString() : text.Substr(slash + 1);
  char home[4096];
  if (CSGetUserHomeFolder(user.IsEmpty() ? nullptr : user.ConstData(), home, sizeof home) != noErr) return nullptr;
  CFStringRef homeText = CFStringCreateWithCString(kCFAllocatorDefault, home, kCFStringEncodingUTF8);
  CFURLRef base = homeText ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, homeText, kCFURLPOSIXPathStyle, true)
                           : nullptr;
  if (homeText) CFRelease(homeText);
  // With nothing after the user the home folder itself is the answer, and base passes to the
  // caller; a null base is returned as the failure.
  if (!base || rest.IsEmpty()) return base;
  CFStringRef restText = rest.CreateCFString();
  CFURLRef url = restText ? CFURLCreateWithFileSystemPathRelativeToBase(kCFAllocatorDefault, restText,
                                                                        kCFURLPOSIXPathStyle, isDirectory, base)
                          : nullptr;
  if (restText) CFRelease(restText);
  // The new URL holds its own reference to base, so this one can go.
  CFRelease(base);
  return url;
}
