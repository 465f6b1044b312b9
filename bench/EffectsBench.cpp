// The effects' CPU renders on full-HD frames, 8-bit (arg 0) and float
// (arg 1), through IVideoEffect::Render as a host calls it. Targets against
// a memcpy of the frame: "Davez Evaver" 6x, "Sharpen" 15x, "Aspect Ratio" 3x.
#include "AspectRatio.h"
#include "BenchCommon.h"
#include "Sharpen.h"
#include "VideoHostImpl.h"
#include "VideoTuneup.h"

#include <cstring>

using tavrune_bench::Frame;
using tavrune_bench::RunAgainstMemcpy;

namespace {

FrameParams Params(Frame& f) {
    FrameParams p = f.frame.GetFrameParams();
    return p;
}

// Renders effect T with preset (-1: the defaults) on full-HD frames.
template <class T>
void RenderEffect(benchmark::State& s, int preset) {
    const bool isFloat = s.range(0) != 0;
    const PixelFormat format = isFloat ? PF_BGRA32F : PF_BGRA8;
    const int bpp = isFloat ? 16 : 4;
    Frame src(format, bpp), dst(format, bpp);
    FrameParams in = Params(src), out = Params(dst);
    IVideoEffect* effect = new T;
    TestHost::VideoHost host;
    if (preset < 0)
        host.LoadDefaults(effect);
    else
        host.LoadPreset(effect, static_cast<unsigned>(preset));
    RenderInfo info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.field = 3;
    RunAgainstMemcpy(s, src.Bytes(), [&] { return effect->Render(&host, &in, nullptr, &out, &info); });
    effect->Release();
}

void BM_DavezEvaver(benchmark::State& s) { RenderEffect<CVideoTuneup>(s, -1); }
void BM_Sharpen(benchmark::State& s) { RenderEffect<CSharpen>(s, -1); }
void BM_AspectRatio(benchmark::State& s) { RenderEffect<CAspectRatio>(s, -1); }
void BM_AspectRatioVistavision(benchmark::State& s) { RenderEffect<CAspectRatio>(s, 5); }
void BM_AspectRatioCircle(benchmark::State& s) { RenderEffect<CAspectRatio>(s, 17); }

}  // namespace

BENCHMARK(BM_DavezEvaver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AspectRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AspectRatioVistavision)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AspectRatioCircle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
