// One frame of a particle system: emission from the emitters' shapes, forces from gravity and the
// affectors, integration, the particles' phases, the groups' bounding spheres and the attachments.

#include <cmath>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvParticles/qvPrtRandom.h"
#include "qvParticles/qvPrtSystem.h"

namespace {

// One set of lists serves the whole file: Gather refills it for the current group, and Affect,
// ApplyCurve, Integrate and the custom hooks then read it. A group must be finished with it before
// the next group's Gather, and two groups updated at the same time would overwrite each other's
// lists.
qvPrtLiveLists g_live;

qvMathVec Vec(const qvPrtVector& v) { return {v.x, v.y, v.z, v.w}; }
// The fourth component is cleared on every store, whatever the calculation left in it.
qvPrtVector Stored(const qvMathVec& v) { return {v.x, v.y, v.z, 0.0f}; }
qvMathMatrix UpdateMatrix(const qvPrtMatrix& m) {
    qvMathMatrix out;
    qvPrtToMatrix(m, out);
    return out;
}
float Length(const qvMathVec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// A vector without length comes back as zero instead of being divided by zero. Tilt depends on
// this to recognise an axis it cannot turn about.
qvMathVec Normalised(const qvMathVec& v) {
    const float length = Length(v);
    return length > 0.0f ? qvMathVec(v.x / length, v.y / length, v.z / length, 0.0f) : qvMathVecZero;
}
qvMathVec Cross(const qvMathVec& a, const qvMathVec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
qvMathVec Scaled(const qvMathVec& v, float s) { return {v.x * s, v.y * s, v.z * s, 0.0f}; }

constexpr float kBoxCorners[8][3] = {{0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},  {0.5f, 0.5f, 0.5f},
                                     {0.5f, -0.5f, 0.5f},  {-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f},
                                     {-0.5f, 0.5f, 0.5f},  {-0.5f, -0.5f, 0.5f}};
// The pairs index kBoxCorners, so the order of the corners and these pairs must change together.
constexpr int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr float kSquareCorners[4][3] = {{0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}};
// Entry i is the outward normal of the side from corner i to corner i + 1 of kSquareCorners. Side
// 0 runs along x = 0.5 and so has the normal +X.
constexpr float kSquareNormals[4][3] = {{1, 0, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 0, 1}};
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

qvMathVec Lerp(const float a[3], const float b[3], float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 0.0f};
}
qvMathVec Corner(const float c[3]) { return {c[0], c[1], c[2], 0.0f}; }

// A point of the emitter's unit shape and its outward normal. Answers false when the shape writes no
// point; `placed` is false for a point already in system space.
struct ShapeSample {
    qvMathVec point;
    qvMathVec normal;
    bool written = true;
    bool placed = false;
    bool hasNormal = true;
};

// Picks the axis of the largest component, so (0.3, -0.1, 0.2) gives +X. The final return also
// takes the ties left over and the exact centre, where the normalised vector is zero, so the
// result has unit length even there.
qvMathVec BoxVolumeNormal(const qvMathVec& p) {
    const qvMathVec n = Normalised(p);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax > az && ax > ay) {
        return {n.x < 0 ? -1.0f : 1.0f, 0, 0, 0};
    }
    if (ay < az && ax <= az) {
        return {0, 0, n.z < 0 ? -1.0f : 1.0f, 0};
    }
    return {0, n.y < 0 ? -1.0f : 1.0f, 0, 0};
}

void SampleBox(uint32_t& random, int mode, ShapeSample& s) {
    switch (mode) {
    case 0: {
        // One draw decides all three signs from its low bits: bits = 5 sets the first and third,
        // giving the corner (-0.5, 0.5, -0.5).
        const uint32_t bits = qvPrtRandomStep(random);
        s.point = {bits & 1 ? -0.5f : 0.5f, bits & 2 ? -0.5f : 0.5f, bits & 4 ? -0.5f : 0.5f, 0};
        s.normal = s.point;
        return;
    }
    case 1: {
        const int* edge = kBoxEdges[qvPrtRandomStep(random) % 12];
        s.point = Lerp(kBoxCorners[edge[0]], kBoxCorners[edge[1]], qvPrtRandomUniform(random));
        // The normal points from the centre to the middle of the edge, the same for every point on
        // it: (0.5, 0, -0.5) for edge {0, 1}. It is not of unit length, which PlaceNewParticle
        // corrects.
        s.normal = Lerp(kBoxCorners[edge[0]], kBoxCorners[edge[1]], 0.5f);
        return;
    }
    case 2: {
        // Two faces per axis, the even one on the positive side: face 5 gives axis 2 and side
        // -0.5, the face at z = -0.5. The other two coordinates are then drawn across the face.
        const uint32_t face = qvPrtRandomStep(random) % 6;
        const int axis = static_cast<int>(face / 2);
        const float side = face % 2 ? -0.5f : 0.5f;
        s.point = qvMathVecZero;
        s.normal = qvMathVecZero;
        s.point[axis] = side;
        s.normal[axis] = side * 2.0f;
        s.point[(axis + 1) % 3] = qvPrtRandomUniform(random) - 0.5f;
        s.point[(axis + 2) % 3] = qvPrtRandomUniform(random) - 0.5f;
        return;
    }
    case 3: {
        const float x = qvPrtRandomUniform(random) - 0.5f;
        const float y = qvPrtRandomUniform(random) - 0.5f;
        const float z = qvPrtRandomUniform(random) - 0.5f;
        s.point = {x, y, z, 0};
        s.normal = BoxVolumeNormal(s.point);
        return;
    }
    default:
        s.written = false;
        s.hasNormal = false;
    }
}

void SampleShape(qvPrtEmitter& e, ShapeSample& s) {
    // All the draws go through the emitter's own random state, so adding, dropping or reordering
    // one changes what the later draws of this emitter return.
    uint32_t& random = e.random;
    // The bits from the fourth up choose where on the shape the point lies, and the low four
    // choose the direction in PlaceNewParticle. With modes = 0x31 the point is sampled with mode 3
    // and the direction follows the normal.
    const int mode = e.modes >> 4;
    switch (e.shape) {
    case 1:
        SampleBox(random, mode, s);
        break;
    case 2: {
        const float a = kTwoPi * qvPrtRandomUniform(random);
        // The elevation runs from -pi/2 to pi/2. Angles are drawn evenly, not areas, so points lie
        // denser towards the poles, and mode 3 draws the radius evenly too, which makes them
        // denser towards the centre.
        const float b = (qvPrtRandomUniform(random) - 0.5f) * kPi;
        s.normal = {std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a), 0};
        s.point = Scaled(s.normal, mode == 3 ? 0.5f * qvPrtRandomUniform(random) : 0.5f);
        break;
    }
    case 3: {
        const float a = kTwoPi * qvPrtRandomUniform(random);
        s.normal = {std::cos(a), 0, std::sin(a), 0};
        s.point = Scaled(s.normal, mode == 3 ? 0.5f * qvPrtRandomUniform(random) : 0.5f);
        s.point.y = qvPrtRandomUniform(random) - 0.5f;
        break;
    }
    case 7:
        if (mode == 0) {
            const uint32_t c = qvPrtRandomStep(random) % 4;
            s.point = Corner(kSquareCorners[c]);
            s.normal = s.point;
        } else if (mode == 1) {
            const uint32_t edge = qvPrtRandomStep(random) % 4;
            s.point = Lerp(kSquareCorners[edge], kSquareCorners[(edge + 1) % 4], qvPrtRandomUniform(random));
            s.normal = Corner(kSquareNormals[edge]);
        } else {
            const float x = qvPrtRandomUniform(random) - 0.5f;
            const float z = qvPrtRandomUniform(random) - 0.5f;
            s.point = {x, 0, z, 0};
            s.hasNormal = false;
        }
        break;
    case 8: {
        // The point is the placement's translation row and thus already in system space; `placed`
        // keeps PlaceNewParticle from transforming it a second time. The normal is a random
        // vector, so direction mode 1 scatters the particles from one point.
        s.point = {e.placement.m[3][0], e.placement.m[3][1], e.placement.m[3][2], 0};
        s.placed = true;
        const float x = qvPrtRandomUniform(random) - 0.5f;
        const float y = qvPrtRandomUniform(random) - 0.5f;
        const float z = qvPrtRandomUniform(random) - 0.5f;
        s.normal = {x, y, z, 0};
        break;
    }
    case 9:
        if (mode == 0) {
            const bool left = qvPrtRandomStep(random) & 1;
            s.point = {left ? -0.5f : 0.5f, 0, 0, 0};
            s.normal = {left ? -1.0f : 1.0f, 0, 0, 0};
        } else {
            s.point = {qvPrtRandomUniform(random) - 0.5f, 0, 0, 0};
            const float y = qvPrtRandomUniform(random) - 0.5f;
            const float z = qvPrtRandomUniform(random) - 0.5f;
            s.normal = {0, y, z, 0};
        }
        break;
    case 10: {
        const float a = kTwoPi * qvPrtRandomUniform(random);
        // The disc is filled from mode 2 upwards, whereas the shapes of cases 2 and 3 are filled
        // in mode 3 alone.
        const float radius = mode >= 2 ? 0.5f * qvPrtRandomUniform(random) : 0.5f;
        s.normal = {std::cos(a), 0, std::sin(a), 0};
        s.point = Scaled(s.normal, radius);
        break;
    }
    default:  // 4, 5, 6 and unknown shapes: the slot keeps its position
        s.written = false;
        s.hasNormal = false;
    }
}

