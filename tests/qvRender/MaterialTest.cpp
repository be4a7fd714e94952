// Material images: the builders' exact layout, accessors, clones, and the linking of textures and
// animations into slots of images made by the resource-image builder.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "DeviceLayerFixture.h"
#include "qvRender/qvRenderTexAnim.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "resimagebuilder/TextureImageWriter.h"

namespace {

// The two halves of the family have different bytes, so a swapped half or a wrong byte order shows
// in the block at offsets 8 and 12.
constexpr uint32_t kFamilyLow = 0x11223344;
constexpr uint32_t kFamilyHigh = 0x55667788;

uint32_t U32(const uint8_t* p) { return qvSysReadLE32(p); }
uint32_t ChunkSize(const uint8_t* chunk) { return U32(chunk + kRenderChunkSize); }
// Copying the four bytes avoids an unaligned or aliased float read. Unlike U32, this takes the
// host's byte order.
float F32(const uint8_t* p) {
    float value = 0;
    memcpy(&value, p, 4);
    return value;
}

// The model points into memory (its body is root + 560 in the first test), so a copied Built would
// still refer to the original's bytes.
struct Built {
    alignas(16) uint8_t memory[2048];
    qvRenderModel model;
};

// The arguments after the family are three slots, two parameters, 32 bytes of parameter data and
// the option 9. Each is found again at a fixed offset of the block below.
TEST(MaterialBuild, OneLayerWithParametersHasItsExactLayout) {
    Built b;
    // A non-zero fill, so that a byte the builder leaves unwritten cannot pass for one it cleared.
    memset(b.memory, 0xEE, sizeof b.memory);
    // The image takes 772 bytes; rounded up to a multiple of 16 that is 784.
    EXPECT_EQ(qvRenderMaterialGetSize(2, 32), 784u);
    b.model = qvRenderMaterialBuild(b.memory, sizeof b.memory, kFamilyLow, kFamilyHigh, 3, 2, 32, 9);
    ASSERT_TRUE(b.model.Valid());
    uint8_t* root = b.memory;
    // 772 is the 16-byte root header plus the three top chunks: 16 + 304 + 176 + 276.
    EXPECT_EQ(U32(root + kRenderRootSize), 772u);
    EXPECT_EQ(U32(root + kRenderRootKind), kRenderKindMaterials);
    EXPECT_EQ(qvSysReadLE16(root), 2);
    // Chunks in order with their sizes: LAYA 304 (LAY. 288), PARA 16(p + 7) + extra (PAR. 16(p + 6) + extra),
    // MATA 276 (HASH 32, MAT. 228).
    struct Chunk {
        // Offsets count from the root for "at" and from the chunk itself for "child". A child
        // offset of 16 means the first child follows the header; one equal to the size means there
        // are no children, as for LAY. with 288 and 288.
        uint32_t at;
        uint32_t tag;
        uint32_t size;
        uint32_t child;
    } chunks[] = {
        {16, kRenderTagLayers, 304, 16},      {32, kRenderTagLayer, 288, 288},      {320, kRenderTagParameters, 176, 16},
        {336, kRenderTagParameter, 160, 160}, {496, kRenderTagMaterials, 276, 16}, {512, kRenderTagIndex, 32, 32},
        {544, kRenderTagMaterial, 228, 228},
    };
    for (const Chunk& c : chunks) {
        EXPECT_EQ(U32(root + c.at), c.tag) << c.at;
        EXPECT_EQ(ChunkSize(root + c.at), c.size) << c.at;
        EXPECT_EQ(U32(root + c.at + kRenderChunkChild), c.child) << c.at;
    }
    // The material's body starts after the 16-byte header of the MAT. chunk at 544.
    EXPECT_EQ(b.model.body, root + 560);
    // Byte 771 is the last of the 772 and held 0xEE before the build.
    EXPECT_EQ(root[771], 0) << "the image is cleared";
    // Layer: three slots of hashcode 1.
    const uint8_t* layer = root + 48;
    EXPECT_EQ(layer[kLayerSlotCount], 3);
    // A layer has room for eight slots of 32 bytes. The five past the slot count keep key 0, which
    // marks them as unused.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(qvRenderSortedEntryKey(layer + kLayerSlots + 32 * i + kSlotHash), i < 3 ? 1u : 0u) << i;
    }
    // Block: kind 2, one layer, the family, the counts and option, two entries, the layer's offset.
    const uint8_t* block = root + 352;
    EXPECT_EQ(U32(block), 2u);
    EXPECT_EQ(U32(block + 4), 1u);
    EXPECT_EQ(U32(block + 8), kFamilyLow);
    EXPECT_EQ(U32(block + 12), kFamilyHigh);
    EXPECT_EQ(block[20], 3);
    EXPECT_EQ(block[36], 3);
    EXPECT_EQ(block[38], 9);
    EXPECT_EQ(U32(block + 64), 2u);
    EXPECT_EQ(U32(block + 68), 32u);
    // An entry is four words: identifier 0, type 2, data size 16 and a zero. Both entries are
    // alike until a caller writes identifiers into them.
    const uint8_t entry[16] = {0, 0, 0, 0, 2, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(block + 80, entry, 16), 0);
    EXPECT_EQ(memcmp(block + 96, entry, 16), 0);
    // The data follows the whole entry table: 80 + 2 * 16 = 112. The second parameter's data comes
    // after the 16 bytes of the first, at 128.
    EXPECT_EQ(b.model.GetObject(0).ParameterData(0), block + 112);
    EXPECT_EQ(b.model.GetObject(0).ParameterData(1), block + 128);
    // Index: the built name, the material's offset.
    EXPECT_EQ(qvRenderSortedEntryKey(root + 528), kRenderBuiltMaterialKey);
    // The index stores the offset of the MAT. chunk from the image's start, not that of its body
    // at 560.
    EXPECT_EQ(U32(root + 536), 544u);
    // Material: block count 1, the settings a new material receives, its block.
    const uint8_t* m = b.model.body;
    EXPECT_EQ(qvSysReadLE16(m + 2), 1);
    const uint8_t settings[12] = {1, 1, 0, 3, 0, 1, 0, 0, 2, 1, 6, 0};
    EXPECT_EQ(memcmp(m + 16, settings, 12), 0);
    const uint8_t pass[4] = {0, 0, 2, 7};
    EXPECT_EQ(memcmp(m + 48, pass, 4), 0);
    EXPECT_EQ(memcmp(m + 64, pass, 4), 0);
    EXPECT_EQ(U32(m + 56), 0xFFFFFFFFu);
    EXPECT_EQ(U32(m + 76), 0xFFFFFFFFu);
    EXPECT_EQ(F32(m + 144), 1.0f);
    EXPECT_EQ(F32(m + 172), 1.0f);
    EXPECT_EQ(F32(m + 176), 0.0f);
    EXPECT_EQ(F32(m + 204), 1.0f);
    // The material names its block by the offset of the PAR. chunk, again from the image's start,
    // so GetObject has to step over the header to reach the block at 352.
    EXPECT_EQ(U32(m + 208), 336u);
}

