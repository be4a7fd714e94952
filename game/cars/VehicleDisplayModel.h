#pragma once
// The display models of the vehicles: the root `VehicleDisplayModel` (banks, level of detail,
// visibility, release), `DetailedDisplayModel` for the driven vehicles with a cockpit, and the three
// classes the car display service pools. A model binds its banks through `ModelBankSlot`s; the meshes,
// lights and effects of the concrete classes come with them.

#include <cstdint>

#include "cars/GServiceCarState.h"
#include "frame/EventSink.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"

class DisplayVehicleResource;
class EffectInstance;
class EffectManager;
class qvRenderInstance;
class qvRenderInstanceNode;
class qvRenderScene;
class qvRenderTexture;
class CarState;
struct CarBankSlot;

constexpr int32_t kModelBankSlotCount = 4;  // body, interior, front rims, rear rims
constexpr int32_t kModelNodeSlotCount = 64;
constexpr uint32_t kSharedImageSize = 51200;  // one shared render block
constexpr int32_t kSharedImageCount = 16;     // per kind of image
constexpr uint8_t kSharedFill = 0xDD;
constexpr float kCloseViewDistance = 5.0f;  // nearer than this a view from inside sees the interior glass
constexpr int32_t kResourceImageKind = 9;
constexpr int32_t kResourceImageType = 2;
constexpr int32_t kObjectImageType = 0;
constexpr int32_t kSlotMaterialMax = 64;      // named materials of one bank the model groups by name
constexpr int32_t kMaterialNameLength = 8;
constexpr int32_t kCloneArenaSize = 1024;     // the model's private copies of shared materials
constexpr int32_t kCloneSourceMax = 16;
constexpr int32_t kMaterialGroupMax = 6;
constexpr int32_t kLightCorners = 4;        // rear-left, rear-right, front-left, front-right
constexpr int32_t kLightLetters = 5;        // "LBSWR"
constexpr int32_t kLightVariants = 3;
constexpr int32_t kLightDummiesPerCorner = kLightLetters * kLightVariants;
constexpr int32_t kLightDummyCount = kLightCorners * kLightDummiesPerCorner;  // 60
constexpr int32_t kLightFunctionMax = 18;
constexpr uint32_t kNodeHidden = 4;
constexpr int32_t kModelWheelMax = 4;
constexpr int32_t kWheelEffectKinds = 5;  // burn, smoke, dust, second dust, third dust
constexpr int32_t kExhaustMax = 4;
constexpr int32_t kLightingItemCount = 6;    // groups 1 (items 0, 1), 2 (2, 3) and 3 (4, 5)
constexpr int32_t kLightingItemVectors = 4;
constexpr int32_t kKitMax = 16;
constexpr int32_t kClassFloatCount = 4;     // the hub rest heights of a car; a bike's fork and arm
constexpr float kDefaultSpokeCount = 5.0f;
constexpr float kSpinLimitFactor = 0.33f;
constexpr float kSpinJitterStep = 0.0000048829615f;  // rand() x this: 0 to 0.16 radians
constexpr int32_t kNeedleCount = 3;         // speedometer, rev counter, turbo gauge
constexpr int32_t kNeedleParameterCount = 4;
// The node slots every class shares.
constexpr int32_t kNodeRoot = 0;
constexpr int32_t kNodeShadow = 1;
constexpr int32_t kNodeShadowPlane = 2;
constexpr int32_t kNodeLowDetail = 3;
constexpr int32_t kNodeFirstWheel = 4;
constexpr int32_t kNodeFirstSimpleWheel = 8;
constexpr int32_t kNodeFirstHub = 12;

enum VehicleModelKind : int32_t {
    kVehicleModelCar = 0,
    kVehicleModelBike = 1,
    kVehicleModelTraffic = 2,
};

// The shared render memory of the car display service: blocks of 51,200 bytes for images.
// A key of a dust curve: at `speed` km/h the two shape values and the tilt about X (radians); a key
// of speed -1 ends a curve.
struct DustCurveKey {
    float speed;
    float value1;
    float value2;
    float angle;
};
// Shapes an instance by the curve at `speed`: the values of the last key not past it, interpolated
// towards the next key, the last key's past the end; the matrix pre-rotated about X by the tilt.
void EvaluateDustCurve(const DustCurveKey* curve, EffectInstance& instance, float speed);
// The curves of the dust (0), second dust (1) and third dust (2).
const DustCurveKey* DustCurve(int32_t which);

