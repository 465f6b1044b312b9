/*
 * Turns a path into a picture the caller owns. The manager keeps a small list of entries keyed by
 * path. A new path is tried first as a still through ImageLoader, then as a clip through
 * CVideoReader, and GetFrame copies pixels out of whichever worked. Clips share one media bundle,
 * which the manager's constructor loads and its destructor forgets, so a reader can only open
 * while that bundle is up. Methods call each other with m_lock held, so CCritSect has to be
 * re-entrant.
 */
#include "ResourceManager.h"

#include <Mac/FileLibrary.h>
#include <Mac/PathHelper.h>
#include <Mac/PathLibrary.h>
#include <Processors.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The text after the last "/" or "\" of path.
TRString FileNameOf(const TRString& path) {
    const char* text = path.ConstData();
    const char* name = text;
    for (const char* p = text; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return TRString(name);
}

// The caller keeps ownership of url and still has to release it; only the string copied here is
// released. A null url gives an empty string.
TRString PathOfURL(CFURLRef url) {
    TRString out;
    if (!url) return out;
    CFStringRef text = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    if (text) {
        out.FromCFString(text);
        CFRelease(text);
    }
    return out;
}

// Little-endian reads put together byte by byte, so p needs no alignment. The caller checks that
// the bytes exist.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Largest still picture decoded: the codecs allocate what the header claims
// before reading any pixel.
constexpr uint32_t kMaxPictureSide = 16384;
constexpr uint64_t kMaxPicturePixels = 40000000;  // 8K UHD fits

// Most significant byte first, for n up to 4: the bytes 07 80 give 7 * 256 + 128 = 1920.
uint32_t BigEndian(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// The size a PNG (its IHDR) or a baseline or progressive JPEG (its start of
// frame) declares; false for any other content.
bool DeclaredSize(const std::vector<uint8_t>& b, uint32_t& w, uint32_t& h) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const size_t n = b.size();
    // 24 bytes cover the signature (8), the chunk length (4), "IHDR" (4), and the width and height
    // (4 each).
    if (n >= 24 && std::memcmp(b.data(), kPng, 8) == 0 && std::memcmp(b.data() + 12, "IHDR", 4) == 0) {
        w = BigEndian(&b[16], 4);
        h = BigEndian(&b[20], 4);
        return true;
    }
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    // Walks the JPEG segments with i on a 0xFF byte; the bound keeps the marker and its two length
    // bytes readable.
    for (size_t i = 2; i + 4 <= n;) {
        if (b[i] != 0xFF) return false;
        const uint8_t marker = b[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // image end or scan before any frame
        const size_t length = BigEndian(&b[i + 2], 2);
        // The length counts its own two bytes, so a smaller value is malformed.
        if (length < 2) return false;
        // C4, C8 and CC lie in the same range but do not start a frame, so they are skipped like
        // other segments.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Marker (2), length (2), precision (1), height (2) and width (2) make nine bytes,
            // with the height stored before the width.
            if (i + 9 > n) return false;
            h = BigEndian(&b[i + 5], 2);
            w = BigEndian(&b[i + 7], 2);
            return true;
        }
        // The length leaves out the marker, so a segment of length 16 moves i on by 18.
        i += 2 + length;
    }
    return false;
}

// Moves the pixels an owning frame holds into to.
void Adopt(CFrame& from, CFrame* to) {
    // from and to must be different frames, since to is cleared before from is read.
    to->Clear();
    *to = from;
    to->owns = from.owns;
    to->allocator = from.allocator;
    // Leaves a single owner; otherwise both frames would claim the same pixels.
    from.owns = false;
}

}  // namespace

