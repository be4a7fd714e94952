/*
 * Sends session requests to the game master whose address the service's context holds, and passes
 * the answers on to the service's hooks. The free-ride and club requests share Send() and
 * Answer(), and the callback chosen when sending decides which hook gets the result. A true return
 * from a request says only that it went out; its outcome comes through the callback. The callbacks
 * are static and get this object as their user pointer, so it must live as long as the link may
 * still call them. JoinFreeRide() asks the master nothing: it sets up the service for a known
 * host.
 */
#include "p2p/NetGameMaster.h"

#include "p2p/CP2PGameService.h"
#include "p2p/P2PGameActions.h"
#include "qvNet/qvNetServiceHandlerSessionMaster.h"
#include "qvStore/NetLog.h"

bool NetGameMaster::Send(const char* what, qvNetSessionMasterBlackList& blackList, qvNetSessionFreeRide& session,
                         const qvStore& extra, bool club) {
    const CP2POnlineContext& context = service.Context();
    NetLogPrintf("in %s()...", what);
    // Gives up only when there is neither a configured server host nor a master address; one of
    // the two is enough to go on.
    if (!context.serverHostConfigured && context.gameMaster.ip == 0) {
        NetLogPrintf("out %s()...FAILED", what);
        return false;
    }
    NetLogPrintf("in %s() master at [%s] in %s", what, context.gameMaster.ToString(), session.name);
    qvNetSessionClient member;
    member.SetName(context.userName);
    member.values[0] = 0;
    member.address.extralength = 0;
    if (club) {
        // The list is the caller's own, so it stays empty after the call.
        blackList.Clear();  // a club request leaves no game out
    }
    session.SetAttachedMark(kSessionAttachedMarkId);
    // The answer code does not tell a club from a free ride, so the callback carries that
    // difference to Answer().
    const qvNetServiceHandlerSessionMaster::CreateOrJoinCallback callback =
        club ? &NetGameMaster::cb_CreateOrJoinClub : &NetGameMaster::cb_CreateOrJoinFreeRide;
    // The link reports success as 0.
    if (link.CreateOrJoinFreeRideRequest(context.gameMaster, member, blackList, session, extra, callback, this) != 0) {
        NetLogPrintf("out %s()...FAILED", what);
        return false;
    }
    NetLogPrintf("out %s()...OK", what);
    return true;
}

bool NetGameMaster::CreateOrJoinFreeRide(qvNetSessionMasterBlackList& blackList, qvNetSessionFreeRide& session,
                                         const qvStore& extra) {
    return Send("CreateOrJoinFreeRide", blackList, session, extra, false);
}

bool NetGameMaster::CreateOrJoinClub(qvNetSessionMasterBlackList& blackList, qvNetSessionFreeRide& session,
                                     const qvStore& extra) {
    return Send("CreateOrJoinClub", blackList, session, extra, true);
}

// Logs the answer and forwards it to the club or the free-ride hook, either of which may be unset.
// A failure is forwarded too, so the side that asked learns of it.
void NetGameMaster::Answer(const char* what, uint8_t code, const qvNetSessionFreeRide& session, bool club) {
    const CP2PServiceHooks& hooks = service.Hooks();
    // Runs before the code is examined: each code but the failure counts as a sign of life from
    // the master, even one that the switch below ignores.
    if (code != kCreateOrJoinFailed && hooks.onlineAnswer) {
        hooks.onlineAnswer(hooks.onlineAnswerUser);
    }
    switch (code) {
    case kCreateOrJoinFailed:
        NetLogPrintf("[%s]  RESULT_CREATEORJOIN_FAILED", what);
        break;
    case kCreateOrJoinCreate:
        NetLogPrintf("[%s] RESULT_CREATEORJOIN_CREATE, Creating GameID=%d in %s", what, static_cast<int>(session.gameId),
                     session.name);
        break;
    case kCreateOrJoinJoin: {
        // Built only to print the host's address; the hook gets the session itself and reads the
        // owner from there.
        const qvNetClient host(session.ownerIp, static_cast<uint16_t>(session.ownerPort));
        NetLogPrintf("[%s] RESULT_CREATEORJOIN_JOIN, Joining session in %s gameID %d Host at:%s", what, session.name,
                     static_cast<int>(session.gameId), host.ToString());
        break;
    }
    default:
        return;  // an unknown code is ignored
    }
    if (club) {
        if (hooks.clubAnswer) {
            hooks.clubAnswer(hooks.clubUser, code, session);
        }
    } else if (hooks.freeRideAnswer) {
        hooks.freeRideAnswer(hooks.freeRideUser, session, code);
    }
}

