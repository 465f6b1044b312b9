// An effect's CPU render on full-HD frames, 8-bit (arg 0) or float (arg 1),
// through IVideoEffect::Render as a host calls it, against a memcpy.
#pragma once

#include "BenchCommon.h"
#include "VideoHostImpl.h"

#include <cstring>

namespace tavrune_bench {

// Renders effect T with preset (-1: the defaults) and info's flags on w x h
// frames, 8-bit or float; reports "ns_px", thread CPU time per pixel.
template <class T>
void RenderEffectAt(benchmark::State& s, int preset, bool isFloat, int w, int h, uint32_t flags = 0) {
    const PixelFormat format = isFloat ? PF_BGRA32F : PF_BGRA8;
    const int bpp = isFloat ? 16 : 4;
    Frame src(format, bpp, w, h), dst(format, bpp, w, h);
    FrameParams in = src.frame.GetFrameParams(), out = dst.frame.GetFrameParams();
    IVideoEffect* effect = new T;
    TestHost::VideoHost host;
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
    effect->Release();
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
