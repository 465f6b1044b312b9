// The "Presets" popup (built-in presets, preset files through the host
// bundle) and the "Options" parameter's arbitrary data.
#include "AEHost.h"

#include <algorithm>
#include <cstring>

#include "Mac/LibLinkMac.h"

namespace {

// Turns choices in the "Presets" popup into parameter changes and answers the application's calls
// about the "Options" data. OnChangedParam passes the choice to onPresetChanged, which fills a
// preset from the effect or from a file, and then writes each matching value through
// UpdateChangedParam. File work goes to a preset object from the loaded host bundle. Where one
// choice arrives as two commands, g_bFirstThread and CommonPreset carry the state from the first
// to the second under CommonPresetLock. HandleArbitrary stands apart and works on handles holding
// a width and a height.
const CG_ArbData kOptionsData = {60, 18};

// The preset object of the host bundle for this transition, or null.
IEffectPresetObject* PresetObject(unsigned effectNumber) {
    // Null when the bundle is not loaded or has no object for this transition. The callers release
    // the object once they are done.
    IHalcrest2* manager = EffectsLink.GetLoadedManager();
    IUnknown* object = manager ? manager->GetPresetObject(g_szFamilyName, static_cast<int>(effectNumber)) : nullptr;
    return static_cast<IEffectPresetObject*>(object);
}

// True where an open or save choice is carried out at once; false selects the two-command handling
// in onPresetChanged.
bool DirectPresetFiles() {
    return CAEHost::IsAfterEffects() || (CAEHost::IsPremierePro() && CAEHost::IsPremiereCS6andAbove());
}

}  // namespace

bool CAEHost::DoLoadPreset(CEffectPreset* preset) {
    if (!preset) return false;
    IEffectPresetObject* object = PresetObject(m_nEffectNumber);
    if (!object) return false;
    // The preset object reports success as 0.
    const bool ok = object->Load(nullptr, preset, 0) == 0;
    object->Release();
    return ok;
}

bool CAEHost::DoSavePreset(CEffectPreset* preset) {
    if (!preset) return false;
    IEffectPresetObject* object = PresetObject(m_nEffectNumber);
    if (!object) return false;
    const bool ok = object->Save(nullptr, preset, 0) == 0;
    object->Release();
    return ok;
}

// Collects the present values by reading each parameter through GetParam; those it cannot read are
// left out. Without an effect the preset stays empty.
CEffectPreset CAEHost::GetCurrentPreset() {
    CEffectPreset preset;
    if (!m_pEffect) return preset;
    preset.SetFamily(g_szFamilyName);
    preset.SetEffectName(m_pEffect->GetName());
    EffectParamSetup setup;
    for (unsigned i = 0; i < kMaxEffectParams; ++i) {
        std::memset(&setup, 0, sizeof(setup));
        if (!m_pEffect->EnumParam(i, &setup)) break;
        EffectParam value;
        std::memset(&value, 0, sizeof(value));
        // Set here because GetParam does not write the type, and OnChangedParam later compares it.
        value.type = setup.def.type;
        if (GetParam(i, &value, setup.def.type)) preset.AddParam(&value);
    }
    return preset;
}

// Takes the zero-based choice; true tells OnChangedParam to apply the preset. With two presets, 0
// and 1 are built in, 2 is the separator and does nothing, 3 opens and 4 saves. Even built-in
// presets need the host bundle to be loaded.
bool CAEHost::onPresetChanged(unsigned index, CEffectPreset* out) {
    if (!out || !m_pEffect || !EffectsLink.GetLoadedManager()) return false;
    const unsigned presets = GetPresetCount(m_pEffect);
    if (index < presets) {
        *out = CEffectPreset();
        EffectParamSetup setup;
        for (unsigned j = 0; j < kMaxEffectParams; ++j) {
            std::memset(&setup, 0, sizeof(setup));
            if (!m_pEffect->EnumParam(j, &setup)) break;
            EffectParam value;
            std::memset(&value, 0, sizeof(value));
            // A preset may cover fewer parameters than the effect has; reading stops at the first
            // one without a value.
            if (!m_pEffect->EnumPresetData(index, j, &value)) break;
            value.type = setup.def.type;
            out->AddParam(&value);
        }
        return out->GetParamCount() > 0;
    }
    if (index == presets + 1) {  // "Open Preset:"
        if (DirectPresetFiles()) return DoLoadPreset(out);
        // One choice arrives as two commands: the first loads, the second applies.
        CCritSectLock lock(CommonPresetLock);
        // Second command of the pair: hands out what the first one loaded without calling Load
        // again. An empty stored preset means that load failed.
        if (g_bFirstThread) {
            g_bFirstThread = false;
            if (CommonPreset.GetParamCount() == 0) return false;
            *out = CommonPreset;
            // Emptied so that a later choice cannot pick up old values.
            CommonPreset = CEffectPreset();
            return true;
        }
        // Set before loading, so the second command is taken as such even when the load fails.
        g_bFirstThread = true;
        const bool loaded = DoLoadPreset(out);
        // Old contents go first, which leaves the store empty after a failed load. The first
        // command returns the loaded values as well, so both apply them.
        CommonPreset = CEffectPreset();
        if (loaded) CommonPreset = *out;
        return loaded;
    }
    if (index == presets + 2) {  // "Save Preset As:"
        if (DirectPresetFiles()) {
            CEffectPreset current = GetCurrentPreset();
            DoSavePreset(&current);
            // Saving changes no parameter, so there is nothing to apply whether or not the file
            // was written.
            return false;
        }
        CCritSectLock lock(CommonPresetLock);
        // Second command of the pair: just resets the flag, so that one choice saves once.
        if (g_bFirstThread) {
            g_bFirstThread = false;
            return false;
        }
        g_bFirstThread = true;
        CEffectPreset current = GetCurrentPreset();
        DoSavePreset(&current);
        return false;
    }
    return false;
}

