/*
 * Requests leave here by two routes: info, search and delete take an action from a pool and are
 * sent reliably, while the updates and create-or-join go through a temporary handler that calls
 * once. Neither route returns the answer. It arrives later as an incoming call on the action list,
 * which decodes it by message id and hands it to the owner, which runs the callback stored for
 * that kind of request. The pool is tied to the service, so it is rebuilt when the parent or the
 * service is set and freed before the service is released.
 */
#include "qvNet/qvNetServiceHandlerSessionMaster.h"

#include <iterator>

#include "qvNet/qvNetService.h"
#include "qvNet/qvNetSessionMasterTexts.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"

namespace {

// An id the bank doesn't know, or knows without a name, gives an empty string, because the result
// goes straight to a %s in the log calls.
const char* BankName(uint16_t id) {
    const qvStoreBankEntry* entry = qvStoreBank::Find(id);
    return entry && entry->name ? entry->name : "";
}

// Only the IP is tested, so a port of 0 still passes.
bool HasAddress(const qvNetClient& master) { return master.ip != 0; }

}  // namespace

void qvNetSessionMasterRequestComplete(qvNetServiceHandlerAction* action, const qvNetClient&) {
    NetLogPrintf("qvNetServiceHandlerSessionMaster::OnActionComplete()=>0x%08X (%s)", static_cast<unsigned>(action->id),
                 BankName(action->id));
}

// With an owner set, returns true for the three message ids it knows, even when the body can't be
// read, and false for other ids.
bool CActionListSessionMaster::OnIncomingAction(CActionItem*, const qvNetClient& from, qvStore& payload,
                                                uint32_t requestid, uint32_t) {
    if (requestid != 0 && listener.FindCachedAnswer(from, requestid)) {
        NetLogPrintf("CActionListSessionMaster::OnIncomingAction() => Cache Hit(from=%s,crc=0x%08X,reqid=%d)",
                     from.ToString(), static_cast<unsigned>(payload.id), static_cast<int>(requestid));
    }
    if (!owner) {
        return false;
    }
    payload.rewind();
    if (payload.id == kTextSmASearch.id) {
        const uint32_t value = payload.pop_uint();
        qvStoreDatagram image;
        qvNetSession session;
        // The nested session must be read in full before the owner hears of it; an unreadable
        // search answer ends here without a callback.
        if (payload.pop_buffer_into_store(image) == 0 && !payload.has_error() && session.Unserialize(image) == 0) {
            owner->OnSearchAnswer(value, session);
        }
        return true;
    }
    if (payload.id == kTextSmACreateOrJoinFreeRide.id) {
        const uint8_t code = payload.pop_byte();
        if (payload.has_error()) {
            return true;
        }
        qvNetSessionFreeRide session;
        // The answer may end after its code, and the owner then gets that code with a default
        // session. If more bytes follow they must hold a readable session, or the callback isn't
        // run.
        if (!payload.can_read()) {
            owner->OnCreateOrJoinAnswer(code, session);
            return true;
        }
        qvStoreDatagram image;
        if (payload.pop_buffer_into_store(image) == 0 && !payload.has_error() && session.Unserialize(image) == 0) {
            owner->OnCreateOrJoinAnswer(code, session);
        } else {
            NetLogPrintf("**WARNING** CActionListSessionMaster::OnIncomingAction() unreadable create-or-join answer");
        }
        return true;
    }
    if (payload.id == kTextSmAGetSessionInfos.id) {
        const uint32_t gameId = payload.pop_uint();
        qvNetSessionFreeRide session;
        qvStoreDatagram image;
        // A failed info answer still reaches the callback, as id 0 with a null session, so the
        // requester learns of it. The tests run left to right: the image is popped only after a
        // nonzero id was read and bytes remain.
        const bool read = !payload.has_error() && gameId != 0 && payload.can_read() &&
                          payload.pop_buffer_into_store(image) == 0 && !payload.has_error() &&
                          session.Unserialize(image) == 0;
        owner->OnSessionInfoAnswer(read ? gameId : 0, read ? &session : nullptr);
        return true;
    }
    return false;
}

void CActionListSessionMaster::OnActionComplete(CActionItem* item) {
    NetLogPrintf("CActionListSessionMaster::OnActionComplete()=>0x%08X", static_cast<unsigned>(item->GetState()));
}

