// The GPU-filter road on OpenCL devices: device buffers become GL textures
// for the effect's GPU render and the result goes back into the output buffer.
#pragma once

#include "GPUBaseFilterModule.h"

class GPUHost : public GPUBaseFilterModule {
public:
    GPUHost() = default;
    ~GPUHost() override;

    prSuiteError Initialize(PrGPUFilterInstance* instance) override;

    // An OpenCL buffer of `height` rows of `rowBytes` into a texture, and
    // back. Rows that are not a whole number of pixels go through mapped
    // memory; whole rows through a GL buffer shared with OpenCL. True when
    // the OpenCL calls succeeded.
    bool ConvertOpenCLBufferToOpenGLTexture(void* buffer, int rowBytes, int height, int bytesPerPixel,
                                            TextureParams& texture);
    bool ConvertOpenGLTextureToOpenCLBuffer(const TextureParams& texture, void* buffer, int rowBytes, int height,
                                            int bytesPerPixel);

    // Reads the texture back (16 or 4 bytes per pixel by its format) and
    // counts the call; the picture is written nowhere.
    bool WriteTextureToBMP(IGLContext* ctx, const TextureParams& texture, const char* path);
    int GetWrittenTextureCount() const { return m_nTexturesWritten; }
    bool IsUsingExternalContext() const { return m_bExternalContext; }

protected:
    prSuiteError InternalRender(const PrGPUFilterRenderParams* params, const PPixHand* frames, size_t frameCount,
                                PPixHand* outFrame) override;

private:
    // One device frame as the render needs it.
    struct DeviceFrame {
        void* buffer = nullptr;
        csSDK_int32 rowBytes = 0;
        prRect bounds{};
        csSDK_uint32 pixelFormat = 0;
    };
    bool DescribeFrame(PPixHand frame, DeviceFrame& out);
    bool CanConvert(const void* buffer, int rowBytes, int height, int bytesPerPixel,
                    const TextureParams& texture) const;

    void* m_pCommandQueue = nullptr;  // cl_command_queue
    GLContext m_OffscreenContext{};
    bool m_bExternalContext = false;
    IGLContext* m_pContext = nullptr;  // the context of the render in progress
    int m_nTexturesWritten = 0;
};

// Writes a picture file; nothing is written here.
int WriteBmp(const char* path, const void* pixels, int width, int height, int bytesPerPixel);
