/*
 * Holds one lobby switch for the whole process, initially on.
 */
#include "matchmaking/Matchmaking.h"

namespace {
bool g_lobbying = true;
}  // namespace

void MatchmakingSetLobbying(bool on) { g_lobbying = on; }
bool MatchmakingIsLobbying() { return g_lobbying; }
