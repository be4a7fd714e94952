// The peer-to-peer game service's session: the modes, the local player, the login to a host, the
// slots' life, the game-master election and the frame's refresh.

#include <cstdio>
#include <cstring>

#include "p2p/CP2PGameService.h"
#include "p2p/NETCONFIG.h"
#include "p2p/P2PGameActions.h"
#include "qvNet/qvNetBufferBank.h"
#include "qvNet/qvNetResourceORB.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerSessionMaster.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysTime.h"

namespace {

// The subtraction wraps with the tick counter, so the test holds across a rollover: deadline
// 0xFFFFFFF0 and now 0x10 give 0x20, which is positive, so the deadline has passed. Equal values
// give 0 and don't count as passed. The two ticks must lie within 2^31 of each other.
bool DeadlinePassed(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) > 0; }

}  // namespace

// Fills localClient from the context, with the loopback address throughout. The extended address
// info is packed into localClient.address, and InstallPlayer and QueryP2PLogin read it back from
// there along with the name, so this must run before either of them.
void CP2PGameService::BuildLocalClient() {
    localClient.SetName(Context().userName);
    localClient.kind = 0;
    localClient.address.ip = 0x7F000001u;
    localClient.address.port = kP2PDefaultPort;
    CExtendedInfoGamespy info;
    info.publicIp = 0x7F000001u;
    info.publicPort = GetPort();
    info.privateIp = 0x7F000001u;
    info.privatePort = GetPort();
    info.StoreInto(localClient.address);
}

// Puts the session fields back to their empty state without telling the listener;
// ClearCurrentSession does that before it calls here. gameId becomes 0, so a caller that still
// needs it must save it first. sessionMode, sessionActive and hostAddress are left alone.
void CP2PGameService::ResetSession() {
    qvSysMutexLock lock(slotMutex);
    localIndex = -1;
    watchedIndex = -1;
    masterIndex = -1;
    masterConfirmed = 0;
    loginInProgress = 0;
    isLobbying = 0;
    clubSession = 0;
    localLeaving = 0;
    gameState = P2PGame_None;
    gameId = 0;
    probing = 0;
    asyncInstalls = 0;
    uninstalls = 0;
    for (CP2PPlayer& slot : slots) {
        if (slot.active) {
            slot.Deactivate();
        }
        // The mask drops just these five session flags and keeps the other bits. It runs for
        // inactive slots too, as does the car state below, so nothing from the old session shows
        // up when a slot is next used.
        slot.stateFlags &= static_cast<uint8_t>(~(kP2PFlagMaster | kP2PFlagPlaying | kP2PFlagLobby | kP2PFlagPaused |
                                                  kP2PFlagReady));
        slot.carInstallState = kP2PCarNone;
    }
    // Set outright, because the loop calls Deactivate on the slots directly and so bypasses the
    // decrement in DeactivateSlot.
    activeCount = 0;
}

// Only the change from inactive to active raises activeCount, so activating a slot a second time
// refreshes its address and master state without counting the player twice.
void CP2PGameService::ActivateSlot(int index, const qvNetClient& address, bool isMaster) {
    CP2PPlayer* slot = GetSlot(index);
    if (!slot) {
        return;
    }
    qvSysMutexLock lock(slotMutex);
    if (!slot->active) {
        ++activeCount;
    }
    slot->Activate(address, isMaster, qvSysTickCount());
}

// The counterpart of ActivateSlot: activeCount drops only if the slot was active, so a repeated
// call is harmless to the count. A watched player that goes away also stops being watched.
void CP2PGameService::DeactivateSlot(int index) {
    CP2PPlayer* slot = GetSlot(index);
    if (!slot) {
        return;
    }
    qvSysMutexLock lock(slotMutex);
    if (watchedIndex == index) {
        watchedIndex = -1;
    }
    if (slot->active) {
        --activeCount;
    }
    slot->Deactivate();
}

// Makes the given slot the local player. It copies name and address from localClient, so
// BuildLocalClient has to come first. With an index that has no slot it returns before localIndex
// changes.
void CP2PGameService::InstallPlayer(int index, bool master) {
    CP2PPlayer* slot = GetSlot(index);
    if (!slot) {
        return;
    }
    NetLogPrintf("===== at %.3f CP2PGameService::InstallPlayer(index=%d, master=%d) ======",
                 static_cast<double>(GetNetTime()), index, master ? 1 : 0);
    localIndex = index;
    ActivateSlot(index, localClient.address, master);
    slot->isLocal = 1;
    slot->peerConfirmed = 1;
    // A joiner passes false here: its masterIndex is set by InstallRemote when the record flagged
    // as master is read.
    if (master) {
        masterIndex = index;
        slot->SetMaster(true);
    }
    slot->userId = Context().userId;
    slot->SetName(localClient.name);
    slot->natType = Context().natType;
    slot->kitValue = localKitValue;
    slot->icr = static_cast<int64_t>(localExtras);
    slot->extended.ReadFrom(localClient.address);
    slot->lobbyScore = 0;
    NetLogPrintf("========CP2PGameService::InstallPlayer() DONE ======");
}

