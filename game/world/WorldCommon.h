#pragma once
// Resources shared by every sector, from the world's common bank: textures, texture animations,
// models, geometry and object banks, and the "PST" table of precomputed object bounds that sector
// objects take when they enter their render lists.

#include <cstdint>
#include <vector>

#include "qvRender/qvRender.h"

class GSBankFile;

constexpr int32_t kWorldCommonTextures = 1024;
constexpr int32_t kWorldCommonAnimations = 64;
constexpr int32_t kWorldCommonModels = 4;
constexpr int32_t kWorldCommonObjectBanks = 4;
constexpr int32_t kWorldCommonGeometry = 4;
constexpr int32_t kBoundsBuckets = 64;
constexpr uint32_t kBoundsHeaderSize = 16;
constexpr uint32_t kBoundsRecordSize = 32;
constexpr uint32_t kBoundsVersion = 100;
constexpr int32_t kWorldCommonBoundsType = 22;

// One "PST" record: object key, a value copied into the render entry, the horizontal extent
// sqrt(e.x^2 + e.z^2) computed at indexing, and the bounding data e.
struct BoundsRecord {
    uint64_t key = 0;
    uint32_t value = 0;
    float extent = 0.0f;
    float bounds[4] = {};
};

uint32_t BoundsBucket(uint64_t key);

// The indexed table: 64 buckets over one array of records grouped by bucket, and a one-entry cache.
class BoundsIndex {
public:
    // False (logged) for a table whose magic or version is not "PST" 100, or whose count does not fit
    // its size; nothing is kept then.
    bool Index(const uint8_t* data, uint32_t size);
    void Clear();
    const BoundsRecord* FindBounds(uint64_t key);
    bool Empty() const { return records.empty(); }
    size_t Count() const { return records.size(); }

private:
    std::vector<BoundsRecord> records;
    int32_t start[kBoundsBuckets] = {};
    int32_t count[kBoundsBuckets] = {};
    const BoundsRecord* cache = nullptr;
};

class WorldCommon {
public:
    void Clear();
    void SetKind(int32_t entryKind) { kind = entryKind; }
    // With the stored kind: textures (3), animations (15), models (2), geometry (1), object banks (0)
    // and the bounds table (22), each up to its table's size. A null bank installs nothing.
    void Install(GSBankFile* bank);
    void Uninstall();
    const BoundsRecord* FindBounds(uint64_t key) { return bounds.FindBounds(key); }

    qvRenderTexture textures[kWorldCommonTextures];
    int32_t textureCount = 0;
    qvRenderTexAnim animations[kWorldCommonAnimations];
    int32_t animationCount = 0;
    qvRenderMaterialBank models[kWorldCommonModels];
    int32_t modelCount = 0;
    qvRenderObjectBank objectBanks[kWorldCommonObjectBanks];
    int32_t objectBankCount = 0;
    qvRenderGeometryBank geometry[kWorldCommonGeometry];
    int32_t geometryCount = 0;
    BoundsIndex bounds;
    qvRenderResourceSet resources;
    qvRenderInstanceSet instances;
    int32_t kind = 0;
};
