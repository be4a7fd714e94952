/*
 * Turns Windows-form paths into paths of the real file system and lists folders by wildcard. A
 * path goes first through the table of named drives, which one mutex guards, and then through
 * MapPath, which rebuilds it segment by segment and asks the disk for the true spelling of the
 * names. The finder maps the folder part of its pattern that way, reads the whole folder, and
 * keeps and sorts the matches, so stepping through the results touches no disk.
 */
#include "qvFile/qvFileSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// One row of the drive table. An empty drive name marks the row as free, so no separate count is
// kept.
struct Mount {
    char drive[kFileSystemMountNameSize] = {};
    char folder[kFileSystemPathSize] = {};
};

std::mutex g_mountsLock;
Mount g_mounts[kFileSystemMounts];

// True when a segment of the path is "..".
bool ClimbsUp(const char* path) {
    // Only a segment of exactly two dots counts: "a\..\b" is caught, while "a..b" and "..." pass.
    for (const char* p = path; *p;) {
        while (IsSeparator(*p)) {
            ++p;
        }
        const char* end = p;
        while (*end && !IsSeparator(*end)) {
            ++end;
        }
        if (end - p == 2 && p[0] == '.' && p[1] == '.') {
            return true;
        }
        p = end;
    }
    return false;
}

// The folder mounted as the drive the path starts with ("name:"), copied out; false when none.
bool MountedFolder(const char* path, char (&folder)[kFileSystemPathSize], const char** rest) {
    const char* colon = strchr(path, ':');
    if (!colon || colon == path || static_cast<size_t>(colon - path) >= kFileSystemMountNameSize) {
        return false;
    }
    const size_t length = static_cast<size_t>(colon - path);
    // The folder is copied out under the lock, because another thread may remount or clear the row
    // once it is released.
    std::lock_guard<std::mutex> lock(g_mountsLock);
    for (const Mount& m : g_mounts) {
        // Comparing the lengths as well keeps "radio1:" from matching a drive named "radio10".
        if (m.drive[0] && strlen(m.drive) == length && strncasecmp(m.drive, path, length) == 0) {
            memcpy(folder, m.folder, sizeof folder);
            *rest = colon + 1;
            return true;
        }
    }
    return false;
}

// Appends text to a fixed buffer; false when it does not fit.
bool Append(char* out, size_t size, size_t& length, const char* text, size_t count) {
    // The extra 1 is the closing zero: a buffer of 8 takes seven characters. On false the text
    // built so far stays.
    if (length + count + 1 > size) {
        return false;
    }
    memcpy(out + length, text, count);
    length += count;
    out[length] = '\0';
    return true;
}

// The real name of a folder entry: the exact name when it exists, else the smallest name that
// equals it without regard to case. False when no entry matches.
bool FindRealName(const char* folder, const char* name, char (&real)[kFileSystemNameSize]) {
    char candidate[kFileSystemPathSize];
    snprintf(candidate, sizeof candidate, "%s%s", folder, name);
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as an existing
    // name.
    if (lstat(candidate, &st) == 0) {
        qvFileCopyText(real, sizeof real, name);
        return true;
    }
    // opendir fails on an empty name, so an empty folder text has to become ".".
    DIR* dir = opendir(folder[0] ? folder : ".");
    if (!dir) {
        return false;
    }
    bool found = false;
    while (const dirent* e = readdir(dir)) {
        // readdir promises no order. Taking the smallest name by strcmp makes the choice
        // repeatable: with "Data" and "DATA" on disk, "data" finds "DATA".
        if (strcasecmp(e->d_name, name) == 0 && (!found || strcmp(e->d_name, real) < 0)) {
            snprintf(real, sizeof real, "%s", e->d_name);
            found = true;
        }
    }
    closedir(dir);
    return found;
}

// Splits a timestamp into UTC fields. tm counts years from 1900 and months from 0, and 123456789
// ns becomes a fraction of 1234567. A time gmtime_r cannot convert comes back with all fields
// zero.
qvFileSystemTime ToTime(const struct statx_timestamp& ts) {
    qvFileSystemTime out;
    const time_t seconds = static_cast<time_t>(ts.tv_sec);
    struct tm t;
    if (!gmtime_r(&seconds, &t)) {
        return out;
    }
    out.year = static_cast<uint16_t>(t.tm_year + 1900);
    out.month = static_cast<uint8_t>(t.tm_mon + 1);
    out.day = static_cast<uint8_t>(t.tm_mday);
    out.hour = static_cast<uint8_t>(t.tm_hour);
    out.minute = static_cast<uint8_t>(t.tm_min);
    out.second = static_cast<uint8_t>(t.tm_sec);
    out.fraction = ts.tv_nsec / 100;
    return out;
}