// Here the count of 3 means layers with one slot each, where the other builder makes one layer
// with several slots.
TEST(MaterialBuild, ALayerListHasOneSlotPerLayer) {
    Built b;
    EXPECT_EQ(qvRenderMaterialGetSizeLayers(3), 1344u);
    b.model = qvRenderMaterialBuildLayers(b.memory, sizeof b.memory, kFamilyLow, kFamilyHigh, 3);
    ASSERT_TRUE(b.model.Valid());
    // 16 for the root, 880 for the layers and 160 for the parameter chunk leave 276, the same MATA
    // size as in the one-layer image.
    EXPECT_EQ(U32(b.memory + kRenderRootSize), 1332u);
    EXPECT_EQ(ChunkSize(b.memory + 16), 288u * 3 + 16);
    const qvRenderObject block = b.model.GetObject(0);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.Kind(), kBlockKindLayers);
    EXPECT_EQ(qvRenderObject::GetMeshCount(block), 3);
    // Byte 20 holds the slots of the whole block, here three layers with one slot each.
    EXPECT_EQ(block.body[20], 3);
    for (int32_t i = 0; i < 3; ++i) {
        const uint8_t* layer = block.GetMesh(i);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer[kLayerSlotCount], 1);
        EXPECT_EQ(qvRenderLayerSlotsInUse(layer), 1);
    }
    // Layer offsets past the count stay zero, so a reader that goes by the offsets alone finds no
    // stray layer.
    for (uint32_t i = 3; i < 8; ++i) {
        EXPECT_EQ(U32(block.body + kBlockLayers + 4 * i), 0u) << i;
    }
    // An index equal to the count is already out of range and gives null.
    EXPECT_EQ(block.GetMesh(3), nullptr);
    EXPECT_EQ(b.model.TotalLayers(), 3);
    EXPECT_EQ(b.model.SlotsInUse(), 3);
    // The layer chunk starts at 16 and takes 16 + 3 * 288 bytes, so the parameter chunk begins at
    // 896.
    EXPECT_EQ(ChunkSize(b.memory + 16 + 16 + 3 * 288), 160u);
}

