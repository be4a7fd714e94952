#pragma once
// The display models of the vehicles: the root `VehicleDisplayModel` (banks, level of detail,
// visibility, release), `DetailedDisplayModel` for the driven vehicles with a cockpit, and the three
// classes the car display service pools. A model binds its banks through `ModelBankSlot`s; the meshes,
// lights and effects of the concrete classes come with them.

#include <cstdint>

#include "cars/GServiceCarState.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"

class DisplayVehicleResource;
class CarState;
struct CarBankSlot;

constexpr int32_t kModelBankSlotCount = 4;  // body, interior, front rims, rear rims
constexpr int32_t kModelNodeSlotCount = 64;
constexpr uint32_t kSharedImageSize = 51200;  // one shared render block
constexpr int32_t kSharedImageCount = 16;     // per kind of image
constexpr uint8_t kSharedFill = 0xDD;
constexpr int32_t kResourceImageKind = 9;
constexpr int32_t kResourceImageType = 2;
constexpr int32_t kObjectImageType = 0;

enum VehicleModelKind : int32_t {
    kVehicleModelCar = 0,
    kVehicleModelBike = 1,
    kVehicleModelTraffic = 2,
};

// The shared render memory of the car display service: blocks of 51,200 bytes for images.
struct SharedImageBlocks {
    uint8_t* memory[kSharedImageCount] = {};
    uint8_t free[kSharedImageCount] = {};
    // The first free block, taken; -1 when none.
    int32_t Take();
    void Give(const uint8_t* block);
};

// One bank a model shows: its images installed in the renderer, from the bank's memory or copied into
// shared blocks. While the render library runs, the bank's textures, texture animations and materials
// are registered in the slot's resource set (which links the textures into the materials) and its
// objects in the slot's instance set, from which the model makes its instances and instance
// hierarchies.
class ModelBankSlot {
public:
    bool BindResourceImage(bool shared);
    bool BindObjectImage(bool shared);
    bool IsObjectImageBound() const { return objectImage != nullptr && objectsLoaded != 0; }
    // Gives back what the binds registered and installed; a slot holding nothing is left as it is.
    void Unbind(bool shared);

    DisplayVehicleResource* handle = nullptr;
    uint8_t* resourceImage = nullptr;
    uint8_t* objectImage = nullptr;
    qvRenderMaterialBank resource;
    qvRenderObjectBank objects;
    qvRenderResourceSet resources;
    qvRenderInstanceSet instances;
    uint8_t resourceLoaded = 0;
    uint8_t objectsLoaded = 0;
    SharedImageBlocks* resourceBlocks = nullptr;  // the service's, for shared binds
    SharedImageBlocks* objectBlocks = nullptr;
};

// A named node of the model: its base matrix and instance node (the class builders fill them).
struct ModelNodeSlot {
    qvMathMatrix base;
    void* node = nullptr;
    void* instance = nullptr;
};

class VehicleDisplayModel : public CarListener {
public:
    explicit VehicleDisplayModel(int32_t modelKind) : kind(modelKind) {}
    ~VehicleDisplayModel() override = default;

    // The model as a listener of its car state: its per-frame view update.
    void OnUpdate(CarState& car, float dt, int32_t value) override { UpdateView(car, dt, value); }
    virtual void UpdateView(CarState&, float, int32_t) {}
    virtual void Init() { Reset(); }
    virtual void Draw() {}
    virtual void Update(float dt, float t);
    virtual void Release();
    virtual void Unlink() {}
    virtual void Reset();

    // Binds the loaded banks (body first); false, with the owner cleared, when the body is not loaded.
    bool BindBanks(bool shared);
    // The index-th node, null while release is pending.
    void* GetNode(int32_t index) const;
    // The node of a wheel in use: 4 to 7 for a car or traffic vehicle, 4 and 6 for a motorbike.
    void* GetWheelNode(int32_t wheel) const;
    // Builds the model for a car state from its bank handles.
    virtual bool Create(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim, CarBankSlot* rearRim,
                        CarState* car);
    // The level of detail for a scaled distance: the first i with d > table[i]; 4 at the end.
    static int32_t LodForDistance(float distance, const float* table, int32_t count);
    // The distance from the owner to the camera, scaled, through the table.
    int32_t ComputeLod(const float* table, int32_t count, const qvMathVec& camera, float cameraScale);

    CarState* owner = nullptr;
    int32_t kind;
    int32_t nodeCount = 0;
    uint8_t installed = 0;
    uint8_t lightsDirty = 0;
    uint8_t active = 0;
    uint8_t sharedSlots = 0;
    uint8_t enabled = 1;
    uint8_t visible = 1;
    uint8_t releasePending = 0;
    uint8_t hidden = 0;
    uint8_t inUse = 0;
    ModelBankSlot banks[kModelBankSlotCount];
    float lum = 1.0f;
    float env = 0.1f;
    float measuredEnv = 0.0f;
    int32_t lod = 0;
    CarBankSlot* handles[kModelBankSlotCount] = {};
    ModelNodeSlot nodes[kModelNodeSlotCount];
    float alpha = 1.0f;
    int32_t alphaSlot = -1;
};

class DetailedDisplayModel : public VehicleDisplayModel {
public:
    using VehicleDisplayModel::VehicleDisplayModel;
    void Update(float dt, float t) override;
    uint8_t dynamicReflection = 0;
};

class CarDisplayModel : public DetailedDisplayModel {
public:
    CarDisplayModel() : DetailedDisplayModel(kVehicleModelCar) { nodeCount = 30; }
    void Reset() override {
        DetailedDisplayModel::Reset();
        windowOpening[0] = windowOpening[1] = 0.0f;
        windowsChanged = 0;
    }
    float windowOpening[2] = {};  // right, left: 0 closed, 1 open
    uint8_t windowsChanged = 0;
};

class BikeDisplayModel : public DetailedDisplayModel {
public:
    BikeDisplayModel() : DetailedDisplayModel(kVehicleModelBike) { nodeCount = 25; }
};

class TrafficDisplayModel : public VehicleDisplayModel {
public:
    TrafficDisplayModel() : VehicleDisplayModel(kVehicleModelTraffic) { nodeCount = 22; }
    bool Create(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim, CarBankSlot* rearRim,
                CarState* car) override;
};

// The car's level-of-detail table.
extern const float kCarLodTable[5];
