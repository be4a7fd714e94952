/*
 * Holds a copy of the last hooks given; all start null.
 */
#include "world/WorldEffectHooks.h"

namespace {

WorldEffectHooks g_worldEffectHooks;

}  // namespace

void SetWorldEffectHooks(const WorldEffectHooks& hooks) { g_worldEffectHooks = hooks; }

const WorldEffectHooks& GetWorldEffectHooks() { return g_worldEffectHooks; }
