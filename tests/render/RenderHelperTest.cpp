// Render helpers and the screen quad's draws on the recording null device: textures and render targets
// made in memory and registered by name, DrawToScreen's sampler round trip, the quad's clears, stencil
// mask, pass flag and generated constants, its state record, second declaration and loaded material.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../qvRender/DeviceLayerFixture.h"
#include "qvRender/qvRenderConstantMapSet.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScreenQuad.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysBytes.h"
#include "render/qvRenderHelper.h"

namespace {

// Starts the null device and the global screen quad for each test, then drives the helpers and the
// quad and reads the outcome either from the device's recorded calls, states and constants or
// straight from the bytes of the material body the quad draws with. A value set on the quad goes
// into that body first and reaches the device at the next Draw. The quad outlives a single test,
// so tests that change its state record set the defaults again, and tests that release it make it
// again before they end.
class RenderHelperTest : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        // Set before Start, so that the renderer comes up with this size already in its
        // configuration.
        qvRenderGetLibrary().config.deviceStateBytes = 614400;
        ASSERT_EQ(Start(), QV_RENDER_READY);
        ASSERT_TRUE(qvRenderGetScreenQuad().Create());
        // This also forgets the installed material images, the quad's own among them, so a test
        // that wants to find the quad's image there has to release and create the quad again.
        qvRenderResetMaterialBinding();
    }
    void TearDown() override {
        // The quad gives back its device objects while the device still exists; the base class
        // takes that down last.
        qvRenderGetScreenQuad().Release();
        qvRenderResetMaterialBinding();
        DeviceLayerTest::TearDown();
    }
    // Counts by walking the linked list. Tests compare the count with an earlier one, since the
    // set may already hold other textures.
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
    // At four bytes a pixel, 65535 x 65535 is already about 17 GB, more than a 32-bit size can
    // hold. The call must fail and leave the handle empty, because the same handle is used again
    // below.
    EXPECT_FALSE(qvRenderHelper::CreateTexture(texture, 65535, 65535, 64, 1, kRenderFormatX8R8G8B8, 0, "HUGE"));
    EXPECT_EQ(texture.imageBuffer, nullptr) << "a size of 0 allocates nothing";
    const int32_t before = TexturesInGlobalSet();
    ASSERT_TRUE(qvRenderHelper::CreateTexture(texture, 16, 8, 1, 1, kRenderFormatX8R8G8B8, 0, "SUN_TEST"));
    EXPECT_NE(texture.imageBuffer, nullptr);
    EXPECT_EQ(qvRenderBitmap::Width(texture.bitmap), 16);
    EXPECT_EQ(qvRenderBitmap::Height(texture.bitmap), 8);
    EXPECT_EQ(TexturesInGlobalSet(), before + 1);
    // Destroying has to take the texture out of the global set as well as drop its buffer, or the
    // count would stay at before + 1.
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
    // The texture's format need not be the one asked for: X8R8G8B8 is kept, while
    // kRenderHelperFormatHdr becomes A16B16G16R16F, or the substitute format when the flag is set.
    for (const Case& c : cases) {
        EXPECT_EQ(qvRenderHelper::TextureFormatFor(c.format, c.substitute), c.textureFormat) << c.format;
    }
    qvRenderHelperRenderTarget helper;
    ASSERT_TRUE(qvRenderHelper::CreateRenderTarget(helper, 32, 16, kRenderFormatX8R8G8B8, 0, kRenderTargetNoDepth,
                                                   "RT_TEST", 1, 0, false));
    ASSERT_NE(helper.target, nullptr);
    // The target points back at the helper itself, so the helper must stay at this address for as
    // long as the target is in use.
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
    // The two address modes differ, so a restore that swapped U and V would fail the checks below.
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
    // Only the sampler values are put back; the helper's texture is still bound to stage 0 after
    // the draw.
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
    // The last argument becomes the stencil mask. With reference 0xFFFFFFFF and mask 3 the test
    // compares against 3, so a pixel passes when both low stencil bits are set: 7 & 3 = 3 passes,
    // 5 & 3 = 1 does not. Write mask 0 and the keep operation leave the stencil buffer as it was.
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
    // Device states last from one draw to the next, so a draw without stencil has to turn the test
    // off itself.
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
    // Each constant's value is four floats, so 126 fills indices 0 to 3 and 150 begins at 4.
    quad.ConstantData()[4] = 0.25f;  // constant 150, as an effect pass writes it
    qvRenderSelectConstantMaps(qvRenderGetShaderRegistry().ConstantMapSet(1));
    ASSERT_NE(qvRenderCurrentConstantMaps(), nullptr);
    const int32_t reg150 = qvRenderCurrentConstantMaps()->Float(kRenderShaderVertex).Register(150);
    Renderer().device->BeginScene();
    ASSERT_TRUE(quad.Draw(false, false, false, kRenderQuadNoStencil));
    Renderer().device->EndScene();
    EXPECT_FLOAT_EQ(Null().vertexConstants[56][0], 640.0f);
    // The register is negative when the selected map has no place for constant 150, and must not
    // be used as an index then.
    if (reg150 >= 0) {
        EXPECT_FLOAT_EQ(Null().vertexConstants[reg150][0], 0.25f);
    }
}

