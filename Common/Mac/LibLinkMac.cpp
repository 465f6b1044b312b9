/*
 * Loads a bundle through CoreFoundation, asks its exported function for an object and keeps the
 * IHalcrest2 interface that object answers with. Both Load forms and Free run under m_Lock, while
 * GetManager reads the atomic pointer without it. The manager and the bundle have separate
 * lifetimes: Free always gives up the manager, but the bundle may stay held and meet a later load.
 */
#include "LibLinkMac.h"

#include "Mac/PathHelper.h"
#include "Mac/PathLibrary.h"

#ifndef TAVRUNE_HALCREST_COMMON_FOLDER
#define TAVRUNE_HALCREST_COMMON_FOLDER "/Library/Application Support/Tavrune/Common"
#endif

namespace {

const char kBundleName[] = "Halcrest.bundle";

using GetHalcrestProc = IUnknown* (*)();
using CanUnloadProc = bool (*)();

// The bundle's function of that name, or null. The name is made and released
// here: the plug-in may be unloaded, so nothing is left to live forever.
void* FunctionInBundle(CFBundleRef bundle, const char* name) {
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
    if (!text) return nullptr;
    void* function = CFBundleGetFunctionPointerForName(bundle, text);
    CFRelease(text);
    return function;
}

}  // namespace

CLibLink::CLibLink() : m_pManager(nullptr), m_Bundle(nullptr) {}

CLibLink::~CLibLink() { Free(); }

const char* CLibLink::CommonFolder() { return TAVRUNE_HALCREST_COMMON_FOLDER; }

bool CLibLink::Load() {
    if (GetManager()) return true;
    CCritSectLock guard(m_Lock);
    // Tested again because another thread may have finished loading while this one waited for the
    // lock.
    if (GetManager()) return true;

    TRString first;
    CFURLRef folder = PathHelper::CreateURLWithCurrentBundlePath();
    CFStringRef folderPath = folder ? CFURLCopyFileSystemPath(folder, kCFURLPOSIXPathStyle) : nullptr;
    if (folderPath) {
        TRString dir;
        dir.FromCFString(folderPath);
        if (!dir.IsEmpty()) first = PathLibrary::GetDirectoryWithFile(dir, TRString(kBundleName));
    }
    // When no folder was found first is empty, which LoadPath rejects, so the common folder is
    // tried next.
    if (!LoadPath(first)) LoadPath(PathLibrary::GetDirectoryWithFile(TRString(CommonFolder()), TRString(kBundleName)));
    if (folderPath) CFRelease(folderPath);
    if (folder) CFRelease(folder);
    return GetManager() != nullptr;
}

bool CLibLink::Load(const TRString& path) {
    CCritSectLock guard(m_Lock);
    return LoadPath(path);
}

// Expects m_Lock to be held by the caller. With a manager already present it succeeds without
// looking at path.
bool CLibLink::LoadPath(const TRString& path) {
    if (path.IsEmpty()) return false;
    if (GetManager()) return true;
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, path.ConstData(), kCFStringEncodingUTF8);
    CFURLRef url = text ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, text, kCFURLPOSIXPathStyle, true)
                        : nullptr;
    CFBundleRef bundle = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
    IHalcrest2* manager = nullptr;
    if (bundle) {
        auto getHalcrest =
            reinterpret_cast<GetHalcrestProc>(FunctionInBundle(bundle, "GetHalcrest"));
        if (getHalcrest) {
            if (IUnknown* object = getHalcrest()) {
                void* answer = nullptr;
                // A successful QueryInterface adds a reference of its own, so the object's first
                // reference can be released either way.
                if (object->QueryInterface(IID_Halcrest2, &answer) == S_OK) manager = static_cast<IHalcrest2*>(answer);
                object->Release();
            }
        }
        if (manager) {
            // Happens after a Free that had to keep the bundle: CoreFoundation hands back the same
            // bundle object with one more reference.
            if (m_Bundle == bundle) {
                CFRelease(bundle);  // the same bundle again: one reference is enough
            } else {
                // The older bundle refused to unload, so its reference is kept and its code stays
                // mapped.
                if (m_Bundle) m_KeptBundles.push_back(m_Bundle);
                m_Bundle = bundle;
            }
            // Published last; the release store pairs with the acquire load in GetManager, so a
            // thread that sees the pointer also sees what was set up before it.
            m_pManager.store(manager, std::memory_order_release);
        } else {
            CFRelease(bundle);
        }
    }
    if (url) CFRelease(url);
    if (text) CFRelease(text);
    return GetManager() != nullptr;
}

IHalcrest2* CLibLink::GetLoadedManager() {
    IHalcrest2* manager = GetManager();
    if (!manager && Load()) manager = GetManager();
    return manager;
}

IResourceManagerGL* CLibLink::GetResourceManagerGL() {
    IHalcrest2* manager = GetLoadedManager();
    return manager ? manager->GetResourceManagerGL() : nullptr;
}

void CLibLink::Free() {
    CCritSectLock guard(m_Lock);
    // The pointer is swapped for null before the release, so GetManager stops handing it out
    // first. A second Free finds null and releases nothing.
    if (IHalcrest2* manager = m_pManager.exchange(nullptr, std::memory_order_acq_rel)) manager->Release();
    if (m_Bundle) {
        auto canUnload =
            reinterpret_cast<CanUnloadProc>(FunctionInBundle(m_Bundle, "CanUnloadDLLNow"));
        // The bundle still has objects in use: m_Bundle stays set, and a later Free asks again. A
        // bundle without this function is released at once.
        if (canUnload && !canUnload()) return;
        CFRelease(m_Bundle);
        m_Bundle = nullptr;
    }
}

bool CLibLink::IsBundleHeld() const {
    // Can be true while GetManager gives null, namely after a Free the bundle refused.
    CCritSectLock guard(m_Lock);
    return m_Bundle != nullptr;
}
