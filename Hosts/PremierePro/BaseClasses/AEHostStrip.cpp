// The "Options" strip: the "Info" and "Help" buttons drawn through Drawbot,
// their clicks and the cursor over them.
#include "AEHost.h"

#include <cstring>

#include "Mac/LibLinkMac.h"

namespace {

// Draws the two buttons of the strip and reacts to clicks and cursor moves over them. HandleEvent
// sorts the events: drawing goes to DrawEvent, which acquires the Drawbot suites, paints the
// background and calls DrawButton for each button, while clicks and cursor moves go through
// ButtonAt. Both sides take their rectangles from GetButtonRect, and the index 0 or 1 links label,
// rectangle and popup, so the three must keep the same order.
const char* const kButtonLabels[2] = {"Info", "Help"};
const float kCorner = 4.0f;
const DRAWBOT_ColorRGBA kStripColor = {29.0f / 255.0f, 29.0f / 255.0f, 29.0f / 255.0f, 1.0f};

// Borrowed pointers: DrawEvent's suite scopers own them, so the struct must not outlive that call.
// It travels to DrawButton as a void pointer because the type is local to this file.
struct DrawSuites {
    const DRAWBOT_DrawbotSuite1* draw;
    const DRAWBOT_SupplierSuite1* supplier;
    const DRAWBOT_SurfaceSuite1* surface;
    const DRAWBOT_PathSuite1* path;
};

uint16_t DefaultColor(A_long type) {
    switch (type) {
        case 7: return 0x2626;
        case 8: return 0x6464;
        case 10: return 0x7F7F;
        case 11: return 0x5454;
        default: return 0xE6E6;
    }
}

// The rounded rectangle through the pixel centres, corners of radius 4.
PF_Err RoundedPath(const DRAWBOT_PathSuite1* p, DRAWBOT_PathRef path, const tagRECT& r) {
    // Half a pixel moves the line onto pixel centres, so a pen of width 1 covers one pixel column
    // instead of straddling two: left 36 becomes 36.5.
    const float l = r.left + 0.5f, t = r.top + 0.5f, rt = r.right + 0.5f, b = r.bottom + 0.5f;
    PF_Err err = p->MoveTo(path, l + kCorner, t);
    const DRAWBOT_PointF32 centres[4] = {
        {rt - kCorner, t + kCorner}, {rt - kCorner, b - kCorner}, {l + kCorner, b - kCorner}, {l + kCorner, t + kCorner}};
    // Each arc turns 90 degrees, starting at the top right corner and running clockwise. The last
    // one ends at the top of the top left corner, where MoveTo began.
    const float starts[4] = {-90.0f, 0.0f, 90.0f, 180.0f};
    for (int i = 0; i < 4 && !err; ++i) err = p->AddArc(path, &centres[i], kCorner, starts[i], 90.0f);
    if (!err) err = p->Close(path);
    return err;
}

}  // namespace

void CAEHost::AcquireButtonColors(const A_long* types, DRAWBOT_ColorRGBA* out, int count) {
    bool ok = false;
    // Room for eight colours, so count must not exceed 8.
    PF_App_Color colors[8];
    try {
        PF_SuiteScoper<PFAppSuite6> suite(in_data, kPFAppSuite, kPFAppSuiteVersion6, true);
        ok = suite && suite->PF_AppGetColor;
        // The first failure ends the loop.
        for (int i = 0; ok && i < count; ++i) ok = suite->PF_AppGetColor(types[i], &colors[i]) == PF_Err_NONE;
    } catch (...) {
        ok = false;
    }
    for (int i = 0; i < count; ++i) {
        // All or nothing: if one colour could not be had, every one is replaced, so application
        // colours and defaults are never mixed in a button.
        if (!ok) colors[i] = {DefaultColor(types[i]), DefaultColor(types[i]), DefaultColor(types[i])};
        out[i] = AppColorToDRAWBOTColor(colors[i]);
    }
}