// A state record's fields by the offsets of a material body.
struct StateField {
    uint32_t offset;
    uint8_t value;
};

// With none, the material takes a material's defaults: depth mode 3, depth write 2, cull 1, fill 0,
// alpha test 1 (off), reference 0, source 2, destination 1, operation 6 (off), stencil mode 0. A record
// gives every fixed-function field, stencil words included, but never the colour-write mask at 27.
TEST_F(RenderHelperTest, TheQuadStateRecordIsCopiedIntoTheMaterialButItsColourMask) {
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    uint8_t* body = quad.Material().body;
    ASSERT_NE(body, nullptr);
    const StateField defaults[] = {{16, 3}, {17, 2}, {19, 1}, {20, 0}, {21, 1},
                                   {23, 0}, {24, 2}, {25, 1}, {26, 6}, {32, 0}};
    for (const StateField& f : defaults) {
        // 0x55 is none of the defaults, so a field that SetState leaves alone shows up in the
        // check.
        body[f.offset] = 0x55;
    }
    quad.SetState(nullptr);
    for (const StateField& f : defaults) {
        EXPECT_EQ(body[f.offset], f.value) << "offset " << f.offset;
    }

    qvRenderQuadState record;
    std::memset(record.record, 0, sizeof record.record);
    // Each field that the defaults table also lists gets a value other than its default here, so a
    // field that is not copied cannot pass by chance.
    const StateField wanted[] = {{16, 0}, {17, 0}, {19, 3}, {20, 1}, {21, 0}, {23, 0x40}, {24, 5},
                                 {25, 6}, {26, 1}, {27, 0xF}, {32, 2}, {48, 1}, {49, 2}, {50, 3},
                                 {51, 7}, {64, 4}, {65, 5}, {66, 6}, {67, 3}};
    for (const StateField& f : wanted) {
        record.record[f.offset] = f.value;
    }
    qvSysWriteLE32(record.record + 52, 0x11223344u);
    qvSysWriteLE32(record.record + 56, 0x0Fu);
    qvSysWriteLE32(record.record + 60, 0xF0u);
    // The record asks for 0xF at this offset; the byte must still be 0 after SetState, which shows
    // that the mask was left out of the copy.
    body[27] = 0;
    quad.SetState(&record);
    for (const StateField& f : wanted) {
        EXPECT_EQ(body[f.offset], f.offset == 27 ? 0 : f.value) << "offset " << f.offset;
    }
    EXPECT_EQ(qvSysReadLE32(body + 52), 0x11223344u);
    EXPECT_EQ(qvSysReadLE32(body + 56), 0x0Fu);
    EXPECT_EQ(qvSysReadLE32(body + 60), 0xF0u);
    const qvRenderQuadState back = quad.GetState();
    EXPECT_EQ(back.record[26], 1);
    EXPECT_EQ(qvSysReadLE32(back.record + 52), 0x11223344u);
    quad.SetState(nullptr);
}

