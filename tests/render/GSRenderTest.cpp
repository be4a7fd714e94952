// The render service on the recording null device: Init's configuration and result, the 76 frame
// passes and their records, the switches (detail level, LOD, slots, hooks, pass enables, video mode)
// and a drawn frame, each pass cleared by its record.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "gfx/GfxDeviceNull.h"
#include "frame/GraphicsOptions.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"
#include "RenderServiceFixture.h"
#include "world/GSWeather.h"

namespace {

// Drives the render service over the null device and checks what each call leaves in the service,
// in the render library's global state and in the device's counters. Start runs Init, which builds
// the passes, so tests that read scenes or pass entries assert it first; tests of plain switches
// work on a service that has not started. Window size, device abilities and creation failures are
// set before Start because Init acts on them. Reset failures are set just before the mode change
// that should meet them.
class GSRenderTest : public RenderServiceFixture {
protected:
    // Keeps Init's answer in started as well as returning it. A test that calls Init or Term on
    // its own has to keep the flag in step where that matters.
    bool Start() {
        started = render->Init(nullptr);
        return started;
    }

    // The state is global to the null device and can be changed before the service starts. Count
    // gives a running total, so the tests compare it with an earlier reading.
    static GfxNullState& Null() { return GfxNullGetState(); }
    // Dereferences the scene pointer, so the service must have started and the pass must lie in 0
    // to kRenderPassCount - 1.
    const qvRenderScene& Scene(int32_t pass) { return *render->Scene(pass); }
};

// A hook that counts its calls and answers as told.
class CountingHook : public qvRenderHook {
public:
    explicit CountingHook(bool answer = true) : answer(answer) {}
    bool Call(int32_t context) override {
        ++calls;
        lastContext = context;
        return answer;
    }
    // Public and not const, so that a test can turn an agreeing hook into a refusing one while it
    // stays listed.
    bool answer;
    int32_t calls = 0;
    // Starts at -1 because 0 is a real context, the one of the video mode list.
    int32_t lastContext = -1;
};

TEST_F(GSRenderTest, InitPassesThePoolSizesCapacitiesAndArena) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(render->IsReady());
    const qvRender& library = qvRenderGetLibrary();
    const qvRenderConfig& c = library.config;
    // The figures are gathered into one array so that a single loop can compare them; a failure
    // prints the index of the figure that differs.
    const uint32_t pools[7] = {c.renderLists.listCount,    c.renderLists.sectionPool, c.renderLists.materialPool,
                               c.renderLists.instancePool, c.renderLists.geometryPool, c.poolWords[0],
                               c.poolWords[1]};
    const uint32_t expected[7] = {45, 30, 1000, 15000, 3600, 16195320, 10026960};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(pools[i], expected[i]) << i;
    }
    EXPECT_EQ(c.deviceStateBytes, 614400u);
    EXPECT_EQ(c.deviceStateExtraBytes, 1228800u);
    EXPECT_EQ(c.sceneList.sceneNodes, 154u);
    EXPECT_EQ(c.sceneList.listSets, 90u);
    EXPECT_EQ(c.primitiveRegistryNodes, 8000u);
    EXPECT_EQ(c.objectNodes, 4096u);
    EXPECT_EQ(c.deviceStateMode, 2u);
    EXPECT_TRUE(c.nameHash);
    ASSERT_NE(c.arenaStart, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.arenaStart) % 16, 0u);
    // The arena is the size the library works out for this configuration plus a fixed slack, so
    // the expected value follows any change of the pools.
    EXPECT_EQ(c.arenaSize, library.GetMemorySize() + kRenderArenaSlack);
    EXPECT_NE(c.frameHook, nullptr);
    // The list stores the listener base of the service, whose address may differ from that of the
    // whole object, hence the cast before comparing.
    EXPECT_EQ(GetWeatherService().GetFirstListener(), static_cast<CWeatherListener*>(render.get()));
}

// A width of 0 drops the given height as well, so 0 x 600 becomes 640 x 480. The surface takes the
// larger of the screen and 900 on each axis by itself: 1000 x 700 gives 1000 x 900.
TEST_F(GSRenderTest, ScreenSizeDefaultsAndTheSurfaceIsNeverBelow900) {
    struct Case {
        int32_t width, height;
        int32_t screenWidth, screenHeight;
        uint32_t surfaceWidth, surfaceHeight;
    } cases[] = {{0, 0, 640, 480, 900, 900}, {0, 600, 640, 480, 900, 900}, {1280, 1024, 1280, 1024, 1280, 1024},
                 {1000, 700, 1000, 700, 1000, 900}};
    for (const Case& c : cases) {
        // Init reads the window size, so each case needs a fresh service. The fixture is taken
        // down and set up by hand, and the framework's own TearDown ends the last case.
        TearDown();
        SetUp();
        render->video.windowWidth = c.width;
        render->video.windowHeight = c.height;
        ASSERT_TRUE(Start());
        EXPECT_EQ(render->screenWidth, c.screenWidth);
        EXPECT_EQ(render->screenHeight, c.screenHeight);
        EXPECT_EQ(qvRenderGetLibrary().config.maxSurfaceWidth, c.surfaceWidth);
        EXPECT_EQ(qvRenderGetLibrary().config.maxSurfaceHeight, c.surfaceHeight);
    }
}

TEST_F(GSRenderTest, InitFailsWhenTheDeviceCannotBeMade) {
    ScopedLogCapture log(g_gameLibrary);
    // A count this high refuses creation again and again, so that a second try inside Init does
    // not succeed.
    Null().createFailures = 1000;
    EXPECT_FALSE(Start());
    EXPECT_FALSE(render->IsReady());
    // A failed Init must undo its steps: the arena is handed back and the service is not left in
    // the weather's listener list.
    EXPECT_EQ(qvRenderGetLibrary().config.arenaStart, nullptr);
    EXPECT_EQ(GetWeatherService().GetFirstListener(), nullptr);
    EXPECT_TRUE(log.channel.Contains("GSRender::Init: the render library failed"));
}

// A start that was never ended, then a start the device refuses: the refused start leaves neither the
// library nor the service holding anything of the first one, so ending the service touches nothing
// freed, and the next start draws as the first did.
TEST_F(GSRenderTest, ARefusedStartAfterAnUnendedOneLeavesNothingHalfReleased) {
    ScopedLogCapture log(g_gameLibrary);
    ASSERT_TRUE(Start());
    // Makes sure that the first start did create the target, as the null checks after the refused
    // start would prove nothing otherwise.
    ASSERT_NE(render->targets.main, nullptr);
    Null().createFailures = 1000;
    // Calls Init directly and not through Start, so started keeps the answer of the first start.
    EXPECT_FALSE(render->Init(nullptr));
    EXPECT_FALSE(render->IsReady());
    EXPECT_FALSE(render->PassesBuilt());
    EXPECT_EQ(render->targets.main, nullptr);
    EXPECT_EQ(render->targets.msaa, nullptr);
    EXPECT_EQ(render->targets.backBuffer, nullptr);
    EXPECT_EQ(qvRenderGetLibrary().config.arenaStart, nullptr);
    EXPECT_TRUE(log.channel.Contains("GSRender::Init: the previous start was not ended"));
    // Term has to cope with a service whose last Init failed and which therefore holds nothing.
    render->Term();
    Null().createFailures = 0;
    ASSERT_TRUE(render->Init(nullptr));
    EXPECT_TRUE(render->IsReady());
    EXPECT_NE(render->targets.main, nullptr);
    EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    // No frame was drawn before this one, so exactly one has been presented.
    EXPECT_EQ(qvRenderGetLibrary().framesPresented, 1u);
}