// The copy is built in a local frame and handed over at the end, so a failure leaves out as it
// was.
bool CopyFrame(const CFrame& src, CFrame* out) {
    if (!out || !src.data || src.width <= 0 || src.height <= 0 || src.bytesPerPixel <= 0) return false;
    CFrame copy;
    if (!copy.Init(src.width, src.height, src.bytesPerPixel, nullptr, src.format, src.flipped, src.premultiplied))
        return false;
    // Only the visible bytes of a row are copied, because the two strides may differ: 1920 pixels
    // of 4 bytes copy 7680 bytes, whatever padding follows.
    const size_t row = static_cast<size_t>(src.width) * src.bytesPerPixel;
    for (int y = 0; y < src.height; ++y)
        std::memcpy(copy.data + static_cast<size_t>(y) * copy.stride, src.data + static_cast<size_t>(y) * src.stride,
                    row);
    Adopt(copy, out);
    return true;
}

// --- bundle loaders ----------------------------------------------------------------

CFURLRef CBaseLoadDll::CreateURLByExpandingTildePath(CFStringRef path, bool isDirectory) {
    return PathHelper::CreateURLByExpandingTildePath(path, isDirectory);
}

// out is overwritten in either case, and is empty when the result is false.
bool CBaseLoadDll::GetCurrentBundlePath(TRString& out) {
    CFURLRef url = PathHelper::CreateURLWithCurrentBundlePath();
    out = PathOfURL(url);
    if (url) CFRelease(url);
    return out.IsSet();
}

// Overwrites m_pBundle, with null on failure. Creating the bundle object does not load its code
// yet; that happens when a function is first looked up in it.
bool CBaseLoadDll::LoadBundle(const TRString& path) {
    if (path.IsEmpty()) return false;
    CFStringRef text = path.CreateCFString();
    if (!text) return false;
    CFURLRef url = CreateURLByExpandingTildePath(text, true);
    CFRelease(text);
    if (!url) return false;
    m_pBundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    return m_pBundle != nullptr;
}

int32_t CBaseLoadDll::Init(const char* path) {
    // A virtual call: when the derived Init comes through here, the derived DeInit runs and drops
    // the entry point too.
    DeInit();
    if (!path || !*path) return kLoadDllNoPath;
    const TRString given(path);
    // Only an absolute path is tried as given: a relative one would be looked
    // up in whatever folder the process happens to run in.
    if (path[0] == '/' || path[0] == '~') LoadBundle(given);
    if (!m_pBundle) {
        TRString dir;
        GetCurrentBundlePath(dir);
        // Only the file name survives, so "/a/b/X.bundle" is looked for as "X.bundle" in the
        // folder of the library's bundle.
        const TRString combined = dir + "/" + FileNameOf(given);
        if (!LoadBundle(combined)) std::printf("[Tavrune] EXCEPTION::Cannot load Dll, path %s\n", combined.ConstData());
    }
    if (!m_pBundle) {
        std::printf("[Tavrune] Cannot load Dll: %s\n", path);
        std::fflush(stdout);
        return kLoadDllCannotLoad;
    }
    // The name comes from the path asked for, even when the bundle was found through the fallback.
    m_szDllName = FileNameOf(given);
    return kLoadDllOk;
}

void CBaseLoadDll::DeInit() {
    m_pBundle = nullptr;
    m_szDllName = TRString();
}

bool CBaseLoadDll::GetDllName(TRString* out) {
    if (!out || !m_pBundle) return false;
    *out = m_szDllName;
    return true;
}

// Ready only when the bundle opened and the factory function was found in it. If the function is
// missing everything is undone, so IsInit never reports a bundle that cannot create readers.
int32_t CTavruneIODll::Init(const char* path) {
    DeInit();
    const int32_t rc = CBaseLoadDll::Init(path);
    if (rc != kLoadDllOk) return rc;
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, TavruneIO::kCreateReaderName,
                                                 kCFStringEncodingUTF8);
    if (name) {
        m_pCreate = reinterpret_cast<TavruneIO::CreateReaderFunc>(CFBundleGetFunctionPointerForName(m_pBundle, name));
        CFRelease(name);
    }
    if (m_pBundle && m_pCreate) {
        m_bInit = true;
        return kLoadDllOk;
    }
    DeInit();
    return kLoadDllNoEntry;
}

