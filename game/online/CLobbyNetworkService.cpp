/*
 * Ties the lobby to the peer-to-peer service. Init starts that service, binds the echo, session
 * and session master link to its transport and claims a taker slot for the master's answers;
 * Release undoes this in turn and also runs from the destructor. Refresh does nothing until Init
 * has succeeded. Session events are mostly logged, but losing the host also ends the current
 * session.
 */
#include "online/CLobbyNetworkService.h"

#include "online/CoreRequestNames.h"
#include "p2p/CP2PGameService.h"
#include "p2p/CP2PServiceHooks.h"
#include "qvNet/qvNetService.h"
#include "qvStore/NetLog.h"

namespace {
constexpr const char* kNotConnected = "qvNetGamespyManager::DeleteSessionMultiChallenge() FAILED : Not connected\n";
}  // namespace

CLobbyNetworkService& GetLobbyNetworkService() {
    static CLobbyNetworkService service;
    return service;
}

void CLobbySessionService::OnJoinSessionAnswer(uint32_t error, qvStore& answer, const qvNetClient& from) {
    qvNetServiceHandlerSession::OnJoinSessionAnswer(error, answer, from);
    // Stored once the base class has handled the answer, so the last join's error can be read
    // later.
    lastJoinError = error;
}

void CLobbySessionService::OnClientAdded(int) { NetLogPrintf("OnClientAdded Notify"); }

void CLobbySessionService::OnClientRemoved(int) { NetLogPrintf("OnClientDeleted Notify"); }

// The host of the session is gone: the player is told, the peer-to-peer session ends and the
// matchmaking room (none without the matchmaking manager) is left.
void CLobbySessionService::OnHostLost() {
    if (hooks && hooks->alert) {
        hooks->alert(hooks->alertUser, kLobbyHostLostText);
    }
    if (p2p) {
        p2p->ClearCurrentSession();
        p2p->isLobbying = 0;
    }
    NetLogPrintf(kNotConnected);
}

CLobbyNetworkService::CLobbyNetworkService() {
    sessionDesc.SetGameName(kLobbyGameName);
    sessionDesc.maxUsers = kLobbySessionMaxUsers;
}

CLobbyNetworkService::~CLobbyNetworkService() { Release(); }

bool CLobbyNetworkService::TakeSessionMasterAnswer(void* user, CP2PGameService&, qvStore& message,
                                                   const qvNetClient& from, int) {
    CLobbyNetworkService& self = *static_cast<CLobbyNetworkService*>(user);
    // The link flag is tested first, so a message that comes in before Init or after Release is
    // declined and does not reach the unbound link.
    return self.linkActive && self.sessionMasterLink.Answers().OnIncomingAction(nullptr, from, message, 0, 0);
}

bool CLobbyNetworkService::Init(CP2PGameService& service, CP2PServiceHooks* p2pHooks_, const CLobbyNetworkHooks* hooks) {
    // A repeated call returns the first outcome and ignores its arguments. This holds after a
    // failed start too: Release has to run before Init can try again.
    if (initialised) {
        return p2pReady;
    }
    initialised = true;
    RegisterServiceFamilyNames();
    p2p = &service;
    p2pReady = service.Start();
    if (!p2pReady) {
        NetLogPrintf("**WARNING** GET_CUR_P2P()->Init() failed");
        return false;
    }
    NetLogPrintf("GET_CUR_P2P()->Init() succeded");
    qvNetServiceUDP* transport = service.GetTransport();
    echo.UseService(transport);
    sessionDesc.SetGameName(kLobbyGameName);
    sessionDesc.users = 0;
    sessionDesc.maxUsers = kLobbySessionMaxUsers;
    session.p2p = &service;
    session.hooks = hooks;
    session.UseService(transport);
    sessionMasterLink.UseService(transport);
    sessionMasterLink.SetRequestList(&service.GetActionList());
    service.SetSessionMasterLink(&sessionMasterLink);
    linkActive = true;
    p2pHooks = p2pHooks_;
    for (int i = 0; p2pHooks && i < CP2PServiceHooks::kTakers; ++i) {
        // Takes the first slot that is free or already holds this function, then stops, so one
        // slot is claimed. With slot 0 held by another taker and slot 1 empty, it takes slot 1.
        if (!p2pHooks->takers[i] || p2pHooks->takers[i] == &TakeSessionMasterAnswer) {
            p2pHooks->takers[i] = &TakeSessionMasterAnswer;
            p2pHooks->takerUsers[i] = this;
            break;
        }
    }
    createdGameId = 0;
    return true;
}

// The session master's answers come through the peer-to-peer service's receivers: the link is one of
// their takers while it is active.
void CLobbyNetworkService::Refresh(float dt) {
    if (p2pReady && p2p) {
        p2p->Refresh(dt);
    }
}

void CLobbyNetworkService::Release() {
    if (!initialised) {
        return;
    }
    if (p2pReady && p2p) {
        // The link, session and echo let go of the transport before Stop shuts down the service
        // that provides it. After a failed start nothing was bound, so the block is skipped.
        p2p->SetSessionMasterLink(nullptr);
        sessionMasterLink.SetRequestList(nullptr);
        sessionMasterLink.ReleaseService();
        session.ReleaseService();
        echo.ReleaseService();
        p2p->Stop();
    }
    for (int i = 0; p2pHooks && i < CP2PServiceHooks::kTakers; ++i) {
        // Function and user must both match, so a slot claimed by another instance stays
        // untouched.
        if (p2pHooks->takers[i] == &TakeSessionMasterAnswer && p2pHooks->takerUsers[i] == this) {
            p2pHooks->takers[i] = nullptr;
            p2pHooks->takerUsers[i] = nullptr;
        }
    }
    p2pHooks = nullptr;
    linkActive = false;
    p2pReady = false;
    // Lets Init run again from the beginning, possibly with another service.
    initialised = false;
    p2p = nullptr;
}

void CLobbyNetworkService::OnJoinSessionResult(bool) {
    NetLogPrintf(
        "\n**CLobbyNetworkService()=>OnJoinSessionResult() => Game Invite, Freeride or Club && "
        "_create_join_session_state == JoinP2P success_yesno_in false");
}
