// How the car camera moves each frame: the chase placement with its ground-following frame, tilt and
// heading lag; the fixed placement with its spring channels; free look and head lean; the speed-driven
// field of view; the random jolt; the shake; obstacle avoidance; the radial speed blur.

#include <algorithm>
#include <cmath>

#include "camera/CCameraCar.h"
#include "camera/GSCamera.h"
#include "frame/PostFXControls.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"

namespace {

// Angles in this file are radians; the look ranges come in degrees and are multiplied by
// 0.017453292 where they are used.
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kWheelContactMin = 0.75f;
constexpr float kRayNormalMin = 0.8f;
constexpr float kNormalMin = 0.75f;
constexpr float kNormalRetention = 0.95f;
constexpr float kTiltFrameGain = -3.0f;
constexpr float kTiltLocalGain = 1.0f;
constexpr float kFixedTargetDistance = 20.0f;
constexpr float kHeadHeightTop = 1.3f;      // a rider's head this high looks straight along the mount
constexpr float kHeadHeightBottom = 1.0f;   // this low the target is raised the whole range
constexpr float kHeadHeightRange = 0.5f;
constexpr float kHeadLeanRetention = 0.99f;
constexpr float kHeadLeanLimit = 0.5f;
constexpr float kHeadLeanGain = 0.5f;
constexpr float kLookFollowFloor = 0.6f;
constexpr float kSpeedModeFollow = 0.25f;
constexpr float kCeilingMargin = 3.0f;
constexpr float kObstacleMargin = 0.5f;
constexpr float kFootprintMargin = 1.0f;
constexpr float kFootprintLift = 1.5f;
constexpr float kClearanceLow = 1.5f;
constexpr float kClearanceHigh = 3.0f;
constexpr float kClearanceSlope = 0.23529412f;  // 1 / 4.25 units
constexpr float kHugLift = 0.75f;
constexpr float kHugReach = 7.0f;
constexpr float kBlurStrengthScale = 30.0f;

qvMathVec Dir(const qvMathVec& v) { return qvMathVec{v.x, v.y, v.z, 0.0f}; }
qvMathVec Pt(const qvMathVec& v) { return qvMathVec{v.x, v.y, v.z, 1.0f}; }
qvMathVec Add(const qvMathVec& a, const qvMathVec& b) { return qvMathVec3Add(a, b); }
qvMathVec Sub(const qvMathVec& a, const qvMathVec& b) { return qvMathVec3Sub(a, b); }
qvMathVec Mul(const qvMathVec& a, float s) { return qvMathVec3Scale(a, s); }
float Dot(const qvMathVec& a, const qvMathVec& b) { return qvMathVec3DotScalar(a, b); }
qvMathVec Cross(const qvMathVec& a, const qvMathVec& b) { return qvMathVec3Cross(a, b); }
float Length(const qvMathVec& a) { return std::sqrt(Dot(a, a)); }
// A zero vector comes back as zero rather than dividing by zero; UpdateSpeedBlur tests for that
// result to detect a car at rest.
qvMathVec Unit(const qvMathVec& a) {
    const float l = Length(a);
    return l > 0.0f ? Mul(a, 1.0f / l) : qvMathVec{};
}
// The first three rows are the axes scaled by local x, y and z, row 3 is the position, and w is
// forced to 1.
qvMathVec Transform(const qvMathVec& local, const qvMathMatrix& m) {
    return Pt(Add(Add(Add(Mul(m.row[0], local.x), Mul(m.row[1], local.y)), Mul(m.row[2], local.z)), m.row[3]));
}
// v turned about the unit axis k by angle (right-handed).
qvMathVec RotateAbout(const qvMathVec& v, const qvMathVec& k, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Add(Add(Mul(v, c), Mul(Cross(k, v), s)), Mul(k, Dot(k, v) * (1.0f - c)));
}
float Wrap(float a) {
    // fmod keeps the sign of its input, so a negative remainder needs one more full turn to land
    // in [-pi, pi). An angle of 3.5 becomes 6.64, then 0.36, then -2.78.
    a = std::fmod(a + kPi, kTwoPi);
    if (a < 0.0f) {
        a += kTwoPi;
    }
    return a - kPi;
}
// Rows right, up, forward around `up`, keeping the forward heading; position kept.
void Rebuild(qvMathMatrix& m, const qvMathVec& up) {
    // The up vector must have unit length and must not be parallel to the forward row, or right
    // and forward both come out zero. Forward is crossed again from right, which removes its part
    // along up and leaves the rows square.
    const qvMathVec right = Unit(Cross(up, m.row[2]));
    const qvMathVec forward = Unit(Cross(right, up));
    m.row[0] = right;
    m.row[1] = Dir(up);
    m.row[2] = forward;
}
// 1 / x where x may be 0: the quotient then counts as reached.
float SafeRatio(float value, float over) { return over != 0.0f ? value / over : (value > 0.0f ? 1.0e30f : 0.0f); }

// The generator value in [1, 2) of the bump channels.
float NextBumpValue(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    // The top 23 bits of the seed become the mantissa under the exponent of 1.0: a mantissa of 0
    // gives 1.0, 0x400000 gives 1.5.
    const uint32_t bits = (seed >> 9) | 0x3F800000u;
    float v;
    static_assert(sizeof v == sizeof bits);
    __builtin_memcpy(&v, &bits, 4);
    return v;
}

}  // namespace

