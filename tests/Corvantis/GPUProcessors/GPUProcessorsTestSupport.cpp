/*
 * Builds, reads and compares CPU frames whose samples are bytes or floats, so tests can treat both
 * alike as values nominally in 0..1. Make and MakePattern fill frames through Set, and MaxDiff and
 * Where read them back through Get, so only Get and Set deal with strides and sample types. Upload
 * and Download carry frames to and from textures on the test host.
 */
#include "GPUProcessorsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace gputest {

const Format kHostFormats[4] = {
    {PF_BGRA8, 4, "BGRA8"}, {PF_ARGB8, 4, "ARGB8"}, {PF_BGRA32F, 16, "BGRA32F"}, {PF_ARGB32F, 16, "ARGB32F"}};

bool IsFloatFormat(PixelFormat f) { return f == PF_BGRA32F || f == PF_ARGB32F || f == PF_Plane32F; }
int Channels(PixelFormat f) { return f == PF_Plane8 || f == PF_Plane32F ? 1 : 4; }
int BytesPerPixel(PixelFormat f) { return Channels(f) * (IsFloatFormat(f) ? 4 : 1); }

float Get(const CFrame& f, int x, int y, int c) {
    const uint8_t* row = f.data + static_cast<size_t>(f.stride) * y;
    // The index counts samples, not bytes: channel 2 of pixel 3 in a four-channel row is sample
    // 14.
    if (IsFloatFormat(f.format)) return reinterpret_cast<const float*>(row)[x * Channels(f.format) + c];
    return row[x * Channels(f.format) + c] / 255.0f;
}

void Set(CFrame& f, int x, int y, int c, float v) {
    uint8_t* row = f.data + static_cast<size_t>(f.stride) * y;
    if (IsFloatFormat(f.format))
        reinterpret_cast<float*>(row)[x * Channels(f.format) + c] = v;
    else
        row[x * Channels(f.format) + c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

void Make(CFrame& f, int w, int h, PixelFormat format, const std::function<float(int, int, int)>& value) {
    ASSERT_TRUE(f.Init(w, h, BytesPerPixel(format), nullptr, format, true, false));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < Channels(format); ++c) Set(f, x, y, c, value(x, y, c));
}

void MakePattern(CFrame& f, int w, int h, PixelFormat format, int seed) {
    Make(f, w, h, format, [seed](int x, int y, int c) {
        // Each sample is a whole number of 255ths, so byte frames hold it without loss. For x 1, y
        // 2, c 0 and seed 3 the sum is 37 + 182 + 51 + 58 = 328, which wraps to 72.
        return static_cast<float>((x * 37 + y * 91 + c * 53 + seed * 17 + (x * y) % 7 * 29) % 256) / 255.0f;
    });
}

float MaxDiff(const CFrame& a, const CFrame& b, int inset, unsigned channelMask) {
    float worst = 0;
    // Only the area and channels common to both frames are compared, so a size mismatch goes
    // unreported here.
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    const int channels = std::min(Channels(a.format), Channels(b.format));
    for (int y = inset; y < h - inset; ++y)
        for (int x = inset; x < w - inset; ++x)
            for (int c = 0; c < channels; ++c)
                if (channelMask & (1u << c)) worst = std::max(worst, std::fabs(Get(a, x, y, c) - Get(b, x, y, c)));
    return worst;
}

std::string Where(const CFrame& a, const CFrame& b, float tolerance) {
    std::ostringstream s;
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    const int channels = std::min(Channels(a.format), Channels(b.format));
    int shown = 0;
    for (int y = 0; y < h && shown < 6; ++y)
        for (int x = 0; x < w && shown < 6; ++x)
            for (int c = 0; c < channels && shown < 6; ++c)
                if (std::fabs(Get(a, x, y, c) - Get(b, x, y, c)) > tolerance) {
                    // Values print on the 0..255 scale although tolerance is in 0..1. Six entries
                    // at most keep the message short.
                    s << " (" << x << "," << y << ")[" << c << "] " << Get(a, x, y, c) * 255 << " vs "
                      << Get(b, x, y, c) * 255;
                    ++shown;
                }
    return s.str();
}

TextureParams GPUTest::Upload(CFrame& f) {
    TextureParams t{};
    // ASSERT macros need a void function, so a failure here is recorded and t is still returned.
    EXPECT_TRUE(host->CreateTexture(ctx, &t, "test", f.width, f.height, f.format, f.data, f.stride, nullptr));
    return t;
}

void GPUTest::Download(const TextureParams& t, CFrame& out) {
    ASSERT_TRUE(out.Init(t.width, t.height, BytesPerPixel(t.format), nullptr, t.format, true, false));
    ASSERT_TRUE(host->DumpTexture(ctx, t, t.width, t.height, out.stride, out.data));
}

}  // namespace gputest
