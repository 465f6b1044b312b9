#include "VideoTuneupPlus.h"

#include "BaseShaderHelper.h"
#include "ColourCommon.h"
#include "GLHeaders.h"
#include "GPUProcessors.h"
#include "Processors.h"
#include "ScopeInset.h"
#include "ScopeShaders.h"
#include "VideoTuneup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace EffectTable;
using Processors::CColorTwist;

namespace {

enum : unsigned { kContrast, kCentre, kBrightness, kSaturation, kHue, kScopes };

const char* const kScopeChoices[] = {"None", "Vector (color)", "Waveform", "Histogram", "All Three"};

// The scope type of a "Video Scopes" choice 1 to 3.
int ScopeType(int choice) {
    return choice == 1 ? VideoScope::kScopeVectorColor
           : choice == 2 ? VideoScope::kScopeWaveform
                         : VideoScope::kScopeHistogram;
}

bool Linear(const TextureParams& t, bool on) { return t.texture && t.texture->SetFilter(on ? GL_LINEAR : GL_NEAREST); }

}  // namespace

const ParamDef CVideoTuneupPlus::s_Params[6] = {
    Slider("Contrast", -100, 100, 0.5f, 0, 0, 48, 30),
    Slider("Contrast Center", -100, 100, 0.5f, 66, 0, 48, 30),
    Slider("Brightness", -100, 100, 0.5f, 132, 0, 48, 30),
    Slider("Saturation", -100, 100, 0.5f, 0, 100, 48, 30),
    Slider("Hue", -100, 100, 0.5f, 66, 100, 48, 30),
    Choice("Video Scopes", kScopeChoices, 0, 0, 197, 100, 30),
};

const char* const CVideoTuneupPlus::s_szToolTips[1] = {nullptr};

const char* const CVideoTuneupPlus::s_szPresetNames[14] = {
    "Reset to None",    "2 to 1 Blacks", "2 to 1 Brights",  "A Little Tune",   "B&W Bloom",
    "B&W Flat",         "B&W XP",        "Brighten",        "Darken",          "Log to Beautiful",
    "Punchy Colors",    "Show All Scopes", "Show Waveform", "Washed Out",
};

#define TR_PRESET(c, cc, b, s, h, scope) {Float(c), Float(cc), Float(b), Float(s), Float(h), scope}
const uint64_t CVideoTuneupPlus::s_llPresetData[14][6] = {
    TR_PRESET(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0),        TR_PRESET(0.575f, 0.75f, 0.5f, 0.5f, 0.5f, 0),
    TR_PRESET(0.575f, 0.25f, 0.5f, 0.5f, 0.5f, 0),     TR_PRESET(0.525f, 0.675f, 0.515f, 0.515f, 0.5f, 0),
    TR_PRESET(0.55f, 0.0f, 0.5f, 0.0f, 0.5f, 0),       TR_PRESET(0.425f, 0.25f, 0.5f, 0.0f, 0.5f, 0),
    TR_PRESET(0.575f, 0.75f, 0.5f, 0.0f, 0.5f, 0),     TR_PRESET(0.525f, 0.5f, 0.565f, 0.405f, 0.495f, 0),
    TR_PRESET(0.43f, 0.665f, 0.355f, 0.605f, 0.5f, 0), TR_PRESET(0.65f, 0.25f, 0.5f, 0.45f, 0.5f, 0),
    TR_PRESET(0.525f, 0.25f, 0.5f, 0.525f, 0.5f, 0),   TR_PRESET(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 4),
    TR_PRESET(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 2),        TR_PRESET(0.395f, 0.26f, 0.67f, 0.245f, 0.5f, 0),
};
#undef TR_PRESET

// Every program a render uses: the twist, the copy and the scopes' own.
const GPUHelper::ShaderStruct* const CVideoTuneupPlus::s_VertexList[9] = {
    &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, TR_SCOPE_VERTEX_STAGES, nullptr};
const GPUHelper::ShaderStruct* const CVideoTuneupPlus::s_FragmentList[9] = {
    &CVideoTuneup::TwistProgram(), &CommonShaders::ssCopy_FCopy, TR_SCOPE_FRAGMENT_STAGES, nullptr};

CVideoTuneupPlus::CVideoTuneupPlus() = default;

void CVideoTuneupPlus::BuildTwist(float contrast, float centre, float brightness, float saturation, float hue,
                                  bool eightBit, CColorTwist::Twist twist) {
    const float K = ContrastFactor(contrast);
    const float P = eightBit ? 255 * centre : centre;
    const float B = eightBit ? 512 * brightness - 256 : 2 * brightness - 1;
    const float S = static_cast<float>(std::pow(double(saturation), double(1.58496f))) * 3;
    const float H = 180 - 360 * hue;
    CColorTwist::Matrix m, step;
    CColorTwist::Identity(m);
    const auto translate = [&](float v) {
        CColorTwist::Identity(step);
        step[4][0] = step[4][1] = step[4][2] = v;
        CColorTwist::Multiply(step, m, true);
    };
    translate(P);
    CColorTwist::Identity(step);
    step[0][0] = step[1][1] = step[2][2] = K;
    CColorTwist::Multiply(step, m, true);
    translate(-P);
    translate(B);
    CColorTwist::SetSaturation(m, S);
    CColorTwist::RotateHue(m, H);
    CColorTwist::ToTwist(m, twist);
}

