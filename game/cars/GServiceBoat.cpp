/*
 * Sails boats along paths with stops and reversing points, and lets a nearby boat sound from time
 * to time. Path definitions from the banks become curves whose nodes come from one shared pool,
 * and each boat gets a shifted curve of its own from that pool. In an update a boat first moves
 * along its nodes, then its place becomes a matrix for the entity, and the sound comes last so
 * that it uses the new positions. A single emitter serves all boats. Emptying the pool invalidates
 * the curves, so that goes together with dropping the paths.
 */
#include "cars/GServiceBoat.h"

#include <cmath>

#include "audio/GSAudio.h"
#include "frame/GGameLibrary.h"
#include "qvAudio/qvAudioStereoPipeline.h"
#include "qvMath/CRandom.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/Entity.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBoatPath.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCTypeCode.h"

namespace {

constexpr char kBoatSoundClient[] = "ClientBoat";
constexpr float kBoatClipNear = 50.0f;
constexpr float kBoatRefraction = 0.8f;

float Unit() { return CRandom::Shared().GetUnit(); }

// Between spacingMin and spacingMax: with 100 and 300, a draw of 0.5 gives 200.
float Spacing(const SCBoatPath& definition) {
    return definition.spacingMin + Unit() * (definition.spacingMax - definition.spacingMin);
}

}  // namespace

GServiceBoat& GetBoatService() {
    static GServiceBoat service;
    return service;
}

float GServiceBoat::DrawSoundInterval() {
    // Both values become floats before the division, since an integer division would drop the
    // fraction. The result runs from the minimum to the minimum plus the span.
    return static_cast<float>(qvCRand()) / static_cast<float>(kCRandMax) * kBoatSoundIntervalSpan + kBoatSoundIntervalMin;
}

bool GServiceBoat::Init(GApplication* app) {
    pathCount = 0;
    soundTimer = 0.0f;
    nextSoundTime = DrawSoundInterval();
    soundPipeline = GetAudioService().GetStereoPipeline(kBoatSoundClient);
    emitter = AmbientEmitter{};
    emitter.clipNear = kBoatClipNear;
    emitter.clipFar = kBoatSoundRange;
    emitter.refraction = kBoatRefraction;
    soundBoat = nullptr;
    // The pool has to be empty before BuildPaths, which takes nodes from it for paths and boats.
    pool.Reset();
    BuildPaths(GetSCBankList());
    return GService::Init(app);
}

void GServiceBoat::BuildPaths(const SCBankList& banks) {
    // SpawnBoats picks its templates from the sorted lists, so the sort comes before any path is
    // built.
    GetScenaricService().vehiclePicker.Sort(banks);
    for (int32_t slot = 0; slot < kSCBankListCapacity; ++slot) {
        const SCBank* bank = banks.GetSlot(slot);
        for (int32_t i = 0; bank && i < bank->GetObjectCount() && pathCount < kBoatMaxPaths; ++i) {
            const Entity* object = bank->GetObject(i);
            if (object && object->GetTypeCode() == kSCTypeBoatPath) {
                const auto* definition = static_cast<const SCBoatPath*>(object);
                // Only the lower limit is tested here; the upper one depends on the free nodes and
                // is left to BuildPath.
                if (definition->count >= kBoatMinPathPoints) {
                    BuildPath(*definition);
                }
            }
        }
    }
}

// The node pool is checked before a path is built: what does not fit is skipped.
bool GServiceBoat::BuildPath(const SCBoatPath& definition) {
    // Asks for two nodes per control point, so a path of 10 points needs 20 free ones. Boats of
    // earlier paths draw on the same pool, so the order of the definitions decides which paths
    // still fit.
    if (pool.Free() < 2 * definition.count) {
        QV_LOG_WARN(g_gameLibrary, "GServiceBoat: kBoatNodePoolSize=%d nodes used, a path of %d points is skipped",
                    kBoatNodePoolSize, definition.count);
        return false;
    }
    BoatPathRecord& path = paths[pathCount];
    // The slot is claimed only by the increment below. A path that fails to compute leaves it to
    // the next definition.
    path = BoatPathRecord{};
    path.definition = &definition;
    for (int32_t i = 0; i < definition.count; ++i) {
        const SCBoatPathPoint& point = definition.points[i];
        const qvMathVec position = point.object ? point.object->GetPosition() : qvMathVec(0.0f, 0.0f, 0.0f, 1.0f);
        path.curve.AppendPoint(pool, position, point.kind, point.value);
    }
    if (!path.curve.Compute(definition.loop)) {
        QV_LOG_WARN(g_gameLibrary, "GServiceBoat: the path \"%s\" is too short to sail",
                    definition.name ? definition.name : "");
        return false;
    }
    ++pathCount;
    SpawnBoats(path);
    return true;
}

