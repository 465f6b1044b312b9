// tavrune-render: the effects of the Corvantis bundle from the command line.
// It loads Halcrest.bundle, takes the host manager from its GetHalcrest
// export and asks it for effects, which it loads from Corvantis.bundle, as a
// host application would; frames are rendered over the test hosts (CPU, or
// GPU on a headless OpenGL context).
#include "GLVideoHost.h"
#include "HeadlessContext.h"
#include "PngFile.h"
#include "TestFrame.h"
#include "VideoHostImpl.h"

#include <SmartPtr.h>
#include <videofx.h>

#include <dlfcn.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: tavrune-render [--bundles DIR] list\n"
    "       tavrune-render [--bundles DIR] describe EFFECT\n"
    "       tavrune-render [--bundles DIR] render EFFECT INPUT.png OUTPUT.png [options]\n"
    "EFFECT is a catalogue number or a name (\"Sharpen\", \"Davez Evaver\").\n"
    "options:\n"
    "  --preset P        start from preset P (number or name) instead of the defaults\n"
    "  --set NAME=VALUE  set a parameter: sliders in shown units, check boxes on/off,\n"
    "                    colours #RRGGBB or #AARRGGBB, points X,Y (0..1), lists by index\n"
    "  --format F        host pixel format: bgra8 (default), argb8, bgra32f, argb32f\n"
    "  --gpu             render on the GPU (headless OpenGL)\n"
    "  --frames A-B      render frames A to B; INPUT and OUTPUT are printf patterns\n"
    "                    such as in%04d.png (one INPUT without % is used for every frame)\n";

constexpr const char* kFamily = "Corvantis";
constexpr int kCatalogueSize = 64;

// A one-line failure: printed by main, which exits with 1.
struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsNumber(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

float ParseFloat(const std::string& text, const std::string& what) {
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v)) Fail("bad value \"" + text + "\" for " + what);
    return v;
}

// --- the host bundle -----------------------------------------------------------

class HostBundle {
public:
    explicit HostBundle(const std::string& folder) {
        const std::string path = folder + "/Halcrest.bundle/Contents/MacOS/Halcrest";
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) Fail("cannot load " + path);
        using GetHalcrestFunc = IUnknown* (*)();
        auto entry = reinterpret_cast<GetHalcrestFunc>(dlsym(m_handle, "GetHalcrest"));
        IUnknown* unknown = entry ? entry() : nullptr;
        if (!unknown) Fail(path + " has no host manager");
        m_manager = SmartPtr<IHalcrest>::Query(unknown, IID_Halcrest);
        unknown->Release();
        if (!m_manager) Fail(path + " has no host manager");
    }
    // The bundle stays loaded: effects and their static objects live in it.
    ~HostBundle() { m_manager.Reset(); }

    SmartPtr<IVideoEffect> Create(int number) const {
        return SmartPtr<IVideoEffect>(m_manager->CreateEffect(kFamily, number));
    }

    // An effect by catalogue number or display name (any case).
    SmartPtr<IVideoEffect> Find(const std::string& which, int* number) const {
        if (IsNumber(which)) {
            const int n = std::atoi(which.c_str());
            SmartPtr<IVideoEffect> e = n < kCatalogueSize ? Create(n) : SmartPtr<IVideoEffect>();
            if (!e || e->GetCaps() == 0) Fail("unknown effect " + which);
            *number = n;
            return e;
        }
        for (int n = 0; n < kCatalogueSize; ++n) {
            SmartPtr<IVideoEffect> e = Create(n);
            if (e && e->GetCaps() != 0 && e->GetName() && Lower(e->GetName()) == Lower(which)) {
                *number = n;
                return e;
            }
        }
        Fail("unknown effect \"" + which + "\" (see tavrune-render list)");
    }

private:
    void* m_handle = nullptr;
    SmartPtr<IHalcrest> m_manager;
};

bool OffersGPU(IVideoEffect* e) { return bool(SmartPtr<IVideoGPUEffect>::Query(e, IID_VideoGPUEffect)); }