// Turns the direction by `angle` about the axis across it and a random vector.
qvMathVec Tilt(uint32_t& random, const qvMathVec& direction, float angle) {
    const float rx = qvPrtRandomUniform(random) - 0.5f;
    const float ry = qvPrtRandomUniform(random) - 0.5f;
    const float rz = qvPrtRandomUniform(random) - 0.5f;
    const qvMathVec axis = Normalised(Cross(direction, {rx, ry, rz, 0}));
    // The axis is zero when the direction is zero or parallel to the random vector; no rotation is
    // defined then, so the direction stays as it was.
    if (Length(axis) == 0.0f) {
        return direction;
    }
    qvMathMatrix turn;
    qvMathMatrixFromAxisAngle(turn, axis, angle);
    return qvMathMat44TransformDir(direction, turn);
}

// The shape's point into the position record and the direction times the speed into the velocity.
void PlaceNewParticle(qvPrtEmitter& e, qvPrtPosition& position, qvPrtMotion& motion) {
    e.random >>= 1;
    ShapeSample s;
    SampleShape(e, s);
    const qvMathMatrix placement = UpdateMatrix(e.placement);
    if (s.written) {
        position.p = Stored(s.placed ? s.point : qvMathMat44TransformPoint(s.point, placement));
    }
    // The angle is drawn before the direction mode is looked at, so this draw takes place even
    // when the mode makes no use of the angle.
    const float angle = qvPrtDistribution(e.random, e.spreadDistribution, e.spread[0], e.spread[1]);
    int directionMode = e.modes & 0x0F;
    // Without a normal there is nothing to follow, so the emitter's own Y axis serves instead.
    // This happens for the filled square and for shapes that write no point.
    if (directionMode == 1 && !s.hasNormal) {
        directionMode = 0;
    }
    // A direction mode above 2 leaves this start value alone: the velocity already stored in the
    // slot is scaled by the new speed, with neither normalising nor tilting.
    qvMathVec direction = Vec(motion.velocity);
    if (directionMode <= 2) {
        if (directionMode == 0) {
            direction = Normalised(qvMathMat44TransformDir(qvMathVecAxisY, placement));
        } else if (directionMode == 1) {
            // Normalising comes after the transform because the sampled normals differ in length
            // and the placement may scale them; otherwise the speed would depend on the shape.
            direction = Normalised(qvMathMat44TransformDir(s.normal, placement));
        } else {
            direction = qvMathVecAxisX;
        }
        if (angle != 0.0f) {
            direction = Tilt(e.random, direction, angle);
        }
    }
    const float speed = qvPrtDistribution(e.random, e.speedDistribution, e.speed[0], e.speed[1]);
    motion.velocity = Stored(Scaled(direction, speed));
}

