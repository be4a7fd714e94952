/*
 * Decides when and where traffic cars enter the world around the focus, and when the least visible
 * one leaves. Update copies the camera view, places the focus on the player's car or the camera,
 * scores the vehicles' visibility, and lists the points where roads cross a circle around the
 * focus. TrafficStep then uses those counts and points, at random intervals, to remove one car,
 * spawn one or do nothing. The maths stands in free functions fed through their arguments; the
 * class keeps what lasts between frames: the last pass, the counters, the random seed and the
 * decision times.
 */
#include "ai/AiTrafficSpawner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/CAiVehicle.h"
#include "ai/GS_AI.h"
#include "camera/GSCamera.h"
#include "cars/GServiceCarState.h"
#include "frame/GSTimer.h"
#include "physics/GServicePhysics.h"
#include "qvDebug/qvDebug.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/GServiceWorld.h"
#include "world/RoadNetwork.h"

namespace {

constexpr int32_t kChordCount = 9;            // chords of a piece sampled against the circle
constexpr int32_t kCellCapacity = 1024;       // grid cells looked at in one pass
constexpr int32_t kPieceCapacity = 2048;      // road parts looked at in one pass
constexpr uint32_t kPieceTableSize = 4096;    // twice as many places to find a part seen already
constexpr uint32_t kSpawnerInitSeed = 305419896u;

// Cubic Bezier curve; the weights of the four control points sum to 1, and at t = 0.5 they are
// 0.125, 0.375, 0.375 and 0.125.
qvMathVec Bezier(const qvMathVec c[4], float t) {
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3.0f * u * u * t, d = 3.0f * u * t * t, e = t * t * t;
    return qvMathVec{a * c[0].x + b * c[1].x + d * c[2].x + e * c[3].x, a * c[0].y + b * c[1].y + d * c[2].y + e * c[3].y,
                     a * c[0].z + b * c[1].z + d * c[2].z + e * c[3].z, 1.0f};
}

// First derivative of the same curve by t with the height left out, so the result is horizontal
// and not normalised.
qvMathVec BezierTangent(const qvMathVec c[4], float t) {
    const float u = 1.0f - t;
    const float a = 3.0f * u * u, b = 6.0f * u * t, d = 3.0f * t * t;
    return qvMathVec{a * (c[1].x - c[0].x) + b * (c[2].x - c[1].x) + d * (c[3].x - c[2].x), 0.0f,
                     a * (c[1].z - c[0].z) + b * (c[2].z - c[1].z) + d * (c[3].z - c[2].z), 0.0f};
}

float Squared2D(const qvMathVec& p, const qvMathVec& focus) {
    const float dx = p.x - focus.x, dz = p.z - focus.z;
    return dx * dx + dz * dz;
}

float Distance2D(const qvMathVec& a, const qvMathVec& b) { return std::sqrt(Squared2D(a, b)); }

// One pool generator step: the new seed read as a real in [0, 1).
float NextReal(uint32_t& seed) {
    // Unsigned arithmetic wraps at 2^32, so the seed alone carries the sequence and the same seed
    // gives the same draws.
    seed = seed * 2147001325u + 715136305u;
    return static_cast<float>(static_cast<double>(seed) * (1.0 / 4294967296.0));
}

// Rounds half up for values from zero on: 4.3 gives 4 and 4.5 gives 5.
int32_t RoundCount(float value) { return static_cast<int32_t>(value + 0.5f); }

// Adds one insertion point for a direction; the raw probability, -1 when the point was dropped.
float AddPoint(AiInsertionPass& pass, const AiInsertionInput& input, CRoadPos position, int32_t direction,
               const qvMathVec control[4], bool reverse, int32_t zone) {
    // The position came in by value, so turning it here leaves the caller's copy free for the
    // other direction.
    position.SetDirection(direction, true);
    const CRoadPart* part = position.GetPart();
    if (!part || !part->GetProfile()) {
        return -1.0f;
    }
    const float curveT = position.GetCurveT();
    const qvMathVec point = Bezier(control, curveT);
    for (int32_t i = 0; i < pass.count; ++i) {
        const AiInsertionPoint& other = pass.points[i];
        // Neighbouring pieces can give nearly the same crossing, so a point closer than the
        // spacing to one on the same road is dropped. The two directions of one crossing do not
        // exclude each other.
        if (other.position.road == position.road && other.position.direction == position.direction &&
            Squared2D(other.point, point) < kAiInsertionSpacing * kAiInsertionSpacing) {
            return -1.0f;
        }
    }
    if (pass.count >= kAiInsertionPointCapacity) {
        return -1.0f;
    }
    AiInsertionPoint& p = pass.points[pass.count++];
    p.position = position;
    p.point = point;
    qvMathVec tangent = BezierTangent(control, curveT);
    const float length = std::hypot(tangent.x, tangent.z);
    // Direction 0 runs against the curve parameter, so its tangent is reversed. A tangent too
    // short to normalise becomes zero.
    const float sign = direction == 0 ? -1.0f : 1.0f;
    p.tangent = length > 1e-6f ? qvMathVec{sign * tangent.x / length, 0.0f, sign * tangent.z / length, 0.0f}
                               : qvMathVec{};
    p.zone = zone;
    p.reverse = reverse;
    // The raw weight is the number of lanes in this direction, multiplied by a factor on the focus
    // road. A direction without lanes is still stored, with weight 0; the pass scales the weights
    // once all points are known.
    float probability = static_cast<float>(part->GetLaneCount(direction));
    if (input.focusRoad && input.focusRoad->road && input.focusRoad->road == position.road) {
        probability *= kAiFocusRoadFactor;
    }
    p.probability = probability;
    // Without a view each point counts as visible, so the visible weights then equal the plain
    // ones.
    p.visibleProbability = !input.view || input.view->TestSphere(point, 1.0f) != 0 ? probability : 0.0f;
    pass.maxProbability = std::max(pass.maxProbability, probability);
    pass.minProbability = std::min(pass.minProbability, probability);
    return probability;
}

// A junction that only its own road meets: the network ends there.
bool IsNetworkEnd(const CJunction* junction) { return junction && junction->GetSlotCount() <= 1; }

bool IsAreaLoadedInWorld(const qvMathVec& point) { return GetWorldService().IsAreaLoaded(point, false, false); }

int32_t TrafficZoneAt(const qvMathVec& point) {
    // Zone numbers outside the table fall back to zone 0, so the result can index the zone arrays.
    const int32_t zone = GS_AI::GetZoneAt(&point);
    return zone >= 0 && zone < kAiZoneCount ? zone : 0;
}

}  // namespace

