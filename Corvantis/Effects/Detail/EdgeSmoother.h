// "Edge Smoother": finds the corners of pixel staircases along every column
// and every row and replaces the pixels at each step with a slightly blurred
// copy of the picture; optionally softens short straight edges. CPU only.
#pragma once

#include "Effect.h"

class CEdgeSmoother : public TEffect<CEdgeSmoother> {
public:
    static constexpr const char* kName = "Edge Smoother";
    static constexpr uint32_t kCaps = 0x3C1;
    static constexpr bool kOffersGPU = false;

    static const ParamDef s_Params[3];
    static const char* const s_szPresetNames[5];
    static const uint64_t s_llPresetData[5][3];
    static const char* const s_szToolTips[3];

    CEdgeSmoother();

    // The colour threshold of a "Strength" value: (1 - s) x 255, truncated;
    // -1 for a value that is not a number.
    static int Threshold(float strength);

    // Replaces the staircase pixels of src in dst (which holds src's
    // picture, or is src) with blurred's colours (blurred has a border of
    // `border` pixels), or paints them magenta when show is set. Alpha is
    // never written. The 8-bit form serves formats 0 and 1, the float form 3
    // and 4 (threshold / 255 on 0..1 samples). Temporaries come from
    // allocator (the process's heap without one). False, dst untouched, for
    // a missing frame, a frame of another sample size, or memory refused.
    bool Antialiase_8u_AC4R(CFrame* src, CFrame* dst, CFrame* blurred, int border, int soften, int show,
                            int threshold, MemoryAllocator* allocator = nullptr);
    bool Antialiase_32f_AC4R(CFrame* src, CFrame* dst, CFrame* blurred, int border, int soften, int show,
                             int threshold, MemoryAllocator* allocator = nullptr);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderOther(CpuRender&) { return false; }

private:
    template <class Sample>
    bool Antialiase(CFrame* src, CFrame* dst, CFrame* blurred, int border, bool soften, bool show, int threshold,
                    MemoryAllocator* allocator);
};