PF_Err CAEHost::DrawButton(const void* suitesPtr, DRAWBOT_DrawRef drawing, const tagRECT& r, int index) {
    const DrawSuites& s = *static_cast<const DrawSuites*>(suitesPtr);
    // The order gives the roles below: entry 0 is the outline, 1 the fill and 2 the label.
    const A_long types[3] = {7, 10, 9};
    DRAWBOT_ColorRGBA colors[3];
    AcquireButtonColors(types, colors, 3);

    DRAWBOT_SupplierRef supplier = nullptr;
    DRAWBOT_SurfaceRef surface = nullptr;
    PF_Err err = s.draw->GetSupplier(drawing, &supplier);
    if (!err) err = s.draw->GetSurface(drawing, &surface);
    // Nothing has been created yet, so returning here leaks nothing.
    if (err) return err;

    // All start as null so that the cleanup can tell which objects were made when a step fails
    // midway.
    DRAWBOT_BrushRef fill = nullptr, label = nullptr;
    DRAWBOT_PenRef pen = nullptr;
    DRAWBOT_PathRef body = nullptr, outline = nullptr;
    DRAWBOT_FontRef font = nullptr;
    if (!err) err = s.supplier->NewBrush(supplier, &colors[1], &fill);
    if (!err) err = s.supplier->NewPath(supplier, &body);
    if (!err) err = RoundedPath(s.path, body, r);
    if (!err) err = s.surface->FillPath(surface, fill, body, kDRAWBOT_FillType_Default);
    if (!err) err = s.supplier->NewPen(supplier, &colors[0], 1.0f, &pen);
    if (!err) err = s.supplier->NewPath(supplier, &outline);
    if (!err) err = RoundedPath(s.path, outline, r);
    if (!err) err = s.surface->StrokePath(surface, pen, outline);
    float size = 0.0f;
    if (!err) err = s.supplier->GetDefaultFontSize(supplier, &size);
    if (!err) err = s.supplier->NewDefaultFont(supplier, size, &font);
    if (!err) err = s.supplier->NewBrush(supplier, &colors[2], &label);
    if (!err) {
        DRAWBOT_UTF16Char text[256];
        A_long length = 0;
        // Stops at 255 characters to leave room for the closing zero. The cast keeps a char above
        // 127 from being sign-extended.
        for (const char* c = kButtonLabels[index]; *c && length < 255; ++c) text[length++] = static_cast<uint8_t>(*c);
        text[length] = 0;
        // Centred across the button, with the height adjusted by the font size: for 36, 1, 96, 18
        // and size 11 the origin is 66, 14.5.
        const DRAWBOT_PointF32 origin = {static_cast<float>((r.left + r.right) / 2),
                                         (r.top + r.bottom + size - 1.0f) / 2.0f};
        err = s.surface->DrawString(surface, label, font, text, &origin, kDRAWBOT_TextAlignment_Center,
                                    kDRAWBOT_TextTruncation_None, 0.0f);
    }
    // Released in the reverse order of creation, after errors too.
    const DRAWBOT_ObjectRef made[] = {label, font, outline, pen, body, fill};
    for (DRAWBOT_ObjectRef object : made)
        if (object) s.supplier->ReleaseObject(object);
    return err;
}

