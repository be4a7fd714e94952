/*
 * Keeps the table of file maps that tells the file service where a named file is found.
 * LoadDataFolderMap fills the data slot, RescanContentPacks fills the pack slots from the
 * installed packs that pass the content check, and both go through LoadMap. SearchAllMaps then
 * looks a name up across the slots and picks the entry with the highest revision. A refresh is
 * requested by setting refreshState and carried out by RunRefresh over two calls, with the data
 * map loaded before the packs.
 */
#include <cstdio>
#include <cstring>

#include "data/GSFile.h"
#include "data/GSFileLocal.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvFile.h"
#include "qvFile/qvFileInnerPath.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr const char* kDataMapName = "bnk1";
constexpr const char* kPackMapName = "CarPack.map";
constexpr const char* kPackArchiveName = "CarPack.big";
constexpr const char* kPackDeviceName = "filemap";

// Revision messages go where the network log would print them.
void NetLog(const char* format, uint32_t revision, int32_t slot) {
    qvDebugLog(g_gameLibrary, format, static_cast<unsigned>(revision), static_cast<int>(slot));
}

// The bound pack's folder against the profile's packs folder.
bool PackFolderStaysInside(const qvFileDirectAccess& file, const char* profileName) {
    // A path too long for the buffer counts as outside: a cut path could name another folder.
    char packs[kFilePathSize + kFileSystemNameSize];
    if (!profileName ||
        snprintf(packs, sizeof packs, "%s/%s/", file.kindFolder, profileName) >= static_cast<int>(sizeof packs)) {
        return false;
    }
    return qvFilePackFolderStaysInside(packs, file.GetItemFolder());
}

}  // namespace

// A pack whose folder links out of the packs folder binds nothing: none of its files is read.
bool GSFileBindPack(qvFileDirectAccess& file, const qvFileStorageItemRecord& pack) {
    file.SetUseDevicePaths(false);
    qvFileProfileManager* profiles = qvFileGetProfileManager();
    const uint64_t profile = profiles->GetSelectedId();
    if (!file.SetStorageItem(profile, pack.kind, pack.folderName, kPackDeviceName)) {
        return false;
    }
    // Only marketplace packs have their folder checked. On a refusal the binding is undone, so the
    // caller cannot open anything through `file`.
    if (pack.kind == QV_STORAGE_MARKETPLACE && !PackFolderStaysInside(file, profiles->GetNameOfId(profile))) {
        file.ClearStorageItem();
        return false;
    }
    return true;
}

// Clears `first` and every slot after it, not just one. It takes no lock itself; the callers here
// hold mapLock.
void GSFile::EmptyMaps(int32_t first) {
    for (int32_t slot = first; slot < kFileMapSlots; ++slot) {
        maps[slot].Empty();
    }
}

int32_t GSFile::LoadMap(int32_t first, int32_t end, const qvFileStorageItemRecord* storage, const char* mapPath,
                        const char* archive, const char* prefix, bool useDevicePaths) {
    qvSysMutexLock hold(mapLock);
    int32_t slot = -1;
    // With end <= first the caller means exactly slot `first`, even if it is in use. Otherwise the
    // first free slot in [first, end) is taken: for 2 to 5 with slot 2 in use, that is slot 3. A
    // slot outside the table gives -1.
    if (end <= first) {
        slot = first >= 0 && first < kFileMapSlots ? first : -1;
    } else {
        for (int32_t s = first; s < end && s < kFileMapSlots && slot < 0; ++s) {
            slot = maps[s].IsFree() ? s : -1;
        }
    }
    if (slot < 0) {
        return -1;
    }
    qvFileDirectAccess file;
    file.SetUseDevicePaths(useDevicePaths);
    // For a pack, GSFileBindPack turns device paths off on `file`, whatever was passed in.
    if (storage && !GSFileBindPack(file, *storage)) {
        return -1;
    }
    if (!file.Open(mapPath, true, false)) {
        return -1;
    }
    const uint32_t size = file.GetSize();
    // An empty file gets no buffer and fails as unreadable. Widening to 64 bits keeps the added
    // slack from wrapping for a very large size.
    uint8_t* data = size ? static_cast<uint8_t*>(qvMemAllocAligned(uint64_t{size} + kFileLoadSlack, kMemDefaultAlignment))
                         : nullptr;
    const bool read = data && file.Read(data, size) == size;
    file.Close();
    if (!read) {
        qvMemFree(data);
        return -1;
    }
    qvFileMap& map = maps[slot];
    if (!map.Attach(data, size)) {
        return -1;
    }
    // A slot that still reports itself free would be handed out again by the next slot search, so
    // the load is treated as failed.
    if (map.IsFree()) {
        map.Empty();
        return -1;
    }
    map.useDevicePaths = useDevicePaths;
    map.SetPrefix(prefix);
    map.SetArchive(archive);
    mapsReady = true;
    return slot;
}

