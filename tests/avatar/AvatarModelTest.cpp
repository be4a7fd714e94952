// The avatar models of the avatar service, dressed from configurations on avatar banks written by our
// own writers: the parts' state machines, the install gate, the clothing ids of both sets, and the
// service's dressing with its fall-backs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../data/DataTestSupport.h"
#include "../support/TestLog.h"
#include "animwriter/AnimBlockWriter.h"
#include "avatarbankwriter/AvatarBankWriter.h"
#include "avatar/AvatarBrandNames.h"
#include "avatar/AvatarHooks.h"
#include "avatar/CAvatarModel.h"
#include "avatar/GServiceAvatar.h"
#include "bankwriter/BankWriter.h"
#include "nullrender/NullRenderLibrary.h"
#include "frame/GGameLibrary.h"
#include "qvAnim/qvAnimPlayer.h"
#include "qvAnim/qvAnimSkeleton.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"


namespace {

// Writes avatar banks into the test's data folder, starts the avatar service on them over the null
// render library, and dresses pooled models frame by frame. FakeOwner takes the place of the
// figure and records what a model hands to it. Banks must be written, and hooks that Init uses
// must be set, before Init; after it, started tells TearDown to call Term. Loads finish between
// frames, so a test waits for the files and then calls Update until the model is installed. Small
// synthetic banks serve the state tests, and the sample banks serve those that look at instances,
// materials and poses.
constexpr int kBodyBones = 21;
// Bounds RunUntilInstalled, so that a part that never gets ready fails its test instead of looping
// for ever.
constexpr int kFrameLimit = 10;
// A global because the hook's lambda captures nothing. It points to a variable local to a test, so
// TearDown clears it.
AvatarConfiguration* g_playerLook = nullptr;  // what the player-configuration hook answers

// The keys run on from firstKey, so the caller has to leave enough room between two calls for the
// materials not to share keys.
std::vector<uint8_t> Materials(uint64_t firstKey, int count) {
    std::vector<MaterialDesc> materials;
    for (int i = 0; i < count; ++i) {
        MaterialDesc material;
        material.key = firstKey + static_cast<uint64_t>(i);
        material.layers = {{MaterialSlotDesc{}}};
        materials.push_back(material);
    }
    std::string error;
    return MaterialBuildImage(materials, &error);
}

// One triangle is enough for the synthetic banks, whose tests look at load states and not at what
// is drawn.
std::vector<uint8_t> Geometry() {
    MeshDesc mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    mesh.indices = {0, 1, 2};
    return BuildGeometryImage({mesh});
}

// The defaults let a bank be listed by name alone: such a resource has geometry, two colour
// variants and no skeleton.
struct Resource {
    std::string name;
    bool geometry = true;
    // The number of materials in the "_MAT" entry; with 0 the entry is left out.
    int variants = 2;
    int bones = 0;  // a skeleton entry for the bodies
};

// Holds the model by pointer without owning it. The calls only store their arguments, so a test
// can read afterwards what the model told its figure.
class FakeOwner : public CAvatarOwner {
public:
    explicit FakeOwner(CAvatarModel* m) : model(m) {}
    CAvatarModel* GetAvatarModel() override { return model; }
    // Answers with look, which does not follow the dressing by itself: a test that needs the
    // figure to know what it wears has to assign it.
    void BuildConfiguration(AvatarConfiguration& out) override { out = look; }
    const void* GetBodyResource() const override { return bodyResource; }
    // Remembering the resource makes GetBodyResource answer with the body last installed.
    void InstallBody(const void* resource) override { bodyResource = resource; }
    void SetSkin(const AvatarSkinEntry* entry) override { skin = entry; }
    void SetFaceParameter(int32_t index, uint8_t value) override { face[index] = value; }
    void SetFaceChanged() override { faceChanged = true; }

