/*
 * Guides the player to the current objective over the road network: picks the target, plans up to
 * two routes, and feeds the minimap's track, arrow, distance and voice prompts. Update picks the
 * objective and locates the car when a refresh is due, then hands both to Track. Track announces a
 * new objective and, on a refresh, either hides the display or locates the objective's road,
 * follows the car on or off the road and shows the result. The two routes are replaced, sampled
 * and searched for a direction under one mutex. Distances and timers kept between refreshes decide
 * when a prompt is spoken.
 */
#include "hud/MngGPS.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "audio/GPSVoice.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "flash/GServiceFlash.h"
#include "frame/GameModeNames.h"
#include "hud/Hud.h"
#include "player/GServicePlayerData.h"
#include "qvMath/qvMathMatrix.h"
#include "qvSys/qvSysMutex.h"
#include "world/CWorldPosTracker.h"
#include "world/GpsObjectiveTable.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/RoadGeometry.h"

namespace {

// The manager built last. An older one destroyed later must not clear it, so the destructor
// compares before resetting.
MngGPS* g_gps = nullptr;
MngGPS::VoiceSink g_voice = nullptr;

// The objective last announced by the voice: kept across the managers.
bool g_announced = false;
qvMathVec g_announcedAt{0.0f, 0.0f, 0.0f, 0.0f};

// Indexed by arrow code, clockwise from straight ahead in steps of 45 degrees. ClassifyTurn
// returns these indices as plain numbers, so the order here and the numbers there must change
// together.
const char* const kArrowLabels[kGpsArrowCodes] = {"up",   "rightup", "right", "rightdown", "down",
                                                  "leftdown", "left", "leftup", "empty"};

// Tried in this order, the first record in use wins: record 2 hides 1, and 1 hides 0.
constexpr int32_t kFreePlayRecords[] = {2, 1, 0};
// Farthest first, while the voice samples run nearest first; SayDistance turns the index round.
// kCallOuts has to match the number of entries.
constexpr float kCallOutThresholds[] = {3000.0f, 2000.0f, 1500.0f, 1000.0f, 500.0f};
constexpr int32_t kCallOuts = 5;
constexpr float kFullTurn = 360.0f;

float SquaredDistance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// fmod keeps the sign of its input, so a negative remainder is lifted by a full turn: -90 becomes
// 270.
float Wrap(float degrees) {
    float a = std::fmod(degrees, kFullTurn);
    return a < 0.0f ? a + kFullTurn : a;
}

// The difference of two headings folded to at most 180 degrees.
float Folded(float a, float b) {
    // Headings 350 and 10 differ by 340 one way round, which folds to 20.
    const float d = Wrap(a - b);
    return d > 180.0f ? kFullTurn - d : d;
}

// A threshold just crossed: the previous distance above it, the new one at most it and within 50 of it
// (a car that jumped further past it hears nothing).
bool Crossed(float previous, float now, float threshold) {
    // With a threshold of 500 and a window of 50, going from 520 to 480 fires, and from 520 to 440
    // does not. A following step from 480 to 470 stays silent because the previous distance is
    // already below.
    return previous > threshold && now <= threshold && threshold - now <= kGpsCallOutWindow;
}

// The player's car's world position and where it stands on the roads. The road code keeps no car's
// road location yet: until it does, a car without one is located here.
bool PlayerCarPlace(qvMathVec& out, CRoadLocation& location, bool locate) {
    GServiceCarState* cars = GetCarStateServicePtr();
    const CarState* car = cars ? cars->GetPlayerCarState() : nullptr;
    if (!car) {
        return false;
    }
    // The car's position is relative to a movable origin, while objectives and roads are in world
    // coordinates, so the origin is added before any comparison.
    out = *car->GetPosition();
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    out.x += origin.x;
    out.y += origin.y;
    out.z += origin.z;
    const CarLocalisation& kept = car->localisation;
    // No code bits set means the car carries no road location. Without `locate` the caller's
    // location then stays as it was, yet the answer is still true because the position is valid.
    if ((kept.flags & kCarLocalisationCodeMask) != 0) {
        location.flags = kept.flags;
        location.id = kept.road;
        location.u[0] = kept.along[0];
        location.u[1] = kept.along[1];
        location.v[0] = kept.lateral[0];
        location.v[1] = kept.lateral[1];
    } else if (locate) {
        location = CRoadLocation::Locate(out, car->GetWorldTransform()->row[2]);
    }
    return true;
}

// Prefers the length held by the road itself and asks its data just when that is not positive. The
// answer is 0 when neither is available, so a caller that divides by it has to check.
float RoadLength(const CRoad* road) {
    if (!road) {
        return 0.0f;
    }
    if (road->GetLength() > 0) {
        return static_cast<float>(road->GetLength());
    }
    CRoadData* data = const_cast<CRoad*>(road)->GetData();
    return data ? data->GetTotalLength() : 0.0f;
}

// The position as a fraction along its road, the unit in which the car and the route nodes are
// compared. Without road data it is 0, which can't be told from the road's start.
float PositionU(const CRoadPos& pos) {
    CRoadData* data = pos.road ? pos.road->GetData() : nullptr;
    return data ? CRoad::SegmentPosToU(data, pos) : 0.0f;
}

// The road position nearest a world point; false (the position untouched) without a road there.
bool NearestRoadPos(const qvMathVec& point, CRoadPos* out) {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* road = graph ? graph->LocatePosition(point, true) : nullptr;
    CRoadData* data = road ? road->GetData() : nullptr;
    if (!data) {
        return false;
    }
    // The search takes a whole frame; with identity axes just the translation carries information.
    // The result goes to a local first so that a failed search leaves the caller's position alone.
    qvMathMatrix frame;
    qvMathMat44Identity(frame);
    frame.row[3] = {point.x, point.y, point.z, 1.0f};
    CRoadPos found;
    if (!CRoad::FindNearestPosition(data, frame, &found, nullptr, false) || !found.road) {
        return false;
    }
    *out = found;
    return true;
}

bool IsLabel(const char* label, const char* name) { return label && std::strcmp(label, name) == 0; }

}  // namespace

