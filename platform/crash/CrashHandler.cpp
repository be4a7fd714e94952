// Fatal-signal handler writing a text crash report. Everything on the signal path is async-signal-safe:
// no allocation, no stdio, only write, open, close, sigaction and raise.

#include "crash/CrashHandler.h"

#include <cerrno>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
constexpr int kBacktraceDepth = 64;          // frames listed in a report
constexpr size_t kAltStackSize = 64 * 1024;  // room to write the report when the stack itself overflowed

char g_reportPath[kCrashPathSize];
// Every name a report may take, made when the path is set: the handler only opens them.
char g_reportNames[kCrashReportsKept][kCrashPathSize];
struct sigaction g_previous[kFatalSignalCount];
volatile sig_atomic_t g_handling = 0;
bool g_installed = false;
bool g_ownAltStack = false;
alignas(16) char g_altStack[kAltStackSize];

const char* SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

int IndexOf(int signalNumber) {
    for (int i = 0; i < kFatalSignalCount; ++i) {
        if (kFatalSignals[i] == signalNumber) {
            return i;
        }
    }
    return -1;
}

void WriteText(int fd, const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<size_t>(written);
    }
}

void WriteDecimal(int fd, int value) {
    char digits[16];
    char* p = digits + sizeof digits;
    *--p = '\0';
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--p = '-';
    }
    WriteText(fd, p);
}

void WriteHex(int fd, uintptr_t value) {
    char digits[2 + 2 * sizeof value + 1];
    digits[0] = '0';
    digits[1] = 'x';
    for (size_t i = 0; i < 2 * sizeof value; ++i) {
        const unsigned nibble = static_cast<unsigned>(value >> (4 * (2 * sizeof value - 1 - i))) & 0xF;
        digits[2 + i] = "0123456789abcdef"[nibble];
    }
    digits[sizeof digits - 1] = '\0';
    WriteText(fd, digits);
}

// "<stem>-<number><extension>" of the path's last name; false when it does not fit.
bool NumberedName(const char* path, int number, char (&out)[kCrashPathSize]) {
    const size_t length = strlen(path);
    size_t dot = length;
    for (size_t i = length; i > 0 && path[i - 1] != '/'; --i) {
        if (path[i - 1] == '.' && i - 1 > 0 && path[i - 2] != '/') {
            dot = i - 1;
            break;
        }
    }
    char suffix[16];
    char* p = suffix + sizeof suffix;
    *--p = '\0';
    for (int n = number; n > 0; n /= 10) {
        *--p = static_cast<char>('0' + n % 10);
    }
    *--p = '-';
    const size_t suffixLength = strlen(p);
    if (length + suffixLength >= sizeof out) {
        return false;
    }
    memcpy(out, path, dot);
    memcpy(out + dot, p, suffixLength);
    memcpy(out + dot + suffixLength, path + dot, length - dot + 1);
    return true;
}

