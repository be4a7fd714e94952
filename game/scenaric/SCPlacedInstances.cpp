/*
 * Turns a sector's placement block into live objects in three passes over the same entries: the
 * block is checked, the memory it needs is computed, then the instances are created. The later
 * passes read without bounds tests of their own or with lighter ones, so they rely on the check
 * having passed. Each cell owns a run of one shared object table, and an instance keeps a pointer
 * to its slot there, so the group table must not move while its instances live.
 */
#include "scenaric/SCPlacedInstances.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/CActorDisplay.h"
#include "scenaric/Entity.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCObjectFactory.h"

namespace {

constexpr uint8_t kMagic[4] = {'.', 'P', 'M', 'I'};

std::atomic<uint32_t> g_maxNeed{0};

// Each instance record takes its fixed part plus the extra bytes, rounded up to 16: no extra gives
// 32, an extra of 4 gives 48.
uint32_t InstanceStride(uint32_t extra) { return (kSCPlacedInstanceSize + extra + 15u) & ~15u; }

Entity* FindTemplate(const uint8_t* entry) {
    return FindObjectByHashcode(qvSysReadLE32(entry + 16), qvSysReadLE32(entry + 20));
}

// Scale, then the rotations about x, z and y, with the position as translation. A rotation by 0 is the
// identity and is left out (most props stand upright), and the scale, a diagonal, scales the rows of the
// rotations' product: the same product, for less work.
void PlacedMatrix(const uint8_t* r, float yMin, float yMax, const qvMathVec& origin, qvMathMatrix& out) {
    // The 16-bit height spans the block's own range: 0 gives yMin and 65535 gives yMax.
    const float heightStep = (yMax - yMin) / 65535.0f;
    qvMathMat44Identity(out);
    bool rotated = false;
    // The angles are stored in the order x, y, z but applied in the order x, z, y, hence the
    // offsets 12, 16, 14. The order matters, since rotations do not commute.
    const struct {
        uint32_t at;
        void (*set)(qvMathMatrix&, float);
    } rotations[] = {{12, &qvMathMatrixSetRotationX}, {16, &qvMathMatrixSetRotationZ}, {14, &qvMathMatrixSetRotationY}};
    for (const auto& rotation : rotations) {
        const uint16_t angle = qvSysReadLE16(r + rotation.at);
        if (angle == 0) {
            continue;
        }
        qvMathMatrix m;
        rotation.set(m, static_cast<float>(angle) * kSCPlacedAngleStep);
        if (rotated) {
            qvMathMatrixMultiply(out, out, m);
        } else {
            out = m;
            rotated = true;
        }
    }
    for (int32_t row = 0; row < 3; ++row) {
        // A stored 16384 gives a scale of about 1, and the largest value, 65535, about 4.
        const float scale = static_cast<float>(qvSysReadLE16(r + 6 + 2 * row)) * kSCPlacedScaleStep;
        out[row].x *= scale;
        out[row].y *= scale;
        out[row].z *= scale;
        out[row].w *= scale;
    }
    // A stored x or z of 0 lies 128 units before the origin, 8192 about at it, and 65535 about 896
    // units past it. The translation is written last and over the whole row, so neither rotation
    // nor scale affects it.
    out[3] = qvMathVec{static_cast<float>(qvSysReadLE16(r)) * kSCPlacedCoordinateStep - kSCPlacedCoordinateBias + origin.x,
                       yMin + static_cast<float>(qvSysReadLE16(r + 2)) * heightStep + origin.y,
                       static_cast<float>(qvSysReadLE16(r + 4)) * kSCPlacedCoordinateStep - kSCPlacedCoordinateBias + origin.z,
                       1.0f};
}

}  // namespace

void SCPlacedGroups::DestroyAll() {
    // An instance that left its cell has its slot cleared and is held in the free table instead,
    // so the two loops do not destroy it twice. The total is reset only at the end because it
    // bounds this loop.
    for (int32_t i = 0; i < total; ++i) {
        MngActor::DestroyObject(objects[i], nullptr);
        objects[i] = nullptr;
    }
    for (int32_t i = 0; i < freeCount; ++i) {
        MngActor::DestroyObject(free[i], nullptr);
        free[i] = nullptr;
    }
    freeCount = 0;
    DestroyEntryActors(-1);
    for (Group& g : groups) {
        g = Group{};
    }
    total = 0;
}

