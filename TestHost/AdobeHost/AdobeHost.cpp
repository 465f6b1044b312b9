/*
 * Runs a plug-in's effect entry point inside a simulated Adobe host and keeps what a test needs to
 * judge it: the calls made, the faults, and the counts of open suites, handles, locks and drawing
 * objects. Load finds the entry point and must succeed first; Send or SendFromThread then fills
 * the input block, hands over copies of the parameters and calls the plug-in. The plug-in calls
 * back through plain C functions and suite tables, which carry no object pointer and so reach the
 * simulator through g_Current. Many AdobeHost methods take one recursive mutex, because they call
 * each other, Record and Fault above all, while holding it.
 */
#include "AdobeHost.h"

#include <AdobeCustomUI.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <deque>

namespace adobehost {

namespace {

// Commands may arrive from several threads: the active simulator is read whole.
std::atomic<AdobeHost*> g_Current{nullptr};

// Trailing slashes are dropped first, since otherwise the part after the last slash would be
// empty: "/a/Foo.bundle/" gives "Foo.bundle". A path of slashes alone gives an empty name.
std::string FolderName(const std::string& path) {
    std::string p = path;
    while (!p.empty() && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// There is no null check, so a simulator must be current whenever a callback runs. The constructor
// and PrepareCommand both set it.
AdobeHost& Host() { return *g_Current.load(); }

// Forward multiplies by num/den, inverse by den/num. With a scale of 1/2, 100 becomes 50 and
// inverse turns 50 back into 100. The division truncates, so 101 becomes 50 and returns as 100.
PF_Fixed Scaled(PF_Fixed value, const PF_RationalScale& scale, bool inverse) {
    // A zero on either side would be a division by zero in one of the two directions, so such a
    // scale leaves the value alone.
    if (scale.num == 0 || scale.den == 0) return value;
    // The product is formed in 64 bits because a 16.16 fixed-point value times the scale can
    // exceed 32 bits before the division brings it down again.
    const int64_t v = inverse ? static_cast<int64_t>(value) * static_cast<int64_t>(scale.den) / scale.num
                              : static_cast<int64_t>(value) * scale.num / static_cast<int64_t>(scale.den);
    return static_cast<PF_Fixed>(v);
}

// Point values kept at full size, as a command at this downsampling sees
// them (or back).
void ScalePoint(PF_ParamDef& def, const PF_RationalScale& x, const PF_RationalScale& y, bool inverse) {
    // Parameter unions hold point fields only for this type; scaling another type would corrupt
    // whatever shares those bytes.
    if (def.param_type != PF_Param_POINT) return;
    def.u.td.x_value = Scaled(def.u.td.x_value, x, inverse);
    def.u.td.y_value = Scaled(def.u.td.y_value, y, inverse);
}


// Memory handle callbacks.
PF_Handle CbNewHandle(A_HandleSize size) { return Host().NewHandle(size); }
void* CbLockHandle(PF_Handle handle) { return Host().LockHandle(handle); }
void CbUnlockHandle(PF_Handle handle) { Host().UnlockHandle(handle); }
void CbDisposeHandle(PF_Handle handle) { Host().DisposeHandle(handle); }
A_HandleSize CbHandleSize(PF_Handle handle) { return Host().HandleSize(handle); }

// Parameter callbacks.
PF_Err CbCheckout(PF_ProgPtr, A_long index, A_long time, A_long, A_u_long, PF_ParamDef* def) {
    // Recorded before the checkout is tried, so a refused checkout also shows in the call list.
    // The time appears only in the record; the definition returned does not depend on it.
    Host().Record("checkout_param " + std::to_string(index) + " " + std::to_string(time));
    return Host().Checkout(index, def);
}
PF_Err CbCheckin(PF_ProgPtr, PF_ParamDef* def) {
    Host().Record("checkin_param");
    return Host().Checkin(def);
}
PF_Err CbAddParam(PF_ProgPtr, A_long index, PF_ParamDef* def) {
    // A null definition is still recorded, without a name, and AddParam then rejects it.
    Host().Record("add_param " + std::to_string(index) + (def ? " " + std::string(def->name) : std::string()));
    return Host().AddParam(def);
}
PF_Err CbRegisterUI(PF_ProgPtr, PF_CustomUIInfo* info) {
    // The value -1 marks a call made without an info structure.
    Host().Record("register_ui " + std::to_string(info ? info->events : -1));
    return PF_Err_NONE;
}

// Suite broker.
SPErr CbAcquireSuite(const char* name, A_long version, const void** suite) {
    return Host().Acquire(name, version, suite);
}
SPErr CbReleaseSuite(const char* name, A_long version) { return Host().ReleaseSuite(name, version); }

// A failing suite can still be acquired; its functions that ask here record the call and then
// return kSuiteFailure. A missing suite is already refused in Acquire.
bool Failing(const char* suite) { return Host().ModeOf(suite) == SuiteMode::Failing; }

// "PF ANSI Suite"
A_long AnsiSprintf(char* buffer, const char* format, ...) {
    Host().Record("sprintf");
    va_list args;
    va_start(args, format);
    // At most 256 bytes are written, the terminating zero included, so the caller's buffer must be
    // that large. The returned n is the length the whole text needs, which for 300 characters is
    // 300 although 255 were stored.
    const int n = std::vsnprintf(buffer, 256, format, args);
    va_end(args);
    return n;
}
// Suites are filled by field: their unused slots stay empty.
template <class Suite, class Fill>
Suite MakeSuite(Fill fill) {
    Suite suite;
    // Zeroing comes before the fill, so that a slot the fill does not set is a null pointer
    // instead of stack garbage.
    std::memset(&suite, 0, sizeof(suite));
    fill(suite);
    return suite;
}

const PF_ANSICallbacksSuite1 kAnsiSuite = MakeSuite<PF_ANSICallbacksSuite1>([](auto& s) { s.sprintf = AnsiSprintf; });

// "PF Handle Suite"
const PF_HandleSuite2 kHandleSuite = MakeSuite<PF_HandleSuite2>([](auto& s) {
    s.host_new_handle = CbNewHandle;
    s.host_lock_handle = CbLockHandle;
    s.host_unlock_handle = CbUnlockHandle;
    s.host_dispose_handle = CbDisposeHandle;
    s.host_get_handle_size = CbHandleSize;
});

// "PF Transition Suite"
PF_Err RegisterTransitionInput(PF_ProgPtr, A_long index) {
    Host().Record("RegisterTransitionInputParam " + std::to_string(index));
    // The failure check sits between recording and registering: the attempt is visible to the
    // test, but the transition input is not added.
    if (Failing(kPFTransitionSuite)) return kSuiteFailure;
    Host().AddTransitionInput(index);
    return PF_Err_NONE;
}
const PF_TransitionSuite1 kTransitionSuite = {RegisterTransitionInput};

// "PF Pixel Format Suite"
PF_Err AddPixelFormat(PF_ProgPtr, PrPixelFormat format) {
    Host().Record("AddSupportedPixelFormat " + std::to_string(format));
    if (Failing(kPFPixelFormatSuite)) return kSuiteFailure;
    Host().AddPixelFormat(format);
    return PF_Err_NONE;
}
PF_Err ClearPixelFormats(PF_ProgPtr) {
    Host().Record("ClearSupportedPixelFormats");
    if (Failing(kPFPixelFormatSuite)) return kSuiteFailure;
    Host().ClearPixelFormats();
    return PF_Err_NONE;
}
const PF_PixelFormatSuite1 kPixelFormatSuite = {AddPixelFormat, ClearPixelFormats};

// "MediaCore App Info Suite"
PF_Err GetAppInfo(A_long selector, void* answer) {
    Host().Record("GetAppInfo " + std::to_string(selector));
    // Only the application version selector is answered. Any other selector fails just as the
    // failing mode does, and the answer buffer stays untouched.
    if (Failing(kMediaCoreAppInfoSuite) || selector != kAppInfo_AppVersion || !answer) return kSuiteFailure;
    // The answer is two 32-bit numbers, major then minor, so the caller's buffer must hold 8
    // bytes.
    const uint32_t version[2] = {Host().Profile().appVersionMajor, Host().Profile().appVersionMinor};
    std::memcpy(answer, version, sizeof(version));
    return PF_Err_NONE;
}
const MediaCoreAppInfoSuite2 kAppInfoSuite = {GetAppInfo};

// "PF AE App Suite"
PF_Err AppGetBgColor(PF_App_Color* color) {
    Host().Record("PF_AppGetBgColor");
    if (Failing(kPFAppSuite)) return kSuiteFailure;
    *color = {0x1D1D, 0x1D1D, 0x1D1D};
    return PF_Err_NONE;
}
PF_Err AppGetColor(A_long type, PF_App_Color* color) {
    Host().Record("PF_AppGetColor " + std::to_string(type));
    if (Failing(kPFAppSuite)) return kSuiteFailure;
    // Each type from 0 to 15 gets its own grey, so a test can tell which colour was asked for:
    // type 3 gives 0x3000 in all three channels. The cast keeps 16 bits, so type 16 wraps to 0.
    const uint16_t v = static_cast<uint16_t>(0x1000 * type);
    *color = {v, v, v};
    return PF_Err_NONE;
}
const PFAppSuite6 kAppSuite = {AppGetBgColor, AppGetColor};

// "PF World Suite"
PF_Err WorldPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    Host().Record("PF_GetPixelFormat");
    if (Failing(kPFWorldSuite)) return kSuiteFailure;
    *format = Host().WorldPixelFormat(world);
    return PF_Err_NONE;
}
const PF_WorldSuite2 kWorldSuite = MakeSuite<PF_WorldSuite2>([](auto& s) { s.PF_GetPixelFormat = WorldPixelFormat; });

// "PF Param Utils Suite"
PF_Err UpdateParamUI(PF_ProgPtr, A_long index, const PF_ParamDef* def) {
    Host().Record("PF_UpdateParamUI " + std::to_string(index));
    if (Failing(kPFParamUtilsSuite)) return kSuiteFailure;
    return Host().UpdateParam(index, def);
}
const PF_ParamUtilsSuite2 kParamUtilsSuite = {UpdateParamUI};

// "PF Effect Custom UI Suite" and the Drawbot suites: every object is a
// counted token; drawing calls are recorded.
DRAWBOT_ObjectRef NewObject() { return reinterpret_cast<DRAWBOT_ObjectRef>(Host().NewDrawObject()); }
std::string Num(float v) {
    char text[32];
    // %g drops trailing zeros, so recorded calls compare as short text: 3.0 becomes "3" and 0.5
    // becomes "0.5". Six significant digits are kept.
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
    return text;
}
PF_Err GetDrawingReference(const void*, void** ref) {
    Host().Record("PF_GetDrawingReference");
    if (Failing(kPFEffectCustomUISuite)) return kSuiteFailure;
    *ref = reinterpret_cast<void*>(static_cast<uintptr_t>(0xD4A3));
    return PF_Err_NONE;
}
const PF_EffectCustomUISuite1 kCustomUISuite = {GetDrawingReference};
// Supplier and surface are fixed tokens that bypass NewObject, so they do not count as live
// objects and need no release.
SPErr GetSupplier(DRAWBOT_DrawRef, DRAWBOT_SupplierRef* out) {
    *out = reinterpret_cast<DRAWBOT_SupplierRef>(static_cast<uintptr_t>(0x5B));
    return 0;
}
SPErr GetSurface(DRAWBOT_DrawRef, DRAWBOT_SurfaceRef* out) {
    *out = reinterpret_cast<DRAWBOT_SurfaceRef>(static_cast<uintptr_t>(0x5F));
    return 0;
}
const DRAWBOT_DrawbotSuite1 kDrawSuite = {GetSupplier, GetSurface};
SPErr NewPen(DRAWBOT_SupplierRef, const DRAWBOT_ColorRGBA* c, float size, DRAWBOT_PenRef* out) {
    // Only the red channel enters the record, so expected strings for pens and brushes cannot tell
    // colours apart by green or blue.
    Host().Record("NewPen " + Num(c->red) + " " + Num(size));
    *out = NewObject();
    return 0;
}
SPErr NewBrush(DRAWBOT_SupplierRef, const DRAWBOT_ColorRGBA* c, DRAWBOT_BrushRef* out) {
    Host().Record("NewBrush " + Num(c->red));
    *out = NewObject();
    return 0;
}
SPErr DefaultFontSize(DRAWBOT_SupplierRef, float* size) {
    *size = 11.0f;
    return 0;
}
SPErr NewDefaultFont(DRAWBOT_SupplierRef, float, DRAWBOT_FontRef* out) {
    *out = NewObject();
    return 0;
}
SPErr NewPath(DRAWBOT_SupplierRef, DRAWBOT_PathRef* out) {
    *out = NewObject();
    return 0;
}
SPErr ReleaseObject(DRAWBOT_ObjectRef object) {
    // The token goes back to the number NewDrawObject issued, which is what the host's range check
    // works on.
    Host().ReleaseDrawObject(reinterpret_cast<uintptr_t>(object));
    return 0;
}
const DRAWBOT_SupplierSuite1 kSupplierSuite = MakeSuite<DRAWBOT_SupplierSuite1>([](auto& s) {
    s.NewPen = NewPen;
    s.NewBrush = NewBrush;
    s.GetDefaultFontSize = DefaultFontSize;
    s.NewDefaultFont = NewDefaultFont;
    s.NewPath = NewPath;
    s.ReleaseObject = ReleaseObject;
});
SPErr PaintRect(DRAWBOT_SurfaceRef, const DRAWBOT_ColorRGBA* c, const DRAWBOT_RectF32* r) {
    // Red is recorded on a 0 to 255 scale here, unlike in NewPen and NewBrush: a red of 1.0 gives
    // "255", followed by left, top, width and height.
    Host().Record("PaintRect " + Num(c->red * 255.0f) + " " + Num(r->left) + " " + Num(r->top) + " " +
                  Num(r->width) + " " + Num(r->height));
    return 0;
}
SPErr FillPath(DRAWBOT_SurfaceRef, DRAWBOT_BrushRef, DRAWBOT_PathRef, A_long) {
    Host().Record("FillPath");
    return 0;
}
SPErr StrokePath(DRAWBOT_SurfaceRef, DRAWBOT_PenRef, DRAWBOT_PathRef) {
    Host().Record("StrokePath");
    return 0;
}
SPErr DrawString(DRAWBOT_SurfaceRef, DRAWBOT_BrushRef, DRAWBOT_FontRef, const DRAWBOT_UTF16Char* text,
                 const DRAWBOT_PointF32* origin, A_long alignment, A_long, float) {
    std::string label;
    // Each UTF-16 unit is cut to one byte, so only ASCII labels are recorded faithfully. The loop
    // ends at the terminating zero or after 4096 units.
    for (A_long i = 0; text[i] && i < 4096; ++i) label += static_cast<char>(text[i]);
    Host().Record("DrawString " + label + " " + Num(origin->x) + " " + Num(origin->y) + " " +
                  std::to_string(alignment));
    return 0;
}
const DRAWBOT_SurfaceSuite1 kSurfaceSuite = MakeSuite<DRAWBOT_SurfaceSuite1>([](auto& s) {
    s.PaintRect = PaintRect;
    s.FillPath = FillPath;
    s.StrokePath = StrokePath;
    s.DrawString = DrawString;
});
// The path calls accept their geometry and drop it without a record. A test sees that a path was
// filled or stroked, not what shape it had.
SPErr MoveTo(DRAWBOT_PathRef, float, float) { return 0; }
SPErr LineTo(DRAWBOT_PathRef, float, float) { return 0; }
SPErr AddArc(DRAWBOT_PathRef, const DRAWBOT_PointF32*, float, float, float) { return 0; }
SPErr ClosePath(DRAWBOT_PathRef) { return 0; }
const DRAWBOT_PathSuite1 kPathSuite = MakeSuite<DRAWBOT_PathSuite1>([](auto& s) {
    s.MoveTo = MoveTo;
    s.LineTo = LineTo;
    s.AddArc = AddArc;
    s.Close = ClosePath;
});

struct SuiteEntry {
    const char* name;
    A_long version;
    const void* suite;
};

// Acquire searches this table for an exact name and version; a known name with another version
// counts as not found. A new suite becomes available to plug-ins once it has a row here.
const SuiteEntry kSuites[] = {
    {kPFANSISuite, kPFANSISuiteVersion1, &kAnsiSuite},
    {kPFHandleSuite, kPFHandleSuiteVersion2, &kHandleSuite},
    {kPFTransitionSuite, kPFTransitionSuiteVersion1, &kTransitionSuite},
    {kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1, &kPixelFormatSuite},
    {kMediaCoreAppInfoSuite, kMediaCoreAppInfoSuiteVersion2, &kAppInfoSuite},
    {kPFAppSuite, kPFAppSuiteVersion6, &kAppSuite},
    {kPFWorldSuite, kPFWorldSuiteVersion2, &kWorldSuite},
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &kParamUtilsSuite},
    {kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1, &kCustomUISuite},
    {kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, &kDrawSuite},
    {kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1, &kSupplierSuite},
    {kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1, &kSurfaceSuite},
    {kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, &kPathSuite},
};

AppProfile Premiere(const char* label, A_short major, A_short minor, uint32_t appMajor) {
    return {label, PF_ApplId_PremierePro, major, minor, appMajor, 0};
}

}  // namespace

AppProfile PremiereProCS3() { return Premiere("Premiere Pro CS3", 12, 4, 3); }
AppProfile PremiereProCS4() { return Premiere("Premiere Pro CS4", 12, 5, 4); }
AppProfile PremiereProCS6() { return Premiere("Premiere Pro CS6", 13, 2, 6); }
AppProfile PremiereProCC() { return Premiere("Premiere Pro CC", 13, 4, 7); }
AppProfile PremiereProCC2015() { return Premiere("Premiere Pro CC 2015", 13, 6, 9); }
AppProfile AfterEffects() { return {"After Effects", PF_ApplId_AfterEffects, 13, 7, 13, 0}; }
AppProfile PremiereElements() { return {"Premiere Elements", PF_ApplId_PremiereElements, 13, 2, 11, 0}; }

AdobeHost* AdobeHost::Current() { return g_Current.load(); }

AdobeHost::AdobeHost(const AppProfile& profile) : m_profile(profile) {
    // The newest simulator takes over the callbacks at once; PrepareCommand hands them back to an
    // older one when that one sends a command.
    g_Current = this;
    std::memset(&m_in, 0, sizeof(m_in));
    std::memset(&m_out, 0, sizeof(m_out));
    std::memset(&m_utils, 0, sizeof(m_utils));
    m_utils.host_new_handle = CbNewHandle;
    m_utils.host_lock_handle = CbLockHandle;
    m_utils.host_unlock_handle = CbUnlockHandle;
    m_utils.host_dispose_handle = CbDisposeHandle;
    m_utils.host_get_handle_size = CbHandleSize;
    m_basic = {CbAcquireSuite, CbReleaseSuite};
    std::memset(&m_inputParam, 0, sizeof(m_inputParam));
    std::memset(&m_output, 0, sizeof(m_output));
    // The layers are built after the blocks are zeroed: SetFrameSize writes the width and height
    // into m_in and the world into m_output, and a later memset would wipe them.
    SetInputLayer(8, 6);
    SetFrameSize(8, 6);
    SetSecondLayer(8, 6);
}

AdobeHost::~AdobeHost() {
    Unload();
    // Handles the plug-in never disposed of are freed here. The block goes first, because its
    // address is stored in the cell that is deleted next.
    for (auto& entry : m_handles) {
        std::free(*entry.first);
        delete entry.first;
    }
    AdobeHost* self = this;
    // The pointer is cleared only if it still names this simulator, so destroying an older one
    // does not cut off the callbacks of a newer one.
    g_Current.compare_exchange_strong(self, nullptr);
}

bool AdobeHost::Load(const std::string& bundleDir) {
    Unload();
    // The binary is expected to carry the bundle's name without its extension: "/a/Foo.bundle"
    // leads to "/a/Foo.bundle/Contents/MacOS/Foo". A name without ".bundle" is used whole.
    std::string name = FolderName(bundleDir);
    const size_t dot = name.rfind(".bundle");
    if (dot != std::string::npos) name.resize(dot);
    const std::string path = bundleDir + "/Contents/MacOS/" + name;
    // RTLD_NOW resolves the symbols at load, so an unresolved one makes dlopen fail here with a
    // message instead of stopping a later command. RTLD_LOCAL keeps the plug-in's symbols from
    // being used to resolve libraries loaded afterwards.
    m_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        const char* error = dlerror();
        m_loadError = error ? error : "dlopen failed";
        return false;
    }
    m_entry = reinterpret_cast<PF_EntryPointFunc>(dlsym(m_library, "EntryPointFunc"));
    // The library pointer stays set in this case; the missing entry point is what makes Load
    // return false and Send refuse commands.
    if (!m_entry) m_loadError = "no EntryPointFunc";
    return m_entry != nullptr;
}

