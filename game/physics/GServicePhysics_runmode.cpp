// The run mode: a short queue of modes the game asks for, and the hold of the vehicles while the
// streamed sector under the followed car is not loaded.

#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"

int32_t GServicePhysics::GetQueuedRunMode() {
    std::lock_guard<std::mutex> hold(runModeMutex);
    return runModeCount > 0 ? runModeQueue[0] : kRunModeEmpty;
}

void GServicePhysics::QueueRunMode(int32_t mode) {
    std::lock_guard<std::mutex> hold(runModeMutex);
    if (mode == lastQueuedRunMode) {
        return;
    }
    if (runModeCount >= kRunModeQueueCapacity) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::QueueRunMode: kRunModeQueueCapacity=%d modes queued, %d dropped",
                    kRunModeQueueCapacity, mode);
        return;
    }
    runModeQueue[runModeCount++] = mode;
    lastQueuedRunMode = mode;
}

void GServicePhysics::UpdateRunMode() {
    {
        std::lock_guard<std::mutex> hold(runModeMutex);
        if (runModeCount > 0) {
            runMode = runModeQueue[0];
            for (int32_t i = 1; i < runModeCount; ++i) {
                runModeQueue[i - 1] = runModeQueue[i];
            }
            --runModeCount;
        }
    }
    const bool hold = !peers->IsFollowedSectorLoaded();
    if (hold == vehiclesHeld) {
        return;
    }
    qvSysMutexLock guard(lock);
    vehiclesHeld = hold;
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        if (vehicles[i].IsLive()) {
            vehicles[i].isPaused = hold ? 1 : 0;
        }
    }
}
