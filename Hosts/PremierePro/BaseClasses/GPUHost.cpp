/*
 * Renders the effect with OpenGL on frames that Premiere Pro supplies as OpenCL buffers.
 * Initialize takes the command queue and offscreen context from the device information that the
 * base class has read. InternalRender then opens a GL context, makes textures for the frames,
 * fills the inputs from the device buffers, runs the effect and writes the result back. Both
 * conversions go through a GL buffer shared with OpenCL when rows hold whole pixels, and through
 * mapped memory otherwise. They use m_pContext, so they work only while InternalRender has it
 * open.
 */
#include "GPUHost.h"

// Must come before the OpenCL header, which reads it to choose the API level it declares, here
// 1.2.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <CL/cl_gl.h>
#include "GLHeaders.h"

#include <cstring>
#include <string>
#include <vector>

#include "AEHost.h"
#include "GlobalRenderLock.h"
#include "Mac/LibLinkMac.h"

namespace {

// Bytes per pixel and contract format of a device pixel format.
void TextureFormatOf(csSDK_uint32 pixelFormat, int* bytesPerPixel, PixelFormat* format) {
    // Four 32-bit floats take 16 bytes. Any other format is handled as 8 bytes per pixel, which
    // SampleType reads as four half floats.
    if (pixelFormat == PrPixelFormat_GPU_BGRA_4444_32f) {
        *bytesPerPixel = 16;
        *format = PF_BGRA32F;
    } else {
        *bytesPerPixel = 8;
        *format = static_cast<PixelFormat>(8);
    }
}

// A null texture member marks an entry as unused, which is what the cleanup code tests before
// freeing.
TextureParams NoTexture() {
    TextureParams t;
    std::memset(&t, 0, sizeof(t));
    return t;
}

// Whether the queue's device shares buffers with OpenGL; without that the
// sharing calls must not be made (some platforms abort in them).
bool SharesWithGL(cl_command_queue queue) {
    cl_device_id device = nullptr;
    if (clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof(device), &device, nullptr) != CL_SUCCESS) return false;
    // The first query gives only the length and the second fetches the text. The extra zero byte
    // ensures the string is terminated.
    size_t size = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, 0, nullptr, &size) != CL_SUCCESS || size == 0) return false;
    std::vector<char> text(size + 1, 0);
    if (clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, size, text.data(), nullptr) != CL_SUCCESS) return false;
    const std::string extensions(text.data());
    // Apple's platform announces the same ability under its own extension name, so either one is
    // enough.
    return extensions.find("cl_khr_gl_sharing") != std::string::npos ||
           extensions.find("cl_APPLE_gl_sharing") != std::string::npos;
}

// The GL name of a buffer object the manager made.
GLuint BufferName(IGLBuffer* buffer) {
    // The name is found by binding the buffer and asking OpenGL what is bound. This leaves the
    // unpack binding at 0, so a caller that needs it must bind again afterwards.
    buffer->Bind(GL_PIXEL_UNPACK_BUFFER);
    GLint name = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &name);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return static_cast<GLuint>(name);
}

}  // namespace

int WriteBmp(const char*, const void*, int, int, int) { return 0; }

GPUHost::~GPUHost() {
    // Balances the one successful start made in Initialize, under the context's lock. It runs
    // before the base destructor gives up the suites.
    if (m_bExternalContext) {
        ContextLock(m_OffscreenContext);
        FinishUsingExternalContext(m_OffscreenContext);
        ContextUnlock(m_OffscreenContext);
        m_bExternalContext = false;
    }
}

prSuiteError GPUHost::Initialize(PrGPUFilterInstance* instance) {
    // The base call goes first because it fills m_DeviceInfo, from which the handles below are
    // taken.
    const prSuiteError result = GPUBaseFilterModule::Initialize(instance);
    m_pCommandQueue = m_DeviceInfo.outCommandQueueHandle;
    m_OffscreenContext.cglContext = static_cast<CGLContextObj>(m_DeviceInfo.outOffscreenOpenGLContextHandle);
    // The flag keeps a second initialisation from starting the external context again, since the
    // destructor finishes it only once. A failed start does not change the returned result;
    // rendering then opens a context of its own.
    if (m_DeviceInfo.outDeviceFramework == PrGPUDeviceFramework_OpenCL && !m_bExternalContext)
        m_bExternalContext = StartUsingExternalContext(m_OffscreenContext);
    return result;
}

