// The Halcrest stand-in: the host bundle's manager. It serves the Corvantis
// catalogue (loaded from the Corvantis bundle beside this one) and, family by
// family, effects of its own; settings, presets and pop-ups are kept for
// inspection through IHalcrestTestControl.
#include "HalcrestControl.h"
#include "Transitions.h"
#include "FrameProcessor.h"
#include "ResourceManagerGL.h"

#include <SmartPtr.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

// The names stay unmangled and visible even if the bundle is built with hidden symbols, so that a
// host can find them with dlsym.
#define HALCREST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// "/a/b" gives "/a"; a path without a slash gives an empty string, so repeated calls on a short
// path end at empty.
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Folder that holds this bundle (<dir>/Halcrest.bundle/Contents/MacOS/Halcrest).
std::string BundleFolder() {
    // dladdr finds the file that contains this very function, which is the bundle's binary
    // wherever it was installed. The four steps up drop the file name, MacOS, Contents and
    // Halcrest.bundle.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&BundleFolder), &info) || !info.dli_fname) return std::string();
    std::string path = info.dli_fname;
    for (int i = 0; i < 4; ++i) path = ParentFolder(path);
    return path;
}

using GetEffectLibraryFunc = IEffectLibrary* (*)(IHalcrest*);
using CanUnloadFunc = bool (*)();

class CPresetObject;

// Keeps two independent sets of state. m_lock guards the settings, presets and host description;
// m_libraryLock guards the library's path, handle and pointer. Because they are separate, the
// library can ask for settings while it is being loaded under m_libraryLock. Neither mutex is
// recursive, so a method that holds one must not call another that takes it.
class CHalcrestManager : public IHalcrest2, public IHalcrestTestControl {
public:
    // --- IUnknown (shared by both interfaces) -----------------------------
    int32_t QueryInterface(const _GUID& iid, void** out) override {
        // The class reaches IUnknown through both of its bases, so a direct cast would be
        // ambiguous. Going through IHalcrest also gives the same IUnknown pointer each time, which
        // COM identity relies on.
        if (iid == IID_IUnknown || iid == IID_Halcrest) return AnswerQuery(out, static_cast<IHalcrest*>(this));
#ifndef HALCREST_NO_HALCREST2
        if (iid == IID_Halcrest2) return AnswerQuery(out, static_cast<IHalcrest2*>(this));
#endif
        if (iid == IID_HalcrestTestControl) return AnswerQuery(out, static_cast<IHalcrestTestControl*>(this));
        return AnswerQuery<IUnknown>(out, nullptr);
    }
    // The bundle keeps one reference of its own: the manager lives as long as
    // the bundle, since the library keeps its pointer without a reference.
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override {
        // The exchange loop lowers the count only while it is above 1, even when threads release
        // at once; a failed exchange reloads n and tests it again. A count of 2 drops to 1, and a
        // count of 1 stays there.
        uint32_t n = m_nRef.load();
        while (n > 1 && !m_nRef.compare_exchange_weak(n, n - 1)) {
        }
        return n > 1 ? n - 1 : 1;
    }
    bool HasClients() const { return m_nRef.load() > 1; }

