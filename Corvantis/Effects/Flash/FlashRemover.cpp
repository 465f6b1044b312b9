/*
 * Measures each frame's brightness and replaces frames that stand out as short flashes, on one of
 * two paths. RenderAny turns the sliders into a threshold and a frame limit, describes the
 * footage, and hands over to RenderUsingTimeAccess or RenderUsingCache depending on a host flag.
 * Both get brightness through GetAverageIntensity, whose memo is kept process-wide by instance id
 * under its own lock. The cache path depends on frames arriving in order and restarts when they do
 * not, while the other builds its window afresh for the frame at hand. When no replacement can be
 * had, either path puts out the source.
 */
#include "FlashRemover.h"

#include "Draw.h"
#include "Processors.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

using namespace EffectTable;

// RenderAny reads these by position, so the tooltips and preset columns must keep the same order.
// The defaults 0.7 and 0.2 come out as a threshold of about 0.056 and a limit of 2 frames.
const ParamDef CFlashRemoverPro::s_Params[3] = {
    Slider("Sensitivity", 0, 100, 0.7f, 0, 0, 198, 30, 0),
    Slider("Max Frames", 1, 10, 0.2f, 66, 0, 198, 30, 0),
    Check("Test mode", false, 132, 0, 198, 30),
};

const char* const CFlashRemoverPro::s_szToolTips[3] = {
    "Control how sensitive flash detection is",
    "Limit how many consecutive frames will be compensated for",
    "Shows what frames have been detected as flash",
};

const char* const CFlashRemoverPro::s_szPresetNames[8] = {
    "Bright Lighting", "Dim Lighting",    "Fine Tune",      "Heavy Flashes",
    "Multi Flashes",   "Preserve Motion", "Single Flashes", "Typical Lighting",
};

const uint64_t CFlashRemoverPro::s_llPresetData[8][3] = {
    {Float(0.9f), 0x3EAAAAAB, 0},  {Float(0.15f), 0x3EAAAAAB, 0}, {Float(0.5f), Float(0.0f), 1},
    {Float(0.45f), Float(1.0f), 1}, {Float(0.45f), 0x3EAAAA9F, 1},  {Float(0.8f), Float(0.0f), 0},
    {Float(0.1f), 0x3DE38E2A, 0},   {Float(0.5f), 0x3EAAAAAB, 0},
};

// --- clock and parameter bits ------------------------------------------------

namespace FlashCacheClock {
namespace {
std::atomic<Source> g_source{nullptr};
}
uint32_t Now() {
    // The source is loaded once into a local, so a concurrent SetSource(nullptr) cannot clear it
    // between the test and the call.
    if (Source s = g_source.load()) return s();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The cut to 32 bits makes the count wrap after 2^32 ms, about 49.7 days, so ages have to be
    // taken as unsigned differences.
    return static_cast<uint32_t>(ms.count());
}
void SetSource(Source source) { g_source.store(source); }
}  // namespace FlashCacheClock

bool FlashCacheDetail::CopyPicture(CFrame& from, CFrame& to) {
    if (!Processors::CCopy().Process(&from, &to)) return false;
    if (from.flipped == to.flipped) return true;
    // The stored rows in the opposite order: turn the copy over.
    CFrame rows;
    return rows.Init(&to, 0, 0, std::min(from.width, to.width), std::min(from.height, to.height), to.flipped,
                     to.premultiplied) &&
           Processors::CFlip().Process(&rows);
}

// Masks a raw parameter down to the bits its type uses, so values that differ only in leftover
// upper bits come out equal. A check stored as 0x1234560001 becomes 0x01, while a point needs all
// 64 bits.
uint64_t FlashCacheDetail::MeaningfulBits(uint64_t raw, ParamType type) {
    switch (type) {
    case PT_Check: return raw & 0xFF;
    case PT_Point: return raw;
    default: return raw & 0xFFFFFFFFu;
    }
}

// --- the stores ----------------------------------------------------------------

CFlashRemoverPro::FrameCaches::FrameCaches() {
    // RenderUsingCache keeps the previous frame in slot 0 and the last good one in slot 1. A
    // failed allocation leaves a null entry, which GetCache hands back as null.
    for (auto*& s : sets) s = new (std::nothrow) CEffectsLibCacheMT<FlashInfo>(2);
}
CFlashRemoverPro::FrameCaches::~FrameCaches() {
    for (auto* s : sets) delete s;
}

