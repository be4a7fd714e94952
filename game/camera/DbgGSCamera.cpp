/*
 * Edits the camera service's live tables in place, so a change to a set or to the view list shows
 * in the game at once. Cameras and slot arrays made here are owned by the editor while the
 * service's sets hold plain pointers to them, so they must outlive every set entry that names
 * them. Saving cleans the sets and then writes both byte orders; reverting loads a file into the
 * service and afterwards frees what the editor owned. Name entry is a small mode of its own, fed
 * from the keyboard once per displayed frame.
 */
#include "camera/DbgGSCamera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "camera/CCameraCar.h"
#include "camera/CameraDataFile.h"
#include "camera/GSCamera.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvDev/qvDev.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr const char* kNewCameraName = "NewCamera";
constexpr const char* kSaveName = "newCameras.bin";
constexpr const char* kSaveNameSwapped = "newCamerasXENON.bin";

bool WriteWithFileService(const char* path, const void* data, uint32_t size) {
    return GetFileService().SaveFile(path, data, size);
}

bool ReadWithFileService(const char* path, std::vector<uint8_t>& out) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // The service hands over a heap buffer; its bytes are copied into the vector and the buffer is
    // freed here, so the caller has nothing to release.
    if (!GetFileService().LoadFile(path, &data, &size, nullptr, "Cameras") || !data) {
        return false;
    }
    out.assign(data, data + size);
    qvMemFree(data);
    return true;
}

void DataPath(char* out, size_t size, const char* name) {
    std::snprintf(out, size, "%sDataBase/%s", GetFileService().GetDataRoot(), name);
}

}  // namespace

// Both hooks start on the file service and can be replaced to redirect the editor's files.
DbgGSCamera::DbgGSCamera() : writeFile(&WriteWithFileService), readFile(&ReadWithFileService) {}

DbgGSCamera::~DbgGSCamera() = default;

DbgGSCamera& GetCameraEditor() {
    static DbgGSCamera editor;
    return editor;
}

void DbgGSCamera::Open() {
    GSCamera& service = GetCameraService();
    service.SetEditorMode(true);
    service.EditorFreeCamera = true;
}

// A name being typed is dropped without being applied.
void DbgGSCamera::Close() {
    GSCamera& service = GetCameraService();
    service.SetEditorMode(false);
    service.EditorFreeCamera = false;
    NameEntry = false;
}

// Appends a camera to the set of this key, creating the set if needed. Only the pointer is stored,
// so the caller must keep the camera alive.
void DbgGSCamera::AddToSet(int32_t key, CCameraBase* camera) {
    GSCamera& s = GetCameraService();
    int32_t index = -1;
    // Entry 0 is the built-in set, which the editor never extends; the search starts after it.
    for (int32_t i = 1; i < s.SetCount; ++i) {
        if (s.SetTable[i].Key == key) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        // The table has no spare room, so it is copied into one that is a slot longer. The old
        // table is freed only after the copy, and a failed allocation leaves it untouched.
        auto* table = new (std::nothrow) CameraSetEntry[s.SetCount + 1];
        if (!table) {
            QV_LOG_ERR(g_gameLibrary, "DbgGSCamera: no memory for a camera set of key %d", key);
            return;
        }
        std::copy(s.SetTable, s.SetTable + s.SetCount, table);
        table[s.SetCount] = CameraSetEntry{key, 0, nullptr};
        delete[] s.SetTable;
        s.SetTable = table;
        index = s.SetCount++;
    }
    CameraSetEntry& set = s.SetTable[index];
    // The set gets a new pointer array instead of a resized one, because the current array may not
    // belong to the editor. Arrays the editor made earlier stay in ownedSlots until ReleaseOwned.
    std::unique_ptr<CCameraBase*[]> slots(new (std::nothrow) CCameraBase*[set.Count + 1]);
    if (!slots) {
        QV_LOG_ERR(g_gameLibrary, "DbgGSCamera: no memory for camera %d of set %d", set.Count, key);
        return;
    }
    std::copy(set.Cameras, set.Cameras + set.Count, slots.get());
    slots[set.Count] = camera;
    set.Cameras = slots.get();
    ++set.Count;
    ownedSlots.push_back(std::move(slots));
}

bool DbgGSCamera::RemoveFromSets(const CCameraBase* camera) {
    GSCamera& s = GetCameraService();
    for (int32_t i = 1; i < s.SetCount; ++i) {
        CameraSetEntry& set = s.SetTable[i];
        CCameraBase** end = set.Cameras + set.Count;
        CCameraBase** found = std::find(set.Cameras, end, camera);
        if (set.Cameras && found != end) {
            // Closes the gap and keeps the order: removing B from A, B, C leaves A, C. Only the
            // pointer goes; the camera object is not freed.
            std::copy(found + 1, end, found);
            --set.Count;
            return true;
        }
    }
    return false;
}

