// The game actions as they arrive: the sender's bookkeeping, the takers of the owners above, then
// every receiver of the session's messages; an index in a message is always checked against the
// sender's own slot before it names one.

#include <cmath>
#include <cstring>

#include "p2p/CP2PGameService.h"
#include "p2p/NETCONFIG.h"
#include "p2p/P2PGameActions.h"
#include "qvNet/qvNetBufferBank.h"
#include "qvNet/qvNetService.h"
#include "qvStore/NetLog.h"
#include "qvSys/qvSysTime.h"
#include "world/GSWeather.h"

namespace {

// Decides only whether OnIncomingAction logs the arrival. A listed message still goes through the
// same bookkeeping, takers and receivers as any other.
bool IsFrequent(uint16_t id) {
    static constexpr const qvNetText* kQuiet[] = {&kP2PRRetime,         &kP2PEKeepAlive,    &kP2PRMinimalUpdate,
                                                  &kP2PEViewpoint,      &kP2PEPlayerPos,    &kP2PEPlayerPosLobby,
                                                  &kP2PEGameObjectDico, &kP2PRRoundTrip,    &kP2PARoundTrip,
                                                  &kP2PGpsDensityAnswer, &kP2PSessionDensityAnswer, &kP2PEVoice,
                                                  &kP2PRKeepAliveOther};
    for (const qvNetText* text : kQuiet) {
        if (text->id == id) {
            return true;
        }
    }
    return false;
}

// Latin-1 into UTF-8 within the output's size (a character that does not fit ends the text).
void Latin1ToUtf8(const char* in, char* out, size_t size) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p; ++p) {
        if (*p < 0x80) {
            // One byte for the character and one kept for the terminator.
            if (n + 2 > size) {
                break;
            }
            out[n++] = static_cast<char>(*p);
        } else {
            // Two bytes for the character and one for the terminator, so a pair is never cut in
            // half.
            if (n + 3 > size) {
                break;
            }
            // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes
            // 0xC3 0xA9.
            out[n++] = static_cast<char>(0xC0 | (*p >> 6));
            out[n++] = static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    // Both room checks leave a byte free, so the terminator fits whenever size is at least 1.
    out[n] = 0;
}

}  // namespace

bool CActionListP2PGame::OnIncomingAction(CActionItem* item, const qvNetClient& from, qvStore& payload,
                                          uint32_t requestid, uint32_t timeout) {
    return owner && owner->OnIncomingAction(item, from, payload, requestid, timeout);
}

// Only the incoming-action hook hears of a cached request here. The takers and DispatchMessage do
// not run, so a request with a side effect, such as a login, is not carried out again by this
// path.
void CActionListP2PGame::OnCachedAction(CActionItem*, const qvNetClient& from, qvStore& payload, uint32_t requestid) {
    if (!owner) {
        return;
    }
    const CP2PServiceHooks& h = owner->Hooks();
    if (h.incomingAction) {
        h.incomingAction(h.incomingUser, *this, from, payload, requestid);
    }
}

void CActionListP2PGame::OnActionComplete(CActionItem* item) {
    if (owner) {
        owner->OnActionComplete(item);
    }
}

void CP2PGameService::OnActionComplete(CActionItem* item) {
    // The slot is looked up before the hook runs, so the listener gets the index that matched the
    // target when the action ended, even if the hook changes the slots. The index can be negative
    // when the target has no slot.
    const int index = FindSlotByAddress(item->target);
    const CP2PServiceHooks& h = Hooks();
    if (h.actionComplete) {
        h.actionComplete(h.actionUser, item);
    }
    if (listener) {
        listener->OnActionComplete(item, index);
    }
    // An answer of fewer than two bytes cannot hold its 16-bit id, so no name is looked up for it.
    NetLogPrintf("at %.3f CActionListP2PGame::OnActionComplete()=>[0x%04X,%s] Answer=>[0x%04X,%s]",
                 static_cast<double>(GetNetTime()), static_cast<unsigned>(item->id), GetP2PMessageName(item->id),
                 static_cast<unsigned>(item->answer.id), item->answer.size >= 2 ? GetP2PMessageName(item->answer.id) : "???");
}

// Counts a reception for the sender's slot; an address without a slot is ignored. lastReceive is
// in seconds and lastHeard in ticks, and only messages with keepsAlive set renew lastHeard.
void CP2PGameService::NoteReception(int sender, int bytes, bool keepsAlive) {
    CP2PPlayer* slot = GetSlot(sender);
    if (!slot) {
        return;
    }
    const float now = static_cast<float>(GetHighResTimeSeconds());
    slot->link.OnReceived(static_cast<uint32_t>(bytes), now);
    slot->receivedTotal += static_cast<float>(bytes);
    slot->receivedPeriod += static_cast<float>(bytes);
    slot->lastReceive = now;
    if (keepsAlive) {
        slot->lastHeard = qvSysTickCount();
    }
    // Set on the first message that comes straight from the player. From then on kP2PRCheckPlayer
    // can be answered about this slot, and positions relayed in kP2PACheckPlayer no longer
    // overwrite it.
    if (!slot->peerConfirmed) {
        slot->peerConfirmed = 1;
        NetLogPrintf("-OK I Can Peer2Peer with player (%d=%s)", sender, slot->name);
    }
}

// Compares the index written in the packet with the slot found from the sender's address. The test
// for a negative sender matters because some messages carry a signed index: -1 from an address
// without a slot would otherwise match. After a true result slots[sender] can be used without
// another range check.
bool CP2PGameService::SenderIs(int sender, int index, const qvNetClient& from, const char* what) {
    if (sender >= 0 && sender == index) {
        return true;
    }
    NetLogPrintf("at %.3f [%s,client %d] req:%s  Inconsistency between packet infos & qvNetClient(packet says %d)",
                 static_cast<double>(GetNetTime()), from.ToString(), sender, what, index);
    return false;
}

// True when address and port both match one of the three servers of the context. A server entry
// whose ip is 0 is not set and matches nothing, not even a sender with ip 0.
bool CP2PGameService::FromServer(const qvNetClient& from) const {
    const CP2POnlineContext& c = Context();
    auto same = [&from](const qvNetClient& a) { return a.ip != 0 && a.ip == from.ip && a.port == from.port; };
    return same(c.gameMaster) || same(c.gpsTracker) || same(c.gameServer);
}

