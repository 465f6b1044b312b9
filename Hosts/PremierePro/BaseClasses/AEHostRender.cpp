// Rendering of the transition: the application's frames, format conversion
// through the frame processor, and the CPU road.
#include "AEHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Mac/LibLinkMac.h"

namespace {

// Describes the application's frames as FrameParams, runs the effect on them through OpenGL
// textures or in plain memory, and leaves the result in the application's buffer and channel
// order. Render and SmartRender are the two ways in, and both end in DoActualRender, which
// converts the format where the effect needs it, chooses the road and frees the copies it made.
// PreRender comes before SmartRender and checks out the layer whose pixels SmartRender then
// fetches. Both roads take their timing from PreparedRenderInfo.
const uint32_t kCapsARGB8 = 0x80;
const uint32_t kCapsARGBFloat = 0x200;

// A format without a reversed partner comes back unchanged.
PixelFormat Reversed(PixelFormat format) {
    switch (format) {
        case PF_BGRA8: return PF_ARGB8;
        case PF_ARGB8: return PF_BGRA8;
        case PF_BGRA32F: return PF_ARGB32F;
        case PF_ARGB32F: return PF_BGRA32F;
        default: return format;
    }
}

// Null pixels mark a frame as absent. DuplicateFrame and CopyFrame return this value on failure,
// and callers test only the pixels pointer.
FrameParams EmptyFrame() {
    FrameParams frame;
    std::memset(&frame, 0, sizeof(frame));
    return frame;
}

// The frame points into the world's own buffer and copies no pixels, so it is valid only as long
// as the world is, and writing to it writes to the world.
FrameParams FrameOf(const PF_LayerDef& world, int bytesPerPixel, PixelFormat format, bool flipped) {
    FrameParams frame = EmptyFrame();
    frame.pixels = static_cast<uint8_t*>(world.data);
    frame.width = world.width;
    frame.height = world.height;
    frame.stride = world.rowbytes;
    frame.bytesPerPixel = bytesPerPixel;
    frame.format = format;
    frame.flipped = flipped ? 1 : 0;
    return frame;
}

// Reverses the channels of every pixel, whatever the sample size.
void ReversePixels(const FrameParams& frame) {
    // Four channels per pixel are assumed: 4 bytes give samples of 1 byte, 16 bytes give samples
    // of 4.
    const int sample = frame.bytesPerPixel / 4;
    if (sample < 1) return;
    for (int y = 0; y < frame.height; ++y) {
        // The wide type keeps the row offset from overflowing int on large frames and lets a
        // negative stride step backwards.
        uint8_t* p = frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride;
        for (int x = 0; x < frame.width; ++x, p += frame.bytesPerPixel) {
            // Sixteen bytes hold the largest pixel used here, four floats. The detour through tmp
            // is needed because the pixel is rewritten in place.
            uint8_t tmp[16];
            for (int c = 0; c < 4; ++c) std::memcpy(tmp + (3 - c) * sample, p + c * sample, sample);
            std::memcpy(p, tmp, frame.bytesPerPixel);
        }
    }
}

}  // namespace

void CAEHost::GetRenderInfo(RenderInfo* info) {
    if (!info || !in_data) return;
    const double scale = in_data->time_scale;
    info->size = sizeof(RenderInfo);
    // Times become seconds: current_time 50 at time_scale 25 gives 2.0. A zero scale passes the
    // raw value through instead of dividing by it.
    info->time = scale != 0 ? in_data->current_time / scale : in_data->current_time;
    info->duration = scale != 0 ? in_data->total_time / scale : in_data->total_time;
    info->progress = info->duration > 0 ? info->time / info->duration : 0.0;
    // Ticks per second over ticks per frame, so 30000 / 1001 gives about 29.97.
    info->fps = in_data->time_step != 0 ? scale / in_data->time_step : 0.0;
    const PF_RationalScale& par = in_data->pixel_aspect_ratio;
    info->pixelAspect = (par.num != 0 && par.den != 0) ? static_cast<double>(par.den) / par.num : 1.0;
    int32_t index = in_data->time_step != 0 ? in_data->current_time / in_data->time_step : in_data->current_time;
    // When fields are rendered, two steps make one frame, so steps 6 and 7 both give index 3.
    if (in_data->field != PF_Field_FRAME) index /= 2;
    info->frameIndex = index;
    info->field = static_cast<int16_t>(in_data->field != PF_Field_FRAME ? in_data->field : 3);
    info->trailing = 1.0;
    info->flags = 0x7F;
}

