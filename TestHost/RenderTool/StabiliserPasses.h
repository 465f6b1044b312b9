// The host's side of the stabiliser's two-pass protocol. The host owns and
// keeps the motion table; each call hands the effect the extended render
// record with one operation. The analysis pass measures the motion from
// each frame to the next into the table, one frame after the other; the
// render pass then asks for every frame stabilised from the table.
#pragma once

#include "StabilizeProtocol.h"

#include <videofx.h>

#include <cstdint>
#include <vector>

namespace RenderTool {

class StabiliserPasses {
public:
    // A table of `frames` records, each without motion or span.
    explicit StabiliserPasses(int64_t frames);

    int64_t Frames() const { return int64_t(m_table.size()); }

    // Resets the table (operation 2), then takes the settings the effect's
    // parameters give (operation 6). `frame` is the render record of the
    // sequence's first frame; the table is numbered at its rate.
    bool Start(IVideoEffect* effect, IVideoHost* host, const RenderInfo& frame);
    const StabilizeParams& Settings() const { return m_settings; }

    // The motion from `previous` to `current`, frame frame.frameIndex, into
    // the table (operation 4). Frame 0 is the reference: it is passed as
    // both frames.
    bool Analyse(IVideoEffect* effect, IVideoHost* host, FrameParams* previous, FrameParams* current,
                 const RenderInfo& frame);

    // The record that asks for frame frame.frameIndex stabilised from the
    // table (operation 5, found by its time at the table's rate).
    RenderInfoStabilize StabiliseRecord(const RenderInfo& frame) { return Record(kStabilizeModeStabilizeFrame, frame); }

    // Whether frames may be stabilised at the same time, each worker from
    // its own copy of the table: "Fit" reads the corrections that the
    // frames stabilised before it left in the table.
    bool FramesIndependent() const { return m_settings.borderMode != kBorderFit; }

private:
    RenderInfoStabilize Record(StabilizeRenderMode mode, const RenderInfo& frame);

    std::vector<MotionTable> m_table;
    StabilizeParams m_settings{};
};

}  // namespace RenderTool
