// The avatar items, their filters and bought flags, the item texts, and the service's built-in tables
// with the two default configurations.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "avatar/AvatarBrandNames.h"
#include "avatar/GServiceAvatar.h"

namespace {

// Checks the avatar data from item texts up to whole outfits. The parser test needs no state,
// while the service tests share a fixture that builds the tables and then the default
// configurations before each test. The filter tests fill small tables of their own and walk them
// with CFilteredList. The bought tests put global flag words behind the callbacks that items ask
// for ownership, and the last of these joins both halves by filtering a table on what is bought.
TEST(AvatarTablesTest, ItemTextsAreReadExactly) {
    // Matching is by exact text and case: "male" and "LARGE" fall to the same value as unknown
    // text. The spelling is part of the data too, since NO_LENGHT gives 2 while NO_LENGTH drops to
    // 3. PART_TOP and PART_BOTH share 3, and PART_HAT gives the same 9 as the unrecognised
    // "part_top".
    const struct Case {
        int32_t (*parse)(const char*);
        const char* text;
        int32_t value;
    } cases[] = {
        {ParseGender, "Male", 0},          {ParseGender, "Female", 1},        {ParseGender, "male", 2},
        {ParseGender, nullptr, 2},         {ParseSize, "Small", 0},           {ParseSize, "Large", 1},
        {ParseSize, "LARGE", 2},           {ParseVehicle, "Car", 0},          {ParseVehicle, "Bike", 1},
        {ParseVehicle, "Mixte", 2},        {ParseVehicle, "Both", 3},         {ParseLength, "LONG_CLOTHE", 0},
        {ParseLength, "SHORT_CLOTHE", 1},  {ParseLength, "NO_LENGHT", 2},     {ParseLength, "NO_LENGTH", 3},
        {ParsePart, "PART_HAIR", 0},       {ParsePart, "PART_TOP", 3},        {ParsePart, "PART_BOTH", 3},
        {ParsePart, "PART_HELMET", 8},     {ParsePart, "PART_HAT", 9},        {ParsePart, "part_top", 9},
        {ParseSeatBeltKind, "2", 0},       {ParseSeatBeltKind, "3P", 1},      {ParseSeatBeltKind, "4", 2},
        {ParseSeatBeltKind, "5P", 3},      {ParseSeatBeltKind, "", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.parse(c.text), c.value) << (c.text ? c.text : "(null)");
    }
    EXPECT_STREQ(GetBrandKey(kAvatarBrands[0].folder), "Brand00");
    EXPECT_STREQ(GetBrandKey(kAvatarBrands[7].folder), "Brand07");
    // The common folder belongs to no brand, and its key is the text "none", not a null pointer.
    EXPECT_STREQ(GetBrandKey("COMMON"), "none");
    EXPECT_TRUE(IsNoItemName("NO_MESH"));
    EXPECT_TRUE(IsNoItemName("W_NO_GLASSES"));
    EXPECT_FALSE(IsNoItemName("W_NO_HAIR")) << "women always have hair";
    // The sweep also covers the neighbours of the four special ids, such as 496, 498, 910, 912,
    // 915 and 918, so a test written as a range instead of single ids would fail here.
    for (uint16_t id = 490; id < 930; ++id) {
        EXPECT_EQ(IsSpecialClothingId(id), id == 497 || id == 911 || id == 916 || id == 917) << id;
    }
}

class AvatarServiceTables : public ::testing::Test {
protected:
    void SetUp() override {
        service.BuildCommonClothingTable();
        service.BuildBodyTable();
        service.BuildLodBodyTable();
        service.BuildStyleTable();
        service.BuildSkinTable();
        service.BuildSeatBeltTable();
        service.BuildEyeTable();
        // Built last, after the tables whose rows its ids name: the woman's style 8 and skin 20,
        // for example, are rows of the style and skin tables.
        service.BuildDefaultConfigurations();
    }
    GServiceAvatar service;
};

TEST_F(AvatarServiceTables, TheBuiltInTablesHoldTheirRows) {
    EXPECT_EQ(service.GetCommonClothingTable().count, 26);
    const AvatarBodyEntry& man = *service.GetBodyTable().At(0);
    EXPECT_STREQ(man.name, "MAN_BODY");
    EXPECT_EQ(man.gender, 0);
    // The two body tables run in opposite gender order: row 0 is the man in the full table but the
    // woman in the LOD table. A row index from one must not be used in the other.
    const AvatarBodyEntry& womanLod = *service.GetLodBodyTable().At(0);
    EXPECT_STREQ(womanLod.name, "WOMAN_LOD");
    EXPECT_EQ(womanLod.gender, 1);
    EXPECT_EQ(service.GetLodBodyTable().At(1)->gender, 0);

    const AvatarTable<AvatarStyleEntry>& styles = service.GetStyleTable();
    ASSERT_EQ(styles.count, 12);
    // The ids rise by 1000000 a row up to row 8 and then go on from 53675823, so no single step
    // gives them all and they are listed in full.
    const uint64_t names[12] = {54575823, 55575823, 56575823, 57575823, 58575823, 59575823,
                                60575823, 61575823, 62575823, 53675823, 54675823, 55675823};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(styles.At(i)->id, i);
        // Rows 0 to 7 are of kind 0 and rows 8 to 11 of kind 1, which makes 8 the first style of
        // the second kind.
        EXPECT_EQ(styles.At(i)->kind, i < 8 ? 0 : 1) << i;
        EXPECT_EQ(styles.At(i)->nameId, names[i]) << i;
    }

