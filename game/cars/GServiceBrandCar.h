#pragma once
// "Service : Brand Car": parked show cars of the car brands, shown when the player comes near. A car's
// banks load in the background; once loaded, a worker job creates the car parked at its place with its
// brake on. At most 16 cars; the farthest go first when a mode needs room.
// The install job takes a car-state slot without a lock of its own: the frame waits for the job it
// dispatched, and RemoveEntry waits for a posted job before it touches its entry.

#include <atomic>
#include <cstdint>

#include "frame/GJob.h"
#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

class CarResources;
class CarState;

constexpr int32_t kBrandCarEntryCount = 16;
constexpr int32_t kBrandCarPlaces = 10;  // what EnsureFreePlaces keeps room within
constexpr int32_t kBrandCarBodySlotKind = 1;

enum BrandCarState : int32_t {
    kBrandCarFree = 0,
    kBrandCarLoading = 1,
    kBrandCarInstallPosted = 2,
    kBrandCarShown = 3,
};

// Holds a shown car still: no steering, no throttle, full brake. Polled on the main thread.
class BrandCarInput : public VehicleController {
public:
    void Control(VehicleControls& controls, qvPhysVehicle& vehicle, float dt, int32_t tag) override;
};

class GServiceBrandCar;
struct BrandCarEntry;

class BrandCarInstallJob : public GJob {
public:
    void Execute() override;
    GServiceBrandCar* service = nullptr;
    BrandCarEntry* entry = nullptr;
    uint8_t posted = 0;
};

struct BrandCarEntry {
    BrandCarInput input;
    BrandCarInstallJob job;
    std::atomic<int32_t> state{kBrandCarFree};
    std::atomic<uintptr_t> key{0};  // the owner (the parked-vehicle actor); 0 when free; the job clears it
    CarState* carState = nullptr;
    CarResources* bankSet = nullptr;
    qvMathMatrix transform;
};

class GServiceBrandCar : public GService {
public:
    GServiceBrandCar();
    const char* GetName() override { return "Service : Brand Car"; }
    bool Init(GApplication* app) override;
    void Start() override {}
    void Update(float dt, float t) override;
    void Stop() override;
    void Term() override {}

    void Show(uintptr_t key, int32_t vehicleId, const qvMathMatrix& transform);
    bool StartEntry(BrandCarEntry& entry, uintptr_t key, int32_t vehicleId, int32_t colour,
                    const qvMathMatrix& transform);
    void Hide(uintptr_t key);
    void RemoveEntry(BrandCarEntry& entry);
    void EnsureFreePlaces(int32_t count);
    void RemoveFarthest();
    // Runs on the worker thread: creates the entry's car from its loaded bank set.
    void Install(BrandCarEntry& entry);

    int32_t CountUsed() const;
    BrandCarEntry* FindEntry(uintptr_t key);

    BrandCarEntry entries[kBrandCarEntryCount];
    uint8_t suspended = 0;  // set by the map screen
};

GServiceBrandCar& GetBrandCarService();
