// The Adobe parameter layout of the transition and the conversion of values
// between Adobe definitions and effect parameters.
#include "AEHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds the application's parameter list from the effect's own descriptions, then converts values
// in both directions between the two. ParamsSetup appends the definitions in a fixed order:
// "Options" at position 1, "Presets" at position 2 when there are presets, the effect's
// parameters, and last the optional second input layer; position 0 is the input layer.
// AdobeIndexOf and ParamAt depend on that order to find a definition again. GetParam turns a
// definition into the effect's value (0 to 1 for points and sliders, zero-based for lists), and
// SetAEParam writes such a value back into a definition.
const A_long kOptionsId = 1234;
const A_long kPresetsId = 2;
const size_t kMaxChoiceText = 1022;
const CG_ArbData kOptionsData = {60, 18};

// Red sits in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF. The top byte
// is ignored and alpha is set to opaque.
PF_Pixel PixelFromColor(uint32_t color) {
    PF_Pixel p;
    p.alpha = 255;
    p.red = static_cast<A_u_char>(color & 0xFF);
    p.green = static_cast<A_u_char>((color >> 8) & 0xFF);
    p.blue = static_cast<A_u_char>((color >> 16) & 0xFF);
    return p;
}

// A null name leaves the field as it was, which is empty because the callers zero the definition
// first. Longer names are cut so that the terminating zero still fits.
void CopyName(PF_ParamDef& def, const char* name) {
    if (!name) return;
    const size_t length = strnlen(name, sizeof(def.name) - 1);
    std::memcpy(def.name, name, length);
    def.name[length] = 0;
}

}  // namespace

// Tells whether a parameter takes a place in the application's list, by the same rule ParamsSetup
// applies in its loop. The caller keeps the counter across calls and starts it at 0: an end, a
// start and an end in that order give false, true, true. A change to this rule must be made in
// both places, or positions no longer match.
bool CAEHost::IsRegisteredParam(const EffectParamSetup& setup, int* openGroups) {
    if (setup.def.type > PT_Group || setup.def.type < PT_Point) return false;
    if (setup.def.type != PT_Group) return true;
    if (!setup.bGroupEnd) {
        ++*openGroups;
        return true;
    }
    if (*openGroups == 0) return false;  // an unmatched end takes no place
    --*openGroups;
    return true;
}

// Returns a handle filled with the default size, owned by the caller, or null when the memory
// cannot be had or locked.
PF_Handle CAEHost::NewOptionsHandle() {
    PF_Handle handle = NewHostHandle(sizeof(CG_ArbData));
    if (!handle) return nullptr;
    void* data = LockHostHandle(handle);
    if (!data) {
        DisposeHostHandle(handle);
        return nullptr;
    }
    std::memcpy(data, &kOptionsData, sizeof(kOptionsData));
    UnlockHostHandle(handle);
    return handle;
}

// The index -1 appends, so the order of the calls alone decides each parameter's position.
PF_Err CAEHost::AddParam(PF_ParamDef* def) {
    if (!in_data || !in_data->inter.add_param) return PF_Err_INVALID_CALLBACK;
    return in_data->inter.add_param(in_data->effect_ref, -1, def);
}

// Adds the custom-drawn "Options" parameter and asks for its events.
PF_Err CAEHost::AddBtnStripControl() {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof(def));
    def.param_type = PF_Param_ARBITRARY_DATA;
    CopyName(def, "Options");
    def.uu.id = kOptionsId;
    def.ui_flags = IsPremierePro() ? (PF_PUI_CONTROL | PF_PUI_STD_CONTROL_ONLY) : PF_PUI_CONTROL;
    def.ui_width = IsAfterEffects() ? 201 : 237;
    def.ui_height = 20;
    def.u.arb_d.id = static_cast<A_short>(kOptionsId);
    def.u.arb_d.dephault = NewOptionsHandle();
    // HandleArbitrary compares this constant to recognise its own parameter.
    def.u.arb_d.refconPV = reinterpret_cast<void*>(static_cast<uintptr_t>(kOptionsRefcon));
    // The definition is added even without a default, because every later position counts on
    // "Options" holding its place. The memory error is still returned.
    PF_Err err = def.u.arb_d.dephault ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
    const PF_Err added = AddParam(&def);
    // The application owns the default only once the definition is added.
    if (added && def.u.arb_d.dephault) DisposeHostHandle(def.u.arb_d.dephault);
    // The memory error, being the earlier one, wins over an error from adding.
    if (!err) err = added;
    if (!err && in_data->inter.register_ui) {
        PF_CustomUIInfo info;
        std::memset(&info, 0, sizeof(info));
        info.events = PF_CustomEFlag_EFFECT;
        err = in_data->inter.register_ui(in_data->effect_ref, &info);
    }
    return err;
}