// Advances one damped spring by dt under the input u and returns its displacement. State is kept
// as 16-bit thousandths and the tuning values are scaled here, so a maximum of 50 puts the upper
// stop at 0.2. The input is limited by forceClamp before it acts, and timeScale multiplies force,
// damping and spring alike.
float CameraSpring::Step(float u, float dt) {
    const float lower = -minimum * 0.004f;
    const float upper = maximum * 0.004f;
    float x = position / 1000.0f;
    float v = velocity / 1000.0f;
    const float m = timeScale * 0.4f;
    const float clampValue = forceClamp * 0.04f;
    const float f = std::clamp(u * forceScale * 0.01f, -clampValue, clampValue);
    const float acceleration = f * m - m * (damper / 10.0f) * v - m * (spring / 10.0f) * x;
    // Velocity is updated first and the position then uses the new velocity; this order keeps a
    // stiff spring steadier than the reverse. Hitting a stop clears the velocity so the spring
    // does not keep pushing into it.
    v += acceleration * dt;
    x += v * dt;
    if (x < lower) {
        x = lower;
        v = 0.0f;
    } else if (x > upper) {
        x = upper;
        v = 0.0f;
    }
    // The clamp has to come before the cast, because converting a float outside the 16-bit range
    // is undefined. The cast drops fractions of a thousandth, so the returned x is finer than the
    // state the next step starts from.
    position = static_cast<int16_t>(std::clamp(x * 1000.0f, -32768.0f, 32767.0f));
    velocity = static_cast<int16_t>(std::clamp(v * 1000.0f, -32768.0f, 32767.0f));
    return x;
}

void CameraJoltSpring::Step(float dt) {
    for (int i = 0; i < 2; ++i) {
        // The old position is saved because the velocity update must use the value from before
        // this step's move. At a stop the velocity is reversed at full size, so the jolt bounces
        // there instead of halting as CameraSpring does.
        const float old = position[i];
        position[i] += velocity[i] * dt;
        velocity[i] += (-spring[i] * old - damper[i] * velocity[i]) * dt;
        if (position[i] > stop[i]) {
            position[i] = stop[i];
            velocity[i] = -velocity[i];
        } else if (position[i] < -stop[i]) {
            position[i] = -stop[i];
            velocity[i] = -velocity[i];
        }
    }
}

float CCameraCar::FovForSpeed(float speed) const {
    // The factor 3.6 turns metres per second into the km/h of the blend speeds. A fraction of 0.5
    // between fields of view 50 and 70 gives 60.
    const float f = CameraSpanFraction(speed * 3.6f, blendSpeedLow, blendSpeedHigh);
    return fovLow + (static_cast<float>(fovHigh) - fovLow) * f;
}

// Moves the remembered heading v[5] towards the real one at rate v[6] and returns the angle from
// the real heading back to the remembered one. With heading 0.5, memory 0, rate 2 and dt 0.1, the
// memory becomes 0.1 and the result is -0.4. Wrapping the difference makes it take the short way
// across the ±pi seam.
float CCameraCar::FollowYaw(float heading, CameraFollowSet& set, float dt) {
    const float d = Wrap(heading - set.v[5]);
    const float step = set.v[6] * d * dt;
    // Must be computed before v[5] is stored, otherwise the step would be counted twice.
    const float turn = Wrap(set.v[5] + step - heading);
    set.v[5] = Wrap(set.v[5] + step);
    return turn;
}