// Like the applications, the simulator keeps a plug-in's code loaded for the
// life of the process once it was loaded; only the entry point is forgotten.
void AdobeHost::Unload() {
    m_library = nullptr;
    m_entry = nullptr;
}

void AdobeHost::SetSuiteMode(const std::string& name, SuiteMode mode) { m_modes[name] = mode; }

SuiteMode AdobeHost::ModeOf(const std::string& name) const {
    auto it = m_modes.find(name);
    // A suite nobody configured counts as present, so tests need to name only the suites they want
    // missing or failing.
    return it == m_modes.end() ? SuiteMode::Present : it->second;
}

SPErr AdobeHost::Acquire(const char* name, A_long version, const void** suite) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Record(std::string("AcquireSuite ") + name + " " + std::to_string(version));
    // The result is cleared before any check, so every refusal with a valid result pointer leaves
    // null there and not an old suite.
    if (suite) *suite = nullptr;
    if (!name || !suite || ModeOf(name) == SuiteMode::Missing) return kSuiteFailure;
    for (const SuiteEntry& entry : kSuites) {
        if (std::strcmp(entry.name, name) == 0 && entry.version == version) {
            *suite = entry.suite;
            // Counted per name and not per version, and ReleaseSuite counts down in the same way.
            // Acquiring a suite twice needs two releases before OpenSuites returns to 0.
            ++m_openSuites[name];
            return 0;
        }
    }
    return kSuiteFailure;
}

