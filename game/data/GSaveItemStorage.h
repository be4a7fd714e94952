#pragma once
// The player saves in the save items of the selected profile: each container is the item of that
// name ("playersave", "playersave2") under the per-user "savegame" folder. Files are written
// beside their old copies and renamed over them, so a failed write keeps the last good file.
// The container has a file object of its own, so the save writer's thread never touches the file
// service's "CURRENT" item.

#include "data/GSaveStorage.h"
#include "qvFile/qvFile.h"

class GSaveItemStorage : public GSaveStorage {
public:
    bool OpenContainer(const char* slotName, const wchar_t* description) override;
    bool WriteFile(const char* fileName, const uint8_t* data, uint32_t size) override;
    void ReleaseContainer() override;

private:
    qvFileDirectAccess container;
};

// The storage the game application writes its saves through.
GSaveItemStorage& GetSaveItemStorage();
