// The loopback router: UDP inside the process for tests. Every socket holds a port on 127.0.0.1 and a
// queue of datagrams ordered by their delivery time; a send draws, on its link, whether the datagram
// is lost or doubled and how long each copy waits. Time is the router's clock, which a test may drive.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "net/NetUdpLocal.h"

namespace {

constexpr NetSocket kFirstHandle = 0x40000000;   // far above the descriptors of real sockets
constexpr uint16_t kFirstEphemeralPort = 49152;  // where the system's own ports begin
constexpr size_t kMaxQueued = 65536;             // a socket nobody reads drops past this
constexpr size_t kMaxSpare = 256;                // delivered buffers kept for reuse
constexpr size_t kMaxSpareBytes = 2048;          // larger ones are freed

struct Datagram {
    uint32_t deliverAt;
    uint64_t order;  // the send order breaks ties, so equal waits keep their order
    uint32_t fromAddress;
    uint16_t fromPort;
    std::vector<uint8_t> bytes;
};

struct Socket {
    uint16_t port = 0;  // 0 until bound
    bool blocking = true;
    std::deque<Datagram> queue;  // sorted by (deliverAt, order)
};

// The queue's order: by delivery time (which wraps), then by sending order.
bool Earlier(const Datagram& a, const Datagram& b) {
    return a.deliverAt != b.deliverAt ? static_cast<int32_t>(a.deliverAt - b.deliverAt) < 0 : a.order < b.order;
}

uint32_t OwnClock() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

class NetUdpLoopback final : public NetUdpSystem {
public:
    void Reset(uint32_t seed, const NetLoopbackLink& defaults) {
        std::lock_guard<std::mutex> guard(lock);
        sockets.clear();
        links.clear();
        defaultLink = defaults;
        state = seed ? seed : 0x9E3779B9u;
        nextHandle = kFirstHandle;
        nextPort = kFirstEphemeralPort;
        order = 0;
        counters = NetLoopbackCounters{};
    }
    void SetLink(uint16_t from, uint16_t to, const NetLoopbackLink& link) {
        std::lock_guard<std::mutex> guard(lock);
        links[{from, to}] = link;
    }
    void SetClock(NetLoopbackClock c) {
        std::lock_guard<std::mutex> guard(lock);
        clock = c ? c : OwnClock;
    }
    NetLoopbackCounters Counters() {
        std::lock_guard<std::mutex> guard(lock);
        return counters;
    }

    NetSocket Listen(uint32_t, uint16_t port) override {
        std::lock_guard<std::mutex> guard(lock);
        if (port != 0 && PortHolder(port)) {
            NetRecordError(EADDRINUSE);
            return kNetNoSocket;
        }
        const NetSocket handle = nextHandle++;
        Socket& s = sockets[handle];
        s.port = port != 0 ? port : NewPort();
        return handle;
    }

    NetSocket Open() override {
        std::lock_guard<std::mutex> guard(lock);
        const NetSocket handle = nextHandle++;
        sockets[handle].blocking = false;
        return handle;
    }

    void Close(NetSocket socket) override {
        std::lock_guard<std::mutex> guard(lock);
        sockets.erase(socket);
    }

    uint16_t LocalPort(NetSocket socket) override {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = sockets.find(socket);
        return it == sockets.end() ? 0 : it->second.port;
    }

    bool EnableBroadcast(NetSocket socket) override {
        std::lock_guard<std::mutex> guard(lock);
        return sockets.count(socket) != 0;
    }

    int32_t SendTo(NetSocket socket, uint32_t address, uint16_t port, const void* data, size_t size) override {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = sockets.find(socket);
        if (it == sockets.end()) {
            NetRecordError(EBADF);
            return -1;
        }
        Socket& from = it->second;
        if (from.port == 0) {
            from.port = NewPort();
        }
        ++counters.sent;
        Socket* to = (address == kNetLoopback || address == kNetNoAddress || address == kNetAnyAddress)
                         ? PortHolder(port)
                         : nullptr;
        if (!to) {
            ++counters.unroutable;
            return static_cast<int32_t>(size);
        }
        const NetLoopbackLink& link = LinkOf(from.port, port);
        if (Percent(link.lossPercent)) {
            ++counters.lost;
            return static_cast<int32_t>(size);
        }
        // A doubled datagram arrives twice in a row: the copy travels with the original.
        const int copies = Percent(link.duplicatePercent) ? 2 : 1;
        counters.duplicated += copies - 1;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        const uint32_t deliverAt = clock() + Delay(link);
        for (int i = 0; i < copies; ++i) {
            if (to->queue.size() >= kMaxQueued) {
                ++counters.lost;
                continue;
            }
            Datagram d{deliverAt, order++, kNetLoopback, from.port, TakeSpare()};
            d.bytes.assign(bytes, bytes + size);
            // Most sends wait no longer than the last one queued: they go at the back at once.
            if (to->queue.empty() || !Earlier(d, to->queue.back())) {
                to->queue.push_back(std::move(d));
                continue;
            }
            const auto at = std::upper_bound(to->queue.begin(), to->queue.end(), d, Earlier);
            to->queue.insert(at, std::move(d));
        }
        return static_cast<int32_t>(size);
    }

