// Our toolkit calls side by side with FFmpeg's nearest filters, on the same
// full-HD pictures in one process, one thread each, timed in thread CPU time. Rounds alternate between
// the two so that both see the same machine state; the program prints the
// best and median time of each and ours / theirs.
//
// Usage: ffmpeg_bench [--rounds=N]   (default 15; other flags are ignored, so
// that scripts/bench.sh can pass its Google Benchmark flags)
#include "BenchCommon.h"
#include "Blend.h"
#include "Blur.h"
#include "Composites.h"
#include "LegalLevel.h"
#include "LumaKey.h"
#include "Mix.h"
#include "SelectiveTouchUp.h"
#include "SkinTouchUp.h"
#include "TouchUp.h"
#include "VideoHostImpl.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Processors;
using tavrune_bench::Frame;
using tavrune_bench::kHeight;
using tavrune_bench::kWidth;

namespace {

// A filter graph of one or two buffer sources, the filter text and a sink,
// run on one thread.
class Graph {
public:
    Graph(const std::string& filter, AVPixelFormat format, int inputs) {
        graph_ = avfilter_graph_alloc();
        if (!graph_) return;
        graph_->nb_threads = 1;
        char args[256];
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", kWidth,
                      kHeight, static_cast<int>(format));
        for (int i = 0; i < inputs; ++i) {
            AVFilterContext* src = nullptr;
            if (avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), ("in" + std::to_string(i)).c_str(),
                                             args, nullptr, graph_) < 0)
                return;
            sources_.push_back(src);
        }
        if (avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         graph_) < 0)
            return;
        // The text's open inputs are our sources, its open output the sink.
        AVFilterInOut* outs = nullptr;
        for (int i = inputs - 1; i >= 0; --i) {
            AVFilterInOut* o = avfilter_inout_alloc();
            o->name = av_strdup(("in" + std::to_string(i)).c_str());
            o->filter_ctx = sources_[i];
            o->pad_idx = 0;
            o->next = outs;
            outs = o;
        }
        AVFilterInOut* ins = avfilter_inout_alloc();
        ins->name = av_strdup("out");
        ins->filter_ctx = sink_;
        ins->pad_idx = 0;
        ins->next = nullptr;
        std::string parsed;
        for (int i = 0; i < inputs; ++i) parsed += "[in" + std::to_string(i) + "]";
        parsed += filter + "[out]";
        ok_ = avfilter_graph_parse_ptr(graph_, parsed.c_str(), &ins, &outs, nullptr) >= 0 &&
              avfilter_graph_config(graph_, nullptr) >= 0;
        avfilter_inout_free(&ins);
        avfilter_inout_free(&outs);
        out_ = av_frame_alloc();
    }
    ~Graph() {
        av_frame_free(&out_);
        avfilter_graph_free(&graph_);
    }
    bool ok() const { return ok_; }

    // Feeds the frames (kept, not consumed) and takes the result.
    bool Run(const std::vector<AVFrame*>& frames) {
        for (size_t i = 0; i < frames.size() && i < sources_.size(); ++i)
            if (av_buffersrc_add_frame_flags(sources_[i], frames[i], AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
        const bool got = av_buffersink_get_frame(sink_, out_) >= 0;
        av_frame_unref(out_);
        return got;
    }

private:
    AVFilterGraph* graph_ = nullptr;
    std::vector<AVFilterContext*> sources_;
    AVFilterContext* sink_ = nullptr;
    AVFrame* out_ = nullptr;
    bool ok_ = false;
};

// The picture of a BGRA frame (8-bit or float) as planar G, B, R, A.
AVFrame* Planar(const CFrame& f, bool isFloat, int64_t pts) {
    AVFrame* p = av_frame_alloc();
    p->format = isFloat ? AV_PIX_FMT_GBRAPF32 : AV_PIX_FMT_GBRAP;
    p->width = f.width;
    p->height = f.height;
    p->pts = pts;
    if (av_frame_get_buffer(p, 64) < 0) return p;
    static const int kPlaneOfChannel[4] = {1, 0, 2, 3};  // B, G, R, A in memory -> planes G B R A
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const int plane = kPlaneOfChannel[c];
                if (isFloat) {
                    const float* s = reinterpret_cast<const float*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
                    reinterpret_cast<float*>(p->data[plane] + static_cast<ptrdiff_t>(y) * p->linesize[plane])[x] =
                        s[x * 4 + c];
                } else {
                    p->data[plane][static_cast<ptrdiff_t>(y) * p->linesize[plane] + x] =
                        f.data[static_cast<ptrdiff_t>(y) * f.stride + x * 4 + c];
                }
            }
    return p;
}

