// The Gaussian bilateral filter of 8-bit planes in constant time per pixel:
// a bilateral grid (space and value sampled coarsely, blurred, read back
// trilinearly) whose blur kernels are fitted so that the weights it gives
// follow the exact window's: a Gaussian of the value difference and a
// Gaussian of the distance cut off at the window's edges. Pixels whose grid
// weight is too small to trust (few neighbours near their value) take the
// exact sum, over the window's cells that matter. Windows reaching far past
// a narrow plane's edges cost no more per pixel than windows that fit.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether the grid serves a kw x kh window with these sigmas faster than the
// exact filter.
bool BilateralGridServes(int kw, int kh, float valSquareSigma, float posSquareSigma);

// Floats of work memory the grid needs for a w x h region; 0 for unusable
// arguments.
size_t BilateralGridWorkFloats(int w, int h, int kw, int kh, float valSquareSigma, float posSquareSigma);

// dst (w x h) = the weighted mean of each pixel's kw x kh window of src, the
// weight of a neighbour dx, dy away whose value differs by d being about
// exp(-d^2 / (2 valSquareSigma)) x exp(-(dx^2 + dy^2) / (2 posSquareSigma)),
// rounded to nearest; the window's reach past the region repeats its edge
// pixels. Samples lie srcPixelStep and dstPixelStep bytes apart along a row
// (one channel of interleaved pixels, or a plane); src and dst must not
// overlap. work holds workFloats floats, at least BilateralGridWorkFloats
// asks. False, with dst untouched, when the arguments are unusable.
bool BilateralGrid8u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int w, int h, int kw, int kh,
                     float valSquareSigma, float posSquareSigma, float* work, size_t workFloats, int srcPixelStep = 1,
                     int dstPixelStep = 1);