TEST(MaterialBuild, BuildersRefuseTooLittleMemoryAndTooManySlots) {
    qvRenderGetLibrary();
    ScopedLogCapture log(qvRenderGetLibrary());
    alignas(16) uint8_t small[800];
    // The builder moves up to the next 16-byte boundary, which costs 15 bytes here and leaves 757
    // of the 772 it needs.
    EXPECT_FALSE(qvRenderMaterialBuild(small + 1, 772, 1, 2, 3, 2, 32, 0).Valid()) << "772 bytes less the alignment";
    // With aligned memory the bare 772 bytes are enough; the 784 of qvRenderMaterialGetSize is not
    // demanded.
    EXPECT_TRUE(qvRenderMaterialBuild(small, 772, 1, 2, 3, 2, 32, 0).Valid());
    // Without parameters the image is smaller than the one above, so it is the ninth slot that is
    // refused and not the 800 bytes.
    EXPECT_FALSE(qvRenderMaterialBuild(small, 800, 1, 2, 9, 0, 0, 0).Valid());
    EXPECT_FALSE(qvRenderMaterialBuildLayers(small, 800, 1, 2, 9).Valid());
    EXPECT_TRUE(log.channel.Contains("cannot hold"));
}

TEST(MaterialAccess, ParametersAndSlotsStayInRange) {
    Built b;
    b.model = qvRenderMaterialBuild(b.memory, sizeof b.memory, kFamilyLow, kFamilyHigh, 2, 3, 48, 0);
    qvRenderObject block = b.model.GetObject(0);
    // The builder gives every entry identifier 0, so the test writes its own: 5, 7 and 7 again to
    // have a duplicate.
    qvSysWriteLE32(block.body + 80 + 16 * 0, 5);
    qvSysWriteLE32(block.body + 80 + 16 * 1, 7);
    qvSysWriteLE32(block.body + 80 + 16 * 2, 7);
    int32_t index = -1;
    EXPECT_EQ(block.FindParameter(7, &index), block.body + 96);
    EXPECT_EQ(index, 1) << "the first of two entries of one identifier";
    EXPECT_EQ(block.FindParameter(6, &index), nullptr);
    // Three entries end at 80 + 48, and the 16 data bytes of entry 0 come before those of entry 1.
    // The result is the data, while FindParameter gives the entry.
    EXPECT_EQ(block.ParameterByIdentifier(7), block.body + 80 + 48 + 16);
    EXPECT_EQ(block.ParameterData(3), nullptr);
    // Raising the size in the last entry leaves the data of the two before it where it was, since
    // a parameter's place depends on the sizes ahead of it.
    qvSysWriteLE32(block.body + 80 + 16 * 2 + 8, 1000);  // its data would run past the chunk
    EXPECT_EQ(block.ParameterData(2), nullptr);
    EXPECT_EQ(b.model.GetMeshLayer(0, 8), nullptr);
    EXPECT_EQ(b.model.GetMeshLayer(1, 0), nullptr);
    EXPECT_EQ(b.model.GetMeshLayer(0, 0), nullptr) << "not linked";
    EXPECT_FALSE(b.model.GetObject(1).Valid());
    // This breaks the material's way to its block, so it has to come after the checks that use the
    // block.
    qvSysWriteLE32(b.model.body + kMaterialBlocks, 5000);  // an offset past the image
    EXPECT_FALSE(b.model.GetObject(0).Valid());
    qvRenderModel none = b.model;
    none.body[2] = 0;
    EXPECT_FALSE(none.GetObject(0).Valid());
}

