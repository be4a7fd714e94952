/*
 * Moves aircraft along looping paths and lends them to a cinematic on the way. At start-up the
 * path definitions found in the banks become path records, and each record is filled with entities
 * at random intervals that fly their own variant of the curve. An update advances t, a fraction of
 * the path length, and turns it into a matrix with bank and pitch for the entity. The counter in
 * the path record links aircraft and cinematic: the aircraft change it first, then the pause
 * decision reads it. Term drops the records and releases the sound pipeline.
 */
#include "cars/GServiceAircraft.h"

#include <cmath>

#include "audio/GSAudio.h"
#include "qvAudio/qvAudioStereoPipeline.h"
#include "qvMath/CRandom.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "scenaric/Entity.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCAircraftPath.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCTypeCode.h"

namespace {

// One set of hooks serves all paths. A pointer in it may be null, so each is tested before it is
// called.
AircraftCinematicHooks g_cinematics;
constexpr char kAircraftSoundClient[] = "ClientAircraft";

float Unit() { return CRandom::Shared().GetUnit(); }

float Spacing(const SCAircraftPath& definition) {
    return definition.spacingMin + Unit() * (definition.spacingMax - definition.spacingMin);
}

// Keeps the fraction, so 1.25 becomes 0.25. Exactly 1 stays 1, and negative values pass through
// unchanged.
float Wrap(float t) { return t > 1.0f ? t - std::floor(t) : t; }

bool CinematicPlaying(Entity* cinematic) { return cinematic && g_cinematics.isPlaying && g_cinematics.isPlaying(cinematic); }

// The frame of a position and a unit direction with the world's up.
void MakeFrame(const qvMathVec& position, const qvMathVec& forward, qvMathMatrix& m) {
    const qvMathVec up(0.0f, 1.0f, 0.0f, 0.0f);
    // The direction must not be vertical: its cross product with up would be zero and give no side
    // axis.
    const qvMathVec side = qvMathVecNormalize(qvMathVec3Cross(up, forward));
    const qvMathVec newUp = qvMathVecNormalize(qvMathVec3Cross(forward, side));
    m.row[0] = qvMathVec(side.x, side.y, side.z, 0.0f);
    m.row[1] = qvMathVec(newUp.x, newUp.y, newUp.z, 0.0f);
    m.row[2] = qvMathVec(forward.x, forward.y, forward.z, 0.0f);
    m.row[3] = qvMathVec(position.x, position.y, position.z, 1.0f);
}

// The signed horizontal angle from one direction to another.
float HorizontalAngle(const qvMathVec& from, const qvMathVec& to) {
    // Cross and dot product of the x and z parts go into atan2, so the vectors need not have unit
    // length. From +x to +z this is atan2(1, 0), about 1.57.
    return std::atan2(from.x * to.z - from.z * to.x, from.x * to.x + from.z * to.z);
}

// Moves by at most step and stops on the target instead of passing it: from 0.35 towards 0.4 with
// step 0.1 the result is 0.4.
float MoveToward(float value, float target, float step) {
    return value < target ? (value + step > target ? target : value + step)
                          : (value - step < target ? target : value - step);
}

}  // namespace

GServiceAircraft& GetAircraftService() {
    static GServiceAircraft service;
    return service;
}

void GServiceAircraft::SetCinematicHooks(const AircraftCinematicHooks& hooks) { g_cinematics = hooks; }

bool Aircraft::OnEvent(int32_t code) {
    // Clearing attached lets UpdateAircraft move the aircraft and write its matrix again. Other
    // codes have no effect.
    if (code == kAircraftEventCinematicEnded) {
        attached = false;
    }
    return true;
}

bool GServiceAircraft::Init(GApplication* app) {
    soundPipeline = GetAudioService().GetStereoPipeline(kAircraftSoundClient);
    pathCount = 0;
    BuildPaths(GetSCBankList());
    return GService::Init(app);
}

void GServiceAircraft::BuildPaths(const SCBankList& banks) {
    // The picker has to be sorted first, because SpawnAircraft draws its templates from it.
    GetScenaricService().vehiclePicker.Sort(banks);
    for (int32_t slot = 0; slot < kSCBankListCapacity; ++slot) {
        const SCBank* bank = banks.GetSlot(slot);
        for (int32_t i = 0; bank && i < bank->GetObjectCount() && pathCount < kAircraftMaxPaths; ++i) {
            const Entity* object = bank->GetObject(i);
            if (object && object->GetTypeCode() == kSCTypeAircraftPath) {
                const auto* definition = static_cast<const SCAircraftPath*>(object);
                // Tested here because BuildPath copies count points into a curve without a bounds
                // test of its own.
                if (definition->count >= kAircraftMinPathPoints && definition->count <= kAircraftCurveMaxPoints) {
                    BuildPath(*definition);
                }
            }
        }
    }
}