// Gathers the buffer, row size, bounds and pixel format, stopping at the first failure or at an
// empty frame. out may then be partly filled, so it is usable only after true.
bool GPUHost::DescribeFrame(PPixHand frame, DeviceFrame& out) {
    if (!frame || !m_pGPUDeviceSuite || !m_pPPixSuite || !m_pGPUDeviceSuite->GetGPUPPixData ||
        !m_pPPixSuite->GetRowBytes || !m_pPPixSuite->GetBounds || !m_pPPixSuite->GetPixelFormat)
        return false;
    return m_pGPUDeviceSuite->GetGPUPPixData(frame, &out.buffer) == suiteError_NoError && out.buffer &&
           m_pPPixSuite->GetRowBytes(frame, &out.rowBytes) == suiteError_NoError && out.rowBytes > 0 &&
           m_pPPixSuite->GetBounds(frame, &out.bounds) == suiteError_NoError &&
           out.bounds.right > out.bounds.left && out.bounds.bottom > out.bounds.top &&
           m_pPPixSuite->GetPixelFormat(frame, &out.pixelFormat) == suiteError_NoError;
}

prSuiteError GPUHost::InternalRender(const PrGPUFilterRenderParams* params, const PPixHand* frames,
                                     size_t frameCount, PPixHand* outFrame) {
    // A transition needs both the outgoing and the incoming picture; any other effect needs one.
    const size_t needed = m_bIsTransition ? 2 : 1;
    if (!params || !frames || !outFrame || !*outFrame || !frames[0] || frameCount < needed ||
        (m_bIsTransition && !frames[1]))
        return suiteError_InvalidParms;
    if (!m_pRManagerGL) return suiteError_Fail;
    IHalcrest2* manager = EffectsLink.GetLoadedManager();
    // Each render has its own effect object, while GetParam goes on using m_pEffect from the
    // constructor for the parameter descriptions.
    IVideoEffect* effect = manager ? manager->CreateEffect(g_szFamilyName, static_cast<int>(g_nEffectID)) : nullptr;
    void* answer = nullptr;
    if (!effect || effect->QueryInterface(IID_VideoGPUEffect, &answer) != S_OK || !answer) {
        if (effect) effect->Release();
        return suiteError_Fail;
    }
    auto* gpu = static_cast<IVideoGPUEffect*>(answer);

    // The context lock is taken first and released last, around the whole render. The field lock
    // is held only while the GL context is opened or closed.
    if (m_bExternalContext) ContextLock(m_OffscreenContext);
    {
        CCritSectLock lock(GlobalRenderLock::m_FieldLock);
        m_pContext = m_bExternalContext ? BeginOpenGLWithExternalContext(m_OffscreenContext)
                                        : BeginOpenGL(nullptr, false);
    }

    // suiteError_NoError is 0, so !result below means that all is well so far. A failure skips the
    // remaining work but still reaches the cleanup at the end, so there is no early return from
    // here on.
    prSuiteError result = m_pContext ? suiteError_NoError : suiteError_Fail;
    DeviceFrame in, in2, out;
    if (!result && (!DescribeFrame(frames[0], in) || (m_bIsTransition && !DescribeFrame(frames[1], in2)) ||
                    !DescribeFrame(*outFrame, out)))
        result = suiteError_Fail;

    TextureParams source = NoTexture(), second = NoTexture(), target = NoTexture(), spare = NoTexture();
    // Makes an empty texture with the frame's size and format: bounds from 10 to 1930 give a width
    // of 1920. The texture is stored in t even when false is returned, so the cleanup can free it.
    const auto make = [&](const DeviceFrame& f, TextureParams& t, const char* name) {
        int bytes = 0;
        PixelFormat format = PF_BGRA8;
        TextureFormatOf(f.pixelFormat, &bytes, &format);
        bool made = false;
        t = m_pRManagerGL->CreateTexture(m_pContext, name, f.bounds.right - f.bounds.left,
                                         f.bounds.bottom - f.bounds.top, format, nullptr, 0, false, &made);
        return made && t.texture != nullptr;
    };
    // The spare texture has the output's size and format because the alpha step after rendering
    // may need somewhere to write.
    if (!result && (!make(in, source, "input") || (m_bIsTransition && !make(in2, second, "second input")) ||
                    !make(out, target, "output") || !make(out, spare, "output alpha")))
        result = suiteError_Fail;
    if (!result && m_bExternalContext) {
        int bytes = 0;
        PixelFormat format = PF_BGRA8;
        TextureFormatOf(in.pixelFormat, &bytes, &format);
        if (!ConvertOpenCLBufferToOpenGLTexture(in.buffer, in.rowBytes, source.height, bytes, source))
            result = suiteError_Fail;
        TextureFormatOf(in2.pixelFormat, &bytes, &format);
        if (m_bIsTransition && !ConvertOpenCLBufferToOpenGLTexture(in2.buffer, in2.rowBytes, second.height, bytes, second))
            result = suiteError_Fail;
    }

    if (!result) {
        RenderInfo info;
        std::memset(&info, 0, sizeof(info));
        info.size = sizeof(RenderInfo);
        info.flags = 0x1F;
        info.field = 3;
        info.pixelAspect = 1.0;
        info.trailing = 1.0;
        // Runs after the defaults are set, so a value the suites cannot supply keeps its default,
        // such as a pixel aspect of 1.
        GetEffectRenderInfo(params, info);
        // The host passes itself, so the effect can call GetParam during this call; Render has set
        // m_pRenderParams by then.
        gpu->RenderGPU(static_cast<RenderType>(1), this, m_pContext, &source, m_bIsTransition ? &second : nullptr,
                       &target, &info);
        // From here on the returned texture is the result and not necessarily target, so the
        // conversion below must read final.
        const TextureParams* final = FixAlphaPremultiplyForOutput(m_pContext, &target, &spare, gpu->GetCaps(), false);
        if (!m_bExternalContext) glFinish();
        if (m_DeviceInfo.outDeviceFramework == PrGPUDeviceFramework_OpenCL) {
            int bytes = 0;
            PixelFormat format = PF_BGRA8;
            TextureFormatOf(out.pixelFormat, &bytes, &format);
            if (!ConvertOpenGLTextureToOpenCLBuffer(*final, out.buffer, out.rowBytes, final->height, bytes))
                result = suiteError_Fail;
        }
    }
    // Must happen while the GL context is still open. Textures that were never made have a null
    // pointer and are skipped.
    for (TextureParams* t : {&source, &second, &target, &spare})
        if (t->texture) m_pRManagerGL->FreeTexture(*t);

    {
        CCritSectLock lock(GlobalRenderLock::m_FieldLock);
        if (m_bExternalContext)
            EndOpenGLWithExternalContext(m_pContext);
        else
            EndOpenGL(m_pContext, nullptr, true);
        m_pContext = nullptr;
    }
    if (m_bExternalContext) ContextUnlock(m_OffscreenContext);
    // QueryInterface gave a second reference beside the one from CreateEffect, so both are
    // released.
    gpu->Release();
    effect->Release();
    return result;
}

