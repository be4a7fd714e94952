// Posting and withdrawing world requests, the static-collision switch, single bodies, the heightfield
// list, the penetration query, the finders and the recorded marks.

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysCollectors.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhys/qvPhysMechanism.h"
#include "qvSys/qvSysLog.h"

// The whole entry is appended under the lock: the streamed world posts from the worker thread while
// the frame flips the buffer index, and the step must never see a counted entry half written.
bool GServicePhysics::Post(PhysicsRequestQueue<PhysicsRequest>& queue, const char* kind,
                           const PhysicsRequest& request) {
    qvSysMutexLock hold(lock);
    PhysicsRequest* entry = queue.Append(PostingBuffer());
    // Null means that the buffer is full. The request is then dropped, not delayed, and the caller
    // learns of it through the false result.
    if (!entry) {
        QV_LOG_WARN(g_qvPhys,
                    "GServicePhysics::Request%s: kRequestQueueCapacity=%d requests queued this frame, 0x%" PRIxPTR
                    " dropped",
                    kind, kRequestQueueCapacity, request.key);
        return false;
    }
    *entry = request;
    // Set after the copy, which would otherwise overwrite it with the value in the request.
    entry->active = 1;
    return true;
}

namespace {

// Fills the fields the plain requests share. The rest keep their defaults, which is why
// RequestTaggedObjects adds its slot and matrix afterwards.
PhysicsRequest PlacedRequest(uintptr_t key, uint32_t size, int32_t x, int32_t z) {
    PhysicsRequest e;
    e.key = key;
    e.size = size;
    e.x = x;
    e.z = z;
    return e;
}

}  // namespace

bool GServicePhysics::RequestStaticObjects(uintptr_t key, uint32_t size, int32_t x, int32_t z) {
    return Post(staticObjectQueue, "StaticObjects", PlacedRequest(key, size, x, z));
}

bool GServicePhysics::RequestRoadMesh(uintptr_t key, uint32_t size, int32_t x, int32_t z) {
    return Post(roadMeshQueue, "RoadMesh", PlacedRequest(key, size, x, z));
}

bool GServicePhysics::RequestRoadSector(uintptr_t key, uint32_t size) {
    return Post(roadSectorQueue, "RoadSector", PlacedRequest(key, size, 0, 0));
}

bool GServicePhysics::RequestMechanismLibrary(uintptr_t key, uint32_t size) {
    return Post(mechanismLibraryQueue, "MechanismLibrary", PlacedRequest(key, size, 0, 0));
}

bool GServicePhysics::RequestHeightfield(uintptr_t key) {
    return Post(heightfieldQueue, "Heightfield", PlacedRequest(key, 0, 0, 0));
}

// Queues data meant for a slot the caller has chosen. The request keeps the slot's address, so a
// slot given up early has to go through ReleaseTaggedSlot, which withdraws the request.
bool GServicePhysics::RequestTaggedObjects(StaticObjectSlot* slot, uintptr_t key, uint32_t size,
                                           const qvMathMatrix* matrix, bool addToWorld) {
    if (!slot) {
        return false;
    }
    PhysicsRequest e = PlacedRequest(key, size, 0, 0);
    e.slot = slot;
    e.addToWorld = addToWorld ? 1 : 0;
    if (matrix) {
        e.hasMatrix = 1;
        // Copied into the request, so the caller's matrix need not outlive this call.
        e.matrix = *matrix;
    }
    return Post(taggedObjectQueue, "TaggedObjects", e);
}

// The entry with this key in the step's buffer, else in the posting one, is withdrawn; false when
// neither holds it (the data was loaded already).
bool GServicePhysics::WithdrawRequest(PhysicsRequestQueue<PhysicsRequest>& queue, uintptr_t key, bool clearKey) {
    PhysicsRequest* entry = queue.Find(requestIndex, key);
    if (!entry) {
        entry = queue.Find(1 - requestIndex, key);
    }
    if (!entry) {
        return false;
    }
    // The entry stays where it is and is merely switched off, so the queue's count and the
    // positions of the other entries do not change.
    entry->active = 0;
    if (clearKey) {
        entry->key = 0;
    }
    return true;
}

