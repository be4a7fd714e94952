// The spot table and the sectors' spot sets: ids, the ".SPT" reader, the lookups, the challenge
// codes, availability, the seven sets and their marker actors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GameModeNames.h"
#include "support/TestLog.h"
#include "world/CSpot.h"
#include "world/SpotHooks.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

// Fixture for the table tests. Each test builds a table entry in memory with Table, often patches
// bytes in it, installs it into the static CSpotTable and checks the lookups. Table, hooks and
// actor host are global state, so they are reset on both sides of every test.
class SpotTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        CSpotTable::Clear();
        SetSpotHooks(SpotHooks{});
        SetSpotActorHost(nullptr);
    }
    void TearDown() override {
        CSpotTable::Clear();
        SetSpotHooks(SpotHooks{});
        SetSpotActorHost(nullptr);
    }
    ByteBuffer Table(const std::vector<SpotSpec>& spots) {
        ByteBuffer b;
        std::string error;
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(BuildSpotTable(spots, b, &error)) << error;
        return b;
    }
    // The bank gets the spot's own name, which lets the lookup test check that a found record is
    // the right one.
    static SpotSpec Spot(const char* name, uint8_t type, uint8_t subType = 0) {
        SpotSpec s;
        s.name = name;
        s.bankName = name;
        s.type = type;
        s.subType = subType;
        return s;
    }
};

// The first character is the lowest byte: "ABCD" gives 0x44434241, with 'A' (0x41) at the bottom
// and 'D' (0x44) on top. Zero stands for no spot and is the result for an empty, null or overlong
// name.
TEST_F(SpotTableTest, MakeIdPacksUpToEightBytesLowFirst) {
    struct Case {
        const char* name;
        uint64_t id;
    } cases[] = {
        {"A", 0x41},
        {"ABCD", 0x44434241},
        {"ABCDE", 0x4544434241},
        {"HOUSE_01", 0x31305F4553554F48},
        {"", 0},
        {"NINECHARS", 0},  // a longer name names no spot
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSpot::MakeId(c.name), c.id) << (c.name ? c.name : "(null)");
    }
    // Room for eight characters and the terminator. "SHOP_1" fills six bytes of the id, and the
    // zero bytes above them must not show up in the name.
    char back[9];
    CSpot::IdToName(CSpot::MakeId("SHOP_1"), back);
    EXPECT_STREQ(back, "SHOP_1");
}

// Each case overwrites one byte of a good entry: the magic starts at 0, the version at 4, the kind
// at 8 and the chunk tag at 16. The first case writes the byte that is already there, as a
// control.
TEST_F(SpotTableTest, InstallAcceptsOnlyVersionOneKindsSixOrSevenAndTheChunkTag) {
    const ByteBuffer good = Table({Spot("SHOP", 1), Spot("HOME", 0)});
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        bool accepted;
    } cases[] = {
        {"as written", 0, '.', true},         {"magic", 0, 'X', false},  {"version 2", 4, 2, false},
        {"version 0", 4, 0, false},           {"kind 7", 8, 7, true},    {"kind 5", 8, 5, false},
        {"kind 8", 8, 8, false},              {"chunk tag", 16, 'X', false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that patches do not add up.
        ByteBuffer b = good;
        b[c.at] = c.value;
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_EQ(CSpotTable::Install(b.data(), static_cast<uint32_t>(b.size())), c.accepted) << c.what;
        // A refusal also drops the table installed before it: the magic case follows an accepted
        // one and must count 0, not 2.
        EXPECT_EQ(CSpotTable::GetCount(), c.accepted ? 2 : 0) << c.what;
        // The log speaks up on a refusal and stays quiet on success.
        EXPECT_EQ(log.channel.Contains("CSpotTable::Install"), !c.accepted) << c.what;
    }
}

