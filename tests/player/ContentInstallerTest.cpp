// The content installer: reading and checking a pack's description, the vehicle table, the pack news
// posted once with its money, the radio slots and the marketplace descriptions.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../data/DataTestSupport.h"
#include "../support/TestLog.h"
#include "audio/GSRadio.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "frame/GGameLibrary.h"
#include "player/CXmlInstaller.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysTime.h"

namespace {

// Feeds pack descriptions to the content installer, as text in memory or as contentdesc.xml files
// on disk, and checks what reaches the vehicle table, the player, the radio and the game log.
// Packs are named by storage records, and the record's folder name leads to the files. The player
// and the radio are shared services, so the fixture gives them a fresh state before a test and
// resets the installer while they are still up. A settings entry named after a news item marks it
// as posted, so tests that expect a new posting use a new name.
qvFileStorageItemRecord Pack(const char* name) {
    qvFileStorageItemRecord pack;
    pack.valid = 1;
    pack.deviceNumber = 0;
    pack.kind = QV_STORAGE_MARKETPLACE;
    snprintf(pack.folderName, sizeof pack.folderName, "%s", name);
    return pack;
}

// Supplies the root element that the installer demands; the tests of a wrong or broken root write
// their text out by hand.
std::string Desc(const std::string& actions) { return "<CONTENTDESC>" + actions + "</CONTENTDESC>"; }

class ContentInstaller : public FileServiceTest {
protected:
    // The profile is added and selected before the player service starts; its name is also the
    // folder under marketplace where the test packs lie. The new game, the "us" language and the
    // empty station table give the tests one known starting point.
    void SetUp() override {
        FileServiceTest::SetUp();
        ASSERT_TRUE(qvFileGetProfileManager()->Add("Player"));
        qvFileGetProfileManager()->Select(qvFileProfileId("Player"));
        ASSERT_TRUE(service.Init(nullptr));
        player = service.playerObject;
        player->NewGame(false);
        service.SetLanguage("us", false);
        ResetRadio();
    }
    // The installer is reset first, while the radio whose stations it removes still holds them.
    // profileReady is put back to false because one test turns saving on, and the service must not
    // end with that left over.
    void TearDown() override {
        installer->Reset();
        player->profileReady = false;
        service.Term();
        ResetRadio();
        FileServiceTest::TearDown();
    }
    // Setting the count alone would leave old paths in the table, and tests read the paths by
    // index, so the entries are blanked as well.
    static void ResetRadio() {
        GSRadio& radio = GetRadioService();
        radio.stationCount = 0;
        for (GSRadioStation& station : radio.stations) {
            station = GSRadioStation{};
        }
    }
    void WritePack(const char* name, const std::string& text) {
        Write(storage + "marketplace/Player/" + name + "/contentdesc.xml", text);
    }
    // Carries the actions out at once from memory, without reading contentdesc.xml. The name still
    // matters: it becomes the description when the text has none, and names the folder behind a
    // station drive.
    bool Apply(const std::string& text, const char* name = "Pack") {
        return installer->LoadFromMem(text.c_str(), static_cast<uint32_t>(text.size()), Pack(name));
    }
    std::string DescriptionText(int32_t n) const {
        const CPackDescription& d = installer->GetDescription(n);
        if (d.narrow) {
            return reinterpret_cast<const char*>(d.text);
        }
        std::string text;
        // A text that is not narrow takes two bytes a character, low byte first, and ends at a
        // pair of zero bytes. Testing i + 1 against the size keeps both reads inside the buffer
        // even when no such pair is found.
        for (int32_t i = 0; i + 1 < kInstallerDescriptionSize && (d.text[i] || d.text[i + 1]); i += 2) {
            text += static_cast<char>(d.text[i]);  // the tests' names are ASCII
        }
        return text;
    }

