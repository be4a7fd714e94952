#pragma once
// "Shadow": the sun shadows of the cars, pedestrians and objects near the focus point. Each frame other
// code registers casters (RegisterCar, RegisterCaster); Update fits an orthographic light camera around
// them, lists the streamed sectors near them and lays the terrain under them into the receive batch;
// Draw posts the casters into the light's pass ("RT SHADOW", drawing into the "SHADOW" target) and the
// receivers into the main scene, whose shaders darken what the target holds. The interior of the car
// whose cockpit is shown (RegisterCockpit) shadows itself the same way through "COCKPIT SHADOW". Published as the current
// shadow manager (when made and whenever its mode is entered: several modes hold one each), and as the
// models' shadow-caster sink.

#include <cstdint>

#include "frame/MngBase.h"
#include "frame/ShadowCasterSink.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderMaterial.h"
#include "render/qvRenderHelper.h"

class CarState;
class Sector;
class qvRenderInstance;
class qvRenderInstanceNode;
class qvRenderScene;

constexpr int32_t kShadowWorldCasters = 25;
constexpr int32_t kShadowCockpitCasters = 8;
constexpr int32_t kShadowWorldReceivers = 30;
constexpr int32_t kShadowCockpitReceivers = 20;
constexpr int32_t kShadowNearAreas = 7;
constexpr int32_t kShadowReceiveSubBatches = 3;
constexpr int32_t kShadowReceiveVertices = 1350;
constexpr int32_t kShadowReceiveIndices = 1650;
constexpr int32_t kShadowStagingVertices = 750;
constexpr int32_t kShadowHeightMapVertices = 600;
constexpr int32_t kShadowRoadVertices = 750;
constexpr float kShadowBoxEmpty = 1000000.0f;
constexpr char kShadowReceiveBatchName[] = "MngShadowReceive";
// The shader class (render list "SHADOW") of every caster and receiver material.
constexpr uint16_t kShadowShaderClass = 20;
// The key every caster material carries (the car caster code tests for it).
constexpr uint64_t kShadowCasterKey = 0xAC78DF32BC4589FFull;
// Parameter ids: the caster's (and receiver's) terms, the texture matrix, the light's view-projection,
// the light direction.
constexpr uint32_t kShadowTermsParameter = 202;
constexpr uint32_t kShadowTextureMatrixParameter = 220;
constexpr uint32_t kShadowLightMatrixParameter = 221;
constexpr uint32_t kShadowLightDirectionParameter = 82;
// A point drawn on a road receiver whose normal makes more than this with the light direction faces away
// from the sun: the triangle is collapsed.
constexpr float kShadowRoadFacing = 0.34f;

// The tuning values, with their defaults.
struct ShadowSettings {
    float receiverLift = 0.01f;
    float casterStrength = 0.8f;
    float fadeStart = 18.0f;
    float casterRadius = 22.0f;  // also the fade's end
    float worldNear = 12.0f;
    float worldFar = 80.0f;
    float worldWindowScale = 1.0f;
    float worldMinSunElevation = 40.0f;  // degrees
    float receiverShade = 0.6f;
    float cockpitNear = 0.3f;
    float cockpitFar = 3.5f;
    float cockpitWindowScale = 0.65f;
    float receiverFactor = 1.0f;
    float carQuadBias = 0.01f;
    float cockpitMinSunElevation = 45.0f;  // degrees
};

// The box the casters of one light camera fill, and what the fit makes of it.
struct ShadowBox {
    qvMathVec minimum{kShadowBoxEmpty, kShadowBoxEmpty, kShadowBoxEmpty, kShadowBoxEmpty};
    qvMathVec maximum{-kShadowBoxEmpty, -kShadowBoxEmpty, -kShadowBoxEmpty, -kShadowBoxEmpty};
    qvMathVec centre{};
    float radius = 0.0f;
    void Reset() { *this = ShadowBox{}; }
    void Extend(const qvMathVec& p);
};

struct ShadowCasterEntry {
    CarState* car = nullptr;  // null for a plain object
    qvRenderInstance* instance = nullptr;
    uint8_t* material = nullptr;
};

