// The police block of a car: its reset and capping, the per-frame offence detection, collision
// offences with their blame split, the per-frame contact pass and the debug page.

#include "cars/CarInfringement.h"

#include <cmath>

#include "cars/CarAiLink.h"
#include "cars/CarHooks.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceCarState.h"
#include "qvDebug/qvDebug.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/AiTrafficLights.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

// Multiplies the road graph's speeds before they are compared with a car's speed; at 1 they are
// used as they are.
constexpr float kSpeedScale = 1.0f;
constexpr float kOffenceSettle = 0.1f;  // seconds after an offence before the values may come down
// The scale requested for both cars' velocity when the player's car touches a police car.
constexpr float kPoliceSlowDown = 0.5f;
// The part of the collision value charged for contacts of a type other than 1.
constexpr float kStaticCollisionShare = 0.25f;
constexpr float kContactReach = 1.5f;   // the other car's record must lie within this many bounding radii
// Fault per lane band, so band 3 gives 0.99.
constexpr float kLaneFault = 0.33f;
// Fault per unit of speed above the limit, so 10 over gives 1.0.
constexpr float kSpeedFault = 0.1f;
constexpr float kApproachScale = 0.63661975f;  // 1 / (pi / 2)
// Indexed by the band from TestLaneBand; band 0 carries no weight.
constexpr float kOncomingWeights[4] = {0.0f, 0.33f, 0.66f, 1.0f};

// Stands in for the fine time when no hook supplies storage; it is one value shared by all cars.
float g_ownLastFine = kCarNeverFined;

const CarPoliceSettings& Params() { return GetCarPoliceSettings(); }

// Gives -1 and zero participants without a hook, a kind that none of the police tests accept.
int32_t ModeKind(int32_t* participants) {
    const CarUpdateHooks& hooks = GetCarUpdateHooks();
    *participants = 0;
    return hooks.gameModeKind ? hooks.gameModeKind(participants) : -1;
}

// Without a hook the state counts as 0, which allows the police.
bool ActivityAllowsPolice() {
    const CarUpdateHooks& hooks = GetCarUpdateHooks();
    const int32_t state = hooks.playerActivityState ? hooks.playerActivityState() : 0;
    return state == 0 || state == 13;
}

CarAiLink* AiOf(const CarState* car) { return car ? car->aiVehicle : nullptr; }

// Event 0 or 5 may go to the police manager in these modes.
bool ModeReports(bool allowKind2) {
    // Kind 5 also needs at least one participant. Kind 2 passes only on request: OnCollision asks
    // for it when deciding whether a collision counts, but not when deciding whether to report, so
    // there a collision raises the level without a report.
    int32_t participants = 0;
    const int32_t kind = ModeKind(&participants);
    return kind == 1 || (allowKind2 && kind == 2) || kind == 9 || (kind == 5 && participants >= 1);
}

void ReportToPolice(CarState* car, int32_t event) {
    if (const auto report = GetCarHooks().reportInfringement) {
        report(car, event);
    }
}

// The car became wanted or aggressive: the reports and the frozen time.
void ReportLevelChange(CarState* car, CarInfringement& block, bool wantedBefore, bool aggressiveBefore, float now,
                       bool collision) {
    const CarPoliceSettings& p = Params();
    const CarHooks& hooks = GetCarHooks();
    uint8_t aggressiveReportsOn = 1, suppressReports = 0;
    // The hook overwrites both switches; without it the values above stand, so aggressive reports
    // are on and nothing is suppressed.
    if (hooks.copReportSwitches) {
        hooks.copReportSwitches(aggressiveReportsOn, suppressReports);
    }
    // The suppress switch matters for collisions only; offences found on the road ignore it.
    const bool switchedOff = GetCarPoliceSettings().modes.reportsOff || (collision && suppressReports);
    const float level = block.GetLevel();
    // Fires only on the crossing: the level was below the limit before the offence and is at or
    // above it now. A car that is already wanted does not report again or lengthen its freeze.
    if (!wantedBefore && level >= p.InfLimit) {
        int32_t participants = 0;
        const int32_t kind = ModeKind(&participants);
        // Offences found on the road are reported in fewer modes than collisions: kind 9 passes
        // for a collision but not here.
        const bool modeReports = collision ? ModeReports(false) : (kind == 1 || (kind == 5 && participants >= 1));
        if (!switchedOff && modeReports) {
            ReportToPolice(car, kCopEventWanted);
        }
        // The freeze starts even when the report was switched off, and holds the level up until it
        // ends. Each crossing lengthens the next one: with a minimum of 10 and a step of 5, the
        // first lasts 10 seconds and the second 15, until Reset clears the extension.
        block.frozenUntil = now + block.frozenExtension + p.PoliceSearchMinTime;
        block.frozenExtension += p.PoliceSearchMinTimeStep;
    }
    // Tested apart from the wanted limit, so one large offence that passes both limits sends both
    // events, wanted first.
    if (!aggressiveBefore && aggressiveReportsOn && level >= p.InfAggressiveLimit) {
        int32_t participants = 0;
        const int32_t kind = ModeKind(&participants);
        const bool modeReports = collision ? ModeReports(false) : (kind == 1 || (kind == 5 && participants >= 1));
        if (!switchedOff && modeReports) {
            ReportToPolice(car, kCopEventAggressive);
        }
    }
}

