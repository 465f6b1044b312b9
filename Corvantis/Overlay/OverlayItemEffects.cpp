#include "OverlayItemEffects.h"

#include <SmartPtr.h>

#include <cstring>
#include <new>

namespace {

// A block-valued row (text or effect list): block index -1, length 0.
constexpr ParamDef BlockRow(ParamType type, const char* name, int x, int y, int w, int h) {
    return ParamDef{type, name, 0, 0, {0, 0}, 0xFFFFFFFFu, x, y, w, h, 1, 0, nullptr, 0};
}

const char* const kMaskSources[] = {"None", "Source", "Media"};
const char* const kMaskModes[] = {"Mixing", "Hue",     "Pop",         "Screen",     "Multiply",
                                  "Lighten", "Darken", "Color Dodge", "Color Burn", "Negation"};
const char* const kOverlayModes[] = {"Normal",  "Hue",    "Pop",         "Screen",     "Multiply",
                                     "Lighten", "Darken", "Color Dodge", "Color Burn", "Negation"};

}  // namespace

using namespace EffectTable;

const ParamDef COverlayMaskRenderEffect::s_Params[ParamCount] = {
    BlockRow(PT_EffectList, "Source Effects", 0, 0, 198, 60),
    Choice("Mask Source", kMaskSources, 1, 214, 0, 114, 20),
    BlockRow(PT_Text2, "Media File", 214, 50, 114, 20),
    Check("Invert", false, 130, 170, 114, 10),
    BlockRow(PT_EffectList, "Mask Effects", 0, 84, 198, 30),
    Slider("Mix", 0, 100, 1.0f, 214, 100, 66, 30),
    Choice("Blending Mode", kMaskModes, 0, 0, 165, 114, 20),
    Check("Show Mask", false, 130, 190, 114, 10),
};

const ParamDef COverlayRenderEffect::s_Params[ParamCount] = {
    BlockRow(PT_Text2, "Media File", 0, 0, 114, 20),
    BlockRow(PT_EffectList, "Effects", 0, 50, 246, 30),
    Choice("Blending Mode", kOverlayModes, 3, 132, 0, 114, 20),
    Slider("Mix", 0, 100, 1.0f, 264, 0, 48, 30),
};

// --- common ---------------------------------------------------------------------

int32_t COverlayItemEffect::QueryInterface(const _GUID& iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_VideoEffect || iid == IID_VideoGPUEffect)
        return AnswerQuery(out, static_cast<IVideoGPUEffect*>(this));
    return AnswerQuery<IUnknown>(out, nullptr);
}

uint32_t COverlayItemEffect::Release() {
    const uint32_t n = --m_nRef;
    if (n == 0) delete this;
    return n;
}

bool COverlayItemEffect::EnumParam(unsigned index, EffectParamSetup* out) {
    if (index >= m_nCount || !out) return false;
    DescribeParam(m_pTable[index], out);
    return true;
}

COverlayMaskRenderEffect::COverlayMaskRenderEffect() : COverlayItemEffect(s_Params, ParamCount) {}
COverlayRenderEffect::COverlayRenderEffect() : COverlayItemEffect(s_Params, ParamCount) {}

IVideoEffect* CreateItemEffect(bool overlay) {
    if (overlay) return new (std::nothrow) COverlayRenderEffect;
    return new (std::nothrow) COverlayMaskRenderEffect;
}

bool COverlayMaskRenderEffect::Render(IVideoHost*, FrameParams*, FrameParams*, FrameParams*, RenderInfo*) {
    return false;
}
bool COverlayMaskRenderEffect::GetGPUCapsGL(IVideoHost*, GPUCaps*, unsigned) { return false; }
bool COverlayMaskRenderEffect::RenderGL(IVideoHost*, TextureParams*, TextureParams*, TextureParams*, RenderInfo*) {
    return false;
}
bool COverlayRenderEffect::Render(IVideoHost*, FrameParams*, FrameParams*, FrameParams*, RenderInfo*) {
    return false;
}
bool COverlayRenderEffect::GetGPUCapsGL(IVideoHost*, GPUCaps*, unsigned) { return false; }
bool COverlayRenderEffect::RenderGL(IVideoHost*, TextureParams*, TextureParams*, TextureParams*, RenderInfo*) {
    return false;
}
void FlipImage(FrameParams*, bool) {}
