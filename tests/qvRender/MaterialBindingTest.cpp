// Material binding on the recording null device: the pass rules of Apply, layer lists, parameter
// blocks and the shader records, and the light and bone constants of the bound material.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "../support/TestLog.h"
#include "DeviceLayerFixture.h"
#include "SceneFixture.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderLight.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ResImageBuilder.h"

namespace {

// Builds small materials in memory, binds them with Apply and compares the states, textures and
// constants that arrive at the recording null device. The first fixture supplies the builders for
// shader records, layer lists, parameter blocks and linked textures; the light fixture derives
// from it and adds fixed constant registers and an active light table. Pass flags, marking bits,
// the current material and the draw state are global, so tests set them before a bind and several
// put them back afterwards. Material constants are uploaded during Apply, so a register placed by
// hand is seen at the next one.
constexpr uint32_t kFamilyLow = 0x11111111;
constexpr uint32_t kFamilyHigh = 0x22222222;
// The vertex keys start odd and the pixel keys even. GiveShaders steps both by 2, so the two
// series run 1, 3, 5 and 2, 4, 6 in the low digits and never meet.
constexpr uint32_t kTestVertexKeyLow = 0xA0000001;
constexpr uint32_t kTestPixelKeyLow = 0xA0000002;
constexpr uint32_t kStateBytes = 614400;

// Owns the bytes behind each material and texture a test builds. Models returned by the builders
// point into this storage, so they are good only while it is left alone.
class MaterialBindingTest : public DeviceLayerTest {
protected:
    // The state cache, the binding and the lights are reset once the device layer is up, so a test
    // starts from known values and not from what an earlier one bound.
    void SetUp() override {
        DeviceLayerTest::SetUp();
        qvRenderGetLibrary().config.deviceStateBytes = kStateBytes;  // room for the constant map sets
        ASSERT_EQ(Start(), QV_RENDER_READY);
        qvRenderStateCache::InitRenderStateCache();
        qvRenderResetMaterialBinding();
        qvRenderResetLights();
    }
    // The bindings are dropped while the device layer still exists; the base class takes that down
    // last.
    void TearDown() override {
        qvRenderResetMaterialBinding();
        qvRenderResetLights();
        qvRenderGetAutoContext() = qvRenderAutoContext{};
        DeviceLayerTest::TearDown();
    }

    static qvRenderShaderRegistry& Registry() { return qvRenderGetShaderRegistry(); }

    // A vertex and pixel record pair put into shader slot 0 of the material.
    void GiveShaders(const qvRenderModel& m, uint32_t vertexFlags1 = 0, uint32_t pixelFlags1 = 0) {
        // Each call registers a new pair under fresh keys, so a test may call this once per table
        // row without finding the record of the row before. The request flags go to the vertex
        // record and the pixel record separately.
        vertex = Registry().RegisterShader("void main(){}", 13, kTestVertexKeyLow + keys, 7, Registry().StateBlock(0), true,
                                           vertexFlags1, 0, 0, 0);
        pixel = Registry().RegisterShader("void main(){}", 13, kTestPixelKeyLow + keys, 7, Registry().StateBlock(0), false, 0, 0,
                                          pixelFlags1, 0);
        keys += 2;
        ASSERT_NE(vertex, nullptr);
        ASSERT_NE(pixel, nullptr);
        // The material stores handles in its little-endian words, not record pointers. Only slot 0
        // of each kind is filled, which is why a pass that selects another slot finds nothing.
        qvSysWriteLE32(m.body + kMaterialVertexShaders, Registry().HandleOf(vertex));
        qvSysWriteLE32(m.body + kMaterialPixelShaders, Registry().HandleOf(pixel));
    }

    // Builds a material whose single block is a list of layers. The storage is refilled with zeros
    // on each call, so a model from an earlier call, and any shader handles written into it, are
    // gone afterwards.
    qvRenderModel LayerList(int32_t layers) {
        memory.assign(qvRenderMaterialGetSizeLayers(static_cast<uint32_t>(layers)) + 16, 0);
        qvRenderModel m = qvRenderMaterialBuildLayers(memory.data(), static_cast<uint32_t>(memory.size()), kFamilyLow,
                                                      kFamilyHigh, static_cast<uint32_t>(layers));
        EXPECT_TRUE(m.Valid());
        return m;
    }

    // Builds a material with one parameter block. Each parameter gets 16 bytes of data, enough for
    // one vector of four floats. It shares its storage with LayerList, so one test can hold only
    // the latest model of either kind.
    qvRenderModel ParameterMaterial(uint32_t slots, uint32_t parameters) {
        memory.assign(qvRenderMaterialGetSize(parameters, 16 * parameters) + 16, 0);
        qvRenderModel m = qvRenderMaterialBuild(memory.data(), static_cast<uint32_t>(memory.size()), kFamilyLow,
                                                kFamilyHigh, slots, parameters, 16 * parameters, 0);
        EXPECT_TRUE(m.Valid());
        return m;
    }

    // A 4 x 4 texture, linked into slot `slot` of a layer.
    uint8_t* LinkTexture(uint8_t* layer, int32_t slot) {
        const uint32_t size = qvRenderTextureGetSize(4, 4, 1, 1, kRenderFormatA8R8G8B8, 0);
        // Growing the outer vector moves the inner ones without moving their bytes, so bitmaps
        // handed out earlier keep their addresses.
        textures.emplace_back(size + 16);
        std::vector<uint8_t>& t = textures.back();
        uint8_t* bitmap = qvRenderTextureBuild(t.data(), static_cast<uint32_t>(t.size()), 4, 4, 1, 1,
                                               kRenderFormatA8R8G8B8, 0, 1) +
                          kRenderRootHeaderSize;
        // The slot refers to the texture by a link handle, so the bitmap is entered in the link
        // table first and the handle then written into the layer.
        const uint32_t handle = qvRenderTextureLinks().Acquire(bitmap);
        qvSysWriteLE32(layer + kLayerSlots + kSlotSize * static_cast<uint32_t>(slot) + kSlotTexture, handle);
        return bitmap;
    }

    // Reads the value the null device holds, past the state cache, so a state that the cache
    // wrongly withheld would show up here.
    static uint32_t State(GfxRenderState s) { return Null().renderStates[s]; }
    static uint32_t StageTexture(int32_t stage) { return Null().stageTextures[stage].id; }

    // The current set's float map of a kind, with id placed at reg.
    static void Place(uint32_t kind, int32_t id, int32_t reg) {
        qvRenderConstantMapSet* set = qvRenderCurrentConstantMaps();
        ASSERT_NE(set, nullptr);
        // Writes the mapping straight into the map set that is current at this moment. It uploads
        // nothing itself; the value arrives with the next call that uploads the id.
        set->Map(kind, 0).Assign(id, reg);
    }

