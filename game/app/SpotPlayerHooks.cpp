// What the spots read of the player's data: whether the player owns the house a spot stands for
// (the spot entry leads into the house when owned, to the estate agent otherwise; the markers show
// the house as owned or for sale).

#include "app/GServiceHooks.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysMutex.h"
#include "world/SpotHooks.h"

void InstallSpotPlayerHooks() {
    SpotHooks hooks = GetSpotHooks();
    // The garage places are changed on the main thread under the player-data mutex; the markers may
    // ask from the worker.
    hooks.hasItem = [](uint64_t id) {
        GServicePlayerData& data = GetPlayerDataService();
        qvSysOptionalLock lock(data.GetMutex());
        return data.GetPlayer()->HasItem(id);
    };
    SetSpotHooks(hooks);
}
