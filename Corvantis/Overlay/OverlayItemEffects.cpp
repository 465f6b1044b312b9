/*
 * Implements two video effects, each with a CPU and a GPU render: one runs a chain of effects on
 * the source and shows the result through a mask, the other lays a media picture over the source.
 * A render first reads the host's parameters into a settings object held to the table rows, then
 * carries a current picture through chain, blend, mix and output, swapping between a few scratch
 * buffers. The CPU path writes into the destination itself where layouts allow, so the order of
 * its steps matters. The GPU path keeps its textures in an owner that frees them on return, while
 * shader programs are freed by hand. A false return means the item did not render, and the
 * destination may already have been written by then.
 */
#include "OverlayItemEffects.h"

#include "EffectParamHelper.h"
#include "OverlayShaders.h"
#include "ResourceManager.h"

#include <Blend.h>
#include <GPUProcessors.h>
#include <Mix.h>
#include <Processors.h>
#include <SmartPtr.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

using namespace OverlayShaders;

namespace {

// A block-valued row (text or effect list): block index -1, length 0.
constexpr ParamDef BlockRow(ParamType type, const char* name, int x, int y, int w, int h) {
    return ParamDef{type, name, 0, 0, {0, 0}, 0xFFFFFFFFu, x, y, w, h, 1, 0, nullptr, 0};
}

const char* const kMaskSources[] = {"None", "Source", "Media"};
// The position is the parameter's value, and the renders compute with it: 0 skips the blend, 1 is
// the hue mix, and the rest map to CBlends mode n - 2 on the CPU. Screen at 3 becomes 1 and
// Negation at 9 becomes 7. Reordering the names changes what saved values draw.
const char* const kMaskModes[] = {"Mixing", "Hue",     "Pop",         "Screen",     "Multiply",
                                  "Lighten", "Darken", "Color Dodge", "Color Burn", "Negation"};
// Numbered like the mask item's modes, except that 0 here draws an alpha blend instead of skipping
// the blend.
const char* const kOverlayModes[] = {"Normal",  "Hue",    "Pop",         "Screen",     "Multiply",
                                     "Lighten", "Darken", "Color Dodge", "Color Burn", "Negation"};

}  // namespace

using namespace EffectTable;

// A row's position is the index the host is asked for, so the rows must stay in the order of the
// enumerators used to read them. The slider runs from 0 to 100 on screen, but the renders use its
// value as a fraction where 1.0 is the full effect.
const ParamDef COverlayMaskRenderEffect::s_Params[ParamCount] = {
    BlockRow(PT_EffectList, "Source Effects", 0, 0, 198, 60),
    Choice("Mask Source", kMaskSources, 1, 214, 0, 114, 20),
    BlockRow(PT_Text2, "Media File", 214, 50, 114, 20),
    Check("Invert", false, 130, 170, 114, 10),
    BlockRow(PT_EffectList, "Mask Effects", 0, 84, 198, 30),
    Slider("Mix", 0, 100, 1.0f, 214, 100, 66, 30),
    Choice("Blending Mode", kMaskModes, 0, 0, 165, 114, 20),
    Check("Show Mask", false, 130, 190, 114, 10),
};

const ParamDef COverlayRenderEffect::s_Params[ParamCount] = {
    BlockRow(PT_Text2, "Media File", 0, 0, 114, 20),
    BlockRow(PT_EffectList, "Effects", 0, 50, 246, 30),
    Choice("Blending Mode", kOverlayModes, 3, 132, 0, 114, 20),
    Slider("Mix", 0, 100, 1.0f, 264, 0, 48, 30),
};

// --- common ---------------------------------------------------------------------

int32_t COverlayItemEffect::QueryInterface(const _GUID& iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_VideoEffect || iid == IID_VideoGPUEffect)
        return AnswerQuery(out, static_cast<IVideoGPUEffect*>(this));
    // An unknown interface is answered through the same helper with a null pointer, so out and the
    // result code are settled in one place.
    return AnswerQuery<IUnknown>(out, nullptr);
}

uint32_t COverlayItemEffect::Release() {
    // The count is kept in a local because m_nRef no longer exists once the object has deleted
    // itself.
    const uint32_t n = --m_nRef;
    if (n == 0) delete this;
    return n;
}

bool COverlayItemEffect::EnumParam(unsigned index, EffectParamSetup* out) {
    // The index is checked before the table is touched, so a caller can count upward until it gets
    // false.
    if (index >= m_nCount || !out) return false;
    DescribeParam(m_pTable[index], out);
    return true;
}

COverlayMaskRenderEffect::COverlayMaskRenderEffect() : COverlayItemEffect(s_Params, ParamCount) {}
COverlayRenderEffect::COverlayRenderEffect() : COverlayItemEffect(s_Params, ParamCount) {}

IVideoEffect* CreateItemEffect(bool overlay) {
    // The nothrow form makes a failed allocation come back as null instead of an exception, so the
    // caller has to test the pointer.
    if (overlay) return new (std::nothrow) COverlayRenderEffect;
    return new (std::nothrow) COverlayMaskRenderEffect;
}

// --- shared pieces of both items -----------------------------------------------------

