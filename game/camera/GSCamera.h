#pragma once
// "Camera": the game's cameras. It owns one built-in camera of each type and the per-car cameras of
// "Cameras.bin", keeps the current camera, switches cameras with or without a blend, finds a car's
// camera by its view id, steps the current camera inside every physics step and every frame hands an
// origin-relative copy of it to the renderer.

#include <atomic>
#include <cstdint>

#include "camera/CCameraBase.h"
#include "camera/CCameraBlend.h"
#include "camera/CameraInputLink.h"
#include "camera/CCameraCar.h"
#include "camera/CameraContext.h"
#include "frame/GService.h"

class CarState;

constexpr int32_t kCameraBuiltInCapacity = 16;
constexpr int32_t kCameraTypeCount = 13;
constexpr int32_t kCameraSetCars = 9999;
constexpr int32_t kCameraSetBikes = 10000;
constexpr int32_t kCameraSetFallback = 9998;
constexpr int32_t kCameraSetService = 9997;
constexpr float kCameraImmediateStep = 0.016666668f;  // the step given to a camera just made current
// Seat limits of the cockpit view: backward, down, forward, up offsets.
constexpr float kSeatMaxBackward = -0.15f;
constexpr float kSeatMaxDown = -0.05f;
constexpr float kSeatMaxForward = 0.05f;
constexpr float kSeatMaxUp = 0.01f;
constexpr float kCameraLongPress = 1.0f;       // seconds the camera button is held to toggle the mode
constexpr float kDirectorIdleShotTime = 99.0f;  // the shot time of a director at rest
constexpr float kStickDeadZone = 0.3f;          // pad stick differences below it read 0
constexpr float kTriggerPressed = 0.8f;

// The built-in camera types; per-car cameras are asked for by view id instead.
enum CameraTypeId : int32_t {
    kCameraBase = 0,
    kCameraMouse = 1,
    kCameraFocusObject = 2,
    kCameraGps = 3,
    kCameraUnknown = 4,
    kCameraGme = 5,
    kCameraShowCase = 6,
    kCameraPath = 7,
    kCameraRoadFollow = 8,
    kCameraReplayRoad = 9,
    kCameraCinematic = 10,
    kCameraBikeDriver = 11,
    kCameraSteadycam = 12,
};
const char* CameraTypeName(int32_t type);  // "UNKWON" for 4 and any unknown id
// A camera of the type, built by the factory; the types whose own classes are not built yet are base
// cameras with their id and name.
CCameraBase* CreateCameraOfType(int32_t type);

// One camera set of the data file; set 0 is the service's own cameras.
struct CameraSetEntry {
    int32_t Key = 0;
    int32_t Count = 0;
    CCameraBase** Cameras = nullptr;
};

class GSCamera : public GService {
public:
    GSCamera();
    ~GSCamera() override;

    const char* GetName() override { return "Camera"; }
    bool Init(GApplication* app) override;
    void Start() override;
    void Update(float dt, float t) override;
    void Stop() override;
    void Term() override;

    bool AddCamera(int32_t type);
    CCameraBase* FindCamera(const CarState* car, int32_t viewId) const;
    CCameraBase* FindCameraForKeys(const int32_t keys[4], int32_t viewId) const;
    void SetCamera(CCameraBase* camera, int32_t blendMode, float blendTime);
    void SetCameraById(int32_t viewId, int32_t blendMode, float blendTime);
    void SetViewByIndex(int32_t index, int32_t blendMode, float blendTime);
    void NextView(int32_t blendMode, float blendTime);
    void ReselectCurrent(int32_t blendMode, float blendTime);
    void RequestView(int32_t viewId);
    void ResetCamera();
    int32_t GetCurrentViewId() const;
    int32_t GetViewId(int32_t index) const;
    int32_t GetViewCount() const { return ViewCount; }
    void SetViewIndexById(int32_t viewId);
    // The first view found for the followed car that is exterior (which 0), hood (1) or cockpit (2).
    int32_t FindViewWithFlags(int32_t which) const;
    CCameraBase* FindCockpitCamera(const CarState* car) const;
    void SetPlanes(float nearPlane, float farPlane);
    void SetPlanes2(float nearPlane, float farPlane);
    void ClearPlanes();
    void SetEditorMode(bool on);

