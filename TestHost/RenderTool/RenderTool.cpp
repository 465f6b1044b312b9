// tavrune-render: the effects of the Corvantis bundle from the command line.
// It loads Halcrest.bundle, takes the host manager from its GetHalcrest
// export and asks it for effects, which it loads from Corvantis.bundle, as a
// host application would. The built-in effects, which the library makes only
// by name for its composites, come from the library's own factory linked
// into the tool. Frames are rendered over the test hosts (CPU, or
// GPU on a headless OpenGL context). A sequence is rendered by several
// workers, each with its own effect instance, and written in frame order.
// "Stabilizer" is driven in two passes over a sequence: an analysis of the
// motion from each frame to the next, then the stabilised frames.
#include "EffectFactory.h"
#include "Files.h"
#include "FramePattern.h"
#include "GLHeaders.h"
#include "GLVideoHost.h"
#include "HeadlessContext.h"
#include "LibHalcrest.h"
#include "Numbers.h"
#include "Pipeline.h"
#include "PngFile.h"
#include "Processors.h"
#include "StabiliserPasses.h"
#include "TestFrame.h"
#include "VideoHostImpl.h"

#include <SmartPtr.h>
#include <videofx.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using RenderTool::ParseDecimal;
using RenderTool::ParseWhole;

// Goes to standard output with status 0 when help is asked for, and to standard error with status
// 2 after a Failure that has showUsage set. The numbers in it are plain text: 25 repeats
// Options::rate, 40000000 repeats kDefaultMaxPixels and 16384 repeats kMaxSide, so a changed
// default has to be changed here too.
const char kUsage[] =
    "usage: tavrune-render [--bundles DIR] list\n"
    "       tavrune-render [--bundles DIR] describe EFFECT\n"
    "       tavrune-render [--bundles DIR] render EFFECT INPUT.png OUTPUT.png [options]\n"
    "EFFECT is a catalogue number or a name (\"Sharpen\", \"Davez Evaver\"); a\n"
    "built-in effect goes by its name (\"Chroma Key\"), or by \"built-in/\" and its\n"
    "name where a numbered effect has that name (\"built-in/Touch Up\").\n"
    "Pictures are PNG files, read and written at 8 bits per channel (16-bit\n"
    "pictures are rounded to 8 bits); OUTPUT must end in .png. An existing OUTPUT\n"
    "is replaced only when it is a regular file that is not an input.\n"
    "options:\n"
    "  --preset P        start from preset P (number or name) instead of the defaults\n"
    "  --set NAME=VALUE  set a parameter, named as describe shows it (Group/Name\n"
    "                    where a name repeats) or by its number: sliders in shown\n"
    "                    units (plain decimals), check boxes on/off, colours\n"
    "                    #RRGGBB or #AARRGGBB, points X,Y (each 0..1), lists by\n"
    "                    item number or label\n"
    "  --format F        host pixel format: bgra8 (default), argb8, bgra32f, argb32f\n"
    "  --gpu             render on the GPU (headless OpenGL)\n"
    "  --frames A-B      render frames A to B; INPUT and OUTPUT are patterns such as\n"
    "                    in%04d.png (one INPUT without % is used for every frame)\n"
    "  --jobs N          render N frames at a time (default: one per core)\n"
    "  --rate FPS        frames a second of the sequence (default 25)\n"
    "  --max-pixels N    largest picture read, in pixels (default 40000000; at most\n"
    "                    16384 on a side)\n"
    "\"Stabilizer\" works on a sequence of at least two frames of one size, in two\n"
    "passes: it analyses the motion from each frame to the next, then renders each\n"
    "frame stabilised. A single picture is copied unchanged.\n"
    "exit status:\n"
    "  0        done\n"
    "  1        refused or failed, with one line on standard error saying why\n"
    "  2        a wrong command line, with this usage: an unknown command or\n"
    "           option, a missing word, or a malformed value of --format,\n"
    "           --frames, --jobs, --rate or --max-pixels (a --set value, a preset\n"
    "           or a file that does not fit is refused with 1)\n"
    "  130, 143 stopped by Ctrl-C (SIGINT) or SIGTERM, the tool ending by that\n"
    "           signal; the frames written before it stay, each of them whole\n";

constexpr const char* kFamily = "Corvantis";
constexpr const char* kBuiltinPrefix = "built-in/";  // a built-in whose name a numbered effect has
// Compared with the name the effect itself reports, case included, not with the word typed by the
// user; choosing the effect by its number therefore starts the two passes as well.
constexpr const char* kStabilizer = "Stabilizer";  // driven in two passes over a sequence
// Catalogue numbers run from 0 to 63: Effects() probes each of them and Find() accepts no number
// above.
constexpr int kCatalogueSize = 64;
constexpr int kMaxJobs = 256;
// The largest 32-bit signed value. A frame's index is at most last - first, so it still fits the
// int32_t frameIndex of FrameInfo, while counts are kept in 64 bits because 0 to 2147483647 is one
// frame more than that type holds.
constexpr int64_t kLastFrameNumber = 2147483647;

// A one-line failure: printed by main, which exits with 1 (2 with the usage).
struct Failure : std::runtime_error {
    // The message has no program name and no line end; main adds both.
    Failure(const std::string& message, bool usage) : std::runtime_error(message), showUsage(usage) {}
    bool showUsage;
};

// Being noreturn, this may end a function that returns a value, as in Find, FindParameter and
// ParseValue. It throws for main to catch, so it belongs to code on the main thread; EffectWorker
// reports through its `error` string instead.
[[noreturn]] void Fail(const std::string& message) { throw Failure(message, false); }
[[noreturn]] void FailWithUsage(const std::string& message) { throw Failure(message, true); }

// Folds case byte by byte, for comparing names. The cast to unsigned char is needed because
// tolower is undefined for negative values, which a plain char above 127 can be.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The length test comes first because the subtraction is unsigned: for a shorter `s` it would wrap
// to a huge position and compare would throw.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// --- the effects ---------------------------------------------------------------

// The primitives of the linked library's built-ins, bound as the bundle binds
// its own when it loads.
Processors::COptimize s_optimize;

// An effect the tool makes: a number of the bundle's catalogue, or a
// built-in by its place in the library's factory.
struct EffectId {
    int number = -1;  // -1: a built-in
    // Index for EffectFactory::EnumEffect; it counts only while number is -1.
    unsigned builtin = 0;
    std::string name;  // as list shows it
};

