#include "challenge/CParticipantRef.h"

#include <cstdio>

#include "cars/CarState.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "scenaric/GServiceScenaric.h"

CarState* CParticipantRef::GetCarState() const {
    return IsLocalPlayer() ? GetScenaricService().playerCarState : nullptr;
}

void CParticipantRef::GetName(char (&out)[kParticipantNameSize]) const {
    out[0] = '\0';
    CPlayerData* player = IsLocalPlayer() ? GetPlayerDataService().GetPlayer() : nullptr;
    if (player) {
        snprintf(out, sizeof out, "%s", player->GetPlayerRecord()->profileName);
    }
}

uint64_t CParticipantRef::GetCarPackId() const {
    CPlayerData* player = IsLocalPlayer() ? GetPlayerDataService().GetPlayer() : nullptr;
    return player ? player->currentCarSlot.packId : 0;
}

int32_t CParticipantRef::GetCarId() const {
    if (bot) {
        return -1;
    }
    const CarState* state = GetCarState();
    return state ? state->carId : 0;
}
