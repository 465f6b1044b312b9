// "Devur Izidevo Zoz" on full-HD frames, 8-bit (arg 0) and float (arg 1),
// on a sequential host: every render measures a new frame index and keeps
// the frame in the cache, the work of playing a clip through.
#include "BenchCommon.h"
#include "FlashRemover.h"
#include "VideoHostImpl.h"

#include <cstring>

using tavrune_bench::Frame;
using tavrune_bench::RunAgainstMemcpy;

namespace {

void BM_FlashRemover(benchmark::State& s) {
    const bool isFloat = s.range(0) != 0;
    const PixelFormat format = isFloat ? PF_BGRA32F : PF_BGRA8;
    const int bpp = isFloat ? 16 : 4;
    Frame src(format, bpp), dst(format, bpp);
    FrameParams in = src.frame.GetFrameParams(), out = dst.frame.GetFrameParams();
    auto* effect = new CFlashRemoverPro;
    effect->SetId(isFloat ? 2 : 1);
    TestHost::VideoHost host;
    host.LoadDefaults(effect);
    host.SetHostInfo("bench", 0, 1);
    RenderInfo info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.flags = RI_FrameIndex | RI_Duration | RI_FPS;
    info.fps = 25;
    info.duration = 1e6;
    info.field = 3;
    info.frameIndex = 0;
    RunAgainstMemcpy(s, src.Bytes(), [&] {
        ++info.frameIndex;
        return effect->Render(&host, &in, nullptr, &out, &info);
    });
    effect->Release();
}

}  // namespace

BENCHMARK(BM_FlashRemover)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
