// Records of the smart render, event and arbitrary-data commands, and the
// Drawbot drawing suites used by the transition plug-ins' custom UI.
#pragma once

#include "AdobeEffect.h"

#pragma pack(push, 4)

// ---------------------------------------------------------------------------
// Smart rendering (PF_Cmd_SMART_PRE_RENDER, PF_Cmd_SMART_RENDER).

struct PF_RenderRequest {
    // Rectangle the application wants rendered. PF_LRect holds edges and not sizes, so the width
    // is right minus left: 100 to 740 is 640 pixels.
    PF_LRect rect;
    A_long field;
    A_long channel_mask;
    A_u_char preserve_rgb_of_zero_alpha;
    A_u_char unused[3];
    A_long reserved[4];
};

// The request is 44 bytes and the two shorts fill it up to 48. PF_SmartRenderInput repeats these
// fields in the same order, so both phases find the request and bit depth at the same offsets.
struct PF_PreRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    A_short pad;
};

// Filled in by the effect during pre-render. result_rect is what this request will yield, while
// max_result_rect is the most the effect could yield for any request, so the first must lie within
// the second.
struct PF_PreRenderOutput {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    A_u_char solid;
    A_u_char reserved[3];
    A_long flags;
    // Carries the effect's own state from pre-render to render; it comes back as
    // PF_SmartRenderInput::pre_render_data. It must not point at a local variable, because the two
    // phases are separate calls to the entry point.
    void* pre_render_data;
};

// Written by checkout_layer. The effect usually derives its own result rectangles from the two
// given here, since a layer may cover less than was asked for or nothing at all.
struct PF_CheckoutResult {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_RationalScale par;
    A_u_char solid;
    A_u_char reserved[3];
    A_long ref_width;
    A_long ref_height;
};

// Pre-render only declares which layers are needed and gets no pixels. The checkout_id chosen here
// is the key that checkout_layer_pixels takes later, so each checkout needs its own id, even when
// the same layer is taken at two times.
struct PF_PreRenderCallbacks {
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, A_long index, A_long checkout_id, const PF_RenderRequest* request,
                             A_long what_time, A_long time_step, A_u_long time_scale, PF_CheckoutResult* result);
};

struct PF_PreRenderExtra {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
};

// Second phase: the pixels of layers declared in pre-render are fetched by their checkout_id. An
// id that was not declared there has no pixels behind it.
struct PF_SmartRenderCallbacks {
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels);
    // Ends the use of a world from checkout_layer_pixels, which belongs to the application.
    // Pointers into its pixels must not be used after this call.
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_id);
    // The output has no id because there is one per render, and this table has no matching
    // check-in for it.
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

struct PF_SmartRenderInput {
    PF_RenderRequest output_request;
    A_short bitdepth;
    A_short pad;
    void* pre_render_data;
};

struct PF_SmartRenderExtra {
    PF_SmartRenderInput* input;
    PF_SmartRenderCallbacks* cb;
};

// ---------------------------------------------------------------------------
// Events (PF_Cmd_EVENT).

enum : A_long { PF_EO_HANDLED_EVENT = 1 };

// Values for PF_AdjustCursorEventInfo::set_cursor. The numbers belong to the interface and are not
// consecutive, so they can't be used as table indexes.
enum : A_long {
    PF_Cursor_ARROW = 2,
    PF_Cursor_FINGER_POINTER = 23,
};

// Where in the effect window the event happened.
struct PF_EffectWindowInfo {
    A_long index;  // parameter index
    A_long area;   // PF_EA_CONTROL: the control area
    PF_LRect current_frame;
    A_long param_index;
    A_long horiz_offset;
    A_long vert_offset;
};

struct PF_DoClickEventInfo {
    A_u_long when;
    PF_Point screen_point;
    A_long num_clicks;
    A_long modifiers;
    intptr_t continue_refcon[4];
    A_u_char send_drag;
    A_u_char last_time;
};

// screen_point is at offset 0 here but at offset 4 in PF_DoClickEventInfo, behind the time stamp.
// Reading the wrong union member therefore gives a shifted point and no error.
struct PF_AdjustCursorEventInfo {
    PF_Point screen_point;
    A_long modifiers;
    A_long set_cursor;  // the cursor to show
};

struct PF_DrawEventInfo {
    PF_LRect update_rect;
    A_long depth;
};

// The members overlap and nothing inside the union says which is valid; PF_EventExtra::e_type
// decides. The click record is the largest and sets the size, and with it the offset of
// effect_win.
union PF_EventUnion {
    PF_DoClickEventInfo do_click;
    PF_AdjustCursorEventInfo adjust_cursor;
    PF_DrawEventInfo draw;
};

