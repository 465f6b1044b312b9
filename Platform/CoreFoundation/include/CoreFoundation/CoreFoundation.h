// CoreFoundation for Linux: the part the Tavrune code calls.
//
// Objects are reference counted (CFRetain/CFRelease, create/copy rules as on
// the platform). Strings hold UTF-8. URLs are file URLs over absolute POSIX
// paths. A bundle is a folder <Name>.bundle whose code is the shared object
// Contents/MacOS/<Name>; it is loaded with dlopen on first use and unloaded
// when the last reference goes. Info dictionaries hold the string pairs of
// Contents/Info.plist. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint32_t UInt32;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef uint32_t CFStringEncoding;

typedef const void* CFTypeRef;
typedef const struct CFAllocatorObject* CFAllocatorRef;
typedef const struct CFStringObject* CFStringRef;
typedef const struct CFURLObject* CFURLRef;
typedef const struct CFDictionaryObject* CFDictionaryRef;
typedef struct CFDictionaryObject* CFMutableDictionaryRef;
typedef struct CFBundleObject* CFBundleRef;

#define kCFAllocatorDefault ((CFAllocatorRef) nullptr)

enum : CFStringEncoding {
  kCFStringEncodingMacRoman = 0,  // taken as UTF-8: paths on Linux are UTF-8 bytes
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUTF8 = 0x08000100,
};

typedef CFIndex CFURLPathStyle;
enum : CFIndex { kCFURLPOSIXPathStyle = 0 };

// Base
CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
CFTypeID CFGetTypeID(CFTypeRef cf);
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

// Strings
CFTypeID CFStringGetTypeID();
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* text, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex n,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
// Length in UTF-16 units.
CFIndex CFStringGetLength(CFStringRef s);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// Constant strings: created once, never freed.
CFStringRef CFStringMakeConstantString(const char* text);
#define CFSTR(text) CFStringMakeConstantString("" text "")

// Dictionaries (keys compared with CFEqual; keys and values retained)
CFTypeID CFDictionaryGetTypeID();
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const void* keyCallBacks, const void* valueCallBacks);
CFIndex CFDictionaryGetCount(CFDictionaryRef d);
const void* CFDictionaryGetValue(CFDictionaryRef d, const void* key);
void CFDictionarySetValue(CFMutableDictionaryRef d, const void* key, const void* value);

// URLs
CFTypeID CFURLGetTypeID();
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef path, CFURLPathStyle style,
                                       Boolean isDirectory);
CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef alloc, CFStringRef path,
                                                     CFURLPathStyle style, Boolean isDirectory,
                                                     CFURLRef base);
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer, CFIndex n,
                                                 Boolean isDirectory);
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef alloc, CFURLRef url);
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory);
Boolean CFURLHasDirectoryPath(CFURLRef url);
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxLength);

// Bundles
CFTypeID CFBundleGetTypeID();
// The bundle at the folder url, or null when the folder does not exist. The
// same folder gives the same bundle object (with a new reference).
CFBundleRef CFBundleCreate(CFAllocatorRef alloc, CFURLRef bundleURL);
// The main program: its folder, with Info.plist one folder up (as in
// <App>/Contents/MacOS/<program>); functions are looked up process-wide.
CFBundleRef CFBundleGetMainBundle();
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
Boolean CFBundleLoadExecutable(CFBundleRef bundle);
Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
// Loads the code when needed; null when it cannot be loaded or lacks the name.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name);
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
