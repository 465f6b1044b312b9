#include "NoiseReducer.h"

#include "Processors.h"
#include "ipp_bilateral.h"
#include "ipp_edges.h"
#include "ipp_wavelet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace EffectTable;

const ParamDef CNoiseReducer::s_Params[2] = {
    Slider("Reduction", 0, 100, 0.128f, 0, 0, 48, 30),
    Slider("Edges", 0, 100, 0.032f, 66, 0, 48, 30),
};

const char* const CNoiseReducer::s_szToolTips[2] = {"Sets the amount of noise reduction",
                                                    "Increases sensitivity to edges in the image"};

const char* const CNoiseReducer::s_szPresetNames[5] = {"Reset to None", "Light", "Maximum", "Painted", "Strong"};

const uint64_t CNoiseReducer::s_llPresetData[5][2] = {
    {Float(0.0f), Float(0.0f)}, {Float(0.13f), Float(0.78f)}, {Float(1.0f), Float(1.0f)},
    {Float(1.0f), Float(0.0f)}, {Float(0.455f), Float(0.78f)},
};

CNoiseReducer::CNoiseReducer() = default;

CNoiseReducer::Settings CNoiseReducer::Derive(float reduction, float edges) {
    const float s = reduction * 0.7f * 40 + 0.05f;
    Settings out;
    out.valueVariance = s * s;
    out.positionVariance = out.valueVariance > 0 ? out.valueVariance / 10 : 10.0f;
    out.cannyLow = std::max(0.0f, 1 - edges) * 255;
    out.cannyHigh = 1.5f * out.cannyLow;
    return out;
}

int CNoiseReducer::Window(int width) {
    int window = static_cast<int>(static_cast<double>(static_cast<float>(width) / 240.0f) * 3.0);
    return std::max(window, 3) | 1;
}

namespace {

// The four-tap Daubechies filters scaled to sum 1 (forward) and their
// reverses (inverse): a round trip gives a quarter of the plane.
const Ipp32f kForwardLow[4] = {0.3415064f, 0.5915064f, 0.1584937f, -0.0915064f};
const Ipp32f kForwardHigh[4] = {-0.0915064f, -0.1584937f, 0.5915064f, -0.3415064f};
const Ipp32f kInverseLow[4] = {-0.0915064f, 0.1584937f, 0.5915064f, 0.3415064f};
const Ipp32f kInverseHigh[4] = {-0.3415064f, 0.5915064f, -0.1584937f, -0.0915064f};
constexpr int kTaps = 4, kAnchor = 2;

template <class T>
T* Row(CFrame& f, int y) {
    return reinterpret_cast<T*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
}

int Wrap(int i, int n) { return ((i % n) + n) % n; }

// An owned plane through the allocator.
bool Plane(CFrame& f, int w, int h, PixelFormat format, MemoryAllocator* allocator) {
    const int bytes = format == PF_Plane32F ? 4 : format == PF_Plane8 ? 1 : 2;
    return f.Init(w, h, bytes, allocator, format, true, false);
}

struct WaveletSpecs {
    IppiWTFwdSpec_32f_C1R* fwd = nullptr;
    IppiWTInvSpec_32f_C1R* inv = nullptr;
    ~WaveletSpecs() {
        if (fwd) ippiWTFwdFree_32f_C1R(fwd);
        if (inv) ippiWTInvFree_32f_C1R(inv);
    }
};

// Copies a w x h block of src at (x, y) into dst at (border, border) (unless
// it is already there) and wraps it around into dst's border.
template <class T>
bool WrapBorder(CFrame& src, int x, int y, int w, int h, CFrame& dst, int border) {
    if (!src.data || !dst.data || w <= 0 || h <= 0 || border < 0) return false;
    if (x < 0 || y < 0 || x + w > src.width || y + h > src.height) return false;
    if (dst.width < w + 2 * border || dst.height < h + 2 * border) return false;
    const bool same = src.data == dst.data;
    if (!same || x != border || y != border)
        for (int j = 0; j < h; ++j) std::copy_n(Row<T>(src, y + j) + x, w, Row<T>(dst, border + j) + border);
    for (int j = -border; j < h + border; ++j) {
        T* out = Row<T>(dst, border + j);
        const T* in = Row<T>(dst, border + Wrap(j, h)) + border;
        for (int i = -border; i < 0; ++i) out[border + i] = in[Wrap(i, w)];
        for (int i = w; i < w + border; ++i) out[border + i] = in[Wrap(i, w)];
        if (j < 0 || j >= h) std::copy_n(in, w, out + border);
    }
    return true;
}

// v rounded and clamped to a byte; NaN gives 0. Written with plain
// comparisons so that loops of it vectorise.
inline uint8_t Round8(float v) {
    const float r = v + 0.5f, low = r > 0.0f ? r : 0.0f;
    return static_cast<uint8_t>(static_cast<int>(low < 255.0f ? low : 255.0f));
}

// Everything one plane's denoising needs, made once a frame for every plane
// of the same size and terms.
struct Workspace {
    int W = 0, H = 0, t = 0, Wh = 0, Hh = 0, Wb = 0, Hb = 0;
    IppiSize bandRoi{}, kernel{};
    std::unique_ptr<unsigned char, decltype(&std::free)> buffer{nullptr, &std::free};
    IppiFilterBilateralSpec* spec = nullptr;
    WaveletSpecs wt;
    // The plane inside a wrapped ring of one (the forward transform's
    // input), the bands, the bands as bytes inside a wrapped ring of t (the
    // bilateral filter's input), and the filter's and detector's planes.
    CFrame padded, bands[4], bands8[4], smoothed, edges, dx, dy;

