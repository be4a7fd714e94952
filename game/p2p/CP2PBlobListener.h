#pragma once
// How the game hears of blob events: the screens that send or receive large payloads install one
// listener in the peer-to-peer game service.

#include <cstdint>

class CP2PBlobListener {
public:
    virtual ~CP2PBlobListener() = default;
    // A blob's bytes: flag 1 for a complete received blob; id -1 and flag 0 at the end of a send
    // that had no id.
    virtual void OnBlobData(const uint8_t* data, int32_t blobId, int32_t flag) = 0;
    // An announced blob; true takes it.
    virtual bool OnIncomingBlob(int32_t sender, int32_t blobId, int32_t totalSize, int32_t blobType,
                                int32_t userValue) = 0;
    virtual void OnBlobStarted(int32_t blobId) = 0;
    virtual void OnBlobFinished(int32_t blobId) = 0;
    virtual void OnBlobTimedOut(int32_t blobId) = 0;
};
