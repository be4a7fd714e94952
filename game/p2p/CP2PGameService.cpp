// The peer-to-peer game service: set-up, the session clock, the sends and the session's life.

#include "p2p/CP2PGameService.h"

#include <cstdio>
#include <cstring>

#include "p2p/NETCONFIG.h"
#include "p2p/NetworkProfiles.h"
#include "p2p/P2PGameActions.h"
#include "qvNet/qvNetBufferBank.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerBlob.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"
#include "world/GSWeather.h"

namespace {

// Context() and Hooks() return these when Configure was given a null pointer or has not been
// called, so their callers get a usable reference and need no null test.
const CP2POnlineContext kNoContext{};
const CP2PServiceHooks kNoHooks{};

}  // namespace

// Walks the name table from the start and returns the first entry whose id matches. An unknown id
// gives a placeholder text and not null, so the result can go straight into a %s format, as the
// send logs do.
const char* GetP2PMessageName(uint16_t id) {
    for (const qvNetText* text : kP2PNameTable) {
        if (text->id == id) {
            return text->name;
        }
    }
    return "[???]";
}

// Maps the listener's reason to a text number. The second value is optional: with a non-null
// pointer it becomes 11 for kP2PLoginRefused and 0 for every other reason, so the caller need not
// clear it first. Reasons without a case of their own share the default text.
uint64_t GetSessionLostText(const CP2PGameServiceInterface& listener, int* second) {
    if (second) {
        *second = listener.reason == kP2PLoginRefused ? 11 : 0;
    }
    switch (listener.reason) {
    case kP2PLostMaster:
        return 61325810;
    case kP2PLoginRefused:
        return 5375604;
    case kP2PLoginTimeOut:
        return 53846810;
    case kP2PLoginFull:
        return 54846810;
    default:
        return 55846810;
    }
}

// Built on the first call and shared by the whole process. The service does not read this object
// by itself; it uses whatever pointer Configure was given.
CP2POnlineContext& GetP2POnlineContext() {
    static CP2POnlineContext context;
    return context;
}

CP2PServiceHooks& GetP2PServiceHooks() {
    static CP2PServiceHooks hooks;
    return hooks;
}

// The slots, the action list and the player list keep a raw pointer back to this object, so it
// must stay at one address for its whole life. Each slotIndex equals the slot's place in the
// array.
CP2PGameService::CP2PGameService() : qvSysMutex("CP2PGameService"), slotMutex("CP2PGameServiceSlots") {
    for (int i = 0; i < kP2PSlots; ++i) {
        slots[i].slotIndex = i;
        slots[i].owner = this;
    }
    actions.owner = this;
    playerList.owner = this;
}

CP2PGameService::~CP2PGameService() { Stop(); }

// There is room for one transfer: a second call overwrites the first, and a reference returned
// earlier then shows the new values.
CP2PBlobTransfer& CP2PGameService::BeginTransfer(const CP2PBlobTransfer& start) {
    transfer = start;
    hasTransfer = true;
    return transfer;
}

// The count and the reason are recorded even when nothing is running. The mode changes only in an
// active session with at least one player.
void CP2PGameService::LeaveGame(int32_t reason) {
    ++gamesLeft;
    lastLeaveReason = reason;
    if (sessionActive && activeCount > 0) {
        ChangeSessionMode(SessionModeNone);
    }
}

// Stops the service, then clears the handler pointers, the transfer and the leave counters, which
// Stop does not clear itself. The port, context and hooks from Configure are not touched here, so
// Start can follow directly.
void CP2PGameService::Reset() {
    Stop();
    blobHandler = nullptr;
    blobListener = nullptr;
    transfer = CP2PBlobTransfer{};
    hasTransfer = false;
    gamesLeft = 0;
    lastLeaveReason = -1;
    listener = nullptr;
}

// Needs a started service, because every handler is bound to the transport. A repeated call keeps
// the existing handlers and still returns true.
bool CP2PGameService::CreateBlobHandlers() {
    if (!transport) {
        return false;
    }
    if (!blobHandlers) {
        blobHandlers.reset(new qvNetServiceHandlerBlob[kBlobHandlers]);
        for (int i = 0; i < kBlobHandlers; ++i) {
            blobHandlers[i].UseService(transport.get());
        }
    }
    return true;
}

