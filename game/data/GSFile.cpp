/*
 * Loads whole files, either on the calling thread or one at a time on a loader thread. Both routes
 * settle size, map and compression in FindFile, get memory from TakeBuffer and read through
 * ReadThroughMap. An asynchronous load takes a slot of requests: Dispatch makes it current and
 * signals the loader, the loader sets done, and Poll runs the callback and dispatches the next.
 * The slot stays taken until ReleaseRequest. requestMutex covers queuing, dispatch and release,
 * mapLock the reads through maps, and readLock the read itself.
 */
#include "data/GSFile.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "data/GContentChangeHook.h"
#include "data/GSFileLocal.h"
#include "data/GSFileSaves.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvFile.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"

namespace {

constexpr const char* kStorageFolderName = "Marovane";
constexpr uint32_t kZCMinChunkBytes = 8;  // a length word, a zlib header and its checksum: the least a ZC chunk takes

// Sizes of 1 and 2048 give 2048, and 2049 gives 4096. At most 2047 bytes are added, which
// kFileLoadSlack covers with room for the closing zero.
uint32_t RoundToReadUnit(uint32_t size) { return (size + kFileReadUnit - 1) / kFileReadUnit * kFileReadUnit; }


// Loads allocate the size a map gives: a size its file cannot deliver is refused before anything is
// allocated. A file that cannot be opened is left to the read, which reports it.
bool EntryFitsItsFile(qvFileMap& map, const char* name, const qvFileMapEntry& entry) {
    const char* path = map.archiveSet ? map.archiveName : map.ComposePath(name, entry.compressed != 0);
    const uint32_t offset = map.archiveSet ? entry.offset : 0;
    qvFileDirectAccess file;
    file.SetUseDevicePaths(map.useDevicePaths);
    // A pack that cannot be bound passes here; ReadThroughMap meets the same failure and answers
    // notBound.
    if (map.storage.valid && !GSFileBindPack(file, map.storage)) {
        return true;
    }
    const bool opened = file.Open(path, true, false);
    const uint64_t fileSize = opened ? file.GetSize() : 0;
    if (opened) {
        file.Close();
    }
    file.ClearStorageItem();
    // An offset at or past the end leaves 0 instead of wrapping. In an archive of 10000 bytes an
    // entry at 9000 has 1000 left: stored plainly it may claim up to 1000 bytes, compressed up to
    // 125 chunks of kZCChunkMax.
    const uint64_t available = fileSize > offset ? fileSize - offset : 0;
    const uint64_t most = entry.compressed ? available / kZCMinChunkBytes * kZCChunkMax : available;
    if (!opened || entry.size <= most) {
        return true;
    }
    QV_LOG_ERR(g_gameLibrary, "GSFile: %s: its map gives %u bytes, %s holds at most %llu at %u", name,
               static_cast<unsigned>(entry.size), path, static_cast<unsigned long long>(most),
               static_cast<unsigned>(offset));
    return false;
}

}  // namespace

GSFileHooks& GSFileHookTable() {
    // Built at the first call, so hooks can be set before the service itself exists.
    static GSFileHooks hooks;
    return hooks;
}

void GSFile::SetHooks(const GSFileHooks& hooks) { GSFileHookTable() = hooks; }
const GSFileHooks& GSFile::GetHooks() { return GSFileHookTable(); }

GSFile& GetFileService() {
    static GSFile service;
    return service;
}

GSFile::GSFile() {
    // The event must be ready before the thread starts, because the loader waits on it at once.
    loaderEvent.Init(nullptr);
    if (loaderThread.Start(&LoaderMain, this, 0, false)) {
        loaderThread.SetPriority(QV_THREAD_NORMAL);
    } else {
        QV_LOG_ERR(g_gameLibrary, "GSFile: the loader thread did not start");
    }
}

GSFile::~GSFile() {
    // The stop flag goes up before the signal, since the loader looks at it only after waking. The
    // event is closed last because the loader waits on it.
    loaderStop = true;
    loaderEvent.Signal();
    loaderThread.Kill();
    loaderEvent.Close();
}

