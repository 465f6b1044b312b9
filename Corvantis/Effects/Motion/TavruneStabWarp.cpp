// Stabilisation: smoothing of the camera path and the warp of a frame onto it.
#include "TavruneStab.h"

int32_t CTavruneStab::StabilizeFrame(FrameParams*, FrameParams*, MotionTable*, int64_t, int64_t, StabilizeParams*,
                                     double, double) {
    return E_FAIL;
}

int32_t CTavruneStab::StabilizeFrameOnePass(FrameParams*, FrameParams*, MotionTable*, int64_t, int64_t,
                                            StabilizeParams*, double, double) {
    return E_FAIL;
}

int32_t CTavruneStab::AnalyzeAndStabilizeFrame(FrameParams*, FrameParams*, FrameParams*, int32_t, int32_t,
                                               AnalysisParams*, StabilizeParams*, RenderInfoStabilize*) {
    return E_FAIL;
}
