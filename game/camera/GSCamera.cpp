// The camera service: built-in cameras, the data file's sets, switching and finding cameras.
// The per-step and per-frame work is in GSCamera_frame.cpp.

#include "camera/GSCamera.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "camera/CCameraBikeDriver.h"
#include "camera/CCameraCinematic.h"
#include "camera/CCameraFocusObject.h"
#include "camera/CCameraFree.h"
#include "camera/CCameraGME.h"
#include "camera/CCameraGPS.h"
#include "camera/CCameraPath.h"
#include "camera/CCameraReplayRoad.h"
#include "camera/CCameraRoadFollow.h"
#include "camera/CCameraShowCase.h"
#include "camera/CCameraSteady.h"
#include "camera/CameraDataFile.h"
#include "camera/DbgGSCamera.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

// Indexed by CameraTypeId, so the order has to follow the enum. Entry 4 doubles as the name given
// for ids outside the table.
constexpr const char* kCameraTypeNames[kCameraTypeCount] = {
    "BASE", "MOUSE", "FOCUS_OBJECT", "GPS", "UNKWON", "GME", "SHOW_CASE",
    "PATH", "ROADFOLLOW", "REPLAYROAD", "CINEMATIC", "BIKEDRIVER", "STEADYCAM",
};
// The order Init creates the built-in cameras in.
constexpr int32_t kBuiltInOrder[] = {kCameraMouse,     kCameraFocusObject, kCameraSteadycam, kCameraGps,
                                     kCameraBase,      kCameraGme,         kCameraShowCase,  kCameraPath,
                                     kCameraRoadFollow, kCameraReplayRoad, kCameraCinematic, kCameraBikeDriver};

}  // namespace

// Both ends are checked before indexing: -1 and 13 give entry 4, while 12 gives "STEADYCAM".
const char* CameraTypeName(int32_t type) {
    return type >= 0 && type < kCameraTypeCount ? kCameraTypeNames[type] : kCameraTypeNames[kCameraUnknown];
}

namespace {

// Allocation is non-throwing, so running out of memory comes back as null for CreateCameraOfType
// to pass on. The default branch also takes kCameraBase, kCameraUnknown and ids outside the enum.
CCameraBase* NewCameraOfType(int32_t type) {
    switch (type) {
        case kCameraMouse:
            return new (std::nothrow) CCameraFree();
        case kCameraFocusObject:
            return new (std::nothrow) CCameraFocusObject();
        case kCameraPath:
            return new (std::nothrow) CCameraPath();
        case kCameraCinematic:
            return new (std::nothrow) CCameraCinematic();
        case kCameraBikeDriver:
            return new (std::nothrow) CCameraBikeDriver();
        case kCameraGps: return new (std::nothrow) CCameraGPS();
        case kCameraGme: return new (std::nothrow) CCameraGME();
        case kCameraShowCase: return new (std::nothrow) CCameraShowCase();
        case kCameraReplayRoad: return new (std::nothrow) CCameraReplayRoad();
        case kCameraSteadycam: return new (std::nothrow) CCameraSteady();
        case kCameraRoadFollow: return new (std::nothrow) CCameraRoadFollow();
        default:
            // The types whose own classes are not built yet are base cameras with their id and name.
            return new (std::nothrow) CCameraBase();
    }
}

}  // namespace

// Returns a camera the caller owns, or null when memory runs out. Type is written here because
// FindCameraForKeys matches on it. An id outside the enum, say 20, still yields a base camera,
// with Type 4.
CCameraBase* CreateCameraOfType(int32_t type) {
    CCameraBase* camera = NewCameraOfType(type);
    if (!camera) {
        return nullptr;
    }
    camera->SetName(CameraTypeName(type));
    camera->Type = type >= 0 && type < kCameraTypeCount ? type : kCameraUnknown;
    return camera;
}

// ---- the service ----

GSCamera::GSCamera() {
    InstallGameLinks();
    qvMathMat44Identity(DefaultView);
    BlendCamera.SetName("BLEND");
    BlendCamera.Flags |= IS_STATIC;
}

