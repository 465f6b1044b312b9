// Each scope of a full-HD frame, 8-bit (arg 0) and float (arg 1), drawn into
// a 718 x 540 inset of the same format. Target: 20x a memcpy of the frame.
#include "BenchCommon.h"
#include "VideoScope.h"

#include <cstring>

using tavrune_bench::Frame;
using tavrune_bench::RunAgainstMemcpy;

namespace {

// Draws one type of scope repeatedly from a full frame into a smaller one and times it against
// copying the source. The short functions below differ only in the scope type they pass. Frames,
// render info and the scope object are all built before timing starts, and one scope object serves
// every draw of a run.
void DrawScope(benchmark::State& s, int type) {
    const bool isFloat = s.range(0) != 0;
    const PixelFormat format = isFloat ? PF_BGRA32F : PF_BGRA8;
    const int bpp = isFloat ? 16 : 4;
    // The inset has 387,720 pixels against 2,073,600 in the source, and the ratio is taken over
    // the source.
    Frame src(format, bpp), dst(format, bpp, 718, 540);
    RenderInfo info;
    // Clears every field first, so those not set below are zero.
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.field = 3;
    VideoScope::CVideoScope scope;
    RunAgainstMemcpy(s, src.Bytes(), [&] {
        scope.DrawScope(&src.frame, &dst.frame, nullptr, type, &info);
        // The draw's own result is not used; the runner is simply given true.
        return true;
    });
}

void BM_VectorClassic(benchmark::State& s) { DrawScope(s, VideoScope::kScopeVectorClassic); }
void BM_VectorColor(benchmark::State& s) { DrawScope(s, VideoScope::kScopeVectorColor); }
void BM_VectorSat(benchmark::State& s) { DrawScope(s, VideoScope::kScopeVectorSat); }
void BM_RGBParade(benchmark::State& s) { DrawScope(s, VideoScope::kScopeRGBParade); }
void BM_Waveform(benchmark::State& s) { DrawScope(s, VideoScope::kScopeWaveform); }
void BM_Histogram(benchmark::State& s) { DrawScope(s, VideoScope::kScopeHistogram); }

}  // namespace

BENCHMARK(BM_VectorClassic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorColor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBParade)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Waveform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histogram)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