// The defaults set here matter only when in_data is null, because GetRenderInfo then returns
// without writing. Otherwise it replaces them all, the flags included.
RenderInfo CAEHost::PreparedRenderInfo() {
    RenderInfo info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(RenderInfo);
    info.flags = RI_Time;
    info.pixelAspect = 1.0;
    info.trailing = 1.0;
    GetRenderInfo(&info);
    return info;
}

// The caller owns the returned reference and must release it. The manager's first reference is
// dropped here on success and failure alike, since QueryInterface supplies its own.
IFrameProcessor* CAEHost::AcquireFrameProcessor() {
    IHalcrest2* manager = EffectsLink.GetManager();
    IFrameProcessor* processor = manager ? manager->GetFrameProcessor() : nullptr;
    if (!processor) return nullptr;
    void* answer = nullptr;
    const bool ok = processor->QueryInterface(IID_FrameProcessor3, &answer) == S_OK && answer;
    processor->Release();
    return ok ? static_cast<IFrameProcessor*>(answer) : nullptr;
}

// On success the caller owns the new pixels and frees them with FreePicture. With swap set, the
// copy has its channels reversed and its format tag changed to match, so PF_ARGB8 becomes
// PF_BGRA8.
FrameParams CAEHost::DuplicateFrame(const FrameParams& src, IFrameProcessor* processor, bool swap) {
    FrameParams result = EmptyFrame();
    if (!processor || !src.pixels) return result;
    uint8_t* picture = nullptr;
    int stride = 0;
    if (!AllocatePicture(&picture, src.width, src.height, src.bytesPerPixel, &stride)) return result;
    // Size, depth and flags come from the source, but the stride must be the new buffer's own,
    // which may differ from the application's.
    result = src;
    result.pixels = picture;
    result.stride = stride;
    if (swap) result.format = Reversed(src.format);
    const bool done = swap ? processor->CopySwapped(&src, &result) : processor->Copy(&src, &result);
    // The picture is freed here because the empty frame returned gives the caller nothing to free.
    if (!done) {
        FreePicture(picture);
        return EmptyFrame();
    }
    return result;
}

// Needs no frame processor, unlike DuplicateFrame, and keeps the channel order. The caller frees
// the pixels with FreePicture.
FrameParams CAEHost::CopyFrame(const FrameParams& src) {
    FrameParams result = EmptyFrame();
    const int64_t row = static_cast<int64_t>(src.width) * src.bytesPerPixel;
    // A stride shorter than a row would make the copy read past the rows. The absolute value lets
    // frames with a negative stride through: at width 1920 and 4 bytes per pixel, -7680 is
    // accepted and 7000 refused.
    if (!src.pixels || row <= 0 || std::llabs(static_cast<long long>(src.stride)) < row) return result;
    uint8_t* picture = nullptr;
    int stride = 0;
    if (!AllocatePicture(&picture, src.width, src.height, src.bytesPerPixel, &stride)) return result;
    for (int y = 0; y < src.height; ++y)
        std::memcpy(picture + static_cast<ptrdiff_t>(y) * stride, src.pixels + static_cast<ptrdiff_t>(y) * src.stride,
                    static_cast<size_t>(row));
    result = src;
    result.pixels = picture;
    result.stride = stride;
    return result;
}

// Changes the pixels in place, so it must be given a buffer this code owns. Without a processor,
// ReversePixels does the same 3, 2, 1, 0 reordering.
void CAEHost::SwapChannelsCPU(FrameParams& frame) {
    if (!frame.pixels) return;
    if (IFrameProcessor* processor = AcquireFrameProcessor()) {
        const int order[4] = {3, 2, 1, 0};
        processor->ReorderChannels(&frame, order);
        processor->Release();
        return;
    }
    ReversePixels(frame);
}

// A null src2 means the effect has no second input and is passed on as null. A src2 without pixels
// means the frame is missing, and a black one takes its place. A BGRA second frame may be reversed
// in place, which is why DoActualRender hands over a copy in that case.
void CAEHost::RenderCPU(IVideoEffect* effect, FrameParams* src, FrameParams* src2, FrameParams* dst) {
    RenderInfo info = PreparedRenderInfo();
    FrameParams second = EmptyFrame();
    // Declared at function level because second.pixels may point into it until Render returns.
    std::vector<uint8_t> black;
    if (src2) {
        second = *src2;
        if (second.pixels) {
            if ((second.format == PF_BGRA8 || second.format == PF_BGRA32F) &&
                bNeedSwapChannelsForSecondTransitionFrame.load())
                SwapChannelsCPU(second);
        } else if (src->pixels) {
            second = *src;
            // The black buffer starts at its first row, so a negative source stride must be made
            // positive: -7680 over 1080 rows gives 7680 and 8294400 bytes.
            second.stride = std::abs(src->stride);
            black.assign(static_cast<size_t>(src->height) * second.stride, 0);
            second.pixels = black.data();
        }
    }
    effect->Render(this, src, src2 ? &second : nullptr, dst, &info);
    FixAlphaPremultiplyForOutput(*dst, effect->GetCaps(), false);
}

