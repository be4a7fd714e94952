/*
 * Turns a path as a caller writes it into the canonical form "<DEVICE>DRIVE:\FOLDERS\name" and
 * finds the device that serves it. Devices sit in a linked list searched by name, brackets
 * included. A missing device, drive or folder is filled in from the current device, that device's
 * current drive and a small cache of folders. qvFileSetCurrentPath sets these defaults and
 * qvFileResolvePath reads them, both under one lock. The delete, resize and make-folder calls
 * resolve first, then hand the device the part after its bracketed name.
 */
#include "qvFile/qvFileDevice.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "qvFile/qvFileLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

qvFileDevice* g_deviceList = nullptr;

// An empty text marks a free entry. A used one holds a whole canonical folder, drive included,
// such as "<PC>C:\GAME\".
struct FolderCacheEntry {
    char text[kFilePathSize];
    uint32_t stamp;
};

struct FolderCache {
    FolderCacheEntry entries[kFileFolderCacheEntries];
    // Goes up before each use, so the first stamp given is 2 and a free entry, at 0, looks older
    // than a used one.
    uint32_t clock = 1;
    char currentDevice[kFileDeviceNameSize] = "<PC>";
};

FolderCache g_folders;
// The loader thread resolves paths while the main thread does: the cache and its clock are shared.
std::recursive_mutex g_foldersLock;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Appends to a canonical path; once something does not fit, the builder stays failed.
class PathBuilder {
public:
    explicit PathBuilder(char (&out)[kFilePathSize]) : text(out) { text[0] = '\0'; }

    void Append(const char* from, size_t count, bool upper) {
        // The sum may reach kFilePathSize - 1 at most, which leaves room for the zero. A piece
        // that does not fit is dropped whole.
        if (!ok || length + count >= static_cast<size_t>(kFilePathSize)) {
            ok = false;
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            const char c = from[i];
            text[length++] = upper ? static_cast<char>(toupper(static_cast<unsigned char>(c))) : c;
        }
        text[length] = '\0';
    }
    void Append(const char* from, bool upper = false) { Append(from, strlen(from), upper); }
    void Replace(const char* from) {
        length = 0;
        text[0] = '\0';
        Append(from);
    }
    void Truncate(size_t to) {
        length = to;
        text[length] = '\0';
    }

    char (&text)[kFilePathSize];
    size_t length = 0;
    bool ok = true;
};

// Length of an entry's text up to and including its ":", 0 without one.
size_t DrivePrefixLength(const char* text) {
    // The device name counts too: "<PC>C:\A" gives 6, while the native "C:\A" gives 2.
    const char* colon = strchr(text, ':');
    return colon ? static_cast<size_t>(colon - text) + 1 : 0;
}

FolderCacheEntry* FindFolderEntry(const char* deviceAndDrive, size_t length) {
    for (FolderCacheEntry& e : g_folders.entries) {
        // Comparing the lengths first keeps a shorter prefix from matching the start of a longer
        // one. The comparison is case-sensitive.
        if (e.text[0] && DrivePrefixLength(e.text) == length && strncmp(e.text, deviceAndDrive, length) == 0) {
            return &e;
        }
    }
    return nullptr;
}

// Empties the destination, so a half-built path never reaches the caller, and returns null for the
// resolver to pass on.
qvFileDevice* Fail(char (&destination)[kFilePathSize], const char* path, const char* reason) {
    destination[0] = '\0';
    qvDebugLog(qvFileGetLibrary(), "qvFileResolvePath(%s)=> %s\n", path ? path : "", reason);
    return nullptr;
}

