// The shader registry: the hash table's buckets and limits, descriptors and keys, the descriptor of a
// material with its family rules, the lookup with its fall-backs, and records bound on the null device.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "DeviceLayerFixture.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderPassShaders.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ResImageBuilder.h"

namespace {

// An arena over memory the struct owns, its start moved up to a 16-byte boundary; the 16 spare
// bytes cover the largest shift, 15. The arena points into the vector, so a copy of the struct
// would still use the memory of the first.
struct LocalArena {
    explicit LocalArena(uint32_t size) : memory(size + 16) {
        // For an address that leaves 8 modulo 16 the shift is 16 - 8 = 8; for one already aligned
        // the outer modulo turns 16 into 0.
        uint8_t* start = memory.data() + (16 - reinterpret_cast<uintptr_t>(memory.data()) % 16) % 16;
        arena.Set(start, size);
    }
    std::vector<uint8_t> memory;
    qvRenderArena arena;
};

// With 4 buckets the keys 1, 5 and 9 all fall into bucket 1. Key 1 takes the bucket itself, 5
// takes the one overflow entry, and 9 has nowhere left to go. A value of 0 from Find means that
// the key is not there.
TEST(ShaderHash, CollidingKeysChainThroughTheOverflow) {
    LocalArena local(1024);
    qvRenderShaderHash hash;
    ASSERT_TRUE(hash.Init(local.arena, 4, 1));
    // What Init takes from the arena has to equal Size, or memory reserved by that figure would
    // not match what is used.
    EXPECT_EQ(local.arena.total, qvRenderShaderHash::Size(4, 1));
    ASSERT_TRUE(hash.Insert(1, 11));
    ASSERT_TRUE(hash.Insert(5, 55));  // bucket 1 as well
    EXPECT_EQ(hash.OverflowUsed(), 1u);
    EXPECT_EQ(hash.Find(1), 11u);
    EXPECT_EQ(hash.Find(5), 55u);
    EXPECT_EQ(hash.Find(9), 0u);
    EXPECT_EQ(hash.Find(0), 0u) << "a zero key meets an empty bucket's null record";
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_FALSE(hash.Insert(9, 99));
    EXPECT_TRUE(log.channel.Contains("shaderHashOverflow 1"));
    EXPECT_EQ(hash.Find(9), 0u);
    EXPECT_EQ(hash.Find(5), 55u) << "the refused insert wrote nothing";
    ASSERT_TRUE(hash.Insert(2, 22)) << "an empty bucket takes it without overflow";
    hash.Insert(1, 12);  // a second entry of a key is never found
    EXPECT_EQ(hash.Find(1), 11u);
    hash.Clear();
    EXPECT_EQ(hash.Find(1), 0u);
    EXPECT_TRUE(hash.Insert(5, 56));
}

TEST(ShaderHash, TheBucketIsTheWholeKeyModuloTheCount) {
    LocalArena local(1024);
    qvRenderShaderHash hash;
    ASSERT_TRUE(hash.Init(local.arena, 3, 1));
    // 2^32 mod 3 = 1: shares bucket 1 with key 1.
    ASSERT_TRUE(hash.Insert(1, 1));
    // The low 32 bits of this key are zero, so an index made from them alone would pick bucket 0
    // and use no overflow. The one overflow entry in use shows that the high half counts too.
    ASSERT_TRUE(hash.Insert(0x100000000ull, 2));
    EXPECT_EQ(hash.OverflowUsed(), 1u);
    EXPECT_EQ(hash.Find(0x100000000ull), 2u);
}

// A fresh descriptor is a vertex one: all bytes are zero but the stage byte, which is 1. The key
// is the hash of 88 bytes with the stage among them, so the pixel shader of the same permutation
// gets a key of its own by clearing that one byte.
TEST(ShaderDesc, TheStageByteMakesTwoKeys) {
    qvRenderShaderDesc desc;
    EXPECT_EQ(desc.bytes[kDescStage], 1);
    for (uint32_t i = 0; i < kRenderShaderDescSize; ++i) {
        EXPECT_EQ(desc.bytes[i], i == kDescStage ? 1 : 0);
    }
    const hashcode vertex = desc.Hash();
    EXPECT_EQ(vertex, qvRenderHashData(desc.bytes, 88));
    desc.bytes[kDescStage] = 0;
    EXPECT_NE(desc.Hash(), vertex);
    // The family takes bytes 80 to 87, low word first and each word little-endian: the low byte F6
    // of the first argument lands in byte 80, the top byte B9 of the second in byte 87.
    desc.SetFamily(0x3DAFE4F6, 0xB9BAE7F4);
    EXPECT_EQ(desc.bytes[80], 0xF6);
    EXPECT_EQ(desc.bytes[87], 0xB9);
    EXPECT_EQ(desc.Family(), kRenderFamilyDefault);
    EXPECT_EQ(kRenderShaderKeyNameCount, 40);
    EXPECT_STREQ(kRenderShaderKeyNames[24].name, "S_NBPROJECTSPOTLIGHT");
    EXPECT_EQ(kRenderShaderKeyNames[24].byte, 32);
}

// Builds materials in the fixture's own memory, lets tests write bytes into their first block, and
// registers shader pairs for the registry to find. A lookup test typically derives a descriptor
// with DescOf, registers a pair under a variant of it and checks what FindShaders picks.
class ShaderRegistryTest : public DeviceLayerTest {
protected:
    void TearDown() override {
        // Tests change the library-wide caps, so they are put back here. The copy was taken when
        // the fixture was constructed, before Start.
        qvRenderGetCaps() = saved;
        DeviceLayerTest::TearDown();
    }