MngGPS::MngGPS() { g_gps = this; }

// The routes are emptied under the lock so that a GetRouteDirection call already walking the nodes
// finishes first.
MngGPS::~MngGPS() {
    {
        qvSysMutexLock hold(lock);
        route.Clear();
        routeB.Clear();
    }
    if (g_gps == this) {
        g_gps = nullptr;
    }
}

MngGPS* MngGPS::Current() { return g_gps; }
void MngGPS::SetVoiceSink(VoiceSink sink) { g_voice = sink; }

// Makes Track speak the new-objective prompt again even for the same place. Without this call the
// memory outlives the manager, and a rebuilt one stays quiet about an objective already announced.
void MngGPS::ForgetAnnouncedObjective() {
    g_announced = false;
    g_announcedAt = qvMathVec{0.0f, 0.0f, 0.0f, 0.0f};
}

// Zero is below the one player Update counts, so the next Update plays the counter's "in"
// animation.
void MngGPS::Init() { shownPlayers = 0; }

void MngGPS::Play(int32_t sample) {
    GPSVoice::PlaySoundA(sample);
    if (g_voice) {
        g_voice(sample);
    }
}

// A code outside the table falls back to the empty arrow, so it never indexes past the labels.
const char* MngGPS::ArrowLabel(int32_t code) {
    return kArrowLabels[code >= 0 && code < kGpsArrowCodes ? code : kGpsArrowEmpty];
}

// A mission looks at its own two records and ignores the free-play ones. Records that are missing
// or free leave `set` false, and position and label keep their defaults. Just the mission branch
// sets `next` and the route option.
GpsObjectiveChoice MngGPS::ChooseObjective(int32_t modeId, bool challengeActive, GpsObjectiveTable& table) {
    GpsObjectiveChoice choice;
    if (modeId == GAME_MODE_MISSION) {
        const GpsObjective* goal = table.Get(kGpsObjectiveMission);
        const GpsObjective* next = table.Get(kGpsObjectiveMissionNext);
        choice.set = goal && !goal->IsFree();
        if (choice.set) {
            choice.position = goal->position;
            choice.label = goal->label;
        }
        choice.hasNext = next && !next->IsFree();
        if (choice.hasNext) {
            choice.next = next->position;
        }
        choice.routeOption = !challengeActive;
        choice.arrivalRadius = 0.0f;  // a mission's objective is never reached
        return choice;
    }
    for (int32_t index : kFreePlayRecords) {
        const GpsObjective* record = table.Get(index);
        if (record && !record->IsFree()) {
            choice.set = true;
            choice.position = record->position;
            choice.label = record->label;
            break;
        }
    }
    return choice;
}

