/*
 * Runs a pool of reliable calls over an array of items supplied by the caller. AllocAction takes a
 * free item; SendAction queues it, makes the call and, if the call is then waiting, notes it in a
 * hash table by request id. An answer that reaches the listener is looked up there and passed
 * straight to its item. An item leaves table and queue when it completes or when Refresh finds it
 * done, and the handed flag keeps those two paths from giving it to the list twice. Setup must
 * come first: it sets the owners, sizes the table and attaches the listener to the service.
 */
#include "qvNet/CActionList.h"

#include <iterator>
#include <typeinfo>

#include "qvNet/qvNetService.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysTime.h"

namespace {

// The request id after an answer's own id, read in place without moving the store: the item it
// goes to reads the whole answer itself.
bool PeekRequestId(const qvStore& store, uint32_t* id) {
    // Six bytes cover the 2-byte id of the answer and the big-endian request id after it; 00 00 01
    // 02 there reads as 258.
    if (!store.data || store.size < 6) {
        return false;
    }
    const uint8_t* p = store.data + 2;
    *id = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
    return true;
}

}  // namespace

CActionItem::CActionItem() : qvNetServiceHandlerAction("action_item_in") {}

bool CActionItem::OnIncomingAction(const qvNetClient& from, qvStore& payload, uint32_t id, uint32_t timeout) {
    if (!owner) {
        return false;
    }
    // Id 0 is not looked up because CacheAnswer never stores it. A hit returns before the list's
    // OnIncomingAction is reached.
    if (id != 0) {
        if (const qvNetAnswerCacheEntry* entry = owner->listener.FindCachedAnswer(from, id)) {
            NetLogPrintf("CActionItem::OnIncomingAction() => Cache Hit(from=%s,crc=0x%08X,reqid=%d,usage(%%)=%.3f, time(s)=%.2f",
                         from.ToString(), static_cast<unsigned>(payload.id), static_cast<int>(id),
                         static_cast<double>(owner->UsagePercent()), static_cast<double>(qvSysGetTime()));
            owner->OnCachedAction(this, from, payload, id);
            CopyCachedAnswer(entry);
            return true;
        }
    }
    return owner->OnIncomingAction(this, from, payload, id, timeout);
}

int CActionItem::OnRequest(qvStore& store, const qvNetClient& from) {
    const bool isAnswer = store.id == kTextACallAction.id || store.id == kTextACallActionWithNetBufferId.id;
    // Only the owner's listener redirects answers. An item that receives one from the listener
    // fails this test and goes on to the base class, so the redirect is one step deep.
    if (!isAnswer || !owner || this != &owner->listener) {
        return qvNetServiceHandlerAction::OnRequest(store, from);
    }
    uint32_t id = 0;
    CActionItem* item = PeekRequestId(store, &id) ? owner->FindInFlight(id) : nullptr;
    // A matching id is not enough: the item must also accept the sender and use the same service.
    // The rewind lets the next handler read the answer from its start.
    if (!item || item == this || !item->Accepts(from) || item->service != service) {
        store.rewind();
        return -1;  // left to the walk
    }
    return item->OnRequest(store, from);
}

void CActionItem::OnActionComplete() {
    if (owner) {
        // Both calls do nothing for an item that is not noted or queued, so Refresh can repeat
        // them later without harm.
        owner->ForgetInFlight(this);
        owner->UnlinkActive(this);
    }
    free = true;
}

void CActionItem::OnAck(const qvNetClient& from, uint32_t id) {
    if (owner) {
        owner->OnAck(from, id);
    }
}

int CActionItem::SendAction(const qvNetClient& to, qvNetActionComplete routine) {
    SetFilter(&to);
    handed = false;
    if (owner) {
        // Queued before the call, so that Refresh can find the item even when sending fails.
        owner->LinkActive(this);
        UseService(owner->service);
    }
    const int result = CallAction(to, routine ? routine : CActionItemDefaultComplete);
    // Noted only while the call still waits; a call that ended inside CallAction has no answer
    // left to route.
    if (owner && state == kActionWaiting) {
        owner->NoteInFlight(this);
    }
    return result;
}