// Also runs after Term, which has already nulled the slots and the data pointers, so the deletes
// then do nothing. The sets point at these cameras without owning them, so each built-in is
// deleted through Cameras alone.
GSCamera::~GSCamera() {
    ReleaseData();
    for (CCameraBase*& camera : Cameras) {
        delete camera;
        camera = nullptr;
    }
    CurrentCamera = nullptr;
}

GSCamera& GetCameraService() {
    static GSCamera service;
    return service;
}

// A linear congruential step modulo 2^32, relying on unsigned wraparound. The sequence is fixed by
// randomSeed: from 0 the first state is 1013904223, whose low 23 bits are 7271263, and 7271263 /
// 2^23 gives about 0.8668.
float GSCamera::RandomUniform() {
    randomSeed = randomSeed * 1664525u + 1013904223u;
    // The low 23 bits become the mantissa under the exponent of 1.0f, which makes a float in [1,
    // 2). Subtracting 1 then gives [0, 1), with 1 - 2^-23 as the largest result.
    const uint32_t bits = (randomSeed & 0x7FFFFFu) | 0x3F800000u;
    float v;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&v, &bits, 4);
    return v - 1.0f;
}

// CameraCount is both the number held and the next free slot. Set 0 takes a copy of this count
// when the set table is built, so a camera added later is not found through the sets until the
// table is built again.
bool GSCamera::AddCamera(int32_t type) {
    QV_GUARD_RET(g_gameLibrary, CameraCount < kCameraBuiltInCapacity, false,
                 "GSCamera::AddCamera: kCameraBuiltInCapacity (%d) cameras held", kCameraBuiltInCapacity);
    CCameraBase* camera = CreateCameraOfType(type);
    QV_GUARD_RET(g_gameLibrary, camera != nullptr, false, "GSCamera::AddCamera: no memory for type %d", type);
    camera->Flags |= IS_STATIC;
    camera->Velocity = qvMathVec{};
    camera->ResetPending = true;
    Cameras[CameraCount++] = camera;
    return true;
}

// A type that cannot be created is passed over and the others are still made, since the result of
// AddCamera is not used. From an empty array the twelve types leave four of the sixteen slots
// free.
void GSCamera::CreateBuiltIns() {
    for (int32_t type : kBuiltInOrder) {
        if (CameraCount >= kCameraBuiltInCapacity) {
            break;
        }
        AddCamera(type);
    }
}

// Frees what LoadData built and leaves the built-in cameras alone. SetTable points into SlotBlock,
// which points into Records, so pointers handed out by FindCamera for per-car cameras die here.
// Term lets go of the current camera first for that reason. Nulling the pointers and zeroing the
// counts allows repeated calls.
void GSCamera::ReleaseData() {
    delete[] Records;
    Records = nullptr;
    RecordCount = 0;
    delete[] SlotBlock;
    SlotBlock = nullptr;
    delete[] SetTable;
    SetTable = nullptr;
    delete[] ViewList;
    ViewList = nullptr;
    SetCount = 0;
    ViewCount = 0;
    // The image came from qvMemAlloc and must go back through qvMemFree, unlike the arrays above,
    // which came from new[].
    qvMemFree(FileData);
    FileData = nullptr;
    FileSize = 0;
}

namespace {

// Set 0 alone: the service's own cameras under the service's key.
bool SetZeroOnly(GSCamera& s) {
    s.SetTable = new (std::nothrow) CameraSetEntry[1];
    if (!s.SetTable) {
        return false;
    }
    // The entry points at the service's own array and copies just the count. ViewCount stays 0
    // after ReleaseData, so Init, Start and NextView select nothing, although FindCamera can still
    // reach the built-ins by type id.
    s.SetTable[0] = CameraSetEntry{kCameraSetService, s.CameraCount, s.Cameras};
    s.SetCount = 1;
    return true;
}

}  // namespace