SPErr AdobeHost::ReleaseSuite(const char* name, A_long version) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Record(std::string("ReleaseSuite ") + name + " " + std::to_string(version));
    if (!name) return kSuiteFailure;
    int& open = m_openSuites[name];
    // A release beyond the number of acquisitions is a fault and leaves the count at 0, so it
    // cannot offset a suite that is still open in the total.
    if (open <= 0) {
        Fault(std::string("release of a suite not acquired: ") + name);
        return kSuiteFailure;
    }
    --open;
    return 0;
}

int AdobeHost::OpenSuites() const {
    int open = 0;
    for (const auto& entry : m_openSuites) open += entry.second;
    return open;
}

int AdobeHost::OpenSuites(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_openSuites.find(name);
    return it == m_openSuites.end() ? 0 : it->second;
}

void AdobeHost::Fault(const std::string& what) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_faults.push_back(what);
}

void AdobeHost::Record(const std::string& call) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_calls.push_back(call);
}

// The whole recorded text must match, arguments included; CountCalls is the one that matches by
// prefix.
bool AdobeHost::Called(const std::string& call) const {
    for (const std::string& c : m_calls)
        if (c == call) return true;
    return false;
}

// A prefix can match more than intended: "command 1" also counts "command 10", while "command "
// counts every command sent.
int AdobeHost::CountCalls(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : m_calls)
        if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

