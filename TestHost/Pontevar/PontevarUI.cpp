// Stand-in for the maker's custom-UI bundle: GetCustomUIWithManager gives a
// counted object. Test hooks report the live objects and the manager given.
// Built as variants: PONTEVAR_NO_ENTRY (no entry point), PONTEVAR_NULL_OBJECT
// (the entry point gives no object).
#include <SmartPtr.h>
#include <videofx.h>

#include <atomic>
#include <chrono>
#include <thread>

#define PONTEVAR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_nLiveObjects{0};
std::atomic<int> g_nEntryCalls{0};
IHalcrest* g_pLastManager = nullptr;
std::atomic<int> g_nEntryDelayMs{0};

class CCustomUI : public RefCounted<IUnknown> {
public:
    CCustomUI() { ++g_nLiveObjects; }

    int32_t QueryInterface(const _GUID& iid, void** out) override {
        return AnswerQuery(out, iid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr);
    }

private:
    ~CCustomUI() override { --g_nLiveObjects; }
};

}  // namespace

#ifndef PONTEVAR_NO_ENTRY
PONTEVAR_EXPORT IUnknown* GetCustomUIWithManager(IHalcrest* manager) {
    ++g_nEntryCalls;
    g_pLastManager = manager;
    // A slow entry, so that tests can call the library concurrently during it.
    if (const int ms = g_nEntryDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#ifdef PONTEVAR_NULL_OBJECT
    return nullptr;
#else
    return new CCustomUI();
#endif
}
#endif

PONTEVAR_EXPORT int PontevarTest_LiveObjects() { return g_nLiveObjects; }
PONTEVAR_EXPORT int PontevarTest_EntryCalls() { return g_nEntryCalls; }
PONTEVAR_EXPORT IHalcrest* PontevarTest_LastManager() { return g_pLastManager; }
PONTEVAR_EXPORT void PontevarTest_SetEntryDelay(int ms) { g_nEntryDelayMs = ms; }
