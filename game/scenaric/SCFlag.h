#pragma once
// The cloth flag: a piece of cloth pinned along one edge or at its corners that waves in the weather's
// wind. Its grid follows its size (8 points along the longer side), its cloth comes from the cloth
// system's pool and goes back to it when the flag's physics is released. The cloth system and the
// weather sit above the scenaric objects: the game hands the flag their operations (SetHooks).

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "scenaric/Entity.h"
#include "scenaric/SCReferenceList.h"

constexpr int32_t kFlagLongSidePoints = 8;
constexpr int32_t kFlagMinPoints = 3;
constexpr int32_t kFlagMaxPoints = kFlagLongSidePoints * kFlagLongSidePoints;
constexpr int32_t kFlagClothLastArgument = 8;
constexpr float kFlagWindFactor = 0.05f;  // the cloth takes a twentieth of the weather's wind
constexpr int32_t kFlagNoCloth = -1;

struct SCFlagHooks {
    // A cloth of columns x rows points over width x height at the matrix, drawn with the object; its
    // handle, or kFlagNoCloth when the pool is full.
    int32_t (*createCloth)(const qvMathMatrix& m, int32_t columns, float width, int32_t rows, float height,
                           Entity* object, int32_t last) = nullptr;
    void (*pinPoint)(int32_t cloth, int32_t point) = nullptr;
    void (*releaseCloth)(int32_t cloth) = nullptr;
    void (*setAnchor)(int32_t cloth, const qvMathVec& position) = nullptr;
    void (*setWind)(int32_t cloth, const qvMathVec& wind) = nullptr;
    // The wind direction of the weather's blend times its speed; false without weather.
    bool (*readWind)(qvMathVec& wind) = nullptr;
};

// The grid of a flag of that size; false (no cloth) when the width or the height is not positive.
bool SCFlagGrid(float width, float height, int32_t& columns, int32_t& rows);
// The points pinned by a pin mode, as indexes row x columns + column; their count (0 for an unknown mode).
int32_t SCFlagPinnedPoints(uint32_t pinMode, bool edge, int32_t columns, int32_t rows,
                           int32_t (&out)[kFlagMaxPoints]);

class SCFlag : public Entity {
public:
    static void SetHooks(const SCFlagHooks& hooks);

    const char* GetTypeName() override { return "SCFlag"; }
    bool Load(SCBankReader& reader) override;
    void ResolveReferences(SCBank* bank) override;
    void Register(MngActor* manager, Entity* templ) override;  // takes a cloth and builds the flag
    void ReleasePhysics() override;
    void Update(void* context, float dt, float t) override;
    bool ReturnsFalse() override { return true; }
    void SetMatrix(const qvMathMatrix& m, bool world) override;
    void CopyTo(MngActor* manager, Entity* instance) override;  // without the cloth

    qvMathVec size;  // width, height, a third component; w 0
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SCReferenceList references;
    int32_t cloth = kFlagNoCloth;
    uint32_t pinMode = 0;
    uint8_t edge = 0;
};