namespace {

// Blending modes past the last one would pick the hue mix on the caller's
// source or a mode that writes nothing.
int ClampMode(int32_t n) { return std::clamp<int32_t>(n, 0, 9); }

// The parameters an item reads, with the table's defaults where the host
// has none.
class ItemParams {
public:
    // Reads each row once, so a render works on one set of values. The host must not be null.
    ItemParams(IVideoHost* host, const ParamDef* table, unsigned count)
        : m_store(SmartPtr<IEffectData>::Query(host, IID_EffectData)) {
        for (unsigned i = 0; i < count && i < kMax; ++i) {
            DescribeParam(table[i], &m_setup);
            m_values[i] = m_setup.def;
            // The host writes into a copy, so a GetParam that fails after touching its argument
            // still leaves the default in m_values.
            EffectParam v = m_setup.def;
            if (host->GetParam(i, &v, table[i].type)) m_values[i] = v;
            ClampParam(table[i], false, m_values[i]);  // choices are held to their lists where read
        }
    }
    // A missing text and an empty one both come back as null, which spares callers a second test.
    const char* Text(unsigned i) const {
        const char* t = EffectDataText(m_store.Get(), m_values[i]);
        return t && *t ? t : nullptr;
    }
    // The list when it holds at least one link.
    EffectLinkList* List(unsigned i) const {
        EffectLinkList* l = EffectDataList(m_store.Get(), m_values[i]);
        return l && !l->empty() ? l : nullptr;
    }
    int32_t Choice(unsigned i) const { return m_values[i].value.i; }
    float Slider(unsigned i) const { return m_values[i].value.f; }
    // Only the low byte counts as the flag: a raw value of 0x100 reads as unchecked, 0x101 as
    // checked.
    bool Check(unsigned i) const { return (m_values[i].value.raw & 0xFF) != 0; }

private:
    // The mask item's table has eight rows and fills this exactly. Rows beyond it would not be
    // read, so a longer table needs a larger value here.
    static constexpr unsigned kMax = 8;
    SmartPtr<IEffectData> m_store;
    EffectParamSetup m_setup;
    EffectParam m_values[kMax];
};

// What one "EffectMask" render reads.
struct MaskSettings {
    explicit MaskSettings(IVideoHost* host)
        : p(host, COverlayMaskRenderEffect::s_Params, COverlayMaskRenderEffect::ParamCount),
          source(p.Choice(COverlayMaskRenderEffect::MaskSource)),
          media(p.Text(COverlayMaskRenderEffect::MediaFile)),
          effects(p.List(COverlayMaskRenderEffect::SourceEffects)),
          maskEffects(p.List(COverlayMaskRenderEffect::MaskEffects)),
          mode(ClampMode(p.Choice(COverlayMaskRenderEffect::BlendingMode))),
          mix(p.Slider(COverlayMaskRenderEffect::Mix)),
          invert(p.Check(COverlayMaskRenderEffect::Invert)),
          show(p.Check(COverlayMaskRenderEffect::ShowMask)) {}
    // Media without a file, or no source effects: nothing to render.
    bool Renderable() const {
        return effects && !(source == COverlayMaskRenderEffect::SourceMedia && !media);
    }
    // Must stay the first member: members are initialised in declaration order and those below are
    // read from it. It also holds the store that the text and list pointers were looked up in, so
    // the settings object has to outlive their use.
    ItemParams p;
    int32_t source;
    const char* media;
    EffectLinkList* effects;
    EffectLinkList* maskEffects;
    int mode;
    float mix;
    bool invert;
    bool show;
};

// What one "OverlayEffect" render reads.
struct OverlaySettings {
    explicit OverlaySettings(IVideoHost* host)
        : p(host, COverlayRenderEffect::s_Params, COverlayRenderEffect::ParamCount),
          media(p.Text(COverlayRenderEffect::MediaFile)),
          effects(p.List(COverlayRenderEffect::Effects)),
          mode(ClampMode(p.Choice(COverlayRenderEffect::BlendingMode))),
          mix(p.Slider(COverlayRenderEffect::Mix)) {}
    // First for the same reason as in MaskSettings: the members below are initialised from it.
    ItemParams p;
    const char* media;
    EffectLinkList* effects;
    int mode;
    float mix;
};

// The four host formats, source and destination alike.
bool UsableFrames(const FrameParams* src, const FrameParams* dst) {
    // Equal formats on both sides let the pixel loops use one sample type for source, result and
    // destination. The destination's size is not compared; the mask loops run over the smallest
    // common area.
    if (!src || !dst || !src->pixels || !dst->pixels || src->width <= 0 || src->height <= 0) return false;
    const int sample = SampleSize(src->format);
    return sample && src->bytesPerPixel == sample && dst->format == src->format && dst->bytesPerPixel == sample;
}

// A picture of src's size and orientation in the given layout.
bool MakePicture(CFrame& out, const CFrame& like, int bytesPerPixel, PixelFormat format, MemoryAllocator* allocator) {
    return out.Init(like.width, like.height, bytesPerPixel, allocator, format, like.flipped, false);
}
bool MakePicture(CFrame& out, const CFrame& like, MemoryAllocator* allocator) {
    return MakePicture(out, like, like.bytesPerPixel, like.format, allocator);
}

FrameParams Record(const CFrame& f) { return f.GetFrameParams(); }

// Runs a list of links from in into out; the list's answer.
bool RunChain(EffectLinkList* list, IVideoHost* host, CFrame& in, CFrame& out, RenderInfo* info) {
    // The records are locals, so only pixels come back: a link that changes a field such as
    // flipped in its record does not change in or out.
    FrameParams s = Record(in), d = Record(out);
    CEffectParamHelper chain(list);
    return chain.Render(host, &s, nullptr, &d, info);
}

// The media picture for the render time, oriented like src.
bool MediaPicture(const char* file, RenderInfo* info, CFrame& out) {
    return CResourceManager::GetResourceManager().GetFrame(TRString(file), info, &out);
}

// Hue of b moves toward a's by a's alpha, on float HSV pictures (hue in
// channel 0, alpha in channel 3); the 8-bit form is the toolkit's mode 8.
void HueMixFloat(const CFrame& a, CFrame& b) {
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    for (int y = 0; y < h; ++y) {
        const float* pa = reinterpret_cast<const float*>(a.data + static_cast<size_t>(y) * a.stride);
        float* pb = reinterpret_cast<float*>(b.data + static_cast<size_t>(y) * b.stride);
        // A straight weighted mean that does not wrap round the hue circle. With a's hue 0.2 and
        // alpha 0.25 over b's hue 0.6, the result is 0.05 + 0.45 = 0.5. Saturation, value and
        // alpha of b stay as they are.
        for (int x = 0; x < w; ++x, pa += 4, pb += 4) pb[0] = pa[0] * pa[3] + pb[0] * (1.0f - pa[3]);
    }
}

// out = RGB of (HSV of b with a's hue mixed in by a's alpha); a and b keep
// their pixels only when they are distinct from the scratch pictures.
bool HueBlend(CFrame& a, CFrame& b, CFrame& scratchA, CFrame& scratchB, CFrame& out) {
    // a is converted before b because callers pass a itself as scratchB: by the time the second
    // conversion overwrites it, its HSV form is already in scratchA.
    if (!Processors::CRGBToHSV().Process(&a, &scratchA) || !Processors::CRGBToHSV().Process(&b, &scratchB))
        return false;
    // Sixteen bytes per pixel means four floats. Either way the mixed picture ends up in scratchB,
    // which the last step reads.
    if (scratchA.bytesPerPixel == 16) HueMixFloat(scratchA, scratchB);
    else if (!Processors::CBlends().Process(&scratchA, &scratchB, nullptr, 8)) return false;
    return Processors::CHSVToRGB().Process(&scratchB, &out);
}

// out's colour from a mode of the toolkit, its alpha from the source.
bool ModeBlend(int mode, CFrame& top, CFrame& src, CFrame& out) {
    if (!Processors::CBlends().Process(&top, &src, &out, mode)) return false;
    // The alpha plane has the same position in src and out, 0 for the alpha-first formats and 3
    // for the others, because both share a layout.
    const int alpha = IsAlphaFirst(src.format) ? 0 : 3;
    return Processors::CCopyPlane().Process(&src, &out, alpha, alpha);
}

// The value of an opaque alpha for a pixel type: a four-byte pixel has 8-bit channels, a larger
// one has floats from 0 to 1.
template <class S>
constexpr float Top() {
    return sizeof(S) == 4 ? 255.0f : 1.0f;
}

// The mask loops read the fourth byte of each mask pixel (or the byte of a
// plane), xor flip: 255 reads it inverted, as CInvert would have left it.
// The byte a mask loop reads: the fourth of a pixel, the only one of a plane.
const uint8_t* MaskRow(const CFrame& mask, int y) {
    return mask.data + static_cast<size_t>(y) * mask.stride + (mask.bytesPerPixel == 1 ? 0 : 3);
}

// Writes the mask as an opaque grey picture over the area both frames cover. With flip 0 a mask
// byte of 51 gives 51 in an 8-bit destination and 0.2 in a float one; with flip 255 it is read as
// 204.
template <class S>
void DrawMaskT(const CFrame& mask, CFrame& dst, uint8_t flip) {
    const int w = std::min(mask.width, dst.width), h = std::min(mask.height, dst.height);
    for (int y = 0; y < h; ++y) {
        const uint8_t* m = MaskRow(mask, y);
        S* d = reinterpret_cast<S*>(dst.data + static_cast<size_t>(y) * dst.stride);
        for (int x = 0; x < w; ++x, m += mask.bytesPerPixel) {
            using C = decltype(d[x].r);
            const uint8_t k = *m ^ flip;
            const C v = static_cast<C>(sizeof(S) == 4 ? k : k / 255.0f);
            d[x].r = d[x].g = d[x].b = v;
            d[x].a = static_cast<C>(Top<S>());
        }
    }
}

// Mixes src and result by the mask, weighting all four channels alike, so the channel order does
// not matter as long as the three pictures share it. Each sample is read before the same position
// is written, so result may be the same memory as dst.
template <class T>
void BlendByMaskT(const CFrame& src, const CFrame& result, CFrame& dst, const CFrame& mask, uint8_t flip) {
    const int w = std::min({src.width, result.width, dst.width, mask.width});
    const int h = std::min({src.height, result.height, dst.height, mask.height});
    for (int y = 0; y < h; ++y) {
        const T* s = reinterpret_cast<const T*>(src.data + static_cast<size_t>(y) * src.stride);
        const T* r = reinterpret_cast<const T*>(result.data + static_cast<size_t>(y) * result.stride);
        T* d = reinterpret_cast<T*>(dst.data + static_cast<size_t>(y) * dst.stride);
        const uint8_t* m = MaskRow(mask, y);
        for (int x = 0; x < w; ++x, m += mask.bytesPerPixel) {
            const unsigned k = *m ^ flip;
            for (int c = 0; c < 4; ++c) {
                const int i = 4 * x + c;
                if constexpr (sizeof(T) == 1) {
                    // Weights add up to 255, so a mask byte of 0 returns the source and 255 the
                    // result exactly. With k = 51, a source of 200 and a result of 100 give (200 *
                    // 204 + 100 * 51) / 255 = 180. The division drops the fraction.
                    d[i] = static_cast<T>((s[i] * (255 - k) + r[i] * k) / 255);
                } else {
                    const float f = k / 255.0f;
                    d[i] = s[i] * (1.0f - f) + r[i] * f;
                }
            }
        }
    }
}

bool DrawMaskFlipped(CFrame* mask, CFrame* dst, uint8_t flip) {
    if (!mask || !dst || !mask->data || !dst->data || (mask->bytesPerPixel != 4 && mask->bytesPerPixel != 1))
        return false;
    // The destination's format picks the pixel struct, which puts r, g, b and a in their right
    // places for that byte order. An unlisted format draws nothing and returns false.
    switch (dst->format) {
    case PF_BGRA8: DrawMaskT<VideoSample>(*mask, *dst, flip); return true;
    case PF_ARGB8: DrawMaskT<VideoSampleSwapped>(*mask, *dst, flip); return true;
    case PF_BGRA32F: DrawMaskT<VideoSampleFloat>(*mask, *dst, flip); return true;
    case PF_ARGB32F: DrawMaskT<VideoSampleSwappedFloat>(*mask, *dst, flip); return true;
    default: return false;
    }
}

bool BlendByMaskFlipped(CFrame* src, CFrame* result, CFrame* dst, CFrame* mask, uint8_t flip) {
    if (!src || !result || !dst || !mask || !src->data || !result->data || !dst->data || !mask->data) return false;
    const int sample = SampleSize(src->format);
    // The loops step through all three pictures with one sample size and through the mask by one
    // or four bytes, so a mismatch here would make them read across pixel borders.
    if (!sample || (mask->bytesPerPixel != 4 && mask->bytesPerPixel != 1) || result->bytesPerPixel != sample ||
        dst->bytesPerPixel != sample)
        return false;
    if (sample == 4) BlendByMaskT<uint8_t>(*src, *result, *dst, *mask, flip);
    else BlendByMaskT<float>(*src, *result, *dst, *mask, flip);
    return true;
}

// Masks whose inversion (CInvert) is 255 minus every byte: the mask loops
// can read them inverted instead.
bool ByteMask(const CFrame& mask) {
    // For a byte, xor with 255 equals 255 minus it: 51 becomes 204. That fails for PF_Plane32F,
    // whose four bytes per pixel are not separate byte samples, so it is excluded despite its
    // matching size.
    return mask.bytesPerPixel == 1 || (mask.bytesPerPixel == 4 && mask.format != PF_Plane32F);
}

// A view of frame standing in for a picture made like `like` (MakePicture)
// when the two hold the same picture layout in memory that does not
// overlap.
bool StandIn(CFrame& out, CFrame& frame, const CFrame& like) {
    // Shared memory is refused because the view becomes the output of a chain whose input is like:
    // writing it would destroy pixels still to be read.
    if (frame.width != like.width || frame.height != like.height || frame.format != like.format ||
        frame.bytesPerPixel != like.bytesPerPixel || frame.flipped != like.flipped || frame.SharesMemory(like))
        return false;
    out = frame;
    out.premultiplied = false;
    return true;
}

}  // namespace

