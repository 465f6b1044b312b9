/*
 * Creates the GL textures, shader programs, buffers and queries behind the contract interfaces,
 * and deletes the GL name when its wrapper is destroyed. Texture and buffer creation drain old GL
 * errors first and check again afterwards, so only their own failures count, and a failure deletes
 * the GL name before null is returned. Build compiles and links two stages, then gives each
 * sampler uniform it recognises a fixed texture unit, which SetTex2D later looks up to bind a
 * texture. The setters write straight into the program, so they work without Bind; drawing needs
 * Bind.
 */
#include "GLObjects.h"

#include "GLHeaders.h"

#include <cstring>
#include <memory>

namespace TestHost {

// Used in pairs: one call before a group of GL calls throws away stale errors, one after it
// reports whether that group raised any. It loops because GL can hold several error flags and
// glGetError returns one at a time.
bool NoGLError() {
    bool clean = true;
    while (glGetError() != GL_NO_ERROR) clean = false;
    return clean;
}

namespace {

// The length of -1 tells GL that the name is null-terminated. Callers label after their error
// check, so the id already names a real object and a labelling error cannot fail the creation.
void Label(GLenum kind, GLuint id, const char* name) {
    if (name && *name) glObjectLabel(kind, id, -1, name);
}

}  // namespace

// `out` is written only when the result is true. The 8-bit and float colour formats are both
// transferred in B, G, R, A order, and bytesPerPixel / channels gives the size of one component: 4
// / 4 = 1 for PF_BGRA8, 16 / 4 = 4 for PF_BGRA32F.
bool GetPixelLayout(PixelFormat format, GLPixelLayout& out) {
    switch (format) {
        case PF_BGRA8:
        case PF_ARGB8: out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 4}; return true;
        case PF_BGRA32F:
        case PF_ARGB32F: out = {GL_RGBA32F, GL_BGRA, GL_FLOAT, 16, 4}; return true;
        case PF_Plane8: out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1}; return true;
        case PF_Plane32F: out = {GL_R32F, GL_RED, GL_FLOAT, 4, 1}; return true;
        default: return false;
    }
}

// --- GLTexture ---------------------------------------------------------------

GLTexture* GLTexture::Create(const char* name, int w, int h, PixelFormat format, const void* pixels, int stride) {
    GLPixelLayout layout;
    if (w <= 0 || h <= 0 || !GetPixelLayout(format, layout)) return nullptr;
    // Computed in 64 bits, so a large width times 16 bytes does not overflow an int.
    const long long row = static_cast<long long>(w) * layout.bytesPerPixel;
    // A stride of 0 means tightly packed rows. Otherwise its size, whatever the sign, must cover a
    // full row: at width 100 in PF_BGRA8, 400 and -400 pass and 399 is refused. Null pixels skip
    // the test and only allocate storage.
    if (pixels && stride != 0 && (stride < row && -stride < row)) return nullptr;

    // Rows GL cannot take in place (negative or odd pitch) go through a copy.
    std::unique_ptr<uint8_t[]> packed;
    int rowLength = 0;
    if (pixels && stride != 0 && stride != row) {
        // GL counts row length in pixels, so a positive pitch must be a whole number of them. With
        // 4-byte pixels a pitch of 512 becomes a row length of 128, while 402 or -512 takes the
        // copy below.
        if (stride > 0 && stride % layout.bytesPerPixel == 0) {
            rowLength = stride / layout.bytesPerPixel;
        } else {
            packed.reset(new (std::nothrow) uint8_t[row * h]);
            if (!packed) return nullptr;
            // With a negative stride `pixels` points at the first row and later rows lie at lower
            // addresses. The copy keeps the row order and drops the padding, so rowLength stays 0.
            for (int y = 0; y < h; ++y)
                std::memcpy(packed.get() + row * y, static_cast<const uint8_t*>(pixels) + static_cast<long long>(stride) * y,
                            row);
            pixels = packed.get();
        }
    }

    NoGLError();
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // GL's default minifying filter reads mipmaps. Only level 0 is uploaded here, so without this
    // setting the texture would be incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With GL's default alignment of 4, a tightly packed PF_Plane8 image 5 pixels wide would be
    // read with 8-byte rows instead of 5.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glTexImage2D(GL_TEXTURE_2D, 0, layout.internalFormat, w, h, 0, layout.format, layout.type, pixels);
    // Unpack state belongs to the context, not the texture, so GL's defaults are put back for
    // later uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!NoGLError()) {
        glDeleteTextures(1, &id);
        return nullptr;
    }
    Label(GL_TEXTURE, id, name);

    GLTexture* t = new (std::nothrow) GLTexture;
    if (!t) {
        glDeleteTextures(1, &id);
        return nullptr;
    }
    t->m_id = id;
    t->m_nWidth = w;
    t->m_nHeight = h;
    t->m_layout = layout;
    // Mirrors the filter set on the GL object above; SetFilter keeps the two in step.
    t->m_filter = GL_NEAREST;
    if (name) t->m_name = name;
    return t;
}