    CAvatarModel* model;
    AvatarConfiguration look;
    const void* bodyResource = nullptr;
    const AvatarSkinEntry* skin = nullptr;
    uint8_t face[kAvatarFaceParamCount] = {};
    bool faceChanged = false;
};

class AvatarModelTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        // The render library is built after the base fixture and before any Init, since the models
        // get their instances and textures from it.
        render.emplace();
        ASSERT_TRUE(render->ready);
    }
    void TearDown() override {
        // Term runs first, while the hooks and the render library are still there: it calls the
        // hook that removes the environment map listener. Only then are the hooks cleared, the
        // library destroyed and the base fixture ended.
        if (started) {
            service().Term();
        }
        SetAvatarHooks(AvatarHooks{});
        g_playerLook = nullptr;
        render.reset();
        FileServiceTest::TearDown();
    }

    // The fixture does not own the service but reaches it through a global function, so what a
    // test starts has to be ended explicitly.
    static GServiceAvatar& service() { return GetAvatarService(); }

    // Each resource becomes a model entry and an object entry, and according to its fields also a
    // variant, a geometry and a skeleton entry. The names follow from the resource name, and the
    // data under them is made here.
    void WriteBank(const std::string& relative, const std::vector<Resource>& resources) {
        BankWriter writer;
        // The writer is given raw pointers, so the bytes are kept until Build has run. When keep
        // grows, its inner vectors are moved and their buffers stay where they are, so earlier
        // pointers remain valid.
        std::vector<std::vector<uint8_t>> keep;
        auto add = [&](const std::string& name, std::vector<uint8_t> data, uint16_t type) {
            keep.push_back(std::move(data));
            writer.Add(name, keep.back().data(), keep.back().size(), 0, type);
        };
        // Each resource has a range of 0x100 keys: the first has its own material at 0x100 and its
        // variants from 0x10A, the second starts at 0x200. Up to 246 variants fit before the
        // ranges would meet.
        uint64_t key = 0x100;
        for (const Resource& r : resources) {
            add("Avatar\\" + r.name + ".2DM", Materials(key, 1), kAvatarEntryModel);
            add("Avatar\\" + r.name + ".3DD", std::vector<uint8_t>(64, 0), kAvatarEntryObjects);
            if (r.variants > 0) {
                add("Avatar\\" + r.name + "_MAT.2DM", Materials(key + 10, r.variants), kAvatarEntryModel);
            }
            // A resource without geometry is how the tests provoke a failed load on a clothing
            // part.
            if (r.geometry) {
                add("Avatar\\" + r.name + ".3DG", Geometry(), kAvatarEntryGeometry);
            }
            if (r.bones > 0) {
                // The skeleton block does not start the entry: 32 bytes come before it.
                std::vector<uint8_t> entry(32, 0);
                std::vector<uint8_t> block;
                EXPECT_TRUE(WriteAnimSkeletonBlock(AnimChainSkeleton(r.bones), block));
                entry.insert(entry.end(), block.begin(), block.end());
                add("Avatar\\" + r.name + ".XSB", entry, kAvatarEntrySkeleton);
            }
            key += 0x100;
        }
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        Write(DataRoot() + relative, image);
    }

    // The banks the male default configuration wears.
    void WriteAvatarData() {
        // The woman's skeleton has two bones fewer than the man's, so a buffer sized from the
        // wrong body would show. The low-detail bodies get no skeleton of their own.
        WriteBank("Avatar/COMMON_BODIES.bnk", {{"MAN_BODY", false, 1, kBodyBones},
                                               {"WOMAN_BODY", false, 1, kBodyBones - 2},
                                               {"MAN_LOD", false, 1},
                                               {"WOMAN_LOD", false, 1}});
        WriteBank("Avatar/CLOTHES/COMMON_CLOTHES.bnk", {{"M_EYEBROWS01_COMMON"},
                                                        {"M_SUN_GLASSES_ORLANE"},
                                                        {"M_LEATHER_MITT_VALLORE"},
                                                        {"M_HELMET_BLUE_HARE"},
                                                        {"M_COVERALL_COMMON"}});
        // Branded clothes lie in the folder of their brand, one bank for each item, while the
        // common ones share a single bank. Item fills in the same first brand, so its items find
        // these banks.
        const std::string brand = std::string("Avatar/CLOTHES/") + kAvatarBrands[0].folder + "/";
        WriteBank(brand + "M_BLOUSON_KESTREL.bnk", {{"M_BLOUSON_KESTREL"}});
        WriteBank(brand + "M_BAGGY_KESTREL.bnk", {{"M_BAGGY_KESTREL"}});
        WriteBank(brand + "M_BASKET_KESTREL.bnk", {{"M_BASKET_KESTREL"}});
        WriteBank(brand + "M_SHIRT_KESTREL.bnk", {{"M_SHIRT_KESTREL"}});
        WriteBank(brand + "M_SHORTS_KESTREL.bnk", {{"M_SHORTS_KESTREL"}});
        // The one clothing resource without geometry.
        WriteBank(brand + "M_NOGEO_KESTREL.bnk", {{"M_NOGEO_KESTREL", false}});
    }

    // The banks of sample/avatars.
    void WriteSampleBanks() {
        // Opened in binary mode so that the text reaches the builder unchanged on every platform.
        std::ifstream in(std::string(MRV_SAMPLE_SOURCES) + "/avatars/avatars.txt", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<AvatarSampleBank> banks;
        std::string error;
        // The builder turns the text into finished bank images, each with its path below the data
        // root, so they only need to be written out.
        ASSERT_TRUE(AvatarBuildSampleBanks(text, &banks, &error)) << error;
        for (const AvatarSampleBank& bank : banks) {
            Write(DataRoot() + bank.path, bank.image);
        }
    }

    void Start() {
        // The banks have to exist before Init, which already reads the skeletons to size the bone
        // buffers.
        WriteAvatarData();
        ASSERT_TRUE(service().Init(nullptr));
        // Reached only when Init has succeeded, because a failed ASSERT returns from this
        // function; TearDown then makes no Term call.
        started = true;
    }

    // Frames until every busy part is installed; false past the limit.
    bool RunUntilInstalled(CAvatarModel& model) {
        for (int frame = 0; frame < kFrameLimit; ++frame) {
            // Finishing the reads before each Update lets every frame move the states on, so the
            // frame limit does not depend on the speed of the disk.
            files.WaitPendingLoads();
            service().Update(0.033f, 0.0f);
            // A part whose load failed does not hold this level back, so true does not prove that
            // each part is dressed; the tests check the items separately.
            if (model.GetLoadLevel() == kAvatarPartInstalled) {
                return true;
            }
        }
        return false;
    }

    // Makes a male car item as the catalogue would hold it. A non-zero common files it under the
    // common brand instead of the first one, and both marks a top that also covers the bottom.
    AvatarFixedItem Item(const char* name, uint16_t id, int32_t part, uint8_t common = 0, uint8_t both = 0) {
        const AvatarFixedItemRecord record{name, id, common ? kAvatarCommonBrand : kAvatarBrands[0].folder, "label",
                                           kAvatarMale, kAvatarVehicleCar, kAvatarLengthLong, part, 2, common, 1};
        AvatarFixedItem item(record);
        item.both = both;
        return item;
    }

    // Optional, so that SetUp and TearDown decide when the library exists and can destroy it
    // before the base fixture goes.
    std::optional<NullRenderLibrary> render;
    bool started = false;
};

TEST_F(AvatarModelTest, TheMaleDefaultReachesInstalledOnEveryPart) {
    Start();
    CAvatarModel& model = service().GetModelPool().models[0];
    // The bodies have 21 and 19 bones, and a model may wear either, so the buffer is sized for 21.
    EXPECT_EQ(model.boneBufferSize, AvatarBoneBufferSize(kBodyBones)) << "the larger of the two skeletons";
    // The size is a multiple of 16 and, by the next check, not less than what the animation player
    // asks for.
    EXPECT_EQ(AvatarBoneBufferSize(kBodyBones) % 16, 0u);
    EXPECT_GE(AvatarBoneBufferSize(kBodyBones), qvAnimPlayer::GetSize(kBodyBones, kAvatarBoneChannels));
    FakeOwner owner(&model);
    const AvatarConfiguration& male = service().GetDefaultConfiguration(kAvatarMale);
    model.ApplyConfiguration(service(), owner, male, AVATAR_CLOTHE_SET_CAR, false);
    ASSERT_TRUE(RunUntilInstalled(model));
    EXPECT_EQ(model.body.state, kAvatarPartInstalled);
    EXPECT_EQ(model.lod.state, kAvatarPartInstalled);
    for (int32_t p = 0; p < kAvatarPartCount; ++p) {
        EXPECT_EQ(model.parts[p].state, kAvatarPartInstalled) << p;
        ASSERT_NE(model.parts[p].item, nullptr) << p;
        // The worn item must be the one the configuration names, not merely some item that loaded.
        EXPECT_EQ(model.parts[p].item->id, male.GetClotheID(AVATAR_CLOTHE_SET_CAR, p)) << p;
    }
    EXPECT_NE(model.skeleton, nullptr);
    // The owner is given the address of the model's own body part as the resource, so the
    // installed body can be told by pointer.
    EXPECT_EQ(owner.bodyResource, &model.body);
    EXPECT_TRUE(owner.faceChanged);
    EXPECT_EQ(owner.face[0], 8);
    EXPECT_EQ(model.currentSet, AVATAR_CLOTHE_SET_CAR);
    EXPECT_EQ(model.parts[AVATAR_PART_TOP].appliedVariant, male.GetColorID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP));
}