    // The player's seat in the cockpit view, f and u in [-1, 1].
    void SetSeatPosition(float forward, float up);
    void SetSeatOffset(float forward, float up) { SetSeatPosition(forward, up); }
    // The player's requests, served by FrameUpdate when no camera request is queued.
    void ServePlayerRequests(float dt);
    // The editor's pad as the cameras read it.
    static CameraPadState ReadPad(const CameraInputLink& input);

    // The replay director (also reached as SetReplayCamera and NextReplayCamera).
    void StartDirector(bool on, bool noCockpit);
    void HoldShot(bool on);
    bool ForceNextShot();
    void SetReplayCamera(bool on, bool noCockpit) { StartDirector(on, noCockpit); }
    bool NextReplayCamera() { return ForceNextShot(); }
    void ResetDirector();
    void RunDirector(float dt);

    // Inside every physics sub-step, under "PhysicsLock".
    void Step(float dt, float t, int32_t arg);
    // Every frame from the car-state update, under "PhysicsLock".
    void FrameUpdate(float dt);
    void CopyToMainCamera();
    void UpdateRenderCamera();
    // The world origin moved by `shift`: the current camera's origin-relative eye and target follow.
    void OnOriginShift(const qvMathVec& shift);

    // Names other parts of the game use.
    void SetCurrentCamera(CCameraBase* camera) { SetCamera(camera, 0, 1.0f); }
    CCameraBase* GetCurrentCamera() const { return CurrentCamera; }
    int32_t GetCurrentCameraId() const { return GetCurrentViewId(); }
    // The physics thread's step: nothing until Init has made the cameras, and nothing after Term.
    bool UpdatePhysicsStep(float dt, float t, int32_t arg) {
        if (!stepReady.load(std::memory_order_acquire)) {
            return false;
        }
        Step(dt, t, arg);
        return CameraChanged;
    }
    // The car whose cameras are shown when the player's car is not followed.
    void SetFollowedCar(CarState* car) { givenCar = car; }

    // The service's random generator: uniform in [0, 1).
    float RandomUniform();

    // Loads a data file image (the service keeps its own copy). False, logged, when it is refused; the
    // service then has set 0 only.
    bool LoadData(const uint8_t* data, uint32_t size);
    void ReleaseData();

    uint8_t* FileData = nullptr;
    uint32_t FileSize = 0;
    CCameraBase* Cameras[kCameraBuiltInCapacity] = {};
    CameraSetEntry* SetTable = nullptr;
    int32_t* ViewList = nullptr;
    int32_t CameraCount = 0;
    int32_t SetCount = 0;
    int32_t ViewCount = 0;
    CarState* Car = nullptr;
    const void* CarDisplay = nullptr;
    int32_t CarVehicleId = -1;
    float LookDeadZone = 0.0f;
    CCameraBase MainCamera;
    CCameraBase* CurrentCamera = nullptr;
    CCameraBase* PreviousCamera = nullptr;
    CCameraBase RenderCamera;
    float Planes1[2] = {};
    float Planes2[2] = {};
    bool Planes1Set = false;
    bool Planes2Set = false;
    float MaxPosBackward = kSeatMaxBackward;
    float MaxPosDown = kSeatMaxDown;
    float MaxPosForward = kSeatMaxForward;
    float MaxPosUp = kSeatMaxUp;
    float SeatPosForward = 0.0f;
    float SeatPosUp = 0.0f;
    // The replay director.
    bool DirectorNoCockpit = false;
    int32_t ShotKind = -1;
    int32_t ShotSubKind = -1;
    float ShotTime = kDirectorIdleShotTime;
    float ShotLength = 0.0f;
    bool ShotNow = true;
    bool ShotNext = false;
    int32_t ForcedShotKind = -1;
    int32_t ForcedShotSubKind = -1;
    int32_t RoadShotCount = 0;
    int32_t FamilyShotCount = 0;
    bool CockpitRequest = false;
    CCameraCar* Records = nullptr;
    int32_t RecordCount = 0;
    CCameraBase** SlotBlock = nullptr;  // the sets' camera pointer arrays
    CCameraBlend BlendCamera;
    CCameraBase LeavingCamera;
    bool InBackView = false;
    int32_t PendingCameraId = -1;
    CCameraBase* PendingCamera = nullptr;
    int32_t PendingBlendMode = 0;
    float PendingBlendTime = 1.0f;
    bool BackViewRequest = false;
    bool ReturnRequest = false;
    bool NextViewRequest = false;
    int32_t ViewIndex = 0;
    bool CameraChanged = true;
    std::atomic<bool> stepReady{false};  // Init done: the physics step may move the cameras
    bool FollowPlayerCar = true;
    bool PlayerViewChange = false;
    float Heading = 0.0f;
    float AbsHeading = 0.0f;
    float LookLeft = 0.0f;
    float LookRight = 0.0f;
    float LookUp = 0.0f;
    float LookDown = 0.0f;
    float LookSpeed = 0.5f;
    bool LookActive = false;
    bool LookReset = false;
    bool InvertLook = false;
    bool EditorMode = false;
    bool EditorFreeCamera = false;  // the editor's free camera is on
    int32_t FreeCamRequest = 0;     // 0 none, 1 off, 2 on, other values flip it
    float ParkedValue = 0.0f;       // the game value the editor's free camera parks
    bool ViewChangeLocked = false;
    bool Frozen = false;
    bool ForceRadialBlur = false;
    bool DirectorOn = false;

