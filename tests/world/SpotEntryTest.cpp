// Entering a spot and the spots screen: the next game mode by type and sub-type, the developer
// missions, the reference frame; the direction keys' repeat, bookmarks and the selection's picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GameModeNames.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/MngSpots.h"
#include "world/SpotHooks.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

// Works in both directions: the hooks installed by SetUp store here what the spot code asked for,
// while owned, lobbyState and held are answers that a test sets beforehand and the hooks hand
// back.
struct Recorded {
    std::vector<int32_t> prepared;
    std::string mission;
    int32_t missionKind = -1;
    uint32_t missionNumber = 0;
    int32_t lobbyState = 0;
    int32_t leaves = 0;
    int32_t copsOff = 0;
    int32_t tutorials = 0;
    bool owned = false;
    std::vector<std::string> labels;
    // The direction the hook reports as held; -1 means none, because 0 is itself a valid
    // direction.
    int32_t held = -1;
    std::string file;
    std::vector<std::string> deleted;
};
// The hook lambdas capture nothing and reach the recording through this global, so it has to be
// replaced before each test.
Recorded g_rec;

// The smallest concrete application. EnterSpot takes no application argument, yet its mode
// requests show up in this object's currentModeId, so one must be alive while a test runs.
class EntryApplication : public GApplication {
public:
    EntryApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

class SpotEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_rec = Recorded{};
        SpotScreenHooks hooks;
        hooks.disableCops = [] { ++g_rec.copsOff; };
        hooks.tellTutorial = [](const CSpot&) { ++g_rec.tutorials; };
        hooks.prepare = [](int32_t what, const CSpot&) { g_rec.prepared.push_back(what); };
        hooks.leaveCurrentMode = [] { ++g_rec.leaves; };
        // Stands in for the route search by lifting the spot's position by the given value. Make
        // places spots at y = 5 and the challenge test expects 15, so the entry has to pass 10.
        hooks.computeRouteTo = [](const qvMathVec& at, float value, qvMathMatrix& frame) {
            frame = qvMathMatrix{};
            frame.row[3] = qvMathVec{at.x, at.y + value, at.z, 1.0f};
            return true;
        };
        hooks.setMissionRequest = [](const char* name, int32_t kind, uint32_t number) {
            g_rec.mission = name;
            g_rec.missionKind = kind;
            g_rec.missionNumber = number;
        };
        hooks.onlineLobbyState = [] { return g_rec.lobbyState; };
        hooks.playLabel = [](const char* label) { g_rec.labels.push_back(label); };
        hooks.heldDirection = [] { return g_rec.held; };
        // Copies exactly size bytes, so the comparison in the deletion test also catches a wrong
        // length.
        hooks.writeBookmarkFile = [](const char* text, uint32_t size) {
            g_rec.file.assign(text, size);
            return true;
        };
        hooks.deleteBookmarkPicture = [](const char* name) {
            g_rec.deleted.push_back(name);
            return true;
        };
        SetSpotScreenHooks(hooks);
        SpotHooks player;
        player.hasItem = [](uint64_t) { return g_rec.owned; };
        SetSpotHooks(player);
        // The flag is static and outlives a test, so it is cleared here; otherwise a 1 left by an
        // earlier entry would satisfy the check for it.
        MngSpots::enteringSpot = 0;
    }
    // Hooks and the world service's reference frame are shared by the whole process. Putting
    // defaults back keeps one test's answers and route out of the next.
    void TearDown() override {
        SetSpotScreenHooks(SpotScreenHooks{});
        SetSpotHooks(SpotHooks{});
        GetWorldService().referenceFrame = qvMathMatrix{};
    }
    static CSpot Make(uint8_t type, uint8_t subType, const char* name = "SPOT") {
        CSpot s;
        s.id = CSpot::MakeId(name);
        s.type = type;
        s.subType = subType;
        s.position = qvMathVec{100.0f, 5.0f, 200.0f, 1.0f};
        return s;
    }
    EntryApplication app;
};

