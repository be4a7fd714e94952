// Starts the real program headless, lets its mode loop run, closes it with SIGTERM and checks that it
// quit cleanly: exit code 0, every service started in table order and ended in reverse. A second
// start while the first runs says so and ends at once with exit code 1, and another user's game at the same
// time opens its peer-to-peer transport on another port than the first's 8889. SIGTERM at any moment of the start ends
// the game the same way; a second game (its own per-user folder) runs on without the console's port
// while another program listens there; a display that does not answer is a failed start. A damaged bank
// of the data is refused on the game's output.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GameAppFakes.h"
#include "qvSys/qvSysTime.h"
#include "../support/ChildProcess.h"
#include "../support/MachineLock.h"

#ifndef MAROVANE_BIN
#error "MAROVANE_BIN names the game program (set by game/app/Executable.cmake)"
#endif

namespace {

constexpr int kStartDeadlineMs = 120000;  // a sanitized start on a loaded machine
constexpr int kRunMs = 1500;              // frames of the mode loop before the close

namespace fs = std::filesystem;

// A per-user folder of its own inside the test home, so no other test holds the instance lock.
fs::path SmokeHome(const char* name) {
    const char* testHome = getenv("XDG_DATA_HOME");
    const fs::path base = testHome && testHome[0] == '/' ? fs::path(testHome)
                                                         : fs::path(MAROVANE_BIN).parent_path() / ".." / "testhome";
    fs::path home = base / name;
    fs::remove_all(home);
    fs::create_directories(home);
    // The graphics driver's start-up probe keeps a few allocations of its own to the end, and so does
    // the system's message bus library that SDL's video start loads.
    std::ofstream(home / "lsan.supp") << "leak:ProbeCoreProfile\nleak:libdbus-1.so\n";
    return home;
}

struct EnvSetting {
    const char* name;
    const char* value;  // null: unset
};

pid_t StartGame(const fs::path& home, const char* logName, const std::vector<EnvSetting>& env = {},
                const std::vector<std::string>& args = {}) {
    const std::string log = (home / logName).string();
    const std::string suppressions = "suppressions=" + (home / "lsan.supp").string();
    const pid_t pid = ForkChildOfThisProgram(SIGKILL);
    if (pid != 0) {
        return pid;
    }
    RedirectChildOutput(log, home.string());
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
    // A sanitizer's report must not pass for the game's own exit code 1.
    setenv("ASAN_OPTIONS", "detect_leaks=1:exitcode=99", 1);
    for (const EnvSetting& setting : env) {
        if (setting.value) {
            setenv(setting.name, setting.value, 1);
        } else {
            unsetenv(setting.name);
        }
    }
    std::vector<char*> argv{const_cast<char*>("marovane")};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(MAROVANE_BIN, argv.data());
    _exit(127);
}

std::string ReadLog(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitForLine(const fs::path& log, const std::string& line, pid_t pid) {
    for (int waited = 0; waited < kStartDeadlineMs; waited += 10) {
        if (ReadLog(log).find(line) != std::string::npos) {
            return true;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return false;
        }
        qvSysSleep(10);
    }
    return false;
}

// One game from start to SIGTERM: it is started, waits until its services have started, runs its mode
// loop for runMs and is closed. `started` is false when the services never started (the game is still
// closed and waited for).
struct GameRun {
    bool started = false;
    int code = -1;
    std::string log;
};

GameRun RunUntilSigterm(const fs::path& home, int runMs, const std::vector<EnvSetting>& env = {},
                        const std::vector<std::string>& args = {}) {
    GameRun run;
    const pid_t game = StartGame(home, "stderr.txt", env, args);
    if (game <= 0) {
        return run;
    }
    run.started = WaitForLine(home / "stderr.txt", "Service Init: PC_Options", game);
    if (run.started) {
        qvSysSleep(runMs);
    }
    kill(game, SIGTERM);
    run.code = WaitForChildExit(game, kStartDeadlineMs);
    run.log = ReadLog(home / "stderr.txt");
    return run;
}

}  // namespace

TEST(SmokeTest, RunsHeadlessAndQuitsCleanlyOnSigterm) {
    const GameRun run = RunUntilSigterm(SmokeHome("h9-smoke"), kRunMs);
    ASSERT_TRUE(run.started) << run.log;
    const std::string& log = run.log;
    EXPECT_EQ(run.code, 0) << log;

    std::vector<std::string> expected = ExpectedServiceNames();
    EXPECT_EQ(LinesAfterPrefix(log, "Service Init: "), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(LinesAfterPrefix(log, "Service Term: "), expected);
}

namespace {

constexpr uint16_t kPeerToPeerPort = 8889;
constexpr int kPortWaitMs = 10000;
constexpr const char* kPeerToPeerStart = "CP2PGameService::Start() on port ";
constexpr const char* kPeerToPeerTaken = "CP2PGameService::Start() port 8889 taken: opening any free port";

// Whether a UDP socket could be bound to the port on every interface now (it is released at once).
bool UdpPortFree(uint16_t port) {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return bound;
}

// The local ports of the UDP sockets the process holds: its socket descriptors matched against the
// system's table of UDP sockets.
std::vector<uint16_t> UdpPortsOf(pid_t pid) {
    std::vector<std::string> inodes;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) {
            inodes.push_back(target.substr(8, target.size() - 9));
        }
    }
    std::vector<uint16_t> ports;
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const size_t colon = local.find(':');
        if (colon != std::string::npos && std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
            ports.push_back(static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
        }
    }
    return ports;
}

// The port of the game's "on port" line; 0 when it has none.
unsigned PeerToPeerPortOf(const std::string& log) {
    const size_t at = log.find(kPeerToPeerStart);
    unsigned port = 0;
    return at != std::string::npos && sscanf(log.c_str() + at + strlen(kPeerToPeerStart), "%u", &port) == 1 ? port : 0;
}

bool Holds(const std::vector<uint16_t>& ports, unsigned port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace

// One game runs. A second start of the same user says so once and ends with exit code 1. Another
// user's game (its own per-user folder) finds the peer-to-peer port 8889 held by the first, says so,
// opens another port and runs on; both quit with exit code 0.
TEST(SmokeTest, ASecondInstanceEndsWithCode1AnotherUsersGameOpensAnotherPeerToPeerPort) {
    // Other tests' games take the port for a while: the first game starts once it is free, or after a
    // short wait with the port still taken (it must then say so).
    for (int waited = 0; waited < kPortWaitMs && !UdpPortFree(kPeerToPeerPort); waited += 100) {
        qvSysSleep(100);
    }
    const fs::path home = SmokeHome("h9-smoke-twice");
    const pid_t first = StartGame(home, "first.txt");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForLine(home / "first.txt", kPeerToPeerStart, first)) << ReadLog(home / "first.txt");
    const std::string firstStart = ReadLog(home / "first.txt");
    const unsigned firstPort = PeerToPeerPortOf(firstStart);
    EXPECT_TRUE(Holds(UdpPortsOf(first), firstPort)) << "the first game holds its port " << firstPort;
    if (firstStart.find(kPeerToPeerTaken) == std::string::npos) {
        EXPECT_EQ(firstPort, kPeerToPeerPort) << firstStart;
    } else {
        // Another program took the port between the wait and the game's start: the fall-back was due.
        EXPECT_FALSE(UdpPortFree(kPeerToPeerPort)) << "8889 said taken while free\n" << firstStart;
        EXPECT_NE(firstPort, kPeerToPeerPort);
    }

    const pid_t second = StartGame(home, "second.txt");
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitForChildExit(second, kStartDeadlineMs), 1);
    const std::string secondLog = ReadLog(home / "second.txt");
    EXPECT_TRUE(LinesAfterPrefix(secondLog, "Service Init: ").empty());
    // Said once, on stderr.
    const std::string said = "Marovane: already running: another game of this user holds ";
    const size_t at = secondLog.find(said);
    EXPECT_NE(at, std::string::npos) << secondLog;
    EXPECT_EQ(secondLog.find(said, at + 1), std::string::npos) << "said more than once:\n" << secondLog;
    EXPECT_NE(secondLog.find("Marovane.lock\n"), std::string::npos) << secondLog;