// Each control point moved by up to half a unit of its object's box, at the object's height.
bool GServiceBoat::BuildBoatCurve(const BoatPathRecord& path, Boat& boat) {
    const SCBoatPath& definition = *path.definition;
    if (pool.Free() < 2 * definition.count) {
        QV_LOG_WARN(g_gameLibrary, "GServiceBoat: kBoatNodePoolSize=%d nodes used, a boat is skipped",
                    kBoatNodePoolSize);
        return false;
    }
    for (int32_t i = 0; i < definition.count; ++i) {
        const SCBoatPathPoint& point = definition.points[i];
        qvMathVec position(0.0f, 0.0f, 0.0f, 1.0f);
        if (point.object) {
            // Separate variables fix the order of the three draws. As arguments of one call they
            // could be evaluated in any order, and the same random sequence could give different
            // points.
            const float u1 = Unit() - 0.5f;
            const float u2 = Unit() - 0.5f;
            const float u3 = Unit() - 0.5f;
            position = qvMathMat44TransformPoint(qvMathVec(u1, u2, u3, 1.0f), point.object->matrix);
            // Height comes from the object itself, so neither the random offset nor a tilted box
            // lifts or sinks the boat.
            position.y = point.object->GetPosition().y;
        }
        boat.curve.AppendPoint(pool, position, point.kind, point.value);
    }
    boat.curve.Compute(definition.loop);
    // Done after Compute, because SpawnBoats sets t as a fraction of the path's length, not of
    // this curve's, and looks it up in the boat's knots.
    boat.curve.TakeKnots(path.curve);
    return true;
}

void GServiceBoat::SpawnBoats(BoatPathRecord& path) {
    const SCBoatPath& definition = *path.definition;
    const float length = path.curve.length;
    // Boats stand one random spacing apart, and the first is one spacing from the start. None is
    // placed within spacingMin of the end.
    float x = Spacing(definition);
    while (path.boatCount < kBoatMaxPerPath && x < length - definition.spacingMin) {
        if (definition.boatKind >= static_cast<uint32_t>(kBoatPickerKinds)) {
            return;
        }
        const SCPickerList<Entity*>& list = GetScenaricService().vehiclePicker.boats[definition.boatKind];
        if (list.count == 0) {
            return;
        }
        int32_t index = static_cast<int32_t>(Unit() * static_cast<float>(list.count));
        index = index < 0 ? 0 : (index >= list.count ? list.count - 1 : index);
        // Prepared in the next slot but not counted until it has both a curve and an entity, so
        // the other loops do not see a half-built boat.
        Boat& boat = path.boats[path.boatCount];
        boat = Boat{};
        if (!BuildBoatCurve(path, boat)) {
            // Gives up on the whole path: nothing returns nodes to the pool during this loop, so
            // another try would fail as well.
            return;
        }
        boat.entity = actors.CreateObject(list.members[index], nullptr);
        if (!boat.entity) {
            return;
        }
        boat.cruiseSpeed = definition.cruiseSpeed;
        boat.t = x / length;
        boat.node = 0;
        // Finds the last even-numbered node whose knot is not past t. With knots 0.25, 0.5 and
        // 0.75 at nodes 2, 4 and 6, a t of 0.6 gives node 4. Move steps on from there if that node
        // does not hold the boat.
        for (int32_t i = 2; i < boat.curve.nodeCount; i += 2) {
            if (boat.curve.knots[i] > boat.t) {
                break;
            }
            boat.node = i;
        }
        ++path.boatCount;
        x += Spacing(definition);
    }
}

