/*
 * Resolves a participant on each call through the service that knows it: a bot by its index in the
 * AI's table, the local player through the scenaric and player data services. Nothing is cached
 * here, and a peer gets null, an empty name or 0.
 */
#include "challenge/CParticipantRef.h"

#include <cstdio>

#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "scenaric/GServiceScenaric.h"

static_assert(kParticipantNameSize >= kAiBotNameSize, "a bot's name fits a participant's");

CarState* CParticipantRef::GetCarState() const {
    return IsLocalPlayer() ? GetScenaricService().playerCarState : nullptr;
}

void CParticipantRef::GetName(char (&out)[kParticipantNameSize]) const {
    out[0] = '\0';
    if (bot) {
        if (!GS_AI::GetBotName(index, out, sizeof out)) {
            // Whatever a failed lookup left in the buffer is dropped.
            out[0] = '\0';
        }
        return;
    }
    CPlayerData* player = IsLocalPlayer() ? GetPlayerDataService().GetPlayer() : nullptr;
    if (player) {
        // A longer profile name is cut to 31 bytes and the terminator.
        snprintf(out, sizeof out, "%s", player->GetPlayerRecord()->profileName);
    }
}

uint64_t CParticipantRef::GetCarPackId() const {
    CPlayerData* player = IsLocalPlayer() ? GetPlayerDataService().GetPlayer() : nullptr;
    return player ? player->currentCarSlot.packId : 0;
}

int32_t CParticipantRef::GetCarId() const {
    if (bot) {
        return GS_AI::GetBotVehicleId(index);  // -1 for a bot the table does not hold
    }
    const CarState* state = GetCarState();
    return state ? state->carId : 0;
}
