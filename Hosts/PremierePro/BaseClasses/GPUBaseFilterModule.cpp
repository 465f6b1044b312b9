/*
 * Connects Premiere Pro's GPU filter calls to an effect object created by the loaded effect
 * manager. The constructor creates the effect and counts its parameters, and Initialize then
 * acquires the application's suites and decides whether the device can be used. Render publishes
 * its parameters in a member for as long as InternalRender runs, which is what lets the effect
 * call back into GetParam and read values at the current clip time. GetEffectRenderInfo adds
 * aspect, rate and timing from the same suites. Suites are held from Initialize until the next
 * Initialize or the destructor.
 */
#include "GPUBaseFilterModule.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "AEHost.h"
#include "Mac/LibLinkMac.h"

namespace {

const uint32_t kCapsSecondInput = 0x2;
const uint32_t kCapsUnboundedPoint = 0x40000;

// Acquires one suite through the application's broker; null when refused.
template <class Suite>
const Suite* AcquireSuite(SPBasicSuite* basic, const char* name, A_long version) {
    // A missing broker, a missing function and a refusal give the same null, so callers have one
    // case to test. Each suite obtained here must be given back through ReleaseSuite with the same
    // name and version.
    const void* suite = nullptr;
    if (!basic || !basic->AcquireSuite || basic->AcquireSuite(name, version, &suite) != 0) return nullptr;
    return static_cast<const Suite*>(suite);
}

void ReleaseSuite(SPBasicSuite* basic, const void* suite, const char* name, A_long version) {
    if (basic && suite && basic->ReleaseSuite) basic->ReleaseSuite(name, version);
}

}  // namespace

GPUBaseFilterModule::GPUBaseFilterModule() {
    // Without a loaded manager m_pEffect stays null and the parameter count stays 0, so GetParam
    // refuses each index.
    if (IHalcrest2* manager = EffectsLink.GetLoadedManager())
        m_pEffect = manager->CreateEffect(g_szFamilyName, static_cast<int>(g_nEffectID));
    if (m_pEffect) {
        EffectParam first;
        std::memset(&first, 0, sizeof(first));
        // Asking for the first preset is only a test of whether there are any; the data itself is
        // dropped. The answer shifts parameter positions in GetParam.
        m_bHasPresets = m_pEffect->EnumPresetData(0, 0, &first);
        m_bIsTransition = (m_pEffect->GetCaps() & kCapsSecondInput) != 0;
        EffectParamSetup setup;
        // The table has 255 one-byte entries, so the indices 0 to 254 fit their type. Counting
        // ends at the first index the effect refuses, which makes m_nEffectParams the length of an
        // unbroken run from 0.
        for (unsigned i = 0; i < sizeof(m_Delta); ++i) {
            std::memset(&setup, 0, sizeof(setup));
            if (!m_pEffect->EnumParam(i, &setup)) break;
            m_Delta[i] = static_cast<uint8_t>(i);
            m_nEffectParams = i + 1;
        }
    }
    SetRManagerGL(EffectsLink.GetResourceManagerGL());
    m_bRManagerFromLink = m_pRManagerGL != nullptr;
}

GPUBaseFilterModule::~GPUBaseFilterModule() {
    if (m_pEffect) m_pEffect->Release();
    m_pEffect = nullptr;
    ReleaseSuites();
    // The manager goes back to the link that lent it; nothing is released.
    SetRManagerGL(nullptr);
    m_bRManagerFromLink = false;
}

