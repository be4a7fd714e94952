// Static collision: the world objects and road meshes of the streamed sectors, tagged objects,
// model physics, and the mechanism library with its placed instances.

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "physics/GServicePhysics.h"
#include "physics/PhysicsContactCollector.h"
#include "physics/RoadSection.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysContactEvents.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint64_t kKindWorldObject = 2;
constexpr uint64_t kKindRoadMesh = 3;
constexpr uint64_t kKindOther = 7;
constexpr uint64_t kKindPart = 9;
constexpr uint64_t kKindRim = 10;
// Same value as kKindPart, so the mesh listener also lets through the bodies that
// LoadDetachedPackage marks as parts; rims carry 10 and are not let through.
constexpr uint64_t kKindVehicle = 9;
constexpr uint32_t kRoadMeshWord = 7;
constexpr int32_t kModelLayer = 1;
constexpr uint32_t kStaticMaterialNoVehicle = 39;  // a surface vehicles pass through
// The low 15 bits of a contact's properties hold the material code; the bits above them are kept.
constexpr uint32_t kMaterialCodeMask = 0x7FFF;
// Two mechanisms ("V_HA" "EI_M" and "EI_O") whose library bodies lie across: their scale's x and z
// are swapped.
constexpr uint32_t kSwapKey1 = 0x41485F56;
constexpr uint32_t kSwapKey2a = 0x4D5F4549;
constexpr uint32_t kSwapKey2b = 0x4F5F4549;

enum class SlotKind { Objects, RoadMeshes, Tagged };

bool IsMesh(const RbBody* b) { return b->GetShape() && b->GetShape()->GetKind() == kRbShapeMesh; }

// The contact listener of the static meshes: the touched triangle's material code goes into the
// point; vehicles pass through the no-vehicle surface.
class StaticMeshListener : public RbCollisionListener {
public:
    // The mesh can be either side of the contact, so its own side is found first; the child index
    // of that side is the touched triangle.
    void ContactAdded(RbContactEvent& e) override {
        const bool ownIsA = e.listenerBody == e.objectA;
        const RbWorldObject* other = ownIsA ? e.objectB : e.objectA;
        const int32_t child = ownIsA ? e.childA : e.childB;
        const RbShape* shape = e.listenerBody->GetShape();
        // Only the low six bits are the code, so a stored 103 gives 39. A child index outside the
        // triangles gives 0 instead of reading past them.
        const uint32_t code = child >= 0 && child < shape->GetTriangleCount() ? shape->GetTriangleMaterial(child) & 63u : 0;
        if (other->GetProperty(kPhysPropertyOwnerKind) == kKindVehicle && code == kStaticMaterialNoVehicle) {
            e.rejected = true;
            return;
        }
        // Replaces the old code and leaves the upper bits: 0x12348005 with code 39 becomes
        // 0x12348027.
        e.properties = (e.properties & ~kMaterialCodeMask) | code;
    }
    void ContactRemoved(const RbContactEvent&) override {}
    void ContactProcess(RbProcessEvent&) override {}
};

// One listener serves all meshes, which works because it keeps no state. As a function static it
// stays alive while bodies hold its address.
StaticMeshListener& MeshListener() {
    static StaticMeshListener listener;
    return listener;
}

// Calls f with the body and its entry name, passing over entries of other kinds and those without
// an object.
template <typename F>
void ForEachPackageBody(qvPhysPackage& package, F f) {
    for (qvPhysEntry& entry : package.entries) {
        if (entry.kind == kPhysEntryBody && entry.object) {
            f(static_cast<RbBody*>(entry.object), entry.name);
        }
    }
}

