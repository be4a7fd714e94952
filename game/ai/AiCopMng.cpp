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
