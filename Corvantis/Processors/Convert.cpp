// Depth, channel-order and gray conversions.
#include "ProcessorsInternal.h"

namespace Processors {

using namespace detail;

namespace {

// Four channels of S to four of D, optionally in reverse order.
template <class S, class D, bool Reverse>
void ConvertPixels(const CFrame* src, CFrame* dst, IppiSize size) {
    for (int y = 0; y < size.height; ++y) {
        const S* s = At<const S>(src, 0, y);
        D* d = At<D>(dst, 0, y);
        for (int x = 0; x < size.width; ++x, s += 4, d += 4) {
            for (int c = 0; c < 4; ++c) {
                // Reading from 3 - c mirrors the pixel: BGRA bytes (b, g, r, a) come out as (a, r,
                // g, b), which is the ARGB order, and the same step turns ARGB back into BGRA.
                const S v = s[Reverse ? 3 - c : c];
                if constexpr (std::is_same<D, float>::value)
                    d[c] = v * kByteToFloat;
                else
                    d[c] = FloatToByte(v);
            }
        }
    }
}

// This compares format tags and says nothing about the memory layout, so callers test the layout
// with the Is... helpers before they cast pixel data.
bool Pair(const CFrame* src, const CFrame* dst, PixelFormat from, PixelFormat to) {
    return src->format == from && dst->format == to;
}

}  // namespace

// Changes depth and keeps the channel order, so a BGRA to ARGB pair falls through to false with
// dst untouched. The region is the overlap of both frames.
bool CConvert8u32f::Process(CFrame* src, CFrame* dst) {
    if (!HasPixels(src) || !HasPixels(dst)) return false;
    const IppiSize size = Overlap(src, dst);
    auto* sf = reinterpret_cast<const Ipp32f*>(src->data);
    auto* df = reinterpret_cast<Ipp32f*>(dst->data);
    if ((Pair(src, dst, PF_BGRA8, PF_BGRA32F) || Pair(src, dst, PF_ARGB8, PF_ARGB32F)) && Is8u4(src) && Is32f4(dst))
        return Ok(ippiScale_8u32f_C4R(src->data, src->stride, df, dst->stride, size, 0.0f, 1.0f));
    // The limits 0.0f and 1.0f map the float range 0..1 onto 0..255; IPP saturates floats that lie
    // outside it.
    if ((Pair(src, dst, PF_BGRA32F, PF_BGRA8) || Pair(src, dst, PF_ARGB32F, PF_ARGB8)) && Is32f4(src) && Is8u4(dst))
        return Ok(ippiScale_32f8u_C4R(sf, src->stride, dst->data, dst->stride, size, 0.0f, 1.0f));
    if (Pair(src, dst, PF_Plane8, PF_Plane32F) && Is8u1(src) && Is32f1(dst))
        return Ok(ippiScale_8u32f_C1R(src->data, src->stride, df, dst->stride, size, 0.0f, 1.0f));
    if (Pair(src, dst, PF_Plane32F, PF_Plane8) && Is32f1(src) && Is8u1(dst))
        return Ok(ippiScale_32f8u_C1R(sf, src->stride, dst->data, dst->stride, size, 0.0f, 1.0f));
    return false;
}

// Handles depth, channel order or both at once. Each accepted pair of tags picks one ConvertPixels
// instance, and a pair not listed gives false before anything is written.
bool CColorSpaceConverter::Process(CFrame* src, CFrame* dst) {
    if (!HasPixels(src) || !HasPixels(dst)) return false;
    const IppiSize size = Overlap(src, dst);
    const bool toFloat = Is8u4(src) && Is32f4(dst), toByte = Is32f4(src) && Is8u4(dst);
    if (toFloat && (Pair(src, dst, PF_BGRA8, PF_BGRA32F) || Pair(src, dst, PF_ARGB8, PF_ARGB32F))) {
        ConvertPixels<uint8_t, float, false>(src, dst, size);
        return true;
    }
    if (toFloat && Pair(src, dst, PF_BGRA8, PF_ARGB32F)) {
        ConvertPixels<uint8_t, float, true>(src, dst, size);
        return true;
    }
    if (toByte && (Pair(src, dst, PF_BGRA32F, PF_BGRA8) || Pair(src, dst, PF_ARGB32F, PF_ARGB8))) {
        ConvertPixels<float, uint8_t, false>(src, dst, size);
        return true;
    }
    if (toByte && Pair(src, dst, PF_ARGB32F, PF_BGRA8)) {
        ConvertPixels<float, uint8_t, true>(src, dst, size);
        return true;
    }
    // With equal depth and opposite order no value changes, so the mirroring is left to
    // CChannelReverse, and its result becomes this method's result.
    if (Pair(src, dst, PF_BGRA8, PF_ARGB8) || Pair(src, dst, PF_ARGB8, PF_BGRA8) ||
        Pair(src, dst, PF_BGRA32F, PF_ARGB32F) || Pair(src, dst, PF_ARGB32F, PF_BGRA32F))
        return CChannelReverse().Process(src, dst);
    return false;
}

bool CRGBToGray::Process(CFrame* src, CFrame* dst, MemoryAllocator*) {
    if (!HasPixels(src) || !HasPixels(dst)) return false;
    const IppiSize size = Overlap(src, dst);
    // The weights sum to 1, so white stays white, and each table follows the memory order of its
    // channels. A pure red byte pixel gives 255 * 0.299, about 76, through either table.
    static const Ipp32f kBGR[3] = {0.114f, 0.587f, 0.299f};
    static const Ipp32f kRGB[3] = {0.299f, 0.587f, 0.114f};
    if (Is8u4(src) && Is8u1(dst)) {
        const bool argb = src->format == PF_ARGB8;
        // The AC4 function weighs the first three channels of each group of four. For ARGB the
        // start moves one channel on, so that those three are r, g, b and the ignored fourth
        // position falls on alpha.
        return Ok(ippiColorToGray_8u_AC4C1R(src->data + (argb ? 1 : 0), src->stride, dst->data, dst->stride, size,
                                            argb ? kRGB : kBGR));
    }
    if (Is32f4(src) && Is32f1(dst)) {
        const bool argb = src->format == PF_ARGB32F;
        return Ok(ippiColorToGray_32f_AC4C1R(reinterpret_cast<const Ipp32f*>(src->data) + (argb ? 1 : 0),
                                             src->stride, reinterpret_cast<Ipp32f*>(dst->data), dst->stride, size,
                                             argb ? kRGB : kBGR));
    }
    if (src->bytesPerPixel == 3 && Is8u1(dst))
        return Ok(ippiRGBToGray_8u_C3C1R(src->data, src->stride, dst->data, dst->stride, size));
    return false;
}

// Spreads source channel 0 over the three colour channels of dst, then makes dst opaque.
bool CGrayToRGB::Process(CFrame* src, CFrame* dst) {
    if (!HasPixels(src) || !HasPixels(dst) || !(Is8u4(dst) || Is32f4(dst))) return false;
    const int alpha = dst->GetNumAlphaChannel();
    // Alpha sits at one end of the pixel: index 0 leaves colours 1..3, index 3 leaves colours
    // 0..2.
    const int colour0 = alpha == 0 ? 1 : 0;
    CCopyPlane copy;
    bool ok = true;
    // The call stands before && ok, so a failed channel doesn't stop the later ones from being
    // copied; the failure is still returned.
    for (int c = colour0; c < colour0 + 3; ++c) ok = copy.Process(src, dst, 0, c) && ok;
    return CSetChannelColor().Process(dst, alpha, 255) && ok;
}

}  // namespace Processors
