/*
 * Formats log messages into fixed stack buffers and hands them to a library's channel, whose level
 * mask decides whether to write and whose break mask decides whether to stop in a debugger. The
 * channels end in the debugger output, an installed writer or a text file. The message box, the
 * debug output and the debugger check go through process-wide pointers that a host can replace,
 * each with a fallback when null.
 */
#include "qvSys/qvSysLog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>

#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysTime.h"

namespace {

qvSysTextSink g_messageBoxSink = nullptr;
qvSysTextSink g_debugOutputSink = nullptr;
bool (*g_debuggerProbe)() = nullptr;

void DebugOutput(const char* text) {
    if (g_debugOutputSink) {
        g_debugOutputSink(text);
        return;
    }
    fputs(text, stderr);
}

// Taking the array by reference keeps sizeof at the full 512 bytes; a pointer parameter would give
// only the pointer's size.
void FormatV(char (&buffer)[kLogFormatBuffer], const char* format, va_list args) {
    vsnprintf(buffer, sizeof buffer, format, args);
}

// A break without an attached debugger would end the process, so it is only taken under one.
bool LogThroughLibrary(qvLibrary& library, int level, const char* sourceFile, int line, const char* text) {
    qvLogChannel* channel = library.logChannel;
    if (!channel) {
        return false;
    }
    // The text is written before the break, so it is already out when the debugger stops. The
    // return value reports the wish to break even when no debugger is attached.
    const bool wantsBreak = channel->Log(level, library.name, sourceFile, line, text);
    if (wantsBreak && qvSysIsDebuggerAttached()) {
        qvSysBreak();
    }
    return wantsBreak;
}

}  // namespace

// Filled during static initialisation: an initialiser in another file that runs earlier still
// reads null here, while the getter works at any time.
qvLogChannel* g_qvLogApplicationChannel = &qvLogGetApplicationChannel();

qvLogChannel::qvLogChannel() {
    memset(indentBuffer, ' ', kLogIndentCapacity);
    indentBuffer[kLogIndentCapacity] = '\0';
    // Starting on the terminator makes the indentation empty; moving back by 4 makes it read as
    // four blanks.
    indent = indentBuffer + kLogIndentCapacity;
}

double qvLogChannel::GetTime() {
    return static_cast<double>(qvSysReadCounter() - qvSysClockStart()) / static_cast<double>(qvSysClockFrequency());
}

// Masks are bytes: a level outside 0..7 has no bit and passes neither mask.
static unsigned LevelBit(int level) { return (level >= 0 && level < 8) ? 1u << level : 0u; }

// Writers print absent texts as empty ones.
static const char* OrEmpty(const char* text) { return text ? text : ""; }

bool qvLogChannel::Log(int level, const char* library, const char* sourceFile, int line, const char* text) {
    const unsigned bit = LevelBit(level);
    if ((levelMask & bit) || (bit != 0 && PassesEverything())) {
        Write(level, library, sourceFile, line, text);
    }
    // The level mask plays no part here: with the default breakMask of 0x01 an error asks for a
    // break even when it was not written.
    return (breakMask & bit) != 0;
}

// The pointer stays within the blanks whatever the counts: 0 to kLogIndentCapacity characters.
void qvLogChannel::Indent(int count) {
    // Depth is the number of blanks in use. From 198, Indent(4) gives 202, which is held at 200,
    // so a following Unindent(4) leaves 196, not 198.
    const long depth = static_cast<long>(indentBuffer + kLogIndentCapacity - indent) + count;
    indent = indentBuffer + kLogIndentCapacity - (depth < 0 ? 0 : depth > kLogIndentCapacity ? kLogIndentCapacity : depth);
}

void qvLogChannel::Unindent(int count) { Indent(-count); }

