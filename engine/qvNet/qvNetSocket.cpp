/*
 * Adapts the platform's net layer to the engine's conventions, mostly plain integers with -1 for
 * failure. Sockets pass through as bare handles with no owner object, so the caller closes what it
 * opens. Lengths are checked for a negative value before they become size_t, where -1 would turn
 * into a huge count.
 */
#include "qvNet/qvNetSocket.h"

#include <cstdio>

#include "net/NetTcp.h"
#include "net/NetUdp.h"

namespace {
// Reads the layer's last error, so call it straight after the failing call, before another one can
// replace that error.
void PrintError(const char* what) { fprintf(stderr, "%s: %s\n", what, NetErrorText(NetLastError())); }
}  // namespace

int InitWSA() { return NetStartup() ? 0 : -1; }

uint32_t ResolveHostName(const char* host) { return NetResolveHost(host); }

QVSOCKET ListenUDPPort(uint16_t port, uint32_t address) {
    const NetSocket socket = NetUdpListenOn(address, port);
    if (socket == kNetNoSocket) {
        PrintError("ListenUDPPort:bind");
    }
    return socket;
}

QVSOCKET OpenUDPSocket() {
    const NetSocket socket = NetUdpOpen();
    if (socket == kNetNoSocket) {
        PrintError("ListenUDPPort:socket");
    }
    return socket;
}

void CloseUDPSocket(QVSOCKET socket) { NetUdpClose(socket); }

uint16_t GetSocketPort(QVSOCKET socket) { return NetUdpLocalPort(socket); }

int SendTo(QVSOCKET socket, uint32_t ip, uint16_t port, const void* bytes, int length) {
    if (length < 0) {
        return -1;
    }
    return NetUdpSendTo(socket, ip, port, bytes, static_cast<size_t>(length));
}

int ReceiveFrom(QVSOCKET socket, uint32_t* ip, uint16_t* port, void* buffer, int capacity, bool* truncated) {
    NetStatus status = kNetOk;
    // A negative capacity skips the receive: the result is -1, status stays kNetOk and the caller
    // sees truncated as false.
    const int n = capacity < 0 ? -1 : NetUdpReceiveFrom(socket, ip, port, buffer, static_cast<size_t>(capacity), &status);
    if (truncated) {
        *truncated = status == kNetTruncated;
    }
    return n;
}

int EnableBroadcast(QVSOCKET socket) { return NetUdpEnableBroadcast(socket) ? 1 : -1; }

bool WaitReadable(QVSOCKET socket, int seconds, int microseconds) {
    // Whole milliseconds only: 1 s and 500000 us give 1500, while 999 us alone gives 0.
    return NetUdpWaitReadable(socket, seconds * 1000 + microseconds / 1000);
}

int PollWritable(QVSOCKET socket) {
    if (socket == QVSOCKET_ERROR) {
        return -1;
    }
    // A failed connect also makes a socket writable, so the pending error decides between 2 and
    // -1. The zero time-out keeps this from waiting.
    if (NetWaitWritable(socket, 0)) {
        return NetTcpPendingError(socket) == 0 ? 2 : -1;
    }
    return 0;
}

QVSOCKET ConnectTCP(const char* host, uint16_t port) {
    const uint32_t address = NetResolveHost(host);
    if (address == kNetNoAddress) {
        return QVSOCKET_ERROR;
    }
    const NetSocket socket = NetTcpOpen();
    if (socket == kNetNoSocket) {
        return QVSOCKET_ERROR;
    }
    if (!NetTcpConnect(socket, address, port)) {
        // The handle has not reached the caller yet, so it must be closed here or it would leak.
        NetTcpClose(socket);
        return QVSOCKET_ERROR;
    }
    return socket;
}

int SendAll(QVSOCKET socket, const void* bytes, int length) {
    if (length < 0) {
        return -1;
    }
    return NetSendAll(socket, bytes, static_cast<size_t>(length));
}
