#pragma once
// The blob handler: pushes a block of bytes to one peer in fragments of 1280 bytes, each acknowledged
// before the next goes, and receives such blocks from peers. An announcement left unanswered is sent
// again every 0.25 s and given up after 20 re-sends; a receiver that hears nothing for 5 s before the
// last fragment gives up too. A derived handler hears of every step through the four operations
// below, in the order a transfer runs.

#include <cstdint>
#include <vector>

#include "qvNet/qvNetServiceHandler.h"
#include "qvStore/qvStore.h"

// The handler's states, in its `state` field; the first three are also read as single bits.
constexpr uint32_t kBlobIdle = 0;
constexpr uint32_t kBlobSending = 1;
constexpr uint32_t kBlobReceiving = 8;
constexpr uint32_t kBlobTimedOut = 0x8004;
constexpr uint32_t kBlobSendFailed = 0x10004;
constexpr uint32_t kBlobNoTransport = 0x20004;
constexpr uint32_t kBlobStatusSending = 1u << 0;
constexpr uint32_t kBlobStatusReceiving = 1u << 3;
constexpr uint32_t kBlobStatusTimedOut = 1u << 15;

constexpr uint32_t kBlobNoId = 0xFFFFFFFFu;
constexpr int32_t kBlobCallFailed = -1;
constexpr int32_t kBlobFragmentSize = 1280;  // bytes of one fragment; an announced size above it is refused
constexpr int32_t kBlobMaxTries = 20;
constexpr float kBlobInterval = 0.25f;  // seconds between two re-sends
constexpr int kBlobNameSize = 32;

class qvNetServiceHandlerBlob;
// Called when a transfer fails (time-out, send error, no transport), with the peer.
using qvNetBlobCompletion = void (*)(qvNetServiceHandlerBlob* handler, const qvNetClient& target);

class qvNetServiceHandlerBlob : public qvNetServiceHandler {
public:
    explicit qvNetServiceHandlerBlob(const char* name = "blobName", const qvNetClient* filter = nullptr);

    int Refresh() override;
    int OnRequest(qvStore& store, const qvNetClient& from) override;

    // A peer announces a blob; true takes it, and then `data` must name where its `size` bytes go
    // (left unset, the handler keeps them in a block of its own). The base takes none.
    virtual bool OnIncomingBlob(const qvNetClient& sender, uint16_t type, const char* name, int32_t size,
                                int32_t fragmentsize, int32_t fragmentcount, uint32_t checkvalue);
    virtual void OnBlobComplete() {}     // the sender: the receiver took the blob
    virtual void OnBlobStarted() {}      // the receiver: the blob was taken and answered
    virtual void OnBlobTransferEnd() {}  // either side: the transfer ended, or failed (read `state`)

    // Starts pushing `size` bytes to the target (the caller keeps them alive until the end): 0, or
    // kBlobCallFailed without a transport, data or size, when busy, or when the first send fails.
    int32_t CallBlob(const qvNetClient& target, uint16_t type, const char* name, const uint8_t* data, int32_t size,
                     uint32_t checkvalue, qvNetBlobCompletion oncomplete = nullptr);

    bool IsSending() const { return (state & kBlobStatusSending) != 0; }
    bool IsReceiving() const { return (state & kBlobStatusReceiving) != 0; }
    bool HasTimedOut() const { return (state & kBlobStatusTimedOut) != 0; }
    bool IsBusy() const { return state == kBlobSending || state == kBlobReceiving; }

    qvNetClient target;
    uint16_t requestkind = 0;
    int32_t sendcount = 0;
    int32_t maxtries = kBlobMaxTries;
    uint32_t blobid = kBlobNoId;
    int32_t fragment = -1;
    int32_t fragmentsize = kBlobFragmentSize;
    int32_t fragmentcount = 0;
    uint8_t* data = nullptr;
    int32_t size = 0;
    char blobname[kBlobNameSize + 1] = {};
    uint16_t type = 0;
    uint32_t checkvalue = 0;
    qvStoreDatagram outgoing;    // the last message sent, sent again unchanged
    qvStoreDatagram serializer;  // for derived handlers; the exchange does not use it
    qvNetBlobCompletion oncomplete = nullptr;
    float senttime = 0.0f;
    float interval = kBlobInterval;

private:
    float Now() const;
    void Fail(uint32_t failure);
    int SendOutgoing(const char* warning);
    int SendFragment(int32_t index);
    int OnAnnouncement(qvStore& store, const qvNetClient& from);
    int OnAnnouncementAnswer(qvStore& store, const qvNetClient& from);
    int OnFragment(qvStore& store, const qvNetClient& from);
    int OnFragmentAnswer(qvStore& store, const qvNetClient& from);
    int32_t FragmentLength(int32_t index) const;

    std::vector<uint8_t> ownblock;  // where a taken blob goes when the taker named no place
};
