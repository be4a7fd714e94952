/*
 * Reads, writes, lists, sizes and deletes the files in a player's save items. The file operations
 * hand an item name and a lambda to WithItem, which runs the lambda on the long-lived object
 * `current` or on a temporary one bound for that call, and returns the caller's failure value when
 * no item is bound. BindSaveItem and UnbindSaveItem must be paired, because the save query binds
 * the same `current` object and a second binding is refused. File names given by a caller must
 * pass the plain-name check before they are used in an item.
 */
#include "data/GSFileSaves.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvFile/qvFile.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr const char* kAnyFile = "*";
constexpr const char* kNewFileSuffix = ".new";

bool IsDotEntry(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Item and file names stay inside their folder, by the rule profile names follow.
bool IsPlainName(const char* name) { return qvFileIsPlainName(name); }

}  // namespace

GSFileSaves& GetFileSaves() {
    static GSFileSaves saves;
    return saves;
}

GSFileSaves::GSFileSaves() : mutex("SaveQuery mutex") {
    current.SetUseDevicePaths(false);
    ClearSave();
}

// Buffers still queued are discarded unwritten here, and the owned ones are freed.
GSFileSaves::~GSFileSaves() { DropSaveBuffers(); }

bool GSFileSaves::IsCurrent(const char* item) const { return item && strcmp(item, kSaveItemCurrent) == 0; }

bool GSFileSaves::BindItem(qvFileDirectAccess& object, const char* item) {
    object.SetUseDevicePaths(false);
    // The length test comes second, so strlen runs only on a name that passed IsPlainName. The
    // name must be shorter than kFileItemNameSize, which leaves room for its terminator in a
    // buffer of that size.
    if (!IsPlainName(item) || strlen(item) >= static_cast<size_t>(kFileItemNameSize)) {
        QV_LOG_ERR(g_gameLibrary, "GSFileSaves: \"%s\" is not a save item name (kFileItemNameSize=%d)", item ? item : "",
                   kFileItemNameSize);
        return false;
    }
    if (!object.SetStorageItem(qvFileGetProfileManager()->GetSelectedId(), QV_STORAGE_SAVEGAME, item)) {
        object.ClearStorageItem();
        return false;
    }
    return true;
}

// The type of `failure` fixes Result, which is why callers pass int32_t{0} or uint32_t{0} rather
// than a bare 0. The template is defined in this unit and takes lambdas, so it can only be used
// from here.
template <class Result, class Operation>
Result GSFileSaves::WithItem(const char* item, Result failure, Operation operation) {
    if (IsCurrent(item)) {
        return current.IsBound() ? operation(current) : failure;
    }
    qvFileDirectAccess object;
    if (!BindItem(object, item)) {
        return failure;
    }
    // This cleanup covers the temporary object only. On "CURRENT" nothing is closed afterwards, so
    // an operation has to close the file or search it opened before it returns.
    const Result result = operation(object);
    object.Close();
    object.FindClose();
    object.ClearStorageItem();
    return result;
}

bool GSFileSaves::BindSaveItem(const char* item) {
    if (!item || IsCurrent(item) || current.IsBound()) {
        return false;
    }
    return BindItem(current, item);
}

void GSFileSaves::UnbindSaveItem() {
    current.Close();
    current.FindClose();
    current.ClearStorageItem();
}

int32_t GSFileSaves::ProbeSaveItem(const char* item) {
    if (!HasSaveItem(item, 1)) {
        return 1;
    }
    // For an item that exists, 2 is also the answer while `current` is already bound, because
    // BindSaveItem refuses a second binding. WriteRecords depends on that.
    if (!BindSaveItem(item)) {
        return 2;
    }
    UnbindSaveItem();
    return 3;
}

bool GSFileSaves::HasSaveItem(const char* prefix, int32_t mode) {
    if (mode != 1) {
        return false;
    }
    // Existence is all that matters, so a list of one record is enough.
    qvFileDirectAccess lister;
    lister.SetUseDevicePaths(false);
    qvFileStorageItemRecord found;
    int32_t count = 0;
    return lister.ListStorageItems(qvFileGetProfileManager()->GetSelectedId(), 0, QV_STORAGE_SAVEGAME, prefix, nullptr,
                                   1, &found, &count) &&
           count > 0;
}