void GSFileBuildStorageRoot(char* out, size_t size) {
    // An empty variable counts as unset. With neither variable the folder is
    // "./.local/share/Marovane/".
    const char* data = getenv("XDG_DATA_HOME");
    if (data && data[0]) {
        snprintf(out, size, "%s/%s/", data, kStorageFolderName);
        return;
    }
    const char* home = getenv("HOME");
    snprintf(out, size, "%s/.local/share/%s/", home && home[0] ? home : ".", kStorageFolderName);
}

const char* GSFile::GetDataRoot() const {
    const GSFileHooks& hooks = GSFileHookTable();
    const char* root = hooks.dataRoot ? hooks.dataRoot() : nullptr;
    // Callers take strlen of the answer, so a missing hook or a null from it becomes an empty
    // text.
    return root ? root : "";
}

bool GSFile::Init(GApplication* app) {
    GService::Init(app);
    char root[kFileStorageRootSize];
    GSFileBuildStorageRoot(root, sizeof root);
    qvFileCreatePath(root);
    qvFileSetStorageRoot(root);
    const int code = qvFileLibraryInit();
    if (code != QV_FILE_INIT_OK) {
        QV_LOG_ERR(g_gameLibrary, "GSFile::Init=> the file library did not start (code %d)", code);
        return false;
    }
    qvFileSetCurrentPath("<pc>");
    {
        qvSysMutexLock hold(requestMutex);
        for (GSFileRequest& r : requests) {
            r = GSFileRequest{};
        }
    }
    ioFlag = false;
    connectionLost = false;
    connectionLostShown = false;  // the popup shows once per run of the service
    LoadMap(0, 0, nullptr, "ConfigZ.map", "ConfigZ.big", "", true);
    return true;
}

void GSFile::Update(float, float) {
    GApplication* app = application;
    if (app && app->quit) {
        return;
    }
    RunRefresh();
    Poll();
    qvFileLibraryUpdate();
    GetFileSaves().StepSaveQuery();
}

void GSFile::Stop() { GetFileSaves().StopSaveQuery(); }

void GSFile::Term() {
    GService::Term();
    g_contentChangeHook = nullptr;
    {
        // A service started again searches no map until one is loaded, as a new one does.
        qvSysMutexLock hold(mapLock);
        // The loader holds mapLock for the whole of a read, so no map is emptied beneath one.
        EmptyMaps(0);
        mapsReady = false;
    }
    qvFileLibraryTerm();
}

// ---- finding and reading ----

bool GSFile::FindFile(const char* name, Found& found) {
    found = Found{};
    if (!name || !name[0]) {
        return false;
    }
    if (mapsReady) {
        qvFileMap* map = nullptr;
        const bool hit = SearchAllMaps(name, found.entry, map);
        // An entry of size 0 is not served through its map. It still counts as a hit, so the data
        // folder check below lets it go on to the direct open.
        if (hit && found.entry.size != 0) {
            qvSysMutexLock hold(mapLock);
            if (!EntryFitsItsFile(*map, name, found.entry)) {
                return false;
            }
            found.size = found.entry.size;
            found.compressed = found.entry.compressed != 0;
            found.map = map;
            return true;
        }
        const char* root = GetDataRoot();
        const size_t rootLength = strlen(root);
        // The comparison ignores case. An empty root would match every name, so its length is
        // tested first.
        if (!hit && rootLength && strncasecmp(name, root, rootLength) == 0) {
            return false;  // the game's own files are found through the maps only
        }
    }
    // found.map stays null on this route, which tells both kinds of load to read the name itself,
    // uncompressed and from offset 0.
    qvFileStream stream;
    if (!stream.Open(name)) {
        return false;
    }
    found.size = stream.GetSize();
    stream.Close();
    return found.size != 0;
}