// Gives the bodies of a loaded package their owner kind, filter word and listener. In a road
// package only the meshes get a new filter word; in the others every body gets staticWord. Tagged
// meshes get no listener, so their contacts are not given a material code here.
void MarkBodies(qvPhysPackage& package, SlotKind kind, uint32_t staticWord) {
    ForEachPackageBody(package, [&](RbBody* b, uint64_t) {
        const bool mesh = IsMesh(b);
        if (kind == SlotKind::RoadMeshes) {
            b->SetProperty(kPhysPropertyOwnerKind, mesh ? kKindRoadMesh : kKindOther);
            if (mesh) {
                b->SetFilterWord(kRoadMeshWord);
            }
        } else {
            b->SetProperty(kPhysPropertyOwnerKind, mesh ? kKindWorldObject : kKindOther);
            b->SetFilterWord(staticWord);
        }
        if (mesh && kind != SlotKind::Tagged) {
            b->AddCollisionListener(&MeshListener());
        }
        // A body the loader already put in a world was filtered there by its old word, so the
        // world has to look again.
        if (b->GetWorld()) {
            b->GetWorld()->UpdateFilter(b);
        }
    });
}

// Fills the tag field without a terminator, so it is compared with memcmp and not as a string.
constexpr char kPhysicsDataTag[8] = {'P', 'H', 'Y', 'S', 'D', 'A', 'T', 'A'};

// A slot back to free (its package is not loaded).
void FreeSlot(StaticObjectSlot& slot) {
    // Key 0 is what FindStaticSlot(0) looks for, so this line makes the slot available again.
    slot.dataKey = 0;
    slot.inWorld = 0;
    slot.followsCollisionSwitch = 1;
    slot.ready = 0;
    std::memset(slot.tag, 0, sizeof slot.tag);
    std::memset(slot.sectorCell, 0, sizeof slot.sectorCell);
}

// Logs first, because FreeSlot clears the key that the message prints.
bool RefusedLoad(StaticObjectSlot& slot, int32_t code, const char* who) {
    QV_LOG_ERR(g_qvPhys, "GServicePhysics::%s: the package at 0x%" PRIxPTR " is refused (%d); its slot is freed", who,
               slot.dataKey, code);
    FreeSlot(slot);
    return false;
}

// The rows of a matrix made unit and square again; the lengths they had.
qvMathVec Orthonormalise(qvMathMatrix& m) {
    auto length = [](const qvMathVec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    // Measured before the rows are overwritten; the caller needs the lengths as the scale.
    const qvMathVec scale{length(m.row[0]), length(m.row[1]), length(m.row[2]), 1.0f};
    auto unit = [&](qvMathVec v) {
        const float l = length(v);
        // A row of length 0 is returned as it is, which avoids a division by zero.
        return l > 0.0f ? qvMathVec{v.x / l, v.y / l, v.z / l, 0.0f} : v;
    };
    auto cross = [](const qvMathVec& a, const qvMathVec& b) {
        return qvMathVec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
    };
    const qvMathVec x = unit(m.row[0]);
    // The x row keeps its direction and the others are rebuilt around it. The old third row adds
    // only its length to the scale, so a mirrored matrix comes out unmirrored. Rows (2,0,0),
    // (0,3,0), (0,0,4) give the scale (2,3,4) and the identity; row 3, the position, is not
    // touched.
    const qvMathVec z = unit(cross(x, m.row[1]));
    m.row[0] = x;
    m.row[1] = cross(z, x);
    m.row[2] = z;
    return scale;
}

}  // namespace

// ---- world objects and road meshes ----

StaticObjectSlot* GServicePhysics::LoadWorldObjects(uintptr_t data, uint32_t size, int32_t x, int32_t z) {
    return LoadSectorPackage(data, size, x, z, false);
}

StaticObjectSlot* GServicePhysics::LoadRoadMeshes(uintptr_t data, uint32_t size, int32_t x, int32_t z) {
    return LoadSectorPackage(data, size, x, z, true);
}