bool Earlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The first name no report holds yet, made anew; with every name taken, the oldest report's file.
// A name taken by anything but a file of ours (a link, a folder) is not written through.
int OpenReportFile(const char** name) {
    for (const char* candidate : g_reportNames) {
        const int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    int oldest = -1;
    struct timespec oldestTime {};
    for (int i = 0; i < kCrashReportsKept; ++i) {
        struct stat st;
        if (lstat(g_reportNames[i], &st) == 0 && (oldest < 0 || Earlier(st.st_mtim, oldestTime))) {
            oldest = i;
            oldestTime = st.st_mtim;
        }
    }
    if (oldest < 0) {
        return -1;
    }
    *name = g_reportNames[oldest];
    return open(*name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
}

void WriteReportFile(int signalNumber, const void* faultAddress) {
    const char* name = nullptr;
    const int fd = g_reportPath[0] ? OpenReportFile(&name) : -1;
    if (fd < 0) {
        CrashWriteReport(STDERR_FILENO, signalNumber, faultAddress);
        return;
    }
    CrashWriteReport(fd, signalNumber, faultAddress);
    close(fd);
    WriteText(STDERR_FILENO, "Crash report written to ");
    WriteText(STDERR_FILENO, name);
    WriteText(STDERR_FILENO, "\n");
}

void SetDefaultAction(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// Lets the signal take the course it had before: the former handler when there was one, then the
// default action. The signal is blocked while this runs, so the re-raise lands once it returns.
void PassOn(int signalNumber, siginfo_t* info, void* context) {
    const int index = IndexOf(signalNumber);
    if (index >= 0) {
        const struct sigaction previous = g_previous[index];
        sigaction(signalNumber, &previous, nullptr);
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction) {
                previous.sa_sigaction(signalNumber, info, context);
            }
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signalNumber);
        }
    }
    SetDefaultAction(signalNumber);
    raise(signalNumber);
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context) {
    if (!g_handling) {
        g_handling = 1;
        const int savedErrno = errno;
        // A signal sent by a process (si_code <= 0) carries the sender, not a fault address.
        const bool faulted = info && info->si_code > 0;
        WriteReportFile(signalNumber, faulted ? info->si_addr : nullptr);
        errno = savedErrno;
    }
    PassOn(signalNumber, info, context);
}

void InstallAltStack() {
    stack_t current {};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) {
        return;  // someone (a sanitizer) already gave this thread one
    }
    stack_t own {};
    own.ss_sp = g_altStack;
    own.ss_size = sizeof g_altStack;
    g_ownAltStack = sigaltstack(&own, nullptr) == 0;
}

void RemoveAltStack() {
    stack_t current {};
    if (!g_ownAltStack || sigaltstack(nullptr, &current) != 0 || current.ss_sp != g_altStack) {
        return;
    }
    stack_t off {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    g_ownAltStack = false;
}

struct CrashHandlerInstaller {
    CrashHandlerInstaller() {
        // The first backtrace loads the unwinder, which allocates: do it now, not in the handler.
        void* frame[1];
        backtrace(frame, 1);
        InstallAltStack();
        struct sigaction action {};
        action.sa_sigaction = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        for (int i = 0; i < kFatalSignalCount; ++i) {
            sigaction(kFatalSignals[i], &action, &g_previous[i]);
        }
        g_installed = true;
    }
    ~CrashHandlerInstaller() {
        for (int i = 0; i < kFatalSignalCount; ++i) {
            sigaction(kFatalSignals[i], &g_previous[i], nullptr);
        }
        RemoveAltStack();
        g_installed = false;
    }
};

CrashHandlerInstaller g_installer;

}  // namespace

bool CrashSetReportPath(const char* path) {
    const char* text = path ? path : "";
    const size_t length = strlen(text);
    char names[kCrashReportsKept][kCrashPathSize];
    if (length >= sizeof g_reportPath) {
        return false;
    }
    memcpy(names[0], text, length + 1);
    for (int i = 1; i < kCrashReportsKept; ++i) {
        if (!NumberedName(text, i + 1, names[i])) {
            return false;
        }
    }
    memcpy(g_reportNames, names, sizeof names);
    memcpy(g_reportPath, text, length + 1);
    return true;
}

const char* CrashGetReportPath() { return g_reportPath; }

bool CrashHandlersInstalled() { return g_installed; }

void CrashWriteReport(int fd, int signalNumber, const void* faultAddress) {
    WriteText(fd, "Crash report\nsignal: ");
    WriteDecimal(fd, signalNumber);
    WriteText(fd, " (");
    WriteText(fd, SignalName(signalNumber));
    WriteText(fd, ")\naddress: ");
    WriteHex(fd, reinterpret_cast<uintptr_t>(faultAddress));
    WriteText(fd, "\nbacktrace:\n");
    void* frames[kBacktraceDepth];
    const int depth = backtrace(frames, kBacktraceDepth);
    backtrace_symbols_fd(frames, depth, fd);
}
