#pragma once
// The display model of a motorbike: the 25 named nodes of its body and rider-view banks, the steering of
// its handlebars and fork, the swing arm that follows the rear suspension, the rider-view copy
// "D_BIKE_I" in place of a cockpit, its shadow wheels and its rims.

#include <cstdint>

#include "cars/VehicleDisplayModel.h"

constexpr int32_t kBikeNodeCount = 25;
constexpr int32_t kBikeFrontWheel = 4;
constexpr int32_t kBikeRearWheel = 6;
constexpr int32_t kBikeSimpleFront = 8;
constexpr int32_t kBikeSimpleRear = 10;
constexpr int32_t kBikeBars = 12;
constexpr int32_t kBikeFork = 13;
constexpr int32_t kBikeArm = 14;
constexpr int32_t kBikeTyreRear = 15;
constexpr int32_t kBikeTyreFront = 16;
constexpr int32_t kBikeRimRear = 17;
constexpr int32_t kBikeRimFront = 18;
constexpr int32_t kBikeRiderView = 19;  // "D_BIKE_I" and its copies up to slot 24
constexpr int32_t kBikeBarsView = 22;
// The class floats of a bike: fork length, swing-arm rest angle and length, fork up component.
constexpr int32_t kBikeForkLength = 0;
constexpr int32_t kBikeArmRest = 1;
constexpr int32_t kBikeArmLength = 2;
constexpr int32_t kBikeForkUp = 3;
constexpr float kBikeArmLengthDefault = 0.6f;
constexpr float kBikeForkUpDefault = 1.0f;
// The second view the helmet is seen with: half-angle, aspect (its inverse 0.5625 follows).
constexpr float kHelmetHalfAngle = 0.4974188f;
constexpr float kHelmetAspect = 1.7777778f;

extern const char* const kBikeNodeNames[kBikeNodeCount];

// The fork and swing arm of a bike from the world positions of its nodes (null when absent): the arm's
// length and rest angle, the fork's up component and length; the defaults stay where a node is missing
// or a denominator is too small.
struct BikeGeometry {
    float forkLength = 0.0f;
    float armRest = 0.0f;
    float armLength = kBikeArmLengthDefault;
    float forkUp = kBikeForkUpDefault;
    static BikeGeometry Measure(const qvMathMatrix* rearWheel, const qvMathMatrix* frontWheel, const qvMathMatrix* arm,
                                const qvMathMatrix* fork);
};

class BikeDisplayModel : public DetailedDisplayModel {
public:
    BikeDisplayModel() : DetailedDisplayModel(kVehicleModelBike) { nodeCount = kBikeNodeCount; }

    void Init() override;
    void Reset() override;
    bool Create(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim, CarBankSlot* rearRim,
                CarState* car) override;
    void UpdateView(CarState& car, float dt, int32_t value) override;
    void Update(float dt, float t) override;
    void Draw() override;
    void UpdateNodes(const qvMathMatrix& matrix) override;
    void ApplyLod() override;
    void BuildWheels() override;
    void RemoveWheels() override;
    void InstallInterior() override;
    void RemoveInterior() override;
    void FreeNodes() override;
    qvRenderInstanceNode* GetCockpitNode() const { return nodes[kBikeRiderView].node; }
    // Handlebars and fork steer, the fork follows the front suspension, the arm the rear one, the
    // wheels spin; then the pose from the car state.
    void UpdateWheels(CarState& car, float dt);
    // In the helmet view: the second view takes the first view's camera with the helmet's angle and
    // aspect, and the service's helmet sits in front of the camera by the tuned offset.
    void PlaceHelmet();
    // The player's own bike in the helmet view posts the helmet to the second view's scene.
    void DrawHelmet();

    qvRenderInstanceNode* shadowWheels[2] = {};  // "S_WH_F", "S_WH_R"
    qvRenderInstanceNode* rimDummies[2] = {};    // front, rear
    qvRenderInstance* rimSaved[2] = {};
    qvRenderInstance* rims[2] = {};

private:
    void BuildNodes();
    // A node slot's local matrix = the transform x its base matrix.
    void Turn(int32_t slot, const qvMathMatrix& transform);
};