// The pass table as the frame draws it.
struct ExpectedPass {
    const char* name;
    uint32_t flags;
    // The number is a row of this same table. NEAR_OPAQUE in row 40, for example, has 43 and so
    // draws the list of NEAR.
    int32_t shares;  // -1: none
    uint32_t view;
    // The state right after Init, before a switch is touched.
    uint8_t on;
    // True when the pass has a light set and its scene lists at least one object.
    bool lights;
};
// A row's position is both its pass number and its place in the drawing order. The shares column
// points at rows before and after its own, so inserting or moving a row means renumbering that
// column too.
const ExpectedPass kExpected[kRenderPassCount] = {
    {"NOISE_COMP_S", 0, -1, 0, 1, false}, {"NOISE_ASS_S", 0, -1, 0, 1, false},
    {"NOISE_COMP_F", 0, -1, 0, 1, false}, {"NOISE_ASS_F", 0, -1, 0, 1, false},
    {"OCEAN_NMAP", 0, -1, 0, 1, false},   {"AVT LR FRONT 0", 0, -1, 0, 0, true},
    {"AVT LR FRONT 1", 0, -1, 0, 0, true}, {"AVT LR FRONT 2", 0, -1, 0, 0, true},
    {"AVT LR FRONT 3", 0, -1, 0, 0, true}, {"AVT LR FRONT 4", 0, -1, 0, 0, true},
    {"AVT LR FRONT 5", 0, -1, 0, 0, true}, {"AVT LR FRONT 6", 0, -1, 0, 0, true},
    {"AVT LR FRONT 7", 0, -1, 0, 0, true}, {"AVT LR FRONT 8", 0, -1, 0, 0, true},
    {"AVT LR BACK 0", 0, -1, 0, 0, true},  {"AVT LR BACK 1", 0, -1, 0, 0, true},
    {"AVT LR BACK 2", 0, -1, 0, 0, true},  {"AVT LR BACK 3", 0, -1, 0, 0, true},
    {"AVT LR BACK 4", 0, -1, 0, 0, true},  {"AVT LR BACK 5", 0, -1, 0, 0, true},
    {"AVT LR BACK 6", 0, -1, 0, 0, true},  {"AVT LR BACK 7", 0, -1, 0, 0, true},
    {"AVT LR BACK 8", 0, -1, 0, 0, true},  {"RT HUD MAP", 0, -1, 0, 0, false},
    {"RT SHADOW CLR", 0x20, -1, 0, 0, false}, {"RT SHADOW", 0, -1, 0, 0, false},
    {"RT SHADOW COCKPIT CLR", 0x20, -1, 0, 0, false}, {"RT SHADOW COCKPIT", 0, -1, 0, 0, false},
    {"ENVMAP BACK", 0x20, 34, 1, 0, true}, {"ENVMAP", 0, -1, 1, 0, true},
    {"ENVMAP MINI", 0, -1, 0, 0, false},  {"SUN_COMPUTE_EYE_LUM", 0, -1, 0, 1, false},
    {"SUN_COMPUTE_DAZZLE_COEFF", 0, -1, 0, 1, false}, {"OCCLUSION", 0x60, -1, 1, 1, false},
    {"BACK", 0x20, -1, 1, 1, true},       {"BACK2D", 0x20, -1, 0, 1, true},
    {"PRE_NEAR", 0x20, 43, 1, 0, true},   {"CLEAR_ZSTENCIL", 0x20, -1, 1, 1, false},
    {"REFLECT PRE PASS", 0x29, 39, 1, 0, true}, {"REFLECT", 0x21, -1, 1, 0, true},
    {"NEAR_OPAQUE", 0x20, 43, 1, 1, true}, {"NEAR_NO_FOG", 0x20, -1, 1, 1, true},
    {"VEGET PRE PASS", 0x28, 43, 1, 1, true}, {"NEAR", 0x20, -1, 1, 1, true},
    {"NEAR_OPAQ_CA", 0x20, 45, 1, 0, true}, {"NEAR_CA", 0, -1, 1, 0, true},
    {"NEAR_COMPO", 0x30, -1, 0, 0, false}, {"NEAR_AFTER_CA", 0x20, -1, 1, 1, true},
    {"SUN", 0x20, -1, 0, 1, false},       {"FAKEDOF PP", 0x28, 50, 1, 0, true},
    {"FAKEDOF", 0x20, -1, 1, 0, true},    {"CARPLAYER PP", 0x28, 52, 1, 1, true},
    {"CARPLAYER", 0, -1, 1, 1, true},     {"CARPLAYER PP_CA", 0x28, 54, 1, 0, true},
    {"CARPLAYER_CA", 0, -1, 1, 0, true},  {"CARCOMPO", 0x10, -1, 0, 0, false},
    {"OCCLUSION_COCKPIT", 0x60, 60, 1, 1, false}, {"SUNMARKER", 0, -1, 0, 1, false},
    {"SUN_COMPUTE_REAL_LUM", 0, -1, 0, 1, false}, {"PARTICLES", 0x30, -1, 1, 1, true},
    {"COCKPIT", 0x20, -1, 1, 1, true},    {"COCKPIT AVT PP", 0x28, 60, 1, 1, true},
    {"COCKPIT AVATAR", 0x20, 60, 1, 1, true}, {"POST COCKPIT", 0x20, -1, 1, 0, true},
    {"HELMET", 0, -1, 1, 1, true},        {"COCKPIT CA", 0x20, -1, 1, 0, true},
    {"COCKPIT AVT PP CA", 0x28, 65, 1, 0, true}, {"COCKPIT AVATAR CA", 0x20, 65, 1, 0, true},
    {"HELMET CA", 0, -1, 1, 0, true},     {"COCKPIT COMPO ", 0x10, -1, 0, 0, false},
    {"SUN_HALO", 0x20, -1, 0, 1, false},  {"SUN_DAZZLE", 0x20, -1, 0, 1, false},
    {"SpotMap2D", 0x20, -1, 0, 1, true},  {"Before2D", 0x20, -1, 0, 1, true},
    {"2D", 0x20, -1, 0, 1, true},         {"After2D", 0x20, -1, 0, 1, true},
};

