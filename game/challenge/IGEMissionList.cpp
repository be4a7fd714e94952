/*
 * Loads, saves and lists mission images kept in two places: bare files in the data folder and
 * checksummed files in the player's profile storage. A load resets the description, brings the
 * whole image into memory, lets IGEFile::ParseMission fill the description and then names it after
 * its file. The last image stays in one buffer shared by all the loaders, which the next load
 * frees, so a pointer into it is short-lived. ListMissions runs the same loaders for the headers
 * it needs, which empties that buffer too, and SortMissionList then sets the display order.
 */
#include "challenge/IGEMissionList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "challenge/CGameModeDesc.h"
#include "challenge/ChallengeToolSettings.h"
#include "challenge/IGEFile.h"
#include "data/GSFile.h"
#include "data/GSFileSaves.h"
#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kMissionPathSize = 512;
constexpr int32_t kKeyCharacters = 8;
// Any other answer than these two counts as no item yet: the listing comes back empty and no alert
// is shown.
constexpr int32_t kProbeCannotBind = 2;
constexpr int32_t kProbeBinds = 3;
constexpr const char* kMissionPattern = "*.IGE";

// Owned here and released with qvMemFree, so only the start address of a heap block may be stored.
// Pointer and length are set and cleared together.
uint8_t* g_retained = nullptr;
uint32_t g_retainedLength = 0;

// The profile's storage item cannot be bound: said in the log and to the player by the alert popup.
void ShowStorageAlert() {
    QV_LOG_ERR(g_gameLibrary, "IGEFile: the profile's storage item %s cannot be bound", kMissionProfileItem);
    GetFlashService().popup.ShowPopup(kPopupAlert, false, kSaveTextUnusable, DB_MENUS, nullptr, nullptr, 0, 0, nullptr,
                                      true, false);
}

// Nothing separates the root from the folder, so the root has to end in its own separator. The
// name "RACE1" ends the path in "IGE\RACE1.IGE", and "*" gives the search pattern ListMissions
// uses. A path beyond 511 characters is cut but still terminated.
void MissionPath(char (&path)[kMissionPathSize], const char* name) {
    snprintf(path, sizeof path, "%s%s\\%s.%s", GetFileService().GetDataRoot(), kMissionFolder, name, kMissionExtension);
}

// Cuts the text to fit and always terminates it: a 65-byte field keeps 64 characters. Null becomes
// an empty string.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
    snprintf(field, N, "%s", text ? text : "");
}

// The file name without its extension. False, logged, when the name does not fit the field: a name cut
// short would name another file, or none.
bool FileStem(char (&field)[kMissionFileNameSize], const char* fileName) {
    // The last dot counts, so "A.B.IGE" gives "A.B"; without a dot the whole name is the stem.
    const char* dot = strrchr(fileName, '.');
    const size_t length = dot ? static_cast<size_t>(dot - fileName) : strlen(fileName);
    // The terminator needs a byte: 31 characters fit the 32-byte field, 32 are refused.
    if (length >= sizeof field) {
        QV_LOG_WARN(g_gameLibrary, "IGEFile: %s left out, its name is longer than %d characters", fileName,
                    kMissionFileNameSize - 1);
        return false;
    }
    memcpy(field, fileName, length);
    field[length] = '\0';
    return true;
}

void ProfileFileName(char (&file)[kMissionPathSize], const char* name) {
    snprintf(file, sizeof file, "%s.%s", name, kMissionExtension);
}

}  // namespace

// The position must lie inside both counts, since the order is filled apart from the entries, and
// the index found there is checked again before it is used.
const IGEMissionEntry* IGEMissionList::AtDisplayPosition(int32_t position) const {
    if (position < 0 || position >= count || position >= orderCount) {
        return nullptr;
    }
    const int32_t index = order[position];
    return index >= 0 && index < count ? &entries[index] : nullptr;
}

