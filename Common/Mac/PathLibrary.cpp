/*
 * Takes paths apart and joins them purely as text, without asking whether anything exists; only
 * the Documents lookup goes to the system. Most functions search for the first or last separator
 * or dot and cut there, and the larger ones are built from the smaller. When the character is
 * missing, each returns either the whole input or an empty string.
 */
#include "Mac/PathLibrary.h"

#include <CoreServices/CoreServices.h>

#include <cstring>
#include <string>

namespace {
const TRString kSlash("/");
const uint64_t kNone = TRString::maxLen;
}  // namespace

TRString PathLibrary::GetFileNameFromPath(const TRString& path) {
  uint64_t slash = path.IndexLastOf(kSlash);
  // A path that ends in a slash, such as "/a/b/", has no name after it and is returned whole.
  if (slash == kNone || slash + 1 == path.Size()) return path;
  return path.Substr(slash + 1);
}

TRString PathLibrary::GetDirectoryWithFile(const TRString& dir, const TRString& file) {
  if (dir.EndsWith(kSlash)) return dir + file;
  // An empty dir therefore gives "/" plus file, a path from the root.
  return dir + kSlash + file;
}

TRString PathLibrary::GetDirectoryWithoutFile(const TRString& path) {
  uint64_t slash = path.IndexLastOf(kSlash);
  return slash == kNone ? TRString() : path.Substr(0, slash + 1);
}

TRString PathLibrary::GetDirectoryPathWithoutLastSlash(const TRString& path) {
  return path.EndsWith(kSlash) ? path.Substr(0, path.Size() - 1) : path;
}

TRString PathLibrary::GetParentDir(const TRString& path) {
  // "/a/b/" becomes "/a/b", then "/a/", then "/a". For "/a" the result is empty, not "/".
  return GetDirectoryPathWithoutLastSlash(GetDirectoryWithoutFile(GetDirectoryPathWithoutLastSlash(path)));
}

TRString PathLibrary::CollapsePath(const TRString& path) {
  static const TRString kUp("/../");
  TRString result = path;
  // In "/a/b/../c" a is 4 and the slash before "b" is at 2, so "/a/" and "c" remain. "a/../b"
  // stays, having no slash before the "a", and a final "/.." without a slash after it is not
  // matched.
  for (uint64_t a; (a = result.IndexOf(kUp)) != kNone && a > 0;) {
    uint64_t slash = result.Substr(0, a).IndexLastOf(kSlash);
    if (slash == kNone) break;
    result = result.Substr(0, slash + 1) + result.Substr(a + 4);
  }
  return result;
}

TRString PathLibrary::RemoveExtension(const TRString& path) {
  // Cuts at the first dot, while GetExtension takes the text after the last: "a.tar.gz" gives "a"
  // here and "gz" there.
  uint64_t dot = path.IndexOf(".");
  return dot == kNone ? path : path.Substr(0, dot);
}

TRString PathLibrary::GetExtension(const TRString& path) {
  uint64_t dot = path.IndexLastOf(".");
  return dot == kNone ? TRString() : path.Substr(dot + 1);
}

TRString PathLibrary::GetFileNameWithoutExtensionFromPath(const TRString& path) {
  // The folder part goes first, so that a dot in a folder's name cannot cut the path short.
  return RemoveExtension(GetFileNameFromPath(path));
}

TRString PathLibrary::GetUserDocumentsDir() {
  FSRef ref;
  if (FSFindFolder(kOnAppropriateDisk, kDocumentsFolderType, kDontCreateFolder, &ref) != noErr) return TRString();
  UInt8 path[4096] = {};
  // One byte less than the zeroed buffer is offered, so the text always ends in a null.
  if (FSRefMakePath(&ref, path, 4095) != noErr) return TRString();
  return TRString(reinterpret_cast<const char*>(path));
}

TRString PathLibrary::GetSafeFileName(const TRString& name, const TRString& replacement) {
  if (name.IsEmpty()) return TRString();
  // One pass: each unsafe character of the name is replaced once, and the
  // replacement text is never scanned again.
  static const char kUnsafe[] = "<>:\"/\\|?*";
  const char* text = name.ConstData();
  const uint64_t n = name.Size();
  std::string result;
  result.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\0' || std::strchr(kUnsafe, c))
      result.append(replacement.ConstData(), replacement.Size());
    else
      result.push_back(c);
  }
  // Removes one final dot, also when it came from the replacement: "a/b:c." with "_" gives
  // "a_b_c", and "a.." gives "a.".
  if (!result.empty() && result.back() == '.') result.pop_back();
  return TRString(result.data(), result.size());
}
