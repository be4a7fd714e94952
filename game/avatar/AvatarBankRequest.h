#pragma once
// AvatarBankRequest: how a clothing part obtains the bank of the item it is asked to wear without
// blocking the frame: idle, pending (the item waits for a bank), loading (the bank is being read and
// installed), ready, and taken by the part. The bank it holds keeps one user.

#include <cstdint>

class AvatarBnk;
class AvatarBankSet;
class AvatarClothingItem;

enum AvatarRequestState : int32_t {
    kAvatarRequestIdle = 0,
    kAvatarRequestPending = 1,
    kAvatarRequestLoading = 2,
    kAvatarRequestReady = 3,
    kAvatarRequestTaken = 4,
};

class AvatarBankRequest {
public:
    void Request(const AvatarClothingItem* item, bool asJob, bool async);
    // One step, every frame; false when the item's bank failed to load (the request is then idle).
    bool Update(AvatarBankSet& banks);
    // Steps down to idle in one call: from loading or above the current item is cleared, from pending
    // or above the pending one; then the held bank is given back.
    void Reset();
    void ReleaseBank();
    void MarkReady();

    AvatarBnk* bank = nullptr;
    const AvatarClothingItem* currentItem = nullptr;
    const AvatarClothingItem* pendingItem = nullptr;
    uint8_t installAsJob = 0;
    int32_t state = kAvatarRequestIdle;
    uint8_t asynchronous = 0;

private:
    void DropBank();
};