    // Set by game modes: scales of the car camera's shake and blur, a look suspension, the view shown
    // without a followed vehicle.
    float ShakeScale = 1.0f;
    float BlurScale = 1.0f;
    bool LookSuspended = false;
    float TimeScale = 1.0f;
    qvMathMatrix DefaultView;  // identity: eye row 3, target along minus row 2

    // The published eye velocity (the sound listener reads it).
    qvMathVec PublishedVelocity;
    uint32_t randomSeed = 0;

    // What the car cameras read this step, and the seams to physics and the renderer.
    CameraVehicle vehicle;
    bool hasVehicle = false;
    CameraQueries* queries = nullptr;
    CameraRenderLink render;
    // Reads the followed car's vehicle into `vehicle` (set by the game's wiring; tests script it).
    bool (*readVehicle)(const CarState* car, CameraVehicle& out) = nullptr;
    // A two-wheeler's seated rider's head (frame relative to the world origin, height above the
    // vehicle's origin); set by whoever seats the rider, false while the car has none.
    bool (*riderHead)(const CarState* car, qvMathMatrix& frame, float& height) = nullptr;
    // The player's car (the scenaric's bound car, else the pool's first); whether a car state is ready
    // and its database vehicle id.
    CarState* (*playerCar)() = nullptr;
    bool (*carReady)(const CarState* car) = nullptr;
    int32_t (*carVehicleId)(const CarState* car) = nullptr;
    // The followed car's camera-set key and whether it is a two-wheeler; false without a vehicle row.
    bool (*carSetKey)(const CarState* car, int32_t& key, bool& twoWheels) = nullptr;

    // Reads the followed car's vehicle for this step.
    void RefreshVehicle();
    // The wiring to the car states, the database and the physics service.
    void InstallGameLinks();
    // A streaming position a camera asked for during a physics step, given to the world on the main
    // thread (the world shifts its origin from there); under the physics lock.
    void ApplyStreamingRequest();
    bool streamingRequested = false;
    qvMathVec streamingRequest{};

    // The player's side: the look actions, the controller's flags, the mouse, the pad, the icon.
    CameraInputLink input;
    int32_t padIndex = 0;  // the game's current pad

private:
    void CreateBuiltIns();
    void UpdateBlur();
    void UpdateLongPress();
    void UpdateLookActions();
    void UpdateMouseLook();
    void UpdateViewRequests();
    void UpdateFreeCamRequest();
    void EditorPadInput();
    void UpdateHeading();
    void ClampSeat();
    void ResetSeat();
    // A selection of the director: the view, at once.
    void DirectorSelect(int32_t viewId) { SetCameraById(viewId, 0, 1.0f); }
    void DirectorRoadShot();
    void DirectorFamilyShot();
    float ReplaySpeed() const;
    CarState* givenCar = nullptr;
};

GSCamera& GetCameraService();
