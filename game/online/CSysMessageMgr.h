#pragma once
// The messages the game sends to the server's log: usage statistics (`LogStat`). The log server's
// address comes with the online directory; while it has none every statistic is dropped silently.
// Not built yet: the directory and the unreliable send of the "r_logstat" record, so the log server
// never has an address.

#include <cstdint>

// Sees every statistic as it is given, whether it is sent or dropped.
using LogStatObserver = void (*)(const char* section, const char* event, uint16_t status, uint32_t count);

class CSysMessageMgr {
public:
    // One usage statistic (section, event, status, count); false when it was not sent.
    static bool LogStat(const char* section, const char* event, uint16_t status, uint32_t count);

    static LogStatObserver observer;  // null: nobody watches
};
