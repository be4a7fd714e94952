// The frame passes: the 76-entry pass table, the records it points to (cameras, clear records, target
// sets, light sets) and their set-up as renderer scenes appended in table order, so that the renderer
// draws them in that order every frame.

#include <algorithm>
#include <cstdio>

#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "render/GSRenderLocal.h"

namespace {

// Resolves a constant list of rows into this object's pass entries, turns those into scenes, and
// then adjusts single passes while the game runs. BuildPassTable has to run first: SetupPasses
// follows the pointers it stores, and adds sharing, masks, depth ranges and fog once the scenes
// exist. The later setters write straight into the same scenes, clear records, lights and cameras,
// so a change to one shared record or camera reaches each pass that points at it. ReleaseAll takes
// lights and scenes down again but leaves the entries as they are, ready for another SetupPasses.
enum CameraId : uint8_t {
    kCamMain,
    kCamScreen,
    kCamHelmet,
    kCamEnvBack,
    kCamEnv,
    kCamReflection,
    kCamShadow,
    kCamCockpitShadow,
    kCamAvatarFront,
    kCamAvatarBack,
};

// The values index the lightSets array in BuildPassTable, so both must keep the same order.
// kLightsNone stands for a null entry there, and SetupPasses then adds no light group to the
// scene.
enum LightId : uint8_t {
    kLightsNone,
    kLightsWorld,
    kLightsBack,
    kLights2D,
    kLightsAvatarFront,
    kLightsAvatarBack,
    kLightsEnvMap,
};

// Negative because 0 is a valid pass index.
constexpr int8_t kNoShare = -1;

// One pass as plain data. Cameras, clear records, targets and lights are given as indices, since
// the objects they name are members of GSRender and have no address until BuildPassTable resolves
// them.
struct PassRow {
    const char* name;
    CameraId camera;
    // Several rows may name the same record, and they then share its colour: record 8 serves
    // BACK2D, REFLECT and NEAR among others.
    uint8_t clear;  // C0..C20
    int32_t targets;
    uint32_t flags;
    // A row index, written partly as a bare number (39, 50, 52, 54, 60, 65). Inserting or removing
    // a row shifts the rows behind it, so these numbers have to be moved along. The source may
    // come later in the table: REFLECT PRE PASS is row 38 and draws the lists of row 39.
    int8_t shares;  // the pass whose lists this one draws
    GSRenderViewKind view;
    // Only the state at set-up; SetPassEnabled changes the scene and never this value.
    uint8_t on;
    LightId lights;
};

constexpr GSRenderViewKind S = kViewScreen;
constexpr GSRenderViewKind W = kViewWorld;

// clang-format off
constexpr PassRow kPassRows[kRenderPassCount] = {
    {"NOISE_COMP_S", kCamScreen, 6, kSetNoiseComposite, 0x00, kNoShare, S, 1, kLightsNone},
    {"NOISE_ASS_S", kCamScreen, 6, kSetNoiseAssembleS, 0x00, kNoShare, S, 1, kLightsNone},
    {"NOISE_COMP_F", kCamScreen, 6, kSetNoiseComposite, 0x00, kNoShare, S, 1, kLightsNone},
    {"NOISE_ASS_F", kCamScreen, 6, kSetNoiseAssembleF, 0x00, kNoShare, S, 1, kLightsNone},
    {"OCEAN_NMAP", kCamScreen, 6, kSetOceanNMap, 0x00, kNoShare, S, 1, kLightsNone},
    {"AVT LR FRONT 0", kCamAvatarFront, 19, kSetAvatarFront0 + 0, 0x00, kNoShare, S, 0, kLightsAvatarFront},
    {"AVT LR FRONT 1", kCamAvatarFront, 19, kSetAvatarFront0 + 1, 0x00, kNoShare, S, 0, kLightsAvatarFront},
    {"AVT LR FRONT 2", kCamAvatarFront, 19, kSetAvatarFront0 + 2, 0x00, kNoShare, S, 0, kLightsAvatarFront},
    {"AVT LR FRONT 3", kCamAvatarFront, 19, kSetAvatarFront0 + 3, 0x00, kNoShare, S, 0, kLightsAvatarFront},
    {"AVT LR FRONT 4", kCamAvatarFront, 19, kSetAvatarFront0 + 4, 0x00, kNoShare, S, 0, kLightsAvatarFront},
    {"AVT LR FRONT 5", kCamAvatarFront, 19, kSetAvatarFront0 + 5, 0x00, kNoShare, S, 0, kLightsAvatarFront},
    {"AVT LR FRONT 6", kCamAvatarFront, 19, kSetAvatarFront0 + 6, 0x00, kNoShare, S, 0, kLightsAvatarFront},
    {"AVT LR FRONT 7", kCamAvatarFront, 19, kSetAvatarFront0 + 7, 0x00, kNoShare, S, 0, kLightsAvatarFront},
    {"AVT LR FRONT 8", kCamAvatarFront, 19, kSetAvatarFront0 + 8, 0x00, kNoShare, S, 0, kLightsAvatarFront},
    {"AVT LR BACK 0", kCamAvatarBack, 20, kSetAvatarBack0 + 0, 0x00, kNoShare, S, 0, kLightsAvatarBack},
    {"AVT LR BACK 1", kCamAvatarBack, 20, kSetAvatarBack0 + 1, 0x00, kNoShare, S, 0, kLightsAvatarBack},
    {"AVT LR BACK 2", kCamAvatarBack, 20, kSetAvatarBack0 + 2, 0x00, kNoShare, S, 0, kLightsAvatarBack},
    {"AVT LR BACK 3", kCamAvatarBack, 20, kSetAvatarBack0 + 3, 0x00, kNoShare, S, 0, kLightsAvatarBack},
    {"AVT LR BACK 4", kCamAvatarBack, 20, kSetAvatarBack0 + 4, 0x00, kNoShare, S, 0, kLightsAvatarBack},
    {"AVT LR BACK 5", kCamAvatarBack, 20, kSetAvatarBack0 + 5, 0x00, kNoShare, S, 0, kLightsAvatarBack},
    {"AVT LR BACK 6", kCamAvatarBack, 20, kSetAvatarBack0 + 6, 0x00, kNoShare, S, 0, kLightsAvatarBack},
    {"AVT LR BACK 7", kCamAvatarBack, 20, kSetAvatarBack0 + 7, 0x00, kNoShare, S, 0, kLightsAvatarBack},
    {"AVT LR BACK 8", kCamAvatarBack, 20, kSetAvatarBack0 + 8, 0x00, kNoShare, S, 0, kLightsAvatarBack},
    {"RT HUD MAP", kCamScreen, 16, kSetHudMap, 0x00, kNoShare, S, 0, kLightsNone},
    {"RT SHADOW CLR", kCamShadow, 17, kSetShadow, 0x20, kNoShare, S, 0, kLightsNone},
    {"RT SHADOW", kCamShadow, 18, kSetShadow, 0x00, kNoShare, S, 0, kLightsNone},
    {"RT SHADOW COCKPIT CLR", kCamCockpitShadow, 17, kSetCockpitShadow, 0x20, kNoShare, S, 0, kLightsNone},
    {"RT SHADOW COCKPIT", kCamCockpitShadow, 18, kSetCockpitShadow, 0x00, kNoShare, S, 0, kLightsNone},
    {"ENVMAP BACK", kCamEnvBack, 14, kSetEnvMap, 0x20, kPassBack, W, 0, kLightsBack},
    {"ENVMAP", kCamEnv, 15, kSetEnvMap, 0x00, kNoShare, W, 0, kLightsEnvMap},
    {"ENVMAP MINI", kCamScreen, 15, kSetEnvMapMini, 0x00, kNoShare, S, 0, kLightsNone},
    {"SUN_COMPUTE_EYE_LUM", kCamScreen, 9, kSetSunEyeLum, 0x00, kNoShare, S, 1, kLightsNone},
    {"SUN_COMPUTE_DAZZLE_COEFF", kCamScreen, 9, kSetSunDazzleCoeff, 0x00, kNoShare, S, 1, kLightsNone},
    {"OCCLUSION", kCamMain, 7, kSetMsaa, 0x60, kNoShare, W, 1, kLightsNone},
    {"BACK", kCamMain, 7, kSetMsaa, 0x20, kNoShare, W, 1, kLightsBack},
    {"BACK2D", kCamScreen, 8, kSetMsaa, 0x20, kNoShare, S, 1, kLightsBack},
    {"PRE_NEAR", kCamMain, 4, kSetMsaa, 0x20, kPassNear, W, 0, kLightsWorld},
    {"CLEAR_ZSTENCIL", kCamMain, 5, kSetMsaa, 0x20, kNoShare, W, 1, kLightsNone},
    {"REFLECT PRE PASS", kCamReflection, 8, kSetMsaa, 0x29, 39, W, 0, kLightsWorld},
    {"REFLECT", kCamReflection, 8, kSetMsaa, 0x21, kNoShare, W, 0, kLightsWorld},
    {"NEAR_OPAQUE", kCamMain, 8, kSetMsaa, 0x20, kPassNear, W, 1, kLightsWorld},
    {"NEAR_NO_FOG", kCamMain, 8, kSetMsaa, 0x20, kNoShare, W, 1, kLightsWorld},
    {"VEGET PRE PASS", kCamMain, 8, kSetMsaa, 0x28, kPassNear, W, 1, kLightsWorld},
    {"NEAR", kCamMain, 8, kSetMsaa, 0x20, kNoShare, W, 1, kLightsWorld},
    {"NEAR_OPAQ_CA", kCamMain, 1, kSetCaA, 0x20, kPassNearCA, W, 0, kLightsWorld},
    {"NEAR_CA", kCamMain, 0, kSetCaA, 0x00, kNoShare, W, 0, kLightsWorld},
    {"NEAR_COMPO", kCamScreen, 0, kSetMsaa, 0x30, kNoShare, S, 0, kLightsNone},
    {"NEAR_AFTER_CA", kCamMain, 0, kSetMsaa, 0x20, kNoShare, W, 1, kLightsWorld},
    {"SUN", kCamScreen, 0, kSetMsaa, 0x20, kNoShare, S, 1, kLightsNone},
    {"FAKEDOF PP", kCamMain, 0, kSetMain, 0x28, 50, W, 0, kLightsWorld},
    {"FAKEDOF", kCamMain, 0, kSetMain, 0x20, kNoShare, W, 0, kLightsWorld},
    {"CARPLAYER PP", kCamMain, 0, kSetMain, 0x28, 52, W, 1, kLightsWorld},
    {"CARPLAYER", kCamMain, 0, kSetMain, 0x00, kNoShare, W, 1, kLightsWorld},
    {"CARPLAYER PP_CA", kCamMain, 1, kSetCaB, 0x28, 54, W, 0, kLightsWorld},
    {"CARPLAYER_CA", kCamMain, 0, kSetCaB, 0x00, kNoShare, W, 0, kLightsWorld},
    {"CARCOMPO", kCamScreen, 0, kSetMain, 0x10, kNoShare, S, 0, kLightsNone},
    {"OCCLUSION_COCKPIT", kCamMain, 0, kSetCaB2, 0x60, 60, W, 1, kLightsNone},
    {"SUNMARKER", kCamScreen, 1, kSetCaB2, 0x00, kNoShare, S, 1, kLightsNone},
    {"SUN_COMPUTE_REAL_LUM", kCamScreen, 9, kSetSunDs64, 0x00, kNoShare, S, 1, kLightsNone},
    {"PARTICLES", kCamMain, 0, kSetMain, 0x30, kNoShare, W, 1, kLightsWorld},
    {"COCKPIT", kCamMain, 10, kSetMain, 0x20, kNoShare, W, 1, kLightsWorld},
    {"COCKPIT AVT PP", kCamMain, 12, kSetMain, 0x28, 60, W, 1, kLightsWorld},
    {"COCKPIT AVATAR", kCamMain, 12, kSetMain, 0x20, 60, W, 1, kLightsWorld},
    {"POST COCKPIT", kCamMain, 12, kSetMain, 0x20, kNoShare, W, 0, kLightsWorld},
    {"HELMET", kCamHelmet, 11, kSetMain, 0x00, kNoShare, W, 1, kLightsWorld},
    {"COCKPIT CA", kCamMain, 3, kSetCaB, 0x20, kNoShare, W, 0, kLightsWorld},
    {"COCKPIT AVT PP CA", kCamMain, 0, kSetCaB, 0x28, 65, W, 0, kLightsWorld},
    {"COCKPIT AVATAR CA", kCamMain, 0, kSetCaB, 0x20, 65, W, 0, kLightsWorld},
    {"HELMET CA", kCamHelmet, 0, kSetCaB, 0x00, kNoShare, W, 0, kLightsWorld},
    {"COCKPIT COMPO ", kCamScreen, 0, kSetMain, 0x10, kNoShare, S, 0, kLightsNone},
    {"SUN_HALO", kCamScreen, 0, kSetBackBuffer, 0x20, kNoShare, S, 1, kLightsNone},
    {"SUN_DAZZLE", kCamScreen, 0, kSetBackBuffer, 0x20, kNoShare, S, 1, kLightsNone},
    {"SpotMap2D", kCamScreen, 13, kSetBackBuffer, 0x20, kNoShare, S, 1, kLights2D},
    {"Before2D", kCamScreen, 13, kSetBackBuffer, 0x20, kNoShare, S, 1, kLights2D},
    {"2D", kCamScreen, 13, kSetBackBuffer, 0x20, kNoShare, S, 1, kLights2D},
    {"After2D", kCamScreen, 13, kSetBackBuffer, 0x20, kNoShare, S, 1, kLights2D},
};
// clang-format on

// Clear records: colour (ARGB) and flags; records without a colour keep the constructed 0.
struct ClearRow {
    // Read by SetArgb from the top byte down as alpha, red, green, blue.
    uint32_t colour;
    uint32_t flags;
};
constexpr uint32_t kBlack = 0xFF000000;
// The position in this list is the number used in the clear column of the pass rows, so records
// can be appended but not reordered without changing the rows.
constexpr ClearRow kClearRows[kRenderClearRecordCount] = {
    {0, 0},          {kBlack, 1},     {0, 7},          {kBlack, 3},     {kBlack, 6},     {kBlack, 2},
    {0, 0},          {kBlack, 7},     {0, 0},          {kBlack, 1},     {0, 2},          {0, 0},
    {0, 0},          {0, 6},          {0xFF2B512B, 7}, {0, 0},          {0xFF5E3C1C, 7}, {0xFFFFFFFF, 7},
    {0, 0},          {0xFF7F7F7F, 7}, {0xFF7F7F7F, 7},
};
constexpr uint32_t kClearConstructedFlags = 7;

constexpr float kPi = 3.14159265358979f;
constexpr float kSunNear = 1.0f;
constexpr float kSunFar = 100.0f;
constexpr float kCockpitNear = 0.1f;
constexpr float kCockpitFar = 3.0f;
constexpr float kAvatarViewWidth = 0.6f;
// The avatar cameras look level from a height of 0.85, so a view 1.8 high, centred there, spans
// heights from -0.05 to 1.75.
constexpr float kAvatarViewHeight = 1.8f;
constexpr float kAvatarEyeHeight = 0.85f;
constexpr float kMainEyeDistance = 200.0f;
// Fog until the weather's first notification: linear, sky blue, 0 to 12500.
constexpr float kFogColour[3] = {100.0f / 255.0f, 147.0f / 255.0f, 201.0f / 255.0f};
constexpr float kFogEnd = 12500.0f;
constexpr float kFogLast = 1.0f;
// The first two terms of the second 2D light; SetLightSets writes them and the weather does not
// touch them.
constexpr float k2DLightTerms[2][4] = {{0.8f, 0.8f, 0.8f, 1.0f}, {0.4f, 0.4f, 0.4f, 1.0f}};

// Stores the bytes in the order red, green, blue, alpha, which differs from the packed order. For
// 0xFF5E3C1C the record receives 0x5E, 0x3C, 0x1C, 0xFF. The clear flags are left alone.
void SetArgb(qvRenderViewportClear& record, uint32_t argb) {
    record.colour[0] = static_cast<uint8_t>(argb >> 16);
    record.colour[1] = static_cast<uint8_t>(argb >> 8);
    record.colour[2] = static_cast<uint8_t>(argb);
    record.colour[3] = static_cast<uint8_t>(argb >> 24);
}

// Expects red, green, blue, alpha in the record's own order. The clamp comes before the conversion
// because a value outside 0 to 1 would not fit a byte; adding 0.5 rounds to nearest, so 0.5 gives
// 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to 255.
void SetFloatColour(qvRenderViewportClear& record, const float colour[4]) {
    for (int32_t i = 0; i < 4; ++i) {
        record.colour[i] = static_cast<uint8_t>(std::clamp(colour[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    }
}

// Expects six floats: three of colour, then start, end and last. Both the set-up values and the
// weather's use this layout, so a change to it must be made in SetupPasses and OnLightingChanged
// too.
void SetFog(qvRenderScene& scene, const float* values) {
    scene.fog.mode = kRenderFogLinear;
    std::copy(values, values + 3, scene.fog.colour);
    scene.fog.start = values[3];
    scene.fog.end = values[4];
    scene.fog.last = values[5];
}

}  // namespace

// Fills the entries with pointers only and touches no scene, so it can run before any target or
// scene exists. The pointers lead into this object, which therefore must stay at its address while
// the table is in use.
void GSRender::BuildPassTable() {
    // Indexed by CameraId, so the order here must match the enum; a camera out of place would
    // silently give its passes another view.
    qvRenderCamera* cameras[] = {&mainCamera,   &screenCamera,   &helmetCamera,        &envMapBackCamera,
                                 &envMapCamera, &reflectionCamera, &shadowCamera,      &cockpitShadowCamera,
                                 &avatarFrontCamera, &avatarBackCamera};
    qvRenderGroup* lightSets[] = {nullptr,          &worldLights.group,      &backLights.group,
                                  &lights2D.group,  &avatarFrontLights.group, &avatarBackLights.group,
                                  &envMapLights.group};
    for (int32_t i = 0; i < kRenderPassCount; ++i) {
        const PassRow& row = kPassRows[i];
        GSRenderPassEntry& entry = passTable[i];
        entry = GSRenderPassEntry{};
        entry.scene = &scenes[i];
        entry.camera = cameras[row.camera];
        entry.clear = &clears[row.clear];
        // The entry refers to the set rather than to the targets in it, which lets SetupPasses
        // create the main targets after the table is built and still before the scenes receive
        // their sets.
        entry.targets = targetSets[row.targets];
        entry.flags = row.flags;
        // A name longer than the entry's buffer is cut short and still ends in a zero.
        snprintf(entry.name, sizeof entry.name, "%s", row.name);
        // Takes only the address of the source scene; the lists themselves are joined in
        // SetupPasses, when both scenes have been set up.
        entry.shared = row.shares == kNoShare ? nullptr : &scenes[row.shares];
        entry.viewKind = row.view;
        entry.enabledAtStart = row.on;
        entry.lights = lightSets[row.lights];
        entry.passByte = 0;
    }
}

// Gives the cameras usable starting values. The main camera gets a 90 degree field of view and a
// place 200 units from the origin, which SetCurrentCamera later replaces.
void GSRender::PlaceCameras() {
    const qvRenderer& renderer = qvRenderGetRenderer();
    // The renderer's own size wins; the stored one fills in while the renderer reports 0 or less.
    // Width and height are chosen separately.
    const int32_t width = renderer.ScreenWidth() > 0 ? renderer.ScreenWidth() : screenWidth;
    const int32_t height = renderer.ScreenHeight() > 0 ? renderer.ScreenHeight() : screenHeight;
    // A height of 0 would divide by zero, so the aspect falls back to 1. A 1920 x 1080 screen
    // gives about 1.78.
    const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    const qvMathVec up{0.0f, 1.0f, 0.0f, 0.0f};
    mainCamera.SetProjection(kPi * 0.5f, aspect);
    mainCamera.SetFromEyeTarget(qvMathVec{0.0f, 0.0f, kMainEyeDistance, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f},
                                &up);
    // The camera's own field of view is handed back, so only the aspect changes.
    screenCamera.SetProjection(screenCamera.fov, aspect);
    const qvMathVec avatarTarget{0.0f, kAvatarEyeHeight, 0.0f, 1.0f};
    avatarFrontCamera.SetProjection(avatarFrontCamera.fov, 1.0f);
    // The two avatar cameras stand one unit away on opposite sides of the same target, at its
    // height, so they see the figure from the front and from behind.
    avatarFrontCamera.SetFromEyeTarget(qvMathVec{0.0f, kAvatarEyeHeight, 1.0f, 1.0f}, avatarTarget, &up);
    avatarBackCamera.SetProjection(avatarBackCamera.fov, 1.0f);
    avatarBackCamera.SetFromEyeTarget(qvMathVec{0.0f, kAvatarEyeHeight, -1.0f, 1.0f}, avatarTarget, &up);
}

// Starts each record afresh, so colours given earlier through SetClearColour or SetBackColour are
// lost when the passes are set up again.
void GSRender::SetClearRecords() {
    for (int32_t i = 0; i < kRenderClearRecordCount; ++i) {
        clears[i] = qvRenderViewportClear{};
        SetArgb(clears[i], kClearRows[i].colour);
        clears[i].clearFlags = kClearRows[i].flags;
    }
    // No pass row can name this record, as it lies outside the clears array; SetBackColour colours
    // it along with the others.
    spareClear = qvRenderViewportClear{};
    spareClear.clearFlags = kClearConstructedFlags;
}

// Puts the lights into the groups that the scenes will hold. Nothing here checks for lights
// already added, so ReleaseAll belongs between two runs.
void GSRender::SetLightSets() {
    GSRenderLightSet* sets[] = {&worldLights, &backLights, &lights2D, &avatarFrontLights, &avatarBackLights};
    const int32_t counts[] = {2, 2, 2, 1, 1};
    for (int32_t s = 0; s < 5; ++s) {
        // The count is kept in the set because ReleaseAll removes exactly that many lights; it has
        // to stay equal to the number added here.
        sets[s]->count = counts[s];
        for (int32_t i = 0; i < counts[s]; ++i) {
            sets[s]->group.Add(&sets[s]->lights[i]);
        }
    }
    for (int32_t t = 0; t < 2; ++t) {
        const float* c = k2DLightTerms[t];
        lights2D.lights[1].terms[t] = qvMathVec{c[0], c[1], c[2], c[3]};
    }
    // The ENVMAP pass still gets this group, but with no lights added to it here.
    envMapLights.count = 0;
}

// Keeps going after a failure, so one bad scene does not stop the rest; the result is false if a
// scene, a shared list or the effects failed. The steps after the first loop rely on the scenes
// being set up.
bool GSRender::SetupPasses() {
    // The sun, noise and ocean targets come with the main targets; the effects once the scenes are in
    // the list. Without main targets there are neither.
    const bool mainTargets = CreateMainTargets();
    if (mainTargets) {
        CreateSunTargets();
    }
    PlaceCameras();
    SetClearRecords();
    SetLightSets();
    bool all = true;
    // The order of this loop is the draw order, because each Setup appends its scene to the
    // renderer's list.
    for (GSRenderPassEntry& entry : passTable) {
        qvRenderScene& scene = *entry.scene;
        if (!scene.Setup(entry.camera, entry.clear, entry.targets, entry.flags, entry.name, 0, true, nullptr)) {
            all = false;
            // A failed scene gets no camera in its view and no lights, yet the loops below still
            // treat its entry like the others.
            continue;
        }
        const uint8_t screen = entry.viewKind == kViewScreen ? 1 : 0;
        scene.word = screen;
        scene.byte = screen;
        scene.view.camera = entry.camera;
        if (entry.lights) {
            scene.AddObject(entry.lights);
        }
        scene.passBytes[0] = scene.passBytes[1] = entry.passByte;
    }
    // Writes the flag directly instead of calling SetPassEnabled, which would also change the
    // flags of NEAR when it reached NEAR_OPAQ_CA.
    for (GSRenderPassEntry& entry : passTable) {
        entry.scene->enabled = entry.enabledAtStart != 0 ? 1 : 0;
    }
    // A loop of its own because a source can stand later in the table than the pass that borrows
    // from it: ENVMAP BACK, row 28, draws the lists of BACK, row 34.
    for (GSRenderPassEntry& entry : passTable) {
        if (entry.shared && !entry.scene->ShareObjectList(*entry.shared)) {
            all = false;
        }
    }
    // NEAR_OPAQUE and VEGET PRE PASS draw the object lists of NEAR, so their masks are what sets
    // the three apart. If one mask changes, check the others, or objects may be drawn twice or not
    // at all.
    scenes[kPassNearOpaque].layerMask = kNearOpaqueLists;
    scenes[kPassVegetPrePass].layerMask = kVegetationLists;
    scenes[kPassNear].layerMask = kNearLists;
    // The near group of the faded cars splits their lists as NEAR_OPAQUE and NEAR do.
    scenes[kPassNearOpaqCA].layerMask = kNearOpaqueLists;
    scenes[kPassNearCA].layerMask = kNearLists;
    // The depth ranges are set group by group; a pass found in more than one group ends with the
    // range of the last call, and the world range below comes last.
    for (int32_t pass : kSunPasses) {
        scenes[pass].view.SetNearFar(kSunNear, kSunFar);
    }
    for (int32_t pass : kCockpitPasses) {
        scenes[pass].view.SetNearFar(kCockpitNear, kCockpitFar);
    }
    // Gives the avatar views a fixed size of 0.6 by 1.8 in place of one that follows the screen.
    for (int32_t i = 0; i < kAvatarPassCount; ++i) {
        qvRenderView& view = scenes[kAvatarPassFirst + i].view;
        view.width = kAvatarViewWidth;
        view.height = kAvatarViewHeight;
        // Scales half the width to 1: a point 0.3 to the side lands at 0.3 x 2 / 0.6 = 1, the edge
        // of the picture. The two scales must follow width and height, or the matrix would
        // disagree with the size stored beside it.
        view.matrix[0][0] = 2.0f / kAvatarViewWidth;
        view.matrix[1][1] = 2.0f / kAvatarViewHeight;
    }
    const float fog[kWeatherFogFloats] = {kFogColour[0], kFogColour[1], kFogColour[2], 0.0f, kFogEnd, kFogLast};
    for (int32_t pass : kFoggedPasses) {
        SetFog(scenes[pass], fog);
    }
    // Uses the stored world range, so a range passed to SetNearFar before a new set-up survives
    // only if it was also put in nearWorld and farWorld.
    SetNearFar(nearWorld, farWorld);
    if (mainTargets && !CreateEffects()) {
        all = false;
    }
    // The quarter-size scene copy is what the HDR luminance measure reads: it runs from the first frame
    // when the frame starts in the HDR mode, as after a change into that mode; otherwise it waits for one.
    if (targets.nodes[kNodeSceneDown]) {
        sceneCopyInMode = renderingMode == 1 && IsHdrSupported();
        targets.nodes[kNodeSceneDown]->enabled = sceneCopyInMode ? 1 : 0;
    }
    passesBuilt = true;
    return all;
}

// Goes backwards through the set-up: effects, then the targets, then lights and finally scenes.
// The lights leave their groups while the scenes that hold those groups still exist.
void GSRender::ReleaseAll() {
    ReleaseEffects();
    ReleaseSunTargets();
    ReleaseMainTargets();
    for (GSRenderLightSet* set : {&worldLights, &backLights, &lights2D, &avatarFrontLights, &avatarBackLights,
                                  &envMapLights}) {
        for (int32_t i = 0; i < set->count; ++i) {
            set->group.Remove(&set->lights[i]);
        }
        // With the count at 0, a second ReleaseAll removes no light twice.
        set->count = 0;
    }
    for (qvRenderScene& scene : scenes) {
        scene.Destroy();
    }
    passesBuilt = false;
}

// Changes the scenes of the world passes only and does not store the values in nearWorld or
// farWorld.
void GSRender::SetNearFar(float nearValue, float farValue) {
    for (int32_t pass : kWorldNearFarPasses) {
        scenes[pass].view.SetNearFar(nearValue, farValue);
    }
}

// Copies into mainCamera instead of pointing the passes at the given camera: the pass entries and
// views hold the address of mainCamera, so each pass using it follows at once, and the caller's
// camera need not outlive the call.
void GSRender::SetCurrentCamera(const qvRenderCamera& camera) {
    mainCamera.SetProjection(camera.fov, camera.aspect);
    mainCamera.view = camera.view;
    mainCamera.frame = camera.frame;
    UpdateLodFactor(camera.tanHalf);
}

// Works on its own list of passes, kCockpitNearFarPasses, not on the kCockpitPasses that get the
// starting range in SetupPasses.
void GSRender::SetCockpitNearFar(float nearValue, float farValue) {
    for (int32_t pass : kCockpitNearFarPasses) {
        scenes[pass].view.SetNearFar(nearValue, farValue);
    }
}

// The pass is on exactly while it has a target, and null switches it off. Only the pointer is
// stored, so the target must stay valid until another call replaces it.
void GSRender::SetHudMapTarget(qvRenderTarget* target) {
    targetSets[kSetHudMap][0] = target;
    // The map's target may draw into a multisampled surface of its own: the HUD reads its texture.
    if (target) {
        scenes[kPassHudMap].flags |= kRenderSceneResolve;
    } else {
        scenes[kPassHudMap].flags &= ~kRenderSceneResolve;
    }
    SetPassEnabled(kPassHudMap, target != nullptr);
}

// An index outside the table is reported and ignored. This is the switch to use at run time,
// because it keeps NEAR in step with NEAR_OPAQ_CA; writing the scene's enabled field alone would
// not.
void GSRender::SetPassEnabled(int32_t pass, bool on) {
    QV_GUARD_VOID(g_gameLibrary, pass >= 0 && pass < kRenderPassCount, "GSRender::SetPassEnabled: no pass %d", pass);
    scenes[pass].enabled = on ? 1 : 0;
    // While NEAR_OPAQ_CA is on, NEAR goes without kPassFlagNearOpaque; switching that pass off
    // gives the flag back.
    if (pass == kPassNearOpaqCA) {
        if (on) {
            scenes[kPassNear].flags &= ~kPassFlagNearOpaque;
        } else {
            scenes[kPassNear].flags |= kPassFlagNearOpaque;
        }
    }
}

// Covers the passes below kAllPassesSwitched. Switching on does not restore the starting states of
// the table: passes that start off are turned on too.
void GSRender::SetAllPassesEnabled(bool on) {
    for (int32_t pass = 0; pass < kAllPassesSwitched; ++pass) {
        SetPassEnabled(pass, on);
    }
}

// Finds the records by way of the passes, both ends of the range included. As records are shared,
// a pass outside the range changes colour as well if it names one of the same records.
void GSRender::SetClearColour(const float colour[4]) {
    for (int32_t pass = kClearColourFirstPass; pass <= kClearColourLastPass; ++pass) {
        SetFloatColour(*passTable[pass].clear, colour);
    }
}

void GSRender::SetBackColour(const float colour[4]) {
    // Picked by record number, unlike SetClearColour. Record 6, used by the noise and ocean
    // passes, and record 9, used by the sun's luminance and dazzle computations, are left out and
    // keep their set-up colours.
    constexpr int32_t kBackRecords[] = {0, 1, 2, 3, 4, 5, 7, 8};
    for (int32_t record : kBackRecords) {
        SetFloatColour(clears[record], colour);
    }
    SetFloatColour(spareClear, colour);
}

// The sun light takes the direction, diffuse and specular terms, the ambient light the sun's and the
// global ambient; the fog is linear from start to end. The frame constants keep what they hold.
void GSRender::OnLightingChanged(const WeatherConfig& blend) {
    // Packs the blend into the form OnWeatherChanged takes, so both kinds of notification share
    // one path. The order of the five vectors matters, as OnWeatherChanged splits them between the
    // two world lights by position.
    WeatherLightingDesc desc;
    desc.lighting[0] = blend.sunDirection;
    desc.lighting[1] = blend.sunDiffuseColor;
    desc.lighting[2] = blend.sunSpecularColor;
    desc.lighting[3] = blend.sunAmbientColor;
    desc.lighting[4] = blend.globalAmbientColor;
    const float fog[kWeatherFogFloats] = {blend.fogColor.x, blend.fogColor.y, blend.fogColor.z,
                                          blend.fogStart,   blend.fogEnd,     blend.fogMax};
    std::copy(fog, fog + kWeatherFogFloats, desc.fog);
    // OnWeatherChanged overwrites this range from the description, so the present values are
    // copied in first and come back unchanged; otherwise they would be replaced by whatever the
    // description held.
    std::copy(frameConstants + kFrameWeather, frameConstants + kFrameWeather + kWeatherFrameConstants,
              desc.frameConstants);
    OnWeatherChanged(desc);
}

// Spreads one weather description over the stored lighting, the two world lights, the fogged
// scenes and the frame constants. It works on scenes already set up, since SetupPasses writes its
// own starting fog into the same passes.
void GSRender::OnWeatherChanged(const WeatherLightingDesc& desc) {
    std::copy(desc.lighting, desc.lighting + kWeatherLightingVectors, lighting);
    // The first kRenderLightTerms vectors go to the sun light and the remaining ones to the
    // ambient light.
    std::copy(desc.lighting, desc.lighting + kRenderLightTerms, worldLights.lights[0].terms);
    std::copy(desc.lighting + kRenderLightTerms, desc.lighting + kWeatherLightingVectors,
              worldLights.lights[1].terms);
    for (int32_t pass : kFoggedPasses) {
        SetFog(scenes[pass], desc.fog);
    }
    UpdateWindConstants();
    // Copied last, so in this range the description's values stand, whatever the wind update wrote
    // before.
    std::copy(desc.frameConstants, desc.frameConstants + kWeatherFrameConstants, frameConstants + kFrameWeather);
}