// Measures how much of a curve lies inside the circle and where it crosses the border, in the
// horizontal plane. The number of control points inside picks the method: none gives an empty
// result, four give only a length, and one to three have the curve sampled for both.
AiCircleCrossing AiCrossCircle(const qvMathVec control[4], const qvMathVec& focus, float r) {
    AiCircleCrossing out;
    const float r2 = r * r;
    int32_t inside = 0;
    for (int32_t i = 0; i < 4; ++i) {
        inside += Squared2D(control[i], focus) < r2 ? 1 : 0;
    }
    if (inside == 0) {
        return out;
    }
    // A Bezier curve stays within the convex hull of its control points, so with all four inside
    // the circle it cannot cross the border. Its length is summed over five chords.
    if (inside == 4) {
        static constexpr float kSteps[] = {0.0f, 2.0f / 9.0f, 4.0f / 9.0f, 6.0f / 9.0f, 8.0f / 9.0f, 1.0f};
        qvMathVec previous = Bezier(control, kSteps[0]);
        for (int32_t i = 1; i < 6; ++i) {
            const qvMathVec next = Bezier(control, kSteps[i]);
            out.insideLength += Distance2D(previous, next);
            previous = next;
        }
        return out;
    }
    qvMathVec a = Bezier(control, 0.0f);
    float da = Squared2D(a, focus);
    for (int32_t k = 0; k < kChordCount; ++k) {
        const qvMathVec b = Bezier(control, static_cast<float>(k + 1) / kChordCount);
        const float db = Squared2D(b, focus);
        const float chord = Distance2D(a, b);
        const bool aIn = da < r2, bIn = db < r2;
        if (aIn && bIn) {
            out.insideLength += chord;
        } else if (aIn != bIn) {
            // Interpolates the squared distance along the chord: with r2 = 100, da = 64 and db =
            // 144, f is 36 / 80 = 0.45. In chord k = 3 that gives t = 3.45 / 9 = 0.383, and a
            // leaving chord of 2 m adds 0.9 m.
            const float f = db != da ? std::clamp((r2 - da) / (db - da), 0.0f, 1.0f) : 0.5f;
            out.insideLength += aIn ? f * chord : (1.0f - f) * chord;
            // Only the first two crossings are kept, and the insertion pass has room for two per
            // segment; later ones still count in the length.
            if (out.count < 2) {
                out.t[out.count] = (static_cast<float>(k) + f) / kChordCount;
                out.leaving[out.count] = aIn;
                ++out.count;
            }
        }
        a = b;
        da = db;
    }
    return out;
}

float AiVisibilityScore(float t, float lastSeenA, float lastSeenB, float fadeA, float fadeB, bool hasViewA,
                        float distance, float visibilityDistance) {
    auto share = [t](float lastSeen, float fade) {
        // A negative time counts as never seen, and a fade of zero is turned away before the
        // division.
        if (lastSeen < 0.0f || !(fade > 0.0f)) {
            return 0.0f;
        }
        return 1.0f - std::min(std::max(t - lastSeen, 0.0f), fade) / fade;
    };
    const float a = 3.0f * share(lastSeenA, fadeA);
    const float b = 2.0f * share(lastSeenB, fadeB);
    const float s = std::max(a + b, 1.0f);
    if (!hasViewA) {
        return s;
    }
    if (!(visibilityDistance > 0.0f)) {
        return 0.0f;
    }
    const float d = std::clamp(distance, 0.0f, visibilityDistance);
    return s * (1.0f - d / visibilityDistance);
}

