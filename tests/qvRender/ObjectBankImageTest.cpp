// Object banks and geometry images as our tools write them: the stored bytes of the records, their
// install (device buffers for every sound primitive, refusals for the others), instance templates, the
// mesh-bank lists resolved between banks, and the instance pool's limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "SceneFixture.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResourceSet.h"
#include "resimagebuilder/MaterialImageWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t U32(const Bytes& b, size_t at) {
    // The cast keeps the shift of the top byte out of the sign bit of an int. There is no bounds
    // check: the caller must keep at + 3 inside the image.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The first chunk with this tag in walk order.
size_t FindTag(const Bytes& image, const char* tag) {
    // The search goes byte by byte past the 16-byte root header and does not follow chunk sizes,
    // so the same four bytes inside a body would match as well.
    for (size_t at = 16; at + 4 <= image.size(); ++at) {
        if (memcmp(&image[at], tag, 4) == 0) {
            return at;
        }
    }
    // 0 can mean "not found" because the search starts at 16.
    return 0;
}

// Three vertices and no indices, the smallest primitive: nine floats make 36 bytes of vertex data.
MeshDesc Triangle() {
    MeshDesc mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return mesh;
}

TEST(ObjectBankImage, APrimitiveRecordIsStoredFieldByField) {
    const Bytes image = BuildGeometryImage({Triangle()});
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(U32(image, 0), 3u) << "geometry images are of version 3.0";
    const size_t chunk = FindTag(image, "PRIM");
    // The root header and GEOA's own header take 16 bytes each.
    ASSERT_EQ(chunk, 32u) << "GEOA's first child";
    const size_t body = chunk + 16;
    // Header, record and positions make 316 bytes.
    EXPECT_EQ(U32(image, chunk + 8), 16u + 264u + 36u);
    EXPECT_EQ(U32(image, chunk + 12), U32(image, chunk + 8)) << "no children";
    // Pairs of an offset in the body and the word stored there. A stream word holds the count in
    // its low byte, the semantic in the next and the byte size in the top one: 0x0C001500 is count
    // 0, semantic 21, 12 bytes. Absent streams still keep their semantic and size.
    const uint32_t expected[][2] = {
        {0, 0x4D495250},   // "PRIM"
        {4, 280},          // the vertex data right after the record, counted from the chunk
        {8, 0},            // no indices
        {12, 4},           // a triangle list
        {16, 3},
        {20, 0},
        {24, 0xFFFF0000},  // no material number in the high half
        {28, 1},           // the position stream alone
        {32, 1},           // 16-bit indices, no extra streams
        {40, 36},
        {44, 0},
        {52, 0x0C000001},  // position: count 1, semantic 0, 12 bytes
        {56, 0x0C000600},  // kind A: none, semantic 6, 12 bytes
        {60, 0x04000200},  // kind B: none, semantic 2, 4 bytes
        {68, 0x08000C00},  // kind D: none, semantic 12, 8 bytes
        {72, 0x0C001500},  // kind E: none, semantic 21, 12 bytes
        {80, 0},           // the positions start the data
        {120, 0},          // no samples
        {144, 0},          // first index
    };
    for (const auto& [offset, value] : expected) {
        EXPECT_EQ(U32(image, body + offset), value) << "body offset " << offset;
    }
    float x = 0.0f;
    // The data starts 280 bytes into the chunk, and one position of 12 bytes comes before the
    // second vertex.
    memcpy(&x, &image[chunk + 280 + 12], 4);
    EXPECT_EQ(x, 1.0f) << "the second vertex's x";
}

