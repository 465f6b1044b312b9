// Frame comparison that leaves out a border: the CPU toolkit's blurs repeat
// the picture's edge from 2 pixels inside it, the GPU's from the edge itself.
#pragma once

#include "TestFrame.h"

#include <algorithm>
#include <cmath>

namespace efftest {

// Largest channel difference (0..1 units) of the pixels at least margin
// pixels inside both frames.
inline float InnerDifference(const TestHost::TestFrame& a, const TestHost::TestFrame& b, int margin) {
    float worst = 0;
    for (int y = margin; y < a.Height() - margin; ++y)
        for (int x = margin; x < a.Width() - margin; ++x) {
            const TestHost::RGBA p = a.Get(x, y), q = b.Get(x, y);
            worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b),
                              std::fabs(p.a - q.a)});
        }
    return worst;
}

}  // namespace efftest
