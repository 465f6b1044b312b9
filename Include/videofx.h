// The effect-plugin contract: interface identifiers, interfaces in slot order
// and the records they pass. Objects cross bundle boundaries, so slot order and
// record layouts are binary-exact (checked at the end of this file).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Interface identifiers

#pragma pack(push, 4)
struct _GUID {
    // With packing at 4 the 8-byte Data1 does not force 8-byte alignment, so the struct takes 8 +
    // 2 + 2 + 8 = 20 bytes instead of being padded to 24.
    uint64_t Data1;  // only the low 32 bits carry the value
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
#pragma pack(pop)

using GUID = _GUID;

// Compares just the low half of Data1, so identifiers whose upper halves differ still match:
// 0x100000001 equals 0x1 here. A memcmp over the struct would treat them as different.
inline bool IsEqualGUID(const _GUID& a, const _GUID& b) {
    if (static_cast<uint32_t>(a.Data1) != static_cast<uint32_t>(b.Data1)) return false;
    if (a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator==(const _GUID& a, const _GUID& b) { return IsEqualGUID(a, b); }
inline bool operator!=(const _GUID& a, const _GUID& b) { return !IsEqualGUID(a, b); }

// inline constexpr lets many translation units include this header and share one constant, with no
// separate definition.
#define TR_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr _GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

TR_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
TR_DEFINE_GUID(IID_VideoEffect, 0x0BCF7FCD, 0x6BE5, 0x4A40, 0x9A, 0x49, 0xA6, 0x8D, 0x6B, 0xF6, 0x60, 0x26);
TR_DEFINE_GUID(IID_VideoGPUEffect, 0x418A60D9, 0xFCA6, 0x434F, 0x9F, 0xE8, 0xEB, 0x6B, 0xC1, 0x1C, 0x5C, 0x13);
TR_DEFINE_GUID(IID_ParamToolTip, 0xC40A4523, 0xECE1, 0x493B, 0xA7, 0x3D, 0xEC, 0xF1, 0x15, 0x38, 0xF6, 0x00);
TR_DEFINE_GUID(IID_EffectUniqueId, 0xEE4B3BF3, 0x544B, 0x4CD4, 0xBC, 0x93, 0x4B, 0x9B, 0x97, 0xBB, 0x33, 0x95);
TR_DEFINE_GUID(IID_VideoHost, 0x4ABCB36F, 0x7FDC, 0x43E6, 0xB4, 0x5D, 0xFA, 0xD4, 0xD7, 0xAA, 0x80, 0xDD);
TR_DEFINE_GUID(IID_VideoHostGL, 0x3C31DE30, 0x7F89, 0x4A56, 0xAB, 0x76, 0xB0, 0x50, 0xB2, 0x9F, 0x29, 0xCB);
TR_DEFINE_GUID(IID_VideoHostGL2, 0x58055C6D, 0x970B, 0x42FC, 0x99, 0xB7, 0xE3, 0x0E, 0x09, 0xDC, 0x1D, 0x1D);
TR_DEFINE_GUID(IID_MemoryAllocator, 0x9F635B81, 0x506A, 0x4DEE, 0x9D, 0xC7, 0x9E, 0x0B, 0xAB, 0xA2, 0xD5, 0xA2);
TR_DEFINE_GUID(IID_EffectData, 0x87D531D9, 0xA471, 0x40FA, 0x83, 0xE7, 0x46, 0x00, 0x11, 0x99, 0x54, 0x1A);
TR_DEFINE_GUID(IID_EffectLibrary, 0x9B8D0B5F, 0x065A, 0x46B1, 0x88, 0x9C, 0xF0, 0x57, 0x93, 0x4C, 0xE8, 0xA4);
TR_DEFINE_GUID(IID_Halcrest, 0xA60A9466, 0x724A, 0x4D04, 0x8E, 0x71, 0x1E, 0xA2, 0x2C, 0x94, 0x25, 0xF6);
TR_DEFINE_GUID(IID_Halcrest2, 0xD6C6336B, 0x8609, 0x4A2B, 0x84, 0x60, 0xFC, 0xE7, 0xE6, 0x98, 0x25, 0xA1);
TR_DEFINE_GUID(IID_ITavruneStabilize, 0x83DFEECD, 0x1489, 0x4BC2, 0x8E, 0x71, 0xB3, 0x29, 0xB4, 0x46, 0x9A, 0xD0);
TR_DEFINE_GUID(IID_FrameProcessor3, 0xEE0AE2C1, 0x44B1, 0x450D, 0xAE, 0x46, 0x3C, 0x56, 0x8F, 0x1E, 0xEE, 0x15);
TR_DEFINE_GUID(IID_ResourceManagerGL3, 0x29D483B4, 0x7008, 0x4AB7, 0x85, 0x43, 0x04, 0xE2, 0x06, 0x1A, 0x65, 0x2C);
TR_DEFINE_GUID(IID_ResourceManagerGLExternalContext, 0x42257145, 0x9A06, 0x4C14, 0x8A, 0x42, 0x37, 0x77, 0x7C, 0x7B, 0xE5, 0x71);
TR_DEFINE_GUID(IID_ResourceManagerGLCreateTextureEx, 0xFF1067FA, 0xEC99, 0x45E7, 0xA9, 0xED, 0xF3, 0xAC, 0xA8, 0x3A, 0x78, 0x94);
TR_DEFINE_GUID(IID_GLBuffer2, 0x2E06DEEF, 0xFE43, 0x447D, 0x94, 0x18, 0x7E, 0x76, 0x41, 0x7C, 0xB6, 0x39);
TR_DEFINE_GUID(IID_GLContext, 0x58E18DD8, 0x0C44, 0x4B34, 0xAA, 0x9E, 0x2D, 0x43, 0x7E, 0xD9, 0xE3, 0x41);
TR_DEFINE_GUID(IID_GLTexture, 0x2F50E786, 0x7AF8, 0x4ACA, 0x82, 0x3C, 0x17, 0x0B, 0x18, 0x41, 0x89, 0x14);
TR_DEFINE_GUID(IID_GLShader, 0xA3D7C0BF, 0x8E97, 0x45FF, 0x9B, 0xA3, 0x6E, 0xDB, 0xD7, 0x68, 0x40, 0xA5);
TR_DEFINE_GUID(IID_GLBuffer, 0x20E92293, 0x28F7, 0x4F8B, 0xA0, 0x0B, 0x09, 0x02, 0xF5, 0x0A, 0xB1, 0x68);
TR_DEFINE_GUID(IID_GLQueryObject, 0x6B2930EF, 0xA148, 0x4F28, 0x90, 0x6A, 0x22, 0x98, 0xD6, 0xB3, 0x0B, 0x18);
TR_DEFINE_GUID(IID_GlobalLogger, 0xA563A2CE, 0x3DEA, 0x41BE, 0x83, 0x42, 0xBC, 0xE4, 0x9D, 0x43, 0x6B, 0x2A);
TR_DEFINE_GUID(IID_FrameProcessor, 0xB9D19C11, 0x28CC, 0x4C17, 0x80, 0xC6, 0x23, 0x5D, 0xAD, 0x31, 0x68, 0x4A);
TR_DEFINE_GUID(IID_ResourceManagerGL, 0xCA113F91, 0x2E98, 0x4266, 0xBC, 0x38, 0x6A, 0xB5, 0xC6, 0xE3, 0xCD, 0x43);

// Result codes.
constexpr int32_t S_OK = 0;
// The literal does not fit a positive int32_t, so the cast gives a negative number: 0x80004002
// becomes -2147467262. Failures here are negative and S_OK is 0, matching COM's HRESULT values.
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t E_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057u);

// ---------------------------------------------------------------------------
// Records

using GLenum = unsigned int;
using GLuint = unsigned int;

// The fixed int32_t base keeps EffectParam::type at 4 bytes. The numbers travel in binary records,
// so existing values must not shift to close the gaps at 8 and 10.
enum ParamType : int32_t {
    PT_Point = 0,
    PT_List = 1,
    PT_Slider = 2,
    PT_Color = 3,
    PT_Check = 4,
    PT_Group = 5,
    PT_Text = 6,
    PT_Text2 = 7,
    PT_EffectLink = 9,
    PT_EffectList = 11,
    PT_NoValue = 12,
    PT_Integer = 13,
};

enum PixelFormat : int32_t {
    PF_BGRA8 = 0,
    PF_ARGB8 = 1,
    PF_BGRA32F = 3,
    PF_ARGB32F = 4,
    PF_Plane8 = 6,
    PF_Plane32F = 7,
    PF_AlphaLast = 8,
    PF_AlphaFirst = 9,
};

inline bool IsAlphaFirst(PixelFormat f) { return f == PF_ARGB8 || f == PF_ARGB32F || f == PF_AlphaFirst; }

#pragma pack(push, 4)
// One parameter value: 8 value bytes, then the type.
struct EffectParam {
    // The variants overlay the same 8 bytes. raw covers them whole, so copying raw carries over a
    // value of any type, while f or i defines just 4 of the bytes.
    union {
        uint64_t raw;
        float f;
        int32_t i;
        // Red is in the lowest byte: opaque red is 0xFF0000FF and opaque blue 0xFFFF0000. In
        // little-endian memory that reads R, G, B, A, not the B, G, R, A of VideoSample.
        uint32_t color;  // 0xAABBGGRR
        bool b;
        float pt[2];
        struct {
            int32_t index;
            int32_t length;
        } block;
    } value;
    ParamType type;
};

// Description of one parameter, filled by IVideoEffect::EnumParam.
struct EffectParamSetup {
    EffectParam def;
    // Four bytes shared by three kinds of parameter, so the kind has to be known before reading:
    // nItems read for a group would pick up three bytes that bGroupEnd does not set.
    union {
        float fMin;         // slider
        int32_t nItems;     // choice list
        uint8_t bGroupEnd;  // group: 0 begins, not 0 ends
    };
    union {
        struct {
            float fMax;
            int32_t nFlag;
        } slider;
        // Ten labels of 20 bytes fix this union at 200 bytes whichever member is used, which puts
        // szName at 16 + 200 = 216. An nItems above 10 would lead a reader past the array.
        char szItems[10][20];  // choice list labels
    };
    char szName[40];
    int32_t x, y, w, h;
    uint8_t bVisible;
    uint8_t pad[3];
};
#pragma pack(pop)

// Pixel records the CPU templates are written over.
struct VideoSample {
    uint8_t b, g, r, a;
};
struct VideoSampleSwapped {
    uint8_t a, r, g, b;
};
struct VideoSampleFloat {
    float b, g, r, a;
};
struct VideoSampleSwappedFloat {
    float a, r, g, b;
};

class IGLTexture;

// One CPU frame.
struct FrameParams {
    // Row y starts at pixels + y * stride. With a stride of -7680 row 1 lies 7680 bytes before
    // pixels, so the pointer is not the lowest address of such a frame.
    uint8_t* pixels;  // row 0
    int32_t width;
    int32_t height;
    int32_t stride;  // negative: rows descend in memory
    int32_t bytesPerPixel;
    int32_t reserved1;
    int32_t reserved2;
    PixelFormat format;
    // Independent of the sign of stride: this says which picture row comes first, stride says
    // which way memory runs.
    uint8_t flipped;  // 1: row 0 is the top row
    uint8_t premultiplied;
    uint8_t pad[2];
};

// One GPU image.
struct TextureParams {
    IGLTexture* texture;
    PixelFormat format;
    int32_t texWidth;
    int32_t texHeight;
    // The image can be smaller than its texture, so sampling must scale by the ratio: a 1920-wide
    // image in a 2048-wide texture covers 1920 / 2048 = 0.9375 of its width.
    int32_t width;  // image inside the texture
    int32_t height;
    int32_t x;
    int32_t y;
    uint8_t flipped;
    uint8_t premultiplied;
    uint8_t pad[2];
};

// Flag bits of RenderInfo::flags.
enum : uint32_t {
    RI_Progress = 0x01,
    RI_Time = 0x02,
    RI_Duration = 0x04,
    RI_FPS = 0x08,
    RI_FrameIndex = 0x10,
    RI_Field = 0x20,
    RI_PixelAspect = 0x40,
    RI_Stabilize = 0x2000,
};

struct RenderInfo {
    // Comes first so that a reader can tell a longer record from the basic one; anything past byte
    // 64 may be read only when size says it is there.
    uint32_t size;  // 64, more for an extended record
    uint32_t flags;
    double progress;
    double time;
    double duration;
    double fps;
    double pixelAspect;
    int32_t frameIndex;
    int16_t field;  // 1 upper, 2 lower, 3 whole frame
    int16_t pad;
    double trailing;  // 1.0
};

struct HostInfo {
    const char* name;
    uint64_t reserved;
    int32_t flags;  // bit 0: any frame can be fetched by time
    int32_t sequenceId;
};

struct GPUCaps {
    int32_t reserved;
    uint8_t usable;
    uint8_t pad1[3];
    uint8_t forcedCPU;
    uint8_t pad2[3];
};

// Host description handed to the host bundle (IHalcrest slot 11).
#pragma pack(push, 1)
struct HostDescription {
    int32_t size;  // 56
    const char* name;
    uint64_t reserved;
    int32_t flags;
    int32_t sequenceId;
    int32_t minusOne[3];
    uint8_t zero[16];
};
#pragma pack(pop)

// ---------------------------------------------------------------------------
// Interfaces. Slots 0-2 are IUnknown, 3-4 the virtual destructor pair.

class IUnknown {
public:
    // AnswerQuery in SmartPtr.h shows the rule: a found interface comes back with a reference
    // added, which the caller must release, and a missing one leaves null in *out with
    // E_NOINTERFACE.
    virtual int32_t QueryInterface(const _GUID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    // RefCounted starts objects at 1 and deletes them when the count reaches 0, so a pointer must
    // not be used after its last reference is released.
    virtual uint32_t Release() = 0;
    // Under the Itanium C++ ABI a virtual destructor takes two slots, which is why the first
    // method of a derived interface is slot 5.
    virtual ~IUnknown() {}
};

class IVideoEffect;
class IVideoHost;
class IGLContext;
class IGLShader;
class IGLBuffer;
class IGLQueryObject;
class IGlobalLogger;
class IFrameProcessor;
class IResourceManagerGL;
struct ARBHelper;
struct OpaqueWindowPtr;
struct UICallbackParams;

using RenderType = int32_t;

class IEffectLibrary : public IUnknown {
public:
    virtual const char* GetName() = 0;
    virtual IVideoEffect* CreateEffect(unsigned effectNumber) = 0;
    virtual void OpenHelp(OpaqueWindowPtr* window, unsigned effectNumber) = 0;
    // Keeps the methods after it at slots 9 and 10. The number in a Reserved method's name is its
    // slot.
    virtual void* Reserved8() = 0;
    virtual IFrameProcessor* GetFrameProcessor() = 0;
    virtual void* GetPresetSaver() = 0;
};

class IVideoEffect : public IUnknown {
public:
    virtual const char* GetName() = 0;
    virtual uint32_t GetCaps() = 0;
    // The interface offers no parameter count, so the return value is what tells a caller that
    // index is past the end.
    virtual bool EnumParam(unsigned index, EffectParamSetup* out) = 0;
    virtual bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst,
                        RenderInfo* info) = 0;
    virtual const char* EnumPreset(unsigned index) = 0;
    virtual bool EnumPresetData(unsigned preset, unsigned param, EffectParam* out) = 0;
};

// Extends the table of IVideoEffect: slots 5 to 10 stay as they are and the GPU methods take 11
// and 12, so an object of this kind also works where a plain IVideoEffect is expected.
class IVideoGPUEffect : public IVideoEffect {
public:
    virtual bool GetGPUCaps(IVideoHost* host, IGLContext* ctx, GPUCaps* out, unsigned size) = 0;
    virtual bool RenderGPU(RenderType type, IVideoHost* host, IGLContext* ctx, TextureParams* src,
                           TextureParams* src2, TextureParams* dst, RenderInfo* info) = 0;
};

class IParamToolTip : public IUnknown {
public:
    virtual const char* EnumToolTip(unsigned index) = 0;
};

class IEffectUniqueId : public IUnknown {
public:
    virtual void SetId(unsigned id) = 0;
    virtual int32_t GetId() = 0;
};

class IVideoHost : public IUnknown {
public:
    virtual bool GetParam(unsigned index, EffectParam* out, ParamType type) = 0;
    virtual bool SetParam(unsigned index, EffectParam* value, bool flag) = 0;
    // The returned handle belongs with the frame it filled in: pass both to ReleaseFrame when the
    // pixels are no longer needed, and leave the pixels alone afterwards.
    virtual void* GetFrame(RenderInfo* when, FrameParams* out) = 0;
    virtual bool ReleaseFrame(void* handle, FrameParams* frame) = 0;
    virtual void OnCustomUIEvent(UICallbackParams* params) = 0;
    // Returned by value. At 24 bytes the record goes through a hidden result pointer in the usual
    // 64-bit ABIs, so shrinking it to 16 bytes or less could change how the call works.
    virtual HostInfo GetHostInfo() = 0;
};

// Adds slots 11 to 28 to those of IVideoHost. What a Create method hands out goes back through the
// Free method of the same kind.
class IVideoHostGL : public IVideoHost {
public:
    virtual bool CreateTexture(IGLContext* ctx, TextureParams* out, const char* name, int w, int h,
                               PixelFormat format, void* pixels, int stride, bool* flag) = 0;
    // Success is the return value and the object arrives in out; IResourceManagerGL::CreateBuffer
    // does the reverse, returning the object and reporting through result.
    virtual bool CreateBuffer(IGLContext* ctx, IGLBuffer*& out, const char* name, int size, unsigned usage,
                              void* data, bool* flag) = 0;
    virtual bool CreateQueryObject(IGLContext* ctx, IGLQueryObject*& out, const char* name, bool* flag) = 0;
    // Arguments are grouped by kind, not by data block: len1, size1 and tag1 go with data1.
    // Lengths and sizes are plain ints, so mixing the groups up still compiles.
    virtual bool CreateShader(IGLContext* ctx, IGLShader*& out, const char* data0, const char* data1,
                              const char* data2, int len0, int len1, int len2, int size0, int size1, int size2,
                              int64_t tag0, int64_t tag1, int64_t tag2) = 0;
    virtual void FreeBuffer(IGLBuffer* buffer) = 0;
    virtual void FreeTexture(TextureParams& texture) = 0;
    virtual void FreeQueryObject(IGLQueryObject* query) = 0;
    virtual void FreeShader(IGLShader* shader) = 0;
    virtual bool SetRenderTarget(IGLContext* ctx, const TextureParams* target, unsigned long samples, bool flag1,
                                 bool flag2) = 0;
    virtual bool DumpMultisampledRT(IGLContext* ctx, const TextureParams* target) = 0;
    virtual bool DumpTexture(IGLContext* ctx, const TextureParams& texture, int width, int height, int stride,
                             void* out) = 0;
    virtual bool GetEffectCaps(IVideoEffect* effect, GPUCaps& out) = 0;
    virtual IGlobalLogger* GetGlobalLogger() = 0;
    virtual void StartGPULogs() = 0;
    virtual void StopGPULogs() = 0;
    virtual bool GetGPULog(unsigned kind, char* buffer, unsigned size) = 0;
    virtual void ClearGPULog(unsigned kind) = 0;
    virtual bool DumpTextureToPlanes(IGLContext* ctx, const TextureParams& texture, int width, int height,
                                     int stride, void* p0, void* p1, void* p2, void* p3) = 0;
};

// One host class may serve the whole table under IID_VideoHostGL.
class IVideoHostGL2 : public IVideoHostGL {};

class IMemoryAllocator : public IUnknown {
public:
    // Blocks go back through Free and pictures through FreePicture; the two pairs must not be
    // mixed.
    virtual bool Allocate(void** out, size_t size) = 0;
    virtual void Free(void* block) = 0;
    // The allocator reports the row length through stride, so use that value instead of assuming w
    // * bytesPerPixel; rows may carry padding.
    virtual bool AllocatePicture(uint8_t** out, int w, int h, int bytesPerPixel, int* stride) = 0;
    virtual void FreePicture(uint8_t* picture) = 0;
};

class IGLContext : public IUnknown {
public:
    virtual void Reserved5() = 0;
    virtual void MakeCurrent() = 0;
    virtual const ARBHelper* GetARBHelper() = 0;
    virtual void GetIntegerv(GLenum name, int* out, int count) = 0;
    virtual void GetFloatv(GLenum name, float* out, int count) = 0;
    virtual bool Enable(GLenum cap) = 0;
    virtual void Disable(GLenum cap) = 0;
    virtual void BlendColor(float r, float g, float b, float a) = 0;
    virtual void BlendEquationSeparate(GLenum rgb, GLenum alpha) = 0;
    virtual void BlendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) = 0;
    virtual void UseProgram(GLuint program) = 0;
    virtual void BindBuffer(GLenum target, GLuint buffer) = 0;
};

class IGLShader : public IUnknown {
public:
    virtual void Bind(int rtWidth, int rtHeight) = 0;
    virtual bool SetInt1(const char* name, int v) = 0;
    virtual bool SetInt2(const char* name, int x, int y) = 0;
    virtual bool Reserved8() = 0;
    virtual bool Reserved9() = 0;
    virtual bool SetFloat1(const char* name, float v) = 0;
    virtual bool SetFloat2(const char* name, float x, float y) = 0;
    virtual bool SetFloat3(const char* name, float x, float y, float z) = 0;
    virtual bool SetFloat4(const char* name, float x, float y, float z, float w) = 0;
    virtual bool Reserved14() = 0;
    virtual bool Reserved15() = 0;
    // Takes sixteen floats with no count, so the caller must supply them in full. There is no
    // transpose argument either: the row or column order has to suit the shader.
    virtual bool SetMatf4(const char* name, const float* m16) = 0;
    // Only the texture object is passed. The image size and position in TextureParams have to
    // reach the shader through other uniforms.
    virtual bool SetTex2D(const char* name, IGLTexture* texture) = 0;
    // No buffer size is passed, so buffer must be large enough beforehand. Record i starts at i *
    // kUniformNameRecord; ten records take 680 bytes.
    virtual unsigned GetUniformNames(char* buffer) = 0;  // 68-byte records
    virtual bool GetAttribLocation(const char* name, int* out) = 0;
    virtual bool Reserved20() = 0;
    virtual bool IsValid() = 0;
};

// Length of one record written by IGLShader::GetUniformNames.
constexpr unsigned kUniformNameRecord = 68;

class IGLTexture : public IUnknown {
public:
    virtual void Reserved5() = 0;
    virtual bool SetFilter(GLenum filter) = 0;
    virtual void Reserved7() = 0;
    virtual int GetKind() = 0;
    virtual void Reserved9() = 0;
    virtual void Reserved10() = 0;
    virtual bool IsValid() = 0;
};

class IGLBuffer : public IUnknown {
public:
    virtual void Bind(GLenum target) = 0;
    virtual void Reserved6() = 0;
    virtual void Reserved7() = 0;
    virtual void Reserved8() = 0;
    virtual void Reserved9() = 0;
    virtual void Reserved10() = 0;
    virtual void Reserved11() = 0;
    virtual void Reserved12() = 0;
    // Slot 13 as long as the seven reserved entries stay in place; dropping one would make callers
    // of IsValid land on another function.
    virtual bool IsValid() = 0;
};

// Numbered data blocks an effect's parameters of type 6, 7, 9 and 11 point
// into (asked with IID_EffectData).
class IEffectData : public IUnknown {
public:
    // Passing an allocator rules out ReSize for the block later. Data is reached by the returned
    // number, not by a kept address.
    virtual int Allocate(int size, IMemoryAllocator* allocator) = 0;  // 5: the new block's index
    virtual void* GetData(int index) = 0;                             // 6: null when absent or freed
    virtual int GetSize(int index) = 0;                               // 7: 0 when absent
    virtual bool ReSize(int index, int size) = 0;                     // 8: blocks without allocator only
    virtual bool Free(int index) = 0;                                 // 9
    virtual int GetKind(int index) = 0;                               // 10: an EffectDataKind
};

// What a data block holds; readers check it before they interpret a block.
enum EffectDataKind : int32_t {
    EDK_None = 0,   // no such block, or freed
    EDK_Bytes = 1,  // plain heap bytes (texts)
    EDK_Link = 2,   // one effect link record
    EDK_List = 3,   // a list of effect link records
};

// Where the overlay engine's mapped parameter values come from. Not an
// IUnknown: no QueryInterface, no destructor slot.
class IParameterMappingSource {
public:
    // With no IUnknown base this is slot 0, so a pointer to this interface must not be treated as
    // an IUnknown: this entry would be taken for QueryInterface.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual bool GetParam(unsigned index, EffectParam* out, ParamType type) = 0;
    virtual void SetHost(IVideoHost* host) = 0;

protected:
    // Protected and not virtual: delete through this interface does not compile, which leaves
    // Release as the way to let go, and the table gets no destructor slots.
    ~IParameterMappingSource() = default;
};

class IGLQueryObject : public IUnknown {};
class IGlobalLogger : public IUnknown {};

// Internal to the effects library: no IUnknown slots.
class IEffectFactory {
public:
    // Looks effects up by two names, where IEffectLibrary and IHalcrest take numbers. The factory
    // has no reference count; the virtual destructor lets its owner delete it through this type.
    virtual IVideoEffect* CreateEffect(const char* libraryName, const char* effectName) = 0;
    virtual ~IEffectFactory() {}
};

// The host bundle's manager. Reserved slots are placeholders that keep the
// table in order; nobody calls them.
class IHalcrest : public IUnknown {
public:
    // Family and number together name the effect. The transitions' identity files hold such pairs:
    // "Transitions" with 23 for Brakmoor and with 11 for Quadrisel.
    virtual IVideoEffect* CreateEffect(const char* family, int effectNumber) = 0;  // 5
    virtual void* Reserved6() = 0;
    virtual IFrameProcessor* GetFrameProcessor() = 0;                              // 7
    // Typed as IUnknown although the object is an IEffectPresetObject. No identifier for that
    // interface is declared here, so a caller converts the pointer with a cast.
    virtual IUnknown* GetPresetObject(const char* family, int effectNumber) = 0;   // 8
    virtual void* Reserved9() = 0;
    // Returns the base interface; the methods from slot 21 on are reached by asking the object for
    // the GL3, external-context or CreateTextureEx identifier.
    virtual IResourceManagerGL* GetResourceManagerGL() = 0;                        // 10
    virtual bool SetHostDescription(HostDescription* description) = 0;            // 11
    virtual void* Reserved12() = 0;
    virtual bool ShowHelpPopup(IVideoHost* host, IVideoEffect* effect, int a, int b) = 0;  // 13
    virtual bool ShowInfoPopup(IVideoHost* host, IVideoEffect* effect, int a, int b) = 0;  // 14
    virtual void* Reserved15() = 0;
    virtual void* Reserved16() = 0;
    virtual void* Reserved17() = 0;
    virtual bool GetSetting(const char* family, int effectNumber, const char* key, char* buffer,
                            unsigned size) = 0;  // 18
    virtual void* Reserved19() = 0;
    virtual void* Reserved20() = 0;
};

class IHalcrest2 : public IHalcrest {
public:
    // Takes the effect object itself where GetSetting needs its family and number. The slot does
    // not exist in IHalcrest, so obtain the pointer with IID_Halcrest2 before calling.
    virtual bool GetEffectSetting(IVideoEffect* effect, const char* key, char* buffer, unsigned size) = 0;  // 21
};

class CEffectPreset;

// Preset object given by the host bundle (IHalcrest slot 8).
class IEffectPresetObject : public IUnknown {
public:
    // The preset crosses the bundle boundary as a C++ object, so both sides need the layout
    // asserted in EffectPreset.h, with m_Params at 784, and the same std::vector implementation.
    virtual int32_t Load(void* reserved, CEffectPreset* preset, int flags) = 0;  // 5
    virtual int32_t Save(void* reserved, CEffectPreset* preset, int flags) = 0;  // 6
};

// The only setting key, and the value that asks for CPU rendering.
inline constexpr const char* kForcedCPUKey = "Forced CPU";
inline constexpr const char* kForcedCPUValue = "yes";

// The platform's GL context handle (the current-context calls map onto EGL).
typedef struct _CGLContextObject* CGLContextObj;

// The host bundle's pixel-format converter (IHalcrest slot 7).
class IFrameProcessor : public IUnknown {
public:
    virtual bool Copy(const FrameParams* src, FrameParams* dst) = 0;         // 5
    virtual void* Reserved6() = 0;
    virtual bool CopySwapped(const FrameParams* src, FrameParams* dst) = 0;  // 7: channels in reverse order
    virtual void* Reserved8() = 0;
    virtual void* Reserved9() = 0;
    virtual void* Reserved10() = 0;
    virtual void* Reserved11() = 0;
    // Works in place. With order {2, 1, 0, 3} the bytes 10, 20, 30, 255 become 30, 20, 10, 255, so
    // the first and third channels trade places. No length is passed; order must name a source for
    // each channel.
    virtual bool ReorderChannels(FrameParams* frame, const int* order) = 0;  // 12: target i takes source order[i]
    // Scales colour by alpha in place: at alpha 128 an 8-bit 200 becomes about 100. A second pass
    // would scale again, to about 50, so check the frame's premultiplied flag first.
    virtual bool Premultiply(FrameParams* frame) = 0;                        // 13
    virtual void* Reserved14() = 0;
    virtual void* Reserved15() = 0;
    virtual void* Reserved16() = 0;
    virtual void* Reserved17() = 0;
    virtual void* Reserved18() = 0;
    virtual void* Reserved19() = 0;
    virtual void* Reserved20() = 0;
    virtual void* Reserved21() = 0;
    virtual void* Reserved22() = 0;
    virtual void* Reserved23() = 0;
    virtual void* Reserved24() = 0;
    // Divides colour by alpha, the inverse of Premultiply. Where alpha is 0 the colour was already
    // lost and cannot be restored; at low 8-bit alpha, rounding makes the result coarse.
    virtual bool Unpremultiply(FrameParams* frame) = 0;                            // 25
    virtual bool UnpremultiplyInto(const FrameParams* src, FrameParams* dst) = 0;  // 26
};

// The host bundle's OpenGL resource manager (IHalcrest slot 10).
class IResourceManagerGL : public IUnknown {
public:
    virtual IGLContext* GetContext(CGLContextObj cgl) = 0;                                           // 5
    virtual void ReleaseContext(IGLContext* ctx) = 0;                                                // 6
    virtual bool SetRenderTarget(IGLContext* ctx, const TextureParams* target, unsigned long samples, bool flag1,
                                 bool flag2) = 0;                                                     // 7
    virtual bool DumpMultisampledRT(IGLContext* ctx, const TextureParams* texture) = 0;              // 8
    virtual bool Download(IGLContext* ctx, const TextureParams* texture, int width, int height, int stride,
                          void* pixels) = 0;                                                          // 9
    virtual void* Reserved10() = 0;
    // Returns the 40-byte record by value and success in result, so check *result before using the
    // texture.
    virtual TextureParams CreateTexture(IGLContext* ctx, const char* name, int width, int height,
                                        PixelFormat format, void* pixels, int stride, bool flipped,
                                        bool* result) = 0;                                            // 11
    virtual IGLBuffer* CreateBuffer(IGLContext* ctx, const char* name, int size, unsigned usage, void* data,
                                    bool* result) = 0;                                                // 12
    virtual IGLQueryObject* CreateQueryObject(IGLContext* ctx, const char* name, bool* result) = 0;  // 13
    virtual IGLShader* CreateShader(IGLContext* ctx, const char* data0, const char* data1, const char* data2,
                                    int len0, int len1, int len2, int size0, int size1, int size2, int64_t tag0,
                                    int64_t tag1, int64_t tag2, char* errorText, int errorSize) = 0;  // 14
    virtual void FreeBuffer(IGLBuffer* buffer) = 0;                                                  // 15
    virtual void FreeTexture(TextureParams& texture) = 0;                                            // 16
    virtual void FreeQueryObject(IGLQueryObject* query) = 0;                                         // 17
    virtual void FreeShader(IGLShader* shader) = 0;                                                  // 18
    virtual void CleanUp() = 0;                                                                      // 19
    virtual void* Reserved20() = 0;
};

// Asked for with IID_ResourceManagerGL3.
class IResourceManagerGL3 : public IResourceManagerGL {
public:
    virtual bool DumpTextureToPlanes(IGLContext* ctx, const TextureParams& texture, int width, int height,
                                     int stride, void* p0, void* p1, void* p2, void* p3) = 0;  // 21
};

// Asked for with IID_ResourceManagerGLExternalContext.
class IResourceManagerGLExternalContext : public IResourceManagerGL3 {
public:
    // Slots 22-27 work on the application's own GL context.
    virtual bool UseExternalContext(CGLContextObj cgl) = 0;                // 22
    virtual bool FinishExternalContext(CGLContextObj cgl) = 0;             // 23
    // Takes the application's handle and returns the wrapper; EndExternalContext wants that
    // wrapper back, not the handle.
    virtual IGLContext* BeginExternalContext(CGLContextObj cgl) = 0;       // 24: the context to render with
    virtual void EndExternalContext(IGLContext* ctx) = 0;                  // 25
    // Lock and unlock take the same handle and must balance on every path, or other users of the
    // context stay blocked.
    virtual void LockExternalContext(CGLContextObj cgl) = 0;               // 26
    virtual void UnlockExternalContext(CGLContextObj cgl) = 0;             // 27
};

// Asked for with IID_ResourceManagerGLCreateTextureEx.
class IResourceManagerGLCreateTextureEx : public IResourceManagerGLExternalContext {
public:
    // Differs from CreateTexture by premultiplied, the counterpart of the flag in TextureParams.
    // The manager interfaces derive from one another in a single chain, so the inherited slots 5
    // to 27 keep their places.
    virtual TextureParams CreateTextureEx(IGLContext* ctx, const char* name, int width, int height,
                                          PixelFormat format, void* pixels, int stride, bool flipped,
                                          bool premultiplied, bool* result) = 0;  // 28
};

// ---------------------------------------------------------------------------
// Layout checks.

static_assert(sizeof(_GUID) == 20 && alignof(_GUID) == 4, "GUID layout");
static_assert(offsetof(_GUID, Data2) == 8 && offsetof(_GUID, Data3) == 10 && offsetof(_GUID, Data4) == 12,
              "GUID offsets");
// LoadFromBuffer in EffectPreset.h also relies on this size when it copies packed records straight
// into the list.
static_assert(sizeof(EffectParam) == 12 && offsetof(EffectParam, type) == 8, "EffectParam layout");
// 12 for def, 4 and 200 for the unions, 40 for the name, 16 for the rectangle and 4 for visibility
// with padding.
static_assert(sizeof(EffectParamSetup) == 276, "EffectParamSetup size");
static_assert(offsetof(EffectParamSetup, fMin) == 12 && offsetof(EffectParamSetup, nItems) == 12 &&
                  offsetof(EffectParamSetup, bGroupEnd) == 12,
              "EffectParamSetup range");
static_assert(offsetof(EffectParamSetup, slider) == 16 && offsetof(EffectParamSetup, szItems) == 16,
              "EffectParamSetup max and items");
static_assert(offsetof(EffectParamSetup, szName) == 216 && offsetof(EffectParamSetup, x) == 256 &&
                  offsetof(EffectParamSetup, y) == 260 && offsetof(EffectParamSetup, w) == 264 &&
                  offsetof(EffectParamSetup, h) == 268 && offsetof(EffectParamSetup, bVisible) == 272,
              "EffectParamSetup name and panel");
// Holds for 8-byte pointers: 8 + 7 * 4 + 4 = 40. A build with 4-byte pointers stops here.
static_assert(sizeof(FrameParams) == 40, "FrameParams size");
static_assert(offsetof(FrameParams, width) == 8 && offsetof(FrameParams, stride) == 16 &&
                  offsetof(FrameParams, bytesPerPixel) == 20 && offsetof(FrameParams, reserved1) == 24 &&
                  offsetof(FrameParams, format) == 32 && offsetof(FrameParams, flipped) == 36 &&
                  offsetof(FrameParams, premultiplied) == 37,
              "FrameParams offsets");
static_assert(sizeof(TextureParams) == 40, "TextureParams size");
static_assert(offsetof(TextureParams, format) == 8 && offsetof(TextureParams, texWidth) == 12 &&
                  offsetof(TextureParams, width) == 20 && offsetof(TextureParams, x) == 28 &&
                  offsetof(TextureParams, y) == 32 && offsetof(TextureParams, flipped) == 36 &&
                  offsetof(TextureParams, premultiplied) == 37,
              "TextureParams offsets");
// 8 + 5 * 8 + 4 + 2 + 2 + 8 = 64, with the doubles naturally aligned. An extended record has to
// add its fields behind these.
static_assert(sizeof(RenderInfo) == 64, "RenderInfo size");
static_assert(offsetof(RenderInfo, progress) == 8 && offsetof(RenderInfo, pixelAspect) == 40 &&
                  offsetof(RenderInfo, frameIndex) == 48 && offsetof(RenderInfo, field) == 52 &&
                  offsetof(RenderInfo, trailing) == 56,
              "RenderInfo offsets");
static_assert(sizeof(HostInfo) == 24 && offsetof(HostInfo, flags) == 16 && offsetof(HostInfo, sequenceId) == 20,
              "HostInfo layout");
static_assert(sizeof(GPUCaps) == 12 && offsetof(GPUCaps, usable) == 4 && offsetof(GPUCaps, forcedCPU) == 8,
              "GPUCaps layout");
// 4 + 8 + 8 + 4 + 4 + 12 + 16 = 56. With natural alignment name would move to offset 8 and the
// size to 64, so this check catches a lost pack directive.
static_assert(sizeof(HostDescription) == 56 && offsetof(HostDescription, name) == 4 &&
                  offsetof(HostDescription, reserved) == 12 && offsetof(HostDescription, flags) == 20 &&
                  offsetof(HostDescription, sequenceId) == 24 && offsetof(HostDescription, minusOne) == 28 &&
                  offsetof(HostDescription, zero) == 40,
              "HostDescription layout");
// Code that lays these records over pixel memory steps by their size, so they have to equal 4
// bytes per 8-bit pixel and 16 per float pixel.
static_assert(sizeof(VideoSample) == 4 && sizeof(VideoSampleFloat) == 16, "pixel records");