TEST_F(GSRenderTest, TheSeventySixPassesComeInTableOrderWithTheirRecords) {
    ASSERT_TRUE(Start());
    std::vector<const void*> order;
    // Walks the library's own scene list, which gives the order in which the scenes are really
    // kept and not the order in which the service numbers them.
    for (const qvRenderListNode* node = qvRenderGetSceneList().scenes.head; node; node = node->next) {
        order.push_back(node->item);
    }
    std::vector<const void*> ours;
    for (const void* entry : order) {
        for (int32_t i = 0; i < kRenderPassCount; ++i) {
            // The nodes hold the address of the entry base as an untyped pointer, so the scene is
            // cast to that base before the addresses are compared. Entries that are not one of the
            // passes are skipped without disturbing the order.
            if (entry == static_cast<const qvRenderSceneEntry*>(render->Scene(i))) {
                ours.push_back(entry);
            }
        }
    }
    ASSERT_EQ(ours.size(), static_cast<size_t>(kRenderPassCount));
    for (int32_t i = 0; i < kRenderPassCount; ++i) {
        const ExpectedPass& e = kExpected[i];
        const GSRenderPassEntry& entry = render->Pass(i);
        const qvRenderScene& scene = Scene(i);
        EXPECT_EQ(ours[i], static_cast<const qvRenderSceneEntry*>(&scene)) << i;
        EXPECT_EQ(std::string(entry.name), e.name) << i;
        EXPECT_EQ(entry.flags, e.flags) << e.name;
        // Only the low byte is held against the table; higher bits of the scene's flags are not
        // looked at here.
        EXPECT_EQ(scene.flags & 0xFF, e.flags) << e.name;
        EXPECT_EQ(scene.enabled, e.on) << e.name;
        EXPECT_EQ(entry.viewKind, e.view) << e.name;
        EXPECT_EQ(scene.word, e.view == kViewScreen ? 1u : 0u) << e.name;
        EXPECT_EQ(entry.lights != nullptr, e.lights) << e.name;
        // For a pass without lights the left side is already false, so whatever objects its scene
        // may hold do not count against it.
        EXPECT_EQ(entry.lights != nullptr && scene.objects.head != nullptr, e.lights) << e.name;
        if (e.shares >= 0) {
            // Sharing means the same list set object and not an equal copy, so a mesh added
            // through one pass is seen by the other.
            EXPECT_EQ(scene.listSet, Scene(e.shares).listSet) << e.name;
        } else {
            EXPECT_EQ(entry.shared, nullptr) << e.name;
        }
        // The pass entry's clear record is the scene's viewport itself. Tests and setters that
        // change it through the entry thus change what the scene is drawn with.
        EXPECT_EQ(entry.clear, scene.viewport) << e.name;
    }
    // The name ends in a blank at index 13, right after the 13 characters of COCKPIT COMPO.
    EXPECT_EQ(render->Pass(69).name[13], ' ');
}

