// "Stabilizer": removes camera shake in two passes driven by the host
// through the stabiliser render record (analysis into the host's motion
// table, then stabilised frames from it). Whenever a stabilising request
// cannot be served it shows a warning picture over the input. CPU only.
#pragma once

#include "Effect.h"
#include "StabilizeProtocol.h"
#include "TavruneStab.h"

#include <Lock.h>

class CStabilizer : public TEffect<CStabilizer> {
public:
    static constexpr const char* kName = "Stabilizer";
    static constexpr uint32_t kCaps = 0x13C5;
    static constexpr bool kOffersGPU = false;
    static constexpr unsigned kPresetWords = 27;

    static const ParamDef s_Params[23];
    static const char* const s_szPresetNames[7];
    static const uint64_t s_llPresetData[7][kPresetWords];
    static const char* const s_szToolTips[27];

    CStabilizer();

    bool EnumPresetData(unsigned preset, unsigned param, EffectParam* out) override;
    bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info) override;

    // The settings blocks from the current parameter values; false for a null block.
    bool GetAnalyzeParam(IVideoHost* host, AnalysisParams* out);
    bool GetStabilizeParam(IVideoHost* host, StabilizeParams* out);
    static void FillAnalyzeParam(const ParamValues& p, AnalysisParams* out);
    static void FillStabilizeParam(const ParamValues& p, StabilizeParams* out);

    // The warning picture over src into dst.
    bool RenderError(IVideoHost* host, FrameParams* src, FrameParams* dst, RenderInfo* record);
    bool RenderError8u(IVideoHost* host, FrameParams* src, FrameParams* dst, RenderInfo* record);
    // The decoded picture (BGRA, row 0 at the top); empty when it cannot be decoded.
    static const CFrame& GetFrameWarning();
    // PNG bytes into an owning BGRA (or one-plane) frame.
    static bool DecompressPNG(const uint8_t* data, size_t size, CFrame* frame, bool* hasAlpha);
    // The source rectangle of the picture (left, top, right, bottom) for a
    // frame of w x h with the pixel aspect p; field renders halve the height.
    static void WarningRect(int pw, int ph, int w, int h, double p, bool field, int rect[4]);

    template <class Sample>
    bool RenderT(CpuRender&) {
        return false;
    }

private:
    bool RenderAnalyze(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst,
                       RenderInfoStabilize* r);
    bool RenderStabilize(IVideoHost* host, FrameParams* src, FrameParams* dst, RenderInfoStabilize* r, bool onePass);
    bool AnalyzeAndStabilize(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst,
                             RenderInfoStabilize* r);
    bool Warning(IVideoHost* host, FrameParams* src, FrameParams* dst, RenderInfo* info);

    CTavruneStab m_Stab;
    static CFrame m_frameWarning;
    static CCritSect m_FrameWarningGuard;
};