    std::vector<uint8_t> memory;
    std::vector<std::vector<uint8_t>> textures;
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
    uint32_t keys = 0;
};

// Runs one translucent material through five kinds of pass. The material asks for blending and for
// no depth writes, so each row shows which of its wishes the pass flags override. A pass without
// blending replaces it with the alpha test against the material's reference and turns depth writes
// on.
TEST_F(MaterialBindingTest, PassRulesOverrideTheMaterialStates) {
    struct Case {
        const char* what;
        uint32_t passFlags;
        uint32_t blending, alphaTest, alphaRef, depthWrite, colourWrites;
    } cases[] = {
        {"normal pass: the material's own", 0, 1, 0, 0, 0, 0xF},
        {"no blending: blend off, alpha test on with its reference, depth writes on", kRenderPassNoBlend, 0, 1, 77, 1,
         0xF},
        {"no depth writes", kRenderPassNoDepthWrite, 1, 0, 0, 0, 0xF},
        {"depth-only (bit 1)", 0x2, 1, 0, 0, 0, 0},
        {"depth-only (bit 6)", 0x40, 1, 0, 0, 0, 0},
    };
    // A depth-only pass takes its vertex shader from this fixed key instead of the material, and
    // Apply fails when the key is not registered.
    Registry().RegisterShader("void main(){}", 13, KeyLow(kRenderDepthOnlyKey), KeyHigh(kRenderDepthOnlyKey), nullptr,
                              true, 0, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvRenderModel m = LayerList(1);
        // The handles have to be written again for each row because the new layer list was built
        // over the old one.
        GiveShaders(m);
        m.body[kMaterialSrcBlend] = 5;
        m.body[kMaterialDestBlend] = 6;
        m.body[kMaterialBlendOp] = 1;  // add
        m.body[kMaterialAlphaTest] = 1;
        m.body[kMaterialAlphaRef] = 77;
        m.body[kMaterialDepthMode] = 1;
        m.body[kMaterialDepthWrite] = 2;  // off
        // Apply reads the flags of the current pass, so they have to be in place before it runs.
        qvRenderCurrentPass().flags = c.passFlags;
        EXPECT_TRUE(qvRenderMaterial::Apply(m));
        EXPECT_EQ(State(kGfxStateAlphaBlendEnable), c.blending);
        EXPECT_EQ(State(kGfxStateAlphaTestEnable), c.alphaTest);
        // The reference matters only with the test on, so the rows without it leave its value
        // unchecked.
        if (c.alphaTest) {
            EXPECT_EQ(State(kGfxStateAlphaRef), c.alphaRef);
        }
        EXPECT_EQ(State(kGfxStateZWriteEnable), c.depthWrite);
        EXPECT_EQ(State(kGfxStateColorWriteEnable), c.colourWrites);
    }
}

// A premultiplied-alpha target accumulates coverage in its alpha: a colour laid over covers what is
// under it, an added one covers nothing; elsewhere alpha blends as the colour does.
TEST_F(MaterialBindingTest, APremultipliedPassBlendsAlphaAsCoverage) {
    // The source, destination and operation bytes are the material's settings; the remaining
    // columns are what the device should hold. The last row repeats the second after premultiplied
    // passes, to show that the separate alpha blend is switched off again.
    struct Case {
        const char* what;
        uint32_t passFlags;
        uint8_t source, destination, operation;
        uint32_t blending, separate, alphaSource, alphaDestination;
    } cases[] = {
        {"over, premultiplied: ONE, INV_SRC_ALPHA", kRenderPassPremultiplied, 5, 6, 1, 1, 1, kGfxBlendOne,
         kGfxBlendInvSrcAlpha},
        {"over, normal pass: alpha as the colour", 0, 5, 6, 1, 1, 0, 0, 0},
        {"added, premultiplied: ZERO, ONE", kRenderPassPremultiplied, 5, 2, 1, 1, 1, kGfxBlendZero, kGfxBlendOne},
        {"premultiplied colour over, premultiplied pass", kRenderPassPremultiplied, 2, 6, 1, 1, 1, kGfxBlendOne,
         kGfxBlendInvSrcAlpha},
        {"blending off, premultiplied: off", kRenderPassPremultiplied, 5, 6, 6, 0, 0, 0, 0},
        {"over again, normal pass, after a premultiplied one", 0, 5, 6, 1, 1, 0, 0, 0},
    };
    // With ONE and INV_SRC_ALPHA a colour of alpha 0.5 laid over a target alpha of 0.5 leaves 0.5
    // + 0.5 * 0.5 = 0.75. With ZERO and ONE the target alpha stays 0.5. In these rows the
    // material's destination factor tells the two apart: 6 for over, 2 for added.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvRenderModel m = LayerList(1);
        GiveShaders(m);
        m.body[kMaterialSrcBlend] = c.source;
        m.body[kMaterialDestBlend] = c.destination;
        m.body[kMaterialBlendOp] = c.operation;
        qvRenderCurrentPass().flags = c.passFlags;
        EXPECT_TRUE(qvRenderMaterial::Apply(m));
        EXPECT_EQ(State(kGfxStateAlphaBlendEnable), c.blending);
        // Once blending is off the separate alpha switch has no effect, so it is not examined.
        if (c.blending) {
            EXPECT_EQ(State(kGfxStateSeparateAlphaBlend), c.separate);
        }
        if (c.separate) {
            EXPECT_EQ(State(kGfxStateSrcBlendAlpha), c.alphaSource);
            EXPECT_EQ(State(kGfxStateDestBlendAlpha), c.alphaDestination);
            EXPECT_EQ(State(kGfxStateBlendOpAlpha), 1u) << "added";
        }
    }
    // The pass is shared by everything that binds, so the flags are cleared for whatever runs
    // next.
    qvRenderCurrentPass().flags = 0;
}