TEST(ObjectBankImage, ObjectsTemplatesAndHeightMapsAreStoredFieldByField) {
    ObjectBankWriter writer;
    ObjectDesc object = QuadObject(0x10, 2.0f, 0xFF112233);
    object.centre[1] = 5.0f;
    writer.AddObject(object);
    // One tile of two by two cells, each 4.0 wide, with every sample at height 1.5.
    HeightMapDesc map = FlatHeightMap(0x20, 1, 2, 4.0f, 1.5f, 0xFFFFFFFF);
    map.sampleFormat = kSamplesTenths;
    // Four different coefficients and a height make a swapped field visible; the record stores
    // them as five floats in a row.
    map.tiles[0] = TileDesc{{1, 2, 3, 4}, 7};
    writer.AddHeightMap(map);
    TemplateDesc templ = PlacedTemplate(0x30, 0x10, 1, 2, 3, {10.0f, 20.0f});
    // Level 1 is turned to the height map, which shows that a level can name either kind of
    // object.
    templ.levels[1].object = 0x20;
    templ.levels[1].words[2] = 9;
    writer.AddTemplate(templ);
    const Bytes image = writer.Build();
    ASSERT_FALSE(image.empty());

    const size_t obj = FindTag(image, "OBJ.");
    EXPECT_EQ(U32(image, obj + 12), 48u) << "the meshes follow the 32-byte record";
    // Offsets of chunks count from the image's start, whereas a primitive's own data offsets count
    // from its chunk.
    EXPECT_EQ(U32(image, obj + 16 + 8), obj + 48) << "the first mesh, from the image's start";
    EXPECT_EQ(U32(image, obj + 16 + 12), 1u);
    EXPECT_EQ(U32(image, obj + 16 + 20), 0x40A00000u) << "centre y 5.0";
    EXPECT_EQ(U32(image, obj + 16 + 28), 0x40400000u) << "radius 3.0";
    EXPECT_EQ(memcmp(&image[obj + 48], "PRIM", 4), 0);

    const size_t hmap = FindTag(image, "HMAP");
    const size_t record = hmap + 16;
    EXPECT_EQ(U32(image, record + 32), 2u);   // cells per tile
    EXPECT_EQ(U32(image, record + 36), 1u);   // tiles along x
    EXPECT_EQ(U32(image, record + 40), 1u);   // tiles along z
    EXPECT_EQ(U32(image, record + 44), 0x40800000u);  // cell size 4.0
    EXPECT_EQ(U32(image, record + 48), 0x3F800000u);  // e0 1.0
    EXPECT_EQ(U32(image, record + 64), 0x40E00000u);  // the tile's height 7.0
    const size_t ground = U32(image, record + 8);
    // The ground primitive follows the chunk header, the 48-byte record and one tile of 20 bytes.
    EXPECT_EQ(ground, hmap + 16 + 48 + 20);
    EXPECT_EQ(memcmp(&image[ground], "PRIM", 4), 0);
    EXPECT_EQ(image[ground + 16 + 49], kSamplesTenths);
    // The sample offset is relative to the PRIM chunk, so the chunk's place in the image is added.
    const size_t samples = ground + U32(image, ground + 16 + 120);
    EXPECT_EQ(image[samples], 15) << "1.5 stored as 15 tenths";
    // The zero is the high byte of a 16-bit sample. With one byte per sample the next 15 would
    // stand here, as the map is flat.
    EXPECT_EQ(image[samples + 1], 0);

    const size_t ins = FindTag(image, "INS.");
    // 80 bytes of fixed fields and four levels of 20 bytes make the 160-byte record.
    EXPECT_EQ(U32(image, ins + 8), 16u + 160u);
    EXPECT_EQ(U32(image, ins + 16 + 48), 0x3F800000u) << "matrix row 3: x 1.0";
    EXPECT_EQ(U32(image, ins + 16 + 68), 0u) << "no material index";
    EXPECT_EQ(U32(image, ins + 16 + 72), 0xFFFFFFFFu) << "colour";
    // The level count sits in the upper half of the word.
    EXPECT_EQ(U32(image, ins + 16 + 76), 2u << 16) << "two levels";
    // A level is the object's offset, the threshold and three more words. The second level thus
    // starts at 100 and its last word is at 116.
    EXPECT_EQ(U32(image, ins + 16 + 80), obj);
    EXPECT_EQ(U32(image, ins + 16 + 84), 0x41200000u) << "threshold 10";
    EXPECT_EQ(U32(image, ins + 16 + 100), hmap);
    EXPECT_EQ(U32(image, ins + 16 + 116), 9u);
    EXPECT_EQ(U32(image, ins + 16 + 120), 0u) << "the unused levels are zero";

    ObjectBankWriter broken;
    // The template alone is at fault here: the bank has no object 0x99, and Build gives an empty
    // image instead of a dangling offset.
    broken.AddTemplate(PlacedTemplate(0x30, 0x99, 0, 0, 0));
    EXPECT_TRUE(broken.Build().empty()) << "a level naming no object of the bank";
}

using ObjectBankTest = RenderNullTest;