// The pool holds raw owning pointers, so emptying the map alone would leak the cache sets. The map
// must still be alive when this destructor runs.
CFlashRemoverPro::FrameCachesPoolCleanupHelper::~FrameCachesPoolCleanupHelper() {
    for (auto& e : m_FrameCachesPool) {
        delete e.second;
        e.second = nullptr;
    }
    m_FrameCachesPool.clear();
}

// Field codes 1 and 2 have sets of their own and anything else uses set 0, so the histories of the
// two fields do not mix. If building the caches throws, the map entry stays null and the next call
// tries again.
CEffectsLibCacheMT<FlashInfo>* CFlashRemoverPro::GetCache(unsigned id, int fieldCode) {
    const int which = fieldCode == 1 ? 1 : fieldCode == 2 ? 2 : 0;
    CCritSectLock hold(m_FrameCachesPoolLock);
    try {
        FrameCaches*& caches = m_FrameCachesPool[id];
        if (!caches) caches = new FrameCaches();
        return caches->sets[which];
    } catch (...) {
        return nullptr;
    }
}

namespace {

bool Lookup(unsigned id, const CFlashRemoverPro::Footage& footage, int frame, Intensities& out) {
    CCritSectLock hold(CFlashRemoverPro::m_FrameIntensitiesPoolLock);
    auto it = CFlashRemoverPro::m_FrameIntensitiesPool.find(id);
    if (it == CFlashRemoverPro::m_FrameIntensitiesPool.end() || it->second.footage != footage) return false;
    auto f = it->second.frames.find(frame);
    if (f == it->second.frames.end()) return false;
    out = f->second;
    return true;
}

// Stores a measurement unless one for the frame is already there.
void Remember(unsigned id, const CFlashRemoverPro::Footage& footage, int frame, const Intensities& v) {
    CCritSectLock hold(CFlashRemoverPro::m_FrameIntensitiesPoolLock);
    try {
        CFlashRemoverPro::FrameMemo& memo = CFlashRemoverPro::m_FrameIntensitiesPool[id];
        // One memo serves one footage: a change of size, format, field or timing drops the old
        // values, and so does reaching kMaxMemoFrames, which bounds the memory.
        if (memo.footage != footage || memo.frames.size() >= CFlashRemoverPro::kMaxMemoFrames) {
            memo.frames.clear();
            memo.footage = footage;
        }
        memo.frames.emplace(frame, v);
    } catch (...) {
        // Not remembered: measured again next time.
    }
}

bool IsHostFormat(PixelFormat f) { return SampleSize(f) != 0; }

// A frame fetched from the host by index, given back when it goes.
class FetchedFrame {
public:
    // Asks for the frame by index, with a time to match: index 50 at 25 fps gives 2.0, and a zero
    // fps gives 0 instead of a division by zero. Without a handle from the host, Usable() is
    // false.
    FetchedFrame(IVideoHost* host, RenderInfo* info, int index, PixelFormat format) : m_host(host) {
        RenderInfo when{};
        when.size = 64;
        when.flags = info->flags | RI_FrameIndex;
        when.progress = info->progress;
        when.time = info->fps != 0 ? index / info->fps : 0;
        when.duration = info->duration;
        when.fps = info->fps;
        when.pixelAspect = 1.0;
        when.frameIndex = index;
        when.field = info->field;
        when.trailing = 1.0;
        std::memset(&m_params, 0, sizeof(m_params));
        m_params.format = format;
        m_params.bytesPerPixel = SampleSize(format);
        m_handle = host->GetFrame(&when, &m_params);
        if (m_handle) frame.Init(m_params);
    }
    ~FetchedFrame() {
        frame.Clear();
        if (m_handle) m_host->ReleaseFrame(m_handle, &m_params);
    }
    FetchedFrame(const FetchedFrame&) = delete;
    FetchedFrame& operator=(const FetchedFrame&) = delete;