    const fs::path otherHome = SmokeHome("n3-other-user");
    const bool firstOnTheUsualPort = firstPort == kPeerToPeerPort;
    const pid_t other = StartGame(otherHome, "other.txt");
    ASSERT_GT(other, 0);
    const bool otherStarted = WaitForLine(otherHome / "other.txt", kPeerToPeerStart, other);
    const std::vector<uint16_t> otherPorts = otherStarted ? UdpPortsOf(other) : std::vector<uint16_t>{};
    qvSysSleep(kRunMs);  // both are in their mode loops by now
    kill(other, SIGTERM);
    kill(first, SIGTERM);
    EXPECT_EQ(WaitForChildExit(other, kStartDeadlineMs), 0) << ReadLog(otherHome / "other.txt");
    EXPECT_EQ(WaitForChildExit(first, kStartDeadlineMs), 0) << ReadLog(home / "first.txt");
    const std::string otherLog = ReadLog(otherHome / "other.txt");
    ASSERT_TRUE(otherStarted) << otherLog;
    const unsigned otherPort = PeerToPeerPortOf(otherLog);
    EXPECT_NE(otherPort, firstPort);
    EXPECT_NE(otherPort, 0u);
    EXPECT_TRUE(Holds(otherPorts, otherPort)) << "the other game holds its port " << otherPort;
    if (firstOnTheUsualPort) {
        EXPECT_NE(otherLog.find(kPeerToPeerTaken), std::string::npos) << otherLog;
        EXPECT_NE(otherPort, kPeerToPeerPort);
    }
}

