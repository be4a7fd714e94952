#pragma once
// Procedural bone controllers: after a player's channels have built a pose, controllers bend it (a
// two-bone chain reaching for a goal, a bone aligned to a direction or aimed at a point, a bone that
// follows another, joints that look at a goal). They read and modify the bones through one shared
// cache of local, world and inverse world matrices; each fades its influence in and out with a fader
// of its own, and a controller set holds the controllers of one character with a fader of the set.
// Run between the channel update and the matrix build of a character, on the game thread. A missing
// bone or a degenerate geometry only sets the failed flags; the pose keeps what was written before.

#include <cstdint>

#include "qvAnim/qvAnimPose.h"
#include "qvAnim/qvAnimSkeleton.h"

constexpr int kAnimCacheBones = 256;
constexpr uint32_t kAnimCacheLocalValid = 1u << 0;
constexpr uint32_t kAnimCacheWorldValid = 1u << 1;
constexpr uint32_t kAnimCacheInverseValid = 1u << 2;
constexpr uint32_t kAnimCacheModified = 1u << 31;
constexpr uint32_t kAnimControllerFailed = 1u << 0;
constexpr int kAnimLookJoints = 8;
constexpr float kAnimControllerEpsilon = 0.000001f;

// The bone matrix cache, one per process: lazy local matrices (from the pose), world matrices (local x
// parent's world) and their inverses.
class qvAnimBoneCache {
public:
    // Points the cache at a skeleton and a pose and clears every bone's flags.
    void Bind(const qvAnimSkeleton* skeleton, qvAnimPose* pose);
    int GetBoneCount() const { return count; }
    uint32_t GetFlags(int bone) const { return flags[bone]; }
    qvAnimPose* GetPose() const { return pose; }
    const qvAnimSkeleton* GetSkeleton() const { return skeleton; }

    const qvMathMatrix& GetLocal(int bone);
    // Stores a local matrix (modified); the world matrices of this bone and of every later bone are
    // no longer valid.
    void SetLocal(int bone, const qvMathMatrix& m);
    // Forgets the bone's local matrix (its pose changed) and the world matrices from it on.
    void Invalidate(int bone);
    const qvMathMatrix& GetWorld(int bone);
    // False when the world matrix has no inverse.
    bool GetInverseWorld(int bone, qvMathMatrix& out);
    // The product of the local matrices from `bone` up through its parents, stopping before `stop`
    // (-1: up to the root).
    void ChainMatrix(int bone, int stop, qvMathMatrix& out);
    // Moves every modified bone of the pose towards its local matrix by `weight`.
    void WriteBack(qvAnimPose& target, float weight);

private:
    const qvAnimSkeleton* skeleton = nullptr;
    qvAnimPose* pose = nullptr;
    int count = 0;
    uint32_t flags[kAnimCacheBones] = {};
    qvMathMatrix local[kAnimCacheBones];
    qvMathMatrix world[kAnimCacheBones];
    qvMathMatrix inverse[kAnimCacheBones];
};

qvAnimBoneCache& qvAnimGetBoneCache();

// The rotation (row-vector matrix) turning direction `from` towards `to` by `fraction` of the angle
// between them; identity when either or their cross product is shorter than kAnimControllerEpsilon.
qvMathMatrix qvAnimRotationBetween(const qvMathVec& from, const qvMathVec& to, float fraction);

class qvAnimFader {
public:
    void SetTarget(float newTarget, float time) {
        target = newTarget;
        remaining = time;
    }
    void Clear() { weight = target = remaining = 0.0f; }
    void Update(float dt);

    float weight = 0.0f;
    float target = 0.0f;
    float remaining = 0.0f;
};

// A goal that the controllers follow: a fixed point or a bone's world position, reached with a turn
// rate (damping) or linearly over a move time.
struct qvAnimTargetTracker {
    qvMathVec current{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec goal{0.0f, 0.0f, 0.0f, 1.0f};
    int64_t goalBone = -1;  // a bone id, -1 for the fixed point
    float moveTime = 0.0f;
    float damping = 0.0f;

    void Update(float dt);
};

class qvAnimBoneController {
public:
    virtual ~qvAnimBoneController() = default;
    virtual void Reset();
    virtual void Update(float dt) = 0;
    virtual void Setup(const void*) {}

    uint32_t failed = 0;
    qvAnimBoneController* next = nullptr;
    qvAnimFader fader;

protected:
    // The common start of an update: the fader moves; false when the controller has nothing to do (no
    // weight) or a bone is missing (failed). Resolves `count` ids into bone indexes.
    bool Begin(float dt, const uint32_t* ids, int count, int* bones);
    bool Fail() {
        failed |= kAnimControllerFailed;
        return false;
    }
};

class qvAnimControllerSet {
public:
    virtual ~qvAnimControllerSet() = default;
    virtual void Reset();
    // Updates the set's fader, points the cache at the context's skeleton and pose and updates every
    // controller in order.
    virtual void Update(float dt);
    void Append(qvAnimBoneController* controller);

    uint32_t failed = 0;
    qvAnimBoneController* first = nullptr;
    qvAnimFader fader;
};

// Turns bone `a` so that its child `b` points along `target` (in a's space), by `fraction`.
void qvAnimAim(int a, int b, const qvMathVec& target, float fraction);

// Two bones reaching for the tracker's goal (model space): root, middle, end.
class qvAnimIKController : public qvAnimBoneController {
public:
    void Update(float dt) override;
    uint32_t ids[3] = {};
    qvAnimTargetTracker tracker;
};

// A bone whose local axis is turned towards a model-space direction.
class qvAnimAlignController : public qvAnimBoneController {
public:
    void Update(float dt) override;
    uint32_t id = 0;
    qvMathVec axis{1.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec direction{1.0f, 0.0f, 0.0f, 0.0f};
};

// A bone aimed (through its child) at a goal point that moves to a target point over a move time.
class qvAnimAimController : public qvAnimBoneController {
public:
    void Update(float dt) override;
    uint32_t ids[2] = {};
    qvMathVec goal{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec target{0.0f, 0.0f, 0.0f, 1.0f};
    float moveTime = 0.0f;
};

// A bone moved to the tracker's position.
class qvAnimFollowController : public qvAnimBoneController {
public:
    void Update(float dt) override;
    uint32_t id = 0;
    qvAnimTargetTracker tracker;
};

// Up to eight joints turned, each by its contribution and within half its angle range, so that the
// gaze of a reference bone meets the tracker's goal; the eye bones then look at the goal themselves.
class qvAnimLookController : public qvAnimBoneController {
public:
    void Update(float dt) override;
    int jointCount = 0;
    uint32_t joints[kAnimLookJoints] = {};
    float contributions[kAnimLookJoints] = {};
    float ranges[kAnimLookJoints] = {};
    bool limited[kAnimLookJoints] = {};
    uint32_t reference = 0;                          // the bone the gaze starts from
    qvMathVec gazeOrigin{0.0f, 0.0f, 0.0f, 1.0f};    // a point in the reference bone's space
    qvMathVec gazeDirection{0.0f, 0.0f, 1.0f, 0.0f}; // a direction in the reference bone's space
    uint32_t eyes[2] = {};                           // left and right eye ids, 0 for none
    qvMathVec eyeAxis{0.0f, 0.0f, 1.0f, 0.0f};       // the eyes' gaze axis in their own space
    qvAnimTargetTracker tracker;

private:
    void TurnJoint(int slot, int joint, int ref, const qvMathVec& goal);
};