// Looks through both buffers for an entry that has the key and is still active; one withdrawn with
// its key left in place does not count.
bool GServicePhysics::IsRequestWaiting(PhysicsRequestQueue<PhysicsRequest>& queue, uintptr_t key) {
    // Withdrawn entries can have their key cleared to 0, so 0 is no valid key to ask for.
    if (key == 0) {
        return false;
    }
    for (const int32_t buffer : {0, 1}) {
        for (int32_t i = 0; i < queue.counts[buffer]; ++i) {
            const PhysicsRequest& entry = queue.buffers[buffer][i];
            if (entry.key == key && entry.active) {
                return true;
            }
        }
    }
    return false;
}

// Either the data is still queued and the request is withdrawn, or it may have been loaded and its
// slot is released. One lock covers both steps, so the request cannot be taken up in between.
// ReleaseObjectSlot locks again, which needs a lock the same thread can take twice.
void GServicePhysics::ReleaseStaticObjects(uintptr_t key) {
    qvSysMutexLock hold(lock);
    if (!WithdrawRequest(staticObjectQueue, key, false)) {
        ReleaseObjectSlot(key);
    }
}

void GServicePhysics::ReleaseRoadMesh(uintptr_t key) {
    qvSysMutexLock hold(lock);
    if (!WithdrawRequest(roadMeshQueue, key, false)) {
        ReleaseRoadMeshSlot(key);
    }
}

void GServicePhysics::ReleaseRoadSector(uintptr_t key) {
    qvSysMutexLock hold(lock);
    // Unlike the two releases above, this one also clears the key of the withdrawn entry.
    if (!WithdrawRequest(roadSectorQueue, key, true)) {
        ClearRoadSector(key);
    }
}

// Handles both states of a tagged slot. If its request is still queued, the request is cancelled
// and the reserved slot is freed without an unload; otherwise the slot is released with its
// package.
void GServicePhysics::ReleaseTaggedSlot(StaticObjectSlot* slot) {
    if (!slot) {
        return;
    }
    qvSysMutexLock hold(lock);
    const uintptr_t key = slot->dataKey;
    PhysicsRequest* entry = key ? taggedObjectQueue.Find(requestIndex, key) : nullptr;
    if (!entry && key) {
        entry = taggedObjectQueue.Find(1 - requestIndex, key);
    }
    if (entry) {
        // The slot was reserved under this key when nothing had been loaded into it, so freeing it
        // means clearing the key and the cell.
        if (StaticObjectSlot* reserved = FindStaticSlot(key)) {
            reserved->dataKey = 0;
            memset(reserved->sectorCell, 0, sizeof reserved->sectorCell);
        }
        entry->active = 0;
        entry->key = 0;
        return;
    }
    ReleaseSlot(slot);
}

void GServicePhysics::ReleaseSlotLocked(StaticObjectSlot* slot) {
    qvSysMutexLock hold(lock);
    ReleaseSlot(slot);
}

// Takes no lock itself: callers hold it already or use ReleaseSlotLocked. A null slot is accepted,
// so the result of a search can be passed straight in.
void GServicePhysics::ReleaseSlot(StaticObjectSlot* slot) {
    if (!slot) {
        return;
    }
    // The slot stops being ready before its package goes, and its key is cleared only after the
    // unload, since a key of 0 marks the slot as free.
    slot->ready = 0;
    qvPhysPackageUnload(slot->package);
    slot->dataKey = 0;
    slot->inWorld = 0;
    memset(slot->sectorCell, 0, sizeof slot->sectorCell);
}

void GServicePhysics::ReleaseObjectSlot(uintptr_t key) {
    // Free slots have a dataKey of 0, so a search for 0 would find one of them.
    if (key == 0) {
        return;
    }
    qvSysMutexLock hold(lock);
    ReleaseSlot(FindStaticSlot(key));
}