// Gives the number of cars wanted and how many of them should be in view. Forced density ignores
// the roads: 10 traffic cars, with 4 police allowed and 1 present, give 13, held between 0 and the
// template maximum.
AiWantedTraffic AiComputeWantedTraffic(bool forcedDensity, int32_t maxTraffic, int32_t maxPolice, int32_t policeCount,
                                       int32_t templateMax, float visibleRatio, float laneLength, float density) {
    AiWantedTraffic out;
    if (forcedDensity) {
        out.wanted = std::clamp(maxTraffic + (maxPolice - policeCount), 0, std::max(templateMax, 0));
        out.wantedVisible = RoundCount(static_cast<float>(out.wanted) * visibleRatio);
        return out;
    }
    // Density is per kilometre of lane: 2500 m at 4 per km want 10 cars, capped at maxTraffic.
    // Both counts are rounded from the same f, so 8.6 at a ratio of 0.5 gives 9 cars and 4 visible
    // ones.
    const float f = std::min(laneLength * density * 0.001f, static_cast<float>(maxTraffic));
    out.wanted = RoundCount(f);
    out.wantedVisible = RoundCount(visibleRatio * f);
    return out;
}

// A zone is served when one of the loaded models is in its vehicle list with a frequency above
// zero. The result is true when each zone that wants traffic is served; zones skipped for wanting
// none keep served false. Dense traffic makes all zones count.
bool AiServedZones(const AiConfig& config, const int32_t* loadedIds, int32_t loadedCount, bool denseTraffic,
                   bool served[kAiZoneCount]) {
    bool all = true;
    const int32_t models = std::min(loadedCount, kAiServedTemplateCount);
    for (int32_t z = 0; z < kAiZoneCount; ++z) {
        served[z] = false;
        if (!(config.zones[z].trafficPerLaneKm > 0.0f) && !denseTraffic) {
            continue;  // a zone that wants no traffic does not count
        }
        for (int32_t m = 0; m < models && !served[z]; ++m) {
            for (const AiZoneVehicle& entry : config.zones[z].vehicles) {
                if (entry.databaseId == loadedIds[m] && entry.frequency > 0.0f) {
                    served[z] = true;
                    break;
                }
            }
        }
        all = all && served[z];
    }
    return all;
}

int32_t AiPickInsertionPoint(AiInsertionPoint* points, int32_t count, bool visibleWeights, float visibleSum,
                             const bool served[kAiZoneCount], bool allServed, float draw) {
    if (count <= 0 || (visibleWeights && !(visibleSum > 0.0f))) {
        return -1;
    }
    auto isServed = [served](const AiInsertionPoint& p) { return p.zone >= 0 && p.zone < kAiZoneCount && served[p.zone]; };
    auto weight = [visibleWeights](const AiInsertionPoint& p) {
        return visibleWeights ? p.visibleProbability : p.probability;
    };
    float total = 0.0f;
    // The pass scales its weights to a sum of 1 and keeps the visible sum, so the total needs no
    // loop here.
    if (allServed) {
        total = visibleWeights ? visibleSum : 1.0f;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            total += isServed(points[i]) ? weight(points[i]) : 0.0f;
        }
    }
    if (!(total > 0.0f)) {
        return -1;
    }
    const float target = draw * total;
    float accumulated = 0.0f;
    int32_t taken = -1;
    for (int32_t i = 0; i < count && taken < 0; ++i) {
        AiInsertionPoint& p = points[i];
        if (!isServed(p)) {
            continue;
        }
        if (!p.position.road) {
            continue;  // a point without its road is passed over without its weight
        }
        accumulated += weight(p);
        // Rounding can leave the sum just short of the target at the end, so the last point, when
        // served and on a road, is taken in either case.
        if (i == count - 1 || target < accumulated) {
            taken = i;
        }
    }
    // A direction without lanes has weight 0 and can come up only through the rule for the last
    // point. The point is then turned round in the caller's array, so the car gets the other
    // direction.
    if (taken >= 0 && !visibleWeights) {
        AiInsertionPoint& p = points[taken];
        const CRoadPart* part = p.position.GetPart();
        if (part && part->GetLaneCount(p.position.direction) <= 0) {
            p.position.SetDirection(p.position.direction == 1 ? 0 : 1, true);
        }
    }
    return taken;
}

