// Object layouts behind the CoreFoundation references.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

enum : CFTypeID { kTypeString = 1, kTypeDictionary, kTypeURL, kTypeBundle };

struct CFObject {
  explicit CFObject(CFTypeID t) : type(t) {}
  virtual ~CFObject() = default;
  std::atomic<long> refs{1};
  const CFTypeID type;
  bool immortal = false;
};

struct CFStringObject : CFObject {
  explicit CFStringObject(std::string t) : CFObject(kTypeString), utf8(std::move(t)) {}
  std::string utf8;
};

struct CFDictionaryObject : CFObject {
  CFDictionaryObject() : CFObject(kTypeDictionary) {}
  ~CFDictionaryObject() override;
  std::mutex lock;
  std::vector<std::pair<CFTypeRef, CFTypeRef>> items;
};

struct CFURLObject : CFObject {
  CFURLObject(std::string p, bool dir) : CFObject(kTypeURL), path(std::move(p)), isDirectory(dir) {}
  std::string path;  // absolute, without a trailing "/" except for the root
  bool isDirectory;
};

struct CFBundleObject;

namespace cfimpl {
// Objects allocated without throwing; null on failure.
CFStringRef NewString(std::string text);
CFURLRef NewURL(const std::string& path, bool isDirectory);
const std::string* StringText(CFStringRef s);
// Called by CFRelease for bundles: the bundle table owns their lifetime.
void ReleaseBundle(CFBundleObject* b);
}  // namespace cfimpl
