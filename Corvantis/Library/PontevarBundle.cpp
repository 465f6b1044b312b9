#include "PontevarBundle.h"

#include <Mac/PathLibrary.h>

#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace Common {

namespace {

// Home folder of user, or of the current user when user is empty; empty
// when the user is unknown.
std::string HomeFolder(const std::string& user) {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = user.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || !found || !found->pw_dir) return std::string();
    return found->pw_dir;
}

CFURLRef CreateDirectoryURL(const char* path, CFURLRef base) {
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, path, kCFStringEncodingMacRoman);
    if (!text) return nullptr;
    CFURLRef url = base ? CFURLCreateWithFileSystemPathRelativeToBase(kCFAllocatorDefault, text,
                                                                      kCFURLPOSIXPathStyle, true, base)
                        : CFURLCreateWithFileSystemPath(kCFAllocatorDefault, text, kCFURLPOSIXPathStyle, true);
    CFRelease(text);
    return url;
}

}  // namespace

CFURLRef BaseBundle::CreateURLFromPath(const TRString& path) {
    if (path.IsEmpty()) return nullptr;
    const std::string text(path.ConstData(), path.Size());
    if (text[0] != '~') return CreateDirectoryURL(text.c_str(), nullptr);

    const size_t slash = text.find('/', 1);
    const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    const std::string home = HomeFolder(user);
    if (home.empty()) return nullptr;
    CFURLRef base = CreateDirectoryURL(home.c_str(), nullptr);
    if (!base || rest.empty()) return base;
    CFURLRef url = CreateDirectoryURL(rest.c_str(), base);
    CFRelease(base);
    return url;
}

BaseBundle::~BaseBundle() { BaseBundle::unload(); }

bool BaseBundle::load(const TRString& path) {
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
    if (m_pCustomUI) return true;
    unload();
    return false;
}

void PontevarUIBundle::unload() {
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