struct ShadowReceiverEntry {
    qvRenderInstance* instance = nullptr;
    uint8_t* material = nullptr;
};

// One light camera as the fit leaves it: its direction, pose, window and the receivers' matrices.
struct ShadowLightFit {
    qvMathVec direction{};
    qvMathMatrix view;           // world to light
    qvMathMatrix projection;     // orthographic, depth (d + near) / (far - near) at distance d
    qvMathMatrix textureMatrix;  // view x scale-and-bias: u = x / width + 0.5, v = 0.5 - y / height
    qvMathMatrix lightMatrix;    // view x projection
    float width = 0.0f;
    float height = 0.0f;
};

// An in-memory material with its own handle; `block` is its parameter data (in the installed copy).
struct ShadowMaterial {
    qvRenderMaterialBank bank;
    uint8_t* image = nullptr;
    uint8_t* body = nullptr;
    uint8_t* parameters[4] = {};
};

class Shadow : public MngBase, public ShadowCasterSink {
public:
    Shadow();
    ~Shadow() override;
    const char* GetName() override { return "Shadow"; }
    void Update(float dt, float t) override;
    void Init() override;
    void Enter() override;
    void Draw() override;
    void Leave() override {}
    void Exit() override;

    // ShadowCasterSink: the models below this manager offer their instances.
    bool AddCaster(qvRenderInstance* instance, float weight) override { return RegisterCaster(instance, weight); }
    int32_t ShadowMode() const override { return 0; }

    // Offers one car as a world caster (the car-state update calls it for every car in the world).
    bool RegisterCar(CarState& car);
    // Offers one instance as a world caster; the weight scales its shadow (1: full).
    bool RegisterCaster(qvRenderInstance* instance, float weight);
    // Adds the node's instance as a cockpit caster: while fewer than 8 are held, a visible instance that is
    // not skinned and has an object's geometry; its bounding sphere extends the cockpit box.
    bool AddCockpitCaster(qvRenderInstanceNode* node);
    // The cockpit casters and receivers of the car whose interior is shown (a car's model, not a bike's):
    // its cast hull and its steering wheel ("Steer_HR") cast; the other nodes of the cockpit (less every
    // "NOREC" node and its descendants) and the two interior halves receive.
    void RegisterCockpit(CarState& car);
    // Offers one instance as a world receiver: taken while fewer than 30 are held, when its geometry is an
    // object whose bounding sphere (its radius scaled by the instance's) comes within `radius` of `point`
    // (|centre - point| < r x scale + radius). The skinned or plain world receiver material by the instance.
    bool OfferReceiver(qvRenderInstance* instance, const qvMathVec& point, float radius);
    // Offers every node of the hierarchy (the root and its descendants) with a visible instance, not a
    // water model when `skipWater` is set; answers the receivers taken.
    int32_t AddHierarchyReceivers(qvRenderInstanceNode* root, const qvMathVec& point, float radius, bool skipWater);
    // A model is water when one of its materials is the shore's, the waves' or the foam's.
    static bool IsWaterModel(const qvRenderInstance& instance);

    // The focus the casters are measured from: the explicit one while set, else one of the current game
    // camera's points (its eye for a cockpit view that shows shadows, its target otherwise).
    qvMathVec FocusPoint() const;
    // 1 up to the fade's start, falling to 0 at the caster radius.
    float Fade(float distance) const;
    // (1 - HEIGHTMAPCONTRAST) x strength x fade, within [0, 1].
    float ShadowStrength(float distance, float heightMapContrast) const;
    // The light direction: the interior light, or the sun held at least `minimumElevation` degrees high.
    static qvMathVec LightDirection(const qvMathVec& sun, float minimumElevation, bool interiorLighting);
    // Widens the world box (0.6 all round with a car; 0.7 sideways, 0.2 down and 1.7 up without) and sets
    // its centre and radius.
    static void WidenWorldBox(ShadowBox& box, bool carRegistered);
    // Sets the cockpit box's centre, then widens it by 0.5 all round and sets its radius.
    static void WidenCockpitBox(ShadowBox& box);
    // Fits a light camera from the widened box, the direction, the depth range and the window scale.
    static void FitLight(const ShadowBox& box, const qvMathVec& direction, float nearDistance, float farDistance,
                         float windowScale, ShadowLightFit& out);
    // The drawn ground's triangles (three points each, lifted) as a list of their own in the receive batch.
    void WriteDrawnTriangles(const qvMathVec* vertices, int32_t count);
    // The height-map receivers: each group of 6 vertices (a cell's two triangles) a quad of the strip,
    // lifted; nothing for 3 vertices or fewer. The quads written.
    static int32_t WriteHeightMapQuads(const qvMathVec* vertices, int32_t count, float lift, float* positions,
                                       uint16_t* indices);
    // The road receivers: a triangle facing away from the light collapsed to the origin, any other lifted
    // along its normal (on its upper side, whatever its winding). The vertices written (a multiple of 3).
    static int32_t WriteRoadTriangles(const qvMathVec* vertices, int32_t count, const qvMathVec& light, float lift,
                                      float* positions, uint16_t* indices);

