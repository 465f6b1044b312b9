// "Legal Level": colour channels remapped into an output range, values still
// outside the legal limits marked (with warning icons) or clamped, an
// optional waveform of the result, and an optional ring of edge pixels
// replaced by copies of the pixels just inside.
#pragma once

#include "Effect.h"
#include "VideoScope.h"

class CLegalLevel : public TEffect<CLegalLevel> {
public:
    static constexpr const char* kName = "Legal Level";
    static constexpr uint32_t kCaps = 0x23C5;

    CLegalLevel();

    static const ParamDef s_Params[14];
    static const char* const s_szPresetNames[5];
    static const uint64_t s_llPresetData[5][14];
    static const char* const s_szToolTips[1];
    static const GPUHelper::ShaderStruct* const s_VertexList[12];
    static const GPUHelper::ShaderStruct* const s_FragmentList[12];

    // The 8-bit code values of the sliders.
    struct Levels {
        int blackLimit, whiteLimit, blackLevel, whiteLevel;
    };
    static Levels CodeValues(float blackLimit, float whiteLimit, float blackLevel, float whiteLevel);
    // Ring width of the "Pixels" value: max(trunc(5 v) - 1, 0).
    static int RingWidth(float pixels);
    // T[i] = trunc(i (Ow - Ob) / 255 + Ob).
    static void BuildTable(int blackLevel, int whiteLevel, uint8_t table[256]);

    // The CPU core over the w x h common region; the floats are the
    // normalised slider values.
    void ProcessVideoCalibrate(unsigned w, unsigned h, CFrame& src, CFrame& dst, float blackLimit, float whiteLimit,
                               bool detect, float blackLevel, float whiteLevel, bool clamp, int ring, bool scope,
                               MemoryAllocator* allocator, RenderInfo* info);
    // Scales icon to a tenth of dst's width (height over pixel aspect) and
    // lays it centred about (fx, fy) of the picture as seen (fy from the
    // bottom), clipped to dst.
    void DrawWarning(CFrame& dst, CFrame& icon, float fx, float fy, float aspect, MemoryAllocator* allocator);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderOther(CpuRender& r);
    bool RenderPass(GpuRender& r);

private:
    VideoScope::CVideoScope m_Scope;
};

// Reads a detection texture back (its own bytes per pixel): white when a
// pixel's second byte is not zero, black when its third is not.
template <class S>
bool DetectWarningsGPU(GPUHelper& gpu, TextureParams* detection, bool& black, bool& white, float, float,
                       MemoryAllocator* allocator);