    // --- IHalcrest --------------------------------------------------------
    IVideoEffect* CreateEffect(const char* family, int effectNumber) override {
        // Negative numbers are refused here because the cast to unsigned below would turn them
        // into huge ones.
        if (!family || effectNumber < 0) return nullptr;
        if (std::strcmp(family, kCorvantisFamily) == 0) {
            IEffectLibrary* library = GetEffectLibrary();
            return library ? library->CreateEffect(static_cast<unsigned>(effectNumber)) : nullptr;
        }
        if (std::strcmp(family, kTransitionsFamily) == 0) return CreateTransition(effectNumber, this);
        return nullptr;
    }
    void* Reserved6() override { return nullptr; }
    IFrameProcessor* GetFrameProcessor() override {
        // When offered, the processor arrives with a new reference that the caller must release.
        return m_bFrameProcessorOffered.load() ? GetHalcrestFrameProcessor() : nullptr;
    }
    IUnknown* GetPresetObject(const char* family, int effectNumber) override;
    void* Reserved9() override { return nullptr; }
    IResourceManagerGL* GetResourceManagerGL() override { return GetHalcrestResourceManagerGL(); }
    bool SetHostDescription(HostDescription* description) override {
        if (!description) return false;
        std::lock_guard<std::mutex> guard(m_lock);
        m_hostDescription = *description;
        // The count also tells GetHostDescription whether a description has arrived at all, since
        // m_hostDescription starts out as a valid but zeroed value.
        ++m_nHostDescriptions;
        return true;
    }
    void* Reserved12() override { return nullptr; }
    bool ShowHelpPopup(IVideoHost*, IVideoEffect*, int, int) override {
        ++m_nHelpPopups;
        return true;
    }
    bool ShowInfoPopup(IVideoHost*, IVideoEffect*, int, int) override {
        ++m_nInfoPopups;
        return true;
    }
    void* Reserved15() override { return nullptr; }
    void* Reserved16() override { return nullptr; }
    void* Reserved17() override { return nullptr; }
    bool GetSetting(const char* family, int effectNumber, const char* key, char* buffer, unsigned size) override {
        if (!key) return false;
        std::lock_guard<std::mutex> guard(m_lock);
        const std::string f = family ? family : "";
        // Goes from the most specific key to the most general. For "Transitions" and 3 it tries
        // that family with 3, then the family with -1, then the empty family with -1. The first
        // match ends the search, even if CopyOut then fails for lack of a buffer.
        for (const auto& k : {SettingKey{f, effectNumber, key}, SettingKey{f, -1, key}, SettingKey{"", -1, key}}) {
            auto it = m_settings.find(k);
            if (it != m_settings.end()) return CopyOut(it->second, buffer, size);
        }
        return false;
    }
    void* Reserved19() override { return nullptr; }
    void* Reserved20() override { return nullptr; }

    // --- IHalcrest2 -------------------------------------------------------
    bool GetEffectSetting(IVideoEffect* effect, const char* key, char* buffer, unsigned size) override {
        if (!key) return false;
        const char* name = effect ? effect->GetName() : nullptr;
        {
            // The inner scope releases m_lock before the fallback, because GetSetting takes the
            // same mutex and would otherwise deadlock. The fallback passes no family and -1, so it
            // finds only values set for every family.
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_effectSettings.find({name ? name : "", key});
            if (it != m_effectSettings.end()) return CopyOut(it->second, buffer, size);
        }
        return GetSetting(nullptr, -1, key, buffer, size);
    }

