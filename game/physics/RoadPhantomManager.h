#pragma once
// One bounds phantom around each loaded road section; vehicle bodies entering or leaving one queue an
// event during the physics step, and the car-state service hands the queued events to the listeners
// once per frame under "PhysicsLock", then clears them.

#include <cstdint>
#include <vector>

#include "rigidbody/RigidBody.h"

class qvSysMutex;

constexpr int32_t kRoadPhantomCapacity = 1050;       // road sections loaded at once
constexpr int32_t kRoadPhantomListenerCapacity = 4;
constexpr int32_t kRoadPhantomEventCapacity = 16;    // later events of a frame are dropped
constexpr int32_t kRoadPhantomOwnerKind = 16;        // owner kind of the phantoms

// Where the manager reads a road-section record (the streamed record, little-endian).
constexpr int32_t kRoadSectionBoundsMinOffset = 176;
constexpr int32_t kRoadSectionBoundsMaxOffset = 192;
constexpr int32_t kRoadSectionIdOffset = 208;
constexpr int32_t kRoadSectionFirstEventByte = 211;
constexpr int32_t kRoadSectionSecondEventByte = 210;
constexpr int32_t kRoadSectionReadSize = 216;  // the manager reads no further than this

struct RoadPhantomEvent {
    uint8_t kind = 0;  // 1 a body entered, 0 it left
    int32_t sectionId = 0;
    int32_t firstByte = 0;
    int32_t secondByte = 0;
    uint64_t owner = 0;  // the body's owner object
};

class RoadPhantomListener {
public:
    virtual ~RoadPhantomListener() = default;
    virtual void OnEnter(const RoadPhantomEvent& event) = 0;
    virtual void OnLeave(const RoadPhantomEvent& event) = 0;
};

class RoadPhantomManager;

// A road section's phantom. It hears the broadphase pair it with other objects: only a phantom with
// pairs, or with bodies inside at the last step, is looked at by the step.
struct RoadPhantom : RbPhantomPairListener {
    struct Overlap {
        const RbWorldObject* body;
        uint64_t owner;
    };
    RbPhantom* phantom = nullptr;
    const uint8_t* roadSection = nullptr;
    RoadPhantomManager* manager = nullptr;
    uint8_t inWorld = 0;
    int32_t sectionId = 0;
    std::vector<Overlap> overlaps;  // the bodies inside at the last step
    int32_t pairCount = 0;          // objects the broadphase pairs it with
    int32_t activeIndex = -1;       // its place in the manager's list of phantoms to look at

    void PairAdded(RbPhantom& phantom, RbWorldObject& other) override;
    void PairRemoved(RbPhantom& phantom, RbWorldObject& other) override;
};

class RoadPhantomManager {
public:
    RoadPhantomManager() = default;
    ~RoadPhantomManager() { Term(); }
    RoadPhantomManager(const RoadPhantomManager&) = delete;
    RoadPhantomManager& operator=(const RoadPhantomManager&) = delete;

    // lock guards the world's changes ("PhysicsLock"); filterWord is the phantoms' filter word.
    bool Init(int32_t capacity, int32_t listenerCapacity, qvSysMutex* lock, uint32_t filterWord);
    void Term();

    // The section must hold at least kRoadSectionReadSize bytes. False when every slot is taken.
    bool AddSection(const uint8_t* roadSection, RbWorld* world);
    void RemoveSection(int32_t id, RbWorld* world);
    // The phantom of that record (ids need not be unique across sectors); false when it has none.
    bool RemoveRecord(const uint8_t* roadSection);
    int32_t FindRecord(const uint8_t* roadSection) const;  // its phantom's slot, -1 for none
    void AddAllToWorld(RbWorld* world);
    void RemoveAllFromWorld();

    bool AddListener(RoadPhantomListener* listener);
    void RemoveListener(RoadPhantomListener* listener);
    int32_t FindListener(const RoadPhantomListener* listener) const;
    int32_t FindFreeListenerSlot() const;
    int32_t FindFreePhantomSlot() const;
    int32_t FindPhantomByKey(int32_t id) const;
    void NotifyAllEnter(const RoadPhantomEvent& event);
    void NotifyAllLeave(const RoadPhantomEvent& event);

    // Run by the physics step after the world step: queues an event for each body that came into or
    // went out of a phantom since the last step. Only the phantoms the broadphase pairs with something,
    // or that had bodies inside, are looked at; the look allocates nothing once their lists have grown.
    void CollectOverlapEvents();
    // The phantoms the next collection looks at.
    int32_t ActiveCount() const { return static_cast<int32_t>(active.size()); }
    void Activate(RoadPhantom& phantom);
    void Dispatch();
    void ClearEvents() { eventCount = 0; }
    // Appends an event while fewer than 16 are queued; false when dropped.
    bool QueueEvent(const RoadPhantomEvent& event);

    int32_t capacity = 0;
    std::vector<RoadPhantom*> phantoms;
    int32_t eventCapacity = 0;
    int32_t eventCount = 0;
    RoadPhantomEvent events[kRoadPhantomEventCapacity];
    int32_t listenerCapacity = 0;
    std::vector<RoadPhantomListener*> listeners;

private:
    void CollectPhantom(RoadPhantom& phantom);
    void ReleasePhantom(int32_t slot);
    void Deactivate(RoadPhantom& phantom);
    std::vector<RoadPhantom*> active;
    std::vector<RoadPhantom::Overlap> found;  // one collection's bodies, reused
    qvSysMutex* lock = nullptr;
    uint32_t filterWord = 0;
};