    const AvatarTable<AvatarSkinEntry>& skins = service.GetSkinTable();
    ASSERT_EQ(skins.count, 40);
    // Each gender has 20 rows, and a climbs through them in steps of 0.05263158, about 1/19. Row 7
    // gives about 0.368 and row 19 about 1. The second gender's ramp is scaled by 0.86, so row 39,
    // its step 19, ends at about 0.86.
    const struct {
        int32_t index, gender;
        float a;
    } skinCases[] = {{0, 0, 0.0f}, {19, 0, 0.99999999f}, {20, 1, 0.0f}, {39, 1, 19 * 0.05263158f * 0.86f}, {7, 0, 7 * 0.05263158f}};
    for (const auto& c : skinCases) {
        const AvatarSkinEntry& e = *skins.At(c.index);
        EXPECT_EQ(e.id, c.index);
        EXPECT_EQ(e.gender, c.gender);
        EXPECT_NEAR(e.value[1], c.a, 1e-6f) << c.index;
        // The first value is the mean of a squared and a, the third the mean of a and its root.
        // For row 39, with a at 0.86, that is about 0.800 and 0.894, one on each side of a.
        EXPECT_NEAR(e.value[0], (c.a * c.a + c.a) / 2, 1e-6f) << c.index;
        EXPECT_NEAR(e.value[2], (std::sqrt(c.a) + c.a) / 2, 1e-6f) << c.index;
        // Compared exactly, as the fourth value repeats the third and is not a separate result.
        EXPECT_EQ(e.value[3], e.value[2]);
    }

