/*
 * Turns overlaps between road-section volumes and owned bodies into enter and leave events. Init
 * sizes two fixed slot tables, where a null pointer marks a free slot. Once a phantom is in a
 * world, its pair callbacks put it on the active list, CollectOverlapEvents compares the bodies
 * inside it with those of the last look and queues the differences, and Dispatch passes the queue
 * to the listeners. Dispatch does not empty the queue, so ClearEvents has to follow it. Road
 * records are kept by pointer and read again at each collection, so a record must outlive its
 * phantom.
 */
#include "physics/RoadPhantomManager.h"

#include <algorithm>
#include <cstring>

#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr int32_t kOverlapQueryCapacity = 64;  // bodies looked at per phantom and step

// Joins the bytes lowest first, so neither the machine's byte order nor the alignment of p
// matters: 00 00 80 3F gives 1.0.
float ReadFloat(const uint8_t* p) {
    const uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

RbVec3 ReadCorner(const uint8_t* p) { return RbVec3{ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)}; }

int32_t ReadSectionId(const uint8_t* section) {
    return static_cast<int32_t>(section[kRoadSectionIdOffset] | (section[kRoadSectionIdOffset + 1] << 8));
}

}  // namespace

// Term runs before the capacities are checked, so a refused Init also leaves the manager empty.
// The new lock is stored only afterwards, so old phantoms are released under the old one.
bool RoadPhantomManager::Init(int32_t capacity_, int32_t listenerCapacity_, qvSysMutex* lock_, uint32_t filterWord_) {
    Term();
    if (capacity_ <= 0 || listenerCapacity_ <= 0) {
        QV_LOG_ERR(g_qvPhys, "RoadPhantomManager::Init: capacities %d and %d", capacity_, listenerCapacity_);
        return false;
    }
    capacity = capacity_;
    listenerCapacity = listenerCapacity_;
    phantoms.assign(static_cast<size_t>(capacity), nullptr);
    listeners.assign(static_cast<size_t>(listenerCapacity), nullptr);
    eventCapacity = kRoadPhantomEventCapacity;
    eventCount = 0;
    lock = lock_;
    filterWord = filterWord_;
    return true;
}

// Phantoms are released before the tables are cleared, because ReleasePhantom looks its entry up
// by slot. With eventCapacity at 0, QueueEvent refuses events until the next Init.
void RoadPhantomManager::Term() {
    for (int32_t i = 0; i < static_cast<int32_t>(phantoms.size()); ++i) {
        ReleasePhantom(i);
    }
    phantoms.clear();
    listeners.clear();
    active.clear();
    capacity = listenerCapacity = eventCapacity = eventCount = 0;
}

// The phantom leaves the world and the active list under the lock, then loses its pointer to the
// entry, and only then is the entry deleted; deleting earlier would leave pointers to freed
// memory. Bodies still inside get no leave event.
void RoadPhantomManager::ReleasePhantom(int32_t slot) {
    RoadPhantom* entry = phantoms[static_cast<size_t>(slot)];
    if (!entry) {
        return;
    }
    {
        qvSysOptionalLock hold(lock);
        if (RbWorld* in = entry->phantom->GetWorld()) {
            in->RemovePhantom(entry->phantom);
        }
        Deactivate(*entry);
    }
    entry->phantom->SetPairListener(nullptr);
    entry->phantom->RemoveReference();
    delete entry;
    phantoms[static_cast<size_t>(slot)] = nullptr;
}

// Records are not compared with those already held, so adding one twice takes two slots. With a
// null world the phantom is only created and waits for AddAllToWorld.
bool RoadPhantomManager::AddSection(const uint8_t* roadSection, RbWorld* world) {
    if (!roadSection) {
        QV_LOG_ERR(g_qvPhys, "RoadPhantomManager::AddSection: no road section");
        return false;
    }
    const int32_t slot = FindFreePhantomSlot();
    if (slot < 0) {
        QV_LOG_WARN(g_qvPhys, "RoadPhantomManager::AddSection: all %d phantoms in use", capacity);
        return false;
    }
    RbPhantom* phantom = RbPhantom::CreateAabb(ReadCorner(roadSection + kRoadSectionBoundsMinOffset),
                                               ReadCorner(roadSection + kRoadSectionBoundsMaxOffset), filterWord);
    if (!phantom) {
        return false;
    }
    phantom->SetProperty(kPhysPropertyOwnerKind, kRoadPhantomOwnerKind);
    auto* entry = new RoadPhantom;
    entry->phantom = phantom;
    entry->roadSection = roadSection;
    entry->manager = this;
    entry->sectionId = ReadSectionId(roadSection);
    phantom->SetPairListener(entry);
    phantom->SetMovingBodiesOnly(true);  // the road and the other sections never enter a section
    phantoms[static_cast<size_t>(slot)] = entry;
    if (world) {
        qvSysOptionalLock hold(lock);
        entry->inWorld = world->AddPhantom(phantom) ? 1 : 0;
    }
    return true;
}

