// The common frame of a table-driven effect. An effect class derives from
// TEffect<CMyEffect> (or TEffect<CMyEffect, true> for the usage hooks) and
// gives only its tables and algorithms:
//
//   static constexpr const char* kName;  static constexpr uint32_t kCaps;
//   static const ParamDef s_Params[N];
//   static const char* const s_szPresetNames[P];
//   static const uint64_t s_llPresetData[P][N];
//   static const char* const s_szToolTips[T];
//   static const GPUHelper::ShaderStruct* const s_VertexList[];    (null-terminated)
//   static const GPUHelper::ShaderStruct* const s_FragmentList[];
//   template <class Sample> bool RenderT(CpuRender& r);  the CPU algorithm
//   bool RenderPass(GpuRender& r);                       the GPU algorithm
//
// The effect declares its constructor and defines it beside its algorithms,
// so that the tables and RenderT are instantiated in the effect's own file.
//
// optionally: kDefaultsPreset (defaults come from that preset), kNeedsInfo
// (Render refuses a null RenderInfo), kOffersGPU (false: CPU only, no
// program lists or RenderPass), kLayoutPairs (the destination may be BGRA
// where the source is ARGB or the other way round, of the same sample size:
// RenderT writes it in its own layout), RenderOther (formats the four sample types
// do not cover) and AcceptSizes / AcceptTextureSizes (source and destination
// sizes the effect renders).
#pragma once

#include "BaseEffectHelper.h"
#include "CFrame.h"
#include "GPUEffectHelper.h"
#include "LibHalcrest.h"
#include "MemoryAllocator.h"

#include <SmartPtr.h>
#include <videofx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

// One row of an effect's parameter table.
struct ParamDef {
    ParamType type;
    const char* name;
    float fMin;  // slider display range
    float fMax;
    float fDefault[2];  // slider default; point x, y
    uint32_t nDefault;  // check box byte, colour 0xAABBGGRR, list index, group end byte
    int32_t x, y, w, h;
    uint8_t bVisible;
    int32_t nFlag;              // slider flag
    const char* const* items;   // choice list labels (at most 10, 19 characters each)
    int32_t nItems;
};

namespace EffectTable {
constexpr ParamDef Slider(const char* name, float min, float max, float def, int x, int y, int w, int h,
                          int flag = 1) {
    return ParamDef{PT_Slider, name, min, max, {def, 0}, 0, x, y, w, h, 1, flag, nullptr, 0};
}
constexpr ParamDef Check(const char* name, bool def, int x, int y, int w, int h) {
    return ParamDef{PT_Check, name, 0, 0, {0, 0}, def ? 1u : 0u, x, y, w, h, 1, 0, nullptr, 0};
}
constexpr ParamDef Color(const char* name, uint32_t abgr, int x, int y, int w, int h) {
    return ParamDef{PT_Color, name, 0, 0, {0, 0}, abgr, x, y, w, h, 1, 0, nullptr, 0};
}
constexpr ParamDef Point(const char* name, float px, float py, int x, int y, int w, int h) {
    return ParamDef{PT_Point, name, 0, 0, {px, py}, 0, x, y, w, h, 1, 0, nullptr, 0};
}
// A choice list over a static array of labels; def is the default index.
template <size_t N>
constexpr ParamDef Choice(const char* name, const char* const (&labels)[N], int def, int x, int y, int w, int h) {
    static_assert(N >= 1 && N <= 10, "a choice list holds 1 to 10 labels");
    return ParamDef{PT_List, name, 0, 0, {0, 0}, static_cast<uint32_t>(def), x, y, w, h, 1, 0, labels,
                    static_cast<int32_t>(N)};
}
// A group begins (end = false) or ends (end = true).
constexpr ParamDef Group(const char* name, bool end, int x, int y, int w, int h) {
    return ParamDef{PT_Group, name, 0, 0, {0, 0}, end ? 1u : 0u, x, y, w, h, 1, 0, nullptr, 0};
}
// The same row with its visible flag cleared.
constexpr ParamDef Hidden(ParamDef d) {
    d.bVisible = 0;
    return d;
}

// Preset words: a float in the low 32 bits, a point as two floats.
inline uint64_t Float(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}
inline uint64_t PointXY(float x, float y) {
    return Float(x) | (Float(y) << 32);
}
}  // namespace EffectTable