// Clones the current camera into the set of the given key and makes the clone current. With
// uniqueType the clone also gets a type that no camera in the followed car's sets uses yet.
void DbgGSCamera::NewCamera(int32_t key, bool uniqueType) {
    GSCamera& s = GetCameraService();
    CCameraBase* current = s.GetCurrentCamera();
    if (!current || current->SetKey == kCameraSetService) {
        return;
    }
    std::unique_ptr<CCameraCar> camera(new (std::nothrow) CCameraCar());
    if (!camera) {
        return;
    }
    // A car camera is copied whole. Any other camera gives only its base part, and the
    // car-specific fields keep their constructed values.
    if (CCameraCar* car = current->AsCarCamera()) {
        *camera = *car;
    } else {
        static_cast<CCameraBase&>(*camera) = *current;
    }
    // Set after the copy, which would otherwise bring back the source's key and name.
    camera->SetKey = key;
    camera->SetName(kNewCameraName);
    if (uniqueType) {
        // Among the per-car sets of the followed car: the built-in cameras are reached by type, not view.
        int32_t keys[4] = {kCameraSetFallback, kCameraSetFallback, kCameraSetFallback, kCameraSetFallback};
        int32_t carKey = 0;
        bool twoWheels = false;
        // Without a car, or without the hook that classifies it, only the fallback set is
        // searched.
        if (s.Car && s.carSetKey && s.carSetKey(s.Car, carKey, twoWheels)) {
            keys[0] = carKey;
            keys[1] = twoWheels ? kCameraSetBikes : kCameraSetCars;
        }
        // Counts up from the source's type: if 3 and 4 are taken, a copy of a type 3 camera
        // becomes type 5.
        while (s.FindCameraForKeys(keys, camera->Type)) {
            ++camera->Type;
        }
    }
    AddToSet(key, camera.get());
    s.SetCamera(camera.get(), 0, 1.0f);
    // Moving the pointer does not move the camera, so the address given to the set and the service
    // stays valid.
    ownedCameras.push_back(std::move(camera));
}

void DbgGSCamera::RemoveCamera() {
    GSCamera& s = GetCameraService();
    CCameraBase* current = s.GetCurrentCamera();
    if (!current || current->SetKey == kCameraSetService) {
        return;
    }
    // The removed camera stays allocated, so the service can go on using it until the requested
    // view takes over.
    RemoveFromSets(current);
    if (s.ViewCount > 0) {
        s.RequestView(s.ViewList[0]);
    }
}

bool DbgGSCamera::InViewList(int32_t type) const {
    const GSCamera& s = GetCameraService();
    return std::find(s.ViewList, s.ViewList + s.ViewCount, type) != s.ViewList + s.ViewCount;
}

// Drops cameras that cannot be reached and repeated types within a set. A camera stays if its own
// type is in the view list, or if the back view found for it has a type that is.
void DbgGSCamera::CleanDataBase() {
    GSCamera& s = GetCameraService();
    bool changed = true;
    // Repeats until a pass removes nothing, since removing one camera can change which back view
    // FindCamera finds for another.
    while (changed) {
        changed = false;
        for (int32_t i = 1; i < s.SetCount; ++i) {
            CameraSetEntry& set = s.SetTable[i];
            for (int32_t k = 0; k < set.Count;) {
                CCameraBase* camera = set.Cameras[k];
                CCameraCar* car = camera ? camera->AsCarCamera() : nullptr;
                const CCameraBase* back = car ? s.FindCamera(s.Car, car->backViewType) : nullptr;
                const bool unreached = !camera || (!InViewList(camera->Type) && (!back || !InViewList(back->Type)));
                if (unreached) {
                    // k does not advance after a removal, because the next camera has just moved
                    // into this slot.
                    std::copy(set.Cameras + k + 1, set.Cameras + set.Count, set.Cameras + k);
                    --set.Count;
                    changed = true;
                } else {
                    ++k;
                }
            }
            // The first camera of a type wins: types 2, 5, 2 become 2, 5. The loop above has
            // already taken out the null entries, so slot k can be dereferenced.
            for (int32_t k = 1; k < set.Count;) {
                const auto same = [&](CCameraBase* other) { return other && other->Type == set.Cameras[k]->Type; };
                if (std::any_of(set.Cameras, set.Cameras + k, same)) {
                    std::copy(set.Cameras + k + 1, set.Cameras + set.Count, set.Cameras + k);
                    --set.Count;
                    changed = true;
                } else {
                    ++k;
                }
            }
        }
    }
}