    // A picture of one of the four formats with enough rows to measure.
    bool Usable() const {
        return m_handle && frame.data && frame.width > 0 && frame.height >= 4 && IsHostFormat(frame.format) &&
               frame.bytesPerPixel == SampleSize(frame.format);
    }
    CFrame frame;

private:
    IVideoHost* m_host;
    void* m_handle = nullptr;
    FrameParams m_params;
};

// Minus one tells a frame that could not be fetched from a black one, which measures 0.
constexpr Intensities kUnavailable{{-1, -1, -1, -1}};

bool Available(const Intensities& v) { return v.v[0] >= 0 && v.v[1] >= 0 && v.v[2] >= 0 && v.v[3] >= 0; }

float Sum(const Intensities& v) { return v.v[0] + v.v[1] + v.v[2] + v.v[3]; }

// num / den > c, with a zero denominator counting as ±infinity.
bool Exceeds(float num, float den, float c) {
    if (den == 0) return num > 0;
    return num / den > c;
}

// Whole threshold steps of a ratio, 0 unless positive.
int Steps(float num, float den) {
    if (den == 0) return num > 0 ? 1000000 : 0;
    const float q = num / den;
    if (!(q > 0)) return 0;
    return static_cast<int>(std::min(q, 1e6f));
}

// Brightness steps between an earlier value x and a later value y.
int LevelStep(float x, float y, float c, bool& steady) {
    // A step is c times the brighter value, so going up and coming back cancel out. With c = 0.06,
    // 0.2 to 0.4 gives 0.2 / 0.024 = 8 whole steps, and 0.4 to 0.2 gives -8.
    int rise = 0, fall = 0;
    if (!(x == 0 && y == 0)) {
        rise = Steps(y - x, c * y);
        fall = Steps(x - y, c * x);
    }
    steady = rise == fall;
    return rise - fall;
}

template <class S>
using Elem = std::remove_reference_t<decltype(S::r)>;

template <class S>
Intensities MeasureT(const CFrame& f) {
    Intensities out{{0, 0, 0, 0}};
    const int W = f.width, H = f.height, a = H / 4;
    if (W <= 0 || a <= 0) return out;
    constexpr bool kFloat = std::is_same<Elem<S>, float>::value;
    double acc[4] = {0, 0, 0, 0};
    for (int r = 0; r < H; ++r) {
        const S* row = reinterpret_cast<const S*>(f.data + static_cast<ptrdiff_t>(r) * f.stride);
        double sum = 0;
        if constexpr (kFloat) {
            for (int x = 0; x < W; ++x) sum += row[x].b * 0.113f + (row[x].g * 0.586f + row[x].r * 0.298f);
        } else {
            uint64_t s = 0;
            for (int x = 0; x < W; ++x) s += (76u * row[x].r + 149u * row[x].g + 30u * row[x].b) >> 8;
            sum = static_cast<double>(s);
        }
        // i counts rows from the bottom of the picture.
        const int i = f.flipped ? H - 1 - r : r;
        // A band has full weight over its own quarter and fades linearly across the neighbouring
        // ones. With H = 400, row i = 150 counts fully in band 1 and by half in bands 0 and 2.
        const double da = a;
        double w[4];
        if (i < a) {
            w[0] = 1, w[1] = i / da, w[2] = 0, w[3] = 0;
        } else if (i < 2 * a) {
            w[0] = (2 * a - i) / da, w[1] = 1, w[2] = (i - a) / da, w[3] = 0;
        } else if (i < 3 * a) {
            w[0] = 0, w[1] = (3 * a - i) / da, w[2] = 1, w[3] = (i - 2 * a) / da;
        } else {
            w[0] = 0, w[1] = 0, w[2] = (H - i) / da, w[3] = 1;
        }
        for (int k = 0; k < 4; ++k) acc[k] += w[k] * sum;
    }
    // The row weights of an outer band add up to about 1.5a, a full quarter and one ramp; an inner
    // band has two ramps and so 2a. Dividing by these turns the sums into averages.
    const double outer = 1.5 * W * a, inner = 2.0 * W * a;
    for (int k = 0; k < 4; ++k) {
        float v = static_cast<float>(acc[k] / (k == 0 || k == 3 ? outer : inner));
        if (!kFloat) v /= 255;
        out.v[k] = std::isfinite(v) ? v : 0.0f;  // unmeasurable pixels count as black
    }
    return out;
}

// A frame index from a time, clamped to the int range.
int IndexOf(double t) {
    if (!(t > INT_MIN / 2 && t < INT_MAX / 2)) return t > 0 ? INT_MAX / 2 : 0;
    return static_cast<int>(t);
}

void CopySource(CpuRender& r) { FlashCacheDetail::CopyPicture(r.src, r.dst); }

}  // namespace

