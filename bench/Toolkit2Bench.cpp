// Blurs, blend modes, mixing, alpha, HSV and the key mask on full-HD frames,
// 8-bit (arg 0) and float (arg 1). Tent blurs run at several sizes: their
// cost should not grow with the size.
#include "BenchCommon.h"
#include "Blend.h"
#include "Blur.h"
#include "Mix.h"
#include "VectorKeyMask.h"
#include "ipp_bilateral.h"

#include <algorithm>
#include <cmath>

using namespace Processors;
using tavrune_bench::Frame;
using tavrune_bench::RunAgainstMemcpy;

namespace {

// Times blurs, blends, mixing, alpha, colour conversion, key masks and a bilateral filter, each as
// a lambda passed to RunAgainstMemcpy with frames allocated beforehand. In most of them the first
// argument picks the depth and a second one, where present, sets a size, mode or strength. The
// bilateral benchmark reads its arguments differently and prepares its own picture, padding and
// filter state before timing.
PixelFormat Format(const benchmark::State& s) { return s.range(0) ? PF_BGRA32F : PF_BGRA8; }
int Bpp(const benchmark::State& s) { return s.range(0) ? 16 : 4; }

// Blur of the frame's layout; arg 1 is the size.
void BM_BlurTent(benchmark::State& s) {
    Frame src(Format(s), Bpp(s)), dst(Format(s), Bpp(s));
    const float r = static_cast<float>(s.range(1));
    RunAgainstMemcpy(s, src.Bytes(), [&] { return CBlur().Process(&src.frame, &dst.frame, r, r, nullptr, false); });
}
void BM_BlurTentPlane(benchmark::State& s) {
    const bool f = s.range(0);
    Frame plane(f ? PF_Plane32F : PF_Plane8, f ? 4 : 1);
    const float r = static_cast<float>(s.range(1));
    // Blurs the plane onto itself, so each pass starts from the result of the one before.
    RunAgainstMemcpy(s, plane.Bytes(),
                     [&] { return CBlur().Process(&plane.frame, &plane.frame, r, r, nullptr, false); });
}
void BM_HelperBlur(benchmark::State& s) {
    Frame src(Format(s), Bpp(s)), dst(Format(s), Bpp(s));
    const float r = static_cast<float>(s.range(1));
    RunAgainstMemcpy(s, src.Bytes(),
                     [&] { return CHelperBlurCPU().Process(&src.frame, &dst.frame, r, r, nullptr, false, true); });
}
// arg 1: the blend mode.
void BM_Blend(benchmark::State& s) {
    Frame a(Format(s), Bpp(s)), b(Format(s), Bpp(s)), out(Format(s), Bpp(s));
    const int mode = static_cast<int>(s.range(1));
    RunAgainstMemcpy(s, a.Bytes(), [&] { return CBlends().Process(&a.frame, &b.frame, &out.frame, mode); });
}
void BM_BlendHueMix(benchmark::State& s) {
    Frame a(PF_BGRA8, 4), b(PF_BGRA8, 4);
    // Runs without a third frame and in 8-bit only, so mode 8 has its own benchmark and takes no
    // arguments.
    RunAgainstMemcpy(s, a.Bytes(), [&] { return CBlends().Process(&a.frame, &b.frame, nullptr, 8); });
}
void BM_Mix(benchmark::State& s) {
    Frame a(Format(s), Bpp(s)), b(Format(s), Bpp(s)), out(Format(s), Bpp(s));
    RunAgainstMemcpy(s, a.Bytes(), [&] { return CMix().Process(&a.frame, &b.frame, &out.frame, 0.3f, 0.6f); });
}
void BM_AlphaPremul(benchmark::State& s) {
    Frame a(Format(s), Bpp(s)), out(Format(s), Bpp(s));
    RunAgainstMemcpy(s, a.Bytes(), [&] { return CAlphaPremul().Process(&a.frame, &out.frame); });
}
void BM_AlphaBlend(benchmark::State& s) {
    Frame a(Format(s), Bpp(s)), b(Format(s), Bpp(s)), out(Format(s), Bpp(s));
    RunAgainstMemcpy(s, a.Bytes(), [&] { return CAlphaBlend().Process(&a.frame, &b.frame, &out.frame, false); });
}
void BM_RGBToHSV(benchmark::State& s) {
    Frame a(Format(s), Bpp(s)), out(Format(s), Bpp(s));
    RunAgainstMemcpy(s, a.Bytes(), [&] { return CRGBToHSV().Process(&a.frame, &out.frame); });
}
void BM_HSVToRGB(benchmark::State& s) {
    Frame a(Format(s), Bpp(s)), out(Format(s), Bpp(s));
    RunAgainstMemcpy(s, a.Bytes(), [&] { return CHSVToRGB().Process(&a.frame, &out.frame); });
}
// arg 1: soften x 100 (0: no blur).
void BM_KeyMask(benchmark::State& s) {
    const bool f = s.range(0);
    Frame src(Format(s), Bpp(s)), mask(f ? PF_Plane32F : PF_Plane8, f ? 4 : 1);
    // Arguments are whole numbers, so 20 stands for 0.20.
    const float soften = static_cast<float>(s.range(1)) / 100;
    RunAgainstMemcpy(s, src.Bytes(), [&] {
        return CVectorKeyMask().Process(&src.frame, &mask.frame, 1, nullptr, 0xFF3080C0, 0.4f, 0.3f, soften, 1);
    });
}

// The 8-bit bilateral filter on one full-HD plane: arg 0 is the window side
// (27 is the 1080-line window), arg 1 both squared sigmas (32: "Touch Up" at
// its default "Smoothing"), arg 2 the picture: 0 the frames' pattern, 1 a
// natural-like one (gradients, edges, a little noise), where most of every
// window lies within the range weights' reach.
void BM_BilateralPlane(benchmark::State& s) {
    const int k = static_cast<int>(s.range(0));
    const float sq = static_cast<float>(s.range(1));
    const int w = tavrune_bench::kWidth, h = tavrune_bench::kHeight;
    // The filter reads neighbours outside the area it writes, so the source is larger by k on
    // every side: for k = 27, 1974 x 1134 pixels. A window of 27 reaches 13 pixels from its
    // centre, well within that margin.
    Frame padded(PF_Plane8, 1, w + 2 * k, h + 2 * k), out(PF_Plane8, 1);
    if (s.range(2) != 0) {
        // A fixed seed gives the same picture on every run, which keeps timings comparable.
        uint32_t noise = 1;
        for (int y = 0; y < padded.frame.height; ++y)
            for (int x = 0; x < padded.frame.width; ++x) {
                // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
                noise = noise * 1664525u + 1013904223u;
                // A wave of 110 plus or minus 70, a slow rise down the picture, stripes 50
                // brighter, and noise from -4 to 3 taken from the top three bits. At (0, 0) the
                // first noise value shifts down to 1, so v = 110 + 50 + 1 - 4 = 157.
                const int v = static_cast<int>(110 + 70 * std::sin(x / 90.0 + y / 130.0) + 0.05 * y) +
                              ((x - 2 * y) % 230 < 90 ? 50 : 0) + static_cast<int>(noise >> 29) - 4;
                // Bright stripes low in the picture can go past 255, so the value is clamped
                // before the cast; otherwise it would wrap to a dark pixel.
                padded.frame.data[static_cast<size_t>(y) * padded.frame.stride + x] =
                    static_cast<uint8_t>(std::min(255, std::max(0, v)));
            }
    }
    const IppiSize roi{w, h}, kernel{k, k};
    int bytes = 0;
    // The size asked for here depends on roi and kernel, so the same two have to go to the
    // initialisation and the filter call.
    ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilaGauss, roi, kernel, &bytes);
    std::vector<unsigned char> block(static_cast<size_t>(bytes));
    // The filter state lives inside block, which must outlast the timed run and frees it on
    // return.
    auto* spec = reinterpret_cast<IppiFilterBilateralSpec*>(block.data());
    ippiFilterBilateralInit_8u_C1R(ippiFilterBilaGauss, roi, kernel, sq, sq, 1, spec);
    // Skips k rows and k columns of margin to the first pixel of the area being filtered.
    const Ipp8u* src = padded.frame.data + static_cast<size_t>(k) * padded.frame.stride + k;
    RunAgainstMemcpy(s, out.Bytes(), [&] {
        // Only the plain success status counts; a warning status is reported as a failed pass too.
        return ippiFilterBilateral_8u_C1R(src, padded.frame.stride, out.frame.data, out.frame.stride, roi, kernel,
                                          spec) == ippStsNoErr;
    });
}

}  // namespace

// One window, four sigmas and two pictures make 8 rows.
BENCHMARK(BM_BilateralPlane)->ArgsProduct({{27}, {32, 186, 787, 2000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurTent)->ArgsProduct({{0, 1}, {2, 100, 1000}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlurTentPlane)->ArgsProduct({{0, 1}, {2, 100}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelperBlur)->ArgsProduct({{0, 1}, {2, 100}})->Unit(benchmark::kMillisecond);
// Mode 8 is left out because BM_BlendHueMix covers it; the ten others at two depths make 20 rows.
BENCHMARK(BM_Blend)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendHueMix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaPremul)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaBlend)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBToHSV)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HSVToRGB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyMask)->ArgsProduct({{0, 1}, {0, 20}})->Unit(benchmark::kMillisecond);
