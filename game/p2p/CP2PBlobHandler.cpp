// Blob events of the network engine, handed to the game's blob listener.

#include "p2p/CP2PBlobHandler.h"

#include "p2p/CP2PBlobListener.h"
#include "p2p/CP2PGameService.h"

CP2PBlobHandler::CP2PBlobHandler(CP2PGameService* owner) : service(owner ? owner : &GetP2PGameService()) {}

// Without a listener the blob is refused. The listener gets kBlobNoId as the id, and the check
// value as its user value.
bool CP2PBlobHandler::OnIncomingBlob(const qvNetClient& sender, uint16_t type, const char*, int32_t size, int32_t,
                                     int32_t, uint32_t checkvalue) {
    CP2PBlobListener* listener = service->GetBlobListener();
    return listener && listener->OnIncomingBlob(static_cast<int32_t>(sender.ip), static_cast<int32_t>(kBlobNoId), size,
                                                type, static_cast<int32_t>(checkvalue));
}

void CP2PBlobHandler::OnBlobComplete() {
    if (CP2PBlobListener* listener = service->GetBlobListener()) {
        listener->OnBlobData(data, static_cast<int32_t>(blobid), 1);
    }
}

void CP2PBlobHandler::OnBlobStarted() {
    if (CP2PBlobListener* listener = service->GetBlobListener()) {
        listener->OnBlobStarted(static_cast<int32_t>(blobid));
    }
}

// The state bits are tested in order, so a timeout wins even if the receiving or sending bit is
// set as well. A send without an id ends in OnBlobData with id -1 and flag 0 instead of
// OnBlobFinished, and a state with none of the three bits tells the listener nothing.
void CP2PBlobHandler::OnBlobTransferEnd() {
    CP2PBlobListener* listener = service->GetBlobListener();
    if (!listener) {
        return;
    }
    const int32_t id = static_cast<int32_t>(blobid);
    if (state & kBlobStatusTimedOut) {
        listener->OnBlobTimedOut(id);
    } else if (state & kBlobStatusReceiving) {
        listener->OnBlobFinished(id);
    } else if (state & kBlobStatusSending) {
        if (blobid != kBlobNoId) {
            listener->OnBlobFinished(id);
        } else {
            listener->OnBlobData(data, -1, 0);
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
    // With 1000-byte fragments, index 3 of 10 and 9500 bytes in total this gives about 31.6. At
    // index 10 it would give 105, because the last fragment is shorter, so the end is caught by
    // the index test above.
    return static_cast<float>(transfer->fragmentSize) * static_cast<float>(transfer->fragmentIndex) * 100.0f /
           static_cast<float>(transfer->totalSize);
}

void CP2PBlobHandler::SetTransferValue(int32_t value) {
    // Without a running transfer the value is dropped.
    if (CP2PBlobTransfer* transfer = service->GetTransfer()) {
        transfer->value = value;
    }
}

// Static, so a caller needs only the service: the blob goes out through whichever handler that
// service holds.
int32_t CP2PBlobHandler::SendBlob(CP2PGameService& owner, const qvNetClient& target, uint16_t type, const char* name,
                                  const uint8_t* bytes, int32_t size, uint32_t checkvalue,
                                  qvNetBlobCompletion oncomplete) {
    CP2PBlobHandler* handler = owner.GetBlobHandler();
    return handler ? handler->CallBlob(target, type, name, bytes, size, checkvalue, oncomplete) : kBlobCallFailed;
}