// The marking bits are a global mask that Apply removes from a material's write mask unless the
// pass marks. With the bits at 0x1F, a write mask of 0x9F passes whole in a marking pass and
// shrinks to 0x9F without 0x1F, that is 0x80, in another. The reference is left at 0x83 in both,
// since only writing is restricted.
TEST_F(MaterialBindingTest, MarkingStencilBitsAreWrittenOnlyInThePassesThatMark) {
    qvRenderSetMarkingStencilBits(0x1F);
    const struct {
        const char* what;
        uint32_t passFlags;
        uint32_t writes;
    } cases[] = {
        {"a marking pass writes them", kRenderPassMarksStencil, 0x9F},
        {"another pass writes the material's other bits alone", 0, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvRenderModel m = LayerList(1);
        GiveShaders(m);
        m.body[kMaterialStencilMode] = 1;
        m.body[kMaterialStencilOps + 2] = 2;
        m.body[kMaterialStencilOps + 3] = 7;
        qvSysWriteLE32(m.body + kMaterialStencilRef, 0x83);
        qvSysWriteLE32(m.body + kMaterialStencilReadMask, 0x9F);
        qvSysWriteLE32(m.body + kMaterialStencilWriteMask, 0x9F);
        qvRenderCurrentPass().flags = c.passFlags;
        EXPECT_TRUE(qvRenderMaterial::Apply(m));
        EXPECT_EQ(State(kGfxStateStencilEnable), 1u);
        EXPECT_EQ(State(kGfxStateStencilWriteMask), c.writes);
        EXPECT_EQ(State(kGfxStateStencilRef), 0x83u);
    }
    qvRenderCurrentPass().flags = 0;
    // A mask left behind would cut bits from the write masks of later materials.
    qvRenderSetMarkingStencilBits(0);
}

// The stencil written by the shared helper reaches the device as the one-sided test it names: a material
// that marks a bit where it draws, and one that draws only where that bit is set.
TEST_F(MaterialBindingTest, AStencilWrittenByTheHelperAppliesAsItsOperationsAndTest) {
    // The rows name the operations as the material stores them next to the device values they
    // should turn into, so the translation from one set to the other is tested as well.
    const struct {
        const char* what;
        qvRenderStencilBytes stencil;
        uint32_t pass;
        uint32_t function;
    } cases[] = {
        {"marking bit 3", {kMaterialStencilKeep, kMaterialStencilKeep, kMaterialStencilReplace, kMaterialStencilAlways,
                           0xFFFFFFFFu, 0xFFFFFFFFu, 0x8},
         kGfxStencilReplace, kGfxCmpAlways},
        {"drawing over bit 3", {kMaterialStencilKeep, kMaterialStencilKeep, kMaterialStencilKeep, kMaterialStencilEqual,
                                0xFFFFFFFFu, 0x8, 0},
         kGfxStencilKeep, kGfxCmpEqual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvRenderModel m = LayerList(1);
        GiveShaders(m);
        m.body[kMaterialCcwStencilOps] = 0x5A;  // not the helper's: left as it was
        qvRenderMaterialSetStencil(m.body, c.stencil);
        EXPECT_EQ(m.body[kMaterialCcwStencilOps], 0x5A);
        // In a marking pass no marking bits are held back, so the helper's write mask has to
        // arrive unchanged.
        qvRenderCurrentPass().flags = kRenderPassMarksStencil;
        EXPECT_TRUE(qvRenderMaterial::Apply(m));
        EXPECT_EQ(State(kGfxStateStencilEnable), 1u);
        // The byte planted in the counter-clockwise operations must not switch on the two-sided
        // test.
        EXPECT_EQ(State(kGfxStateTwoSidedStencil), 0u);
        EXPECT_EQ(State(kGfxStateStencilFail), static_cast<uint32_t>(kGfxStencilKeep));
        EXPECT_EQ(State(kGfxStateStencilZFail), static_cast<uint32_t>(kGfxStencilKeep));
        EXPECT_EQ(State(kGfxStateStencilPass), c.pass);
        EXPECT_EQ(State(kGfxStateStencilFunc), c.function);
        // The reference and both masks are compared with the fields given to the helper, so these
        // lines hold for a new row without being edited.
        EXPECT_EQ(State(kGfxStateStencilRef), c.stencil.reference);
        EXPECT_EQ(State(kGfxStateStencilMask), c.stencil.readMask);
        EXPECT_EQ(State(kGfxStateStencilWriteMask), c.stencil.writeMask);
    }
    qvRenderCurrentPass().flags = 0;
}

// Registers both depth-only vertex shaders and checks that the material's alpha-tested flag
// chooses between them. The material's own shaders are present too, so binding those by mistake
// would give a different device id.
TEST_F(MaterialBindingTest, DepthOnlyPassBindsTheDepthOnlyVertexShaderAndNoPixelShader) {
    qvRenderShaderRecord* opaque = Registry().RegisterShader("void main(){}", 13, KeyLow(kRenderDepthOnlyKey),
                                                             KeyHigh(kRenderDepthOnlyKey), nullptr, true, 0, 0, 0, 0);
    qvRenderShaderRecord* alpha = Registry().RegisterShader(
        "void main(){ }", 14, KeyLow(kRenderDepthOnlyAlphaKey), KeyHigh(kRenderDepthOnlyAlphaKey), nullptr, true, 0,
        0, 0, 0);
    ASSERT_NE(opaque, nullptr);
    ASSERT_NE(alpha, nullptr);
    struct Case {
        bool alphaTested;
        qvRenderShaderRecord* expected;
    } cases[] = {{false, opaque}, {true, alpha}};
    for (const Case& c : cases) {
        qvRenderModel m = ParameterMaterial(1, 0);
        GiveShaders(m);
        qvSysWriteLE32(m.body + kMaterialShaderFlags, c.alphaTested ? kMaterialAlphaTested : 0);
        uint8_t* layer = m.GetObject(0).GetMesh(0);
        // A texture is linked although none should be bound; without it the stage would be empty
        // for the wrong reason.
        LinkTexture(layer, 0);
        qvRenderCurrentPass().flags = 0x2;
        EXPECT_TRUE(qvRenderMaterial::Apply(m));
        EXPECT_EQ(Null().vertexShader.id, c.expected->device.id);
        EXPECT_EQ(Null().pixelShader.id, 0u);
        EXPECT_EQ(StageTexture(0), 0u) << "a depth-only pass binds no texture of a parameter block";
    }
}

// Takes the reasons for a failed bind one at a time. Each pass setting is put back to 0 before the
// next step, so every refusal has just one cause.
TEST_F(MaterialBindingTest, MissingRecordsAndUnknownBlockKindsFail) {
    qvRenderModel m = LayerList(1);
    EXPECT_FALSE(qvRenderMaterial::Apply(m)) << "no shader records";
    qvRenderCurrentPass().flags = 0x2;
    EXPECT_FALSE(qvRenderMaterial::Apply(m)) << "no depth-only record registered";
    qvRenderCurrentPass().flags = 0;
    GiveShaders(m);
    qvRenderCurrentPass().vertexSlot = 3;
    // GiveShaders filled slot 0 alone, so this fails although the material does have shaders.
    EXPECT_FALSE(qvRenderMaterial::Apply(m)) << "slot 3 is empty";
    qvRenderCurrentPass().vertexSlot = 0;
    qvSysWriteLE32(m.GetObject(0).body + kBlockKind, 7);
    // The capture starts after the earlier refusals, so the single error counted belongs to the
    // unknown block kind.
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_FALSE(qvRenderMaterial::Apply(m));
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
}

// The number of layers decides how many stages are touched. Two layers bind stages 0 and 1 and
// leave 2 to 7 as they were. Three bind 0 to 2 and clear 3 to 5, and one binds stage 0 and clears
// 1 to 5; both leave 6 and 7 alone.
TEST_F(MaterialBindingTest, LayerListsBindTheirStages) {
    struct Case {
        int32_t layers;
        int32_t bound;      // stages 0 .. bound - 1 get the textures
        int32_t unbound;    // stages bound .. unbound - 1 are unbound; later ones keep theirs
    } cases[] = {{2, 2, 2}, {3, 3, 6}, {1, 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers);
        qvRenderModel m = LayerList(c.layers);
        GiveShaders(m);
        const qvRenderObject block = m.GetObject(0);
        std::vector<uint8_t*> bitmaps;
        for (int32_t i = 0; i < c.layers; ++i) {
            // The bitmaps are kept in layer order, so the index of a bound stage is also the index
            // of its bitmap.
            bitmaps.push_back(LinkTexture(block.GetMesh(i), 0));
        }
        // Something on every stage first, to see what is unbound and what is kept.
        uint8_t* filler = qvRenderTextureWhite();
        for (int32_t s = 0; s < 8; ++s) {
            qvRenderSetTexture(s, filler);
        }
        const uint32_t fillerId = StageTexture(0);
        // A filler id of 0 would make an unbound stage look the same as one that kept its texture.
        ASSERT_NE(fillerId, 0u);
        EXPECT_TRUE(qvRenderMaterial::Apply(m));
        for (int32_t s = 0; s < 8; ++s) {
            if (s < c.bound) {
                EXPECT_EQ(StageTexture(s), qvRenderBitmap::DeviceTexture(bitmaps[s]).id) << s;
            } else if (s < c.unbound) {
                EXPECT_EQ(StageTexture(s), 0u) << s;
            } else {
                EXPECT_EQ(StageTexture(s), fillerId) << s;
            }
        }
        const uint32_t wrap = kGfxAddressWrap, clamp = kGfxAddressClamp;
        EXPECT_EQ(Null().samplerStates[0][kGfxSampAddressU], clamp);
        // Stage 1 changes its address mode with the length of the list: it wraps for two layers
        // and clamps for three. A single layer does not use the stage, so it is not checked.
        if (c.layers >= 2) {
            EXPECT_EQ(Null().samplerStates[1][kGfxSampAddressU], c.layers == 2 ? wrap : clamp);
        }
    }
}

// A block count of zero is a valid material, not an error. Unlike a short layer list, it clears
// all eight stages, including 6 and 7.
TEST_F(MaterialBindingTest, NoBlocksUnbindsEveryStageAndStillApplies) {
    qvRenderModel m = LayerList(1);
    GiveShaders(m);
    m.body[kMaterialBlockCount] = 0;
    for (int32_t s = 0; s < 8; ++s) {
        qvRenderSetTexture(s, qvRenderTextureWhite());
    }
    EXPECT_TRUE(qvRenderMaterial::Apply(m));
    for (int32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(StageTexture(s), 0u) << s;
    }
}

// Binding a layer list uploads a fixed vector under id 211 of the vertex map, without any
// parameter of the material asking for it.
TEST_F(MaterialBindingTest, LayerListUploadsItsUnitConstant) {
    qvRenderModel m = LayerList(1);
    GiveShaders(m);
    // A map set is selected before the bind, so that the bind has a current one to look the id up
    // in.
    qvRenderSelectConstantMaps(Registry().ConstantMapSet(0));
    ASSERT_TRUE(qvRenderMaterial::Apply(m));
    qvRenderConstantMapSet* set = qvRenderCurrentConstantMaps();
    ASSERT_NE(set, nullptr);
    int32_t reg = set->Float(kRenderShaderVertex).Register(211);
    // A negative register means the map does not know the id, so nothing was uploaded. The id is
    // then placed at register 40 and the material bound a second time; if the id was mapped
    // already, the first bind has done the work.
    if (reg < 0) {
        Place(kRenderShaderVertex, 211, 40);
        reg = 40;
        ASSERT_TRUE(qvRenderMaterial::Apply(m));
    }
    EXPECT_EQ(Null().vertexConstants[reg][0], 257.0f);
    EXPECT_EQ(Null().vertexConstants[reg][1], 256.0f);
    EXPECT_EQ(Null().vertexConstants[reg][2], 96.0f);
}

// Covers a block with two constants for different shaders and three texture entries in different
// conditions: a linked texture, a key with no texture, and nothing at all.
TEST_F(MaterialBindingTest, ParameterBlocksUploadConstantsAndBindTheirEntries) {
    qvRenderModel m = ParameterMaterial(3, 2);
    GiveShaders(m);
    const qvRenderObject block = m.GetObject(0);
    // Entry 0: id 126 for the vertex shader; entry 1: id 150 for the pixel shader.
    uint8_t* entries = block.body + kBlockEntries;
    // Entries are 16 bytes apart. Target 1 sends the first to the vertex map, while the second
    // keeps the target it was built with and goes to the pixel map.
    qvSysWriteLE32(entries, 126);
    qvSysWriteLE32(entries + kParameterTarget, 1);
    qvSysWriteLE32(entries + 16, 150);
    const float data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // One copy fills both parameters, because their data lies back to back: 1 to 4 belong to entry
    // 0 and 5 to 8 to entry 1.
    std::memcpy(block.ParameterData(0), data, sizeof data);
    uint8_t* layer = block.GetMesh(0);
    uint8_t* bitmap = LinkTexture(layer, 0);                       // slot 0: a texture
    // Slot 1 is left with the key it was built with. Clearing the hash makes slot 2 differ from
    // it, since the two would otherwise both show the default bitmap.
    std::memset(layer + kLayerSlots + kSlotSize * 2 + kSlotHash, 0, 8);  // slot 2: nothing at all
    layer[kLayerSlots + kSlotSampling] = 1;                         // slot 0: point
    layer[kLayerSlots + kSlotSampling + 1] = 1;                     // mip none
    layer[kLayerSlots + kSlotSampling + 2] = 3;                     // mirror
    // A known texture on stage 2 shows later whether the empty entry left the stage alone.
    qvRenderSetTexture(2, qvRenderTextureWhite());
    const uint32_t white = StageTexture(2);
    // The first bind makes the material's map set the current one. The ids are then placed in it,
    // and the second bind carries the data to those registers.
    ASSERT_TRUE(qvRenderMaterial::Apply(m));
    qvRenderConstantMapSet* set = qvRenderCurrentConstantMaps();
    ASSERT_NE(set, nullptr);
    Place(kRenderShaderVertex, 126, 56);
    Place(kRenderShaderPixel, 150, 9);
    ASSERT_TRUE(qvRenderMaterial::Apply(m));
    EXPECT_EQ(Null().vertexConstants[56][0], 1.0f);
    EXPECT_EQ(Null().vertexConstants[56][3], 4.0f);
    EXPECT_EQ(Null().pixelConstants[9][0], 5.0f);
    EXPECT_EQ(StageTexture(0), qvRenderBitmap::DeviceTexture(bitmap).id);
    EXPECT_EQ(StageTexture(1), qvRenderBitmap::DeviceTexture(qvRenderTexturePlaceholder()).id)
        << "a key without a loaded texture shows the default bitmap";
    EXPECT_EQ(StageTexture(2), white) << "an entry with neither keeps the stage";
    EXPECT_EQ(Null().samplerStates[0][kGfxSampMinFilter], static_cast<uint32_t>(kGfxFilterPoint));
    EXPECT_EQ(Null().samplerStates[0][kGfxSampMipFilter], static_cast<uint32_t>(kGfxFilterNone));
    EXPECT_EQ(Null().samplerStates[0][kGfxSampAddressU], static_cast<uint32_t>(kGfxAddressMirror));
}

// A global constant reaches its register with every material bound, under the material's own block of
// the same id; setting an id again replaces its value; a ninth id and an id past the maps are refused.
TEST_F(MaterialBindingTest, GlobalConstantsGoWithEveryMaterialAndItsOwnBlockWins) {
    // The one parameter is given id 150 and later collides with a global constant of the same id
    // on purpose.
    qvRenderModel m = ParameterMaterial(1, 1);
    GiveShaders(m);
    const qvRenderObject block = m.GetObject(0);
    uint8_t* entries = block.body + kBlockEntries;
    qvSysWriteLE32(entries, 150);  // the material's own pixel constant 150
    const float own[4] = {9, 9, 9, 9};
    std::memcpy(block.ParameterData(0), own, sizeof own);
    ASSERT_TRUE(qvRenderMaterial::Apply(m));
    Place(kRenderShaderPixel, 150, 9);
    const float dirt[4] = {0.5f, 0.0f, 0.8f, 0.0f};
    const float shared[4] = {1, 2, 3, 4};
    // The same id is set twice, so only the second value may reach the device, and the pair takes
    // a single place in the table.
    ASSERT_TRUE(qvRenderSetGlobalConstant(kConstGlassDirt, shared));
    ASSERT_TRUE(qvRenderSetGlobalConstant(kConstGlassDirt, dirt));
    ASSERT_TRUE(qvRenderSetGlobalConstant(150, shared));
    // The device's registers are wiped, so whatever is read next was uploaded by the following
    // bind.
    std::memset(Null().pixelConstants, 0, sizeof Null().pixelConstants);
    ASSERT_TRUE(qvRenderMaterial::Apply(m));
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(Null().pixelConstants[kConstGlassDirtRegister][k], dirt[k]) << k;
        EXPECT_EQ(Null().pixelConstants[9][k], own[k]) << "the material's own block wins, " << k;
    }
    float read[4] = {};
    ASSERT_TRUE(qvRenderGetGlobalConstant(kConstGlassDirt, read));
    EXPECT_EQ(read[0], 0.5f);

    // Two ids are held already, so this fills the remaining places: with room for eight, ids 160
    // to 165 are added and the table is full.
    for (int32_t id = 0; id < kRenderGlobalConstants - 2; ++id) {
        ASSERT_TRUE(qvRenderSetGlobalConstant(160 + id, shared)) << id;
    }
    {
        ScopedLogCapture log(qvRenderGetLibrary());
        // Both refusals return false and log an error each, which is why the count below is 2.
        EXPECT_FALSE(qvRenderSetGlobalConstant(170, shared)) << "a ninth id";
        EXPECT_FALSE(qvRenderSetGlobalConstant(kRenderConstantSemantics, shared)) << "an id past the maps";
        EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 2);
    }
    // An id that was refused is not in the table, so reading it fails as well.
    EXPECT_FALSE(qvRenderGetGlobalConstant(170, read));
    qvRenderClearGlobalConstants();
    EXPECT_FALSE(qvRenderGetGlobalConstant(kConstGlassDirt, read));
    // The null device would still hold the old vector, so without this wipe the zero expected
    // below would not prove that the upload stopped.
    std::memset(Null().pixelConstants, 0, sizeof Null().pixelConstants);
    ASSERT_TRUE(qvRenderMaterial::Apply(m));
    EXPECT_EQ(Null().pixelConstants[kConstGlassDirtRegister][0], 0.0f) << "cleared: nothing uploaded";
}

