#pragma once
// The particle families of the particles service: a family is one effect with a fixed number of emitter
// slots, each a running copy of it. A file family comes from a .PRT file of the particles bank; the
// name table gives the known files their id, slot count, alpha threshold and fill-rate budget.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/PrtEmitterSlot.h"
#include "qvParticles/qvPrtSpriteBatch.h"
#include "qvRender/qvRenderBatch.h"

class PrtArena;
class qvPrtMaterialSet;
class qvRenderCamera;
class qvRenderScene;

constexpr int32_t kPrtFamilySlotsMax = 12;
constexpr int32_t kPrtFamilyNameSize = 32;  // 31 characters and the terminating zero
constexpr uint16_t kPrtNoId = 0xFFFF;
constexpr float kPrtFinishingLimit = 8.0f;  // seconds a finishing slot may take to die out

struct PrtNameEntry {
    const char* name;
    uint16_t id;
    int32_t slots;
    uint8_t alphaThreshold;
    int32_t budget;  // -1: none
};
// The entry of a file name; the defaults (no id, 4 slots, threshold 0, no budget) for one not listed.
PrtNameEntry PrtLookUpName(const char* name);

// What a family's frame is drawn with.
struct PrtFrame {
    float dt = 0.0f;
    float timeFactor = 1.0f;  // of the physics run mode: the systems step by timeFactor x dt
    float wind[3] = {};
    qvMathVec origin;
    qvMathMatrix view;
    qvMathMatrix projection;
    const qvRenderCamera* camera = nullptr;  // the visibility test's; none culls nothing
};

// The family batch's sprite submission with the camera its visibility test asks.
class PrtFamilySprites : public qvPrtSpriteBatch {
public:
    using qvPrtSpriteBatch::qvPrtSpriteBatch;
    const qvRenderCamera* camera = nullptr;
};

class PrtFamily {
public:
    virtual ~PrtFamily() = default;
    virtual void Unload() = 0;
    virtual void Update(const PrtFrame& frame) = 0;
    // The family's batch into the scene when it holds geometry.
    void Draw(qvRenderScene* scene);

    virtual int32_t SlotCount() const = 0;
    virtual PrtEmitterSlot* Slot(int32_t i) = 0;
    // The slots in the state.
    int32_t CountIn(int32_t state);
    const qvRenderBatch& Batch() const { return batch; }

    char name[kPrtFamilyNameSize] = {};
    uint64_t key = 0;  // hashcode of the name
    uint16_t id = kPrtNoId;

protected:
    bool CreateBatch(const char* batchName, int32_t subBatches, int32_t vertices, int32_t indices);
    void DestroyBatch();

    qvRenderBatch batch;
    std::vector<uint8_t> batchMemory;
};

class PrtFileFamily : public PrtFamily {
public:
    // The image (the bank's own, kept by the caller) bound to the materials, its copies into the arena
    // for all slots but the last, which uses the image itself; fewer slots when the arena runs out. False
    // (logged) when not even one slot installs.
    bool Load(const char* fileName, uint8_t* image, uint32_t size, PrtArena& arena, const qvPrtMaterialSet& materials);
    void Unload() override;
    void Update(const PrtFrame& frame) override;

    int32_t SlotCount() const override { return slotCount; }
    PrtEmitterSlot* Slot(int32_t i) override { return i >= 0 && i < slotCount ? slots[static_cast<size_t>(i)].get() : nullptr; }
    PrtFileSlot* FileSlot(int32_t i) { return i >= 0 && i < slotCount ? slots[static_cast<size_t>(i)].get() : nullptr; }

    uint8_t alphaThreshold = 0;
    int32_t budget = -1;

private:
    std::array<std::unique_ptr<PrtFileSlot>, kPrtFamilySlotsMax> slots;
    int32_t slotCount = 0;
    PrtFamilySprites sprites{batch};
};
