#pragma once
// The road under a place, seen from the side: the road position nearest to it, the road's side
// direction there (its right, horizontal, in the road's own direction) and the widths of the road to
// the left and to the right of its centre line. Things standing beside a road (a checkpoint's posts)
// are placed with it.

#include "qvMath/qvMathTypes.h"
#include "world/CRoadPos.h"

struct CRoadSides {
    CRoadPos pos;
    qvMathVec side = {};
    float leftWidth = 0.0f;
    float rightWidth = 0.0f;

    // The road nearest to the frame's position on the game's network (its forward axis picks the
    // direction); false, `out` untouched, without a network, a road or the road's data.
    static bool Locate(const qvMathMatrix& frame, CRoadSides* out);
};
