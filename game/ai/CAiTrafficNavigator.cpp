/*
 * Drives one traffic car along its short-term route. Each Update refreshes a state machine whose
 * states watch for obstacles, junctions and the vehicle ahead, then locates the car in the route
 * ring, takes a direction and speed from it and lets the stop approach cap that speed; GetTarget
 * hands out the result. The states act on the speed mostly through the follow cap and its weight,
 * which the ring's look-ahead blends in. Start has to come first, since it sets up the ring and
 * the owner. Write and Read carry the same plan through a byte stream in one fixed field order.
 */
#include "ai/CAiTrafficNavigator.h"

#include <algorithm>
#include <cmath>

#include "ai/AiConfig.h"
#include "ai/AiGeometry.h"
#include "ai/AiLocalisation.h"
#include "ai/CAiLoco.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "cars/CarState.h"
#include "frame/GGameLibrary.h"
#include "qvMath/CRandom.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysLog.h"
#include "world/RoadNetwork.h"

namespace {

constexpr float kSwerveSpeed = 10.0f;  // m/s: above it a close obstacle is avoided by steering
constexpr float kSettledSpeed = 1.0f;  // m/s: below it an urgent brake is over
constexpr int32_t kObstacleNone = 1;   // collision-check results up to this leave an urgent brake
constexpr int32_t kObstacleBrake = 2;
constexpr int32_t kObstacleSwerve = 3;
constexpr uint8_t kChangedBit = 0x80;
constexpr float kDefaultHalfWidth = 1.0f;    // metres, a car without a car state
constexpr float kLaneSideClearance = 0.1f;   // metres between the car's side and its lane's edge
constexpr float kFollowFree = 100.0f;      // m/s with nothing ahead
constexpr float kFollowGapLow = 4.0f;      // metres of standing gap at security coefficient 0 ...
constexpr float kFollowGapHigh = 10.0f;    // ... and 1
constexpr float kFollowReachLow = 10.0f;   // metres at 10 m/s (gap included) at coefficient 0 ...
constexpr float kFollowReachHigh = 40.0f;  // ... and 1
constexpr float kFollowMinMargin = 50.0f;  // metres over which the speed is matched
constexpr int32_t kStateRecordExtra = 3;  // current + 1, next, count with the changed flag
constexpr float kNoRoadDistance = 100000.0f;
constexpr float kStopDistanceReach = 1000.0f;   // metres beyond which a stop distance is left alone
constexpr float kSidewaysSpeed = 0.4f;          // road half-widths a second: faster is moving across
// Tolerance around zero for the speed along a road, so that a standing car counts as moving in
// either sense.
constexpr float kSameSense = 0.001f;
constexpr float kIndicatorReach = 150.0f;       // metres before the road's end the turn is signalled
// A fifth is added to the computed braking distance before it is compared with the distance to the
// stop.
constexpr float kStopBrakingShare = 1.2f;
constexpr float kHornPause = 3.0f;              // seconds between two honks of an urgent brake
constexpr int32_t kMaxCandidates = 128;
// Metres added above and below the route's bounding box, as the records lie at road height while a
// car's origin may not.
constexpr float kVerticalSlack = 5.0f;

// Ground-plane product: y is left out so that slopes do not disturb tests of heading and side.
float NavDot2(const qvMathVec& a, const qvMathVec& b) { return a.x * b.x + a.z * b.z; }
float NavDot3(const qvMathVec& a, const qvMathVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool NavOnRoad(const CarLocalisation& l) { return (l.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad; }
int32_t NavWay(const CarLocalisation& l) { return (l.flags & kCarLocalisationDirectionBit) ? 1 : 0; }

// Indexed by state number, so the order is fixed. Entries 3 and 7 only fill the gaps that
// AiTrafficIsState rejects.
const char* const kStateTexts[kAiTrafficStateCount] = {
    "state LOST",         "state ON ROAD",          "state URGENT BRAKE",     "unknown state",
    "state JUNC APPROACH", "state JUNC WAIT: ",     "state ON JUNCTION",      "unknown state",
    "state NO PLANE",     "state LANE CHANGE",      "state ON BACK-OVERTAKE1", "state ON BACK-OVERTAKE2",
    "state ON BACK-OVERTAKE3", "state ON BACK-OVERTAKE4", "state BACK-OVERTAKE CANCEL", "state URGENT TURN",
    "state URGENT TURN 2"};
const char* const kWaitReasonTexts[kAiWaitReasonCount] = {
    "CONTINUE", "VEHICLE AHEAD", "JUNCTION OCCUPIED", "DESTINATION OCCUPIED", "RIGHT PRIORITY", "TRAFFIC LIGHT",
    "COURTESY"};

// Guards state numbers read from a stream: an unknown one becomes NO PLANE, the state that sets
// the legs up again, so OnState is not run with a number it has no case for.
int32_t KnownState(int32_t state) { return AiTrafficIsState(state) ? state : kAiTrafficNoPlane; }

// Two values of 0 .. 15 in one byte, the first in the high half.
uint8_t Nibbles(int32_t high, int32_t low) { return static_cast<uint8_t>((high & 15) << 4 | (low & 15)); }

}  // namespace

// The numbering has holes at 3 and 7, so a range test alone would accept two numbers that are no
// state.
bool AiTrafficIsState(int32_t state) { return state >= 0 && state < kAiTrafficStateCount && state != 3 && state != 7; }

const char* AiTrafficStateText(int32_t state) {
    return state >= 0 && state < kAiTrafficStateCount ? kStateTexts[state] : "unknown state";
}

const char* AiTrafficWaitReasonText(int32_t reason) {
    return reason >= 0 && reason < kAiWaitReasonCount ? kWaitReasonTexts[reason] : "";
}

// The state machine calls back through this pointer, so a navigator has to stay at its address for
// as long as its state machine is in use.
CAiTrafficNavigator::CAiTrafficNavigator() { state.Bind(&CAiTrafficNavigator::Dispatch, this); }

bool CAiTrafficNavigator::Dispatch(void* context, int32_t event, int32_t s) {
    return static_cast<CAiTrafficNavigator*>(context)->OnState(event, s);
}

// Prepares the navigator for a vehicle. Reset comes before the sampling because it puts the two
// driver coefficients back to 1 and 0.5; in the other order the sampled values would be lost.
void CAiTrafficNavigator::Start(CAiVehicle* vehicle) {
    owner = vehicle;
    path.Start();
    path.vehicle = vehicle;
    Reset(false);
    stop = CAiStopApproach{};
    perception = vehicle;
    const AiConfig& config = GetAIService().config;
    uint32_t localSeed = CRandom::kResetSeed;
    // A reference, so that the draws work on the vehicle's own seed and not on a copy. Without a
    // vehicle a local seed with the fixed reset value takes its place.
    uint32_t& seed = vehicle ? vehicle->seed : localSeed;
    speedCoefficient = AiSampleDistribution(config.speedDistribution, CRandom::GetUnit(seed));
    securityCoefficient = AiSampleDistribution(config.securityDistribution, CRandom::GetUnit(seed));
    centrePreference = 0.0f;
    edgePreference = 1.0f;
    // The state is set directly and the stack emptied, not requested, so that nothing left from an
    // earlier run can be left or resumed.
    state.current = kAiTrafficNoPlane;
    state.pending = 0;
    state.changed = 0;
    state.stackCount = 0;
    state.Refresh(1);
}

// Puts the driving values back to their defaults; full also drops the planned legs, the route and
// the stop under way. The state machine is untouched either way, so callers set it themselves, as
// Start and Read do.
void CAiTrafficNavigator::Reset(bool full) {
    followMaxSpeed = 150.0f;
    followWeight = 1.0f;
    currentLane = junctionLane = exitLane = entryIndex = exitIndex = pathLane = targetLane = 0;
    nextJunction = nullptr;
    junctionCheck = manoeuvring = 0;
    waitReason = 0;
    timeToCollision = -1.0f;
    turnCode = 2;
    distanceToRoadEnd = 0.0f;
    blockedSince = -1.0f;
    target = {1.0f, 0.0f, 0.0f, 0.0f};
    targetSpeed = 0.0f;
    speedCoefficient = 1.0f;
    securityCoefficient = 0.5f;
    centrePreference = 0.0f;
    edgePreference = 1.0f;
    backOvertake = BackOvertake{};
    yieldMode = 0;
    yieldChanged = -1.0f;
    paused = 0;
    if (full) {
        legFrom.Reset();
        legTo.Reset();
        nextFrom.Reset();
        nextTo.Reset();
        pathEnd.Reset();
        path.Reset(true);
        stop.phase = kAiStopNone;
        stop.initialDistance = stop.remainingDistance = 0.0f;
    }
}

// Gives the ring's storage back, so Start has to run again before the navigator can drive.
void CAiTrafficNavigator::Stop() {
    perception = nullptr;
    path.Release();
}

// The outputs are filled in even when the result is false, so a caller has to test the result
// before it steers by them.
bool CAiTrafficNavigator::GetTarget(qvMathVec& direction, float& speed) {
    direction = target;
    speed = targetSpeed;
    return owner && owner->attached;
}

// Enters a state that is to return to the present one: the current state goes on the stack and
// PopState requests it again. With a full stack nothing changes and the car stays in its state.
bool CAiTrafficNavigator::PushState(int32_t next) {
    if (state.stackCount >= kAiStateStackSize) {
        QV_LOG_WARN(g_gameLibrary, "Traffic navigator: the state stack is full, state %d not entered", next);
        return false;
    }
    state.stack[state.stackCount++] = state.current;
    state.Request(next);
    return true;
}

bool CAiTrafficNavigator::PopState() {
    if (state.stackCount <= 0) {
        return false;
    }
    state.Request(state.stack[--state.stackCount]);
    return true;
}

// Cap 0 with weight 1 is a full stop. The fields are written directly and not through
// StoreFollowSpeed, so an urgent brake or a breakdown does not itself start the blocked time that
// makes a traffic car give up.
void CAiTrafficNavigator::StopCar() {
    followMaxSpeed = 0.0f;
    followWeight = 1.0f;
}

// Decides how an urgent brake ends. A fast car facing an obstacle to swerve round goes on to the
// urgent turn; a car at 1 m/s or less with nothing left to brake for resumes the state that the
// brake interrupted. In every other case it keeps braking.
void CAiTrafficNavigator::UpdateUrgentBrake(int32_t obstacle) {
    const float speed = owner ? owner->speed : 0.0f;
    const bool police = owner && owner->kind == VEH_POLICE;
    if (obstacle == kObstacleSwerve && speed > kSwerveSpeed && owner && owner->loco && owner->loco->IsPhysical() &&
        !police) {
        state.Request(kAiTrafficUrgentTurn);  // in the brake's place: the stack does not grow
    } else if (speed <= kSettledSpeed && obstacle <= kObstacleNone) {
        PopState();
    }
}

// Event 1 sets a state up, event 0 is its regular update and event 2 undoes what it leaves behind.
// The result tells whether the state handled the event.
bool CAiTrafficNavigator::OnState(int32_t event, int32_t s) {
    switch (s) {
        case kAiTrafficLost:
            if (event == 1 || event == 2) {
                if (owner) {
                    owner->stopped = event == 1 ? 1 : 0;
                }
                return true;
            }
            return false;
        case kAiTrafficOnRoad:
            if (event == 0) {
                UpdateOnRoad();
                return true;
            }
            if (event == 2) {
                manoeuvring = 0;
                return true;
            }
            return false;
        case kAiTrafficUrgentBrake:
            if (event == 1) {
                StopCar();
                const float now = CAiVehicle::Now();
                if (owner) {
                    const float since = owner->signals.TimeSinceHorn(now);
                    // The horn sounds on the first urgent brake and then only when the last honk
                    // is more than 3 s old, so a car that brakes again and again does not honk
                    // each time.
                    if (!owner->signals.hornStarted || owner->signals.hornStart <= 0.0f || since > kHornPause) {
                        owner->signals.Honk(CRandom::GetUnit(owner->seed), now);
                    }
                }
                return true;
            }
            if (event == 0) {
                // UpdateFollowSpeed is not called in this state, so the zero cap set on entry
                // holds until the state changes.
                UpdateRoute();
                UpdateUrgentBrake(CheckObstacle());
                return true;
            }
            return false;
        case kAiTrafficJunctionApproach:
            if (event == 0) {
                // Mask 8 leaves distanceToRoadEnd as it is. The other parts of the step still run,
                // and a false result means that one of them has already asked for another state.
                if (Step(8, -1)) {
                    const CAiRouteRecord* next = nullptr;
                    if (NextRecord(&next) && next->kind == kAiRouteRecordJunction) {
                        state.Request(kAiTrafficOnJunction);
                    }
                }
                return true;
            }
            return false;
        case kAiTrafficJunctionWait:
            if (event == 1) {
                // Measured afresh on entry, since the stop approach starts from this distance and
                // the stored one may come from an earlier update.
                distanceToRoadEnd = GetDistanceToRoadEnd();
                const float x = GetStopDistance(distanceToRoadEnd);
                stop.phase = kAiStopFar;
                stop.initialDistance = stop.remainingDistance = x;
                return true;
            }
            if (event == 0) {
                UpdateJunctionWait();
                return true;
            }
            if (event == 2) {
                // With the phase back at none, Limit leaves both the speed and the stopped flag
                // alone. The flag therefore has to be cleared here, or the car would stay marked
                // as stopped after the wait.
                stop.phase = kAiStopNone;
                stop.initialDistance = stop.remainingDistance = 0.0f;
                if (owner) {
                    owner->stopped = 0;
                }
                return true;
            }
            return false;
        case kAiTrafficLaneChange:
            if (event == 0) {
                UpdateLaneChange();
                return true;
            }
            if (event == 1) {
                if (owner && owner->car) {
                    const int32_t lane = AiLocalisation::GetVehicleLane(owner->car->localisation, owner->startRoad);
                    // A lower lane number than the present one signals right (4), any other left
                    // (1). The lane is counted relative to the road position the car is placed at.
                    SetIndicator(targetLane < lane ? 4 : 1);
                }
                return true;
            }
            if (event == 2) {
                manoeuvring = 0;
                if (owner) {
                    owner->signals.SetIndicators(false, false, CAiVehicle::Now());
                }
                return true;
            }
            return false;
        case kAiTrafficOnJunction:
            if (event == 0) {
                UpdateRoute();
                UpdateFollowSpeed(-1);
                UpdateYieldToPolice();
                // The junction is behind the car only when the next record is a road record and
                // the car has been placed on that same road. Testing the record alone would end
                // the state while the car is still on the junction.
                const CAiRouteRecord* next = nullptr;
                if (NextRecord(&next) && next->kind == kAiRouteRecordRoad && owner && next->roadPos.road &&
                    next->roadPos.road == owner->startRoad.road) {
                    state.Request(kAiTrafficOnRoad);
                }
                return true;
            }
            if (event == 2) {
                if (owner) {
                    owner->signals.SetIndicators(false, false, CAiVehicle::Now());
                }
                return true;
            }
            return false;
        case kAiTrafficUrgentTurn:
            if (event == 1) {
                EnterUrgentTurn();
                return true;
            }
            if (event == 0) {
                UpdateUrgentTurn(true);
                return true;
            }
            return false;
        case kAiTrafficUrgentTurn2:
            if (event == 1) {
                // Steering by the route is switched off first so that the direct command stands.
                // The throttle is 0, the second value is full and the steer, in the same place as
                // in EnterUrgentTurn, is -1.
                if (owner && owner->loco) {
                    owner->loco->SetFollowNavigation(false);
                    owner->loco->SetCommand(0.0f, 1.0f, 0.0f, -1.0f, 0.0f);
                }
                return true;
            }
            if (event == 0) {
                UpdateUrgentTurn(false);
                return true;
            }
            return false;
        case kAiTrafficNoPlane:
            if (event == 0) {
                // Tried on each update for as long as the car has no route.
                SetUpLegs();
                return true;
            }
            return event == 1;
        default:
            // The back-overtake states share one handler, which gets whatever has no case above.
            return OnBackOvertake(event, s);
    }
}

// URGENT TURN: the car steers away from the obstacle at its current throttle; without an escape side
// it brakes hard instead (URGENT TURN 2).
void CAiTrafficNavigator::EnterUrgentTurn() {
    StopCar();
    const int32_t steer = ComputeAvoidanceSteer();
    if (owner && owner->loco) {
        // Read before the command below replaces it, so the car swerves with the throttle it had.
        // The clamp keeps the value within the range of a command.
        const float throttle = std::clamp(owner->loco->throttleOutput.load(std::memory_order_relaxed), 0.0f, 1.0f);
        owner->loco->SetFollowNavigation(false);
        owner->loco->SetCommand(throttle, 0.0f, 0.0f, static_cast<float>(steer), 0.0f);
    }
    // A steer of 0 means that no escape side was found, so braking takes over from swerving.
    if (steer == 0) {
        state.Request(kAiTrafficUrgentTurn2);
    }
}

// Both urgent turns end in a breakdown once the car is slow or off physics; the first hands over to
// the second when the car leaves the road or its width.
void CAiTrafficNavigator::UpdateUrgentTurn(bool first) {
    UpdateRoute();
    if (!owner) {
        return;
    }
    // The turn ends here because there is no motion left to control, or no physics to obey the
    // command. Breakdown holds the car at speed 0 with its hazard lights on.
    if (owner->speed <= kSettledSpeed || !owner->loco || !owner->loco->IsPhysical()) {
        Breakdown();
        return;
    }
    if (!first) {
        return;
    }
    const CarLocalisation* l = owner->car ? &owner->car->localisation : nullptr;
    // The road's edges lie at -1 and 1. Both sides of the car have to be beyond them: a car from
    // -1.2 to -0.9 is still partly on the road, one from -1.5 to -1.1 has left it.
    const auto outside = [](float v) { return v < -1.0f || v > 1.0f; };
    if (!l || !NavOnRoad(*l) || (outside(l->lateral[0]) && outside(l->lateral[1]))) {
        state.Request(kAiTrafficUrgentTurn2);
    }
}

// Picks a side by three angles in the ground plane: a, how far the other car slides off its own
// heading; b, where it lies from this car's nose; c, where this car lies from its direction of
// travel. The result is the steer, -1 or 1, or 0 when no side is clear.
int32_t CAiTrafficNavigator::ComputeAvoidanceSteer() const {
    if (!owner || !owner->car) {
        return 0;
    }
    const NetworkedGameObject* hit = nullptr;
    AiLocalisation::FindFirstContact(GetAIService().roadObjects, *owner->car, &hit);
    const CarState* other = dynamic_cast<const CarState*>(hit);
    if (!other) {
        return 0;
    }
    constexpr float kDegrees = 57.29578f;
    const auto angle = [](float ax, float az, float bx, float bz) {
        // Signed angle from the first direction to the second, in degrees. From (0, 1) to (1, 0)
        // it is atan2(-1, 0), which gives -90.
        return std::atan2(ax * bz - az * bx, ax * bx + az * bz) * kDegrees;
    };
    const qvMathMatrix mine = owner->GetMatrix();
    const qvMathMatrix theirs = AiCarWorldMatrix(*other);
    const qvMathVec& v = *other->GetVelocity();
    const float toX = theirs.row[3].x - mine.row[3].x, toZ = theirs.row[3].z - mine.row[3].z;
    const float a = std::fabs(angle(theirs.row[2].x, theirs.row[2].z, v.x, v.z));
    const float b = angle(mine.row[2].x, mine.row[2].z, toX, toZ);
    const float c = angle(v.x, v.z, -toX, -toZ);
    // A car sliding by more than 20 degrees is too unpredictable to pass. Otherwise b and c have
    // to fall on opposite sides of -1.5: b = 5 with c = -10 steers -1, b = -10 with c = 5 steers
    // 1, and b = 5 with c = 10 gives 0.
    if (a <= 20.0f && (b >= -1.5f) == (c < -1.5f)) {
        return b >= -1.5f ? -1 : 1;
    }
    return 0;
}

void CAiTrafficNavigator::SetIndicator(int32_t turn) {
    if (!owner) {
        return;
    }
    const bool left = turn == 1, right = turn == 4;
    // The signals are touched only on a change, because each call passes a new start time and this
    // method runs on every update near a junction.
    if (owner->signals.IsLeftRequested() != left || owner->signals.IsRightRequested() != right) {
        owner->signals.SetIndicators(left, right, CAiVehicle::Now());
    }
}

// ON ROAD: the junction ahead, the stop before it and the turn's indicator.
void CAiTrafficNavigator::UpdateOnRoad() {
    // Step returns false once it has asked for an urgent state. Going on would put a second
    // request on top of that one.
    if (!Step(0, -1) || path.GetCount() <= 0) {
        return;
    }
    const float x = GetStopDistance(distanceToRoadEnd);
    const float d = GetStopBraking();
    const CAiRouteRecord* next = nullptr;
    if (NextRecord(&next)) {
        if (next->kind == kAiRouteRecordJunction) {
            state.Request(kAiTrafficOnJunction);
            return;
        }
        // The wait begins when the braking distance reaches the stop point: with 25 m needed and
        // 24 m left the car has to act now. Without junctionCheck the car drives on to the
        // junction records unhindered.
        if (next->kind == kAiRouteRecordRoad && d >= x && distanceToRoadEnd >= 0.0f && junctionCheck) {
            state.Request(kAiTrafficJunctionWait);
            return;
        }
    }
    // The back-overtake is pushed so that ON ROAD can be resumed after it, whereas a lane change
    // replaces the state. The order matters, since only one manoeuvre may be requested in an
    // update.
    if (DecideBackOvertake()) {
        PushState(kAiTrafficBackOvertake1);
        return;
    }
    if (DecideLaneChange()) {
        state.Request(kAiTrafficLaneChange);
        return;
    }
    // Only the codes 1 (left) and 4 (right) are signalled, and only on the last 150 m, so a turn
    // far ahead does not blink along the whole road.
    if (distanceToRoadEnd >= 0.0f && distanceToRoadEnd < kIndicatorReach && (turnCode == 1 || turnCode == 4)) {
        SetIndicator(turnCode);
    }
}

// ---------------------------------------------------------------------------------------------------
// The frame

void CAiTrafficNavigator::Update(float dt, float) {
    // Set before the early return, so the flag is right even for a car that is not attached.
    paused = dt <= 0.0f ? 1 : 0;
    if (!owner || !owner->attached) {
        return;
    }
    // An empty route gives nothing to follow, so the request comes before the refresh, which can
    // then act on it in the same frame.
    if (path.GetCount() <= 0 && state.current != kAiTrafficNoPlane) {
        state.Request(kAiTrafficNoPlane);
    }
    state.Refresh(0);
    // The car is located after the states have run, as they may have changed the route, and before
    // the look-ahead, which measures from the car's place in the ring.
    path.Locate(owner->GetMatrix(), owner->car, &GetAIService().roadObjects, &owner->startRoad);
    if (!path.LookAhead(&target, &targetSpeed, followMaxSpeed, followWeight)) {
        // In NO PLANE a missing look-ahead point is expected while the legs are being set up. In
        // any other state the car has lost its route and breaks down.
        if (state.current != kAiTrafficNoPlane) {
            Breakdown();
        }
        return;
    }
    target.w = 0.0f;
    // Comes last so that the stop line has the final word over the speed from the route and from
    // the vehicle ahead.
    CAiStopApproach::Limit(stop, &targetSpeed, &owner->stopped, paused != 0);
}

void CAiTrafficNavigator::RefreshSpeedLimits() {
    for (int32_t i = 0; i < path.GetCount(); ++i) {
        path.SetCurvature(i);
    }
}

void CAiTrafficNavigator::Breakdown() {
    targetSpeed = 0.0f;
    StopCar();
    if (!owner) {
        return;
    }
    owner->stopped = 1;
    // The hazard lights are both indicators together. They are requested once and not again on
    // each later call, so their start time stays.
    if (!(owner->signals.IsLeftRequested() && owner->signals.IsRightRequested())) {
        owner->signals.SetIndicators(true, true, CAiVehicle::Now());
    }
}

// Runs the shared parts of a driving state in order; a set mask bit skips one: 1 the route, 8 the
// distance to the road's end, 2 the obstacle check, 4 the following, 16 the yielding to police.
// The obstacle check precedes the following because its urgent states set their own cap.
bool CAiTrafficNavigator::Step(int32_t mask, int32_t lane) {
    if (!(mask & 1)) {
        UpdateRoute();
    }
    if (!(mask & 8)) {
        distanceToRoadEnd = GetDistanceToRoadEnd();
    }
    if (!(mask & 2)) {
        const int32_t r = CheckObstacle();
        const float speed = owner ? owner->speed : 0.0f;
        // Swerving needs speed and a physical car, and police cars do not do it. These are the
        // conditions UpdateUrgentBrake uses as well, so the two have to be changed together.
        if (r == kObstacleSwerve && speed > kSwerveSpeed && owner && owner->loco && owner->loco->IsPhysical() &&
            owner->kind != VEH_POLICE) {
            PushState(kAiTrafficUrgentTurn);
            return false;
        }
        if (r == kObstacleBrake) {
            PushState(kAiTrafficUrgentBrake);
            return false;
        }
    }
    if (!(mask & 4)) {
        UpdateFollowSpeed(lane);
    }
    if (!(mask & 16)) {
        UpdateYieldToPolice();
    }
    return true;
}

float CAiTrafficNavigator::GetDistanceToRoadEnd() const {
    const CRoadPos* p = owner ? &owner->startRoad : nullptr;
    if (!p || !p->road) {
        // Beyond kStopDistanceReach, so GetStopDistance passes it on unchanged and a car without a
        // road finds no stop near.
        return kNoRoadDistance;
    }
    if (const CRoadData* data = p->road->GetData()) {
        const float u = CRoad::SegmentPosToU(data, *p);
        // U runs from 0 to 1 along the road, and direction 1 drives toward 1. At u = 0.25 on a 200
        // m road, 150 m are left in direction 1 and 50 m in the other.
        return (p->direction == 1 ? 1.0f - u : u) * data->GetTotalLength();
    }
    return p->GetDistanceToRoadEnd(nullptr, false);
}

float CAiTrafficNavigator::GetStopDistance(float d) const {
    if (d > kStopDistanceReach || !owner || !owner->startRoad.road) {
        return d;
    }
    const float length = owner->car ? owner->car->motion.box[2] : 0.0f;
    // The distance is for the car's centre, so half its length and the set-back of the line come
    // off. With 30 m to go, a 4.5 m car and a set-back of 3 m, 24.75 m remain. A car already past
    // the line gets 0, not a negative distance.
    return std::max(d - 0.5f * length - GetSetBack(owner->startRoad), 0.0f);
}

float CAiTrafficNavigator::GetStopBraking() const {
    return owner ? kStopBrakingShare * owner->GetCurveLateralFactor(owner->speed, 0.0f, 0.0f) : 0.0f;
}

float CAiTrafficNavigator::GetLaneSpeedLimit(const CRoadPos& position) const {
    const CRoadPart* part = position.GetPart();
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    if (!graph) {
        return kAiSpanDefaultSpeedLimit * speedCoefficient;
    }
    // A position without a road part is given speed class 0. The driver's coefficient scales the
    // limit: 14 m/s at 1.1 becomes 15.4.
    return graph->GetSpeed(part ? part->GetSpeedClass() : 0) * speedCoefficient;
}

// ---------------------------------------------------------------------------------------------------
// The collision check

int32_t CAiTrafficNavigator::CheckObstacle() {
    // Results: 0 for no car in the way, 1 for a predicted contact that needs no urgent action, 2
    // to brake, 3 to swerve. Cars on the same road are judged in road coordinates first; whatever
    // that leaves undecided goes to the test in world space below.
    timeToCollision = -1.0f;
    if (!owner || !owner->car) {
        return 0;
    }
    const CarState& own = *owner->car;
    const NetworkedGameObject* hit = nullptr;
    const float ttc = AiLocalisation::FindFirstContact(GetAIService().roadObjects, own, &hit);
    timeToCollision = ttc;
    const CarState* other = dynamic_cast<const CarState*>(hit);
    if (ttc < 0.0f || !other) {
        return 0;
    }
    const bool aiObstacle = other->aiVehicle != nullptr;
    const CarLocalisation& a = own.localisation;
    const CarLocalisation& b = other->localisation;
    const float c = securityCoefficient;
    // Road coordinates say enough only while both cars keep to their lines. A car crossing the
    // road faster than 0.4 half-widths a second is left to the world-space test.
    if (NavOnRoad(a) && NavOnRoad(b) && a.road == b.road && std::fabs(a.lateralSpeed) <= kSidewaysSpeed &&
        std::fabs(b.lateralSpeed) <= kSidewaysSpeed) {
        // The lateral ranges have to overlap for the cars to meet. A car from -0.6 to -0.2 passes
        // one from 0.1 to 0.5 without any action.
        const bool across = a.lateral[1] > b.lateral[0] && b.lateral[1] > a.lateral[0];
        if (!across) {
            return 1;
        }
        const bool ahead = NavWay(a) == 1 ? b.along[1] > a.along[1] : b.along[0] < a.along[0];
        if (ahead) {
            const float ua = a.alongSpeed, ub = b.alongSpeed;
            // The signs of the speeds along the road are compared, and reversed for one car when
            // the direction bits differ.
            const bool sameSense = NavWay(a) == NavWay(b) ? ((ua <= kSameSense && ub <= kSameSense) ||
                                                       (ua >= -kSameSense && ub >= -kSameSense))
                                                    : ((ua <= kSameSense && ub >= kSameSense) ||
                                                       (ua >= -kSameSense && ub <= -kSameSense));
            const qvMathMatrix mine = owner->GetMatrix();
            const qvMathMatrix theirs = AiCarWorldMatrix(*other);
            // A car going the same way and heading within about 60 degrees of this one (a cosine
            // of 0.5) is traffic to follow. UpdateFollowSpeed slows the car for it, so no urgent
            // state is needed.
            if (sameSense && NavDot2(mine.row[2], theirs.row[2]) >= 0.5f) {
                return 1;
            }
            const float length = AiLocalisation::RoadLength(GetAIService().roadObjects, a.road);
            if (length > 0.0f) {
                float sa = ua, sb = ub;
                if (sa < 0.0f) {
                    sa = -sa;
                    sb = -sb;
                }
                const float bd = owner->GetCurveLateralFactor(sa + sb, 0.0f, 0.0f);
                // The distance between the facing ends, from fractions of the road to metres. Cars
                // at 0.10 to 0.12 and 0.20 to 0.22 on a 200 m road give min(0.12, 0.08) * 200 = 16
                // m.
                const float gap = length * std::min(std::fabs(a.along[0] - b.along[1]), std::fabs(a.along[1] - b.along[0]));
                if (bd >= gap) {
                    return kObstacleBrake;
                }
                // The allowed time grows with the car's length and the driver's caution. For a 4.5
                // m car it is 0.45 s at coefficient 0, 0.9 s at 0.5 and 1.35 s at 1.
                if (ttc <= ((1.0f - c) * 0.5f + 1.5f * c) * 0.2f * own.motion.box[2]) {
                    // Swerving is kept for a driver above 0.2 meeting a car that is faster than 20
                    // m/s and not driven by the AI. All other cases brake.
                    return c <= 0.2f || std::fabs(sb) <= 20.0f || aiObstacle ? kObstacleBrake : kObstacleSwerve;
                }
            }
        }
    } else if (std::fabs(a.lateralSpeed) <= kSidewaysSpeed && std::fabs(b.lateralSpeed) <= kSidewaysSpeed &&
               NavOnRoad(b) && (!NavOnRoad(a) || a.road != b.road) && NavOnRoad(a)) {
        return 1;
    }
    const qvMathMatrix mine = owner->GetMatrix();
    const qvMathMatrix theirs = AiCarWorldMatrix(*other);
    const qvMathVec rel{theirs.row[3].x - mine.row[3].x, theirs.row[3].y - mine.row[3].y,
                        theirs.row[3].z - mine.row[3].z, 0.0f};
    const float dist = std::sqrt(NavDot3(rel, rel));
    const qvMathVec& v0 = *own.GetVelocity();
    const qvMathVec& v1 = *other->GetVelocity();
    const qvMathVec relVel{v0.x - v1.x, v0.y - v1.y, v0.z - v1.z, 0.0f};
    // Speed of approach along the line between the cars, positive when they close in. The distance
    // test avoids a division by zero for cars at the same point.
    const float closing = dist > 0.0f ? NavDot3(rel, relVel) / dist : 0.0f;
    // How far off the contact is: closing at 10 m/s with 0.8 s to go gives 8 m. Without an
    // approach along that line the plain distance stands in.
    const float estimate = closing > 0.0f ? closing * ttc : dist;
    if (estimate > owner->GetCurveLateralFactor(std::fabs(owner->speed), 0.0f, 0.0f) + 1.0f) {
        return 1;
    }
    // Braking helps only while this car moves toward the other. One that stands, or drives away
    // from a car coming up behind, gets 1.
    return NavDot3(rel, v0) > 0.0f ? kObstacleBrake : 1;
}

// ---------------------------------------------------------------------------------------------------
// The vehicle ahead on the path

const CarState* CAiTrafficNavigator::FindVehicleAhead(float* distance, float* speed) const {
    *distance = 0.0f;
    *speed = 0.0f;
    // Works in two passes: a box around the remaining route selects nearby cars, then each route
    // segment in turn, widened to the car's width, is tested against their footprints. The first
    // segment that is hit decides, since later ones are further away.
    const int32_t n = path.GetCount();
    // Starts one record before the current one, so that the segment the car stands on is covered.
    // A single record makes no segment, hence the test below.
    const int32_t first = std::max(path.current - 1, 0);
    if (!owner || !owner->car || first + 1 >= n) {
        return nullptr;
    }
    qvMathVec lo = path.Record(first).point, hi = lo;
    for (int32_t i = first + 1; i < n; ++i) {
        const qvMathVec& p = path.Record(i).point;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z), 1.0f};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z), 1.0f};
    }
    lo.y -= kVerticalSlack;
    hi.y += kVerticalSlack;
    struct Candidate {
        const CarState* car;
        qvMathMatrix world;
    };
    Candidate candidates[kMaxCandidates];
    int32_t count = 0;
    GServiceCarState& cars = GetCarStateService();
    for (int32_t slot = 0; slot < kCarStateCount; ++slot) {
        if (!cars.IsInUse(slot) || &cars.GetCarState(slot) == owner->car) {
            continue;
        }
        const CarState& c = cars.GetCarState(slot);
        const qvMathMatrix world = AiCarWorldMatrix(c);
        // Half the largest dimension stands for the car's reach, compared squared to spare a root.
        const float r = 0.5f * std::max({c.motion.box[0], c.motion.box[1], c.motion.box[2]});
        if (RoadBoxDistance2(lo, hi, world.row[3]) > r * r) {
            continue;
        }
        candidates[count < kMaxCandidates ? count++ : 0] = {&c, world};
    }
    if (count == 0) {
        return nullptr;
    }
    const qvMathMatrix mine = owner->GetMatrix();
    const float halfWidth = 0.5f * owner->car->motion.box[0];
    // The steps add up from the oldest record while the result counts from the car, so the sum
    // starts below zero. With the car 0.4 m into the ring and a step of 1 m, the second segment
    // begins 0.6 m ahead.
    float accumulated = -path.distanceIn;
    for (int32_t i = first; i + 1 < n; ++i) {
        accumulated += path.Record(i).step;
        const qvMathVec& a = path.Record(i).point;
        const qvMathVec& b = path.Record(i + 1).point;
        const float dx = b.x - a.x, dz = b.z - a.z;
        const float flat = std::sqrt(dx * dx + dz * dz);
        // Two records one above the other have no direction in the ground plane, and dividing by
        // their distance would spoil the corridor's axes.
        if (!(flat > 0.0f)) {
            continue;
        }
        const float h = 0.5f * flat;
        AiGeomBox2D corridor;
        corridor.centre[0] = 0.5f * (a.x + b.x);
        corridor.centre[1] = 0.5f * (a.z + b.z);
        corridor.axis[0][0] = -dz / flat;
        corridor.axis[0][1] = dx / flat;
        corridor.axis[1][0] = dx / flat;
        corridor.axis[1][1] = dz / flat;
        corridor.half[0] = halfWidth;
        corridor.half[1] = h;
        float bestT = 2.0f;
        const Candidate* winner = nullptr;
        for (int32_t k = 0; k < count; ++k) {
            const qvMathVec& p = candidates[k].world.row[3];
            const float ex = p.x - a.x, ez = p.z - a.z;
            // 4h is twice the segment's length, so on a 1 m segment a car whose centre is more
            // than 2 m from the start is dropped before the costlier box test. A later segment can
            // still find it.
            if (ex * ex + ez * ez > 16.0f * h * h) {
                continue;
            }
            const AiGeomBox2D box = AiGeomCarFootprint(candidates[k].world, candidates[k].car->motion.box[0],
                                                       candidates[k].car->motion.box[2]);
            if (!AiGeomOverlapBoxes2D(corridor, box)) {
                continue;
            }
            const float t = std::clamp(AiGeomProjectOnSegment(p, a, b), 0.0f, 1.0f);
            // The first segment may begin behind the car, so a vehicle whose nearest point there
            // lies behind this car's nose direction is not ahead and is passed over.
            if (i == first) {
                const qvMathVec at{a.x + t * dx - mine.row[3].x, 0.0f, a.z + t * dz - mine.row[3].z, 0.0f};
                if (NavDot2(at, mine.row[2]) < 0.0f) {
                    continue;
                }
            }
            // bestT starts at 2, above the clamped maximum of 1, so the first car that passes the
            // tests is taken and a later one replaces it only when it is nearer.
            if (t < bestT) {
                bestT = t;
                winner = &candidates[k];
            }
        }
        if (winner) {
            const qvMathVec seg{b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
            const float length = std::sqrt(NavDot3(seg, seg));
            *distance = accumulated + bestT * length;
            // Only the part of the velocity along the route counts: a car crossing it squarely
            // gives about 0 and an oncoming one a negative speed, which the callers clamp.
            const qvMathVec& v = *winner->car->GetVelocity();
            *speed = length > 0.0f ? NavDot3(v, seg) / length : 0.0f;
            return winner->car;
        }
    }
    return nullptr;
}

