// The renderer device on the null graphics device: creation, loss and reset, the frame, present
// parameters, gamma and transform constants.

#include <cstring>
#include <set>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderStateCache.h"

namespace {

using RenderDeviceTest = RenderNullTest;

TEST_F(RenderDeviceTest, CreationMakesResetsReleasesAndMakesTheDeviceAgain) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    EXPECT_EQ(CallsOf({kGfxNullCreateDevice, kGfxNullReset, kGfxNullReleaseDevice}),
              (std::vector<GfxNullCall>{kGfxNullCreateDevice, kGfxNullReset, kGfxNullReleaseDevice,
                                        kGfxNullCreateDevice, kGfxNullReset}));
    EXPECT_EQ(Null().liveDevices, 1);
    EXPECT_EQ(Null().liveSurfaces, 0) << "every probe surface is given back";
    EXPECT_EQ(Null().params.backBufferWidth, 640);
    EXPECT_TRUE(Null().params.windowed);
    EXPECT_EQ(Null().params.depthStencilFormat, kGfxFormatD24S8);

    Null().calls.clear();
    qvRenderGetLibrary().Term();
    EXPECT_EQ(Null().liveDevices, 0);
    ASSERT_FALSE(Null().calls.empty());
    EXPECT_EQ(Null().calls.back().call, kGfxNullReleaseDevice);
    EXPECT_EQ(Null().Count(kGfxNullSetTexture), kGfxTextureStages);
    EXPECT_EQ(Null().Count(kGfxNullSetStreamSource), kGfxStreams);
    EXPECT_EQ(Null().Count(kGfxNullSetRenderTarget), kGfxRenderTargets - 1) << "targets 1 and up";
    EXPECT_EQ(Null().Count(kGfxNullSetDepthStencil), 1);
}

TEST_F(RenderDeviceTest, AFailedCreationReportsState1AndLeavesNothingBehind) {
    struct Case {
        const char* name;
        void (*script)(GfxNullState&);
    };
    const Case cases[] = {
        {"no graphics system", [](GfxNullState& s) { s.systemAvailable = false; }},
        {"the first creation fails", [](GfxNullState& s) { s.createFailures = 1; }},
        {"the first reset fails", [](GfxNullState& s) { s.resetFailures = 1; }},
        {"no adapter", [](GfxNullState& s) { s.adapters.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.script(Null());
        ScopedLogCapture log(qvRenderGetLibrary());
        EXPECT_EQ(Start(), QV_RENDER_INIT_FAILED);
        EXPECT_EQ(Null().liveDevices, 0);
        EXPECT_EQ(Renderer().system, nullptr);
        EXPECT_GT(log.channel.CountAtLevel(QV_LOG_ERROR), 0);
        EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_INIT_FAILED) << "a library that failed draws nothing";
        TearDown();
    }
}

TEST_F(RenderDeviceTest, WithoutADeviceTheVideoMemoryIsAssumed) {
    Null().createFailures = 1;
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_EQ(Start(), QV_RENDER_INIT_FAILED);
    EXPECT_EQ(qvRenderGetDeviceSettings().videoMemory, kRenderAssumedVideoMemory);
}

// The same estimate whether the device reports its free memory or the probes fill it; with a report,
// one probe of each edge is made at most.
TEST_F(RenderDeviceTest, TheVideoMemoryProbeCountsWhatTheDeviceTakes) {
    struct Case {
        int32_t maxSurface;
        uint64_t videoMemory;
        uint64_t estimate;
    };
    const Case cases[] = {
        {512, 8ull << 30, 1024ull << 20},     // halves once, then 1024 surfaces of 1 MiB
        {16384, 64ull << 20, 64ull << 20},    // 16 of 4 MiB, then nothing smaller fits
        {16384, (64ull << 20) + 5 * 4096 + 12, (64ull << 20) + 5 * 4096 + 12},  // down to edges of 32 and 1
        {16384, 8ull << 30, 4096ull << 20},   // the probe stops at 1024 surfaces
        {0, 8ull << 30, 0},                   // refuses everything: halves down to 0
    };
    for (bool reports : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.maxSurface << " " << c.videoMemory << (reports ? " reported" : ""));
            SetUp();
            Null().maxSurfaceSize = c.maxSurface;
            Null().videoMemory = c.videoMemory;
            Null().reportsVideoMemory = reports;
            ASSERT_EQ(Start(), QV_RENDER_READY);
            EXPECT_EQ(qvRenderGetDeviceSettings().videoMemory, c.estimate);
            EXPECT_EQ(Null().liveSurfaces, 0);
            const int32_t probes = Null().Count(kGfxNullCreateRenderTarget);
            EXPECT_LE(probes, reports ? 11 : kRenderProbeSurfaceCount + 11);
            if (reports) {
                std::set<int32_t> edges;
                for (const GfxNullCallRecord& record : Null().calls) {
                    if (record.call == kGfxNullCreateRenderTarget) {
                        EXPECT_TRUE(edges.insert(record.a).second) << "a second probe of edge " << record.a;
                    }
                }
            }
            TearDown();
        }
    }
}