// Each handler lets go of the transport before the array is deleted. Stop calls this first, while
// the transport still exists.
void CP2PGameService::RemoveBlobHandlers() {
    if (blobHandlers) {
        for (int i = 0; i < kBlobHandlers; ++i) {
            blobHandlers[i].ReleaseService();
        }
        blobHandlers.reset();
    }
}

// The test of blobHandlers sits in the loop condition, so without handlers the body never runs.
// Null therefore means either that none were created or that all are busy.
qvNetServiceHandlerBlob* CP2PGameService::GetFreeBlobHandler() {
    for (int i = 0; blobHandlers && i < kBlobHandlers; ++i) {
        if (!blobHandlers[i].IsBusy()) {
            return &blobHandlers[i];
        }
    }
    return nullptr;
}

qvNetServiceHandlerBlob* CP2PGameService::GetBlobHandlerById(uint32_t blobId) {
    for (int i = 0; blobHandlers && i < kBlobHandlers; ++i) {
        if (blobHandlers[i].blobid == blobId) {
            return &blobHandlers[i];
        }
    }
    return nullptr;
}

// Keeps the two pointers, not copies, so both objects must outlive their use by this service. The
// port is read in Start; changing it while the transport is open does not move the open socket.
void CP2PGameService::Configure(uint16_t port, const CP2POnlineContext* context_, const CP2PServiceHooks* hooks_) {
    firstPort = port;
    context = context_;
    hooks = hooks_;
}

const CP2POnlineContext& CP2PGameService::Context() const { return context ? *context : kNoContext; }
const CP2PServiceHooks& CP2PGameService::Hooks() const { return hooks ? *hooks : kNoHooks; }

// Asks the transport and does not return firstPort, because Start may have had to open a different
// port. It is 0 while stopped.
uint16_t CP2PGameService::GetPort() const { return transport ? transport->GetLocalPort() : 0; }

double CP2PGameService::GetHighResTimeSeconds() {
    const int64_t frequency = qvSysClockFrequency();
    return frequency > 0 ? static_cast<double>(qvSysReadCounter()) / static_cast<double>(frequency) : 0.0;
}

// Unsigned arithmetic modulo 2^32, so only the distance from the local base counts. With net base
// 5000, local base 2000 and now 2600 the result is 5600. It also holds when the local counter
// wraps: net base 0, local base 4294967000 and now 200 give 496.
uint32_t CP2PGameService::GetNetTimeMs() const {
    // The double goes through 64 bits first because converting one beyond the uint32_t range
    // directly is undefined. The second cast then simply drops the high bits.
    const uint32_t nowMs = static_cast<uint32_t>(static_cast<uint64_t>(GetHighResTimeSeconds() * 1000.0));
    return clockBaseNetMs - clockBaseLocalMs + nowMs;
}

// A float holds whole numbers exactly only up to 16777216, about 4.6 hours in milliseconds. Use
// GetNetTimeMs where single milliseconds matter.
float CP2PGameService::GetNetTime() const { return static_cast<float>(GetNetTimeMs()) / 1000.0f; }