std::vector<EffectParamSetup> Parameters(IVideoEffect* e) {
    std::vector<EffectParamSetup> list;
    for (unsigned i = 0; i < 1000; ++i) {
        EffectParamSetup s;
        std::memset(&s, 0, sizeof(s));
        if (!e->EnumParam(i, &s)) break;
        list.push_back(s);
    }
    return list;
}

std::vector<std::string> Presets(IVideoEffect* e) {
    std::vector<std::string> list;
    for (unsigned i = 0; i < 1000; ++i) {
        const char* name = e->EnumPreset(i);
        if (!name) break;
        list.push_back(name);
    }
    return list;
}

std::string Name(const EffectParamSetup& s) { return std::string(s.szName, strnlen(s.szName, sizeof(s.szName))); }

std::string Shown(float v, const EffectParamSetup& s) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", v * (s.slider.fMax - s.fMin) + s.fMin);
    return text;
}

std::string Colour(uint32_t abgr) {
    char text[16];
    std::snprintf(text, sizeof(text), "#%02X%02X%02X%02X", abgr >> 24, abgr & 0xFF, (abgr >> 8) & 0xFF,
                  (abgr >> 16) & 0xFF);
    return text;
}

std::string Describe(const EffectParamSetup& s) {
    char text[128];
    switch (s.def.type) {
    case PT_Slider:
        return "slider " + Shown(0, s) + " to " + Shown(1, s) + ", default " + Shown(s.def.value.f, s);
    case PT_Check: return std::string("check box, default ") + ((s.def.value.raw & 0xFF) ? "on" : "off");
    case PT_Color: return "colour, default " + Colour(s.def.value.color);
    case PT_Point:
        std::snprintf(text, sizeof(text), "point, default %g,%g", s.def.value.pt[0], s.def.value.pt[1]);
        return text;
    case PT_List: {
        std::string items;
        for (int i = 0; i < s.nItems && i < 10; ++i)
            items += (i ? ", " : "") + std::to_string(i) + " " + std::string(s.szItems[i], strnlen(s.szItems[i], 20));
        return "list (" + items + "), default " + std::to_string(s.def.value.i);
    }
    case PT_Group: return s.bGroupEnd ? "end of group" : "group";
    default: return "kind " + std::to_string(int(s.def.type));
    }
}

// --- commands --------------------------------------------------------------------

int List(const HostBundle& bundle) {
    std::printf("%-4s %-26s %s\n", "No.", "Effect", "Renders on");
    for (int n = 0; n < kCatalogueSize; ++n) {
        SmartPtr<IVideoEffect> e = bundle.Create(n);
        if (!e || e->GetCaps() == 0) continue;  // retired numbers
        std::printf("%-4d %-26s %s\n", n, e->GetName(), OffersGPU(e.Get()) ? "CPU, GPU" : "CPU");
    }
    return 0;
}

int DescribeEffect(const HostBundle& bundle, const std::string& which) {
    int number = 0;
    SmartPtr<IVideoEffect> e = bundle.Find(which, &number);
    std::printf("%d %s (%s)\n", number, e->GetName(), OffersGPU(e.Get()) ? "CPU and GPU" : "CPU only");
    SmartPtr<IParamToolTip> tips = SmartPtr<IParamToolTip>::Query(e.Get(), IID_ParamToolTip);
    std::printf("Parameters:\n");
    const std::vector<EffectParamSetup> params = Parameters(e.Get());
    for (size_t i = 0; i < params.size(); ++i) {
        std::printf("  %-12s %s\n", Name(params[i]).c_str(), Describe(params[i]).c_str());
        const char* tip = tips ? tips->EnumToolTip(static_cast<unsigned>(i)) : nullptr;
        if (tip) std::printf("  %-12s \"%s\"\n", "", tip);
    }
    std::printf("Presets:\n");
    const std::vector<std::string> presets = Presets(e.Get());
    for (size_t i = 0; i < presets.size(); ++i) std::printf("  %2zu %s\n", i, presets[i].c_str());
    return 0;
}

struct Options {
    std::string effect, input, output, preset;
    std::vector<std::string> sets;
    PixelFormat format = PF_BGRA8;
    bool gpu = false;
    bool sequence = false;
    int first = 0, last = 0;
};

