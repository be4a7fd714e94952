/*
 * Keeps a table of back-end service addresses and sends requests and log events to them. A
 * discovery asks the directory (entry 0) for handlers, its answer fills the handle's slots, and
 * Bind copies those slots into the table that the senders read. A request takes an action from the
 * peer-to-peer pool, attaches the caller's handle, and later settles in that handle's Complete;
 * log and user-map events go out once without a handle. Failed discoveries are timed against the
 * last answer heard, and too long a silence empties the table and waits for a new connection.
 * RefreshRequestHandlers drives this once a frame, while the player is online.
 */
#include "online/CSysMessageMgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "online/CActionListDatabase.h"
#include "online/CoreRequestNames.h"
#include "online/CoreRequestTexts.h"
#include "online/GServiceOnline.h"
#include "p2p/CP2PGameService.h"
#include "p2p/CP2PServiceHooks.h"
#include "p2p/NETCONFIG.h"
#include "qvNet/qvNetProxyPeers.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerAction.h"
#include "qvNet/qvNetSocket.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"
#include "xmldoc/XmlDoc.h"
#include "qvSys/qvSysTime.h"

LogStatObserver CSysMessageMgr::observer = nullptr;
CSysMessageHooks CSysMessageMgr::hooks;

namespace {

constexpr const char* kNoPlayerName = "mrv_noname";
constexpr const char* kApplicationName = "MRV";
constexpr const char* kClientServerName = "MRV-Client";
constexpr int kLogTextBytes = 1024;
constexpr uint32_t kDiscoveryIntervalMs = 1500;
constexpr uint32_t kDiscoveryRetries = 7;
constexpr uint32_t kDiscoveryQuickIntervalMs = 1000;
constexpr uint32_t kDiscoveryQuickRetries = 3;
// Must match the number of rows in kBinding. Slots 10 to 19 bind the entry of the same number, but
// the others are permuted: slot 3 fills entry 5 (the user database) and slot 9 fills entry 21 (the
// statistics).
constexpr int kBindingEntries = 23;

// Answer slot k binds entry kBinding[k] (slot 22 also binds the save-game service).
constexpr int kBinding[kBindingEntries] = {
    kServiceLog,      kServiceGameMaster, kServiceGpsTracker, kServiceUserDatabase, kServiceUserMap, kServiceTeam,
    kServiceNews,     kServiceReplay,     kServiceCarDealer,  kServiceStats,        10,              11,
    12,               13,                 14,                 15,                   16,              17,
    18,               19,                 kServiceNetConfigStorage, kServiceRanking, kServiceCheck,
};

// The order of the "NOT AVAILABLE" reports.
constexpr int kReportOrder[] = {
    kServiceGameMaster, kServiceUserMap, kServiceGpsTracker, kServiceUserDatabase, kServiceTeam, kServiceNews,
    kServiceReplay, kServiceCarDealer, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, kServiceNetConfigStorage,
    kServiceStats, kServiceRanking, kServiceCheck, kServiceSaveGame,
};

// Sends one event once, unreliably, from the manager's own handler over the peer-to-peer transport.
bool SendEvent(const qvNetClient& to, const qvStore& message) {
    // Without a running transport the event is dropped, not queued, and the caller learns it from
    // the false result.
    qvNetService* transport = GetP2PGameService().GetTransport();
    if (!transport) {
        return false;
    }
    // One handler serves all events, so it is tied to the transport just around the send and given
    // free again before returning.
    static qvNetServiceHandlerAction handler("CSysMessageMgr");
    handler.UseService(transport);
    handler.CopyFrom(message);
    handler.CallActionUnreliable(to);
    handler.ReleaseService();
    return true;
}

// Read afresh on each call, so a net configuration loaded later changes the discovery interval
// without a restart.
uint32_t RefreshFloor() { return GetNetConfig().Int(ORB_REFRESH_DT); }

// Raises small tick counts to the refresh interval, so that an attempt tick of 0 reads as due at
// once. With an interval of 30000 and a tick of 500 it gives 30000, and 30000 - 0 reaches the
// interval; the raw 500 would hold the first discovery back.
uint32_t NowAtLeastRefresh() {
    const uint32_t now = qvSysTickCount();
    const uint32_t floor = RefreshFloor();
    return now < floor ? floor : now;
}

}  // namespace