// Safe to repeat, since the pointers are cleared and ReleaseSuite skips null. It gives the suites
// back through m_pBasic, so it must run before that member is replaced.
void GPUBaseFilterModule::ReleaseSuites() {
    ReleaseSuite(m_pBasic, m_pGPUDeviceSuite, kPrSDKGPUDeviceSuite, kPrSDKGPUDeviceSuiteVersion);
    ReleaseSuite(m_pBasic, m_pMemoryManagerSuite, kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
    ReleaseSuite(m_pBasic, m_pPPixSuite, kPrSDKPPixSuite, kPrSDKPPixSuiteVersion);
    ReleaseSuite(m_pBasic, m_pVideoSegmentSuite, kPrSDKVideoSegmentSuite, kPrSDKVideoSegmentSuiteVersion);
    m_pGPUDeviceSuite = nullptr;
    m_pMemoryManagerSuite = nullptr;
    m_pPPixSuite = nullptr;
    m_pVideoSegmentSuite = nullptr;
}

// The information suite is needed only here, so it is acquired and released within the call. If it
// is refused, identifier, version and host name keep their earlier values.
void GPUBaseFilterModule::SetAppInfo() {
    const auto* suite =
        AcquireSuite<MediaCoreAppInfoSuite2>(m_pBasic, kMediaCoreAppInfoSuite, kMediaCoreAppInfoSuiteVersion2);
    if (!suite) return;
    if (suite->GetAppInfo) {
        int32_t id = 0;
        // The answers go into locals first, so a failed query leaves the members as they were. For
        // the identifier that is the Premiere Pro default, which also leads to the last name
        // below.
        if (suite->GetAppInfo(kAppInfo_AppFourCC, &id) == 0) m_ApplId = id;
        uint32_t version[2] = {0, 0};
        if (suite->GetAppInfo(kAppInfo_AppVersion, version) == 0) std::memcpy(m_AppVersion, version, sizeof(version));
    }
    ReleaseSuite(m_pBasic, suite, kMediaCoreAppInfoSuite, kMediaCoreAppInfoSuiteVersion2);
    if (m_ApplId == PF_ApplId_AfterEffects)
        m_strHostName = TRString("Adobe After Effects");
    else if (m_ApplId == PF_ApplId_PremiereElements)
        m_strHostName = TRString("Adobe Premiere Elements");
    else
        m_strHostName = TRString("Adobe Premiere Pro");
}

// Succeeds only if the four suites and the device information were obtained, the host object
// accepts the GPU and the device runs OpenCL. After the argument checks the remaining steps run
// even when a suite is missing, and the outcome is decided at the end.
prSuiteError GPUBaseFilterModule::Initialize(PrGPUFilterInstance* instance) {
    if (!instance || !instance->piSuites || !instance->piSuites->utilFuncs ||
        !instance->piSuites->utilFuncs->getSPBasicSuite)
        return suiteError_InvalidParms;
    auto* basic = static_cast<SPBasicSuite*>(instance->piSuites->utilFuncs->getSPBasicSuite());
    if (!basic) return suiteError_InvalidParms;
    ReleaseSuites();  // a second initialisation starts afresh
    m_pBasic = basic;
    m_TimelineID = static_cast<PrTimelineID>(instance->inTimelineID);
    m_NodeID = instance->inNodeID;
    m_DeviceIndex = instance->inDeviceIndex;

    m_pGPUDeviceSuite = AcquireSuite<PrSDKGPUDeviceSuite>(basic, kPrSDKGPUDeviceSuite, kPrSDKGPUDeviceSuiteVersion);
    m_pMemoryManagerSuite =
        AcquireSuite<PrSDKMemoryManagerSuite>(basic, kPrSDKMemoryManagerSuite, kPrSDKMemoryManagerSuiteVersion);
    m_pPPixSuite = AcquireSuite<PrSDKPPixSuite>(basic, kPrSDKPPixSuite, kPrSDKPPixSuiteVersion);
    m_pVideoSegmentSuite =
        AcquireSuite<PrSDKVideoSegmentSuite>(basic, kPrSDKVideoSegmentSuite, kPrSDKVideoSegmentSuiteVersion);
    bool ok = m_pGPUDeviceSuite && m_pMemoryManagerSuite && m_pPPixSuite && m_pVideoSegmentSuite;
    // Cleared so that a failed query leaves null handles and not those of an earlier device;
    // GPUHost::Initialize reads this structure even when this method fails.
    std::memset(&m_DeviceInfo, 0, sizeof(m_DeviceInfo));
    if (ok)
        ok = m_pGPUDeviceSuite->GetDeviceInfo &&
             m_pGPUDeviceSuite->GetDeviceInfo(kPrSDKGPUDeviceSuiteVersion, m_DeviceIndex, &m_DeviceInfo) ==
                 suiteError_NoError;
    SetAppInfo();

    // The same decision as the effect road: a host object without Adobe data.
    bool onGPU = false;
    // If the object cannot be allocated, onGPU stays false and initialisation fails.
    if (CAEHost* decider = new (std::nothrow) CAEHost(nullptr, nullptr, nullptr, nullptr, g_nEffectID)) {
        onGPU = decider->IsSupportedGPU();
        decider->Release();
    }
    return ok && onGPU && m_DeviceInfo.outDeviceFramework == PrGPUDeviceFramework_OpenCL ? suiteError_NoError
                                                                                          : suiteError_Fail;
}

prSuiteError GPUBaseFilterModule::GetFrameDependencies(const PrGPUFilterRenderParams*, csSDK_int32*,
                                                       PrGPUFilterFrameDependency* dependency) {
    if (!dependency) return suiteError_InvalidParms;
    // Zero tells the application that the frames need not be split into fields. No other member of
    // the structure is written.
    dependency->outNeedsFieldSeparation = 0;
    return suiteError_NoError;
}

prSuiteError GPUBaseFilterModule::Precompute(const PrGPUFilterRenderParams*, csSDK_int32, PPixHand) {
    return suiteError_NotImplemented;
}

prSuiteError GPUBaseFilterModule::Render(const PrGPUFilterRenderParams* params, const PPixHand* frames,
                                         size_t frameCount, PPixHand* outFrame) {
    // The pointer belongs to the caller and is held only for this call. GetParam tests it, so
    // parameters cannot be read outside a render.
    m_pRenderParams = params;
    const prSuiteError result = InternalRender(params, frames, frameCount, outFrame);
    m_pRenderParams = nullptr;
    return result;
}

// The three accepted identifiers share one pointer, converted to IVideoHostGL2 before it becomes a
// void pointer; a caller must cast it back to a matching interface. No reference is added because
// the object is not counted.
int32_t GPUBaseFilterModule::QueryInterface(const _GUID& iid, void** out) {
    if (!out) return E_NOINTERFACE;
    *out = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_VideoHost || iid == IID_VideoHostGL)) return E_NOINTERFACE;
    *out = static_cast<IVideoHostGL2*>(this);
    return S_OK;
}