// A draw applies the whole record through the material's setters: depth, depth writes, cull, fill,
// alpha test and blending reach the device, not only the blending.
TEST_F(RenderHelperTest, TheQuadDrawsUnderEveryFieldOfItsState) {
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    qvRenderQuadState record;
    // Fills the record with defaults first, so fields not set below, such as the stencil ones,
    // have defined values when the draw applies them.
    qvRenderScreenQuad::InitState(&record);
    record.record[16] = 0;     // depth: less-equal, on
    record.record[17] = 0;     // depth writes on
    record.record[19] = 3;     // cull none
    record.record[20] = 1;     // point fill
    record.record[21] = 0;     // alpha test on
    record.record[23] = 0x40;  // its reference
    record.SetBlend(2, 5, 6);  // subtract, source alpha, inverse source alpha
    quad.SetState(&record);
    Renderer().device->BeginScene();
    ASSERT_TRUE(quad.Draw(false, false, false, kRenderQuadNoStencil));
    // Record values are codes that the setters translate, not device values. Depth mode 0 becomes
    // ZEnable 1 with less-equal, depth write 0 becomes 1, alpha test 0 becomes 1 and cull 3
    // becomes cull mode 1. The blend operation and factors 2, 5 and 6 arrive unchanged.
    const struct {
        GfxRenderState state;
        uint32_t value;
    } expected[] = {
        {kGfxStateZEnable, 1},
        {kGfxStateZFunc, static_cast<uint32_t>(kGfxCmpLessEqual)},
        {kGfxStateZWriteEnable, 1},
        {kGfxStateCullMode, 1},
        {kGfxStateFillMode, 1},
        {kGfxStateAlphaTestEnable, 1},
        {kGfxStateAlphaRef, 0x40},
        {kGfxStateAlphaBlendEnable, 1},
        {kGfxStateBlendOp, 2},
        {kGfxStateSrcBlend, 5},
        {kGfxStateDestBlend, 6},
        {kGfxStateStencilEnable, 0},
        {kGfxStateColorWriteEnable, 0xF},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(Null().renderStates[e.state], e.value) << "render state " << e.state;
    }
    quad.SetState(nullptr);
    // The defaults must undo the states of the draw before: depth mode 3, depth write 2, alpha
    // test 1 and blend operation 6 each turn their feature off, and fill 0 becomes device fill
    // mode 3.
    ASSERT_TRUE(quad.Draw(false, false, false, kRenderQuadNoStencil));
    EXPECT_EQ(Null().renderStates[kGfxStateZEnable], 0u);
    EXPECT_EQ(Null().renderStates[kGfxStateZWriteEnable], 0u);
    EXPECT_EQ(Null().renderStates[kGfxStateAlphaTestEnable], 0u);
    EXPECT_EQ(Null().renderStates[kGfxStateAlphaBlendEnable], 0u);
    EXPECT_EQ(Null().renderStates[kGfxStateFillMode], 3u);
    Renderer().device->EndScene();
}

// Create makes, in order: the vertex buffer, the one-element declaration, the material, the two-element
// declaration (position, texture coordinate), the two shaders; Release gives back both declarations.
TEST_F(RenderHelperTest, TheQuadMakesItsSecondDeclarationAfterItsMaterial) {
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    // The fixture's quad goes first, so the baseline count leaves out its two declarations.
    quad.Release();
    const int32_t declarationsBefore = Null().liveDeclarations;
    const size_t mark = Mark();
    ASSERT_TRUE(quad.Create());
    std::vector<GfxNullCallRecord> creations;
    // Only declarations and shaders are kept, so other recorded calls, such as the vertex
    // buffer's, do not shift the indices checked below.
    for (size_t i = mark; i < Null().calls.size(); ++i) {
        const GfxNullCall call = Null().calls[i].call;
        if (call == kGfxNullCreateVertexDeclaration || call == kGfxNullCreateShader) {
            creations.push_back(Null().calls[i]);
        }
    }
    ASSERT_EQ(creations.size(), 4u);
    EXPECT_EQ(creations[0].call, kGfxNullCreateVertexDeclaration);
    // For a declaration, a is the number of elements and c the new id; for a shader, a is 1 for
    // vertex and 0 for pixel.
    EXPECT_EQ(creations[0].a, 1);
    EXPECT_EQ(creations[0].c, quad.declaration.id);
    EXPECT_EQ(creations[1].call, kGfxNullCreateVertexDeclaration);
    EXPECT_EQ(creations[1].a, 2);
    EXPECT_EQ(creations[1].c, quad.texturedDeclaration.id);
    EXPECT_EQ(creations[2].call, kGfxNullCreateShader);
    EXPECT_EQ(creations[2].a, 1) << "the vertex shader";
    EXPECT_EQ(creations[3].call, kGfxNullCreateShader);
    EXPECT_EQ(creations[3].a, 0) << "the pixel shader";
    EXPECT_NE(quad.texturedDeclaration.id, quad.declaration.id);
    EXPECT_EQ(Null().liveDeclarations, declarationsBefore + 2);
    quad.Release();
    EXPECT_EQ(Null().liveDeclarations, declarationsBefore);
    EXPECT_EQ(quad.texturedDeclaration.id, 0u);
    EXPECT_EQ(quad.Material().body, nullptr) << "the material is forgotten";
    ASSERT_TRUE(quad.Create());
}

