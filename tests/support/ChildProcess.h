#pragma once
// Child processes of the tests that run the real program or a server of their own.

#include <sys/types.h>

#include <string>
#include <vector>

// fork() for a child that must not outlive this test program: whichever way the program ends (a
// failed check that returns before its child is waited for, the runner's timeout, a kill of the run),
// the kernel sends the child `deathSignal`. The child of a program already gone by the time the
// request took hold ends at once. The signal follows the thread that forks: call it from the test's
// own thread, never from a thread that ends before the child should.
pid_t ForkChildOfThisProgram(int deathSignal);

// The child's exit code, 128 + the signal that ended it, or -1 when it did not end within the
// deadline (it is then killed and reaped).
int WaitForChildExit(pid_t pid, int deadlineMs);

// Whether an executable of that name is in one of the PATH's folders.
bool FindOnPath(const char* program);

// The first X display number in [first, last) that no server holds (no socket, no lock file), or -1.
int FreeXDisplayNumber(int first, int last);

// An Xvfb of the caller's own, with one screen of the given geometry ("640x480x24"), on the first display
// number of [first, last) that it can take. The server says on a pipe which display it opened once it
// takes clients, so two programs that look for a free number at once never end up on one server (the
// second's server ends at once and the next number is tried). Its process id, and its number in
// `number`; -1 when no server came up within the deadline.
pid_t StartXvfb(int first, int last, const char* screen, int deadlineMs, int* number);

// In a forked child: standard error to the file (made anew), standard output to /dev/null, the working
// folder `folder`; the child ends with 126 when any of it fails.
void RedirectChildOutput(const std::string& errorPath, const std::string& folder);

// What follows `prefix` on each line of the text that starts with it, in order.
std::vector<std::string> LinesAfterPrefix(const std::string& text, const std::string& prefix);