float MngGPS::DisplayDistance(float metres, bool imperial) {
    const float scaled = imperial ? metres * kGpsMilesPerMetre : metres;
    // Rounds up to a tenth of the shown unit: 1234 m gives ceil(12.34) = 13, shown as 1.3. Any
    // distance above zero therefore shows at least 0.1.
    return std::ceil(scaled / 100.0f) / 10.0f;  // whole hundreds of metres stay whole: 1000 m is 1.0
}

// Turns the angle from the arriving road to the leaving one into an arrow code. 180 is straight
// on, smaller angles are right turns and larger ones left turns. The q counters tell whether
// another exit lies in the neighbouring sector, so that two similar exits get different arrows;
// `near` counts exits within 91 degrees of the chosen one.
int32_t MngGPS::ClassifyTurn(float a1, float a2, const float* exits, int32_t exitCount, float* angle) {
    int32_t near = 0;
    int32_t q1 = 0;
    int32_t q2 = 0;
    int32_t q3 = 0;
    int32_t q4 = 0;
    for (int32_t i = 0; exits && i < exitCount; ++i) {
        near += Folded(exits[i], a2) < 91.0f ? 1 : 0;
        const float r = Wrap(exits[i] - a1);
        // The bands q1 and q2 overlap between 89 and 91, as q3 and q4 do between 269 and 271. The
        // tests below leave those middle angles out, so the exit taken is never counted as its own
        // neighbour.
        q1 += r > 44.0f && r < 91.0f ? 1 : 0;
        q2 += r > 89.0f && r < 136.0f ? 1 : 0;
        q3 += r > 224.0f && r < 271.0f ? 1 : 0;
        q4 += r > 269.0f && r < 316.0f ? 1 : 0;
    }
    const float a = Wrap(a2 - a1);
    if (angle) {
        *angle = a;
    }
    if (a < 61.0f) {
        return 3;
    }
    if (a < 119.0f) {
        // At 80 degrees with another exit at 120, q2 is 1 and the arrow sharpens to 3. At 100 with
        // another exit at 60, q1 is 1 and it softens to 1. With no such neighbour it is a plain
        // right, 2.
        return a < 89.0f && q2 >= 1 ? 3 : a > 91.0f && q1 >= 1 ? 1 : 2;
    }
    if (a < 151.0f) {
        // A bend of barely 30 degrees counts as straight on if no other exit is near: 150 gives 0
        // with `near` at 1, but 1 once a second exit makes the choice ambiguous.
        return a > 149.0f && near <= 1 ? 0 : 1;
    }
    if (a < 209.0f) {
        return 0;
    }
    if (a < 241.0f) {
        return a < 211.0f && near <= 1 ? 0 : 7;
    }
    if (a < 299.0f) {
        // The left side mirrors the right: 260 with another exit at 300 gives 7, 280 with one at
        // 240 gives 5, and otherwise 6.
        return a < 269.0f && q4 >= 1 ? 7 : a > 271.0f && q3 >= 1 ? 5 : 6;
    }
    return 5;
}

// Speaks when the distance to the turn crosses the far or the near threshold. The distance is
// stored before the angle is looked at, so an angle from 119 to 241 says nothing but still moves
// the comparison point.
void MngGPS::SayTurn(float angle, float now) {
    const float previous = lastTurnDistance;
    lastTurnDistance = now;
    const bool right = angle < 119.0f;
    const bool left = angle > 241.0f;
    if (!right && !left) {
        return;
    }
    if (Crossed(previous, now, kGpsTurnNear)) {
        Play(right ? kGpsSayRightNear : kGpsSayLeftNear);
    } else if (Crossed(previous, now, kGpsTurnFar)) {
        Play(right ? kGpsSayRightFar : kGpsSayLeftFar);
    }
}