// Takes a message through a fixed chain: bookkeeping, the observing hook, the takers,
// DispatchMessage, then the listener. The first of the last three that returns true ends it, and
// true tells the caller that the message was handled. The sender is -1 or another negative value
// when its address has no slot, which is normal for servers and for players still logging in.
bool CP2PGameService::OnIncomingAction(CActionItem* item, const qvNetClient& from, qvStore& payload,
                                       uint32_t requestid, uint32_t) {
    const int sender = FindSlotByAddress(from);
    // A keep-alive keeps its sender only through its own receiver, which checks its game id first.
    NoteReception(sender, payload.size, payload.id != kP2PEKeepAlive.id);
    // A hit only adds a log line; the message goes on through the chain below.
    if (requestid != 0 && actions.listener.FindCachedAnswer(from, requestid)) {
        NetLogPrintf("at %.3f CActionListP2PGame::OnIncomingAction() => Cache Hit(from=%s,crc=0x%08X,reqid=%d)",
                     static_cast<double>(GetNetTime()), from.ToString(), static_cast<unsigned>(payload.id),
                     static_cast<int>(requestid));
    }
    if (!IsFrequent(payload.id)) {
        NetLogPrintf("at %.3f [%s]CActionListP2PGame::OnIncomingAction(%s, 0x%08X) reqid=%d",
                     static_cast<double>(GetNetTime()), from.ToString(), GetP2PMessageName(payload.id),
                     static_cast<unsigned>(payload.id), static_cast<int>(requestid));
    }
    // The hook sees the message before anyone can take it, and it cannot stop it.
    const CP2PServiceHooks& h = Hooks();
    if (h.incomingAction) {
        h.incomingAction(h.incomingUser, actions, from, payload, requestid);
    }
    for (int i = 0; i < CP2PServiceHooks::kTakers; ++i) {
        // A taker that declined may already have popped values, so each one starts from a rewound
        // payload. The same holds for the two rewinds below.
        payload.rewind();
        if (h.takers[i] && h.takers[i](h.takerUsers[i], *this, payload, from, sender)) {
            return true;
        }
    }
    payload.rewind();
    if (DispatchMessage(sender, from, payload, requestid, item)) {
        return true;
    }
    payload.rewind();
    // The listener is asked last, and only for a sender with a slot and with an item to write the
    // answer into.
    if (sender >= 0 && listener && item && listener->OnMessage(sender, payload, item->answer)) {
        return true;
    }
    if (payload.id != kP2PRKeepAliveOther.id) {
        NetLogPrintf("**WARNING** at %.3f [%s]CActionListP2PGame::OnIncomingAction() : unknown Action 0x%08X",
                     static_cast<double>(GetNetTime()), from.ToString(), static_cast<unsigned>(payload.id));
    }
    // kP2PRKeepAliveOther counts as handled although nothing took it: the sender has been noted by
    // NoteReception, and no warning is logged.
    return payload.id == kP2PRKeepAliveOther.id;
}

