#pragma once
// "Service : File": every whole-file load of the game. Synchronous loads answer a zero-terminated
// buffer; asynchronous loads are read one at a time by the loader thread and delivered to their
// callback on the main thread (in Update or WaitPendingLoads). Names are first looked up in the bank
// maps, newest revision first, so files can come from packed archives, ZC copies and content packs;
// the game's own files under the data folder are found through the maps only.

#include <atomic>
#include <cstdint>

#include "frame/GService.h"
#include "qvFile/qvFile.h"
#include "qvSys/qvSysEvent.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysThread.h"

class qvMemHeap;

constexpr int32_t kFileRequestSlots = 32;      // asynchronous loads waiting or running at once
constexpr int32_t kFileMapSlots = 128;         // bank maps searched for every name
constexpr int32_t kFileMapDataSlot = 1;        // the data folder's map "bnk1"
constexpr int32_t kFileMapPackFirst = 2;       // content packs take slots 2 to 127
constexpr int32_t kFilePackListMax = 128;      // content-pack folders listed at a rescan
constexpr int32_t kFilePackCheckMax = 64;      // of which the first are checked and loaded
constexpr int32_t kFileRequestPathSize = 260;
constexpr uint32_t kFileLoadSlack = 2049;      // reads rounded up to 2048 bytes, and a zero
constexpr uint32_t kFileReadUnit = 2048;
constexpr uint32_t kFileStatusCompleted = 4;
constexpr uint32_t kFileRefreshTextId = 62415810;       // the waiting message of a content refresh
constexpr float kFileRefreshMessageSeconds = 3.0f;
constexpr uint32_t kFileConnectionLostTextId = 55966810;
constexpr uint32_t kContentDescMaxSize = 32768;         // "contentdesc.xml" must be smaller

struct GSFileRequest;

// Handed to callbacks: the first word is kFileStatusCompleted, the others 0.
struct GSFileStatus {
    uint32_t words[5] = {kFileStatusCompleted, 0, 0, 0, 0};
};

// Called on the main thread with (request, status, 1); expected to read its user value and release it.
using GSFileCallback = void (*)(GSFileRequest* request, const GSFileStatus* status, int32_t flag);

// One asynchronous load; its address is the request handle.
struct GSFileRequest {
    uintptr_t userData = 0;
    bool inUse = false;
    char path[kFileRequestPathSize] = {};  // the file actually read: archive, composed path or the name
    uint8_t* destination = nullptr;
    uint32_t readSize = 0;
    GSFileCallback callback = nullptr;
    bool abandoned = false;
    bool compressed = false;
    uint32_t offset = 0;
    bool priority = false;
    qvFileMap* map = nullptr;
    uint32_t expectedSize = 0;
    bool executed = false;   // the loader has taken it: it is never taken twice
    bool delivered = false;  // its callback has run
};

// What the file service needs of the services above it. Each is optional; the defaults are noted.
struct GSFileHooks {
    const char* (*dataRoot)() = nullptr;                    // the data folder; "" when unset
    bool (*showWaitingMessage)(uint32_t textId, float seconds) = nullptr;
    void (*showConnectionLost)(uint32_t textId, const char* text) = nullptr;  // once per run
    void (*clearDatabaseValues)() = nullptr;                // the database's 120 value pairs
    // The content installer: checks a pack's description, or carries out its actions with `apply`.
    // Without an installer no pack is valid.
    bool (*checkContentPack)(const qvFileStorageItemRecord& pack, bool apply) = nullptr;
    void (*beginContentApply)() = nullptr;  // before the packs are applied: the installer forgets the last pass
    void (*refreshListener)() = nullptr;                    // after each content refresh
};

// Binds a file object to a content pack's folder for the selected profile.
bool GSFileBindPack(qvFileDirectAccess& file, const qvFileStorageItemRecord& pack);

// The per-user folder of the profiles and their saves: $XDG_DATA_HOME/Marovane/, by default
// ~/.local/share/Marovane/.
void GSFileBuildStorageRoot(char* out, size_t size);

class GSFile : public GService {
public:
    GSFile();
    ~GSFile() override;