    int32_t ReceiveFrom(NetSocket socket, uint32_t* address, uint16_t* port, void* buffer, size_t capacity,
                        NetStatus* status) override {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = sockets.find(socket);
        if (it == sockets.end()) {
            NetRecordError(EBADF);
            *status = kNetFailed;
            return -1;
        }
        Socket& s = it->second;
        if (!Due(s)) {
            NetRecordError(EAGAIN);
            *status = kNetWouldBlock;
            return -1;
        }
        Datagram d = std::move(s.queue.front());
        s.queue.pop_front();
        ++counters.delivered;
        *address = d.fromAddress;
        *port = d.fromPort;
        if (d.bytes.size() > capacity) {
            *status = kNetTruncated;
            return -1;
        }
        const size_t length = d.bytes.size();
        if (length > 0) {
            memcpy(buffer, d.bytes.data(), length);
        }
        GiveSpare(std::move(d.bytes));
        *status = kNetOk;
        return static_cast<int32_t>(length);
    }

    // A poll of the router never waits: its time moves only with its clock.
    bool WaitReadable(NetSocket socket, int32_t) override {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = sockets.find(socket);
        return it == sockets.end() || Due(it->second);
    }

private:
    bool Due(const Socket& s) const {
        return !s.queue.empty() && static_cast<int32_t>(clock() - s.queue.front().deliverAt) >= 0;
    }
    Socket* PortHolder(uint16_t port) {
        for (auto& [handle, s] : sockets) {
            if (s.port == port) {
                return &s;
            }
        }
        return nullptr;
    }
    // Delivered datagrams leave their buffers for the next sends: a steady exchange allocates nothing.
    std::vector<uint8_t> TakeSpare() {
        if (spare.empty()) {
            return {};
        }
        std::vector<uint8_t> bytes = std::move(spare.back());
        spare.pop_back();
        return bytes;
    }
    void GiveSpare(std::vector<uint8_t>&& bytes) {
        if (spare.size() < kMaxSpare && bytes.capacity() <= kMaxSpareBytes) {
            spare.push_back(std::move(bytes));
        }
    }
    uint16_t NewPort() {
        while (PortHolder(nextPort)) {
            nextPort = nextPort == 0xFFFF ? kFirstEphemeralPort : static_cast<uint16_t>(nextPort + 1);
        }
        const uint16_t port = nextPort;
        nextPort = nextPort == 0xFFFF ? kFirstEphemeralPort : static_cast<uint16_t>(nextPort + 1);
        return port;
    }
    const NetLoopbackLink& LinkOf(uint16_t from, uint16_t to) const {
        const auto it = links.find({from, to});
        return it == links.end() ? defaultLink : it->second;
    }
    uint32_t Draw() {  // xorshift32: the same seed, the same run
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    bool Percent(int32_t percent) { return percent > 0 && static_cast<int32_t>(Draw() % 100u) < percent; }
    uint32_t Delay(const NetLoopbackLink& link) {
        if (link.maxDelayMs <= link.minDelayMs) {
            return link.minDelayMs;
        }
        return link.minDelayMs + Draw() % (link.maxDelayMs - link.minDelayMs + 1);
    }

    std::mutex lock;
    std::map<NetSocket, Socket> sockets;
    std::map<std::pair<uint16_t, uint16_t>, NetLoopbackLink> links;
    NetLoopbackLink defaultLink;
    NetLoopbackClock clock = OwnClock;
    uint32_t state = 0x9E3779B9u;
    NetSocket nextHandle = kFirstHandle;
    uint16_t nextPort = kFirstEphemeralPort;
    uint64_t order = 0;
    NetLoopbackCounters counters;
    std::vector<std::vector<uint8_t>> spare;
};

NetUdpLoopback& Router() {
    static NetUdpLoopback router;
    return router;
}

}  // namespace

NetUdpSystem& NetUdpLoopbackSystem() { return Router(); }
void NetUdpLoopbackResetDefault() { Router().Reset(0, NetLoopbackLink{}); }

void NetLoopbackReset(uint32_t seed, const NetLoopbackLink& defaults) { Router().Reset(seed, defaults); }
void NetLoopbackSetLink(uint16_t fromPort, uint16_t toPort, const NetLoopbackLink& link) {
    Router().SetLink(fromPort, toPort, link);
}
void NetLoopbackSetClock(NetLoopbackClock clock) { Router().SetClock(clock); }
NetLoopbackCounters NetLoopbackGetCounters() { return Router().Counters(); }