    bool Make(MemoryAllocator* allocator, int w, int h, float valueVariance, float positionVariance, int window) {
        W = w;
        H = h;
        t = window >> 1;
        Wh = W >> 1;
        Hh = H >> 1;
        Wb = Wh + 2 * t;
        Hb = Hh + 2 * t;
        bandRoi = {Wh, Hh};
        kernel = {window, window};
        int bytes = 0;
        if (ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilaGauss, bandRoi, kernel, &bytes) != ippStsNoErr)
            return false;
        buffer.reset(static_cast<unsigned char*>(std::malloc(bytes)));
        if (!buffer) return false;
        spec = reinterpret_cast<IppiFilterBilateralSpec*>(buffer.get());
        if (ippiFilterBilateralInit_8u_C1R(ippiFilterBilaGauss, bandRoi, kernel, valueVariance + 1,
                                           positionVariance + 1, 1, spec) != ippStsNoErr)
            return false;
        if (ippiWTFwdInitAlloc_32f_C1R(&wt.fwd, kForwardLow, kTaps, kAnchor, kForwardHigh, kTaps, kAnchor) !=
                ippStsNoErr ||
            ippiWTInvInitAlloc_32f_C1R(&wt.inv, kInverseLow, kTaps, kAnchor, kInverseHigh, kTaps, kAnchor) !=
                ippStsNoErr)
            return false;
        bool made = Plane(padded, W + 2, H + 2, PF_Plane32F, allocator) &&
                    Plane(smoothed, Wh, Hh, PF_Plane8, allocator) && Plane(edges, Wh, Hh, PF_Plane8, allocator) &&
                    dx.Init(Wh, Hh, 2, allocator, PF_Plane8, true, false) &&
                    dy.Init(Wh, Hh, 2, allocator, PF_Plane8, true, false);
        for (int b = 0; made && b < 4; ++b)
            made = Plane(bands[b], Wh, Hh, PF_Plane32F, allocator) && Plane(bands8[b], Wb, Hb, PF_Plane8, allocator);
        return made;
    }

    // The plane's pixels inside the ring of padded.
    bool Interior(CFrame& view) { return view.Init(&padded, 1, 1, W, H, padded.flipped, false); }

    // Denoises the plane in padded's interior into out (W x H, which may be
    // that interior).
    bool Run(CFrame& out, float cannyLow, float cannyHigh, bool keepEdges, bool unitRange);
};