// Appends the folder segments of [from, to): upper case, "." dropped, ".." climbs but never above
// the root (the first rootLength characters).
void AppendFolders(PathBuilder& out, const char* from, const char* to, size_t rootLength) {
    const char* p = from;
    while (p < to) {
        while (p < to && IsSeparator(*p)) {
            ++p;
        }
        const char* end = p;
        while (end < to && !IsSeparator(*end)) {
            ++end;
        }
        const size_t count = static_cast<size_t>(end - p);
        if (count == 0) {
            break;
        }
        if (count == 1 && p[0] == '.') {
            // dropped
        } else if (count == 2 && p[0] == '.' && p[1] == '.') {
            if (out.length > rootLength) {
                // With "<PC>C:\A\B\" (11 characters, root 7) the cut starts at 10, passes "B" and
                // stops at 9, leaving "<PC>C:\A\".
                size_t cut = out.length - 1;  // the trailing "\" of the last folder
                while (cut > rootLength && out.text[cut - 1] != '\\') {
                    --cut;
                }
                out.Truncate(cut);
            }
        } else {
            out.Append(p, count, true);
            out.Append("\\");
        }
        p = end;
    }
}

}  // namespace

// ---- the device base ----

void qvFileDevice::SetCurrentDrive(const char* path) {
    // Cleared first, so a path without a drive, or with one too long for the field, leaves the
    // device with no current drive.
    currentDrive[0] = '\0';
    const char* native = qvFileNativePart(path);
    const size_t length = DrivePrefixLength(native);
    if (length > 0 && length < sizeof currentDrive) {
        for (size_t i = 0; i < length; ++i) {
            currentDrive[i] = static_cast<char>(toupper(static_cast<unsigned char>(native[i])));
        }
        currentDrive[length] = '\0';
    }
}

int qvFileDevice::GetCurrentDrive(char* destination, int size) {
    if (!destination || size <= 0) {
        return 0;
    }
    snprintf(destination, static_cast<size_t>(size), "%s", currentDrive);
    // Counts what was written, so a buffer too small yields the shortened length.
    return static_cast<int>(strlen(destination));
}

// The links live in the file itself, so it must stay alive until RemovePending. New files go to
// the head, and adding a listed file again changes nothing.
void qvFileDevice::AddPending(qvFileDeviceFile& file) {
    if (file.onPendingList) {
        return;
    }
    file.pendingPrev = nullptr;
    file.pendingNext = pendingHead;
    if (pendingHead) {
        pendingHead->pendingPrev = &file;
    }
    pendingHead = &file;
    file.onPendingList = true;
}

void qvFileDevice::RemovePending(qvFileDeviceFile& file) {
    // Without this test a file already removed, whose links are both null, would set pendingHead
    // to null and drop the whole list.
    if (!file.onPendingList) {
        return;
    }
    if (file.pendingPrev) {
        file.pendingPrev->pendingNext = file.pendingNext;
    } else {
        pendingHead = file.pendingNext;
    }
    if (file.pendingNext) {
        file.pendingNext->pendingPrev = file.pendingPrev;
    }
    file.pendingPrev = file.pendingNext = nullptr;
    file.onPendingList = false;
}

bool qvFileDevice::PollCompletion(qvFileDeviceFile&, qvFileOperation&, bool& result) {
    // The base answers done and successful on the first call.
    result = true;
    return true;
}

// Only asynchronous and write access depend on a capability here; a request with neither bit
// passes.
bool qvFileDevice::CheckAccess(uint32_t access) const {
    if ((access & QV_FILE_ACCESS_ASYNC) && !(capabilities & QV_FILE_DEVICE_CAN_ASYNC)) {
        return false;
    }
    if ((access & QV_FILE_ACCESS_WRITE) && !(capabilities & QV_FILE_DEVICE_CAN_WRITE)) {
        return false;
    }
    return true;
}

qvFileDeviceFile* qvFileDevice::FirstFileWithWork() const {
    // Runs from the most recently added file. Files without work are skipped but stay listed.
    for (qvFileDeviceFile* f = pendingHead; f; f = f->pendingNext) {
        if (f->HasWork()) {
            return f;
        }
    }
    return nullptr;
}

// ---- the device list ----

