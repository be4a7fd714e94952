#pragma once
// "Service : CarDisplay": everything needed to draw vehicles: the three pools of 32 display models,
// the 39 vehicle bank slots cut from the intro pool's extra region (that car bank sets borrow), the
// shared render blocks and material buffers of the traffic models, the player model, and the lighting
// of each car from the ground colour under its wheels and the weather's car factors.

#include <cstddef>
#include <cstdint>

#include "cars/CarResources.h"
#include "cars/DisplayVehicleResource.h"
#include "cars/BikeDisplayModel.h"
#include "cars/CarDisplayModel.h"
#include "cars/TrafficDisplayModel.h"
#include "cars/VehicleDisplayModel.h"
#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"

class CarState;

constexpr int32_t kCarModelPoolSize = 32;   // per kind
constexpr int32_t kBankSlotCount = 39;
constexpr int32_t kLendableSlotCount = 26;  // the first 6 body, 12 rim and 8 traffic slots
constexpr int32_t kMaterialBufferCount = 32;
constexpr size_t kScratchBlockSize = 819456;  // 16 shared images of 51,200 bytes and room to align
constexpr size_t kMaterialBufferSize = 43776;  // 48 material images of 6 texture slots and 96 bytes of parameters
constexpr uint8_t kBankFill = 0xDD;
// The current view's flags as the camera gives them: bit 0 draws the player's own car body, bit 18 the
// first-person views (cockpit and helmet); with bit 19 they are the views from inside the car.
constexpr uint32_t kViewFlagPlayerBody = 0x1;
constexpr uint32_t kViewFlagFirstPerson = 0x40000;
constexpr uint32_t kViewFlagInside = 0x80000;
constexpr uint16_t kHelmetRenderLayer = 40;

// Bank slot kinds.
enum CarBankSlotKind : int32_t {
    kBankSlotTraffic = 0,
    kBankSlotBody = 1,
    kBankSlotRim = 2,
    kBankSlotInterior = 3,
};

struct CarLighting {
    qvMathVec colours[3];  // sun ambient, global ambient, sun diffuse, scaled by the brightness
    qvMathVec direction;
};

class GServiceCarDisplay : public GService {
public:
    GServiceCarDisplay();
    ~GServiceCarDisplay() override;

    const char* GetName() override { return "Service : CarDisplay"; }
    bool Init(GApplication* app) override;
    void Start() override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Term() override;

    // Fills the car shaders' shared constant blocks (the lighting colours and factors) from the
    // weather's lighting blend and marks them dirty for the next draw.
    void InitMaterialConstants();
    // The bank memory: normally the intro pool's extra region; tests may give their own.
    void SetBankMemory(uint8_t* memory, size_t size);

    VehicleDisplayModel* CreateCarModel(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim,
                                        CarBankSlot* rearRim, CarState* car);
    VehicleDisplayModel* CreateBikeModel(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim,
                                         CarBankSlot* rearRim, CarState* car);
    VehicleDisplayModel* CreateTrafficModel(CarBankSlot* body, CarState* car);
    void ReleaseModel(CarState* car);
    void SetPlayerModel(VehicleDisplayModel* model);
    VehicleDisplayModel* GetPlayerModel() const { return playerModel; }

    bool BorrowBankSlot(int32_t kind, CarBankSlot* out);
    void ReturnBankSlot(const CarBankSlot& slot);
    int32_t CountUsedBankSlots(int32_t kind) const;
    int32_t CountFreeBankSlots(int32_t kind) const;
    void LendBankSlots(size_t* outSize);
    void ReclaimBankSlots();
    bool AreSlotsLent() const { return lent != 0; }

    uint8_t* AcquireMaterialBuffer(size_t* outSize);
    void ReleaseMaterialBuffer(const uint8_t* buffer);
    uint8_t* AcquireScratchA();
    uint8_t* AcquireScratchB();
    void ReleaseScratchA(uint8_t* buffer);
    void ReleaseScratchB(uint8_t* buffer);

    void ComputeCarLighting(CarLighting& out, CarLighting* secondary, CarState& car);
    // The rider's helmet: the hierarchy "HELMET" of the common car data, with its materials "HELMET_G"
    // and "HELMET_M" put in the helmet's render layer; nothing without them.
    void CreateHelmet();
    void FreeHelmet();

    struct BankSlot {
        DisplayVehicleResource* handle = nullptr;
        uint8_t* data = nullptr;
        uint32_t capacity = 0;
        uint8_t free = 1;
        uint8_t filled = 0;  // the buffer was filled with kBankFill when first handed out
        int32_t kind = 0;
    };
    static const int32_t kSlotKinds[kBankSlotCount];

    DisplayVehicleResource handles[kBankSlotCount];  // the headers of the bank slots
    BankSlot slots[kBankSlotCount];
    uint8_t* bankMemory = nullptr;
    size_t bankMemorySize = 0;
    uint8_t* scratch[2] = {};
    SharedImageBlocks sharedImages[2];  // resource images (A), object images (B)
    uint8_t* materialBlock = nullptr;
    uint8_t materialUsed[kMaterialBufferCount] = {};
    uint8_t lent = 0;
    uint8_t drawEnabled = 1;
    bool materialConstantsDirty = false;
    int32_t carCount = 0;
    int32_t bikeCount = 0;
    int32_t trafficCount = 0;
    CarDisplayModel carModels[kCarModelPoolSize];
    BikeDisplayModel bikeModels[kCarModelPoolSize];
    TrafficDisplayModel trafficModels[kCarModelPoolSize];
    VehicleDisplayModel* playerModel = nullptr;
    qvRenderInstanceNode* helmet = nullptr;
    uint8_t* helmetMaterials[2] = {};  // "HELMET_G", "HELMET_M"
    uint32_t viewFlags = kViewFlagPlayerBody;  // set by the camera each frame
    // The car shaders' shared lighting block: sun ambient, global ambient, sun diffuse, sun specular.
    qvMathVec lightingBlock[4];

private:
    bool CutBankSlots();
    uint8_t* AcquireScratch(int32_t block);
    void ReleaseScratch(int32_t block, uint8_t* buffer);
    bool memoryGiven = false;
};

GServiceCarDisplay& GetCarDisplayService();
GServiceCarDisplay* GetCarDisplayServicePtr();