qvNetServiceHandlerSessionMaster::qvNetServiceHandlerSessionMaster(const char* name_) : qvNetServiceHandler(name_) {
    classid = kTextSmClass.id;
    actions.owner = this;
    qvNetRegisterTexts(kSessionMasterTexts, static_cast<int>(std::size(kSessionMasterTexts)));
}

qvNetServiceHandlerSessionMaster::~qvNetServiceHandlerSessionMaster() { FreePool(); }

// Freeing first lets this run again on each new parent or service without leaking the earlier
// array.
void qvNetServiceHandlerSessionMaster::BuildPool() {
    FreePool();
    pool = new CActionItem[kSessionMasterPool];
    actions.Setup(GetService(), pool, kSessionMasterPool);
}

// Does nothing without a pool, so the destructor can call it after ReleaseService already has.
// Items in use are taken off the action list before the array is deleted, or the list would still
// refer to them.
void qvNetServiceHandlerSessionMaster::FreePool() {
    if (!pool) {
        return;
    }
    for (int i = 0; i < kSessionMasterPool; ++i) {
        if (!pool[i].free) {
            actions.ForgetInFlight(&pool[i]);
            actions.UnlinkActive(&pool[i]);
        }
        // OnRequest reads through latest, so it must not outlive the item it points to.
        if (latest == &pool[i]) {
            latest = nullptr;
        }
    }
    actions.Release();
    delete[] pool;  // each item leaves its transport as it goes
    pool = nullptr;
    actions.items = nullptr;
    actions.itemcount = 0;
}

int qvNetServiceHandlerSessionMaster::SetParentHandler(qvNetServiceHandler* parent_) {
    qvNetServiceHandler::SetParentHandler(parent_);
    BuildPool();
    return 0;
}

int qvNetServiceHandlerSessionMaster::UseService(qvNetService* service_) {
    // The base call comes first because BuildPool sets the new items up with whatever GetService()
    // returns. Requests still waiting in the old pool are dropped.
    qvNetServiceHandler::UseService(service_);
    BuildPool();
    return 0;
}

int qvNetServiceHandlerSessionMaster::Refresh() {
    if (pool) {
        actions.Refresh(0.0f);
    }
    return 0;
}

int qvNetServiceHandlerSessionMaster::ReleaseService() {
    // The items go while the handler still has its service; the base call then lets go of it.
    FreePool();
    return qvNetServiceHandler::ReleaseService();
}

int qvNetServiceHandlerSessionMaster::OnRequest(qvStore& store, const qvNetClient& from) {
    // Only the newest pooled request is offered the packet; -1 says that there is none or that it
    // has already been freed.
    if (!latest || latest->free) {
        return -1;
    }
    return latest->OnRequest(store, from);
}

// Returns an action already opened with the message id, or null without an address or a free item.
// The caller pushes its fields, calls end() and then sends it.
CActionItem* qvNetServiceHandlerSessionMaster::BeginRequest(const qvNetClient& master, uint16_t messageId) {
    if (!HasAddress(master)) {
        return nullptr;
    }
    CActionItem* item = RequestList()->AllocAction();
    if (!item) {
        NetLogPrintf("**WARNING** qvNetServiceHandlerSessionMaster: no free action for 0x%04X (%s)",
                     static_cast<unsigned>(messageId), BankName(messageId));
        return nullptr;
    }
    item->begin_write(messageId);
    item->retries = kSessionMasterRetries;
    item->interval = kSessionMasterIntervalMs;
    return item;
}

int qvNetServiceHandlerSessionMaster::GetSessionInfos(const qvNetClient& master, uint32_t gameId,
                                                      SessionInfoCallback callback, void* user) {
    CActionItem* item = BeginRequest(master, kTextSmRGetSessionInfos.id);
    if (!item) {
        return -1;
    }
    item->push_uint(gameId);
    item->end();
    // There is one callback slot for this kind of request, so a second call replaces the first
    // one's callback, and later answers go to the newer. A call that gets no action leaves the
    // slot as it was.
    sessionInfoCallback = callback;
    sessionInfoUser = user;
    latest = item;
    return item->SendAction(master, qvNetSessionMasterRequestComplete) == 0 ? 0 : -1;
}

int qvNetServiceHandlerSessionMaster::Search(const qvNetClient& master, const char* name_, uint32_t value,
                                             SearchCallback callback, void* user) {
    CActionItem* item = BeginRequest(master, kTextSmRSearch.id);
    if (!item) {
        return -1;
    }
    // A null name is sent as an empty string, so the message keeps the same fields either way.
    item->push_string(name_ ? name_ : "");
    item->push_uint(value);
    item->end();
    searchCallback = callback;
    searchUser = user;
    latest = item;
    return item->SendAction(master, qvNetSessionMasterRequestComplete) == 0 ? 0 : -1;
}