TEST_F(SpotTableTest, InstallRefusesARecordWhosePositionIsNotFinite) {
    const ByteBuffer good = Table({Spot("A", 1), Spot("B", 1)});
    // Not a number and both infinities, as a check for one of them would let the others through.
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    // The second record's position: x, y and z at 16, 20 and 24 of its 64 bytes after the 32-byte header.
    for (size_t field = 0; field < 3; ++field) {
        for (float value : bad) {
            ByteBuffer b = good;
            // For x this is byte 32 + 64 + 16 = 112, for y 116 and for z 120. The bytes are copied
            // because the buffer holds no float objects.
            std::memcpy(&b[32 + 64 + 16 + 4 * field], &value, 4);
            ScopedLogCapture log(g_gameLibrary);
            EXPECT_FALSE(CSpotTable::Install(b.data(), static_cast<uint32_t>(b.size()))) << field << " " << value;
            // One bad record refuses the whole table, the good first record included.
            EXPECT_EQ(CSpotTable::GetCount(), 0) << field << " " << value;
            EXPECT_TRUE(log.channel.Contains("position")) << field << " " << value;
        }
    }
    // The unpatched entry goes in, so the refusals above come from the patched values alone.
    ASSERT_TRUE(CSpotTable::Install(good.data(), static_cast<uint32_t>(good.size())));
    EXPECT_EQ(CSpotTable::GetCount(), 2);
}

TEST_F(SpotTableTest, RefusedDataLeavesNoStaleRecordsAndCountsAreBoundedByTheEntry) {
    ByteBuffer b = Table({Spot("A", 1), Spot("B", 1), Spot("C", 1)});
    ASSERT_TRUE(CSpotTable::Install(b.data(), static_cast<uint32_t>(b.size())));
    ASSERT_EQ(CSpotTable::GetCount(), 3);
    {
        ScopedLogCapture log(g_gameLibrary);
        // The table of three from above is still installed here; the checks after this block show
        // that a refusal empties it.
        EXPECT_FALSE(CSpotTable::Install(b.data(), 20));  // shorter than a header
        EXPECT_FALSE(CSpotTable::Install(nullptr, 0));
    }
    EXPECT_EQ(CSpotTable::GetCount(), 0);
    EXPECT_EQ(CSpotTable::FindByName("A"), nullptr);

    // The chunk claims a thousand records; the entry holds two and a half.
    b[20] = 0x10;
    // Low byte first, the size reads 0xFA10 = 64016, which is 1000 records of 64 bytes and the
    // chunk's own 16-byte header.
    b[21] = 0xFA;
    // The entry ends at byte 192: (192 - 32) / 64 = 2.5, so two whole records count and the half
    // one is dropped.
    ASSERT_TRUE(CSpotTable::Install(b.data(), 32 + 64 * 2 + 32));
    EXPECT_EQ(CSpotTable::GetCount(), 2);
    // A chunk size under its own header holds nothing.
    b[20] = 8;
    b[21] = 0;
    // Accepted as an empty table, not refused. The size 8 is less than the 16-byte chunk header,
    // so an unchecked unsigned subtraction would wrap to a huge count.
    ASSERT_TRUE(CSpotTable::Install(b.data(), static_cast<uint32_t>(b.size())));
    EXPECT_EQ(CSpotTable::GetCount(), 0);
}

TEST_F(SpotTableTest, FindIndexHalvesOverTheSortedIds) {
    // The smallest table, searched for an id above its only record (OTHER, with five characters)
    // and for one below it (A).
    const ByteBuffer one = Table({Spot("ONLY", 1)});
    ASSERT_TRUE(CSpotTable::Install(one.data(), static_cast<uint32_t>(one.size())));
    EXPECT_EQ(CSpotTable::FindIndex(CSpot::MakeId("ONLY")), 0);
    EXPECT_EQ(CSpotTable::FindIndex(CSpot::MakeId("OTHER")), -1);
    EXPECT_EQ(CSpotTable::FindIndex(CSpot::MakeId("A")), -1);

    std::vector<SpotSpec> many;
    // Names of mixed length, not in id order. As numbers the ids run "_", "m", "Z9", "AA", "CLUB",
    // "SHOP_1", "HOUSE_01", "HOUSE_02": "Z9" is 0x395A and comes before "AA" with 0x4141. The
    // halving search works only on records in that order.
    const char* names[] = {"Z9", "AA", "HOUSE_01", "HOUSE_02", "SHOP_1", "m", "CLUB", "_"};
    for (const char* n : names) {
        many.push_back(Spot(n, 2));
    }
    const ByteBuffer b = Table(many);
    ASSERT_TRUE(CSpotTable::Install(b.data(), static_cast<uint32_t>(b.size())));
    ASSERT_EQ(CSpotTable::GetCount(), 8);
    for (const char* n : names) {
        const CSpot* s = CSpotTable::FindByName(n);
        ASSERT_NE(s, nullptr) << n;
        EXPECT_EQ(s->id, CSpot::MakeId(n));
        EXPECT_STREQ(s->bankName, n);
    }
    // Its id is higher than every id in the table, so the search runs out at the upper end.
    EXPECT_EQ(CSpotTable::FindByName("HOUSE_03"), nullptr);
    EXPECT_EQ(CSpotTable::FindByName("HOUSE_011"), nullptr);  // nine characters
    CSpotTable::Clear();
    // An empty table must answer as well, without touching a record.
    EXPECT_EQ(CSpotTable::FindIndex(CSpot::MakeId("AA")), -1);
}

