// CPU renders at 1280 x 720, 1920 x 1080 and 3840 x 2160 (arg 1 the height,
// arg 0 float), through IVideoEffect::Render. "ns_px" is thread CPU time per
// pixel: it should not grow with the picture (2160 lines within 1.3x of
// 720). Presets as in the other benchmarks; -1 the defaults. BM_Float has
// every effect of the catalogue (arg 0) in float at 720 and 2160 lines.
#include "ChromaKey.h"
#include "Composites.h"
#include "Corvantis.h"
#include "EdgeSmoother.h"
#include "EffectBench.h"
#include "LegalLevel.h"
#include "LensCorrection.h"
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
void BM_LegalLevel(benchmark::State& s) { RenderEffectSized<CLegalLevel>(s, -1); }
void BM_QuickPixelator(benchmark::State& s) { RenderEffectSized<CQuickPixelator>(s, 0); }
void BM_LensCorrection(benchmark::State& s) { RenderEffectSized<CLensCorrection>(s, -1); }
void BM_EdgeSmoother(benchmark::State& s) { RenderEffectSized<CEdgeSmoother>(s, -1); }

void Sizes(benchmark::internal::Benchmark* b) {
    for (int h : {720, 1080, 2160}) b->Args({0, h});
    b->Unit(benchmark::kMillisecond);
}

// The same in 8-bit and in float.
void SizesBoth(benchmark::internal::Benchmark* b) {
    for (int isFloat : {0, 1})
        for (int h : {720, 1080, 2160}) b->Args({isFloat, h});
    b->Unit(benchmark::kMillisecond);
}

// Effect `number` of the catalogue (null for none).
IVideoEffect* CatalogueEffect(unsigned number) {
    CCorvantis* library = new CCorvantis;
    IVideoEffect* effect = library->CreateEffect(number);
    library->Release();
    return effect;
}

// Its preset in BM_Float: as in the rows above; -1 the defaults.
int FloatPreset(unsigned number) {
    switch (number) {
    case 2: return 2;  // "Rudav Urida Rad"
    case 4:
    case 5:
    case 16: return 0;
    default: return -1;
    }
}

// Effect arg 0 of the catalogue in float at a height of arg 1 lines.
void BM_Float(benchmark::State& s) {
    const unsigned number = static_cast<unsigned>(s.range(0));
    IVideoEffect* effect = CatalogueEffect(number);
    if (!effect || effect->GetCaps() == 0 || !effect->GetName()) {
        if (effect) effect->Release();
        s.SkipWithError("no such effect");
        return;
    }
    s.SetLabel(effect->GetName());
    const int h = static_cast<int>(s.range(1));
    tavrune_bench::RenderEffectInstance(s, effect, FloatPreset(number), true, h * 16 / 9, h);
}

void Catalogue(benchmark::internal::Benchmark* b) {
    for (int number = 0; number <= 30; ++number)
        for (int h : {720, 2160}) b->Args({number, h});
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
BENCHMARK(BM_LegalLevel)->Apply(Sizes);
BENCHMARK(BM_QuickPixelator)->Apply(Sizes);
BENCHMARK(BM_LensCorrection)->Apply(Sizes);
BENCHMARK(BM_EdgeSmoother)->Apply(SizesBoth);
BENCHMARK(BM_Float)->Apply(Catalogue);
