/*
 * Owns one compiled shader and sends its uniforms by name. Init takes the shader over and reads
 * its uniform names; the setters then drop names the program lacks. Bind must come before
 * SetTexInf in each pass, as it records the target size that the coordinate uniforms are computed
 * from and opens the texture slots again. SetTexInf works out one set of scales and shifts per
 * axis and sends them as vec2 pairs.
 */
#include "GLShaderProgram.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool GLShaderProgram::Init(IVideoHostGL* hostGL, IGLContext* ctx, IGLShader* shader) {
    // The old shader goes back first, so after a failed Init the object is empty and does not keep
    // its former program.
    Free();
    if (!shader) return false;
    if (!hostGL) {
        shader->Release();  // nobody to give it back to
        return false;
    }
    if (!shader->IsValid()) {
        hostGL->FreeShader(shader);
        return false;
    }
    m_pHostGL = hostGL;
    // The context is only stored, with no reference taken, while the host is held until Free.
    m_pContext = ctx;
    m_pShader = shader;
    hostGL->AddRef();
    // Names are read only here, so tracking has to be chosen before Init. If it is switched on
    // afterwards, the name table is empty and CheckUniform refuses every name.
    if (m_bTrackUniforms) {
        const unsigned count = shader->GetUniformNames(nullptr);
        // With no names, too many of them or a failed allocation, m_nUniforms stays 0: Init still
        // succeeds, but the tracked setters send nothing.
        if (count > 0 && count <= 0x100000) {
            m_pNames = static_cast<char*>(std::calloc(count, kUniformNameRecord));
            if (m_pNames) {
                shader->GetUniformNames(m_pNames);
                // A zero in the last byte of each record keeps the strcmp in FindUniform within
                // that record, even if a name fills it.
                for (unsigned i = 0; i < count; ++i) m_pNames[i * kUniformNameRecord + kUniformNameRecord - 1] = 0;
                m_nUniforms = count;
            }
        }
    }
    return true;
}

void GLShaderProgram::Free() {
    if (m_pHostGL) {
        // The shader goes back before the host is released, since this may be the last reference
        // to the host.
        if (m_pShader) m_pHostGL->FreeShader(m_pShader);
        m_pHostGL->Release();
    }
    // Clearing the pointers makes a second Free, such as the destructor's, do nothing.
    m_pHostGL = nullptr;
    m_pContext = nullptr;
    m_pShader = nullptr;
    std::free(m_pNames);
    m_pNames = nullptr;
    m_nUniforms = 0;
}

int GLShaderProgram::FindUniform(const char* name) const {
    if (!name) return -1;
    for (unsigned i = 0; i < m_nUniforms; ++i)
        if (std::strcmp(m_pNames + i * kUniformNameRecord, name) == 0) return static_cast<int>(i);
    return -1;
}

bool GLShaderProgram::CheckUniform(const char* name) const {
    // Without tracking there is no table to consult, so the name goes to the shader unchecked.
    if (!m_bTrackUniforms) return true;
    return name && FindUniform(name) >= 0;
}

bool GLShaderProgram::SetInt1(const char* name, int v) {
    // False means either that the name was skipped or that the shader refused the value; the other
    // setters follow the same pattern.
    return m_pShader && CheckUniform(name) && m_pShader->SetInt1(name, v);
}
bool GLShaderProgram::SetInt2(const char* name, int x, int y) {
    return m_pShader && CheckUniform(name) && m_pShader->SetInt2(name, x, y);
}
bool GLShaderProgram::SetFloat1(const char* name, float v) {
    return m_pShader && CheckUniform(name) && m_pShader->SetFloat1(name, v);
}
bool GLShaderProgram::SetFloat2(const char* name, float x, float y) {
    return m_pShader && CheckUniform(name) && m_pShader->SetFloat2(name, x, y);
}
bool GLShaderProgram::SetFloat3(const char* name, float x, float y, float z) {
    return m_pShader && CheckUniform(name) && m_pShader->SetFloat3(name, x, y, z);
}
bool GLShaderProgram::SetFloat4(const char* name, float x, float y, float z, float w) {
    return m_pShader && CheckUniform(name) && m_pShader->SetFloat4(name, x, y, z, w);
}