// Owns the reference to the host manager and is the one place effects are made. The commands
// receive it as a temporary that lives until their call returns, so the effects they hold in
// locals are released before this destructor takes the manager away.
class HostBundle {
public:
    explicit HostBundle(const std::string& folder) {
        const std::string path = folder + "/Halcrest.bundle/Contents/MacOS/Halcrest";
        // RTLD_NOW resolves functions at load time, so an unresolved one is reported here rather
        // than in the middle of a render. RTLD_LOCAL keeps the bundle's symbols out of the global
        // scope, apart from the library code linked into the tool.
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            // Read once into a variable because dlerror clears its message when called, and a
            // second call would return null.
            const char* why = dlerror();
            Fail("cannot load " + path + ": " + (why ? why : "unknown reason"));
        }
        using GetHalcrestFunc = IUnknown* (*)();
        auto entry = reinterpret_cast<GetHalcrestFunc>(dlsym(m_handle, "GetHalcrest"));
        // A missing export and an export that returns null end in the same message.
        IUnknown* unknown = entry ? entry() : nullptr;
        if (!unknown) Fail(path + " has no host manager");
        m_manager = SmartPtr<IHalcrest>::Query(unknown, IID_Halcrest);
        // Gives back the reference the export returned, after the query for the manager interface
        // and before its result is tested, so it is released whether or not the query succeeded.
        unknown->Release();
        if (!m_manager) Fail(path + " has no host manager");
        // The built-ins consult the host manager as the bundle's effects do.
        InitLibHalcrest(m_manager.Get());
    }
    // The bundle stays loaded: effects and their static objects live in it.
    ~HostBundle() {
        // The library is told to forget the manager first, so that it never holds a pointer to one
        // whose reference is already dropped.
        InitLibHalcrest(nullptr);
        m_manager.Reset();
    }

    // A number goes to the bundle's manager. A built-in's index is first turned into the library
    // and effect names its factory wants. The result may be empty, for a retired number or an
    // index past the last built-in, and callers test for that.
    SmartPtr<IVideoEffect> Create(const EffectId& id) const {
        if (id.number >= 0) return SmartPtr<IVideoEffect>(m_manager->CreateEffect(kFamily, id.number));
        const char *library = nullptr, *effect = nullptr;
        if (!EffectFactory::EnumEffect(id.builtin, &library, &effect)) return SmartPtr<IVideoEffect>();
        return SmartPtr<IVideoEffect>(m_factory.CreateEffect(library, effect));
    }

    // The numbered effects of the catalogue (retired numbers left out), then
    // the built-ins by their names, qualified with "built-in/" where a
    // numbered effect has the name.
    std::vector<EffectId> Effects() const {
        // Makes an instance for each number from 0 to 63 just to ask its name and capabilities, so
        // a call is not cheap. An entry with no instance, no capabilities or no name is skipped,
        // which leaves gaps in the numbers but never renumbers the others.
        std::vector<EffectId> ids;
        for (int n = 0; n < kCatalogueSize; ++n) {
            EffectId id;
            id.number = n;
            SmartPtr<IVideoEffect> e = Create(id);
            if (!e || e->GetCaps() == 0 || !e->GetName()) continue;
            id.name = e->GetName();
            ids.push_back(id);
        }
        // Fixes where the numbered effects end before built-ins are appended, so a built-in's name
        // is compared with numbered effects only and not with the built-ins already added.
        const size_t numbered = ids.size();
        const char* name = nullptr;
        for (unsigned i = 0; EffectFactory::EnumEffect(i, nullptr, &name); ++i) {
            // The comparison ignores case, as Find does. If a numbered effect is called "Touch
            // Up", the built-in of that name is listed as "built-in/Touch Up"; a built-in whose
            // name is free is listed without the prefix.
            const bool taken = std::any_of(ids.begin(), ids.begin() + numbered,
                                           [&](const EffectId& o) { return Lower(o.name) == Lower(name); });
            ids.push_back(EffectId{-1, i, (taken ? kBuiltinPrefix : "") + std::string(name)});
        }
        return ids;
    }

    // An effect by catalogue number or by name (any case); a built-in also
    // by "built-in/" and its name.
    SmartPtr<IVideoEffect> Find(const std::string& which, EffectId* found) const {
        int64_t n = 0;
        // A word that starts with a digit is taken as a catalogue number and never tried as a
        // name. "64" is past the last number, leaves `e` empty and is refused as unknown.
        if (!which.empty() && std::isdigit(static_cast<unsigned char>(which[0]))) {
            EffectId id;
            SmartPtr<IVideoEffect> e;
            if (ParseWhole(which, 0, kCatalogueSize - 1, n)) {
                id.number = int(n);
                e = Create(id);
            }
            if (!e || e->GetCaps() == 0) Fail("unknown effect " + which + " (see tavrune-render list)");
            id.name = e->GetName() ? e->GetName() : "";
            *found = id;
            return e;
        }
        const std::string wanted = Lower(which);
        // The list has the numbered effects first and the first match wins, so a plain name shared
        // by both kinds means the numbered effect.
        for (const EffectId& id : Effects()) {
            const char* name = nullptr;
            // Lets the prefix work where it is not required: "Chroma Key" may be listed without
            // it, yet "built-in/Chroma Key" still finds the effect. Where the listed name already
            // has the prefix, both tests match the same entry.
            const bool builtinByName = id.number < 0 && EffectFactory::EnumEffect(id.builtin, nullptr, &name) &&
                                       Lower(kBuiltinPrefix + std::string(name)) == wanted;
            if (Lower(id.name) != wanted && !builtinByName) continue;
            SmartPtr<IVideoEffect> e = Create(id);
            if (!e) Fail("cannot make " + id.name);
            *found = id;
            return e;
        }
        Fail("unknown effect \"" + which + "\" (see tavrune-render list)");
    }

private:
    // Never passed to dlclose, in keeping with the rule at the destructor.
    void* m_handle = nullptr;
    SmartPtr<IHalcrest> m_manager;
    // Mutable because Create is const but has to call the factory's CreateEffect.
    mutable EffectFactory m_factory;
};

// Tells only that the effect has the GPU interface. Whether it can work on the GPU at hand is
// found out later, by StartGPU through GetGPUCaps.
bool OffersGPU(IVideoEffect* e) { return bool(SmartPtr<IVideoGPUEffect>::Query(e, IID_VideoGPUEffect)); }

// The position in the returned list is the parameter's number, the same one that describe prints
// and SetValue takes, so entries must not be dropped or reordered. The limit of 1000 ends the loop
// for an effect that never answers false.
std::vector<EffectParamSetup> Parameters(IVideoEffect* e) {
    std::vector<EffectParamSetup> list;
    for (unsigned i = 0; i < 1000; ++i) {
        EffectParamSetup s;
        // Cleared before each call, so a field the effect leaves alone reads as zero and not as
        // stack garbage.
        std::memset(&s, 0, sizeof(s));
        if (!e->EnumParam(i, &s)) break;
        list.push_back(s);
    }
    return list;
}

// The position is the number LoadPreset takes. Names are copied into strings, so the list does not
// depend on how long the effect keeps its own.
std::vector<std::string> Presets(IVideoEffect* e) {
    std::vector<std::string> list;
    for (unsigned i = 0; i < 1000; ++i) {
        const char* name = e->EnumPreset(i);
        if (!name) break;
        list.push_back(name);
    }
    return list;
}

// The name sits in a fixed array; strnlen stops at the array's end if the text fills it without a
// terminating zero.
std::string Name(const EffectParamSetup& s) { return std::string(s.szName, strnlen(s.szName, sizeof(s.szName))); }

// `item` is not checked here. Describe and ParseValue both stay below nItems and below 10.
std::string Label(const EffectParamSetup& s, int item) {
    return std::string(s.szItems[item], strnlen(s.szItems[item], sizeof(s.szItems[item])));
}

// True for the row that opens a group and for the row that closes it; bGroupEnd tells them apart.
bool IsGroup(const EffectParamSetup& s) { return s.def.type == PT_Group; }

// The name each parameter is known by: its own name, or "Group/Name" where
// another parameter of the effect has the same name. Group rows keep their
// own name.
std::vector<std::string> ParameterNames(const std::vector<EffectParamSetup>& params) {
    // `groups` is a stack of the groups open at the current row, and only the innermost one is
    // used as a prefix. Each row adds exactly one name, group rows included, so names[i] belongs
    // to params[i].
    std::vector<std::string> names, groups;
    for (const EffectParamSetup& s : params) {
        if (IsGroup(s)) {
            // An opening row pushes its name and a closing row pops one. The test for an empty
            // stack lets a closing row without an opening one pass without effect.
            if (!s.bGroupEnd)
                groups.push_back(Name(s));
            else if (!groups.empty())
                groups.pop_back();
            names.push_back(Name(s));
            continue;
        }
        // The count includes the parameter itself, so more than 1 means that another one shares
        // its name. Group rows are left out: a slider called like its group is not a repeat.
        const size_t repeats = std::count_if(params.begin(), params.end(), [&](const EffectParamSetup& o) {
            return !IsGroup(o) && Lower(Name(o)) == Lower(Name(s));
        });
        // Two sliders "Size" in groups "A" and "B" become "A/Size" and "B/Size". A repeated name
        // outside any group stays as it is, for lack of a prefix.
        names.push_back(repeats > 1 && !groups.empty() ? groups.back() + "/" + Name(s) : Name(s));
    }
    return names;
}

