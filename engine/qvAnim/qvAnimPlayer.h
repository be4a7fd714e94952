#pragma once
// qvAnimPlayer: one animated object. Its channels each play one animation (instance A), or cross-fade
// from it to a queued one (instance B) by the transition the current animation's table gives for the
// new key; every frame the channels write or mix their poses into one pose, by their blend modes, which
// becomes the bone matrices. A player is one block: the player record, its channels, then one 64-byte
// matrix per bone on a 16-byte boundary.

#include <cstddef>
#include <cstdint>

#include "qvAnim/qvAnimBoneController.h"
#include "qvAnim/qvAnimContext.h"
#include "qvAnim/qvAnimInstance.h"
#include "qvMemMaster/qvDynArray.h"

constexpr int32_t kAnimTargetAny = -2;       // a transition entry that serves any target key
constexpr int32_t kAnimNoKey = -1;
constexpr float kAnimDurationWrap = -1.0f;   // a transition lasting the entered animation's wrap interval

// Leave and enter modes of a transition; leave modes >= 0 restart the left animation at m / 1000.
enum qvAnimTransitionMode : int32_t {
    kAnimModePlay = -1,      // keeps playing
    kAnimModeFreeze = -2,
    kAnimModeInPhase = -3,   // kept in phase with the other animation
    kAnimModeWaitEnd = -4,   // leave: waits for the animation's end, then holds it
    kAnimModeFadeLast = -5,  // leave: fades from the last shown pose
    kAnimModeSnapshot = -6,  // leave: fades from the snapshot taken when a transition was interrupted
    kAnimModeCut = -10,
};

enum qvAnimChannelState : int32_t { kAnimChannelIdle = 0, kAnimChannelPlaying = 1, kAnimChannelTransition = 2 };

enum qvAnimBlendMode : int32_t {
    kAnimBlendDirect = 0,  // writes straight into the pose being built
    kAnimBlendReplace = 1,
    kAnimBlendHalf = 2,
    kAnimBlendWeight = 3,
    kAnimBlendAdd = 4,
};

constexpr uint32_t kAnimChannelEnded = 1u << 1;
constexpr uint32_t kAnimChannelLooped = 1u << 2;
constexpr uint32_t kAnimChannelLoopedThrough = 1u << 3;

struct qvAnimTransition {
    int32_t target = kAnimTargetAny;
    int32_t leaveMode = kAnimModeFadeLast;
    int32_t enterMode = kAnimModePlay;
    float duration = kAnimDurationWrap;
};

struct qvAnimPlayRequest {
    int32_t channel = 0;
    int32_t key = kAnimNoKey;
    int32_t kind = kAnimKindFromObject;
    const void* object = nullptr;
    uint32_t options = 0;
    int32_t transitionCount = 0;
    const qvAnimTransition* transitions = nullptr;
    const void* parameter = nullptr;
};

// An animation state: the channel it plays on, its transition table and its animation.
struct qvAnimState {
    uint32_t first = 0;
    int32_t channel = 0;
    int32_t transitionCount = 0;
    const qvAnimTransition* transitions = nullptr;
    qvAnimMacro macro;
};

struct qvAnimChannel {
    int32_t id = 0;
    qvAnimChannel* next = nullptr;
    int32_t blendMode = kAnimBlendDirect;
    float weight = 1.0f;
    int32_t state = kAnimChannelIdle;
    qvAnimPlayRequest current;
    qvAnimInstance a;
    float elapsed = 0.0f;
    float transitionLength = 0.0f;
    qvAnimPlayRequest queued;
    qvAnimInstance b;
    float transitionElapsed = 0.0f;
    qvAnimTransitionDef transition;
    uint32_t events = 0;
    float speed = 1.0f;