bool Workspace::Run(CFrame& out, float cannyLow, float cannyHigh, bool keepEdges, bool unitRange) {
    if (unitRange)
        for (int y = 1; y <= H; ++y)
            for (float *p = Row<float>(padded, y) + 1, *e = p + W; p < e; ++p) *p *= 255;

    // Forward transform of the periodic plane.
    if (!WrapBorder<float>(padded, 1, 1, W, H, padded, 1)) return false;
    auto at = [](CFrame& f, int x, int y) { return Row<float>(f, y) + x; };
    if (ippiWTFwd_32f_C1R(at(padded, 1, 1), padded.stride, at(bands[0], 0, 0), bands[0].stride, at(bands[1], 0, 0),
                          bands[1].stride, at(bands[2], 0, 0), bands[2].stride, at(bands[3], 0, 0), bands[3].stride,
                          bandRoi, wt.fwd) != ippStsNoErr)
        return false;

    // Detail bands to 0..240: x -> (x + |m|) s with s = 120 / max(|m|, M).
    // A flat band (all 0) keeps s = 0 and stays 0.
    // Byte stores may alias the members: the loops below work on copies.
    const int wh = Wh, hh = Hh;
    float scale[4] = {1, 0, 0, 0}, offset[4] = {0, 0, 0, 0};
    for (int b = 1; b < 4; ++b) {
        // Extremes in lanes (NaN never enters one), then across the lanes.
        constexpr int kLanes = 8;
        float lowest[kLanes] = {}, highest[kLanes] = {};
        for (int y = 0; y < hh; ++y) {
            const float* p = Row<float>(bands[b], y);
            int x = 0;
            for (; x + kLanes <= wh; x += kLanes)
                for (int k = 0; k < kLanes; ++k) {
                    lowest[k] = std::min(lowest[k], p[x + k]);
                    highest[k] = std::max(highest[k], p[x + k]);
                }
            for (; x < wh; ++x) {
                lowest[0] = std::min(lowest[0], p[x]);
                highest[0] = std::max(highest[0], p[x]);
            }
        }
        float m = 0, M = 0;
        for (int k = 0; k < kLanes; ++k) {
            m = std::min(m, lowest[k]);
            M = std::max(M, highest[k]);
        }
        const float range = std::max(std::fabs(m), M);
        if (!(range > 0) || !std::isfinite(range)) continue;
        scale[b] = 120 / range;
        offset[b] = std::fabs(m);
    }
    for (int b = 0; b < 4; ++b) {
        const float s = scale[b], o = offset[b];
        for (int y = 0; y < hh; ++y) {
            const float* in = Row<float>(bands[b], y);
            uint8_t* out = Row<uint8_t>(bands8[b], t + y) + t;
            if (b == 0)
                for (int x = 0; x < wh; ++x) out[x] = Round8(in[x]);
            else
                for (int x = 0; x < wh; ++x) out[x] = Round8((in[x] + o) * s);
        }
        if (!WrapBorder<uint8_t>(bands8[b], t, t, Wh, Hh, bands8[b], t)) return false;
    }

    // Edges of the approximation.
    auto at8 = [](CFrame& f, int x, int y) { return Row<uint8_t>(f, y) + x; };
    if (ippiFilterSobelVertBorder_8u16s_C1R(at8(bands8[0], t, t), bands8[0].stride, Row<Ipp16s>(dx, 0), dx.stride,
                                            bandRoi, ippBorderRepl, 0) != ippStsNoErr ||
        ippiFilterSobelHorizBorder_8u16s_C1R(at8(bands8[0], t, t), bands8[0].stride, Row<Ipp16s>(dy, 0), dy.stride,
                                             bandRoi, ippBorderRepl, 0) != ippStsNoErr ||
        ippiCanny_16s8u_C1R(Row<Ipp16s>(dx, 0), dx.stride, Row<Ipp16s>(dy, 0), dy.stride, edges.data, edges.stride,
                            bandRoi, cannyLow, cannyHigh) != ippStsNoErr)
        return false;

    // Smooth every band (edges keep their unfiltered values) and take it
    // back to float, the detail bands to their own range.
    for (int b = 0; b < 4; ++b) {
        if (ippiFilterBilateral_8u_C1R(at8(bands8[b], t, t), bands8[b].stride, smoothed.data, smoothed.stride,
                                       bandRoi, kernel, spec) != ippStsNoErr)
            return false;
        const float s = scale[b], o = offset[b];
        for (int y = 0; y < hh; ++y) {
            const uint8_t* e = Row<uint8_t>(edges, y);
            const uint8_t* raw = at8(bands8[b], t, t + y);
            uint8_t* v = Row<uint8_t>(smoothed, y);
            if (keepEdges)
                for (int x = 0; x < wh; ++x) {
                    const uint8_t kept = e[x] ? raw[x] : v[x];
                    v[x] = kept;
                }
            float* f = Row<float>(bands[b], y);
            if (b == 0)
                for (int x = 0; x < wh; ++x) f[x] = float(v[x]);
            else if (s > 0)
                for (int x = 0; x < wh; ++x) f[x] = float(v[x]) / s - o;
            else
                std::fill_n(f, wh, 0.0f);
        }
    }

    // The inverse transform into the plane one pixel in.
    if (ippiWTInv_32f_C1R(at(bands[0], 0, 0), bands[0].stride, at(bands[1], 0, 0), bands[1].stride, at(bands[2], 0, 0),
                          bands[2].stride, at(bands[3], 0, 0), bands[3].stride, {Wh - 1, Hh - 1}, at(out, 1, 1),
                          out.stride, wt.inv) != ippStsNoErr)
        return false;

    // The scaled taps lose a factor 4 over the round trip; 4.1 gives it back
    // with 2.5% to spare.
    const float gain = unitRange ? 4.1f / 255 : 4.1f;
    for (int y = 0; y < H; ++y)
        for (float *p = Row<float>(out, y), *e = p + W; p < e; ++p) *p *= gain;
    return Processors::CFillBorder().Process(&out, &out, 2, 2);
}

}  // namespace

