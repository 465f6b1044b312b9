/*
 * Limits a picture's alpha to a four-cornered region with rounded corners and a feathered edge, on
 * the CPU or on the GPU. Both paths read the parameters into a Matte, have CMask build a mask from
 * it, then either multiply that mask into the source or draw it as a visible overlay. The
 * parameter, tooltip and preset tables share one index order, which the reading code relies on
 * through fixed numbers.
 */
#include "GarbageMatte.h"

#include "CommonShaders.h"
#include "GpuScratch.h"
#include "KeyAlpha.h"
#include "KeyShaders.h"
#include "Mask.h"

#include <cmath>

using namespace EffectTable;

// The position in this table is the parameter's index: Matte::Read takes points from 1 to 4,
// sliders from 5 and 6, and checks from 7 and 8. Moving an entry means changing Read, the tooltips
// and each preset row with it.
const ParamDef CGarbageMatte::s_Params[10] = {
    Group("Garbage Matte", false, 0, 0, 0, 0),
    Point("Top Left", 0, 0, 10, 10, 200, 30),
    Point("Top Right", 1, 0, 210, 10, 200, 30),
    Point("Bottom Left", 0, 1, 10, 110, 200, 30),
    Point("Bottom Right", 1, 1, 210, 110, 200, 30),
    Slider("Curve", 0, 100, 0, 410, 10, 66, 30),
    Slider("Feather", 0, 100, 0, 485, 10, 66, 30),
    Check("Invert", false, 410, 110, 130, 10),
    Check("Show Mask", false, 410, 140, 130, 10),
    Group("Garbage Matte", true, 0, -5, 542, 205),
};

// Entry i belongs to s_Params[i]; the two group entries have no tip, hence the null at each end.
const char* const CGarbageMatte::s_szToolTips[10] = {
    nullptr,
    "Sets the top left corner of the garbage matte",
    "Sets the top right corner of the garbage matte",
    "Sets the bottom left corner of the garbage matte",
    "Sets the bottom right corner of the garbage matte",
    "Sets the roundness of the garbage matte",
    "Blurs the edges of the garbage matte",
    "Reverses the garbage matte",
    "Shows the area outside the garbage matte as a negative image",
    nullptr,
};

// Name i labels row i of s_llPresetData. kDefaultsPreset is 1, so inserting a name and row before
// "Centered Square" would change the defaults.
const char* const CGarbageMatte::s_szPresetNames[18] = {
    "Reset to None",    "Centered Square",  "Cropped In",       "Keep Center Oval", "Keep Edges",
    "Keep Lower Left",  "Keep Lower Right", "Keep Upper Left",  "Keep Upper Right", "Matte Left Side",
    "Matte Right Side", "Omit Center Oval", "Omit Edges",       "Omit Lower Left",  "Omit Lower Right",
    "Omit Upper Left",  "Omit Upper Right", "Pyramid",
};

// One row holds one 64-bit value per s_Params entry, a point's x and y sharing a single value. The
// leading and trailing 0 fill the group slots.
#define TR_MATTE_ROW(x0, y0, x1, y1, x2, y2, x3, y3, curve, feather, invert, show)                       \
    {0, PointXY(x0, y0), PointXY(x1, y1), PointXY(x2, y2), PointXY(x3, y3), Float(curve), Float(feather), \
     invert, show, 0}

// Most "Omit" rows repeat their "Keep" row with invert set to 1. The "Edges" pair is the other way
// round, because its region is the middle: "Keep Edges" inverts and "Omit Edges" does not. "Matte
// Left Side" spans x 0.5 to 1, so the right half is what stays.
const uint64_t CGarbageMatte::s_llPresetData[18][10] = {
    TR_MATTE_ROW(0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0),
    TR_MATTE_ROW(0.197917f, 0, 0.802083f, 0, 0.197917f, 1, 0.802083f, 1, 0, 0, 0, 0),
    TR_MATTE_ROW(0.0625f, 0.092593f, 0.9375f, 0.092593f, 0.0625f, 0.902778f, 0.9375f, 0.902778f, 0, 0, 0, 0),
    TR_MATTE_ROW(0.05f, 0.05f, 0.95f, 0.05f, 0.05f, 0.95f, 0.95f, 0.95f, 1, 0.15f, 0, 0),
    TR_MATTE_ROW(0.14995f, 0, 0.85005f, 0, 0.14995f, 1, 0.85005f, 1, 0, 0.15f, 1, 0),
    TR_MATTE_ROW(0, 0.49995f, 0.50005f, 0.49995f, 0, 1, 0.5f, 1, 0.041889f, 0.08478f, 0, 0),
    TR_MATTE_ROW(0.50005f, 0.49995f, 1, 0.49995f, 0.50005f, 1, 1, 1, 0.041889f, 0.08478f, 0, 0),
    TR_MATTE_ROW(0, 0, 0.50005f, 0, 0, 0.49995f, 0.50005f, 0.49995f, 0.041889f, 0.08478f, 0, 0),
    TR_MATTE_ROW(0.5f, 0, 1, 0, 0.5f, 0.49995f, 1, 0.49995f, 0.041889f, 0.08478f, 0, 0),
    TR_MATTE_ROW(0.5f, 0, 1, 0, 0.5f, 1, 1, 1, 0, 0, 0, 0),
    TR_MATTE_ROW(0, 0, 0.5f, 0, 0, 1, 0.5f, 1, 0, 0, 0, 0),
    TR_MATTE_ROW(0.05f, 0.05f, 0.95f, 0.05f, 0.05f, 0.95f, 0.95f, 0.95f, 1, 0.15f, 1, 0),
    TR_MATTE_ROW(0.14995f, 0, 0.85005f, 0, 0.14995f, 1, 0.85005f, 1, 0, 0.15f, 0, 0),
    TR_MATTE_ROW(0, 0.49995f, 0.50005f, 0.49995f, 0, 1, 0.5f, 1, 0.041889f, 0.08478f, 1, 0),
    TR_MATTE_ROW(0.50005f, 0.49995f, 1, 0.49995f, 0.50005f, 1, 1, 1, 0.041889f, 0.08478f, 1, 0),
    TR_MATTE_ROW(0, 0, 0.50005f, 0, 0, 0.49995f, 0.50005f, 0.49995f, 0.041889f, 0.08478f, 1, 0),
    TR_MATTE_ROW(0.5f, 0, 1, 0, 0.5f, 0.49995f, 1, 0.49995f, 0.041889f, 0.08478f, 1, 0),
    TR_MATTE_ROW(0.395833f, 0, 0.59375f, 0, 0, 1, 1, 1, 0, 0, 0, 0),
};

