// Copies, fills, borders, mirrors and channel moves.
#include "ipp_copy.h"
#include "IppInternal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace ipp_detail;

namespace {

// Both images are validated before a byte moves, so a failing call leaves the destination as it
// was. CopyBlock knows nothing of pixels; it gets the row length in bytes, for example 10 pixels
// of 16 bytes as 160.
IppStatus Copy(const void* pSrc, int srcStep, void* pDst, int dstStep, IppiSize roi, size_t pixelBytes) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrc, srcStep, roi, pixelBytes);
        // Checked only if the source passed, so with two bad images the caller gets the source's
        // status.
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roi, pixelBytes);
        if (st != ippStsNoErr) return st;
        CopyBlock(pSrc, srcStep, pDst, dstStep, pixelBytes * static_cast<size_t>(roi.width), roi.height);
        return ippStsNoErr;
    });
}

// Channel copy between images of srcChannels and dstChannels channels of T;
// the pointers address the channel of interest.
template <class T, int SrcChannels, int DstChannels>
IppStatus CopyChannel(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi) {
    return Guard([&] {
        // The channel of the last pixel is the last element read or written.
        IppStatus st = CheckImage(pSrc, srcStep, {(roi.width - 1) * SrcChannels + 1, roi.height}, sizeof(T));
        // The extent is counted in elements from the channel pointer. Five pixels of four channels
        // give (5 - 1) * 4 + 1 = 17, not 20, because a pointer to the fourth channel has no 20
        // elements left in its row.
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, {(roi.width - 1) * DstChannels + 1, roi.height}, sizeof(T));
        // The widths derived above come from roi.width - 1, so the roi itself is tested too. A bad
        // size replaces whatever status the image checks gave.
        if (!ValidSize(roi)) st = ippStsSizeErr;
        if (st != ippStsNoErr) return st;
        for (int y = 0; y < roi.height; ++y) {
            const T* s = Row(pSrc, srcStep, y);
            T* d = Row(pDst, dstStep, y);
            int x = 0;
            // x is shared by both loops: for bytes the word loop leaves only the last pixel to the
            // loop after it, for wider types that loop does the whole row.
            if constexpr (sizeof(T) == 1) {
                // Whole 32-bit words from the channel onwards: the channel is
                // the low byte of each word. The last pixel goes byte-wise, as
                // its word would reach past the row.
                for (; x + 1 < roi.width; ++x) {
                    // With a one-channel source this sample is the final value; with four channels
                    // the memcpy replaces it with the whole word, and the masks below pick out its
                    // low byte.
                    uint32_t sv = s[x * SrcChannels], dv = 0;
                    if constexpr (SrcChannels == 4) std::memcpy(&sv, s + x * 4, 4);
                    if constexpr (DstChannels == 4) {
                        // Read, modify, write, so the other three bytes survive: dv 0x44332211
                        // with low source byte 0xAA becomes 0x443322AA. If d addresses a later
                        // channel, the word runs into the next pixel, whose bytes are written back
                        // unchanged. Taking the low byte as the channel relies on little-endian
                        // order.
                        std::memcpy(&dv, d + x * 4, 4);
                        dv = (dv & 0xFFFFFF00u) | (sv & 0xFFu);
                        std::memcpy(d + x * 4, &dv, 4);
                    } else {
                        d[x] = static_cast<T>(sv);
                    }
                }
            }
            // Steps by each side's own channel count, so it serves every combination, and a
            // one-pixel-wide byte image is handled here alone.
            for (; x < roi.width; ++x) d[x * DstChannels] = s[x * SrcChannels];
        }
        return ippStsNoErr;
    });
}

// Writes value into one channel of a four-channel image. pDst addresses that channel in the first
// pixel, and the other three channels keep their contents.
template <class T>
IppStatus SetChannel(T value, T* pDst, int dstStep, IppiSize roi) {
    return Guard([&] {
        // The size is tested first because the checked width is derived from it: 3 pixels reach (3
        // - 1) * 4 + 1 = 9 elements from the channel pointer.
        IppStatus st = ValidSize(roi) ? CheckImage(pDst, dstStep, {(roi.width - 1) * 4 + 1, roi.height}, sizeof(T))
                                      : ippStsSizeErr;
        if (st != ippStsNoErr) return st;
        for (int y = 0; y < roi.height; ++y) {
            T* d = Row(pDst, dstStep, y);
            int x = 0;
            if constexpr (sizeof(T) == 1) {  // low byte of whole words, as in CopyChannel
                for (; x + 1 < roi.width; ++x) {
                    uint32_t dv;
                    std::memcpy(&dv, d + x * 4, 4);
                    // value is an unsigned byte here, so it widens without sign bits and the OR
                    // can only touch the byte just cleared.
                    dv = (dv & 0xFFFFFF00u) | value;
                    std::memcpy(d + x * 4, &dv, 4);
                }
            }
            for (; x < roi.width; ++x) d[x * 4] = value;
        }
        return ippStsNoErr;
    });
}

