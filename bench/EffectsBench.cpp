// The effects' CPU renders on full-HD frames, 8-bit (arg 0) and float
// (arg 1), through IVideoEffect::Render as a host calls it. Targets against
// a memcpy of the frame: "Davez Evaver" 6x, "Sharpen" 15x, "Aspect Ratio" 3x;
// "Touch Up" and "Noise Reducer" under 0.5 s a frame, "Edge Smoother" 30x.
#include "AspectRatio.h"
#include "EdgeSmoother.h"
#include "EffectBench.h"
#include "NoiseReducer.h"
#include "SelectiveTouchUp.h"
#include "Sharpen.h"
#include "SkinTouchUp.h"
#include "TouchUp.h"
#include "VideoTuneup.h"

using tavrune_bench::RenderEffect;

namespace {

void BM_DavezEvaver(benchmark::State& s) { RenderEffect<CVideoTuneup>(s, -1); }
void BM_Sharpen(benchmark::State& s) { RenderEffect<CSharpen>(s, -1); }
void BM_AspectRatio(benchmark::State& s) { RenderEffect<CAspectRatio>(s, -1); }
void BM_TouchUp(benchmark::State& s) { RenderEffect<CSmootherVC1OpenGL>(s, -1); }
void BM_EdgeSmoother(benchmark::State& s) { RenderEffect<CEdgeSmoother>(s, -1); }
void BM_NoiseReducer(benchmark::State& s) { RenderEffect<CNoiseReducer>(s, -1); }
void BM_SkinTouchUp(benchmark::State& s) { RenderEffect<CSkinTouchUp>(s, -1); }
void BM_SelectiveTouchUp(benchmark::State& s) { RenderEffect<CSelectiveTouchUp>(s, -1); }
void BM_AspectRatioVistavision(benchmark::State& s) { RenderEffect<CAspectRatio>(s, 5); }
void BM_AspectRatioCircle(benchmark::State& s) { RenderEffect<CAspectRatio>(s, 17); }

}  // namespace

BENCHMARK(BM_DavezEvaver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TouchUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeSmoother)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseReducer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinTouchUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectiveTouchUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AspectRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AspectRatioVistavision)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AspectRatioCircle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
