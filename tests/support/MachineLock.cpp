/*
 * Holds an exclusive flock on a named file in /tmp from construction to destruction.
 */
#include "MachineLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

MachineLock::MachineLock(const char* name) {
    const std::string path = std::string("/tmp/marovane-tests-") + name + ".lock";
    fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    int result = -1;
    // Blocks until the lock is free; a signal during the wait only restarts it.
    while (fd >= 0 && (result = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    held = fd >= 0 && result == 0;
}

MachineLock::~MachineLock() {
    if (fd >= 0) {
        close(fd);  // lets the lock go
    }
}
