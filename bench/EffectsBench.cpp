// The effects' CPU renders on full-HD frames, 8-bit (arg 0) and float
// (arg 1), through IVideoEffect::Render as a host calls it. Targets against
// a memcpy of the frame: "Davez Evaver" 6x, "Sharpen" 15x, "Aspect Ratio" 3x;
// "Touch Up" and "Noise Reducer" under 0.5 s a frame, "Edge Smoother" 30x.
#include "AspectRatio.h"
#include "EdgeSmoother.h"
#include "EffectBench.h"
#include "NoiseReducer.h"
#include "SelectiveTouchUp.h"
#include "Sharpen.h"
#include "SkinTouchUp.h"
#include "TouchUp.h"
#include "VideoTuneup.h"

#include <cstring>

using tavrune_bench::RenderEffect;

namespace {

void BM_DavezEvaver(benchmark::State& s) { RenderEffect<CVideoTuneup>(s, -1); }
void BM_Sharpen(benchmark::State& s) { RenderEffect<CSharpen>(s, -1); }
void BM_AspectRatio(benchmark::State& s) { RenderEffect<CAspectRatio>(s, -1); }
void BM_TouchUp(benchmark::State& s) { RenderEffect<CSmootherVC1OpenGL>(s, -1); }
void BM_EdgeSmoother(benchmark::State& s) { RenderEffect<CEdgeSmoother>(s, -1); }
// "Edge Smoother" on a picture rather than the pseudo-random pattern (where
// nearly every pixel is a transition): gradients with diagonal edges.
void BM_EdgeSmootherPicture(benchmark::State& s) {
    const bool isFloat = s.range(0) != 0;
    tavrune_bench::Frame src(isFloat ? PF_BGRA32F : PF_BGRA8, isFloat ? 16 : 4), dst(src.frame.format, src.frame.bytesPerPixel);
    for (int y = 0; y < src.frame.height; ++y)
        for (int x = 0; x < src.frame.width; ++x) {
            const bool band = ((x + 3 * y) / 200) % 2 != 0;
            const float v[4] = {band ? 0.8f : 0.2f, float(y) / src.frame.height, float(x) / src.frame.width, 1.0f};
            uint8_t* p = src.frame.data + static_cast<size_t>(y) * src.frame.stride + x * src.frame.bytesPerPixel;
            for (int c = 0; c < 4; ++c) {
                if (isFloat)
                    std::memcpy(p + 4 * c, &v[c], 4);
                else
                    p[c] = static_cast<uint8_t>(v[c] * 255);
            }
        }
    FrameParams in = src.frame.GetFrameParams(), out = dst.frame.GetFrameParams();
    IVideoEffect* effect = new CEdgeSmoother;
    TestHost::VideoHost host;
    host.LoadDefaults(effect);
    RenderInfo info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.field = 3;
    tavrune_bench::RunAgainstMemcpy(s, src.Bytes(), [&] { return effect->Render(&host, &in, nullptr, &out, &info); });
    effect->Release();
}
void BM_NoiseReducer(benchmark::State& s) { RenderEffect<CNoiseReducer>(s, -1); }
void BM_SkinTouchUp(benchmark::State& s) { RenderEffect<CSkinTouchUp>(s, -1); }
void BM_SelectiveTouchUp(benchmark::State& s) { RenderEffect<CSelectiveTouchUp>(s, -1); }
void BM_AspectRatioVistavision(benchmark::State& s) { RenderEffect<CAspectRatio>(s, 5); }
void BM_AspectRatioCircle(benchmark::State& s) { RenderEffect<CAspectRatio>(s, 17); }

}  // namespace

BENCHMARK(BM_DavezEvaver)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TouchUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeSmoother)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeSmootherPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseReducer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinTouchUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectiveTouchUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AspectRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AspectRatioVistavision)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AspectRatioCircle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