bool GLShaderProgram::SetMatf4(const char* name, bool transpose, const float* m16) {
    if (!m_pShader || !m16 || !CheckUniform(name)) return false;
    if (!transpose) return m_pShader->SetMatf4(name, m16);
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[c * 4 + r] = m16[r * 4 + c];
    return m_pShader->SetMatf4(name, t);
}

bool GLShaderProgram::SetTex2D(const char* name, const TextureParams& t) {
    // Only the texture itself is passed on; its offset and size reach the program through
    // SetTexInf or uniforms the caller sets.
    return m_pShader && CheckUniform(name) && m_pShader->SetTex2D(name, t.texture);
}

bool GLShaderProgram::Bind(int w, int h) {
    if (!m_pHostGL || !m_pShader) return false;
    m_pShader->Bind(w, h);
    // The target size enters the coordinate uniforms, so each slot has to be sent again after a
    // Bind.
    if (m_bTrackUniforms) std::fill(std::begin(m_bTexInf), std::end(m_bTexInf), false);
    m_nRTWidth = std::max(w, 1);
    m_nRTHeight = std::max(h, 1);
    if (m_bTrackUniforms) {
        const double rw = m_nRTWidth, rh = m_nRTHeight;
        SetFloat2("vRTSize", static_cast<float>(rw), static_cast<float>(rh));
        // Maps the first pixel's centre to 0 and the last one's to 1. For a width of 5 the scale
        // is 1.25 and the shift -0.125, so 0.1 gives 0 and 0.9 gives 1. A one-pixel side would
        // divide by zero and gets the constant 0.5 instead.
        SetFloat2("vRT2NORM_Scale", rw < 2 ? 0.0f : static_cast<float>(rw / (rw - 1)),
                  rh < 2 ? 0.0f : static_cast<float>(rh / (rh - 1)));
        SetFloat2("vRT2NORM_Shift", rw < 2 ? 0.5f : static_cast<float>(-0.5 / (rw - 1)),
                  rh < 2 ? 0.5f : static_cast<float>(-0.5 / (rh - 1)));
    }
    return true;
}

namespace {

// The coordinate uniforms of one axis (see SetTexInf).
struct AxisInf {
    double vScale, vShift, vScaleTEXi, vShiftTEXi, vRT2TEX_Scale, vRT2TEX_Shift, vRT2TEXi_Scale, vRT2TEXi_Shift,
        vTEX2NORM_Scale, vTEX2NORM_Shift, vTEX2TEXi_Scale, vTEX2TEXi_Shift, vTEXi2NORM_Scale, vTEXi2NORM_Shift,
        vNORM2TEXi_Scale, texelSize, roiLeftTop, roiWH;
};

// r0, r1: the rectangle's ends; image size and offset; texture size T; target size R.
AxisInf ComputeAxis(double r0, double r1, double image, double offset, double T, double R) {
    // P is the centre of the rectangle's first texel, counted in texels of the texture; S is the
    // distance from there to the centre of the last one. A 100-texel image at offset 10, taken
    // whole, gives P = 10.5 and S = 99.
    const double P = r0 * image + offset + 0.5;
    const double S = (r1 - r0) * image - 1;
    AxisInf a;
    a.vScale = S / T;
    a.vShift = P / T;
    a.vScaleTEXi = T > 1.5 ? 1 / T : 0;
    a.vShiftTEXi = T > 1.5 ? P / T : 0.5 * S / T + P / T;
    a.vRT2TEX_Scale = R > 1.5 ? (R / (R - 1)) * S / (S + 1) : 0;
    a.vRT2TEX_Shift = R > 1.5 ? (1 - S / (R - 1)) * 0.5 / (S + 1) : 0.5;
    // Lines up the corner pixels' centres with the corner texels' centres. With S = 99 and R = 50
    // the scale is about 101.02 and the shift about -1.01, so the first pixel centre, 0.01, gives
    // texel 0 and the last, 0.99, gives texel 99.
    a.vRT2TEXi_Scale = R > 1.5 ? (R / (R - 1)) * S : 0;
    a.vRT2TEXi_Shift = R > 1.5 ? -0.5 * S / (R - 1) : 0;
    // A one-texel image (S = 0) has no extent to normalise by, in a texture
    // of any size: as for a one-texel texture the inverse scales are 0 and
    // the normalised position is the texel's centre.
    const bool spread = T > 1.5 && S != 0;
    a.vTEX2NORM_Scale = spread ? (S + 1) / S : 0;
    a.vTEX2NORM_Shift = spread ? -0.5 / S : 0.5;
    // S + 1 is the rectangle's full width in texels. The shift of half a texel is there because
    // TEX counts from the edge and TEXi from the first centre.
    a.vTEX2TEXi_Scale = S + 1;
    a.vTEX2TEXi_Shift = -0.5;
    a.vTEXi2NORM_Scale = spread ? 1 / S : 0;
    a.vTEXi2NORM_Shift = spread ? 0 : 0.5;
    a.vNORM2TEXi_Scale = S;
    a.texelSize = S != 0 ? 1 / S : 0;
    a.roiLeftTop = P / T;
    a.roiWH = S / T;
    return a;
}

}  // namespace