TEST_F(ObjectBankTest, EverySoundPrimitiveGetsItsBuffersAndTheOthersAreRefused) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ObjectBankWriter writer;
    writer.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    writer.AddHeightMap(FlatHeightMap(0x20, 1, 2, 1.0f, 0.0f, 0xFFFFFFFF));
    {
        LoadedBank loaded(writer.Build());
        ASSERT_TRUE(loaded.loaded);
        EXPECT_EQ(Null().liveBuffers, 4) << "the quad and the ground, each with vertices and indices";
        EXPECT_EQ(Renderer().registries[kRenderRegistryPrimitives].Count(), 2u);
    }
    EXPECT_EQ(Null().liveBuffers, 0) << "unloaded with the bank";
    EXPECT_EQ(Renderer().registries[kRenderRegistryPrimitives].Count(), 0u);

    // Offset 0 is no field to patch but marks the index case, whose place has to be read from the
    // record first.
    struct Corruption {
        const char* name;
        uint32_t offset;  // in the PRIM body
        uint32_t value;
        const char* logged;
    };
    const Corruption corruptions[] = {
        {"an index past the last vertex", 0, 0, "an index names a vertex past the last"},
        {"vertex data past the chunk", kPrimVertexBytes, 100000, "vertex data lies outside the chunk"},
        {"a stream word that disagrees", kPrimStreamWords + 4, 1, "stream words"},
        {"an unknown primitive type", kPrimType, 9, "primitive type"},
    };
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh image, so one corruption cannot hide another.
        Bytes image = BuildGeometryImage({QuadMesh(1.0f, 0xFFFFFFFF)});
        const size_t body = FindTag(image, "PRIM") + 16;
        if (c.offset == 0) {
            // The index offset counts from the chunk, which begins 16 bytes before the body.
            const size_t indices = body - 16 + U32(image, body + kPrimIndexData);
            // This changes the low byte of the first 16-bit index; 4 is the first value out of
            // range.
            image[indices] = 4;  // the quad has vertices 0..3
        } else {
            // The value is written low byte first, the order in which U32 reads it.
            for (int i = 0; i < 4; ++i) {
                image[body + c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
            }
        }
        ResImageBuffer buffer(image);
        qvRenderGeometryBank bank;
        // The capture has to stand before the load, since the refusal is logged while the bank is
        // installed.
        ScopedLogCapture log(qvRenderGetLibrary());
        // A refused primitive does not fail the bank: loading succeeds, and only the buffers are
        // missing.
        ASSERT_TRUE(qvRenderResource::LoadGeometry(bank, buffer.Data(), buffer.Size()));
        EXPECT_EQ(Null().liveBuffers, 0);
        EXPECT_TRUE(log.channel.Contains(c.logged));
        bank.Unload();
    }
}

TEST_F(ObjectBankTest, InstancesComeFromTemplatesAndThePoolHasItsLimit) {
    // The limit has to be set before Start for the pool to have just two instances.
    qvRenderGetLibrary().config.instances = 2;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ObjectBankWriter writer;
    writer.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    TemplateDesc templ = PlacedTemplate(0x30, 0x10, 1, 2, 3, {10.0f, 20.0f});
    // Turning one axis around gives the matrix a negative determinant, from which the mirrored
    // flag below follows.
    templ.matrix[0] = -1.0f;  // mirrored
    templ.colour[0] = 9;
    writer.AddTemplate(templ);
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    // A refused request takes no instance from the pool; otherwise the two created next would not
    // both fit.
    EXPECT_EQ(set.CreateInstanceOf(0x31), nullptr) << "no template of that name";
    qvRenderInstance* instance = set.CreateInstanceOf(0x30);
    ASSERT_NE(instance, nullptr);
    // Two levels bring the flag for choosing among them; the plain instance further down has one
    // level and no flags.
    EXPECT_EQ(instance->flags, kRenderInstanceTestSphere | kRenderInstanceChooseLevel | kRenderInstanceMirrored);
    EXPECT_EQ(instance->levelCount, 2);
    EXPECT_EQ(instance->levels[1].threshold, 20.0f);
    // The instance's own object is that of its first level.
    EXPECT_EQ(instance->levels[0].object, instance->object);
    EXPECT_EQ(instance->matrix[3].z, 3.0f);
    EXPECT_EQ(instance->colour[0], 9);
    EXPECT_EQ(instance->animMode, kRenderAnimTimeDraw);
    EXPECT_EQ(instance->GetUserDataSize(), 0u);
    // Made straight from an object, without a template, so the settings are the defaults and the
    // key is the caller's.
    qvRenderInstance* plain = set.CreateInstance(instance->object, 77);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->levelCount, 1);
    EXPECT_EQ(plain->flags, 0u);
    int outside = 0;
    // An object must lie in a bank added to the set; an address elsewhere is refused.
    EXPECT_EQ(set.CreateInstance(reinterpret_cast<uint8_t*>(&outside), 1), nullptr) << "no bank holds it";
    ScopedLogCapture log(qvRenderGetLibrary());
    // Both instances are in use, so a valid template name is refused as well, and the log names
    // the limit.
    EXPECT_EQ(set.CreateInstanceOf(0x30), nullptr);
    EXPECT_TRUE(log.channel.Contains("every instance (2)"));
    set.FreeInstance(plain);
    // Freeing overwrites the key with a marker, so a pointer kept by a caller can be recognised as
    // dead.
    EXPECT_EQ(plain->key, kRenderDeadMarker);
    EXPECT_NE(set.CreateInstanceOf(0x30), nullptr) << "the freed instance is taken again";
}

