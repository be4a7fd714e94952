#pragma once
// 'ACPA': a path the ambient aircraft fly along: control points (an object and a kind), the kind of
// aircraft, the spacing and speed ranges, two optional references and the path's cinematic.
// Before bank version 33 a point was a 48-byte record whose only used word (at byte 40) is its kind.

#include <cstdint>

#include "scenaric/Entity.h"

constexpr int32_t kAircraftPathMaxPoints = 25;
constexpr uint32_t kAircraftPathVersionKeyed = 33;
constexpr uint32_t kAircraftPathPointSize = 12;
constexpr uint32_t kAircraftPathOldPointSize = 48;
constexpr uint32_t kAircraftPathOldKindOffset = 40;

struct SCAircraftPathPoint {
    uint64_t key = 0;
    Entity* object = nullptr;
    uint32_t kind = 0;  // 0 to 3
};

class SCAircraftPath : public Entity {
public:
    bool Load(SCBankReader& reader) override;
    void ResolveReferences(SCBank* bank) override;

    SCAircraftPathPoint points[kAircraftPathMaxPoints];
    int32_t count = 0;
    uint32_t aircraftKind = 0;
    float spacingMin = 0.0f;
    float spacingMax = 0.0f;
    float speedMin = 0.0f;
    float speedMax = 0.0f;
    uint64_t optionalKeys[2] = {0, 0};
    Entity* optional[2] = {nullptr, nullptr};
    uint64_t cinematicKey = 0;
    Entity* cinematic = nullptr;  // the cinematic the aircraft hands over to
};