// Contact identities are slot + 1, which leaves 0 free to mean no car: identity 1 is slot 0. The
// result is null when the slot is no longer in use, so callers must check it.
CarState* CarOfContact(uint32_t other) {
    GServiceCarState* service = GetCarStateServicePtr();
    const int32_t slot = static_cast<int32_t>(other) - 1;
    return service && other != 0 && service->IsInUse(slot) ? &service->GetCarState(slot) : nullptr;
}

// The inverse of CarOfContact: slot 0 becomes 1 and a null car 0.
uint32_t IdentityOf(const CarState* car) { return car ? static_cast<uint32_t>(car->GetSlot() + 1) : 0; }

}  // namespace

// Returns a reference so that callers such as Rebase can shift the stored time in place. A missing
// hook, or one that returns null, falls back to the shared local value.
float& CarLastFineTime() {
    const CarUpdateHooks& hooks = GetCarUpdateHooks();
    float* stored = hooks.lastFineTime ? hooks.lastFineTime() : nullptr;
    return stored ? *stored : g_ownLastFine;
}

// ---------------------------------------------------------------------------------------------------
// The block

void CarInfringement::ClearRoadState() {
    // Forgets the road and the control at its end. Clearing clockReference also means the next
    // update starts from the current clock instead of rebasing, as long as the clock is not
    // negative.
    roadPos = CRoadPos{};
    controlAhead = kCarControlNone;
    controlHandled = 0;
    controlTime = 0.0f;
    roadSampleTime = 0.0f;
    clockReference = 0.0f;
}

// Sets the fields that Reset leaves alone, the light state, the immunity and the arrest flags, and
// then clears everything else through the two shared functions.
void CarInfringement::Init() {
    roadPos = CRoadPos{};
    lastOffenceRoad = -1;
    chaserIds[0] = chaserIds[1] = -1;
    chaserByte = 1;
    lightState = 4;
    immuneUntil = 0.0f;
    underArrest = arrested = frozen = 0;
    Reset();
    ClearRoadState();
}

// Clears offences, partners, chase and search, which brings the level to 0. The road position, the
// control state, clockReference, the immunity and the arrest flags survive, so it can run every
// frame in a mode without police and the clock handling still works afterwards.
void CarInfringement::Reset() {
    copHits = 0;
    copHitTime = managerTime = collisionTime = loweringTime = offenceTime = frozenUntil = frozenExtension = 0.0f;
    for (float& v : values) {
        v = 0.0f;
    }
    collidedCars = collidedSettings = 0;
    lastOffenceRoad = -1;
    afterOffenceRoad = 0.0f;
    byteAfterOffenceRoad = 0;
    valueAfterOffenceRoad = 0;
    chaserIds[0] = chaserIds[1] = -1;
    chaserByte = 1;
    chaserTime = furtherTime = 0.0f;
    loweringSuspended = 0;
    chasers = wantedChasers = 0;
    ClearSearch();
    chased = captureFlag = 0;
    byteBeforeMap = mapHidden = byteAfterMap = 0;
    for (CarInfringementPartner& partner : partners) {
        partner = CarInfringementPartner{};
    }
}

void CarInfringement::ClearSearch() {
    searched = 0;
    searchPosition.Reset();
    searchTime = 0.0f;
}

// Also drops the road state, but unlike Init it leaves the arrest flags, the immunity and the
// light state as they are.
void CarInfringement::FullReset() {
    Reset();
    ClearRoadState();
}

// Sums the offence values and caps the result. It is not const because the excess is removed from
// the stored values as well, first from the witnessed offences and then from the collisions. With
// a cap of 110 and values of witnessed 5, collision 60 and red light 55, the sum is 120: witnessed
// falls to 0, collision to 55, and 110 is returned.
float CarInfringement::GetLevel() {
    const CarPoliceSettings& p = Params();
    // The cap lies one collision value above the aggressive limit, so capping cannot take a car
    // below that limit.
    const float cap = p.InfCollisionValue + p.InfAggressiveLimit;
    float sum = 0.0f;
    for (float v : values) {
        sum += v;
    }
    if (sum > cap) {
        float excess = sum - cap;
        const float fromWitnessed = excess < values[kOffenceWitnessed] ? excess : values[kOffenceWitnessed];
        values[kOffenceWitnessed] -= fromWitnessed;
        excess -= fromWitnessed;
        // Stops at 0; any excess still left stays in the other offence values, and the returned
        // level is the cap all the same.
        values[kOffenceCollision] = values[kOffenceCollision] > excess ? values[kOffenceCollision] - excess : 0.0f;
        return cap;
    }
    return sum;
}