// Lamp intensities are a material's own: a material bound without them reads them as zero, never as the
// lit lamp bound before it.
TEST_F(MaterialBindingTest, AMaterialWithoutLampIntensitiesReadsThemAsZero) {
    // One material is bound three times and only the id of its single entry changes, so the
    // difference between the rows comes from that id alone.
    qvRenderModel m = ParameterMaterial(1, 1);
    GiveShaders(m);
    // The register is fixed before the first bind, so every row is read from the same place.
    Place(kRenderShaderPixel, kConstLampIntensities, kConstLampIntensitiesRegister);
    const qvRenderObject block = m.GetObject(0);
    uint8_t* entries = block.body + kBlockEntries;
    const float lit[4] = {1.0f, 0.0f, 0.5f, 0.0f};
    std::memcpy(block.ParameterData(0), lit, sizeof lit);
    struct Case {
        const char* name;
        uint32_t id;
        float expected;
    };
    const Case cases[] = {
        {"its own intensities", kConstLampIntensities, 1.0f},
        {"none of its own", 150, 0.0f},
        {"its own again", kConstLampIntensities, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvSysWriteLE32(entries, c.id);
        // Seven is neither of the expected values. A bind that uploaded nothing would leave it
        // standing and fail, so the zero has to be written actively.
        for (float& v : Null().pixelConstants[kConstLampIntensitiesRegister]) {
            v = 7.0f;
        }
        ASSERT_TRUE(qvRenderMaterial::Apply(m));
        EXPECT_EQ(Null().pixelConstants[kConstLampIntensitiesRegister][0], c.expected);
        EXPECT_EQ(Null().pixelConstants[kConstLampIntensitiesRegister][1], 0.0f);
    }
}

// A layer that claims nine entries is skipped whole, not cut to eight: even its valid first
// texture stays off stage 0. The bind as a whole still succeeds, so the error log is the only
// other sign.
TEST_F(MaterialBindingTest, LayersOfMoreThanEightEntriesAreRefused) {
    qvRenderModel m = ParameterMaterial(1, 0);
    GiveShaders(m);
    uint8_t* layer = m.GetObject(0).GetMesh(0);
    LinkTexture(layer, 0);
    layer[kLayerSlotCount] = 9;
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_TRUE(qvRenderMaterial::Apply(m));
    EXPECT_EQ(StageTexture(0), 0u);
    EXPECT_GE(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
}

// Resolving a model's shaders also derives material data. A set byte in the block becomes the
// alpha-tested flag of the material, and the 16-bit word at the start of the body is rewritten
// only when a variant callback is set.
TEST_F(MaterialBindingTest, InstallationResolvesShadersAndMarksAlphaTestedMaterials) {
    qvRenderModel m = ParameterMaterial(1, 0);
    m.GetObject(0).body[kBlockAlphaTestedByte] = 1;
    m.body[0] = 0x2A;  // the render layer word stays without a variant callback
    qvRenderResolveModelShaders(m);
    EXPECT_EQ(qvSysReadLE32(m.body + kMaterialShaderFlags) & kMaterialAlphaTested, kMaterialAlphaTested);
    EXPECT_EQ(qvSysReadLE16(m.body), 0x2A);
    EXPECT_EQ(qvRenderInstalledMaterialCount(), 1);
    // The callback's return value replaces the word outright, so 0x2A becomes 5 on the second
    // resolve.
    qvRenderSetVariantCallback([](const uint8_t*) -> uint16_t { return 5; });
    qvRenderResolveModelShaders(m);
    EXPECT_EQ(qvSysReadLE16(m.body), 5);
    // There are three releases against two resolves; the surplus one must leave the count at 0 and
    // not below.
    qvRenderReleaseModelShaders();
    qvRenderReleaseModelShaders();
    qvRenderReleaseModelShaders();
    EXPECT_EQ(qvRenderInstalledMaterialCount(), 0);
}

// The record is filled with 0xEE, a value none of the defaults uses, so a field that was not
// written stands out. Offset 18 lies between written fields and must keep the filler.
TEST_F(MaterialBindingTest, StateDefaultsWriteTheTenFields) {
    std::vector<uint8_t> record(kMaterialSettingsSize, 0xEE);
    qvRenderMaterialStateDefaults(record.data());
    const std::pair<uint32_t, uint8_t> expected[] = {{16, 3}, {17, 2}, {19, 1}, {20, 0}, {21, 1},
                                                     {23, 0}, {24, 2}, {25, 1}, {26, 6}, {32, 0}};
    for (const auto& [at, value] : expected) {
        EXPECT_EQ(record[at], value) << at;
    }
    EXPECT_EQ(record[18], 0xEE);
    // A null record is accepted; the call just has to return.
    qvRenderMaterialStateDefaults(nullptr);
}

// Reads a little-endian word of an image independently of the engine's accessors.
uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Takes two materials from the image builder through loading to the device. The bytes are checked
// first and the bound states second, so a failure shows whether the writing or the reading side is
// wrong.
TEST_F(MaterialBindingTest, MaterialImagesOfOurToolsBindAsTheirBytesSay) {
    MaterialDesc parameters;
    parameters.key = 1;
    // The first and third entries have keys but no textures, and the second has neither. The four
    // numbers are the filter, the mip filter and the two address modes.
    parameters.layers = {{{0x51, 0, {1, 1, 3, 2}}, {0, 0, {}}, {0x52, 0, {0, 3, 1, 1}}}};
    parameters.parameters = {{126, 2, std::vector<uint8_t>(16, 0), 1}};
    parameters.states = {2, 0, 0, 1, 1, 0, 0, 90};
    parameters.colourWriteMask = 0x8;
    parameters.flags = kMaterialApplyAlphaRef;
    MaterialDesc list;
    list.key = 2;
    list.kind = 1;
    // The second material is a list of two layers with one entry each, the other block kind that
    // binding handles.
    list.layers = {{{0x61, 0, {}}}, {{0x62, 0, {}}}};
    std::string error;
    ResImageBuffer image(MaterialBuildImage({parameters, list}, &error));
    ASSERT_TRUE(error.empty()) << error;
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, image.Data(), image.Size()));
    const qvRenderModel first = qvRenderModel::Find(bank, 1);
    const qvRenderModel second = qvRenderModel::Find(bank, 2);
    ASSERT_TRUE(first.Valid() && second.Valid());
    // The bytes where the binding reads them.
    const uint8_t expectedStates[12] = {2, 0, 0, 1, 1, 0, 0, 90, 2, 1, 6, 0x8};
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(first.body[16 + i], expectedStates[i]) << 16 + i;
    }
    EXPECT_EQ(Word(first.body + 4), kMaterialApplyAlphaRef);
    const uint8_t* block = first.GetObject(0).body;
    // The offsets here are plain numbers and not the engine's constants, so a constant that moved
    // would not shift both sides of the comparison.
    EXPECT_EQ(Word(block + 80), 126u);
    EXPECT_EQ(Word(block + 80 + 12), 1u) << "the constant goes to the vertex shader";
    const uint8_t* layer = first.GetObject(0).GetMesh(0);
    EXPECT_EQ(layer[12], 3);
    const uint8_t entry0[4] = {layer[24 + 14], layer[24 + 15], layer[24 + 16], layer[24 + 17]};
    EXPECT_EQ(entry0[0], 1);
    EXPECT_EQ(entry0[1], 1);
    EXPECT_EQ(entry0[2], 3);
    EXPECT_EQ(entry0[3], 2);

    // The image brings no shader handles that exist in this registry, so a pair is registered and
    // written into the loaded body.
    GiveShaders(first);
    for (int32_t s = 0; s < 3; ++s) {
        qvRenderSetTexture(s, qvRenderTextureWhite());
    }
    const uint32_t white = StageTexture(1);
    ASSERT_TRUE(qvRenderMaterial::Apply(first));
    const uint32_t placeholder = qvRenderBitmap::DeviceTexture(qvRenderTexturePlaceholder()).id;
    EXPECT_EQ(StageTexture(0), placeholder) << "a key without its texture shows the default bitmap";
    EXPECT_EQ(StageTexture(1), white) << "an empty entry keeps the stage";
    EXPECT_EQ(StageTexture(2), placeholder);
    // Entry 0 holds 1, 1, 3, 2, so it filters by point, mirrors in u and clamps in v. Entry 2 has
    // 3 as its mip filter, which becomes anisotropic.
    EXPECT_EQ(Null().samplerStates[0][kGfxSampMinFilter], static_cast<uint32_t>(kGfxFilterPoint));
    EXPECT_EQ(Null().samplerStates[0][kGfxSampAddressU], static_cast<uint32_t>(kGfxAddressMirror));
    EXPECT_EQ(Null().samplerStates[0][kGfxSampAddressV], static_cast<uint32_t>(kGfxAddressClamp));
    EXPECT_EQ(Null().samplerStates[2][kGfxSampMipFilter], static_cast<uint32_t>(kGfxFilterAnisotropic));
    EXPECT_EQ(State(kGfxStateCullMode), 3u) << "cull setting 1";
    EXPECT_EQ(State(kGfxStateAlphaTestEnable), 1u);
    // The material's mask names the channels to leave out, so 0x8 turns the full 0xF into 0x7.
    EXPECT_EQ(State(kGfxStateColorWriteEnable), 0x7u);
    EXPECT_EQ(State(kGfxStateAlphaRef), 90u) << "the alpha test on with the material's reference";

    GiveShaders(second);
    ASSERT_TRUE(qvRenderMaterial::Apply(second));
    EXPECT_EQ(StageTexture(0), placeholder);
    EXPECT_EQ(StageTexture(1), placeholder);
    EXPECT_EQ(Null().samplerStates[1][kGfxSampAddressU], static_cast<uint32_t>(kGfxAddressClamp))
        << "a layer without its texture samples clamped, whatever its stage's mode";
    bank.Unload();
}

