#pragma once
// "Service : Render": configures and starts the render library, makes the device at the screen size,
// builds the 76 frame passes (one renderer scene each, drawn in table order every frame), feeds the
// renderer its per-frame constants, follows the weather's lighting, and offers the game its switches:
// detail level, video mode, brightness, pass enables, clear colours and three hook lists. The two
// overlay scenes a mode's fade quad is pushed into are the passes "Before2D" and "After2D".

#include <cstdint>

#include "frame/GFrameHost.h"
#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderEffect.h"
#include "qvRender/qvRenderHook.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRenderConfig.h"
#include "render/qvRenderHelper.h"
#include "world/GSWeather.h"
#include "world/WeatherLightingDesc.h"

class qvRenderModel;
class qvRenderObject;
class qvRenderTarget;

// The display modes of the adapter, as the options screens list them.
constexpr int32_t kRenderDisplayModesMax = 128;
struct GSRenderDisplayModes {
    int32_t count = 0;
    qvRenderDisplayMode modes[kRenderDisplayModesMax];
};

constexpr int32_t kDefaultScreenWidth = 640;   // when the settings give no resolution
constexpr int32_t kDefaultScreenHeight = 480;
constexpr int32_t kRenderMinSurfaceEdge = 900; // the renderer's largest surface is never smaller
constexpr uint32_t kRenderArenaSlack = 10240;  // bytes added to the library's own figure

constexpr int32_t kRenderPassCount = 76;
constexpr int32_t kRenderPassNameSize = 32;
constexpr int32_t kRenderClearRecordCount = 21;  // C0..C20
constexpr int32_t kRenderSlotCount = 8;          // bits of the slot mask
constexpr int32_t kRenderFrameConstants = 32;
constexpr uint32_t kRenderStateNoBlur = 0x20;  // no blur effect is on: the blur passes can be skipped

// Passes other code names.
enum GSRenderPassIndex : int32_t {
    kPassNoiseCompS = 0,
    kPassOceanNMap = 4,
    kPassAvatarFront0 = 5,
    kPassAvatarBack0 = 14,
    kPassHudMap = 23,
    kPassEnvMapMini = 30,
    kPassOcclusion = 33,
    kPassBack = 34,
    kPassBack2D = 35,
    kPassPreNear = 36,
    kPassNearOpaque = 40,
    kPassNearNoFog = 41,
    kPassVegetPrePass = 42,
    kPassNear = 43,
    kPassNearOpaqCA = 44,
    kPassNearCA = 45,
    kPassSun = 48,
    kPassFakeDofPP = 49,
    kPassFakeDof = 50,
    kPassCarCompo = 55,
    kPassHelmet = 64,
    kPassCockpitCompo = 69,
    kPassSunHalo = 70,
    kPassSunDazzle = 71,
    kPassSpotMap2D = 72,
    kPassBefore2D = 73,
    kPass2D = 74,
    kPassAfter2D = 75,
};

// Scene flag bit of NEAR cleared while NEAR_OPAQ_CA draws.
constexpr uint32_t kPassFlagNearOpaque = 0x20;

// The target sets the passes draw into (four target pointers each). The targets are made by the main
// target code; until a set is filled its passes draw to the back buffer.
enum GSRenderTargetSet : int32_t {
    kSetNoiseComposite,
    kSetNoiseAssembleS,
    kSetNoiseAssembleF,
    kSetOceanNMap,
    kSetAvatarFront0,
    kSetAvatarBack0 = kSetAvatarFront0 + 9,
    kSetHudMap = kSetAvatarBack0 + 9,
    kSetShadow,
    kSetCockpitShadow,
    kSetEnvMap,
    kSetEnvMapMini,
    kSetSunEyeLum,
    kSetSunDazzleCoeff,
    kSetMsaa,
    kSetCaA,
    kSetCaB,
    kSetCaB2,
    kSetMain,
    kSetSunDs64,
    kSetBackBuffer,
    kRenderTargetSetCount,
};

