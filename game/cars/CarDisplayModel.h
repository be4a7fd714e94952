#pragma once
// The display model of a four-wheeled car that is not AI traffic: the 30 named nodes of its body and
// interior banks, brake discs and simple wheels by level of detail, kits, opening windows and doors,
// pop-up headlights, the built-in figures of the front seats, rims and tyres on their dummies, the spin of its wheels and its drawing.

#include <cstdint>

#include "cars/VehicleDisplayModel.h"

constexpr int32_t kCarNodeCount = 30;
constexpr int32_t kCarDiscFirst = 4;
constexpr int32_t kCarSimpleWheelFirst = 8;
constexpr int32_t kCarHubFirst = 12;
constexpr int32_t kCarDoorLeft = 20;
constexpr int32_t kCarDoorRight = 21;
constexpr int32_t kCarCockpitLow = 22;
constexpr int32_t kCarBodyHigh = 23;
constexpr int32_t kCarCockpit = 24;
constexpr int32_t kCarInteriorLeft = 25;
constexpr int32_t kCarInteriorRight = 26;
constexpr int32_t kCarInteriorDummyLeft = 27;
constexpr int32_t kCarInteriorDummyRight = 28;
constexpr int32_t kCarCastHull = 29;
constexpr int32_t kFallbackCarId = 999;
constexpr float kWindowStep = 0.01f;
constexpr float kPopUpSpeed = 5.0f;
constexpr float kMirrorRange = 10000.0f;

// The names of the car's node slots, in slot order.
extern const char* const kCarNodeNames[kCarNodeCount];
// The built-in figures of the two front seats, under the body: the driver's and the passenger's.
constexpr int32_t kCarFigureDriver = 0;
constexpr int32_t kCarFigurePassenger = 1;
constexpr const char* kCarFigureNames[2] = {"PERSO_L", "PERSO_R"};

// A node's transform taken apart: position, rotation and scale.
struct NodePose {
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathQuat rotation;
    qvMathVec scale{1.0f, 1.0f, 1.0f, 0.0f};
    static NodePose FromMatrix(const qvMathMatrix& m);
    // The matrix between two poses: position and scale linearly, rotation by quaternion interpolation.
    static qvMathMatrix Blend(const NodePose& a, const NodePose& b, float t);
};

class CarDisplayModel : public DetailedDisplayModel {
public:
    CarDisplayModel() : DetailedDisplayModel(kVehicleModelCar) { nodeCount = kCarNodeCount; }

    void Init() override;
    void Reset() override;
    void Release() override;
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
    qvRenderInstanceNode* GetCockpitNode() const { return nodes[kCarCockpit].node; }

    // The wheels' spin, steering and suspension from the car state's wheel records, then the pose.
    void UpdateWheels(CarState& car, float dt) { UpdateFourWheels(car, dt); }
    void SetRightDoorAngle(float angle, bool apply);
    void SetLeftDoorAngle(float angle, bool apply);
    // The window command of the car state: positive closes, negative opens.
    void StepWindows(int32_t command);
    void PoseWindows();
    void UpdatePopUpHeadlights(float dt, bool switchOn);
    // Shows or hides the built-in figure of a seat (kCarFigure...): hidden while a figure of the game
    // sits there. The flag holds for a figure node found later.
    void ShowFigure(int32_t seat, bool show);

    // Windows: 0 right, 1 left.
    uint8_t windowsChanged = 0;
    float windowOpening[2] = {};
    NodePose windowPoses[2][2];  // closed, open
    qvRenderInstanceNode* windowNodes[2] = {};
    qvRenderInstanceNode* interiorHalves[2] = {};  // left, right hierarchies
    float doorAngles[2] = {};  // right, left
    uint8_t popUpPresent = 0;
    float popUpOpening = 0.0f;
    qvRenderInstanceNode* popUpNodes[2] = {};  // "LGT_FL", "LGT_FR"
    NodePose popUpPoses[2][2];                 // closed, open
    qvRenderInstanceNode* halfNodes[4] = {};   // high left, low left, high right, low right
    qvRenderInstanceNode* belts[2] = {};
    uint8_t beltShown[2] = {1, 1};
    // The built-in figures (driver, passenger) and whether each is shown (1 after Reset).
    qvRenderInstanceNode* figures[2] = {};
    uint8_t figureShown[2] = {1, 1};
    // Rims and tyres, front left to rear right.
    qvMathMatrix rimDummyLocal[kModelWheelMax];
    qvRenderInstanceNode* rimDummies[kModelWheelMax] = {};
    qvRenderInstance* rimSaved[kModelWheelMax] = {};
    qvRenderInstance* rims[kModelWheelMax] = {};
    qvRenderInstanceNode* tyreDummies[kModelWheelMax] = {};
    qvRenderInstance* tyreSaved[kModelWheelMax] = {};
    qvRenderInstance* tyres[kModelWheelMax] = {};

private:
    void BuildNodes();
    void FindKits(qvRenderInstanceNode* root);
    void FindWindows(qvRenderInstanceNode* root);
    void FindPopUpHeadlights(qvRenderInstanceNode* root);
    void PlaceInteriorHalf(int32_t half);
};
