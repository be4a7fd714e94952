// Small motion and ground helpers of a vehicle: the slipstream of a leader's wake, the loaded-area
// test, projecting points and fitting matrices onto the ground, orientation changes, the motorbike's
// fall reset and the presented pose between two replay keys.

#include <algorithm>
#include <cmath>

#include "qvMath/qvMathBezier.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathVec.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysTerrain.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kWakeAhead = 2.0f;          // the wake starts 2 m ahead of the leader's centre
constexpr float kLowestLoadedHeight = -3.0f;
constexpr float kProjectLift = 1.0f;
constexpr float kFitLift = 2.0f;
constexpr float kFitNoGround = -4.0f;
constexpr float kLowestValidHeight = -99990.0f;  // at or below: no surface (the terrain's unknown included)
constexpr float kVerticalPlaneLimit = 0.01f;
constexpr float kVerticalPlaneHeight = -1000.0f;
constexpr float kLeanRightAngle = 1.57f;
constexpr float kGravity = 9.81f;

// The bounds may come in either order, since the tuning's two ends need not ascend and std::clamp
// needs the lower one first: Clamp(9, 8, 2) gives 8.
float Clamp(float x, float a, float b) { return std::clamp(x, std::min(a, b), std::max(a, b)); }

// A zero-length vector is not divided by its length but comes back as qvMathVec{}; FitToTerrain
// tests for that to find points without a frame.
qvMathVec Normalised(const qvMathVec& v) {
    const float length = std::sqrt(qvMathVec3DotScalar(v, v));
    return length > 0.0f ? qvMathVec3Scale(v, 1.0f / length) : qvMathVec{};
}

// Vectors are rows: the result is x, y and z times the matrix's first three rows plus the position
// in row 3.
qvMathVec Point(const qvMathVec& local, const qvMathMatrix& m) {
    qvMathVec out = m.row[3];
    for (int i = 0; i < 3; ++i) {
        out = qvMathVec3Add(out, qvMathVec3Scale(m.row[i], local[i]));
    }
    out.w = 1.0f;
    return out;
}

// A sign of 1 takes a matrix from physics space to world space when by is the world origin, -1
// takes it back. The rotation is the same in both.
qvMathMatrix Moved(const qvMathMatrix& m, const qvMathVec& by, float sign) {
    qvMathMatrix out = m;
    out.row[3].x += sign * by.x;
    out.row[3].y += sign * by.y;
    out.row[3].z += sign * by.z;
    return out;
}

qvMathMatrix FromRotation(const qvMathQuat& q, const qvMathVec& position) {
    qvMathMatrix m;
    qvMathQuatToMatrix(q, m);
    m.row[3] = qvMathVec{position.x, position.y, position.z, 1.0f};
    return m;
}

// A quaternion of length zero becomes the identity rotation, so the matrix built from it stays
// usable.
qvMathQuat Normalised(const qvMathQuat& q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return n > 0.0f ? qvMathQuat{q.x / n, q.y / n, q.z / n, q.w / n} : qvMathQuat{0.0f, 0.0f, 0.0f, 1.0f};
}

}  // namespace

