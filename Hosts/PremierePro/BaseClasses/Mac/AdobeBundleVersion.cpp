// The application's version text from its main bundle.
#include "AEHost.h"

#include <CoreFoundation/CoreFoundation.h>

// Looks up the application's version entry in the main bundle's info dictionary; anything missing,
// or a value that is not a string, leaves the result default-constructed.
TRString CAEHost::getAdobeBundleVersion() {
    TRString version;
    CFBundleRef main = CFBundleGetMainBundle();
    CFDictionaryRef info = main ? CFBundleGetInfoDictionary(main) : nullptr;
    if (!info) return version;
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, "Adobe Product Version", kCFStringEncodingUTF8);
    CFTypeRef value = key ? CFDictionaryGetValue(info, key) : nullptr;
    if (value && CFGetTypeID(value) == CFStringGetTypeID()) version.FromCFString(static_cast<CFStringRef>(value));
    // Only the created key is owned here; info and value are borrowed.
    if (key) CFRelease(key);
    return version;
}