void GServicePhysics::ReleaseRoadMeshSlot(uintptr_t key) {
    if (key == 0) {
        return;
    }
    qvSysMutexLock hold(lock);
    StaticObjectSlot* slot = FindStaticSlot(key);
    if (slot) {
        // ReleaseSlot leaves the tag alone, so it is cleared here.
        memset(slot->tag, 0, sizeof slot->tag);
        ReleaseSlot(slot);
    }
}

// Empties a road sector's record for reuse: its sections are removed and its bodies released,
// while the items array and its capacity stay.
void GServicePhysics::ClearRoadSector(uintptr_t key) {
    if (key == 0) {
        return;
    }
    qvSysMutexLock hold(lock);
    SectorCollisionRecord* record = FindRoadSector(key);
    if (!record) {
        return;
    }
    // Needs the record's key and size, so it has to come before they are cleared.
    RemoveRoadSections(record->key, record->size);
    record->key = 0;
    record->size = 0;
    for (int32_t i = 0; record->items && i < record->count; ++i) {
        SectorCollisionItem& item = record->items[i];
        for (RbBody** body : {&item.body, &item.secondBody}) {
            if (*body) {
                // The body leaves its world before the record's reference is dropped.
                if (RbWorld* in = (*body)->GetWorld()) {
                    in->RemoveBody(*body);
                }
                (*body)->RemoveReference();
                *body = nullptr;
            }
        }
        // The pointer is just forgotten; no reference is released for the shape here.
        item.shape = nullptr;
    }
    record->count = 0;
}

// Takes the static bodies out of the world but keeps them and their data, so EnableStaticCollision
// can put them back without loading. Bodies already outside are skipped, so a repeated call
// changes nothing for them.
void GServicePhysics::DisableStaticCollision() {
    for (int32_t s = 0; sectors && s < sectorCount; ++s) {
        qvSysMutexLock hold(lock);
        for (int32_t i = 0; sectors[s].items && i < sectors[s].count; ++i) {
            RbBody* body = sectors[s].items[i].body;
            if (body && body->GetWorld()) {
                body->GetWorld()->RemoveBody(body);
            }
        }
    }
    for (StaticObjectSlot& slot : staticObjects) {
        // Slots that do not follow the switch stay in the world. The inWorld mark is what
        // EnableStaticCollision reads to decide which slots to add.
        if (slot.dataKey && slot.inWorld && slot.followsCollisionSwitch && slot.ready) {
            qvSysMutexLock hold(lock);
            qvPhysPackageRemoveAllFromWorld(slot.package);
            slot.inWorld = 0;
        }
    }
    RemoveHeightfieldsFromWorld();
}

// The counterpart of DisableStaticCollision. It goes by what is outside the world now, not by what
// was removed earlier, so a ready slot that follows the switch and was never added goes in too.
void GServicePhysics::EnableStaticCollision() {
    for (int32_t s = 0; sectors && s < sectorCount; ++s) {
        qvSysMutexLock hold(lock);
        for (int32_t i = 0; sectors[s].items && i < sectors[s].count; ++i) {
            RbBody* body = sectors[s].items[i].body;
            if (body && !body->GetWorld() && world) {
                world->AddBody(body, true);
            }
        }
    }
    for (StaticObjectSlot& slot : staticObjects) {
        if (slot.dataKey && slot.followsCollisionSwitch && slot.ready && !slot.inWorld) {
            qvSysMutexLock hold(lock);
            qvPhysPackageAddAllToWorld(slot.package);
            slot.inWorld = 1;
        }
    }
    AddHeightfieldsToWorld();
}

void GServicePhysics::AddHeldBody(RbBody* body) {
    // A body that already belongs to a world, whichever it is, is left as it is.
    if (!body || body->GetWorld() || !world) {
        return;
    }
    qvSysMutexLock hold(lock);
    world->AddBody(body, true);
    world->UpdateFilter(body);
}