void FlipImage(FrameParams* frame, bool flipped) {
    if (!frame || !frame->pixels || frame->stride <= 0 || frame->width <= 0 || frame->height <= 0) return;
    CFrame view;
    // The flag changes only after the pixels really were turned, so the two cannot drift apart
    // when the flip fails. The view works on the caller's pixels, not on a copy.
    if (view.Init(frame) && Processors::CFlip().Process(&view)) frame->flipped = flipped ? 1 : 0;
}

// Turns the picture upside down when its orientation differs from want.
static void Orient(CFrame& picture, bool mediaFlipped, bool want) {
    // The rows' actual orientation is a separate argument because picture.flipped may not describe
    // them: a buffer made like the source carries the source's flag even after being filled from a
    // media file stored the other way up.
    if (mediaFlipped == want) return;
    FrameParams p = Record(picture);
    FlipImage(&p, want);
    picture.flipped = want;
}

bool COverlayMaskRenderEffect::DrawMask(CFrame* mask, CFrame* dst) {
    // The public form takes four-byte masks only; single planes are accepted by the flipped
    // variant that Render calls directly.
    return mask && mask->bytesPerPixel == 4 && DrawMaskFlipped(mask, dst, 0);
}

bool COverlayMaskRenderEffect::BlendByMask(CFrame* src, CFrame* result, CFrame* dst, CFrame* mask) {
    return mask && mask->bytesPerPixel == 4 && BlendByMaskFlipped(src, result, dst, mask, 0);
}