// Takes the car away but leaves the player in the slot. What happens depends on carInstallState:
// an installed car is released and counted, a loading one is only marked, and a slot without a car
// just has its two position fields reset.
void CP2PGameService::UninstallPlayerVehicule(int index) {
    CP2PPlayer* slot = GetSlot(index);
    if (!slot) {
        return;
    }
    slot->positionJustSet = 0;
    slot->ghostUntil = 0;
    const double now = static_cast<double>(GetNetTime());
    NetLogPrintf("at %.3f in CP2PGameService::UninstallPlayerVehicule (index=%d) ", now, index);
    if (slot->carInstallState == kP2PCarInstalled && slot->carState) {
        NetLogPrintf("at %.3f UninstallPlayerVehicule(%d)", now, index);
        ++uninstalls;
        slot->carState = nullptr;
        slot->carInstallState = kP2PCarNone;
    } else if (slot->carInstallState == kP2PCarInstalled) {
        // An installed state without a carState is only logged; neither the state nor the
        // uninstall counter changes.
        NetLogPrintf("at %.3f CP2PGameService::UninstallPlayerVehicule **WARNING** CARSTATE inconsistency(index=%d) ",
                     now, index);
    } else if (slot->carInstallState == kP2PCarLoading) {
        NetLogPrintf("at %.3f CP2PGameService::UninstallPlayerVehicule uninstalling a loading carstate for player %d",
                     now, index);
        // A load that is under way isn't dropped here. The state records that the car must go once
        // loading ends, and the uninstall counter stays as it is.
        slot->carInstallState = kP2PCarUninstallWhenLoaded;
    }
}

// The car goes first, then a new master is elected if this player held the role, and the slot is
// freed last. During the election the leaving slot is therefore still active, which is why its
// index is passed on to be excluded.
void CP2PGameService::UninstallPlayer(int index) {
    CP2PPlayer* slot = GetSlot(index);
    if (!slot || !slot->active) {
        return;
    }
    NetLogPrintf("===== CP2PGameService::UninstallPlayer(index=%d) ======", index);
    UninstallPlayerVehicule(index);
    const bool wasMaster = slot->IsMaster() || index == masterIndex;
    // When the local player itself is leaving, no successor is chosen on this machine.
    if (wasMaster && !localLeaving) {
        NewGameMasterRequired(index);
    }
    DeactivateSlot(index);
}

// Wraps the removal in the listener's begin and end calls. Both are made even if the slot is
// inactive, because UninstallPlayer then returns early without a result.
void CP2PGameService::RemovePlayer(int index) {
    if (listener) {
        listener->OnLeavingPlayerBegin(index);
    }
    UninstallPlayer(index);
    if (listener) {
        listener->OnLeavingPlayerEnd(index);
    }
}

void CP2PGameService::LoseSession(int why) {
    if (listener) {
        // The reason is stored before the call so the listener can read it inside OnSessionLost.
        // Nothing is cleared here; the session's own state stays as the caller left it.
        listener->reason = why;
        listener->OnSessionLost(gameId);
    }
}

// Hands the master role to another player in free ride and club sessions; in any other session
// losing the master loses the session. The choice is the lowest suitable slot and uses slot data
// alone, so peers with the same slot table reach the same result without a vote. Returns true only
// if a new master was set.
bool CP2PGameService::NewGameMasterRequired(int oldMaster) {
    const bool club = clubSession != 0;
    if (!freeRideActive && !club) {
        NetLogPrintf("CP2PGameService::NewGameMasterRequired() =>GetInterface()->OnSessionLost(%d)",
                     static_cast<int>(gameId));
        LoseSession(kP2PLostMaster);
        return false;
    }
    masterConfirmed = 0;
    // Players with a strict NAT are normally passed over. A club session falls back to them when
    // no other player is left; free ride doesn't. Example: old master 0, slot 1 strict, slot 2 not
    // strict gives 2; if slot 2 is strict as well, a club takes 1 and free ride finds nobody.
    bool onlyStrict = false;
    if (club) {
        onlyStrict = true;
        for (int i = 0; i < kP2PSlots; ++i) {
            if (slots[i].active && i != oldMaster && slots[i].natType != kP2PNatStrict) {
                onlyStrict = false;
            }
        }
    }
    int chosen = -1;
    for (int i = 0; i < kP2PSlots && chosen < 0; ++i) {
        if (slots[i].active && i != oldMaster && (onlyStrict || slots[i].natType != kP2PNatStrict)) {
            chosen = i;
        }
    }
    // With no candidate, the old slot keeps its master flag and masterIndex, and no session loss
    // is reported; only masterConfirmed has been cleared by now.
    if (chosen < 0) {
        return false;
    }
    if (CP2PPlayer* old = GetSlot(oldMaster)) {
        old->SetMaster(false);
    }
    masterIndex = chosen;
    NetLogPrintf("CP2PGameService::NewGameMasterRequired() => new GameMaster is %d => \"%s\" %s", chosen,
                 slots[chosen].name, onlyStrict ? "OnlyNATStrict" : "");
    slots[chosen].SetMaster(true);
    if (chosen == localIndex) {
        masterConfirmed = 0;
        // The tick is placed in the future on purpose: RefreshGameMaster adds
        // kP2PKeepAlivePeriodMs to it, so the new master's first publication waits 3000 ms plus
        // that period.
        lastSessionInfoTick = qvSysTickCount() + 3000;
        if (listener) {
            listener->OnNewGameMasterRequired();
        }
        NetLogPrintf("CP2PGameService::NewGameMasterRequired()=> KEYS owner is now \"%s\" ", slots[chosen].name);
    }
    return true;
}