TEST_F(AvatarModelTest, TheSameConfigurationTwiceChangesNothing) {
    Start();
    CAvatarModel& model = service().GetModelPool().models[1];
    FakeOwner owner(&model);
    // Copied by value, because the same configuration is applied twice and also becomes the
    // owner's look.
    const AvatarConfiguration male = service().GetDefaultConfiguration(kAvatarMale);
    model.ApplyConfiguration(service(), owner, male, AVATAR_CLOTHE_SET_CAR, false);
    ASSERT_TRUE(RunUntilInstalled(model));
    owner.look = male;  // what the figure now wears
    // An install changes this value, as the test of the old top shows, so finding it unchanged
    // means that nothing was installed again.
    const uint8_t toggle = model.installToggle;
    model.ApplyConfiguration(service(), owner, male, AVATAR_CLOTHE_SET_CAR, false);
    service().Update(0.033f, 0.0f);
    EXPECT_EQ(model.installToggle, toggle);
    for (int32_t p = 0; p < kAvatarPartCount; ++p) {
        EXPECT_EQ(model.parts[p].state, kAvatarPartInstalled) << p;
        EXPECT_EQ(model.parts[p].request.state, kAvatarRequestIdle) << p;
    }
    // The same item in the same colour on a part: nothing asked.
    CAvatarClothingPart& top = model.parts[AVATAR_PART_TOP];
    // This calls the part directly, below the comparison the model makes for a whole
    // configuration, so the part's own check is tested as well.
    top.SetItem(top.item, top.colour, false, true);
    EXPECT_EQ(top.request.state, kAvatarRequestIdle);
}

TEST_F(AvatarModelTest, TheOldTopStaysUntilTheNewOneAndEveryBusyPartAreLoaded) {
    Start();
    CAvatarModel& model = service().GetModelPool().models[2];
    FakeOwner owner(&model);
    model.ApplyConfiguration(service(), owner, service().GetDefaultConfiguration(kAvatarMale), AVATAR_CLOTHE_SET_CAR,
                             false);
    ASSERT_TRUE(RunUntilInstalled(model));
    // The model keeps the pointer to the item and not a copy, so shirt and shorts must live as
    // long as the model wears them.
    const AvatarFixedItem shirt = Item("M_SHIRT_KESTREL", 500, AVATAR_PART_TOP);
    const AvatarFixedItem shorts = Item("M_SHORTS_KESTREL", 501, AVATAR_PART_BOTTOM);
    const AvatarClothingItem* oldTop = model.parts[AVATAR_PART_TOP].item;
    ASSERT_TRUE(model.SetClothingItem(AVATAR_PART_TOP, AVATAR_CLOTHE_SET_CAR, &shirt, 0, true, true));
    // The bottom starts anew: it is busy until its own bank is loaded.
    model.parts[AVATAR_PART_BOTTOM].Release();
    ASSERT_TRUE(model.SetClothingItem(AVATAR_PART_BOTTOM, AVATAR_CLOTHE_SET_CAR, &shorts, 0, true, true));
    // This frame runs without waiting for the files, which leaves both new banks unread and shows
    // the state in between.
    service().Update(0.033f, 0.0f);
    CAvatarClothingPart& top = model.parts[AVATAR_PART_TOP];
    EXPECT_EQ(top.state, kAvatarPartInstalled) << "the shirt's bank is still being read";
    EXPECT_EQ(top.item, oldTop);
    EXPECT_EQ(top.attached, 1);
    EXPECT_EQ(model.parts[AVATAR_PART_BOTTOM].state, kAvatarPartRequested);

    // The wait lets the shirt go on to loaded. The bottom only now has its own bank read, so it is
    // one step behind and keeps the install gate shut.
    files.WaitPendingLoads();
    const uint8_t toggle = model.installToggle;
    service().Update(0.033f, 0.0f);
    EXPECT_EQ(top.state, kAvatarPartLoaded);
    // The part names the new item as soon as it is loaded, one step before it is installed.
    EXPECT_EQ(top.item, &shirt);
    EXPECT_EQ(model.parts[AVATAR_PART_BOTTOM].state, kAvatarPartRequested) << "its bank is being read";
    EXPECT_EQ(model.installToggle, toggle) << "nothing installed while the bottom is busy";

    ASSERT_TRUE(RunUntilInstalled(model));
    EXPECT_EQ(top.item, &shirt);
    EXPECT_EQ(model.parts[AVATAR_PART_BOTTOM].item, &shorts);
    // The changed value shows that the install held back above has now taken place.
    EXPECT_NE(model.installToggle, toggle);
}

TEST_F(AvatarModelTest, ATopThatCoversTheBottomHidesItFromTheImpostor) {
    Start();
    CAvatarModel& model = service().GetModelPool().models[3];
    FakeOwner owner(&model);
    model.ApplyConfiguration(service(), owner, service().GetDefaultConfiguration(kAvatarMale), AVATAR_CLOTHE_SET_CAR,
                             false);
    ASSERT_TRUE(RunUntilInstalled(model));
    EXPECT_EQ(model.parts[AVATAR_PART_BOTTOM].visible, 1);
    // The last two arguments make it a common item that covers both top and bottom.
    const AvatarFixedItem coverall = Item("M_COVERALL_COMMON", 502, AVATAR_PART_TOP, 1, 1);
    // Set to 0 so that the count of 2 below comes from this one change of clothes.
    model.lod.refresh = 0;
    ASSERT_TRUE(model.SetClothingItem(AVATAR_PART_TOP, AVATAR_CLOTHE_SET_CAR, &coverall, 0, false, false));
    ASSERT_TRUE(RunUntilInstalled(model));
    EXPECT_EQ(model.parts[AVATAR_PART_TOP].item, &coverall);
    EXPECT_EQ(model.parts[AVATAR_PART_BOTTOM].visible, 0);
    EXPECT_EQ(model.parts[AVATAR_PART_BOTTOM].attached, 0);
    EXPECT_EQ(model.lod.refresh, 2) << "every attach or detach asks for the impostor again";
    const AvatarFixedItem shirt = Item("M_SHIRT_KESTREL", 500, AVATAR_PART_TOP);
    // The shirt does not cover the bottom, so the bottom must come back by itself: no new item is
    // set for it here.
    ASSERT_TRUE(model.SetClothingItem(AVATAR_PART_TOP, AVATAR_CLOTHE_SET_CAR, &shirt, 0, false, false));
    ASSERT_TRUE(RunUntilInstalled(model));
    EXPECT_EQ(model.parts[AVATAR_PART_BOTTOM].visible, 1);
    EXPECT_EQ(model.parts[AVATAR_PART_BOTTOM].attached, 1);
}

// The null render library makes no device textures at install: the impostor targets cannot be made,
// nothing of them is kept and the models still dress (the running game's test sees them made).
TEST_F(AvatarModelTest, WithoutRenderTargetsTheModelsKeepNoImpostor) {
    Start();
    for (int32_t slot = 0; slot < kAvatarModelCount; ++slot) {
        const CAvatarLodPart& lod = service().GetModelPool().models[slot].lod;
        char name[16];
        // Slot 3 gives "AVATAR_FRONT03", 14 characters and the terminator, which fits the 16
        // bytes.
        snprintf(name, sizeof name, "AVATAR_FRONT%02d", slot);
        EXPECT_STREQ(lod.targetName, name);
        for (const AvatarImpostorTexture* t : {&lod.front, &lod.back}) {
            EXPECT_EQ(t->target, nullptr) << slot;
            EXPECT_EQ(t->image, nullptr) << slot;
            EXPECT_FALSE(t->texture.Installed()) << slot;
        }
    }
}