// --- "EffectMask" on the CPU -----------------------------------------------------------------

bool COverlayMaskRenderEffect::Render(IVideoHost* host, FrameParams* srcParams, FrameParams*, FrameParams* dstParams,
                                      RenderInfo* info) {
    // The order is mask source, possibly the mask chain, source chain, blend, mix, the mask chain
    // if it has not run yet, inversion, output. Throughout, c points at the current picture and
    // mask at the current mask, which stays null when no mask source is chosen.
    if (!host || !UsableFrames(srcParams, dstParams)) return false;
    const MaskSettings set(host);
    if (!set.Renderable()) return false;
    const int32_t source = set.source;
    const char* media = set.media;
    EffectLinkList* effects = set.effects;
    EffectLinkList* maskEffects = set.maskEffects;
    const int mode = set.mode;
    const float mix = set.mix;

    // Declared before the pictures that take their buffers from it, so it is destroyed after them.
    MemoryAllocator allocator(host);
    CFrame src, dst;
    if (!src.Init(srcParams) || !dst.Init(dstParams)) return false;

    CFrame M;
    if (source == SourceMedia) {
        CFrame picture;
        if (!MediaPicture(media, info, picture)) return false;
        // The mask gets the source's size but keeps the media's own pixel format.
        if (!MakePicture(M, src, picture.bytesPerPixel, picture.format, &allocator) ||
            !Processors::CResize().Process(&picture, &M, 2))
            return false;
        Orient(M, picture.flipped, src.flipped);
    }

    // The mask source and the mask are only read: a BGRA 8-bit source
    // serves as its own copy.
    CFrame Q;
    CFrame* maskSource = nullptr;
    if (source == SourcePicture) {
        // Other formats are converted so that alpha lands in the fourth byte, where MaskRow reads
        // it.
        if (src.format == PF_BGRA8) {
            Q = src;
            Q.premultiplied = false;
        } else if (!Q.Init(src.width, src.height, 4, &allocator, PF_BGRA8, src.flipped, false) ||
                   !Processors::CColorSpaceConverter().Process(&src, &Q)) {
            return false;
        }
        maskSource = &Q;
    } else if (source == SourceMedia) {
        maskSource = &M;
    }

    // R is dst itself when dst can hold it: every output below rewrites dst
    // from R (read before written, pixel by pixel) or from the mask alone.
    // A mask chain then runs first, into dst as well, and its mask bytes
    // wait in a plane of their own.
    CFrame R, T, I, P, J;
    CFrame* mask = maskSource;
    const bool intoDst = StandIn(R, dst, src);
    // StandIn comes last because it fills I: the view must be set only when the other conditions
    // hold. With a float source, dst is no byte mask, so the mask chain waits and later gets a
    // picture of its own.
    const bool maskFirst = intoDst && maskSource && maskEffects && ByteMask(dst) && StandIn(I, dst, *maskSource);
    if (maskFirst) {
        // The mask chain's output sits in dst, which the source chain is about to overwrite.
        // Copying plane 3 into the one-byte plane P saves the only bytes the mask loops need.
        if (!RunChain(maskEffects, host, *maskSource, I, info) ||
            !P.Init(I.width, I.height, 1, &allocator, PF_Plane8, I.flipped, false) ||
            !Processors::CCopyPlane().Process(&I, &P, 3, 0))
            return false;
        mask = &P;
    }
    if (!intoDst && !MakePicture(R, src, &allocator)) return false;
    // A chain that fails leaves R undefined: the item then draws nothing.
    if (!RunChain(effects, host, src, R, info)) return false;

    CFrame* c = &R;
    // Mode 0 uses the chain's result directly and needs no second picture.
    if (mode >= 1 && !MakePicture(T, src, &allocator)) return false;
    if (mode == 1) {
        // T first takes the HSV form of R, then R is reused for the HSV form of src, the hue is
        // mixed into R, and T receives the RGB result. R's old pixels are gone afterwards, which
        // is fine because c moves on to T.
        if (!HueBlend(R, src, T, R, T)) return false;
        c = &T;
    } else if (mode >= 2) {
        if (!ModeBlend(mode - 2, R, src, T)) return false;
        c = &T;
    }
    if (mix < 1.0f) {
        // With mix 0.25 the result is 0.75 of the source plus 0.25 of the current picture. In mode
        // 0, c is R itself, so this mix runs in place; after a blend R is free to be overwritten.
        if (!Processors::CMix().Process(&src, c, &R, 1.0f - mix, mix)) return false;
        c = &R;
    }

    if (maskSource && maskEffects && !maskFirst) {
        // By now dst may hold R, so this chain must write to a buffer of its own.
        if (!MakePicture(I, *maskSource, &allocator) || !RunChain(maskEffects, host, *maskSource, I, info))
            return false;
        mask = &I;
    }
    uint8_t flip = 0;
    if (mask && set.invert) {
        if (ByteMask(*mask)) {
            flip = 255;
        } else {
            CFrame* spare = mask == &I && maskSource->owns ? maskSource : &J;
            if ((spare == &J && !MakePicture(J, *mask, &allocator)) || !Processors::CInvert().Process(mask, spare))
                return false;
            mask = spare;
        }
    }

    // Showing the mask ignores blend and mix. Without a mask the plain source is copied instead.
    if (set.show) return mask ? DrawMaskFlipped(mask, &dst, flip) : Processors::CCopy().Process(&src, &dst);
    // c may lie in dst here, which the loop allows because it reads each sample before writing it.
    if (mask) return BlendByMaskFlipped(&src, c, &dst, mask, flip);
    return c->data == dst.data || Processors::CCopy().Process(c, &dst);  // R in dst is there already
}

