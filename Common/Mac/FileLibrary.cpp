/*
 * Carries out file and folder operations with POSIX calls and the non-throwing forms of
 * std::filesystem, and reports failure through return values. Copying runs through CopyTree, which
 * handles one entry, calls itself for children and then transfers attributes and times. Recursive
 * removal first passes the checks in Common, which resolve the path on disk and compare it with
 * the root and the current folder. Links at a copy's destination are replaced, not written
 * through.
 */
#include "Mac/FileLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "Mac/FolderGuard.h"
#include "Mac/PathLibrary.h"

namespace fs = std::filesystem;

namespace {

fs::path P(const TRString& s) { return fs::path(std::string(s.ConstData(), s.Size())); }

// Looks at the entry itself without following it; an entry that cannot be examined counts as no
// link.
bool IsSymlink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

// Best effort: an attribute that cannot be read or set is passed over, and the copy still counts
// as successful. The l-prefixed calls act on a link itself, not on its target.
void CopyExtendedAttributes(const fs::path& src, const fs::path& dst) {
  ssize_t size = llistxattr(src.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  size = llistxattr(src.c_str(), names.data(), names.size());
  // The names come as one block of null-terminated strings, so each step is the name's length plus
  // one. If the second listing failed, size is -1 and the loop does not run.
  for (ssize_t i = 0; i < size; i += static_cast<ssize_t>(std::strlen(&names[i])) + 1) {
    const char* name = &names[i];
    ssize_t n = lgetxattr(src.c_str(), name, nullptr, 0);
    if (n < 0) continue;
    // The spare byte keeps the size above 0 for an empty value, since a size of 0 would ask for
    // the length instead of the data.
    std::vector<char> value(static_cast<size_t>(n) + 1);
    n = lgetxattr(src.c_str(), name, value.data(), value.size());
    if (n >= 0) lsetxattr(dst.c_str(), name, value.data(), static_cast<size_t>(n), 0);
  }
}

void CopyTimes(const struct stat& st, const fs::path& dst) {
  const timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// What is at path that a copy must replace rather than go through: a link
// (to anything, or dangling) is removed itself. False when path cannot be
// examined for another reason.
bool RemoveLinkAt(const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return !S_ISLNK(st.st_mode) || unlink(path.c_str()) == 0;
}

// A regular file copied to dst, replacing a file or link of that name;
// never written through a link.
bool CopyRegularFile(const fs::path& src, const fs::path& dst) {
  // Opening an existing link for overwriting would change the file it points to, so the link has
  // to go first.
  if (!RemoveLinkAt(dst)) return false;
  std::error_code ec;
  return fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec) && !ec;
}

// Copies the tree of src into dst, merging with what is there.
bool CopyTree(const fs::path& src, const fs::path& dst) {
  // lstat keeps links as links: they are recreated, and folders behind them are never entered. A
  // failure stops the copy and leaves in place what was already copied.
  struct stat st;
  if (lstat(src.c_str(), &st) != 0) return false;
  std::error_code ec;
  if (S_ISLNK(st.st_mode)) {
    fs::path target = fs::read_symlink(src, ec);
    if (ec) return false;
    // A folder in the way is not deleted; create_symlink then fails and so does the copy.
    if (fs::exists(fs::symlink_status(dst, ec)) && !fs::is_directory(fs::symlink_status(dst, ec)))
      fs::remove(dst, ec);
    fs::create_symlink(target, dst, ec);
    if (ec) return false;
  } else if (S_ISDIR(st.st_mode)) {
    // Without this, a link to a folder at dst would pass as the folder, and the children would
    // land in the link's target.
    if (!RemoveLinkAt(dst)) return false;
    if (!fs::is_directory(fs::symlink_status(dst, ec)) && !fs::create_directory(dst, ec)) return false;
    for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec))
      if (!CopyTree(it->path(), dst / it->path().filename())) return false;
    if (ec) return false;
    // Set after the children are copied, because a mode without write permission would keep them
    // from being created.
    chmod(dst.c_str(), st.st_mode & 07777);
  } else if (S_ISREG(st.st_mode)) {
    if (!CopyRegularFile(src, dst)) return false;
    chmod(dst.c_str(), st.st_mode & 07777);
  } else {
    return true;  // sockets, devices and pipes are not copied
  }
  CopyExtendedAttributes(src, dst);
  // Times come last, since adding children to a folder changes its modification time.
  CopyTimes(st, dst);
  return true;
}

}  // namespace