bool DbgGSCamera::SaveDataBase() {
    // Refuses a second save while the saved message is counting down, so a held or repeated key
    // does not rewrite the files.
    if (SavedCountdown != 0) {
        return false;
    }
    CleanDataBase();
    GSCamera& s = GetCameraService();
    // Sized once up front and never resized. The file sets keep pointers into these lists, so each
    // list is filled before its data pointer is taken.
    std::vector<std::vector<const CCameraCar*>> cameras(static_cast<size_t>(std::max(s.SetCount, 1)));
    std::vector<CameraFileSet> sets;
    for (int32_t i = 1; i < s.SetCount; ++i) {
        const CameraSetEntry& set = s.SetTable[i];
        std::vector<const CCameraCar*>& list = cameras[static_cast<size_t>(i)];
        for (int32_t k = 0; k < set.Count; ++k) {
            if (CCameraCar* car = set.Cameras[k] ? set.Cameras[k]->AsCarCamera() : nullptr) {
                list.push_back(car);
            }
        }
        sets.push_back(CameraFileSet{set.Key, static_cast<int32_t>(list.size()), list.data()});
    }
    CameraFileDesc desc;
    desc.views = s.ViewList;
    desc.viewCount = s.ViewCount;
    // Set 0 is described by its key and count alone; its cameras are not passed to the writer.
    desc.setZeroKey = s.SetCount > 0 ? s.SetTable[0].Key : kCameraSetService;
    desc.builtInCount = s.SetCount > 0 ? s.SetTable[0].Count : s.CameraCount;
    desc.sets = sets.data();
    desc.setCount = static_cast<int32_t>(sets.size());
    std::vector<uint8_t> buffer(kCameraFileBufferSize);
    bool written = true;
    const char* names[2] = {kSaveName, kSaveNameSwapped};
    // One buffer serves both files in turn. If the first fails, the second is still tried, and
    // either failure makes the result false.
    for (int32_t swapped = 0; swapped < 2; ++swapped) {
        const uint32_t size = CameraFileWrite(desc, buffer.data(), kCameraFileBufferSize, swapped != 0);
        char path[512];
        DataPath(path, sizeof path, names[swapped]);
        if (size == 0 || !writeFile || !writeFile(path, buffer.data(), size)) {
            QV_LOG_ERR(g_gameLibrary, "DbgGSCamera: \"%s\" not written", path);
            written = false;
        }
    }
    SavedCountdown = kCameraEditorSavedFrames;
    return written;
}

void DbgGSCamera::ReleaseOwned() {
    ownedSlots.clear();
    ownedCameras.clear();
}

bool DbgGSCamera::Revert(const char* name) {
    char path[512];
    DataPath(path, sizeof path, name);
    std::vector<uint8_t> data;
    // A missing or empty file stops here, before anything in the service has been touched.
    if (!readFile || !readFile(path, data) || data.empty()) {
        QV_LOG_ERR(g_gameLibrary, "DbgGSCamera: \"%s\" cannot be read; the cameras are kept", path);
        return false;
    }
    GSCamera& s = GetCameraService();
    // The cameras the editor added may be current: the first built-in camera takes over first.
    s.SetCamera(s.CameraCount > 0 ? s.Cameras[0] : nullptr, 0, 1.0f);
    // It may point at a camera the editor owns, which is freed below.
    s.PreviousCamera = nullptr;
    const bool loaded = s.LoadData(data.data(), static_cast<uint32_t>(data.size()));
    // Comes after the load, because until the sets are replaced they point into these arrays and
    // cameras.
    ReleaseOwned();
    if (s.CameraCount > 0 && s.ViewCount > 0) {
        // Leaves the temporary built-in camera for the first entry of the view list.
        s.SetCameraById(s.ViewList[0], 0, 1.0f);
    }
    return loaded;
}

void DbgGSCamera::SwitchToGlobalCamera() {
    GSCamera& s = GetCameraService();
    CCameraBase* current = s.GetCurrentCamera();
    if (!current || current->SetKey == kCameraSetService) {
        return;
    }
    int32_t key = kCameraSetFallback;
    if (current->SetKey <= kCameraSetService) {
        int32_t carKey = 0;
        bool twoWheels = false;
        const bool known = s.Car && s.carSetKey && s.carSetKey(s.Car, carKey, twoWheels);
        key = known && twoWheels ? kCameraSetBikes : kCameraSetCars;
    }
    // All four search slots hold the same key, which limits the search to that one set.
    const int32_t first[4] = {key, key, key, key};
    CCameraBase* camera = s.FindCameraForKeys(first, current->Type);
    if (!camera) {
        const int32_t fallback[4] = {kCameraSetFallback, kCameraSetFallback, kCameraSetFallback, kCameraSetFallback};
        camera = s.FindCameraForKeys(fallback, current->Type);
    }
    if (camera) {
        s.SetCamera(camera, 0, 1.0f);
    }
}

