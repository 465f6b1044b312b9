// The effects that show video scopes on full-HD frames, 8-bit (arg 0) and
// float (arg 1), through IVideoEffect::Render as a host calls it, with and
// without their scopes. Ratios against a memcpy of the frame.
#include "BenchCommon.h"
#include "GammaCorrector.h"
#include "LegalLevel.h"
#include "RegionScope.h"
#include "VideoHostImpl.h"
#include "VideoTuneupPlus.h"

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

void BM_GammaCorrectorSlightCompression(benchmark::State& s) { RenderEffect<CGammaCorrector>(s, 6); }
void BM_GammaCorrectorGammaDropWaveform(benchmark::State& s) { RenderEffect<CGammaCorrector>(s, 1); }
void BM_RegionScopeVectorColor(benchmark::State& s) { RenderEffect<CRegionScope>(s, 0); }
void BM_RegionScopeWaveformLetterbox(benchmark::State& s) { RenderEffect<CRegionScope>(s, 1); }
void BM_DavezEvaverPlusLittleTune(benchmark::State& s) { RenderEffect<CVideoTuneupPlus>(s, 3); }
void BM_DavezEvaverPlusShowWaveform(benchmark::State& s) { RenderEffect<CVideoTuneupPlus>(s, 12); }
void BM_DavezEvaverPlusAllScopes(benchmark::State& s) { RenderEffect<CVideoTuneupPlus>(s, 11); }
void BM_LegalLevelJustFixIt(benchmark::State& s) { RenderEffect<CLegalLevel>(s, 2); }
void BM_LegalLevelShowWaveform(benchmark::State& s) { RenderEffect<CLegalLevel>(s, 4); }

}  // namespace

BENCHMARK(BM_GammaCorrectorSlightCompression)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GammaCorrectorGammaDropWaveform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionScopeVectorColor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionScopeWaveformLetterbox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DavezEvaverPlusLittleTune)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DavezEvaverPlusShowWaveform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DavezEvaverPlusAllScopes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegalLevelJustFixIt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegalLevelShowWaveform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