// Builds eye and target as local offsets (heights v[2] and v[4], forward distances v[1] and v[3]),
// then carries both through a frame that stands on the smoothed ground normal and lags behind the
// vehicle's heading. Along the way it updates Up, brakeValue, the shared ground normal and the
// remembered heading.
void CCameraCar::PlaceChase(const CameraVehicle& vehicle, const CameraFollowSet& setIn, const qvMathMatrix& frameIn,
                            float dt, CameraQueries* queries, qvMathVec* eyeOut, qvMathVec* targetOut) {
    CameraCarShared& sh = GetCameraCarShared();
    // FollowYaw writes the remembered heading into the set, so despite the const parameter the
    // caller must pass an object that is not itself const.
    CameraFollowSet& set = const_cast<CameraFollowSet&>(setIn);
    // Brake pull.
    const float x = std::max(0.0f, -vehicle.localAccel.z);
    // Moves a share of the gap per call, without dt. An inertia of 0.1 closes the whole gap, 0.55
    // closes half of it, and 1 freezes the value.
    brakeValue += (x - brakeValue) * (1.0f - brakeInertia) * 1.1111111f;
    const float b = (sh.debugWord & kCarCamEditBrakeMax) ? brakeMax : brakeValue;
    // Equal bounds would divide by zero, so the pull then acts as a switch at brakeMin.
    const float r = brakeMax != brakeMin ? (b - brakeMin) / (brakeMax - brakeMin) : (b > brakeMin ? 1.0f : 0.0f);
    // Limits the pull to between zero and the offset, whichever sign the offset has. For an offset
    // of -0.5, r = 1.4 gives -0.5 rather than -0.7, and r = -0.2 gives 0.
    auto part = [r](float offset) { return std::clamp(r * offset, std::min(0.0f, offset), std::max(0.0f, offset)); };
    qvMathVec eye{0.0f, set.v[2] + part(brakeEyeHeight), set.v[1] + part(brakeEyeForward), 1.0f};
    qvMathVec target{0.0f, set.v[4] + part(brakeTargetHeight), set.v[3] + part(brakeTargetForward), 1.0f};

    // Ground normal: a wheel's contact, else a ray, else the terrain.
    const qvMathVec o = CameraWorldOrigin();
    const qvMathVec& p = vehicle.displayFrame.row[3];
    const qvMathVec origin{p.x + o.x, p.y + o.y + 1.0f, p.z + o.z, 1.0f};
    qvMathVec normal{0.0f, 1.0f, 0.0f, 0.0f};
    bool found = false;
    // The first wheel in array order with a strong enough contact decides the normal; later wheels
    // are not blended in.
    for (int32_t i = 0; i < vehicle.wheelCount && i < kCameraVehicleWheels; ++i) {
        const CameraVehicleWheel& w = vehicle.wheels[i];
        if (w.contact && w.contactValue > kWheelContactMin) {
            normal = w.contactNormal;
            found = true;
            break;
        }
    }
    if (!found && queries) {
        qvMathVec n{0.0f, 1.0f, 0.0f, 0.0f};
        const float h = queries->CastVerticalRay(origin, &n, false, false);
        // A hit on a surface steeper than about 37 degrees is refused and the terrain is asked
        // instead. If that misses too, the normal stays straight up.
        if (h != kCameraNoHit && n.y >= kRayNormalMin) {
            normal = n;
        } else {
            qvMathVec t{0.0f, 1.0f, 0.0f, 0.0f};
            if (queries->GetTerrainHeight(origin, &t) != kCameraNoHit) {
                normal = t;
            }
        }
    }
    normal = Dir(normal);
    // Steep normals are bent towards vertical so the camera frame cannot tip over with a wall: (1,
    // 0, 0) becomes (1, 0.75, 0) and, at unit length, (0.8, 0.6, 0).
    if (normal.y < kNormalMin) {
        normal.y = kNormalMin;
        normal = Unit(normal);
    }
    if (sh.snap) {
        sh.groundNormal = normal;
    } else {
        // Each call keeps 95 percent of the old normal, so a sudden change of slope is about half
        // absorbed after 14 calls. A snap skips this, as after a jump the old normal has no
        // bearing on the new place.
        sh.groundNormal = Unit(Add(Mul(sh.groundNormal, kNormalRetention), Mul(normal, 1.0f - kNormalRetention)));
    }
    const qvMathVec n = sh.groundNormal;

    qvMathMatrix m = frameIn;
    const qvMathVec vehicleRight = frameIn.row[0];
    Rebuild(m, n);
    m.row[3] = frameIn.row[3];

    if (modeFlags & kCarCamTiltOfBike) {
        // The dot product is zero while the vehicle stands square to the smoothed ground and
        // positive when its right side is raised. A value of 0.1 moves the frame 0.3 to the left,
        // and eye and target take the same shift again in local x.
        const float side = kTiltFrameGain * Dot(n, vehicleRight);
        m.row[3] = Pt(Add(m.row[3], Mul(m.row[0], side)));
        target.x += kTiltLocalGain * side;
        eye.x += kTiltLocalGain * side;
        // Leans the up axis along the frame's right by lean times v[7]; a product of 0.2 tilts it
        // about 11 degrees. Rebuilding the frame afterwards makes the eye and target offsets lean
        // with it.
        const qvMathVec up = Unit(Add(n, Mul(Unit(Cross(n, m.row[2])), vehicle.lean * set.v[7])));
        Rebuild(m, up);
        Up = up;
    } else {
        Up = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    }

    // Heading lag.
    const float h = std::atan2(m.row[2].x, m.row[2].z);
    // Runs even when the delay flag is off, so the remembered heading stays current and switching
    // the flag on does not swing the camera.
    const float turn = FollowYaw(h, set, dt);
    if (modeFlags & kCarCamAngleDelay) {
        const qvMathVec axis = Unit(m.row[1]);
        m.row[0] = RotateAbout(m.row[0], axis, turn);
        m.row[2] = RotateAbout(m.row[2], axis, turn);
    }
    *eyeOut = Transform(eye, m);
    *targetOut = Transform(target, m);
}

