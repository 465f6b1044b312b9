#include "KeyAlpha.h"

#include "Processors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace KeyAlpha {

bool MakePlane(CFrame& plane, int w, int h, PixelFormat hostFormat, bool flipped, MemoryAllocator* allocator) {
    if (w <= 0 || h <= 0 || !IsHostFormat(hostFormat)) return false;
    const bool isFloat = IsFloatFormat(hostFormat);
    return plane.Init(w, h, isFloat ? 4 : 1, allocator, isFloat ? PF_Plane32F : PF_Plane8, flipped, false);
}

namespace {

template <class T>
T* Row(const CFrame& f, int y) {
    return reinterpret_cast<T*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
}

// b = 3 x 3 average of a over columns 1 .. w - 3 and rows 1 .. h - 3; col
// holds w column sums. 8-bit averages are rounded.
template <class T, class Sum>
void Average3x3(const CFrame& a, CFrame& b, Sum* __restrict col) {
    const int w = a.width, h = a.height;
    for (int y = 1; y <= h - 3; ++y) {
        const T* __restrict r0 = Row<const T>(a, y - 1);
        const T* __restrict r1 = Row<const T>(a, y);
        const T* __restrict r2 = Row<const T>(a, y + 1);
        T* __restrict out = Row<T>(b, y);
        for (int x = 0; x <= w - 2; ++x) col[x] = Sum(r0[x]) + Sum(r1[x]) + Sum(r2[x]);
        for (int x = 1; x <= w - 3; ++x) {
            const Sum s = col[x - 1] + col[x] + col[x + 1];
            if constexpr (std::is_same<T, float>::value)
                out[x] = s * (1.0f / 9);
            else
                out[x] = static_cast<T>((s + 4) / 9);
        }
    }
}

}  // namespace

bool SoftenPasses(CFrame& a, CFrame& b, int passes, MemoryAllocator* allocator) {
    if (passes <= 0) return true;
    if (!a.data || !b.data || a.width != b.width || a.height != b.height || a.bytesPerPixel != b.bytesPerPixel)
        return false;
    // The passes keep a 3-pixel border and need an interior inside it.
    if (a.width < 7 || a.height < 7) return false;
    const bool isFloat = a.format == PF_Plane32F;
    if (!isFloat && a.bytesPerPixel != 1) return false;
    MemoryAllocatorHelper memory(allocator);
    void* block = nullptr;
    if (!memory.Allocate(&block, static_cast<size_t>(a.width) * sizeof(float))) return false;
    Processors::CFillBorder fill;
    bool ok = true;
    for (int i = 0; ok && i < passes; ++i) {
        if (isFloat)
            Average3x3<float>(a, b, static_cast<float*>(block));
        else
            Average3x3<uint8_t>(a, b, static_cast<uint16_t*>(block));
        ok = fill.Process(&b, &a, 3, 3);
    }
    memory.Free(block);
    return ok;
}

bool ShowMask(CFrame& frame) {
    if (!frame.data || !IsHostFormat(frame.format)) return false;
    const int alpha = AlphaIndex(frame.format), first = alpha == 0 ? 1 : 0;
    Processors::CCopyPlane copy;
    bool ok = Processors::CInvert().Process(&frame, &frame);
    for (int c = first; ok && c < first + 3; ++c) ok = copy.Process(&frame, &frame, alpha, c);
    return ok && Processors::CSetChannelColor().Process(&frame, alpha, 255);
}

GpuScratch::~GpuScratch() {
    for (int i = 0; i < m_nPrograms; ++i) m_helper.FreeShader(m_programs[i]);
    for (int i = 0; i < m_nTextures; ++i)
        if (m_textures[i].texture) m_helper.FreeTexture(m_textures[i]);
}

TextureParams* GpuScratch::Texture(int w, int h, PixelFormat format, bool flipped) {
    IVideoHostGL* hostGL = m_helper.GetHostGL();
    if (!hostGL || m_nTextures == kMax || w <= 0 || h <= 0) return nullptr;
    TextureParams& t = m_textures[m_nTextures];
    std::memset(&t, 0, sizeof(t));
    if (!hostGL->CreateTexture(m_helper.GetContext(), &t, "effect scratch", w, h, format, nullptr, 0, nullptr) ||
        !t.texture) {
        std::memset(&t, 0, sizeof(t));
        return nullptr;
    }
    t.flipped = flipped ? 1 : 0;
    ++m_nTextures;
    return &t;
}

GLShaderProgram* GpuScratch::Program(const GPUHelper::ShaderStruct& vertex, const GPUHelper::ShaderStruct& fragment) {
    if (m_nPrograms == kMax) return nullptr;
    GLShaderProgram& p = m_programs[m_nPrograms];
    if (!m_helper.CreateShader(vertex, fragment, p)) {
        m_helper.FreeShader(p);
        return nullptr;
    }
    ++m_nPrograms;
    return &p;
}

}  // namespace KeyAlpha