// Rebuilds the pass from nothing: it collects the road parts near the circle from the grid,
// measures their loaded segments against it, adds points at the crossings and at network ends,
// then scales the weights. The lengths summed on the way feed AiComputeWantedTraffic and
// UpdateZone.
void AiRunInsertionPass(CRoadGraph& graph, const AiInsertionInput& input, AiInsertionPass* out) {
    AiInsertionPass& pass = *out;
    pass.count = 0;
    pass.roadLength = pass.laneLength = 0.0f;
    std::fill(std::begin(pass.zoneLengths), std::end(pass.zoneLengths), 0.0f);
    pass.maxProbability = 0.0f;
    pass.minProbability = 1.0f;
    pass.probabilitySum = pass.visibleSum = 0.0f;
    const float r = input.radius;
    const qvMathVec low{input.focus.x - r, input.focus.y, input.focus.z - r, 1.0f};
    const qvMathVec high{input.focus.x + r, input.focus.y, input.focus.z + r, 1.0f};
    int32_t cells[2 * kCellCapacity];
    const int32_t cellCount = graph.GetGrid().GetCellRange(low, high, cells, kCellCapacity);
    // The parts of those cells, each once (a part lies in every cell its box overlaps).
    static thread_local CRoadGridEntry seen[kPieceTableSize];
    // The table is static, so the last pass's entries have to be cleared, or their parts would be
    // taken for seen and left out.
    std::fill(std::begin(seen), std::end(seen), CRoadGridEntry{});
    static thread_local CRoadGridEntry pieces[kPieceCapacity];
    int32_t pieceCount = 0;
    for (int32_t c = 0; c < cellCount; ++c) {
        const int32_t ix = cells[2 * c], iz = cells[2 * c + 1];
        const int32_t entries = graph.GetGrid().GetCellEntryCount(ix, iz);
        for (int32_t e = 0; e < entries && pieceCount < kPieceCapacity; ++e) {
            const CRoadGridEntry entry = graph.GetGrid().GetCellEntry(ix, iz, e);
            if (!entry.road) {
                continue;
            }
            // The hash only sets where the search starts; road and part are compared in full
            // below, so a collision costs time but merges nothing.
            const uintptr_t key = reinterpret_cast<uintptr_t>(entry.road) / sizeof(CRoad) * 31u +
                                  static_cast<uintptr_t>(entry.part);
            // At most kPieceCapacity of the 4096 places are filled, so the search always meets the
            // same part or an empty place and ends. A capacity above the table size would break
            // that.
            for (uint32_t h = static_cast<uint32_t>(key) % kPieceTableSize;; h = (h + 1) % kPieceTableSize) {
                if (!seen[h].road) {
                    seen[h] = entry;
                    pieces[pieceCount++] = entry;
                    break;
                }
                if (seen[h].road == entry.road && seen[h].part == entry.part) {
                    break;
                }
            }
        }
    }
    float rawSum = 0.0f;
    for (int32_t i = 0; i < pieceCount; ++i) {
        CRoad* road = pieces[i].road;
        const CRoadPart* part = road->GetPart(pieces[i].part);
        if (!part) {
            continue;
        }
        const int32_t segments = part->GetSegmentCount();
        for (int32_t s = 0; s < segments; ++s) {
            qvMathVec control[4];
            part->GetSegment(s, control);
            // A segment is judged by its first control point alone, for loading here and for the
            // zone below. One that is not loaded adds neither points nor length.
            if (input.isLoaded && !input.isLoaded(control[0])) {
                continue;
            }
            const AiCircleCrossing crossing = AiCrossCircle(control, input.focus, r);
            if (!(crossing.insideLength > 0.0f)) {
                continue;
            }
            const int32_t zone = input.zoneAt ? std::clamp(input.zoneAt(control[0]), 0, kAiZoneCount - 1) : 0;
            float candidates[2];
            bool leaving[2] = {false, false};
            int32_t candidateCount = 0;
            if (crossing.count > 0) {
                for (int32_t k = 0; k < crossing.count; ++k) {
                    candidates[candidateCount] = crossing.t[k];
                    leaving[candidateCount++] = crossing.leaving[k];
                }
            } else {
                // Wholly inside: the ends of its road where the network ends, cars come from there.
                if (pieces[i].part == 0 && s == 0 && IsNetworkEnd(road->GetJunction(0))) {
                    candidates[candidateCount++] = 0.0f;
                }
                if (pieces[i].part == road->GetPartCount() - 1 && s == segments - 1 && IsNetworkEnd(road->GetJunction(1))) {
                    candidates[candidateCount++] = 1.0f;
                }
            }
            // The order shows in the result: AddPoint keeps the earlier of two close points, and
            // the last stored point has its own rule in AiPickInsertionPoint.
            for (int32_t k = candidateCount - 1; k >= 0; --k) {
                const CRoadPos position(road, pieces[i].part, s, 1, candidates[k]);
                for (int32_t direction : {1, 0}) {
                    const float raw = AddPoint(pass, input, position, direction, control, leaving[k], zone);
                    rawSum += raw > 0.0f ? raw : 0.0f;
                }
            }
            pass.roadLength += crossing.insideLength;
            // Each lane counts in full: 100 m of a road with 2 lanes one way and 1 the other adds
            // 300 m.
            pass.laneLength += crossing.insideLength * static_cast<float>(part->GetLaneCount(0) + part->GetLaneCount(1));
            pass.zoneLengths[zone] += crossing.insideLength;
        }
    }
    // Raw weights 2, 2 and 4 become 0.25, 0.25 and 0.5. The visible weights take the same factor,
    // so visibleSum is the visible share of the whole. With no weight at all the scale is 0, which
    // avoids a division by zero.
    const float scale = rawSum > 0.0f ? 1.0f / rawSum : 0.0f;
    for (int32_t i = 0; i < pass.count; ++i) {
        pass.points[i].probability *= scale;
        pass.points[i].visibleProbability *= scale;
        pass.probabilitySum += pass.points[i].probability;
        pass.visibleSum += pass.points[i].visibleProbability;
    }
    pass.maxProbability *= scale;
    pass.minProbability *= scale;
}

