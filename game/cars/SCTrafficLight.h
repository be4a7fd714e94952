#pragma once
// The traffic light ('TRLI', "TraffLig"): shows the red, orange and green lamps of its junction's
// light group, or the state a script gave it with "trfl:" followed by the letters r, o and g. The lamps
// are the nodes of the instance hierarchy its display draws it with, found when that is made.

#include <cstdint>

#include "scenaric/Actor.h"

class qvRenderInstanceNode;
class qvRenderObjectBank;

constexpr uint32_t kTrafficLampRed = 1u << 0;
constexpr uint32_t kTrafficLampOrange = 1u << 1;
constexpr uint32_t kTrafficLampGreen = 1u << 2;
constexpr int32_t kTrafficLightNotApplied = -1;
constexpr uint32_t kTrafficLampHidden = 4;  // the node flag that hides a node and its descendants

class SCTrafficLight : public Actor {
public:
    const char* GetTypeName() override { return "TraffLig"; }
    bool HandleCommand(const char* text, void* argument) override;
    bool Load(SCBankReader& reader) override;  // the entity's element, then the light id
    void Update(void* context, float dt, float t) override;
    void CopyTo(MngActor* manager, Entity* instance) override;
    // The actor's draw; the lamps are looked for in a hierarchy the display made since the last draw.
    bool Draw(qvRenderScene* scene) override;
    // The display's hierarchy goes: the lamps with it.
    void ReleasePhysics() override;

    // Forgets the applied state and finds the lamps "R", "G" and "O" among the model's nodes (the root
    // and its descendants); a lamp the model lacks stays null.
    void Init(qvRenderInstanceNode* root, const qvRenderObjectBank* objects);
    // Shows each lamp whose bit is set and hides the others, when the state changed.
    void Apply(int32_t state);
    // The scripted state, or the light group's.
    int32_t CurrentState() const;

    int32_t lightId = 0;
    int32_t lastApplied = kTrafficLightNotApplied;
    uint32_t scriptedState = 0;
    // The scenario drives the lamps (the entity's scripted flag); otherwise the light group's cycle does.
    uint8_t scripted = 0;
    qvRenderInstanceNode* red = nullptr;
    qvRenderInstanceNode* green = nullptr;
    qvRenderInstanceNode* orange = nullptr;
    const qvRenderInstanceNode* lampsOf = nullptr;  // the display hierarchy the lamps were found in
};