// The new distance is stored even with call-outs off, so switching them on does not fire for a
// threshold passed earlier.
void MngGPS::SayDistance(float now, bool imperial) {
    const float previous = lastCallOutDistance;
    lastCallOutDistance = now;
    if (!callOutsOn) {
        return;
    }
    // Both distances are scaled as on the display, so in either unit the 3000 call comes as the
    // shown value reaches 3.0.
    const float factor = imperial ? kGpsMilesPerMetre : 1.0f;
    const int32_t first = imperial ? kGpsSayImperialFirst : kGpsSayMetricFirst;
    for (int32_t i = 0; i < kCallOuts; ++i) {
        if (Crossed(previous * factor, now * factor, kCallOutThresholds[i])) {
            // Turns the far-first index into the near-first sample order: 3000 is index 0 and
            // plays first + 4, 500 is index 4 and plays first + 0.
            Play(first + kCallOuts - 1 - i);
            return;
        }
    }
}

void MngGPS::SendCounter(int32_t count, const char* label, int32_t slot) {
    Hud* hud = GetHud();
    if (!hud || !hud->Movie()) {
        return;
    }
    // Stored after the movie check, so while the movie is missing the count stays different and
    // Update tries again on its next call.
    shownPlayers = count;
    hud->SetVariableInt("/:nb_FRplayers", count);
    hud->GotoClipLabel("/HUD/minimap/gps_track/nb_players/in_out", label, false);
    // The player's message needs a session player record; none exists without a network game.
    (void)slot;
}

void MngGPS::OnPlayerIn(int32_t count, int32_t slot) { SendCounter(count, "in", slot); }
void MngGPS::OnPlayerOut(int32_t count, int32_t slot) { SendCounter(count, "out", slot); }

// Drops the routes and puts the guidance state back to its start. The voice timer is set to its
// full period so that the next wrong-way warning need not wait for it.
void MngGPS::HideTrack() {
    arrived = false;
    wrongWayTime = 0.0f;
    wrongWayPrompted = false;
    wrongWayVoiceTimer = kGpsWrongWayVoiceTime;
    {
        qvSysMutexLock hold(lock);
        route.Clear();
        routeB.Clear();
    }
    // A w of -1 marks that no entry point is known; TrackOffRoad then plans anew and adds no
    // straight leg to the distance.
    entryPoint = qvMathVec{0.0f, 0.0f, 0.0f, -1.0f};
    trackCount = 0;
    arrowCode = kGpsArrowEmpty;
    trackShown = false;
    if (Hud* hud = GetHud()) {
        hud->GotoClipLabel("/HUD/minimap/gps_track", "off", false);
    }
}

void MngGPS::ShowDistance(float metres, const char* label) {
    const bool imperial = GetPlayerDataService().options.units == kUnitsImperial;
    if (Hud* hud = GetHud(); hud && hud->Movie()) {
        GServiceFlash& flash = GetFlashService();
        {
            // Distance and unit are written under one hold of the flash lock, so the movie can't
            // be seen with a new number beside an old unit by code that takes the same lock.
            qvSysMutexLock hold(flash.flashLock);
            qvFlashSetVariableFloat(hud->Movie(), "obj_Distance", DisplayDistance(metres, imperial));
            qvFlashSetVariableString(hud->Movie(), "gps_Unit", DisplayUnit(imperial));
        }
        hud->SetClipVisible("/HUD/minimap/gps_track", true);
        hud->GotoClipLabel("/HUD/minimap/gps_track", "on", false);
        hud->GotoClipLabel("/HUD/minimap/gps_track/objectif_gps", label, false);
        hud->SetClipVisible("/HUD/minimap/gps_track/arrow_gps", true);
        hud->GotoClipLabel("/HUD/minimap/gps_track/arrow_gps", ArrowLabel(arrowCode), false);
    }
    // Runs without a HUD movie too, so the voice and its stored distance keep up when nothing can
    // be drawn.
    SayDistance(metres, imperial);
    trackShown = true;
}

