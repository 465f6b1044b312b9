// A simulated Adobe application that loads an effect plug-in bundle and
// drives its EntryPointFunc: application profiles, suites present, missing
// or failing on demand, a ledger of memory handles and a record of calls.
// It is as strict as an application: worlds may have padded or bottom-up
// rows and formats of their own, point values are kept in pixels, handles
// count their locks, and misuse (unlocking an unlocked handle, disposing a
// handle twice or one it never made, releasing a suite not acquired) is
// recorded as a fault.
//
// The callbacks the application hands in carry no context, so one simulator
// is active per process at a time (the last one constructed).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <AdobeEffect.h>
#include <AdobeSuites.h>

namespace adobehost {

struct AppProfile {
    std::string label;
    A_long applId;
    A_short major;  // effect-interface version
    A_short minor;
    uint32_t appVersionMajor;  // answered by "MediaCore App Info Suite"
    uint32_t appVersionMinor;
};

// Profiles of the applications the plug-ins meet.
AppProfile PremiereProCS3();   // interface 12.4
AppProfile PremiereProCS4();   // interface 12.5
AppProfile PremiereProCS6();   // interface 13.2
AppProfile PremiereProCC();    // interface 13.4
AppProfile PremiereProCC2015();  // interface 13.6
AppProfile AfterEffects();
AppProfile PremiereElements();

enum class SuiteMode { Present, Missing, Failing };

// Error the failing suites answer.
constexpr PF_Err kSuiteFailure = 517;

class AdobeHost {
public:
    explicit AdobeHost(const AppProfile& profile);
    ~AdobeHost();
    AdobeHost(const AdobeHost&) = delete;
    AdobeHost& operator=(const AdobeHost&) = delete;

    // Loads <bundleDir>/Contents/MacOS/<Name> for a folder "<Name>.bundle".
    // The code stays loaded for the life of the process; tests that need a
    // fresh plug-in load a copy of the bundle.
    bool Load(const std::string& bundleDir);
    void Unload();
    bool IsLoaded() const { return m_entry != nullptr; }
    const std::string& LoadError() const { return m_loadError; }

    // Suites by name; every suite is present unless set otherwise.
    void SetSuiteMode(const std::string& name, SuiteMode mode);
    // Leaves the memory-handle callbacks of in_data empty.
    void SetHandleCallbacksPresent(bool present) { m_handleCallbacks = present; }

    // Row layout of the worlds made from now on: bytes of padding after each
    // row (filled with a guard value), and rows stored bottom-up (negative
    // row bytes).
    void SetRowLayout(int padding, bool bottomUp) {
        m_rowPadding = padding;
        m_bottomUp = bottomUp;
    }
    enum class World { Input, Second, Output };
    // Every pixel of a world set to `pixel` (4 bytes), padding left alone.
    void FillWorld(World world, const std::vector<uint8_t>& pixel);
    std::vector<uint8_t> WorldPixel(World world, int x, int y) const;
    // Whether the padding of every world still holds the guard value.
    bool GuardsIntact() const;

    // Input layer (parameter 0) and output world, 4 bytes per pixel.
    void SetInputLayer(int width, int height);
    void SetFrameSize(int width, int height);
    std::vector<uint8_t>& InputPixels() { return m_inputPixels; }
    PF_ParamDef& InputLayer() { return m_inputParam; }
    // The second input (the layer parameter the plug-in registers), same
    // size as the output by default; its check-out may be made to fail.
    void SetSecondLayer(int width, int height);
    std::vector<uint8_t>& SecondPixels() { return m_secondPixels; }
    std::vector<uint8_t>& OutputPixels() { return m_outputPixels; }
    void SetSecondCheckoutFails(bool fails) { m_secondFails = fails; }