// Fills whole pixels through an OpenCV header laid over the caller's memory, so the buffer is
// written although pDst is a pointer to const. cv::Scalar holds doubles, which represent every
// 8-bit and 32-bit float value exactly.
IppStatus SetAll(const void* pDst, int dstStep, IppiSize roi, int type, const cv::Scalar& value) {
    return Guard([&] {
        IppStatus st = CheckImage(pDst, dstStep, roi, CV_ELEM_SIZE(type));
        if (st != ippStsNoErr) return st;
        Wrap(pDst, dstStep, roi, type).setTo(value);
        return ippStsNoErr;
    });
}

// The right and bottom borders are not passed in; they are whatever the destination has left over.
// A 10-wide destination with left 2 and a 6-wide source has a right border of 2, and zero is
// allowed.
IppStatus CheckBorders(IppiSize srcRoi, IppiSize dstRoi, int top, int left) {
    if (!ValidSize(srcRoi) || !ValidSize(dstRoi) || top < 0 || left < 0) return ippStsSizeErr;
    // Subtracting the non-negative border from the destination, instead of adding it to the source
    // size, keeps huge arguments from overflowing int.
    if (dstRoi.width - left < srcRoi.width || dstRoi.height - top < srcRoi.height) return ippStsSizeErr;
    return ippStsNoErr;
}

// Copies the block into place, then fills the border: Replicate repeats the
// block's edge pixels, otherwise every border pixel takes value.
template <size_t P, bool Replicate>
IppStatus CopyWithBorder(const void* pSrc, int srcStep, IppiSize srcRoi, void* pDst, int dstStep, IppiSize dstRoi,
                         int top, int left, const void* value) {
    return Guard([&] {
        // The border geometry is settled first, since the offsets computed below rely on the block
        // fitting inside the destination. P is the pixel size in bytes, so one float and four
        // 8-bit channels share the P = 4 code.
        IppStatus st = CheckBorders(srcRoi, dstRoi, top, left);
        if (st == ippStsNoErr) st = CheckImage(pSrc, srcStep, srcRoi, P);
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, dstRoi, P);
        // Replicate callers pass a null value on purpose, so null is an error only for a constant
        // border.
        if (st == ippStsNoErr && !Replicate && !value) st = ippStsNullPtrErr;
        if (st != ippStsNoErr) return st;
        auto* dst = static_cast<unsigned char*>(pDst);
        // The block must land before the borders are made, because Replicate takes its edge pixels
        // from the destination and not from pSrc.
        CopyBlock(pSrc, srcStep, Row(dst, dstStep, top) + left * P, dstStep, P * srcRoi.width, srcRoi.height);
        // right and bottom are exclusive ends: left 2 plus width 6 gives right 8, so columns 8 and
        // 9 of a 10-wide destination are border.
        const int right = left + srcRoi.width;
        const int bottom = top + srcRoi.height;
        const size_t rowBytes = P * static_cast<size_t>(dstRoi.width);
        // Writes n copies of one pixel; n is 0 where a side has no border, and then nothing is
        // written.
        auto fill = [](unsigned char* p, int n, const unsigned char* pixel) {
            for (int x = 0; x < n; ++x) std::memcpy(p + x * P, pixel, P);
        };
        // First pass: only the rows that hold the block get their left and right borders.
        for (int y = top; y < bottom; ++y) {
            unsigned char* row = Row(dst, dstStep, y);
            // The edge pixels lie inside the block, outside both filled ranges, so they are not
            // overwritten while being repeated.
            const auto* l = Replicate ? row + left * P : static_cast<const unsigned char*>(value);
            const auto* r = Replicate ? row + (right - 1) * P : static_cast<const unsigned char*>(value);
            fill(row, left, l);
            fill(row + right * P, dstRoi.width - right, r);
        }
        // Second pass, for the rows above and below the block. It has to follow the first, because
        // Replicate copies complete rows with their side borders, which is how the corners get the
        // block's corner pixels.
        for (int y = 0; y < dstRoi.height; ++y) {
            if (y >= top && y < bottom) continue;
            unsigned char* row = Row(dst, dstStep, y);
            // With top 1 and a block of 3 rows, bottom is 4: row 0 is copied from row 1, and rows
            // 4 onwards from row 3.
            if (Replicate)
                std::memcpy(row, Row(dst, dstStep, y < top ? top : bottom - 1), rowBytes);
            else
                fill(row, dstRoi.width, static_cast<const unsigned char*>(value));
        }
        return ippStsNoErr;
    });
}

