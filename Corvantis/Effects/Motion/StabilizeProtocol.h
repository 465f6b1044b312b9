// The two-pass stabiliser protocol between the host and "Stabilizer": the
// extended render record, the host's motion table, the two settings blocks
// and the engine interface. Every record crosses the bundle boundary with
// the exact sizes and offsets asserted below.
#pragma once

#include "videofx.h"

#include <cstddef>
#include <cstdint>

// One record per frame of the host's table.
struct MotionTable {
    float dx;        // horizontal motion, a fraction of the analysed width
    float dy;        // vertical motion, a fraction of the analysed height
    float scale;     // 1.0 (not measured)
    float rotation;  // radians
    float corrX;     // correction applied when the frame was stabilised
    float corrY;
    float corrScale;
    float corrRotation;
    float measured[4];  // last direct one-pass measurement: dx, dy, scale, rotation
    int16_t span;       // frames of the measurement this motion came from; kNoSpan: none
    uint8_t valid;      // 1: measured motion or the reference frame
    uint8_t pad;
};

constexpr int16_t kNoSpan = 0x7FFF;

struct AnalysisParams {
    int32_t header;        // 1 (not read by the engine)
    float window;          // tracking window side max(5, int(40 v))
    float budget;          // at most max(3, int(400 v)) features
    float effort;          // iterations int(40 v); below 0.36 wide frames are halved
    float cornerBias;      // quality level 0.6 - 0.5 (v + 0.01)
    float preBlur;         // box radius int(4 v)
    float centreWeighting; // 0 edges .. 1 centre
    float speed;           // band of the sorted vectors that is fitted
    int32_t cells;         // grid cells per side (1..16)
    uint8_t drawVectors;
    uint8_t drawLines;
    uint8_t drawGrid;
    uint8_t pad;
};

struct StabilizeParams {
    int32_t fieldMode;  // 1 or 2 doubles the horizontal feather
    float smoothX;
    float smoothY;
    float smoothScale;  // not used
    float smoothRotation;
    float factorX;
    float factorY;
    float factorScale;  // not used
    float factorRotation;
    float crop;
    float feather;
    int32_t borderMode;  // StabilizeBorder
    int32_t scanDirection;  // 0 up, 1 down
    float rollingShutter;
};

enum StabilizeBorder : int32_t {
    kBorderBlack = 0,
    kBorderTransparent = 1,
    kBorderOriginal = 2,
    kBorderShifted = 3,
    kBorderReplicate = 4,
    kBorderFit = 5,
    kBorderMirror = 6,
};

enum StabilizeRenderMode : int32_t {
    kStabilizeModeStartAnalysis = 2,
    kStabilizeModeOnePass = 3,
    kStabilizeModeAnalyzeFrame = 4,
    kStabilizeModeStabilizeFrame = 5,
    kStabilizeModeGetParams = 6,
    kStabilizeModeIdle = 7,
    kStabilizeModeAnalyzeAndStabilize = 8,
};

struct RenderInfoStabilize {
    RenderInfo info;  // size = sizeof(RenderInfoStabilize), flags carry RI_Stabilize
    int64_t frameCount;
    MotionTable* table;
    double tableRate;
    AnalysisParams analysis;
    StabilizeParams stabilize;
    int32_t referenceIndex;
    int32_t pad1;
    StabilizeRenderMode mode;
    int32_t pad2;
};

static_assert(sizeof(RenderInfo) == 64, "render record");
static_assert(offsetof(RenderInfo, time) == 16 && offsetof(RenderInfo, fps) == 32 &&
                  offsetof(RenderInfo, pixelAspect) == 40 && offsetof(RenderInfo, frameIndex) == 48 &&
                  offsetof(RenderInfo, field) == 52,
              "render record fields");

static_assert(sizeof(MotionTable) == 52, "motion record");
static_assert(offsetof(MotionTable, dx) == 0 && offsetof(MotionTable, dy) == 4 && offsetof(MotionTable, scale) == 8 &&
                  offsetof(MotionTable, rotation) == 12,
              "motion");
static_assert(offsetof(MotionTable, corrX) == 16 && offsetof(MotionTable, corrY) == 20 &&
                  offsetof(MotionTable, corrScale) == 24 && offsetof(MotionTable, corrRotation) == 28,
              "applied correction");