struct SharedImageBlocks {
    uint8_t* memory[kSharedImageCount] = {};
    uint8_t free[kSharedImageCount] = {};
    uint8_t filled[kSharedImageCount] = {};  // holds kSharedFill or what a holder wrote since
    // The first free block, taken (filled with kSharedFill the first time); -1 when none.
    int32_t Take();
    void Give(const uint8_t* block);
};

// A named material of a bank: its key, its name and its record.
struct SlotMaterial {
    uint64_t key = 0;
    char name[kMaterialNameLength + 1] = {};
    uint8_t* body = nullptr;
};

// A colour record: the names of the first colour, the second colour and the trim.
struct ColorRecord {
    const char* names[3] = {};
};

// One bank a model shows: its images installed in the renderer, from the bank's memory or copied into
// shared blocks. While the render library runs, the bank's textures, texture animations and materials
// are registered in the slot's resource set (which links the textures into the materials) and its
// objects in the slot's instance set, from which the model makes its instances and instance
// hierarchies.
class ModelBankSlot {
public:
    bool BindResourceImage(bool shared);
    bool BindObjectImage(bool shared);
    bool IsObjectImageBound() const { return objectImage != nullptr && objectsLoaded != 0; }
    // The first object of the installed object image (a rim bank's rim), null when none.
    const uint8_t* FirstObject() const { return objectsLoaded ? objects.EntryAt(objects.objects, 0) : nullptr; }
    // Gives back what the binds registered and installed; a slot holding nothing is left as it is.
    void Unbind(bool shared);
    // Lists the named materials of the installed resource image ("MNAM"), up to kSlotMaterialMax.
    void ListMaterials();
    qvRenderModel Material(int32_t i) const;
    const SlotMaterial* FindMaterial(const char* name) const;

    DisplayVehicleResource* handle = nullptr;
    uint8_t* resourceImage = nullptr;
    uint8_t* objectImage = nullptr;
    qvRenderMaterialBank resource;
    qvRenderObjectBank objects;
    qvRenderResourceSet resources;
    qvRenderInstanceSet instances;
    uint8_t resourceLoaded = 0;
    uint8_t objectsLoaded = 0;
    SharedImageBlocks* resourceBlocks = nullptr;  // the service's, for shared binds
    SharedImageBlocks* objectBlocks = nullptr;
    SlotMaterial materials[kSlotMaterialMax];
    int32_t materialCount = 0;
};

// A named node of the model: its base matrix and instance node (the class builders fill them).
struct ModelNodeSlot {
    qvMathMatrix base;
    qvRenderInstanceNode* node = nullptr;
    qvRenderInstance* instance = nullptr;
};

// A cockpit needle: the node that turns, the node at full scale, the rotations at zero and at full
// scale, and the turning node's position.
struct NeedleRecord {
    qvRenderInstanceNode* node = nullptr;
    qvRenderInstanceNode* fullScale = nullptr;
    qvMathQuat zero;
    qvMathQuat full;
    qvMathVec offset{0.0f, 0.0f, 0.0f, 1.0f};
};

constexpr int32_t kCollectedInstanceMax = 150;  // the instances of a model that fades as a whole

class VehicleDisplayModel;
// What the car-alpha pass calls when it takes the model's slot back at once.
class AlphaResetSink : public CEventSink {
public:
    explicit AlphaResetSink(VehicleDisplayModel* owner) : model(owner) {}
    bool OnEvent(int32_t code) override;

private:
    VehicleDisplayModel* model;
};

class VehicleDisplayModel : public CarListener {
public:
    explicit VehicleDisplayModel(int32_t modelKind) : kind(modelKind) {}
    ~VehicleDisplayModel() override = default;