// A frame that cannot be measured gives zeros, which IsDark takes as dark. Fetched frames pass
// FetchedFrame::Usable first, so theirs come out as unavailable instead.
Intensities CFlashRemoverPro::Measure(const CFrame& f) {
    if (!f.data || f.height < 4 || f.bytesPerPixel != SampleSize(f.format)) return Intensities{{0, 0, 0, 0}};
    switch (f.format) {
    case PF_BGRA8: return MeasureT<VideoSample>(f);
    case PF_ARGB8: return MeasureT<VideoSampleSwapped>(f);
    case PF_BGRA32F: return MeasureT<VideoSampleFloat>(f);
    case PF_ARGB32F: return MeasureT<VideoSampleSwappedFloat>(f);
    default: return Intensities{{0, 0, 0, 0}};
    }
}

Intensities CFlashRemoverPro::GetAverageIntensity(int frame, CFrame& image, unsigned id, const Footage& footage) {
    Intensities v;
    if (Lookup(id, footage, frame, v)) return v;
    v = Measure(image);
    Remember(id, footage, frame, v);
    return v;
}

// A failed fetch is not remembered, so the next call asks the host again.
Intensities CFlashRemoverPro::GetAverageIntensity(int frame, IVideoHost* host, RenderInfo* info, PixelFormat format,
                                                  unsigned id, const Footage& footage) {
    Intensities v;
    if (Lookup(id, footage, frame, v)) return v;
    if (!host || !info) return kUnavailable;
    {
        FetchedFrame fetched(host, info, frame, format);
        if (!fetched.Usable()) return kUnavailable;
        v = Measure(fetched.frame);
    }
    Remember(id, footage, frame, v);
    return v;
}

// Sensitivity works in tenths on a square curve, from 0.10 at 0 down to 0.01 at 1. For instance
// 0.45 is cut to 0.4 and gives (1 - 0.16) * 0.09 + 0.01 = 0.0856.
float CFlashRemoverPro::Threshold(float sensitivity) {
    const float s = std::trunc(std::min(std::max(sensitivity, 0.0f), 1.0f) * 10) / 10;
    return (1 - s * s) * 0.09f + 0.01f;
}

// Maps 0..1 onto 1..10 by truncating: 0.2 gives int(1.8) + 1 = 2, and 1.0 gives 10.
int CFlashRemoverPro::FrameLimit(float maxFrames) {
    const float v = std::min(std::max(maxFrames, 0.0f), 1.0f);
    return std::min(std::max(static_cast<int>(v * 9) + 1, 1), 10);
}

void CFlashRemoverPro::MarkFlashedFrame(CFrame& frame, unsigned colour) {
    Processors::CCanvas canvas;
    const double w = frame.width - 1, h = frame.height - 1;
    canvas.DrawSmoothedLine(&frame, 0, 0, w, h, colour);
    canvas.DrawSmoothedLine(&frame, 0, h, w, 0, colour);
}

CFlashRemoverPro::CFlashRemoverPro() = default;

int32_t CFlashRemoverPro::QueryInterface(const _GUID& iid, void** out) {
    if (iid == IID_EffectUniqueId) return AnswerQuery(out, static_cast<IEffectUniqueId*>(this));
    return TEffect::QueryInterface(iid, out);
}

// --- render --------------------------------------------------------------------

namespace {
// Red marks a frame that would be replaced, blue one found to be a flash but left alone because of
// the frame limit.
constexpr unsigned kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

void ShowSource(CpuRender& r, bool test, unsigned colour) {
    CopySource(r);
    if (test) CFlashRemoverPro::MarkFlashedFrame(r.dst, colour);
}
}  // namespace

