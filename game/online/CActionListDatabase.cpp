/*
 * Sends the user database its requests as pool actions and turns completed actions into state,
 * listener calls or a garage transfer. Each send begins a message, pushes its fields in wire order
 * and returns the request id that comes back with the answer. OnActionComplete settles failures
 * first, then picks the answer by its leading id. A login, delete or exchange answer may announce
 * driver data: StartGarageTransfer fetches it and OnTransferComplete hands it to the player hooks.
 * All state is static and shared, so one garage transfer runs at a time.
 */
#include "online/CActionListDatabase.h"

#include <cstdio>
#include <cstring>

#include "online/DatabaseTexts.h"
#include "online/DriveInRecord.h"
#include "online/DriverIdentity.h"
#include "online/GServiceOnline.h"
#include "p2p/CP2PGameService.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysTime.h"

CDatabaseListener* CActionListDatabase::listener = nullptr;
CDatabasePlayerHooks CActionListDatabase::hooks;
bool CActionListDatabase::loginDataReceived = false;
bool CActionListDatabase::loginFinished = false;
char CActionListDatabase::loginText[kLoginTextSize] = {};
uint32_t CActionListDatabase::serverTimeSeconds = 0;
uint64_t CActionListDatabase::serverClockLocalMs = 0;
uint32_t CActionListDatabase::userId = 0;
uint32_t CActionListDatabase::teamId = 0;
int64_t CActionListDatabase::teamSpotHash = 0;
void (*CActionListDatabase::onDriverDataReceived)() = nullptr;
CDatabaseDriverInfo CActionListDatabase::otherDriver;
std::vector<CDatabaseAdvert> CActionListDatabase::adverts;
std::vector<uint8_t> CActionListDatabase::rankings;

namespace {

constexpr uint32_t kLoginRetries = 4;
constexpr uint32_t kLoginIntervalMs = 1500;
constexpr uint32_t kDriverInfosRetries = 1;
constexpr uint32_t kDriverInfosIntervalMs = 5000;
// One below the 51-byte arrays of CDatabaseAdvert: 50 characters and the terminating zero fit.
constexpr int kAdvertTextMax = 50;

// A pool action bound to the peer-to-peer service's transport, its message begun; none when the pool
// has no free action.
CActionItem* Begin(uint16_t id) {
    CP2PGameService& service = GetP2PGameService();
    CActionItem* item = service.AllocAction();
    if (!item) {
        return nullptr;
    }
    // No request object is tied to the action; callers recognise the answer by its request id, so
    // they keep that id and not the item.
    item->request = nullptr;
    // Opens the message that Send closes with end(); the fields of a request must be pushed
    // between the two.
    item->begin_write(id);
    return item;
}

// Must run before Send. Sends that skip it keep the retry count and interval the action had when
// it left the pool.
void Retries(CActionItem* item, uint32_t retries, uint32_t intervalMs) {
    item->retries = retries;
    item->interval = intervalMs;
}

// Sends the written action; its request id, or -1 when the send failed at once.
int Send(CActionItem* item, const qvNetClient& to) {
    item->end();
    if (item->SendAction(to) != 0) {
        return -1;
    }
    // OnActionComplete casts the id the same way, so a listener can compare its value with this
    // one directly.
    return static_cast<int>(item->requestid);
}

// Without a listener the answer is dropped and not kept for later, so the listener has to be
// registered before the answer comes in.
void Report(uint16_t answerId, uint8_t result, int requestId) {
    if (CActionListDatabase::listener) {
        CActionListDatabase::listener->OnAnswer(answerId, result, requestId);
    }
}

void SetOnline(bool value) {
    if (CActionListDatabase::hooks.setOnline) {
        CActionListDatabase::hooks.setOnline(value);
    }
}

// A failure of one of these three ids ends the login. The login-changed message is not among them:
// its failure reaches the listener but leaves the login state alone.
bool IsLoginMessage(uint16_t id) { return id == kDbRLogin.id || id == kDbRLoginChkSave.id || id == kDbRLoginPc.id; }

}  // namespace

// ---- sends ----

