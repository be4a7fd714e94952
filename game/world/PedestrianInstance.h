#pragma once
// PedestrianLook: what a pedestrian looks like: its set (0 men, 1 women, 2 none), variant group, model
// choice and one choice per body part. A choice is (mode, value): mode 1 takes the value as the index,
// mode 2 draws with the value as a random number, any other mode takes nothing.
//
// PedestrianInstance: one pedestrian shown: its look, the render instance made from its character's
// template, the skeleton its bones follow, and the texture overrides its parts are drawn with.

#include <cstdint>

#include "world/PedestrianBank.h"

class PedestrianAnimRecord;
class qvRenderScene;

enum PedestrianChoiceMode : int32_t { kPedChoiceNone = 0, kPedChoiceFixed = 1, kPedChoiceRandom = 2 };
constexpr int32_t kPedestrianNoSet = 2;
constexpr uint32_t kPedestrianInstanceFlags = 0x30;  // set on the render instances of pedestrians
constexpr uint32_t kPedestrianOverrideParameter = 212;  // the texture parameter a part's variant replaces
constexpr float kPedestrianShadowWeight = 1.0f;

struct PedestrianChoice {
    int32_t mode = kPedChoiceNone;
    int32_t value = 0;
};

struct PedestrianLook {
    int32_t set = kPedestrianNoSet;
    uint32_t group = 0;
    PedestrianChoice model;
    PedestrianChoice parts[kPedestrianParts];

    // Random model and parts drawn from the C runtime's generator; the set becomes 2 (none) until the
    // caller gives its own.
    void Randomise();
};
static_assert(sizeof(PedestrianLook) == 14 * 4, "a look is 14 words");

// One texture override: the common bank's material drawn with another texture parameter.
struct PedestrianOverride {
    uint32_t zero[2] = {};
    const uint8_t* material = nullptr;  // the common material bank's "MAT." body
    uint32_t parameter = kPedestrianOverrideParameter;
    const uint8_t* data = nullptr;      // the chosen texture's parameter data
    uint32_t one = 1;
    uint8_t enabled = 1;
};

class PedestrianInstance {
public:
    // Frees the old render instance, takes the look, and when the bank is installed builds the look
    // and a render instance linked into the scene list.
    void SetLook(const PedestrianLook& look);
    void Release();
    // The render instance follows the record's bone matrices when the record plays this skeleton;
    // a null record detaches them.
    void LinkBones(const PedestrianAnimRecord* record);
    // Pushes the render instance onto the scene (under the render-list mutex), as a shadow caster and
    // into the reflection when those are drawn.
    void Submit(qvRenderScene* scene);

    uint8_t inUse = 0;
    PedestrianLook look;
    qvRenderInstance* renderInstance = nullptr;
    qvRenderObjectBank* objectBank = nullptr;
    const qvAnimSkeleton* skeleton = nullptr;
    // The override table the instance's draws are to use: its count and records.
    int32_t overrideCount = 0;
    PedestrianOverride* overrideArray = nullptr;
    PedestrianOverride overrides[kPedestrianParts];
    int32_t overridesBound = 0;
    uint8_t castsShadow = 0;
    uint8_t reflected = 1;
    int32_t tag = -1;

private:
    bool BuildLook();
    bool CreateRenderInstance();
    void FreeRenderInstance();
    void BindPart(const qvRenderModel& commonMaterial, const qvRenderModel& texture);
};