// "1, 2"
std::string NumberList(const std::vector<int>& numbers) {
    std::string list;
    for (int n : numbers) list += (list.empty() ? "" : ", ") + std::to_string(n);
    return list;
}

// "a (1), b (2)": the candidates of an ambiguous name, by number.
std::string Candidates(const std::vector<std::string>& names, const std::vector<size_t>& which) {
    std::string list;
    for (size_t i : which) list += (list.empty() ? "" : ", ") + names[i] + " (" + std::to_string(i) + ")";
    return list;
}

// The parameter `name` means: its index, its shown name (qualified or not)
// or, where unambiguous, its own name. Fails with the candidates otherwise.
size_t FindParameter(const std::vector<EffectParamSetup>& params, const std::string& name, const char* effect) {
    // A number is tried before the names. The test for an empty list avoids a range of 0 to -1. An
    // index may point at a group row, which ParseValue then refuses.
    int64_t index = 0;
    if (!params.empty() && ParseWhole(name, 0, int64_t(params.size()) - 1, index)) return size_t(index);
    const std::vector<std::string> names = ParameterNames(params);
    // `shown` holds matches on the listed name and `own` matches on the bare name, used only if
    // the first is empty. With "A/Size" and "B/Size", a plain "Size" finds two in `own` and is
    // ambiguous; with "Size" outside any group and "A/Size", it matches `shown` once and means the
    // first.
    std::vector<size_t> shown, own;
    for (size_t i = 0; i < params.size(); ++i) {
        if (IsGroup(params[i])) continue;
        if (Lower(names[i]) == Lower(name)) shown.push_back(i);
        if (Lower(Name(params[i])) == Lower(name)) own.push_back(i);
    }
    const std::vector<size_t>& found = shown.empty() ? own : shown;
    if (found.size() == 1) return found[0];
    if (found.empty()) Fail("unknown parameter \"" + name + "\" for " + effect + " (see tavrune-render describe)");
    Fail("parameter name \"" + name + "\" is ambiguous for " + effect + ": " + Candidates(names, found) +
         "; give the name with its group or the number");
}

// A slider value in its display range as a host shows it: two decimals,
// trailing zeros dropped ("0.02", "-100", "28.5").
std::string Shown(float v, const EffectParamSetup& s) {
    char text[64];
    // Slider values are stored as 0..1 and stretched to the display range here. In a range of -100
    // to 100, 0.75 gives 0.75 * 200 - 100 = 50, printed as "50.00" and trimmed to "50" below.
    std::snprintf(text, sizeof(text), "%.2f", v * (s.slider.fMax - s.fMin) + s.fMin);
    std::string shown = text;
    // Zeros are cut only behind a decimal point, so the zeros of a whole number such as 100 stay.
    // "28.50" becomes "28.5"; "0.00" becomes "0." and then loses the point.
    if (shown.find('.') != std::string::npos) {
        shown.erase(shown.find_last_not_of('0') + 1);
        if (shown.back() == '.') shown.pop_back();
    }
    // A tiny negative value is printed as "-0.00" and trimmed to "-0", which would look odd in a
    // list.
    return shown == "-0" ? "0" : shown;
}

// The effect's colour has alpha in the top byte, then blue, green and red; the text has the order
// --set accepts. 0xFF0000FF, opaque red, becomes "#FFFF0000".
std::string Colour(uint32_t abgr) {
    char text[16];
    std::snprintf(text, sizeof(text), "#%02X%02X%02X%02X", abgr >> 24, abgr & 0xFF, (abgr >> 8) & 0xFF,
                  (abgr >> 16) & 0xFF);
    return text;
}

// One line for a parameter: its kind, what it accepts and its default, in the form --set
// understands.
std::string Describe(const EffectParamSetup& s) {
    char text[128];
    switch (s.def.type) {
    case PT_Slider:
        return "slider " + Shown(0, s) + " to " + Shown(1, s) + ", default " + Shown(s.def.value.f, s);
    // Only the low byte of the raw value decides; whatever the higher bytes hold is ignored.
    case PT_Check: return std::string("check box, default ") + ((s.def.value.raw & 0xFF) ? "on" : "off");
    case PT_Color: return "colour, default " + Colour(s.def.value.color);
    case PT_Point:
        std::snprintf(text, sizeof(text), "point, default %g,%g", s.def.value.pt[0], s.def.value.pt[1]);
        return text;
    case PT_List: {
        std::string items;
        // Stops after ten items even if nItems is larger, the same bound ParseValue puts on a
        // choice, so the numbers listed are those that can be set.
        for (int i = 0; i < s.nItems && i < 10; ++i)
            items += (i ? ", " : "") + std::to_string(i) + " " + Label(s, i);
        return "list (" + items + "), default " + std::to_string(s.def.value.i);
    }
    case PT_Group: return s.bGroupEnd ? "end of group" : "group";
    default: return "kind " + std::to_string(int(s.def.type));
    }
}

// --- list and describe -------------------------------------------------------------

// The numbered effects, then the built-ins, marked, with "-" for a number.
int List(const HostBundle& bundle) {
    std::printf("%-4s %-26s %s\n", "No.", "Effect", "Renders on");
    for (const EffectId& id : bundle.Effects()) {
        // Effects() returns names and numbers but no instances, so each effect is made again to
        // ask about its GPU interface; one that cannot be made this time is left out.
        SmartPtr<IVideoEffect> e = bundle.Create(id);
        if (!e) continue;
        const char* devices = OffersGPU(e.Get()) ? "CPU, GPU" : "CPU";
        if (id.number >= 0)
            std::printf("%-4d %-26s %s\n", id.number, id.name.c_str(), devices);
        else
            std::printf("%-4s %-26s %-10s built-in\n", "-", id.name.c_str(), devices);
    }
    return 0;
}

int DescribeEffect(const HostBundle& bundle, const std::string& which) {
    EffectId id;
    SmartPtr<IVideoEffect> e = bundle.Find(which, &id);
    const char* devices = OffersGPU(e.Get()) ? "CPU and GPU" : "CPU only";
    if (id.number >= 0)
        std::printf("%d %s (%s)\n", id.number, id.name.c_str(), devices);
    else
        std::printf("%s (built-in, %s)\n", id.name.c_str(), devices);
    // Empty when the effect has no tooltip interface; the parameters are then listed without tips.
    SmartPtr<IParamToolTip> tips = SmartPtr<IParamToolTip>::Query(e.Get(), IID_ParamToolTip);
    std::printf("Parameters:\n");
    const std::vector<EffectParamSetup> params = Parameters(e.Get());
    const std::vector<std::string> names = ParameterNames(params);
    // The name column is at least 12 wide and grows to the longest name. printf takes a `*` width
    // as int, hence the casts below.
    size_t width = 12;
    for (const std::string& n : names) width = std::max(width, n.size());
    for (size_t i = 0; i < params.size(); ++i) {
        std::printf("  %2zu %-*s %s\n", i, int(width), names[i].c_str(), Describe(params[i]).c_str());
        const char* tip = tips ? tips->EnumToolTip(static_cast<unsigned>(i)) : nullptr;
        if (tip) std::printf("     %-*s \"%s\"\n", int(width), "", tip);
    }
    std::printf("Presets:\n");
    const std::vector<std::string> presets = Presets(e.Get());
    for (size_t i = 0; i < presets.size(); ++i) std::printf("  %2zu %s\n", i, presets[i].c_str());
    return 0;
}

// --- render options ------------------------------------------------------------------

struct Options {
    // Filled in by Run, then handed on by const reference and, through Job, shared by the workers.
    std::string effect, input, output, preset;
    std::vector<std::string> sets;
    PixelFormat format = PF_BGRA8;
    bool gpu = false;
    bool sequence = false;
    // Both ends are rendered. They count only when `sequence` is set; otherwise there is one
    // frame, with index 0.
    int64_t first = 0, last = 0;
    int jobs = 0;  // 0: one per core
    double rate = 25;  // frames a second of a sequence
    RenderTool::PictureLimits limits;
};