// The calling thread's CPU time: both sides run on it (the graph has one
// thread), and other work on the machine does not count.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double Seconds(const std::function<bool()>& fn) {
    const double t0 = ThreadSeconds();
    const bool ok = fn();
    const double s = ThreadSeconds() - t0;
    return ok ? s : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Pair {
    std::string name;
    std::function<bool()> ours;
    std::string filter;  // FFmpeg filter text
    int inputs;
    bool isFloat;
};

// An effect rendered with its defaults (preset -1) or a preset, as a host
// calls it.
class EffectRun {
public:
    EffectRun(IVideoEffect* effect, int preset, const CFrame& src, CFrame& dst) : effect_(effect) {
        if (preset < 0)
            host_.LoadDefaults(effect_);
        else
            host_.LoadPreset(effect_, static_cast<unsigned>(preset));
        in_ = src.GetFrameParams();
        out_ = dst.GetFrameParams();
        std::memset(&info_, 0, sizeof(info_));
        info_.size = sizeof(info_);
        info_.field = 3;
    }
    ~EffectRun() { effect_->Release(); }
    bool operator()() { return effect_->Render(&host_, &in_, nullptr, &out_, &info_); }

private:
    IVideoEffect* effect_;
    TestHost::VideoHost host_;
    FrameParams in_{}, out_{};
    RenderInfo info_{};
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    av_log_set_level(AV_LOG_ERROR);
    Frame a8(PF_BGRA8, 4), b8(PF_BGRA8, 4), out8(PF_BGRA8, 4);
    Frame a32(PF_BGRA32F, 16), b32(PF_BGRA32F, 16), out32(PF_BGRA32F, 16);
    // A tent of length n has the variance of a Gaussian of sigma n / sqrt(24).
    const float n = 100;
    const std::string sigma = std::to_string(n / 4.899f);
    // The effects beside their peers: "Touch Up", "Skin Touch Up" and
    // "Selective Touch Up" at their defaults (bilateral sigmas 0.7 x Smoothing
    // x 40 + 0.05 pixels and grey levels), "Detail by Luma" at its first
    // preset (its clean-up smooths at 0.1), "Luma Key" and "Legal Level" at
    // their defaults, "Quick Pixelator" at its first preset.
    EffectRun touchUp(new CSmootherVC1OpenGL, -1, a8.frame, out8.frame);
    EffectRun skinTouchUp(new CSkinTouchUp, -1, a8.frame, out8.frame);
    EffectRun selectiveTouchUp(new CSelectiveTouchUp, -1, a8.frame, out8.frame);
    EffectRun detailByLuma(new CDetailByLuma, 0, a8.frame, out8.frame);
    EffectRun lumaKey(new CLumaKey, -1, a8.frame, out8.frame);
    EffectRun legalLevel(new CLegalLevel, -1, a8.frame, out8.frame);
    EffectRun quickPixelator(new CQuickPixelator, 0, a8.frame, out8.frame);
    auto bilateral = [](float smoothing) {
        const float sigma = 0.7f * smoothing * 40 + 0.05f;
        return "bilateral=sigmaS=" + std::to_string(sigma) + ":sigmaR=" + std::to_string(sigma / 255) + ":planes=7";
    };
    const std::vector<Pair> pairs = {
        {"Touch Up / bilateral, 8-bit", [&] { return touchUp(); }, bilateral(0.2f), 1, false},
        {"Skin Touch Up / bilateral, 8-bit", [&] { return skinTouchUp(); }, bilateral(0.745f), 1, false},
        {"Selective Touch Up / bilateral, 8-bit", [&] { return selectiveTouchUp(); }, bilateral(1), 1, false},
        {"Detail by Luma / bilateral, 8-bit", [&] { return detailByLuma(); }, bilateral(0.1f), 1, false},
        {"Luma Key / lumakey, 8-bit", [&] { return lumaKey(); }, "lumakey=threshold=0.765:tolerance=0.01:softness=0.38",
         1, false},
        {"Legal Level / colorlevels, 8-bit", [&] { return legalLevel(); },
         "colorlevels=romin=0.0627:gomin=0.0627:bomin=0.0627:romax=0.922:gomax=0.922:bomax=0.922", 1, false},
        {"Quick Pixelator / chromakey,pixelize", [&] { return quickPixelator(); },
         "chromakey=color=0x00FF00:similarity=0.3:blend=0.1,pixelize=width=16:height=16", 1, false},
        {"tent blur 100 / gblur, 8-bit",
         [&] { return CBlur().Process(&a8.frame, &out8.frame, n, n, nullptr, true); },
         "gblur=sigma=" + sigma + ":steps=1", 1, false},
        {"tent blur 100 / gblur, float",
         [&] { return CBlur().Process(&a32.frame, &out32.frame, n, n, nullptr, true); },
         "gblur=sigma=" + sigma + ":steps=1", 1, true},
        {"tent blur 10 / avgblur 5, 8-bit",
         [&] { return CBlur().Process(&a8.frame, &out8.frame, 10, 10, nullptr, true); }, "avgblur=sizeX=5", 1,
         false},
        {"premultiply / premultiply, 8-bit", [&] { return CAlphaPremul().Process(&a8.frame, &out8.frame); },
         "premultiply=inplace=1", 1, false},
        {"premultiply / premultiply, float", [&] { return CAlphaPremul().Process(&a32.frame, &out32.frame); },
         "premultiply=inplace=1", 1, true},
        {"screen / blend screen, 8-bit",
         [&] { return CBlends().Process(&a8.frame, &b8.frame, &out8.frame, 1); }, "blend=all_mode=screen", 2, false},
        {"screen / blend screen, float",
         [&] { return CBlends().Process(&a32.frame, &b32.frame, &out32.frame, 1); }, "blend=all_mode=screen", 2,
         true},
        {"soft light / blend softlight, float",
         [&] { return CBlends().Process(&a32.frame, &b32.frame, &out32.frame, 9); }, "blend=all_mode=softlight", 2,
         true},
        {"mix / blend normal with opacity, 8-bit",
         [&] { return CMix().Process(&a8.frame, &b8.frame, &out8.frame, 0.3f, 0.6f); },
         "blend=all_mode=normal:all_opacity=0.4", 2, false},
    };
    std::printf("%-40s %12s %12s %12s %12s %10s\n", "ours / theirs", "ours best", "ours median", "theirs best",
                "theirs med", "ratio");
    for (const Pair& p : pairs) {
        const CFrame& fa = p.isFloat ? a32.frame : a8.frame;
        const CFrame& fb = p.isFloat ? b32.frame : b8.frame;
        Graph graph(p.filter, p.isFloat ? AV_PIX_FMT_GBRAPF32 : AV_PIX_FMT_GBRAP, p.inputs);
        if (!graph.ok()) {
            std::printf("%-40s FFmpeg cannot build \"%s\"\n", p.name.c_str(), p.filter.c_str());
            continue;
        }
        std::vector<double> ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            std::vector<AVFrame*> inputs = {Planar(fa, p.isFloat, r)};
            if (p.inputs == 2) inputs.push_back(Planar(fb, p.isFloat, r));
            ours.push_back(Seconds(p.ours));
            theirs.push_back(Seconds([&] { return graph.Run(inputs); }));
            for (AVFrame*& f : inputs) av_frame_free(&f);
        }
        const double ob = *std::min_element(ours.begin(), ours.end()), om = Median(ours);
        const double tb = *std::min_element(theirs.begin(), theirs.end()), tm = Median(theirs);
        if (ob < 0 || tb < 0) {
            std::printf("%-40s a run failed\n", p.name.c_str());
            continue;
        }
        std::printf("%-40s %10.2fms %10.2fms %10.2fms %10.2fms %9.2fx\n", p.name.c_str(), 1e3 * ob, 1e3 * om,
                    1e3 * tb, 1e3 * tm, om / tm);
    }
    return 0;
}