// Shared loader of world objects and road meshes. Failure is reported as StaticSlotsEnd(), not as
// null, so callers must compare with that. Data that has a slot already gets the same slot back.
StaticObjectSlot* GServicePhysics::LoadSectorPackage(uintptr_t data, uint32_t size, int32_t x, int32_t z, bool roads) {
    if (StaticObjectSlot* loaded = FindStaticSlot(data)) {
        return loaded;  // nothing is loaded twice
    }
    StaticObjectSlot* slot = FindStaticSlot(0);
    if (!slot || !world) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::LoadSectorPackage: %s", world ? "all kStaticObjectSlotCount slots in use" : "no world");
        return StaticSlotsEnd();
    }
    // Stays 0 until the bodies are marked and placed, so IsSectorCollisionReady does not report
    // the sector too early.
    slot->ready = 0;
    slot->dataKey = data;
    std::memcpy(slot->tag, roads ? "ROADMOPP" : "OBJECTS\0", sizeof slot->tag);
    const qvMathVec origin = GetCurrentWorldOrigin();
    // The sector's corner in physics space: x 2000 with the origin at 1500 gives 500. Sectors have
    // no height of their own, hence -origin.y alone.
    const qvMathVec placement{static_cast<float>(x) - origin.x, -origin.y, static_cast<float>(z) - origin.z, 0.0f};
    qvPhysImageReader reader{reinterpret_cast<const uint8_t*>(data), size, 0};
    const int32_t code = qvPhysPackageLoad(reader, slot->package, world, staticCollisionEnabled != 0, &placement);
    if (code != kPhysLoadOk) {
        RefusedLoad(*slot, code, "LoadSectorPackage");
        return StaticSlotsEnd();
    }
    // Must match the switch given to the loader above, since ReinsertWorldObjects goes by it.
    slot->inWorld = staticCollisionEnabled;
    slot->followsCollisionSwitch = 1;
    MarkBodies(slot->package, roads ? SlotKind::RoadMeshes : SlotKind::Objects, staticObjectWord);
    if (roads) {
        RbBody* first = nullptr;
        // The first mesh body stands for the whole package when its cell is worked out; a package
        // without a mesh keeps the cell it had.
        ForEachPackageBody(slot->package, [&](RbBody* b, uint64_t) {
            if (!first && IsMesh(b)) {
                first = b;
            }
        });
        if (first) {
            const RbVec3 p = first->GetPosition();
            // Adding the origin gives the world position back. The floor puts negative positions
            // in the cell below: -0.2 becomes -1, where a plain cast would give 0.
            const float cellX = std::floor((p.x + origin.x) / kSectorCellSize);
            const float cellZ = std::floor((p.z + origin.z) / kSectorCellSize);
            // Each cell number is stored in two bytes, low one first: 300 becomes 0x2C, 0x01 and
            // -1 becomes 0xFF, 0xFF.
            slot->sectorCell[0] = static_cast<uint8_t>(static_cast<int32_t>(cellX));
            slot->sectorCell[1] = static_cast<uint8_t>(static_cast<int32_t>(cellX) >> 8);
            slot->sectorCell[2] = static_cast<uint8_t>(static_cast<int32_t>(cellZ));
            slot->sectorCell[3] = static_cast<uint8_t>(static_cast<int32_t>(cellZ) >> 8);
        }
        ReinsertVehiclePhantoms();
    }
    slot->ready = 1;
    return slot;
}

// The vehicles' phantoms leave the world so that, added again by their vehicles, they see new meshes.
void GServicePhysics::ReinsertVehiclePhantoms() {
    qvSysMutexLock hold(lock);
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        qvPhysVehicle& v = vehicles[i];
        // A phantom that is in no world is passed over.
        if (v.IsLive() && v.vehiclePhantom && v.vehiclePhantom->GetWorld()) {
            v.vehiclePhantom->GetWorld()->RemovePhantom(v.vehiclePhantom);
        }
    }
}

// ---- tagged objects and models ----

