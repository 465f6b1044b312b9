/*
 * Draws a video scope of a chosen rectangle over an otherwise unchanged picture. The CPU and GPU
 * renders both turn the parameters into a pixel rectangle, size the scope from the destination and
 * pick a corner for it. Each then works in the same order: measure the region, outline it on the
 * output, and lay the scope on top. The CPU render draws straight into the destination frame,
 * while the GPU render goes through temporary textures for the region and the scope. When the
 * scope is off or the region is empty, both reduce to a plain copy.
 */
#include "RegionScope.h"

#include "BaseShaderHelper.h"
#include "ColourCommon.h"
#include "GPUProcessors.h"
#include "Processors.h"
#include "ScopeInset.h"
#include "ScopeShaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace EffectTable;

namespace {

// These are indices into s_Params and into each preset row, so the three must change together; the
// group entries take up a slot too.
enum : unsigned { kGroupBegin, kPosition, kWidth, kHeight, kGroupEnd, kScope };

// The index of a choice is handed to the scope drawing as its type, so the order matters. "Off"
// must stay past kScopeHistogram, because the renders test for it with that comparison.
const char* const kScopeChoices[] = {"Vector - Classic", "Vector - Color", "Vector - Sat", "RGB Parade",
                                     "Waveform",         "Histogram",      "Off"};

constexpr unsigned kOutline = 0x00FF00;  // green, 0x00BBGGRR

// The default position, to the bit.
float FromBits(uint32_t bits) {
    // Copying the bytes avoids reading an integer through a float pointer, which the aliasing
    // rules forbid.
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}
// About 0.407 and 0.558. They may be computed at start-up, so they must stay above s_Params and
// the preset table, which read them: initialisation within one source file runs from top to
// bottom.
const float kDefaultX = FromBits(0x3ED05F41), kDefaultY = FromBits(0x3F0EE23C);

uint64_t Preset(float x, float y) { return PointXY(x, y); }

}  // namespace

const ParamDef CRegionScope::s_Params[6] = {
    Group("Target Region", false, 4, 0, -18, 30),
    Point("Position", kDefaultX, kDefaultY, 11, 20, 198, 30),
    Slider("Width", 1, 100, 0.15f, 209, 20, 66, 30, 1),
    Slider("Height", 1, 100, 0.15f, 275, 20, 66, 30, 1),
    Group("Target Region", true, 0, 0, 334, 116),
    Choice("Video Scope", kScopeChoices, 1, 11, 125, 120, 30),
};

const char* const CRegionScope::s_szToolTips[1] = {nullptr};

const char* const CRegionScope::s_szPresetNames[7] = {
    "Analyze Small Region", "Ignore Letterbox Bars", "Ignore Pillarbox Bars", "Inspect Lower Region",
    "Inspect Total Image",  "Inspect Upper Region",  "Reset to None",
};

// The last column counts into kScopeChoices from 0: 1 is "Vector - Color", 4 "Waveform" and 6
// "Off". Rows follow the order of s_szPresetNames.
const uint64_t CRegionScope::s_llPresetData[7][6] = {
    {0, Preset(kDefaultX, kDefaultY), Float(0.15f), Float(0.15f), 0, 1},
    {0, Preset(0.5f, 0.5f), Float(1.0f), Float(0.75f), 0, 4},
    {0, Preset(0.5f, 0.5f), Float(0.75f), Float(1.0f), 0, 4},
    {0, Preset(0.5f, 0.75f), Float(1.0f), Float(0.5f), 0, 4},
    {0, Preset(0.5f, 0.5f), Float(1.0f), Float(1.0f), 0, 1},
    {0, Preset(0.5f, 0.25f), Float(1.0f), Float(0.5f), 0, 4},
    {0, Preset(0.5f, 0.5f), Float(1.0f), Float(1.0f), 0, 6},
};