void NetGameMaster::cb_CreateOrJoinFreeRide(void* user, uint8_t code, const qvNetSessionFreeRide& session) {
    static_cast<NetGameMaster*>(user)->Answer("CreateOrJoinFreeRide", code, session, false);
}

void NetGameMaster::cb_CreateOrJoinClub(void* user, uint8_t code, const qvNetSessionFreeRide& session) {
    NetGameMaster& self = *static_cast<NetGameMaster*>(user);
    const CP2PServiceHooks& hooks = self.service.Hooks();
    // The club mode may have ended while the request was under way. The test comes before
    // Answer(), so a dropped answer does not reach the onlineAnswer hook either. An unset
    // clubModeCurrent hook counts as a mode that is gone.
    if (!hooks.clubModeCurrent || !hooks.clubModeCurrent(hooks.clubUser)) {
        NetLogPrintf("[CreateOrJoinClub] answer %u dropped: the club mode is gone", static_cast<unsigned>(code));
        return;
    }
    self.Answer("CreateOrJoinClub", code, session, true);
}

// Stores the host, game id and player limit before the mode change, so they are in place when the
// service enters SessionModeJoinP2P.
bool NetGameMaster::JoinFreeRide(const qvNetClient& host, uint32_t gameId, const qvNetSessionFreeRide& session) {
    NetLogPrintf("in NetGameMaster::JoinFreeRide()...");
    service.hostAddress = host;
    service.gameId = gameId;
    // A limit from 1 to kP2PSlots is taken from the session; 0 or a larger one falls back to
    // kP2PMaxPlayers.
    service.maxPlayers = session.maxUsers > 0 && session.maxUsers <= kP2PSlots ? session.maxUsers : kP2PMaxPlayers;
    service.ChangeSessionMode(SessionModeJoinP2P);
    if (service.GetListener()) {
        service.GetListener()->OnSessionStarted(2);
    }
    NetLogPrintf("out NetGameMaster::JoinFreeRide()...OK");
    return true;
}

// Looks the game up by its id first, since the host's address is not known yet;
// cb_JoinFreeRideByID() gets the result.
bool NetGameMaster::JoinFreeRideByID(uint32_t gameId) {
    const qvNetClient& master = service.Context().gameMaster;
    if (master.ip == 0) {
        return false;
    }
    return link.GetSessionInfos(master, gameId, &NetGameMaster::cb_JoinFreeRideByID, this) == 0;
}

void NetGameMaster::cb_JoinFreeRideByID(void* user, uint32_t gameId, const qvNetSessionFreeRide* session) {
    NetGameMaster& self = *static_cast<NetGameMaster*>(user);
    NetLogPrintf("out NetGameMaster::cb_JoinFreeRideByID()...%s", gameId != 0 ? "OK" : "FAILED");
    const CP2PServiceHooks& hooks = self.service.Hooks();
    // The answer is dropped when the free-ride manager no longer waits for a join by id, or when a
    // hook it needs is unset.
    if (!hooks.freeRideJoiningById || !hooks.freeRideJoiningById(hooks.freeRideUser) || !hooks.freeRideJoinById) {
        return;
    }
    if (gameId != 0 && session) {
        const qvNetClient host(session->ownerIp, static_cast<uint16_t>(session->ownerPort));
        hooks.freeRideJoinById(hooks.freeRideUser, host, gameId, session);
    } else {
        // A failed lookup is still reported, with an empty host, id 0 and no session, so the
        // waiting side can end its wait.
        hooks.freeRideJoinById(hooks.freeRideUser, qvNetClient(), 0, nullptr);
    }
}

bool NetGameMaster::DeleteGMSession(uint32_t gameId) {
    NetLogPrintf("in DeleteGMSession()...");
    const qvNetClient& master = service.Context().gameMaster;
    // Id 0 stands for no game, so nothing is sent for it.
    if (master.ip != 0 && gameId != 0 && link.Delete(master, gameId) == 0) {
        NetLogPrintf("out DeleteGMSession()...OK");
        return true;
    }
    NetLogPrintf("out DeleteGMSession()...FAILED");
    return false;
}

bool NetGameMaster::QueryP2P(DescriptionProvider provider, void* user, uint32_t sessionId, uint32_t userId) {
    qvStoreFixed<1025> description;
    // Nothing is sent when the provider is null, refuses or leaves the store empty.
    if (!provider || !provider(user, description) || description.size <= 0) {
        return false;
    }
    qvStoreDatagram message;
    message.begin_write(kP2PEQueryP2P.id);
    // The fields follow the order in the text of kP2PEQueryP2P: session id, user id, description.
    // The receiver reads them by position, so both must change together.
    message.push_uint(sessionId);
    message.push_uint(userId);
    message.push_object(description);
    message.end();
    return service.SendOnce(service.Context().gameMaster, message) == 0;
}
