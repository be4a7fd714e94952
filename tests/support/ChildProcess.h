#pragma once
// Child processes of the tests that run the real program or a server of their own.

#include <sys/types.h>

// The child's exit code, 128 + the signal that ended it, or -1 when it did not end within the
// deadline (it is then killed and reaped).
int WaitForChildExit(pid_t pid, int deadlineMs);

// Whether an executable of that name is in one of the PATH's folders.
bool FindOnPath(const char* program);

// The first X display number in [first, last) that no server holds (no socket, no lock file), or -1.
int FreeXDisplayNumber(int first, int last);