    // A fresh installer for each test, separate from the shared one that GetContentInstaller
    // returns. The rescan hooks further down work on the shared one, so its state has to be looked
    // up there.
    std::unique_ptr<CXmlInstaller> installer = std::make_unique<CXmlInstaller>();
    GServicePlayerData& service = GetPlayerDataService();
    CPlayerData* player = nullptr;
};

TEST_F(ContentInstaller, InstallReadsTheDescriptionWholeAndChecksItsRoot) {
    struct Case {
        const char* name;
        std::string text;  // none: the pack has no description
        bool valid;
    };
    // The wrapped empty comment is 34 characters long, so 32733 letters of filler bring the text
    // to exactly 32767 bytes, the largest size accepted. The appended space in the last case makes
    // it one too many.
    const std::string fits = Desc("<!--" + std::string(32767 - Desc("<!---->").size(), 'x') + "-->");
    ASSERT_EQ(fits.size(), 32767u);
    const Case cases[] = {
        {"Good", Desc("<ACTION type=\"ADDVEHICLE\" envname=\"island\" database_id=\"7\"/>"), true},
        {"Empty", "", false},
        {"OtherRoot", "<CONTENT/>", false},
        {"Broken", "<CONTENTDESC><ACTION>", false},
        {"Largest", fits, true},
        {"TooLarge", fits + " ", false},  // 32768 bytes
    };
    for (const Case& c : cases) {
        WritePack(c.name, c.text);
        // With false the pack is only checked: its text must be readable, well formed and have the
        // right root. With true the actions are carried out too, which is why vehicle 7 appears
        // only after the later call.
        EXPECT_EQ(installer->Install(Pack(c.name), false), c.valid) << c.name;
    }
    EXPECT_FALSE(installer->Install(Pack("Missing"), false));
    EXPECT_EQ(installer->FindVehicleEntry(7), nullptr);  // checking carries out nothing
    EXPECT_TRUE(installer->Install(Pack("Good"), true));
    ASSERT_NE(installer->FindVehicleEntry(7), nullptr);
    // Asking for the actions does not get round the size check.
    EXPECT_FALSE(installer->Install(Pack("TooLarge"), true));
}

TEST_F(ContentInstaller, VehiclesAreAddedOnceAndUnlockedInPlace) {
    ScopedLogCapture log(g_gameLibrary);
    // The second action names vehicle 7 again: the load still succeeds, but the repeat is only
    // logged and takes no place in the table.
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"ADDVEHICLE\" envname=\"island\" database_id=\"7\"/>"
                           "<ACTION type=\"ADDVEHICLE\" envname=\"island\" database_id=\"7\"/>"
                           "<ACTION type=\"ADDVEHICLE\" envname=\"city\" database_id=\"8\"/>")));
    EXPECT_TRUE(log.channel.Contains("OnAddVehicule(env=island,id=7,lang=us)"));
    EXPECT_TRUE(log.channel.Contains("==>Already Added"));
    EXPECT_EQ(installer->GetDescription(0).categories, kPackCategoryViewOnly);
    EXPECT_EQ(installer->CountUnlocked("island"), 0);

    // The unlock stands between two adds, so the category check below also shows that a later
    // ADDVEHICLE does not bring "view only" back.
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"ADDVEHICLE\" envname=\"island\" database_id=\"9\"/>"
                           "<ACTION type=\"UNLOCKVEHICLE\" envname=\"island\" database_id=\"7\"/>"
                           "<ACTION type=\"ADDVEHICLE\" envname=\"island\" database_id=\"10\"/>")));
    EXPECT_TRUE(log.channel.Contains("OnUnlockVehicule(env=island,id=7,lang=us)"));
    EXPECT_EQ(installer->GetDescription(1).categories, kPackCategoryVehicles);  // unlocking drops "view only"
    EXPECT_EQ(installer->CountUnlocked("island"), 1);
    EXPECT_EQ(installer->GetVehicle("island", 0), installer->FindVehicleEntry(7));  // the same entry
    EXPECT_EQ(installer->FindVehicleEntry(7)->unlocked, 1);
    // The index counts only the vehicles of the named environment, in the order they were added
    // over both loads: island has 7, 9 and 10 at 0, 1 and 2. Vehicle 8 belongs to city and does
    // not shift them.
    EXPECT_EQ(installer->GetVehicle("island", 2)->id, 10u);
    EXPECT_EQ(installer->GetVehicle("island", 3), nullptr);
    EXPECT_EQ(installer->GetVehicle("city", 0)->id, 8u);
}

