#include "CFInternal.h"

#include <unistd.h>

#include <cstring>
#include <new>

namespace {

std::string WithoutTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string CurrentDirectory() {
  std::string dir(4096, '\0');
  if (!getcwd(&dir[0], dir.size())) return "/";
  dir.resize(std::strlen(dir.c_str()));
  return dir;
}

std::string Join(const std::string& dir, const std::string& rel) {
  if (rel.empty()) return dir;
  if (dir.empty() || dir.back() == '/') return dir + rel;
  return dir + "/" + rel;
}

CFURLRef Make(const std::string& path, bool isDirectory, CFURLRef base) {
  if (path.empty()) return nullptr;
  try {
    std::string full = path;
    if (full[0] != '/') full = Join(base ? base->path : CurrentDirectory(), full);
    return cfimpl::NewURL(WithoutTrailingSlash(full), isDirectory);
  } catch (...) {
    return nullptr;
  }
}

bool IsURL(CFURLRef url) { return url && url->type == kTypeURL; }

}  // namespace

namespace cfimpl {
CFURLRef NewURL(const std::string& path, bool isDirectory) {
  try {
    return new CFURLObject(path, isDirectory);
  } catch (...) {
    return nullptr;
  }
}
}  // namespace cfimpl

CFTypeID CFURLGetTypeID() { return kTypeURL; }

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle style, Boolean isDirectory) {
  return CFURLCreateWithFileSystemPathRelativeToBase(nullptr, path, style, isDirectory, nullptr);
}

CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef, CFStringRef path, CFURLPathStyle style,
                                                     Boolean isDirectory, CFURLRef base) {
  const std::string* text = cfimpl::StringText(path);
  if (!text || style != kCFURLPOSIXPathStyle || (base && !IsURL(base))) return nullptr;
  return Make(*text, isDirectory, base);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex n,
                                                 Boolean isDirectory) {
  if (!buffer || n <= 0) return nullptr;
  try {
    return Make(std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n)), isDirectory, nullptr);
  } catch (...) {
    return nullptr;
  }
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  if (!IsURL(url)) return nullptr;
  const std::string& p = url->path;
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos || p == "/") return cfimpl::NewURL("/", true);
  return cfimpl::NewURL(slash == 0 ? "/" : p.substr(0, slash), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory) {
  const std::string* text = cfimpl::StringText(component);
  if (!IsURL(url) || !text) return nullptr;
  try {
    return cfimpl::NewURL(WithoutTrailingSlash(Join(url->path, *text)), isDirectory);
  } catch (...) {
    return nullptr;
  }
}

Boolean CFURLHasDirectoryPath(CFURLRef url) { return IsURL(url) && url->isDirectory; }

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style) {
  if (!IsURL(url) || style != kCFURLPOSIXPathStyle) return nullptr;
  return cfimpl::NewString(url->path);
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  if (!IsURL(url)) return nullptr;
  const std::string& p = url->path;
  if (p == "/") return cfimpl::NewString("/");
  return cfimpl::NewString(p.substr(p.find_last_of('/') + 1));
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxLength) {
  if (!IsURL(url) || !buffer || maxLength <= 0) return false;
  const std::string& p = url->path;
  if (p.size() + 1 > static_cast<size_t>(maxLength)) return false;
  std::memcpy(buffer, p.c_str(), p.size() + 1);
  return true;
}