// --- "OverlayEffect" on the CPU ------------------------------------------------------------------

bool COverlayRenderEffect::Render(IVideoHost* host, FrameParams* srcParams, FrameParams*, FrameParams* dstParams,
                                  RenderInfo* info) {
    if (!host || !UsableFrames(srcParams, dstParams)) return false;
    const OverlaySettings set(host);
    const char* media = set.media;
    EffectLinkList* effects = set.effects;
    const int mode = set.mode;
    const float mix = set.mix;
    // Unlike the mask item, this one cannot do without a media file, whereas its effect list is
    // optional.
    if (!media) return false;

    MemoryAllocator allocator(host);
    CFrame src, dst;
    if (!src.Init(srcParams) || !dst.Init(dstParams)) return false;

    CFrame picture, H, U, P;
    if (!MediaPicture(media, info, picture)) return false;
    if (!MakePicture(H, src, picture.bytesPerPixel, picture.format, &allocator) ||
        !Processors::CResize().Process(&picture, &H, 2) || !MakePicture(P, src, &allocator))
        return false;
    // Points at whichever buffer holds the media in the source's size and format. H is released as
    // soon as U has the converted picture, to keep fewer full frames alive.
    CFrame* overlay = &H;
    if (picture.format != src.format) {
        if (!MakePicture(U, src, &allocator) || !Processors::CColorSpaceConverter().Process(&H, &U)) return false;
        H.Clear();
        overlay = &U;
    }
    // Has to come before the next line, as it still reads the picture's orientation.
    Orient(*overlay, picture.flipped, src.flipped);
    picture.Clear();

    // c is the current overlay and o the buffer free for the next output. A chain writes into P,
    // after which the two swap roles and the old overlay buffer becomes the scratch one.
    CFrame* c = overlay;
    CFrame* o = &P;
    if (effects) {
        if (!RunChain(effects, host, *overlay, P, info)) return false;
        c = &P;
        o = overlay;
    }
    bool ok;
    if (mode == 0) ok = Processors::CAlphaBlend().Process(c, &src, o, false);
    else if (mode == 1) ok = HueBlend(*c, src, *o, *c, *o);
    else ok = ModeBlend(mode - 2, *c, src, *o);
    // Runs even at a mix of 1, since this is the step that writes dst. A failed blend skips it.
    return ok && Processors::CMix().Process(&src, o, &dst, 1.0f - mix, mix);
}

