#pragma once
// The command-line habits every data tool shares: --help and -h print the usage and one sentence on
// what the tool is for, on stdout, exit 0; wrong arguments print the usage on stderr, exit 2; a file
// a reader refuses (or one that cannot be read or written) gives one line "tool: FILE: reason" on
// stderr and exit 1, whatever code the reader itself answered. Success is exit 0.

#include <string>

#include "qvSys/qvSysLog.h"

constexpr int kToolExitHelp = 0;
constexpr int kToolExitRefused = 1;  // a file refused, unreadable or unwritable
constexpr int kToolExitUsage = 2;

struct ToolUsage {
    const char* usage;    // "usage: tool COMMAND ARGS | ...", one line without its line end
    const char* purpose;  // one sentence on the tool and the format it serves
};

// True when the only argument is --help or -h; the usage and purpose are then printed on stdout.
bool ToolAnswerHelp(int argc, char** argv, const ToolUsage& usage);
// Prints the usage on stderr and answers kToolExitUsage.
int ToolUsageError(const ToolUsage& usage);
// The whole command line of a tool whose one command is "dump FILE": --help, then dump(FILE), else the
// usage error.
int ToolRunDumpCommand(int argc, char** argv, const ToolUsage& usage, int (*dump)(const char* path));
// Prints "tool: file: reason" on stderr and answers kToolExitRefused.
int ToolRefuse(const char* tool, const char* file, const char* reason);

// The reason of a reader's log line without the code's own name in front ("qvXMBNode::Open: x" gives "x").
std::string ToolPlainReason(const char* text);

// A log channel that keeps the first error or warning a reader logs, as a plain reason, and prints
// nothing; the tool then reports it in its one line.
class ToolReasonChannel : public qvLogChannel {
public:
    ToolReasonChannel();
    void Write(int level, const char* library, const char* sourceFile, int line, const char* text) override;
    // The first reason, or fallback when the reader logged none.
    const char* Reason(const char* fallback) const { return reason.empty() ? fallback : reason.c_str(); }

private:
    std::string reason;
};