// A two-wheeler's cockpit view from its rider's head: the eye is the head's position plus the mount eye,
// the view runs along the mount direction turned into the head's frame, and a head lower than the top
// reference raises the target (up to the range, reached at the bottom reference).
void CCameraCar::PlaceAtRiderHead(const CameraVehicle& vehicle, qvMathVec* eyeOut, qvMathVec* targetOut) {
    const qvMathMatrix& head = vehicle.headFrame;
    const qvMathVec direction = Unit(Sub(mount.target, mount.eye));
    // Only the head's axes are applied to the direction; its position enters through the eye.
    const qvMathVec along = Add(Add(Mul(head.row[0], direction.x), Mul(head.row[1], direction.y)),
                                Mul(head.row[2], direction.z));
    const qvMathVec eye = Pt(Add(head.row[3], Dir(mount.eye)));
    qvMathVec target = Pt(Add(eye, Mul(Unit(along), kFixedTargetDistance)));
    // A head height of 1.15 raises the target by 0.25 and 1.0 by the full 0.5. Above 1.3 the value
    // goes negative and is clamped to 0. At 20 units away, 0.5 tips the view up by about 1.4
    // degrees.
    const float raise = (kHeadHeightTop - vehicle.headHeight) * kHeadHeightRange / (kHeadHeightTop - kHeadHeightBottom);
    target.y += std::clamp(raise, 0.0f, kHeadHeightRange);
    Up = Unit(head.row[1]);
    *eyeOut = eye;
    *targetOut = target;
}

// Works in the body's own axes: the mount eye and a target 20 units along the mount direction are
// displaced by the spring channels, then both go through the body frame. The rider's head view
// returns early, so the channels are not stepped while it is in use.
void CCameraCar::PlaceFixed(const CameraVehicle& vehicle, float dt, qvMathVec* eyeOut, qvMathVec* targetOut) {
    if ((Flags & IS_COCKPIT) && vehicle.kind == 1 && vehicle.hasHead) {
        PlaceAtRiderHead(vehicle, eyeOut, targetOut);
        return;
    }
    const qvMathMatrix& m = vehicle.bodyFrame;
    qvMathVec eye = Pt(mount.eye);
    const qvMathVec direction = Unit(Sub(mount.target, mount.eye));
    qvMathVec target = Pt(Add(eye, Mul(direction, kFixedTargetDistance)));
    float lean = 0.0f;
    if (modeFlags & kCarCamHeadMoveToAccel) {
        const qvMathVec& a = vehicle.localAccel;
        if (modeFlags & kCarCamAccelVert) {
            // Adding the same displacement to eye and target shifts the view without turning it.
            const float d = mount.channels[0].Step(a.y, dt);
            eye.y += d;
            target.y += d;
        }
        if (modeFlags & kCarCamAccelForw) {
            const float d = mount.channels[1].Step(a.z, dt);
            eye.z += d;
            target.z += d;
        }
        if (modeFlags & kCarCamLeanUpDown) {
            // Moves just the target, so the view pitches: 0.2 over the 20 units is about 0.6
            // degrees. This channel reads the same forward acceleration as channel 1 but has its
            // own state and tuning.
            target.y += mount.channels[2].Step(a.z, dt);
        }
        if (modeFlags & kCarCamLeanLeftRight) {
            lean = mount.channels[3].Step(a.x, dt);
        }
    }
    // Lean is a sideways share of the up vector, so 0.1 rolls the view by nearly 6 degrees. The
    // bike tilt below adds to it along the same axis, and the sum needs normalising.
    qvMathVec up = Add(m.row[1], Mul(m.row[0], lean));
    if (modeFlags & kCarCamTiltOfBike) {
        up = Add(up, Mul(m.row[0], vehicle.lean * mount.tilt));
    }
    Up = Unit(up);
    const GSCamera& service = GetCameraService();
    // The seat offsets are in body axes, so they have to be added before the transform. They move
    // the eye and leave the target where it is.
    if ((Flags & IS_COCKPIT) && vehicle.kind == 0 && !service.InBackView) {
        eye.z += service.SeatPosForward;
        eye.y += service.SeatPosUp;
    }
    *eyeOut = Transform(eye, m);
    *targetOut = Transform(target, m);
}

