#include "flash/GServiceFlash.h"

#include <cstdio>
#include <cstring>

#include "flash/FlashRenderHost.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

GServiceFlash& GetFlashService() {
    static GServiceFlash service;
    return service;
}

void GFlashCallbackHolder::Call(const char* command) {
    if (service) {
        service->OnFlashCallback(command, value);
    }
}

void GServiceFlash::OnFlashCallback(const char* command, uintptr_t) {
    ++callbackCount;
    snprintf(lastCallback, sizeof lastCallback, "%s", command ? command : "");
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
    FlashInstallRenderHost(*this);
    initialised = true;
    return GService::Init(app);
}

void GServiceFlash::Update(float dt, float t) {
    TakeTypedText();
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

void GServiceFlash::SetCommonPath(const char* dataRoot, const char* name) {
    snprintf(commonPath, sizeof commonPath, "%s%s\\", dataRoot ? dataRoot : "", name ? name : "");
}

void GServiceFlash::SetRootPath(const char* dataRoot, const char* name, int32_t displayWidth) {
    snprintf(rootPath, sizeof rootPath, "%s%s\\%s\\", dataRoot ? dataRoot : "", name ? name : "",
             displayWidth >= kFlashHiResMinWidth ? "HiRes" : "LowRes");
}

bool GServiceFlash::AddMovie(const char* name, const int32_t values[kFlashMovieValueCount]) {
    if (movieCount >= maxMovies || movieCount >= kFlashMovieStorage) {
        QV_LOG_ERR(g_gameLibrary, "GServiceFlash::AddMovie: \"%s\" refused, the table holds its maximum of %d",
                   name ? name : "", maxMovies);
        return false;
    }
    GFlashMovieEntry& entry = movies[movieCount++];
    entry = GFlashMovieEntry{};
    snprintf(entry.name, sizeof entry.name, "%s", name ? name : "");
    memcpy(entry.values, values, sizeof entry.values);
    return true;
}

bool GServiceFlash::SetMaxMovies(int32_t count) {
    if (initialised) {
        return false;
    }
    QV_GUARD_RET(g_gameLibrary, count >= 0 && count <= kFlashMovieStorage, false,
                 "GServiceFlash::SetMaxMovies: %d refused, 0..kFlashMovieStorage = %d", count, kFlashMovieStorage);
    maxMovies = count;
    return true;
}