// Returns 1 outside the wake and less inside it when the second density is between zero and the
// first. The position must be in the space of the leader's chassis matrix, as the leader's inverse
// brings it into local axes. The follower's speed plays no part; the follower is changed only by
// the sample added to its log.
float qvPhysVehicle::SlipstreamFactor(const qvPhysVehicle& leader, qvPhysVehicle& follower, const qvMathVec& position) {
    const VehicleTuning& t = leader.tuning;
    const float s1 = t.aeroSpeedSquared[0];
    const float s2 = t.aeroSpeedSquared[1];
    const float d1 = t.aeroDensity;
    if (s2 == s1 || d1 == 0.0f) {
        return 1.0f;  // no band of speeds or no density: no wake to speak of
    }
    // Most followers are ahead of the leader, beyond the longest wake or wider than the widest: they
    // are turned away before the wake's own size is worked out.
    const qvMathVec q = Point(position, leader.chassisMatrixInverse);
    // Local z points forward, so depth grows towards the rear: a follower at z = -8 is at depth
    // 10.
    const float depth = kWakeAhead - q.z;
    const float longest = std::max(t.aeroLength[0], t.aeroLength[1]);
    const float widest = std::max({std::fabs(t.aeroWidth[0]), std::fabs(t.aeroWidth[1]), std::fabs(t.aeroWidth[2])});
    // Length is later clamped between the two tuned lengths, and the spread lies between tuned
    // widths, so this coarse test turns away no one the exact test would accept. Widths are full
    // widths, hence twice the sideways offset.
    if (depth < 0.0f || depth > longest || std::fabs(2.0f * q.x) > widest) {
        return 1.0f;
    }
    // The share is taken in squared speeds and may leave 0 to 1; the clamps below hold the
    // results. With s1 = 400 and s2 = 1600, a leader at 30 m/s gives (900 - 400) / 1200, about
    // 0.42.
    const float u = (leader.speed * leader.speed - s1) / (s2 - s1);
    const float length = Clamp(t.aeroLength[0] + u * (t.aeroLength[1] - t.aeroLength[0]), t.aeroLength[0], t.aeroLength[1]);
    const float width = Clamp(t.aeroWidth[1] + u * (t.aeroWidth[2] - t.aeroWidth[1]), t.aeroWidth[1], t.aeroWidth[2]);
    if (length == 0.0f) {
        return 1.0f;
    }
    const float c = depth / length;
    // The wake widens or narrows linearly from the first width at its start to the speed-dependent
    // width at its end: 2 m and 4 m give 3 m halfway.
    const float spread = (width - t.aeroWidth[0]) * c + t.aeroWidth[0];
    if (spread == 0.0f) {
        return 1.0f;
    }
    // Sideways place in the wake: 0 on the centre line, -1 or 1 at the edges.
    const float b = 2.0f * q.x / spread;
    if (std::fabs(b) > 1.0f || c > 1.0f || c < 0.0f) {
        return 1.0f;
    }
    // The strongest effect, reached on the centre line at the wake's start: densities of 1.2 and
    // 0.3 give 0.75.
    const float g = (d1 - t.aeroDensity2) / d1;
    const float h = std::cos(b * kHalfPi);
    // j runs from full effect at 0 to none at 1. At b = 0, c = 0 both factors are 0, so the result
    // is g. At either edge h is about 0 and j about 1, so the effect fades out without a step. On
    // the centre line at c = 1, j is still about 0.23, so the wake ends there with a jump to 1.
    const float j = (1.0f - (std::sin(c + kHalfPi) + 1.0f) * (1.0f - std::fabs(b)) * 0.5f) * (1.0f - h * h * (1.0f - c));
    const float factor = Clamp(g + (1.0f - g) * j, g, 1.0f);
    // A negative count or a full log records nothing; the factor is returned all the same.
    if (follower.slipstreamSampleCount >= 0 && follower.slipstreamSampleCount < kWakeLogSize) {
        follower.wakeLog[follower.slipstreamSampleCount++] = WakeSample{b, c, j, factor};
    }
    return factor;
}

// Without a source the ground counts as not loaded, whereas HoldWhileGroundAway takes a missing
// sector source to mean that the ground is there.
bool qvPhysVehicle::IsGroundLoaded() const {
    if (!areaLoadedSource) {
        return false;
    }
    // The chassis position is relative to the world origin, while the source is asked in world
    // coordinates.
    const qvMathVec at = qvMathVec3Add(chassisMatrix.row[3], WorldOrigin());
    return areaLoadedSource(qvMathVec{at.x, at.y, at.z, 1.0f}) && at.y > kLowestLoadedHeight;
}

// Freezes a falling body while its sector is not loaded and lets it go when the sector is back;
// returns true while the hold lasts. It has to be called repeatedly, since each call only compares
// the present state with groundAwayHeld. Passing mayHold as false also ends a hold.
bool qvPhysVehicle::HoldWhileGroundAway(bool mayHold) {
    if (!bodyObject) {
        return false;
    }
    const qvMathVec at = qvMathVec3Add(chassisMatrix.row[3], WorldOrigin());
    const bool away = mayHold && sectorLoadedSource && !sectorLoadedSource(qvMathVec{at.x, at.y, at.z, 1.0f});
    const int32_t motion = bodyObject->GetMotionType();
    const bool falls = motion != kRbMotionKeyframed && motion != kRbMotionFixed;
    // A hold starts only for a body that physics moves: one keyframed by its owner, fixed or
    // outside a world is left alone, so that the release never changes a motion type this method
    // did not set.
    if (away && !groundAwayHeld) {
        if (isKeyframed || !falls || !bodyObject->GetWorld()) {
            return false;
        }
        // The speeds are read before the switch to keyframed, as the release gives them back.
        // SetVelocity overwrites these copies while the hold lasts.
        heldLinearVelocity = qvPhysFromRb(bodyObject->GetLinearVelocity());
        heldAngularVelocity = qvPhysFromRb(bodyObject->GetAngularVelocity());
        groundAwayHeld = 1;
    }
    if (away) {
        if (falls) {
            bodyObject->SetMotionType(kRbMotionKeyframed, false);  // again, if something let it go meanwhile
        }
        return true;
    }
    if (groundAwayHeld) {
        groundAwayHeld = 0;
        if (!isKeyframed) {  // made keyframed by its owner meanwhile: it stays so
            // The body is made dynamic again first and gets its speeds after that, so the change
            // of motion type cannot discard them.
            bodyObject->SetMotionType(initialMotionType, true);
            bodyObject->SetLinearVelocity(qvPhysToRb(heldLinearVelocity));
            bodyObject->SetAngularVelocity(qvPhysToRb(heldAngularVelocity));
        }
    }
    return false;
}