// Merges sphere (p, r) into (c, R); R < 0 is the empty sphere.
void MergeSphere(qvMathVec& c, float& radius, const qvMathVec& p, float r) {
    if (radius < 0.0f) {
        c = p;
        radius = r;
        return;
    }
    qvMathVec v = {p.x - c.x, p.y - c.y, p.z - c.z, 0};
    const float room = radius - r;
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (room >= 0.0f && squared <= room * room) {
        return;  // inside: d + r <= R without the root
    }
    float d = std::sqrt(squared);
    // Centres this close give no usable direction. With v at zero the centre stays put and only
    // the radius grows to r.
    if (d <= 0.000001f) {
        d = 0.0f;
        v = qvMathVecZero;
    } else {
        v = Scaled(v, 1.0f / d);
    }
    if (d + r <= radius) {
        return;
    }
    // Both spheres are measured along the line from c to p, with c at 0, and the new sphere spans
    // lo to hi. For R = 1, r = 1 and d = 3 the span is -1 to 4, so the centre moves by 1.5 and the
    // radius becomes 2.5. The minimum covers a new sphere that reaches past the far side of the
    // old one.
    const float lo = std::fmin(-radius, d - r);
    const float hi = d + r;
    const float shift = (lo + hi) * 0.5f;
    c = {c.x + v.x * shift, c.y + v.y * shift, c.z + v.z * shift, 0};
    radius = (hi - lo) * 0.5f;
}

bool InUse(const qvPrtParticle& p) { return p.slot == kPrtSlotInUse; }

}  // namespace