// Mode 0 shares block and layer with the source, mode 1 copies the block, and mode 2 copies the
// layer too. A shared part is the same address, so a write through the clone would reach the
// source.
TEST(MaterialClone, ClonesShareOrCopyTheirBlockAndLayer) {
    Built b;
    b.model = qvRenderMaterialBuild(b.memory, sizeof b.memory, kFamilyLow, kFamilyHigh, 2, 1, 16, 0);
    const qvRenderObject source = b.model.GetObject(0);
    EXPECT_EQ(qvRenderModel::GetCloneSize(b.model, 0), 240u);
    EXPECT_EQ(qvRenderModel::GetCloneSize(qvRenderModel{}, -1), 240u) << "whatever the material";
    // One parameter with 16 data bytes gives 383, which the mask lowers to 368.
    EXPECT_EQ(qvRenderModel::GetCloneSize(b.model, 1), (16u + 336u + 16u + 15u) & ~15u);
    // Mode 2 adds one 288-byte layer chunk: 671, lowered to 656.
    EXPECT_EQ(qvRenderModel::GetCloneSize(b.model, 2), (16u + 336u + 16u + 288u + 15u) & ~15u);
    for (int32_t mode = 0; mode <= 2; ++mode) {
        alignas(16) uint8_t memory[1024];
        // The start is misaligned on purpose. Moving from byte 5 to byte 16 costs 11 bytes, which
        // the size from GetCloneSize has to cover.
        const qvRenderModel clone =
            qvRenderModel::Clone(memory + 5, qvRenderModel::GetCloneSize(b.model, mode), b.model, mode);
        ASSERT_TRUE(clone.Valid()) << mode;
        EXPECT_EQ(memcmp(clone.body, b.model.body, kMaterialSettingsSize), 0);
        const qvRenderObject block = clone.GetObject(0);
        ASSERT_TRUE(block.Valid()) << mode;
        // Both sides are truth values: the addresses must match in mode 0 and must differ in the
        // other two.
        EXPECT_EQ(block.body == source.body, mode == 0) << mode;
        EXPECT_EQ(block.GetMesh(0) == source.GetMesh(0), mode < 2) << mode;
        EXPECT_EQ(block.Family(), source.Family());
        EXPECT_EQ(block.SlotsInUse(), 2);
        ASSERT_NE(block.ParameterData(0), nullptr);
        // The clone's own space has to cover its body, or offsets resolved against it would be
        // refused.
        EXPECT_TRUE(clone.space.local.Holds(clone.body, kMaterialSettingsSize));
    }
    // 256 bytes would hold the 240 of mode 0 but not the 656 of mode 2.
    alignas(16) uint8_t tooSmall[256];
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_FALSE(qvRenderModel::Clone(tooSmall, sizeof tooSmall, b.model, 2).Valid());
}

TEST(MaterialClone, ALayerListCloneCopiesEveryLayer) {
    Built b;
    b.model = qvRenderMaterialBuildLayers(b.memory, sizeof b.memory, kFamilyLow, kFamilyHigh, 2);
    // Two layers give 576 + 399 = 975, lowered to 960.
    EXPECT_EQ(qvRenderModel::GetLayerCloneSize(b.model), (2u * 288u + 399u) & ~15u);
    EXPECT_EQ(qvRenderModel::GetCloneSize(b.model, 1), 0u) << "not a kind-2 material";
    // The buffer is exactly as large as asked for, so a size that came out too small would make
    // the clone fail.
    std::vector<uint8_t> memory(qvRenderModel::GetLayerCloneSize(b.model));
    const qvRenderModel clone = qvRenderModel::CloneLayers(memory.data(), static_cast<uint32_t>(memory.size()), b.model);
    ASSERT_TRUE(clone.Valid());
    const qvRenderObject block = clone.GetObject(0);
    ASSERT_EQ(qvRenderObject::GetMeshCount(block), 2);
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_NE(block.GetMesh(i), nullptr);
        // The address must differ and the bytes must agree: a real copy, not a shared layer.
        EXPECT_NE(block.GetMesh(i), b.model.GetObject(0).GetMesh(i));
        EXPECT_EQ(memcmp(block.GetMesh(i), b.model.GetObject(0).GetMesh(i), kLayerBodySize), 0);
    }
    EXPECT_EQ(block.GetMesh(2), nullptr);
}