TEST_F(GSRenderTest, ClearRecordsCamerasAndLightSetsGetTheirValues) {
    ASSERT_TRUE(Start());
    struct Clear {
        int32_t pass;
        // The value 7 clears colour, depth and stencil together, and 0 clears nothing, as for pass
        // 0.
        uint32_t flags;
        uint8_t r, g, b, a;
    } cases[] = {{33, 7, 0, 0, 0, 255},  {23, 7, 0x5E, 0x3C, 0x1C, 255}, {28, 7, 0x2B, 0x51, 0x2B, 255},
                 {24, 7, 255, 255, 255, 255}, {5, 7, 0x7F, 0x7F, 0x7F, 255}, {0, 0, 0, 0, 0, 0},
                 {36, 6, 0, 0, 0, 255}, {37, 2, 0, 0, 0, 255}, {44, 1, 0, 0, 0, 255}, {60, 2, 0, 0, 0, 0},
                 {65, 3, 0, 0, 0, 255}, {74, 6, 0, 0, 0, 0},   {31, 1, 0, 0, 0, 255}};
    for (const Clear& c : cases) {
        const qvRenderViewportClear& record = *render->Pass(c.pass).clear;
        EXPECT_EQ(record.clearFlags, c.flags) << c.pass;
        const uint8_t colour[4] = {c.r, c.g, c.b, c.a};
        // Compares the four bytes in the order red, green, blue, alpha.
        EXPECT_EQ(memcmp(record.colour, colour, 4), 0) << c.pass;
        EXPECT_FLOAT_EQ(record.width, 1.0f);
    }
    const qvRenderCamera& main = *render->Pass(kPassNear).camera;
    EXPECT_FLOAT_EQ(main.fov, 3.14159265f * 0.5f);
    // Half of the quarter-turn field of view is 45 degrees, whose tangent is 1.
    EXPECT_NEAR(main.tanHalf, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(main.aspect, 640.0f / 480.0f);
    EXPECT_NEAR(main.Position().z, 200.0f, 1e-4f);
    const qvRenderCamera& avatar = *render->Pass(kPassAvatarBack0).camera;
    // The avatar camera is square and does not follow the 640 x 480 screen.
    EXPECT_FLOAT_EQ(avatar.aspect, 1.0f);
    EXPECT_NEAR(avatar.Position().y, 0.85f, 1e-6f);
    EXPECT_NEAR(avatar.Position().z, -1.0f, 1e-6f);
}

TEST_F(GSRenderTest, ViewDistancesOfSunCockpitAvatarAndWorldPasses) {
    ASSERT_TRUE(Start());
    struct Case {
        int32_t pass;
        float nearValue, farValue;
    } cases[] = {{48, 1.0f, 100.0f},  {57, 1.0f, 100.0f},   {70, 1.0f, 100.0f},   {56, 0.1f, 3.0f},
                 {60, 0.1f, 3.0f},    {64, 0.1f, 3.0f},     {68, 0.1f, 3.0f},     {43, 0.8f, 40000.0f},
                 {41, 0.8f, 40000.0f}, {49, 0.8f, 40000.0f}, {54, 0.8f, 40000.0f}};
    for (const Case& c : cases) {
        const qvRenderView& view = Scene(c.pass).view;
        EXPECT_FLOAT_EQ(view.nearDistance, c.nearValue) << c.pass;
        EXPECT_FLOAT_EQ(view.farDistance, c.farValue) << c.pass;
        // The span is negative: near 1 and far 100 give -99. The first term is then 100 / -99,
        // about -1.01, and so is the second. With the view looking along -z, a point at -1 gets
        // depth 0, and one at -100 gets 100, which is 1 after the division by its distance.
        const float span = c.nearValue - c.farValue;
        EXPECT_FLOAT_EQ(view.depthTerms[0], c.farValue / span) << c.pass;
        EXPECT_FLOAT_EQ(view.depthTerms[1], c.nearValue * c.farValue / span) << c.pass;
        EXPECT_FLOAT_EQ(view.depthTerms[2], 1.0f / span) << c.pass;
        EXPECT_FLOAT_EQ(view.depthTerms[3], -c.nearValue / span) << c.pass;
        EXPECT_FLOAT_EQ(view.matrix[2][2], c.farValue / span) << c.pass;
    }
    const qvRenderView& avatar = Scene(kPassAvatarFront0 + 3).view;
    EXPECT_FLOAT_EQ(avatar.width, 0.6f);
    EXPECT_FLOAT_EQ(avatar.height, 1.8f);
    // The scale is 2 / width, so half the width, 0.3, times 3.333 gives 1, the edge of the
    // picture. The height works the same way with 0.9.
    EXPECT_FLOAT_EQ(avatar.matrix[0][0], 2.0f / 0.6f);
    EXPECT_FLOAT_EQ(avatar.matrix[1][1], 2.0f / 1.8f);
    // Passes 56 and 60 begin with the same distances, 0.1 and 3, and share one object list, yet
    // only 60 follows this call.
    render->SetCockpitNearFar(0.2f, 5.0f);
    EXPECT_FLOAT_EQ(Scene(60).view.farDistance, 5.0f);
    EXPECT_FLOAT_EQ(Scene(56).view.farDistance, 3.0f) << "OCCLUSION_COCKPIT is not a cockpit near/far pass";
}

TEST_F(GSRenderTest, TwelvePassesAreFoggedUntilTheWeatherSpeaks) {
    ASSERT_TRUE(Start());
    // The order here is free, as the loop only searches the list. Pass 41 is absent although 40,
    // 42 and 43 around it are fogged.
    const int32_t fogged[] = {36, 40, 43, 42, 59, 51, 52, 44, 45, 47, 53, 54};
    int32_t count = 0;
    for (int32_t pass = 0; pass < kRenderPassCount; ++pass) {
        const qvRenderFog& fog = Scene(pass).fog;
        const bool expected = std::find(std::begin(fogged), std::end(fogged), pass) != std::end(fogged);
        EXPECT_EQ(fog.mode, expected ? kRenderFogLinear : kRenderFogNone) << pass;
        if (expected) {
            ++count;
            EXPECT_FLOAT_EQ(fog.colour[0], 0.39215687f);
            EXPECT_FLOAT_EQ(fog.colour[1], 0.5764706f);
            EXPECT_FLOAT_EQ(fog.colour[2], 0.7882353f);
            EXPECT_FLOAT_EQ(fog.end, 12500.0f);
            EXPECT_FLOAT_EQ(fog.last, 1.0f);
        }
    }
    // The loop compares the mode of each pass; the count also catches a pass number listed twice
    // above.
    EXPECT_EQ(count, 12);
    EXPECT_EQ(Scene(kPassNearNoFog).fog.mode, kRenderFogNone);

    WeatherLightingDesc desc;
    for (int i = 0; i < kWeatherLightingVectors; ++i) {
        // Each vector carries its own index in x, so a vector stored in the wrong place would
        // show: lighting[4].x must be 4.
        desc.lighting[i] = qvMathVec{float(i), 0.5f, 0.25f, 1.0f};
    }
    // The first three floats are the fog colour and the fifth, 900, is the distance where the fog
    // ends.
    const float fog[kWeatherFogFloats] = {0.1f, 0.2f, 0.3f, 10.0f, 900.0f, 0.5f};
    std::copy(fog, fog + kWeatherFogFloats, desc.fog);
    const float constants[4] = {7.0f, 8.0f, 9.0f, 10.0f};
    std::copy(constants, constants + 4, desc.frameConstants);
    render->OnWeatherChanged(desc);
    EXPECT_FLOAT_EQ(Scene(kPassNear).fog.end, 900.0f);
    EXPECT_FLOAT_EQ(Scene(kPassNear).fog.colour[2], 0.3f);
    // The weather changes the fog of passes that already have it and does not switch it on for the
    // others.
    EXPECT_EQ(Scene(kPassNearNoFog).fog.mode, kRenderFogNone);
    EXPECT_FLOAT_EQ(render->lighting[4].x, 4.0f);
    // The description's four constants land on words 4 to 7 of the service's frame constants.
    EXPECT_FLOAT_EQ(render->frameConstants[4], 7.0f);
    EXPECT_FLOAT_EQ(render->frameConstants[7], 10.0f);
}

// The render service sits in the weather's listener list: a notified day time reaches the world
// lights and the fogged passes with the weather's blended lighting.
TEST_F(GSRenderTest, TheWeathersLightingReachesTheLightsAndTheFog) {
    ASSERT_TRUE(Start());
    GSWeather& weather = GetWeatherService();
    // The render service joined the listener list during Start, so this later Init must leave the
    // list as it is for the notification below to arrive.
    weather.Init(nullptr);
    WeatherConfig* current = weather.GetCurrentConfig();
    ASSERT_NE(current, nullptr);
    // The three channels differ from each other, so a swap of channels on the way to the lights
    // would show.
    current->sunDiffuseColor = qvMathVec{0.25f, 0.5f, 0.75f, 1.0f};
    current->fogEnd = 777.0f;
    // Passing the day time is what sends the notification; the edits to the configuration above
    // reach nobody until then.
    weather.SetDayTime(CDayTime{}, true);
    EXPECT_FLOAT_EQ(render->lighting[1].z, weather.GetLightingBlend().sunDiffuseColor.z);
    // Checked against the plain number as well, since the line above would also pass if both sides
    // were wrong in the same way.
    EXPECT_FLOAT_EQ(render->lighting[1].z, 0.75f);
    EXPECT_FLOAT_EQ(Scene(kPassNear).fog.end, 777.0f);
    EXPECT_EQ(Scene(kPassNearNoFog).fog.mode, kRenderFogNone);
}

TEST_F(GSRenderTest, DetailLevelsSetTheLodFactorAndFarAndCallHooksOnChange) {
    CountingHook hook;
    GSRender::AddHook(render->detailLevelHooks, &hook);
    struct Step {
        int32_t level;
        int32_t expectLevel;
        float lod;
        float far;
        // The column is a running total. Asking for level 1 twice leaves it at 2, and the levels 3
        // and -1 are out of range, so they change neither the level nor the total. The first step
        // already counts 1, so the service must not begin at level 0.
        int32_t hookCalls;
    } steps[] = {{0, 0, 0.6f, 10000.0f, 1}, {1, 1, 0.8f, 20000.0f, 2}, {1, 1, 0.8f, 20000.0f, 2},
                 {3, 1, 0.8f, 20000.0f, 2}, {-1, 1, 0.8f, 20000.0f, 2}, {2, 2, 1.0f, 40000.0f, 3},
                 {2, 2, 1.0f, 40000.0f, 3}};
    for (const Step& s : steps) {
        render->SetDetailLevel(s.level);
        EXPECT_EQ(render->detailLevel, s.expectLevel) << s.level;
        // The level is also written to the global graphics options, which must agree with the
        // service even after a refused level.
        EXPECT_EQ(GetGraphicsOptions().detailLevel, s.expectLevel) << s.level;
        EXPECT_FLOAT_EQ(render->globalLodFactor, s.lod) << s.level;
        EXPECT_FLOAT_EQ(render->farScaled, s.far) << s.level;
        EXPECT_EQ(hook.calls, s.hookCalls) << s.level;
    }
    EXPECT_EQ(hook.lastContext, kHookContextDetailLevel);
}

TEST_F(GSRenderTest, LodFactorAtBothEndsOfTheAngleRange) {
    qvRender& library = qvRenderGetLibrary();
    render->SetDetailLevel(0);  // global 0.6
    render->fovVsLodFactor = 0.5f;
    render->UpdateLodFactor(1.0f);
    // A wide angle gives the numerator 1. Divided by 0.6 * 0.5 = 0.3 that is about 3.33, which the
    // floor of 1 does not touch.
    EXPECT_FLOAT_EQ(library.lodFactor, std::max(1.0f / (0.6f * 0.5f), 1.0f));
    render->UpdateLodFactor(0.05f);
    // A narrow angle gives the largest numerator, 2.5, and so about 8.33.
    EXPECT_FLOAT_EQ(library.lodFactor, 2.5f / (0.6f * 0.5f));
    render->SetDetailLevel(2);
    render->fovVsLodFactor = 1.0f;
    render->UpdateLodFactor(0.4f);
    EXPECT_FLOAT_EQ(library.lodFactor, 1.0f) << "floored at 1";
    render->UpdateLodFactor(0.25f);
    // With both divisors at 1 the numerator itself is seen. 1.75 lies halfway between 2.5 and 1,
    // so 0.25 falls inside the range where the numerator slides from one to the other.
    EXPECT_FLOAT_EQ(library.lodFactor, 1.75f);
    // With the angle switched off, the debug factor goes in force as it is: the same angle now
    // gives 3 and not 1.75.
    render->fovVsLodOn = false;
    render->dbgLodFactor = 3.0f;
    render->UpdateLodFactor(0.25f);
    EXPECT_FLOAT_EQ(library.lodFactor, 3.0f);
    // The library is global, so the factor is put back for the tests that follow.
    library.lodFactor = 1.0f;
}

TEST_F(GSRenderTest, SlotsRunOutAfterEight) {
    for (int32_t i = 0; i < kRenderSlotCount; ++i) {
        EXPECT_EQ(render->AllocSlot(), i);
    }
    // With the slots all taken the answer is -1, which is not a slot number.
    EXPECT_EQ(render->AllocSlot(), -1);
    render->FreeSlot(5);
    // Slot 5 is the only free one, so it has to come back.
    EXPECT_EQ(render->AllocSlot(), 5);
    ScopedLogCapture log(g_gameLibrary);
    render->FreeSlot(8);
    // Eight is the first number past the end. Freeing it logs one error and leaves the eight bits
    // of the mask set.
    EXPECT_EQ(render->slotMask, 0xFF);
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
}

TEST_F(GSRenderTest, HooksRunInOrderAndStopAtTheFirstFalse) {
    // The context 7 is made up for this list, and reaches the hooks unchanged.
    qvRenderHookList list{7, nullptr};
    EXPECT_TRUE(GSRender::CallHooks(list));
    CountingHook first;
    CountingHook refusing(false);
    CountingHook last;
    GSRender::AddHook(list, &first);
    GSRender::AddHook(list, &refusing);
    GSRender::AddHook(list, &last);
    EXPECT_FALSE(GSRender::CallHooks(list));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.lastContext, 7);
    EXPECT_EQ(refusing.calls, 1);
    EXPECT_EQ(last.calls, 0);
    // With the refusing hook unlinked, the walk gets past its place and reaches the last hook for
    // the first time.
    GSRender::RemoveHook(list, &refusing);
    EXPECT_TRUE(GSRender::CallHooks(list));
    EXPECT_EQ(last.calls, 1);
    {
        ScopedLogCapture log(g_gameLibrary);
        GSRender::AddHook(list, &last);  // already there: refused, no cycle
        EXPECT_TRUE(log.channel.Contains("already"));
    }
    EXPECT_TRUE(GSRender::CallHooks(list));
    // One more walk adds exactly one call. A second entry for the same hook would have added two,
    // or linked the list into a ring.
    EXPECT_EQ(last.calls, 2);
}