TEST_F(RenderDeviceTest, AMisalignedArenaIsState3AndMakesNoDevice) {
    ScopedLogCapture log(qvRenderGetLibrary());
    qvRender& library = qvRenderGetLibrary();
    library.config.arenaStart = reinterpret_cast<uint8_t*>(0x1008);
    library.config.arenaSize = 4096;
    EXPECT_FALSE(library.Init());
    EXPECT_EQ(library.state, QV_RENDER_ARENA_MISALIGNED);
    EXPECT_EQ(Null().Count(kGfxNullCreateDevice), 0);
    EXPECT_TRUE(log.channel.Contains("aligned"));
}

// What one DrawFrame does for each answer of the device.
TEST_F(RenderDeviceTest, DrawFrameFollowsTheDeviceCheck) {
    struct Case {
        const char* name;
        GfxResult cooperative;
        int32_t resetFailures;
        bool present;
        int32_t state;
        int32_t presents;
        int32_t clears;
        int32_t resets;
    };
    const Case cases[] = {
        {"usable, presented", kGfxOk, 0, true, QV_RENDER_READY, 1, 1, 0},
        {"usable, not presented", kGfxOk, 0, false, QV_RENDER_READY, 0, 0, 0},
        {"lost: skipped", kGfxDeviceLost, 0, true, QV_RENDER_READY, 0, 0, 0},
        {"not reset: reset and drawn", kGfxDeviceNotReset, 0, true, QV_RENDER_READY, 1, 1, 1},
        {"not reset, the reset fails: skipped", kGfxDeviceNotReset, 1, true, QV_RENDER_READY, 0, 0, 1},
        {"failed: unusable", kGfxDriverError, 0, true, QV_RENDER_DEVICE_UNUSABLE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        Null().calls.clear();
        Null().cooperative = c.cooperative;
        Null().resetFailures = c.resetFailures;
        ScopedLogCapture log(qvRenderGetLibrary());
        EXPECT_EQ(qvRender::DrawFrame(c.present), c.state);
        EXPECT_EQ(Null().Count(kGfxNullPresent), c.presents);
        EXPECT_EQ(Null().Count(kGfxNullClear), c.clears);
        EXPECT_EQ(Null().Count(kGfxNullReset), c.resets);
        EXPECT_EQ(Null().Count(kGfxNullBeginScene), Null().Count(kGfxNullEndScene)) << "scenes are closed";
        EXPECT_FALSE(Null().sceneBegun);
        TearDown();
    }
}

TEST_F(RenderDeviceTest, APresentedFrameShowsTheCleared) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    Null().frontBufferColour = 0x12345678;
    EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    EXPECT_EQ(Null().frontBufferColour, 0xFF000000u);
    EXPECT_EQ(qvRenderGetLibrary().framesPresented, 1u);
}

TEST_F(RenderDeviceTest, ALostDeviceSkipsFramesUntilItCanBeResetThenDrawsAgain) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    Null().cooperative = kGfxDeviceLost;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    }
    EXPECT_EQ(Null().Count(kGfxNullPresent), 0);
    Null().cooperative = kGfxDeviceNotReset;
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    EXPECT_TRUE(log.channel.Contains("[qvRender]: Reset device()"));
    EXPECT_EQ(Null().cooperative, kGfxOk);
    EXPECT_EQ(Null().Count(kGfxNullPresent), 1);
    EXPECT_EQ(qvRenderGetLibrary().framesDrawn, 1u);
}

