// Render helpers and the screen quad's draws on the recording null device: textures and render targets
// made in memory and registered by name, DrawToScreen's sampler round trip, the quad's clears, stencil
// mask, pass flag and generated constants.

#include <gtest/gtest.h>

#include <cstring>

#include "../qvRender/DeviceLayerFixture.h"
#include "qvRender/qvRenderConstantMapSet.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"
#include "render/qvRenderHelper.h"

namespace {

class RenderHelperTest : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        qvRenderGetLibrary().config.deviceStateBytes = 614400;
        ASSERT_EQ(Start(), QV_RENDER_READY);
        ASSERT_TRUE(qvRenderGetScreenQuad().Create());
        qvRenderResetMaterialBinding();
    }
    void TearDown() override {
        qvRenderGetScreenQuad().Release();
        qvRenderResetMaterialBinding();
        DeviceLayerTest::TearDown();
    }
    static int32_t TexturesInGlobalSet() {
        int32_t n = 0;
        for (const qvRenderListNode* node = qvRenderGlobalResources().textures.head; node; node = node->next) {
            ++n;
        }
        return n;
    }
};

TEST_F(RenderHelperTest, TexturesAreMadeRegisteredAndDestroyed) {
    qvRenderHelperTexture texture;
    EXPECT_FALSE(qvRenderHelper::CreateTexture(texture, 65535, 65535, 64, 1, kRenderFormatX8R8G8B8, 0, "HUGE"));
    EXPECT_EQ(texture.imageBuffer, nullptr) << "a size of 0 allocates nothing";
    const int32_t before = TexturesInGlobalSet();
    ASSERT_TRUE(qvRenderHelper::CreateTexture(texture, 16, 8, 1, 1, kRenderFormatX8R8G8B8, 0, "SUN_TEST"));
    EXPECT_NE(texture.imageBuffer, nullptr);
    EXPECT_EQ(qvRenderBitmap::Width(texture.bitmap), 16);
    EXPECT_EQ(qvRenderBitmap::Height(texture.bitmap), 8);
    EXPECT_EQ(TexturesInGlobalSet(), before + 1);
    qvRenderHelper::DestroyTexture(texture);
    EXPECT_EQ(texture.imageBuffer, nullptr);
    EXPECT_EQ(TexturesInGlobalSet(), before);
    qvRenderHelper::DestroyTexture(texture);  // holding nothing: nothing happens
}

TEST_F(RenderHelperTest, RenderTargetsTakeTheirTextureOrAreBoundToIt) {
    struct Case {
        int32_t format, multisample;
        bool substitute;
        int32_t textureFormat;
        bool fromTexture;
    } cases[] = {
        {kRenderFormatX8R8G8B8, 0, false, kRenderFormatX8R8G8B8, true},
        {kRenderHelperFormatHdr, 0, false, kRenderFormatA16B16G16R16F, false},
        {kRenderHelperFormatHdr, 0, true, kRenderHelperFormatHdrSubstitute, false},
        {kRenderHelperFormatTwoChannel, 0, false, kRenderHelperFormatG16R16, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvRenderHelper::TextureFormatFor(c.format, c.substitute), c.textureFormat) << c.format;
    }
    qvRenderHelperRenderTarget helper;
    ASSERT_TRUE(qvRenderHelper::CreateRenderTarget(helper, 32, 16, kRenderFormatX8R8G8B8, 0, kRenderTargetNoDepth,
                                                   "RT_TEST", 1, 0, false));
    ASSERT_NE(helper.target, nullptr);
    EXPECT_EQ(helper.target->sourceTexture, &helper);
    EXPECT_EQ(qvRenderBitmap::Flags(helper.bitmap) & kRenderHelperRenderTargetBit, kRenderHelperRenderTargetBit);
    qvRenderHelper::DestroyRenderTarget(helper);
    EXPECT_EQ(helper.target, nullptr);
    EXPECT_EQ(helper.imageBuffer, nullptr);
}

