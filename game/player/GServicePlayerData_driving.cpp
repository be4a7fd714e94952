// The player's driving options on the player's car.

#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysMutex.h"

// Puts driving options on the player's vehicle under the physics lock; the options are stored even
// when no live vehicle takes them, which returns 0.
int32_t GServicePlayerData::ApplyDrivingOptions(const qvPhysDrivingOptions& options) {
    GServicePhysics& physics = GetPhysicsService();
    qvSysMutexLock hold(physics.lock);
    physics.playerDrivingOptions = options;
    if (!physics.playerVehicle || !physics.playerVehicle->IsLive()) {
        return 0;
    }
    physics.playerVehicle->ApplyDrivingOptions(options);
    return 1;
}

void GServicePlayerData::ReapplyDrivingOptions() {
    GServicePhysics& physics = GetPhysicsService();
    qvSysMutexLock hold(physics.lock);
    if (physics.playerVehicle && physics.playerVehicle->IsLive()) {
        // This overload takes its values from the profile options, not from playerDrivingOptions.
        ApplyDrivingOptions(physics.playerVehicle);
    }
}