TEST_F(RenderDeviceTest, AFailedDeviceStaysUnusableUntilTerm) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    Null().cooperative = kGfxDriverError;
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_DEVICE_UNUSABLE);
    Null().cooperative = kGfxOk;
    Null().calls.clear();
    EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_DEVICE_UNUSABLE);
    EXPECT_EQ(qvRender::DrawFrame(false), QV_RENDER_DEVICE_UNUSABLE);
    EXPECT_TRUE(Null().calls.empty()) << "an unusable library leaves the device alone";
    qvRenderGetLibrary().Term();
    EXPECT_EQ(qvRender::GetState(), QV_RENDER_READY);
}

// Registered objects are released before the reset and restored after it, each exactly once.
struct ObjectLog {
    std::vector<std::pair<char, int>> events;  // 'r' release / 's' restore, with the device resets seen so far
};
ObjectLog g_objects;
void ReleaseObject(void*) { g_objects.events.push_back({'r', GfxNullGetState().Count(kGfxNullReset)}); }
void RestoreObject(void*) { g_objects.events.push_back({'s', GfxNullGetState().Count(kGfxNullReset)}); }
int g_afterResets = 0;

TEST_F(RenderDeviceTest, DeviceObjectsAreReleasedAndRestoredOnceAroundAReset) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    g_objects = ObjectLog{};
    g_afterResets = 0;
    int objects[2] = {};
    qvRenderer& renderer = Renderer();
    renderer.ops.releaseObject[kRenderRegistryTextures] = ReleaseObject;
    renderer.ops.restoreObject[kRenderRegistryTextures] = RestoreObject;
    renderer.afterReset = [] { ++g_afterResets; };
    ASSERT_TRUE(renderer.registries[kRenderRegistryTextures].Insert(&objects[0]));
    ASSERT_TRUE(renderer.registries[kRenderRegistryTextures].Insert(&objects[1]));

    renderer.RestoreDeviceObjects();
    EXPECT_TRUE(g_objects.events.empty()) << "nothing to restore before a release";

    const int resetsBefore = Null().Count(kGfxNullReset);
    Null().cooperative = kGfxDeviceNotReset;
    EXPECT_EQ(renderer.CheckDevice(), QV_RENDER_DEVICE_USABLE);
    const std::vector<std::pair<char, int>> expected = {
        {'r', resetsBefore}, {'r', resetsBefore}, {'s', resetsBefore + 1}, {'s', resetsBefore + 1}};
    EXPECT_EQ(g_objects.events, expected);
    EXPECT_EQ(g_afterResets, 1);

    g_objects.events.clear();
    renderer.ReleaseDeviceObjects();
    renderer.ReleaseDeviceObjects();
    EXPECT_EQ(g_objects.events.size(), 2u) << "a second release releases nothing";
}

TEST_F(RenderDeviceTest, EndSceneWithoutABegunSceneStillSetsTheViewportAndDrawsTheText) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    static int texts = 0;
    texts = 0;
    Renderer().ops.drawDebugText = [] { ++texts; };
    Null().calls.clear();
    Renderer().EndScene(true);
    EXPECT_EQ(Null().Count(kGfxNullEndScene), 0);
    EXPECT_EQ(Null().Count(kGfxNullSetViewport), 1);
    EXPECT_EQ(Null().viewport.width, 640);
    EXPECT_EQ(Null().viewport.height, 480);
    EXPECT_EQ(texts, 1);
}

TEST_F(RenderDeviceTest, AViewportIsCutFromItsTargetAndClearedWithItsColour) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderViewportClear record;
    record.x = 0.5f;
    record.y = 0.25f;
    record.width = 0.5f;
    record.height = 0.5f;
    record.clearFlags = 0x1;
    record.colour[0] = 0x11;  // red
    record.colour[1] = 0x22;
    record.colour[2] = 0x33;
    record.colour[3] = 0x44;
    // A mask left by a pass goes back to all four channels through the shadow, so that the pass's
    // mask set again later still reaches the device.
    qvRenderStateCache::SetRenderStateCached(kGfxStateColorWriteEnable, 0x7);
    ASSERT_EQ(Null().colourWriteMask, 0x7u);
    Renderer().BeginViewport(record, 640, 480);
    EXPECT_EQ(qvRenderStateCache::RenderState(kGfxStateColorWriteEnable), 0xFu);
    EXPECT_EQ(Null().viewport.x, 320);  // trunc(640.5 * 0.5)
    EXPECT_EQ(Null().viewport.y, 120);  // trunc(480.5 * 0.25)
    EXPECT_EQ(Null().viewport.width, 320);
    EXPECT_EQ(Null().viewport.height, 240);
    EXPECT_EQ(Null().colourWriteMask, 0xFu);
    ASSERT_FALSE(Null().calls.empty());
    EXPECT_EQ(Null().calls.back().call, kGfxNullClear);
    EXPECT_EQ(Null().calls.back().a, static_cast<int32_t>(kGfxClearTarget));
    EXPECT_EQ(Null().calls.back().c, 0x44112233u);
    qvRenderStateCache::SetRenderStateCached(kGfxStateColorWriteEnable, 0x7);
    EXPECT_EQ(Null().colourWriteMask, 0x7u);
}

