/*
 * Keeps a table of session members in step between a host and its clients. The host answers join
 * requests with the whole table and tells the other clients of arrivals and departures. A client
 * fills its own table from that answer and from later notices, under the same indexes, with entry
 * 0 standing for the host. Messages reach OnAction through the action handlers, while Refresh
 * drives re-sends, keep-alives and time-outs and so must be called regularly. Attach has to supply
 * the session and table first. A small echo handler, independent of the session, follows at the
 * end.
 */
#include "qvNet/qvNetServiceHandlerSession.h"

#include <cstring>
#include <iterator>

#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysTime.h"

namespace {

// The id is computed from the name, so changing a text changes the message id that both sides must
// agree on.
#define SESSION_TEXT(symbol, name) inline constexpr qvNetText symbol{name, qvStoreCRC16Text(name), name}
SESSION_TEXT(kKeepAlive, "R_KEEPALIVE");
SESSION_TEXT(kJoinRequest, "R_JOIN_SESSION_REQUEST");
SESSION_TEXT(kLeaveRequest, "R_LEAVE_SESSION_REQUEST");
SESSION_TEXT(kJoinAnswer, "A_JOIN_REQUEST");
SESSION_TEXT(kNotifyJoin, "R_NOTIFY_JOIN_SESSION");
SESSION_TEXT(kNotifyDelete, "R_NOTIFY_DELETE_SESSION");
#undef SESSION_TEXT
constexpr const qvNetText* kSessionTexts[] = {&kKeepAlive, &kJoinRequest, &kLeaveRequest,
                                              &kJoinAnswer, &kNotifyJoin,  &kNotifyDelete};
// These two ids are not in the registered table. They travel as plain datagrams, handled at the
// end of OnRequest, and not as actions.
constexpr uint16_t kQueryLocal = qvStoreCRC16Text("qvNetServiceHandlerSession::r_query_local_session(string)");
constexpr uint16_t kAnswerLocal = qvStoreCRC16Text("qvNetServiceHandlerSession::a_query_local_session(object=NULL)");

}  // namespace

bool qvNetSessionActionHandler::OnIncomingAction(const qvNetClient& from, qvStore& payload, uint32_t, uint32_t) {
    return owner && owner->OnAction(*this, from, payload);
}

qvNetServiceHandlerSession::qvNetServiceHandlerSession(const char* name_) : qvNetServiceHandler(name_) {
    classid = kTextSessionClass.id;
    qvNetRegisterTexts(kSessionTexts, static_cast<int>(std::size(kSessionTexts)));
    joinAction.name = "joinActionRequest";
    keepAliveAction.name = "keepAliveAction";
    // The static callbacks get nothing but the action, and find the session again through its
    // owner.
    joinAction.owner = this;
    keepAliveAction.owner = this;
    keepAliveAction.retries = 3;
    joinAction.SetParentHandler(this);
    keepAliveAction.SetParentHandler(this);
}

qvNetServiceHandlerSession::~qvNetServiceHandlerSession() { Attach(nullptr, nullptr, 0, false, 0); }

// Only the pointers are kept, so the session and the table must outlive the attachment. A null
// table forces the count to 0 whatever size is passed, which keeps every loop over the entries
// away from it.
void qvNetServiceHandlerSession::Attach(qvNetSession* session, qvNetSessionClientEntry* table, int size, bool host,
                                        uint16_t local) {
    current = session;
    clients = table;
    clientCount = table ? size : 0;
    isHost = host;
    localIndex = local;
    for (int i = 0; i < clientCount; ++i) {
        clients[i].action.owner = this;
        clients[i].action.SetParentHandler(this);
    }
}

// A member is known by address and port together, so two clients behind one address stay apart.
// Returns -1 when none matches.
int qvNetServiceHandlerSession::FindEntry(const qvNetClient& from) const {
    for (int i = 0; i < clientCount; ++i) {
        if (clients[i].Occupied() && clients[i].client.address.ip == from.ip &&
            clients[i].client.address.port == from.port) {
            return i;
        }
    }
    return -1;
}

// Counts afresh from the table and does not step a counter, so a repeated notice for the same
// index cannot skew the number.
void qvNetServiceHandlerSession::Recount() {
    if (!current) {
        return;
    }
    int users = 0;
    for (int i = 0; i < clientCount; ++i) {
        users += clients[i].Occupied() ? 1 : 0;
    }
    current->users = static_cast<uint8_t>(users);
}

void qvNetServiceHandlerSession::Free(int index) {
    clients[index].client.address.ip = 0;
    clients[index].client.address.port = 0;
    clients[index].keepAlive = 0.0f;
}

