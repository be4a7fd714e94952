// The name of the user running the program.

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sys/SysInfo.h"

namespace {
// Finds the user's login name by real user id, falling back to the environment, and copies it into
// the caller's buffer.
constexpr size_t kPasswdBufferSize = 4096;  // one password-database entry
}  // namespace

bool SysGetUserName(char* out, size_t size) {
    if (!out || size == 0) {
        return false;
    }
    out[0] = '\0';
    const char* name = nullptr;
    passwd entry;
    passwd* found = nullptr;
    char buffer[kPasswdBufferSize];
    // A missing entry also returns 0, with found null. The name points into the local buffer, so
    // it is copied out before returning.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name) {
        name = found->pw_name;
    } else {
        name = getenv("USER");
    }
    if (!name || name[0] == '\0') {
        return false;
    }
    snprintf(out, size, "%s", name);
    return true;
}