// Finds the receiver by the message id. True means that the id belongs to the session, even if the
// message was truncated, refused or out of place, so such a message does not reach the listener or
// the unknown-action warning. Receivers pop their fields in wire order and test has_error once
// before they change any slot; a new field has to be popped at its place even if it is not used.
bool CP2PGameService::DispatchMessage(int sender, const qvNetClient& from, qvStore& payload, uint32_t requestid,
                                      CActionItem* item) {
    const uint16_t id = payload.id;
    const double now = static_cast<double>(GetNetTime());
    if (id == kP2PEVoice.id) {
        return true;  // the matchmaking manager's voice chat takes it when it runs
    }
    if (id == kP2PERequestNatForward.id) {
        if (!FromServer(from)) {
            NetLogPrintf("**WARNING** CRC_E_REQUEST_NAT_FORWARD from %s refused: not a server", from.ToString());
            return true;
        }
        const uint32_t value = payload.pop_uint();
        payload.pop_uint();
        const uint32_t ip = payload.pop_uint();
        const uint32_t port = payload.pop_uint();
        // The port travels as 32 bits and is checked before the cast: 65537 would otherwise become
        // port 1. Nothing is sent without a local player.
        if (!payload.has_error() && GetLocalPlayer() && port != 0 && port <= 0xFFFF) {
            qvStoreSmall message;
            message.begin_write(kP2PERequestNatForward.id);
            message.push_uint(value);
            message.push_uint(Context().userId);
            message.end();
            // The message goes straight to the address the server named, which needs no slot in
            // this session.
            SendOnce(qvNetClient(ip, static_cast<uint16_t>(port)), message);
        }
        return true;
    }
    if (id == kP2PRProbe.id) {
        const uint8_t index = payload.pop_byte();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_R_P2P_PROBE")) {
            return true;
        }
        // The answer carries this player's own index, so that the other side can pass it through
        // SenderIs in turn.
        qvStoreSmall answer;
        answer.begin_write(kP2PAProbe.id);
        answer.push_byte(static_cast<uint8_t>(localIndex));
        answer.push_byte(static_cast<uint8_t>(activeCount));
        answer.end();
        SendUnreliableActionToPlayer(sender, answer);
        return true;
    }
    if (id == kP2PAProbe.id) {
        const uint8_t index = payload.pop_byte();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_A_P2P_PROBE") || index == localIndex) {
            return true;
        }
        NetLogPrintf("CRC_A_P2P_PROBE at %.3f [%s,client %d]", now, from.ToString(), sender);
        if (probing) {
            // Answers are counted per slot, and the loop below asks only whether a slot has at
            // least one, so repeated answers from one player do not stand for others.
            ++slots[sender].probeAnswers;
            int answered = 0;
            for (int i = 0; i < kP2PSlots; ++i) {
                answered += slots[i].active && i != localIndex && slots[i].probeAnswers > 0 ? 1 : 0;
            }
            // The added 1 is the local player, who does not answer itself. With activeCount 4,
            // three other players must have answered before probing ends.
            if (answered + 1 >= activeCount) {
                probing = 0;
                NetLogPrintf("** [PROBE IS OK]**");
            }
        }
        return true;
    }
    // Another player asks what is known here about a third one. It is answered only if that third
    // player is active and was heard directly; otherwise the request gets no reply.
    if (id == kP2PRCheckPlayer.id) {
        const uint8_t index = payload.pop_byte();
        const uint32_t game = payload.pop_uint();
        const uint8_t checked = payload.pop_byte();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_R_CHECK_THIS_PLAYER")) {
            return true;
        }
        if (game != gameId) {
            NetLogPrintf("at %.3f bad gameID in CRC_A_CHECK_THIS_PLAYER %d != %d", now, static_cast<int>(game),
                         static_cast<int>(gameId));
            return true;
        }
        CP2PPlayer* slot = GetSlot(checked);
        if (GetLocalPlayer() && slot && slot->active && slot->peerConfirmed) {
            qvStoreSmall answer;
            answer.begin_write(kP2PACheckPlayer.id);
            answer.push_byte(static_cast<uint8_t>(localIndex));
            answer.push_uint(gameId);
            answer.push_byte(checked);
            answer.push_uint(slot->userId);
            // The time since the checked player was last heard, not a tick of this machine, which
            // would mean nothing to the receiver. The unsigned subtraction stays right across a
            // wrap of the counter.
            answer.push_uint(qvSysTickCount() - slot->lastHeard);
            for (const float f : slot->matrix) {
                answer.push_float(f);
            }
            answer.end();
            SendUnreliableActionToPlayer(sender, answer);
        }
        return true;
    }
    if (id == kP2PACheckPlayer.id) {
        const uint8_t index = payload.pop_byte();
        const uint32_t game = payload.pop_uint();
        const uint8_t checked = payload.pop_byte();
        // The user id and the silence time are popped only to reach the matrix behind them.
        payload.pop_uint();
        payload.pop_uint();
        float m[16];
        for (float& f : m) {
            f = payload.pop_float();
        }
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_A_CHECK_THIS_PLAYER") || index == localIndex ||
            game != gameId) {
            return true;
        }
        CP2PPlayer* slot = GetSlot(checked);
        const uint32_t tick = qvSysTickCount();
        // A relayed position is used only for an active player not yet heard directly, and only
        // after P2P_CHECK_THIS_PLAYER_DT has passed since lastHeard. Because lastHeard is renewed
        // below, a second answer arriving right after the first is ignored.
        if (slot && slot->active && !slot->peerConfirmed &&
            static_cast<int32_t>(tick - slot->lastHeard) >= static_cast<int32_t>(GetNetConfig().Int(P2P_CHECK_THIS_PLAYER_DT))) {
            slot->carStateFlags = 11;
            slot->lastHeard = tick;
            slot->ClearMotionStores();
            memcpy(slot->matrix, m, sizeof m);
            // Elements 12 to 14 of the matrix are its translation, so the position comes from the
            // same data as the orientation.
            memcpy(slot->position, m + 12, 3 * sizeof(float));
        }
        return true;
    }
    if (id == kP2PGpsTrackUsersAnswer.id) {
        return OnTrackUsers(from, payload);
    }
    if (id == kP2PRRoundTrip.id) {
        const uint8_t index = payload.pop_byte();
        const uint8_t reqid = payload.pop_byte();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_R_ROUNDTRIP_UPDATE")) {
            return true;
        }
        // The arrival time is taken before the answer is built and a second time as late as
        // possible, so the requester can take the handling time here out of the measured round
        // trip. The reqid goes back unchanged to match the answer to its request.
        const float t2 = qvSysGetTime();
        qvStoreSmall answer;
        answer.begin_write(kP2PARoundTrip.id);
        answer.push_byte(static_cast<uint8_t>(localIndex));
        answer.push_byte(reqid);
        answer.push_float(t2);
        answer.push_float(qvSysGetTime());
        answer.end();
        SendUnreliableActionToPlayer(sender, answer);
        return true;
    }
    if (id == kP2PARoundTrip.id) {
        const uint8_t index = payload.pop_byte();
        const uint8_t reqid = payload.pop_byte();
        const float t2 = payload.pop_float();
        const float t3 = payload.pop_float();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_A_ROUNDTRIP_UPDATE")) {
            return true;
        }
        // A round-trip answer also shows that the player can be reached, so it counts towards the
        // probe. The test that ends probing runs only when a kP2PAProbe answer arrives.
        if (probing) {
            ++slots[sender].probeAnswers;
        }
        if (CP2PPlayer* local = GetLocalPlayer()) {
            // The result goes to the local player's link, keyed by the sender's index. The time
            // read here is the fourth of the exchange, the arrival of the answer.
            local->link.OnRoundTripAnswer(sender, reqid, t2, t3, qvSysGetTime());
        }
        return true;
    }
    if (id == kP2PDeclareEvent.id) {
        uint16_t who = payload.pop_ushort();
        uint16_t event = payload.pop_ushort();
        uint32_t params[5];
        for (uint32_t& p : params) {
            p = payload.pop_uint();
        }
        const uint64_t p6 = payload.pop_ulonglong();
        uint64_t p7 = 0;
        int32_t p8 = 0;
        // The last two parameters are optional: a message that ends after the sixth leaves them at
        // 0 and is still valid.
        if (payload.can_read()) {
            p7 = payload.pop_ulonglong();
            p8 = payload.pop_int();
        }
        // An event acts on its sender's slot: one naming another player's is dropped.
        if (payload.has_error() || !SenderIs(sender, who, from, "CRC_R_DECLARE_EVENT")) {
            return true;
        }
        // Only a message with a request id has an answer to keep. It is cached before the event is
        // passed on.
        if (requestid != 0 && item) {
            actions.CacheAnswer(item, from, requestid, 5000);
        }
        NetLogPrintf("CP2PGameService::OnIncomingAction(CRC_R_DECLARE_EVENT) : event %u from id_sender=%d param1=%d "
                     "param2=%d param3=%d param4=%d param5=%d param6=%lld param7=%lld param8=%d",
                     static_cast<unsigned>(event), static_cast<int>(who), static_cast<int>(params[0]),
                     static_cast<int>(params[1]), static_cast<int>(params[2]), static_cast<int>(params[3]),
                     static_cast<int>(params[4]), static_cast<long long>(p6), static_cast<long long>(p7), p8);
        if (Hooks().declareEvent) {
            Hooks().declareEvent(Hooks().declareEventUser, who, event, params, p6, p7, p8);
        }
        return true;
    }
    if (id == kP2PEWeatherSync.id) {
        const float time = payload.pop_float();
        const float speed = payload.pop_float();
        // Written as a negated range so that NaN is refused along with negative times and times of
        // a full day, 86400 seconds, or more.
        if (payload.has_error() || !(time >= 0.0f && time < 86400.0f)) {
            return true;
        }
        if (requestid != 0 && item) {
            actions.CacheAnswer(item, from, requestid, 5000);
        }
        // For 45296.5 this gives 12 hours and 34 minutes; the subtraction below leaves 56.5
        // seconds, so the fraction is kept.
        const int seconds = static_cast<int>(time);
        const int hours = seconds / 3600;
        const int minutes = seconds / 60 % 60;
        GSWeather& weather = GetWeatherService();
        // Without a current weather description neither the hour nor the time scale is changed.
        if (!weather.GetCurrentDesc()) {
            NetLogPrintf("**WARNING** at %.3f CP2PGameService::OnIncomingAction(CRC_E_WEATHER_SYNC) : Cannot get WeatherDesc",
                         now);
            return true;
        }
        NetLogPrintf("at %.3f CP2PGameService::OnIncomingAction(CRC_E_WEATHER_SYNC) : Weather Hour is %dh%dmn%ds", now,
                     hours, minutes, seconds % 60);
        weather.SetDayTime(CDayTime(static_cast<float>(hours), static_cast<float>(minutes),
                                    time - static_cast<float>(hours * 3600 + minutes * 60)),
                           true);
        weather.timeScale = speed;
        return true;
    }
    if (id == kP2PENewConfig.id) {
        const uint8_t index = payload.pop_byte();
        // Six floats are popped but only the first four are used; the other two are read to keep
        // the following fields in place.
        float values[6];
        for (float& v : values) {
            v = payload.pop_float();
        }
        payload.pop_int();  // each player keeps its own local correction
        const int32_t debugMode = payload.pop_int();
        const float range = payload.pop_float();
        // The profile is the session's: a joiner still reading the player list takes it from its host.
        const bool fromLoginHost = sender < 0 && loginInProgress && from.ip == hostAddress.ip &&
                                   from.port == hostAddress.port;
        if (payload.has_error() || (!fromLoginHost && !SenderIs(sender, index, from, "CRC_E_NEW_CONFIG"))) {
            return true;
        }
        NetLogPrintf("at %.3f CRC_E_NEW_CONFIG from player %d", now, sender);
        // Reached only with a complete message, so a truncated one leaves the whole timing profile
        // as it was.
        timing.qosRetime = values[0];
        timing.qosGameObjects = values[1];
        timing.correctionDt = values[2];
        timing.retimeDt = values[3];
        timing.debugMode = debugMode;
        timing.correctionRange = range;
        ++newConfigsHeard;
        return true;
    }
    if (id == kP2PNotifyNews.id) {
        if (!FromServer(from)) {
            NetLogPrintf("**WARNING** News::e_notifynews from %s refused: not a server", from.ToString());
            return true;
        }
        // With news switched off the message still counts as handled, so it does not end in the
        // unknown-action warning.
        if (!Context().newsEnabled) {
            return true;
        }
        const CP2PServiceHooks& h = Hooks();
        const uint8_t kind = payload.pop_byte();
        if (kind == 0) {
            char text[265] = {};
            payload.pop_string_noalloc(text, 264);
            // Each Latin-1 character takes at most two bytes in UTF-8, so 264 characters need at
            // most 528 and the terminator.
            char utf8[2 * 264 + 1];
            Latin1ToUtf8(text, utf8, sizeof utf8);
            if (!payload.has_error() && h.news) {
                h.news(h.newsUser, utf8, 3000);
            }
        } else if (kind == 1) {
            payload.pop_int();  // the news id
            const uint8_t pairs = payload.pop_byte();
            // The loop stops at the first truncated pair, whatever count the message gave. Pairs
            // read before it have already been handed to the hook; the closing news call is then
            // left out.
            for (int i = 0; i < pairs && !payload.has_error(); ++i) {
                char name[17] = {};
                char value[265] = {};
                payload.pop_string_noalloc(name, 16);
                payload.pop_string_noalloc(value, 264);
                if (!payload.has_error() && h.newsVariable) {
                    h.newsVariable(h.newsUser, name, value);
                }
            }
            if (!payload.has_error() && h.news) {
                h.news(h.newsUser, "", 3000);
            }
        }
        return true;
    }
    if (id == kP2PEPlayerPos.id || id == kP2PEPlayerPosLobby.id) {
        return OnPlayerPos(sender, from, payload, id == kP2PEPlayerPosLobby.id);
    }
    if (id == kP2PEGameObjectDico.id) {
        const uint32_t game = payload.pop_uint();
        if (!payload.has_error() && game != gameId) {
            NetLogPrintf("at %.3f bad gameID in CRC_E_GAMEOBJECT_DICO %d != %d", now, static_cast<int>(game),
                         static_cast<int>(gameId));
        }
        return true;
    }
    if (id == kP2PECarHasChanged.id) {
        const uint8_t index = payload.pop_byte();
        const int32_t car = payload.pop_int();
        const int32_t carColor = payload.pop_int();
        const int32_t rim = payload.pop_int();
        const int32_t interior = payload.pop_int();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_E_CAR_HAS_CHANGED")) {
            return true;
        }
        // SenderIs has confirmed the index, so a player can change only its own car.
        CP2PPlayer& slot = slots[sender];
        slot.dbCarId = car;
        slot.color = carColor;
        slot.rim = rim;
        slot.interior = interior;
        NetLogPrintf("CRC_E_CAR_HAS_CHANGED player %d carId %d carColor %d rimIndice %d interiorIndice %d", sender, car,
                     carColor, rim, interior);
        // The old car is removed before the new one is marked as loading. A car id of -1 ends here
        // and leaves the player without a car.
        UninstallPlayerVehicule(sender);
        if (car != -1) {
            NetLogPrintf("AsyncInstallcar() (1) car_id %d", car);
            // The install is only requested here: the counter covers all players, while the state
            // and the count in the slot belong to this one.
            ++asyncInstalls;
            slot.carInstallState = kP2PCarLoading;
            ++slot.carInstallRequests;
        }
        return true;
    }
    if (id == kP2PRLogin.id) {
        // Passed on without a slot check, because a player who logs in usually has no slot yet.
        return OnLogin(sender, from, payload, requestid, item);
    }
    if (id == kP2PEOpenStream.id || id == kP2PECloseStream.id) {
        if (requestid != 0 && item) {
            actions.CacheAnswer(item, from, requestid, 5000);
        }
        return true;  // the replay streams are not kept by this game
    }
    if (id == kP2PEIncomingPlayer.id) {
        return OnIncomingPlayer(sender, from, payload, requestid);
    }
    if (id == kP2PEDeclarePlayerState.id) {
        const int32_t index = payload.pop_int();
        const uint32_t state = payload.pop_uint();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_E_DECLARE_PLAYER_STATE")) {
            return true;
        }
        NetLogPrintf("CRC_E_DECLARE_PLAYER_STATE(player %d: %s) state changed from %s to %s", sender,
                     slots[sender].name, GetPlayerStateName(slots[sender].playerState), GetPlayerStateName(state));
        slots[sender].playerState = state;
        return true;
    }
    if (id == kP2PEPlayerState.id) {
        const int32_t index = payload.pop_int();
        const uint8_t flags = payload.pop_byte();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_E_P2P_PLAYER_STATE")) {
            return true;
        }
        const uint8_t old = slots[sender].stateFlags;
        // The mask clears bits 5 and 6, so 0xE1 is stored as 0x81. The listener gets the stored
        // value, while the log line shows the flags as they arrived.
        slots[sender].stateFlags = static_cast<uint8_t>(flags & 0x9F);
        char before[64];
        char after[64];
        NetLogPrintf("CRC_E_P2P_PLAYER_STATE(player %d: %s) state changed from %s to %s", sender, slots[sender].name,
                     CP2PPlayer::FlagsText(old, before, sizeof before), CP2PPlayer::FlagsText(flags, after, sizeof after));
        if (listener) {
            listener->OnPlayerStateChanged(sender, old, slots[sender].stateFlags);
        }
        return true;
    }
    if (id == kP2PEKeepAlive.id) {
        const uint32_t game = payload.pop_uint();
        const uint8_t index = payload.pop_byte();
        if (payload.has_error()) {
            return true;
        }
        // The game id is tested before the slot, so a player who has moved to another game is not
        // kept alive here by an address that still matches.
        if (game != gameId) {
            NetLogPrintf("at %.3f [%s,client %d] req:%s  Inconsistency between packet infos & qvNetClient(packet says "
                         "gameID %d but %d)",
                         now, from.ToString(), sender, "CRC_E_KEEPALIVE", static_cast<int>(game), static_cast<int>(gameId));
            return true;
        }
        if (SenderIs(sender, index, from, "CRC_E_KEEPALIVE") && slots[sender].active) {
            slots[sender].lastHeard = qvSysTickCount();
        }
        return true;
    }
    if (id == kP2PELeavingPlayer.id) {
        const int32_t index = payload.pop_int();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_E_LEAVING_PLAYER")) {
            return true;
        }
        // The index must be the sender's own, so this message cannot remove another player.
        RemovePlayer(sender);
        return true;
    }
    if (id == kP2PRMessage.id) {
        const int32_t index = payload.pop_int();
        // The buffer is one byte longer than the text limit and zeroed, so the text stays
        // terminated.
        char text[kP2PChatBytes + 1] = {};
        payload.pop_string_noalloc(text, kP2PChatBytes);
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_R_MESSAGE")) {
            return true;
        }
        const CP2PPlayer& slot = slots[sender];
        // A message from a slot without a name or from a muted player is dropped without a log
        // line.
        if (slot.name[0] && !slot.muted && Hooks().chat) {
            Hooks().chat(Hooks().chatUser, sender, slot.name, text);
        }
        return true;
    }
    if (id == kP2PEStartSignal.id) {
        const uint8_t index = payload.pop_byte();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_E_START_SIGNAL")) {
            return true;
        }
        if (requestid != 0 && item) {
            actions.CacheAnswer(item, from, requestid, 5000);
        }
        if (listener) {
            listener->OnStartSignal(sender);
        }
        return true;
    }
    if (id == kP2PRRetime.id || id == kP2PRMinimalUpdate.id) {
        const uint8_t index = payload.pop_byte();
        if (payload.has_error() || !SenderIs(sender, index, from, GetP2PMessageName(id))) {
            return true;
        }
        // Only the index byte has been read at this point. The store method reads the rest of the
        // payload from there and gets the tick of arrival with it.
        if (id == kP2PRRetime.id) {
            slots[sender].StoreRetime(payload, qvSysTickCount());
        } else {
            slots[sender].StoreMinimal(payload, qvSysTickCount());
        }
        return true;
    }
    if (id == kP2PEHonking.id) {
        const int32_t index = payload.pop_int();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_E_PLAYER_HONKING")) {
            return true;
        }
        slots[sender].hornOn = 1;
        // The horn ends 170 ms after the last message; every further one moves the end on, so no
        // message for stopping is needed here.
        slots[sender].hornUntil = qvSysTickCount() + 170;
        return true;
    }
    if (id == kP2PEWindows.id) {
        const uint8_t index = payload.pop_byte();
        const uint8_t direction = payload.pop_byte();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_E_PLAYER_WINDOWS")) {
            return true;
        }
        // 255 is how -1 looks in a byte; values from 0 to 254 are kept as they are.
        slots[sender].windowDirection = direction == 255 ? -1 : direction;
        return true;
    }
    if (id == kP2PENewGameMaster.id) {
        const uint8_t index = payload.pop_byte();
        const uint32_t game = payload.pop_uint();
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_E_IAM_THE_NEWGAMEMASTER")) {
            return true;
        }
        if (game != gameId) {
            NetLogPrintf("at %.3f bad gameID in CRC_E_IAM_THE_NEWGAMEMASTER %d != %d", now, static_cast<int>(game),
                         static_cast<int>(gameId));
            return true;
        }
        // The local player's own mastership comes from OnNotify, not from this message.
        if (index == localIndex) {
            return true;
        }
        // The flag is taken from every active slot, the local one included, before the sender gets
        // it, so two active players do not both hold it.
        for (CP2PPlayer& slot : slots) {
            if (slot.active) {
                slot.SetMaster(false);
            }
        }
        masterIndex = index;
        slots[index].SetMaster(true);
        NetLogPrintf("at %.3f => CRC_E_IAM_THE_NEWGAMEMASTER  received by index=%d , %s", now, index, slots[index].name);
        // With this cleared OnLogin no longer accepts players on this machine; the new master does
        // that now.
        masterConfirmed = 0;
        return true;
    }
    if (id == kP2PEViewpoint.id) {
        const uint8_t index = payload.pop_byte();
        float p[3];
        for (float& v : p) {
            v = payload.pop_float();
        }
        if (payload.has_error() || !SenderIs(sender, index, from, "CRC_E_VIEWPOINT_UPDATE")) {
            return true;
        }
        memcpy(slots[sender].viewpoint, p, sizeof p);
        return true;
    }
    if (id == kP2PNotifyGameMaster.id) {
        return OnNotify(from, payload);
    }
    if (id == kP2PGpsDensityAnswer.id || id == kP2PSessionDensityAnswer.id) {
        if (!FromServer(from)) {
            NetLogPrintf("**WARNING** density answer from %s refused: not a server", from.ToString());
            return true;
        }
        // The answer is read into a copy that replaces densityMap only when every pop succeeded. A
        // truncated answer therefore changes neither the map nor the answer counter, and each of
        // the two answers keeps the other's part.
        CP2PDensityMap read = densityMap;
        if (id == kP2PGpsDensityAnswer.id) {
            memset(read.map, 0, sizeof read.map);
            payload.pop_buffer_noalloc(read.map, CP2PDensityMap::kMapBytes);
            read.mapCount = payload.pop_int();
            read.mapPlayers = payload.pop_uint();
        } else {
            read.sessionCounts[0] = payload.pop_int();
            read.sessionCounts[1] = payload.pop_int();
            read.hasSessionBuffer = false;
            // The session buffer is in the message only when both counts are positive; otherwise
            // the copy is marked as having none.
            if (!payload.has_error() && read.sessionCounts[0] > 0 && read.sessionCounts[1] > 0) {
                memset(read.sessionBuffer, 0, sizeof read.sessionBuffer);
                payload.pop_buffer_noalloc(read.sessionBuffer, CP2PDensityMap::kSessionBytes);
                read.hasSessionBuffer = true;
            }
        }
        if (!payload.has_error()) {
            ++read.answers;
            densityMap = read;
        }
        return true;
    }
    // An unknown id: OnIncomingAction offers the message to the listener next.
    return false;
}

