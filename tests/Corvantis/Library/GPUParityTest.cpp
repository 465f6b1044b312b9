// Every effect of the catalogue that renders on the GPU, and the built-ins
// the composites chain, gives the CPU's picture there: with its defaults on
// two natural photos at 1280 x 720 and with its defaults and every preset on
// the sample, each larger than any proxy the GPU roads work on, for both
// orientations and for a source and destination of different orientations.
// Colour and alpha are measured apart; the tolerance of each effect is
// written in kTolerances and holds on every picture.
#include "Corvantis.h"
#include "EffectFactory.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Largest and mean difference allowed, in 8-bit levels; the colour mean is
// taken over B, G and R, the alpha mean over alpha alone. The mean bound
// keeps a wide maximum from hiding a shifted or darker picture.
struct Bound {
    float maxLevels;
    float meanLevels;
};

struct Tolerance {
    const char* effect;
    Bound colour;
    Bound alpha;
};

constexpr Bound kExact = {0, 0};

// Most effects agree within rounding (2 levels) and keep alpha exactly. The
// wider ones, and why (measured on the sample with every preset and on both
// photos at 1280 x 720 with every preset):
const Tolerance kTolerances[] = {
    {"Aspect Ratio", {2, 0.1f}, kExact},
    // Points measured on the GPU's blur of the picture; the stretch in float.
    {"Auto Contrast", {4, 1.5f}, kExact},
    // The 8-bit CPU goes through integer gains and luma and two byte tables
    // (S-curve, output curve), each rounding; the GPU evaluates the curves
    // per pixel in float.
    {"Rudav Urida Rad", {8, 2.8f}, kExact},
    // Bilinear GPU resampling against the CPU's resize at the picture's
    // hardest edges (the sample's 2-pixel checker and colour chart, the
    // photos' fine detail), inside the picture and at its border alike; the
    // finer the detail for the picture's size, the larger the mean (1.07 on
    // astronaut at 640 x 360).
    {"Crop Borders", {72, 1.3f}, kExact},
    // The detail is the picture less its blur: the 8-bit CPU blurs in integer
    // steps where the GPU blurs in float, and the detail gain magnifies that
    // rounding by a level or two.
    {"Detail Enhancer", {4, 0.3f}, kExact},
    // The composites weigh that detail by a key, and the keyers soften
    // differently on the GPU (repeated low-pass passes over the key on the
    // CPU, one blur of a radius on the GPU): the weight moves at the key's
    // soft edges, inside the picture and at its outer rows alike.
    {"Detail by Chroma", {96, 1.4f}, kExact},
    {"Detail by Luma", {72, 1.2f}, kExact},
    // The scope insets: the GPU draws its scopes with its own programs
    // (point splats and strokes of different geometry); the picture and the
    // insets' size and place agree. The differences lie inside the insets.
    {"Gamma Corrector", {255, 6.0f}, kExact},
    {"Legal Level", {255, 1.9f}, kExact},
    {"Region Scope", {255, 2.1f}, kExact},
    // Scope insets as for "Gamma Corrector"; the reduced picture of "All
    // Three" is resized cubically on the CPU, linearly on the GPU.
    {"Davez Evaver Plus", {255, 4.0f}, kExact},
    // The GPU fits on a proxy of at most 320 x 240 (the window is scaled back
    // and truncated) and resamples the coordinate map linearly where the CPU
    // resizes it cubically: the distorted picture lands up to the proxy's
    // scale apart, so a larger picture differs more, and the inside-outside
    // border of the distorted picture (alpha there too) moves by a pixel.
    {"Lens Correction", {255, 24.0f}, {255, 0.5f}},
    // Block averages in float on the GPU against the CPU's sums: within a
    // few levels.
    {"Pixelator", {8, 0.7f}, kExact},
    {"Progressive Stretch", {2, 0.85f}, kExact},
    // The composite pixelates what its key selects, and the keyers soften
    // differently on the GPU (as for "Chroma Key"): a block at the key's soft
    // edge takes in more or less of the picture on one road than on the
    // other. Block colours elsewhere agree within a few levels.
    {"Quick Pixelator", {80, 1.3f}, kExact},
    // The feathered mask rounds to 8 bits at different steps on the two
    // roads: a level beyond plain rounding.
    {"Selective Focus", {3, 0.1f}, kExact},
    // The bilateral window differs on the GPU (its size is scaled from half
    // the kernel, times 1.1 and made odd, where the CPU scales the whole
    // kernel): single pixels at strong detail move.
    {"Selective Touch Up", {36, 1.3f}, kExact},
    {"Sharpen", {2, 0.05f}, kExact},
    // The skin key's hard edges (where skin tones meet others) and the
    // bilateral window as for "Selective Touch Up".
    {"Skin Touch Up", {64, 0.4f}, kExact},
    {"Davez Evaver", {2, 1.05f}, kExact},
    {"Touch Up", {2, 0.05f}, kExact},
    // The key's hard edges between the twisted and untouched colours.
    {"Color EQ", {24, 1.0f}, kExact},
    // The GPU blurs the colour picture where the CPU blurs its grey plane.
    {"Shadows and Highlights", {24, 0.2f}, kExact},
    {"Dual Booster", {2, 0.2f}, kExact},
    // Colours and alpha agree exactly but where a feather wide enough to be
    // blurred at a reduced size resamples the mask cubically on the CPU and
    // linearly on the GPU (a few levels of alpha).
    {"Garbage Matte", {2, 0.1f}, {4, 0.5f}},
    // The keyers soften differently on the GPU (repeated low-pass passes over
    // the key on the CPU, one blur of a radius on the GPU): alpha moves at the
    // key's soft edges, and the colours that follow it (spill removal, the
    // presets that paint the key into the picture).
    {"Chroma Key", {28, 0.8f}, {28, 0.8f}},
    {"Luma Key", {96, 0.7f}, {160, 8.8f}},
    {"Alpha Processor", {2, 0.05f}, kExact},
};

