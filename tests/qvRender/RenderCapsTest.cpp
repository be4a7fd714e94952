// Device capabilities, format support and the adapter queries, on the null device.

#include "RenderNullFixture.h"
#include "qvRender/qvRenderFormat.h"

namespace {

using RenderCapsTest = RenderNullTest;

TEST_F(RenderCapsTest, ShaderLevelsAndTheLevelsTheyAllow) {
    struct Case {
        const char* name;
        GfxCaps caps;
        int32_t vertexLevel;
        int32_t pixelLevel;
        const char* pixelSupported;  // one character per level 0..7
    };
    const Case cases[] = {
        {"1.1 / 1.4", GfxCaps{1, 1, 0, 0, 1, 4, 0, 0, 0, 0}, 0, 3, "11110000"},
        {"2.0 / 2.0", GfxCaps{2, 0, 0, 0, 2, 0, 0, 96, 0, 0}, 1, 4, "11111000"},
        {"2.a / 2.a", GfxCaps{2, 0, 1, 1, 2, 0, 1, 512, 0, 0}, 2, 5, "11111100"},
        {"2.0 extended value 2 / 2.b", GfxCaps{2, 0, 1, 2, 2, 0, 0, 512, 0, 0}, 1, 6, "11111010"},
        {"3.0 / 3.0 with the extended bit", GfxCaps{3, 0, 1, 1, 3, 0, 1, 512, 0, 0}, 3, 7, "11111101"},
        {"3.0 / 3.0 without it", GfxCaps{3, 0, 0, 0, 3, 0, 0, 512, 0, 0}, 3, 7, "11111011"},
    };
    GfxSystem* system = GfxCreateSystem(kGfxBackendNull);
    ASSERT_NE(system, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Null().caps = c.caps;
        qvRenderCaps caps;
        caps.Read(*system, qvRenderGetDeviceSettings());
        EXPECT_EQ(caps.vertexLevel, c.vertexLevel);
        EXPECT_EQ(caps.pixelLevel, c.pixelLevel);
        for (int32_t level = 0; level < kRenderPixelLevels; ++level) {
            EXPECT_EQ(caps.PixelLevelSupported(level), c.pixelSupported[level] == '1') << "level " << level;
        }
        for (int32_t level = 0; level < kRenderVertexLevels; ++level) {
            EXPECT_EQ(caps.VertexLevelSupported(level), level <= c.vertexLevel) << "vertex level " << level;
        }
        EXPECT_FALSE(caps.InstancingAvailable());
    }
    system->Release();
}

TEST_F(RenderCapsTest, BeforeTheCapabilitiesAreReadThePixelLevelCountsAs4) {
    EXPECT_EQ(qvRenderCaps{}.pixelLevel, 4);
}

TEST_F(RenderCapsTest, FormatSupportBitsFollowTheAdaptersChecks) {
    Null().formatUsage[kGfxFormatA16B16G16R16F] = 0x1;  // some usage: a plain texture only... and a target
    Null().formatUsage[kGfxFormatR32F] = kGfxUsageVertexTexture;
    Null().formatUsage[kGfxFormatDXT1] = 0;
    Null().multisampleCounts = 1u << 4;  // four samples only
    ASSERT_EQ(Start(), QV_RENDER_READY);
    const qvRenderCaps& caps = qvRenderGetCaps();
    EXPECT_EQ(caps.SurfaceBits(kRenderFormatA8R8G8B8), kRenderSurfaceTarget | kRenderSurfaceTargetBlend |
                                                           kRenderSurfaceSamples4);
    EXPECT_EQ(caps.TextureBits(kRenderFormatA8R8G8B8), 0xF);
    EXPECT_EQ(caps.SurfaceBits(kRenderFormatA16B16G16R16F), kRenderSurfaceTarget | kRenderSurfaceSamples4);
    EXPECT_EQ(caps.TextureBits(kRenderFormatA16B16G16R16F), kRenderTextureUsable | kRenderTextureTarget);
    EXPECT_EQ(caps.SurfaceBits(20), 0);  // R32F
    EXPECT_EQ(caps.TextureBits(20), kRenderTextureUsable | kRenderTextureVertex);
    EXPECT_EQ(caps.TextureBits(23), 0);  // DXT1
    EXPECT_EQ(caps.TextureBits(51), 0);  // its repeat
    EXPECT_EQ(caps.TextureBits(57), 0);  // no device format
    EXPECT_EQ(caps.TextureBits(kRenderFormatNone), 0);
    EXPECT_EQ(caps.maxTextureWidth, Null().caps.maxTextureWidth);
}

TEST_F(RenderCapsTest, DeviceFormatsMapBackToTheirFirstEngineNumber) {
    EXPECT_EQ(qvRenderFormatFromDevice(kGfxFormatA8R8G8B8), 1);
    EXPECT_EQ(qvRenderFormatFromDevice(kGfxFormatX8R8G8B8), 2);
    EXPECT_EQ(qvRenderFormatFromDevice(kGfxFormatD24S8), 64);
    EXPECT_EQ(qvRenderFormatFromDevice(kGfxFormatATI2), 61);
    EXPECT_EQ(qvRenderFormatFromDevice(kGfxFormatA2B10G10R10), kRenderFormatNone);
    EXPECT_EQ(qvRenderFormatFromDevice(kGfxFormatUnknown), kRenderFormatNone);
    EXPECT_EQ(qvRenderFormatToDevice(31), kGfxFormatA8R8G8B8);
    EXPECT_EQ(qvRenderFormatToDevice(47), kGfxFormatA16B16G16R16F);
    EXPECT_EQ(qvRenderFormatToDevice(58), kGfxFormatUnknown);
    EXPECT_EQ(qvRenderFormatToDevice(69), kGfxFormatUnknown);
}

TEST_F(RenderCapsTest, TheAdapterQueriesAnswerInEngineFormats) {
    GfxSystem* system = GfxCreateSystem(kGfxBackendNull);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(qvRenderGetDisplayFormatCount(*system, 0, kGfxDeviceHardware, true), 2);
    EXPECT_EQ(qvRenderGetDisplayFormat(*system, 0, kGfxDeviceHardware, true, 0), kRenderFormatX8R8G8B8);
    EXPECT_EQ(qvRenderGetDisplayFormat(*system, 0, kGfxDeviceHardware, true, 1), 4);  // R5G6B5
    EXPECT_EQ(qvRenderGetDisplayFormat(*system, 0, kGfxDeviceHardware, true, 2), kRenderFormatNone);
    EXPECT_EQ(qvRenderGetDisplayFormatCount(*system, 3, kGfxDeviceHardware, true), 0) << "no adapter 3";

    // D32, D24S8, D24X8 and D16 of the seven tried.
    EXPECT_EQ(qvRenderGetDepthFormatCount(*system, 0, kGfxDeviceHardware, 2, 2), 4);
    EXPECT_EQ(qvRenderGetDepthFormat(*system, 0, kGfxDeviceHardware, 2, 2, 0), 62);
    EXPECT_EQ(qvRenderGetDepthFormat(*system, 0, kGfxDeviceHardware, 2, 2, 1), 64);
    EXPECT_EQ(qvRenderGetDepthFormat(*system, 0, kGfxDeviceHardware, 2, 2, 4), kRenderFormatNone);

    EXPECT_EQ(qvRenderGetModeCount(*system, 0, kRenderFormatX8R8G8B8), static_cast<int32_t>(Null().modes.size()));
    qvRenderDisplayMode mode;
    ASSERT_TRUE(qvRenderGetMode(*system, 0, kRenderFormatX8R8G8B8, 1, &mode));
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.height, 600);
    EXPECT_EQ(mode.format, kRenderFormatX8R8G8B8);
    EXPECT_FALSE(qvRenderGetMode(*system, 0, kRenderFormatX8R8G8B8, 99, &mode));
    EXPECT_EQ(qvRenderGetModeCount(*system, 0, 1), 0) << "A8R8G8B8 is no display format";