    // A built material of one layer with `slots` slots of family (low, high).
    qvRenderModel Material(hashcode family, uint32_t slots = 1) {
        // Each call builds over the same memory, so a material returned by an earlier call must
        // not be used any more.
        model = qvRenderMaterialBuild(memory, sizeof memory, KeyLow(family), KeyHigh(family), slots, 0, 0, 0);
        return model;
    }
    // Body of the first block. An option that goes to descriptor byte k sits at block byte 16 + k,
    // so the options begin at 16 and the user types, from kDescUserType1 on, begin at 56.
    uint8_t* Block() { return model.GetObject(0).body; }

    // Registers a vertex and pixel pair under a descriptor; answers the pixel record.
    qvRenderShaderRecord* RegisterPair(qvRenderShaderDesc desc, const char* blob) {
        // The descriptor is a copy, so setting its stage byte leaves the caller's as it was. The
        // two keys come from descriptors that differ in that byte alone, and the blob's first
        // character lets a test tell which pair it got.
        qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
        desc.bytes[kDescStage] = 1;
        const hashcode v = desc.Hash();
        desc.bytes[kDescStage] = 0;
        const hashcode p = desc.Hash();
        registry.RegisterShader(blob, 1, KeyLow(v), KeyHigh(v), nullptr, true, 0, 0, 0, 0);
        return registry.RegisterShader(blob, 1, KeyLow(p), KeyHigh(p), nullptr, false, 0, 0, 0, 0);
    }

    qvRenderShaderDesc DescOf(const qvRenderModel& material) {
        // Starts from a fresh descriptor, so nothing carries over from an earlier call. Filling it
        // can write to the material too, as the instanced family shows.
        qvRenderShaderDesc desc;
        qvRenderGetShaderRegistry().DescFromModel(material, desc);
        return desc;
    }