// Joins the preset names with bars and appends three fixed entries. Two presets give a count of 5:
// popup values 1 and 2 are the presets, 3 the separator, 4 open and 5 save. onPresetChanged and
// SetPopupToSeparator rely on these last three, so their number and order must change together. A
// null effect yields just the fixed entries.
std::string CAEHost::GetPresetList(IVideoEffect* effect, int* count) {
    std::string text;
    int presets = 0;
    for (const char* name; effect && (name = effect->EnumPreset(static_cast<unsigned>(presets))) != nullptr;
         ++presets) {
        text += name;
        text += '|';
    }
    text += "_______________|Open Preset:|Save Preset As:";
    if (count) *count = presets + 3;
    return text;
}

// Translates one effect parameter into an application definition and adds it. The groups vector is
// a stack of the ids of open groups, shared over the whole set-up loop.
PF_Err CAEHost::RegisterEffectParam(unsigned index, const EffectParamSetup& setup, std::vector<A_long>* groups) {
    PF_ParamDef def;
    std::memset(&def, 0, sizeof(def));
    // The id follows the effect's own index, so a skipped parameter leaves a gap in the ids but
    // not in the positions. With presets, index 0 gets id 3, since 2 belongs to the popup.
    def.uu.id = 2 + (m_bHasPresets ? 1 : 0) + static_cast<A_long>(index);
    def.flags = m_bHasPresets ? (PF_ParamFlag_START_COLLAPSED | PF_ParamFlag_SUPERVISE) : PF_ParamFlag_START_COLLAPSED;
    const EffectParam& v = setup.def;
    // Declared outside the switch because namesptr points into it until AddParam has run.
    std::string choices;
    switch (setup.def.type) {
        case PT_Point: {
            def.param_type = PF_Param_POINT;
            CopyName(def, setup.szName);
            // Defaults are whole percentages in 16.16 fixed point: 0.5 becomes 50, stored as 50 *
            // 65536. Fractions of a percent are dropped, and the shift is done unsigned because
            // shifting a negative value is not portable.
            def.u.td.x_value = def.u.td.x_dephault = static_cast<PF_Fixed>(
                static_cast<uint32_t>(static_cast<int32_t>(v.value.pt[0] * 100.0f)) << 16);
            def.u.td.y_value = def.u.td.y_dephault = static_cast<PF_Fixed>(
                static_cast<uint32_t>(static_cast<int32_t>(v.value.pt[1] * 100.0f)) << 16);
            // The capability belongs to the effect as a whole, so it frees all of its points or
            // none.
            def.u.td.restrict_bounds = (m_pEffect && (m_pEffect->GetCaps() & kCapsUnboundedPoint)) ? 0 : 1;
            break;
        }
        case PT_List: {
            def.param_type = PF_Param_POPUP;
            CopyName(def, setup.szName);
            // A negative item count becomes 0, and at most ten items are read from the fixed
            // array.
            const int items = std::min<int>(std::max(setup.nItems, 0), 10);
            bool truncated = false;
            for (int k = 0; k < items; ++k) {
                std::string next = choices;
                if (k) next += '|';
                // The bounded length keeps the read inside the item's array even when its text
                // fills it without a terminating zero.
                next.append(setup.szItems[k], strnlen(setup.szItems[k], sizeof(setup.szItems[k])));
                if (next.size() > kMaxChoiceText) {
                    truncated = true;
                    break;
                }
                choices = next;
            }
            def.u.pd.namesptr = choices.c_str();
            // When the joined names exceed the limit, the popup is registered with a single
            // choice, selected.
            if (truncated) {
                def.u.pd.num_choices = 1;
                def.u.pd.value = def.u.pd.dephault = 1;
            } else {
                def.u.pd.num_choices = static_cast<A_short>(items);
                // Effects count list items from 0, popups from 1.
                def.u.pd.value = v.value.i + 1;
                def.u.pd.dephault = static_cast<A_short>(v.value.i + 1);
            }
            break;
        }
        case PT_Slider: {
            def.param_type = PF_Param_FLOAT_SLIDER;
            CopyName(def, setup.szName);
            PF_FloatSliderDef& fs = def.u.fs_d;
            fs.valid_min = fs.slider_min = setup.fMin;
            fs.valid_max = fs.slider_max = setup.slider.fMax;
            // The effect's value is a fraction of the range: with limits 10 and 50, 0.25 becomes
            // 20.
            fs.value = fs.dephault =
                static_cast<double>(setup.fMin) + static_cast<double>(v.value.f) * (setup.slider.fMax - setup.fMin);
            fs.precision = 2;
            fs.curve_tolerance = 0.05f;
            break;
        }
        case PT_Color:
            def.param_type = PF_Param_COLOR;
            CopyName(def, setup.szName);
            def.u.cd.value = def.u.cd.dephault = PixelFromColor(v.value.color);
            // Replaces the flags set above instead of adding to them.
            if (IsAfterEffects()) def.flags = 0x62;
            break;
        case PT_Check:
            def.param_type = PF_Param_CHECKBOX;
            CopyName(def, setup.szName);
            // A checkbox value occupies just the first byte of the value union.
            def.u.bd.value = def.u.bd.dephault = *reinterpret_cast<const uint8_t*>(&v.value);
            def.u.bd.nameptr = "";
            break;
        case PT_Group:
            if (setup.bGroupEnd) {
                if (groups->empty()) return PF_Err_NONE;
                def.param_type = PF_Param_GROUP_END;
                // The end carries the id of the most recently opened group, so nested groups close
                // from the inside out.
                def.uu.id = groups->back();
                groups->pop_back();
            } else {
                def.param_type = PF_Param_GROUP_START;
                CopyName(def, setup.szName);
                groups->push_back(def.uu.id);
            }
            break;
        default:
            return PF_Err_NONE;
    }
    return AddParam(&def);
}

