// The Adobe effect entry point: decodes the command, serialises the drawing
// and rendering commands in Premiere Pro and runs one host object per command.
#include <new>

#include "AEHost.h"

namespace {

// These commands are serialised through m_PProLock, and only when the host is Premiere Pro. The
// smart render pair is handled below but not listed here, so it never takes the lock.
bool IsLockedCommand(PF_Cmd cmd) {
    return cmd == PF_Cmd_RENDER || cmd == PF_Cmd_USER_CHANGED_PARAM || cmd == PF_Cmd_EVENT ||
           cmd == PF_Cmd_ARBITRARY_CALLBACK;
}

// Filters commands before a host object is built. A command missing here returns PF_Err_NONE
// without reaching Dispatch, so a new case there needs an entry here too.
bool IsHandledCommand(PF_Cmd cmd) {
    switch (cmd) {
        case PF_Cmd_GLOBAL_SETUP:
        case PF_Cmd_GLOBAL_SETDOWN:
        case PF_Cmd_PARAMS_SETUP:
        case PF_Cmd_SEQUENCE_SETUP:
        case PF_Cmd_SEQUENCE_RESETUP:
        case PF_Cmd_SEQUENCE_SETDOWN:
        case PF_Cmd_DO_DIALOG:
        case PF_Cmd_RENDER:
        case PF_Cmd_USER_CHANGED_PARAM:
        case PF_Cmd_UPDATE_PARAMS_UI:
        case PF_Cmd_EVENT:
        case PF_Cmd_ARBITRARY_CALLBACK:
        case PF_Cmd_SMART_PRE_RENDER:
        case PF_Cmd_SMART_RENDER:
            return true;
        default:
            return false;
    }
}

PF_Err About(PF_InData* in_data, PF_OutData* out_data) {
    PF_SuiteScoper<PF_ANSICallbacksSuite1> ansi(in_data, kPFANSISuite, kPFANSISuiteVersion1);
    // The version is formatted from 1 and 0, so the message reads as the effect name, "v1.0", a
    // carriage return and the family name.
    if (out_data && ansi->sprintf)
        ansi->sprintf(out_data->return_msg, "%s v%d.%d\r%s", g_szEffectName, 1, 0, g_szFamilyName);
    return PF_Err_NONE;
}

// Methods that return nothing are reported as PF_Err_NONE; a failure inside them can reach the
// application only as an exception, which EntryPointFunc turns into an error code.
PF_Err Dispatch(PF_Cmd cmd, CAEHost* host, void* extra) {
    switch (cmd) {
        case PF_Cmd_GLOBAL_SETUP:
            return host->GlobalSetup();
        case PF_Cmd_GLOBAL_SETDOWN:
            host->GlobalSetdown();
            return PF_Err_NONE;
        case PF_Cmd_PARAMS_SETUP:
            return host->ParamsSetup();
        case PF_Cmd_SEQUENCE_SETUP:
            return host->SequenceSetup();
        case PF_Cmd_SEQUENCE_RESETUP:
            return host->SequenceResetup();
        case PF_Cmd_SEQUENCE_SETDOWN:
            host->SequenceSetdown();
            return PF_Err_NONE;
        case PF_Cmd_RENDER:
            host->Render();
            return PF_Err_NONE;
        case PF_Cmd_USER_CHANGED_PARAM:
            // extra is dereferenced without a test because EntryPointFunc has already refused this
            // command with a null extra.
            host->OnChangedParam(static_cast<PF_UserChangedParamExtra*>(extra)->param_index);
            return PF_Err_NONE;
        case PF_Cmd_UPDATE_PARAMS_UI:
            return host->UpdateParamsUI();
        case PF_Cmd_EVENT:
            return host->HandleEvent(extra);
        case PF_Cmd_ARBITRARY_CALLBACK:
            return host->HandleArbitrary(extra);
        case PF_Cmd_SMART_PRE_RENDER:
            return host->PreRender(extra);
        case PF_Cmd_SMART_RENDER:
            return host->SmartRender(extra);
        default:
            return PF_Err_NONE;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data,
                                                                        PF_OutData* out_data, PF_ParamDef* params[],
                                                                        PF_LayerDef* output, void* extra) {
    // About needs no host object or lock, so it is answered first, with its own handlers to keep
    // exceptions from crossing the C interface.
    if (cmd == PF_Cmd_ABOUT) {
        try {
            return About(in_data, out_data);
        } catch (PF_Err err) {
            return err;
        } catch (...) {
            return PF_Err_INTERNAL_STRUCT_DAMAGED;
        }
    }
    if (!IsHandledCommand(cmd)) return PF_Err_NONE;
    if (cmd == PF_Cmd_USER_CHANGED_PARAM && !extra) return PF_Err_BAD_CALLBACK_PARAM;

    // One reading decides both entering and leaving the lock.
    const bool locked = IsLockedCommand(cmd) && CAEHost::m_ApplId.load() == PF_ApplId_PremierePro;
    if (locked) CAEHost::m_PProLock.Enter();

    PF_Err err = PF_Err_NONE;
    CAEHost* host = nullptr;
    try {
        // host stays null when memory runs out or the constructor throws, and the release at the
        // end tests for that.
        host = new (std::nothrow) CAEHost(in_data, out_data, params, output, g_nEffectID);
        err = host ? Dispatch(cmd, host, extra) : PF_Err_OUT_OF_MEMORY;
    } catch (PF_Err thrown) {
        err = thrown;
    } catch (const std::bad_alloc&) {
        err = PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    }

    // Each exception has been caught by now, so a lock that was entered is left on failure as well
    // as on success.
    if (locked) CAEHost::m_PProLock.Leave();
    if (host) host->Release();
    return err;
}
