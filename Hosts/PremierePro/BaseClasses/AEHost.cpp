/*
 * Presents an effect object with the video host, memory allocator and frame access it expects, on
 * top of the callbacks Adobe applications supply through in_data. The constructor creates the
 * effect and scans its parameters, GlobalSetup then records the application, describes it to the
 * effect manager and registers inputs and formats, and GlobalSetdown undoes this. Frames go out
 * through GetFrame as a handle that ReleaseFrame later takes back. Memory lent to the effect is
 * tracked in m_AllocList, so leftovers can be returned on destruction. DecideRenderType picks CPU
 * or GPU and remembers the choice, while layer dimensions are kept per effect reference in a map
 * shared under g_DimensionLock.
 */
#include "AEHost.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Mac/LibLinkMac.h"

namespace {

const A_u_long kPluginVersion = 0x80001;
const A_long kSetupOutFlags = PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_PIX_INDEPENDENT |
                              PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
const A_long kSetupOutFlags2 = PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG | PF_OutFlag2_SUPPORTS_SMART_RENDER;
// Told to Premiere Pro when the transition renders on the GPU.
const A_long kOutFlag2GPURender = 0x8000;

const uint32_t kCapsSecondInput = 0x2;
const uint32_t kCapsTimeAccess = 0x20;
// A mask of two bits: the test in GlobalSetup succeeds when the effect reports either one.
const uint32_t kCapsFloat = 0x100 | 0x200;

const char kUpdateMessage[] =
    "You installed a version of this product which is only compatible with Adobe Premiere Pro CC 7.1 or "
    "greater.\nPlease update your Adobe Premiere Pro to the latest version.";

// The classic memory calls, used where the application leaves a handle
// callback empty. A handle points at its block; the block's size follows the
// block pointer.
struct MacHandleRecord {
    // Must stay the first member, because the address of this field is the handle and is cast back
    // to the whole record.
    void* block;
    size_t size;
};

// Makes two allocations, the record and its block, and returns the address of the record's block
// pointer. A zero size still allocates one byte, so the handle has a real block, while the
// recorded size stays 0. If the second allocation fails the record is freed and null is returned.
PF_Handle MacNewHandle(size_t size) {
    auto* record = static_cast<MacHandleRecord*>(std::malloc(sizeof(MacHandleRecord)));
    if (!record) return nullptr;
    record->block = std::malloc(size ? size : 1);
    record->size = size;
    if (!record->block) {
        std::free(record);
        return nullptr;
    }
    return &record->block;
}

size_t MacGetHandleSize(PF_Handle handle) {
    return handle ? reinterpret_cast<const MacHandleRecord*>(handle)->size : 0;
}

// Frees the block before the record, since the pointer to the block is stored inside the record.
void MacDisposeHandle(PF_Handle handle) {
    if (!handle) return;
    std::free(*handle);
    std::free(reinterpret_cast<MacHandleRecord*>(handle));
}

// A stop alert with one "OK" button; shown on the standard error stream.
void DisplayStopAlert(const char* header, const char* message) {
    std::fprintf(stderr, "%s\n%s\n[OK]\n", header, message);
}

// The packed version holds the major number in its low 16 bits and the minor in its high 16 bits.
// For example, 0x0004000D splits into major 13 and minor 4.
uint16_t VersionMajor(int32_t version) { return static_cast<uint16_t>(static_cast<uint32_t>(version) & 0xFFFF); }
uint16_t VersionMinor(int32_t version) { return static_cast<uint16_t>(static_cast<uint32_t>(version) >> 16); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

CAEHost::CAEHost(PF_InData* in, PF_OutData* out, PF_ParamDef* paramList[], PF_LayerDef* outputWorld,
                 unsigned effectNumber)
    : m_nEffectNumber(effectNumber), in_data(in), out_data(out), params(paramList), output(outputWorld) {
    std::memset(m_Delta, 0, sizeof(m_Delta));
    if (IHalcrest2* manager = EffectsLink.GetLoadedManager())
        m_pEffect = manager->CreateEffect(g_szFamilyName, static_cast<int>(effectNumber));

    unsigned count = 0;
    if (m_pEffect) {
        m_bHasPresets = HasPresets();
        // Each parameter's Adobe position counts the parameters registered
        // before it.
        EffectParamSetup setup;
        // Handed by address to IsRegisteredParam for each parameter in turn, so group state
        // carries over and the parameters must be visited in order.
        int openGroups = 0;
        unsigned registered = 0;
        for (; count < kMaxEffectParams; ++count) {
            // Cleared on each pass so that nothing from the previous parameter remains in fields
            // EnumParam leaves alone.
            std::memset(&setup, 0, sizeof(setup));
            if (!m_pEffect->EnumParam(count, &setup)) break;
            // Stored before the current parameter is counted. If parameters 0 and 2 are registered
            // and 1 is not, the entries for 0, 1 and 2 become 0, 1 and 1.
            m_Delta[count] = static_cast<uint8_t>(registered);
            if (IsRegisteredParam(setup, &openGroups)) ++registered;
            if (setup.def.type == PT_Point) m_bHasPointParam = true;
        }
        m_nEffectParams = count;
        if (m_pEffect->GetCaps() & kCapsSecondInput) {
            m_bHasSecondInput = true;
            // The second input comes after the registered parameters, and a preset entry moves it
            // one further. With 5 registered parameters the index is 7, or 8 when there are
            // presets.
            m_nSecondInputIndex = static_cast<int32_t>(registered) + 2 + (m_bHasPresets ? 1 : 0);
        }
    }

    SetRManagerGL(EffectsLink.GetResourceManagerGL());

    if (IHalcrest2* manager = EffectsLink.GetManager()) {
        if (IFrameProcessor* processor = manager->GetFrameProcessor()) {
            void* answer = nullptr;
            // The reference gained by this query is passed on through SetFrameProcessor; the one
            // from GetFrameProcessor is released below whether or not the query succeeded.
            if (processor->QueryInterface(IID_FrameProcessor3, &answer) == S_OK && answer)
                SetFrameProcessor(static_cast<IFrameProcessor*>(answer));
            processor->Release();
        }
    }
}

// Releases the effect first, so that it can still free its own blocks through this host, and then
// empties the allocation list. Handles go back through the callbacks in in_data, which must
// therefore still be valid here.
CAEHost::~CAEHost() {
    m_pRManagerGL = nullptr;
    m_pCreateTextureEx = nullptr;
    if (m_pEffect) m_pEffect->Release();
    m_pEffect = nullptr;
    // Blocks the effect left behind go back to the application.
    while (m_AllocList.count() != 0) {
        // Copied out before the entry is removed, because the handle is still needed afterwards.
        const _tagPF_AllocInfo info = m_AllocList.head()->value;
        m_AllocList.remove(0);
        UnlockHostHandle(info.handle);
        DisposeHostHandle(info.handle);
    }
}

// ---------------------------------------------------------------------------
// IUnknown

int32_t CAEHost::QueryInterface(const _GUID& iid, void** out) {
    if (!out) return E_NOINTERFACE;
    *out = nullptr;
    // The object has more than one interface base, so each answer is cast to the matching base
    // before it becomes a void pointer. IUnknown shares the video host's pointer, which keeps the
    // object's identity the same however it is asked for.
    if (iid == IID_IUnknown || iid == IID_VideoHost || iid == IID_VideoHostGL)
        *out = static_cast<IVideoHostGL2*>(this);
    else if (iid == IID_MemoryAllocator)
        *out = static_cast<IMemoryAllocator*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

uint32_t CAEHost::AddRef() { return ++m_nRefCount; }

uint32_t CAEHost::Release() {
    // The new count is held in a local because the member no longer exists after the object
    // deletes itself.
    const uint32_t count = --m_nRefCount;
    if (count == 0) delete this;
    return count;
}

// ---------------------------------------------------------------------------
// IVideoHost

bool CAEHost::SetParam(unsigned, EffectParam*, bool) { return false; }

void CAEHost::OnCustomUIEvent(UICallbackParams*) {}

// The name is the pointer last stored by SetAppInfo, so that method has to run first for the name
// to match the application. The sequence id is 0 when no sequence data can be read.
HostInfo CAEHost::GetHostInfo() {
    HostInfo info;
    info.name = m_pszHostName.load();
    info.reserved = 0;
    info.flags = 3;
    info.sequenceId = GetIDFormSequenceData();
    return info;
}

bool CAEHost::CheckoutLayer(A_long index, A_long time, PF_ParamDef* def) {
    // Zeroed before anything can fail, so after a false return the caller reads a width and height
    // of 0. GetCachedData relies on this.
    std::memset(def, 0, sizeof(*def));
    if (!in_data || !in_data->inter.checkout_param) return false;
    return in_data->inter.checkout_param(in_data->effect_ref, index, time, in_data->time_step, in_data->time_scale,
                                         def) == PF_Err_NONE;
}

void CAEHost::CheckinLayer(PF_ParamDef* def) {
    if (in_data && in_data->inter.checkin_param) in_data->inter.checkin_param(in_data->effect_ref, def);
}

// Checks out layer 0 at the requested time and returns a locked-then-unlocked record handle
// describing what must be undone later. In Premiere Pro the pixels are a private copy; elsewhere
// they point straight into the layer. A non-null result has to be given to ReleaseFrame, or the
// copy or the checkout is left open. Each failure path gives back what was acquired so far and
// returns null.
void* CAEHost::GetFrame(RenderInfo* info, FrameParams* frame) {
    if (!info || !frame) return nullptr;
    frame->pixels = nullptr;
    if (!in_data) return nullptr;

    // Times beyond the 32-bit range are held at its ends.
    double units = 0.0;
    // A frame index takes precedence over a time. With a time step of 1001, index 3 gives 3003
    // units; a time of 0.5 at scale 30000 gives 15000.5, which the later cast cuts to 15000. The
    // added half rounds non-negative times to the nearest unit.
    if (info->flags & RI_FrameIndex)
        units = static_cast<double>(in_data->time_step) * info->frameIndex;
    else if (info->flags & RI_Time)
        units = info->time * in_data->time_scale + 0.5;
    // Clamping leaves a NaN unchanged, and converting a NaN or an out-of-range double to an
    // integer is undefined, so both are dealt with before the cast.
    if (std::isnan(units)) units = 0.0;
    units = std::clamp(units, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
    const A_long time = static_cast<A_long>(units);

    PF_ParamDef layer;
    if (!CheckoutLayer(0, time, &layer)) return nullptr;
    const PF_LayerDef& ld = layer.u.ld;
    if (!ld.data || ld.width <= 0 || ld.height <= 0) {
        CheckinLayer(&layer);
        return nullptr;
    }

    // Record layout: the kind sits at offset 0 and the payload at offset 8, which is either a
    // picture pointer or a whole PF_ParamDef. The record size has to cover the larger of the two,
    // and ReleaseFrame reads the same offsets.
    PF_Handle handle = NewHostHandle(kFrameRecordSize);
    auto* record = static_cast<uint8_t*>(handle ? LockHostHandle(handle) : nullptr);
    if (!record) {
        if (handle) DisposeHostHandle(handle);
        CheckinLayer(&layer);
        return nullptr;
    }
    std::memset(record, 0, kFrameRecordSize);

    bool delivered = false;
    if (IsPremierePro()) {
        const PixelFormat native = m_pfNativeFormat.load();
        const bool flipped = m_bFlippedFlag.load();
        uint8_t* picture = nullptr;
        const FrameParams copy =
            PrepareBGRABuffer(ld.width, ld.height, ld.rowbytes, ld.data, &picture, native == PF_BGRA8, !flipped);
        if (copy.pixels) {
            *frame = copy;
            frame->format = native;
            frame->flipped = flipped ? 1 : 0;
            // The picture pointer is saved apart from the frame because the frame's pixels address
            // the last row in memory, not the start of the block that must be freed.
            const int32_t kind = FrameRecordCopy;
            std::memcpy(record, &kind, sizeof(kind));
            std::memcpy(record + 8, &picture, sizeof(picture));
            delivered = true;
        }
        CheckinLayer(&layer);  // the copy does not depend on the layer
    } else {
        const int32_t kind = FrameRecordLayer;
        std::memcpy(record, &kind, sizeof(kind));
        frame->pixels = static_cast<uint8_t*>(ld.data);
        frame->width = ld.width;
        frame->height = ld.height;
        frame->stride = ld.rowbytes;
        // Bottom-up layers have negative row bytes: the size of a row tells.
        if (std::abs(ld.rowbytes) / ld.width > 15) {
            // A 1920-pixel row of 30720 bytes gives 16 bytes per pixel and lands here; a row of
            // 7680 bytes gives 4 and takes the other branch.
            frame->bytesPerPixel = 16;
            frame->format = PF_ARGB32F;
        } else {
            frame->bytesPerPixel = 4;
            frame->format = PF_ARGB8;
        }
        frame->reserved1 = 0;
        frame->reserved2 = 0;
        frame->premultiplied = 0;
        // The checkout stays open because the frame's pixels belong to the layer. The full
        // definition is kept so that ReleaseFrame can check in the same layer.
        std::memcpy(record + 8, &layer, sizeof(layer));
        delivered = true;
    }
    UnlockHostHandle(handle);
    if (!delivered) {
        DisposeHostHandle(handle);
        return nullptr;
    }
    return handle;
}

// Reads the kind from the record to choose between freeing the copied picture and checking the
// layer back in, then disposes of the record itself. The handle is spent after this call, even
// when locking fails and false is returned.
bool CAEHost::ReleaseFrame(void* record, FrameParams* frame) {
    if (!record) return false;
    auto handle = static_cast<PF_Handle>(record);
    auto* bytes = static_cast<uint8_t*>(LockHostHandle(handle));
    if (!bytes) {
        DisposeHostHandle(handle);
        return false;
    }
    int32_t kind = 0;
    std::memcpy(&kind, bytes, sizeof(kind));
    if (kind == FrameRecordCopy) {
        uint8_t* picture = nullptr;
        std::memcpy(&picture, bytes + 8, sizeof(picture));
        FreePicture(picture);
    } else if (kind == FrameRecordLayer) {
        PF_ParamDef layer;
        std::memcpy(&layer, bytes + 8, sizeof(layer));
        CheckinLayer(&layer);
    }
    UnlockHostHandle(handle);
    DisposeHostHandle(handle);
    // Wipes the caller's description so it no longer holds a pointer to pixels that have just been
    // given up.
    if (frame) std::memset(frame, 0, sizeof(*frame));
    return true;
}

// Copies a four-byte-per-pixel image into a picture from AllocatePicture and describes it with a
// negative stride. A result whose pixels are null means failure. The block returned through
// picture is what FreePicture needs; the pixels pointer in the result will not do for that.
FrameParams CAEHost::PrepareBGRABuffer(int width, int height, int rowBytes, const void* pixels, uint8_t** picture,
                                       bool swap, bool flip) {
    FrameParams result;
    std::memset(&result, 0, sizeof(result));
    // Computed in 64 bits because four times a large width can exceed an int. Rows shorter than
    // this, in either direction, are refused so the copy does not read beyond them.
    const int64_t rowLength = 4 * static_cast<int64_t>(width);
    if (width <= 0 || height <= 0 || !pixels || !picture || std::llabs(static_cast<long long>(rowBytes)) < rowLength)
        return result;
    int stride = 0;
    if (!AllocatePicture(picture, width, height, 4, &stride) || stride <= 0) return result;

    const auto* src = static_cast<const uint8_t*>(pixels);
    uint8_t* dst = *picture;
    if (swap) {
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = src + static_cast<ptrdiff_t>(y) * rowBytes;
            uint8_t* d = dst + static_cast<ptrdiff_t>(flip ? height - 1 - y : y) * stride;
            for (int x = 0; x < width; ++x, s += 4, d += 4) {
                // Reverses the four bytes of each pixel, so a source of 1, 2, 3, 4 is stored as 4,
                // 3, 2, 1.
                d[0] = s[3];
                d[1] = s[2];
                d[2] = s[1];
                d[3] = s[0];
            }
        }
    } else if (rowBytes > 0 && rowBytes == stride) {
        // One block copy works here because both images run downwards in memory with equal
        // strides. Negative or differently padded rows need the row-by-row copy below.
        std::memcpy(dst, src, static_cast<size_t>(stride) * height);
    } else {
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + static_cast<ptrdiff_t>(y) * stride, src + static_cast<ptrdiff_t>(y) * rowBytes,
                        static_cast<size_t>(rowLength));
    }

    // Row 0 of the result is the last row in memory. With height 3 and stride 16, pixels is dst +
    // 32 and the stride is -16, so the third row starts at dst. When the swap loop has flipped the
    // rows, this makes row 0 the source's row 0 again.
    result.pixels = dst + static_cast<ptrdiff_t>(height - 1) * stride;
    result.width = width;
    result.height = height;
    result.stride = -stride;
    result.bytesPerPixel = 4;
    result.format = PF_BGRA8;
    result.flipped = flip ? 1 : 0;
    return result;
}

// ---------------------------------------------------------------------------
// IMemoryAllocator

PF_Handle CAEHost::NewHostHandle(size_t size) {
    // Creation and disposal each pick the application's callback or the fallback by what in_data
    // offers at that moment. A handle must therefore be disposed of while the same choice still
    // applies.
    if (in_data && in_data->utils && in_data->utils->host_new_handle)
        return in_data->utils->host_new_handle(static_cast<A_HandleSize>(size));
    return MacNewHandle(size);
}

void* CAEHost::LockHostHandle(PF_Handle handle) {
    if (!handle) return nullptr;
    if (in_data && in_data->utils && in_data->utils->host_lock_handle) return in_data->utils->host_lock_handle(handle);
    // A fallback handle does not move, so its block pointer can be read directly and unlocking has
    // nothing to undo.
    return *handle;
}

void CAEHost::UnlockHostHandle(PF_Handle handle) {
    if (handle && in_data && in_data->utils && in_data->utils->host_unlock_handle)
        in_data->utils->host_unlock_handle(handle);
}

size_t CAEHost::HostHandleSize(PF_Handle handle) {
    if (!handle) return 0;
    if (in_data && in_data->utils && in_data->utils->host_get_handle_size)
        return in_data->utils->host_get_handle_size(handle);
    return MacGetHandleSize(handle);
}

void CAEHost::DisposeHostHandle(PF_Handle handle) {
    if (!handle) return;
    if (in_data && in_data->utils && in_data->utils->host_dispose_handle)
        in_data->utils->host_dispose_handle(handle);
    else
        MacDisposeHandle(handle);
}

// Hands out plain pointers backed by handles. The handle stays locked for as long as the effect
// holds the pointer, and the pair is listed so that Free can get from the pointer back to the
// handle. Without in_data the call fails and leaves the output untouched.
bool CAEHost::Allocate(void** out, size_t size) {
    if (!out || !in_data) return false;
    *out = nullptr;
    PF_Handle handle = NewHostHandle(size);
    if (!handle) return false;
    void* pointer = LockHostHandle(handle);
    if (!pointer) {
        DisposeHostHandle(handle);
        return false;
    }
    m_AllocList.add({handle, pointer});
    *out = pointer;
    return true;
}

void CAEHost::Free(void* block) {
    if (!in_data) return;
    // Counts along with the node pointer because the list removes entries by position.
    uint64_t index = 0;
    for (auto* node = m_AllocList.head(); node; node = node->next, ++index) {
        // Pointers that are not in the list, null included, match nothing and are ignored.
        if (node->value.pointer != block) continue;
        const PF_Handle handle = node->value.handle;
        m_AllocList.remove(index);
        UnlockHostHandle(handle);
        DisposeHostHandle(handle);
        return;
    }
}

bool CAEHost::AllocatePicture(uint8_t** out, int width, int height, int bytesPerPixel, int* strideOut) {
    if (!out) return false;
    *out = nullptr;
    if (!strideOut || width <= 0 || height <= 0 || bytesPerPixel < 1 || bytesPerPixel > 16) return false;
    // Rows are padded to the pixel size rounded up to a multiple of 4. Five pixels of 3 bytes take
    // 15 bytes and get a stride of 16. Division is used instead of a bit mask because the
    // alignment can be 12, which is not a power of two.
    const int64_t align = (bytesPerPixel + 3) & ~3;
    const int64_t stride = (static_cast<int64_t>(width) * bytesPerPixel + align - 1) / align * align;
    // The stride must fit the int it is returned in, and the total must fit 32 bits. A 16384 by
    // 16384 picture at 16 bytes per pixel needs exactly 2^32 bytes and is refused. With the stride
    // already bounded, the 64-bit product cannot overflow.
    if (stride > INT_MAX || stride * height > static_cast<int64_t>(UINT32_MAX)) return false;
    void* block = nullptr;
    if (!Allocate(&block, static_cast<size_t>(stride * height))) return false;
    *out = static_cast<uint8_t*>(block);
    *strideOut = static_cast<int>(stride);
    return true;
}

void CAEHost::FreePicture(uint8_t* picture) { Free(picture); }

// ---------------------------------------------------------------------------
// Application

bool CAEHost::IsPremiereCS4andAbove() {
    if (!IsPremierePro()) return false;
    const int32_t version = m_NLEVersion.load();
    const uint16_t major = VersionMajor(version), minor = VersionMinor(version);
    // Accepts 12.5 and later minors of 12, and every 13.x; 12.4 is refused.
    return (major == 12 && minor >= 5) || major == 13;
}

bool CAEHost::IsPremiereCS6andAbove() {
    if (!IsPremierePro()) return false;
    const int32_t version = m_NLEVersion.load();
    return VersionMajor(version) == 13 && VersionMinor(version) >= 2;
}

bool CAEHost::IsPremiereCCandAbove() {
    if (!IsPremierePro()) return false;
    const int32_t version = m_NLEVersion.load();
    return VersionMajor(version) == 13 && VersionMinor(version) >= 4;
}

// Fills the fields that the version checks and GetHostInfo read, so it has to run before them. An
// application id that is neither Premiere Elements nor After Effects is given the Premiere Pro
// name.
void CAEHost::SetAppInfo() {
    if (!in_data) return;
    int32_t version = 0;
    // Copies the version structure's bytes into one integer so it can be stored in a single step;
    // VersionMajor and VersionMinor take it apart again.
    std::memcpy(&version, &in_data->version, sizeof(version));
    m_NLEVersion.store(version);
    m_ApplId.store(in_data->appl_id);
    const char* name = "Adobe Premiere Pro";
    if (in_data->appl_id == PF_ApplId_PremiereElements)
        name = "Adobe Premiere Elements";
    else if (in_data->appl_id == PF_ApplId_AfterEffects)
        name = "Adobe After Effects";
    CCritSectLock lock(m_AppInfoLock);
    m_strHostName = TRString(name);
    // This points at a string literal, which lives as long as the program, so readers may use it
    // without the lock.
    m_pszHostName.store(name);
}

void CAEHost::UpdateSwapFlagFromAppVersion() {
    PF_SuiteScoper<MediaCoreAppInfoSuite2> suite(in_data, kMediaCoreAppInfoSuite, kMediaCoreAppInfoSuiteVersion2,
                                                 true);
    // Stays true when the suite is absent or the query fails. Otherwise versions up to and
    // including 8.0 swap, while 8.1 and later do not.
    bool swap = true;
    if (suite && suite->GetAppInfo) {
        uint32_t version[2] = {0, 0};
        if (suite->GetAppInfo(kAppInfo_AppVersion, version) == PF_Err_NONE)
            swap = version[0] < 8 || (version[0] == 8 && version[1] == 0);
    }
    bNeedSwapChannelsForSecondTransitionFrame = swap;
}

// ---------------------------------------------------------------------------
// Global commands

PF_Err CAEHost::GlobalSetup() {
    if (m_bHasSecondInput && m_nSecondInputIndex >= 0) UpdateSwapFlagFromAppVersion();
    SetAppInfo();
    if (!IsPremierePro() && m_bHasSecondInput) return PF_Err_INTERNAL_STRUCT_DAMAGED;

    IHalcrest2* manager = EffectsLink.GetLoadedManager();
    if (!manager || !m_pEffect) return PF_Err_INTERNAL_STRUCT_DAMAGED;

    const HostInfo info = GetHostInfo();
    HostDescription description;
    std::memset(&description, 0, sizeof(description));
    description.size = sizeof(HostDescription);
    description.name = info.name;
    description.reserved = info.reserved;
    description.flags = info.flags;
    description.sequenceId = info.sequenceId;
    description.minusOne[0] = description.minusOne[1] = description.minusOne[2] = -1;
    manager->SetHostDescription(&description);

    if (out_data) {
        out_data->my_version = kPluginVersion;
        out_data->out_flags = kSetupOutFlags;
        out_data->out_flags2 = kSetupOutFlags2;
        // IsSupportedGPU is more than a getter: it can run the OpenGL probe and store the render
        // decision for later calls.
        if (IsPremierePro() && IsSupportedGPU()) out_data->out_flags2 |= kOutFlag2GPURender;
        if (m_pEffect->GetCaps() & kCapsFloat) out_data->out_flags2 |= PF_OutFlag2_FLOAT_COLOR_AWARE;
    }

    if (const PF_Err err = RegisterTransitionInput()) return err;
    if (IsPremierePro()) RegisterPixelFormat();
    if (m_pRManagerGL) WarmUpGL();
    return PF_Err_NONE;
}

// Effects without a second input succeed at once. For the others a missing suite counts the same
// as a failed registration, and the resulting error makes GlobalSetup fail. The alert appears only
// from version 13.4 on; older versions fail without a message.
PF_Err CAEHost::RegisterTransitionInput() {
    if (!m_bHasSecondInput || m_nSecondInputIndex < 0) return PF_Err_NONE;
    bool registered = false;
    {
        PF_SuiteScoper<PF_TransitionSuite1> suite(in_data, kPFTransitionSuite, kPFTransitionSuiteVersion1, true);
        if (suite && suite->RegisterTransitionInputParam)
            registered =
                suite->RegisterTransitionInputParam(in_data->effect_ref, m_nSecondInputIndex) == PF_Err_NONE;
    }
    if (registered) return PF_Err_NONE;
    if (IsPremierePro() && IsPremiereCCandAbove()) {
        TRString header(g_szFamilyName);
        header += TRString(" Warning");
        DisplayStopAlert(header.ConstData(), kUpdateMessage);
    }
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

// Replaces the application's format list with 8-bit BGRA. The two fields change only after both
// calls succeed, because GetFrame uses them to decide on swapping bytes and flipping rows.
void CAEHost::RegisterPixelFormat() {
    PF_SuiteScoper<PF_PixelFormatSuite1> suite(in_data, kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1, true);
    if (!suite || !suite->ClearSupportedPixelFormats || !suite->AddSupportedPixelFormat) return;
    if (suite->ClearSupportedPixelFormats(in_data->effect_ref) != PF_Err_NONE) return;
    if (suite->AddSupportedPixelFormat(in_data->effect_ref, PrPixelFormat_BGRA_4444_8u) != PF_Err_NONE) return;
    m_pfNativeFormat = PF_BGRA8;
    m_bFlippedFlag = false;
}

void CAEHost::WarmUpGL() {
    const GLSessionInfo session = {CurrentCGLContext()};
    IGLContext* context = BeginOpenGL(&session, true);
    EndOpenGL(context, &session, true);
}

// Everything obtained through EffectsLink is given up before EffectsLink.Free is called. The
// effect pointer is cleared after its release so that the destructor does not release it a second
// time.
PF_Err CAEHost::GlobalSetdown() {
    if (m_pRManagerGL) m_pRManagerGL->CleanUp();
    ReleaseFrameProcessor();
    if (m_pEffect) m_pEffect->Release();
    m_pEffect = nullptr;
    m_pRManagerGL = nullptr;
    m_pCreateTextureEx = nullptr;
    EffectsLink.Free();
    return PF_Err_NONE;
}

// ---------------------------------------------------------------------------
// Render road

bool CAEHost::ReadForcedCPU(bool* forced) {
    IHalcrest2* manager = EffectsLink.GetLoadedManager();
    if (!manager) return false;
    char value[64];
    std::memset(value, 0, sizeof(value));
    if (!manager->GetSetting(g_szFamilyName, static_cast<int>(m_nEffectNumber), kForcedCPUKey, value, sizeof(value)))
        return false;
    value[sizeof(value) - 1] = 0;
    *forced = std::strcmp(value, kForcedCPUValue) == 0;
    return true;
}

// Returns the stored decision, or probes and stores a new one. A GPU interface placed in gpu
// carries a reference that the caller must release; on a CPU result gpu is left null.
int32_t CAEHost::DecideRenderType(IVideoGPUEffect** gpu) {
    if (gpu) *gpu = nullptr;
    int32_t type = m_RenderType.load();
    if (type != RenderTypeUndecided) {
        bool forced = false;
        if (ReadForcedCPU(&forced)) {
            // A CPU decision from a probe that found no usable GPU stands
            // until "Forced CPU" changes: probing again would only fail again.
            const int seen = m_nSeenForcedCPU.exchange(forced ? 1 : 0);
            const bool standing = type == RenderTypeCPU && m_bGPUProbeFailed.load() && seen == (forced ? 1 : 0);
            if ((forced && type != RenderTypeCPU) || (!forced && type != RenderTypeGPU && !standing)) {
                m_RenderType.store(RenderTypeUndecided);
                type = RenderTypeUndecided;
            }
        }
    }
    // Without an OpenGL resource manager the answer is CPU, but nothing is stored, so a later call
    // can still decide otherwise.
    if (!m_pRManagerGL || type == RenderTypeCPU) return RenderTypeCPU;
    if (type == RenderTypeGPU) {
        void* answer = nullptr;
        if (!m_pEffect || m_pEffect->QueryInterface(IID_VideoGPUEffect, &answer) != S_OK || !answer) return RenderTypeCPU;
        if (gpu)
            *gpu = static_cast<IVideoGPUEffect*>(answer);
        else
            static_cast<IVideoGPUEffect*>(answer)->Release();
        return RenderTypeGPU;
    }
    if (type == RenderTypeUndecided) {
        bool forcedSetting = false;
        const bool known = ReadForcedCPU(&forcedSetting);
        CCritSectLock lock(m_FieldLock);
        IVideoGPUEffect* probe = nullptr;
        bool forced = false, gotContext = false;
        const bool usable = IsSupportedGL(m_pEffect, &probe, &forced, &gotContext);
        const bool onGPU = usable && !forced;
        // Without a context nothing was learnt: this render goes to the CPU
        // and the next one asks again.
        if (gotContext || !probe) {
            // Records whether the GPU was unusable, not whether the CPU was chosen. A usable GPU
            // passed over because of the setting is not a failure, so lifting the setting allows a
            // new probe.
            m_bGPUProbeFailed.store(!usable);
            // An unreadable setting is stored as -1, which equals neither 0 nor 1, so a CPU
            // decision made then does not stand once the setting can be read.
            m_nSeenForcedCPU.store(known ? (forcedSetting ? 1 : 0) : -1);
            m_RenderType.store(onGPU ? RenderTypeGPU : RenderTypeCPU);
        }
        // The probe's reference goes to the caller only for a GPU result that was asked for; in
        // the other cases it is released here.
        if (onGPU && gpu)
            *gpu = probe;
        else if (probe)
            probe->Release();
        return onGPU ? RenderTypeGPU : RenderTypeCPU;
    }
    return RenderTypeCPU;
}

bool CAEHost::IsSupportedGPU() { return DecideRenderType(nullptr) == RenderTypeGPU; }

// ---------------------------------------------------------------------------
// Sequence data and the dimension cache

bool CAEHost::IsNeedUseSequenceData() {
    if (!m_pEffect) return false;
    void* answer = nullptr;
    if (m_pEffect->QueryInterface(IID_EffectUniqueId, &answer) != S_OK || !answer) return false;
    static_cast<IUnknown*>(answer)->Release();
    return true;
}

// Gives the sequence a four-byte handle holding a random id, which GetIDFormSequenceData reads
// back for the host description. Existing data is disposed of first so it is not lost when
// replaced. With no out_data to receive the handle, it is disposed of again.
PF_Err CAEHost::SequenceSetup() {
    PF_Err err = PF_Err_NONE;
    if (IsNeedUseSequenceData()) {
        if (in_data && in_data->sequence_data) SequenceSetdown();
        PF_SuiteScoper<PF_HandleSuite2> suite(in_data, kPFHandleSuite, kPFHandleSuiteVersion2);
        PF_Handle handle = suite->host_new_handle ? suite->host_new_handle(sizeof(int32_t)) : nullptr;
        if (!handle) {
            err = PF_Err_OUT_OF_MEMORY;
        } else {
            if (out_data) out_data->sequence_data = handle;
            void* data = suite->host_lock_handle ? suite->host_lock_handle(handle) : nullptr;
            if (!data) {
                err = PF_Err_INVALID_CALLBACK;
            } else {
                const int32_t id = std::rand();
                std::memcpy(data, &id, sizeof(id));
                if (suite->host_unlock_handle) suite->host_unlock_handle(handle);
            }
            if (!out_data) suite->host_dispose_handle(handle);  // nowhere to keep it
        }
    }
    // Fills the dimension cache early. The result is ignored, so a size that is not yet known does
    // not make sequence setup fail.
    GetCachedData(nullptr);
    return err;
}

PF_Err CAEHost::SequenceResetup() {
    PF_Err err = PF_Err_NONE;
    // Existing sequence data is kept, and with it the id; new data is made only when there is
    // none.
    if (IsNeedUseSequenceData() && in_data && !in_data->sequence_data) err = SequenceSetup();
    GetCachedData(nullptr);
    return err;
}

PF_Err CAEHost::SequenceSetdown() {
    if (IsNeedUseSequenceData() && in_data && in_data->sequence_data) {
        DisposeHostHandle(in_data->sequence_data);
        // Both copies of the pointer are cleared so that neither side goes on to use or dispose of
        // the handle again.
        in_data->sequence_data = nullptr;
        if (out_data) out_data->sequence_data = nullptr;
    }
    return PF_Err_NONE;
}

int32_t CAEHost::GetIDFormSequenceData() {
    if (!in_data || !in_data->sequence_data) return 0;
    // Data shorter than the id is treated as having none, which keeps the copy below inside the
    // block.
    if (HostHandleSize(in_data->sequence_data) < sizeof(int32_t)) return 0;
    const void* data = LockHostHandle(in_data->sequence_data);
    if (!data) return 0;
    int32_t id = 0;
    std::memcpy(&id, data, sizeof(id));
    UnlockHostHandle(in_data->sequence_data);
    return id;
}

// Looks for a size in order: this object's cache, in_data, the first parameter, the shared map,
// and finally a layer checkout. When the effect has no point parameter or the application does not
// qualify, it returns success without writing to out, so callers should set out beforehand.
PF_Err CAEHost::GetCachedData(CG_ArbData* out) {
    if (!m_bHasPointParam || !IsPremiereCS4andAbove() || !in_data) return PF_Err_NONE;
    if (m_CachedDimensions.width > 0 && m_CachedDimensions.height > 0) {
        if (out) *out = m_CachedDimensions;
        return PF_Err_NONE;
    }
    int32_t width = in_data->width, height = in_data->height;
    if ((width <= 0 || height <= 0) && params && in_data->num_params > 0 && params[0]) {
        width = params[0]->u.ld.width;
        height = params[0]->u.ld.height;
    }
    const PF_ProgPtr key = in_data->effect_ref;
    if (width <= 0 || height <= 0) {
        bool found = false;
        {
            // Held for the lookup alone, so the checkout below does not call into the application
            // with the shared lock taken.
            CCritSectLock lock(g_DimensionLock);
            auto it = g_DimensionMap.find(key);
            if (it != g_DimensionMap.end()) {
                width = it->second.width;
                height = it->second.height;
                found = true;
            }
        }
        if (!found) {
            PF_ParamDef layer;
            const bool checkedOut = CheckoutLayer(0, in_data->current_time, &layer);
            width = layer.u.ld.width;
            height = layer.u.ld.height;
            if (width <= 0) width = height = 0;
            if (checkedOut) CheckinLayer(&layer);
        }
    }
    if (width <= 0 || height <= 0) return PF_Err_INTERNAL_STRUCT_DAMAGED;

    m_CachedDimensions = {width, height};
    {
        CCritSectLock lock(g_DimensionLock);
        // A key is queued only when it is new to the map, so each key appears once and the queue
        // keeps the order of first insertion that ClearCachedData depends on.
        if (g_DimensionMap.find(key) == g_DimensionMap.end()) g_ProgPtrList.push_back(key);
        g_DimensionMap[key] = m_CachedDimensions;
    }
    if (out) *out = m_CachedDimensions;
    return PF_Err_NONE;
}

// Trims the shared map in batches rather than on each insertion. Below 1000 entries nothing
// happens; at 1000 the 500 keys added first are dropped and 500 remain. Map and queue shrink
// together under one lock, which keeps them matched.
void CAEHost::ClearCachedData() {
    if (!m_bHasPointParam || !IsPremiereCS4andAbove()) return;
    CCritSectLock lock(g_DimensionLock);
    if (g_DimensionMap.size() < 1000) return;
    for (int i = 0; i < 500 && !g_ProgPtrList.empty(); ++i) {
        g_DimensionMap.erase(g_ProgPtrList.front());
        g_ProgPtrList.pop_front();
    }
}

// ---------------------------------------------------------------------------
// Commands served by the parameter, render and user-interface code