// --- GPU -------------------------------------------------------------------------------------------

namespace {

// Each list ends with a null pointer, as CheckGPUEffect gets no length.
const GPUHelper::ShaderStruct* const kMaskVertex[] = {&CommonShaders::ssVertexTriTexture, nullptr};
const GPUHelper::ShaderStruct* const kMaskFragment[] = {&ssFragmentBlendWithMask, nullptr};
const GPUHelper::ShaderStruct* const kOverlayVertex[] = {&CommonShaders::ssVertexBiTexture, nullptr};
const GPUHelper::ShaderStruct* const kOverlayFragment[] = {&ssFragmentAlphaBlend, nullptr};

int Swap(const TextureParams& t) { return IsAlphaFirst(t.format) ? 1 : 0; }

// Textures of one render, made like the source and freed at the end.
class Textures {
public:
    Textures(GPUHelper& helper, const TextureParams& like) : m_helper(helper), m_like(like) {}
    ~Textures() {
        // Skips slots whose texture Free has already cleared, so nothing is released twice.
        for (TextureParams& t : m_made)
            if (t.texture) m_helper.GetHostGL()->FreeTexture(t);
    }
    Textures(const Textures&) = delete;
    Textures& operator=(const Textures&) = delete;

    // A texture of the source's image size, format and orientation; null
    // when the host cannot make one.
    TextureParams* Make() { return Upload(nullptr, 0, m_like.width, m_like.height, m_like.format, m_like.flipped); }
    TextureParams* Upload(void* pixels, int stride, int w, int h, PixelFormat format, bool flipped) {
        // The slots are a fixed array, so pointers handed out earlier stay valid as more are made.
        if (m_count == kMax) return nullptr;
        TextureParams& t = m_made[m_count];
        std::memset(&t, 0, sizeof(t));
        if (!m_helper.GetHostGL()->CreateTexture(m_helper.GetContext(), &t, "overlay item", w, h, format, pixels, stride,
                                                 nullptr) ||
            !t.texture) {
            // A failed slot is cleared and not counted: the destructor passes over it and the next
            // call can use it again.
            std::memset(&t, 0, sizeof(t));
            return nullptr;
        }
        t.flipped = flipped ? 1 : 0;
        return &m_made[m_count++];
    }
    // Releases the texture early but does not give its slot back, so it still counts towards the
    // limit.
    void Free(TextureParams* t) {
        if (t && t->texture) m_helper.GetHostGL()->FreeTexture(*t);
        if (t) t->texture = nullptr;
    }

private:
    // The mask item takes at most five: three working textures, the media upload and its resized
    // copy. A render that needs more than six gets null from Make.
    static constexpr int kMax = 6;
    GPUHelper& m_helper;
    TextureParams m_like;
    TextureParams m_made[kMax]{};
    int m_count = 0;
};

// One draw of program into target over the given textures.
bool DrawInto(GPUHelper& helper, GLShaderProgram& program, TextureParams& target,
              const std::function<void(GLShaderProgram&)>& uniforms,
              const std::function<bool()>& quad) {
    // Returns before any program is bound when the target is refused. After that point the program
    // and target are reset whether or not the draw succeeds, so the next step starts from a known
    // state.
    if (!helper.SetRenderTarget(&target, false, false, false)) return false;
    bool ok = program.Bind(target.width, target.height);
    if (ok) {
        helper.SetCurrentProgram(&program);
        // Uniforms go to the program in use, so they can only be set after Bind.
        uniforms(program);
        ok = quad();
    }
    if (helper.GetContext()) helper.GetContext()->UseProgram(0);
    helper.SetCurrentProgram(nullptr);
    helper.SetRenderTarget(nullptr, false, false, false);
    return ok;
}

// Called at the start of a render and again after each chain, because the links draw through the
// same context and may leave other states and matrices behind.
void DrawingState(GPUHelper& helper) {
    helper.SetGLStates();
    helper.ConfigProjectionMatrix(10, 10);
    helper.ConfigModelViewMatrix();
}

// The media picture as a texture of the source's size, format and
// orientation.
TextureParams* MediaTexture(GPUHelper& helper, Textures& textures, const char* file, RenderInfo* info,
                            bool flipped) {
    CFrame picture;
    if (!MediaPicture(file, info, picture)) return nullptr;
    // Turned on the CPU: the copy is ours.
    Orient(picture, picture.flipped, flipped);
    // The upload has the media's own size and is needed only until the resize has run, so it is
    // freed at once, on failure too; Free accepts null.
    TextureParams* upload =
        textures.Upload(picture.data, picture.stride, picture.width, picture.height, picture.format, flipped);
    TextureParams* out = upload ? textures.Make() : nullptr;
    const bool ok = out && GPUProcessors::CResize(&helper).Process(*upload, *out);
    textures.Free(upload);
    return ok ? out : nullptr;
}

// Runs a list of links from in into out on the GPU; in may be overwritten.
bool RunChainGL(GPUEffectHelper* owner, EffectLinkList* list, IVideoHost* host, TextureParams* in,
                TextureParams* out, RenderInfo* info) {
    CEffectParamHelper chain(list);
    return chain.RenderGL(owner->GetContext(), owner, host, in, nullptr, out, info);
}

// The item's own programs and the lists' capabilities.
bool ItemCaps(GPUEffectHelper& self, IVideoHost* host, GPUCaps* caps, unsigned size,
              const GPUHelper::ShaderStruct* const* vertex, const GPUHelper::ShaderStruct* const* fragment,
              std::initializer_list<EffectLinkList*> lists) {
    // The size test protects callers whose structure is smaller: caps is written as a whole below.
    if (!host || !caps || size < sizeof(GPUCaps)) return false;
    auto hostGL = SmartPtr<IVideoHostGL>::Query(host, IID_VideoHostGL);
    if (!hostGL) return false;
    *caps = self.CheckGPUEffect(GetLibHalcrest(), hostGL.Get(), vertex, fragment);
    bool ok = true;
    // The lists get the same caps one after another, and the first that fails stops the rest. An
    // empty list arrives here as null and is skipped.
    for (EffectLinkList* list : lists)
        if (ok && list) ok = CEffectParamHelper(list).GetGPUCapsGL(host, self.GetContext(), caps, size);
    return ok && GPUProcessors::CCopy(&self).IsSupported() && GPUProcessors::CMix(&self).IsSupported();
}

}  // namespace

