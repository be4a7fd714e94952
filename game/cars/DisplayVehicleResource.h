#pragma once
// The handle on one vehicle bank (a body, interior, rim or traffic vehicle under "Vehicules" of the
// data root): it resolves a missing bank to a default one, loads the bank into its owner's buffer
// through the file service, and once the bank is open installs its textures, texture animations,
// geometry, collision data and enciphered physics data. States: 0 idle, 2 loading, 1 loaded.

#include <atomic>
#include <cstdint>

#include "data/GSBankFile.h"
#include "frame/GJob.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderTexAnim.h"

class qvPhysPackage;

// Buffer capacities, which also tell the handle the kind of bank.
constexpr uint32_t kVehicleBankTrafficCapacity = 545259;
constexpr uint32_t kVehicleBankBodyCapacity = 3145728;
constexpr uint32_t kVehicleBankInteriorCapacity = 6501171;
constexpr uint32_t kVehicleBankRimCapacity = 555745;

constexpr int32_t kVehicleBankTextureMax = 64;  // textures installed from one bank
constexpr int32_t kVehicleBankTexAnimMax = 2;   // texture animations installed from one bank
constexpr int32_t kVehicleBankNameSize = 32;
constexpr int32_t kVehicleBankPathSize = 512;

// Bank entries, by (kind, type).
constexpr int32_t kVehicleEntryKind = 9;
constexpr int32_t kVehicleEntryTexture = 3;
constexpr int32_t kVehicleEntryTexAnim = 15;
constexpr int32_t kVehicleEntryGeometry = 1;
constexpr int32_t kVehicleEntryCollision = 4;
constexpr int32_t kVehiclePhysicsKind = 11;
constexpr int32_t kVehiclePhysicsType = 1;

enum VehicleBankState : int32_t {
    kVehicleBankIdle = 0,
    kVehicleBankLoaded = 1,
    kVehicleBankLoading = 2,
};

// Where the collision data of a bank goes: the physics service by default.
class VehicleCollisionRegistry {
public:
    virtual ~VehicleCollisionRegistry() = default;
    virtual qvPhysPackage* Add(const uint8_t* data, uint32_t size) = 0;
    virtual void Remove(qvPhysPackage* registration) = 0;
};
void SetVehicleCollisionRegistry(VehicleCollisionRegistry* registry);  // null: the physics service

class DisplayVehicleResource : public GSBankFile {
public:
    DisplayVehicleResource();
    ~DisplayVehicleResource() override;

    // Back to the constructed state (what the display service does to a handle given back).
    void ResetToTemplate();

    // True when "%sVehicules\%s.bnk" exists; otherwise writes the kind's default name into the
    // caller's buffer (of kVehicleBankPathSize), sets the defaulted flag and answers false.
    bool ResolveName(char* name, uint32_t capacity, bool isBike, bool isFront);
    // Releases what the handle holds and requests the bank into the buffer. True when the request was
    // accepted; false when refused (state 0, "NoCar") or when the file is missing.
    bool Load(const char* name, bool async, uint8_t* buffer, uint32_t capacity);
    void Release();
    bool Wait();
    void OnOpen() override;
    // Installs the entries of the open bank (on the worker when asynchronous).
    void Run();

    // The mirror: a second handle that receives a copy of this one's image.
    void SetMirror(DisplayVehicleResource* target, uint8_t* buffer, uint32_t capacity);

    int32_t GetState() const { return state.load(); }
    const char* GetResourceName() const { return name; }
    const uint8_t* GetPhysicsData() const { return physicsData; }
    uint32_t GetPhysicsSize() const { return physicsSize; }
    qvPhysPackage* GetCollision() const { return collision; }

    struct InstallJob : GJob {
        DisplayVehicleResource* owner = nullptr;
        void Execute() override { owner->Run(); }
    };

    std::atomic<int32_t> state{kVehicleBankIdle};
    int32_t texAnimCount = 0;
    uint8_t* texAnimEntries[kVehicleBankTexAnimMax] = {};
    qvRenderTexAnim texAnims[kVehicleBankTexAnimMax];
    int32_t textureCount = 0;
    uint8_t* textureEntries[kVehicleBankTextureMax] = {};
    qvRenderTexture textures[kVehicleBankTextureMax];
    uint8_t* geometryEntry = nullptr;
    qvRenderGeometryBank geometry;
    const uint8_t* collisionData = nullptr;
    qvPhysPackage* collision = nullptr;
    uint8_t* physicsData = nullptr;
    uint32_t physicsSize = 0;
    char name[kVehicleBankNameSize] = "NoCar";
    uint8_t async = 1;
    uint8_t defaulted = 0;
    DisplayVehicleResource* mirrorTarget = nullptr;
    uint8_t* mirrorBuffer = nullptr;
    uint32_t mirrorCapacity = 0;
    InstallJob job;

private:
    void WaitFiles();
    void Uninstall();
};

// "%sVehicules\%s.bnk" with the data root.
void VehicleBankPath(const char* name, char* out, uint32_t capacity);