PixelFormat ParseFormat(const std::string& f) {
    const std::string l = Lower(f);
    if (l == "bgra8") return PF_BGRA8;
    if (l == "argb8") return PF_ARGB8;
    if (l == "bgra32f") return PF_BGRA32F;
    if (l == "argb32f") return PF_ARGB32F;
    Fail("unknown format \"" + f + "\" (bgra8, argb8, bgra32f, argb32f)");
}

// Applies --preset and every --set to the host's parameters.
template <class Host>
void LoadParameters(Host& host, IVideoEffect* e, const Options& o) {
    host.LoadDefaults(e);
    if (!o.preset.empty()) {
        const std::vector<std::string> presets = Presets(e);
        int index = -1;
        if (IsNumber(o.preset) && std::atoi(o.preset.c_str()) < int(presets.size()))
            index = std::atoi(o.preset.c_str());
        for (size_t i = 0; index < 0 && i < presets.size(); ++i)
            if (Lower(presets[i]) == Lower(o.preset)) index = int(i);
        if (index < 0) Fail("unknown preset \"" + o.preset + "\" for " + e->GetName());
        host.LoadPreset(e, static_cast<unsigned>(index));
    }
    const std::vector<EffectParamSetup> params = Parameters(e);
    for (const std::string& set : o.sets) {
        const size_t eq = set.find('=');
        if (eq == std::string::npos) Fail("--set needs NAME=VALUE, not \"" + set + "\"");
        const std::string name = set.substr(0, eq), value = set.substr(eq + 1);
        size_t index = params.size();
        for (size_t i = 0; i < params.size(); ++i)
            if (Lower(Name(params[i])) == Lower(name)) index = i;
        if (index == params.size()) Fail("unknown parameter \"" + name + "\" for " + e->GetName());
        const EffectParamSetup& s = params[index];
        EffectParam p = host.Value(static_cast<unsigned>(index));
        p.type = s.def.type;
        switch (s.def.type) {
        case PT_Slider: {
            const float shown = ParseFloat(value, name);
            const float range = s.slider.fMax - s.fMin;
            p.value.f = range != 0 ? (shown - s.fMin) / range : 0;
            if (p.value.f < 0 || p.value.f > 1)
                Fail("value " + value + " for " + name + " is outside " + Shown(0, s) + " to " + Shown(1, s));
            break;
        }
        case PT_Check: {
            const std::string l = Lower(value);
            if (l == "on" || l == "1" || l == "yes" || l == "true")
                p.value.raw = 1;
            else if (l == "off" || l == "0" || l == "no" || l == "false")
                p.value.raw = 0;
            else
                Fail("bad value \"" + value + "\" for " + name + " (on or off)");
            break;
        }
        case PT_Color: {
            char* end = nullptr;
            const std::string hex = value.size() > 1 && value[0] == '#' ? value.substr(1) : "";
            const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
            if ((hex.size() != 6 && hex.size() != 8) || *end) Fail("bad colour \"" + value + "\" (#RRGGBB)");
            const uint32_t argb = hex.size() == 6 ? 0xFF000000u | uint32_t(v) : uint32_t(v);
            p.value.color = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
            break;
        }
        case PT_Point: {
            const size_t comma = value.find(',');
            if (comma == std::string::npos) Fail("bad point \"" + value + "\" (X,Y)");
            p.value.pt[0] = ParseFloat(value.substr(0, comma), name);
            p.value.pt[1] = ParseFloat(value.substr(comma + 1), name);
            break;
        }
        case PT_List: {
            if (!IsNumber(value) || std::atoi(value.c_str()) >= s.nItems)
                Fail("bad choice \"" + value + "\" for " + name);
            p.value.i = std::atoi(value.c_str());
            break;
        }
        default: Fail("parameter \"" + name + "\" cannot be set here");
        }
        host.SetValue(static_cast<unsigned>(index), p);
    }
}