    qvRenderCaps saved = qvRenderGetCaps();
    alignas(16) uint8_t memory[2048] = {};
    qvRenderModel model;
};

TEST_F(ShaderRegistryTest, TheDescriptorCountsSlotsInUseAndCopiesTheBlockKeys) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    Material(0x1111, 3);
    qvRenderObject block = model.GetObject(0);
    uint8_t* layer = block.GetMesh(0);
    // Slots lie 32 bytes apart; clearing the 8-byte hash takes slot 1 out of use. Of 3 slots 2
    // then count as textures, while the coordinate count stays 3, since it follows the slots and
    // not the textures they name.
    memset(layer + kLayerSlots + 32 + kSlotHash, 0, 8);  // slot 1 names no texture
    Block()[21] = 7;   // descriptor byte 5
    Block()[41] = 9;   // byte 25
    Block()[48] = 3;   // byte 32
    Block()[53] = 4;   // byte 37
    Block()[63] = 5;   // byte 47
    Block()[30] = 6;   // byte 14
    const qvRenderShaderDesc desc = DescOf(model);
    EXPECT_EQ(desc.bytes[kDescTextures], 2);
    EXPECT_EQ(desc.bytes[5], 7);
    EXPECT_EQ(desc.bytes[25], 9);
    EXPECT_EQ(desc.bytes[32], 3);
    EXPECT_EQ(desc.bytes[37], 4);
    EXPECT_EQ(desc.bytes[47], 5);
    EXPECT_EQ(desc.bytes[14], 6);
    EXPECT_EQ(desc.bytes[kDescUV], 3) << "built materials keep their slot count at block byte 36";
    EXPECT_EQ(desc.bytes[kDescStage], 1);
    EXPECT_EQ(desc.Family(), 0x1111u);
}

TEST_F(ShaderRegistryTest, FamiliesAdjustTheDescriptor) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    Material(kRenderFamilyUVSum);
    // 200 + 100 = 300, which in one byte leaves 300 - 256 = 44. With both at zero the gloss map's
    // byte alone gives 1, so it is a third term of the sum.
    Block()[56 + 5] = 200;
    Block()[56 + 1] = 100;
    EXPECT_EQ(DescOf(model).bytes[kDescUV], 44) << "the sum modulo 256";
    Block()[56 + 5] = 0;
    Block()[56 + 1] = 0;
    Block()[16 + kDescGlossMap] = 1;
    EXPECT_EQ(DescOf(model).bytes[kDescUV], 1);

    Material(kRenderFamilyUV4);
    EXPECT_EQ(DescOf(model).bytes[kDescUV], 4);
    EXPECT_EQ(DescOf(model).bytes[kDescUvMatrixMask], 15);

    Material(kRenderFamilyUVCount);
    Block()[56] = 2;
    Block()[56 + 3] = 1;
    EXPECT_EQ(DescOf(model).bytes[kDescUV], 3);

    Material(kRenderFamilyReflective);
    Block()[56 + 2] = 1;
    Block()[16 + kDescNormal] = 1;
    EXPECT_EQ(DescOf(model).bytes[kDescUserType1 + 2], 0);
    EXPECT_EQ(DescOf(model).bytes[kDescNormal], 0);

    Material(kRenderFamilyUVGloss);
    Block()[56 + 1] = 1;
    Block()[16 + kDescGlossMap] = 1;
    EXPECT_EQ(DescOf(model).bytes[kDescUV], 2);

    Material(kRenderFamilySkinned);
    // The block asks for prelight, which the family drops; skinning and normals are turned on by
    // the family itself, without a byte set for them here.
    Block()[16 + kDescPrelight] = 3;
    const qvRenderShaderDesc skinned = DescOf(model);
    EXPECT_EQ(skinned.bytes[kDescSkinning], 1);
    EXPECT_EQ(skinned.bytes[kDescNormal], 1);
    EXPECT_EQ(skinned.bytes[kDescPrelight], 0);
    EXPECT_EQ(skinned.bytes[kDescUV], 1);
    EXPECT_EQ(skinned.bytes[kDescTextures], 1);
}

TEST_F(ShaderRegistryTest, WithoutInstancingTheInstancedFamilyRewritesItsMaterial) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // Without instancing, filling the descriptor is not read-only: it writes the fallback family,
    // block bytes 56 and 58 and the flags into the material itself.
    qvRenderGetCaps().instancing = 0;
    Material(kRenderFamilyInstanced);
    qvSysWriteLE32(model.body + kMaterialFlags, 0xF);
    const qvRenderShaderDesc desc = DescOf(model);
    EXPECT_EQ(desc.Family(), kRenderFamilyInstancedFallback);
    EXPECT_EQ(model.GetObject(0).Family(), kRenderFamilyInstancedFallback);
    EXPECT_EQ(Block()[56], 1);
    EXPECT_EQ(Block()[58], 1);
    EXPECT_EQ(desc.bytes[kDescUserType1 + 2], 1);
    // 0xF becomes 0xB: only the bit of value 4 is cleared, the others survive.
    EXPECT_EQ(qvSysReadLE32(model.body + kMaterialFlags), 0xBu);
    qvRenderGetCaps().instancing = 1;
    Material(kRenderFamilyInstanced);
    EXPECT_EQ(DescOf(model).Family(), kRenderFamilyInstanced);
}

