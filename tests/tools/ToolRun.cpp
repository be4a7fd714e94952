#include "ToolRun.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef MRV_TOOLS_DIR
#error "MRV_TOOLS_DIR names the folder of the data tools (set by tests/tools/CMakeLists.txt)"
#endif
#ifndef MRV_TOOL_SPAWN
#error "MRV_TOOL_SPAWN names the program that runs a tool and measures it (set by tests/tools/CMakeLists.txt)"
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

// In the child: the streams to the files (and standard input from `in` when it is open), the working
// folder, then the program. Never returns.
[[noreturn]] void StartChild(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, const std::string& outPath, const std::string& errPath,
                             int in = -1, char** environment = environ) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
        (in >= 0 && dup2(in, STDIN_FILENO) < 0) ||
        (!folder.empty() && chdir(folder.c_str()) != 0)) {
        _exit(127);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), environment);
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

namespace {

// Writes what the pipe takes now of the bytes still to feed; with `closeWhenFed`, closes it once all
// are written (the reader then finds the end).
void Feed(int& fd, const ByteBuffer& feed, size_t& fed, bool closeWhenFed) {
    while (fd >= 0 && fed < feed.size()) {
        const ssize_t n = write(fd, feed.data() + fed, feed.size() - fed);
        if (n <= 0) {
            return;  // full for now: the next poll says when it takes more
        }
        fed += static_cast<size_t>(n);
    }
    if (fd >= 0 && closeWhenFed) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

ToolResult RunToolWatched(const std::string& tool, const std::vector<std::string>& args, const std::string& fifo,
                          const ByteBuffer& feed, int watchdogMs) {
    ToolResult result;
    const std::string program = std::string(MRV_TOOLS_DIR) + "/" + tool;
    std::error_code ignored;
    fs::create_directories(TestRoot(), ignored);
    const std::string capture = (TestRoot() / ("capture" + std::to_string(getpid()))).string();
    std::vector<std::string> spawnArgs = {capture + ".peak", program};
    spawnArgs.insert(spawnArgs.end(), args.begin(), args.end());
    // The FIFO is held open for reading and writing: the program's open never waits for a writer, and
    // no write fails once the program is gone. Standard input is a pipe whose read end the test keeps
    // as well, for the same reason; its write end closes once everything is fed.
    const bool toFifo = !fifo.empty();
    int ends[2] = {-1, -1};
    if (toFifo) {
        ends[1] = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    } else if (!feed.empty() && pipe2(ends, O_CLOEXEC) == 0) {
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
    }
    int fd = ends[1];
    if ((toFifo || !feed.empty()) && fd < 0) {
        return result;
    }
    // The leak check at the program's end is left out: it takes time and memory of its own, and what
    // is measured here is what the program takes from its input.
    std::vector<std::string> settings;
    for (char** e = environ; *e; ++e) {
        if (strncmp(*e, "ASAN_OPTIONS=", 13) != 0) {
            settings.push_back(*e);
        }
    }
    const char* asan = getenv("ASAN_OPTIONS");
    settings.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    std::vector<char*> environment;
    for (std::string& setting : settings) {
        environment.push_back(setting.data());
    }
    environment.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);  // the watchdog ends the spawner and the tool together
        StartChild(MRV_TOOL_SPAWN, spawnArgs, "", capture + ".out", capture + ".err", ends[0], environment.data());
    }
    const int exited = child > 0 ? static_cast<int>(syscall(SYS_pidfd_open, child, 0)) : -1;
    size_t fed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(watchdogMs);
    int status = 0;
    while (exited >= 0) {
        Feed(fd, feed, fed, !toFifo);
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) {
            kill(-child, SIGKILL);
            result.killed = true;
            break;
        }
        struct pollfd waits[2] = {{exited, POLLIN, 0}, {fd, POLLOUT, 0}};
        poll(waits, fd >= 0 && fed < feed.size() ? 2 : 1, static_cast<int>(remaining.count()));
        if (waits[0].revents & POLLIN) {
            break;
        }
    }
    // The spawner answers the tool's exit code, 128 and up for a tool ended by a signal.
    constexpr int kSignalled = 128;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) < kSignalled &&
        !result.killed) {
        result.exitCode = WEXITSTATUS(status);
    }
    for (const int end : {exited, fd, ends[0]}) {
        if (end >= 0) {
            close(end);
        }
    }
    result.maxResidentKiB = atol(ReadWhole(capture + ".peak").c_str());
    result.out = ReadWhole(capture + ".out");
    result.err = ReadWhole(capture + ".err");
    for (const char* kept : {".out", ".err", ".peak"}) {
        fs::remove(capture + kept, ignored);
    }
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