void qvPrtSystem::Update(float dt) {
    if (!header || header->state == 0) {
        return;
    }
    for (int32_t i = 0; i < header->groupCount; ++i) {
        qvPrtGroup& group = groups[i];
        if (group.present && group.enabled) {
            // A negative dt asks for the header's default step, while zero is a real step of no
            // length. The group's time factor scales either one.
            UpdateGroup(group, group.timeFactor * (dt < 0.0f ? header->defaultStep : dt));
        }
    }
}

void qvPrtSystem::UpdateGroup(qvPrtGroup& group, float dt) {
    // Emission, gathering, birth triggers and phases all walk this same range, so slots beyond
    // kPrtWorkingSlots are not touched by them.
    const int32_t slots = group.capacity < kPrtWorkingSlots ? group.capacity : kPrtWorkingSlots;
    group.frameStep = dt;
    group.processing = 0;
    for (int32_t k = 0; k < group.emitterCount; ++k) {
        qvPrtEmitter& e = GroupEmitter(group, k);
        if (!e.present || !e.enabled) {
            continue;
        }
        // The emitter is moved to its particle before it emits, so new particles start from the
        // position that particle had at the end of the previous update.
        if (e.followed >= kPrtFollowFirstParticle) {
            Follow(e);
        }
        // Holds the index of the emitter at work plus one, so that 0 can mean none.
        group.processing = static_cast<uint32_t>(&e - emitters) + 1;
        Emit(group, e, slots);
    }
    group.processing = 0;
    Gather(group, slots);
    if (g_live.count > 0) {
        for (int32_t k = 0; k < group.affectorCount; ++k) {
            qvPrtAffector& a = GroupAffector(group, k);
            if (a.enabled) {
                Affect(group, a);
            }
        }
        if (group.integrate) {
            Integrate(group, dt);
        }
    }
    // The order of these three calls matters. The triggers look for newborns, which AdvancePhases
    // turns into living particles, and RunAttachments releases whatever follows a particle that is
    // not alive. Run before AdvancePhases, it would release the followers the triggers had just
    // attached.
    RunBirthTriggers(group, slots);
    AdvancePhases(group, slots, dt);
    RunAttachments(group, dt);
}

void qvPrtSystem::Emit(qvPrtGroup& group, qvPrtEmitter& e, int32_t slots) {
    // The emission clock stands still until the delay has run out.
    e.delayCountdown -= group.frameStep;
    if (e.delayCountdown > 0.0f) {
        return;
    }
    const float i1 = e.rate != 0.0f ? 1.0f / e.rate : 0.0f;
    const float i2 = e.rateSpread != 0.0f ? 1.0f / e.rateSpread : 0.0f;
    e.clock += group.frameStep;
    const bool keepDead = group.flags & kPrtGroupKeepDead;
    if (!(group.flags & kPrtGroupStopped) && slots > 0) {
        int32_t k = 0;
        int32_t s = 0;
        // Visits at most `slots` slots, so the loop ends even when each step has to take over an
        // old particle. The index wraps because a takeover can move s anywhere in the range.
        for (int32_t step = 0; step < slots; ++step, s = (s + 1) % slots) {
            if (group.freeCredit == 0) {
                if (e.oneShot || keepDead) {
                    break;
                }
                // The oldest slot is taken over; the walk goes on from there, within the working slots.
                s = group.recycleCursor >= 0 && group.recycleCursor < slots ? group.recycleCursor : 0;
                // Gather of an earlier update left the cursor on the oldest particle. Moving it on
                // by one makes a further takeover before the next Gather use the following slot
                // instead of the one just refilled.
                group.recycleCursor = static_cast<int16_t>((s + 1) % slots);
                qvPrtParticle& old = particles[s];
                if (InUse(old) && (old.phase == kPrtPhaseAlive || old.phase == kPrtPhaseDying)) {
                    --group.liveCount;  // a newborn is not counted yet
                }
                old.slot = kPrtSlotFree;
                ++group.freeCredit;
            }
            if (particles[s].slot != kPrtSlotFree) {
                continue;
            }
            // k counts what is left of the current batch. At zero a new batch is sized, so one
            // frame can release several batches if enough time has passed.
            if (k == 0) {
                const float count = e.shape == 6 ? static_cast<float>(e.grid[0]) * static_cast<float>(e.grid[1]) * e.countFactor
                                                 : e.perEmission * e.countFactor;
                k = qvPrtTruncate(count * header->emissionMultiplier);
            }
            --k;
            if (e.interval > e.clock) {
                continue;
            }
            const float overshoot = e.clock - e.interval;
            // The clock is reduced only with the last particle of a batch, so the whole batch
            // shares one overshoot. With an interval of 0.1 and a clock of 0.25, the first batch
            // is 0.15 late and the second 0.05; the remaining 0.05 is carried into the next frame.
            if (k == 0) {
                e.clock = overshoot;
                e.interval = i2 == 0.0f ? i1 : qvPrtDistribution(e.random, e.intervalDistribution, i1, i2);
            }
            Spawn(group, e, s, overshoot);
            particles[s].slot = kPrtSlotInUse;
            if (group.freeCredit != 0) {
                --group.freeCredit;
            }
        }
    }
    // Time that could not be turned into particles, because the slots ran out or the group is
    // stopped, is dropped here. Otherwise it would pile up and come out as a burst later.
    if (e.clock > e.interval) {
        e.clock = 0.0f;
    }
}

