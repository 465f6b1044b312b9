/*
 * Loads bundles through Core Foundation and keeps the object a bundle supplies together with the
 * bundle itself. The UI bundle's load opens the file, looks up an entry point by name and calls it
 * with the manager. Each unload releases the object first and the bundle after it, and can be
 * repeated because the pointers are cleared.
 */
#include "PontevarBundle.h"

#include <Mac/PathHelper.h>
#include <Mac/PathLibrary.h>

namespace Common {

CFURLRef BaseBundle::CreateURLFromPath(const TRString& path) {
    if (path.IsEmpty()) return nullptr;
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, path.ConstData(), kCFStringEncodingMacRoman);
    if (!text) return nullptr;
    CFURLRef url = PathHelper::CreateURLByExpandingTildePath(text, true);
    CFRelease(text);
    return url;
}

BaseBundle::~BaseBundle() { BaseBundle::unload(); }

bool BaseBundle::load(const TRString& path) {
    // Dropping the old bundle first means a failed load leaves nothing loaded.
    unload();
    if (path.IsEmpty()) return false;
    CFURLRef url = CreateURLFromPath(path);
    if (!url) return false;
    m_bundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    if (!m_bundle) return false;
    m_path = path;
    return true;
}

void BaseBundle::unload() {
    if (m_bundle) CFRelease(m_bundle);
    m_bundle = nullptr;
    m_path.Clear();
}

bool BaseBundle::isLoaded() { return m_bundle != nullptr; }

void* BaseBundle::getProcAddress(const char* name) {
    if (!name || !m_bundle) return nullptr;
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingMacRoman);
    if (!text) return nullptr;
    // The address is good only while the bundle stays loaded.
    void* proc = CFBundleGetFunctionPointerForName(m_bundle, text);
    CFRelease(text);
    return proc;
}

PontevarUIBundle::~PontevarUIBundle() { PontevarUIBundle::unload(); }

bool PontevarUIBundle::load(IHalcrest* manager) {
    return load(PathLibrary::GetDirectoryWithFile(TRString(GetFolder()), TRString("PontevarUI.bundle")), manager);
}

bool PontevarUIBundle::load(const TRString& path, IHalcrest* manager) {
    unload();
    if (BaseBundle::load(path)) {
        using GetCustomUIFunc = IUnknown* (*)(IHalcrest*);
        auto entry = reinterpret_cast<GetCustomUIFunc>(getProcAddress("GetCustomUIWithManager"));
        if (entry) m_pCustomUI = entry(manager);
    }
    // A bundle that opens but lacks the entry, or whose entry returns null, is unloaded again and
    // counts as a failure.
    if (m_pCustomUI) return true;
    unload();
    return false;
}

void PontevarUIBundle::unload() {
    // Must precede the bundle's release, since the object's code may live in that bundle.
    if (m_pCustomUI) m_pCustomUI->Release();
    m_pCustomUI = nullptr;
    BaseBundle::unload();
}

PontevarBundle::~PontevarBundle() { PontevarBundle::unload(); }

void PontevarBundle::unload() {
    if (m_pObject) m_pObject->Release();
    m_pObject = nullptr;
    BaseBundle::unload();
}

}  // namespace Common
