// The Adobe effect plug-in interface as the transition plug-ins use it:
// commands, error numbers, flags, the command records and the callbacks the
// application hands in. Names, values, field orders and callback slots follow
// the publicly documented interface; callbacks the plug-ins never call are
// placeholders that keep the slots in place.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-width types keep the records identical on all platforms; a plain long has 32 bits on
// 64-bit Windows but 64 on 64-bit macOS.
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint8_t A_u_char;
typedef int32_t PF_Err;
// The same underlying type as PF_Err, so the compiler lets the two mix. In both, 0 means success.
typedef int32_t SPErr;
// The lower 16 bits are the fraction: 1.0 is stored as 65536 and 1.5 as 98304. Whole numbers
// outside -32768 to 32767 don't fit.
typedef int32_t PF_Fixed;  // 16.16
typedef uint64_t A_HandleSize;
// A handle points to a pointer to the data, so the data is two dereferences away. Casting the
// handle itself to a data pointer would read the inner pointer as content.
typedef void** PF_Handle;
typedef struct PF_ProgressInfo* PF_ProgPtr;  // the application's effect reference
typedef void* PF_PixelPtr;

// Four-character codes, first character in the high byte.
constexpr A_long PF_FourCC(char a, char b, char c, char d) {
    // Each character passes through uint8_t first, because a signed char above 127 would otherwise
    // extend its sign over the higher bytes. Shifting as uint32_t keeps the top byte out of signed
    // overflow. For 'P', 'r', 'M', 'r' the bytes 50, 72, 4D, 72 join to 0x50724D72.
    return static_cast<A_long>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                               (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                               (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                               static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// Application ids (PF_InData::appl_id).
constexpr A_long PF_ApplId_PremierePro = PF_FourCC('P', 'r', 'M', 'r');
// The application reports this id in PF_InData::appl_id, which lets code branch on the host it
// runs in.
constexpr A_long PF_ApplId_AfterEffects = PF_FourCC('F', 'X', 'T', 'C');
constexpr A_long PF_ApplId_PremiereElements = PF_FourCC('P', 'r', 'E', 'l');
static_assert(PF_ApplId_PremierePro == 0x50724D72 && PF_ApplId_AfterEffects == 0x46585443 &&
                  PF_ApplId_PremiereElements == 0x5072456C,
              "application ids");

// Commands.
enum PF_Cmd : A_long {
    // The numbers are fixed by the interface, so the unused command keeps its place too.
    // Renumbering would make the plug-in answer the wrong command.
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    // The time to call add_param for each parameter and to report the total in
    // PF_OutData::num_params.
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    // Sequence data must become one block without pointers here so that it can be saved.
    // PF_Cmd_SEQUENCE_RESETUP is the way back to the working form.
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_EVENT = 15,
    PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
    PF_Cmd_AUDIO_RENDER = 19,
    PF_Cmd_AUDIO_SETUP = 20,
    PF_Cmd_AUDIO_SETDOWN = 21,
    PF_Cmd_ARBITRARY_CALLBACK = 22,
    // Sent in place of PF_Cmd_RENDER together with the next command, when the effect has set
    // PF_OutFlag2_SUPPORTS_SMART_RENDER and the application supports it.
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
};

// Error numbers.
enum : PF_Err {
    // Zero is success, so results can be tested as a plain condition.
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
};

// Out flags (PF_OutData::out_flags).
enum : A_long {
    // Each flag is a single bit, so flags are combined with OR and go into out_flags. The second
    // set below reuses the same bit values: 0x400 means one thing here and another in out_flags2.
    PF_OutFlag_NONE = 0,
    PF_OutFlag_NON_PARAM_VARY = 0x4,
    PF_OutFlag_USE_OUTPUT_EXTENT = 0x40,
    PF_OutFlag_PIX_INDEPENDENT = 0x400,
    PF_OutFlag_CUSTOM_UI = 0x8000,
    PF_OutFlag_REFRESH_UI = 0x20000,
    PF_OutFlag_FORCE_RERENDER = 0x400000,
    PF_OutFlag_DEEP_COLOR_AWARE = 0x2000000,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 0x4000000,
};
// Pins the combined value: 0x4 + 0x40 + 0x400 + 0x8000 + 0x2000000 + 0x4000000 = 0x6008444. A
// changed flag value stops the build.
static_assert((PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_PIX_INDEPENDENT |
               PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI) == 0x6008444,
              "set-up out flags");

// Out flags 2 (PF_OutData::out_flags2).
enum : A_long {
    PF_OutFlag2_NONE = 0,
    // Makes the application honour PF_ParamFlag_START_COLLAPSED on parameter groups.
    PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 0x8,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000,
};

// Parameter types, flags and ui flags.
enum PF_ParamType : A_long {
    // The type decides which member of PF_ParamDefUnion holds the data, for example
    // PF_Param_FLOAT_SLIDER goes with fs_d and PF_Param_ARBITRARY_DATA with arb_d.
    PF_Param_RESERVED = -1,
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_CUSTOM = 8,
    PF_Param_NO_DATA = 9,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_ARBITRARY_DATA = 11,
    PF_Param_PATH = 12,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
    PF_Param_BUTTON = 15,
};

// Bits for PF_ParamDef::flags. PF_ParamFlag_SUPERVISE is what makes the application send
// PF_Cmd_USER_CHANGED_PARAM when the user edits that parameter.
enum : A_long {
    PF_ParamFlag_CANNOT_TIME_VARY = 0x2,
    PF_ParamFlag_CANNOT_INTERP = 0x4,
    PF_ParamFlag_START_COLLAPSED = 0x20,
    PF_ParamFlag_SUPERVISE = 0x40,
};

// Bits for PF_ParamDef::ui_flags, a separate field from flags. Both sets contain 0x2 and 0x4, so a
// constant put in the wrong field still compiles and means something else.
enum : A_long {
    PF_PUI_CONTROL = 0x2,
    PF_PUI_STD_CONTROL_ONLY = 0x4,
};

enum : A_long { PF_ChangeFlag_CHANGED_VALUE = 0x1 };

// Default of a layer parameter (PF_LayerDef::dephault).
enum : A_long { PF_LayerDefault_MYSELF = -1, PF_LayerDefault_NONE = 0 };

// Field of the current render.
enum : A_long { PF_Field_FRAME = 0, PF_Field_UPPER = 1, PF_Field_LOWER = 2 };

// Custom UI registration.
enum : A_long { PF_CustomEFlag_EFFECT = 4 };

// Arbitrary-data selectors.
enum PF_FunctionSelector : A_long {
    // Each selector has its own parameter struct in PF_ArbParamsExtra::u.
    PF_Arbitrary_NEW_FUNC = 0,
    PF_Arbitrary_DISPOSE_FUNC = 1,
    PF_Arbitrary_COPY_FUNC = 2,
    PF_Arbitrary_FLAT_SIZE_FUNC = 3,
    PF_Arbitrary_FLATTEN_FUNC = 4,
    PF_Arbitrary_UNFLATTEN_FUNC = 5,
    PF_Arbitrary_INTERP_FUNC = 6,
    PF_Arbitrary_COMPARE_FUNC = 7,
    PF_Arbitrary_PRINT_SIZE_FUNC = 8,
};

// Events.
enum : A_long {
    // Values of PF_EventExtra::e_type. The list has gaps, so a handler should ignore numbers it
    // doesn't know.
    PF_Event_DO_CLICK = 2,
    PF_Event_DRAW = 4,
    PF_Event_ADJUST_CURSOR = 9,
};
enum : A_long { PF_Window_COMP = 0, PF_Window_LAYER = 1, PF_Window_EFFECT = 2, PF_Window_PREVIEW = 3 };
// Where in an effect-window row an event happened.
enum : A_long { PF_EA_NONE = 0, PF_EA_PARAM_TITLE = 1, PF_EA_CONTROL = 2 };

#pragma pack(push, 4)

// Read as one little-endian 32-bit word, major is the low half: version 13.5 gives 13 + 5 * 65536
// = 327693. Comparing such words directly would rank by minor first, so compare the two fields.
struct PF_SpecVersion {
    A_short major;
    A_short minor;
};

// A fraction, num divided by den; a half-resolution preview has 1 over 2. The signs of the two
// fields differ, so convert both to double before dividing, or a negative num turns into a huge
// unsigned number.
struct PF_RationalScale {
    A_long num;
    A_u_long den;
};

// right and bottom lie just outside the area, so loops run while x < right, and equal edges mean
// an empty rectangle.
struct PF_LRect {
    A_long left, top, right, bottom;
};

// Alpha comes first in memory. Code that expects red or blue first has to reorder the bytes.
struct PF_Pixel {
    A_u_char alpha, red, green, blue;
};

// One image of the application.
struct PF_LayerDef {
    void* reserved0;
    void* reserved1;
    A_long world_flags;
    // Untyped because the pixel format varies with the bit depth. Under 4-byte packing this
    // pointer is at offset 20, not 24.
    PF_PixelPtr data;
    // Distance in bytes from one row to the next. Rows can be padded, so step by this value and
    // not by width times pixel size, and compute with signed numbers because the distance can be
    // negative.
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_LRect extent_hint;
    void* platform_ref;
    A_long reserved_long1;
    void* reserved_long4;
    PF_RationalScale pix_aspect_ratio;
    void* reserved_long2;
    A_long origin_x;
    A_long origin_y;
    A_long reserved_long3;
    A_long dephault;
};
typedef PF_LayerDef PF_EffectWorld;

// valid_min and valid_max limit what can be entered, while slider_min and slider_max limit only
// the drag range. A slider may run from 0 to 100 while typed values up to 1000 are accepted.
struct PF_FloatSliderDef {
    double value;
    double phase;
    float valid_min, valid_max;
    float slider_min, slider_max;
    double dephault;
    A_short precision;
    A_short display_flags;
    A_long fs_flags;
    float curve_tolerance;
};

// Coordinates are 16.16 fixed point. The three reserved bytes put restrict_bounds at offset 11,
// directly before the defaults at 12.
struct PF_PointDef {
    PF_Fixed x_value;
    PF_Fixed y_value;
    char reserved[3];
    A_u_char restrict_bounds;
    PF_Fixed x_dephault;
    PF_Fixed y_dephault;
};

struct PF_PopupDef {
    // Counted from 1: with the names "A|B|C", num_choices is 3 and the value 2 stands for B.
    // Subtract 1 before indexing an array.
    A_long value;
    A_short num_choices;
    A_short dephault;
    const char* namesptr;  // choices joined with '|'
};

struct PF_ColorDef {
    PF_Pixel value;
    PF_Pixel dephault;
};

// value is a full 32-bit field but dephault a single byte, so setting up a parameter needs both
// written separately.
struct PF_CheckBoxDef {
    A_long value;
    A_u_char dephault;
    char reserved;
    A_short reserved1;
    const char* nameptr;
};

// The effect supplies the default handle, and the application manages values through
// PF_Cmd_ARBITRARY_CALLBACK. id and refconPV come back in PF_ArbParamsExtra, where they tell apart
// several parameters of this kind.
struct PF_ArbitraryDef {
    A_short id;
    A_short pad;
    PF_Handle dephault;
    PF_Handle value;
    void* refconPV;
};

union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_FloatSliderDef fs_d;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_ColorDef cd;
    PF_CheckBoxDef bd;
    PF_ArbitraryDef arb_d;
    // Fixes the union at 120 bytes. The largest real member, the layer, takes 108 on a 64-bit
    // build, so without this array the parameter record would shrink to 164.
    uint8_t bytes[120];
};

// One parameter definition: 176 bytes.
struct PF_ParamDef {
    // Both names share the same four bytes: id identifies the parameter when it is defined, and
    // change_flags reports an edit back, for instance PF_ChangeFlag_CHANGED_VALUE. Writing one
    // overwrites the other.
    union {
        A_long id;
        A_long change_flags;
    } uu;
    A_long ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    char name[32];
    A_long flags;
    A_long unused;
    PF_ParamDefUnion u;
};
// An array of pointers, so a parameter is reached with params[i]->u and not params[i].u.
typedef PF_ParamDef* PF_ParamList[];

// Custom UI registration record.
struct PF_CustomUIInfo {
    A_long macros;
    // Takes PF_CustomEFlag_EFFECT, which is 1 shifted left by PF_Window_EFFECT: 1 << 2 = 4.
    A_long events;
    A_long comp_ui_width, comp_ui_height, comp_ui_alignment;
    A_long layer_ui_width, layer_ui_height, layer_ui_alignment;
    A_long preview_ui_width, preview_ui_height, preview_ui_alignment;
};

typedef void* PF_UnusedCallback;  // a slot the plug-ins never call

// Callbacks for parameters and custom UI.
struct PF_InteractCallbacks {
    // Reads a parameter at any time, not just the current one. The caller provides param, and
    // every successful checkout needs a checkin_param with the same record, also on error paths.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, A_long index, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, A_long index, PF_ParamDef* def);
    // A nonzero result means the render should stop; pass it back as the command's result.
    PF_Err (*abort)(PF_ProgPtr effect_ref);
    PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
    PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo* info);
    PF_UnusedCallback checkout_layer_audio;
    PF_UnusedCallback checkin_layer_audio;
    PF_UnusedCallback get_audio_data;
    void* reserved_str[3];
    void* reserved[10];
};

// The ANSI and colour callbacks carried inside the utility callbacks.
struct PF_ANSICallbacks {
    // Fifteen slots come before sprintf. This struct is embedded by value, so its length also
    // moves every later slot of PF_UtilCallbacks.
    PF_UnusedCallback math[15];  // atan .. tan
    A_long (*sprintf)(char* buffer, const char* format, ...);
    PF_UnusedCallback strcpy;
    PF_UnusedCallback asin;
    PF_UnusedCallback acos;
    PF_UnusedCallback ansi_procs[1];
};

struct PF_ColorCallbacks {
    PF_UnusedCallback procs[8];  // RGBtoHLS .. Saturation
};

// Utility callbacks; the plug-ins use the memory-handle ones, any of which
// the application may leave empty.
struct PF_UtilCallbacks {
    PF_UnusedCallback sampling_and_world_procs[20];  // begin_sampling .. transform_world
    // The result can be null when memory runs out, so test it before locking.
    PF_Handle (*host_new_handle)(A_HandleSize size);
    // Gives the address of the data itself. Pair it with host_unlock_handle and don't keep the
    // address beyond that.
    void* (*host_lock_handle)(PF_Handle handle);
    void (*host_unlock_handle)(PF_Handle handle);
    void (*host_dispose_handle)(PF_Handle handle);
    PF_UnusedCallback get_callback_addr;
    PF_UnusedCallback app;
    PF_ANSICallbacks ansi;
    PF_ColorCallbacks colorCB;
    PF_UnusedCallback get_platform_data;
    A_HandleSize (*host_get_handle_size)(PF_Handle handle);
    PF_UnusedCallback iterate_origin_non_clip_src;
    PF_UnusedCallback iterate_generic;
    PF_UnusedCallback host_resize_handle;
    PF_UnusedCallback subpixel_sample_float;
    PF_UnusedCallback area_sample_float;
    PF_UnusedCallback fill_float;
    PF_UnusedCallback iterate_float;
};

// Declared ahead because PF_InData only needs a pointer to it; the definition follows at the end.
struct SPBasicSuite;

// Sound description carried by the command records.
struct PF_SoundFormatInfo {
    double rateF;
    A_short num_channels;
    A_short format;
    A_short sample_size;
};

struct PF_SoundWorld {
    PF_SoundFormatInfo fi;
    A_long num_samples;
    void* dataP;
};

struct PF_Point {
    A_long h;
    A_long v;
};

// Everything the application tells the effect for one command. Embedded tables and 4-byte packing
// make each offset depend on all fields before it, so fields can't be reordered or resized.
struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    A_long quality;
    PF_SpecVersion version;  // major in the low 16 bits of the 32-bit word
    A_long serial_num;
    A_long appl_id;
    A_long num_params;
    A_long reserved;
    A_long what_cpu;
    A_long what_fpu;
    // Times are counted in units of 1 / time_scale seconds: 48048 at a scale of 24000 is 2.002
    // seconds. Divide as floating point, or the fraction is lost.
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    A_u_long time_scale;
    A_long field;
    PF_Fixed shutter_angle;
    A_long width;
    A_long height;
    PF_LRect extent_hint;
    A_long output_origin_x;
    A_long output_origin_y;
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    A_long in_flags;
    // Handles that the effect stored through PF_OutData come back here with later commands.
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    A_long start_sampL;
    A_long dur_sampL;
    A_long total_sampL;
    PF_SoundWorld src_snd;
    // Way to the suites that aren't part of this record, such as the Drawbot ones.
    SPBasicSuite* pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
    PF_Fixed shutter_phase;
};