// Fills out from one table row (every byte written).
inline void DescribeParam(const ParamDef& d, EffectParamSetup* out) {
    std::memset(out, 0, sizeof(*out));
    out->def.type = d.type;
    switch (d.type) {
    case PT_Slider:
        out->fMin = d.fMin;
        out->slider.fMax = d.fMax;
        out->slider.nFlag = d.nFlag;
        out->def.value.f = d.fDefault[0];
        break;
    case PT_Check: out->def.value.raw = d.nDefault & 0xFF; break;
    case PT_Color: out->def.value.color = d.nDefault; break;
    case PT_Point:
        out->def.value.pt[0] = d.fDefault[0];
        out->def.value.pt[1] = d.fDefault[1];
        break;
    case PT_List:
        out->nItems = d.nItems;
        for (int32_t k = 0; k < d.nItems && k < 10; ++k)
            std::strncpy(out->szItems[k], d.items[k], sizeof(out->szItems[k]) - 1);
        out->def.value.i = static_cast<int32_t>(d.nDefault);
        break;
    case PT_Group: out->bGroupEnd = static_cast<uint8_t>(d.nDefault & 0xFF); break;
    default: out->def.value.i = static_cast<int32_t>(d.nDefault); break;
    }
    std::strncpy(out->szName, d.name, sizeof(out->szName) - 1);
    out->x = d.x;
    out->y = d.y;
    out->w = d.w;
    out->h = d.h;
    out->bVisible = d.bVisible;
}

// Capability bit: the effect takes point parameters unclamped.
constexpr uint32_t kCapsPointsUnclamped = 0x40000;

// A value read from a host, brought into what its table row allows, as an
// editing host hands it over: sliders (normalised) and points (unless
// pointsUnclamped) into 0..1. NaN and infinities stay as given for the
// effect to refuse; colours and check boxes as given. False for a choice
// outside its list, left as given.
inline bool ClampParam(const ParamDef& d, bool pointsUnclamped, EffectParam& v) {
    const auto unit = [](float& f) {
        if (std::isfinite(f)) f = std::clamp(f, 0.0f, 1.0f);
    };
    switch (d.type) {
    case PT_Slider: unit(v.value.f); break;
    case PT_Point:
        if (!pointsUnclamped) {
            unit(v.value.pt[0]);
            unit(v.value.pt[1]);
        }
        break;
    case PT_List: return v.value.i >= 0 && v.value.i < d.nItems;
    default: break;
    }
    return true;
}

// The parameters of one render, read from the host with their table types.
struct ParamValues {
    static constexpr unsigned kMax = 32;
    EffectParam p[kMax];
    float Slider(unsigned i) const { return p[i].value.f; }
    int32_t Choice(unsigned i) const { return p[i].value.i; }
    bool Check(unsigned i) const { return (p[i].value.raw & 0xFF) != 0; }
    uint32_t Color(unsigned i) const { return p[i].value.color; }
    float PointX(unsigned i) const { return p[i].value.pt[0]; }
    float PointY(unsigned i) const { return p[i].value.pt[1]; }
};

// What an effect's CPU algorithm works on.
struct CpuRender {
    IVideoHost* host;
    RenderInfo* info;
    MemoryAllocator& allocator;
    CFrame& src;
    CFrame& dst;
    FrameParams* srcParams;
    FrameParams* dstParams;
    const ParamValues& params;
};

// What an effect's GPU algorithm works on (the helper is bound).
struct GpuRender {
    IVideoHost* host;
    RenderInfo* info;
    TextureParams* src;
    TextureParams* dst;
    const ParamValues& params;
};

