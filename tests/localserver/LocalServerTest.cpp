// The local game server: its library answering a game-side pool of reliable calls over real loopback
// UDP, and its program's command line and clean end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "localserver/LocalServer.h"
#include "net/NetUdp.h"
#include "qvStore/qvStoreCRC.h"
#include "qvSys/qvSysTime.h"
#include "support/ChildProcess.h"

namespace localserver {

// Tests the local server at two levels. In one process, a game-side pool sends numbered reliable
// calls over loopback UDP to a responder that answers number plus one, and both sides keep counts
// to show that each call ran once and was answered correctly. As a separate process, the server
// program is started with its output in a pipe, and its first line and exit code are checked. The
// in-process server works only when polled, so the test loop has to drive the game's transport,
// the pool and the server in turn.
constexpr uint16_t kEchoId = qvStoreCRC16Text("test::r_echo_number(uint)");
constexpr uint16_t kEchoAnswerId = qvStoreCRC16Text("test::a_echo_number(uint)");

// Answers each number with the number plus one.
class EchoResponder : public LocalResponder {
public:
    explicit EchoResponder(uint16_t port) : port(port) {}
    const char* GetName() const override { return "echo"; }
    uint16_t GetPort() const override { return port; }
    // False refuses a call with another id or a payload too short for its number. The count is
    // taken before the answer is written, so a resent call that ran a second time would show as 2
    // in `runs`.
    bool OnCall(LocalCall& call) override {
        if (call.payload.begin_read_id(kEchoId) != 0) {
            return false;
        }
        const uint32_t number = call.payload.pop_uint();
        if (call.payload.has_error()) {
            return false;
        }
        if (number >= runs.size()) {
            runs.resize(number + 1, 0);
        }
        ++runs[number];
        call.item.answer.begin_write(kEchoAnswerId);
        call.item.answer.push_uint(number + 1);
        return true;
    }
    uint16_t port;
    std::vector<int> runs;
};

class GameSide : public CActionList {
public:
    // The item array is allocated in the initialiser list, before the body hands it to Setup. With
    // 256 items, at most 256 calls can be under way at once.
    GameSide(qvNetService* transport) : pool(new CActionItem[256]) { Setup(transport, pool.get(), 256); }
    // Counts every ending in `completions`, but in `answered` only those that hold the right
    // reply. The number sent is read back from the item's own request, so each answer is checked
    // against its own call: request 41 needs answer 42.
    void OnActionComplete(CActionItem* item) override {
        ++completions;
        if (item->GetState() != kActionAnswered || item->begin_read_id(kEchoId) != 0) {
            return;
        }
        const uint32_t number = item->pop_uint();
        if (item->answer.begin_read_id(kEchoAnswerId) == 0 && item->answer.pop_uint() == number + 1) {
            ++answered;
        }
    }
    std::unique_ptr<CActionItem[]> pool;
    int completions = 0;
    int answered = 0;
};

// Runs the program with its standard output in a pipe.
pid_t Launch(const std::vector<const char*>& args, int* output) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t pid = ForkChildOfThisProgram(SIGKILL);
    if (pid == 0) {
        // The write end becomes the standard output, after which both original descriptors can go;
        // the copy keeps the pipe open.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(MRV_LOCALSERVER));
        for (const char* a : args) {
            argv.push_back(const_cast<char*>(a));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(MRV_LOCALSERVER, argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output that the
        // child inherited from the test program.
        _exit(127);
    }
    // The parent must drop its write end, or a read would never see the end of the output once the
    // child is gone.
    close(fds[1]);
    *output = fds[0];
    return pid;
}

// Reads byte by byte so that nothing after the newline is taken from the pipe. It waits until a
// line, the end of the output or an error comes, and returns what it has by then.
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

}  // namespace localserver

using localserver::EchoResponder;
using localserver::GameSide;

TEST(LocalServer, AnswersAThousandCallsOverLoopbackUdp) {
    NetUdpSelectBackend(kNetUdpBackendPosix);
    FILE* lines = tmpfile();
    ASSERT_NE(lines, nullptr);
    // A port the system calls free.
    const NetSocket probe = NetUdpListenOn(kNetLoopback, 0);
    const uint16_t freePort = NetUdpLocalPort(probe);
    // The probe only finds a free port number; it must be closed before the server can listen
    // there.
    NetUdpClose(probe);
    ASSERT_NE(freePort, 0);
    EchoResponder echo(freePort);
    LocalServer server(kNetLoopback, lines);
    ASSERT_TRUE(server.Register(&echo));
    EXPECT_FALSE(server.Register(&echo));  // one responder a port
    ASSERT_TRUE(server.Start());
    const uint16_t port = server.GetPort(0);
    ASSERT_EQ(port, freePort);

    qvNetServiceUDP game(0);
    ASSERT_TRUE(game.Open());
    GameSide list(&game);
    const qvNetClient to(kNetLoopback, port);
    uint32_t issued = 0;
    const uint32_t deadline = qvSysTickCount() + 60000;
    // The signed difference keeps the comparison right when the 32-bit tick count wraps round
    // between now and the deadline.
    while ((issued < 1000 || list.ActiveCount() > 0) && static_cast<int32_t>(qvSysTickCount() - deadline) < 0) {
        while (issued < 1000) {
            CActionItem* item = list.AllocAction();
            // Null means that all items are in use. The loop then runs a frame, which frees items
            // as answers come in, so 1000 calls pass through 256 places.
            if (!item) {
                break;
            }
            item->begin_write(localserver::kEchoId);
            item->push_uint(issued);
            ASSERT_EQ(item->SendAction(to), 0);
            ++issued;
        }
        game.Update(qvSysGetTime());
        list.Refresh(0.0f);
        server.Poll();
    }
    EXPECT_EQ(list.completions, 1000);
    EXPECT_EQ(list.answered, 1000);
    ASSERT_EQ(echo.runs.size(), 1000u);
    for (int runs : echo.runs) {
        ASSERT_EQ(runs, 1);
    }
    EXPECT_EQ(server.Handled(), 1000);
    // The server wrote to this same stream, and C requires a repositioning between writing and
    // reading.
    rewind(lines);
    char text[256];
    ASSERT_NE(fgets(text, sizeof text, lines), nullptr);
    const std::string first = text;
    EXPECT_EQ(first.rfind("echo\t127.0.0.1:", 0), 0u) << first;
    EXPECT_NE(first.find("\tanswered\n"), std::string::npos) << first;
    fclose(lines);
}

TEST(LocalServer, TheProgramPrintsItsUsage) {
    int output = -1;
    const pid_t pid = localserver::Launch({"--help"}, &output);
    ASSERT_GT(pid, 0);
    const std::string usage = localserver::ReadLine(output);
    EXPECT_EQ(usage.rfind("usage: localserver", 0), 0u) << usage;
    close(output);
    EXPECT_EQ(WaitForChildExit(pid, 10000), 0);

    const pid_t wrong = localserver::Launch({"--port"}, &output);
    close(output);
    EXPECT_EQ(WaitForChildExit(wrong, 10000), 2);
}

TEST(LocalServer, TheProgramQuitsCleanlyOnSigterm) {
    int output = -1;
    const pid_t pid = localserver::Launch({"--host", "127.0.0.1"}, &output);
    ASSERT_GT(pid, 0);
    // Waiting for this line makes sure the server is up before the signal is sent, so the test
    // covers the end of a running server.
    EXPECT_EQ(localserver::ReadLine(output), "localserver\t127.0.0.1\tlistening");
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForChildExit(pid, 10000), 0);
    close(output);
}