// Starts at 1 because entry 0 is the host itself, and skips the member the notice is about. Each
// client is told through the action of its own entry, so one slow peer does not hold up the
// notices to others.
void qvNetServiceHandlerSession::NotifyOthers(int index, bool joined) {
    for (int i = 1; i < clientCount; ++i) {
        if (i == index || !clients[i].Occupied()) {
            continue;
        }
        qvNetSessionActionHandler& action = clients[i].action;
        action.begin_write(joined ? kNotifyJoin.id : kNotifyDelete.id);
        action.push_ushort(static_cast<uint16_t>(index));
        if (joined) {
            clients[index].client.Serialize();
            action.push_object(clients[index].client);
        }
        action.end();
        // The first call that fails ends the round and leaves its mark in sessionState.
        if (action.CallAction(clients[i].client.address, nullptr) != 0) {
            sessionState = kActionSendFailed;
            return;
        }
    }
}

void qvNetServiceHandlerSession::JoinRequest(qvNetSessionActionHandler& handler, const qvNetClient& from,
                                             qvStore& payload) {
    qvStore& answer = handler.answer;
    answer.begin_write(kJoinAnswer.id);
    // Starts the answer over and sends the single byte 0, which cb_Join turns into error 1.
    auto refuse = [&answer] {
        answer.begin_write(kJoinAnswer.id);
        answer.push_byte(0);
    };
    char wanted[kSessionNameBytes] = {};
    payload.pop_string_noalloc(wanted, kSessionNameBytes - 1);
    // The order matters: the session must exist before its name is compared, and AcceptJoin sees
    // the payload only after the name has been read from it.
    if (!current || !isHost || payload.has_error() || strcmp(wanted, current->name) != 0 || !AcceptJoin(from, payload)) {
        refuse();
        return;
    }
    // A client already in the table keeps its entry. It gets the full answer again, but nobody is
    // notified and the count stays as it is.
    int index = FindEntry(from);
    if (index < 0) {
        // Finds the lowest free entry: with 0 and 1 taken and 2 free, index goes -1, -1, 2 and the
        // loop stops. A full table leaves it at -1.
        for (int i = 0; i < clientCount && index < 0; ++i) {
            index = clients[i].Occupied() ? -1 : i;
        }
        if (index < 0 || clients[index].client.PopFrom(payload) != 0) {
            refuse();
            return;
        }
        // The address the request came from replaces whatever the client wrote about itself,
        // because FindEntry compares later messages with it.
        clients[index].client.address.ip = from.ip;
        clients[index].client.address.port = from.port;
        // The keep-alive time starts now. Left at the 0 that Free writes, it could make Refresh
        // drop the newcomer at once.
        clients[index].keepAlive = qvSysGetTime();
        NetLogPrintf("JoinRequest set keep alive time for client %d at %f", index,
                     static_cast<double>(clients[index].keepAlive));
        Recount();
        NotifyOthers(index, true);
        OnClientAdded(index);
        NetLogPrintf("OnJoinSessionAnswer JoinRequest %d", index);
    }
    answer.push_byte(1);
    // The newcomer's own index comes first, then pairs of index and member up to the end of the
    // message. OnJoinSessionAnswer reads them in this order.
    answer.push_ushort(static_cast<uint16_t>(FindEntry(from) >= 0 ? FindEntry(from) : 0xFFFF));
    for (int i = 0; i < clientCount; ++i) {
        if (clients[i].Occupied()) {
            clients[i].client.Serialize();
            answer.push_ushort(static_cast<uint16_t>(i));
            answer.push_object(clients[i].client);
        }
    }
}

