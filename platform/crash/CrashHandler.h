#pragma once
// The crash report. A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a text report
// (signal, fault address, backtrace) to the report path, then takes its former course: the handler
// that was there before, else the default action. The handlers are installed before main by a
// static initialiser and put back by its destructor.
//
// A report never replaces an earlier one while there is room: the first goes to the report path
// ("MRV_x.dmp"), later ones to the numbered names "MRV_x-2.dmp" ... "MRV_x-8.dmp"; once all of them
// exist, the oldest report gives way to the new one.

#include <cstddef>

constexpr size_t kCrashPathSize = 4096;  // PATH_MAX on Linux
constexpr int kCrashReportsKept = 8;     // reports of past crashes a player may still send in

// The first report's path; empty (the default) writes reports on stderr. False when it, or one of its
// numbered names, does not fit.
bool CrashSetReportPath(const char* path);
const char* CrashGetReportPath();
bool CrashHandlersInstalled();

// Writes the report of one signal to a descriptor, with async-signal-safe calls only.
void CrashWriteReport(int fd, int signalNumber, const void* faultAddress);