TEST_F(ShaderRegistryTest, ALayerListTakesItsCountAndTwoOptions) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    model = qvRenderMaterialBuildLayers(memory, sizeof memory, 1, 2, 3);
    Block()[56] = 4;
    Block()[57] = 5;
    qvRenderShaderDesc desc;
    desc.bytes[kDescFog] = 9;  // untouched by a layer list
    // Called directly instead of through DescOf, which would start from a fresh descriptor and
    // lose the 9.
    qvRenderGetShaderRegistry().DescFromModel(model, desc);
    EXPECT_EQ(desc.Family(), kRenderFamilyLayerList);
    EXPECT_EQ(desc.bytes[kDescTextures], 3);
    EXPECT_EQ(desc.bytes[kDescUserType1], 4);
    EXPECT_EQ(desc.bytes[kDescUserType1 + 1], 5);
    EXPECT_EQ(desc.bytes[kDescFog], 9);
}

TEST_F(ShaderRegistryTest, TheLookupStepsDownTheSupportedPixelLevels) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderCaps& caps = qvRenderGetCaps();
    memset(caps.pixelSupported, 0, sizeof caps.pixelSupported);
    // Levels 0, 1 and 3 are supported. At first pairs exist for 2 and 1 only, so the search finds
    // nothing at 3, skips 2 and stops at 1. Once a pair for 3 is registered the next lookup
    // returns that one, which shows that higher levels win and that the earlier result does not
    // stick to this material.
    caps.pixelSupported[0] = caps.pixelSupported[1] = caps.pixelSupported[3] = 1;
    Material(0x4242);
    qvRenderShaderDesc desc = DescOf(model);
    // The exact descriptor (level 0) is missing; level 2 is not supported, so never tried.
    desc.bytes[kDescPixelShaderVersion] = 2;
    RegisterPair(desc, "2");
    desc.bytes[kDescPixelShaderVersion] = 1;
    qvRenderShaderRecord* levelOne = RegisterPair(desc, "1");
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
    EXPECT_EQ(qvRenderGetShaderRegistry().FindShaders(model, &vertex, &pixel), 0x4242u);
    EXPECT_EQ(pixel, levelOne);
    ASSERT_NE(vertex, nullptr);
    EXPECT_EQ(vertex->blob[0], '1');
    desc.bytes[kDescPixelShaderVersion] = 3;
    qvRenderShaderRecord* levelThree = RegisterPair(desc, "3");
    qvRenderGetShaderRegistry().FindShaders(model, &vertex, &pixel);
    EXPECT_EQ(pixel, levelThree);
}

TEST_F(ShaderRegistryTest, AMissingPermutationFallsBackToTheDefaultFamily) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // Nothing is registered for this family, so the lookup ends at the default one and returns
    // that family instead of the material's own. The pair is compared with one fetched by a
    // descriptor in which only the family was set.
    Material(0x9999);
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    EXPECT_EQ(registry.FindShaders(model, &vertex, &pixel), kRenderFamilyDefault);
    qvRenderShaderDesc fallback;
    fallback.SetFamily(kRenderFamilyDefault);
    qvRenderShaderRecord* v = nullptr;
    qvRenderShaderRecord* p = nullptr;
    ASSERT_TRUE(registry.FindShaderPair(fallback, &v, &p));
    EXPECT_EQ(vertex, v);
    EXPECT_EQ(pixel, p);
    // A prelit material asks for one prelight.
    Material(kRenderFamilyPrelit);
    qvRenderShaderDesc prelit = DescOf(model);
    prelit.bytes[kDescPrelight] = 1;
    qvRenderShaderRecord* exact = RegisterPair(prelit, "p");
    registry.FindShaders(model, &vertex, &pixel);
    EXPECT_EQ(pixel, exact);
    EXPECT_EQ(registry.LastFamily(), kRenderFamilyPrelit);
    // No blocks: the default family.
    Material(0x9999);
    // With a block count of zero the material has no family to offer, so the answer must not
    // depend on the 0x9999 it was built with.
    model.body[kMaterialBlockCount] = 0;
    EXPECT_EQ(registry.FindShaders(model, &vertex, &pixel), kRenderFamilyDefault);
}