// Walks both paths in step and succeeds once outer has run out of components. "/a/bc" is not
// inside "/a/b", because "bc" and "b" differ as components although the text is a prefix. Equal
// paths count as inside.
bool Common::IsSameOrInside(const std::string& inner, const std::string& outer) {
  const fs::path in = fs::path(inner).lexically_normal(), out = fs::path(outer).lexically_normal();
  auto i = in.begin();
  for (auto o = out.begin(); o != out.end(); ++o) {
    if (o->empty()) continue;  // the trailing "" of "/a/"
    while (i != in.end() && i->empty()) ++i;
    if (i == in.end() || *i != *o) return false;
    ++i;
  }
  return true;
}

bool Common::IsProtectedFolder(const std::string& resolved, const std::string& cwd) {
  // An empty path means nothing was resolved, and that counts as protected.
  if (resolved.empty()) return true;
  if (fs::path(resolved).lexically_normal() == fs::path("/")) return true;
  // The roles are turned round here: the current folder is the inner path, so removing "/u" is
  // refused while working in "/u/w", but removing "/u/w/x" is not.
  return !cwd.empty() && IsSameOrInside(cwd, resolved);
}

namespace {

// The folder a recursive removal of path acts on, resolved; a link without a
// trailing slash stands for itself (only the link goes).
bool ResolveRemovalTarget(const fs::path& p, fs::path& resolved) {
  std::error_code ec;
  if (IsSymlink(p)) {
    // Only the parent is resolved and the link's own name is put back, because resolving the whole
    // path would yield the target instead of the link.
    fs::path parent = p.has_parent_path() ? fs::canonical(fs::absolute(p, ec).parent_path(), ec) : fs::current_path(ec);
    if (ec) return false;
    resolved = parent / p.filename();
    return true;
  }
  resolved = fs::canonical(p, ec);
  return !ec;
}

}  // namespace

bool Common::IsRootFolder(const TRString& path) {
  fs::path p = P(path);
  if (IsSymlink(p)) return false;
  std::error_code ec;
  fs::path resolved = fs::canonical(p, ec);
  // A path that cannot be resolved gives false here, whereas RefusesFolderRemoval answers true for
  // one.
  return !ec && resolved == fs::path("/");
}

bool Common::RefusesFolderRemoval(const TRString& path) {
  if (path.IsEmpty()) return true;
  for (const char* refused : {"/*", "*"})
    if (path.EqualsIgnoreCase(refused)) return true;
  fs::path resolved;
  if (!ResolveRemovalTarget(P(path), resolved)) return true;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  return IsProtectedFolder(resolved.string(), ec ? std::string("/") : cwd.string());
}

bool FileLibrary::IsFileExists(const TRString& path, bool directory) {
  if (path.IsEmpty()) return false;
  struct stat st;
  if (stat(path.ConstData(), &st) != 0) return false;
  return directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

bool FileLibrary::IsDirectoryExists(const TRString& path) { return IsFileExists(path, true); }

TRString FileLibrary::readFile(const TRString& path) {
  TRString result;
  if (path.IsEmpty()) return result;
  FILE* f = std::fopen(path.ConstData(), "rb");
  if (!f) return result;
  struct stat st;
  long size = 0;
  // Only a regular file gets a size; for a pipe or device it stays 0 and the result is empty.
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && std::fseek(f, 0, SEEK_END) == 0) {
    size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
  }
  if (size > 0) {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<size_t>(size)]);
    // A short read leaves result empty instead of returning part of the file.
    if (buf && std::fread(buf.get(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size))
      result.init(buf.get(), static_cast<uint64_t>(size));
  }
  std::fclose(f);
  return result;
}

