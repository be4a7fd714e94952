/*
 * Answers the synchronisation questions of an offline race from a participant table that it points
 * to but does not own. The lookups are bounded by GetPlayerCount, so with no table set the counts
 * are 0, GetPlayer gives null and a state sent is dropped.
 */
#include "challenge/CGameModeSync.h"

void CSyncPlayerTable::ResetToLocalPlayer() {
    for (CSyncPlayer& player : players) {
        // A fresh value also wipes the state, results and car of entries that the new count no
        // longer covers.
        player = CSyncPlayer{};
    }
    players[0].active = true;
    count = 1;
}

bool CSoloGameModeSync::SynchronizeToState(int32_t state) {
    SendToState(state);
    return true;
}

void CSoloGameModeSync::SendToState(int32_t state) {
    if (CSyncPlayer* local = GetPlayer(GetLocalIndex())) {
        local->state = state;
    }
}

int32_t CSoloGameModeSync::GetPlayerCount() const {
    if (!table || table->count < 0) {
        return 0;
    }
    return table->count < kSyncPlayers ? table->count : kSyncPlayers;
}

int32_t CSoloGameModeSync::CountActivePlayers() const {
    int32_t active = 0;
    for (int32_t i = 0; i < GetPlayerCount(); ++i) {
        active += table->players[i].active ? 1 : 0;
    }
    return active;
}

int32_t CSoloGameModeSync::CountInState(int32_t state) const {
    int32_t inState = 0;
    for (int32_t i = 0; i < GetPlayerCount(); ++i) {
        inState += table->players[i].state == state ? 1 : 0;
    }
    return inState;
}

CSyncPlayer* CSoloGameModeSync::GetPlayer(int32_t index) {
    return index >= 0 && index < GetPlayerCount() ? &table->players[index] : nullptr;
}

CSoloGameModeSync& GetSoloGameModeSync() {
    static CSoloGameModeSync solo;
    return solo;
}
