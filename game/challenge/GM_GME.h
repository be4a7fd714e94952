#pragma once
// Game mode 6: "EDITOR", the challenge editor; mode 8 "INSTANTCHALLENGE" runs it too.
// The mode runs no managers of its own yet and idles until asked to leave; its road query snaps an
// editor position to a road frame.

#include <cstdint>

#include "frame/GameMode.h"
#include "qvMath/qvMathTypes.h"
#include "world/CRoadPos.h"

class CRoadProfile;

// A snapped road position: the position, its t again, and the frame on the road.
struct GMERoadRecord {
    CRoadPos pos;
    float t = 0.0f;
    qvMathMatrix frame;
};

class GM_GME : public GameMode {
public:
    // False when no road is found. The record, cross-section and squared horizontal distance from the
    // position to the road point are each filled when asked for.
    static bool FindRoadPosition(const qvMathVec& position, GMERoadRecord* record, const CRoadProfile** profile,
                                 float* distance2, bool withBank);
};
