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

// Largest and mean channel differences (0..1 units) over every pixel of two
// frames of one size (edgesOnly: over the outermost rows and columns),
// colour and alpha apart.
struct FrameDifference {
    float colourMax = 0, alphaMax = 0;
    double colourMean = 0, alphaMean = 0;
};

inline FrameDifference WholeDifference(const TestHost::TestFrame& a, const TestHost::TestFrame& b,
                                       bool edgesOnly = false) {
    FrameDifference d;
    double n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const bool inner = y > 0 && y < a.Height() - 1 && x > 0 && x < a.Width() - 1;
            if (edgesOnly && inner) {
                x = a.Width() - 2;
                continue;
            }
            ++n;
            const TestHost::RGBA p = a.Get(x, y), q = b.Get(x, y);
            for (float c : {std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b)}) {
                d.colourMax = std::max(d.colourMax, c);
                d.colourMean += c;
            }
            d.alphaMax = std::max(d.alphaMax, std::fabs(p.a - q.a));
            d.alphaMean += std::fabs(p.a - q.a);
        }
    n = std::max(n, 1.0);
    d.colourMean /= 3 * n;
    d.alphaMean /= n;
    return d;
}


}  // namespace efftest