// ---------------------------------------------------------------------------------------------------

float AiTrafficSpawner::NextReal() { return ::NextReal(seed); }

// Starts from a fixed seed and copies the intervals and the visible ratio from the config. A
// second call does nothing until Term has cleared the flag, so it does not pick up changed
// settings.
void AiTrafficSpawner::Init() {
    if (initialised) {
        return;
    }
    focusPosition = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    focusVelocity = qvMathVec{};
    focusRoad.Reset();
    pass.count = 0;
    seed = kSpawnerInitSeed;
    const AiConfig& config = GetAIService().config;
    spawnRadius = GetAiPool().spawnDistances.minDistance;
    visibleRatio = config.spawn[0];
    intervalMin = config.spawn[1];
    intervalMax = config.spawn[2];
    currentInterval = 0.1f;
    // A negative time means no decision yet: TrafficStep then starts its wait from its own time,
    // so the first decision comes after one interval.
    lastDecisionTime = -1.0f;
    lastLeastVisibleTime = lastGroupTime = GetTimer().scaledTotalTime;
    hasViewA = hasViewB = false;
    decisions = leastVisibleRemovals = 0;
    currentZone = 0;
    initialised = true;
}

void AiTrafficSpawner::Term() {
    pass.count = 0;
    initialised = false;
}

void AiTrafficSpawner::ResetVisibilityMeasures() {
    estimatedStatistic = AiRollingAverages{};
    realStatistic = AiRollingAverages{};
}

void AiTrafficSpawner::UpdateViews() {
    // The cameras move inside the physics sub-steps: the view is copied under "PhysicsLock".
    qvSysMutexLock hold(GetPhysicsService().lock);
    const CCameraBase* current = GetCameraService().GetCurrentCamera();
    // Cameras of type 1 or 2 do not replace a view already held, so the last copy stays in use;
    // they are copied only when there is none.
    if (current && !((current->Type == 1 || current->Type == 2) && hasViewA)) {
        viewA = *current;
        hasViewA = true;
    } else if (!current) {
        hasViewA = false;
    }
    hasViewB = false;  // the environment-map and rear-view views are the renderer's, none yet
}

// The focus is the centre of the insertion circle. It follows the player's car unless cameraFocus
// is set; otherwise it sits at view A with no speed and no road, and without a view it keeps its
// last place.
void AiTrafficSpawner::UpdateFocus() {
    GServiceCarState* cars = GetCarStateServicePtr();
    CarState* player = cars ? cars->GetPlayerCarState() : nullptr;
    if (player && !cameraFocus) {
        focusPosition = AiCarWorldMatrix(*player).row[3];
        const qvPhysVehicle* physics = player->GetPhysVehicle();
        focusVelocity = physics ? physics->readBackVelocity : qvMathVec{};
        focusVelocity.y = 0.0f;
        const CarLocalisation& loc = player->localisation;
        // loc.road is used as a road id only when the flags say the car is on a road. In the other
        // cases there is no focus road, and no point gets the focus factor.
        CRoad* road = (loc.flags & kCarLocalisationCodeMask) == kCarLocalisationOnRoad
                          ? GetAIService().roadGraph.GetRoad(loc.road)
                          : nullptr;
        CRoadData* data = road ? road->GetData() : nullptr;
        if (data) {
            CRoadPos position;
            // The place on the road is the middle of the two along values, so 40 and 44 give 42.
            CRoad::UToSegmentPos(data, 0.5f * (loc.along[0] + loc.along[1]), &position);
            position.SetDirection((loc.flags & kCarLocalisationDirectionBit) != 0 ? 1 : 0, true);
            focusRoad = position;
        } else {
            focusRoad.Reset();
        }
        return;
    }
    focusVelocity = qvMathVec{};
    focusRoad.Reset();
    if (hasViewA) {
        focusPosition = viewA.Position();
    }
}

