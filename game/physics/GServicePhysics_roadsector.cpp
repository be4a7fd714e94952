// Road sectors: the road-section records a streamed sector brings, each given a road phantom, kept in
// physics space across origin shifts and let go with their sector; and the posting of a sector's
// physics entries.

#include <algorithm>
#include <cinttypes>

#include "frame/CWorldOriginListener.h"
#include "physics/GServicePhysics.h"
#include "physics/RoadSection.h"
#include "physics/RoadSectorData.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvSys/qvSysLog.h"

namespace {

qvMathVec Negated(const qvMathVec& v) { return qvMathVec{-v.x, -v.y, -v.z, 0.0f}; }

constexpr uint64_t kRoadSurfaceKind = 1;  // what the wheels' casts take for road

// Only the start of the record counts, and the range is half open: with data 0x1000 and size
// 0x100, 0x10FF is inside and 0x1100 is not. The first test keeps the unsigned subtraction from
// wrapping.
bool Inside(const uint8_t* record, uintptr_t data, uint32_t size) {
    const auto at = reinterpret_cast<uintptr_t>(record);
    return at >= data && at - data < size;
}

}  // namespace

// Walks the records one after another, each Load giving the step to the next, and stops at the
// first that does not load. The result counts the sections that have a phantom, new or from
// before; a null buffer gives 0.
int32_t GServicePhysics::LoadRoadSections(uint8_t* buffer, size_t size, uint32_t alignment) {
    qvSysMutexLock hold(lock);
    const qvMathVec toPhysics = Negated(GetCurrentWorldOrigin());
    int32_t count = 0;
    for (size_t at = 0; buffer && at < size;) {
        RoadSection stored;
        // Asked before Load, because only a record that was not loaded yet is still in world
        // units. Shifting one that was loaded before would take the origin off twice.
        const bool fresh = RoadSection::Inspect(buffer + at, size - at, alignment, stored, nullptr) && !stored.IsLoaded();
        RoadSection section;
        size_t next = 0;
        if (!RoadSection::Load(buffer + at, size - at, alignment, section, &next)) {
            break;
        }
        if (fresh) {
            // Stored in world units; the physics world is the world less its origin.
            section.Shift(toPhysics);
            section.ShiftBounds(toPhysics);
        }
        // Records are told apart by address. A second view of the same record would make
        // ShiftRoadSections move it twice.
        const bool known = std::any_of(roadSectionViews.begin(), roadSectionViews.end(),
                                       [&](const RoadSection& v) { return v.Record() == section.Record(); });
        if (!known) {
            roadSectionViews.push_back(section);
        }
        if (section.IsSwapped()) {
            // The phantoms read their bounds little-endian: a swapped record is for another machine.
            QV_LOG_WARN(g_qvPhys, "GServicePhysics::LoadRoadSections: section %u is byte-swapped; no phantom",
                        section.Id());
        } else if (roadPhantoms.FindRecord(section.Record()) >= 0) {
            ++count;  // it has its phantom already
        } else if (roadPhantoms.AddSection(section.Record(), world)) {
            ++count;
        }
        at += next;
    }
    return count;
}