namespace {

constexpr int kPhysicsRunMs = 3000;

// "Physics timer: <ticks> ticks on "<thread>" in <seconds> s", or false when the line is missing.
bool ParsePhysicsTimer(const std::string& log, uint64_t& ticks, std::string& thread, double& seconds) {
    const size_t at = log.find("Physics timer: ");
    if (at == std::string::npos) {
        return false;
    }
    char name[32] = {};
    unsigned long long count = 0;
    if (sscanf(log.c_str() + at, "Physics timer: %llu ticks on \"%31[^\"]\" in %lf s", &count, name, &seconds) != 3) {
        return false;
    }
    ticks = count;
    thread = name;
    return true;
}

std::string ReadText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The built-in scripts ask for "PHYSICSTHREAD = NORMAL 60": the timer runs on "PhysThread" at about
// 60 ticks a second, and the game still quits cleanly.
TEST(SmokeTest, PhysicsStepsOnPhysThreadAtItsFrequency) {
    const GameRun run = RunUntilSigterm(SmokeHome("b4-physics-thread"), kPhysicsRunMs);
    ASSERT_TRUE(run.started) << run.log;
    const std::string& log = run.log;
    EXPECT_EQ(run.code, 0) << log;
    uint64_t ticks = 0;
    std::string thread;
    double seconds = 0.0;
    ASSERT_TRUE(ParsePhysicsTimer(log, ticks, thread, seconds)) << log;
    EXPECT_EQ(thread, "PhysThread");
    ASSERT_GT(seconds, 1.0);
    const double rate = static_cast<double>(ticks) / seconds;
    EXPECT_GT(rate, 20.0) << ticks << " ticks in " << seconds << " s";
    EXPECT_LT(rate, 70.0) << ticks << " ticks in " << seconds << " s";
}

// With "PHYSICSTHREAD = OFF 50" (a system script named on the command line) no thread starts: the
// frames step the world and the game quits cleanly.
TEST(SmokeTest, PhysicsThreadOffStepsInTheFrame) {
    const fs::path home = SmokeHome("b4-physics-off");
    std::string script = ReadText(MRV_SYSTEM_SCRIPT);
    const std::string normal = "PHYSICSTHREAD = NORMAL 60";
    const size_t at = script.find(normal);
    ASSERT_NE(at, std::string::npos);
    script.replace(at, normal.size(), "PHYSICSTHREAD = OFF 50");
    const fs::path scriptPath = home / "SystemOff.ini";
    std::ofstream(scriptPath, std::ios::binary) << script;

    const GameRun run = RunUntilSigterm(home, kRunMs, {}, {"-system", scriptPath.string()});
    ASSERT_TRUE(run.started) << run.log;
    const std::string& log = run.log;
    EXPECT_EQ(run.code, 0) << log;
    EXPECT_EQ(log.find("Physics timer: "), std::string::npos) << log;
    unsigned long long steps = 0;
    int frequency = 0;
    const size_t line = log.find("Physics frame steps: ");
    ASSERT_NE(line, std::string::npos) << log;
    ASSERT_EQ(sscanf(log.c_str() + line, "Physics frame steps: %llu at %d a second", &steps, &frequency), 2);
    EXPECT_GT(steps, 0u);
    EXPECT_EQ(frequency, 50);
    std::vector<std::string> expected = ExpectedServiceNames();
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(LinesAfterPrefix(log, "Service Term: "), expected);
}

// Whether the process has its own SIGTERM handler in place: before that no code of the game runs (the
// loader and the sanitizers' start), and the signal's default action is all there is.
bool CatchesSigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (SIGTERM - 1)) & 1u;
        }
    }
    return false;
}

