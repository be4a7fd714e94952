#pragma once
// "Service : Dirty Disk": tells the player once that a required read failed, then ends the game.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class DirtyDiskService : public GService {
public:
    const char* GetName() override { return "Service : Dirty Disk"; }
};

inline DirtyDiskService& GetDirtyDiskService() {
    static DirtyDiskService service;
    return service;
}