// Empties the session with full listener notice. It calls UninstallPlayerVehicule rather than
// UninstallPlayer, so no master election starts while the slots are being emptied. ResetSession
// comes last, since the loops need localIndex and the active flags.
void CP2PGameService::ClearCurrentSession() {
    NetLogPrintf("in CP2PGameService::ClearCurrentSession()");
    gameState = P2PGame_None;
    masterConfirmed = 0;
    loginInProgress = 0;
    // Remembers which slots got a begin call, so exactly those get the matching end call whatever
    // the callbacks do to the slots in between.
    bool wasActive[kP2PSlots] = {};
    for (int i = 0; i < kP2PSlots; ++i) {
        if (!slots[i].active) {
            continue;
        }
        wasActive[i] = true;
        if (listener) {
            listener->OnLeavingPlayerBegin(i);
        }
        if (i == localIndex) {
            slots[i].carState = nullptr;  // the local car stays in the world
        } else {
            UninstallPlayerVehicule(i);
        }
    }
    for (int i = 0; i < kP2PSlots; ++i) {
        if (wasActive[i] && listener) {
            listener->OnLeavingPlayerEnd(i);
        }
    }
    ResetSession();
}

// Switches what the session does. Creating and joining take their game from gameId, and joining
// also takes hostAddress, so the caller sets these beforehand. sessionMode changes even when the
// switch fails, while sessionActive decides whether Refresh does its work.
bool CP2PGameService::ChangeSessionMode(int mode) {
    NetLogPrintf("in CP2PGameService::ChangeSessionMode(%s)", GetSessionModeName(mode));
    sessionMode = mode;
    const NETCONFIG& config = GetNetConfig();
    switch (mode) {
    case SessionModeNone:
        // The local player alone counts as 1, so a leave message goes out only if somebody else is
        // there. It must be sent before the slots are cleared.
        if (activeCount > 1) {
            SendLeavingToOthers();
        }
        ClearCurrentSession();
        sessionActive = 0;
        return true;
    case SessionModeFromLobbyList:
        NetLogPrintf("**WARNING** in ChangeSessionMode() Unknown Mode %d", mode);
        return false;
    case SessionModeFromIsolateList:
    case SessionModeFromIsolateListKeepCarstate:
    case SessionModeFromCurrentList:
    case SessionModeFromCurrentListKeepCarstate: {
        // These modes carry the present players over, so there has to be at least one active slot.
        if (activeCount < 1) {
            NetLogPrintf("**WARNING** Inconsistency in ChangeSessionMode()");
            ClearCurrentSession();
            sessionActive = 0;
            return false;
        }
        // The isolate modes keep the slots but give up the game: with gameId at 0,
        // RefreshGameMaster returns at once and nothing is published.
        if (mode == SessionModeFromIsolateList || mode == SessionModeFromIsolateListKeepCarstate) {
            gameId = 0;
            masterConfirmed = 0;
        } else {
            // lastHeard is moved 3000 ms ahead, which gives each player extra time during the
            // switch. With a tolerance of 5000, for example, a silent player is dropped after 8000
            // ms rather than 5000.
            const uint32_t grace = qvSysTickCount() + 3000;
            for (int i = 0; i < kP2PSlots; ++i) {
                if (!slots[i].active) {
                    continue;
                }
                slots[i].lastHeard = grace;
                if (mode == SessionModeFromCurrentList && i != localIndex) {
                    UninstallPlayerVehicule(i);
                }
            }
        }
        SetKeepAliveTolerance(static_cast<int>(config.Int(P2P_INITIALTIMEOUT)));
        sessionActive = 1;
        return true;
    }
    case SessionModeCreateP2P: {
        if (gameId == 0) {
            NetLogPrintf("**WARNING** Inconsistency in ChangeSessionMode(SessionModeStartP2PLogin)=>gameID_in=0");
            ClearCurrentSession();
            sessionActive = 0;
            return false;
        }
        // ClearCurrentSession ends in ResetSession, which zeroes gameId, so the value is carried
        // over the call.
        const uint32_t keep = gameId;
        ClearCurrentSession();
        gameId = keep;
        gameState = P2PGame_Ready;
        BuildLocalClient();
        // The creator always takes slot 0 and is master from the start. This and masterConfirmed
        // have to follow the clearing, which would undo both.
        InstallPlayer(0, true);
        masterConfirmed = 1;
        // This tick lies one interval ahead and RefreshGameMaster adds the same interval again, so
        // the first spot update goes out after two intervals.
        spotInfoTick = qvSysTickCount() + config.Int(DENSITY_SPOTS_DT);
        slots[0].SetReady(false);
        if (listener) {
            listener->OnIncomingPlayer(0);
        }
        SetKeepAliveTolerance(static_cast<int>(config.Int(P2P_TIMEOUT)));
        sessionActive = 1;
        return true;
    }
    case SessionModeJoinP2P: {
        if (gameId == 0) {
            NetLogPrintf("**WARNING** Inconsistency in ChangeSessionMode(SessionModeJoinP2P)=>gameID_in=0");
            ClearCurrentSession();
            sessionActive = 0;
            return false;
        }
        spotInfoTick = qvSysTickCount() + config.Int(DENSITY_SPOTS_DT);
        const uint32_t keep = gameId;
        // The login uses this copy, so it doesn't depend on what the listener's leave callbacks do
        // to hostAddress while the old session is cleared.
        const qvNetClient host = hostAddress;
        ClearCurrentSession();
        gameId = keep;
        hostAddress = host;
        BuildLocalClient();
        SetKeepAliveTolerance(static_cast<int>(config.Int(P2P_INITIALTIMEOUT)));
        sessionActive = 1;
        // Only the request is sent here. The local player gets a slot later, in ReadPlayerList,
        // and until then localIndex stays -1. The longer course of the login relies on
        // sessionActive being set already, as Refresh drives the actions.
        return QueryP2PLogin(host, keep, false);
    }
    case GameMasterQuery:
        // No player is installed in this mode, so localIndex stays -1 and gameId 0; the keep-alive
        // and publishing steps of Refresh return early while the transport and the actions still
        // run.
        ClearCurrentSession();
        BuildLocalClient();
        sessionActive = 1;
        return true;
    default:
        ClearCurrentSession();
        return true;
    }
}

