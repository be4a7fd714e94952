// A sector's content on the render library (null device): its object bank installs, the placement
// lists make one instance per placement of the bank's objects at their decoded matrices, the cells
// draw by the level-of-detail metric, and the uninstall gives every instance back.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "nullrender/NullRenderLibrary.h"
#include "data/GSBankFile.h"
#include "frame/MngBase.h"
#include "frame/SectorCellActors.h"
#include "gfx/GfxDeviceNull.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvSys/qvSysBytes.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "physics/GServicePhysics.h"
#include "physpackwriter/WorldPackageWriter.h"
#include "qvPhys/qvPhysMechanism.h"
#include "world/PlacedCollisionSink.h"
#include "world/SectorContent.h"
#include "world/WorldCommon.h"
#include "world/WorldEffectHooks.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

// The default object key of MakeBank, and the one key for which CellRecordingActors reports that
// it made an actor.
constexpr uint64_t kTreeKey = 0x5EED0001ull;

// Tests build a world bank in memory, open it through `bank` and install a SectorContent from it.
// The bank reads directly from the bytes in `image`, so those bytes must stay in place for as long
// as the bank or a content uses them. Contents are made inside the tests, so their instances go
// back before TearDown shuts the render library down.
class SectorContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        render.emplace();
        ASSERT_TRUE(render->ready);
    }
    void TearDown() override {
        // The bytes belong to `image`, so the bank lets go of them here and does not touch them
        // when it is destroyed.
        bank.data = nullptr;
        render.reset();
    }

    // A sector bank with one object (a triangle of radius 2 about (0, 1, 0)) placed `count` times in
    // tile (3, 4), and a group of an object the bank does not hold.
    void MakeBank(int count, uint64_t key = kTreeKey, bool scaledToo = false) {
        // The object, its placement group and the optional second list share one key, which is how
        // a placement finds its object.
        ObjectBankWriter objects;
        ObjectDesc tree;
        tree.key = key;
        tree.centre[1] = 1.0f;
        tree.radius = 2.0f;
        MeshDesc mesh;
        mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        tree.meshes.push_back(mesh);
        objects.AddObject(tree);
        const std::vector<uint8_t> objectImage = objects.Build();
        ASSERT_FALSE(objectImage.empty());
        PlacementGroupSpec group;
        group.key = key;
        for (int i = 0; i < count; ++i) {
            PlacementInstanceSpec s;
            s.x = 150.0f + static_cast<float>(i);
            s.z = 200.0f;
            s.y = 12.0f;
            // Tiles are 48 units wide, so x = 150 gives tile 3 (150 / 48 = 3.1) and z = 200 gives
            // tile 4 (200 / 48 = 4.2). Even the fifth instance at x = 154 stays below the next
            // tile's edge at 192.
            s.cell = SectorContent::CellOfTile(3, 4);
            group.instances.push_back(s);
        }
        // No object has this key, so its two placements must produce neither entries nor
        // instances. The group is written first, which means the good group is only reached if the
        // reader passes over this one correctly.
        PlacementGroupSpec missing;
        missing.key = 0x1234;
        missing.instances.resize(2);
        const ByteBuffer placements = BuildPlacementImage({missing, group}, 0.0f, 100.0f);
        std::vector<WorldBankEntry> entries = {{5, 0, "Objects.2do", ByteBuffer(objectImage.begin(), objectImage.end())},
                                               {5, 10, "Placements.pmi", placements}};
        if (scaledToo) {
            // The same placements under type 13 fill the second list, `lists[1]`.
            entries.push_back({5, 13, "Scaled.pmi", placements});
        }
        ASSERT_TRUE(BuildWorldBank(entries, kWorldWriterSectorArena, image));
        bank.data = image.data();
        bank.size = static_cast<uint32_t>(image.size());
        // Marks the bytes as borrowed: they live in a vector that frees them itself.
        bank.notOwned = 1;
        ASSERT_EQ(bank.Open(), 0);
    }

    std::optional<NullRenderLibrary> render;
    ByteBuffer image;
    GSBankFile bank;
};

