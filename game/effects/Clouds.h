#pragma once
// "Clouds": the cloud layer of the open world. One flat cone of 66 vertices centred on the viewer (its
// apex 5000 above the eye, its ring 60000 across at 5000 below), textured with the slow noise layer
// ("FAKE_PCLOUDS"), scrolled by the wind and shaped by its shader from the weather's cover, sharpness
// and opacifier, fading out with the distance from the eye. The layer is posted into the sky pass
// ("BACK") each frame; its material's class draws it after the sky dome and before the sky objects.
// Published as the current cloud layer while it lives.

#include <cstdint>

#include "frame/MngBase.h"
#include "qvRender/qvRenderMaterial.h"
#include "render/qvRenderHelper.h"
#include "world/GSWeather.h"

struct WeatherConfig;

constexpr char kCloudsBatchName[] = "MngCloudsPlane";
constexpr char kCloudsTextureName[] = "FAKE_PCLOUDS";
constexpr int32_t kCloudsRingSteps = 64;
constexpr int32_t kCloudsVertices = kCloudsRingSteps + 2;  // the apex, the ring and the ring's first again
constexpr float kCloudsApexHeight = 5000.0f;
constexpr float kCloudsRingHeight = -5000.0f;
constexpr float kCloudsRingRadius = 60000.0f;
constexpr uint16_t kCloudsShaderClass = 17;
constexpr uint32_t kCloudsShapeParameter = 62;  // cover, sharpness, -1/L, (S + L)/L
constexpr uint32_t kCloudsOpacityParameter = 78;  // opacifier, then the emissive colour
constexpr int32_t kCloudsParameterFloats = 4;
// The fade's slope sent for a fade length of 0: a step at the fade's start.
constexpr float kCloudsStepSlope = 1.0e6f;

class Clouds : public MngBase, public CWeatherListener {
public:
    Clouds();
    ~Clouds() override;
    const char* GetName() override { return "Clouds"; }
    void Update(float dt, float t) override;
    void Init() override;
    void Enter() override;
    void Draw() override;
    void Leave() override {}
    void Exit() override;

    void OnLightingChanged(const WeatherConfig& values) override;

    // The cone about the eye with the current offsets, into the batch (the batch's matrix is the eye's
    // translation): the apex, then the ring of 65 vertices whose last repeats its first.
    void BuildCone();
    // The two shader parameters from the current values.
    void WriteParameters();
    // An offset that left (-1, 1] brought back by its integer part; exactly -1 and 1 stay.
    static float WrapOffset(float x);
    // The fade's slope and offset (-1/L, (S + L)/L); a length of 0 makes a step at S.
    static void FadeTerms(float start, float length, float& slope, float& offset);
    // The colour as the vertices carry it: alpha, red, green, blue from the high byte down.
    static uint32_t PackColour(const float colour[4]);

    static Clouds*& Current() {
        static Clouds* current = nullptr;
        return current;
    }

    qvRenderHelperBatch batch;
    qvRenderMaterialBank material;
    uint8_t* materialImage = nullptr;
    uint8_t* materialBody = nullptr;  // the installed material the batch draws with
    bool draw = true;
    float windU = 0.0f;
    float windV = 0.0f;
    float offsetU = 0.0f;
    float offsetV = 0.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool ready = false;
    float windSpeedLimit = 5.0f;
    float windSpeedFactor = 0.001f;
    float cover = 0.5f;
    float sharpness = 0.05f;
    float opacifier = 0.0f;
    float fadeAlphaStart = 1000.0f;
    float fadeAlphaLength = 1000.0f;
    float scaleU = 3.0f;
    float scaleV = 3.0f;
    float emissive = 1.0f;
    uint8_t* parameter0 = nullptr;
    uint8_t* parameter1 = nullptr;

private:
    bool BuildMaterial();
    void ReleaseMaterial();
    void BindNoise();
};