// A damaged layer count (millions, or negative) asks for no more room than the clone can fill.
TEST(MaterialClone, ADamagedLayerCountAsksNoMoreThanTheClonesLayers) {
    Built b;
    b.model = qvRenderMaterialBuildLayers(b.memory, sizeof b.memory, kFamilyLow, kFamilyHigh, 2);
    ASSERT_TRUE(b.model.Valid());
    // The pointer leads into the image itself, so each write changes what the model reads next.
    uint8_t* count = b.model.GetObject(0).body + kBlockLayerCount;
    // At 288 bytes a layer, 3735553 layers would ask for about a gigabyte; 0xFFFFFFF0 read as a
    // signed count is -16.
    for (const uint32_t stored : {3735553u, 0xFFFFFFF0u}) {
        qvSysWriteLE32(count, stored);
        EXPECT_LE(qvRenderModel::GetLayerCloneSize(b.model), (kBlockMaxLayers * 288u + 399u) & ~15u) << stored;
    }
}

// Two textures, a bank of two materials naming them, and an animation.
class MaterialLinkTest : public DeviceLayerTest {
protected:
    // The keys use 64, 32 and 40 bits, so a comparison of one half alone would not recognise them
    // all.
    static constexpr uint64_t kTextureA = 0xA0A0A0A0A0A0A0A0ull;
    static constexpr uint64_t kTextureB = 0xB0B0B0B0ull;
    static constexpr uint64_t kAnimation = 0xC0C0C0C0C0ull;

    // Builds a 4 by 4 texture of one colour. Only the key matters to these tests, since linking
    // matches a slot's key with the texture's.
    static std::vector<uint8_t> Texture(uint64_t key) {
        TexturePixels p;
        p.width = p.height = 4;
        p.argb.assign(16, 0xFF102030);
        std::string error;
        return TextureBuildImage({p}, TextureImageDesc{key, 31, 1, 0}, &error);
    }

    static std::vector<uint8_t> Bank() {
        MaterialDesc first;
        first.key = 1;
        first.family = 0x1234;
        // One layer with three slots. Texture A stands in two of them, so a link that stopped at
        // the first match would be noticed; only the middle slot names an animation.
        first.layers = {{{kTextureA, 0}, {kTextureB, kAnimation}, {kTextureA, 0}}};
        first.parameters = {{3, 2, std::vector<uint8_t>(16, 7)}};
        MaterialDesc second;
        second.key = 2;
        second.kind = 1;
        second.family = 0x5678;
        // Two layers; the second starts with a slot without a key, which puts texture A in slot 1
        // of layer 1.
        second.layers = {{{kTextureB, 0}}, {{0, 0}, {kTextureA, 0}}};
        std::string error;
        return MaterialBuildImage({first, second}, &error);
    }
};

// Each texture is linked by itself, and the slots of the other one must stay as they were.
TEST_F(MaterialLinkTest, TexturesLinkIntoEveryMatchingSlotUntilTheyGo) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ResImageBuffer bankImage(Bank());
    ResImageBuffer aImage(Texture(kTextureA));
    ResImageBuffer bImage(Texture(kTextureB));
    qvRenderMaterialBank bank;
    qvRenderTexture a;
    qvRenderTexture b;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, bankImage.Data(), bankImage.Size()));
    ASSERT_TRUE(qvRenderResource::Load2DB(a, aImage.Data(), aImage.Size()));
    ASSERT_TRUE(qvRenderResource::Load2DB(b, bImage.Data(), bImage.Size()));
    const qvRenderModel first = qvRenderModel::Find(bank, 1);
    const qvRenderModel second = qvRenderModel::Find(bank, 2);
    ASSERT_TRUE(first.Valid() && second.Valid());
    EXPECT_EQ(first.GetObject(0).Family(), 0x1234u);
    EXPECT_EQ(first.GetObject(0).ParameterByIdentifier(3)[15], 7);
    EXPECT_EQ(second.TotalLayers(), 2);
    // One slot in each layer has a key; the empty one is not counted.
    EXPECT_EQ(second.SlotsInUse(), 2);

    qvRenderMaterialLinkTexture(bank, a);
    EXPECT_EQ(first.GetMeshLayer(0, 0), a.bitmap);
    EXPECT_EQ(first.GetMeshLayer(0, 1), nullptr);
    EXPECT_EQ(first.GetMeshLayer(0, 2), a.bitmap);
    EXPECT_EQ(second.GetMeshLayer(1, 1), a.bitmap);
    qvRenderMaterialLinkTexture(bank, b);
    EXPECT_EQ(first.GetMeshLayer(0, 1), b.bitmap);
    EXPECT_EQ(second.GetMeshLayer(0, 0), b.bitmap);
    // The table counts textures, not slots: A fills three slots and B two, yet there are two
    // links.
    EXPECT_EQ(qvRenderTextureLinks().Count(), 2);

    // Unloading gives up the texture's link, which empties its slots at once without a call on the
    // bank.
    a.Unload();
    EXPECT_EQ(first.GetMeshLayer(0, 0), nullptr) << "a texture that went is no longer found";
    EXPECT_EQ(first.GetMeshLayer(0, 1), b.bitmap);
    EXPECT_EQ(qvRenderTextureLinks().Count(), 1);
    b.Unload();
    bank.Unload();
}