void qvLogDebuggerChannel::Write(int level, const char* library, const char* sourceFile, int line, const char* text) {
    library = OrEmpty(library);
    sourceFile = OrEmpty(sourceFile);
    text = OrEmpty(text);
    char out[kLogFormatBuffer];
    if (!qvSysIsDebuggerAttached()) {
        if (level == QV_LOG_ERROR) {
            qvSysMessageBox("[%s] ERROR: %s(%i) %s\n", library, sourceFile, line, text);
        }
        return;
    }
    switch (level) {
    case QV_LOG_ERROR:
        snprintf(out, sizeof out, "[%s] %sERROR: %s(%i) %s\n", library, indent, sourceFile, line, text);
        break;
    case QV_LOG_WARNING:
        snprintf(out, sizeof out, "[%s] %sWARNING: %s(%i) %s\n", library, indent, sourceFile, line, text);
        break;
    case QV_LOG_INFO:
        snprintf(out, sizeof out, "[%s] %s%s\n", library, indent, text);
        break;
    default:
        // Other levels go out as they came, without library name, indentation or added line break.
        DebugOutput(text);
        return;
    }
    DebugOutput(out);
}

void qvLogApplicationChannel::Write(int level, const char* library, const char* sourceFile, int line, const char* text) {
    if (writer) {
        writer(level, library, sourceFile, line, text);
    }
}

qvLogFileChannel::qvLogFileChannel(const char* fileName) {
    if (fileName) {
        // Must come before the open, because "wt" empties an existing file.
        KeepPreviousLog(fileName);
        file = fopen(fileName, "wt");
    }
    // A null name also ends up here. Without a file, Write drops its lines, even from the debugger
    // output.
    if (!file && qvSysIsDebuggerAttached()) {
        qvSysBreak();
    }
}

// The previous log becomes "<name>.old"; an existing ".old" is kept and the rename does not happen.
// A name too long for the buffer is not renamed at all rather than to a cut name.
void qvLogFileChannel::KeepPreviousLog(const char* fileName) {
    char oldName[kLogFileLineBuffer];
    const int n = snprintf(oldName, sizeof oldName, "%s.old", fileName);
    // snprintf returns the length the whole name needs, so 1024 or more means it was cut.
    if (n < 0 || static_cast<size_t>(n) >= sizeof oldName) {
        return;
    }
    FILE* probe = fopen(oldName, "rb");
    if (probe) {
        fclose(probe);
        return;
    }
    rename(fileName, oldName);
}

qvLogFileChannel::~qvLogFileChannel() {
    if (file) {
        fclose(file);
        file = nullptr;
    }
}

void qvLogFileChannel::Write(int level, const char* library, const char* sourceFile, int line, const char* text) {
    static const char* const kTags[] = {"[ASSERT ]", "[WARNING]", "[REPORT ]", "[PRINT  ]", "[USER   ]"};
    const char* tag = (level >= 0 && level <= 4) ? kTags[level] : "";
    // 1024 - 3 leaves 1021 characters: a longer line is cut there, the break takes bytes 1021 and
    // 1022, and the terminator takes byte 1023.
    constexpr size_t kMaxChars = kLogFileLineBuffer - 3;  // room for "\r\n" and the terminator
    char out[kLogFileLineBuffer];
    int n = snprintf(out, kMaxChars + 1, "[%s]%s %s", OrEmpty(library), tag, OrEmpty(text));
    size_t len = n < 0 ? 0 : (static_cast<size_t>(n) > kMaxChars ? kMaxChars : static_cast<size_t>(n));
    const bool endsWithBreak = (len >= 2 && out[len - 2] == '\r') || (len >= 1 && out[len - 1] == '\n');
    if (!endsWithBreak) {
        out[len++] = '\r';
        out[len++] = '\n';
        out[len] = '\0';
    }
    if (file && len > 0) {
        DebugOutput(out);
        fwrite(out, 1, len, file);
        // Flushing hands each line to the system at once, so it survives a crash of the process.
        fflush(file);
    }
}

