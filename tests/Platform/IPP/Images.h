// Small images for the primitive tests: rows with padding and a guard frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ipp.h"

template <class T>
struct Img {
    static constexpr int kPad = 3;  // elements after each row
    Img(int w, int h, int channels, T init = T(0)) : w(w), h(h), ch(channels) {
        strideElems = w * channels + kPad;
        data.assign(static_cast<size_t>(strideElems) * (h + 2), init);
        guard = init;
    }
    T* Ptr(int x = 0, int y = 0) { return data.data() + strideElems * (y + 1) + x * ch; }
    const T* Ptr(int x = 0, int y = 0) const { return data.data() + strideElems * (y + 1) + x * ch; }
    T& At(int x, int y, int c = 0) { return Ptr(x, y)[c]; }
    T At(int x, int y, int c = 0) const { return Ptr(x, y)[c]; }
    int Step() const { return strideElems * static_cast<int>(sizeof(T)); }
    IppiSize Size() const { return {w, h}; }
    template <class Fn>
    void Fill(Fn fn) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < ch; ++c) At(x, y, c) = static_cast<T>(fn(x, y, c));
    }
    // The guard rows above and below and the row padding still hold their value.
    bool GuardsIntact() const {
        for (size_t i = 0; i < data.size(); ++i) {
            const long row = static_cast<long>(i / strideElems) - 1, col = static_cast<long>(i % strideElems);
            if ((row < 0 || row >= h || col >= w * ch) && std::memcmp(&data[i], &guard, sizeof(T)) != 0) return false;
        }
        return true;
    }
    int w, h, ch, strideElems;
    T guard;
    std::vector<T> data;
};