// Puts a player's car at a given place at once. The two forms differ only in the score that
// follows the matrix in the lobby form. The slot keeps the new place even if the placeCar hook
// refuses it.
bool CP2PGameService::OnPlayerPos(int sender, const qvNetClient& from, qvStore& payload, bool lobbyForm) {
    const uint8_t index = payload.pop_byte();
    float m[16];
    for (float& f : m) {
        f = payload.pop_float();
    }
    const uint32_t score = lobbyForm ? payload.pop_uint() : 0;
    if (payload.has_error() || !SenderIs(sender, index, from, lobbyForm ? "CRC_E_PLAYER_POS_LOBBY" : "CRC_E_PLAYER_POS")) {
        return true;
    }
    CP2PPlayer& slot = slots[sender];
    // The stored motion belongs to the place the player has left, so it is cleared before the new
    // matrix goes in.
    slot.ClearMotionStores();
    memcpy(slot.matrix, m, sizeof m);
    memcpy(slot.position, m + 12, 3 * sizeof(float));
    slot.position[3] = 1.0f;
    // The other form carries no score, so the last known one is kept.
    if (lobbyForm) {
        slot.lobbyScore = score;
    }
    float reference[3] = {};
    const CP2PServiceHooks& h = Hooks();
    const bool haveReference = h.referencePoint && h.referencePoint(h.carUser, reference);
    const float dx = m[12] - reference[0];
    const float dy = m[13] - reference[1];
    const float dz = m[14] - reference[2];
    // Squared distances are compared, which saves the square root. Without a reference point the
    // player counts as near.
    const bool far = haveReference && dx * dx + dy * dy + dz * dz > kP2PFarDistance * kP2PFarDistance;
    // A near car is placed as a ghost for kP2PGhostSeconds, a far one without a ghost time. The
    // slot's far flag and ghost end change only if the hook placed the car, so they agree with
    // what it did.
    if (h.placeCar && h.placeCar(h.carUser, sender, m, far, far ? 0.0f : kP2PGhostSeconds, lobbyForm)) {
        slot.farFlag = far ? 1 : 0;
        // Ticks are milliseconds, hence the factor 1000; 0 stands for no ghost time.
        slot.ghostUntil = far ? 0 : qvSysTickCount() + static_cast<uint32_t>(kP2PGhostSeconds * 1000.0f);
    } else {
        NetLogPrintf("**WARNING** E_PLAYER_POS => Ignored not PhysVehicule");
    }
    NetLogPrintf(lobbyForm ? "at %.3f OnIncomingAction CRC_E_PLAYER_POS_LOBBY (%.1f,%.1f,%.1f) GhostMode::SetGhost %s %d "
                           : "at %.3f OnIncomingAction CRC_E_PLAYER_POS(%.1f,%.1f,%.1f) GhostMode::SetGhost %s %d ",
                 static_cast<double>(GetNetTime()), static_cast<double>(m[12]), static_cast<double>(m[13]),
                 static_cast<double>(m[14]), slot.name, sender);
    slot.positionJustSet = 1;
    return true;
}

