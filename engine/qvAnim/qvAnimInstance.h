#pragma once
// qvAnimInstance: the time state of one played animation, driven by the handler of its play kind:
// 0 a macro of one clip, 1 a synchronised blend, 2 a static blend of first frames, 3 phase-set clips,
// 4 a phased blend, 5 a bare clip, 10 an outside object, 20 a played object that is its own handler.

#include <cstdint>

#include "qvAnim/qvAnimClip.h"

constexpr uint32_t kAnimEventEnded = 1u << 31;
constexpr uint32_t kAnimEventLooped = 1u << 30;
constexpr uint32_t kAnimEventLoopedThrough = 1u << 29;

constexpr uint32_t kAnimOptionLooped = 1u << 0;
constexpr uint32_t kAnimOptionMeasured = 1u << 1;
constexpr uint32_t kAnimOptionExternalValues = 1u << 3;

enum qvAnimKind : int32_t {
    kAnimKindClip = 0,
    kAnimKindSyncBlend = 1,
    kAnimKindStaticBlend = 2,
    kAnimKindPhaseSet = 3,
    kAnimKindPhasedBlend = 4,
    kAnimKindBareClip = 5,
    kAnimKindOutside = 10,
    kAnimKindHandler = 20,
    kAnimKindFromObject = -1,
};

// A composite animation: kind 0 plays `clip`; kinds 1-4 play `count` sub-clips with their mixing
// values (one per sub-clip for kinds 1-3, a weight and a phase per sub-clip for kind 4).
struct qvAnimMacro {
    uint32_t options = 0;
    int32_t kind = kAnimKindClip;
    const qvAnimClip* clip = nullptr;
    int32_t count = 0;
    const qvAnimClip* const* clips = nullptr;
    const float* values = nullptr;
};

struct qvAnimInstance;

// The operations of a play kind; kind 20's played object derives from it.
class qvAnimKindHandler {
public:
    virtual ~qvAnimKindHandler() = default;
    virtual void Init(qvAnimInstance&) const {}
    virtual void Measure(qvAnimInstance&) const {}
    virtual void Step(qvAnimInstance&) const {}
};

// The object a kind 10 animation drives: Advance gets the step's time, Start the played object.
class qvAnimOutsideObject {
public:
    virtual ~qvAnimOutsideObject() = default;
    virtual void Advance(float dt) = 0;
    virtual void Start(const void* played) = 0;
};

struct qvAnimInstance {
    const qvAnimKindHandler* handler = nullptr;
    uint32_t events = 0;
    uint32_t options = 0;
    float normalised = 0.0f;
    float time = 0.0f;
    float previous = 0.0f;
    float length = 0.0f;
    float wrap = 0.0f;
    const void* object = nullptr;
    const void* parameter = nullptr;

    void Init(int32_t kind, const void* object, const void* parameter, float start, bool normalisedStart, uint32_t options);
    void Measure();
    void Advance(float dt);
    void SetPhase(float u);
};