TEST_F(SpotTableTest, RecordsDecodeFieldByField) {
    SpotSpec s = Spot("RACE_7", 7, 0x35);
    // These floats have exact binary forms, so the checks below can compare with plain equality.
    s.x = 100.5f;
    s.y = -2.0f;
    s.z = 7000.25f;
    s.level = 4;
    s.vehicles = 2;
    s.vehicleIds[0] = 11;
    // The top bit is set, so a signed or narrower read would show. Index 1 is skipped, so the ids
    // have to land in their own places.
    s.vehicleIds[2] = 0xDEADBEEF;
    s.restriction = 4;
    s.vehicleClass = 3;
    s.highestClass = 5;
    s.lowestClass = 1;
    const ByteBuffer b = Table({s});
    ASSERT_TRUE(CSpotTable::Install(b.data(), static_cast<uint32_t>(b.size())));
    const CSpot* r = CSpotTable::GetRecord(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->position.x, 100.5f);
    EXPECT_EQ(r->position.y, -2.0f);
    EXPECT_EQ(r->position.z, 7000.25f);
    EXPECT_EQ(r->type, 7);
    EXPECT_EQ(r->subType, 0x35);
    EXPECT_EQ(r->level, 4);
    EXPECT_EQ(r->vehicles, 2);
    EXPECT_EQ(r->vehicleIds[0], 11u);
    EXPECT_EQ(r->vehicleIds[2], 0xDEADBEEFu);
    EXPECT_EQ(r->restriction, 4);
    EXPECT_EQ(r->vehicleClass, 3);
    EXPECT_EQ(r->highestClass, 5);
    EXPECT_EQ(r->lowestClass, 1);
    // One past the last record gives null.
    EXPECT_EQ(CSpotTable::GetRecord(1), nullptr);
}

TEST_F(SpotTableTest, FindNthAndKindsWalkInTableOrder) {
    // The ids order the records A1, B1, A2, B2, A3, because the digit is the higher byte.
    const ByteBuffer b = Table({Spot("A1", 8, 4), Spot("A2", 8, 5), Spot("A3", 8, 4), Spot("B1", 3, 9), Spot("B2", 3, 1)});
    ASSERT_TRUE(CSpotTable::Install(b.data(), static_cast<uint32_t>(b.size())));
    int32_t index = 99;
    // The count starts at 0, so 1 asks for the second of type 8 and sub-type 4. A2 has sub-type 5
    // and is passed over.
    EXPECT_EQ(CSpotTable::FindNth(8, 4, 1, &index), CSpotTable::FindByName("A3"));
    EXPECT_EQ(index, CSpotTable::FindIndex(CSpot::MakeId("A3")));  // ids sort by their last bytes first
    EXPECT_EQ(CSpotTable::FindNth(8, 4, 2, &index), nullptr);
    // A miss overwrites the index left by the hit before it.
    EXPECT_EQ(index, -1);
    // B1 and B2 have sub-types 9 and 1, yet both count although 0 is asked for.
    EXPECT_EQ(CSpotTable::CountOfKind(3, 0), 2);  // types 1 to 4 by type alone
    // For type 8 the sub-type does matter: A1 and A3 count, A2 does not.
    EXPECT_EQ(CSpotTable::CountOfKind(8, 4), 2);
    // Here the position comes first, then type and sub-type: B1 is number 0 and B2 number 1.
    EXPECT_EQ(CSpotTable::FindNthOfKind(1, 3, 0), CSpotTable::FindByName("B2"));
    EXPECT_EQ(CSpotTable::FindNthOfKind(2, 3, 0), nullptr);
}