// Plans from the car to the objective and, for a mission with a next target, from there onwards.
// The options are set before Compute, which is what uses them. The route option is remembered so
// that IsUnchanged notices a later change.
void MngGPS::PlanRoute(const CRoadPos& car, int32_t side, bool routeOption, bool hasNext) {
    {
        qvSysMutexLock hold(lock);
        // The route starts on the car's road: its first node is the one the car drives on.
        route.Clear();
        route.SetStart(car, side);
        route.SetDestination(objectiveRoad);
        route.ignoreDirections = routeOption ? 1 : 0;
        route.skipUnlockTests = 1;
        route.Compute(true);
        lastRouteOption = routeOption ? 1 : 0;
        routeB.Clear();
        if (hasNext && !objectiveRoad.IsEmpty() && !nextRoad.IsEmpty()) {
            if (route.last && route.last->exit.GetDirection() != objectiveRoad.direction) {
                // The second leg starts in the direction the first one arrives in, so the two join
                // up without turning round at the objective.
                objectiveRoad.SetDirection(route.last->exit.GetDirection(), true);
            }
            routeB.SetStart(objectiveRoad, 0);
            routeB.SetDestination(nextRoad);
            routeB.ignoreDirections = routeOption ? 1 : 0;
            routeB.skipUnlockTests = 1;
            routeB.Compute(true);
        }
    }
    // SampleTrack takes the lock itself, so it is called after the scope above has released it.
    SampleTrack();
}

// Walks each node from entry to exit in fixed steps and appends to `track`, so a second call
// continues where the first stopped. A node without road data is skipped. The sample limit is
// tested in both loops, which also bounds a walk that never meets the exit.
void MngGPS::SampleRoute(const CRoute& which) {
    for (const CRouteNode* node = which.first; node && trackCount < kGpsTrackSamples; node = node->next) {
        CRoadPos at = CRouteNode::ToRoadPos(node->entry);
        const CRoadPos exit = CRouteNode::ToRoadPos(node->exit);
        CRoadData* data = at.road ? at.road->GetData() : nullptr;
        if (!data) {
            continue;
        }
        const float exitU = CRoad::SegmentPosToU(data, exit);
        const bool forward = at.direction == 1;
        while (trackCount < kGpsTrackSamples) {
            const float u = CRoad::SegmentPosToU(data, at);
            // u falls when driving against the road's direction, so the comparison turns round
            // with it. It means something just while the walk is on the exit's own road.
            if (exit.road == at.road && (forward ? u > exitU : u < exitU)) {
                break;  // past the node's exit
            }
            const qvMathVec point = at.GetOffsetPoint(0.0f, 0.0f);
            track[trackCount++] = GpsTrackSample{point.x, point.z, at.road->GetId(), u};
            if (!at.Advance(kGpsSampleStep, true)) {
                break;
            }
        }
    }
}

void MngGPS::SampleTrack() {
    trackCount = 0;
    {
        qvSysMutexLock hold(lock);
        SampleRoute(route);
        SampleRoute(routeB);  // the rest of the way is not drawn once the track is full
    }
    resample = false;
}

// With two or more nodes, the part already driven on the first road is taken off the route's
// length: on a 1000 m road entered at u 0.2, a car at 0.5 takes off 300. Against the road's
// direction the sign flips, so a falling u also counts as progress. With a single node it is the
// plain stretch between car and exit.
float MngGPS::GetRemainingDistance(float u, bool addNext) const {
    float left = 0.0f;
    if (route.first) {
        const CRoadPos entry = CRouteNode::ToRoadPos(route.first->entry);
        const float length = RoadLength(entry.road);
        if (route.nodeCount >= 2) {
            const float travelled = (u - PositionU(entry)) * (entry.direction == 1 ? 1.0f : -1.0f);
            left = static_cast<float>(route.length) - length * travelled;
        } else {
            left = length * std::fabs(PositionU(CRouteNode::ToRoadPos(route.first->exit)) - u);
        }
    }
    if (addNext) {
        left += static_cast<float>(routeB.length);
    }
    return left;
}

int32_t MngGPS::ClassifyTurn(const CRoadPos& leaving, const CRoadPos& entering, float* angle) {
    const CJunction* junction = leaving.road ? leaving.road->GetJunction(leaving.direction) : nullptr;
    if (!junction) {
        if (angle) {
            *angle = 180.0f;
        }
        return kGpsArrowEmpty;
    }
    float exits[256];
    int32_t count = 0;
    for (int32_t slot = 0; slot < junction->GetSlotCount(); ++slot) {
        if (junction->GetExit(slot)) {
            exits[count++] = junction->GetExitAngle(slot);
        }
    }
    return ClassifyTurn(junction->GetExitAngleFor(leaving), junction->GetExitAngleFor(entering), exits, count, angle);
}