namespace {

// Runs `use` on the device buffer mapped into memory; true when mapping,
// the use and unmapping all succeeded.
template <class Use>
bool WithMappedBuffer(cl_command_queue queue, cl_mem mem, cl_map_flags flags, size_t size, Use&& use) {
    cl_int err = CL_SUCCESS;
    // The blocking flag makes the call wait until the memory can be read or written. The pointer
    // is valid only until the unmap, so use must not keep it.
    void* mapped = clEnqueueMapBuffer(queue, mem, CL_TRUE, flags, 0, size, 0, nullptr, nullptr, &err);
    if (err != CL_SUCCESS || !mapped) return false;
    const bool used = use(mapped);
    // Unmapping is done even when use failed. For a write it is what hands the data back to the
    // device, and clFinish waits until that is complete.
    err = clEnqueueUnmapMemObject(queue, mem, mapped, 0, nullptr, nullptr);
    return clFinish(queue) == CL_SUCCESS && err == CL_SUCCESS && used;
}

// Copies `size` bytes between a device buffer and a GL buffer object shared
// with OpenCL (into the GL buffer when `intoGL`).
bool CopyThroughGLBuffer(cl_command_queue queue, GLuint glName, cl_mem device, size_t size, bool intoGL) {
    cl_context clContext = nullptr;
    // The shared object must belong to the queue's own context, so that context is asked for and
    // not created.
    if (clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof(clContext), &clContext, nullptr) != CL_SUCCESS)
        return false;
    cl_int err = CL_SUCCESS;
    cl_mem shared = clCreateFromGLBuffer(clContext, CL_MEM_READ_WRITE, glName, &err);
    if (err != CL_SUCCESS || !shared) return false;
    // OpenCL may touch a GL buffer only between acquire and release, so the copy is skipped if
    // acquiring fails.
    bool ok = clEnqueueAcquireGLObjects(queue, 1, &shared, 0, nullptr, nullptr) == CL_SUCCESS;
    ok = ok && clEnqueueCopyBuffer(queue, intoGL ? device : shared, intoGL ? shared : device, 0, 0, size, 0, nullptr,
                                   nullptr) == CL_SUCCESS;
    // The call stands before && ok so that it runs even after a failed copy, while the earlier
    // failure is still kept in the result.
    ok = clEnqueueReleaseGLObjects(queue, 1, &shared, 0, nullptr, nullptr) == CL_SUCCESS && ok;
    // Waits for the copy to end before the shared object is dropped and OpenGL uses the buffer
    // again.
    ok = clFinish(queue) == CL_SUCCESS && ok;
    clReleaseMemObject(shared);
    return ok;
}