bool CVideoTuneupPlus::InitAndDrawScope(CFrame* picture, CFrame& scope, MemoryAllocator* allocator, int type,
                                        RenderInfo* info) {
    if (!picture || picture->width <= 0 || picture->height <= 0) return false;
    const int w = picture->width, h = picture->height;
    const float r = float(w) / float(h), f = VideoScope::CVideoScope::GetSizeFactor(type);
    AspectHelper aspect;
    aspect.Init(info, true, false);
    int sw, sh;
    if (f > r) {
        sw = w / 2;
        sh = static_cast<int>((w / 2) / f);
    } else {
        sh = h / 2;
        sw = static_cast<int>(f * ((h / 2) * aspect.m_fAspect));
    }
    if (sw <= 0 || sh <= 0 ||
        !scope.Init(sw, sh, picture->bytesPerPixel, allocator, picture->format, false, false))
        return false;
    m_Scope.DrawScope(picture, &scope, allocator, type, info);
    return true;
}

void CVideoTuneupPlus::ShowScopes(CpuRender& r, int choice) {
    if (choice <= 0) return;
    const int W = ColourFx::RegionWidth(r.src, r.dst), H = ColourFx::RegionHeight(r.src, r.dst);
    const bool flipped = r.dst.flipped;
    if (choice <= 3) {
        CFrame scope;
        if (InitAndDrawScope(&r.dst, scope, &r.allocator, ScopeType(choice), r.info))
            VideoScope::PlaceInset(scope, r.dst, W - scope.width - 5, flipped ? H - scope.height - 5 : 5, flipped);
        return;
    }
    CFrame canvas;
    if (!canvas.Init(W, H, r.dst.bytesPerPixel, &r.allocator, r.dst.format, r.dst.flipped, false) ||
        !Processors::CSetColor().Process(&canvas, 0xFF343434))
        return;
    const struct {
        int type;
        float x, y;
    } quarters[] = {{VideoScope::kScopeVectorColor, 0.75f, 0},
                    {VideoScope::kScopeWaveform, 0.25f, 0},
                    {VideoScope::kScopeHistogram, 0.75f, 0.5f}};
    for (const auto& q : quarters) {
        CFrame scope;
        if (InitAndDrawScope(&r.dst, scope, &r.allocator, q.type, r.info))
            VideoScope::PlaceInset(scope, canvas, static_cast<int>(q.x * W - 0.5f * scope.width),
                                   static_cast<int>(q.y * H), flipped, true);
    }
    CFrame quarter, picture;
    if (picture.Init(&r.dst, 0, 0, W, H, r.dst.flipped, r.dst.premultiplied) &&
        quarter.Init(&canvas, 0, static_cast<int>(0.5f * H), static_cast<int>(0.5f * W), static_cast<int>(0.5f * H),
                     canvas.flipped, false) &&
        quarter.width > 0 && quarter.height > 0)
        Processors::CResize().Process(&picture, &quarter, 2);
    Processors::CCopy().Process(&canvas, &r.dst);
}

template <class S>
bool CVideoTuneupPlus::RenderT(CpuRender& r) {
    const ParamValues& p = r.params;
    if (!ColourFx::SlidersFinite(p, {kContrast, kCentre, kBrightness, kSaturation, kHue})) return false;
    CColorTwist::Twist twist;
    BuildTwist(p.Slider(kContrast), p.Slider(kCentre), p.Slider(kBrightness), p.Slider(kSaturation),
               p.Slider(kHue), !ColourFx::kIsFloat<S>, twist);
    const bool ok = CColorTwist::ApplyTwist(&r.src, &r.dst, twist);
    ShowScopes(r, p.Choice(kScopes));
    return ok;
}

bool CVideoTuneupPlus::RenderOther(CpuRender& r) {
    Processors::CCopy().Process(&r.src, &r.dst);
    return false;
}

