// The road-follow camera: inputs, travel along a road and over the junction curves, the choice of exit
// at a junction, the turn at a dead end and the orbiting eye.

#include "camera/CCameraRoadFollow.h"

#include <algorithm>
#include <cmath>

#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

constexpr float kFullTurn = 360.0f;
constexpr float kHalfTurn = 180.0f;

// Smaller readings become 0, while the rest pass unscaled: 0.009 gives 0 and 0.01 stays 0.01.
float DeadZoned(float v) { return std::fabs(v) < kRoadFollowDeadZone ? 0.0f : v; }

qvMathVec Direction(float x, float y, float z) { return qvMathVec{x, y, z, 0.0f}; }
// The result keeps the w of `a`, so a point stays a point whatever w the added direction has.
qvMathVec Add(const qvMathVec& a, const qvMathVec& b, float k) {
    return qvMathVec{a.x + b.x * k, a.y + b.y * k, a.z + b.z * k, a.w};
}
// A zero vector comes back as zero instead of being divided by its length; SetTravelFrame tests
// for that result.
qvMathVec Unit(const qvMathVec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Direction(v.x / length, v.y / length, v.z / length) : Direction(0.0f, 0.0f, 0.0f);
}

// The game's pad (sticks and buttons) and the keypad's plus and minus keys.
RoadFollowInput ReadGameInput() {
    const CameraInputLink& link = GetCameraService().input;
    RoadFollowInput in;
    if (link.keyHeld) {
        in.closer = link.keyHeld(kCameraKeyPadPlus);
        in.farther = link.keyHeld(kCameraKeyPadMinus);
    }
    // The two keys are already read, so they work without a pad. A link that has no padPresent
    // function counts as having a pad.
    if (!link.padControl || (link.padPresent && !link.padPresent())) {
        return in;
    }
    auto value = [&link](const char* name) {
        float v = 0.0f;
        bool held = false;
        return link.padControl(name, v, held) ? v : 0.0f;
    };
    auto held = [&link](const char* name) {
        float v = 0.0f;
        bool h = false;
        return link.padControl(name, v, h) && h;
    };
    // Each axis is the difference of two one-sided controls, and a control that cannot be read
    // counts as 0.
    in.angleAxis = value("STICK_1_UP") - value("STICK_1_DOWN");
    in.speedAxis = value("STICK_0_UP") - value("STICK_0_DOWN");
    in.firstTurnButton = held("BUTTON_4");
    in.secondTurnButton = held("BUTTON_5");
    in.reverseButton = held("BUTTON_0");
    return in;
}

void StreamAround(const qvMathVec& position) { GetWorldService().SetStreamingPosition(position); }

// The length the camera travels on: the road's arc length.
float RoadLength(CRoadData* data) { return data ? data->GetTotalLength() : 0.0f; }

// The position at the end of `road` that touches `junction`, facing away from it.
CRoadPos EntryAt(CRoad* road, const CJunction* junction) {
    // At either end t is 0, because t runs along the direction of travel and not along the road. A
    // road with both ends at this junction is entered at its start.
    if (road->GetJunction(0) == junction) {
        return CRoadPos(road, 0, 0, 1, 0.0f);
    }
    const int32_t lastPart = road->GetPartCount() - 1;
    const CRoadPart* part = road->GetPart(lastPart);
    const int32_t lastSegment = part ? part->GetSegmentCount() - 1 : 0;
    return CRoadPos(road, lastPart, lastSegment, 0, 0.0f);
}

}  // namespace

CCameraRoadFollow::CCameraRoadFollow() {
    Curve.kind = kMathBezierControl;
    TravelDirection = Direction(0.0f, 0.0f, 1.0f);
    SideAxis = Direction(1.0f, 0.0f, 0.0f);
}

