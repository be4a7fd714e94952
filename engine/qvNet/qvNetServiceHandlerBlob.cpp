// The blob handler's transfer state and the order in which it reports blob events.

#include "qvNet/qvNetServiceHandlerBlob.h"

bool qvNetServiceHandlerBlob::OnIncomingBlob(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return false;
}

int32_t qvNetServiceHandlerBlob::CallBlob(int32_t toPeer, const uint8_t* data, int32_t size, int32_t, int32_t) {
    if (!data || size <= 0 || (status & (kBlobStatusSending | kBlobStatusReceiving)) != 0) {
        return kBlobCallFailed;
    }
    status = kBlobStatusSending;
    blobId = nextBlobId;
    nextBlobId = nextBlobId == INT32_MAX ? 0 : nextBlobId + 1;
    buffer = data;
    bufferSize = size;
    peer = toPeer;
    return blobId;
}

bool qvNetServiceHandlerBlob::ReceiveAnnouncement(const qvNetBlobAnnouncement& a) {
    if ((status & (kBlobStatusSending | kBlobStatusReceiving)) != 0) {
        return false;
    }
    if (!OnIncomingBlob(a.sender, a.blobId, a.totalSize, a.blobType, a.fragmentSize, a.fragmentCount,
                        a.userValue)) {
        return false;
    }
    status = kBlobStatusReceiving;
    blobId = a.blobId;
    peer = a.sender;
    buffer = nullptr;
    bufferSize = 0;
    OnBlobStarted();
    return true;
}

void qvNetServiceHandlerBlob::CompleteReception(const uint8_t* data, int32_t size) {
    buffer = data;
    bufferSize = data ? size : 0;
    OnBlobComplete();
}

void qvNetServiceHandlerBlob::EndTransfer(bool timedOut) {
    if (timedOut) {
        status |= kBlobStatusTimedOut;
    }
    OnBlobTransferEnd();
    status = 0;
    blobId = kBlobNoId;
    buffer = nullptr;
    bufferSize = 0;
    peer = -1;
}