    // The pixel format "PF World Suite" reports for a world (any world
    // without a format of its own gets the common one).
    void SetWorldPixelFormat(PF_PixelFormat format) { m_worldFormat = format; }
    void SetWorldPixelFormat(const PF_EffectWorld* world, PF_PixelFormat format) { m_worldFormats[world] = format; }
    PF_PixelFormat WorldPixelFormat(const PF_EffectWorld* world = nullptr) const;

    // Parameters the plug-in registered, behind the input layer (index 0).
    PF_Err AddParam(PF_ParamDef* def);
    PF_ParamDef* Param(size_t index);
    // Drawbot objects made by the supplier and not yet released.
    uintptr_t NewDrawObject();
    void ReleaseDrawObject(uintptr_t object);
    int LiveDrawObjects() const { return m_liveDrawObjects; }

    // The parameter-UI update: the definition's new value is kept.
    PF_Err UpdateParam(A_long index, const PF_ParamDef* def);
    size_t ParamCount() const { return m_paramPointers.size(); }
    // The addition of the n-th parameter fails (-1: none).
    void SetAddParamFailsAt(int n) { m_addParamFailsAt = n; }

    // Sends one command; extra is passed on unchanged. The plug-in gets
    // copies of the parameter definitions, as from an application: After
    // Effects takes back the ones marked changed, the others ignore writes to
    // them and the simulator counts such writes as faults.
    PF_Err Send(PF_Cmd cmd, void* extra = nullptr);
    // Parameter definitions the plug-in wrote into during commands in an
    // application that does not take them back ("<command> <index>").
    const std::vector<std::string>& DirectParamWrites() const { return m_directWrites; }
    // The effect reference of the next commands (the application's instance).
    void SetEffectRef(PF_ProgPtr ref) { m_effectRefOverride = ref; }
    // Sends one command with private copies of in_data and out_data, so
    // several threads can send at once (as the applications do).
    PF_Err SendFromThread(PF_Cmd cmd, void* extra = nullptr);
    PF_Err About() { return Send(PF_Cmd_ABOUT); }
    PF_Err GlobalSetup() { return Send(PF_Cmd_GLOBAL_SETUP); }
    PF_Err GlobalSetdown() { return Send(PF_Cmd_GLOBAL_SETDOWN); }

    // Time and pixel shape of the next commands.
    struct Timing {
        A_long current = 0;
        A_long step = 1;
        A_u_long scale = 30;
        A_long total = 30;
        A_long field = PF_Field_FRAME;
        PF_RationalScale pixelAspect = {1, 1};
        // Renders at a fraction of the full size: the worlds are that small,
        // in_data's size is the full one and point values are scaled by it.
        PF_RationalScale downsampleX = {1, 1};
        PF_RationalScale downsampleY = {1, 1};
    };
    Timing& Time() { return m_time; }

    PF_InData& InData() { return m_in; }
    PF_OutData& OutData() { return m_out; }
    const AppProfile& Profile() const { return m_profile; }

    // Calls the plug-in made, in order ("AcquireSuite PF ANSI Suite 1", ...).
    const std::vector<std::string>& Calls() const { return m_calls; }
    bool Called(const std::string& call) const;
    int CountCalls(const std::string& prefix) const;
    void ClearCalls() { m_calls.clear(); }

    // Handles alive, suites acquired and not released, layers checked out
    // and not checked in.
    size_t LiveHandles() const { return m_handles.size(); }
    int OpenSuites() const;
    int OpenSuites(const std::string& name) const;
    // Locks held on a handle, and handles locked now.
    int LockCount(PF_Handle handle) const;
    size_t LockedHandles() const;
    // Misuse of handles and suites seen so far ("dispose of a freed handle", ...).
    const std::vector<std::string>& Faults() const { return m_faults; }
    // The next allocations fail after `allowed` more succeed (-1: none fail);
    // locks fail while `fail` is set.
    void FailAllocationsAfter(int allowed) { m_allocationsLeft = allowed; }
    void SetLockFails(bool fail) { m_lockFails = fail; }
    // The definition as the plug-in handed it to the application (before the
    // application's own conversions), for the n-th added parameter.
    const PF_ParamDef* Added(size_t n) const { return n < m_added.size() ? &m_added[n] : nullptr; }
    int CheckedOutLayers() const { return m_checkedOut; }