TEST_F(AvatarModelTest, HairAndHelmetNeverReachTheImpostor) {
    Start();
    CAvatarModel& model = service().GetModelPool().models[4];
    for (int32_t p = 0; p < kAvatarPartCount; ++p) {
        const bool none = p == AVATAR_PART_HAIR || p == AVATAR_PART_HELMET;
        // For these two parts the pointer itself is null, so they have nowhere to ask for a
        // refresh of the impostor.
        EXPECT_EQ(model.parts[p].impostorTarget, none ? nullptr : &model.lod) << p;
    }
    EXPECT_EQ(model.body.impostorTarget, &model.lod);
    EXPECT_EQ(model.seatBelt.impostorTarget, &model.lod);
    // The low-detail part holds the impostor and is not drawn into it, so it has no target.
    EXPECT_EQ(model.lod.impostorTarget, nullptr);
}

TEST_F(AvatarModelTest, ClothingIdsOfTheSharedPartsGoIntoBothSets) {
    Start();
    CAvatarModel& model = service().GetModelPool().models[5];
    struct Case {
        int32_t part;
        bool shared;
    };
    const Case cases[] = {{AVATAR_PART_HAIR, true},   {AVATAR_PART_PILOSITY, true}, {AVATAR_PART_EYEBROWS, true},
                          {AVATAR_PART_TOP, false},   {AVATAR_PART_BOTTOM, false},  {AVATAR_PART_HANDS, false},
                          {AVATAR_PART_SHOES, false}, {AVATAR_PART_GLASSES, true},  {AVATAR_PART_HELMET, true}};
    for (const Case& c : cases) {
        // Ids from 600 to 608 differ for each part, so an id stored under the wrong part would
        // show. The name stays the same because only the ids are looked at.
        const AvatarFixedItem item = Item("M_NO_GLOVES", static_cast<uint16_t>(600 + c.part), c.part, 1);
        // The result is ignored: no body is dressed in this test, and the ids have to be recorded
        // whether or not the item can be worn.
        model.SetClothingItem(c.part, AVATAR_CLOTHE_SET_CAR, &item, 3, false, false);
        EXPECT_EQ(model.GetClothingId(AVATAR_CLOTHE_SET_CAR, c.part), item.id) << c.part;
        // A shared part given to the car set appears in the bike set as well; for the others the
        // bike set keeps no item and colour 0.
        EXPECT_EQ(model.GetClothingId(AVATAR_CLOTHE_SET_BIKE, c.part), c.shared ? item.id : kAvatarNoItem) << c.part;
        EXPECT_EQ(model.GetColourId(AVATAR_CLOTHE_SET_BIKE, c.part), c.shared ? 3 : 0) << c.part;
    }
}

TEST_F(AvatarModelTest, AnItemOfNoKnownPartIsRefusedWithItsIdsRecorded) {
    Start();
    CAvatarModel& model = service().GetModelPool().models[6];
    FakeOwner owner(&model);
    model.ApplyConfiguration(service(), owner, service().GetDefaultConfiguration(kAvatarMale), AVATAR_CLOTHE_SET_CAR,
                             false);
    AvatarFixedItem odd = Item("M_SHIRT_KESTREL", 700, kAvatarNoPart);
    EXPECT_FALSE(model.SetClothingItem(AVATAR_PART_TOP, AVATAR_CLOTHE_SET_CAR, &odd, 1, false, false));
    // The id is there although the call returned false, so recording does not depend on the item
    // being accepted.
    EXPECT_EQ(model.GetClothingId(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP), 700);
    // Another gender, or a set not shown: ids only.
    AvatarFixedItem female = Item("M_SHIRT_KESTREL", 701, AVATAR_PART_TOP);
    // The body shown is male, so an item for the other gender cannot be put on it.
    female.gender = kAvatarFemale;
    EXPECT_FALSE(model.SetClothingItem(AVATAR_PART_TOP, AVATAR_CLOTHE_SET_CAR, &female, 1, false, false));
    const AvatarFixedItem shirt = Item("M_SHIRT_KESTREL", 500, AVATAR_PART_TOP);
    // The car set is the one shown, so the shirt for the bike set is recorded and nothing is
    // loaded for it.
    EXPECT_FALSE(model.SetClothingItem(AVATAR_PART_TOP, AVATAR_CLOTHE_SET_BIKE, &shirt, 1, false, false));
    EXPECT_EQ(model.GetClothingId(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_TOP), 500);
}

TEST_F(AvatarModelTest, ColourVariantsAndMissingGeometry) {
    Start();
    CAvatarModel& model = service().GetModelPool().models[7];
    FakeOwner owner(&model);
    model.ApplyConfiguration(service(), owner, service().GetDefaultConfiguration(kAvatarMale), AVATAR_CLOTHE_SET_CAR,
                             false);
    ASSERT_TRUE(RunUntilInstalled(model));
    struct Case {
        uint8_t colour;
        int32_t applied;
    };
    const AvatarFixedItem shirt = Item("M_SHIRT_KESTREL", 500, AVATAR_PART_TOP);
    // The shirt has two variants, 0 and 1. Colour 2 lies beyond them and gives -1, no variant
    // applied, yet the part still installs; colour 0 afterwards shows that it recovers.
    for (const Case c : {Case{1, 1}, Case{2, -1}, Case{0, 0}}) {
        ASSERT_TRUE(model.SetClothingItem(AVATAR_PART_TOP, AVATAR_CLOTHE_SET_CAR, &shirt, c.colour, false, false));
        // The braces turn the byte into an int, since a uint8_t would be printed as a character.
        ASSERT_TRUE(RunUntilInstalled(model)) << int{c.colour};
        EXPECT_EQ(model.parts[AVATAR_PART_TOP].variantCount, 2);
        EXPECT_EQ(model.parts[AVATAR_PART_TOP].appliedVariant, c.applied) << "colour " << int{c.colour};
    }
    const AvatarFixedItem noGeometry = Item("M_NOGEO_KESTREL", 503, AVATAR_PART_TOP);
    ASSERT_TRUE(model.SetClothingItem(AVATAR_PART_TOP, AVATAR_CLOTHE_SET_CAR, &noGeometry, 0, false, false));
    // The frames are counted here because the model reaches the installed level without the top
    // too, so waiting for that level would not tell that the load had failed.
    for (int frame = 0; frame < 3; ++frame) {
        service().Update(0.033f, 0.0f);
    }
    EXPECT_EQ(model.parts[AVATAR_PART_TOP].state, kAvatarPartNone) << "a missing geometry fails the load";
    EXPECT_EQ(model.parts[AVATAR_PART_TOP].item, nullptr);
    EXPECT_EQ(model.GetLoadLevel(), kAvatarPartInstalled) << "the gate no longer waits for it";
}