TEST_F(ContentInstaller, The385thVehicleFindsNoSlot) {
    // Fills the table with ids 1 to 384, so the next unknown id has nowhere to go.
    for (uint32_t id = 1; id <= kInstallerVehicles; ++id) {
        installer->AddVehicle("island", id);
    }
    ScopedLogCapture log(g_gameLibrary);
    installer->AddVehicle("island", 385);
    EXPECT_TRUE(log.channel.Contains("**WARNING** ==>no more Slot Available"));
    EXPECT_EQ(installer->FindVehicleEntry(385), nullptr);
    // Emptied so that the warning looked for next can only come from the unlock and not from the
    // add before it.
    log.channel.Clear();
    // Unlocking an id that is not in the table needs a free slot just as adding does, so 386 fails
    // in the same way.
    installer->UnlockVehicle("island", 386);
    EXPECT_TRUE(log.channel.Contains("**WARNING** ==>no more Slot Available"));
    installer->UnlockVehicle("island", 384);  // present: unlocked in place
    EXPECT_EQ(installer->CountUnlocked("island"), 1);
}

TEST_F(ContentInstaller, PackNewsIsPostedOnceWithItsMoney) {
    const std::string pack = Desc(
        "<ACTION type=\"POSTNEWS\" envname=\"SUMMER1\" addmoney=\"5000\">"
        "<us value=\"Summer cars are in\"/><fr value=\"Voitures d'été\"/></ACTION>");
    const int32_t money = player->playerRecord.GetMoney();
    const int32_t before = player->newsList.CountUsed();
    ASSERT_TRUE(Apply(pack));
    EXPECT_EQ(player->playerRecord.GetMoney(), money + 5000);
    ASSERT_EQ(player->newsList.CountUsed(), before + 1);
    // GetShown turns a position in the player's list into a record index. The count taken before
    // the load is the position of the new item, since positions start at 0.
    const CPlayerNews& news = player->newsList.records[player->newsList.GetShown(before, "us")];
    EXPECT_STREQ(news.body, "Summer cars are in");
    EXPECT_STREQ(news.title, "#MarketPlace Info");
    EXPECT_EQ(news.type, 1);
    EXPECT_EQ(news.layout, 1);
    EXPECT_EQ(news.date, PlayerEventTodayCode());
    EXPECT_EQ(news.language, NewsLanguageWord("us"));
    // This entry is the mark that the news was posted. The second load below finds it and gives
    // neither the news nor the 5000 again.
    EXPECT_STREQ(player->settings.GetValue("SUMMER1"), "1");

    ScopedLogCapture log(g_gameLibrary);
    ASSERT_TRUE(Apply(pack));  // the next load of the same pack
    EXPECT_TRUE(log.channel.Contains("News SUMMER1 already posted"));
    EXPECT_EQ(player->playerRecord.GetMoney(), money + 5000);
    EXPECT_EQ(player->newsList.CountUsed(), before + 1);
}

TEST_F(ContentInstaller, GiftsStayWithinTheMoneyRangeAndAKeyWithoutRoomPostsNothing) {
    struct Case {
        int32_t money;
        const char* amount;
        int32_t after;
    };
    // The first two amounts do not fit 32 bits, and their sums are held to the ends of the
    // account's range, INT32_MAX and 0. An amount is read up to the first character that is not
    // part of the number, so "12abc" adds 12 to 100.
    const Case cases[] = {
        {INT32_MAX - 10, "99999999999", INT32_MAX},
        {100, "-99999999999", 0},  // the account never falls below nothing
        {100, "-40", 60},
        {100, "12abc", 112},
    };
    int32_t key = 0;
    for (const Case& c : cases) {
        player->playerRecord.SetMoney(c.money);
        // Each case needs a key of its own, G1 to G4: a key already marked as posted would give no
        // money and the case would prove nothing.
        const std::string name = "G" + std::to_string(++key);
        ASSERT_TRUE(Apply(Desc("<ACTION type=\"POSTNEWS\" envname=\"" + name + "\" addmoney=\"" + c.amount +
                               "\"><us value=\"gift\"/></ACTION>")));
        EXPECT_EQ(player->playerRecord.GetMoney(), c.after) << c.amount;
    }
    // Every settings entry taken: the key cannot be kept, so neither the news nor its money is given.
    for (int32_t i = 0; i < kSettingsEntries; ++i) {
        // As many new keys are set as the table has entries. G1 to G4 already hold some of them,
        // so the table is full before the loop ends.
        player->settings.Set(("K" + std::to_string(i)).c_str(), "1");
    }
    // A known sum well inside the range, so that a gift of 100 paid by mistake would show as 600
    // and not be hidden by a limit.
    player->playerRecord.SetMoney(500);
    const int32_t news = player->newsList.CountUsed();
    ScopedLogCapture log(g_gameLibrary);
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"POSTNEWS\" envname=\"FULL\" addmoney=\"100\"><us value=\"x\"/></ACTION>")));
    EXPECT_EQ(player->playerRecord.GetMoney(), 500);
    EXPECT_EQ(player->newsList.CountUsed(), news);
    EXPECT_TRUE(log.channel.Contains("no room to keep \"FULL\""));
}