void GServicePhysics::RemoveHeldBody(RbBody* body) {
    if (!body || !body->GetWorld()) {
        return;
    }
    qvSysMutexLock hold(lock);
    body->GetWorld()->RemoveBody(body);
}

// The test ground has two references, one held by its ground record and one by testGround. Both
// are dropped here, and the record is reset so that CreateGroundBox can use it again.
void GServicePhysics::ReleaseTestGround() {
    if (!testGround) {
        return;
    }
    qvSysMutexLock hold(lock);
    if (RbWorld* in = testGround->GetWorld()) {
        in->RemoveBody(testGround);
    }
    for (GroundRecord& g : grounds) {
        if (g.body == testGround) {
            g.body->RemoveReference();  // the record's own reference
            delete g.field;
            g = GroundRecord{};
        }
    }
    testGround->RemoveReference();
    testGround = nullptr;
}

// Makes a fixed height-field body and files it in the first free ground record. The record owns
// the field and the body's reference; a caller that keeps the returned pointer must add its own,
// as CreateTestGround does.
RbBody* GServicePhysics::CreateGroundBox(float value, float size) {
    QV_GUARD_RET(g_qvPhys, world != nullptr, nullptr, "CreateGroundBox: no world");
    QV_GUARD_RET(g_qvPhys, size > 0.0f, nullptr, "CreateGroundBox: size %f is not above 0", static_cast<double>(size));
    // A free record is looked for before anything is allocated, so a full table needs no clean-up.
    GroundRecord* free = nullptr;
    for (GroundRecord& g : grounds) {
        if (!g.body) {
            free = &g;
            break;
        }
    }
    QV_GUARD_RET(g_qvPhys, free != nullptr, nullptr, "CreateGroundBox: all %d ground records in use", kMaxGrounds);
    auto* field = new qvPhysFlatGround(size, value);
    RbShape* shape = RbShape::CreateHeightField(field);
    if (!shape) {
        delete field;
        QV_LOG_ERR(g_qvPhys, "CreateGroundBox: no height-field shape");
        return nullptr;
    }
    RbBodyDesc desc;
    desc.shape = shape;
    desc.motionType = kRbMotionFixed;
    desc.friction = 1.0f;
    desc.filterWord = kStaticGeometryWord;
    RbBody* body = RbBody::Create(desc);
    // The local reference is dropped whether or not the body was made. On failure this comes
    // before the field is deleted, because the shape was built on that field.
    shape->RemoveReference();
    if (!body) {
        delete field;
        return nullptr;
    }
    body->SetProperty(kPhysPropertyOwnerKind, 2);
    {
        qvSysMutexLock hold(lock);
        world->AddBody(body, true);
    }
    free->field = field;
    free->body = body;
    return body;
}

RbBody* GServicePhysics::CreateTestGround(float value) {
    // The old test ground goes first, which also frees its record for the new one. If the new one
    // fails, testGround stays null.
    ReleaseTestGround();
    RbBody* body = CreateGroundBox(value, kTestGroundSize);
    if (body) {
        body->AddReference();
        testGround = body;
    }
    return body;
}

const qvPhysFlatGround* GServicePhysics::FlatGroundAt(float x, float z) const {
    for (const GroundRecord& g : grounds) {
        // The ground is a square around x = 0, z = 0 with its edges included: a halfSize of 50
        // accepts x = 50 and refuses x = 50.5. Where grounds overlap, the first record wins.
        if (g.field && std::fabs(x) <= g.field->halfSize && std::fabs(z) <= g.field->halfSize) {
            return g.field;
        }
    }
    return nullptr;
}

void GServicePhysics::ReleaseGrounds() {
    // The test ground carries an additional reference that the loop below does not drop, so it has
    // to be released first.
    ReleaseTestGround();
    for (GroundRecord& g : grounds) {
        if (g.body) {
            if (RbWorld* in = g.body->GetWorld()) {
                in->RemoveBody(g.body);
            }
            g.body->RemoveReference();
            delete g.field;
            g = GroundRecord{};
        }
    }
}