// Textures and targets of the frame, and the effect nodes that down-sample and back them up.
enum GSRenderSunTarget : int32_t {
    kSunDs64,
    kSunDs16,
    kSunDs4,
    kSunRealLum,
    kSunEyeLum,
    kSunEyeLumBk,
    kSunDazzleCoeff,
    kSunDazzleCoeffBk,
    kSunTargetCount,
};
enum GSRenderNoiseTarget : int32_t {
    kNoiseComposite,
    kNoiseAssembleF,
    kNoiseAssembleS,
    kOceanNMap,
    kNoiseTargetCount,
};
enum GSRenderEffectNode : int32_t {
    kNodeSceneSource,
    kNodeSceneDown,      // "DownSample4X"
    kNodeEyeSource,
    kNodeEyeBackup,      // "SunEyeLumBk"
    kNodeDazzleSource,
    kNodeDazzleBackup,   // "SunDazzleBk"
    kNodeLumSource,
    kNodeDown1,
    kNodeDown2,
    kNodeDown3,          // "SunDownSample"
    kNodeComposeSource,
    kNodeCompose,        // the main picture onto the back buffer
    kEffectNodeCount,
};
// Edge of sun target i: 64, then 16, 4, 1, 1, ...
uint32_t GSRenderSunTargetSize(int32_t index);

struct GSRenderTargets {
    qvRenderHelperTexture mainRTwM;
    qvRenderHelperTexture scnDown4;
    qvRenderHelperTexture mainRT;
    qvRenderTarget* msaa = nullptr;       // "RT_MAIN_MSAA"
    qvRenderTarget* main = nullptr;
    qvRenderTarget* caA = nullptr;
    qvRenderTarget* caB = nullptr;
    qvRenderTarget* scnDown4Target = nullptr;
    qvRenderTarget* backBuffer = nullptr;  // the device's, not ours to delete
    qvRenderHelperRenderTarget sun[kSunTargetCount];
    qvRenderHelperRenderTarget noise[kNoiseTargetCount];
    qvRenderEffect* nodes[kEffectNodeCount] = {};
};

enum GSRenderViewKind : uint32_t {
    kViewScreen = 0,
    kViewWorld = 1,
};

// One entry of the pass table, filled once at Init.
struct GSRenderPassEntry {
    qvRenderScene* scene = nullptr;
    qvRenderCamera* camera = nullptr;
    qvRenderViewportClear* clear = nullptr;
    qvRenderTarget** targets = nullptr;  // four target pointers; null slots draw to the back buffer
    uint32_t flags = 0;
    char name[kRenderPassNameSize] = {};
    qvRenderScene* shared = nullptr;     // the scene whose lists this pass draws
    uint32_t viewKind = kViewScreen;
    uint32_t enabledAtStart = 0;
    qvRenderGroup* lights = nullptr;
    uint8_t passByte = 0;
};

// A light record of a light set: colour terms the lighting code reads.
constexpr int32_t kRenderLightTerms = 3;
class GSRenderLight : public qvRenderSceneObject {
public:
    int32_t GetType() const override { return kRenderLightObjectType; }
    static constexpr int32_t kRenderLightObjectType = 3;
    qvMathVec terms[kRenderLightTerms] = {};
};

// A light set: a render group and the lights it holds from set-up to release.
constexpr int32_t kRenderLightsPerSet = 2;
struct GSRenderLightSet {
    qvRenderGroup group;
    GSRenderLight lights[kRenderLightsPerSet];
    int32_t count = 0;
};

constexpr int32_t kHookContextVideoMode = 0;
constexpr int32_t kHookContextDetailLevel = 3;
constexpr int32_t kHookContextFrame = 4;

// The quad pushed last into an overlay pass, and the pushes counted.
struct GSRenderOverlayScene {
    int32_t pass = kPass2D;
    GOverlayQuad head;
    uint32_t pushCount = 0;
};

