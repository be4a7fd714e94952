#pragma once
// "Service : Vehicle Sound": engine, tyre and body sounds of the cars. It owns a pool of 32 vehicle sound
// instances (one per sounding car), the sound banks of the car models they need ("Sound\Vehicules\<name>
// _audio.bnk", loaded asynchronously into pool buffers of 768 KiB for brand cars and 384 KiB for
// traffic), the common bank "Sound\Vehicules\Common.bnk" with the shared configuration, the vehicle
// reverb module and the mute mask. Its update binds banks to instances and frees the loaded banks no
// instance uses; the car-state update drives the instances (UpdateInstances).
//
// The cars are reached through the car link the game installs (the car services sit above the sound).

#include <cstdint>

#include "audio/GSAudio.h"
#include "audio/VehicleSoundInstance.h"
#include "frame/GService.h"
#include "qvFile/qvBank.h"
#include "qvSys/qvSysMutex.h"

class qvAudioSpatialPipeline;
struct GSFileRequest;
struct GSFileStatus;

constexpr int32_t kVsCarBankCount = 8;
constexpr int32_t kVsTrafficBankCount = 8;
constexpr int32_t kVsInstancePoolSize = 32;
constexpr uint32_t kVsCarBankBytes = 786432;      // 768 KiB
constexpr uint32_t kVsTrafficBankBytes = 393216;  // 384 KiB
constexpr int32_t kVsBankNameSize = 64;
constexpr float kVsBankRetrySeconds = 10.0f;
constexpr char kVsBankFolder[] = "Sound\\Vehicules\\";
constexpr char kVsClientName[] = "ClientVehicle";

// Categories of a car (recomputed every frame); a car is muted when the mask holds all of them.
enum VehicleSoundCategory : uint32_t {
    kVsCategoryPlayer = 1,
    kVsCategoryInterior = 2,
    kVsCategoryNotTraffic = 4,
    kVsCategoryTraffic = 8,
    kVsCategoryShowRoom = 16,
};

// What the service asks of a car's physics vehicle.
enum VehicleSoundPhysics : int32_t { kVsNoPhysics = 0, kVsAudible = 1, kVsFrozen = 2 };

struct VehicleSoundCarInfo {
    int32_t key = 0;        // the car model's database id
    bool traffic = false;   // its brand's class is the traffic class
    bool fullCar = true;    // neither a bike nor traffic (also without a vehicle row)
    char bankName[kVsBankNameSize] = {};
};

// The game's access to the cars; each entry optional (without it the car is silent or as noted).
struct VehicleSoundCarLink {
    void (*fillInputs)(void* car, VehicleSoundInputs& inputs, bool fullCar) = nullptr;
    bool (*describe)(void* car, VehicleSoundCarInfo& info) = nullptr;
    uint32_t (*categories)(void* car) = nullptr;  // without it: not a traffic car
    int32_t (*physicsState)(void* car) = nullptr;  // without it: audible
};

struct VehicleSoundBank {
    char name[kVsBankNameSize] = {};
    int32_t key = 0;
    int32_t references = 0;
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t size = 0;
    qvBank bank;
    bool used = false;
    bool loading = false;   // a load is queued: the record stays until it answers
    bool loaded = false;
    bool failed = false;  // freed at the next update, its model asked for again after the retry delay
};

// A car model whose bank failed to load: asked again no sooner than kVsBankRetrySeconds after.
struct VehicleSoundFailedModel {
    int32_t key = 0;
    bool traffic = false;
    bool used = false;
    float at = 0.0f;
};

class GSVehicleSound : public GService {
public:
    const char* GetName() override { return "Service : Vehicle Sound"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Term() override;

    // An instance for a car (null when the pool is full); the caller keeps it in the car state.
    VehicleSoundInstance* CreateInstance(void* car);
    // Under the lock: the instance's emitters and bank go, its slot is free.
    void DestroyInstance(VehicleSoundInstance* instance);
    // Every frame from the car-state update, under the physics lock.
    void UpdateInstances();

    bool IsMuted(void* car) const;
    int32_t GetInstanceCount() const { return instanceCount; }
    VehicleSoundInstance* GetInstance(int32_t slot);  // null for a free slot
    VehicleSoundBank* GetCarBanks() { return carBanks; }
    VehicleSoundBank* GetTrafficBanks() { return trafficBanks; }
    // Fills the debug page lines of both bank pools.
    void DescribeBanks(void (*line)(const char* text, void* user), void* user);

    bool wooshEnabled = true;  // the passing sound of vehicles driving by ("WOOSHENABLED")
    GSAudioReverbModule* reverbModule = nullptr;  // the audio service's reverb module it plays through
    uint32_t muteMask = 0;
    VehicleSoundCarLink carLink;

private:
    VehicleSoundBank* GetOrLoadBank(void* car);
    bool StartLoad(VehicleSoundBank& bank);
    static void OnBankLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag);
    void FreeBanks(VehicleSoundBank* pool, int32_t count, bool traffic);
    bool RecentlyFailed(int32_t key, bool traffic) const;
    void RememberFailure(int32_t key, bool traffic);
    void UpdateInstance(VehicleSoundInstance& instance);

    qvSysMutex* lock = nullptr;
    uint8_t* commonImage = nullptr;
    qvAudioSpatialPipeline* pipeline = nullptr;
    VehicleSoundBank carBanks[kVsCarBankCount];
    VehicleSoundBank trafficBanks[kVsTrafficBankCount];
    VehicleSoundFailedModel failedModels[kVsInstancePoolSize];  // a model per sounding car at most
    alignas(VehicleSoundInstance) unsigned char storage[kVsInstancePoolSize][sizeof(VehicleSoundInstance)] = {};
    uint32_t instanceUsed = 0;
    int32_t instanceCount = 0;
    float now = 0.0f;
    bool initialised = false;
};

GSVehicleSound& GetVehicleSoundService();