// Expects the capacity to be set and no items to be held, as the pointer is overwritten. The
// record is made empty first, so it stays consistent when the allocation fails.
bool GServicePhysics::AllocateSectorItems(SectorCollisionRecord& record) {
    record.count = 0;
    record.items = nullptr;
    // A record without capacity counts as success and keeps a null items pointer, which is why the
    // loops over items test it.
    if (record.capacity <= 0) {
        return true;
    }
    void* block = globalHeap.Alloc(sizeof(SectorCollisionItem) * static_cast<size_t>(record.capacity), 0);
    if (!block) {
        return false;
    }
    record.items = static_cast<SectorCollisionItem*>(block);
    for (int32_t i = 0; i < record.capacity; ++i) {
        // The heap returns raw memory, so each item has to be constructed in place.
        new (&record.items[i]) SectorCollisionItem();
    }
    return true;
}

bool GServicePhysics::AllocateRoadSectorItems(SectorCollisionRecord& record) { return AllocateSectorItems(record); }

bool GServicePhysics::CreateHeightfieldList() {
    void* block = globalHeap.Alloc(sizeof(HeightfieldPair) * kHeightfieldCount, 0);
    if (!block) {
        return false;
    }
    heightfields = static_cast<HeightfieldPair*>(block);
    for (int32_t i = 0; i < kHeightfieldCount; ++i) {
        new (&heightfields[i]) HeightfieldPair();
    }
    // Set last, so the count covers pairs that have been constructed.
    heightfieldCount = kHeightfieldCount;
    return true;
}

// The world argument is unused: the body is asked which world it is in. The body is released
// before the terrain it was built on is deleted. An empty pair passes through without effect.
void GServicePhysics::ReleaseHeightfield(HeightfieldPair& pair, RbWorld*) {
    if (pair.body) {
        // Out of any world before its field goes: the world would still ask the shape.
        if (pair.body->GetWorld()) {
            qvSysMutexLock hold(lock);
            pair.body->GetWorld()->RemoveBody(pair.body);
        }
        pair.body->RemoveReference();
    }
    delete pair.terrain;
    pair.terrain = nullptr;
    pair.body = nullptr;
    pair.shape = nullptr;
}

void GServicePhysics::DestroyHeightfieldList() {
    for (int32_t i = 0; heightfields && i < heightfieldCount; ++i) {
        // The pairs own a body and a terrain each, so they are released before the block that
        // holds them.
        ReleaseHeightfield(heightfields[i], nullptr);
    }
    qvMemFree(heightfields);
    heightfields = nullptr;
    heightfieldCount = 0;
}

// Collects what overlaps the object in its own world into the caller's array and returns the
// collector's count. An object outside any world, or an array without room, gives 0.
int32_t GServicePhysics::GetPenetratingObjects(RbWorldObject* object, RbWorldObject** array, int32_t capacity) {
    if (!object || !array || capacity <= 0 || !object->GetWorld()) {
        return 0;
    }
    qvSysMutexLock hold(lock);
    qvPhysPenetrationCollector collector(array, capacity, object);
    object->GetWorld()->GetPenetrations(object, collector);
    return collector.count;
}

void GServicePhysics::AddAllMechanismsToWorld() {
    for (int32_t i = 0; mechanisms && i < mechanismCount; ++i) {
        if (mechanisms[i].ownerKey != 0) {
            AddMechanismToWorld(&mechanisms[i].instance, world);
        }
    }
}

// All three keys must match. The index of the match is remembered in lastFoundMechanism, which
// keeps its old value when nothing is found.
PhysMecha* GServicePhysics::FindMechanism(uint32_t key1, uint32_t key2, uintptr_t ownerKey) {
    for (int32_t i = 0; mechanisms && i < mechanismCount; ++i) {
        const PhysMecha& m = mechanisms[i];
        if (m.key1 == key1 && m.key2 == key2 && m.ownerKey == ownerKey) {
            lastFoundMechanism = i;
            return &mechanisms[i];
        }
    }
    return nullptr;
}

