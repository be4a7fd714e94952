#pragma once
// The game server on one machine: responders, each a back-end service on a port of its own, answer
// the game's reliable calls and serve net buffers over UDP on one host address. One poll loop updates
// every transport; each handled request prints one line (fields separated by tabs).

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "qvNet/CActionList.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceNetBuffer.h"

constexpr int kLocalAnswerCache = 1024;  // answers kept per responder until acknowledged
constexpr int kLocalPollSleepMs = 1;     // the loop's pause when nothing came

// One reliable call for a responder: the payload to read and the item whose `answer` it writes.
struct LocalCall {
    const qvNetClient& from;
    qvStore& payload;
    CActionItem& item;
    uint32_t requestid;
};

class LocalResponder {
public:
    virtual ~LocalResponder() = default;
    virtual const char* GetName() const = 0;
    virtual uint16_t GetPort() const = 0;
    // True when the call was for this responder (its answer, if any, in call.item.answer).
    virtual bool OnCall(LocalCall& call) = 0;
};

class LocalServer {
public:
    explicit LocalServer(uint32_t bindAddress, FILE* output = stdout);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Before Start; false when another responder holds the port.
    bool Register(LocalResponder* responder);
    // Opens every responder's transport; false (with the port on stderr) when one cannot be bound.
    bool Start();
    // One pass: every transport dispatches what came, the lists and the net-buffer bank refresh.
    void Poll();
    // Polls until *stop is set.
    void Run(const volatile sig_atomic_t* stop);
    int Handled() const { return handled; }
    uint16_t GetPort(int index) const;

private:
    struct Station;
    void Print(const Station& station, const LocalCall& call, bool done);

    uint32_t address;
    FILE* output;
    std::vector<std::unique_ptr<Station>> stations;
    int handled = 0;
};
