// Shared pieces of the benchmarks: full-HD frames and the memcpy baseline.
// Each benchmark reports "x_memcpy": its time per frame over the time of a
// plain memcpy of the same number of bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "CFrame.h"

namespace tavrune_bench {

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

// Seconds for one memcpy of bytes (best of several runs, cached per size).
inline double MemcpySeconds(size_t bytes) {
    static std::map<size_t, double> cache;
    auto it = cache.find(bytes);
    if (it != cache.end()) return it->second;
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    cache[bytes] = best;
    return best;
}

// Runs fn once per iteration and reports the ratio to memcpy of bytes.
template <class Fn>
void RunAgainstMemcpy(benchmark::State& state, size_t bytes, Fn&& fn) {
    const double baseline = MemcpySeconds(bytes);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn());
        benchmark::ClobberMemory();
    }
    const double perFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                            static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["x_memcpy"] = perFrame / baseline;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

}  // namespace tavrune_bench
