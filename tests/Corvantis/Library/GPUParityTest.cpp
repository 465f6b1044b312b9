// Every effect of the catalogue that renders on the GPU gives the CPU's
// picture there, with its defaults and every preset, on a natural picture
// larger than any proxy the GPU roads work on, for both orientations and for
// a source and destination of different orientations. The list of effects
// comes from the catalogue; the tolerance of each is written in kTolerances.
#include "Corvantis.h"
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

// Largest and mean channel difference allowed, in 8-bit levels. The mean
// bound keeps a wide maximum from hiding a shifted or darker picture.
struct Tolerance {
    const char* effect;
    float maxLevels;
    float meanLevels;
};

// Most effects agree within rounding (2 levels). The wider ones, and why:
const Tolerance kTolerances[] = {
    {"Aspect Ratio", 2, 0.2f},
    // Points measured on the GPU's blur of the picture; the stretch in float.
    {"Auto Contrast", 2, 0.9f},
    // The 8-bit CPU goes through integer gains and luma and two byte tables
    // (S-curve, output curve), each rounding; the GPU evaluates the curves
    // per pixel in float.
    {"Rudav Urida Rad", 6, 2.0f},
    // Bilinear GPU resampling against the CPU's resize at the picture's
    // hardest edges (the 2-pixel checker, the colour chart).
    {"Crop Borders", 64, 0.7f},
    // The composites' sharpening: the two blurs treat the picture's outermost
    // rows and columns differently (the widest differences sit there), and
    // the 8-bit CPU keys and blurs in integer steps where the GPU works in
    // float; single pixels at strong detail move, the picture on average
    // within a level.
    {"Detail by Chroma", 64, 0.8f},
    {"Detail by Luma", 112, 0.5f},
    // Edge-preserving filters: the GPU's bilateral filter samples a scaled
    // kernel with linear filtering; single pixels at strong edges move.
    {"Detail Enhancer", 64, 0.25f},
    // The scope insets: the GPU draws its scopes with its own programs
    // (point splats and strokes of different geometry); the picture and the
    // insets' size and place agree.
    {"Gamma Corrector", 255, 4.5f},
    {"Legal Level", 80, 0.8f},
    // The GPU fits on a proxy of at most 320 x 240 (a stated difference: the
    // window is scaled back and truncated) and resamples the coordinate map
    // linearly where the CPU resizes it cubically: the inside-outside border
    // of the distorted picture moves by a pixel.
    {"Lens Correction", 255, 5.0f},
    // Block averages in float on the GPU against the CPU's sums: within a
    // few levels; "Max" feathers its oval into the picture's top corner,
    // where the two roads' edges part by up to 16 levels.
    {"Pixelator", 16, 0.4f},
    {"Progressive Stretch", 2, 0.5f},
    // The region's hard edge lands one pixel apart on the two roads (column
    // 312 of "Obscure Right Side", column 0 of "Obscure Left Side"): one
    // column shows the blocks on one road and the picture on the other.
    // Block colours agree within a few levels.
    {"Quick Pixelator", 112, 0.5f},
    {"Region Scope", 255, 0.6f},
    // Hard mask edges: the GPU rasterises the mask polygon itself.
    {"Selective Focus", 255, 0.5f},
    {"Selective Touch Up", 24, 0.3f},
    {"Sharpen", 2, 0.1f},
    // The skin key's hard edges and the bilateral filter as above.
    {"Skin Touch Up", 64, 0.25f},
    // Scope insets as for "Gamma Corrector"; the reduced picture of "All
    // Three" is resized cubically on the CPU, linearly on the GPU.
    {"Davez Evaver Plus", 255, 2.0f},
    {"Davez Evaver", 2, 0.8f},
    {"Touch Up", 2, 0.1f},
    // The key's hard edges between the twisted and untouched colours.
    {"Color EQ", 64, 0.7f},
    // The CPU blur renews the two outermost rows and columns from the inside
    // where the GPU blur replicates the edge pixels, and the GPU blurs the
    // colour picture where the CPU blurs its grey plane.
    {"Shadows and Highlights", 8, 0.2f},
    {"Dual Booster", 2, 0.2f},
};

const Tolerance* ToleranceOf(const std::string& name) {
    for (const Tolerance& t : kTolerances)
        if (name == t.effect) return &t;
    return nullptr;
}

// Under AddressSanitizer (where the software GL runs on one thread) every
// other preset is rendered; the orientations still take turns among them.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned kPresetStep = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr unsigned kPresetStep = 2;
#else
constexpr unsigned kPresetStep = 1;
#endif
#else
constexpr unsigned kPresetStep = 1;
#endif

struct GPUEntry {
    unsigned number;
    std::string name;
};

void PrintTo(const GPUEntry& e, std::ostream* os) { *os << e.number << " \"" << e.name << "\""; }

IVideoEffect* NewEffect(unsigned number) {
    CCorvantis* library = new CCorvantis;
    IVideoEffect* effect = library->CreateEffect(number);
    library->Release();
    return effect;
}