// Registers the whole list in position order and reports its length. Any failure after the
// "Options" strip ends the set-up at once.
PF_Err CAEHost::ParamsSetup(IVideoEffect* effect) {
    if (!effect || !in_data) return PF_Err_NONE;
    AddBtnStripControl();  // its failure does not stop the set-up

    if (m_bHasPresets) {
        int count = 0;
        // The text has to outlive the AddParam call below, which receives a pointer into it.
        const std::string list = GetPresetList(effect, &count);
        PF_ParamDef def;
        std::memset(&def, 0, sizeof(def));
        def.param_type = PF_Param_POPUP;
        CopyName(def, "Presets");
        def.uu.id = kPresetsId;
        def.ui_flags = IsPremierePro() ? PF_PUI_STD_CONTROL_ONLY : 0;
        def.flags = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_INTERP | PF_ParamFlag_CANNOT_TIME_VARY;
        def.u.pd.namesptr = list.c_str();
        def.u.pd.num_choices = static_cast<A_short>(count);
        if (const PF_Err err = AddParam(&def)) return err;
    }

    std::vector<A_long> groups;
    unsigned registered = 0;
    EffectParamSetup setup;
    for (unsigned i = 0; i < kMaxEffectParams; ++i) {
        std::memset(&setup, 0, sizeof(setup));
        // The effect ends its list by returning false, so the indexes must run without gaps.
        if (!effect->EnumParam(i, &setup)) break;
        if (m_bHasPresets) {
            EffectParam preset;
            std::memset(&preset, 0, sizeof(preset));
            // The first built-in preset, where it has a value, supplies the default; type, name
            // and range stay those of the parameter.
            if (effect->EnumPresetData(0, i, &preset)) setup.def.value = preset.value;
        }
        // Skipped entries are not counted, which keeps the reported total equal to what was added.
        if (setup.def.type > PT_Group || setup.def.type < PT_Point) continue;
        if (setup.def.type == PT_Group && setup.bGroupEnd && groups.empty()) continue;
        ++registered;
        if (const PF_Err err = RegisterEffectParam(i, setup, &groups)) return err;
    }

    const A_long presets = m_bHasPresets ? 1 : 0;
    if (m_bHasSecondInput) {
        PF_ParamDef def;
        std::memset(&def, 0, sizeof(def));
        def.param_type = PF_Param_LAYER;
        CopyName(def, "Input");
        def.uu.id = static_cast<A_long>(registered) + presets + 2;
        def.u.ld.dephault = PF_LayerDefault_NONE;
        if (const PF_Err err = AddParam(&def)) return err;
    }
    // Besides the effect's own parameters this counts the input layer at position 0 and "Options".
    // Five parameters with presets and a second input give 5 + 1 + 3 = 9, positions 0 to 8.
    if (out_data) out_data->num_params = static_cast<A_long>(registered) + presets + (m_bHasSecondInput ? 3 : 2);
    return PF_Err_NONE;
}