// n·p + d is how far p lies off the plane along n; dividing by n.y turns that into a vertical
// drop. With n = (0, 0.8, 0.6), d = 0 and p = (0, 5, 4) it is 5 - 6.4 / 0.8 = -3. A nearly
// vertical plane has no useful height and gives -1000 instead of a huge quotient.
float qvPhysPlaneHeightAt(const qvMathVec& n, float d, const qvMathVec& p) {
    if (std::fabs(n.y) <= kVerticalPlaneLimit) {
        return kVerticalPlaneHeight;
    }
    return p.y - (qvMathVec3DotScalar(n, p) + d) / n.y;
}

// Drops the point at right angles onto the plane touching the ground below it, so on a slope the
// result also moves sideways. The point goes to the ray source unshifted and so must be in world
// space. Without ground the point comes back unchanged, with an upward normal and false.
bool qvPhysVehicle::ProjectOnGround(const qvMathVec& point, qvMathVec& pointOut, qvMathVec& normalOut, uint8_t roads) {
    qvMathVec normal = qvMathVecAxisY;
    // The ray starts 1 m higher, so a point that has sunk slightly into the ground still finds the
    // surface above it.
    const float height = groundRaySource
                             ? groundRaySource(qvMathVec{point.x, point.y + kProjectLift, point.z, 1.0f}, roads, &normal)
                             : kTerrainNoGround;
    if (height <= kLowestValidHeight) {
        pointOut = point;
        normalOut = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
        return false;
    }
    normal = Normalised(normal);
    const qvMathVec hit{point.x, height, point.z, 1.0f};
    // The vertical gap seen along the normal: 2 m above a slope with normal (0.6, 0.8, 0) gives
    // 1.6, and the point moves by (-0.96, -1.28, 0). This needs the unit normal made above.
    const float distance = qvMathVec3DotScalar(normal, qvMathVec3Sub(point, hit));
    pointOut = qvMathVec3Sub(point, qvMathVec3Scale(normal, distance));
    pointOut.w = point.w;
    normalOut = normal;
    return true;
}