const char* ServiceName(int service) {
    // Indexed by the CSysService values, so a new service needs its name at the same position.
    // Entries 10 to 19 share one name, and their reports cannot be told apart.
    static const char* const kNames[kServiceCount] = {
        "RPCHANDLER",  "LOG",         "GAMEMASTER",  "USERMAP",     "GPSTRACKER",  "USERDATABASE", "TEAM",
        "NEWS",        "REPLAY",      "CARDEALER",   "PUS_STORAGE", "PUS_STORAGE", "PUS_STORAGE",  "PUS_STORAGE",
        "PUS_STORAGE", "PUS_STORAGE", "PUS_STORAGE", "PUS_STORAGE", "PUS_STORAGE", "PUS_STORAGE",  "PTS_STORAGE",
        "STATS_SERVER", "RANKING_SERVER", "CHECK_SERVER", "SAVEGAME_SERVER",
    };
    // An entry outside the table gives an empty text, never null, so the result can go straight to
    // a format string.
    return service >= 0 && service < kServiceCount ? kNames[service] : "";
}

// ---- the log server ----

bool CSysMessageMgr::LogStat(const char* section, const char* event, uint16_t status, uint32_t count) {
    // Stays ahead of the address test, because the observer must also see the statistics that are
    // dropped below.
    if (observer) {
        observer(section, event, status, count);
    }
    const qvNetClient& log = GetOnlineService().requests.services[kServiceLog];
    if (log.ip == 0) {
        return false;
    }
    const char* player = hooks.playerName ? hooks.playerName() : nullptr;
    char name[kClientNameSize];
    // A null or empty player name is replaced by the placeholder, and a longer one is cut to 31
    // characters and the terminator.
    snprintf(name, sizeof name, "%s", player && player[0] != '\0' ? player : kNoPlayerName);
    qvStoreDatagram message;
    // The fields carry no tags, so their order and widths are the format the log server reads:
    // four texts, a 16-bit status, then a 32-bit count.
    message.begin_write(kCoreRLogStat.id);
    message.push_string(name);
    message.push_string(kApplicationName);
    message.push_string(section ? section : "");
    message.push_string(event ? event : "");
    message.push_ushort(status);
    message.push_uint(count);
    message.end();
    return SendEvent(log, message);
}

bool CSysMessageMgr::Log(const char* format, ...) {
    char text[kLogTextBytes];
    va_list args;
    va_start(args, format);
    // A text longer than 1023 characters is cut here; the terminator is always written.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qvStoreDatagram message;
    message.begin_write(kCoreRLog.id);
    message.push_string(kClientServerName);
    message.push_string(GetOnlineService().requests.clientName);
    message.push_string(text);
    message.end();
    // True means that the event was handed to the transport, not that the log server received it.
    return SendEvent(GetOnlineService().requests.services[kServiceLog], message);
}

// ---- the check, save-game and statistics services ----

bool CSysMessageRequestVerdict::Complete(bool ok, CActionItem* action) {
    // Settles the handle in every outcome. The verdict holds just when the call came back, the
    // answer id matches and the byte could be read: a byte of 2 gives success and a true verdict,
    // 0 gives success and a false verdict, and a missing byte gives neither.
    done = true;
    success = ok;
    answered = false;
    verdict = false;
    if (ok) {
        qvStore& answer = action->answer;
        if (answer.begin_read_id(answerId) != 0) {
            success = false;
        } else {
            const uint8_t value = answer.pop_byte();
            verdict = answer.has_error() == 0 && value != 0;
            success = answer.has_error() == 0;
        }
    }
    // Set for a failed call too, so a caller must look at success before it takes a false verdict
    // for a refusal.
    answered = true;
    return success;
}

bool CSysMessageRequestServerTime::Complete(bool ok, CActionItem* action) {
    // A failed call or an answer with another id leaves the time fields as they were, so they mean
    // something only when success is set.
    done = true;
    success = ok;
    if (!ok) {
        return false;
    }
    qvStore& answer = action->answer;
    if (answer.begin_read_id(kStatsAGetServerTime.id) != 0) {
        success = false;
        return false;
    }
    seconds = answer.pop_uint();
    for (uint8_t& part : localParts) {
        part = answer.pop_byte();
    }
    secondsGmt = answer.pop_uint();
    for (uint8_t& part : gmtParts) {
        part = answer.pop_byte();
    }
    last = answer.pop_uint();
    // One test after the last read covers all eleven values. An answer that ends early has already
    // overwritten some fields by now, and only success tells that they are not to be used.
    success = answer.has_error() == 0;
    return success;
}

