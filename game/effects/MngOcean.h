#pragma once
// "MngOcean": the sea around the island. Each frame a 32 x 32 grid is spread over the part of the sea
// plane that the camera sees (a projected grid: the camera's frustum cut by the plane gives the range a
// projector raised above the water covers) and drawn in the main pass with the sea's own shaders: a deep
// colour under the sky it reflects, weighted by a fresnel term of the ocean settings (the FXO_* commands)
// and rippled by the ocean bank's "detail" normals. The reflection is the scene "SEAREF_F": the sky dome
// and the cloud layer seen from the eye mirrored in the sea plane, drawn into the ocean resource's
// "RefMapOcean" at the head of the frame and read back through the reflection texture matrix. The sea
// surface marks a stencil bit of its own (reserved while the manager lives): the world's shore and foam
// materials, and the waves, draw only over it; the world's wave ("vague") and lake ("Lac") materials draw
// the river bank's, whose layers scroll each frame. Nothing is built, updated or drawn unless the game
// script switched the ocean on ("OCEANENABLED"). Published as the current ocean while it lives.

#include <cstdint>

#include "effects/TypedResource.h"
#include "frame/MngBase.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderer.h"
#include "qvRender/qvRenderResource.h"
#include "qvSys/qvSysMutex.h"
#include "render/qvRenderHelper.h"

class COceanResource;
class qvRenderTarget;
class qvRenderTexture;

constexpr float kOceanSeaHeight = -1.8f;
constexpr int32_t kOceanGridSide = 32;
constexpr int32_t kOceanGridVertices = kOceanGridSide * kOceanGridSide;  // 1,024
constexpr int32_t kOceanGridIndices = (kOceanGridSide - 1) * (2 * kOceanGridSide + 2);  // 2,046
constexpr int32_t kOceanPlanePointsMax = 20;  // 12 edge crossings and 8 corners at most
constexpr float kOceanFrustumWiden = 1.1f;    // the frustum box, ten percent wider than the screen
constexpr float kOceanPlaneEpsilon = 0.0001f;
constexpr char kOceanBatchName[] = "Ocean0";
constexpr uint16_t kOceanListWaterSea = 14;
constexpr uint32_t kOceanShadingParameter = 187;  // specular and mix weights, reflection, fresnel
constexpr uint32_t kOceanEyeParameter = 62;       // the eye
constexpr uint32_t kOceanSkyParameter = 78;       // the sky's tint and the time
constexpr uint32_t kOceanReflectionParameter = 189;  // the reflection texture matrix (vertex side)
constexpr uint32_t kOceanSurfaceParameter = 222;     // normal-map scales, origin terms, attenuations
constexpr int32_t kOceanLayers = 3;                  // the reflection, the normal map, the detail normals
constexpr char kOceanFarSceneName[] = "SEAREF_F";
constexpr uint32_t kOceanReflectionSceneFlags = 0x20;
constexpr int32_t kOceanWaveLayers = 3;

// One scrolling layer of the water materials: its texture offset, moved by its speed each second (never
// wrapped), and its weight.
struct OceanWaveLayer {
    float offset[2];
    float speed[2];
    float weight;
};

// The layers of the wave ("vague") or lake ("Lac") materials: two scales and three scrolling layers.
struct OceanWaterLayers {
    float scales[2];
    OceanWaveLayer layers[kOceanWaveLayers];
    // Each layer's offsets moved by its speed x dt.
    void Advance(float dt);
    // Into a 64-byte parameter block: (scale 0, scale 1, 0, 0), then each layer's (offset u, offset v,
    // weight, 0).
    void Write(uint8_t* block) const;
};

constexpr OceanWaterLayers kOceanWaveSet{{0.00875f, 0.00625f},
                                         {{{0.0f, 0.0f}, {0.09f, 0.035f}, 13.29f},
                                          {{0.0f, 0.0f}, {0.074f, 0.067f}, 0.8f},
                                          {{0.0f, 0.0f}, {-0.04f, 0.15f}, 1.01f}}};
constexpr OceanWaterLayers kOceanLakeSet{{0.0f, 0.000625f},
                                         {{{0.0f, 0.0f}, {-0.035f, -0.09f}, 13.4f},
                                          {{0.0f, 0.0f}, {0.074f, 0.067f}, 0.8f},
                                          {{0.0f, 0.0f}, {-0.04f, 0.09f}, 0.5f}}};

class MngOcean : public MngBase, public CRenderSettingsListener {
public:
    MngOcean();
    ~MngOcean() override;
    const char* GetName() override { return "MngOcean"; }
    void Update(float dt, float t) override;
    void Init() override;
    void Enter() override {}
    void Draw() override;
    void Leave() override {}
    void Exit() override;
    // Context 2 (the ocean resource made its reflection targets again): the new "RefMapOcean" is bound
    // into the ocean's first layer and the wave material's second slot, and becomes the reflection
    // scene's target. Always true.
    bool OnRenderSettingsChanged(int32_t context) override;

    // The water materials of a world model and its material image: the waves ("vague") draw the river's
    // wave material and the lakes ("Lac") its clone (their own without one); with `stencil` the shore
    // ("Bord_blanc") and the foam ("Ecume") draw only where the sea surface marked its stencil bit.
    // Nothing without a ready ocean.
    void BindWaterMaterials(qvRenderObjectBank& model, const qvRenderMaterialBank& materials, bool stencil);
    // A sector's model just installed (on the loading worker): its water materials to the current ocean.
    static void BindSectorModel(qvRenderObjectBank& model, const qvRenderMaterialBank& materials);
    // The stencil states that keep a material to the pixels the sea surface marked with `bit`.
    static void TestSeaStencil(uint8_t* body, int32_t bit);
    // The sea surface's: `bit` written wherever it is drawn.
    static void MarkSeaStencil(uint8_t* body, int32_t bit);