void CTavruneIODll::DeInit() {
    m_pCreate = nullptr;
    m_bInit = false;
    CBaseLoadDll::DeInit();
}

// Yields null both when the factory reports an error and when it reports success without setting
// reader.
TavruneIO::IReader* CTavruneIODll::CreateReader() {
    if (!m_bInit || !m_pCreate) return nullptr;
    TavruneIO::IReader* reader = nullptr;
    if (m_pCreate(&reader) != 0) return nullptr;
    return reader;
}

// --- clips ------------------------------------------------------------------------------

CTavruneIODll CVideoReader::m_IODll;

// Both live until the process ends: readers may go after other statics.
std::mutex& CVideoReader::ReadersLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::vector<CVideoReader*>& CVideoReader::Readers() {
    static std::vector<CVideoReader*>* readers = new std::vector<CVideoReader*>;
    return *readers;
}

// Each reader registers itself, so that GlobalDeInit can reach those still alive.
CVideoReader::CVideoReader() {
    std::lock_guard<std::mutex> guard(ReadersLock());
    Readers().push_back(this);
}

CVideoReader::~CVideoReader() {
    // Runs before ReadersLock is taken. GlobalDeInit takes ReadersLock first and a reader's m_lock
    // second, so taking them here in the opposite order could deadlock.
    DeInit();
    std::lock_guard<std::mutex> guard(ReadersLock());
    auto& readers = Readers();
    readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
}

// A bare name is not absolute, so Init looks only beside the library's own bundle.
bool CVideoReader::GlobalInit() {
    if (m_IODll.IsInit()) return false;
    return m_IODll.Init("Quellmar.bundle") == kLoadDllOk;
}

void CVideoReader::GlobalDeInit() {
    {
        // Readers hold objects made by the bundle, so they let go of them before the bundle is
        // forgotten. They stay registered, but fail to open until the next GlobalInit.
        std::lock_guard<std::mutex> guard(ReadersLock());
        for (CVideoReader* reader : Readers()) reader->DeInit();
    }
    m_IODll.DeInit();
}

// May be called repeatedly, and from Init with m_lock already held.
void CVideoReader::DeInit() {
    CCritSectLock guard(m_lock);
    if (m_pReader) m_pReader->Release();
    m_pReader = nullptr;
    m_bReady = false;
    std::memset(&m_info, 0, sizeof(m_info));
}

// Opens the clip and proves it usable by fetching one frame before m_bReady is set. A failure
// after the reader is created ends in DeInit, which releases it.
bool CVideoReader::Init(const char* path) {
    CCritSectLock guard(m_lock);
    DeInit();
    if (!path || !m_IODll.IsInit()) return false;
    m_pReader = m_IODll.CreateReader();
    if (!m_pReader) return false;
    bool ok = m_pReader->Open(path, 0, 1, 0) == 0;
    if (ok) {
        m_szPath = TRString(path);
        TavruneIO::ClipInfo info;
        // The fps check matters later: GetFrameByTime divides by this value.
        ok = m_pReader->GetInfo(&info) == 0 && info.status == 0 && std::isfinite(info.duration) &&
             info.duration > 0 && info.width >= 9 && info.height >= 9 && std::isfinite(info.fps) && info.fps > 1;
        if (ok) m_info = info;
    }
    if (ok) {
        TavruneIO::IFrame* frame = nullptr;
        FrameParams params{};
        ok = m_pReader->GetFrame(&frame) == 0 && frame && frame->GetParams(&params) == 0;
        if (frame) frame->Release();
        if (ok) {
            // The size of a real frame replaces the reported one, because GetFrameByTime refuses
            // frames that differ from m_info.
            m_info.width = params.width;
            m_info.height = params.height;
        }
    }
    // GetFrameByTime seeks before each frame, so a clip that cannot seek to its start is refused
    // here.
    ok = ok && m_pReader->Seek(0) == 0;
    if (!ok) {
        DeInit();
        return false;
    }
    m_bReady = true;
    return true;
}