bool GServiceAircraft::BuildPath(const SCAircraftPath& definition) {
    // The next free slot is filled in place but belongs to the service only once pathCount goes
    // up. If the curve cannot be computed, the next definition reuses the slot.
    AircraftPathRecord& path = paths[pathCount];
    path = AircraftPathRecord{};
    path.definition = &definition;
    path.cinematic = definition.cinematic;
    uint32_t kinds[kAircraftPathMaxPoints] = {};
    for (int32_t i = 0; i < definition.count; ++i) {
        const SCAircraftPathPoint& point = definition.points[i];
        kinds[i] = point.kind;
        // A point without an object goes to the world origin instead of being dropped, so indices
        // match those of the definition.
        path.curve.points[i] = point.object ? point.object->GetPosition() : qvMathVec(0.0f, 0.0f, 0.0f, 1.0f);
    }
    path.curve.count = definition.count;
    path.k = AircraftFirstLegEnd(kinds, definition.count);
    path.start = path.curve.points[0];
    path.firstLegEnd = path.curve.points[path.k];
    const qvMathVec leg = qvMathVec3Sub(path.firstLegEnd, path.start);
    path.firstLegLength = std::sqrt(qvMathVec3DotScalar(leg, leg));
    if (!path.curve.Compute(path.k)) {
        return false;
    }
    path.curve.SetPitchKeys(path.pitchCurve, path.k);
    path.curve.SetSpeedKeys(path.speedCurve, path.k, definition.speedMin, definition.speedMax);
    ++pathCount;
    SpawnAircraft(path);
    return true;
}

void GServiceAircraft::SpawnAircraft(AircraftPathRecord& path) {
    const SCAircraftPath& definition = *path.definition;
    const float length = path.curve.length;
    // x is a distance along the path. With a length of 1000, spacings from 100 to 300 and a draw
    // of 0.5 each time, aircraft stand at 200, 400, 600 and 800; 1000 is past the limit of 900.
    float x = Spacing(definition);
    while (path.aircraftCount < kAircraftMaxPerPath && x < length - definition.spacingMin) {
        // An unknown kind, or an empty template list below, leaves the path without aircraft, but
        // the path stays registered.
        if (definition.aircraftKind >= static_cast<uint32_t>(kAircraftPickerKinds)) {
            return;
        }
        const SCPickerList<Entity*>& list = GetScenaricService().vehiclePicker.aircraft[definition.aircraftKind];
        if (list.count == 0) {
            return;
        }
        int32_t index = static_cast<int32_t>(Unit() * static_cast<float>(list.count));
        // With 4 templates a draw of 0.6 gives index 2. The clamp covers a draw of exactly 1,
        // which would give 4.
        index = index < 0 ? 0 : (index >= list.count ? list.count - 1 : index);
        Entity* entity = actors.CreateObject(list.members[index], nullptr);
        if (!entity) {
            // A failed creation leaves a gap: x still advances, and no aircraft slot is used up.
            x += Spacing(definition);
            continue;
        }
        Aircraft& aircraft = path.aircraft[path.aircraftCount++];
        aircraft = Aircraft{};
        aircraft.entity = entity;
        aircraft.t = x / length;
        aircraft.k = path.k;
        aircraft.emitter.looped = true;
        for (int32_t i = 0; i < definition.count; ++i) {
            const SCAircraftPathPoint& point = definition.points[i];
            qvMathVec position = path.curve.points[i];
            if (point.kind == 1 && point.object) {
                // Picks a random point in the object's box, -0.5 to 0.5 on each axis before its
                // matrix is applied, so aircraft of one path do not all fly the same line.
                const qvMathVec box(Unit() - 0.5f, Unit() - 0.5f, Unit() - 0.5f, 1.0f);
                position = qvMathMat44TransformPoint(box, point.object->matrix);
            } else if (point.kind == 2) {
                // With several points of this kind the last one counts; -1 means there is none.
                aircraft.kind2 = i;
            } else if (point.kind == 3) {
                aircraft.kind3 = i;
            }
            aircraft.curve.points[i] = position;
        }
        aircraft.curve.count = definition.count;
        aircraft.curve.Compute(path.k);
        aircraft.curve.SetSpeedKeys(aircraft.speedCurve, path.k, definition.speedMin, definition.speedMax);
        // Starting at the profile's speed for this place avoids an acceleration from zero in
        // mid-path.
        aircraft.speed = aircraft.speedCurve.Evaluate(aircraft.t);
        x += Spacing(definition);
    }
}

