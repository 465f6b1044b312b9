// Fuzz entry: "Stabilizer" driven like a host through a few render calls in a
// row over one motion table: any parameter values, any table records, any
// render record (mode, indices, time and rates), small frames in any host
// format, missing or mismatched frames.
#include "FuzzInput.h"
#include "Stabilizer.h"
#include "TestFrame.h"
#include "VideoHostImpl.h"

#include <memory>
#include <vector>

namespace {

const PixelFormat kFormats[] = {PF_BGRA8, PF_ARGB8, PF_BGRA32F, PF_ARGB32F};

// A cheap generator: the fuzzer's time goes to the effect, not to the noise.
struct Noise {
    uint32_t state;
    uint32_t operator()() {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    }
};

std::unique_ptr<TestHost::TestFrame> MakeFrame(FuzzInput& in, int w, int h, PixelFormat format, Noise& noise) {
    const uint8_t how = in.Byte();
    if (how % 8 == 0) return nullptr;  // missing
    if (how % 8 == 1) {                // another size or format
        w = 1 + (w + how / 8) % 32;
        format = kFormats[how / 32 % 4];
    }
    auto f = std::make_unique<TestHost::TestFrame>(w, h, format, how & 16, how & 32);
    // Noise with a few bright blocks: something for the tracker to follow.
    const int block = in.Small(2, 6), ox = in.Small(0, 7), oy = in.Small(0, 7);
    const bool isFloat = format == PF_BGRA32F || format == PF_ARGB32F;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool on = ((x + ox) / block + (y + oy) / block) % 3 == 0;
            const uint32_t v = on ? 200 + noise() % 56 : noise() % 64;
            uint8_t* p = f->At(x, y);
            for (int c = 0; c < 4; ++c) {
                if (isFloat)
                    reinterpret_cast<float*>(p)[c] = float(v) / 255;
                else
                    p[c] = uint8_t(v);
            }
        }
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    CStabilizer* effect = new CStabilizer;
    TestHost::VideoHost host;
    host.LoadDefaults(effect);
    const uint32_t which = in.Take<uint32_t>();
    for (unsigned i = 0; i < 23; ++i) {
        if (!(which >> i & 1)) continue;
        EffectParamSetup s{};
        if (!effect->EnumParam(i, &s)) continue;
        s.def.value.raw = in.Take<uint64_t>();
        host.SetValue(i, s.def);
    }

    // The host's table: count records, any contents.
    const int count = in.Small(0, 24);
    std::vector<MotionTable> table(count);
    for (MotionTable& m : table) {
        if (in.Bit()) {
            m = in.Take<MotionTable>();
        } else {  // a plausible record: small motion, measured
            m = MotionTable{};
            m.dx = in.Take<int8_t>() / 512.0f;
            m.dy = in.Take<int8_t>() / 512.0f;
            m.scale = m.corrScale = 1;
            m.rotation = in.Take<int8_t>() / 1024.0f;
            m.span = in.Bit() ? kNoSpan : in.Small(0, 4);
            m.valid = in.Byte() % 3;
        }
    }

    const int w = in.Small(1, 40), h = in.Small(1, 40);
    const PixelFormat format = kFormats[in.Byte() % 4];
    Noise noise{in.Take<uint32_t>()};
    const int calls = in.Small(1, 4);
    for (int c = 0; c < calls; ++c) {
        auto src = MakeFrame(in, w, h, format, noise), src2 = MakeFrame(in, w, h, format, noise),
             dst = MakeFrame(in, w, h, format, noise);
        RenderInfoStabilize r{};
        const uint8_t raw = in.Byte();  // which fields take raw values
        r.info.size = raw & 1 ? in.Take<uint32_t>() : (raw & 2 ? 64 : sizeof(RenderInfoStabilize));
        r.info.flags = raw & 4 ? in.Take<uint32_t>() : RI_Stabilize | RI_Time | RI_FPS | RI_FrameIndex;
        r.info.fps = raw & 8 ? in.Take<double>() : in.Small(0, 60);
        r.info.pixelAspect = raw & 16 ? in.Take<double>() : in.Small(0, 4) / 2.0;
        r.info.field = in.Small(0, 4);
        r.info.trailing = 1;
        r.tableRate = raw & 32 ? in.Take<double>() : in.Small(0, 60);
        r.info.time = raw & 64 ? in.Take<double>() : in.Take<int8_t>() / (r.tableRate > 0 ? r.tableRate : 25.0);
        r.info.frameIndex = raw & 128 ? in.Take<int32_t>() : in.Take<int8_t>();
        r.referenceIndex = in.Bit() ? in.Take<int32_t>() : in.Take<int8_t>();
        r.frameCount = in.Bit() ? count - in.Small(0, 30) : count;  // never more than the host made
        r.table = in.Byte() % 16 == 0 ? nullptr : table.data();
        r.mode = static_cast<StabilizeRenderMode>(in.Small(0, 9));
        if (in.Byte() % 16 == 0) {
            r.analysis = in.Take<AnalysisParams>();
            r.stabilize = in.Take<StabilizeParams>();
        }
        effect->Render(&host, src ? src->Ptr() : nullptr, src2 ? src2->Ptr() : nullptr, dst ? dst->Ptr() : nullptr,
                       &r.info);
    }
    effect->Release();
    return 0;
}