// A read through a map is whole only when it delivers the entry's size: a cut archive or ZC stream
// must not pass for the file. A content pack whose folder cannot be bound is not read at all.
GSFile::ReadOutcome GSFile::ReadThroughMap(qvFileMap* map, const char* path, uint32_t offset, bool compressed,
                                           uint8_t* destination, uint32_t size, uint32_t expected) {
    qvFileDirectAccess file;
    file.SetUseDevicePaths(map ? map->useDevicePaths : true);
    if (map && map->storage.valid && !GSFileBindPack(file, map->storage)) {
        return ReadOutcome::notBound;
    }
    uint32_t got = 0;
    bool ok = false;
    {
        // A synchronous read without a map does not hold mapLock; this lock is what keeps it from
        // overlapping a read of the loader.
        qvSysMutexLock hold(readLock);
        // A compressed load is given the exact size, a plain read the rounded one: 5000 bytes ask
        // for 6144. The destination therefore needs the slack TakeBuffer insists on.
        ok = compressed ? file.LoadzCompressFileInMem(path, destination, size, offset, &got)
                        : file.ReadFileAt(path, destination, RoundToReadUnit(size), offset, &got);
    }
    file.ClearStorageItem();
    // Only a shortfall is an error, as the rounded read may deliver more than the entry holds.
    // Without a map there is no promised size to compare with.
    if (ok && map && got < expected) {
        QV_LOG_ERR(g_gameLibrary, "GSFile: %s gave %u of its %u bytes", path, static_cast<unsigned>(got),
                   static_cast<unsigned>(expected));
        ok = false;
    }
    return ok ? ReadOutcome::read : ReadOutcome::failed;
}

bool GSFile::ReadSync(const char* name, const Found& found, uint8_t* destination) {
    ioFlag = true;
    bool ok = false;
    if (found.map) {
        // Held from composing the path to the end of the read, so that Term cannot empty the map
        // in between.
        qvSysMutexLock hold(mapLock);
        const bool archive = found.map->archiveSet;
        const char* path = archive ? found.map->archiveName : found.map->ComposePath(name, found.compressed);
        ok = ReadThroughMap(found.map, path, archive ? found.entry.offset : 0, found.compressed, destination,
                            found.size, found.size) == ReadOutcome::read;
        if (!ok) {
            connectionLost = true;  // shown by the main thread's next poll
        }
    } else {
        // The expected size of 0 goes with the missing map, and a failure here raises no
        // connection message.
        ok = ReadThroughMap(nullptr, name, 0, false, destination, found.size, 0) == ReadOutcome::read;
    }
    ioFlag = false;
    return ok;
}

uint8_t* GSFile::TakeBuffer(qvMemHeap* allocator, uint32_t size, uint8_t* callerBuffer, uint32_t callerCapacity) {
    if (callerBuffer) {
        // The capacity must exceed size + 2049: for a file of 1000 bytes 3049 is refused and 3050
        // accepted. The sum is made in 64 bits so that a huge size cannot wrap to a small one.
        if (uint64_t{callerCapacity} <= uint64_t{size} + kFileLoadSlack) {
            QV_LOG_ERR(g_gameLibrary, "GSFile: a caller buffer of %u bytes cannot take %u + %u bytes",
                       static_cast<unsigned>(callerCapacity), static_cast<unsigned>(size),
                       static_cast<unsigned>(kFileLoadSlack));
            return nullptr;
        }
        return callerBuffer;
    }
    qvMemHeap& heap = allocator ? *allocator : qvMemGetGlobalHeap();
    return static_cast<uint8_t*>(heap.Alloc(uint64_t{size} + kFileLoadSlack, kMemDefaultAlignment));
}

bool GSFile::LoadFile(const char* name, uint8_t** outBuffer, uint32_t* outSize, qvMemHeap* allocator, const char* tag) {
    return LoadFileEx(name, outBuffer, outSize, allocator, nullptr, 0, tag);
}