TEST_F(SectorContentTest, PlacementsBecomeInstancesOfTheBanksObjects) {
    MakeBank(5);
    auto content = std::make_unique<SectorContent>();
    // Different origins on x make the coordinate spaces distinguishable: the sector starts at 1536
    // in world units, but at 1536 - 1000 = 536 once the world origin is subtracted.
    const qvMathVec sectorOrigin{1536.0f, 0.0f, 768.0f, 1.0f};
    const qvMathVec worldOrigin{1000.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(content->Install(bank, sectorOrigin, worldOrigin, nullptr, nullptr));
    ASSERT_EQ(content->lists[0].entryCount, 5);
    // Five and not seven: the two placements of the unknown object made no instance.
    EXPECT_EQ(content->images.instanceSet.instancesMade, 5u);
    const int32_t cell = SectorContent::CellOfTile(3, 4);
    ASSERT_EQ(content->lists[0].CellCount(cell), 5);
    const RenderEntry& e = content->lists[0].CellEntry(cell, 0);
    ASSERT_NE(e.instance, nullptr);
    // The first instance stands at 1536 - 1000 + 150 = 686, so the instance matrices are relative
    // to the world origin.
    EXPECT_NEAR(e.instance->matrix[3].x, 1536.0f - 1000.0f + 150.0f, 0.05f);
    EXPECT_NEAR(e.instance->matrix[3].z, 768.0f + 200.0f, 0.05f);
    // Of the bits in 0x36, those of 0x30 must be set and those of 0x06 clear; bits outside the
    // mask are not checked.
    EXPECT_EQ(e.instance->flags & 0x36u, 0x30u);
    // The placement's height 12 plus the object's centre at 1 gives 13.
    EXPECT_NEAR(e.centre.y, 13.0f, 0.01f);  // the object's centre placed

    // Objects without levels of detail draw at any distance.
    const qvMathVec near{1536.0f + 170.0f, 0.0f, 768.0f + 210.0f, 1.0f};
    EXPECT_EQ(content->Draw(near), 5);
    RenderEntry* found[8];
    EXPECT_EQ(content->QueryObjects(qvMathVec{536.0f + 150.0f, 0, 968.0f, 1}, 0, 0, found, 8), 5);
    // The last argument is the capacity of the output array. With room for 3 the query stops
    // there, although five entries match.
    EXPECT_EQ(content->QueryObjects(qvMathVec{536.0f + 150.0f, 0, 968.0f, 1}, 0, 0, found, 3), 3);

    // Collisions follow the cars' cells: the tile, and the cells above it at every meta level.
    const qvMathVec car{536.0f + 150.0f, 0.0f, 768.0f + 200.0f, 1.0f};
    const int32_t radius = 0;
    // One car with radius 0, so only the tile it stands on is wanted, together with the cells
    // above that tile.
    content->UpdateCellCollisions(&car, &radius, 1);
    // This test sets no collision sink, and the five entries are counted as placed all the same.
    EXPECT_EQ(content->placedCollisions, 5);
    EXPECT_TRUE(content->collisionState[cell] & kCellWanted);
    // The cells of all levels share one array, and the next level starts at 324. Halving tile (3,
    // 4) gives (1, 2), so the cell is 324 + 2 * 8 + 1 = 341.
    EXPECT_TRUE(content->collisionState[324 + (4 >> 1) * 8 + (3 >> 1)] & kCellWanted);
    EXPECT_TRUE(content->collisionState[408] & kCellWanted);
    const qvMathVec away{-5000.0f, 0.0f, 0.0f, 1.0f};  // outside the sector: nothing is wanted any more
    content->UpdateCellCollisions(&away, &radius, 1);
    EXPECT_EQ(content->placedCollisions, 0);
    // The state remembers the previous update: the wanted bit is gone, and only the mark that the
    // cell was wanted before remains.
    EXPECT_EQ(content->collisionState[cell], kCellWantedBefore);

    // Uninstalling has to undo all of it: the lists are emptied, the five instances go back and
    // the object bank no longer has a root.
    content->Uninstall();
    EXPECT_EQ(content->lists[0].entryCount, 0);
    EXPECT_EQ(content->images.instanceSet.instancesMade, 0u);
    EXPECT_EQ(content->images.objectBank.Root(), nullptr);
}

// A terrain that only has a light map.
class LightMapTerrain : public WorldHeightmap {
public:
    // Only the pointer is kept. The texture it comes from has to outlive both this terrain and the
    // content that binds it.
    explicit LightMapTerrain(uint8_t* bitmap) : bitmap(bitmap) {}
    void SetSource(const char*, float, float, float, float, float, int32_t) override {}
    bool Install(GSBankFile&, const qvMathVec&, float, float, float) override { return true; }
    void Uninstall() override {}
    bool IsInstalled() const override { return true; }
    float GetHeight(const qvMathVec&) const override { return 0.0f; }
    qvMathVec SampleColour(uint32_t, const qvMathVec&) const override { return qvMathVec{}; }
    void Rebase(const qvMathVec&) override {}
    qvMathVec GetCorner(int32_t) const override { return qvMathVec{}; }
    WorldTileGrid TileLevels() override { return WorldTileGrid{}; }
    // The one answer that matters here. The other overrides return neutral values so that the
    // content can be installed without height data or tiles.
    uint8_t* LightMapTexture() const override { return bitmap; }
    uint8_t* bitmap;
};

// The terrain's light map goes into the shadow material's "SHADOW" slots and the logo material's first
// slot, both clamped to mode 3; the scene trees' logo instances are kept up to 32.
TEST_F(SectorContentTest, TheLightMapBindsIntoTheShadowAndLogoMaterialsAndLogosAreKeptUpTo32) {
    std::string error;
    const std::vector<uint8_t> lightImage =
        TextureBuildImage({TexturePixels{2, 2, std::vector<uint32_t>(4, 0xFF808080u)}},
                          TextureImageDesc{qvRenderHashName("LIGHTMAP")}, &error);
    ASSERT_FALSE(lightImage.empty()) << error;
    // The texture is loaded from this copy, which stays in scope until the texture is unloaded at
    // the end of the test.
    std::vector<uint8_t> lightBytes = lightImage;
    qvRenderTexture lightMap;
    ASSERT_TRUE(qvRenderResource::Load2DB(lightMap, lightBytes.data(), static_cast<uint32_t>(lightBytes.size())));
    ASSERT_NE(lightMap.bitmap, nullptr);

    MaterialDesc shadow;
    shadow.key = kSectorShadowKey;
    shadow.kind = 1;
    MaterialSlotDesc ground;
    ground.texture = qvRenderHashName("GROUND");
    MaterialSlotDesc shadowSlot;
    shadowSlot.texture = qvRenderHashName("SHADOW");
    // The ground slot comes first and the shadow slot second, so binding by position instead of by
    // texture name would change the wrong slot.
    shadow.layers = {{ground, shadowSlot}};
    MaterialDesc logo;
    logo.key = kSectorLogoKey;
    logo.kind = 1;
    MaterialSlotDesc logoSlot;
    logoSlot.texture = qvRenderHashName("LOGO");
    logo.layers = {{logoSlot}};
    const std::vector<uint8_t> materials = MaterialBuildImage({shadow, logo}, &error);
    ASSERT_FALSE(materials.empty()) << error;

    // 33 logo instances in the scene tree "NETWORK".
    ObjectBankWriter objects;
    ObjectDesc sign;
    sign.key = 0x516E0001ull;
    MeshDesc mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    sign.meshes.push_back(mesh);
    objects.AddObject(sign);
    TemplateDesc templ;
    templ.key = kSectorLogoKey;
    LevelDesc level;
    level.object = sign.key;
    templ.levels.push_back(level);
    objects.AddTemplate(templ);
    HierarchyDesc network;
    network.key = qvRenderHashName("NETWORK");
    // One more than the content can register, which makes 33.
    network.elements.resize(kSectorLogos + 1);
    for (HierarchyElementDesc& e : network.elements) {
        e.templateKey = kSectorLogoKey;
    }
    // The first element is the root and the other 32 are its descendants, so all of them form a
    // single tree.
    network.elements.front().descendants = kSectorLogos;
    objects.AddHierarchy(network);
    const std::vector<uint8_t> objectImage = objects.Build();
    ASSERT_FALSE(objectImage.empty());
    ASSERT_TRUE(BuildWorldBank({{5, 2, "Sector.2dm", ByteBuffer(materials.begin(), materials.end())},
                                {5, 0, "Objects.2do", ByteBuffer(objectImage.begin(), objectImage.end())}},
                               kWorldWriterSectorArena, image));
    bank.data = image.data();
    bank.size = static_cast<uint32_t>(image.size());
    bank.notOwned = 1;
    ASSERT_EQ(bank.Open(), 0);

    LightMapTerrain terrain(lightMap.bitmap);
    auto content = std::make_unique<SectorContent>();
    const qvMathVec origin{0.0f, 0.0f, 0.0f, 1.0f};
    // Both origins are zero, since positions play no part in this test.
    ASSERT_TRUE(content->Install(bank, origin, origin, &terrain, nullptr));
    ASSERT_EQ(content->installed, 1);

    // A material bank is read through the same model class as an object bank, and its "mesh" 0 is
    // the material's first layer.
    uint8_t* shadowLayer = qvRenderModel::Find(content->images.material, kSectorShadowKey).GetObject(0).GetMesh(0);
    ASSERT_NE(shadowLayer, nullptr);
    EXPECT_EQ(qvRenderLayerSlotTexture(shadowLayer, 0), nullptr) << "the ground slot keeps its own texture";
    EXPECT_EQ(qvRenderLayerSlotTexture(shadowLayer, 1), lightMap.bitmap);
    // Adding kSlotSize steps over the ground slot to the second slot. The bytes at +2 and +3 of
    // its sampling state both have to hold the light map's address mode.
    EXPECT_EQ(shadowLayer[kLayerSlots + kSlotSize + kSlotSampling + 2], kSectorLightMapAddress);
    EXPECT_EQ(shadowLayer[kLayerSlots + kSlotSize + kSlotSampling + 3], kSectorLightMapAddress);
    uint8_t* logoLayer = qvRenderModel::Find(content->images.material, kSectorLogoKey).GetObject(0).GetMesh(0);
    ASSERT_NE(logoLayer, nullptr);
    EXPECT_EQ(qvRenderLayerSlotTexture(logoLayer, 0), lightMap.bitmap);
    EXPECT_EQ(logoLayer[kLayerSlots + kSlotSampling + 2], kSectorLightMapAddress);

    ASSERT_NE(content->images.roots[0], nullptr);
    // The limit applies to the list of logos only: the tree keeps its root and all 32 descendants.
    EXPECT_EQ(content->images.roots[0]->descendants, kSectorLogos);
    EXPECT_EQ(content->logoCount, kSectorLogos) << "the 33rd logo is not registered";
    // Logos are registered in tree order, starting with the root.
    EXPECT_EQ(content->logos[0], content->images.roots[0]->instance);

    content->Uninstall();
    EXPECT_EQ(content->logoCount, 0);
    // The instances go back to the render library, so pointers to them must not stay in the list.
    EXPECT_EQ(content->logos[0], nullptr);
    // The texture goes last, because the shadow and logo materials pointed at its bitmap until the
    // uninstall.
    lightMap.Unload();
}

// Entries named after a mechanism of the library place it while their cell is wanted, through the
// game's sink, and give it back when the cell goes and when the sector is uninstalled.
// A light map of one grey.
struct TestLightMap {
    // A constructor cannot use the fatal assertions of the test library, so the outcome goes into
    // `ok` and the test asserts it.
    explicit TestLightMap(uint32_t grey) {
        std::string error;
        bytes = TextureBuildImage({TexturePixels{2, 2, std::vector<uint32_t>(4, grey)}},
                                  TextureImageDesc{qvRenderHashName("LIGHTMAP")}, &error);
        // The order of the conditions matters: an empty image never reaches the loader, and the
        // bitmap is only checked after a successful load.
        ok = !bytes.empty() && qvRenderResource::Load2DB(texture, bytes.data(), static_cast<uint32_t>(bytes.size())) &&
             texture.bitmap != nullptr;
    }
    // The destructor body runs before the members are destroyed, so the bytes are still there
    // while the texture is unloaded.
    ~TestLightMap() { texture.Unload(); }
    std::vector<uint8_t> bytes;
    qvRenderTexture texture;
    bool ok = false;
};

// A material image holding the logo material: one layer whose first slot names "LOGO".
ByteBuffer LogoMaterialImage() {
    MaterialDesc logo;
    logo.key = kSectorLogoKey;
    logo.kind = 1;
    MaterialSlotDesc slot;
    slot.texture = qvRenderHashName("LOGO");
    logo.layers = {{slot}};
    std::string error;
    const std::vector<uint8_t> image = MaterialBuildImage({logo}, &error);
    // A fatal assertion is not possible in a function that returns a value, so a failed build is
    // reported here and an empty image is returned.
    EXPECT_FALSE(image.empty()) << error;
    return ByteBuffer(image.begin(), image.end());
}

// The uniform list's logo entries draw the logo material with their own sector's light map: the common
// bank's logo material is every sector's, so each sector draws its own copy of it (the shared one stays
// unbound); a sector with a logo material of its own draws that one.
TEST_F(SectorContentTest, TheUniformListsLogoEntriesDrawTheLogoMaterialWithTheirSectorsLightMap) {
    // Two separate textures give two different bitmap pointers, which is how the checks below tell
    // the sectors apart.
    TestLightMap lightA(0xFF404040u);
    TestLightMap lightB(0xFFC0C0C0u);
    ASSERT_TRUE(lightA.ok && lightB.ok);
    // The common bank: the logo material and a logo object (a triangle).
    ObjectBankWriter objects;
    ObjectDesc board;
    board.key = kSectorLogoKey;
    MeshDesc mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    board.meshes.push_back(mesh);
    objects.AddObject(board);
    const std::vector<uint8_t> objectImage = objects.Build();
    ASSERT_FALSE(objectImage.empty());
    constexpr int32_t kCommonKind = 14;
    ByteBuffer commonImage;
    ASSERT_TRUE(BuildWorldBank({{kCommonKind, 2, "Common.2dm", LogoMaterialImage()},
                                {kCommonKind, 0, "Common.2do", ByteBuffer(objectImage.begin(), objectImage.end())}},
                               kWorldWriterNoArena, commonImage));
    GSBankFile commonBank;
    commonBank.data = commonImage.data();
    commonBank.size = static_cast<uint32_t>(commonImage.size());
    commonBank.notOwned = 1;
    ASSERT_EQ(commonBank.Open(), 0);
    auto common = std::make_unique<WorldCommon>();
    // The kind has to be set before Install, because the common bank's entries are filed under it.
    common->SetKind(kCommonKind);
    common->Install(&commonBank);
    ASSERT_EQ(common->modelCount, 1);
    const qvRenderModel shared = qvRenderModel::Find(common->models[0], kSectorLogoKey);
    ASSERT_TRUE(shared.Valid());

    // Sectors placing the logo object twice (and a tree the common bank does not hold), one of them
    // with a logo material of its own.
    PlacementGroupSpec logos;
    logos.key = kSectorLogoKey;
    // Two placements show that every logo entry of the list gets the override, not just the first.
    logos.instances.resize(2);
    for (PlacementInstanceSpec& p : logos.instances) {
        p.x = 160.0f;
        p.z = 200.0f;
        p.cell = static_cast<uint16_t>(SectorContent::CellOfTile(3, 4));
    }
    const ByteBuffer placements = BuildPlacementImage({logos}, 0.0f, 100.0f);
    ByteBuffer plainImage;
    ByteBuffer ownImage;
    // This bank has placements only. Its logo entries find their object, and the material to copy,
    // in the common bank alone.
    ASSERT_TRUE(BuildWorldBank({{5, 10, "Placements.pmi", placements}}, kWorldWriterSectorArena, plainImage));
    ASSERT_TRUE(BuildWorldBank({{5, 2, "Sector.2dm", LogoMaterialImage()}, {5, 10, "Placements.pmi", placements}},
                               kWorldWriterSectorArena, ownImage));
    // Members are destroyed in reverse order, so the content goes before the terrain and the bank
    // it was installed from.
    struct TestSector {
        TestSector(ByteBuffer* image, TestLightMap* light) : image(image), light(light) {}
        ByteBuffer* image;
        TestLightMap* light;
        GSBankFile bank;
        std::unique_ptr<LightMapTerrain> terrain;
        std::unique_ptr<SectorContent> content = std::make_unique<SectorContent>();
    };
    // The first two sectors read the same bytes and differ only in their light map, so any
    // difference between their materials comes from the terrain. The third has the same light map
    // as the second but brings its own logo material.
    TestSector sectors[3] = {{&plainImage, &lightA}, {&plainImage, &lightB}, {&ownImage, &lightB}};
    const qvMathVec origin{0.0f, 0.0f, 0.0f, 1.0f};
    for (TestSector& sector : sectors) {
        sector.bank.data = sector.image->data();
        sector.bank.size = static_cast<uint32_t>(sector.image->size());
        sector.bank.notOwned = 1;
        ASSERT_EQ(sector.bank.Open(), 0);
        sector.terrain = std::make_unique<LightMapTerrain>(sector.light->texture.bitmap);
        // The last argument hands the sector the common content, which is where it looks up what
        // its own bank does not hold.
        ASSERT_TRUE(sector.content->Install(sector.bank, origin, origin, sector.terrain.get(), nullptr, common.get()));
        ASSERT_EQ(sector.content->lists[0].entryCount, 2);
    }
    // The material an entry draws with in place of its object's own; an entry without an instance
    // and one without an override both give null.
    const auto drawn = [](const SectorContent& content, int32_t i) {
        const qvRenderInstance* instance = content.lists[0].entries[static_cast<size_t>(i)].instance;
        return instance != nullptr ? instance->materialOverride : nullptr;
    };
    const auto boundTexture = [](const qvRenderModel& material) {
        return qvRenderLayerSlotTexture(material.GetObject(0).GetMesh(0), 0);
    };
    // Only the two sectors without a logo material of their own make a copy; the third is checked
    // separately below.
    for (int32_t s = 0; s < 2; ++s) {
        const SectorContent& content = *sectors[s].content;
        ASSERT_TRUE(content.entryLogoMaterial.Valid()) << s;
        EXPECT_NE(content.entryLogoMaterial.body, shared.body) << "the sector's own copy " << s;
        EXPECT_EQ(boundTexture(content.entryLogoMaterial), sectors[s].light->texture.bitmap) << s;
        uint8_t* layer = content.entryLogoMaterial.GetObject(0).GetMesh(0);
        EXPECT_EQ(layer[kLayerSlots + kSlotSampling + 2], kSectorLightMapAddress);
        EXPECT_EQ(layer[kLayerSlots + kSlotSampling + 3], kSectorLightMapAddress);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(drawn(content, i), content.entryLogoMaterial.body) << s << " " << i;
            // An override only has an effect if the instance can turn its pointer back into a
            // model, so the lookup has to return the copy itself.
            EXPECT_EQ(content.lists[0].entries[static_cast<size_t>(i)].instance->ModelOf(content.entryLogoMaterial.body).body,
                      content.entryLogoMaterial.body)
                << "the renderer finds the copy's layers";
        }
    }
    // If the two sectors shared one copy, the sector installed last would put its light map on the
    // other's logos.
    EXPECT_NE(sectors[0].content->entryLogoMaterial.body, sectors[1].content->entryLogoMaterial.body);
    // Checked after all three installs, so none of them has written to the shared material.
    EXPECT_EQ(boundTexture(shared), nullptr) << "the shared material is bound to no sector's light map";
    const SectorContent& own = *sectors[2].content;
    const qvRenderModel ownLogo = qvRenderModel::Find(own.images.material, kSectorLogoKey);
    ASSERT_TRUE(ownLogo.Valid());
    // The override points into the sector's own material bank here, not at a copy.
    EXPECT_EQ(drawn(own, 0), ownLogo.body) << "a sector's own logo material, bound with its material";
    EXPECT_EQ(boundTexture(ownLogo), lightB.texture.bitmap);

    // The sectors go before the common content, since their entries use objects that belong to it.
    for (TestSector& sector : sectors) {
        sector.content->Uninstall();
        EXPECT_FALSE(sector.content->entryLogoMaterial.Valid());
        // TearDown only clears the fixture's own bank. These banks borrow their bytes as well, so
        // they are detached by hand.
        sector.bank.data = nullptr;
    }
    common->Uninstall();
    commonBank.data = nullptr;
}