const Tolerance* ToleranceOf(const std::string& name) {
    for (const Tolerance& t : kTolerances)
        if (name == t.effect) return &t;
    return nullptr;
}

// Under AddressSanitizer (where the software GL runs on one thread) every
// other preset is rendered, the orientations still taking turns among them,
// and the photos are rendered at 640 x 360 (still above every proxy size) in
// one orientation: source and destination of different orientations.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
constexpr unsigned kPresetStep = kSanitized ? 2 : 1;
constexpr int kPhotoWidth = kSanitized ? 640 : 1280, kPhotoHeight = kSanitized ? 360 : 720;

// A picture the effects are compared on: a file scaled to w x h. The sample
// meets the defaults and every preset, the photos the defaults.
struct Picture {
    const char* name;
    const char* path;
    int width, height;
    bool presets;
};
const Picture kPictures[] = {
    {"sample", TAVRUNE_SAMPLE_PNG, 480, 270, true},
    {"astronaut", TAVRUNE_PHOTO_DIR "/astronaut.png", kPhotoWidth, kPhotoHeight, false},
    {"coffee", TAVRUNE_PHOTO_DIR "/coffee.png", kPhotoWidth, kPhotoHeight, false},
};

// An effect that offers a GPU render, made by catalogue number or, for a
// built-in, by its library and effect names; on one of kPictures.
struct GPUEntry {
    int number;  // -1: a built-in
    std::string library;
    std::string name;
    int picture;
};

void PrintTo(const GPUEntry& e, std::ostream* os) {
    if (e.number >= 0)
        *os << e.number;
    else
        *os << "\"" << e.library << "\"";
    *os << " \"" << e.name << "\" on " << kPictures[e.picture].name;
}

IVideoEffect* NewEffect(const GPUEntry& e) {
    if (e.number < 0) return g_EffectFactory.CreateEffect(e.library.c_str(), e.name.c_str());
    CCorvantis* library = new CCorvantis;
    IVideoEffect* effect = library->CreateEffect(unsigned(e.number));
    library->Release();
    return effect;
}

bool OffersGPU(IVideoEffect* effect) {
    void* gpu = nullptr;
    if (effect->GetCaps() == 0 || effect->QueryInterface(IID_VideoGPUEffect, &gpu) != S_OK) return false;
    static_cast<IUnknown*>(gpu)->Release();
    return true;
}

// The catalogue's effects that offer a GPU render, then the built-ins the
// catalogue does not make itself, each on every picture.
std::vector<GPUEntry> GPUEntries() {
    std::vector<GPUEntry> effects;
    auto add = [&](GPUEntry e) {
        IVideoEffect* effect = NewEffect(e);
        if (!effect) return;
        e.name = effect->GetName() ? effect->GetName() : "";
        const bool known = std::any_of(effects.begin(), effects.end(),
                                       [&](const GPUEntry& other) { return other.name == e.name; });
        if (!known && OffersGPU(effect)) effects.push_back(e);
        effect->Release();
    };
    for (int n = 0; n < 256; ++n) add({n, "", "", 0});
    const char *library = nullptr, *name = nullptr;
    for (unsigned i = 0; EffectFactory::EnumEffect(i, &library, &name); ++i) add({-1, library, name, 0});
    std::vector<GPUEntry> entries;
    for (const GPUEntry& e : effects)
        for (int p = 0; p < int(std::size(kPictures)); ++p) entries.push_back({e.number, e.library, e.name, p});
    return entries;
}