// Checks that a frame pattern holds one %d conversion (with an optional
// zero-padded width, as in %04d) and nothing else printf would read.
void CheckPattern(const std::string& pattern, const char* what) {
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && j - i < 4) ++j;
        if (j >= pattern.size() || pattern[j] != 'd')
            Fail(std::string(what) + " pattern \"" + pattern + "\" may hold only %d or %0Nd");
        ++conversions;
        i = j;
    }
    if (conversions > 1) Fail(std::string(what) + " pattern \"" + pattern + "\" has more than one %d");
}

std::string FramePath(const std::string& pattern, int frame) {
    if (pattern.find('%') == std::string::npos) return pattern;
    std::vector<char> text(pattern.size() + 32);
    std::snprintf(text.data(), text.size(), pattern.c_str(), frame);
    return text.data();
}

RenderInfo FrameInfo(int index, int count) {
    RenderInfo info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.flags = RI_Progress | RI_Time | RI_Duration | RI_FPS | RI_FrameIndex | RI_PixelAspect;
    info.fps = 25;
    info.progress = count > 1 ? double(index) / (count - 1) : 0;
    info.time = index / info.fps;
    info.duration = count / info.fps;
    info.pixelAspect = 1;
    info.frameIndex = index;
    info.field = 3;
    info.trailing = 1.0;
    return info;
}

// The GPU side: a headless context, its host and the effect's GPU interface.
struct GpuSide {
    TestHost::HeadlessContext* context = nullptr;
    TestHost::GLVideoHost* host = nullptr;
    SmartPtr<IVideoGPUEffect> effect;
    ~GpuSide() {
        effect.Reset();
        if (host) host->Release();
        if (context) context->Release();
    }
};

bool RenderOnGPU(GpuSide& gpu, TestHost::TestFrame& src, TestHost::TestFrame& dst, RenderInfo& info) {
    TestHost::GLVideoHost& host = *gpu.host;
    TextureParams s, d;
    std::memset(&s, 0, sizeof(s));
    std::memset(&d, 0, sizeof(d));
    FrameParams& in = src.Params();
    bool ok = host.CreateTexture(gpu.context, &s, "source", in.width, in.height, in.format, in.pixels, in.stride,
                                 nullptr) &&
              host.CreateTexture(gpu.context, &d, "result", in.width, in.height, in.format, nullptr, 0, nullptr);
    s.flipped = d.flipped = in.flipped;
    ok = ok && gpu.effect->RenderGPU(0, &host, gpu.context, &s, nullptr, &d, &info);
    FrameParams& out = dst.Params();
    ok = ok && host.DumpTexture(gpu.context, d, out.width, out.height, out.stride, out.pixels);
    if (s.texture) host.FreeTexture(s);
    if (d.texture) host.FreeTexture(d);
    return ok;
}