class GSRender : public GService, public CWeatherListener {
public:
    const char* GetName() override { return "Service : Render"; }
    // Configures and starts the library (the device is made with it), builds and sets up the passes,
    // joins the weather's listeners. False when the library or the device fails: the start stops.
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Term() override;

    // The weather's blended lighting, turned into the description the passes take.
    void OnLightingChanged(const WeatherConfig& blend) override;
    void OnWeatherChanged(const WeatherLightingDesc& desc);
    void UpdateWindConstants();

    // Level 0..2 (others ignored): LOD factor and far distance; hooks only when the level changed.
    void SetDetailLevel(int32_t level);
    void UpdateLodFactor(float angleOfView);
    // Full screen only (a window keeps everything, true). False when the device cannot be reset: the
    // old mode is put back, or the service is no longer ready when even that fails.
    bool ChangeVideoMode(int32_t width, int32_t height, int32_t refresh, int32_t multisample, bool floatingPoint);
    // The display page's mode: the device is reset to it in a window as in full screen (the back buffer
    // takes the size). True at once while mode changes are locked; false as ChangeVideoMode.
    bool SetDisplayMode(int32_t width, int32_t height, int32_t refresh, int32_t antiAlias, bool hdr);
    bool displayModeLocked = false;

    void SetPassEnabled(int32_t pass, bool on);
    // The HUD minimap's target: the "RT HUD MAP" pass draws into it while one is set, and is off without
    // one (its empty target slot would be the back buffer). The pass's scene takes the map's batches;
    // once drawn, the target is resolved into its texture.
    void SetHudMapTarget(qvRenderTarget* target);
    qvRenderScene& HudMapScene() { return scenes[kPassHudMap]; }
    void SetAllPassesEnabled(bool on);
    // Colours as red, green, blue, alpha in 0..1, into the clear records' clear colour.
    void SetClearColour(const float colour[4]);
    void SetBackColour(const float colour[4]);
    void SetNearFar(float nearValue, float farValue);
    void SetCockpitNearFar(float nearValue, float farValue);
    void ApplyNearFar() { SetNearFar(nearWorld, farWorld); }
    // The game camera of this frame (origin-relative) becomes the renderer's current camera; the level
    // of detail follows its field of view.
    void SetCurrentCamera(const qvRenderCamera& camera);
    const qvRenderCamera& GetCurrentCamera() const { return mainCamera; }

    int32_t AllocSlot();
    void FreeSlot(int32_t index);

    static void AddHook(qvRenderHookList& list, qvRenderHook* hook);
    static void RemoveHook(qvRenderHookList& list, qvRenderHook* hook);
    static bool CallHooks(qvRenderHookList& list);

    void WaitReady();
    bool IsHdrSupported() const;
    bool CanMultisample(bool floatingPoint, int32_t multisample) const;
    int32_t GetHdrMode() const { return renderingMode; }
    int32_t GetMultisample() const { return multisampleSetting; }
    bool GetDisplayModes(GSRenderDisplayModes* out) const;
    void SetBrightness(bool useDefault, float level);
    // The far-plane corners of the camera's view (recomputed once per camera and view a frame) and its
    // position. False without a camera.
    bool GetFrustumCorners(const qvRenderCamera* camera, const qvRenderView* view, qvMathVec* origin,
                           qvMathVec corners[4]);

    // Material classification of loaded materials ("MAT." records) and their first layer.
    // Classes 0..44, 45 for none; groups 0 and 1 get the default blend block. ApplyClass stores the class
    // in the material's class word (nothing for null).
    static int32_t ClassifyMaterial(const qvRenderModel& material);
    static int32_t ClassifyLayer(const qvRenderObject& layer, uint8_t* material);
    static void ApplyClass(const qvRenderModel* material);
    static void InitBlendDefaults(uint8_t* material);
    static uint64_t GetClassMask(int32_t group);  // bit n for class n; 0 outside groups 0..3
    // The first mesh of the layer for the families that keep a detail mesh while byte 0x1c is set.
    static uint8_t* GetLayerMesh(const char* name, const qvRenderObject& layer);

