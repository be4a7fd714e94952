#pragma once
// Game mode 2: "MAP", the whole island seen as a map.
// The mode runs no managers of its own yet and idles until asked to leave; its road query serves the
// map cursor and the GPS destination.

#include <cstdint>

#include "frame/GameMode.h"
#include "qvMath/qvMathTypes.h"

class CRoadPos;

constexpr float kMapSearchMargin = 2000.0f;  // metres around a road's first point the loose search looks

// The player data's placement of a found road position (the position and frame are worked on in
// place); null: nothing is done.
using GMMapPlaceOnRoad = void (*)(CRoadPos& pos, const qvMathVec& point, qvMathMatrix& frame, int32_t a, int32_t b);
void GMMapSetPlaceOnRoad(GMMapPlaceOnRoad placement);

// Told when the map opens (true) and closes (false): the show cars pause while the map is up.
using GMMapSuspendHook = void (*)(bool suspended);
void GMMapSetSuspendHook(GMMapSuspendHook hook);

class GMMap : public GameMode {
public:
    void Enter() override;
    void Leave() override;
    // The road frame nearest to a position (exact: through the road grid; else the nearest road within
    // the map margin). 0 with an identity frame at the position when there is no road; 1 when the part
    // is not opened for the player or the road is locked; 2 otherwise.
    static int32_t FindRoadPosition(const qvMathVec& position, qvMathMatrix* frame, int32_t a, int32_t b, bool exact);
};