TEST_F(ContentInstaller, NewsTakesThePlayersLanguageElseTheUsChild) {
    struct Case {
        const char* language;
        const char* children;
        const char* body;  // null: nothing posted
    };
    // The player's own language wins. Without a child for it the "us" one is used, and with
    // neither, or with an empty text, nothing is posted.
    const Case cases[] = {
        {"fr", "<us value=\"Hello\"/><fr value=\"Bonjour\"/>", "Bonjour"},
        {"ge", "<us value=\"Hello\"/><fr value=\"Bonjour\"/>", "Hello"},
        {"ge", "<fr value=\"Bonjour\"/>", nullptr},
        {"us", "<us value=\"\"/>", nullptr},
    };
    int32_t key = 0;
    for (const Case& c : cases) {
        // Set before the load, because the child is chosen while the description is being carried
        // out.
        service.SetLanguage(c.language, false);
        const std::string name = "N" + std::to_string(++key);
        const int32_t before = player->newsList.CountUsed();
        ASSERT_TRUE(Apply(Desc("<ACTION type=\"POSTNEWS\" envname=\"" + name + "\">" + c.children + "</ACTION>")));
        if (!c.body) {
            EXPECT_EQ(player->newsList.CountUsed(), before) << c.children;
            // No mark is kept when there was no text to show, so a later load, perhaps in another
            // language, can still post this news.
            EXPECT_EQ(player->settings.Find(name.c_str()), nullptr);
            continue;
        }
        ASSERT_EQ(player->newsList.CountUsed(), before + 1) << c.language;
        bool found = false;
        // The whole table is searched by text, so the test does not depend on which record the
        // news was given. Records with layout 0 are passed over; posted news has layout 1.
        for (const CPlayerNews& news : player->newsList.records) {
            found = found || (news.layout != 0 && strcmp(news.body, c.body) == 0);
        }
        EXPECT_TRUE(found) << c.body;
    }
}

TEST_F(ContentInstaller, NewsWaitsForAnIdlePlayerAndAsksForASave) {
    // With this set, posting A leaves a save request behind. No update runs in the test to take
    // it, so the player is still busy when B arrives.
    player->profileReady = true;  // saving enabled
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"POSTNEWS\" envname=\"A\"><us value=\"a\"/></ACTION>")));
    EXPECT_EQ(player->saveRequest, kSaveRequestNextUpdate);
    // Not idle until the save is taken: the next news is not posted, and not marked posted either.
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"POSTNEWS\" envname=\"B\"><us value=\"b\"/></ACTION>")));
    // Had B been marked without being posted, later loads would pass it over and the player would
    // never see it.
    EXPECT_EQ(player->settings.Find("B"), nullptr);
    EXPECT_NE(player->settings.Find("A"), nullptr);
}

// Whether the player-data mutex was held by the notifying thread, at each notification heard.
class LockWitness : public CListener {
public:
    void OnNotify(int32_t) override {
        // The owner is compared inside the callback, on the thread that made the change. After
        // Apply returns it would be too late, as the mutex has been released by then.
        held.push_back(GetPlayerDataService().GetMutex()->GetOwner() == qvSysCurrentThreadId());
    }
    std::vector<bool> held;
};