    Null().multisampleCounts = 1u << 2;
    const qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
    EXPECT_TRUE(qvRenderCheckMultisample(*system, settings, kRenderFormatX8R8G8B8, 1, true));
    EXPECT_FALSE(qvRenderCheckMultisample(*system, settings, kRenderFormatX8R8G8B8, 2, true));
    EXPECT_TRUE(qvRenderCheckMultisample(*system, settings, kRenderFormatX8R8G8B8, 0, false));
    system->Release();
}

TEST_F(RenderCapsTest, SettingsFromTheDisplayModeAndFromAnotherRecord) {
    GfxSystem* system = GfxCreateSystem(kGfxBackendNull);
    ASSERT_NE(system, nullptr);
    qvRenderDeviceSettings settings;
    settings.width = 800;
    settings.height = 600;
    settings.multisample = 2;
    ASSERT_TRUE(settings.FromDisplayMode(*system, true, false));
    EXPECT_EQ(settings.width, 800) << "the size is kept when asked";
    EXPECT_EQ(settings.multisample, 0);
    EXPECT_EQ(settings.depthFormat, kRenderFormatD24S8);
    EXPECT_FALSE(settings.Windowed());
    ASSERT_TRUE(settings.FromDisplayMode(*system, false, true));
    EXPECT_EQ(settings.width, Null().desktop.width);
    EXPECT_EQ(settings.refreshRate, Null().desktop.refreshRate);
    EXPECT_EQ(settings.backBufferFormat, kRenderFormatX8R8G8B8);
    EXPECT_TRUE(settings.Windowed());

    qvRenderDeviceSettings chosen;
    chosen.width = 1280;
    chosen.presentationInterval = 2;
    chosen.deviceType = kGfxDeviceReference;
    chosen.videoMemory = 7;
    settings.videoMemory = 99;
    settings.Assign(&chosen);
    EXPECT_EQ(settings.width, 1280);
    EXPECT_EQ(settings.presentationInterval, 2u);
    EXPECT_EQ(settings.deviceType, kGfxDeviceHardware) << "the device type stays";
    EXPECT_EQ(settings.videoMemory, 99u);
    settings.Assign(nullptr);
    EXPECT_EQ(settings.width, 1280);
    system->Release();
}

}  // namespace
