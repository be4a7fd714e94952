#pragma once
// A pool of reliable calls: items are allocated, filled, sent and come back to the pool when their
// call completes; a listener item with no filter takes the calls of every peer for the list.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvNet/qvNetServiceHandlerAction.h"

class CActionList;

class CActionItem : public qvNetServiceHandlerAction {
public:
    CActionItem();

    // The listener hands an answer straight to the item whose call it answers, instead of letting
    // the transport offer it to every item in turn.
    int OnRequest(qvStore& store, const qvNetClient& from) override;
    bool OnIncomingAction(const qvNetClient& from, qvStore& payload, uint32_t requestid, uint32_t timeout) override;
    void OnActionComplete() override;  // out of the owner's queue, free again
    void OnAck(const qvNetClient& from, uint32_t requestid) override;

    // Hears only the address, joins the front of the owner's queue and calls; without a routine the
    // default one hands the item to the owner's OnActionComplete.
    int SendAction(const qvNetClient& to, qvNetActionComplete routine = nullptr);

    CActionList* owner = nullptr;
    bool free = true;
    bool handed = false;  // the completion has given the item to the owner already
    CActionItem* prevactive = nullptr;
    CActionItem* nextactive = nullptr;
    void* request = nullptr;  // the caller's request handle, cleared by the handle when it goes
    bool inflight = false;    // noted by its owner under inflightid
    uint32_t inflightid = 0;
};

// Logs a failure and hands the item to its owner's OnActionComplete.
void CActionItemDefaultComplete(qvNetServiceHandlerAction* action, const qvNetClient& target);

class CActionList {
public:
    CActionList();
    virtual ~CActionList();
    CActionList(const CActionList&) = delete;
    CActionList& operator=(const CActionList&) = delete;

    virtual int Setup(qvNetService* service, CActionItem* items, int count);
    // Items whose call failed at sending go back to the pool (handed to OnActionComplete first
    // unless their completion did so already).
    virtual int Refresh(float elapsed);
    virtual int Release();
    virtual bool OnIncomingAction(CActionItem*, const qvNetClient&, qvStore&, uint32_t, uint32_t) { return false; }
    virtual void OnAck(const qvNetClient&, uint32_t) {}
    // A repeated call that the listener's answer cache answers (the call is not run again): the list
    // may note it.
    virtual void OnCachedAction(CActionItem*, const qvNetClient&, qvStore&, uint32_t) {}
    virtual void OnActionComplete(CActionItem*) {}

    CActionItem* AllocAction();  // none when every item is in use
    // Keeps the answer the item wrote for (sender, request id) in the listener's cache; false when
    // the cache is full or absent (the answer still goes out) or for request id 0.
    bool CacheAnswer(CActionItem* item, const qvNetClient& from, uint32_t requestid, uint32_t timeout);
    float UsagePercent() const;  // items in the queue that are not free, of all items
    int ActiveCount() const { return activecount; }
    int FreeCount() const;

    void LinkActive(CActionItem* item);
    void UnlinkActive(CActionItem* item);
    // The calls in flight by request id; an item is noted under one id at a time.
    void NoteInFlight(CActionItem* item);
    void ForgetInFlight(CActionItem* item);
    CActionItem* FindInFlight(uint32_t requestid) const;

    qvNetService* service = nullptr;
    CActionItem* items = nullptr;
    int itemcount = 0;
    CActionItem listener;

private:
    // Open addressing over at least twice the items, sized once by Setup: play allocates nothing.
    struct InFlightSlot {
        uint32_t requestid = 0;
        CActionItem* item = nullptr;  // none: empty
    };
    size_t InFlightHome(uint32_t requestid) const;
    size_t InFlightIndex(uint32_t requestid) const;  // the slot holding the id, or the empty one it would go in
    void EraseInFlightSlot(size_t index);
    std::vector<InFlightSlot> inflight;
    size_t inflightcount = 0;
    int inflightshift = 32;  // 32 less the table's bits
    CActionItem* activefirst = nullptr;
    CActionItem* activelast = nullptr;
    int activecount = 0;
};
