/*
 * Answers what the player may use of a road by calling the two readers held in one shared record,
 * which RoadSetPlayerAccess replaces whole. Discovery repeats the part test until one part passes,
 * and the part test reads a ciphered bit from the block numbered by the road's id.
 */
#include "world/RoadPlayerAccess.h"

#include "qvFile/qvXtea.h"
#include "world/RoadNetwork.h"

namespace {

RoadPlayerAccess g_access;
constexpr int32_t kRoadPartBits = 64;  // the parts one block can tell

}  // namespace

void RoadSetPlayerAccess(const RoadPlayerAccess& access) { g_access = access; }

const RoadPlayerAccess& RoadGetPlayerAccess() { return g_access; }

bool RoadIsUnlockedForPlayer(const CRoad* road) {
    if (!road) {
        return false;
    }
    const int32_t group = road->GetLockGroup();
    return g_access.isLockGroupUnlocked ? g_access.isLockGroupUnlocked(group) : group == 0;
}

bool RoadIsPartOpenedForPlayer(const CRoad* road, int32_t part) {
    const uint8_t* mask = g_access.roadPartMask ? g_access.roadPartMask() : nullptr;
    // Negative parts and ids are turned away before the casts to unsigned, which would make huge
    // indices of them.
    if (!road || !mask || part < 0 || part >= kRoadPartBits || road->GetId() < 0 ||
        static_cast<uint32_t>(road->GetId()) >= g_access.roadPartBlocks) {
        return false;
    }
    // The bit test answers true for a clear bit: a clear bit is a part not opened.
    return !dbTestCipheredBit(static_cast<uint32_t>(part), static_cast<uint32_t>(road->GetId()), mask);
}

bool RoadIsDiscoveredByPlayer(const CRoad* road) {
    if (!road) {
        return false;
    }
    for (int32_t part = 0; part < road->GetPartCount(); ++part) {
        if (RoadIsPartOpenedForPlayer(road, part)) {
            return true;
        }
    }
    return false;
}
