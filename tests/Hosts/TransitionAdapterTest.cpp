// The transition plug-ins in the simulated Adobe application.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdobeHost.h"
#include "BundleSandbox.h"
#include "HalcrestControl.h"

using namespace adobehost;

namespace {

const char kHalcrest[] = "Halcrest";

// The test-control interface of a loaded host bundle copy.
class HalcrestProbe {
public:
    explicit HalcrestProbe(const std::string& file) {
        // RTLD_NOLOAD only finds a library that is already in the process and never loads one.
        // When the bundle is not loaded the probe stays empty, so test it as a bool before using
        // the arrow.
        m_library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!m_library) return;
        auto get = reinterpret_cast<IUnknown* (*)()>(dlsym(m_library, "GetHalcrest"));
        if (IUnknown* object = get ? get() : nullptr) {
            void* control = nullptr;
            if (object->QueryInterface(IID_HalcrestTestControl, &control) == S_OK)
                m_control = static_cast<IHalcrestTestControl*>(control);
            // The control interface holds a reference of its own, so the first one can go at once.
            object->Release();
        }
    }
    ~HalcrestProbe() {
        // The interface is released before the library is closed, since its code is in that
        // library. While a probe lives it keeps the bundle loaded, so let it go out of scope
        // before checking for an unload.
        if (m_control) m_control->Release();
        if (m_library) dlclose(m_library);
    }
    IHalcrestTestControl* operator->() const { return m_control; }
    explicit operator bool() const { return m_control != nullptr; }

private:
    void* m_library = nullptr;
    IHalcrestTestControl* m_control = nullptr;
};

class TransitionAdapter : public ::testing::Test {
protected:
    // Copies the plug-in (and a host bundle from halcrestFrom, none when
    // empty) into the test's folder and loads the plug-in.
    void Start(const AppProfile& profile, const std::string& plugin = "Brakmoor",
               const std::string& halcrestFrom = TAVRUNE_BUNDLE_DIR) {
        const std::string bundle = sandbox.Copy(plugin);
        ASSERT_FALSE(bundle.empty()) << "cannot copy " << plugin;
        // An empty source leaves halcrestFile empty too, and HalcrestLoaded then answers false.
        if (!halcrestFrom.empty()) {
            const std::string copy = sandbox.Copy(kHalcrest, halcrestFrom);
            ASSERT_FALSE(copy.empty()) << "cannot copy the host bundle from " << halcrestFrom;
            halcrestFile = BundleSandbox::Executable(copy, kHalcrest);
        }
        host = std::make_unique<AdobeHost>(profile);
        ASSERT_TRUE(host->Load(bundle)) << host->LoadError();
    }
    // An application always ends with the global set-down.
    void TearDown() override {
        // Also runs after a test that has already sent its set-down, so a repeated set-down has to
        // be harmless.
        if (host && host->IsLoaded()) host->GlobalSetdown();
    }
    bool HalcrestLoaded() const { return !halcrestFile.empty() && BundleSandbox::IsLoaded(halcrestFile); }

    // Declared before the host and therefore destroyed after it: the folder is deleted only when
    // the application is gone.
    BundleSandbox sandbox;
    std::string halcrestFile;
    std::unique_ptr<AdobeHost> host;
};

// ---------------------------------------------------------------------------

struct AboutCase {
    const char* plugin;
    const char* text;
};

// GoogleTest finds this by argument type and uses it to print the parameter, instead of dumping
// its bytes.
void PrintTo(const AboutCase& c, std::ostream* os) { *os << c.plugin; }

class AboutText : public TransitionAdapter, public ::testing::WithParamInterface<AboutCase> {};

TEST_P(AboutText, NamesTheTransitionVersionAndFamily) {
    Start(PremiereProCC(), GetParam().plugin);
    EXPECT_EQ(host->About(), PF_Err_NONE);
    // The lines of the text are separated by a carriage return alone.
    EXPECT_STREQ(host->OutData().return_msg, GetParam().text);
    EXPECT_EQ(host->OpenSuites(), 0);
    EXPECT_FALSE(HalcrestLoaded()) << "about needs no host object";
}

INSTANTIATE_TEST_SUITE_P(Deliverables, AboutText,
                         ::testing::Values(AboutCase{"Brakmoor", "Brakmoor v1.0\rTransitions"},
                                           AboutCase{"Quadrisel", "Quadrisel v1.0\rTransitions"}));