TEST_F(SectorContentTest, EntriesNamedAfterALibraryMechanismPlaceItWhileTheirCellIsWanted) {
    // The key is 64 bits wide and serves as the object's key and the mechanism's name at once;
    // that match is what makes an entry place a mechanism.
    const uint64_t barrier = qvPhysNameKey(kBarrierName);
    MakeBank(2, barrier, true);
    GServicePhysics& physics = GetPhysicsService();
    // Without the physics thread, the checks can look up the mechanisms directly after each
    // update.
    physics.physicsThreadMode = kPhysicsThreadOff;
    ASSERT_TRUE(physics.Init(nullptr));
    const PhysBytes library = MechanismLibraryPackage();
    // The library has to be loaded before the first update, because the placed mechanisms are made
    // from it by name.
    ASSERT_TRUE(physics.LoadMechanismLibrary(reinterpret_cast<uintptr_t>(library.data()),
                                             static_cast<uint32_t>(library.size())));
    // The sink is shared by all sector contents, so the test takes it out again at the end.
    SectorContent::SetCollisionSink(&GetPlacedCollisionSink());
    auto content = std::make_unique<SectorContent>();
    const qvMathVec sectorOrigin{1536.0f, 0.0f, 768.0f, 1.0f};
    const qvMathVec worldOrigin{1000.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(content->Install(bank, sectorOrigin, worldOrigin, nullptr, nullptr));
    const int32_t cell = SectorContent::CellOfTile(3, 4);
    ASSERT_EQ(content->lists[0].CellCount(cell), 2);
    // Both entries name the same mechanism, so the name alone is ambiguous. The entry's address
    // acts as the owner and tells them apart; the 64-bit key is passed as its low and high halves.
    const auto placedOf = [&](int32_t i) {
        return physics.FindMechanism(static_cast<uint32_t>(barrier), static_cast<uint32_t>(barrier >> 32),
                                     reinterpret_cast<uintptr_t>(&content->lists[0].CellEntry(cell, i)));
    };
    const int32_t radius = 0;
    const qvMathVec car{536.0f + 150.0f, 0.0f, 768.0f + 200.0f, 1.0f};
    content->UpdateCellCollisions(&car, &radius, 1);
    for (int32_t i = 0; i < 2; ++i) {
        PhysMecha* m = placedOf(i);
        ASSERT_NE(m, nullptr) << i;
        // The mechanism is compared with the entry's own matrix, which is already relative to the
        // world origin, so visible object and collision coincide.
        const RenderEntry& e = content->lists[0].CellEntry(cell, i);
        EXPECT_NEAR(FindBodyByName(&m->instance, qvPhysNameKey(kBarrierPost))->GetPosition().x,
                    e.matrix.row[3].x, 1e-3f) << "at the entry's matrix";
    }
    content->UpdateCellCollisions(&car, &radius, 1);  // still wanted: nothing more is made
    const qvMathVec away{-5000.0f, 0.0f, 0.0f, 1.0f};
    // Once the car has left the sector the cell is no longer wanted, and both mechanisms have to
    // be given back.
    content->UpdateCellCollisions(&away, &radius, 1);
    EXPECT_EQ(placedOf(0), nullptr);
    EXPECT_EQ(placedOf(1), nullptr);
    // Coming back has to place them afresh: a released cell must not be taken for one that is
    // still placed.
    content->UpdateCellCollisions(&car, &radius, 1);
    ASSERT_NE(placedOf(0), nullptr);
    ASSERT_EQ(content->lists[1].CellCount(cell), 2) << "the scaled list places its own";
    // Two entries in each of the two lists make 4. A count of 6 or 8 here would mean that the
    // repeated update above had placed some of them twice.
    EXPECT_EQ(content->placedCollisions, 4);
    content->Uninstall();
    // A slot in use has an owner key other than 0. The cell is still wanted when the sector is
    // uninstalled, so this count shows that the uninstall itself releases what is placed.
    int32_t left = 0;
    for (int32_t i = 0; i < physics.mechanismCount; ++i) {
        left += physics.mechanisms[i].ownerKey != 0 ? 1 : 0;
    }
    EXPECT_EQ(left, 0) << "the uninstall gives the placed mechanisms back";
    SectorContent::SetCollisionSink(nullptr);
    physics.Term();
}

// The water materials go into the water list (15) unless the classifier made them vegetation (6); the
// sector's other materials keep theirs.
TEST_F(SectorContentTest, TheWaterMaterialsDrawInTheWaterListUnlessTheyAreVegetation) {
    std::vector<MaterialDesc> descs;
    // Two water keys and one other key, so the test also sees that the list is changed by key and
    // not for the whole bank.
    for (const uint64_t key : {kSectorWaterKeys[0], kSectorWaterKeys[1], uint64_t{0x0123210123210124ull}}) {
        MaterialDesc m;
        m.key = key;
        MaterialSlotDesc slot;
        slot.texture = qvRenderHashName("SEA");
        m.layers = {{slot}};
        descs.push_back(m);
    }
    std::string error;
    const std::vector<uint8_t> materials = MaterialBuildImage(descs, &error);
    ASSERT_FALSE(materials.empty()) << error;
    ASSERT_TRUE(BuildWorldBank({{5, 2, "Sector.2dm", ByteBuffer(materials.begin(), materials.end())}},
                               kWorldWriterSectorArena, image));
    bank.data = image.data();
    bank.size = static_cast<uint32_t>(image.size());
    bank.notOwned = 1;
    ASSERT_EQ(bank.Open(), 0);
    auto content = std::make_unique<SectorContent>();
    const qvMathVec origin{0.0f, 0.0f, 0.0f, 1.0f};
    // The sea is handed the sector's model and its materials as the sector is installed.
    static const qvRenderObjectBank* handedModel = nullptr;
    static const qvRenderMaterialBank* handedMaterials = nullptr;
    static int32_t handed = 0;
    handedModel = nullptr;
    handedMaterials = nullptr;
    handed = 0;
    WorldEffectHooks hooks;
    hooks.bindWaterMaterials = [](qvRenderObjectBank& model, const qvRenderMaterialBank& materials) {
        handedModel = &model;
        handedMaterials = &materials;
        ++handed;
    };
    SetWorldEffectHooks(hooks);
    // The result is stored and asserted only after the hooks are cleared; a failing assertion
    // leaves the test at once and would otherwise keep this hook installed.
    const bool installed = content->Install(bank, origin, origin, nullptr, nullptr);
    SetWorldEffectHooks(WorldEffectHooks{});
    ASSERT_TRUE(installed);
    // Exactly one call per install, with the content's own banks and not with copies of them.
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(handedModel, &content->images.objectBank);
    EXPECT_EQ(handedMaterials, &content->images.material);
    // Gives the material's bytes by key, or null when the bank does not hold it, which the
    // assertions below rule out before anything is read.
    const auto typeOf = [&](uint64_t key) -> uint8_t* { return qvRenderModel::Find(content->images.material, key).body; };
    uint8_t* first = typeOf(kSectorWaterKeys[0]);
    uint8_t* second = typeOf(kSectorWaterKeys[1]);
    uint8_t* other = typeOf(0x0123210123210124ull);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(qvSysReadLE16(first + kMaterialShaderVariant), kSectorWaterList);
    EXPECT_EQ(qvSysReadLE16(second + kMaterialShaderVariant), kSectorWaterList);
    EXPECT_NE(qvSysReadLE16(other + kMaterialShaderVariant), kSectorWaterList);
    // The classifier's result is imitated by writing the list number straight into the material:
    // vegetation for the first, an ordinary list for the second.
    qvSysWriteLE16(first + kMaterialShaderVariant, kSectorVegetationList);
    qvSysWriteLE16(second + kMaterialShaderVariant, 3);
    // Binding a second time has to read the current list numbers again. The first material stays
    // at 6, while the second goes from 3 to 15.
    content->Bind();
    EXPECT_EQ(qvSysReadLE16(first + kMaterialShaderVariant), kSectorVegetationList) << "vegetation stays";
    EXPECT_EQ(qvSysReadLE16(second + kMaterialShaderVariant), kSectorWaterList);
    content->Uninstall();
}

}  // namespace