// A save image is made on the worker under the player-data mutex: the pack's news and its gift must
// not change the player halfway through one.
TEST_F(ContentInstaller, PackNewsAndItsGiftChangeThePlayerUnderThePlayerDataMutex) {
    LockWitness news;
    LockWitness account;
    ASSERT_TRUE(player->newsList.AddListener(&news));
    ASSERT_TRUE(player->playerRecord.AddListener(&account));
    // Without clearing, the notifications sent on joining would stand in front of the ones the
    // pack causes, and the comparisons with a single entry would fail.
    news.held.clear();  // what a newcomer is told on joining
    account.held.clear();
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"POSTNEWS\" envname=\"LOCKED\" addmoney=\"700\">"
                           "<us value=\"under the lock\"/></ACTION>")));
    // Comparing whole vectors checks two things at once: that exactly one notification came, and
    // that the mutex was held during it.
    EXPECT_EQ(news.held, std::vector<bool>{true});
    EXPECT_EQ(account.held, std::vector<bool>{true});
    EXPECT_FALSE(GetPlayerDataService().GetMutex()->IsLocked()) << "the lock is let go";
    // Both witnesses live on this function's stack, so they have to leave the lists before it
    // returns; the player goes on existing into TearDown.
    player->newsList.RemoveListener(&news);
    player->playerRecord.RemoveListener(&account);
}

// A registered station's path names the pack's own file: the pack's folder is the drive "radio<slot>",
// and the drive goes when the installer is reset. Nothing above the pack's folder is reached.
TEST_F(ContentInstaller, AStationPathOpensThePacksStationFile) {
    Write(storage + "marketplace/Player/RadioPack/One.station", "ONE");
    Write(storage + "marketplace/Player/Second/Two.station", "TWO");
    // A real file one level above the two packs, so the path with ".." fails because the drive
    // stops it and not because there is nothing to find.
    Write(storage + "marketplace/Player/Outside.station", "OUT");
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"ADDRADIOSTATION\" envname=\"One\"/>"), "RadioPack"));
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"ADDRADIOSTATION\" envname=\"Two\"/>"), "Second"));
    GSRadio& radio = GetRadioService();
    ASSERT_EQ(radio.stationCount, 2);
    // The packs take slots 0 and 1 in the order they were applied. Drive and file names match in
    // any letter case and with either slash, ".." does not climb out of the drive, and radio2 was
    // never made.
    const struct Case {
        std::string path;
        const char* bytes;  // null: the path opens nothing
    } cases[] = {
        {radio.stations[0].descriptionPath, "ONE"},
        {radio.stations[1].descriptionPath, "TWO"},
        {"RADIO1:/two.STATION", "TWO"},
        {"radio0:\\..\\Outside.station", nullptr},
        {"radio2:\\One.station", nullptr},
    };
    for (const Case& c : cases) {
        qvFileDirectAccess file;
        const bool opened = file.Open(c.path.c_str(), true, false);
        EXPECT_EQ(opened, c.bytes != nullptr) << c.path;
        if (opened && c.bytes) {
            // Zeroed, so the three bytes read below form a terminated string.
            char bytes[8] = {};
            EXPECT_EQ(file.GetSize(), 3u) << c.path;
            EXPECT_EQ(file.Read(bytes, 3), 3u) << c.path;
            EXPECT_STREQ(bytes, c.bytes) << c.path;
        }
        file.Close();
    }
    installer->Reset();
    qvFileDirectAccess file;
    EXPECT_FALSE(file.Open("radio0:\\One.station", true, false)) << "the drive goes with the reset";
    file.Close();
}

// A station name is a file of the pack: one that leads out of the pack's folder is refused and logged,
// and registers nothing; names of the pack's own subfolders are kept.
TEST_F(ContentInstaller, AStationNameThatLeavesThePackIsRefused) {
    // What counts is where a name ends up: "Stations/../../Outside" goes down one folder and up
    // two, so it leaves the pack. Absolute paths, names with a drive and a name with a line break
    // are refused too.
    const struct Case {
        const char* name;
        bool kept;
    } cases[] = {
        {"One", true},
        {"Stations/Two", true},
        {"Stations\\Three", true},
        {"..", false},
        {"../Outside", false},
        {"..\\..\\..\\Outside", false},
        {"Stations/../../Outside", false},
        {"/etc/Outside", false},
        {"\\Outside", false},
        {"C:Outside", false},
        {"radio1:Outside", false},
        {"One\nTwo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRadio();
        // Gives the slots back, so that each accepted name is expected in slot 0 whatever the
        // cases before it took.
        installer->Reset();
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_EQ(installer->AddRadioStation(c.name, Pack("RadioPack"), -1), c.kept ? 0 : -1);
        const GSRadio& radio = GetRadioService();
        EXPECT_EQ(radio.stationCount, c.kept ? 1 : 0);
        if (c.kept) {
            // An accepted name goes into the path as written, with its own slashes: "Stations/Two"
            // becomes "radio0:\Stations/Two.station".
            EXPECT_EQ(std::string(radio.stations[0].descriptionPath), std::string("radio0:\\") + c.name + ".station");
        }
        EXPECT_EQ(log.channel.Contains("leaves the pack; refused"), !c.kept);
        EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), c.kept ? 0 : 1);
    }
}

