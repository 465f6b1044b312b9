// Hosts render several frames of one effect instance at once, each frame
// with render settings of its own. Two threads share one instance of every
// effect of the catalogue and every built-in (the overlay composites, which
// serialise their renders, aside), one thread rendering whole frames of
// square pixels and the other upper fields of narrow pixels; every frame
// must equal what the instance renders with those settings alone.
#include "Corvantis.h"
#include "EffectFactory.h"
#include "EffectTestSupport.h"
#include "VideoHostImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using TestHost::TestFrame;

struct Subject {
    std::string name;
    std::function<IVideoEffect*()> make;
};

// Every effect the catalogue and the built-in factory make, composites aside.
std::vector<Subject> Subjects() {
    const std::set<std::string> composites = {"Quick Pixelator", "Detail by Chroma", "Detail by Luma"};
    std::vector<Subject> subjects;
    CCorvantis* library = new CCorvantis;
    for (unsigned n = 0; n < 64; ++n) {
        IVideoEffect* effect = library->CreateEffect(n);
        if (!effect) continue;
        const std::string name = effect->GetName() ? effect->GetName() : "";
        const bool placeholder = effect->GetCaps() == 0;
        effect->Release();
        if (placeholder || composites.count(name)) continue;
        subjects.push_back({name, [n] {
                                CCorvantis* lib = new CCorvantis;
                                IVideoEffect* e = lib->CreateEffect(n);
                                lib->Release();
                                return e;
                            }});
    }
    library->Release();
    const std::pair<const char*, const char*> builtIns[] = {
        {"Tavrune Video Corvantis", "Touch Up"},         {"Tavrune Video Corvantis II", "Chroma Key"},
        {"Tavrune Video Corvantis IV", "Luma Key"},      {"Tavrune Video Corvantis V", "Alpha Processor"},
        {"Tavrune Video Corvantis VI", "Garbage Matte"},
    };
    for (const auto& b : builtIns)
        subjects.push_back({std::string(b.second) + " (built-in)",
                            [b] { return g_EffectFactory.CreateEffect(b.first, b.second); }});
    return subjects;
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Under the sanitizers a scope's fixed-size composite takes up to seconds:
// there the scopes stay off (their drawing keeps no state; the effects' own
// render state is touched either way).
constexpr bool kScopes = !kSanitized;

// Shows the effect's scope, or hides it.
void ShowScope(const std::string& name, TestHost::VideoHost& host, bool show) {
    if (name == "Gamma Corrector") host.SetChoice(2, show ? 1 : 0);
    if (name == "Davez Evaver Plus") host.SetChoice(5, show ? 1 : 0);
    if (name == "Legal Level") host.SetCheck(9, show);
    if (name == "Region Scope") host.SetChoice(5, show ? 1 : 6);
}

// Parameters under which the effect's picture depends on the pixel aspect
// or the field: the scopes shown, the box's corners rounded, the key's
// matte shrunk.
void ShowSettings(const std::string& name, TestHost::VideoHost& host) {
    ShowScope(name, host, kScopes);
    if (name == "Aspect Ratio") {
        host.SetSlider(0, 0.8f);
        host.SetSlider(1, 0.8f);
        host.SetSlider(2, 1.0f);
    }
    if (name == "Chroma Key (built-in)") host.SetSlider(5, 1.0f);
}

// The effects whose picture must differ between the two settings.
bool DependsOnSettings(const std::string& name) {
    static const std::set<std::string> scopes = {"Gamma Corrector", "Davez Evaver Plus", "Region Scope",
                                                 "Legal Level"};
    static const std::set<std::string> others = {"Aspect Ratio", "Proportion Helper", "Chroma Key (built-in)"};
    return others.count(name) != 0 || (kScopes && scopes.count(name) != 0);
}

RenderInfo Settings(int i) {
    RenderInfo info = efftest::ProgressiveInfo();
    info.flags = RI_Field | RI_PixelAspect;
    info.pixelAspect = i == 0 ? 1.0 : 0.9;
    info.field = i == 0 ? 3 : 1;
    return info;
}

// Runs f(0) and f(1) at once.
template <class F>
void OnTwoThreads(F& f) {
    std::thread a(f, 0), b(f, 1);
    a.join();
    b.join();
}

// Each setting is first rendered on an instance of its own (both at once);
// then each thread renders kRounds frames on the shared instance, or fewer
// once kBudget has passed: sanitized builds render slowly, and
// ThreadSanitizer sees the unordered accesses of one round each.
TEST(CatalogueConcurrency, RendersOfOneInstanceKeepTheirOwnSettings) {
    constexpr int kW = 64, kH = 48, kRounds = 12;
    constexpr std::chrono::milliseconds kBudget(50);
    TestFrame src(kW, kH, PF_BGRA8);
    efftest::FillPattern(src, 3);
    for (const Subject& subject : Subjects()) {
        SCOPED_TRACE(subject.name);
        IVideoEffect* effect = subject.make();
        ASSERT_NE(effect, nullptr);
        TestHost::VideoHost hosts[2];
        for (TestHost::VideoHost& host : hosts) {
            host.LoadDefaults(effect);
            ShowSettings(subject.name, host);
        }
        TestFrame want[2] = {TestFrame(kW, kH, PF_BGRA8), TestFrame(kW, kH, PF_BGRA8)};
        bool wantOk[2] = {false, false};
        auto alone = [&](int i) {
            IVideoEffect* own = subject.make();
            RenderInfo info = Settings(i);
            wantOk[i] = own && own->Render(&hosts[i], src.Ptr(), nullptr, want[i].Ptr(), &info);
            if (own) own->Release();
        };
        int wrong[2] = {0, 0};
        auto shared = [&](int i) {
            TestFrame dst(kW, kH, PF_BGRA8);
            const auto start = std::chrono::steady_clock::now();
            for (int n = 0; n < kRounds && (n == 0 || std::chrono::steady_clock::now() - start < kBudget); ++n) {
                RenderInfo info = Settings(i);
                const bool ok = effect->Render(&hosts[i], src.Ptr(), nullptr, dst.Ptr(), &info);
                if (ok != wantOk[i] || efftest::MaxDifference(dst, want[i]) != 0.0f) ++wrong[i];
            }
        };
        OnTwoThreads(alone);
        OnTwoThreads(shared);
        if (DependsOnSettings(subject.name)) {
            EXPECT_GT(efftest::MaxDifference(want[0], want[1]), 0.0f) << "the settings make no difference";
        }
        EXPECT_EQ(wrong[0], 0) << "whole frames";
        EXPECT_EQ(wrong[1], 0) << "fields";
        effect->Release();
    }
}

// A field code counts only with its flag (0x20): the effects that double the
// pixel aspect for fields render a record with flags 0x40 alone and field
// code 0 as a whole frame. The scopes show it.
TEST(CatalogueFieldCode, WithoutItsFlagTheFrameIsWhole) {
    constexpr int kW = 64, kH = 48;
    TestFrame src(kW, kH, PF_BGRA8);
    efftest::FillPattern(src, 3);
    int checked = 0;
    for (const Subject& subject : Subjects()) {
        if (subject.name != "Gamma Corrector" && subject.name != "Davez Evaver Plus" &&
            subject.name != "Region Scope" && subject.name != "Legal Level")
            continue;
        SCOPED_TRACE(subject.name);
        ++checked;
        IVideoEffect* effect = subject.make();
        ASSERT_NE(effect, nullptr);
        TestHost::VideoHost host;
        host.LoadDefaults(effect);
        ShowScope(subject.name, host, true);
        RenderInfo unflagged;
        std::memset(&unflagged, 0, sizeof(unflagged));
        unflagged.size = sizeof(unflagged);
        unflagged.flags = RI_PixelAspect;
        unflagged.pixelAspect = 1.0;
        RenderInfo whole = unflagged, field = unflagged;
        whole.flags = field.flags = RI_PixelAspect | RI_Field;
        whole.field = 3;
        field.field = 1;
        TestFrame got(kW, kH, PF_BGRA8), wantWhole(kW, kH, PF_BGRA8), asField(kW, kH, PF_BGRA8);
        ASSERT_TRUE(effect->Render(&host, src.Ptr(), nullptr, got.Ptr(), &unflagged));
        ASSERT_TRUE(effect->Render(&host, src.Ptr(), nullptr, wantWhole.Ptr(), &whole));
        ASSERT_TRUE(effect->Render(&host, src.Ptr(), nullptr, asField.Ptr(), &field));
        EXPECT_EQ(efftest::MaxDifference(got, wantWhole), 0.0f);
        EXPECT_GT(efftest::MaxDifference(asField, wantWhole), 0.0f) << "a flagged field differs";
        effect->Release();
    }
    EXPECT_EQ(checked, 4);
}

}  // namespace
