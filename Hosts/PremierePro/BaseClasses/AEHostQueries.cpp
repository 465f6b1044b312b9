// Small query functions of the adapter host object.
#include "AEHost.h"

#include <cstring>

// Answers small questions about the effect, the application and the "Options" strip. A missing
// effect counts as false, zero or success, so callers need no check of their own. GetButtonRect
// fixes the strip's layout for drawing as well as hit testing, and the colour functions bring
// application colours into the form Drawbot takes.
bool CAEHost::HasPresets() {
    if (!m_pEffect) return false;
    EffectParam value;
    std::memset(&value, 0, sizeof(value));
    return m_pEffect->EnumPresetData(0, 0, &value);
}

unsigned CAEHost::GetPresetCount(IVideoEffect* effect) {
    if (!effect) return 0;
    // The first index the effect refuses is the count: if 0, 1 and 2 are accepted and 3 is not,
    // the result is 3.
    unsigned count = 0;
    while (effect->EnumPreset(count)) ++count;
    return count;
}

PF_Err CAEHost::ParamsSetup() { return m_pEffect ? ParamsSetup(m_pEffect) : PF_Err_NONE; }

PF_Err CAEHost::UpdateParamsUI() {
    if (IsPremierePro()) GetCachedData(nullptr);
    return PF_Err_NONE;
}

CG_ArbData CAEHost::GetCachedDimension() {
    CG_ArbData data = {0, 0};
    GetCachedData(&data);
    return data;
}

CCritSect* CAEHost::GetGlobCritSect() { return IsPremierePro() ? &m_PProLock : nullptr; }

bool CAEHost::IsEffectUsesTimeAccess() { return m_pEffect && (m_pEffect->GetCaps() & 0x20) != 0; }

tagRECT CAEHost::GetButtonRect(const tagPOINT& origin, int index) {
    tagRECT rect;
    // Buttons are 60 wide at a pitch of 70, which leaves a gap of 10. Outside After Effects with
    // origin.x = 0, button 0 spans 36 to 96 and button 1 spans 106 to 166.
    rect.left = origin.x + 70 * index + (IsAfterEffects() ? 0 : 36);
    rect.top = origin.y + 1;
    rect.right = rect.left + 60;
    rect.bottom = origin.y + 18;
    return rect;
}

bool CAEHost::PointInRect(const tagPOINT& point, const tagRECT& rect) {
    // The comparisons are strict, so a point on an edge is outside.
    return rect.left < point.x && point.x < rect.right && rect.top < point.y && point.y < rect.bottom;
}

bool CAEHost::PointInRect(const tagPOINT& point, const PF_LRect& rect) {
    return rect.left < point.x && point.x < rect.right && rect.top < point.y && point.y < rect.bottom;
}

DRAWBOT_ColorRGBA CAEHost::AppColorToDRAWBOTColor(const PF_App_Color& color) {
    const float scale = 1.0f / 65535.0f;
    return {color.red * scale, color.green * scale, color.blue * scale, 1.0f};
}

PF_Err CAEHost::AcquireBackgroundColor(PF_App_Color* color) {
    if (!color) return PF_Err_BAD_CALLBACK_PARAM;
    PF_Err err = PF_Err_NONE;
    try {
        PF_SuiteScoper<PFAppSuite6> suite(in_data, kPFAppSuite, kPFAppSuiteVersion6, true);
        if (!suite || !suite->PF_AppGetBgColor) {
            err = PF_Err_BAD_CALLBACK_PARAM;
        } else {
            std::memset(color, 0, sizeof(*color));
            err = suite->PF_AppGetBgColor(color);
            // The colour was cleared before the call, so all zeros may mean that nothing was
            // written. A truly black background is therefore reported as an error too.
            if (!err && color->red == 0 && color->green == 0 && color->blue == 0) err = PF_Err_INTERNAL_STRUCT_DAMAGED;
        }
        const PF_Err released = suite.Release();
        if (!err) err = released;
    } catch (...) {
        err = PF_Err_INVALID_CALLBACK;
    }
    return err;
}