// All or nothing: either every record is read or the service falls back to set 0 alone. The
// built-in cameras must exist before the call, because set 0 takes their count. The caller keeps
// ownership of data.
bool GSCamera::LoadData(const uint8_t* data, uint32_t size) {
    ReleaseData();
    CameraFileLayout layout;
    if (!CameraFileCheck(data, size, &layout)) {
        QV_LOG_ERR(g_gameLibrary, "GSCamera: \"Cameras.bin\" refused; only the service's own cameras are used");
        SetZeroOnly(*this);
        return false;
    }
    FileData = static_cast<uint8_t*>(qvMemAlloc(size));
    // An empty view list or record list still gets one element here. Records stays null when the
    // file has none, which is why the check below tests it against recordCount.
    ViewList = new (std::nothrow) int32_t[layout.viewCount > 0 ? layout.viewCount : 1];
    SetTable = new (std::nothrow) CameraSetEntry[layout.setCount];
    SlotBlock = new (std::nothrow) CCameraBase*[layout.recordCount > 0 ? layout.recordCount : 1];
    Records = layout.recordCount > 0 ? new (std::nothrow) CCameraCar[layout.recordCount] : nullptr;
    if (!FileData || !ViewList || !SetTable || !SlotBlock || (layout.recordCount > 0 && !Records)) {
        QV_LOG_ERR(g_gameLibrary, "GSCamera: no memory for %d camera records", layout.recordCount);
        // Some of the allocations may have succeeded, and this frees those as well.
        ReleaseData();
        SetZeroOnly(*this);
        return false;
    }
    std::memcpy(FileData, data, size);
    FileSize = size;
    for (int32_t i = 0; i < layout.viewCount; ++i) {
        ViewList[i] = CameraFileWord(data, layout.viewListOffset + 4u * static_cast<uint32_t>(i));
    }
    // Records of all sets follow one another with varying lengths, so at is a byte cursor and next
    // an index, and neither restarts per set. If sets 1 and 2 hold 3 and 2 cameras, set 1 uses
    // slots 0 to 2 and set 2 starts at SlotBlock + 3.
    uint32_t at = layout.recordsOffset;
    int32_t next = 0;
    for (int32_t s = 0; s < layout.setCount; ++s) {
        // Table entries are 12 bytes apart, with the key at 0 and the count at 4. The entry of set
        // 2 therefore starts 24 bytes into the table.
        const uint32_t entry = layout.setTableOffset + 12u * static_cast<uint32_t>(s);
        CameraSetEntry& set = SetTable[s];
        set.Key = CameraFileWord(data, entry);
        // Set 0 takes just its key from the file. Its cameras are the built-ins, and no records
        // are read for it, so the cursors stay where they are.
        if (s == 0) {
            set.Count = CameraCount;
            set.Cameras = Cameras;
            continue;
        }
        set.Count = CameraFileWord(data, entry + 4);
        set.Cameras = set.Count > 0 ? SlotBlock + next : nullptr;
        for (int32_t i = 0; i < set.Count; ++i) {
            CCameraCar& record = Records[next];
            // Read gets the number of bytes left and returns how many it used, with 0 meaning
            // refusal. As the next record starts where this one ended, nothing after a refused
            // record could be located.
            const uint32_t used = record.Read(data + at, size - at);
            if (used == 0) {
                // The message has to come before ReleaseData, because set refers into the table
                // that call frees.
                QV_LOG_ERR(g_gameLibrary,
                           "GSCamera: \"Cameras.bin\" record %d of set %d (key %d) refused at offset %u; only the "
                           "service's own cameras are used",
                           i, s, set.Key, at);
                ReleaseData();
                SetZeroOnly(*this);
                return false;
            }
            // A camera keeps at most one of these two flags. When the file sets both, the
            // environment map wins.
            if ((record.Flags & SHOW_ENVMAP) && (record.Flags & SHOW_MIRROR)) {
                record.Flags &= ~SHOW_MIRROR;
            }
            SlotBlock[next] = &record;
            at += used;
            ++next;
        }
    }
    // The counts are set last. FindCameraForKeys and the view functions loop on them, so until
    // this point they see no sets and no views rather than half-filled ones.
    ViewCount = layout.viewCount;
    SetCount = layout.setCount;
    RecordCount = layout.recordCount;
    return true;
}

