// The stabilisation engine: measures the global motion between two frames
// into the host's motion table, and renders a frame moved back onto a
// smoothed camera path. It keeps no state between calls besides its
// reference count; it lives inside the effect object, so Release never
// deletes it.
#pragma once

#include "CFrame.h"
#include "MemoryAllocator.h"
#include "Processors.h"
#include "StabilizeProtocol.h"

#include <atomic>

class CTavruneStab : public ITavruneStabilize {
public:
    CTavruneStab() = default;
    ~CTavruneStab() override = default;
    CTavruneStab(const CTavruneStab&) = delete;
    CTavruneStab& operator=(const CTavruneStab&) = delete;

    int32_t QueryInterface(const _GUID& iid, void** out) override;
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override { return --m_nRef; }

    int32_t StartAnalysis(MotionTable* table, int64_t count) override;
    int32_t AnalyzeFrame(FrameParams* first, FrameParams* second, FrameParams* preview, MotionTable* table,
                         int64_t index, AnalysisParams* settings, double pixelAspect) override;
    int32_t StabilizeFrame(FrameParams* src, FrameParams* dst, MotionTable* table, int64_t index, int64_t count,
                           StabilizeParams* settings, double pixelAspect, double rate) override {
        return StabilizeFrame(src, dst, table, index, count, settings, pixelAspect, rate, nullptr);
    }
    int32_t StabilizeFrameOnePass(FrameParams* src, FrameParams* dst, MotionTable* table, int64_t index,
                                  int64_t count, StabilizeParams* settings, double pixelAspect,
                                  double rate) override {
        return StabilizeFrameOnePass(src, dst, table, index, count, settings, pixelAspect, rate, nullptr);
    }
    int32_t AnalyzeAndStabilizeFrame(FrameParams* first, FrameParams* second, FrameParams* dst, int32_t reference,
                                     int32_t current, AnalysisParams* analysis, StabilizeParams* settings,
                                     RenderInfoStabilize* record) override {
        return AnalyzeAndStabilizeFrame(first, second, dst, reference, current, analysis, settings, record, nullptr);
    }
    // The same with the frame-sized temporaries of the stabilising warp (and
    // the preview scratch) from allocator, the process's heap without one.
    // Memory refused there gives E_OUTOFMEMORY, with dst's contents undefined.
    int32_t StabilizeFrame(FrameParams* src, FrameParams* dst, MotionTable* table, int64_t index, int64_t count,
                           StabilizeParams* settings, double pixelAspect, double rate, MemoryAllocator* allocator);
    int32_t StabilizeFrameOnePass(FrameParams* src, FrameParams* dst, MotionTable* table, int64_t index,
                                  int64_t count, StabilizeParams* settings, double pixelAspect, double rate,
                                  MemoryAllocator* allocator);
    int32_t AnalyzeAndStabilizeFrame(FrameParams* first, FrameParams* second, FrameParams* dst, int32_t reference,
                                     int32_t current, AnalysisParams* analysis, StabilizeParams* settings,
                                     RenderInfoStabilize* record, MemoryAllocator* allocator);

    // --- analysis steps ------------------------------------------------------
    // A record with no motion, not valid.
    static MotionTable EmptyRecord();
    // Grey (0.299 R + 0.587 G + 0.114 B) of an 8-bit BGRA or ARGB frame into
    // a one-plane 8-bit frame of its size; the values of CRGBToGray.
    static bool GreyFrame(CFrame* src, CFrame* grey);
    // GreyFrame followed by the cubic halving of CResize (interpolation 2),
    // in one pass: half must be exactly half the size of src.
    static bool HalveGrey(CFrame* src, CFrame* half);
    // Box filter of radius int(4 strength) over a one-plane 8-bit frame, in place.
    static bool FilterGray(CFrame* frame, float strength);
    static MotionTable FindMotion(CFrame* first, CFrame* second, CFrame* preview, const AnalysisParams* settings,
                                  double pixelAspect, int factor);
    // Corners of grey cell by cell, the cells' shares of capacity given by
    // the centre weighting; returns the number written to points (x, y pairs).
    static int SelectFeatures(CFrame* grey, float* points, int capacity, float cornerBias, float centreWeighting,
                              int cells, CFrame* preview, int drawGrid);
    // Weights of a C x R float plane, summing to 1: x = 0.5 even, towards 1
    // the centre, towards 0 the edges.
    static bool FillEdgeCenterTable(CFrame* weights, float centreWeighting);
    static MotionTable ProcessPoints(CFrame* first, CFrame* second, const float* points, int count, float window,
                                     float effort, float speed, double pixelAspect, CFrame* preview, int drawVectors,
                                     int drawLines, int drawGrid, int factor);
    static MotionTable ProcessVectors(const float* points, const float* tracked, const uint8_t* status, int count,
                                      float speed, double pixelAspect, CFrame* preview, int drawVectors, int drawLines,
                                      bool unused, int width, int height, int factor);
    // Least squares lines dx = a + b y0 and dy = c + d x0; false for a null
    // list or count < 1.
    struct Vector {
        float x0, y0, dx, dy;
        int32_t length2;
    };
    static bool LeastSquaresMethod(const Vector* vectors, int count, float& a, float& b, float& c, float& d);
    // Tracking iterations of an effort value (never 0: no iteration would
    // read every motion as 0).
    static int Iterations(float effort);

    // --- stabilisation steps -------------------------------------------------
    static float GetTabXData(const MotionTable& r) { return r.dx; }
    static float GetTabYData(const MotionTable& r) { return r.dy; }
    static float GetTabZData(const MotionTable& r) { return r.scale; }
    static float GetTabRData(const MotionTable& r) { return r.rotation; }
    // Centred moving average of the cumulative path at centre minus the
    // path there; axis 0 x, 1 y, 2 scale, 3 rotation.
    static float StabilizeAverage2(const MotionTable* table, int64_t count, int64_t centre, float smoothing,
                                   float factor, double rate, int axis);
    // The path at index minus its trailing moving average.
    static float StabilizeAverage3(const MotionTable* table, int64_t count, int64_t index, float smoothing,
                                   float factor, double rate, int axis);
    // The record at an index with its correction.
    static MotionTable SmoothedRecord(const MotionTable& at, float cx, float cy, float cr);
    int32_t StabilizeProc(FrameParams* src, FrameParams* dst, MotionTable* table, int64_t index, int64_t count,
                          StabilizeParams* settings, MotionTable* smoothed, double pixelAspect, double rate,
                          MemoryAllocator* allocator = nullptr);
    // Mirrors the inside of frame (inset by bx, by) into its border bands.
    static bool ProcessFillMirrorBorder(CFrame* src, CFrame* dst, int bx, int by);
    // src times (full colour, mask as alpha) into dst.
    static bool ApplyMaskMul(CFrame* src, CFrame* mask, CFrame* dst);
    // Spreads a measurement over reference..current into the table.
    static bool InsertAnalysisInTable(MotionTable* table, int64_t count, const MotionTable& measured, int32_t reference,
                                      int32_t current);
    static void BuildMatrix(Processors::CWarpAffine& warp, const MotionTable& at, const MotionTable& smoothed,
                            const StabilizeParams& s, float W, float H, float centreX, float centreY, float zoom,
                            float pixelAspect);

private:
    std::atomic<uint32_t> m_nRef{1};
};