// Rounds t to a frame, folds it into the loop, then seeks and copies. At 25 fps and a duration of
// 4 s, the period is 3.96 s; t = 5 is frame 125, and 5000 / 3960 gives one whole loop, so the seek
// goes to 5 - 3.96 = 1.04 s.
bool CVideoReader::GetFrameByTime(double t, CFrame* out) {
    CCritSectLock guard(m_lock);
    if (!m_bReady || !out || !std::isfinite(t)) return false;
    const double fps = m_info.fps;
    // Snap to the frame grid; times whose frame number or milliseconds do
    // not fit an int are refused.
    double t1 = 0;
    if (fps > 1) {
        // The cast below truncates, so adding 0.5 rounds to the nearest frame: 0.05 s at 25 fps
        // gives 1.75, hence frame 1 at 0.04 s.
        const double frame = t * fps + 0.5;
        if (!(frame > INT_MIN && frame < INT_MAX)) return false;
        t1 = static_cast<int>(frame) / fps;
    }
    // Negative times show the start of the clip.
    t1 = std::max(t1, 0.0);
    const double period = m_info.duration - 1 / fps;
    if (!(t1 * 1000 < INT_MAX) || !(period * 1000 < INT_MAX)) return false;
    const int ms = static_cast<int>(t1 * 1000);
    const int pms = static_cast<int>(period * 1000);
    // pms is the divisor below, so zero must not get past this line.
    if (pms <= 0) return false;  // a clip shorter than a frame and a millisecond
    // Rounding may leave the last frame a hair before 0.
    const double t2 = std::max(t1 - (ms / pms) * period, 0.0);

    if (m_pReader->Seek(t2) != 0) return false;
    TavruneIO::IFrame* frame = nullptr;
    if (m_pReader->GetFrame(&frame) != 0 || !frame) return false;
    FrameParams p{};
    // CopyFrame reads width * 4 bytes from each row, so the size, pixel layout and stride are all
    // checked first; the product is 64-bit so that it cannot overflow.
    bool ok = frame->GetParams(&p) == 0 && p.pixels && p.width == m_info.width && p.height == m_info.height &&
              p.bytesPerPixel == 4 && (p.format == PF_BGRA8 || p.format == PF_ARGB8) &&
              static_cast<int64_t>(p.stride) >= 4 * static_cast<int64_t>(p.width);
    // The frame object owns the pixels: copy them before it goes.
    CFrame view;
    ok = ok && view.Init(&p) && CopyFrame(view, out);
    frame->Release();
    // For a clip without alpha the alpha channel is filled with 255 (opaque); it is channel 0 in
    // ARGB and channel 3 in BGRA.
    if (ok && m_info.hasAlpha == 0)
        Processors::CSetChannelColor().Process(out, IsAlphaFirst(out->format) ? 0 : 3, 255);
    return ok;
}

// --- still pictures -----------------------------------------------------------------------

bool ImageLoader::isExt(const char* path, const char* ext) {
    // Compares from the last dot on, so "a.b.png" matches ".png", and a path without a dot matches
    // nothing.
    if (!path || !ext) return false;
    const char* dot = std::strrchr(path, '.');
    return dot && std::strcmp(dot, ext) == 0;
}

// The extension alone picks the decoder. False for other extensions is what makes
// CResourceManager::Load go on to try the path as a clip.
bool ImageLoader::load(const char* path, CFrame* frame) {
    if (!path || !frame) return false;
    if (isExt(path, ".png") || isExt(path, ".jpg") || isExt(path, ".jpeg")) return LoadCodec(path, frame);
    if (isExt(path, ".bmp")) return LoadBMP(path, frame);
    return false;
}

