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
};

// Runs MRV_TOOLS_DIR/<tool> with the arguments in the folder `workingFolder` (empty: the current one),
// capturing its standard output and error.
ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                   const std::string& workingFolder = "");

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
