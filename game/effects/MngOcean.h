#pragma once
// "MngOcean": the sea around the island. Each frame a 32 x 32 grid is spread over the part of the sea
// plane that the camera sees (a projected grid: the camera's frustum cut by the plane gives the range a
// projector raised above the water covers) and drawn in the main pass with the sea's own shaders: a deep
// colour under the reflection colour of the ocean settings (the FXO_* commands), weighted by a fresnel
// term and tinted by the weather's sky. Nothing is built, updated or drawn unless the game script
// switched the ocean on ("OCEANENABLED"). Published as the current ocean while it lives.

#include <cstdint>

#include "frame/MngBase.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderMaterial.h"
#include "render/qvRenderHelper.h"

class qvRenderCamera;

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
constexpr uint32_t kOceanSkyParameter = 78;       // the sky's tint

class MngOcean : public MngBase {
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

private:
    bool BuildMaterial();
    void Release();
    void FillBatch();
};