HostInfo GPUBaseFilterModule::GetHostInfo() {
    HostInfo info;
    info.name = m_strHostName.ConstData();
    info.reserved = 0;
    info.flags = 3;
    info.sequenceId = 0;
    return info;
}

bool GPUBaseFilterModule::GetParam(unsigned index, EffectParam* out, ParamType type) {
    if (!out || !m_pRenderParams || !m_pEffect || index >= m_nEffectParams) return false;
    EffectParamSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    if (!m_pEffect->EnumParam(index, &setup)) return false;
    // When the caller asks for the wrong type, out receives the real type and the default value,
    // and false says that this is not the current value.
    if (setup.def.type != type) {
        out->type = setup.def.type;
        out->value = setup.def.value;
        return false;
    }
    if (!m_pVideoSegmentSuite || !m_pVideoSegmentSuite->GetParam) return false;
    PrParam param;
    std::memset(&param, 0, sizeof(param));
    // Node positions start one above the effect's indices, and a preset list takes one more place.
    // Index 3 is read at position 4 without presets and at 5 with them.
    const csSDK_int32 position = m_Delta[index] + (m_bHasPresets ? 1 : 0) + 1;
    if (m_pVideoSegmentSuite->GetParam(m_NodeID, position, m_pRenderParams->inClipTime, &param) != suiteError_NoError)
        return false;  // nothing was read: not a value

    // Numbers of any width, as 64 bits and as a double.
    int64_t whole = 0;
    double real = 0.0;
    switch (param.mType) {
        case kPrParamType_Int8: whole = param.mInt8; break;
        case kPrParamType_Int16: whole = param.mInt16; break;
        case kPrParamType_Int32: whole = param.mInt32; break;
        case kPrParamType_Int64: whole = param.mInt64; break;
        case kPrParamType_Float32: real = param.mFloat32; break;
        case kPrParamType_Float64: real = param.mFloat64; break;
        case kPrParamType_Bool: whole = param.mBool; break;
        default: break;
    }
    // Fills in the other form so each case below can use whichever it needs. Conversion to whole
    // drops the fraction: 2.7 becomes 2.
    if (param.mType == kPrParamType_Float32 || param.mType == kPrParamType_Float64)
        whole = static_cast<int64_t>(real);
    else
        real = static_cast<double>(whole);

    out->type = type;
    switch (type) {
        case PT_Point: {
            double x = param.mPoint.x, y = param.mPoint.y;
            // Points are limited to the range 0 to 1 unless the effect's capabilities allow them
            // outside it: 1.3 becomes 1.0.
            if (!(m_pEffect->GetCaps() & kCapsUnboundedPoint)) {
                x = std::clamp(x, 0.0, 1.0);
                y = std::clamp(y, 0.0, 1.0);
            }
            out->value.pt[0] = static_cast<float>(x);
            out->value.pt[1] = static_cast<float>(y);
            break;
        }
        case PT_List:
            out->value.i = static_cast<int32_t>(whole);
            break;
        case PT_Slider: {
            // The application's value is turned into a fraction of the slider's range: 25 on a
            // slider from -50 to 50 gives 75 / 100 = 0.75. An empty range gives 0 and avoids a
            // division by zero.
            const double range = static_cast<double>(setup.slider.fMax) - setup.fMin;
            out->value.f = range != 0.0 ? static_cast<float>((real - setup.fMin) / range) : 0.0f;
            break;
        }
        case PT_Color: {
            // The application's 0xAARRGGBB as the contract's 0xAABBGGRR.
            const auto argb = static_cast<uint32_t>(whole);
            // Alpha and green stay in place while red and blue change places: 0xFF112233 becomes
            // 0xFF332211.
            out->value.color = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
            break;
        }
        case PT_Check:
            out->value.b = whole != 0;
            break;
        default:
            break;
    }
    return true;
}