// A second call on a running service returns true and leaves the session as it is. Otherwise the
// transport is opened first, since the actions, the unreliable sender and the player list are all
// bound to it afterwards.
bool CP2PGameService::Start() {
    if (transport) {
        return true;
    }
    for (const qvNetText* text : kP2PNameTable) {
        qvStoreBank::RegisterWellknownCRC(text->id, text->name);
    }
    qvStoreBank::Dump();
    transport = std::make_unique<qvNetServiceUDP>(firstPort);
    if (!transport->Open()) {
        NetLogPrintf("**WARNING** CP2PGameService::Start() port %u taken: opening any free port",
                     static_cast<unsigned>(firstPort));
        qvSysDebugPrint("[NET] CP2PGameService::Start() port %u taken: opening any free port\n",
                        static_cast<unsigned>(firstPort));
        // The configured port could not be opened, so a fresh transport is made with port 0, which
        // lets the system choose. GetPort then tells which port is in use.
        transport = std::make_unique<qvNetServiceUDP>(0);
        transport->bindany = true;
        if (!transport->Open()) {
            NetLogPrintf("**ERROR** CP2PGameService::Start() no UDP port could be opened");
            transport.reset();
            return false;
        }
    }
    // With the net base at 0 and the local base at the present moment, net time starts at about 0
    // for each start of the service.
    clockBaseNetMs = 0;
    clockBaseLocalMs = static_cast<uint32_t>(static_cast<uint64_t>(GetHighResTimeSeconds() * 1000.0));
    spotSessionIds[0] = spotSessionIds[1] = 0;
    isLobbying = 0;
    ResetSession();
    pool.reset(new CActionItem[kP2PActionPool]);
    // The action list borrows the pool and the transport by raw pointer, while this service owns
    // both. Stop has to clear the borrowed pool pointer before it frees the pool.
    actions.Setup(transport.get(), pool.get(), kP2PActionPool);
    actions.listener.SetupAnswerCache(kP2PActionPool);
    unreliableAction.UseService(transport.get());
    playerList.UseService(transport.get());
    for (std::unique_ptr<qvNetBuffer>& buffer : listBuffers) {
        buffer = std::make_unique<qvNetBuffer>(kP2PPlayerListBytes);
        // The bank is given the raw pointer and ownership stays here, so a buffer must be removed
        // from the bank before it is freed, as Stop does.
        qvNetBufferBank::main().AddBuffer(buffer.get());
    }
    sessionActive = 1;
    LoadTimingFromConfig();
    RegisterDebugPage();
    keepAliveTolerance = static_cast<int>(GetNetConfig().Int(P2P_TIMEOUT));
    gameState = P2PGame_Ready;
    maxPlayers = kP2PMaxPlayers;
    blackList.Clear();
    NetLogPrintf("CP2PGameService::Start() on port %u", static_cast<unsigned>(GetPort()));
    qvSysDebugPrint("[NET] CP2PGameService::Start() on port %u\n", static_cast<unsigned>(GetPort()));
    return true;
}

// Undoes Start, with the users of the transport let go before the transport itself is destroyed at
// the end. A null transport marks the service as stopped, so a second call, or the destructor
// after Stop, does nothing.
void CP2PGameService::Stop() {
    if (!transport) {
        return;
    }
    RemoveBlobHandlers();
    playerList.ReleaseService();
    unreliableAction.ReleaseService();
    for (std::unique_ptr<qvNetBuffer>& buffer : listBuffers) {
        qvNetBufferBank::main().RemoveBuffer(buffer.get());
        buffer.reset();
    }
    actions.Release();
    for (int i = 0; i < kP2PActionPool; ++i) {
        // Items still in use are taken out of the in-flight and active lists, as ReleaseAction
        // does. Free ones only need to drop the transport.
        if (!pool[i].free) {
            actions.ForgetInFlight(&pool[i]);
            actions.UnlinkActive(&pool[i]);
        }
        pool[i].ReleaseService();
    }
    for (const qvNetText* text : kP2PNameTable) {
        qvStoreBank::UnregisterWellknownCRC(text->id);
    }
    sessionActive = 0;
    gameState = P2PGame_None;
    ResetSession();
    // Cleared before the pool is deleted, so the action list is not left pointing at freed items.
    actions.items = nullptr;
    actions.itemcount = 0;
    pool.reset();
    transport.reset();
}

// Any index outside the array gives null, including the -1 that the Find functions return. That is
// why FindPlayerByUserId can pass its search result straight in, and why GetLocalPlayer is null
// while localIndex is not a valid slot.
CP2PPlayer* CP2PGameService::GetSlot(int index) {
    return index >= 0 && index < kP2PSlots ? &slots[index] : nullptr;
}

CP2PPlayer* CP2PGameService::GetLocalPlayer() { return GetSlot(localIndex); }

int CP2PGameService::CountInState(uint32_t state) const {
    int count = 0;
    for (const CP2PPlayer& slot : slots) {
        count += slot.active && slot.playerState == state ? 1 : 0;
    }
    return count;
}

int CP2PGameService::CountWithCarState() const {
    int count = 0;
    for (const CP2PPlayer& slot : slots) {
        count += slot.active && slot.carState ? 1 : 0;
    }
    return count;
}

// The field is zeroed first and the copy stops one byte short of kP2PNameBytes, so a long name is
// cut and still ends in a zero. Null sets an empty name.
void CP2PGameService::SetLocalName(const char* text) {
    memset(localName, 0, sizeof localName);
    if (text) {
        strncpy(localName, text, kP2PNameBytes - 1);
    }
}

