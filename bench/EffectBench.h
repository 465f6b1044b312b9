// An effect's CPU render on full-HD frames, 8-bit (arg 0) or float (arg 1),
// through IVideoEffect::Render as a host calls it, against a memcpy.
#pragma once

#include "BenchCommon.h"
#include "VideoHostImpl.h"

#include <cstring>

namespace tavrune_bench {

// Renders effect T with preset (-1: the defaults) and info's flags.
template <class T>
void RenderEffect(benchmark::State& s, int preset, uint32_t flags = 0) {
    const bool isFloat = s.range(0) != 0;
    const PixelFormat format = isFloat ? PF_BGRA32F : PF_BGRA8;
    const int bpp = isFloat ? 16 : 4;
    Frame src(format, bpp), dst(format, bpp);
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
    effect->Release();
}

}  // namespace tavrune_bench
