#pragma once
// A Kochanek-Bartels spline through timed rotations, evaluated by spherical quadrangle
// interpolation (squad) over the quadrangle qb, ab, bc, qc of each segment.

#include "qvMath/CSplineBase.h"
#include "qvMath/qvMathQuat.h"

class CQuatSpline : public CSplineBase {
public:
    // Keys are first brought into one hemisphere (a key whose dot with the one before is negative
    // is negated), then each segment gets its quadrangle.
    bool Build();
    qvMathQuat Evaluate(float t) const;
    void Evaluate(float t, qvMathQuat& out) const { out = Evaluate(t); }
    // Frees both arrays; count and segment count back to 0, the capacity kept.
    void Release();
    // The same, only when segments exist.
    void ReleaseIfBuilt();
};