TEST_F(AvatarModelTest, TheDressingFallsBackAndLimitsTheFace) {
    Start();
    CAvatarModel& model = service().GetModelPool().models[8];
    FakeOwner owner(&model);
    AvatarConfiguration c = service().GetDefaultConfiguration(kAvatarMale);
    // Item 911 has two effects: it is missing from the catalogue, so the default's top is worn,
    // and it is a bike item, so it counts as bike clothes.
    c.SetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP, 911);
    // The flag is cleared so that the bike-clothes value below can only come from the item.
    c.SetWearMotoClothesOnBike(false);
    // One more than the nibble range would do; 20 must reach the owner as 15.
    c.SetFaceParam(3, 20);
    model.ApplyConfiguration(service(), owner, c, AVATAR_CLOTHE_SET_CAR, false);
    ASSERT_TRUE(RunUntilInstalled(model));
    ASSERT_NE(model.parts[AVATAR_PART_TOP].item, nullptr);
    EXPECT_EQ(model.parts[AVATAR_PART_TOP].item->id, 0) << "the top not in the catalogue: the default's";
    EXPECT_EQ(model.GetClothingId(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP), 0) << "the ids of what is worn";
    EXPECT_EQ(model.specialOutfit, 1);
    EXPECT_EQ(model.bikeClothes, 1) << "item 911 sets the bike-clothes flag";
    EXPECT_EQ(owner.face[3], 15);

    const uint16_t top = model.GetClothingId(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP);
    // The seat belt cannot be put on here, and the refusal must leave the belt part empty and the
    // recorded top as it was.
    EXPECT_FALSE(service().ApplySeatBelt(owner, "5P", 1));
    EXPECT_EQ(model.seatBelt.state, kAvatarPartNone);
    EXPECT_EQ(model.GetClothingId(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP), top);
}

// The sample banks of sample/avatars dress both default configurations in both sets.
TEST_F(AvatarModelTest, TheSampleBanksDressBothDefaults) {
    WriteSampleBanks();
    ASSERT_TRUE(service().Init(nullptr));
    started = true;
    EXPECT_EQ(service().GetModelPool().models[0].boneBufferSize,
              AvatarBoneBufferSize(static_cast<int32_t>(AvatarSkeletonBoneNames().size())));
    // Each of the four combinations of gender and set gets a pool slot of its own, so none starts
    // from clothes another has left.
    int32_t slot = 0;
    for (int32_t gender : {kAvatarMale, kAvatarFemale}) {
        for (int32_t set : {AVATAR_CLOTHE_SET_CAR, AVATAR_CLOTHE_SET_BIKE}) {
            CAvatarModel& model = service().GetModelPool().models[slot++];
            FakeOwner owner(&model);
            const AvatarConfiguration& c = service().GetDefaultConfiguration(gender);
            model.ApplyConfiguration(service(), owner, c, set, false);
            ASSERT_TRUE(RunUntilInstalled(model)) << gender << " " << set;
            EXPECT_EQ(model.GetBodyGender(), gender);
            for (int32_t p = 0; p < kAvatarPartCount; ++p) {
                EXPECT_EQ(model.parts[p].state, kAvatarPartInstalled) << gender << " " << set << " " << p;
                ASSERT_NE(model.parts[p].item, nullptr);
                EXPECT_EQ(model.parts[p].item->id, c.GetClotheID(set, p)) << gender << " " << set << " " << p;
            }
            EXPECT_TRUE(model.parts[AVATAR_PART_TOP].HasObjects()) << "the object bank installed";
            // The body's own material samples a texture: its slot shows the one its bank installed.
            CAvatarBodyPart& body = model.body;
            ASSERT_NE(body.resourceName, nullptr);
            // The material is found through the hash of the resource name, the key under which the
            // bank stores it. A null result means that the name and the installed bank do not
            // belong together.
            uint8_t* chunk = body.model.FindEntry(
                body.model.materials,
                qvRenderHashSum(body.resourceName, static_cast<int32_t>(std::strlen(body.resourceName))));
            ASSERT_NE(chunk, nullptr) << body.resourceName;
            // The model lies behind the chunk's header, so the header size is skipped before the
            // block is read.
            const qvRenderObject block = qvRenderModel::FromBank(body.model, chunk + kRenderChunkHeaderSize).GetObject(0);
            ASSERT_TRUE(block.Valid());
            EXPECT_NE(qvRenderLayerSlotTexture(block.GetMesh(0), 0), nullptr) << body.resourceName;
        }
    }
}

