// Copies, fills and border operations.
#include "ProcessorsInternal.h"

#include <cstring>

namespace Processors {

using namespace detail;

namespace {

// Copies a block of the common layout of the two frames; false for layouts
// the copy does not know.
bool CopyBlock(const CFrame* src, const uint8_t* from, CFrame* dst, uint8_t* to, IppiSize size) {
    // Equal pixel size isn't enough to pick a copy, since four bytes can be four 8-bit channels or
    // one float. The tests below settle that on src, so callers must pass a dst of the same
    // layout.
    if (src->bytesPerPixel != dst->bytesPerPixel) return false;
    if (Is8u4(src))
        return Ok(ippiCopy_8u_C4R(from, src->stride, to, dst->stride, size));
    if (Is32f4(src))
        return Ok(ippiCopy_32f_C4R(reinterpret_cast<const Ipp32f*>(from), src->stride,
                                   reinterpret_cast<Ipp32f*>(to), dst->stride, size));
    if (Is32f1(src))
        return Ok(ippiCopy_32f_C1R(reinterpret_cast<const Ipp32f*>(from), src->stride,
                                   reinterpret_cast<Ipp32f*>(to), dst->stride, size));
    if (Is8u1(src)) return Ok(ippiCopy_8u_C1R(from, src->stride, to, dst->stride, size));
    return false;
}

}  // namespace

bool CCopy::Process(CFrame* src, CFrame* dst) {
    if (!HasPixels(src) || !HasPixels(dst)) return false;
    return CopyBlock(src, src->data, dst, dst->data, Overlap(src, dst));
}

// Copies a rectangle after fitting it to both frames. An empty result counts as success, while a
// null frame gives false.
bool CCopy::Process(CFrame* src, int x, int y, int w, int h, CFrame* dst, int dx, int dy) {
    if (!src || !dst) return false;
    // The corner is moved to the edge and the width isn't shortened for it: x = -5 with w = 20
    // reads columns 0..19, not 0..14.
    x = std::clamp(x, 0, std::max(src->width, 0));
    dx = std::clamp(dx, 0, std::max(dst->width, 0));
    // The width shrinks to what both frames have left. With dx = 45 in a dst 50 wide, w = 20
    // becomes 5.
    w = std::min({w, src->width - x, dst->width - dx});
    if (w <= 0) return true;
    y = std::clamp(y, 0, std::max(src->height, 0));
    dy = std::clamp(dy, 0, std::max(dst->height, 0));
    h = std::min({h, src->height - y, dst->height - dy});
    if (h <= 0) return true;
    // This comes after the empty cases, so an empty copy succeeds even when the frames differ in
    // layout or hold no data.
    if (src->bytesPerPixel != dst->bytesPerPixel || !src->data || !dst->data) return false;
    return CopyBlock(src, At(src, x, y), dst, At(dst, dx, dy), {w, h});
}

// Places a block of src at (dx, dy) and paints the rest of dst with colour. Unlike CCopy, it
// refuses negative positions and empty blocks.
bool CCopyConstBorder::Process(CFrame* src, int x, int y, int w, int h, CFrame* dst, int dx, int dy,
                               unsigned colour) {
    if (!HasPixels(src) || !HasPixels(dst) || src->bytesPerPixel != dst->bytesPerPixel) return false;
    // The block must come from inside src and land inside dst.
    if (x < 0 || y < 0 || dx < 0 || dy < 0) return false;
    w = std::min({w, dst->width - dx, src->width - x});
    h = std::min({h, dst->height - dy, src->height - y});
    if (w <= 0 || h <= 0) return false;
    // Unsupported layouts, the float plane among them, are turned away here before dst is changed.
    if (!Is8u4(src) && !Is32f4(src) && !Is8u1(src)) return false;
    const IppiSize block{w, h};
    const bool shared = SharesMemory(src, dst);
    // The IPP border calls write block and border in one go, so they are used just when the frames
    // don't share memory. They take the top border before the left one, hence dy, dx.
    if (!shared && Is8u4(src)) {
        uint8_t value[4];
        ColourBytes(colour, src->format == PF_ARGB8, value);
        return Ok(ippiCopyConstBorder_8u_C4R(At(src, x, y), src->stride, block, dst->data, dst->stride, SizeOf(dst),
                                             dy, dx, value));
    }
    if (!shared && Is8u1(src))
        return Ok(ippiCopyConstBorder_8u_C1R(At(src, x, y), src->stride, block, dst->data, dst->stride, SizeOf(dst),
                                             dy, dx, static_cast<Ipp8u>(colour & 0xFF)));
    // Float, or source and destination in the same memory: the block first
    // (rows in the order that reads each before it is overwritten), then
    // only the strips around it take the colour.
    if (shared) {
        // One row offset r serves both pointers below, which works only with equal strides.
        if (src->stride != dst->stride) return false;
        const uint8_t* from = At(src, x, y);
        uint8_t* to = At(dst, dx, dy);
        const size_t rowBytes = static_cast<size_t>(w) * src->bytesPerPixel;
        for (int i = 0; i < h; ++i) {
            // When the block moves to a higher address the last row goes first. With a positive
            // stride and a move down by one row, row 2 is saved into row 3 before row 1 overwrites
            // it. memmove covers the overlap within a row.
            const ptrdiff_t r = (to > from ? h - 1 - i : i) * static_cast<ptrdiff_t>(src->stride);
            std::memmove(to + r, from + r, rowBytes);
        }
    } else if (!CopyBlock(src, At(src, x, y), dst, At(dst, dx, dy), block)) {
        return false;
    }
    // A strip without area counts as done, so a block touching an edge of dst needs no special
    // case. The strip is a frame over part of dst, which lets CSetColor choose the layout.
    auto fill = [&](int left, int top, int width, int height) {
        if (width <= 0 || height <= 0) return true;
        CFrame strip;
        return strip.Init(dst, left, top, width, height, dst->flipped, dst->premultiplied) &&
               CSetColor().Process(&strip, colour);
    };
    // The top and bottom strips span the full width and the side strips just the block's rows, so
    // none touches the block. For a 10 x 8 dst and a 5 x 4 block at (2, 1) they are 10 x 1, 10 x
    // 3, 2 x 4 and 3 x 4: 60 pixels, plus 20 in the block.
    return fill(0, 0, dst->width, dy) && fill(0, dy + h, dst->width, dst->height - dy - h) &&
           fill(0, dy, dx, h) && fill(dx + w, dy, dst->width - dx - w, h);
}

// Moves one channel between frames of the same depth, leaving the other channels of a four-channel
// dst alone. A plane ignores its channel number, though the number must still be 0..3. Mixed
// depths and plane to plane give false.
bool CCopyPlane::Process(CFrame* src, CFrame* dst, int srcChannel, int dstChannel) {
    if (!HasPixels(src) || !HasPixels(dst)) return false;
    if (srcChannel < 0 || srcChannel > 3 || dstChannel < 0 || dstChannel > 3) return false;
    const IppiSize size = Overlap(src, dst);
    // 8-bit: plane (1 byte) or four channels (4 bytes, not the float plane).
    const bool src8Plane = src->bytesPerPixel == 1, dst8Plane = dst->bytesPerPixel == 1;
    const bool src8Quad = src->bytesPerPixel == 4 && !Is32f1(src), dst8Quad = dst->bytesPerPixel == 4 && !Is32f1(dst);
    if (src8Plane && dst8Quad) return Ok(ippiCopy_8u_C1C4R(src->data, src->stride, dst->data + dstChannel, dst->stride, size));
    if (src8Quad && dst8Plane) return Ok(ippiCopy_8u_C4C1R(src->data + srcChannel, src->stride, dst->data, dst->stride, size));
    if (src8Quad && dst8Quad)
        return Ok(ippiCopy_8u_C4CR(src->data + srcChannel, src->stride, dst->data + dstChannel, dst->stride, size));
    auto* s = reinterpret_cast<const Ipp32f*>(src->data);
    auto* d = reinterpret_cast<Ipp32f*>(dst->data);
    // The channel offset is added to a float pointer, so it advances by whole samples, not bytes.
    if (Is32f1(src) && dst->bytesPerPixel == 16)
        return Ok(ippiCopy_32f_C1C4R(s, src->stride, d + dstChannel, dst->stride, size));
    if (src->bytesPerPixel == 16 && Is32f1(dst))
        return Ok(ippiCopy_32f_C4C1R(s + srcChannel, src->stride, d, dst->stride, size));
    if (src->bytesPerPixel == 16 && dst->bytesPerPixel == 16)
        return Ok(ippiCopy_32f_C4CR(s + srcChannel, src->stride, d + dstChannel, dst->stride, size));
    return false;
}

bool CSetColor::Process(CFrame* frame, unsigned colour) {
    if (!HasPixels(frame)) return false;
    const IppiSize size = SizeOf(frame);
    if (Is8u4(frame)) {
        uint8_t value[4];
        ColourBytes(colour, frame->format == PF_ARGB8, value);
        return Ok(ippiSet_8u_C4R(value, frame->data, frame->stride, size));
    }
    if (Is32f4(frame)) {
        float value[4];
        ColourFloats(colour, frame->format == PF_ARGB32F, value);
        return Ok(ippiSet_32f_C4R(value, reinterpret_cast<Ipp32f*>(frame->data), frame->stride, size));
    }
    // Single-channel frames take the low byte of colour, scaled to 0..1 here: 255 becomes 1.0.
    if (Is32f1(frame))
        return Ok(ippiSet_32f_C1R((colour & 0xFF) * kByteToFloat, reinterpret_cast<Ipp32f*>(frame->data),
                                  frame->stride, size));
    if (Is8u1(frame)) return Ok(ippiSet_8u_C1R(static_cast<Ipp8u>(colour & 0xFF), frame->data, frame->stride, size));
    return false;
}

// The channel is a position in memory, not a colour: alpha is 3 in BGRA and 0 in ARGB. The value
// is given as a byte for float frames too, and single-channel frames are refused.
bool CSetChannelColor::Process(CFrame* frame, int channel, unsigned value) {
    if (!HasPixels(frame) || channel < 0 || channel > 3) return false;
    const IppiSize size = SizeOf(frame);
    if (Is8u4(frame))
        return Ok(ippiSet_8u_C4CR(static_cast<Ipp8u>(value & 0xFF), frame->data + channel, frame->stride, size));
    if (Is32f4(frame))
        return Ok(ippiSet_32f_C4CR((value & 0xFF) * kByteToFloat, reinterpret_cast<Ipp32f*>(frame->data) + channel,
                                   frame->stride, size));
    return false;
}

// Surrounds an interior with copies of its edge pixels. For equal sizes or shared data the border
// replaces the outer x columns and y rows; otherwise the whole src is placed at (x, y) in dst and
// the space around it is filled.
bool CFillBorder::Process(CFrame* src, CFrame* dst, int x, int y) {
    if (!HasPixels(src) || !HasPixels(dst) || src->bytesPerPixel != dst->bytesPerPixel) return false;
    if (x < 0 || y < 0) return false;
    const uint8_t* from = src->data;
    IppiSize interior = SizeOf(src);
    if (src->data == dst->data || (src->width == dst->width && src->height == dst->height)) {
        // At least one pixel must remain to replicate. A width of 5 allows x up to 2, leaving one
        // column; a width of 4 allows 1, leaving two.
        if (x > (src->width - 1) / 2 || y > (src->height - 1) / 2) return false;  // nothing left inside
        from = At(src, x, y);
        interior = {src->width - 2 * x, src->height - 2 * y};
    }
    const IppiSize whole = SizeOf(dst);
    if (Is8u4(src)) return Ok(ippiCopyReplicateBorder_8u_C4R(from, src->stride, interior, dst->data, dst->stride, whole, y, x));
    if (Is32f4(src))
        return Ok(ippiCopyReplicateBorder_32f_C4R(reinterpret_cast<const Ipp32f*>(from), src->stride, interior,
                                                  reinterpret_cast<Ipp32f*>(dst->data), dst->stride, whole, y, x));
    if (Is32f1(src))
        return Ok(ippiCopyReplicateBorder_32f_C1R(reinterpret_cast<const Ipp32f*>(from), src->stride, interior,
                                                  reinterpret_cast<Ipp32f*>(dst->data), dst->stride, whole, y, x));
    if (Is8u1(src)) return Ok(ippiCopyReplicateBorder_8u_C1R(from, src->stride, interior, dst->data, dst->stride, whole, y, x));
    return false;
}

}  // namespace Processors
