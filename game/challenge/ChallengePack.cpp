#include "challenge/ChallengePack.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/GServiceScenaric.h"

bool ChallengePack::Load() {
    if (loaded) {
        return IsLoaded();
    }
    GetScenaricService().LoadBank(bank, kChallengePackFolder, kChallengePackName);
    loaded = true;
    if (bank.state != kSCBankLoaded) {
        QV_LOG_ERR(g_gameLibrary, "ChallengePack: %s\\%s cannot be loaded", kChallengePackFolder, kChallengePackName);
        return false;
    }
    return true;
}

void ChallengePack::Unload() {
    if (!loaded) {
        return;
    }
    GetScenaricService().UnloadBank(bank);
    loaded = false;
}

ChallengePack& GetChallengePack() {
    static ChallengePack pack;
    return pack;
}