// Moves the stored times along when the game clock has jumped back, so that their ages stay the
// same. With a reference of 100 and a clock now at 20, the shift is 80: an offence at 95 moves to
// 15 and is still 5 seconds old. A new timestamp compared with the game clock has to join this
// list.
void CarInfringement::Rebase(float now) {
    const float shift = clockReference - now;
    for (float* t : {&copHitTime, &managerTime, &collisionTime, &loweringTime, &offenceTime, &frozenUntil,
                     &roadSampleTime, &controlTime, &afterOffenceRoad, &immuneUntil}) {
        *t -= shift;
    }
    for (CarInfringementPartner& partner : partners) {
        // Free entries hold no time worth moving.
        if (partner.identity != 0) {
            partner.time -= shift;
        }
    }
    float& fine = CarLastFineTime();
    // The never-fined marker has to stay exact, since it is recognised by comparison.
    if (fine != kCarNeverFined) {
        fine -= shift;
    }
    clockReference = now;
}

bool CarInfringement::RecentlyHit(uint32_t identity, float now) const {
    for (const CarInfringementPartner& partner : partners) {
        // Identity 0 marks a free entry and must not match. The end of the period is included:
        // with a grace of 5, a hit at 10 still counts as recent at 15.
        if (partner.identity != 0 && partner.identity == identity && partner.time + Params().InfGracePeriod >= now) {
            return true;
        }
    }
    return false;
}

// Answers true when the contact repeats a recent one and should be ignored, and false when it
// counts. A contact without any identity cannot be remembered, so it counts every time.
bool CarInfringement::RecordPartner(uint32_t carIdentity, uint32_t objectIdentity, float now) {
    const uint32_t identity = carIdentity != 0 ? carIdentity : objectIdentity;
    if (identity == 0) {
        return false;
    }
    for (CarInfringementPartner& partner : partners) {
        if (partner.identity == identity) {
            // A repeat leaves the stored time alone, so steady contact cannot extend the window.
            // With a window of 2 and a first hit at 10, a hit at 11 is ignored, while one at 12
            // counts and starts a new window.
            if (now - partner.time < Params().partnerRepeatWindow) {
                return true;
            }
            partner.time = now;
            return false;
        }
    }
    for (CarInfringementPartner& partner : partners) {
        // Takes the first free entry; UpdateInfringements frees entries once their grace period
        // has passed.
        if (partner.identity == 0) {
            partner.identity = identity;
            partner.time = now;
            return false;
        }
    }
    // With the table full the contact still counts, but it is not remembered.
    return false;
}

void CarInfringement::OnCollision(CarState* self, CarState* other, int32_t contactType, float now) {
    const CarPoliceSettings& p = Params();
    // Both states are taken before the value is added, because ReportLevelChange needs them to see
    // a crossing.
    const bool wantedBefore = GetLevel() >= p.InfLimit;
    const bool aggressiveBefore = GetLevel() >= p.InfAggressiveLimit;
    const CarAiLink* otherAi = AiOf(other);
    // Nothing is charged where the mode or activity has no police, against AI vehicles of kind 3
    // or 6, or against another peer-to-peer player's car. A contact with an object has no other
    // car and passes the last two tests.
    if (!ModeReports(true) || !ActivityAllowsPolice() || (otherAi && (otherAi->kind == 3 || otherAi->kind == 6)) ||
        (other && other->p2pPlayer)) {
        return;
    }
    collisionTime = now;
    float value = p.InfCollisionValue;
    // Type 1 is a contact with a car and costs the full value; any other type costs a quarter, so
    // 20 becomes 5.
    if (contactType != 1) {
        value *= kStaticCollisionShare;
    }
    if (otherAi && otherAi->policeFlags == 0) {
        value *= p.InfCopMalusFactor;
    }
    // The count stops at its maximum, and only a counted hit restarts the decay time that
    // UpdateInfringements uses to take hits off again.
    if (otherAi && otherAi->policeCar && copHits < kCarCopHitsMax) {
        ++copHits;
        copHitTime = now;
    }
    if (contactType == 3) {
        ++collidedSettings;
    } else {
        ++collidedCars;
    }
    values[kOffenceCollision] += value;
    // Restarting both times puts off the next lowering of the level.
    loweringTime = offenceTime = now;
    ReportLevelChange(self, *this, wantedBefore, aggressiveBefore, now, true);
}

// The police's collision function, installed on the cars an AI driver drives.
void CarPoliceCollision(int32_t type, CarState* other, uint32_t, void* context) {
    // The context must be the CarState the callback was installed for, since the cast cannot check
    // it. ProcessContacts makes the call through the car's callback list.
    CarState* car = static_cast<CarState*>(context);
    if (!car) {
        return;
    }
    const CarAiLink* ai = AiOf(car);
    // A car driven by this kind of AI collects no collision offences.
    if (ai && ai->kind == kAiKindNotHitByPolice) {
        return;
    }
    car->infringement.OnCollision(car, other, type, CarGameClock());
}

// ---------------------------------------------------------------------------------------------------
// Detection

bool CarState::IsWanted() {
    const CarPoliceSettings& p = Params();
    // GetLevel may trim the stored values, which is why this query is not const.
    return infringement.GetLevel() >= p.InfLimit;
}

