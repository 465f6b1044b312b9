// Blend modes: two frames combined channel by channel.
#pragma once

#include "Processors.h"

#include <cstdint>

namespace Processors {

// a is the sample of the first frame (the overlay), b that of the second (the
// picture underneath). 8-bit samples are 0..255, float samples nominally 0..1.
uint8_t ModePop8u(uint8_t a, uint8_t b);
uint8_t ModeScreen8u(uint8_t a, uint8_t b);
uint8_t ModeMultiply8u(uint8_t a, uint8_t b);
uint8_t ModeLighten8u(uint8_t a, uint8_t b);
uint8_t ModeDarken8u(uint8_t a, uint8_t b);
uint8_t ModeColorDodge8u(uint8_t a, uint8_t b);
uint8_t ModeColorBurn8u(uint8_t a, uint8_t b);
uint8_t ModeNegation8u(uint8_t a, uint8_t b);
uint8_t ModeSoftLight8u(uint8_t a, uint8_t b);
uint8_t ModeOverlay8u(uint8_t a, uint8_t b);

float ModePop32f(float a, float b);
float ModeScreen32f(float a, float b);
float ModeMultiply32f(float a, float b);
float ModeLighten32f(float a, float b);
float ModeDarken32f(float a, float b);
float ModeColorDodge32f(float a, float b);
float ModeColorBurn32f(float a, float b);
float ModeNegation32f(float a, float b);
float ModeSoftLight32f(float a, float b);
float ModeOverlay32f(float a, float b);

class CBlends {
public:
    // Modes: 0 Pop, 1 Screen, 2 Multiply, 3 Lighten, 4 Darken, 5 ColorDodge,
    // 6 ColorBurn, 7 Negation, 8 hue mix, 9 SoftLight, 10 Overlay.
    // Over a's size (b and out must be at least as large): out's three colour
    // channels from a and b; out's alpha is not written. Mode 8 works on
    // 8-bit HSV frames (hue, saturation, value, alpha) and mixes a's hue into
    // b in place, weighted by each pixel's alpha in a; out is not used.
    bool Process(CFrame* a, CFrame* b, CFrame* out, int mode);
};

}  // namespace Processors