// Unpacks the id as text, lowest byte first, and stops at the first zero byte. For 0x4241 the name
// is "AB", with spotSessionIds[0] = 0x4241 and spotSessionIds[1] = 0. The two halves keep the full
// id even where the text stops early.
void CP2PGameService::SetSpotSession(uint64_t spotId) {
    memset(sessionGameName, 0, sizeof sessionGameName);
    for (int i = 0; i < 8; ++i) {
        const char byte = static_cast<char>(spotId >> (8 * i));
        if (byte == 0) {
            break;
        }
        sessionGameName[i] = byte;
    }
    spotSessionIds[0] = static_cast<uint32_t>(spotId);
    spotSessionIds[1] = static_cast<uint32_t>(spotId >> 32);
}

CP2PPlayer* CP2PGameService::FindPlayerByUserId(uint32_t userId) { return GetSlot(FindSlotByUserId(userId)); }

// Returns the lowest inactive index below both maxPlayers and the array size, so a smaller
// maxPlayers closes the upper slots to newcomers. It gives -1 when there is no room.
int CP2PGameService::FindFreeSlot() const {
    for (int i = 0; i < maxPlayers && i < kP2PSlots; ++i) {
        if (!slots[i].active) {
            return i;
        }
    }
    return -1;
}

// Address and port must both match, since several players behind one router can share an address
// and differ only in port.
int CP2PGameService::FindSlotByAddress(const qvNetClient& address) const {
    for (int i = 0; i < kP2PSlots; ++i) {
        if (slots[i].active && slots[i].address.ip == address.ip && slots[i].address.port == address.port) {
            return i;
        }
    }
    return -1;
}

int CP2PGameService::FindSlotByUserId(uint32_t userId) const {
    for (int i = 0; i < kP2PSlots; ++i) {
        if (slots[i].active && slots[i].userId == userId) {
            return i;
        }
    }
    return -1;
}

// The order of the tests matters. With no players or no active session the answer is true, so that
// an empty session does not look like one that lost its master. Free ride then answers false even
// if some slot is marked as master.
bool CP2PGameService::IsGameMasterPresent() const {
    if (activeCount == 0 || !sessionActive) {
        return true;
    }
    if (freeRideActive) {
        return false;
    }
    for (const CP2PPlayer& slot : slots) {
        if (slot.active && slot.IsMaster()) {
            return true;
        }
    }
    return false;
}

void CP2PGameService::SetKeepAliveTolerance(int ms) {
    keepAliveTolerance = ms;
    NetLogPrintf("at %.3f SetKeepAliveTolerance(%d)", static_cast<double>(GetNetTime()), ms);
}

const char* CP2PGameService::GetSessionModeName(int mode) {
    switch (mode) {
    case SessionModeNone:
        return "SessionModeNone";
    case SessionModeFromLobbyList:
        return "SessionModeFromLobbyList";
    case SessionModeFromIsolateList:
        return "SessionModeFromIsolateList";
    case SessionModeFromIsolateListKeepCarstate:
        return "SessionModeFromIsolateListKeepCarstate";
    case SessionModeFromCurrentList:
        return "SessionModeFromCurrentList";
    case SessionModeFromCurrentListKeepCarstate:
        return "SessionModeFromCurrentListKeepCarstate";
    case SessionModeCreateP2P:
        return "SessionModeCreateP2P";
    case SessionModeJoinP2P:
        return "SessionModeJoinP2P";
    case GameMasterQuery:
        return "GameMasterQuery";
    default:
        return "Unknown P2PSessionMode";
    }
}

// The state is used as the index into the table, so the names must stay in the order of the state
// values. Anything from 6 upwards gets the fallback text.
const char* CP2PGameService::GetPlayerStateName(uint32_t state) {
    static constexpr const char* kNames[] = {"Inactive",      "Active_Joining", "Active_WaitingStartSignal",
                                             "Active_InGame", "Active_Leaving", "Active_Ranking"};
    return state < 6 ? kNames[state] : "Unknown P2P Session State";
}

// ---- sends ----

CActionItem* CP2PGameService::AllocAction() { return pool ? actions.AllocAction() : nullptr; }

// Null and already free items are ignored, so releasing twice does no harm. The item leaves both
// lists before it is marked free, because a free item may be handed out again.
void CP2PGameService::ReleaseAction(CActionItem* action) {
    if (action && !action->free) {
        actions.ForgetInFlight(action);
        actions.UnlinkActive(action);
        action->ReleaseService();
        action->free = true;
    }
}