// Leaves `entry` untouched when nothing is found. `found` points into the slot table, so it
// describes the file only as long as that slot is not emptied or reloaded.
bool GSFile::SearchAllMaps(const char* name, qvFileMapEntry& entry, qvFileMap*& found) {
    found = nullptr;
    if (!name) {
        return false;
    }
    qvSysMutexLock hold(requestMutex);
    char zcName[kFileRequestPathSize];
    const int n = snprintf(zcName, sizeof zcName, "%s.zc", name);
    // A cut name could match the wrong file, so the ".zc" lookup is skipped when the name does not
    // fit. The plain name is still searched.
    const bool zcFits = n > 0 && n < static_cast<int>(sizeof zcName);
    for (int32_t slot = kFileMapSlots - 1; slot >= 0; --slot) {
        qvFileMap& map = maps[slot];
        if (map.IsFree()) {
            continue;
        }
        // Within one map the ".zc" entry wins over the plain one, whatever their revisions.
        const qvFileMapEntry* hit = zcFits ? map.Search(zcName) : nullptr;
        if (!hit) {
            hit = map.Search(name);
        }
        if (!hit) {
            continue;
        }
        if (!found) {
            if (hit->revision != 0) {
                NetLog("(found revision=>%08X on map %d)", hit->revision, slot);
            }
        } else if (hit->revision > entry.revision) {
            NetLog("(found best revision=>%08X on map %d)", hit->revision, slot);
        } else {
            continue;
        }
        // Slots are visited from the highest down and only a strictly greater revision replaces a
        // hit, so ties go to the higher slot. With revision 3 in slots 5 and 2 and revision 7 in
        // slot 0, slot 5 is taken first, slot 2 is passed over and slot 0 wins.
        entry = *hit;
        found = &map;
    }
    return found != nullptr;
}

void GSFile::LoadDataFolderMap() {
    const char* root = GetDataRoot();
    char path[kFileRequestPathSize];
    snprintf(path, sizeof path, "%s%s.map", root, kDataMapName);
    qvSysMutexLock hold(mapLock);
    // This also empties the slots above the data slot, so pack maps held there are gone until
    // RescanContentPacks runs.
    EmptyMaps(kFileMapDataSlot);
    // Equal bounds select the data slot itself. The data root serves both as the folder of the map
    // file and as the map's prefix.
    LoadMap(kFileMapDataSlot, kFileMapDataSlot, nullptr, path, nullptr, root, true);
}

void GSFile::RescanContentPacks(bool apply) {
    // LoadMap locks mapLock again inside this scope, so the lock must allow the same thread to
    // take it twice.
    qvSysMutexLock hold(mapLock);
    EmptyMaps(kFileMapPackFirst);
    // Static storage keeps the array off the stack. It is shared between calls, and mapLock guards
    // it.
    static qvFileStorageItemRecord packs[kFilePackListMax];
    int32_t count = 0;
    qvFileDirectAccess lister;
    lister.SetUseDevicePaths(false);
    const bool listed = lister.ListStorageItems(qvFileGetProfileManager()->GetSelectedId(), 0, QV_STORAGE_MARKETPLACE,
                                                nullptr, nullptr, kFilePackListMax, packs, &count);
    qvDebugLog(g_gameLibrary, "=>EnumerateContext() => %s , %d items ", listed ? "TRUE" : "FALSE", count);
    const GSFileHooks& hooks = GSFileHookTable();
    if (apply && hooks.beginContentApply) {
        hooks.beginContentApply();
    }
    for (int32_t i = 0; i < count && i < kFilePackCheckMax; ++i) {
        const qvFileStorageItemRecord& pack = packs[i];
        if (!pack.valid) {
            continue;
        }
        qvDebugLog(g_gameLibrary, "  -Found Pack: Name:%s  Type:%d DeviceID=%d", pack.folderName, pack.kind,
                   pack.deviceNumber);
        // Without a checkContentPack hook no pack is accepted.
        const bool valid = hooks.checkContentPack && hooks.checkContentPack(pack, apply);
        qvDebugLog(g_gameLibrary, "  -CXmlInstaller=> Content Desc is %s", valid ? "VALID" : "INVALID");
        if (!valid) {
            continue;
        }
        const int32_t slot = LoadMap(kFileMapPackFirst, kFileMapSlots, &pack, kPackMapName, kPackArchiveName,
                                     GetDataRoot(), false);
        // A pack that cannot be loaded, or finds no free slot, is passed over and the scan goes
        // on.
        if (slot >= 0) {
            maps[slot].storage = pack;
        }
    }
}

// Only marks the request; the work happens in later RunRefresh calls. A request made between the
// two steps starts again from the first.
void GSFile::RequestContentRefresh() { GetFileService().refreshState = 1; }

void GSFile::RunRefresh() {
    const GSFileHooks& hooks = GSFileHookTable();
    if (refreshState == 1) {
        if (hooks.showWaitingMessage) {
            hooks.showWaitingMessage(kFileRefreshTextId, kFileRefreshMessageSeconds);
        }
        if (hooks.clearDatabaseValues) {
            hooks.clearDatabaseValues();
        }
        // The loading waits for the next call, so the caller regains control after the waiting
        // message is requested and before the maps are read.
        refreshState = 2;
    } else if (refreshState == 2) {
        LoadDataFolderMap();
        RescanContentPacks();
        // The listener runs after both reloads, so it finds the new maps in place.
        if (hooks.refreshListener) {
            hooks.refreshListener();
        }
        refreshState = 0;
    }
}
