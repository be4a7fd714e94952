#pragma once
// Where the player saves go: a save container per slot ("playersave", "playersave2") holding the
// files "playersave" and "commondt.sav". The application opens a container, writes its files and
// releases it; a write is good only when every byte reached the storage. GSaveItemStorage is the
// game's own; tests stand in with their own.

#include <cstdint>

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