PixelFormat ParseFormat(const std::string& f) {
    const std::string l = Lower(f);
    if (l == "bgra8") return PF_BGRA8;
    if (l == "argb8") return PF_ARGB8;
    if (l == "bgra32f") return PF_BGRA32F;
    if (l == "argb32f") return PF_ARGB32F;
    FailWithUsage("unknown format \"" + f + "\" (bgra8, argb8, bgra32f, argb32f)");
}

const char* FormatName(PixelFormat f) {
    // The counterpart of ParseFormat, with argb32f as the remaining case: a further format has to
    // be added in both, or it would be shown as argb32f.
    return f == PF_BGRA8 ? "bgra8" : f == PF_ARGB8 ? "argb8" : f == PF_BGRA32F ? "bgra32f" : "argb32f";
}

// The parameters a render starts from: the defaults or a preset, then each
// --set override. Worked out once, then loaded into every worker's host.
struct ParameterChoice {
    // -1 means that no preset was asked for, and LoadInto then leaves the defaults in place.
    int preset = -1;
    // Kept in command-line order and applied in that order, so of two settings for one parameter
    // the later is the last to be stored.
    std::vector<std::pair<unsigned, EffectParam>> values;

    template <class Host>
    void LoadInto(Host& host, IVideoEffect* e) const {
        // The order matters: a preset loaded after the overrides could replace them, and defaults
        // loaded after the preset would undo it. A template, because it serves both the CPU host
        // and the OpenGL host.
        host.LoadDefaults(e);
        if (preset >= 0) host.LoadPreset(e, static_cast<unsigned>(preset));
        for (const auto& v : values) host.SetValue(v.first, v.second);
    }
};

// #RRGGBB (opaque) or #AARRGGBB, hexadecimal digits only.
bool ParseHexColour(const std::string& value, uint32_t& argb) {
    if ((value.size() != 7 && value.size() != 9) || value[0] != '#') return false;
    uint32_t v = 0;
    for (size_t i = 1; i < value.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(value[i])));
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        // `c` is already lower case, and digits sort before letters, so one comparison separates
        // the two. At most eight digits are read, which just fills the 32 bits.
        v = v * 16 + uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    // "#FF0000" becomes 0xFFFF0000, with full alpha added; "#80FF0000" is taken as it stands.
    // `argb` is untouched when the text is refused.
    argb = value.size() == 7 ? 0xFF000000u | v : v;
    return true;
}

// Turns the text of one --set into a value of the parameter's own kind. `p` comes in as the
// parameter's current value, and only its type and the member for that kind are changed. It
// returns a value that passed its checks or does not return at all.
EffectParam ParseValue(const std::string& name, const std::string& value, const EffectParamSetup& s,
                       EffectParam p) {
    p.type = s.def.type;
    switch (s.def.type) {
    case PT_Slider: {
        double shown = 0;
        if (!ParseDecimal(value, shown)) Fail("bad value \"" + value + "\" for " + name + " (a plain decimal number)");
        // The inverse of Shown: from the display range back to 0..1. In a range of -100 to 100,
        // "50" gives 150 / 200 = 0.75. A range of zero width gives 0 instead of a division by
        // zero.
        const double range = double(s.slider.fMax) - s.fMin;
        const double v = range != 0 ? (shown - s.fMin) / range : 0;
        // Written as a negated range test so that a NaN, for which each comparison is false, is
        // refused too.
        if (!(v >= 0 && v <= 1))
            Fail("value " + value + " for " + name + " is outside " + Shown(0, s) + " to " + Shown(1, s));
        p.value.f = float(v);
        return p;
    }
    case PT_Check: {
        const std::string l = Lower(value);
        if (l == "on" || l == "1" || l == "yes" || l == "true")
            p.value.raw = 1;
        else if (l == "off" || l == "0" || l == "no" || l == "false")
            p.value.raw = 0;
        else
            Fail("bad value \"" + value + "\" for " + name + " (on or off)");
        return p;
    }
    case PT_Color: {
        uint32_t argb = 0;
        if (!ParseHexColour(value, argb)) Fail("bad colour \"" + value + "\" for " + name + " (#RRGGBB or #AARRGGBB)");
        // Red and blue change places while alpha and green stay: 0x80FF1020 becomes 0x802010FF.
        // Colour() reads the same layout back.
        p.value.color = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
        return p;
    }
    case PT_Point: {
        // Splits at the first comma: "0.25,0.75" gives x = 0.25 and y = 0.75. The test for a
        // missing comma stands first in the condition, so substr is never given npos + 1.
        const size_t comma = value.find(',');
        double x = 0, y = 0;
        if (comma == std::string::npos || !ParseDecimal(value.substr(0, comma), x) ||
            !ParseDecimal(value.substr(comma + 1), y))
            Fail("bad point \"" + value + "\" for " + name + " (X,Y)");
        if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1))
            Fail("point " + value + " for " + name + " is outside 0 to 1");
        p.value.pt[0] = float(x);
        p.value.pt[1] = float(y);
        return p;
    }
    case PT_List: {
        // No more than ten items, as Describe lists them. Below, a number is tried before the
        // labels, so where the labels are numbers themselves the item number wins: with items
        // labelled "1", "2" and "4", the value 2 picks the one labelled "4".
        const int items = std::min(s.nItems, 10);
        int64_t i = 0;
        if (items > 0 && ParseWhole(value, 0, items - 1, i)) {
            p.value.i = int(i);
            return p;
        }
        // Labels may repeat, so the matches are collected instead of taking the first; two or more
        // are refused with their numbers.
        std::vector<int> matches;
        for (int k = 0; k < items; ++k)
            if (Lower(Label(s, k)) == Lower(value)) matches.push_back(k);
        if (matches.size() > 1)
            Fail("choice \"" + value + "\" for " + name + " is ambiguous: items " + NumberList(matches) +
                 "; give the number");
        if (matches.empty())
            Fail("bad choice \"" + value + "\" for " + name + " (0 to " + std::to_string(items - 1) +
                 " or an item's label)");
        p.value.i = matches[0];
        return p;
    }
    // Reached by group rows, which FindParameter can return when given by number, and by kinds
    // that have no text form here.
    default: Fail("parameter \"" + name + "\" cannot be set here");
    }
}

// Settles preset and overrides once, before any worker exists, so a wrong name or value ends the
// run before a frame is read.
ParameterChoice ChooseParameters(IVideoEffect* e, const Options& o) {
    ParameterChoice choice;
    if (!o.preset.empty()) {
        const std::vector<std::string> presets = Presets(e);
        int64_t index = -1;
        if (!presets.empty() && ParseWhole(o.preset, 0, int64_t(presets.size()) - 1, index))
            choice.preset = int(index);
        std::vector<int> matches;
        // The condition on choice.preset skips the search by name once a number has been accepted.
        for (size_t i = 0; choice.preset < 0 && i < presets.size(); ++i)
            if (Lower(presets[i]) == Lower(o.preset)) matches.push_back(int(i));
        if (matches.size() > 1)
            Fail("preset name \"" + o.preset + "\" is ambiguous for " + e->GetName() + ": presets " +
                 NumberList(matches) + "; give the number");
        if (matches.size() == 1) choice.preset = matches[0];
        if (choice.preset < 0) Fail("unknown preset \"" + o.preset + "\" for " + e->GetName());
    }
    // A scratch host that holds the defaults and the preset, since `choice.values` is still empty
    // here. Each --set starts from the value in it and is stored back, so a second setting of a
    // parameter builds on the first.
    TestHost::VideoHost host;
    choice.LoadInto(host, e);
    const std::vector<EffectParamSetup> params = Parameters(e);
    for (const std::string& set : o.sets) {
        // The first "=" separates name and value, so a value may contain further ones but a name
        // given here cannot.
        const size_t eq = set.find('=');
        if (eq == std::string::npos) Fail("--set needs NAME=VALUE, not \"" + set + "\"");
        const std::string name = set.substr(0, eq), value = set.substr(eq + 1);
        const size_t index = FindParameter(params, name, e->GetName());
        const EffectParam p = ParseValue(name, value, params[index], host.Value(static_cast<unsigned>(index)));
        host.SetValue(static_cast<unsigned>(index), p);
        choice.values.emplace_back(static_cast<unsigned>(index), p);
    }
    return choice;
}