    // The model as a listener of its car state: its per-frame view update.
    void OnUpdate(CarState& car, float dt, int32_t value) override { UpdateView(car, dt, value); }
    virtual void UpdateView(CarState&, float, int32_t) {}
    virtual void Init() { Reset(); }
    virtual void Draw() {}
    // Class operations the shared set-up calls: node placement, level of detail, wheels and interior.
    virtual void UpdateNodes(const qvMathMatrix&) {}
    virtual void ApplyLod() {}
    virtual void BuildWheels() {}
    virtual void RemoveWheels() {}
    virtual void InstallInterior() {}
    virtual void RemoveInterior() {}
    virtual void Update(float dt, float t);
    virtual void Release();
    virtual void Unlink() {}
    virtual void Reset();

    // Binds the loaded banks (body first); false, with the owner cleared, when the body is not loaded.
    bool BindBanks(bool shared);
    // Takes a car state's four bank handles into the model's slots, unshared, with the car as owner.
    void TakeHandles(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim, CarBankSlot* rearRim,
                     CarState* car);
    // The index-th node, null while release is pending.
    void* GetNode(int32_t index) const;
    // The node of a wheel in use: 4 to 7 for a car or traffic vehicle, 4 and 6 for a motorbike.
    void* GetWheelNode(int32_t wheel) const;
    // Builds the model for a car state from its bank handles.
    virtual bool Create(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim, CarBankSlot* rearRim,
                        CarState* car);
    // The level of detail for a scaled distance: the first i with d > table[i]; 4 at the end.
    static int32_t LodForDistance(float distance, const float* table, int32_t count);
    // The distance from the owner to the camera, scaled, through the table.
    int32_t ComputeLod(const float* table, int32_t count, const qvMathVec& camera, float cameraScale);

    // Materials, paint and colours. Groups: 0 body paint, 1 and 2 the interior colours, 3 and 4 the
    // paints of the two body shades, 5 the trim, 6 the second paint.
    bool MaterialInGroup(int32_t group, const char* name) const;
    int32_t SelectGroupBanks(int32_t group);
    void SetGroupColour(const uint8_t colour[4], int32_t group, bool secondSet);
    void SetGroupFinish(float a, float b, float c, float d, int32_t group, bool secondSet);
    void SetGroupSatinScale(float v, int32_t group, bool secondSet);
    void SetGroupColours(const uint8_t colourA[4], const uint8_t colourB[4], float rate, int32_t group, bool secondSet);
    void SetGroupSatinRate(float v, int32_t group);
    void SetGroupLightColours(const uint8_t colourA[4], const uint8_t colourB[4], int32_t group);
    void SetGroupBaseColour(const uint8_t colour[4], int32_t slot, int32_t group);
    // Applies a colour of the colours library to a group: invalid, with nothing changed, when the colour
    // is absent. For the interior colours and the trim (groups 1, 2, 5), a colour of another family than
    // the group's last one (a paint or a satin given up) changes the family: the group's materials draw
    // the model's clone of the library material (of its "_N" material after a second-set reference),
    // which is returned; a clone the arena cannot take is logged and the colour's values are written into
    // the group's own materials instead. Otherwise the colour's values are written into the group's
    // materials (the trim also takes the colour's texture) and the library material is returned.
    qvRenderModel SetMaterialTexture(const char* name, int32_t group);
    void ApplyColorRecord(const ColorRecord& record);
    // The owner's chosen colour row of the car database, applied through the database.
    void ApplyCarColour();
    void ApplyCarColour(int32_t vehicleId, int32_t row);