// The catalogue's effects that offer a GPU render.
std::vector<GPUEntry> GPUEntries() {
    std::vector<GPUEntry> entries;
    for (unsigned n = 0; n < 256; ++n) {
        IVideoEffect* effect = NewEffect(n);
        if (!effect) continue;
        void* gpu = nullptr;
        if (effect->GetCaps() != 0 && effect->QueryInterface(IID_VideoGPUEffect, &gpu) == S_OK) {
            static_cast<IUnknown*>(gpu)->Release();
            entries.push_back({n, effect->GetName() ? effect->GetName() : ""});
        }
        effect->Release();
    }
    return entries;
}

std::string EntryName(const ::testing::TestParamInfo<GPUEntry>& info) {
    std::string name = "Effect" + std::to_string(info.param.number) + "_";
    for (char c : info.param.name.substr(0, 24)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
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

// The project's sample picture scaled to w x h (both above every proxy size
// the GPU roads work on), row 0 of the file on top as seen.
bool LoadSample(TestHost::TestFrame& frame) {
    const cv::Mat file = cv::imread(TAVRUNE_SAMPLE_PNG, cv::IMREAD_COLOR);
    if (file.empty() || frame.Format() != PF_BGRA8) return false;
    cv::Mat picture, bgra;
    cv::resize(file, picture, cv::Size(frame.Width(), frame.Height()), 0, 0, cv::INTER_AREA);
    cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA);
    for (int y = 0; y < frame.Height(); ++y) std::memcpy(frame.At(0, y), bgra.ptr(y), size_t(frame.Width()) * 4);
    return true;
}

struct Difference {
    float maxLevels = 0;
    double meanLevels = 0;
};

// Two BGRA 8-bit frames compared as seen, row by row.
Difference Compare(const TestHost::TestFrame& a, const TestHost::TestFrame& b) {
    Difference d;
    uint64_t sum = 0;
    int worst = 0;
    const int n = a.Width() * 4;
    for (int y = 0; y < a.Height(); ++y) {
        const uint8_t *p = a.At(0, y), *q = b.At(0, y);
        for (int i = 0; i < n; ++i) {
            const int c = std::abs(int(p[i]) - int(q[i]));
            worst = std::max(worst, c);
            sum += unsigned(c);
        }
    }
    d.maxLevels = float(worst);
    d.meanLevels = double(sum) / (4.0 * a.Width() * a.Height());
    return d;
}

class CatalogueGPUParity : public efftest::GLEffectTest, public ::testing::WithParamInterface<GPUEntry> {};

TEST_P(CatalogueGPUParity, GPUShowsTheCPUPictureForDefaultsAndEveryPreset) {
    const GPUEntry& entry = GetParam();
    const Tolerance* tolerance = ToleranceOf(entry.name);
    ASSERT_NE(tolerance, nullptr) << "no tolerance written for \"" << entry.name << "\"";
    const bool report = std::getenv("TAVRUNE_PARITY_REPORT") != nullptr;

    IVideoEffect* effect = NewEffect(entry.number);
    ASSERT_NE(effect, nullptr);
    void* out = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
    IVideoGPUEffect* gpu = static_cast<IVideoGPUEffect*>(out);
    GPUCaps caps;
    std::memset(&caps, 0, sizeof(caps));
    ASSERT_TRUE(gpu->GetGPUCaps(host, ctx, &caps, sizeof(caps)));
    ASSERT_EQ(caps.usable, 1) << host->LastShaderError();

    const int w = 480, h = 270;
    // The defaults in every orientation; the presets take the orientations
    // in turn, so each orientation meets a third of them.
    struct Run {
        int preset;  // -1: the defaults
        const Orientation* orientation;
    };
    std::vector<Run> runs;
    for (const Orientation& o : kOrientations) runs.push_back({-1, &o});
    for (unsigned p = 0; effect->EnumPreset(p); p += kPresetStep) runs.push_back({int(p), &kOrientations[p % 3]});

    TestHost::TestFrame topDown(w, h, PF_BGRA8, true), bottomUp(w, h, PF_BGRA8, false);
    ASSERT_TRUE(LoadSample(topDown) && LoadSample(bottomUp)) << TAVRUNE_SAMPLE_PNG;
    for (const Run& run : runs) {
        const Orientation& o = *run.orientation;
        const std::string what =
            std::string(o.text) + ", " +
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
        if (report)
            std::printf("parity %-24s %-48s max %3.0f mean %6.3f\n", entry.name.c_str(), what.c_str(),
                        diff.maxLevels, diff.meanLevels);
        EXPECT_LE(diff.maxLevels, tolerance->maxLevels);
        EXPECT_LE(diff.meanLevels, tolerance->meanLevels);
    }
    gpu->Release();
    effect->Release();
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueGPUParity, ::testing::ValuesIn(GPUEntries()), EntryName);

}  // namespace