// Returns 0 on success. On failure the action is not released here: callers such as
// SendMessageToPlayer give it back themselves when the result is not 0.
int CP2PGameService::SendActionToPlayer(CActionItem* action, int index) {
    CP2PPlayer* slot = GetSlot(index);
    // Stands in for the address when the index is bad, so the log line for a null action can still
    // be written.
    const qvNetClient none;
    const qvNetClient& to = slot ? slot->address : none;
    if (!action) {
        NetLogPrintf("CP2PGameService::SendActionToPlayer(%d,[%u.%u.%u.%u:%u] ,  %s) ...FAILED=>pt_action_in is NULL",
                     index, to.ip >> 24, (to.ip >> 16) & 0xFF, (to.ip >> 8) & 0xFF, to.ip & 0xFF,
                     static_cast<unsigned>(to.port), "");
        return -1;
    }
    if (!slot || !slot->active) {
        return -1;
    }
    // The address is printed from its highest byte down: 0x7F000001 appears as 127.0.0.1.
    NetLogPrintf("CP2PGameService::SendActionToPlayer(%d,[%u.%u.%u.%u:%u] ,  %s) ...", index, to.ip >> 24,
                 (to.ip >> 16) & 0xFF, (to.ip >> 8) & 0xFF, to.ip & 0xFF, static_cast<unsigned>(to.port),
                 GetP2PMessageName(action->id));
    // The size is charged to the slot before the send and whatever its result, unlike in
    // SendUnreliableActionToPlayer, which counts only after success.
    slot->sentTotal += static_cast<float>(action->size);
    slot->sentPeriod += static_cast<float>(action->size);
    slot->link.OnSent(static_cast<uint32_t>(action->size));
    return action->SendAction(slot->address);
}

// Takes over the action: with no receivers it is released and the result is 0. Otherwise each
// receiver gets an item of its own. With slots 0 to 3 active, local index 0 and exceptIndex 2, the
// original goes to slot 1 and one copy to slot 3. The result is the number of sends that
// succeeded, so 0 is not an error code here.
int CP2PGameService::SendActionToOthers(CActionItem* action, int exceptIndex) {
    if (!action) {
        return -1;
    }
    int receivers[kP2PSlots];
    int count = 0;
    for (int i = 0; i < kP2PSlots; ++i) {
        if (slots[i].active && i != localIndex && i != exceptIndex) {
            receivers[count++] = i;
        }
    }
    if (count == 0) {
        ReleaseAction(action);
        return 0;
    }
    CActionItem* items[kP2PSlots];
    items[0] = action;
    // All copies are made before the first send. If the pool runs out, every item gathered so far
    // is released, the original included, and nobody receives a message that others missed.
    for (int n = 1; n < count; ++n) {
        items[n] = AllocAction();
        if (!items[n]) {
            for (int k = 0; k < n; ++k) {
                ReleaseAction(items[k]);
            }
            return -1;
        }
        items[n]->CopyFrom(*action);
        items[n]->retries = action->retries;
        items[n]->interval = action->interval;
    }
    int sent = 0;
    for (int n = 0; n < count; ++n) {
        sent += SendActionToPlayer(items[n], receivers[n]) == 0 ? 1 : 0;
    }
    return sent;
}

// Every unreliable send goes through the one shared unreliableAction, whose content is replaced
// each time. A message with a write error is refused before it gets there.
int CP2PGameService::SendOnce(const qvNetClient& to, const qvStore& message) {
    if (!transport || message.has_error()) {
        return -1;
    }
    // A caller may pass the shared action itself, which must not be copied onto itself.
    if (&message != &unreliableAction) {
        unreliableAction.CopyFrom(message);
    }
    return unreliableAction.CallActionUnreliable(to);
}

// Inactive slots and the local player are refused here, which lets SendUnreliableActionToOthers
// simply try every index and count the successes.
bool CP2PGameService::SendUnreliableActionToPlayer(int index, qvStore& message) {
    CP2PPlayer* slot = GetSlot(index);
    if (!slot || !slot->active || index == localIndex || !transport) {
        return false;
    }
    if (SendOnce(slot->address, message) != 0) {
        return false;
    }
    slot->sentTotal += static_cast<float>(message.size);
    slot->sentPeriod += static_cast<float>(message.size);
    slot->link.OnSent(static_cast<uint32_t>(message.size));
    return true;
}