    // Screenshots into the working folder, with the settings of GetScreenshotTools(): a plain shot
    // "MVLR%06d.bmp" / "MVHR%06d.bmp" at the first free number, or cube-map faces "MVCMLR_%d.bmp" /
    // "MVCMHR_%d.bmp" numbered 1 to 6 in turn. False (logged) when nothing was written.
    bool TakeScreenshot(int32_t width, int32_t height);
    // The presented frame, read into the capture texture, as a 24-bit BMP.
    bool WriteBmp(int32_t width, int32_t height, const char* name);
    // n x n sample captures ("HRFB%d") assembled into a picture n times as wide and high.
    bool WriteHighResBmp(int32_t width, int32_t height, const char* name);
    // The assembly alone, from the n x n sample files of a width x height capture; the sample files are
    // left for the caller to remove. A sample file that cannot be read removes the partial output.
    static bool AssembleHighResBmp(int32_t width, int32_t height, int32_t n, const char* name);
    bool HasCaptureTexture() const { return capture.bitmap != nullptr; }

    // Puts the quad at the head of its overlay pass, under the render-list mutex.
    void PushOverlay(GOverlayScene scene, const GOverlayQuad& quad);

    void SetNoBlur(bool on) { stateWord = on ? (stateWord | kRenderStateNoBlur) : (stateWord & ~kRenderStateNoBlur); }
    uint32_t stateWord = 0;
    qvRenderScene* Scene(int32_t pass) { return pass >= 0 && pass < kRenderPassCount ? &scenes[pass] : nullptr; }
    // Whether the pass table's scenes are set up (from Init to Term).
    bool PassesBuilt() const { return passesBuilt; }
    // The stencil's mask bits that passes mark pixels with: the lowest of the eight that is free, taken
    // (-1 when none is), and a bit given back.
    int32_t AllocMaskBit();
    void FreeMaskBit(int32_t bit);
    const GSRenderPassEntry& Pass(int32_t pass) const { return passTable[pass]; }
    bool IsReady() const { return ready; }

    GSRenderVideoSettings video;  // written by the configuration's video commands
    GSRenderOverlayScene interfaceOverlay{kPassAfter2D, {}, 0};
    GSRenderOverlayScene worldOverlay{kPassBefore2D, {}, 0};
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;

    qvRenderHookList videoModeHooks{kHookContextVideoMode, nullptr};
    qvRenderHookList detailLevelHooks{kHookContextDetailLevel, nullptr};
    qvRenderHookList frameHooks{kHookContextFrame, nullptr};

    // View distances and levels of detail.
    float nearWorld = 0.8f;
    float farWorld = 40000.0f;
    float farScaled = 40000.0f;
    float nearCinematic = 0.1f;
    float farCinematic = 40.0f;
    int32_t detailLevel = 2;
    float globalLodFactor = 1.0f;
    float fovVsLodFactor = 1.0f;
    float fovVsLodFactorStart = 0.4f;
    float fovVsLodFactorEnd = 0.1f;
    bool fovVsLodOn = true;
    float dbgLodFactor = 1.0f;
    float lineMipBias = -1.5f;
    float hmBeginFadeDist = 100.0f;
    float hmFadeLength = 3000.0f;
    float shaderAnimSpeed = 0.1f;
    float shaderAnimCap = 100.0f;
    float gustArgument = 0.001f;
    float gustScale = 0.015f;
    float gustCap = 200.5f;
    float shaderTime = 0.0f;
    float shaderTimeParams[4] = {};  // the shader clock as four float parameters
    float frameConstants[kRenderFrameConstants] = {};
    bool forceDumpTexture = false;      // the texture page's switch, kept beside the frame constants
    qvMathVec lighting[kWeatherLightingVectors];