TEST_F(GSRenderTest, TheFrameHookListRunsOnceAFrame) {
    ASSERT_TRUE(Start());
    CountingHook hook;
    // The frame walks the list of the service that GetRenderService returns, so the hook is added
    // to that one.
    GSRender::AddHook(GetRenderService().frameHooks, &hook);
    qvRender::DrawFrame(true);
    qvRender::DrawFrame(true);
    // The list would otherwise keep the address of a local hook after the test has ended.
    GSRender::RemoveHook(GetRenderService().frameHooks, &hook);
    EXPECT_EQ(hook.calls, 2);
    EXPECT_EQ(hook.lastContext, kHookContextFrame);
}

TEST_F(GSRenderTest, PassSwitchesAndTheNearOpaqueBit) {
    ASSERT_TRUE(Start());
    // NEAR carries this bit while NEAR_OPAQ_CA is off. Enabling that pass clears the bit in the
    // other scene, and disabling it sets the bit again.
    EXPECT_EQ(Scene(kPassNear).flags & kPassFlagNearOpaque, kPassFlagNearOpaque);
    render->SetPassEnabled(kPassNearOpaqCA, true);
    EXPECT_EQ(Scene(kPassNearOpaqCA).enabled, 1);
    EXPECT_EQ(Scene(kPassNear).flags & kPassFlagNearOpaque, 0u);
    render->SetPassEnabled(kPassNearOpaqCA, false);
    EXPECT_EQ(Scene(kPassNear).flags & kPassFlagNearOpaque, kPassFlagNearOpaque);
    render->SetAllPassesEnabled(false);
    for (int32_t pass = 0; pass < kRenderPassCount; ++pass) {
        // Switching everything off spares the passes from kPassSunDazzle to the end of the table,
        // which stay on.
        EXPECT_EQ(Scene(pass).enabled, pass >= kPassSunDazzle ? 1 : 0) << pass;
    }
    ScopedLogCapture log(g_gameLibrary);
    // The count is the first number past the last pass, and must be refused with one logged error.
    render->SetPassEnabled(kRenderPassCount, true);
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
}

TEST_F(GSRenderTest, ADisabledSharedSourceStillSuppliesItsList) {
    ASSERT_TRUE(Start());
    qvRenderScene& source = *render->Scene(kPassNearCA);
    qvRenderScene& user = *render->Scene(kPassNearOpaqCA);
    ASSERT_EQ(source.enabled, 0);
    render->SetPassEnabled(kPassNearOpaqCA, true);
    ASSERT_EQ(user.listSet, source.listSet);
    const uint32_t users = source.listSet->references;
    // One reference belongs to the source and one to the pass that shares its lists.
    EXPECT_EQ(users, 2u);
    // Sharing again keeps the count.
    EXPECT_TRUE(user.ShareObjectList(source));
    EXPECT_EQ(source.listSet->references, users);
    // The address of an int stands in for a batch. That works only while the lists store and
    // compare the pointer, so it must be taken out again before a frame is drawn.
    int dummy = 0;
    ASSERT_TRUE(source.AddBatch(reinterpret_cast<qvRenderBatch*>(&dummy), false));
    // The batch was added through the disabled source and is visible at once through the enabled
    // pass.
    EXPECT_EQ(user.listSet->lists[kRenderListBatches].count, 1u);
    EXPECT_TRUE(source.RemoveBatch(reinterpret_cast<qvRenderBatch*>(&dummy)));
}

TEST_F(GSRenderTest, ABatchPostedForTheFrameCanBeTakenBackBeforeTheDraw) {
    ASSERT_TRUE(Start());
    qvRenderScene& scene = *render->Scene(kPassNear);
    int a = 0;
    int b = 0;
    auto* first = reinterpret_cast<qvRenderBatch*>(&a);
    auto* second = reinterpret_cast<qvRenderBatch*>(&b);
    // Read first, so that the test does not depend on the frame list being empty at the start.
    const uint32_t before = scene.listSet->lists[kRenderListFrameBatches].count;
    ASSERT_TRUE(scene.AddBatch(first, true));
    ASSERT_TRUE(scene.AddBatch(second, true));
    // The frame list accepts the same batch twice, and each removal takes one entry: two calls
    // succeed and the third finds nothing. What is left over is the one entry of the second batch,
    // before + 1.
    ASSERT_TRUE(scene.AddBatch(first, true));
    EXPECT_FALSE(scene.RemoveBatch(first));  // not in the persistent list
    EXPECT_TRUE(scene.RemoveBatch(first, true));
    EXPECT_TRUE(scene.RemoveBatch(first, true));
    EXPECT_FALSE(scene.RemoveBatch(first, true));
    EXPECT_EQ(scene.listSet->lists[kRenderListFrameBatches].count, before + 1);
    EXPECT_TRUE(scene.RemoveBatch(second, true));
}

