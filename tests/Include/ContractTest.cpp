// Identifiers and the slot order of the contract's interfaces, checked by
// calling each slot through the object's virtual table.
#include <SmartPtr.h>
#include <videofx.h>

#include <gtest/gtest.h>

#include <iterator>
#include <new>
#include <string>

namespace {

// --- identifiers ---------------------------------------------------------

TEST(Identifier, UpperBytesOfFirstGroupAreIgnored) {
    // Data1 is wider than the 32 bits an identifier's first group holds. The OR sets bits only in
    // its upper half, so the low 32 bits still equal those of IID_VideoEffect and both ways of
    // comparing have to report a match.
    _GUID g = IID_VideoEffect;
    g.Data1 |= 0xDEADBEEF00000000ull;
    EXPECT_TRUE(IsEqualGUID(g, IID_VideoEffect));
    EXPECT_TRUE(g == IID_VideoEffect);
}

// Offsets 4-7 are left out because they are the upper half of Data1, which the comparison ignores.
// Data2 lies at 8-9, Data3 at 10-11 and Data4 at 12-19. Finding the low half of Data1 at offsets
// 0-3 relies on little-endian byte order.
TEST(Identifier, AnyOtherByteMakesItDifferent) {
    // Flip each of the compared bytes in turn: offsets 0-3, 8-19.
    const int offsets[] = {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (int offset : offsets) {
        // A fresh copy for each offset keeps the difference to a single byte, so a failure points
        // at exactly the offset printed.
        _GUID g = IID_EffectLibrary;
        // XOR changes the byte whatever it held, whereas an OR with 0x01 would leave an odd byte
        // as it was and the identifiers equal.
        reinterpret_cast<uint8_t*>(&g)[offset] ^= 0x01;
        EXPECT_FALSE(IsEqualGUID(g, IID_EffectLibrary)) << "offset " << offset;
    }
}

// The identifier written in its text form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
_GUID FromText(const std::string& text) {
    // Reads a run of hex digits at a fixed position. The brace is character 0, so the groups start
    // at 1, 10, 15, 20 and 25, with dashes at 9, 14, 19 and 24. Text that is too short or does not
    // hold hex digits there makes substr or stoull throw, which fails the test.
    auto hex = [&](size_t at, size_t digits) { return std::stoull(text.substr(at, digits), nullptr, 16); };
    _GUID g{};
    // For {D6C6336B-8609-4A2B-8460-FCE7E69825A1} this gives Data1 = 0xD6C6336B with its upper half
    // zero, then Data2 = 0x8609 and Data3 = 0x4A2B.
    g.Data1 = hex(1, 8);
    g.Data2 = static_cast<uint16_t>(hex(10, 4));
    g.Data3 = static_cast<uint16_t>(hex(15, 4));
    // The last eight bytes are stored in the order they are written, two digits each. The fourth
    // group fills the first two: 8460 gives 0x84 from position 20 and 0x60 from position 22.
    for (int i = 0; i < 2; ++i) g.Data4[i] = static_cast<uint8_t>(hex(20 + 2 * i, 2));
    // The fifth group starts after the dash at 24 and fills Data4[2] to Data4[7]. The last step, i
    // = 5, reads positions 35 and 36, just before the closing brace.
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(hex(25 + 2 * i, 2));
    return g;
}

TEST(Identifier, EveryIdentifierMatchesItsTextForm) {
    struct Row {
        const char* name;
        // Held by reference, so the checks read the contract's own constant. The reference also
        // means a row has to be initialised in full and cannot be reassigned.
        const _GUID& iid;
        const char* text;
    };
    const Row rows[] = {
        {"IUnknown", IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {"VideoEffect", IID_VideoEffect, "{0BCF7FCD-6BE5-4A40-9A49-A68D6BF66026}"},
        {"VideoGPUEffect", IID_VideoGPUEffect, "{418A60D9-FCA6-434F-9FE8-EB6BC11C5C13}"},
        {"ParamToolTip", IID_ParamToolTip, "{C40A4523-ECE1-493B-A73D-ECF11538F600}"},
        {"EffectUniqueId", IID_EffectUniqueId, "{EE4B3BF3-544B-4CD4-BC93-4B9B97BB3395}"},
        {"VideoHost", IID_VideoHost, "{4ABCB36F-7FDC-43E6-B45D-FAD4D7AA80DD}"},
        {"VideoHostGL", IID_VideoHostGL, "{3C31DE30-7F89-4A56-AB76-B050B29F29CB}"},
        {"VideoHostGL2", IID_VideoHostGL2, "{58055C6D-970B-42FC-99B7-E30E09DC1D1D}"},
        {"MemoryAllocator", IID_MemoryAllocator, "{9F635B81-506A-4DEE-9DC7-9E0BABA2D5A2}"},
        {"EffectData", IID_EffectData, "{87D531D9-A471-40FA-83E7-46001199541A}"},
        {"EffectLibrary", IID_EffectLibrary, "{9B8D0B5F-065A-46B1-889C-F057934CE8A4}"},
        {"Halcrest", IID_Halcrest, "{A60A9466-724A-4D04-8E71-1EA22C9425F6}"},
        {"Halcrest2", IID_Halcrest2, "{D6C6336B-8609-4A2B-8460-FCE7E69825A1}"},
        {"ITavruneStabilize", IID_ITavruneStabilize, "{83DFEECD-1489-4BC2-8E71-B329B4469AD0}"},
        {"FrameProcessor3", IID_FrameProcessor3, "{EE0AE2C1-44B1-450D-AE46-3C568F1EEE15}"},
        {"ResourceManagerGL3", IID_ResourceManagerGL3, "{29D483B4-7008-4AB7-8543-04E2061A652C}"},
        {"ResourceManagerGLExternalContext", IID_ResourceManagerGLExternalContext,
         "{42257145-9A06-4C14-8A42-37777C7BE571}"},
        {"ResourceManagerGLCreateTextureEx", IID_ResourceManagerGLCreateTextureEx,
         "{FF1067FA-EC99-45E7-A9ED-F3ACA83A7894}"},
        {"GLBuffer2", IID_GLBuffer2, "{2E06DEEF-FE43-447D-9418-7E76417CB639}"},
        {"GLContext", IID_GLContext, "{58E18DD8-0C44-4B34-AA9E-2D437ED9E341}"},
        {"GLTexture", IID_GLTexture, "{2F50E786-7AF8-4ACA-823C-170B18418914}"},
        {"GLShader", IID_GLShader, "{A3D7C0BF-8E97-45FF-9BA3-6EDBD76840A5}"},
        {"GLBuffer", IID_GLBuffer, "{20E92293-28F7-4F8B-A00B-0902F50AB168}"},
        {"GLQueryObject", IID_GLQueryObject, "{6B2930EF-A148-4F28-906A-2298D6B30B18}"},
        {"GlobalLogger", IID_GlobalLogger, "{A563A2CE-3DEA-41BE-8342-BCE49D436B2A}"},
        {"FrameProcessor", IID_FrameProcessor, "{B9D19C11-28CC-4C17-80C6-235DAD31684A}"},
        {"ResourceManagerGL", IID_ResourceManagerGL, "{CA113F91-2E98-4266-BC38-6AB5C6E3CD43}"},
    };
    // Ties the table to a fixed length, so a row dropped or added by accident stops the build.
    // Adding an identifier on purpose means adding its row and raising this number.
    static_assert(std::size(rows) == 27, "every identifier of the contract");
    // Each row is checked against its text and then against the other rows. The inner loop
    // recognises its own row by address, because comparing by value would skip the very duplicates
    // it is looking for.
    for (const Row& r : rows) {
        // Adds the identifier's name to the failures reported in this pass; the field checks below
        // would otherwise not say which row they belong to.
        SCOPED_TRACE(r.name);
        const _GUID want = FromText(r.text);
        // Only the low 32 bits count as part of the identifier, so both sides are narrowed before
        // comparing. Going field by field rather than through operator== shows which group is
        // wrong.
        EXPECT_EQ(static_cast<uint32_t>(r.iid.Data1), static_cast<uint32_t>(want.Data1));
        EXPECT_EQ(r.iid.Data2, want.Data2);
        EXPECT_EQ(r.iid.Data3, want.Data3);
        // The index runs through the fourth and fifth groups together: bytes 0 and 1 are the four
        // digits before the last dash, bytes 2 to 7 the twelve digits after it.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(r.iid.Data4[i], want.Data4[i]) << "byte " << i << " of the last group";
        // No two identifiers are alike.
        for (const Row& other : rows)
            if (&other != &r) EXPECT_FALSE(r.iid == other.iid) << other.name;
    }
}

// Compares one identifier with values written out by hand, without going through FromText. A
// mistake in that parser therefore cannot hide a matching mistake in the constant.
TEST(Identifier, TextFormValues) {
    EXPECT_EQ(static_cast<uint32_t>(IID_Halcrest2.Data1), 0xD6C6336Bu);
    EXPECT_EQ(IID_Halcrest2.Data2, 0x8609);
    EXPECT_EQ(IID_Halcrest2.Data3, 0x4A2B);
    const uint8_t last[8] = {0x84, 0x60, 0xFC, 0xE7, 0xE6, 0x98, 0x25, 0xA1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(IID_Halcrest2.Data4[i], last[i]);
    EXPECT_FALSE(IID_Halcrest == IID_Halcrest2);
    EXPECT_FALSE(IID_VideoHostGL == IID_VideoHostGL2);
}

// --- slot order ------------------------------------------------------------

// Calls slot n of obj's virtual table with the given signature (Itanium ABI:
// the object is the first argument).
template <class R, class... A>
R CallSlot(void* obj, int n, A... args) {
    // The first word of the object is the pointer to its virtual table, and that pointer leads
    // straight to slot 0. This holds only when obj is the address of the interface part itself, as
    // with the recorders here, which each have a single base.
    void** table = *static_cast<void***>(obj);
    // The argument types are deduced from what the caller passes, not from the method's
    // declaration, and nothing checks that the two agree. R has to be given explicitly, since it
    // decides how the result is handed back.
    return reinterpret_cast<R (*)(void*, A...)>(table[n])(obj, args...);
}

// Kept outside the recorders because it is read after the object has been destroyed. Only
// EffectRecorder and FactoryRecorder add to it, also when they simply go out of scope, so a test
// must reset it before counting.
int g_nDestroyed = 0;

// Every operation records its own slot number.
#define SLOT(n) \
    { last = n; }
// A value containing commas must be wrapped in parentheses, as the HostInfo results are, or the
// preprocessor would split it into several macro arguments.
#define SLOT_R(n, v) \
    {                \
        last = n;    \
        return v;    \
    }

// The numbers are the expected positions, written by hand, while the real ones follow from the
// interface's declaration order. Moving a method there makes the two disagree. Numbering jumps
// from 2 to 5 because the virtual destructor takes slots 3 and 4. Release only records its call,
// so the object survives a call through slot 2.
class EffectRecorder : public IVideoGPUEffect {
public:
    // -1 matches no slot, so it stands for "nothing was called".
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    ~EffectRecorder() override { ++g_nDestroyed; }
    const char* GetName() override SLOT_R(5, nullptr)
    uint32_t GetCaps() override SLOT_R(6, 0)
    bool EnumParam(unsigned, EffectParamSetup*) override SLOT_R(7, false)
    bool Render(IVideoHost*, FrameParams*, FrameParams*, FrameParams*, RenderInfo*) override SLOT_R(8, false)
    const char* EnumPreset(unsigned) override SLOT_R(9, nullptr)
    bool EnumPresetData(unsigned, unsigned, EffectParam*) override SLOT_R(10, false)
    bool GetGPUCaps(IVideoHost*, IGLContext*, GPUCaps*, unsigned) override SLOT_R(11, false)
    bool RenderGPU(RenderType, IVideoHost*, IGLContext*, TextureParams*, TextureParams*, TextureParams*,
                   RenderInfo*) override SLOT_R(12, false)
};

// Reserved8 has to stay in the interface although it has no real name: without it
// GetFrameProcessor and GetPresetSaver would each move down one slot. The destructor is not
// overridden here, but its two slots still separate 2 from 5.
class LibraryRecorder : public IEffectLibrary {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    const char* GetName() override SLOT_R(5, nullptr)
    IVideoEffect* CreateEffect(unsigned) override SLOT_R(6, nullptr)
    void OpenHelp(OpaqueWindowPtr*, unsigned) override SLOT(7)
    void* Reserved8() override SLOT_R(8, nullptr)
    IFrameProcessor* GetFrameProcessor() override SLOT_R(9, nullptr)
    void* GetPresetSaver() override SLOT_R(10, nullptr)
};

// GetHostInfo returns a structure by value, so slot 10 needs a call with the matching return type
// and is tested apart from the others.
class HostRecorder : public IVideoHost {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    bool GetParam(unsigned, EffectParam*, ParamType) override SLOT_R(5, false)
    bool SetParam(unsigned, EffectParam*, bool) override SLOT_R(6, false)
    void* GetFrame(RenderInfo*, FrameParams*) override SLOT_R(7, nullptr)
    bool ReleaseFrame(void*, FrameParams*) override SLOT_R(8, false)
    void OnCustomUIEvent(UICallbackParams*) override SLOT(9)
    HostInfo GetHostInfo() override SLOT_R(10, (HostInfo{"host", 0, 7, 9}))
};

class AllocatorRecorder : public IMemoryAllocator {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    bool Allocate(void**, size_t) override SLOT_R(5, false)
    void Free(void*) override SLOT(6)
    bool AllocatePicture(uint8_t**, int, int, int, int*) override SLOT_R(7, false)
    void FreePicture(uint8_t*) override SLOT(8)
};

// The reserved entries keep the named ones in place: 15 to 17 put GetSetting at 18, and 19 and 20
// put GetEffectSetting at 21.
class ManagerRecorder : public IHalcrest2 {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    IVideoEffect* CreateEffect(const char*, int) override SLOT_R(5, nullptr)
    void* Reserved6() override SLOT_R(6, nullptr)
    IFrameProcessor* GetFrameProcessor() override SLOT_R(7, nullptr)
    IUnknown* GetPresetObject(const char*, int) override SLOT_R(8, nullptr)
    void* Reserved9() override SLOT_R(9, nullptr)
    IResourceManagerGL* GetResourceManagerGL() override SLOT_R(10, nullptr)
    bool SetHostDescription(HostDescription*) override SLOT_R(11, false)
    void* Reserved12() override SLOT_R(12, nullptr)
    bool ShowHelpPopup(IVideoHost*, IVideoEffect*, int, int) override SLOT_R(13, false)
    bool ShowInfoPopup(IVideoHost*, IVideoEffect*, int, int) override SLOT_R(14, false)
    void* Reserved15() override SLOT_R(15, nullptr)
    void* Reserved16() override SLOT_R(16, nullptr)
    void* Reserved17() override SLOT_R(17, nullptr)
    bool GetSetting(const char*, int, const char*, char*, unsigned) override SLOT_R(18, false)
    void* Reserved19() override SLOT_R(19, nullptr)
    void* Reserved20() override SLOT_R(20, nullptr)
    bool GetEffectSetting(IVideoEffect*, const char*, char*, unsigned) override SLOT_R(21, false)
};

class PresetObjectRecorder : public IEffectPresetObject {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    int32_t Load(void*, CEffectPreset*, int) override SLOT_R(5, 0)
    int32_t Save(void*, CEffectPreset*, int) override SLOT_R(6, 0)
};

// This interface does not begin with the three IUnknown methods, so its one operation is slot 0
// and its destructor pair follows at 1 and 2.
class FactoryRecorder : public IEffectFactory {
public:
    int last = -1;
    IVideoEffect* CreateEffect(const char*, const char*) override SLOT_R(0, nullptr)
    ~FactoryRecorder() override { ++g_nDestroyed; }
};

// Slots 0 to 10 repeat the layout of HostRecorder, so code that knows only the plain host
// interface can use this table as well. The graphics operations start at 11, and an insertion
// before that point would shift them all.
class HostGLRecorder : public IVideoHostGL {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    bool GetParam(unsigned, EffectParam*, ParamType) override SLOT_R(5, false)
    bool SetParam(unsigned, EffectParam*, bool) override SLOT_R(6, false)
    void* GetFrame(RenderInfo*, FrameParams*) override SLOT_R(7, nullptr)
    bool ReleaseFrame(void*, FrameParams*) override SLOT_R(8, false)
    void OnCustomUIEvent(UICallbackParams*) override SLOT(9)
    HostInfo GetHostInfo() override SLOT_R(10, (HostInfo{"gl", 0, 1, 2}))
    bool CreateTexture(IGLContext*, TextureParams*, const char*, int, int, PixelFormat, void*, int,
                       bool*) override SLOT_R(11, false)
    bool CreateBuffer(IGLContext*, IGLBuffer*&, const char*, int, unsigned, void*, bool*) override SLOT_R(12, false)
    bool CreateQueryObject(IGLContext*, IGLQueryObject*&, const char*, bool*) override SLOT_R(13, false)
    bool CreateShader(IGLContext*, IGLShader*&, const char*, const char*, const char*, int, int, int, int, int, int,
                      int64_t, int64_t, int64_t) override SLOT_R(14, false)
    void FreeBuffer(IGLBuffer*) override SLOT(15)
    void FreeTexture(TextureParams&) override SLOT(16)
    void FreeQueryObject(IGLQueryObject*) override SLOT(17)
    void FreeShader(IGLShader*) override SLOT(18)
    bool SetRenderTarget(IGLContext*, const TextureParams*, unsigned long, bool, bool) override SLOT_R(19, false)
    bool DumpMultisampledRT(IGLContext*, const TextureParams*) override SLOT_R(20, false)
    bool DumpTexture(IGLContext*, const TextureParams&, int, int, int, void*) override SLOT_R(21, false)
    bool GetEffectCaps(IVideoEffect*, GPUCaps&) override SLOT_R(22, false)
    IGlobalLogger* GetGlobalLogger() override SLOT_R(23, nullptr)
    void StartGPULogs() override SLOT(24)
    void StopGPULogs() override SLOT(25)
    bool GetGPULog(unsigned, char*, unsigned) override SLOT_R(26, false)
    void ClearGPULog(unsigned) override SLOT(27)
    bool DumpTextureToPlanes(IGLContext*, const TextureParams&, int, int, int, void*, void*, void*,
                             void*) override SLOT_R(28, false)
};

// BlendColor takes floats, which the generic slot call does not supply. That does not affect the
// outcome, because the parameters are unnamed and the body only stores its number.
class ContextRecorder : public IGLContext {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    void Reserved5() override SLOT(5)
    void MakeCurrent() override SLOT(6)
    const ARBHelper* GetARBHelper() override SLOT_R(7, nullptr)
    void GetIntegerv(GLenum, int*, int) override SLOT(8)
    void GetFloatv(GLenum, float*, int) override SLOT(9)
    bool Enable(GLenum) override SLOT_R(10, false)
    void Disable(GLenum) override SLOT(11)
    void BlendColor(float, float, float, float) override SLOT(12)
    void BlendEquationSeparate(GLenum, GLenum) override SLOT(13)
    void BlendFuncSeparate(GLenum, GLenum, GLenum, GLenum) override SLOT(14)
    void UseProgram(GLuint) override SLOT(15)
    void BindBuffer(GLenum, GLuint) override SLOT(16)
};

class ShaderRecorder : public IGLShader {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    void Bind(int, int) override SLOT(5)
    bool SetInt1(const char*, int) override SLOT_R(6, false)
    bool SetInt2(const char*, int, int) override SLOT_R(7, false)
    bool Reserved8() override SLOT_R(8, false)
    bool Reserved9() override SLOT_R(9, false)
    bool SetFloat1(const char*, float) override SLOT_R(10, false)
    bool SetFloat2(const char*, float, float) override SLOT_R(11, false)
    bool SetFloat3(const char*, float, float, float) override SLOT_R(12, false)
    bool SetFloat4(const char*, float, float, float, float) override SLOT_R(13, false)
    bool Reserved14() override SLOT_R(14, false)
    bool Reserved15() override SLOT_R(15, false)
    bool SetMatf4(const char*, const float*) override SLOT_R(16, false)
    bool SetTex2D(const char*, IGLTexture*) override SLOT_R(17, false)
    unsigned GetUniformNames(char*) override SLOT_R(18, 0)
    bool GetAttribLocation(const char*, int*) override SLOT_R(19, false)
    bool Reserved20() override SLOT_R(20, false)
    bool IsValid() override SLOT_R(21, false)
};

class TextureRecorder : public IGLTexture {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    void Reserved5() override SLOT(5)
    bool SetFilter(GLenum) override SLOT_R(6, false)
    void Reserved7() override SLOT(7)
    int GetKind() override SLOT_R(8, 0)
    void Reserved9() override SLOT(9)
    void Reserved10() override SLOT(10)
    bool IsValid() override SLOT_R(11, false)
};

class BufferRecorder : public IGLBuffer {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    void Bind(GLenum) override SLOT(5)
    void Reserved6() override SLOT(6)
    void Reserved7() override SLOT(7)
    void Reserved8() override SLOT(8)
    void Reserved9() override SLOT(9)
    void Reserved10() override SLOT(10)
    void Reserved11() override SLOT(11)
    void Reserved12() override SLOT(12)
    bool IsValid() override SLOT_R(13, false)
};

class ToolTipRecorder : public IParamToolTip {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    const char* EnumToolTip(unsigned) override SLOT_R(5, nullptr)
};

class UniqueIdRecorder : public IEffectUniqueId {
public:
    int last = -1;
    int32_t QueryInterface(const _GUID&, void**) override SLOT_R(0, 0)
    uint32_t AddRef() override SLOT_R(1, 0)
    uint32_t Release() override SLOT_R(2, 0)
    void SetId(unsigned) override SLOT(5)
    int32_t GetId() override SLOT_R(6, -1)
};

#undef SLOT
#undef SLOT_R

// Calls every slot from first to last with pointer-sized null arguments,
// which each recorder ignores, and checks that slot n ran operation n.
template <class T>
void ExpectSlotsInOrder(T& obj, std::initializer_list<int> slots) {
    // Callers leave out the destructor slots, since calling one would end the object's life in the
    // middle of the loop, and slots that return a structure.
    for (int n : slots) {
        // Reset before each call, so that a slot which records nothing leaves -1 and fails instead
        // of passing on an older value.
        obj.last = -1;
        // The same call is used for every signature. Some operations declare more than five
        // parameters and many return bool or nothing, but the bodies read no argument and the
        // result is discarded; only the recorded number matters.
        CallSlot<void*>(&obj, n, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(obj.last, n) << "slot " << n;
    }
}

TEST(SlotOrder, UnknownSlotsThenOperations) {
    EffectRecorder effect;
    ExpectSlotsInOrder(effect, {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12});
    LibraryRecorder library;
    ExpectSlotsInOrder(library, {0, 1, 2, 5, 6, 7, 8, 9, 10});
    HostRecorder host;
    // Slot 10 is missing on purpose; HostInfoComesBackByValueFromSlot10 calls it with its real
    // return type.
    ExpectSlotsInOrder(host, {0, 1, 2, 5, 6, 7, 8, 9});
    AllocatorRecorder allocator;
    ExpectSlotsInOrder(allocator, {0, 1, 2, 5, 6, 7, 8});
    ManagerRecorder manager;
    ExpectSlotsInOrder(manager, {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
    PresetObjectRecorder preset;
    ExpectSlotsInOrder(preset, {0, 1, 2, 5, 6});
    FactoryRecorder factory;
    ExpectSlotsInOrder(factory, {0});
}

TEST(SlotOrder, GraphicsInterfaces) {
    HostGLRecorder hostGL;
    ExpectSlotsInOrder(hostGL, {0, 1, 2, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                26, 27, 28});
    // A structure returned by value may need a hidden address for the result, which changes how
    // the call is set up. R must therefore be HostInfo, not the void* that ExpectSlotsInOrder
    // uses.
    const HostInfo info = CallSlot<HostInfo>(&hostGL, 10);
    EXPECT_EQ(hostGL.last, 10);
    EXPECT_STREQ(info.name, "gl");
    ContextRecorder context;
    ExpectSlotsInOrder(context, {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    ShaderRecorder shader;  // reserved slots 8, 9, 14, 15 and 20 included
    ExpectSlotsInOrder(shader, {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
    TextureRecorder texture;
    ExpectSlotsInOrder(texture, {0, 1, 2, 5, 6, 7, 8, 9, 10, 11});
    BufferRecorder buffer;
    ExpectSlotsInOrder(buffer, {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13});
}

TEST(SlotOrder, EffectSideInterfaces) {
    ToolTipRecorder toolTip;
    ExpectSlotsInOrder(toolTip, {0, 1, 2, 5});
    UniqueIdRecorder uniqueId;
    ExpectSlotsInOrder(uniqueId, {0, 1, 2, 5, 6});
}

// The recorder returns {"host", 0, 7, 9}. As 7 and 9 differ from each other and from zero, swapped
// or shifted fields would show up here.
TEST(SlotOrder, HostInfoComesBackByValueFromSlot10) {
    HostRecorder host;
    const HostInfo info = CallSlot<HostInfo>(&host, 10);
    EXPECT_EQ(host.last, 10);
    EXPECT_STREQ(info.name, "host");
    EXPECT_EQ(info.flags, 7);
    EXPECT_EQ(info.sequenceId, 9);
}

// Slots 3 and 4 (1 and 2 for the factory): destroy in place, destroy and free.
template <class T>
void ExpectDestructorPair(int first) {
    // Raw bytes with the alignment of T, which a plain char array would not guarantee. The
    // compiler runs no destructor for an object built in them, so the slot call below is the only
    // one and the count stays exact.
    alignas(T) unsigned char storage[sizeof(T)];
    T* inPlace = new (storage) T();
    // Clears what recorders from other tests added when they went out of scope.
    g_nDestroyed = 0;
    CallSlot<void>(inPlace, first);
    EXPECT_EQ(g_nDestroyed, 1);

    // Must come from plain new, because the second slot of the pair also frees the memory. Calling
    // that slot on the object in storage would free stack memory.
    T* onHeap = new T();
    CallSlot<void>(onHeap, first + 1);  // a leak or a bad free shows under the sanitizers
    EXPECT_EQ(g_nDestroyed, 2);
}

// The starting slot is the number of methods declared before the destructor: three for the effect,
// one for the factory. Only types whose destructor adds to g_nDestroyed can be used here; with
// others the count would stay 0 and the check would fail.
TEST(SlotOrder, DestructorPair) {
    ExpectDestructorPair<EffectRecorder>(3);
    ExpectDestructorPair<FactoryRecorder>(1);
}

// --- SmartPtr ----------------------------------------------------------------

class Counted : public IUnknown {
public:
    // Starts at 1 for the test's own hold on the object, so balanced use of SmartPtr has to bring
    // it back to 1.
    int refs = 1;
    int32_t QueryInterface(const _GUID& iid, void** out) override {
        *out = iid == IID_IUnknown ? this : nullptr;
        // The output has already been set to null at this point, and the count is left alone: a
        // refused query gives the caller nothing to release.
        if (!*out) return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs; }
    // Does not delete at zero, because the object lives on the test's stack and its count is read
    // after the pointers are gone.
    uint32_t Release() override { return --refs; }
};

TEST(SmartPtr, QueryHoldsOneReferenceAndReleasesIt) {
    Counted object;
    {
        // QueryInterface has already counted this reference, so Query must take it over without a
        // second AddRef: the count goes from 1 to 2, not 3.
        auto p = SmartPtr<IUnknown>::Query(&object, IID_IUnknown);
        ASSERT_TRUE(p);
        EXPECT_EQ(object.refs, 2);
        // Copying adds a reference of its own, giving 3. When the block ends, copy and p each
        // release one and the count returns to 1.
        SmartPtr<IUnknown> copy = p;
        EXPECT_EQ(object.refs, 3);
    }
    EXPECT_EQ(object.refs, 1);
    // Counted answers only to IID_IUnknown, so this result is empty. Destroying the empty pointer
    // must not release anything, which the unchanged count afterwards confirms.
    EXPECT_FALSE(SmartPtr<IUnknown>::Query(&object, IID_VideoEffect));
    EXPECT_EQ(object.refs, 1);
}

}  // namespace
