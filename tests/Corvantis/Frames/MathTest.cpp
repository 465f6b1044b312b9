/*
 * Checks the 2D transform matrix and the fast sine and square root. Matrices are judged by what
 * they do to a point, using the row-vector convention of the helper below, and that convention
 * also fixes the order in which products apply. The sine tests tie the lookup to its table and
 * then feed it extreme inputs that must not index outside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CMatrix.h"
#include "TRMath.h"

namespace {

// The point multiplies from the left, so the translation sits in row 2.
void Apply(const CMatrix& m, float x, float y, float* ox, float* oy) {
    *ox = x * m.m[0][0] + y * m.m[1][0] + m.m[2][0];
    *oy = x * m.m[0][1] + y * m.m[1][1] + m.m[2][1];
}

TEST(CMatrix, SettersBuildTheirTransform) {
    struct Case {
        void (*set)(CMatrix&);
        float x, y, ex, ey;
    };
    // Shear, for example, gives x = 2 + 0.5 x 3 = 3.5 and y = 3 + 2 x 2 = 7.
    const Case cases[] = {
        {[](CMatrix&) {}, 2, 3, 2, 3},
        {[](CMatrix& m) { m.SetTranspose(5, -1); }, 2, 3, 7, 2},
        {[](CMatrix& m) { m.SetShear(0.5f, 2); }, 2, 3, 3.5f, 7},
        {[](CMatrix& m) { m.SetRotate(float(M_PI / 2)); }, 1, 0, 0, 1},
        {[](CMatrix& m) { m.SetScale(3); }, 2, 3, 6, 9},
        {[](CMatrix& m) { m.SetScale(2, 0.5f); }, 2, 3, 4, 1.5f},
    };
    for (const Case& c : cases) {
        CMatrix m;
        m.SetScale(9);  // every setter starts from the identity
        m.SetIdentity();
        c.set(m);
        float x, y;
        Apply(m, c.x, c.y, &x, &y);
        EXPECT_NEAR(x, c.ex, 1e-6);
        EXPECT_NEAR(y, c.ey, 1e-6);
    }
    // A setter replaces the matrix instead of adding to it: the scale of 4 is gone after
    // SetTranspose.
    CMatrix t;
    t.SetScale(4);
    t.SetTranspose(1, 1);
    EXPECT_EQ(t.m[0][0], 1.0f);
}

TEST(CMatrix, MultiplyAppliesThisThenOther) {
    CMatrix a, b;
    a.SetTranspose(1, 0);
    b.SetScale(2);
    a.Multiply(&b);
    float x, y;
    Apply(a, 1, 1, &x, &y);
    EXPECT_FLOAT_EQ(x, 4);  // (1 + 1) * 2
    EXPECT_FLOAT_EQ(y, 2);
    // A null factor leaves the matrix as it was.
    a.Multiply(nullptr);
    Apply(a, 1, 1, &x, &y);
    EXPECT_FLOAT_EQ(x, 4);
}

// 628 steps make a full turn, so 157 is a quarter, and entry 628 repeats entry 0.
TEST(TRMath, TableEntries) {
    EXPECT_EQ(TRMath::afSin[0], 0.0f);
    EXPECT_EQ(TRMath::afSin[157], 1.0f);
    EXPECT_EQ(TRMath::afSin[314], 0.0f);
    EXPECT_EQ(TRMath::afSin[471], -1.0f);
    EXPECT_EQ(TRMath::afSin[628], 0.0f);
    for (int k = 0; k <= 628; ++k) EXPECT_NEAR(TRMath::afSin[k], std::sin(2 * M_PI * k / 628), 1e-6);
}

TEST(TRMath, FastSinLooksUpAngleTimes100) {
    // pi / 2 x 100 + 0.5 = 157.58, cut to index 157.
    EXPECT_EQ(TRMath::FastSin(float(M_PI / 2)), 1.0f);
    EXPECT_EQ(TRMath::FastSin(0), 0.0f);
    EXPECT_EQ(TRMath::FastSin(1.0f), TRMath::afSin[100]);
    // -0.5 wraps to 2 pi - 0.5 first.
    EXPECT_EQ(TRMath::FastSin(-0.5f), TRMath::afSin[int((6.2831854820251465 - 0.5) * 100 + 0.5)]);
    EXPECT_EQ(TRMath::FastSin(6.2831855f), TRMath::afSin[628]);
}

TEST(TRMath, FastSinStaysInsideTheTable) {
    // Tiny negatives, huge values, infinities and NaN are the inputs that could break the wrap or
    // the conversion to an index.
    const float inputs[] = {-1e-8f, -1e30f, 1e30f, 6.28318f, 6.2832f, -6.2831855f, 123456.7f, -3.4e38f, 3.4e38f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    for (float x : inputs) {
        const float s = TRMath::FastSin(x);
        EXPECT_TRUE(s >= -1.0f && s <= 1.0f) << x;
    }
    EXPECT_EQ(TRMath::FastSin(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(TRMath, FastSqrt) {
    // Zero gives 1/64 and not 0, so the result cannot be tested for zero.
    EXPECT_FLOAT_EQ(TRMath::FastSqrt(0), 1.0f / 64);
    EXPECT_NEAR(TRMath::FastSqrt(4), 2.0f, 1e-5);
    EXPECT_NEAR(TRMath::FastSqrt(0.25f), 0.5f, 1e-5);
    EXPECT_NEAR(TRMath::FastSqrt(100), 10.0f, 1e-2);
}

}  // namespace
