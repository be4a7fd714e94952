#pragma once
// The banks of one car (body, interior, front and rear rims; a traffic vehicle has one) and the pool of
// 32 such sets the car-state service creates cars from. A set chooses its bank names from the
// database, falls back to the default vehicles and rims, borrows its handles from the car display
// service and gives them back.

#include <cstdint>

#include "cars/DisplayVehicleResource.h"
#include "data/GSBankFile.h"

class GServicePhysics;
class GServiceDatabase;
class qvPhysVehicle;
struct CarInstallDesc;

constexpr int32_t kCarResourcesCount = 32;
constexpr int32_t kCarBankBody = 0;
constexpr int32_t kCarBankInterior = 1;
constexpr int32_t kCarBankFrontRim = 2;
constexpr int32_t kCarBankRearRim = 3;
constexpr int32_t kCarBankSlotCount = 4;

// Load flags.
constexpr uint32_t kCarLoadNoBanks = 0x1;
constexpr uint32_t kCarLoadNoPhysics = 0x2;
constexpr uint32_t kCarLoadNoSound = 0x4;
constexpr uint32_t kCarLoadNoNetwork = 0x10;

constexpr int32_t kCarBikeIdFirst = 1500;  // motorbike ids
constexpr int32_t kCarBikeIdLast = 1998;

// A borrowed bank slot of the car display service.
struct CarBankSlot {
    DisplayVehicleResource* handle = nullptr;
    uint8_t* buffer = nullptr;
};

// Names of a rim record: folder, front rim, rear rim (null when the record names none).
struct CarRimNames {
    const char* folder = nullptr;
    const char* front = nullptr;
    const char* rear = nullptr;
};
CarRimNames GetRimNames(const GServiceDatabase& db, const uint8_t* rim);
// The vehicle row's default rim row.
const uint8_t* GetDefaultRim(const uint8_t* car);
// Requests a rim record's front and rear banks into two borrowed pairs: equal names load the front once
// and mirror it into the rear; a missing file takes the default rims (the motorbike's for a bike) and
// marks the front handle, and `defaulted` when given, as defaulted. False when a request is refused.
bool LoadRimBanks(const CarRimNames& names, bool bike, CarBankSlot& front, CarBankSlot& rear, bool asyncLoad,
                  uint8_t* defaulted);
// A rim row's diameters in inches (front, rear), its tyre flag and its spoke count.
struct CarRimShape {
    int32_t frontDiameter = 0;
    int32_t rearDiameter = 0;
    int32_t tyreFlag = 0;
    int32_t spokes = 0;
};
CarRimShape GetRimShape(const uint8_t* rim);

class CarResources {
public:
    CarResources() = default;
    CarResources(const CarResources&) = delete;
    CarResources& operator=(const CarResources&) = delete;

    bool Load(int32_t carId, int32_t colour, int32_t rim, uint64_t packId, bool asyncLoad, uint32_t flags,
              bool withInterior);
    uint8_t PollLoaded();
    // Gives every handle back; only when the set is ready and no car uses it, unless forced (a failed
    // load gives back what it borrowed).
    void Release();
    qvPhysVehicle* InstallPhysVehicle(CarInstallDesc& desc, bool installNow);
    bool IsBike() const { return bike != 0; }

    uint8_t loading = 0;
    uint8_t ready = 0;
    uint8_t defaulted = 0;
    int32_t referenceCount = 0;
    int32_t carId = -1;
    int32_t colourChoice = -1;
    int32_t rimChoice = -1;
    uint32_t packLow = 0;
    uint32_t packHigh = 0;
    CarBankSlot slots[kCarBankSlotCount];
    int32_t physics = 0;
    uint8_t sound = 0;
    uint8_t network = 0;
    uint8_t bike = 0;
    GSBankFile bankHolder;

private:
    bool Borrow(int32_t kind, int32_t slot);
    void GiveBack();
    bool LoadRims(const uint8_t* record, bool asyncLoad);
};

class CarResourcesPool {
public:
    CarResourcesPool();
    ~CarResourcesPool();
    CarResources* Acquire();
    void Release(CarResources* set);
    int32_t GetCount() const { return count; }
    int32_t IndexOf(const CarResources* set) const;

    CarResources* active[kCarResourcesCount] = {};
    CarResources* freeStack[kCarResourcesCount] = {};
    int32_t count = 0;
    uint8_t inUse[kCarResourcesCount] = {};
    CarResources sets[kCarResourcesCount];
};