// ---- lights and bones ----

class LightConstantsTest : public MaterialBindingTest {
protected:
    // A kind-2 material bound with the given request bits (vertex record), ids placed at fixed registers.
    void Bind(uint32_t vertexFlags, uint32_t pixelFlags = 0) {
        // The light tests need no textures or parameters of the material, only its shader records,
        // whose flags say which lights are requested.
        material = ParameterMaterial(0, 0);
        GiveShaders(material, vertexFlags, pixelFlags);
        // Three vectors are written at once, twelve floats in all.
        const float reflectance[12] = {1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1, 2, 2, 2, 1};
        std::memcpy(material.body + kMaterialReflectance, reflectance, sizeof reflectance);
        ASSERT_TRUE(qvRenderMaterial::Apply(material));
        // The placing comes after the bind because it changes the map set that the bind made
        // current. Id 24, for example, lands in register 124 of both shaders.
        for (int32_t id = 21; id <= 34; ++id) {
            Place(kRenderShaderVertex, id, 100 + id);
            Place(kRenderShaderPixel, id, 100 + id);
        }
        // Ids 234 and 235 go to registers 150 and 151, clear of the block above, which ends at
        // 134.
        for (int32_t id = 234; id < 236; ++id) {
            Place(kRenderShaderVertex, id, 150 + id - 234);
        }
        Place(kRenderShaderVertex, kRenderBonePaletteId, 60);
        // The registers are wiped last, so a test that follows sees just what its own light or
        // bone calls upload.
        std::memset(Null().vertexConstants, 0, sizeof Null().vertexConstants);
        std::memset(Null().pixelConstants, 0, sizeof Null().pixelConstants);
    }
    // Colour B carries the argument, so a register tells which light filled it. The direction has
    // length 2, so an upload without normalising would read 2 and not 1.
    static qvRenderLight Directional(float x) {
        qvRenderLight l;
        l.type = kRenderLightDirectional;
        l.colourA = qvMathVec(1, 1, 1, 1);
        l.colourB = qvMathVec(x, x, x, 1);
        l.direction = qvMathVec(0, 0, 2, 0);
        return l;
    }
    // Replaces the active lights with the given ones in their order. An empty list empties the
    // table.
    void Activate(std::initializer_list<const qvRenderLight*> lights) {
        qvRenderLightGroup group;
        for (const qvRenderLight* l : lights) {
            group.Add(l);
        }
        qvRenderFillActiveLights(group);
    }
    qvRenderModel material;
};

