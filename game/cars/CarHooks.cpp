/*
 * Keeps one global hook table; setting it replaces all entries at once, so pass a complete table.
 */
#include "cars/CarHooks.h"

#include "world/CWorldPosTracker.h"

namespace {
CarHooks g_carHooks;
}

void SetCarHooks(const CarHooks& hooks) { g_carHooks = hooks; }
const CarHooks& GetCarHooks() { return g_carHooks; }
qvMathVec CarWorldOrigin() { return CWorldPosTracker::GetOrigin(); }
