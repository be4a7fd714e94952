#pragma once
// Birds: the detail group of small flocks flying around the camera. The ambiance environment the
// listener is in chooses the kinds; birds fly straight at their own speed, rise over the terrain,
// flap and glide, and leave once out of sight for a moment. All birds are drawn through one dynamic
// geometry batch "BirdsRList", grouped by model.

#include <cstdint>

#include "world/DetailGroup.h"
#include "qvMath/qvMathTypes.h"


constexpr uint32_t kBirdsTypeCode = 0x62697264u;  // "bird"
constexpr int32_t kBirdSlots = 12;
constexpr int32_t kBirdTypeCount = 5;
constexpr int32_t kBirdVertices = 22;
constexpr int32_t kBirdIndices = 32;  // the last bird of a draw writes 2 fewer
constexpr int32_t kBirdsBatchVertices = kBirdSlots * kBirdVertices;  // 264
constexpr int32_t kBirdsBatchIndices = kBirdSlots * kBirdIndices;    // 384
constexpr float kBirdOutOfSightTime = 0.3f;
constexpr float kBirdFreeSlot = -1.0f;
constexpr float kBirdSpeedMin = 6.16f;
constexpr float kBirdSpeedSpan = 7.44f;
constexpr float kBirdWingLimit = 0.38990656f;
constexpr float kBirdBurstAngle = 0.13962634f;  // 8 degrees: a burst flap is counted passing it upwards
constexpr float kBirdViewCosine = 0.04f;
constexpr float kBirdClimbProbe = 50.0f;
constexpr uint32_t kBirdsMaterialKeyHigh = 0x73078865u;
constexpr uint32_t kBirdsMaterialKeyLow = 0xCA37336Du;
extern const char kBirdsBankName[];  // "Birds.bnk"

struct BirdStreams;

struct BirdType {
    const char* name;
    float wingReach;
    float bodyLength;
    float midHeight;
    float minAltitude;
    float maxAltitude;
    float glideTime;
    int32_t flapsPerBurst;
    int32_t flockSize;
};

extern const BirdType kBirdTypes[kBirdTypeCount];
const BirdType* FindBirdType(const char* name);

struct BirdSlot {
    qvMathVec position;
    qvMathVec direction;
    float outOfSight = kBirdFreeSlot;
    float speed = 0.0f;
    float wingAngle = 0.0f;
    float wingSpeed = 0.0f;
    float glideTimer = 0.0f;
    int32_t flapCount = 0;
    float climbTimer = 0.0f;
    const BirdType* type = nullptr;

    bool Live() const { return outOfSight >= 0.0f; }
};

// The world the birds live in; the game's services unless a caller gives its own.
struct BirdsWorld {
    bool (*environmentActive)(int32_t environment) = nullptr;
    bool (*groundHeight)(const qvMathVec& position, float* height) = nullptr;
    void (*spawnPoint)(const qvMathMatrix& camera, float minimum, float maximum, float medium, qvMathVec& position,
                       qvMathVec& direction) = nullptr;
    // The floating world's origin the scene is drawn from (none: the world's own coordinates).
    qvMathVec (*origin)() = nullptr;
};

class Birds : public DetailGroup {
public:
    Birds();
    ~Birds() override { UnloadGroup(); }

    // With the details service: the bank "Birds.bnk" and the batch in memory of its own, drawn from the
    // current camera in the weather's light. False (logged) when the bank does not load.
    bool LoadGroup() override;
    void UnloadGroup() override;
    void Frame(float dt) override;
    void Submit() override;

    // The bank from an image the caller keeps, and each kind's model made ready to draw; false (logged)
    // when the image is not a bank holding a material image.
    bool LoadModels(uint8_t* image, uint32_t size);
    void UnloadModels();
    // The model of a kind of bird (invalid when the bank has none of its name).
    const qvRenderModel& GetModel(int32_t type) const { return typeModels[type]; }
    // The batch "BirdsRList" in the caller's block of GetBatchMemorySize() bytes; false when refused.
    bool Load(void* memory, uint32_t size);
    void Unload();
    static uint32_t GetBatchMemorySize();
    // One frame: the update from the camera's matrix (world coordinates), then every live bird written
    // into the batch around the camera, which the batch's transform places where the scene has it.
    void Draw(float dt, const qvMathMatrix& camera, uint32_t colour);
    // The update alone (spawning, flight, wings), dt scaled by the clock's factor.
    void Update(float dt, float timeFactor, const qvMathMatrix& camera);
    qvRenderBatch* GetBatch() const { return batch; }
    static uint32_t Colour(const qvMathVec& first, const qvMathVec& second);

    BirdsWorld world;
    BirdSlot slots[kBirdSlots];
    int32_t activeCount = 0;
    int32_t waveSize = 2;
    int32_t minVisible = 3;
    float minSpawnTime = 0.5f;
    float maxSpawnTime = 0.8f;
    float spawnTimer = 0.0f;
    float minDistance = 20.0f;
    float mediumDistance = 65.0f;
    float maxDistance = 110.0f;
    bool loaded = false;

private:
    void PrepareModels();
    const BirdType* const* ChooseList(int32_t& count) const;
    void SpawnLeader(BirdSlot& slot, const qvMathMatrix& camera, const BirdType* const* list, int32_t count);
    void Fly(BirdSlot& slot, float c) const;
    static void Flap(BirdSlot& slot, float c);
    void Emit(const BirdSlot& slot, const qvMathVec& eye, uint32_t colour, int32_t base, bool last,
              BirdStreams& streams, uint8_t* indices) const;

    qvRenderModel typeModels[kBirdTypeCount];
    qvRenderBatch* batch = nullptr;
    void* ownMemory = nullptr;
    uint32_t batchBytes = 0;  // of memoryBytes
    const BirdSlot* leader = nullptr;
    int32_t followersLeft = 0;
    int32_t toSpawn = 0;
};