    const AvatarTable<AvatarEyeEntry>& eyes = service.GetEyeTable();
    ASSERT_EQ(eyes.count, 16);
    // Rows come in pairs that share a name and a texture position: the first has the lower id and
    // kind 0, the second that id plus 8 and kind 1. A row number is therefore not an id; row 3
    // holds id 9.
    const struct {
        uint16_t id;
        int32_t kind, name;
        float u, v;
    } eyeRows[8] = {{0, 0, 0, 0.0f, 0.0f},  {8, 1, 0, 0.0f, 0.0f},  {1, 0, 1, 0.0f, 0.5f},  {9, 1, 1, 0.0f, 0.5f},
                    {2, 0, 2, 0.25f, 0.0f}, {10, 1, 2, 0.25f, 0.0f}, {3, 0, 3, 0.25f, 0.5f}, {11, 1, 3, 0.25f, 0.5f}};
    for (int32_t i = 0; i < 8; ++i) {
        const AvatarEyeEntry& e = *eyes.At(i);
        EXPECT_EQ(e.id, eyeRows[i].id) << i;
        EXPECT_EQ(e.kind, eyeRows[i].kind) << i;
        // Each name is 1000 above the one before, so name 3 is 55859 + 3000 = 58859.
        EXPECT_EQ(e.nameId, 55859u + 1000u * static_cast<uint32_t>(eyeRows[i].name)) << i;
        // Exact comparison works for u and v because quarters and halves have exact float values.
        EXPECT_EQ(e.u, eyeRows[i].u) << i;
        EXPECT_EQ(e.v, eyeRows[i].v) << i;
    }
    // The last row closes the pattern: the eighth pair holds ids 7 and 15, and u has moved on by
    // 0.25 for every two pairs, to 0.75.
    EXPECT_EQ(eyes.At(15)->id, 15);
    EXPECT_EQ(eyes.At(15)->u, 0.75f);
}

TEST_F(AvatarServiceTables, TheDefaultsWearTheFirstFittingCommonItems) {
    const AvatarConfiguration& man = service.GetDefaultConfiguration(kAvatarMale);
    const std::map<int32_t, uint16_t> carSet = {{AVATAR_PART_HAIR, 1125},   {AVATAR_PART_PILOSITY, 1132},
                                                {AVATAR_PART_EYEBROWS, 1145}, {AVATAR_PART_TOP, 0},
                                                {AVATAR_PART_BOTTOM, 20},   {AVATAR_PART_HANDS, 850},
                                                {AVATAR_PART_SHOES, 35},    {AVATAR_PART_GLASSES, 200},
                                                {AVATAR_PART_HELMET, 273}};
    // Differs from the car set in top, bottom, hands and shoes only; the other five parts have the
    // same ids in both sets.
    const std::map<int32_t, uint16_t> bikeSet = {{AVATAR_PART_HAIR, 1125},   {AVATAR_PART_PILOSITY, 1132},
                                                 {AVATAR_PART_EYEBROWS, 1145}, {AVATAR_PART_TOP, 277},
                                                 {AVATAR_PART_BOTTOM, 275},  {AVATAR_PART_HANDS, 276},
                                                 {AVATAR_PART_SHOES, 274},   {AVATAR_PART_GLASSES, 200},
                                                 {AVATAR_PART_HELMET, 273}};
    for (const auto& [part, id] : carSet) {
        EXPECT_EQ(man.GetClotheID(AVATAR_CLOTHE_SET_CAR, part), id) << "car " << part;
    }
    for (const auto& [part, id] : bikeSet) {
        EXPECT_EQ(man.GetClotheID(AVATAR_CLOTHE_SET_BIKE, part), id) << "bike " << part;
    }
    // The ids are joined with OR, so the result is 0 only if all four are 0.
    EXPECT_EQ(man.GetStyleID() | man.GetBodyID() | man.GetSkinID() | man.GetEyeID(), 0);
    for (int32_t i = 0; i < kAvatarFaceParamCount; ++i) {
        EXPECT_EQ(man.GetFaceParam(i), 8);
    }
    const AvatarConfiguration& woman = service.GetDefaultConfiguration(kAvatarFemale);
    // The woman takes the first row of her kind in each table: style 8 and skin 20 open the second
    // group of their tables, and eye 8 is the id found in row 1 of the eye table.
    EXPECT_EQ(woman.GetStyleID(), 8);
    EXPECT_EQ(woman.GetBodyID(), 1);
    EXPECT_EQ(woman.GetSkinID(), 20);
    EXPECT_EQ(woman.GetEyeID(), 8);
    EXPECT_EQ(woman.GetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_HAIR), 1127);
    EXPECT_EQ(woman.GetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP), 84);
    EXPECT_EQ(woman.GetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_GLASSES), 520) << "glasses come from the car set";
    EXPECT_EQ(woman.GetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_HELMET), 350) << "the helmet from the bike set";
    // Without an argument the service gives the man's configuration.
    EXPECT_TRUE(service.GetDefaultConfiguration() == man);
}