bool GSFile::LoadFileEx(const char* name, uint8_t** outBuffer, uint32_t* outSize, qvMemHeap* allocator,
                        uint8_t* callerBuffer, uint32_t callerCapacity, const char*) {
    // Cleared first, so each failure leaves null behind. The caller's buffer comes in its own
    // parameter here, unlike in LoadFileAsync.
    if (outBuffer) {
        *outBuffer = nullptr;
    }
    Found found;
    if (!outBuffer || !FindFile(name, found)) {
        return false;
    }
    uint8_t* buffer = TakeBuffer(allocator, found.size, callerBuffer, callerCapacity);
    if (!buffer) {
        return false;
    }
    if (!ReadSync(name, found, buffer)) {
        // A buffer supplied by the caller stays the caller's, on failure too.
        if (!callerBuffer) {
            qvMemFree(buffer);
        }
        return false;
    }
    if (!callerBuffer) {
        // The rounded read may have written past the file's end, so the zero goes in after it, at
        // the first byte beyond the size.
        buffer[found.size] = 0;
    }
    *outBuffer = buffer;
    if (outSize) {
        *outSize = found.size;
    }
    return true;
}

bool GSFile::GetFileSize(const char* name, uint32_t* outSize) {
    Found found;
    // Going through FindFile gives the same size and the same refusals as a load of that name.
    if (!name || !name[0] || !FindFile(name, found)) {
        return false;
    }
    if (outSize) {
        *outSize = found.size;
    }
    return true;
}

bool GSFile::FileExists(const char* name) {
    if (!name || !name[0]) {
        return false;
    }
    if (mapsReady) {
        qvFileMapEntry entry;
        qvFileMap* map = nullptr;
        // A map hit is enough here, whatever the entry's size. FindFile asks for more, so a name
        // that exists can still fail to load.
        if (SearchAllMaps(name, entry, map)) {
            return true;
        }
        const char* root = GetDataRoot();
        const size_t rootLength = strlen(root);
        if (rootLength && strncasecmp(name, root, rootLength) == 0) {
            return false;
        }
    }
    qvFileStream stream;
    return stream.Open(name);
}

bool GSFile::SaveFile(const char* path, const void* buffer, uint32_t size) {
    // The result is ignored, so a path that has no file yet goes on to be created.
    qvFileDeleteFile(path);
    if (!qvFileSetFileSize(path, 0)) {
        return false;
    }
    qvFileDeviceFile file;
    if (!file.Open(path, QV_FILE_ACCESS_WRITE, 0)) {
        return false;
    }
    const bool written = file.Write(buffer, size, 0);
    // Closed even when the write failed, which a single condition joining both calls would skip.
    const bool closed = file.Close(0);
    return written && closed;
}

// ---- asynchronous loads ----

bool GSFile::LoadFileAsync(qvMemHeap* allocator, const char* name, uint8_t** outBuffer, uint32_t* outSize,
                           GSFileCallback callback, uintptr_t userData, uint32_t callerCapacity, const char*,
                           bool priority) {
    if (!outBuffer) {
        return false;
    }
    Found found;
    if (!FindFile(name, found)) {
        return false;
    }
    // The pointer is input as well as output: non-null means a buffer of callerCapacity bytes,
    // null asks for an allocation. It must be set before the call, or a leftover value is taken
    // for a buffer.
    uint8_t* callerBuffer = *outBuffer;
    uint8_t* buffer = TakeBuffer(allocator, found.size, callerBuffer, callerCapacity);
    if (!buffer) {
        return false;
    }
    // The size is known from the lookup, before any byte of the file has been read.
    if (outSize) {
        *outSize = found.size;
    }
    qvSysMutexLock hold(requestMutex);
    GSFileRequest* slot = nullptr;
    for (GSFileRequest& r : requests) {
        if (!r.inUse) {
            slot = &r;
            break;
        }
    }
    if (!slot) {
        QV_LOG_ERR(g_gameLibrary, "GSFile::LoadFileAsync(%s)=> all kFileRequestSlots=%d requests are taken", name,
                   kFileRequestSlots);
        // The buffer was taken before the search for a slot, so it has to be given back here if it
        // was allocated.
        if (!callerBuffer) {
            qvMemFree(buffer);
        }
        return false;
    }
    *outBuffer = buffer;
    *slot = GSFileRequest{};
    slot->inUse = true;
    slot->userData = userData;
    const char* path = name;
    if (found.map) {
        path = found.map->archiveSet ? found.map->archiveName : found.map->ComposePath(name, found.compressed);
        slot->offset = found.map->archiveSet ? found.entry.offset : 0;
    }
    // Copied into the slot because the caller's name need not last until the loader reaches the
    // request.
    qvFileCopyText(slot->path, sizeof slot->path, path);
    slot->destination = buffer;
    slot->readSize = RoundToReadUnit(found.size);
    slot->expectedSize = found.size;
    slot->callback = callback;
    slot->compressed = found.compressed;
    slot->map = found.map;
    slot->priority = priority;
    // requestMutex is still held and Dispatch locks it again, so the mutex must allow nested
    // locking by one thread.
    Dispatch(true);
    return true;
}