// Sets one parameter by its position in the application's list. A null value marks the parameter
// as changed without altering it.
void CAEHost::UpdateChangedParam(A_long position, const EffectParam* value) {
    PF_ParamDef* def = ParamAt(position);
    if (!def) return;
    if (IsAfterEffects()) {
        // In After Effects the definition itself is edited, and the change flag reports it.
        if (value) SetAEParam(def, const_cast<EffectParam*>(value));
        def->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
        return;
    }
    // Starts from a full copy because SetAEParam needs fields such as the slider limits.
    PF_ParamDef copy = *def;
    if (value) SetAEParam(&copy, const_cast<EffectParam*>(value));
    copy.uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
    PF_SuiteScoper<PF_ParamUtilsSuite2> suite(in_data, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2);
    if (suite->PF_UpdateParamUI) suite->PF_UpdateParamUI(in_data->effect_ref, position, &copy);
}

void CAEHost::SetPopupToSeparator(PF_ParamDef* popup) {
    // Popup values count from 1 and the separator is third from the end: of 5 choices it is 5 - 2
    // = 3.
    const A_long separator = popup->u.pd.num_choices - 2;
    if (IsAfterEffects()) {
        popup->u.pd.value = separator;
        popup->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
        return;
    }
    // Elsewhere the application's definition changes only through the update.
    PF_ParamDef copy = *popup;
    copy.u.pd.value = separator;
    copy.uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
    PF_SuiteScoper<PF_ParamUtilsSuite2> suite(in_data, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2);
    // Position 2 is fixed for the "Presets" popup, so this method fits no other popup.
    if (suite->PF_UpdateParamUI) suite->PF_UpdateParamUI(in_data->effect_ref, 2, &copy);
}

// Reacts to an edit at the given list position: 2 is the popup itself, 3 and up are the parameters
// after it. Effects without presets need no reaction.
PF_Err CAEHost::OnChangedParam(A_long index) {
    if (!m_bHasPresets || !in_data) return PF_Err_NONE;
    PF_ParamDef* popup = ParamAt(2);
    if (index == 2 && popup) {
        const A_long choice = popup->u.pd.value;
        CEffectPreset preset;
        const A_long choices = popup->u.pd.num_choices;
        // A choice below 1 is rejected first, since subtracting 1 from 0 would wrap to a huge
        // unsigned index.
        if (choice >= 1 && onPresetChanged(static_cast<unsigned>(choice - 1), &preset)) {
            // A preset from a file may hold more values than the effect has
            // parameters, or values of other kinds: those are skipped.
            const size_t count = std::min<size_t>(preset.GetParamCount(), m_nEffectParams);
            for (size_t k = 0; k < count; ++k) {
                const EffectParam* value = preset.GetParam(k);
                ParamType type = PT_Group;
                // The order matters: the effect's type is compared only after ParamTypeOf has
                // filled it in.
                if (value->type == PT_Group || !ParamTypeOf(static_cast<unsigned>(k), &type) || type != value->type)
                    continue;
                UpdateChangedParam(AdobeIndexOf(static_cast<unsigned>(k)), value);
            }
        }
        // Open and save are actions, not states, so the popup goes back to the separator even when
        // they fail. Of 5 choices, 4 and 5 reset, while built-in preset 2 stays shown.
        if (choice > choices - 2) SetPopupToSeparator(popup);
    } else if (index >= 3 && popup) {
        // Once a parameter is edited by hand the named preset no longer describes the settings.
        // The test avoids an update when the separator is already selected.
        if (popup->u.pd.value != popup->u.pd.num_choices - 2) SetPopupToSeparator(popup);
    }
    if (out_data) out_data->out_flags |= PF_OutFlag_REFRESH_UI | PF_OutFlag_FORCE_RERENDER;
    return PF_Err_NONE;
}

// ---------------------------------------------------------------------------
// "Options" arbitrary data