bool GSCamera::Init(GApplication* app) {
    GService::Init(app);
    ClearPlanes();  // a game starts from the renderer's own planes, never from a camera of the last game
    streamingRequested = false;
    CameraEditorRegisterPages();
    // Has to come before LoadData and SetZeroOnly, which copy CameraCount into set 0.
    CreateBuiltIns();
    char path[512];
    std::snprintf(path, sizeof path, "%sDataBase/Cameras.bin", GetFileService().GetDataRoot());
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (GetFileService().LoadFile(path, &data, &size, nullptr, "Cameras") && data) {
        LoadData(data, size);
    } else {
        QV_LOG_ERR(g_gameLibrary, "GSCamera: \"%s\" not found; only the service's own cameras are used", path);
        ReleaseData();
        SetZeroOnly(*this);
    }
    // LoadData made its own copy, so the loaded buffer is released whether or not the file was
    // accepted.
    qvMemFree(data);
    if (CameraCount > 0 && ViewCount > 0) {
        SetCameraById(ViewList[0], 0, 1.0f);
    }
    PendingCamera = nullptr;
    PendingCameraId = -1;
    InBackView = false;
    ResetSeat();
    ResetDirector();
    PlayerViewChange = true;
    Frozen = false;
    LookActive = false;
    // Stored last, with release order: a physics thread that reads true with acquire in
    // UpdatePhysicsStep also sees the setup done above.
    stepReady.store(true, std::memory_order_release);
    return true;
}

// Init has already let the physics step run, so the lock is held for the whole reset.
// SetCameraById and SetCamera take the same lock again on this thread, so it must allow nested
// locking.
void GSCamera::Start() {
    GService::Start();
    qvSysMutexLock hold(GetPhysicsService().lock);
    if (CameraCount > 0 && ViewCount > 0) {
        SetCameraById(ViewList[0], 0, 1.0f);
    }
    PendingCamera = nullptr;
    InBackView = false;
    Frozen = false;
    PendingCameraId = -1;
    ResetSeat();
    ResetDirector();
}

void GSCamera::Stop() { FollowPlayerCar = true; }

void GSCamera::Term() {
    // The physics thread steps the current camera until the physics service ends, after this one.
    qvSysMutexLock hold(GetPhysicsService().lock);
    // Holding the lock keeps out a step that runs under it, and the cleared flag turns later calls
    // of UpdatePhysicsStep into no-ops.
    stepReady.store(false, std::memory_order_release);
    // The current camera may be a built-in, a record or the blend camera, so it is deactivated
    // while all of them still exist, before the deletes and ReleaseData below.
    if (CurrentCamera) {
        CurrentCamera->Deactivate();
    }
    CurrentCamera = nullptr;
    PreviousCamera = nullptr;
    streamingRequested = false;  // a position asked in the last steps is not the next game's
    PendingCamera = nullptr;
    // Both can point at cameras about to be deleted, and ReselectCurrent reads Destination.
    BlendCamera.Destination = nullptr;
    BlendCamera.Source = nullptr;
    for (CCameraBase*& camera : Cameras) {
        delete camera;
        camera = nullptr;
    }
    // Lets the next Init fill the array from slot 0 again.
    CameraCount = 0;
    // The clip planes the cameras published go with them: the next game's renderer starts from its own.
    ClearPlanes();
    ReleaseData();
    Car = nullptr;
    CarDisplay = nullptr;
    CarVehicleId = -1;
    hasVehicle = false;
    GService::Term();
}

// ---- finding and switching ----

CCameraBase* GSCamera::FindCameraForKeys(const int32_t keys[4], int32_t viewId) const {
    // Keys are tried in order of priority, and a key whose sets lack the view falls through to the
    // next key. Sets sharing a key are searched in table order and the first match wins.
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t s = 0; s < SetCount; ++s) {
            const CameraSetEntry& set = SetTable[s];
            if (!set.Cameras || set.Key != keys[k]) {
                continue;
            }
            for (int32_t i = 0; i < set.Count; ++i) {
                if (set.Cameras[i] && set.Cameras[i]->Type == viewId) {
                    return set.Cameras[i];
                }
            }
        }
    }
    return nullptr;
}