// The last fall-back keys userType1 on whether the material is the library's own default material.
TEST_F(ShaderRegistryTest, TheLastFallBackMarksTheLibrarysDefaultMaterial) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    const qvRenderModel& defaults = qvRenderGetDefaultMaterial();
    ASSERT_TRUE(defaults.Valid());
    const qvRenderObject block = defaults.GetObject(0);
    EXPECT_EQ(block.Family(), kRenderFamilyDefault);
    EXPECT_EQ(block.ParameterCount(), 1u);
    ASSERT_NE(block.ParameterData(0), nullptr);
    Material(kRenderFamilyDefault);
    struct Case {
        const char* name;
        const qvRenderModel* material;
        uint8_t userType1;
    };
    // The odd user byte written in the loop rules out an exact match, so both lookups reach the
    // last fall-back. There userType1 decides between two default pairs: 1 for the library's own
    // material, 0 for the one the fixture built in the same family.
    const Case cases[] = {{"the library's default material", &defaults, 1}, {"another material", &model, 0}};
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.material->GetObject(0).body[56 + 2] = 77;  // userType3: no such permutation
        qvRenderShaderDesc fallback;
        fallback.SetFamily(kRenderFamilyDefault);
        fallback.bytes[kDescUserType1] = c.userType1;
        qvRenderShaderRecord* v = nullptr;
        qvRenderShaderRecord* p = nullptr;
        ASSERT_TRUE(registry.FindShaderPair(fallback, &v, &p));
        qvRenderShaderRecord* vertex = nullptr;
        qvRenderShaderRecord* pixel = nullptr;
        EXPECT_EQ(registry.FindShaders(*c.material, &vertex, &pixel), kRenderFamilyDefault);
        EXPECT_EQ(vertex, v);
        EXPECT_EQ(pixel, p);
    }
}

TEST_F(ShaderRegistryTest, TheBuiltInSetHoldsTheDefaultPairAndThePassShaders) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    ASSERT_NE(registry.DefaultVertex(), nullptr);
    ASSERT_NE(registry.DefaultPixel(), nullptr);
    EXPECT_TRUE(registry.DefaultVertex()->IsVertex());
    EXPECT_FALSE(registry.DefaultPixel()->IsVertex());
    // The built-in materials find their one-texture pair at once.
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
    const qvRenderModel opaque = qvRenderGetBuiltInMaterial(kRenderMaterialOpaque);
    registry.FindShaders(opaque, &vertex, &pixel);
    ASSERT_NE(pixel, nullptr);
    // The built-in blobs can be searched as text, which is how these tests learn what a shader
    // samples or reads.
    EXPECT_NE(strstr(pixel->blob, "texture(s0"), nullptr);
    EXPECT_EQ(qvRenderGetBuiltInMaterial(kRenderMaterialBlended).body[26], 1);
    EXPECT_EQ(qvRenderGetBuiltInMaterial(kRenderMaterialBlendedAlternate).GetObject(0).Family(), kRenderFamilyAlternate);
    for (int32_t i = 0; i < qvRenderPassShaderCount(); ++i) {
        const qvRenderPassShader& shader = qvRenderPassShaderAt(i);
        const qvRenderShaderRecord* record = registry.FindShader(shader.key);
        ASSERT_NE(record, nullptr) << std::hex << shader.key;
        EXPECT_EQ(record->IsVertex(), shader.vertex);
    }
}

