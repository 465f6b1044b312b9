// "Stabilizer" on full-HD frames, 8-bit (arg 0) and float (arg 1), against a
// frame memcpy. Targets at 8-bit: analysis of one frame pair under 25 ms at
// default strength; stabilisation of one frame under 30 ms without feather
// and 60 ms with.
#include "BenchCommon.h"
#include "TavruneStab.h"

#include <vector>

using tavrune_bench::Frame;
using tavrune_bench::RunAgainstMemcpy;

namespace {

Frame MakeFrame(int64_t arg) { return arg ? Frame(PF_BGRA32F, 16) : Frame(PF_BGRA8, 4); }

void BM_StabilizerAnalysis(benchmark::State& state) {
    Frame a = MakeFrame(state.range(0)), b = MakeFrame(state.range(0));
    FrameParams fa = a.frame.GetFrameParams(), fb = b.frame.GetFrameParams();
    const float s = 0.3251f;  // default "Strength"
    AnalysisParams settings{1, 0.7f * s * s + 0.3f, 0.5f * s * s + 0.5f, s * s, 0.35f, 0, 0.5f, 0.5f, 7, 0, 0, 0, 0};
    std::vector<MotionTable> table(2, CTavruneStab::EmptyRecord());
    CTavruneStab engine;
    RunAgainstMemcpy(state, a.Bytes(), [&] { return engine.AnalyzeFrame(&fa, &fb, nullptr, table.data(), 1, &settings, 1.0); });
}

void Stabilise(benchmark::State& state, float feather, int border = kBorderBlack) {
    Frame a = MakeFrame(state.range(0)), b = MakeFrame(state.range(0));
    FrameParams fa = a.frame.GetFrameParams(), fb = b.frame.GetFrameParams();
    std::vector<MotionTable> table(50, CTavruneStab::EmptyRecord());
    for (size_t i = 0; i < table.size(); ++i) {
        table[i].dx = 0.002f * float(i % 5);
        table[i].dy = -0.001f * float(i % 3);
        table[i].rotation = 0.0005f * float(i % 4);
    }
    StabilizeParams s{0, 0.4451f, 0.4451f, 0.4451f, 0.4451f, 0.5f, 0.5f, 0.5f, 0.5f, 0.04f, feather, border, 0, 0};
    CTavruneStab engine;
    RunAgainstMemcpy(state, a.Bytes(), [&] { return engine.StabilizeFrame(&fa, &fb, table.data(), 25, 50, &s, 1.0, 25); });
}

void BM_StabilizerWarp(benchmark::State& state) { Stabilise(state, 0); }
void BM_StabilizerWarpFeather(benchmark::State& state) { Stabilise(state, 0.365f); }
// The "Default Stabilization" preset's border: mirrored picture, no feather.
void BM_StabilizerWarpMirror(benchmark::State& state) { Stabilise(state, 0.365f, kBorderMirror); }

}  // namespace

BENCHMARK(BM_StabilizerAnalysis)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StabilizerWarp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StabilizerWarpFeather)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StabilizerWarpMirror)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