bool CNoiseReducer::CopyWrapBorder(CFrame& src, int x, int y, int w, int h, CFrame& dst, int border) {
    return WrapBorder<float>(src, x, y, w, h, dst, border);
}

bool CNoiseReducer::Filter_32fC1R(MemoryAllocator* allocator, CFrame* plane, float valueVariance,
                                  float positionVariance, int window, float cannyLow, float cannyHigh,
                                  bool keepEdges, bool unitRange) {
    if (!plane || !plane->data || plane->format != PF_Plane32F || plane->bytesPerPixel != 4) return false;
    const int W = plane->width, H = plane->height;
    if (W < 5 || H < 5 || window < 1 || window > 1023) return false;
    if (!std::isfinite(cannyLow) || !std::isfinite(cannyHigh)) return false;
    Workspace work;
    if (!work.Make(allocator, W, H, valueVariance, positionVariance, window)) return false;
    if (!WrapBorder<float>(*plane, 0, 0, W, H, work.padded, 1)) return false;
    return work.Run(*plane, cannyLow, cannyHigh, keepEdges, unitRange);
}

bool CNoiseReducer::DenoiseFilter(MemoryAllocator* allocator, CFrame* src, CFrame* dst, float valueVariance,
                                  float positionVariance, float cannyLow, float cannyHigh, bool keepEdges) {
    if (!src || !dst || !src->data || !dst->data) return false;
    if (dst->width < src->width || dst->height < src->height) return false;
    if (src->format != dst->format || src->bytesPerPixel != dst->bytesPerPixel) return false;
    const PixelFormat format = src->format;
    if (format != PF_BGRA8 && format != PF_ARGB8 && format != PF_BGRA32F && format != PF_ARGB32F) return false;
    const int W = src->width, H = src->height;
    if (W < 5 || H < 5) return false;
    if (!std::isfinite(cannyLow) || !std::isfinite(cannyHigh)) return false;
    const int window = Window(W);
    const bool wide = src->bytesPerPixel == 16;
    const int alpha = IsAlphaFirst(format) ? 0 : 3;
    const int channels[3] = {alpha == 3 ? 2 : 1, alpha == 3 ? 1 : 2, alpha == 3 ? 0 : 3};  // R, G, B

    // Each plane is denoised in the workspace's padded plane; the results
    // wait in planes of their own until all three are done, so that a
    // failure leaves dst as it was.
    Workspace work;
    if (!work.Make(allocator, W, H, valueVariance, positionVariance, window)) return false;
    CFrame interior, results[3];
    if (!work.Interior(interior)) return false;
    for (int c = 0; c < 3; ++c)
        if (!Plane(results[c], W, H, wide ? PF_Plane32F : PF_Plane8, allocator)) return false;
    for (int c = 0; c < 3; ++c) {
        if (wide) {
            if (!Processors::CCopyPlane().Process(src, &interior, channels[c], 0)) return false;
        } else {
            // The channel's bytes wait in the result plane, then become floats.
            if (!Processors::CCopyPlane().Process(src, &results[c], channels[c], 0)) return false;
            for (int y = 0; y < H; ++y)
                std::copy_n(Row<uint8_t>(results[c], y), W, Row<float>(interior, y));
        }
        if (!work.Run(interior, cannyLow, cannyHigh, keepEdges, wide)) return false;
        for (int y = 0; y < H; ++y) {
            const float* in = Row<float>(interior, y);
            if (wide) {
                std::copy_n(in, W, Row<float>(results[c], y));
            } else {
                uint8_t* out = Row<uint8_t>(results[c], y);
                for (int x = 0; x < W; ++x) out[x] = Round8(in[x]);
            }
        }
    }
    if (!Processors::CCopyPlane().Process(src, dst, alpha, alpha)) return false;
    for (int c = 0; c < 3; ++c)
        if (!Processors::CCopyPlane().Process(&results[c], dst, 0, channels[c])) return false;
    return true;
}

template <class Sample>
bool CNoiseReducer::RenderT(CpuRender& r) {
    const float reduction = r.params.Slider(0), edges = r.params.Slider(1);
    if (!std::isfinite(reduction) || !std::isfinite(edges)) return false;
    const Settings s = Derive(reduction, edges);
    return DenoiseFilter(&r.allocator, &r.src, &r.dst, s.valueVariance, s.positionVariance, s.cannyLow, s.cannyHigh,
                         true);
}