std::string EntryName(const ::testing::TestParamInfo<GPUEntry>& info) {
    const GPUEntry& e = info.param;
    std::string name = e.number >= 0 ? "Effect" + std::to_string(e.number) + "_" : "BuiltIn_";
    for (char c : e.name.substr(0, 24)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + kPictures[e.picture].name;
}

// Orientations of source and destination (flipped: row 0 is the top row).
struct Orientation {
    bool srcFlipped, dstFlipped;
    const char* text;
};
const Orientation kOrientations[] = {
    {true, true, "top-down"},
    {false, false, "bottom-up"},
    {true, false, "top-down source, bottom-up destination"},
};

// The picture's file scaled to the frame's size (INTER_AREA), opaque, row 0
// of the file on top as seen.
bool LoadPicture(const char* path, TestHost::TestFrame& frame) {
    const cv::Mat file = cv::imread(path, cv::IMREAD_COLOR);
    if (file.empty() || frame.Format() != PF_BGRA8) return false;
    cv::Mat picture, bgra;
    cv::resize(file, picture, cv::Size(frame.Width(), frame.Height()), 0, 0, cv::INTER_AREA);
    cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA);
    for (int y = 0; y < frame.Height(); ++y) std::memcpy(frame.At(0, y), bgra.ptr(y), size_t(frame.Width()) * 4);
    return true;
}

// Differences of one plane kind (colour: B, G and R; or alpha), with the
// largest apart for the two outermost rows and columns and for the inside.
struct PlaneDifference {
    int maxLevels = 0;
    double meanLevels = 0;
    int maxAtEdge = 0;
    int maxInside = 0;

    void Merge(const PlaneDifference& o) {
        maxLevels = std::max(maxLevels, o.maxLevels);
        meanLevels = std::max(meanLevels, o.meanLevels);
        maxAtEdge = std::max(maxAtEdge, o.maxAtEdge);
        maxInside = std::max(maxInside, o.maxInside);
    }
};

struct Difference {
    PlaneDifference colour, alpha;
};

// Two BGRA 8-bit frames compared as seen, row by row.
Difference Compare(const TestHost::TestFrame& a, const TestHost::TestFrame& b) {
    constexpr int kEdge = 2;
    const int w = a.Width(), h = a.Height();
    uint64_t sum[2] = {0, 0};
    int worst[2][2] = {{0, 0}, {0, 0}};  // [colour, alpha][inside, edge]
    for (int y = 0; y < h; ++y) {
        const uint8_t *p = a.At(0, y), *q = b.At(0, y);
        const bool edgeRow = y < kEdge || y >= h - kEdge;
        for (int x = 0; x < w; ++x) {
            const bool edge = edgeRow || x < kEdge || x >= w - kEdge;
            for (int c = 0; c < 4; ++c) {
                const int d = std::abs(int(p[4 * x + c]) - int(q[4 * x + c]));
                const int kind = c == 3 ? 1 : 0;
                sum[kind] += unsigned(d);
                worst[kind][edge] = std::max(worst[kind][edge], d);
            }
        }
    }
    Difference d;
    PlaneDifference* planes[2] = {&d.colour, &d.alpha};
    const double pixels = double(w) * h;
    for (int kind = 0; kind < 2; ++kind) {
        PlaneDifference& p = *planes[kind];
        p.maxInside = worst[kind][0];
        p.maxAtEdge = worst[kind][1];
        p.maxLevels = std::max(p.maxInside, p.maxAtEdge);
        p.meanLevels = double(sum[kind]) / (pixels * (kind == 0 ? 3 : 1));
    }
    return d;
}

void Report(const std::string& effect, const std::string& what, const Difference& d) {
    std::printf("parity %-24s %-56s colour max %3d mean %6.3f (edge %3d inside %3d)  alpha max %3d mean %6.3f "
                "(edge %3d inside %3d)\n",
                effect.c_str(), what.c_str(), d.colour.maxLevels, d.colour.meanLevels, d.colour.maxAtEdge,
                d.colour.maxInside, d.alpha.maxLevels, d.alpha.meanLevels, d.alpha.maxAtEdge, d.alpha.maxInside);
}

class CatalogueGPUParity : public efftest::GLEffectTest, public ::testing::WithParamInterface<GPUEntry> {};

