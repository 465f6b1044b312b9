// CMatrix: 3 x 3 float matrix for row vectors: (x, y) maps to
// (x m00 + y m10 + m20, x m01 + y m11 + m21). Each setter first resets to
// the identity.
#pragma once

class CMatrix {
public:
    CMatrix();

    void SetIdentity();
    void SetTranspose(float x, float y);
    void SetShear(float sx, float sy);
    void SetRotate(float angle);
    void SetScale(float s);
    void SetScale(float sx, float sy);
    // this = this x other: first this transform, then other's.
    void Multiply(const CMatrix* other);

    float m[3][3];
};
