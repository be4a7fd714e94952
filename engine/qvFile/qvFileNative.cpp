/*
 * Works on native files directly through the system calls, and starts programs. Each path is first
 * mapped by qvFileSystemPath, and a path that cannot be mapped counts as a failure. The time
 * functions share StatNative and WriteUnits, while qvRunProgram splits its command line in a local
 * buffer, spawns the child and polls for its end.
 */
#include "qvFile/qvFileNative.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qvFile/qvFileSystem.h"
#include "qvSys/qvSysTime.h"

extern char** environ;

namespace {

constexpr int64_t kTimeUnitNs = 100000;  // times compare to the tenth of a millisecond

// The contents of st are meaningful only after true; on false it may be untouched.
bool StatNative(const char* path, struct stat& st) {
    char systemPath[kFileSystemPathSize];
    return path && qvFileSystemPath(path, systemPath, sizeof systemPath) && stat(systemPath, &st) == 0;
}

// Seconds become units of 0.1 ms and the nanoseconds are cut down, not rounded: 5 s and 123456789
// ns give 50000 + 1234 = 51234.
int64_t WriteUnits(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * (1000000000 / kTimeUnitNs) + st.st_mtim.tv_nsec / kTimeUnitNs;
}

}  // namespace

bool qvFileExistsNative(const char* path) {
    struct stat st;
    return StatNative(path, st);
}

int qvFileCompareTimes(const char* first, const char* second) {
    struct stat a;
    struct stat b;
    // The first file is tested before the second, so two missing files compare as -1, not as
    // equal.
    if (!StatNative(first, a)) {
        return -1;
    }
    if (!StatNative(second, b)) {
        return 1;
    }
    const int64_t ta = WriteUnits(a);
    const int64_t tb = WriteUnits(b);
    return ta == tb ? 0 : (ta < tb ? -1 : 1);
}

bool qvFileCopyTime(const char* source, const char* destination) {
    struct stat st;
    char systemPath[kFileSystemPathSize];
    if (!StatNative(source, st) || !destination || !qvFileSystemPath(destination, systemPath, sizeof systemPath)) {
        return false;
    }
    // Opened without O_CREAT: the destination must exist already, and it must be writable.
    const int fd = open(systemPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // UTIME_OMIT leaves the access time as it is; the write time is copied in full precision, not
    // in compare units.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    const bool ok = futimens(fd, times) == 0;
    close(fd);
    return ok;
}

void* qvFileReadAllNative(const char* path, uint32_t* outSize) {
    if (outSize) {
        *outSize = 0;
    }
    char systemPath[kFileSystemPathSize];
    if (!path || !qvFileSystemPath(path, systemPath, sizeof systemPath)) {
        return nullptr;
    }
    FILE* f = fopen(systemPath, "rb");
    if (!f) {
        return nullptr;
    }
    struct stat st;
    // The size is reported in 32 bits, so a larger file is refused instead of being read with a
    // wrong size.
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
        fclose(f);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    // malloc(0) may answer null, which would make an empty file look like a failure; one byte
    // keeps the two apart.
    void* buffer = malloc(size ? size : 1);
    if (!buffer || fread(buffer, 1, size, f) != size) {
        free(buffer);
        fclose(f);
        return nullptr;
    }
    fclose(f);
    if (outSize) {
        *outSize = static_cast<uint32_t>(size);
    }
    return buffer;
}

namespace {

constexpr int kRunProgramArguments = 64;  // words of one command line, the program's name included

// Splits a command line into words: blanks separate them, double quotes group blanks into a word
// and are dropped. The words live in `text`, which is changed in place.
int SplitCommandLine(char* text, char* (&argv)[kRunProgramArguments + 1]) {
    int count = 0;
    char* read = text;
    while (*read) {
        while (*read == ' ' || *read == '\t') {
            ++read;
        }
        if (!*read) {
            break;
        }
        // A 65th word refuses the whole line, since the last slot of argv is kept for the closing
        // null.
        if (count == kRunProgramArguments) {
            return -1;
        }
        // Dropped quotes only make write fall behind read, so the copy never overwrites unread
        // text. The line a "b c"d gives the words a and b cd.
        char* write = read;
        argv[count++] = write;
        bool quoted = false;
        for (; *read && (quoted || (*read != ' ' && *read != '\t')); ++read) {
            if (*read == '"') {
                quoted = !quoted;
            } else {
                *write++ = *read;
            }
        }
        // Noted before the zero is written: without quotes write equals read, and the zero
        // replaces the very blank that shows there is more text.
        const bool more = *read != '\0';
        *write = '\0';
        read += more ? 1 : 0;
    }
    argv[count] = nullptr;
    return count;
}

}  // namespace

int qvRunProgram(const char* commandLine, uint32_t waitMilliseconds) {
    char text[kFileSystemPathSize];
    if (!commandLine || strlen(commandLine) >= sizeof text) {
        return 0;
    }
    // argv points into this buffer, so it has to live until the child is started.
    strcpy(text, commandLine);
    char* argv[kRunProgramArguments + 1];
    if (SplitCommandLine(text, argv) <= 0) {
        return 0;
    }
    // A program named with a folder is a native path; a bare name is looked up like the system does.
    char program[kFileSystemPathSize];
    const bool hasFolder = strpbrk(argv[0], "/\\") != nullptr;
    if (hasFolder && !qvFileSystemPath(argv[0], program, sizeof program)) {
        return 0;
    }
    pid_t child = 0;
    // posix_spawnp searches PATH for a bare name. In both cases argv[0] stays as the command line
    // gave it, and the child inherits this process's environment.
    const int started = hasFolder ? posix_spawn(&child, program, nullptr, nullptr, argv, environ)
                                  : posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ);
    if (started != 0) {
        return 0;
    }
    const uint32_t start = qvSysTickCount();
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            // A child ended by a signal has no exit code and is reported as 0.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        }
        if (done < 0 && errno != EINTR) {
            return 0;
        }
        // A wait of 0 still polls once, so a child that has already ended gives its code. An
        // interrupted waitpid also comes here and is tried again while time remains.
        if (waitMilliseconds == 0 || qvSysTickCount() - start >= waitMilliseconds) {
            return kRunProgramStillActive;
        }
        qvSysSleep(1);
    }
}