// The close may come before the window exists, while the services start or in the mode loop: each
// ends the game through the same clean path. No timing is asserted, only where the close can land;
// the close never comes before the game's first instruction has installed its handler.
TEST(SmokeTest, SigtermAtAnyMomentOfTheStartEndsTheGameWithCode0) {
    const struct Case {
        const char* name;
        int afterMs;
        const char* afterLine;  // wait for this line first; null: from the start
    } cases[] = {
        {"at 0.1 s", 100, nullptr},
        {"at 1 s", 1000, nullptr},
        {"while the services start", 0, "Service Init: Service : Console"},
    };
    for (const Case& c : cases) {
        const fs::path home = SmokeHome("f4-sigterm");
        const pid_t game = StartGame(home, "stderr.txt");
        ASSERT_GT(game, 0);
        if (c.afterLine) {
            ASSERT_TRUE(WaitForLine(home / "stderr.txt", c.afterLine, game)) << ReadLog(home / "stderr.txt");
        }
        const uint32_t launched = qvSysTickCount();
        while (!CatchesSigterm(game) && qvSysTickCount() - launched < static_cast<uint32_t>(kStartDeadlineMs)) {
            qvSysSleep(1);
        }
        const uint32_t waited = qvSysTickCount() - launched;
        qvSysSleep(c.afterMs > static_cast<int>(waited) ? c.afterMs - static_cast<int>(waited) : 0);
        kill(game, SIGTERM);
        const int code = WaitForChildExit(game, kStartDeadlineMs);
        const std::string log = ReadLog(home / "stderr.txt");
        EXPECT_EQ(code, 0) << c.name << "\n" << log;
        std::vector<std::string> started = LinesAfterPrefix(log, "Service Init: ");
        std::reverse(started.begin(), started.end());
        EXPECT_EQ(LinesAfterPrefix(log, "Service Term: "), started) << c.name;
    }
}

// Listens on the console's port for as long as it lives, as a first game would, on an address of the
// loopback range that the games of the other tests, on 127.0.0.1, do not take. A game told to listen on
// every interface may still hold the port for a while: it waits for it.
constexpr const char* kHeldConsoleAddress = "127.0.0.2";
// Held by the tests that put a game's console on an address of their own (tests/app/ConsoleSessionTest.cpp).
constexpr const char* kConsolePortLock = "console-port";

