#pragma once
// Shared by the database table units; no other target includes it.

#include <cctype>
#include <cstdint>

#include "data/dbTable.h"
#include "qvSys/qvSysLog.h"

// Database messages: debug level, the function's name in place of the source file.
#define DB_LOG(function, ...) qvLogAt(dbGetLibrary(), QV_LOG_DEBUG, function, 0, __VA_ARGS__)

// A read position in a text that may not end with a zero: every read stops at `end`.
struct dbCursor {
    const char* p;
    const char* end;

    bool AtEnd() const { return p >= end; }
    char Peek() const { return p < end ? *p : '\0'; }
    bool AtLineEnd() const { return p >= end || *p == '\n' || *p == '\r'; }
    void SkipBlanks() {
        while (p < end && (*p == ' ' || *p == '\t')) {
            ++p;
        }
    }
    // Past the next line feed, or to the end.
    void NextLine() {
        while (p < end && *p != '\n') {
            ++p;
        }
        if (p < end) {
            ++p;
        }
    }
    bool ExpectNoCase(const char* literal) {
        const char* q = p;
        for (; *literal; ++literal, ++q) {
            if (q >= end || tolower(static_cast<unsigned char>(*q)) != tolower(static_cast<unsigned char>(*literal))) {
                return false;
            }
        }
        p = q;
        return true;
    }
    bool Expect(const char* literal) {
        const char* q = p;
        for (; *literal; ++literal, ++q) {
            if (q >= end || *q != *literal) {
                return false;
            }
        }
        p = q;
        return true;
    }
};
