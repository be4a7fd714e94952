#pragma once
// Road picking by world cell for the AI's waypoints.

#include <cstdint>

class CRoadPos;

// A road of world cell (column, row) found by searching outward from the waypoint (not on its road),
// moved to its road's middle when it lies near an end. The search over the road grid's rings is not
// built yet: nothing is found (false, the out position empty).
bool AiPickRoadInCell(int32_t column, int32_t row, const CRoadPos& waypoint, CRoadPos* out);