// Frame `index` of `count`, at time index / rate.
RenderInfo FrameInfo(int64_t index, int64_t count, double rate) {
    RenderInfo info;
    // Fields that are not set below read as zero.
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.flags = RI_Progress | RI_Time | RI_Duration | RI_FPS | RI_FrameIndex | RI_PixelAspect;
    info.fps = rate;
    // Runs from 0 at the first frame to 1 at the last: of 5 frames, index 2 is at 2 / 4 = 0.5. A
    // single frame gets 0, which avoids dividing by zero.
    info.progress = count > 1 ? double(index) / double(count - 1) : 0;
    // Time counts from the first frame rendered, not from the number in the file name. With
    // --frames 100-149 at 25 a second, file 100 is at 0 s, file 149 at 1.96 s, and the duration is
    // 2 s. Run has made sure that the rate is above 0.
    info.time = double(index) / info.fps;
    info.duration = double(count) / info.fps;
    info.pixelAspect = 1;
    info.frameIndex = static_cast<int32_t>(index);
    info.field = 3;
    info.trailing = 1.0;
    return info;
}

// --- progress and interruption -------------------------------------------------------

// The frames written so far and the progress line, shared with the thread
// that takes an interruption.
struct Progress {
    // Guards the counts, the paths and lineOpen, and is held while printing, so that the signal
    // thread cannot break into a progress line. `terminal` is constant and needs no lock.
    std::mutex lock;
    int64_t written = 0, total = 0;
    std::string first, last;  // the first and the latest frame written
    bool lineOpen = false;    // a progress line waits for its end
    const bool terminal = isatty(STDERR_FILENO) == 1;

    // On a terminal the line is rewritten in place; elsewhere (a log, a
    // pipe) each update is a line of its own.
    void Show(const char* what, int64_t done, int64_t of) {
        std::lock_guard<std::mutex> hold(lock);
        // The percentage is computed in 64 bits and rounded down: 3 of 8 gives 300 / 8 = 37. `of`
        // must not be 0.
        std::fprintf(stderr, "%s%s%lld of %lld (%d%%)%s", terminal ? "\r" : "", what, static_cast<long long>(done),
                     static_cast<long long>(of), int(done * 100 / of), terminal ? "" : "\n");
        lineOpen = terminal;
    }
    // To be called before anything else is printed to standard error, or the text would run on
    // behind the progress line. Calling it again does nothing.
    void EndLine() {
        std::lock_guard<std::mutex> hold(lock);
        if (lineOpen) std::fputc('\n', stderr);
        lineOpen = false;
    }
    void Written(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock);
        (written == 0 ? first : last) = path;
        ++written;
    }
    // "first ... last", or the one frame written.
    std::string Span() {
        std::lock_guard<std::mutex> hold(lock);
        // `last` stays empty until a second frame is written, so one frame is shown by its path
        // alone.
        return first + (last.empty() ? "" : " ... " + last);
    }
    // "no frame written", or "N of M frames written (first ... last)".
    std::string Kept() {
        // Span takes the same lock, which is not recursive, so it must have returned before this
        // function locks; the other way round the thread would wait for itself.
        const std::string span = Span();
        std::lock_guard<std::mutex> hold(lock);
        if (written == 0) return "no frame written";
        return std::to_string(written) + " of " + std::to_string(total) + " frames written (" + span + ")";
    }
};

// Never destroyed: the signal thread may read it while the process exits.
Progress& g_progress = *new Progress;

// Runs on the signal thread while the others may still be rendering or writing. The temporaries
// are dealt with first, then the open progress line is ended so that the message gets a line of
// its own.
[[noreturn]] void EndOnSignal(int signal) {
    RenderTool::AbandonTemporaries();
    g_progress.EndLine();
    std::fprintf(stderr, "tavrune-render: interrupted; %s\n", g_progress.Kept().c_str());
    // With the default action restored, the raise below ends the process by the signal itself,
    // which a shell reports as 130 for SIGINT (128 + 2) or 143 for SIGTERM (128 + 15).
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // This thread inherited the blocked mask from TakeInterruptions; without unblocking, the
    // raised signal would only stay pending.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // Reached only if raise returns. _exit skips static destructors and exit handlers, which must
    // not run beneath threads that are still working.
    _exit(128 + signal);
}

// SIGINT and SIGTERM end a render cleanly: blocked in every thread (made
// before any other thread, which inherits the mask), they are taken by a
// thread of their own, which removes the temporaries being written, says
// how many frames were written and ends the process by the same signal.
void TakeInterruptions() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Detached because it waits for the whole run and nobody joins it. The set is captured by
    // value, as the local one is gone once this function returns.
    std::thread([set] {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) EndOnSignal(signal);
    }).detach();
}

// --- one worker ------------------------------------------------------------------------

// The GPU side of a worker: its own headless context (current on the
// worker's thread), a host over it and the effect's GPU interface.
struct GpuSide {
    TestHost::HeadlessContext* context = nullptr;
    TestHost::GLVideoHost* host = nullptr;
    SmartPtr<IVideoGPUEffect> effect;
    int maxTextureSize = 0;
    // Takes things down in the reverse of the order they were built: the effect's interface, the
    // host, then the context the host was made over. The null tests cover a StartGPU that gave up
    // halfway.
    ~GpuSide() {
        effect.Reset();
        if (host) host->Release();
        if (context) context->Release();
    }
};

bool RenderOnGPU(GpuSide& gpu, TestHost::TestFrame& src, TestHost::TestFrame& dst, RenderInfo& info) {
    TestHost::GLVideoHost& host = *gpu.host;
    TextureParams s, d;
    // Cleared so that `texture` is zero for one that was never created, which the tests before
    // FreeTexture rely on.
    std::memset(&s, 0, sizeof(s));
    std::memset(&d, 0, sizeof(d));
    FrameParams& in = src.Params();
    // The source texture is filled from the frame's pixels; the result has the same size and
    // format but no initial pixels. From here on `ok` chains the steps, so after a failure the
    // later ones are skipped and only the freeing still runs.
    bool ok = host.CreateTexture(gpu.context, &s, "source", in.width, in.height, in.format, in.pixels, in.stride,
                                 nullptr) &&
              host.CreateTexture(gpu.context, &d, "result", in.width, in.height, in.format, nullptr, 0, nullptr);
    // Both textures take the source frame's orientation.
    s.flipped = d.flipped = in.flipped;
    ok = ok && gpu.effect->RenderGPU(0, &host, gpu.context, &s, nullptr, &d, &info);
    FrameParams& out = dst.Params();
    // Copies the result back into the frame's own memory, using that frame's stride. `dst` must
    // have the source's size, which EffectWorker::Render sees to.
    ok = ok && host.DumpTexture(gpu.context, d, out.width, out.height, out.stride, out.pixels);
    if (s.texture) host.FreeTexture(s);
    if (d.texture) host.FreeTexture(d);
    return ok;
}

// What every worker shares: read-only once the render starts.
struct Job {
    // Points to the options main's call of Run holds, which outlive the render.
    const Options* options = nullptr;
    int64_t count = 1;
    RenderTool::FramePattern input, output;
    ParameterChoice parameters;
    // Worker w uses effects[w] through a plain pointer; the references held here keep the
    // instances alive. The first is the one found by name, which also did the analysis when there
    // was one.
    std::vector<SmartPtr<IVideoEffect>> effects;  // one instance per worker
    // "Stabilizer": the analysed motion table the frames are stabilised from.
    const RenderTool::StabiliserPasses* stabiliser = nullptr;
    // Every host's allocator: one pool of kept blocks for the whole render.
    TestHost::CountingAllocator::Policy memory = TestHost::CountingAllocator::UserHost();
};

