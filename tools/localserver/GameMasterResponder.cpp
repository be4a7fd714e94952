/*
 * Keeps a list of free-ride sessions and matches players to them. OnCall picks a handler by
 * message id; CreateOrJoin adds sessions, Update refreshes them and rebinds their host, and Delete
 * removes them. Replies do not use the call's answer store: BeginCall supplies an item from a
 * shared pool, which the handler fills, ends and sends to the requester, while Notify and QueryP2P
 * send through a short-lived handler of their own. A recognised message returns true even when it
 * was unreadable or nothing was sent.
 */
#include "localserver/GameMasterResponder.h"

#include <algorithm>
#include <cstring>

#include "qvNet/qvNetServiceHandlerSessionMaster.h"
#include "qvNet/qvNetSessionMasterBlackList.h"
#include "qvNet/qvNetSessionMasterTexts.h"
#include "qvStore/qvStoreCRC.h"

namespace {

// The id is the CRC of this exact text, so changing a single character, even the odd spelling,
// would stop the message from being recognised.
constexpr uint16_t kQueryP2P = qvStoreCRC16Text("coreresquests::e_queryp2p(uint sessionid,uint userid,object clientdesc)");

// The two corners may come in either order: an area of (10, 0, -10, 5) spans x from -10 to 10 and
// z from 0 to 5. Points on the border count as inside.
bool Holds(const qvNetSessionFreeRide& area, float x, float z) {
    const float x0 = std::min(area.area[0], area.area[2]);
    const float x1 = std::max(area.area[0], area.area[2]);
    const float z0 = std::min(area.area[1], area.area[3]);
    const float z1 = std::max(area.area[1], area.area[3]);
    return x >= x0 && x <= x1 && z >= z0 && z <= z1;
}

}  // namespace

// Returns null when the call has no transport or the list has no item to give, so callers must
// test the result. Otherwise the message is already begun, and the caller pushes the fields, ends
// it and sends it.
CActionItem* GameMasterResponder::BeginCall(LocalCall& call, uint16_t id) {
    qvNetService* transport = call.item.GetService();
    if (!transport) {
        return nullptr;
    }
    // The pool is made at the first answer because the transport is known only from a call. The
    // list stays set up with that first transport.
    if (!pool) {
        pool.reset(new CActionItem[kGameMasterCalls]);
        calls.Setup(transport, pool.get(), kGameMasterCalls);
    }
    calls.Refresh(0.0f);
    CActionItem* item = calls.AllocAction();
    if (item) {
        item->begin_write(id);
    }
    return item;
}

// The message carries the recipient's own ip and port as seen by this server. The transport is
// only borrowed from the call, hence the release after the send and before the local handler goes
// away.
void GameMasterResponder::Notify(qvNetService* transport, const qvNetClient& to, uint32_t gameId, uint8_t code) {
    qvNetServiceHandlerAction once("gamemaster_notify");
    once.UseService(transport);
    once.begin_write(kTextSmENotify.id);
    once.push_uint(gameId);
    once.push_byte(code);
    once.push_uint(to.ip);
    once.push_ushort(to.port);
    once.end();
    once.CallActionUnreliable(to);
    once.ReleaseService();
}

// The pointer survives growth of the list, since sessions are held by unique_ptr, but not the
// session's removal in Delete.
GameMasterResponder::Session* GameMasterResponder::Find(uint32_t gameId) {
    for (auto& s : sessions) {
        if (s->desc.gameId == gameId) {
            return s.get();
        }
    }
    return nullptr;
}

bool GameMasterResponder::CreateOrJoin(LocalCall& call) {
    qvNetSessionClient member;
    qvNetSessionMasterBlackList blackList;
    qvStoreDatagram image;
    qvNetSessionFreeRide wanted;
    // The pops must follow the order of the fields in the message. The member is not used further,
    // but it has to be read to reach the black list and the session image behind it.
    if (member.PopFrom(call.payload) != 0 || blackList.PopFrom(call.payload) != 0 ||
        call.payload.pop_buffer_into_store(image) != 0 || wanted.Unserialize(image) != 0) {
        return true;  // unreadable: no answer
    }
    // Only the centre of the wanted area is tested: (0, 0, 100, 60) gives the point 50, 30, so the
    // areas need not overlap fully.
    const float x = (wanted.area[0] + wanted.area[2]) * 0.5f;
    const float z = (wanted.area[1] + wanted.area[3]) * 0.5f;
    Session* joined = nullptr;
    for (auto& s : sessions) {
        const uint8_t room = s->desc.maxUsers > 0 ? s->desc.maxUsers : 8;
        // The earliest created session that passes is taken. Joining does not raise its user count
        // here; that number changes when an Update brings a new one.
        if (strcmp(s->desc.name, wanted.name) == 0 && Holds(s->desc, x, z) && s->desc.users < room &&
            !blackList.Contains(s->desc.gameId)) {
            joined = s.get();
            break;
        }
    }
    uint8_t code = kCreateOrJoinJoin;
    if (!joined) {
        auto created = std::make_unique<Session>();
        created->desc.CopyFreeRide(wanted);
        created->desc.gameId = nextGameId++;
        created->desc.ownerIp = call.from.ip;
        created->desc.ownerPort = call.from.port;
        // The creator counts as the first user, and its address stands as owner and host until an
        // Update comes from another one.
        created->desc.users = 1;
        if (created->desc.maxUsers == 0) {
            created->desc.maxUsers = 8;
        }
        created->host = call.from;
        // The raw pointer is taken before the move, which leaves created empty.
        joined = created.get();
        sessions.push_back(std::move(created));
        code = kCreateOrJoinCreate;
    }
    CActionItem* answer = BeginCall(call, kTextSmACreateOrJoinFreeRide.id);
    if (!answer) {
        return true;
    }
    // Cleared before Serialize so that the image sent below holds no earlier attachments.
    joined->desc.attached.clear();
    joined->desc.Serialize();
    answer->push_byte(code);
    answer->push_object(joined->desc.GetStore());
    answer->end();
    answer->SendAction(call.from);
    return true;
}

