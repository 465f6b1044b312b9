// The keyers' and their companions' CPU renders on full-HD frames, 8-bit
// (arg 0) and float (arg 1), through IVideoEffect::Render with the
// defaults, against a memcpy of the frame. Targets: "Detail Enhancer" 20x,
// "Selective Focus" 30x.
#include "AlphaProcessor.h"
#include "ChromaKey.h"
#include "DetailEnhancer.h"
#include "GarbageMatte.h"
#include "EffectBench.h"
#include "LumaKey.h"
#include "Pixelator.h"
#include "SelectiveFocus.h"

using tavrune_bench::RenderEffect;

namespace {

void BM_ChromaKey(benchmark::State& s) { RenderEffect<CChromaKey>(s, -1); }
void BM_LumaKey(benchmark::State& s) { RenderEffect<CLumaKey>(s, -1); }
void BM_AlphaProcessor(benchmark::State& s) { RenderEffect<CAlphaProcessor>(s, -1); }
void BM_GarbageMatte(benchmark::State& s) { RenderEffect<CGarbageMatte>(s, 3); }
void BM_Pixelator(benchmark::State& s) { RenderEffect<CPixelator>(s, -1); }
void BM_DetailEnhancer(benchmark::State& s) { RenderEffect<CDetailEnhancer>(s, -1); }
void BM_SelectiveFocus(benchmark::State& s) { RenderEffect<CSelectiveFocus>(s, -1); }

}  // namespace

BENCHMARK(BM_ChromaKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LumaKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaProcessor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GarbageMatte)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixelator)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailEnhancer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectiveFocus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