// A pack's folder may be a link into the packs folder, never out of it: such a pack is not listed by a
// rescan, its description is not read and no station drive is made on it.
TEST_F(ContentInstaller, APackFolderLinkedOutOfThePacksFolderIsNotFollowed) {
    const std::string packs = storage + "marketplace/Player/";
    const std::string valid = Desc("<ACTION type=\"DESC\"><us value=\"pack\"/></ACTION>");
    WritePack("Real", valid);
    Write(storage + "elsewhere/Pack/contentdesc.xml", valid);
    // LinkUp leads to this folder. With a valid description waiting there, as in elsewhere/Pack, a
    // refusal can only be due to the link itself.
    Write(storage + "marketplace/contentdesc.xml", valid);
    std::filesystem::create_directory_symlink(packs + "Real", packs + "LinkInside");
    std::filesystem::create_directory_symlink(storage + "elsewhere/Pack", packs + "LinkOutside");
    // The target is relative to the folder that holds the link, so it means marketplace. The next
    // link leads to the packs folder itself, which is refused as well: a pack must lie inside that
    // folder, not be it.
    std::filesystem::create_directory_symlink("..", packs + "LinkUp");
    std::filesystem::create_directory_symlink(packs, packs + "LinkToPacks");
    const struct Case {
        const char* pack;
        bool followed;
    } cases[] = {{"Real", true}, {"LinkInside", true}, {"LinkOutside", false}, {"LinkUp", false}, {"LinkToPacks", false}};

    // Starts from the hooks in place and replaces one, so the others keep working.
    GSFileHooks hooks = GSFile::GetHooks();
    hooks.checkContentPack = [](const qvFileStorageItemRecord& pack, bool apply) {
        return GetContentInstaller().Install(pack, apply);
    };
    GSFile::SetHooks(hooks);
    ScopedLogCapture gameLog(g_gameLibrary);
    ScopedLogCapture fileLog(qvFileGetLibrary());
    // The refusals of one pack logged so far.
    const auto refusals = [&fileLog](const char* pack) {
        int count = 0;
        for (const TestLogChannel::Line& line : fileLog.channel.lines) {
            // The name is matched as the start of a path part, so a pack whose name begins with
            // another's would be counted for both. A new case needs a name that avoids this.
            if (line.level == QV_LOG_ERROR && line.text.find(std::string("/") + pack) != std::string::npos &&
                line.text.find("links outside its packs folder; refused") != std::string::npos) {
                ++count;
            }
        }
        return count;
    };
    files.RescanContentPacks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pack);
        EXPECT_EQ(gameLog.channel.Contains(std::string("  -Found Pack: Name:") + c.pack + "  Type:2"), c.followed);
        EXPECT_EQ(refusals(c.pack), c.followed ? 0 : 1) << "when listed";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pack);
        EXPECT_EQ(installer->Install(Pack(c.pack), false), c.followed);
        EXPECT_EQ(installer->AddRadioStation("One", Pack(c.pack), -1) >= 0, c.followed);
        // The log runs on from the rescan: one refusal there, one from Install and one from
        // AddRadioStation make three.
        EXPECT_EQ(refusals(c.pack), c.followed ? 0 : 3) << "when bound";
    }
    // Only Real and LinkInside were given a slot; a refused pack uses none up.
    EXPECT_EQ(installer->GetRadioSlotCount(), 2);
}

