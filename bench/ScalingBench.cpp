// CPU renders at 1280 x 720, 1920 x 1080 and 3840 x 2160 (arg 1 the height,
// arg 0 float), through IVideoEffect::Render. "ns_px" is thread CPU time per
// pixel: it should not grow with the picture (2160 lines within 1.3x of
// 720). Presets as in the other benchmarks; -1 the defaults.
#include "ChromaKey.h"
#include "ColorFixerPro.h"
#include "Composites.h"
#include "EffectBench.h"
#include "LegalLevel.h"
#include "LumaKey.h"
#include "SelectiveTouchUp.h"
#include "SkinTouchUp.h"
#include "TouchUp.h"

using tavrune_bench::RenderEffectSized;

namespace {

void BM_TouchUp(benchmark::State& s) { RenderEffectSized<CSmootherVC1OpenGL>(s, -1); }
void BM_SkinTouchUp(benchmark::State& s) { RenderEffectSized<CSkinTouchUp>(s, -1); }
void BM_SelectiveTouchUp(benchmark::State& s) { RenderEffectSized<CSelectiveTouchUp>(s, -1); }
void BM_DetailByChroma(benchmark::State& s) { RenderEffectSized<CDetailByChroma>(s, 0); }
void BM_DetailByLuma(benchmark::State& s) { RenderEffectSized<CDetailByLuma>(s, 0); }
void BM_LumaKey(benchmark::State& s) { RenderEffectSized<CLumaKey>(s, -1); }
void BM_ChromaKey(benchmark::State& s) { RenderEffectSized<CChromaKey>(s, -1); }
void BM_RudavUridaRad(benchmark::State& s) { RenderEffectSized<CColorFixerPro>(s, 2); }
void BM_LegalLevel(benchmark::State& s) { RenderEffectSized<CLegalLevel>(s, -1); }
void BM_QuickPixelator(benchmark::State& s) { RenderEffectSized<CQuickPixelator>(s, 0); }

void Sizes(benchmark::internal::Benchmark* b) {
    for (int h : {720, 1080, 2160}) b->Args({0, h});
    b->Unit(benchmark::kMillisecond);
}
void FloatSizes(benchmark::internal::Benchmark* b) {
    for (int h : {720, 1080, 2160}) b->Args({1, h});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_TouchUp)->Apply(Sizes);
BENCHMARK(BM_SkinTouchUp)->Apply(Sizes);
BENCHMARK(BM_SelectiveTouchUp)->Apply(Sizes);
BENCHMARK(BM_DetailByChroma)->Apply(Sizes);
BENCHMARK(BM_DetailByLuma)->Apply(Sizes);
BENCHMARK(BM_LumaKey)->Apply(Sizes);
BENCHMARK(BM_ChromaKey)->Apply(Sizes);
BENCHMARK(BM_RudavUridaRad)->Apply(FloatSizes);
BENCHMARK(BM_LegalLevel)->Apply(Sizes);
BENCHMARK(BM_QuickPixelator)->Apply(Sizes);
