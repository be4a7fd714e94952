#pragma once
// Child processes of the tests that run the real program or a server of their own.

#include <sys/types.h>

#include <string>
#include <vector>

// The child's exit code, 128 + the signal that ended it, or -1 when it did not end within the
// deadline (it is then killed and reaped).
int WaitForChildExit(pid_t pid, int deadlineMs);

// Whether an executable of that name is in one of the PATH's folders.
bool FindOnPath(const char* program);

// The first X display number in [first, last) that no server holds (no socket, no lock file), or -1.
int FreeXDisplayNumber(int first, int last);

// In a forked child: standard error to the file (made anew), standard output to /dev/null, the working
// folder `folder`; the child ends with 126 when any of it fails.
void RedirectChildOutput(const std::string& errorPath, const std::string& folder);

// What follows `prefix` on each line of the text that starts with it, in order.
std::vector<std::string> LinesAfterPrefix(const std::string& text, const std::string& prefix);