// Returns null for any position outside the application's current list, so callers test the result
// instead of the range.
PF_ParamDef* CAEHost::ParamAt(A_long position) {
    if (!params || !in_data || position < 0 || position >= in_data->num_params) return nullptr;
    return params[position];
}

// Does no range check: the index must be below kMaxEffectParams, the size of m_Delta.
A_long CAEHost::AdobeIndexOf(unsigned index) const {
    return 2 + (m_bHasPresets ? 1 : 0) + static_cast<A_long>(m_Delta[index]);
}

// Asks the effect again for the parameter's kind; the output is written only on success.
bool CAEHost::ParamTypeOf(unsigned index, ParamType* type) {
    if (!m_pEffect || index >= m_nEffectParams) return false;
    EffectParamSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    if (!m_pEffect->EnumParam(index, &setup)) return false;
    *type = setup.def.type;
    return true;
}

// Reads one parameter as the effect's value. The caller names the type, and the type field of the
// output is not written.
bool CAEHost::GetParam(unsigned index, EffectParam* out, ParamType type) {
    // An effect names how many parameters there are; without one the
    // application's list alone bounds the read.
    if (!out || !in_data || index >= kMaxEffectParams || (m_pEffect && index >= m_nEffectParams)) return false;
    const A_long position = AdobeIndexOf(index);
    PF_ParamDef checkedOut;
    const PF_ParamDef* def = nullptr;
    const bool ae = IsAfterEffects();
    // After Effects delivers the value at the current time through a checkout; elsewhere the
    // definition is read straight from the list passed with the command.
    if (ae) {
        std::memset(&checkedOut, 0, sizeof(checkedOut));
        const bool ok = in_data->inter.checkout_param &&
                        in_data->inter.checkout_param(in_data->effect_ref, position, in_data->current_time,
                                                      in_data->time_step, in_data->time_scale,
                                                      &checkedOut) == PF_Err_NONE;
        if (!ok) return false;  // nothing to check in
        def = &checkedOut;
    } else {
        def = ParamAt(position);
        if (!def) return false;
    }

    // From here on failures set this flag and leave the switch instead of returning, so that a
    // checked-out parameter is still checked in below.
    bool result = true;
    switch (type) {
        case PT_Point: {
            double x = 0.0, y = 0.0;
            if (IsPremiereCS4andAbove()) {
                const PF_ParamDef* layer = ParamAt(0);
                int32_t w = layer ? layer->u.ld.width : 0, h = layer ? layer->u.ld.height : 0;
                // Without a usable input layer the cached size stands in.
                if (w < 1 || h < 1) {
                    CG_ArbData cached = {0, 0};
                    if (GetCachedData(&cached) == PF_Err_NONE && cached.width > 0 && cached.height > 0) {
                        w = cached.width;
                        h = cached.height;
                    }
                }
                if (w < 1 || h < 1) {
                    result = false;  // no frame size to scale by
                    break;
                }
                // Fixed-point pixels become a fraction of the frame: 960 * 65536 at width 1920
                // gives 0.5.
                x = def->u.td.x_value / (w * 65536.0);
                y = def->u.td.y_value / (h * 65536.0);
            } else {
                // Zero sizes and zero numerators are refused here because the formula below
                // divides by them.
                if (in_data->width < 1 || in_data->height < 1 || in_data->downsample_x.num == 0 ||
                    in_data->downsample_y.num == 0) {
                    result = false;
                    break;
                }
                // The denominator over the numerator undoes reduced resolution: at half size (1/2)
                // and width 1920, pixel 480 gives 480 * 2 / 1920 = 0.5, before the origin is
                // subtracted.
                x = static_cast<double>(def->u.td.x_value) * in_data->downsample_x.den / in_data->downsample_x.num /
                        (in_data->width * 65536.0) -
                    in_data->pre_effect_source_origin_x / 100.0;
                y = static_cast<double>(def->u.td.y_value) * in_data->downsample_y.den / in_data->downsample_y.num /
                        (in_data->height * 65536.0) -
                    in_data->pre_effect_source_origin_y / 100.0;
            }
            // Points stay inside the frame unless the effect declares that it accepts them
            // outside.
            if (!(m_pEffect && (m_pEffect->GetCaps() & kCapsUnboundedPoint))) {
                x = std::clamp(x, 0.0, 1.0);
                y = std::clamp(y, 0.0, 1.0);
            }
            out->value.pt[0] = static_cast<float>(x);
            out->value.pt[1] = static_cast<float>(y);
            break;
        }
        case PT_List:
            // Popup value 1 is item 0; values below 1 also read as item 0.
            out->value.i = def->u.pd.value < 1 ? 0 : def->u.pd.value - 1;
            break;
        case PT_Slider: {
            const PF_FloatSliderDef& fs = def->u.fs_d;
            // With equal limits the division has no result, so the output keeps the caller's value
            // and the call still succeeds.
            if (fs.slider_max != fs.slider_min)
                out->value.f = static_cast<float>((fs.value - fs.slider_min) / (fs.slider_max - fs.slider_min));
            break;
        }
        case PT_Color: {
            const PF_Pixel& p = def->u.cd.value;
            // Packs red into the lowest byte, the reverse of PixelFromColor.
            out->value.color = static_cast<uint32_t>(p.red) | static_cast<uint32_t>(p.green) << 8 |
                               static_cast<uint32_t>(p.blue) << 16;
            break;
        }
        // Writes one byte, normalised to 0 or 1; the rest of the union keeps what the caller put
        // there.
        case PT_Check:
            *reinterpret_cast<uint8_t*>(&out->value) = def->u.bd.value != 0 ? 1 : 0;
            break;
        default:
            break;
    }
    if (ae) CheckinLayer(&checkedOut);
    return result;
}

