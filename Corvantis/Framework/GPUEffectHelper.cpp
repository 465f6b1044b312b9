/*
 * Wraps each GPU entry point in the same sequence: get the host's GL interface, bind it with the
 * context, run the effect's own virtual method, unbind. The binding holds for that one call, so
 * work that needs it must run between SetParams and Unbind. CheckGPUEffect joins a check of the
 * effect's programs and a manager setting into the capability answer.
 */
#include "GPUEffectHelper.h"

#include "LibHalcrest.h"

#include <SmartPtr.h>

#include <cstring>

void GPUEffectHelper::Unbind(IVideoHostGL* hostGL) {
    SetCurrentProgram(nullptr);   // programs of the call are gone with it
    SetParams(nullptr, nullptr);  // also restores the blend state
    // Gives back the reference detached from the smart pointer, after the helper's binding has
    // been replaced.
    if (hostGL) hostGL->Release();
}

bool GPUEffectHelper::GetGPUCaps(IVideoHost* host, IGLContext* ctx, GPUCaps* caps, unsigned size) {
    if (!host) return false;
    IVideoHostGL* hostGL = SmartPtr<IVideoHostGL>::Query(host, IID_VideoHostGL).Detach();
    if (!hostGL) return false;
    SetParams(hostGL, ctx);
    const bool result = GetGPUCapsGL(host, caps, size);
    Unbind(hostGL);
    return result;
}

bool GPUEffectHelper::RenderGPU(RenderType, IVideoHost* host, IGLContext* ctx, TextureParams* src,
                                TextureParams* src2, TextureParams* dst, RenderInfo* info) {
    if (!host || !info || !src || !dst) return false;
    // Refused before the host is queried, so there is nothing to unbind yet.
    if (src->format < PF_BGRA8 || src->format == 2 || src->format > PF_ARGB32F) return false;
    IVideoHostGL* hostGL = SmartPtr<IVideoHostGL>::Query(host, IID_VideoHostGL).Detach();
    if (!hostGL) return false;
    SetParams(hostGL, ctx);
    const bool result = RenderGL(host, src, src2, dst, info);
    Unbind(hostGL);
    return result;
}

GPUCaps GPUEffectHelper::CheckGPUEffect(IHalcrest* manager, IVideoHostGL* hostGL, const ShaderStruct* const* vertexList,
                                        const ShaderStruct* const* fragmentList) {
    bool forced = false;
    if (manager) {
        char buffer[64];
        std::memset(buffer, 0, sizeof(buffer));
        bool got;
        if (auto manager2 = SmartPtr<IHalcrest2>::Query(manager, IID_Halcrest2))
            got = manager2->GetEffectSetting(static_cast<IVideoEffect*>(this), kForcedCPUKey, buffer, sizeof(buffer));
        else
            got = manager->GetSetting(nullptr, -1, kForcedCPUKey, buffer, sizeof(buffer));
        // strcmp needs an end even if the setting filled all 64 bytes.
        buffer[sizeof(buffer) - 1] = 0;
        forced = got && std::strcmp(buffer, kForcedCPUValue) == 0;
    }
    // Without a host interface no program is tried; forced is worked out separately, so both flags
    // can be 1.
    const bool usable = hostGL && CheckAllShaders(hostGL, vertexList, fragmentList);
    GPUCaps caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.usable = usable ? 1 : 0;
    caps.forcedCPU = forced ? 1 : 0;
    return caps;
}