// Hands the next waiting request to the loader when it is idle: priority requests first, then the
// others in turn after the last one taken.
void GSFile::Dispatch(bool setIoFlag) {
    qvSysMutexLock hold(requestMutex);
    // busy lasts until Poll has collected the request, not just until its read ends, so current is
    // not replaced before then.
    if (busy) {
        return;
    }
    // A request already read but not yet released still has inUse set; executed keeps it from
    // being read a second time.
    auto waiting = [](const GSFileRequest& r) { return r.inUse && !r.abandoned && !r.executed; };
    GSFileRequest* chosen = nullptr;
    for (GSFileRequest& r : requests) {
        if (waiting(r) && r.priority) {
            chosen = &r;
            break;
        }
    }
    for (int32_t i = 0; !chosen && i < kFileRequestSlots; ++i) {
        // Starting after the last slot taken gives each waiting request its turn. With
        // nextDispatch at 30 the order is 30, 31, 0, 1 and so on.
        GSFileRequest& r = requests[(nextDispatch + i) % kFileRequestSlots];
        chosen = waiting(r) ? &r : nullptr;
    }
    if (!chosen) {
        return;
    }
    nextDispatch = static_cast<int32_t>(chosen - requests + 1) % kFileRequestSlots;
    chosen->executed = true;
    current = chosen;
    done = false;
    busy = true;
    if (setIoFlag) {
        ioFlag = true;
    }
    // Signalled last: the loader reads current without taking requestMutex, so the request and the
    // flags must be in place before it wakes.
    loaderEvent.Signal();
}

void GSFile::Poll() {
    GSFileRequest* finished = nullptr;
    {
        qvSysMutexLock hold(requestMutex);
        // Detaching the request from current lets its callback release it, as ReleaseRequest skips
        // the current one. With busy cleared, a load queued by the callback can start at once.
        if (busy && done) {
            finished = current;
            current = nullptr;
            done = false;
            busy = false;
            ioFlag = false;
        }
    }
    // Reading and clearing in one step loses no failure the loader reports meanwhile.
    if (connectionLost.exchange(false)) {
        NoteConnectionLost();
    }
    if (finished) {
        if (!finished->abandoned && finished->callback) {
            // Marked before the call, so a callback that asks for pending requests does not count
            // its own.
            finished->delivered = true;
            const GSFileStatus status;
            finished->callback(finished, &status, 1);
        } else {
            ReleaseRequest(finished);  // nobody can take it any more
        }
    }
    // Also run when nothing finished; while a read is under way it returns at once.
    Dispatch(false);
}

uint32_t GSFile::LoaderMain(void* self) {
    static_cast<GSFile*>(self)->LoaderLoop();
    return 0;
}