// A material built in the tinted family's shape finds the family's own pair whatever number of its
// slots names a texture, and the pixel shader reads the first colour; another shape falls back.
TEST_F(ShaderRegistryTest, TheTintedFamilyHasAPairForEveryCountOfTexturesInUse) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    // Counts from 0 to all slots are tried. The inner loop clears the hashes from slot number used
    // upward, so for used = 1 only slot 0 still names a texture.
    for (int32_t used = 0; used <= kRenderTintedSlots; ++used) {
        SCOPED_TRACE(used);
        Material(kRenderFamilyTinted, kRenderTintedSlots);
        uint8_t* layer = model.GetObject(0).GetMesh(0);
        for (int32_t slot = used; slot < kRenderTintedSlots; ++slot) {
            memset(layer + kLayerSlots + static_cast<uint32_t>(slot) * kSlotSize + kSlotHash, 0, 8);
        }
        ASSERT_EQ(DescOf(model).bytes[kDescTextures], used);
        qvRenderShaderRecord* vertex = nullptr;
        qvRenderShaderRecord* pixel = nullptr;
        EXPECT_EQ(registry.FindShaders(model, &vertex, &pixel), kRenderFamilyTinted);
        ASSERT_NE(pixel, nullptr);
        EXPECT_NE(strstr(pixel->blob, "pc[15]"), nullptr) << "the first colour's register";
        EXPECT_EQ(strstr(pixel->blob, "texture(s0") != nullptr, used > 0);
    }
    Material(kRenderFamilyTinted, 2);
    EXPECT_EQ(registry.FindShaders(model, nullptr, nullptr), kRenderFamilyDefault) << "not the family's shape";
}

// The vehicle banks' materials (one slot, with or without its texture, and their parameter blocks) find
// their family's own pair, with or without their reflection and dynamic-map keys: paint reads the body
// colour, satin the first colour; a paint material of another shape falls back.
TEST_F(ShaderRegistryTest, TheVehicleMaterialsOfTheBanksFindTheirPaintFamilies) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    struct Case {
        hashcode family;
        const char* colourRegister;
    };
    const Case cases[] = {{kRenderFamilyPaint, "pc[19]"},  {kRenderFamilyPaintN, "pc[19]"},
                          {kRenderFamilyPaintPrivate, "pc[19]"}, {kRenderFamilySatin, "pc[15]"},
                          {kRenderFamilySatinN1, "pc[15]"}, {kRenderFamilySatinN2, "pc[15]"}};
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    // The reflection and dynamic-map keys: no reflection, the static maps, the dynamic maps.
    const uint8_t reflectionKeys[][2] = {{0, 0}, {1, 0}, {1, 1}};
    for (const Case& c : cases) {
        // The counter packs two choices: v / 2 picks the pair of keys, v % 2 the texture. For v =
        // 3 that is keys 1, 0 with texture 0x55, and the six steps cover each combination once.
        for (int32_t v = 0; v < 6; ++v) {
            const uint8_t* keys = reflectionKeys[v / 2];
            const uint64_t texture = v % 2 ? 0x55ull : 0ull;
            SCOPED_TRACE(testing::Message() << std::hex << c.family << " texture " << texture << " keys "
                                            << int{keys[0]} << int{keys[1]});
            MaterialDesc description;
            description.key = 1;
            description.family = c.family;
            description.layers = {{{texture, 0}}};
            // The constants are offsets within the block, whose options begin at byte 16; the
            // options array itself counts from 0, hence the subtraction.
            description.options[kBlockReflectionKey - 16] = keys[0];
            description.options[kBlockDynamicMapKey - 16] = keys[1];
            for (uint32_t id : {62u, 122u, 213u}) {
                MaterialParameterDesc p;
                p.identifier = id;
                p.data.assign(16, 0);
                description.parameters.push_back(p);
            }
            std::string error;
            ResImageBuffer image(MaterialBuildImage({description}, &error));
            qvRenderMaterialBank bank;
            ASSERT_TRUE(qvRenderResource::Load2DM(bank, image.Data(), image.Size())) << error;
            const qvRenderModel material = qvRenderModel::Find(bank, 1);
            qvRenderShaderRecord* pixel = nullptr;
            EXPECT_EQ(registry.FindShaders(material, nullptr, &pixel), c.family);
            ASSERT_NE(pixel, nullptr);
            EXPECT_NE(strstr(pixel->blob, c.colourRegister), nullptr);
            // Both sides are truth values: the sampler must appear when the slot names a texture
            // and be absent when it does not.
            EXPECT_EQ(strstr(pixel->blob, "texture(s0") != nullptr, texture != 0);
            bank.Unload();
        }
    }
    Material(kRenderFamilyPaint, 2);
    EXPECT_EQ(registry.FindShaders(model, nullptr, nullptr), kRenderFamilyDefault) << "not the family's shape";
}