void qvPrtSystem::Spawn(qvPrtGroup&, qvPrtEmitter& e, int32_t slot, float overshoot) {
    qvPrtParticle& p = particles[slot];
    qvPrtMotion& motion = motions[slot];
    PlaceNewParticle(e, positions[slot], motion);
    const float speed = header->speedMultiplier;
    motion.velocity = {motion.velocity.x * speed, motion.velocity.y * speed, motion.velocity.z * speed, 0.0f};
    motion.force = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c) {
        p.colour[c] = qvPrtSpreadByte(e.base.colour[c], e.spreads.colour[c]);
    }
    p.randomBits = qvPrtRandomStep(e.random);
    p.secondarySize = qvPrtSpread(e.base.secondarySize, e.spreads.secondarySize);
    p.size = qvPrtSpread(e.base.size, e.spreads.size);
    for (int c = 0; c < 3; ++c) {
        p.tint[c] = qvPrtSpreadByte(e.base.tint[c], e.spreads.tint[c]);
    }
    p.tint[3] = 255;
    p.sizeFactor = qvPrtSpreadByte(e.base.sizeFactor, e.spreads.sizeFactor);
    // Uses the size as drawn, before the emitter's and the header's factors are applied below: a
    // drawn drag of 0.5 and size of 2 give 2.0. Moving the scaling above this line would make drag
    // depend on those factors.
    p.drag = qvPrtSpread(e.base.drag, e.spreads.drag) * p.size * p.size;
    p.mass = qvPrtSpread(e.base.mass, e.spreads.mass);
    // A massless particle is given an inverse mass of 1, so forces act on it as if its mass were
    // 1.
    p.inverseMass = p.mass == 0.0f ? 1.0f : 1.0f / p.mass;
    p.lifetime = qvPrtDistribution(e.random, e.lifetimeDistribution, e.lifetime[0], e.lifetime[1]);
    p.timeFactor = 1.0f;
    p.size *= e.sizeFactor * header->sizeMultiplier;
    // Hook numbers start at 1 and 0 means none, hence the subtraction when indexing.
    if (e.spawnHook >= 1 && e.spawnHook <= static_cast<uint32_t>(spawnHookCount)) {
        const SpawnHookEntry& hook = spawnHooks[e.spawnHook - 1];
        hook.hook(e, p, motion, hook.context);
    }
    // Age and phase are written after the hook, so these values stand whatever the hook did. The
    // age starts at the overshoot because AdvancePhases uses it as the time already lived.
    p.age = overshoot;
    p.phase = kPrtPhaseNewborn;
}

void qvPrtSystem::Follow(qvPrtEmitter& e) {
    // `followed` holds a slot number shifted by kPrtFollowFirstParticle; the values below that are
    // states such as kPrtFollowNone and kPrtFollowTimed.
    const int32_t slot = e.followed - kPrtFollowFirstParticle;
    if (slot < 0 || slot >= header->particleCount) {
        return;
    }
    const qvPrtVector& p = positions[slot].p;
    e.translation[0] = p.x;
    e.translation[1] = p.y;
    e.translation[2] = p.z;
    if (e.orientation == 2 || e.orientation == 3) {
        const qvMathVec v = Vec(e.orientation == 2 ? motions[slot].velocity : motions[slot].force);
        // When all components are this small the vector gives no reliable direction, so the
        // emitter keeps its previous angles and only its position changes.
        if (std::fabs(v.x) > 0.001f || std::fabs(v.y) > 0.001f || std::fabs(v.z) > 0.001f) {
            const qvMathVec z = Normalised(v);
            // Builds a right-angled basis whose Z axis runs along the vector. For v = (0, 0, 5), z
            // is (0, 0, 1), y is (0, 1, 0) and x is (1, 0, 0), which is no rotation at all.
            const qvMathVec y = Normalised(Cross(z, qvMathVecAxisX));
            const qvMathVec x = Normalised(Cross(y, z));
            qvMathMatrix basis;
            qvMathMat44SetRows(basis, x, y, z, qvMathVecAxisW);
            qvMathMatrixToEuler(basis, "XYZ", e.angles[0], e.angles[1], e.angles[2]);
        }
    }
    RebuildEmitter(e);
}

