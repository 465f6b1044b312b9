// The effects that show video scopes on full-HD frames, 8-bit (arg 0) and
// float (arg 1), through IVideoEffect::Render as a host calls it, with and
// without their scopes. Ratios against a memcpy of the frame.
#include "EffectBench.h"
#include "GammaCorrector.h"
#include "LegalLevel.h"
#include "RegionScope.h"
#include "VideoTuneupPlus.h"

using tavrune_bench::RenderEffect;

namespace {

// Pairs effects with chosen presets so that the cost of drawing a scope can be told apart from the
// cost of the effect itself. Each function only passes an effect class and a preset number to
// RenderEffect, which does the rendering and timing. The numbers index the effect's own presets,
// so reordering an effect's presets changes what is measured here without any compile error.
void BM_GammaCorrectorSlightCompression(benchmark::State& s) { RenderEffect<CGammaCorrector>(s, 6); }
void BM_GammaCorrectorGammaDropWaveform(benchmark::State& s) { RenderEffect<CGammaCorrector>(s, 1); }
void BM_RegionScopeVectorColor(benchmark::State& s) { RenderEffect<CRegionScope>(s, 0); }
void BM_RegionScopeWaveformLetterbox(benchmark::State& s) { RenderEffect<CRegionScope>(s, 1); }
void BM_DavezEvaverPlusLittleTune(benchmark::State& s) { RenderEffect<CVideoTuneupPlus>(s, 3); }
// Same effect as the row above under another preset; the gap between the two times is what the
// preset adds.
void BM_DavezEvaverPlusShowWaveform(benchmark::State& s) { RenderEffect<CVideoTuneupPlus>(s, 12); }
void BM_DavezEvaverPlusAllScopes(benchmark::State& s) { RenderEffect<CVideoTuneupPlus>(s, 11); }
void BM_LegalLevelJustFixIt(benchmark::State& s) { RenderEffect<CLegalLevel>(s, 2); }
void BM_LegalLevelShowWaveform(benchmark::State& s) { RenderEffect<CLegalLevel>(s, 4); }

}  // namespace

// The argument reaches RenderEffect through the state, so the functions above never read it
// themselves.
BENCHMARK(BM_GammaCorrectorSlightCompression)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GammaCorrectorGammaDropWaveform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionScopeVectorColor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionScopeWaveformLetterbox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DavezEvaverPlusLittleTune)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DavezEvaverPlusShowWaveform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DavezEvaverPlusAllScopes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegalLevelJustFixIt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegalLevelShowWaveform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
