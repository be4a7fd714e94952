#pragma once
// The engine's socket helpers over the platform's net layer: UDP datagrams and a TCP connection with
// host-order IPv4 addresses and ports. Everything here runs on the main thread.

#include <cstdint>

using QVSOCKET = int32_t;
constexpr QVSOCKET QVSOCKET_ERROR = -1;
constexpr uint32_t kNetUnresolved = 0xFFFFFFFFu;  // also the value of 255.255.255.255

// The layer's start-up: 0, or -1 when sockets cannot be had.
int InitWSA();
// Dotted text directly, else the first IPv4 address of name resolution; kNetUnresolved otherwise.
uint32_t ResolveHostName(const char* host);
// A UDP socket bound to the port on every interface, or -1 ("ListenUDPPort:socket" or
// "ListenUDPPort:bind" and the system's words on stderr).
QVSOCKET ListenUDPPort(uint16_t port, uint32_t address = 0);  // address 0: every interface
// A non-blocking UDP socket that the system binds at its first send, or -1.
QVSOCKET OpenUDPSocket();
void CloseUDPSocket(QVSOCKET socket);
uint16_t GetSocketPort(QVSOCKET socket);  // host order; 0 before the socket is bound
int SendTo(QVSOCKET socket, uint32_t ip, uint16_t port, const void* bytes, int length);  // bytes sent or -1
// One datagram's bytes, or -1 (nothing waiting, an error, or a datagram longer than the capacity,
// which is dropped whole: *truncated tells that case).
int ReceiveFrom(QVSOCKET socket, uint32_t* ip, uint16_t* port, void* buffer, int capacity, bool* truncated);
int EnableBroadcast(QVSOCKET socket);  // 1, or -1
// True when a datagram waits within the time-out; a failed poll counts as readable.
bool WaitReadable(QVSOCKET socket, int seconds, int microseconds);
// 2 when the socket can be written at once, 0 when not, -1 when the poll fails.
int PollWritable(QVSOCKET socket);
QVSOCKET ConnectTCP(const char* host, uint16_t port);  // blocking connect, or -1
// Every byte sent (a would-block is retried at once): 0, or -1 on an error; 0 bytes is 0.
int SendAll(QVSOCKET socket, const void* bytes, int length);