GLTexture::~GLTexture() {
    if (m_id) glDeleteTextures(1, &m_id);
}

// Accepts only the two filters that need no mipmaps. It binds and then unbinds on the active unit,
// so a texture that SetTex2D placed on that unit must be set again afterwards.
bool GLTexture::SetFilter(GLenum filter) {
    if (!m_id || (filter != GL_NEAREST && filter != GL_LINEAR)) return false;
    glBindTexture(GL_TEXTURE_2D, m_id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_filter = filter;
    return true;
}

// --- GLShader ----------------------------------------------------------------

namespace {

// GL's reported length includes the terminator, so the string is cut back to the text before it.
// An object without a log gives an empty string.
std::string InfoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        if (program)
            glGetProgramInfoLog(object, length, nullptr, &log[0]);
        else
            glGetShaderInfoLog(object, length, nullptr, &log[0]);
        log.resize(std::strlen(log.c_str()));
    }
    return log;
}

// A compiled stage, or 0 with the log appended.
GLuint CompileStage(GLenum kind, const char* text, int length, std::string& log) {
    const char* stage = kind == GL_VERTEX_SHADER ? "vertex" : "fragment";
    if (!text || length <= 0) {
        log += std::string(stage) + " stage: no program text\n";
        return 0;
    }
    GLuint shader = glCreateShader(kind);
    // The explicit length lets the source text come without a null terminator.
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        log += std::string(stage) + " stage:\n" + InfoLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Decides which uniforms get a texture unit in Build. SetTex2D returns false for a sampler whose
// type is not listed, since it finds no entry for it.
bool IsSamplerType(GLenum type) {
    switch (type) {
        case GL_SAMPLER_1D:
        case GL_SAMPLER_2D:
        case GL_SAMPLER_3D:
        case GL_SAMPLER_CUBE:
        case GL_SAMPLER_2D_RECT:
        case GL_SAMPLER_2D_SHADOW: return true;
        default: return false;
    }
}

}  // namespace

GLShader* GLShader::Build(const char* vertex, int vertexLength, const char* fragment, int fragmentLength,
                          std::string& log) {
    NoGLError();
    const GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex, vertexLength, log);
    // The fragment stage is tried only once the vertex stage has compiled, so the log describes
    // the first stage that failed.
    const GLuint fs = vs ? CompileStage(GL_FRAGMENT_SHADER, fragment, fragmentLength, log) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        return nullptr;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // GL keeps an attached shader alive until its program is deleted, so from here on deleting the
    // program is enough to free both stages.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        log += "link:\n" + InfoLog(program, true);
        glDeleteProgram(program);
        return nullptr;
    }

    // From here the wrapper owns the program, so an exception while the uniform lists grow deletes
    // both.
    std::unique_ptr<GLShader> s(new GLShader);
    s->m_program = program;
    GLint count = 0, maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    // Leaves room for the longest name, and keeps the vector non-empty when the program has no
    // active uniforms.
    std::vector<char> name(static_cast<size_t>(maxLength > 0 ? maxLength : 1) + 1);
    int unit = 0;
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        GLsizei length = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &size, &type,
                           name.data());
        const std::string n(name.data(), static_cast<size_t>(length));
        // Built-in uniforms are skipped: callers cannot set them, and they must not show up in
        // GetUniformNames.
        if (n.compare(0, 3, "gl_") == 0) continue;
        s->m_uniformNames.push_back(n);
        if (IsSamplerType(type)) {
            const int location = glGetUniformLocation(program, n.c_str());
            // Units are handed out in the order GL lists the samplers, and other uniforms use none
            // up: a sampler, a float and a second sampler give units 0 and 1.
            glProgramUniform1i(program, location, unit);
            s->m_samplers.push_back({location, unit++});
        }
    }
    return s.release();
}

GLShader::~GLShader() {
    if (m_program) glDeleteProgram(m_program);
}

// Gives -1 for a null name and for a uniform the linker removed as unused, which is why the
// setters can return false for a name that appears in the source.
int GLShader::Location(const char* name) const { return name && m_program ? glGetUniformLocation(m_program, name) : -1; }

void GLShader::Bind(int, int) { glUseProgram(m_program); }