void GServiceAircraft::Update(float dt, float t) {
    actors.Update(dt, t);
    qvMathVec listener;
    const bool heard = GetAmbientListener(listener);
    for (int32_t p = 0; p < pathCount; ++p) {
        AircraftPathRecord& path = paths[p];
        for (int32_t i = 0; i < path.aircraftCount; ++i) {
            UpdateAircraft(path, path.aircraft[i], dt, heard ? &listener : nullptr);
        }
        // Runs after the path's aircraft, since they may have changed the counter in this frame.
        PauseCinematic(path);
    }
}

void GServiceAircraft::UpdateAircraft(AircraftPathRecord& path, Aircraft& aircraft, float dt,
                                      const qvMathVec* listener) {
    const float pathLength = path.curve.length;
    if (pathLength <= 0.0f || aircraft.curve.length <= 0.0f) {
        return;
    }
    aircraft.speed = MoveToward(aircraft.speed, path.speedCurve.Evaluate(aircraft.t), kAircraftAcceleration * dt);
    float ahead = 0.0f;
    // Speed is divided by the path length because t is a fraction: 50 units per second on 5000
    // units add 0.001 in 0.1 s. The value ahead lies one second further on and is used for the
    // bank. An attached aircraft keeps its t.
    if (!aircraft.attached) {
        aircraft.t = Wrap(aircraft.t + aircraft.speed * dt / pathLength);
        ahead = Wrap(aircraft.t + aircraft.speed / pathLength);
    }
    qvMathVec position;
    qvMathVec tangent;
    aircraft.curve.Evaluate(aircraft.t, position, tangent);
    qvMathMatrix m;
    MakeFrame(position, tangent, m);

    // The state is still that of the previous frame, as it is updated further down. On the first
    // leg no bank is applied.
    if (aircraft.state != 1) {
        float target = 0.0f;
        if (listener) {
            const qvMathVec d = qvMathVec3Sub(position, *listener);
            if (qvMathVec3DotScalar(d, d) <= kAircraftBankRange * kAircraftBankRange) {
                qvMathVec aheadPosition;
                qvMathVec aheadTangent;
                aircraft.curve.Evaluate(ahead, aheadPosition, aheadTangent);
                // The heading change over the next second sets the bank, with the opposite sign. A
                // turn of 0.01 gives -0.3 and a target of -0.12; beyond 1/30 the clamp holds it at
                // 0.4 either way.
                float bank = -HorizontalAngle(tangent, aheadTangent) * kAircraftBankGain;
                bank = bank < -1.0f ? -1.0f : (bank > 1.0f ? 1.0f : bank);
                target = bank * kAircraftBankLimit;
            }
        }
        // Levels the wings over the last 500 units, before t wraps round to the first leg. At 0.1
        // per second a full bank of 0.4 takes 4 s to undo.
        if (aircraft.t > 1.0f - kAircraftBankEndStretch / aircraft.curve.length) {
            target = 0.0f;
        }
        aircraft.bank = MoveToward(aircraft.bank, target, kAircraftBankRate * dt);
        qvMathMatrix roll;
        qvMathMat44Identity(roll);
        qvMathMatrixSetRotationZ(roll, aircraft.bank);
        qvMathMatrix banked;
        qvMathMatrixMultiply(banked, roll, m);
        m = banked;
    }
    qvMathMatrix pitch;
    qvMathMat44Identity(pitch);
    qvMathMatrixSetRotationX(pitch, path.pitchCurve.Evaluate(aircraft.t));
    qvMathMatrix pitched;
    qvMathMatrixMultiply(pitched, pitch, m);
    m = pitched;
    // While attached, the entity's matrix is left to the cinematic.
    if (!aircraft.attached && aircraft.entity) {
        aircraft.entity->SetMatrixAndPhysics(m, true);
    }
    aircraft.emitter.position = m.row[3];

    // State 1 covers the path from its start to the knot of point k, both ends included.
    const int32_t state = aircraft.t >= 0.0f && aircraft.t <= aircraft.curve.knots[aircraft.k] ? 1 : 0;
    if (state != aircraft.state) {
        aircraft.stateChanged = true;
        aircraft.state = state;
    }
    if (state == 1) {
        aircraft.firstLeg = true;
    }

    Entity* cinematic = path.cinematic;
    const bool playing = CinematicPlaying(cinematic);
    if (cinematic && playing && aircraft.t > 1.0f - kAircraftCountStretch / aircraft.curve.length) {
        const float remaining = g_cinematics.duration && g_cinematics.time
                                    ? g_cinematics.duration(cinematic) - g_cinematics.time(cinematic)
                                    : 0.0f;
        // Seconds until the aircraft is within spacingMin of the path's end. With 500 units left,
        // a spacingMin of 100 and a speed of 50 this is 8 s, so a cinematic with 12 s left counts
        // the aircraft. A speed of zero is replaced by 1 to avoid the division.
        const float needed = ((1.0f - aircraft.t) * pathLength - path.definition->spacingMin) /
                             (aircraft.speed > 0.0f ? aircraft.speed : 1.0f);
        // The counted flag keeps one approach from raising the counter on every frame.
        if (!aircraft.counted && remaining > needed) {
            ++path.counter;
            aircraft.counted = true;
            aircraft.wasCounted = true;
        }
    } else {
        aircraft.counted = false;
    }

    if (aircraft.kind2 >= 0) {
        if (state == 1 && aircraft.t >= aircraft.curve.knots[aircraft.kind2]) {
            HandOver(path, aircraft, m);
        } else if (aircraft.t > aircraft.curve.knots[aircraft.k]) {
            // Past the first leg the flag is cleared, so the next lap can try a hand-over again.
            aircraft.handedOver = false;
            if (cinematic && aircraft.firstLeg && aircraft.wasCounted && pathLength > path.definition->spacingMin) {
                // Clearing firstLeg limits the decrement to one for each pass of the first leg.
                aircraft.firstLeg = false;
                --path.counter;
            }
        }
    }
}

