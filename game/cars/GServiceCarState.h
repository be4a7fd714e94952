#pragma once
// "CAR_STATE": the service that owns every car in the world: 32 car states and the pool of 32 bank
// sets. It creates a car from a loaded bank set (state, display model, physics vehicle, sound, in this
// order), releases one in the reverse order at once or at the start of the next frame, and runs every
// car's frame: streaming position, then read-back, controllers, cameras, sound and contacts under
// "PhysicsLock", then listeners.

#include <cstdint>

#include "cars/CarResources.h"
#include "cars/CarState.h"
#include "frame/GService.h"
#include "physics/PhysicsCarStatePool.h"
#include "qvMath/qvMathTypes.h"
#include "qvSys/qvSysMutex.h"

class GServicePhysics;

constexpr int32_t kCarStateCount = 32;      // one per physics vehicle
constexpr int32_t kCarListenerCount = 4;    // per car
constexpr int32_t kCarGlobalListenerCount = 2;
constexpr int32_t kCarDeferredCapacity = 32;  // pending releases; more in one frame are ignored
constexpr int32_t kCarDefaultVehicle = 999;
constexpr int32_t kCarDefaultBike = 666;
constexpr int32_t kCarDefaultVehiclePhysics = 223;
constexpr int32_t kCarDefaultBikePhysics = 1502;

// Creation kinds.
enum CarCreateKind : int32_t {
    kCarCreateParked = 0,
    kCarCreatePlayer = 1,
    kCarCreateRemote = 2,
    kCarCreateAiOpponent = 3,
    kCarCreateTraffic = 4,
    kCarCreateDefault = 5,
    kCarCreateShowRoom = 6,
};

// Filled by the caller of creation.
struct CarCreateRequest {
    qvMathMatrix transform;
    uint8_t hasTransform = 0;
    uint8_t option1 = 0;
    uint8_t forceAiDriver = 0;
    uint8_t option2 = 0;
    uint8_t option3 = 0;
    uint8_t option4 = 0;
    int32_t value = 0;  // handed to the physics install
};

class CarController {
public:
    virtual ~CarController() = default;
    virtual void Drive(CarState& car, float dt, int32_t value) = 0;
};
class CarListener {
public:
    virtual ~CarListener() = default;
    virtual void OnUpdate(CarState& car, float dt, int32_t value) = 0;
};
class CarAIDriver {
public:
    virtual ~CarAIDriver() = default;
    virtual void Drive(CarState& car, float dt) = 0;
};

// The police collision function, installed on every AI-driven car; the police supply it.
void CarPoliceCollision(int32_t type, CarState* other, uint32_t staticId, void* context);

class GServiceCarState : public GService, public PhysicsCarStatePool {
public:
    GServiceCarState();
    ~GServiceCarState() override;

    const char* GetName() override { return "CAR_STATE"; }
    bool Init(GApplication* app) override;
    void Start() override {}
    void Update(float dt, float t) override;
    void Stop() override;
    void Term() override;

    // The physics service the service works with (the game's own by default).
    void SetPhysics(GServicePhysics* service) { physics = service; }
    GServicePhysics* GetPhysics() const;

    // Null for a null bank set, with no free slot, or with a given slot already in use (logged).
    CarState* CreateCarState(CarResources* bankSet, const CarCreateRequest* request, int32_t kind, int32_t slot,
                             bool installNow);
    CarState* CreateCar(int32_t carId, int32_t colour, int32_t rim, uint64_t packId, bool async, uint32_t flags,
                        bool withInterior, const CarCreateRequest* request, int32_t kind, int32_t slot,
                        bool installNow);
    CarResources* LoadCarResources(int32_t carId, int32_t colour, int32_t rim, uint64_t packId, bool async,
                                   uint32_t flags, int32_t mode);
    void ReleaseCarState(CarState* car, bool releaseAvatarBank);
    void ReleaseCarStateEx(CarState* car, bool deferred, bool releaseAvatarBank);
    void ReleaseResources(CarResources* bankSet);
    int32_t FindFreeSlot() const;
    bool IsInUse(int32_t slot) const { return slot >= 0 && slot < kCarStateCount && inUse[slot] != 0; }
    CarState& GetCarState(int32_t slot) { return cars[slot]; }
    CarState* GetPlayerCarState();

