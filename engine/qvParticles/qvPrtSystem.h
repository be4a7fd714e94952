#pragma once
// An installed particle system: a .PRT image kept as loaded (qvPrtFormat.h) and checked whole before
// anything in it is written. The image is the working memory of the simulation; this object keeps the
// typed views of its pools and the owner's hooks, which the image's run-time fields name by number.
// Copies of a system are byte copies of the image taken before installation.
//
// Emission and simulation are in qvPrtSystem_update.cpp, drawing in qvPrtSystem_draw.cpp.

#include <array>
#include <cstdint>

#include "qvParticles/qvPrtFormat.h"
#include "qvParticles/qvPrtSprite.h"

class qvPrtMaterialSet;
struct qvMathMatrix;

// A stored matrix as the math library's.
void qvPrtToMatrix(const qvPrtMatrix& from, qvMathMatrix& to);
// The placement of an emitter or an affector from its parts: scale x rotX x rotY x rotZ x translation.
void qvPrtComposePlacement(const float scale[4], const float angles[3], const float translation[4], qvMathMatrix& out);

// The live particles of the group being updated, in parallel lists shared by every group.
struct qvPrtLiveLists {
    qvPrtParticle* particles[kPrtWorkingSlots];
    qvPrtPosition* positions[kPrtWorkingSlots];
    qvPrtMotion* motions[kPrtWorkingSlots];
    qvPrtVector scratch[kPrtWorkingSlots];
    int32_t count = 0;
};

// Called for every new particle of an emitter that names the hook.
using qvPrtSpawnHook = void (*)(qvPrtEmitter& emitter, qvPrtParticle& particle, qvPrtMotion& motion, void* context);
// Called once a frame for an affector with its custom hook on, with the group's live lists.
using qvPrtCustomHook = void (*)(qvPrtGroup& group, qvPrtAffector& affector, qvPrtLiveLists& live, void* context);

constexpr int32_t kPrtHookCapacity = 8;

class qvPrtSystem {
public:
    // Checks the image (tags, versions, every offset, count, list index and curve against the image and
    // its pools) and installs it in place. A refused image is logged and left untouched: false.
    bool Install(uint8_t* image, uint32_t size);
    // On an image not yet installed: the renderers' material entries become the handles of the set's
    // materials with the same key; renderers of type 2, already bound, or naming an entry past the
    // material chunk are left as they are. False when the image fails the checks.
    static bool BindMaterials(uint8_t* image, uint32_t size, const qvPrtMaterialSet& materials);
    // Why the image would be refused; null when it would be installed.
    static const char* Check(const uint8_t* image, uint32_t size);

    bool Installed() const { return header != nullptr; }
    void Restart(uint32_t seed);
    bool IsAlive() const;
    void SetTint(uint8_t r, uint8_t g, uint8_t b, float variation);
    // One frame of every group (a negative step takes the system's default step). The system must be current.
    void Update(float dt);
    // The live particles as sprites into the context. The system must be current.
    void Draw(const qvMathMatrix& view, const qvMathMatrix& projection, qvPrtVisibilityTest visible,
              qvPrtRenderContext& context);

    // The current system: the matrix rebuilds do nothing without one or while it is not installed.
    static void MakeCurrent(qvPrtSystem* system);
    static qvPrtSystem* Current();

    // The hook's number for the emitters' and affectors' hook fields (1 and up); 0 when the table is full.
    int32_t AddSpawnHook(qvPrtSpawnHook hook, void* context);
    int32_t AddCustomHook(qvPrtCustomHook hook, void* context);

    // Placement = scale, rotations about X, Y, Z, translation; an affector's inverse placement with it.
    static void RebuildEmitter(qvPrtEmitter& emitter);
    static void RebuildAffector(qvPrtAffector& affector);

    qvPrtHeader* Header() const { return header; }
    qvPrtGroup* Group(int32_t i) const { return groups + i; }
    qvPrtEmitter* Emitter(int32_t i) const { return emitters + i; }
    qvPrtAffector* Affector(int32_t i) const { return affectors + i; }
    qvPrtAttachment* Attachment(int32_t i) const { return attachments + i; }
    qvPrtRenderer* Renderer(int32_t i) const { return renderers + i; }
    qvPrtParticle* Particle(int32_t i) const { return particles + i; }
    qvPrtMotion* Motion(int32_t i) const { return motions + i; }
    qvPrtPosition* Position(int32_t i) const { return positions + i; }
    // The records a group's lists name, by their place in the list.
    qvPrtEmitter& GroupEmitter(const qvPrtGroup& group, int32_t i) const;
    qvPrtAffector& GroupAffector(const qvPrtGroup& group, int32_t i) const;
    qvPrtAttachment& GroupAttachment(const qvPrtGroup& group, int32_t i) const;
    qvPrtRenderer& GroupRenderer(const qvPrtGroup& group, int32_t i) const;
    const int32_t* List(uint32_t offset) const { return Resolve<int32_t>(offset); }
    const float* CurveSamples(const qvPrtCurve& curve) const { return Resolve<float>(curve.samples); }

private:
    template <typename T>
    T* Resolve(uint32_t offset) const {
        return reinterpret_cast<T*>(image + offset);
    }
    void Attach(uint8_t* image, uint32_t size);
    void InstallGroup(qvPrtGroup& group);

    void UpdateGroup(qvPrtGroup& group, float dt);
    void Emit(qvPrtGroup& group, qvPrtEmitter& emitter, int32_t slots);
    void Spawn(qvPrtGroup& group, qvPrtEmitter& emitter, int32_t slot, float overshoot);
    void Follow(qvPrtEmitter& emitter);
    void Follow(qvPrtAffector& affector);
    void Gather(qvPrtGroup& group, int32_t slots);
    void Affect(qvPrtGroup& group, qvPrtAffector& affector);
    void ApplyCurve(const qvPrtCurve& curve);
    void Integrate(qvPrtGroup& group, float dt);
    void AdvancePhases(qvPrtGroup& group, int32_t slots, float dt);
    void RunBirthTriggers(qvPrtGroup& group, int32_t slots);
    void RunAttachments(qvPrtGroup& group, float dt);
    void DrawGroup(qvPrtGroup& group, qvPrtRenderer& renderer, const qvMathMatrix& view,
                   const qvMathMatrix& projection, qvPrtVisibilityTest visible, qvPrtRenderContext& context);

    struct SpawnHookEntry {
        qvPrtSpawnHook hook = nullptr;
        void* context = nullptr;
    };
    struct CustomHookEntry {
        qvPrtCustomHook hook = nullptr;
        void* context = nullptr;
    };

    uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    qvPrtHeader* header = nullptr;
    qvPrtParticle* particles = nullptr;
    qvPrtMotion* motions = nullptr;
    qvPrtPosition* positions = nullptr;
    qvPrtGroup* groups = nullptr;
    qvPrtEmitter* emitters = nullptr;
    qvPrtAffector* affectors = nullptr;
    qvPrtAttachment* attachments = nullptr;
    qvPrtRenderer* renderers = nullptr;
    std::array<SpawnHookEntry, kPrtHookCapacity> spawnHooks{};
    std::array<CustomHookEntry, kPrtHookCapacity> customHooks{};
    int32_t spawnHookCount = 0;
    int32_t customHookCount = 0;
};
