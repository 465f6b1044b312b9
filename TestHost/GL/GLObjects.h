// The host's OpenGL objects handed to effects: textures, programs, buffers and
// query objects. Each is reference counted as the contract says; the Free*
// operations of the host release the creator's reference. They must be
// released while the context that made them is current.
#pragma once

#include <videofx.h>

#include <atomic>
#include <string>
#include <vector>

namespace TestHost {

// IUnknown over one contract interface; counts the live objects of each kind.
template <class Interface, const _GUID& kIID>
class GLObject : public Interface {
public:
    GLObject() { ++s_nLive; }
    GLObject(const GLObject&) = delete;
    GLObject& operator=(const GLObject&) = delete;
    ~GLObject() override { --s_nLive; }

    int32_t QueryInterface(const _GUID& iid, void** out) override {
        if (!out) return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == kIID) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override {
        const uint32_t n = --m_nRef;
        if (n == 0) delete this;
        return n;
    }

    static int Live() { return s_nLive; }

private:
    std::atomic<uint32_t> m_nRef{1};
    static inline std::atomic<int> s_nLive{0};
};

// Clears pending GL errors; true when there were none.
bool NoGLError();

// How a PixelFormat lives in GL: internal format, transfer format and type.
struct GLPixelLayout {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    int bytesPerPixel;
    int channels;
};
// False for formats a texture cannot have (2, 5, 8, 9 and unknown values).
bool GetPixelLayout(PixelFormat format, GLPixelLayout& out);

class GLTexture : public GLObject<IGLTexture, IID_GLTexture> {
public:
    // Null when GL refuses the texture.
    static GLTexture* Create(const char* name, int w, int h, PixelFormat format, const void* pixels, int stride);
    ~GLTexture() override;

    void Reserved5() override {}
    bool SetFilter(GLenum filter) override;
    void Reserved7() override {}
    int GetKind() override { return static_cast<int>(m_layout.internalFormat); }
    void Reserved9() override {}
    void Reserved10() override {}
    bool IsValid() override { return m_id != 0; }

    GLuint Id() const { return m_id; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    const GLPixelLayout& Layout() const { return m_layout; }
    GLenum Filter() const { return m_filter; }
    const std::string& Name() const { return m_name; }

private:
    GLTexture() = default;
    GLuint m_id = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    GLPixelLayout m_layout{};
    GLenum m_filter = 0;
    std::string m_name;
};

class GLShader : public GLObject<IGLShader, IID_GLShader> {
public:
    // Compiles and links a vertex and a fragment stage; null with the compiler's
    // or linker's log in `log` when that fails.
    static GLShader* Build(const char* vertex, int vertexLength, const char* fragment, int fragmentLength,
                           std::string& log);
    ~GLShader() override;

    void Bind(int rtWidth, int rtHeight) override;
    bool SetInt1(const char* name, int v) override;
    bool SetInt2(const char* name, int x, int y) override;
    bool Reserved8() override { return false; }
    bool Reserved9() override { return false; }
    bool SetFloat1(const char* name, float v) override;
    bool SetFloat2(const char* name, float x, float y) override;
    bool SetFloat3(const char* name, float x, float y, float z) override;
    bool SetFloat4(const char* name, float x, float y, float z, float w) override;
    bool Reserved14() override { return false; }
    bool Reserved15() override { return false; }
    bool SetMatf4(const char* name, const float* m16) override;
    bool SetTex2D(const char* name, IGLTexture* texture) override;
    unsigned GetUniformNames(char* buffer) override;
    bool GetAttribLocation(const char* name, int* out) override;
    bool Reserved20() override { return false; }
    bool IsValid() override { return m_program != 0; }

    GLuint Program() const { return m_program; }

private:
    GLShader() = default;
    int Location(const char* name) const;

    struct Sampler {
        int location;
        int unit;
    };
    GLuint m_program = 0;
    std::vector<std::string> m_uniformNames;
    std::vector<Sampler> m_samplers;
};

class GLBuffer : public GLObject<IGLBuffer, IID_GLBuffer> {
public:
    static GLBuffer* Create(const char* name, int size, GLenum usage, const void* data);
    ~GLBuffer() override;

    void Bind(GLenum target) override;
    void Reserved6() override {}
    void Reserved7() override {}
    void Reserved8() override {}
    void Reserved9() override {}
    void Reserved10() override {}
    void Reserved11() override {}
    void Reserved12() override {}
    bool IsValid() override { return m_id != 0; }

    GLuint Id() const { return m_id; }

private:
    GLBuffer() = default;
    GLuint m_id = 0;
};

class GLQueryObject : public GLObject<IGLQueryObject, IID_GLQueryObject> {
public:
    static GLQueryObject* Create(const char* name);
    ~GLQueryObject() override;
    GLuint Id() const { return m_id; }

private:
    GLQueryObject() = default;
    GLuint m_id = 0;
};

}  // namespace TestHost
