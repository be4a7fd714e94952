/*
 * Runs both sides of a request and answer exchange over datagrams that may be lost. The caller's
 * side moves from CallAction to waiting, then through OnAnswer or a timeout in Refresh to
 * Complete, which returns it to idle. The answering side goes through OnCall, which lets
 * OnIncomingAction fill the answer and then sends it. Kept answers sit in a fixed array, with
 * those in use threaded on a list until they are acknowledged or expire. The transport must be
 * updated regularly, since re-sends and expiry happen only in Refresh.
 */
#include "qvNet/qvNetServiceHandlerAction.h"

#include <new>

#include "qvNet/qvNetService.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysTime.h"

uint32_t g_qvNetActionInterval = 1000;
uint32_t g_qvNetActionRetries = 5;

namespace {
// Tick counts wrap: a deadline is passed when the signed difference says so.
bool Later(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) > 0; }
}  // namespace

// The interval and re-send count are copied here, so a later change of the globals reaches only
// actions built after it.
qvNetServiceHandlerAction::qvNetServiceHandlerAction(const char* name_, const qvNetClient* filter_)
    : qvNetServiceHandler(name_, filter_), interval(g_qvNetActionInterval), retries(g_qvNetActionRetries) {
    classid = kTextActionClass.id;
}

qvNetServiceHandlerAction::~qvNetServiceHandlerAction() { FreeAnswerCache(); }

bool qvNetServiceHandlerAction::OnIncomingAction(const qvNetClient&, qvStore&, uint32_t, uint32_t) { return false; }

void qvNetServiceHandlerAction::Complete() {
    // The state goes idle last because the routine and OnActionComplete read from it whether the
    // call was answered or timed out.
    if (oncomplete) {
        oncomplete(this, target);
    }
    OnActionComplete();
    state = kActionIdle;
}

int qvNetServiceHandlerAction::CallAction(const qvNetClient& to, qvNetActionComplete routine) {
    qvNetService* transport = GetService();
    if (!transport) {
        state = kActionNoTransport;
        if (routine) {
            routine(this, to);
        }
        return -1;
    }
    state = kActionWaiting;
    senttime = qvSysTickCount();
    sendcount = 0;
    target.CopyFrom(to);
    netbufferid = 0;
    requestkind = kTextRCallAction.id;
    // The transport hands out the ids, so actions that share it draw from one counter and can tell
    // their answers apart.
    requestid = transport->NextRequestId();
    oncomplete = routine;
    // The message is built once and has to stay untouched while the call waits: Refresh sends this
    // same image again, with the same id, so the peer can recognise a repeat. The second number
    // tells the peer the re-send span, 1000 * 5 = 5000 with the defaults.
    outgoing.begin_write(kTextRCallAction.id);
    outgoing.push_uint(requestid);
    outgoing.push_uint(interval * retries);
    outgoing.push_object(*this);
    if (outgoing.has_error() || ServiceSend(target, outgoing) == -1) {
        NetLogPrintf("**WARNING** in qvNetServiceHandlerAction::CallAction()=>ServiceSend() returned QVSOCKET_ERROR");
        state = kActionSendFailed;
        if (oncomplete) {
            oncomplete(this, target);
        }
        return -1;
    }
    return 0;
}

int qvNetServiceHandlerAction::CallActionUnreliable(const qvNetClient& to) {
    if (!GetService()) {
        state = kActionNoTransport;
        if (oncomplete) {
            oncomplete(this, to);
        }
        return -1;
    }
    // No request id travels with this kind, so the peer sends no answer and nothing here waits or
    // re-sends.
    outgoing.begin_write(kTextRCallActionUnreliable.id);
    outgoing.push_object(*this);
    if (outgoing.has_error()) {
        return -1;
    }
    return ServiceSend(to, outgoing) == -1 ? -1 : 0;
}

int qvNetServiceHandlerAction::Refresh() {
    const bool calling = (state & kActionWaiting) != 0 && requestkind == kTextRCallAction.id;
    if (!calling && !cachefirst) {
        return 0;  // nothing timed: the clock is not read
    }
    // This tick may be slightly older than senttime when the call was made during the same walk;
    // the signed comparison in Later then simply reports the deadline as not reached.
    const uint32_t now = RefreshTick();
    ExpireAnswers(now);
    // Deadlines count from the first send, so late updates do not add up. With 1000 and 5,
    // re-sends fall due just after 1000, 2000, 3000, 4000 and 5000 ms, and the timeout just after
    // 6000, which leaves the last re-send a full interval to be answered.
    if (!calling || !Later(now, senttime + interval * (sendcount + 1))) {
        return 0;
    }
    if (sendcount >= retries) {
        state = kActionTimedOut;
        netbufferid = 0;
        Complete();
        return 0;
    }
    ++sendcount;
    ServiceSend(target, outgoing);
    return 0;
}

