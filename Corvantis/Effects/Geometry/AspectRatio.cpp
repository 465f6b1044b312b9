/*
 * Cuts a box out of the picture, surrounds it with a frame colour and rounds its corners, on the
 * CPU or in one OpenGL pass. MakeLayout does the arithmetic for both, turning the sliders into
 * whole pixels, so they share the same box, source window and corner sizes. On the CPU, Letterbox
 * draws border and picture first and RenderT then paints the corners over them, so that order has
 * to stay. On the GPU, RenderPass clears to the frame colour and draws a quad the size of the box,
 * and the shader colours the corner pixels.
 */
#include "AspectRatio.h"

#include "AspectHelper.h"
#include "BaseShaderHelper.h"
#include "GLHeaders.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

using namespace EffectTable;

namespace {

// These are positions in s_Params, and the tooltips and preset columns follow the same order, so a
// new parameter has to go into all of them at the same place.
enum { kWidth, kHeight, kRounding, kFitFrame, kCrop, kFrame, kOpacity, kCenter };

}  // namespace

const ParamDef CAspectRatio::s_Params[8] = {
    Slider("Width", 0, 100, 1.0f, 0, 0, 66, 30),
    Slider("Height", 0, 100, 1.0f, 66, 0, 66, 30),
    Slider("Rounding", 0, 100, 0.0f, 132, 0, 66, 30),
    Check("Fit Frame", false, 0, 90, 198, 10),
    Slider("Crop", 0, 100, 0.0f, 0, 115, 66, 30),
    Color("Frame", 0xFF000000u, 66, 115, 66, 30),
    Slider("Opacity", 0, 100, 1.0f, 132, 115, 66, 30),
    Point("Center", 0.5f, 0.5f, 0, 205, 198, 30),
};

const char* const CAspectRatio::s_szToolTips[8] = {
    "Sets % of width to be included in image",
    "Sets % of height to be included in image",
    "Adds rounded corners",
    "Resizes image to fit in letterbox",
    "Increase image size prior to processing",
    "Chooses color of letterbox frame",
    "Mixes the border with a background image",
    "Adjusts the position of the underlying image",
};

const char* const CAspectRatio::s_szPresetNames[18] = {
    "1.33 Standard 4:3 / 16mm",
    "1.37 Academy Ratio",
    "1.66 Super16",
    "1.75 Metroscope",
    "1.78 HDTV Broadcast 16:9",
    "1.85 Vistavision",
    "1.96 Epic Full Frame",
    "16mm Window",
    "2.00 Panascope / IMAX",
    "2.20 Super Technirama",
    "2.35 Panavision/Cinescope",
    "2.37 RED Wide",
    "2.39 Anamorphic(aka 2.40)",
    "2.55 Cinescope 55",
    "2.76 MGM Camera 65",
    "4.00 Polyvision",
    "Bright Box",
    "Circle",
};

namespace {

// Width, Height, Rounding, Fit Frame, Crop, Frame, Opacity, Center.
#define TR_LETTERBOX(w, h, round, colour, opacity) \
    { Float(w), Float(h), Float(round), 0, Float(0), colour, Float(opacity), PointXY(0.5f, 0.5f) }

}  // namespace

// Width and Height are shares of the frame, so the ratios in the names are met on a 16:9 picture:
// at 1920 x 1080, Width 0.748 gives 1436 columns, and 1436 / 1080 is 1.33. Ratios above 1.78 cut
// Height instead.
const uint64_t CAspectRatio::s_llPresetData[18][8] = {
    TR_LETTERBOX(0.748f, 1, 0, 0xFF000000u, 1),     TR_LETTERBOX(0.771f, 1, 0, 0xFF000000u, 1),
    TR_LETTERBOX(0.933f, 1, 0, 0xFF000000u, 1),     TR_LETTERBOX(0.984f, 1, 0, 0xFF000000u, 1),
    TR_LETTERBOX(1, 1, 0, 0xFF000000u, 1),          TR_LETTERBOX(1, 0.962f, 0, 0xFF000000u, 1),
    TR_LETTERBOX(1, 0.908f, 0, 0xFF000000u, 1),     TR_LETTERBOX(0.6f, 0.8f, 0.25f, 0x00202020u, 1),
    TR_LETTERBOX(1, 0.889f, 0, 0xFF000000u, 1),     TR_LETTERBOX(1, 0.809f, 0, 0xFF000000u, 1),
    TR_LETTERBOX(1, 0.758f, 0, 0xFF000000u, 1),     TR_LETTERBOX(1, 0.75f, 0, 0xFF000000u, 1),
    TR_LETTERBOX(1, 0.744f, 0, 0xFF000000u, 1),     TR_LETTERBOX(1, 0.698f, 0, 0xFF000000u, 1),
    TR_LETTERBOX(1, 0.646f, 0, 0xFF000000u, 1),     TR_LETTERBOX(1, 0.446f, 0, 0xFF000000u, 1),
    TR_LETTERBOX(0.6f, 0.8f, 0.1f, 0x00000000u, 0.2f), TR_LETTERBOX(0.52f, 0.915f, 1, 0x00000000u, 0.75f),
};