// Where the meshes drawn (a material reaches the device layer) were drawn: the pass and the render list.
struct DrawnMesh {
    // The name is copied out of the scene, so the record stays readable after the draw.
    std::string pass;
    uint32_t list;
};
// Global because the recorder is installed as a plain function pointer and has nowhere else to put
// its results.
std::vector<DrawnMesh> g_drawnMeshes;

// Takes the place of the renderer's material call. The pass and the list are read from the draw
// state, which the renderer has filled in by the time it applies a material.
bool RecordDrawnMesh(const uint8_t*) {
    const qvRenderDrawState& state = qvRenderGetDrawState();
    g_drawnMeshes.push_back({state.scene ? state.scene->name : "", state.listId});
    return false;  // nothing reaches the device
}

// The world posts into NEAR, whose lists NEAR_OPAQUE and VEGET PRE PASS draw too: each of the three draws
// only its own render lists, so that an opaque mesh is drawn once, before the vegetation, the water and
// the blended meshes, and the vegetation's pre-pass draws vegetation alone.
TEST_F(GSRenderTest, TheThreePassesSharingTheWorldsListsEachDrawTheirOwnLists) {
    ASSERT_TRUE(Start());
    struct Case {
        uint16_t list;
        std::vector<std::string> passes;
    };
    // Each row gives a render list and the passes that must draw it, in drawing order. The
    // vegetation lists appear twice: first in their pre-pass and then in NEAR.
    const std::vector<Case> cases = {
        {0, {"NEAR_OPAQUE"}},                     // CAR
        {3, {"NEAR_OPAQUE"}},                     // AVATAR_ALPHATEST
        {4, {"NEAR_OPAQUE"}},                     // BUILDING
        {9, {"NEAR_OPAQUE"}},                     // ALPHATEST
        {10, {"NEAR_OPAQUE"}},                    // ROAD
        {11, {"NEAR_OPAQUE"}},                    // HEIGHTMAP
        {6, {"VEGET PRE PASS", "NEAR"}},          // VEGETATION
        {7, {"VEGET PRE PASS", "NEAR"}},          // VEGETATION_ALPHATEST
        {35, {"VEGET PRE PASS", "NEAR"}},         // VEGETATION_ALPHA
        {36, {"VEGET PRE PASS", "NEAR"}},         // VEGETATION_FULLALPHA
        {13, {"NEAR"}},                           // HEIGHTMAP_ALPHA
        {15, {"NEAR"}},                           // WATER
        {19, {"NEAR"}},                           // ROAD_PATCH
        {25, {"NEAR"}},                           // TALLGRASS
        {34, {"NEAR"}},                           // CAR_ALPHA
        {38, {"NEAR"}},                           // ALPHA
        {40, {"NEAR"}},                           // FULLALPHA
    };
    // Sized once and not grown afterwards, so the pointers handed to SetMaterial stay good until
    // the batch is destroyed.
    std::vector<std::array<uint8_t, kRenderMaterialSettingsSize>> materials(cases.size());
    const int32_t subs = static_cast<int32_t>(cases.size());
    // One mesh per row with a single triangle each: 17 rows need 51 vertices and 51 indices.
    const uint32_t size = qvRenderBatch::GetMemorySize(subs, 3 * subs, 3 * subs, nullptr, false);
    std::vector<uint8_t> memory(size + 16);
    qvRenderBatch batch;
    ASSERT_TRUE(batch.Create(memory.data(), size + 16, subs, 3 * subs, 3 * subs, true, nullptr, "lists", false));
    for (size_t i = 0; i < cases.size(); ++i) {
        materials[i] = {};
        // The first byte of the material settings chooses the render list of the mesh.
        materials[i][0] = static_cast<uint8_t>(cases[i].list);
        batch.SetMaterial(materials[i].data());
        ASSERT_TRUE(batch.Begin(kGfxTriangleList, 3));
        for (int32_t v = 0; v < 3; ++v) {
            // The three points lie on one line. Their shape does not matter, because the recorder
            // stops each mesh before it is drawn.
            ASSERT_TRUE(batch.AddVertex(static_cast<float>(v), 0.0f, -10.0f));
        }
        ASSERT_GE(batch.End(), 0);
    }
    qvRenderScene& near = *render->Scene(kPassNear);
    // Posted to the persistent list of NEAR alone; the other two passes see the batch because they
    // share that list. It must be removed before Destroy frees what the list points at.
    ASSERT_TRUE(near.AddBatch(&batch, false));
    g_drawnMeshes.clear();
    qvRenderGetRenderer().ops.applyMaterial = RecordDrawnMesh;
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    EXPECT_TRUE(near.RemoveBatch(&batch));
    batch.Destroy();
    for (const Case& c : cases) {
        SCOPED_TRACE(qvRenderListName(c.list));
        std::vector<std::string> passes;
        for (const DrawnMesh& drawn : g_drawnMeshes) {
            if (drawn.list == c.list) {
                passes.push_back(drawn.pass);
            }
        }
        // Comparing the whole sequence catches a mesh drawn twice in one pass and passes in the
        // wrong order, as well as a missing pass.
        EXPECT_EQ(passes, c.passes);
    }
    // In drawing order: every opaque mesh before the first vegetation's.
    size_t lastOpaque = 0;
    // Starts one past the end, so that the minimum below settles on the first vegetation mesh.
    // lastOpaque is simply overwritten until the last opaque mesh is reached.
    size_t firstVegetation = g_drawnMeshes.size();
    for (size_t i = 0; i < g_drawnMeshes.size(); ++i) {
        if (g_drawnMeshes[i].pass == "NEAR_OPAQUE") {
            lastOpaque = i;
        } else if (g_drawnMeshes[i].pass == "VEGET PRE PASS") {
            firstVegetation = std::min(firstVegetation, i);
        }
    }
    EXPECT_LT(lastOpaque, firstVegetation);
}

TEST_F(GSRenderTest, EveryEnabledPassIsClearedByItsRecordEachFrame) {
    ASSERT_TRUE(Start());
    int32_t clearing = 0;
    for (int32_t pass = 0; pass < kRenderPassCount; ++pass) {
        // An enabled pass whose flags are 0 asks for no clear, so it is left out of the expected
        // number.
        if (Scene(pass).enabled && render->Pass(pass).clear->clearFlags != 0) {
            ++clearing;
        }
    }
    // Guards against a count so small that the comparison below would hardly test anything.
    ASSERT_GT(clearing, 10);
    // A second frame shows that the records are used again and not only once after the start.
    for (int frame = 0; frame < 2; ++frame) {
        const int32_t before = Null().Count(kGfxNullClear);
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        EXPECT_EQ(Null().Count(kGfxNullClear) - before, clearing) << frame;
    }
    render->SetPassEnabled(kPassHudMap, true);  // C16: colour, depth and stencil
    const int32_t before = Null().Count(kGfxNullClear);
    qvRender::DrawFrame(true);
    EXPECT_EQ(Null().Count(kGfxNullClear) - before, clearing + 1);
}

