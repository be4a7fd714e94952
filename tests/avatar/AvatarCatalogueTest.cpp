// The avatar service's catalogue on the sample database: the clothes rows read into the clothing
// table, the named looks of "MRV_PNJ" and the bought-clothes queries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "../data/DataTestSupport.h"
#include "avatar/AvatarBrandNames.h"
#include "avatar/AvatarHooks.h"
#include "avatar/GServiceAvatar.h"
#include "bankwriter/BankWriter.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "qvStore/qvStore.h"

namespace {

// Brand lookups compare this spelling exactly; "kestrel" in lower case counts nothing.
constexpr const char* kKestrel = "KESTREL";
// One word per clothing id, where bit n means the item is bought in colour n: 0x0002 at index 274
// is riding boots in colour 1.
uint16_t g_catalogueFlags[4096];
// Borrowed pointer handed out by the player hook. A test points it at a local configuration, so it
// must go back to null before the next test.
AvatarConfiguration* g_cataloguePlayer = nullptr;

// Stands in for the game around the avatar service: bought flags and the player's look come from
// namespace-scope variables, which the captureless lambdas can reach. A test loads the database
// first if it needs rows, then calls Start, then queries the service.
class AvatarCatalogueTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        // The array outlives each test, so flags set by an earlier one would change the bought
        // counts here.
        std::fill(std::begin(g_catalogueFlags), std::end(g_catalogueFlags), uint16_t{0});
        AvatarBoughtFlags flags;
        flags.present = [] { return true; };
        // The mask keeps the index inside the 4096 words; id 4096 would wrap to word 0.
        flags.get = [](uint16_t id) { return g_catalogueFlags[id & 4095]; };
        flags.set = [](uint16_t id, uint16_t value) { g_catalogueFlags[id & 4095] = value; };
        SetAvatarBoughtFlags(flags);
        AvatarHooks hooks;
        // The pointer is read at the time of the call, so a test can set the player long after
        // SetUp.
        hooks.playerConfiguration = [] { return g_cataloguePlayer; };
        SetAvatarHooks(hooks);
    }
    void TearDown() override {
        // A test can stop before Init succeeds, for example when the database fails to load, and
        // then there is no started service to end.
        if (started) {
            GetAvatarService().Term();
        }
        GetDatabaseService().Term();
        // Default-constructed flags and hooks take this fixture's lambdas out of the global state
        // before another fixture runs.
        SetAvatarBoughtFlags(AvatarBoughtFlags{});
        SetAvatarHooks(AvatarHooks{});
        g_cataloguePlayer = nullptr;
        FileServiceTest::TearDown();
    }

    // Builds the database from its text sources, writes it as a folder under the data root and
    // lets the database service read it back. Call it before Start: a service started without a
    // database has an empty catalogue.
    void LoadSampleDatabase() {
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(std::string(MRV_SAMPLE_SOURCES) + "/database", writer, nullptr, &error))
            << error;
        std::filesystem::create_directories(DataRoot() + "DataBase");
        ASSERT_TRUE(writer.WriteFolder(DataRoot() + "DataBase", &error)) << error;
        ASSERT_TRUE(GetDatabaseService().Init(nullptr));
        ASSERT_TRUE(GetDatabaseService().IsLoaded());
    }
    // Writes one bank holding each configuration in tagged form, under an entry named after its
    // preset.
    void WritePnjPresets(const std::vector<std::pair<std::string, AvatarConfiguration>>& presets) {
        BankWriter writer;
        std::vector<std::vector<uint8_t>> keep;
        for (const auto& [name, c] : presets) {
            qvStore store;
            c.SerializeTagged(store);
            // The store lasts for one pass of the loop, so its bytes are copied. When keep grows,
            // the inner vectors are moved and their heap buffers stay put, which keeps the
            // pointers given to Add valid until Build.
            keep.emplace_back(store.data, store.data + store.size);
            writer.Add("Avatar\\CONFIG\\" + name + ".avt", keep.back().data(), keep.back().size(), 0, 0);
        }
        ByteBuffer image;
        ASSERT_TRUE(writer.Build(image));
        Write(DataRoot() + "Avatar/CONFIG/PNJ.bnk", image);
    }
    void Start() {
        ASSERT_TRUE(GetAvatarService().Init(nullptr));
        // Reached only when Init succeeded, since a failed ASSERT returns from the helper;
        // TearDown relies on this.
        started = true;
    }
    // The cast keeps null as null, so an id without a row can be compared with nullptr.
    static const AvatarCatalogueItem* Row(uint16_t id) {
        return static_cast<const AvatarCatalogueItem*>(GetAvatarService().FindClothingItem(id));
    }

    bool started = false;
};

}  // namespace