struct PF_EventExtra {
    const void* contextH;  // handed to "PF Effect Custom UI Suite"
    // Selects the union member: PF_Event_DO_CLICK goes with do_click, PF_Event_DRAW with draw and
    // PF_Event_ADJUST_CURSOR with adjust_cursor. Check it before touching u.
    A_long e_type;
    PF_EventUnion u;
    PF_EffectWindowInfo effect_win;
    // Written by the effect. PF_EO_HANDLED_EVENT tells the application that the event has been
    // dealt with.
    A_long evt_out_flags;
};

// ---------------------------------------------------------------------------
// Arbitrary data (PF_Cmd_ARBITRARY_CALLBACK).

enum : A_long { PF_ArbCompare_EQUAL = 0 };

// which_function selects the member of u; the nine structs stand in the order of selectors 0 to 8.
// Each starts with refconPV, so that pointer has the same offset whichever operation is asked for.
// Parameters of type PF_Handle are inputs, and those of type PF_Handle* receive a handle the
// effect creates.
struct PF_ArbParamsExtra {
    PF_FunctionSelector which_function;
    A_short id;
    A_short padding;
    union {
        struct {
            void* refconPV;
            PF_Handle* arbPH;
        } new_func_params;
        struct {
            void* refconPV;
            PF_Handle arbH;
        } dispose_func_params;
        // The copy needs its own handle. If dst_arbPH received the source handle, disposing of one
        // value would destroy the other.
        struct {
            void* refconPV;
            PF_Handle src_arbH;
            PF_Handle* dst_arbPH;
        } copy_func_params;
        // Comes before flattening: the size reported here tells the application how large a buffer
        // to provide, and that size arrives again as buf_sizeLu in flatten_func_params.
        struct {
            void* refconPV;
            PF_Handle arbH;
            A_u_long* flat_data_sizePLu;
        } flat_size_func_params;
        struct {
            void* refconPV;
            PF_Handle arbH;
            A_u_long buf_sizeLu;
            void* flat_dataPV;
        } flatten_func_params;
        // The flat data may come from a saved project, so compare buf_sizeLu with the expected
        // size before reading.
        struct {
            void* refconPV;
            A_u_long buf_sizeLu;
            const void* flat_dataPV;
            PF_Handle* arbPH;
        } unflatten_func_params;
        // tF is the position between the two values: 0 gives the left one, 1 the right one, and
        // 0.25 a quarter of the way from left to right.
        struct {
            void* refconPV;
            PF_Handle left_arbH;
            PF_Handle right_arbH;
            double tF;
            PF_Handle* interpPH;
        } interp_func_params;
        // The result goes through compareP, not through the return value, which stays an error
        // number. PF_ArbCompare_EQUAL is 0, so a result left at zero reads as equal.
        struct {
            void* refconPV;
            PF_Handle a_arbH;
            PF_Handle b_arbH;
            A_long* compareP;
        } compare_func_params;
        struct {
            void* refconPV;
            PF_Handle arbH;
            A_u_long* print_sizePLu;
        } print_size_func_params;
    } u;
};

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Drawbot: drawing into the custom UI.

typedef struct DRAWBOT_Object* DRAWBOT_ObjectRef;
// All these references are one and the same pointer type. Any of them can go to ReleaseObject
// without a cast, but the compiler also won't notice a pen passed where a brush is due.
typedef DRAWBOT_ObjectRef DRAWBOT_DrawRef;
typedef DRAWBOT_ObjectRef DRAWBOT_SupplierRef;
typedef DRAWBOT_ObjectRef DRAWBOT_SurfaceRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PenRef;
typedef DRAWBOT_ObjectRef DRAWBOT_BrushRef;
typedef DRAWBOT_ObjectRef DRAWBOT_FontRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PathRef;
// Exactly 16 bits on every platform. wchar_t is 32 bits on macOS, so wide strings can't simply be
// cast to this type there.
typedef uint16_t DRAWBOT_UTF16Char;

// Components run from 0 to 1, not 0 to 255; an 8-bit value of 51 becomes 51 / 255 = 0.2.
struct DRAWBOT_ColorRGBA {
    float red, green, blue, alpha;
};

struct DRAWBOT_PointF32 {
    float x, y;
};

// Holds a size and not the far edges, unlike PF_LRect. A PF_LRect from left 10 to right 30 becomes
// left 10, width 20.
struct DRAWBOT_RectF32 {
    float left, top, width, height;
};

// The rules differ where outlines overlap. Two nested circles drawn in the same direction give a
// ring with even-odd but a full disc with winding, which is the default.
enum : A_long { kDRAWBOT_FillType_EvenOdd = 0, kDRAWBOT_FillType_Winding = 1, kDRAWBOT_FillType_Default = kDRAWBOT_FillType_Winding };
enum : A_long { kDRAWBOT_TextAlignment_Center = 1 };
enum : A_long { kDRAWBOT_TextTruncation_None = 0 };

