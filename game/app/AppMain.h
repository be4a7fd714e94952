#pragma once
// The start-up sequence: switches, the application, the single-instance lock, the machine checks,
// the game, and the process's exit code.

#include <cstdint>

// Exit codes: 0 after a normal quit; 1 for a second instance, a failed check, a failed start or a
// graphics device that became unusable.
constexpr int kExitNormal = 0;
constexpr int kExitFailure = 1;

// words[0] is the empty text; count counts it.
int AppMain(char** words, int32_t count);
