/*
 * Empties the caller's position, which must not be null, and reports no road.
 */
#include "ai/AiZoneRoads.h"

#include "world/CRoadPos.h"

bool AiPickRoadInCell(int32_t, int32_t, const CRoadPos&, CRoadPos* out) {
    out->Reset();
    return false;
}
