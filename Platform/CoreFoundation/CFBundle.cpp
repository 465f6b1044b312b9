#include "CFInternal.h"

#include <mach-o/dyld.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <sstream>

struct CFBundleObject : CFObject {
  CFBundleObject(std::string folder, std::string exe, bool main)
      : CFObject(kTypeBundle), path(std::move(folder)), executable(std::move(exe)), isMain(main) {}
  ~CFBundleObject() override {
    if (info) CFRelease(info);
  }
  const std::string path;        // the bundle folder
  const std::string executable;  // its code
  const bool isMain;
  std::mutex lock;  // guards handle and info
  void* handle = nullptr;
  CFDictionaryObject* info = nullptr;
};

namespace {

// Bundles by folder. Never destroyed, so bundles may be released from
// static destructors of any image.
std::mutex& TableLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<std::string, CFBundleObject*>& Table() {
  static auto* t = new std::map<std::string, CFBundleObject*>;
  return *t;
}

bool IsBundle(CFBundleRef b) { return b && b->type == kTypeBundle; }

std::string UnescapeXml(const std::string& s) {
  static const std::pair<const char*, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool matched = false;
    for (auto& e : entities) {
      size_t n = std::strlen(e.first);
      if (s.compare(i, n, e.first) == 0) {
        out += e.second;
        i += n;
        matched = true;
        break;
      }
    }
    if (!matched) out += s[i++];
  }
  return out;
}

// The <key>/<string> pairs of a property list file.
void ReadInfoPlist(const std::string& file, CFMutableDictionaryRef dict) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  size_t pos = 0;
  while ((pos = text.find("<key>", pos)) != std::string::npos) {
    size_t keyEnd = text.find("</key>", pos);
    if (keyEnd == std::string::npos) break;
    std::string key = UnescapeXml(text.substr(pos + 5, keyEnd - pos - 5));
    pos = text.find_first_not_of(" \t\r\n", keyEnd + 6);
    if (pos == std::string::npos) break;
    if (text.compare(pos, 8, "<string>") != 0) continue;
    size_t valueEnd = text.find("</string>", pos);
    if (valueEnd == std::string::npos) break;
    CFStringRef k = cfimpl::NewString(key);
    CFStringRef v = cfimpl::NewString(UnescapeXml(text.substr(pos + 8, valueEnd - pos - 8)));
    if (k && v) CFDictionarySetValue(dict, k, v);
    CFRelease(k);
    CFRelease(v);
    pos = valueEnd;
  }
}

}  // namespace

namespace cfimpl {
void ReleaseBundle(CFBundleObject* b) {
  if (b->isMain) return;
  {
    std::lock_guard<std::mutex> g(TableLock());
    if (b->refs.fetch_sub(1) != 1) return;
    auto it = Table().find(b->path);
    if (it != Table().end() && it->second == b) Table().erase(it);
  }
  // Outside the table lock: unloading runs the image's static destructors,
  // which may release bundles of their own.
  if (b->handle) dlclose(b->handle);
  delete b;
}
}  // namespace cfimpl

CFTypeID CFBundleGetTypeID() { return kTypeBundle; }

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  if (!bundleURL || bundleURL->type != kTypeURL) return nullptr;
  const std::string& folder = bundleURL->path;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  try {
    std::string name = folder.substr(folder.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::lock_guard<std::mutex> g(TableLock());
    auto it = Table().find(folder);
    if (it != Table().end()) {
      it->second->refs.fetch_add(1);
      return it->second;
    }
    auto* b = new CFBundleObject(folder, folder + "/Contents/MacOS/" + name, false);
    try {
      Table()[folder] = b;
    } catch (...) {
      delete b;
      return nullptr;
    }
    return b;
  } catch (...) {
    return nullptr;
  }
}

CFBundleRef CFBundleGetMainBundle() {
  static CFBundleObject* main = [] {
    const char* path = _dyld_get_image_name(0);
    std::string exe = path ? path : "";
    std::string dir = exe.empty() ? std::string("/") : exe.substr(0, exe.find_last_of('/'));
    if (dir.empty()) dir = "/";
    return new (std::nothrow) CFBundleObject(dir, exe, true);
  }();
  return main;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  return IsBundle(bundle) ? cfimpl::NewURL(bundle->path, true) : nullptr;
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
  return IsBundle(bundle) ? cfimpl::NewURL(bundle->executable, false) : nullptr;
}

Boolean CFBundleLoadExecutable(CFBundleRef bundle) {
  if (!IsBundle(bundle)) return false;
  if (bundle->isMain) return true;
  std::lock_guard<std::mutex> g(bundle->lock);
  if (!bundle->handle) bundle->handle = dlopen(bundle->executable.c_str(), RTLD_NOW | RTLD_LOCAL);
  return bundle->handle != nullptr;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) {
  if (!IsBundle(bundle)) return false;
  if (bundle->isMain) return true;
  std::lock_guard<std::mutex> g(bundle->lock);
  return bundle->handle != nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name) {
  const std::string* symbol = cfimpl::StringText(name);
  if (!IsBundle(bundle) || !symbol || !CFBundleLoadExecutable(bundle)) return nullptr;
  if (bundle->isMain) return dlsym(RTLD_DEFAULT, symbol->c_str());
  std::lock_guard<std::mutex> g(bundle->lock);
  return dlsym(bundle->handle, symbol->c_str());
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
  if (!IsBundle(bundle)) return nullptr;
  std::lock_guard<std::mutex> g(bundle->lock);
  if (!bundle->info) {
    bundle->info = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    if (bundle->info)
      ReadInfoPlist(bundle->path + (bundle->isMain ? "/../Info.plist" : "/Contents/Info.plist"), bundle->info);
  }
  return bundle->info;
}