bool GSFileSaves::WriteItemFile(qvFileDirectAccess& item, const char* file, const void* buffer, uint32_t size) {
    if (!IsPlainName(file) || (!buffer && size > 0)) {
        QV_LOG_ERR(g_gameLibrary, "GSFileSaves: \"%s\" is not a file name", file ? file : "");
        return false;
    }
    char fresh[kFilePathSize];
    // snprintf returns the length it wanted, so a result of sizeof fresh or more means a cut name,
    // and Open is then skipped. For "commondt.sav" the new file is "commondt.sav.new".
    if (snprintf(fresh, sizeof fresh, "%s%s", file, kNewFileSuffix) >= static_cast<int>(sizeof fresh) ||
        !item.Open(fresh, false, true)) {
        QV_LOG_ERR(g_gameLibrary, "GSFileSaves: cannot create \"%s\" in \"%s\"", fresh, item.GetItemFolder());
        return false;
    }
    // A size of 0 skips Write and leaves an empty file, which is a valid result. A failing Close
    // counts as a failed write, so the old file is not replaced.
    const bool written = size == 0 || item.Write(buffer, size) == size;
    const bool closed = item.Close();
    char from[kFileSystemPathSize];
    char to[kFileSystemPathSize];
    char path[kFileItemFolderSize + kFilePathSize];
    bool renamed = false;
    if (written && closed) {
        // rename needs file system paths, so both names are mapped first. `path` serves twice:
        // `from` has to be filled before `path` is rebuilt for the final name.
        snprintf(path, sizeof path, "%s%s", item.GetItemFolder(), fresh);
        const bool fromMapped = qvFileSystemPath(path, from, sizeof from);
        snprintf(path, sizeof path, "%s%s", item.GetItemFolder(), file);
        renamed = fromMapped && qvFileSystemPath(path, to, sizeof to) && rename(from, to) == 0;
    }
    if (!renamed) {
        QV_LOG_ERR(g_gameLibrary, "GSFileSaves: \"%s\" not written in \"%s\" (%s); the previous copy is kept", file,
                   item.GetItemFolder(), strerror(errno));
        // Removes the partial new file, so that it does not turn up in later listings of the item.
        item.Delete(fresh);
    }
    return renamed;
}

bool GSFileSaves::WriteProfileFile(const char* item, const char* file, const void* buffer, uint32_t size) {
    return WithItem(item, false, [&](qvFileDirectAccess& object) { return WriteItemFile(object, file, buffer, size); });
}

bool GSFileSaves::ReadProfileFileInto(const char* item, const char* file, void* buffer, uint32_t capacity,
                                      uint32_t* outCount) {
    // Zeroed before the item is bound, so the count is defined even when the lambda never runs.
    if (outCount) {
        *outCount = 0;
    }
    return WithItem(item, false, [&](qvFileDirectAccess& object) {
        return IsPlainName(file) && object.ReadFileAt(file, buffer, capacity, 0, outCount);
    });
}

namespace {

// The whole file into a buffer of exactly its size from the global heap.
bool ReadWhole(qvFileDirectAccess& object, const char* file, uint8_t** outBuffer, uint32_t* outSize) {
    if (!outBuffer || !IsPlainName(file) || !object.Open(file, true, false)) {
        return false;
    }
    const uint32_t size = object.GetSize();
    // An empty file still gets a one-byte allocation, so success comes with a non-null buffer that
    // the caller frees. The out parameters are set only after a full read.
    uint8_t* buffer = static_cast<uint8_t*>(qvMemAlloc(size ? size : 1));
    const bool read = buffer && object.Read(buffer, size) == size;
    object.Close();
    if (!read) {
        qvMemFree(buffer);
        return false;
    }
    *outBuffer = buffer;
    if (outSize) {
        *outSize = size;
    }
    return true;
}

}  // namespace

bool GSFileSaves::ReadProfileFile(const char* item, const char* file, uint8_t** outBuffer, uint32_t* outSize) {
    return WithItem(item, false, [&](qvFileDirectAccess& object) { return ReadWhole(object, file, outBuffer, outSize); });
}

// Counts from 0 and skips dot entries without advancing the index: for ".", "..", "a", "b", n = 1
// gives "b". A negative n or one past the end gives null. The search is left open, so the caller
// must call FindClose once it has finished with the entry.
const qvFileEntryRecord* GSFileSaves::FindNth(qvFileDirectAccess& object, int32_t n, const char* pattern) {
    int32_t index = 0;
    for (const qvFileEntryRecord* entry = object.FindFirst(pattern ? pattern : kAnyFile); entry; entry = object.FindNext()) {
        if (!IsDotEntry(entry->name) && index++ == n) {
            return entry;
        }
    }
    return nullptr;
}

