// The sample landscape (samples/sample.png, 640 x 360, larger than any proxy
// size) as 8-bit red, green and blue, read once, and in a test frame of any
// format and orientation for GPU-against-CPU checks on a natural picture.
#pragma once

#include "TestFrame.h"

#include <png.h>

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

}  // namespace efftest
