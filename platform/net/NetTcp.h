#pragma once
// TCP sockets for the game's servers and clients. A socket is a small handle; every call answers
// at once when the socket is non-blocking, and waits take a timeout in milliseconds (0: just look).
// Addresses and ports are in host order: 0x7F000001 is the loopback address.

#include <cstddef>
#include <cstdint>

using NetSocket = int32_t;
constexpr NetSocket kNetNoSocket = -1;
constexpr uint32_t kNetAnyAddress = 0;
constexpr uint32_t kNetLoopback = 0x7F000001u;

// How a call ended; the system's error code of the last failure is NetLastError().
enum NetStatus : int32_t {
    kNetOk = 0,
    kNetWouldBlock = 1,  // nothing can be done now without waiting
    kNetClosed = 2,      // the peer closed the connection
    kNetFailed = 3,
    kNetTruncated = 4,  // a datagram longer than the buffer: dropped whole, never handed on cut
};

// The socket system for the process; Cleanup once per successful Startup.
bool NetStartup();
void NetCleanup();
int32_t NetLastError();
// The system's words for an error code ("Address already in use").
const char* NetErrorText(int32_t code);
// A dotted IPv4 address ("127.0.0.1") in host order; false for any other text.
bool NetParseAddress(const char* text, uint32_t* address);
// The address as dotted text; out holds at least kNetAddressTextSize bytes.
constexpr size_t kNetAddressTextSize = 16;
void NetFormatAddress(uint32_t address, char* out);

NetSocket NetTcpOpen();
void NetTcpClose(NetSocket socket);
bool NetTcpSetNonBlocking(NetSocket socket);
// The system's send and receive buffer sizes; false when they cannot be read.
bool NetTcpBufferSizes(NetSocket socket, int32_t* sendSize, int32_t* receiveSize);
// Binds (the address may be reused at once after a previous listener) and listens.
bool NetTcpListen(NetSocket socket, uint32_t address, uint16_t port, int32_t backlog);
// Blocking connect of a client socket.
bool NetTcpConnect(NetSocket socket, uint32_t address, uint16_t port);
// A connect that gives up after timeoutMs; the socket is blocking again afterwards.
bool NetTcpConnectTimeout(NetSocket socket, uint32_t address, uint16_t port, int32_t timeoutMs);
// Sends every byte: a send that would block is retried at once. 0, or -1 on an error; 0 bytes is 0.
int32_t NetSendAll(NetSocket socket, const void* data, size_t size);
// An IPv4 host: dotted text converted directly, else the first IPv4 address name resolution gives,
// in host order; kNetNoAddress when it cannot be resolved (the same value as 255.255.255.255).
constexpr uint32_t kNetNoAddress = 0xFFFFFFFFu;
uint32_t NetResolveHost(const char* host);
// The port the socket is bound to, 0 when unknown.
uint16_t NetTcpLocalPort(NetSocket socket);
// A pending connection, or kNetNoSocket with the status (kNetWouldBlock when none waits).
NetSocket NetTcpAccept(NetSocket listener, NetStatus* status);
// Bytes sent or received (0 with a status other than kNetOk when none).
size_t NetTcpSend(NetSocket socket, const void* data, size_t size, NetStatus* status);
size_t NetTcpReceive(NetSocket socket, void* data, size_t size, NetStatus* status);

// Waits: true when the socket became readable (or has a connection to accept), writable, or has
// an error pending; false on timeout or failure.
bool NetWaitReadable(NetSocket socket, int32_t timeoutMs);
bool NetWaitWritable(NetSocket socket, int32_t timeoutMs);
// The socket's pending error code (cleared by reading it), 0 when none; -1 when it cannot be read.
int32_t NetTcpPendingError(NetSocket socket);