void SCPlacedGroups::DestroyEntryActors(int32_t cell) {
    // The actors kept are moved down in place, in their order. With cells 5, 7, 5 and cell 5
    // destroyed, the actor of cell 7 moves to index 0 and the count becomes 1.
    int32_t kept = 0;
    for (int32_t i = 0; i < entryCount; ++i) {
        if (cell < 0 || entryCells[i] == cell) {
            MngActor::DestroyObject(entryActors[i], nullptr);
        } else {
            entryActors[kept] = entryActors[i];
            entryCells[kept++] = entryCells[i];
        }
    }
    for (int32_t i = kept; i < entryCount; ++i) {
        entryActors[i] = nullptr;
    }
    entryCount = kept;
}

bool CheckPlacedInstances(const uint8_t* block, uint32_t size) {
    // The size is tested before any field is read; the header also covers the 409 group counts,
    // which end at byte 457.
    if (block == nullptr || size < kSCPlacedHeaderSize || qvSysReadLE16(block) != 0 ||
        qvSysReadLE16(block + 2) != kSCPlacedVersion || std::memcmp(block + 12, kMagic, sizeof kMagic) != 0) {
        QV_LOG_ERR(g_gameLibrary, "InstallPlacedInstances: not a \".PMI\" block of version %u (%u bytes)",
                   static_cast<unsigned>(kSCPlacedVersion), size);
        return false;
    }
    // The groups' runs are laid end to end in the object table, so this sum must fit its capacity.
    uint32_t room = 0;
    for (int32_t g = 0; g < kSCPlacedGroups; ++g) {
        room += block[kSCPlacedCountsOffset + g];
    }
    if (room > static_cast<uint32_t>(kSCPlacedCapacity)) {
        QV_LOG_ERR(g_gameLibrary, "InstallPlacedInstances: %u instances over kSCPlacedCapacity=%d", room,
                   kSCPlacedCapacity);
        return false;
    }
    const uint32_t entries = qvSysReadLE32(block + 32);
    // The offset and the products are 64-bit: 65535 instances of the largest stride, 65568 bytes,
    // would already wrap 32 bits and pass the size test. A false entry count ends the loop soon,
    // as each entry uses up at least 32 bytes.
    uint64_t at = kSCPlacedHeaderSize;
    for (uint32_t e = 0; e < entries; ++e) {
        if (at + kSCPlacedEntryHeaderSize > size) {
            QV_LOG_ERR(g_gameLibrary, "InstallPlacedInstances: entry %u of %u runs past the block (%u bytes)", e,
                       entries, size);
            return false;
        }
        const uint8_t* entry = block + at;
        const uint32_t count = qvSysReadLE16(entry + 24);
        const uint32_t stride = InstanceStride(qvSysReadLE16(entry + 26));
        at += kSCPlacedEntryHeaderSize;
        if (at + static_cast<uint64_t>(count) * stride > size) {
            QV_LOG_ERR(g_gameLibrary, "InstallPlacedInstances: the %u instances of entry %u run past the block", count, e);
            return false;
        }
        at += static_cast<uint64_t>(count) * stride;
    }
    return true;
}

uint32_t ComputePlacedInstancesSize(const uint8_t* block, uint32_t size) {
    const uint32_t entries = qvSysReadLE32(block + 32);
    if (entries == 0) {
        return 0;
    }
    uint64_t need = kSCPlacedBaseNeed;
    uint64_t at = kSCPlacedHeaderSize;
    for (uint32_t e = 0; e < entries && at + kSCPlacedEntryHeaderSize <= size; ++e) {
        const uint8_t* entry = block + at;
        const uint32_t count = qvSysReadLE16(entry + 24);
        // An entry whose template is not found adds nothing to the need, but its instances are
        // still stepped over to reach the next entry. Ten instances of a 200-byte object without
        // physics need 1264 + 10 * 232 + 102400 = 105984 bytes, already a multiple of 16.
        if (const Entity* templ = FindTemplate(entry)) {
            const uint64_t object = SCObjectSize(templ->GetTypeCode());
            need += count * (object + (templ->physicsDesc != nullptr ? kSCPlacedPhysicsNeed : kSCPlacedInstanceNeed));
        }
        at += kSCPlacedEntryHeaderSize + static_cast<uint64_t>(count) * InstanceStride(qvSysReadLE16(entry + 26));
    }
    need = (need + kSCPlacedSlack + 15u) & ~uint64_t{15};
    // A need too large for 32 bits is held at the maximum, so it still fails the limit at install
    // instead of wrapping to a small number.
    return static_cast<uint32_t>(std::min<uint64_t>(need, UINT32_MAX));
}

