#pragma once
// The world renderers whose variables the tuning pages bind: the road network, the water bodies (ocean,
// river, lake) and the shadows. Only the variables live here until those renderers are built; each is
// published while it exists (null otherwise), and the pages of an absent renderer stay empty.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

// The road network's colour components, in the order the tuning page lists them: highway (unlocked red,
// green, blue, locked red, green, blue), second highway, street.
constexpr int32_t kRoadColourComponents = 18;
struct RoadNetworkRenderer {
    int32_t colours[kRoadColourComponents] = {0, 0, 255, 40, 40, 40, 0, 100, 255, 60, 60, 60, 0, 200, 255, 80, 80, 80};
    qvMathVec cameraPosition;   // where the network was last built around
    qvMathVec viewerPosition;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    int32_t entityCount = 0;
};

constexpr int32_t kWaterUVLayers = 3;
struct WaterUVLayer {
    float speedTransX = 0.0f;
    float speedTransY = 0.0f;
    float scale = 1.0f;
};

// A river or a lake.
struct WaterLayer {
    float attenPerturb = 0.0f;
    float attenFresnel = 0.0f;
    float fresnelBias = 0.0f;
    float fresnelScale = 0.0f;
    float fresnelPow = 0.0f;
    float refraction[3] = {};
    float alphaFix = 0.0f;  // the lake's
    WaterUVLayer uvLayers[kWaterUVLayers];
};

struct OceanRecord {
    float reflBluriness = 0.0f;
    float specPower = 0.0f;
    float height = 0.0f;
    float nmapScaleLR = 1.0f;
    float nmapScaleHR = 1.0f;
    float nmapHeight = 0.1f;
    float attenBluriness = 0.0f;
    float attenFresnel = 0.0f;
    float attenNormal = 0.0f;
    float fresnelBias = 0.0f;
    float fresnelPower = 0.0f;
    float matSpecular[3] = {};
    float reflection[3] = {};
    bool on = true;
    int32_t visible = 1;
    int32_t fillMode = 0;
    float minProjectorHeight = 0.0f;
    float virtualTargetDistance = 0.0f;
};

struct WaterRenderer {
    OceanRecord ocean;
    WaterLayer river;
    WaterLayer lake;
};

struct ShadowRenderer {
    bool enabled = true;
    float groundOffset = 0.0f;
    float intensity = 0.5f;
    float frontPlane = 0.0f;
    float backPlane = 100.0f;
    float frustumScale = 1.0f;
    float minSunAngle = 10.0f;
    float cockpitIntensity = 0.5f;
    float cockpitZBias = 0.0f;
    float cockpitFrontPlane = 0.0f;
    float cockpitBackPlane = 3.0f;
    float cockpitFrustumScale = 1.0f;
    float cockpitMinSunAngle = 10.0f;
    float planeAlpha = 0.5f;
};

RoadNetworkRenderer* GetRoadNetworkRenderer();
void PublishRoadNetworkRenderer(RoadNetworkRenderer* renderer);
WaterRenderer* GetWaterRenderer();
void PublishWaterRenderer(WaterRenderer* renderer);
ShadowRenderer* GetShadowRenderer();
void PublishShadowRenderer(ShadowRenderer* renderer);