TEST_P(CatalogueGPUParity, GPUShowsTheCPUPicture) {
    const GPUEntry& entry = GetParam();
    const Picture& picture = kPictures[entry.picture];
    const Tolerance* tolerance = ToleranceOf(entry.name);
    ASSERT_NE(tolerance, nullptr) << "no tolerance written for \"" << entry.name << "\"";
    const bool report = std::getenv("TAVRUNE_PARITY_REPORT") != nullptr;
    // For measuring, the presets on the photos as well (minutes per effect).
    const bool presets = picture.presets || std::getenv("TAVRUNE_PARITY_PHOTO_PRESETS") != nullptr;

    const int w = picture.width, h = picture.height;
    TestHost::TestFrame topDown(w, h, PF_BGRA8, true), bottomUp(w, h, PF_BGRA8, false);
    ASSERT_TRUE(LoadPicture(picture.path, topDown) && LoadPicture(picture.path, bottomUp))
        << "cannot read " << picture.path << " (scripts/setup.sh installs the photos)";

    IVideoEffect* effect = NewEffect(entry);
    ASSERT_NE(effect, nullptr);
    void* out = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
    IVideoGPUEffect* gpu = static_cast<IVideoGPUEffect*>(out);
    GPUCaps caps;
    std::memset(&caps, 0, sizeof(caps));
    ASSERT_TRUE(gpu->GetGPUCaps(host, ctx, &caps, sizeof(caps)));
    ASSERT_EQ(caps.usable, 1) << host->LastShaderError();

    // The defaults in every orientation; the presets take the orientations
    // in turn, so each orientation meets a third of them.
    struct Run {
        int preset;  // -1: the defaults
        const Orientation* orientation;
    };
    std::vector<Run> runs;
    for (const Orientation& o : kOrientations)
        if (picture.presets || !kSanitized || &o == &kOrientations[2]) runs.push_back({-1, &o});
    if (presets)
        for (unsigned p = 0; effect->EnumPreset(p); p += kPresetStep) runs.push_back({int(p), &kOrientations[p % 3]});

    Difference worst;
    for (const Run& run : runs) {
        const Orientation& o = *run.orientation;
        const std::string what =
            std::string(picture.name) + ", " + o.text + ", " +
            (run.preset < 0 ? std::string("defaults") : "\"" + std::string(effect->EnumPreset(run.preset)) + "\"");
        SCOPED_TRACE(what);
        if (run.preset < 0)
            host->LoadDefaults(effect);
        else
            ASSERT_TRUE(host->LoadPreset(effect, unsigned(run.preset)));
        TestHost::TestFrame& src = o.srcFlipped ? topDown : bottomUp;
        // The CPU road works in memory rows and takes a destination as of
        // the source's orientation; the GPU road turns the picture into the
        // destination's orientation. Both are compared as seen.
        TestHost::TestFrame cpu(w, h, PF_BGRA8, o.srcFlipped), onGPU(w, h, PF_BGRA8, o.dstFlipped);
        cpu.Fill8({1, 2, 3, 4});
        onGPU.Fill8({1, 2, 3, 4});
        RenderInfo info = efftest::ProgressiveInfo();
        ASSERT_TRUE(effect->Render(host, src.Ptr(), nullptr, cpu.Ptr(), &info));
        // The GPU road: the result comes back through a texture, so a render
        // that drew nothing cannot pass for the CPU picture.
        TextureParams s = efftest::Upload(*host, src), d = efftest::Blank(*host, onGPU);
        info = efftest::ProgressiveInfo();
        const bool drawn = gpu->RenderGPU(0, host, ctx, &s, nullptr, &d, &info);
        const bool read = drawn && efftest::Download(*host, d, onGPU);
        host->FreeTexture(s);
        host->FreeTexture(d);
        ASSERT_TRUE(drawn) << host->LastShaderError();
        ASSERT_TRUE(read);
        const Difference diff = Compare(cpu, onGPU);
        if (report) Report(entry.name, what, diff);
        worst.colour.Merge(diff.colour);
        worst.alpha.Merge(diff.alpha);
        EXPECT_LE(diff.colour.maxLevels, tolerance->colour.maxLevels) << "colour";
        EXPECT_LE(diff.colour.meanLevels, tolerance->colour.meanLevels) << "colour";
        EXPECT_LE(diff.alpha.maxLevels, tolerance->alpha.maxLevels) << "alpha";
        EXPECT_LE(diff.alpha.meanLevels, tolerance->alpha.meanLevels) << "alpha";
    }
    if (report) Report(entry.name, std::string(picture.name) + ", worst of all", worst);
    gpu->Release();
    effect->Release();
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueGPUParity, ::testing::ValuesIn(GPUEntries()), EntryName);

}  // namespace