// Type 0 depends on ownership: the living mode if owned, the estates if not. Type 8 depends on the
// sub-type, and its sub-type 0 requests free ride only when the freeRide argument is set. Rows
// with -1 must return false and leave the mode as it was.
TEST_F(SpotEntryTest, TheNextModeByTypeAndSubType) {
    struct Case {
        uint8_t type, subType;
        bool owned, freeRide;
        int32_t mode;  // -1: nothing requested
    } cases[] = {
        {0, 0, true, false, GAME_MODE_LIVING},  {0, 3, false, false, GAME_MODE_ESTATES}, {1, 0, false, false, GAME_MODE_SHOP},
        {2, 0, false, false, GAME_MODE_SHOP},   {3, 0, false, false, GAME_MODE_GOODIES}, {4, 0, false, false, GAME_MODE_SHOP},
        {5, 0, false, false, GAME_MODE_CLUB},   {6, 0, false, false, GAME_MODE_DRIVEIN}, {8, 0, false, true, GAME_MODE_FREERIDE},
        {8, 0, false, false, -1},               {8, 1, false, false, GAME_MODE_SHOP},    {8, 9, false, false, GAME_MODE_SHOP},
        {8, 4, false, false, GAME_MODE_ESTATES}, {8, 5, false, true, -1},                {8, 8, false, true, -1},
        {9, 0, false, true, -1},
    };
    for (const Case& c : cases) {
        // A successful entry changes the mode, so each row starts again from the map; a refused
        // row then shows the map unchanged.
        app.currentModeId = GAME_MODE_MAP;
        g_rec.owned = c.owned;
        g_rec.leaves = 0;
        const bool requested = MngSpots::EnterSpot(Make(c.type, c.subType), c.freeRide);
        EXPECT_EQ(requested, c.mode >= 0) << int(c.type) << " " << int(c.subType);
        EXPECT_EQ(app.currentModeId, c.mode >= 0 ? c.mode : GAME_MODE_MAP) << int(c.type) << " " << int(c.subType);
        EXPECT_EQ(g_rec.leaves, c.mode >= 0 && c.mode != GAME_MODE_MAP ? 1 : 0) << int(c.type);
        // The flag is raised even when the entry requests no mode.
        EXPECT_EQ(MngSpots::enteringSpot, 1);
    }
    // One call per row, the refused ones included: the cops are switched off whether or not a mode
    // follows. The count is not reset in the loop, so it adds up to the 16 rows.
    EXPECT_EQ(g_rec.copsOff, 16);
    EXPECT_EQ(g_rec.tutorials, 0) << "only entries from free ride tell the tutorial";
}

// The HACK names start fixed missions of kind 1, and LED_STRP goes to free ride without a mission
// request. Any other name here is requested under its own name with kind 3: from free ride it
// opens the lobby, and from the lobby the lobby state decides between starting the mission (1) and
// entering the lobby again (2).
TEST_F(SpotEntryTest, ChallengesStartMissionsOrTheLobby) {
    struct Case {
        const char* name;
        int32_t from, lobby;
        int32_t mode;
        const char* mission;
        int32_t kind;
        uint32_t number;
    } cases[] = {
        {"HACK_HVK", GAME_MODE_FREERIDE, 0, GAME_MODE_MISSION, "Test_Havock", 1, 62524331},
        {"HACK_WKS", GAME_MODE_FREERIDE, 0, GAME_MODE_MISSION, "walkstreet", 1, 1769653},
        {"HACK_DRV", GAME_MODE_MAP, 0, GAME_MODE_MISSION, "drive001", 1, 31391309},
        {"LED_STRP", GAME_MODE_MAP, 0, GAME_MODE_FREERIDE, "", -1, 0},
        {"RACE_01", GAME_MODE_FREERIDE, 0, GAME_MODE_LOBBY, "RACE_01", 3, 0x1020304},
        {"RACE_01", GAME_MODE_LOBBY, 1, GAME_MODE_MISSION, "RACE_01", 3, 0x1020304},
        {"RACE_01", GAME_MODE_LOBBY, 2, GAME_MODE_LOBBY, "RACE_01", 3, 0x1020304},
    };
    for (const Case& c : cases) {
        // A full reset matters for LED_STRP, which expects an empty mission and kind -1; the
        // request of the HACK_DRV row before it would otherwise still be there.
        g_rec = Recorded{};
        g_rec.lobbyState = c.lobby;
        app.currentModeId = c.from;
        // Cleared per row, so that a y of 15 can only come from this row's entry.
        GetWorldService().referenceFrame = qvMathMatrix{};
        EXPECT_TRUE(MngSpots::EnterSpot(Make(7, 0x10, c.name), false)) << c.name;
        EXPECT_EQ(app.currentModeId, c.mode) << c.name << " from " << c.from;
        EXPECT_EQ(g_rec.mission, c.mission) << c.name;
        EXPECT_EQ(g_rec.missionKind, c.kind) << c.name;
        EXPECT_EQ(g_rec.missionNumber, c.number) << c.name;
        // In lobby state 2 the mode is the lobby before and after, yet the current mode is still
        // left once, so comparing modes alone would not predict it.
        const bool leaves = c.mode != c.from || c.lobby == 2;
        EXPECT_EQ(g_rec.leaves, leaves ? 1 : 0) << c.name << " from " << c.from;
        EXPECT_EQ(GetWorldService().referenceFrame.row[3].y, leaves ? 15.0f : 0.0f) << "the route's frame";
        EXPECT_EQ(g_rec.tutorials, c.from == GAME_MODE_FREERIDE ? 1 : 0);
        // The empty check comes first because back() on an empty vector is undefined.
        const bool prepared = !g_rec.prepared.empty() && g_rec.prepared.back() == kPrepareChallenge;
        EXPECT_EQ(prepared, c.from == GAME_MODE_LOBBY && c.lobby != 2) << c.name;
    }
}

