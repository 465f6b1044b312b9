/*
 * Crops up to a tenth of the frame from each edge and refills the bands in one of four styles, on
 * the CPU through RenderT or on the GPU through a single fragment program. Both paths round the
 * kept rectangle the same way. On the CPU, two of the styles first write the extended picture to
 * the destination and then mix in the scaled picture or fade the alpha by a mask. The mask is the
 * product of a column and a row profile built by Feather, while the shader works out a like
 * profile at each pixel.
 */
#include "CropBorders.h"

#include "BaseShaderHelper.h"
#include "Blur.h"
#include "GLHeaders.h"
#include "ReadableSource.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

using namespace EffectTable;
using Processors::Rect;

namespace {

// These values index the parameters, so their order must follow s_Params.
enum { kHorizCrop, kVertCrop, kFeather, kCropStyle };
// The order is shared by kStyles, the last column of the preset table and the numbers the shader
// compares Style with; a change in one has to be made in the others.
enum { kScale, kOverlay, kExtend, kTransparent };

const char* const kStyles[] = {"Scale", "Overlay", "Extend", "Transparent"};

// A slider held to 0..1; not a number counts as 0.
inline float Unit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// The fragment program of the four styles. Pixel indices come from
// gl_FragCoord, so the kept rectangle and the extended edges follow the
// CPU's integer rules; the scaled picture is sampled linearly.
const char kFragmentCropBorders[] = TR_GLSL_PRELUDE R"GLSL(
uniform int SwapChannelsSrc;
uniform vec2 Crop;
uniform vec2 Feather;
uniform int Style;
vec4 Texel(vec2 p) {
    return TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, TexCoordOfTexel(Texture0, p)));
}
// The blurred edge of a tent of length n, d pixels inside the edge.
float Edge(float d, float n) {
    float l = 0.5 * n;
    if (d <= -l) return 0.0;
    if (d >= l) return 1.0;
    return d <= 0.0 ? (d + l) * (d + l) / (2.0 * l * l) : 1.0 - (l - d) * (l - d) / (2.0 * l * l);
}
// The feathered profile of lo .. hi - 1 at pixel x of a line of size
// pixels. The tent of an even length centres half a pixel on; the blur
// repeats its third outermost pixels outwards, the mask its second.
float Profile(float x, float lo, float hi, float n, float size) {
    float inset = n < 1.0 ? 1.0 : 2.0;
    float c = clamp(x, inset, max(size - 1.0 - inset, 0.0)) + 0.5;
    if (n < 1.0) return (c > lo && c < hi) ? 1.0 : 0.0;
    c += 0.5 * (1.0 - mod(n, 2.0));
    return clamp(Edge(c - lo, n) + Edge(hi - c, n) - 1.0, 0.0, 1.0);
}
void main() {
    vec2 size = vRTSize;
    vec2 p = floor(gl_FragCoord.xy);
    vec2 lt = floor(Crop * size + 0.5);
    vec2 rb = floor((1.0 - Crop) * size + 0.5);
    vec4 source = Texel(p);
    vec2 uv = (lt + (p + 0.5) * (rb - lt) / size) / size;
    vec4 scaled = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, TexCoordOfImage(Texture0, uv)));
    vec4 extended = Texel(clamp(p, lt, size - 1.0 - lt));
    // The uniform holds 0.7 of the blur lengths, as fractions of the frame.
    vec2 n = floor(Feather * size / 0.7 + 1e-3);
    if (n.x < 1.0 || n.y < 1.0) n = vec2(0.0);
    float m = Profile(p.x, lt.x, rb.x, n.x, size.x) * Profile(p.y, lt.y, rb.y, n.y, size.y);
    if (Style == 0) gl_FragColor = scaled;
    else if (Style == 1) gl_FragColor = vec4(mix(scaled.rgb, extended.rgb, m), source.a);
    else if (Style == 2) gl_FragColor = extended;
    else gl_FragColor = vec4(extended.rgb, source.a * m);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentCropBorders = GLSLBlock(kFragmentCropBorders);

template <class E>
inline E Blend(E over, E under, float m) {
    // m = 0 gives under and m = 1 gives over. With over 200, under 100 and m 0.25 the result is
    // 125. Bytes are rounded by adding a half before the cast, which relies on m staying within
    // 0..1; floats are returned unrounded.
    const float v = float(under) + (float(over) - float(under)) * m;
    if constexpr (std::is_same<E, uint8_t>::value) return static_cast<uint8_t>(v + 0.5f);
    else return v;
}

}  // namespace

const ParamDef CCropBorders::s_Params[4] = {
    Slider("Horiz Crop", 0, 100, 0.75f, 0, 0, 48, 30),
    Slider("Vert Crop", 0, 100, 0.75f, 66, 0, 48, 30),
    Slider("Feather", 0, 100, 0.02f, 132, 0, 48, 30),
    Choice("Crop Style", kStyles, 0, 0, 90, 180, 20),
};

const char* const CCropBorders::s_szToolTips[4] = {
    "Sets the width of the cropping",
    "Sets the height of the cropping",
    "Smoothes edges between image and background",
    "Sets crop style with Scale, Overlay, Extend and Transparent options",
};

