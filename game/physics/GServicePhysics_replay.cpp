// The physics service's side of the instant replay: the recorder made at Init when replays are
// recorded, configured for the recorded cars when driving begins (the player's car is in the world)
// and reset when it ends; the replay movie's commands handed to it.

#include "physics/GServicePhysics.h"
#include "physics/ReplayRecordConfig.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"

void GServicePhysics::InitReplay() {
    const ReplayRecordConfig& config = g_replayRecordConfig;
    if (config.frequency[0] == 0 || config.frequency[1] == 0) {
        return;  // replays are not recorded
    }
    if (config.bufferSize <= 0 || !replay.Init(this, static_cast<uint32_t>(config.bufferSize))) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::Init: no instant replay (block of %d bytes)", config.bufferSize);
    }
}

void GServicePhysics::BeginReplayRecording() {
    qvSysMutexLock hold(lock);
    MarkRecordedCars();
    replay.Configure(recordedCount);
    replay.StartRecording();
}

void GServicePhysics::EndReplayRecording() {
    qvSysMutexLock hold(lock);
    replay.Reset();
    replay.carCount = 0;
    replay.capacity = 0;
}

void GServicePhysics::FollowDriving() {
    if (!replay.enabled) {
        return;
    }
    const bool driving = playerVehicle && playerVehicle->IsLive();
    if (driving && replay.carCount == 0 && replay.state == kReplayStateOff) {
        BeginReplayRecording();
    } else if (!driving && replay.carCount != 0 && !replay.IsPlayingBack()) {
        EndReplayRecording();
    }
}

bool GServicePhysics::HandleReplayCommand(const char* command) {
    if (!command) {
        return false;
    }
    uint32_t code = 0;
    bool ended = false;
    for (int32_t i = 0; i < 4; ++i) {
        ended = ended || command[i] == '\0';
        code = code << 8 | (ended ? 0u : static_cast<uint8_t>(command[i]));
    }
    return replay.HandleMenuCommand(code);
}