void Boat::Move(float dt) {
    if (curve.length <= 0.0f || curve.nodeCount == 0) {
        return;
    }
    // Time spent at the current node; it goes back to zero when the node changes.
    wait += dt;
    const BoatNode& current = *curve.nodes[node];
    const int32_t nextIndex = (node + 1) % curve.nodeCount;
    const BoatNode& next = *curve.nodes[nextIndex];
    float target = cruiseSpeed;
    if (current.type == kBoatNodeStop) {
        target = 0.0f;
    } else if (next.type == kBoatNodeStop || next.type == kBoatNodeReverse) {
        const float span = curve.knots[node + 1] - curve.knots[node];
        // Share of the stretch already covered. A stretch without length counts as finished, which
        // avoids dividing by zero.
        const float f = span > 0.0f ? (t - curve.knots[node]) / span : 1.0f;
        // Slows gently at first and harder near the node: at a cruise speed of 10, halfway gives
        // 7.5 and nine tenths give 1.9. The minimum below keeps the boat moving until it gets
        // there.
        target = (1.0f - f * f) * cruiseSpeed;
        target = target < kBoatMinSlowSpeed ? kBoatMinSlowSpeed : target;
    }
    const float step = kBoatAcceleration * dt;
    speed = speed < target ? (speed + step > target ? target : speed + step)
                           : (speed - step < target ? target : speed - step);
    t += speed * dt / curve.length;
    // The excess is dropped, so a new lap begins exactly at the start of the curve.
    if (t >= 1.0f) {
        t = 0.0f;
    }
    // Steps forward until a node holds the boat, which may pass several short ones in one frame.
    // The limit of one lap ends the loop when no node holds.
    for (int32_t passes = 0; passes < curve.nodeCount; ++passes) {
        const BoatNode& at = *curve.nodes[node];
        bool holds = false;
        if (at.type == kBoatNodeSegment) {
            // The end knot belongs to the next node, so two neighbouring segments never both hold
            // the same t.
            holds = t >= curve.knots[node] && t < curve.knots[node + 1];
        } else if (at.type == kBoatNodeStop) {
            // A stop of 5 s is left on the first frame whose wait exceeds 5. Node types other than
            // segment and stop never hold and are passed at once.
            holds = wait <= at.stopTime;
        }
        if (holds) {
            break;
        }
        node = (node + 1) % curve.nodeCount;
        wait = 0.0f;
        if (curve.nodes[node]->type == kBoatNodeStop) {
            // The approach slows only to the minimum speed, so the rest is removed on arrival.
            speed = 0.0f;
            break;
        }
    }
}

void Boat::Frame(qvMathMatrix& m) const {
    qvMathVec position;
    qvMathVec tangent;
    const BoatNode& at = *curve.nodes[node];
    if (at.type == kBoatNodeStop) {
        // A stop has no stretch of its own to evaluate, so the boat takes the position and
        // direction at the start of the next node's segment.
        const int32_t segment = (node + 1) % curve.nodeCount;
        qvMathBezierEvaluate(curve.nodes[segment]->segment, 0.0f, position);
        qvMathBezierTangent(curve.nodes[segment]->segment, 0.0f, tangent);
    } else {
        curve.Evaluate(t, position, tangent);
    }
    if (curve.nodes[(node + 1) % curve.nodeCount]->type == kBoatNodeReverse) {
        // On the way to a reversing point the boat sails stern first: the position still follows
        // the curve while the heading is turned round.
        tangent = qvMathVec3Negate(tangent);
    }
    const qvMathVec up(0.0f, 1.0f, 0.0f, 0.0f);
    const qvMathVec side = qvMathVecNormalize(qvMathVec3Cross(up, tangent));
    const qvMathVec newUp = qvMathVecNormalize(qvMathVec3Cross(tangent, side));
    m.row[0] = qvMathVec(side.x, side.y, side.z, 0.0f);
    m.row[1] = qvMathVec(newUp.x, newUp.y, newUp.z, 0.0f);
    m.row[2] = qvMathVec(tangent.x, tangent.y, tangent.z, 0.0f);
    m.row[3] = qvMathVec(position.x, position.y, position.z, 1.0f);
}

