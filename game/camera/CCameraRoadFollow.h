#pragma once
// The road-follow camera ("ROADFOLLOW"): a free camera that travels by itself along the road network,
// choosing its way at every junction, and orbits its travelling point at a distance and an angle the
// user changes with the pad and the keypad's plus and minus keys. The world streams around its point,
// so it looks through the island without a car.

#include <cstdint>

#include "camera/CCameraBase.h"
#include "qvMath/CRandom.h"
#include "qvMath/qvMathBezier.h"
#include "world/CRoadPos.h"

class CJunction;

constexpr float kRoadFollowMinDistance = 10.0f;
constexpr float kRoadFollowMaxDistance = 2000.0f;
constexpr float kRoadFollowMaxSpeed = 1000.0f;
constexpr float kRoadFollowMinAngle = 1.7278759f;  // 99 degrees: the eye high above the point
constexpr float kRoadFollowMaxAngle = 3.1101767f;  // 178 degrees: the eye almost level behind it
constexpr float kRoadFollowDistance = 25.0f;
constexpr float kRoadFollowAngle = 2.6703537f;     // 153 degrees
constexpr float kRoadFollowDeadZone = 0.01f;       // pad axes below it read 0
constexpr float kRoadFollowCurveStep = 0.01f;      // the chord step of a junction curve's length
constexpr float kRoadFollowTurnBackReach = 10.0f;  // how far the turning loop at a dead end reaches

// Turn choices at a junction.
enum RoadFollowTurn : int32_t {
    kRoadFollowSharpest = 0,
    kRoadFollowWidest = 1,
    kRoadFollowStraight = 2,
    kRoadFollowRandom = 3,
};

// What the camera reads of the user each frame.
struct RoadFollowInput {
    bool closer = false;   // "PAD_PLUS" held
    bool farther = false;  // "PAD_MINUS" held
    float angleAxis = 0.0f;
    float speedAxis = 0.0f;
    bool firstTurnButton = false;
    bool secondTurnButton = false;
    bool reverseButton = false;  // held; a press asks to turn round
};

class CCameraRoadFollow : public CCameraBase {
public:
    CCameraRoadFollow();

    void Activate() override;
    bool Update(bool force, float dt, int32_t arg) override;
    void Deactivate() override;

    // The steps of a frame, in order.
    void ApplyInput(const RoadFollowInput& in);
    void AdvanceOnRoad(float dt);
    void LeaveRoadAtJunction();
    void AdvanceOnCurve(float dt);
    void PlaceEye();
    // The exit slot a choice takes at the junction when arriving from `from` (a slot); -1 for none.
    static int32_t ChooseExit(const CJunction& junction, int32_t from, int32_t choice);

    int32_t InTransition = 0;
    CRoadPos RoadPos;  // its direction byte is the forward flag
    float Progress = 0.0f;
    qvMathBezier Curve;
    qvMathVec TravelPoint;
    qvMathVec TravelDirection;
    qvMathVec SideAxis;
    float Speed = 0.0f;
    int32_t TurnChoice = kRoadFollowRandom;
    uint8_t ReverseRequest = 0;
    float MinDistance = kRoadFollowMinDistance;
    float MaxDistance = kRoadFollowMaxDistance;
    float MaxSpeed = kRoadFollowMaxSpeed;
    float MinAngle = kRoadFollowMinAngle;
    float MaxAngle = kRoadFollowMaxAngle;
    float Distance = kRoadFollowDistance;
    float Angle = kRoadFollowAngle;
    CRandom Random;  // seeded 12345
    uint8_t SavedFollowFlag = 1;

    // Where the inputs come from and where the streaming position goes; by default the game's pad and
    // keyboard and the world service. Tests script them.
    RoadFollowInput (*readInput)() = nullptr;
    void (*setStreamingPosition)(const qvMathVec& position) = nullptr;

private:
    void TurnBack();
    void SetTravelFrame(const qvMathVec& point, const qvMathVec& direction);
    bool reverseWasHeld = false;
};
