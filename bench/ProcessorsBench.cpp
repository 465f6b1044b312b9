// The CPU toolkit on full-HD frames, 8-bit (arg 0) and float (arg 1).
#include "BenchCommon.h"
#include "Processors.h"

using namespace Processors;
using tavrune_bench::Frame;
using tavrune_bench::RunAgainstMemcpy;

namespace {

// Times single image processors on frames whose layout follows the benchmark's first argument.
// Format and Bpp describe the four-channel frames and the Plane pair the one-channel ones; a frame
// needs both values from the same pair. TwoFrames and OneFrame allocate the frames, then pass the
// operation to RunAgainstMemcpy with the byte count that the ratio is taken over. Benchmarks that
// mix layouts or sizes build their frames themselves and choose that byte count explicitly.
PixelFormat Format(const benchmark::State& s) { return s.range(0) ? PF_BGRA32F : PF_BGRA8; }
int Bpp(const benchmark::State& s) { return s.range(0) ? 16 : 4; }
PixelFormat PlaneFormat(const benchmark::State& s) { return s.range(0) ? PF_Plane32F : PF_Plane8; }
// Has to agree with PlaneFormat: one float is 4 bytes, one 8-bit sample is 1.
int PlaneBpp(const benchmark::State& s) { return s.range(0) ? 4 : 1; }

// Source and destination of the frame's layout; ratio over the frame's bytes.
template <class Op>
void TwoFrames(benchmark::State& state, Op op) {
    // Allocated before the timed call, so the cost of making the frames stays out of the
    // measurement.
    Frame src(Format(state), Bpp(state)), dst(Format(state), Bpp(state));
    RunAgainstMemcpy(state, src.Bytes(), [&] { return op(&src.frame, &dst.frame); });
}

// For operations that write into their own source. The frame is not restored between passes, so
// each pass works on what the last one left.
template <class Op>
void OneFrame(benchmark::State& state, Op op) {
    Frame f(Format(state), Bpp(state));
    RunAgainstMemcpy(state, f.Bytes(), [&] { return op(&f.frame); });
}

// The processor is a temporary made inside the lambda, so constructing it counts towards the time,
// here and in most benchmarks below.
void BM_Copy(benchmark::State& s) { TwoFrames(s, [](CFrame* a, CFrame* b) { return CCopy().Process(a, b); }); }
void BM_CopyRect(benchmark::State& s) {
    TwoFrames(s, [](CFrame* a, CFrame* b) { return CCopy().Process(a, 0, 0, a->width, a->height, b, 0, 0); });
}
void BM_CopyConstBorder(benchmark::State& s) {
    TwoFrames(s, [](CFrame* a, CFrame* b) {
        // On a 1920 x 1080 frame this copies 1856 x 1016 pixels to (32, 32), which leaves a border
        // of 32 on every side: 32 + 1856 + 32 = 1920.
        return CCopyConstBorder().Process(a, 0, 0, a->width - 64, a->height - 64, b, 32, 32, 0xFF000000);
    });
}
void BM_SetColor(benchmark::State& s) { OneFrame(s, [](CFrame* f) { return CSetColor().Process(f, 0xFF102030); }); }
void BM_SetChannelColor(benchmark::State& s) {
    OneFrame(s, [](CFrame* f) { return CSetChannelColor().Process(f, 3, 255); });
}
void BM_CopyPlaneToPlane(benchmark::State& s) {
    Frame src(Format(s), Bpp(s)), plane(PlaneFormat(s), PlaneBpp(s));
    // Takes channel 3 of the four-channel source into channel 0, the only one a plane has. The
    // ratio is over the larger source frame.
    RunAgainstMemcpy(s, src.Bytes(), [&] { return CCopyPlane().Process(&src.frame, &plane.frame, 3, 0); });
}
void BM_CopyPlaneChannel(benchmark::State& s) {
    TwoFrames(s, [](CFrame* a, CFrame* b) { return CCopyPlane().Process(a, b, 3, 3); });
}
void BM_Invert(benchmark::State& s) { TwoFrames(s, [](CFrame* a, CFrame* b) { return CInvert().Process(a, b); }); }
void BM_Flip(benchmark::State& s) { OneFrame(s, [](CFrame* f) { return CFlip().Process(f); }); }
void BM_ChannelReverse(benchmark::State& s) {
    TwoFrames(s, [](CFrame* a, CFrame* b) { return CChannelReverse().Process(a, b); });
}
void BM_ChannelReverseInPlace(benchmark::State& s) {
    // The same frame is source and destination, so this measures the path that must read a pixel
    // before overwriting it.
    OneFrame(s, [](CFrame* f) { return CChannelReverse().Process(f, f); });
}
void BM_MultPlane(benchmark::State& s) {
    const float factors[4] = {0.5f, 0.75f, 1.0f, 0.25f};
    OneFrame(s, [&](CFrame* f) { return CMultPlaneInPlace().Process(f, factors); });
}
void BM_FillBorder(benchmark::State& s) {
    OneFrame(s, [](CFrame* f) { return CFillBorder().Process(f, f, 32, 32); });
}
void BM_Convert8u32f(benchmark::State& s) {
    // Both frames exist for either argument; here the argument picks the direction, 0 for bytes to
    // floats and 1 for floats to bytes.
    Frame bytes(PF_BGRA8, 4), floats(PF_BGRA32F, 16);
    // Both directions are set against the float frame, 16 bytes a pixel, so their ratios can be
    // compared.
    RunAgainstMemcpy(s, floats.Bytes(), [&] {
        return s.range(0) ? CConvert8u32f().Process(&floats.frame, &bytes.frame)
                          : CConvert8u32f().Process(&bytes.frame, &floats.frame);
    });
}
void BM_ColorSpaceConverter(benchmark::State& s) {
    // The float side is ARGB and the byte side BGRA, so the channel order changes along with the
    // depth.
    Frame bytes(PF_BGRA8, 4), floats(PF_ARGB32F, 16);
    RunAgainstMemcpy(s, floats.Bytes(), [&] {
        return s.range(0) ? CColorSpaceConverter().Process(&floats.frame, &bytes.frame)
                          : CColorSpaceConverter().Process(&bytes.frame, &floats.frame);
    });
}
void BM_RGBToGray(benchmark::State& s) {
    Frame src(Format(s), Bpp(s)), gray(PlaneFormat(s), PlaneBpp(s));
    RunAgainstMemcpy(s, src.Bytes(), [&] { return CRGBToGray().Process(&src.frame, &gray.frame); });
}
void BM_GrayToRGB(benchmark::State& s) {
    Frame dst(Format(s), Bpp(s)), gray(PlaneFormat(s), PlaneBpp(s));
    // The ratio is over the colour frame although it is the destination here, which keeps it
    // comparable with BM_RGBToGray.
    RunAgainstMemcpy(s, dst.Bytes(), [&] { return CGrayToRGB().Process(&gray.frame, &dst.frame); });
}
void BM_ResizeHalfLinear(benchmark::State& s) {
    // Half of each side, 960 x 540, is a quarter of the pixels; the ratio still counts the full
    // source.
    Frame src(Format(s), Bpp(s)), dst(Format(s), Bpp(s), tavrune_bench::kWidth / 2, tavrune_bench::kHeight / 2);
    RunAgainstMemcpy(s, src.Bytes(), [&] { return CResize().Process(&src.frame, &dst.frame, 1); });
}
void BM_WarpRotateLinear(benchmark::State& s) {
    CWarpAffine warp;
    // Moves the centre of a 1920 x 1080 frame to the origin, rotates, then moves it back, so the
    // picture turns about its middle. The order of the three calls matters. The matrix is built
    // once, outside the timed call.
    warp.SetTranspose(-960, -540);
    warp.SetRotate(0.05f);
    warp.SetTranspose(960, 540);
    TwoFrames(s, [&](CFrame* a, CFrame* b) { return warp.Process(a, b, 2); });
}
void BM_Filter3x3(benchmark::State& s) {
    // A sharpening kernel whose weights add up to 5 - 4 = 1, so flat areas keep their brightness.
    const float k[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    TwoFrames(s, [&](CFrame* a, CFrame* b) { return CFilter().Process(a, b, k, 3, false); });
}
void BM_Erode5x5(benchmark::State& s) {
    TwoFrames(s, [](CFrame* a, CFrame* b) { return CErodeEllipse().Process(a, b, 5, 5, nullptr); });
}
void BM_Dilate5x5(benchmark::State& s) {
    TwoFrames(s, [](CFrame* a, CFrame* b) { return CDilateEllipse().Process(a, b, 5, 5, nullptr); });
}

}  // namespace

// Registers one function with both arguments. The semicolon is left to the place of use.
#define TAVRUNE_BOTH_DEPTHS(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
TAVRUNE_BOTH_DEPTHS(BM_Copy);
TAVRUNE_BOTH_DEPTHS(BM_CopyRect);
TAVRUNE_BOTH_DEPTHS(BM_CopyConstBorder);
TAVRUNE_BOTH_DEPTHS(BM_SetColor);
TAVRUNE_BOTH_DEPTHS(BM_SetChannelColor);
TAVRUNE_BOTH_DEPTHS(BM_CopyPlaneToPlane);
TAVRUNE_BOTH_DEPTHS(BM_CopyPlaneChannel);
TAVRUNE_BOTH_DEPTHS(BM_Invert);
TAVRUNE_BOTH_DEPTHS(BM_Flip);
TAVRUNE_BOTH_DEPTHS(BM_ChannelReverse);
TAVRUNE_BOTH_DEPTHS(BM_ChannelReverseInPlace);
TAVRUNE_BOTH_DEPTHS(BM_MultPlane);
TAVRUNE_BOTH_DEPTHS(BM_FillBorder);
TAVRUNE_BOTH_DEPTHS(BM_Convert8u32f);
TAVRUNE_BOTH_DEPTHS(BM_ColorSpaceConverter);
TAVRUNE_BOTH_DEPTHS(BM_RGBToGray);
TAVRUNE_BOTH_DEPTHS(BM_GrayToRGB);
TAVRUNE_BOTH_DEPTHS(BM_ResizeHalfLinear);
TAVRUNE_BOTH_DEPTHS(BM_WarpRotateLinear);
TAVRUNE_BOTH_DEPTHS(BM_Filter3x3);
TAVRUNE_BOTH_DEPTHS(BM_Erode5x5);
TAVRUNE_BOTH_DEPTHS(BM_Dilate5x5);