TEST_F(AvatarCatalogueTest, TheClothesRowsMakeTheClothingTable) {
    LoadSampleDatabase();
    Start();
    int32_t rows = 0;
    GetDatabaseService().GetClothes(&rows);
    const AvatarTable<AvatarCatalogueItem>& table = GetAvatarService().GetClothingTable();
    // The capacity has one slot more than the rows read, skipped row included; with no rows at all
    // it is 1.
    EXPECT_EQ(table.capacity, rows + 1);
    EXPECT_EQ(table.count, rows - 1) << "the row without its valid flag is skipped";
    EXPECT_EQ(Row(2), nullptr);
    // Ids have gaps, as id 2 shows, so the largest id is tracked apart from the count.
    EXPECT_EQ(GetAvatarService().GetLargestClothingId(), 850);

    // Expected fields of one row. Vehicle 0 fits the car set and 2 fits both sets, which the
    // bought counts by set depend on; size 1 on shoes is what makes them large.
    struct Case {
        uint16_t id;
        const char* name;
        const char* label;
        const char* brand;
        int32_t gender, part, length, size, vehicle, colours, value;
        uint8_t common, both;
    };
    const Case cases[] = {
        {0, "M_BLOUSON_KESTREL", "Jacket", kKestrel, 0, AVATAR_PART_TOP, 0, 0, 0, 3, 120, 0, 0},
        {1, "M_TEE_KESTREL", "T-shirt", kKestrel, 0, AVATAR_PART_TOP, 1, 1, 2, 4, 40, 0, 0},
        {85, "W_DRESS_KESTREL", "Dress", kKestrel, 1, AVATAR_PART_TOP, 0, 0, 0, 2, 140, 0, 1},
        {200, "M_SUN_GLASSES_ORLANE", "Sunglasses", "ORLANE", 0, AVATAR_PART_GLASSES, 2, 0, 0, 1, 90, 1, 0},
        {273, "M_HELMET_BLUE_HARE", "Helmet", "BLUE_HARE", 0, AVATAR_PART_HELMET, 0, 0, 1, 8, 150, 1, 0},
        {274, "M_MOTO_BOOT_BLUE_HARE", "Riding boots", "BLUE_HARE", 0, AVATAR_PART_SHOES, 0, 1, 1, 5, 160, 0, 0},
    };
    for (const Case& c : cases) {
        const AvatarCatalogueItem* item = Row(c.id);
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_STREQ(item->GetResourceName(), c.name);
        EXPECT_STREQ(item->GetBankName(), c.name);
        EXPECT_STREQ(item->GetLabel(), c.label);
        EXPECT_STREQ(item->GetBrand(), c.brand);
        EXPECT_STREQ(item->GetSubFolder(), c.brand);
        EXPECT_STREQ(item->GetFolder(), "CLOTHES");
        EXPECT_EQ(item->gender, c.gender) << c.name;
        EXPECT_EQ(item->part, c.part) << c.name;
        EXPECT_EQ(item->length, c.length) << c.name;
        EXPECT_EQ(item->size, c.size) << c.name;
        EXPECT_EQ(item->vehicle, c.vehicle) << c.name;
        EXPECT_EQ(item->GetColourCount(), c.colours) << c.name;
        EXPECT_EQ(item->value, c.value) << c.name;
        EXPECT_EQ(item->common, c.common) << c.name;
        EXPECT_EQ(item->both, c.both) << c.name;
        uint8_t key[kStringFoldKeySize];
        uint8_t expected[kStringFoldKeySize];
        item->GetGeometryKey(key);
        // The geometry key is expected to be the fold key of the resource name, so it can be
        // computed from the name alone.
        qvStringFoldKey8(c.name, expected);
        EXPECT_EQ(std::memcmp(key, expected, sizeof key), 0) << c.name;
    }
}