TEST_F(SpotTableTest, ChallengeCodesAndModes) {
    struct Case {
        uint8_t type, subType;
        uint16_t code;
        int32_t mode;
    } cases[] = {
        {7, 0x35, 0xC0C5, 3}, {7, 0xF5, 0xC0C5, -1}, {7, 0xEF, 0xC0CF, 14}, {7, 0x01, 0xC0C1, 0},
        {6, 0x35, 0xC0C0, -1}, {0, 0x35, 0xC0C3, -1}, {8, 0x02, 0xC0C3, -1},
    };
    // For type 7 the low four bits of the sub-type go into the code and the high four are the
    // mode: 0x35 gives 0xC0C5 and mode 3. High bits of 15 mean no mode, so 0xF5 gives -1 while
    // 0xEF still gives 14. Type 6 gets 0xC0C0, types 0 and 8 get 0xC0C3, and none of these has a
    // mode.
    for (const Case& c : cases) {
        CSpot s;
        s.type = c.type;
        s.subType = c.subType;
        EXPECT_EQ(s.GetChallengeCode(), c.code) << int(c.type) << " " << int(c.subType);
        EXPECT_EQ(s.GetChallengeMode(), c.mode) << int(c.type) << " " << int(c.subType);
    }
}

// The hooks capture nothing, so they read their answers from these two globals, which each case
// sets before it asks.
bool g_online = false;
bool g_gameSwitch = false;

TEST_F(SpotTableTest, AvailabilityFollowsTheOnlineAndGameSwitches) {
    SpotHooks hooks;
    hooks.onlineMode = [] { return g_online; };
    hooks.gameSwitch = [] { return g_gameSwitch; };
    SetSpotHooks(hooks);
    struct Case {
        uint8_t type, subType;
        bool online, game, available;
    } cases[] = {
        {7, 0x01, false, false, false}, {7, 0x01, true, false, true},  {7, 0x11, true, true, true},
        {7, 0x00, false, false, true},  {7, 0x10, false, true, false}, {7, 0x02, false, true, true},
        {8, 5, false, true, false},     {8, 8, false, true, false},    {8, 4, false, true, true},
        {8, 9, false, true, true},      {8, 5, false, false, true},    {0, 0, false, true, true},
    };
    // For type 7 the low four bits of the sub-type decide: 1 needs the online mode, 0 is
    // unavailable while the game switch is on, 2 ignores the switch. 0x11 and 0x10 show that the
    // high bits play no part. For type 8 the game switch takes away sub-types 5 and 8 but leaves 4
    // and 9. Type 0 stays available.
    for (const Case& c : cases) {
        g_online = c.online;
        g_gameSwitch = c.game;
        CSpot s;
        s.type = c.type;
        s.subType = c.subType;
        EXPECT_EQ(s.IsAvailable(), c.available)
            << int(c.type) << " " << int(c.subType) << " online " << c.online << " game " << c.game;
    }
    SetSpotHooks(SpotHooks{});
    CSpot online;
    online.type = 7;
    online.subType = 1;
    EXPECT_FALSE(online.IsAvailable());  // no login: the online mode is off
}