bool GSFileSaves::ReadProfileFileByIndex(const char* item, int32_t n, const char* pattern, uint8_t** outBuffer,
                                         uint32_t* outSize) {
    return WithItem(item, false, [&](qvFileDirectAccess& object) {
        const qvFileEntryRecord* entry = FindNth(object, n, pattern);
        char name[kFilePathSize];
        // The name is copied while the search is open. After FindClose the entry pointer is only
        // tested for null, not read.
        snprintf(name, sizeof name, "%s", entry ? entry->name : "");
        object.FindClose();
        return entry && ReadWhole(object, name, outBuffer, outSize);
    });
}

bool GSFileSaves::DeleteProfileFile(const char* item, const char* file) {
    return WithItem(item, false, [&](qvFileDirectAccess& object) { return IsPlainName(file) && object.Delete(file); });
}

bool GSFileSaves::DeleteProfileFileByIndex(const char* item, int32_t n, const char* pattern) {
    return WithItem(item, false, [&](qvFileDirectAccess& object) {
        // Each call lists the item afresh, so deleting a file can change which file a later index
        // refers to.
        const qvFileEntryRecord* entry = FindNth(object, n, pattern);
        char name[kFilePathSize];
        snprintf(name, sizeof name, "%s", entry ? entry->name : "");
        object.FindClose();
        return entry && object.Delete(name);
    });
}

int32_t GSFileSaves::CountProfileFiles(const char* item, const char* pattern) {
    return WithItem(item, int32_t{0}, [&](qvFileDirectAccess& object) {
        int32_t count = 0;
        for (const qvFileEntryRecord* e = object.FindFirst(pattern ? pattern : kAnyFile); e; e = object.FindNext()) {
            count += IsDotEntry(e->name) ? 0 : 1;
        }
        object.FindClose();
        return count;
    });
}

uint32_t GSFileSaves::GetProfileFileSize(const char* item, const char* file) {
    return WithItem(item, uint32_t{0}, [&](qvFileDirectAccess& object) {
        // Returns 0 for a missing file, a refused name and an empty file alike; a caller cannot
        // tell them apart.
        if (!IsPlainName(file) || !object.Open(file, true, false)) {
            return uint32_t{0};
        }
        const uint32_t size = object.GetSize();
        object.Close();
        return size;
    });
}

uint32_t GSFileSaves::GetSaveItemSize(const char* item) {
    if (IsCurrent(item)) {
        return 0;
    }
    return WithItem(item, uint32_t{0}, [&](qvFileDirectAccess& object) {
        uint32_t total = 0;
        for (const qvFileEntryRecord* e = object.FindFirst(kAnyFile); e; e = object.FindNext()) {
            total += IsDotEntry(e->name) ? 0 : e->size;
        }
        object.FindClose();
        return total;
    });
}

bool GSFileSaves::GetProfileFileInfo(const char* item, int32_t n, const char* pattern, qvFileEntryRecord* out) {
    if (!IsCurrent(item) || !out) {
        return false;
    }
    return WithItem(item, false, [&](qvFileDirectAccess& object) {
        const qvFileEntryRecord* entry = FindNth(object, n, pattern);
        // The record is copied out before FindClose ends the search it came from.
        if (entry) {
            *out = *entry;
        }
        object.FindClose();
        return entry != nullptr;
    });
}

bool GSFileSaves::GetProfileFileName(const char* item, int32_t n, const char* pattern, char* out, uint32_t size) {
    if (!IsCurrent(item) || !out || size == 0) {
        return false;
    }
    return WithItem(item, false, [&](qvFileDirectAccess& object) {
        const qvFileEntryRecord* entry = FindNth(object, n, pattern);
        if (entry) {
            qvFileCopyText(out, size, entry->name);
        }
        object.FindClose();
        return entry != nullptr;
    });
}

bool GSFileSaves::MakeFreeProfileFileName(const char* item, const char* extension, char* out, uint32_t size) {
    if (!IsCurrent(item) || !out || size == 0 || !extension) {
        return false;
    }
    return WithItem(item, false, [&](qvFileDirectAccess& object) {
        // Tries "0.<extension>", "1.<extension>" and so on; with "0.sav" and "1.sav" present the
        // result is "2.sav". The extension is passed without its dot. No file is created, so a
        // second call returns the same name until something is written under it.
        for (int32_t number = 0; number < kFreeFileNameTries; ++number) {
            char name[kFilePathSize];
            snprintf(name, sizeof name, "%d.%s", number, extension);
            if (!object.Exists(name)) {
                qvFileCopyText(out, size, name);
                return true;
            }
        }
        QV_LOG_ERR(g_gameLibrary, "GSFileSaves: no free name among kFreeFileNameTries=%d", kFreeFileNameTries);
        return false;
    });
}
