// Small stand-ins for the built-in effects an overlay document links: a
// "Brighten" effect (CPU and GPU, same arithmetic) and a factory that makes
// it by library and effect name.
#pragma once

#include "BaseShaderHelper.h"
#include "CommonShaders.h"
#include "Effect.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace overlaytest {

// c' = (Invert ? 1 - c : c); c'' = c' + Amount * (1 - c'), colour only.
class CFakeBrighten : public TEffect<CFakeBrighten> {
public:
    static constexpr const char* kName = "Brighten";
    static constexpr uint32_t kCaps = 0x3C1;
    static constexpr bool kNeedsInfo = false;
    static const ParamDef s_Params[3];
    static const char* const s_szPresetNames[1];
    static const uint64_t s_llPresetData[1][3];
    static const char* const s_szToolTips[1];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];
    // Counts live instances through the constructor and destructor, so a value that stays raised
    // after a test points to an effect not destroyed.
    static std::atomic<int> s_nLive;
    static std::atomic<int> s_nCpuRenders;
    static std::atomic<int> s_nGpuRenders;
    static std::atomic<unsigned> s_nLastCapsSize;

    CFakeBrighten() { ++s_nLive; }
    ~CFakeBrighten() override { --s_nLive; }

    // With amount 0.25, c = 0.2 gives 0.2 + 0.25 * 0.8 = 0.4; inverted, it starts from 0.8 and
    // gives 0.85.
    static float Apply(float c, float amount, bool invert) {
        if (invert) c = 1.0f - c;
        return c + amount * (1.0f - c);
    }

    template <class Sample>
    bool RenderT(CpuRender& r) {
        ++s_nCpuRenders;
        const float amount = r.params.Slider(0);
        const bool invert = r.params.Check(1);
        // A four-byte sample is taken as byte channels scaled by 255; other sizes are taken as
        // float channels with 1.0 as full scale.
        const bool bytes = sizeof(Sample) == 4;
        const float top = bytes ? 255.0f : 1.0f;
        // Only the area common to both images is written; the rest of a larger destination keeps
        // its contents.
        for (int y = 0; y < std::min(r.src.height, r.dst.height); ++y) {
            auto* s = reinterpret_cast<const Sample*>(r.src.data + static_cast<size_t>(y) * r.src.stride);
            auto* d = reinterpret_cast<Sample*>(r.dst.data + static_cast<size_t>(y) * r.dst.stride);
            for (int x = 0; x < std::min(r.src.width, r.dst.width); ++x) {
                // Copying the whole pixel first carries alpha over unchanged.
                Sample o = s[x];
                auto f = [&](auto v) {
                    const float out = Apply(float(v) / top, amount, invert) * top;
                    // Adding 0.5 makes the truncating cast round: byte 51 at amount 0.25 becomes
                    // about 102.5, stored as 102. The clamp keeps the cast in range, while float
                    // output is left unclamped.
                    return decltype(v)(bytes ? std::clamp(out + 0.5f, 0.0f, 255.0f) : out);
                };
                o.r = f(s[x].r);
                o.g = f(s[x].g);
                o.b = f(s[x].b);
                d[x] = o;
            }
        }
        return true;
    }
    bool RenderPass(GpuRender& r);
    bool GetGPUCapsGL(IVideoHost* host, GPUCaps* caps, unsigned size) override {
        // Records the size the caller passed before the base class handles the request.
        s_nLastCapsSize = size;
        return TEffect::GetGPUCapsGL(host, caps, size);
    }
};

// Makes "Brighten" for ("Fake", "Brighten"); anything else is unknown.
class CFakeFactory : public IEffectFactory {
public:
    IVideoEffect* CreateEffect(const char* library, const char* effect) override {
        ++calls;
        // The null tests must come first, since building a std::string from a null pointer is
        // undefined.
        if (library && effect && std::string(library) == "Fake" && std::string(effect) == "Brighten")
            return new CFakeBrighten;
        return nullptr;
    }
    // Counts every request, including those answered with null.
    int calls = 0;
};

}  // namespace overlaytest