bool CFlashRemoverPro::RenderAny(CpuRender& r) {
    const float sensitivity = r.params.Slider(0), maxFrames = r.params.Slider(1);
    if (!std::isfinite(sensitivity) || !std::isfinite(maxFrames)) return false;
    const Settings s{Threshold(sensitivity), FrameLimit(maxFrames), r.params.Check(2)};
    const HostInfo hostInfo = r.host->GetHostInfo();
    Footage footage;
    footage.sequence = hostInfo.sequenceId;
    footage.width = r.src.width;
    footage.height = r.src.height;
    footage.format = r.src.format;
    footage.field = r.info->field;
    footage.fps = r.info->fps;
    footage.duration = r.info->duration;
    if (hostInfo.flags & 1)
        RenderUsingTimeAccess(r, s, footage);
    else
        RenderUsingCache(r, s, footage);
    return true;
}

namespace {
int CurrentIndex(const RenderInfo& info) {
    if (info.flags & RI_FrameIndex) return info.frameIndex;
    // Without an index the time is rounded to the nearest frame: 1.0 s at 29.97 fps is 30.47 once
    // the half is added, so frame 30.
    return IndexOf(info.time * info.fps + 0.5);
}
}  // namespace

void CFlashRemoverPro::RenderUsingTimeAccess(CpuRender& r, const Settings& s, const Footage& footage) {
    const unsigned id = m_nId.load();
    const float c = s.c;
    // Frame arithmetic in 64 bits: the window may reach past the int range.
    const int64_t i0 = CurrentIndex(*r.info);
    const int64_t N = IndexOf(r.info->duration * r.info->fps + 0.5);
    const Intensities cur = GetAverageIntensity(static_cast<int>(i0), r.src, id, footage);
    if (IsDark(cur)) return CopySource(r);

    struct Sample {
        Intensities B;
        int L[4];
    };
    // f lies in 0..N - 1, within the int range.
    auto measure = [&](int64_t f) {
        return GetAverageIntensity(static_cast<int>(f), r.host, r.info, r.src.format, id, footage);
    };

    // Backward, then forward from the current frame until every band has
    // been steady for five steps (or the scan limit).
    std::vector<Sample> before, after;
    for (int dir = -1; dir <= 1; dir += 2) {
        std::vector<Sample>& out = dir < 0 ? before : after;
        Sample ref{cur, {0, 0, 0, 0}};
        int steady[4] = {0, 0, 0, 0};
        for (int64_t f = i0 + dir, n = 0; n < kMaxScan && (dir < 0 ? f >= 0 : f < N); f += dir, ++n) {
            const Intensities v = measure(f);
            // A frame that could not be measured carries on its neighbour's values and counts as
            // steady, so it neither adds a step nor keeps the scan going.
            Sample next = ref;
            if (Available(v)) {
                next.B = v;
                for (int k = 0; k < 4; ++k) {
                    // LevelStep wants the earlier frame first, so going backward swaps the
                    // arguments and subtracts: a frame 8 steps dimmer than the current one gets
                    // level -8.
                    bool flat;
                    if (dir < 0)
                        next.L[k] = ref.L[k] - LevelStep(v.v[k], ref.B.v[k], c, flat);
                    else
                        next.L[k] = ref.L[k] + LevelStep(ref.B.v[k], v.v[k], c, flat);
                    steady[k] = flat ? steady[k] + 1 : 0;
                }
                ref = next;
            } else {
                for (int& st : steady) ++st;
            }
            out.push_back(next);
            if (steady[0] > 4 && steady[1] > 4 && steady[2] > 4 && steady[3] > 4) break;
        }
    }
    // F is the frame number of win[0], so win[j] is frame F + j from here on. `before` was
    // gathered outward and is reversed into time order.
    const int64_t F = i0 - static_cast<int64_t>(before.size());
    const int n = static_cast<int>(before.size() + after.size()) + 1;
    std::vector<Sample> win;
    win.reserve(n);
    win.insert(win.end(), before.rbegin(), before.rend());
    win.push_back(Sample{cur, {0, 0, 0, 0}});
    win.insert(win.end(), after.begin(), after.end());

    // Flags per band: a rise above the window's start that falls back
    // within 7 frames.
    std::vector<char> flagged(n, 0);
    std::vector<char> cand(n), settled(n);
    for (int k = 0; k < 4; ++k) {
        auto L = [&](int j) { return win[j].L[k]; };
        auto B = [&](int j) { return win[j].B.v[k]; };
        std::fill(cand.begin(), cand.end(), 0);
        std::fill(settled.begin(), settled.end(), 0);
        // Forward pass: o is the last frame before a rise. The rise frame becomes a settled
        // candidate; later ones are candidates while they stay brighter than frame o by more than
        // c and less than 7 frames from it.
        int o = -1;
        for (int j = 0; j < n - 1; ++j) {
            char& cj = cand[j + 1];
            char& sj = settled[j + 1];
            cj = sj = 0;
            if (L(j + 1) > L(j)) {
                if (L(j + 1) > L(0)) {
                    if (o < 0) o = j;
                    cj = sj = 1;
                }
            } else if (o < 0) {
            } else if (Exceeds(B(j + 1) - B(o), B(j + 1), c)) {
                if ((j + 1) - o < 7)
                    cj = 1;
                else
                    o = -1;
            } else {
                o = -1;
            }
        }
        // Backward pass, the mirror image: e is the first frame after a fall, and a frame left
        // unsettled needs both passes to agree. With levels 0, 0, 8, 8, 0, 0, frame 2 is settled
        // as the rise, frame 3 passes both ways, and these two end up flagged.
        int e = -1;
        for (int j = n - 2; j >= 0; --j) {
            bool b = false;
            if (L(j) > L(j + 1)) {
                if (L(j) > L(n - 1)) {
                    if (e < 0) e = j + 1;
                    b = true;
                }
            } else if (e < 0) {
            } else if (Exceeds(B(j) - B(e), B(j), c)) {
                b = e - j < 7;
                if (!b) e = -1;
            } else {
                e = -1;
            }
            if (!settled[j]) {
                cand[j] = cand[j] && b;
                settled[j] = 1;
            }
        }
        for (int j = 0; j < n; ++j)
            if (cand[j] && settled[j]) flagged[j] = 1;
    }

    const int c0 = static_cast<int>(i0 - F);
    if (!flagged[c0]) return CopySource(r);
    // Finds the flagged run around the current frame, j0..j1 inclusive after the decrement below.
    // win[0] is never a candidate, so the frame before the run is inside the window.
    int j0 = c0, j1 = c0;
    while (j0 > 0 && flagged[j0 - 1]) --j0;
    while (j1 < n && flagged[j1]) ++j1;
    if (j1 >= n || i0 + 1 >= N) return CopySource(r);  // the run reaches the end of what was seen
    --j1;
    const int64_t R0 = F + j0, R1 = F + j1;

    // The brightest M frames of the run are replaced.
    std::vector<char> picked(n, 0);
    // Ties go to the earlier frame because the comparison is strict. In a run of three with M = 2
    // the dimmest frame is kept and can stand in for its neighbours.
    for (int m = 0; m < s.M; ++m) {
        int best = -1;
        for (int j = j0; j <= j1; ++j)
            if (!picked[j] && (best < 0 || Sum(win[j].B) > Sum(win[best].B))) best = j;
        if (best < 0) break;
        picked[best] = 1;
    }
    if (!picked[c0]) return ShowSource(r, s.test, kBlue);

    const int64_t P = std::max<int64_t>(R0 - 1, 0), Q = std::min(R1 + 1, N - 1);
    int64_t replacement = P;
    // Looks outward in pairs for the nearest frame that is not itself to be replaced. In a run
    // 10..12 with all three picked, frame 11 gets 9 and frame 12 gets 13. If both sides are free
    // the dimmer one wins, and a tie goes to the earlier.
    for (int64_t d = 1; i0 - d >= R0; ++d) {
        if (i0 + d > R1) {
            replacement = Q;
            break;
        }
        const int64_t a = i0 - d, b = i0 + d;
        const bool pa = picked[a - F], pb = picked[b - F];
        if (pa && pb) continue;
        if (pa) replacement = b;
        else if (pb) replacement = a;
        else replacement = Sum(win[b - F].B) >= Sum(win[a - F].B) ? a : b;
        break;
    }
    replacement = std::min(std::max<int64_t>(replacement, 0), std::max<int64_t>(N - 1, 0));

    FetchedFrame fetched(r.host, r.info, static_cast<int>(replacement), r.src.format);
    if (!fetched.Usable() || fetched.frame.width != r.src.width || fetched.frame.height != r.src.height ||
        fetched.frame.format != r.src.format)
        return CopySource(r);
    // Coming after the fetch, the red mark shows only when a matching replacement was to be had.
    if (s.test) return ShowSource(r, true, kRed);
    FlashCacheDetail::CopyPicture(fetched.frame, r.dst);
}