    void Reset();
    void Play(const qvAnimPlayRequest& request);
    void Update(float dt);
    // Ends a running transition at once: the queued animation goes on from B's time.
    void FinishTransition();
    void BeginTransition();

private:
    void Start(const qvAnimPlayRequest& request);
    void Queue(const qvAnimPlayRequest& request);
    bool PlayingStep(float dt);
    bool TransitionStep(float dt);
};

class qvAnimPlayer {
public:
    // The bytes of a player of `bones` bones and `channels` channels (16 bytes of slack included).
    static size_t GetSize(int bones, int channels);
    // Lays a player out in the caller's block; null (logged) when the block is missing or too small, or
    // a count is out of range.
    static qvAnimPlayer* Create(int bones, int channels, void* block, size_t size);
    // Lays a player out in one block of the allocator; Destroy gives it back.
    static qvAnimPlayer* Create(int bones, int channels, qvDynArrayAllocator& allocator);
    static void Destroy(qvAnimPlayer* player);

    void SetSkeleton(const qvAnimSkeleton* newSkeleton) { skeleton = newSkeleton; }
    void SetSnapshotBuffer(qvAnimTransform* buffer) { snapshot = buffer; }
    void SetExtraPose(const qvAnimPose* pose) { extraPose = pose; }
    // Procedural controllers that bend each evaluated pose before its matrices are built (null: none).
    void SetControllers(qvAnimControllerSet* set) { controllers = set; }
    qvAnimControllerSet* GetControllers() const { return controllers; }
    void Play(const qvAnimPlayRequest& request);
    void Update(float dt);
    void ResetAll();
    void SetChannelBlend(int channel, int32_t mode, float weight);
    void SetChannelState(int channel, int32_t state);
    float GetLength() const;
    float GetTime(bool normalised) const;

    const qvAnimSkeleton* GetSkeleton() const { return skeleton; }
    qvMathMatrix* GetBoneMatrices() const { return matrices; }
    int GetBoneCount() const { return bones; }
    int GetChannelCount() const { return channelCount; }
    qvAnimChannel* GetChannel(int index) const;
    qvAnimTransform* GetSnapshotBuffer() const { return snapshot; }
    const qvAnimPose* GetExtraPose() const { return extraPose; }

private:
    const qvAnimSkeleton* skeleton = nullptr;
    qvAnimChannel* channels = nullptr;  // the list head is channels[0]
    int channelCount = 0;
    int bones = 0;
    qvMathMatrix* matrices = nullptr;
    const qvAnimPose* extraPose = nullptr;
    qvAnimTransform* snapshot = nullptr;
    qvAnimControllerSet* controllers = nullptr;
    qvDynArrayAllocator* owner = nullptr;
};

// Sets channel 0's time (seconds, or a fraction of its length with `normalised`).
void qvAnimSetTime(qvAnimPlayer* player, float value, bool normalised);
// Resets every channel playing `key` or fading towards it.
void qvAnimStopByKey(qvAnimPlayer* player, int32_t key);
// Plays a state's animation on its channel (or `channelOverride` unless -1): immediate fades over
// `duration` where the state's table has no entry for the key; otherwise the change is a cut.
void qvAnimPlayState(qvAnimPlayer* player, const qvAnimState* state, int32_t key, bool loop, const float* external,
                     bool immediate, float duration, int32_t channelOverride = -1);
// As qvAnimPlayState; an immediate change that interrupts a running transition first snapshots the
// pose last shown, so that the new transition fades from it.
void qvAnimBlendPose(qvAnimPlayer* player, const qvAnimState* state, int32_t key, bool loop, const float* external,
                     bool immediate, float duration);
// Channel 0 shows `first` at time1, cross-faded towards `second` at time2 by `progress` (0..1).
void qvAnimCrossFade(qvAnimPlayer* player, const qvAnimState* first, float time1, const qvAnimState* second, float time2,
                     float progress);
// Advances the player by dt, bends the pose by its controllers and builds its skin matrices.
void qvAnimEvaluatePose(qvAnimPlayer* player, float dt);
