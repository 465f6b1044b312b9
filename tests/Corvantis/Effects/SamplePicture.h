// The sample landscape (samples/sample.png, 640 x 360, larger than any proxy
// size) as 8-bit red, green and blue, read once, and in a test frame of any
// format and orientation for GPU-against-CPU checks on a natural picture.
#pragma once

#include "TestFrame.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace efftest {

struct Sample {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    Sample() {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, TAVRUNE_SAMPLE_PNG)) return;
        image.format = PNG_FORMAT_RGB;
        rgb.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
        w = static_cast<int>(image.width);
        h = static_cast<int>(image.height);
    }
    int At(int x, int y, int c) const { return rgb[(static_cast<size_t>(y % h) * w + x % w) * 3 + c]; }
};

inline const Sample& SamplePicture() {
    static const Sample sample;
    return sample;
}

// Where pixel (x, y) of a strip w wide cut from the sample lies in it: bands
// of w of its rows laid end to end, every other one backwards, so the
// content runs on at each turn.
struct SamplePoint {
    int x, y;
};
inline SamplePoint StripOfSample(int w, int x, int y) {
    const Sample& s = SamplePicture();
    const int band = y / s.w, along = y % s.w;
    return {band % 2 ? s.w - 1 - along : along, (band * w + x) % s.h};
}

// Fills frame (the sample's size) with the opaque sample; false when it
// cannot be read.
inline bool LoadSample(TestHost::TestFrame& frame) {
    const Sample& s = SamplePicture();
    if (s.rgb.empty() || s.w != frame.Width() || s.h != frame.Height()) return false;
    frame.Generate8([&](int x, int y) {
        return TestHost::RGBA8{static_cast<uint8_t>(s.At(x, y, 0)), static_cast<uint8_t>(s.At(x, y, 1)),
                               static_cast<uint8_t>(s.At(x, y, 2)), 255};
    });
    return true;
}

// Fills frame with the opaque sample scaled (bilinear) to the frame's size:
// a natural picture of any size; false when the sample cannot be read.
inline bool LoadSampleScaled(TestHost::TestFrame& frame) {
    const Sample& s = SamplePicture();
    if (s.rgb.empty() || frame.Width() < 1 || frame.Height() < 1) return false;
    const double sx = double(s.w) / frame.Width(), sy = double(s.h) / frame.Height();
    frame.Generate8([&](int x, int y) {
        const double fx = std::max(0.0, (x + 0.5) * sx - 0.5), fy = std::max(0.0, (y + 0.5) * sy - 0.5);
        const int x0 = std::min(static_cast<int>(fx), s.w - 1), y0 = std::min(static_cast<int>(fy), s.h - 1);
        const int x1 = std::min(x0 + 1, s.w - 1), y1 = std::min(y0 + 1, s.h - 1);
        const double ax = fx - x0, ay = fy - y0;
        uint8_t c[3];
        for (int k = 0; k < 3; ++k) {
            const double top = s.At(x0, y0, k) * (1 - ax) + s.At(x1, y0, k) * ax;
            const double bottom = s.At(x0, y1, k) * (1 - ax) + s.At(x1, y1, k) * ax;
            c[k] = static_cast<uint8_t>(std::min(255.0, top * (1 - ay) + bottom * ay + 0.5));
        }
        return TestHost::RGBA8{c[0], c[1], c[2], 255};
    });
    return true;
}


// The sample scaled to the frame, its alpha varied by one colour channel.
inline bool LoadSampleScaledWithAlpha(TestHost::TestFrame& frame, uint8_t TestHost::RGBA8::*from) {
    if (!LoadSampleScaled(frame)) return false;
    frame.Generate8([&](int x, int y) {
        TestHost::RGBA8 v = frame.Get8(x, y);
        v.a = static_cast<uint8_t>(255 - v.*from / 3);
        return v;
    });
    return true;
}

}  // namespace efftest