// Runs once per frame: it brings the times into line with the clock, notes the level, looks for
// offences according to where the car is, and then either lowers the level after a quiet spell or
// reports a crossing. On a road it follows the position, watches the control ahead and charges
// speeding and wrong lanes; in a junction it judges how the car passed that control. The junction
// part therefore depends on what the road part stored in earlier frames.
void CarState::UpdateInfringements(float dt) {
    const CarPoliceSettings& p = Params();
    CarInfringement& block = infringement;
    const float now = CarGameClock();
    int32_t participants = 0;
    const int32_t kind = ModeKind(&participants);
    // Other modes wipe the block every frame, so no offence carries over into a mode with police.
    if ((kind != 1 && kind != 2 && kind != 5 && kind != 9) || !ActivityAllowsPolice()) {
        block.Reset();
        return;
    }
    // A reference later than the current clock means the clock went back, and the stored times
    // have to follow before any age is computed.
    if (block.clockReference > now) {
        block.Rebase(now);
    } else {
        block.clockReference = now;
    }
    // Taken before detection adds anything, so that the report at the end can see a crossing.
    const bool wantedBefore = block.GetLevel() >= p.InfLimit;
    const bool aggressiveBefore = block.GetLevel() >= p.InfAggressiveLimit;
    for (CarInfringementPartner& partner : block.partners) {
        // Frees the entry for RecordPartner once the grace period is over.
        if (partner.identity != 0 && now - partner.time > p.InfGracePeriod) {
            partner = CarInfringementPartner{};
        }
    }

    const uint32_t code = localisation.flags & kCarLocalisationCodeMask;
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    // Stays null unless the car is on a road and the graph exists; the branches below rely on the
    // data pointer implying a valid road and graph.
    CRoad* road = code == kCarLocalisationOnRoad && graph ? graph->GetRoad(localisation.road) : nullptr;
    CRoadData* data = road ? road->GetData() : nullptr;
    const float along = (localisation.along[0] + localisation.along[1]) * 0.5f;
    // The sign of the speed along the road gives the direction, 1 for forwards and 0 for
    // backwards; a standing car takes it from the localisation's direction bit.
    const int32_t direction = localisation.alongSpeed > 0.0f   ? 1
                              : localisation.alongSpeed < 0.0f ? 0
                                                               : ((localisation.flags & kCarLocalisationDirectionBit) ? 1 : 0);
    // The police road position follows the car.
    auto sampleRoad = [&]() {
        // On a new road, or after turning round, the control at the end is a different one and has
        // to be judged afresh. This must come before roadPos is overwritten below.
        if (block.roadPos.road != road || block.roadPos.direction != direction) {
            block.controlHandled = 0;
            block.controlTime = 0.0f;
        }
        CRoadPos pos;
        // The position is clamped because the mean of the two values can lie slightly outside 0 to
        // 1.
        CRoad::UToSegmentPos(data, along < 0.0f ? 0.0f : (along > 1.0f ? 1.0f : along), &pos);
        // If no segment is found, the last valid position is kept.
        if (pos.road) {
            pos.SetDirection(direction, true);
            block.roadPos = pos;
        }
        block.roadSampleTime = now;
    };

    bool offence = false;
    auto controlOffence = [&](int32_t which, float value) {
        // With counting switched off the level does not rise, but the event still counts as an
        // offence: it restarts the timers and stops the lowering this frame.
        if (GetCarPoliceSettings().modes.controlOffencesCounted) {
            block.values[which] += value;
        }
        block.lastOffenceRoad = block.roadPos.road ? block.roadPos.road->GetId() : -1;
        // Restarts the allowed duration, so a car that lingers in the junction is charged again
        // only after that time has run out.
        block.controlTime = now;
        offence = true;
    };

    // While detection is suspended the road position is still followed, so it is current when
    // detection resumes. No offence is set, so the lowering below can still run.
    if (GetCarPoliceSettings().modes.detectionSuspended) {
        if (code == kCarLocalisationOnRoad && data) {
            sampleRoad();
        } else if (code == kCarLocalisationJunctionOther) {
            // Holds the lowering back for as long as the car is in this kind of place.
            block.loweringTime = now;
        }
    } else if (code == kCarLocalisationOnRoad && !data) {
        // A localisation naming no road: nothing to detect this frame.
    } else if (code == kCarLocalisationOnRoad) {
        // Back on a road the last junction offence is forgotten, so Fault no longer blames the car
        // for it.
        block.lastOffenceRoad = -1;
        sampleRoad();
        block.controlAhead = road->GetEndCodeClass(direction);
        if (block.controlAhead == kCarControlLight) {
            float time = now;
            block.lightState = AiGetTrafficLightState(road->GetEndCodeIndex(direction), &time);
            // Stamped every frame the light is green or amber, so controlTime ends up as the last
            // moment the car could go. If the light turns red just before the junction, the car is
            // not charged until InfAllowedDurationOnControl has passed since then.
            if (block.lightState == kTrafficLightGreen || block.lightState == kTrafficLightAmber) {
                block.controlHandled = 1;
                block.controlTime = now;
            }
        } else if (block.controlAhead == kCarControlStop) {
            block.lightState = kTrafficLightGreen;
            // The position runs from 0 to 1 along the road, so the end ahead is 1 when driving
            // forwards and 0 when driving backwards.
            const float end = direction == 1 ? 1.0f : 0.0f;
            // Turns the remaining fraction into a length: at 0.95 on a road 200 long, 10 are left.
            const float distance = std::fabs(end - along) * data->GetTotalLength();
            // Being slow enough close to the end counts as having stopped, and stays valid until
            // the road or direction changes.
            if (distance < p.InfAllowedDistToStop && std::fabs(localisation.alongSpeed) <= p.InfAllowedSpeedToStop) {
                block.controlHandled = 1;
                block.controlTime = now;
            }
        } else {
            block.lightState = kTrafficLightGreen;
        }
        // Speeding, by the road's first part's speed class.
        if (GetCarPoliceSettings().modes.speedLimitDetection) {
            // Without a first part the limit is 0, and the test below then skips speeding
            // altogether.
            const CRoadPart* first = road->GetPart(0);
            const float limit = first ? graph->GetSpeed(first->GetSpeedClass()) * kSpeedScale : 0.0f;
            if (limit > 0.0f) {
                const float tolerated = limit * p.InfSpeedLimitTolerance;
                if (motion.speed > tolerated && tolerated > 0.0f) {
                    // Grows with time and with speed relative to the tolerated speed. With a limit
                    // of 50, a tolerance of 1.2 and a factor of 2, the tolerated speed is 60, and
                    // driving at 90 adds 2 / 60 * 90 = 3 per second at any frame rate.
                    block.values[kOffenceSpeedLimit] += p.InfSpeedLimitFactor / tolerated * motion.speed * dt;
                    offence = true;
                }
            }
        }
        // Oncoming lanes.
        const CRoadProfile* profile = block.roadPos.GetProfile();
        if (profile && GetCarPoliceSettings().modes.oncomingLaneDetection) {
            // The two lateral values come in either order, so they are sorted into a lower and an
            // upper edge first.
            const float v0 = std::fmin(localisation.lateral[0], localisation.lateral[1]);
            const float v1 = std::fmax(localisation.lateral[0], localisation.lateral[1]);
            const int32_t band = profile->TestLaneBand(v0, v1, direction == 1 ? 1 : -1);
            // Band 0 is no offence, and the upper bound keeps the index inside the four weights.
            if (band > 0 && band <= 3) {
                block.values[kOffenceOncomingLane] +=
                    kOncomingWeights[band] * p.InfOncomingLaneFactor * p.InfOncomingLaneValue * dt;
                offence = true;
            }
        }
    } else if (code == kCarLocalisationInJunction) {
        // The time since the control was last passed properly or charged.
        const float sinceDecision = now - block.controlTime;
        if (block.controlAhead == kCarControlLight) {
            // The light was red when last seen from the road and had not been green or amber
            // during the approach, so entering is an offence at once. Marking it handled moves the
            // following frames to the branch below.
            if (!block.controlHandled && block.lightState == kTrafficLightRed) {
                controlOffence(kOffenceRedLight, p.InfRedLightValue);
                block.controlHandled = 1;
            } else if (block.controlHandled && sinceDecision > p.InfAllowedDurationOnControl && block.roadPos.road) {
                // The car has been in the junction longer than allowed, so the light is read again
                // for the road it came from and charged only if it is red now.
                float time = now;
                const CRoad* r = block.roadPos.road;
                block.lightState = AiGetTrafficLightState(r->GetEndCodeIndex(block.roadPos.direction), &time);
                if (block.lightState == kTrafficLightRed) {
                    controlOffence(kOffenceRedLight, p.InfRedLightValue);
                }
            }
        } else if (block.controlAhead == kCarControlStop) {
            // The car did not slow down enough near the end of the road; it is charged on entry.
            if (!block.controlHandled) {
                controlOffence(kOffenceStop, p.InfStopValue);
                block.controlHandled = 1;
            } else if (sinceDecision > p.InfAllowedDurationOnControl) {
                // Staying in the junction beyond the allowed duration is charged too, and again
                // each time that duration passes.
                controlOffence(kOffenceStop, p.InfStopValue);
            }
        } else if (block.controlAhead == kCarControlYield && sinceDecision > p.InfAllowedDurationOnControl) {
            // Cars on the junction's other roads travelling towards it and about to reach it.
            const CRoad* own = block.roadPos.road;
            // The junction at the end the car was heading for; without a road position there is
            // none and the loop below does not run.
            const CJunction* junction = own ? own->GetJunction(block.roadPos.direction == 1 ? 1 : 0) : nullptr;
            GServiceCarState* service = GetCarStateServicePtr();
            // Both loops end at the first offence, so one frame charges at most one failure to
            // yield, however many cars are coming.
            for (int32_t slot = 0; junction && service && !offence && slot < junction->GetSlotCount(); ++slot) {
                const CRoad* other = junction->GetExit(slot);
                if (!other || other == own) {
                    continue;
                }
                // The end of the other road that touches this junction, which is also the
                // direction an approaching car must travel in.
                const int32_t towards = other->GetJunction(1) == junction ? 1 : 0;
                for (int32_t i = 0; i < kCarStateCount && !offence; ++i) {
                    CarState& car = service->GetCarState(i);
                    const CarLocalisation& l = car.localisation;
                    // Leaves cars that are on that road and moving towards the junction. Dropping
                    // a speed of 0 also protects the division below.
                    if (&car == this || !service->IsInUse(i) || (l.flags & kCarLocalisationCodeMask) != kCarLocalisationOnRoad ||
                        l.road != other->GetId() || l.alongSpeed == 0.0f ||
                        (towards == 1) != (l.alongSpeed > 0.0f)) {
                        continue;
                    }
                    CRoadData* otherData = const_cast<CRoad*>(other)->GetData();
                    const float length = otherData ? otherData->GetTotalLength() : 0.0f;
                    const float mean = (l.along[0] + l.along[1]) * 0.5f;
                    // The time to reach the junction: with the junction at end 1, a mean position
                    // of 0.9, a length of 100 and a speed of 5, it is 0.1 * 100 / 5 = 2 seconds.
                    const float time = std::fabs(static_cast<float>(towards) - mean) * length / std::fabs(l.alongSpeed);
                    if (time < p.InfYieldObsTimeToJunc) {
                        controlOffence(kOffenceYield, p.InfYieldValue);
                    }
                }
            }
        }
    }

    if (!offence) {
        // While lowering is suspended its time is kept current, so a full waiting period starts
        // once the suspension ends.
        if (block.loweringSuspended) {
            // The level comes down in steps: the freeze must be over, the last offence settled,
            // and PoliceSearchMinTime passed since the last step or offence.
            block.loweringTime = now;
        } else if (now > block.frozenUntil && now - block.offenceTime > kOffenceSettle && block.GetLevel() > 0.0f &&
                   p.InfLoweringFactor != 0.0f && now - block.loweringTime > p.PoliceSearchMinTime) {
            // Only witnessed offences and collisions come down with time; red lights, stops,
            // yields, speeding and oncoming lanes stay until a reset.
            block.values[kOffenceWitnessed] -= p.WitnessedOffenceValue;
            block.values[kOffenceCollision] -= p.InfCollisionValue;
            block.loweringTime = now;
        }
        for (float& v : block.values) {
            // A step can be larger than what is left, for example 3 - 10 = -7; a negative value
            // would hide other offences in the sum.
            v = v < 0.0f ? 0.0f : v;
        }
        // Takes off one hit per decay period instead of clearing them all together.
        if (block.copHits > 0 && now - block.copHitTime > kCarCopHitDecay) {
            --block.copHits;
            block.copHitTime = now;
        }
        return;
    }
    // Only frames with an offence get here, and they restart both waiting times before the level
    // is checked for a crossing.
    block.offenceTime = block.loweringTime = now;
    ReportLevelChange(this, block, wantedBefore, aggressiveBefore, now, false);
}