TEST_F(AvatarCatalogueTest, WithoutTheDatabaseTheCatalogueIsEmpty) {
    // Init must succeed even though no database was loaded.
    Start();
    EXPECT_EQ(GetAvatarService().GetClothingTable().count, 0);
    EXPECT_EQ(GetAvatarService().GetClothingTable().capacity, 1);
    EXPECT_EQ(GetAvatarService().CountBoughtClothesOfBrand(kNoAvatarClothingSet, kKestrel), 0);
    AvatarConfiguration c;
    // A value set by hand would reveal a failed lookup that resets or half fills its output.
    c.SetStyleID(5);
    const AvatarConfiguration before = c;
    EXPECT_FALSE(GetAvatarService().FindStyle("Seller", c));
    EXPECT_EQ(c, before);
}

// A named look: the row's preset, then its six clothes and colours in both sets.
TEST_F(AvatarCatalogueTest, FindStyleDressesTheRowsPresetInItsClothes) {
    LoadSampleDatabase();
    AvatarConfiguration cop;
    cop.SetStyleID(7);
    cop.SetBodyID(0);
    cop.SetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_HAIR, 1125);
    // Hair was set for the car set alone; sharing the common parts gives it to the bike set too,
    // where it is read back below.
    cop.ShareCommonParts();
    // The bank holds this single preset, which is why the lookup of "Seller" fails at the end.
    WritePnjPresets({{"cop_man", cop}});
    Start();

    AvatarConfiguration c;
    ASSERT_TRUE(GetAvatarService().FindStyle("cop_man", c));
    EXPECT_EQ(c.GetStyleID(), 7);
    EXPECT_EQ(c.GetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_HAIR), 1125) << "the preset's own parts stay";
    // None of these parts were set in the preset, so they must come from the database row. Id 0 is
    // a real item, the jacket with three colours, and colour 2 is its last.
    const struct {
        int32_t part;
        uint16_t id;
        uint8_t colour;
    } worn[] = {{AVATAR_PART_TOP, 0, 2},   {AVATAR_PART_BOTTOM, 20, 1},   {AVATAR_PART_SHOES, 35, 0},
                {AVATAR_PART_HANDS, 850, 0}, {AVATAR_PART_GLASSES, 200, 0}, {AVATAR_PART_HELMET, 273, 0}};
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (const auto& w : worn) {
            EXPECT_EQ(c.GetClotheID(set, w.part), w.id) << set << " " << w.part;
            EXPECT_EQ(c.GetColorID(set, w.part), w.colour) << set << " " << w.part;
        }
    }

    AvatarConfiguration untouched;
    untouched.SetStyleID(3);
    const AvatarConfiguration before = untouched;
    EXPECT_FALSE(GetAvatarService().FindStyle("Nobody", untouched));
    EXPECT_FALSE(GetAvatarService().FindStyle("COP_MAN", untouched)) << "names are compared exactly";
    EXPECT_EQ(untouched, before);
    EXPECT_FALSE(GetAvatarService().FindStyle("Seller", untouched)) << "its preset is not in the PNJ bank";
}

// The least an owner needs for a model to be dressed: it returns a model it does not own and
// ignores body, skin and face calls. The clothes under test go straight to ApplyClothesSet.
class ShoesOwner : public CAvatarOwner {
public:
    explicit ShoesOwner(CAvatarModel* m) : model(m) {}
    CAvatarModel* GetAvatarModel() override { return model; }
    void BuildConfiguration(AvatarConfiguration& out) override { out = AvatarConfiguration{}; }
    const void* GetBodyResource() const override { return nullptr; }
    void InstallBody(const void*) override {}
    void SetSkin(const AvatarSkinEntry*) override {}
    void SetFaceParameter(int32_t, uint8_t) override {}
    void SetFaceChanged() override {}
    CAvatarModel* model;
};

