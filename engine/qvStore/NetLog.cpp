#include "qvStore/NetLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/NetTcp.h"

namespace {
NetLogHook g_logHook = nullptr;
NetSocket g_logSocket = kNetNoSocket;
}  // namespace

void SetLogHook(NetLogHook hook) { g_logHook = hook; }

bool OpenLogSocket(const char* host, uint16_t port) {
    CloseLogSocket();
    const uint32_t address = NetResolveHost(host);
    if (address == kNetNoAddress) {
        return false;
    }
    const NetSocket socket = NetTcpOpen();
    if (socket == kNetNoSocket) {
        return false;
    }
    // Non-blocking once connected: a line that finds the socket full never holds the frame.
    if (!NetTcpConnectTimeout(socket, address, port, kNetLogConnectMs) || !NetTcpSetNonBlocking(socket)) {
        NetTcpClose(socket);
        return false;
    }
    g_logSocket = socket;
    return true;
}

void CloseLogSocket() {
    if (g_logSocket != kNetNoSocket) {
        NetTcpClose(g_logSocket);
        g_logSocket = kNetNoSocket;
    }
}

bool NetLogSocketOpen() { return g_logSocket != kNetNoSocket; }

bool NetLogPrintf(const char* format, ...) {
    if (!g_logHook && g_logSocket == kNetNoSocket) {
        return false;
    }
    char text[kNetLogBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_logHook) {
        g_logHook(text);
        return false;
    }
    // Not writable at once: the line is dropped; a failed poll or send gives the socket up.
    if (!NetWaitWritable(g_logSocket, 0)) {
        if (NetTcpPendingError(g_logSocket) != 0) {
            CloseLogSocket();
        }
        return false;
    }
    if (NetSendAll(g_logSocket, text, strlen(text) + 1) != 0) {
        CloseLogSocket();
        return false;
    }
    return true;
}