// Sample size in bytes of a four-channel host format, 0 for the others.
inline int SampleSize(PixelFormat f) {
    switch (f) {
    case PF_BGRA8:
    case PF_ARGB8: return 4;
    case PF_BGRA32F:
    case PF_ARGB32F: return 16;
    default: return 0;
    }
}

struct NoUsageHooks {};

template <class Derived, bool Hooks = false>
class TEffect : public std::conditional_t<Hooks, CBaseEffectHelper, NoUsageHooks>,
                public GPUEffectHelper,
                public IParamToolTip {
public:
    using Params = ParamValues;

    // --- IUnknown ------------------------------------------------------------
    int32_t QueryInterface(const _GUID& iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_VideoEffect || (iid == IID_VideoGPUEffect && Derived::kOffersGPU))
            return AnswerQuery(out, static_cast<IVideoGPUEffect*>(this));
        if (iid == IID_ParamToolTip) return AnswerQuery(out, static_cast<IParamToolTip*>(this));
        return AnswerQuery<IUnknown>(out, nullptr);
    }
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override {
        const uint32_t n = --m_nRef;
        if (n == 0) delete this;
        return n;
    }

    // --- IVideoEffect --------------------------------------------------------
    const char* GetName() override { return Derived::kName; }
    uint32_t GetCaps() override { return Derived::kCaps; }

    bool EnumParam(unsigned index, EffectParamSetup* out) override {
        if (index >= ParamCount() || !out) return false;
        const ParamDef& d = Derived::s_Params[index];
        DescribeParam(d, out);
        if (DefaultsPreset() >= 0) EnumPresetData(static_cast<unsigned>(DefaultsPreset()), index, &out->def);
        return true;
    }

    const char* EnumPreset(unsigned index) override {
        return index < PresetCount() ? Derived::s_szPresetNames[index] : nullptr;
    }

    bool EnumPresetData(unsigned preset, unsigned param, EffectParam* out) override {
        if (preset >= PresetCount() || param >= ParamCount() || !out) return false;
        out->value.raw = Derived::s_llPresetData[preset][param];
        return true;
    }

    // --- IParamToolTip -------------------------------------------------------
    const char* EnumToolTip(unsigned index) override {
        return index < ToolTipCount() ? Derived::s_szToolTips[index] : nullptr;
    }

    // --- CPU render ----------------------------------------------------------
    bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info) override {
        (void)src2;
        if (!host || !src || !dst || (NeedsInfo() && !info)) return false;
        if (!src->pixels || !dst->pixels) return false;
        // The output is written in the source's layout (or, for an effect
        // taking layout pairs, the destination's): a destination of another
        // sample size or an unknown layout would be overrun or garbled.
        const int sample = SampleSize(src->format);
        const bool layoutOk =
            dst->format == src->format || (Derived::kLayoutPairs && SampleSize(dst->format) == sample);
        if (sample && (src->bytesPerPixel != sample || dst->bytesPerPixel != sample || !layoutOk)) return false;
        if (!sample && dst->bytesPerPixel != src->bytesPerPixel) return false;
        if (!static_cast<Derived*>(this)->AcceptSizes(*src, *dst)) return false;

        MemoryAllocator allocator(host);
        Params params;
        if (!ReadParams(host, params)) return false;
        CFrame s, d;
        if (!s.Init(src) || !d.Init(dst)) return false;
        CpuRender r{host, info, allocator, s, d, src, dst, params};
        Derived& self = *static_cast<Derived*>(this);
        bool result;
        switch (src->format) {
        case PF_BGRA8: result = self.template RenderT<VideoSample>(r); break;
        case PF_ARGB8: result = self.template RenderT<VideoSampleSwapped>(r); break;
        case PF_BGRA32F: result = self.template RenderT<VideoSampleFloat>(r); break;
        case PF_ARGB32F: result = self.template RenderT<VideoSampleSwappedFloat>(r); break;
        default: result = self.RenderOther(r); break;
        }
        UsageHook(dst);
        return result;
    }

    // --- GPU render ----------------------------------------------------------
    bool GetGPUCapsGL(IVideoHost* host, GPUCaps* caps, unsigned size) override {
        if (!host || !caps || size < sizeof(GPUCaps)) return false;
        IVideoHostGL* hostGL = SmartPtr<IVideoHostGL>::Query(host, IID_VideoHostGL).Detach();
        if (!hostGL) return false;
        if constexpr (Derived::kOffersGPU) {
            *caps = CheckGPUEffect(GetLibHalcrest(), hostGL, Derived::s_VertexList, Derived::s_FragmentList);
        } else {
            std::memset(caps, 0, sizeof(*caps));
        }
        hostGL->Release();
        return static_cast<Derived*>(this)->ToolkitSupported();
    }

    bool RenderGL(IVideoHost* host, TextureParams* src, TextureParams* src2, TextureParams* dst,
                  RenderInfo* info) override {
        (void)src2;
        if (!host || !src || !dst || !src->texture || !dst->texture) return false;
        if (!static_cast<Derived*>(this)->AcceptTextureSizes(*src, *dst)) return false;
        Params params;
        if (!ReadParams(host, params)) return false;
        GpuRender r{host, info, src, dst, params};
        bool result = false;
        if constexpr (Derived::kOffersGPU) result = static_cast<Derived*>(this)->RenderPass(r);
        UsageHook(nullptr);
        return result;
    }

    // --- defaults an effect may hide ----------------------------------------
    static constexpr int kDefaultsPreset = -1;
    static constexpr bool kNeedsInfo = true;
    // False for an effect that renders on the CPU only: IID_VideoGPUEffect
    // is not answered, and neither program lists nor RenderPass are needed.
    static constexpr bool kOffersGPU = true;
    // Whether the GPU toolkit operations the effect's GPU road uses can run
    // on the bound context; GetGPUCaps answers with it.
    bool ToolkitSupported() { return true; }
    // True for an effect that writes a destination of the other layout.
    static constexpr bool kLayoutPairs = false;
    // Formats other than the four sample types: nothing rendered.
    bool RenderOther(CpuRender&) { return true; }
    // Sizes of source and destination the effect works with (any by default:
    // algorithms clip to the common region).
    bool AcceptSizes(const FrameParams&, const FrameParams&) { return true; }
    bool AcceptTextureSizes(const TextureParams&, const TextureParams&) { return true; }

