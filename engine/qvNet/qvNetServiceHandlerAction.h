#pragma once
// Reliable calls. A call carries a payload message inside "r_callaction" to an address and is sent
// again at a fixed interval until "a_callaction" with its request id comes back or the re-sends run
// out; the answering side runs the request, answers, and keeps the answer a while so that a re-sent
// request is answered again without being run twice, until the caller acknowledges it.
//
// The action's own store part is the payload, written by the caller before it calls.

#include <cstdint>

#include "qvNet/qvNetServiceHandler.h"
#include "qvStore/qvStore.h"

// Call states: bit 2 marks a failure; a call is done when bit 1 or bit 2 is set.
constexpr uint32_t kActionIdle = 0;
constexpr uint32_t kActionWaiting = 1;
constexpr uint32_t kActionAnswered = 2;
constexpr uint32_t kActionFailedBit = 4;
constexpr uint32_t kActionTimedOut = 0x8004;     // no answer after the last re-send
constexpr uint32_t kActionSendFailed = 0x10004;  // the transport refused to send
constexpr uint32_t kActionNoTransport = 0x20004;
constexpr uint32_t kActionDoneMask = 2 | kActionFailedBit;
constexpr uint32_t kActionCacheLifeMs = 5000;  // how long an unacknowledged answer is kept

// The process-wide defaults each call starts from (the online service sets its configured ones).
extern uint32_t g_qvNetActionInterval;  // milliseconds between two sends, 1000
extern uint32_t g_qvNetActionRetries;   // re-sends after the first, 5

class qvNetServiceHandlerAction;
// Runs once when a call completes or fails; it reads the state from the action.
using qvNetActionComplete = void (*)(qvNetServiceHandlerAction* action, const qvNetClient& target);

struct qvNetAnswerCacheEntry {
    qvNetClient client;
    uint32_t requestid = 0;  // 0: free
    uint32_t expiry = 0;     // tick count
    qvStoreDatagram message;
    uint32_t netbufferid = 0;  // the net buffer the answer names, 0 for none
    uint32_t netbuffersize = 0;
    qvNetAnswerCacheEntry* prev = nullptr;
    qvNetAnswerCacheEntry* next = nullptr;
};

class qvNetServiceHandlerAction : public qvNetServiceHandler, public qvStoreDatagram {
public:
    explicit qvNetServiceHandlerAction(const char* name, const qvNetClient* filter = nullptr);
    ~qvNetServiceHandlerAction() override;

    // Expires cached answers, then re-sends or times out the call in flight.
    int Refresh() override;
    // Calls of peers, answers to the call in flight and acknowledgements of kept answers.
    int OnRequest(qvStore& store, const qvNetClient& from) override;
    // A call of a peer: true when handled (the answer, if any, written into `answer`).
    virtual bool OnIncomingAction(const qvNetClient& from, qvStore& payload, uint32_t requestid, uint32_t timeout);
    virtual void OnActionComplete() {}
    virtual void OnAck(const qvNetClient&, uint32_t) {}

    // 0 when the first send went out; -1 (the routine already run with the failure state) otherwise.
    int CallAction(const qvNetClient& to, qvNetActionComplete routine);
    int CallActionUnreliable(const qvNetClient& to);

    bool SetupAnswerCache(int count);  // replaces a cache; false when memory fails
    void FreeAnswerCache();
    // An entry for an answer about to be sent; none without a cache or with every entry in use.
    qvNetAnswerCacheEntry* StoreAnswer(const qvNetClient& from, uint32_t requestid, uint32_t timeout);
    void CopyAnswerToCache(qvNetAnswerCacheEntry* entry);
    qvNetAnswerCacheEntry* FindCachedAnswer(const qvNetClient& from, uint32_t requestid);
    void CopyCachedAnswer(const qvNetAnswerCacheEntry* entry);
    int CachedAnswers() const { return cacheused; }

    uint32_t GetState() const { return state; }
    bool IsDone() const { return (state & kActionDoneMask) != 0; }

    qvStoreDatagram answer;    // the answer received, or the answer to send
    qvStoreDatagram incoming;  // a received call's payload; answers are built here
    qvStoreDatagram outgoing;  // the call as first sent, re-sent unchanged
    qvNetClient target;
    uint32_t requestid = 0;
    uint16_t requestkind = 0;
    uint32_t sendcount = 0;
    uint32_t senttime = 0;
    uint32_t interval;
    uint32_t retries;
    qvNetActionComplete oncomplete = nullptr;
    uint32_t netbufferid = 0;
    uint32_t netbuffersize = 0;

protected:
    void Complete();  // the routine, then OnActionComplete, then idle

private:
    int OnCall(qvStore& store, const qvNetClient& from, bool reliable);
    int OnAnswer(qvStore& store, const qvNetClient& from, bool withNetBuffer);
    int OnAckMessage(qvStore& store, const qvNetClient& from);
    void ExpireAnswers(uint32_t now);
    void FreeEntry(qvNetAnswerCacheEntry* entry);

    qvNetAnswerCacheEntry* cache = nullptr;
    int cachesize = 0;
    int cacheused = 0;
    qvNetAnswerCacheEntry* cachefirst = nullptr;
    qvNetAnswerCacheEntry* cachelast = nullptr;
    int cachecursor = 0;
};