struct PF_OutData {
    A_u_long my_version;
    char name[32];
    PF_Handle global_data;
    // Counts the input layer, which is parameter 0 and isn't added by the effect: three add_param
    // calls make 4.
    A_long num_params;
    PF_Handle sequence_data;
    A_long flat_sdata_size;
    PF_Handle frame_data;
    A_long width;
    A_long height;
    PF_Point origin;
    A_long out_flags;
    // Room for 255 characters and the closing 0, so longer text must be cut before it is written.
    char return_msg[256];
    A_long start_sampL;
    A_long dur_sampL;
    PF_SoundWorld dest_snd;
    // Stands apart from out_flags, at the end of the record behind the sound fields.
    A_long out_flags2;
};

#pragma pack(pop)

// These checks compare the records with the binary layout the application expects. If one fails,
// look for a changed field or packing and don't adjust the number.
static_assert(sizeof(PF_ParamDefUnion) == 120, "parameter union size");
static_assert(sizeof(PF_ParamDef) == 176 && offsetof(PF_ParamDef, u) == 56, "parameter definition size");
static_assert(sizeof(PF_LayerDef) <= sizeof(PF_ParamDefUnion), "layer fits the parameter union");
static_assert(offsetof(PF_LayerDef, world_flags) == 16 && offsetof(PF_LayerDef, data) == 20 &&
                  offsetof(PF_LayerDef, rowbytes) == 28 && offsetof(PF_LayerDef, width) == 32,
              "world record order");
