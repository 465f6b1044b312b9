// Media for the overlay items: a process-wide cache that resolves a file
// name, decodes a still picture once (PNG, JPEG, BMP) or opens a clip through
// the media bundle, and hands out the picture for a render time, looping
// clips. Every picture handed out is a copy the caller owns.
#pragma once

#include "TavruneIO.h"

#include <CFrame.h>
#include <Lock.h>
#include <TRString.h>
#include <videofx.h>

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Result codes of the bundle loaders.
constexpr int32_t kLoadDllOk = 0;
constexpr int32_t kLoadDllNoPath = static_cast<int32_t>(0x88880332u);
constexpr int32_t kLoadDllCannotLoad = static_cast<int32_t>(0x888800A4u);
constexpr int32_t kLoadDllNoEntry = static_cast<int32_t>(0x888800A5u);

class CBaseLoadDll {
public:
    CBaseLoadDll() = default;
    CBaseLoadDll(const CBaseLoadDll&) = delete;
    CBaseLoadDll& operator=(const CBaseLoadDll&) = delete;
    virtual ~CBaseLoadDll() = default;

    virtual bool IsInit() { return m_pBundle != nullptr; }
    // An absolute path is tried as given; every path is then tried as a
    // bundle beside the library's own bundle.
    virtual int32_t Init(const char* path);
    // Forgets the bundle (its code stays loaded) and the name.
    virtual void DeInit();
    virtual bool GetDllName(TRString* out);
    virtual void UseSetDllDirectory(int value) { m_nSetDllDirectory = value; }

    bool LoadBundle(const TRString& path);
    // The folder that holds the library's bundle; false (empty) when unknown.
    static bool GetCurrentBundlePath(TRString& out);
    static CFURLRef CreateURLByExpandingTildePath(CFStringRef path, bool isDirectory);

protected:
    CFBundleRef m_pBundle = nullptr;
    TRString m_szDllName;
    int m_nSetDllDirectory = 0;
};

// The media bundle with its factory entry point.
class CTavruneIODll : public CBaseLoadDll {
public:
    bool IsInit() override { return m_bInit; }
    int32_t Init(const char* path) override;
    void DeInit() override;
    // A new reader the caller releases; null when the bundle has none.
    TavruneIO::IReader* CreateReader();

private:
    TavruneIO::CreateReaderFunc m_pCreate = nullptr;
    bool m_bInit = false;
};

// One open clip.
class CVideoReader {
public:
    CVideoReader();
    CVideoReader(const CVideoReader&) = delete;
    CVideoReader& operator=(const CVideoReader&) = delete;
    ~CVideoReader();

    bool Init(const char* path);
    // A copy of the frame shown at seconds, the clip looping.
    bool GetFrameByTime(double seconds, CFrame* out);
    void DeInit();
    bool IsReady() const { return m_bReady; }
    const TavruneIO::ClipInfo& Info() const { return m_info; }

    // Initialises the media bundle "Quellmar.bundle" unless it is already;
    // true only when it did so now.
    static bool GlobalInit();
    static void GlobalDeInit();

    static CTavruneIODll m_IODll;

private:
    static std::mutex& ReadersLock();
    static std::vector<CVideoReader*>& Readers();

    CCritSect m_lock;
    TavruneIO::IReader* m_pReader = nullptr;
    TavruneIO::ClipInfo m_info{};
    TRString m_szPath;
    bool m_bReady = false;
};

class ImageLoader {
public:
    // ".png", ".jpg", ".jpeg" (decoded by OpenCV) and ".bmp" (our reader);
    // the extension is compared exactly.
    static bool load(const char* path, CFrame* frame);
    static bool isExt(const char* path, const char* ext);
    // An uncompressed 24- or 32-bit bitmap held in memory.
    static bool DecodeBMP(const uint8_t* data, size_t size, CFrame* frame);

private:
    static bool LoadBMP(const char* path, CFrame* frame);
    static bool LoadCodec(const char* path, CFrame* frame);
};

class CResourceManager {
public:
    // Entries kept at most; the oldest one goes first.
    static constexpr size_t kMaxResources = 32;

    struct Resource {
        TRString path;
        bool loaded = false;
        bool isVideo = false;
        std::unique_ptr<CFrame> frame;
        std::unique_ptr<CVideoReader> reader;
    };

    static CResourceManager& GetResourceManager();

    // A copy of the picture for info's time (0 without info), owned by out.
    bool GetFrame(const TRString& path, RenderInfo* info, CFrame* out);
    bool Load(const TRString& path);
    int GetResourceIndex(const TRString& path);
    TRString GetRelativeFilePath(const TRString& path);
    void Clear();
    size_t ResourceCount();

    CResourceManager();
    ~CResourceManager();
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

private:
    CCritSect m_lock;
    std::vector<std::unique_ptr<Resource>> m_aResources;
};

// An owned copy of src (same size, format and orientation).
bool CopyFrame(const CFrame& src, CFrame* out);
