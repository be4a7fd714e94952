/*
 * Drives a police car through its states: it patrols, searches for a wanted player it cannot see,
 * chases, captures, or stands at a road block. OnState receives each state's entry, update and
 * exit, and the steps it calls move on by requesting another state. PatrolStep looks for a target
 * and prepares the plan before it requests a chase or a search, so the entry code of those states
 * relies on a plan already in place. Capture goes through CheckCapture, which patrol, chase and
 * road block share, and it may clear the target under its caller. Most updates test CheckRemoval
 * first, so a car marked for removal takes no further step.
 */
#include "ai/CAiPoliceBehavior.h"

#include <cmath>

#include "ai/AiCopMng.h"
#include "ai/AiDebugMenu.h"
#include "ai/AiGameHooks.h"
#include "ai/AiPool.h"
#include "ai/CAiPlanRoad.h"
#include "ai/CAiVehicle.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "frame/GameModeNames.h"
#include "qvDebug/qvDebug.h"
#include "world/Route.h"

namespace {

constexpr float kPolicePi = 3.14159265f;
constexpr float kHalfFieldNear = 0.5f * kPolicePi;   // 90 degrees each side at the capture distance
constexpr float kHalfFieldNarrowing = 0.25f * kPolicePi;  // 45 degrees less at the search distance
constexpr float kSearchLegShare = 0.5f;       // a search leg this close (x the search distance) ends the route
constexpr uint32_t kPoliceGeneratorMultiplier = 2147001325u;
constexpr uint32_t kPoliceGeneratorIncrement = 715136305u;

const char* const kPoliceStateNames[] = {
    "Behavior State : Lost",   "Behavior State : Init",       "Behavior State : Patrol",
    "Behavior State : Search", "Behavior State : Chase",      "Behavior State : Aggressive",
    "Behavior State : Arrest", "Behavior State : Police Dam",
};

bool PoliceOnRoad(const CarState* car) {
    return car && (car->localisation.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad;
}

float PoliceMiddle(const CarLocalisation& l) { return 0.5f * (l.along[0] + l.along[1]); }

bool PoliceWanted(CarState* car) { return car->infringement.GetLevel() >= GetCarPoliceSettings().InfLimit; }

// A negative start means the timer is not running, which is why -1 is stored to stop it. Started
// at 5 with a delay of 3, it is done from 8 on.
bool PoliceTimerDone(float start, float now, float delay) { return start >= 0.0f && now - start >= delay; }

}  // namespace

void CAiPoliceBehavior::Start(CAiVehicle* vehicle) {
    owner = vehicle;
    state.Bind(&Handle, this);
    if (owner) {
        // One step of a linear congruential generator, wrapping in 32 bits, moves the car's seed
        // on before the police behaviour makes use of it.
        owner->seed = owner->seed * kPoliceGeneratorMultiplier + kPoliceGeneratorIncrement;
    }
    Init();
}

void CAiPoliceBehavior::Init() {
    targetDistance = -1.0f;
    captureStart = -1.0f;
    target = nullptr;
    suspect = nullptr;
    // PatrolStep looks for targets only once kPoliceLookDelay has passed since this moment.
    startTime = CAiVehicle::Now();
    // The state is set directly rather than requested, so its entry event is sent by hand below.
    state.current = kPoliceInit;
    state.changed = 0;
    OnState(1, kPoliceInit);
}

const char* CAiPoliceBehavior::StateName(int32_t value) {
    // The state value itself indexes the table, so the order of the names must follow the state
    // constants.
    return value >= kPoliceLost && value <= kPoliceDam ? kPoliceStateNames[value] : "Behavior State : ?";
}

void CAiPoliceBehavior::PrintDebugInfo() {
    qvDebugPrintLine(qvDebugGetLibrary(), "Behavior : Police");
    qvDebugPrintLine(qvDebugGetLibrary(), "%s", StateName(state.current));
}

// ---- the states ----

bool CAiPoliceBehavior::OnState(int32_t event, int32_t value) {
    // Event 1 enters a state, 2 leaves it and 0 is the regular update. Anything else, or a
    // behaviour without an owner, is reported as not handled.
    if (event < 0 || event > 2 || !owner) {
        return false;
    }
    const bool player = AiCopPlayerCar() != nullptr;
    switch (value) {
        case kPoliceLost:
        case kPoliceArrest:
            if (event == 0 && player) {
                CheckRemoval();
            }
            return true;
        case kPoliceInit:
            if (event == 0) {
                CheckRemoval();
            }
            return true;
        case kPolicePatrol:
            if (event == 1) {
                // The tests run in this order on purpose: a removed car needs no repair, and a car
                // whose component was just replaced skips its step until the next update.
                EnterPatrol();
            } else if (event == 0 && !CheckRemoval() && !RepairComponents(0, kAiNaviTraffic, kAiLocoPidValue)) {
                PatrolStep();
            }
            return true;
        case kPoliceSearch:
            if (event == 1) {
                EnterSearch();
            } else if (event == 0 && !CheckRemoval()) {
                UpdateSearch();
            }
            return true;
        case kPoliceChase:
        // Both chase states share the update, but only the plain chase switches the lamps and
        // navigation on entry and undoes its signals on exit.
        case kPoliceAggressive:
            if (event == 1 && value == kPoliceChase) {
                EnterChase();
            } else if (event == 1) {
                owner->policeRemoval = 0;
                ApplyPersonality(kPoliceConditionAggressive);
            } else if (event == 2) {
                if (value == kPoliceChase) {
                    LeaveChase();
                }
            } else if (!CheckRemoval() && !RepairComponents(1, kAiNaviPath, kAiLocoDriverValue)) {
                ChaseStep();
            }
            return true;
        case kPoliceDam:
            if (event == 1) {
                owner->policeRemoval = 0;
                owner->signals.SetExtraLamp(true);
                target = GetAiCopMng().roadBlockTarget;
            } else if (event == 0) {
                UpdateDam();
            }
            return true;
        default: return false;
    }
}

void CAiPoliceBehavior::EnterPatrol() {
    owner->policeRemoval = 0;
    // A plan that is already the patrol's is kept with its legs; replacing it would throw away the
    // route being driven.
    if (owner->planValue != 0) {
        owner->SetPlan(0);
    }
    owner->SetNavigation(kAiNaviTraffic);
    owner->SetLocomotion(kAiLocoPidValue, true, true);
    targetDistance = kPoliceNoTargetDistance;
    captureStart = -1.0f;
}

void CAiPoliceBehavior::EnterSearch() {
    owner->policeRemoval = 0;
    // Plan and locomotion are not touched here: PatrolStep has already given the car its route to
    // the suspect, and the locomotion in use carries on.
    owner->SetNavigation(kAiNaviPath);
    ApplyPersonality(kPoliceConditionSearch);
}

void CAiPoliceBehavior::EnterChase() {
    owner->policeRemoval = 0;
    owner->signals.SetExtraLamp(true);
    owner->signals.RapidFlash(true, CAiVehicle::Now());
    captureStart = -1.0f;
    owner->SetNavigation(kAiNaviPath);
    owner->SetLocomotion(kAiLocoDriverValue, true, true);
    ApplyPersonality(kPoliceConditionChase);
}

void CAiPoliceBehavior::LeaveChase() {
    owner->signals.SetExtraLamp(false);
    owner->signals.RapidFlash(false, CAiVehicle::Now());
    // The distance and the capture timer belong to the target being left, so neither may carry
    // over into the next state.
    targetDistance = kPoliceNoTargetDistance;
    captureStart = -1.0f;
}

void CAiPoliceBehavior::ApplyPersonality(int32_t condition) {
    owner->ApplyPersonality(kPoliceDifficulty, 0, condition);
    // Set after the personality is applied, so that it holds whatever the personality brought with
    // it.
    owner->profile.record.respect_way = true;
}

// Replaces at most one component a call, in the order plan, navigation, locomotion, and returns
// true if it did. If all three differ and each replacement takes, three updates go into repairs
// and the fourth runs the state's step.
bool CAiPoliceBehavior::RepairComponents(int32_t planValue, int32_t naviValue, int32_t locoValue) {
    if (owner->planValue != planValue || !owner->plan) {
        owner->SetPlan(planValue);
        return true;
    }
    if (owner->naviValue != naviValue || !owner->navigator) {
        owner->SetNavigation(naviValue);
        return true;
    }
    if (owner->locoValue != locoValue || !owner->loco) {
        owner->SetLocomotion(locoValue, true, true);
        return true;
    }
    return false;
}

void CAiPoliceBehavior::UpdateSearch() {
    const CarPoliceSettings& p = GetCarPoliceSettings();
    if (!suspect || !PoliceWanted(suspect)) {
        suspect = nullptr;
        state.Request(kPolicePatrol);
        return;
    }
    // The route to the suspect is given up for the free patrol plan once it has no current leg or
    // the leg's end is near. With a search distance of 100, that is within 0.5 * 100 = 50 of the
    // car.
    if (owner->planValue == 1 && owner->plan) {
        CRoadPos from, to;
        const bool hasLeg = owner->plan->GetCurrentLeg(from, to) && to.road;
        bool near = !hasLeg;
        if (hasLeg) {
            const qvMathVec end = to.GetOffsetPoint(0.0f, 0.0f);
            const qvMathVec at = owner->GetMatrix().row[3];
            const float dx = end.x - at.x, dy = end.y - at.y, dz = end.z - at.z;
            near = std::sqrt(dx * dx + dy * dy + dz * dz) <= kSearchLegShare * p.PoliceSearchDistance;
        }
        if (near) {
            owner->SetPlan(0);
        }
    }
    // A searching car looks around exactly as a patrolling one does, so it can go straight over to
    // a chase.
    PatrolStep();
    if (state.changed) {
        return;  // a chase starts
    }
    if (targetDistance > p.PoliceDeleteDistance) {
        suspect = nullptr;
        state.Request(kPolicePatrol);
    }
}

void CAiPoliceBehavior::UpdateDam() {
    CarState* player = AiCopPlayerCar();
    if (!player) {
        return;
    }
    if (CheckRemoval()) {
        return;
    }
    // Without a road block target the distance is measured to the player instead.
    const CarState* from = target ? target : player;
    if (DistanceTo(from) > GetCarPoliceSettings().PoliceDeleteDistance) {
        Remove(kPoliceReasonFar);
        return;
    }
    bool networkCapture = false;
    if (target) {
        // Kept because CheckCapture can clear target, while the flag must still reach the car that
        // was being watched.
        CarState* suspected = target;
        CheckCapture(&networkCapture);
        if (networkCapture) {
            suspected->infringement.captureFlag = 1;
        }
    }
}

// ---- removal ----

void CAiPoliceBehavior::Remove(const char* reason) {
    owner->policeRemoval = 1;
    owner->SetRemovalReason(-1.0f, reason);
}

// Returns true when the car has been marked, and callers then skip the rest of their update.
// Without a player there is nothing to measure against, so the car stays.
bool CAiPoliceBehavior::CheckRemoval() {
    const CarState* player = AiCopPlayerCar();
    if (!player || !owner) {
        return false;
    }
    if (!AiTutorialAllowsPolice()) {
        Remove(kPoliceReasonTutorial);
        return true;
    }
    const qvMathVec at = owner->GetMatrix().row[3];
    if (at.y < kPoliceBelowSeaLevel) {
        Remove(kPoliceReasonSea);
        return true;
    }
    const qvMathVec other = WorldPoint(player);
    // Height is left out: a player 300 away along x and 400 along z counts as 500 away, on a
    // bridge or below it.
    const float dx = other.x - at.x, dz = other.z - at.z;
    if (std::sqrt(dx * dx + dz * dz) > GetCarPoliceSettings().PoliceDeleteDistance) {
        Remove(kPoliceReasonFar2);
        return true;
    }
    return false;
}

// ---- sight and targets ----

// Where a car stands in the world, as this car's own matrix is kept: a car state's position is taken
// from the physics world, whose origin follows the player.
qvMathVec CAiPoliceBehavior::WorldPoint(const CarState* car) { return AiCarWorldMatrix(*car).row[3]; }

// The full distance including height, unlike the one in CheckRemoval. Both the owner and the car
// must exist.
float CAiPoliceBehavior::DistanceTo(const CarState* car) const {
    const qvMathVec at = owner->GetMatrix().row[3];
    const qvMathVec other = WorldPoint(car);
    const float dx = other.x - at.x, dy = other.y - at.y, dz = other.z - at.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Sight has three ranges: up to the capture distance the car is noticed in any direction, beyond
// the search distance not at all, and in between only inside a field that narrows with distance.
// The debug switch lifts the angle test but not the range.
bool CAiPoliceBehavior::CanSee(const CarState* car) const {
    const CarPoliceSettings& p = GetCarPoliceSettings();
    if (!owner || !car || p.PoliceSearchDistance <= 0.0f) {
        return false;
    }
    const float d = DistanceTo(car);
    if (d <= p.PoliceCaptureDistance) {
        return true;
    }
    if (d > p.PoliceSearchDistance) {
        return false;
    }
    if (GetAiDebugSwitches().policeSeeAll) {
        return true;
    }
    const float span = p.PoliceSearchDistance - p.PoliceCaptureDistance;
    // With a capture distance of 20 and a search distance of 100, a car 60 away is halfway along
    // the span, so the field is 90 - 45 * 0.5 = 67.5 degrees to each side.
    const float halfField = kHalfFieldNear - kHalfFieldNarrowing * (span > 0.0f ? (d - p.PoliceCaptureDistance) / span : 1.0f);
    const qvMathMatrix m = owner->GetMatrix();
    const qvMathVec other = WorldPoint(car);
    const float fx = m.row[2].x, fz = m.row[2].z;
    const float tx = other.x - m.row[3].x, tz = other.z - m.row[3].z;
    const float fl = std::sqrt(fx * fx + fz * fz), tl = std::sqrt(tx * tx + tz * tz);
    if (fl < 1e-6f || tl < 1e-6f) {
        return true;  // straight above or below: no direction to judge
    }
    // Rounding can push the quotient slightly past 1 or -1, where acos has no result, hence the
    // clamp.
    const float cosine = std::fmax(-1.0f, std::fmin(1.0f, (fx * tx + fz * tz) / (fl * tl)));
    return std::acos(cosine) < halfField;
}

// Sight is tested only for a car that passes all the other conditions, so seen implies eligible.
// Police cars, AI traffic and cars still immune are left out.
void CAiPoliceBehavior::Eligible(const CarState* car, bool* seen, bool* eligible) const {
    *seen = *eligible = false;
    if (!car) {
        return;
    }
    if (const CAiVehicle* vehicle = dynamic_cast<const CAiVehicle*>(car->aiVehicle)) {
        if (vehicle->behavior == &vehicle->behaviorPolice || car->driveMode == kCarDriveAiTraffic) {
            return;
        }
    }
    if (car->infringement.immuneUntil > CAiVehicle::Now()) {
        return;
    }
    const int32_t mode = AiCurrentModeId();
    // Free ride and the test car mode accept any mission type; other modes need either no mission
    // type (-1) or the chase one.
    if (mode != GAME_MODE_FREERIDE && mode != GAME_MODE_TESTCAR && AiMissionType() != -1 &&
        AiMissionType() != kPoliceMissionTypeChase) {
        return;
    }
    *eligible = true;
    *seen = CanSee(car);
}

// Returns true when this car should take up the chase. When it returns false, wantedUnseen may
// still tell the caller that an eligible car is wanted, which is what starts a search.
bool CAiPoliceBehavior::ShouldChase(CarState* car, bool* wantedUnseen) {
    *wantedUnseen = false;
    if (!car) {
        return false;
    }
    CarInfringement& record = car->infringement;
    if (record.chased) {
        // A chase already under way needs no sight of the car, only a free place: with 1 chaser of
        // 2 wanted this car joins, with 2 of 2 it does not.
        return record.chasers < record.wantedChasers;
    }
    bool seen = false, eligible = false;
    Eligible(car, &seen, &eligible);
    const bool wanted = PoliceWanted(car);
    if (seen && DistanceTo(car) <= GetCarPoliceSettings().PoliceSearchDistance) {
        if (!wanted) {
            // This can make the car wanted, but the level was read before, so no chase starts on
            // this call. The second PoliceWanted test below picks up the new level and reports the
            // car through wantedUnseen.
            WitnessOffence(car, CAiVehicle::Now());
        } else {
            return record.chasers < record.wantedChasers;
        }
    }
    if (eligible && PoliceWanted(car)) {
        *wantedUnseen = true;
    }
    return false;
}

bool CAiPoliceBehavior::FindTarget(bool* wantedUnseen) {
    CarState* player = AiCopPlayerCar();
    if (ShouldChase(player, wantedUnseen)) {
        target = player;
        return true;
    }
    return false;
}

// Plans a route to the car's road and compares the direction in which it enters with the car's
// own. If the car drives in direction 1 and the last exit is also 1, the police come up behind it;
// 0 would mean meeting it head-on. A failed localisation or route counts as not from behind.
bool CAiPoliceBehavior::RouteArrivesFromBehind(const CarState* car) const {
    CRoadPos from, to;
    if (!owner || !owner->car || !car || !AiLocaliseOnRoad(owner->car->localisation, owner->GetMatrix(), &from) ||
        !AiLocaliseOnRoad(car->localisation, *car->GetWorldTransform(), &to)) {
        return false;
    }
    CRoute route;
    route.SetStart(from, 0);
    route.SetDestination(to);
    const bool found = route.Compute(true) == kRouteStatusFound && route.last;
    // The result is taken before Clear, since it reads a node of the route.
    const bool behind = found && route.last->exit.GetDirection() == to.direction;
    route.Clear();
    return behind;
}

void CAiPoliceBehavior::PatrolStep() {
    const CarPoliceSettings& p = GetCarPoliceSettings();
    targetDistance = kPoliceNoTargetDistance;
    // Cleared on each step, so time held near a target does not add up from one patrol step to the
    // next.
    captureStart = -1.0f;
    bool wantedUnseen = false;
    if (CAiVehicle::Now() - startTime > kPoliceLookDelay) {
        if (p.PoliceForceChase) {
            CarState* player = AiCopPlayerCar();
            target = PoliceOnRoad(player) ? player : nullptr;
        } else {
            FindTarget(&wantedUnseen);
        }
    }
    if (CarState* t = target) {
        if (PoliceOnRoad(t) && PoliceOnRoad(owner->car)) {
            // A target on the same road never counts as reached from behind here, so it is chased
            // only if CanChaseFromAhead is set.
            const bool fromBehind = t->localisation.road != owner->car->localisation.road && RouteArrivesFromBehind(t);
            if ((fromBehind || p.CanChaseFromAhead) && t->infringement.chasers < t->infringement.wantedChasers) {
                if (owner->planValue != 1) {
                    // The plan is switched before it gets its target, because a target plan starts
                    // out idle.
                    owner->SetPlan(1);
                }
                owner->planTarget.SetTargetCar(t);
                suspect = nullptr;
                // This car counts among the chasers from now: the manager recounts them only after the
                // pool's cars have run, and meanwhile a second car would take a chase not requested and
                // the radio would not hear of the first unit.
                ++t->infringement.chasers;
                t->infringement.chased = 1;
                t->infringement.searched = 0;
                t->infringement.searchPosition.Reset();
                state.Request(kPoliceChase);
                GetAiCopMng().Say(kCopRadioFirstUnit);
                return;
            }
        }
        bool networkCapture = false;
        CheckCapture(&networkCapture);
        if (networkCapture) {
            t->infringement.captureFlag = 1;
        }
        // A target that led to no chase is dropped, and the next step looks afresh.
        target = nullptr;
        return;
    }
    CarState* player = AiCopPlayerCar();
    if (!wantedUnseen || !player) {
        return;
    }
    if (!PoliceOnRoad(player)) {
        // Without a suspect, the next UpdateSearch goes back to patrol. While one is set no new
        // search is requested, so the route to it is not started over on each step.
        suspect = nullptr;
    } else if (!suspect) {
        if (owner->planValue != 1) {
            owner->SetPlan(1);
        }
        owner->planTarget.SetLinkedRecord(player);
        suspect = player;
        player->infringement.searched = 1;
        state.Request(kPoliceSearch);
    }
}

// ---- capture ----

bool CAiPoliceBehavior::CheckCapture(bool* networkCapture) {
    *networkCapture = false;
    // Returns true only when a capture was carried out here. For a target not owned locally it
    // sets networkCapture instead, and the caller raises captureFlag on the target's record.
    const CarPoliceSettings& p = GetCarPoliceSettings();
    if (AiRunModePending() || !target || !PoliceWanted(target)) {
        return false;
    }
    const int32_t mode = AiCurrentModeId();
    if (mode == GAME_MODE_FREERIDE) {
        if (AiFreeRideActivity() != 0) {
            return false;
        }
    } else if (mode != GAME_MODE_TESTCAR) {
        const int32_t mission = AiMissionType();
        if (mission != -1 && mission != kPoliceMissionTypeChase) {
            return false;
        }
    }
    const float now = CAiVehicle::Now();
    const bool local = target->IsOwnedLocally();
    // A raised captureFlag completes the capture of a locally owned target at once, without the
    // distance, speed or time tests.
    if (local && target->infringement.captureFlag) {
        CaptureTarget();
        return true;
    }
    const bool outside = (target->localisation.flags & kCarLocalisationCodeMask) == kCarLocalisationOutside &&
                         !p.OutsideAllowed;
    // A target off the road network, where that is not allowed, is captured by time alone, however
    // far away it is.
    if (outside) {
        if (captureStart < 0.0f) {
            captureStart = now;
        }
        if (PoliceTimerDone(captureStart, now, p.PoliceCaptureTime)) {
            if (local) {
                CaptureTarget();
                return true;
            }
            *networkCapture = true;
        }
    }
    targetDistance = DistanceTo(target);
    const float giveUp = kPoliceGiveUpFactor * p.PoliceSearchDistance;
    if (targetDistance > giveUp) {
        // One distant car does not end its chase while another police car is still near enough; a
        // target off the network also keeps it going, so that the timer above can run out.
        if (GetAiCopMng().nearestPoliceDistance > giveUp && !outside) {
            GoPatrol();
        }
        return false;
    }
    if (targetDistance < p.PoliceCaptureDistance) {
        if (!local) {
            *networkCapture = true;
            return false;
        }
        if (GetAiCopMng().ShouldReportUnits()) {
            GetAiCopMng().Say(kCopRadioUnitReport);
        }
        const bool slow = std::fabs(target->motion.speed) < p.PoliceCaptureSpeed;
        // Each enabled criterion must hold, and a disabled one is ignored. With both enabled and a
        // capture time of 3, a timer started at 10 refuses at 12 and captures at 13 if the target
        // is slow by then.
        if (p.NeedSpeedANDTime) {
            if (captureStart < 0.0f) {
                captureStart = now;
            }
            const bool timeOk = PoliceTimerDone(captureStart, now, p.PoliceCaptureTime);
            if ((p.CaptureByTime && !timeOk) || (p.CaptureBySpeed && !slow)) {
                return false;
            }
            CaptureTarget();
            return true;
        }
        // Here either criterion is enough. The timer is tested before it is started, so a capture
        // by time needs at least a second call.
        if (p.CaptureByTime) {
            if (PoliceTimerDone(captureStart, now, p.PoliceCaptureTime)) {
                CaptureTarget();
                return true;
            }
            if (captureStart < 0.0f) {
                captureStart = now;
            }
        }
        if (p.CaptureBySpeed && slow) {
            CaptureTarget();
            return true;
        }
        return false;
    }
    // Moving out of the capture distance breaks the hold and the time starts over, except for the
    // off-network timer, which does not depend on distance.
    if (!outside) {
        captureStart = -1.0f;
    }
    return false;
}

void CAiPoliceBehavior::CaptureTarget() {
    captureStart = -1.0f;
    CarState* captured = target;
    // Cleared before anything else happens, so callers that still need the car must hold their own
    // pointer to it.
    target = nullptr;
    if (!captured) {
        return;
    }
    if (!captured->aiVehicle) {
        // A full pool takes nothing over: no arrest runs and this car keeps on as it was. An arrest that
        // ended at once (no cut-scene) leaves nothing to stand by for.
        if (GetAiPool().ArrestControl(captured, kAiArrestTakeOver) && !roadBlockLocked) {
            state.Request(captured->infringement.arrested ? kPoliceArrest : kPolicePatrol);
        }
        return;
    }
    if (captured->infringement.arrested && !roadBlockLocked) {
        state.Request(kPolicePatrol);
    }
}

// ---- chase ----

void CAiPoliceBehavior::GoPatrol() {
    // A car already patrolling keeps its target and only stops the timer. A locked road block car
    // does the same and stays in its state.
    if (state.current != kPolicePatrol && !roadBlockLocked) {
        target = nullptr;
        state.Request(kPolicePatrol);
    }
    captureStart = -1.0f;
}

void CAiPoliceBehavior::ChaseStep() {
    const CarPoliceSettings& p = GetCarPoliceSettings();
    if (!target || !PoliceWanted(target) || target->infringement.immuneUntil > CAiVehicle::Now()) {
        GoPatrol();
        return;
    }
    CarInfringement& record = target->infringement;
    // The target is under AI control with its arrest in progress, so its record is wiped and this
    // chase is over.
    if (target->aiVehicle && record.arrested && record.underArrest) {
        record.Reset();
        GoPatrol();
        return;
    }
    AiCopMng& manager = GetAiCopMng();
    // No second block is requested while one is pending or road block cars exist, so several
    // chasers do not each ask for their own.
    if (manager.roadBlocksEnabled && record.GetLevel() >= p.InfPoliceDamLimit &&
        GetAiPool().ListCount(VEH_POLICE_DAM) == 0 && !manager.roadBlockRequested && AiTutorialAllowsPolice()) {
        manager.RequestRoadBlock(target);
    }
    // A forced chase skips the capture test entirely and ends only when the target is beyond both
    // the give-up and the delete distance.
    if (p.PoliceForceChase) {
        targetDistance = DistanceTo(target);
        if (targetDistance > kPoliceGiveUpFactor * p.PoliceSearchDistance && targetDistance > p.PoliceDeleteDistance) {
            GoPatrol();
        }
        return;
    }
    if (owner->planValue == kAiPlanNone || !owner->plan) {
        GoPatrol();
        return;
    }
    CarState* chased = target;
    bool networkCapture = false;
    CheckCapture(&networkCapture);
    if (networkCapture) {
        chased->infringement.captureFlag = 1;
    }
}

// Compares the middles of the two road intervals in this car's driving direction; the target's own
// direction plays no part. With middles of 40 for this car and 55 for the target, the target is
// ahead when driving toward the road's end and behind otherwise.
bool CAiPoliceBehavior::IsTargetAhead() const {
    if (!AiCopPlayerCar() || !owner || !owner->car || !target || !PoliceOnRoad(owner->car) || !PoliceOnRoad(target)) {
        return false;
    }
    const CarLocalisation& own = owner->car->localisation;
    const CarLocalisation& other = target->localisation;
    if (own.road != other.road) {
        return false;
    }
    const bool towardsEnd = (own.flags & kCarLocalisationDirectionBit) != 0;
    return towardsEnd ? PoliceMiddle(other) > PoliceMiddle(own) : PoliceMiddle(other) < PoliceMiddle(own);
}

// ---- witnessed offences ----

bool CAiPoliceBehavior::WitnessOffence(CarState* car, float now) {
    const CarPoliceSettings& p = GetCarPoliceSettings();
    if (!car || !p.witnessedOffence) {
        return false;
    }
    CarInfringement& record = car->infringement;
    // The offence must be recent: with a window of 5, one committed at 100 and seen at 103 counts,
    // one seen at 106 does not.
    if (!(now - record.offenceTime < p.WitnessedOffenceTime)) {
        return false;
    }
    const bool wasWanted = record.GetLevel() >= p.InfLimit;
    // The value is assigned, not added, so witnessing again does not pile up.
    record.values[kOffenceWitnessed] = p.WitnessedOffenceValue;
    // Uses the offence up: once the clock is past the window, a time of 0 is too old to count
    // again.
    record.offenceTime = 0.0f;
    GetAiCopMng().Say(kCopRadioWitnessed);
    // Only the step from not wanted to wanted sets the freeze, and each such step lengthens the
    // next. With a minimum of 30 and a step of 10, the first lasts 30 and the second 40, if the
    // extension began at 0 and was not reset between.
    if (!wasWanted && record.GetLevel() >= p.InfLimit) {
        record.frozenUntil = now + record.frozenExtension + p.PoliceSearchMinTime;
        record.frozenExtension += p.PoliceSearchMinTimeStep;
    }
    return true;
}
