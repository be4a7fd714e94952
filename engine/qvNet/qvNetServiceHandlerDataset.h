#pragma once
// A handler that owns one small serialised record, its dataset, and answers peers that ask for it
// or push theirs. A derived class fills the dataset before it leaves and checks a received one
// before it is taken. The requesting side (a push or pull of its own) is not built: nothing asks.

#include <cstdint>

#include "qvNet/qvNetServiceHandler.h"
#include "qvStore/qvStore.h"

class qvNetServiceHandlerDataset;
using qvNetDatasetCallback = void (*)(qvNetServiceHandlerDataset* handler, const qvNetClient& peer);

class qvNetServiceHandlerDataset : public qvNetServiceHandler {
public:
    explicit qvNetServiceHandlerDataset(const char* name, const qvNetClient* filter = nullptr);

    int OnRequest(qvStore& store, const qvNetClient& from) override;
    int Refresh() override { return 0; }
    virtual bool PrepareDataset() { return false; }  // rewrites `dataset` just before it is sent
    virtual bool AcceptDataset() { return false; }   // true takes the dataset just received
    virtual void OnDatasetReceived(const qvNetClient&) {}

    qvNetClient peer;
    float starttime = 0.0f;
    float retryinterval = 0.25f;
    uint8_t autopush = 1;
    int32_t maxtries = 20;
    int32_t tries = 0;
    uint32_t requestid = 0;
    uint32_t pendingkind = 0;
    uint8_t ackwanted = 0;
    float autoperiod = 5.0f;
    uint8_t automatic = 0;
    float lastauto = 0.0f;
    qvNetDatasetCallback onset = nullptr;
    qvNetDatasetCallback onget = nullptr;
    qvStoreDatagram dataset;
    qvStoreDatagram requeststore;
    qvStoreDatagram answerstore;

private:
    int OnGet(qvStore& store, const qvNetClient& from);
    int OnGetAnswer(qvStore& store, const qvNetClient& from);
    int OnSet(qvStore& store, const qvNetClient& from);
    int OnSetAck(qvStore& store, const qvNetClient& from);
};

// The network clock: a dataset of one time value that a peer can read or set. Its value is the
// system time since the value was taken plus that value.
class qvNetClock : public qvNetServiceHandlerDataset {
public:
    explicit qvNetClock(const char* name = "Clock", const qvNetClient* filter = nullptr);
    bool PrepareDataset() override;
    bool AcceptDataset() override;
    float GetTime() const;

    float offset = 0.0f;
    float mark = 0.0f;
};