// Replaces the table of nearby users with the server's answer. Complete entries read before a
// truncation are kept, and an answer with no users empties the table.
bool CP2PGameService::OnTrackUsers(const qvNetClient& from, qvStore& payload) {
    if (!FromServer(from)) {
        NetLogPrintf("**WARNING** CRC_GPSTRACKER_A_TRACK_USERS from %s refused: not a server", from.ToString());
        return true;
    }
    const uint8_t count = payload.pop_byte();
    int stored = 0;
    for (int n = 0; n < count && !payload.has_error(); ++n) {
        CP2PGpsUser user;
        for (float& v : user.position) {
            v = payload.pop_float();
        }
        payload.pop_string_noalloc(user.name, kP2PNameBytes - 1);
        user.gameId = payload.pop_uint();
        payload.pop_byte();
        user.carId = payload.pop_ushort();
        user.level = payload.pop_byte();
        user.userId = payload.pop_uint();
        user.xuid = payload.pop_ulonglong();
        user.isFriend = payload.pop_byte();
        user.sameClub = payload.pop_byte();
        // A half-read user is not stored; the ones before it stay.
        if (payload.has_error()) {
            break;
        }
        // The test comes after the pops because entries have no length of their own. With 20
        // users, 16 are stored and the last four are read over.
        if (stored >= kP2PGpsUsers) {
            continue;  // the table holds 16: the rest are skipped
        }
        NetLogPrintf("CRC_GPSTRACKER_A_TRACK_USERS->%s at (%.0f,%.0f,%.0f) GameID=%u carId=%u lvl=%u id=%d xuid=%llx "
                     "isAFriend=%u sameClub=%u",
                     user.name, static_cast<double>(user.position[0]), static_cast<double>(user.position[1]),
                     static_cast<double>(user.position[2]), user.gameId, static_cast<unsigned>(user.carId),
                     static_cast<unsigned>(user.level), static_cast<int>(user.userId),
                     static_cast<unsigned long long>(user.xuid), static_cast<unsigned>(user.isFriend),
                     static_cast<unsigned>(user.sameClub));
        gpsUsers[stored++] = user;
    }
    // The count is set after the loop, so entries of a longer earlier list fall outside it even
    // though they remain in the array.
    gpsUserCount = stored;
    gpsUsersNew = true;
    NetLogPrintf("players near : nb player %d", stored);
    return true;
}