// ---------------------------------------------------------------------------------------------------
// Contacts

namespace {

// Measures how directly a car was moving towards the contact point, from 1 for straight at it to 0
// for sideways or away. At 45 degrees it is 1 - 0.785 * 0.637, about 0.5.
float ApproachFactor(const CarContact& c) {
    const qvMathVec& v = c.velocity;
    // A car that is nearly standing takes no blame through this factor.
    if (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) < 0.5f) {
        return 0.0f;
    }
    const float vh = std::sqrt(v.x * v.x + v.z * v.z);
    const float oh = std::sqrt(c.offset.x * c.offset.x + c.offset.z * c.offset.z);
    // A purely vertical velocity or offset has no horizontal direction, and the division below
    // would be by zero.
    if (vh <= 0.0f || oh <= 0.0f) {
        return 0.0f;
    }
    float cosine = (v.x * c.offset.x + v.z * c.offset.z) / (vh * oh);
    // Rounding can push the cosine just past 1 or -1, where acos has no result.
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    const float factor = 1.0f - std::acos(cosine) * kApproachScale;
    // Angles above 90 degrees come out negative, about -0.33 at 120 degrees, and count as 0.
    return factor > 0.0f ? factor : 0.0f;
}

// A car's fault from its contact's road localisation; false for a localisation that ends the split.
bool Fault(const CarState& car, const CarContact& c, float* fault) {
    const CarLocalisation& l = c.localisation;
    const uint32_t code = l.flags & kCarLocalisationCodeMask;
    *fault = 0.0f;
    if (code == kCarLocalisationOnRoad) {
        CRoadGraph* graph = CRoadGraph::GetGlobal();
        CRoad* road = graph ? graph->GetRoad(l.road) : nullptr;
        // An unknown road gives no fault, but the split goes on with the other car's fault.
        if (!road) {
            return true;
        }
        const int32_t direction = l.alongSpeed > 0.0f ? 1 : (l.alongSpeed < 0.0f ? 0 : ((l.flags & kCarLocalisationDirectionBit) ? 1 : 0));
        const CRoadPart* first = road->GetPart(0);
        int32_t band = 0;
        if (first && first->GetProfile()) {
            // Takes the lane band from the first part's profile; band 2 at 10 over the limit adds
            // up to 0.66 + 1.0 = 1.66.
            band = first->GetProfile()->TestLaneBand(std::fmin(l.lateral[0], l.lateral[1]),
                                                     std::fmax(l.lateral[0], l.lateral[1]), direction == 1 ? 1 : -1);
        }
        const float limit = first ? graph->GetSpeed(first->GetSpeedClass()) * kSpeedScale : 0.0f;
        const float over = car.motion.speed - limit;
        *fault = kLaneFault * static_cast<float>(band) + kSpeedFault * (over > 0.0f ? over : 0.0f);
        return true;
    }
    // In a junction a car is at fault only if the road of its last control offence is the one its
    // localisation names.
    if (code == kCarLocalisationInJunction) {
        *fault = car.infringement.lastOffenceRoad == l.road ? 1.0f : 0.0f;
        return true;
    }
    // The other junction code gives no fault and lets the split continue; any remaining code ends
    // it.
    return code == kCarLocalisationJunctionOther;
}

