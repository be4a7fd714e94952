#include "ai/AiCopMng.h"

#include "frame/GameModeNames.h"
#include "player/GServicePlayerData.h"

bool AiCopMng::ShowPursuitResult(const AiPursuitResult& result) const {
    if (!resultPage || (suppressResultPage && CurrentModeId() == GAME_MODE_FREERIDE)) {
        return false;
    }
    resultPage(result);
    return true;
}

void AiCopMng::ChargeFine(CarState* car, int32_t amount) {
    static_cast<void>(car);  // the player's car: the player pays
    if (amount <= 0) {
        return;
    }
    CPlayerRecord* record = GetPlayerDataService().GetPlayer()->GetPlayerRecord();
    const int32_t money = record->GetMoney();
    record->SetMoney(money > amount ? money - amount : 0);
    finesCharged += amount;
}
