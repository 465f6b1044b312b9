// Test bundle: a fixed answer, and the bundle that holds this code.
#include <CoreFoundation/CoreFoundation.h>

#include "Mac/PathHelper.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

int CommonProbeHidden() { return 7; }

PROBE_EXPORT int CommonProbeAnswer() { return 42 + 0 * CommonProbeHidden(); }

// Writes the bundle folder (parent = 0) or the folder holding it (parent = 1).
PROBE_EXPORT bool CommonProbeOwnBundle(char* out, long size, int parent) {
  CFURLRef url = parent ? PathHelper::CreateURLWithCurrentBundlePath() : PathHelper::CreateURLWithCurrentBundle();
  if (!url) return false;
  bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(out), size);
  CFRelease(url);
  return ok;
}