    // A stored configuration (CarConfig.cpp): nothing for a car whose banks fell back to the defaults;
    // the fields are kept, the colour row applied, and (but for a car of the traffic brand) the rims
    // replaced when the rim choice changes and the after-market pack of a kind 1 to 4 applied through the
    // shop's hook. ReapplyConfig runs the colour and the pack again after a late interior.
    void ApplyConfig(int32_t vehicleId, int32_t kind, int32_t colourIndex, int32_t rimId, int32_t value,
                     const int32_t options[4]);
    void ReapplyConfig();
    void ApplyLowDetailColours(const char* name1, const char* name2);
    // The rim colour of the colours library (by name or hashcode): when the model has both wheel nodes
    // "STIR_FL" and "STIR_RL", the materials of the "STIR_FL" instance take in their first two colour
    // rows the library's first colour (parameter 122) when of the second set's plain type, else its body
    // colour (parameter 213). Nothing for a colour missing or without those parameters.
    void ApplyRimColour(const char* name);
    void ApplyRimColour(uint64_t key);
    void FindLowDetailColourMaterials();
    void DetectPaintMaterials();
    bool HasTexturedPaint() const { return paintTextured != 0; }
    bool HasPaint2() const { return paint2 != 0; }
    void ApplySatinConstants();
    void ApplyFlareConstants();
    // The model's own copy of a shared material (the same copy for the same source); invalid when the
    // sources are full or the arena has no room.
    qvRenderModel CloneMaterial(const qvRenderModel& material);
    // Gives the instances (the wheels' rims and tyres) the model's own copies of their materials: the arena
    // starts empty; each instance's material index is copied into it and the instance drawn through the
    // copy, whose entries name the clones of their materials (an entry whose material is not cloned keeps
    // the shared one). An index that does not fit in the arena ends the operation (logged). Null instances
    // and instances without an index are skipped.
    void CloneInstanceMaterials(qvRenderInstance* const* instances, int32_t count);
    // Empties the arena: the clones and the family changes' redirects go (the family changes stay
    // recorded, for RestoreFamilyChanges).
    void ResetCloneArena();
    // A new car's material state: an empty arena, no reference material, no family change, no colour.
    void ResetMaterialState();
    // The groups' materials draw their family change's clone again (after the arena was emptied or a bank
    // bound again); a clone the arena cannot take is logged and the group keeps its own materials.
    void RestoreFamilyChanges();
    // The body's windows (the entries of "GLASS" in its objects' material indexes) draw the body's glass
    // (useA) or the interior's; nothing unless both exist.
    void SwapMaterial(bool useA);

    // Lights: light materials (parameter 78) and the flare dummies "FA_<letter>_<corner>[variant]".
    void BindLightDummies(qvRenderInstanceNode* root);
    void SetLight(int32_t function, float intensity);
    // The generic light switches of the owner's car state, in their order.
    void UpdateLightSwitches(const CarState& car);
    void SetLightsAlpha(float value);
    void SetShadowAlpha(float value);

    // Effects: the exhaust dummies "EXH_FX0".."EXH_FX3" (else "EXO_FX<n>") under the root; the held
    // effect instances given back with the stop code 0 (immediate) or 2.
    void BindExhaustDummies(qvRenderInstanceNode* root);
    void ReleaseModelEffects(bool immediate);
    // The effect step of the frame: per wheel tyre burn and smoke on the road (rear wheels, not on
    // traffic), dust on loose ground of kinds 1 and 2, placed at the wheel's contact and coloured by
    // its light; then the exhausts (not on traffic). Everything is given back while "Enable FX" is off
    // or the car is out of the simulation.
    void UpdateWheelEffects(float dt);
    // The effect step of the update: everything stops while "Enable FX" is off or the car is out of the
    // world; a running engine keeps one exhaust effect on each exhaust dummy (not on traffic).
    void UpdateExhaustEffects(bool engineRunning, const qvMathVec& origin);

    // The world scene the model draws into this frame, or null when it draws nothing: while it holds a
    // slot of the car-alpha pass, the alpha scene of the world scene.
    qvRenderScene* SceneToDrawInto() const;

    // The fade as a whole (VehicleDisplayModel_fade.cpp). Below an opacity of 1 the model takes a slot
    // of the car-alpha pass (asking again each frame while none is free), stamps the slot into every
    // instance it draws and tells the slot its opacity and the screen rectangle it covers; back at 1 it
    // gives the slot up.
    void UpdateFade();
    bool HasAlphaSlot() const { return alphaSlot != -1; }
    bool IsFading() const { return alpha < 1.0f; }
    // Every collected instance stamps the slot (or no longer).
    void ApplyAlphaPass(bool enable);
    // The render instances of the root hierarchy but the lights, each once.
    void CollectInstances();
    // The part of the screen the model covers, in unit screen coordinates (x, y, width, height): the
    // bounds of its instances' spheres seen by the world camera; the whole screen when the camera is
    // among them, a speck without a camera.
    void ComputeScreenRect(float out[4]) const;
    // The slot given back at once: the stencil off, the slot freed, opacity 1.
    void OnAlphaReset();
    // The lights of the owner's switches, when they changed or were marked dirty (car and bike models).
    void RefreshLights();

