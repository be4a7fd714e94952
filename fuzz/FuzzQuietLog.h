#pragma once

#include "qvSys/qvSysLog.h"

// A log channel that drops every line: the harnesses feed readers hostile bytes on purpose, and the
// errors those readers log for each input would drown the fuzzer's own output.
struct FuzzQuietLog : qvLogChannel {
    void Write(int, const char*, const char*, int, const char*) override {}
};