static_assert(offsetof(MotionTable, measured) == 32 && offsetof(MotionTable, span) == 48 &&
                  offsetof(MotionTable, valid) == 50 && offsetof(MotionTable, pad) == 51,
              "measurement, span and valid flag");

static_assert(sizeof(AnalysisParams) == 40, "analysis settings");
static_assert(offsetof(AnalysisParams, header) == 0 && offsetof(AnalysisParams, window) == 4 &&
                  offsetof(AnalysisParams, budget) == 8 && offsetof(AnalysisParams, effort) == 12 &&
                  offsetof(AnalysisParams, cornerBias) == 16 && offsetof(AnalysisParams, preBlur) == 20 &&
                  offsetof(AnalysisParams, centreWeighting) == 24 && offsetof(AnalysisParams, speed) == 28 &&
                  offsetof(AnalysisParams, cells) == 32 && offsetof(AnalysisParams, drawVectors) == 36 &&
                  offsetof(AnalysisParams, drawLines) == 37 && offsetof(AnalysisParams, drawGrid) == 38,
              "analysis settings fields");

static_assert(sizeof(StabilizeParams) == 56, "stabilisation settings");
static_assert(offsetof(StabilizeParams, fieldMode) == 0 && offsetof(StabilizeParams, smoothX) == 4 &&
                  offsetof(StabilizeParams, smoothY) == 8 && offsetof(StabilizeParams, smoothScale) == 12 &&
                  offsetof(StabilizeParams, smoothRotation) == 16 && offsetof(StabilizeParams, factorX) == 20 &&
                  offsetof(StabilizeParams, factorY) == 24 && offsetof(StabilizeParams, factorScale) == 28 &&
                  offsetof(StabilizeParams, factorRotation) == 32 && offsetof(StabilizeParams, crop) == 36 &&
                  offsetof(StabilizeParams, feather) == 40 && offsetof(StabilizeParams, borderMode) == 44 &&
                  offsetof(StabilizeParams, scanDirection) == 48 && offsetof(StabilizeParams, rollingShutter) == 52,
              "stabilisation settings fields");

static_assert(sizeof(RenderInfoStabilize) == 200, "stabiliser render record");
static_assert(offsetof(RenderInfoStabilize, frameCount) == 64 && offsetof(RenderInfoStabilize, table) == 72 &&
                  offsetof(RenderInfoStabilize, tableRate) == 80 && offsetof(RenderInfoStabilize, analysis) == 88 &&
                  offsetof(RenderInfoStabilize, stabilize) == 128 &&
                  offsetof(RenderInfoStabilize, referenceIndex) == 184 && offsetof(RenderInfoStabilize, mode) == 192,
              "stabiliser render record fields");

// True when info is the extended record (flag and size both say so).
inline bool IsStabilizeRecord(const RenderInfo* info) {
    return info && (info->flags & RI_Stabilize) && info->size > sizeof(RenderInfo);
}

// The stabilisation engine. Results: S_OK, or a negative error code.
class ITavruneStabilize : public IUnknown {
public:
    // Every record: motion 0, scale 1, not valid.
    virtual int32_t StartAnalysis(MotionTable* table, int64_t count) = 0;
    // The motion from first to second into record index; the debug drawings
    // into preview when one is given.
    virtual int32_t AnalyzeFrame(FrameParams* first, FrameParams* second, FrameParams* preview, MotionTable* table,
                                 int64_t index, AnalysisParams* settings, double pixelAspect) = 0;
    // src stabilised into dst with the centred (two-pass) smoothing.
    virtual int32_t StabilizeFrame(FrameParams* src, FrameParams* dst, MotionTable* table, int64_t index,
                                   int64_t count, StabilizeParams* settings, double pixelAspect, double rate) = 0;
    // The same with the trailing (one-pass) smoothing.
    virtual int32_t StabilizeFrameOnePass(FrameParams* src, FrameParams* dst, MotionTable* table, int64_t index,
                                          int64_t count, StabilizeParams* settings, double pixelAspect,
                                          double rate) = 0;
    // Measures reference -> current when the table lacks it, then stabilises
    // the current frame with the one-pass smoothing.
    virtual int32_t AnalyzeAndStabilizeFrame(FrameParams* first, FrameParams* second, FrameParams* dst,
                                             int32_t reference, int32_t current, AnalysisParams* analysis,
                                             StabilizeParams* settings, RenderInfoStabilize* record) = 0;
};