bool COverlayMaskRenderEffect::GetGPUCapsGL(IVideoHost* host, GPUCaps* caps, unsigned size) {
    if (!host) return false;
    // The answer depends on the effect lists the host holds at this moment, so it can change when
    // the user edits them.
    const MaskSettings set(host);
    return ItemCaps(*this, host, caps, size, kMaskVertex, kMaskFragment, {set.effects, set.maskEffects});
}

bool COverlayRenderEffect::GetGPUCapsGL(IVideoHost* host, GPUCaps* caps, unsigned size) {
    if (!host) return false;
    const OverlaySettings set(host);
    return ItemCaps(*this, host, caps, size, kOverlayVertex, kOverlayFragment, {set.effects});
}

// Follows the CPU render's steps with textures, but keeps to separate buffers: nothing is drawn
// into dst before the last step, and the mask is inverted by a pass of its own.
bool COverlayMaskRenderEffect::RenderGL(IVideoHost* host, TextureParams* src, TextureParams*, TextureParams* dst,
                                        RenderInfo* info) {
    if (!host || !src || !dst || !src->texture || !dst->texture || !m_pHostGL) return false;
    DrawingState(*this);
    const MaskSettings set(host);
    if (!set.Renderable()) return false;
    const int32_t source = set.source;
    const char* media = set.media;
    EffectLinkList* effects = set.effects;
    EffectLinkList* maskEffects = set.maskEffects;
    const int mode = set.mode;
    const float mix = set.mix;

    // Frees its textures on every return below. The two shader programs have no such owner in this
    // function and are released explicitly on both exits.
    Textures textures(*this, *src);
    TextureParams* A = textures.Make();
    TextureParams* B = textures.Make();
    TextureParams* C = textures.Make();
    GLShaderProgram blendProgram, maskProgram;
    // Nothing can be drawn without them: the item reports that.
    if (!A || !B || !C || !CreateShader(CommonShaders::ssVertexTriTexture, ssFragmentBlendWithMask, blendProgram) ||
        !CreateShader(CommonShaders::ssVertexDefault, ssFragmentCreateMask, maskProgram)) {
        FreeShader(blendProgram);
        FreeShader(maskProgram);
        return false;
    }
    GPUProcessors::CCopy copy(this);
    // The chain may overwrite its input, so it gets a copy in A and src stays intact for the
    // blend, mix and mask steps. The result is in C, and A is free again.
    bool ok = copy.Process(*src, *A) && RunChainGL(this, effects, host, A, C, info);
    DrawingState(*this);

    TextureParams* c = C;
    std::vector<TextureParams*> spares;
    if (ok && mode >= 1) {
        // CBlend counts the hue mix among its modes, so one is subtracted here where the CPU path
        // subtracts two: Hue, 1 in the list, is 0, and Screen, 3, is 2.
        ok = GPUProcessors::CBlend(this).Process(*C, *src, *A, mode - 1, false);
        c = A;
    }
    if (ok && mix < 1.0f) {
        ok = GPUProcessors::CMix(this).Process(*src, *c, *B, mix);
        c = B;
        spares = {C, A};
    } else {
        // Lists the textures that do not hold c. Without blend or mix, c is C and A comes first;
        // after a blend without mix, c is A and C comes first. Taking c's own texture for the mask
        // would destroy the result.
        spares = {c == A ? C : A, B};
    }

    TextureParams* maskSource = nullptr;
    if (ok && source == SourceMedia) {
        maskSource = MediaTexture(*this, textures, media, info, src->flipped != 0);
        ok = maskSource != nullptr;
    } else if (ok && source == SourcePicture) {
        // A copy again, because the mask chain may overwrite its input.
        maskSource = textures.Make();
        ok = maskSource && copy.Process(*src, *maskSource);
    }

    TextureParams* mask = maskSource;
    if (ok && maskSource) {
        // Mask and other alternate. With a chain and inversion the mask goes from maskSource to
        // the spare and back into maskSource; with inversion alone it ends in the spare.
        TextureParams* other = spares[0];
        if (maskEffects) {
            ok = RunChainGL(this, maskEffects, host, maskSource, other, info);
            DrawingState(*this);
            std::swap(mask, other);
        }
        if (ok && set.invert) {
            ok = GPUProcessors::CInvert(this).Process(*mask, *other);
            mask = other;
        }
    }

    if (ok) {
        if (set.show && mask) {
            ok = DrawInto(
                *this, maskProgram, *dst,
                [&](GLShaderProgram& pr) {
                    pr.SetInt1("SwapChannelsSrc", Swap(*mask));
                    pr.SetInt1("SwapChannelsDst", Swap(*dst));
                },
                [&] { return BuildQuad(*mask, false); });
            // DrawInto does not set the orientation. The quad was built from textures oriented
            // like the source, so the destination takes that flag.
            dst->flipped = src->flipped;
        } else if (set.show) {
            ok = copy.Process(*src, *dst);
        } else if (mask) {
            ok = DrawInto(
                *this, blendProgram, *dst,
                [&](GLShaderProgram& pr) {
                    pr.SetInt1("SwapChannelsSrc0", Swap(*src));
                    pr.SetInt1("SwapChannelsSrc1", Swap(*c));
                    pr.SetInt1("SwapChannelsSrc2", Swap(*mask));
                    pr.SetInt1("SwapChannelsDst", Swap(*dst));
                },
                [&] { return BuildQuad(*src, *c, *mask, false); });
            dst->flipped = src->flipped;
        } else {
            ok = copy.Process(*c, *dst);
        }
    }
    // Reached on failure as well: the program is unbound and the render target reset before the
    // programs are freed.
    if (m_pContext) m_pContext->UseProgram(0);
    m_pHostGL->SetRenderTarget(m_pContext, nullptr, 0, false, false);
    FreeShader(blendProgram);
    FreeShader(maskProgram);
    return ok;
}