StaticObjectSlot* GServicePhysics::AddTaggedObjects(uintptr_t data, uint32_t size, const char* tag,
                                                    const qvMathMatrix* matrix, bool installNow, bool addToWorld) {
    // Null means no world, no data, data that already has a slot, no free slot or a full queue.
    // With installNow the package is loaded before the call returns; otherwise the slot comes back
    // while its request still waits, so callers must look at ready before they use the package.
    if (!world || !data || FindStaticSlot(data)) {
        return nullptr;
    }
    StaticObjectSlot* slot = FindStaticSlot(0);
    if (!slot) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::AddTaggedObjects: all kStaticObjectSlotCount slots in use");
        return nullptr;
    }
    std::memset(slot->tag, 0, sizeof slot->tag);
    if (tag) {
        // A fixed field: a tag of 8 characters fills it without a terminator.
        std::memcpy(slot->tag, tag, strnlen(tag, sizeof slot->tag));
    }
    // Claims the slot at once, so that while the request waits nobody else is given it and the
    // same data is not taken twice.
    slot->dataKey = data;
    if (installNow) {
        return LoadTaggedObjects(slot, size, matrix, addToWorld);
    }
    if (!RequestTaggedObjects(slot, data, size, matrix, addToWorld)) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::AddTaggedObjects: the tagged queue is full; 0x%" PRIxPTR " dropped",
                    data);
        // Without a request nothing would ever load this slot, so it is given back.
        FreeSlot(*slot);
        return nullptr;
    }
    return slot;
}

// Runs either straight from AddTaggedObjects or later from ProcessRequests. The data address comes
// from the slot's key, which must therefore be set beforehand.
StaticObjectSlot* GServicePhysics::LoadTaggedObjects(StaticObjectSlot* slot, uint32_t size, const qvMathMatrix* matrix,
                                                     bool addToWorld) {
    if (!slot || !slot->dataKey || !world) {
        return nullptr;
    }
    qvPhysImageReader reader{reinterpret_cast<const uint8_t*>(slot->dataKey), size, 0};
    const int32_t code = qvPhysPackageLoad(reader, slot->package, world, addToWorld, nullptr);
    if (code != kPhysLoadOk) {
        RefusedLoad(*slot, code, "LoadTaggedObjects");
        return nullptr;
    }
    slot->inWorld = addToWorld;
    slot->followsCollisionSwitch = 1;
    MarkBodies(slot->package, SlotKind::Tagged, staticObjectWord);
    if (matrix) {
        // A copy, because the caller's matrix is in world units and const. Only the position row
        // loses the origin; the turn and scale in the other rows stay the same.
        qvMathMatrix placed = *matrix;
        const qvMathVec origin = GetCurrentWorldOrigin();
        placed.row[3].x -= origin.x;
        placed.row[3].y -= origin.y;
        placed.row[3].z -= origin.z;
        qvPhysPackageTransformAll(slot->package, placed);
    }
    ReinsertVehiclePhantoms();
    slot->ready = 1;
    return slot;
}

// Only registers the block under its address: no package is loaded, so the slot is ready at once
// and size is merely checked for 0.
StaticObjectSlot* GServicePhysics::InstallPhysicsData(const uint8_t* data, uint32_t size) {
    const auto key = reinterpret_cast<uintptr_t>(data);
    qvSysMutexLock hold(lock);
    if (!world || !data || size == 0 || FindStaticSlot(key)) {
        return nullptr;
    }
    StaticObjectSlot* slot = FindStaticSlot(0);
    if (!slot) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::InstallPhysicsData: all kStaticObjectSlotCount slots in use");
        return nullptr;
    }
    FreeSlot(*slot);
    slot->dataKey = key;
    slot->followsCollisionSwitch = 0;  // nothing of it is in the world
    std::memcpy(slot->tag, kPhysicsDataTag, sizeof slot->tag);
    slot->ready = 1;
    return slot;
}