TEST_F(TransitionAdapter, AboutWithoutAnsiSuiteReportsMissingSuite) {
    Start(PremiereProCC());
    host->SetSuiteMode(kPFANSISuite, SuiteMode::Missing);
    EXPECT_EQ(host->About(), PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(TransitionAdapter, IgnoredCommandsTouchNothing) {
    Start(PremiereProCC());
    for (int cmd : {2, 7, 10, 12, 16, 17, 18, 19, 20, 21, 25, 30, 1000}) {
        host->ClearCalls();
        EXPECT_EQ(host->Send(static_cast<PF_Cmd>(cmd)), PF_Err_NONE) << cmd;
        // The simulated application records the command itself, so a list with that one entry
        // means that the plug-in called nothing in return.
        EXPECT_EQ(host->Calls(), std::vector<std::string>{"command " + std::to_string(cmd)}) << cmd;
    }
    EXPECT_FALSE(HalcrestLoaded());
}

TEST_F(TransitionAdapter, ChangedParamWithoutExtraGives516BeforeAnything) {
    Start(PremiereProCC());
    EXPECT_EQ(host->Send(PF_Cmd_USER_CHANGED_PARAM, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    // The missing record is noticed before any suite is acquired or the host bundle is loaded.
    EXPECT_EQ(host->Calls(), std::vector<std::string>{"command 13"});
    EXPECT_FALSE(HalcrestLoaded());
}

// ---------------------------------------------------------------------------
// Global set-up per application, version and suite state.

struct SetupCase {
    const char* label;
    AppProfile (*profile)();
    const char* plugin;
    // When this is null all suites work normally and mode is not used.
    const char* suite;  // suite set to mode, or null
    SuiteMode mode;
    PF_Err result;
    // For a refusal with no suite named, the test expects out_flags to be 0 and does not look at
    // this field.
    A_long outFlags2;                   // checked when the set-up wrote flags
    // Parameter index of the transition's second input, as passed to the transition suite; empty
    // when registration does not happen.
    std::vector<A_long> inputs;         // transition inputs registered
    std::vector<PrPixelFormat> formats;  // pixel formats registered
    int alerts;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.label; }

class GlobalSetup : public TransitionAdapter, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(GlobalSetup, AnswersAsTheApplicationAndItsSuitesAllow) {
    const SetupCase& c = GetParam();
    Start(c.profile(), c.plugin);
    // The mode is set after loading and before the set-up, which is the command that acquires
    // these suites.
    if (c.suite) host->SetSuiteMode(c.suite, c.mode);

    ::testing::internal::CaptureStderr();
    const PF_Err err = host->GlobalSetup();
    // Ends the capture before the first check, so that messages from the checks themselves still
    // reach the console.
    const std::string alerts = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, c.result);
    // An unsupported application is refused before flags are written. A failing transition suite
    // is met later, when the flags are already out, so those rows expect flags together with the
    // error.
    if (c.result == PF_Err_NONE || c.suite) {
        EXPECT_EQ(host->OutData().my_version, 0x80001u);
        EXPECT_EQ(host->OutData().out_flags, 0x6008444);
        EXPECT_EQ(host->OutData().out_flags2, c.outFlags2);
    } else {
        EXPECT_EQ(host->OutData().out_flags, 0) << "a refused transition writes no flags";
    }
    EXPECT_EQ(host->TransitionInputs(), c.inputs);
    EXPECT_EQ(host->PixelFormats(), c.formats);
    int shown = 0;
    // Counts how often the warning title occurs, starting each search one character after the last
    // hit. One alert is expected for the CC profiles when the transition suite is unusable, and
    // none for CS6.
    for (size_t at = alerts.find("Transitions Warning"); at != std::string::npos;
         at = alerts.find("Transitions Warning", at + 1))
        ++shown;
    EXPECT_EQ(shown, c.alerts) << alerts;
    if (c.alerts) {
        EXPECT_NE(alerts.find("only compatible with Adobe Premiere Pro CC 7.1 or greater."), std::string::npos);
    }
    // These must hold on refused set-ups as well: each suite, handle and layer taken is given
    // back.
    EXPECT_EQ(host->OpenSuites(), 0);
    EXPECT_EQ(host->LiveHandles(), 0u);
    EXPECT_EQ(host->CheckedOutLayers(), 0);
}

const PrPixelFormat kBGRA = PrPixelFormat_BGRA_4444_8u;
// Brakmoor's dissolve takes float frames and renders on the GPU.
const A_long kFloatFlags2 = 0x408 | 0x1000 | 0x8000;

// Brakmoor: one slider and presets, so its second input is at 1 + 1 + 2 = 4;
// Quadrisel: six parameters and no presets, so at 6 + 2 = 8.
INSTANTIATE_TEST_SUITE_P(
    Applications, GlobalSetup,
    ::testing::Values(
        SetupCase{"ProCC_Brakmoor", PremiereProCC, "Brakmoor", nullptr, SuiteMode::Present, 0, kFloatFlags2, {4},
                  {kBGRA}, 0},
        SetupCase{"ProCC_Quadrisel", PremiereProCC, "Quadrisel", nullptr, SuiteMode::Present, 0, 0x408, {8}, {kBGRA},
                  0},
        SetupCase{"ProCS3_Brakmoor", PremiereProCS3, "Brakmoor", nullptr, SuiteMode::Present, 0, kFloatFlags2, {4},
                  {kBGRA}, 0},
        SetupCase{"ProCS6_Quadrisel", PremiereProCS6, "Quadrisel", nullptr, SuiteMode::Present, 0, 0x408, {8},
                  {kBGRA}, 0},
        SetupCase{"AfterEffects_Brakmoor", AfterEffects, "Brakmoor", nullptr, SuiteMode::Present, 512, 0, {}, {}, 0},
        SetupCase{"Elements_Quadrisel", PremiereElements, "Quadrisel", nullptr, SuiteMode::Present, 512, 0, {}, {},
                  0},
        SetupCase{"ProCC_TransitionFails", PremiereProCC, "Brakmoor", kPFTransitionSuite, SuiteMode::Failing, 512,
                  kFloatFlags2, {}, {}, 1},
        SetupCase{"ProCC2015_TransitionMissing", PremiereProCC2015, "Quadrisel", kPFTransitionSuite,
                  SuiteMode::Missing, 512, 0x408, {}, {}, 1},
        SetupCase{"ProCS6_TransitionFails", PremiereProCS6, "Brakmoor", kPFTransitionSuite, SuiteMode::Failing, 512,
                  kFloatFlags2, {}, {}, 0},
        SetupCase{"ProCC_PixelFormatFails", PremiereProCC, "Brakmoor", kPFPixelFormatSuite, SuiteMode::Failing, 0,
                  kFloatFlags2, {4}, {}, 0},
        SetupCase{"ProCC_PixelFormatMissing", PremiereProCC, "Brakmoor", kPFPixelFormatSuite, SuiteMode::Missing, 0,
                  kFloatFlags2, {4}, {}, 0},
        SetupCase{"ProCC_AppInfoMissing", PremiereProCC, "Quadrisel", kMediaCoreAppInfoSuite, SuiteMode::Missing, 0,
                  0x408, {8}, {kBGRA}, 0}),
    [](const ::testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.label); });

// The application is a supported one here, so the refusal comes from the absent host bundle alone.
TEST_F(TransitionAdapter, SetupWithoutHostBundleIsRefused) {
    Start(PremiereProCC(), "Brakmoor", "");
    EXPECT_EQ(host->GlobalSetup(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_TRUE(host->TransitionInputs().empty());
}

TEST_F(TransitionAdapter, HostBundleReceivesTheHostDescription) {
    Start(PremiereProCC());
    ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
    HalcrestProbe probe(halcrestFile);
    ASSERT_TRUE(probe);
    // The description is passed over once per set-up, not once per query.
    ASSERT_EQ(probe->GetHostDescriptionCount(), 1);
    HostDescription d;
    // Filled with a pattern first, so that a field the bundle did not write cannot pass for zero
    // or minus one.
    std::memset(&d, 0xAB, sizeof(d));
    ASSERT_TRUE(probe->GetHostDescription(&d));
    // Fields of the packed record are read into aligned locals.
    const int32_t size = d.size, flags = d.flags, sequenceId = d.sequenceId;
    const char* name = d.name;
    const uint64_t reserved = d.reserved;
    EXPECT_EQ(size, 56);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Adobe Premiere Pro");
    EXPECT_EQ(reserved, 0u);
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(sequenceId, 0);
    int32_t minusOne[3];
    // Copied out by bytes, since an array inside a packed record may not be aligned for int32_t.
    std::memcpy(minusOne, d.minusOne, sizeof(minusOne));
    for (int32_t v : minusOne) EXPECT_EQ(v, -1);
    for (uint8_t b : d.zero) EXPECT_EQ(b, 0);
}

// ---------------------------------------------------------------------------
// Global set-down.

struct SetdownCase {
    const char* label;
    const char* variant;  // folder under the variants, or "" for the plain bundle
    // Whether the bundle is still in the process after the set-down.
    bool staysLoaded;
};

void PrintTo(const SetdownCase& c, std::ostream* os) { *os << c.label; }

class GlobalSetdown : public TransitionAdapter, public ::testing::WithParamInterface<SetdownCase> {};

// The plug-in asks the bundle whether it may be unloaded. A bundle that lacks that function is
// unloaded like the plain one, while one that says no stays.
TEST_P(GlobalSetdown, ReleasesEverythingAndUnloadsTheHostBundleWhenAllowed) {
    const SetdownCase& c = GetParam();
    Start(PremiereProCC(), "Brakmoor",
          *c.variant ? std::string(HOSTS_VARIANT_DIR) + "/" + c.variant : std::string(TAVRUNE_BUNDLE_DIR));
    ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
    // Needed for the later check to mean something: a bundle that never loaded would also count as
    // unloaded.
    ASSERT_TRUE(HalcrestLoaded());
    EXPECT_EQ(host->GlobalSetdown(), PF_Err_NONE);
    EXPECT_EQ(HalcrestLoaded(), c.staysLoaded);
    EXPECT_EQ(host->LiveHandles(), 0u);
    EXPECT_EQ(host->OpenSuites(), 0);
}

INSTANTIATE_TEST_SUITE_P(HostBundles, GlobalSetdown,
                         ::testing::Values(SetdownCase{"Plain", "", false},
                                           SetdownCase{"WithoutCanUnload", "no-canunload", false},
                                           SetdownCase{"CannotUnload", "cannot-unload", true}),
                         [](const ::testing::TestParamInfo<SetdownCase>& info) {
                             return std::string(info.param.label);
                         });

// The first set-down leaves this variant in the process, so the second set-up meets a bundle that
// is already loaded and must still work.
TEST_F(TransitionAdapter, SetupAfterSetdownLoadsTheHostBundleAgain) {
    Start(PremiereProCC(), "Brakmoor", std::string(HOSTS_VARIANT_DIR) + "/cannot-unload");
    ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host->GlobalSetdown(), PF_Err_NONE);
    EXPECT_EQ(host->GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(host->GlobalSetdown(), PF_Err_NONE);
    EXPECT_TRUE(HalcrestLoaded());
}

// ---------------------------------------------------------------------------
// Sequence data: only for an effect that takes a unique id (Quadrisel's wipe).

TEST_F(TransitionAdapter, SequenceDataLivesFromSetupToSetdown) {
    Start(PremiereProCC(), "Quadrisel");
    ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host->Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
    PF_Handle data = host->InData().sequence_data;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(host->HandleSize(data), 4u);
    EXPECT_EQ(host->LiveHandles(), 1u);

    EXPECT_EQ(host->Send(PF_Cmd_SEQUENCE_RESETUP), PF_Err_NONE);
    // Comparing the handle itself, not just its presence, shows that the data was neither freed
    // nor made anew.
    EXPECT_EQ(host->InData().sequence_data, data) << "existing data is kept";
    EXPECT_EQ(host->LiveHandles(), 1u);

    EXPECT_EQ(host->Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
    // Still one handle, so the old one was disposed of and not just overwritten.
    EXPECT_EQ(host->LiveHandles(), 1u) << "a second set-up replaces the data";

    EXPECT_EQ(host->Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
    // The field is cleared along with the handle, so that a later command cannot use freed data.
    EXPECT_EQ(host->InData().sequence_data, nullptr);
    EXPECT_EQ(host->LiveHandles(), 0u);
    EXPECT_EQ(host->OpenSuites(), 0);
}

// Success without data: the command is accepted, and sequence_data stays null for an effect like
// this one.
TEST_F(TransitionAdapter, NoSequenceDataForAnEffectWithoutUniqueId) {
    Start(PremiereProCC(), "Brakmoor");
    ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(host->Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
    EXPECT_EQ(host->InData().sequence_data, nullptr);
    EXPECT_EQ(host->LiveHandles(), 0u);
}

TEST_F(TransitionAdapter, SequenceSetupWithoutHandleSuiteReportsMissingSuite) {
    Start(PremiereProCC(), "Quadrisel");
    ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
    // Taken away only after the global set-up, so the failure belongs to the sequence command.
    host->SetSuiteMode(kPFHandleSuite, SuiteMode::Missing);
    EXPECT_EQ(host->Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host->LiveHandles(), 0u);
}

// ---------------------------------------------------------------------------
// The command lock.

TEST_F(TransitionAdapter, LockedCommandsLeaveTheLockOnEveryPath) {
    Start(PremiereProCC(), "Brakmoor", "");
    // With no effect to run, the commands below return early, which is where a lock could be left
    // held.
    EXPECT_EQ(host->GlobalSetup(), PF_Err_INTERNAL_STRUCT_DAMAGED);  // no host bundle: no effect
    int changed = 1;
    for (PF_Cmd cmd : {PF_Cmd_RENDER, PF_Cmd_USER_CHANGED_PARAM})
        EXPECT_EQ(host->Send(cmd, cmd == PF_Cmd_USER_CHANGED_PARAM ? &changed : nullptr), PF_Err_NONE) << cmd;
    // Error paths leave the lock too: events and arbitrary data need their record.
    for (PF_Cmd cmd : {PF_Cmd_EVENT, PF_Cmd_ARBITRARY_CALLBACK})
        EXPECT_EQ(host->Send(cmd, nullptr), PF_Err_BAD_CALLBACK_PARAM) << cmd;
    // Another thread gets the lock: nothing was left held.
    auto other = std::async(std::launch::async, [&] { return host->Send(PF_Cmd_RENDER); });
    // The second thread matters, as a lock that its owner may take again would not show the
    // problem from this one. The wait is limited so that a held lock is reported as a failure.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "command lock left held";
    EXPECT_EQ(other.get(), PF_Err_NONE);
}

// Commands without the command lock, sent at once from several threads to a
// fresh plug-in, load the host bundle once: no manager reference is lost, so
// the set-down still unloads it.
TEST_F(TransitionAdapter, ConcurrentCommandsShareOneHostBundleLoad) {
    // No global set-up is sent, so the first sequence command to arrive has to load the bundle
    // itself.
    Start(PremiereProCC(), "Brakmoor");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Eight threads send ten commands each, 80 in all. Failures are counted in an atomic
            // and checked after the join.
            for (int i = 0; i < 10; ++i)
                if (host->SendFromThread(PF_Cmd_SEQUENCE_SETUP) != PF_Err_NONE) ++failures;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(HalcrestLoaded());
    EXPECT_EQ(host->GlobalSetdown(), PF_Err_NONE);
    // A single set-down must be enough; a second reference taken by a racing thread would keep the
    // bundle in the process.
    EXPECT_FALSE(HalcrestLoaded());
}

// Global set-up writes what the application is (its frame format, host
// name, second-frame order) while other threads render: each render reads
// those whole and renders as before.
TEST_F(TransitionAdapter, ConcurrentSetupAndRendersReadTheApplicationWhole) {
    Start(PremiereProCC2015(), "Brakmoor");
    ASSERT_EQ(host->Send(PF_Cmd_DO_DIALOG), PF_Err_NONE);  // loads the host bundle
    {
        // The CPU road only, and no GL context at all.
        HalcrestProbe probe(halcrestFile);
        // The probe can only find a loaded bundle, so the dialog command has to come first. Its
        // block ends before the threads start.
        ASSERT_TRUE(probe);
        probe->SetSetting("Transitions", 23, "Forced CPU", "yes");
        probe->SetGLContextOffered(false);
    }
    ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
    ASSERT_EQ(host->Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    // Set before the threads start, since they all render at this shared time.
    host->Time().current = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Four threads render 20 times each while one more repeats the global set-up 20 times.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (host->SendFromThread(PF_Cmd_RENDER) != PF_Err_NONE) ++failures;
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i)
            if (host->SendFromThread(PF_Cmd_GLOBAL_SETUP) != PF_Err_NONE) ++failures;
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(host->Faults().empty());
    HalcrestProbe probe(halcrestFile);
    // Offers the GL context again, undoing the setting made through the first probe.
    if (probe) probe->SetGLContextOffered(true);
}

}  // namespace