// This car's and the other car's shares of the blame.
void SplitBlame(const CarState& a, const CarContact& ca, const CarState& b, const CarContact& cb, float now,
                float* shareA, float* shareB) {
    float faultA = 0.0f, faultB = 0.0f;
    *shareA = *shareB = 0.0f;
    // Both shares stay 0 when either place cannot be judged, and ProcessContacts then drops the
    // contact.
    if (!Fault(a, ca, &faultA) || !Fault(b, cb, &faultB)) {
        return;
    }
    const float approachA = ApproachFactor(ca), approachB = ApproachFactor(cb);
    // If neither car broke a rule, the one driving more directly into the contact takes all the
    // blame; on a tie both get the same share.
    if (faultA == 0.0f && faultB == 0.0f) {
        if (approachA > approachB) {
            *shareA = 1.0f;
        } else if (approachB > approachA) {
            *shareB = 1.0f;
        } else {
            *shareA = approachA;
            *shareB = approachB;
        }
    } else {
        *shareA = faultA * approachA;
        *shareB = faultB * approachB;
        // With no share on this side the other car takes everything it has; otherwise the shares
        // are scaled to add up to 1, and the test also keeps the sum above zero. Faults of 0.66 at
        // approach 0.5 and 0.99 at approach 1 give 0.33 and 0.99, so 0.25 and 0.75.
        if (*shareA == 0.0f) {
            *shareB = *shareB != 0.0f ? 1.0f : 0.0f;
        } else {
            const float sum = *shareA + *shareB;
            *shareA /= sum;
            *shareB /= sum;
        }
    }
    const float grace = Params().InfGracePeriod;
    // A car whose managerTime lies within the grace period carries no blame; this comes after the
    // scaling, so the other car's share does not grow in return.
    if (now - a.infringement.managerTime < grace) {
        *shareA = 0.0f;
    }
    if (now - b.infringement.managerTime < grace) {
        *shareB = 0.0f;
    }
}

}  // namespace