TEST_F(ContentInstaller, RadioStationsTakeOneSlotPerPackAndFourStationsPerSlot) {
    // The empty name is passed over and takes no place, so Four still fits as the fourth station
    // of the slot and Five is the one turned away.
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"ADDRADIOSTATION\" envname=\"One\"/>"
                           "<ACTION type=\"ADDRADIOSTATION\" envname=\"\"/>"
                           "<ACTION type=\"ADDRADIOSTATION\" envname=\"Two\"/>"
                           "<ACTION type=\"ADDRADIOSTATION\" envname=\"Three\"/>"
                           "<ACTION type=\"ADDRADIOSTATION\" envname=\"Four\"/>"
                           "<ACTION type=\"ADDRADIOSTATION\" envname=\"Five\"/>"),
                      "RadioPack"));
    GSRadio& radio = GetRadioService();
    ASSERT_EQ(radio.stationCount, 4);  // the fifth is not registered
    EXPECT_STREQ(radio.stations[0].descriptionPath, "radio0:\\One.station");
    EXPECT_STREQ(radio.stations[3].descriptionPath, "radio0:\\Four.station");
    EXPECT_EQ(installer->GetRadioSlotCount(), 1);
    EXPECT_EQ(installer->GetDescription(0).categories, kPackCategoryRadio);
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"ADDRADIOSTATION\" envname=\"Six\"/>"), "Other"));
    EXPECT_STREQ(radio.stations[4].descriptionPath, "radio1:\\Six.station");

    for (int32_t slot = installer->GetRadioSlotCount(); slot < kInstallerRadioSlots; ++slot) {
        // A call with -1 takes a new slot and returns its number, even for a pack name used
        // before, so this loop uses up the slots still free.
        EXPECT_EQ(installer->AddRadioStation("S", Pack("Filler"), -1), slot);
        radio.stationCount = 0;  // the radio's own table is smaller than the slots
    }
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_EQ(installer->AddRadioStation("S", Pack("Late"), -1), -1);
    EXPECT_TRUE(log.channel.Contains("**WARNING** ==>no more Radio Slot Available"));
}

TEST_F(ContentInstaller, ResetRemovesTheStationsAndForgetsEverything) {
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"ADDVEHICLE\" envname=\"island\" database_id=\"7\"/>"
                           "<ACTION type=\"ADDRADIOSTATION\" envname=\"One\"/>"
                           "<ACTION type=\"ADDRADIOSTATION\" envname=\"Two\"/>")));
    // Added after the pack's two stations, so it lands at index 2, behind the entries that the
    // reset is going to empty.
    ASSERT_TRUE(GetRadioService().AddStation("Sound/Radio/Own.station", "Radio/"));
    installer->Reset();
    // The pack's entries are blanked where they stand and not closed up, so the count stays 3 and
    // the script's station keeps its index. The next station added fills index 0, and drive
    // numbers start again at radio0.
    EXPECT_EQ(GetRadioService().stationCount, 3);  // the radio script's own station stays
    EXPECT_EQ(GetRadioService().stations[0].descriptionPath[0], '\0');
    EXPECT_STREQ(GetRadioService().stations[2].descriptionPath, "Sound/Radio/Own.station");
    EXPECT_EQ(installer->GetRadioSlotCount(), 0);
    EXPECT_EQ(installer->GetDescriptionCount(), 0);
    EXPECT_EQ(installer->FindVehicleEntry(7), nullptr);
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"ADDRADIOSTATION\" envname=\"Again\"/>")));
    EXPECT_STREQ(GetRadioService().stations[0].descriptionPath, "radio0:\\Again.station");  // the emptied place
}

TEST_F(ContentInstaller, DescriptionsComeFromDescOrThePackName) {
    ScopedLogCapture log(g_gameLibrary);
    // The 300 letters are cut to kInstallerDescTextMax. An action without a type or with an
    // unknown one is logged and skipped, and the load as a whole still succeeds.
    ASSERT_TRUE(Apply(Desc("<ACTION type=\"DESC\"><us value=\"" + std::string(300, 'd') + "\"/></ACTION>"
                           "<ACTION envname=\"x\"/><ACTION type=\"OTHER\"/>")));
    EXPECT_TRUE(log.channel.Contains("=>Action Skipped"));
    EXPECT_EQ(installer->GetDescription(0).narrow, 1);
    EXPECT_EQ(DescriptionText(0), std::string(kInstallerDescTextMax, 'd'));
    EXPECT_EQ(installer->GetDescription(0).categories, 0);
    // With no DESC action the pack's folder name is used, stored as two-byte characters, hence
    // narrow is 0 here and 1 above.
    ASSERT_TRUE(Apply(Desc(""), "Summer pack"));
    EXPECT_EQ(installer->GetDescription(1).narrow, 0);
    EXPECT_EQ(DescriptionText(1), "Summer pack");
    for (int32_t n = installer->GetDescriptionCount(); n < kInstallerDescriptions; ++n) {
        EXPECT_TRUE(installer->AddDescription("x", true, 0));
    }
    // A full table turns the text away and leaves the count where it was.
    EXPECT_FALSE(installer->AddDescription("x", true, 0));
    EXPECT_EQ(installer->GetDescriptionCount(), kInstallerDescriptions);
}