// Kicks a shared two-axis spring in a random direction whenever the acceleration exceeds the
// trigger, and displaces the view by the spring's position. Needs Up already set by the placement.
void CCameraCar::ApplyJolt(const CameraVehicle& vehicle, float dt, qvMathVec* eye, qvMathVec* target) {
    CameraCarShared& sh = GetCameraCarShared();
    const qvMathVec a = Dir(vehicle.localAccel);
    if (Length(a) > sh.joltTrigger) {
        GSCamera& service = GetCameraService();
        const float r1 = service.RandomUniform();
        const float r2 = service.RandomUniform();
        // The first draw picks the direction and the second the strength: 0.25 points the kick
        // along Up, and a second draw of 0.5 gives 1.5 times joltImpulse. The kick replaces the
        // old velocity, so repeated triggers do not add up.
        const float angle = kTwoPi * r1;
        const float size = (r2 + 1.0f) * sh.joltImpulse;
        sh.jolt.velocity[0] = std::cos(angle) * size;
        sh.jolt.velocity[1] = std::sin(angle) * size;
    }
    // Stepped whether or not a kick came, so the motion dies away after the trigger has passed.
    sh.jolt.Step(dt);
    // Eye minus target points backwards, which makes this cross product come out as the view's
    // right. The target takes the offset times joltOffsetScale: at 1 the view shifts without
    // turning, and a smaller scale also turns it.
    const qvMathVec right = Unit(Cross(Sub(*eye, *target), Up));
    const qvMathVec offset = Add(Mul(right, sh.jolt.position[0]), Mul(Dir(Up), sh.jolt.position[1]));
    *eye = Pt(Add(*eye, offset));
    *target = Pt(Add(*target, Mul(offset, sh.joltOffsetScale)));
}

// Turns stick input into a wanted yaw and pitch, eases lookYaw and lookPitch towards them, and
// rotates the placed view by the result. While look is suspended or time stands still it returns
// before rotating, so the plain placement remains.
void CCameraCar::ApplyLook(const CameraVehicle& vehicle, float dt) {
    CameraCarShared& sh = GetCameraCarShared();
    GSCamera& service = GetCameraService();
    // A and B are the shares of the gap that are kept, B being the larger. A lookFollow of 50
    // gives A = 0.5 and B = 0.8.
    const float A = lookFollow / 100.0f;
    const float B = kLookFollowFloor + (1.0f - kLookFollowFloor) * A;
    if (service.LookSuspended || service.TimeScale == 0.0f) {
        return;
    }
    const bool fixed = (modeFlags & kCarCamFixed) != 0;
    const float yawRange = lookYawRange * 0.017453292f;
    float c = 0.0f;
    if (modeFlags & kCarCamStickHeadLR) {
        c = service.LookLeft != 0.0f ? service.LookLeft * yawRange : service.LookRight * yawRange;
    }
    float d = 0.0f;
    if (modeFlags & kCarCamStickHeadUD) {
        bool invert = (modeFlags & kCarCamStickInvertUD) != 0;
        // Outside the fixed placement the back view flips the choice, so the invert flag and the
        // back view together cancel out.
        if (!fixed && service.InBackView) {
            invert = !invert;
        }
        const float upRange = (invert ? lookDownRange : lookUpRange) * 0.017453292f;
        const float downRange = (invert ? lookUpRange : lookDownRange) * 0.017453292f;
        d = service.LookUp != 0.0f ? service.LookUp * upRange : -service.LookDown * downRange;
    }
    const bool speedMode = fixed && sh.speedMode && !sh.editorMode;
    // In speed mode a push past 0.1 radians jumps to the full instant range on that side; smaller
    // pushes pass through unchanged.
    if (speedMode && std::fabs(c) > 0.1f) {
        c = (c < 0.0f ? -1.0f : 1.0f) * lookInstantRange * 0.017453292f;
    }
    if (Flags & LOOK_LR) {
        // The constants reduce to a share of dt: at dt 0.02 the lean closes 2 percent of the gap,
        // so it trails by about a second. Limit and gain together allow at most 0.25 radians of
        // extra yaw.
        sh.headLean += (vehicle.bodyLateral.x - sh.headLean) * (1.0f - kHeadLeanRetention) * dt * 100.0f;
        sh.headLean = std::clamp(sh.headLean, -kHeadLeanLimit, kHeadLeanLimit);
        c += kHeadLeanGain * sh.headLean;
    }
    if (sh.editorMode) {
        lookYaw = c;
        lookPitch = d;
    } else {
        float rest = 0.0f;
        if (!fixed) {
            rest = sh.lockMode ? 0.0f : sh.unlockedYaw;
        } else {
            // The lock is shared state and stays set after this camera, so a chase view used next
            // rests at yaw 0 unless something else clears it.
            sh.lockMode = true;
        }
        // Once the ceiling check in AvoidObstacles has lowered the eye, looking up freezes both
        // angles where they are.
        const bool hold = sh.eyeLowered && service.LookUp != 0.0f;
        if (!hold) {
            const float wanted = rest + c;
            if (speedMode) {
                lookYaw += (wanted - lookYaw) * kSpeedModeFollow;
            } else {
                // A yaw further out than the stick asks for uses A and returns faster than it went
                // out. With lookFollow 50 and dt 0.02, it closes 25 percent of the gap on the way
                // back and 10 percent on the way out.
                const float F = std::fabs(lookYaw) > std::fabs(c) ? A : B;
                lookYaw += (wanted - lookYaw) * (1.0f - F) * dt * 0.25f * 100.0f;
            }
            if (sh.lockMode && !speedMode) {
                lookPitch += (d - lookPitch) * (1.0f - A) * dt * 0.25f * 100.0f;
            }
        }
    }
    const qvMathVec up{0.0f, 1.0f, 0.0f, 0.0f};
    if (fixed) {
        qvMathVec v = Sub(TargetLocal, EyeLocal);
        // The pitch axis is taken square to the view and the vertical before the yaw is applied.
        // Pitching first and then turning about the vertical keeps roll out of the look. A
        // positive lookPitch raises the view.
        const qvMathVec side = Unit(Cross(v, up));
        v = RotateAbout(v, side, lookPitch);
        v = RotateAbout(v, up, lookYaw);
        SetTargetLocal(Add(EyeLocal, v));
    } else {
        qvMathVec v = Sub(EyeLocal, TargetLocal);
        const qvMathVec side = Unit(Cross(v, up));
        // Here v runs from target to eye, which also reverses side; the negated pitch makes up for
        // that, so the same lookPitch tips the view the same way as in the fixed placement.
        v = RotateAbout(v, side, -lookPitch);
        v = RotateAbout(v, up, lookYaw);
        SetEyeLocal(Add(TargetLocal, v));
    }
}