// A dressed model draws its parts' instances: near once every part is installed, far the low-detail
// body with the hair and the helmet; its impostor instances sit in the slot's impostor scenes.
TEST_F(AvatarModelTest, ADressedModelRegistersItsPartsNearAndFar) {
    WriteSampleBanks();
    ASSERT_TRUE(service().Init(nullptr));
    started = true;
    qvRenderGetLibrary().config.nameHash = true;  // the game's name keys, which the banks' objects carry
    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    qvRenderScene scene;
    qvRenderScene front;
    qvRenderScene back;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));
    ASSERT_TRUE(front.Setup(&camera, &viewport, nullptr, 0, "Front", 0, true, nullptr));
    ASSERT_TRUE(back.Setup(&camera, &viewport, nullptr, 0, "Back", 0, true, nullptr));
    // Looks in the list of things drawn in this frame. A null node counts as not drawn, so the
    // checks can pass instances that may be missing.
    auto inFrame = [&scene](const qvRenderInstanceNode* node) {
        return node && scene.listSet->lists[kRenderListFrameHierarchies].Find(node) != nullptr;
    };
    CAvatarModel& model = service().GetModelPool().models[4];
    // The null render library makes no impostor targets, so the test hangs in two scenes of its
    // own.
    model.lod.impostorScenes[0] = &front;
    model.lod.impostorScenes[1] = &back;
    FakeOwner owner(&model);
    const AvatarConfiguration& male = service().GetDefaultConfiguration(kAvatarMale);
    model.ApplyConfiguration(service(), owner, male, AVATAR_CLOTHE_SET_CAR, false);
    EXPECT_EQ(model.RegisterNear(&scene), 0) << "nothing near before every part is installed";
    ASSERT_TRUE(RunUntilInstalled(model));

    CAvatarClothingPart& top = model.parts[AVATAR_PART_TOP];
    ASSERT_NE(top.mainInstance, nullptr);
    ASSERT_NE(top.impostorInstance, nullptr);
    EXPECT_EQ(model.parts[AVATAR_PART_HAIR].mainInstance, nullptr) << "a no-item name draws nothing";
    EXPECT_EQ(model.parts[AVATAR_PART_HELMET].impostorInstance, nullptr) << "the helmet is never in the impostor";
    // The same impostor instance is listed in both scenes, since front and back show one figure
    // from two sides.
    EXPECT_NE(front.listSet->lists[kRenderListHierarchies].Find(top.impostorInstance), nullptr);
    EXPECT_NE(back.listSet->lists[kRenderListHierarchies].Find(top.impostorInstance), nullptr);
    // The casts give both pointers the common base type, which the list in the loop needs.
    for (const CAvatarPart* part : {static_cast<const CAvatarPart*>(&top), static_cast<const CAvatarPart*>(&model.body)}) {
        EXPECT_EQ(part->impostorInstance->instance->palette, service().GetLodPose(kAvatarMale))
            << "the impostor holds the male low-detail pose";
        EXPECT_EQ(part->mainInstance->instance->palette, nullptr) << "the figure in the world poses the main instance";
    }

    // Near, one instance is drawn for the body, one for the belt if there is one, and one for each
    // clothing part that has a main instance.
    int32_t drawn = 1 + (model.seatBelt.mainInstance ? 1 : 0);  // the body
    for (const CAvatarClothingPart& part : model.parts) {
        drawn += part.mainInstance ? 1 : 0;
    }
    EXPECT_EQ(model.RegisterNear(&scene), drawn);
    EXPECT_TRUE(inFrame(top.mainInstance));
    EXPECT_TRUE(inFrame(model.body.mainInstance));
    EXPECT_FALSE(inFrame(model.lod.mainInstance)) << "the low-detail body is drawn far only";
    EXPECT_EQ(top.mainInstance->instance->flags & kAvatarInstanceDrawn, kAvatarInstanceDrawn);
    // Far, the low-detail body is drawn, with the helmet if it has an instance. The hair was found
    // above to have none, so it adds nothing here.
    const int32_t far = 1 + (model.parts[AVATAR_PART_HELMET].mainInstance ? 1 : 0);
    EXPECT_EQ(model.RegisterFar(&scene), far);
    EXPECT_TRUE(inFrame(model.lod.mainInstance));

    // Hiding a part works in two places: it leaves the near drawing and is also taken out of the
    // impostor scenes.
    model.SetPartVisible(AVATAR_PART_TOP, false);
    EXPECT_EQ(model.RegisterNear(&scene), drawn - 1) << "a hidden part is not drawn";
    EXPECT_EQ(front.listSet->lists[kRenderListHierarchies].Find(top.impostorInstance), nullptr);
    model.SetPartVisible(AVATAR_PART_TOP, true);
    EXPECT_NE(front.listSet->lists[kRenderListHierarchies].Find(top.impostorInstance), nullptr);
    model.visible = 0;
    EXPECT_EQ(model.RegisterNear(&scene) + model.RegisterFar(&scene), 0);
    model.visible = 1;
    CAvatarModel::drawAvatars = false;
    EXPECT_EQ(model.RegisterNear(&scene) + model.RegisterFar(&scene), 0);
    // The switch is static and so holds for every model; left off, it would stop the drawing in
    // later tests too.
    CAvatarModel::drawAvatars = true;

    qvMathMatrix at;
    qvMathMat44Identity(at);
    // Row 3 of the matrix holds the translation.
    at[3].x = 5.0f;
    at[3].z = -7.0f;
    model.SetTransform(at);
    EXPECT_FLOAT_EQ(top.mainInstance->instance->matrix[3].x, 5.0f);
    EXPECT_FLOAT_EQ(model.body.mainInstance->instance->matrix[3].z, -7.0f);
    EXPECT_FLOAT_EQ(top.impostorInstance->instance->matrix[3].x, 0.0f) << "the impostor stays in the model's frame";

    model.ReleaseLook();
    EXPECT_EQ(top.mainInstance, nullptr);
    EXPECT_EQ(front.listSet->lists[kRenderListHierarchies].Find(top.impostorInstance), nullptr);
    // The belt may hold instances of its own, so it is released as well before the count is
    // compared with 0.
    model.seatBelt.Release();
    EXPECT_EQ(model.instanceSet.instancesMade, 0u) << "every instance given back";
    // The scenes are locals of this test, but the model lives on in the pool until Term, so its
    // pointers are cleared before the scenes are destroyed.
    model.lod.impostorScenes[0] = model.lod.impostorScenes[1] = nullptr;
    scene.Destroy();
    front.Destroy();
    back.Destroy();
}

// Each drawn part of a dressed figure draws its meshes with the skinned material of its own ".2DM" copy,
// linked when its object bank is installed: unlinked, a mesh falls back to the library's default
// material, which draws it as it was modelled (standing, arms out) whatever the figure's bones say.
TEST_F(AvatarModelTest, TheInstalledPartsDrawWithTheirOwnSkinnedMaterial) {
    WriteSampleBanks();
    ASSERT_TRUE(service().Init(nullptr));
    started = true;
    qvRenderGetLibrary().config.nameHash = true;  // the game's name keys, which the banks' objects carry
    CAvatarModel& model = service().GetModelPool().models[2];
    FakeOwner owner(&model);
    model.ApplyConfiguration(service(), owner, service().GetDefaultConfiguration(kAvatarMale), AVATAR_CLOTHE_SET_CAR,
                             false);
    ASSERT_TRUE(RunUntilInstalled(model));

    // Collects what is really drawn: the body and the clothing parts with a main instance. Parts
    // with a no-item name have none and are left out.
    std::vector<const CAvatarPart*> drawn{&model.body};
    for (const CAvatarClothingPart& part : model.parts) {
        if (part.mainInstance) {
            drawn.push_back(&part);
        }
    }
    ASSERT_GT(drawn.size(), 1u) << "the male default wears clothes";
    for (const CAvatarPart* part : drawn) {
        SCOPED_TRACE(part->resourceName ? part->resourceName : "(no name)");
        ASSERT_NE(part->mainInstance->instance, nullptr);
        const qvRenderInstance& instance = *part->mainInstance->instance;
        ASSERT_GT(instance.MaterialCount(), 0) << "the template names its material";
        const uint8_t* material = instance.Material(0);
        ASSERT_NE(material, nullptr) << "drawn with the default material";
        // The address itself is the proof: a material linked to the part's own copy lies within
        // the kAvatarPartModelBytes bytes of its buffer, and the default material lies elsewhere.
        EXPECT_TRUE(material >= part->buffer && material < part->buffer + kAvatarPartModelBytes)
            << "not a material of the part's own model";
        // ModelOf takes a pointer to non-const, hence the cast; nothing is written through it
        // here.
        EXPECT_EQ(qvRenderMaterialFamily(instance.ModelOf(const_cast<uint8_t*>(material))), kRenderFamilySkinned);
    }
}

// The low-detail pose animation the hooks hand over, and how often its bank was given back.
std::vector<uint8_t> g_lodClip;
int g_lodUnloads = 0;

// The lambdas capture nothing and work on the two globals, so a test sets g_lodClip and clears the
// counter before it calls Init.
AvatarHooks LodPoseHooks() {
    AvatarHooks hooks;
    hooks.loadLodPoseAnimation = [](uint32_t* size) -> const uint8_t* {
        *size = static_cast<uint32_t>(g_lodClip.size());
        // The data pointer of an empty vector may or may not be null, so the case of no animation
        // is answered with an explicit null.
        return g_lodClip.empty() ? nullptr : g_lodClip.data();
    };
    hooks.unloadLodPoseAnimation = [] { ++g_lodUnloads; };
    return hooks;
}

