#include "TRMath.h"

#include <cmath>

const float TRMath::afSin[629] = {
#include "TRMathTable.inc"
};

float TRMath::FastSin(float x) {
    double a = x;
    if (a > 6.2831855 || a < 0) a = a - 6.2831854820251465 * std::floor(a * 0.15915494);
    const double index = a * 100 + 0.5;
    // Rounding error of the wrap (or a non-finite angle) must not leave the table.
    if (!(index >= 0)) return afSin[0];
    if (index >= 628) return afSin[628];
    return afSin[static_cast<int>(index)];
}

