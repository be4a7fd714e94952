#pragma once
// The "build OUT SRC" command several data tools share: the text source is read whole (at most
// kToolTextMax bytes), turned into an image by the tool's writer and written to OUT. A file that cannot
// be read or written, or a source the writer refuses, answers kToolExitRefused with its one
// "tool: FILE: reason" line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolinput/ToolInput.h"

// Writes the source's image into `image`; on refusal says why in `error`.
using ToolSourceWriter = std::function<bool(const std::string& source, std::vector<uint8_t>& image, std::string* error)>;

int ToolBuildFromSource(const char* tool, const char* outPath, const char* sourcePath, const ToolSourceWriter& write);

struct ToolUsage;
// The whole command line of a tool of two commands, "dump FILE" and "build OUT SOURCE", with help and
// wrong arguments answered as every tool answers them.
int ToolRunDumpOrBuild(const char* tool, int argc, char** argv, const ToolUsage& usage, int (*dump)(const char* path),
                       const ToolSourceWriter& write);

// Reads a whole input of at most `limit` bytes for a tool command (ToolReadInput); on failure prints
// "tool: FILE: reason" and answers false.
bool ToolReadFileOrRefuse(const char* tool, const char* path, std::vector<uint8_t>& out,
                          uint64_t limit = kToolInputMax);
