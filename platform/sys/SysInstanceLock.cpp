// The named single-instance lock: a file in the per-user folder held with flock until the process ends.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sys/SysInfo.h"

SysInstanceResult SysAcquireInstanceLock(const char* name) {
    char folder[kSysPathSize];
    char path[kSysPathSize];
    if (!name || !name[0] || !SysGetUserFolder(folder, sizeof folder)) {
        return kSysInstanceFailed;
    }
    const int length = snprintf(path, sizeof path, "%s/%s.lock", folder, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        return kSysInstanceFailed;
    }
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return kSysInstanceFailed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? kSysInstanceAlreadyExists : kSysInstanceFailed;
    }
    // The descriptor stays open on purpose: the lock lives as long as the process.
    return kSysInstanceAcquired;
}
