#include "ai/CAiTrafficNavigator.h"

#include <algorithm>
#include <cmath>

#include "ai/AiConfig.h"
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

const char* const kStateTexts[kAiTrafficStateCount] = {
    "state LOST",         "state ON ROAD",          "state URGENT BRAKE",     "unknown state",
    "state JUNC APPROACH", "state JUNC WAIT: ",     "state ON JUNCTION",      "unknown state",
    "state NO PLANE",     "state LANE CHANGE",      "state ON BACK-OVERTAKE1", "state ON BACK-OVERTAKE2",
    "state ON BACK-OVERTAKE3", "state ON BACK-OVERTAKE4", "state BACK-OVERTAKE CANCEL", "state URGENT TURN",
    "state URGENT TURN 2"};
const char* const kWaitReasonTexts[kAiWaitReasonCount] = {
    "CONTINUE", "VEHICLE AHEAD", "JUNCTION OCCUPIED", "DESTINATION OCCUPIED", "RIGHT PRIORITY", "TRAFFIC LIGHT",
    "COURTESY"};

int32_t KnownState(int32_t state) { return AiTrafficIsState(state) ? state : kAiTrafficNoPlane; }

// Two values of 0 .. 15 in one byte, the first in the high half.
uint8_t Nibbles(int32_t high, int32_t low) { return static_cast<uint8_t>((high & 15) << 4 | (low & 15)); }

}  // namespace

bool AiTrafficIsState(int32_t state) { return state >= 0 && state < kAiTrafficStateCount && state != 3 && state != 7; }

const char* AiTrafficStateText(int32_t state) {
    return state >= 0 && state < kAiTrafficStateCount ? kStateTexts[state] : "unknown state";
}

const char* AiTrafficWaitReasonText(int32_t reason) {
    return reason >= 0 && reason < kAiWaitReasonCount ? kWaitReasonTexts[reason] : "";
}

CAiTrafficNavigator::CAiTrafficNavigator() { state.Bind(&CAiTrafficNavigator::Dispatch, this); }

bool CAiTrafficNavigator::Dispatch(void* context, int32_t event, int32_t s) {
    return static_cast<CAiTrafficNavigator*>(context)->OnState(event, s);
}

void CAiTrafficNavigator::Start(CAiVehicle* vehicle) {
    owner = vehicle;
    path.Start();
    path.vehicle = vehicle;
    Reset(false);
    stop = CAiStopApproach{};
    perception = vehicle;
    const AiConfig& config = GetAIService().config;
    uint32_t localSeed = CRandom::kResetSeed;
    uint32_t& seed = vehicle ? vehicle->seed : localSeed;
    speedCoefficient = AiSampleDistribution(config.speedDistribution, CRandom::GetUnit(seed));
    securityCoefficient = AiSampleDistribution(config.securityDistribution, CRandom::GetUnit(seed));
    centrePreference = 0.0f;
    edgePreference = 1.0f;
    state.current = kAiTrafficNoPlane;
    state.pending = 0;
    state.changed = 0;
    state.stackCount = 0;
    state.Refresh(1);
}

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

void CAiTrafficNavigator::Stop() {
    perception = nullptr;
    path.Release();
}

bool CAiTrafficNavigator::GetTarget(qvMathVec& direction, float& speed) {
    direction = target;
    speed = targetSpeed;
    return owner && owner->attached;
}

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

void CAiTrafficNavigator::StopCar() {
    followMaxSpeed = 0.0f;
    followWeight = 1.0f;
}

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
            if (event == 2) {
                manoeuvring = 0;
                return true;
            }
            return false;
        case kAiTrafficUrgentBrake:
            if (event == 1) {
                StopCar();
                return true;
            }
            return false;
        case kAiTrafficJunctionWait:
            if (event == 2) {
                stop.phase = kAiStopNone;
                stop.initialDistance = stop.remainingDistance = 0.0f;
                if (owner) {
                    owner->stopped = 0;
                }
                return true;
            }
            return false;
        case kAiTrafficOnJunction:
        case kAiTrafficLaneChange:
            if (event == 2) {
                if (s == kAiTrafficLaneChange) {
                    manoeuvring = 0;
                }
                if (owner) {
                    owner->signals.SetIndicators(false, false, CAiVehicle::Now());
                }
                return true;
            }
            return false;
        case kAiTrafficNoPlane:
            return event == 1;
        default:
            return false;
    }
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
    const float gap = std::max(d - 0.5f * ownLength - 0.5f * otherLength, 0.0f);
    const float c = securityCoefficient;
    float a = std::clamp((1.0f - c) * kFollowGapLow + c * kFollowGapHigh, 1.0f, 100.0f);
    const float t = std::clamp(((1.0f - c) * kFollowReachLow + c * kFollowReachHigh - a) * 0.1f, 0.1f, 10.0f);
    if (!manoeuvring) {
        const float slow = std::clamp((v - 10.0f) * -0.1f, 0.0f, 1.0f);
        const float farFromEnd = std::clamp((distanceToRoadEnd - 50.0f) * 0.02f, 0.0f, 1.0f);
        a += (c * 15.0f + 10.0f) * slow * farFromEnd;
    }
    const float margin = std::max(4.0f * braking, kFollowMinMargin);
    const float d1 = t * v + a + 1.0f;
    const float d2 = d1 + margin;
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

bool CAiTrafficNavigator::StoreFollowSpeed(float maxSpeed, float weight, float now) {
    followMaxSpeed = maxSpeed;
    followWeight = weight;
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
    const float margin = (halfWidth + kLaneSideClearance) * (hi - lo) / (end - start);
    if (lo + margin > hi - margin) {
        return (lo + hi) * 0.5f;
    }
    const float p = preference >= -1.0f && preference <= 1.0f ? preference
                                                               : (yieldMode ? edgePreference : centrePreference);
    const float w = (p + 1.0f) * 0.5f;
    return position.direction == 1 ? (1.0f - w) * (lo + margin) + w * (hi - margin)
                                   : (1.0f - w) * (hi - margin) + w * (lo + margin);
}

// ---------------------------------------------------------------------------------------------------
// The stream

void CAiTrafficNavigator::WriteStateRecord(qvStore& s) {
    const int32_t count = state.stackCount;
    const int32_t free = kAiTrafficStreamBytes - s.size;
    if (count < 0 || count > kAiStateStackSize || free < count + kStateRecordExtra) {
        if (free > 0) {
            s.push_byte(0);  // no record: the reader keeps its own
        }
        return;
    }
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

void CAiTrafficNavigator::Write(qvStore* stream) {
    if (!stream) {
        return;
    }
    qvStore& s = *stream;
    WriteStateRecord(s);
    legFrom.Write(s);
    legTo.Write(s);
    s.push_byte(Nibbles(junctionLane, currentLane));
    nextFrom.Write(s);
    nextTo.Write(s);
    s.push_byte(Nibbles(pathLane, exitLane));
    s.push_ushort(static_cast<uint16_t>(nextJunction ? nextJunction->GetId() : 0));
    s.push_byte(Nibbles(exitIndex, entryIndex));
    pathEnd.Write(s);
    s.push_float(timeToCollision);
    s.push_byte(static_cast<uint8_t>(waitReason));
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
    target = {s.pop_float(), s.pop_float(), s.pop_float(), 0.0f};
    targetSpeed = s.pop_float();
    speedCoefficient = s.pop_float();
    securityCoefficient = s.pop_float();
    centrePreference = s.pop_float();
    edgePreference = s.pop_float();
    stop.phase = s.pop_byte();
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
