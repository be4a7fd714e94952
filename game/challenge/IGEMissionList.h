#pragma once
// The stored missions: where mission files live, how they are named, loaded, saved and listed.
// Designer mode ("GMEDESIGNER") keeps them as bare images in the data folder, "<data root>IGE\<name>.IGE".
// The list holds at most 512 entries of 176 bytes; its users take the entry at a display position from
// the display order and treat a position at or beyond the count as no entry.

#include <cstdint>

class CGameModeDesc;
struct IGEObject;

constexpr int32_t kMissionListCapacity = 512;  // the list's fixed table
constexpr int32_t kMissionTextSize = 65;        // 64 significant characters
constexpr int32_t kMissionFileNameSize = 32;    // 31 significant characters
constexpr const char* kMissionFolder = "IGE";
constexpr const char* kMissionExtension = "IGE";
constexpr const char* kMissionProfileItem = "IGE";        // the profile storage item ("Game Mode Editor Files")
constexpr const char* kMissionCurrentItem = "CURRENT";    // the item bound for reading

struct IGEMissionEntry {
    int32_t kind = -1;           // the description's kind; -1 until read
    int32_t type = 0xC0C3;       // its type; unset until read
    char name[kMissionTextSize] = {};
    char description[kMissionTextSize] = {};
    char fileName[kMissionFileNameSize] = {};  // without its extension
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t fromProfile = 0;
    uint8_t test = 0;            // the description's "TEST" switch
};
static_assert(sizeof(IGEMissionEntry) == 176, "a mission list entry is 176 bytes");

struct IGEMissionList {
    IGEMissionEntry entries[kMissionListCapacity];
    int32_t count = 0;
    int32_t orderCount = 0;
    int32_t order[kMissionListCapacity] = {};

    // The entry shown at a display position; null at or beyond the count.
    const IGEMissionEntry* AtDisplayPosition(int32_t position) const;
};

// Sort keys.
constexpr int32_t kMissionSortName = 0;
constexpr int32_t kMissionSortDate = 1;
constexpr int32_t kMissionSortKind = 2;

IGEMissionList& GetMissionList();  // the process-wide list

namespace IGEMissions {

// A freshly loaded description's name: a name still empty or at its default becomes the file name (at
// most 63 characters); the file name's first 8 characters always become the key.
void SetMissionName(CGameModeDesc& description, const char* fileName);

// The designer's data folder: loads "<data root>IGE\<name>.IGE" whole and reads it into the description
// (the objects read past). The image stays retained until the next load. False when the file is missing
// or damaged (the description at its defaults).
bool LoadMission(const char* name, CGameModeDesc& description, bool headerOnly);
// An asynchronous load from the data folder: the caller's record, kept until its listener has run.
constexpr int32_t kMissionRequestNameSize = 32;  // 31 characters
struct IGELoadRequest {
    CGameModeDesc* description = nullptr;
    bool headerOnly = false;
    char name[kMissionRequestNameSize] = {};
    uint8_t* image = nullptr;  // the file service's buffer; retained once delivered
    uint32_t size = 0;
    bool pending = false;
    bool read = false;         // the image was delivered and read
    // Called once when the load ends (read or not), then cleared.
    void (*listener)(IGELoadRequest& request, void* context) = nullptr;
    void* context = nullptr;
};
// Queues the load of "<data root>IGE\<name>.IGE"; once it is delivered the image is read into the
// description, which takes the file's name, and the listener is called. False (the listener never
// called) when the file is missing or the file service's queue is full.
bool LoadMissionAsync(const char* name, CGameModeDesc& description, bool headerOnly, IGELoadRequest& request);

// The image of the last load; null when none.
const uint8_t* GetRetainedImage(uint32_t* length);
void FreeRetainedImage();

// Designer mode: writes the bare image to "<data root>IGE\<name>.IGE". False (logged) when the image does
// not fit its bound or the file cannot be written; nothing is stored then.
bool SaveMission(CGameModeDesc& description, const IGEObject* objects, uint32_t objectCount, const char* name);

// The player's profile storage: a file is the image behind its two checksums, "<name>.IGE" in the item
// "IGE". SaveToProfile writes it (false, logged, when the image does not fit or the storage refuses);
// LoadFromProfileStorage reads it from the item, LoadFromCurrentProfile from the item already bound. A
// missing file, a storage that cannot be bound, a checksum mismatch or a damaged image answer false
// and leave the description at its defaults.
bool SaveToProfile(CGameModeDesc& description, const IGEObject* objects, uint32_t objectCount, const char* name);
bool LoadFromProfileStorage(const char* name, CGameModeDesc& description, bool headerOnly);
bool LoadFromCurrentProfile(const char* name, CGameModeDesc& description, bool headerOnly);

// Fills the list: in designer mode the data folder's "*.IGE" files (at most 512), each with its date and
// the kind, type, test switch, name and text of its header, sorted by file name; with the display order
// 0 .. count - 1. From the profile (fromProfile) the item "IGE"'s "*.IGE" files are listed the same way,
// marked as from the profile; a file that fails its checks is listed with its file data only, and
// `quiet` lists only the file data and logs nothing when the storage cannot be bound.
void ListMissions(IGEMissionList& list, bool fromProfile, bool quiet);
// Sorts the entries by name (byte by byte), date or kind, reversed on request; equal entries keep a fixed
// order (by file name, then their place).
void SortMissionList(IGEMissionList& list, bool reverse, int32_t key);

}  // namespace IGEMissions