// A bone's place in the body's frame under a skin matrix (the rest place for the identity).
qvMathVec PosedBone(const qvAnimSkeleton& skeleton, const char* name, const qvMathMatrix& skin) {
    const int32_t bone = skeleton.FindBone(qvAnimNameId(name));
    EXPECT_GE(bone, 0) << name;
    qvMathMatrix inverse;
    qvMathMatrix rest;
    // A missing bone has already failed the check above; index 0 then only keeps the lookup in
    // range so that the test can go on.
    skeleton.GetInverseBindMatrix(bone < 0 ? 0 : bone, inverse);
    // The skeleton stores the matrix from the body's frame to the bone's. Its inverse leads back,
    // and the translation of that is the bone's rest place, which the skin matrix then moves.
    qvMathMatrixInverse(inverse, rest);
    return qvMathMat44TransformPoint(qvMathMat44GetTranslation(rest), skin);
}

bool IsIdentity(const qvMathMatrix& m) {
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    // Compares the bytes, without any tolerance: the matrix must have been set to the identity,
    // and one computed to be merely close does not pass.
    return memcmp(&m, &identity, sizeof m) == 0;
}

// The sample's low-detail pose on the sample bodies: both genders stand with their arms down along their
// sides (75 degrees below the skeleton's level arms), the legs where they were; the bank is given back.
TEST_F(AvatarModelTest, TheLowDetailPosesHangTheArmsOfBothBodies) {
    g_lodClip = AvatarBuildLodPoseClip();
    g_lodUnloads = 0;
    // Set before Init, which reads the animation, fills the poses and gives the bank back; the
    // count of one unload is therefore checked right after it.
    SetAvatarHooks(LodPoseHooks());
    WriteSampleBanks();
    ASSERT_TRUE(service().Init(nullptr));
    started = true;
    EXPECT_EQ(g_lodUnloads, 1);
    // Builds the skeleton entry again, so that the rest places come from the skeleton itself and
    // not from the service under test.
    const std::vector<uint8_t> entry = AvatarBuildSkeletonEntry();
    qvAnimSkeleton skeleton;
    // The skeleton begins behind the entry's header, so both the pointer and the size leave the
    // header out.
    ASSERT_TRUE(skeleton.Validate(entry.data() + kAvatarSkeletonEntryHeader, entry.size() - kAvatarSkeletonEntryHeader));
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    // The arm's height at rest is the measure for both hands, as the arms are level.
    const float shoulder = PosedBone(skeleton, "ArmL", identity).y;
    struct Case {
        const char* hand;
        float side;  // +1 left (+x), -1 right
    };
    for (int32_t gender : {kAvatarMale, kAvatarFemale}) {
        const qvMathMatrix* pose = service().GetLodPose(gender);
        ASSERT_NE(pose, nullptr);
        for (const Case c : {Case{"HandL", 1.0f}, Case{"HandR", -1.0f}}) {
            const int32_t bone = skeleton.FindBone(qvAnimNameId(c.hand));
            const qvMathVec rest = PosedBone(skeleton, c.hand, identity);
            const qvMathVec posed = PosedBone(skeleton, c.hand, pose[bone]);
            EXPECT_NEAR(rest.y, shoulder, 1e-4f) << "the sample's arms are level at rest";
            // A hand hanging at the side must be well below the shoulder; 0.4 leaves room for the
            // exact length of the arm.
            EXPECT_LT(posed.y, shoulder - 0.4f) << gender << " " << c.hand;
            // Multiplying by side makes the outward direction positive for both hands, so one pair
            // of limits serves left and right: still more than 0.3 outside the middle, yet at
            // least 0.3 further in than at rest.
            EXPECT_GT(posed.x * c.side, 0.3f) << gender << " " << c.hand << ": the hand stays on its side";
            EXPECT_LT(posed.x * c.side, rest.x * c.side - 0.3f) << gender << " " << c.hand;
        }
        const int32_t foot = skeleton.FindBone(qvAnimNameId("FootL"));
        const qvMathVec restFoot = PosedBone(skeleton, "FootL", identity);
        const qvMathVec posedFoot = PosedBone(skeleton, "FootL", pose[foot]);
        EXPECT_NEAR(posedFoot.y, restFoot.y, 1e-4f) << gender;
    }
    // Anything but the two genders gets a null pose, including a negative number.
    EXPECT_EQ(service().GetLodPose(kAvatarNoGender), nullptr);
    EXPECT_EQ(service().GetLodPose(-1), nullptr);

    service().Term();
    // Term has been called here, so TearDown must not call it a second time.
    started = false;
    EXPECT_TRUE(IsIdentity(service().GetLodPose(kAvatarMale)[skeleton.FindBone(qvAnimNameId("HandL"))]))
        << "Term puts the poses back at rest";
}

// A low-detail pose animation that is not a sound clip is refused with a logged error: the poses stay at
// rest and the bank is given back all the same; without the animation nothing is logged.
TEST_F(AvatarModelTest, ALowDetailPoseAnimationOutOfShapeIsRefused) {
    const std::vector<uint8_t> clip = AvatarBuildLodPoseClip();
    // Makes sure that half of the clip, used in the last case, is still some data and not an empty
    // animation.
    ASSERT_GT(clip.size(), 16u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool logged;
    };
    const Case cases[] = {
        {"no animation", {}, false},
        {"bytes of no clip", std::vector<uint8_t>(64, 0xEE), true},
        {"a clip cut short", std::vector<uint8_t>(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(clip.size() / 2)), true},
    };
    WriteSampleBanks();
    for (const Case& c : cases) {
        g_lodClip = c.bytes;
        g_lodUnloads = 0;
        SetAvatarHooks(LodPoseHooks());
        // Made anew for each case, so a message logged by an earlier one cannot satisfy the check.
        ScopedLogCapture log(g_gameLibrary);
        ASSERT_TRUE(service().Init(nullptr)) << c.what;
        EXPECT_EQ(log.channel.Contains("low-detail pose animation"), c.logged) << c.what;
        // The unload hook is expected once even when no animation was handed over.
        EXPECT_EQ(g_lodUnloads, 1) << c.what;
        for (int32_t gender : {kAvatarMale, kAvatarFemale}) {
            const qvMathMatrix* pose = service().GetLodPose(gender);
            for (int32_t bone = 0; bone < kAvatarPoseBones; ++bone) {
                ASSERT_TRUE(IsIdentity(pose[bone])) << c.what << " " << gender << " " << bone;
            }
        }
        // Each case starts and ends the service itself, so started stays false and TearDown has
        // nothing to end.
        service().Term();
    }
}

// The environment maps made again (event 1): installed models are installed anew, listened to from
// Init to Term.
bool (*g_envListener)(int32_t) = nullptr;
// Counts only removals that name the listener added before; the comparison adds 1 or 0.
int g_envRemoved = 0;