bool GLShaderProgram::SetTexInf(unsigned slot, const TextureParams& t, GPUStuff::TextureRect r) {
    // A slot already sent since the last Bind is refused, so the first texture given for it stays
    // in force until the next Bind.
    if (!m_pShader || slot >= kTextureSlots || !m_bTrackUniforms || m_bTexInf[slot]) return false;
    m_bTexInf[slot] = true;
    const AxisInf x = ComputeAxis(r.x0, r.x1, t.width, t.x, t.texWidth, m_nRTWidth);
    const AxisInf y = ComputeAxis(r.y0, r.y1, t.height, t.y, t.texHeight, m_nRTHeight);

    // The longest name built here, such as "Texture7.vTEXi2NORM_Scale", has 25 characters and
    // fits.
    char name[32];
    std::snprintf(name, sizeof(name), "Texture%u_texture", slot);
    SetTex2D(name, t);

    // Pairs each member of the prelude's TexInf struct with the axis value that feeds it. The
    // spelling must match the GLSL, as a name the program does not have is silently skipped.
    static const struct {
        const char* name;
        double AxisInf::*field;
    } kUniforms[] = {
        {"vScale", &AxisInf::vScale},
        {"vShift", &AxisInf::vShift},
        {"vScaleTEXi", &AxisInf::vScaleTEXi},
        {"vShiftTEXi", &AxisInf::vShiftTEXi},
        {"vRT2TEX_Scale", &AxisInf::vRT2TEX_Scale},
        {"vRT2TEX_Shift", &AxisInf::vRT2TEX_Shift},
        {"vRT2TEXi_Scale", &AxisInf::vRT2TEXi_Scale},
        {"vRT2TEXi_Shift", &AxisInf::vRT2TEXi_Shift},
        {"vTEX2NORM_Scale", &AxisInf::vTEX2NORM_Scale},
        {"vTEX2NORM_Shift", &AxisInf::vTEX2NORM_Shift},
        {"vTEX2TEXi_Scale", &AxisInf::vTEX2TEXi_Scale},
        {"vTEX2TEXi_Shift", &AxisInf::vTEX2TEXi_Shift},
        {"vTEXi2NORM_Scale", &AxisInf::vTEXi2NORM_Scale},
        {"vTEXi2NORM_Shift", &AxisInf::vTEXi2NORM_Shift},
        {"vNORM2TEXi_Scale", &AxisInf::vNORM2TEXi_Scale},
        {"texelSize", &AxisInf::texelSize},
        {"roiLeftTop", &AxisInf::roiLeftTop},
        {"roiWH", &AxisInf::roiWH},
    };
    for (const auto& u : kUniforms) {
        std::snprintf(name, sizeof(name), "Texture%u.%s", slot, u.name);
        SetFloat2(name, static_cast<float>(x.*u.field), static_cast<float>(y.*u.field));
    }
    return true;
}
