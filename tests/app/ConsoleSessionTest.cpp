// The real program's remote console, read through a TCP socket as a console program would: a
// console that connects as the game starts receives the session's log lines as "logr" messages,
// whatever the log's level mask, from the start (the listen wait holds them) until the game ends. The
// reader here decodes the messages from the README's description of the wire, not with the game's
// code. The game runs in a folder without data: its log says what it misses, then LOGIN starts.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qvSys/qvSysTime.h"
#include "../support/ChildProcess.h"
#include "../support/MachineLock.h"

#ifndef MAROVANE_BIN
#error "MAROVANE_BIN names the game program (set by game/app/Executable.cmake)"
#endif

namespace {

namespace fs = std::filesystem;

// An address of the loopback range of this test's own: the other tests' games listen on 127.0.0.1.
constexpr const char* kConsoleAddress = "127.0.0.4";
// Held while the game runs: a game of another test listening on every address would take this
// address's connection (tests/app/SmokeTest.cpp).
constexpr const char* kConsolePortLock = "console-port";
constexpr uint16_t kConsolePort = 30000;
constexpr int kConnectDeadlineMs = 120000;  // a sanitized start on a loaded machine
constexpr int kSliceMs = 100;
// A line of the start (the configuration scripts) and one of the LOGIN mode, which comes later.
constexpr const char* kStartLine = "Set ORB = localhost";
constexpr const char* kLoginLine = "GMLoginPC: first start";
constexpr int kEndDeadlineMs = 120000;

// The wire: a 32-bit little-endian total length, a four-character tag, the payload. A "logr" payload
// is 488 bytes: severity at 0, the file at 36 (128 bytes), the library at 168 (64), the text at 232.
constexpr size_t kLogMessageSize = 496;
constexpr size_t kHeader = 8;
constexpr size_t kSeverityAt = kHeader + 0;
constexpr size_t kFileAt = kHeader + 36;
constexpr size_t kLibraryAt = kHeader + 168;
constexpr size_t kTextAt = kHeader + 232;

struct LogRecord {
    uint32_t severity = 0;
    std::string file;
    std::string library;
    std::string text;
};

uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::string Field(const uint8_t* p, size_t room) {
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), room));
}

// Takes every whole message off the front of the stream; false at a malformed one.
bool TakeMessages(std::vector<uint8_t>& stream, std::vector<LogRecord>& records, int& others) {
    while (stream.size() >= kHeader) {
        const uint32_t length = ReadLE32(stream.data());
        if (length < kHeader) {
            return false;
        }
        if (stream.size() < length) {
            return true;
        }
        if (memcmp(stream.data() + 4, "logr", 4) == 0) {
            if (length != kLogMessageSize) {
                return false;
            }
            const uint8_t* m = stream.data();
            records.push_back({ReadLE32(m + kSeverityAt), Field(m + kFileAt, 128), Field(m + kLibraryAt, 64),
                               Field(m + kTextAt, 256)});
        } else {
            ++others;
        }
        stream.erase(stream.begin(), stream.begin() + length);
    }
    return true;
}

int ConnectOnce() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kConsolePort);
    inet_pton(AF_INET, kConsoleAddress, &address.sin_addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

// Whatever arrives within waitMs (or until the game closes the connection: false then).
bool Receive(int fd, std::vector<uint8_t>& stream, int waitMs) {
    for (int waited = 0; waited <= waitMs; waited += 10) {
        uint8_t buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) {
            return false;
        }
        if (got > 0) {
            stream.insert(stream.end(), buffer, buffer + got);
            continue;
        }
        qvSysSleep(10);
    }
    return true;
}

pid_t StartGame(const fs::path& home) {
    const pid_t pid = ForkChildOfThisProgram(SIGKILL);
    if (pid != 0) {
        return pid;
    }
    RedirectChildOutput((home / "stderr.txt").string(), home.string());
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MRV_CONSOLE_ADDRESS", kConsoleAddress, 1);
    setenv("LSAN_OPTIONS", ("suppressions=" + (home / "lsan.supp").string()).c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=1:exitcode=99", 1);
    execl(MAROVANE_BIN, "marovane", nullptr);
    _exit(127);
}

bool Has(const std::vector<LogRecord>& records, const std::string& text) {
    for (const LogRecord& r : records) {
        if (r.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(ConsoleSession, AConsoleReadsTheSessionsLogFromItsStart) {
    const char* testHome = getenv("XDG_DATA_HOME");
    const fs::path home = (testHome && testHome[0] == '/' ? fs::path(testHome)
                                                          : fs::path(MAROVANE_BIN).parent_path() / ".." / "testhome") /
                          "f10-console-session";
    fs::remove_all(home);
    fs::create_directories(home);
    std::ofstream(home / "lsan.supp") << "leak:ProbeCoreProfile\nleak:libdbus-1.so\n";

    const MachineLock consolePort(kConsolePortLock);
    const pid_t game = StartGame(home);
    ASSERT_GT(game, 0);
    int fd = -1;
    for (int waited = 0; fd < 0 && waited < kConnectDeadlineMs; waited += 2) {
        fd = ConnectOnce();
        if (fd < 0) {
            if (waitpid(game, nullptr, WNOHANG) == game) {
                break;
            }
            qvSysSleep(2);
        }
    }
    // The session runs until the LOGIN mode has said its first line (or the deadline).
    std::vector<uint8_t> stream;
    std::vector<LogRecord> records;
    int others = 0;
    bool wellFormed = true;
    bool open = fd >= 0;
    for (int waited = 0; open && wellFormed && !Has(records, kLoginLine) && waited < kConnectDeadlineMs;
         waited += kSliceMs) {
        open = Receive(fd, stream, kSliceMs);
        wellFormed = TakeMessages(stream, records, others);
    }
    kill(game, SIGTERM);
    // The lines of the end come too, until the game closes the connection.
    for (int waited = 0; open && waited < kEndDeadlineMs; waited += 100) {
        open = Receive(fd, stream, 100);
    }
    const int code = WaitForChildExit(game, kEndDeadlineMs);
    if (fd >= 0) {
        close(fd);
    }
    std::ifstream in(home / "stderr.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(fd, 0) << "no console could connect\n" << log;
    EXPECT_EQ(code, 0) << log;

    wellFormed = wellFormed && TakeMessages(stream, records, others);
    ASSERT_TRUE(wellFormed) << "a malformed message";
    ASSERT_FALSE(records.empty()) << "no log line reached the console\n" << log;
    std::string texts;
    for (const LogRecord& r : records) {
        texts += "[" + r.library + "] " + r.text + "\n";
    }
    // The start's lines (held by the listen wait) and the session's; the log's level mask alone, 0
    // from the system service's start, would have kept every one from the console.
    EXPECT_TRUE(Has(records, kStartLine)) << "no line of the start:\n" << texts;
    EXPECT_TRUE(Has(records, kLoginLine)) << "no line of the LOGIN mode:\n" << texts;
    for (const LogRecord& r : records) {
        EXPECT_LE(r.severity, 3u) << r.text;
        EXPECT_FALSE(r.library.empty()) << r.text;
    }
}

}  // namespace