namespace {

// The summary's requests: the user id, then its bytes.
bool SendSummary(CSysMessageMgr& requests, CSysMessageRequestVerdict& handle, const char* operation, uint16_t id,
                 uint32_t user, const void* summary, uint32_t size) {
    // Both save-game requests come through here and differ only in the request id and the name
    // used in the logs. A failure at either test has already settled the handle, so nothing is
    // left to undo.
    if (!requests.TestAvailable(handle, kServiceSaveGame, operation, "Savegame")) {
        return false;
    }
    CActionItem* item = CSysMessageMgr::BeginRequest(handle, operation);
    if (!item) {
        return false;
    }
    item->begin_write(id);
    item->push_uint(user);
    // A null summary goes as an empty buffer whatever size says, so the pointer is not read.
    item->push_buffer(summary, summary ? static_cast<int>(size) : 0);
    item->end();
    item->SendAction(requests.services[kServiceSaveGame]);
    return true;
}

}  // namespace

bool CSysMessageMgr::CheckStringForProfanity(CSysMessageRequestVerdict& handle, uint32_t user, const char* text) {
    // The pattern of the handle requests: test the address, take an action, write, send. The first
    // two steps fail the handle themselves, so a caller polling it sees the end; a true result
    // only says that the request went, and the verdict comes later through Complete.
    if (!TestAvailable(handle, kServiceCheck, "CheckStringForProfanity", "Check")) {
        return false;
    }
    CActionItem* item = BeginRequest(handle, "CheckStringForProfanity");
    if (!item) {
        return false;
    }
    item->begin_write(kCheckRCheckString.id);
    item->push_uint(user);
    item->push_string(text ? text : "");
    item->end();
    item->SendAction(services[kServiceCheck]);
    return true;
}

bool CSysMessageMgr::SavegameCheck(CSysMessageRequestVerdict& handle, uint32_t user, const void* summary,
                                   uint32_t size) {
    return SendSummary(*this, handle, "SavegameCheck", kSavegameRCheck.id, user, summary, size);
}

bool CSysMessageMgr::SavegameSave(CSysMessageRequestVerdict& handle, uint32_t user, const void* summary,
                                  uint32_t size) {
    return SendSummary(*this, handle, "SavegameSave", kSavegameRSave.id, user, summary, size);
}

bool CSysMessageMgr::GetTime(CSysMessageRequestServerTime& handle) {
    // Cleared before the availability test, so that a failure there is not wiped out by a later
    // reset.
    handle.Reset();
    if (!TestAvailable(handle, kServiceStats, "GetTime", "Stats")) {
        return false;
    }
    CActionItem* item = BeginRequest(handle, "GetTime");
    if (!item) {
        return false;
    }
    item->begin_write(kStatsRGetServerTime.id);
    item->end();
    item->SendAction(services[kServiceStats]);
    return true;
}

// ---- the user map ----

bool CSysMessageMgr::UpdateUser(CSysMessageRequest&, uint32_t user, uint32_t teamId, const char* name, uint8_t natType,
                                const qvNetClient& address, float x, float z, int32_t level, int32_t carType,
                                uint32_t gameId, uint64_t carCategory, uint32_t region) {
    // An unknown user map is no error for the caller: the update is skipped and the result is the
    // same as for one that was sent.
    if (!IsAvailable(kServiceUserMap)) {
        return true;
    }
    qvStoreDatagram message;
    message.begin_write(kCoreEUpdateUser.id);
    message.push_uint(user);
    message.push_uint(teamId);
    message.push_string(name ? name : "");
    message.push_byte(natType);
    // The cast makes the byte signed before it is widened to 64 bits, so 0xFF is sent as -1 and
    // not as 255.
    message.push_longlong(static_cast<int8_t>(address.extra[0]));
    message.push_ushort(address.protocol);
    message.push_float(x);
    message.push_float(z);
    message.push_int(level);
    message.push_int(carType);
    message.push_uint(gameId);
    message.push_ulonglong(carCategory);
    message.push_uint(region);
    message.end();
    // Counts the updates handed to the transport; one that is lost on the way is still counted.
    if (SendEvent(services[kServiceUserMap], message)) {
        ++userUpdates;
    }
    return true;
}

