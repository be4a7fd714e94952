#include "flash/GServiceFlash.h"

#include <cstring>

GServiceFlash& GetFlashService() {
    static GServiceFlash service;
    return service;
}

namespace {
// Copies at most size - 1 characters and zero-pads the rest of the field.
void CopyPadded(char* field, size_t size, const char* text) {
    memset(field, 0, size);
    if (text) {
        strncpy(field, text, size - 1);
    }
}
}  // namespace

bool GServiceFlash::Init(GApplication* app) {
    waitingBoxState = kWaitingBoxHidden;
    waitingTimeLeft = 0.0f;
    cursorHidden = false;
    loadingScreen = false;
    general = {};
    return GService::Init(app);
}

void GServiceFlash::Update(float dt, float t) {
    if (waitingBoxState == kWaitingBoxHidden) {
        return;
    }
    waitingTimeLeft -= dt;
    if (waitingTimeLeft <= 0.0f) {
        waitingBoxState = kWaitingBoxHidden;
        waitingTimeLeft = 0.0f;
    }
}

bool GServiceFlash::ShowWaitingMessage(uint32_t textId, float duration) {
    if (waitingBoxState != kWaitingBoxHidden) {
        return false;
    }
    waitingBoxState = kWaitingBoxShowing;
    waitingTextId = textId;
    waitingTimeLeft = duration;
    return true;
}

void GServiceFlash::SetPendingPopup(const char* command, const char* argument, const char* target, uint8_t flag) {
    pendingPopup = {};
    CopyPadded(pendingPopup.command, sizeof(pendingPopup.command), command);
    CopyPadded(pendingPopup.argument, sizeof(pendingPopup.argument), argument);
    CopyPadded(pendingPopup.target, sizeof(pendingPopup.target), target);
    pendingPopup.flag = flag;
    pendingPopup.pending = true;
}

void GServiceFlash::GotoGeneralLabel(const char* label, bool stop) {
    qvSysMutexLock lock(flashLock);
    CopyPadded(general.label, sizeof(general.label), label);
    general.stopped = stop;
}

void GServiceFlash::SetGeneralLoadingText(const char* text) {
    qvSysMutexLock lock(flashLock);
    general.loadingText = text;
}
