// Application suites the transition plug-ins acquire, with their names and
// versions, and the scoped acquisition helper.
#pragma once

#include "AdobeEffect.h"

// Premiere pixel formats; characters packed first-in-low-byte.
typedef A_u_long PrPixelFormat;
constexpr PrPixelFormat PrPixelFormat_BGRA_4444_8u = 0x61726762;  // 'bgra'

// Pixel formats of a world (PF World Suite).
typedef A_long PF_PixelFormat;
constexpr PF_PixelFormat PF_PixelFormat_ARGB32 = PF_FourCC('a', 'r', 'g', 'b');
constexpr PF_PixelFormat PF_PixelFormat_ARGB64 = PF_FourCC('a', 'e', '1', '6');
constexpr PF_PixelFormat PF_PixelFormat_ARGB128 = PF_FourCC('a', 'e', '3', '2');

#define kPFANSISuite "PF ANSI Suite"
#define kPFANSISuiteVersion1 1
static_assert(sizeof(void*) == 8, "64-bit slots");

struct PF_ANSICallbacksSuite1 {
    PF_UnusedCallback math[15];  // atan .. tan
    A_long (*sprintf)(char* buffer, const char* format, ...);
    PF_UnusedCallback strcpy;
    PF_UnusedCallback asin;
    PF_UnusedCallback acos;
};

#define kPFHandleSuite "PF Handle Suite"
#define kPFHandleSuiteVersion2 2
struct PF_HandleSuite2 {
    PF_Handle (*host_new_handle)(A_HandleSize size);
    void* (*host_lock_handle)(PF_Handle handle);
    void (*host_unlock_handle)(PF_Handle handle);
    void (*host_dispose_handle)(PF_Handle handle);
    A_HandleSize (*host_get_handle_size)(PF_Handle handle);
    PF_UnusedCallback host_resize_handle;
};

#define kPFTransitionSuite "PF Transition Suite"
#define kPFTransitionSuiteVersion1 1
struct PF_TransitionSuite1 {
    PF_Err (*RegisterTransitionInputParam)(PF_ProgPtr effect_ref, A_long index);
};

#define kPFPixelFormatSuite "PF Pixel Format Suite"
#define kPFPixelFormatSuiteVersion1 1
struct PF_PixelFormatSuite1 {
    PF_Err (*AddSupportedPixelFormat)(PF_ProgPtr effect_ref, PrPixelFormat format);
    PF_Err (*ClearSupportedPixelFormats)(PF_ProgPtr effect_ref);
};

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2
struct PF_WorldSuite2 {
    PF_UnusedCallback PF_NewWorld;
    PF_UnusedCallback PF_DisposeWorld;
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* world, PF_PixelFormat* format);
};

#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion2 2
struct PF_ParamUtilsSuite2 {
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, A_long index, const PF_ParamDef* def);
};

#define kPFEffectCustomUISuite "PF Effect Custom UI Suite"
#define kPFEffectCustomUISuiteVersion1 1
struct PF_EffectCustomUISuite1 {
    PF_Err (*PF_GetDrawingReference)(const void* context, void** drawing_ref);
};

// Application colours: 16 bits per channel.
struct PF_App_Color {
    uint16_t red, green, blue;
};

#define kPFAppSuite "PF AE App Suite"
#define kPFAppSuiteVersion6 6
struct PFAppSuite6 {
    PF_Err (*PF_AppGetBgColor)(PF_App_Color* color);
    PF_Err (*PF_AppGetColor)(A_long color_type, PF_App_Color* color);
};

#define kMediaCoreAppInfoSuite "MediaCore App Info Suite"
#define kMediaCoreAppInfoSuiteVersion2 2
enum : A_long { kAppInfo_AppFourCC = 0, kAppInfo_AppVersion = 1 };
struct MediaCoreAppInfoSuite2 {
    // For kAppInfo_AppFourCC the answer is one 32-bit application id; for
    // kAppInfo_AppVersion two 32-bit numbers, major then minor.
    PF_Err (*GetAppInfo)(A_long selector, void* answer);
};

// Acquires a suite for the life of the object. A suite the application
// cannot give raises PF_Err_BAD_CALLBACK_PARAM, unless the caller allows it
// to be missing; then get() is null.
template <class Suite>
class PF_SuiteScoper {
public:
    PF_SuiteScoper(const PF_InData* in_data, const char* name, A_long version, bool allowMissing = false)
        : m_basic(in_data ? in_data->pica_basicP : nullptr), m_name(name), m_version(version) {
        const void* suite = nullptr;
        if (m_basic && m_basic->AcquireSuite && m_basic->AcquireSuite(name, version, &suite) == 0 && suite)
            m_suite = static_cast<const Suite*>(suite);
        if (!m_suite && !allowMissing) throw static_cast<PF_Err>(PF_Err_BAD_CALLBACK_PARAM);
    }
    ~PF_SuiteScoper() { Release(); }
    PF_SuiteScoper(const PF_SuiteScoper&) = delete;
    PF_SuiteScoper& operator=(const PF_SuiteScoper&) = delete;

    const Suite* get() const { return m_suite; }
    const Suite* operator->() const { return m_suite; }
    explicit operator bool() const { return m_suite != nullptr; }

    // Releases the suite now; returns the application's answer.
    SPErr Release() {
        SPErr err = 0;
        if (m_suite && m_basic->ReleaseSuite) err = m_basic->ReleaseSuite(m_name, m_version);
        m_suite = nullptr;
        return err;
    }

private:
    const SPBasicSuite* m_basic;
    const char* m_name;
    A_long m_version;
    const Suite* m_suite = nullptr;
};

static_assert(offsetof(PF_ANSICallbacksSuite1, sprintf) == 15 * sizeof(void*), "ANSI suite slots");
static_assert(offsetof(PF_WorldSuite2, PF_GetPixelFormat) == 2 * sizeof(void*), "world suite slots");
