// The children the test programs start (a game, a server, an X server) end with the program that
// started them, however it ends: a program killed by its runner leaves nothing behind holding a port,
// a display or a lock.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "../support/ChildProcess.h"

namespace {

// A child that was not tied to its program ends by itself after this long, the test having failed.
constexpr unsigned kLooseChildSeconds = 300;
// How long the kernel is given to deliver the signal to a tied child: far more than it takes.
constexpr int kEndDeadlineMs = 60000;

// True when every holder of the pipe's write end has ended (the reader then reads the end).
bool WriteEndClosedWithin(int readEnd, int deadlineMs) {
    pollfd readable{readEnd, POLLIN, 0};
    if (poll(&readable, 1, deadlineMs) <= 0) {
        return false;
    }
    char byte = 0;
    return read(readEnd, &byte, 1) == 0;
}

struct EndCase {
    const char* name;
    int programEnd;  // the signal that ends the program, 0: it exits
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ChildProcessEnd : public testing::TestWithParam<EndCase> {};

TEST_P(ChildProcessEnd, ATiedChildEndsWithTheProgramThatStartedIt) {
    int alive[2];
    ASSERT_EQ(pipe(alive), 0);
    // The "program" is a process of its own here, so that the test can end it.
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        close(alive[0]);
        const pid_t child = ForkChildOfThisProgram(SIGKILL);
        if (child == 0) {
            alarm(kLooseChildSeconds);
            for (;;) {
                pause();  // holds the write end until it ends
            }
        }
        if (GetParam().programEnd != 0) {
            raise(GetParam().programEnd);
        }
        _exit(child > 0 ? 0 : 1);
    }
    close(alive[1]);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    if (GetParam().programEnd != 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().programEnd) << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no child was forked";
    }
    EXPECT_TRUE(WriteEndClosedWithin(alive[0], kEndDeadlineMs)) << "the child outlived its program";
    close(alive[0]);
}

INSTANTIATE_TEST_SUITE_P(Ends, ChildProcessEnd,
                         testing::Values(EndCase{"Exits", 0}, EndCase{"IsKilled", SIGKILL},
                                         EndCase{"IsTerminated", SIGTERM}),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