bool ImageLoader::LoadCodec(const char* path, CFrame* frame) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only PNG and JPEG, of a size checked before the codec allocates it.
        uint32_t w = 0, h = 0;
        // Both limits are needed: 16384 x 16384 passes the side check but has about 268 million
        // pixels. The byte count must fit an int for the cv::Mat made below.
        if (bytes.size() > INT_MAX || !DeclaredSize(bytes, w, h) || w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide ||
            uint64_t(w) * h > kMaxPicturePixels)
            return false;
        cv::Mat image = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U, bytes.data()),
                                     cv::IMREAD_UNCHANGED);
        if (image.empty() || image.cols <= 0 || image.rows <= 0) return false;
        // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit range.
        if (image.depth() == CV_16U) image.convertTo(image, CV_8U, 1.0 / 257.0);
        if (image.depth() != CV_8U) return false;
        cv::Mat bgra;
        // Brings every accepted layout to four BGRA channels; grey and BGR pictures become opaque.
        switch (image.channels()) {
        case 1: cv::cvtColor(image, bgra, cv::COLOR_GRAY2BGRA); break;
        case 3: cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA); break;
        case 4: bgra = image; break;
        default: return false;
        }
        // Decoded rows run from the top of the picture.
        CFrame decoded;
        if (!decoded.Init(bgra.data, bgra.cols, bgra.rows, static_cast<int>(bgra.step[0]), 4, PF_BGRA8, true, false))
            return false;
        // The pixels belong to bgra, which goes at the end of this scope, so the caller gets a
        // copy.
        return CopyFrame(decoded, frame);
    } catch (...) {
        return false;
    }
}

bool ImageLoader::LoadBMP(const char* path, CFrame* frame) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return DecodeBMP(bytes.data(), bytes.size(), frame);
    } catch (...) {
        return false;
    }
}

// Reads the header fields at fixed offsets, the last one ending at byte 38, then converts each row
// to BGRA. Negative heights (top-down bitmaps) are refused, and so is an image size field of 0, as
// it is below the bytes needed.
bool ImageLoader::DecodeBMP(const uint8_t* data, size_t size, CFrame* frame) {
    if (!data || !frame || size < 38) return false;
    const uint64_t offset = U32(data + 10);
    const int32_t width = I32(data + 18);
    const int32_t height = I32(data + 22);
    const int n = U16(data + 28) / 8;
    const uint64_t imageSize = U32(data + 34);
    if (n != 3 && n != 4) return false;
    if (width <= 0 || height <= 0) return false;
    // 64-bit sizes: no product or sum below can wrap.
    const uint64_t needed = static_cast<uint64_t>(n) * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (imageSize < needed || offset + imageSize > size) return false;
    // A row of the result takes width * 4 bytes, which must fit an int.
    if (static_cast<uint64_t>(width) * 4 > INT_MAX) return false;
    // Row padding is derived from the image size: a 24-bit picture of 3 x 2 needs 9 bytes a row
    // but stores 24 in all, giving a stride of 12. As imageSize is at least needed, the stride is
    // never shorter than a row's pixels.
    const uint64_t rowStride = imageSize / static_cast<uint64_t>(height);

    CFrame picture;
    // The first stored row is the picture's bottom row.
    if (!picture.Init(width, height, 4, nullptr, PF_BGRA8, false, false)) return false;
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* s = data + offset + rowStride * static_cast<uint64_t>(r);
        uint8_t* d = picture.data + static_cast<size_t>(r) * picture.stride;
        for (int32_t x = 0; x < width; ++x, s += n, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = n == 4 ? s[3] : 255;
        }
    }
    Adopt(picture, frame);
    return true;
}

// --- the cache -------------------------------------------------------------------------

CResourceManager& CResourceManager::GetResourceManager() {
    static CResourceManager manager;
    return manager;
}

// The result is ignored on purpose of use: without the bundle clips fail to open, while stills
// still load.
CResourceManager::CResourceManager() { CVideoReader::GlobalInit(); }