TEST_F(SpotEntryTest, HeldDirectionsRepeatAtTheConvergingThresholdsOncePerUpdate) {
    MngSpots screen;
    EXPECT_EQ(screen.HandleDirectionKeys(0.025f), -1);
    g_rec.held = 2;
    std::vector<int32_t> movedAt;
    for (int32_t frame = 0; frame <= 20; ++frame) {
        if (screen.HandleDirectionKeys(0.025f) == 2) {
            movedAt.push_back(frame);
        }
    }
    // Frame k is 0.025 k seconds after the press: 0, 0.2, 0.3, 0.35, 0.375, then every frame from 0.4.
    EXPECT_EQ(movedAt, (std::vector<int32_t>{0, 8, 12, 14, 15, 16, 17, 18, 19, 20}));
    // Each move plays one label.
    EXPECT_EQ(g_rec.labels.size(), movedAt.size());
    // A long frame still moves once.
    const int32_t before = screen.moves;
    // Five seconds lie far beyond the last threshold, but the time is not paid out as several
    // moves.
    EXPECT_EQ(screen.HandleDirectionKeys(5.0f), 2);
    EXPECT_EQ(screen.moves, before + 1);
    // Releasing resets: the next press moves at once.
    g_rec.held = -1;
    EXPECT_EQ(screen.HandleDirectionKeys(0.025f), -1);
    g_rec.held = 0;
    EXPECT_EQ(screen.HandleDirectionKeys(0.025f), 0);
    // 0.15 seconds after the new press is still short of the first threshold of 0.2; the next call
    // adds 0.05 and reaches it.
    EXPECT_EQ(screen.HandleDirectionKeys(0.15f), -1);
    EXPECT_EQ(screen.HandleDirectionKeys(0.05f), 0);
}

