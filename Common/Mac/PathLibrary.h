// String functions over POSIX paths ("/" is the only separator), and the
// user's Documents folder.
#pragma once

#include "TRString.h"

class PathLibrary {
 public:
  static TRString GetFileNameFromPath(const TRString& path);
  static TRString GetDirectoryWithFile(const TRString& dir, const TRString& file);
  static TRString GetDirectoryWithoutFile(const TRString& path);
  static TRString GetDirectoryPathWithoutLastSlash(const TRString& path);
  static TRString GetParentDir(const TRString& path);
  // Folds "/x/../" steps; a "/../" at the start stays.
  static TRString CollapsePath(const TRString& path);
  static TRString RemoveExtension(const TRString& path);
  static TRString GetExtension(const TRString& path);
  static TRString GetFileNameWithoutExtensionFromPath(const TRString& path);
  // Empty when the folder does not exist.
  static TRString GetUserDocumentsDir();
  static TRString GetSafeFileName(const TRString& name, const TRString& replacement);
};