int CActionListDatabase::SendLogin(const qvNetClient& to, const char* name, const char* password, uint8_t flag) {
    NetLogPrintf("SendLogin");
    CActionItem* item = Begin(kDbRLoginPc.id);
    if (!item) {
        return -1;
    }
    Retries(item, kLoginRetries, kLoginIntervalMs);
    // A null name or password goes out as an empty string, so the message keeps its six fields in
    // the same order whatever the caller passes.
    item->push_string(name ? name : "");
    item->push_string(password ? password : "");
    item->push_uint(static_cast<uint32_t>(GServiceOnline::GetCountryIndex()));
    // Widened to 64 bits by way of a signed type, so a signed id of -1 goes out with all 64 bits
    // set.
    item->push_ulonglong(static_cast<uint64_t>(static_cast<int64_t>(GetOnlineService().profileId)));
    item->push_byte(flag);
    // Whatever loginText holds at this moment is sent, so it must be set before the call and after
    // Reset, which empties it.
    item->push_string(loginText);
    return Send(item, to);
}

int CActionListDatabase::SendLoginChanged(const qvNetClient& to, const char* text) {
    NetLogPrintf("SendLoginChanged");
    CActionItem* item = Begin(kDbRLoginChanged.id);
    if (!item) {
        return -1;
    }
    Retries(item, kLoginRetries, kLoginIntervalMs);
    item->push_string(text ? text : "");
    item->push_ulonglong(static_cast<uint64_t>(static_cast<int64_t>(GetOnlineService().profileId)));
    return Send(item, to);
}

int CActionListDatabase::SendNewGame(const qvNetClient& to, uint32_t user) {
    // Raised before the request leaves; OnActionComplete lowers it when an answer with this same
    // message id arrives.
    if (hooks.setNewGameRequested) {
        hooks.setNewGameRequested(true);
    }
    CActionItem* item = Begin(kDbRNewGame.id);
    if (!item) {
        return -1;
    }
    item->push_uint(user);
    return Send(item, to);
}

int CActionListDatabase::SendDriverData(const qvNetClient& to, uint32_t user) {
    CActionItem* item = Begin(kDbRDriverData.id);
    if (!item) {
        return -1;
    }
    item->push_uint(user);
    return Send(item, to);
}

int CActionListDatabase::SendGetDriverInfos(const qvNetClient& to, int32_t user) {
    // -1 stands for no user here. It is turned away before Begin, so no pool action is used up,
    // and the parameter is signed so that the test works before the cast to the unsigned wire
    // field.
    if (user == -1) {
        return -1;
    }
    CActionItem* item = Begin(kDbRGetDriverInfos.id);
    if (!item) {
        return -1;
    }
    Retries(item, kDriverInfosRetries, kDriverInfosIntervalMs);
    item->push_uint(static_cast<uint32_t>(user));
    return Send(item, to);
}

int CActionListDatabase::SendNewCurrentCar(const qvNetClient& to, uint32_t user, uint16_t slot) {
    CActionItem* item = Begin(kDbRNewCurrentCar.id);
    if (!item) {
        return -1;
    }
    item->push_uint(user);
    item->push_ushort(slot);
    return Send(item, to);
}

int CActionListDatabase::SendDeleteCar(const qvNetClient& to, int32_t user, uint16_t slot) {
    // The same guard as in SendGetDriverInfos: without a user no action is taken from the pool.
    if (user == -1) {
        return -1;
    }
    CActionItem* item = Begin(kDbRDeleteCar.id);
    if (!item) {
        return -1;
    }
    item->push_uint(static_cast<uint32_t>(user));
    item->push_ushort(slot);
    return Send(item, to);
}

int CActionListDatabase::SendDirectSellVehicule(const qvNetClient& to, uint32_t user, uint16_t slot) {
    CActionItem* item = Begin(kDbRDirectSell.id);
    if (!item) {
        return -1;
    }
    item->push_uint(user);
    item->push_ushort(slot);
    return Send(item, to);
}

int CActionListDatabase::SendBuyVehicule(const qvNetClient& to, uint32_t user, uint16_t slot, uint32_t a, uint32_t b,
                                         uint32_t c, uint32_t d) {
    CActionItem* item = Begin(kDbRBuyVehicule.id);
    if (!item) {
        return -1;
    }
    item->push_uint(user);
    item->push_ushort(slot);
    item->push_uint(a);
    item->push_uint(b);
    item->push_uint(c);
    item->push_uint(d);
    return Send(item, to);
}