const char* const CCropBorders::s_szPresetNames[5] = {
    "Fix Overscan", "Max Crop", "Picture in Picture", "Reset to None", "Zoom In",
};

// Rows follow s_szPresetNames and columns follow s_Params; the last entry is an index into
// kStyles.
const uint64_t CCropBorders::s_llPresetData[5][4] = {
    {Float(0.215f), Float(0.17f), Float(0.35f), 0},
    {Float(1), Float(1), Float(0.835f), 1},
    {Float(1), Float(1), Float(0), 3},
    {Float(0), Float(0.0001f), Float(0.0001f), 0},
    {Float(1), Float(1), Float(0), 0},
};

const GPUHelper::ShaderStruct* const CCropBorders::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CCropBorders::s_FragmentList[2] = {&ssFragmentCropBorders, nullptr};

CCropBorders::CCropBorders() = default;

Rect CCropBorders::KeptRect(float h, float v, int w, int height) {
    return Rect{static_cast<int>(h * float(w) + 0.5f), static_cast<int>(v * float(height) + 0.5f),
                static_cast<int>((1 - h) * float(w) + 0.5f), static_cast<int>((1 - v) * float(height) + 0.5f)};
}

void CCropBorders::ClampImage(CFrame* frame, int w, int h) {
    // Byte formats are left alone because their samples cannot leave their range.
    if (!frame || !frame->data || (frame->format != PF_BGRA32F && frame->format != PF_ARGB32F)) return;
    w = std::min(w, frame->width);
    h = std::min(h, frame->height);
    for (int y = 0; y < h; ++y) {
        float* p = reinterpret_cast<float*>(frame->data + static_cast<ptrdiff_t>(y) * frame->stride);
        for (int i = 0; i < 4 * w; ++i) p[i] = std::clamp(p[i], 0.0f, 1.0f);
    }
}

// Both profiles start as 0/1 boxes clipped to the frame and are then blurred separately, which
// costs two thin lines instead of a whole frame. False means a temporary frame or a blur failed,
// and the profiles must then not be used.
bool CCropBorders::Feather(std::vector<float>& column, std::vector<float>& row, int w, int h, const Rect& rect,
                           float radiusX, float radiusY, MemoryAllocator* allocator) {
    column.assign(static_cast<size_t>(w), 0.0f);
    row.assign(static_cast<size_t>(h), 0.0f);
    for (int x = std::max(rect.left, 0); x < std::min(rect.right, w); ++x) column[static_cast<size_t>(x)] = 1;
    for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, h); ++y) row[static_cast<size_t>(y)] = 1;
    // The blur of a rectangle is the product of the blurs of its two sides:
    // each side is blurred as a line five samples deep (a length-1 kernel
    // across it), and a kernel shorter than 1 on either axis leaves the
    // whole mask sharp.
    if (radiusX >= 1 && radiusY >= 1) {
        auto blurLine = [&](std::vector<float>& line, bool across) {
            const int n = static_cast<int>(line.size());
            // A column profile of 1920 samples becomes a 1920 x 5 frame, a row profile of 1080
            // samples a 5 x 1080 one.
            const int lw = across ? n : 5, lh = across ? 5 : n;
            CFrame f;
            if (!f.Init(lw, lh, 16, allocator, PF_BGRA32F, true, false)) return false;
            for (int y = 0; y < lh; ++y) {
                float* p = reinterpret_cast<float*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
                // The value goes into all four channels, so reading back the first one is enough.
                for (int x = 0; x < lw; ++x) std::fill(p + 4 * x, p + 4 * x + 4, line[size_t(across ? x : y)]);
            }
            if (!Processors::CBlur().Process(&f, &f, across ? radiusX : 1.0f, across ? 1.0f : radiusY, allocator,
                                             true))
                return false;
            for (int i = 0; i < n; ++i) {
                // The middle of the five lines is read back, the one farthest from the frame's
                // long borders.
                const int x = across ? i : 2, y = across ? 2 : i;
                line[size_t(i)] =
                    reinterpret_cast<const float*>(f.data + static_cast<ptrdiff_t>(y) * f.stride)[4 * x];
            }
            return true;
        };
        if (!blurLine(column, true) || !blurLine(row, false)) return false;
    }
    // The outermost ring repeats its inner neighbour.
    if (w > 2) column.front() = column[1], column.back() = column[size_t(w - 2)];
    // A line of two samples or fewer is left as it is, having no sample between its ends.
    if (h > 2) row.front() = row[1], row.back() = row[size_t(h - 2)];
    return true;
}