// Does not reserve the entry: until the caller sets its ownerKey, a second call returns the same
// one.
PhysMecha* GServicePhysics::FindFreeMechanism() {
    for (int32_t i = 0; mechanisms && i < mechanismCount; ++i) {
        if (mechanisms[i].ownerKey == 0) {
            lastFreeMechanism = i;
            return &mechanisms[i];
        }
    }
    return nullptr;
}

// Checks that the pointer is one of the service's own vehicles by comparing addresses, without
// reading through it, so null or a foreign pointer gives null.
qvPhysVehicle* GServicePhysics::FindVehicleOfCarState(const qvPhysVehicle* carStateVehicle) {
    for (int32_t i = 0; carStateVehicle && vehicles && i < vehicleCount; ++i) {
        if (&vehicles[i] == carStateVehicle) {
            return &vehicles[i];
        }
    }
    return nullptr;
}

qvPhysVehicle* GServicePhysics::FindFreeVehicle() {
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        // A slotIndex of -1 marks a free vehicle; FreeVehicleSlot writes the same value.
        if (vehicles[i].slotIndex == -1) {
            return &vehicles[i];
        }
    }
    return nullptr;
}

void GServicePhysics::FreeVehicleSlot(qvPhysVehicle* vehicle) {
    if (FindVehicleOfCarState(vehicle)) {
        vehicle->slotIndex = -1;
    }
}

// Searches the road sectors, an array apart from the one FindSector uses. Cleared records have a
// key of 0, so callers rule that key out first.
SectorCollisionRecord* GServicePhysics::FindRoadSector(uintptr_t key) {
    for (int32_t i = 0; roadSectors && i < roadSectorCount; ++i) {
        if (roadSectors[i].key == key) {
            return &roadSectors[i];
        }
    }
    return nullptr;
}

SectorCollisionRecord* GServicePhysics::FindSector(uintptr_t key) {
    for (int32_t i = 0; sectors && i < sectorCount; ++i) {
        if (sectors[i].key == key) {
            return &sectors[i];
        }
    }
    return nullptr;
}

StaticObjectSlot* GServicePhysics::FindStaticSlot(uintptr_t key) {
    for (StaticObjectSlot& slot : staticObjects) {
        if (slot.dataKey == key) {
            return &slot;
        }
    }
    return nullptr;
}

void GServicePhysics::ClearRecordedMarks() {
    recordedCount = 0;
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        vehicles[i].replayRecorded = 0;
    }
}

// Marks and counts the live, running cars that are to be recorded. It only sets marks;
// ClearRecordedMarks takes them off.
void GServicePhysics::MarkRecordedCars() {
    recordedCount = 0;
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        qvPhysVehicle& v = vehicles[i];
        // A pending request outweighs the present state: a paused car with request 2 counts as
        // running, and a moving one with request 1 does not.
        const bool running = (!v.isPaused && v.pauseRequest != 1) || v.pauseRequest == 2;
        if (!v.IsLive() || !running || v.wheelSizeFromRow) {
            continue;
        }
        PhysicsCarStateInfo info;
        // The info is read only after the search has filled it in; a car without a state is
        // skipped.
        if (!peers->FindCarState(v, info) || info.controllerState == 2 || info.controllerKind == 3) {
            continue;
        }
        v.replayRecorded = 1;
        ++recordedCount;
    }
}

// Leaves a request with each car that qualifies; collisionMode itself is not changed here. Cars
// whose mode is not 1, and locally owned cars with a linked controller, are passed over.
void GServicePhysics::SetCollisionModeOfCars(uint8_t mode, float duration) {
    qvSysMutexLock hold(lock);
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        qvPhysVehicle& v = vehicles[i];
        PhysicsCarStateInfo info;
        if (!v.isInstalled || v.collisionMode != 1 || !peers->FindCarState(v, info)) {
            continue;
        }
        if (info.locallyOwned && info.linkedController) {
            continue;
        }
        qvSysMutexLock again(lock);
        v.collisionModeRequest = mode;
        v.collisionModeRequestDuration = duration;
    }
}