void CFlashRemoverPro::RenderUsingCache(CpuRender& r, const Settings& s, const Footage& footage) {
    const unsigned id = m_nId.load();
    CEffectsLibCacheMT<FlashInfo>* cache = GetCache(id, r.info->field);
    if (!cache) return CopySource(r);
    // Leave's destructor calls EndUsage, so each return below closes the usage begun here.
    cache->BeginUsage(r.host);
    struct Leave {
        CEffectsLibCacheMT<FlashInfo>* c;
        ~Leave() { c->EndUsage(); }
    } leave{cache};

    const float c = s.c;
    const int i0 = CurrentIndex(*r.info);
    const Intensities cur = GetAverageIntensity(i0, r.src, id, footage);
    FlashInfo current{i0, {cur.v[0], cur.v[1], cur.v[2], cur.v[3]}};

    int t = cache->UserData(0).frame, u = cache->UserData(1).frame;
    // The history counts only if slot 0 holds the frame just before this one, or this one drawn
    // again. Frame 0, a changed preset, an empty slot or a jump starts over with the current frame
    // in both slots. The 64-bit step keeps i0 - 1 from overflowing.
    if (i0 == 0 || cache->IsCurrentPresetDiffersWithStoredInCache(r.host) || t < 0 ||
        (t != int64_t{i0} - 1 && t != i0) ||
        (u >= 0 && u > i0)) {
        cache->SetFrame(r.src, 0, &current);
        cache->SetFrame(r.src, 1, &current);
        cache->SaveCurrentPreset(r.host, this);
        t = u = i0;
    }
    // These are read before slot 0 is overwritten, or p would compare the frame with itself.
    const FlashInfo p = cache->UserData(0), g = cache->UserData(1);
    const bool dark = IsDark(cur);
    bool rise = false, fall = false, near = !dark;
    if (dark) near = false;
    for (int k = 0; k < 4 && !dark; ++k) {
        rise = rise || Exceeds(cur.v[k] - p.v[k], cur.v[k], c);
        if (Exceeds(cur.v[k] - g.v[k], cur.v[k], c)) near = false;
    }
    for (int k = 0; k < 4 && !dark && !rise; ++k) fall = fall || Exceeds(p.v[k] - cur.v[k], p.v[k], c);
    cache->SetFrame(r.src, 0, &current);

    // A rise starts a flash, and the second part keeps it going while the last good frame is at
    // most 6 back. With good frame 9 and a jump at 10, frames 11 to 15 still count if they stay
    // bright, and 16 is taken as the new normal.
    const bool flash = rise || (t != u && !fall && !near && int64_t{i0} - u <= 6);
    if (flash) {
        // The limit is measured from the last good frame: with M = 2 and good frame 9, frames 10
        // and 11 are replaced and 12 passes unchanged.
        if (u < 0 || std::abs(int64_t{u} - i0) > s.M) return ShowSource(r, s.test, kBlue);
        if (s.test) {
            CFrame probe;
            if (!probe.Init(r.src.width, r.src.height, r.src.bytesPerPixel, &r.allocator, r.src.format,
                            r.src.flipped, r.src.premultiplied) ||
                !cache->GetFrame(1, probe))
                return CopySource(r);
            return ShowSource(r, true, kRed);
        }
        if (!cache->GetFrame(1, r.dst)) CopySource(r);
        return;
    }
    if (dark) {
        cache->Reset(0xFFFFFFFF);
        return CopySource(r);
    }
    CopySource(r);
    // Apart from a restart, only a frame that passed as normal gets into slot 1, so a detected
    // flash does not become the replacement for later frames.
    cache->SetFrame(r.src, 1, &current);
}