int32_t InstallPlacedInstances(const uint8_t* block, uint32_t size, const qvMathVec& origin, SCPlacedGroups& groups,
                               qvMemHeap* allocator) {
    // The old instances go before the new block is checked, so a refused block leaves the groups
    // empty.
    groups.DestroyAll();
    if (!CheckPlacedInstances(block, size)) {
        return -1;
    }
    int32_t first = 0;
    // Each run starts where the one before it ends: counts of 2, 0 and 3 give first indices 0, 2
    // and 2.
    for (int32_t g = 0; g < kSCPlacedGroups; ++g) {
        groups.groups[g].first = first;
        groups.groups[g].room = block[kSCPlacedCountsOffset + g];
        first += groups.groups[g].room;
    }
    groups.total = first;
    const uint32_t need = ComputePlacedInstancesSize(block, size);
    if (need == 0) {
        return 0;
    }
    // Raises the shared maximum without a lock. A failed exchange reloads the current value into
    // seen, and the loop ends once that value is at least this need. It comes before the limit
    // test, so a need that is turned down is recorded too.
    uint32_t seen = g_maxNeed.load();
    while (need > seen && !g_maxNeed.compare_exchange_weak(seen, need)) {
    }
    if (need > kSCPlacedMaxNeed) {
        QV_LOG_WARN(g_gameLibrary, "InstallPlacedInstances: %u bytes needed, kSCPlacedMaxNeed=%u", need, kSCPlacedMaxNeed);
        return 0;
    }
    const float yMin = qvSysReadLEFloat(block + 36);
    const float yMax = qvSysReadLEFloat(block + 40);
    const uint32_t entries = qvSysReadLE32(block + 32);
    int32_t created = 0;
    uint32_t at = kSCPlacedHeaderSize;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint8_t* entry = block + at;
        const uint32_t count = qvSysReadLE16(entry + 24);
        const uint32_t stride = InstanceStride(qvSysReadLE16(entry + 26));
        at += kSCPlacedEntryHeaderSize;
        Entity* templ = FindTemplate(entry);
        // The template is looked up once per entry; when it is missing the loop body never runs,
        // and the offset still moves past the instances below.
        for (uint32_t i = 0; templ != nullptr && i < count; ++i) {
            const uint8_t* r = block + at + i * stride;
            const uint32_t groupIndex = qvSysReadLE16(r + 18);
            if (groupIndex >= static_cast<uint32_t>(kSCPlacedGroups)) {
                QV_LOG_WARN(g_gameLibrary, "InstallPlacedInstances: entry %u names group %u, kSCPlacedGroups=%d", e,
                            groupIndex, kSCPlacedGroups);
                continue;
            }
            SCPlacedGroups::Group& group = groups.groups[groupIndex];
            // One more instance would land in the next group's run.
            if (group.count >= group.room) {
                QV_LOG_WARN(g_gameLibrary, "InstallPlacedInstances: group %u is full (%u)",
                            static_cast<unsigned>(qvSysReadLE16(r + 18)), static_cast<unsigned>(group.room));
                continue;
            }
            qvMathMatrix m;
            PlacedMatrix(r, yMin, yMax, origin, m);
            // The slot is taken before the object is made, so a failed creation leaves a null in
            // the run and the following instances keep their places. Code walking a run must
            // expect nulls.
            const int32_t slot = group.first + group.count++;
            Entity* instance = MngActor::CreateObject(templ, nullptr, allocator);
            groups.objects[slot] = instance;
            groups.placedMatrix[slot] = m;
            if (instance == nullptr) {
                continue;
            }
            ++created;
            // DestroyAll clears the slots, so this address stays meaningful only as long as the
            // table holds this sector.
            instance->groupSlot = &groups.objects[slot];
            instance->groupIndex = static_cast<int32_t>(&group - groups.groups);
            // The actor record holds a single scale and heading, taken from the first of the three
            // scales and from the rotation about y.
            if (auto* record = static_cast<CActorDisplay*>(instance->GetActorRecord())) {
                record->scale = static_cast<float>(qvSysReadLE16(r + 6)) * kSCPlacedScaleStep;
                record->heading = static_cast<float>(qvSysReadLE16(r + 14)) * kSCPlacedAngleStep;
            }
            instance->SetMatrixAndPhysics(m, true);
            // The extra data starts right after the fixed 32 bytes; the rounding of the stride may
            // leave padding behind it.
            instance->ReadPlacedExtra(r + kSCPlacedInstanceSize);
        }
        at += count * stride;
    }
    return created;
}

uint32_t GetPlacedInstancesMaxNeed() { return g_maxNeed.load(); }
