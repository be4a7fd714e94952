#pragma once
// "SunFlare": the sun and its glare. A core and a halo sprite on the sun's screen position, and a dazzle
// that brightens the whole picture while the viewer looks into the sun. How much of the sun shows is
// measured on the device each frame: a marker square is drawn at the sun's position against the
// scene's depth, its on-screen part is copied and reduced to one luminance, an eye luminance follows it
// with a delay and a dazzle coefficient drawn from it is added over the screen. Seven screen quads,
// each posted into its own pass of the render service. Nothing is built, updated or drawn unless the
// game script switched the sun on ("SUNENABLED"). Published as the current sun while it lives.

#include <cstdint>

#include "frame/MngBase.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderMaterial.h"
#include "render/qvRenderHelper.h"
#include "world/GSWeather.h"

struct WeatherConfig;

enum SunFlareQuad : int32_t {
    kSunQuadHalo,
    kSunQuadCore,
    kSunQuadMarker,
    kSunQuadExtract,
    kSunQuadEyeLum,
    kSunQuadDazzle,
    kSunQuadApply,
    kSunQuadCount,
};

constexpr float kSunDistance = 1500.0f;         // the sun drawn this far from the eye, against SUNDIR
constexpr float kSunBehindViewer = -100000.0f;  // the screen position of a sun behind the viewer
constexpr int32_t kSunQuadVertices = 4;
constexpr int32_t kSunParameterFloats = 4;
constexpr uint32_t kSunParameterId = 62;
constexpr uint32_t kSunTintParameterId = 78;  // the sprites' emissive colour
constexpr float kSunDazzleGain = 2.0f;  // the dazzle parameter's last term
constexpr float kSunMarkerShrinkPixels = 2.0f;
constexpr float kSunMarkerDepth = 0.999f;  // the quads' depth in screen units: just before the far plane
constexpr float kSunRealFrameTimeMax = 1.0f;

// The on-screen part of the marker: where it lands in the reduced target (s, t) and what it reads of the
// marker's target (cx, cy), all in texture space.
struct SunExtractRect {
    float s0, s1, t0, t1;
    float cx0, cx1, cy0, cy1;
};

class SunFlare : public MngBase, public CWeatherListener {
public:
    SunFlare();
    ~SunFlare() override;
    const char* GetName() override { return "SunFlare"; }
    void Update(float dt, float t) override;
    void Init() override;
    void Enter() override;
    void Draw() override;
    void Leave() override {}
    void Exit() override;

    void OnPeriodChanged(int32_t period) override;
    void OnLightingChanged(const WeatherConfig& values) override;
    // The render targets were made again: the marker's picture is bound into the extract material anew.
    bool OnRenderTargetsChanged();

    // The sun's position in normalised device coordinates; (-100000, -100000) behind the viewer.
    qvMathVec GetSunScreenPosition() const { return screen; }
    void GetSunPixelPosition(int32_t& x, int32_t& y) const;
    int32_t GetMarkerPixelSize() const;

    // The sun's world position for an eye, and its screen position through a view and a projection.
    static qvMathVec SunPosition(const qvMathVec& eye, const qvMathVec& sunDirection);
    static qvMathVec ScreenPosition(const qvMathVec& world, const qvMathMatrix& view, const qvMathMatrix& projection);
    // The marker's half width and height in texture space for a back buffer (a = height / width).
    void MarkerHalfSize(int32_t width, int32_t height, float& hw, float& hh) const;
    static SunExtractRect ExtractRect(float u, float v, float hw, float hh, int32_t width, int32_t height);
    // The core's and the halo's textures for the weather's period p (the next period's in the second
    // layer; a halo without a name shows the core's picture).
    void SetSunTextures(int32_t period);
    // The seven quads for this frame, in texture space of a width x height back buffer.
    void BuildQuads(int32_t width, int32_t height);
    void WriteParameters(float dt, float realFrameTime, float blend);

    static SunFlare*& Current() {
        static SunFlare* current = nullptr;
        return current;
    }

    bool ready = false;
    qvRenderHelperBatch batches[kSunQuadCount];
    qvRenderMaterialBank materials[kSunQuadCount];
    uint8_t* materialImages[kSunQuadCount] = {};
    uint8_t* materialBodies[kSunQuadCount] = {};
    uint8_t* parameters[kSunQuadCount] = {};
    uint8_t* tints[kSunQuadCount] = {};
    float coreModulator[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float haloModulator[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float coeffSizeHalo = 0.0f;
    float coeffSizeSun = 0.0f;
    float markerSize = 0.1f;
    qvMathVec sunDirection{0.0f, -1.0f, 0.0f, 0.0f};
    qvMathVec sunPosition{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec screen{kSunBehindViewer, kSunBehindViewer, 0.0f, 0.0f};
    bool visible = true;
    float coreDecreaseSpeed = 10.5f;
    float dazzleDecreaseSpeed = 0.5f;
    float dazzleThreshold = 0.5f;
    float minHaloSizeFactor = 0.0f;
    float emissive = 1.0f;
    // The names the core and halo layers were last given (current period, next period).
    char coreNames[2][kWeatherImageNameSize] = {};
    char haloNames[2][kWeatherImageNameSize] = {};

private:
    bool BuildMaterials();
    void ReleaseAll();
    void BindTargets();
    bool Active() const;
};
