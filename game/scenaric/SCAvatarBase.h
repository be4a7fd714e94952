#pragma once
// The animated human figure of the scenaric world ("Avatar", type code AVAT): the base of the driver
// figures (SCAvatarDriver) and the passengers (SCAvatar). Instead of the actor's display record it holds
// one avatar model taken from the avatar service's pool while it exists (CopyTo takes it,
// DeactivatePhysics gives it back), dresses it as its CAvatarOwner, chooses a level of detail from its
// distance to the camera, and draws the model near or far. Made only through the avatar bank
// (SCAvatarBank), which sets its kind. Main thread only.

#include <cstdint>

#include "avatar/AvatarLightFactors.h"
#include "avatar/CAvatarModel.h"
#include "qvAnim/qvAnimPlayer.h"
#include "qvAnim/qvAnimSkeleton.h"
#include "scenaric/Actor.h"

class CarState;

// The vehicle row's body text, and the string ids of the convertible bodies (light set B).
constexpr int32_t kDbCarBodyText = 112;
constexpr uint64_t kSCConvertibleTextIds[2] = {5666317, 5766317};
class SCAvatarDriver;
class SCVoice;
class SCAvatar;

constexpr int32_t kSCAvatarFaceParams = 31;
constexpr int32_t kSCAvatarFaceMax = 15;
constexpr int32_t kSCAvatarKindPlayer = 1;
constexpr int32_t kSCAvatarLodFar = 0;
constexpr int32_t kSCAvatarLodMiddle = 1;
constexpr int32_t kSCAvatarLodNear = 2;
constexpr float kSCAvatarLodDefaults[3] = {150.0f, 10.0f, 0.0f};
constexpr float kSCAvatarLodSeated[3] = {20.0f, 10.0f, 0.0f};
constexpr int32_t kSCAvatarLayer = 43;          // the near world
constexpr int32_t kSCAvatarLayerCockpit = 60;   // drawn over the cockpit
constexpr int32_t kSCTranslucencySlots = 31;    // the renderer's translucent-draw slots
constexpr const char* kSCAvatarHeadBone = "Head";
// The camera's flag bits the figures read.
constexpr uint32_t kSCCameraInside = 0x10000;   // a view from inside the car
constexpr uint32_t kSCCameraSeat = 0x40000;     // the cockpit view
constexpr uint32_t kSCCameraHood = 0x80000;     // the bonnet view

// An object told of a figure's life (the avatar behaviours are such listeners). Linked in a list of the
// figure's; each operation does nothing unless the listener overrides it.
class SCAvatarListener {
public:
    virtual ~SCAvatarListener() = default;
    virtual void OnStarted() {}
    virtual void OnPlayerRebuilt() {}
    virtual void OnModelInstalled() {}
    virtual void Update(float dt, float t) {}
    virtual void AfterUpdate() {}
    uint8_t enabled = 1;
    SCAvatarListener* next = nullptr;
};

class SCAvatarBase : public Actor, public CAvatarOwner {
public:
    SCAvatarBase();
    ~SCAvatarBase() override;

    const char* GetTypeName() override { return "Avatar"; }
    // "ovlp": the argument (an SCVoice, or null) becomes the figure's voice and a voice plays with the
    // figure as its speaker (true); anything else goes to the actor.
    bool HandleCommand(const char* text, void* argument) override;
    // The entity's start; a driver figure not yet commanded leaves its seat under script control; the
    // listeners are told.
    void Start(void* state, void* player) override;
    void LoadPhysics() override;
    void ReleasePhysics() override { Entity::ReleasePhysics(); }
    // The actor's copy; the instance takes the first free model of the avatar service's pool, shown whole.
    void CopyTo(MngActor* manager, Entity* instance) override;
    // The model given back to the pool (its parts released, its mark and clothes set cleared).
    void DeactivatePhysics(MngActor* manager) override;
    // The level of detail; above level 0 the install toggle, the listeners and the model's placement.
    void Update(void* context, float dt, float t) override;
    // The model near (level 2) or far (level 1) into the scene; nothing without a model, while hidden or
    // while the entity is not visible. Always true.
    bool Draw(qvRenderScene* scene) override;

    virtual bool IsLoaded() const;
    virtual bool IsDisplayable() const { return model != nullptr && visibility > 0; }
    virtual int32_t GetRenderLayer();
    // Shows or hides the head's meshes and the hair, pilosity, glasses and eyebrows parts.
    virtual void ShowHead(bool shown);
    virtual void SetKind(int32_t k) { kind = k; }
    virtual SCAvatarDriver* AsDriver() { return nullptr; }
    virtual SCAvatar* AsPassenger() { return nullptr; }
    // 0 far, 1 middle, 2 near: the first LOD distance the camera's distance (times the view's LOD
    // factor) is beyond; 0 when it is beyond none.
    virtual int32_t GetLodLevel();
    virtual void OnModelInstalled();
    // Every part of the model placed at the figure's matrix.
    virtual void UpdateDisplay();
    // The figure's light level from its look: 2 with large shoes, else 1 for a woman's body, else 0.
    virtual void CopyPlayerLighting();
    // A new ten-channel player for the skeleton entry (the model's ".XSB" entry, `size` bytes) laid out in
    // the model's bone buffer, the listeners told, the head bone looked up. No player without a bone
    // buffer or a sound skeleton.
    virtual void RebuildPlayer(const uint8_t* skeletonEntry, uint32_t size);
    // The head's placement (the helmet part follows it).
    virtual void SetHeadTransform(const qvMathMatrix& m);

