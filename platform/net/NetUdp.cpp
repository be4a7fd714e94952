// The UDP backend table and the calls that go to the selected backend.

#include <iterator>

#include "net/NetUdpLocal.h"

namespace {

// The system is reached through a function, so the table can be a compile-time constant and the
// loopback router is built only on first use.
struct NetUdpBackendEntry {
    NetUdpBackend backend;
    const char* name;
    NetUdpSystem& (*system)();
};

constexpr NetUdpBackendEntry kBackends[] = {
    {kNetUdpBackendPosix, "posix", NetUdpPosixSystem},
    {kNetUdpBackendLoopback, "loopback", NetUdpLoopbackSystem},
};

// Current() uses the enum value as an index, so entry i must carry backend i. Swapping the two
// rows would stop the build at i = 0.
constexpr bool BackendTableMatchesEnum() {
    if (std::size(kBackends) != static_cast<size_t>(kNetUdpBackendCount)) {
        return false;
    }
    for (size_t i = 0; i < std::size(kBackends); ++i) {
        if (kBackends[i].backend != static_cast<NetUdpBackend>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(BackendTableMatchesEnum(), "one backend entry per NetUdpBackend, in enum order");

NetUdpBackend g_backend = kNetUdpBackendPosix;

// Indexes without a check, relying on NetUdpSelectBackend() to let only valid values into
// g_backend.
NetUdpSystem& Current() { return kBackends[g_backend].system(); }

}  // namespace

void NetUdpSelectBackend(NetUdpBackend backend) {
    // An out-of-range value is ignored and the previous backend stays selected.
    if (backend < 0 || backend >= kNetUdpBackendCount) {
        return;
    }
    g_backend = backend;
    // The reset happens even if loopback was already selected, and drops its sockets and links, so
    // a test sets its links after selecting. A clock set earlier survives.
    if (backend == kNetUdpBackendLoopback) {
        NetUdpLoopbackResetDefault();
    }
}

NetUdpBackend NetUdpCurrentBackend() { return g_backend; }

NetSocket NetUdpListen(uint16_t port) { return Current().Listen(kNetAnyAddress, port); }
NetSocket NetUdpListenOn(uint32_t address, uint16_t port) { return Current().Listen(address, port); }
NetSocket NetUdpOpen() { return Current().Open(); }
void NetUdpClose(NetSocket socket) {
    if (socket != kNetNoSocket) {
        // The call goes to the backend selected now, not the one that made the socket, so close
        // sockets before switching.
        Current().Close(socket);
    }
}
uint16_t NetUdpLocalPort(NetSocket socket) { return socket == kNetNoSocket ? 0 : Current().LocalPort(socket); }
bool NetUdpEnableBroadcast(NetSocket socket) { return socket != kNetNoSocket && Current().EnableBroadcast(socket); }

int32_t NetUdpSendTo(NetSocket socket, uint32_t address, uint16_t port, const void* data, size_t size) {
    // Null data is accepted with size 0, since an empty datagram is valid in UDP.
    if (socket == kNetNoSocket || (!data && size > 0)) {
        return -1;
    }
    return Current().SendTo(socket, address, port, data, size);
}

int32_t NetUdpReceiveFrom(NetSocket socket, uint32_t* address, uint16_t* port, void* buffer, size_t capacity,
                          NetStatus* status) {
    // Gives the backend a place to write when the caller passes no status.
    NetStatus ignored = kNetOk;
    NetStatus* out = status ? status : &ignored;
    if (socket == kNetNoSocket || !address || !port || (!buffer && capacity > 0)) {
        *out = kNetFailed;
        return -1;
    }
    return Current().ReceiveFrom(socket, address, port, buffer, capacity, out);
}

bool NetUdpWaitReadable(NetSocket socket, int32_t timeoutMs) {
    return socket != kNetNoSocket && Current().WaitReadable(socket, timeoutMs);
}
