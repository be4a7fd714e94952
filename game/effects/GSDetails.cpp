#include "effects/GSDetails.h"

#include <cmath>

#include "frame/GGameLibrary.h"
#include "qvMath/qvCRand.h"
#include "qvSys/qvSysLog.h"

namespace {

float Unit() { return static_cast<float>(qvCRand()) / static_cast<float>(kCRandMax); }

constexpr float kSideSpread = 1.5707964f;  // to a side: a quarter turn from the view
constexpr float kAheadSpread = 0.7853982f;  // ahead: within an eighth of a turn of the view

}  // namespace

bool GSDetails::AddGroup(DetailGroup* group) {
    QV_GUARD_RET(g_gameLibrary, groupCount < kDetailsMaxGroups, false, "GSDetails: kDetailsMaxGroups=%d groups",
                 kDetailsMaxGroups);
    groups[groupCount++] = group;
    return true;
}

void GSDetails::RemoveGroup(DetailGroup* group) {
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groups[i] == group) {
            for (int32_t j = i + 1; j < groupCount; ++j) {
                groups[j - 1] = groups[j];
            }
            groups[--groupCount] = nullptr;
            return;
        }
    }
}

DetailGroup* GSDetails::FindGroup(uint32_t typeCode) const {
    for (int32_t i = 0; i < groupCount; ++i) {
        if (groups[i]->typeCode == typeCode) {
            return groups[i];
        }
    }
    return nullptr;
}

void GSDetails::RandomSpawnPoint(const qvMathMatrix& camera, float minimum, float maximum, float medium,
                                 qvMathVec& position, qvMathVec& direction) {
    const float distance = minimum + Unit() * (maximum - minimum);
    const float heading = std::atan2(camera.row[2].x, camera.row[2].z);
    float angle = heading + (Unit() * 2.0f - 1.0f) * kAheadSpread;
    if (distance < medium) {
        angle = heading + (Unit() < 0.5f ? -kSideSpread : kSideSpread) + (Unit() - 0.5f) * kAheadSpread;
    }
    position = qvMathVec(camera.row[3].x + std::sin(angle) * distance, camera.row[3].y,
                         camera.row[3].z + std::cos(angle) * distance, 1.0f);
    const float flight = Unit() * 6.2831855f;
    direction = qvMathVec(std::sin(flight), 0.0f, std::cos(flight), 0.0f);
}
