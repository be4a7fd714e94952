#pragma once
// The game's blob handler: passes every blob event of the network engine on to the blob listener of
// the peer-to-peer game service, and gives the screens a way to send a blob and follow a transfer.

#include <cstdint>

#include "qvNet/qvNetServiceHandlerBlob.h"

class CP2PGameService;

class CP2PBlobHandler : public qvNetServiceHandlerBlob {
public:
    // The service whose listener and transfer the handler uses (the game's own by default).
    explicit CP2PBlobHandler(CP2PGameService* service = nullptr);

    bool OnIncomingBlob(int32_t sender, int32_t blobId, int32_t totalSize, int32_t blobType, int32_t fragmentSize,
                        int32_t fragmentCount, int32_t userValue) override;
    void OnBlobComplete() override;
    void OnBlobStarted() override;
    void OnBlobTransferEnd() override;

    // The transfer's progress in percent: -1 without a transfer, 100 at its last fragment or when it
    // carries nothing.
    static float GetProgress(const CP2PGameService& service);
    float GetProgress() const { return GetProgress(*service); }
    void SetTransferValue(int32_t value);
    // Sends through the service's blob handler; kBlobCallFailed when it has none.
    static int32_t SendBlob(CP2PGameService& service, int32_t peer, const uint8_t* data, int32_t size,
                            int32_t blobType, int32_t userValue);

private:
    CP2PGameService* service;
};