#undef TR_LETTERBOX

namespace {

// The box is drawn with the quad's unit coordinate over it; Texture0 is
// bound to the source window, so TexCoordOfImage maps box pixels onto it.
// Frame rows and columns come from gl_FragCoord, so the corners follow the
// same pixel rule as the CPU.
const char kFragmentLetterBox[] = TR_GLSL_PRELUDE R"GLSL(
uniform int SwapChannelsSrc;
uniform float fColR;
uniform float fColG;
uniform float fColB;
uniform float fTransparency;
uniform float fLeftBorder;
uniform float fTopBorder;
uniform float fX2Factor;
uniform float fY2Factor;
uniform vec2 textureLeftTop;
uniform vec2 textureBottomDown;
uniform int nRadiusX;
uniform int nRadiusY;
uniform int nRadius2;
uniform vec2 imageSize;
bool Outside(float i, float j) {
    return i >= 0.0 && j >= 0.0 && float(nRadius2) < floor(i * i * fX2Factor + j * j * fY2Factor);
}
void main() {
    vec2 unit = (gl_TexCoord[0].xy - textureLeftTop) / (textureBottomDown - textureLeftTop);
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, TexCoordOfImage(Texture0, unit)));
    vec2 frame = floor(gl_FragCoord.xy) - vec2(fLeftBorder, fTopBorder);
    vec2 origin = floor((vRTSize - imageSize) * 0.5);
    float rx = float(nRadiusX), ry = float(nRadiusY);
    float left = origin.x + rx - 1.0 - frame.x;
    float right = frame.x - (origin.x + imageSize.x - rx);
    float top = origin.y + ry - 1.0 - frame.y;
    float bottom = frame.y - (vRTSize.y - origin.y - ry);
    bool inX = left < rx, inXr = right < rx, inY = top < ry, inYb = bottom < ry;
    bool outside = (inX && inY && Outside(left, top)) || (inXr && inY && Outside(right, top)) ||
                   (inX && inYb && Outside(left, bottom)) || (inXr && inYb && Outside(right, bottom));
    gl_FragColor = outside ? vec4(fColR, fColG, fColB, fTransparency) : c;
}
)GLSL";

// In the shader left, right, top and bottom count pixels outward from a corner's inner edge: left
// is 0 at column origin.x + rx - 1 and rx - 1 at the box edge. Further in they are negative and
// Outside() is false, so the picture is kept there.
const GPUHelper::ShaderStruct ssFragmentLetterBox = GLSLBlock(kFragmentLetterBox);

// Halves and rounds up, so a box 5 wide allows a corner of 3.
inline int HalfUp(int v) { return (v >> 1) + (v & 1); }

// A parameter within lo..hi before it is scaled and converted to an integer;
// not a number counts as lo.
inline float Within(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// Carries the layout's 8-bit colour over to the sample's channel type: bytes pass unchanged,
// floats are scaled.
template <class E>
inline E Channel(uint8_t v);
template <>
inline uint8_t Channel<uint8_t>(uint8_t v) {
    return v;
}
template <>
inline float Channel<float>(uint8_t v) {
    return v * Processors::kByteToFloat;
}

}  // namespace

const GPUHelper::ShaderStruct* const CAspectRatio::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CAspectRatio::s_FragmentList[2] = {&ssFragmentLetterBox, nullptr};

CAspectRatio::CAspectRatio() = default;