    // --- IHalcrestTestControl ----------------------------------------------
    void SetSetting(const char* family, int effectNumber, const char* key, const char* value) override {
        if (!key) return;
        std::lock_guard<std::mutex> guard(m_lock);
        // A null family discards the effect number, which makes the key match the last one
        // GetSetting tries.
        const SettingKey k{family ? family : "", family ? effectNumber : -1, key};
        if (value)
            m_settings[k] = value;
        else
            m_settings.erase(k);
    }
    void SetEffectSetting(const char* effectName, const char* key, const char* value) override {
        if (!effectName || !key) return;
        std::lock_guard<std::mutex> guard(m_lock);
        if (value)
            m_effectSettings[{effectName, key}] = value;
        else
            m_effectSettings.erase({effectName, key});
    }
    // Presets, the host description and the counters survive this call.
    void ClearSettings() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_settings.clear();
        m_effectSettings.clear();
    }
    bool GetHostDescription(HostDescription* out) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!out || m_nHostDescriptions == 0) return false;
        *out = m_hostDescription;
        return true;
    }
    int GetHostDescriptionCount() override { return m_nHostDescriptions; }
    int GetHelpPopupCount() override { return m_nHelpPopups; }
    int GetInfoPopupCount() override { return m_nInfoPopups; }
    void StorePreset(const char* family, int effectNumber, const CEffectPreset* preset) override {
        std::lock_guard<std::mutex> guard(m_lock);
        const PresetKey k{family ? family : "", effectNumber};
        if (preset)
            m_presets[k] = *preset;
        else
            m_presets.erase(k);
    }
    bool GetStoredPreset(const char* family, int effectNumber, CEffectPreset* out) override {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_presets.find({family ? family : "", effectNumber});
        if (it == m_presets.end() || !out) return false;
        *out = it->second;
        return true;
    }
    IEffectLibrary* GetEffectLibrary() override {
        std::lock_guard<std::mutex> guard(m_libraryLock);
        // A failed load leaves the pointer null, so the next call tries again. The manager keeps
        // the reference; the pointer must not be used after UnloadEffectLibrary.
        if (!m_pLibrary) LoadEffectLibrary();
        return m_pLibrary;
    }
    bool UnloadEffectLibrary() override {
        std::lock_guard<std::mutex> guard(m_libraryLock);
        // The manager's own reference goes first, since it could itself be what keeps the library
        // in use when CanUnloadDLLNow is asked.
        if (m_pLibrary) m_pLibrary->Release();
        m_pLibrary = nullptr;
        if (!m_hLibrary) return true;
        auto canUnload = reinterpret_cast<CanUnloadFunc>(dlsym(m_hLibrary, "CanUnloadDLLNow"));
        // On a refusal the handle is kept while the library pointer is already null. A later
        // GetEffectLibrary then fetches a new library object from the bundle that is still open. A
        // bundle without this export is closed unasked.
        if (canUnload && !canUnload()) return false;
        dlclose(m_hLibrary);
        m_hLibrary = nullptr;
        return true;
    }
    const char* GetEffectLibraryPath() override {
        std::lock_guard<std::mutex> guard(m_libraryLock);
        // Filled in once and never changed afterwards, so the returned pointer stays valid for as
        // long as the manager lives.
        if (m_libraryPath.empty()) m_libraryPath = BundleFolder() + "/Corvantis.bundle/Contents/MacOS/Corvantis";
        return m_libraryPath.c_str();
    }

    // The leading :: in this and the following wrappers selects the free function; without it the
    // name would resolve to the member itself.
    void SetTransitionSwitches(int effectNumber, uint32_t switches) override {
        ::SetTransitionSwitches(effectNumber, switches);
    }
    int GetTransitionCallCount(int effectNumber, int call) override {
        return ::GetTransitionCallCount(effectNumber, static_cast<TransitionCall>(call));
    }
    void ResetTransitionCallCounts() override { ::ResetTransitionCallCounts(); }
    unsigned GetTransitionGPULog(char* buffer, unsigned size) override {
        return ::GetTransitionGPULog(buffer, size);
    }
    bool GetTransitionPointRead(float* xy) override { return xy && ::GetTransitionPointRead(xy); }
    void SetFrameProcessorOffered(bool offered) override { m_bFrameProcessorOffered.store(offered); }
    void SetGLContextOffered(bool offered) override { SetHalcrestGLContextOffered(offered); }
    CGLContextObj GetApplicationGLContext() override { return GetHalcrestApplicationGLContext(); }

    // The result is ignored: if the library refuses to unload, its handle simply stays open.
    ~CHalcrestManager() { UnloadEffectLibrary(); }