PF_Err CAEHost::DrawEvent(PF_EventExtra* event) {
    if (event->effect_win.index != 1) return PF_Err_NONE;
    PF_SuiteScoper<DRAWBOT_DrawbotSuite1> draw(in_data, kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1, true);
    PF_SuiteScoper<DRAWBOT_SupplierSuite1> supplier(in_data, kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1,
                                                    true);
    PF_SuiteScoper<DRAWBOT_SurfaceSuite1> surface(in_data, kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version1,
                                                  true);
    PF_SuiteScoper<DRAWBOT_PathSuite1> path(in_data, kDRAWBOT_PathSuite, kDRAWBOT_PathSuite_Version1, true);
    if (!draw || !supplier || !surface || !path) return PF_Err_BAD_CALLBACK_PARAM;
    const DrawSuites suites = {draw.get(), supplier.get(), surface.get(), path.get()};

    PF_Err err = PF_Err_NONE;
    DRAWBOT_DrawRef drawing = nullptr;
    {
        // The inner block gives this suite back as soon as the drawing reference is fetched.
        PF_SuiteScoper<PF_EffectCustomUISuite1> ui(in_data, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1,
                                                   true);
        if (!ui || !ui->PF_GetDrawingReference)
            err = PF_Err_BAD_CALLBACK_PARAM;
        else
            err = ui->PF_GetDrawingReference(event->contextH, reinterpret_cast<void**>(&drawing));
    }
    if (err) return err;

    tagPOINT origin = {0, 0};
    const PF_LRect& frame = event->effect_win.current_frame;
    if (event->effect_win.area == PF_EA_CONTROL) {
        origin = {frame.left, frame.top};
        DRAWBOT_SurfaceRef target = nullptr;
        PF_Err paint = draw->GetSurface(drawing, &target);
        if (!paint) {
            // Drawbot takes left, top, width and height, not four edges. The height is one more
            // than the frame's, so 0 to 20 paints 21 rows.
            const DRAWBOT_RectF32 rect = {static_cast<float>(frame.left), static_cast<float>(frame.top),
                                          static_cast<float>(frame.right - frame.left),
                                          static_cast<float>(frame.bottom - frame.top + 1)};
            paint = surface->PaintRect(target, &kStripColor, &rect);
        }
        err = paint;
    }
    for (int i = 0; i < 2; ++i) {
        const PF_Err drawn = DrawButton(&suites, drawing, GetButtonRect(origin, i), i);
        // A failure does not stop the remaining button, and the first error is the one kept.
        if (!err) err = drawn;
    }
    event->evt_out_flags |= PF_EO_HANDLED_EVENT;
    // Released by hand, last acquired first, to collect the errors. A drawing error outranks a
    // release error, and among those the first wins.
    PF_Err released = path.Release();
    if (const PF_Err e = surface.Release()) released = released ? released : e;
    if (const PF_Err e = supplier.Release()) released = released ? released : e;
    if (const PF_Err e = draw.Release()) released = released ? released : e;
    return err ? err : released;
}

// Uses the same origin as DrawEvent, so hits match what is drawn. Outside After Effects with the
// frame at 0, 0, the point 50, 10 gives 0, and 100, 10 lies in the gap and gives -1.
int CAEHost::ButtonAt(const PF_EventExtra* event, const PF_Point& where) {
    if (event->effect_win.area != PF_EA_CONTROL) return -1;
    const tagPOINT origin = {event->effect_win.current_frame.left, event->effect_win.current_frame.top};
    const tagPOINT point = {where.h, where.v};
    for (int i = 0; i < 2; ++i)
        if (PointInRect(point, GetButtonRect(origin, i))) return i;
    return -1;
}

bool CAEHost::onPopupInfo() {
    IHalcrest2* manager = EffectsLink.GetLoadedManager();
    return manager && manager->ShowInfoPopup(this, m_pEffect, 0, 0);
}

bool CAEHost::onPopupHelp() {
    IHalcrest2* manager = EffectsLink.GetLoadedManager();
    return manager && manager->ShowHelpPopup(this, m_pEffect, 0, 0);
}

PF_Err CAEHost::HandleEvent(void* extra) {
    auto* event = static_cast<PF_EventExtra*>(extra);
    if (!event) return PF_Err_BAD_CALLBACK_PARAM;
    switch (event->e_type) {
        case PF_Event_DRAW:
            // Only drawing requires params; the other events are handled without them.
            if (!params) return PF_Err_BAD_CALLBACK_PARAM;
            return DrawEvent(event);
        case PF_Event_DO_CLICK: {
            // A result of -1 matches neither button, so a click elsewhere does nothing.
            const int button = ButtonAt(event, event->u.do_click.screen_point);
            if (button == 0) onPopupInfo();
            if (button == 1) onPopupHelp();
            return PF_Err_NONE;
        }
        case PF_Event_ADJUST_CURSOR:
            // Outside the control area the cursor field is left as the application set it.
            if (event->effect_win.area == PF_EA_CONTROL)
                event->u.adjust_cursor.set_cursor =
                    ButtonAt(event, event->u.adjust_cursor.screen_point) >= 0 ? PF_Cursor_FINGER_POINTER
                                                                             : PF_Cursor_ARROW;
            return PF_Err_NONE;
        default:
            return PF_Err_NONE;
    }
}