    // Lighting items (VehicleDisplayModel_lighting.cpp): items 0 and 1 from the weather's current
    // lighting (sun ambient, global ambient, sun diffuse, sun specular), copied into the wheel groups;
    // Lum 1 and Env 0.1.
    void InitLightingItems();
    // Items 0 and 1 from a lighting record of four vectors, in the items' order.
    void SetLightingRecord(const qvMathVec (&record)[kLightingItemVectors]);
    // The wheel groups from the body's items, then (with "WHEEL ATT." on) the group on the side turned
    // away from the light darkened: w = t + (1 - t)(1 - m), m the cosine between the car's side and the
    // light's horizontal direction, t "MIN WHEEL ATT." (four times it under the lighting override).
    void AttenuateSideLighting();

    // Named nodes (VehicleDisplayModel_nodes.cpp). A node is found in a hierarchy by the object its
    // instance was made for, the object named in the given bank slot.
    qvRenderInstanceNode* FindNode(int32_t bank, qvRenderInstanceNode* root, uint64_t key) const;
    qvRenderInstanceNode* FindNode(int32_t bank, qvRenderInstanceNode* root, const char* name) const;
    // Creates the hierarchy named `name` from a bank slot's instance set; null when it has none.
    qvRenderInstanceNode* CreateHierarchy(int32_t bank, const char* name);
    void FreeHierarchy(int32_t bank, qvRenderInstanceNode*& root);
    // Fills node slots first..first+count-1 from the names found under `root`: node, instance and base
    // matrix (the node's local matrix at that moment); a name not found leaves its slot empty.
    void FillNodeSlots(int32_t bank, qvRenderInstanceNode* root, const char* const* names, int32_t first, int32_t count);
    // Shows or hides a node and its descendants (flag 4 on the nodes); a null node is ignored.
    static void ShowNode(qvRenderInstanceNode* node, bool show);
    static bool IsNodeHidden(const qvRenderInstanceNode* node);
    // World = local x parent's world, for the node's descendants in list order; the skipping form takes
    // the local matrix as world for a node whose first flag bit is set.
    static void UpdateHierarchy(qvRenderInstanceNode* node);
    static void UpdateHierarchySkipping(qvRenderInstanceNode* node);
    // The node's world = local x parent (the local matrix alone without a parent), then its descendants.
    static void PlaceNode(qvRenderInstanceNode* node, const qvMathMatrix* parent);
    // Slot's world = base x matrix, its descendants following.
    void PlaceSlot(int32_t slot, const qvMathMatrix& matrix);
    // "D_SHADOW", "D_SPLANE", the hidden low-detail body and its far instances, the glass keys, the
    // lights, flares, exhausts and paint.
    void BindCommonDummies();
    void FreeCommonNodes();
    void PlaceShadowPlane(const qvMathMatrix& matrix);
    void FollowFarInstances(const qvMathMatrix& matrix);
    // The nodes from the car state's world transform, turned first by a chassis-axes turn when given.
    void PoseFromCarState(CarState& car, const qvMathMatrix* turn = nullptr);
    // A car's or traffic vehicle's wheels from the car state's wheel records: spin (clamped), steering
    // and suspension of wheel nodes 4 to 7 and hubs 12 to 15; then the pose.
    void UpdateFourWheels(CarState& car, float dt);
    // One frame's spin of a wheel: beyond the limit, the limit plus the jitter `r` (radians).
    static float ClampSpin(float step, float limit, float r);
    // Wheel node 4 + i: its world, or its base matrix x `matrix` when given; false without the node.
    bool GetWheelWorld(int32_t i, qvMathMatrix& out, const qvMathMatrix* matrix) const;
    void SetWheelWorld(int32_t i, const qvMathMatrix& matrix);
    // The tyre model for the ratio of a rim's diameter to the reference's: "T_13P" to "T_20P".
    static uint64_t TyreNameForRatio(double ratio);
    // Every hierarchy and instance of the model back to its instance set (before its banks unbind).
    virtual void FreeNodes();

    // Rims and interior (VehicleDisplayModel_rims.cpp).
    void SetRims(const uint8_t* record);
    void ReleaseRimBank(bool front);
    bool ReplaceRimBank(bool front, const char* name);
    void ReleaseRimBanks();
    bool LoadInteriorBank();
    bool UnloadInterior();
    // Binds a bank slot over its handle's loaded bank (resource and object images).
    void BindSlot(int32_t slot);