PF_Err CAEHost::DoActualRender(FrameParams* src, FrameParams* src2, FrameParams* dst) {
    if (!m_pEffect || !src || !dst) return PF_Err_NONE;
    ClearCachedData();

    IEffectUniqueId* unique = nullptr;
    {
        void* answer = nullptr;
        if (m_pEffect->QueryInterface(IID_EffectUniqueId, &answer) == S_OK && answer) {
            unique = static_cast<IEffectUniqueId*>(answer);
            // The id has to be set before rendering starts. The interface is held until the render
            // is over.
            unique->SetId(static_cast<unsigned>(GetIDFormSequenceData()));
        }
    }
    IFrameProcessor* processor = AcquireFrameProcessor();

    const uint32_t caps = m_pEffect->GetCaps();
    // Conversion depends on the depth of the source: a float ARGB frame is converted for an effect
    // that has only the 0x80 bit, because 0x200 is the one tested for float.
    const bool convert = (src->format == PF_ARGB8 && !(caps & kCapsARGB8)) ||
                         (src->format == PF_ARGB32F && !(caps & kCapsARGBFloat));
    FrameParams source = *src;
    FrameParams target = *dst;
    bool converted = false;
    if (convert) {
        source = DuplicateFrame(*src, processor, true);
        if (source.pixels) {
            // The target still points at the application's buffer and only its tag changes. The
            // effect writes BGRA there, and the swap after the render restores ARGB in place.
            target.format = src->format == PF_ARGB32F ? PF_BGRA32F : PF_BGRA8;
            converted = true;
        }
    }
    IVideoGPUEffect* gpu = nullptr;
    // Any GPU interface handed back here is released after the render, whichever road was taken.
    const int32_t type = DecideRenderType(&gpu);
    const bool onGPU = m_pRManagerGL && type == RenderTypeGPU && gpu;

    // The second input is never changed in the application's buffer: a
    // frame the CPU road reverses in place is a copy.
    FrameParams second = EmptyFrame();
    bool ownSecond = false;
    if (src2 && src2->pixels) {
        if (convert) {
            second = DuplicateFrame(*src2, processor, true);
            ownSecond = second.pixels != nullptr;
        } else if (!onGPU && (src2->format == PF_BGRA8 || src2->format == PF_BGRA32F) &&
                   bNeedSwapChannelsForSecondTransitionFrame.load()) {
            // RenderCPU reverses such a frame in place, hence the copy. RenderGL reorders its
            // texture instead and can read the application's buffer directly. If the copy fails,
            // the pixels are null and the CPU road shows black.
            second = CopyFrame(*src2);
            ownSecond = second.pixels != nullptr;
        } else {
            second = *src2;
        }
    }

    if (onGPU)
        RenderGL(gpu, &source, src2 ? &second : nullptr, &target);
    else
        RenderCPU(m_pEffect, &source, src2 ? &second : nullptr, &target);
    if (gpu) gpu->Release();

    if (converted) {
        if (processor) processor->CopySwapped(&target, &target);
        target.format = src->format;
        FreePicture(source.pixels);
    }
    // Without ownSecond the pixels belong to the application and must not be freed.
    if (ownSecond) FreePicture(second.pixels);
    // The roads worked on target, a copy of the description, so the alpha state has to be carried
    // back to the caller's frame.
    dst->premultiplied = target.premultiplied;

    if (processor) processor->Release();
    if (unique) unique->Release();
    return PF_Err_NONE;
}