// ---- the table ----

CSysMessageMgr::CSysMessageMgr() {
    // The default directory stands until Reset is given a host that is not empty.
    services[kServiceRpcHandler] = qvNetClient(ResolveHostName(kDirectoryDefaultHost), kDirectoryDefaultPort);
    SetClientName(kClientNameUndefined);
    // The listener calls through its owner without testing it, so this must be set before a
    // transfer can start.
    netConfigListener.owner = this;
}

// ---- the net configuration ----

bool CSysMessageMgr::DownloadNetConfig(const char* name) {
    // Both flags are cleared before the start, because the end of the transfer sets them and a
    // poller must not see those of an earlier download.
    netConfigEnded = false;
    netConfigLoaded = false;
    qvNetResourceORB& transfer = netConfigTransfer;
    // The text is received into this fixed buffer of 4096 bytes, and the listener refuses when the
    // transfer asks for more room.
    transfer.SetDatas(netConfigBuffer, sizeof netConfigBuffer);
    transfer.UseService(GetP2PGameService().GetTransport());
    transfer.SetFacility(1, 2);
    transfer.listener = &netConfigListener;
    transfer.SetServer(services[kServiceNetConfigStorage]);
    transfer.SetName(name);
    if (!transfer.StartDownload()) {
        // A transfer that cannot start is ended by hand, so whoever waits on netConfigEnded is
        // released in this case too.
        OnNetConfigDownloadFailed();
        return false;
    }
    return true;
}

void CSysMessageMgr::NetConfigListener::OnqvNetResourceOperationComplete(qvNetResourceInterface* transfer) {
    // The cast holds because this listener is attached only to netConfigTransfer, which is a
    // qvNetResourceORB.
    auto* orb = static_cast<qvNetResourceORB*>(transfer);
    // A transfer that ends without an error but with no bytes counts as failed, so the parser is
    // not given an empty text.
    if (transfer->GetLastError() == kResourceNoFailure && orb->GetTotalSize() != 0) {
        owner->OnNetConfigDownloaded();
    } else {
        owner->OnNetConfigDownloadFailed();
    }
}

void CSysMessageMgr::OnNetConfigDownloaded() {
    NetLogPrintf("**NetConfig Downloaded**");
    // Set before the parsing, so a text that does not read still ends the wait, with
    // netConfigLoaded left false.
    netConfigEnded = true;
    XmlParseError error{};
    XmlDocument* document = XmlDocParse(reinterpret_cast<const char*>(netConfigBuffer),
                                        netConfigTransfer.GetTotalSize(), &error);
    if (!document) {
        NetLogPrintf("**WARNING** the downloaded net configuration does not read: %s (line %d)", error.reason, error.line);
        return;
    }
    netConfigLoaded = GetNetConfig().Load(document);
    XmlDocRelease(document);
    // The reliable calls work from these two globals and not from the configuration itself, so
    // they have to be copied again after each load.
    g_qvNetActionInterval = GetNetConfig().Int(QVNET_DEFAULT_TIMEOUT);
    g_qvNetActionRetries = GetNetConfig().Int(QVNET_DEFAULT_MAXRETRY);
}

void CSysMessageMgr::OnNetConfigDownloadFailed() {
    NetLogPrintf("**NetConfig Download** FAILED");
    netConfigEnded = true;
}

void CSysMessageMgr::Reset(const char* directoryHost, uint16_t directoryPort) {
    // A null or empty host keeps the present entry 0, and the port is then ignored as well.
    if (directoryHost && directoryHost[0] != '\0') {
        const uint32_t ip = ResolveHostName(directoryHost);
        // A name that does not resolve is stored as address 0, which IsAvailable takes for no
        // directory, so no discovery is sent to it.
        services[kServiceRpcHandler] = qvNetClient(ip == kNetUnresolved ? 0 : ip, directoryPort);
    }
    // An attempt tick of 0 makes the next refresh of an online player start a discovery without
    // waiting for the interval.
    lastAttemptTick = 0;
    attemptStartTick = qvSysTickCount();
    discovery.Reset();
}

void CSysMessageMgr::RegisterRequestIds(const char* directoryHost, uint16_t directoryPort) {
    Reset(directoryHost, directoryPort);
    RegisterNames(kCoreRequestNames, kCoreRequestNameCount);
    // The extended discovery goes under the names of the discovery.
    static const qvNetText* const kDiscoveryEx[] = {&kCoreRGetRequestHandlersEx, &kCoreAGetRequestHandlersEx};
    qvNetRegisterTexts(kDiscoveryEx, 2);
}