void CActionItemDefaultComplete(qvNetServiceHandlerAction* action, const qvNetClient&) {
    if (action->GetState() & kActionFailedBit) {
        NetLogPrintf("cb_debug_action: CActionItem(0x%08X) GetState=0x%08X", static_cast<unsigned>(action->id),
                     static_cast<unsigned>(action->GetState()));
    }
    // The exact type first: a cross-cast walks the type's bases, and this runs for every answer.
    CActionItem* item = typeid(*action) == typeid(CActionItem) ? static_cast<CActionItem*>(action)
                                                               : dynamic_cast<CActionItem*>(action);
    if (item && item->owner && !item->handed) {
        // Set before the callback, so that a Refresh made from within it does not hand the item
        // over again.
        item->handed = true;
        item->owner->OnActionComplete(item);
    }
}

CActionList::CActionList() { listener.name = "actionlist_listener"; }

// Inside a destructor the virtual call reaches this class's Release; a derived list's override
// does not run here.
CActionList::~CActionList() { Release(); }

int CActionList::Setup(qvNetService* service_, CActionItem* items_, int count) {
    static constexpr const qvNetText* kActionTexts[] = {&kTextRCallAction, &kTextRCallActionUnreliable,
                                                        &kTextACallAction, &kTextACallActionWithNetBufferId,
                                                        &kTextECallActionAck, &kTextECallActionQueued};
    qvNetRegisterTexts(kActionTexts, static_cast<int>(std::size(kActionTexts)));
    service = service_;
    items = items_;
    itemcount = items_ && count > 0 ? count : 0;
    for (int i = 0; i < itemcount; ++i) {
        items[i].owner = this;
        items[i].inflight = false;
    }
    // Every item and the listener at once leave half the slots empty.
    size_t slots = 16;
    // The shift keeps the top bits of a 32-bit hash: 28 leaves 4 bits for 16 slots. Twenty items
    // need 42 slots, so the table doubles to 64 and the shift falls to 26. Growth stops at shift
    // 12, which is 1048576 slots.
    inflightshift = 28;
    while (slots < 2 * (static_cast<size_t>(itemcount) + 1) && inflightshift > 12) {
        slots *= 2;
        --inflightshift;
    }
    inflight.assign(slots, InFlightSlot{});
    inflightcount = 0;
    listener.owner = this;
    listener.free = false;
    listener.SetFilter(nullptr);
    listener.UseService(service);
    return 0;
}

int CActionList::Release() {
    listener.ReleaseService();
    return 0;
}

CActionItem* CActionList::AllocAction() {
    for (int i = 0; i < itemcount; ++i) {
        CActionItem& item = items[i];
        if (!item.free) {
            continue;
        }
        // The item joins the queue only in SendAction. Until then FreeCount no longer counts it as
        // free, but UsagePercent and Refresh, which walk the queue, do not see it.
        item.free = false;
        item.owner = this;
        item.interval = g_qvNetActionInterval;
        item.retries = g_qvNetActionRetries;
        item.netbufferid = 0;
        item.request = nullptr;
        item.handed = false;
        return &item;
    }
    return nullptr;
}

int CActionList::Refresh(float) {
    for (CActionItem* item = activefirst; item;) {
        // Read first, because UnlinkActive clears the item's links.
        CActionItem* next = item->nextactive;
        if (item->IsDone()) {
            // The list gets the item before it is marked free, so AllocAction cannot give it out
            // again during the callback.
            if (!item->handed) {
                item->handed = true;
                OnActionComplete(item);
            }
            item->ReleaseService();
            ForgetInFlight(item);
            UnlinkActive(item);
            item->free = true;
        }
        item = next;
    }
    return 0;
}

bool CActionList::CacheAnswer(CActionItem* item, const qvNetClient& from, uint32_t id, uint32_t timeout) {
    if (!item || id == 0) {
        return false;
    }
    qvNetAnswerCacheEntry* entry = listener.StoreAnswer(from, id, timeout);
    if (!entry) {
        return false;
    }
    item->CopyAnswerToCache(entry);
    return true;
}

float CActionList::UsagePercent() const {
    if (itemcount <= 0) {
        return 0.0f;
    }
    int used = 0;
    for (const CActionItem* item = activefirst; item; item = item->nextactive) {
        used += item->free ? 0 : 1;
    }
    // Three queued items in use out of twelve give 25.
    return 100.0f * static_cast<float>(used) / static_cast<float>(itemcount);
}

