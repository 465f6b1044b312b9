// A folder of its own for one test, holding copies of the bundles it needs.
// A copied bundle is a new file, so the process loads it afresh.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class BundleSandbox {
public:
    BundleSandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hosts-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_dir = pattern;
    }
    ~BundleSandbox() {
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    BundleSandbox(const BundleSandbox&) = delete;
    BundleSandbox& operator=(const BundleSandbox&) = delete;

    const std::string& Dir() const { return m_dir; }

    // Copies <from>/<name>.bundle into <to> (the sandbox when empty); returns
    // the copy's folder.
    static std::string CopyBundle(const std::string& name, const std::string& from, const std::string& to) {
        namespace fs = std::filesystem;
        const fs::path target = fs::path(to) / (name + ".bundle");
        std::error_code ec;
        fs::create_directories(to, ec);
        fs::remove_all(target, ec);
        fs::copy(fs::path(from) / (name + ".bundle"), target, fs::copy_options::recursive, ec);
        return ec ? std::string() : target.string();
    }
    std::string Copy(const std::string& name, const std::string& from = TAVRUNE_BUNDLE_DIR) const {
        return CopyBundle(name, from, m_dir);
    }

    // The code file of a bundle folder.
    static std::string Executable(const std::string& bundleDir, const std::string& name) {
        return bundleDir + "/Contents/MacOS/" + name;
    }
    // Whether the process has that file loaded.
    static bool IsLoaded(const std::string& file) {
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }

private:
    std::string m_dir;
};
