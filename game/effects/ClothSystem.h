#pragma once
// "Service : ClothSystem": small cloth pieces simulated and drawn in the world.
// It keeps the pool of cloth records the world's flags take: a grid of points (some pinned), an
// anchor position and the wind blowing on it. The simulation and drawing of the cloth are not built
// yet: a record holds its grid at rest.

#include <cstdint>

#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"

constexpr int32_t kClothPoolSize = 20;    // cloth pieces alive at once
constexpr int32_t kClothMaxPoints = 64;   // points of one piece (a flag's 8 x 8 grid)

struct ClothPoint {
    qvMathVec position;
    bool pinned = false;
};

struct ClothRecord {
    bool inUse = false;
    int32_t columns = 0;
    int32_t rows = 0;
    ClothPoint points[kClothMaxPoints];
    qvMathVec anchor;
    qvMathVec wind;
    const void* material = nullptr;  // the object the cloth is drawn with
    void* body = nullptr;            // the physics body of the cloth, when it has one
};

class ClothSystem : public GService {
public:
    const char* GetName() override { return "Service : ClothSystem"; }
    void Term() override;

    // A cloth of columns x rows points spread over width x height in the matrix's x-y plane, hung at
    // its translation; its index, or -1 (logged) when the pool is full or the grid too large.
    int32_t CreateCloth(const qvMathMatrix& m, int32_t columns, float width, int32_t rows, float height,
                        const void* material, int32_t last);
    void Pin(int32_t cloth, int32_t point);
    void SetAnchor(int32_t cloth, const qvMathVec& position);
    void SetWind(int32_t cloth, const qvMathVec& wind);
    // Frees a record: in-use flag and counters cleared, its physics body forgotten.
    void Release(int32_t cloth);
    const ClothRecord* GetRecord(int32_t cloth) const;
    int32_t GetUsedCount() const;

private:
    ClothRecord* Record(int32_t cloth);
    ClothRecord records[kClothPoolSize];
};

inline ClothSystem& GetClothSystemService() {
    static ClothSystem service;
    return service;
}