int CActionListDatabase::SendExchange(const qvNetClient& to, uint32_t a, const qvStore& first, uint32_t b,
                                      const qvStore& second) {
    CActionItem* item = Begin(kDbRExchange.id);
    if (!item) {
        return -1;
    }
    // The wire order is number, store, number, store, so each store follows the number passed just
    // before it.
    item->push_uint(a);
    item->push_object(first);
    item->push_uint(b);
    item->push_object(second);
    return Send(item, to);
}

int CActionListDatabase::SendRanking(const qvNetClient& to, uint32_t a, uint32_t b, int32_t user) {
    // Only the user is checked for -1; the other two values go out as they are given.
    if (user == -1) {
        return -1;
    }
    CActionItem* item = Begin(kDbRRanking.id);
    if (!item) {
        return -1;
    }
    item->push_uint(a);
    item->push_uint(b);
    item->push_uint(static_cast<uint32_t>(user));
    return Send(item, to);
}

int CActionListDatabase::SendSetRankingData(const qvNetClient& to, uint32_t a, uint32_t b, const void* bytes, int n) {
    CActionItem* item = Begin(kDbRSetRankingData.id);
    if (!item) {
        return -1;
    }
    item->push_uint(a);
    item->push_uint(b);
    // A null pointer forces the length to 0, so a stray n cannot make the push read from null:
    // null with n = 16 still sends an empty buffer.
    item->push_buffer(bytes, bytes ? n : 0);
    return Send(item, to);
}

int CActionListDatabase::SendRadios(const qvNetClient& to, uint32_t user) {
    CActionItem* item = Begin(kDbRRadios.id);
    if (!item) {
        return -1;
    }
    item->push_uint(user);
    return Send(item, to);
}

int CActionListDatabase::SendAdverts(const qvNetClient& to, uint32_t user) {
    CActionItem* item = Begin(kDbRAdverts.id);
    if (!item) {
        return -1;
    }
    item->push_uint(user);
    return Send(item, to);
}

// ---- answers ----

void CActionListDatabase::FinishLogin(bool online) {
    // Takes the online flag down on a refused or failed login and leaves it alone otherwise.
    // loginFinished is set last, so code that polls it finds the online flag already settled.
    if (!online) {
        SetOnline(false);
    }
    loginFinished = true;
}

bool CActionListDatabase::OnIncomingAction(CActionList& list, const qvNetClient& from, const qvStore& payload,
                                           uint32_t requestid) {
    // Request id 0 skips the lookup. A hit changes nothing but the log.
    if (requestid != 0 && list.listener.FindCachedAnswer(from, requestid)) {
        NetLogPrintf("CActionListDatabase::OnIncomingAction() => Cache Hit(from=%s,crc=0x%08X,reqid=%d)",
                     from.ToString(), static_cast<unsigned>(payload.id), static_cast<int>(requestid));
    }
    return false;
}

