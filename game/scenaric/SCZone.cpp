/*
 * Decides whether a point lies in a region built from include and exclude volumes. Load only keeps
 * the volume keys, ResolveReferences turns them into pointers, and Contains reads those pointers,
 * so the three must run in that order.
 */
#include "scenaric/SCZone.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCVolume.h"

namespace {

bool LoadList(SCBankReader& reader, SCZoneList& list, const char* name) {
    if (!reader.ReadU32(list.count)) {
        return false;
    }
    // The bound must hold before ResolveList runs, which writes one slot of the fixed array for
    // each key.
    QV_GUARD_RET(g_gameLibrary, list.count <= kSCZoneVolumeCapacity, false,
                 "SCZone %s: %u volumes, kSCZoneVolumeCapacity=%u", name ? name : "", list.count,
                 kSCZoneVolumeCapacity);
    list.keys = reader.Take(static_cast<size_t>(list.count) * kSCReferenceKeySize);
    // An empty list is valid whatever pointer came back for its zero bytes.
    return list.keys != nullptr || list.count == 0;
}

void ResolveList(SCZoneList& list, const SCBank* bank) {
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint64_t key = qvSysReadLE64(list.keys + i * kSCReferenceKeySize);
        // An object that is no SCVolume leaves null here as well; both searches skip null slots.
        list.volumes[i] = dynamic_cast<SCVolume*>(SCResolveObject(key, bank));
    }
}

bool AnyHolds(const SCZoneList& list, const qvMathVec& point) {
    for (uint32_t i = 0; i < list.count; ++i) {
        // No second point is passed, so a gate volume never holds anything for a zone.
        if (list.volumes[i] != nullptr && list.volumes[i]->Contains(point, nullptr)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool SCZone::Load(SCBankReader& reader) {
    return Entity::Load(reader) && LoadList(reader, include, name) && LoadList(reader, exclude, name);
}

void SCZone::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    ResolveList(include, bank);
    ResolveList(exclude, bank);
}

void SCZone::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    if (auto* zone = dynamic_cast<SCZone*>(instance)) {
        // Copies the resolved pointers too: the instance shares the template's volumes and does
        // not get its own.
        zone->include = include;
        zone->exclude = exclude;
    }
}

SCVolume* SCZone::Contains(const qvMathVec& point) const {
    SCVolume* candidate = nullptr;
    for (uint32_t i = 0; i < include.count && candidate == nullptr; ++i) {
        if (include.volumes[i] != nullptr && include.volumes[i]->Contains(point, nullptr)) {
            candidate = include.volumes[i];
        }
    }
    // Exclusion wins: a point in two include volumes and one exclude volume gives null.
    if (candidate == nullptr || AnyHolds(exclude, point)) {
        return nullptr;
    }
    return candidate;
}