bool GameMasterResponder::Update(LocalCall& call) {
    qvStoreDatagram image;
    qvNetSessionFreeRide update;
    if (call.payload.pop_buffer_into_store(image) != 0 || update.Unserialize(image) != 0) {
        return true;
    }
    Session* s = Find(update.gameId);
    if (!s) {
        return true;
    }
    // Only the area and the user count are taken over; the name, the user limit and the rest stay
    // as they were at creation.
    memcpy(s->desc.area, update.area, sizeof s->desc.area);
    s->desc.users = update.users;
    // The sender is notified at the session's first update and whenever the update comes from a
    // new ip or port, which then becomes the host. Further updates from the same address bring no
    // reply.
    if (!s->updated || !(s->host.ip == call.from.ip && s->host.port == call.from.port)) {
        s->updated = true;
        s->host = call.from;
        s->desc.ownerIp = call.from.ip;
        s->desc.ownerPort = call.from.port;
        Notify(call.item.GetService(), call.from, s->desc.gameId, 0);
    }
    return true;
}

bool GameMasterResponder::GetSessionInfos(LocalCall& call) {
    const uint32_t gameId = call.payload.pop_uint();
    if (call.payload.has_error()) {
        return true;
    }
    Session* s = Find(gameId);
    CActionItem* answer = BeginCall(call, kTextSmAGetSessionInfos.id);
    if (!answer) {
        return true;
    }
    if (s) {
        s->desc.Serialize();
        answer->push_uint(gameId);
        answer->push_object(s->desc.GetStore());
    } else {
        // An unknown session is answered with a lone 0 and no object. Ids are given out from 1, so
        // 0 can stand for none.
        answer->push_uint(0);
    }
    answer->end();
    answer->SendAction(call.from);
    return true;
}

bool GameMasterResponder::Search(LocalCall& call) {
    char name[kSessionNameBytes] = {};
    call.payload.pop_string_noalloc(name, kSessionNameBytes - 1);
    const uint32_t value = call.payload.pop_uint();
    if (call.payload.has_error()) {
        return true;
    }
    for (auto& s : sessions) {
        // The name must match exactly, case included. Only the first such session is reported, and
        // with no match the requester hears nothing.
        if (strcmp(s->desc.name, name) == 0) {
            qvNetSession found;
            found.SetName(s->desc.name);
            found.SetGameName(s->desc.gameName);
            found.ownerIp = s->host.ip;
            found.ownerPort = s->host.port;
            found.users = s->desc.users;
            found.maxUsers = s->desc.maxUsers;
            found.Serialize();
            CActionItem* answer = BeginCall(call, kTextSmASearch.id);
            if (answer) {
                // The requester's number goes back unchanged ahead of the session found.
                answer->push_uint(value);
                answer->push_object(found.GetStore());
                answer->end();
                answer->SendAction(call.from);
            }
            break;
        }
    }
    return true;
}

bool GameMasterResponder::Delete(LocalCall& call) {
    const uint32_t gameId = call.payload.pop_uint();
    for (size_t i = 0; i < sessions.size(); ++i) {
        // A payload too short for an id removes nothing, whatever value the pop returned.
        if (!call.payload.has_error() && sessions[i]->desc.gameId == gameId) {
            sessions.erase(sessions.begin() + static_cast<long>(i));
            break;
        }
    }
    return true;
}

bool GameMasterResponder::QueryP2P(LocalCall& call) {
    const uint32_t gameId = call.payload.pop_uint();
    Session* s = call.payload.has_error() ? nullptr : Find(gameId);
    if (!s || !call.item.GetService()) {
        return true;
    }
    // The id popped above moved the read position, so the payload is rewound before it is copied
    // for the host.
    call.payload.rewind();
    qvNetServiceHandlerAction relay("gamemaster_queryp2p");
    relay.UseService(call.item.GetService());
    relay.CopyFrom(call.payload);
    // The query goes to the address of the latest accepted update, or to the creator's if none has
    // come yet.
    relay.CallActionUnreliable(s->host);
    relay.ReleaseService();
    return true;
}

bool GameMasterResponder::OnCall(LocalCall& call) {
    const uint16_t id = call.payload.id;
    if (id == kTextSmRCreateOrJoinFreeRideEx.id) {
        return CreateOrJoin(call);
    }
    if (id == kTextSmRUpdateFreeRide.id) {
        return Update(call);
    }
    if (id == kTextSmRGetSessionInfos.id) {
        return GetSessionInfos(call);
    }
    if (id == kTextSmRSearch.id) {
        return Search(call);
    }
    if (id == kTextSmRDelete.id) {
        return Delete(call);
    }
    if (id == kTextSmEUpdateSpotDensity.id) {
        // Only the arrival is counted; the payload is not read.
        ++spotUpdates;
        return true;
    }
    if (id == kQueryP2P) {
        return QueryP2P(call);
    }
    return false;
}