// Flips the image in place. The horizontal axis swaps rows, the vertical axis swaps pixels within
// each row, and ippAxsBoth runs both steps, which turns the image by 180 degrees. pixelBytes must
// not exceed the 16 bytes of tmp.
IppStatus Mirror(void* p, int step, IppiSize roi, IppiAxis axis, size_t pixelBytes) {
    return Guard([&] {
        IppStatus st = CheckImage(p, step, roi, pixelBytes);
        if (st != ippStsNoErr) return st;
        // An unknown axis is refused before any pixel moves; otherwise it would pass both
        // inequality tests below and flip both ways.
        if (axis != ippAxsHorizontal && axis != ippAxsVertical && axis != ippAxsBoth) return ippStsBadArgErr;
        auto* base = static_cast<unsigned char*>(p);
        const size_t rowBytes = pixelBytes * static_cast<size_t>(roi.width);
        if (axis != ippAxsVertical) {  // upside down
            // Half the height is enough as each step settles two rows. With height 5, rows 0 and 4
            // and rows 1 and 3 change places and row 2 stays.
            for (int y = 0; y < roi.height / 2; ++y)
                std::swap_ranges(Row(base, step, y), Row(base, step, y) + rowBytes, Row(base, step, roi.height - 1 - y));
        }
        if (axis != ippAxsHorizontal) {  // left to right
            // Room for one pixel of the largest size passed in, four 32-bit channels.
            unsigned char tmp[16];
            for (int y = 0; y < roi.height; ++y) {
                unsigned char* row = Row(base, step, y);
                // The two indices meet in the middle, so an odd width keeps its centre pixel and a
                // width of 1 does nothing.
                for (int a = 0, b = roi.width - 1; a < b; ++a, --b) {
                    std::memcpy(tmp, row + a * pixelBytes, pixelBytes);
                    std::memcpy(row + a * pixelBytes, row + b * pixelBytes, pixelBytes);
                    std::memcpy(row + b * pixelBytes, tmp, pixelBytes);
                }
            }
        }
        return ippStsNoErr;
    });
}

}  // namespace

IppStatus ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return Copy(pSrc, srcStep, pDst, dstStep, roiSize, 1);
}
IppStatus ippiCopy_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return Copy(pSrc, srcStep, pDst, dstStep, roiSize, 4);
}
// One float is moved as 4 raw bytes, so every bit pattern, NaN included, arrives unchanged.
IppStatus ippiCopy_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
    return Copy(pSrc, srcStep, pDst, dstStep, roiSize, 4);
}
IppStatus ippiCopy_32f_C4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
    return Copy(pSrc, srcStep, pDst, dstStep, roiSize, 16);
}

// pDst addresses the channel to fill; the other three channels of each destination pixel are
// preserved.
IppStatus ippiCopy_8u_C1C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return CopyChannel<Ipp8u, 1, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_8u_C4C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return CopyChannel<Ipp8u, 4, 1>(pSrc, srcStep, pDst, dstStep, roiSize);
}
// The two pointers choose their channels independently, so a channel can be copied into a
// different one.
IppStatus ippiCopy_8u_C4CR(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return CopyChannel<Ipp8u, 4, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_32f_C1C4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
    return CopyChannel<Ipp32f, 1, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_32f_C4C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
    return CopyChannel<Ipp32f, 4, 1>(pSrc, srcStep, pDst, dstStep, roiSize);
}
IppStatus ippiCopy_32f_C4CR(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
    return CopyChannel<Ipp32f, 4, 4>(pSrc, srcStep, pDst, dstStep, roiSize);
}

IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return SetAll(pDst, dstStep, roiSize, CV_8UC1, cv::Scalar(value));
}
// The null test belongs here because the four values are read before SetAll runs its checks.
IppStatus ippiSet_8u_C4R(const Ipp8u value[4], Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    if (!value) return ippStsNullPtrErr;
    return SetAll(pDst, dstStep, roiSize, CV_8UC4, cv::Scalar(value[0], value[1], value[2], value[3]));
}
IppStatus ippiSet_32f_C1R(Ipp32f value, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
    return SetAll(pDst, dstStep, roiSize, CV_32FC1, cv::Scalar(value));
}
IppStatus ippiSet_32f_C4R(const Ipp32f value[4], Ipp32f* pDst, int dstStep, IppiSize roiSize) {
    if (!value) return ippStsNullPtrErr;
    return SetAll(pDst, dstStep, roiSize, CV_32FC4, cv::Scalar(value[0], value[1], value[2], value[3]));
}
IppStatus ippiSet_8u_C4CR(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return SetChannel(value, pDst, dstStep, roiSize);
}
IppStatus ippiSet_32f_C4CR(Ipp32f value, Ipp32f* pDst, int dstStep, IppiSize roiSize) {
    return SetChannel(value, pDst, dstStep, roiSize);
}