CResourceManager::~CResourceManager() {
    // Destroys the cached readers while the bundle they came from is still loaded.
    Clear();
    CVideoReader::GlobalDeInit();
}

void CResourceManager::Clear() {
    CCritSectLock guard(m_lock);
    m_aResources.clear();
}

size_t CResourceManager::ResourceCount() {
    CCritSectLock guard(m_lock);
    return m_aResources.size();
}

// Compares the path as the caller wrote it, not the resolved file, so two spellings of one file
// make two entries. An index holds only until the next Load or Clear, as either may remove
// entries.
int CResourceManager::GetResourceIndex(const TRString& path) {
    CCritSectLock guard(m_lock);
    for (size_t i = 0; i < m_aResources.size(); ++i)
        if (m_aResources[i]->path == path) return static_cast<int>(i);
    return -1;
}

// Tries the path as given, then with "/" for "\", and last the file name in the bundle's Resources
// folder. "C:\media\a.png" is not absolute here, so it ends up as a.png in that folder. The last
// result is not checked for existence; a missing file shows up when loading fails.
TRString CResourceManager::GetRelativeFilePath(const TRString& path) {
    // Relative names are never looked up in the process's working folder.
    auto absolute = [](const TRString& p) { return p.IsSet() && p[0] == '/'; };
    if (absolute(path) && FileLibrary::IsFileExists(path, false)) return path;
    const TRString slashed = path.Replace(TRString("\\"), TRString("/"));
    if (absolute(slashed) && FileLibrary::IsFileExists(slashed, false)) return slashed;
    CFURLRef bundle = PathHelper::CreateURLWithCurrentBundle();
    const TRString folder = PathOfURL(bundle);
    if (bundle) CFRelease(bundle);
    return folder + "/Contents/Resources/" + PathLibrary::GetFileNameFromPath(slashed);
}

// A path that failed keeps its entry with loaded false, so the next call tries again in the same
// entry instead of adding another.
bool CResourceManager::Load(const TRString& path) {
    CCritSectLock guard(m_lock);
    try {
        int index = GetResourceIndex(path);
        if (index >= 0 && m_aResources[static_cast<size_t>(index)]->loaded) return true;
        if (index < 0) {
            // The front entry is the one added first, however recently it was used. The new index
            // is taken after this erase, which shifts the others down.
            if (m_aResources.size() >= kMaxResources) m_aResources.erase(m_aResources.begin());
            auto entry = std::make_unique<Resource>();
            entry->path = path;
            entry->frame = std::make_unique<CFrame>();
            m_aResources.push_back(std::move(entry));
            index = static_cast<int>(m_aResources.size() - 1);
        }
        Resource& r = *m_aResources[static_cast<size_t>(index)];
        const TRString file = GetRelativeFilePath(path);
        r.loaded = ImageLoader::load(file.ConstData(), r.frame.get());
        if (!r.loaded) {
            // The reader moves into the entry only once it has opened; otherwise it is destroyed
            // here.
            auto reader = std::make_unique<CVideoReader>();
            r.loaded = reader->Init(file.ConstData());
            r.isVideo = r.loaded;
            if (r.loaded) r.reader = std::move(reader);
        }
        return r.loaded;
    } catch (...) {
        return false;
    }
}

bool CResourceManager::GetFrame(const TRString& path, RenderInfo* info, CFrame* out) {
    if (!out) return false;
    // Held from Load to the copy, so no other thread can evict the entry in between.
    CCritSectLock guard(m_lock);
    if (!Load(path)) return false;
    const int index = GetResourceIndex(path);
    if (index < 0) return false;
    Resource& r = *m_aResources[static_cast<size_t>(index)];
    if (r.isVideo) return r.reader && r.reader->GetFrameByTime(info ? info->time : 0.0, out);
    return CopyFrame(*r.frame, out);
}