int CP2PGameService::SendUnreliableActionToOthers(qvStore& message) {
    int sent = 0;
    for (int i = 0; i < kP2PSlots; ++i) {
        sent += SendUnreliableActionToPlayer(i, message) ? 1 : 0;
    }
    return sent;
}

int CP2PGameService::SendActionToMaster(CActionItem* action) {
    // With no master known, the action goes straight back to the pool, so the caller must not use
    // it after this -1.
    if (masterIndex < 0) {
        ReleaseAction(action);
        return -1;
    }
    return SendActionToPlayer(action, masterIndex);
}

namespace {

// A reliable action with the given retry setting, its message begun.
CActionItem* BeginAction(CP2PGameService& service, uint16_t id, uint32_t retries, uint32_t interval) {
    CActionItem* action = service.AllocAction();
    if (!action) {
        NetLogPrintf("**WARNING** CP2PGameService: no free action for %s", GetP2PMessageName(id));
        return nullptr;
    }
    // Only the message head is written here. The caller still pushes its fields and calls end()
    // before sending.
    action->begin_write(id);
    action->retries = retries;
    action->interval = interval;
    return action;
}

}  // namespace

// A null text is sent as an empty string, so the message has the same two fields either way.
int CP2PGameService::SendMessageToPlayer(int index, const char* text) {
    CActionItem* action = BeginAction(*this, kP2PRMessage.id, 20, 250);
    if (!action) {
        return -1;
    }
    action->push_int(localIndex);
    action->push_string(text ? text : "");
    action->end();
    const int result = SendActionToPlayer(action, index);
    if (result != 0) {
        ReleaseAction(action);
    }
    return result;
}

int CP2PGameService::SendMessageToOthers(const char* text) {
    CActionItem* action = BeginAction(*this, kP2PRMessage.id, 20, 250);
    if (!action) {
        return -1;
    }
    action->push_int(localIndex);
    action->push_string(text ? text : "");
    action->end();
    // No release is needed after this call, because SendActionToOthers frees the action itself
    // when there is no receiver or no free item.
    return SendActionToOthers(action, -1);
}

// The slot is checked before an action is taken, so a bad index costs no pool item. The retry
// settings are the global defaults, not fixed numbers as in the text messages.
int CP2PGameService::SendEmptyActionToPlayer(int index, uint16_t id) {
    CP2PPlayer* slot = GetSlot(index);
    if (!slot || !slot->active) {
        return -1;
    }
    CActionItem* action = BeginAction(*this, id, g_qvNetActionRetries, g_qvNetActionInterval);
    if (!action) {
        return -1;
    }
    action->end();
    const int result = SendActionToPlayer(action, index);
    if (result != 0) {
        ReleaseAction(action);
    }
    return result;
}

void CP2PGameService::SendPlayerStateToOthers() {
    CP2PPlayer* local = GetLocalPlayer();
    CActionItem* action = local ? BeginAction(*this, kP2PEPlayerState.id, 10, 1000) : nullptr;
    if (!action) {
        return;
    }
    action->push_int(localIndex);
    action->push_byte(local->stateFlags);
    action->end();
    SendActionToOthers(action, -1);
}

// Tells everyone except the local player and the player being announced. The slot is first written
// into a store of its own and then nested as one object after the game id and the index.
void CP2PGameService::SendInstallPlayerToOthers(int index) {
    CP2PPlayer* slot = GetSlot(index);
    CActionItem* action = slot ? BeginAction(*this, kP2PEIncomingPlayer.id, 10, 1000) : nullptr;
    if (!action) {
        return;
    }
    NetLogPrintf("======== at %.3f CP2PGameService::SendInstallPlayerToOthers() index %d =========",
                 static_cast<double>(GetNetTime()), index);
    action->push_uint(gameId);
    action->push_int(index);
    qvStoreDatagram record;
    slot->Serialize(record);
    action->push_object(record);
    action->end();
    if (SendActionToOthers(action, index) > 0) {
        NetLogPrintf("========CP2PGameService::SendActionToOthers() OK =========");
    }
}