// All four values must match for a belt to be found. The variant alone can pick another row with
// the same resource: size 0, gender 1 and kind 0 give id 0 for variant 1 and id 3 for variant 0.
// An unmatched kind or size gives null.
TEST_F(AvatarServiceTables, SeatBeltsAreFoundByVariantSizeGenderAndKind) {
    EXPECT_EQ(service.GetSeatBeltTable().count, 24);
    EXPECT_EQ(service.GetSeatBeltTable().capacity, 40);
    const struct {
        uint8_t variant;
        int32_t size, gender, kind;
        int32_t id;  // -1: none
        const char* resource;
    } cases[] = {
        {1, 0, 1, 1, 1, "W_BELT_3SP_COMMON"}, {1, 0, 1, 0, 0, "W_BELT_2Sx_COMMON"}, {0, 0, 1, 0, 3, "W_BELT_2Sx_COMMON"},
        {0, 1, 0, 1, 22, "M_BELT_3LD_COMMON"}, {1, 1, 0, 2, 20, "M_BELT_4Lx_COMMON"}, {1, 0, 1, 3, -1, nullptr},
        {1, 2, 0, 0, -1, nullptr},
    };
    for (const auto& c : cases) {
        const AvatarSeatBeltItem* belt = service.FindSeatBelt(c.variant, c.size, c.gender, c.kind);
        // The rows with no belt stop here, because the checks below read through the pointer.
        if (c.id < 0) {
            EXPECT_EQ(belt, nullptr) << c.kind;
            continue;
        }
        ASSERT_NE(belt, nullptr) << c.id;
        EXPECT_EQ(belt->id, c.id);
        EXPECT_STREQ(belt->GetResourceName(), c.resource);
        EXPECT_STREQ(belt->GetBankName(), "DEFAULT_BELTS");
        EXPECT_STREQ(belt->GetSubFolder(), "BELTS");
        EXPECT_STREQ(belt->GetLabel(), "BELT");
        EXPECT_EQ(belt->GetBrand(), nullptr);
        EXPECT_TRUE(belt->IsCommon());
        uint8_t key[kStringFoldKeySize], expected[kStringFoldKeySize];
        belt->GetGeometryKey(key);
        // The geometry key is the fold of the resource name alone, so belts that share a resource
        // also share a key.
        qvStringFoldKey8(c.resource, expected);
        EXPECT_EQ(std::memcmp(key, expected, sizeof key), 0);
    }
    // A service whose tables were not built answers with null, so a lookup before the build finds
    // nothing.
    GServiceAvatar empty;
    EXPECT_EQ(empty.FindSeatBelt(1, 0, 1, 1), nullptr);
}

// A table of fixed items for the filters: (gender, part, vehicle) per row.
AvatarTable<AvatarFixedItem> FilterTable(std::initializer_list<std::array<int32_t, 3>> rows) {
    AvatarTable<AvatarFixedItem> table(static_cast<int32_t>(rows.size()));
    uint16_t id = 0;
    for (const auto& r : rows) {
        // A row is given as gender, part, vehicle, but the record takes the vehicle before the
        // part, hence r[2] ahead of r[1]. The id is the row number, which lets the tests name
        // matches by position.
        AvatarFixedItemRecord record{"ITEM", id++, "COMMON", "ITEM", r[0], r[2], 0, r[1], 1, 0, 1};
        table.Append(AvatarFixedItem(record));
    }
    return table;
}

