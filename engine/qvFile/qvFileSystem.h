#pragma once
// The file system under the file library: paths in the Windows form ("C:\GAME\Data\a.bnk",
// "Data/Cars\x.bnk") are mapped onto the real folders. A drive letter names the root, "\" and "/"
// both separate, and each existing name is found without regard to case.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

constexpr size_t kFileSystemPathSize = 1024;  // a mapped path: never longer than the path it maps
constexpr size_t kFileSystemNameSize = 256;   // one folder entry's name and its zero

// Copies a text into a fixed field, cut to fit; the field always ends with a zero.
inline void qvFileCopyText(char* out, size_t size, const char* text) {
    if (!out || size == 0) {
        return;
    }
    const size_t length = text ? strnlen(text, size - 1) : 0;
    if (length) {
        memcpy(out, text, length);
    }
    out[length] = '\0';
}

// False when the mapped path would not fit; the names that do not exist yet are kept as given.
// A path that starts with a mounted drive name and a colon ("radio0:\x.station") is mapped under the
// folder mounted there.
bool qvFileSystemPath(const char* path, char* out, size_t size);

constexpr int kFileSystemMounts = 64;          // named drives mounted at once (a content pack's radio each)
constexpr size_t kFileSystemMountNameSize = 16;  // a drive name and its zero
// Mounts a folder of the real file system (an absolute path, or one qvFileSystemPath maps) as the
// named drive; a name already mounted is moved to the new folder. False, logging nothing, when the
// name or the folder is empty or too long, or kFileSystemMounts drives are mounted.
bool qvFileSystemMount(const char* drive, const char* folder);
void qvFileSystemUnmount(const char* drive);

struct qvFileSystemTime {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t fraction = 0;  // 100-nanosecond units within the second
};

struct qvFileSystemEntry {
    char name[kFileSystemNameSize] = {};
    bool folder = false;
    bool readOnly = false;
    uint64_t size = 0;
    qvFileSystemTime created;
    qvFileSystemTime written;
};

// Fills an entry for a mapped path (its name is the path's last segment).
bool qvFileSystemStat(const char* systemPath, qvFileSystemEntry& entry);
// Windows name patterns: "*" and "?" without regard to case; "*.*" also matches names without a dot.
bool qvFileSystemNameMatches(const char* pattern, const char* name);

// A listing of the entries that a pattern such as "C:\GAME\*.bnk" matches: "." and ".." first when
// they match, then the names in case-insensitive order.
class qvFileSystemFinder {
public:
    bool First(const char* pattern);
    bool Next();
    void Close();
    bool IsOpen() const { return open; }
    const qvFileSystemEntry& Current() const { return spilled ? entries[cursor] : few[cursor]; }

    // A search that finds at most this many entries (a name without wildcards finds one) keeps them
    // in the finder itself: opening a file allocates nothing.
    static constexpr size_t kInlineEntries = 4;

private:
    void Add(const qvFileSystemEntry& entry);

    qvFileSystemEntry few[kInlineEntries];
    std::vector<qvFileSystemEntry> entries;  // every entry once there are more than fit in few
    size_t count = 0;
    bool spilled = false;
    size_t cursor = 0;
    bool open = false;
};