bool GLShader::SetInt1(const char* name, int v) {
    const int l = Location(name);
    if (l < 0) return false;
    glProgramUniform1i(m_program, l, v);
    return true;
}
bool GLShader::SetInt2(const char* name, int x, int y) {
    const int l = Location(name);
    if (l < 0) return false;
    glProgramUniform2i(m_program, l, x, y);
    return true;
}
bool GLShader::SetFloat1(const char* name, float v) {
    const int l = Location(name);
    if (l < 0) return false;
    glProgramUniform1f(m_program, l, v);
    return true;
}
bool GLShader::SetFloat2(const char* name, float x, float y) {
    const int l = Location(name);
    if (l < 0) return false;
    glProgramUniform2f(m_program, l, x, y);
    return true;
}
bool GLShader::SetFloat3(const char* name, float x, float y, float z) {
    const int l = Location(name);
    if (l < 0) return false;
    glProgramUniform3f(m_program, l, x, y, z);
    return true;
}
bool GLShader::SetFloat4(const char* name, float x, float y, float z, float w) {
    const int l = Location(name);
    if (l < 0) return false;
    glProgramUniform4f(m_program, l, x, y, z, w);
    return true;
}
bool GLShader::SetMatf4(const char* name, const float* m16) {
    const int l = Location(name);
    if (l < 0 || !m16) return false;
    // GL_FALSE means no transposing: the 16 floats are taken in column-major order.
    glProgramUniformMatrix4fv(m_program, l, 1, GL_FALSE, m16);
    return true;
}

// Takes effect at once on the context's texture units, and holds no reference to the texture.
// Another program's SetTex2D may replace the binding, since every program numbers its units from
// 0.
bool GLShader::SetTex2D(const char* name, IGLTexture* texture) {
    auto* t = dynamic_cast<GLTexture*>(texture);
    const int l = Location(name);
    if (!t || !t->Id() || l < 0) return false;
    for (const Sampler& s : m_samplers) {
        if (s.location != l) continue;
        glActiveTexture(GL_TEXTURE0 + s.unit);
        glBindTexture(GL_TEXTURE_2D, t->Id());
        // Unit 0 is made active again because texture creation and SetFilter bind on whichever
        // unit is active.
        glActiveTexture(GL_TEXTURE0);
        return true;
    }
    return false;
}

// Returns the count either way, so a caller can pass null first to size the buffer at count *
// kUniformNameRecord bytes. Longer names are cut to kUniformNameRecord - 1 characters, and the
// cleared record keeps them terminated.
unsigned GLShader::GetUniformNames(char* buffer) {
    if (buffer) {
        for (size_t i = 0; i < m_uniformNames.size(); ++i) {
            char* record = buffer + i * kUniformNameRecord;
            std::memset(record, 0, kUniformNameRecord);
            std::strncpy(record, m_uniformNames[i].c_str(), kUniformNameRecord - 1);
        }
    }
    return static_cast<unsigned>(m_uniformNames.size());
}

bool GLShader::GetAttribLocation(const char* name, int* out) {
    if (!name || !out || !m_program) return false;
    const int l = glGetAttribLocation(m_program, name);
    // An attribute that is unknown or not active leaves `out` untouched.
    if (l < 0) return false;
    *out = l;
    return true;
}

// --- GLBuffer, GLQueryObject -------------------------------------------------

GLBuffer* GLBuffer::Create(const char* name, int size, GLenum usage, const void* data) {
    if (size <= 0) return nullptr;
    NoGLError();
    GLuint id = 0;
    glGenBuffers(1, &id);
    // The target matters only for the upload; the finished buffer can be bound to another one
    // through Bind. This replaces, and then clears, the caller's GL_ARRAY_BUFFER binding.
    glBindBuffer(GL_ARRAY_BUFFER, id);
    glBufferData(GL_ARRAY_BUFFER, size, data, usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!NoGLError()) {
        glDeleteBuffers(1, &id);
        return nullptr;
    }
    Label(GL_BUFFER, id, name);
    GLBuffer* b = new (std::nothrow) GLBuffer;
    if (!b) {
        glDeleteBuffers(1, &id);
        return nullptr;
    }
    b->m_id = id;
    return b;
}

GLBuffer::~GLBuffer() {
    if (m_id) glDeleteBuffers(1, &m_id);
}

void GLBuffer::Bind(GLenum target) { glBindBuffer(target, m_id); }

// The name is ignored: glGenQueries only reserves an id, and GL has no query object to label until
// the query is first begun.
GLQueryObject* GLQueryObject::Create(const char*) {
    GLuint id = 0;
    glGenQueries(1, &id);
    if (!id) return nullptr;
    GLQueryObject* q = new (std::nothrow) GLQueryObject;
    if (!q) {
        glDeleteQueries(1, &id);
        return nullptr;
    }
    q->m_id = id;
    return q;
}

GLQueryObject::~GLQueryObject() {
    if (m_id) glDeleteQueries(1, &m_id);
}

}  // namespace TestHost