TEST(AvatarFilterTest, VehicleTwoTakesEveryItemAndAnItemOfBothSuitsEveryVehicle) {
    // ids 0..5: car, bike, both, another part, female, car
    const AvatarTable<AvatarFixedItem> table = FilterTable({{0, 3, 0}, {0, 3, 1}, {0, 3, 2}, {0, 4, 0}, {1, 3, 0}, {0, 3, 0}});
    // Id 3 always drops out by its part and id 4 by its gender. Asking for a car keeps 0 and 5 and
    // also 2, which suits both; asking for a bike leaves 1 and 2.
    const struct {
        int32_t vehicle;
        std::vector<int32_t> ids;
    } cases[] = {{kAvatarVehicleBoth, {0, 1, 2, 5}}, {kAvatarVehicleCar, {0, 2, 5}}, {kAvatarVehicleBike, {1, 2}}};
    for (const auto& c : cases) {
        AvatarFilterCriteria criteria;
        criteria.kind = AvatarFilterKind::kGenderPartVehicle;
        criteria.gender = kAvatarMale;
        criteria.part = AVATAR_PART_TOP;
        criteria.vehicle = c.vehicle;
        CFilteredList<AvatarFixedItem> list(&table, criteria);
        std::vector<int32_t> seen;
        for (list.First(); !list.IsPastEnd(); list.Next()) {
            seen.push_back(list.Current()->id);
        }
        EXPECT_EQ(seen, c.ids) << c.vehicle;
        // Without a cyclic filter, stepping back from the first match leaves the cursor there and
        // does not move it before the table.
        list.First();
        list.Prev();
        EXPECT_EQ(list.cursor, list.firstMatch) << "before the first stays on the first";
    }
}

TEST(AvatarFilterTest, AnEmptyTableIsPastTheEndAndACyclicFilterWraps) {
    // The table has room for one item but holds none, so the walk must go by the count and not by
    // the capacity.
    AvatarTable<AvatarFixedItem> empty(1);
    CFilteredList<AvatarFixedItem> none(&empty, {});
    none.First();
    EXPECT_EQ(none.firstMatch, -1);
    EXPECT_EQ(none.lastMatch, -1);
    EXPECT_TRUE(none.IsPastEnd());
    EXPECT_EQ(none.Current(), nullptr);

    // The matches are rows 1 and 3, with other parts at both ends, so wrapping has to go to the
    // first and last match and not to the first and last row.
    const AvatarTable<AvatarFixedItem> table = FilterTable({{0, 4, 0}, {0, 3, 0}, {0, 4, 0}, {0, 3, 2}, {0, 4, 0}});
    AvatarFilterCriteria criteria;
    criteria.kind = AvatarFilterKind::kCyclic;
    criteria.part = AVATAR_PART_TOP;
    criteria.vehicle = kAvatarVehicleCar;
    CFilteredList<AvatarFixedItem> cyclic(&table, criteria);
    cyclic.First();
    EXPECT_EQ(cyclic.Current()->id, 1);
    cyclic.Next();
    EXPECT_EQ(cyclic.Current()->id, 3);
    cyclic.Next();
    EXPECT_EQ(cyclic.Current()->id, 1) << "past the last match back to the first";
    // Since the cursor wraps, a loop that runs until IsPastEnd would not finish on this list.
    EXPECT_FALSE(cyclic.IsPastEnd());
    cyclic.Prev();
    EXPECT_EQ(cyclic.Current()->id, 3) << "before the first to the last";
}

// The player's flag words for the bought tests.
uint16_t g_flags[2048];
// What the first callback answers; turning it off stands for having no player data while the flag
// words keep their contents.
bool g_havePlayer = true;

class AvatarBoughtTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::fill(std::begin(g_flags), std::end(g_flags), 0);
        g_havePlayer = true;
        // The callbacks reach the words through globals and so capture nothing. The remainder
        // keeps the index inside the array, which means ids 2048 apart share a word.
        SetAvatarBoughtFlags({[] { return g_havePlayer; }, [](uint16_t id) { return g_flags[id % 2048]; },
                              [](uint16_t id, uint16_t f) { g_flags[id % 2048] = f; }});
    }
    // Installs an empty set again, so that later tests do not read these words.
    void TearDown() override { SetAvatarBoughtFlags({}); }
};

// A catalogue-like item: bought as the player's flags say.
class FlaggedItem : public AvatarFixedItem {
public:
    // Declaring the constructor below takes away the implicit default one, so it is asked for
    // here.
    FlaggedItem() = default;
    explicit FlaggedItem(uint16_t itemId) { id = itemId; }
    // Goes past AvatarFixedItem, whose items are always owned, to the base that reads the flag
    // words.
    bool IsBought() const override { return AvatarClothingItem::IsBought(); }
    bool IsColourBought(int32_t colour) const override { return AvatarClothingItem::IsColourBought(colour); }
};

TEST_F(AvatarBoughtTest, FlagWordsSayWhichColoursAreBought) {
    FlaggedItem item(42);
    EXPECT_FALSE(item.IsBought());
    // Each colour has one bit, and any set bit makes the item bought. Colour 5 adds 1 << 5 = 0x20
    // to the 0x01 here, giving 0x21, and marking the whole item sets all sixteen bits.
    g_flags[42] = 0x0001;
    EXPECT_TRUE(item.IsBought());
    EXPECT_TRUE(item.IsColourBought(0));
    EXPECT_FALSE(item.IsColourBought(1));
    MarkColourBought(item, 5);
    EXPECT_EQ(g_flags[42], 0x0021);
    MarkBought(item);
    EXPECT_EQ(g_flags[42], 0xFFFF);
    EXPECT_TRUE(item.IsColourBought(15));

    // The word of item 42 is still 0xFFFF, so the refusal below can come only from the missing
    // player.
    g_havePlayer = false;
    EXPECT_FALSE(item.IsBought()) << "no player data: nothing is bought";
    // Item 7 is used because its word is still 0, where any write would show.
    MarkColourBought(FlaggedItem(7), 1);
    MarkBought(FlaggedItem(7));
    EXPECT_EQ(g_flags[7], 0) << "no player data: the markers do nothing";

    // Runs while there is still no player, which shows that owning a built-in item does not depend
    // on player data.
    AvatarFixedItem fixed(kAvatarCommonClothing[4]);
    EXPECT_TRUE(fixed.IsBought()) << "a built-in item is always owned";
    EXPECT_STREQ(fixed.GetFolder(), "CLOTHES");
    EXPECT_STREQ(fixed.GetSubFolder(), kAvatarBrands[0].folder);
    EXPECT_EQ(fixed.GetColourCount(), 3);

    // The bought filter below asks the same callbacks and would match nothing without a player.
    g_havePlayer = true;
    AvatarFilterCriteria criteria;
    criteria.kind = AvatarFilterKind::kBought;
    criteria.part = AVATAR_PART_TOP;
    AvatarTable<FlaggedItem> table(3);
    for (uint16_t id : {10, 11, 12}) {
        FlaggedItem f(id);
        f.gender = kAvatarMale;
        f.part = AVATAR_PART_TOP;
        f.vehicle = kAvatarVehicleCar;
        table.Append(f);
    }
    // Only colour 2 of item 11 is bought, which is enough for the filter; items 10 and 12 keep a
    // word of 0 and are passed over.
    g_flags[11] = 0x0004;
    CFilteredList<FlaggedItem> bought(&table, criteria);
    bought.First();
    ASSERT_NE(bought.Current(), nullptr);
    EXPECT_EQ(bought.Current()->id, 11);
    bought.Next();
    EXPECT_TRUE(bought.IsPastEnd());
}

}  // namespace
