// A sequence rendered the way an editing host renders one: several workers,
// each with its own effect instance and buffers, take frames in turn; the
// results are written in frame order by the calling thread. Workers run at
// most a few frames ahead of the writer, so memory stays bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace RenderTool {

class FrameWorker {
public:
    virtual ~FrameWorker() = default;
    // Renders frame `index` of the sequence into `result` (the worker may
    // reuse the vector's capacity). False with the reason in `error`.
    virtual bool Render(int64_t index, std::vector<uint8_t>& result, std::string& error) = 0;
};

// Makes worker number `worker` on the thread it will run on (and which
// destroys it). Null with the reason in `error` when it cannot.
using WorkerFactory = std::function<std::unique_ptr<FrameWorker>(int worker, std::string& error)>;

// Takes frame `index`'s result, in order; false with the reason in `error`.
using FrameWriter = std::function<bool(int64_t index, const std::vector<uint8_t>& result, std::string& error)>;

struct PipelineResult {
    int64_t written = 0;  // frames 0 .. written-1 were written
    bool failed = false;  // frame `written` failed (or a worker could not start)
    bool setupFailed = false;
    std::string error;
};

// Renders frames 0 .. count-1 on `jobs` workers (at least one). Every worker
// is made before the first frame is taken; if one cannot be, nothing is
// rendered. After a failure no later frame is written.
PipelineResult RunPipeline(int64_t count, int jobs, const WorkerFactory& makeWorker, const FrameWriter& write);

}  // namespace RenderTool