protected:
    TEffect() = default;
    ~TEffect() override = default;

    // Each parameter with its table type, within its row's range; the
    // default where the host has none. False when a choice is outside its
    // list: the render is refused.
    bool ReadParams(IVideoHost* host, Params& params) {
        bool ok = true;
        for (unsigned i = 0; i < ParamCount(); ++i) {
            EffectParamSetup setup;
            EnumParam(i, &setup);
            params.p[i] = setup.def;
            EffectParam value = setup.def;
            if (host->GetParam(i, &value, Derived::s_Params[i].type)) params.p[i].value = value.value;
            ok = ClampParam(Derived::s_Params[i], (Derived::kCaps & kCapsPointsUnclamped) != 0, params.p[i]) && ok;
        }
        return ok;
    }

private:
    static constexpr unsigned ParamCount() {
        static_assert(std::extent<decltype(Derived::s_Params)>::value <= ParamValues::kMax, "too many parameters");
        return std::extent<decltype(Derived::s_Params)>::value;
    }
    static constexpr unsigned PresetCount() { return std::extent<decltype(Derived::s_szPresetNames)>::value; }
    static constexpr unsigned ToolTipCount() { return std::extent<decltype(Derived::s_szToolTips)>::value; }
    static constexpr int DefaultsPreset() { return Derived::kDefaultsPreset; }
    static constexpr bool NeedsInfo() { return Derived::kNeedsInfo; }

    void UsageHook(FrameParams* dst) {
        if constexpr (Hooks) this->AddUsageStatistics(Derived::kName, dst);
        else (void)dst;
    }

    std::atomic<uint32_t> m_nRef{1};
};