int qvNetServiceHandlerAction::OnRequest(qvStore& store, const qvNetClient& from) {
    const uint16_t kind = store.id;
    if (kind == kTextRCallActionUnreliable.id) {
        return OnCall(store, from, false);
    }
    if (kind == kTextRCallAction.id) {
        return OnCall(store, from, true);
    }
    if (kind == kTextACallAction.id || kind == kTextACallActionWithNetBufferId.id) {
        return OnAnswer(store, from, kind == kTextACallActionWithNetBufferId.id);
    }
    if (kind == kTextECallActionAck.id) {
        return OnAckMessage(store, from);
    }
    return -1;
}

int qvNetServiceHandlerAction::OnCall(qvStore& store, const qvNetClient& from, bool reliable) {
    // Handlers are offered the same store in turn, so an earlier one may have moved its read
    // position.
    store.rewind();
    uint32_t id = 0;
    uint32_t timeout = 0;
    if (reliable) {
        id = store.pop_uint();
        timeout = store.pop_uint();
    }
    if (!store.pop_object_noalloc(incoming)) {
        return 0;  // no payload: nothing to run
    }
    // Each call answers afresh: a net buffer named for an earlier call is not named again.
    answer.clear();
    netbufferid = 0;
    netbuffersize = 0;
    // False passes the call on to the next handler without answering. An override writes its reply
    // into answer and may set the net buffer fields, which were cleared just before so that they
    // describe this call alone.
    if (!OnIncomingAction(from, incoming, id, timeout)) {
        return -1;
    }
    if (!reliable || id == 0) {
        return 0;
    }
    if (netbufferid != 0) {
        // The payload has been dealt with by now, so its store is reused to build the reply. The
        // net buffer form carries the id, the buffer's id and its size, in the order OnAnswer
        // reads them.
        incoming.begin_write(kTextACallActionWithNetBufferId.id);
        incoming.push_uint(id);
        incoming.push_uint(netbufferid);
        incoming.push_uint(netbuffersize);
    } else {
        incoming.begin_write(kTextACallAction.id);
        incoming.push_uint(id);
    }
    if (answer.position > 0) {
        incoming.push_object(answer);
    }
    ServiceSend(from, incoming);
    return 0;
}

int qvNetServiceHandlerAction::OnAnswer(qvStore& store, const qvNetClient& from, bool withNetBuffer) {
    // Returning -1 leaves the message for other actions on the transport, one of which may be
    // waiting for this id. A repeated answer that arrives after completion finds the state idle
    // and is passed on as well.
    if (state != kActionWaiting) {
        return -1;
    }
    store.rewind();
    const uint32_t id = store.pop_uint();
    if (store.has_error() || id != requestid) {
        return -1;
    }
    if (withNetBuffer) {
        netbufferid = store.pop_uint();
        netbuffersize = store.pop_uint();
    } else {
        netbufferid = 0;
        netbuffersize = 0;
    }
    if (store.has_error()) {
        netbufferid = 0;
        return -1;
    }
    if (id != 0) {
        // The answer store serves as scratch space for the acknowledgement, which must be sent
        // before the store is cleared to take the received payload.
        answer.begin_write(kTextECallActionAck.id);
        answer.push_uint(id);
        ServiceSend(from, answer);
    }
    state = kActionAnswered;
    answer.clear();
    if (store.can_read()) {
        store.pop_object_noalloc(answer);
    }
    Complete();
    return 0;
}

int qvNetServiceHandlerAction::OnAckMessage(qvStore& store, const qvNetClient& from) {
    store.rewind();
    const uint32_t id = store.pop_uint();
    if (store.has_error()) {
        return -1;
    }
    // Both sender and id must match, because each caller numbers its own requests and two peers
    // can use the same id.
    if (qvNetAnswerCacheEntry* entry = FindCachedAnswer(from, id)) {
        FreeEntry(entry);
        NetLogPrintf("qvNetServiceHandlerAction::OnRequest()=>CRC_E_CALLACTION_ACK received for client=%s requestID=%d",
                     from.ToString(), static_cast<int>(id));
    }
    OnAck(from, id);
    return 0;
}

