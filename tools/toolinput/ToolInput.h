#pragma once
// How the data tools read an input file whole: never more than its format can hold, and never by
// running out of memory. The binary formats the tools read keep their sizes and offsets in 32 bits; the
// text sources they build from are far smaller. A device or a pipe has no size to check first: it is
// read as a stream, and refused the moment it passes its cap.

#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t kToolInputMax = 0xFFFFFFFFull;  // the largest input a 32-bit size can describe
constexpr uint64_t kToolTextMax = 8ull << 20;      // a text source: scripts, tables, movie and mission texts
constexpr uint64_t kToolStreamMax = 8ull << 20;    // the most a tool takes from a device or a pipe

// Reads a file whole. A regular file larger than `limit` is refused before anything is read; any other
// input (a device, a pipe) is read as it comes and refused as soon as more than `limit` bytes, or more
// than kToolStreamMax, arrive. A failed allocation is refused as well. On failure `error` says why, in
// words fit for the tool's message.
bool ToolReadInput(const char* path, uint64_t limit, std::vector<uint8_t>& out, std::string& error);

// The reason given for an input larger than `limit`, in the words of ToolReadInput's refusal.
std::string ToolInputTooLarge(uint64_t limit);
// The reason given for a device or pipe that passes kToolStreamMax.
std::string ToolStreamTooLarge();

// From here on, an allocation the tool cannot get prints "<tool>: not enough memory" and exits with 1
// instead of aborting.
void ToolExitWhenMemoryRunsOut(const char* tool);