int32_t MngGPS::ComputeNextTurn(const CRoadLocation& location, float u) {
    if (!route.first) {
        return kGpsArrowEmpty;
    }
    const CRoadPos firstExit = CRouteNode::ToRoadPos(route.first->exit);
    const int32_t direction = route.first->entry.GetDirection();
    // What is left of the road up to the junction: at u 0.75 on an 800 m road, 200 m in direction
    // 1 and 600 m the other way.
    const float ahead = RoadLength(firstExit.road) * (direction == 1 ? 1.0f - u : u);
    if (location.GetDirection() != direction) {
        // Every early exit here stores the distance, so a later approach has a previous value to
        // cross the thresholds from.
        lastTurnDistance = ahead;
        return wrongWayTime > kGpsWrongWayDelay ? kGpsArrowDown : kGpsArrowEmpty;
    }
    if (route.nodeCount == 1 || ahead >= kGpsTurnFar || !route.first->next) {
        lastTurnDistance = ahead;
        return kGpsArrowEmpty;
    }
    const CRouteNode* second = route.first->next;
    const CRoadPos secondEntry = CRouteNode::ToRoadPos(second->entry);
    int32_t code = kGpsArrowEmpty;
    // When the route stays on the same road there is no turn to show or speak.
    if (secondEntry.road != firstExit.road) {
        float angle = 0.0f;
        code = ClassifyTurn(firstExit, secondEntry, &angle);
        SayTurn(angle, ahead);
    }
    // Prepared for TrackOffRoad, which has no road position to work from inside the junction. The
    // FLT_MAX length keeps the arrow empty there when no further turn exists.
    turnAfterNextCode = kGpsArrowEmpty;
    turnAfterNextLength = FLT_MAX;
    if (second->next) {
        const CRoadPos secondExit = CRouteNode::ToRoadPos(second->exit);
        turnAfterNextLength = RoadLength(secondExit.road);
        turnAfterNextCode = ClassifyTurn(secondExit, CRouteNode::ToRoadPos(second->next->entry), nullptr);
    }
    return code;
}

// Tests the first node alone, so driving onto the route's second road counts as off the route and
// makes TrackOnRoad plan again from there.
bool MngGPS::IsOnRoute(const CRoadLocation& location, float u) const {
    if (!route.first || route.first->entry.GetRoadId() != location.id) {
        return false;
    }
    const CRoadPos entry = CRouteNode::ToRoadPos(route.first->entry);
    const float length = RoadLength(entry.road);
    // The margin is converted from metres to a fraction of the road. It is granted behind the
    // entry but not past the exit; a road of unknown length gets none.
    const float margin = length > 0.0f ? kGpsRouteMargin / length : 0.0f;
    const float entryU = PositionU(entry);
    const float exitU = PositionU(CRouteNode::ToRoadPos(route.first->exit));
    return entry.direction == 1 ? u >= entryU - margin && u <= exitU : u <= entryU + margin && u >= exitU;
}

void MngGPS::LocateObjectives(const GpsObjectiveChoice& choice) {
    // The limit is compared with a squared distance. Searching again just when the target has
    // moved spares a road search on each refresh, while an empty road position is tried again
    // every time.
    if (objectiveRoad.IsEmpty() || SquaredDistance(choice.position, objective) >= kGpsSameObjective) {
        NearestRoadPos(choice.position, &objectiveRoad);  // a road not found keeps the last one
        objective = choice.position;
    }
    if (choice.hasNext && (nextRoad.IsEmpty() || SquaredDistance(choice.next, nextObjective) >= kGpsSameObjective)) {
        NearestRoadPos(choice.next, &nextRoad);
        nextObjective = choice.next;
    }
}