TEST_F(SpotEntryTest, DeletingABookmarkRewritesTheFileAndDropsItsPicture) {
    MngSpots screen;
    const char* names[] = {"Westcliff", "Harbour", "Eastbay"};
    for (int32_t i = 0; i < 3; ++i) {
        BookmarkRecord& b = screen.bookmarks.records[i];
        snprintf(b.name, sizeof b.name, "%s", names[i]);
        // Photos 4, 5 and 6 and road parts 17, 18 and 19 differ per record, so the checks below
        // can tell which record moved. With 6 the highest photo, the next id is 7.
        b.photo = 4 + i;
        b.position[0] = 100.5f * static_cast<float>(i + 1);
        b.heading[2] = 1.0f;
        b.roadPart = 17 + i;
    }
    screen.bookmarks.count = 3;
    EXPECT_EQ(screen.bookmarks.NextPhotoId(), 7);
    // Valid indexes are 0 to count - 1. An index outside them must change nothing: no file is
    // written and no picture deleted.
    EXPECT_FALSE(screen.DeleteBookmark(3));
    EXPECT_FALSE(screen.DeleteBookmark(-1));
    EXPECT_EQ(screen.bookmarks.count, 3);
    EXPECT_TRUE(g_rec.file.empty());
    EXPECT_TRUE(g_rec.deleted.empty());

    // Removes Harbour, whose photo 5 names the picture 5.jpg. Eastbay moves from index 2 to 1 with
    // its own photo 6, and the slot it leaves is cleared.
    ASSERT_TRUE(screen.DeleteBookmark(1));
    EXPECT_EQ(screen.bookmarks.count, 2);
    EXPECT_STREQ(screen.bookmarks.records[1].name, "Eastbay");
    EXPECT_EQ(screen.bookmarks.records[2].photo, 0);
    EXPECT_EQ(g_rec.deleted, (std::vector<std::string>{"5.jpg"}));
    // Positions are written with two decimals and headings with three, lines end in CR LF and a
    // single quote closes the file. Eastbay's x is 3 * 100.5 = 301.50.
    EXPECT_EQ(g_rec.file,
              "bookmarks version BO11\r\n\r\n"
              "\"Westcliff\"   4 100.50 0.00 0.00 0.000 0.000 1.000         17\r\n"
              "\"Eastbay\"   6 301.50 0.00 0.00 0.000 0.000 1.000         19\r\n'");
    // Parsing the written text again shows that writer and reader agree on the format, road part
    // included.
    BookmarkList back;
    ASSERT_TRUE(back.Parse(g_rec.file.c_str(), static_cast<uint32_t>(g_rec.file.size())));
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.records[1].roadPart, 19);
    EXPECT_STREQ(back.records[0].name, "Westcliff");
}

// A BO11 record ends with a road part and a BO10 record has none, so a BO11 line without it fails.
// Names need their quotes and may hold spaces. A file with no records is valid.
TEST_F(SpotEntryTest, BookmarkFilesOfVersionTenOrElevenOnly) {
    struct Case {
        const char* text;
        bool ok;
        int32_t count;
    } cases[] = {
        {"bookmarks version BO11\r\n\r\n\"A\" 1 1 2 3 0 0 1 5\r\n'", true, 1},
        {"bookmarks version BO10\r\n\r\n\"A B\" 1 1 2 3 0 0 1\r\n\"C\" 2 1 2 3 0 0 1\r\n'", true, 2},
        {"bookmarks version BO12\r\n\r\n'", false, 0},
        {"bookmarks version BO11\r\n\"A\" 1 1 2 3 0 0 1\r\n'", false, 0},
        {"bookmarks version BO11\r\nA 1 1 2 3 0 0 1 5\r\n'", false, 0},
        {"bookmarks version BO11\r\n'", true, 0},
    };
    for (const Case& c : cases) {
        BookmarkList list;
        // A count of 9 beforehand shows that Parse overwrites it, and that a failed parse leaves
        // 0.
        list.count = 9;
        EXPECT_EQ(list.Parse(c.text, static_cast<uint32_t>(strlen(c.text))), c.ok) << c.text;
        EXPECT_EQ(list.count, c.count) << c.text;
    }
    std::string many = "bookmarks version BO11\r\n";
    // More records than the list can hold is not an error: Parse succeeds and the surplus is
    // dropped. Photos are numbered from 0, so a next id of 64 means 63 was the last one kept.
    for (int32_t i = 0; i < 70; ++i) {
        many += "\"B\" " + std::to_string(i) + " 0 0 0 0 0 1 0\r\n";
    }
    many += "'";
    BookmarkList list;
    ASSERT_TRUE(list.Parse(many.c_str(), static_cast<uint32_t>(many.size())));
    EXPECT_EQ(list.count, kBookmarkCapacity);
    EXPECT_EQ(list.NextPhotoId(), 64);
}

}  // namespace