void CAiTrafficNavigator::ComputeFollowSpeed(float* maxSpeed, float* weight) const {
    float d = 0.0f, v = 0.0f;
    const CarState* ahead = FindVehicleAhead(&d, &v);
    if (!ahead) {
        FollowBehind(false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, maxSpeed, weight);
        return;
    }
    // FindVehicleAhead returns a car only when the owner and its car state exist, so neither is
    // tested again here.
    const float slope = owner->startRoad.road ? owner->startRoad.GetSlope() : 0.0f;
    // An oncoming car counts as standing: its negative speed is raised to 0 for the braking
    // distance.
    const float braking = owner->GetCurveLateralFactor(std::fabs(owner->speed), std::max(v, 0.0f), slope);
    FollowBehind(true, d, v, owner->car->motion.box[2], ahead->motion.box[2], braking, maxSpeed, weight);
}

bool CAiTrafficNavigator::UpdateFollowSpeed(int32_t) {
    float maxSpeed = kFollowFree, weight = 1.0f;
    ComputeFollowSpeed(&maxSpeed, &weight);
    return StoreFollowSpeed(maxSpeed, weight, CAiVehicle::Now());
}

// ---------------------------------------------------------------------------------------------------
// Following

void CAiTrafficNavigator::FollowBehind(bool found, float d, float v, float ownLength, float otherLength,
                                       float braking, float* maxSpeed, float* weight) const {
    *maxSpeed = kFollowFree;
    *weight = 1.0f;
    if (!found) {
        return;
    }
    // From centre distance to bumper distance. Overlapping cars give 0, which makes the cap 0 as
    // well.
    const float gap = std::max(d - 0.5f * ownLength - 0.5f * otherLength, 0.0f);
    const float c = securityCoefficient;
    // a is the standing gap and t the time gap. At coefficient 0.5, a is 7 m and t is (25 - 7) *
    // 0.1 = 1.8 s. t is taken before a is widened below, so the extra room does not shorten it.
    float a = std::clamp((1.0f - c) * kFollowGapLow + c * kFollowGapHigh, 1.0f, 100.0f);
    const float t = std::clamp(((1.0f - c) * kFollowReachLow + c * kFollowReachHigh - a) * 0.1f, 0.1f, 10.0f);
    // Behind slow traffic well before the road's end the gap grows, and it shrinks back between
    // 100 and 50 m from the end, where cars queue. At coefficient 0.5 behind a standing car, 7 m
    // becomes 7 + 17.5 = 24.5 m. A manoeuvring car keeps the short gap.
    if (!manoeuvring) {
        const float slow = std::clamp((v - 10.0f) * -0.1f, 0.0f, 1.0f);
        const float farFromEnd = std::clamp((distanceToRoadEnd - 50.0f) * 0.02f, 0.0f, 1.0f);
        a += (c * 15.0f + 10.0f) * slow * farFromEnd;
    }
    const float margin = std::max(4.0f * braking, kFollowMinMargin);
    // Up to d1 the leader's speed is held, and up to d2 its hold fades. With a = 7, t = 1.8, v =
    // 10 and a margin of 50, d1 is 26 and d2 is 76, so a gap of 51 m gives weight 0.5.
    const float d1 = t * v + a + 1.0f;
    const float d2 = d1 + margin;
    // Too close: the cap falls in proportion, so at half the wanted gap the car drives at half the
    // leader's speed and drops back.
    if (gap < a) {
        *maxSpeed = gap / a * v;
    } else if (gap < d1) {
        *maxSpeed = v;
    } else if (gap < d2) {
        *maxSpeed = v;
        *weight = std::clamp(1.0f - (gap - d1) / (d2 - d1), 0.0f, 1.0f);
    } else {
        *weight = 0.0f;
    }
    *maxSpeed = std::max(*maxSpeed, 0.0f);
}

