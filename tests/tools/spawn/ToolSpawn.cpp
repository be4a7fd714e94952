// tool_spawn REPORT PROGRAM ARGS...: runs PROGRAM from this small process and writes the most memory it
// held at once (KiB) into the file REPORT; exits with the program's exit code (128 + the signal that
// ended it). A program started straight from a test program is not measured so: a fork carries the
// test program's memory, and the kernel counts it in the child's peak even past exec.

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: tool_spawn REPORT PROGRAM ARGS...\n");
        return 127;
    }
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        return 127;
    }
    FILE* report = fopen(argv[1], "w");
    if (report) {
        fprintf(report, "%ld\n", usage.ru_maxrss);
        fclose(report);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
