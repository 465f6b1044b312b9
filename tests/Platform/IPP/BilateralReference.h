// The plain Gaussian bilateral filter, term by term: a 256-entry range table
// and a table of spatial weights over the whole window, summed in double
// precision. pSrc is readable kw / 2 columns and kh / 2 rows around the region.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// The exact weighted means, w x h of them row by row.
inline std::vector<double> BilateralReferenceMeans(const uint8_t* pSrc, int srcStep, int w, int h, int kw, int kh,
                                                   float valSquareSigma, float posSquareSigma) {
    double range[256];
    for (int d = 0; d < 256; ++d) range[d] = std::exp(-double(d) * d / (2.0 * valSquareSigma));
    std::vector<double> space(static_cast<size_t>(kw) * kh);
    for (int j = 0; j < kh; ++j)
        for (int i = 0; i < kw; ++i) {
            const double dx = i - kw / 2, dy = j - kh / 2;
            space[static_cast<size_t>(j) * kw + i] = std::exp(-(dx * dx + dy * dy) / (2.0 * posSquareSigma));
        }
    std::vector<double> means(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = pSrc[static_cast<ptrdiff_t>(y) * srcStep + x];
            double sum = 0, total = 0;
            for (int j = 0; j < kh; ++j)
                for (int i = 0; i < kw; ++i) {
                    const int v = pSrc[static_cast<ptrdiff_t>(y + j - kh / 2) * srcStep + x + i - kw / 2];
                    const double weight = space[static_cast<size_t>(j) * kw + i] * range[v > c ? v - c : c - v];
                    sum += weight * v;
                    total += weight;
                }
            means[static_cast<size_t>(y) * w + x] = sum / total;
        }
    return means;
}

// The means rounded to 8 bits.
inline void BilateralReference8u(const uint8_t* pSrc, int srcStep, uint8_t* pDst, int dstStep, int w, int h, int kw,
                                 int kh, float valSquareSigma, float posSquareSigma) {
    const std::vector<double> means =
        BilateralReferenceMeans(pSrc, srcStep, w, h, kw, kh, valSquareSigma, posSquareSigma);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pDst[static_cast<ptrdiff_t>(y) * dstStep + x] =
                static_cast<uint8_t>(std::floor(means[static_cast<size_t>(y) * w + x] + 0.5));
}