void CActionListDatabase::OnActionComplete(CActionItem* action) {
    const int requestId = static_cast<int>(action->requestid);
    // Failures are settled before the answer store is touched, so nothing below runs for an action
    // without a good answer.
    if (action->GetState() & kActionFailedBit) {
        // A login that the server never answered ends as the refused one does.
        if (IsLoginMessage(action->id)) {
            FinishLogin(false);
        }
        if (listener) {
            // This id is the request's, while a damaged drive-in answer below passes the answer's
            // id. The request id means the same in both cases, so match on that.
            listener->OnFailure(action->id, requestId);
        }
        return;
    }
    qvStore& answer = action->answer;
    // begin_read_id gives 0 when the store starts with the asked id, and the pops that follow read
    // what comes after it. The ids are tried one by one, and an answer that matches none of them
    // falls through without effect. The new-game answer carries the request's own id.
    if (answer.begin_read_id(kDbRNewGame.id) == 0) {
        if (hooks.setNewGameRequested) {
            hooks.setNewGameRequested(false);
        }
        return;
    }
    if (answer.begin_read_id(kDbALogin.id) == 0) {
        const uint8_t result = answer.pop_byte();
        // The login needs a result of exactly 1; the other answers take any non-zero result as
        // success. A missing byte counts as a refusal.
        if (answer.has_error() || result != 1) {
            FinishLogin(false);
            return;
        }
        const uint32_t serverTime = answer.pop_uint();
        const uint8_t hasData = answer.pop_byte();
        // Both fields are read into locals and checked before they are stored, so a cut-off answer
        // leaves the earlier server time in place.
        if (answer.has_error()) {
            FinishLogin(false);
            return;
        }
        serverTimeSeconds = serverTime;
        // The local clock at the moment the server time came in, from seconds to whole
        // milliseconds: 12.5 s is kept as 12500. At a local 15500 the server's clock has moved on
        // 3 seconds from serverTimeSeconds.
        serverClockLocalMs = static_cast<uint64_t>(CP2PGameService::GetHighResTimeSeconds() * 1000.0);
        if (hasData != 0) {
            // The login stays unfinished here: OnTransferComplete sets loginFinished when the data
            // has come or failed, and StartGarageTransfer does so itself when it finds no buffer.
            StartGarageTransfer(action, kGarageTransferLogin, kGarageLoginTimeoutMs,
                                "CActionListDatabase::OnActionComplete CRC_A_LOGIN no available buffer bank for size %u");
        } else {
            // An accepted login without driver data is complete at once. The garage's listeners
            // hear 0, and loginDataReceived is not raised.
            if (hooks.notifyGarage) {
                hooks.notifyGarage(0);
            }
            loginFinished = true;
        }
        return;
    }
    if (answer.begin_read_id(kDbALoginChanged.id) == 0) {
        // This answer has no result byte that is read; its arrival alone counts as success, so 1
        // is reported.
        Report(kDbALoginChanged.id, 1, requestId);
        return;
    }
    if (answer.begin_read_id(kDbADriverData.id) == 0) {
        const uint8_t result = answer.pop_byte();
        // The error flag is looked at after the pop, so an answer without its result byte is
        // reported as 0 and not as whatever the pop returned.
        Report(kDbADriverData.id, answer.has_error() ? 0 : result, requestId);
        return;
    }
    if (answer.begin_read_id(kDbAGetDriverInfos.id) == 0) {
        uint8_t result = answer.pop_byte();
        if (answer.has_error()) {
            result = 0;
        } else if (result != 0) {
            // Filled before the report, so the listener can read otherDriver from inside OnAnswer.
            // A zero result leaves the previous driver's values standing.
            otherDriver.userId = answer.pop_uint();
            answer.pop_string_noalloc(otherDriver.name, kDriverDataNameSize - 1);
            otherDriver.teamId = answer.pop_uint();
            otherDriver.teamSpotHash = answer.pop_longlong();
        }
        Report(kDbAGetDriverInfos.id, result, requestId);
        return;
    }
    // The drive-in's answers fill its record; a damaged one is reported as failed.
    for (const uint16_t id : {kDbACustomChallengeRequestCp.id, kDbACustomChallengeSetCp.id, kDbACustomChallengeSetTime.id}) {
        if (answer.begin_read_id(id) != 0) {
            continue;
        }
        uint8_t result = 0;
        // Two readers serve the three answers: the checkpoint request fills in times, while both
        // set answers share one reader, whose flag is true for the time answer and false for the
        // checkpoint answer.
        const bool ok = id == kDbACustomChallengeRequestCp.id
                            ? ReadDriveInCheckpointTimes(answer, GetDriveInRecord(), result)
                            : ReadDriveInRecordAnswer(answer, id == kDbACustomChallengeSetTime.id, GetDriveInRecord(),
                                                      result);
        if (!ok) {
            if (listener) {
                listener->OnFailure(id, requestId);
            }
            return;
        }
        // A readable answer is reported with the server's own result, which may be 0; OnFailure is
        // kept for answers that could not be read.
        Report(id, result, requestId);
        return;
    }
    if (answer.begin_read_id(kDbADeleteCar.id) == 0) {
        uint8_t result = answer.pop_byte();
        result = answer.has_error() ? 0 : result;
        if (result != 0) {
            StartGarageTransfer(action, kGarageTransferUpdate, kGarageTimeoutMs,
                                "CActionListDatabase::OnActionComplete CRC_A_DELETECAR no available buffer bank");
        }
        // Reported after the transfer has been started, so the new garage may still be on its way
        // when the listener hears of the deletion.
        Report(kDbADeleteCar.id, result, requestId);
        return;
    }
    if (answer.begin_read_id(kDbAAdverts.id) == 0) {
        NetLogPrintf("received CRC_A_ADVERTS %d", static_cast<int>(kDbAAdverts.id));
        // Rows run to the end of the answer without a count in front. Each is built in a local and
        // added once it has been read whole: an answer with two full rows and a cut third adds
        // two. The listener is not called.
        while (answer.can_read()) {
            CDatabaseAdvert row;
            row.id = answer.pop_ushort();
            answer.pop_string_noalloc(row.first, kAdvertTextMax);
            answer.pop_string_noalloc(row.second, kAdvertTextMax);
            if (answer.has_error()) {
                break;
            }
            adverts.push_back(row);
        }
        return;
    }
    if (answer.begin_read_id(kDbARanking.id) == 0) {
        // Keeps the bytes behind the id as a raw image and replaces the previous one. With
        // position 4 and size 104, rankings holds 100 bytes.
        rankings.assign(answer.data + answer.position, answer.data + answer.size);
        Report(kDbARanking.id, 1, requestId);
        return;
    }
    if (answer.begin_read_id(kDbASetScore.id) == 0) {
        NetLogPrintf("received CRC_A_SETSCORE");
        // Overwrites the same image as the ranking answer but makes no report, so a listener does
        // not learn of the change here.
        rankings.assign(answer.data + answer.position, answer.data + answer.size);
        return;
    }
    if (answer.begin_read_id(kDbAExchange.id) == 0) {
        const uint8_t result = answer.pop_byte();
        // As with a deleted car, a damaged or refused exchange starts no transfer and is reported
        // as 0.
        if (!answer.has_error() && result != 0) {
            StartGarageTransfer(action, kGarageTransferUpdate, kGarageTimeoutMs,
                                "CActionListDatabase::OnActionComplete CRC_A_EXCHANGE no available buffer bank");
        }
        Report(kDbAExchange.id, answer.has_error() ? 0 : result, requestId);
        return;
    }
}

