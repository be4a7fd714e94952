#pragma once
// The link to the game master: sends its requests and hands its answers, which come as incoming
// calls, to the callback of each kind of request.

#include <cstdint>

#include "qvNet/CActionList.h"
#include "qvNet/qvNetServiceHandler.h"
#include "qvNet/qvNetSession.h"
#include "qvNet/qvNetSessionMasterBlackList.h"

constexpr int kSessionMasterPool = 8;
constexpr uint32_t kSessionMasterRetries = 2;
constexpr uint32_t kSessionMasterIntervalMs = 1000;

// Create-or-join answer codes.
constexpr uint8_t kCreateOrJoinFailed = 0;
constexpr uint8_t kCreateOrJoinCreate = 1;
constexpr uint8_t kCreateOrJoinJoin = 2;

class qvNetServiceHandlerSessionMaster;

class CActionListSessionMaster : public CActionList {
public:
    bool OnIncomingAction(CActionItem* item, const qvNetClient& from, qvStore& payload, uint32_t requestid,
                          uint32_t timeout) override;
    void OnActionComplete(CActionItem* item) override;

    qvNetServiceHandlerSessionMaster* owner = nullptr;
};

class qvNetServiceHandlerSessionMaster : public qvNetServiceHandler {
public:
    using SearchCallback = void (*)(void* user, uint32_t value, const qvNetSession& session);
    using CreateOrJoinCallback = void (*)(void* user, uint8_t code, const qvNetSessionFreeRide& session);
    // The game id and the session, or 0 and none.
    using SessionInfoCallback = void (*)(void* user, uint32_t gameId, const qvNetSessionFreeRide* session);

    explicit qvNetServiceHandlerSessionMaster(const char* name = "SessionMasterLink");
    ~qvNetServiceHandlerSessionMaster() override;

    int SetParentHandler(qvNetServiceHandler* parent) override;
    int UseService(qvNetService* service) override;
    int Refresh() override;
    int ReleaseService() override;
    int OnRequest(qvStore& store, const qvNetClient& from) override;

    // The list requests take their action from (none: the handler's own).
    void SetRequestList(CActionList* list) { requestList = list; }
    CActionList* RequestList() { return requestList ? requestList : &actions; }
    CActionListSessionMaster& Answers() { return actions; }

    // Reliable requests: 0 when sent, -1 with no address or no free action.
    int GetSessionInfos(const qvNetClient& master, uint32_t gameId, SessionInfoCallback callback, void* user);
    int Search(const qvNetClient& master, const char* name, uint32_t value, SearchCallback callback, void* user);
    int Delete(const qvNetClient& master, uint32_t gameId);
    // Sent once.
    int UpdateSpotSessionInfo(const qvNetClient& master, uint64_t spotHash, int playerCount);
    int UpdateGameMasterSession(const qvNetClient& master, qvNetSessionFreeRide& session);
    int CreateOrJoinFreeRideRequest(const qvNetClient& master, qvNetSessionClient& member,
                                    qvNetSessionMasterBlackList& blackList, qvNetSessionFreeRide& session,
                                    const qvStore& extra, CreateOrJoinCallback callback, void* user);

    // The answers, as the action list reads them.
    void OnSearchAnswer(uint32_t value, const qvNetSession& session);
    void OnCreateOrJoinAnswer(uint8_t code, const qvNetSessionFreeRide& session);
    void OnSessionInfoAnswer(uint32_t gameId, const qvNetSessionFreeRide* session);

    CActionItem* LatestRequest() const { return latest; }

private:
    void BuildPool();
    void FreePool();
    CActionItem* BeginRequest(const qvNetClient& master, uint16_t messageId);
    int SendOnce(const char* handlerName, const qvNetClient& master, const qvStore& message);

    CActionListSessionMaster actions;
    CActionItem* pool = nullptr;
    CActionList* requestList = nullptr;
    CActionItem* latest = nullptr;
    SearchCallback searchCallback = nullptr;
    void* searchUser = nullptr;
    CreateOrJoinCallback createOrJoinCallback = nullptr;
    void* createOrJoinUser = nullptr;
    SessionInfoCallback sessionInfoCallback = nullptr;
    void* sessionInfoUser = nullptr;
};

// Logs a completed request with its message's name.
void qvNetSessionMasterRequestComplete(qvNetServiceHandlerAction* action, const qvNetClient& target);
