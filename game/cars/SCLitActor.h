#pragma once
// The lit actor ('INAC'): an actor whose model takes the weather's lighting as shader constants. It
// keeps two constant blocks filled from the lighting blend, and one material value shared by six
// material parameters of its model's materials.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "scenaric/Actor.h"

constexpr uint32_t kSCVersionLitActorSecondByte = 35;
constexpr int32_t kLitActorParameterCount = 6;
constexpr uint32_t kLitActorParameterType = 223;
constexpr int32_t kLitActorBlockCount = 2;
constexpr int32_t kLitActorTableWords = 8;

// A material parameter: its key, a type and the value it points to.
struct SCLitActorParameter {
    uint64_t key = 0;
    uint32_t reserved = 0;
    uint32_t type = 0;
    const qvMathVec* value = nullptr;
    uint32_t count = 0;
};

// Two lighting colours and the words of a fixed table, as the model's constant list takes them.
struct SCLitActorConstants {
    qvMathVec colours[2];
    uint32_t table[kLitActorTableWords] = {};
};

extern const uint64_t kLitActorParameterKeys[kLitActorParameterCount];

class SCLitActor : public Actor {
public:
    bool Load(SCBankReader& reader) override;  // the entity's element, then its bytes
    void LoadPhysics() override;               // the set-up from the lighting
    void Update(void* context, float dt, float t) override;
    bool Draw(qvRenderScene* scene) override;
    void ReleasePhysics() override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    // Both constant blocks from the weather's current lighting (brought up to date first).
    void FillConstants();

    qvMathVec materialValue;
    SCLitActorParameter parameters[kLitActorParameterCount];
    SCLitActorConstants blocks[kLitActorBlockCount];
    uint8_t bytes[2] = {0, 1};
    uint8_t set = 0;  // the parameters are built
};