// Returns true also for a sector that is loaded already. What can refuse the sector is checked
// before a record is claimed; after that a section or surface that fails only lowers the logged
// counts.
bool GServicePhysics::BuildRoadSector(uintptr_t data, uint32_t size) {
    qvSysMutexLock hold(lock);
    if (!world || data == 0) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::BuildRoadSector: %s", world ? "no data" : "no world");
        return false;
    }
    if (FindRoadSector(data)) {
        return true;  // nothing is loaded twice
    }
    RoadSectorData road;
    if (!RoadSectorData::Parse(reinterpret_cast<uint8_t*>(data), size, road)) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::BuildRoadSector: 0x%" PRIxPTR " is no road sector, refused", data);
        return false;
    }
    RoadSection first;
    if (road.sections &&
        !RoadSection::Inspect(road.sections, road.sectionsSize, kRoadSectorAlignment, first, nullptr)) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::BuildRoadSector: 0x%" PRIxPTR " holds no road-section record, refused",
                   data);
        return false;
    }
    // Key 0 marks a free record, which is why data 0 is turned away at the top.
    SectorCollisionRecord* record = FindRoadSector(0);
    if (!record) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::BuildRoadSector: all kRoadSectorRecordCount=%d records in use, 0x%" PRIxPTR
                    " not loaded", kRoadSectorRecordCount, data);
        return false;
    }
    record->key = data;
    record->size = size;
    record->serial = ++roadSectorSerial;
    const int32_t sections = road.sections ? LoadRoadSections(road.sections, road.sectionsSize, kRoadSectorAlignment) : 0;
    const int32_t surfaces = road.surface ? BuildRoadSurfaces(*record, road.surface, road.surfaceSize) : 0;
    qvLogInfo(g_qvPhys, "GServicePhysics::BuildRoadSector: road sector %u: %d road sections, %d road surfaces",
              record->serial, sections, surfaces);
    return true;
}

// The package is only a source: it is loaded outside the world, each of its bodies is copied as a
// fixed one into the sector's record, and it is unloaded again. Returns the number of copies, 0
// when the package is refused.
int32_t GServicePhysics::BuildRoadSurfaces(SectorCollisionRecord& record, const uint8_t* package, uint32_t size) {
    qvPhysPackage surfaces;
    qvPhysImageReader reader{package, size, 0};
    const int32_t code = qvPhysPackageLoad(reader, surfaces, world, false, nullptr);
    if (code != kPhysLoadOk) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::BuildRoadSurfaces: the road-surface package is refused (%d)", code);
        return 0;
    }
    const qvMathVec origin = GetCurrentWorldOrigin();
    int32_t built = 0;
    for (RbBody* source : surfaces.system.bodies) {
        // A full record ends the loop with the surfaces built so far kept.
        if (record.count >= record.capacity) {
            QV_LOG_WARN(g_qvPhys, "GServicePhysics::BuildRoadSurfaces: kSectorItemCapacity=%d road surfaces at most",
                        record.capacity);
            break;
        }
        // A fixed body of the same shape in physics space.
        RbBodyDesc desc = source->GetDesc();
        desc.motionType = kRbMotionFixed;
        desc.friction = 1.0f;
        desc.filterWord = kRoadSurfaceWord;
        // From world to physics space: x 5200 with the origin at 5000 becomes 200.
        desc.position = RbVec3{desc.position.x - origin.x, desc.position.y - origin.y, desc.position.z - origin.z};
        RbBody* body = RbBody::Create(desc);
        if (!body) {
            continue;
        }
        body->SetProperty(kPhysPropertyOwnerKind, kRoadSurfaceKind);
        SectorCollisionItem& item = record.items[record.count++];
        item = SectorCollisionItem{body, body->GetShape(), nullptr};
        // The body keeps the address of its item, so the items array must not move while the body
        // lives.
        body->SetProperty(kPhysPropertyRoadSector, reinterpret_cast<uintptr_t>(&item));
        // With the switch off the body is only held in the record, and ShiftRoadSections keeps its
        // position up to date.
        if (roadSectorsInWorld) {
            world->AddBody(body, false);
        }
        ++built;
    }
    qvPhysPackageUnload(surfaces);
    return built;
}

// Goes by address range, so data and size must be those the sector was loaded with.
void GServicePhysics::RemoveRoadSections(uintptr_t data, uint32_t size) {
    qvSysMutexLock hold(lock);
    for (const RoadSection& view : roadSectionViews) {
        if (Inside(view.Record(), data, size)) {
            roadPhantoms.RemoveRecord(view.Record());
        }
    }
    // The views go last, since the loop above reads them to find the phantoms to remove.
    std::erase_if(roadSectionViews, [&](const RoadSection& v) { return Inside(v.Record(), data, size); });
}