class ConsolePortHolder {
public:
    explicit ConsolePortHolder(int waitMs) {
        for (int waited = 0; waited <= waitMs && !Listen(); waited += kRetryMs) {
            qvSysSleep(kRetryMs);
        }
    }
    ~ConsolePortHolder() {
        if (socket >= 0) {
            close(socket);
        }
    }
    bool Holds() const { return listening; }

private:
    static constexpr int kRetryMs = 100;
    static constexpr uint16_t kConsolePort = 30000;

    bool Listen() {
        if (socket < 0) {
            socket = ::socket(AF_INET, SOCK_STREAM, 0);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kConsolePort);
        listening = socket >= 0 && inet_pton(AF_INET, kHeldConsoleAddress, &address.sin_addr) == 1 &&
                    bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    listen(socket, 1) == 0;
        return listening;
    }

    int socket = -1;
    bool listening = false;
};

TEST(SmokeTest, ASecondGameLogsThePortFailureAndRunsOn) {
    const MachineLock consolePort(kConsolePortLock);
    const ConsolePortHolder first(kStartDeadlineMs);
    ASSERT_TRUE(first.Holds()) << "the console's port stayed taken by other programs";
    const fs::path home = SmokeHome("f4-console-b");
    const pid_t second = StartGame(home, "second.txt", {{"MRV_CONSOLE_ADDRESS", kHeldConsoleAddress}});
    ASSERT_GT(second, 0);
    const bool secondRuns = WaitForLine(home / "second.txt", "Service Init: PC_Options", second);
    kill(second, SIGTERM);
    const std::string log = ReadLog(home / "second.txt");
    EXPECT_TRUE(secondRuns) << log;
    EXPECT_NE(log.find("Service : Console: no remote console: cannot listen on 127.0.0.2 port 30000 ("),
              std::string::npos)
        << log;
    EXPECT_EQ(WaitForChildExit(second, kStartDeadlineMs), 0) << log;
}

// An X display number nobody serves on this machine; -1 when none is free.
int FreeDisplayNumber() {
    for (int n = 99; n < 200; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (!fs::exists(socket) && !fs::exists(lock)) {
            return n;
        }
    }
    return -1;
}

// No box can be shown where no display answers: the message goes to stderr, and the game does not
// start headless behind the player's back.
TEST(SmokeTest, AnUnreachableDisplayIsAFailedStartWithTheGraphicsMessage) {
    const int number = FreeDisplayNumber();
    ASSERT_GE(number, 0);
    const std::string display = ":" + std::to_string(number);
    const char* const drivers[] = {"x11", nullptr};  // asked for, and SDL's own choice
    for (const char* driver : drivers) {
        const fs::path home = SmokeHome("f4-display");
        const pid_t game = StartGame(home, "stderr.txt",
                                     {{"DISPLAY", display.c_str()}, {"WAYLAND_DISPLAY", nullptr},
                                      {"SDL_VIDEODRIVER", driver}});
        ASSERT_GT(game, 0);
        const int code = WaitForChildExit(game, kStartDeadlineMs);
        const std::string log = ReadLog(home / "stderr.txt");
        const char* name = driver ? driver : "no driver asked for";
        EXPECT_EQ(code, 1) << name << "\n" << log;
        EXPECT_NE(log.find("Marovane: Incorrect version of DirectX!\n"), std::string::npos) << name << "\n" << log;
        EXPECT_TRUE(LinesAfterPrefix(log, "Service Init: ").empty()) << name << "\n" << log;
    }
}

