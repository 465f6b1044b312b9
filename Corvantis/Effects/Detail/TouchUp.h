// "Touch Up": edge-preserving bilateral smoothing of the whole picture. The
// catalogue's effect and the built-in one that composites chain share the
// tables and the algorithms; they differ only in their GPU capability check.
#pragma once

#include "Effect.h"

struct TouchUpTables {
    static constexpr const char* kName = "Touch Up";
    static constexpr uint32_t kCaps = 0x3C1;
    static const ParamDef s_Params[1];
    static const char* const s_szPresetNames[4];
    static const uint64_t s_llPresetData[4][1];
    static const char* const s_szToolTips[1];

    // Smooths src into dst on the CPU; dst's alpha is src's.
    static bool RenderCPU(CpuRender& r);
    // The first pass into a temporary, then the bilateral processor into a
    // second one, copied into the destination.
    static bool RenderGPU(GPUEffectHelper& effect, GpuRender& r);
};

// The catalogue's "Touch Up".
class CSmootherVC1OpenGL : public TEffect<CSmootherVC1OpenGL, true>, public TouchUpTables {
public:
    using TouchUpTables::kCaps;
    using TouchUpTables::kName;
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CSmootherVC1OpenGL();

    // Usable when the first pass builds and the copy processor is available.
    bool ToolkitSupported();

    template <class Sample>
    bool RenderT(CpuRender& r) {
        return TouchUpTables::RenderCPU(r);
    }
    bool RenderPass(GpuRender& r) { return TouchUpTables::RenderGPU(*this, r); }
    bool RenderOther(CpuRender&) { return false; }
};

// The built-in "Touch Up" that the by-name factory makes.
class CTouchUp : public TEffect<CTouchUp, true>, public TouchUpTables {
public:
    using TouchUpTables::kCaps;
    using TouchUpTables::kName;
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CTouchUp();

    template <class Sample>
    bool RenderT(CpuRender& r) {
        return TouchUpTables::RenderCPU(r);
    }
    bool RenderPass(GpuRender& r) { return TouchUpTables::RenderGPU(*this, r); }
    bool RenderOther(CpuRender&) { return false; }
};