// ---- the login, joiner's side ----

bool CP2PGameService::QueryP2PLogin(const qvNetClient& host, uint32_t gameId_, bool fromInvitation) {
    // The action is taken before any field changes, so running out of actions leaves the session
    // as it was.
    CActionItem* action = AllocAction();
    if (!action) {
        NetLogPrintf("**WARNING** CP2PGameService::QueryP2PLogin() no free action");
        return false;
    }
    hostAddress = host;
    gameId = gameId_;
    gameState = P2PGame_LoggingIn;
    loginFromInvitation = fromInvitation ? 1 : 0;
    action->retries = 20;
    action->interval = 250;
    // The joiner has no slot yet because the host assigns it, so a temporary player collects the
    // same data InstallPlayer later puts in the real slot. Its serialized form travels to the host
    // inside the request.
    CP2PPlayer scratch;
    scratch.userId = Context().userId;
    scratch.SetName(localClient.name);
    scratch.natType = Context().natType;
    scratch.kitValue = localKitValue;
    scratch.extended.ReadFrom(localClient.address);
    qvStoreDatagram record;
    scratch.Serialize(record);
    localClient.Serialize();
    action->begin_write(kP2PRLogin.id);
    action->push_object(localClient);
    action->push_uint(gameId);
    action->push_uint(Context().userId);
    action->push_buffer(record.data, record.size);
    action->push_byte(loginFromInvitation);
    action->end();
    loginStartTick = qvSysTickCount();
    if (action->SendAction(host, &CP2PGameService::LoginComplete) != 0) {
        return false;
    }
    NetLogPrintf("========CP2PGameService::QueryP2PLogin(%s) DONE =========", host.ToString());
    // Set only after the request was sent. While it is 0, OnLoginAnswer and OnPlayerListTransfer
    // ignore whatever reaches them.
    loginInProgress = 1;
    return true;
}

// The callback finds its service through the action's owning list, and either link may be null.
// The item is marked as handed in every case, and only after OnLoginAnswer has read the answer
// from it.
void CP2PGameService::LoginComplete(qvNetServiceHandlerAction* action, const qvNetClient&) {
    CActionItem* item = static_cast<CActionItem*>(action);
    auto* list = item->owner ? static_cast<CActionListP2PGame*>(item->owner) : nullptr;
    if (list && list->owner) {
        list->owner->OnLoginAnswer(item);
    }
    item->handed = true;
}

// Judges the host's answer. An accepted login isn't finished here: the answer names a net buffer,
// the player list is fetched from it, and the outcome continues through OnTransferComplete to
// OnPlayerListTransfer.
void CP2PGameService::OnLoginAnswer(CActionItem* item) {
    // Drops an answer that arrives after the login has already failed or the session was cleared.
    if (!loginInProgress) {
        return;
    }
    // An action that failed for another reason is reported to the player as a time-out too.
    if (item->GetState() == kActionTimedOut || (item->GetState() & kActionFailedBit)) {
        NetLogPrintf("CRC_A_P2PLOGIN => P2PLogin Failed timeout");
        FailLogin(kP2PLoginTimeOut);
        return;
    }
    if (item->answer.begin_read_id(kP2PALogin.id) != 0) {
        NetLogPrintf("_cb_queryp2plogin ??? no answer , no time out");
        FailLogin(kP2PLoginNotAccepted);
        return;
    }
    NetLogPrintf("[P2PSession] P2PLogin to host took %u ms\n", qvSysTickCount() - loginStartTick);
    const int32_t index = item->answer.pop_int();
    if (item->answer.has_error()) {
        FailLogin(kP2PLoginNotAccepted);
        return;
    }
    // The number serves here only for its two refusal codes, -2 for a full session and -1 for a
    // plain refusal. The slot actually used is the one given in the player list itself.
    if (index == -2) {
        NetLogPrintf("_cb_queryp2plogin CRC_A_P2PLOGIN => P2PLogin Failed Session Full");
        FailLogin(kP2PLoginFull);
        return;
    }
    if (index == -1) {
        NetLogPrintf("_cb_queryp2plogin CRC_A_P2PLOGIN => P2PLogin Failed ");
        FailLogin(kP2PLoginRefused);
        return;
    }
    if (item->netbufferid == 0) {
        NetLogPrintf("**WARNING** _cb_queryp2plogin CRC_A_P2PLOGIN => P2PLogin Failed(NO netBufferID) ");
        FailLogin(kP2PLoginRefused);
        return;
    }
    // The transfer writes straight into the fixed array playerList.list, so the announced size
    // must fit it, and a transfer still running there must not be disturbed.
    if (item->netbuffersize == 0 || item->netbuffersize > kP2PPlayerListBytes || playerList.transfer != kNetBufferIdle) {
        NetLogPrintf("_cb_queryp2plogin CRC_A_P2PLOGIN => P2PLogin Failed not accepted(netBufferID=%u)",
                     item->netbufferid);
        FailLogin(kP2PLoginNotAccepted);
        return;
    }
    // Wipes the previous list; it has to happen before the transfer starts filling the same
    // memory.
    memset(playerList.list, 0, sizeof playerList.list);
    playerList.GetNetBuffer(item->target, item->netbufferid, playerList.list, item->netbuffersize);
}

