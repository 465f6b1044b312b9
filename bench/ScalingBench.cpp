// CPU renders at 1280 x 720, 1920 x 1080 and 3840 x 2160 (arg 1 the height,
// arg 0 float), through IVideoEffect::Render. "ns_px" is thread CPU time per
// pixel: it should not grow with the picture (2160 lines within 1.3x of
// 720). Presets as in the other benchmarks; -1 the defaults. BM_Float has
// every effect of the catalogue (arg 0) in float at 720 and 2160 lines. The
// "Shape" rows take the smoothers through narrow and flat pictures.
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

#include <utility>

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

// Shapes: arg 0 the width, arg 1 the height, 8-bit, the defaults. The
// smoothers' windows grow with the height alone, so tall narrow pictures
// have windows far wider than themselves: ns_px should level off as the
// height grows (8 x 16000 and 8 x 32000 alike). It stays above 1920 x
// 1080's: the pattern repeats down a 1920-wide frame's columns but is noise
// down a narrow one's, whose pixels more often take the exact sum.
template <class T>
void RenderEffectShaped(benchmark::State& s) {
    tavrune_bench::RenderEffectAt<T>(s, -1, false, static_cast<int>(s.range(0)), static_cast<int>(s.range(1)));
}
void BM_SkinTouchUpShape(benchmark::State& s) { RenderEffectShaped<CSkinTouchUp>(s); }
void BM_SelectiveTouchUpShape(benchmark::State& s) { RenderEffectShaped<CSelectiveTouchUp>(s); }
void BM_TouchUpShape(benchmark::State& s) { RenderEffectShaped<CSmootherVC1OpenGL>(s); }

void Shapes(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, {1, 8000}, {8, 4000}, {8, 16000}, {8, 32000}, {16000, 8}})
        b->Args({w, h});
    b->Unit(benchmark::kMillisecond);
}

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
BENCHMARK(BM_SkinTouchUpShape)->Apply(Shapes);
BENCHMARK(BM_SelectiveTouchUpShape)->Apply(Shapes);
BENCHMARK(BM_TouchUpShape)->Apply(Shapes);
BENCHMARK(BM_DetailByChroma)->Apply(Sizes);
BENCHMARK(BM_DetailByLuma)->Apply(Sizes);
BENCHMARK(BM_LumaKey)->Apply(Sizes);
BENCHMARK(BM_ChromaKey)->Apply(Sizes);
BENCHMARK(BM_LegalLevel)->Apply(Sizes);
BENCHMARK(BM_QuickPixelator)->Apply(Sizes);
BENCHMARK(BM_LensCorrection)->Apply(Sizes);
BENCHMARK(BM_EdgeSmoother)->Apply(SizesBoth);
BENCHMARK(BM_Float)->Apply(Catalogue);
