#pragma once
// The traffic light ('TRLI', "TraffLig"): shows the red, orange and green lamps of its junction's
// light group, or the state a script gave it with "trfl:" followed by the letters r, o and g.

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

    // Forgets the applied state and finds the lamps "R", "G" and "O" among the model's nodes (the root
    // and its descendants); a lamp the model lacks stays null.
    void Init(qvRenderInstanceNode* root, const qvRenderObjectBank* objects);
    // Shows each lamp whose bit is set and hides the others, when the state changed.
    void Apply(int32_t state);

    int32_t lightId = 0;
    int32_t lastApplied = kTrafficLightNotApplied;
    uint32_t scriptedState = 0;
    // The scenario drives the lamps (the entity's scripted flag); otherwise the light group's cycle does.
    uint8_t scripted = 0;
    qvRenderInstanceNode* red = nullptr;
    qvRenderInstanceNode* green = nullptr;
    qvRenderInstanceNode* orange = nullptr;
};