// The sequence as a worker's hosts serve it to effects that look at other
// frames: frame i of the render read from its file when it is asked for,
// in the render's format and only at the size of the frame being rendered
// (a frame of another size is not served).
class SequenceClip : public TestHost::ClipSource {
public:
    explicit SequenceClip(const Job& job) : m_job(job) {}

    // To be called before each render. Until then the expected size is 0x0, which no picture
    // matches, so nothing is served.
    void Expect(int width, int height) {
        m_width = width;
        m_height = height;
    }

    // `index` counts from the first frame of the render; o.first is added to find the file. Null
    // means the frame is not served: outside the sequence, unreadable or of another size. The
    // reason is dropped, and it is left to the effect how to do without.
    void* Take(long index, FrameParams& out) override {
        if (index < 0 || index >= m_job.count) return nullptr;
        std::unique_ptr<TestHost::TestFrame> frame;
        // A frame given back earlier is used again, and the reader allocates only if size or
        // format differ.
        if (!m_spare.empty()) {
            frame = std::move(m_spare.back());
            m_spare.pop_back();
        }
        std::string error;
        const Options& o = *m_job.options;
        // The size is looked at only after a successful read, when `frame` is known to be set. A
        // frame that is refused goes to the spares, if there is one, so its memory is kept.
        if (!m_reader.Read(m_job.input.Path(o.first + index), o.format, o.limits, frame, error) ||
            frame->Width() != m_width || frame->Height() != m_height) {
            if (frame) m_spare.push_back(std::move(frame));
            return nullptr;
        }
        out = frame->Params();
        // The frame's address serves as the token. Moving the pointer into m_lent does not move
        // the frame, so the token and the pixels in `out` hold until Give is called.
        TestHost::TestFrame* token = frame.get();
        m_lent.push_back(std::move(frame));
        return token;
    }

    void Give(void* token) override {
        // A token that is not lent out is ignored. The return right after the erase matters, since
        // erasing invalidates the iterator.
        for (auto it = m_lent.begin(); it != m_lent.end(); ++it)
            if (it->get() == token) {
                m_spare.push_back(std::move(*it));
                m_lent.erase(it);
                return;
            }
    }

private:
    const Job& m_job;
    int m_width = 0, m_height = 0;
    RenderTool::PngReader m_reader;
    // A frame is in one of the two lists at a time: m_lent while an effect may be reading it,
    // m_spare while it waits to be used again.
    std::vector<std::unique_ptr<TestHost::TestFrame>> m_lent, m_spare;
};

class EffectWorker : public RenderTool::FrameWorker {
public:
    EffectWorker(const Job& job, IVideoEffect* effect) : m_job(job), m_effect(effect), m_clip(job) {
        m_cpuHost.Allocator().SetPolicy(job.memory);
        job.parameters.LoadInto(m_cpuHost, effect);
        // The host gets a pointer to m_clip. Members are destroyed in reverse order of
        // declaration, so the hosts are gone before the clip.
        m_cpuHost.SetClipSource(&m_clip, job.options->rate);
        // Its own copy of the analysed table: stabilising a frame writes the
        // correction it applied into the frame's record while the engine
        // reads the records around it, so workers must not share one.
        if (job.stabiliser) m_stabiliser = std::make_unique<RenderTool::StabiliserPasses>(*job.stabiliser);
    }

    // Sets up the GPU side on the calling thread; false with the reason.
    // `note` gets the renderer's name, or why the CPU renders instead.
    bool StartGPU(std::string& note, std::string& error) {
        // Held locally until all has succeeded. On each early return the half-built side is
        // destroyed and m_gpu stays null, which is what makes Render use the CPU.
        auto gpu = std::make_unique<GpuSide>();
        gpu->effect = SmartPtr<IVideoGPUEffect>::Query(m_effect, IID_VideoGPUEffect);
        if (!gpu->effect) {
            error = std::string(m_effect->GetName()) + " does not render on the GPU";
            return false;
        }
        std::string why;
        gpu->context = TestHost::HeadlessContext::Create(why);
        if (!gpu->context) {
            error = "no OpenGL context: " + why;
            return false;
        }
        gpu->host = new TestHost::GLVideoHost(gpu->context);
        gpu->host->Allocator().SetPolicy(m_job.memory);
        // The OpenGL host keeps parameters of its own, so the choice already loaded into the CPU
        // host is loaded here again.
        m_job.parameters.LoadInto(*gpu->host, m_effect);
        gpu->host->SetClipSource(&m_clip, m_job.options->rate);
        gpu->context->GetIntegerv(GL_MAX_TEXTURE_SIZE, &gpu->maxTextureSize, 1);
        GPUCaps caps;
        std::memset(&caps, 0, sizeof(caps));
        if (!gpu->effect->GetGPUCaps(gpu->host, gpu->context, &caps, sizeof(caps)) || !caps.usable) {
            error = std::string(m_effect->GetName()) + " cannot render on this GPU (" + gpu->context->Renderer() + ")";
            return false;
        }
        // Not an error: the function succeeds, but m_gpu stays null, so this worker renders on its
        // CPU host.
        if (caps.forcedCPU) {
            note = std::string("\"Forced CPU\" is set for ") + m_effect->GetName() + "; rendering on the CPU";
            return true;
        }
        // The function that runs the render tells the two kinds of note apart by the leading
        // "GPU:", so the prefix must stay the same in both places.
        note = "GPU: " + gpu->context->Renderer();
        m_gpu = std::move(gpu);
        return true;
    }

    // Reads the input, renders it into m_dst and encodes that into `result`. Frames, reader and
    // encoder are kept from call to call, so frames of one size need no new picture buffers.
    bool Render(int64_t index, std::vector<uint8_t>& result, std::string& error) override {
        const Options& o = *m_job.options;
        const std::string in = m_job.input.Path(m_job.options->first + index);
        if (!m_reader.Read(in, o.format, o.limits, m_src, error)) return false;
        // Checked before any texture is made, so that a picture too large for the GPU is refused
        // with its size and the limit.
        if (m_gpu && (m_src->Width() > m_gpu->maxTextureSize || m_src->Height() > m_gpu->maxTextureSize)) {
            error = in + " is " + std::to_string(m_src->Width()) + "x" + std::to_string(m_src->Height()) +
                    " pixels; the GPU's largest texture is " + std::to_string(m_gpu->maxTextureSize) +
                    " pixels on a side";
            return false;
        }
        if (!m_dst || m_dst->Width() != m_src->Width() || m_dst->Height() != m_src->Height() ||
            m_dst->Format() != m_src->Format())
            m_dst = std::make_unique<TestHost::TestFrame>(m_src->Width(), m_src->Height(), o.format);
        // Has to come before the render, during which the effect may ask the host for other
        // frames.
        m_clip.Expect(m_src->Width(), m_src->Height());
        RenderInfo info = FrameInfo(index, m_job.count, m_job.options->rate);
        RenderInfoStabilize stabilise;
        RenderInfo* request = &info;
        if (m_stabiliser) {
            stabilise = m_stabiliser->StabiliseRecord(info);
            request = &stabilise.info;
        }
        const bool ok = m_gpu ? RenderOnGPU(*m_gpu, *m_src, *m_dst, info)
                              : m_effect->Render(&m_cpuHost, m_src->Ptr(), nullptr, m_dst->Ptr(), request);
        if (!ok) {
            error = std::string(m_effect->GetName()) + " did not render " + in;
            return false;
        }
        return m_encoder.Encode(*m_dst, result, error);
    }

private:
    const Job& m_job;
    IVideoEffect* m_effect;
    SequenceClip m_clip;  // before the hosts that serve it
    TestHost::VideoHost m_cpuHost;
    std::unique_ptr<GpuSide> m_gpu;
    std::unique_ptr<RenderTool::StabiliserPasses> m_stabiliser;
    RenderTool::PngReader m_reader;
    RenderTool::PngEncoder m_encoder;
    std::unique_ptr<TestHost::TestFrame> m_src, m_dst;
};