bool qvFileRegisterDevice(qvFileDevice& device) {
    // Names must be unique regardless of case, since lookup goes by name alone. The list keeps a
    // pointer to the device, which must therefore outlive its registration.
    if (qvFileFindDevice(device.name)) {
        return false;
    }
    device.listPrev = nullptr;
    device.listNext = g_deviceList;
    if (g_deviceList) {
        g_deviceList->listPrev = &device;
    }
    g_deviceList = &device;
    return true;
}

void qvFileUnregisterDevice(qvFileDevice& device) {
    // Walking the list proves the device is on it; one that was never registered is left
    // untouched.
    for (qvFileDevice* d = g_deviceList; d; d = d->listNext) {
        if (d != &device) {
            continue;
        }
        if (d->listPrev) {
            d->listPrev->listNext = d->listNext;
        } else {
            g_deviceList = d->listNext;
        }
        if (d->listNext) {
            d->listNext->listPrev = d->listPrev;
        }
        d->listPrev = d->listNext = nullptr;
        return;
    }
}

qvFileDevice* qvFileFindDevice(const char* name) {
    for (qvFileDevice* d = g_deviceList; d && name; d = d->listNext) {
        if (strcasecmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}

qvFileDevice* qvFileFirstDevice() { return g_deviceList; }

// ---- paths ----

const char* qvFileNativePart(const char* canonical) {
    if (!canonical) {
        return "";
    }
    // Returns a pointer into the argument: "<PC>C:\A" gives "C:\A". Text without a closed bracket
    // comes back whole.
    const char* close = canonical[0] == '<' ? strchr(canonical, '>') : nullptr;
    return close ? close + 1 : canonical;
}

qvFileDevice* qvFileResolvePath(char (&destination)[kFilePathSize], const char* path, bool asFolder) {
    std::lock_guard<std::recursive_mutex> lock(g_foldersLock);
    const char* source = path ? path : "";
    PathBuilder out(destination);
    const char* rest = source;
    if (source[0] == '<') {
        const char* close = strchr(source, '>');
        if (!close) {
            return Fail(destination, source, "no closing '>'");
        }
        out.Append(source, static_cast<size_t>(close - source) + 1, true);
        rest = close + 1;
    } else {
        out.Append(g_folders.currentDevice);
    }
    // At this point the destination holds nothing but the bracketed device name, which is what the
    // lookup needs.
    qvFileDevice* device = out.ok ? qvFileFindDevice(destination) : nullptr;
    if (!device) {
        return Fail(destination, source, "unknown device");
    }
    // A raw name must end at its second "|". It takes no drive, folder or ".." handling and is
    // returned upper-cased.
    if (rest[0] == '|') {
        const char* close = strchr(rest + 1, '|');
        if (!close || close[1] != '\0') {
            return Fail(destination, source, "bad raw device name");
        }
        out.Append(rest, static_cast<size_t>(close - rest) + 1, true);
        return out.ok ? device : Fail(destination, source, "path too long");
    }
    if (const char* colon = strchr(rest, ':')) {
        out.Append(rest, static_cast<size_t>(colon - rest) + 1, true);
        rest = colon + 1;
    } else {
        out.Append(device->currentDrive, true);
    }
    const char* end = rest + strlen(rest);
    // As a folder, the whole rest goes through AppendFolders and ends in "\". Otherwise the text
    // after the last separator is the file name, which keeps its case.
    const char* fileName = end;
    if (!asFolder) {
        fileName = rest;
        for (const char* p = rest; *p; ++p) {
            fileName = IsSeparator(*p) ? p + 1 : fileName;
        }
    }
    // A leading separator starts at the root; otherwise the folder recorded for this device and
    // drive is put in front. With "<PC>C:\GAME\" recorded and <PC> current, "C:data\x.bin" becomes
    // "<PC>C:\GAME\DATA\x.bin".
    if (IsSeparator(rest[0])) {
        out.Append("\\");
    } else if (FolderCacheEntry* e = out.ok ? FindFolderEntry(destination, out.length) : nullptr) {
        // Being read counts as use, which protects the entry from being replaced soon.
        e->stamp = ++g_folders.clock;
        out.Replace(e->text);
    } else {
        out.Append("\\");
    }
    const char* colon = strchr(destination, ':');
    // The root includes its "\": 7 characters for "<PC>C:\", 5 for "<PC>\" when there is no drive.
    // ".." stops there.
    const size_t rootLength = colon ? static_cast<size_t>(colon - destination) + 2 : strlen(device->name) + 1;
    AppendFolders(out, rest, fileName, rootLength);
    out.Append(fileName);
    return out.ok ? device : Fail(destination, source, "path too long");
}

void qvFileRecordCurrentFolder(const char* canonicalFolder) {
    std::lock_guard<std::recursive_mutex> lock(g_foldersLock);
    const size_t prefix = DrivePrefixLength(canonicalFolder);
    // Without a ":" there is no key to file the folder under, so nothing is recorded.
    if (prefix == 0) {
        return;
    }
    FolderCacheEntry* entry = FindFolderEntry(canonicalFolder, prefix);
    const bool root = strcmp(canonicalFolder + prefix, "\\") == 0 || canonicalFolder[prefix] == '\0';
    // The root is what a lookup without an entry yields anyway, so the entry is freed instead of
    // stored.
    if (root) {
        if (entry) {
            entry->text[0] = '\0';
            entry->stamp = 0;
        }
        return;
    }
    if (!entry) {
        entry = &g_folders.entries[0];
        for (FolderCacheEntry& e : g_folders.entries) {
            // Picks the lowest stamp: a free entry if there is one, else the least recently used
            // folder.
            entry = e.stamp < entry->stamp ? &e : entry;
        }
    }
    snprintf(entry->text, sizeof entry->text, "%s", canonicalFolder);
    entry->stamp = ++g_folders.clock;
}

void qvFileResetCurrentFolders() {
    std::lock_guard<std::recursive_mutex> lock(g_foldersLock);
    // Also makes "<PC>" the current device again. The devices keep their own current drives.
    g_folders = FolderCache{};
}

bool qvFileSetCurrentPath(const char* path) {
    // Held across all the steps so that no other thread resolves a path between them; the calls
    // below take it again, hence a recursive mutex.
    std::lock_guard<std::recursive_mutex> lock(g_foldersLock);
    char canonical[kFilePathSize];
    qvFileDevice* device = qvFileResolvePath(canonical, path, true);
    // A path that does not resolve leaves the current device, drive and folder as they were.
    if (!device) {
        return false;
    }
    qvFileRecordCurrentFolder(canonical);
    snprintf(g_folders.currentDevice, sizeof g_folders.currentDevice, "%s", device->name);
    device->SetCurrentDrive(canonical);
    return true;
}

void qvFileResolveFolder(char (&destination)[kFilePathSize], const char* path) {
    // The device is not reported; on failure the destination is the empty string.
    qvFileResolvePath(destination, path, true);
}

bool qvFileDeleteFile(const char* path) {
    char canonical[kFilePathSize];
    qvFileDevice* device = qvFileResolvePath(canonical, path, false);
    // A failed resolve gives false without calling any device.
    return device && device->DeleteFile(qvFileNativePart(canonical));
}

bool qvFileSetFileSize(const char* path, uint32_t size) {
    char canonical[kFilePathSize];
    qvFileDevice* device = qvFileResolvePath(canonical, path, false);
    return device && device->SetFileSize(qvFileNativePart(canonical), size);
}

bool qvFileMakeFolder(const char* path, bool acceptExisting) {
    char canonical[kFilePathSize];
    // Resolved as a folder, so the last segment is upper-cased too and the device receives a path
    // ending in "\": "C:\data\new" arrives as "C:\DATA\NEW\".
    qvFileDevice* device = qvFileResolvePath(canonical, path, true);
    return device && device->MakeFolder(qvFileNativePart(canonical), acceptExisting);
}
