// Blob events of the network engine, handed to the game's blob listener.

#include "p2p/CP2PBlobHandler.h"

#include "p2p/CP2PBlobListener.h"
#include "p2p/CP2PGameService.h"

CP2PBlobHandler::CP2PBlobHandler(CP2PGameService* owner) : service(owner ? owner : &GetP2PGameService()) {}

bool CP2PBlobHandler::OnIncomingBlob(int32_t sender, int32_t id, int32_t totalSize, int32_t blobType, int32_t,
                                     int32_t, int32_t userValue) {
    CP2PBlobListener* listener = service->GetBlobListener();
    return listener && listener->OnIncomingBlob(sender, id, totalSize, blobType, userValue);
}

void CP2PBlobHandler::OnBlobComplete() {
    if (CP2PBlobListener* listener = service->GetBlobListener()) {
        listener->OnBlobData(buffer, blobId, 1);
    }
}

void CP2PBlobHandler::OnBlobStarted() {
    if (CP2PBlobListener* listener = service->GetBlobListener()) {
        listener->OnBlobStarted(blobId);
    }
}

void CP2PBlobHandler::OnBlobTransferEnd() {
    CP2PBlobListener* listener = service->GetBlobListener();
    if (!listener) {
        return;
    }
    if (status & kBlobStatusTimedOut) {
        listener->OnBlobTimedOut(blobId);
    } else if (status & kBlobStatusReceiving) {
        listener->OnBlobFinished(blobId);
    } else if (status & kBlobStatusSending) {
        if (blobId != kBlobNoId) {
            listener->OnBlobFinished(blobId);
        } else {
            listener->OnBlobData(buffer, kBlobNoId, 0);
        }
    }
}

float CP2PBlobHandler::GetProgress(const CP2PGameService& owner) {
    const CP2PBlobTransfer* transfer = owner.GetTransfer();
    if (!transfer) {
        return -1.0f;
    }
    // A transfer that carries nothing is complete, not a division by zero.
    if (transfer->fragmentIndex == transfer->fragmentCount || transfer->totalSize == 0) {
        return 100.0f;
    }
    return static_cast<float>(transfer->fragmentSize) * static_cast<float>(transfer->fragmentIndex) * 100.0f /
           static_cast<float>(transfer->totalSize);
}

void CP2PBlobHandler::SetTransferValue(int32_t value) {
    if (CP2PBlobTransfer* transfer = service->GetTransfer()) {
        transfer->value = value;
    }
}

int32_t CP2PBlobHandler::SendBlob(CP2PGameService& owner, int32_t peer, const uint8_t* data, int32_t size,
                                  int32_t blobType, int32_t userValue) {
    CP2PBlobHandler* handler = owner.GetBlobHandler();
    return handler ? handler->CallBlob(peer, data, size, blobType, userValue) : kBlobCallFailed;
}
