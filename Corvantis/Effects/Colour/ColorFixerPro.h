// "Rudav Urida Rad": a picked colour made neutral by per-channel gains,
// then saturation, a sine S-curve ("Film Gamma") and an output curve whose
// ends "Max White" and "Min Black" set, with a film shoulder.
#pragma once

#include "Effect.h"

#include <cmath>
#include <cstdint>

class CColorFixerPro : public TEffect<CColorFixerPro> {
public:
    static constexpr const char* kName = "Rudav Urida Rad";
    static constexpr uint32_t kCaps = 0x3C1;

    CColorFixerPro();

    static const ParamDef s_Params[7];
    static const char* const s_szPresetNames[13];
    static const uint64_t s_llPresetData[13][7];
    static const char* const s_szToolTips[7];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    // The 8-bit S-curve for "Film Gamma" f (built per render: renders of one
    // object may run at the same time).
    static void SetContrast(float f, uint8_t table[256]);
    // One S-curve value in float, clamped to 0..1.
    static float GetContrast(float f, float x);
    // The output curve: gamma from b, range ends from c (white) and d (black).
    static float GetGammaFloat(float x, float a, float b, float c, float d);
    static void CreateGammaTable(float a, float b, float c, float d, uint8_t table[256]);

    // The S-curve for "Film Gamma" film, then the output curve (gamma from b,
    // range ends from c and d) without its final clamp, of kCurvePoints + 1
    // values x = (i / kCurvePoints)^4: the fourth root flattens the power's
    // steep start. False, the table unfilled, where the curves leave the
    // range the table serves (film outside 0..1, gammas outside 1/2..2).
    static constexpr int kCurvePoints = 2048;
    static bool CreateCurveTable(float film, float b, float c, float d, float table[kCurvePoints + 1]);
    // The tabled curve at x in 0..1 (linear between entries), clamped to 0..1.
    static float ReadCurveTable(const float table[kCurvePoints + 1], float x) {
        const float s = std::sqrt(std::sqrt(x > 0 ? (x < 1 ? x : 1.0f) : 0.0f)) * kCurvePoints;
        const int i = s < kCurvePoints ? static_cast<int>(s) : kCurvePoints - 1;
        const float f = s - static_cast<float>(i);
        const float v = (1 - f) * table[i] + f * table[i + 1];
        return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;
    }

    // Per-channel gains (red, green, blue) that make the sample colour grey;
    // 8-bit gains are in 1/256 units.
    static void Gains8(uint32_t sample, float correction, float h, int gains[3]);
    static void GainsFloat(uint32_t sample, float correction, float h, float gains[3]);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderOther(CpuRender& r);
    bool RenderPass(GpuRender& r);
};
