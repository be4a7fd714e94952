#pragma once
// The world position the game keeps for the player's car to come back to (x 0: none kept). The car
// parks there when the free ride starts from the front end; nothing clears it between modes.

#include "qvMath/qvMathTypes.h"

inline qvMathVec& GetCarReturnPosition() {
    static qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
    return position;
}

inline bool HasCarReturnPosition() { return GetCarReturnPosition().x != 0.0f; }
