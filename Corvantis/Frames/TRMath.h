// TRMath: a table sine and an iterative square root for per-pixel loops;
// a float-to-integer conversion that holds to the int range.
#pragma once

#include <limits>

class TRMath {
public:
    // afSin[k] = sin(2 pi k / 628), k = 0..628.
    static const float afSin[629];

    // Looks up afSin[angle x 100] after wrapping into 0..2 pi, so the result
    // is sin(x * 2 pi / 6.28). Non-finite input gives entry 0.
    static float FastSin(float x);
    // Five Newton steps from (1 + x) / 2; FastSqrt(0) is 1/64. Inline, so
    // that per-pixel loops using it can be vectorised.
    static float FastSqrt(float x) {
        float d = (1 + x) / 2;
        for (int i = 0; i < 5; ++i) d = (x / d + d) / 2;
        return d;
    }
};

// Integer part of v, held to the int range; NaN gives 0.
inline int TruncToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}
