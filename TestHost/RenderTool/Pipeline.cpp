/*
 * Renders frames on several threads and hands them to the writer in order, on the thread that
 * called RunPipeline. Each worker thread makes its own FrameWorker, takes the next index and
 * leaves its result in a ring of slots; Run empties the slots in turn and advances m_written,
 * which lets workers take further frames. One mutex guards the shared state and one condition
 * variable announces every change to it. On failure Run stops the workers and joins them before it
 * returns.
 */
#include "Pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace RenderTool {

namespace {

struct Slot {
    std::vector<uint8_t> result;
    std::string error;
    bool ready = false;
    bool ok = false;
};

class Pipeline {
public:
    Pipeline(int64_t count, int jobs, const WorkerFactory& makeWorker)
        : m_count(count), m_jobs(jobs), m_window(2 * jobs), m_slots(m_window), m_makeWorker(makeWorker) {}

    PipelineResult Run(const FrameWriter& write) {
        std::vector<std::thread> threads;
        PipelineResult result;
        try {
            for (int w = 0; w < m_jobs; ++w) threads.emplace_back([this, w] { Work(w); });
        } catch (const std::exception&) {
            // Threads already started wait for m_go or m_stop, so they must be released before the
            // join.
            Stop();
            for (std::thread& t : threads) t.join();
            result.failed = result.setupFailed = true;
            result.error = "cannot start the render threads";
            return result;
        }
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // Waits for every worker, failed ones included, so that no frame is rendered if one of
            // them could not be set up.
            m_changed.wait(lock, [&] { return m_started == m_jobs; });
            if (!m_setupError.empty()) {
                result.failed = result.setupFailed = true;
                result.error = m_setupError;
                // Set under the same lock as m_go, so a worker that wakes sees the stop before it
                // can take a frame.
                m_stop = true;
            }
            m_go = true;
            m_changed.notify_all();
        }
        std::vector<uint8_t> bytes;
        for (int64_t i = 0; i < m_count && !result.failed; ++i) {
            bool ok = false;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                // Slots are visited in frame order, so the failure reported is that of the lowest
                // failing frame, even if a later one failed sooner.
                Slot& slot = m_slots[i % m_window];
                m_changed.wait(lock, [&] { return slot.ready; });
                slot.ready = false;
                // Swapping hands the old buffer back to the slot, where a worker can pick it up
                // for reuse.
                bytes.swap(slot.result);
                ok = slot.ok;
                result.error.swap(slot.error);
            }
            if (ok) {
                result.error.clear();
                // Called without the lock, so workers go on rendering during a slow write.
                ok = Write(write, i, bytes, result.error);
            }
            if (!ok) {
                result.failed = true;
                break;
            }
            std::lock_guard<std::mutex> guard(m_lock);
            // Only now may a worker reuse this slot. With 2 jobs the window is 4, so frame 5
            // shares slot 1 with frame 1 and cannot be taken until frame 1 is written.
            result.written = m_written = i + 1;
            m_changed.notify_all();
        }
        Stop();
        for (std::thread& t : threads) t.join();
        return result;
    }

private:
    static bool Write(const FrameWriter& write, int64_t index, const std::vector<uint8_t>& bytes, std::string& error) {
        try {
            return write(index, bytes, error);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }

    void Stop() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        m_changed.notify_all();
    }

    void Work(int w) {
        std::string error;
        std::unique_ptr<FrameWorker> worker;
        try {
            // Runs on the worker's own thread, so the factory may be called from several threads
            // at once.
            worker = m_makeWorker(w, error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!worker && m_setupError.empty()) m_setupError = error.empty() ? "cannot start a render worker" : error;
            // Counted even when setup failed; otherwise Run would wait forever for the full
            // number.
            ++m_started;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_go || m_stop; });
        }
        std::vector<uint8_t> result;
        while (worker) {
            int64_t index = 0;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_changed.wait(lock, [&] { return m_stop || m_next >= m_count || m_next < m_written + m_window; });
                if (m_stop || m_next >= m_count) break;
                index = m_next++;
            }
            error.clear();
            bool ok = false;
            try {
                ok = worker->Render(index, result, error);
            } catch (const std::exception& e) {
                error = e.what();
            }
            std::lock_guard<std::mutex> guard(m_lock);
            // The slot is free: index was below m_written + m_window when it was taken, and
            // m_written only grows.
            Slot& slot = m_slots[index % m_window];
            slot.result.swap(result);
            slot.error = error;
            slot.ok = ok;
            slot.ready = true;
            m_changed.notify_all();
        }
        worker.reset();  // on this thread: a worker may hold a context current here
    }

    const int64_t m_count;
    const int m_jobs;
    const int64_t m_window;  // frames rendered ahead of the writer, at most
    std::vector<Slot> m_slots;
    // Held by reference, so the factory must outlive the pipeline; RunPipeline's caller keeps it
    // alive during the call.
    const WorkerFactory& m_makeWorker;

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_started = 0;
    bool m_go = false;
    bool m_stop = false;
    std::string m_setupError;
    int64_t m_next = 0;     // next frame to take
    int64_t m_written = 0;  // frames written so far
};

}  // namespace

PipelineResult RunPipeline(int64_t count, int jobs, const WorkerFactory& makeWorker, const FrameWriter& write) {
    // At least one job, because a window of 0 would leave no slots and make the index % m_window
    // divide by zero.
    Pipeline pipeline(count, std::max(jobs, 1), makeWorker);
    return pipeline.Run(write);
}

}  // namespace RenderTool
