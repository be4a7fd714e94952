#pragma once
// "Service : Dirty Disk": tells the player once that the game cannot go on (the general movie's alert),
// and ends the program when the player answers, even from the front end.

#include <cstdint>

#include "flash/FlashPopup.h"
#include "frame/DiscErrorService.h"

constexpr uint64_t kDirtyDiskText = 55966810;

class DirtyDiskService : public DiscErrorService, public FlashPopupListener {
public:
    // The alert, the first time only.
    void ShowError() override;
    // Any answer: the current mode ends for good and the application with it.
    void OnPopupResult(int32_t answer, int32_t context, int32_t group) override;

    bool shown = false;  // never cleared: later failures show nothing
};

DirtyDiskService& GetDirtyDiskService();