// Records the markers the actor manager is asked for.
class FakeMarkerHost : public SpotActorHost {
public:
    struct Kind {
        uint8_t type, subType;
    };
    // Set by each test. The position in this list is the template index that comes back in Made.
    std::vector<Kind> templates;
    struct Made {
        int32_t templateIndex;
        SpotMarkerPlacement placement;
    };
    std::vector<Made> made;
    int32_t destroyed = 0;
    std::vector<const CSpot*> hidden;
    int32_t GetTemplateCount() override { return static_cast<int32_t>(templates.size()); }
    void GetTemplateKind(int32_t i, uint8_t& type, uint8_t& subType) override {
        type = templates[static_cast<size_t>(i)].type;
        subType = templates[static_cast<size_t>(i)].subType;
    }
    // The sector is ignored and creation always succeeds; tests look at which template was chosen
    // and at the placement.
    bool CreateMarker(Sector*, int32_t templateIndex, const SpotMarkerPlacement& p) override {
        made.push_back({templateIndex, p});
        return true;
    }
    // Forgets the markers of all sectors, whichever one is named. A test that cares about the
    // sector reads destroyedIn instead.
    void DestroyMarkers(Sector* sector) override {
        ++destroyed;
        destroyedIn.push_back(sector);
        made.clear();
    }
    std::vector<Sector*> destroyedIn;
    // Rebuilds the hidden list from scratch on each call, so it shows the latest filter only. The
    // predicate is a plain function pointer and can carry no state of its own.
    void ApplyFilter(bool (*keep)(const CSpot*)) override {
        hidden.clear();
        for (const Made& m : made) {
            if (!keep(m.placement.spot)) {
                hidden.push_back(m.placement.spot);
            }
        }
    }
};

