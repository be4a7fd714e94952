#pragma once
// Where an object stands on the road network: on a road (kind 1) with the span of the road parameter U
// it covers and the span of the lateral parameter V (-1 the road's left edge, 1 its right, in the road's
// own direction), in a junction (kind 2, the junction's id), or off the roads (kind 0); and whether it
// travels along the road's own direction.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CRoad;

constexpr uint32_t kRoadLocationKindMask = 0x3;
constexpr uint32_t kRoadLocationOnRoad = 1;
constexpr uint32_t kRoadLocationInJunction = 2;
constexpr uint32_t kRoadLocationDirectionBit = 0x4;  // travelling along the road's own direction
constexpr float kRoadLocationSideMargin = 2.0f;      // metres past a road's edge that still count as on it

struct CRoadLocation {
    uint32_t flags = 0;
    int32_t id = 0;  // the road's id on a road, the junction's in a junction
    float u[2] = {};
    float v[2] = {};

    uint32_t GetKind() const { return flags & kRoadLocationKindMask; }
    int32_t GetDirection() const { return (flags & kRoadLocationDirectionBit) != 0 ? 1 : 0; }
    float GetU() const { return (u[0] + u[1]) * 0.5f; }
    float GetV() const { return (v[0] + v[1]) * 0.5f; }
    // The world point at the middle of the U and V spans, each clamped to [0, 1] (V to [-1, 1]); false,
    // the point untouched, when the location names no road of the game's network.
    bool GetCentrePoint(qvMathVec* out) const;

    // The location of a point heading along `forward` on the game's network: the nearest road with the
    // point's U and V on it, or the junction at that road's end when the point lies inside it (its
    // outline; without one, the road's half width and the margin around its centre). Kind 0 off the
    // roads or without a network.
    static CRoadLocation Locate(const qvMathVec& point, const qvMathVec& forward);
};