void DbgGSCamera::SetCursor(int32_t index) {
    const GSCamera& s = GetCameraService();
    // Stays within the list and never above the editor's maximum: index 9 in a list of 5 becomes
    // 4, and an empty list gives 0.
    ViewCursor = std::clamp(index, 0, std::min(kCameraEditorCursorMax, std::max(s.ViewCount - 1, 0)));
    ViewValue = s.ViewCount > 0 ? s.ViewList[ViewCursor] : 0;
}

void DbgGSCamera::SetViewValue(int32_t value) {
    GSCamera& s = GetCameraService();
    ViewValue = value;
    if (ViewCursor >= 0 && ViewCursor < s.ViewCount) {
        s.ViewList[ViewCursor] = value;
    }
}

void DbgGSCamera::IncTabSize() {
    GSCamera& s = GetCameraService();
    auto* list = new (std::nothrow) int32_t[s.ViewCount + 1];
    if (!list) {
        return;
    }
    std::copy(s.ViewList, s.ViewList + s.ViewCount, list);
    // The new entry repeats the last one: 1, 2, 3 becomes 1, 2, 3, 3. An empty list starts with 0.
    list[s.ViewCount] = s.ViewCount > 0 ? s.ViewList[s.ViewCount - 1] : 0;
    delete[] s.ViewList;
    s.ViewList = list;
    ++s.ViewCount;
    SetCursor(ViewCursor);
}

void DbgGSCamera::DecTabSize() {
    GSCamera& s = GetCameraService();
    // The last entry is never removed. The array keeps its size and only the count drops, so
    // SetCursor has to pull a cursor on the dropped entry back.
    if (s.ViewCount > 1) {
        --s.ViewCount;
    }
    SetCursor(ViewCursor);
}

void DbgGSCamera::StartNameEntry() {
    NameEntry = true;
    NameBuffer[0] = '\0';
}

void DbgGSCamera::TypeCharacter(char c) {
    const size_t length = std::strlen(NameBuffer);
    // Keeps room for the terminator: the buffer of 128 holds 127 characters, and further ones are
    // ignored.
    if (NameEntry && length + 1 < sizeof NameBuffer) {
        NameBuffer[length] = c;
        NameBuffer[length + 1] = '\0';
    }
}

void DbgGSCamera::Backspace() {
    const size_t length = std::strlen(NameBuffer);
    if (NameEntry && length > 0) {
        NameBuffer[length - 1] = '\0';
    }
}

// Ends the mode in either case; without apply the camera keeps its old name.
void DbgGSCamera::EndNameEntry(bool apply) {
    if (NameEntry && apply) {
        if (CCameraBase* current = GetCameraService().GetCurrentCamera()) {
            current->SetName(NameBuffer);
        }
    }
    NameEntry = false;
}

namespace {

// A key pressed this frame, its press consumed.
bool TakePress(qvDevControl* key) {
    if (!key || !key->WasPressed()) {
        return false;
    }
    key->flags = static_cast<uint8_t>(key->flags & ~kDevCtrlPressed);
    return true;
}

// The characters a name can hold; letters come in upper case only. Keys pressed in the same frame
// are added in this order, not in the order they were pressed.
constexpr const char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-";

}  // namespace

void DbgGSCamera::ReadKeyboard() {
    qvDevDevice* keyboard = NameEntry ? g_qvDev.FindDevice(QV_DEV_KEYBOARD, 0) : nullptr;
    if (!keyboard) {
        return;
    }
    for (const char* c = kNameCharacters; *c; ++c) {
        if (TakePress(keyboard->Control(keyboard->FindKeyForCharacter(*c)))) {
            TypeCharacter(*c);
        }
    }
    if (TakePress(keyboard->FindControlByName("BACKSPACE"))) {
        Backspace();
    }
    if (TakePress(keyboard->FindControlByName("ENTER"))) {
        // ENTER wins when both keys are pressed in one frame; the press of ESC is then not looked
        // at.
        EndNameEntry(true);
    } else if (TakePress(keyboard->FindControlByName("ESC"))) {
        EndNameEntry(false);
    }
}

void DbgGSCamera::Frame() {
    if (SavedCountdown > 0) {
        --SavedCountdown;
    }
}