    static Shadow*& Current() {
        static Shadow* current = nullptr;
        return current;
    }

    ShadowSettings settings;
    qvMathVec focusPoint{};
    ShadowBox worldBox;
    ShadowBox cockpitBox;
    ShadowCasterEntry worldCasters[kShadowWorldCasters];
    int32_t worldCasterCount = 0;
    int32_t worldCastersDrawn = 0;
    ShadowCasterEntry cockpitCasters[kShadowCockpitCasters];
    int32_t cockpitCasterCount = 0;
    int32_t cockpitCastersDrawn = 0;
    Sector* nearAreas[kShadowNearAreas] = {};
    int32_t nearAreaCount = 0;
    ShadowReceiverEntry worldReceivers[kShadowWorldReceivers];
    int32_t worldReceiverCount = 0;
    int32_t worldReceiversDrawn = 0;
    ShadowReceiverEntry cockpitReceivers[kShadowCockpitReceivers];
    int32_t cockpitReceiverCount = 0;
    int32_t cockpitReceiversDrawn = 0;
    qvRenderHelperBatch receiveBatch;
    qvMathVec staging[kShadowStagingVertices];
    int32_t heightMapVerticesUsed = 0;
    int32_t roadVerticesUsed = 0;
    ShadowLightFit worldLight;
    ShadowLightFit cockpitLight;
    bool enabled = true;
    bool framePending = false;
    bool carRegistered = false;
    bool wideHeightMapBox = false;
    bool explicitFocus = false;
    bool interiorLighting = false;
    bool ready = false;

    // Materials: 25 plain, 25 skinned and 25 car-quad casters and the cockpit caster; the receivers world
    // plain, world skinned, height map, cockpit plain and cockpit skinned.
    static constexpr int32_t kCasterMaterials = 3 * kShadowWorldCasters + 1;
    static constexpr int32_t kReceiverMaterials = 5;
    enum ReceiverKind : int32_t { kWorldPlain, kWorldSkinned, kHeightMap, kCockpitPlain, kCockpitSkinned };
    ShadowMaterial casterMaterials[kCasterMaterials];
    ShadowMaterial receiverMaterials[kReceiverMaterials];

private:
    bool Build();
    void Release();
    void ResetFrame();
    void FillCasterEntry(int32_t index, qvRenderInstance* instance, float distance, float weight);
    void FitWorldLight();
    void FitCockpitLight();
    void PoseLightPass(int32_t passIndex, const ShadowLightFit& fit, const ShadowBox& box, float nearDistance,
                       float farDistance);
    bool OfferCockpitReceiver(qvRenderInstance* instance);
    void OfferCockpitHierarchy(qvRenderInstanceNode* root, const qvRenderInstanceNode* skipped);
    void ListNearAreas();
    void BuildReceiverGeometry();
    void BuildRoadReceivers();
    void CollectWorldReceivers();
    void WriteReceiverParameters(const ShadowLightFit& fit, int32_t first, int32_t count, float targetWidth);
    void PostCasters(qvRenderScene& pass);
    bool passesOn = false;
    bool cockpitPassesOn = false;
};