PF_Handle AdobeHost::NewHandle(A_HandleSize size) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Record("host_new_handle " + std::to_string(size));
    // Zero left means this allocation fails, a positive number is counted down, and a negative one
    // never runs out. With 2 left, two allocations get past this check and the third returns null.
    if (m_allocationsLeft == 0) return nullptr;
    if (m_allocationsLeft > 0) --m_allocationsLeft;
    // A size of 0 still gets one byte, since calloc may return null for 0 and that would look like
    // a failed allocation. The recorded size stays 0.
    void* block = std::calloc(size ? size : 1, 1);
    if (!block) return nullptr;
    auto handle = new void*(block);
    m_handles[handle] = size;
    // The allocator may hand out the address of a handle freed earlier. Without this erase, the
    // live handle would still be listed among the freed ones.
    m_freed.erase(handle);
    return handle;
}

void* AdobeHost::LockHandle(PF_Handle handle) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) {
        // The list of freed handles only serves to tell a use after disposal from a pointer this
        // simulator never issued; both return null.
        Fault(m_freed.count(handle) ? "lock of a freed handle" : "lock of a foreign handle");
        return nullptr;
    }
    // The simulated failure leaves the lock count alone, so the plug-in owes no unlock for it.
    if (m_lockFails) return nullptr;
    ++m_locks[handle];
    return *handle;
}

