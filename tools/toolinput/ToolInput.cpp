/*
 * Reads a whole file or stream into a vector under a byte cap, and lets a tool end with a message
 * when memory runs out. ToolReadInput opens the path, checks its type and size, reserves room and
 * fills the buffer block by block. Its ok flag carries a failure past the remaining steps to one
 * common end, where the descriptor is closed and the buffer emptied.
 */
#include "toolinput/ToolInput.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <exception>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kReadBlock = 65536;

// Grows the buffer by `count` bytes without letting an allocation failure escape.
bool Append(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count, std::string& error) {
    try {
        out.insert(out.end(), bytes, bytes + count);
    } catch (const std::exception&) {  // bad_alloc, or a length past what a vector holds
        error = "not enough memory to read it";
        return false;
    }
    return true;
}

// Room for the whole input up front, so that the buffer never moves while it fills: a regular file
// takes its size, a stream its cap (address space only until bytes arrive).
bool Reserve(std::vector<uint8_t>& out, uint64_t bytes, std::string& error) {
    try {
        out.reserve(static_cast<size_t>(bytes));
    } catch (const std::exception&) {
        error = "not enough memory to read it";
        return false;
    }
    return true;
}

const char* g_toolName = "tool";

// A new handler that returns makes operator new try again, so this one must end the process. _exit
// does so without running destructors or exit handlers, which might ask for memory again.
[[noreturn]] void OutOfMemory() {
    fprintf(stderr, "%s: not enough memory\n", g_toolName);
    _exit(1);
}

}  // namespace

void ToolExitWhenMemoryRunsOut(const char* tool) {
    // Only the pointer is kept, so the name must stay valid for the rest of the run, as a string
    // literal does.
    g_toolName = tool ? tool : "tool";
    std::set_new_handler(&OutOfMemory);
}

bool ToolReadInput(const char* path, uint64_t limit, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    const int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        error = std::string("cannot read the file (") + strerror(errno) + ")";
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        error = std::string("cannot read the file (") + strerror(errno) + ")";
    }
    if (ok && S_ISDIR(st.st_mode)) {
        error = "cannot read the file (a folder)";
        ok = false;
    }
    const bool regular = ok && S_ISREG(st.st_mode);
    if (regular && static_cast<uint64_t>(st.st_size) > limit) {
        error = ToolInputTooLarge(limit);
        ok = false;
    }
    // A pipe with a limit of 4 GiB is cut to a cap of 8 MiB, while one with a limit of 1000 bytes
    // keeps 1000. The flag also picks the message that names the right limit.
    const bool streamCapped = !regular && limit > kToolStreamMax;
    const uint64_t cap = streamCapped ? kToolStreamMax : limit;
    ok = ok && Reserve(out, regular ? static_cast<uint64_t>(st.st_size) : cap, error);
    uint8_t block[kReadBlock];
    // A regular file is held to the cap here as well, since it can grow after fstat. A read broken
    // off by a signal is simply repeated.
    while (ok) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::string("cannot read the file (") + strerror(errno) + ")";
            ok = false;
        } else if (n == 0) {
            break;
        } else if (static_cast<uint64_t>(out.size()) + static_cast<uint64_t>(n) > cap) {
            error = streamCapped ? ToolStreamTooLarge() : ToolInputTooLarge(cap);
            ok = false;
        } else {
            ok = Append(out, block, static_cast<size_t>(n), error);
        }
    }
    close(fd);
    if (!ok) {
        // Swapping with an empty vector gives the memory back; clear() would keep the reserved
        // capacity.
        std::vector<uint8_t>().swap(out);
    }
    return ok;
}

std::string ToolInputTooLarge(uint64_t limit) {
    char text[96];
    snprintf(text, sizeof text, "larger than the format's limit of %" PRIu64 " bytes", limit);
    return text;
}

std::string ToolStreamTooLarge() {
    char text[96];
    snprintf(text, sizeof text, "a device or pipe giving more than the %" PRIu64 " bytes a tool reads from one",
             kToolStreamMax);
    return text;
}
