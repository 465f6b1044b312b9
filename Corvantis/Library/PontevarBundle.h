// Holders of the maker's outside bundles, loaded through CoreFoundation.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <TRString.h>
#include <videofx.h>

namespace Common {

class BaseBundle {
public:
    BaseBundle() = default;
    BaseBundle(const BaseBundle&) = delete;
    BaseBundle& operator=(const BaseBundle&) = delete;
    virtual ~BaseBundle();

    // Loads the bundle folder at path; a leading "~" names a home folder.
    virtual bool load(const TRString& path);
    virtual void unload();
    virtual bool isLoaded();

    // The bundle's function for name; null when absent or nothing is loaded.
    void* getProcAddress(const char* name);

    const TRString& getPath() const { return m_path; }

    // The folder URL for a path by the tilde rule; null when none can be made.
    static CFURLRef CreateURLFromPath(const TRString& path);

protected:
    CFBundleRef m_bundle = nullptr;
    TRString m_path;
};

// The custom-UI bundle and the object its entry point gave.
class PontevarUIBundle : public BaseBundle {
public:
    PontevarUIBundle() = default;
    ~PontevarUIBundle() override;

    using BaseBundle::load;
    // Loads the bundle from the fixed folder.
    bool load(IHalcrest* manager);
    bool load(const TRString& path, IHalcrest* manager);
    void unload() override;

    // The kept object, without a new reference.
    IUnknown* getCustomUI() const { return m_pCustomUI; }

    // The folder that holds "PontevarUI.bundle".
    static const char* GetFolder();

private:
    IUnknown* m_pCustomUI = nullptr;
};

// The maker's other UI bundle; this library holds one but never loads it.
class PontevarBundle : public BaseBundle {
public:
    PontevarBundle() = default;
    ~PontevarBundle() override;

    void unload() override;

private:
    IUnknown* m_pObject = nullptr;
};

}  // namespace Common