// The amount is added to physics positions, so it runs against the origin: an origin moved by
// +1000 in x needs -1000 here.
void GServicePhysics::ShiftRoadSections(const qvMathVec& amount) {
    for (RoadSection& view : roadSectionViews) {
        view.Shift(amount);
        view.ShiftBounds(amount);
    }
    // Road surfaces in the world moved with it; those held out of it move here.
    for (int32_t r = 0; roadSectors && r < roadSectorCount; ++r) {
        for (int32_t i = 0; roadSectors[r].items && i < roadSectors[r].count; ++i) {
            RbBody* body = roadSectors[r].items[i].body;
            // A body in a world is skipped, as moving it here too would shift it twice.
            if (body && !body->GetWorld()) {
                const RbVec3 p = body->GetPosition();
                body->SetPosition(RbVec3{p.x + amount.x, p.y + amount.y, p.z + amount.z});
            }
        }
    }
}

// Only posts requests; the loading happens when ProcessRequests works them off. An entry without
// data is skipped and is no failure. One refused posting makes the result false, yet the remaining
// entries are still posted.
bool GServicePhysics::InstallSectorCollision(const SectorPhysicsEntries& e) {
    {
        qvSysMutexLock hold(lock);
        if (!world) {
            QV_LOG_WARN(g_qvPhys, "GServicePhysics::InstallSectorCollision: no physics world, the sector at (%d, %d) "
                        "has no collision", e.x, e.z);
            return false;
        }
    }
    bool posted = true;
    if (e.objects.data) {
        posted &= RequestStaticObjects(reinterpret_cast<uintptr_t>(e.objects.data), e.objects.size, e.x, e.z);
    }
    if (e.roadMeshes.data) {
        posted &= RequestRoadMesh(reinterpret_cast<uintptr_t>(e.roadMeshes.data), e.roadMeshes.size, e.x, e.z);
    }
    if (e.roadSector.data) {
        posted &= RequestRoadSector(reinterpret_cast<uintptr_t>(e.roadSector.data), e.roadSector.size);
    }
    return posted;
}

// Releases by the same data addresses that InstallSectorCollision posted as keys, so the entries
// must still hold them.
void GServicePhysics::UninstallSectorCollision(const SectorPhysicsEntries& e) {
    if (e.objects.data) {
        ReleaseStaticObjects(reinterpret_cast<uintptr_t>(e.objects.data));
    }
    if (e.roadMeshes.data) {
        ReleaseRoadMesh(reinterpret_cast<uintptr_t>(e.roadMeshes.data));
    }
    if (e.roadSector.data) {
        ReleaseRoadSector(reinterpret_cast<uintptr_t>(e.roadSector.data));
    }
}

bool GServicePhysics::IsSectorCollisionReady(const SectorPhysicsEntries& e, uintptr_t heightfieldKey) {
    qvSysMutexLock hold(lock);
    if (!world) {
        return true;  // no step will ever take them: nothing to wait for
    }
    const auto slotTaken = [this](PhysicsRequestQueue<PhysicsRequest>& queue, const SectorPhysicsEntries::Entry& entry) {
        const auto key = reinterpret_cast<uintptr_t>(entry.data);
        if (key == 0) {
            return true;
        }
        // Asked before the slot, because a request still waiting has no slot yet and would
        // otherwise pass for finished.
        if (IsRequestWaiting(queue, key)) {
            return false;
        }
        const StaticObjectSlot* slot = FindStaticSlot(key);
        // No slot and no request means there is nothing left to wait for, as after a refused
        // package, whose slot is freed. A slot that exists must have finished loading.
        return slot == nullptr || slot->ready != 0;
    };
    // Road sectors and heightfields use no static slot, so here it is enough that their requests
    // have left the queue.
    return slotTaken(staticObjectQueue, e.objects) && slotTaken(roadMeshQueue, e.roadMeshes) &&
           !IsRequestWaiting(roadSectorQueue, reinterpret_cast<uintptr_t>(e.roadSector.data)) &&
           !IsRequestWaiting(heightfieldQueue, heightfieldKey);
}
