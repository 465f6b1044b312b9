// The GPU scopes: the source texture is read back and plotted in memory (for
// the vectorscopes after a program has projected every texel), the plot is
// uploaded and composed with the background picture into the destination.
// Sizes and read-backs use the textures' image rectangles.
#include "GLHeaders.h"
#include "GPUProcessors.h"
#include "Processors.h"
#include "ScopeInternal.h"
#include "ScopePictures.h"
#include "ScopeShaders.h"
#include "VideoScope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace VideoScope {

// The two lists are matched by index, so TR_SCOPE_VERTEX_STAGES and TR_SCOPE_FRAGMENT_STAGES must
// expand to the same number of entries in the same order. A stage added to one alone would shift
// every later pair.
const GPUHelper::ShaderStruct* const CVideoScope::s_VertexList[] = {TR_SCOPE_VERTEX_STAGES,
                                                                   &CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CVideoScope::s_FragmentList[] = {TR_SCOPE_FRAGMENT_STAGES,
                                                                     &CommonShaders::ssRect_Rect, nullptr};

namespace {

// ReadBack picks the frame's pixel size with this test and WithReadBack the sample type, so both
// must keep using it: 16-byte pixels read as VideoSample would give nonsense.
bool IsFloat(PixelFormat f) { return f == PF_BGRA32F || f == PF_ARGB32F; }
// The value for the SwapChannels uniforms of the copy and blend programs: 1 for a texture whose
// format stores alpha first, else 0.
int Swap(const TextureParams& t) { return IsAlphaFirst(t.format) ? 1 : 0; }

// The GL services of one call, and the textures and programs it made, which
// it gives back when it ends.
class Session {
public:
    // The helper is borrowed and may be null. Texture and Program add no entry until Usable
    // passes, so with a null helper the destructor finds both containers empty.
    explicit Session(GPUHelper* gpu) : m_gpu(gpu) {}
    ~Session() {
        End();
        for (TextureParams& t : m_textures) Free(t);
        for (GLShaderProgram& p : m_programs) m_gpu->FreeShader(p);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Texture, Program and ReadBack test this themselves; Target, Use and Draw go straight to
    // m_gpu, so a caller has to test it before the first of those.
    bool Usable() const { return m_gpu && m_gpu->GetHostGL() && m_gpu->GetContext(); }

    // A texture of w x h (with pixels of the given stride when not null);
    // null when it cannot be made.
    TextureParams* Texture(const char* name, int w, int h, PixelFormat format, const void* pixels = nullptr,
                           int stride = 0) {
        if (!Usable() || w <= 0 || h <= 0) return nullptr;
        // The deque keeps earlier elements in place as it grows, so pointers already handed out
        // stay valid; a vector would move them. The entry stays in the list even when creation
        // fails, and the destructor then releases whatever was made.
        TextureParams& t = m_textures.emplace_back();
        // Zeroed first because Free and the test below rely on t.texture being null when
        // CreateTexture has set nothing.
        std::memset(&t, 0, sizeof(t));
        const bool made = m_gpu->GetHostGL()->CreateTexture(m_gpu->GetContext(), &t, name, w, h, format,
                                                             const_cast<void*>(pixels), stride, nullptr);
        return made && t.texture && t.texture->IsValid() ? &t : nullptr;
    }
    void Free(TextureParams& t) {
        if (t.texture) m_gpu->FreeTexture(t);
        // Clearing the pointer lets a texture be freed early: the destructor walks the same entry
        // again later and skips it.
        t.texture = nullptr;
    }

    GLShaderProgram* Program(const GPUHelper::ShaderStruct& vertex, const GPUHelper::ShaderStruct& fragment) {
        if (!Usable()) return nullptr;
        // As with textures, a program that fails to build stays in the list and is handed to
        // FreeShader with the rest.
        GLShaderProgram& p = m_programs.emplace_back();
        return m_gpu->CreateShader(vertex, fragment, p) && p.IsValid() ? &p : nullptr;
    }

    bool Target(const TextureParams& t) { return m_gpu->SetRenderTarget(&t, false, false, false); }
    void Clear(float r, float g, float b, float a) {
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void ClearGrey() { Clear(kScopeGreyFloat, kScopeGreyFloat, kScopeGreyFloat, 1); }

    // Binds p for the current render target; Draw then draws one quad.
    bool Use(GLShaderProgram& p) {
        // The size comes from the render target in force now, so Target must be called before Use,
        // and Use again after a change of target. Uniforms are set after Use, once the program is
        // bound.
        if (!p.Bind(m_gpu->GetRTWidth(), m_gpu->GetRTHeight())) return false;
        m_gpu->SetCurrentProgram(&p);
        return true;
    }
    bool Draw(const TextureParams& t, bool flip, GPUStuff::TextureRect* rect = nullptr) {
        return m_gpu->BuildQuad(t, flip, rect);
    }
    bool Draw(const TextureParams& t0, const TextureParams& t1, bool flip, GPUStuff::TextureRect* rect = nullptr) {
        return m_gpu->BuildQuad(t0, t1, flip, rect);
    }
    // No program of ours stays current.
    void End() {
        // Calling this twice just sets the same state again, so the scopes call it after a pass
        // whether or not the pass succeeded, and the destructor calls it once more before the
        // programs are freed.
        if (!m_gpu) return;
        if (IGLContext* ctx = m_gpu->GetContext()) ctx->UseProgram(0);
        m_gpu->SetCurrentProgram(nullptr);
    }

    // The image of t as BGRA 8-bit, or BGRA float for float formats; the
    // bytes in storage order of the texture.
    bool ReadBack(const TextureParams& t, MemoryAllocator* allocator, CFrame& out) {
        if (!Usable() || t.width <= 0 || t.height <= 0) return false;
        const bool isFloat = IsFloat(t.format);
        if (!out.Init(t.width, t.height, isFloat ? 16 : 4, allocator, isFloat ? PF_BGRA32F : PF_BGRA8, false, false))
            return false;
        return m_gpu->GetHostGL()->DumpTexture(m_gpu->GetContext(), t, out.width, out.height, out.stride, out.data);
    }

    GPUHelper* Helper() { return m_gpu; }

private:
    GPUHelper* m_gpu;
    std::deque<TextureParams> m_textures;
    std::deque<GLShaderProgram> m_programs;
};

bool Linear(const TextureParams& t, bool on) { return t.texture && t.texture->SetFilter(on ? GL_LINEAR : GL_NEAREST); }

TextureParams* Background(Session& s, const char* name, const ScopePictures::Background& bg) {
    return s.Texture(name, bg.width, bg.height, PF_BGRA8, bg.Pixels(), bg.stride);
}

// Styles 0 and 1 from a chroma frame; the colours from the source read back.
template <class S>
void GetVectorscopeT(CFrame& plot, CFrame& chroma, CFrame& colours, int flag, int scale) {
    // Taking the smaller size of the two keeps the loop inside both frames should they differ.
    const int w = std::min(chroma.width, colours.width), h = std::min(chroma.height, colours.height);
    for (int i = 0; i < h; ++i) {
        const VideoSample* c = Row<const VideoSample>(chroma, i);
        const S* s = Row<const S>(colours, i);
        for (int j = 0; j < w; ++j) {
            // First byte the red difference (row), second the blue difference (column).
            const int x = kVectorCentre + scale * (c[j].g - 127) / 255;
            // Multiplying before dividing matters, as the integer quotient alone would be 0 or ±1.
            // With scale 200, byte 255 gives 128 * 200 / 255 = 100 and lands on 212, byte 0 gives
            // -99 and lands on 13, and 127 is the centre, 112. All bytes therefore fall inside the
            // 225-pixel plot without a clamp.
            const int y = kVectorCentre + scale * (c[j].b - 127) / 255;
            VideoSample& p = Row<VideoSample>(plot, y)[x];
            if (flag == 0)
                p = VideoSample{255, 255, 255, 255};
            else
                KeepBrightest(p, ToByte(s[j].b), ToByte(s[j].g), ToByte(s[j].r));
        }
    }
}

// Style 2 from the hue/saturation texels; rows and columns are each held
// inside the plot.
void PlotHueSatTexels(CFrame& plot, CFrame& texels) {
    for (int i = 0; i < texels.height; ++i) {
        const float* f = Row<const float>(texels, i);
        for (int j = 0; j < texels.width; ++j, f += 4) {
            // The last two channels are offsets from the plot centre, 112. An offset of 100 lands
            // on 212; anything beyond the plot is held at 0 or 224 below.
            const float fx = f[2] + 112.0f, fy = f[3] + 112.0f;
            // A NaN is the one value that differs from itself. It would pass through std::clamp
            // unchanged, and converting it to int is undefined, so the texel is dropped here.
            if (!(fx == fx) || !(fy == fy)) continue;
            const int x = static_cast<int>(std::clamp(fx, 0.0f, float(kVectorPlotSize - 1)));
            const int y = static_cast<int>(std::clamp(fy, 0.0f, float(kVectorPlotSize - 1)));
            // Position takes two of the four channels, so red and green share one: red + 256 *
            // green. Red 200 with green 10 arrives as 2760; 2760 >> 8 is 10 and 2760 & 0xFF is
            // 200. Values up to 65535 are exact in a float.
            const int rg = static_cast<int>(f[0]), b = static_cast<int>(f[1]);
            KeepBrightest(Row<VideoSample>(plot, y)[x], b & 0xFF, (rg >> 8) & 0xFF, rg & 0xFF);
        }
    }
}

// Source points of the vectorscope (styles 0, 1) or parade into plot from a
// read-back of src.
template <class F>
void WithReadBack(Session& s, const TextureParams& src, MemoryAllocator* allocator, F&& plot) {
    // For other formats the callback is not run, and the caller goes on with the plot as it stood.
    if (src.format != PF_BGRA8 && src.format != PF_ARGB8 && !IsFloat(src.format)) return;
    CFrame frame;
    if (!s.ReadBack(src, allocator, frame)) return;
    // The second argument carries a type, not a value: the callback takes decltype(tag) to choose
    // the template for its pixels. The frame lives only until the callback returns.
    if (IsFloat(src.format))
        plot(frame, VideoSampleFloat{});
    else
        plot(frame, VideoSample{});
}

}  // namespace

// Unlike the other scopes, the plot is drawn by a program: the counts go up as a 256 x 1 float
// texture, the drawer turns them into bars in P, and the blend joins P with the background in dst.
// Until that last pass dst is not touched, so an earlier failure leaves it as it was.
void CVideoScope::DrawHistogramGPU(TextureParams* src, TextureParams* dst, GPUHelper* gpu, MemoryAllocator* allocator,
                                   AspectHelper*) {
    if (!src || !dst || !src->texture || !dst->texture || dst->width <= 0 || dst->height <= 0) return;
    Session s(gpu);
    if (!s.Usable()) return;
    // Zeroed because drawing continues after a failed read-back, then with empty counts.
    int counts[4][256] = {};
    int maxima[4] = {};
    CFrame frame;
    if (s.ReadBack(*src, allocator, frame))
        GetHistogram(&frame, counts[0], counts[1], counts[2], counts[3], maxima[0], maxima[1], maxima[2], maxima[3]);
    std::vector<float> texels(256 * 4);
    for (int i = 0; i < 256; ++i) {
        // The counts are held as red, green, blue, luma, while a BGRA texel stores blue first,
        // hence the indices 2, 1, 0. Sampled, the texel reads red, green, blue, luma again, the
        // order in which vMaxValues is passed.
        texels[4 * i + 0] = float(counts[2][i]);
        texels[4 * i + 1] = float(counts[1][i]);
        texels[4 * i + 2] = float(counts[0][i]);
        texels[4 * i + 3] = float(counts[3][i]);
    }
    // The stride is 256 texels of four 4-byte floats, 4096 bytes.
    TextureParams* H = s.Texture("HISTOGRAM", 256, 1, PF_BGRA32F, texels.data(), 4096);
    TextureParams* P = H ? s.Texture("HISTOGRAM_PLOT", dst->width, dst->height, dst->format) : nullptr;
    GLShaderProgram* drawer = P ? s.Program(CommonShaders::ssVertexDefault, ssFragmentHistogramDrawer) : nullptr;
    GLShaderProgram* blend = drawer ? s.Program(CommonShaders::ssVertexBiTexture, ssFragmentAlphaBlend) : nullptr;
    if (!blend || !s.Target(*P)) return;
    s.ClearGrey();
    if (!s.Use(*drawer)) return;
    drawer->SetFloat3("vBackgroundColor", kScopeGreyFloat, kScopeGreyFloat, kScopeGreyFloat);
    drawer->SetFloat4("vMaxValues", float(maxima[0]), float(maxima[1]), float(maxima[2]), float(maxima[3]));
    // The quad leaves 20 rows of the plot uncovered, which keep the grey of the clear. In a plot
    // 400 rows high it ends at 1 - 20 / 400 = 0.95.
    GPUStuff::TextureRect bars{0, 0, 1, 1 - 20.0f / dst->height};
    s.Draw(*H, false, &bars);
    s.End();
    TextureParams* bg = Background(s, "HISTOGRAM_BACKGROUND", ScopePictures::Histogram());
    if (!bg) return;
    Linear(*bg, true);
    // The comma puts the clear between setting the target and binding the program, so dst is
    // cleared even when Use fails.
    if (s.Target(*dst) && (s.Clear(0, 0, 0, 0), s.Use(*blend))) {
        blend->SetInt1("SwapChannelsSrc0", 0);
        blend->SetInt1("SwapChannelsSrc1", 0);
        blend->SetInt1("SwapChannelsDst", 0);
        s.Draw(*bg, *P, src->flipped != 0);
    }
    s.End();
    Linear(*bg, false);
}

// The source is projected into a texture of its own size, read back and plotted in memory; the
// plot is uploaded, blended over grey, blended with the background and copied centred into dst.
bool CVideoScope::DrawVectorscopeGPU(TextureParams* src, TextureParams* dst, GPUHelper* gpu,
                                     MemoryAllocator* allocator, int type, RenderInfo* info, AspectHelper* aspect) {
    if (!src || !dst || !src->texture || !dst->texture || src->width <= 0 || src->height <= 0 || dst->width <= 0 ||
        dst->height <= 0)
        return false;
    Session s(gpu);
    CFrame plot;
    if (!s.Usable() || !MakePlot(plot, kVectorPlotSize, kVectorPlotSize, allocator)) return false;
    GLShaderProgram* hsv = s.Program(CommonShaders::ssVertexDefault, ssFragmentHSVforVectorScope);
    GLShaderProgram* chroma = s.Program(CommonShaders::ssVertexDefault, ssFragmentCbCrforVectorScope);
    GLShaderProgram* copy = s.Program(CommonShaders::ssVertexDefault, ssCopyShaderFromInput);
    GLShaderProgram* blend = s.Program(CommonShaders::ssVertexBiTexture, ssFragmentAlphaBlend);
    if (!hsv || !chroma || !copy || !blend) return false;

    if (type == kScopeVectorSat) {
        TextureParams* T = s.Texture("VECTOR_SCOPE_HSV", src->width, src->height, PF_BGRA32F);
        if (T && s.Target(*T) && s.Use(*hsv)) {
            // The saturation factor of the CPU scope: radius 100 at full saturation.
            hsv->SetFloat1("fConvertHue", -6.283f);
            hsv->SetFloat1("fConvertSat", 100.0f);
            s.Draw(*src, false);
            s.End();
            CFrame texels;
            if (s.ReadBack(*T, allocator, texels)) PlotHueSatTexels(plot, texels);
        }
        s.End();
        // A float texel takes 16 bytes, about 133 MB for a 3840 x 2160 source, so the texture is
        // given back before the composing textures are made.
        if (T) s.Free(*T);
    } else {
        TextureParams* C = s.Texture("VECTOR_SCOPE_CHROMA", src->width, src->height, PF_BGRA8);
        if (C && s.Target(*C) && s.Use(*chroma)) {
            s.Draw(*src, false);
            s.End();
            CFrame chromaFrame;
            // The chroma frame gives the dot's position and the source its colour, paired by row
            // and column. That needs both in the same size and row order, which is why the chroma
            // pass draws src unflipped.
            if (s.ReadBack(*C, allocator, chromaFrame))
                WithReadBack(s, *src, allocator, [&](CFrame& colours, auto tag) {
                    GetVectorscopeT<decltype(tag)>(plot, chromaFrame, colours, type == 0 ? 0 : 1, 200);
                });
        }
        s.End();
        if (C) s.Free(*C);
    }

    TextureParams* PT = s.Texture("VECTOR_SCOPE_PLOT", plot.width, plot.height, PF_BGRA8, plot.data, plot.stride);
    TextureParams* BG = PT ? Background(s, "VECTOR_SCOPE_BACKGROUND", ScopePictures::VectorScope()) : nullptr;
    if (!BG) return false;
    const int m = std::min(BG->width, BG->height);
    // A second view of the same texture, cut to its central square: an 800 x 596 picture gives m =
    // 596, x = 102, y = 0. The copy is not in the session's list, so the texture is still freed
    // once, through BG.
    TextureParams BG2 = *BG;
    BG2.x = static_cast<int>(std::abs(m - BG->width) * 0.5f);
    BG2.y = static_cast<int>(std::abs(m - BG->height) * 0.5f);
    BG2.width = BG2.height = m;
    const int field = info ? info->field : 3;
    // Clearing the lowest bit rounds an odd height down to even: 595 becomes 594, 596 stays.
    const int h = field == 3 ? m : m & ~1;
    TextureParams* X = s.Texture("VECTOR_SCOPE_X", m, h, BG->format);
    TextureParams* Y = X ? s.Texture("VECTOR_SCOPE_Y", m, h, BG->format) : nullptr;
    if (!Y) return true;
    bool ok = s.Target(*X);
    if (ok) s.ClearGrey();
    Linear(*PT, true);
    Linear(*BG, true);
    // X and Y take turns as source and target, because sampling a texture while rendering into it
    // is undefined in OpenGL. The plot over the grey of X goes into Y, then the background with Y
    // goes back into X.
    ok = ok && s.Target(*Y) && s.Use(*blend);
    if (ok) {
        blend->SetInt1("SwapChannelsSrc0", Swap(*PT));
        blend->SetInt1("SwapChannelsSrc1", Swap(*X));
        blend->SetInt1("SwapChannelsDst", Swap(*Y));
        s.Draw(*PT, *X, false);
    }
    s.End();
    ok = ok && s.Target(*X) && s.Use(*blend);
    if (ok) {
        blend->SetInt1("SwapChannelsSrc0", Swap(BG2));
        blend->SetInt1("SwapChannelsSrc1", Swap(*Y));
        blend->SetInt1("SwapChannelsDst", Swap(*X));
        s.Draw(BG2, *Y, false);
    }
    s.End();
    if (ok && s.Target(*dst)) {
        s.ClearGrey();
        const float A = aspect ? aspect->m_fAspect : 1.0f;
        const float W = float(dst->width), H = float(dst->height), n = std::min(W, H);
        // The margins are fractions of dst that centre the picture. At 1920 x 1080 with aspect 1,
        // n is 1080, xo = 840 * 0.5 / 1920 = 0.21875 and yo = 0, so the quad is 1080 pixels wide;
        // the sides keep the grey.
        const float xo = std::fabs(A * n - W) * 0.5f / W, yo = std::fabs(n - H) * 0.5f / H;
        Linear(*X, true);
        if (s.Use(*copy)) {
            copy->SetInt1("SwapChannelsSrc", Swap(*X));
            GPUStuff::TextureRect r{xo, yo, 1 - xo, 1 - yo};
            s.Draw(*X, src->flipped != 0, &r);
        }
    }
    s.End();
    Linear(*PT, false);
    Linear(*BG, false);
    Linear(*X, false);
    return true;
}

void CVideoScope::DrawRGBParadeGPU(TextureParams* src, TextureParams* dst, GPUHelper* gpu, MemoryAllocator* allocator,
                                   int mode, int level1, int level2, AspectHelper*) {
    if (!src || !dst || !src->texture || !dst->texture || src->width <= 0 || dst->width <= 0 || dst->height <= 0)
        return;
    Session s(gpu);
    CFrame plot;
    // Computed in 64 bits since three times the source width may not fit an int. The limit below
    // leaves room for 4 bytes a pixel in an int row size.
    const int64_t width = int64_t(src->width) * (mode == kScopeRGBParade ? 3 : 1);
    if (!s.Usable() || width > INT32_MAX / 4 || !MakePlot(plot, int(width), kParadeRows, allocator)) return;
    // Drawn before the read-back, so the lines show even when no samples can be plotted.
    DrawLevelLines(plot, level1, level2);
    WithReadBack(s, *src, allocator,
                 [&](CFrame& frame, auto tag) { GetParadeT<decltype(tag)>(plot, frame, mode); });
    TextureParams* PT = s.Texture("WAVEFORM_PLOT", plot.width, plot.height, PF_BGRA8, plot.data, plot.stride);
    GLShaderProgram* blend = PT ? s.Program(CommonShaders::ssVertexBiTexture, ssFragmentAlphaBlend) : nullptr;
    TextureParams* BG = blend ? Background(s, "WAVEFORM_BACKGROUND", ScopePictures::Waveform()) : nullptr;
    TextureParams* X = BG ? s.Texture("WAVEFORM_X", dst->width, dst->height, PF_BGRA8) : nullptr;
    TextureParams* Y = X ? s.Texture("WAVEFORM_Y", dst->width, dst->height, PF_BGRA8) : nullptr;
    if (!Y || !s.Target(*X)) return;
    s.ClearGrey();
    Linear(*BG, true);
    Linear(*Y, true);
    Linear(*X, true);
    Linear(*PT, true);  // the plot is wider than its place: points blend rather than drop out
    if (!s.Target(*Y)) return;
    // The first blend covers just the plot rectangle, so without this clear the rest of Y would
    // hold undefined pixels.
    s.ClearGrey();
    const auto& wave = ScopePictures::Waveform();
    // Run again for the second pass, because End has unbound the program. No swap is needed: the
    // plot, the background, X and Y are all BGRA8.
    const auto useBlend = [&] {
        if (!s.Use(*blend)) return false;
        blend->SetInt1("SwapChannelsSrc0", 0);
        blend->SetInt1("SwapChannelsSrc1", 0);
        blend->SetInt1("SwapChannelsDst", 0);
        return true;
    };
    if (useBlend()) {
        // The plot's place as fractions of the background picture. For a plot of (40, 50, 788,
        // 580) in 828 x 726, the rectangle runs from 0.048, 0.069 to 1, 0.868.
        GPUStuff::TextureRect r{float(wave.plotX) / wave.width, float(wave.plotY) / wave.height,
                                float(wave.plotX + wave.plotW) / wave.width,
                                float(wave.plotY + wave.plotH) / wave.height};
        s.Draw(*PT, *X, false, &r);
    }
    s.End();
    // The flip is applied here, where plot and background are drawn together, so they stay
    // aligned.
    if (s.Target(*X) && useBlend()) s.Draw(*BG, *Y, src->flipped != 0);
    s.End();
    // X has the size of dst, so the copy maps texel to pixel and needs no filtering.
    Linear(*X, false);
    if (s.Target(*dst)) GPUProcessors::CCopy(gpu).ToCurrentRT(*X, false);
    s.End();
}

bool CVideoScope::DrawRectGPU(GPUHelper* gpu, TextureParams* target, IppiRect& rect, unsigned colour) {
    return DrawRectGPU(gpu, target, rect.x, rect.y, rect.width, rect.height, colour);
}

bool CVideoScope::DrawRectGPU(GPUHelper* gpu, TextureParams* target, int x, int y, int width, int height,
                              unsigned colour) {
    if (!gpu || !target || target->width <= 0 || target->height <= 0) return false;
    const int W = target->width, H = target->height;
    x = std::clamp(x, 0, W - 1);
    y = std::clamp(y, 0, H - 1);
    // The sum is taken in 64 bits so that a huge width cannot overflow. In a target 1920 wide, x =
    // 1900 with width 50 gives min(1920, 1950) - 1900 = 20.
    const int w = int(std::min<int64_t>(W, int64_t(x) + width) - x);
    const int h = int(std::min<int64_t>(H, int64_t(y) + height) - y);
    if (w < 1 || h < 1 || (w < 2 && h < 2)) return true;  // nothing, as on the CPU
    // Process receives the distance to the far edge, not the size: a width of 20 from 1900 is
    // passed as 19 and ends on column 1919. A width or height of 1 becomes 0, a single line. Red
    // is the lowest colour byte, so 0x0000FFFF is yellow.
    return GPUProcessors::CRect(gpu).Process(*target, x, y, w < 2 ? 0 : w - 1, h < 2 ? 0 : h - 1, colour & 0xFF,
                                             (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, 255);
}

}  // namespace VideoScope
