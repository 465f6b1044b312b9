// Lists files by wildcard pattern in one folder, or every file below a folder.
#pragma once

#include "TRString.h"
#include "Vector.h"

class FileFinder {
 public:
  // Entries of dir whose names match pattern ("*", "?", "[...]"; a leading
  // "." only when the pattern starts with one), sorted; folders or regular
  // files (links are neither). Only pattern is interpreted, never dir.
  static Vector<TRString> FindFilesInDir(const TRString& pattern, const TRString& dir, bool fullPaths, bool folders);
  static Vector<TRString> FindFilesOrFolders(const TRString& pattern, const TRString& dir, bool fullPaths,
                                             bool folders);
  // Every regular file below dir, in walk order; links are not followed.
  static Vector<TRString> FindFilesInSubDir(const TRString& name, const TRString& dir, bool flag);
};
