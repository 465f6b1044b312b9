// The render tool's ordered pipeline on its own, with workers that stand in
// for effect renders: frames reach the writer in order whatever order the
// workers finish in, workers stay a bounded distance ahead, each worker lives
// and dies on its own thread, and failures stop the sequence where they
// happen. Run under ThreadSanitizer too (the suite name says concurrency).
#include "Pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace RenderTool {
namespace {

// Counters that the workers and the writer update from different threads, hence atomic. failAt is
// a plain integer because a test sets it before the pipeline starts and nothing changes it
// afterwards.
struct Shared {
    std::atomic<int64_t> taken{0};
    std::atomic<int64_t> written{0};
    std::atomic<int64_t> mostAhead{0};
    std::atomic<int> renders{0};
    std::atomic<int> made{0};
    std::atomic<int> wrongThread{0};  // destroyed on another thread than made on
    int64_t failAt = -1;
};

// Stands in for an effect render. It remembers the thread that made it and counts a mismatch when
// destroyed, so the test can check after the run that each worker stayed on its thread. It keeps a
// reference to Shared, which must outlive it.
class FakeWorker : public FrameWorker {
public:
    FakeWorker(Shared& shared, int number) : m_shared(shared), m_number(number), m_thread(std::this_thread::get_id()) {
        ++shared.made;
    }
    ~FakeWorker() override {
        if (std::this_thread::get_id() != m_thread) ++m_shared.wrongThread;
    }
    bool Render(int64_t index, std::vector<uint8_t>& result, std::string& error) override {
        ++m_shared.renders;
        // Frames begun, this one included, less frames written: how far rendering has run ahead of
        // the writer.
        const int64_t ahead = ++m_shared.taken - m_shared.written;
        int64_t most = m_shared.mostAhead;
        // Raises the maximum without a lock. A failed exchange reloads most, so the loop ends once
        // this value is stored or another worker has recorded one at least as large. The weak form
        // may also fail for no reason, which the loop absorbs.
        while (ahead > most && !m_shared.mostAhead.compare_exchange_weak(most, ahead)) {
        }
        // Uneven work, so that workers finish out of order.
        std::this_thread::sleep_for(std::chrono::microseconds((index * 7919 + m_number * 104729) % 700));
        if (index == m_shared.failAt) {
            error = "frame " + std::to_string(index) + " failed";
            return false;
        }
        // The index is spread over four bytes so that the writer can tell frames apart. Frame 299
        // gives 43, 43, 43, 1; without the high byte it would look like frame 43.
        result.assign(3, uint8_t(index));
        result.push_back(uint8_t(index >> 8));
        return true;
    }

private:
    Shared& m_shared;
    int m_number;
    std::thread::id m_thread;
};

// The default of -1 matches no worker number, so none fails. The returned function holds shared by
// reference, so it must not outlive it.
WorkerFactory Factory(Shared& shared, int failingWorker = -1) {
    return [&shared, failingWorker](int w, std::string& error) -> std::unique_ptr<FrameWorker> {
        if (w == failingWorker) {
            error = "worker " + std::to_string(w) + " cannot start";
            return nullptr;
        }
        return std::make_unique<FakeWorker>(shared, w);
    };
}

TEST(PipelineConcurrency, WritesEveryFrameInOrder) {
    for (int jobs : {1, 2, 5, 8}) {
        SCOPED_TRACE(jobs);
        Shared shared;
        std::vector<int64_t> order;
        std::set<std::thread::id> writers;
        const PipelineResult r = RunPipeline(
            300, jobs, Factory(shared),
            [&](int64_t index, const std::vector<uint8_t>& bytes, std::string&) {
                // order and writers have no lock: this relies on the writer running on a single
                // thread, which the check of writers below confirms.
                order.push_back(index);
                writers.insert(std::this_thread::get_id());
                EXPECT_EQ(bytes, (std::vector<uint8_t>{uint8_t(index), uint8_t(index), uint8_t(index),
                                                       uint8_t(index >> 8)}));
                ++shared.written;
                return true;
            });
        EXPECT_FALSE(r.failed) << r.error;
        EXPECT_EQ(r.written, 300);
        // Asserted first, because the loop below indexes 300 entries.
        ASSERT_EQ(order.size(), 300u);
        for (int64_t i = 0; i < 300; ++i) ASSERT_EQ(order[i], i);
        EXPECT_EQ(writers, std::set<std::thread::id>{std::this_thread::get_id()}) << "the caller writes";
        EXPECT_EQ(shared.made, jobs);
        EXPECT_EQ(shared.wrongThread, 0);
        EXPECT_EQ(shared.renders, 300);
        // With 8 jobs, for example, at most 16 frames may be begun and not yet written.
        EXPECT_LE(shared.mostAhead, 2 * jobs) << "workers run a bounded distance ahead of the writer";
    }
}

// A slow writer holds the workers back instead of piling up results.
TEST(PipelineConcurrency, SlowWriterHoldsWorkersBack) {
    Shared shared;
    const PipelineResult r = RunPipeline(40, 4, Factory(shared), [&](int64_t, const std::vector<uint8_t>&, std::string&) {
        // A write takes at least 2 ms while a worker asks to sleep less than 0.7 ms, so four
        // workers would soon run far ahead if nothing held them. The limit of 8 is twice the jobs.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++shared.written;
        return true;
    });
    EXPECT_EQ(r.written, 40);
    EXPECT_LE(shared.mostAhead, 8);
}

TEST(PipelineConcurrency, RenderFailureStopsAtThatFrame) {
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        Shared shared;
        shared.failAt = 17;
        int64_t lastWritten = -1;
        const PipelineResult r =
            RunPipeline(100, jobs, Factory(shared), [&](int64_t index, const std::vector<uint8_t>&, std::string&) {
                lastWritten = index;
                ++shared.written;
                return true;
            });
        EXPECT_TRUE(r.failed);
        EXPECT_FALSE(r.setupFailed);
        // Frames 0 to 16 come before the failing one, which makes 17 written and 16 the last
        // index. Frames finished early beyond 17 must not reach the writer.
        EXPECT_EQ(r.written, 17);
        EXPECT_EQ(lastWritten, 16);
        EXPECT_EQ(r.error, "frame 17 failed");
        // The 17 good frames, the failing one, and two per job that may already be under way: 26
        // with 4 jobs.
        EXPECT_LE(shared.renders, 17 + 1 + 2 * jobs) << "no frame is taken far past the failure";
        EXPECT_EQ(shared.wrongThread, 0);
    }
}

