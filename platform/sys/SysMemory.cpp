// Physical memory from /proc/meminfo.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/SysInfo.h"

namespace {

constexpr size_t kMemInfoSize = 8192;  // the whole of /proc/meminfo is about 1.5 KB

// The "<key>: <n> kB" line's value in bytes; false when the key is not at a line start.
bool ReadKilobytes(const char* text, const char* key, uint64_t* bytes) {
    const size_t keyLength = strlen(key);
    const char* line = text;
    while (line && *line) {
        if (strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            char* end = nullptr;
            const unsigned long long kilobytes = strtoull(line + keyLength + 1, &end, 10);
            if (end == line + keyLength + 1) {
                return false;
            }
            *bytes = static_cast<uint64_t>(kilobytes) * 1024u;
            return true;
        }
        line = strchr(line, '\n');
        if (line) {
            ++line;
        }
    }
    return false;
}

}  // namespace

bool SysParseMemInfo(const char* text, SysMemoryStatus* status) {
    SysMemoryStatus parsed;
    if (!text || !ReadKilobytes(text, "MemTotal", &parsed.totalPhysical)) {
        return false;
    }
    // Kernels before 3.14 have no MemAvailable; free memory is the nearest figure there.
    if (!ReadKilobytes(text, "MemAvailable", &parsed.availablePhysical)) {
        ReadKilobytes(text, "MemFree", &parsed.availablePhysical);
    }
    *status = parsed;
    return true;
}

bool SysGetMemoryStatus(SysMemoryStatus* status) {
    char text[kMemInfoSize];
    size_t length = 0;
    if (FILE* file = fopen("/proc/meminfo", "r")) {
        length = fread(text, 1, sizeof text - 1, file);
        fclose(file);
    }
    text[length] = '\0';
    if (SysParseMemInfo(text, status)) {
        return true;
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long available = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return false;
    }
    status->totalPhysical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    status->availablePhysical = available > 0 ? static_cast<uint64_t>(available) * static_cast<uint64_t>(pageSize) : 0;
    return true;
}