void CSysMessageMgr::PublishAddresses() const {
    // The context is given its own values here, so a change to one of these three entries reaches
    // the peer-to-peer service only when this is called again. Its gameServer takes the user
    // database's entry.
    CP2POnlineContext& context = GetP2POnlineContext();
    context.gameMaster = services[kServiceGameMaster];
    context.gpsTracker = services[kServiceGpsTracker];
    context.gameServer = services[kServiceUserDatabase];
}

void CSysMessageMgr::ResetRequestHandlers() {
    for (qvNetClient& service : services) {
        // Clearing the address is enough, since IsAvailable looks at nothing else; the ports keep
        // their old values.
        service.ip = 0;
    }
}

bool CSysMessageMgr::IsAvailable(int service) const {
    return service >= 0 && service < kServiceCount && services[service].ip != 0;
}

bool CSysMessageMgr::AreStorageServersAvailable() const {
    // One missing storage entry among 10 to 19 makes the whole group unavailable.
    for (int i = 0; i < kServiceStorageCount; ++i) {
        if (!IsAvailable(kServiceFirstStorage + i)) {
            return false;
        }
    }
    return true;
}

void CSysMessageMgr::SetClientName(const char* text) {
    snprintf(clientName, sizeof clientName, "%s", text ? text : "");
}

bool CSysMessageMgr::PlayerOnline() {
    // Without the hook the player counts as offline, and RefreshRequestHandlers then starts no
    // discovery.
    return CActionListDatabase::hooks.isOnline && CActionListDatabase::hooks.isOnline();
}

void CSysMessageMgr::SetPlayerOnline(bool value) {
    if (CActionListDatabase::hooks.setOnline) {
        CActionListDatabase::hooks.setOnline(value);
    }
}

// ---- the request pattern ----

CActionItem* CSysMessageMgr::BeginRequest(CSysMessageRequest& handle, const char* operation) {
    CActionItem* item = GetP2PGameService().AllocAction();
    if (!item) {
        NetLogPrintf("CSysMessageMgr::%s() =>FAILED no more Action Available", operation);
        // Failing the handle here lets the callers simply return false when the pool is empty.
        handle.Fail();
        return nullptr;
    }
    handle.Attach(item);
    return item;
}

bool CSysMessageMgr::TestAvailable(CSysMessageRequest& handle, int service, const char* operation,
                                   const char* shortName) const {
    if (IsAvailable(service)) {
        return true;
    }
    NetLogPrintf("CSysMessageMgr::%s() =>Is%sServerAvailable = False", operation, shortName);
    handle.Fail();
    return false;
}

// ---- discovery ----

void CSysMessageRequestRPCHandlersEx::Reset() {
    CSysMessageRequest::Reset();
    // Only the ids are cleared. The slots keep their addresses on purpose of the next answer:
    // ReadDiscoveryAnswer needs the old ones to take them out of the proxy's peer table.
    memset(ids, 0, sizeof ids);
}