// Takes the zone with the most road length inside the circle, the lowest number on a tie. Update
// calls this before InsertionPass, so the lengths are those of the previous pass.
void AiTrafficSpawner::UpdateZone() {
    int32_t best = 0;
    for (int32_t z = 1; z < kAiZoneCount; ++z) {
        if (std::max(pass.zoneLengths[z], 0.0f) > std::max(pass.zoneLengths[best], 0.0f)) {
            best = z;
        }
    }
    if (best >= GetAIService().config.nbZones) {
        best = 0;
    }
    if (best != currentZone) {
        currentZone = best;
        GetAiPool().templates.ApplyZoneWeights(GetAIService().config.zones[currentZone]);
    }
}

// Refreshes one vehicle's score and, as a side effect, counts it in visibleTraffic when view A
// sees it, whatever its kind. Only lastSeen[0] is written here; lastSeen[1] is just read.
float AiTrafficSpawner::EstimateVisibility(CAiVehicle& vehicle, float t) {
    CarState* car = vehicle.car;
    if (!car) {
        return 0.0f;
    }
    const qvMathVec position = AiCarWorldMatrix(*car).row[3];
    if (hasViewA) {
        qvMathVec centre;
        float radius = 0.0f;
        car->GetBoundingSphere(centre, radius);
        if (car->IsInView(viewA, radius, &position)) {
            vehicle.lastSeen[0] = t;
            ++visibleTraffic;
        }
    }
    const float d = hasViewA ? Distance2D(viewA.Position(), position) : 0.0f;
    const float visibilityDistance = GetAIService().config.culling[2];
    vehicle.visibility = AiVisibilityScore(t, vehicle.lastSeen[0], vehicle.lastSeen[1], fadeA, fadeB, hasViewA, d,
                                           visibilityDistance);
    return vehicle.visibility;
}

void AiTrafficSpawner::VisibilityPass(float t) {
    AiPool& pool = GetAiPool();
    visibleTraffic = 0;
    // The wanted number dates from the last decision, so it is held to the pool's present maximum.
    wantedVisibleTraffic = std::min(wantedVisibleTraffic, pool.MaxTraffic());
    actualTraffic = 0;
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        CAiVehicle& vehicle = AiPool::SlotVehicle(i);
        if (pool.slots[i].used && vehicle.attached && vehicle.kind == VEH_TRAFFIC) {
            ++actualTraffic;
            EstimateVisibility(vehicle, t);
            vehicle.reallyVisible = 1;  // the real test with physics rays is a debug switch, not built
        }
    }
    // With no traffic the sample is 0, which avoids a division by zero.
    const float fraction = actualTraffic > 0 ? static_cast<float>(visibleTraffic) / static_cast<float>(actualTraffic) : 0.0f;
    estimatedStatistic.AddSample(fraction, t);
    // The other vehicles' visibility does not count toward the visible traffic.
    const int32_t counted = visibleTraffic;
    for (int32_t i = 0; i < pool.activeCount; ++i) {
        if (pool.active[i] && pool.active[i]->kind != VEH_TRAFFIC) {
            EstimateVisibility(*pool.active[i], t);
        }
    }
    // EstimateVisibility has raised the counter for the other kinds too, so the traffic count
    // saved above is put back.
    visibleTraffic = counted;
}

void AiTrafficSpawner::InsertionPass() {
    AiInsertionInput input;
    input.focus = focusPosition;
    input.radius = spawnRadius;
    input.focusRoad = focusRoad.road ? &focusRoad : nullptr;
    input.view = hasViewA ? &viewA : nullptr;
    input.isLoaded = IsAreaLoadedInWorld;
    input.zoneAt = TrafficZoneAt;
    AiRunInsertionPass(GetAIService().roadGraph, input, &pass);
}

// Asks the pool to remove the vehicle with the lowest score. Candidates are attached, removable
// and have planValue 0; their kind is not tested. On a tie the lower slot goes.
bool AiTrafficSpawner::RemoveLeastVisible(float t, const char* reason) {
    AiPool& pool = GetAiPool();
    CAiVehicle* least = nullptr;
    // AiVisibilityScore gives at most 5, so this start value lets the first candidate through.
    float lowest = 1000.0f;
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        CAiVehicle& vehicle = AiPool::SlotVehicle(i);
        if (!pool.slots[i].used || !vehicle.attached || vehicle.planValue != 0 || !vehicle.removable) {
            continue;
        }
        if (vehicle.visibility < lowest) {
            lowest = vehicle.visibility;
            least = &vehicle;
        }
    }
    // The lowest score may still belong to a car in plain view. At or above the limit nothing is
    // removed, and the time of the last removal stays.
    if (!least || !(least->visibility < kAiLeastVisibleLimit)) {
        return false;
    }
    pool.RequestRemoval(least, reason);
    lastLeastVisibleTime = t;
    ++leastVisibleRemovals;
    return true;
}

