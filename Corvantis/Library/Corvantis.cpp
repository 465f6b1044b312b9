/*
 * Turns effect numbers into new effect objects for the host and hands out the host's frame
 * processor and the custom UI. CreateEffect goes through Make, so a constructor that throws
 * reaches the caller as null. The manager comes from GetLibHalcrest, which the library's exports
 * fill, so an export has to run before these methods can use it. The UI bundle is process-wide
 * state, loaded on the first request with the manager stored at that moment.
 */
#include "Corvantis.h"

#include "AspectRatio.h"
#include "CropBorders.h"
#include "LensCorrection.h"
#include "ProportionHelper.h"
#include "AutoContrast.h"
#include "ColorEQ.h"
#include "Composites.h"
#include "ColorFixerPro.h"
#include "DetailEnhancer.h"
#include "DualBooster.h"
#include "EdgeSmoother.h"
#include "FakeEffect.h"
#include "FlashRemover.h"
#include "GammaCorrector.h"
#include "LegalLevel.h"
#include "LibHalcrest.h"
#include "LibraryGlobals.h"
#include "Pixelator.h"
#include "NoiseReducer.h"
#include "ProgressiveStretch.h"
#include "RegionScope.h"
#include "SelectiveFocus.h"
#include "SelectiveTouchUp.h"
#include "ShadowsAndHighlights.h"
#include "Sharpen.h"
#include "SkinTouchUp.h"
#include "Stabilizer.h"
#include "TouchUp.h"
#include "VideoTuneup.h"
#include "VideoTuneupPlus.h"

#include <mutex>
#include <new>

namespace {

// A new effect of class T as the contract's interface (which need not begin
// the object).
template <class T>
IVideoEffect* Make() {
    try {
        // The cast moves the pointer to the interface part of the object. CFakeEffect, for one,
        // has DLLDependentObject as its first base, so the two addresses can differ.
        return static_cast<IVideoEffect*>(new T());
    } catch (...) {
        // The caller sees the same null for a failed construction as for an unknown number.
        return nullptr;
    }
}

}  // namespace

int32_t CCorvantis::QueryInterface(const _GUID& iid, void** out) {
    const bool known = iid == IID_IUnknown || iid == IID_EffectLibrary;
    return AnswerQuery(out, known ? static_cast<IEffectLibrary*>(this) : nullptr);
}

const char* CCorvantis::GetName() { return "Corvantis"; }

// The catalogue. An effect joins with one line: case N: return Make<CClass>();
IVideoEffect* CCorvantis::CreateEffect(unsigned effectNumber) {
    // The case label decides, not the position: 8 and 9 stand after 19. Changing a label changes
    // which effect a caller gets for that number.
    switch (effectNumber) {
    case 0: return Make<CAspectRatio>();
    case 1: return Make<CAutoContrast>();
    case 2: return Make<CColorFixerPro>();
    case 3: return Make<CCropBorders>();
    case 4: return Make<CDetailByChroma>();
    case 5: return Make<CDetailByLuma>();
    case 6: return Make<CDetailEnhancer>();
    case 7: return Make<CEdgeSmoother>();
    case 10: return Make<CLegalLevel>();
    case 11: return Make<CLensCorrection>();
    case 12: return Make<CNoiseReducer>();
    case 13: return Make<CPixelator>();
    case 14: return Make<CProgressiveStretch>();
    case 15: return Make<CProportionHelper>();
    case 16: return Make<CQuickPixelator>();
    case 17: return Make<CRegionScope>();
    case 18: return Make<CSelectiveFocus>();
    case 19: return Make<CSelectiveTouchUp>();
    case 8: return Make<CFlashRemoverPro>();
    case 9: return Make<CGammaCorrector>();
    case 20: return Make<CSharpen>();
    case 21: return Make<CSkinTouchUp>();
    case 22: return Make<CStabilizer>();
    case 23: return Make<CVideoTuneupPlus>();
    case 24: return Make<CVideoTuneup>();
    case 27: return Make<CSmootherVC1OpenGL>();
    // Retired numbers still give an object, so a caller counting up until null gets past 25 and 26
    // and reaches 27 to 30.
    case 25:  // retired
    case 26:  // retired
        return Make<CFakeEffect>();
    case 28: return Make<CColorEQ2>();
    case 29: return Make<CShadowsAndHighlights>();
    case 30: return Make<CDualBooster>();
    default:
        return nullptr;
    }
}

void CCorvantis::OpenHelp(OpaqueWindowPtr*, unsigned) {}

void* CCorvantis::Reserved8() { return nullptr; }

IFrameProcessor* CCorvantis::GetFrameProcessor() {
    // Null until an export has stored a manager.
    IHalcrest* manager = GetLibHalcrest();
    return manager ? manager->GetFrameProcessor() : nullptr;
}

void* CCorvantis::GetPresetSaver() { return nullptr; }

bool CCorvantis::LoadPontevarUILibrary() {
    // Concurrent first calls load the bundle once; the others wait for it.
    static std::once_flag once;
    // The flag counts as used even when the load fails, so a failed load is not tried again and a
    // manager stored later has no effect here.
    std::call_once(once, [] {
        if (g_PontevarUIBundle.isLoaded()) return;
        // Set before the load, so it records the attempt whatever the result.
        g_bPontevarUITriedToLoad = true;
        g_PontevarUIBundle.load(GetLibHalcrest());
    });
    return g_PontevarUIBundle.isLoaded();
}

IUnknown* CCorvantis::GetPontevarUILibrary() {
    LoadPontevarUILibrary();
    return g_PontevarUIBundle.getCustomUI();
}
