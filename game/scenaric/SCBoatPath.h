#pragma once
// 'BOPA': a path the ambient boats sail along: control points (an object, a kind and a stop time), the
// kind of boats, the spacing between boats, their cruise speed and whether the path loops.

#include <cstdint>

#include "scenaric/Entity.h"

constexpr int32_t kBoatPathMaxPoints = 20;  // what a path holds; further stored points are skipped
constexpr uint32_t kBoatPathPointSize = 16;

enum SCBoatPointKind : uint32_t { kBoatPointPlain = 0, kBoatPointStop = 1, kBoatPointReverse = 2 };

struct SCBoatPathPoint {
    uint64_t key = 0;
    Entity* object = nullptr;
    uint32_t kind = kBoatPointPlain;
    float value = 0.0f;  // a stop point's time in seconds
};

class SCBoatPath : public Entity {
public:
    bool Load(SCBankReader& reader) override;
    void ResolveReferences(SCBank* bank) override;

    SCBoatPathPoint points[kBoatPathMaxPoints];
    int32_t count = 0;
    uint32_t boatKind = 0;
    float spacingMin = 0.0f;
    float spacingMax = 0.0f;
    float cruiseSpeed = 0.0f;
    bool loop = false;
};