// Makes at most one decision per interval, and each ends in one removal, one spawn attempt or
// nothing. It waits while the templates are not ready or a creation is still loading.
void AiTrafficSpawner::TrafficStep(float t) {
    AiPool& pool = GetAiPool();
    if (!pool.TemplatesReady() || pool.IsCreationLoading()) {
        return;
    }
    // A first call and a clock that went back both start the wait from now; the old time would
    // otherwise block decisions until the clock had caught up.
    if (lastDecisionTime < 0.0f || lastDecisionTime > t) {
        lastDecisionTime = t;
    }
    if (!(t > lastDecisionTime + currentInterval)) {
        return;
    }
    lastDecisionTime = t;
    // The next wait is drawn between the limits: 1 s to 3 s with a draw of 0.5 gives 2 s. It is
    // drawn even when the decision then leads to nothing.
    currentInterval = intervalMin + (intervalMax - intervalMin) * NextReal();
    ++decisions;
    const AiConfig& config = GetAIService().config;
    const bool forced = config.police.PoliceForceDensity || pool.policeSpecial;
    const float density = pool.denseTraffic ? 4.0f : config.zones[currentZone].trafficPerLaneKm;
    const int32_t policeCount = pool.ListCount(VEH_POLICE);
    const AiWantedTraffic wanted = AiComputeWantedTraffic(forced, pool.MaxTraffic(), pool.MaxPolice(), policeCount,
                                                          config.vehicleMaxCount, visibleRatio, pass.laneLength, density);
    wantedTraffic = wanted.wanted;
    wantedVisibleTraffic = wanted.wantedVisible;
    // After a clock that went back, the last removal is placed one spacing ago, so the next
    // removal need not wait out a full spacing again.
    if (lastLeastVisibleTime > t) {
        lastLeastVisibleTime = t - kAiLeastVisibleSpacing;
    }
    const int32_t templateCars = pool.CountTraffic();
    const int32_t templateMax = config.vehicleMaxCount;
    // There is no room for another car but too few are in view, and a visible point exists: the
    // least visible car is given up so that a later decision can spawn one in view.
    if (visibleTraffic < wantedVisibleTraffic && (templateCars >= templateMax || actualTraffic >= wantedTraffic) &&
        actualTraffic > 0 && pass.visibleSum > 0.0f && std::fabs(t - lastLeastVisibleTime) > kAiLeastVisibleSpacing) {
        RemoveLeastVisible(t, kAiLeastVisibleReason);
        return;
    }
    // One template car's room stays free while the police manager may ask for a car.
    const AiCopMng& cops = GetAiCopMng();
    int32_t limit = templateMax;
    if (limit > 0 && (cops.CanSpawnRoadBlock() || cops.CanSpawnPolice())) {
        --limit;
    }
    // This bound is the room for template cars; the next one is the number wanted for the roads
    // around.
    if (templateCars >= limit) {
        return;
    }
    if (templateCars >= wantedTraffic) {
        return;
    }
    // The police missing beside the traffic, and the traffic missing beside the cars driving their lanes
    // (police among them): a police car may fill the gap.
    const int32_t driving = pool.ListCount(kAiListLocomotionFirst + kAiLocoPidValue);
    // With 4 police allowed, 1 present, 10 traffic cars and 8 driving, the deficit is 4 - 1 - 2 =
    // 1: traffic not yet driving is held against it. With 12 wanted, the traffic deficit is 12 - 8
    // = 4.
    const int32_t policeDeficit = pool.MaxPolice() - policeCount - std::max(0, pool.ListCount(VEH_TRAFFIC) - driving);
    const int32_t trafficDeficit = wantedTraffic - driving;
    const bool police = AiChoosesPolice(policeDeficit, trafficDeficit, forced, config.police.PoliceSpawnProba,
                                        [](void* p) { return static_cast<AiPool*>(p)->NextRandom(); }, &pool);
    bool served[kAiZoneCount];
    int32_t loaded[kAiTemplateCapacity] = {};
    const int32_t loadedCount = pool.templates.LoadedIds(loaded, kAiTemplateCapacity);
    const bool allServed = AiServedZones(config, loaded, loadedCount, pool.denseTraffic, served);
    int32_t pick = -1;
    // Points in view are tried first when visible cars are short or a police car is due.
    if ((visibleTraffic < wantedVisibleTraffic || police) && pass.count > 0 && pass.visibleSum > 0.0f) {
        pick = AiPickInsertionPoint(pass.points, pass.count, true, pass.visibleSum, served, allServed, NextReal());
    }
    if (pick < 0) {
        // Falls back to the plain weights, in view or not, with a draw of its own.
        pick = AiPickInsertionPoint(pass.points, pass.count, false, pass.visibleSum, served, allServed, NextReal());
    }
    if (pick >= 0) {
        pool.SpawnTrafficAt(pass.points[pick].position, police);
    }
}

