#pragma once
// The contacts the collision sounds hear: the physics step hands every contact point of the bodies the
// collector observes (added, persisting, removed) and the vehicles' impacts to it; each becomes one
// record of two sound classes, masses, velocities, place and speed. The records of a frame gather in
// one buffer while the sound reads the other; the frame loop swaps them.

#include <cstdint>

#include "frame/PhysicsContactRecord.h"
#include "qvMath/qvMathTypes.h"
#include "qvPhys/qvPhysObject.h"

constexpr int32_t kContactRecordsPerBuffer = 64;
constexpr int32_t kContactMaterialCount = 48;  // the physics materials, 0 to 47

// The sound class of a physics material; materials outside 0..47 have none (22).
int32_t PhysicsSoundClassOf(int32_t material);

class PhysicsContactCollector : public qvPhysObserver {
public:
    // Whether the sound plays anything for [first class][second class][kind] (kind 0 to 3). Without
    // one, no contact is kept.
    using PairQuery = bool (*)(int32_t firstClass, int32_t secondClass, int32_t kind);

    // The greatest normal and least tangential speeds of a sliding point, the greatest contact and
    // least tangential speeds of a rolling one.
    static constexpr float kSlideNormalMax = 0.025f;
    static constexpr float kSlideTangentMin = 0.25f;
    static constexpr float kRollSpeedMax = 0.2f;
    static constexpr float kRollTangentMin = 0.1f;
    // Class 14 against the ground (class 0) farther apart than this is not heard.
    static constexpr float kGroundTouchDistance = 0.01f;

    // The physics layer's calls (physics thread, inside the step).
    bool OnContactAdded(qvPhysContact& contact, RbContactEvent& event) override;
    void OnContactRemoved(qvPhysContact& contact, const RbContactEvent& event) override;
    void OnPointFirst(qvPhysContact& contact, RbProcessEvent& event, int32_t point) override;
    void OnPointSecond(qvPhysContact& contact, RbProcessEvent& event, int32_t point) override;
    bool WantsPointFirst(qvPhysContact& contact) override { return IsSliding(contact); }
    bool WantsPointSecond(qvPhysContact& contact) override { return IsRolling(contact); }

    bool IsSliding(qvPhysContact& contact) const;
    bool IsRolling(qvPhysContact& contact) const;
    // The handlers by kind, for contacts filled by their callers.
    void AddImpact(const qvPhysContact& contact);
    void AddSliding(const qvPhysContact& contact) { AddLasting(contact, kContactKindSliding); }
    void AddRolling(const qvPhysContact& contact) { AddLasting(contact, kContactKindRolling); }
    void AddEnded(const qvPhysContact& contact);
    // A vehicle body's impact on the static world (the body's material, then the world's), touching,
    // at the body's place, with the strength as its speed.
    void AddBodyImpact(RbBody* body, float strength, int32_t bodyMaterial, int32_t worldMaterial);

    // The frame loop's swap (main thread, under the physics lock): the records written become the
    // ones read, and the other buffer is emptied for writing.
    void Swap();
    int32_t ReadCount() const { return counts[readBuffer]; }
    const PhysicsContactRecord& ReadRecord(int32_t index) const { return records[readBuffer][index]; }
    int32_t WriteCount() const { return counts[writeBuffer]; }
    const PhysicsContactRecord& WriteRecord(int32_t index) const { return records[writeBuffer][index]; }
    // Empties both buffers (a run ends).
    void Clear();

    PairQuery pairQuery = nullptr;
    float thresholds[4] = {kSlideNormalMax, kSlideTangentMin, kRollSpeedMax, kRollTangentMin};

private:
    // False when the contact makes no sound of that kind.
    bool BuildRecord(const qvPhysContact& contact, int32_t kind, PhysicsContactRecord& out) const;
    bool HasPair(int32_t first, int32_t second, int32_t kind) const;
    void AddLasting(const qvPhysContact& contact, int32_t kind);
    // The write buffer's record of the same two bodies and classes (either order), or null.
    PhysicsContactRecord* FindSamePair(const PhysicsContactRecord& record);
    void Append(const PhysicsContactRecord& record);

    PhysicsContactRecord records[2][kContactRecordsPerBuffer];
    int32_t counts[2] = {0, 0};
    int32_t writeBuffer = 0;
    int32_t readBuffer = 1;
};

PhysicsContactCollector& GetPhysicsContactCollector();