int qvNetServiceHandlerSessionMaster::Delete(const qvNetClient& master, uint32_t gameId) {
    CActionItem* item = BeginRequest(master, kTextSmRDelete.id);
    if (!item) {
        return -1;
    }
    item->push_uint(gameId);
    item->end();
    latest = item;
    return item->SendAction(master, qvNetSessionMasterRequestComplete) == 0 ? 0 : -1;
}

int qvNetServiceHandlerSessionMaster::SendOnce(const char* handlerName, const qvNetClient& master,
                                               const qvStore& message) {
    if (!HasAddress(master) || message.has_error()) {
        return -1;
    }
    // The handler lives on the stack for this one call, so it is attached to the service just
    // before sending and released before it goes out of scope.
    qvNetServiceHandlerAction once(handlerName);
    once.UseService(GetService());
    once.CopyFrom(message);
    const int result = once.CallActionUnreliable(master);
    once.ReleaseService();
    return result;
}

int qvNetServiceHandlerSessionMaster::UpdateSpotSessionInfo(const qvNetClient& master, uint64_t spotHash,
                                                            int playerCount) {
    qvStoreSmall message;
    message.begin_write(kTextSmEUpdateSpotDensity.id);
    message.push_ulonglong(spotHash);
    // The count travels in one byte and should be 0 to 255: the cast keeps the low 8 bits, so 300
    // would go out as 44.
    message.push_byte(static_cast<uint8_t>(playerCount));
    message.end();
    return SendOnce("SendGM_UpdateSpotSessionInfo", master, message);
}

int qvNetServiceHandlerSessionMaster::UpdateGameMasterSession(const qvNetClient& master,
                                                              qvNetSessionFreeRide& session) {
    // Serialize rebuilds the store that GetStore() returns, so it must run before the push or the
    // message would carry an older image.
    if (session.Serialize() != 0) {
        return -1;
    }
    qvStoreDatagram message;
    message.begin_write(kTextSmRUpdateFreeRide.id);
    message.push_object(session.GetStore());
    message.end();
    return SendOnce("UpdateGameMasterSession", master, message);
}

int qvNetServiceHandlerSessionMaster::CreateOrJoinFreeRideRequest(const qvNetClient& master,
                                                                  qvNetSessionClient& member,
                                                                  qvNetSessionMasterBlackList& blackList,
                                                                  qvNetSessionFreeRide& session, const qvStore& extra,
                                                                  CreateOrJoinCallback callback, void* user) {
    // All three objects are serialized up front, so a failure in one of them sends nothing and
    // leaves the stored callback alone.
    if (!HasAddress(master) || member.Serialize() != 0 || blackList.Serialize() != 0 || session.Serialize() != 0) {
        return -1;
    }
    qvStoreDatagram message;
    message.begin_write(kTextSmRCreateOrJoinFreeRideEx.id);
    message.push_object(member);
    message.push_object(blackList);
    message.push_object(session.GetStore());
    // The extra data is optional and goes last, so leaving it out doesn't shift the fields before
    // it.
    if (extra.size > 0) {
        message.push_object(extra);
    }
    message.end();
    createOrJoinCallback = callback;
    createOrJoinUser = user;
    return SendOnce("CreateOrJoinFreeRideRequest", master, message);
}

// The session is a local of the incoming call, so the callback must copy what it wants to keep.
// The slot isn't cleared afterwards, and user must stay valid as long as answers can come.
void qvNetServiceHandlerSessionMaster::OnSearchAnswer(uint32_t value, const qvNetSession& session) {
    if (searchCallback) {
        searchCallback(searchUser, value, session);
    }
}

void qvNetServiceHandlerSessionMaster::OnCreateOrJoinAnswer(uint8_t code, const qvNetSessionFreeRide& session) {
    if (createOrJoinCallback) {
        createOrJoinCallback(createOrJoinUser, code, session);
    }
}

void qvNetServiceHandlerSessionMaster::OnSessionInfoAnswer(uint32_t gameId, const qvNetSessionFreeRide* session) {
    if (sessionInfoCallback) {
        sessionInfoCallback(sessionInfoUser, gameId, session);
    }
}