// Each light slot reads its own group of request bits, four higher than the slot before, so a
// directional light uses bit 13 in slot 0 and bit 17 in slot 1. Colour B moves from id 24 to id 32
// in the same way.
TEST_F(LightConstantsTest, SecondDirectionalLightNeedsItsShiftedBit) {
    const qvRenderLight a = Directional(0.25f), b = Directional(0.75f);
    struct Case {
        uint32_t flags;
        bool second;
    } cases[] = {{1u << 13, false}, {1u << 13 | 1u << 17, true}};
    for (const Case& c : cases) {
        Bind(c.flags);
        Activate({&a, &b});
        qvRenderBindLights();
        EXPECT_FLOAT_EQ(Null().vertexConstants[100 + 22][2], 1.0f) << "slot 0 direction, normalised";
        EXPECT_FLOAT_EQ(Null().vertexConstants[100 + 24][0], 0.25f);
        EXPECT_FLOAT_EQ(Null().vertexConstants[100 + 32][0], c.second ? 0.75f : 0.0f) << "slot 1 colour B";
    }
}

// A light type that the shader does not request is passed over without using up a slot. The point
// light comes first in the group, yet slot 0 goes to the directional light behind it.
TEST_F(LightConstantsTest, UnrequestedLightsKeepNoSlotAndAnEmptyTableBindsNothing) {
    qvRenderLight point;
    point.type = kRenderLightPoint;
    point.colourB = qvMathVec(9, 9, 9, 9);
    const qvRenderLight d = Directional(0.5f);
    Bind(1u << 13);
    Activate({&point, &d});
    qvRenderBindLights();
    EXPECT_FLOAT_EQ(Null().vertexConstants[100 + 24][0], 0.5f) << "the directional light took slot 0";
    EXPECT_FLOAT_EQ(Null().vertexConstants[100 + 21][0], 0.0f) << "the point light was skipped";
    Bind(1u << 13);
    Activate({});
    // The mark is taken after the bind and the activation, so only calls made by binding the
    // lights are counted.
    const size_t mark = Mark();
    qvRenderBindLights();
    EXPECT_EQ(CallsSince(mark, kGfxNullSetVertexConstants), 0);
}

// One spot light is bound with its range and cone switched on separately. The range sets x to its
// start and y to one over its length, so 2 to 10 gives 2 and 1 / 8 = 0.125, while the cone sets z
// and w. The half that is off keeps its default.
TEST_F(LightConstantsTest, RangeAndConeVectors) {
    qvRenderLight spot;
    spot.type = kRenderLightSpot;
    spot.position = qvMathVec(1, 2, 3, 1);
    spot.direction = qvMathVec(0, 1, 0, 0);
    struct Case {
        uint32_t rangeMode, coneMode;
        qvMathVec expected;
    } cases[] = {
        {0, 0, kRenderDefaultRangeVector},
        {1, 0, qvMathVec(2.0f, 1.0f / 8.0f, kRenderDefaultRangeVector.z, kRenderDefaultRangeVector.w)},
        {0, 1, qvMathVec(0.0f, 0.0f, std::cos(0.25f), 1.0f / std::cos(0.25f))},
    };
    for (const Case& c : cases) {
        spot.rangeMode = c.rangeMode;
        spot.rangeStart = 2.0f;
        spot.rangeEnd = 10.0f;
        spot.coneMode = c.coneMode;
        spot.coneInner = 0.5f;
        spot.coneOuter = 1.0f;
        // The light is requested in both records, so the range is read from the pixel registers
        // and the position from the vertex registers.
        Bind(1u << 14, 1u << 14);  // the pixel record asks: colours and range go to the pixel map
        Activate({&spot});
        qvRenderBindLights();
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(Null().pixelConstants[100 + 23][k], c.expected[k]) << k;
        }
        EXPECT_FLOAT_EQ(Null().vertexConstants[100 + 21][1], 2.0f) << "position in object space";
    }
    // These inputs make the divisor vanish: a cone reaching pi, and a range that ends where it
    // starts. The result is the large constant in place of a division by zero.
    EXPECT_FLOAT_EQ(qvRenderSpotCone(0.0f, 3.14159265f).y, kRenderLightHuge);
    EXPECT_FLOAT_EQ(qvRenderRangeInObjectSpace(3.0f, 3.0f).y, kRenderLightHuge);
}