void AdobeHost::UnlockHandle(PF_Handle handle) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_handles.find(handle) == m_handles.end()) {
        Fault(m_freed.count(handle) ? "unlock of a freed handle" : "unlock of a foreign handle");
        return;
    }
    auto it = m_locks.find(handle);
    if (it == m_locks.end() || it->second == 0) {
        Fault("unlock of a handle that is not locked");
        return;
    }
    // The entry goes away at zero, so that the size of m_locks is the number of locked handles
    // LockedHandles reports.
    if (--it->second == 0) m_locks.erase(it);
}

void AdobeHost::DisposeHandle(PF_Handle handle) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Record("host_dispose_handle");
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) {
        Fault(m_freed.count(handle) ? "dispose of a freed handle" : "dispose of a foreign handle");
        return;
    }
    // The block is freed through the handle before the handle itself is deleted. Afterwards the
    // pointer serves only as a key for the lookups below and is not followed.
    std::free(*handle);
    delete handle;
    m_handles.erase(it);
    // Disposing of a locked handle is not a fault here; its locks are dropped with it.
    m_locks.erase(handle);
    m_freed.insert(handle);
}

A_HandleSize AdobeHost::HandleSize(PF_Handle handle) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_handles.find(handle);
    return it == m_handles.end() ? 0 : it->second;
}

int AdobeHost::LockCount(PF_Handle handle) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_locks.find(handle);
    return it == m_locks.end() ? 0 : it->second;
}

size_t AdobeHost::LockedHandles() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_locks.size();
}

