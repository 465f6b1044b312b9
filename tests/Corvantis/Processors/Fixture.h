// Cases over the four host layouts, with positive and negative strides.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "Processors.h"
#include "TestFrames.h"

using testframes::Image;
using testframes::Layout;

struct LayoutCase {
    Layout layout;
    bool negativeStride;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase.
inline void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.layout.name << (c.negativeStride ? " bottom-up" : " top-down");
}

inline std::vector<LayoutCase> AllHostCases() {
    std::vector<LayoutCase> cases;
    for (const Layout& l : testframes::HostLayouts())
        for (bool neg : {false, true}) cases.push_back({l, neg});
    return cases;
}

// Test names may hold only letters, digits and underscores and must be unique within the suite, so
// the readable text of PrintTo, with its space and hyphen, would not do.
inline std::string CaseName(const ::testing::TestParamInfo<LayoutCase>& info) {
    return std::string(info.param.layout.name) + (info.param.negativeStride ? "_BottomUp" : "_TopDown");
}

class HostLayoutTest : public ::testing::TestWithParam<LayoutCase> {
protected:
    const Layout& L() const { return GetParam().layout; }
    // Frames made here share the case's layout and row order, so a test cannot mix them by
    // accident.
    Image Make(int w, int h) const { return Image(w, h, GetParam().layout, GetParam().negativeStride); }
    // Tolerance on the 0..255 scale.
    double Tol() const { return L().isFloat ? 1e-3 : 0; }
};
