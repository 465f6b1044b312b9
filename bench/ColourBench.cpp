// The colour and tone effects' CPU renders on full-HD frames, 8-bit (arg 0)
// and float (arg 1), through IVideoEffect::Render as a host calls it.
// Targets against a memcpy of the frame (8-bit): "Dual Booster" and
// "Rudav Urida Rad" 6x, "Shadows and Highlights" 20x, "Progressive
// Stretch" 8x, "Color EQ" 15x, "Auto Contrast" 15x.
#include "AutoContrast.h"
#include "BenchCommon.h"
#include "ColorEQ.h"
#include "ColorFixerPro.h"
#include "DualBooster.h"
#include "ProgressiveStretch.h"
#include "ShadowsAndHighlights.h"
#include "VideoHostImpl.h"

#include <cstring>

using tavrune_bench::Frame;
using tavrune_bench::RunAgainstMemcpy;

namespace {

// Renders effect T with preset (-1: the defaults) on full-HD frames.
template <class T>
void RenderEffect(benchmark::State& s, int preset) {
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
    info.field = 3;
    RunAgainstMemcpy(s, src.Bytes(), [&] { return effect->Render(&host, &in, nullptr, &out, &info); });
    effect->Release();
}

void BM_DualBooster(benchmark::State& s) { RenderEffect<CDualBooster>(s, 0); }
void BM_RudavUridaRad(benchmark::State& s) { RenderEffect<CColorFixerPro>(s, 2); }
void BM_ShadowsAndHighlights(benchmark::State& s) { RenderEffect<CShadowsAndHighlights>(s, 10); }
void BM_ProgressiveStretch(benchmark::State& s) { RenderEffect<CProgressiveStretch>(s, 0); }
void BM_ColorEQ(benchmark::State& s) { RenderEffect<CColorEQ2>(s, 17); }
void BM_AutoContrast(benchmark::State& s) { RenderEffect<CAutoContrast>(s, 3); }

}  // namespace

BENCHMARK(BM_DualBooster)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RudavUridaRad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowsAndHighlights)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveStretch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorEQ)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoContrast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