// Displaces the target across the view by a periodic wobble, random bumps and a tyre-slip wobble,
// while the eye stays put. Placement must have set Up and the local eye and target first.
void CCameraCar::ApplyShake(const CameraVehicle& vehicle, float dt) {
    CameraCarShared& sh = GetCameraCarShared();
    const GSCamera& service = GetCameraService();
    // Offsets grow with the distance to the target, so the shake covers the same angle whether the
    // target is near or far.
    const float k = Length(Sub(TargetLocal, EyeLocal)) * 0.1f;
    const float kmh = vehicle.speed * 3.6f;
    // The stored shake speeds are in steps of 5 km/h: 20 means 100 km/h. The engine term starts at
    // a percentage of top revolutions, and the stronger of the two sets the strength.
    const float o = CameraSpanFraction(kmh, shakeSpeedFloor * 5.0f, shakeSpeedCeiling * 5.0f);
    const float top = vehicle.topRevolutions;
    const float e = CameraSpanFraction(vehicle.revolutions, top * shakeEnginePercent / 100.0f, top);
    const float g = std::max(o, e) * service.ShakeScale;
    const float w = CameraSpanFraction(kmh, shakeSpeedSlow * 5.0f, shakeSpeedFast * 5.0f);
    auto lerp = [w](const float* pair) { return pair[0] + (pair[1] - pair[0]) * w; };
    const float rate = lerp(shakeRate);
    const float mx = lerp(shakeX) * 0.01f;
    const float my = lerp(shakeY) * 0.01f;
    // Wrapping at a full turn keeps the phase small enough for float precision and causes no jump,
    // since just the phase and its double are used.
    sh.shakePhase[0] = std::fmod(sh.shakePhase[0] + rate * dt, kTwoPi);
    sh.shakePhase[1] = std::fmod(sh.shakePhase[1] + rate * dt, kTwoPi);
    const float p1 = sh.shakePhase[0];
    const float p2 = sh.shakePhase[1];
    const float xOffset = (std::cos(2.0f * p1) * 0.5f + std::cos(p1)) * mx * g * k;
    float yOffset = (std::sin(2.0f * p2) * 0.5f + std::sin(p2)) * my * g * k;
    for (int i = 0; i < 3; ++i) {
        // Drawn on every pass, fired or not, so the seed moves on three times per call.
        const float r = NextBumpValue(sh.bumpSeed);
        const float bumpRate = bumps[2 * i];
        // The timer counts travelled distance in units of 30, so a bump rate of 2 refills it to
        // 0.5, or 15 units of road, varied by the random spread. The rate test also protects the
        // divisions below. A bump displaces the view for a single call.
        if (bumpTimers[i] < 0.0f && bumpRate > 0.0f) {
            GSCamera& random = GetCameraService();
            const float spread = random.RandomUniform() + random.RandomUniform() - 1.0f;
            bumpTimers[i] = 1.0f / bumpRate + spread * 0.25f / bumpRate;
            yOffset += (r - 1.0f) * bumps[2 * i + 1] * g * k * 0.1f;
        } else {
            bumpTimers[i] -= Length(vehicle.linearVelocity) * dt * 0.033333335f;
        }
    }
    float meanSlip = 0.0f;
    // The vehicle may report more wheels than the array holds.
    const int32_t wheels = std::min(vehicle.wheelCount, kCameraVehicleWheels);
    for (int32_t i = 0; i < wheels; ++i) {
        meanSlip += std::fabs(vehicle.wheels[i].slipAngle);
    }
    meanSlip = wheels > 0 ? meanSlip / static_cast<float>(wheels) : 0.0f;
    sh.shakePhase[2] = std::fmod(sh.shakePhase[2] + std::fabs(vehicle.slipAngle) * slipAngleRate * dt, kTwoPi);
    if (meanSlip > minSlipAngle) {
        const float p3 = sh.shakePhase[2];
        yOffset += (std::sin(2.0f * p3) * 0.5f + std::sin(p3)) * meanSlip * slipAngleCoef * 0.01f * g * k;
    }
    const qvMathVec forward = Sub(TargetLocal, EyeLocal);
    const qvMathVec right = Unit(Cross(Up, forward));
    // Up need not be square to the view, so the vertical shake axis is rebuilt from forward and
    // right.
    const qvMathVec up = Unit(Cross(forward, right));
    SetTargetLocal(Add(TargetLocal, Add(Mul(right, xOffset), Mul(up, yOffset))));
}

