#include "qvNet/CActionList.h"

#include <iterator>

#include "qvNet/qvNetService.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysTime.h"

CActionItem::CActionItem() : qvNetServiceHandlerAction("action_item_in") {}

bool CActionItem::OnIncomingAction(const qvNetClient& from, qvStore& payload, uint32_t id, uint32_t timeout) {
    if (!owner) {
        return false;
    }
    if (id != 0) {
        if (const qvNetAnswerCacheEntry* entry = owner->listener.FindCachedAnswer(from, id)) {
            NetLogPrintf("CActionItem::OnIncomingAction() => Cache Hit(from=%s,crc=0x%08X,reqid=%d,usage(%%)=%.3f, time(s)=%.2f",
                         from.ToString(), static_cast<unsigned>(payload.id), static_cast<int>(id),
                         static_cast<double>(owner->UsagePercent()), static_cast<double>(qvSysGetTime()));
            CopyCachedAnswer(entry);
            return true;
        }
    }
    return owner->OnIncomingAction(this, from, payload, id, timeout);
}

int CActionItem::OnRequest(qvStore& store, const qvNetClient& from) {
    const bool isAnswer = store.id == kTextACallAction.id || store.id == kTextACallActionWithNetBufferId.id;
    if (!isAnswer || !owner || this != &owner->listener) {
        return qvNetServiceHandlerAction::OnRequest(store, from);
    }
    if (store.rewind() != 0) {
        return -1;
    }
    const uint32_t id = store.pop_uint();
    CActionItem* item = store.has_error() ? nullptr : owner->FindInFlight(id);
    store.rewind();
    if (!item || item == this || !item->Accepts(from) || item->service != service) {
        return -1;  // left to the walk
    }
    return item->OnRequest(store, from);
}

void CActionItem::OnActionComplete() {
    if (owner) {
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
        owner->LinkActive(this);
        UseService(owner->service);
    }
    const int result = CallAction(to, routine ? routine : CActionItemDefaultComplete);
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
    CActionItem* item = dynamic_cast<CActionItem*>(action);
    if (item && item->owner && !item->handed) {
        item->handed = true;
        item->owner->OnActionComplete(item);
    }
}

CActionList::CActionList() { listener.name = "actionlist_listener"; }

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
    }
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
        CActionItem* next = item->nextactive;
        if (item->IsDone()) {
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

void CActionList::NoteInFlight(CActionItem* item) { inflight[item->requestid] = item; }

void CActionList::ForgetInFlight(CActionItem* item) {
    const auto it = inflight.find(item->requestid);
    if (it != inflight.end() && it->second == item) {
        inflight.erase(it);
    }
}

CActionItem* CActionList::FindInFlight(uint32_t id) const {
    const auto it = inflight.find(id);
    return it == inflight.end() ? nullptr : it->second;
}