int CActionList::FreeCount() const {
    int count = 0;
    for (int i = 0; i < itemcount; ++i) {
        count += items[i].free ? 1 : 0;
    }
    return count;
}

void CActionList::LinkActive(CActionItem* item) {
    // A sole queued item has two null links, just like an unqueued one; comparing with activefirst
    // tells them apart.
    if (item->prevactive || item->nextactive || activefirst == item) {
        return;  // already queued
    }
    item->nextactive = activefirst;
    item->prevactive = nullptr;
    (activefirst ? activefirst->prevactive : activelast) = item;
    activefirst = item;
    ++activecount;
}

void CActionList::UnlinkActive(CActionItem* item) {
    if (!item->prevactive && !item->nextactive && activefirst != item) {
        return;
    }
    (item->prevactive ? item->prevactive->nextactive : activefirst) = item->nextactive;
    (item->nextactive ? item->nextactive->prevactive : activelast) = item->prevactive;
    item->prevactive = nullptr;
    item->nextactive = nullptr;
    --activecount;
}

// Fibonacci hashing: the product's high bits scatter ids that follow each other (as request ids
// do) over the table, where their low bits would lay them in one run that lingering calls break up.
size_t CActionList::InFlightHome(uint32_t id) const { return (id * 0x9E3779B1u) >> inflightshift; }

// Probes linearly from the id's home slot and wraps with the mask, which works because the size is
// a power of two. The loop ends because NoteInFlight keeps at least half the slots empty. The
// table must not be empty, so callers check that first.
size_t CActionList::InFlightIndex(uint32_t id) const {
    const size_t mask = inflight.size() - 1;
    size_t index = InFlightHome(id);
    while (inflight[index].item && inflight[index].requestid != id) {
        index = (index + 1) & mask;
    }
    return index;
}

// An item that cannot be noted (a pool beyond the table's bound) still has its answers: the
// transport's walk offers them to it.
void CActionList::NoteInFlight(CActionItem* item) {
    ForgetInFlight(item);
    // Sixteen slots take up to eight entries and refuse a ninth. Before Setup the size is 0, so
    // the item is turned away here too.
    if (2 * (inflightcount + 1) > inflight.size()) {
        return;
    }
    InFlightSlot& slot = inflight[InFlightIndex(item->requestid)];
    if (slot.item) {
        // With its mark cleared, the earlier holder's own ForgetInFlight returns early and leaves
        // the new entry alone.
        slot.item->inflight = false;  // the id's earlier holder gives way, as a map entry would
    } else {
        ++inflightcount;
    }
    slot = InFlightSlot{item->requestid, item};
    item->inflight = true;
    item->inflightid = item->requestid;
}

void CActionList::ForgetInFlight(CActionItem* item) {
    if (!item->inflight || inflight.empty()) {
        return;
    }
    item->inflight = false;
    // Searches by inflightid, the key the entry was stored under, so a later change of requestid
    // does not matter.
    const size_t index = InFlightIndex(item->inflightid);
    if (inflight[index].item == item) {
        EraseInFlightSlot(index);
    }
}

// Linear probing's deletion: the entries after the hole that probed past it move back into it.
void CActionList::EraseInFlightSlot(size_t hole) {
    const size_t mask = inflight.size() - 1;
    inflight[hole] = InFlightSlot{};
    --inflightcount;
    // An empty slot ends the scan, since no probe runs past one.
    for (size_t index = (hole + 1) & mask; inflight[index].item; index = (index + 1) & mask) {
        const size_t home = InFlightHome(inflight[index].requestid);
        // The entry may fill the hole when its home does not lie in (hole, index], cyclically.
        const bool homeAfterHole = ((index - home) & mask) < ((index - hole) & mask);
        // With 16 slots and the hole at 5, an entry at 7 whose home is 6 stays, as 1 is less than
        // 2. With home 4 the distance is 3, so it moves to 5 and slot 7 becomes the new hole; left
        // in place, it would be cut off from its home.
        if (!homeAfterHole) {
            inflight[hole] = inflight[index];
            inflight[index] = InFlightSlot{};
            hole = index;
        }
    }
}

CActionItem* CActionList::FindInFlight(uint32_t id) const {
    if (inflight.empty()) {
        return nullptr;
    }
    // On a miss the index names an empty slot, whose item is null.
    return inflight[InFlightIndex(id)].item;
}
