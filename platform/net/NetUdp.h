#pragma once
// UDP sockets for the network engine: datagrams with host-order IPv4 addresses and ports, polled
// from the main thread. Two backends: the system's sockets, and a loopback router inside the process
// for tests, whose links lose, duplicate, delay and reorder datagrams as a test scripts them.

#include <cstddef>
#include <cstdint>

#include "net/NetTcp.h"

enum NetUdpBackend : int32_t {
    kNetUdpBackendPosix = 0,
    kNetUdpBackendLoopback = 1,
    kNetUdpBackendCount,
};

// The backend every later call uses; sockets of the other backend stay its own. Selecting the
// loopback backend resets its router.
void NetUdpSelectBackend(NetUdpBackend backend);
NetUdpBackend NetUdpCurrentBackend();

// Bound to the port on every interface, never shared with another socket (a port in use fails);
// blocking, read after a poll. kNetNoSocket on failure, with NetLastError().
NetSocket NetUdpListen(uint16_t port);
// The same on one address only (kNetAnyAddress: every interface).
NetSocket NetUdpListenOn(uint32_t address, uint16_t port);
// Not bound yet (the system binds it at its first send) and non-blocking.
NetSocket NetUdpOpen();
void NetUdpClose(NetSocket socket);
uint16_t NetUdpLocalPort(NetSocket socket);  // 0 before it is bound
bool NetUdpEnableBroadcast(NetSocket socket);
// Bytes sent, or -1.
int32_t NetUdpSendTo(NetSocket socket, uint32_t address, uint16_t port, const void* data, size_t size);
// One datagram: its bytes (status kNetOk), or -1 with kNetWouldBlock when none waits, kNetTruncated
// when it was longer than the capacity (it is gone), or kNetFailed.
int32_t NetUdpReceiveFrom(NetSocket socket, uint32_t* address, uint16_t* port, void* buffer, size_t capacity,
                          NetStatus* status);
// True when a datagram waits (or the poll failed, so that the receive reports it).
bool NetUdpWaitReadable(NetSocket socket, int32_t timeoutMs);

// The loopback router. Every socket is bound on 127.0.0.1; a link is the way from one port to
// another and carries datagrams through its own queue.
struct NetLoopbackLink {
    int32_t lossPercent = 0;       // 0..100 of the datagrams vanish
    int32_t duplicatePercent = 0;  // 0..100 arrive twice in a row
    uint32_t minDelayMs = 0;       // each datagram waits between the two; unequal waits reorder
    uint32_t maxDelayMs = 0;
};
using NetLoopbackClock = uint32_t (*)();  // milliseconds
// Forgets every socket and queue, reseeds the draws, sets the default link of every way.
void NetLoopbackReset(uint32_t seed, const NetLoopbackLink& defaults);
void NetLoopbackSetLink(uint16_t fromPort, uint16_t toPort, const NetLoopbackLink& link);
// The time the router delivers by; none restores its own monotonic milliseconds.
void NetLoopbackSetClock(NetLoopbackClock clock);
struct NetLoopbackCounters {
    uint64_t sent = 0;
    uint64_t lost = 0;
    uint64_t duplicated = 0;
    uint64_t delivered = 0;
    uint64_t unroutable = 0;  // to a port nobody holds
};
NetLoopbackCounters NetLoopbackGetCounters();
