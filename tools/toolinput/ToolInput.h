#pragma once
// How the data tools read an input file whole: never more than its format can hold, and never by
// running out of memory. The formats the tools read keep their sizes and offsets in 32 bits.

#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t kToolInputMax = 0xFFFFFFFFull;  // the largest input a 32-bit size can describe

// Reads a file whole. A regular file larger than `limit` is refused before anything is read, any other
// input (a device, a pipe) as soon as more than `limit` bytes arrive, and a failed allocation is
// refused as well. On failure `error` says why, in words fit for the tool's message.
bool ToolReadInput(const char* path, uint64_t limit, std::vector<uint8_t>& out, std::string& error);

// The reason given for an input larger than `limit`, in the words of ToolReadInput's refusal.
std::string ToolInputTooLarge(uint64_t limit);

// From here on, an allocation the tool cannot get prints "<tool>: not enough memory" and exits with 1
// instead of aborting.
void ToolExitWhenMemoryRunsOut(const char* tool);