TEST_F(GSRenderTest, ClearAndBackColoursGoToTheirRecords) {
    ASSERT_TRUE(Start());
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    render->SetClearColour(colour);
    // Half is rounded up: 0.5 * 255 is 127.5 and becomes 128.
    const uint8_t bytes[4] = {255, 128, 0, 255};
    EXPECT_EQ(memcmp(render->Pass(43).clear->colour, bytes, 4), 0);
    EXPECT_EQ(memcmp(render->Pass(71).clear->colour, bytes, 4), 0);
    EXPECT_NE(memcmp(render->Pass(23).clear->colour, bytes, 4), 0) << "RT HUD MAP keeps its own";
    EXPECT_FLOAT_EQ(render->Pass(43).clear->width, 1.0f) << "the viewport stays whole";
    const float back[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    render->SetBackColour(back);
    const uint8_t blue[4] = {0, 0, 255, 255};
    EXPECT_EQ(memcmp(render->Pass(kPassBack).clear->colour, blue, 4), 0);
    EXPECT_EQ(memcmp(render->Pass(kPassBack2D).clear->colour, blue, 4), 0);
    // The spare record follows the back colour too, although it is not read through a pass here.
    EXPECT_EQ(memcmp(render->spareClear.colour, blue, 4), 0);
    EXPECT_NE(memcmp(render->Pass(31).clear->colour, blue, 4), 0) << "C9 is not a back-colour record";
}

TEST_F(GSRenderTest, ChangeVideoModeInAWindowChangesNothing) {
    ASSERT_TRUE(Start());
    CountingHook hook;
    GSRender::AddHook(render->videoModeHooks, &hook);
    const uint32_t surface = qvRenderGetLibrary().config.maxSurfaceWidth;
    const int32_t resets = Null().Count(kGfxNullReset);
    // In a window the call answers true without doing anything: no reset, no new size, no settings
    // stored, no hook called.
    EXPECT_TRUE(render->ChangeVideoMode(1600, 1200, 60, 2, true));
    EXPECT_EQ(Null().Count(kGfxNullReset), resets);
    EXPECT_EQ(render->screenWidth, 640);
    EXPECT_EQ(render->GetHdrMode(), 0);
    EXPECT_EQ(render->GetMultisample(), 0);
    EXPECT_EQ(qvRenderGetLibrary().config.maxSurfaceWidth, surface);
    EXPECT_EQ(hook.calls, 0);
}

TEST_F(GSRenderTest, ChangeVideoModeInFullScreen) {
    // Set before Start, because the device is created in the mode found there.
    render->video.windowed = false;
    render->video.fullScreenWidth = 800;
    render->video.fullScreenHeight = 600;
    ASSERT_TRUE(Start());
    CountingHook hook;
    GSRender::AddHook(render->videoModeHooks, &hook);
    EXPECT_TRUE(render->ChangeVideoMode(1024, 768, 60, 0, true));
    EXPECT_EQ(render->screenWidth, 1024);
    EXPECT_EQ(qvRenderGetDeviceSettings().width, 1024);
    // The new height of 768 is still below the floor of 900, so the surface keeps 900.
    EXPECT_EQ(qvRenderGetLibrary().config.maxSurfaceHeight, 900u);
    EXPECT_EQ(render->GetHdrMode(), 1);
    // The mode in use before the change, 0, is kept beside the new one.
    EXPECT_EQ(render->previousRenderingMode, 0);
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(hook.lastContext, kHookContextVideoMode);
    hook.answer = false;
    EXPECT_FALSE(render->ChangeVideoMode(800, 600, 60, 0, false)) << "the hooks' answer";
}

// The display page's mode resets the device in a window as in full screen; while mode changes are
// locked it answers true and resets nothing.
TEST_F(GSRenderTest, SetDisplayModeResetsTheDeviceInAWindowTooUnlessLocked) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(qvRenderGetDeviceSettings().Windowed());
    CountingHook hook;
    GSRender::AddHook(render->videoModeHooks, &hook);
    // The later counts are taken relative to this one.
    const int32_t resets = Null().Count(kGfxNullReset);
    EXPECT_TRUE(render->SetDisplayMode(1024, 768, 75, 1, false));
    EXPECT_EQ(Null().Count(kGfxNullReset), resets + 1);
    EXPECT_EQ(render->screenWidth, 1024);
    EXPECT_EQ(render->screenHeight, 768);
    EXPECT_EQ(qvRenderGetDeviceSettings().width, 1024);
    EXPECT_EQ(qvRenderGetDeviceSettings().refreshRate, 75);
    EXPECT_EQ(render->GetMultisample(), 1);
    EXPECT_EQ(hook.calls, 1);
    render->displayModeLocked = true;
    EXPECT_TRUE(render->SetDisplayMode(640, 480, 60, 0, false));
    EXPECT_EQ(Null().Count(kGfxNullReset), resets + 1) << "locked: nothing is reset";
    EXPECT_EQ(render->screenWidth, 1024);
    render->displayModeLocked = false;
    // The one failure is used up by the new mode. The second reset, back to the old mode,
    // succeeds, so the service stays ready.
    Null().resetFailures = 1;
    EXPECT_FALSE(render->SetDisplayMode(800, 600, 60, 0, false));
    EXPECT_EQ(render->screenWidth, 1024) << "the mode in use is put back";
    EXPECT_TRUE(render->IsReady());
}

TEST_F(GSRenderTest, AFailedResetPutsTheOldModeBackOrLeavesTheServiceNotReady) {
    render->video.windowed = false;
    render->video.fullScreenWidth = 800;
    render->video.fullScreenHeight = 600;
    ASSERT_TRUE(Start());
    ScopedLogCapture log(g_gameLibrary);
    CountingHook hook;
    GSRender::AddHook(render->videoModeHooks, &hook);
    Null().resetFailures = 1;
    EXPECT_FALSE(render->ChangeVideoMode(1024, 768, 60, 1, true));
    EXPECT_TRUE(log.channel.Contains("could not be reset"));
    EXPECT_TRUE(render->IsReady());
    EXPECT_EQ(render->screenWidth, 800);
    EXPECT_EQ(qvRenderGetDeviceSettings().width, 800);
    EXPECT_EQ(render->GetHdrMode(), 0);
    EXPECT_EQ(render->GetMultisample(), 0);
    // Falls back to the larger of 800 and 900. The refused width would have left 1024 here.
    EXPECT_EQ(qvRenderGetLibrary().config.maxSurfaceWidth, 900u);
    // Hooks hear only of a change that took place.
    EXPECT_EQ(hook.calls, 0);
    // Two failures refuse the new mode and then the old one as well, and with no working mode left
    // the service is not ready.
    Null().resetFailures = 2;
    EXPECT_FALSE(render->ChangeVideoMode(1024, 768, 60, 1, true));
    EXPECT_FALSE(render->IsReady());
    EXPECT_TRUE(log.channel.Contains("is lost too"));
}

