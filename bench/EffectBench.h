// An effect's CPU render on full-HD frames, 8-bit (arg 0) or float (arg 1),
// through IVideoEffect::Render as a host calls it, against a memcpy.
#pragma once

#include "BenchCommon.h"
#include "VideoHostImpl.h"

#include <cstring>

namespace tavrune_bench {

// Renders effect (taken over) with preset (-1: the defaults) and info's
// flags on w x h frames, 8-bit or float, through a host that serves memory
// as the render tool's does; reports "ns_px", thread CPU time per pixel.
inline void RenderEffectInstance(benchmark::State& s, IVideoEffect* effect, int preset, bool isFloat, int w, int h,
                                 uint32_t flags = 0) {
    const PixelFormat format = isFloat ? PF_BGRA32F : PF_BGRA8;
    const int bpp = isFloat ? 16 : 4;
    Frame src(format, bpp, w, h), dst(format, bpp, w, h);
    FrameParams in = src.frame.GetFrameParams(), out = dst.frame.GetFrameParams();
    TestHost::VideoHost host;
    host.Allocator().SetPolicy(TestHost::CountingAllocator::UserHost());
    if (preset < 0)
        host.LoadDefaults(effect);
    else
        host.LoadPreset(effect, static_cast<unsigned>(preset));
    RenderInfo info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.flags = flags;
    info.field = 3;
    RunAgainstMemcpy(s, src.Bytes(), [&] { return effect->Render(&host, &in, nullptr, &out, &info); });
    s.counters["ns_px"] = benchmark::Counter(1e-9 * static_cast<double>(s.iterations()) * w * h,
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The memcpy's own time per pixel, for effects that are little more than a copy.
    s.counters["memcpy_ns_px"] = 1e6 * s.counters["memcpy_ms"].value / (static_cast<double>(w) * h);
    effect->Release();
}

// The same for a new effect T.
template <class T>
void RenderEffectAt(benchmark::State& s, int preset, bool isFloat, int w, int h, uint32_t flags = 0) {
    RenderEffectInstance(s, new T, preset, isFloat, w, h, flags);
}

// The same on full-HD frames, 8-bit (arg 0) or float (arg 1).
template <class T>
void RenderEffect(benchmark::State& s, int preset, uint32_t flags = 0) {
    RenderEffectAt<T>(s, preset, s.range(0) != 0, kWidth, kHeight, flags);
}

// The same at a height of arg 1 lines (16:9), 8-bit or float as arg 0.
template <class T>
void RenderEffectSized(benchmark::State& s, int preset) {
    const int h = static_cast<int>(s.range(1));
    RenderEffectAt<T>(s, preset, s.range(0) != 0, h * 16 / 9, h);
}

}  // namespace tavrune_bench