// Uploads the inputs as textures, renders into a third and downloads that into dst. Returns false
// without touching dst when no context can be opened or a needed texture is missing.
bool CAEHost::RenderGL(IVideoGPUEffect* gpuEffect, FrameParams* src, FrameParams* src2, FrameParams* dst) {
    if (!gpuEffect || !m_pRManagerGL || !src || !dst) return false;
    const GLSessionInfo session = {nullptr};
    IGLContext* context = nullptr;
    {
        // The lock covers only the opening and, further down, the closing of the session, so it is
        // not held while the effect renders.
        CCritSectLock lock(m_FieldLock);
        context = BeginOpenGL(&session, false);
    }
    if (!context) return false;

    bool ok = false;
    TextureParams source = m_pRManagerGL->CreateTexture(context, nullptr, src->width, src->height, src->format,
                                                        src->pixels, src->stride, src->flipped != 0, &ok);
    // Created without pixels, as the effect fills it.
    TextureParams target = m_pRManagerGL->CreateTexture(context, nullptr, dst->width, dst->height, dst->format,
                                                        nullptr, 0, dst->flipped != 0, &ok);
    TextureParams second;
    std::memset(&second, 0, sizeof(second));
    if (src2) {
        if (src2->pixels) {
            second = m_pRManagerGL->CreateTexture(context, nullptr, src2->width, src2->height, src2->format,
                                                  src2->pixels, src2->stride, src2->flipped != 0, &ok);
            if ((src2->format == PF_BGRA8 || src2->format == PF_BGRA32F) &&
                bNeedSwapChannelsForSecondTransitionFrame.load()) {
                const int order[4] = {1, 0, 3, 2};
                SwapChannels(context, second, order);
            }
        } else {
            // No second frame: a cleared texture of the first one's size.
            second = m_pRManagerGL->CreateTexture(context, nullptr, src->width, src->height, src->format, nullptr,
                                                  0, src->flipped != 0, &ok);
            if (second.texture && m_pRManagerGL->SetRenderTarget(context, &second, 0, false, false)) {
                ClearCurrentRT(context, 0.0f, 0.0f, 0.0f, 0.0f);
                m_pRManagerGL->SetRenderTarget(context, nullptr, 0, false, false);
            }
        }
    }

    bool rendered = false;
    TextureParams spare;
    std::memset(&spare, 0, sizeof(spare));
    // A missing texture skips rendering and download but still runs on to the cleanup, so the
    // session is always closed.
    if (source.texture && target.texture && (!src2 || second.texture)) {
        RenderInfo info = PreparedRenderInfo();
        rendered = gpuEffect->RenderGPU(static_cast<RenderType>(1), this, context, &source,
                                        src2 ? &second : nullptr, &target, &info);
        // The unpremultiply pass needs a target of the output's size, which
        // the source is not when a smart render changes the size.
        const uint32_t caps = gpuEffect->GetCaps();
        // Points at whichever texture holds the final picture. It stays on target when no alpha
        // pass is needed or the spare texture could not be made.
        TextureParams* result = &target;
        if (NeedsAlphaFix(target.premultiplied != 0, caps, false)) {
            spare = m_pRManagerGL->CreateTexture(context, nullptr, dst->width, dst->height, dst->format, nullptr, 0,
                                                 dst->flipped != 0, &ok);
            if (spare.texture) result = FixAlphaPremultiplyForOutput(context, &target, &spare, caps, false);
        }
        dst->premultiplied = result->premultiplied;
        m_pRManagerGL->Download(context, result, dst->width, dst->height, dst->stride, dst->pixels);
    }
    // The textures belong to the open context, so they are freed before EndOpenGL.
    if (source.texture) m_pRManagerGL->FreeTexture(source);
    if (target.texture) m_pRManagerGL->FreeTexture(target);
    if (second.texture) m_pRManagerGL->FreeTexture(second);
    if (spare.texture) m_pRManagerGL->FreeTexture(spare);

    {
        CCritSectLock lock(m_FieldLock);
        EndOpenGL(context, &session, true);
    }
    return rendered;
}

PF_Err CAEHost::Render() {
    if (!m_pEffect || !in_data || !output) return PF_Err_NONE;
    PF_ParamDef layer2;
    std::memset(&layer2, 0, sizeof(layer2));
    // A failed check-out leaves the layer empty: the road supplies a black
    // second frame; only a layer checked out is checked in.
    bool asked = false, checkedOut = false;
    if (m_bHasSecondInput && m_nSecondInputIndex >= 0 && in_data->inter.checkout_param) {
        asked = true;
        checkedOut = in_data->inter.checkout_param(in_data->effect_ref, m_nSecondInputIndex, in_data->current_time,
                                                   in_data->time_step, in_data->time_scale, &layer2) == PF_Err_NONE;
        if (!checkedOut) std::memset(&layer2, 0, sizeof(layer2));
    }
    const PF_ParamDef* first = ParamAt(0);
    // Format and orientation are each read once, so all three frames are described alike even if
    // the shared values change meanwhile.
    const PixelFormat native = m_pfNativeFormat.load();
    const bool flipped = m_bFlippedFlag.load();
    FrameParams src = first ? FrameOf(first->u.ld, 4, native, flipped) : EmptyFrame();
    FrameParams src2 = FrameOf(layer2.u.ld, 4, native, flipped);
    FrameParams dst = FrameOf(*output, 4, native, flipped);
    // What counts is whether the layer was asked for, not whether it arrived: a failed check-out
    // still passes src2, with null pixels, while an effect without a second input gets null.
    DoActualRender(&src, asked ? &src2 : nullptr, &dst);
    // The check-in has to follow the render, because src2 points into the layer's pixels.
    if (checkedOut) CheckinLayer(&layer2);
    return PF_Err_NONE;
}