// Every program a render uses: the copy, the scopes' own and the outline.
const GPUHelper::ShaderStruct* const CRegionScope::s_VertexList[8] = {TR_SCOPE_VERTEX_STAGES,
                                                                     &CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CRegionScope::s_FragmentList[8] = {TR_SCOPE_FRAGMENT_STAGES,
                                                                       &CommonShaders::ssRect_Rect, nullptr};

CRegionScope::CRegionScope() = default;

// Centres the rectangle on the position, then pushes it back inside the frame without changing its
// size. py runs down from the top of the picture: for H = 1000, py = 0.75 and rh = 500, the first
// row is 500 when flipped and 0 when not, the lower half of the picture in both cases.
IppiRect CRegionScope::Region(int W, int H, float px, float py, float width, float height, bool flipped) {
    int rw = static_cast<int>(W * width), rh = static_cast<int>(H * height);
    rw = std::clamp(rw, 0, W);  // sizes outside the slider range stay inside the frame
    rh = std::clamp(rh, 0, H);
    int x0 = static_cast<int>(std::max(W * px - rw / 2, 0.0f));
    int y0 = flipped ? static_cast<int>(std::max(H - (1 - py) * H - rh / 2, 0.0f))
                     : static_cast<int>(std::max(H - H * py - rh / 2, 0.0f));
    // Slides a rectangle that runs over the far edge back: with W = 1000, rw = 500 and px = 0.875,
    // x0 is 625, the end 1125 is cut to 1000, and x0 becomes 500. As rw is at most W, the result
    // cannot be negative.
    x0 = std::min(x0 + rw, W) - rw;
    y0 = std::min(y0 + rh, H) - rh;
    return IppiRect{x0, y0, rw, rh};
}

IppiRect CRegionScope::FindPlaceForRect(int frameWidth, int frameHeight, IppiRect region, int scopeWidth,
                                        int scopeHeight, bool) {
    // Touching counts as overlap: for a scope 100 wide, a region starting at column 105 still
    // meets it horizontally. Both axes must meet before the scope moves.
    const bool overlaps = std::max(5, region.x) <= std::min(region.x + region.width, 5 + scopeWidth) &&
                          std::max(5, region.y) <= std::min(region.y + region.height, 5 + scopeHeight);
    if (!overlaps) return IppiRect{5, 5, scopeWidth, scopeHeight};
    return IppiRect{frameWidth - 5 - scopeWidth, frameHeight - 5 - scopeHeight, scopeWidth, scopeHeight};
}

// The height is half the shorter side, and the width is that scaled by the type's factor and the
// pixel aspect. With both at 1, a 1920 x 1080 frame gives 540 x 540. Tiny frames can give 0, which
// callers must check.
void CRegionScope::ScopeSize(int w, int h, int type, float aspect, int& sw, int& sh) {
    const int side = std::min(w, h);
    sw = static_cast<int>(side * VideoScope::CVideoScope::GetSizeFactor(type) * aspect) / 2;
    sh = side / 2;
}

// Fails on a NaN or infinite value before Region converts it to an integer, which would be
// undefined. On failure region and type are not set, so callers must return at once.
bool CRegionScope::ReadRegion(const ParamValues& p, int W, int H, bool flipped, IppiRect& region, int& type) {
    const float values[4] = {p.PointX(kPosition), p.PointY(kPosition), p.Slider(kWidth), p.Slider(kHeight)};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    region = Region(W, H, values[0], values[1], values[2], values[3], flipped);
    type = p.Choice(kScope);
    return true;
}

template <class S>
bool CRegionScope::RenderT(CpuRender& r) {
    AspectHelper aspect;
    aspect.Init(r.info, true, false);
    IppiRect region;
    int type;
    if (!ReadRegion(r.params, r.src.width, r.src.height, r.src.flipped, region, type)) return false;
    // The copy comes first, so every early return below still leaves a complete picture in the
    // destination.
    Processors::CCopy().Process(&r.src, &r.dst);
    if (type > VideoScope::kScopeHistogram || region.width < 1 || region.height < 1) return true;
    CFrame view, scope;
    int sw, sh;
    ScopeSize(r.dst.width, r.dst.height, type, aspect.m_fAspect, sw, sh);
    // A scope that cannot be set up is not an error here: the render succeeds with the picture
    // alone.
    if (sw < 1 || sh < 1 ||
        !view.Init(&r.src, region.x, region.y, region.width, region.height, r.src.flipped, r.src.premultiplied) ||
        !scope.Init(sw, sh, r.dst.bytesPerPixel, &r.allocator, r.dst.format, false, false))
        return true;
    const IppiRect place = FindPlaceForRect(r.dst.width, r.dst.height, region, sw, sh);
    // The region is measured before it is outlined, so that rendering in
    // place sees the same pixels.
    m_Scope.DrawScope(&view, &scope, &r.allocator, type, r.info);
    m_Scope.DrawRect(&r.dst, region, kOutline);
    // The inset goes last so that it covers the outline wherever the two cross.
    VideoScope::PlaceInset(scope, r.dst, place.x, place.y, r.dst.flipped);
    return true;
}

bool CRegionScope::RenderOther(CpuRender& r) {
    Processors::CCopy().Process(&r.src, &r.dst);
    return true;
}

bool CRegionScope::RenderPass(GpuRender& r) {
    if (!r.info) return false;
    AspectHelper aspect;
    aspect.Init(r.info, true, false);
    MemoryAllocator allocator(r.host);
    const int W = r.src->width, H = r.src->height;
    IppiRect region;
    int type;
    if (!ReadRegion(r.params, W, H, r.src->flipped != 0, region, type)) return false;
    const bool scoped = type <= VideoScope::kScopeHistogram && region.width >= 1 && region.height >= 1;
    int sw = 0, sh = 0;
    ScopeSize(r.dst->width, r.dst->height, type, aspect.m_fAspect, sw, sh);
    const int swap = IsAlphaFirst(r.src->format) ? 1 : 0;
    return VideoScope::RenderThroughTexture(*this, r.src, r.dst, [&](TextureParams& P) {
        using VideoScope::PassResult;
        GLShaderProgram copy;
        TextureParams S, K;
        // Zeroed so that the clean-up at the end can tell from the texture member which of the two
        // were created.
        std::memset(&S, 0, sizeof(S));
        std::memset(&K, 0, sizeof(K));
        PassResult result = CreateShader(CommonShaders::ssVertexDefault, ssCopyShaderFromInput, copy)
                                ? PassResult::Done
                                : PassResult::Failed;
        if (result == PassResult::Done && scoped &&
            !(sw > 0 && sh > 0 &&
              m_pHostGL->CreateTexture(m_pContext, &S, "scope", sw, sh, r.dst->format, nullptr, 0, nullptr) &&
              S.texture))
            result = PassResult::Failed;
        // Draws the source into the target, over the given rectangle or, with null, without one.
        // It unbinds the program before returning, on failure of the quad as well.
        const auto drawSource = [&](const TextureParams& target, GPUStuff::TextureRect* rect) {
            if (!SetRenderTarget(&target, false, false, false) || !copy.Bind(target.width, target.height))
                return false;
            SetCurrentProgram(&copy);
            copy.SetInt1("SwapChannelsSrc", swap);
            const bool ok = BuildQuad(*r.src, false, rect);
            m_pContext->UseProgram(0);
            SetCurrentProgram(nullptr);
            return ok;
        };
        if (result == PassResult::Done && !scoped) {
            if (!drawSource(P, nullptr)) result = PassResult::Failed;
        } else if (result == PassResult::Done) {
            if (!m_pHostGL->CreateTexture(m_pContext, &K, "region", region.width, region.height, r.src->format,
                                          nullptr, 0, nullptr) ||
                !K.texture) {
                result = PassResult::Failed;
            } else {
                K.flipped = r.src->flipped;
                const float rw = float(region.width), rh = float(region.height);
                // Places the whole source around the target so that just the region lands on 0..1.
                // For W = 1000, region.x = 250 and rw = 500, the quad spans -0.5 to 1.5 and the
                // rest falls outside.
                GPUStuff::TextureRect inside{-region.x / rw, -region.y / rh, W / rw - region.x / rw,
                                             H / rh - region.y / rh};
                if (!drawSource(K, &inside)) result = PassResult::Failed;
            }
            if (result == PassResult::Done) {
                // The scope is measured from the region's own texture before anything is drawn
                // into P, so the outline never enters the measurement.
                VideoScope::DrawScopeGPU(m_Scope, type, &K, &S, this, &allocator, r.info, &aspect);
                const IppiRect place = FindPlaceForRect(r.dst->width, r.dst->height, region, sw, sh);
                const float dw = float(r.dst->width), dh = float(r.dst->height);
                GPUStuff::TextureRect at{place.x / dw, place.y / dh, (place.x + sw) / dw, (place.y + sh) / dh};
                // The target is set again after the outline because the inset call is given no
                // target of its own. The chain stops at the first step that fails.
                if (!SetRenderTarget(&P, false, false, false) ||
                    !GPUProcessors::CCopy(this).ToCurrentRT(*r.src, swap != 0) ||
                    !m_Scope.DrawRectGPU(this, &P, region, kOutline) || !SetRenderTarget(&P, false, false, false) ||
                    !VideoScope::DrawInsetGPU(this, copy, S, at, false))
                    result = PassResult::Failed;
            }
        }
        // Failures above are recorded in result rather than returned, so that control always
        // arrives here and both textures and the program are released.
        if (K.texture) FreeTexture(K);
        if (S.texture) FreeTexture(S);
        FreeShader(copy);
        return result;
    });
}