// When ids repeat, the entry in the lowest matching slot goes; RemoveRecord picks the exact one by
// record pointer.
void RoadPhantomManager::RemoveSection(int32_t id, RbWorld*) {
    const int32_t slot = FindPhantomByKey(id);
    if (slot >= 0) {
        ReleasePhantom(slot);
    }
}

int32_t RoadPhantomManager::FindRecord(const uint8_t* roadSection) const {
    for (size_t i = 0; i < phantoms.size(); ++i) {
        if (phantoms[i] && phantoms[i]->roadSection == roadSection) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool RoadPhantomManager::RemoveRecord(const uint8_t* roadSection) {
    const int32_t slot = FindRecord(roadSection);
    if (slot >= 0) {
        ReleasePhantom(slot);
    }
    return slot >= 0;
}

void RoadPhantomManager::AddAllToWorld(RbWorld* world) {
    if (!world) {
        return;
    }
    for (RoadPhantom* entry : phantoms) {
        if (entry && !entry->phantom->GetWorld()) {
            qvSysOptionalLock hold(lock);
            entry->inWorld = world->AddPhantom(entry->phantom) ? 1 : 0;
        }
    }
}

// The entries stay, ready for AddAllToWorld. Clearing overlaps forgets the bodies inside without
// leave events, so a body found there after the phantom returns counts as entering again.
void RoadPhantomManager::RemoveAllFromWorld() {
    for (RoadPhantom* entry : phantoms) {
        if (entry && entry->phantom->GetWorld()) {
            qvSysOptionalLock hold(lock);
            entry->phantom->GetWorld()->RemovePhantom(entry->phantom);
            entry->inWorld = 0;
            entry->overlaps.clear();
        }
    }
}

bool RoadPhantomManager::AddListener(RoadPhantomListener* listener) {
    const int32_t slot = FindFreeListenerSlot();
    if (!listener || slot < 0) {
        return false;
    }
    listeners[static_cast<size_t>(slot)] = listener;
    return true;
}

// Only empties the slot. The table keeps its size, so a listener can remove itself from inside
// OnEnter or OnLeave without upsetting the loop that called it.
void RoadPhantomManager::RemoveListener(RoadPhantomListener* listener) {
    const int32_t slot = FindListener(listener);
    if (slot >= 0) {
        listeners[static_cast<size_t>(slot)] = nullptr;
    }
}

// The null test keeps a null listener from matching a free slot.
int32_t RoadPhantomManager::FindListener(const RoadPhantomListener* listener) const {
    for (size_t i = 0; listener && i < listeners.size(); ++i) {
        if (listeners[i] == listener) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t RoadPhantomManager::FindFreeListenerSlot() const {
    for (size_t i = 0; i < listeners.size(); ++i) {
        if (!listeners[i]) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t RoadPhantomManager::FindFreePhantomSlot() const {
    for (size_t i = 0; i < phantoms.size(); ++i) {
        if (!phantoms[i]) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t RoadPhantomManager::FindPhantomByKey(int32_t id) const {
    for (size_t i = 0; i < phantoms.size(); ++i) {
        if (phantoms[i] && phantoms[i]->sectionId == id) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void RoadPhantomManager::NotifyAllEnter(const RoadPhantomEvent& event) {
    for (RoadPhantomListener* listener : listeners) {
        if (listener) {
            listener->OnEnter(event);
        }
    }
}

void RoadPhantomManager::NotifyAllLeave(const RoadPhantomEvent& event) {
    for (RoadPhantomListener* listener : listeners) {
        if (listener) {
            listener->OnLeave(event);
        }
    }
}

bool RoadPhantomManager::QueueEvent(const RoadPhantomEvent& event) {
    if (eventCount >= eventCapacity) {
        return false;
    }
    events[eventCount++] = event;
    return true;
}

void RoadPhantom::PairAdded(RbPhantom&, RbWorldObject&) {
    ++pairCount;
    if (manager) {
        manager->Activate(*this);
    }
}

// Leaves the phantom on the active list even at zero pairs: the next collection still has to queue
// leave events for bodies last seen inside, and takes it off afterwards.
void RoadPhantom::PairRemoved(RbPhantom&, RbWorldObject&) { pairCount = pairCount > 0 ? pairCount - 1 : 0; }

void RoadPhantomManager::Activate(RoadPhantom& entry) {
    if (entry.activeIndex < 0) {
        entry.activeIndex = static_cast<int32_t>(active.size());
        active.push_back(&entry);
    }
}

// Removes in constant time by moving the last entry into the gap, so the list's order is not kept.
// Taking A out of A, B, C gives C, B, and C's activeIndex becomes 0.
void RoadPhantomManager::Deactivate(RoadPhantom& entry) {
    const int32_t at = entry.activeIndex;
    if (at < 0 || at >= static_cast<int32_t>(active.size()) || active[static_cast<size_t>(at)] != &entry) {
        entry.activeIndex = -1;
        return;
    }
    RoadPhantom* last = active.back();
    active[static_cast<size_t>(at)] = last;
    last->activeIndex = at;
    active.pop_back();
    entry.activeIndex = -1;
}

void RoadPhantomManager::CollectPhantom(RoadPhantom& entry) {
    RbWorldObject* inside[kOverlapQueryCapacity];
    const int32_t count = entry.phantom->GetOverlaps(inside, kOverlapQueryCapacity);
    std::vector<RoadPhantom::Overlap>& now = found;
    now.clear();
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t owner = inside[i]->IsBody() ? PhysicsGetOwnerObject(inside[i]) : 0;
        if (owner != 0) {
            now.push_back({inside[i], owner});
        }
    }
    RoadPhantomEvent event;
    event.sectionId = entry.sectionId;
    event.firstByte = entry.roadSection[kRoadSectionFirstEventByte];
    event.secondByte = entry.roadSection[kRoadSectionSecondEventByte];
    // Bodies are matched by address, so two bodies of one owner give an event each. The saved
    // pointer is only compared, and a leave event uses the owner saved at the last look, so the
    // body itself may be gone by then.
    auto contains = [](const std::vector<RoadPhantom::Overlap>& list, const RbWorldObject* body) {
        return std::any_of(list.begin(), list.end(), [body](const RoadPhantom::Overlap& o) { return o.body == body; });
    };
    for (const RoadPhantom::Overlap& o : now) {
        if (!contains(entry.overlaps, o.body)) {
            event.kind = 1;
            event.owner = o.owner;
            QueueEvent(event);
        }
    }
    for (const RoadPhantom::Overlap& o : entry.overlaps) {
        if (!contains(now, o.body)) {
            event.kind = 0;
            event.owner = o.owner;
            QueueEvent(event);
        }
    }
    // Replaced even when QueueEvent had no room, so a dropped enter or leave is not tried again at
    // the next step.
    entry.overlaps.assign(now.begin(), now.end());
}

// The index moves on only when the phantom stays; after Deactivate the same index holds another
// one not yet looked at.
void RoadPhantomManager::CollectOverlapEvents() {
    for (size_t i = 0; i < active.size();) {
        RoadPhantom& entry = *active[i];
        if (entry.phantom->GetWorld()) {
            CollectPhantom(entry);
        }
        if (entry.pairCount == 0 && entry.overlaps.empty()) {
            Deactivate(entry);  // the last one takes its place
        } else {
            ++i;
        }
    }
}

void RoadPhantomManager::Dispatch() {
    for (int32_t i = 0; i < eventCount; ++i) {
        if (events[i].kind != 0) {
            NotifyAllEnter(events[i]);
        } else {
            NotifyAllLeave(events[i]);
        }
    }
}