void qvNetServiceNetBufferPlayerList::OnTransferComplete(bool success, uint32_t id) {
    if (!owner) {
        return;
    }
    if (!success) {
        NetLogPrintf("qvNetServiceNetBufferPlayerList::OnTransferComplete()->FAILED bufferID=%u", id);
        owner->OnPlayerListTransfer(false);
        return;
    }
    // At least two bytes must have arrived before the id is put together, high byte first: 0x12
    // and 0x34 make 0x1234. The size test stands first so that bytes which never came aren't
    // compared.
    if (total < 2 || (static_cast<uint16_t>(list[0] << 8 | list[1])) != kP2PSessionInfos.id) {
        NetLogPrintf("qvNetServiceNetBufferPlayerList::OnTransferComplete()->FAILED bufferID=%u BAD CRC", id);
        owner->OnPlayerListTransfer(false);
        return;
    }
    NetLogPrintf("qvNetServiceNetBufferPlayerList::OnTransferComplete()->SUCCESS bufferID=%u", id);
    owner->OnPlayerListTransfer(true);
}

void CP2PGameService::OnPlayerListTransfer(bool success) {
    // The session may have been cleared or the login failed while the transfer ran; its result
    // then no longer matters.
    if (!loginInProgress) {
        return;
    }
    if (!success) {
        FailLogin(kP2PLoginNotAccepted);
        return;
    }
    qvStore list;
    list.set_external_buffer(playerList.list, static_cast<int>(sizeof playerList.list));
    // The size is cut from the whole array to the bytes really received, so reading stops at the
    // end of the transferred list.
    list.size = static_cast<int32_t>(playerList.total);
    if (!ReadPlayerList(list)) {
        FailLogin(kP2PLoginNotAccepted);
    }
}

// Turns the host's list into the session: a header with the local index, the lobby flag and the
// host's time, then pairs of slot index and player record. The first pass only validates, the
// second installs, so a malformed entry leaves the slots untouched. Returns false if the list is
// rejected, and the caller then fails the login.
bool CP2PGameService::ReadPlayerList(qvStore& list) {
    if (list.begin_read_id(kP2PSessionInfos.id) != 0) {
        return false;
    }
    const int32_t yourIndex = list.pop_int();
    const uint8_t lobbying = list.pop_byte();
    const uint32_t netTime = list.pop_uint();
    // The local index must be a slot within maxPlayers, as it is handed to InstallPlayer below.
    if (list.has_error() || yourIndex < 0 || yourIndex >= maxPlayers) {
        NetLogPrintf("**WARNING** OnP2PLoginAnswerOK() your index %d out of the session", static_cast<int>(yourIndex));
        return false;
    }
    // The whole list is checked before a slot is touched.
    struct Entry {
        int index;
        int offset;
    };
    Entry entries[kP2PSlots];
    int count = 0;
    const int start = list.position;
    while (list.can_read()) {
        const uint8_t index = list.pop_byte();
        qvStoreDatagram record;
        // The last test keeps entries from overflowing. An entry that claims the local player's
        // own index also rejects the whole list, since InstallPlayer would overwrite it.
        if (list.pop_buffer_into_store(record) != 0 || list.has_error() || index >= maxPlayers ||
            index == yourIndex || count >= kP2PSlots) {
            NetLogPrintf("**WARNING** OnP2PLoginAnswerOK() bad player entry (index %u)", static_cast<unsigned>(index));
            return false;
        }
        entries[count++] = {index, 0};
    }
    blackList.Clear();
    isLobbying = lobbying;
    // Pairs the local clock with the host's net time at one moment. The cast goes through 64 bits
    // because a double too large for uint32_t can't be converted directly; the second cast wraps
    // instead: 4294968 s is 4294968000 ms and becomes 704.
    clockBaseLocalMs = static_cast<uint32_t>(static_cast<uint64_t>(GetHighResTimeSeconds() * 1000.0));
    clockBaseNetMs = netTime;
    // Back to the first entry; the second pass has to pop the index byte again to reach each
    // record, though the value comes from entries.
    list.set_position(start);
    for (int n = 0; n < count; ++n) {
        list.pop_byte();
        qvStoreDatagram record;
        list.pop_buffer_into_store(record);
        InstallRemote(entries[n].index, record, hostAddress, false);
    }
    BuildLocalClient();
    InstallPlayer(yourIndex, false);
    // The login ends before the listener hears of the player, so the callback already sees a ready
    // session.
    loginInProgress = 0;
    gameState = P2PGame_Ready;
    if (listener) {
        listener->OnIncomingPlayer(yourIndex);
    }
    // Outside free ride the joiner must now prove that it reaches the others. A lastProbeTick of 0
    // makes RefreshProbe send its first message without waiting.
    if (!freeRideActive) {
        probeStartTick = qvSysTickCount();
        lastProbeTick = 0;
        probing = 1;
    }
    TellLobbyOfTheJoin(true);
    RequestNat();
    const CP2PServiceHooks& h = Hooks();
    if (freeRideActive && !isLobbying && h.freeRideLoggedIn) {
        h.freeRideLoggedIn(h.freeRideUser);
    }
    return true;
}

// The lobby takes the login's outcome when it asked for the join; otherwise the lobby network
// service only logs it.
void CP2PGameService::TellLobbyOfTheJoin(bool success) {
    const CP2PServiceHooks& h = Hooks();
    if (h.lobbyJoinResult && h.lobbyJoinResult(h.lobbyUser, success)) {
        return;
    }
    NetLogPrintf(
        "\n**CLobbyNetworkService()=>OnJoinSessionResult() => Game Invite, Freeride or Club && "
        "_create_join_session_state == JoinP2P success_yesno_in false");
}