void qvPrtSystem::Follow(qvPrtAffector& a) {
    const int32_t slot = a.followed - kPrtFollowFirstParticle;
    if (slot < 0 || slot >= header->particleCount) {
        return;
    }
    a.translation[0] = positions[slot].p.x;
    a.translation[1] = positions[slot].p.y;
    a.translation[2] = positions[slot].p.z;
    RebuildAffector(a);
}

// The live particles into the lists, each force starting from the group's gravity when the group
// integrates and some component of it is above 0.0001, else from zero.
void qvPrtSystem::Gather(qvPrtGroup& group, int32_t slots) {
    g_live.count = 0;
    float oldest = -99.0f;
    const bool gravity = group.integrate && (std::fabs(group.gravity[0]) > 0.0001f ||
                                             std::fabs(group.gravity[1]) > 0.0001f ||
                                             std::fabs(group.gravity[2]) > 0.0001f);
    const qvPrtVector start = gravity ? qvPrtVector{group.gravity[0], group.gravity[1], group.gravity[2], 0.0f}
                                      : qvPrtVector{0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t s = 0; s < slots; ++s) {
        qvPrtParticle& p = particles[s];
        // Newborn particles are included, so they get forces and a full step in their first frame,
        // which AdvancePhases then corrects.
        if (!InUse(p) || p.phase == kPrtPhaseDying || p.phase == kPrtPhaseDead) {
            continue;
        }
        const int32_t i = g_live.count++;
        g_live.particles[i] = &p;
        g_live.positions[i] = &positions[s];
        g_live.motions[i] = &motions[s];
        motions[s].force = start;
        // Leaves the recycle cursor on the oldest particle for the next Emit. The strict
        // comparison gives equal ages to the lowest slot.
        if (p.age > oldest) {
            oldest = p.age;
            group.recycleCursor = static_cast<int16_t>(s);
        }
    }
}

void qvPrtSystem::Affect(qvPrtGroup& group, qvPrtAffector& a) {
    if (a.followed >= kPrtFollowFirstParticle) {
        Follow(a);
    }
    if (a.rawPositions == 1) {
        for (int32_t i = 0; i < g_live.count; ++i) {
            g_live.scratch[i] = g_live.positions[i]->p;
        }
    } else if (a.affectorSpace >= 1 && a.affectorSpace <= 4) {
        const qvMathMatrix inverse = UpdateMatrix(a.inverse);
        for (int32_t i = 0; i < g_live.count; ++i) {
            const qvPrtVector& p = g_live.positions[i]->p;
            g_live.scratch[i] = Stored(qvMathMat44TransformPoint({p.x, p.y, p.z, 1.0f}, inverse));
        }
    }
    // Curves run before the forces because they can write any particle field by its offset; a drag
    // written here already counts in the loop below.
    if (a.effects & kPrtEffectCurves) {
        for (int32_t k = 0; k < a.curveCount; ++k) {
            ApplyCurve(a.curves[k]);
        }
    }
    for (int32_t i = 0; i < g_live.count; ++i) {
        const qvPrtParticle& p = *g_live.particles[i];
        qvPrtMotion& m = *g_live.motions[i];
        if (a.effects & kPrtEffectForce) {
            m.force.x += a.force[0];
            m.force.y += a.force[1];
            m.force.z += a.force[2];
        }
        if (a.effects & kPrtEffectDrag) {
            // The force opposes the velocity relative to the wind: with k = -1, a velocity of 3
            // and a wind of 1 it is -2, and it vanishes once the particle moves with the wind.
            const float k = -(p.drag + a.dragStrength);
            m.force.x += (m.velocity.x - a.wind[0]) * k;
            m.force.y += (m.velocity.y - a.wind[1]) * k;
            m.force.z += (m.velocity.z - a.wind[2]) * k;
        }
        if (a.effects & kPrtEffectVortex) {
            // The cross product is at right angles to the velocity, so this force bends the path
            // rather than pushing along it.
            const qvMathVec turn = Cross(Vec(m.velocity), {a.vortexAxis[0], a.vortexAxis[1], a.vortexAxis[2], 0});
            m.force.x += turn.x;
            m.force.y += turn.y;
            m.force.z += turn.z;
        }
    }
    // The hook runs last and sees the forces with this affector's share already added.
    if ((a.hookFlags & 0x02) && a.customHook >= 1 && a.customHook <= static_cast<uint32_t>(customHookCount)) {
        const CustomHookEntry& hook = customHooks[a.customHook - 1];
        hook.hook(group, a, g_live, hook.context);
    }
}

