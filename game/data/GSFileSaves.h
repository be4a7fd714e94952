#pragma once
// The save storage of the file service. Everything the game writes for a player lives in save items:
// folders "savegame/<profile>/<item>/" of the per-user folder, for the selected profile. The player's
// progress alternates between the items "playersave" and "playersave2", each holding the files
// "playersave" and "commondt.sav".
//
// An item argument of "CURRENT" stands for the item bound with BindSaveItem (every operation on it
// fails while none is); any other name is bound afresh for the length of the call. Listings skip
// "." and "..". A file is written beside its old copy and renamed over it, so a failed write keeps
// the file as it was.
//
// The save query queues up to ten buffers under one save name; StepSaveQuery (each update of the
// file service) writes them into that item and raises a popup when writing fails.

#include <cstdint>

#include "qvFile/qvFile.h"
#include "qvSys/qvSysMutex.h"

constexpr const char* kSaveItemCurrent = "CURRENT";
constexpr int32_t kSaveQueryRecords = 10;       // buffers one save may queue
constexpr int32_t kSaveNameSize = 32;
constexpr int32_t kSaveDescriptionSize = 32;    // wide characters
constexpr int32_t kSaveFileNameSize = 32;
constexpr int32_t kFreeFileNameTries = 100000;  // MakeFreeProfileFileName gives up after this many numbers
constexpr const wchar_t* kSaveNoDescription = L"NO NAME";

enum GSaveQueryState : int32_t {
    SAVE_STATE_READY = 0,
    SAVE_STATE_WRITTEN = 1,
    SAVE_STATE_WAIT_ROOM = 2,      // the device was asked for room
    SAVE_STATE_UNUSABLE = 3,       // the player chooses what to do with an unusable save
    SAVE_STATE_DEVICE_GONE = 4,
    SAVE_STATE_NO_PROFILE = 5,
    SAVE_STATE_HELD = 6,           // held by the storage device (never on this platform)
    SAVE_STATE_FAILED = 7,
};

// Popups of the save query (the alert popup of the user interface) and the texts they show.
enum GSaveQueryPopup : int32_t {
    SAVE_POPUP_NOT_WRITTEN = 0,
    SAVE_POPUP_UNUSABLE = 1,
    SAVE_POPUP_NO_ROOM = 2,
    SAVE_POPUP_DEVICE_MISSING = 3,
    SAVE_POPUP_NO_PROFILE = 4,
    SAVE_POPUP_DEVICE_REMOVED = 5,
};
constexpr uint32_t kSaveTextNotWritten = 604385810;
constexpr uint32_t kSaveTextUnusable = 5615604;
constexpr uint32_t kSaveTextNoRoom = 594385810;
constexpr uint32_t kSaveTextDeviceMissing = 60946810;
constexpr uint32_t kSaveTextNoProfile = 54356810;
constexpr uint32_t kSaveTextDeviceRemoved = 57356810;
constexpr int32_t kSaveUnusableChoices = 11;

struct GSaveQueryHooks {
    bool (*isPopupFree)() = nullptr;  // no popup shown, no answer pending (false without a user interface)
    // Shows the alert popup; the answer comes back through GSFileSaves::OnPopupAnswer.
    void (*showPopup)(int32_t kind, uint32_t textId, int32_t choices) = nullptr;
    void (*noteDevicePresence)(bool present) = nullptr;
};

class GSFileSaves {
public:
    GSFileSaves();
    ~GSFileSaves();
    GSFileSaves(const GSFileSaves&) = delete;
    GSFileSaves& operator=(const GSFileSaves&) = delete;