// Corrects a copy of the eye in order: below ceilings, in front of obstacles, above terrain, above
// other vehicles' roofs. Each stage starts from the result of the one before, and the eye is
// written back once at the end. The target is not moved.
void CCameraCar::AvoidObstacles(const CameraVehicle& vehicle, CameraQueries& queries, int32_t arg) {
    CameraCarShared& sh = GetCameraCarShared();
    const qvMathVec o = CameraWorldOrigin();
    qvMathVec eye = Eye;
    // Ceiling.
    qvMathVec normal{0.0f, 1.0f, 0.0f, 0.0f};
    const float ceiling = queries.CastVerticalRay(eye, &normal, true, false);
    // A normal pointing down marks the underside of something overhead. With a ceiling at 10, an
    // eye at 8 is brought down to 7.
    if (ceiling != kCameraNoHit && normal.y < 0.0f && eye.y > ceiling - kCeilingMargin) {
        eye.y = ceiling - kCeilingMargin;
        sh.eyeLowered = true;
    }
    // Static obstacles between the car and the eye.
    const qvMathVec& p = vehicle.displayFrame.row[3];
    const qvMathVec anchor{p.x + o.x, p.y + o.y + 1.0f, p.z + o.z, 1.0f};
    const qvMathVec toEye = Sub(eye, anchor);
    const float distance = Length(toEye);
    if (distance > 0.0f) {
        const qvMathVec dir = Mul(toEye, 1.0f / distance);
        // Other values of arg reuse the shapes left in the shared list by an earlier call.
        // Clamping the count keeps the loop below within the array.
        if (arg == 0) {
            sh.shapeCount = std::clamp(queries.GatherShapes(anchor, eye, sh.shapes, kCameraShapeCapacity), 0,
                                       kCameraShapeCapacity);
        }
        // Starts beyond the eye's distance so that any accepted hit lowers it. With the eye 10
        // away, a hit at fraction 0.6 allows 5.5.
        float allowed = distance + kObstacleMargin;
        bool considered = false;
        for (int32_t i = 0; i < sh.shapeCount; ++i) {
            const CameraShape& shape = sh.shapes[i];
            if (shape.kind == 9 || shape.kind == 11 || (shape.kind == 8 && shape.extent > 0.0f) ||
                (shape.kind == 3 && sh.eyeLowered)) {
                continue;
            }
            qvMathVec n{0.0f, 0.0f, 0.0f, 0.0f};
            const float fraction = queries.CastAgainstShape(shape, anchor, eye, &n);
            if (fraction < 0.0f) {
                continue;
            }
            // Skips a floor-like face that the line passes through from below, so it does not pull
            // the eye in.
            if (n.y > 0.75f && Dot(n, dir) > 0.0f) {
                continue;
            }
            considered = true;
            allowed = std::min(allowed, fraction * distance - kObstacleMargin);
        }
        sh.allowedDistance = allowed;
        if (considered && allowed < distance + kObstacleMargin) {
            // A hit within half a unit of the anchor gives a negative distance, which would put
            // the eye on the far side of the car; zero is the floor.
            eye = Pt(Add(anchor, Mul(dir, std::max(0.0f, allowed))));
            // Inside the car's footprint: lift the eye over the car.
            const qvMathMatrix& m = vehicle.displayFrame;
            const qvMathVec rel = Sub(eye, qvMathVec{p.x + o.x, p.y + o.y, p.z + o.z, 1.0f});
            // Measured along the car's own axes, so the footprint test turns with the car.
            const float across = Dot(rel, m.row[0]);
            const float along = Dot(rel, m.row[2]);
            if (std::fabs(across) <= vehicle.footprint[0] + kFootprintMargin &&
                std::fabs(along) <= vehicle.footprint[2] + kFootprintMargin) {
                eye.y = p.y + o.y + vehicle.footprint[1] + kFootprintLift;
            }
        }
    }
    // Terrain clearance.
    const float h = queries.GetTerrainHeight(eye, nullptr);
    if (h != kCameraNoHit) {
        if (queries.GroundHugging()) {
            // Lifts an eye that is less than 7 units below the wanted height and leaves deeper
            // ones alone: over terrain at 10, eyes between 3.75 and 10.75 go to 10.75.
            if (eye.y > h + kHugLift - kHugReach && eye.y < h + kHugLift) {
                eye.y = h + kHugLift;
            }
        } else {
            // The deeper the eye is under the terrain, the more clearance it gets: 1.5 up to 0.75
            // below, 2.25 at 2.875 below, and the full 3 from 5 below.
            const float c = std::clamp(kClearanceLow + (h - eye.y - kHugLift) * (kClearanceHigh - kClearanceLow) *
                                                           kClearanceSlope,
                                       kClearanceLow, kClearanceHigh);
            if (eye.y < h + c) {
                eye.y = h + c;
            }
        }
    }
    // Other vehicles' roofs.
    const qvMathVec toTarget = Sub(Target, eye);
    const float toTargetLength = Length(toTarget);
    if (toTargetLength > 0.0f) {
        // The probe sits on the near plane, the first depth at which a roof could show in the
        // picture.
        const qvMathVec probe = Pt(Add(eye, Mul(toTarget, NearPlane / toTargetLength)));
        qvMathVec position;
        const float roof = queries.HighestRoof(probe, vehicle.slotIndex, sh.domeWidth, sh.domeLength, sh.domeHeight,
                                               &position);
        if (roof != kCameraNoHit && roof > probe.y) {
            // Compares how far the eye and the other vehicle are from the target. Within 1 unit of
            // each other the lift is full, at 3 it is half, and from 5 on it is gone, so the eye
            // does not jump as vehicles pass.
            const float q = toTargetLength - Length(Sub(position, Target));
            const float f = std::clamp(1.0f - (std::fabs(q) - 1.0f) * 0.25f, 0.0f, 1.0f);
            const qvMathVec dir = Unit(Sub(Target, probe));
            // The near plane's height offset is subtracted so that the probe point, not the eye
            // itself, ends up at roof height.
            eye.y += f * (roof - dir.y * NearPlane - eye.y);
        }
    }
    SetEye(eye);
}