void qvPrtSystem::ApplyCurve(const qvPrtCurve& curve) {
    const float* samples = CurveSamples(curve);
    for (int32_t i = 0; i < g_live.count; ++i) {
        qvPrtParticle& p = *g_live.particles[i];
        const qvPrtVector& at = g_live.scratch[i];
        float x = 0.0f;
        if (curve.flags & kPrtCurveByAge) {
            x = p.age / p.lifetime;
        } else if (curve.flags & kPrtCurveByDistance) {
            x = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
        } else if (curve.flags & kPrtCurveByFlatDistance) {
            x = std::sqrt(at.x * at.x + at.z * at.z);
        } else if (curve.flags & kPrtCurveBySize) {
            x = p.size;
        }
        // The upper limit keeps t at 14.85 or less, so k is at most 14 and samples[k + 1] stays
        // within sixteen samples. NaN can come from an age and a lifetime that are both zero.
        x = x >= 0.0f ? (x > 0.99f ? 0.99f : x) : 0.0f;  // NaN too
        const float t = 15.0f * x;
        const int32_t k = static_cast<int32_t>(t);
        float difference = samples[k + 1] - samples[k];
        if (!(curve.flags & kPrtCurveByAge)) {
            difference /= curve.divisor;
        }
        // Interpolates between neighbouring samples: age 1 of a lifetime of 4 gives x = 0.25 and t
        // = 3.75, so the value lies three quarters of the way from sample 3 to sample 4.
        const float value = samples[k] + difference * (t - static_cast<float>(k));
        uint8_t* field = reinterpret_cast<uint8_t*>(&p) + curve.output;
        if (curve.flags & kPrtCurveByteOutput) {
            const int32_t byte = qvPrtTruncate(value);
            *field = static_cast<uint8_t>(byte < 0 ? 0 : (byte > 255 ? 255 : byte));
        } else {
            // Copying the bytes avoids accessing the field through a float pointer made from a
            // byte offset.
            memcpy(field, &value, 4);
        }
    }
}

void qvPrtSystem::Integrate(qvPrtGroup&, float dt) {
    for (int32_t i = 0; i < g_live.count; ++i) {
        const qvPrtParticle& p = *g_live.particles[i];
        qvPrtVector& x = g_live.positions[i]->p;
        qvPrtMotion& m = *g_live.motions[i];
        const float move = p.timeFactor * dt;
        const float push = p.inverseMass * dt;
        // The position moves with the velocity from before this step's forces, and AdvancePhases
        // relies on that order. With velocity 10, force -20, inverse mass 0.5 and dt 0.1, the
        // particle moves 1.0 and its velocity then becomes 9. The time factor slows or speeds the
        // movement only, not the effect of forces.
        x = {x.x + m.velocity.x * move, x.y + m.velocity.y * move, x.z + m.velocity.z * move, 0.0f};
        m.velocity = {m.velocity.x + m.force.x * push, m.velocity.y + m.force.y * push,
                      m.velocity.z + m.force.z * push, 0.0f};
    }
}

void qvPrtSystem::AdvancePhases(qvPrtGroup& group, int32_t slots, float dt) {
    qvMathVec centre = qvMathVecZero;
    // A negative radius marks the empty sphere, and it is stored in the group as such when no
    // living particle was merged.
    float radius = -1.0f;
    const bool keepDead = group.flags & kPrtGroupKeepDead;
    for (int32_t s = 0; s < slots; ++s) {
        qvPrtParticle& p = particles[s];
        if (!InUse(p)) {
            continue;
        }
        qvPrtVector& x = positions[s].p;
        qvPrtMotion& m = motions[s];
        if (p.phase == kPrtPhaseAlive) {
            p.age += dt;
            if (p.age > p.lifetime || p.age < 0.0f) {
                // Dying lasts until the next update: Gather then leaves the particle out, and the
                // branch below counts it off and frees the slot.
                p.phase = kPrtPhaseDying;
            } else {
                // A size factor of 255 gives half the size as radius, since 255 * 0.0019607844 is
                // 0.5.
                MergeSphere(centre, radius, Vec(x), static_cast<float>(p.sizeFactor) * p.size * 0.0019607844f);
            }
        } else if (p.phase == kPrtPhaseDying) {
            // A group that keeps its dead gets neither slot nor credit back. The phase still
            // becomes dead, so the particle is taken off liveCount only once.
            if (!keepDead) {
                p.slot = kPrtSlotFree;
                ++group.freeCredit;
            }
            --group.liveCount;
            p.phase = kPrtPhaseDead;
        } else if (p.phase == kPrtPhaseNewborn) {
            if (group.integrate) {
                // The frame's step is redone over the time by which the emission overshot.
                const float push = p.inverseMass;
                // The velocity must be restored first, because Integrate moved the particle with
                // the velocity from before the forces. Force, inverse mass and dt must still be
                // those Integrate used.
                m.velocity = {m.velocity.x - m.force.x * push * dt, m.velocity.y - m.force.y * push * dt,
                              m.velocity.z - m.force.z * push * dt, 0.0f};
                const float back = p.timeFactor * dt;
                // With dt 0.1, an age of 0.03, a velocity of 10 and a time factor of 1, the 1.0
                // moved by Integrate is taken back and 0.3 is added.
                x = {x.x - m.velocity.x * back + m.velocity.x * p.age, x.y - m.velocity.y * back + m.velocity.y * p.age,
                     x.z - m.velocity.z * back + m.velocity.z * p.age, 0.0f};
                m.velocity = {m.velocity.x + m.force.x * push * p.age, m.velocity.y + m.force.y * push * p.age,
                              m.velocity.z + m.force.z * push * p.age, 0.0f};
            }
            ++group.liveCount;
            p.phase = kPrtPhaseAlive;
        }
    }
    group.radius = radius;
    group.centre[0] = centre.x;
    group.centre[1] = centre.y;
    group.centre[2] = centre.z;
}