void GServiceBoat::Update(float dt, float t) {
    (void)t;
    for (int32_t p = 0; p < pathCount; ++p) {
        for (int32_t b = 0; b < paths[p].boatCount; ++b) {
            Boat& boat = paths[p].boats[b];
            boat.Move(dt);
            qvMathMatrix m;
            boat.Frame(m);
            if (boat.entity) {
                boat.entity->SetMatrixAndPhysics(m, true);
            }
        }
    }
    // Follows the boat loop so that the actors are updated with this frame's matrices already in
    // place.
    actors.Update(dt, t);
    UpdateSound(dt);
}

const Boat* GServiceBoat::FindSoundBoat(const qvMathVec& listener) const {
    const Boat* nearest = nullptr;
    // Starting from the squared range leaves out boats farther away and needs no square root.
    // Height is ignored: an offset of 30 in x and 40 in z gives 2500, whatever y is.
    float best = kBoatSoundRange * kBoatSoundRange;
    for (int32_t p = 0; p < pathCount; ++p) {
        for (int32_t b = 0; b < paths[p].boatCount; ++b) {
            const Boat& boat = paths[p].boats[b];
            if (!boat.entity || !boat.entity->HasSoundSample()) {
                continue;
            }
            const qvMathVec at = boat.entity->GetPosition();
            const float dx = at.x - listener.x;
            const float dz = at.z - listener.z;
            const float d2 = dx * dx + dz * dz;
            if (d2 < best) {
                best = d2;
                nearest = &boat;
            }
        }
    }
    return nearest;
}

void GServiceBoat::UpdateSound(float dt) {
    soundTimer += dt;
    if (soundTimer >= nextSoundTime) {
        qvMathVec listener;
        // Without a listener or a boat in range nothing starts, yet the timer restarts below, so
        // the next try waits for a full new interval.
        const Boat* nearest = GetAmbientListener(listener) ? FindSoundBoat(listener) : nullptr;
        if (nearest) {
            soundBoat = nearest;
            emitter.source = nearest->entity;
            emitter.position = nearest->entity->GetPosition();
            emitter.volume = 1.0f;
            emitter.pitch = static_cast<float>(qvCRand()) / static_cast<float>(kCRandMax) * kBoatPitchSpan + kBoatPitchMin;
            emitter.Play(kBoatSoundFadeIn);
        }
        soundTimer = 0.0f;
        nextSoundTime = DrawSoundInterval();
    }
    // Runs on every frame, not only when a sound starts, so a sound in progress moves with its
    // boat.
    if (soundBoat && soundBoat->entity) {
        emitter.position = soundBoat->entity->GetPosition();
        emitter.volume = 1.0f;
    }
}

void GServiceBoat::Draw() { actors.Draw(nullptr); }

void GServiceBoat::SetVisible(bool show) {
    for (int32_t p = 0; p < pathCount; ++p) {
        for (int32_t b = 0; b < paths[p].boatCount; ++b) {
            if (Entity* entity = paths[p].boats[b].entity) {
                entity->flags = show ? entity->flags | kSCEntityVisible : entity->flags & ~kSCEntityVisible;
            }
        }
    }
}

int32_t GServiceBoat::GetBoatCount() const {
    int32_t count = 0;
    for (int32_t p = 0; p < pathCount; ++p) {
        count += paths[p].boatCount;
    }
    return count;
}

Entity* GServiceBoat::GetBoatEntity(int32_t index) const {
    for (int32_t p = 0; p < pathCount && index >= 0; ++p) {
        // Treats the boats of all paths as one list. With 3 and 2 boats, index 4 becomes 1 on the
        // second path; index 5 runs past the end and gives null, as does a negative index.
        if (index < paths[p].boatCount) {
            return paths[p].boats[index].entity;
        }
        index -= paths[p].boatCount;
    }
    return nullptr;
}

void GServiceBoat::Term() {
    for (int32_t p = 0; p < pathCount; ++p) {
        // Counts go to zero before the nodes and entities they refer to are given up.
        paths[p].boatCount = 0;
    }
    pathCount = 0;
    pool.Reset();
    actors.Exit();
    emitter.Stop();
    // Points into the path records, so it must not outlive them.
    soundBoat = nullptr;
    if (soundPipeline) {
        GetAudioService().ReleasePipeline(soundPipeline);
        // Cleared so that a second Term does not release the pipeline again.
        soundPipeline = nullptr;
    }
    GService::Term();
}