namespace {

// The two discovery answers differ only in their id, their number of slots and the name of their log line.
struct DiscoveryAnswerForm {
    uint16_t answerId;
    // Also the length that the ids and slots arrays passed with this form must have.
    int slotCount;
    const char* logName;
    bool proxyPeers;  // the slots' addresses follow in the proxy's peer table
};

constexpr DiscoveryAnswerForm kDiscoveryExForm{kCoreAGetRequestHandlersEx.id, kDiscoverySlots,
                                               "GetRPCHandlersExResult", true};
constexpr DiscoveryAnswerForm kDiscoveryPlainForm{kCoreAGetRequestHandlers.id, kDiscoveryPlainSlots,
                                                  "GetRPCHandlersResult", false};

// One triplet (request id, address, port) per slot while the answer lasts; the slots it does not reach
// are left at 0. The extended form withdraws each slot's previous address from the peer table of the
// peer-to-peer transport's proxy and enters the new one. False for another answer.
bool ReadDiscoveryAnswer(const DiscoveryAnswerForm& form, qvStore& answer, const uint16_t* ids, qvNetClient* slots) {
    if (answer.begin_read_id(form.answerId) != 0) {
        return false;
    }
    // The transport is the key to the peer table. Null, for the plain form or without a transport,
    // turns off both the removal and the entry of peers below.
    const void* proxy = form.proxyPeers ? GetP2PGameService().GetTransport() : nullptr;
    for (int k = 0; k < form.slotCount; ++k) {
        // Has to come before the slot is overwritten; afterwards the old address would be gone and
        // its peer would stay in the table.
        if (proxy && slots[k].ip != 0) {
            qvNetProxyPeers::RemovePeer(proxy, slots[k]);
        }
        slots[k] = qvNetClient();
        if (!answer.can_read()) {
            // Goes on instead of stopping, because the slots past the end of a short answer must
            // still lose their old peer and address.
            continue;
        }
        // The id in the answer is read only to step over it: triplets belong to slots by position,
        // in the order the ids were asked.
        answer.pop_ushort();
        const uint32_t ip = answer.pop_uint();
        const uint16_t port = answer.pop_ushort();
        if (answer.has_error()) {
            // A triplet cut short leaves its slot empty, yet the answer as a whole still counts as
            // read, with the slots before it filled.
            continue;
        }
        slots[k] = qvNetClient(ip, port);
        if (proxy && ip != 0) {
            qvNetProxyPeers::AddPeer(proxy, slots[k]);
        }
        if (ip != 0) {
            const qvStoreBankEntry* entry = qvStoreBank::Find(ids[k]);
            // The address holds its first part in the highest byte, so 0x7F000001 prints as
            // 127.0.0.1.
            NetLogPrintf("%s(%d)=>crc=0x%04X (%s) => %u.%u.%u.%u:%u", form.logName, k, static_cast<unsigned>(ids[k]),
                         entry && entry->name ? entry->name : "", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
                         ip & 0xFF, static_cast<unsigned>(port));
        }
    }
    return true;
}

// A discovery's completion: a call that came back is the last answer heard; its triplets fill the slots;
// a failure feeds the lost directory's time-out.
bool CompleteDiscovery(const DiscoveryAnswerForm& form, bool ok, CActionItem* action, const uint16_t* ids,
                       qvNetClient* slots) {
    CSysMessageMgr& requests = GetOnlineService().requests;
    bool success = ok;
    if (ok) {
        // Any call that came back renews the tick, even if its answer then turns out to have
        // another id. That failure is measured from this moment, so it does not by itself count as
        // a lost directory.
        requests.lastAnswerTick = qvSysTickCount();
        success = ReadDiscoveryAnswer(form, action->answer, ids, slots);
    }
    requests.OnDiscoveryAnswer(success);
    return success;
}

}  // namespace

bool CSysMessageRequestRPCHandlersEx::Complete(bool ok, CActionItem* action) {
    done = true;
    NetLogPrintf("**GetRPCHandlersEx() Took = %u Ms**  result = %s", static_cast<unsigned>(qvSysTickCount() - startTick),
                 ok ? "SUCCESS" : "FAILED");
    // A failed discovery can run OnORBLost inside this call, which resets the manager's discovery
    // handle, so success is assigned after it.
    success = CompleteDiscovery(kDiscoveryExForm, ok, action, ids, slots);
    return success;
}

void CSysMessageRequestRPCHandlers::Reset() {
    CSysMessageRequest::Reset();
    memset(ids, 0, sizeof ids);
}

bool CSysMessageRequestRPCHandlers::Complete(bool ok, CActionItem* action) {
    done = true;
    success = CompleteDiscovery(kDiscoveryPlainForm, ok, action, ids, slots);
    return success;
}

bool CSysMessageRequestRPCHandler::Complete(bool ok, CActionItem* action) {
    done = true;
    success = ok;
    // Cleared first, so a failed call, another answer or a short one leaves no address from an
    // earlier request.
    address = qvNetClient();
    if (!ok) {
        return false;
    }
    qvStore& answer = action->answer;
    if (answer.begin_read_id(kCoreAGetRequestHandler.id) != 0) {
        success = false;
        return false;
    }
    const uint32_t ip = answer.pop_uint();
    const uint16_t port = answer.pop_ushort();
    success = answer.has_error() == 0;
    if (success) {
        address = qvNetClient(ip, port);
    }
    return success;
}