namespace {

const uint8_t kGuard = 0xA5;

// A world of 4 bytes per pixel over zeroed pixels, rows padded with guard
// bytes and stored bottom-up when asked.
void MakeWorld(PF_LayerDef& ld, std::vector<uint8_t>& pixels, int width, int height, int padding, bool bottomUp) {
    // Negative sizes allocate nothing, yet the world keeps the width and height as given, so a
    // plug-in can be shown an odd size.
    const int w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    const int rowBytes = w * 4 + padding;
    pixels.assign(static_cast<size_t>(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y)
        std::memset(pixels.data() + static_cast<size_t>(y) * rowBytes + w * 4, kGuard, static_cast<size_t>(padding));
    std::memset(&ld, 0, sizeof(ld));
    ld.data = pixels.empty() ? nullptr
                             : pixels.data() + (bottomUp ? static_cast<size_t>(h - 1) * rowBytes : 0);
    ld.width = width;
    ld.height = height;
    // For 8 by 6 pixels with 4 bytes of padding a row takes 36 bytes and the buffer 216.
    // Bottom-up, data points at byte 180 and rowbytes is -36, so adding rowbytes walks from the
    // top row of the picture to the start of the buffer.
    ld.rowbytes = bottomUp ? -rowBytes : rowBytes;
    ld.pix_aspect_ratio = {1, 1};
}

void MakeLayer(PF_ParamDef& param, std::vector<uint8_t>& pixels, int width, int height, int padding,
               bool bottomUp) {
    std::memset(&param, 0, sizeof(param));
    param.param_type = PF_Param_LAYER;
    MakeWorld(param.u.ld, pixels, width, height, padding, bottomUp);
}

bool PaddingIntact(const PF_LayerDef& ld) {
    if (!ld.data) return true;
    // The row length is taken without its sign, because the padding lies after the pixels of each
    // row even when the rows run backwards in memory.
    const int row = std::abs(ld.rowbytes);
    for (int y = 0; y < ld.height; ++y) {
        const uint8_t* p = static_cast<const uint8_t*>(ld.data) + static_cast<ptrdiff_t>(y) * ld.rowbytes;
        for (int i = ld.width * 4; i < row; ++i)
            if (p[i] != kGuard) return false;
    }
    return true;
}

}  // namespace

// Padding and row order are read at this moment; changing them later has no effect on a layer
// until it is set again. The pixels start out as zeros each time.
void AdobeHost::SetInputLayer(int width, int height) {
    MakeLayer(m_inputParam, m_inputPixels, width, height, m_rowPadding, m_bottomUp);
}

void AdobeHost::SetFrameSize(int width, int height) {
    MakeWorld(m_output, m_outputPixels, width, height, m_rowPadding, m_bottomUp);
    // These values hold until PrepareCommand derives the full-size width and height from the
    // output world and the downsampling.
    m_in.width = width;
    m_in.height = height;
}

const PF_LayerDef& AdobeHost::WorldOf(World world) const {
    return world == World::Input ? m_inputParam.u.ld : world == World::Second ? m_secondParam.u.ld : m_output;
}

// The pixel must hold at least 4 bytes. The padding is not written, so the guard bytes survive a
// fill.
void AdobeHost::FillWorld(World world, const std::vector<uint8_t>& pixel) {
    const PF_LayerDef& ld = WorldOf(world);
    for (int y = 0; y < ld.height; ++y)
        for (int x = 0; x < ld.width; ++x)
            std::memcpy(static_cast<uint8_t*>(ld.data) + static_cast<ptrdiff_t>(y) * ld.rowbytes + 4 * x,
                        pixel.data(), 4);
}

// Row 0 is the top row in either storage order, because the signed rowbytes does the stepping. The
// coordinates are not checked and must lie inside the world.
std::vector<uint8_t> AdobeHost::WorldPixel(World world, int x, int y) const {
    const PF_LayerDef& ld = WorldOf(world);
    const uint8_t* p = static_cast<const uint8_t*>(ld.data) + static_cast<ptrdiff_t>(y) * ld.rowbytes + 4 * x;
    return std::vector<uint8_t>(p, p + 4);
}

bool AdobeHost::GuardsIntact() const {
    return PaddingIntact(m_inputParam.u.ld) && PaddingIntact(m_secondParam.u.ld) && PaddingIntact(m_output);
}

PF_PixelFormat AdobeHost::WorldPixelFormat(const PF_EffectWorld* world) const {
    auto it = m_worldFormats.find(world);
    // A format set for this very world wins; any other world reports the common one.
    return it == m_worldFormats.end() ? m_worldFormat : it->second;
}

PF_Err AdobeHost::Checkout(A_long index, PF_ParamDef* def) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!def) return PF_Err_BAD_CALLBACK_PARAM;
    if (index == 0) {
        *def = m_inputParam;
    } else if (index > 0 && static_cast<size_t>(index) < m_paramPointers.size()) {
        // Every registered layer parameter yields the one second layer, whatever its index. The
        // other types yield a copy of the kept definition.
        const PF_ParamDef& registered = *m_paramPointers[static_cast<size_t>(index)];
        if (registered.param_type == PF_Param_LAYER) {
            if (m_secondFails) return PF_Err_INVALID_INDEX;
            *def = m_secondParam;
        } else {
            *def = registered;
        }
    } else {
        return PF_Err_INVALID_INDEX;
    }
    // Counted only after a successful checkout, as a refused one needs no checkin.
    ++m_checkedOut;
    return PF_Err_NONE;
}