// --- render ------------------------------------------------------------------------------

int CoreCount() {
    // Counts the processors this process may run on, not those of the machine: bound to 2 of 16,
    // it gives 2 workers. If the call fails, one is used.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return 1;
}

// The files of every input frame, sorted; fails on the first that is missing.
std::vector<RenderTool::FileId> InputFiles(const Job& job) {
    std::vector<RenderTool::FileId> ids;
    // An input without a frame number is a single file used for each frame, so it is looked up
    // once.
    const int64_t frames = job.input.HasNumber() ? job.count : 1;
    for (int64_t i = 0; i < frames; ++i) {
        const std::string path = job.input.Path(job.options->first + i);
        RenderTool::FileId id;
        if (!RenderTool::IdentifyFile(path, id)) {
            // Saved at once, before another call can change errno.
            const std::string why = std::strerror(errno);
            // Adds a hint when a missing file's name looks like a frame pattern but no --frames
            // was given.
            const bool pattern = !job.options->sequence && RenderTool::FramePattern::NamesFrames(path);
            Fail("cannot read " + path + ": " + why +
                 (pattern ? " (a pattern of frame names needs --frames FIRST-LAST)" : ""));
        }
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string Size(const TestHost::TestFrame& f) { return std::to_string(f.Width()) + "x" + std::to_string(f.Height()); }

// Every output of the sequence may be written: checked before a long
// analysis, and again as each frame is written.
void CheckOutputs(const Job& job, const std::vector<RenderTool::FileId>& inputs) {
    // Only checks and writes nothing. The first output that is refused ends the run before the
    // analysis has spent any time.
    for (int64_t i = 0; i < job.count; ++i) {
        RenderTool::OutputFile out;
        std::string error;
        if (!out.Check(job.output.Path(job.options->first + i), inputs, error)) Fail(error + "; no frame written");
    }
}

// The stabiliser's first pass: the frames in order, each measured against
// the one before into the motion table, with a progress line.
void AnalyseSequence(const Job& job, IVideoEffect* effect, RenderTool::StabiliserPasses& passes) {
    const Options& o = *job.options;
    // A host for the analysis alone, with the same parameters the workers will use.
    TestHost::VideoHost host;
    host.Allocator().SetPolicy(job.memory);
    job.parameters.LoadInto(host, effect);
    if (!passes.Start(effect, &host, FrameInfo(0, job.count, o.rate)))
        Fail(std::string(effect->GetName()) + " cannot start an analysis");
    // Always throws, through Fail, so the loop below does not go on after it. `index` is counted
    // from the start of the sequence, and the message turns it into the file's number.
    const auto stop = [&](int64_t index, const std::string& why) {
        g_progress.EndLine();
        Fail("analysis stopped at frame " + std::to_string(o.first + index) + ": " + why + "; no frame written");
    };
    RenderTool::PngReader reader;
    std::unique_ptr<TestHost::TestFrame> previous, current;
    const std::string firstPath = job.input.Path(o.first);
    std::string error;
    for (int64_t i = 0; i < job.count; ++i) {
        const std::string path = job.input.Path(o.first + i);
        if (!reader.Read(path, o.format, o.limits, current, error)) stop(i, error);
        // Each frame is compared with the one before. As those before have all passed, the size of
        // `previous` is also that of the first frame, which the message names.
        if (previous && (current->Width() != previous->Width() || current->Height() != previous->Height()))
            stop(i, path + " is " + Size(*current) + " pixels and " + firstPath + " " + Size(*previous) +
                        "; the frames of a sequence to stabilise must have one size");
        TestHost::TestFrame& before = previous ? *previous : *current;  // frame 0: the reference
        if (!passes.Analyse(effect, &host, before.Ptr(), current->Ptr(), FrameInfo(i, job.count, o.rate)))
            stop(i, std::string(effect->GetName()) + " could not analyse " + path);
        g_progress.Show("analysing frame ", i + 1, job.count);
        // The frame just read becomes the reference, and the older one's buffer takes the next
        // picture, so two frames in memory are enough for any length.
        std::swap(previous, current);
    }
    g_progress.EndLine();
}

// "Stabilizer" over a sequence: the analysis pass, whose table the render
// pass stabilises the frames from. Null for a single picture, which the
// effect copies.
std::unique_ptr<RenderTool::StabiliserPasses> AnalyseForStabiliser(const Job& job, IVideoEffect* effect,
                                                                   const std::vector<RenderTool::FileId>& inputs) {
    const Options& o = *job.options;
    if (!o.sequence) {
        std::fprintf(stderr, "tavrune-render: %s stabilises a sequence (--frames FIRST-LAST); a single picture is "
                             "copied unchanged\n", kStabilizer);
        // With no table, the workers get no stabiliser of their own and hand the effect a plain
        // request.
        return nullptr;
    }
    if (job.count < 2)
        Fail(std::string(kStabilizer) + " needs at least two frames to analyse; --frames " + std::to_string(o.first) +
             "-" + std::to_string(o.last) + " gives one");
    std::unique_ptr<RenderTool::StabiliserPasses> passes;
    // The table's size follows from --frames, which may ask for up to 2147483648 frames, so
    // running out of memory here is reported with the count.
    try {
        passes = std::make_unique<RenderTool::StabiliserPasses>(job.count);
    } catch (const std::bad_alloc&) {
        Fail("no memory for a motion table of " + std::to_string(job.count) + " frames");
    }
    CheckOutputs(job, inputs);
    AnalyseSequence(job, effect, *passes);
    return passes;
}

int Render(const HostBundle& bundle, const Options& o) {
    Job job;
    job.options = &o;
    // Both ends belong to the range: 10-19 is 10 frames.
    job.count = o.sequence ? o.last - o.first + 1 : 1;
    {
        // The signal thread already exists and may read the total at any moment.
        std::lock_guard<std::mutex> hold(g_progress.lock);
        g_progress.total = job.count;
    }
    job.input = RenderTool::FramePattern(o.input, o.sequence);
    job.output = RenderTool::FramePattern(o.output, o.sequence);

    EffectId id;
    SmartPtr<IVideoEffect> effect = bundle.Find(o.effect, &id);
    if (o.gpu && !OffersGPU(effect.Get())) Fail(id.name + " does not render on the GPU");
    // Parameters are settled before the input files are looked up, so a mistyped --set is reported
    // without going through the sequence.
    job.parameters = ChooseParameters(effect.Get(), o);
    const std::vector<RenderTool::FileId> inputs = InputFiles(job);

    // Never more workers than frames: with 8 cores and 3 frames, 3 are started.
    int jobs = int(std::min<int64_t>(o.jobs > 0 ? o.jobs : CoreCount(), job.count));
    std::unique_ptr<RenderTool::StabiliserPasses> stabiliser;
    if (effect->GetName() && std::strcmp(effect->GetName(), kStabilizer) == 0) {
        stabiliser = AnalyseForStabiliser(job, effect.Get(), inputs);
        job.stabiliser = stabiliser.get();
        // When frames depend on the corrections of earlier ones, a single worker has to take them
        // in order, because each worker writes its corrections into its own copy of the table.
        if (stabiliser && !stabiliser->FramesIndependent() && jobs > 1) {
            std::fprintf(stderr, "tavrune-render: \"Fit\" reads the corrections of the frames before each "
                                 "frame; rendering one frame at a time\n");
            jobs = 1;
        }
    }
    job.effects.push_back(effect);
    // The further instances are made here on the main thread, before the pipeline starts, so a
    // failure is reported before any frame is rendered.
    for (int w = 1; w < jobs; ++w) {
        job.effects.push_back(bundle.Create(id));
        if (!job.effects.back()) Fail("cannot make another instance of " + id.name);
    }

    std::mutex noteLock;
    std::string note;
    const RenderTool::WorkerFactory makeWorker = [&](int w, std::string& error) {
        auto worker = std::make_unique<EffectWorker>(job, job.effects[w].Get());
        std::string workerNote;
        if (o.gpu && !worker->StartGPU(workerNote, error)) return std::unique_ptr<RenderTool::FrameWorker>();
        // Workers may be set up at the same time, so the shared note is locked. Only the first one
        // that is not empty is kept, and it is printed once for the whole render.
        std::lock_guard<std::mutex> guard(noteLock);
        if (note.empty()) note = workerNote;
        return std::unique_ptr<RenderTool::FrameWorker>(std::move(worker));
    };

    const RenderTool::FrameWriter write = [&](int64_t index, const std::vector<uint8_t>& bytes, std::string& error) {
        const std::string path = job.output.Path(o.first + index);
        RenderTool::OutputFile out;
        // The check is repeated right before the write, as the files may have changed since the
        // start. The callback counts the frame in g_progress, which is what an interruption
        // reports.
        if (!out.Check(path, inputs, error) || !out.Write(bytes, error, [&] { g_progress.Written(path); }))
            return false;
        if (job.count > 1) g_progress.Show("frame ", index + 1, job.count);
        return true;
    };

    const RenderTool::PipelineResult result = RenderTool::RunPipeline(job.count, jobs, makeWorker, write);
    g_progress.EndLine();
    if (result.failed) {
        // For a single picture, or when a worker could not be set up, a frame number would say
        // nothing, so the reason stands alone.
        if (!o.sequence || result.setupFailed) Fail(result.error);
        // `written` counts the frames done and is therefore also the index of the one that failed:
        // with --frames 10-19 and 3 written, the failure is at frame 13.
        Fail("frame " + std::to_string(o.first + result.written) + ": " + result.error + "; " + g_progress.Kept());
    }
    if (!note.empty() && note.compare(0, 4, "GPU:") != 0) std::fprintf(stderr, "tavrune-render: %s\n", note.c_str());
    // An empty note, or one saying that the CPU renders instead, leaves "CPU" as the device.
    const std::string device = o.gpu && note.compare(0, 4, "GPU:") == 0 ? note : "CPU";
    std::printf("%s (%s, %s, %d job%s): %s\n", id.name.c_str(), device.c_str(), FormatName(o.format), jobs,
                jobs == 1 ? "" : "s", g_progress.Span().c_str());
    return 0;
}

// --- command line ---------------------------------------------------------------------

std::string Next(const std::vector<std::string>& args, size_t& i) {
    // Moves `i` on to the value, so the caller's loop does not see it as a word of its own. The
    // value is taken as it is, even if it starts with a dash.
    if (i + 1 >= args.size()) FailWithUsage(args[i] + " needs a value");
    return args[++i];
}

void ParseFrames(const std::string& range, Options& o) {
    // The first dash splits the range. Equal ends, such as 7-7, are accepted as a sequence of one
    // frame.
    const size_t dash = range.find('-');
    const std::string bounds = "0 to " + std::to_string(kLastFrameNumber);
    if (dash == std::string::npos || !ParseWhole(range.substr(0, dash), 0, kLastFrameNumber, o.first) ||
        !ParseWhole(range.substr(dash + 1), 0, kLastFrameNumber, o.last))
        FailWithUsage("--frames needs FIRST-LAST, whole numbers from " + bounds + ", not \"" + range + "\"");
    if (o.last < o.first) FailWithUsage("--frames " + range + " is empty");
    o.sequence = true;
}

void CheckOutputName(const std::string& output, bool sequence) {
    if (!EndsWith(Lower(output), ".png"))
        Fail("output \"" + output + "\" does not end in .png (the tool writes PNG pictures only)");
    // Without a number in the name, each frame would go to the same file.
    if (sequence && output.find('%') == std::string::npos)
        Fail("with --frames, OUTPUT must be a pattern such as out%04d.png");
    if (!sequence && RenderTool::FramePattern::NamesFrames(output))
        Fail("output \"" + output + "\" is a pattern of frame names: add --frames FIRST-LAST to render a sequence");
}

int Run(const std::vector<std::string>& all) {
    // The folder used unless --bundles names another.
    std::string folder = TAVRUNE_BUNDLE_DIR;
    std::vector<std::string> args;
    Options o;
    bool wantsHelp = false;
    // Options may stand before, between or after the words of the command. An option given twice
    // keeps its last value, except --set, which adds up.
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string& a = all[i];
        if (a == "--bundles") folder = Next(all, i);
        else if (a == "--preset") o.preset = Next(all, i);
        else if (a == "--set") o.sets.push_back(Next(all, i));
        else if (a == "--format") o.format = ParseFormat(Next(all, i));
        else if (a == "--gpu") o.gpu = true;
        else if (a == "--frames") ParseFrames(Next(all, i), o);
        else if (a == "--jobs") {
            int64_t n = 0;
            const std::string value = Next(all, i);
            if (!ParseWhole(value, 1, kMaxJobs, n))
                FailWithUsage("--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) + ", not \"" +
                              value + "\"");
            o.jobs = int(n);
        } else if (a == "--rate") {
            const std::string value = Next(all, i);
            // The lower bound excludes 0, because FrameInfo divides by the rate.
            if (!ParseDecimal(value, o.rate) || !(o.rate > 0 && o.rate <= 1000))
                FailWithUsage("--rate needs frames a second, a plain decimal above 0 and at most 1000, not \"" +
                              value + "\"");
        } else if (a == "--max-pixels") {
            int64_t n = 0;
            // A full square at the side limit: 16384 * 16384 = 268435456 pixels.
            const int64_t most = int64_t(RenderTool::PictureLimits::kMaxSide) * RenderTool::PictureLimits::kMaxSide;
            const std::string value = Next(all, i);
            if (!ParseWhole(value, 1, most, n))
                FailWithUsage("--max-pixels needs a whole number from 1 to " + std::to_string(most) + ", not \"" +
                              value + "\"");
            o.limits.maxPixels = uint64_t(n);
        } else if (a == "-h" || a == "--help") wantsHelp = true;
        else if (a.size() > 1 && a[0] == '-') FailWithUsage("unknown option " + a);
        else args.push_back(a);
    }
    // Answered only after the whole line has been read, so a malformed option is still reported
    // even beside --help.
    if (wantsHelp) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.empty()) FailWithUsage("no command given");
    const std::string& command = args[0];
    // Counts the words including the command itself: render, EFFECT, INPUT and OUTPUT make 4. Zero
    // marks an unknown command.
    const size_t words = command == "list" ? 1 : command == "describe" ? 2 : command == "render" ? 4 : 0;
    if (words == 0) FailWithUsage("unknown command \"" + command + "\"");
    if (args.size() > words) FailWithUsage("unexpected word \"" + args[words] + "\" after " + command);
    if (args.size() < words)
        FailWithUsage(command == "describe" ? "describe needs EFFECT" : "render needs EFFECT INPUT.png OUTPUT.png");
    if (command == "list") return List(HostBundle(folder));
    if (command == "describe") return DescribeEffect(HostBundle(folder), args[1]);
    o.effect = args[1];
    o.input = args[2];
    o.output = args[3];
    // The names are checked before the bundle is loaded, so these mistakes are reported quickly.
    CheckOutputName(o.output, o.sequence);
    if (o.sequence) {
        std::string error;
        if (!RenderTool::FramePattern::Check(o.input, error)) Fail("input " + error);
        if (!RenderTool::FramePattern::Check(o.output, error)) Fail("output " + error);
    }
    // Comes before the bundle is loaded, so threads started by its code inherit the blocked
    // signals too. list and describe do not get this far, and a signal ends them in the default
    // way.
    TakeInterruptions();
    return Render(HostBundle(folder), o);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Failure& f) {
        // Failure derives from std::exception through std::runtime_error, so its handler must stay
        // ahead of the general one, or the usage would never be shown.
        std::fprintf(stderr, "tavrune-render: %s\n", f.what());
        if (f.showUsage) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        // Exceptions from the standard library, such as a failed allocation, also end as one line
        // and status 1.
        std::fprintf(stderr, "tavrune-render: %s\n", e.what());
    }
    return 1;
}
