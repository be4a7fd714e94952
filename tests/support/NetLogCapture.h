#pragma once
// The network log's lines for tests: captured through the log's hook while a test wants them, and the
// count of the lines holding a fragment.

#include <string>
#include <vector>

#include "qvStore/NetLog.h"

inline std::vector<std::string> g_netLog;

inline void CaptureNetLog() {
    g_netLog.clear();
    SetLogHook([](const char* text) { g_netLog.emplace_back(text); });
}

inline int NetLogged(const std::string& fragment) {
    int count = 0;
    for (const std::string& line : g_netLog) {
        count += line.find(fragment) != std::string::npos ? 1 : 0;
    }
    return count;
}