// A static list built on the first call; its entries alone take 512 * 176 = 90112 bytes, which is
// a lot for a stack.
IGEMissionList& GetMissionList() {
    static IGEMissionList list;
    return list;
}

namespace IGEMissions {

void SetMissionName(CGameModeDesc& description, const char* fileName) {
    if (!fileName) {
        return;
    }
    // The typed name is read as a C string below, so its last byte is forced to zero first.
    description.typedName.data[kFlashControlTextSize - 1] = '\0';
    const char* name = description.typedName.data;
    if (name[0] == '\0' || strcmp(name, kDescDefaultName) == 0) {
        description.SetName(fileName);
    }
    // The key follows the file even when the mission keeps a name of its own: "MYMISSION01" gives
    // "MYMISSIO".
    snprintf(description.key, sizeof description.key, "%.*s", kKeyCharacters, fileName);
}

// Pointers handed out by GetRetainedImage are dead after this call.
void FreeRetainedImage() {
    qvMemFree(g_retained);
    g_retained = nullptr;
    g_retainedLength = 0;
}

const uint8_t* GetRetainedImage(uint32_t* length) {
    if (length) {
        *length = g_retainedLength;
    }
    return g_retained;
}

// The reset comes before the checks, so even a null name or a missing file leaves defaults and not
// the previous mission's values.
bool LoadMission(const char* name, CGameModeDesc& description, bool headerOnly) {
    FreeRetainedImage();
    description.ResetToDefaults();
    if (!name) {
        return false;
    }
    char path[kMissionPathSize];
    MissionPath(path, name);
    uint8_t* image = nullptr;
    uint32_t length = 0;
    if (!GetFileService().LoadFile(path, &image, &length)) {
        QV_LOG_WARN(g_gameLibrary, "IGEFile: no mission file %s", path);
        return false;
    }
    // The buffer is taken over before parsing, so an image that fails to parse is retained as well
    // and goes with the next FreeRetainedImage.
    g_retained = image;
    g_retainedLength = length;
    const bool read = IGEFile::ParseMission(description.controls, &CGameModeDesc::ResetToDefaults, &description, image,
                                            length, headerOnly, g_challengeTools.allChallengesSolo);
    if (read) {
        SetMissionName(description, name);
    }
    return read;
}

namespace {

// Completion of LoadMissionAsync. The request's user data is the address of the caller's record,
// so the record and the description it points to must both outlive the load.
void OnMissionLoaded(GSFileRequest* fileRequest, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    auto* request = reinterpret_cast<IGELoadRequest*>(files.GetRequestUserData(fileRequest));
    files.ReleaseRequest(fileRequest);
    if (!request) {
        return;
    }
    request->pending = false;
    const bool delivered = status && status->words[0] == kFileStatusCompleted && flag == 1 && request->image;
    if (delivered && request->description) {
        // Another load may have filled the retained buffer while this one was queued, so it is
        // emptied again before this image moves in.
        FreeRetainedImage();
        g_retained = request->image;
        g_retainedLength = request->size;
        request->read = IGEFile::ParseMission(request->description->controls, &CGameModeDesc::ResetToDefaults,
                                              request->description, g_retained, g_retainedLength,
                                              request->headerOnly, g_challengeTools.allChallengesSolo);
        if (request->read) {
            SetMissionName(*request->description, request->name);
        }
    } else {
        // The image is not wanted or did not arrive whole, and the record holds the only pointer
        // to it, so it is freed here.
        qvMemFree(request->image);
    }
    // The buffer is now either retained or freed, so the record must not keep its address.
    request->image = nullptr;
    // The listener is cleared before it is called, and pending already is, so it may install a
    // listener and queue the next load on this same record.
    if (auto listener = request->listener) {
        request->listener = nullptr;
        listener(*request, request->context);
    }
}

}  // namespace

// A pending record is refused because its name, buffer pointer and size are in use by the load
// under way. Once accepted, the retained image and the description are cleared at once, long
// before the file arrives.
bool LoadMissionAsync(const char* name, CGameModeDesc& description, bool headerOnly, IGELoadRequest& request) {
    if (!name || request.pending) {
        return false;
    }
    FreeRetainedImage();
    description.ResetToDefaults();
    request.description = &description;
    request.headerOnly = headerOnly;
    request.read = false;
    // The path is built from this copy, so the file opened and the name given to the description
    // later agree even when the name is cut to 31 characters.
    snprintf(request.name, sizeof request.name, "%s", name);
    char path[kMissionPathSize];
    MissionPath(path, request.name);
    request.image = nullptr;
    request.size = 0;
    request.pending = GetFileService().LoadFileAsync(nullptr, path, &request.image, &request.size, &OnMissionLoaded,
                                                     reinterpret_cast<uintptr_t>(&request), 0, "Mission");
    if (!request.pending) {
        QV_LOG_WARN(g_gameLibrary, "IGEFile: the mission file %s cannot be queued", path);
        request.image = nullptr;
    }
    return request.pending;
}

bool SaveMission(CGameModeDesc& description, const IGEObject* objects, uint32_t objectCount, const char* name) {
    if (!name || !g_challengeTools.designer) {
        return false;  // profile storage keeps the players' own missions
    }
    // A bare image: unlike in SaveToProfile, no checksum header goes in front.
    std::vector<uint8_t> image(IGESizeBound(objectCount, false));
    uint32_t size = static_cast<uint32_t>(image.size());
    if (!IGEFile::WriteMission(image.data(), size, description.controls, objects, objectCount)) {
        return false;
    }
    char path[kMissionPathSize];
    MissionPath(path, name);
    return GetFileService().SaveFile(path, image.data(), size);
}

namespace {

// Reads a profile file of the item, checks both checksums and reads its image into the description,
// which then takes the file's name; the image stays retained. False on any failure.
bool LoadProfileFile(const char* item, const char* fileName, const char* name, CGameModeDesc& description,
                     bool headerOnly) {
    FreeRetainedImage();
    description.ResetToDefaults();
    uint8_t* file = nullptr;
    uint32_t length = 0;
    if (!GetFileSaves().ReadProfileFile(item, fileName, &file, &length)) {
        QV_LOG_WARN(g_gameLibrary, "IGEFile: no mission file %s in the profile's %s", fileName, item);
        return false;
    }
    if (!IGEFile::VerifyStoredFile(file, length)) {
        QV_LOG_ERR(g_gameLibrary, "IGEFile: %s fails its checksums", fileName);
        qvMemFree(file);
        return false;
    }
    // The subtraction is unsigned, so it counts on VerifyStoredFile having turned away a file
    // shorter than its header.
    const uint32_t imageLength = length - kIGEStoredHeaderSize;
    // The image gets a block of its own because qvMemFree needs the start of a block, which the
    // address behind the header is not. An empty image still asks for 1 byte.
    g_retained = static_cast<uint8_t*>(qvMemAlloc(imageLength > 0 ? imageLength : 1));
    if (!g_retained) {
        qvMemFree(file);
        return false;
    }
    memcpy(g_retained, file + kIGEStoredHeaderSize, imageLength);
    g_retainedLength = imageLength;
    qvMemFree(file);
    const bool read = IGEFile::ParseMission(description.controls, &CGameModeDesc::ResetToDefaults, &description,
                                            g_retained, imageLength, headerOnly, g_challengeTools.allChallengesSolo);
    if (read) {
        SetMissionName(description, name);
    }
    return read;
}

// The entries of the profile item's mission files, headers read unless quiet.
void ListProfileMissions(std::vector<IGEMissionEntry>& found, bool quiet) {
    GSFileSaves& saves = GetFileSaves();
    const int32_t probe = saves.ProbeSaveItem(kMissionProfileItem);
    if (probe == kProbeCannotBind) {
        if (!quiet) {
            ShowStorageAlert();
        }
        return;
    }
    if (probe != kProbeBinds || !saves.BindSaveItem(kMissionProfileItem)) {
        return;  // no mission file yet
    }
    // The item stays bound from here to UnbindSaveItem, so the loop may break or continue but must
    // not return. The files are read through kMissionCurrentItem, the bound item.
    const int32_t count = saves.CountProfileFiles(kMissionCurrentItem, kMissionPattern);
    for (int32_t n = 0; n < count; ++n) {
        if (static_cast<int32_t>(found.size()) >= kMissionListCapacity) {
            QV_LOG_WARN(g_gameLibrary, "IGEFile: kMissionListCapacity = %d missions listed, the rest left out",
                        kMissionListCapacity);
            break;
        }
        qvFileEntryRecord file;
        if (!saves.GetProfileFileInfo(kMissionCurrentItem, n, kMissionPattern, &file)) {
            continue;
        }
        IGEMissionEntry entry;
        if (!FileStem(entry.fileName, file.name)) {
            continue;
        }
        entry.year = file.written.year;
        entry.month = file.written.month;
        entry.day = file.written.day;
        entry.fromProfile = 1;
        // Reading a header means loading and checking the whole file. When quiet skips that, or
        // the load fails, the entry keeps kind -1 and an empty name.
        if (!quiet) {
            CGameModeDesc header;
            // The storage is asked for the name with its extension; the stem is what the
            // description may be named after.
            if (LoadProfileFile(kMissionCurrentItem, file.name, entry.fileName, header, true)) {
                entry.kind = header.GetKind();
                entry.type = header.GetType();
                entry.test = header.test.GetValue() != 0;
                CopyField(entry.name, header.GetNameText());
                CopyField(entry.description, header.GetDescriptionText());
            }
            // Only one image is held at a time, and none is left after the listing.
            FreeRetainedImage();
        }
        found.push_back(entry);
    }
    saves.UnbindSaveItem();
}

}  // namespace

bool SaveToProfile(CGameModeDesc& description, const IGEObject* objects, uint32_t objectCount, const char* name) {
    if (!name) {
        return false;
    }
    std::vector<uint8_t> file(IGESizeBound(objectCount, true));
    // The image is written behind the space for the checksum header, so the writer's room is the
    // buffer less that header; the stored length adds it back.
    uint32_t size = static_cast<uint32_t>(file.size()) - kIGEStoredHeaderSize;
    if (!IGEFile::WriteMission(file.data() + kIGEStoredHeaderSize, size, description.controls, objects, objectCount)) {
        return false;
    }
    // Sealing comes after the image is complete, since a byte changed later would fail the check
    // on loading.
    IGEFile::SealStoredFile(file.data(), size);
    char fileName[kMissionPathSize];
    ProfileFileName(fileName, name);
    return GetFileSaves().WriteProfileFile(kMissionProfileItem, fileName, file.data(), size + kIGEStoredHeaderSize);
}

bool LoadFromProfileStorage(const char* name, CGameModeDesc& description, bool headerOnly) {
    if (!name) {
        return false;
    }
    // The alert does not end the call: the read is still tried, and it resets the description and
    // gives the answer.
    if (GetFileSaves().ProbeSaveItem(kMissionProfileItem) == kProbeCannotBind) {
        ShowStorageAlert();
    }
    char fileName[kMissionPathSize];
    ProfileFileName(fileName, name);
    return LoadProfileFile(kMissionProfileItem, fileName, name, description, headerOnly);
}

// Neither probes nor binds, so the item must already be bound by the caller.
bool LoadFromCurrentProfile(const char* name, CGameModeDesc& description, bool headerOnly) {
    if (!name) {
        return false;
    }
    char fileName[kMissionPathSize];
    ProfileFileName(fileName, name);
    return LoadProfileFile(kMissionCurrentItem, fileName, name, description, headerOnly);
}

void ListMissions(IGEMissionList& list, bool fromProfile, bool quiet) {
    // Emptied first, so that each early return leaves a valid empty list. Both sources collect at
    // most kMissionListCapacity entries, which keeps count inside the fixed table.
    list.count = 0;
    list.orderCount = 0;
    if (fromProfile) {
        std::vector<IGEMissionEntry> found;
        ListProfileMissions(found, quiet);
        for (const IGEMissionEntry& entry : found) {
            list.entries[list.count++] = entry;
        }
        SortMissionList(list, false, kMissionSortName);
        return;
    }
    if (!g_challengeTools.designer) {
        return;
    }
    char pattern[kMissionPathSize];
    MissionPath(pattern, "*");
    qvFileDirectAccess folder;
    std::vector<IGEMissionEntry> found;
    for (const qvFileEntryRecord* file = folder.FindFirst(pattern); file; file = folder.FindNext()) {
        if (file->folder) {
            continue;
        }
        if (static_cast<int32_t>(found.size()) >= kMissionListCapacity) {
            QV_LOG_WARN(g_gameLibrary, "IGEFile: kMissionListCapacity = %d missions listed, %s and the rest left out",
                        kMissionListCapacity, file->name);
            break;
        }
        IGEMissionEntry entry;
        if (!FileStem(entry.fileName, file->name)) {
            continue;
        }
        entry.year = file->written.year;
        entry.month = file->written.month;
        entry.day = file->written.day;
        found.push_back(entry);
    }
    folder.FindClose();
    // Headers are read only after the folder search is closed. A file that fails to load stays
    // listed with kind -1 and an empty name, which the name sort puts first.
    for (IGEMissionEntry& entry : found) {
        CGameModeDesc header;
        if (LoadMission(entry.fileName, header, true)) {
            entry.kind = header.GetKind();
            entry.type = header.GetType();
            entry.test = header.test.GetValue() != 0;
            CopyField(entry.name, header.GetNameText());
            CopyField(entry.description, header.GetDescriptionText());
        }
        FreeRetainedImage();
        list.entries[list.count++] = entry;
    }
    SortMissionList(list, false, kMissionSortName);
}

// A key other than date or kind sorts by name. Dates compare by year, then month, then day, so 5
// March 2008 comes before 1 April 2008 on the month alone.
void SortMissionList(IGEMissionList& list, bool reverse, int32_t key) {
    const auto compare = [key](const IGEMissionEntry& a, const IGEMissionEntry& b) {
        int c = 0;
        if (key == kMissionSortDate) {
            c = a.year != b.year ? (a.year < b.year ? -1 : 1)
                : a.month != b.month ? (a.month < b.month ? -1 : 1)
                : a.day != b.day ? (a.day < b.day ? -1 : 1) : 0;
        } else if (key == kMissionSortKind) {
            c = a.kind != b.kind ? (a.kind < b.kind ? -1 : 1) : 0;
        } else {
            c = strncmp(a.name, b.name, sizeof a.name);
        }
        return c;
    };
    const int32_t count = std::clamp(list.count, 0, kMissionListCapacity);
    std::stable_sort(list.entries, list.entries + count, [&](const IGEMissionEntry& a, const IGEMissionEntry& b) {
        const int c = compare(a, b);
        if (c != 0) {
            // Reversing tests c > 0 and does not negate c < 0, as the sort needs a strict order.
            // Ties fall through to the file name, ascending in both directions.
            return reverse ? c > 0 : c < 0;
        }
        return strncmp(a.fileName, b.fileName, sizeof a.fileName) < 0;
    });
    // The entries themselves have been moved, so the display order is simply 0 to count - 1. A
    // caller that changes the entries has to sort again to renew it.
    list.orderCount = count;
    for (int32_t i = 0; i < count; ++i) {
        list.order[i] = i;
    }
}

}  // namespace IGEMissions
