/*
 * Lists folder contents through readdir and sorts entries into files and folders with lstat. The
 * pattern search collects the matching names, closes the folder, orders the names and only then
 * looks at what each one is. The recursive walk adds files as readdir delivers them, without
 * sorting. A folder that cannot be opened contributes no entries and reports no error.
 */
#include "Mac/FileFinder.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Mac/FileLibrary.h"
#include "Mac/PathLibrary.h"

namespace {

bool IsKind(const TRString& path, bool folder) {
  struct stat st;
  // An entry that has vanished or cannot be examined is of neither kind, so callers leave it out.
  if (lstat(path.ConstData(), &st) != 0) return false;
  return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Walks dir depth first, adding regular files.
void Walk(const TRString& dir, Vector<TRString>& out) {
  DIR* d = opendir(dir.ConstData());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    TRString path = PathLibrary::GetDirectoryWithFile(dir, e->d_name);
    if (IsKind(path, false)) out.add(path);
    else if (IsKind(path, true)) Walk(path, out);
  }
  closedir(d);
}

}  // namespace

Vector<TRString> FileFinder::FindFilesInDir(const TRString& pattern, const TRString& dir, bool fullPaths,
                                            bool folders) {
  Vector<TRString> result;
  TRString folded = PathLibrary::CollapsePath(dir);
  if (pattern.IsEmpty()) return result;
  // The folder as the results join it: an empty one is "/".
  DIR* d = opendir(PathLibrary::GetDirectoryWithFile(folded, TRString()).ConstData());
  if (!d) return result;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (fnmatch(pattern.ConstData(), e->d_name, FNM_PERIOD) == 0) names.push_back(e->d_name);
  }
  closedir(d);
  // strcoll orders by the current locale, so the order can differ from plain byte order.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return std::strcoll(a.c_str(), b.c_str()) < 0; });
  for (const std::string& name : names) {
    // The joined path is needed even when bare names are returned, because lstat would look up a
    // bare name in the current folder.
    TRString path = PathLibrary::GetDirectoryWithFile(folded, name.c_str());
    if (IsKind(path, folders)) result.add(fullPaths ? path : TRString(name.c_str()));
  }
  return result;
}

Vector<TRString> FileFinder::FindFilesOrFolders(const TRString& pattern, const TRString& dir, bool fullPaths,
                                                bool folders) {
  return FindFilesInDir(pattern, dir, fullPaths, folders);
}

Vector<TRString> FileFinder::FindFilesInSubDir(const TRString&, const TRString& dir, bool) {
  Vector<TRString> result;
  // This test follows links, so dir itself may be a link to a folder, although links met below it
  // are not entered.
  if (FileLibrary::IsDirectoryExists(dir)) Walk(dir, result);
  return result;
}