bool CVideoTuneupPlus::RenderPass(GpuRender& r) {
    const ParamValues& p = r.params;
    if (!ColourFx::SlidersFinite(p, {kContrast, kCentre, kBrightness, kSaturation, kHue})) return false;
    AspectHelper aspect;
    aspect.Init(r.info, true, false);
    MemoryAllocator allocator(r.host);
    CColorTwist::Twist twist;
    BuildTwist(p.Slider(kContrast), p.Slider(kCentre), p.Slider(kBrightness), p.Slider(kSaturation),
               p.Slider(kHue), false, twist);
    const int choice = p.Choice(kScopes);
    return VideoScope::RenderThroughTexture(*this, r.src, r.dst, [&](TextureParams& T) {
        using VideoScope::PassResult;
        GLShaderProgram program, copy;
        PassResult result = CreateShader(CommonShaders::ssVertexDefault, CVideoTuneup::TwistProgram(), program) &&
                                    CreateShader(CommonShaders::ssVertexDefault, ssCopyShaderFromInput, copy) &&
                                    program.Bind(T.width, T.height)
                                ? PassResult::Done
                                : PassResult::Failed;
        if (result == PassResult::Done) {
            SetCurrentProgram(&program);
            program.SetInt1("SwapChannelsSrc", IsAlphaFirst(r.src->format) ? 1 : 0);
            CVideoTuneup::SetTwistUniforms(program, twist);
            if (!BuildQuad(*r.src, false)) result = PassResult::Failed;
            m_pContext->UseProgram(0);
            SetCurrentProgram(nullptr);
        }
        if (result == PassResult::Done && choice > 0) {
            const int W = std::min(r.src->width, r.dst->width), H = std::min(r.src->height, r.dst->height);
            const int m = std::min(W, H);
            const float f = VideoScope::CVideoScope::GetSizeFactor(choice);
            TextureParams S, C;
            std::memset(&S, 0, sizeof(S));
            std::memset(&C, 0, sizeof(C));
            const int sw = static_cast<int>(m * f * aspect.m_fAspect * 0.5f);
            const bool flipped = r.src->flipped != 0;
            if (sw <= 0 || m / 2 <= 0 ||
                !m_pHostGL->CreateTexture(m_pContext, &S, "scope", sw, m / 2, r.src->format, nullptr, 0, nullptr) ||
                !S.texture) {
                result = PassResult::Partial;
            } else {
                const float sx = float(S.width) / W, sy = float(S.height) / H;
                const auto draw = [&](int type) {
                    return VideoScope::DrawScopeGPU(m_Scope, type, &T, &S, this, &allocator, r.info, &aspect);
                };
                if (choice <= 3) {
                    draw(ScopeType(choice));
                    GPUStuff::TextureRect place = flipped ? GPUStuff::TextureRect{1 - sx, 1, 1, 1 - sy}
                                                          : GPUStuff::TextureRect{1 - sx, 0, 1, sy};
                    if (!SetRenderTarget(&T, false, false, false) ||
                        !VideoScope::DrawInsetGPU(this, copy, S, place, flipped))
                        result = PassResult::Partial;
                } else if (!m_pHostGL->CreateTexture(m_pContext, &C, "canvas", T.width, T.height, T.format, nullptr,
                                                     0, nullptr) ||
                           !C.texture || !SetRenderTarget(&C, false, false, false)) {
                    result = PassResult::Partial;
                } else {
                    glClearColor(0.2f, 0.2f, 0.2f, 1);
                    glClear(GL_COLOR_BUFFER_BIT);
                    const struct {
                        int type;
                        GPUStuff::TextureRect seen, flippedRect;
                    } parts[] = {
                        {VideoScope::kScopeVectorColor, {0.75f - 0.5f * sx, 0, 0.75f + 0.5f * sx, sy},
                         {0.75f - 0.5f * sx, 1, 0.75f + 0.5f * sx, 1 - sy}},
                        {VideoScope::kScopeWaveform, {0.25f - 0.5f * sx, 0, 0.25f + 0.5f * sx, sy},
                         {0.25f - 0.5f * sx, 1, 0.25f + 0.5f * sx, 1 - sy}},
                        {VideoScope::kScopeHistogram, {0.75f - 0.5f * sx, sy, 0.75f + 0.5f * sx, 1},
                         {0.75f - 0.5f * sx, 1 - sy, 0.75f + 0.5f * sx, 0}},
                    };
                    for (const auto& part : parts) {
                        draw(part.type);
                        if (!SetRenderTarget(&C, false, false, false) ||
                            !VideoScope::DrawInsetGPU(this, copy, S, flipped ? part.flippedRect : part.seen, flipped))
                            result = PassResult::Partial;
                    }
                    GPUStuff::TextureRect picture = flipped ? GPUStuff::TextureRect{0, 0, 0.5f, 0.5f}
                                                            : GPUStuff::TextureRect{0, 0.5f, 0.5f, 1};
                    Linear(T, true);
                    if (!SetRenderTarget(&C, false, false, false) || !VideoScope::DrawInsetGPU(this, copy, T, picture, false) ||
                        !SetRenderTarget(&T, false, false, false) || !GPUProcessors::CCopy(this).ToCurrentRT(C, false))
                        result = PassResult::Partial;
                    Linear(T, false);
                }
            }
            if (C.texture) FreeTexture(C);
            if (S.texture) FreeTexture(S);
        }
        FreeShader(program);
        FreeShader(copy);
        return result;
    });
}