TEST_F(GSRenderTest, UpdateAndDrawFeedTheFrameWords) {
    ASSERT_TRUE(Start());
    render->Update(0.02f, 1.0f);
    EXPECT_FLOAT_EQ(qvRenderGetLibrary().frameTime, 0.02f);
    // The fourth word is a tenth of the frame time, here 0.002.
    EXPECT_FLOAT_EQ(render->shaderTimeParams[3], 0.02f * 0.1f);
    render->hmBeginFadeDist = 100.0f;
    render->hmFadeLength = 400.0f;
    render->Draw();
    const float* words = qvRenderGetLibrary().frameConstants;
    // The fade factor a * d + b is 1 at the start of the fade and 0 at its end.
    const auto factor = [&](float d) { return -1.0f / 400.0f * d + words[9]; };
    EXPECT_FLOAT_EQ(words[8], -1.0f / 400.0f);
    EXPECT_FLOAT_EQ(factor(500.0f), 0.0f);
    EXPECT_FLOAT_EQ(factor(100.0f), 1.0f);
    // Nothing in this test sets the word, so the value is the service's own.
    EXPECT_FLOAT_EQ(words[15], -1.5f);
}

TEST_F(GSRenderTest, TermLeavesTheWeatherAndGivesTheArenaBack) {
    ASSERT_TRUE(Start());
    render->Term();
    // Term has been called by hand, so the flag is brought in line with it.
    started = false;
    EXPECT_EQ(GetWeatherService().GetFirstListener(), nullptr);
    EXPECT_EQ(qvRenderGetLibrary().config.arenaStart, nullptr);
    EXPECT_EQ(qvRenderGetLibrary().config.arenaSize, 0u);
    EXPECT_FALSE(render->IsReady());
}

TEST_F(GSRenderTest, OverlaysGoToTheTwoDimensionalPasses) {
    // The overlays are bound to their passes before the service starts, which is why this test
    // does not call Start.
    EXPECT_EQ(render->worldOverlay.pass, kPassBefore2D);
    EXPECT_EQ(render->interfaceOverlay.pass, kPassAfter2D);
    GOverlayQuad quad;
    quad.alpha = 77;
    render->PushOverlay(GOVERLAY_WORLD, quad);
    EXPECT_EQ(render->worldOverlay.pushCount, 1u);
    EXPECT_EQ(render->worldOverlay.head.alpha, 77);
    // The world quad must not show up in the interface overlay, which is drawn by a different
    // pass.
    EXPECT_EQ(render->interfaceOverlay.pushCount, 0u);
}

TEST_F(GSRenderTest, FrustumCornersAreComputedOncePerCameraAndView) {
    qvRenderCamera camera;
    // A quarter-turn field of view has a half-angle tangent of 1, so at distance d the picture
    // reaches d up and, with the aspect of 2, 2 * d to the side.
    camera.SetProjection(3.14159265f * 0.5f, 2.0f);
    const qvMathVec up{0, 1, 0, 0};
    camera.SetFromEyeTarget(qvMathVec{0, 0, 10, 1}, qvMathVec{0, 0, 0, 1}, &up);
    qvRenderView view;
    view.Init();
    view.farDistance = 100.0f;
    qvMathVec origin;
    qvMathVec corners[4];
    ASSERT_TRUE(render->GetFrustumCorners(&camera, &view, &origin, corners));
    EXPECT_NEAR(origin.z, 10.0f, 1e-4f);
    // The corners are measured from the eye and not from the world's origin: the eye is at z 10
    // and the far plane 100 ahead, yet z is -100 and not -90. Corner 0 is the upper left and
    // corner 3 the lower right.
    EXPECT_NEAR(corners[0].z, -100.0f, 1e-3f);
    EXPECT_NEAR(corners[0].y, 100.0f, 1e-3f);
    EXPECT_NEAR(corners[0].x, -200.0f, 1e-3f);
    EXPECT_NEAR(corners[3].x, 200.0f, 1e-3f);
    EXPECT_NEAR(corners[3].y, -100.0f, 1e-3f);
    view.farDistance = 50.0f;  // same camera and view: the cached corners stay for the frame
    render->GetFrustumCorners(&camera, &view, &origin, corners);
    EXPECT_NEAR(corners[0].z, -100.0f, 1e-3f);
    // Update begins a new frame and drops the cached corners, so the far distance of 50 set above
    // finally takes effect.
    render->Update(0.0f, 0.0f);
    render->GetFrustumCorners(&camera, &view, &origin, corners);
    EXPECT_NEAR(corners[0].z, -50.0f, 1e-3f);
    EXPECT_FALSE(render->GetFrustumCorners(nullptr, &view, &origin, corners));
}

TEST_F(GSRenderTest, DeviceQueriesAnswerWhatTheAdapterOffers) {
    GSRenderDisplayModes modes;
    EXPECT_FALSE(render->GetDisplayModes(&modes)) << "not ready yet";
    // The mask has one bit per sample count. Setting 1 asks for two samples, so it is the only
    // real multisampling setting this adapter can meet.
    Null().multisampleCounts = 1u << 2;  // two samples only
    // Without a usage for this format the adapter offers no floating point target, which rules out
    // both multisampling on one and HDR.
    Null().formatUsage[kGfxFormatA16B16G16R16F] = 0;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(render->GetDisplayModes(&modes));
    EXPECT_EQ(modes.count, static_cast<int32_t>(Null().modes.size()));
    EXPECT_EQ(modes.modes[2].width, Null().modes[2].width);
    struct Case {
        bool floatingPoint;
        int32_t setting;
        bool expected;
    } cases[] = {{false, 0, true}, {false, 1, true}, {false, 2, false}, {false, 7, true},
                 {true, 1, false}, {true, 0, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(render->CanMultisample(c.floatingPoint, c.setting), c.expected) << c.floatingPoint << c.setting;
    }
    EXPECT_FALSE(render->IsHdrSupported());
}

TEST_F(GSRenderTest, FloatingPointTargetsMakeHdrSupported) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(render->IsHdrSupported());
}

TEST_F(GSRenderTest, BrightnessIsClampedAndScaledToTenLevels) {
    ASSERT_TRUE(Start());
    struct Case {
        bool useDefault;
        float level;
        float stored;
        // The level is held between 0 and 1, multiplied by 10 and cut down to a whole number: 0.55
        // gives 5 and 2.0 gives 10. With useDefault set, the stored option counts and the level is
        // ignored, so 0.31 gives 3.
        int32_t gammaLevel;
    } cases[] = {{false, 0.55f, 0.0f, 5}, {false, 2.0f, 0.0f, 10}, {false, -1.0f, 0.0f, 0}, {true, 0.0f, 0.31f, 3}};
    for (const Case& c : cases) {
        GetGraphicsOptions().brightness = c.stored;
        render->SetBrightness(c.useDefault, c.level);
        GfxGammaRamp expected;
        qvRenderGammaRamp(c.gammaLevel, &expected);
        // The expected ramp is built by the library's own function, so this checks the choice of
        // level and not the shape of the curve.
        EXPECT_EQ(memcmp(Null().gamma.red, expected.red, sizeof expected.red), 0) << c.level;
    }
}

TEST_F(GSRenderTest, WaitReadyDrawsOneMoreFrameOnceReady) {
    ASSERT_TRUE(Start());
    // The service is ready already, so the wait has nothing to wait for and the extra frame is the
    // only one counted.
    const uint32_t drawn = qvRenderGetLibrary().framesDrawn;
    render->WaitReady();
    EXPECT_EQ(qvRenderGetLibrary().framesDrawn, drawn + 1);
}

}  // namespace
