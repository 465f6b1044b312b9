// The composites on full-HD frames, 8-bit (arg 0) and float (arg 1), through
// IVideoEffect::Render with their first presets, against a memcpy.
#include "Composites.h"
#include "EffectBench.h"

namespace {

using tavrune_bench::RenderEffect;

void BM_DetailByChroma(benchmark::State& s) { RenderEffect<CDetailByChroma>(s, 0); }
void BM_DetailByLuma(benchmark::State& s) { RenderEffect<CDetailByLuma>(s, 0); }
void BM_QuickPixelator(benchmark::State& s) { RenderEffect<CQuickPixelator>(s, 0); }

}  // namespace

BENCHMARK(BM_DetailByChroma)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailByLuma)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickPixelator)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