    // Controllers, listeners, AI drivers.
    void SetController(int32_t slot, CarController* object, int32_t value);
    void ClearController(int32_t slot);
    void ClearCarController(CarState* car);
    void SwapController(CarState* car, CarController* object, int32_t value, CarController** oldObject,
                        int32_t* oldValue);
    void AddListener(CarState* car, CarListener* object, int32_t value);
    void AddListenerBySlot(int32_t slot, CarListener* object, int32_t value);
    void RemoveListener(CarState* car, CarListener* object);
    void RemoveListenerBySlot(int32_t slot, CarListener* object);
    int32_t FindFreeListener(int32_t slot) const;
    void NotifyListeners(CarState* car, float dt);
    void AddGlobalListener(CarListener* object, int32_t value);
    int32_t FindFreeGlobalListener() const;
    void SetAIDriver(CarState* car, CarAIDriver* driver);
    void SetAIDriverBySlot(int32_t slot, CarAIDriver* driver);
    // The player driver follows the player's current car: when that car changes, the player driver
    // leaves the car it drove (when it still drives it) and drives the new one unless another driver
    // (an AI at the wheel) already does. Run at the start of each frame.
    void BindPlayerDriver();
    CarAIDriver* GetPlayerDriver();
    void UpdateCars(float dt);

    static bool TableContains(void* const* table, const void* object);
    static bool TableRemove(void** table, const void* object);
    static bool TableAdd(void** table, void* object);

    // What physics asks of the pool.
    qvPhysCarRecord* PlayerCarState() override;
    qvPhysCarRecord* FindByPhysVehicle(const qvPhysVehicle* vehicle) override;
    CarState* FindCarByPhysVehicle(const qvPhysVehicle* vehicle);
    void SetSlotVehicles(int32_t slot, qvPhysVehicle* first, qvPhysVehicle* second) override;
    bool CarRowTexts(const qvPhysVehicle* vehicle, const char* texts[3]) override;
    // The player's car released and a car of that id made in its slot, as the player's, installed.
    bool CreateTestCar(int32_t carId) override;

    // The worker thread creates brand cars. Whoever makes or lets go of a car, its bank set, display model
    // or listeners holds this lock, and the main thread holds it while it runs the cars' frame and their
    // display models. It is taken before "PhysicsLock", never while holding it.
    qvSysMutex poolLock{"CarPoolLock"};
    uint32_t hitStatics[kCarStateCount] = {};
    uint8_t inUse[kCarStateCount] = {};
    CarState cars[kCarStateCount];
    struct ControllerEntry {
        CarController* object = nullptr;
        int32_t value = 0;
    };
    struct ListenerEntry {
        CarListener* object = nullptr;
        int32_t value = 0;
    };
    ControllerEntry controllers[kCarStateCount];
    ListenerEntry listeners[kCarStateCount][kCarListenerCount];
    ListenerEntry globalListeners[kCarGlobalListenerCount];
    CarAIDriver* aiDrivers[kCarStateCount] = {};
    CarState* playerDriverCar = nullptr;  // the car the player driver was last bound to
    qvPhysVehicle* slotVehicles[2][kCarStateCount] = {};
    // The deferred releases.
    int32_t ringCapacity = 0;
    int32_t ringCount = 0;
    int32_t ringRead = -1;
    int32_t ringWrite = 0;
    CarState** ring = nullptr;
    CarState* ringFallback = nullptr;
    CarResourcesPool pool;
    CarState* publishedPlayer = nullptr;  // the car made as the local player's
    int32_t mapAvailable = -1;            // the last value written to the HUD, -1 none yet

private:
    void DrainDeferred();
    void FeedStreamingPosition();
    void ReleaseAll();
    // Bank sets still taken from the pool once every car is gone (an owner that forgot one): their banks
    // are given back while their memory and the renderer still live.
    void ReleaseLeftoverSets();

    GServicePhysics* physics = nullptr;
};

GServiceCarState& GetCarStateService();
// The published service: set while the service object lives.
GServiceCarState* GetCarStateServicePtr();
