#pragma once
// Runs a data tool of the build tree as a program, and a fresh scratch folder for each test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

struct ToolResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
    long maxResidentKiB = 0;  // the most memory the program held at once
    bool killed = false;      // still running at the watchdog's bound, and killed
};

// Runs MRV_TOOLS_DIR/<tool> with the arguments in the folder `workingFolder` (empty: the current one),
// capturing its standard output and error.
ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                   const std::string& workingFolder = "");

// True when the tool's output holds the line whole (it ends with a newline).
inline bool OutputHasLine(const std::string& out, const std::string& line) {
    return out.find(line + "\n") != std::string::npos;
}

// Runs the tool as RunTool does while a watchdog waits for it: a program still running `watchdogMs`
// after its start is killed (result.killed). The tool is started by a small spawner (tool_spawn), so
// its memory peak is its own, without the test program's that a fork would carry. The bytes `feed` are written as the program reads them
// into the FIFO `fifo`, which stays open until the program ends (it never finds an end there), or,
// when `fifo` is empty, into the program's standard input, which ends once they are all written.
ToolResult RunToolWatched(const std::string& tool, const std::vector<std::string>& args, const std::string& fifo,
                          const ByteBuffer& feed, int watchdogMs);

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }
    void Write(const std::string& name, const ByteBuffer& bytes) const;
    void Write(const std::string& name, const std::string& text) const;
    ByteBuffer Read(const std::string& name) const;

    std::string path;
};