// Goes through the frame's contacts in two stages. Any car feeds the AI statistics and
// notifications and the list of objects hit; after that only the player's car continues, to the
// slowdown against police cars and the filters that decide whether a collision is charged. What
// passes them all reaches the installed callbacks, among which CarPoliceCollision adds the
// offence.
void CarState::ProcessContacts() {
    GServiceCarState* service = GetCarStateServicePtr();
    const float now = CarGameClock();
    const float grace = Params().InfGracePeriod;
    // The count is limited to the array's size, so the loops cannot read past its end.
    const int32_t count = contactCount < kCarContactCount ? contactCount : kCarContactCount;
    for (int32_t i = 0; i < count; ++i) {
        const CarContact& c = contacts[i];
        CarState* other = nullptr;
        if (c.type == 1) {
            // The other car may have gone since the contact was recorded; such a contact is
            // skipped.
            if (c.other == 0 || !(other = CarOfContact(c.other))) {
                continue;
            }
            CarAiLink* ai = AiOf(this);
            // Only the faster car of a pair counts the hit, so the two cars do not both add it.
            if (motion.speed > other->motion.speed && ai && ai->contactStatus == 0 && c.impulse > 0.0f &&
                c.energy[0] > 0.0f) {
                AiContactStats& stats = GetAiContactStats();
                ++stats.hits;
                stats.energy += c.energy[0];
            }
            if (ai) {
                CarAiLink::NotifyContact(ai, AiOf(other), this, other, &c);
            }
        } else if (c.type == 3) {
            if (c.other == 0 || !service) {
                continue;
            }
            bool known = false;
            // The list belongs to the service, so an object already hit by one car is skipped for
            // all cars.
            for (uint32_t hit : service->hitStatics) {
                known = known || hit == c.other;
            }
            if (known) {
                continue;
            }
            // Remembers the object in the first free place; when the list is full it is handled
            // now but not remembered.
            for (uint32_t& hit : service->hitStatics) {
                if (hit == 0) {
                    hit = c.other;
                    break;
                }
            }
        } else {
            continue;
        }
        // Only the player's car goes on.
        if (!service || service->GetPlayerCarState() != this) {
            continue;
        }
        const CarAiLink* otherAi = AiOf(other);
        if (other && otherAi && otherAi->policeCar) {
            // Happens before the grace and blame tests, so touching a police car slows both cars
            // whoever is at fault.
            for (CarState* car : {this, other}) {
                if (car->phys.physVehicle) {
                    car->phys.physVehicle->RequestScaledVelocity(kPoliceSlowDown);
                }
            }
        }
        // No collision is charged during the grace period after a fine.
        if (now - CarLastFineTime() < grace) {
            continue;
        }
        bool seen = false;
        // Several contacts with the same partner in one frame are handled together at the first of
        // them.
        for (int32_t k = 0; k < i && !seen; ++k) {
            seen = contacts[k].other == c.other && contacts[k].type == c.type;
        }
        if (seen) {
            continue;
        }
        float energy = 0.0f;
        // Adds up the energy of all contacts with this partner; starting at i is enough, since an
        // earlier one would have ended this pass. A total of zero is ignored.
        for (int32_t k = i; k < count; ++k) {
            if (contacts[k].other == c.other && contacts[k].type == c.type) {
                energy += contacts[k].energy[0];
            }
        }
        if (energy == 0.0f) {
            continue;
        }
        if (other) {
            if (infringement.RecentlyHit(IdentityOf(other), now)) {
                continue;
            }
            // The other car's own record of this contact supplies its velocity, offset and
            // localisation; without it the blame cannot be split.
            const int32_t theirs = other->FindContact(c.identity);
            if (theirs < 0) {
                continue;
            }
            const CarContact& record = other->contacts[theirs];
            qvMathVec centre;
            float radius = 0.0f;
            other->GetBoundingSphere(centre, radius);
            const qvMathVec& o = record.offset;
            // A contact point too far from the other car does not belong to its body: with a
            // radius of 2, anything beyond 3 is dropped.
            if (std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z) > kContactReach * radius) {
                continue;
            }
            float mine = 0.0f, theirsShare = 0.0f;
            SplitBlame(*this, c, *other, record, now, &mine, &theirsShare);
            // The player is charged when its share is more than half of the other's. With shares
            // that add up to 1 that means more than a third: 0.4 against 0.6 counts, 0.25 against
            // 0.75 does not.
            if (!(mine > 0.5f * theirsShare)) {
                continue;
            }
        }
        // Comes after the blame tests, so a hit the player was not to blame for does not use up an
        // entry. Objects are remembered by the contact's identity, cars by their slot.
        if (infringement.RecordPartner(IdentityOf(other), other ? 0 : c.other, now)) {
            continue;
        }
        for (const CarCollisionCallback& callback : callbacks) {
            // Unused entries of the list are null and skipped.
            if (callback.function) {
                callback.function(c.type, other, other ? 0 : c.other, callback.context);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Debug page

void CarState::PrintInfringements() {
    qvDebug& debug = qvDebugGetLibrary();
    const CarPoliceSettings& p = Params();
    const float now = CarGameClock();
    const CarInfringement& b = infringement;
    // Negative once the freeze is over; it is shown as 0, like the remaining fine time.
    const float frozen = b.frozenUntil - now;
    const float fineLeft = p.RecidiveTime - (now - CarLastFineTime());
    qvDebugPrintLine(debug, "%s", "");
    qvDebugPrintLine(debug, "Infringement Frozen Time\t\t\t\t: %.2f", static_cast<double>(frozen > 0.0f ? frozen : 0.0f));
    qvDebugPrintLine(debug, "Nb Wanted Chaser\t\t\t\t\t\t: %i", b.wantedChasers);
    qvDebugPrintLine(debug, "Nb Chaser\t\t\t\t\t\t\t: %i", b.chasers);
    qvDebugPrintLine(debug, "%s", "");
    qvDebugPrintLine(debug, "Infringement Limit\t\t\t\t\t: %.2f", static_cast<double>(p.InfLimit));
    qvDebugPrintLine(debug, "Infringement Witnessed Offence\t\t: %.2f", static_cast<double>(b.values[kOffenceWitnessed]));
    qvDebugPrintLine(debug, "Infringement Collision\t\t\t\t: %.2f", static_cast<double>(b.values[kOffenceCollision]));
    qvDebugPrintLine(debug, "Infringement Nb Collided\tCar\t\t\t: %i", b.collidedCars);
    qvDebugPrintLine(debug, "Infringement Nb Collided Settings\t: %i", b.collidedSettings);
    qvDebugPrintLine(debug, "Infringement OnComing Lane\t\t\t: %.2f", static_cast<double>(b.values[kOffenceOncomingLane]));
    qvDebugPrintLine(debug, "Infringement Red Light\t\t\t\t: %.2f", static_cast<double>(b.values[kOffenceRedLight]));
    qvDebugPrintLine(debug, "Infringement Speed Limit\t\t\t\t: %.2f", static_cast<double>(b.values[kOffenceSpeedLimit]));
    qvDebugPrintLine(debug, "Infringement Stop\t\t\t\t\t: %.2f", static_cast<double>(b.values[kOffenceStop]));
    qvDebugPrintLine(debug, "Infringement Yield\t\t\t\t\t: %.2f", static_cast<double>(b.values[kOffenceYield]));
    qvDebugPrintLine(debug, "Fine Factor Time\t\t\t\t\t\t: %.0f", static_cast<double>(fineLeft > 0.0f ? fineLeft : 0.0f));
    // Leaves a gap of six lines before the total.
    debug.cursorY += 6 * debug.lineHeight;
    // Called last because GetLevel may trim the stored values; the lines above show them as they
    // were before.
    qvDebugPrintLine(debug, "Infringement Total\t\t\t: %.2f", static_cast<double>(infringement.GetLevel()));
}