StaticObjectSlot* GServicePhysics::InstallStaticObject(const uint8_t* data, uint32_t size, const qvMathMatrix* matrix,
                                                       bool placeNow) {
    // Placing at once needs a matrix; with placeNow but no matrix the object goes through the
    // queue like the others.
    return AddTaggedObjects(reinterpret_cast<uintptr_t>(data), size, "SCSTATIC", matrix, placeNow && matrix != nullptr,
                            true);
}

void GServicePhysics::ReleaseStaticRecord(StaticObjectSlot* record, const uint8_t* data) {
    // The key must still match, so a pointer kept after its slot was freed and given to other data
    // releases nothing.
    if (!record || !data || record->dataKey != reinterpret_cast<uintptr_t>(data)) {
        return;
    }
    // Slots from InstallPhysicsData hold no package, so clearing the slot is all there is to do;
    // the others go through ReleaseTaggedSlot.
    if (std::memcmp(record->tag, kPhysicsDataTag, sizeof record->tag) == 0) {
        qvSysMutexLock hold(lock);
        FreeSlot(*record);
        return;
    }
    ReleaseTaggedSlot(record);
}

StaticObjectSlot* GServicePhysics::LoadModelPhysics(uintptr_t data, uint32_t size) {
    return LoadDetachedPackage(data, size, false);
}

StaticObjectSlot* GServicePhysics::LoadRimModelPhysics(uintptr_t data, uint32_t size) {
    return LoadDetachedPackage(data, size, true);
}

// Loads a package whose bodies stay out of the world. Model bodies get the model layer, while
// bodies of a rim package are marked as rim or part by their names.
StaticObjectSlot* GServicePhysics::LoadDetachedPackage(uintptr_t data, uint32_t size, bool rims) {
    // The slot is chosen under the lock: the step's loaders take slots on the physics thread.
    qvSysMutexLock hold(lock);
    if (!world || !data || FindStaticSlot(data)) {
        return nullptr;
    }
    StaticObjectSlot* slot = FindStaticSlot(0);
    if (!slot) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::LoadDetachedPackage: all kStaticObjectSlotCount slots in use");
        return nullptr;
    }
    slot->ready = 0;
    slot->dataKey = data;
    std::memset(slot->tag, 0, sizeof slot->tag);
    if (!rims) {
        std::memcpy(slot->tag, "MODEL", 5);
    }
    qvPhysImageReader reader{reinterpret_cast<const uint8_t*>(data), size, 0};
    const int32_t code = qvPhysPackageLoad(reader, slot->package, world, false, nullptr);
    if (code != kPhysLoadOk) {
        RefusedLoad(*slot, code, "LoadDetachedPackage");
        return nullptr;
    }
    ForEachPackageBody(slot->package, [rims](RbBody* b, uint64_t name) {
        if (!rims) {
            qvPhysSetLayer(b, kModelLayer);
            return;
        }
        // Room for the eight characters of a 64-bit name and a terminator.
        char text[9];
        qvPhysNameText(name, text);
        // The first three letters match in either case and the underscore is required: "Rim_FL" is
        // a rim, "RIMS" is a part. The length test comes first so that text[3] is within the
        // string.
        const bool rim = std::strlen(text) >= 4 && std::toupper(static_cast<unsigned char>(text[0])) == 'R' &&
                         std::toupper(static_cast<unsigned char>(text[1])) == 'I' &&
                         std::toupper(static_cast<unsigned char>(text[2])) == 'M' && text[3] == '_';
        b->SetProperty(kPhysPropertyOwnerKind, rim ? kKindRim : kKindPart);
    });
    slot->inWorld = 0;
    // Its bodies were never in the world, so the static collision switch must not put them there.
    slot->followsCollisionSwitch = 0;
    slot->ready = 1;
    return slot;
}

