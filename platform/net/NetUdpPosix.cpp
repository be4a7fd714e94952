// UDP over POSIX sockets.

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/NetUdpLocal.h"

namespace {

// Sends and receives UDP datagrams over IPv4 sockets behind the NetUdpSystem interface. A socket
// starts in NewSocket and is then either bound to a local port by Listen or made non-blocking by
// Open; both close it again if their own step fails, so a caller gets a usable socket or
// kNetNoSocket. Addresses and ports are in host byte order on the interface and change to and from
// network order here. The object holds no state of its own: the socket number is all that links
// one call to the next.
sockaddr_in UdpAddress(uint32_t address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(address);
    in.sin_port = htons(port);
    return in;
}

NetSocket NewSocket() {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        NetRecordError(errno);
        return kNetNoSocket;
    }
    return s;
}

class NetUdpPosix final : public NetUdpSystem {
public:
    NetSocket Listen(uint32_t address, uint16_t port) override {
        const NetSocket s = NewSocket();
        if (s == kNetNoSocket) {
            return s;
        }
        // No SO_REUSEADDR: for UDP it lets a second socket share the port and take its datagrams (two
        // games on one machine would both bind 8889); a closed UDP port is free again at once anyway.
        const sockaddr_in in = UdpAddress(address, port);
        if (bind(s, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
            // Recorded before close, which may change errno.
            NetRecordError(errno);
            close(s);
            return kNetNoSocket;
        }
        return s;
    }

    NetSocket Open() override {
        const NetSocket s = NewSocket();
        if (s == kNetNoSocket) {
            return s;
        }
        // F_SETFL replaces the whole set of status flags, so the present ones are read first and
        // kept.
        const int flags = fcntl(s, F_GETFL, 0);
        if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
            NetRecordError(errno);
            close(s);
            return kNetNoSocket;
        }
        return s;
    }

    void Close(NetSocket socket) override { close(socket); }

    // After Listen with port 0 this tells which port the system picked. An answer of 0 means a
    // failure or a socket not bound yet.
    uint16_t LocalPort(NetSocket socket) override {
        sockaddr_in in{};
        socklen_t size = sizeof in;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&in), &size) != 0) {
            NetRecordError(errno);
            return 0;
        }
        return ntohs(in.sin_port);
    }

    bool EnableBroadcast(NetSocket socket) override {
        const int on = 1;
        if (setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            NetRecordError(errno);
            return false;
        }
        return true;
    }

    int32_t SendTo(NetSocket socket, uint32_t address, uint16_t port, const void* data, size_t size) override {
        const sockaddr_in in = UdpAddress(address, port);
        const ssize_t n = sendto(socket, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&in), sizeof in);
        if (n < 0) {
            NetRecordError(errno);
            return -1;
        }
        return static_cast<int32_t>(n);
    }

    int32_t ReceiveFrom(NetSocket socket, uint32_t* address, uint16_t* port, void* buffer, size_t capacity,
                        NetStatus* status) override {
        sockaddr_in in{};
        socklen_t size = sizeof in;
        // MSG_TRUNC answers the datagram's real length: a longer one is dropped whole.
        const ssize_t n = recvfrom(socket, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&in), &size);
        if (n < 0) {
            NetRecordError(errno);
            *status = (errno == EAGAIN || errno == EWOULDBLOCK) ? kNetWouldBlock : kNetFailed;
            return -1;
        }
        *address = ntohl(in.sin_addr.s_addr);
        *port = ntohs(in.sin_port);
        // With MSG_TRUNC n can exceed the buffer: a 1500-byte datagram read into 1200 bytes gives
        // n = 1500 and kNetTruncated, with the sender already filled in. An empty datagram gives 0
        // with kNetOk, so 0 is not an error.
        if (static_cast<size_t>(n) > capacity) {
            *status = kNetTruncated;
            return -1;
        }
        *status = kNetOk;
        return static_cast<int32_t>(n);
    }

    bool WaitReadable(NetSocket socket, int32_t timeoutMs) override {
        pollfd entry{socket, POLLIN, 0};
        // To poll a negative timeout means to wait without end; here it becomes 0, a look without
        // waiting.
        const int n = poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (n < 0) {
            NetRecordError(errno);
            // A failed poll counts as readable, so that a caller goes on to ReceiveFrom, which
            // does not block and gives a status.
            return true;
        }
        return n > 0;
    }
};

}  // namespace

NetUdpSystem& NetUdpPosixSystem() {
    static NetUdpPosix system;
    return system;
}
