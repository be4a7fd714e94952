// TCP sockets over POSIX. Writes never raise SIGPIPE: a closed peer is reported as a status.

#include "net/NetTcp.h"
#include "net/NetUdpLocal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each thread keeps its own code, so NetLastError() has to be asked on the thread whose call
// failed. Most successful calls leave the old code standing, so it means something only after a
// reported failure.
thread_local int32_t t_lastError = 0;

// Has to run straight after the failing call, before anything else can change errno. The code is
// recorded even when the result is only kNetWouldBlock: an empty non-blocking receive gives EAGAIN
// and kNetWouldBlock, a reset connection ECONNRESET and kNetFailed.
NetStatus Fail() {
    t_lastError = errno;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS) ? kNetWouldBlock : kNetFailed;
}

// Turns host order into the network order the system expects: 0x7F000001 with port 80 is stored as
// the bytes 7F 00 00 01 and 00 50.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(address);
    in.sin_port = htons(port);
    return in;
}

bool Wait(NetSocket socket, short events, int32_t timeoutMs) {
    if (socket == kNetNoSocket) {
        return false;
    }
    pollfd entry{socket, events, 0};
    // A negative timeout would make poll wait forever, so it becomes 0, a mere look.
    const int n = poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n < 0) {
        t_lastError = errno;
        return false;
    }
    // poll reports POLLERR and POLLHUP without being asked. Counting them as ready sends the
    // caller on to the call that tells it what happened.
    return n > 0 && (entry.revents & (events | POLLERR | POLLHUP)) != 0;
}

bool GetIntOption(NetSocket socket, int option, int32_t* value) {
    int v = 0;
    socklen_t size = sizeof v;
    if (getsockopt(socket, SOL_SOCKET, option, &v, &size) != 0) {
        t_lastError = errno;
        return false;
    }
    *value = v;
    return true;
}

}  // namespace

bool NetStartup() { return true; }
void NetCleanup() {}
int32_t NetLastError() { return t_lastError; }

const char* NetErrorText(int32_t code) { return strerror(code); }

bool NetParseAddress(const char* text, uint32_t* address) {
    in_addr parsed{};
    // inet_pton answers 1 only for complete dotted text; on anything else the caller's address
    // stays untouched.
    if (!text || inet_pton(AF_INET, text, &parsed) != 1) {
        return false;
    }
    *address = ntohl(parsed.s_addr);
    return true;
}

void NetFormatAddress(uint32_t address, char* out) {
    snprintf(out, kNetAddressTextSize, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
             address & 0xFF);
}

NetSocket NetTcpOpen() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
        t_lastError = errno;
        return kNetNoSocket;
    }
    return s;
}

void NetTcpClose(NetSocket socket) {
    if (socket != kNetNoSocket) {
        close(socket);
    }
}

bool NetTcpSetNonBlocking(NetSocket socket) {
    const int flags = fcntl(socket, F_GETFL, 0);
    // The new flag is added to those just read, since F_SETFL replaces the whole set.
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
        t_lastError = errno;
        return false;
    }
    return true;
}

bool NetTcpBufferSizes(NetSocket socket, int32_t* sendSize, int32_t* receiveSize) {
    return GetIntOption(socket, SO_SNDBUF, sendSize) && GetIntOption(socket, SO_RCVBUF, receiveSize);
}

bool NetTcpListen(NetSocket socket, uint32_t address, uint16_t port, int32_t backlog) {
    const int reuse = 1;
    // Must come before bind, which could otherwise fail while old connections on the port are
    // still in TIME_WAIT.
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    const sockaddr_in in = MakeAddress(address, port);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0 || listen(socket, backlog) != 0) {
        // The socket stays open after a failure; closing it is left to the caller.
        t_lastError = errno;
        return false;
    }
    return true;
}

bool NetTcpConnect(NetSocket socket, uint32_t address, uint16_t port) {
    const sockaddr_in in = MakeAddress(address, port);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        t_lastError = errno;
        return false;
    }
    return true;
}