    uint8_t slotMask = 0;
    int32_t multisampleSetting = 0;
    int32_t renderingMode = 0;          // 1: floating-point main targets
    bool sceneCopyRead = false;         // the HDR luminance measure reads the quarter-size scene copy
    int32_t previousRenderingMode = 0;

    qvRenderViewportClear clears[kRenderClearRecordCount];
    qvRenderViewportClear spareClear;   // the back-colour record no pass uses
    qvRenderTarget* targetSets[kRenderTargetSetCount][kRenderSceneTargets] = {};

private:
    // Everything Init made: the passes, the targets, the hooks given out and the library with its arena.
    void ReleaseLibrary();
    void BuildPassTable();
    bool SetupPasses();
    bool ResetVideoMode(int32_t width, int32_t height, int32_t refresh, int32_t multisample, bool floatingPoint);
    void ReleaseAll();
    void PlaceCameras();
    void SetClearRecords();
    void SetLightSets();
    bool CreateMainTargets();
    void ReleaseMainTargets();
    bool CreateSunTargets();
    void ReleaseSunTargets();
    bool CreateEffects();
    void WireEffects();
    void ReleaseEffects();
    void WatchSunOutputs(bool on);
    void RunSunEffectsForReaders();
    void RunSceneCopyForReaders();
    bool sceneCopyInMode = false;  // the rendering mode makes the quarter-size scene copy

public:
    // The main, sun, noise and ocean targets and the effect nodes (GSRender_targets.cpp).
    GSRenderTargets targets;

private:

    bool ready = false;
    bool passesBuilt = false;
    uint8_t maskBits = 0;  // the stencil bits handed out
    uint8_t* arena = nullptr;
    qvRenderScene scenes[kRenderPassCount];
    GSRenderPassEntry passTable[kRenderPassCount];
    qvRenderCamera mainCamera;
    qvRenderCamera screenCamera;
    qvRenderCamera helmetCamera;
    qvRenderCamera envMapBackCamera;
    qvRenderCamera envMapCamera;
    qvRenderCamera envMapSpareCamera;
    qvRenderCamera reflectionCamera;
    qvRenderCamera shadowCamera;
    qvRenderCamera cockpitShadowCamera;
    qvRenderCamera avatarFrontCamera;
    qvRenderCamera avatarBackCamera;
    GSRenderLightSet worldLights;
    GSRenderLightSet backLights;
    GSRenderLightSet lights2D;
    GSRenderLightSet avatarFrontLights;
    GSRenderLightSet avatarBackLights;
    GSRenderLightSet envMapLights;
    qvRenderTexture capture;         // "LOADBUFF", only while a shot is taken
    uint8_t* captureImage = nullptr;
    const qvRenderCamera* frustumCamera = nullptr;
    const qvRenderView* frustumView = nullptr;
    qvMathVec frustumOrigin;
    qvMathVec frustumCorners[4];
};

GSRender& GetRenderService();

// 24-bit BMP files: the 54-byte headers, rows of 3 bytes a pixel padded to 4 bytes, bottom row first.
constexpr uint32_t kBmpHeaderSize = 54;
constexpr uint32_t kBmpInfoHeaderSize = 40;
constexpr int32_t kBmpPixelsPerMetre = 2850;
uint32_t GSRenderBmpRowBytes(int32_t width);
// The headers of a width x height picture (positive height: bottom-up rows).
void GSRenderBmpHeader(uint8_t out[kBmpHeaderSize], int32_t width, int32_t height);
// The file of a frame given as width x height 4-byte pixels (B, G, R, A), top row first.
bool GSRenderBuildBmp(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* out, uint64_t outSize);
uint64_t GSRenderBmpFileSize(int32_t width, int32_t height);

// The class word of a "MAT." record, written by the classification.
constexpr uint32_t kMaterialClassWord = 0x00;
constexpr int32_t kMaterialClassNone = 45;
constexpr int32_t kMaterialClassGroups = 4;
