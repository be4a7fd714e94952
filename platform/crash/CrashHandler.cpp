// Fatal-signal handler writing a text crash report. Everything on the signal path is async-signal-safe:
// no allocation, no stdio, only write, open, close, sigaction and raise.

#include "crash/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFatalSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
constexpr int kBacktraceDepth = 64;          // frames listed in a report
constexpr size_t kAltStackSize = 64 * 1024;  // room to write the report when the stack itself overflowed

char g_reportPath[kCrashPathSize];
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

void WriteReportFile(int signalNumber, const void* faultAddress) {
    int fd = -1;
    if (g_reportPath[0]) {
        fd = open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        CrashWriteReport(STDERR_FILENO, signalNumber, faultAddress);
        return;
    }
    CrashWriteReport(fd, signalNumber, faultAddress);
    close(fd);
    WriteText(STDERR_FILENO, "Crash report written to ");
    WriteText(STDERR_FILENO, g_reportPath);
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
        // A signal sent by a process (si_code <= 0) carries the sender, not a fault address.
        const bool faulted = info && info->si_code > 0;
        WriteReportFile(signalNumber, faulted ? info->si_addr : nullptr);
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
    const size_t length = path ? strlen(path) : 0;
    if (length >= sizeof g_reportPath) {
        return false;
    }
    memcpy(g_reportPath, path ? path : "", length + 1);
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