PF_Err AdobeHost::AddParam(PF_ParamDef* def) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!def) return PF_Err_BAD_CALLBACK_PARAM;
    // The limit is compared with the number already registered: with 2, two parameters are
    // accepted and the third is refused. The number does not grow on refusal, so later calls fail
    // too.
    if (m_addParamFailsAt >= 0 && static_cast<int>(m_registered.size()) == m_addParamFailsAt) return kSuiteFailure;
    // This copy stays as the plug-in passed it, while the one in m_registered is converted below.
    m_added.push_back(*def);
    m_registered.push_back(*def);
    PF_ParamDef& kept = m_registered.back();
    // Point values are given in percent of the layer and kept in its pixels.
    if (kept.param_type == PF_Param_POINT) {
        // In 16.16 fixed point, 50 percent is 3276800; times a width of 8 and divided by 100 this
        // gives 262144, which is 4.0 pixels. The product needs the 64 bits.
        const int64_t w = m_in.width, h = m_in.height;
        kept.u.td.x_value = static_cast<PF_Fixed>(static_cast<int64_t>(kept.u.td.x_value) * w / 100);
        kept.u.td.y_value = static_cast<PF_Fixed>(static_cast<int64_t>(kept.u.td.y_value) * h / 100);
        kept.u.td.x_dephault = static_cast<PF_Fixed>(static_cast<int64_t>(kept.u.td.x_dephault) * w / 100);
        kept.u.td.y_dephault = static_cast<PF_Fixed>(static_cast<int64_t>(kept.u.td.y_dephault) * h / 100);
    }
    // The application keeps its own copy of a popup's choices.
    if (kept.param_type == PF_Param_POPUP && kept.u.pd.namesptr) {
        m_texts.emplace_back(kept.u.pd.namesptr);
        kept.u.pd.namesptr = m_texts.back().c_str();
    }
    if (kept.param_type == PF_Param_CHECKBOX) kept.u.bd.nameptr = nullptr;
    // The value starts out as the default's own handle, not a copy, so both fields refer to the
    // same data.
    if (kept.param_type == PF_Param_ARBITRARY_DATA) kept.u.arb_d.value = kept.u.arb_d.dephault;
    // The table is rebuilt whole after each addition, with the input layer in slot 0. The first
    // parameter added therefore has index 1, which is the numbering Checkout and UpdateParam use.
    m_paramPointers.clear();
    m_paramPointers.push_back(&m_inputParam);
    for (PF_ParamDef& p : m_registered) m_paramPointers.push_back(&p);
    return PF_Err_NONE;
}

uintptr_t AdobeHost::NewDrawObject() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ++m_liveDrawObjects;
    // The increment comes before the return, so tokens start at 1 and 0 never stands for an
    // object.
    return ++m_drawObjects;
}

void AdobeHost::ReleaseDrawObject(uintptr_t object) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Zero and numbers beyond the last one issued are ignored, so a foreign token does not disturb
    // the live count.
    if (object != 0 && object <= m_drawObjects) --m_liveDrawObjects;
}

PF_Err AdobeHost::UpdateParam(A_long index, const PF_ParamDef* def) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Index 0 is refused because it is the input layer, which a plug-in cannot update as a
    // control.
    if (!def || index <= 0 || static_cast<size_t>(index) >= m_paramPointers.size()) return PF_Err_BAD_CALLBACK_PARAM;
    PF_ParamDef& kept = *m_paramPointers[static_cast<size_t>(index)];
    if (kept.param_type != def->param_type) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_ParamDef before = kept;
    kept = *def;
    // The plug-in's definition replaces the kept one, but the id stays the host's. Popup and
    // checkbox text pointers are put back below for the same reason: the kept ones must not change
    // to the plug-in's pointers.
    kept.uu.id = before.uu.id;
    // The plug-in works with downsampled points, so its values are scaled back up: at a scale of
    // 1/2, a point set to 50 is kept as 100.
    ScalePoint(kept, m_in.downsample_x, m_in.downsample_y, true);
    if (kept.param_type == PF_Param_POPUP) kept.u.pd.namesptr = before.u.pd.namesptr;
    if (kept.param_type == PF_Param_CHECKBOX) kept.u.bd.nameptr = before.u.bd.nameptr;
    return PF_Err_NONE;
}

void AdobeHost::SetSecondLayer(int width, int height) {
    MakeLayer(m_secondParam, m_secondPixels, width, height, m_rowPadding, m_bottomUp);
}

PF_ParamDef* AdobeHost::Param(size_t index) {
    return index < m_paramPointers.size() ? m_paramPointers[index] : nullptr;
}

PF_Err AdobeHost::Checkin(PF_ParamDef*) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The definition is ignored; only the balance against Checkout is kept, and it goes negative
    // if there are more checkins than checkouts.
    --m_checkedOut;
    return PF_Err_NONE;
}