    // CAvatarOwner: what the model dresses.
    CAvatarModel* GetAvatarModel() override { return model; }
    void BuildConfiguration(AvatarConfiguration& out) override;
    const void* GetBodyResource() const override { return bodyResource; }
    void InstallBody(const void* resource) override { bodyResource = resource; }
    void SetSkin(const AvatarSkinEntry* skin) override;
    void SetFaceParameter(int32_t index, uint8_t value) override { SetFaceParam(index, value); }
    void SetFaceChanged() override { faceChanged = 1; }

    void SetDefaultLodDistances();
    void SetSeatedLodDistances();
    void SetLodDistance(int32_t index, float value);
    int32_t GetKind() const { return kind; }
    bool IsShown() const { return visibility > 0; }
    // Raise adds one; lower takes one away, never below 0.
    void ChangeVisibility(bool raise);
    int32_t GetFaceParam(int32_t index) const;
    // The value clamped to at most 15; the face is rebuilt at the next update.
    void SetFaceParam(int32_t index, int32_t value);
    void AddListener(SCAvatarListener* listener);
    void RemoveListener(SCAvatarListener* listener);
    void SetLightSetA() { lightSet = &g_avatarLightFactors.inCar; }
    void SetLightSetB() { lightSet = &g_avatarLightFactors.convertible; }
    void SetLightSetC() { lightSet = &g_avatarLightFactors.outOfCar; }
    // The light set of a figure seated in the car: C on a motorbike or a car without a vehicle row, B in a
    // convertible body, else A.
    void ChooseLightSetInCar(const CarState* car);
    void SetHelmetImpostorFlag(bool on) { helmetImpostor = on ? 1 : 0; }
    void SetSimpleShadowFlag(bool on) { simpleShadow = on ? 1 : 0; }
    void SetPartVisible(int32_t part, bool visible);
    // The bone of the name's id (the player's skeleton), kept as the head bone; -1 without a player.
    void SetHeadBone(const char* name);
    qvAnimPlayer* GetPlayer() const { return player; }
    const qvAnimSkeleton& GetSkeleton() const { return skeleton; }
    int32_t GetHeadBone() const { return headBone; }
    // Where the bone stands in the figure's own space in the pose last evaluated (its reference position
    // taken through its skin matrix); false without a player or for a bone outside the skeleton.
    bool GetBonePosition(int32_t bone, qvMathVec& out) const;
    void ReleaseClothingPart(int32_t part);
    void ReleaseSeatBeltPart();
    // The camera's eye and the view's LOD factor (through the scenaric camera hooks); false without.
    static bool ReadViewEye(qvMathVec& eye, float& lodFactor);
    // The squared distance from the figure to a point relative to the world origin.
    float DistanceSquaredTo(const qvMathVec& point) const;
    // The current camera's flag word; false without a camera.
    static bool ReadCameraFlags(uint32_t& flags);

    int32_t kind = 0;
    const AvatarLightFactorSet* lightSet = &g_avatarLightFactors.outOfCar;
    float ambient[2] = {1.0f, 0.0f};
    float opacity = 1.0f;
    CAvatarModel* model = nullptr;
    int32_t faceParams[kSCAvatarFaceParams] = {};
    uint8_t faceChanged = 0;
    int32_t faceBuilds = 0;  // how many times the face was rebuilt
    int32_t visibility = 1;
    SCAvatarListener* listeners = nullptr;
    int32_t detailLevel = 0;
    float lodDistances[3] = {kSCAvatarLodDefaults[0], kSCAvatarLodDefaults[1], kSCAvatarLodDefaults[2]};
    int32_t commandMode = 0;
    int32_t translucencySlot = -1;
    SCVoice* voice = nullptr;
    uint8_t helmetImpostor = 0;
    uint8_t headShown = 1;
    uint8_t installToggle = 0;
    uint8_t simpleShadow = 1;
    // The avatar bank's schedule: whether the figure animates this frame.
    uint8_t animateThisFrame = 1;
    const void* bodyResource = nullptr;
    // The animation player laid out in the model's bone buffer, and the skeleton it was built for.
    qvAnimPlayer* player = nullptr;
    qvAnimSkeleton skeleton;
    const uint8_t* recordedSkeleton = nullptr;
    int32_t headBone = -1;
    // Where the model was last placed (relative to the world origin).
    qvMathMatrix displayMatrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};

protected:
    // The time the player advances by this frame (the frame's own; below 0 it is not evaluated).
    virtual float AnimationStep(float dt) const { return dt; }
    // Lays the player out in the model's bone buffer for the attached skeleton (null when it cannot).
    bool CreatePlayer();
    // The pose's skin matrices to the drawn parts; the helmet placed at the head.
    void ApplySkin(const qvMathMatrix& figure);
    // The face pose rebuilt from the face parameters; the flag cleared.
    void ApplyFace();
};
