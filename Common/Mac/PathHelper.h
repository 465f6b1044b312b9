// Finds the bundle that holds the running code (not the application's), and
// turns "~" paths into URLs. Results are URLs the caller releases; null on
// failure.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

class PathHelper {
 public:
  // <folder>/<Name>.bundle of the image that holds this code.
  static CFURLRef CreateURLWithCurrentBundle();
  // The folder that contains that bundle.
  static CFURLRef CreateURLWithCurrentBundlePath();
  // "~/rest" and "~user/rest" are taken relative to that user's home folder
  // (the current user's for "~"); null for an unknown user. Any other path
  // is a POSIX path.
  static CFURLRef CreateURLByExpandingTildePath(CFStringRef path, bool isDirectory);
};
