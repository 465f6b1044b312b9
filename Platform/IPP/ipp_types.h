// Basic types, status codes and constants of the image primitives.
#pragma once

#include <cstdint>

// Shared vocabulary of the primitives: fixed-width sample types, plain structs for image geometry
// passed by value, and the codes their calls return.
typedef uint8_t Ipp8u;
typedef uint16_t Ipp16u;
typedef int16_t Ipp16s;
typedef int32_t Ipp32s;
typedef float Ipp32f;
typedef double Ipp64f;

struct IppiSize {
    int width;
    int height;
};

struct IppiPoint {
    int x;
    int y;
};

// Right and bottom edges are exclusive: x = 2 with width = 3 covers columns 2 to 4.
struct IppiRect {
    int x;
    int y;
    int width;
    int height;
};

// Negative codes are errors. A positive one is no success either: Remap returns
// ippStsWrongIntersectROI before writing any pixel when srcRoi misses the source.
enum IppStatus {
    ippStsZeroMaskValuesErr = -59,
    ippStsChannelOrderErr = -60,
    ippStsScaleRangeErr = -49,
    ippStsCoeffErr = -35,
    ippStsAnchorErr = -34,
    ippStsMaskSizeErr = -33,
    ippStsResizeFactorErr = -23,
    ippStsInterpolationErr = -22,
    ippStsStepErr = -14,
    ippStsMemAllocErr = -9,
    ippStsNullPtrErr = -8,
    ippStsSizeErr = -6,
    ippStsBadArgErr = -5,
    ippStsErr = -2,
    ippStsNoErr = 0,
    ippStsNoOperation = 1,
    ippStsWrongIntersectROI = 2,
    ippStsWrongIntersectQuad = 3,
};

enum IppiAxis {
    ippAxsHorizontal = 0,
    ippAxsVertical = 1,
    ippAxsBoth = 2,
};

enum IppiBorderType {
    ippBorderConst = 0,
    ippBorderRepl = 1,
};

// Interpolation modes of the geometric primitives.
enum {
    // Modes travel as plain int, so calls check them at run time: Remap answers cubic with
    // ippStsInterpolationErr.
    IPPI_INTER_NN = 1,
    IPPI_INTER_LINEAR = 2,
    IPPI_INTER_CUBIC = 4,
    IPPI_INTER_LANCZOS = 16,
};

// Opaque state of the morphology primitives.
struct IppiMorphState;
