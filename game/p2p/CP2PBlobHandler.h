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

    // The listener hears of the sender's address, the size, the type and the check value; the blob
    // has no id before it is taken.
    bool OnIncomingBlob(const qvNetClient& sender, uint16_t type, const char* name, int32_t size,
                        int32_t fragmentsize, int32_t fragmentcount, uint32_t checkvalue) override;
    void OnBlobComplete() override;
    void OnBlobStarted() override;
    void OnBlobTransferEnd() override;

    // The transfer's progress in percent: -1 without a transfer, 100 at its last fragment or when it
    // carries nothing.
    static float GetProgress(const CP2PGameService& service);
    float GetProgress() const { return GetProgress(*service); }
    void SetTransferValue(int32_t value);
    // Sends through the service's blob handler; kBlobCallFailed when it has none.
    static int32_t SendBlob(CP2PGameService& service, const qvNetClient& target, uint16_t type, const char* name,
                            const uint8_t* data, int32_t size, uint32_t checkvalue,
                            qvNetBlobCompletion oncomplete = nullptr);

private:
    CP2PGameService* service;
};
