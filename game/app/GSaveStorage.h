#pragma once
// Where the player saves go: a save container per slot ("playersave", "playersave2") holding the
// files "playersave" and "commondt.sav". The application opens a container, writes its files and
// releases it; a write is good only when every byte reached the storage.
// GSaveFolderStorage keeps each container as a folder under the per-user "savegame" folder until
// the save storage of the data layer takes over.

#include <cstddef>
#include <cstdint>

#include "window/SysInfo.h"

class GSaveStorage {
public:
    virtual ~GSaveStorage() = default;
    // The player's profile storage can take a save (the file service's answer by default).
    virtual bool IsReady();
    virtual void BeginSave() {}  // a save is starting: the file devices hold other work back
    virtual bool OpenContainer(const char* slotName, const wchar_t* description) = 0;
    virtual bool WriteFile(const char* fileName, const uint8_t* data, uint32_t size) = 0;
    virtual void ReleaseContainer() = 0;
};

class GSaveFolderStorage : public GSaveStorage {
public:
    bool OpenContainer(const char* slotName, const wchar_t* description) override;
    // Written beside the target first and renamed over it, so a failed write keeps the old file.
    bool WriteFile(const char* fileName, const uint8_t* data, uint32_t size) override;
    void ReleaseContainer() override { open = false; }

private:
    char folder[kSysPathSize] = {};
    bool open = false;
};
