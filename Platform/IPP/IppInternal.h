// Shared helpers of the primitive implementations (not part of the API).
#pragma once

#include "ipp_types.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <exception>
#include <type_traits>

namespace ipp_detail {

// Runs OpenCV sequentially inside our calls; idempotent and cheap.
void EnsureSequential();

// Runs body, turning any exception into ippStsErr.
template <class Body>
IppStatus Guard(Body&& body) noexcept {
    try {
        EnsureSequential();
        return body();
    } catch (...) {
        return ippStsErr;
    }
}

// Cubic convolution (Keys, a = -0.75, as OpenCV's cubic) weights of the four
// taps around fraction x, in T's arithmetic.
template <class T>
inline void KeysCubicWeights(T x, T* c) {
    const T a = T(-0.75);
    c[0] = ((a * (x + 1) - 5 * a) * (x + 1) + 8 * a) * (x + 1) - 4 * a;
    c[1] = ((a + 2) * x - (a + 3)) * x * x + 1;
    c[2] = ((a + 2) * (1 - x) - (a + 3)) * (1 - x) * (1 - x) + 1;
    c[3] = T(1) - c[0] - c[1] - c[2];
}

inline bool ValidSize(IppiSize s) { return s.width > 0 && s.height > 0; }

// Checks a region of rowBytes per row against a pointer and step.
inline IppStatus CheckImage(const void* p, int step, IppiSize roi, size_t pixelBytes) {
    if (!p) return ippStsNullPtrErr;
    if (!ValidSize(roi)) return ippStsSizeErr;
    if (step <= 0 || static_cast<size_t>(step) < static_cast<size_t>(roi.width) * pixelBytes) return ippStsStepErr;
    return ippStsNoErr;
}

// A cv::Mat header over caller memory (no copy).
inline cv::Mat Wrap(const void* p, int step, IppiSize roi, int type) {
    return cv::Mat(roi.height, roi.width, type, const_cast<void*>(p), static_cast<size_t>(step));
}

// Row y of an image with the given step in bytes.
template <class T>
inline T* Row(T* base, int step, int y) {
    using Byte = std::conditional_t<std::is_const<T>::value, const unsigned char, unsigned char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<ptrdiff_t>(step) * y);
}

// Copies h rows of rowBytes; the two blocks may overlap (rows are moved in a
// safe order) or coincide (nothing to do).
void CopyBlock(const void* src, int srcStep, void* dst, int dstStep, size_t rowBytes, int h);

}  // namespace ipp_detail