// X holds the media picture and Y the other buffer; c and o swap after the chain just as on the
// CPU, and dst is written only by the final mix.
bool COverlayRenderEffect::RenderGL(IVideoHost* host, TextureParams* src, TextureParams*, TextureParams* dst,
                                    RenderInfo* info) {
    if (!host || !src || !dst || !src->texture || !dst->texture || !m_pHostGL) return false;
    DrawingState(*this);
    const OverlaySettings set(host);
    const char* media = set.media;
    EffectLinkList* effects = set.effects;
    const int mode = set.mode;
    const float mix = set.mix;
    if (!media) return false;

    Textures textures(*this, *src);
    TextureParams* X = nullptr;
    TextureParams* Y = textures.Make();
    GLShaderProgram program;
    if (!Y || !CreateShader(CommonShaders::ssVertexBiTexture, ssFragmentAlphaBlend, program)) {
        FreeShader(program);
        return false;
    }
    X = MediaTexture(*this, textures, media, info, src->flipped != 0);
    bool ok = X != nullptr;
    TextureParams* c = X;
    TextureParams* o = Y;
    if (ok && effects) {
        ok = RunChainGL(this, effects, host, X, Y, info);
        DrawingState(*this);
        std::swap(c, o);
    }
    if (ok && mode >= 1) {
        // The blend takes the overlay first and the source second; the alpha blend below binds
        // them in the same order.
        ok = GPUProcessors::CBlend(this).Process(*c, *src, *o, mode - 1, false);
    } else if (ok) {
        ok = DrawInto(
            *this, program, *o,
            [&](GLShaderProgram& pr) {
                pr.SetInt1("SwapChannelsSrc0", Swap(*c));
                pr.SetInt1("SwapChannelsSrc1", Swap(*src));
                pr.SetInt1("SwapChannelsDst", Swap(*o));
            },
            [&] { return BuildQuad(*c, *src, false); });
    }
    // Takes a single weight where the CPU form takes two, and is skipped once an earlier step has
    // failed.
    ok = ok && GPUProcessors::CMix(this).Process(*src, *o, *dst, mix);
    if (m_pContext) m_pContext->UseProgram(0);
    m_pHostGL->SetRenderTarget(m_pContext, nullptr, 0, false, false);
    FreeShader(program);
    return ok;
}