TEST(ContentInstallerTexts, CategoriesAreJoinedInFlagOrder) {
    struct Case {
        uint8_t categories;
        const char* text;
    };
    // The order of the parts is fixed by the function: kPackCategoryOther is named first in the
    // last case, yet its text comes last.
    const Case cases[] = {
        {0, ""},
        {kPackCategoryViewOnly, "#CARS_VIEWONLY"},
        {kPackCategoryVehicles | kPackCategoryRadio, "#CARS/#RADIO"},
        {kPackCategoryOther | kPackCategoryViewOnly, "#CARS_VIEWONLY/#OTHER"},
    };
    for (const Case& c : cases) {
        char text[64];
        CXmlInstaller::CategoriesText(c.categories, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // "#CARS" and its ending zero take 6 of the 8 bytes, while "#CARS/#RADIO" would need 13. The
    // slash is dropped together with the part that does not fit.
    char small[8];
    CXmlInstaller::CategoriesText(kPackCategoryVehicles | kPackCategoryRadio, small, sizeof small);
    EXPECT_STREQ(small, "#CARS");  // a part that does not fit is left out whole
}

}  // namespace

namespace {

const std::filesystem::path kSamplePack = std::filesystem::path(MRV_SAMPLE_SOURCES) / "packs/SummerPack";

// The sample pack in the profile's marketplace folder, checked by a content rescan and applied by the
// rescan that follows a loaded save, through the file service's installer hook as the game sets it.
TEST_F(ContentInstaller, TheSamplePackIsCheckedThenAppliedOnce) {
    const std::string folder = storage + "marketplace/Player/SummerPack";
    std::filesystem::create_directories(folder);
    std::filesystem::copy(kSamplePack, folder, std::filesystem::copy_options::recursive);
    GSFileHooks hooks = GSFile::GetHooks();
    hooks.checkContentPack = [](const qvFileStorageItemRecord& pack, bool apply) {
        return GetContentInstaller().Install(pack, apply);
    };
    // Runs before the packs are applied. Without it the second pass would add the description
    // again and the count below would be 2.
    hooks.beginContentApply = [] { GetContentInstaller().Reset(); };
    GSFile::SetHooks(hooks);
    const int32_t money = player->playerRecord.GetMoney();
    const int32_t news = player->newsList.CountUsed();
    ScopedLogCapture log(g_gameLibrary);

    // A plain rescan calls the hook with apply false, so the pack is found and judged valid while
    // the money and the vehicle table stay as they were.
    files.RescanContentPacks();
    EXPECT_TRUE(log.channel.Contains("  -Found Pack: Name:SummerPack  Type:2 DeviceID=0"));
    EXPECT_TRUE(log.channel.Contains("  -CXmlInstaller=> Content Desc is VALID"));
    EXPECT_EQ(player->playerRecord.GetMoney(), money);
    EXPECT_EQ(GetContentInstaller().FindVehicleEntry(202), nullptr);

    for (int32_t load = 0; load < 2; ++load) {
        // The first pass pays 25000 and posts the news. The second finds SUMMER1 in the player's
        // settings, which the installer's reset does not touch, so the totals stay, while vehicle
        // 202 and the description are built up again.
        files.RescanContentPacks(true);
        EXPECT_EQ(player->playerRecord.GetMoney(), money + 25000) << load;
        EXPECT_EQ(player->newsList.CountUsed(), news + 1) << load;
        ASSERT_NE(GetContentInstaller().FindVehicleEntry(202), nullptr);
        ASSERT_EQ(GetContentInstaller().GetDescriptionCount(), 1);  // each pass starts afresh
        EXPECT_STREQ(reinterpret_cast<const char*>(GetContentInstaller().GetDescription(0).text),
                     "Summer pack: a new car and a welcome gift");
    }
    EXPECT_TRUE(log.channel.Contains("News SUMMER1 already posted"));
    // TearDown resets only the fixture's installer, so the shared one is emptied here; otherwise
    // its vehicles and description would carry over into later tests.
    GetContentInstaller().Reset();
}

}  // namespace