GLenum SampleType(int bytesPerPixel) { return bytesPerPixel == 16 ? GL_FLOAT : GL_HALF_FLOAT; }

}  // namespace

// Shared preconditions of both conversions. Positive sizes also keep the remainder and the
// divisions by bytesPerPixel and by the row's pixels from dividing by zero.
bool GPUHost::CanConvert(const void* buffer, int rowBytes, int height, int bytesPerPixel,
                         const TextureParams& texture) const {
    return buffer && m_pCommandQueue && m_pRManagerGL && rowBytes > 0 && height > 0 && bytesPerPixel > 0 &&
           texture.texture && texture.width > 0;
}

bool GPUHost::ConvertOpenCLBufferToOpenGLTexture(void* buffer, int rowBytes, int height, int bytesPerPixel,
                                                 TextureParams& texture) {
    if (!CanConvert(buffer, rowBytes, height, bytesPerPixel, texture)) return false;
    auto* queue = static_cast<cl_command_queue>(m_pCommandQueue);
    auto* mem = static_cast<cl_mem>(buffer);
    // Widened before multiplying so the product is not worked out in int. A row of 30720 bytes and
    // 1080 rows give 33177600 bytes.
    const size_t size = static_cast<size_t>(rowBytes) * height;
    bool made = false;

    // glDrawPixels is given a row width in pixels, which cannot express a part of one. At 16 bytes
    // per pixel a row of 30720 bytes is 1920 pixels, while 1000 bytes would be 62.5 and goes this
    // way.
    if (rowBytes % bytesPerPixel != 0) {
        // Rows that are not whole pixels: a texture filled from mapped
        // memory, copied into the target.
        TextureParams filled = NoTexture();
        // The texture is created inside the callback because the pixel pointer ends with the
        // mapping. rowBytes is passed along so that padding between rows is stepped over.
        const bool mapped = WithMappedBuffer(queue, mem, CL_MAP_READ, size, [&](void* pixels) {
            filled = m_pRManagerGL->CreateTexture(m_pContext, "from device", texture.width, texture.height,
                                                  texture.format, pixels, rowBytes, texture.flipped != 0, &made);
            return filled.texture != nullptr;
        });
        const bool copied = mapped && CopyGPU(m_pContext, filled, texture);
        // Tested separately from copied, since the texture may exist even though unmapping or the
        // copy failed.
        if (filled.texture) m_pRManagerGL->FreeTexture(filled);
        return copied;
    }

    // Whole pixels: through a GL buffer shared with OpenCL, drawn into a
    // texture of the row's pixels, then scaled into the target.
    if (!SharesWithGL(queue)) return false;
    IGLBuffer* glBuffer =
        m_pRManagerGL->CreateBuffer(m_pContext, "device copy", static_cast<int>(size), GL_STREAM_DRAW, nullptr, &made);
    if (!glBuffer) return false;
    const int rowPixels = rowBytes / bytesPerPixel;
    TextureParams rows = NoTexture();
    // Puts the device data into the GL buffer. The shared object is already released when this
    // returns, so OpenGL can read the buffer below.
    bool ok = CopyThroughGLBuffer(queue, BufferName(glBuffer), mem, size, true);
    if (ok) {
        rows = m_pRManagerGL->CreateTexture(m_pContext, "device rows", rowPixels, height, texture.format, nullptr, 0,
                                            false, &made);
        ok = rows.texture && SetRenderTarget(m_pContext, &rows, 0, false, false);
    }
    if (ok) {
        // While a buffer is bound here, the null pointer given to glDrawPixels means offset 0 in
        // that buffer. It is bound again because BufferName cleared the binding.
        glBuffer->Bind(GL_PIXEL_UNPACK_BUFFER);
        glWindowPos2i(0, 0);
        glDrawPixels(rowPixels, height, GL_BGRA, SampleType(bytesPerPixel), nullptr);
        // Left bound, the buffer would be taken as the source of later pixel uploads.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        SetRenderTarget(m_pContext, nullptr, 0, false, false);
        // Leaves out the padding at the end of each row. A picture 1440 pixels wide in rows of
        // 1536 uses 1440 / 1536 = 0.9375 of the width.
        const GPUStuff::TextureRect part = {0.0f, 0.0f, static_cast<float>(texture.width) / rowPixels, 1.0f};
        ok = CopyGPU(m_pContext, rows, texture, &part, nullptr);
    }
    if (rows.texture) m_pRManagerGL->FreeTexture(rows);
    m_pRManagerGL->FreeBuffer(glBuffer);
    return ok;
}