void CCameraRoadFollow::Activate() {
    CCameraBase::Activate();
    qvMathMatrix frame;
    qvMathMat44Identity(frame);
    frame.row[3] = qvMathVec{Target.x, Target.y, Target.z, 1.0f};  // the last known position
    GSCamera& service = GetCameraService();
    if (const CarState* car = service.playerCar ? service.playerCar() : nullptr) {
        frame = *car->GetWorldTransform();
    }
    // If no road or no position on it is found, RoadPos stays empty and Update does nothing until
    // the next activation.
    RoadPos.Reset();
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    if (CRoad* road = graph ? graph->FindNearestRoad(frame, true) : nullptr) {
        CRoadData* data = road->GetData();
        CRoadPos nearest;
        if (CRoad::FindNearestPosition(data, frame, &nearest, nullptr, false)) {
            RoadPos = nearest;
            Progress = CRoad::SegmentPosToU(data, nearest);
        }
    }
    InTransition = 0;
    Speed = 0.0f;
    TurnChoice = kRoadFollowRandom;
    ReverseRequest = 0;
    // A step of zero time puts the eye in place at once without moving along the road.
    Update(true, 0.0f, 0);
    if (MngWorld* manager = GetCurrentWorldManager()) {
        // Deactivate writes this value back, so it has to be read before the flag is set to 1.
        SavedFollowFlag = manager->flags[1];
        manager->flags[1] = 1;
    } else {
        SavedFollowFlag = 1;
    }
}

void CCameraRoadFollow::Deactivate() {
    if (MngWorld* manager = GetCurrentWorldManager()) {
        manager->flags[1] = SavedFollowFlag;
    }
}

bool CCameraRoadFollow::Update(bool, float dt, int32_t) {
    if (RoadPos.IsEmpty()) {
        return false;
    }
    // Input comes first so that the new speed and turn choice already count for this frame's move.
    ApplyInput(readInput ? readInput() : ReadGameInput());
    if (InTransition) {
        AdvanceOnCurve(dt);
    } else {
        AdvanceOnRoad(dt);
    }
    PlaceEye();
    return false;
}

void CCameraRoadFollow::ApplyInput(const RoadFollowInput& in) {
    // Distance changes by a factor per call, whatever dt is: holding the closer key takes 25 to
    // 22.5 and then 20.25, until the clamp stops it at MinDistance.
    if (in.closer) {
        Distance *= 0.9f;
    }
    if (in.farther) {
        Distance *= 1.1f;
    }
    Distance = std::clamp(Distance, MinDistance, MaxDistance);
    // The angle is in radians. A positive axis lowers it towards MinAngle, which lifts the eye
    // higher above the point.
    Angle = std::clamp(Angle - DeadZoned(in.angleAxis), MinAngle, MaxAngle);
    const float speedAxis = DeadZoned(in.speedAxis);
    // A factor alone could neither leave 0 nor reach it. The first push therefore sets 1, followed
    // by 1.1 and 1.21, and slowing from 1 or less stops the camera.
    if (speedAxis > 0.0f) {
        Speed = Speed < 1.0f ? 1.0f : Speed * 1.1f;
    } else if (speedAxis < 0.0f) {
        Speed = Speed <= 1.0f ? 0.0f : Speed * 0.9f;
    }
    Speed = std::clamp(Speed, 0.0f, MaxSpeed);
    // The choice is rewritten every frame, so what counts is the buttons held when the camera
    // leaves the road.
    if (in.firstTurnButton) {
        TurnChoice = in.secondTurnButton ? kRoadFollowStraight : kRoadFollowWidest;
    } else {
        TurnChoice = in.secondTurnButton ? kRoadFollowSharpest : kRoadFollowRandom;
    }
    // Only the change from released to held makes a request. It waits for AdvanceOnRoad, so a
    // press on a junction curve turns the camera round on the road that follows.
    if (in.reverseButton && !reverseWasHeld) {
        ReverseRequest = 1;
    }
    reverseWasHeld = in.reverseButton;
}

void CCameraRoadFollow::SetTravelFrame(const qvMathVec& point, const qvMathVec& direction) {
    TravelPoint = point;
    // A curve that ends where it starts has no tangent at its ends: keep the way the camera was facing.
    const qvMathVec unit = Unit(direction);
    if (unit.x != 0.0f || unit.y != 0.0f || unit.z != 0.0f) {
        TravelDirection = unit;
    }
    // The axis is level and at right angles to the travel direction: (0, 0, 1) gives (1, 0, 0). A
    // vertical direction leaves it zero.
    SideAxis = Unit(Direction(TravelDirection.z, 0.0f, -TravelDirection.x));
}