    CarState* owner = nullptr;
    int32_t kind;
    int32_t nodeCount = 0;
    uint8_t installed = 0;
    uint8_t lightsDirty = 0;
    uint8_t active = 0;
    uint8_t sharedSlots = 0;
    uint8_t enabled = 1;
    uint8_t visible = 1;  // the draw byte: the debug menu switches every model off and on
    uint8_t releasePending = 0;
    uint8_t hidden = 0;
    uint8_t inUse = 0;
    ModelBankSlot banks[kModelBankSlotCount];
    float lum = 1.0f;
    float env = 0.1f;
    float measuredEnv = 0.0f;
    int32_t lod = 0;
    CarBankSlot* handles[kModelBankSlotCount] = {};
    CarBankSlot ownHandles[kModelBankSlotCount];  // pairs the model borrowed itself (rims, interior)
    ModelNodeSlot nodes[kModelNodeSlotCount];
    qvRenderInstance* farBody = nullptr;
    qvRenderInstance* farWheels[kModelWheelMax] = {};
    const uint8_t* rimRecord = nullptr;
    const uint8_t* referenceRim = nullptr;
    float spokeCount = kDefaultSpokeCount;
    float classFloats[kClassFloatCount] = {};
    qvRenderInstanceNode* kits[kKitMax] = {};
    int32_t kitCount = 0;
    int32_t currentKit = 0;
    uint64_t glassKey = 0;
    uint64_t interiorGlassKey = 0;
    uint8_t interiorRefresh = 0;
    uint8_t interiorInstalled = 0;
    uint8_t poseFlag = 0;
    uint8_t skipLightsOnce = 0;
    uint8_t collected = 0;
    uint8_t reflected = 0;
    // The applied configuration.
    uint8_t configApplied = 0;
    int32_t configKind = 0;
    int32_t configColour = -1;
    int32_t configValue = 0;
    int32_t configOptions[4] = {};
    float alpha = 1.0f;
    int32_t alphaSlot = -1;
    AlphaResetSink alphaSink{this};
    qvRenderInstance* collectedInstances[kCollectedInstanceMax] = {};
    int32_t collectedCount = 0;
    qvRenderInstanceNode* lightDummies[kLightCorners][kLightDummiesPerCorner] = {};
    qvRenderInstance* lightInstances[kLightDummyCount] = {};
    qvRenderInstance* shadowPlane = nullptr;
    uint8_t shadowCast = 0;  // the shadow manager casts the model's shadow this frame
    uint8_t shownLights[kCarLightCount] = {};
    qvMathVec lightingItems[kLightingItemCount][kLightingItemVectors];
    EffectInstance* wheelEffects[kModelWheelMax][kWheelEffectKinds] = {};
    EffectInstance* exhaustEffects[kExhaustMax] = {};
    qvRenderInstanceNode* exhaustDummies[kExhaustMax] = {};
    uint8_t exhaustSetB = 0;
    qvRenderModel glass;          // the body's glass: the windows' first alternative (SwapMaterial)
    qvRenderModel interiorGlass;  // the interior's "GLASS_I", of the dirty-glass type when it gathers dirt
    int32_t headlightState = 0;  // 0 to 3, kept by the car class; 0 lets the headlight switch through
    // Material state.
    int32_t groupBanks[2] = {-1, -1};
    qvRenderModel groupReference[3];  // groups 1, 2 and 5: the library material last applied (or cloned)
    uint8_t familyChanged[3] = {};    // the group draws the clone of its reference
    uint8_t colourApplied = 0;
    uint8_t paintTextured = 0;
    uint8_t paint2 = 0;
    qvRenderModel lowDetail[2];  // "C1_LR", "C2_LR"
    alignas(16) uint8_t cloneArena[kCloneArenaSize] = {};
    uint32_t cloneUsed = 0;
    const uint8_t* cloneSources[kCloneSourceMax] = {};
    qvRenderModel clones[kCloneSourceMax];
    int32_t cloneCount = 0;

private:
    void ApplyConfigColour(int32_t vehicleId);
    void ApplyConfigAfterMarket();
    void UpdateOneWheel(EffectManager& manager, int32_t wheel, bool front, bool traffic, float kmh);
    void PlaceWheelEffects(int32_t wheel, float kmh);
    template <class Fn>
    void ForGroupMaterials(int32_t group, Fn&& fn);
    // The group's materials in the selected banks draw `clone` of `source`; false (logged) when the arena
    // cannot take the clone.
    bool ChangeFamily(int32_t group, const qvRenderModel& source);
    // The trim materials of a type set take the texture of the library material's first slot.
    void CopyTrimTexture(const qvRenderModel& library, bool secondSet);
    template <class Fn>
    void ForInstanceMaterials(const qvRenderInstance& instance, Fn&& fn);
};

