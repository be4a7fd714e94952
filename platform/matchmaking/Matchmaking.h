#pragma once
// The matchmaking layer: presence, session lists, NAT negotiation, chat rooms and voice between players.
// Today only its switches exist.

// Whether the game takes part in the lobby service; on unless the configuration turns it off.
void MatchmakingSetLobbying(bool on);
bool MatchmakingIsLobbying();
