#pragma once
// The display model of an AI traffic vehicle: the 22 named nodes of its body bank, its own colour
// copies of the 29 part materials (built in one of the display service's material buffers), damage by
// contact (part materials, cracked glass, dark lights), the four-lamp light bar, a logo texture that
// game code switches, an optional trailer with its own shadow plane, and its levels of detail.

#include <cstdint>

#include "cars/VehicleDisplayModel.h"

constexpr int32_t kTrafficNodeCount = 22;
constexpr int32_t kTrafficPartCount = 29;
constexpr int32_t kTrafficGlassCount = 4;
constexpr int32_t kTrafficLampCount = 4;
constexpr int32_t kTrafficLampFlares = 4;  // red, green, blue and amber flare nodes of one lamp
constexpr int32_t kTrafficLightFunctions = kLightFunctionMax + 1;
constexpr int32_t kTrafficTrailerPlane = 16;  // "D_SPLANB"
constexpr int32_t kTrafficRimFirst = 17;
constexpr int32_t kTrafficRimCount = 4;
constexpr int32_t kTrafficDriver = 21;
constexpr float kTrafficDamageImpulse = 500.0f;
constexpr float kTrafficVisibilityRange = 500.0f;
constexpr float kGyroStep = 0.15f;  // one lamp's share of the light bar's cycle
constexpr uint32_t kTrafficCloneSlots = 6;
constexpr uint32_t kTrafficCloneParameters = 6;
constexpr uint32_t kTrafficCloneParameterBytes = 96;
constexpr uint32_t kTrafficCloneSize = 912;  // one clone's material image, see qvRenderMaterialGetSize
constexpr int32_t kTrafficLogoTextures = 3;

// The names of the traffic model's node slots, in slot order.
extern const char* const kTrafficNodeNames[kTrafficNodeCount];
// The body parts, each an object named after it or after it with "P_" in front.
extern const char* const kTrafficPartNames[kTrafficPartCount];
extern const char* const kTrafficGlassNames[kTrafficGlassCount];
// {500, 60, 30, 0, 0}.
extern const float kTrafficLodTable[5];

enum TrafficGlass : int32_t {
    kGlassFront = 0,
    kGlassRear = 1,
    kGlassMiddleLeft = 2,
    kGlassMiddleRight = 3,
};

// A window: its material, the crack texture link and slot count it holds back while uncracked.
struct TrafficGlassState {
    qvRenderModel material;
    uint32_t savedLinks[2] = {};
    uint8_t savedCount = 0;
    uint8_t cracked = 0;
};

class TrafficDisplayModel : public VehicleDisplayModel {
public:
    TrafficDisplayModel() : VehicleDisplayModel(kVehicleModelTraffic) { nodeCount = kTrafficNodeCount; }
    ~TrafficDisplayModel() override;

    void Init() override;
    void Reset() override;
    void Release() override;
    // The body bank only; the other three handles are not used.
    bool Create(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim, CarBankSlot* rearRim,
                CarState* car) override;
    void UpdateView(CarState& car, float dt, int32_t value) override;
    void Update(float dt, float t) override;
    void Draw() override;
    void UpdateNodes(const qvMathMatrix& matrix) override;
    void ApplyLod() override;
    void FreeNodes() override;

    // The switches of the owner's car state onto the light functions; a broken light stays dark.
    void UpdateTrafficLights();
    // The level the bodies are chosen by: far levels stay at 2 unless the car is forced visible or damaged.
    int32_t EffectiveLod() const;

    // Damage (TrafficDisplayModel_parts.cpp).
    void ApplyContactDamage();
    // A contact's hit part, by its code; false for a code that damages nothing.
    void ApplyDamageCode(uint32_t code);
    void SetPartDamaged(int32_t part, bool damaged);
    void SetPartDamageLevel(const qvRenderModel& material, float level);
    void SetGlassCracked(int32_t glass, bool cracked);
    // The clones take their sources' current textures and parameters again.
    void RefreshPartClones();
    void AnimateGyro(float dt);
    // Index 0 to 2: the common car data's texture "SWITCH1" to "SWITCH3" on the logo.
    void SetLogoTexture(int32_t index);
    void BindLogo();
    void BindTrailer();
    void FollowTrailer();
    void PlaceTrailer();
    void ClearGyroNodes();
    static void HashPartNames();

    qvRenderModel partMaterials[kTrafficPartCount];
    qvRenderModel partClones[kTrafficPartCount];
    qvRenderMaterialBank cloneBanks[kTrafficPartCount];
    const uint8_t* partObjects[kTrafficPartCount][2] = {};  // the objects named "NAME" and "P_NAME"
    uint8_t partStates[kTrafficPartCount] = {};             // 1 while the part shows its source material
    uint8_t* materialArena = nullptr;
    TrafficGlassState glasses[kTrafficGlassCount];
    // The light bar.
    qvRenderModel gyroMaterial;
    qvRenderInstanceNode* gyroLight = nullptr;  // "SP4"
    qvRenderInstanceNode* lampFlares[kTrafficLampCount][kTrafficLampFlares] = {};
    float lampPhases[kTrafficLampCount] = {};
    uint8_t lampStates[kTrafficLampCount] = {};
    int32_t lampOrder[kTrafficLampCount] = {0, 1, 2, 3};
    float gyroCycle = 0.0f;
    float switchTimes[kTrafficLampCount] = {};
    uint8_t gyroSwitch = 0;
    uint8_t lightOff[kTrafficLightFunctions] = {};
    // The trailer.
    qvRenderInstanceNode* trailerNode = nullptr;  // "REMORK"
    qvRenderInstanceNode* trailerBody = nullptr;  // "BENE_LR"
    qvRenderInstanceNode* trailerPlane = nullptr;  // the "D_SPLANB" hierarchy
    qvRenderModel logoMaterial;
    uint8_t partsChanged = 0;
    int8_t appliedLights[kTrafficLightFunctions] = {};  // what the light functions were last set to; -1 unknown
    // Where each clone's parameters and its source's lie, in the clone's parameter order.
    uint8_t* cloneParameters[kTrafficPartCount][kTrafficCloneParameters] = {};
    const uint8_t* sourceParameters[kTrafficPartCount][kTrafficCloneParameters] = {};
    float lumEnv[4] = {};  // the value the model's materials read for its lighting

private:
    void BuildNodes();
    void FindPartMaterials();
    void ClonePartMaterials();
    void BuildClone(int32_t part);
    // The clone's parameter values from its source's, for each parameter both carry.
    void CopyParameters(int32_t part);
    void FreeClones();
    // Every instance of the part's objects draws `material` (null: its own).
    void PointPart(int32_t part, uint8_t* material);
    void ApplyBodyFinish();
    void SetUpGyro();
};