// Matches without recursion by remembering only the last "*". On a mismatch that star takes one
// more character and matching resumes after it: "*.bnk" against "a.b.bnk" fails at the first dot,
// then succeeds at the second. Earlier stars need no retry.
bool GlobMatch(const char* p, const char* n) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p == '?' || (*p && toupper(static_cast<unsigned char>(*p)) == toupper(static_cast<unsigned char>(*n)))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') {
        ++p;
    }
    return *p == '\0';
}

// Names that differ only in case are settled by strcmp, so "A" comes before "a" and the sorted
// order does not depend on the order readdir gave.
bool OrderEntries(const qvFileSystemEntry& a, const qvFileSystemEntry& b) {
    const bool aDots = strcmp(a.name, ".") == 0 || strcmp(a.name, "..") == 0;
    const bool bDots = strcmp(b.name, ".") == 0 || strcmp(b.name, "..") == 0;
    if (aDots != bDots) {
        return aDots;
    }
    const int c = strcasecmp(a.name, b.name);
    return c != 0 ? c < 0 : strcmp(a.name, b.name) < 0;
}

}  // namespace

// Lengths are checked up front because qvFileCopyText would cut a long name without a sign. A
// colon is refused since MountedFolder ends the drive name at the first one.
bool qvFileSystemMount(const char* drive, const char* folder) {
    if (!drive || !folder || !drive[0] || !folder[0] || strlen(drive) >= kFileSystemMountNameSize ||
        strlen(folder) >= kFileSystemPathSize || strchr(drive, ':')) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mountsLock);
    Mount* free = nullptr;
    for (Mount& m : g_mounts) {
        if (m.drive[0] && strcasecmp(m.drive, drive) == 0) {
            free = &m;
            break;
        }
        // The search goes on after a free row is found: the same name may sit in a later row, and
        // using the free one would mount it twice.
        if (!m.drive[0] && !free) {
            free = &m;
        }
    }
    if (!free) {
        return false;
    }
    qvFileCopyText(free->drive, sizeof free->drive, drive);
    qvFileCopyText(free->folder, sizeof free->folder, folder);
    return true;
}

void qvFileSystemUnmount(const char* drive) {
    if (!drive) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_mountsLock);
    for (Mount& m : g_mounts) {
        if (m.drive[0] && strcasecmp(m.drive, drive) == 0) {
            m = Mount{};
        }
    }
}

namespace {

bool MapPath(const char* path, char* out, size_t size, bool followMounts);

}  // namespace

bool qvFileSystemPath(const char* path, char* out, size_t size) { return MapPath(path, out, size, true); }

namespace {

// A mounted folder is taken as it stands: it does not go through the mounts again.
bool MapPath(const char* path, char* out, size_t size, bool followMounts) {
    if (!path || !out || size == 0) {
        return false;
    }
    char mounted[kFileSystemPathSize];
    const char* rest = nullptr;
    // Mounts are tried before drive letters, so a drive mounted as "C" takes over paths that start
    // with "C:".
    if (followMounts && MountedFolder(path, mounted, &rest)) {
        // The mounted folder, then the rest of the path under it: never above it.
        char joined[2 * kFileSystemPathSize];
        if (ClimbsUp(rest) || snprintf(joined, sizeof joined, "%s/%s", mounted, rest) >= static_cast<int>(sizeof joined)) {
            out[0] = '\0';
            return false;
        }
        // The second pass ignores mounts, which ends the recursion even when the folder's own text
        // starts with a mounted name. The doubled separator in "folder/\x.station" is collapsed
        // there.
        return MapPath(joined, out, size, false);
    }
    out[0] = '\0';
    size_t length = 0;
    const char* p = path;
    bool absolute = false;
    // The letter itself is dropped, and the path is absolute even without a separator: "C:\GAME"
    // and "C:GAME" both give "/GAME".
    if (isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        p += 2;
        absolute = true;
    }
    if (IsSeparator(*p)) {
        absolute = true;
    }
    if (absolute && !Append(out, size, length, "/", 1)) {
        return false;
    }
    // Once one name is missing, nothing below it can exist, so the remaining names are kept as
    // given without a disk search.
    bool parentExists = true;
    while (*p) {
        while (IsSeparator(*p)) {
            ++p;
        }
        if (!*p) {
            break;
        }
        const char* end = p;
        while (*end && !IsSeparator(*end)) {
            ++end;
        }
        const size_t count = static_cast<size_t>(end - p);
        if (count >= kFileSystemNameSize) {
            return false;
        }
        char name[kFileSystemNameSize];
        memcpy(name, p, count);
        name[count] = '\0';
        const bool dots = strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
        if (!dots && parentExists) {
            char real[kFileSystemNameSize];
            if (FindRealName(out, name, real)) {
                // The real name differs only in case, so it has the same length and count still
                // holds.
                memcpy(name, real, count);
            } else {
                parentExists = false;
            }
        }
        if (!Append(out, size, length, name, count)) {
            return false;
        }
        // A separator is added only where the input had one, so a folder path with a closing
        // separator keeps it, which FindRealName and the finder rely on when joining names.
        if (*end && !Append(out, size, length, "/", 1)) {
            return false;
        }
        p = end;
    }
    return true;
}

}  // namespace