// The user data of an instance is its material index chunk, never more than the chunk holds.
TEST(InstanceUserData, TheMaterialIndexIsCopiedWithinItsChunk) {
    ResImageBuilder b(1, 0, 0);
    // The chunk is a 16-byte header and one entry of zeros, 32 bytes in all. An entry of value 0
    // is an index that was not linked.
    b.BeginChunk(ResImageTag("HASH"));
    b.AppendZeros(16);
    b.EndChunk();
    Bytes image = b.Finish();
    ResImageBuffer buffer(image);
    qvRenderResource handle;
    ASSERT_TRUE(handle.Attach(buffer.Data(), buffer.Size()));
    qvRenderInstance instance;
    instance.Init();
    EXPECT_EQ(instance.GetUserDataSize(), 0u);
    // The size depends on both the image and the index chunk; before they are set it is 0.
    instance.materialImage = &handle;
    instance.materialIndex = handle.FirstChunk();
    EXPECT_EQ(instance.GetUserDataSize(), 32u) << "a chunk without children: its child offset is its size";
    // The child offset normally gives the size to copy. Such a large one would run far past the
    // chunk, so the chunk's own size takes over.
    qvSysWriteLE32(handle.FirstChunk() + kRenderChunkChild, 0xFFFFFFF0u);
    EXPECT_EQ(instance.GetUserDataSize(), 32u) << "a child offset past the chunk is not believed";
    std::vector<uint8_t> copy(64, 0xEE);
    EXPECT_EQ(instance.CopyUserData(copy.data()), 32u);
    EXPECT_EQ(memcmp(copy.data(), "HASH", 4), 0);
    // Byte 32 is the first past the copy and still has the fill.
    EXPECT_EQ(copy[32], 0xEE);
    EXPECT_EQ(instance.Material(0), nullptr) << "an index entry of value 0 names no material";
}

TEST_F(ObjectBankTest, MeshBankListsResolveAgainstTheOtherBanksWhicheverComesFirst) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ObjectBankWriter holderWriter;
    holderWriter.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    ObjectBankWriter listWriter;
    // The list names one object the other bank has and one that no bank has.
    listWriter.AddMeshList({0x10, 0x99});
    // With the list bank first its target is not there yet, so adding the second bank has to
    // resolve the lists of the first as well.
    for (bool listsFirst : {true, false}) {
        SCOPED_TRACE(listsFirst);
        LoadedBank holder(holderWriter.Build());
        LoadedBank lists(listWriter.Build());
        qvRenderInstanceSet set;
        set.AddModel(listsFirst ? &lists.bank : &holder.bank);
        set.AddModel(listsFirst ? &holder.bank : &lists.bank);
        const uint8_t* list = lists.bank.meshBanks + 16 + 16;  // after the empty index
        ASSERT_EQ(memcmp(list, "MBNK", 4), 0);
        uintptr_t first = 0;
        uintptr_t second = 0;
        // The entries are 16 bytes each and start 32 bytes into the chunk; the resolved pointer
        // stands at offset 8 of an entry. It is copied out with memcpy since it lies in raw image
        // bytes.
        memcpy(&first, list + 16 + 16 + 8, sizeof first);
        memcpy(&second, list + 16 + 32 + 8, sizeof second);
        EXPECT_EQ(first, reinterpret_cast<uintptr_t>(holder.bank.FindEntry(holder.bank.objects, 0x10)));
        EXPECT_EQ(second, 0u) << "no bank holds 0x99";
        // The lists go first, while the bank their pointers lead into is still in the set.
        set.RemoveModel(&lists.bank);
        set.RemoveModel(&holder.bank);
        EXPECT_EQ(set.models.count, 0u);
    }
}

