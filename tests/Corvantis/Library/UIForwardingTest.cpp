// The custom-UI bundle holders and the forwarding export, with the stand-in
// bundle in the folder this test build gives the holder.
#include "FakeManager.h"

#include <Corvantis.h>
#include <LibraryGlobals.h>
#include <PontevarBundle.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The folder comes from the build and holds one subfolder per variant, so "Working" gives
// <folder>/Working/PontevarUI.bundle.
const std::string kVariants = PONTEVAR_TEST_DIR;

std::string BundlePath(const char* variant) { return kVariants + "/" + variant + "/PontevarUI.bundle"; }

// Keeps the stand-in's code mapped so its test hooks can be read even after
// a holder has unloaded it.
class StandIn {
public:
    // Opens the binary inside the bundle directly. The loader counts opens of an image, so a
    // holder's unload leaves it mapped as long as this handle is open. RTLD_LOCAL keeps its
    // symbols out of the global lookup, which is why the hooks are found through the handle.
    explicit StandIn(const char* variant)
        : m_handle(dlopen((BundlePath(variant) + "/Contents/MacOS/PontevarUI").c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~StandIn() {
        if (m_handle) dlclose(m_handle);
    }
    // To be checked before any hook is used, since the lookups need a valid handle.
    bool ok() const { return m_handle != nullptr; }
    int LiveObjects() { return Call<int>("PontevarTest_LiveObjects"); }
    int EntryCalls() { return Call<int>("PontevarTest_EntryCalls"); }
    IHalcrest* LastManager() { return Call<IHalcrest*>("PontevarTest_LastManager"); }
    void SetEntryDelay(int ms) {
        if (auto f = reinterpret_cast<void (*)(int)>(dlsym(m_handle, "PontevarTest_SetEntryDelay"))) f(ms);
    }

private:
    // A hook that is not found gives R(): 0 for a number, null for a pointer.
    template <class R>
    R Call(const char* name) {
        auto f = reinterpret_cast<R (*)()>(dlsym(m_handle, name));
        return f ? f() : R();
    }
    void* m_handle;
};

// Takes over the caller's reference to url and releases it, so the result of a Create function can
// be passed straight in. A null url becomes the text "<null>", which lets the table below list
// failures next to paths.
std::string PathOf(CFURLRef url) {
    if (!url) return "<null>";
    CFStringRef s = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    char buffer[4096] = {};
    CFStringGetCString(s, buffer, sizeof(buffer), kCFStringEncodingUTF8);
    CFRelease(s);
    CFRelease(url);
    // Trailing slashes are cut so that "~" and "~/" compare equal to the same home folder; the
    // size check keeps a lone "/".
    std::string path = buffer;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

TEST(BaseBundle, TildeRule) {
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    // Copied at once, because getpwuid returns static storage that a later user lookup may
    // overwrite.
    const std::string home = me->pw_dir;
    const std::string user = me->pw_name;
    struct Case {
        std::string path, expected;
    };
    // A tilde alone or with the current user's name becomes the home folder, and a path without
    // one passes unchanged. An unknown user, with or without a rest, and an empty path give no
    // URL.
    const Case cases[] = {
        {"~", home},
        {"~/", home},
        {"~/a/b", home + "/a/b"},
        {"~" + user, home},
        {"~" + user + "/c", home + "/c"},
        {"/plain/folder", "/plain/folder"},
        {"~no_such_user_tavrune", "<null>"},
        {"~no_such_user_tavrune/x", "<null>"},
        {"", "<null>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathOf(Common::BaseBundle::CreateURLFromPath(TRString(c.path.c_str()))), c.expected) << c.path;
}

TEST(BaseBundle, LoadAndLookUp) {
    Common::BaseBundle bundle;
    // A lookup before any load has to give null.
    EXPECT_EQ(bundle.getProcAddress("GetCustomUIWithManager"), nullptr);
    EXPECT_FALSE(bundle.load(TRString("")));
    EXPECT_FALSE(bundle.load(TRString((kVariants + "/Missing/PontevarUI.bundle").c_str())));
    EXPECT_FALSE(bundle.load(TRString("~no_such_user_tavrune/PontevarUI.bundle")));
    // Checked after three failed loads in a row: none may leave the bundle half loaded, and the
    // good load that follows must still work.
    EXPECT_FALSE(bundle.isLoaded());

    ASSERT_TRUE(bundle.load(TRString(BundlePath("Working").c_str())));
    EXPECT_TRUE(bundle.isLoaded());
    EXPECT_STREQ(bundle.getPath().ConstData(), BundlePath("Working").c_str());
    EXPECT_NE(bundle.getProcAddress("GetCustomUIWithManager"), nullptr);
    EXPECT_EQ(bundle.getProcAddress("NoSuchEntry"), nullptr);
    EXPECT_EQ(bundle.getProcAddress(nullptr), nullptr);
    bundle.unload();
    EXPECT_FALSE(bundle.isLoaded());
    EXPECT_TRUE(bundle.getPath().IsEmpty());
}

TEST(PontevarUIBundle, KeepsTheObjectAndReleasesItOnUnload) {
    StandIn standIn("Working");
    ASSERT_TRUE(standIn.ok());
    FakeManager manager;
    const int before = standIn.EntryCalls();
    {
        Common::PontevarUIBundle holder;
        ASSERT_TRUE(holder.load(TRString(BundlePath("Working").c_str()), &manager));
        EXPECT_TRUE(holder.isLoaded());
        EXPECT_NE(holder.getCustomUI(), nullptr);
        EXPECT_EQ(standIn.LastManager(), &manager);
        EXPECT_EQ(standIn.EntryCalls(), before + 1);
        EXPECT_EQ(standIn.LiveObjects(), 1);
        holder.unload();
        EXPECT_EQ(holder.getCustomUI(), nullptr);
        EXPECT_FALSE(holder.isLoaded());
        // Readable after the unload only because standIn still holds the image open.
        EXPECT_EQ(standIn.LiveObjects(), 0);
        // Loaded a second time so that the destructor has an object to release at the end of this
        // block.
        ASSERT_TRUE(holder.load(TRString(BundlePath("Working").c_str()), &manager));
    }
    EXPECT_EQ(standIn.LiveObjects(), 0);  // the destructor released it
}

TEST(PontevarUIBundle, BundlesWithoutAnObjectLeaveItUnloaded) {
    // Each of these must fail to load and leave the holder looking unused: not loaded and without
    // an object.
    for (const char* variant : {"NoEntry", "NullObject", "Missing"}) {
        Common::PontevarUIBundle holder;
        EXPECT_FALSE(holder.load(TRString(BundlePath(variant).c_str()), nullptr)) << variant;
        EXPECT_FALSE(holder.isLoaded()) << variant;
        EXPECT_EQ(holder.getCustomUI(), nullptr) << variant;
    }
}

// The export loads the bundle from the holder's folder once and hands out
// the same object, without a new reference, on every call.
TEST(GetCustomUIWithManager, LoadsOnceAndForwards) {
    StandIn standIn("Working");
    ASSERT_TRUE(standIn.ok());
    FakeManager manager;
    // The single entry call expected below is counted from here, so nothing in this process may
    // have called the export earlier.
    const int before = standIn.EntryCalls();
    // Several first calls at once, during a slow load, still load the bundle
    // once, and every caller receives it.
    standIn.SetEntryDelay(50);
    // A starting gate: the threads spin until all eight exist, so that their first calls overlap.
    std::atomic<bool> go{false};
    // Sized before the threads start. Each one writes its own element, so no lock is needed, and
    // the joins come before the reads.
    std::vector<IUnknown*> got(8, nullptr);
    std::vector<std::thread> callers;
    for (size_t i = 0; i < got.size(); ++i)
        callers.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            got[i] = GetCustomUIWithManager(&manager);
        });
    go = true;
    for (std::thread& t : callers) t.join();
    standIn.SetEntryDelay(0);
    IUnknown* ui = got[0];
    ASSERT_NE(ui, nullptr);
    for (IUnknown* each : got) EXPECT_EQ(each, ui);
    EXPECT_EQ(standIn.LastManager(), &manager);
    EXPECT_EQ(GetCustomUIWithManager(&manager), ui);
    EXPECT_TRUE(CCorvantis::LoadPontevarUILibrary());
    // Eight calls from the threads, one more after them and the direct load request add up to one
    // call of the bundle's entry.
    EXPECT_EQ(standIn.EntryCalls(), before + 1);
    EXPECT_EQ(standIn.LiveObjects(), 1);
    EXPECT_TRUE(g_bPontevarUITriedToLoad);
    EXPECT_TRUE(CanUnloadDLLNow());  // the UI object is not one of the library's
}

}  // namespace
