#include "qvStore/NetLog.h"

#include <cstdarg>
#include <cstdio>

namespace {
NetLogHook g_logHook = nullptr;
}

void SetLogHook(NetLogHook hook) { g_logHook = hook; }

bool NetLogPrintf(const char* format, ...) {
    if (!g_logHook) {
        return false;
    }
    char text[kNetLogBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_logHook(text);
    return false;
}
