#include "CFInternal.h"

#include <new>

namespace {
CFObject* Obj(CFTypeRef cf) { return const_cast<CFObject*>(static_cast<const CFObject*>(cf)); }
}  // namespace

CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf) Obj(cf)->refs.fetch_add(1);
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (!cf) return;
  CFObject* o = Obj(cf);
  if (o->type == kTypeBundle) {
    cfimpl::ReleaseBundle(reinterpret_cast<CFBundleObject*>(o));
    return;
  }
  if (o->refs.fetch_sub(1) == 1 && !o->immortal) delete o;
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? Obj(cf)->refs.load() : 0; }

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? Obj(cf)->type : 0; }

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return a != nullptr;
  if (!a || !b || Obj(a)->type != Obj(b)->type) return false;
  switch (Obj(a)->type) {
    case kTypeString:
      return static_cast<CFStringRef>(a)->utf8 == static_cast<CFStringRef>(b)->utf8;
    case kTypeURL: {
      auto* ua = static_cast<CFURLRef>(a);
      auto* ub = static_cast<CFURLRef>(b);
      return ua->path == ub->path && ua->isDirectory == ub->isDirectory;
    }
    default:
      return false;
  }
}

// Dictionaries

CFDictionaryObject::~CFDictionaryObject() {
  for (auto& kv : items) {
    CFRelease(kv.first);
    CFRelease(kv.second);
  }
}

CFTypeID CFDictionaryGetTypeID() { return kTypeDictionary; }

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const void*, const void*) {
  return new (std::nothrow) CFDictionaryObject();
}

CFIndex CFDictionaryGetCount(CFDictionaryRef d) {
  if (!d || d->type != kTypeDictionary) return 0;
  auto* m = const_cast<CFDictionaryObject*>(d);
  std::lock_guard<std::mutex> g(m->lock);
  return static_cast<CFIndex>(m->items.size());
}

const void* CFDictionaryGetValue(CFDictionaryRef d, const void* key) {
  if (!d || !key || d->type != kTypeDictionary) return nullptr;
  auto* m = const_cast<CFDictionaryObject*>(d);
  std::lock_guard<std::mutex> g(m->lock);
  for (auto& kv : m->items)
    if (CFEqual(kv.first, key)) return kv.second;
  return nullptr;
}

void CFDictionarySetValue(CFMutableDictionaryRef d, const void* key, const void* value) {
  if (!d || !key || !value || d->type != kTypeDictionary) return;
  CFRetain(value);
  std::lock_guard<std::mutex> g(d->lock);
  for (auto& kv : d->items) {
    if (CFEqual(kv.first, key)) {
      CFRelease(kv.second);
      kv.second = value;
      return;
    }
  }
  try {
    d->items.emplace_back(CFRetain(key), value);
  } catch (...) {
    CFRelease(key);
    CFRelease(value);
  }
}
