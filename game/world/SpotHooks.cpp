/*
 * Keeps a copy of the registered spot hooks, and a plain pointer to the actor host, not owned
 * here.
 */
#include "world/SpotHooks.h"

namespace {
SpotHooks g_spotHooks;
SpotActorHost* g_spotActorHost = nullptr;
}  // namespace

void SetSpotHooks(const SpotHooks& hooks) { g_spotHooks = hooks; }
const SpotHooks& GetSpotHooks() { return g_spotHooks; }
void SetSpotActorHost(SpotActorHost* host) { g_spotActorHost = host; }
SpotActorHost* GetSpotActorHost() { return g_spotActorHost; }