// The console opens to the network only when the player names an address, and the game says so once.
TEST(SmokeTest, TheConsoleAddressSettingIsSaidOnceAtStart) {
    const struct Case {
        const char* value;
        const char* line;
    } cases[] = {
        {"0.0.0.0", "Service : Console: MRV_CONSOLE_ADDRESS=0.0.0.0: the remote console listens on 0.0.0.0 port 30000, "
                    "open to other machines and without authentication\n"},
        {"localhost:1", "Service : Console: MRV_CONSOLE_ADDRESS=\"localhost:1\" is not an IPv4 address; the console "
                        "stays on 127.0.0.1\n"},
    };
    // A game on every address takes the port from the other tests' own addresses (their consoles would
    // reach this game): they take turns.
    const MachineLock consolePort(kConsolePortLock);
    for (const Case& c : cases) {
        const GameRun run = RunUntilSigterm(SmokeHome("f4-console-address"), 0, {{"MRV_CONSOLE_ADDRESS", c.value}});
        const std::string& log = run.log;
        EXPECT_TRUE(run.started) << log;
        EXPECT_EQ(run.code, 0) << log;
        const size_t at = log.find(c.line);
        EXPECT_NE(at, std::string::npos) << c.value << "\n" << log;
        EXPECT_EQ(log.find(c.line, at + 1), std::string::npos) << "said more than once";
    }
}

namespace {

// The sample data in the home's "Data" folder, every entry linked to the build's, except the folders on
// the way to the bank `cut` (made anew, their other entries linked) and that bank itself: a copy of its
// first half.
void LinkSampleDataWithACutBank(const fs::path& home, const fs::path& cut) {
    fs::path from = fs::path(MRV_SAMPLE_DATA_DIR);
    fs::path to = home / "Data";
    fs::create_directories(to);
    for (auto step = cut.begin(); step != cut.end(); ++step) {
        for (const auto& entry : fs::directory_iterator(from)) {
            if (entry.path().filename() != *step) {
                fs::create_symlink(entry.path(), to / entry.path().filename());
            }
        }
        from /= *step;
        to /= *step;
        if (std::next(step) != cut.end()) {
            fs::create_directory(to);
        }
    }
    const std::string bytes = ReadText(from.c_str());
    ASSERT_GT(bytes.size(), 2u) << from;
    std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
}

}  // namespace

// A sector bank cut short, in the ring of sectors around the player's car: the game, told by a system
// script to go on from the login to free ride, refuses the bank, says so on its output with the
// sector's name, and runs on to a clean close.
TEST(SmokeTest, TheGameStartedOnADamagedSectorBankPrintsTheRefusalOnStderr) {
    const fs::path home = SmokeHome("f13-damaged-sector");
    LinkSampleDataWithACutBank(home, "Level/Level_0/Area-1/Area-1-1/Sector-1-1-3-3.bnk");
    std::string script = ReadText(MRV_SYSTEM_SCRIPT);
    const std::string section = "[System]\r\n";
    const size_t at = script.find(section);
    ASSERT_NE(at, std::string::npos);
    script.insert(at + section.size(), "SETCURGAMEMODE = 1\r\n");
    const fs::path scriptPath = home / "SystemFreeRide.ini";
    std::ofstream(scriptPath, std::ios::binary) << script;
    const pid_t game = StartGame(home, "stderr.txt", {}, {"-system", scriptPath.string()});
    ASSERT_GT(game, 0);
    const bool said = WaitForLine(home / "stderr.txt", "Sector-1-1-3-3", game);
    kill(game, SIGTERM);
    const int code = WaitForChildExit(game, kStartDeadlineMs);
    const std::string log = ReadLog(home / "stderr.txt");
    EXPECT_TRUE(said) << log;
    EXPECT_EQ(code, 0) << log;
    std::istringstream lines(log);
    std::string line;
    bool refusal = false;
    while (std::getline(lines, line)) {
        refusal = refusal || (line.find("Sector-1-1-3-3") != std::string::npos && line.find("Error: ") != std::string::npos);
    }
    EXPECT_TRUE(refusal) << log;
}