// Ambient lights take ids from 234 upwards, one per slot. The third would need 236, for which the
// maps have no room, so it is dropped with one warning while the first two are still uploaded.
TEST_F(LightConstantsTest, AmbientSlotsPastTheMapsAreSkipped) {
    qvRenderLight ambient[3];
    for (qvRenderLight& a : ambient) {
        a.type = kRenderLightAmbient;
        a.colourA = qvMathVec(0.5f, 0.5f, 0.5f, 1);
    }
    // These are the ambient request bits of slots 0, 1 and 2, each four above the last.
    Bind(1u << 15 | 1u << 19 | 1u << 23);
    Activate({&ambient[0], &ambient[1], &ambient[2]});
    ScopedLogCapture log(qvRenderGetLibrary());
    qvRenderBindLights();
    EXPECT_FLOAT_EQ(Null().vertexConstants[150][0], 0.5f);
    EXPECT_FLOAT_EQ(Null().vertexConstants[151][0], 0.5f);
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_WARNING), 1) << "id 236 is past the maps";
}

// Each tint bit governs one colour: 0x08 the first and 0x20 the third, so the second stays at 1.
// The second call changes only the flags; a tint applied again would bring the first colour from
// 0.5 down to 0.25.
TEST_F(LightConstantsTest, InstanceTintMultipliesTheFlaggedColours) {
    qvRenderAutoContext context;
    context.hasInstance = true;
    context.instanceFlags = 0x08 | 0x20;
    context.objectVector = qvMathVec(0.5f, 0.5f, 0.5f, 0.5f);
    qvMathVec c1(1, 1, 1, 1), c2(1, 1, 1, 1), c3(1, 1, 1, 1);
    qvRenderApplyInstanceTint(&context, c1, c2, c3);
    EXPECT_FLOAT_EQ(c1.x, 0.5f);
    EXPECT_FLOAT_EQ(c2.x, 1.0f);
    EXPECT_FLOAT_EQ(c3.x, 0.5f);
    context.instanceFlags = 0x80;
    qvRenderApplyInstanceTint(&context, c1, c2, c3);
    EXPECT_FLOAT_EQ(c1.x, 0.5f) << "no tint bits";
}

// A bone takes three registers from the palette's base, so slot s starts at 60 + 3 * s. The
// registers hold matrix columns, and the fourth column is not sent.
TEST_F(LightConstantsTest, BonePalettesGoToTheRegistersOfId81) {
    Bind(0);
    qvMathMatrix bones[3];
    for (int32_t b = 0; b < 3; ++b) {
        for (int32_t r = 0; r < 4; ++r) {
            for (int32_t c = 0; c < 4; ++c) {
                // The number spells out its place: 212 is bone 2, row 1, column 2.
                bones[b][r][c] = static_cast<float>(100 * b + 10 * r + c);
            }
        }
    }
    qvRenderSetBonePalette(bones, 3);
    EXPECT_TRUE(qvRenderUploadBone(2, 1));
    // Slot 1: registers 63..65, the columns of bone 2.
    EXPECT_FLOAT_EQ(Null().vertexConstants[63][0], 200.0f);
    EXPECT_FLOAT_EQ(Null().vertexConstants[63][3], 230.0f);
    EXPECT_FLOAT_EQ(Null().vertexConstants[65][1], 212.0f);
    const uint8_t list[2] = {1, 0};
    // The list maps slots to bones: slot 0 receives bone 1 and slot 1 receives bone 0, overwriting
    // what the single upload put there.
    EXPECT_TRUE(qvRenderUploadBonePalette(list, 2));
    EXPECT_FLOAT_EQ(Null().vertexConstants[60][1], 110.0f);
    EXPECT_FLOAT_EQ(Null().vertexConstants[63][1], 10.0f);
    const uint8_t bad[1] = {3};
    {
        ScopedLogCapture log(qvRenderGetLibrary());
        // Three bones were set, so index 3 is one too far and the upload reports failure.
        EXPECT_FALSE(qvRenderUploadBonePalette(bad, 1));
    }
    // Without a palette a listed bone is drawn at rest: the identity's columns, whatever it names.
    qvRenderSetBonePalette(nullptr, 0);
    EXPECT_TRUE(qvRenderUploadBonePalette(bad, 1));
    EXPECT_FLOAT_EQ(Null().vertexConstants[60][0], 1.0f);
    EXPECT_FLOAT_EQ(Null().vertexConstants[60][1], 0.0f);
    EXPECT_FLOAT_EQ(Null().vertexConstants[60][3], 0.0f);
    EXPECT_FLOAT_EQ(Null().vertexConstants[61][1], 1.0f);
    EXPECT_FLOAT_EQ(Null().vertexConstants[62][2], 1.0f);
}

// The list draw binds the scene's lights for each instance in that instance's object space: the
// renderer's default light (direction (-1, -1, 0)) reaches a quad turned 90 degrees about z as (-1, 1, 0).
TEST_F(LightConstantsTest, TheListDrawBindsTheDefaultLightInTheInstancesObjectSpace) {
    // The default light joins the shared light group here, and the scene's draw takes it from
    // there without an Activate call.
    qvRenderDefaultLightInit();
    Bind(1u << 13);
    ObjectBankWriter writer;
    writer.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    TemplateDesc turned = PlacedTemplate(0x20, 0x10, 0.0f, 0.0f, -5.0f);
    // These are the first two rows of the template's matrix. The light's direction dotted with (0,
    // 1, 0) gives -1 and with (-1, 0, 0) gives 1, which after normalising are the -0.707 and 0.707
    // expected below.
    const float rows[8] = {0, 1, 0, 0, -1, 0, 0, 0};
    std::memcpy(turned.matrix, rows, sizeof rows);
    writer.AddTemplate(turned);
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    qvRenderInstance* instance = set.CreateInstanceOf(0x20);
    ASSERT_NE(instance, nullptr);
    qvRenderCamera camera;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, nullptr, nullptr, 0, "NEAR", 0, true, nullptr));
    ASSERT_TRUE(scene.AddMaterialObject(instance, material.body));
    // The fixture's material is built in memory, where no image holds it: the list's material layer
    // applies it as it stands.
    static const qvRenderModel* applied = nullptr;
    applied = &material;
    const auto layer = qvRenderGetRenderer().ops.applyMaterial;
    qvRenderGetRenderer().ops.applyMaterial = [](const uint8_t*) { return qvRenderMaterial::Apply(*applied); };
    const int32_t drawn = qvRender::DrawFrame(true);
    // The hook is put back before the result is asserted, so a failed draw does not leave the
    // replacement installed.
    qvRenderGetRenderer().ops.applyMaterial = layer;
    ASSERT_EQ(drawn, QV_RENDER_READY);
    const float half = std::sqrt(0.5f);
    EXPECT_NEAR(Null().vertexConstants[100 + 22][0], -half, 1e-5f);
    EXPECT_NEAR(Null().vertexConstants[100 + 22][1], half, 1e-5f) << "turned into the quad's own space";
    EXPECT_FLOAT_EQ(Null().vertexConstants[100 + 24][0], 0.2f) << "colour B of the default light";
    // The scene lists the instance, so it is destroyed before the instance is freed.
    scene.Destroy();
    set.FreeInstance(instance);
}

// A material whose image cannot be found is drawn without the material bound before it: that one's
// bank may be gone (a movie's, unloaded when its layer was popped), so its lights are not asked for.
TEST_F(LightConstantsTest, AMaterialWithoutItsImageForgetsTheMaterialBoundBefore) {
    // A lit material is bound first and both facts about it are asserted, so the null and the
    // false at the end are known to be changes.
    Bind(1u << 13);
    const qvRenderLight light = Directional(0.5f);
    Activate({&light});
    ASSERT_EQ(qvRenderCurrentMaterial().material, material.body);
    ASSERT_TRUE(qvRenderLightsRequested());
    // These bytes belong to no loaded image, which is what makes the material layer take its other
    // path.
    std::vector<uint8_t> unknown(1024, 0);
    qvRenderGetDrawState().instance = nullptr;
    ASSERT_NE(qvRenderGetRenderer().ops.applyMaterial, nullptr);
    EXPECT_TRUE(qvRenderGetRenderer().ops.applyMaterial(unknown.data())) << "drawn by its vertices' colours";
    EXPECT_EQ(qvRenderCurrentMaterial().material, nullptr);
    EXPECT_FALSE(qvRenderLightsRequested());
    // The light is a local of this test, so the active table is emptied before it goes out of
    // scope.
    Activate({});
}