// Plans again when the car has left the first node, the objective has changed or a resample is
// asked for, and then derives distance, arrow and prompts. The order matters: the distance and the
// turn are read from the route planned just before.
void MngGPS::TrackOnRoad(const GpsObjectiveChoice& choice, bool unchanged, const CRoadLocation& location) {
    onRoad = true;
    const float u = location.GetU();
    carU = u;
    const bool onRoute = unchanged && IsOnRoute(location, u);
    qvMathVec centre = startPoint;
    location.GetCentrePoint(&centre);
    // Arrival is measured from the road's centre point, not from the car itself; a radius of 0 can
    // never be met, as the comparison is strict.
    arrived = SquaredDistance(choice.position, centre) < choice.arrivalRadius * choice.arrivalRadius;
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* road = graph ? graph->GetRoad(location.id) : nullptr;
    CRoadData* data = road ? road->GetData() : nullptr;
    if ((!onRoute || resample) && !arrived && data) {
        // Built facing direction 1, because u is measured that way, and then flipped if the car
        // drives against it.
        CRoadPos at(road, 0, 0, 1, 0.0f);
        CRoad::UToSegmentPos(data, u, &at);
        if (location.GetDirection() != 1) {
            at.SetDirection(0, true);
        }
        // The sign of the lateral position picks the side of the road the route starts on.
        PlanRoute(at, location.GetV() < 0.0f ? 1 : 2, choice.routeOption, choice.hasNext);
    }
    if (arrived) {
        distance = 0.0f;
        arrowCode = kGpsArrowEmpty;
    } else {
        distance = GetRemainingDistance(u, IsLabel(choice.label, "start"));
        arrowCode = ComputeNextTurn(location, u);
        if (route.first && location.GetDirection() != route.first->entry.GetDirection()) {
            if (wrongWayTime > kGpsWrongWayDelay) {
                // Adds the time since the last refresh, so Track may zero `sinceRefresh` only
                // after this has run. The prompt is spoken once and is armed again when the car
                // next faces the route's way.
                wrongWayVoiceTimer += sinceRefresh;
                if (wrongWayVoiceTimer >= kGpsWrongWayVoiceTime && !wrongWayPrompted) {
                    Play(kGpsSayWrongWay);
                    wrongWayVoiceTimer = 0.0f;
                    wrongWayPrompted = true;
                }
            }
        } else {
            wrongWayTime = 0.0f;
            wrongWayPrompted = false;
        }
    }
    entryPoint = centre;
    startPoint = centre;
}

// Guides a car in a junction or away from the roads. The route is kept until the car is too far
// from the entry point or the objective changes, and the entry point then moves to the nearest
// road.
void MngGPS::TrackOffRoad(const GpsObjectiveChoice& choice, bool unchanged, const qvMathVec& car,
                          const CRoadLocation& location) {
    const bool inJunction = location.GetKind() == kRoadLocationInJunction;
    // In a junction the arrow prepared on the road before it is shown, provided the road after the
    // junction is short enough that its turn is already close.
    arrowCode = inJunction && turnAfterNextLength < kGpsTurnFar ? turnAfterNextCode : kGpsArrowEmpty;
    wrongWayTime = 0.0f;
    wrongWayPrompted = false;
    wrongWayVoiceTimer = kGpsWrongWayVoiceTime;
    onRoad = false;
    arrived = SquaredDistance(car, choice.position) < choice.arrivalRadius * choice.arrivalRadius;
    // The limit is squared because the distance is, which saves a square root.
    const bool farFromEntry = entryPoint.w == -1.0f || SquaredDistance(car, entryPoint) > kGpsReplanOffRoad * kGpsReplanOffRoad;
    CRoadPos at;
    if ((farFromEntry || !unchanged) && !arrived && NearestRoadPos(car, &at)) {
        carU = PositionU(at);
        PlanRoute(at, 0, choice.routeOption, choice.hasNext);
        const qvMathVec point = at.GetOffsetPoint(0.0f, 0.0f);
        entryPoint = qvMathVec{point.x, point.y, point.z, 1.0f};
    }
    startPoint = car;
    if (arrived) {
        distance = 0.0f;
    } else {
        distance = GetRemainingDistance(carU, IsLabel(choice.label, "start"));
        // In the junction the first road leads to, the straight leg is already part of the way.
        const CRoadPos entry = route.first ? CRouteNode::ToRoadPos(route.first->entry) : CRoadPos{};
        const CJunction* ahead = entry.road ? entry.road->GetJunction(entry.direction) : nullptr;
        // The location's id is a junction's id here. Elsewhere the direct way back to the entry
        // point, measured flat in x and z, is added to the route's length.
        if (!(inJunction && ahead && ahead->GetId() == location.id) && entryPoint.w != -1.0f) {
            const float dx = entryPoint.x - car.x;
            const float dz = entryPoint.z - car.z;
            distance += std::sqrt(dx * dx + dz * dz);
        }
    }
    // The next measured distance then always counts as coming from above, so a turn prompt can
    // still fire if the car joins a road just inside a threshold.
    lastTurnDistance = FLT_MAX;
}

