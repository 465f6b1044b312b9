// The library's constant pictures: the scope backgrounds (raw BGRA 8-bit,
// straight alpha, bottom row first, each after a header of little-endian
// 32-bit integers the code does not read) and the level warning icons
// (pixels only). Drawn by art/ScopeArt.cpp at build time and embedded.
#pragma once

#include <cstdint>

extern "C" {
// width 771, height 669, 4, stride 3312, plot x 0, y 0, w 771, h 640.
extern const uint8_t HistogramImage[];
// width 800, height 596, 4, stride 3200.
extern const uint8_t VectorScopeImage[];
// width 828, height 726, 4, stride 3312, plot x 40, y 50, w 788, h 580.
extern const uint8_t WaveformImage[];
extern const uint8_t HistogramImage_end[];
extern const uint8_t VectorScopeImage_end[];
extern const uint8_t WaveformImage_end[];
extern const uint8_t WhiteWarningIcon[];
extern const uint8_t WhiteWarningIcon_end[];
extern const uint8_t BlackWarningIcon[];
extern const uint8_t BlackWarningIcon_end[];
}

namespace ScopePictures {

// One background: its size, stride, header length and the plot rectangle
// (storage rows) the scope plot is laid into.
struct Background {
    const uint8_t* image;  // the header
    int width, height, stride, headerSize;
    int plotX, plotY, plotW, plotH;
    const uint8_t* Pixels() const { return image + headerSize; }
};

const Background& Histogram();
const Background& VectorScope();
const Background& Waveform();

}  // namespace ScopePictures

// The level warning icons: 284 x 284, stride 1136 bytes.
extern const uint8_t* const pWhiteWarningIconData;
extern const uint8_t* const pBlackWarningIconData;
extern const int nWhiteWarningIconWidth;
extern const int nWhiteWarningIconHeight;
extern const int nWhiteWarningIconByteSpan;
extern const int nBlackWarningIconWidth;
extern const int nBlackWarningIconHeight;
extern const int nBlackWarningIconByteSpan;
