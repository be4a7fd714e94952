/*
 * Runs a set of responders, each behind its own UDP transport, from a single polling loop.
 * Register builds a Station per responder, Start binds and wires them, and Poll drives the
 * transports; an incoming action reaches Answering::OnIncomingAction, which hands it to the
 * responder. Responders are held by plain pointer, so they must stay alive as long as the server
 * is polled.
 */
#include "localserver/LocalServer.h"

#include "qvNet/qvNetBufferBank.h"
#include "qvSys/qvSysTime.h"

// A responder's port: its transport, the list that answers its calls and its net-buffer server.
struct LocalServer::Station {
    class Answering : public CActionList {
    public:
        Answering(LocalServer& server, Station& station) : server(server), station(station) {}
        bool OnIncomingAction(CActionItem* item, const qvNetClient& from, qvStore& payload, uint32_t requestid,
                              uint32_t timeout) override {
            // LocalCall holds references to these arguments, so a responder may use it only until
            // OnCall returns.
            LocalCall call{from, payload, *item, requestid};
            const bool done = station.responder->OnCall(call);
            server.Print(station, call, done);
            // The answer is cached after the responder has had its chance to write it, and not at
            // all for a refused call.
            if (done) {
                CacheAnswer(item, from, requestid, timeout);
            }
            return done;
        }
        LocalServer& server;
        Station& station;
    };

    Station(LocalServer& server, LocalResponder* r, uint32_t address)
        : responder(r), transport(r->GetPort(), address), list(server, *this), buffers("localserver_netbuffer") {}

    LocalResponder* responder;
    // Members are destroyed in reverse order, so the transport outlives the list and the buffers
    // declared after it.
    qvNetServiceUDP transport;
    CActionItem item;  // the list's pool: a server only answers
    Answering list;
    qvNetServiceNetBuffer buffers;
};

LocalServer::LocalServer(uint32_t bindAddress, FILE* out) : address(bindAddress), output(out) {}

LocalServer::~LocalServer() {
    for (auto& station : stations) {
        // Both are released while their transport still exists: the stations themselves go only
        // after this body.
        station->buffers.ReleaseService();
        station->list.Release();
    }
}

bool LocalServer::Register(LocalResponder* responder) {
    if (!responder) {
        return false;
    }
    for (const auto& station : stations) {
        if (station->responder->GetPort() == responder->GetPort()) {
            return false;
        }
    }
    // The list keeps a reference to its Station, and Start hands out pointers to its members, so
    // each Station sits behind a unique_ptr and stays put when the vector grows.
    stations.push_back(std::make_unique<Station>(*this, responder, address));
    return true;
}

bool LocalServer::Start() {
    for (auto& station : stations) {
        // The first port that cannot be bound ends the start, and the stations after it are not
        // opened.
        if (!station->transport.Open()) {
            fprintf(stderr, "localserver: %s: cannot bind port %u\n", station->responder->GetName(),
                    static_cast<unsigned>(station->responder->GetPort()));
            return false;
        }
        station->list.Setup(&station->transport, &station->item, 1);
        station->list.listener.SetupAnswerCache(kLocalAnswerCache);
        station->buffers.serving = true;
        station->buffers.UseService(&station->transport);
    }
    return true;
}

void LocalServer::Poll() {
    const float now = qvSysGetTime();
    for (auto& station : stations) {
        station->transport.Update(now);
        station->list.Refresh(0.0f);
    }
    qvNetBufferBank::main().Refresh();
}

void LocalServer::Run(const volatile sig_atomic_t* stop) {
    while (!*stop) {
        const int before = handled;
        Poll();
        if (handled == before) {
            qvSysSleep(kLocalPollSleepMs);
        }
    }
}

uint16_t LocalServer::GetPort(int index) const {
    return index >= 0 && index < static_cast<int>(stations.size()) ? stations[static_cast<size_t>(index)]->transport.GetLocalPort()
                                                                    : 0;
}

void LocalServer::Print(const Station& station, const LocalCall& call, bool done) {
    // Counted even when output is null, and for refused calls too: Run compares this counter
    // before and after a pass to decide whether to sleep.
    ++handled;
    if (output) {
        fprintf(output, "%s\t%s\t%u\t0x%04X\t%s\n", station.responder->GetName(), call.from.ToString(), call.requestid,
                static_cast<unsigned>(call.payload.id), done ? "answered" : "refused");
        fflush(output);
    }
}