bool CSysMessageMgr::GetRPCHandlers(CSysMessageRequestRPCHandlers& handle) {
    // The handle is not reset here, since its Reset would zero the ids the caller has filled in;
    // the caller resets first and then sets them.
    CActionItem* item = BeginRequest(handle, "GetRPCHandlers");
    if (!item) {
        return false;
    }
    item->interval = kDiscoveryQuickIntervalMs;
    item->retries = kDiscoveryQuickRetries;
    item->begin_write(kCoreRGetRequestHandlers.id);
    for (uint16_t id : handle.ids) {
        item->push_ushort(id);
    }
    item->end();
    item->SendAction(services[kServiceRpcHandler]);
    return true;
}

bool CSysMessageMgr::GetRPCHandler(CSysMessageRequestRPCHandler& handle, uint16_t requestId) {
    handle.Reset();
    CActionItem* item = BeginRequest(handle, "GetRPCHandler");
    if (!item) {
        return false;
    }
    item->begin_write(kCoreRGetRequestHandler.id);
    item->push_ushort(requestId);
    item->end();
    item->SendAction(services[kServiceRpcHandler]);
    return true;
}

void CSysMessageMgr::OnDiscoveryAnswer(bool ok) {
    if (ok) {
        return;
    }
    const uint32_t now = qvSysTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // is 512 ms.
    if (now - lastAnswerTick > GetNetConfig().Int(ORB_LOST_RPC_DT)) {
        // Starts a new waiting time, so the next failures do not report the loss again until the
        // limit has passed once more.
        lastAnswerTick = now;
        OnORBLost();
    }
}

void CSysMessageMgr::RefreshRequestHandlers() {
    // Both are needed: a lost directory sets the first flag, and the connection must be back
    // before the table is worth filling again.
    if (rediscoveryPending && matchmakingConnected) {
        rediscoveryPending = false;
        if (owner) {
            owner->connection = 1;
            owner->onlineActive = true;
            owner->natType = 1;
        }
        Reset(owner ? owner->endpoints.orbHost : nullptr, owner ? owner->endpoints.orbPort : 0);
        if (!PlayerOnline()) {
            // Done before the test below, because the discovery runs only for an online player and
            // with the attempt tick at 0 it can then start in this same frame.
            SetPlayerOnline(true);
        }
        if (CActionListDatabase::hooks.createProfile) {
            CActionListDatabase::hooks.createProfile();
        }
        lastAttemptTick = 0;
        discovery.Reset();
    }
    const uint32_t now = NowAtLeastRefresh();
    if (PlayerOnline()) {
        // A pending action holds back the next discovery, so two of them never write into the same
        // slots.
        if (now - lastAttemptTick >= RefreshFloor() && (discovery.pending == nullptr)) {
            StartRequestHandlerDiscovery();
        }
    } else {
        // The attempt time follows the clock while the player is offline, so coming online starts
        // a full interval of waiting unless Reset has put it back to 0.
        lastAttemptTick = now;
        attemptStartTick = now;
    }
}

void CSysMessageMgr::StartRequestHandlerDiscovery() {
    // Noted before the directory test, so a missing directory is also tried once per interval and
    // not on each frame.
    lastAttemptTick = NowAtLeastRefresh();
    if (!IsAvailable(kServiceRpcHandler)) {
        return;
    }
    // The reset zeroes the ids, so they have to be copied in after it and before the request is
    // written.
    discovery.Reset();
    memcpy(discovery.ids, kDiscoveryIds, sizeof kDiscoveryIds);
    GetRPCHandlersEx(discovery, userId, 0, nullptr);
}

bool CSysMessageMgr::GetRPCHandlersEx(CSysMessageRequestRPCHandlersEx& handle, uint32_t user, uint64_t value,
                                      const qvStore* context) {
    CActionItem* item = BeginRequest(handle, "GetRPCHandlersEx");
    if (!item) {
        return false;
    }
    handle.startTick = qvSysTickCount();
    // The quick timing serves one discovery only: 3 retries at 1000 ms in place of 7 at 1500 ms.
    // The flag is consumed once an action has been obtained, so an empty pool does not waste it.
    if (quickRetry) {
        quickRetry = false;
        item->interval = kDiscoveryQuickIntervalMs;
        item->retries = kDiscoveryQuickRetries;
    } else {
        item->interval = kDiscoveryIntervalMs;
        item->retries = kDiscoveryRetries;
    }
    item->begin_write(kCoreRGetRequestHandlersEx.id);
    item->push_uint(user);
    item->push_ulonglong(value);
    // The order of the ids decides which slot each answer lands in, and through kBinding which
    // service it fills.
    for (uint16_t id : handle.ids) {
        item->push_ushort(id);
    }
    if (context && context->size > 0) {
        item->push_object(*context);
    }
    item->end();
    item->SendAction(services[kServiceRpcHandler]);
    return true;
}

