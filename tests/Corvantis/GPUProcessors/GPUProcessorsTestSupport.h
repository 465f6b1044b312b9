// CPU frames on the GL test host: synthetic pictures in the host layouts,
// textures made from them and read back into frames, and comparisons.
#pragma once

#include "CFrame.h"
#include "GLTestSupport.h"

#include <functional>
#include <string>

namespace gputest {

struct Format {
    PixelFormat format;
    int bytesPerPixel;
    const char* name;
};

// The four-channel host layouts.
extern const Format kHostFormats[4];
int BytesPerPixel(PixelFormat f);
bool IsFloatFormat(PixelFormat f);
int Channels(PixelFormat f);

// Value of channel c (memory order) of pixel (x, y), as 0..1.
float Get(const CFrame& f, int x, int y, int c);
void Set(CFrame& f, int x, int y, int c, float v);
// An owning frame whose samples are value(x, y, channel) (0..1, rounded for bytes).
void Make(CFrame& f, int w, int h, PixelFormat format, const std::function<float(int, int, int)>& value);
// A busy pattern that differs per pixel and channel.
void MakePattern(CFrame& f, int w, int h, PixelFormat format, int seed);

// The largest difference over the pixels at least `inset` inside the
// picture, for the channels whose bit is set in channelMask.
float MaxDiff(const CFrame& a, const CFrame& b, int inset = 0, unsigned channelMask = 15);
std::string Where(const CFrame& a, const CFrame& b, float tolerance);

class GPUTest : public gltest::GLTest {
protected:
    TextureParams Upload(CFrame& f);
    TextureParams Blank(int w, int h, PixelFormat format) { return MakeTexture(w, h, format); }
    void Download(const TextureParams& t, CFrame& out);
};

}  // namespace gputest