    const char* GetName() override { return "Service : File"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Stop() override;
    void Term() override;

    // Loads allocate size + kFileLoadSlack bytes, 16-byte aligned, from the allocator (the global heap
    // when null). LoadFile ends the data with a zero; a caller buffer of LoadFileEx must be larger than
    // size + kFileLoadSlack and gets no zero.
    bool LoadFile(const char* name, uint8_t** outBuffer, uint32_t* outSize, qvMemHeap* allocator = nullptr,
                  const char* tag = nullptr);
    bool LoadFileEx(const char* name, uint8_t** outBuffer, uint32_t* outSize, qvMemHeap* allocator,
                    uint8_t* callerBuffer, uint32_t callerCapacity, const char* tag = nullptr);
    // Queues a load; *outBuffer may hold a caller buffer of callerCapacity bytes. False when the file
    // is not found, the buffer cannot be had, or no slot is free (an allocated buffer is then freed).
    bool LoadFileAsync(qvMemHeap* allocator, const char* name, uint8_t** outBuffer, uint32_t* outSize,
                       GSFileCallback callback, uintptr_t userData, uint32_t callerCapacity,
                       const char* tag = nullptr, bool priority = false);
    bool FileExists(const char* name);
    // The size of the file a load of that name would read; false when it is not found.
    bool GetFileSize(const char* name, uint32_t* outSize);
    // Through the device layer: delete, create empty, write the whole buffer, close.
    bool SaveFile(const char* path, const void* buffer, uint32_t size);

    uintptr_t GetRequestUserData(const GSFileRequest* request) const;
    void ReleaseRequest(GSFileRequest* request);
    // Marks the first request of that user value abandoned; false when it is being read right now
    // (its destination must then outlive the read).
    bool AbandonRequests(uintptr_t userData);
    // The same, then, for a request the loader is reading, waits until its read has ended: its
    // destination may be freed once this returns. It polls nothing, so no completion runs meanwhile.
    void AbandonRequestsAndWait(uintptr_t userData);
    bool HasPendingRequests() const;
    bool IsRequestPending() const { return HasPendingRequests(); }
    void WaitPendingLoads();
    // A profile is selected, so its save items can be bound.
    bool IsProfileStorageReady() const;
    static void RequestContentRefresh();

    // Bank maps. LoadMap answers the slot used, or -1.
    int32_t LoadMap(int32_t first, int32_t end, const qvFileStorageItemRecord* storage, const char* mapPath,
                    const char* archive, const char* prefix, bool useDevicePaths);
    // The best-revision rule over every slot; the entry is a copy.
    bool SearchAllMaps(const char* name, qvFileMapEntry& entry, qvFileMap*& map);
    void LoadDataFolderMap();   // slot 1 from the data folder, every other slot emptied first
    // Slots 2 to 127 from the selected profile's content packs; with `apply` (after a player save has
    // been loaded) the installer also carries out each pack's actions.
    void RescanContentPacks(bool apply = false);
    bool AreMapsReady() const { return mapsReady; }
    qvFileMap& GetMap(int32_t slot) { return maps[slot]; }
    int32_t GetRefreshState() const { return refreshState; }

    const char* GetDataRoot() const;
    static void SetHooks(const GSFileHooks& hooks);
    static const GSFileHooks& GetHooks();

private:
    struct Found {
        uint32_t size = 0;
        bool compressed = false;
        qvFileMap* map = nullptr;
        qvFileMapEntry entry;
    };
    bool FindFile(const char* name, Found& found);
    bool ReadSync(const char* name, const Found& found, uint8_t* destination);
    enum class ReadOutcome { read, failed, notBound };
    ReadOutcome ReadThroughMap(qvFileMap* map, const char* path, uint32_t offset, bool compressed,
                               uint8_t* destination, uint32_t size, uint32_t expected);
    uint8_t* TakeBuffer(qvMemHeap* allocator, uint32_t size, uint8_t* callerBuffer, uint32_t callerCapacity);
    void Dispatch(bool setIoFlag);
    void Poll();
    void RunRefresh();
    void EmptyMaps(int32_t first);
    void NoteConnectionLost();
    static uint32_t LoaderMain(void* self);
    void LoaderLoop();

    GSFileRequest requests[kFileRequestSlots];
    bool mapsReady = false;
    qvFileMap maps[kFileMapSlots];
    qvSysThread loaderThread{"FileLoader"};
    qvSysEvent loaderEvent;
    GSFileRequest* current = nullptr;
    std::atomic<bool> busy{false};
    std::atomic<bool> done{false};
    std::atomic<bool> loaderStop{false};
    std::atomic<bool> connectionLost{false};
    bool connectionLostShown = false;
    int32_t nextDispatch = 0;
    qvSysMutex requestMutex;
    qvSysMutex mapLock;
    qvSysMutex readLock;
    std::atomic<bool> ioFlag{false};
    char workPath[kFileRequestPathSize] = {};
    std::atomic<int32_t> refreshState{0};
};

GSFile& GetFileService();
