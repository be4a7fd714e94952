#pragma once
// Internal to qvFile: other targets include qvFile/qvFile.h instead.
// Native files without the device layer: existence, last-write times, whole-file reads, and running
// a program. Paths have the native form (mapped like every path of the file library).

#include <cstdint>

constexpr int kRunProgramStillActive = 259;  // the exit code of a process that has not ended

bool qvFileExistsNative(const char* path);
// 0 when both last-write times agree to the tenth of a millisecond, -1 when the first is older (or
// missing), 1 when it is newer or the second is missing.
int qvFileCompareTimes(const char* first, const char* second);
// Sets the destination's last-write time to the source's.
bool qvFileCopyTime(const char* source, const char* destination);
// The whole file in a buffer of the C library's allocator (freed by the caller with free), no
// terminator; null when it cannot be opened, allocated or fully read.
void* qvFileReadAllNative(const char* path, uint32_t* outSize);
// Starts the program a command line names (no shell: blanks split the words, double quotes group
// them), waits up to waitMilliseconds when not 0, and answers its exit code: 0 when it does not start,
// kRunProgramStillActive when it has not ended.
int qvRunProgram(const char* commandLine, uint32_t waitMilliseconds);