TEST_F(RenderDeviceTest, PresentParametersFallBackWhereTheDeviceCannotFollow) {
    struct Case {
        uint32_t interval;
        int32_t multisample;
        uint32_t offeredCounts;
        GfxPresentInterval expectedInterval;
        int32_t expectedSamples;
        int32_t settingAfter;
    };
    const Case cases[] = {
        {0, 0, 0x14, kGfxPresentImmediate, 0, 0},
        {1, 1, 0x14, kGfxPresentOne, 2, 1},
        {4, 2, 0x14, kGfxPresentFour, 4, 2},
        {7, 2, 0x14, kGfxPresentFour, 4, 2},   // larger intervals count as 4
        {2, 1, 0x10, kGfxPresentTwo, 0, 0},    // two samples are not offered: none, remembered
        {3, 2, 0x04, kGfxPresentThree, 0, 0},
        {1, 5, 0x14, kGfxPresentOne, 0, 5},    // an index outside the table counts as none
    };
    GfxSystem* system = GfxCreateSystem(kGfxBackendNull);
    ASSERT_NE(system, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << "/" << c.multisample);
        Null().multisampleCounts = c.offeredCounts;
        qvRenderDeviceSettings settings;
        settings.width = 800;
        settings.height = 600;
        settings.presentationInterval = c.interval;
        settings.multisample = c.multisample;
        const GfxPresentParams params = settings.PresentParameters(*system);
        EXPECT_EQ(params.presentInterval, c.expectedInterval);
        EXPECT_EQ(params.multisampleSamples, c.expectedSamples);
        EXPECT_EQ(settings.multisample, c.settingAfter);
    }
    system->Release();
}

TEST_F(RenderDeviceTest, TheRefreshRateIsAskedOnlyInFullScreen) {
    GfxSystem* system = GfxCreateSystem(kGfxBackendNull);
    ASSERT_NE(system, nullptr);
    qvRenderDeviceSettings settings;
    settings.refreshRate = 75;
    settings.flags = kRenderSettingsWindowed;
    EXPECT_EQ(settings.PresentParameters(*system).refreshRate, 0);
    settings.flags = 0;
    EXPECT_EQ(settings.PresentParameters(*system).refreshRate, 75);
    EXPECT_FALSE(settings.PresentParameters(*system).windowed);
    system->Release();
}

TEST_F(RenderDeviceTest, GammaLevelsGiveTheirRamps) {
    struct Case {
        int32_t level;
        int index;
        uint16_t value;
    };
    const Case cases[] = {
        {10, 64, 32831},   // exponent 0.5
        {12, 64, 32831},   // limited to 10
        {5, 128, 38567},   // exponent 1 / 1.3
        {5, 1, 923},
        {0, 128, 20777},   // exponent 1 / 0.6
        {-3, 128, 20777},  // below 0 counts as 0
        {0, 200, 43714},
        {7, 0, 0},
        {7, 255, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " entry " << c.index);
        GfxGammaRamp ramp;
        qvRenderGammaRamp(c.level, &ramp);
        EXPECT_EQ(ramp.red[c.index], c.value);
        EXPECT_EQ(ramp.green[c.index], c.value);
        EXPECT_EQ(ramp.blue[c.index], c.value);
    }
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderSetGamma(10);
    EXPECT_EQ(Null().gamma.red[64], 32831);
}

qvMathMatrix Translation(float x, float y, float z) {
    qvMathMatrix m;
    qvMathMatrixSetTranslation(m, qvVec3{x, y, z});
    return m;
}

