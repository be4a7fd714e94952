#include "scenaric/SCCinematic.h"

#include <cstdio>

SCCinematic::SCCinematic(const char* cinematicName) {
    snprintf(name, sizeof name, "%s", cinematicName ? cinematicName : "");
}

void SCCinematic::PlayFrom(int32_t frame) {
    startFrame = frame;
    elapsed = 0.0f;
    skipped = false;
    playing = true;
    if (listener) {
        listener->OnCinematicEvent(kCinematicEventStarted, this);
    }
}

void SCCinematic::Stop(bool finish) {
    const bool wasPlaying = playing;
    playing = false;
    if (finish && wasPlaying && listener) {
        listener->OnCinematicEvent(kCinematicEventFinished, this);
    }
}

int32_t SCCinematic::StartCameraControl(SCCinematic* next) {
    cameraControlled = true;
    followUp = next;
    return 1;
}
