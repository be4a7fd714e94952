#pragma once
// Log channels: sinks that filter messages by level and tell the caller whether to stop in the debugger.
// Levels: 0 error, 1 warning, 2 info, 3 debug; the file channel also knows 4 (user).

#include <cstdarg>
#include <cstdint>
#include <cstdio>

class qvLibrary;

enum qvLogLevel : int { QV_LOG_ERROR = 0, QV_LOG_WARNING = 1, QV_LOG_INFO = 2, QV_LOG_DEBUG = 3, QV_LOG_USER = 4 };

constexpr int kLogIndentCapacity = 200;   // blanks available for indentation
constexpr int kLogFormatBuffer = 512;     // stack buffer of the formatting helpers
constexpr int kLogFileLineBuffer = 1024;  // stack buffer of one file-channel line

class qvLogChannel {
public:
    qvLogChannel();
    virtual ~qvLogChannel() = default;
    virtual void Write(int level, const char* library, const char* sourceFile, int line, const char* text) = 0;
    virtual double GetTime();
    virtual void Flush(uint32_t) {}

    // Writes when the level passes the level mask, or when the channel lets everything through for
    // now; answers whether the caller should break.
    bool Log(int level, const char* library, const char* sourceFile, int line, const char* text);
    virtual bool PassesEverything() { return false; }

    // Indentation moves the pointer back into the blanks; Unindent moves it forward again.
    void Indent(int count);
    void Unindent(int count);
    const char* Indentation() const { return indent; }

    uint32_t reserved[2] = {0, 0};
    const char* texts[2] = {"", ""};
    uint32_t reserved2 = 0;
    uint8_t levelMask = 0xFF;
    uint8_t breakMask = 0x01;
    const char* indent;
    char indentBuffer[kLogIndentCapacity + 1];
    FILE* file = nullptr;
};

// Writes to the debugger output; without a debugger, errors go to a message box and the rest is dropped.
class qvLogDebuggerChannel : public qvLogChannel {
public:
    void Write(int level, const char* library, const char* sourceFile, int line, const char* text) override;
};

// The application channel: its writer is the remote log of the console library.
class qvLogApplicationChannel : public qvLogChannel {
public:
    using Writer = void (*)(int level, const char* library, const char* sourceFile, int line, const char* text);
    void Write(int level, const char* library, const char* sourceFile, int line, const char* text) override;
    // While the gate answers true (a remote console is connected) every level reaches the writer,
    // whatever the level mask.
    bool PassesEverything() override { return gate && gate(); }
    Writer writer = nullptr;
    bool (*gate)() = nullptr;
};

// A text log file; an existing file is first renamed to "<name>.old".
class qvLogFileChannel : public qvLogChannel {
public:
    explicit qvLogFileChannel(const char* fileName);
    ~qvLogFileChannel() override;
    void Write(int level, const char* library, const char* sourceFile, int line, const char* text) override;

private:
    static void KeepPreviousLog(const char* fileName);
};

qvLogDebuggerChannel& qvLogGetDebuggerChannel();
qvLogApplicationChannel& qvLogGetApplicationChannel();
extern qvLogChannel* g_qvLogApplicationChannel;

// Formats (at most 511 characters) and logs through the library's channel; nothing without a channel.
void qvLogInfo(qvLibrary& library, const char* format, ...) __attribute__((format(printf, 2, 3)));
void qvDebugLog(qvLibrary& library, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Errors and warnings carry the source file and line.
bool qvLogAt(qvLibrary& library, int level, const char* sourceFile, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void qvSysDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void qvSysMessageBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where the debugger output and message boxes go; the window layer installs the message box.
using qvSysTextSink = void (*)(const char* text);
void qvSysSetMessageBoxSink(qvSysTextSink sink);
void qvSysSetDebugOutputSink(qvSysTextSink sink);  // null restores stderr
// How the presence of a debugger is found out; null restores the process's tracer check.
void qvSysSetDebuggerProbe(bool (*probe)());
bool qvSysIsDebuggerAttached();
void qvSysBreak();

#define QV_LOG_ERR(lib, ...) qvLogAt((lib), QV_LOG_ERROR, __FILE__, __LINE__, __VA_ARGS__)
#define QV_LOG_WARN(lib, ...) qvLogAt((lib), QV_LOG_WARNING, __FILE__, __LINE__, __VA_ARGS__)

// Guards: log an error through the library's channel and return the given value.
#define QV_GUARD_RET(lib, cond, ret, ...)                                  \
    do {                                                                   \
        if (!(cond)) {                                                     \
            QV_LOG_ERR(lib, __VA_ARGS__);                                  \
            return ret;                                                    \
        }                                                                  \
    } while (0)
#define QV_GUARD_VOID(lib, cond, ...)                                      \
    do {                                                                   \
        if (!(cond)) {                                                     \
            QV_LOG_ERR(lib, __VA_ARGS__);                                  \
            return;                                                        \
        }                                                                  \
    } while (0)
#define QV_GUARD_NULL(lib, ptr, ret) QV_GUARD_RET(lib, (ptr) != nullptr, ret, "%s is null", #ptr)
#define QV_GUARD_INDEX(lib, index, count, ret)                                                         \
    QV_GUARD_RET(lib, (index) >= 0 && (index) < (count), ret, "%s=%d out of range 0..%d", #index, \
                 static_cast<int>(index), static_cast<int>(count) - 1)
