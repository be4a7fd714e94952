#pragma once
// The room of an interior place. `Scene` loads the interior's scenaric bank at the spot the player
// entered (or at the origin without a spot), waits until it is installed, finds its room record
// (ShopData: the room's camera and its car places), points the scene camera (the path camera) at the
// room, keeps the room's weather and music names for the interior mode, lowers the sea under a room
// marked "D_OCEAN", and switches the renderer's level of detail to its indoor value while loaded.
// `SceneBase` is the interface of the concrete rooms; every room embeds one `Scene`.
//
// Load states: 0 idle, 1 install requested, 2 waiting for the bank's resources, 3 installed, 4 ready.

#include <cstdint>

#include "frame/CWorldOriginListener.h"
#include "qvMath/qvMathTypes.h"
#include "scenaric/SCBank.h"

class Entity;
class HouseData;
class SCCamera;
class ShopData;
struct CSpot;
struct SCModelInstance;
class qvRenderInstance;

constexpr int32_t kSceneModeGarage = 10;
constexpr int32_t kSceneModeLiving = 11;
constexpr int32_t kSceneModeDressing = 16;
constexpr float kSceneLoweredRoom = 50.0f;          // rooms of the garage, the dressing room and previews
constexpr float kSceneIndoorLodFactor = 0.5f;       // "FovVsLodFactor" while a room is loaded (not in LIVING)
constexpr int32_t kSceneCameraId = 7;               // the path camera
constexpr float kSceneCameraNear = 0.3f;
constexpr float kSceneCameraFar = 5000.0f;

enum SceneLoadState : int32_t {
    kSceneIdle = 0,
    kSceneInstallRequested = 1,
    kSceneWaitingResources = 2,
    kSceneInstalled = 3,
    kSceneReady = 4,
};

class Scene : public CWorldOriginListener {
public:
    Scene();
    ~Scene() override;
    // The model instances follow the origin.
    void OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) override;

    // Starts loading the room from an interior bank's image (kept by the caller until Unload). With
    // `immediate` it is installed at once, else on the next Update.
    void Load(const uint8_t* image, uint32_t size, bool immediate, bool preview);
    void InstallBank();
    // The load step of the frame, then the room's models into the world's scene.
    void Update();
    int32_t Submit() const;  // the models put
    void Unload();

    // Places: 0 without a room record. An index at or past the count takes place 0 in the accessors.
    int32_t GetPlaceCount() const;
    uint64_t GetIntroPath() const;  // the key of the room's intro path, 0 without one
    HouseData* GetPlace(int32_t index) const;
    bool GetPlaceMatrix(int32_t index, qvMathMatrix& out) const;  // false without a place
    SCCamera* GetPlaceCamera(int32_t index) const;                // null past the count or without one

    // (x, y, z, 1): the current spot's position, 50 lower in the garage, the dressing room and previews;
    // the origin without a spot.
    qvMathVec GetSpotPosition() const;
    // The spot's "XYZ" angles (none in the dressing room) with the translation of GetSpotPosition.
    qvMathMatrix GetRoomMatrix() const;
    // The scene camera on the camera object of a place (nothing past the count or without one).
    void PlaceCamera(int32_t index);
    // The first model instance of the room named `name`; null when none.
    qvRenderInstance* FindInstance(const char* name) const;

    const char* GetWeatherName() const { return weatherName; }
    const char* GetMusicName() const { return musicName; }
    int32_t GetLoadState() const { return loadState; }
    bool IsLoaded() const { return loaded; }
    bool IsPreview() const { return preview; }
    ShopData* GetShopData() const { return shopData; }
    SCBank& GetBank() { return scBank; }

    // The mode id the room is placed for (the application's current mode when not set).
    static int32_t CurrentModeId();

private:
    qvMathMatrix InRoom(const qvMathMatrix& local) const;

    SCBank scBank;
    ShopData* shopData = nullptr;
    int32_t loadState = kSceneIdle;
    bool loaded = false;
    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    int32_t savedCameraValue = -1;
    const CSpot* spot = nullptr;
    const uint8_t* spotData = nullptr;
    bool preview = false;
    float savedLodFactor = -1.0f;
    bool saveLodFactor = true;
    bool bankListed = false;
    const char* weatherName = nullptr;
    const char* musicName = nullptr;
};

class SceneBase {
public:
    virtual ~SceneBase() = default;
    virtual void Load() {}
    virtual void Unload() {}
    virtual void Update(float dt) {}
    virtual void Show();
    virtual void Hide();
    virtual Scene& GetScene() = 0;

    bool shown = false;
};