uint16_t NetTcpLocalPort(NetSocket socket) {
    sockaddr_in in{};
    socklen_t size = sizeof in;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&in), &size) != 0) {
        t_lastError = errno;
        return 0;
    }
    return ntohs(in.sin_port);
}

NetSocket NetTcpAccept(NetSocket listener, NetStatus* status) {
    // The accepted socket is blocking even when the listener is not, because SOCK_NONBLOCK is not
    // requested here.
    const int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) {
        *status = Fail();
        return kNetNoSocket;
    }
    *status = kNetOk;
    return s;
}

size_t NetTcpSend(NetSocket socket, const void* data, size_t size, NetStatus* status) {
    // The system may take fewer bytes than offered, and the status is still kNetOk; the caller has
    // to send the rest.
    const ssize_t n = send(socket, data, size, MSG_NOSIGNAL);
    if (n < 0) {
        *status = Fail();
        return 0;
    }
    *status = kNetOk;
    return static_cast<size_t>(n);
}

size_t NetTcpReceive(NetSocket socket, void* data, size_t size, NetStatus* status) {
    // A result of 0 means the peer closed only if bytes were asked for; a zero-sized receive also
    // gives 0 and stays kNetOk.
    const ssize_t n = recv(socket, data, size, 0);
    if (n < 0) {
        *status = Fail();
        return 0;
    }
    *status = (n == 0 && size > 0) ? kNetClosed : kNetOk;
    return static_cast<size_t>(n);
}

bool NetWaitReadable(NetSocket socket, int32_t timeoutMs) { return Wait(socket, POLLIN, timeoutMs); }
bool NetWaitWritable(NetSocket socket, int32_t timeoutMs) { return Wait(socket, POLLOUT, timeoutMs); }

int32_t NetTcpPendingError(NetSocket socket) {
    int32_t code = 0;
    return GetIntOption(socket, SO_ERROR, &code) ? code : -1;
}

// Starts the connect in non-blocking mode, waits for the socket to become writable, then reads its
// pending error to learn the outcome.
bool NetTcpConnectTimeout(NetSocket socket, uint32_t address, uint16_t port, int32_t timeoutMs) {
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
        t_lastError = errno;
        return false;
    }
    const sockaddr_in in = MakeAddress(address, port);
    bool connected = connect(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd entry{socket, POLLOUT, 0};
        if (poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs) > 0) {
            // Writable only means that the attempt has ended. A refused connect also wakes the
            // poll, and its ECONNREFUSED shows up here, while 0 means connected.
            const int32_t pending = NetTcpPendingError(socket);
            connected = pending == 0;
            t_lastError = pending;
        } else {
            t_lastError = ETIMEDOUT;
        }
    } else if (!connected) {
        t_lastError = errno;
    }
    // Restores the flags read at the start, on success and failure alike, so a socket that was
    // already non-blocking stays so.
    fcntl(socket, F_SETFL, flags);
    return connected;
}

int32_t NetSendAll(NetSocket socket, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    while (left > 0) {
        const ssize_t n = send(socket, p, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            t_lastError = errno;
            return -1;
        }
        // The system may take only a part: if 600 of 1000 bytes go out, the next round starts at
        // byte 600 with 400 left.
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

uint32_t NetResolveHost(const char* host) {
    if (!host || !host[0]) {
        return kNetNoAddress;
    }
    uint32_t address = 0;
    if (NetParseAddress(host, &address)) {
        return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type; only the
    // address is used, so it serves TCP callers too.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        return kNetNoAddress;
    }
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The address has to be copied out before the list that holds it is freed.
    address = ntohl(in->sin_addr.s_addr);
    freeaddrinfo(found);
    return address;
}

// Lets a backend outside this file set the thread's code, as the loopback router does for failures
// that involve no system call.
void NetRecordError(int32_t code) { t_lastError = code; }