// Keeps the result for the next look-ahead and returns whether the car is blocked. blockedSince
// holds the time of the first blocked update, from which the traffic behaviour counts, and goes
// back to -1 as soon as the car may move.
bool CAiTrafficNavigator::StoreFollowSpeed(float maxSpeed, float weight, float now) {
    followMaxSpeed = maxSpeed;
    followWeight = weight;
    // The exact comparison works because FollowBehind gives a plain 0 behind a standing car and
    // leaves the weight at 1 until the gap exceeds d1.
    if (maxSpeed == 0.0f && weight == 1.0f) {
        if (blockedSince < 0.0f) {
            blockedSince = now;
        }
        return true;
    }
    blockedSince = -1.0f;
    return false;
}

float CAiTrafficNavigator::GetLaneOffset(const CRoadPos& position, int32_t lane, float preference) const {
    const CRoadProfile* profile = position.GetProfile();
    float start = 0.0f, end = 0.0f, y0 = 0.0f, y1 = 0.0f, lo = 0.0f, hi = 0.0f;
    if (!profile || !profile->GetLaneEdges(lane, position.direction, &start, &end, &y0, &y1) || !(end > start)) {
        return 0.0f;  // no such lane: nothing to measure a margin in
    }
    profile->GetLaneEdgesV(lane, position.direction, &lo, &hi);
    const float halfWidth = owner && owner->car ? 0.5f * owner->car->motion.box[0] : kDefaultHalfWidth;
    // The clearance in metres, turned into the road's lateral units by the lane's own scale. For a
    // 1.8 m wide car in a 4 m lane from 0 to 0.5 it is (0.9 + 0.1) * 0.5 / 4 = 0.125.
    const float margin = (halfWidth + kLaneSideClearance) * (hi - lo) / (end - start);
    // In a lane too narrow for both margins the limits would cross, so the car keeps to the
    // middle.
    if (lo + margin > hi - margin) {
        return (lo + hi) * 0.5f;
    }
    // A preference outside -1 to 1 means that the caller has none, and the driver's own applies:
    // the edge one while yielding, the centre one otherwise.
    const float p = preference >= -1.0f && preference <= 1.0f ? preference
                                                               : (yieldMode ? edgePreference : centrePreference);
    // Maps -1 to 1 onto 0 to 1. The two directions are mirrored: with limits 0.125 and 0.375,
    // preference 1 gives 0.375 in direction 1 and 0.125 in the other, and preference 0 gives 0.25
    // in both.
    const float w = (p + 1.0f) * 0.5f;
    return position.direction == 1 ? (1.0f - w) * (lo + margin) + w * (hi - margin)
                                   : (1.0f - w) * (hi - margin) + w * (lo + margin);
}