// The offsets a "REAL" chunk lists for relocation.
std::vector<uint32_t> Relocated(const Bytes& image) {
    const size_t real = FindTag(image, "REAL");
    std::vector<uint32_t> listed;
    // Without a "REAL" chunk the offset is 0, and the loop ends before it reads anything, which
    // gives an empty list.
    for (size_t at = real + 16; real && at + 4 <= real + U32(image, real + 8); at += 4) {
        listed.push_back(U32(image, at));
    }
    return listed;
}

TEST(ObjectBankImage, ATemplatesMaterialIndexIsStoredAsItsChildInKeyOrder) {
    ObjectBankWriter writer;
    writer.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    TemplateDesc templ = PlacedTemplate(0x30, 0x10, 0, 0, 0);
    // The first key has the smaller low half but the larger high half, so sorting by low word and
    // sorting by the whole key give different orders.
    templ.materials = {0x0000000300000001ull, 0x0000000100000002ull};
    writer.AddTemplate(templ);
    const Bytes image = writer.Build();
    ASSERT_FALSE(image.empty());
    const size_t ins = FindTag(image, "INS.");
    // The index chunk comes right after the template's 160-byte record, inside the INS. chunk.
    const size_t index = ins + 16 + 160;
    EXPECT_EQ(U32(image, ins + 8), 16u + 160u + 16u + 32u) << "the index is the template's child";
    EXPECT_EQ(U32(image, ins + 12), 16u + 160u);
    EXPECT_EQ(U32(image, ins + 16 + 68), index);
    EXPECT_EQ(memcmp(&image[index], "HASH", 4), 0);
    EXPECT_EQ(U32(image, index + 8), 48u);
    EXPECT_EQ(U32(image, index + 12), 48u) << "no children";
    // The order is that of the whole 64-bit key: 0x0000000100000002 comes before
    // 0x0000000300000001, the reverse of how they were given.
    const uint32_t expected[8] = {2, 1, 0, 0, 1, 3, 0, 0};  // keys low word first, values and reserved 0
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(U32(image, index + 16 + 4 * i), expected[i]) << "word " << i;
    }
    const std::vector<uint32_t> listed = Relocated(image);
    EXPECT_NE(std::find(listed.begin(), listed.end(), ins + 16 + 68), listed.end()) << "the index offset is relocated";
    // A value is still 0 in the file and is only filled by linking, so there is no offset to
    // relocate.
    EXPECT_EQ(std::find(listed.begin(), listed.end(), index + 16 + 8), listed.end()) << "the values are not";

    // The number is the position in the sorted index, not in the list: the key given first has
    // number 1. A mesh's material number has to be taken from here.
    EXPECT_EQ(TemplateMaterialNumber(templ.materials, 0x0000000300000001ull), 1);
    EXPECT_EQ(TemplateMaterialNumber(templ.materials, 0x0000000100000002ull), 0);
    EXPECT_EQ(TemplateMaterialNumber(templ.materials, 7), kPrimNoMaterial);

    ObjectBankWriter twice;
    twice.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    // With two entries of one key, a material number could not tell them apart, so Build refuses.
    templ.materials = {5, 5};
    twice.AddTemplate(templ);
    EXPECT_TRUE(twice.Build().empty()) << "a material named twice";
}

// The key is the hash of the name, which lets a template's material key be matched with a material
// by name.
MaterialDesc Named(const char* name) {
    MaterialDesc m;
    m.name = name;
    m.key = qvRenderHashName(name);
    m.layers.push_back({MaterialSlotDesc{}});
    return m;
}