CCameraBase* GSCamera::FindCamera(const CarState* car, int32_t viewId) const {
    // From most to least specific: the car's own set, the set for its kind, the fallback, the
    // service's cameras. A two-wheeler with key 42 searches 42, 10000, 9998, 9997. Without a car
    // or a key the first two stay at -1.
    int32_t keys[4] = {-1, -1, kCameraSetFallback, kCameraSetService};
    int32_t key = 0;
    bool twoWheels = false;
    if (car && carSetKey && carSetKey(car, key, twoWheels)) {
        keys[0] = key;
        keys[1] = twoWheels ? kCameraSetBikes : kCameraSetCars;
    }
    return FindCameraForKeys(keys, viewId);
}

void GSCamera::SetCamera(CCameraBase* camera, int32_t blendMode, float blendTime) {
    // The physics step moves the current camera on its own thread, under its lock.
    qvSysMutexLock hold(GetPhysicsService().lock);
    PreviousCamera = CurrentCamera;
    if (CurrentCamera) {
        // The old camera is deactivated before the new one is activated, so choosing the camera
        // already shown restarts it instead of leaving it deactivated.
        CurrentCamera->Deactivate();
    }
    LookActive = false;
    // A null camera always takes this path, whatever the blend mode, and leaves the service with
    // no current camera. The code that uses CurrentCamera therefore tests it for null.
    if (blendMode == 0 || !camera) {
        CurrentCamera = camera;
        CameraChanged = true;
        if (camera) {
            camera->Activate();
            camera->ResetPending = true;
        }
        return;
    }
    // The blend starts from a snapshot of the camera left, the blend camera itself included.
    LeavingCamera = PreviousCamera ? *PreviousCamera : *camera;
    if (camera == &BlendCamera) {
        return;
    }
    BlendCamera.Destination = camera;
    // The source is the copy, not the camera itself. When a blend from A to B is interrupted by C,
    // the blend camera's present state is already in LeavingCamera, and the blend camera can be
    // restarted towards C without being its own source.
    BlendCamera.Source = &LeavingCamera;
    BlendCamera.Activate();
    BlendCamera.StartBlend(blendMode, blendTime);
    CurrentCamera = &BlendCamera;
}

void GSCamera::SetCameraById(int32_t viewId, int32_t blendMode, float blendTime) {
    CCameraBase* camera = FindCamera(Car, viewId);
    // A view the car has no camera for changes nothing, and the current camera stays.
    if (!camera) {
        return;
    }
    qvSysMutexLock hold(GetPhysicsService().lock);
    // The outgoing car camera saves its state before SetCamera deactivates it. The incoming one
    // starts its transition afterwards, reached through camera, because during a blend
    // CurrentCamera is the blend camera.
    if (CCameraCar* car = CurrentCamera ? CurrentCamera->AsCarCamera() : nullptr) {
        car->SaveForTransition();
    }
    SetCamera(camera, blendMode, blendTime);
    if (CCameraCar* car = camera->AsCarCamera()) {
        car->StartTransition();
    }
    // The vehicle is read afresh and one step is run at once, so the new camera is placed now
    // rather than at the next physics step. CurrentCamera cannot be null here, as camera was found
    // above.
    RefreshVehicle();
    CurrentCamera->Update(true, kCameraImmediateStep, 1);
}

// ViewIndex is not moved, so GetCurrentViewId and NextView go on from the view chosen before. An
// index out of range is ignored.
void GSCamera::SetViewByIndex(int32_t index, int32_t blendMode, float blendTime) {
    if (index >= 0 && index < ViewCount) {
        SetCameraById(ViewList[index], blendMode, blendTime);
    }
}

void GSCamera::NextView(int32_t blendMode, float blendTime) {
    if (ViewCount <= 0) {
        return;
    }
    // Wraps at the end: with 5 views, 4 is followed by 0. The index advances even if the car has
    // no camera for that view, so the next call tries the one after it.
    ViewIndex = ViewIndex + 1 >= ViewCount ? 0 : ViewIndex + 1;
    if (CCameraCar* car = CurrentCamera ? CurrentCamera->AsCarCamera() : nullptr) {
        car->ResetLook();
    }
    SetCameraById(ViewList[ViewIndex], blendMode, blendTime);
}