void qvPrtSystem::RunBirthTriggers(qvPrtGroup& group, int32_t slots) {
    for (int32_t k = 0; k < group.attachmentCount; ++k) {
        qvPrtAttachment& a = GroupAttachment(group, k);
        if (!a.enabled || a.trigger != 1 || (a.kind != 1 && a.kind != 2) || a.listCount == 0) {
            continue;
        }
        const int32_t* list = List(a.list);
        for (int32_t s = 0; s < slots; ++s) {
            const qvPrtParticle& p = particles[s];
            if (!InUse(p) || p.phase != kPrtPhaseNewborn) {
                continue;
            }
            // The period counts the newborns to pass over between two attachments, so a period of
            // 2 serves every third one. The count carries on from frame to frame.
            if (a.countdown != 0) {
                --a.countdown;
                continue;
            }
            a.countdown = a.period;
            for (int32_t i = 0; i < a.listCount; ++i) {
                int32_t& followed = a.kind == 1 ? emitters[list[i]].followed : affectors[list[i]].followed;
                // Only the first unused entry of the list is attached. If all are taken, this
                // newborn gets none, though the countdown has already been restarted.
                if (followed != kPrtFollowNone) {
                    continue;
                }
                followed = s + kPrtFollowFirstParticle;
                if (a.kind == 1) {
                    emitters[list[i]].timer = 0.0f;
                    emitters[list[i]].enabled = 1;
                    Follow(emitters[list[i]]);
                } else {
                    affectors[list[i]].timer = 0.0f;
                    affectors[list[i]].enabled = 1;
                    Follow(affectors[list[i]]);
                }
                break;
            }
        }
    }
}

void qvPrtSystem::RunAttachments(qvPrtGroup& group, float dt) {
    for (int32_t k = 0; k < group.attachmentCount; ++k) {
        qvPrtAttachment& a = GroupAttachment(group, k);
        if (!a.enabled || (a.kind != 1 && a.kind != 2)) {
            continue;
        }
        const int32_t* list = List(a.list);
        for (int32_t i = 0; i < a.listCount; ++i) {
            int32_t& followed = a.kind == 1 ? emitters[list[i]].followed : affectors[list[i]].followed;
            uint8_t& enabled = a.kind == 1 ? emitters[list[i]].enabled : affectors[list[i]].enabled;
            float& timer = a.kind == 1 ? emitters[list[i]].timer : affectors[list[i]].timer;
            if (followed == kPrtFollowTimed) {
                // The timer is tested before it is advanced: from 0 with a duration of 1 and steps
                // of 0.4 it reaches 1.2 in the third call, and the fourth switches the entry off.
                if (timer > a.duration) {
                    enabled = 0;
                    followed = kPrtFollowNone;
                } else {
                    timer += dt;
                }
            } else if (followed >= kPrtFollowFirstParticle) {
                const qvPrtParticle& p = particles[followed - kPrtFollowFirstParticle];
                // Setting the entry back to kPrtFollowNone lets RunBirthTriggers hand it to a
                // later newborn.
                if (!InUse(p) || p.phase != kPrtPhaseAlive) {
                    enabled = 0;
                    followed = kPrtFollowNone;
                }
            }
        }
    }
}