    // ---- save items of the selected profile ----
    bool BindSaveItem(const char* item);  // refuses "CURRENT" and a second binding
    void UnbindSaveItem();
    int32_t ProbeSaveItem(const char* item);  // 1 no such item, 3 it binds, 2 it does not
    bool HasSaveItem(const char* prefix, int32_t mode);
    bool WriteProfileFile(const char* item, const char* file, const void* buffer, uint32_t size);
    bool ReadProfileFileInto(const char* item, const char* file, void* buffer, uint32_t capacity, uint32_t* outCount);
    // The buffer comes from the global heap (qvMemFree).
    bool ReadProfileFile(const char* item, const char* file, uint8_t** outBuffer, uint32_t* outSize);
    bool ReadProfileFileByIndex(const char* item, int32_t n, const char* pattern, uint8_t** outBuffer, uint32_t* outSize);
    bool DeleteProfileFile(const char* item, const char* file);
    bool DeleteProfileFileByIndex(const char* item, int32_t n, const char* pattern);
    int32_t CountProfileFiles(const char* item, const char* pattern);
    uint32_t GetProfileFileSize(const char* item, const char* file);
    uint32_t GetSaveItemSize(const char* item);  // 0 for "CURRENT"
    bool GetProfileFileInfo(const char* item, int32_t n, const char* pattern, qvFileEntryRecord* out);  // "CURRENT" only
    bool GetProfileFileName(const char* item, int32_t n, const char* pattern, char* out, uint32_t size);  // "CURRENT" only
    bool MakeFreeProfileFileName(const char* item, const char* extension, char* out, uint32_t size);  // "CURRENT" only
    uint32_t GetFreeSpace(const char* item) { return kFileStorageFreeSpace; }

    // Writes a whole file into a bound item: beside the old one first, then renamed over it.
    static bool WriteItemFile(qvFileDirectAccess& item, const char* file, const void* buffer, uint32_t size);
    // Binds a file object to an item of the selected profile (device paths off).
    static bool BindItem(qvFileDirectAccess& object, const char* item);

    // ---- save query ----
    // False when another save is queued under another name (that save stays queued), when all ten
    // records are taken, or without a name or buffer; an owned buffer is freed only in the first case.
    bool AddSaveBuffer(const char* saveName, const char* fileName, const wchar_t* description, uint8_t* buffer,
                       uint32_t size, bool owned);
    void DropSaveBuffers();
    bool HasSaveBuffers();
    int32_t GetSaveState() const { return state; }
    const char* GetSaveName() const { return saveName; }
    const wchar_t* GetDescription() const { return description; }
    const char* GetFailedSaveName() const { return failedSaveName; }
    bool IsPopupRaised() const { return popupRaised; }
    void StepSaveQuery();
    void OnPopupAnswer(int32_t choice, int32_t kind);
    void StopSaveQuery();
    void NoteOtherDeviceLost() { otherDeviceLost = true; }  // from the file service's content refresh

    static void SetHooks(const GSaveQueryHooks& hooks);

    bool suspended = false;
    qvFileStorageDevice* device = &defaultDevice;

private:
    struct Record {
        char fileName[kSaveFileNameSize] = {};
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        bool owned = false;
    };
    // Runs an operation on "CURRENT" or on an item bound for the call.
    template <class Result, class Operation>
    Result WithItem(const char* item, Result failure, Operation operation);
    const qvFileEntryRecord* FindNth(qvFileDirectAccess& object, int32_t n, const char* pattern);
    bool IsCurrent(const char* item) const;
    void DropRecord(Record& record);
    void ClearSave();
    void ShowPopup(int32_t kind, uint32_t textId, int32_t choices);
    uint64_t ReusableBytes();
    void WriteRecords();

    qvFileDirectAccess current;
    qvFileStorageDevice defaultDevice;
    char saveName[kSaveNameSize] = {};
    wchar_t description[kSaveDescriptionSize] = {};
    Record records[kSaveQueryRecords];
    int32_t state = SAVE_STATE_READY;
    char failedSaveName[kSaveNameSize] = {};
    qvSysMutex mutex;
    bool popupRaised = false;
    bool otherDeviceLost = false;
};

GSFileSaves& GetFileSaves();