bool MngGPS::IsUnchanged(const GpsObjectiveChoice& choice) const {
    return choice.set == lastObjectiveSet && choice.routeOption == (lastRouteOption != 0) &&
           SquaredDistance(choice.position, objective) < kGpsSameObjective;
}

// Due at once when the objective or route option changes, otherwise after the refresh time.
bool MngGPS::RefreshDue(const GpsObjectiveChoice& choice) const {
    return !(IsUnchanged(choice) && sinceRefresh <= kGpsRefreshTime);
}

// Both tests come first because later steps overwrite what they compare: `lastObjectiveSet` here,
// `objective` in LocateObjectives. That is why `unchanged` is handed on instead of being asked
// again.
void MngGPS::Track(float dt, const GpsObjectiveChoice& choice, const qvMathVec* car, const CRoadLocation& location) {
    const bool unchanged = IsUnchanged(choice);
    const bool due = RefreshDue(choice);
    lastObjectiveSet = choice.set;
    // Checked on each call, not just on a refresh. With the voice off nothing is marked as
    // announced, so switching it on still announces the current objective.
    if (choice.set && voiceOn &&
        !(g_announced && SquaredDistance(choice.position, g_announcedAt) < kGpsSameObjective)) {
        Play(kGpsSayNewObjective);
        g_announced = true;
        g_announcedAt = choice.position;
    }
    if (due) {
        if (!choice.set || !car) {
            HideTrack();
        } else {
            LocateObjectives(choice);
            if (location.GetKind() == kRoadLocationOnRoad) {
                TrackOnRoad(choice, unchanged, location);
            } else {
                TrackOffRoad(choice, unchanged, *car, location);
            }
            ShowDistance(distance, choice.label);
        }
        sinceRefresh = 0.0f;
    }
    // Grows on every call and is zeroed by a refresh that finds the car facing the route's way, so
    // it tells how long the car has been going wrong.
    wrongWayTime += dt;
}

void MngGPS::Update(float dt, float) {
    sinceRefresh += dt;
    // Without a network session or bots the player is alone on the minimap.
    const int32_t players = 1;
    if (players > shownPlayers) {
        OnPlayerIn(players, -1);
    } else if (players < shownPlayers) {
        OnPlayerOut(players, -1);
    }
    const GpsObjectiveChoice choice = ChooseObjective(CurrentModeId(), false, GetGpsObjectives());
    // The car is located on the roads only for a refresh that routes.
    qvMathVec car{};
    CRoadLocation location;
    // Gives the same answer as the test inside Track, since nothing it depends on changes in
    // between. A null car passed when no refresh is due is therefore never taken for a missing
    // one.
    const bool due = RefreshDue(choice);
    const bool hasCar = due && PlayerCarPlace(car, location, choice.set);
    Track(dt, choice, hasCar ? &car : nullptr, location);
}

// Gives the way the route runs along a road at the point nearest `position`. False leaves
// `direction` untouched. The walk does not stop at a match, so if the route uses the road twice
// the later node decides.
bool MngGPS::GetRouteDirection(int32_t roadId, const qvMathVec& position, qvMathVec* direction) {
    qvSysMutexLock hold(lock);
    bool found = false;
    for (const CRouteNode* node = route.first; node; node = node->next) {
        if (node->exit.GetRoadId() != roadId) {
            continue;
        }
        const CRoadPos exit = CRouteNode::ToRoadPos(node->exit);
        CRoadData* data = exit.road ? exit.road->GetData() : nullptr;
        qvMathMatrix frame;
        qvMathMat44Identity(frame);
        frame.row[3] = {position.x, position.y, position.z, 1.0f};
        CRoadPos at;
        if (!data || !CRoad::FindNearestPosition(data, frame, &at, nullptr, false)) {
            continue;
        }
        // The tangent is always taken in direction 1 and negated afterwards for a node that leaves
        // the other way, so the result follows the route and not the way the search happened to
        // face.
        at.SetDirection(1, true);
        CRoadCurve curve;
        curve.Set(at);
        qvMathVec tangent = curve.GetUnitTangent(at.GetCurveT());
        if (node->exit.GetDirection() != 1) {
            tangent = qvMathVec{-tangent.x, -tangent.y, -tangent.z, 0.0f};
        }
        *direction = tangent;
        found = true;
    }
    return found;
}
