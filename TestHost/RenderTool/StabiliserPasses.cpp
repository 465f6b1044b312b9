/*
 * Drives the stabiliser through Render calls whose frame info sits inside a larger record pointing
 * at one shared motion table. Start resets the table and fetches the settings, then Analyse fills
 * it in frame order. Records borrow the table, so none may outlive this object.
 */
#include "StabiliserPasses.h"

#include <cstring>

namespace RenderTool {

namespace {

MotionTable FreshRecord() {
    MotionTable r;
    std::memset(&r, 0, sizeof(r));
    r.scale = r.corrScale = r.measured[2] = 1;
    r.span = kNoSpan;
    return r;
}

}  // namespace

StabiliserPasses::StabiliserPasses(int64_t frames) : m_table(size_t(frames), FreshRecord()) {}

RenderInfoStabilize StabiliserPasses::Record(StabilizeRenderMode mode, const RenderInfo& frame) {
    RenderInfoStabilize r;
    std::memset(&r, 0, sizeof(r));
    r.info = frame;
    // Must follow the copy, which brings the plain record's size; this one covers the whole
    // extended record.
    r.info.size = sizeof(r);
    r.info.flags |= RI_Stabilize;
    r.frameCount = Frames();
    r.table = m_table.data();
    r.tableRate = frame.fps;
    r.referenceIndex = 0;
    r.mode = mode;
    return r;
}

bool StabiliserPasses::Start(IVideoEffect* effect, IVideoHost* host, const RenderInfo& frame) {
    RenderInfoStabilize r = Record(kStabilizeModeStartAnalysis, frame);
    if (!effect->Render(host, nullptr, nullptr, nullptr, &r.info)) return false;
    r = Record(kStabilizeModeGetParams, frame);
    if (!effect->Render(host, nullptr, nullptr, nullptr, &r.info)) return false;
    // Reached only when both calls succeed; a failed Start keeps the earlier settings.
    m_settings = r.stabilize;
    return true;
}

bool StabiliserPasses::Analyse(IVideoEffect* effect, IVideoHost* host, FrameParams* previous, FrameParams* current,
                               const RenderInfo& frame) {
    // The record can be dropped afterwards, as measurements land in the table it points to.
    RenderInfoStabilize r = Record(kStabilizeModeAnalyzeFrame, frame);
    return effect->Render(host, previous, current, nullptr, &r.info);
}

}  // namespace RenderTool