static_assert(offsetof(PF_PointDef, restrict_bounds) == 11 && offsetof(PF_PointDef, x_dephault) == 12,
              "point definition");
static_assert(offsetof(PF_CheckBoxDef, dephault) == 4 && offsetof(PF_CheckBoxDef, nameptr) == 8,
              "check box definition");
static_assert(offsetof(PF_InteractCallbacks, register_ui) == 5 * sizeof(void*), "interaction callback slots");
// The second number follows from 20 leading slots, 6 up to app, 20 in the ANSI table, 8 for colour
// and 1 for get_platform_data, which makes 55.
static_assert(offsetof(PF_UtilCallbacks, host_new_handle) == 20 * sizeof(void*) &&
                  offsetof(PF_UtilCallbacks, host_get_handle_size) == 55 * sizeof(void*),
              "utility callback slots");
static_assert(sizeof(PF_SpecVersion) == 4, "version word");
// sizeof doesn't evaluate its operand, so the null pointer is never followed.
static_assert(sizeof(reinterpret_cast<PF_OutData*>(0)->return_msg) == 256, "return message");

// The application's suite broker.
struct SPBasicSuite {
    // Writes the function table to suite and reports failure through its result, so check that
    // before using the pointer. Each successful call needs a ReleaseSuite with the same name and
    // version.
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, A_long version);
};

// The type behind extra depends on cmd: PF_EventExtra for events, PF_ArbParamsExtra for arbitrary
// data, PF_PreRenderExtra and PF_SmartRenderExtra for the two smart render phases. Cast it only
// after looking at cmd.
typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                    PF_LayerDef* output, void* extra);
