// A scenaric bank's render resources: the textures, models, geometry banks, object banks and texture
// animations its key tables name are installed into handles of their kinds, found by key, registered
// (textures, texture animations and models in the bank's resource set, geometry banks and object banks
// in its instance set) and all given back when the bank unloads. An entry that is not an image of its kind, or that the
// archive lacks, leaves its key without a handle.

#include <gtest/gtest.h>

#include <optional>

#include "../support/TestLog.h"
#include "NullRenderBankTest.h"
#include "frame/GGameLibrary.h"
#include "nullrender/NullRenderLibrary.h"
#include "qvRender/qvRender.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderTexAnim.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"

namespace {

constexpr uint64_t kTextureKey = 0xA1;
constexpr uint64_t kBadTextureKey = 0xA2;
constexpr uint64_t kMissingTextureKey = 0xA3;
constexpr uint64_t kModelKey = 0xB1;
constexpr uint64_t kGeometryKey = 0xC1;
constexpr uint64_t kObjectsKey = 0xD1;
constexpr uint64_t kAnimationKey = 0xE1;

void AnimPutU32(ByteBuffer& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A texture animation image: "ANM!" (version 1.1, 4 bytes, the hashcode), "DATA", "EOF!".
ByteBuffer TextureAnimation(uint64_t hashcode) {
    ByteBuffer out;
    out.insert(out.end(), {'A', 'N', 'M', '!'});
    AnimPutU32(out, 16);
    AnimPutU32(out, kRenderTexAnimVersion);
    AnimPutU32(out, 0);
    AnimPutU32(out, static_cast<uint32_t>(hashcode));
    AnimPutU32(out, static_cast<uint32_t>(hashcode >> 32));
    out.insert(out.end(), {'D', 'A', 'T', 'A'});
    AnimPutU32(out, 4);
    AnimPutU32(out, 0x01020304);
    out.insert(out.end(), {'E', 'O', 'F', '!'});
    AnimPutU32(out, 0);
    return out;
}

ByteBuffer ResourceBank(bool withInstance = false) {
    std::string error;
    const uint64_t textureName = qvRenderHashName("KioskSign");
    ByteBuffer texture =
        TextureBuildImage({TexturePixels{4, 4, std::vector<uint32_t>(16, 0xFF3060C0u)}}, TextureImageDesc{textureName, 1},
                          &error);
    EXPECT_FALSE(texture.empty()) << error;
    MaterialDesc material;
    material.key = qvRenderHashName("KioskPaint");
    material.family = kRenderFamilyDefault;
    MaterialSlotDesc slot;
    slot.texture = textureName;
    material.layers = {{slot}};
    ByteBuffer model = MaterialBuildImage({material}, &error);
    EXPECT_FALSE(model.empty()) << error;
    MeshDesc mesh;
    mesh.positions = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    ByteBuffer geometry = BuildGeometryImage({mesh});
    ObjectDesc object;
    object.key = qvRenderHashName("Kiosk");
    object.radius = 1.0f;
    object.meshes.push_back(mesh);
    ObjectBankWriter objects;
    objects.AddTemplatedObject(object);
    HierarchyElementDesc root{0, object.key, 0};
    root.matrix[12] = 5.0f;  // the model's own placement
    root.matrix[14] = 7.0f;
    objects.AddHierarchy(HierarchyDesc{object.key, {root}});

    ScenaricBankWriter writer;
    writer.AddKeyedEntry({kSCKeyTableTextures, kTextureKey, texture});
    writer.AddKeyedEntry({kSCKeyTableTextures, kBadTextureKey, ByteBuffer(64, 0x5A)});
    writer.AddKeyedEntry({kSCKeyTableTextures, kMissingTextureKey, texture, 999});
    writer.AddKeyedEntry({kSCKeyTableModels, kModelKey, model});
    writer.AddKeyedEntry({kSCKeyTableGeometries, kGeometryKey, geometry});
    writer.AddKeyedEntry({kSCKeyTableTextureAnimations, kAnimationKey, TextureAnimation(0x77)});
    writer.AddObjectBank({kObjectsKey, objects.Build()});
    if (withInstance) {
        writer.AddModelInstance({"Kiosk", 0x31, kGeometryKey});
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

class BankResourcesTest : public NullRenderBankTest {};

TEST_F(BankResourcesTest, ResourcesAreInstalledRegisteredFoundByKeyAndGivenBack) {
    const ByteBuffer image = ResourceBank();
    ScopedLogCapture log(g_gameLibrary);
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    SCBankModels& models = bank.GetModels();

    const struct {
        int32_t table;
        uint64_t key;
        bool installed;
    } cases[] = {
        {kSCKeyTableTextures, kTextureKey, true},
        {kSCKeyTableTextures, kBadTextureKey, false},      // not a texture image
        {kSCKeyTableTextures, kMissingTextureKey, false},  // an entry the archive lacks
        {kSCKeyTableModels, kModelKey, true},
        {kSCKeyTableGeometries, kGeometryKey, true},
        {kSCKeyTableObjectBanks, kObjectsKey, true},
        {kSCKeyTableTextureAnimations, kAnimationKey, true},
        {kSCKeyTableTextures, kModelKey, false},  // a key of another table
        {kSCKeyTableTextures, 0, false},
        {kSCKeyTableSounds, kTextureKey, false},  // a data table holds no handle
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bank.FindResource(c.table, c.key) != nullptr, c.installed) << c.table << " " << c.key;
    }
    EXPECT_TRUE(log.channel.Contains("which the bank lacks"));
    EXPECT_TRUE(log.channel.Contains("does not install"));

    const auto* texture = static_cast<const qvRenderTexture*>(bank.FindResource(kSCKeyTableTextures, kTextureKey));
    EXPECT_TRUE(texture->Installed());
    const auto* animation =
        static_cast<const qvRenderTexAnim*>(bank.FindResource(kSCKeyTableTextureAnimations, kAnimationKey));
    EXPECT_EQ(animation->Key(), 0x77u);
    EXPECT_EQ(animation->dataSize, 4u);
    EXPECT_NE(models.FindObject(qvRenderHashName("Kiosk")), nullptr) << "the object bank's model";

    const struct {
        int32_t table;
        int32_t count;
    } counts[] = {{kSCKeyTableTextures, 1}, {kSCKeyTableModels, 1}, {kSCKeyTableGeometries, 1},
                  {kSCKeyTableObjectBanks, 1}, {kSCKeyTableTextureAnimations, 1}};
    for (const auto& c : counts) {
        EXPECT_EQ(models.GetResourceCount(c.table), c.count) << c.table;
    }
    qvRenderResourceSet& resources = *models.GetResourceSet();
    EXPECT_EQ(resources.textures.count, 1u);
    EXPECT_EQ(resources.animations.count, 1u);
    EXPECT_EQ(resources.models.count, 1u);
    EXPECT_EQ(models.GetInstanceSet()->models.count, 1u);

    bank.Unload();
    for (const auto& c : counts) {
        EXPECT_EQ(models.GetResourceCount(c.table), 0) << c.table;
        EXPECT_EQ(bank.FindResource(c.table, kTextureKey), nullptr);
    }
    EXPECT_EQ(resources.textures.count, 0u) << "every registration taken back";
    EXPECT_EQ(resources.animations.count, 0u);
    EXPECT_EQ(resources.models.count, 0u);
    EXPECT_EQ(models.GetInstanceSet()->models.count, 0u);
}

// Which geometry banks a bank registers in its instance set: before the model instances name their
// geometry (version 16) every one; from then on only the one the last model instance names, and none
// when the bank has no model instance or the name matches no installed geometry bank. The unload takes
// the registration back.
TEST_F(BankResourcesTest, TheModelInstancesGeometryKeyChoosesTheRegisteredGeometryFromVersion17) {
    constexpr uint64_t kOtherGeometryKey = 0xC2;
    MeshDesc mesh;
    mesh.positions = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    const ByteBuffer geometry = BuildGeometryImage({mesh});
    struct Case {
        const char* what;
        uint32_t version;
        std::vector<uint64_t> instanceGeometry;  // one model instance each, in table order
        std::vector<uint64_t> registered;
    };
    const Case cases[] = {
        {"version 16, no model instance: every geometry bank", 16, {}, {kGeometryKey, kOtherGeometryKey}},
        {"version 16 with a model instance: still every one", 16, {kOtherGeometryKey}, {kGeometryKey, kOtherGeometryKey}},
        {"version 17 without model instances: none", 17, {}, {}},
        {"version 17: the last model instance's", 17, {kGeometryKey, kOtherGeometryKey}, {kOtherGeometryKey}},
        {"version 17, a key no geometry bank has: none", 17, {0xC9}, {}},
        {"version 18: the last model instance's", 18, {kOtherGeometryKey, kGeometryKey}, {kGeometryKey}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScenaricBankWriter writer;
        writer.version = c.version;
        writer.AddKeyedEntry({kSCKeyTableGeometries, kGeometryKey, geometry});
        writer.AddKeyedEntry({kSCKeyTableGeometries, kOtherGeometryKey, geometry});
        for (const uint64_t key : c.instanceGeometry) {
            writer.AddModelInstance({"Kiosk", 0x31, key});
        }
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        ASSERT_EQ(bank.GetModels().GetResourceCount(kSCKeyTableGeometries), 2) << "both installed at every version";
        const qvRenderNodeList& registered = bank.GetModels().GetInstanceSet()->geometries;
        ASSERT_EQ(registered.count, c.registered.size());
        const qvRenderListNode* node = registered.head;
        for (const uint64_t key : c.registered) {
            EXPECT_EQ(node->item, bank.FindResource(kSCKeyTableGeometries, key)) << key;
            node = node->next;
        }
        bank.Unload();
        EXPECT_EQ(registered.count, 0u);
    }
    EXPECT_EQ(qvRenderGetPools().instanceSetTextureNodes.InUse(), 0u);
}

// A bank given a placement stands its model instances there (less the world origin, here 0) rather
// than where the model's own hierarchy puts them (5, 0, 7).
TEST_F(BankResourcesTest, APlacedBankStandsItsModelInstancesAtItsPlacement) {
    const ByteBuffer image = ResourceBank(true);
    for (const bool placed : {false, true}) {
        qvMathMatrix placement;
        qvMathMat44Identity(placement);
        placement.row[3] = {300.0f, 2.0f, -50.0f, 1.0f};
        if (placed) {
            bank.SetPlacement(placement);
        }
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        const SCModelInstance* kiosk = bank.GetModelInstance(0);
        ASSERT_NE(kiosk, nullptr);
        ASSERT_NE(kiosk->hierarchy, nullptr);
        const qvMathVec& at = kiosk->hierarchy->instance->matrix[3];
        EXPECT_FLOAT_EQ(at.x, placed ? 300.0f : 5.0f);
        EXPECT_FLOAT_EQ(at.z, placed ? -50.0f : 7.0f);
        EXPECT_FLOAT_EQ(kiosk->matrix.row[3].y, placed ? 2.0f : 0.0f);
        bank.Unload();
    }
}

// A resource key resolves in the named bank first, then in the listed banks in list order; the key 0
// and a key no bank installed resolve to nothing.
TEST_F(BankResourcesTest, AResourceKeyResolvesInItsBankFirstThenInListOrder) {
    const ByteBuffer image = ResourceBank();
    ScenaricBankWriter bare;
    ByteBuffer bareImage;
    ASSERT_TRUE(bare.Build(bareImage));
    SCBank other;
    SCBank empty;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    ASSERT_TRUE(other.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    ASSERT_TRUE(empty.LoadFromMemory(bareImage.data(), static_cast<uint32_t>(bareImage.size()), 0, nullptr));
    const void* mine = bank.FindResource(kSCKeyTableTextures, kTextureKey);
    const void* theirs = other.FindResource(kSCKeyTableTextures, kTextureKey);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(SCResolveResource(kSCKeyTableTextures, kTextureKey, &empty), nullptr) << "no bank listed yet";
    GetSCBankList().Add(&empty);
    GetSCBankList().Add(&other);
    GetSCBankList().Add(&bank);
    EXPECT_EQ(SCResolveResource(kSCKeyTableTextures, kTextureKey, &bank), mine) << "the named bank first";
    EXPECT_EQ(SCResolveResource(kSCKeyTableTextures, kTextureKey, &empty), theirs) << "then the earlier slot";
    EXPECT_EQ(SCResolveResource(kSCKeyTableTextures, kTextureKey, nullptr), theirs);
    EXPECT_EQ(SCResolveResource(kSCKeyTableTextures, 0, &bank), nullptr);
    EXPECT_EQ(SCResolveResource(kSCKeyTableTextures, kBadTextureKey, &bank), nullptr) << "not installed anywhere";
    GetSCBankList().Clear();
    other.Unload();
    empty.Unload();
}

}  // namespace
