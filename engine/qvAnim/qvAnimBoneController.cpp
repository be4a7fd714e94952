/*
 * Bends an already built pose through one process-wide matrix cache. A controller set binds the
 * cache to the context's skeleton and pose, then runs its controllers in list order, so a later
 * one reads the world matrices as earlier ones left them. Begin moves the fader and resolves bone
 * ids before a controller starts its geometry. The chain, aim and align controllers turn pose
 * rotations directly and drop the cached matrices; the follow and look controllers edit cached
 * local matrices and blend them in with WriteBack. Updates need Bind first and must not overlap
 * between characters.
 */
#include "qvAnim/qvAnimBoneController.h"

#include <algorithm>
#include <cmath>

#include "qvAnim/qvAnimContext.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathVec.h"

namespace {

qvAnimBoneCache g_cache;

// Turns below this angle, in radians, count as arrived, so the tracker snaps to its goal instead
// of dividing by a tiny angle.
constexpr float kTrackerMinAngle = 0.00001f;

qvMathMatrix Identity() {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    return m;
}

float Length3(const qvMathVec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Rounding can push the cosine of nearly parallel vectors to something like 1.0000001, for which
// acos gives NaN; such values end at 0 or pi instead.
float ClampedAngle(float cosine) {
    if (cosine < -1.0f) {
        return 3.1415927f;
    }
    if (cosine > 1.0f) {
        return 0.0f;
    }
    return std::acos(cosine);
}

// A rotation about a unit axis by an angle, for row vectors (v x R turns v right-handed about the axis).
qvMathMatrix AxisRotation(const qvMathVec& k, float angle) {
    // The axis must have unit length, or the result is no pure rotation. With k = (0, 0, 1) and a
    // quarter turn, c = 0 and s = 1, and after the transpose row 0 is (0, 1, 0): x turns into y.
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    qvMathMatrix m = Identity();
    // The column-vector matrix of Rodrigues' formula, stored transposed.
    const float col[3][3] = {{t * k.x * k.x + c, t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y},
                             {t * k.x * k.y + s * k.z, t * k.y * k.y + c, t * k.y * k.z - s * k.x},
                             {t * k.x * k.z - s * k.y, t * k.y * k.z + s * k.x, t * k.z * k.z + c}};
    for (int r = 0; r < 3; ++r) {
        for (int c2 = 0; c2 < 3; ++c2) {
            m[r][c2] = col[c2][r];
        }
    }
    return m;
}

// The rotation of a matrix whose rows may carry a scale.
qvMathQuat RotationOf(const qvMathMatrix& m) {
    qvMathMatrix r = m;
    for (int i = 0; i < 3; ++i) {
        const float len = Length3(r[i]);
        // The quaternion conversion needs unit rows. A row of almost no length stays as it is,
        // which avoids dividing by zero.
        if (len > kAnimControllerEpsilon) {
            r[i] = {r[i].x / len, r[i].y / len, r[i].z / len, 0.0f};
        }
    }
    r[3] = qvMathVecAxisW;
    return qvMathMatrixToQuat(r);
}

qvMathVec Point(const qvMathVec& p, const qvMathMatrix& m) { return qvMathMat44TransformPoint(p, m); }
qvMathVec Direction(const qvMathVec& d, const qvMathMatrix& m) { return qvMathMat44TransformDir(d, m); }

// Fixed unit axes for a chain whose own geometry gives none; any perpendicular pair serves.
const qvMathVec kFallbackAxis1{1.0f, 0.0f, 0.0f, 0.0f};
const qvMathVec kFallbackAxis2{0.0f, 1.0f, 0.0f, 0.0f};

// Turns a bone of the cache's pose by r (applied after its rotation), marks it written and drops the
// world matrices that hang on it.
void TurnPoseBone(qvAnimBoneCache& cache, int bone, const qvMathMatrix& r) {
    qvAnimPose& pose = *cache.GetPose();
    qvMathMatrix rotation;
    qvMathQuatToMatrix(pose.transforms[bone].rotation, rotation);
    qvMathMatrix turned;
    // r is the left factor, so a row vector in the bone's own space goes through r first and then
    // through the old rotation. Callers must therefore build r from vectors in the bone's space.
    qvMathMatrixMultiply(turned, r, rotation);
    pose.transforms[bone].rotation = qvMathMatrixToQuat(turned);
    if (pose.weights[bone] == kAnimUnwritten) {
        pose.weights[bone] = 0.0f;
    }
    cache.Invalidate(bone);
}

}  // namespace

qvAnimBoneCache& qvAnimGetBoneCache() { return g_cache; }

void qvAnimBoneCache::Bind(const qvAnimSkeleton* newSkeleton, qvAnimPose* newPose) {
    // A skeleton that is not attached counts as none. Without a skeleton or a pose the count is 0
    // and Begin fails, so no bone is read. The matrices stay in memory; clearing the flags makes
    // them rebuild on first use and removes the modified marks of the previous character.
    skeleton = newSkeleton && newSkeleton->IsAttached() ? newSkeleton : nullptr;
    pose = newPose;
    count = skeleton && pose ? skeleton->GetBoneCount() : 0;
    std::fill(flags, flags + kAnimCacheBones, 0u);
}

const qvMathMatrix& qvAnimBoneCache::GetLocal(int bone) {
    if (!(flags[bone] & kAnimCacheLocalValid)) {
        qvAnimTransformToMatrix(pose->transforms[bone], local[bone]);
        flags[bone] |= kAnimCacheLocalValid;
    }
    return local[bone];
}

void qvAnimBoneCache::SetLocal(int bone, const qvMathMatrix& m) {
    local[bone] = m;
    flags[bone] |= kAnimCacheLocalValid | kAnimCacheModified;
    // Relies on parents having lower indexes than their children: dropping all later bones covers
    // the descendants without a search, at the price of some needless rebuilds.
    for (int i = bone; i < count; ++i) {
        flags[i] &= ~(kAnimCacheWorldValid | kAnimCacheInverseValid);
    }
}

void qvAnimBoneCache::Invalidate(int bone) {
    // For use after the pose itself was written: the next GetLocal converts the new transform. No
    // modified mark is set, unlike in SetLocal, because the pose already holds the change.
    flags[bone] &= ~kAnimCacheLocalValid;
    for (int i = bone; i < count; ++i) {
        flags[i] &= ~(kAnimCacheWorldValid | kAnimCacheInverseValid);
    }
}

// Climbs by recursion to the nearest ancestor with a valid world matrix, or to the root, and
// multiplies on the way back, leaving the whole path valid for later requests.
const qvMathMatrix& qvAnimBoneCache::GetWorld(int bone) {
    if (!(flags[bone] & kAnimCacheWorldValid)) {
        const int parent = skeleton->GetParent(bone);
        if (parent < 0) {
            world[bone] = GetLocal(bone);
        } else {
            const qvMathMatrix& parentWorld = GetWorld(parent);
            qvMathMatrixMultiply(world[bone], GetLocal(bone), parentWorld);
        }
        flags[bone] |= kAnimCacheWorldValid;
    }
    return world[bone];
}

bool qvAnimBoneCache::GetInverseWorld(int bone, qvMathMatrix& out) {
    // SetLocal and Invalidate drop the world and inverse bits together, so an inverse marked valid
    // belongs to the current world matrix. On failure the bit stays clear and `out` is not
    // written.
    if (!(flags[bone] & kAnimCacheInverseValid)) {
        if (!qvMathMatrixInverseCofactor(GetWorld(bone), inverse[bone])) {
            return false;
        }
        flags[bone] |= kAnimCacheInverseValid;
    }
    out = inverse[bone];
    return true;
}

void qvAnimBoneCache::ChainMatrix(int bone, int stop, qvMathMatrix& out) {
    out = Identity();
    // Row vectors meet the bone's own matrix first, so parents multiply on the right. Row 3 of the
    // result is the bone's origin in the space of `stop`. If `stop` is not an ancestor the walk
    // ends at the root, and the step limit ends it if parent links form a loop.
    for (int b = bone, steps = 0; b >= 0 && b != stop && steps < count; b = skeleton->GetParent(b), ++steps) {
        qvMathMatrixMultiply(out, out, GetLocal(b));
    }
}

void qvAnimBoneCache::WriteBack(qvAnimPose& target, float weight) {
    for (int i = 0; i < count; ++i) {
        if (!(flags[i] & kAnimCacheModified)) {
            continue;
        }
        qvAnimTransform& t = target.transforms[i];
        // The weight acts on the rotation: 0 keeps the pose's, 1 takes the cached one. The
        // translation is copied in full whatever the weight, and the pose's scale is left alone.
        qvMathQuatSlerp(t.rotation, t.rotation, RotationOf(local[i]), weight);
        t.translation = {local[i][3].x, local[i][3].y, local[i][3].z, t.translation.w};
        target.weights[i] = 0.0f;
    }
}

// The cross product gives the axis and the dot product the angle: from x to y with a fraction of
// 0.5 is a turn of 45 degrees about z. Exactly opposed directions have no defined axis, so they
// yield identity just as equal ones do.
qvMathMatrix qvAnimRotationBetween(const qvMathVec& from, const qvMathVec& to, float fraction) {
    const float lf = Length3(from), lt = Length3(to);
    if (lf < kAnimControllerEpsilon || lt < kAnimControllerEpsilon) {
        return Identity();
    }
    const qvMathVec axis = qvMathVec3Cross(from, to);
    const float la = Length3(axis);
    if (la < kAnimControllerEpsilon) {
        return Identity();
    }
    const float angle = ClampedAngle(qvMathVec3DotScalar(from, to) / (lf * lt));
    return AxisRotation({axis.x / la, axis.y / la, axis.z / la, 0.0f}, fraction * angle);
}

void qvAnimFader::Update(float dt) {
    // Also catches a fade time of 0, which would divide by zero below; the weight then jumps to
    // its target.
    if (remaining <= dt) {
        weight = target;
        remaining = 0.0f;
        return;
    }
    // Dividing by the time still left keeps the step constant: from 0 to 1 over 0.5 with dt 0.1,
    // the first step is 1 / 0.5 * 0.1 = 0.2 and the next 0.8 / 0.4 * 0.1 = 0.2.
    weight += (target - weight) / remaining * dt;
    remaining -= dt;
}

void qvAnimTargetTracker::Update(float dt) {
    qvAnimBoneCache& cache = qvAnimGetBoneCache();
    // The bone's position comes from the cache, so it includes what earlier controllers did in
    // this update. If the bone cannot be found, the last goal stays in force.
    if (goalBone >= 0 && cache.GetSkeleton()) {
        const int bone = cache.GetSkeleton()->FindBone(static_cast<uint32_t>(goalBone));
        if (bone >= 0 && bone < cache.GetBoneCount()) {
            const qvMathMatrix& w = cache.GetWorld(bone);
            goal = {w[3].x, w[3].y, w[3].z, 1.0f};
        }
    }
    // With damping set, moveTime is ignored. Both points are taken as directions from the model
    // origin, and damping is the largest turn between them in radians per unit of time.
    if (damping != 0.0f) {
        const float lc = Length3(current), lg = Length3(goal);
        const float angle = lc > 0.0f && lg > 0.0f ? ClampedAngle(qvMathVec3DotScalar(current, goal) / (lc * lg)) : 0.0f;
        if (angle > damping * dt && angle > kTrackerMinAngle) {
            // The share of the remaining angle covered now; the distance from the origin moves by
            // the same share. Damping 1, dt 0.1 and an angle of 0.5 give f = 0.2.
            const float f = damping * dt / angle;
            const qvMathVec turned = qvMathMat44TransformDir(current, qvAnimRotationBetween(current, goal, f));
            const float lt = Length3(turned);
            const float length = lc * (1.0f - f) + lg * f;
            current = lt > 0.0f ? qvMathVec{turned.x / lt * length, turned.y / lt * length, turned.z / lt * length, 1.0f}
                                : goal;
        } else {
            current = goal;
        }
        return;
    }
    // Once the move time is used up, the current point follows the goal without delay on each
    // update.
    if (moveTime <= dt || moveTime <= 0.0f) {
        current = goal;
        moveTime = 0.0f;
        return;
    }
    const float f = dt / moveTime;
    current = {current.x + (goal.x - current.x) * f, current.y + (goal.y - current.y) * f,
               current.z + (goal.z - current.z) * f, 1.0f};
    moveTime -= dt;
}

void qvAnimBoneController::Reset() {
    failed = 0;
    fader.Clear();
}

bool qvAnimBoneController::Begin(float dt, const uint32_t* ids, int count, int* bones) {
    failed = 0;
    fader.Update(dt);
    // The fader has moved by now, so a controller without weight can still fade in later. Having
    // no weight is no failure, but it stops the update before any tracker moves.
    if (fader.weight < kAnimControllerEpsilon) {
        return false;
    }
    qvAnimBoneCache& cache = qvAnimGetBoneCache();
    if (!cache.GetSkeleton() || !cache.GetPose()) {
        return Fail();
    }
    for (int i = 0; i < count; ++i) {
        bones[i] = cache.GetSkeleton()->FindBone(ids[i]);
        if (bones[i] < 0 || bones[i] >= cache.GetBoneCount()) {
            return Fail();
        }
    }
    return true;
}

void qvAnimControllerSet::Reset() {
    fader.Clear();
    for (qvAnimBoneController* c = first; c; c = c->next) {
        c->Reset();
    }
}

void qvAnimControllerSet::Update(float dt) {
    fader.Update(dt);
    qvAnimContext& context = qvAnimGetContext();
    // Must come before the controllers: it discards matrices cached for another character or for
    // an earlier state of this pose.
    qvAnimGetBoneCache().Bind(context.skeleton, context.pose);
    failed = 0;
    for (qvAnimBoneController* c = first; c; c = c->next) {
        c->Update(dt);
        // A failure is only recorded, and the remaining controllers still run.
        if (c->failed & kAnimControllerFailed) {
            failed |= kAnimControllerFailed;
        }
    }
}

void qvAnimControllerSet::Append(qvAnimBoneController* controller) {
    if (!controller) {
        return;
    }
    // The controller must not be in a list already, since clearing its link would cut off those
    // behind it. The set only links controllers and does not delete them.
    controller->next = nullptr;
    qvAnimBoneController** at = &first;
    while (*at) {
        at = &(*at)->next;
    }
    *at = controller;
}

// Works in a's space, where row 3 of the chain product is b's position. Only the direction of
// `target` matters: b swings towards it but keeps its distance. b may also be a deeper descendant
// of a.
void qvAnimAim(int a, int b, const qvMathVec& target, float fraction) {
    qvAnimBoneCache& cache = qvAnimGetBoneCache();
    qvMathMatrix chain;
    cache.ChainMatrix(b, a, chain);
    const qvMathVec child{chain[3].x, chain[3].y, chain[3].z, 0.0f};
    const qvMathMatrix r = qvAnimRotationBetween(child, target, fraction);
    TurnPoseBone(cache, a, r);
}

// Treats the chain as a triangle with sides l1 (root to middle), l2 (middle to end) and d (root to
// goal). The root is turned to put the middle at the triangle's corner, then the middle is turned
// to point the end at the goal.
void qvAnimIKController::Update(float dt) {
    int bones[3];
    if (!Begin(dt, ids, 3, bones)) {
        return;
    }
    qvAnimBoneCache& cache = qvAnimGetBoneCache();
    tracker.Update(dt);
    const int root = bones[0], middle = bones[1], end = bones[2];
    qvMathMatrix inverseRoot;
    if (!cache.GetInverseWorld(root, inverseRoot)) {
        Fail();
        return;
    }
    const qvMathVec g = Point(tracker.current, inverseRoot);
    qvMathMatrix chain;
    cache.ChainMatrix(middle, root, chain);
    const qvMathVec m{chain[3].x, chain[3].y, chain[3].z, 0.0f};
    const qvMathMatrix& endWorld = cache.GetWorld(end);
    const qvMathVec endPosition{endWorld[3].x, endWorld[3].y, endWorld[3].z, 0.0f};
    const qvMathMatrix& middleWorld = cache.GetWorld(middle);
    // Measured in model space, while l1 and d are in the root's space, so the three lengths agree
    // only while the root's world matrix carries no scale.
    const float l2 = Length3(qvMathVec3Sub(endPosition, {middleWorld[3].x, middleWorld[3].y, middleWorld[3].z, 0.0f}));
    const float l1 = Length3(m);
    float d = Length3(g);
    qvMathVec e1 = kFallbackAxis1, e2 = kFallbackAxis2;
    if (d > kAnimControllerEpsilon && l1 > kAnimControllerEpsilon) {
        const qvMathVec unitG{g.x / d, g.y / d, g.z / d, 0.0f};
        const qvMathVec unitM{m.x / l1, m.y / l1, m.z / l1, 0.0f};
        // e1 points at the goal, and e2 = (e1 x m) x e1 direction is the part of the middle's
        // offset across it. Building the corner on e2 keeps the chain bending to the side it
        // already bends to.
        const qvMathVec n = qvMathVec3Cross(unitG, unitM);
        const float ln = Length3(n);
        e1 = unitG;
        if (ln > kAnimControllerEpsilon) {
            const qvMathVec unitN{n.x / ln, n.y / ln, n.z / ln, 0.0f};
            e2 = qvMathVec3Cross(unitN, e1);
        } else {
            // A chain lying along its goal bends in a fixed plane, but still towards the goal.
            const qvMathVec axis = std::fabs(qvMathVec3DotScalar(e1, kFallbackAxis1)) < 0.9f ? kFallbackAxis1 : kFallbackAxis2;
            // Removes the part along e1 to get a perpendicular. The 0.9 limit on the dot product
            // keeps the chosen axis well away from e1, so the length divided by below cannot be
            // near zero.
            const qvMathVec side = qvMathVec3Sub(axis, qvMathVec3Scale(e1, qvMathVec3DotScalar(e1, axis)));
            const float ls = Length3(side);
            e2 = {side.x / ls, side.y / ls, side.z / ls, 0.0f};
        }
    }
    if (d < kAnimControllerEpsilon || l1 < kAnimControllerEpsilon) {
        Fail();
        return;
    }
    // An unreachable goal is pulled to just inside the full reach, which leaves the chain almost
    // straight.
    if (l1 + l2 < d) {
        d = l1 + l2 - kAnimControllerEpsilon;
    }
    // Law of cosines: x is how far along e1 the corner lies and h its height above that line. With
    // l1 = l2 = 5 and d = 8, x = 64 / 16 = 4 and h = 3.
    const float x = (l1 * l1 - l2 * l2 + d * d) / (2.0f * d);
    // Rejects goals too near for the bone lengths. With l1 = 1, l2 = 2 and d = 1, x = (1 - 4 + 1)
    // / 2 = -1, a corner behind the root.
    if (x > d || x > l1 || x < kAnimControllerEpsilon) {
        Fail();
        return;
    }
    const float h = std::sqrt(std::max(0.0f, l1 * l1 - x * x));
    const qvMathVec middleTarget{e1.x * x + e2.x * h, e1.y * x + e2.y * h, e1.z * x + e2.z * h, 0.0f};
    qvAnimAim(root, middle, middleTarget, fader.weight);
    qvMathMatrix inverseMiddle;
    // Has to follow the root's turn: that turn invalidated the middle's matrices, so this inverse
    // is built from the new pose.
    if (!cache.GetInverseWorld(middle, inverseMiddle)) {
        Fail();
        return;
    }
    const qvMathVec goalInMiddle = Point(tracker.current, inverseMiddle);
    qvAnimAim(middle, end, {goalInMiddle.x, goalInMiddle.y, goalInMiddle.z, 0.0f}, fader.weight);
}

void qvAnimAlignController::Update(float dt) {
    int bone;
    if (!Begin(dt, &id, 1, &bone)) {
        return;
    }
    qvAnimBoneCache& cache = qvAnimGetBoneCache();
    qvMathMatrix inverseBone;
    if (!cache.GetInverseWorld(bone, inverseBone)) {
        Fail();
        return;
    }
    // The model-space direction is brought into the bone's own space, where `axis` is given, so
    // both can be compared and the turn applied directly.
    const qvMathVec local = Direction(direction, inverseBone);
    const qvMathMatrix r = qvAnimRotationBetween(axis, local, fader.weight);
    TurnPoseBone(cache, bone, r);
}

void qvAnimAimController::Update(float dt) {
    int bones[2];
    if (!Begin(dt, ids, 2, bones)) {
        return;
    }
    if (moveTime <= dt) {
        goal = target;
        moveTime = 0.0f;
    } else {
        // Covers the share dt / moveTime of what is left, a straight move at constant speed while
        // the target stands still. It does not advance while the controller has no weight, because
        // Begin returns first.
        const float f = dt / moveTime;
        goal = {goal.x + (target.x - goal.x) * f, goal.y + (target.y - goal.y) * f, goal.z + (target.z - goal.z) * f, 1.0f};
        moveTime -= dt;
    }
    qvMathMatrix inverseBone;
    if (!qvAnimGetBoneCache().GetInverseWorld(bones[0], inverseBone)) {
        Fail();
        return;
    }
    const qvMathVec local = Point(goal, inverseBone);
    qvAnimAim(bones[0], bones[1], {local.x, local.y, local.z, 0.0f}, fader.weight);
}

void qvAnimFollowController::Update(float dt) {
    int bone;
    if (!Begin(dt, &id, 1, &bone)) {
        return;
    }
    qvAnimBoneCache& cache = qvAnimGetBoneCache();
    tracker.Update(dt);
    qvMathMatrix model = cache.GetWorld(bone);
    // Keeps the bone's model-space orientation and replaces its position; multiplying by the
    // parent's inverse then turns that into the local matrix the cache stores.
    model[3] = {tracker.current.x, tracker.current.y, tracker.current.z, 1.0f};
    const int parent = cache.GetSkeleton()->GetParent(bone);
    qvMathMatrix newLocal = model;
    if (parent >= 0) {
        qvMathMatrix inverseParent;
        if (!cache.GetInverseWorld(parent, inverseParent)) {
            Fail();
            return;
        }
        qvMathMatrixMultiply(newLocal, model, inverseParent);
    }
    cache.SetLocal(bone, newLocal);
    cache.WriteBack(*cache.GetPose(), fader.weight);
}

void qvAnimLookController::TurnJoint(int slot, int joint, int ref, const qvMathVec& goal) {
    qvAnimBoneCache& cache = qvAnimGetBoneCache();
    // Storing the joint's own matrix back marks it modified and drops the world matrices from it
    // on, even if no turn follows.
    cache.SetLocal(joint, cache.GetLocal(joint));
    qvMathMatrix inverseJoint;
    if (!cache.GetInverseWorld(joint, inverseJoint)) {
        Fail();
        return;
    }
    const qvMathMatrix& refWorld = cache.GetWorld(ref);
    const qvMathVec p = Point(Point(gazeOrigin, refWorld), inverseJoint);
    const qvMathVec o = Direction(Direction(gazeDirection, refWorld), inverseJoint);
    const qvMathVec t = Point(goal, inverseJoint);
    const float a = qvMathVec3DotScalar(o, o);
    if (a < kAnimControllerEpsilon) {
        Fail();
        return;
    }
    // Solves |p + s * o| = |t| for s: the point on the gaze ray as far from the joint as the goal,
    // which a turn about the joint can carry onto the goal. With p = 0, o = (0, 0, 1) and |t| = 5,
    // the roots are -5 and 5, and 5 is taken because it lies ahead. If the ray misses that sphere,
    // the clamped root gives its nearest point.
    const float b = 2.0f * qvMathVec3DotScalar(o, p);
    const float c = qvMathVec3DotScalar(p, p) - qvMathVec3DotScalar(t, t);
    const float root = std::sqrt(std::max(0.0f, b * b - 4.0f * a * c));
    float s = (-b - root) / (2.0f * a);
    if (s < 0.0f) {
        s = (-b + root) / (2.0f * a);
    }
    const qvMathVec hit{p.x + s * o.x, p.y + s * o.y, p.z + s * o.z, 0.0f};
    const float lh = Length3(hit), ltg = Length3(t);
    if (lh < kAnimControllerEpsilon || ltg < kAnimControllerEpsilon) {
        return;
    }
    float angle = ClampedAngle(qvMathVec3DotScalar(hit, t) / (lh * ltg)) * contributions[slot];
    // The limit applies to the turn added here, not to the joint's total angle. An angle of 1.2
    // with contribution 0.5 is 0.6; a range of 1.0 allows 0.5, so the joint is limited.
    const float half = 0.5f * ranges[slot];
    limited[slot] = angle > half;
    if (limited[slot]) {
        angle = half;
    }
    const qvMathVec axis = qvMathVec3Cross(hit, t);
    const float la = Length3(axis);
    if (la < kAnimControllerEpsilon) {
        return;
    }
    const qvMathMatrix r = AxisRotation({axis.x / la, axis.y / la, axis.z / la, 0.0f}, angle);
    qvMathMatrix turned;
    qvMathMatrixMultiply(turned, r, cache.GetLocal(joint));
    cache.SetLocal(joint, turned);
}

void qvAnimLookController::Update(float dt) {
    const int count = std::clamp(jointCount, 0, kAnimLookJoints);
    uint32_t ids[kAnimLookJoints + 1];
    int bones[kAnimLookJoints + 1];
    for (int i = 0; i < count; ++i) {
        ids[i] = joints[i];
    }
    // The reference bone takes the extra last slot, so Begin resolves it with the joints and fails
    // if it is missing.
    ids[count] = reference;
    if (!Begin(dt, ids, count + 1, bones)) {
        return;
    }
    qvAnimBoneCache& cache = qvAnimGetBoneCache();
    tracker.Update(dt);
    const int ref = bones[count];
    // Runs from the last joint to the first. Each turn changes the world matrices that the next
    // one reads, so a joint works on the error that is left.
    for (int i = count - 1; i >= 0 && !(failed & kAnimControllerFailed); --i) {
        TurnJoint(i, bones[i], ref, tracker.current);
    }
    for (uint32_t eyeId : eyes) {
        const int eye = eyeId ? cache.GetSkeleton()->FindBone(eyeId) : -1;
        qvMathMatrix inverseEye;
        // The order matters: an eye index of -1 must be caught before GetInverseWorld uses it. A
        // missing eye is skipped without marking a failure.
        if (eye < 0 || (failed & kAnimControllerFailed) || !cache.GetInverseWorld(eye, inverseEye)) {
            continue;
        }
        const qvMathVec toGoal = Point(tracker.current, inverseEye);
        // The goal in the eye's space is measured from the eye's own origin: its parent-space turn.
        const qvMathMatrix r = qvAnimRotationBetween(eyeAxis, {toGoal.x, toGoal.y, toGoal.z, 0.0f}, 1.0f);
        qvMathMatrix turned;
        qvMathMatrixMultiply(turned, r, cache.GetLocal(eye));
        cache.SetLocal(eye, turned);
    }
    // The turns so far exist only in the cache, so after a failed joint this update writes none of
    // them to the pose.
    if (!(failed & kAnimControllerFailed)) {
        cache.WriteBack(*cache.GetPose(), fader.weight);
    }
}
