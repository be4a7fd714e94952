#pragma once
// What the position spline (CSpline) and the rotation spline (CQuatSpline) share: timed key points
// with tension, continuity and bias, the segments between them and the search of a time's segment.
// Arrays come from the global heap, 16-byte aligned.

#include "qvMath/qvMathTypes.h"

struct CSplinePoint {
    float time = 0.0f;
    qvMathVec value{0.0f, 0.0f, 0.0f, 1.0f};  // a position (w = 1) or a quaternion
    float tension = 0.0f;
    float continuity = 0.0f;
    float bias = 0.0f;
};

// Between key b and key c: the cubic's coefficients (CSpline) or the quadrangle qb, ab, bc, qc
// (CQuatSpline).
struct CSplineSegment {
    float t0 = 0.0f;
    float t1 = 0.0f;
    float invSpan = 0.0f;  // 1 / (t1 - t0)
    qvMathVec c[4];
};

// The tangent leaving key b and the one arriving at key c.
struct CSplineTangents {
    qvMathVec leaving;
    qvMathVec arriving;
};

class CSplineBase {
public:
    CSplineBase() = default;
    CSplineBase(const CSplineBase&) = delete;
    CSplineBase& operator=(const CSplineBase&) = delete;
    ~CSplineBase() { FreeArrays(); }

    // Allocates n key points (each a new point) and n - 1 segments; count becomes 0. Answers false,
    // logged, for n below 1 or when an allocation fails (that array stays null).
    bool Create(int n);
    void SetCount(int n);  // limited to 0..capacity
    void SetPoint(int i, float time, const qvMathVec& value, float tension, float continuity, float bias);
    void CopyPoint(int i, const CSplinePoint& point);

    // The segment of time t and the parameter u in it; false, logged, before Build.
    bool FindSegment(float t, int& index, float& u) const;

    int GetCapacity() const { return capacity; }
    int GetCount() const { return count; }
    int GetSegmentCount() const { return segmentCount; }
    const CSplinePoint* GetPoints() const { return points; }
    const CSplineSegment* GetSegments() const { return segments; }

protected:
    // The keys around segment s: a before b, d after c; at both ends the missing neighbour is the
    // end key itself, so its chord is zero and its time factor 2.
    struct SegmentKeys {
        int a, b, c, d;
    };
    SegmentKeys KeysOf(int s) const;
    // Fills the segment's times and answers the Kochanek-Bartels tangents from the three chords
    // D1 = a->b, D2 = b->c, D3 = c->d.
    CSplineTangents PrepareSegment(CSplineSegment& segment, const SegmentKeys& k, const qvMathVec& d1,
                                   const qvMathVec& d2, const qvMathVec& d3) const;
    // Build needs at least two keys and the arrays; false, logged, otherwise.
    bool CanBuild(const char* who) const;
    void FreeArrays();

    int capacity = 0;
    int count = 0;
    CSplinePoint* points = nullptr;
    int segmentCount = 0;
    CSplineSegment* segments = nullptr;
};