// Writes a value into a definition according to the value's own type. True means the arguments
// were usable, not that something was written: groups and points without a frame size leave the
// definition alone.
bool CAEHost::SetAEParam(PF_ParamDef* def, EffectParam* value) {
    if (!def || !value || !in_data) return false;
    switch (value->type) {
        case PT_Point: {
            CG_ArbData cached = {0, 0};
            if (IsPremiereCS4andAbove()) GetCachedData(&cached);
            // The sizes decide, not the error code, so a cache without an entry simply counts as
            // no size.
            const bool cacheOk = cached.width > 0 && cached.height > 0;
            if (!cacheOk && !(in_data->width > 0 && in_data->height > 0)) break;
            double x = in_data->width * 65536.0 * value->value.pt[0];
            double y = in_data->height * 65536.0 * value->value.pt[1];
            // Scales to the reduced resolution: 0.5 at width 1920 and a factor of 1/2 gives pixel
            // 480.
            if (!IsAfterEffects() && (cached.width <= 0 || cached.height <= 0 || IsPremiereCCandAbove()) &&
                in_data->downsample_x.den != 0 && in_data->downsample_y.den != 0) {
                x = x * in_data->downsample_x.num / in_data->downsample_x.den;
                y = y * in_data->downsample_y.num / in_data->downsample_y.den;
            }
            // Adding a half before the cast rounds non-negative positions to the nearest
            // fixed-point step.
            def->u.td.x_value = static_cast<PF_Fixed>(x + 0.5);
            def->u.td.y_value = static_cast<PF_Fixed>(y + 0.5);
            break;
        }
        case PT_List:
            def->u.pd.value = value->value.i + 1;
            break;
        case PT_Slider:
            // Uses the limits already in the definition, so the caller must pass a filled one.
            // With 10 and 50, 0.25 gives 20.
            def->u.fs_d.value = def->u.fs_d.slider_min + value->value.f * (def->u.fs_d.slider_max - def->u.fs_d.slider_min);
            break;
        case PT_Color:
            // Alpha is left as the definition has it.
            def->u.cd.value.red = static_cast<A_u_char>(value->value.color & 0xFF);
            def->u.cd.value.green = static_cast<A_u_char>((value->value.color >> 8) & 0xFF);
            def->u.cd.value.blue = static_cast<A_u_char>((value->value.color >> 16) & 0xFF);
            break;
        case PT_Check:
            def->u.bd.value = *reinterpret_cast<const uint8_t*>(&value->value);
            break;
        default:
            break;
    }
    return true;
}
