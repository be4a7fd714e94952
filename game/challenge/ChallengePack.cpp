#include "challenge/ChallengePack.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/GServiceScenaric.h"

bool ChallengePack::Load() {
    if (loaded) {
        return IsLoaded();
    }
    GServiceScenaric& scenaric = GetScenaricService();
    scenaric.LoadBank(bank, kChallengePackFolder, kChallengePackName);
    if (bank.state != kSCBankLoaded) {
        QV_LOG_ERR(g_gameLibrary, "ChallengePack: %s\\%s cannot be loaded", kChallengePackFolder, kChallengePackName);
        scenaric.UnloadBank(bank);  // nothing stays listed: the next lobby tries again
        return false;
    }
    loaded = true;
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
