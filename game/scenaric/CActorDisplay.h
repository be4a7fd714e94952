#pragma once
// The display record of an actor: the model it draws with and the render instance made of it. A bank
// element stores no bytes of it: a template's model is the object of its bank's object banks keyed by
// the hashcode of the template's name, and an instance shares its template's model. The render instance
// is made on the first draw and placed at each draw, at the actor's last placement less the world
// origin of that moment, both on the main thread (a placement may come from the worker while a sector
// installs: it only stores the matrix); it is freed when the actor releases its display. A bank that
// holds a hierarchy of the template's name draws the actor with an instance hierarchy of it instead
// (a model with nodes the actor shows and hides, such as a traffic light's lamps).

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class SCBank;
class qvRenderInstance;
class qvRenderInstanceNode;
class qvRenderInstanceSet;
class qvRenderScene;

constexpr float kActorMaxDrawDistance = 10000000.0f;

class CActorDisplay {
public:
    CActorDisplay() = default;
    ~CActorDisplay() { RemoveInstances(); }
    CActorDisplay(const CActorDisplay&) = delete;
    CActorDisplay& operator=(const CActorDisplay&) = delete;

    // The template's model in its bank: the hierarchy of that name, else the object (none when the bank
    // has neither).
    void Resolve(SCBank& bank, const char* name);
    // An instance's record from its template's: the model, persistence and draw distance; no instance.
    void CopyFrom(const CActorDisplay& templ);
    // The matrix the instance is drawn at (world coordinates when `world`, else origin-relative).
    void Place(const qvMathMatrix& matrix, bool world);
    // Into the scene (the instance made first, then placed); false without a model, a scene or a free
    // instance.
    bool Submit(qvRenderScene* scene);
    void RemoveInstances();
    bool HasModel() const { return model != nullptr || hierarchyKey != 0; }

    // Where the world origin comes from (the world area above installs it); without one it is 0.
    static void SetOriginSource(qvMathVec (*source)());
    static qvMathVec GetOrigin();

    const uint8_t* model = nullptr;          // an object chunk of the bank's object banks
    qvRenderInstanceSet* set = nullptr;      // the instance set holding that bank
    qvRenderInstance* instance = nullptr;
    uint64_t hierarchyKey = 0;               // the hierarchy drawn instead of `model`; 0: none
    qvRenderInstanceNode* root = nullptr;    // its instance hierarchy, made on the first draw
    qvMathMatrix placed;                     // the last placement
    float maxDrawDistance = kActorMaxDrawDistance;
    float scale = 1.0f;
    float heading = 0.0f;                    // about the vertical axis, radians
    uint32_t modelKey = 0;                   // the low word of the model's key
    uint8_t persistent = 0;
    uint8_t hasPlacement = 0;
    uint8_t placedInWorld = 0;               // `placed` is in world coordinates

private:
    bool SubmitHierarchy(qvRenderScene& scene);
    qvMathMatrix DrawMatrix() const;  // the placement, less the world origin when it is a world one
};
