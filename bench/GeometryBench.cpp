// The geometry effects' CPU renders on full-HD frames, 8-bit (arg 0) and
// float (arg 1). Targets at 8-bit: "Crop Borders" within 20x a frame memcpy,
// "Lens Correction" under 30 ms, "Proportion Helper" under 20 ms.
#include "CropBorders.h"
#include "EffectBench.h"
#include "LensCorrection.h"
#include "ProportionHelper.h"

using tavrune_bench::RenderEffect;

namespace {

// Most benchmarks here hand an effect class and a preset number to RenderEffect, which runs the
// render and the timing; -1 asks for the effect's defaults. The animated lens case can't use that
// helper, because a slider has to move between renders, so it sets up its own frames, host and
// render info and times Render through RunAgainstMemcpy. Every benchmark is registered with
// arguments 0 and 1 and reports in milliseconds.
void BM_CropBorders(benchmark::State& s) { RenderEffect<CCropBorders>(s, -1); }
void BM_CropBordersMaxCrop(benchmark::State& s) { RenderEffect<CCropBorders>(s, 1); }
void BM_CropBordersPictureInPicture(benchmark::State& s) { RenderEffect<CCropBorders>(s, 2); }
void BM_LensCorrection(benchmark::State& s) { RenderEffect<CLensCorrection>(s, -1); }
void BM_LensCorrectionBigBulge(benchmark::State& s) { RenderEffect<CLensCorrection>(s, 0); }
void BM_LensCorrectionTVInSpace(benchmark::State& s) { RenderEffect<CLensCorrection>(s, 9); }
// The lens changing on every frame (an animated "Distortion"): every render
// builds, fits and resizes its maps again.
void BM_LensCorrectionAnimated(benchmark::State& s) {
    const bool isFloat = s.range(0) != 0;
    const PixelFormat format = isFloat ? PF_BGRA32F : PF_BGRA8;
    const int bpp = isFloat ? 16 : 4;
    tavrune_bench::Frame src(format, bpp), dst(format, bpp);
    FrameParams in = src.frame.GetFrameParams(), out = dst.frame.GetFrameParams();
    IVideoEffect* effect = new CLensCorrection;
    TestHost::VideoHost host;
    // The defaults go in once, before timing; afterwards only slider 0 changes, so the other
    // parameters stay as loaded here.
    host.LoadDefaults(effect);
    RenderInfo info{};
    info.size = sizeof(info);
    info.field = 3;
    // Lives outside the lambda and is captured by reference, so the count carries on from one
    // render to the next.
    int frame = 0;
    tavrune_bench::RunAgainstMemcpy(s, src.Bytes(), [&] {
        // Runs from 0.300 in steps of 0.001 to 0.499 at frame 199, then starts again at 0.300. Two
        // renders in a row never get the same value, so no result can be reused from the render
        // before.
        host.SetSlider(0, 0.3f + 0.001f * float(frame++ % 200));
        return effect->Render(&host, &in, nullptr, &out, &info);
    });
    // Matches the new above; it has to stay after the timed run, whose lambda still calls the
    // effect.
    effect->Release();
}
void BM_ProportionHelper(benchmark::State& s) { RenderEffect<CProportionHelper>(s, -1); }
void BM_ProportionHelperGoldenSpiral(benchmark::State& s) { RenderEffect<CProportionHelper>(s, 2); }
void BM_ProportionHelperDiagonals(benchmark::State& s) { RenderEffect<CProportionHelper>(s, 0); }

}  // namespace

BENCHMARK(BM_CropBorders)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CropBordersMaxCrop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CropBordersPictureInPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LensCorrection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LensCorrectionBigBulge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LensCorrectionTVInSpace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LensCorrectionAnimated)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProportionHelper)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProportionHelperGoldenSpiral)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProportionHelperDiagonals)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