prSuiteError GPUBaseFilterModule::GetProperty(const char* name, long long& out) {
    if (!name || !m_pVideoSegmentSuite || !m_pVideoSegmentSuite->GetNodeProperty) return suiteError_Fail;
    PrMemoryPtr text = nullptr;
    const prSuiteError result = m_pVideoSegmentSuite->GetNodeProperty(m_NodeID, name, &text);
    if (result == suiteError_NoError && text) {
        // strtoll reports overflow through errno but does not clear it on success, so it is reset
        // first.
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        // out changes only if digits were found and the number fits; otherwise the caller's
        // starting value stands, even though the suite's success is still returned.
        if (end != text && errno == 0) out = value;
        // The text was allocated by the application, so it goes back through its memory suite.
        if (m_pMemoryManagerSuite && m_pMemoryManagerSuite->PrDisposePtr) m_pMemoryManagerSuite->PrDisposePtr(text);
    }
    return result;
}

void GPUBaseFilterModule::GetEffectRenderInfo(const PrGPUFilterRenderParams* params, RenderInfo& info) {
    info.field = 3;
    info.flags |= RI_Field;
    if (!params) return;
    if (m_pVideoSegmentSuite && m_pVideoSegmentSuite->GetVideoSegmentsProperties) {
        prRect bounds{};
        csSDK_int32 parNum = 0, parDen = 0, fieldType = 0;
        PrTime frameTicks = 0;
        if (m_pVideoSegmentSuite->GetVideoSegmentsProperties(m_TimelineID, &bounds, &parNum, &parDen, &frameTicks,
                                                             &fieldType) == suiteError_NoError) {
            // A ratio is accepted only if both parts are positive, which also rules out a zero
            // divisor. The flag is set together with the value; otherwise the caller's pixelAspect
            // remains.
            if (parNum > 0 && parDen > 0) {
                info.pixelAspect = static_cast<double>(parNum) / parDen;
                info.flags |= RI_PixelAspect;
            }
            if (frameTicks > 0) {
                info.fps = static_cast<double>(kPrTicksPerSecond) / static_cast<double>(frameTicks);
                info.flags |= RI_FPS;
            }
        }
    }
    // Stays 0 if the property is missing or unreadable, which gives a duration and progress of 0
    // below.
    long long durationTicks = 0;
    GetProperty(m_bIsTransition ? kVideoSegmentProperty_Transition_TransitionDuration
                                : kVideoSegmentProperty_Effect_EffectDuration,
                durationTicks);
    // Ticks per frame times frames per second: 10 ticks at 25 fps make 250 per second, so clip
    // time 500 is 2 s, duration 1000 is 4 s and progress is 0.5. With no frame rate the product is
    // 0 and the caller's times are left alone.
    const double ticksPerSecond = static_cast<double>(params->inRenderTicksPerFrame) * info.fps;
    if (ticksPerSecond > 0) {
        info.time = static_cast<double>(params->inClipTime) / ticksPerSecond;
        info.duration = static_cast<double>(durationTicks) / ticksPerSecond;
        info.progress = info.duration > 0 ? info.time / info.duration : 0.0;
    }
    // No frame index is worked out here, so its flag is taken away even if the caller had set it.
    info.flags &= ~static_cast<uint32_t>(RI_FrameIndex);
}

uint64_t GPUBaseFilterModule::RoundUp(uint64_t value, uint64_t step) {
    if (value == 0 || step == 0) return value;
    // Whole-number division drops the remainder after step - 1 is added: 10 with step 8 gives 17 /
    // 8 = 2, then 16, while 16 stays 16. The sum must fit in 64 bits.
    return (value + step - 1) / step * step;
}