// Every static body leaves the world and comes back (the heightfields, the sector bodies, the packages
// in the world) and so do the road phantoms: the world then filters them afresh.
void GServicePhysics::ReinsertWorldObjects() {
    qvSysMutexLock hold(lock);
    if (!world) {
        return;
    }
    DisableStaticCollision();
    EnableStaticCollision();
    for (StaticObjectSlot& slot : staticObjects) {
        // Only packages that are in the world and fully loaded take part; one held out of it stays
        // out.
        if (slot.dataKey && slot.inWorld && slot.ready) {
            qvPhysPackageRemoveAllFromWorld(slot.package);
            slot.inWorld = 0;
            qvPhysPackageAddAllToWorld(slot.package);
            slot.inWorld = 1;
        }
    }
    roadPhantoms.RemoveAllFromWorld();
    roadPhantoms.AddAllToWorld(world);
}

// ---- mechanisms ----

bool GServicePhysics::LoadMechanismLibrary(uintptr_t data, uint32_t size) {
    // One library at a time: while a key is set, another load is refused and must wait for an
    // unload.
    if (mechanismLibraryKey != 0 || !data || !world) {
        return false;
    }
    qvPhysImageReader reader{reinterpret_cast<const uint8_t*>(data), size, 0};
    const int32_t code = qvPhysPackageLoad(reader, mechanismLibrary, world, false, nullptr);
    if (code != kPhysLoadOk) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::LoadMechanismLibrary: the library is refused (%d)", code);
        return false;
    }
    // Set only after a successful load, so LibraryDefinition can take a key other than 0 to mean
    // that the package is there.
    mechanismLibraryKey = data;
    return true;
}

void GServicePhysics::UnloadMechanismLibrary() {
    if (mechanismLibraryKey == 0) {
        return;
    }
    // Must come before the key is cleared: RemoveMechanism asks LibraryDefinition first, which
    // returns null without a key, and the placed mechanisms would then stay behind.
    RemoveAllMechanisms();
    qvPhysPackageUnload(mechanismLibrary);
    mechanismLibraryKey = 0;
}

void GServicePhysics::RemoveAllMechanisms() {
    for (int32_t i = 0; mechanisms && i < mechanismCount; ++i) {
        PhysMecha& m = mechanisms[i];
        if (m.ownerKey != 0) {
            // Clears the record's ownerKey but leaves the array in place, so the loop can go on by
            // index.
            RemoveMechanism(m.key1, m.key2, m.ownerKey);
        }
    }
}

const qvPhysMechanism* GServicePhysics::LibraryDefinition() {
    if (mechanismLibraryKey == 0) {
        return nullptr;
    }
    for (qvPhysEntry& entry : mechanismLibrary.entries) {
        if (entry.kind == kPhysEntryMechanism) {
            const auto* m = static_cast<const qvPhysMechanism*>(entry.object);
            // The first mechanism entry decides. If it holds no data the result is null, and later
            // entries are not tried.
            return m && m->data ? m : nullptr;
        }
    }
    return nullptr;
}

void GServicePhysics::PlaceLibraryDefinition(const qvMathMatrix& matrix) {
    auto* definition = const_cast<qvPhysMechanism*>(LibraryDefinition());
    if (!definition) {
        return;
    }
    qvMathMatrix inverse;
    qvMathMatrixInverse(matrix, inverse);
    qvSysMutexLock hold(lock);
    // The definition is source and target at once, so the library's own copy is what gets placed.
    PlaceMechanismAs(definition, definition, inverse);
}