// ---------------------------------------------------------------------------------------------------
// The stream

void CAiTrafficNavigator::WriteStateRecord(qvStore& s) {
    const int32_t count = state.stackCount;
    const int32_t free = kAiTrafficStreamBytes - s.size;
    // The whole record has to fit, since a partial one would make the reader take the following
    // fields for states.
    if (count < 0 || count > kAiStateStackSize || free < count + kStateRecordExtra) {
        if (free > 0) {
            s.push_byte(0);  // no record: the reader keeps its own
        }
        return;
    }
    // Shifted by one so that state 0 is written as 1 and a first byte of 0 stays free to mean that
    // there is no record.
    s.push_byte(static_cast<uint8_t>(state.current + 1));
    s.push_byte(static_cast<uint8_t>(state.pending));
    s.push_byte(static_cast<uint8_t>((count & 0x7F) | (state.changed ? kChangedBit : 0)));
    for (int32_t i = 0; i < count; ++i) {
        s.push_byte(static_cast<uint8_t>(state.stack[i]));
    }
}

void CAiTrafficNavigator::ReadStateRecord(qvStore& s) {
    const int32_t first = s.pop_byte();
    if (first == 0) {
        return;
    }
    const int32_t next = s.pop_byte();
    const int32_t packed = s.pop_byte();
    const int32_t count = packed & 0x7F;
    // The announced bytes are still taken out, so that the fields after the record are read from
    // their proper places.
    if (count > kAiStateStackSize) {
        QV_LOG_ERR(g_gameLibrary, "Traffic navigator: a state stack of %d in a stack of %d is refused", count,
                   kAiStateStackSize);
        for (int32_t i = 0; i < count; ++i) {
            s.pop_byte();
        }
        return;
    }
    int32_t stack[kAiStateStackSize] = {};
    for (int32_t i = 0; i < count; ++i) {
        stack[i] = KnownState(s.pop_byte());
    }
    // Everything is read into locals first. A stream that ends early therefore leaves the state
    // machine as it was and not half replaced.
    if (s.has_error()) {
        return;
    }
    state.current = KnownState(first - 1);
    state.pending = KnownState(next);
    state.changed = (packed & kChangedBit) ? 1 : 0;
    state.stackCount = count;
    for (int32_t i = 0; i < kAiStateStackSize; ++i) {
        state.stack[i] = stack[i];
    }
}

