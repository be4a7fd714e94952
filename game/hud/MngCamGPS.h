#pragma once
// "MngCamGPS": the world's look while the map camera flies between the street and space. While the map
// camera is the current camera it follows the camera's altitude A: by altitude bands above the fixed
// view's altitude H0 it switches the world's sector, area and whole-world levels and their streaming;
// it fades the sky dome out below the Close view's altitude, blends the sea's parameter block towards
// the map look, places the sea's clip plane, scrolls the star field's noise window, spins the globe in
// the Space view and steers the radial blur during view changes. When the map camera is not current it
// puts the sky dome and the sea back once, on the frame it stops being current, and leaves them to
// their owners after. Published while it lives (MngCamGPSInstance); the map view sets its switches.
// Main thread only.

#include <cstdint>
#include <vector>

#include "frame/MngBase.h"
#include "hud/MapSeaClip.h"
#include "hud/MapSpaceBackground.h"
#include "qvMath/qvMathTypes.h"

class CCameraGPS;
struct WeatherConfig;
class World;

constexpr int32_t kMapOceanBlockSize = 16;
constexpr float kMapOceanDefaultBlock[kMapOceanBlockSize] = {0.25f, 64.0f, 0.01f, 0.001f, 0.001f, 0.001f,
                                                             0.01f, 1.0f,  1.0f,  0.1f,   0.25f,  0.25f,
                                                             0.8f,  1.0f,  0.1f,  2.0f};
constexpr float kMapOceanDetail[6] = {0.01f, 0.001f, 0.0016f, 0.0004f, 0.0001f, 0.000005f};
constexpr float kMapSectorBand = 2000.0f;     // above H0: the sectors hide, their streaming stops
constexpr float kMapAreaBand = 15000.0f;      // the areas hide, their streaming stops
constexpr float kMapWorldBand = 300000.0f;    // nothing of the world is drawn
constexpr float kMapClipBand = 2000.0f;       // the sea's clip plane shows up to H0 + this
constexpr float kMapStarFadeIn = 200000.0f;   // S0 = H4 + this
constexpr float kMapStarFadeOut = 1000000.0f; // S1 = S0 + this
constexpr float kMapIdleSpin = 1.5707964f;    // degrees per second
constexpr float kMapSpinInput = 5.0f * 3.14159265f;
constexpr float kMapBlurPeak = 30.0f;
constexpr float kMapLevelOfDetail = 0.000006f;
constexpr float kMapWorldLevelOfDetail = 0.000001f;
constexpr float kMapNoiseWidth = 0.05f;
constexpr float kMapNoiseSpeed = 0.01f;
constexpr float kMapStarFieldContrast = 0.35f;
constexpr int32_t kSpaceNoiseSize = 512;
constexpr char kMapBlurMask[] = "rblurmaskmap";
constexpr char kWorldBlurMask[] = "rblurmask";

// Which of the world's levels show and stream.
struct MapWorldLevels {
    bool sectors = true;
    bool areas = true;
    bool world = true;
    bool streamSectors = true;
    bool streamAreas = true;
};

// The map camera's figures the manager reads each frame.
struct MapCameraState {
    bool current = false;        // the map camera is the current camera
    int32_t view = 0;            // target view (0 fixed, 1 Space ... 5 Close)
    int32_t previousView = 0;
    bool inTransition = false;
    float progress = 0.0f;       // of the transition, 0..1
    float altitude = 0.0f;       // A
    float heights[6] = {};       // H0 (fixed) .. H5 (Space)
    qvMathVec focusOnScreen{0.5f, 0.5f, 0.0f, 1.0f};  // the focus point projected, 0..1
    bool SpaceInvolved() const { return view == 1 || (previousView == 1 && inTransition); }
};

class MngCamGPS : public MngBase {
public:
    MngCamGPS();
    ~MngCamGPS() override;
    const char* GetName() override { return "MngCamGPS"; }
    // Builds the "SpaceNoise" texels, the star field and the fade quad, and copies the sea's block.
    void Init() override;
    // The altitude bands once, when the map camera is current.
    void Enter() override;
    void Update(float dt, float t) override;
    // The star field (behind the world, from H4 up while Space is involved) and the fade quad.
    void Draw() override;
    void Leave() override;
    void Exit() override;

