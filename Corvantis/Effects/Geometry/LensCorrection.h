// "Lens Correction": barrel and pincushion distortion through a one-
// coefficient camera undistortion map around a chosen optical centre, with
// zoom or an automatic fit that hides the empty areas.
#pragma once

#include "Effect.h"
#include "Processors.h"

#include <memory>
#include <mutex>
#include <vector>

class CLensCorrection : public TEffect<CLensCorrection> {
public:
    static constexpr const char* kName = "Lens Correction";
    static constexpr uint32_t kCaps = 0x3C5;

    static const ParamDef s_Params[4];
    static const char* const s_szPresetNames[10];
    static const uint64_t s_llPresetData[10][4];
    static const char* const s_szToolTips[4];
    static const GPUHelper::ShaderStruct* const s_VertexList[5];
    static const GPUHelper::ShaderStruct* const s_FragmentList[5];

    CLensCorrection();

    // The two coordinate maps (float planes) of w x h for focal factor f,
    // optical centre (cx, cy) in pixels and radial coefficients k1, k2.
    static bool CreateCameraMaps(MemoryAllocator* allocator, CFrame& xMap, CFrame& yMap, int w, int h, double f,
                                 double cx, double cy, double k1, double k2);
    // The first runs of valid entries (inside the picture) of the maps' rows
    // and columns: first[j] the first valid column of row j, end[j] the
    // first invalid one after it (W - 1 when none follows), both 0 for a row
    // without one; top and bottom likewise for the columns; the sums of the
    // valid entries' columns and rows and their count. False for maps
    // without entries or of two sizes.
    struct FitRuns {
        std::vector<int> first, end, top, bottom;
        int64_t sumX = 0, sumY = 0, count = 0;
    };
    static bool ScanFit(const CFrame& xMap, const CFrame& yMap, FitRuns& runs);
    // The fitting rule: srcRect and dstRect come in as the whole map. False
    // (rectangles unchanged) when no entry is valid or the fit has no size.
    static bool SizeToFit(const CFrame& xMap, const CFrame& yMap, Processors::Rect& srcRect,
                          Processors::Rect& dstRect, float zoom);
    // SizeToFit on a proxy of at most 320 x 240, scaled back to w x h.
    static bool GetScaleRects(IVideoHost* host, int w, int h, float zoom, double f, double x, double y, double k1,
                              double k2, Processors::Rect& srcRect, Processors::Rect& dstRect);
    // The zoom rectangles without fitting, for zoom in -0.5 .. 0.5.
    static void ZoomRects(int w, int h, float zoom, Processors::Rect& srcRect, Processors::Rect& dstRect);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
    // The remap and the background write the source's layout over the
    // source's size.
    bool AcceptSizes(const FrameParams& src, const FrameParams& dst) {
        return src.width == dst.width && src.height == dst.height;
    }
    bool AcceptTextureSizes(const TextureParams& src, const TextureParams& dst) {
        return src.width == dst.width && src.height == dst.height && src.format == dst.format;
    }

    // The parameters of one render.
    struct Lens {
        double x, y;  // optical centre as fractions, y in row order
        double k1;
        float zoom;   // -0.5 .. 0.5
        int background;
    };
    static bool ReadLens(const ParamValues& p, bool flipped, Lens& out);

private:
    // The remap coordinates of a frame size and lens: the camera maps, fitted
    // or zoomed, as two float planes of w x h.
    struct Maps {
        int w, h;
        Lens lens;
        std::unique_ptr<float[]> x, y;
        bool Fits(int width, int height, const Lens& l) const;
    };
    static std::shared_ptr<const Maps> MakeMaps(MemoryAllocator* allocator, int w, int h, const Lens& lens);
    // The maps of the last render are kept and reused while the frame size
    // and the lens stay the same; renders of one instance may run at once.
    std::mutex m_mapsLock;
    std::shared_ptr<const Maps> m_maps;
};