bool AiChoosesPolice(int32_t policeDeficit, int32_t trafficDeficit, bool forced, float spawnProba,
                     float (*draw)(void* user), void* user) {
    if (policeDeficit <= 0 || trafficDeficit <= 0) {
        return false;
    }
    if (forced && policeDeficit >= trafficDeficit) {
        return true;
    }
    return draw(user) < spawnProba;
}

// The order counts: the focus may fall back on the copied view, the radius needs the focus speed,
// and TrafficStep needs this update's visible count and points. A dt of zero or less, or a graph
// without roads, leaves everything as it was.
void AiTrafficSpawner::Update(float dt, float t) {
    if (!(dt > 0.0f) || GetAIService().roadGraph.GetRoadCount() == 0) {
        return;
    }
    UpdateViews();
    UpdateFocus();
    const float speed = std::hypot(focusVelocity.x, focusVelocity.z);
    spawnRadius = AiSpawnRadius(speed, GetAiPool().spawnDistances);
    UpdateZone();
    VisibilityPass(t);
    InsertionPass();
    PoliceStep(t);
    TrafficStep(t);
}

// Spawns one car at once from the points of the last pass, without TrafficStep's interval, its
// limits on the number of cars or its preference for points in view. False when no point could be
// picked or the pool makes no car.
bool AiTrafficSpawner::DebugSpawn() {
    bool served[kAiZoneCount];
    int32_t loaded[kAiTemplateCapacity] = {};
    const int32_t loadedCount = GetAiPool().templates.LoadedIds(loaded, kAiTemplateCapacity);
    const bool allServed = AiServedZones(GetAIService().config, loaded, loadedCount, GetAiPool().denseTraffic, served);
    const int32_t pick = AiPickInsertionPoint(pass.points, pass.count, false, pass.visibleSum, served, allServed, NextReal());
    return pick >= 0 && GetAiPool().SpawnTrafficAt(pass.points[pick].position);
}

// Prints the figures left by the last update beside the pool's present counts; nothing is measured
// anew.
void AiTrafficSpawner::PrintDebug() const {
    qvDebug& out = qvDebugGetLibrary();
    const AiPool& pool = GetAiPool();
    const AiConfig& config = GetAIService().config;
    qvDebugPrintLine(out, "%d possible insertion points", pass.count);
    qvDebugPrintLine(out, "Total proba: %.3f  visible: %.3f", static_cast<double>(pass.probabilitySum),
                     static_cast<double>(pass.visibleSum));
    if (pass.maxProbability >= pass.minProbability) {
        qvDebugPrintLine(out, "Min/Max proba at an intersection: %.3f/%.3f", static_cast<double>(pass.minProbability),
                         static_cast<double>(pass.maxProbability));
    } else {
        qvDebugPrintLine(out, "Min/Max proba at an intersection: -/-");
    }
    const int32_t traffic = pool.CountTraffic();
    qvDebugPrintLine(out, "Current/Max (All Traffic Rsc): %d/%d", traffic, config.vehicleMaxCount);
    qvDebugPrintLine(out, "Current/Max (Traffic): %d/%d  (%d police, %d other)", traffic, pool.MaxTraffic(), 0,
                     traffic);
    qvDebugPrintLine(out, "Current/Max (Police): %d/%d", pool.ListCount(VEH_POLICE), pool.MaxPolice());
    qvDebugPrintLine(out, "Current/Max (PoliceDam): %d/%d", pool.ListCount(VEH_POLICE_DAM), config.PoliceDamMaxCount);
    CAiVehicle* parked[kAiListCapacity];
    qvDebugPrintLine(out, "Current/Max (Parked): %d/%d", pool.GetList(VEH_PARKED, parked), config.parkedMaxCount);
    qvDebugPrintLine(out, "%s", "");
    qvDebugPrintLine(out, "Actual/Wanted (Traffic): %d/%d", actualTraffic, wantedTraffic);
    qvDebugPrintLine(out, "Actual/Wanted (Visible Traffic): %d/%d", visibleTraffic, wantedVisibleTraffic);
    qvDebugPrintLine(out, "%s", "");
    qvDebugPrintLine(out, "Total Length of Roads inside: %d", static_cast<int>(pass.roadLength));
    qvDebugPrintLine(out, "Lane Length of Roads inside: %d", static_cast<int>(pass.laneLength));
    for (int32_t z = 0; z < kAiZoneCount; ++z) {
        qvDebugPrintLine(out, "Length Inside Zone %d: %d meters", z, static_cast<int>(pass.zoneLengths[z]));
    }
    qvDebugPrintLine(out, "Online: no");
    qvDebugPrintLine(out, "----------------------------------");
    estimatedStatistic.PrintHeader();
    estimatedStatistic.PrintLine("Estim. Traffic Visib.");
    if (realVisibilityTest) {
        realStatistic.PrintLine("Real Traffic Visib.   ");
    } else {
        qvDebugPrintLine(out, "No Real Visibility Computation");
    }
}