// True means the message belongs to the session, even when it changes nothing; false is kept for
// unknown ids. A join is handled before the table check because it must fill in an answer even
// when it is refused.
bool qvNetServiceHandlerSession::OnAction(qvNetSessionActionHandler& handler, const qvNetClient& from,
                                          qvStore& payload) {
    const uint16_t id = payload.id;
    if (id == kJoinRequest.id) {
        JoinRequest(handler, from, payload);
        return true;
    }
    if (id != kLeaveRequest.id && id != kNotifyJoin.id && id != kKeepAlive.id && id != kNotifyDelete.id) {
        return false;
    }
    if (!clients) {
        return true;  // no table attached: nothing to change
    }
    if (id == kLeaveRequest.id || id == kKeepAlive.id) {
        // The sender is found by its address and sends no index, so a client can leave or renew
        // only its own entry.
        const int index = FindEntry(from);
        if (index >= 0 && id == kKeepAlive.id) {
            clients[index].keepAlive = qvSysGetTime();
        } else if (index >= 0) {
            Free(index);
            Recount();
            OnClientRemoved(index);
            NotifyOthers(index, false);
        }
        return true;
    }
    // The index comes from the network, so it is checked against the table size before any entry
    // is touched.
    const uint16_t index = payload.pop_ushort();
    if (payload.has_error() || index >= clientCount) {
        return true;
    }
    if (id == kNotifyJoin.id) {
        if (clients[index].client.PopFrom(payload) != 0) {
            Free(index);
            return true;
        }
        Recount();
        OnClientAdded(index);
        NetLogPrintf("OnNotifyJoin OnClientAdded %d", index);
    } else {
        Free(index);
        Recount();
        OnClientRemoved(index);
    }
    return true;
}

void qvNetServiceHandlerSession::OnJoinSessionAnswer(uint32_t error, qvStore& answer, const qvNetClient& from) {
    if (error == 0 && clients) {
        localIndex = answer.pop_ushort();
        // Each round takes one index and one member. A bad index or a member that cannot be read
        // ends the loop, and the entries taken before it stay.
        while (answer.can_read()) {
            const uint16_t index = answer.pop_ushort();
            if (answer.has_error() || index >= clientCount) {
                break;
            }
            if (clients[index].client.PopFrom(answer) != 0) {
                Free(index);
                break;
            }
            // The host's entry gets the address its answer came from, which is where Refresh sends
            // the keep-alives.
            if (index == 0) {
                clients[0].client.address.ip = from.ip;
                clients[0].client.address.port = from.port;
            }
            OnClientAdded(index);
            NetLogPrintf("OnJoinSessionAnswer OnClientAdded %d", index);
        }
        Recount();
    }
    if (joinCallback) {
        joinCallback(joinUser, error);
    }
}

void qvNetServiceHandlerSession::cb_Join(qvNetServiceHandlerAction* action, const qvNetClient& target) {
    auto* handler = static_cast<qvNetSessionActionHandler*>(action);
    qvNetServiceHandlerSession* self = handler->owner;
    // joinPending is already false when Refresh has reported the time-out, so a late result is
    // dropped and the caller hears once.
    if (!self || !self->joinPending) {
        return;
    }
    self->joinPending = false;
    const bool answered = action->GetState() == kActionAnswered && action->answer.begin_read_id(kJoinAnswer.id) == 0;
    const uint8_t accepted = answered ? action->answer.pop_byte() : 0;
    // An accepted join gives 0 and a refused one 1. Without a usable answer the action's own state
    // is passed on, or kActionTimedOut if that state is 0.
    const uint32_t error = !answered ? (action->GetState() ? action->GetState() : kActionTimedOut) : (accepted ? 0 : 1);
    self->OnJoinSessionAnswer(error, action->answer, target);
}

int qvNetServiceHandlerSession::Join(const qvNetClient& host, const char* sessionName, qvNetSessionClient& local,
                                     JoinCallback callback, void* user) {
    joinCallback = callback;
    joinUser = user;
    local.Serialize();
    joinAction.begin_write(kJoinRequest.id);
    joinAction.push_string(sessionName ? sessionName : "");
    joinAction.push_object(local);
    joinAction.end();
    // Set before the call, because cb_Join ignores any result while this is false.
    joinPending = true;
    joinStart = qvSysGetTime();
    return joinAction.CallAction(host, &qvNetServiceHandlerSession::cb_Join);
}

void qvNetServiceHandlerSession::cb_KeepAlive(qvNetServiceHandlerAction* action, const qvNetClient&) {
    qvNetServiceHandlerSession* self = static_cast<qvNetSessionActionHandler*>(action)->owner;
    // A keep-alive that was answered needs no action. A failed one means the host is lost, but
    // only if dropSwitch is on.
    if (!self || !(action->GetState() & kActionFailedBit) || !self->dropSwitch) {
        return;
    }
    NetLogPrintf("qvNetServiceHandlerSession cb_KeepAlive error 0x%08X at %f", static_cast<unsigned>(action->GetState()),
                 static_cast<double>(qvSysGetTime()));
    // The hook runs while the session is still set. Clearing it afterwards stops the keep-alives
    // and the work of the actions in Refresh.
    self->OnHostLost();
    self->current = nullptr;
}