// Places the centre of the radial blur according to the angle between view and travel, and sets
// its strength from speed. Needs the final Eye and Target.
void CCameraCar::UpdateSpeedBlur(const CameraVehicle& vehicle) {
    const GSCamera& service = GetCameraService();
    const qvMathVec view = Unit(Sub(Target, Eye));
    qvMathVec travel = Unit(Dir(vehicle.linearVelocity));
    if (Length(travel) == 0.0f) {
        travel = Unit(vehicle.displayFrame.row[2]);
    }
    // Yaw difference about the up axis, carried into the full circle when the view faces backwards.
    const qvMathVec viewFlat = Unit(qvMathVec{view.x, 0.0f, view.z, 0.0f});
    const qvMathVec travelFlat = Unit(qvMathVec{travel.x, 0.0f, travel.z, 0.0f});
    float a = std::asin(std::clamp(Cross(travelFlat, viewFlat).y, -1.0f, 1.0f));
    if (Dot(travelFlat, viewFlat) < 0.0f) {
        // asin covers just the front half circle: a sine of 0.5 is 30 degrees facing forwards and
        // becomes 150 when the view faces back.
        a = (a < 0.0f ? -kPi : kPi) - a;
    }
    const float b = std::asin(std::clamp(view.y, -1.0f, 1.0f)) - std::asin(std::clamp(travel.y, -1.0f, 1.0f));
    auto sign = [](float v) { return v < 0.0f ? -1.0f : (v > 0.0f ? 1.0f : 0.0f); };
    // The centre moves against the sign of the angle, in proportion up to hAngleMaxMove. With a
    // limit of 0.3 reached at 0.6 radians, an angle of 0.2 gives 0.4.
    const float cx =
        0.5f - sign(a) * std::clamp(SafeRatio(std::fabs(a) * hAngleMaxMove, hAngleMaxPos), 0.0f, hAngleMaxMove);
    const float cy =
        0.5f - sign(b) * std::clamp(SafeRatio(std::fabs(b) * vAngleMaxMove, vAngleMaxPos), 0.0f, vAngleMaxMove);
    const float lo = blurIntensitySlow * 0.04f;
    const float hi = blurIntensityFast * 0.04f;
    // The factor 0.2 puts the speed in steps of 5 km/h: 50 m/s is 180 km/h, or 36.
    const float w = CameraSpanFraction(vehicle.speed * 3.6f * 0.2f, blurSpeedSlow, blurSpeedFast);
    float strength = (lo + (hi - lo) * w) * service.BlurScale;
    // Past hAngleMaxPos the centre can move no further, so the blur fades out towards hAngleFade
    // instead.
    if (std::fabs(a) > hAngleMaxPos) {
        strength *= 1.0f - CameraSpanFraction(std::fabs(a), hAngleMaxPos, hAngleFade);
    }
    blurCentre[0] = cx;
    blurCentre[1] = cy;
    blurStrength = strength * kBlurStrengthScale;
    const bool enabled = (modeFlags & kCarCamRadialBlur) != 0 || service.ForceRadialBlur;
    // The callback refers to local variables, so it must run before this method returns and must
    // not be stored.
    EditPostFXRadialBlur([&](PostFXRadialBlur& blur) {
        blur.enabled = enabled;
        blur.centre[0] = cx;
        blur.centre[1] = cy;
        blur.strength = blurStrength;
    });
}