// The server's word on who leads the session. Code 0 confirms this player as master, 255 names
// another one by ip, and 254 says that the game does not exist; other codes do nothing. A lost
// session ends the same way in each case: the mode goes to SessionModeNone, then the listener
// hears OnSessionLost with reason 0.
bool CP2PGameService::OnNotify(const qvNetClient& from, qvStore& payload) {
    if (!FromServer(from)) {
        NetLogPrintf("**WARNING** CRC_E_NOTIFY_GAMEMASTERSESSION from %s refused: not the game master", from.ToString());
        return true;
    }
    const uint32_t game = payload.pop_uint();
    const uint8_t code = payload.pop_byte();
    const uint32_t ip = payload.pop_uint();
    payload.pop_ushort();
    if (payload.has_error()) {
        return true;
    }
    // Without a local player there is no one to lead or follow, so the session is ended whatever
    // the code says.
    if (!GetLocalPlayer()) {
        NetLogPrintf("**WARNING** CRC_E_NOTIFY_GAMEMASTERSESSION => Not Local Player(GameID=%u)", game);
        ChangeSessionMode(SessionModeNone);
        if (listener) {
            listener->reason = 0;
            listener->OnSessionLost(game);
        }
        return true;
    }
    if (code == 0) {
        NetLogPrintf("CRC_E_NOTIFY_GAMEMASTERSESSION all ok new GameMasteraccepted");
        // This is what lets OnLogin accept players. It is set before the announcement, so it holds
        // even if no action item can be allocated.
        masterConfirmed = 1;
        CActionItem* action = AllocAction();
        if (action) {
            // The other players read this in their kP2PENewGameMaster receiver, in the same order:
            // index, then game id.
            action->begin_write(kP2PENewGameMaster.id);
            action->push_byte(static_cast<uint8_t>(localIndex));
            action->push_uint(gameId);
            action->end();
            action->retries = g_qvNetActionRetries;
            action->interval = g_qvNetActionInterval;
            SendActionToOthers(action, -1);
            NetLogPrintf("_gamemaster_confirmed -> I Sent CRC_E_IAM_THE_NEWGAMEMASTER to Others");
        }
        return true;
    }
    if (code == 255) {
        GetLocalPlayer()->SetMaster(false);
        // Cleared before the search, so a negative index after the loop means that no active
        // player has the given ip.
        masterIndex = -1;
        masterConfirmed = 0;
        for (int i = 0; i < kP2PSlots; ++i) {
            CP2PPlayer& slot = slots[i];
            if (slot.active && slot.address.ip == ip) {
                slot.SetMaster(true);
                masterIndex = i;
                NetLogPrintf("CRC_E_NOTIFY_GAMEMASTERSESSION GameMaster player %d ip %s set as required by server", i,
                             slot.address.IpToString());
            } else {
                // Every slot that does not match loses the flag, inactive ones too, so a stale
                // master cannot remain.
                slot.SetMaster(false);
            }
        }
        // A session whose master is not in the list cannot go on here, so it is given up as lost.
        if (masterIndex < 0) {
            NetLogPrintf("**WARNING** CRC_E_NOTIFY_GAMEMASTERSESSION GameMaster with ip %d.%d.%d.%d not in list ",
                         static_cast<int>(ip >> 24), static_cast<int>((ip >> 16) & 0xFF),
                         static_cast<int>((ip >> 8) & 0xFF), static_cast<int>(ip & 0xFF));
            ChangeSessionMode(SessionModeNone);
            if (listener) {
                listener->reason = 0;
                listener->OnSessionLost(game);
            }
        }
        return true;
    }
    if (code == 254) {
        NetLogPrintf("**WARNING** CRC_E_NOTIFY_GAMEMASTERSESSION GameID %d does not exists", static_cast<int>(game));
        ChangeSessionMode(SessionModeNone);
        if (listener) {
            listener->reason = 0;
            listener->OnSessionLost(game);
        }
    }
    return true;
}