void CP2PGameService::SendLeavingToOthers() {
    qvStoreSmall message;
    message.begin_write(kP2PELeavingPlayer.id);
    message.push_int(localIndex);
    message.end();
    SendUnreliableActionToOthers(message);
    SendUnreliableActionToOthers(message);  // sent twice: a lost datagram still lets the others know
}

void CP2PGameService::SendLeavingToPlayer(int index) {
    qvStoreSmall message;
    message.begin_write(kP2PELeavingPlayer.id);
    message.push_int(localIndex);
    message.end();
    SendUnreliableActionToPlayer(index, message);
    // The repeat serves the same purpose as in SendLeavingToOthers: these messages are not resent
    // if lost.
    SendUnreliableActionToPlayer(index, message);
}

// Fields are written by position, so their order and types must match what the receiver reads. The
// two fixed zeros hold two places; dropping them would shift everything after them. The driving
// loopback settings are not part of the message.
void CP2PGameService::SendNewConfigToOthers() {
    qvStoreSmall message;
    message.begin_write(kP2PENewConfig.id);
    message.push_byte(static_cast<uint8_t>(localIndex));
    message.push_float(timing.qosRetime);
    message.push_float(timing.qosGameObjects);
    message.push_float(timing.correctionDt);
    message.push_float(timing.retimeDt);
    message.push_float(0.0f);
    message.push_float(0.0f);
    message.push_int(timing.localCorrection);
    message.push_int(timing.debugMode);
    message.push_float(timing.correctionRange);
    message.end();
    SendUnreliableActionToOthers(message);
}

// Fills the timing values that come from the configuration. debugMode and correctionRange are not
// set here and keep their values.
void CP2PGameService::LoadTimingFromConfig() {
    const NETCONFIG& config = GetNetConfig();
    timing.qosRetime = config.Float(QOS_BANDWIDTH_RETIME_MINIMAL);
    timing.qosGameObjects = config.Float(QOS_BANDWIDTH_GAMEOBJECTS);
    timing.correctionDt = config.Float(CORRECTION_DT);
    timing.retimeDt = config.Float(RETIME_DT);
    timing.localCorrection = static_cast<int32_t>(config.Int(CORRECTION_ACTIVE));
    timing.drivingLoopback = config.Byte(DRIVING_LOOPBACK_ACTIVE) != 0;
    timing.maxDrivingLoopback = static_cast<int32_t>(config.Int(DRIVING_LOOPBACK_STACKSIZE));
}

// Zero picks the lan profile and any other number picks net512. The change is local: the other
// players get the new values only through SendNewConfigToOthers.
void CP2PGameService::ApplyTimingProfile(int which) {
    const NetworkProfiles& profiles = GetNetworkProfiles();
    const NetworkProfile& p = which == 0 ? profiles.lan : profiles.net512;
    timing.qosRetime = p.qosRetime;
    timing.qosGameObjects = p.qosGameObjects;
    timing.localCorrection = p.correctionActive;
    timing.correctionDt = p.correctionDt;
    timing.retimeDt = p.retimeDt;
    timing.drivingLoopback = p.drivingLoopbackActive;
    timing.maxDrivingLoopback = p.drivingLoopbackSize;
}

void CP2PGameService::SendPosToOthers(bool lobbyForm) {
    CP2PPlayer* local = GetLocalPlayer();
    if (!local) {
        return;
    }
    NetLogPrintf("at %.3f CP2PGameService::SendPosToOthers local player HasBeenReseted x %.3f y %.3f z %.3f",
                 static_cast<double>(GetNetTime()), static_cast<double>(local->matrix[12]),
                 static_cast<double>(local->matrix[13]), static_cast<double>(local->matrix[14]));
    qvStoreSmall message;
    message.begin_write(lobbyForm ? kP2PEPlayerPosLobby.id : kP2PEPlayerPos.id);
    message.push_byte(static_cast<uint8_t>(localIndex));
    for (const float f : local->matrix) {
        message.push_float(f);
    }
    // The lobby form has its own message id and one extra field at the end, so the id tells the
    // receiver whether a score follows the matrix.
    if (lobbyForm) {
        message.push_uint(local->lobbyScore);
    }
    message.end();
    SendUnreliableActionToOthers(message);
}

