/*
 * Forks children tied to the life of the test program, waits for them with a deadline, and brings
 * up a private Xvfb. StartXvfb joins most of the helpers: a number that looks free is proposed, a
 * forked server tries it and reports on a pipe, and a server that failed is reaped before the next
 * try. A server that came up is left to the caller to end and reap. Exit codes 125 to 127 mark
 * children that failed before their program ran.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

pid_t ForkChildOfThisProgram(int deathSignal) {
    // Taken before the fork: a child asking later could already see its new parent.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The parent may have ended between the fork and the request: the child is then another's.
        if (prctl(PR_SET_PDEATHSIG, deathSignal) != 0 || getppid() != parent) {
            // _exit, not exit: the copy must not flush the parent's buffered output or run its
            // exit handlers.
            _exit(125);
        }
    }
    return pid;
}

// Polls every 10 ms and counts the sleeps, so the deadline is approximate; a child killed by
// SIGKILL (9) from elsewhere gives 137.
int WaitForChildExit(pid_t pid, int deadlineMs) {
    int status = 0;
    for (int waited = 0; waited < deadlineMs; waited += 10) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool FindOnPath(const char* program) {
    const char* path = getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        // Empty PATH entries are skipped; an unset PATH finds nothing.
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

// The answer is a hint, since another program may take the number right after; StartXvfb confirms
// it with the server.
int FreeXDisplayNumber(int first, int last) {
    namespace fs = std::filesystem;
    for (int n = first; n < last; ++n) {
        const std::string number = std::to_string(n);
        if (!fs::exists("/tmp/.X11-unix/X" + number) && !fs::exists("/tmp/.X" + number + "-lock")) {
            return n;
        }
    }
    return -1;
}

namespace {

constexpr int kXvfbTaken = -1;    // the server ended without a display: its number was taken
constexpr int kXvfbTooLate = -2;  // no display by the deadline: the server was killed

// Reads the display number an Xvfb writes on its display pipe once it takes clients.
int ReadDisplayNumber(int pipe, pid_t server, int deadlineMs) {
    std::string text;
    for (int waited = 0; waited < deadlineMs; waited += 100) {
        pollfd readable{pipe, POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) {
            continue;
        }
        char buffer[16];
        const ssize_t got = read(pipe, buffer, sizeof buffer);
        // End of the pipe: the server has gone without completing a line.
        if (got <= 0) {
            return kXvfbTaken;
        }
        // A read may bring part of the number, so the pieces are gathered until the newline: "10"
        // then "1\n" is 101.
        text.append(buffer, static_cast<size_t>(got));
        if (text.find('\n') != std::string::npos) {
            return atoi(text.c_str());
        }
    }
    kill(server, SIGKILL);
    return kXvfbTooLate;
}

}  // namespace

pid_t StartXvfb(int first, int last, const char* screen, int deadlineMs, int* number) {
    for (int n = FreeXDisplayNumber(first, last); n >= 0 && n < last; n = FreeXDisplayNumber(n + 1, last)) {
        int fds[2];
        if (pipe(fds) != 0) {
            return -1;
        }
        const std::string display = ":" + std::to_string(n);
        const std::string displayFd = std::to_string(fds[1]);
        // SIGTERM: the server takes its display's lock file and socket away as it ends.
        const pid_t server = ForkChildOfThisProgram(SIGTERM);
        if (server == 0) {
            close(fds[0]);
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-displayfd",
                   displayFd.c_str(), nullptr);
            _exit(127);
        }
        // While the parent kept its writing end open, the end of a failed server would never show
        // as end of file.
        close(fds[1]);
        const int opened = server > 0 ? ReadDisplayNumber(fds[0], server, deadlineMs) : kXvfbTooLate;
        close(fds[0]);
        if (server < 0) {
            return -1;
        }
        if (opened == n) {
            *number = n;
            return server;
        }
        WaitForChildExit(server, deadlineMs);
        // A late server ends the search, so the deadline is not spent again on each number.
        if (opened == kXvfbTooLate) {
            return -1;
        }
    }
    return -1;
}

void RedirectChildOutput(const std::string& errorPath, const std::string& folder) {
    // Opened before chdir, so a relative path still counts from the old folder.
    const int out = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0 || chdir(folder.c_str()) != 0) {
        _exit(126);
    }
    dup2(out, STDERR_FILENO);
    dup2(null, STDOUT_FILENO);
}

std::vector<std::string> LinesAfterPrefix(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Matches at position 0 only: with "n=", "n=5" gives "5" and "x n=5" nothing.
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line.substr(prefix.size()));
        }
    }
    return found;
}