    // The world's levels at a height above H0.
    static MapWorldLevels AltitudeBand(float aboveH0);
    // Into [-180, 180].
    static float WrapHeading(float degrees);
    // The globe's spin from the two rotation inputs (each 0..1); the idle spin without input.
    static float SpinRate(float a, float b);
    // The radial blur's strength at a transition's progress.
    static float BlurStrength(float progress);
    // The sky dome's alpha at altitude A.
    static float SkyDomeAlpha(float altitude, float h0, float h1);
    // 16-bit noise texels from the C generator: rand() / 32767 x 65535.
    static void FillSpaceNoise(std::vector<uint16_t>& texels);

    // One frame from the map camera's figures (Update reads them from the camera service).
    void Step(float dt, const MapCameraState& camera);
    // The world's levels and streaming for the camera's altitude, with the switches.
    MapWorldLevels BandsFor(const MapCameraState& camera) const;
    void ApplyBands(const MapCameraState& camera);
    // The noise window's scroll.
    void ScrollNoise(float dt);
    // The sea's block and detail for the camera (the map camera current).
    void BlendOcean(const MapCameraState& camera);
    // The weather's lighting blended towards the configuration "MAP" by f (the map camera's altitude
    // between H0 and H1): the fog colour, the sun's three colours and direction, the ambient colour.
    static void BlendTowardsMap(WeatherConfig& lighting, const WeatherConfig& map, float f);
    // Every world level shown and streaming again.
    void RestoreWorld();

    // The sky dome and the sea were set by the map this frame: while its camera is current, and on the
    // frame it stops being current (both shown again).
    bool lookOwned = false;
    float oceanBlock[kMapOceanBlockSize] = {};
    float mapOceanColours[4] = {};  // the map look's four values the block blends towards
    float oceanFade = 1.0f;         // the sea's fade, 1 - f
    bool oceanVisible = true;
    float clipPlane[4] = {};        // the sea's clip plane, in clip space
    uint8_t clipPlaneShown = 0;
    MapSeaClip seaClip;             // hands the plane to the render lists (installed by Init)
    float skyAlpha = 1.0f;
    bool skyShown = true;
    float blurStrength = 0.0f;
    float blurCentre[2] = {0.5f, 0.5f};
    const char* blurMask = kWorldBlurMask;
    float heading = 0.0f;           // degrees, written to the camera in the Space view
    float starAlpha[2] = {1.0f, 1.0f};
    bool starFieldDrawn = false;    // the star field was posted this frame
    std::vector<uint16_t> spaceNoise;
    float noiseStart = 0.0f;
    float noiseWidth = kMapNoiseWidth;
    float noiseSpeed = kMapNoiseSpeed;
    uint8_t spaceBackground = 1;
    uint8_t altitudeBands = 0;
    uint8_t forceSectorStreaming = 0;
    uint8_t forceFullDetail = 0;
    uint8_t restoreWorldOnExit = 0;
    uint8_t justLeftMap = 1;
    uint8_t clipPlaneActive = 0;
    // The fade quad over the sky: queued by a frame that blended the sea, in the map's fade colour
    // (zero until something sets it) with alpha f x 255.
    bool fadeQueued = false;
    float fadeAlpha = 0.0f;
    uint8_t mapFadeColour[3] = {};
    bool spaceInvolved = false;  // the last frame's camera, as Draw reads it
    MapSpaceBackground space;
    float starFadeIn = 0.0f;   // S0
    float starFadeOut = 0.0f;  // S1
    // The sea's level and wave height the clip plane is placed from, and the view-projection it goes
    // through (the renderer's current camera and the main scene's projection, read by Update).
    float seaLevel = 0.0f;
    float waveHeight = 0.0f;
    qvMathMatrix viewProjection{};

private:
    static MapCameraState ReadCamera(CCameraGPS* camera);
    void PlaceClipPlane(float g);
    void ApplyToWorld(World& world, const MapWorldLevels& levels);
    void ApplySky();
    void ReadSea();
    void ReadViewProjection();
    void ApplyOcean();
    static void OnLighting(WeatherConfig& lighting);
};

MngCamGPS* MngCamGPSInstance();