bool GPUHost::ConvertOpenGLTextureToOpenCLBuffer(const TextureParams& texture, void* buffer, int rowBytes,
                                                 int height, int bytesPerPixel) {
    if (!CanConvert(buffer, rowBytes, height, bytesPerPixel, texture)) return false;
    auto* queue = static_cast<cl_command_queue>(m_pCommandQueue);
    auto* mem = static_cast<cl_mem>(buffer);
    const size_t size = static_cast<size_t>(rowBytes) * height;
    bool made = false;

    if (rowBytes % bytesPerPixel != 0)
        return WithMappedBuffer(queue, mem, CL_MAP_WRITE, size, [&](void* pixels) {
            return m_pRManagerGL->Download(m_pContext, &texture, texture.width, height, rowBytes, pixels);
        });

    // The result copied into a texture of the row's width, read into a GL
    // buffer shared with OpenCL and copied into the device buffer.
    if (!SharesWithGL(queue)) return false;
    IGLBuffer* glBuffer =
        m_pRManagerGL->CreateBuffer(m_pContext, "device copy", static_cast<int>(size), GL_STREAM_READ, nullptr, &made);
    if (!glBuffer) return false;
    const int rowPixels = rowBytes / bytesPerPixel;
    // As wide as a full device row, padding included, so that one read fills the buffer with the
    // right row spacing.
    TextureParams rows = m_pRManagerGL->CreateTexture(m_pContext, "device rows", rowPixels, height, texture.format,
                                                      nullptr, 0, false, &made);
    bool ok = rows.texture != nullptr;
    if (ok) {
        // The same fraction as in the other conversion, but now it limits the part written to, so
        // the picture lands at the start of each row at its own size.
        const GPUStuff::TextureRect part = {0.0f, 0.0f, static_cast<float>(texture.width) / rowPixels, 1.0f};
        ok = CopyGPU(m_pContext, texture, rows, nullptr, &part) && SetRenderTarget(m_pContext, &rows, 0, false, false);
    }
    if (ok) {
        // BufferName works through the unpack binding, so it does not disturb the pack binding set
        // here. With that set, the null pointer in glReadPixels is offset 0 in the buffer.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, BufferName(glBuffer));
        glReadPixels(0, 0, rowPixels, height, GL_BGRA, SampleType(bytesPerPixel), nullptr);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        SetRenderTarget(m_pContext, nullptr, 0, false, false);
        // Must follow the read, since it copies what glReadPixels has just put into the GL buffer.
        // The pack binding is cleared before OpenCL acquires the buffer.
        ok = CopyThroughGLBuffer(queue, BufferName(glBuffer), mem, size, false);
    }
    if (rows.texture) m_pRManagerGL->FreeTexture(rows);
    m_pRManagerGL->FreeBuffer(glBuffer);
    return ok;
}

bool GPUHost::WriteTextureToBMP(IGLContext* ctx, const TextureParams& texture, const char* path) {
    if (!m_pRManagerGL || !texture.texture || texture.width <= 0 || texture.height <= 0) return false;
    const int bytes = (texture.format == PF_BGRA32F || texture.format == PF_ARGB32F) ? 16 : 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(texture.width) * texture.height * bytes);
    // Rows are packed without padding, so a picture 100 pixels wide at 4 bytes per pixel has a row
    // size of 400, matching the size of the vector.
    const bool read =
        m_pRManagerGL->Download(ctx, &texture, texture.width, texture.height, texture.width * bytes, pixels.data());
    ++m_nTexturesWritten;
    WriteBmp(path, pixels.data(), texture.width, texture.height, bytes);
    // Reports only whether the pixels were read back; the counter goes up in either case.
    return read;
}