bool qvNetServiceHandlerAction::SetupAnswerCache(int count) {
    // The old entries go first, with any answers they hold, so entry pointers obtained earlier are
    // no longer valid. If allocation fails the size stays 0, and StoreAnswer then finds no entry.
    FreeAnswerCache();
    if (count <= 0) {
        return false;
    }
    cache = new (std::nothrow) qvNetAnswerCacheEntry[static_cast<size_t>(count)];
    if (!cache) {
        return false;
    }
    cachesize = count;
    return true;
}

void qvNetServiceHandlerAction::FreeAnswerCache() {
    delete[] cache;
    cache = nullptr;
    cachesize = 0;
    cacheused = 0;
    cachefirst = nullptr;
    cachelast = nullptr;
    cachecursor = 0;
}

qvNetAnswerCacheEntry* qvNetServiceHandlerAction::StoreAnswer(const qvNetClient& from, uint32_t id, uint32_t) {
    // The search resumes where the last one stopped and looks at each entry at most once: with 4
    // entries and the cursor at 3 it tries 3, 0, 1, 2. The id passed in must not be 0, since that
    // marks an entry as free.
    for (int looked = 0; looked < cachesize; ++looked) {
        const int index = cachecursor;
        cachecursor = (cachecursor + 1) % cachesize;
        qvNetAnswerCacheEntry& entry = cache[index];
        if (entry.requestid != 0) {
            continue;
        }
        entry.client.CopyFrom(from);
        entry.requestid = id;
        // The sum may wrap: 4294963200 + 5000 gives 904, and Later still counts tick 4294963456 as
        // before it.
        entry.expiry = qvSysTickCount() + kActionCacheLifeMs;
        entry.message.clear();
        entry.prev = cachelast;
        entry.next = nullptr;
        (cachelast ? cachelast->next : cachefirst) = &entry;
        cachelast = &entry;
        ++cacheused;
        return &entry;
    }
    return nullptr;
}

// Call this once the answer is written: StoreAnswer reserves the entry with an empty message, and
// only this fills it.
void qvNetServiceHandlerAction::CopyAnswerToCache(qvNetAnswerCacheEntry* entry) {
    if (entry) {
        entry->message.CopyFrom(answer);
        entry->netbufferid = netbufferid;
        entry->netbuffersize = netbuffersize;
    }
}

qvNetAnswerCacheEntry* qvNetServiceHandlerAction::FindCachedAnswer(const qvNetClient& from, uint32_t id) {
    if (id == 0) {
        return nullptr;
    }
    const uint32_t now = qvSysTickCount();
    for (qvNetAnswerCacheEntry* entry = cachefirst; entry; entry = entry->next) {
        // The expiry is tested here too, as an entry stays listed past its time until the next
        // Refresh frees it.
        if (entry->requestid == id && entry->client.Equals(from) && !Later(now, entry->expiry)) {
            return entry;
        }
    }
    return nullptr;
}

void qvNetServiceHandlerAction::CopyCachedAnswer(const qvNetAnswerCacheEntry* entry) {
    if (entry) {
        // This restores the fields OnCall builds its reply from, so a kept answer can go out again
        // the same way as a new one.
        answer.CopyFrom(entry->message);
        netbufferid = entry->netbufferid;
        netbuffersize = entry->netbuffersize;
    }
}

// The entry must be in use: nothing checks it, and unlinking a free one would overwrite both ends
// of the list. Its memory stays in the array for reuse.
void qvNetServiceHandlerAction::FreeEntry(qvNetAnswerCacheEntry* entry) {
    (entry->prev ? entry->prev->next : cachefirst) = entry->next;
    (entry->next ? entry->next->prev : cachelast) = entry->prev;
    entry->prev = nullptr;
    entry->next = nullptr;
    entry->requestid = 0;
    --cacheused;
}

void qvNetServiceHandlerAction::ExpireAnswers(uint32_t now) {
    for (qvNetAnswerCacheEntry* entry = cachefirst; entry;) {
        // The next entry is read first because FreeEntry clears the link.
        qvNetAnswerCacheEntry* next = entry->next;
        if (Later(now, entry->expiry)) {
            FreeEntry(entry);
        }
        entry = next;
    }
}