// Read takes the fields in exactly this order and width, so a field added, moved or resized here
// has to change there too. The blocks at the end are present only when the phase or flags written
// before them say so.
void CAiTrafficNavigator::Write(qvStore* stream) {
    if (!stream) {
        return;
    }
    qvStore& s = *stream;
    WriteStateRecord(s);
    legFrom.Write(s);
    legTo.Write(s);
    // Junction lane 2 and current lane 5 become 0x25. Values above 15 would lose their upper bits.
    s.push_byte(Nibbles(junctionLane, currentLane));
    nextFrom.Write(s);
    nextTo.Write(s);
    s.push_byte(Nibbles(pathLane, exitLane));
    s.push_ushort(static_cast<uint16_t>(nextJunction ? nextJunction->GetId() : 0));
    s.push_byte(Nibbles(exitIndex, entryIndex));
    pathEnd.Write(s);
    s.push_float(timeToCollision);
    s.push_byte(static_cast<uint8_t>(waitReason));
    // Four flags in the low half, the target lane in the high half: manoeuvring toward lane 3
    // gives 1 + 48 = 49.
    s.push_byte(static_cast<uint8_t>((manoeuvring ? 1 : 0) | (junctionCheck ? 2 : 0) | (yieldMode ? 4 : 0) |
                                     (backOvertake.active ? 8 : 0) | (targetLane & 15) << 4));
    s.push_byte(static_cast<uint8_t>(turnCode));
    s.push_float(followMaxSpeed);
    s.push_float(followWeight);
    path.WriteSpans(s);
    s.push_float(target.x);
    s.push_float(target.y);
    s.push_float(target.z);
    s.push_float(targetSpeed);
    s.push_float(speedCoefficient);
    s.push_float(securityCoefficient);
    s.push_float(centrePreference);
    s.push_float(edgePreference);
    s.push_byte(static_cast<uint8_t>(stop.phase));
    if (stop.phase != kAiStopNone) {
        s.push_float(stop.initialDistance);
        s.push_float(stop.remainingDistance);
        s.push_float(stop.brakingDistance);
    }
    if (backOvertake.active) {
        s.push_float(backOvertake.start.x);
        s.push_float(backOvertake.start.y);
        s.push_float(backOvertake.start.z);
        s.push_float(backOvertake.startTime);
        s.push_float(backOvertake.reverseDistance);
        s.push_float(backOvertake.overtakeDistance);
    }
    if (yieldMode) {
        s.push_float(yieldChanged);
    }
}