// A slot finds its animation through a table of references. The reference exists as soon as the
// bank is loaded, but leads nowhere until an animation with the same key is linked.
TEST_F(MaterialLinkTest, AnimationsLinkIntoTheirSlotsTables) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ResImageBuffer bankImage(Bank());
    qvRenderMaterialBank bank;
    ASSERT_TRUE(qvRenderResource::Load2DM(bank, bankImage.Data(), bankImage.Size()));
    TexAnimWriter writer;
    // The header's key is what ties the animation to the bank's reference.
    writer.Header(kRenderTexAnimVersion, kAnimation);
    writer.Record(kRenderTagAnimationData, std::vector<uint8_t>(8, 0));
    writer.End();
    std::vector<uint8_t> bytes = writer.Bytes();
    qvRenderTexAnim animation;
    ASSERT_TRUE(animation.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
    const qvRenderModel first = qvRenderModel::Find(bank, 1);
    const uint8_t* layer = first.GetObject(0).GetMesh(0);
    // Layer 0's slot 1 is the one Bank gave an animation; the last argument is the identifier
    // looked for.
    const uint8_t* reference = qvRenderLayerFindAnimation(first.space, layer, 1, 0);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(qvRenderSortedEntryKey(reference), kAnimation);
    EXPECT_EQ(qvRenderAnimationOf(reference), nullptr);
    EXPECT_EQ(qvRenderLayerFindAnimation(first.space, layer, 0, 0), nullptr) << "a slot without a table";
    EXPECT_EQ(qvRenderLayerFindAnimation(first.space, layer, 1, 4), nullptr) << "another identifier";
    qvRenderMaterialLinkAnimation(bank, animation);
    // The reference leads to the animation object itself, not to a copy, so the link must be
    // dropped before the object goes.
    EXPECT_EQ(qvRenderAnimationOf(reference), &animation);
    qvRenderMaterialForgetAnimation(animation);
    EXPECT_EQ(qvRenderAnimationOf(reference), nullptr);
    bank.Unload();
}

// The caller supplies the table's storage, here two places. Handle 0 means no link, so real
// handles are non-zero.
TEST(MaterialLinks, AFullLinkTableRefusesAndLogs) {
    void* targets[2] = {};
    uint16_t generations[2] = {};
    qvRenderLinkTable table(targets, generations, 2, "test");
    int a = 0;
    int b = 0;
    int c = 0;
    const uint32_t ha = table.Acquire(&a);
    const uint32_t hb = table.Acquire(&b);
    ASSERT_NE(ha, 0u);
    ASSERT_NE(hb, 0u);
    EXPECT_EQ(table.Acquire(&a, ha), ha) << "a known handle is kept";
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_EQ(table.Acquire(&c), 0u);
    EXPECT_TRUE(log.channel.Contains("the test link table is full (2 links)"));
    // Releasing makes the old handle give null at once, before anything else takes its place.
    table.Release(ha);
    EXPECT_EQ(table.Get(ha), nullptr);
    const uint32_t hc = table.Acquire(&c);
    EXPECT_EQ(table.Get(hc), &c);
    // Were the handle the same, a slot still holding the stale one would suddenly find c in place
    // of a.
    EXPECT_NE(hc, ha) << "the slot's next handle differs from the stale one";
}

}  // namespace