void GSCamera::ReselectCurrent(int32_t blendMode, float blendTime) {
    if (CurrentCamera) {
        // During a blend the view wanted is the destination's, not the blend camera's own type.
        // Selecting by id looks the camera up again, so after Car has changed the same view
        // resolves to the new car's camera.
        const int32_t id = CurrentCamera == &BlendCamera && BlendCamera.Destination ? BlendCamera.Destination->Type
                                                                                    : CurrentCamera->Type;
        SetCameraById(id, blendMode, blendTime);
    }
}

// Queues a cut without switching here, but ViewIndex moves at once, so GetCurrentViewId already
// reports the new view. An id missing from the list leaves any earlier request untouched.
void GSCamera::RequestView(int32_t viewId) {
    for (int32_t i = 0; i < ViewCount; ++i) {
        if (ViewList[i] == viewId) {
            ViewIndex = i;
            PendingCameraId = viewId;
            PendingBlendMode = 0;
            PendingBlendTime = 1.0f;
            return;
        }
    }
}

void GSCamera::ResetCamera() {
    // Queues the selected view again as a cut. With no valid view this is -1, the same value that
    // means nothing is queued.
    PendingCameraId = GetCurrentViewId();
    PendingBlendMode = 0;
    PendingBlendTime = 1.0f;
    InBackView = false;
    if (CCameraCar* car = CurrentCamera ? CurrentCamera->AsCarCamera() : nullptr) {
        car->ResetLook();
    }
}

int32_t GSCamera::GetCurrentViewId() const { return GetViewId(ViewIndex); }

int32_t GSCamera::GetViewId(int32_t index) const {
    return index >= 0 && index < ViewCount ? ViewList[index] : -1;
}

void GSCamera::SetViewIndexById(int32_t viewId) {
    // Runs through the whole list, so the last duplicate wins, whereas RequestView stops at the
    // first. For a list of 5, 7, 5 and id 5, this gives index 2 and RequestView gives 0.
    for (int32_t i = 0; i < ViewCount; ++i) {
        if (ViewList[i] == viewId) {
            ViewIndex = i;
        }
    }
}

// Each view is resolved to the followed car's camera first, so the answer can change with Car.
// Returns -1 when no view fits or which is outside 0 to 2.
int32_t GSCamera::FindViewWithFlags(int32_t which) const {
    for (int32_t i = 0; i < ViewCount; ++i) {
        const CCameraBase* camera = FindCamera(Car, ViewList[i]);
        if (!camera) {
            continue;
        }
        if ((which == 0 && camera->IsExterior()) || (which == 1 && (camera->Flags & IS_HOOD)) ||
            (which == 2 && (camera->Flags & IS_COCKPIT))) {
            return ViewList[i];
        }
    }
    return -1;
}

// Takes the car as an argument, so it can be asked about a car other than the followed one. The
// camera returned stays owned by the service, and null means none of the listed views is a cockpit
// for that car.
CCameraBase* GSCamera::FindCockpitCamera(const CarState* car) const {
    for (int32_t i = 0; i < ViewCount; ++i) {
        CCameraBase* camera = FindCamera(car, ViewList[i]);
        if (camera && (camera->Flags & IS_COCKPIT)) {
            return camera;
        }
    }
    return nullptr;
}

void GSCamera::SetPlanes(float nearPlane, float farPlane) {
    Planes1[0] = nearPlane;
    Planes1[1] = farPlane;
    Planes1Set = true;
}

void GSCamera::SetPlanes2(float nearPlane, float farPlane) {
    Planes2[0] = nearPlane;
    Planes2[1] = farPlane;
    Planes2Set = true;
}

// Lowers the flags and leaves the old distances in the arrays, so a reader must test Planes1Set or
// Planes2Set before using the values.
void GSCamera::ClearPlanes() {
    Planes1Set = false;
    Planes2Set = false;
}

void GSCamera::SetEditorMode(bool on) {
    // Acts on a change of mode alone, so repeating the same value does not overwrite an
    // EditorFreeCamera that was switched separately. The car cameras' shared copy of the mode is
    // updated in the same step to keep both equal.
    if (EditorMode != on) {
        EditorMode = on;
        EditorFreeCamera = on;
        GetCameraCarShared().editorMode = on;
    }
}