void CCameraRoadFollow::AdvanceOnRoad(float dt) {
    // Progress is measured from the road's start in both directions and needs no change here. Only
    // t, which follows the travel direction, is mirrored.
    if (ReverseRequest) {
        ReverseRequest = 0;
        RoadPos.direction = RoadPos.direction == 1 ? 0 : 1;
        RoadPos.t = 1.0f - RoadPos.t;
    }
    CRoadData* data = RoadPos.road->GetData();
    const float length = RoadLength(data);
    // A road without data or length would make the step below divide by zero, so the camera just
    // stands at its position.
    if (!data || !(length > 0.0f)) {
        SetTravelFrame(RoadPos.GetOffsetPoint(0.0f, 0.0f), RoadPos.GetDirection());
        return;
    }
    const bool forward = RoadPos.direction == 1;
    // Speed becomes a fraction of the road: speed 20 for 0.05 s on a road 100 long is a step of
    // 0.01.
    const float step = Speed * dt / length;
    // The end is tested before moving, so the clamp below first puts the camera exactly on the
    // road's end and the next moving frame leaves it. A camera with speed 0 waits there.
    if (step > 0.0f && (forward ? Progress >= 1.0f : Progress <= 0.0f)) {
        LeaveRoadAtJunction();
        return;
    }
    Progress = std::clamp(forward ? Progress + step : Progress - step, 0.0f, 1.0f);
    CRoad::UToSegmentPos(data, Progress, &RoadPos);
    // The looked-up position is turned to backward travel: t 0.3 becomes 0.7. Without this the
    // camera would face the wrong way.
    if (!forward) {
        RoadPos.direction = 0;
        RoadPos.t = 1.0f - RoadPos.t;
    }
    SetTravelFrame(RoadPos.GetOffsetPoint(0.0f, 0.0f), RoadPos.GetDirection());
}

// Exits are compared by their angle from the arrival slot, in 0 to 360 degrees. Arriving at 90
// with exits at 0, 180 and 270 gives 270, 90 and 180: sharpest takes the exit at 180, widest the
// one at 0, straight the one at 270. On a tie the lower slot wins.
int32_t CCameraRoadFollow::ChooseExit(const CJunction& junction, int32_t from, int32_t choice) {
    const float fromAngle = junction.GetExitAngle(from);
    int32_t best = -1;
    float bestValue = 0.0f;
    for (int32_t slot = 0; slot < junction.GetSlotCount(); ++slot) {
        if (!junction.GetExit(slot)) {
            continue;
        }
        float relative = std::fmod(junction.GetExitAngle(slot) - fromAngle, kFullTurn);
        if (relative < 0.0f) {
            relative += kFullTurn;
        }
        // Adding 360 to a tiny negative angle can round to exactly 360, which would hide the way
        // back from the test for 0.
        if (relative >= kFullTurn) {
            relative -= kFullTurn;
        }
        if (relative == 0.0f) {
            continue;  // the way back
        }
        float value = relative;  // smallest wins
        if (choice == kRoadFollowWidest) {
            value = -relative;
        } else if (choice == kRoadFollowStraight) {
            value = std::fabs(relative - kHalfTurn);
        }
        if (best < 0 || value < bestValue) {
            best = slot;
            bestValue = value;
        }
    }
    return best;
}

