// Layout lists shared by the toolkit tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFrames.h"

// The four host layouts and the two one-plane layouts.
inline std::vector<testframes::Layout> HostAndPlaneLayouts() {
    std::vector<testframes::Layout> all = testframes::HostLayouts();
    all.push_back(testframes::PlaneLayout(false));
    all.push_back(testframes::PlaneLayout(true));
    return all;
}

inline std::string LayoutName(const ::testing::TestParamInfo<testframes::Layout>& info) {
    return info.param.name;
}

// The host layout of the same depth with the other channel order.
inline testframes::Layout OtherChannelOrder(const testframes::Layout& layout) {
    for (const testframes::Layout& l : testframes::HostLayouts())
        if (l.isFloat == layout.isFloat && l.format != layout.format) return l;
    return layout;
}