// The channel is built on the first call, so static initialisers in other files can already use
// it.
qvLogDebuggerChannel& qvLogGetDebuggerChannel() {
    static qvLogDebuggerChannel channel;
    return channel;
}

qvLogApplicationChannel& qvLogGetApplicationChannel() {
    static qvLogApplicationChannel channel;
    return channel;
}

// Formats the variadic arguments after `format` into a fresh stack buffer named `text`.
#define QV_FORMAT_TEXT(text, format)            \
    char text[kLogFormatBuffer];                \
    do {                                        \
        va_list args;                           \
        va_start(args, format);                 \
        FormatV(text, format, args);            \
        va_end(args);                           \
    } while (0)

void qvLogInfo(qvLibrary& library, const char* format, ...) {
    QV_FORMAT_TEXT(text, format);
    LogThroughLibrary(library, QV_LOG_INFO, "", 0, text);
}

void qvDebugLog(qvLibrary& library, const char* format, ...) {
    QV_FORMAT_TEXT(text, format);
    LogThroughLibrary(library, QV_LOG_DEBUG, "", 0, text);
}

// False means either that the break mask lacks this level or that the library has no channel.
bool qvLogAt(qvLibrary& library, int level, const char* sourceFile, int line, const char* format, ...) {
    QV_FORMAT_TEXT(text, format);
    return LogThroughLibrary(library, level, sourceFile, line, text);
}

// Bypasses channels and masks, so it prints whatever the log settings are.
void qvSysDebugPrint(const char* format, ...) {
    QV_FORMAT_TEXT(text, format);
    DebugOutput(text);
}

void qvSysMessageBox(const char* format, ...) {
    QV_FORMAT_TEXT(text, format);
    if (g_messageBoxSink) {
        g_messageBoxSink(text);
    } else {
        fputs(text, stderr);
    }
}

void qvSysSetMessageBoxSink(qvSysTextSink sink) { g_messageBoxSink = sink; }
void qvSysSetDebugOutputSink(qvSysTextSink sink) { g_debugOutputSink = sink; }

void qvSysSetDebuggerProbe(bool (*probe)()) { g_debuggerProbe = probe; }

namespace {
// Reading the process status costs a file open; log lines can come every frame, so the answer is kept
// for a short while (a debugger attached meanwhile is seen within that time).
constexpr uint32_t kDebuggerProbeMs = 1000;

// Linux gives the tracing process's id in this file, 0 when there is none. A status that cannot be
// opened counts as no debugger.
bool ReadTracer() {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) {
        return false;
    }
    char line[256];
    int tracer = 0;
    while (fgets(line, sizeof line, status)) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            // Skips the 10 characters of the label; atoi passes over the blank space before the
            // number.
            tracer = atoi(line + 10);
            break;
        }
    }
    fclose(status);
    return tracer != 0;
}
}  // namespace

bool qvSysIsDebuggerAttached() {
    // An installed probe is asked on each call; its answer is not kept.
    if (g_debuggerProbe) {
        return g_debuggerProbe();
    }
    static std::atomic<uint32_t> readAt{0};
    static std::atomic<bool> attached{false};
    static std::atomic<bool> known{false};
    const uint32_t now = qvSysTickCount();
    // The known flag forces the first reading, since a tick count below 1000 would make the
    // initial 0 look recent. The unsigned difference stays right when the counter wraps: now 200
    // and readAt 4294966496 give 1000, so the status is read again.
    if (!known.load(std::memory_order_relaxed) || now - readAt.load(std::memory_order_relaxed) >= kDebuggerProbeMs) {
        attached.store(ReadTracer(), std::memory_order_relaxed);
        readAt.store(now, std::memory_order_relaxed);
        known.store(true, std::memory_order_relaxed);
    }
    return attached.load(std::memory_order_relaxed);
}

void qvSysBreak() { raise(SIGTRAP); }