// pos must point to three floats. The tick is stamped even if nobody is there to receive the
// message.
void CP2PGameService::SendViewpoint(const float* pos) {
    CP2PPlayer* local = GetLocalPlayer();
    if (!local || !pos) {
        return;
    }
    local->viewpointTick = qvSysTickCount();
    qvStoreSmall message;
    message.begin_write(kP2PEViewpoint.id);
    message.push_byte(static_cast<uint8_t>(localIndex));
    message.push_float(pos[0]);
    message.push_float(pos[1]);
    message.push_float(pos[2]);
    message.end();
    SendUnreliableActionToOthers(message);
}

void CP2PGameService::SendCarHasChanged(int car, int color_, int rim, int interior) {
    CP2PPlayer* local = GetLocalPlayer();
    if (!local) {
        return;
    }
    // The local slot is updated first, so it agrees with what the others are told, and it keeps
    // the new car even when no send succeeds.
    local->dbCarId = car;
    local->color = color_;
    local->rim = rim;
    local->interior = interior;
    NetLogPrintf("send CRC_E_CAR_HAS_CHANGED player %d car_id %d car_color %d", localIndex, car, color_);
    qvStoreSmall message;
    message.begin_write(kP2PECarHasChanged.id);
    message.push_byte(static_cast<uint8_t>(localIndex));
    message.push_int(car);
    message.push_int(color_);
    message.push_int(rim);
    message.push_int(interior);
    message.end();
    SendUnreliableActionToOthers(message);
}

// The weather is checked before an action is allocated, so a missing description leaves the pool
// untouched. The message carries the time of day in seconds and the time scale, so the receiver
// gets both the moment and the pace.
bool CP2PGameService::SendWeatherToPlayer(int index) {
    GSWeather& weather = GetWeatherService();
    if (!weather.GetCurrentDesc()) {
        NetLogPrintf("**WARNING** CP2PGameService::SendWeatherToPlayer FAILED:  WeatherDesc * is NULL ");
        return false;
    }
    CActionItem* action = BeginAction(*this, kP2PEWeatherSync.id, 20, 250);
    if (!action) {
        return false;
    }
    action->push_float(static_cast<float>(weather.GetDayTime().ToSeconds()));
    action->push_float(weather.timeScale);
    action->end();
    if (SendActionToPlayer(action, index) != 0) {
        ReleaseAction(action);
        return false;
    }
    NetLogPrintf("========CP2PGameService::SendWeatherToPlayer(%d) OK =========", index);
    return true;
}

// Needs a local player and a game server address that is not zero. After the fixed head come three
// values for each listed player, with no count in front, so the list runs to the end of the
// message.
bool CP2PGameService::RequestNat() {
    const CP2PPlayer* local = GetLocalPlayer();
    if (!local || Context().gameServer.ip == 0) {
        return false;
    }
    qvStoreDatagram message;
    message.begin_write(kP2PERequestNat.id);
    message.push_uint(gameId);
    message.push_uint(Context().userId);
    message.push_uint(0);  // the matchmaking profile: none without the matchmaking kit
    message.push_uint(GetPort());
    for (int i = 0; i < kP2PSlots; ++i) {
        CP2PPlayer& slot = slots[i];
        // Held while the flag is tested, the address copied and the flag cleared, so these form
        // one step for any other code that takes the slot's mutex.
        qvSysMutexLock lock(slot.mutex);
        if (slot.active && i != localIndex && slot.needsNatNegotiation) {
            message.push_uint(slot.userId);
            message.push_uint(slot.extended.publicIp);
            message.push_uint(slot.extended.publicPort);
            // Once listed, a player is left out of later requests until the flag is set again.
            slot.needsNatNegotiation = 0;
        }
    }
    message.end();
    return SendOnce(Context().gameServer, message) == 0;
}

bool CP2PGameService::OnConsoleCommand(const char* text) {
    if (!text) {
        return false;
    }
    if (strcmp(text, "/dbgcom") == 0) {
        OpenLogSocket("127.0.0.1");
        return true;
    }
    // The word may stand anywhere after the prefix, so "/send config" and "/sendconfig" both
    // match. Reading from text + 5 is within the string because the first five characters have
    // just matched.
    if (strncmp(text, "/send", 5) == 0 && strstr(text + 5, "config")) {
        SendNewConfigToOthers();
        return true;
    }
    return false;
}

CP2PGameService& GetP2PGameService() {
    // Never destroyed: the banks it registers with may go first at exit. The online service's Term
    // stops it.
    static CP2PGameService* service = new CP2PGameService;
    return *service;
}
