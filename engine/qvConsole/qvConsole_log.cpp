// The remote log: the application channel's writer. While a console is connected each message
// goes to it as a "logr" record; otherwise it is formatted for the channel's local output. During the
// start's listen wait a message goes both ways: it is held for a console that may still come, and said
// locally, since the wait may end without one and the held records are then let go.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvConsole/qvConsoleLocal.h"
#include "qvSys/qvSysLog.h"

namespace {

// Record offsets.
constexpr size_t kRecSeverity = 0;
constexpr size_t kRecYear = 4;
constexpr size_t kRecMonth = 8;
constexpr size_t kRecDays = 12;
constexpr size_t kRecHours = 16;
constexpr size_t kRecMinutes = 20;
constexpr size_t kRecSeconds = 24;
constexpr size_t kRecMilliseconds = 28;
constexpr size_t kRecNumber = 32;
constexpr size_t kRecFile = 36;
constexpr size_t kRecLine = 164;
constexpr size_t kRecLibrary = 168;
constexpr size_t kRecText = 232;
static_assert(kRecText + kConsoleLogTextChars + 1 == kConsoleLogRecordSize, "log record layout");

constexpr const char* kBandwidthText = "qvConsoleLogger: not enough bandwitdh to send message.\n";

// At most chars characters; the rest of the field stays zero.
void PutText(uint8_t* field, const char* text, int32_t chars, const char* fallback) {
    const char* source = text ? text : fallback;
    const size_t length = strnlen(source, static_cast<size_t>(chars));
    memcpy(field, source, length);
}

void PutTime(uint8_t* record, double t) {
    if (!(t > 0.0)) {
        t = 0.0;
    }
    const double days = std::floor(t / 86400.0);
    double rest = t - days * 86400.0;
    const double hours = std::floor(rest / 3600.0);
    rest -= hours * 3600.0;
    const double minutes = std::floor(rest / 60.0);
    rest -= minutes * 60.0;
    const double seconds = std::floor(rest);
    const double milliseconds = std::floor((rest - seconds) * 1000.0);
    qvSysWriteLE32(record + kRecDays, static_cast<uint32_t>(days));
    qvSysWriteLE32(record + kRecHours, static_cast<uint32_t>(hours));
    qvSysWriteLE32(record + kRecMinutes, static_cast<uint32_t>(minutes));
    qvSysWriteLE32(record + kRecSeconds, static_cast<uint32_t>(seconds));
    qvSysWriteLE32(record + kRecMilliseconds, static_cast<uint32_t>(milliseconds));
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

bool PassesLocalMask(int level) {
    const unsigned bit = (level >= 0 && level < 8) ? 1u << level : 0u;
    return g_qvLogApplicationChannel && (g_qvLogApplicationChannel->levelMask & bit) != 0;
}

}  // namespace

void qvConsoleRemoteLog(int level, const char* library, const char* sourceFile, int line, const char* text) {
    g_qvConsole.WriteLog(level, library, sourceFile, line, text);
}

void qvConsole::WriteLog(int level, const char* library, const char* sourceFile, int line, const char* text) {
    lock.Lock();
    if (Sendable()) {
        uint8_t record[kConsoleLogRecordSize] = {};
        qvSysWriteLE32(record + kRecSeverity, static_cast<uint32_t>(level));
        qvSysWriteLE32(record + kRecYear, kConsoleLogYear);
        qvSysWriteLE32(record + kRecMonth, kConsoleLogMonth);
        PutTime(record, g_qvLogApplicationChannel ? g_qvLogApplicationChannel->GetTime() : 0.0);
        qvSysWriteLE32(record + kRecNumber, messageCount);
        PutText(record + kRecFile, sourceFile, kConsoleLogFileChars, "none");
        qvSysWriteLE32(record + kRecLine, static_cast<uint32_t>(line));
        PutText(record + kRecLibrary, library, kConsoleLogLibraryChars, "none");
        PutText(record + kRecText, text, kConsoleLogTextChars, "no message");
        if (Send(kConsoleLogTag, record, sizeof record) != QV_CONSOLE_SENT && localOutput) {
            localOutput(kBandwidthText);
        }
    }
    // Without a console every line that reached the writer is the local output's; during the wait the
    // channel lets every level through for the console, and only what its level mask passes is said here.
    const bool local = !Connected() && (!listenWindowOpen || PassesLocalMask(level));
    if (local && localOutput) {
        char out[kLogFormatBuffer];
        switch (level) {
        case QV_LOG_ERROR:
            snprintf(out, sizeof out, "\n%s(%i) [%s] Error: %s\n", OrEmpty(sourceFile), line, OrEmpty(library), OrEmpty(text));
            break;
        case QV_LOG_WARNING:
            snprintf(out, sizeof out, "\n%s(%i) [%s] Warning: %s\n", OrEmpty(sourceFile), line, OrEmpty(library),
                     OrEmpty(text));
            break;
        case QV_LOG_INFO:
            snprintf(out, sizeof out, "[%s] %s\n", OrEmpty(library), OrEmpty(text));
            break;
        default:
            snprintf(out, sizeof out, "%s", OrEmpty(text));
            break;
        }
        localOutput(out);
    }
    ++messageCount;
    lock.Unlock();
}