TEST_F(ShaderRegistryTest, RecordsMakeTheirDeviceShaderAtTheFirstBind) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderShaderRecord* record = qvRenderGetShaderRegistry().DefaultVertex();
    ASSERT_EQ(record->device.id, 0u);
    // The null device records its calls; Mark notes the position reached, and CallsSince counts
    // the calls of one kind made after it.
    size_t mark = Mark();
    EXPECT_TRUE(record->Bind());
    EXPECT_EQ(CallsSince(mark, kGfxNullCreateShader), 1);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetVertexShader), 1);
    EXPECT_EQ(Null().vertexShader.id, record->device.id);
    EXPECT_EQ(qvRenderGetShaderRegistry().CurrentStateBlock(), record->stateBlock);
    mark = Mark();
    EXPECT_TRUE(record->Bind());
    EXPECT_EQ(CallsSince(mark, kGfxNullSetVertexShader), 0) << "bound already";
    // The cache is set to no shader before the release, so that it does not go on naming a device
    // shader that is gone.
    qvRenderStateCache::SetVertexShaderCached(GfxShader{});
    record->Release();
    EXPECT_EQ(record->device.id, 0u);
    mark = Mark();
    EXPECT_TRUE(record->Bind());
    EXPECT_EQ(CallsSince(mark, kGfxNullCreateShader), 1) << "made again from the blob";
    // The next creation is made to fail. Bind still answers true and the id stays 0, so a caller
    // cannot tell from the result that no shader was made; the log does.
    Null().shaderFailures = 1;
    qvRenderShaderRecord* pixel = qvRenderGetShaderRegistry().DefaultPixel();
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_TRUE(pixel->Bind()) << "no device shader: none is bound";
    EXPECT_EQ(pixel->device.id, 0u);
    EXPECT_TRUE(log.channel.Contains("cannot be made"));
}

TEST_F(ShaderRegistryTest, ReleaseAllEmptiesTheRegistryAndReRegisterFillsIt) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    const uint32_t pixels = registry.Count(false);
    // Binding first gives ReleaseAll something to undo: a device shader that is alive and a vertex
    // shader in the state cache. Without it the zero checks below could pass without proving
    // anything.
    ASSERT_TRUE(registry.BindDefaultShaders());
    registry.ReleaseAll();
    EXPECT_EQ(registry.Count(true), 0u);
    EXPECT_EQ(registry.Count(false), 0u);
    EXPECT_EQ(qvRenderStateCache::VertexShader().id, 0u);
    EXPECT_EQ(Null().liveShaders, 0);
    qvRenderShaderDesc desc;
    desc.SetFamily(kRenderFamilyDefault);
    EXPECT_FALSE(registry.FindShaderPair(desc, nullptr, nullptr) && registry.FindShader(desc.Hash()));
    ASSERT_TRUE(registry.ReRegister());
    EXPECT_EQ(registry.Count(false), pixels);
    EXPECT_NE(registry.DefaultPixel(), nullptr);
}

