// Adapter-wide state. Definition order here is the order of construction
// when the plug-in loads (and the reverse at unload).
#include "AEHost.h"
#include "Mac/LibLinkMac.h"

CEffectPreset CommonPreset;
CCritSect CommonPresetLock;
bool g_bFirstThread = false;
CLibLink EffectsLink;
std::map<PF_ProgPtr, CG_ArbData> g_DimensionMap;
std::list<PF_ProgPtr> g_ProgPtrList;
CCritSect g_DimensionLock;
TRString CAEHost::m_strHostName;
CCritSect CAEHost::m_PProLock;

std::atomic<int32_t> CAEHost::m_ApplId{0};
std::atomic<int32_t> CAEHost::m_NLEVersion{0};
CCritSect CAEHost::m_AppInfoLock;

std::atomic<PixelFormat> CAEHost::m_pfNativeFormat{PF_ARGB8};
std::atomic<bool> CAEHost::m_bFlippedFlag{true};
std::atomic<bool> CAEHost::bNeedSwapChannelsForSecondTransitionFrame{true};
std::atomic<const char*> CAEHost::m_pszHostName{""};
std::atomic<bool> CAEHost::m_bGPUProbeFailed{false};
std::atomic<int> CAEHost::m_nSeenForcedCPU{-1};