// The result is in physics space whichever space the input is in. An unusable vehicle leaves out
// untouched and returns 0; with fit off or no ground found, out is the shifted input and the
// return is 0. One point found, or points on one line, returns 1 with that same unfitted matrix.
uint8_t qvPhysVehicle::FitToTerrain(const qvPhysVehicle* vehicle, const qvMathMatrix& matrix, qvMathMatrix& out,
                                    uint8_t fit, uint8_t roads, uint8_t physicsSpace) {
    if (!vehicle || vehicle->slotIndex == -1 || !vehicle->isInstalled) {
        return 0;
    }
    const qvMathVec origin = WorldOrigin();
    // Both spaces are kept because the ray source works in world space while TerrainHeightAt and
    // the result are in physics space.
    const qvMathMatrix world = physicsSpace ? Moved(matrix, origin, 1.0f) : matrix;
    const qvMathMatrix physics = physicsSpace ? matrix : Moved(matrix, origin, -1.0f);
    out = physics;
    if (!fit) {
        return 0;
    }
    const qvPhysDrivetrain& d = vehicle->drivetrain;
    const int32_t n = d.wheels ? std::min(3, d.wheelCount) : 0;
    qvMathVec p[3];
    int32_t found = 0;
    for (int32_t i = 0; i < n; ++i) {
        const qvMathVec& rest = d.wheels[i].restHubPosition;
        p[i] = Point(rest, physics);
        p[i].y += kFitLift;
        qvMathVec atWorld = Point(rest, world);
        atWorld.y += kFitLift;
        float best = kTerrainNoGround;
        if (groundRaySource) {
            const float ray = groundRaySource(atWorld, roads, nullptr);
            if (ray > kLowestValidHeight) {
                // Brought down to physics space so that it can be compared with the terrain height
                // below.
                best = ray - origin.y;
            }
        }
        const float terrain = vehicle->TerrainHeightAt(p[i].x, p[i].z);
        // The higher surface wins, so a road or bridge above the terrain carries the wheel.
        if (terrain > kLowestValidHeight && terrain > best) {
            best = terrain;
        }
        p[i].y = best > kLowestValidHeight ? best : kFitNoGround;
        found += best > kLowestValidHeight ? 1 : 0;
    }
    if (found < 2) {
        return found > 0 ? 1 : 0;
    }
    // The position stands between the second and third point; with two results between the two
    // wheels that found ground (the side point made up for the frame is no wheel).
    qvMathVec middle = qvMathVec3Scale(qvMathVec3Add(p[1], p[2]), 0.5f);
    if (found == 2) {
        middle = qvMathVec3Scale(qvMathVec3Add(p[0], p[1]), 0.5f);
        // The second point moves to the third place before its own is overwritten. The new one
        // lies one unit to the left of the first, so the original matrix's right axis supplies the
        // roll that two points cannot give.
        p[2] = p[1];
        p[1] = qvMathVec3Sub(p[0], world.row[0]);
        p[1].w = 1.0f;
    }
    const qvMathVec e1 = Normalised(qvMathVec3Sub(p[0], p[2]));
    const qvMathVec e2 = Normalised(qvMathVec3Sub(p[0], p[1]));
    // The order of the products fixes the handedness: a first edge along z and a second along x
    // give up = y, then right = x and forward = z.
    const qvMathVec up = Normalised(qvMathVec3Cross(e1, e2));
    const qvMathVec right = Normalised(qvMathVec3Cross(up, e1));
    const qvMathVec forward = Normalised(qvMathVec3Cross(right, up));
    if (qvMathVec3DotScalar(up, up) == 0.0f || qvMathVec3DotScalar(right, right) == 0.0f) {
        return 1;  // the points lie on one line: no frame, out keeps the matrix
    }
    // A two-wheeler has no wheel 2: its rear wheel stands in.
    const int32_t rear = d.wheelCount > 2 ? 2 : 1;
    // The chassis origin sits above the ground points by half the body height plus the first
    // wheel's travel, measured along the fitted up axis and not straight up.
    const float lift = 0.5f * d.bodySize[1] + d.wheels[0].suspensionTravel;
    const float along = 0.5f * (d.wheels[0].restHubPosition.z + d.wheels[rear].restHubPosition.z);
    qvMathVec position = qvMathVec3Add(middle, qvMathVec3Scale(up, lift));
    position = qvMathVec3Add(position, qvMathVec3Scale(forward, along));
    position.w = 1.0f;
    out.row[0] = right;
    out.row[1] = up;
    out.row[2] = forward;
    out.row[3] = position;
    return 1;
}

// Only the rotation is taken over; the position in the argument is ignored. It takes no lock
// itself, unlike SetOrientationLocked.
void qvPhysVehicle::SetOrientation(const qvMathMatrix& matrix) {
    qvMathMatrix m = matrix;
    m.row[3] = chassisMatrix.row[3];
    SetChassisPose(m);
}

uint8_t qvPhysVehicle::SetOrientationLocked(const qvMathMatrix& matrix) {
    qvSysOptionalLock hold(physicsLock);
    SetOrientation(matrix);
    return 1;
}

// Heights are offsets from each wheel's rest position, one per wheel. The rest position stays as
// it is, so repeated calls replace each other and do not add up. A null array does nothing.
void qvPhysVehicle::SetWheelHeights(const float* heights) {
    qvPhysDrivetrain& d = drivetrain;
    for (int32_t i = 0; heights && d.wheels && i < d.wheelCount; ++i) {
        qvPhysWheel& w = d.wheels[i];
        w.hubPosition.y = w.restHubPosition.y + heights[i];
        if (qvPhysWheelStateRecord* state = WheelState(i)) {
            state->contactHeight = w.hubPosition.y;
        }
    }
}

void qvPhysVehicle::SetWheelHeightsLocked(const float* heights) {
    qvSysOptionalLock hold(physicsLock);
    SetWheelHeights(heights);
}

