#pragma once
// The peer-to-peer game service as the blob exchange sees it: the game's blob handler, the transfer
// under way and the listener the screens install. The session and the players are grown by the
// online game.

#include <cstdint>

class CP2PBlobHandler;
class CP2PBlobListener;

// The transfer under way, in fragments.
struct CP2PBlobTransfer {
    int32_t fragmentIndex = 0;  // the next fragment to go or come
    int32_t fragmentSize = 0;
    int32_t fragmentCount = 0;
    int32_t totalSize = 0;
    int32_t value = 0;          // the caller's own value
};

class CP2PGameService {
public:
    CP2PBlobHandler* GetBlobHandler() const { return blobHandler; }
    void SetBlobHandler(CP2PBlobHandler* handler) { blobHandler = handler; }
    CP2PBlobListener* GetBlobListener() const { return blobListener; }
    void SetBlobListener(CP2PBlobListener* listener) { blobListener = listener; }
    CP2PBlobTransfer* GetTransfer() { return hasTransfer ? &transfer : nullptr; }
    const CP2PBlobTransfer* GetTransfer() const { return hasTransfer ? &transfer : nullptr; }
    // A new transfer replaces the current one; ClearTransfer ends it.
    CP2PBlobTransfer& BeginTransfer(const CP2PBlobTransfer& start);
    void ClearTransfer() { hasTransfer = false; }
    // Leaves the online game under way (the reason 0 when a driving mode ends). The online game is not
    // grown yet: the service counts the games left and keeps the last reason.
    void LeaveGame(int32_t reason) {
        ++gamesLeft;
        lastLeaveReason = reason;
    }
    int32_t GamesLeft() const { return gamesLeft; }
    int32_t LastLeaveReason() const { return lastLeaveReason; }
    // Back to no handler, no listener and no transfer.
    void Reset() { *this = CP2PGameService{}; }

private:
    CP2PBlobHandler* blobHandler = nullptr;
    CP2PBlobListener* blobListener = nullptr;
    CP2PBlobTransfer transfer;
    bool hasTransfer = false;
    int32_t gamesLeft = 0;
    int32_t lastLeaveReason = -1;
};

CP2PGameService& GetP2PGameService();