    // The projected grid for a camera and its projection (depth 0 to 1): false when no part of the sea
    // plane is in view. Fills the range matrix and the grid's vertices.
    bool ComputeGrid(const qvRenderCamera& camera, const qvMathMatrix& projection);
    // The points where the frustum box's twelve edges cross a horizontal plane of height `s`, in the
    // edges' order, then the box's corners that lie on it; their number.
    static int32_t PlanePoints(const qvMathVec corners[8], float s, qvMathVec out[kOceanPlanePointsMax]);
    // The projector's eye: the camera's, raised to `minimum` above the sea when it is lower (from below
    // the floor plane, by twice its depth more).
    static qvMathVec ProjectorEye(const qvMathVec& eye, float floorHeight, float seaHeight, float minimum);
    // Where the projector looks: between the forward ray's crossing of the grid plane and the point
    // `distance` ahead set on the plane, by how steeply the camera looks up or down.
    static qvMathVec ProjectorTarget(const qvMathVec& eye, const qvMathVec& forward, float gridHeight, float distance);
    // The grid's triangle strip: 31 rows of 32 pairs, each row joined to the next by two repeats.
    static void FillStripIndices(uint16_t* out);
    // The first shading block from the ocean settings: (specular power, 2a/(a+b), 2b/(a+b), 0),
    // (reflection colour, reflection map weight), (fresnel bias, 1 - bias, fresnel power, 0).
    static void ShadingBlock(float out[12]);
    // The second shading block: (normal-map scales LR and HR, reflection blurriness, 0), (1.4796402e-05,
    // 1.8084491e-05, the world origin's x and z), (blurriness, fresnel and normal attenuations, 0).
    static void SurfaceBlock(float originX, float originZ, float out[12]);
    // The reflection camera of `source`: its field of view and aspect, its eye mirrored in the plane of
    // height `sea` and its forward and up vectors with their heights negated.
    static void MirrorCamera(const qvRenderCamera& source, float sea, qvRenderCamera& out);
    // Where a world point lands in the reflection texture: view x projection x the texture bias
    // (x' = 0.5 x + 0.5, y' = -0.5 y + 0.5).
    static void ReflectionTextureMatrix(const qvMathMatrix& view, const qvMathMatrix& projection, qvMathMatrix& out);
    // The reflection scenes' clear colour: effect parameters 10 to 13 as red, green, blue and alpha bytes
    // (x 255 + 0.5, clamped, truncated).
    static void ReflectionClearColour(uint8_t out[4]);

    // The ocean's blend value of the renderer (clamped to [0, 1]): how much of the sea's shading shows.
    static void SetOceanBlend(float value);
    static float& OceanBlend() {
        static float blend = 1.0f;
        return blend;
    }

    static MngOcean*& Current() {
        static MngOcean* current = nullptr;
        return current;
    }

    float seaHeight = kOceanSeaHeight;
    float amplitude = 0.0f;
    float gridHeight = kOceanSeaHeight;
    float floorHeight = kOceanSeaHeight;
    bool ready = false;
    bool visible = true;
    bool inView = false;
    float minProjectorHeight = 10.0f;
    float virtualTargetDistance = 80.0f;
    qvMathMatrix range;
    qvMathVec projectorEye;
    int32_t planePointCount = 0;
    float vertices[kOceanGridVertices][3] = {};
    qvRenderHelperBatch batch;
    qvRenderMaterialBank material;
    uint8_t* materialImage = nullptr;
    uint8_t* materialBody = nullptr;
    uint8_t* shading = nullptr;
    uint8_t* eyeBlock = nullptr;
    uint8_t* skyBlock = nullptr;
    uint8_t* reflectionBlock = nullptr;
    uint8_t* surfaceBlock = nullptr;
    float time = 0.0f;
    qvRenderCamera farCamera;
    qvRenderViewportClear farClear;
    qvRenderTarget* farTargets[kRenderSceneTargets] = {};
    qvRenderScene farScene;
    bool farSceneSet = false;
    bool listening = false;
    int32_t stencilBit = -1;          // the render service's mask bit the sea surface marks
    OceanWaterLayers waveLayers = kOceanWaveSet;
    OceanWaterLayers lakeLayers = kOceanLakeSet;
    qvRenderModel waveMaterial;       // the river model's first material
    uint8_t* waveLayerBlock = nullptr;  // their per-object layer parameters, null without one
    uint8_t* lakeLayerBlock = nullptr;

private:
    static COceanResource& Resource();
    bool BuildMaterial();
    bool SetupReflection();
    void BindLayer(int32_t slot, const qvRenderTexture* texture);
    void SetupWaterMaterials();
    void BindWaveReflection();
    void UpdateWaterLayers(float dt);
    void BindLoadedSectors();
    // Held while the current ocean, its readiness and its water materials change, and while a sector's
    // model is bound from the loading worker.
    static qvSysMutex& WaterLock();
    void UpdateReflection(const qvRenderCamera& camera);
    void Release();
    void FillBatch();
};