// A placed mechanism is known by key1, key2 and ownerKey together, and a second one with the same
// three is refused. Null also means no library, no owner, no free record or a failed clone.
PhysMecha* GServicePhysics::CreateMechanism(uint32_t key1, uint32_t key2, uintptr_t ownerKey,
                                            const qvMathMatrix& matrix, const qvMathVec& scale) {
    const qvPhysMechanism* definition = LibraryDefinition();
    if (!definition || !ownerKey || FindMechanism(key1, key2, ownerKey)) {
        return nullptr;
    }
    PhysMecha* record = FindFreeMechanism();
    if (!record) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::CreateMechanism: all %d mechanism records in use", mechanismCount);
        return nullptr;
    }
    qvSysMutexLock hold(lock);
    qvMathVec size = scale;
    if (key1 == kSwapKey1 && (key2 == kSwapKey2a || key2 == kSwapKey2b)) {
        // Works on a copy of the scale: (2, 1, 3) becomes (3, 1, 2).
        std::swap(size.x, size.z);
    }
    const int32_t instance = static_cast<int32_t>(record - mechanisms);
    if (!CloneMechanism(definition, &record->instance, world, matrix, instance, &size)) {
        return nullptr;
    }
    if (!record->CreateFromMechanism(&record->instance, 0, nullptr)) {
        // The clone exists by now, so its lists must be freed. The keys are written only further
        // down, so the record still counts as unused.
        FreeMechanismLists(&record->instance);
        return nullptr;
    }
    record->key1 = key1;
    record->key2 = key2;
    record->ownerKey = ownerKey;
    for (uint32_t i = 0; i < record->instance.bodies->count; ++i) {
        if (RbBody* b = record->instance.bodies->Body(i)) {
            b->SetMotionType(kRbMotionFixed, false);
            b->SetProperty(kPhysPropertyOwnerKind, kKindOther);
            // Leads from a touched body back to its record, so the records must keep their
            // addresses while mechanisms stand.
            b->SetProperty(kPhysPropertyGameOwner, reinterpret_cast<uintptr_t>(record));
        }
    }
    // Listeners and observers are attached before the mechanism enters the world, so that they
    // miss none of its contacts there.
    qvPhysAttachListeners(*record, true);
    record->AddObserver(&defaultObserver);
    record->AddObserver(&GetPhysicsContactCollector());
    record->AddToWorld(world);
    return record;
}

// Needs the library still loaded, and the same three keys as CreateMechanism. False means that
// nothing was removed.
bool GServicePhysics::RemoveMechanism(uint32_t key1, uint32_t key2, uintptr_t ownerKey) {
    if (!LibraryDefinition()) {
        return false;
    }
    PhysMecha* record = FindMechanism(key1, key2, ownerKey);
    if (!record || ownerKey == 0) {
        return false;
    }
    qvSysMutexLock hold(lock);
    // Out of the world first, so no step can touch the bodies while listeners and instance are
    // taken apart.
    record->RemoveFromWorld(world);
    qvPhysAttachListeners(*record, false);
    record->RemoveObserver(&defaultObserver);
    Destroy(*record);
    record->key1 = record->key2 = 0;
    // An ownerKey of 0 marks the record as unused for RemoveAllMechanisms and MechanismPostStep.
    record->ownerKey = 0;
    return true;
}

void GServicePhysics::PlaceMechanisms(bool withScale, const MechanismPlacement* placements, int32_t count) {
    for (int32_t i = 0; placements && i < count; ++i) {
        const MechanismPlacement& p = placements[i];
        qvMathMatrix m = p.matrix;
        qvMathVec scale{p.scale, p.scale, p.scale, 1.0f};
        if (withScale) {
            // Here the scale is hidden in the matrix rows, so it is taken out and m is left with
            // turn and position only.
            scale = Orthonormalise(m);
        } else {
            const float c = std::cos(p.yaw), s = std::sin(p.yaw);
            qvMathMatrix turn;
            qvMathMat44Identity(turn);
            // A turn about the vertical axis: a yaw of 90 degrees gives c 0 and s 1, so the x row
            // becomes (0, 0, -1) and the z row (1, 0, 0).
            turn.row[0] = qvMathVec{c, 0.0f, -s, 0.0f};
            turn.row[2] = qvMathVec{s, 0.0f, c, 0.0f};
            qvMathMatrix turned;
            qvMathMatrixMultiply(turned, turn, p.matrix);
            m = turned;
        }
        // The address of the placement is the owner key. The array must therefore stay where it is
        // until RemoveMechanisms is called with it.
        CreateMechanism(p.key1, p.key2, reinterpret_cast<uintptr_t>(&p), m, scale);
    }
}