bool FileLibrary::writeFile(const TRString& data, const TRString& path, bool append) {
  if (path.IsEmpty()) return false;
  FILE* f = std::fopen(path.ConstData(), append ? "ab" : "wb");
  if (!f) return false;
  bool ok = data.Size() == 0 || std::fwrite(data.ConstData(), 1, data.Size(), f) == data.Size();
  // The file is closed even after a failed write, and the close counts too, since buffered data
  // may reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

bool FileLibrary::CreateDirectory(const TRString& path, bool withParents) {
  if (path.IsEmpty()) return false;
  std::error_code ec;
  if (withParents) {
    fs::create_directories(P(path), ec);
    // With parents, an existing folder is a success; the plain mkdir below fails when the path
    // already exists.
    return !ec && IsDirectoryExists(path);
  }
  return mkdir(path.ConstData(), 0777) == 0;
}

bool FileLibrary::CopyFile(const TRString& src, const TRString& dst) {
  if (!IsFileExists(src, false) || dst.IsEmpty()) return false;
  fs::path to = P(dst);
  // Copying "/a/x.txt" to the folder "/b" writes "/b/x.txt".
  if (IsDirectoryExists(dst)) to /= P(src).filename();
  return CopyRegularFile(P(src), to);
}

bool FileLibrary::CopyFolder(const TRString& src, const TRString& dst, bool) {
  if (!IsDirectoryExists(src) || dst.IsEmpty()) return false;
  // With a trailing slash, a link would be followed and the IsSymlink tests below would miss it.
  fs::path to = P(PathLibrary::GetDirectoryPathWithoutLastSlash(dst));
  // A destination inside the source would be copied into itself without end.
  std::error_code ec;
  const fs::path from = fs::canonical(P(src), ec);
  if (ec) return false;
  fs::path target;
  // A link at the destination will be replaced, so its own place counts and not its target.
  // Otherwise the whole path is resolved, weakly because its end may not exist yet. Copying "/a"
  // to "/a/b/c" is refused; copying it to "/ab" is not.
  if (IsSymlink(to)) {
    target = fs::weakly_canonical(fs::absolute(to, ec).parent_path(), ec) / to.filename();
  } else {
    target = fs::weakly_canonical(fs::absolute(to, ec), ec);
  }
  if (ec || Common::IsSameOrInside(target.string(), from.string())) return false;
  if (IsSymlink(to) && IsDirectoryExists(dst)) RemoveFolder(PathLibrary::GetDirectoryPathWithoutLastSlash(dst));
  if (!CopyTree(P(src), to)) return false;
  // Null times mean now; CopyTree has just given the folder the source's times.
  utimensat(AT_FDCWD, to.c_str(), nullptr, 0);
  return true;
}

bool FileLibrary::RemoveFolder(const TRString& path) {
  // Nothing to remove counts as success; so does a path that names something other than a folder,
  // which is left alone.
  if (!IsDirectoryExists(path)) return true;
  TRString folded = PathLibrary::CollapsePath(path);
  // Both spellings are checked because folding is done on text alone. If "/x/l" links to "/y/z",
  // then "/x/l/../d" is "/y/d" on disk but folds to "/x/d", which is the one removed below.
  if (folded.IsEmpty() || Common::RefusesFolderRemoval(path) || Common::RefusesFolderRemoval(folded)) return false;
  std::error_code ec;
  fs::remove_all(P(folded), ec);
  return !ec;
}

bool FileLibrary::RemoveFile(const TRString& path) {
  if (path.IsEmpty()) return false;
  struct stat st;
  // A file that is already gone counts as removed, here and if it vanishes before the unlink. A
  // link is removed itself and its target stays.
  if (lstat(path.ConstData(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return false;
  return unlink(path.ConstData()) == 0 || errno == ENOENT;
}

bool FileLibrary::RemoveEmptyDirectory(const TRString& path) {
  if (!IsDirectoryExists(path)) return true;
  // rmdir refuses a folder that still has entries, so no content can be lost.
  return rmdir(path.ConstData()) == 0;
}

bool FileLibrary::CreateShortCut(const TRString& target, const TRString& link) {
  if (target.IsEmpty() || link.IsEmpty()) return false;
  if (!IsFileExists(target, false) && !IsDirectoryExists(target)) return false;
  fs::path at = P(link);
  // The slash is cut first because the filename of "/a/b/" would be empty; the link is then named
  // "b".
  if (IsDirectoryExists(link)) at /= P(PathLibrary::GetDirectoryPathWithoutLastSlash(target)).filename();
  std::error_code ec;
  fs::file_status existing = fs::symlink_status(at, ec);
  if (fs::exists(existing)) {
    // An existing file or link of that name is replaced, but a real folder is never removed for a
    // shortcut.
    if (fs::is_directory(existing)) return false;
    fs::remove(at, ec);
  }
  fs::create_symlink(P(target), at, ec);
  return !ec;
}
