#pragma once
// A session's membership over reliable calls: a joiner asks the host, the host answers with the
// members and tells the others of each arrival and departure, members keep themselves alive and the
// host drops the silent ones. Nothing in the game attaches a session yet; the owner attaches one with
// its client table and host role. Beside it, the echo handler answers and times "r_echo".

#include <cstdint>

#include "qvNet/qvNetServiceHandlerAction.h"
#include "qvNet/qvNetSession.h"

constexpr float kSessionJoinTimeOut = 5.0f;
constexpr float kSessionKeepAliveDrop = 3.0f;
constexpr float kSessionKeepAlivePeriod = 1.0f;
constexpr float kEchoTimeOut = 5.0f;

class qvNetServiceHandlerSession;

// One of the session handler's call handlers: its incoming calls go to the session handler.
class qvNetSessionActionHandler : public qvNetServiceHandlerAction {
public:
    explicit qvNetSessionActionHandler(const char* name = "sessionClientAction") : qvNetServiceHandlerAction(name) {}
    bool OnIncomingAction(const qvNetClient& from, qvStore& payload, uint32_t requestid, uint32_t timeout) override;

    qvNetServiceHandlerSession* owner = nullptr;
};

struct qvNetSessionClientEntry {
    qvNetSessionClient client;
    float keepAlive = 0.0f;
    qvNetSessionActionHandler action;
    bool Occupied() const { return client.address.ip != 0 || client.address.port != 0; }
};

class qvNetServiceHandlerSession : public qvNetServiceHandler {
public:
    using JoinCallback = void (*)(void* user, uint32_t error);

    explicit qvNetServiceHandlerSession(const char* name = "Session Service");
    ~qvNetServiceHandlerSession() override;

    int Refresh() override;
    int OnRequest(qvStore& store, const qvNetClient& from) override;
    virtual bool AcceptJoin(const qvNetClient&, qvStore&) { return true; }
    virtual void OnJoinSessionAnswer(uint32_t error, qvStore& answer, const qvNetClient& from);
    virtual void OnClientAdded(int) {}
    virtual void OnClientRemoved(int) {}
    virtual void OnHostLost() {}

    // The session, its client table (entry 0 is the host) and the local role; none detaches.
    void Attach(qvNetSession* session, qvNetSessionClientEntry* table, int size, bool host, uint16_t localIndex);
    // A member's join: the name and the local record to the host; the callback hears the outcome.
    int Join(const qvNetClient& host, const char* sessionName, qvNetSessionClient& local, JoinCallback callback,
             void* user);
    bool OnAction(qvNetSessionActionHandler& handler, const qvNetClient& from, qvStore& payload);
    void Recount();
    int FindEntry(const qvNetClient& from) const;

    qvNetSessionActionHandler joinAction;
    qvNetSessionActionHandler keepAliveAction;
    uint32_t sessionState = 0;
    float joinStart = 0.0f;
    bool joinPending = false;
    bool dropSwitch = true;
    float lastKeepAlive = 0.0f;
    JoinCallback joinCallback = nullptr;
    void* joinUser = nullptr;
    qvNetSession* current = nullptr;
    qvNetSessionClientEntry* clients = nullptr;
    int clientCount = 0;
    bool isHost = false;
    uint16_t localIndex = 0;

private:
    void JoinRequest(qvNetSessionActionHandler& handler, const qvNetClient& from, qvStore& payload);
    void NotifyOthers(int index, bool joined);
    void Free(int index);
    static void cb_KeepAlive(qvNetServiceHandlerAction* action, const qvNetClient& target);
    static void cb_Join(qvNetServiceHandlerAction* action, const qvNetClient& target);
};

class qvNetServiceHandlerEcho : public qvNetServiceHandler {
public:
    using Callback = void (*)(void* user, uint32_t state, const qvNetClient& peer);
    explicit qvNetServiceHandlerEcho(const char* name = "Echo Service");
    int Refresh() override;
    int OnRequest(qvStore& store, const qvNetClient& from) override;
    int Echo(const qvNetClient& peer, Callback callback, void* user);  // 0 when sent

    qvStoreSmall request;
    qvStoreSmall answer;
    uint32_t echoState = 0;
    float sendTime = 0.0f;
    qvNetClient peer;
    Callback callback = nullptr;
    void* user = nullptr;
};