// Send and SendFromThread call this before building CommandParams, which takes its downsampling
// from the block filled here.
void AdobeHost::PrepareCommand() {
    g_Current = this;
    m_in.inter.checkout_param = CbCheckout;
    m_in.inter.checkin_param = CbCheckin;
    m_in.inter.add_param = CbAddParam;
    m_in.inter.register_ui = CbRegisterUI;
    // With the callbacks switched off the pointer is null, which leaves the handle suite as the
    // way to allocate.
    m_in.utils = m_handleCallbacks ? &m_utils : nullptr;
    m_in.effect_ref = m_effectRefOverride ? m_effectRefOverride : reinterpret_cast<PF_ProgPtr>(&m_effectRef);
    m_in.version = {m_profile.major, m_profile.minor};
    m_in.appl_id = m_profile.applId;
    m_in.current_time = m_time.current;
    m_in.time_scale = m_time.scale;
    m_in.time_step = m_time.step;
    m_in.total_time = m_time.total;
    m_in.field = m_time.field;
    m_in.downsample_x = m_time.downsampleX;
    m_in.downsample_y = m_time.downsampleY;
    // The output world has the downsampled size, while the block states the full one: a world 8
    // wide at a scale of 1/2 gives 16.
    m_in.width = static_cast<A_long>(Scaled(m_output.width, m_time.downsampleX, true));
    m_in.height = static_cast<A_long>(Scaled(m_output.height, m_time.downsampleY, true));
    m_in.pixel_aspect_ratio = m_time.pixelAspect;
    m_in.pica_basicP = &m_basic;
    // Slot 0 must exist even before any parameter is added, so that the first command already
    // receives the input layer and num_params is 1.
    if (m_paramPointers.empty()) m_paramPointers.push_back(&m_inputParam);
    m_in.num_params = static_cast<A_long>(m_paramPointers.size());
}

namespace {

// The definitions handed to the plug-in for one command, and what they were.
struct CommandParams {
    std::vector<PF_ParamDef> copies;
    std::vector<PF_ParamDef> before;
    std::vector<PF_ParamDef*> pointers;

    CommandParams(const std::vector<PF_ParamDef*>& kept, const PF_RationalScale& x, const PF_RationalScale& y) {
        for (const PF_ParamDef* p : kept) {
            copies.push_back(*p);
            ScalePoint(copies.back(), x, y, false);
        }
        // Taken after scaling, so that the later comparison shows the plug-in's own writes and not
        // the change of scale.
        before = copies;
        // Addresses are gathered only once all copies are in place, because a growing vector may
        // move its elements. They refer to this object's vector, so a copied CommandParams would
        // still point into the original.
        for (PF_ParamDef& p : copies) pointers.push_back(&p);
    }
};

}  // namespace

PF_Err AdobeHost::Send(PF_Cmd cmd, void* extra) {
    if (!m_entry) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    PrepareCommand();
    // The output block starts with the current sequence data, so a plug-in that leaves the field
    // alone does not lose it when it is read back after the call.
    m_out.sequence_data = m_in.sequence_data;
    Record("command " + std::to_string(static_cast<int>(cmd)));
    CommandParams command(m_paramPointers, m_in.downsample_x, m_in.downsample_y);
    const PF_Err err = m_entry(cmd, &m_in, &m_out, command.pointers.data(), &m_output, extra);
    // The application keeps the sequence data the plug-in hands back.
    m_in.sequence_data = m_out.sequence_data;
    TakeBackParams(cmd, command.copies, command.before);
    return err;
}

void AdobeHost::TakeBackParams(PF_Cmd cmd, std::vector<PF_ParamDef>& copies, const std::vector<PF_ParamDef>& before) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A command that adds parameters leaves m_paramPointers longer than the copies made before it
    // ran, so only the entries present in all three are compared.
    const size_t count = std::min({copies.size(), before.size(), m_paramPointers.size()});
    for (size_t i = 0; i < count; ++i) {
        PF_ParamDef& copy = copies[i];
        if (std::memcmp(&copy, &before[i], sizeof(PF_ParamDef)) == 0) continue;
        // A changed value is accepted only under the After Effects profile and only with the
        // change flag set. Any other change is dropped and noted as command and index, so command
        // 8 writing parameter 2 gives "8 2".
        if (m_profile.applId == PF_ApplId_AfterEffects && (copy.uu.change_flags & PF_ChangeFlag_CHANGED_VALUE)) {
            PF_ParamDef& kept = *m_paramPointers[i];
            const A_long id = kept.uu.id;
            // The name pointer is saved before the assignment overwrites it, so that a popup keeps
            // pointing at the host's own copy of its choices.
            const char* names = kept.param_type == PF_Param_POPUP ? kept.u.pd.namesptr : nullptr;
            kept = copy;
            kept.uu.id = id;
            if (names) kept.u.pd.namesptr = names;
            continue;
        }
        m_directWrites.push_back(std::to_string(static_cast<int>(cmd)) + " " + std::to_string(i));
    }
}

// Works on local copies of the input and output blocks, so the plug-in's writes to them, sequence
// data included, are dropped when it returns. The output world and the kept parameters are still
// shared with other commands.
PF_Err AdobeHost::SendFromThread(PF_Cmd cmd, void* extra) {
    PF_InData in;
    PF_OutData out;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_entry) return PF_Err_INTERNAL_STRUCT_DAMAGED;
        PrepareCommand();
        in = m_in;
        out = m_out;
        Record("command " + std::to_string(static_cast<int>(cmd)));
    }
    std::vector<PF_ParamDef*> kept;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        kept = m_paramPointers;
    }
    CommandParams command(kept, in.downsample_x, in.downsample_y);
    // The mutex is not held during the call. Holding it would block the callbacks of every other
    // thread until this command ended, since a recursive mutex lets in only its owner.
    const PF_Err err = m_entry(cmd, &in, &out, command.pointers.data(), &m_output, extra);
    TakeBackParams(cmd, command.copies, command.before);
    return err;
}

}  // namespace adobehost