TEST_F(ShaderRegistryTest, AFullStageRefusesAndLogs) {
    // The default family's vertex shaders, the two noise families', the skinned family's, the particles
    // family's two, the tinted family's and the ten vehicle families' (paint, satin, dirty glass, the GPS
    // screen, the plain family's lamps and the flares; by textures and coordinate sets in use, and by
    // reflection keys), then the passes'.
    uint32_t builtIn = 7 + 2 + kRenderTintedSlots + 1 +
                       10 * kRenderVehicleReflectionStates * (kRenderVehicleSlots + 1) * (kRenderVehicleSlots + 1);
    // A built-in vertex shader added without raising this sum takes the one spare record, and the
    // first registration below is then refused.
    for (int32_t i = 0; i < qvRenderPassShaderCount(); ++i) {
        builtIn += qvRenderPassShaderAt(i).vertex ? 1 : 0;
    }
    // Set before Start, so that the registry comes up with exactly one free vertex record: the
    // first registration takes it, the second finds none.
    qvRenderGetLibrary().config.vertexShaderRecords = builtIn + 1;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    EXPECT_NE(registry.RegisterShader("a", 1, 1, 2, nullptr, true, 0, 0, 0, 0), nullptr);
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_EQ(registry.RegisterShader("b", 1, 3, 4, nullptr, true, 0, 0, 0, 0), nullptr);
    EXPECT_TRUE(log.channel.Contains("vertexShaderRecords " + std::to_string(builtIn + 1)));
    // The refused key must not be left in the hash table, where it would lead to no record of its
    // own.
    EXPECT_EQ(registry.FindShader(MakeKey(3, 4)), nullptr);
    EXPECT_EQ(registry.Count(true), builtIn + 1);
}

TEST_F(ShaderRegistryTest, BindingSetsAreSharedAndBounded) {
    qvRenderGetLibrary().config.shaderBindingSets = 2;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    qvRenderBindingSet a;
    a.count = 1;
    a.pairs[0][0] = 7;
    qvRenderBindingSet b = a;
    // One differing value is enough to make b a set of its own. Asking for a again gives the same
    // pointer and uses no room, so b still fits into the two sets and c, the third, is refused.
    b.pairs[0][1] = 1;
    qvRenderBindingSet* first = registry.FindOrAddBindingSet(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registry.FindOrAddBindingSet(a), first);
    EXPECT_NE(registry.FindOrAddBindingSet(b), nullptr);
    qvRenderBindingSet c;
    c.count = 2;
    EXPECT_EQ(registry.FindOrAddBindingSet(c), nullptr);
}

TEST_F(ShaderRegistryTest, AnInstalledMaterialKeepsItsShaderPair) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    MaterialDesc description;
    description.key = 1;
    description.family = 0x777;
    description.layers = {{{0x55, 0}}};
    std::string error;
    ResImageBuffer image(MaterialBuildImage({description}, &error));
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, image.Data(), image.Size()));
    const qvRenderModel material = qvRenderModel::Find(bank, 1);
    qvRenderShaderRecord* vertex = nullptr;
    qvRenderShaderRecord* pixel = nullptr;
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    registry.FindShaders(material, &vertex, &pixel);
    // Checked first, since two null pointers would compare equal below.
    ASSERT_NE(pixel, nullptr);
    // The body keeps 32-bit handles rather than pointers; RecordFromHandle turns them back into
    // the records the lookup returned.
    EXPECT_EQ(registry.RecordFromHandle(qvSysReadLE32(material.body + kMaterialVertexShaders)), vertex);
    EXPECT_EQ(registry.RecordFromHandle(qvSysReadLE32(material.body + kMaterialPixelShaders)), pixel);
    bank.Unload();
}

TEST(ShaderRegistryMemory, TheFigureFollowsTheCapacities) {
    qvRenderShaderCapacities c;
    c.buckets = 10;
    c.overflow = 6;
    c.vertexRecords = 3;
    c.pixelRecords = 2;
    c.bindingSets = 1;
    c.stateBlocks = 2;
    c.stateBlockBytes = 8;
    c.extraBytes = 5;
    // The record arrays enter by sizeof and are each rounded on their own, so a change in a
    // record's layout needs no change here. The other terms are fixed numbers for the capacities
    // above: a new table, or another entry size, has to be entered by hand.
    const uint64_t expected = 80 + 16 + qvRenderArenaRound(3 * sizeof(qvRenderVertexShaderRecord)) +
                              qvRenderArenaRound(2 * sizeof(qvRenderPixelShaderRecord)) + 16 * 16 + 192 + 16;
    EXPECT_EQ(qvRenderShaderRegistry::MemorySize(c), expected);
}

}  // namespace