TEST_F(AvatarModelTest, TheEnvironmentMapListenerReinstallsInstalledModels) {
    WriteSampleBanks();
    AvatarHooks hooks;
    // Keeps the listener instead of joining it to a list, so the test can raise the events itself.
    hooks.addEnvironmentMapListener = [](bool (*listener)(int32_t)) { g_envListener = listener; };
    hooks.removeEnvironmentMapListener = [](bool (*listener)(int32_t)) { g_envRemoved += listener == g_envListener; };
    SetAvatarHooks(hooks);
    g_envListener = nullptr;
    g_envRemoved = 0;
    ASSERT_TRUE(service().Init(nullptr));
    started = true;
    ASSERT_NE(g_envListener, nullptr) << "the listener joins the list at Init";
    qvRenderGetLibrary().config.nameHash = true;
    CAvatarModel& dressed = service().GetModelPool().models[5];
    CAvatarModel& busy = service().GetModelPool().models[6];
    FakeOwner owner(&dressed);
    FakeOwner other(&busy);
    dressed.ApplyConfiguration(service(), owner, service().GetDefaultConfiguration(kAvatarMale), AVATAR_CLOTHE_SET_CAR,
                               false);
    ASSERT_TRUE(RunUntilInstalled(dressed));
    // No frames are run after this, so the second model is still loading when the event arrives.
    busy.ApplyConfiguration(service(), other, service().GetDefaultConfiguration(kAvatarFemale), AVATAR_CLOTHE_SET_CAR,
                            true);
    CAvatarClothingPart& top = dressed.parts[AVATAR_PART_TOP];
    ASSERT_NE(top.mainInstance, nullptr);
    // A mark on the old instance: one that is made again starts at 0, while one that was kept
    // would still have 9.
    top.mainInstance->instance->matrix[3].x = 9.0f;  // placed by its figure
    const uint32_t instances = dressed.instanceSet.instancesMade;
    const int32_t busyLevel = busy.GetLoadLevel();

    // The listener also answers true to an event it does nothing for.
    EXPECT_TRUE(g_envListener(0));
    EXPECT_FLOAT_EQ(top.mainInstance->instance->matrix[3].x, 9.0f) << "another event changes nothing";
    EXPECT_TRUE(g_envListener(1));
    ASSERT_NE(top.mainInstance, nullptr);
    EXPECT_FLOAT_EQ(top.mainInstance->instance->matrix[3].x, 0.0f) << "made anew";
    // The old instances must be released as the new ones are made; otherwise each event would
    // raise this count.
    EXPECT_EQ(dressed.instanceSet.instancesMade, instances) << "the old instances given back";
    EXPECT_EQ(dressed.GetLoadLevel(), kAvatarPartInstalled);
    EXPECT_STREQ(top.resourceName, "M_BLOUSON_KESTREL");
    EXPECT_EQ(busy.GetLoadLevel(), busyLevel) << "a model still loading is left to its gate";

    service().Term();
    started = false;
    EXPECT_EQ(g_envRemoved, 1) << "and leaves it at Term";
}

// The builder is called directly on short texts, so neither banks nor a started service are needed
// here.
TEST_F(AvatarModelTest, SampleTextsOutOfShapeAreRefused) {
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"item M_TOP 1\n", "line 1: a resource before any bank"},
        {"bank A.bnk\nitem M_TOP x\n", "line 2: variants out of 0..255: x"},
        {"bank A.bnk\nitem M_TOP 256\n", "line 2: variants out of 0..255: 256"},
        {"bank A.bnk\n# fine\nshirt M_TOP\n", "line 3: expected"},
        {"bank A.bnk\nitem M_TOP 1 0.2 0.3 0.1 1.2 red\n", "line 2: a box is"},
        {"bank A.bnk\nbody M_BODY 0.2 -0.3 0.1 1.2 FF000000\n", "line 2: a box is"},
    };
    for (const Case& c : cases) {
        std::vector<AvatarSampleBank> banks;
        std::string error;
        EXPECT_FALSE(AvatarBuildSampleBanks(c.text, &banks, &error)) << c.text;
        // Only the start of the message is compared, so a case may give just the beginning. The
        // line number counts comment lines too, as the third case shows, and 256 is the first
        // number of variants that no longer fits.
        EXPECT_EQ(error.rfind(c.why, 0), 0u) << error;
    }
}

TEST_F(AvatarModelTest, ThePlayersConfigurationDressesAndIsStored) {
    WriteSampleBanks();
    ASSERT_TRUE(service().Init(nullptr));
    started = true;
    CAvatarModel& model = service().GetModelPool().models[0];
    FakeOwner owner(&model);
    // Without player data: the male default, and nothing stored.
    service().StorePlayerConfiguration(owner);
    // No player hook is set yet, so the male default is worn.
    service().ApplyPlayerConfiguration(owner, AVATAR_CLOTHE_SET_CAR);
    ASSERT_TRUE(RunUntilInstalled(model));
    EXPECT_EQ(model.GetBodyGender(), kAvatarMale);

    AvatarConfiguration player = service().GetDefaultConfiguration(kAvatarFemale);
    // The hook hands out the address of this local, so storing the configuration later writes
    // straight into it.
    g_playerLook = &player;
    AvatarHooks hooks;
    hooks.playerConfiguration = [] { return g_playerLook; };
    SetAvatarHooks(hooks);
    service().ApplyPlayerConfiguration(owner, AVATAR_CLOTHE_SET_CAR);
    const bool dressed = RunUntilInstalled(model);
    EXPECT_TRUE(dressed);
    EXPECT_EQ(model.GetBodyGender(), kAvatarFemale);
    // A missing item gives 0xFFFF, so the comparison fails with a readable value instead of
    // reading through a null pointer.
    EXPECT_EQ(model.parts[AVATAR_PART_TOP].item != nullptr ? model.parts[AVATAR_PART_TOP].item->id : 0xFFFF,
              player.GetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP));
    // The look is changed to the male default first, so the stored result cannot be confused with
    // the female one the player had.
    owner.look = service().GetDefaultConfiguration(kAvatarMale);
    service().StorePlayerConfiguration(owner);
    EXPECT_EQ(player, service().GetDefaultConfiguration(kAvatarMale)) << "the owner's look became the player's";
}

TEST_F(AvatarModelTest, WithoutBanksTheModelsStayBare) {
    // Init succeeds without a single bank; with no skeleton to measure, the bone buffer size stays
    // 0.
    ASSERT_TRUE(service().Init(nullptr));
    started = true;
    CAvatarModel& model = service().GetModelPool().models[0];
    EXPECT_EQ(model.boneBufferSize, 0u);
    FakeOwner owner(&model);
    model.ApplyConfiguration(service(), owner, service().GetDefaultConfiguration(kAvatarMale), AVATAR_CLOTHE_SET_CAR,
                             false);
    for (int frame = 0; frame < 3; ++frame) {
        service().Update(0.033f, 0.0f);
        // Drawing is called as well, so a model without body or parts has to pass through both
        // steps of a frame.
        service().Draw();
    }
    EXPECT_EQ(model.body.state, kAvatarPartNone);
    // The gender comes from the body, so without one it is kAvatarNoGender although a male
    // configuration was applied.
    EXPECT_EQ(model.GetBodyGender(), kAvatarNoGender);
    EXPECT_EQ(model.parts[AVATAR_PART_TOP].state, kAvatarPartNone);
}

}  // namespace