// The bank's actor entry (kind 5 type 14) goes to the game's installer with the sector's actor manager
// and the sector origin in physics space, before the manager's Init; a bank without one installs
// nothing, and a refused entry still leaves the manager initialised.
class RecordingActors : public MngBase {
public:
    // Stores how many installs had happened when Init ran. Equal counts afterwards prove the
    // order: an Init before the install would have stored 0 against 1.
    void Init() override { initsAfterInstall = installs; }
    int32_t installs = 0;
    // -1 means that Init never ran, which keeps that case apart from an Init without any install.
    int32_t initsAfterInstall = -1;
    uint32_t size = 0;
    uint8_t firstByte = 0;
    qvMathVec origin{};
};

TEST_F(SectorContentTest, TheActorEntryFillsTheSectorsActorManagerAtTheSectorOrigin) {
    // The factory and the installer are static settings of SectorContent, so both are cleared at
    // the end of the test.
    SectorContent::SetActorManagerFactory([] { return std::unique_ptr<MngBase>(std::make_unique<RecordingActors>()); });
    // Static, because the installer below captures nothing and still has to know whether it should
    // refuse.
    static bool refuse = false;
    SectorContent::SetActorDataInstaller([](MngBase& m, const uint8_t* data, uint32_t size, const qvMathVec& origin) {
        // The cast relies on the factory above, which makes no other kind of manager.
        auto& actors = static_cast<RecordingActors&>(m);
        ++actors.installs;
        actors.size = size;
        actors.firstByte = data[0];
        actors.origin = origin;
        // The values are recorded before the refusal, so a refused entry still shows what it was
        // given.
        return !refuse;
    });
    const ByteBuffer entry(96, 0xA5);
    for (const bool withEntry : {true, false}) {
        for (const bool refused : {false, true}) {
            refuse = refused;
            // An unrelated entry keeps the bank from being empty in the rounds without an actor
            // entry.
            std::vector<WorldBankEntry> entries = {{5, 3, "Other.bin", ByteBuffer(16, 0)}};
            if (withEntry) {
                entries.push_back({5, 14, "Actors.pmi", entry});
            }
            ASSERT_TRUE(BuildWorldBank(entries, kWorldWriterSectorArena, image));
            bank.data = image.data();
            bank.size = static_cast<uint32_t>(image.size());
            bank.notOwned = 1;
            ASSERT_EQ(bank.Open(), 0);
            auto content = std::make_unique<SectorContent>();
            content->Install(bank, qvMathVec{1536.0f, 0.0f, 768.0f, 1.0f}, qvMathVec{1000.0f, 0.0f, 0.0f, 0.0f},
                             nullptr, nullptr);
            content->InitActors(bank);
            const auto& actors = static_cast<const RecordingActors&>(*content->actors);
            EXPECT_EQ(actors.installs, withEntry ? 1 : 0) << withEntry << refused;
            // Holds in all four rounds: 1 and 1 with an entry, whether accepted or refused, and 0
            // and 0 without one. Init therefore runs in every case.
            EXPECT_EQ(actors.initsAfterInstall, actors.installs) << "initialised after the entry is read";
            if (withEntry) {
                EXPECT_EQ(actors.size, entry.size());
                EXPECT_EQ(actors.firstByte, 0xA5);
                // In world units, whatever the world origin: the placed actors' matrices are world ones.
                EXPECT_FLOAT_EQ(actors.origin.x, 1536.0f);
                EXPECT_FLOAT_EQ(actors.origin.z, 768.0f);
            }
            // The content goes first, then the bank lets go of the borrowed bytes and is reset, so
            // the next round can build a new image into the same buffer.
            content.reset();
            bank.data = nullptr;
            bank.Unload();
        }
    }
    SectorContent::SetActorDataInstaller(nullptr);
    SectorContent::SetActorManagerFactory(nullptr);
}

