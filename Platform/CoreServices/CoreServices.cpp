/*
 * Finds the user's Documents folder and hands its path back through an FSRef. FSFindFolder builds
 * on HomeFolder, which prefers HOME and falls back to CSGetUserHomeFolder; FSRefMakePath then
 * copies the stored path out. The two atomic counters stand apart from this.
 */
#include <CoreServices/CoreServices.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int32_t OSAtomicIncrement32(volatile int32_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

int32_t OSAtomicDecrement32(volatile int32_t* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  char buf[4096];
  return CSGetUserHomeFolder(nullptr, buf, sizeof buf) == noErr ? std::string(buf) : std::string();
}

}  // namespace

OSErr CSGetUserHomeFolder(const char* user, char* out, UInt32 size) {
  if (!out || size == 0) return paramErr;
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; 16384 bytes serve then.
  std::vector<char> buf(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  passwd pw;
  passwd* found = nullptr;
  const int rc = (!user || !*user) ? getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)
                                   : getpwnam_r(user, &pw, buf.data(), buf.size(), &found);
  // An unknown user can leave rc at 0 with found null, so both are tested.
  if (rc != 0 || !found || !found->pw_dir) return fnfErr;
  const size_t n = std::strlen(found->pw_dir);
  if (n >= size) return bdNamErr;
  // pw_dir points into buf, which dies on return, hence the copy, terminator included.
  std::memcpy(out, found->pw_dir, n + 1);
  return noErr;
}

OSErr FSFindFolder(int16_t, OSType folderType, Boolean createFolder, FSRef* foundRef) {
  if (!foundRef) return paramErr;
  if (folderType != kDocumentsFolderType) return fnfErr;
  std::string home = HomeFolder();
  if (home.empty()) return fnfErr;
  std::string path = home + (home.back() == '/' ? "" : "/") + "Documents";
  if (path.size() >= sizeof(foundRef->path)) return bdNamErr;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // mkdir makes one level only, so a missing home folder still ends in fnfErr.
    if (!createFolder || mkdir(path.c_str(), 0755) != 0) return fnfErr;
  } else if (!S_ISDIR(st.st_mode)) {
    return dirNFErr;
  }
  std::memcpy(foundRef->path, path.c_str(), path.size() + 1);
  return noErr;
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize) {
  if (!ref || !path || maxPathSize == 0) return paramErr;
  size_t n = strnlen(ref->path, sizeof(ref->path));
  // n equals the array size, 4096, when ref->path has no terminator.
  if (n == sizeof(ref->path) || n + 1 > maxPathSize) return bdNamErr;
  std::memcpy(path, ref->path, n + 1);
  return noErr;
}
