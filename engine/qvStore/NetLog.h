#pragma once
// The network engine's log: a line goes to the log hook when one is installed, else to the TCP log
// socket when one is open, else nowhere. The log never blocks the frame: a socket that cannot take a
// line at once drops it, and one that fails is given up (closed) until opened again.

#include <cstdint>

constexpr int kNetLogBuffer = 1024;        // bytes of one formatted line, terminator included
constexpr uint16_t kNetLogPort = 23;       // where the log collector listens
constexpr int32_t kNetLogConnectMs = 300;  // the online service's start never waits longer

using NetLogHook = void (*)(const char* text);

void SetLogHook(NetLogHook hook);  // null removes it
// Formats at most 1023 characters (a longer text is cut). With a hook, the hook gets it and the
// answer is false; true only when the text, with its terminating zero byte, went out on the socket.
bool NetLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Connects the log socket to the host (name or dotted text); true when connected. A failure leaves
// the log without a socket.
bool OpenLogSocket(const char* host, uint16_t port = kNetLogPort);
void CloseLogSocket();
bool NetLogSocketOpen();