// Without a kind-3 point the aircraft keeps its place on the path.
void GServiceAircraft::HandOver(AircraftPathRecord& path, Aircraft& aircraft, const qvMathMatrix& m) {
    Entity* cinematic = path.cinematic;
    const bool ready = g_cinematics.isReady && g_cinematics.isReady();
    if (ready && cinematic && !CinematicPlaying(cinematic) && !aircraft.attached && !aircraft.handedOver) {
        if (g_cinematics.attach) {
            g_cinematics.attach(cinematic, m, aircraft.entity);
        }
        // From here UpdateAircraft neither advances t nor writes the matrix, until OnEvent reports
        // the end of the cinematic.
        aircraft.attached = true;
        if (g_cinematics.play) {
            g_cinematics.play(cinematic);
        }
        if (aircraft.kind3 >= 0) {
            // The aircraft will resume from the kind-3 point, not from where it was handed over.
            aircraft.t = aircraft.curve.knots[aircraft.kind3];
        }
    }
    // Set even when nothing was attached, so only the first frame past the kind-2 point can start
    // the cinematic. An aircraft that finds it busy flies on.
    aircraft.handedOver = true;
}

void GServiceAircraft::PauseCinematic(AircraftPathRecord& path) {
    Entity* cinematic = path.cinematic;
    if (!CinematicPlaying(cinematic) || !g_cinematics.setPaused) {
        return;
    }
    // With no aircraft counted, the cinematic is released again. This works only while isPlaying
    // still reports a paused cinematic as playing, because of the return above.
    if (path.counter < 1) {
        g_cinematics.setPaused(cinematic, false);
        return;
    }
    const float duration = g_cinematics.duration ? g_cinematics.duration(cinematic) : 0.0f;
    const float time = g_cinematics.time ? g_cinematics.time(cinematic) : 0.0f;
    // A 40 s cinematic is held once its time passes 30 s. A duration of zero, or a missing hook,
    // means no pause.
    if (duration > 0.0f && time / duration > kAircraftPauseFraction) {
        g_cinematics.setPaused(cinematic, true);
    }
}

void GServiceAircraft::Draw() {
    if (drawEnabled) {
        actors.Draw(nullptr);
    }
}

void GServiceAircraft::SetVisible(bool show) {
    for (int32_t p = 0; p < pathCount; ++p) {
        for (int32_t i = 0; i < paths[p].aircraftCount; ++i) {
            if (Entity* entity = paths[p].aircraft[i].entity) {
                entity->flags = show ? entity->flags | kSCEntityVisible : entity->flags & ~kSCEntityVisible;
            }
        }
    }
}

void GServiceAircraft::StopSounds() {
    for (int32_t p = 0; p < pathCount; ++p) {
        for (int32_t i = 0; i < paths[p].aircraftCount; ++i) {
            paths[p].aircraft[i].emitter.Stop();
        }
    }
}

void GServiceAircraft::Term() {
    // Comes first because it walks the aircraft counts, which are then set to zero so that no loop
    // reaches entities after the actors are gone.
    StopSounds();
    for (int32_t p = 0; p < pathCount; ++p) {
        paths[p].aircraftCount = 0;
    }
    pathCount = 0;
    actors.Exit();
    // The null test and reset keep a second Term from releasing the pipeline twice.
    if (soundPipeline) {
        GetAudioService().ReleasePipeline(soundPipeline);
        soundPipeline = nullptr;
    }
    GService::Term();
}