// Installs a player announced by someone else, the counterpart of SendInstallPlayerToOthers in
// OnLogin. All checks come before the slot is touched, so a refused message changes nothing.
bool CP2PGameService::OnIncomingPlayer(int sender, const qvNetClient& from, qvStore& payload, uint32_t requestid) {
    const double now = static_cast<double>(GetNetTime());
    // While this player is logging in, its own list of players is not settled yet, so
    // announcements are refused.
    if (loginInProgress) {
        NetLogPrintf("at %.3f [%s] req:%s  CRC_E_INCOMING_PLAYER  refused => _b_p2plogin_in_progress = true ", now,
                     from.ToString(), "CRC_E_INCOMING_PLAYER");
        return true;
    }
    const uint32_t game = payload.pop_uint();
    const int32_t index = payload.pop_int();
    // The player record is taken out as a store of its own, so InstallRemote reads it within its
    // own bounds.
    qvStoreDatagram record;
    if (payload.has_error() || payload.pop_buffer_into_store(record) != 0 || payload.has_error()) {
        return true;
    }
    if (game != gameId) {
        NetLogPrintf("at %.3f bad gameID in CRC_E_INCOMING_PLAYER %d != %d", now, static_cast<int>(game),
                     static_cast<int>(gameId));
        return true;
    }
    // The index comes from the message and is used on slots below, so it is checked here. The
    // local player's own slot cannot be replaced.
    if (index < 0 || index >= maxPlayers || index == localIndex) {
        NetLogPrintf("**WARNING** at %.3f CRC_E_INCOMING_PLAYER index %d outside the session", now, static_cast<int>(index));
        return true;
    }
    CP2PPlayer* local = GetLocalPlayer();
    // A master hands out free slots itself in OnLogin, so it refuses to have one filled from
    // outside. An active slot passes and is renewed below.
    if (local && local->IsMaster() && !slots[index].active) {
        NetLogPrintf("at %.3f [%s,client %d] req:%s  Inconsistency Master(%d) shall not receive incomings players or "
                     "this player is not active=%s",
                     now, from.ToString(), sender, "CRC_E_INCOMING_PLAYER", localIndex, "false");
        return true;
    }
    (void)requestid;
    // The former player is removed before the new record goes in. If the record then turns out to
    // be unreadable, that player is already gone.
    if (slots[index].active) {
        NetLogPrintf("at %.3f in CRC_E_INCOMING_PLAYER UninstallPlayer(%d)...", now, static_cast<int>(index));
        RemovePlayer(index);
    }
    if (!InstallRemote(index, record, from, false)) {
        NetLogPrintf("at %.3f in CRC_E_INCOMING_PLAYER Unserialize() FAILED", now);
        return true;
    }
    if (listener) {
        listener->OnIncomingPlayer(index);
    }
    NetLogPrintf("at %.3f in CRC_E_INCOMING_PLAYER AsyncInstallcar() (1) car_id %d name %s", now, slots[index].dbCarId,
                 slots[index].name);
    return true;
}