PF_Err CAEHost::HandleArbitrary(void* extra) {
    // Dispatches on the requested operation; each one checks its own pointers before use.
    auto* arb = static_cast<PF_ArbParamsExtra*>(extra);
    if (!arb) return PF_Err_BAD_CALLBACK_PARAM;
    // Compares with the constant that AddBtnStripControl stored in the definition.
    const auto ours = [](void* refcon) { return refcon == reinterpret_cast<void*>(static_cast<uintptr_t>(kOptionsRefcon)); };
    // Shared by new, copy and interpolate: each receives a fresh handle with the default 60 by 18,
    // and no source handle is read. The application's pointer receives null when memory runs out.
    const auto make = [this](PF_Handle* into) -> PF_Err {
        if (!into) return PF_Err_BAD_CALLBACK_PARAM;
        *into = NewOptionsHandle();
        return *into ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
    };
    switch (arb->which_function) {
        case PF_Arbitrary_NEW_FUNC:
            if (!ours(arb->u.new_func_params.refconPV)) return PF_Err_INTERNAL_STRUCT_DAMAGED;
            return make(arb->u.new_func_params.arbPH);
        case PF_Arbitrary_DISPOSE_FUNC:
            if (!ours(arb->u.dispose_func_params.refconPV)) return PF_Err_INTERNAL_STRUCT_DAMAGED;
            DisposeHostHandle(arb->u.dispose_func_params.arbH);
            return PF_Err_NONE;
        case PF_Arbitrary_COPY_FUNC:
            // A foreign constant is passed over without an error here, unlike in the new and
            // dispose cases.
            if (!ours(arb->u.copy_func_params.refconPV)) return PF_Err_NONE;
            return make(arb->u.copy_func_params.dst_arbPH);
        case PF_Arbitrary_FLAT_SIZE_FUNC:
            if (!arb->u.flat_size_func_params.flat_data_sizePLu) return PF_Err_BAD_CALLBACK_PARAM;
            *arb->u.flat_size_func_params.flat_data_sizePLu = sizeof(CG_ArbData);
            return PF_Err_NONE;
        case PF_Arbitrary_FLATTEN_FUNC: {
            auto& p = arb->u.flatten_func_params;
            // A buffer of any other size is left untouched and still counts as success.
            if (p.buf_sizeLu != sizeof(CG_ArbData)) return PF_Err_NONE;
            if (!p.flat_dataPV || !p.arbH) return PF_Err_BAD_CALLBACK_PARAM;
            // Checked before the copy, which would otherwise read past the end of a smaller
            // handle.
            if (HostHandleSize(p.arbH) < sizeof(CG_ArbData)) return PF_Err_BAD_CALLBACK_PARAM;
            const void* data = LockHostHandle(p.arbH);
            if (!data) return PF_Err_INVALID_CALLBACK;
            std::memcpy(p.flat_dataPV, data, sizeof(CG_ArbData));
            UnlockHostHandle(p.arbH);
            return PF_Err_NONE;
        }
        case PF_Arbitrary_UNFLATTEN_FUNC: {
            auto& p = arb->u.unflatten_func_params;
            if (p.buf_sizeLu != sizeof(CG_ArbData)) return PF_Err_NONE;
            if (!p.arbPH) return PF_Err_BAD_CALLBACK_PARAM;
            PF_Handle handle = NewHostHandle(sizeof(CG_ArbData));
            if (!handle) return PF_Err_OUT_OF_MEMORY;
            void* data = LockHostHandle(handle);
            if (!data) {
                // Not yet handed over, so the handle has to be freed here.
                DisposeHostHandle(handle);
                return PF_Err_INVALID_CALLBACK;
            }
            // Missing flat data yields the default size instead of an error.
            std::memcpy(data, p.flat_dataPV ? p.flat_dataPV : &kOptionsData, sizeof(CG_ArbData));
            UnlockHostHandle(handle);
            *p.arbPH = handle;
            return PF_Err_NONE;
        }
        case PF_Arbitrary_INTERP_FUNC:
            if (!ours(arb->u.interp_func_params.refconPV)) return PF_Err_NONE;
            return make(arb->u.interp_func_params.interpPH);
        case PF_Arbitrary_COMPARE_FUNC:
            // Any two values count as equal; the handles are not looked at.
            if (!arb->u.compare_func_params.compareP) return PF_Err_BAD_CALLBACK_PARAM;
            *arb->u.compare_func_params.compareP = PF_ArbCompare_EQUAL;
            return PF_Err_NONE;
        case PF_Arbitrary_PRINT_SIZE_FUNC:
            if (!ours(arb->u.print_size_func_params.refconPV)) return PF_Err_UNRECOGNIZED_PARAM_TYPE;
            if (!arb->u.print_size_func_params.print_sizePLu) return PF_Err_BAD_CALLBACK_PARAM;
            *arb->u.print_size_func_params.print_sizePLu = 512;
            return PF_Err_NONE;
        // Operations without a case of their own report success and write nothing.
        default:
            return PF_Err_NONE;
    }
}
