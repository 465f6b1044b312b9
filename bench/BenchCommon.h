// Shared pieces of the benchmarks: full-HD frames and the memcpy baseline.
// Each benchmark reports "x_memcpy": its time per frame over the time of a
// plain memcpy of the same number of bytes, timed interleaved with it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <map>
#include <utility>
#include <vector>

#include "CFrame.h"

namespace tavrune_bench {

// Hosts hand effects memory from pools that outlive a render (EffectBench.h's
// host keeps its blocks as the render tool's does). The heap blocks that
// effects take for themselves malloc would return to the system at every
// free, and each render would pay for fresh pages: they stay with the
// process instead.
inline const bool kBlocksKept = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A frame in its own memory, filled with a pattern.
class Frame {
public:
    Frame(PixelFormat format, int bytesPerPixel, int w = kWidth, int h = kHeight)
        : buffer_(static_cast<size_t>(w) * h * bytesPerPixel) {
        for (size_t i = 0; i < buffer_.size(); ++i) buffer_[i] = static_cast<uint8_t>(i * 31 + i / 4096);
        if (bytesPerPixel == 16 || format == PF_Plane32F) {  // sensible floats
            auto* f = reinterpret_cast<float*>(buffer_.data());
            for (size_t i = 0; i < buffer_.size() / 4; ++i) f[i] = static_cast<float>(i % 255) / 255.0f;
        }
        frame.Init(buffer_.data(), w, h, w * bytesPerPixel, bytesPerPixel, format, true, false);
    }
    size_t Bytes() const { return buffer_.size(); }
    CFrame frame;

private:
    std::vector<uint8_t> buffer_;
};

// Two buffers of bytes for the memcpy baseline, touched once (cached per size).
inline std::pair<std::vector<uint8_t>, std::vector<uint8_t>>& CopyBuffers(size_t bytes) {
    static std::map<size_t, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> cache;
    auto& buffers = cache[bytes];
    if (buffers.first.size() != bytes) {
        buffers.first.assign(bytes, 1);
        buffers.second.assign(bytes, 2);
    }
    return buffers;
}

// Seconds for one memcpy of bytes (best of several runs).
inline double MemcpySeconds(size_t bytes) {
    auto& buffers = CopyBuffers(bytes);
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(buffers.second.data(), buffers.first.data(), bytes);
        benchmark::DoNotOptimize(buffers.second.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Runs fn once per iteration and reports the ratio to memcpy of bytes. The
// memcpy runs interleaved with fn, one copy after each call (outside the
// benchmark's own timing), so that both see the same machine state and the
// ratio does not move with a baseline taken once per process.
template <class Fn>
void RunAgainstMemcpy(benchmark::State& state, size_t bytes, Fn&& fn) {
    auto& buffers = CopyBuffers(bytes);
    double work = 0, copy = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fn());
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        const auto c0 = std::chrono::steady_clock::now();
        std::memcpy(buffers.second.data(), buffers.first.data(), bytes);
        benchmark::DoNotOptimize(buffers.second.data());
        benchmark::ClobberMemory();
        const auto c1 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        work += std::chrono::duration<double>(t1 - t0).count();
        copy += std::chrono::duration<double>(c1 - c0).count();
    }
    state.counters["x_memcpy"] = copy > 0 ? work / copy : 0;
    state.counters["memcpy_ms"] = 1e3 * copy / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

}  // namespace tavrune_bench