// Large shoes: the catalogue row of the shoes of the set the model shows.
TEST_F(AvatarCatalogueTest, LargeShoesAreThoseOfTheSetShown) {
    LoadSampleDatabase();
    Start();
    GServiceAvatar& service = GetAvatarService();
    // The model belongs to the service's pool, so the service must be started first.
    CAvatarModel& model = service.GetModelPool().models[0];
    ShoesOwner owner(&model);
    AvatarConfiguration c = service.GetDefaultConfiguration(kAvatarMale);
    c.SetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_SHOES, 112);   // small trainers
    c.SetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_SHOES, 274);  // large riding boots
    EXPECT_FALSE(service.HasLargeShoes(owner)) << "no set shown";
    model.ApplyClothesSet(service, owner, c, AVATAR_CLOTHE_SET_CAR, false);
    EXPECT_FALSE(service.HasLargeShoes(owner));
    // The configuration is the same as in the call before; only the set shown changes, from shoes
    // 112 to 274, and with it the answer.
    model.ApplyClothesSet(service, owner, c, AVATAR_CLOTHE_SET_BIKE, false);
    EXPECT_TRUE(service.HasLargeShoes(owner));
    c.SetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_SHOES, 35);  // trainers of the large size
    model.ApplyClothesSet(service, owner, c, AVATAR_CLOTHE_SET_BIKE, false);
    EXPECT_TRUE(service.HasLargeShoes(owner));
    c.SetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_SHOES, 1132);
    model.ApplyClothesSet(service, owner, c, AVATAR_CLOTHE_SET_BIKE, false);
    EXPECT_FALSE(service.HasLargeShoes(owner)) << "an id without a catalogue row";
    // Drops the look applied above while the service is still running, ahead of Term in TearDown.
    model.ReleaseLook();
}

TEST_F(AvatarCatalogueTest, BoughtClothesAreCountedByBrandSetAndColour) {
    LoadSampleDatabase();
    Start();
    GServiceAvatar& service = GetAvatarService();
    EXPECT_EQ(service.CountBoughtClothesOfBrand(kNoAvatarClothingSet, kKestrel), 0);
    // Colours are added up, not items: the jacket gives 3 and the T-shirt 4.
    EXPECT_EQ(service.CountClothingColours(kAvatarMale, kKestrel), 3 + 4 + 2 + 1);
    EXPECT_EQ(service.CountClothingColours(kAvatarFemale, kKestrel), 3 + 2 + 1 + 1);
    EXPECT_EQ(service.CountBoughtClothingColours(kAvatarMale, kKestrel), 0);

    g_catalogueFlags[0] = 0x0001;  // the jacket in colour 0 only
    g_catalogueFlags[1] = 0xFFFF;  // the T-shirt (car and bike) in every colour
    g_catalogueFlags[274] = 0x0002;
    // An item counts once however many colours are bought. Jacket and T-shirt make 2 for the car;
    // only the T-shirt also fits the bike.
    EXPECT_EQ(service.CountBoughtClothesOfBrand(AVATAR_CLOTHE_SET_CAR, kKestrel), 2);
    EXPECT_EQ(service.CountBoughtClothesOfBrand(AVATAR_CLOTHE_SET_BIKE, kKestrel), 1);
    EXPECT_EQ(service.CountBoughtClothesOfBrand(kNoAvatarClothingSet, "BLUE_HARE"), 1);
    EXPECT_EQ(service.CountBoughtClothesOfBrand(kNoAvatarClothingSet, "kestrel"), 0) << "brands are compared exactly";
    // The T-shirt's word has sixteen bits set but adds just its 4 existing colours; the jacket
    // adds 1 for bit 0.
    EXPECT_EQ(service.CountBoughtClothingColours(kAvatarMale, kKestrel), 1 + 4);

    // Marking the player's look: each worn catalogue item in its colour, in both sets.
    AvatarConfiguration player = service.GetDefaultConfiguration(kAvatarMale);
    player.SetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_BOTTOM, 20);
    player.SetColorID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_BOTTOM, 1);
    player.SetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_TOP, 277);
    player.SetColorID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_TOP, 4);
    player.SetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_BOTTOM, 1132);  // not in the catalogue
    // The hook now returns this local, which has to stay alive through MarkClothesBought.
    g_cataloguePlayer = &player;
    service.MarkClothesBought();
    // The bit marked is 1 shifted by the colour worn: colour 1 gives 0x0002, and colour 4 on item
    // 277 gives 0x0010.
    EXPECT_EQ(g_catalogueFlags[20], 0x0002);
    EXPECT_EQ(g_catalogueFlags[277], 0x0010);
    EXPECT_EQ(g_catalogueFlags[1132], 0);
    EXPECT_EQ(g_catalogueFlags[0], 0x0001) << "already bought in the colour worn";
}