TEST(PipelineConcurrency, WriteFailureStopsAtThatFrame) {
    Shared shared;
    const PipelineResult r =
        RunPipeline(100, 3, Factory(shared), [&](int64_t index, const std::vector<uint8_t>&, std::string& error) {
            // Frames 0 to 4 are written before this, so the count is 5. The message set here must
            // come out unchanged as the pipeline's error.
            if (index == 5) {
                error = "disk full";
                return false;
            }
            ++shared.written;
            return true;
        });
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.written, 5);
    EXPECT_EQ(r.error, "disk full");
}

// A worker that cannot start: nothing is rendered or written.
TEST(PipelineConcurrency, WorkerThatCannotStartRendersNothing) {
    Shared shared;
    int writes = 0;
    // Worker 2 of 4 fails while others may already exist. For renders to stay at zero, no worker
    // may begin until all of them have started, and those already made must still be destroyed on
    // their own threads.
    const PipelineResult r = RunPipeline(50, 4, Factory(shared, 2), [&](int64_t, const std::vector<uint8_t>&, std::string&) {
        ++writes;
        return true;
    });
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.setupFailed);
    EXPECT_EQ(r.error, "worker 2 cannot start");
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(shared.renders, 0);
    EXPECT_EQ(shared.wrongThread, 0);
}

TEST(PipelineConcurrency, ExceptionsBecomeFailures) {
    const WorkerFactory throwing = [](int, std::string&) -> std::unique_ptr<FrameWorker> {
        // An exception that leaves a thread's function ends the program, so the pipeline has to
        // catch it and pass its text on as the error.
        throw std::runtime_error("no memory for a worker");
    };
    const PipelineResult r = RunPipeline(3, 2, throwing, [](int64_t, const std::vector<uint8_t>&, std::string&) {
        return true;
    });
    EXPECT_TRUE(r.setupFailed);
    EXPECT_EQ(r.error, "no memory for a worker");

    Shared shared;
    // The return type is spelled out because the body only throws, and would otherwise be deduced
    // as void.
    const PipelineResult w = RunPipeline(3, 2, Factory(shared), [](int64_t, const std::vector<uint8_t>&, std::string&) -> bool {
        throw std::runtime_error("writer threw");
    });
    EXPECT_TRUE(w.failed);
    // The frame whose write threw does not count as written.
    EXPECT_EQ(w.written, 0);
    EXPECT_EQ(w.error, "writer threw");
}

}  // namespace
}  // namespace RenderTool
