// The colour and tone effects' CPU renders on full-HD frames, 8-bit (arg 0)
// and float (arg 1), through IVideoEffect::Render as a host calls it.
// Targets against a memcpy of the frame (8-bit): "Dual Booster" and
// "Rudav Urida Rad" 6x, "Shadows and Highlights" 20x, "Progressive
// Stretch" 8x, "Color EQ" 15x, "Auto Contrast" 15x.
#include "AutoContrast.h"
#include "EffectBench.h"
#include "ColorEQ.h"
#include "ColorFixerPro.h"
#include "DualBooster.h"
#include "ProgressiveStretch.h"
#include "ShadowsAndHighlights.h"

using tavrune_bench::RenderEffect;

namespace {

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
