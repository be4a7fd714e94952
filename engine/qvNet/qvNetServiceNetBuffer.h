#pragma once
// Fetches a peer's net buffer chunk by chunk (at most 1200 bytes each, each with its check value),
// one request at a time, asking again after 500 ms and giving up after ten tries; with `serving`
// set it also answers the chunk requests for the bank's buffers.

#include <cstdint>

#include "qvNet/qvNetServiceHandler.h"
#include "qvStore/qvStore.h"

constexpr uint32_t kNetBufferChunk = 1200;     // bytes of one answer's chunk
constexpr uint32_t kNetBufferRequestMs = 500;  // a request unanswered this long is sent again
constexpr uint32_t kNetBufferMaxTries = 10;
constexpr uint8_t kNetBufferErrOk = 1;
constexpr uint8_t kNetBufferErrFailed = 0;

// The transfer states.
constexpr int32_t kNetBufferIdle = -1;
constexpr int32_t kNetBufferCompleted = 0;  // during completion only
constexpr int32_t kNetBufferFailed = 1;     // during completion only
constexpr int32_t kNetBufferFetching = 2;

class qvNetServiceNetBuffer : public qvNetServiceHandler {
public:
    explicit qvNetServiceNetBuffer(const char* name = "qvNetServiceNetBuffer", const qvNetClient* filter = nullptr);

    int Refresh() override;
    int OnRequest(qvStore& store, const qvNetClient& from) override;
    virtual void OnTransferComplete(bool, uint32_t) {}
    virtual void OnTransferProgress(uint32_t, uint32_t) {}
    virtual bool AcceptRequest(const qvNetClient&, uint32_t) { return true; }

    // Starts fetching `total` bytes of the peer's buffer into the destination (which holds them);
    // the handler must hang under a transport.
    void GetNetBuffer(const qvNetClient& peer, uint32_t bufferid, uint8_t* destination, uint32_t total);

    qvStoreDatagram outgoing;
    int32_t transfer = kNetBufferIdle;
    qvNetClient peer;
    bool haspeer = false;
    uint32_t bufferid = 0;
    uint32_t received = 0;
    uint32_t total = 0;
    uint8_t* destination = nullptr;
    uint32_t requesttime = 0;
    uint32_t tries = 0;
    uint32_t timeout = kNetBufferRequestMs;
    uint32_t maxtries = kNetBufferMaxTries;
    bool serving = false;

private:
    int OnAnswer(qvStore& store, const qvNetClient& from);
    int OnChunkRequest(qvStore& store, const qvNetClient& from);
    int OnAck(qvStore& store, const qvNetClient& from);
    void Finish(bool success);
    void SendAck();
};
