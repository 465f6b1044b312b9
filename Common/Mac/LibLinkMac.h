// The link to the host bundle "Halcrest.bundle": finds it beside this plug-in
// or in the common folder, loads it and holds its manager interface.
#pragma once

#include <atomic>
#include <vector>

#include <CoreFoundation/CoreFoundation.h>

#include "Lock.h"
#include "TRString.h"
#include "videofx.h"

class CLibLink {
public:
    CLibLink();
    ~CLibLink();
    CLibLink(const CLibLink&) = delete;
    CLibLink& operator=(const CLibLink&) = delete;

    // Makes sure a manager is held: beside the plug-in first, then the common folder.
    bool Load();
    // Tries one bundle path.
    bool Load(const TRString& path);
    // The manager's GL resource manager, loading the link first; null without one.
    IResourceManagerGL* GetResourceManagerGL();
    // Releases the manager and, when the bundle allows it, the bundle.
    void Free();

    // The manager, or null while the link is empty.
    IHalcrest2* GetManager() const { return m_pManager.load(std::memory_order_acquire); }
    // The manager, loading the link when it is empty.
    IHalcrest2* GetLoadedManager();
    bool IsBundleHeld() const;

    // Folder searched when none is found beside the plug-in.
    static const char* CommonFolder();

private:
    bool LoadPath(const TRString& path);

    std::atomic<IHalcrest2*> m_pManager;
    CFBundleRef m_Bundle;
    // Bundles that refused to be unloaded and were replaced by a later load.
    std::vector<CFBundleRef> m_KeptBundles;
    mutable CCritSect m_Lock;
};

extern CLibLink EffectsLink;
