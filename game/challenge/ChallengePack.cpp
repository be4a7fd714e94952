/*
 * Keeps at most one scenario pack loaded, shared through a single instance, and replaces it only
 * when another name is asked for.
 */
#include "challenge/ChallengePack.h"

#include <cstdio>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/GServiceScenaric.h"

bool ChallengePack::Load(const char* name) {
    // The name outlives an unload, so it counts only together with the loaded flag.
    if (loaded && std::strcmp(loadedName, name) == 0) {
        return true;
    }
    Unload();
    GServiceScenaric& scenaric = GetScenaricService();
    scenaric.LoadBank(bank, kChallengePackFolder, name);
    if (bank.state != kSCBankLoaded) {
        QV_LOG_ERR(g_gameLibrary, "ChallengePack: %s\\%s cannot be loaded", kChallengePackFolder, name);
        // Unload would do nothing here, because the loaded flag is still false.
        scenaric.UnloadBank(bank);  // nothing stays listed: the next lobby tries again
        return false;
    }
    loaded = true;
    std::snprintf(loadedName, sizeof loadedName, "%s", name);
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
