/*
 * Shows a blocking alert once and turns any answer into a shutdown, passing itself to the pop-up
 * as the listener.
 */
#include "modes/DirtyDiskService.h"

#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"

DirtyDiskService& GetDirtyDiskService() {
    static DirtyDiskService service;
    return service;
}

void DirtyDiskService::ShowError() {
    if (shown) {
        return;
    }
    shown = true;
    GetFlashService().popup.ShowPopup(kPopupAlert, false, kDirtyDiskText, DB_MENUS, nullptr, this, 0, 0,
                                      "_Connection lost", true, false);
}

void DirtyDiskService::OnPopupResult(int32_t, int32_t, int32_t) {
    if (GameMode* mode = GetCurrentGameMode()) {
        mode->keepRunning = false;
        mode->quitRequested = true;
    }
    // Outside the mode check, so the application is told to quit even when no mode is current.
    if (GApplication* app = GetApplication()) {
        app->quit = true;
    }
}