// The name and version go together to SPBasicSuite::AcquireSuite. The version must match the
// struct that the returned pointer is cast to, as nothing else checks the layout.
#define kDRAWBOT_DrawSuite "DRAWBOT Draw Suite"
#define kDRAWBOT_DrawSuite_Version1 1
// Entry to all drawing: one draw reference yields the supplier, which creates pens, brushes, fonts
// and paths, and the surface, which paints with them.
struct DRAWBOT_DrawbotSuite1 {
    SPErr (*GetSupplier)(DRAWBOT_DrawRef draw, DRAWBOT_SupplierRef* supplier);
    SPErr (*GetSurface)(DRAWBOT_DrawRef draw, DRAWBOT_SurfaceRef* surface);
};

#define kDRAWBOT_SupplierSuite "DRAWBOT Supplier Suite"
#define kDRAWBOT_SupplierSuite_Version1 1
struct DRAWBOT_SupplierSuite1 {
    SPErr (*NewPen)(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, float size, DRAWBOT_PenRef* pen);
    SPErr (*NewBrush)(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA* color, DRAWBOT_BrushRef* brush);
    PF_UnusedCallback SupportsText;
    SPErr (*GetDefaultFontSize)(DRAWBOT_SupplierRef supplier, float* size);
    SPErr (*NewDefaultFont)(DRAWBOT_SupplierRef supplier, float size, DRAWBOT_FontRef* font);
    PF_UnusedCallback NewImageFromBuffer;
    SPErr (*NewPath)(DRAWBOT_SupplierRef supplier, DRAWBOT_PathRef* path);
    PF_UnusedCallback SupportsPixelLayoutBGRA;
    PF_UnusedCallback PrefersPixelLayoutBGRA;
    PF_UnusedCallback SupportsPixelLayoutARGB;
    PF_UnusedCallback PrefersPixelLayoutARGB;
    PF_UnusedCallback RetainObject;
    // Counterpart of the New functions above: each object they create must be released once, also
    // when a later drawing step fails.
    SPErr (*ReleaseObject)(DRAWBOT_ObjectRef object);
};

#define kDRAWBOT_SurfaceSuite "DRAWBOT Surface Suite"
#define kDRAWBOT_SurfaceSuite_Version1 1
struct DRAWBOT_SurfaceSuite1 {
    PF_UnusedCallback PushStateStack;
    PF_UnusedCallback PopStateStack;
    SPErr (*PaintRect)(DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA* color, const DRAWBOT_RectF32* rect);
    // Takes a brush where StrokePath takes a pen. A shape with both fill and outline needs two
    // calls on the same path, the fill first so that it doesn't cover the inner half of the line.
    SPErr (*FillPath)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_PathRef path, A_long fill_type);
    SPErr (*StrokePath)(DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen, DRAWBOT_PathRef path);
    PF_UnusedCallback Clip;
    PF_UnusedCallback GetClipBounds;
    PF_UnusedCallback IsWithinClipBounds;
    PF_UnusedCallback Transform;
    // The text ends with a 0 character.
    SPErr (*DrawString)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                        const DRAWBOT_UTF16Char* text, const DRAWBOT_PointF32* origin, A_long alignment,
                        A_long truncation, float truncation_width);
    PF_UnusedCallback DrawImage;
    PF_UnusedCallback SetInterpolationPolicy;
    PF_UnusedCallback SetAntiAliasPolicy;
    PF_UnusedCallback Flush;
};

#define kDRAWBOT_PathSuite "DRAWBOT Path Suite"
#define kDRAWBOT_PathSuite_Version1 1
struct DRAWBOT_PathSuite1 {
    // Starts a new outline without drawing. LineTo continues from the current point, so an outline
    // begins with this call.
    SPErr (*MoveTo)(DRAWBOT_PathRef path, float x, float y);
    SPErr (*LineTo)(DRAWBOT_PathRef path, float x, float y);
    PF_UnusedCallback BezierTo;
    PF_UnusedCallback AddRect;
    // Arc around a centre, angles in degrees.
    SPErr (*AddArc)(DRAWBOT_PathRef path, const DRAWBOT_PointF32* centre, float radius, float start_angle,
                    float sweep);
    // Joins the current point to the start of the outline: MoveTo, two LineTo calls and Close give
    // a triangle with three stroked sides.
    SPErr (*Close)(DRAWBOT_PathRef path);
};

// ReleaseObject has twelve pointer-sized slots before it, so it must be at 96 bytes on a 64-bit
// build. Dropping or adding a slot would make calls land in a neighbouring function; these checks
// turn that into a build error.
static_assert(offsetof(DRAWBOT_SupplierSuite1, ReleaseObject) == 12 * sizeof(void*), "supplier suite slots");
static_assert(offsetof(DRAWBOT_SurfaceSuite1, DrawString) == 9 * sizeof(void*), "surface suite slots");
static_assert(offsetof(DRAWBOT_PathSuite1, AddArc) == 4 * sizeof(void*), "path suite slots");