namespace {

bool IsEmptyRect(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Empty rectangles are left out instead of merged: an empty 0, 0, 0, 0 joined with 10, 10, 50, 50
// gives 10, 10, 50, 50, not 0, 0, 50, 50.
void UnionRect(PF_LRect& into, const PF_LRect& add) {
    if (IsEmptyRect(add)) return;
    if (IsEmptyRect(into)) {
        into = add;
        return;
    }
    into.left = std::min(into.left, add.left);
    into.top = std::min(into.top, add.top);
    into.right = std::max(into.right, add.right);
    into.bottom = std::max(into.bottom, add.bottom);
}

}  // namespace

PF_Err CAEHost::PreRender(void* extra) {
    auto* pre = static_cast<PF_PreRenderExtra*>(extra);
    if (!in_data || !pre || !out_data || !pre->input || !pre->output || !pre->cb || !pre->cb->checkout_layer)
        return PF_Err_BAD_CALLBACK_PARAM;
    PF_RenderRequest request = pre->input->output_request;
    PF_CheckoutResult result;
    std::memset(&result, 0, sizeof(result));
    // Layer 0 is checked out under id 0, and SmartRender must ask for its pixels with the same id.
    const PF_Err err = pre->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                                               in_data->time_step, in_data->time_scale, &result);
    UnionRect(pre->output->result_rect, result.result_rect);
    UnionRect(pre->output->max_result_rect, result.max_result_rect);
    return err;
}

PF_Err CAEHost::SmartRender(void* extra) {
    auto* smart = static_cast<PF_SmartRenderExtra*>(extra);
    if (!in_data || !smart || !out_data || !smart->cb || !smart->cb->checkout_layer_pixels ||
        !smart->cb->checkout_output)
        return PF_Err_BAD_CALLBACK_PARAM;
    PF_EffectWorld* input = nullptr;
    PF_Err err = smart->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
    if (err || !input) return err;
    PF_EffectWorld* world = nullptr;
    err = smart->cb->checkout_output(in_data->effect_ref, &world);
    if (!world) return err;

    PF_SuiteScoper<PF_WorldSuite2> suite(in_data, kPFWorldSuite, kPFWorldSuiteVersion2);
    PF_PixelFormat format = 0;
    err = suite->PF_GetPixelFormat ? suite->PF_GetPixelFormat(input, &format) : PF_Err_BAD_CALLBACK_PARAM;
    // The output is described with the input's format: one of another depth
    // would be written past its rows.
    PF_PixelFormat outputFormat = format;
    // When both worlds are the same one, the format is already known and the second query is
    // skipped.
    if (!err && world != input) err = suite->PF_GetPixelFormat(world, &outputFormat);
    if (!err && outputFormat != format) err = PF_Err_BAD_CALLBACK_PARAM;
    if (!err) {
        if (format == PF_PixelFormat_ARGB32 || format == PF_PixelFormat_ARGB128) {
            // The deep format has four floats, 16 bytes per pixel, and the other has 4 bytes.
            // Depth and format tag must be chosen together, since FrameOf takes both as given.
            const bool deep = format == PF_PixelFormat_ARGB128;
            const int bytes = deep ? 16 : 4;
            const PixelFormat pixelFormat = deep ? PF_ARGB32F : PF_ARGB8;
            FrameParams src = FrameOf(*input, bytes, pixelFormat, true);
            FrameParams dst = FrameOf(*world, bytes, pixelFormat, true);
            err = DoActualRender(&src, nullptr, &dst);
        } else if (format != PF_PixelFormat_ARGB64) {
            err = PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    // Released by hand so that a failure can be reported, though an earlier error takes
    // precedence.
    const PF_Err released = suite.Release();
    return err ? err : released;
}