void CSysMessageMgr::DetachRequests() {
    CSysMessageRequest* const own[] = {&discovery, &profanity, &savegameCheck, &savegameSave, &serverTime};
    for (CSysMessageRequest* handle : own) {
        if (handle->pending) {
            // The link is cut on both sides: the action no longer completes into the handle, and
            // the handle no longer points into a pool that is going away.
            handle->pending->request = nullptr;
            handle->pending = nullptr;
        }
    }
}

void CSysMessageMgr::OnRequestComplete(CSysMessageRequest* handle) {
    // Told apart by address, so an extended discovery made with another handle fills that handle
    // but leaves the table alone.
    if (handle == &discovery && discovery.IsSucceeded()) {
        Bind();
    }
}

void CSysMessageMgr::Bind() {
    for (int k = 0; k < kBindingEntries; ++k) {
        const int entry = kBinding[k];
        // Entries fixed by the local settings are passed over, while the others take whatever the
        // slot holds. An empty slot therefore makes a service unavailable that an earlier
        // discovery had found.
        if ((entry == kServiceGameMaster && gameMasterFixed) || (entry == kServiceGpsTracker && gpsTrackerFixed) ||
            (entry == kServiceUserDatabase && userDatabaseFixed)) {
            continue;
        }
        services[entry] = discovery.slots[k];
        if (entry == kServiceCheck) {
            services[kServiceSaveGame] = discovery.slots[k];
        }
    }
    // Follows the whole loop, so the peer-to-peer service gets the new addresses together.
    PublishAddresses();
    // Sent after the binding, because Log uses the log server's address that the loop has just
    // stored.
    Log("===> Starting application : GetRPCHandlersEx() Complete");
    for (int entry : kReportOrder) {
        if (IsAvailable(entry)) {
            continue;
        }
        // Runs after each successful discovery, so a service that stays missing is reported again
        // every time.
        LogStat("RPCHANDLER", ServiceName(entry), kRpcMissingStatus, 1);
        if (entry == kServiceCarDealer) {
            Log("===>  CAR DEALER NOT AVAILABLE, USING LOCAL DEALER");
        } else {
            Log("===>  %s NOT AVAILABLE", ServiceName(entry));
        }
    }
}

void CSysMessageMgr::OnORBLost() {
    static const char* const kStars = "****************************************************";
    NetLogPrintf("%s", kStars);
    NetLogPrintf("%s", kStars);
    NetLogPrintf("** OnORBLost() !! ");
    NetLogPrintf("%s", kStars);
    NetLogPrintf("%s", kStars);
    if (hooks.alert) {
        hooks.alert(kOrbLostText);
    }
    if (owner) {
        owner->connection = 0;
    }
    services[kServiceGameMaster].ip = 0;
    services[kServiceUserDatabase] = qvNetClient();
    services[kServiceGpsTracker].ip = 0;
    // This clears the directory as well, so the Reset after it must stay in this order: it puts
    // entry 0 back from the configured host, and without it the rediscovery would have nobody to
    // ask.
    ResetRequestHandlers();
    Reset(owner ? owner->endpoints.orbHost : nullptr, owner ? owner->endpoints.orbPort : 0);
    if (owner) {
        owner->onlineActive = true;
        owner->natType = 1;
    }
    if (PlayerOnline()) {
        // Going offline stops the periodic discovery until RefreshRequestHandlers sees the
        // connection return.
        SetPlayerOnline(false);
    }
    if (CActionListDatabase::hooks.createProfile) {
        CActionListDatabase::hooks.createProfile();
    }
    // Starts at the log server and not at entry 0, so the directory just restored by Reset is
    // kept.
    for (int entry = kServiceLog; entry <= kServiceNetConfigStorage; ++entry) {
        services[entry].ip = 0;
    }
    // Comes after the clearing, so the peer-to-peer service also drops the addresses of the lost
    // servers.
    PublishAddresses();
    rediscoveryPending = true;
}