TEST_F(ObjectBankTest, LinkedMaterialIndexesNameTheMaterialImagesChunks) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    std::string error;
    ResImageBuffer materialImage(MaterialBuildImage({Named("PAINT"), Named("GLASS")}, &error));
    qvRenderMaterialBank materials;
    ASSERT_TRUE(qvRenderResource::Load2DM(materials, materialImage.Data(), materialImage.Size())) << error;

    ObjectBankWriter writer;
    writer.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    TemplateDesc templ = PlacedTemplate(0x30, 0x10, 0, 0, 0);
    // "NONE" is left out of the material image on purpose, to have one entry that cannot be
    // linked.
    templ.materials = {qvRenderHashName("GLASS"), qvRenderHashName("PAINT"), qvRenderHashName("NONE")};
    writer.AddTemplate(templ);
    writer.AddTemplate(PlacedTemplate(0x40, 0x10, 0, 0, 0));  // names no materials
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    // The index is sorted by hash, so the numbers have to be looked up and cannot be read off the
    // order above.
    const uint16_t paint = TemplateMaterialNumber(templ.materials, qvRenderHashName("PAINT"));
    const uint16_t glass = TemplateMaterialNumber(templ.materials, qvRenderHashName("GLASS"));
    const uint16_t none = TemplateMaterialNumber(templ.materials, qvRenderHashName("NONE"));

    qvRenderInstance* before = set.CreateInstanceOf(0x30);
    ASSERT_NE(before, nullptr);
    EXPECT_NE(before->materialIndex, nullptr);
    EXPECT_EQ(before->Material(paint), nullptr) << "an unlinked index names nothing: the default is drawn";

    ScopedLogCapture log(qvRenderGetLibrary());
    // The result counts the entries that found a material: two of three. The third is logged and
    // does not stop the others.
    EXPECT_EQ(loaded.bank.LinkMaterials(materials), 2);
    EXPECT_TRUE(log.channel.Contains("LinkMaterials: no material"));
    // Made after linking, this instance also receives the material image its index leads into.
    qvRenderInstance* linked = set.CreateInstanceOf(0x30);
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->materialImage, &materials);
    EXPECT_EQ(linked->Material(paint), materials.FindEntryByName("PAINT"));
    EXPECT_EQ(linked->Material(glass), materials.FindEntryByName("GLASS"));
    EXPECT_NE(linked->Material(paint), nullptr);
    EXPECT_EQ(linked->Material(none), nullptr) << "a name the material image lacks";
    // Three entries have the numbers 0 to 2, so 3 is the first one outside.
    EXPECT_EQ(linked->Material(3), nullptr) << "past the index";
    // A 16-byte header and three entries of 16 bytes.
    EXPECT_EQ(linked->GetUserDataSize(), 64u);

    qvRenderInstance* plain = set.CreateInstanceOf(0x40);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->materialIndex, nullptr) << "a template without an index loads as before";
    EXPECT_EQ(plain->Material(0), nullptr);
    set.RemoveModel(&loaded.bank);

    // An index elsewhere than under its template (here the templates' own index) is never written.
    Bytes hostile = writer.Build();
    const size_t ins = FindTag(hostile, "INS.");
    const uint32_t templateIndex = static_cast<uint32_t>(FindTag(hostile, "INSA") + 16);
    // Points the template's index offset at the index of all templates, a real HASH chunk in the
    // wrong place.
    for (int i = 0; i < 4; ++i) {
        hostile[ins + 16 + 68 + i] = static_cast<uint8_t>(templateIndex >> (8 * i));
    }
    LoadedBank other(hostile);
    ASSERT_TRUE(other.loaded);
    // The copy is made after loading, so the comparison shows only what LinkMaterials changes.
    const Bytes stored(other.buffer.Image(), other.buffer.Image() + hostile.size());
    EXPECT_EQ(other.bank.LinkMaterials(materials), 0);
    EXPECT_EQ(Bytes(other.buffer.Image(), other.buffer.Image() + hostile.size()), stored);
    materials.Unload();
}