// The least that makes a GApplication. Tests create one for its currentModeId, which decides
// whether installing a set makes markers.
class ModeApplication : public GApplication {
public:
    ModeApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// Adds a table of three spots and a set of four records, one of which matches no spot. SetUp
// installs only the table; each test installs the set itself, under the mode and host it needs.
class SpotSetTest : public SpotTableTest {
protected:
    void SetUp() override {
        SpotTableTest::SetUp();
        // The low four bits of 0x31 are 1, so the marker wanted is template kind (7, 1).
        SpotSpec challenge = Spot("RACE", 7, 0x31);
        SpotSpec house = Spot("HOUSE", 0);
        SpotSpec shop = Spot("SHOP", 1, 2);
        table = Table({challenge, house, shop});
        ASSERT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
        SpotDataSpec r;
        r.name = "RACE";
        r.marker[0] = 10.0f;
        r.marker[1] = 2.0f;
        r.marker[2] = 30.0f;
        // Half of pi, a quarter turn, which the placement test looks for in the world matrix.
        r.rotation = 1.5707964f;
        SpotDataSpec h;
        h.name = "HOUSE";
        h.marker[0] = 50.0f;
        // Element 12 is the first of the fourth row, the x translation; it turns up again as
        // component[1][3][0].
        h.place[12] = 7.0f;  // a translated place matrix
        SpotDataSpec s;
        s.name = "SHOP";
        SpotDataSpec lost;
        lost.name = "NOSPOT";  // in no table: skipped
        std::string error;
        ASSERT_TRUE(BuildSpotData({r, h, s, lost}, data, &error)) << error;
    }
    ByteBuffer table;
    ByteBuffer data;
};

TEST_F(SpotSetTest, AnEighthSetIsRefusedAndRemovingFreesARecord) {
    // Equal contents at eight different addresses. A set is known by its data pointer, so the
    // copies count as separate sets.
    std::vector<ByteBuffer> copies(8, data);
    for (int i = 0; i < kSpotSetCount; ++i) {
        EXPECT_TRUE(CSpotSet::Install(copies[i].data(), static_cast<uint32_t>(copies[i].size()), nullptr)) << i;
    }
    {
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_FALSE(CSpotSet::Install(copies[7].data(), static_cast<uint32_t>(copies[7].size()), nullptr));
        EXPECT_TRUE(log.channel.Contains("kSpotSetCount"));
    }
    EXPECT_FALSE(CSpotSet::Install(nullptr, 0, nullptr));
    // Frees a place in the middle, to show that the next install takes the free one and not the
    // end.
    CSpotSet::Remove(copies[3].data(), true);
    EXPECT_EQ(CSpotDataTable::GetSet(3).data, nullptr);
    EXPECT_TRUE(CSpotSet::Install(copies[7].data(), static_cast<uint32_t>(copies[7].size()), nullptr));
    EXPECT_EQ(CSpotDataTable::GetSet(3).data, copies[7].data());
    // All four records count, the one without a spot too: matching against the table does not
    // change the count.
    EXPECT_EQ(CSpotDataTable::GetSet(3).count, 4);
}

TEST_F(SpotSetTest, ABadHeaderLeavesTheRecordFreeAndFindSearchesEverySet) {
    ByteBuffer bad = data;
    bad[4] = 2;
    ScopedLogCapture log(g_gameLibrary);
    // A bad header still returns true, although nothing is installed. In these tests false comes
    // back for null data or when all sets are taken.
    EXPECT_TRUE(CSpotSet::Install(bad.data(), static_cast<uint32_t>(bad.size()), nullptr));
    EXPECT_EQ(CSpotDataTable::GetSet(0).data, nullptr);
    EXPECT_EQ(CSpotDataTable::Find(CSpot::MakeId("SHOP")), nullptr);
    // The place left free by the bad entry, set 0, is used here.
    ASSERT_TRUE(CSpotSet::Install(data.data(), static_cast<uint32_t>(data.size()), nullptr));
    const uint8_t* shop = CSpotDataTable::Find(CSpot::MakeId("SHOP"));
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(CSpotDataRecord(shop).Id(), CSpot::MakeId("SHOP"));
    // A truncated entry holds only the records that fit.
    CSpotTable::Clear();
    // The entry has 372 bytes: the 32-byte header, one record of 240 and 100 bytes of the next, so
    // only one record fits. That it lands in set 0 again shows that clearing the table frees the
    // sets too.
    ASSERT_TRUE(CSpotSet::Install(data.data(), 32 + 240 + 100, nullptr));
    EXPECT_EQ(CSpotDataTable::GetSet(0).count, 1);
}

TEST_F(SpotSetTest, MarkersAreMadeOnlyInFreeRideWithTheirPlacement) {
    FakeMarkerHost host;
    // The order matters, as the expected indices below are positions in this list. It has no (7,
    // 1) and no (1, 2), so the race and the shop must fall back.
    host.templates = {{1, 0}, {0, 1}, {7, 0}, {0, 0}, {7, 5}};
    SetSpotActorHost(&host);
    ModeApplication app;
    // Installed in the map mode first: the set is held but stays inactive and makes no markers.
    app.currentModeId = GAME_MODE_MAP;
    ASSERT_TRUE(CSpotSet::Install(data.data(), static_cast<uint32_t>(data.size()), nullptr));
    EXPECT_TRUE(host.made.empty());
    EXPECT_EQ(CSpotDataTable::GetSet(0).active, 0);

    app.currentModeId = GAME_MODE_FREERIDE;
    // The mode change alone makes no markers; Reinstall activates the sets already held.
    CSpotSet::Reinstall();
    EXPECT_EQ(CSpotDataTable::GetSet(0).active, 1);
    ASSERT_EQ(host.made.size(), 3u);  // the record of no spot is skipped
    for (const FakeMarkerHost::Made& m : host.made) {
        const SpotMarkerPlacement& p = m.placement;
        const CSpotDataRecord record(p.record);
        ASSERT_EQ(p.spot, CSpotTable::Find(record.Id()));
        const qvMathVec at = record.MarkerPosition();
        // The first component is scaled by 25, 5 and 25 along the diagonal and moved to the marker
        // position in row 3.
        EXPECT_EQ(p.component[0][0][0], 25.0f);
        EXPECT_EQ(p.component[0][1][1], 5.0f);
        EXPECT_EQ(p.component[0][2][2], 25.0f);
        EXPECT_EQ(p.component[0][3][0], at.x);
        EXPECT_EQ(p.component[0][3][2], at.z);
        EXPECT_EQ(p.component[0][3][3], 1.0f);
        EXPECT_EQ(p.componentMode[0], 1);
        EXPECT_EQ(p.world[3][0], at.x);
        EXPECT_EQ(p.world[3][3], 1.0f);
        if (p.spot->type == 7) {
            // Both (7, 0) at 2 and (7, 5) at 4 are of the right type, and the later one wins.
            EXPECT_EQ(m.templateIndex, 4);  // no (7, 1): the last of type 7
            EXPECT_EQ(p.componentMode[1], 1);
            EXPECT_EQ(p.component[1][0][0], 25.0f);
            EXPECT_NEAR(p.world[0][0], 0.0f, 1e-6f);  // a quarter turn about y
            // The absolute value leaves the direction of the turn open; only the quarter turn
            // itself is checked.
            EXPECT_NEAR(std::abs(p.world[0][2]), 1.0f, 1e-6f);
        } else if (p.spot->type == 0) {
            // Index 3 holds (0, 0), the kind for an owned house, so taking the last of the type
            // would be wrong here.
            EXPECT_EQ(m.templateIndex, 1);  // not owned: sub-type 1
            EXPECT_EQ(p.componentMode[1], 2);
            // The 7 from the record's place matrix: a house's second component uses that matrix,
            // with mode 2 instead of 1.
            EXPECT_EQ(p.component[1][3][0], 7.0f);
        } else {
            EXPECT_EQ(m.templateIndex, 0);  // no (1, 2) and no other of type 1
        }
    }
    CSpotSet::DeactivateAll();
    EXPECT_TRUE(host.made.empty());
    EXPECT_EQ(CSpotDataTable::GetSet(0).active, 0);
    // Deactivating destroys the markers but keeps the data installed.
    EXPECT_NE(CSpotDataTable::GetSet(0).data, nullptr);
}

// Each sector's markers live in that sector's actor manager: removing one sector's set (the sector
// unloads) takes only its markers.
TEST_F(SpotSetTest, RemovingASetDestroysOnlyTheMarkersOfItsSector) {
    FakeMarkerHost host;
    host.templates = {{1, 0}};
    SetSpotActorHost(&host);
    ModeApplication app;
    app.currentModeId = GAME_MODE_FREERIDE;
    char places[2] = {};  // two sectors, never looked into
    Sector* first = reinterpret_cast<Sector*>(&places[0]);
    Sector* second = reinterpret_cast<Sector*>(&places[1]);
    // The same records at another address, so that Remove can tell the two sets apart.
    const std::vector<uint8_t> other = data;
    ASSERT_TRUE(CSpotSet::Install(data.data(), static_cast<uint32_t>(data.size()), first));
    ASSERT_TRUE(CSpotSet::Install(other.data(), static_cast<uint32_t>(other.size()), second));
    CSpotSet::Remove(other.data(), true);
    EXPECT_EQ(host.destroyedIn, std::vector<Sector*>{second});
    CSpotSet::DeactivateAll();
    // The second set is already gone, so only the first sector is added and no sector is cleared
    // twice.
    EXPECT_EQ(host.destroyedIn, (std::vector<Sector*>{second, first}));
}

TEST_F(SpotSetTest, AnOwnedHouseTakesItsOwnedMarkerAndTheFilterHidesTheOthers) {
    FakeMarkerHost host;
    // The reverse order of kinds: an owned house takes (0, 0) at index 1, while one not owned
    // would take (0, 1) at index 0.
    host.templates = {{0, 1}, {0, 0}};
    SetSpotActorHost(&host);
    SpotHooks hooks;
    hooks.hasItem = [](uint64_t id) { return id == CSpot::MakeId("HOUSE"); };
    SetSpotHooks(hooks);
    ModeApplication app;
    app.currentModeId = GAME_MODE_FREERIDE;
    ASSERT_TRUE(CSpotSet::Install(data.data(), static_cast<uint32_t>(data.size()), nullptr));
    const CSpot* house = CSpotTable::FindByName("HOUSE");
    // Without this flag the loop would pass even if no marker had been made for the house.
    bool sawHouse = false;
    for (const FakeMarkerHost::Made& m : host.made) {
        if (m.placement.spot == house) {
            EXPECT_EQ(m.templateIndex, 1);
            sawHouse = true;
        }
    }
    EXPECT_TRUE(sawHouse);
    CSpotDataTable::SetFilter(house);
    // The filter keeps the one spot it is given and hides every other marker.
    EXPECT_EQ(host.hidden.size(), host.made.size() - 1);
    for (const CSpot* s : host.hidden) {
        EXPECT_NE(s, house);
    }
    // A null filter shows all markers again.
    CSpotDataTable::SetFilter(nullptr);
    EXPECT_TRUE(host.hidden.empty());
}

}  // namespace