CAspectRatio::Layout CAspectRatio::MakeLayout(const ParamValues& p, const RenderInfo* info, int w, int h, int srcW,
                                              int srcH, bool srcFlipped) {
    AspectHelper aspect;
    aspect.Init(info, false, false);
    const float a = aspect.m_fAspect;
    // q is what one row counts for in the corner circle, measured in columns: 1 when field is 3,
    // otherwise 2. With q = 2 a radius of 100 covers 50 rows.
    const int q = info && info->field == 3 ? 1 : 2;
    Layout l{};
    l.w = w;
    l.h = h;
    l.bw = std::clamp(static_cast<int>(Within(p.Slider(kWidth), 0, 1) * float(w)), 0, w);
    l.bh = std::clamp(static_cast<int>(Within(p.Slider(kHeight), 0, 1) * float(h)), 0, h);
    l.ox = (w - l.bw) >> 1;
    l.oy = (h - l.bh) >> 1;
    // Only the low three bytes of the colour are used, red lowest; alpha comes from Opacity.
    const uint32_t frame = p.Color(kFrame);
    l.red = frame & 0xFF;
    l.green = (frame >> 8) & 0xFF;
    l.blue = (frame >> 16) & 0xFF;
    l.opacity = Within(p.Slider(kOpacity), 0, 1);
    l.alpha = static_cast<uint8_t>(l.opacity * 255);
    // From 6 on the cropped window is empty.
    const float crop = Within(p.Slider(kCrop), 0, 6);
    // Each unit of Crop takes a twelfth of the box size off every side. A box 1200 wide at 1.0
    // loses 100 columns left and right, and without Fit Frame the remaining 1000 are stretched
    // back to 1200.
    l.cx = std::max(static_cast<int>(float(l.bw) * crop * 0.083333336f), 0);
    l.cy = std::max(static_cast<int>(float(l.bh) * crop * 0.083333336f), 0);
    const float px = Within(p.PointX(kCenter), 0, 1);
    const float cyv = Within(p.PointY(kCenter), 0, 1);
    const float py = srcFlipped ? cyv : 1 - cyv;
    // At 0.5 the window sits in the source as the box sits in the output, so with equal frame
    // sizes the picture does not move: 1920 wide with a box of 1436 gives 242 for both ux and ox.
    l.ux = static_cast<int>(float(srcW - l.bw) * px);
    l.uy = static_cast<int>(py * float(srcH - l.bh));
    // The largest radius that fits the box: for 1000 x 800, q = 1 gives 400, while q = 2 gives 500
    // because the width then sets the limit.
    const int r0 = std::min(HalfUp(l.bw), HalfUp(l.bh) * q);
    l.R = static_cast<int>(Within(p.Slider(kRounding), 0, 1) * float(r0));
    // The corner extents stay inside the box whatever the pixel aspect.
    l.rx = std::min(static_cast<int>(float(l.R) * a), HalfUp(l.bw));
    l.ry = std::min(l.R / q, HalfUp(l.bh));
    // The corner test weighs i * i by x2 and j * j by y2 against R * R, so R * a columns or R / q
    // rows reach the radius.
    l.x2 = 1 / (a * a);
    l.y2 = float(q * q);
    l.fit = p.Check(kFitFrame);
    return l;
}

bool CAspectRatio::Letterbox(CpuRender& r, const Layout& l) {
    const uint32_t colour = l.Argb();
    // With no scaling the window is copied pixel for pixel. If that copy fails, the output is
    // filled with the colour so that no stale pixels remain.
    if (!l.fit && l.cx < 1 && l.cy < 1) {
        if (!Processors::CCopyConstBorder().Process(&r.src, l.ux, l.uy, l.bw, l.bh, &r.dst, l.ox, l.oy, colour))
            Processors::CSetColor().Process(&r.dst, colour);
        return true;
    }
    // The resize cannot read the frame it writes: in place, it reads a copy.
    CFrame copy;
    CFrame* src = &r.src;
    if (r.src.SharesMemory(r.dst)) {
        if (!copy.Init(r.src.width, r.src.height, r.src.bytesPerPixel, &r.allocator, r.src.format, r.src.flipped,
                       r.src.premultiplied) ||
            !Processors::CCopy().Process(&r.src, &copy))
            return false;
        src = &copy;
    }
    // The fill comes first and the picture goes over it, so an empty box or a fully cropped window
    // leaves plain frame colour.
    Processors::CSetColor().Process(&r.dst, colour);
    const Processors::Rect to{l.ox, l.oy, l.ox + l.bw, l.oy + l.bh};
    // Fit Frame scales the whole frame into the box, less the crop margins; otherwise the source
    // is a box-sized window at ux, uy, less the same margins.
    const Processors::Rect from = l.fit ? Processors::Rect{l.cx, l.cy, l.w - l.cx, l.h - l.cy}
                                        : Processors::Rect{l.ux + l.cx, l.uy + l.cy, l.ux + l.bw - l.cx,
                                                           l.uy + l.bh - l.cy};
    if (from.right > from.left && from.bottom > from.top && to.right > to.left && to.bottom > to.top)
        Processors::CResize().Process(src, &r.dst, from, to, 2, 0, 0, 0, 0);
    return true;
}