// value is a by-value parameter, so its address stays valid until the fill has finished.
IppStatus ippiCopyConstBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
                                     IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth, Ipp8u value) {
    return CopyWithBorder<1, false>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight,
                                    leftBorderWidth, &value);
}
// A null value is not tested here; CopyWithBorder reports it.
IppStatus ippiCopyConstBorder_8u_C4R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst, int dstStep,
                                     IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth,
                                     const Ipp8u value[4]) {
    return CopyWithBorder<4, false>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight,
                                    leftBorderWidth, value);
}
IppStatus ippiCopyReplicateBorder_8u_C1R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst,
                                         int dstStep, IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
    return CopyWithBorder<1, true>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight,
                                   leftBorderWidth, nullptr);
}
IppStatus ippiCopyReplicateBorder_8u_C4R(const Ipp8u* pSrc, int srcStep, IppiSize srcRoiSize, Ipp8u* pDst,
                                         int dstStep, IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
    return CopyWithBorder<4, true>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight,
                                   leftBorderWidth, nullptr);
}
IppStatus ippiCopyReplicateBorder_32f_C1R(const Ipp32f* pSrc, int srcStep, IppiSize srcRoiSize, Ipp32f* pDst,
                                          int dstStep, IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
    return CopyWithBorder<4, true>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight,
                                   leftBorderWidth, nullptr);
}
// 16 is the byte size of four floats; the border code repeats pixels as raw bytes and needs no
// element type.
IppStatus ippiCopyReplicateBorder_32f_C4R(const Ipp32f* pSrc, int srcStep, IppiSize srcRoiSize, Ipp32f* pDst,
                                          int dstStep, IppiSize dstRoiSize, int topBorderHeight, int leftBorderWidth) {
    return CopyWithBorder<16, true>(pSrc, srcStep, srcRoiSize, pDst, dstStep, dstRoiSize, topBorderHeight,
                                    leftBorderWidth, nullptr);
}

IppStatus ippiMirror_8u_C4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip) {
    return Mirror(pSrcDst, srcDstStep, roiSize, flip, 4);
}
// Four 32-bit integers make 16-byte pixels, which fill the swap buffer in Mirror exactly.
IppStatus ippiMirror_32s_C4IR(Ipp32s* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip) {
    return Mirror(pSrcDst, srcDstStep, roiSize, flip, 16);
}

// dstOrder[i] names the old channel that ends up in channel i, so {2, 1, 0, 3} exchanges the first
// and third. Repeats are allowed: {0, 0, 0, 3} spreads channel 0 over three.
IppStatus ippiSwapChannels_8u_C4IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, const int dstOrder[4]) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrcDst, srcDstStep, roiSize, 4);
        if (st != ippStsNoErr) return st;
        if (!dstOrder) return ippStsNullPtrErr;
        int o[4];
        // The whole order is checked and copied before the first write, so a bad entry leaves the
        // image unchanged.
        for (int i = 0; i < 4; ++i) {
            if (dstOrder[i] < 0 || dstOrder[i] > 3) return ippStsChannelOrderErr;
            o[i] = dstOrder[i];
        }
        // A complete reversal equals a 32-bit byte swap, so it gets a shorter loop with the same
        // result as the general one.
        const bool reverse = o[0] == 3 && o[1] == 2 && o[2] == 1 && o[3] == 0;
        for (int y = 0; y < roiSize.height; ++y) {
            Ipp8u* p = Row(pSrcDst, srcDstStep, y);
            if (reverse) {
                for (int x = 0; x < roiSize.width; ++x, p += 4) {
                    uint32_t v;
                    std::memcpy(&v, p, 4);
                    v = __builtin_bswap32(v);
                    std::memcpy(p, &v, 4);
                }
                continue;
            }
            for (int x = 0; x < roiSize.width; ++x, p += 4) {
                // All four channels are saved first, since p[0] is overwritten before the later
                // assignments may need its old value.
                const Ipp8u old[4] = {p[0], p[1], p[2], p[3]};
                p[0] = old[o[0]];
                p[1] = old[o[1]];
                p[2] = old[o[2]];
                p[3] = old[o[3]];
            }
        }
        return ippStsNoErr;
    });
}