namespace {

// SetUp does not reset this, so a test sets it before it builds entries.
int32_t g_playerTier = 0;

class SpotMapEntriesTest : public SpotEntryTest {
protected:
    void SetUp() override {
        // The base must run first, since it installs a whole set of hooks; the two tier hooks are
        // then added to that set and installed again.
        SpotEntryTest::SetUp();
        SpotScreenHooks hooks = GetSpotScreenHooks();
        hooks.playerTier = [] { return g_playerTier; };
        hooks.requiredTier = [](const CSpot& spot) { return static_cast<int32_t>(spot.level); };  // tier by level
        SetSpotScreenHooks(hooks);
        std::vector<SpotSpec> specs;
        // The four arrays run in parallel: index i describes one spot.
        const char* names[] = {"SHOP", "RACE0", "RACE3", "RACE5", "ONLINE"};
        const uint8_t types[] = {1, 7, 7, 7, 7};
        const uint8_t tiers[] = {0, 0, 3, 5, 0};
        const uint8_t subTypes[] = {0, 0x10, 0x10, 0x10, 0x11};  // ONLINE: code 0xC0C1, the online mode is off
        for (int32_t i = 0; i < 5; ++i) {
            SpotSpec s;
            s.name = names[i];
            s.bankName = names[i];
            s.type = types[i];
            s.subType = subTypes[i];
            s.level = tiers[i];
            s.x = 7000.0f + static_cast<float>(i);
            s.z = 13000.0f;
            specs.push_back(s);
        }
        std::string error;
        ASSERT_TRUE(BuildSpotTable(specs, table, &error)) << error;
        // Install receives a pointer into the table member, and TearDown clears the installed
        // table before the fixture and its buffer are destroyed.
        ASSERT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
    }
    void TearDown() override {
        CSpotTable::Clear();
        SpotEntryTest::TearDown();
    }
    // Sorted, so that expectations do not depend on the order of the table. An entry without a
    // spot is a bookmark and keeps the placeholder name.
    std::vector<std::string> Names(const MngSpots& screen) {
        std::vector<std::string> out;
        for (const SpotScreenEntry& e : screen.entries) {
            char name[9] = "BOOKMARK";
            if (e.spot != nullptr) {
                CSpot::IdToName(e.spot->id, name);
            }
            out.emplace_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    ByteBuffer table;
};

// At tier 5 RACE3 is listed but RACE5 is not, although the tiers are equal. At tier 2 RACE3 goes
// too, and in the club mode no challenge is left. Each rebuild replaces the previous entries.
TEST_F(SpotMapEntriesTest, ChallengesShowUpToThePlayersTierAndATierOfFiveNever) {
    MngSpots screen;
    app.currentModeId = GAME_MODE_MAP;
    g_playerTier = 5;
    screen.BuildEntries();
    EXPECT_EQ(Names(screen), (std::vector<std::string>{"RACE0", "RACE3", "SHOP"}));
    g_playerTier = 2;
    screen.BuildEntries();
    EXPECT_EQ(Names(screen), (std::vector<std::string>{"RACE0", "SHOP"}));
    app.currentModeId = GAME_MODE_CLUB;
    screen.BuildEntries();
    EXPECT_EQ(Names(screen), (std::vector<std::string>{"SHOP"}));

    // Bookmarks follow the spots, numbered after them.
    app.currentModeId = GAME_MODE_MAP;
    // The player's tier is still 2, so the spots are RACE0 and SHOP with numbers 0 and 1, and the
    // bookmark gets 2. Its bookmark field holds the index into the bookmark list instead.
    screen.bookmarks.count = 1;
    screen.bookmarks.records[0].position[0] = 6200.0f;
    screen.bookmarks.records[0].position[2] = 100.0f;
    screen.BuildEntries();
    ASSERT_EQ(screen.entries.size(), 3u);
    const SpotScreenEntry& mark = screen.entries.back();
    EXPECT_EQ(mark.type, 8);
    EXPECT_EQ(mark.id, 2);
    EXPECT_EQ(mark.bookmark, 0);
    // The first cell index follows x and the second z: 6200 and 100 give 1 and 0, while the spots
    // at about 7000 and 13000 give 1 and 2.
    EXPECT_EQ(mark.cell[0], 1);
    EXPECT_EQ(mark.cell[1], 0);
    EXPECT_EQ(screen.entries[0].cell[0], 1);
    EXPECT_EQ(screen.entries[0].cell[1], 2);
}

}  // namespace