qvMathMatrix Scale(float s) {
    qvMathMatrix m;
    qvMathMatrixSetScale(m, qvVec3{s, s, s});
    return m;
}

// Register r of the vertex constants as the column r - reg of the uploaded matrix.
void ExpectColumn(int32_t reg, int32_t column, float a, float b, float c, float d) {
    const float* v = GfxNullGetState().vertexConstants[reg + column];
    EXPECT_FLOAT_EQ(v[0], a);
    EXPECT_FLOAT_EQ(v[1], b);
    EXPECT_FLOAT_EQ(v[2], c);
    EXPECT_FLOAT_EQ(v[3], d);
}

TEST_F(RenderDeviceTest, TransformConstantsGoToTheirRegistersTransposed) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderTransforms& t = Renderer().transforms;
    t.SetWorld(Translation(1, 2, 3));
    t.SetView(Scale(2));
    qvMathMatrix projection;
    qvMathMat44Identity(projection);
    t.SetProjection(projection);

    struct Case {
        uint32_t first;
        uint32_t second;
        int32_t reg;
        int32_t registers;
    };
    const Case cases[] = {
        {kRenderUploadWorldViewProj, 0, kRenderRegWorldViewProj, 4},
        {kRenderUploadWorld, 0, kRenderRegWorld, 4},
        {kRenderUploadWorldView, 0, kRenderRegWorldView, 4},
        {kRenderUploadInvWorldViewProj, 0, kRenderRegInvWorldViewProj, 4},
        {kRenderUploadInvWorld, 0, kRenderRegInvWorld, 4},
        {kRenderUploadInvWorldView, 0, kRenderRegInvWorldView, 4},
        {0, kRenderUploadEyePosition, kRenderRegEyePosition, 1},
        {0, kRenderUploadViewDirection, kRenderRegViewDirection, 1},
        {0, kRenderUploadDeviceValue, kRenderRegDeviceValue, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        Null().calls.clear();
        Renderer().UploadTransforms(c.first, c.second);
        ASSERT_EQ(Null().calls.size(), 1u);
        EXPECT_EQ(Null().calls[0].a, c.reg);
        EXPECT_EQ(Null().calls[0].b, c.registers);
    }
    // The world x view product: translation then scale, row 3 = (2, 4, 6); transposed, it is column 3.
    ExpectColumn(kRenderRegWorldView, 0, 2, 0, 0, 2);
    ExpectColumn(kRenderRegWorldView, 3, 0, 0, 0, 1);
    ExpectColumn(kRenderRegInvWorld, 0, 1, 0, 0, -1);
    const float* eye = Null().vertexConstants[kRenderRegEyePosition];
    EXPECT_FLOAT_EQ(eye[0], -1.0f);
    EXPECT_FLOAT_EQ(eye[1], -2.0f);
    EXPECT_FLOAT_EQ(eye[2], -3.0f);
    EXPECT_FLOAT_EQ(eye[3], 1.0f);
    const float* direction = Null().vertexConstants[kRenderRegViewDirection];
    EXPECT_FLOAT_EQ(direction[2], 1.0f);
    EXPECT_FLOAT_EQ(direction[3], 0.0f);

    Null().calls.clear();
    Renderer().UploadTransforms(kRenderUploadServiceValue, 0);
    EXPECT_TRUE(Null().calls.empty()) << "no service value, nothing uploaded";
}

TEST_F(RenderDeviceTest, ProductsAreComputedOncePerChangeOfTheirInputs) {
    qvRenderTransforms t;
    t.SetWorld(Translation(1, 0, 0));
    t.Get(qvRenderTransforms::kWorldViewProj);  // world x view, then x projection
    const uint32_t computed = t.computations;
    t.Get(qvRenderTransforms::kWorldViewProj);
    t.Get(qvRenderTransforms::kWorldView);
    EXPECT_EQ(t.computations, computed);
    t.SetProjection(Scale(2));
    t.Get(qvRenderTransforms::kWorldView);
    EXPECT_EQ(t.computations, computed) << "a new projection leaves world x view";
    t.Get(qvRenderTransforms::kWorldViewProj);
    EXPECT_EQ(t.computations, computed + 1);
    t.Invalidate();
    t.Get(qvRenderTransforms::kWorldViewProj);
    EXPECT_EQ(t.computations, computed + 3);
}

}  // namespace
