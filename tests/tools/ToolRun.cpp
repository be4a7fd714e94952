#include "ToolRun.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef MRV_TOOLS_DIR
#error "MRV_TOOLS_DIR names the folder of the data tools (set by tests/tools/CMakeLists.txt)"
#endif

namespace {

namespace fs = std::filesystem;

// The tests' home in the build tree (set by CTest), else beside the working folder.
fs::path TestRoot() {
    const char* home = getenv("XDG_DATA_HOME");
    return (home && home[0] ? fs::path(home) : fs::current_path() / "testhome") / "tools";
}

std::string ReadWhole(const std::string& path) {
    ByteBuffer bytes;
    ReadFileBytes(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// In the child: the streams to the files, the working folder, then the program. Never returns.
[[noreturn]] void StartChild(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, const std::string& outPath, const std::string& errPath) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
        (!folder.empty() && chdir(folder.c_str()) != 0)) {
        _exit(127);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& workingFolder) {
    ToolResult result;
    const std::string program = std::string(MRV_TOOLS_DIR) + "/" + tool;
    std::error_code ignored;
    fs::create_directories(TestRoot(), ignored);
    const std::string capture = (TestRoot() / ("capture" + std::to_string(getpid()))).string();
    const std::string outPath = capture + ".out";
    const std::string errPath = capture + ".err";
    const pid_t child = fork();
    if (child == 0) {
        StartChild(program, args, workingFolder, outPath, errPath);
    }
    if (child < 0) {
        return result;
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.maxResidentKiB = usage.ru_maxrss;
    result.out = ReadWhole(outPath);
    result.err = ReadWhole(errPath);
    fs::remove(outPath, ignored);
    fs::remove(errPath, ignored);
    return result;
}

ScratchFolder::ScratchFolder() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    path = (TestRoot() / (std::string(info->test_suite_name()) + "." + info->name())).string();
    std::error_code ignored;
    fs::remove_all(path, ignored);
    fs::create_directories(path, ignored);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void ScratchFolder::Write(const std::string& name, const ByteBuffer& bytes) const {
    const fs::path file = fs::path(path) / name;
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    ASSERT_TRUE(WriteFileBytes(file.string(), bytes)) << file;
}

void ScratchFolder::Write(const std::string& name, const std::string& text) const {
    Write(name, ByteBuffer(text.begin(), text.end()));
}

ByteBuffer ScratchFolder::Read(const std::string& name) const {
    ByteBuffer bytes;
    ReadFileBytes((fs::path(path) / name).string(), bytes);
    return bytes;
}
