// The pixel-aspect helper: flag, field doubling, stretch and units.
#include "AspectHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Zeroes the struct first, so each member not set here reaches Init as 0. The aspect is stored
// even when flags lacks RI_PixelAspect, which lets a case show that such a value is ignored.
RenderInfo Info(uint32_t flags, double aspect, int16_t field) {
    RenderInfo info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.flags = flags;
    info.pixelAspect = aspect;
    info.field = field;
    return info;
}

TEST(AspectHelper, StartsSquare) {
    AspectHelper a;
    EXPECT_EQ(a.m_fAspect, 1);
    EXPECT_EQ(a.m_fXUnit, 1);
    EXPECT_EQ(a.m_fYUnit, 1);
    EXPECT_FALSE(a.m_bAspectKnown);
    EXPECT_TRUE(a.m_bNoStretch);
}

TEST(AspectHelper, NarrowPixelsWithoutField) {
    AspectHelper a;
    const RenderInfo info = Info(RI_PixelAspect, 0.9, 3);
    a.Init(&info, true, false);
    EXPECT_FLOAT_EQ(a.m_fAspect, 0.9f);
    EXPECT_TRUE(a.m_bAspectKnown);
    // The units form a vector of length 1 whose ratio X to Y is the aspect: for 0.9 they are about
    // 0.669 and 0.743, and dividing them gives 0.9 again.
    EXPECT_NEAR(a.m_fXUnit, 1 / std::sqrt(1 + 1 / 0.81), 1e-6);
    EXPECT_NEAR(a.m_fYUnit, (1 / 0.9) / std::sqrt(1 + 1 / 0.81), 1e-6);
    // 0.9 * 1024 is 921.6; the fraction is cut off, not rounded.
    EXPECT_EQ(a.m_nAspect1024, 921);
    EXPECT_TRUE(a.m_bNoStretch);
}

struct Case {
    uint32_t flags;
    double aspect;
    int16_t field;
    bool fieldDoubling, stretch;
    float wantAspect;
    bool wantKnown, wantNoStretch;
    int want1024;
};

// The rows that expect doubling have RI_Field, a field code of 0 to 2 and the request all set.
// Doubling multiplies a given pixel aspect: 0.9 * 2 = 1.8, and 1.8 * 1024 = 1843.2 is cut to 1843.
TEST(AspectHelper, Cases) {
    const Case cases[] = {
        // field render without the aspect flag: doubled, stretch asked
        {RI_Field, 1.5, 1, true, true, 2.0f, true, false, 2048},
        {RI_Field, 1.5, 1, true, false, 2.0f, true, true, 2048},
        {RI_Field | RI_PixelAspect, 0.9, 2, true, false, 1.8f, true, true, 1843},
        // a field code counts only with its flag, and only below 3
        {RI_PixelAspect, 1.0, 0, true, false, 1.0f, true, true, 1024},
        {RI_PixelAspect, 0.9, 1, true, false, 0.9f, true, true, 921},
        {0, 1.5, 2, true, true, 1.0f, false, true, 1024},
        {RI_Field, 1.5, 3, true, true, 1.0f, false, true, 1024},
        {RI_Field, 1.5, 4, true, true, 1.0f, false, true, 1024},
        {RI_Field | RI_PixelAspect, 1.0, 0, true, false, 2.0f, true, true, 2048},
        // no flag: the aspect field is ignored
        {0, 1.5, 3, true, true, 1.0f, false, true, 1024},
        // wide pixels, progressive
        {RI_PixelAspect, 1.5, 3, true, true, 1.5f, true, false, 1536},
        // field doubling not asked
        {RI_PixelAspect, 1.5, 2, false, false, 1.5f, true, true, 1536},
        // a pixel aspect of 0 or below counts as square
        {RI_PixelAspect, 0.0, 3, false, false, 1.0f, true, true, 1024},
        {RI_PixelAspect, -2.0, 3, false, false, 1.0f, true, true, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "aspect " << c.aspect << " field " << c.field);
        AspectHelper a;
        const RenderInfo info = Info(c.flags, c.aspect, c.field);
        a.Init(&info, c.fieldDoubling, c.stretch);
        EXPECT_FLOAT_EQ(a.m_fAspect, c.wantAspect);
        EXPECT_EQ(a.m_bAspectKnown, c.wantKnown);
        // Stretching is on only in the rows that ask for it and end with an aspect other than 1; a
        // request with a square result still leaves m_bNoStretch true.
        EXPECT_EQ(a.m_bNoStretch, c.wantNoStretch);
        EXPECT_EQ(a.m_nAspect1024, c.want1024);
        EXPECT_NEAR(a.m_fXUnit * a.m_fXUnit + a.m_fYUnit * a.m_fYUnit, 1.0, 1e-6);
        if (c.wantAspect > 1) {
            EXPECT_NEAR(a.m_fXUnit / a.m_fYUnit, c.wantAspect, 1e-5);
        }
    }
}

TEST(AspectHelper, WithoutInfoSquare) {
    AspectHelper a;
    // Spoils the field first, so the 1 expected below must come from Init and not from the
    // constructor.
    a.m_fAspect = 3;
    a.Init(nullptr, true, true);
    EXPECT_EQ(a.m_fAspect, 1);
    EXPECT_FALSE(a.m_bAspectKnown);
    EXPECT_EQ(a.m_nAspect1024, 1024);
    // Init normalises even the square result, to about 0.7071 on each axis, unlike the 1 and 1 a
    // new helper starts with.
    EXPECT_NEAR(a.m_fXUnit, std::sqrt(0.5), 1e-6);
}

// Aspects far outside any video's are kept within 1/1000 .. 1000, so that
// the helper's products and its 1024ths stay finite.
TEST(AspectHelper, ExtremeAspectsStayWithinRange) {
    struct Extreme {
        double aspect;
        float want;
    };
    // 1e300 is beyond a float's range and 1e-300 becomes 0 in one, while 5e6 fits but its 1024ths,
    // 5.12e9, would not fit an int32_t.
    const Extreme cases[] = {{1e300, 1000}, {1e30, 1000}, {5e6, 1000}, {1e-300, 0.001f}, {1e-9, 0.001f}};
    for (const Extreme& c : cases) {
        SCOPED_TRACE(c.aspect);
        AspectHelper a;
        const RenderInfo info = Info(RI_PixelAspect, c.aspect, 3);
        a.Init(&info, false, false);
        EXPECT_FLOAT_EQ(a.m_fAspect, c.want);
        // The limits give 1000 * 1024 = 1024000 and 0.001 * 1024 = 1.024, cut to 1, so the 1024ths
        // do not reach 0.
        EXPECT_EQ(a.m_nAspect1024, static_cast<int32_t>(c.want * 1024));
        EXPECT_TRUE(std::isfinite(a.m_fXUnit) && std::isfinite(a.m_fYUnit));
        EXPECT_GT(a.m_fXUnit, 0);
        EXPECT_GT(a.m_fYUnit, 0);
    }
}

}  // namespace
