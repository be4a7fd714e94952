#pragma once
// The network engine's log: a line goes to the log hook when one is installed, else nowhere
// (the remote log socket arrives with the socket layer).

#include <cstdint>

constexpr int kNetLogBuffer = 1024;  // bytes of one formatted line, terminator included

using NetLogHook = void (*)(const char* text);

void SetLogHook(NetLogHook hook);  // null removes it
// Formats at most 1023 characters; true only when the text went out on the log socket.
bool NetLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