namespace {

// The cell side of a sector's actor manager, recorded.
class CellRecordingActors : public MngBase, public SectorCellActors {
public:
    // The arguments of one CreateEntryActor call, kept in full so that a test can check cell, key
    // and place together.
    struct Made {
        int32_t cell;
        uint64_t key;
        qvMathVec at;
    };
    void ActivateCell(int32_t cell) override { activated.insert(cell); }
    void ReleaseCell(int32_t cell) override { released.insert(cell); }
    // Records the call even for a key it refuses, so the list shows what was asked for and not
    // just what was made.
    bool CreateEntryActor(int32_t cell, uint64_t key, const qvMathVec& at) override {
        made.push_back({cell, key, at});
        return key == kTreeKey;
    }
    // Called between steps, so that each check sees only the changes of the latest move.
    void Clear() {
        activated.clear();
        released.clear();
        made.clear();
    }
    // Sets make the comparison independent of the order of the cells, while `made` is a vector so
    // that an actor made twice would show up.
    std::set<int32_t> activated;
    std::set<int32_t> released;
    std::vector<Made> made;
};

// The 2 by 2 tiles nearest the position are wanted for actors (those inside the sector): each cell
// that comes in makes its entries' actors (at their place in world units) before its own actors are
// placed, each cell that goes releases them, and a position outside the sector only releases.
TEST_F(SectorContentTest, TheActorsFollowTheTwoByTwoTilesNearestThePosition) {
    SectorContent::SetActorManagerFactory([] { return std::unique_ptr<MngBase>(std::make_unique<CellRecordingActors>()); });
    MakeBank(2);
    auto content = std::make_unique<SectorContent>();
    ASSERT_TRUE(content->Install(bank, qvMathVec{1536.0f, 0.0f, 768.0f, 1.0f}, qvMathVec{1000.0f, 0.0f, 0.0f, 0.0f},
                                 nullptr, nullptr));
    auto* actors = dynamic_cast<CellRecordingActors*>(content->actors.get());
    ASSERT_NE(actors, nullptr);
    // The factory returns a plain MngBase, so the content has to find the cell interface on the
    // manager by itself.
    ASSERT_EQ(content->cellActors, actors);
    const float x0 = 536.0f;  // the sector origin in physics space
    const float z0 = 768.0f;
    const auto cells = [](std::initializer_list<std::pair<int32_t, int32_t>> tiles) {
        std::set<int32_t> out;
        for (const auto& [x, y] : tiles) {
            out.insert(SectorContent::CellOfTile(x, y));
        }
        return out;
    };

    // Near the low corner of tile (3, 4): the tiles below it along both axes.
    content->ActivateCells(qvMathVec{x0 + 3 * 48.0f + 10.0f, 0.0f, z0 + 4 * 48.0f + 10.0f, 1.0f});
    EXPECT_EQ(actors->activated, cells({{3, 4}, {2, 4}, {3, 3}, {2, 3}}));
    EXPECT_TRUE(actors->released.empty());
    // Four cells came in, but only tile (3, 4) holds placements.
    ASSERT_EQ(actors->made.size(), 2u) << "the two entries of tile (3, 4)";
    for (size_t i = 0; i < actors->made.size(); ++i) {
        EXPECT_EQ(actors->made[i].cell, SectorContent::CellOfTile(3, 4));
        EXPECT_EQ(actors->made[i].key, kTreeKey);
        // The position passed in is relative to the world origin, yet the actors are placed in
        // world units: 1536 + 150 = 1686, without the 1000 subtracted.
        EXPECT_NEAR(actors->made[i].at.x, 1536.0f + 150.0f + static_cast<float>(i), 0.05f) << "in world units";
        EXPECT_NEAR(actors->made[i].at.z, 768.0f + 200.0f, 0.05f);
    }
    actors->Clear();
    // 12 is still on the lower side of 24, so the same four tiles are wanted and nothing may be
    // called again.
    content->ActivateCells(qvMathVec{x0 + 3 * 48.0f + 12.0f, 0.0f, z0 + 4 * 48.0f + 12.0f, 1.0f});
    EXPECT_TRUE(actors->activated.empty() && actors->released.empty() && actors->made.empty()) << "nothing changed";

    // Near the high corner: tile (3, 4) stays, its entries are not made again.
    content->ActivateCells(qvMathVec{x0 + 3 * 48.0f + 40.0f, 0.0f, z0 + 4 * 48.0f + 40.0f, 1.0f});
    EXPECT_EQ(actors->activated, cells({{4, 4}, {3, 5}, {4, 5}}));
    EXPECT_EQ(actors->released, cells({{2, 4}, {3, 3}, {2, 3}}));
    EXPECT_TRUE(actors->made.empty());
    actors->Clear();

    // The sector's first tile: its neighbours below lie outside.
    content->ActivateCells(qvMathVec{x0 + 5.0f, 0.0f, z0 + 5.0f, 1.0f});
    EXPECT_EQ(actors->activated, cells({{0, 0}}));
    EXPECT_EQ(actors->released, cells({{3, 4}, {4, 4}, {3, 5}, {4, 5}}));
    actors->Clear();
    // 500 units before the sector's edge no tile qualifies, so the last active cell is released
    // and none is activated.
    content->ActivateCells(qvMathVec{x0 - 500.0f, 0.0f, z0, 1.0f});
    EXPECT_TRUE(actors->activated.empty());
    EXPECT_EQ(actors->released, cells({{0, 0}}));
    content.reset();
    SectorContent::SetActorManagerFactory(nullptr);
}

}  // namespace