template <class Sample>
bool CCropBorders::RenderT(CpuRender& r) {
    const int style = r.params.Choice(kCropStyle);
    if (style < kScale || style > kTransparent) return false;
    const int W = std::min(r.src.width, r.dst.width), H = std::min(r.src.height, r.dst.height);
    // The slider's full travel is a tenth of the frame per side, so the kept rectangle cannot
    // become empty through the crop.
    const float h = Unit(r.params.Slider(kHorizCrop)) * 0.1f, v = Unit(r.params.Slider(kVertCrop)) * 0.1f;
    const Rect kept = KeptRect(h, v, W, H);
    const bool fields = r.info && (r.info->flags & RI_Field) && r.info->field < 3;
    // The feather length is derived from the height for both axes: a slider at 0.02 on 1080 rows
    // gives 3.24 pixels. Below 1 pixel Feather leaves the mask sharp.
    const float f = 0.15f * Unit(r.params.Slider(kFeather)) * float(H);

    // This style needs neither mask nor scaled picture, so it finishes before a copy of the source
    // is made.
    if (style == kExtend) return Processors::CFillBorder().Process(&r.src, &r.dst, kept.left, kept.top);

    // The styles below read the source after dst is written: in place they
    // read a copy.
    CFrame copy;
    CFrame* src = ReadableSource(r, copy);
    if (!src) return false;
    const Rect whole{0, 0, W, H};
    if (style == kScale) {
        if (!Processors::CResize().Process(src, &r.dst, kept, whole, 2, 0, 0, 0, 0)) return false;
        // Resampled float values are held to 0..1 before they are shown or blended.
        ClampImage(&r.dst, W, H);
        return true;
    }

    CFrame scaled;
    if (style == kOverlay) {
        // The temporary takes the source's layout, since the loop below reads its rows as the same
        // Sample type.
        if (!scaled.Init(src->width, src->height, src->bytesPerPixel, &r.allocator, src->format, src->flipped,
                         src->premultiplied) ||
            !Processors::CResize().Process(src, &scaled, kept, whole, 2, 0, 0, 0, 0))
            return false;
        ClampImage(&scaled, W, H);
    }
    // From here the destination holds the extended picture, which the loop uses as its starting
    // point. Only the left and top insets are passed.
    if (!Processors::CFillBorder().Process(src, &r.dst, kept.left, kept.top)) return false;
    std::vector<float> column, row;
    // Field renders double the horizontal length alone.
    if (!Feather(column, row, W, H, kept, f * (fields ? 2 : 1), f, &r.allocator)) return false;

    for (int y = 0; y < H; ++y) {
        const Sample* s = reinterpret_cast<const Sample*>(src->data + static_cast<ptrdiff_t>(y) * src->stride);
        Sample* d = reinterpret_cast<Sample*>(r.dst.data + static_cast<ptrdiff_t>(y) * r.dst.stride);
        const float my = row[size_t(y)];
        if (style == kOverlay) {
            const Sample* z = reinterpret_cast<const Sample*>(scaled.data + static_cast<ptrdiff_t>(y) * scaled.stride);
            for (int x = 0; x < W; ++x) {
                const float m = column[size_t(x)] * my;
                d[x].r = Blend(d[x].r, z[x].r, m);
                d[x].g = Blend(d[x].g, z[x].g, m);
                d[x].b = Blend(d[x].b, z[x].b, m);
                // The source's own alpha replaces the one left by the border fill, so this style
                // does not alter transparency.
                d[x].a = s[x].a;
            }
        } else {
            using E = std::remove_reference_t<decltype(Sample::a)>;
            // Alpha fades from the source's value inside the rectangle to 0 outside; the colours
            // stay those of the extended picture.
            for (int x = 0; x < W; ++x) d[x].a = Blend(s[x].a, E(0), column[size_t(x)] * my);
        }
    }
    return true;
}

bool CCropBorders::RenderPass(GpuRender& r) {
    const int style = r.params.Choice(kCropStyle);
    if (style < kScale || style > kTransparent) return false;
    TextureParams* src = r.src;
    const int W = std::min(src->width, r.dst->width), H = std::min(src->height, r.dst->height);
    if (W <= 0 || H <= 0) return false;
    const float h = Unit(r.params.Slider(kHorizCrop)) * 0.1f, v = Unit(r.params.Slider(kVertCrop)) * 0.1f;
    const float q = r.info && (r.info->flags & RI_Field) && r.info->field < 3 ? 2.0f : 1.0f;
    // The shader divides by the same 0.7 and rounds down to whole pixels. With the slider at 1 and
    // H = 1080, A is 113.4 and the shader recovers a length of 162. Changing the factor on one
    // side alone would change the feather width.
    const float A = Unit(r.params.Slider(kFeather)) * float(H) * 0.15f * 0.7f;
    // The scaled picture is sampled between texels and needs linear filtering; nearest is set
    // again after the pass, whether or not it succeeded.
    if (src->texture) src->texture->SetFilter(GL_LINEAR);
    const bool ok = SinglePass(
        CommonShaders::ssVertexDefault, ssFragmentCropBorders, src, r.dst, [](TextureParams&) {},
        [&](GLShaderProgram& p) {
            p.SetFloat2("Crop", h, v);
            // Lengths are passed as fractions of each axis because the shader multiplies them by
            // the target size.
            p.SetFloat2("Feather", q * A / float(W), A / float(H));
            p.SetInt1("Style", style);
        },
        [&](GLShaderProgram&) { return DrawSource(*src); });
    if (src->texture) src->texture->SetFilter(GL_NEAREST);
    return ok;
}