// A handle's redirected material is drawn through its copy by every instance of the handle, made before
// or after, without a byte of the image changing; the other entries keep their materials.
TEST_F(ObjectBankTest, ARedirectedMaterialIsDrawnThroughItsCopyByEveryInstanceOfTheHandle) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    std::string error;
    ResImageBuffer materialImage(MaterialBuildImage({Named("PAINT"), Named("GLASS")}, &error));
    qvRenderMaterialBank materials;
    ASSERT_TRUE(qvRenderResource::Load2DM(materials, materialImage.Data(), materialImage.Size())) << error;
    ObjectBankWriter writer;
    writer.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    TemplateDesc templ = PlacedTemplate(0x30, 0x10, 0, 0, 0);
    templ.materials = {qvRenderHashName("GLASS"), qvRenderHashName("PAINT")};
    writer.AddTemplate(templ);
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    // Linking comes first: a redirect is keyed by the material an entry leads to, and an unlinked
    // entry leads to none.
    ASSERT_EQ(loaded.bank.LinkMaterials(materials), 2);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    const uint16_t paint = TemplateMaterialNumber(templ.materials, qvRenderHashName("PAINT"));
    const uint16_t glass = TemplateMaterialNumber(templ.materials, qvRenderHashName("GLASS"));
    qvRenderInstance* before = set.CreateInstanceOf(0x30);
    ASSERT_NE(before, nullptr);
    const uint8_t* own = before->Material(paint);
    ASSERT_NE(own, nullptr);
    // Taken after linking, which itself writes to the image, so any later difference would come
    // from the redirects.
    const Bytes stored(loaded.buffer.Image(), loaded.buffer.Image() + loaded.bank.ImageSize());

    alignas(16) uint8_t memory[2][1024];
    // The two copies have different families, so a lookup that ends at the wrong one is noticed.
    const qvRenderModel copies[2] = {
        qvRenderMaterialBuild(memory[0], sizeof memory[0], 1, 2, 1, 1, 0, 0),
        qvRenderMaterialBuild(memory[1], sizeof memory[1], 3, 4, 1, 1, 0, 0),
    };
    ASSERT_TRUE(copies[0].Valid() && copies[1].Valid());
    EXPECT_TRUE(loaded.bank.RedirectMaterial(own, &copies[0]));
    qvRenderInstance* after = set.CreateInstanceOf(0x30);
    ASSERT_NE(after, nullptr);
    // The older instance sees the redirect too, so it is looked up through the bank on each call
    // and not fixed when the instance is made.
    for (qvRenderInstance* instance : {before, after}) {
        EXPECT_EQ(instance->Material(paint), copies[0].body);
        // The copy lies outside the material image, so its block is reached only if ModelOf
        // returns the copy's own space with it.
        EXPECT_EQ(instance->ModelOf(copies[0].body).GetObject(0).Family(), copies[0].GetObject(0).Family());
        EXPECT_EQ(instance->Material(glass), materials.FindEntryByName("GLASS")) << "the other entry is left";
    }
    EXPECT_EQ(Bytes(loaded.buffer.Image(), loaded.buffer.Image() + loaded.bank.ImageSize()), stored);
    EXPECT_TRUE(loaded.bank.RedirectMaterial(own, &copies[1])) << "a second redirect replaces the first";
    EXPECT_EQ(before->Material(paint), copies[1].body);
    // The second redirect of one material takes over its place in the table and does not use
    // another.
    EXPECT_EQ(loaded.bank.RedirectCount(), 1);

    // The table is bounded; null is refused; clearing gives the image's materials back.
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_FALSE(loaded.bank.RedirectMaterial(nullptr, &copies[0]));
    EXPECT_FALSE(loaded.bank.RedirectMaterial(own, nullptr));
    // Only the addresses matter: they stand for distinct materials, and the test never reads the
    // bytes.
    uint8_t others[kRenderObjectRedirects];
    // Starts at 1 because the redirect of "own" already has one place; the loop fills the rest
    // exactly.
    for (int32_t i = 1; i < kRenderObjectRedirects; ++i) {
        EXPECT_TRUE(loaded.bank.RedirectMaterial(&others[i], &copies[0]));
    }
    // others[0] was skipped above, so it is a new material and would need one place more than
    // there is.
    EXPECT_FALSE(loaded.bank.RedirectMaterial(&others[0], &copies[0]));
    EXPECT_TRUE(log.channel.Contains("kRenderObjectRedirects"));
    EXPECT_EQ(loaded.bank.RedirectCount(), kRenderObjectRedirects);
    loaded.bank.ClearMaterialRedirects();
    // The image never changed, so dropping the table is enough to bring the first material back.
    EXPECT_EQ(before->Material(paint), own);
    EXPECT_EQ(before->ModelOf(copies[1].body).body, nullptr) << "a copy no longer redirected is no material of it";
    set.RemoveModel(&loaded.bank);
    materials.Unload();
}

}  // namespace