// Runs on the master when a player asks to join. The answer holds the new slot's index, or -1 for
// a refusal and -2 when there is no room. An accepted player also gets a net buffer with the list
// of the others, and the others then hear of the player.
bool CP2PGameService::OnLogin(int sender, const qvNetClient& from, qvStore& payload, uint32_t requestid,
                              CActionItem* item) {
    (void)sender;
    // Without an item there is nothing to write an answer into, so the login has no effect.
    if (!item) {
        return true;
    }
    if (gameState != P2PGame_Ready) {
        NetLogPrintf("CRC_R_P2PLOGIN=> GetGameState() != P2PGame_Ready , not accepting P2PLogin");
        item->answer.begin_write(kP2PALogin.id);
        item->answer.push_int(-1);
        actions.CacheAnswer(item, from, requestid, 5000);
        return true;
    }
    CP2PPlayer* local = GetLocalPlayer();
    // Only a master confirmed by the server (code 0 in OnNotify) gives out slots. Any other player
    // stays silent instead of answering -1, so it does not refuse a login that is not its to
    // decide.
    if (!local || !local->IsMaster() || gameId == 0 || !masterConfirmed) {
        return true;
    }
    qvNetSessionClient client;
    if (client.PopFrom(payload) != 0) {
        NetLogPrintf("**WARNING** CRC_R_P2PLOGIN=> unreadable session from %s", from.ToString());
        return true;
    }
    const uint32_t game = payload.pop_uint();
    const uint32_t userId = payload.pop_uint();
    qvStoreDatagram record;
    const int recordLength = payload.pop_buffer_into_store(record);
    const uint8_t invited = payload.pop_byte();
    if (payload.has_error() || recordLength != 0) {
        NetLogPrintf("**WARNING** CRC_R_P2PLOGIN=> unreadable login from %s", from.ToString());
        return true;
    }
    CExtendedInfoGamespy info;
    // An address without readable extra data leaves info at its zero defaults, and the login goes
    // on.
    info.ReadFrom(client.address);
    qvNetClient pub(info.publicIp, info.publicPort);
    qvNetClient priv(info.privateIp, info.privatePort);
    NetLogPrintf("CRC_R_P2PLOGIN=>  CExtendedInfoGamespy (Pub=%s   Priv=%s)", pub.ToString(), priv.IpToString());
    if (game != gameId) {
        NetLogPrintf("bad gameID in joining %d != %d", static_cast<int>(game), static_cast<int>(gameId));
        item->answer.begin_write(kP2PALogin.id);
        item->answer.push_int(-1);
        actions.CacheAnswer(item, from, requestid, 5000);
        return true;
    }
    // A user who joins again gives up the old slot first, so one user does not hold two. Doing
    // this before the search for a free slot lets the player back in even when the session was
    // full. The local player's slot is left alone.
    const int previous = FindSlotByUserId(userId);
    if (previous >= 0 && previous != localIndex) {
        RemovePlayer(previous);
    }
    const uint32_t started = qvSysTickCount();
    // The list buffer and the slot are both secured before anything is written into the slot. If
    // only the slot is missing, the buffer goes back to the bank; either shortage is answered with
    // -2.
    qvNetBuffer* buffer = qvNetBufferBank::main().GetBuffer(kP2PPlayerListBytes);
    const int index = FindFreeSlot();
    if (!buffer || index < 0) {
        if (!buffer) {
            NetLogPrintf("CRC_R_P2PLOGIN-> No more qvNetBufferItem available");
        } else {
            qvNetBufferBank::main().ReleaseBuffer(buffer->id);
        }
        NetLogPrintf("CActionListP2PGame::CRC_R_P2PLOGIN FAILED for %s ... Session FULL", client.name);
        item->answer.begin_write(kP2PALogin.id);
        item->answer.push_int(-2);
        actions.CacheAnswer(item, from, requestid, 5000);
        return true;
    }
    CP2PPlayer& slot = slots[index];
    qvMathMatrix m;
    // The slot is not active yet, so a bad record needs only the buffer returned and a -1 answer.
    if (!slot.Unserialize(record, &m)) {
        qvNetBufferBank::main().ReleaseBuffer(buffer->id);
        NetLogPrintf("**WARNING** CRC_R_P2PLOGIN=> unreadable player record from %s", from.ToString());
        item->answer.begin_write(kP2PALogin.id);
        item->answer.push_int(-1);
        actions.CacheAnswer(item, from, requestid, 5000);
        return true;
    }
    // Set after the record is read, so the addresses from the login itself are the ones that stay.
    slot.extended = info;
    if (invited) {
        NetLogPrintf("CRC_R_P2PLOGIN=> Player comes from GAME INVITE\n");
        SetKeepAliveTolerance(static_cast<int>(GetNetConfig().Int(P2P_INITIALTIMEOUT)));
    }
    // The record could carry the master flag from another session; here the local player is the
    // master.
    slot.SetMaster(false);
    ActivateSlot(index, from, false);
    // As for a changed car, the install is only marked and counted here, and -1 means that there
    // is no car to load.
    if (slot.dbCarId != -1) {
        ++asyncInstalls;
        slot.carInstallState = kP2PCarLoading;
        ++slot.carInstallRequests;
    }
    qvStoreSmall keepAlive;
    keepAlive.begin_write(kP2PEKeepAlive.id);
    keepAlive.push_uint(gameId);
    keepAlive.push_byte(0);
    keepAlive.end();
    SendUnreliableActionToPlayer(index, keepAlive);
    NetLogPrintf("[P2PSession] Activating and sending to an new player took %u ms\n", qvSysTickCount() - started);
    // The name and user id of the login take the place of whatever the record held.
    slot.SetName(client.name);
    slot.userId = userId;

    item->answer.begin_write(kP2PALogin.id);
    item->answer.push_int(index);
    qvStore list;
    // The list is written straight into the bank's buffer, with the buffer's capacity as its
    // limit, so no copy is needed.
    list.set_external_buffer(buffer->data, static_cast<int>(buffer->capacity));
    list.clear();
    list.begin_write(kP2PSessionInfos.id);
    list.push_int(index);
    list.push_byte(isLobbying);
    list.push_uint(GetNetTimeMs());
    for (int i = 0; i < kP2PSlots; ++i) {
        // The list leaves out the new player but includes the local one. With slots 0, 1 and 3
        // active and the new player in 2, it holds 0, 1 and 3, each as an index byte followed by a
        // record.
        if (slots[i].active && i != index) {
            qvStoreDatagram other;
            slots[i].Serialize(other);
            list.push_byte(static_cast<uint8_t>(i));
            list.push_object(other);
        }
    }
    list.end();
    if (list.has_error()) {
        NetLogPrintf("**WARNING** CRC_R_P2PLOGIN=> the player list does not fit its buffer");
    }
    buffer->size = static_cast<uint32_t>(list.size);
    // On success the buffer is not released here: the answer still refers to it by id, so it gets
    // a lifetime instead.
    buffer->SetLifetime(kP2PPlayerListLifeMs);
    item->netbufferid = buffer->id;
    item->netbuffersize = buffer->size;
    // The item is cached only now, when its answer, buffer id and buffer size are all set; caching
    // it earlier would keep an answer without the list.
    actions.CacheAnswer(item, from, requestid, 5000);
    // The others are told only after the new player's answer is complete, and they handle it in
    // OnIncomingPlayer.
    SendInstallPlayerToOthers(index);
    if (listener) {
        listener->OnIncomingPlayer(index);
    }
    NetLogPrintf("CActionListP2PGame::CRC_R_P2PLOGIN Accepted for %s ...", client.name);
    // The timing profile goes out last. A new player still reading the list can take it as well,
    // because the kP2PENewConfig receiver accepts it from the login host.
    SendNewConfigToOthers();
    return true;
}