// The common end of a failed login. The flag is cleared first, so an answer or transfer that comes
// later is ignored. The game is blacklisted while gameId still holds it, and the listener is told
// last with the code as its reason; gameId itself isn't reset.
void CP2PGameService::FailLogin(int code) {
    loginInProgress = 0;
    TellLobbyOfTheJoin(false);
    NetLogPrintf("CRC_A_P2PLOGIN => P2PLogin Failed not accepted(netBufferID transfer FAILED)");
    blackList.Add(gameId, kP2PBlackListSeconds);
    const CP2PServiceHooks& h = Hooks();
    if (freeRideActive && h.freeRideLoginFailed) {
        h.freeRideLoginFailed(h.freeRideUser, code);
    }
    gameState = P2PGame_LoginFailed;
    LoseSession(code);
}

// The address a remote player is reached at, from its record.
void CP2PGameService::ChooseAddress(CP2PPlayer& slot, const qvNetClient& from, bool fromMaster) {
    // The master is reached at the address passed in by the caller, whatever its record says about
    // its public and private ones.
    if (fromMaster) {
        slot.address.ip = from.ip;
        slot.address.port = from.port;
        return;
    }
    const CP2PPlayer* local = GetLocalPlayer();
    const uint32_t localPublic = local ? local->extended.publicIp : 0;
    // Equal public addresses mean both players sit behind the same router, so the private address
    // is used directly. Without a local player localPublic is 0.
    if (slot.extended.privateIp != 0 && slot.extended.publicIp == localPublic) {
        slot.address.ip = slot.extended.privateIp;
        slot.address.port = slot.extended.privatePort;
        NetLogPrintf("  using direct connection on private IP %s", slot.address.ToString());
    } else if (slot.extended.privateIp != 0) {
        slot.address.ip = slot.extended.publicIp;
        slot.address.port = slot.extended.publicPort;
        // The record has a private address and a different public one, so the peer is behind
        // another NAT and the connection must be negotiated. A record with no private address
        // takes the last branch and connects directly.
        slot.needsNatNegotiation = 1;
        NetLogPrintf("  using NAT negotioation");
    } else {
        slot.address.ip = slot.extended.publicIp;
        slot.address.port = slot.extended.publicPort;
        NetLogPrintf("  using direct connection on public IP %s", slot.address.ToString());
    }
}

// Fills a slot from a serialized player record and starts loading its car. The order matters: the
// master flag and the extended addresses come out of the record, ChooseAddress needs them, and
// activation needs the chosen address. Returns false if there is no such slot or the record can't
// be read.
bool CP2PGameService::InstallRemote(int index, qvStore& record, const qvNetClient& from, bool fromMaster) {
    CP2PPlayer* slot = GetSlot(index);
    if (!slot) {
        return false;
    }
    qvMathMatrix m;
    if (!slot->Unserialize(record, &m)) {
        return false;
    }
    const bool master = slot->IsMaster();
    ChooseAddress(*slot, from, fromMaster || master);
    // A copy is passed on because ActivateSlot takes its address by reference, and activating the
    // slot could otherwise overwrite the very object it reads from.
    const qvNetClient address = slot->address;
    ActivateSlot(index, address, master);
    if (master) {
        masterIndex = index;
    }
    // A car id of -1 means there is nothing to load, so the install state and its counters are
    // left alone.
    if (slot->dbCarId != -1) {
        ++asyncInstalls;
        slot->carInstallState = kP2PCarLoading;
        ++slot->carInstallRequests;
    } else {
        NetLogPrintf("**INFO** This player has no _DBCarId (%s) ", slot->name);
    }
    // The time-out runs from the moment of installation, so a player not yet heard from isn't
    // dropped on the next frame.
    slot->lastHeard = qvSysTickCount();
    return true;
}

// ---- the frame ----

void CP2PGameService::RefreshKeepAlive(uint32_t now) {
    // Without a local slot there is no index to put in the message. The period counts from the
    // last sending, and as the message is unreliable a lost one is simply made up for by the next.
    if (localIndex < 0 || !DeadlinePassed(now, lastKeepAliveTick + kP2PKeepAlivePeriodMs)) {
        return;
    }
    lastKeepAliveTick = now;
    qvStoreSmall message;
    message.begin_write(kP2PEKeepAlive.id);
    message.push_uint(gameId);
    message.push_byte(static_cast<uint8_t>(localIndex));
    message.end();
    SendUnreliableActionToOthers(message);
}

void CP2PGameService::RefreshTimeOuts(uint32_t now) {
    // Switching the time-out off also stops the confirmation requests further down.
    if (!peerTimeOutEnabled) {
        return;
    }
    for (int i = 0; i < kP2PSlots; ++i) {
        CP2PPlayer& slot = slots[i];
        if (!slot.active || i == localIndex) {
            continue;
        }
        // Removing a silent player may do more than free its slot: if it was the master,
        // RemovePlayer leads to an election or to the loss of the session.
        if (DeadlinePassed(now, slot.lastHeard + static_cast<uint32_t>(keepAliveTolerance))) {
            NetLogPrintf("**WARNING** at %.3f, Player %d (%s) timed Out", static_cast<double>(GetNetTime()), i,
                         slot.name);
            RemovePlayer(i);
        }
    }
    // Free ride only: the others are asked about players whose peerConfirmed is still 0. Each such
    // player has its own lastCheckSent, so it is asked about at most once per checkDt.
    if (!freeRideActive || localIndex < 0) {
        return;
    }
    const uint32_t checkDt = GetNetConfig().Int(P2P_CHECK_THIS_PLAYER_DT);
    for (int i = 0; i < kP2PSlots; ++i) {
        CP2PPlayer& slot = slots[i];
        if (!slot.active || i == localIndex || slot.peerConfirmed || !DeadlinePassed(now, slot.lastCheckSent + checkDt)) {
            continue;
        }
        slot.lastCheckSent = now;
        qvStoreSmall message;
        message.begin_write(kP2PRCheckPlayer.id);
        message.push_byte(static_cast<uint8_t>(localIndex));
        message.push_uint(gameId);
        message.push_byte(static_cast<uint8_t>(i));
        message.push_uint(slot.userId);
        message.end();
        SendUnreliableActionToOthers(message);
    }
}