void CActionListDatabase::StartGarageTransfer(CActionItem* action, int32_t kind, uint32_t timeoutMs,
                                              const char* noBufferText) {
    qvNetServiceNetBufferGarage& garage = GetGarageHandler();
    // Must come before GetBuffer below, which looks for room in the bank. Repeated calls add the
    // buffer just once.
    garage.AddReceiveBuffer();
    if (garage.received) {
        // A transfer still running gives way to the newer one: its buffer goes back to the bank.
        qvNetBufferBank::main().ReleaseBuffer(garage.receivedBufferId);
        garage.received = nullptr;
    }
    const uint32_t size = action->netbuffersize;
    // A net buffer id of 0 means that nothing was announced, so the bank is not asked. That case
    // and a bank without a fitting buffer end the same way.
    qvNetBuffer* buffer = action->netbufferid != 0 ? qvNetBufferBank::main().GetBuffer(size) : nullptr;
    if (!buffer) {
        NetLogPrintf(noBufferText, static_cast<unsigned>(size));
        // A login whose driver data has nowhere to go ends without it instead of waiting for ever.
        if (kind == kGarageTransferLogin) {
            loginDataReceived = false;
            loginFinished = true;
        }
        return;
    }
    // The caller picks the lifetime: 7000 ms for the login's data, 5000 ms after a deletion or an
    // exchange.
    buffer->SetLifetime(timeoutMs);
    buffer->size = size;
    // The handler lets go of the transport of an earlier transfer before it binds to the one this
    // action came through.
    garage.ReleaseService();
    garage.UseService(action->GetService());
    // A non-null pointer marks a transfer as running: a newer transfer, the completion and Reset
    // all go by it to decide whether a buffer has to be given back. The id stored below is what
    // the release needs.
    garage.received = buffer->data;
    garage.receivedSize = size;
    garage.receivedBufferId = buffer->id;
    // The data lands directly in the bank's buffer, where OnTransferComplete reads it in place, so
    // the buffer must stay claimed until then.
    garage.GetNetBuffer(action->target, action->netbufferid, buffer->data, size);
    garage.pendingKind = kind;
}

// ---- the garage transfer ----

qvNetServiceNetBufferGarage::qvNetServiceNetBufferGarage()
    : qvNetServiceNetBuffer("qvNetServiceNetBufferGarage"), storage(kDriverDataMaxBytes),
      receiveBuffer(storage.data(), kDriverDataMaxBytes) {}

// The bank was given the address of a member, so the buffer has to leave the bank before this
// object goes away.
qvNetServiceNetBufferGarage::~qvNetServiceNetBufferGarage() { RemoveReceiveBuffer(); }

void qvNetServiceNetBufferGarage::AddReceiveBuffer() {
    if (!inBank) {
        qvNetBufferBank::main().AddBuffer(&receiveBuffer);
        inBank = true;
    }
}

