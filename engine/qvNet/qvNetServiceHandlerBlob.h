#pragma once
// The blob service handler: sends and receives large payloads (blobs) between peers in fragments.
// A derived handler hears of every blob event through the four operations below, which the handler
// calls in the order a transfer runs: an announcement (taken only on true), the reception started,
// the blob complete, the transfer ended or timed out. The fragment transport itself belongs to the
// session layer; here the handler keeps the state those events read: the status word, the current
// blob id and the blob buffer.

#include <cstdint>

#include "qvStore/qvStore.h"

constexpr uint32_t kBlobStatusSending = 1u << 0;
constexpr uint32_t kBlobStatusReceiving = 1u << 3;
constexpr uint32_t kBlobStatusTimedOut = 1u << 15;
constexpr int32_t kBlobNoId = -1;
constexpr int32_t kBlobCallFailed = -1;

// What a peer announces before it sends a blob ("r_sendblob"), with its sender.
struct qvNetBlobAnnouncement {
    int32_t sender = -1;
    int32_t blobId = kBlobNoId;
    int32_t totalSize = 0;
    int32_t blobType = 0;
    int32_t fragmentSize = 0;
    int32_t fragmentCount = 0;
    int32_t userValue = 0;
};

// The handler's serialisation side: the buffer its messages are written into.
struct qvNetBlobSerializer {
    qvStore store;
};

class qvNetServiceHandlerBlob {
public:
    qvNetServiceHandlerBlob() = default;
    virtual ~qvNetServiceHandlerBlob() = default;
    qvNetServiceHandlerBlob(const qvNetServiceHandlerBlob&) = delete;
    qvNetServiceHandlerBlob& operator=(const qvNetServiceHandlerBlob&) = delete;

    // The blob events, in the handler's order. The base takes no blob and ignores the others.
    virtual bool OnIncomingBlob(int32_t sender, int32_t blobId, int32_t totalSize, int32_t blobType,
                                int32_t fragmentSize, int32_t fragmentCount, int32_t userValue);
    virtual void OnBlobComplete() {}
    virtual void OnBlobStarted() {}
    virtual void OnBlobTransferEnd() {}

    // Starts sending `size` bytes to a peer: the status gains the sending bit and the buffer names the
    // data (the caller keeps it alive until the transfer ends). The blob id, or kBlobCallFailed for no
    // data, a size of 0 or below, or a transfer already running.
    int32_t CallBlob(int32_t peer, const uint8_t* data, int32_t size, int32_t blobType, int32_t userValue);

    // The session layer's side. An announcement is offered to OnIncomingBlob; when taken the handler
    // receives it (receiving bit, its id) and OnBlobStarted follows. False when refused or busy.
    bool ReceiveAnnouncement(const qvNetBlobAnnouncement& announcement);
    // The received bytes are in `data`: OnBlobComplete sees them as the buffer.
    void CompleteReception(const uint8_t* data, int32_t size);
    // The transfer ended (timed out when asked): OnBlobTransferEnd reads the status, then it is cleared.
    void EndTransfer(bool timedOut);

    uint32_t status = 0;
    int32_t blobId = kBlobNoId;
    const uint8_t* buffer = nullptr;
    int32_t bufferSize = 0;
    int32_t peer = -1;
    int32_t nextBlobId = 0;
    qvNetBlobSerializer serializer;
};