void CCameraRoadFollow::LeaveRoadAtJunction() {
    InTransition = 1;
    int32_t choice = TurnChoice;
    // The draw goes into the local choice only, so TurnChoice stays random and the next junction
    // draws again.
    if (choice == kRoadFollowRandom) {
        static constexpr int32_t kDrawnChoice[3] = {kRoadFollowWidest, kRoadFollowStraight, kRoadFollowSharpest};
        choice = kDrawnChoice[Random.GetInt(0, 2)];
    }
    const bool forward = RoadPos.direction == 1;
    const CJunction* junction = RoadPos.road->GetJunction(forward ? 1 : 0);
    // A missing junction, or one with no exit but the way back, leads to TurnBack.
    const int32_t slot = junction ? ChooseExit(*junction, junction->GetExitIndex(RoadPos), choice) : -1;
    CRoad* next = slot >= 0 ? junction->GetExit(slot) : nullptr;
    if (!next) {
        TurnBack();
        return;
    }
    const CRoadPos entry = EntryAt(next, junction);
    const qvMathVec p0 = TravelPoint;
    const qvMathVec p3 = entry.GetOffsetPoint(0.0f, 0.0f);
    const qvMathVec t3 = Unit(entry.GetDirection());
    const float dx = p3.x - p0.x;
    const float dy = p3.y - p0.y;
    const float dz = p3.z - p0.z;
    // The inner control points lie half the gap from the ends, 10 for a gap of 20. One continues
    // the old direction and the other lies behind the entry, so the camera leaves and arrives in
    // line with the roads.
    const float half = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.5f;
    Curve.kind = kMathBezierControl;
    Curve.p[0] = p0;
    Curve.p[1] = Add(p0, Unit(TravelDirection), half);
    Curve.p[2] = Add(p3, t3, -half);
    Curve.p[3] = p3;
    // RoadPos names the new road from here on, while Progress counts along the curve until
    // AdvanceOnCurve hands over.
    RoadPos = entry;
    Progress = 0.0f;
}

// The curve starts and ends at the same road end. With d already pointing back along the road,
// both inner points lie k beyond the end, one on each side, so the camera swings out and returns
// facing the other way.
void CCameraRoadFollow::TurnBack() {
    RoadPos.direction = RoadPos.direction == 1 ? 0 : 1;
    RoadPos.t = 0.0f;
    const qvMathVec p = RoadPos.GetOffsetPoint(0.0f, 0.0f);
    const qvMathVec d = Unit(RoadPos.GetDirection());
    const qvMathVec s = RoadPos.GetRightVector();
    const float k = kRoadFollowTurnBackReach;
    Curve.kind = kMathBezierControl;
    Curve.p[0] = p;
    Curve.p[1] = qvMathVec{p.x + k * (-d.x - s.x), p.y + k * (-d.y - s.y), p.z + k * (-d.z - s.z), p.w};
    Curve.p[2] = qvMathVec{p.x + k * (s.x - d.x), p.y + k * (s.y - d.y), p.z + k * (s.z - d.z), p.w};
    Curve.p[3] = p;
    Progress = 0.0f;
}

void CCameraRoadFollow::AdvanceOnCurve(float dt) {
    const float length = qvMathBezierLength(Curve, kRoadFollowCurveStep);
    // A curve of no length is crossed at the first move.
    const float step = length > 0.0f ? Speed * dt / length : (Speed * dt > 0.0f ? 1.0f : 0.0f);
    // Progress changes from curve parameter to road fraction. Left at 1, it would make a road
    // entered forwards look finished at once.
    if (step > 0.0f && Progress >= 1.0f) {
        Progress = CRoad::SegmentPosToU(RoadPos.road->GetData(), RoadPos);
        InTransition = 0;
        return;
    }
    Progress = std::min(Progress + step, 1.0f);
    qvMathVec point;
    qvMathBezierEvaluate(Curve, Progress, point);
    point.w = 0.0f;
    qvMathVec tangent;
    qvMathBezierTangent(Curve, Progress, tangent);
    tangent.w = 0.0f;
    SetTravelFrame(point, tangent);
}

void CCameraRoadFollow::PlaceEye() {
    qvMathVec side = SideAxis;
    // The side is chosen so that its cross product with the travel direction points up; the same
    // Angle then raises the eye whichever way the road runs. On a level road, 153 degrees at
    // distance 25 puts the eye about 22.3 behind and 11.3 above.
    if (qvMathVec3Cross(side, TravelDirection).y < 0.0f) {
        side = Direction(-side.x, -side.y, -side.z);
    }
    qvMathMatrix rotation;
    qvMathMatrixFromAxisAngle(rotation, side, Angle);
    const qvMathVec offset = qvMathMat44TransformDir(TravelDirection, rotation);
    const qvMathVec target{TravelPoint.x, TravelPoint.y, TravelPoint.z, 1.0f};
    SetEye(Add(target, offset, Distance));
    SetTarget(target);
    (setStreamingPosition ? setStreamingPosition : &StreamAround)(target);
    LookAtTarget();
    PublishPlanes();
}