void CP2PGameService::RefreshProbe(uint32_t now) {
    if (!probing) {
        return;
    }
    // 0 stands for no probe sent yet. Further probes follow at the probe period until the time-out
    // below decides.
    if (lastProbeTick == 0 || DeadlinePassed(now, lastProbeTick + kP2PProbePeriodMs)) {
        lastProbeTick = now;
        qvStoreSmall message;
        message.begin_write(kP2PRProbe.id);
        message.push_byte(static_cast<uint8_t>(localIndex));
        message.end();
        SendUnreliableActionToOthers(message);
    }
    if (!DeadlinePassed(now, probeStartTick + GetNetConfig().Int(P2P_PROBETIMEOUT))) {
        return;
    }
    probing = 0;
    int answered = 0;
    for (int i = 0; i < kP2PSlots; ++i) {
        answered += slots[i].active && i != localIndex && slots[i].probeAnswers > 0 ? 1 : 0;
    }
    // The local player doesn't answer itself, hence the added 1. With 4 active players, 3 answers
    // pass (4 >= 4) and 2 fail (3 < 4), so one silent peer is enough to fail the probe.
    if (answered + 1 >= activeCount) {
        NetLogPrintf("** [PROBE OK]**");
        return;
    }
    NetLogPrintf("** [PROBE FAILED]**");
    // ChangeSessionMode zeroes gameId, so the number is kept for the listener. That is also why
    // LoseSession, which reads the member, isn't used here.
    const uint32_t lost = gameId;
    ChangeSessionMode(SessionModeNone);
    if (listener) {
        listener->reason = kP2PLostProbe;
        listener->OnSessionLost(lost);
    }
}

// Describes the session to the game master server. It uses sessionMasterLink without a test;
// RefreshGameMaster makes sure of the link and of the local player being master before it calls.
void CP2PGameService::PublishSession() {
    const CP2PPlayer* local = GetLocalPlayer();
    if (!local) {
        return;
    }
    qvNetSessionFreeRide session;
    session.gameId = gameId;
    session.users = static_cast<uint8_t>(activeCount);
    session.SetGameName("MarovaneV2.30");
    session.ownerIp = local->address.ip;
    session.ownerPort = GetPort();
    if (clubSession) {
        char name[kSessionNameBytes];
        snprintf(name, sizeof name, "CLUB_%u %s", clubId, Context().userName);
        session.SetName(name);
        session.maxUsers = kP2PSlots;
        const float zone[4] = {1000.0f, 1000.0f, 2000.0f, 2000.0f};
        memcpy(session.area, zone, sizeof zone);
    } else {
        // An empty user name falls back to localName.
        session.SetName(Context().userName[0] ? Context().userName : localName);
        session.maxUsers = kP2PMaxPlayers;
    }
    session.attached.begin_write(kP2PGameSessionExtra.id);
    // Each active slot adds one entry of the same layout. The slot index isn't written, so
    // inactive slots close up, and the order of the pushes is what a reader has to follow.
    for (int i = 0; i < kP2PMaxPlayers; ++i) {
        const CP2PPlayer& slot = slots[i];
        if (!slot.active) {
            continue;
        }
        session.attached.push_byte(static_cast<uint8_t>(slot.natType));
        session.attached.push_uint(slot.userId);
        session.attached.push_ushort(slot.clientKind);
        session.attached.push_byte(0);
        session.attached.push_uint(static_cast<uint32_t>(slot.dbCarId));
        session.attached.push_byte(slot.level);
    }
    session.attached.end();
    // Both formats take the same arguments in the same order and must stay that way, as one call
    // serves the two.
    NetLogPrintf(clubSession ? "at %.3f Sending UpdateGameMasterClubSession() gameID %d (%s) players %d..."
                             : "at %.3f Sending UpdateGameMasterFreeRideSession() gameID %d (%s) players %d...",
                 static_cast<double>(GetNetTime()), static_cast<int>(gameId), session.name, activeCount);
    sessionMasterLink->UpdateGameMasterSession(Context().gameMaster, session);
}

void CP2PGameService::RefreshGameMaster(uint32_t now) {
    const CP2PPlayer* local = GetLocalPlayer();
    // Only the master of a numbered game reports it, and only with a link to report through.
    if (gameId == 0 || !local || !local->IsMaster() || !sessionMasterLink) {
        return;
    }
    // Spot reports belong to sessions outside free ride that have a spot; they run on their own
    // tick, apart from the publication below.
    if (!freeRideActive && GetSpotSession() != 0 &&
        DeadlinePassed(now, spotInfoTick + GetNetConfig().Int(DENSITY_SPOTS_DT))) {
        spotInfoTick = now;
        sessionMasterLink->UpdateSpotSessionInfo(Context().gameMaster, GetSpotSession(), activeCount);
    }
    // The first publication goes at once (a tick count may start near 0).
    if (gameState == P2PGame_Ready && (freeRideActive || clubSession) &&
        (lastSessionInfoTick == 0 || DeadlinePassed(now, lastSessionInfoTick + kP2PKeepAlivePeriodMs))) {
        lastSessionInfoTick = now;
        PublishSession();
    }
}