// Drawn by its vertices' colours, such a material still tests and writes the stencil as it says (a faded
// car whose meshes have no material of their own marks its pixels in the passes that mark), never with the
// stencil states the material before it left, nor through its blend (a shadow receiver's multiply would
// blacken the car in its cleared target): its colours go over what is under them by their own alpha.
TEST_F(LightConstantsTest, AMaterialWithoutItsImageAppliesItsOwnStencilStates) {
    // The marking bits match the write mask used below, so outside a marking pass nothing remains
    // of it: 0x1F without 0x1F is 0.
    qvRenderSetMarkingStencilBits(0x1F);
    qvRenderScene scene;
    qvRenderGetDrawState().instance = nullptr;
    // On this path the pass flags come from the scene of the draw state, so each row changes them
    // on the scene.
    qvRenderGetDrawState().scene = &scene;
    ASSERT_NE(qvRenderGetRenderer().ops.applyMaterial, nullptr);
    const struct {
        const char* what;
        uint8_t mode;
        uint32_t sceneFlags;
        uint32_t enabled;
        uint32_t writes;
    } cases[] = {
        {"a stamped material in a marking pass", 1, kRenderPassMarksStencil, 1, 0x1F},
        {"a stamped material elsewhere marks nothing", 1, 0, 1, 0},
        {"a material without stencil", 0, kRenderPassMarksStencil, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bind(1u << 13);  // an imaged material before it, with the stencil on
        // Unlike any value expected below, the reference of 0x40 would reveal a stencil state
        // carried over. It is set in every round because the bind under test overwrites it.
        qvRenderSetStencil(1, 0, 0, 0, 7, 0x40, 0xFF, 0xFF, 0, 0, 0, 0);
        ASSERT_TRUE(qvRenderSetBlend(9, 1, 0));  // and multiplying what lies under it
        ASSERT_EQ(State(kGfxStateAlphaBlendEnable), 1u);
        std::vector<uint8_t> unknown(1024, 0);
        unknown[kMaterialStencilMode] = c.mode;
        unknown[kMaterialStencilOps + 2] = 2;
        unknown[kMaterialStencilOps + 3] = 7;
        qvSysWriteLE32(unknown.data() + kMaterialStencilRef, 3);
        qvSysWriteLE32(unknown.data() + kMaterialStencilReadMask, 0x1F);
        qvSysWriteLE32(unknown.data() + kMaterialStencilWriteMask, 0x1F);
        scene.flags = c.sceneFlags;
        EXPECT_TRUE(qvRenderGetRenderer().ops.applyMaterial(unknown.data()));
        EXPECT_EQ(State(kGfxStateAlphaBlendEnable), 1u) << "its colours are laid over by their alpha";
        EXPECT_EQ(State(kGfxStateSrcBlend), kRenderBlendFactorTable[5]) << "not the multiply left before it";
        EXPECT_EQ(State(kGfxStateDestBlend), kRenderBlendFactorTable[6]);
        EXPECT_EQ(State(kGfxStateStencilEnable), c.enabled);
        // With the stencil off its reference and mask have no effect, so they are left unchecked.
        if (c.enabled) {
            EXPECT_EQ(State(kGfxStateStencilRef), 3u);
            EXPECT_EQ(State(kGfxStateStencilWriteMask), c.writes);
        }
    }
    // The scene is a local, so the draw state must not keep its address after this test.
    qvRenderGetDrawState().scene = nullptr;
    qvRenderCurrentPass().flags = 0;
    qvRenderSetMarkingStencilBits(0);
}

// Two cars fading at once may draw one shared material (their bank's, or the default one): in a pass that
// marks, each draw carries its own instance's stamp, and an instance without one draws with the material's
// own stencil states; elsewhere no stamp is written.
TEST_F(LightConstantsTest, InstancesSharingAMaterialEachMarkTheirOwnStamp) {
    // The stamps live in the five low bits and the material uses bit 6, so the two can share the
    // stencil without touching each other.
    qvRenderSetMarkingStencilBits(0x1F);
    Bind(0);
    material.body[kMaterialStencilMode] = 1;
    material.body[kMaterialStencilOps + 2] = 2;
    material.body[kMaterialStencilOps + 3] = 7;
    qvSysWriteLE32(material.body + kMaterialStencilRef, 0x40);  // a bit of another user
    qvSysWriteLE32(material.body + kMaterialStencilReadMask, 0x40);
    qvSysWriteLE32(material.body + kMaterialStencilWriteMask, 0x40);
    ObjectBankWriter writer;
    writer.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    writer.AddTemplate(PlacedTemplate(0x20, 0x10, 0.0f, 0.0f, -5.0f));
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    // The instances come from the same template and are drawn with the same material, so the stamp
    // is all that differs between them.
    qvRenderInstance* instances[3] = {set.CreateInstanceOf(0x20), set.CreateInstanceOf(0x20), set.CreateInstanceOf(0x20)};
    // Zero means that the instance has no stamp, so the third draws with the material's own
    // states.
    const uint32_t stamps[3] = {1, 2, 0};
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(instances[i], nullptr);
        instances[i]->stencilStamp = stamps[i];
    }
    static const qvRenderModel* applied = nullptr;
    applied = &material;
    const auto layer = qvRenderGetRenderer().ops.applyMaterial;
    // In the pass of the scene drawn, as the list's material layer applies it.
    qvRenderGetRenderer().ops.applyMaterial = [](const uint8_t*) {
        // The scene's flags are copied at each bind, so the second row sees its own pass and not
        // the one before.
        qvRenderCurrentPass().flags = qvRenderGetDrawState().scene->flags;
        return qvRenderMaterial::Apply(*applied);
    };
    const struct {
        const char* what;
        uint32_t sceneFlags;
        std::vector<std::pair<uint32_t, uint32_t>> draws;  // reference and write mask of each draw, sorted
    } cases[] = {
        {"a marking pass", kRenderPassMarksStencil, {{0x40, 0x40}, {0x41, 0x5F}, {0x42, 0x5F}}},
        {"another pass", 0, {{0x40, 0x40}, {0x40, 0x40}, {0x40, 0x40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvRenderCamera camera;
        qvRenderScene scene;
        ASSERT_TRUE(scene.Setup(&camera, nullptr, nullptr, 0, "NEAR", 0, true, nullptr));
        scene.flags = c.sceneFlags;
        for (qvRenderInstance* instance : instances) {
            ASSERT_TRUE(scene.AddMaterialObject(instance, material.body));
        }
        // Earlier draws are forgotten, so the comparison also proves that the frame made exactly
        // three.
        Null().draws.clear();
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        std::vector<std::pair<uint32_t, uint32_t>> seen;
        for (const GfxNullDraw& draw : Null().draws) {
            EXPECT_EQ(draw.stencilEnable, 1u);
            seen.emplace_back(draw.stencilRef, draw.stencilWriteMask);
        }
        // Sorting makes the test independent of the order in which the list draws its instances.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, c.draws);
        scene.Destroy();
    }
    // The hook goes back before the instances are freed, and the shared pass flags and marking
    // bits are cleared after them.
    qvRenderGetRenderer().ops.applyMaterial = layer;
    for (qvRenderInstance* instance : instances) {
        set.FreeInstance(instance);
    }
    qvRenderCurrentPass().flags = 0;
    qvRenderSetMarkingStencilBits(0);
}

// Init adds the default light to the shared group and Remove takes it out again, which the count
// shows as 1 and then 0.
TEST_F(LightConstantsTest, DefaultLightJoinsAndLeavesTheGroup) {
    qvRenderDefaultLightInit();
    EXPECT_EQ(qvRenderGetLightGroup().count, 1);
    EXPECT_FLOAT_EQ(qvRenderDefaultLight().colourB.x, 0.2f);
    EXPECT_FLOAT_EQ(qvRenderDefaultLight().direction.x, -1.0f);
    qvRenderDefaultLightRemove();
    EXPECT_EQ(qvRenderGetLightGroup().count, 0);
    // Removing the light once it has already left is allowed; the call just has to return.
    qvRenderDefaultLightRemove();
}

}  // namespace