// Unlike SetWheelHeights this moves the rest positions, so calls add up and a negative raise takes
// an earlier one back. A wheel at rest height -0.3 with 0.2 travel, raised by 0.05, then spans
// -0.25 down to -0.45.
void qvPhysVehicle::RaiseSuspension(float front, float rear) {
    qvPhysDrivetrain& d = drivetrain;
    for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
        qvPhysWheel& w = d.wheels[i];
        const float raise = d.WheelAxle(i) == 0 ? front : rear;
        // The wheel's top is its rest height: the whole travel moves with it.
        w.restHubPosition.y += raise;
        if (qvPhysWheelStateRecord* state = WheelState(i)) {
            state->contactHigh = w.restHubPosition.y;
            state->contactLow = w.restHubPosition.y - w.suspensionTravel;
            state->contactHeight = w.restHubPosition.y;
        }
    }
    // The running totals of all raises so far, for wheels of axle 0 and for the others.
    suspensionRaise[0] += front;
    suspensionRaise[1] += rear;
}

void qvPhysVehicle::ResetBikeFall() {
    if (!drivetrain.isBike) {
        return;
    }
    qvSysOptionalLock hold(physicsLock);
    RbWorld* world = bodyObject ? bodyObject->GetWorld() : nullptr;
    // Only a fallen bike gets its constraint put back, so one still in place is not added twice.
    // The frames are rebuilt after that, while the rider's body is released in either case.
    if (BikeFallen() && inPhysicsWorld && world) {
        world->AddConstraint(bikeConstraint);
        RebuildBikeConstraintFrames();
    }
    ReleaseRiderBody();
}

bool qvPhysVehicle::GetRiderMatrix(qvMathMatrix& out) const {
    if (!riderBody) {
        // Without a rider body the caller still gets a usable matrix, the identity, along with
        // false.
        out = qvMathMatrix{};
        out.row[0].x = out.row[1].y = out.row[2].z = out.row[3].w = 1.0f;
        return false;
    }
    qvPhysTransformToMatrix(riderBody, out);
    return true;
}

// The angle has the sign of a and a size of about atan(|a / c|): equal a and c give 1.57 - 0.785 =
// 0.785. With a = 0 and c not zero the result is almost 0, as r is then a quarter turn.
float qvPhysVehicle::ComputeLeanAngle(float a, float b) const {
    const float c = tuning.gravityCoef * b * kGravity;
    if (c == 0.0f) {
        return a > 0.0f ? kLeanRightAngle : -kLeanRightAngle;  // no speed: the limit of the formula
    }
    const float r = std::fabs(std::asin(1.0f / std::sqrt(a * a / (c * c) + 1.0f)));
    return a > 0.0f ? kLeanRightAngle - r : r - kLeanRightAngle;
}

// Alpha runs from the older key to the newer; beta then runs from that replayed pose to the live
// one, so 0 shows the replay and 1 the simulation. Only lastPlacedMatrix is written, and the
// chassis itself does not move. Mode 1 shows the live pose alone.
void qvPhysVehicle::InterpolateReplayPose(float alpha, float beta) {
    if (replayPoseMode == 1) {
        lastPlacedMatrix = chassisMatrix;
        return;
    }
    const qvMathVec origin = WorldOrigin();
    const qvMathQuat older = qvMathMatrixToQuat(replayKeyOlder.matrix);
    const qvMathQuat newer = qvMathMatrixToQuat(replayKeyNewer.matrix);
    const qvMathQuat live = qvMathMatrixToQuat(chassisMatrix);
    // The keys hold world positions, so the live one is brought into world space for the blend and
    // the origin taken off again at the end.
    const qvMathVec livePosition = qvMathVec3Add(chassisMatrix.row[3], origin);
    qvMathQuat keyed;
    qvMathQuatSlerp(keyed, older, newer, alpha);
    keyed = Normalised(keyed);
    qvMathQuat blended;
    qvMathQuatSlerp(blended, keyed, live, beta);
    // Mode 3 blends the rotation only and leaves the position at the live one.
    if (replayPoseMode == 3) {
        lastPlacedMatrix = FromRotation(Normalised(blended), qvMathVec3Sub(livePosition, origin));
        return;
    }
    qvMathBezier curve;
    curve.kind = kMathBezierControl;
    // The key positions are the curve's ends and the two controls shape the path between them, so
    // a turning vehicle need not cut the corner as it would on a straight line.
    curve.p[0] = replayKeyOlder.matrix.row[3];
    curve.p[1] = replayKeyOlder.control;
    curve.p[2] = replayKeyNewer.control;
    curve.p[3] = replayKeyNewer.matrix.row[3];
    qvMathVec onCurve;
    qvMathBezierEvaluate(curve, alpha, onCurve);
    const qvMathVec position = qvMathVec3Lerp(onCurve, livePosition, beta);
    lastPlacedMatrix = FromRotation(Normalised(blended), qvMathVec3Sub(position, origin));
}