class DetailedDisplayModel : public VehicleDisplayModel, public CEventSink {
public:
    using VehicleDisplayModel::VehicleDisplayModel;
    void Update(float dt, float t) override;
    void Reset() override;

    // Reflections (DetailedDisplayModel_reflection.cpp): the reflective materials of the four bank slots
    // (the body types with reflection, and the paint types but on a car's interior, whose reflection key
    // is on) have their first "CUBEMAP" or "CUBEMAPB" reference pointed at the environment-map manager's
    // first or second target (dynamic) or at the common bank's textures of those names (static); a
    // material so changed takes the dynamic-map key of its maps and its shaders are resolved again.
    // False, with nothing changed, for dynamic maps without a manager; false when a map is missing. A
    // dynamic model hears of the manager's rebuilt targets.
    bool SetDynamicReflection(bool dynamic);
    bool OnEnvMapEvent(int32_t code);
    bool OnEvent(int32_t code) override { return OnEnvMapEvent(code); }
    // The common start of a car's or a bike's Create: the handles and bank slots, the owner, the current
    // and reference rim records, then the banks bound (false, the model inactive, when the body is not
    // loaded).
    bool BindForCar(CarBankSlot* body, CarBankSlot* interior, CarBankSlot* frontRim, CarBankSlot* rearRim, CarState* car);
    // Posts the root (and, while the interior is refreshed, the given hierarchies) and the shadow plane
    // to the world's render scene; nothing for the player's own car while the view hides its body.
    void DrawModel(qvRenderInstanceNode* const* extras, int32_t extraCount);
    // The player's car seen from inside, its root closer to the view than kCloseViewDistance, with its
    // interior bank: its windows then draw the interior's glass, which gathers the dirt.
    bool WindowsShowInteriorGlass() const;
    // A visible model's lighting from the ground under its wheels; its lights and interior refreshed.
    void RefreshViewLighting(CarState& car);
    // The windscreen's dirt grows towards its maximum; the glass constant and the interior glass follow.
    void UpdateGlassDirt(float dt);
    // A freshly installed interior starts with clean glass: the dirt goes back to "GLASS DIRT COEFF START".
    static void ResetGlassDirt();

    // Cockpit instruments (DetailedDisplayModel_needles.cpp).
    static void HashNeedleNames();
    // The three needles from the hierarchy of a node slot and the needle parameters of the owner's
    // vehicle row; true when at least one needle was found.
    bool BindNeedles(int32_t slot);
    void ClearNeedles();
    void AnimateNeedles();
    // The speedometer's fraction of full scale at v km/h, with the knee and the scale above it.
    static float SpeedometerFraction(float kmh, float knee, float scale);
    // The rev counter's fraction at an engine speed in rad/s (rpm / 4000).
    static float RevCounterFraction(float radiansPerSecond);
    // The interior's GPS screen shows `texture` (the HUD's map target, scaled by the HUD's two map
    // values), or, for null, the interior's own "satellitemap". Nothing without such a texture.
    void BindGpsScreen(qvRenderTexture* texture);

    uint8_t dynamicReflection = 0;
    NeedleRecord needles[kNeedleCount];
    float needleParameters[kNeedleParameterCount] = {};
    qvRenderInstanceNode* cockpit = nullptr;  // the cockpit hierarchy ("COCK_HR", or a bike's "D_BIKE_I")
    qvRenderInstanceNode* castHull = nullptr;  // "D_CAST_I"
};

// The car's level-of-detail table.
extern const float kCarLodTable[5];