void GSFile::LoaderLoop() {
    for (;;) {
        loaderEvent.Wait();
        if (loaderStop) {
            return;
        }
        GSFileRequest* r = current;
        // A wake-up without a current request has nothing to read and goes back to waiting.
        if (!r) {
            continue;
        }
        ReadOutcome outcome = ReadOutcome::read;
        {
            // Keeps the map in place for the whole read, as ReadSync does.
            qvSysMutexLock hold(mapLock);
            outcome = ReadThroughMap(r->map, r->path, r->offset, r->compressed, r->destination, r->expectedSize,
                                     r->map ? r->expectedSize : 0);
        }
        // A pack that cannot be bound completes quietly; a read that fails tells the player.
        if (outcome == ReadOutcome::failed && r->map) {
            connectionLost = true;
        }
        // Set after the last use of the request, since Poll may then hand the slot on. It is set
        // for every outcome, so a failed read still reaches its callback, with the same status as
        // a good one.
        done = true;
    }
}

uintptr_t GSFile::GetRequestUserData(const GSFileRequest* request) const {
    // The handle is only compared with the slots' addresses, not followed, so an unknown or null
    // one gives 0.
    for (const GSFileRequest& r : requests) {
        if (&r == request) {
            return r.userData;
        }
    }
    return 0;
}

void GSFile::ReleaseRequest(GSFileRequest* request) {
    qvSysMutexLock hold(requestMutex);
    for (GSFileRequest& r : requests) {
        // The current request is left alone because the loader may still be using the slot; Poll
        // detaches it first. A handle that matches no slot changes nothing.
        if (&r == request && &r != current) {
            r.inUse = false;
            r.abandoned = false;
            r.executed = false;
            r.delivered = false;
        }
    }
}

bool GSFile::AbandonRequests(uintptr_t userData) {
    qvSysMutexLock hold(requestMutex);
    for (GSFileRequest& r : requests) {
        if (!r.inUse || r.userData != userData) {
            continue;
        }
        // What follows depends on how far the request has come. One that is current answers false
        // and is released by Poll, a waiting one is freed here, and one already handed out stays
        // taken until its holder releases it. Finding no match also answers true.
        r.abandoned = true;
        if (&r == current) {
            return false;  // released when the loader has finished with it
        }
        if (!r.executed) {
            r = GSFileRequest{};  // never read and never handed out: nobody else can free it
        }
        return true;
    }
    return true;
}

void GSFile::AbandonRequestsAndWait(uintptr_t userData) {
    if (AbandonRequests(userData)) {
        return;
    }
    for (;;) {
        {
            qvSysMutexLock hold(requestMutex);
            // The wait ends when Poll has collected the request, when another user's request is
            // current, or when the loader has set done. The lock is dropped before each sleep so
            // that other threads can take it.
            if (current == nullptr || current->userData != userData || done) {
                return;
            }
        }
        qvSysSleep(0);
    }
}

bool GSFile::HasPendingRequests() const {
    for (const GSFileRequest& r : requests) {
        // Delivered requests do not count, or a handle its owner keeps would hold WaitPendingLoads
        // back forever.
        if (r.inUse && !r.abandoned && !r.delivered) {
            return true;
        }
    }
    return false;
}

// Also waits for the loader to finish an abandoned request, so no read is left writing into a buffer
// its owner may free next.
void GSFile::WaitPendingLoads() {
    while (HasPendingRequests() || busy) {
        // Callbacks run inside this wait, and a load that one of them queues is waited for too.
        Poll();
        // Tested again so that the wait does not sleep once the last request is delivered.
        if (HasPendingRequests() || busy) {
            qvSysSleep(0);
        }
    }
    qvFileProcessCompletions(nullptr);
    GApplication* app = application;
    while (app && !app->IsWorkerIdle()) {
        qvSysSleep(0);
    }
}

bool GSFile::IsProfileStorageReady() const {
    qvFileProfileManager* profiles = qvFileGetProfileManager();
    return profiles->GetNameOfId(profiles->GetSelectedId()) != nullptr;
}

void GSFile::NoteConnectionLost() {
    // Later failures are dropped, log line included, until Init clears the mark.
    if (connectionLostShown) {
        return;
    }
    connectionLostShown = true;
    QV_LOG_ERR(g_gameLibrary, "GSFile: a read through a bank map failed: _Connection lost");
    if (GSFileHookTable().showConnectionLost) {
        GSFileHookTable().showConnectionLost(kFileConnectionLostTextId, "_Connection lost");
    }
}