int Render(const HostBundle& bundle, const Options& o) {
    int number = 0;
    SmartPtr<IVideoEffect> effect = bundle.Find(o.effect, &number);
    TestHost::VideoHost cpuHost;
    LoadParameters(cpuHost, effect.Get(), o);

    std::unique_ptr<GpuSide> gpu;
    if (o.gpu) {
        gpu = std::make_unique<GpuSide>();
        gpu->effect = SmartPtr<IVideoGPUEffect>::Query(effect.Get(), IID_VideoGPUEffect);
        if (!gpu->effect) Fail(std::string(effect->GetName()) + " does not render on the GPU");
        std::string error;
        gpu->context = TestHost::HeadlessContext::Create(error);
        if (!gpu->context) Fail("no OpenGL context: " + error);
        gpu->host = new TestHost::GLVideoHost(gpu->context);
        LoadParameters(*gpu->host, effect.Get(), o);
        GPUCaps caps;
        std::memset(&caps, 0, sizeof(caps));
        if (!gpu->effect->GetGPUCaps(gpu->host, gpu->context, &caps, sizeof(caps)) || !caps.usable)
            Fail(std::string(effect->GetName()) + " cannot render on this GPU");
        if (caps.forcedCPU) {
            std::fprintf(stderr, "tavrune-render: \"Forced CPU\" is set for %s; rendering on the CPU\n",
                         effect->GetName());
            gpu.reset();
        }
    }

    const int count = o.sequence ? o.last - o.first + 1 : 1;
    std::vector<std::string> written;
    for (int i = 0; i < count; ++i) {
        const int frame = o.first + i;
        const std::string in = o.sequence ? FramePath(o.input, frame) : o.input;
        const std::string out = o.sequence ? FramePath(o.output, frame) : o.output;
        std::string error;
        std::unique_ptr<TestHost::TestFrame> src = RenderTool::ReadPng(in, o.format, error);
        if (!src) Fail(error);
        TestHost::TestFrame dst(src->Width(), src->Height(), o.format);
        RenderInfo info = FrameInfo(i, count);
        const bool ok = gpu ? RenderOnGPU(*gpu, *src, dst, info)
                            : effect->Render(&cpuHost, src->Ptr(), nullptr, dst.Ptr(), &info);
        if (!ok) Fail(std::string(effect->GetName()) + " did not render " + in);
        if (!RenderTool::WritePng(out, dst, error)) Fail(error);
        written.push_back(out);
        if (count > 1) {
            std::fprintf(stderr, "\rframe %d of %d (%d%%)", i + 1, count, (i + 1) * 100 / count);
            if (i + 1 == count) std::fprintf(stderr, "\n");
        }
    }
    const char* format = o.format == PF_BGRA8   ? "bgra8"
                         : o.format == PF_ARGB8 ? "argb8"
                         : o.format == PF_BGRA32F ? "bgra32f"
                                                  : "argb32f";
    const std::string last = count > 1 ? " ... " + written.back() : "";
    std::printf("%s (%s, %s): %s%s\n", effect->GetName(), gpu ? "GPU" : "CPU", format, written.front().c_str(),
                last.c_str());
    return 0;
}

std::string Next(const std::vector<std::string>& args, size_t& i) {
    if (i + 1 >= args.size()) Fail(args[i] + " needs a value");
    return args[++i];
}

int Run(const std::vector<std::string>& all) {
    std::string folder = TAVRUNE_BUNDLE_DIR;
    std::vector<std::string> args;
    Options o;
    bool wantsHelp = false;
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& a = all[i];
        if (a == "--bundles") folder = Next(all, i);
        else if (a == "--preset") o.preset = Next(all, i);
        else if (a == "--set") o.sets.push_back(Next(all, i));
        else if (a == "--format") o.format = ParseFormat(Next(all, i));
        else if (a == "--gpu") o.gpu = true;
        else if (a == "--frames") {
            const std::string range = Next(all, i);
            const size_t dash = range.find('-');
            if (dash == std::string::npos || !IsNumber(range.substr(0, dash)) || !IsNumber(range.substr(dash + 1)))
                Fail("--frames needs FIRST-LAST, not \"" + range + "\"");
            o.first = std::atoi(range.substr(0, dash).c_str());
            o.last = std::atoi(range.substr(dash + 1).c_str());
            if (o.last < o.first) Fail("--frames " + range + " is empty");
            o.sequence = true;
        } else if (a == "-h" || a == "--help") wantsHelp = true;
        else if (a.size() > 1 && a[0] == '-' && a[1] == '-') Fail("unknown option " + a);
        else args.push_back(a);
    }
    if (wantsHelp || args.empty()) {
        std::fputs(kUsage, wantsHelp ? stdout : stderr);
        return wantsHelp ? 0 : 2;
    }
    const std::string& command = args[0];
    if (command == "list" && args.size() == 1) return List(HostBundle(folder));
    if (command == "describe" && args.size() == 2) return DescribeEffect(HostBundle(folder), args[1]);
    if (command == "render" && args.size() == 4) {
        o.effect = args[1];
        o.input = args[2];
        o.output = args[3];
        if (o.sequence) {
            CheckPattern(o.input, "input");
            CheckPattern(o.output, "output");
            if (o.output.find('%') == std::string::npos)
                Fail("with --frames, OUTPUT must be a pattern such as out%04d.png");
        }
        return Render(HostBundle(folder), o);
    }
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Failure& f) {
        std::fprintf(stderr, "tavrune-render: %s\n", f.message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavrune-render: %s\n", e.what());
    }
    return 1;
}