    // Answers of the suites.
    const std::vector<A_long>& TransitionInputs() const { return m_transitionInputs; }
    const std::vector<PrPixelFormat>& PixelFormats() const { return m_pixelFormats; }

    // The active simulator (for the callbacks).
    static AdobeHost* Current();

    // Memory handles of the ledger.
    PF_Handle NewHandle(A_HandleSize size);
    void Fault(const std::string& what);
    void* LockHandle(PF_Handle handle);
    void UnlockHandle(PF_Handle handle);
    void DisposeHandle(PF_Handle handle);
    A_HandleSize HandleSize(PF_Handle handle);

    void Record(const std::string& call);
    SuiteMode ModeOf(const std::string& name) const;
    SPErr Acquire(const char* name, A_long version, const void** suite);
    SPErr ReleaseSuite(const char* name, A_long version);
    PF_Err Checkout(A_long index, PF_ParamDef* def);
    PF_Err Checkin(PF_ParamDef* def);
    void AddTransitionInput(A_long index) { m_transitionInputs.push_back(index); }
    void ClearPixelFormats() { m_pixelFormats.clear(); }
    void AddPixelFormat(PrPixelFormat format) { m_pixelFormats.push_back(format); }

    // Fills in_data as for a command (done by Send).
    void PrepareCommand();
    PF_ParamDef** Params() { return m_paramPointers.data(); }
    PF_LayerDef* Output() { return &m_output; }

private:
    void TakeBackParams(PF_Cmd cmd, std::vector<PF_ParamDef>& copies, const std::vector<PF_ParamDef>& before);
    const PF_LayerDef& WorldOf(World world) const;

    AppProfile m_profile;
    void* m_library = nullptr;
    PF_EntryPointFunc m_entry = nullptr;
    std::string m_loadError;

    PF_InData m_in;
    PF_OutData m_out;
    PF_UtilCallbacks m_utils;
    SPBasicSuite m_basic;
    bool m_handleCallbacks = true;
    std::map<std::string, SuiteMode> m_modes;
    std::map<std::string, int> m_openSuites;
    int m_rowPadding = 0;
    bool m_bottomUp = false;
    std::map<const PF_EffectWorld*, PF_PixelFormat> m_worldFormats;
    std::map<PF_Handle, int> m_locks;
    std::set<PF_Handle> m_freed;
    std::vector<std::string> m_faults;
    int m_allocationsLeft = -1;
    bool m_lockFails = false;
    std::deque<PF_ParamDef> m_added;

    std::vector<uint8_t> m_inputPixels;
    std::vector<uint8_t> m_outputPixels;
    PF_ParamDef m_inputParam;
    std::vector<uint8_t> m_secondPixels;
    PF_ParamDef m_secondParam;
    bool m_secondFails = false;
    std::deque<PF_ParamDef> m_registered;
    std::deque<std::string> m_texts;
    int m_addParamFailsAt = -1;
    Timing m_time;
    uintptr_t m_drawObjects = 0;
    int m_liveDrawObjects = 0;
    PF_PixelFormat m_worldFormat = PF_PixelFormat_ARGB32;
    std::vector<PF_ParamDef*> m_paramPointers;
    std::vector<std::string> m_directWrites;
    PF_ProgPtr m_effectRefOverride = nullptr;
    PF_LayerDef m_output;
    int m_checkedOut = 0;
    char m_effectRef = 0;

    mutable std::recursive_mutex m_lock;  // guards the records and the ledger
    std::map<PF_Handle, A_HandleSize> m_handles;
    std::vector<std::string> m_calls;
    std::vector<A_long> m_transitionInputs;
    std::vector<PrPixelFormat> m_pixelFormats;
};

}  // namespace adobehost
