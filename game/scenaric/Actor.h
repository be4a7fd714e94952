#pragma once
// The scenaric actor: an entity that is drawn and animated. Its element adds the play mode, the
// animation and skeleton references (8-byte keys in the bank image, resolved in place) to the entity's.
// Its display record draws it with its bank's model of its name; every placement is passed on to it.
// An actor answers the commands "pron"/"prof" (lay it on the ground).

#include <cstdint>

#include "scenaric/CActorDisplay.h"
#include "scenaric/Entity.h"
#include "scenaric/SCValueField.h"

constexpr uint32_t kSCVersionSingleAnimation = 16;  // one 16-byte animation reference from this version
constexpr uint32_t kSCVersionNoActorTail = 24;      // 8 trailing bytes before this version
constexpr int32_t kSCActorPropertyCount = 2;        // the matrix and the value
constexpr int32_t kSCActorValueFieldKind = 12;      // request 12 of the value field

class Actor : public Entity, public SCValueField {
public:
    Actor() = default;

    const char* GetTypeName() override { return "Actor"; }
    bool HandleCommand(const char* text, void* argument) override;
    void Register(MngActor* manager, Entity* templ) override;
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;
    void LoadPhysics() override;
    void ResolveReferences(SCBank* bank) override;
    // The entity's release, then the display's instances.
    void ReleasePhysics() override;
    // When visible and drawable: the display into the scene; true then.
    bool Draw(qvRenderScene* scene) override;
    // Both (and the physics variants, which store through them) then UpdateDisplay.
    void SetMatrix(const qvMathMatrix& m, bool world) override;
    void SetPosition(const qvMathVec& position, bool world) override;
    void OnOriginShift() override { UpdateDisplay(); }
    void* GetActorRecord() override { return &display; }
    // The matrix into the display's instance.
    void UpdateDisplay();
    // Property 0 is the matrix (the entity's), property 1 the actor's value field.
    int32_t QueryProperty(int32_t index, int32_t request, void* data) override;

    CActorDisplay display;
    uint8_t evaluateNow = 0;
    float pendingTime = 0.0f;
    uint32_t playMode = 0;
    uint32_t animationCount = 0;
    const uint8_t* animations = nullptr;
    uint32_t skeletonCount = 0;
    const uint8_t* skeletons = nullptr;
    uint32_t channels = 1;
    uint8_t displayDirty = 0;
    uint8_t snapToGround = 0;
    uint8_t snapMode = 1;
    uint32_t lightLevel = 0;
};
