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

}  // namespace

bool CNoiseReducer::CopyWrapBorder(CFrame& src, int x, int y, int w, int h, CFrame& dst, int border) {
    if (!src.data || !dst.data || w <= 0 || h <= 0 || border < 0) return false;
    if (x < 0 || y < 0 || x + w > src.width || y + h > src.height) return false;
    if (dst.width < w + 2 * border || dst.height < h + 2 * border) return false;
    const bool same = src.data == dst.data;
    if (!same || x != border || y != border)
        for (int j = 0; j < h; ++j) std::copy_n(Row<float>(src, y + j) + x, w, Row<float>(dst, border + j) + border);
    for (int j = -border; j < h + border; ++j) {
        float* out = Row<float>(dst, border + j);
        const float* in = Row<float>(dst, border + Wrap(j, h)) + border;
        for (int i = -border; i < 0; ++i) out[border + i] = in[Wrap(i, w)];
        for (int i = w; i < w + border; ++i) out[border + i] = in[Wrap(i, w)];
        if (j < 0 || j >= h) std::copy_n(in, w, out + border);
    }
    return true;
}

bool CNoiseReducer::Filter_32fC1R(MemoryAllocator* allocator, CFrame* plane, float valueVariance,
                                  float positionVariance, int window, float cannyLow, float cannyHigh,
                                  bool keepEdges, bool unitRange) {
    if (!plane || !plane->data || plane->format != PF_Plane32F || plane->bytesPerPixel != 4) return false;
    const int W = plane->width, H = plane->height;
    if (W < 5 || H < 5 || window < 1 || window > 1023) return false;
    if (!std::isfinite(cannyLow) || !std::isfinite(cannyHigh)) return false;
    CFrame& P = *plane;
    const int t = window >> 1, Wh = W >> 1, Hh = H >> 1, Wb = Wh + 2 * t, Hb = Hh + 2 * t;
    const IppiSize bandRoi{Wh, Hh}, kernel{window, window};

    if (unitRange)
        for (int y = 0; y < H; ++y)
            for (float *p = Row<float>(P, y), *e = p + W; p < e; ++p) *p *= 255;

    // Set-up: the bilateral filter of the bands, the transforms, and every
    // working plane.
    int bytes = 0;
    if (ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilaGauss, bandRoi, kernel, &bytes) != ippStsNoErr)
        return false;
    std::unique_ptr<unsigned char, decltype(&std::free)> buffer(static_cast<unsigned char*>(std::malloc(bytes)),
                                                                 &std::free);
    if (!buffer) return false;
    auto* spec = reinterpret_cast<IppiFilterBilateralSpec*>(buffer.get());
    if (ippiFilterBilateralInit_8u_C1R(ippiFilterBilaGauss, bandRoi, kernel, valueVariance + 1, positionVariance + 1,
                                       1, spec) != ippStsNoErr)
        return false;
    WaveletSpecs wt;
    if (ippiWTFwdInitAlloc_32f_C1R(&wt.fwd, kForwardLow, kTaps, kAnchor, kForwardHigh, kTaps, kAnchor) != ippStsNoErr ||
        ippiWTInvInitAlloc_32f_C1R(&wt.inv, kInverseLow, kTaps, kAnchor, kInverseHigh, kTaps, kAnchor) != ippStsNoErr)
        return false;
    CFrame padded, bands[4], bands8[4], saved[4], smoothed, edges, dx, dy;
    bool made = Plane(padded, W + 2, H + 2, PF_Plane32F, allocator) && Plane(smoothed, Wb, Hb, PF_Plane8, allocator) &&
                Plane(edges, Wb, Hb, PF_Plane8, allocator) && dx.Init(Wh, Hh, 2, allocator, PF_Plane8, true, false) &&
                dy.Init(Wh, Hh, 2, allocator, PF_Plane8, true, false);
    for (int b = 0; made && b < 4; ++b)
        made = Plane(bands[b], Wb, Hb, PF_Plane32F, allocator) && Plane(bands8[b], Wb, Hb, PF_Plane8, allocator) &&
               (!keepEdges || Plane(saved[b], Wb, Hb, PF_Plane8, allocator));
    if (!made) return false;

    // Forward transform of the periodic plane into the bands' interiors.
    if (!CopyWrapBorder(P, 0, 0, W, H, padded, 1)) return false;
    auto at = [](CFrame& f, int x, int y) { return Row<float>(f, y) + x; };
    if (ippiWTFwd_32f_C1R(at(padded, 1, 1), padded.stride, at(bands[0], t, t), bands[0].stride, at(bands[1], t, t),
                          bands[1].stride, at(bands[2], t, t), bands[2].stride, at(bands[3], t, t), bands[3].stride,
                          bandRoi, wt.fwd) != ippStsNoErr)
        return false;
    for (CFrame& band : bands)
        if (!CopyWrapBorder(band, t, t, Wh, Hh, band, t)) return false;

    // Detail bands to 0..240: x -> (x + |m|) s with s = 120 / max(|m|, M).
    // A flat band (all 0) keeps s = 0 and stays 0.
    float scale[4] = {1, 0, 0, 0}, offset[4] = {0, 0, 0, 0};
    for (int b = 1; b < 4; ++b) {
        float m = 0, M = 0;
        for (int y = 0; y < Hb; ++y)
            for (const float *p = Row<float>(bands[b], y), *e = p + Wb; p < e; ++p) {
                m = std::min(m, *p);
                M = std::max(M, *p);
            }
        const float range = std::max(std::fabs(m), M);
        if (!(range > 0) || !std::isfinite(range)) continue;
        scale[b] = 120 / range;
        offset[b] = std::fabs(m);
    }
    for (int b = 0; b < 4; ++b)
        for (int y = 0; y < Hb; ++y) {
            const float* in = Row<float>(bands[b], y);
            uint8_t* out = Row<uint8_t>(bands8[b], y);
            for (int x = 0; x < Wb; ++x) {
                const float v = b == 0 ? in[x] : (in[x] + offset[b]) * scale[b];
                out[x] = static_cast<uint8_t>(std::min(std::max(v + 0.5f, 0.0f), 255.0f));
            }
        }

    // Edges of the approximation (0 outside its interior).
    auto at8 = [](CFrame& f, int x, int y) { return Row<uint8_t>(f, y) + x; };
    auto at16 = [](CFrame& f, int x, int y) { return Row<Ipp16s>(f, y) + x; };
    for (int y = 0; y < Hb; ++y) std::fill_n(Row<uint8_t>(edges, y), Wb, 0);
    if (ippiFilterSobelVertBorder_8u16s_C1R(at8(bands8[0], t, t), bands8[0].stride, at16(dx, 0, 0), dx.stride, bandRoi,
                                            ippBorderRepl, 0) != ippStsNoErr ||
        ippiFilterSobelHorizBorder_8u16s_C1R(at8(bands8[0], t, t), bands8[0].stride, at16(dy, 0, 0), dy.stride,
                                             bandRoi, ippBorderRepl, 0) != ippStsNoErr ||
        ippiCanny_16s8u_C1R(at16(dx, 0, 0), dx.stride, at16(dy, 0, 0), dy.stride, at8(edges, t, t), edges.stride,
                            bandRoi, cannyLow, cannyHigh) != ippStsNoErr)
        return false;

    // Smooth every band; edges keep their unfiltered values.
    for (int b = 0; b < 4; ++b) {
        if (keepEdges && !Processors::CCopy().Process(&bands8[b], &saved[b])) return false;
        if (ippiFilterBilateral_8u_C1R(at8(bands8[b], t, t), bands8[b].stride, at8(smoothed, t, t), smoothed.stride,
                                       bandRoi, kernel, spec) != ippStsNoErr)
            return false;
        for (int y = t; y < t + Hh; ++y) std::copy_n(at8(smoothed, t, y), Wh, at8(bands8[b], t, y));
        if (keepEdges)
            for (int y = 0; y < Hb; ++y) {
                const uint8_t* e = Row<uint8_t>(edges, y);
                const uint8_t* s = Row<uint8_t>(saved[b], y);
                uint8_t* out = Row<uint8_t>(bands8[b], y);
                for (int x = 0; x < Wb; ++x)
                    if (e[x]) out[x] = s[x];
            }
    }

    // Back to float, detail bands to their own range, and the inverse
    // transform into the plane one pixel in.
    for (int b = 0; b < 4; ++b)
        for (int y = 0; y < Hb; ++y) {
            const uint8_t* in = Row<uint8_t>(bands8[b], y);
            float* out = Row<float>(bands[b], y);
            for (int x = 0; x < Wb; ++x)
                out[x] = b == 0 ? float(in[x]) : scale[b] > 0 ? float(in[x]) / scale[b] - offset[b] : 0.0f;
        }
    if (ippiWTInv_32f_C1R(at(bands[0], t, t), bands[0].stride, at(bands[1], t, t), bands[1].stride, at(bands[2], t, t),
                          bands[2].stride, at(bands[3], t, t), bands[3].stride, {Wh - 1, Hh - 1}, at(P, 1, 1),
                          P.stride, wt.inv) != ippStsNoErr)
        return false;

    // The scaled taps lose a factor 4 over the round trip; 4.1 gives it back
    // with 2.5% to spare.
    const float gain = unitRange ? 4.1f / 255 : 4.1f;
    for (int y = 0; y < H; ++y)
        for (float *p = Row<float>(P, y), *e = p + W; p < e; ++p) *p *= gain;
    return Processors::CFillBorder().Process(&P, &P, 2, 2);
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
    const int window = Window(W);
    const bool wide = src->bytesPerPixel == 16;
    const int alpha = IsAlphaFirst(format) ? 0 : 3;
    const int channels[3] = {alpha == 3 ? 2 : 1, alpha == 3 ? 1 : 2, alpha == 3 ? 0 : 3};  // R, G, B

    CFrame planes[3], bytes[3];
    for (int c = 0; c < 3; ++c) {
        if (!Plane(planes[c], W, H, PF_Plane32F, allocator)) return false;
        if (wide) {
            if (!Processors::CCopyPlane().Process(src, &planes[c], channels[c], 0)) return false;
        } else {
            if (!Plane(bytes[c], W, H, PF_Plane8, allocator) ||
                !Processors::CCopyPlane().Process(src, &bytes[c], channels[c], 0))
                return false;
            for (int y = 0; y < H; ++y)
                std::copy_n(Row<uint8_t>(bytes[c], y), W, Row<float>(planes[c], y));
        }
        if (!Filter_32fC1R(allocator, &planes[c], valueVariance, positionVariance, window, cannyLow, cannyHigh,
                           keepEdges, wide))
            return false;
        if (!wide)
            for (int y = 0; y < H; ++y) {
                const float* in = Row<float>(planes[c], y);
                uint8_t* out = Row<uint8_t>(bytes[c], y);
                for (int x = 0; x < W; ++x) out[x] = static_cast<uint8_t>(std::min(std::max(in[x] + 0.5f, 0.0f), 255.0f));
            }
    }
    if (!Processors::CCopyPlane().Process(src, dst, alpha, alpha)) return false;
    for (int c = 0; c < 3; ++c)
        if (!Processors::CCopyPlane().Process(wide ? &planes[c] : &bytes[c], dst, 0, channels[c])) return false;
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