void GServicePhysics::RemoveMechanisms(const MechanismPlacement* placements, int32_t count) {
    for (int32_t i = 0; placements && i < count; ++i) {
        RemoveMechanism(placements[i].key1, placements[i].key2, reinterpret_cast<uintptr_t>(&placements[i]));
    }
}

bool GServicePhysics::IsLibraryMechanism(uint64_t name) {
    qvSysMutexLock hold(lock);
    if (mechanismLibraryKey == 0 || name == 0) {
        return false;
    }
    for (const qvPhysEntry& entry : mechanismLibrary.entries) {
        if (entry.kind == kPhysEntryMechanism && entry.name == name) {
            return true;
        }
    }
    return false;
}

// Returns how many were newly made. Entries without an owner, with a key the library does not
// know, or already placed are left out of the count.
int32_t GServicePhysics::AddPlacedCollisions(const PlacedCollision* entries, int32_t count) {
    qvSysMutexLock hold(lock);  // the library and the mechanism table are the step's too
    int32_t made = 0;
    for (int32_t i = 0; entries && i < count; ++i) {
        const PlacedCollision& e = entries[i];
        if (!e.owner || !IsLibraryMechanism(e.key)) {
            continue;
        }
        qvMathMatrix m = e.matrix;
        const qvMathVec scale = Orthonormalise(m);
        // The 64-bit key is split into its low and high halves: 0x0000000200000001 gives key1 1
        // and key2 2. RemovePlacedCollision must split it the same way to find the record.
        if (CreateMechanism(static_cast<uint32_t>(e.key), static_cast<uint32_t>(e.key >> 32), e.owner, m, scale)) {
            ++made;
        }
    }
    return made;
}

bool GServicePhysics::RemovePlacedCollision(uint64_t key, uintptr_t owner) {
    qvSysMutexLock hold(lock);
    return RemoveMechanism(static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32), owner);
}

// Picks the point around which mechanisms are activated: the eye of the free camera, or else the
// player's car. Without a library or a live car there is nothing to pass on. The lock is let go
// before the peers are called.
void GServicePhysics::ActivateMechanisms() {
    constexpr int32_t kFreeCameraType = 12;
    {
        qvSysMutexLock hold(lock);
        if (mechanismLibraryKey == 0) {
            return;
        }
    }
    qvMathVec at{};
    PhysicsCameraView camera;
    if (peers->GetCurrentCamera(camera) && camera.type == kFreeCameraType) {
        const qvMathVec origin = GetCurrentWorldOrigin();
        // The eye is in world units and must lose the origin. The chassis position used otherwise
        // is in physics space already.
        at = qvMathVec{camera.eye.x - origin.x, camera.eye.y - origin.y, camera.eye.z - origin.z, 1.0f};
    } else {
        qvSysMutexLock hold(lock);
        if (!playerVehicle || !playerVehicle->IsLive()) {
            return;
        }
        at = playerVehicle->chassisMatrix.row[3];
    }
    peers->ActivateMechanisms(at);
}

// After each world step the placed mechanisms take in what their contacts and breaks changed. They
// stand fixed as placed until a link breaks; the parts that broke free then move as their data says.
void GServicePhysics::MechanismPostStep() {
    for (int32_t i = 0; mechanisms && i < mechanismCount; ++i) {
        PhysMecha& m = mechanisms[i];
        if (m.ownerKey == 0) {
            continue;
        }
        // Read before PostStep, so that the answer does not depend on what that call does to the
        // flags.
        const bool broke = (m.flags & kPhysFlagRecomputeGroups) != 0;
        m.PostStep(1);
        if (broke) {
            FreeBrokenParts(&m.instance);
        }
    }
}