void CAiTrafficNavigator::Read(qvStore* stream) {
    // The full reset comes first, because some fields, such as blockedSince, are not in the stream
    // and would otherwise keep values from before. Without a stream the navigator is left with an
    // empty route.
    Reset(true);
    if (!stream) {
        return;
    }
    qvStore& s = *stream;
    ReadStateRecord(s);
    legFrom.Read(s);
    legTo.Read(s);
    int32_t b = s.pop_byte();
    junctionLane = b >> 4;
    currentLane = b & 15;
    nextFrom.Read(s);
    nextTo.Read(s);
    b = s.pop_byte();
    pathLane = b >> 4;
    exitLane = b & 15;
    const int32_t junctionId = s.pop_ushort();
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    // Id 0 stands for no junction. The pointer is looked up anew, as an address means nothing in a
    // stream.
    nextJunction = junctionId && graph ? graph->GetJunction(junctionId) : nullptr;
    b = s.pop_byte();
    exitIndex = b >> 4;
    entryIndex = b & 15;
    pathEnd.Read(s);
    timeToCollision = s.pop_float();
    waitReason = s.pop_byte();
    if (waitReason >= kAiWaitReasonCount) {
        QV_LOG_WARN(g_gameLibrary, "Traffic navigator: wait reason %d reads as CONTINUE", waitReason);
        waitReason = 0;
    }
    const int32_t flags = s.pop_byte();
    manoeuvring = flags & 1;
    junctionCheck = (flags >> 1) & 1;
    yieldMode = (flags >> 2) & 1;
    backOvertake.active = (flags >> 3) & 1;
    targetLane = flags >> 4;
    turnCode = s.pop_byte();
    followMaxSpeed = s.pop_float();
    followWeight = s.pop_float();
    if (!path.ReadSpans(s)) {
        // The path is rebuilt from the plan: an empty path sends the navigator to NO PLANE.
        QV_LOG_WARN(g_gameLibrary, "Traffic navigator: the path's spans are dropped");
    }
    // The values in a braced list are evaluated from left to right, so x, y and z come out in the
    // order they were written. Function arguments would not promise that.
    target = {s.pop_float(), s.pop_float(), s.pop_float(), 0.0f};
    targetSpeed = s.pop_float();
    speedCoefficient = s.pop_float();
    securityCoefficient = s.pop_float();
    centrePreference = s.pop_float();
    edgePreference = s.pop_float();
    stop.phase = s.pop_byte();
    // Decided before the phase is corrected: Write adds three floats for any phase other than
    // none, so they have to be taken out even when the phase is unknown.
    const bool stopping = stop.phase != kAiStopNone;
    if (stop.phase > kAiStopStopped) {
        QV_LOG_WARN(g_gameLibrary, "Traffic navigator: stop phase %d reads as none", stop.phase);
        stop.phase = kAiStopNone;
    }
    if (stopping) {
        stop.initialDistance = s.pop_float();
        stop.remainingDistance = s.pop_float();
        stop.brakingDistance = s.pop_float();
    }
    // The active flag came with the flags byte above, so it already tells whether this block
    // follows.
    if (backOvertake.active) {
        backOvertake.start = {s.pop_float(), s.pop_float(), s.pop_float(), 1.0f};
        backOvertake.startTime = s.pop_float();
        backOvertake.reverseDistance = s.pop_float();
        backOvertake.overtakeDistance = s.pop_float();
    }
    if (yieldMode) {
        yieldChanged = s.pop_float();
    }
}