private:
    using SettingKey = std::tuple<std::string, int, std::string>;
    using PresetKey = std::pair<std::string, int>;

    // A value that is too long is cut and still counts as success: "12345" into a buffer of 4
    // gives "123" and the terminator. Only a missing or zero-sized buffer returns false.
    static bool CopyOut(const std::string& value, char* buffer, unsigned size) {
        if (!buffer || size == 0) return false;
        const size_t n = std::min<size_t>(value.size(), size - 1);
        std::memcpy(buffer, value.data(), n);
        buffer[n] = 0;
        return true;
    }

    // Loads the Corvantis bundle as a host would: its export gets this manager.
    void LoadEffectLibrary() {
        // Runs with m_libraryLock held, so the path is worked out here again instead of through
        // GetEffectLibraryPath, which would lock the same mutex.
        if (m_libraryPath.empty()) m_libraryPath = BundleFolder() + "/Corvantis.bundle/Contents/MacOS/Corvantis";
        // A handle left from a refused unload is reused; a second dlopen would raise the loader's
        // count, and one dlclose would no longer unload the bundle. RTLD_LOCAL keeps the bundle's
        // symbols, such as its own CanUnloadDLLNow, out of global lookup.
        if (!m_hLibrary) m_hLibrary = dlopen(m_libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_hLibrary) return;
        auto entry = reinterpret_cast<GetEffectLibraryFunc>(dlsym(m_hLibrary, "GetEffectLibraryWithManager"));
        // m_libraryLock is still held during this call, so the library must not ask for
        // GetEffectLibrary or its path from inside its entry point.
        if (entry) m_pLibrary = entry(static_cast<IHalcrest*>(this));
    }

    std::atomic<uint32_t> m_nRef{1};
    std::mutex m_lock;
    std::map<SettingKey, std::string> m_settings;
    std::map<std::pair<std::string, std::string>, std::string> m_effectSettings;
    std::map<PresetKey, CEffectPreset> m_presets;
    HostDescription m_hostDescription{};
    std::atomic<int> m_nHostDescriptions{0};
    std::atomic<int> m_nHelpPopups{0};
    std::atomic<int> m_nInfoPopups{0};
    std::atomic<bool> m_bFrameProcessorOffered{true};

    std::mutex m_libraryLock;
    std::string m_libraryPath;
    void* m_hLibrary = nullptr;
    IEffectLibrary* m_pLibrary = nullptr;
};

// Loads a preset from, or saves one to, the manager's store; one use each.
class CPresetObject : public RefCounted<IEffectPresetObject> {
public:
    // The family name is copied, so the caller's string need not outlive the constructor.
    CPresetObject(CHalcrestManager* manager, const char* family, int effectNumber)
        : m_pManager(manager), m_family(family), m_nEffect(effectNumber) {}

    int32_t QueryInterface(const _GUID& iid, void** out) override {
        return AnswerQuery(out, iid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr);
    }
    // Returns 0 on success and 1 when preset is null or nothing is stored under this family and
    // number.
    int32_t Load(void*, CEffectPreset* preset, int) override {
        return preset && m_pManager->GetStoredPreset(m_family.c_str(), m_nEffect, preset) ? 0 : 1;
    }
    int32_t Save(void*, CEffectPreset* preset, int) override {
        if (!preset) return 1;
        m_pManager->StorePreset(m_family.c_str(), m_nEffect, preset);
        return 0;
    }

private:
    // Private, so the object cannot be placed on the stack; it is created with new and ends
    // through its reference count.
    ~CPresetObject() override = default;

    CHalcrestManager* m_pManager;
    std::string m_family;
    int m_nEffect;
};

// Defined out here because new needs the complete CPresetObject, which itself uses the manager's
// methods. Null is refused since the object builds a std::string from the name. The new object
// belongs to the caller.
IUnknown* CHalcrestManager::GetPresetObject(const char* family, int effectNumber) {
    if (!family) return nullptr;
    return new CPresetObject(this, family, effectNumber);
}

CHalcrestManager g_Manager;

}  // namespace

// The added reference belongs to the caller and makes HasClients true until it is released.
HALCREST_EXPORT IUnknown* GetHalcrest() {
    g_Manager.AddRef();
    return static_cast<IHalcrest*>(&g_Manager);
}

#ifndef HALCREST_NO_CANUNLOAD
// True once only the manager's own reference is left. One build switch removes this export
// altogether, the other makes it refuse at all times, so a host can be tried against both kinds of
// bundle.
HALCREST_EXPORT bool CanUnloadDLLNow() {
#ifdef HALCREST_CANNOT_UNLOAD
    return false;
#else
    return !g_Manager.HasClients();
#endif
}
#endif