void CP2PGameService::Refresh(float dt) {
    // Runs before the session test, so net buffers are serviced even when no session is active.
    qvNetBufferBank::main().Refresh();
    if (!sessionActive || !transport) {
        return;
    }
    qvSysMutexLock lock(*this);
    transport->Update(static_cast<float>(GetHighResTimeSeconds()));
    actions.Refresh(dt);
    qvNetResourceORBList::Get().RefreshAll();
    blackList.Purge();
    // Read once so that the steps below judge their deadlines by the same moment. A lastHeard set
    // later than this gives a negative difference and doesn't count as timed out.
    const uint32_t now = qvSysTickCount();
    int masters = 0;
    for (const CP2PPlayer& slot : slots) {
        masters += slot.active && slot.IsMaster() ? 1 : 0;
    }
    // Having several masters is only logged here; no flag is changed.
    if (masters > 1) {
        for (int i = 0; i < kP2PSlots; ++i) {
            if (slots[i].active && slots[i].IsMaster()) {
                NetLogPrintf("at %.3f in CP2PGameService::Refresh %d is gamemaster", static_cast<double>(GetNetTime()), i);
            }
        }
        NetLogPrintf("at %.3f in CP2PGameService::Refresh nb gamemaster %d ", static_cast<double>(GetNetTime()), masters);
    }
    for (int i = 0; i < kP2PSlots; ++i) {
        if (slots[i].active && i != localIndex) {
            const int target = slots[i].link.Step(GetHighResTimeSeconds(), i, now);
            (void)target;
        }
    }
    RefreshGameMaster(now);
    RefreshKeepAlive(now);
    RefreshTimeOuts(now);
    // The probe comes after the other steps because its failure ends the session through
    // ChangeSessionMode, leaving the slots empty and gameId 0 for whatever follows.
    RefreshProbe(now);
    if (freeRideActive && Hooks().freeRideRefresh) {
        Hooks().freeRideRefresh(Hooks().freeRideUser, *this);
    }
}

// A negative index scores every slot, otherwise just the one given. A racePosition of -1 means no
// result and is skipped, and the upper bound keeps P2PRacePoints to valid places. Points add up,
// so a second call before ClearRacePositions counts the same result again.
void CP2PGameService::AddRacePoints(int index) {
    for (int i = 0; i < kP2PSlots; ++i) {
        if ((index < 0 || index == i) && slots[i].racePosition >= 0 && slots[i].racePosition < kP2PMaxPlayers) {
            slots[i].lobbyScore += static_cast<uint32_t>(P2PRacePoints(slots[i].racePosition));
        }
    }
}

void CP2PGameService::ClearRacePositions() {
    for (CP2PPlayer& slot : slots) {
        slot.racePosition = -1;
    }
}

// The meaning of the result depends on the event: a fixed 0 or 1, a number of players for 155, a
// yes or no for 156, and -1 for an event not handled here.
int CP2PGameService::GameSessionEvent(int event) {
    switch (event) {
    case 153:
        // Replaces the initial tolerance that ChangeSessionMode sets for a joining player with the
        // regular one.
        keepAliveTolerance = static_cast<int>(GetNetConfig().Int(P2P_TIMEOUT));
        return 1;
    case 154:
    case 158:
        return 0;
    case 155: {
        int count = 0;
        for (int i = 0; i < kP2PSlots; ++i) {
            CP2PPlayer& slot = slots[i];
            if (!slot.active) {
                continue;
            }
            // The local player counts as well, so with two remote players the event returns 3.
            ++count;
            if (i == localIndex) {
                NetLogPrintf("in CP2PGameService::GameSessionEvent GSE_InitInstallResources GetLocalPlayerIndex");
                SendPosToOthers(true);
            } else if (slot.carState) {
                NetLogPrintf("in CP2PGameService::GameSessionEvent GSE_InitInstallResources InstallVehicleResource for "
                             "player %d carid %d already installed ?",
                             i, slot.dbCarId);
            } else {
                NetLogPrintf("in CP2PGameService::GameSessionEvent GSE_InitInstallResources InstallVehicleResource for "
                             "player %d carid %d",
                             i, slot.dbCarId);
                // Only a remote slot without a carState goes to loading; one that already has its
                // car is logged and kept.
                slot.carInstallState = kP2PCarLoading;
            }
        }
        return count;
    }
    case 156: {
        // Meant to be polled: 1 only when each active remote player's car is installed. A car
        // still loading, or none at all, gives 0; with no remote players the answer is 1.
        bool all = true;
        for (int i = 0; i < kP2PSlots; ++i) {
            if (!slots[i].active || i == localIndex) {
                continue;
            }
            NetLogPrintf("in CP2PGameService::GameSessionEvent GSE_IsResourcesInstalled IsLoaded for player %d ", i);
            all = all && slots[i].carInstallState == kP2PCarInstalled;
        }
        return all ? 1 : 0;
    }
    case 157:
        for (int i = 0; i < kP2PSlots; ++i) {
            CP2PPlayer& slot = slots[i];
            if (!slot.active) {
                continue;
            }
            NetLogPrintf("CP2PGameService::GameSessionValidInstalledResources=>Installing Player %d(%s) [%s , %s]", i,
                         slot.name, slot.IsMaster() ? "MASTER" : "SLAVE", i == localIndex ? "LOCAL" : "REMOTE");
            if (i == localIndex) {
                // A local color still at -1 becomes 0 before the position is sent; remote slots
                // keep the value they have.
                if (slot.color == -1) {
                    slot.color = 0;
                }
                SendPosToOthers(true);
            }
        }
        return 0;
    default:
        return -1;
    }
}