bool qvFileSystemStat(const char* systemPath, qvFileSystemEntry& entry) {
    entry = qvFileSystemEntry{};
    struct statx st;
    // With no flags statx follows links, so the entry describes the target, and a link without one
    // fails.
    if (statx(AT_FDCWD, systemPath, 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        return false;
    }
    const char* slash = strrchr(systemPath, '/');
    snprintf(entry.name, sizeof entry.name, "%s", slash ? slash + 1 : systemPath);
    entry.folder = S_ISDIR(st.stx_mode);
    entry.readOnly = (st.stx_mode & S_IWUSR) == 0;
    entry.size = entry.folder ? 0 : st.stx_size;
    entry.written = ToTime(st.stx_mtime);
    // Not every file system records a creation time. The returned mask tells, and the write time
    // stands in when it is absent.
    entry.created = (st.stx_mask & STATX_BTIME) ? ToTime(st.stx_btime) : entry.written;
    return true;
}

bool qvFileSystemNameMatches(const char* pattern, const char* name) {
    if (GlobMatch(pattern, name)) {
        return true;
    }
    const size_t length = strlen(pattern);
    // "*.*" fails on "README" for want of a dot, so the ".*" is cut off and the stem "*" is tried.
    // "data.*" finds "data" the same way.
    if (length >= 2 && strcmp(pattern + length - 2, ".*") == 0 && !strchr(name, '.')) {
        char stem[kFileSystemNameSize];
        if (length - 2 >= sizeof stem) {
            return false;
        }
        memcpy(stem, pattern, length - 2);
        stem[length - 2] = '\0';
        return GlobMatch(stem, name);
    }
    return false;
}

// Runs the whole search at once and closes the folder before returning. True means at least one
// match, and only then may Current be read.
bool qvFileSystemFinder::First(const char* pattern) {
    Close();
    if (!pattern) {
        return false;
    }
    const char* slash = pattern;
    for (const char* p = pattern; *p; ++p) {
        slash = IsSeparator(*p) ? p + 1 : slash;
    }
    // With no separator, as in "C:*.bnk", the drive prefix still belongs to the folder part and
    // must not reach the name pattern.
    if (isalpha(static_cast<unsigned char>(pattern[0])) && pattern[1] == ':' && slash < pattern + 2) {
        slash = pattern + 2;
    }
    char folder[kFileSystemPathSize];
    const size_t folderLength = static_cast<size_t>(slash - pattern);
    if (folderLength >= sizeof folder) {
        return false;
    }
    memcpy(folder, pattern, folderLength);
    folder[folderLength] = '\0';
    char systemFolder[kFileSystemPathSize];
    if (!qvFileSystemPath(folder, systemFolder, sizeof systemFolder)) {
        return false;
    }
    DIR* dir = opendir(systemFolder[0] ? systemFolder : ".");
    if (!dir) {
        return false;
    }
    while (const dirent* e = readdir(dir)) {
        if (!qvFileSystemNameMatches(slash, e->d_name)) {
            continue;
        }
        char full[kFileSystemPathSize];
        const int n = snprintf(full, sizeof full, "%s%s%s", systemFolder,
                               (systemFolder[0] && systemFolder[strlen(systemFolder) - 1] != '/') ? "/" : "", e->d_name);
        qvFileSystemEntry entry;
        // An entry that vanished since readdir, or whose full path does not fit, is left out
        // without failing the search.
        if (n > 0 && static_cast<size_t>(n) < sizeof full && qvFileSystemStat(full, entry)) {
            snprintf(entry.name, sizeof entry.name, "%s", e->d_name);
            Add(entry);
        }
    }
    closedir(dir);
    // Chosen only after the last Add, since adding may move the entries from few into the vector
    // or reallocate it.
    qvFileSystemEntry* begin = spilled ? entries.data() : few;
    std::sort(begin, begin + count, OrderEntries);
    open = count > 0;
    cursor = 0;
    return open;
}

// The fifth entry moves the first four into the vector. From then on few is stale and Current
// reads the vector alone.
void qvFileSystemFinder::Add(const qvFileSystemEntry& entry) {
    if (!spilled && count == kInlineEntries) {
        entries.assign(few, few + count);
        spilled = true;
    }
    if (spilled) {
        entries.push_back(entry);
    } else {
        few[count] = entry;
    }
    ++count;
}

// At the end the cursor stays put, so Current still gives the last entry: three matches allow two
// successful calls.
bool qvFileSystemFinder::Next() {
    if (!open || cursor + 1 >= count) {
        return false;
    }
    ++cursor;
    return true;
}

void qvFileSystemFinder::Close() {
    entries.clear();
    count = 0;
    spilled = false;
    cursor = 0;
    open = false;
}