// The generated material is loaded as a material image: it is installed (found from its body), its
// constant entries are 126 then 150, 16 bytes, for the vertex shader, and its slot 0 holds the records
// it resolved to, which SetShaders (none, none) puts back.
TEST_F(RenderHelperTest, TheQuadMaterialIsLoadedWithItsSlotZeroDefaults) {
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    quad.Release();  // the fixture forgot the installed images after making the quad
    const int32_t installedBefore = qvRenderInstalledMaterialCount();
    ASSERT_TRUE(quad.Create());
    EXPECT_EQ(qvRenderInstalledMaterialCount(), installedBefore + 1);
    const qvRenderModel& material = quad.Material();
    ASSERT_TRUE(material.Valid());
    // The address is kept so that, after Release, a lookup can show that the image is no longer
    // installed. It is passed on as a key and not read through again.
    uint8_t* const body = material.body;
    EXPECT_TRUE(qvRenderModelOfBody(material.body).Valid()) << "an installed image";
    const qvRenderObject block = material.GetObject(0);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.Kind(), 2u);
    ASSERT_EQ(block.ParameterCount(), 2u);
    const uint32_t ids[] = {126, 150};
    for (uint32_t i = 0; i < 2; ++i) {
        // Entries start 80 bytes into the block and take 16 bytes each, so constant 126 is
        // described at 80 and 150 at 96.
        const uint8_t* entry = block.body + 80 + 16 * i;
        EXPECT_EQ(qvSysReadLE32(entry), ids[i]);
        EXPECT_EQ(qvSysReadLE32(entry + 8), 16u);
        EXPECT_NE(qvSysReadLE32(entry + 12), 0u) << "the vertex shader";
    }
    // The values follow the two entries: 80 + 2 x 16 = 112 holds constant 126, and 150 comes 16
    // bytes later.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(quad.ConstantData()), block.body + 80 + 32);

    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
    registry.FindShaders(material, &vertex, &pixel);
    EXPECT_EQ(quad.defaultVertexRecord, vertex);
    EXPECT_EQ(quad.defaultPixelRecord, pixel);
    EXPECT_EQ(quad.VertexRecord(), vertex);
    EXPECT_EQ(quad.PixelRecord(), pixel);
    // Offsets 80 and 112 hold slot 0's vertex and pixel shader handles. Overwriting them shows
    // that SetShaders writes the defaults back instead of taking them to be still there.
    qvSysWriteLE32(material.body + 80, 0xDEAD);  // what an effect pass's records left
    qvSysWriteLE32(material.body + 112, 0xBEEF);
    quad.SetShaders(nullptr, nullptr);
    EXPECT_EQ(qvSysReadLE32(material.body + 80), registry.HandleOf(vertex));
    EXPECT_EQ(qvSysReadLE32(material.body + 112), registry.HandleOf(pixel));
    quad.Release();
    EXPECT_EQ(qvRenderInstalledMaterialCount(), installedBefore) << "unloaded with the quad";
    EXPECT_FALSE(qvRenderModelOfBody(body).Valid());
    ASSERT_TRUE(quad.Create());
}

}  // namespace