void qvNetServiceNetBufferGarage::RemoveReceiveBuffer() {
    if (inBank) {
        qvNetBufferBank::main().RemoveBuffer(&receiveBuffer);
        inBank = false;
    }
}

void qvNetServiceNetBufferGarage::OnTransferComplete(bool ok, uint32_t) {
    // The identity is read first, then the hook takes the rest, and only both together count as
    // taken. An unreadable identity, a missing hook and a hook that returns false all end like a
    // failed transfer.
    CDatabasePlayerHooks& hooks = CActionListDatabase::hooks;
    bool taken = false;
    if (ok && received) {
        qvStore store;
        // The store reads the bank's memory without owning it, which is why the buffer is released
        // only further down. The cast is there because the call takes a writable pointer.
        store.set_external_buffer(const_cast<uint8_t*>(received), static_cast<int>(receivedSize));
        DriverIdentity identity;
        // Reading the identity moves the store past it, so the hook finds the store at the start
        // of the garage data.
        if (ReadDriverIdentity(store, identity)) {
            CActionListDatabase::userId = identity.userId;
            CActionListDatabase::teamId = identity.teamId;
            CActionListDatabase::teamSpotHash = identity.teamSpotHash;
            taken = hooks.takeDriverData && hooks.takeDriverData(store, identity.userId, identity.name,
                                                                 identity.teamId, identity.teamSpotHash, pendingKind);
        }
        if (!taken) {
            NetLogPrintf("in qvNetServiceNetBufferGarage::OnTransferComplete unreadable driver data (%u bytes)",
                         static_cast<unsigned>(receivedSize));
        }
    } else {
        NetLogPrintf("in qvNetServiceNetBufferGarage::OnTransferComplete transfer failed");
    }
    if (taken) {
        // Set before the callback, so the code it starts already sees that the data has arrived.
        CActionListDatabase::loginDataReceived = true;
        if (CActionListDatabase::onDriverDataReceived) {
            CActionListDatabase::onDriverDataReceived();
        }
    } else {
        if (hooks.notifyGarage) {
            hooks.notifyGarage(0);
        }
        // Only a failed login transfer takes the flag back; a failed update leaves the data of an
        // earlier login valid.
        if (pendingKind == kGarageTransferLogin) {
            CActionListDatabase::loginDataReceived = false;
        }
    }
    if (received) {
        // Released after the hook has run, since the store still points into this buffer until
        // then. The three fields are then cleared so that the buffer is not released a second
        // time.
        qvNetBufferBank::main().ReleaseBuffer(receivedBufferId);
    }
    received = nullptr;
    receivedSize = 0;
    receivedBufferId = 0;
    // Set last, whatever the kind and the outcome, so code waiting for the login finds the
    // identity and loginDataReceived already settled.
    CActionListDatabase::loginFinished = true;
}

qvNetServiceNetBufferGarage& CActionListDatabase::GetGarageHandler() {
    // Built on the first call and shared by all callers, which is how the answers, the transfer
    // and Reset work on the same handler.
    static qvNetServiceNetBufferGarage handler;
    return handler;
}

void CActionListDatabase::Reset() {
    // The hooks and onDriverDataReceived are left as they were installed; only the listener has to
    // be registered again after a reset.
    listener = nullptr;
    loginDataReceived = false;
    loginFinished = false;
    loginText[0] = '\0';
    serverTimeSeconds = 0;
    serverClockLocalMs = 0;
    userId = 0;
    teamId = 0;
    teamSpotHash = 0;
    otherDriver = CDatabaseDriverInfo{};
    adverts.clear();
    rankings.clear();
    qvNetServiceNetBufferGarage& garage = GetGarageHandler();
    if (garage.received) {
        // A running transfer's buffer goes back while its id is still known, before the fields are
        // cleared and before the receive buffer leaves the bank at the end.
        qvNetBufferBank::main().ReleaseBuffer(garage.receivedBufferId);
    }
    garage.received = nullptr;
    garage.receivedSize = 0;
    garage.receivedBufferId = 0;
    // Puts the base class's transfer state back to idle without a peer. OnTransferComplete is not
    // called, so nobody is told of the dropped transfer.
    garage.transfer = kNetBufferIdle;
    garage.haspeer = false;
    garage.pendingKind = kGarageTransferUpdate;
    garage.ReleaseService();
    garage.RemoveReceiveBuffer();
}