template <class Sample>
bool CAspectRatio::RenderT(CpuRender& r) {
    const Layout l = MakeLayout(r.params, r.info, r.dst.width, r.dst.height, r.src.width, r.src.height,
                                r.src.flipped);
    if (!Letterbox(r, l)) return false;
    using E = std::remove_reference_t<decltype(Sample::a)>;
    Sample fill;
    fill.r = Channel<E>(l.red);
    fill.g = Channel<E>(l.green);
    fill.b = Channel<E>(l.blue);
    fill.a = Channel<E>(l.alpha);
    auto span = [&](int y, int x0, int x1) {  // columns x0 .. x1 - 1 of row y
        Sample* row = reinterpret_cast<Sample*>(r.dst.data + static_cast<ptrdiff_t>(y) * r.dst.stride);
        std::fill(row + x0, row + x1, fill);
    };
    // Outside() grows with i, so each corner row is painted from the first
    // outside pixel i0 to the corner's edge.
    for (int j = 0; j < l.ry; ++j) {
        // Solves the corner test for i as a first guess, which the two loops then correct. With R
        // = 100, x2 = y2 = 1 and j = 80, rest is 3601 and the guess 59; the loop moves on to 61,
        // the first i for which i * i + 6400 exceeds 10000.
        const float rest = (float(l.R) * float(l.R) + 1 - float(j) * float(j) * l.y2) / l.x2;
        int i0 = std::clamp(rest > 0 ? static_cast<int>(std::sqrt(rest)) - 1 : 0, 0, l.rx);
        while (i0 > 0 && l.Outside(i0 - 1, j)) --i0;
        while (i0 < l.rx && !l.Outside(i0, j)) ++i0;
        if (i0 >= l.rx) continue;
        // j counts outward from the corner's inner row, so the last j is the first row of the box.
        // The bottom row mirrors it about the frame height, as in the shader.
        const int top = l.oy + l.ry - 1 - j, bottom = l.h - 1 - top;
        for (int y : {top, bottom}) {
            span(y, l.ox, l.ox + l.rx - i0);
            span(y, l.ox + l.bw - l.rx + i0, l.ox + l.bw);
        }
    }
    return true;
}

// Draws box and border only: with no sample type to write through, the corners stay square.
bool CAspectRatio::RenderOther(CpuRender& r) {
    const Layout l = MakeLayout(r.params, r.info, r.dst.width, r.dst.height, r.src.width, r.src.height,
                                r.src.flipped);
    return Letterbox(r, l);
}

bool CAspectRatio::RenderPass(GpuRender& r) {
    TextureParams* src = r.src;
    const int w = src->width, h = src->height;
    if (w <= 0 || h <= 0) return false;
    const Layout l = MakeLayout(r.params, r.info, w, h, w, h, src->flipped);
    const float fw = float(w), fh = float(h);
    // The layout's pixel edges divided by the frame size give the quad, and `window` gives the
    // part of the source shown on it.
    GPUStuff::TextureRect box{l.ox / fw, l.oy / fh, (l.ox + l.bw) / fw, (l.oy + l.bh) / fh};
    const GPUStuff::TextureRect window =
        l.fit ? GPUStuff::TextureRect{l.cx / fw, l.cy / fh, (w - l.cx) / fw, (h - l.cy) / fh}
              : GPUStuff::TextureRect{(l.ux + l.cx) / fw, (l.uy + l.cy) / fh, (l.ux + l.bw - l.cx) / fw,
                                      (l.uy + l.bh - l.cy) / fh};
    if (src->texture) src->texture->SetFilter(GL_LINEAR);
    return SinglePass(
        CommonShaders::ssVertexDefault, ssFragmentLetterBox, src, r.dst,
        [&](TextureParams&) {
            // The clear supplies the border, since the quad covers only the box.
            glClearColor(l.red / 255.0f, l.green / 255.0f, l.blue / 255.0f, l.opacity);
            glClear(GL_COLOR_BUFFER_BIT);
        },
        [&](GLShaderProgram& p) {
            p.SetFloat1("fColR", l.red / 255.0f);
            p.SetFloat1("fColG", l.green / 255.0f);
            p.SetFloat1("fColB", l.blue / 255.0f);
            p.SetFloat1("fTransparency", l.opacity);
            p.SetFloat1("fLeftBorder", 0);
            p.SetFloat1("fTopBorder", 0);
            p.SetFloat1("fX2Factor", l.x2);
            p.SetFloat1("fY2Factor", l.y2);
            p.SetFloat2("textureLeftTop", 0, 0);
            p.SetFloat2("textureBottomDown", 1, 1);
            p.SetInt1("nRadiusX", l.rx);
            p.SetInt1("nRadiusY", l.ry);
            p.SetInt1("nRadius2", l.R * l.R);
            p.SetFloat2("imageSize", float(l.bw), float(l.bh));
        },
        [&](GLShaderProgram& p) {
            if (l.bw <= 0 || l.bh <= 0) return true;  // only the frame colour
            p.SetTexInf(0, *src, window);
            return BuildQuad(*src, false, &box);
        });
}
