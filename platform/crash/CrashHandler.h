#pragma once
// The crash report. A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a text report
// (signal, fault address, backtrace) to the report path, then takes its former course: the handler
// that was there before, else the default action. The handlers are installed before main by a
// static initialiser and put back by its destructor.

#include <cstddef>

constexpr size_t kCrashPathSize = 4096;  // PATH_MAX on Linux

// Where the next report goes; empty (the default) writes it on stderr. False when it does not fit.
bool CrashSetReportPath(const char* path);
const char* CrashGetReportPath();
bool CrashHandlersInstalled();

// Writes the report of one signal to a descriptor, with async-signal-safe calls only.
void CrashWriteReport(int fd, int signalNumber, const void* faultAddress);
