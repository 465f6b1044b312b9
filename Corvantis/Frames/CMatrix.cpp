/*
 * Fills a matrix with one elementary 2D transform at a time; a compound one is chained from
 * several objects through Multiply.
 */
#include "CMatrix.h"

#include <cmath>

CMatrix::CMatrix() { SetIdentity(); }

void CMatrix::SetIdentity() {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

void CMatrix::SetTranspose(float x, float y) {
    SetIdentity();
    m[2][0] = x;
    m[2][1] = y;
}

void CMatrix::SetShear(float sx, float sy) {
    SetIdentity();
    m[1][0] = sx;
    m[0][1] = sy;
}

void CMatrix::SetRotate(float angle) {
    SetIdentity();
    const float c = std::cos(angle), s = std::sin(angle);
    // Turns (1, 0) into (cos, sin): a quarter turn, pi/2 in radians, takes it to about (0, 1).
    m[0][0] = c;
    m[0][1] = s;
    m[1][0] = -s;
    m[1][1] = c;
}

void CMatrix::SetScale(float s) { SetScale(s, s); }

void CMatrix::SetScale(float sx, float sy) {
    SetIdentity();
    m[0][0] = sx;
    m[1][1] = sy;
}

void CMatrix::Multiply(const CMatrix* other) {
    if (!other) return;
    // Built aside, since each row of m is read for three columns and other may be this very
    // matrix.
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[i][0] * other->m[0][j] + m[i][1] * other->m[1][j] + m[i][2] * other->m[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
}
