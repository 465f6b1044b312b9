// File-system operations on POSIX paths. Paths are data: no character of a
// path changes which operation runs or what it acts on. Nothing throws.
#pragma once

#include "TRString.h"

class FileLibrary {
 public:
  // Follows symbolic links; directory selects a directory or a regular file.
  static bool IsFileExists(const TRString& path, bool directory);
  static bool IsDirectoryExists(const TRString& path);
  // The whole file; empty when it cannot be read in full.
  static TRString readFile(const TRString& path);
  static bool writeFile(const TRString& data, const TRString& path, bool append);
  static bool CreateDirectory(const TRString& path, bool withParents);
  static bool CopyFile(const TRString& src, const TRString& dst);
  // Merges the tree of src into dst, keeping permissions, times and extended
  // attributes; dst's modification time becomes now.
  static bool CopyFolder(const TRString& src, const TRString& dst, bool unused);
  // Removes the folder and everything below it; refuses the root folder.
  static bool RemoveFolder(const TRString& path);
  static bool RemoveFile(const TRString& path);
  static bool RemoveEmptyDirectory(const TRString& path);
  // A symbolic link at link (inside it when it is a folder) to target.
  static bool CreateShortCut(const TRString& target, const TRString& link);
};