TEST_F(RenderHelperTest, DrawToScreenRestoresStageZerosSamplerValues) {
    qvRenderHelperRenderTarget helper;
    ASSERT_TRUE(qvRenderHelper::CreateRenderTarget(helper, 32, 16, kRenderFormatX8R8G8B8, 0, kRenderTargetNoDepth,
                                                   "RT_SHOW", 1, 0, false));
    qvRenderStateCache::SetSamplerStates(0, kGfxFilterLinear, kGfxFilterLinear, kGfxAddressWrap, kGfxAddressMirror);
    Null().draws.clear();
    Renderer().device->BeginScene();
    EXPECT_TRUE(helper.target->DrawToScreen());
    Renderer().device->EndScene();
    ASSERT_EQ(Null().draws.size(), 1u);
    EXPECT_EQ(Null().samplerStates[0][kGfxSampAddressU], static_cast<uint32_t>(kGfxAddressWrap));
    EXPECT_EQ(Null().samplerStates[0][kGfxSampAddressV], static_cast<uint32_t>(kGfxAddressMirror));
    EXPECT_EQ(Null().samplerStates[0][kGfxSampMinFilter], static_cast<uint32_t>(kGfxFilterLinear));
    EXPECT_EQ(Null().samplerStates[0][kGfxSampMipFilter], static_cast<uint32_t>(kGfxFilterLinear));
    EXPECT_EQ(Null().stageTextures[0].id, qvRenderBitmap::DeviceTexture(helper.bitmap).id);
    EXPECT_FLOAT_EQ(qvRenderGetScreenQuad().param.x, 32.0f);
    EXPECT_FLOAT_EQ(qvRenderGetScreenQuad().param.y, 16.0f);
    qvRenderHelper::DestroyRenderTarget(helper);
    qvRenderTarget none;
    EXPECT_FALSE(none.DrawToScreen()) << "nothing attached";
}

TEST_F(RenderHelperTest, TheQuadClearsMasksByStencilAndKeepsThePassFlag) {
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    qvRenderCurrentPass().flags = kRenderPassNoBlend;
    Renderer().device->BeginScene();
    const size_t mark = Mark();
    ASSERT_TRUE(quad.Draw(true, false, true, 3));
    EXPECT_EQ(qvRenderCurrentPass().flags, kRenderPassNoBlend);
    EXPECT_EQ(CallsSince(mark, kGfxNullClear), 1);
    EXPECT_EQ(Null().renderStates[kGfxStateStencilEnable], 1u);
    EXPECT_EQ(Null().renderStates[kGfxStateStencilFunc], static_cast<uint32_t>(kGfxCmpEqual));
    EXPECT_EQ(Null().renderStates[kGfxStateStencilPass], static_cast<uint32_t>(kGfxStencilKeep));
    EXPECT_EQ(Null().renderStates[kGfxStateStencilMask], 3u);
    EXPECT_EQ(Null().renderStates[kGfxStateStencilWriteMask], 0u);
    EXPECT_EQ(Null().renderStates[kGfxStateStencilRef], 0xFFFFFFFFu);
    const size_t again = Mark();
    ASSERT_TRUE(quad.Draw(false, false, false, kRenderQuadNoStencil));
    EXPECT_EQ(CallsSince(again, kGfxNullClear), 0);
    EXPECT_EQ(Null().renderStates[kGfxStateStencilEnable], 0u);
    Renderer().device->EndScene();
}

TEST_F(RenderHelperTest, TheGeneratedMaterialCarriesConstants126And150) {
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    ASSERT_TRUE(quad.BuildMaterial());
    ASSERT_NE(quad.ConstantData(), nullptr);
    quad.SetParam(640.0f, 480.0f);
    EXPECT_FLOAT_EQ(quad.ConstantData()[0], 640.0f);
    EXPECT_FLOAT_EQ(quad.ConstantData()[1], 480.0f);
    quad.ConstantData()[4] = 0.25f;  // constant 150, as an effect pass writes it
    qvRenderSelectConstantMaps(qvRenderGetShaderRegistry().ConstantMapSet(1));
    ASSERT_NE(qvRenderCurrentConstantMaps(), nullptr);
    const int32_t reg150 = qvRenderCurrentConstantMaps()->Float(kRenderShaderVertex).Register(150);
    Renderer().device->BeginScene();
    ASSERT_TRUE(quad.Draw(false, false, false, kRenderQuadNoStencil));
    Renderer().device->EndScene();
    EXPECT_FLOAT_EQ(Null().vertexConstants[56][0], 640.0f);
    if (reg150 >= 0) {
        EXPECT_FLOAT_EQ(Null().vertexConstants[reg150][0], 0.25f);
    }
}

}  // namespace