int qvNetServiceHandlerSession::Refresh() {
    const float now = qvSysGetTime();
    // The actions are driven only while a session is attached. The join time-out below does not
    // depend on it.
    if (current) {
        joinAction.Refresh();
        keepAliveAction.Refresh();
        for (int i = 0; i < clientCount; ++i) {
            if (clients[i].Occupied()) {
                clients[i].action.Refresh();
            }
        }
    }
    if (joinPending && joinStart + kSessionJoinTimeOut < now) {
        joinPending = false;
        // sessionState shows the time-out during the callback and is cleared right after.
        sessionState = kActionTimedOut;
        if (joinCallback) {
            joinCallback(joinUser, sessionState);
        }
        sessionState = 0;
    }
    // Only a client sends keep-alives, and a new one waits until the previous has ended, so no two
    // are under way at once.
    if (current && !isHost && clientCount > 0 && clients[0].Occupied() &&
        (keepAliveAction.GetState() == kActionIdle || keepAliveAction.IsDone()) &&
        lastKeepAlive + kSessionKeepAlivePeriod < now) {
        keepAliveAction.begin_write(kKeepAlive.id);
        keepAliveAction.end();
        keepAliveAction.CallAction(clients[0].client.address, &qvNetServiceHandlerSession::cb_KeepAlive);
        lastKeepAlive = now;
    }
    if (current && isHost && dropSwitch) {
        for (int i = 0; i < clientCount; ++i) {
            // The host's own entry is left out, since no keep-alive message ever renews it.
            if (i != localIndex && clients[i].Occupied() && clients[i].keepAlive + kSessionKeepAliveDrop < now) {
                NetLogPrintf("Refresh delete client %d at %f", i, static_cast<double>(now));
                // Freed before the others are told, so the count and the hook already see the
                // table without this client.
                Free(i);
                Recount();
                OnClientRemoved(i);
                NotifyOthers(i, false);
            }
        }
    }
    return 0;
}

int qvNetServiceHandlerSession::OnRequest(qvStore& store, const qvNetClient& from) {
    if (joinAction.OnRequest(store, from) == 0 || keepAliveAction.OnRequest(store, from) == 0) {
        return 0;
    }
    for (int i = 0; i < clientCount; ++i) {
        // An earlier handler may have read part of the message, so each one starts from the
        // beginning.
        store.rewind();
        if (clients[i].Occupied() && clients[i].action.OnRequest(store, from) == 0) {
            return 0;
        }
    }
    store.rewind();
    // Only a host with a session answers the query. Serialize comes last, so it runs just for a
    // matching message.
    if (store.id == kQueryLocal && isHost && current && current->Serialize() == 0) {
        NetLogPrintf("OnRequest() CRC_R_QUERY_LOCAL_SESSION");
        qvStoreDatagram answer;
        answer.begin_write(kAnswerLocal);
        answer.push_object(current->GetStore());
        answer.end();
        ServiceSend(from, answer);
        return 0;
    }
    return -1;
}

// Both messages are built once and sent unchanged each time; neither carries anything behind its
// id.
qvNetServiceHandlerEcho::qvNetServiceHandlerEcho(const char* name_) : qvNetServiceHandler(name_) {
    request.begin_write(kTextREcho.id);
    answer.begin_write(kTextAEcho.id);
}

// One echo is tracked at a time: a new call replaces the peer and callback of the one before. If
// the send fails, the state stays at waiting, so Refresh still reports a time-out later.
int qvNetServiceHandlerEcho::Echo(const qvNetClient& to, Callback done, void* user_) {
    peer = to;
    callback = done;
    user = user_;
    echoState = kActionWaiting;
    sendTime = qvSysGetTime();
    return ServiceSend(to, request) < 0 ? -1 : 0;
}

int qvNetServiceHandlerEcho::Refresh() {
    if (echoState == kActionWaiting && sendTime + kEchoTimeOut < qvSysGetTime()) {
        echoState = kActionTimedOut;
        if (callback) {
            callback(user, echoState, peer);
        }
        echoState = kActionIdle;
    }
    return 0;
}

int qvNetServiceHandlerEcho::OnRequest(qvStore& store, const qvNetClient& from) {
    // Requests are answered in any state, even while an echo of our own is waiting.
    if (store.id == kTextREcho.id) {
        ServiceSend(from, answer);
        return 0;
    }
    // Only the first answer counts. It moves the state out of waiting, which also keeps Refresh
    // from reporting a time-out.
    if (store.id == kTextAEcho.id && echoState == kActionWaiting) {
        echoState = kActionAnswered;
        if (callback) {
            callback(user, echoState, from);
        }
        return 0;
    }
    return -1;
}