#undef TR_MATTE_ROW

namespace {

// The corners, curve and feather of one render; false for a value that is
// not a finite number.
struct Matte {
    // x, y pairs in the order top left, top right, bottom left, bottom right, which is not a walk
    // round the outline. "Pyramid" gives 0.395833, 0, 0.59375, 0, 0, 1, 1, 1.
    float corners[8];
    float curve, feather;
    bool invert, show;
    bool Read(const ParamValues& p) {
        for (int i = 0; i < 4; ++i) {
            // Point i sits at parameter 1 + i because the opening group takes index 0.
            corners[2 * i] = p.PointX(1 + i);
            corners[2 * i + 1] = p.PointY(1 + i);
        }
        curve = p.Slider(5);
        feather = p.Slider(6);
        invert = p.Check(7);
        show = p.Check(8);
        // Corners are tested only for being finite, so one outside 0..1 is passed on as it is.
        for (float v : corners)
            if (!std::isfinite(v)) return false;
        return KeyAlpha::Unit(curve) && KeyAlpha::Unit(feather);
    }
};

}  // namespace

// Both programs use the same vertex shader, repeated so that each fragment shader has a partner at
// its own index; a null ends each list.
const GPUHelper::ShaderStruct* const CGarbageMatte::s_VertexList[3] = {&CommonShaders::ssVertexBiTexture,
                                                                       &CommonShaders::ssVertexBiTexture, nullptr};
const GPUHelper::ShaderStruct* const CGarbageMatte::s_FragmentList[3] = {&ssFragmentMaskApply, &ssFragmentMaskShow,
                                                                         nullptr};

CGarbageMatte::CGarbageMatte() = default;

// The frames are views in picture order whatever their stride's sign, so a
// bottom-up frame gets the matte where a top-down one does.
template <class Sample>
bool CGarbageMatte::RenderT(CpuRender& r) {
    Matte m;
    if (!m.Read(r.params)) return false;
    CFrame mask;
    // Feather is doubled here and in RenderPass, so a slider value of 0.15 arrives as 0.3; the two
    // must change together or CPU and GPU edges will differ. Invert is passed negated, since the
    // mask's flag asks for the region to be kept.
    CMask::GetMask(&r.src, &mask, &r.allocator, r.info, m.corners, m.curve, m.feather * 2, !m.invert, 255, false, -1);
    // GetMask's outcome is judged by whether the mask received any pixels.
    if (!mask.data) return false;
    return m.show ? CMask::ShowMask(&r.src, &mask, &r.dst, &r.allocator, true)
                  : CMask::ApplyMaskMul(&r.src, &mask, &r.dst, &r.allocator);
}

// The template's body lives in this source file, so each sample type needs an instantiation here
// to link.
template bool CGarbageMatte::RenderT<VideoSample>(CpuRender&);
template bool CGarbageMatte::RenderT<VideoSampleSwapped>(CpuRender&);
template bool CGarbageMatte::RenderT<VideoSampleFloat>(CpuRender&);
template bool CGarbageMatte::RenderT<VideoSampleSwappedFloat>(CpuRender&);

bool CGarbageMatte::ToolkitSupported() { return CMask::IsSupportedGetMaskGPU(this); }

bool CGarbageMatte::RenderPass(GpuRender& r) {
    if (!r.info || r.src->width <= 0 || r.src->height <= 0 || r.dst->width <= 0 || r.dst->height <= 0) return false;
    Matte m;
    if (!m.Read(r.params)) return false;
    GPUProcessors::GpuScratch scratch(*this);
    TextureParams* mask = scratch.Texture(r.src->width, r.src->height, KeyAlpha::AlphaLastForm(r.src->format),
                                          r.src->flipped);
    // The result keeps the source's layout, as the apply and show programs write it.
    TextureParams* result = mask ? scratch.Texture(r.src->width, r.src->height, r.src->format, r.src->flipped) : nullptr;
    // The result is requested only once the mask exists, so this one test covers both textures. It
    // is also the last exit before the GL state is changed.
    if (!result) return false;
    SetGLStates();
    ConfigProjectionMatrix(10, 10);
    ConfigModelViewMatrix();
    bool ok = CMask::GetMaskGPU(this, *mask, r.info, m.corners, m.curve, m.feather * 2, !m.invert, -1, result, nullptr);
    if (ok)
        ok = m.show ? CMask::ShowMaskGPU(this, *r.src, *mask, *result, false)
                    : CMask::ApplyMaskGPU(this, *r.src, *mask, *result);
    // Runs even when a pass failed, which is why the steps above record ok instead of returning
    // early.
    KeyAlpha::EndPasses(*this);
    // The copy must see the source's orientation, whatever the passes left in this field.
    result->flipped = r.src->flipped;
    return ok && KeyAlpha::CopyToDestination(*this, *result, *r.dst);
}
