// Per-channel operations: invert, flip, channel order and channel scaling.
#include "ProcessorsInternal.h"

#include <cstring>
#include <type_traits>

namespace Processors {

using namespace detail;

namespace {

// n = elements per row (pixels x channels).
template <class T>
void InvertRows(const CFrame* src, CFrame* dst, IppiSize size, int channels) {
    // Rows are taken one at a time through At, so padding between them is neither read nor
    // changed.
    const int n = size.width * channels;
    for (int y = 0; y < size.height; ++y) {
        const T* s = At<const T>(src, 0, y);
        T* d = At<T>(dst, 0, y);
        for (int i = 0; i < n; ++i) {
            if constexpr (std::is_same<T, uint8_t>::value)
                d[i] = static_cast<uint8_t>(~s[i]);
            else
                d[i] = 1.0f - s[i];
        }
    }
}

// Four channels reordered: new channel i = old channel order[i]; works in place.
template <class T>
void Reorder(const CFrame* src, CFrame* dst, IppiSize size, const int order[4]) {
    // Only the full reversal of byte pixels is a plain byte swap of a 32-bit word; other orders
    // and float pixels take the general loop below.
    const bool reverse = order[0] == 3 && order[1] == 2 && order[2] == 1 && order[3] == 0;
    if (std::is_same<T, uint8_t>::value && reverse) {
        for (int y = 0; y < size.height; ++y) {
            const uint8_t* s = At<const uint8_t>(src, 0, y);
            uint8_t* d = At<uint8_t>(dst, 0, y);
            for (int x = 0; x < size.width; ++x) {
                uint32_t v;
                // memcpy lets the word be read at any alignment, and the whole pixel is loaded
                // before it is stored, which keeps the swap valid in place.
                std::memcpy(&v, s + 4 * x, 4);
                v = __builtin_bswap32(v);
                std::memcpy(d + 4 * x, &v, 4);
            }
        }
        return;
    }
    for (int y = 0; y < size.height; ++y) {
        const T* s = At<const T>(src, 0, y);
        T* d = At<T>(dst, 0, y);
        for (int x = 0; x < size.width; ++x, s += 4, d += 4) {
            // All four old values are saved first, because with src and dst the same frame the
            // writes to d would overwrite channels still to be read.
            const T old[4] = {s[0], s[1], s[2], s[3]};
            d[0] = old[order[0]];
            d[1] = old[order[1]];
            d[2] = old[order[2]];
            d[3] = old[order[3]];
        }
    }
}

// Guards the indexing of old[] in Reorder. Duplicates pass, so {0, 0, 0, 3} is accepted and
// spreads channel 0 over three channels.
bool ValidOrder(const int order[4]) {
    if (!order) return false;
    for (int i = 0; i < 4; ++i)
        if (order[i] < 0 || order[i] > 3) return false;
    return true;
}

// Integer factor of the 8-bit scaling: integer part of f x 255, held to 0..255.
Ipp8u ByteFactor(float f) {
    const float v = f * 255.0f;
    // Written as a negated comparison so that NaN also gives 0. With the upper bound tested before
    // the cast, the conversion stays in range: 0.5 gives 127.5 and so 127.
    if (!(v > 0)) return 0;
    return v >= 255.0f ? 255 : static_cast<Ipp8u>(v);
}

// This order is its own inverse: it turns BGRA into ARGB and ARGB back into BGRA.
const int kReverse[4] = {3, 2, 1, 0};

}  // namespace

bool CInvert::Process(CFrame* src, CFrame* dst) {
    if (!HasPixels(src) || !HasPixels(dst) || src->bytesPerPixel != dst->bytesPerPixel) return false;
    const IppiSize size = Overlap(src, dst);
    if (Is32f4(src)) {
        InvertRows<float>(src, dst, size, 4);
    } else if (Is32f1(src)) {
        InvertRows<float>(src, dst, size, 1);
    } else if (dst->bytesPerPixel == 1 || (dst->bytesPerPixel == 4 && !Is32f1(dst))) {
        InvertRows<uint8_t>(src, dst, size, dst->bytesPerPixel);
    } else {
        return false;
    }
    return true;
}

bool CFlip::Process(CFrame* frame) {
    if (!HasPixels(frame)) return false;
    // Mirroring about the horizontal axis exchanges top and bottom rows; the order of pixels
    // within a row stays.
    if (Is8u4(frame)) return Ok(ippiMirror_8u_C4IR(frame->data, frame->stride, SizeOf(frame), ippAxsHorizontal));
    // The pixels are only moved, so treating the floats as 32-bit integers keeps their bits
    // exactly.
    if (Is32f4(frame))
        return Ok(ippiMirror_32s_C4IR(reinterpret_cast<Ipp32s*>(frame->data), frame->stride, SizeOf(frame),
                                      ippAxsHorizontal));
    return false;
}

bool CChannelReverse::Process(CFrame* src, CFrame* dst) {
    if (!HasPixels(src) || !HasPixels(dst) || src->bytesPerPixel != dst->bytesPerPixel) return false;
    if (Is8u4(src)) {
        // The IPP call works on a single buffer, so it is used only when both frames describe the
        // same rows; otherwise Reorder writes to the separate destination.
        if (src->data == dst->data && src->stride == dst->stride)
            return Ok(ippiSwapChannels_8u_C4IR(src->data, src->stride, Overlap(src, dst), kReverse));
        Reorder<uint8_t>(src, dst, Overlap(src, dst), kReverse);
        return true;
    }
    if (Is32f4(src)) {
        Reorder<float>(src, dst, Overlap(src, dst), kReverse);
        return true;
    }
    return false;
}

// The order is checked before either path runs, since Reorder uses its entries as array indices.
bool CChannelReverse::Process(CFrame* frame, const int order[4]) {
    if (!HasPixels(frame) || !ValidOrder(order)) return false;
    if (Is8u4(frame)) return Ok(ippiSwapChannels_8u_C4IR(frame->data, frame->stride, SizeOf(frame), order));
    if (Is32f4(frame)) {
        Reorder<float>(frame, frame, SizeOf(frame), order);
        return true;
    }
    return false;
}

bool CMultPlaneInPlace::Process(CFrame* frame, const float factors[4]) {
    if (!HasPixels(frame) || !factors) return false;
    const IppiSize size = SizeOf(frame);
    if (Is8u4(frame)) {
        // Factors follow the channel order in memory. MulCScale multiplies and divides by 255, so
        // a factor of 1 becomes 255 and leaves values as they are. Larger factors are held at 1
        // here, while float frames take them unlimited.
        const Ipp8u f[4] = {ByteFactor(factors[0]), ByteFactor(factors[1]), ByteFactor(factors[2]),
                            ByteFactor(factors[3])};
        return Ok(ippiMulCScale_8u_C4IR(f, frame->data, frame->stride, size));
    }
    if (Is32f4(frame))
        return Ok(ippiMulC_32f_C4IR(factors, reinterpret_cast<Ipp32f*>(frame->data), frame->stride, size));
    // Single-channel frames use factors[0] alone.
    if (Is32f1(frame))
        return Ok(ippiMulC_32f_C1IR(factors[0], reinterpret_cast<Ipp32f*>(frame->data), frame->stride, size));
    if (frame->format == PF_Plane8 || Is8u1(frame))
        return Ok(ippiMulCScale_8u_C1IR(ByteFactor(factors[0]), frame->data, frame->stride, size));
    return false;
}

}  // namespace Processors
