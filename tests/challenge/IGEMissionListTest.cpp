/*
 * Checks that missions written to a folder or to a profile's storage can be listed, sorted and
 * loaded back with the right names and header values. The bytes come from Image or from the save
 * calls and go back through the IGEMissions readers, so writer and reader are tested against each
 * other. The tests share the list from GetMissionList, the global tool settings and the image
 * retained by a load; the fixtures and the ends of several tests reset them, because a leftover
 * would show up in the next test. The folder or storage root has to stand before anything is
 * written or listed.
 */
#include "../support/ScratchWorkingFolder.h"
#include "challenge/IGEMissionList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "challenge/CGameModeDesc.h"
#include "challenge/ChallengeToolSettings.h"
#include "challenge/IGEFile.h"
#include "data/GSFile.h"

namespace fs = std::filesystem;

namespace {

// Builds the bytes of a mission file without touching the disk. A null name leaves the
// descriptor's default name in place, which the loading code later replaces by the file's name.
// The write is checked with EXPECT because an ASSERT cannot be used in a function that returns a
// value.
std::vector<uint8_t> Image(int32_t kind, int32_t type, const char* name, bool test = false) {
    CGameModeDesc desc;
    desc.kind.SetValue(kind, false);
    desc.type.SetValue(type, false);
    desc.test.SetValue(test ? 1 : 0, false);
    if (name) {
        desc.SetName(name);
    }
    std::vector<uint8_t> image(IGESizeBound(0, false));
    // The size goes in as the room available and comes back as the bytes written, so the buffer is
    // first made as large as the bound and then cut to the real length.
    uint32_t size = static_cast<uint32_t>(image.size());
    EXPECT_TRUE(IGEFile::WriteMission(image.data(), size, desc.controls, nullptr, 0));
    image.resize(size);
    return image;
}

// The data folder of a designer: a scratch folder as the working folder, the file service started.
class MissionFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scratch folder is entered first because the folder path is taken from it, and the
        // file service starts once the IGE subfolder exists. TearDown goes the other way: the
        // service stops before the folder is left.
        scratch.Enter("missions");
        folder = scratch.Path();
        fs::create_directories(folder / "IGE");
        ASSERT_TRUE(GetFileService().Init(nullptr));
        g_challengeTools = ChallengeToolSettings{};
        // Without the designer flag a folder listing comes back empty, so each folder test depends
        // on this line.
        g_challengeTools.designer = true;
    }
    void TearDown() override {
        // A successful load keeps its file image in memory beyond the call, so it has to be freed
        // here or the next test would find it.
        IGEMissions::FreeRetainedImage();
        g_challengeTools = ChallengeToolSettings{};
        GetFileService().Term();
        scratch.Leave();
    }
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the caller lists or loads the file.
        std::ofstream(folder / "IGE" / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                     static_cast<std::streamsize>(bytes.size()));
    }
    ScratchWorkingFolder scratch;
    fs::path folder;
};

TEST_F(MissionFolderTest, ListsTheFolderByNameWithEachHeader) {
    Put("TIME_01.IGE", Image(0, kChallengeTypeSolo, "Loop Sprint"));
    Put("race_02.ige", Image(3, kChallengeTypeMulti, "Harbour", true));
    // Too short to be a mission image, yet the file still has to be listed: its name comes from
    // the folder, while the header fields keep their unread values.
    Put("DAMAGED.IGE", {'M', 'D', 'W', 'V', 0xFF, 0xFF, 0xFF, 0});
    Put("notes.txt", {'x'});
    IGEMissionList& list = GetMissionList();
    IGEMissions::ListMissions(list, false, false);
    // Four files lie in the folder and three are listed: notes.txt is dropped for its extension,
    // and the lower-case .ige counts like .IGE.
    ASSERT_EQ(list.count, 3);
    ASSERT_EQ(list.orderCount, 3);
    // By name: the damaged file's (empty) first, then "Harbour", then "Loop Sprint".
    const IGEMissionEntry* damaged = list.AtDisplayPosition(0);
    const IGEMissionEntry* race = list.AtDisplayPosition(1);
    const IGEMissionEntry* time = list.AtDisplayPosition(2);
    ASSERT_TRUE(damaged && race && time);
    EXPECT_STREQ(damaged->fileName, "DAMAGED");
    EXPECT_EQ(damaged->kind, -1);
    EXPECT_EQ(damaged->type, 0xC0C3);
    EXPECT_STREQ(race->fileName, "race_02");
    EXPECT_STREQ(race->name, "Harbour");
    EXPECT_EQ(race->kind, 3);
    EXPECT_EQ(race->type, kChallengeTypeMulti);
    EXPECT_EQ(race->test, 1);
    EXPECT_STREQ(time->fileName, "TIME_01");
    EXPECT_STREQ(time->name, "Loop Sprint");
    EXPECT_EQ(time->kind, 0);
    EXPECT_EQ(time->type, kChallengeTypeSolo);
    EXPECT_GT(time->year, 2000);
    // Valid positions run from 0 to orderCount - 1, here 0 to 2, and a position on either side
    // gives null instead of reading outside the order.
    EXPECT_EQ(list.AtDisplayPosition(3), nullptr);
    EXPECT_EQ(list.AtDisplayPosition(-1), nullptr);
    // Starts at 1 so that the 0 below proves the call wrote it. Reading headers for a listing
    // leaves no retained image, unlike a full load.
    uint32_t length = 1;
    EXPECT_EQ(IGEMissions::GetRetainedImage(&length), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST_F(MissionFolderTest, The513thFileIsNotListed) {
    const std::vector<uint8_t> image = Image(0, kChallengeTypeSolo, nullptr);
    // Makes one file more than the list can hold. The counter in the name keeps the files
    // distinct; their contents can be the same.
    for (int i = 0; i < kMissionListCapacity + 1; ++i) {
        char name[32];
        snprintf(name, sizeof name, "M%03d.IGE", i);
        Put(name, image);
    }
    IGEMissionList& list = GetMissionList();
    IGEMissions::ListMissions(list, false, true);
    // The surplus file is dropped without an error, and the display order stops at the same bound
    // as the entries.
    EXPECT_EQ(list.count, kMissionListCapacity);
    EXPECT_EQ(list.orderCount, kMissionListCapacity);
}

// A stem one character too long for the entry would be cut to a name that is not the file's (here the
// name of another file in the folder): such a file is left out; a stem that fills the field is kept.
TEST_F(MissionFolderTest, AFileWhoseNameDoesNotFitIsLeftOut) {
    // The field holds the terminating zero too, so the longest stem that fits is one character
    // shorter than its size.
    const std::string fits(kMissionFileNameSize - 1, 'A');
    Put(fits + ".IGE", Image(0, kChallengeTypeSolo, "Kept"));
    Put(fits + "B.IGE", Image(0, kChallengeTypeSolo, "Too long"));
    IGEMissionList& list = GetMissionList();
    IGEMissions::ListMissions(list, false, false);
    ASSERT_EQ(list.count, 1);
    const IGEMissionEntry* entry = list.AtDisplayPosition(0);
    ASSERT_NE(entry, nullptr);
    // Checks which of the two files was kept: a single entry alone would also result if the longer
    // stem had been cut and the right file dropped.
    EXPECT_EQ(std::string(entry->fileName), fits);
    EXPECT_STREQ(entry->name, "Kept");
}

TEST_F(MissionFolderTest, OutsideDesignerModeTheFolderIsNotListed) {
    Put("TIME_01.IGE", Image(0, kChallengeTypeSolo, "Loop Sprint"));
    g_challengeTools.designer = false;
    IGEMissionList& list = GetMissionList();
    // A stale count, so that the 0 below shows the call empties the list even when it goes on to
    // list nothing.
    list.count = 5;
    IGEMissions::ListMissions(list, false, false);
    EXPECT_EQ(list.count, 0);
}

// Round trip through the folder: the save adds the .IGE extension to the given stem, and the load
// takes the same stem. The descriptor is given no name, so the loaded one takes the file's name as
// well as its key.
TEST_F(MissionFolderTest, SavedMissionLoadsBackWithItsFileName) {
    CGameModeDesc desc;
    desc.kind.SetValue(2, false);
    desc.type.SetValue(kChallengeTypeSolo, false);
    desc.reward.SetValue(30000, false);
    ASSERT_TRUE(IGEMissions::SaveMission(desc, nullptr, 0, "DRIV_01"));
    ASSERT_TRUE(fs::exists(folder / "IGE" / "DRIV_01.IGE"));
    CGameModeDesc loaded;
    ASSERT_TRUE(IGEMissions::LoadMission("DRIV_01", loaded, false));
    EXPECT_EQ(loaded.GetKind(), 2);
    EXPECT_EQ(loaded.reward.GetValue(), 30000);
    EXPECT_STREQ(loaded.GetNameText(), "DRIV_01") << "the default name gives way to the file's";
    EXPECT_STREQ(loaded.key, "DRIV_01");
    uint32_t length = 0;
    EXPECT_NE(IGEMissions::GetRetainedImage(&length), nullptr);
    EXPECT_GT(length, 0u);
    // Any value other than -1 would do here. The failed load must reset the descriptor, so a
    // caller cannot mistake the previous mission's data for the one it asked for.
    loaded.kind.SetValue(3, false);
    EXPECT_FALSE(IGEMissions::LoadMission("NOPE", loaded, false));
    EXPECT_EQ(loaded.GetKind(), -1);
}

// The key comes from the file name in each case and is cut to eight characters, so LONGFILENAME_99
// becomes LONGFILE while TIME_01 fits whole. The shown name is replaced when it is the default or
// empty; a name of the mission's own stays.
TEST(IGEMissionNameTest, DefaultNameGivesWayToTheFileName) {
    const struct {
        const char* name;
        const char* file;
        const char* expectedName;
        const char* expectedKey;
    } cases[] = {
        {"Mission Zuzevava", "TIME_01", "TIME_01", "TIME_01"},
        {"", "LONGFILENAME_99", "LONGFILENAME_99", "LONGFILE"},
        {"Loop Sprint", "TIME_01", "Loop Sprint", "TIME_01"},
    };
    for (const auto& c : cases) {
        CGameModeDesc desc;
        desc.SetName(c.name);
        IGEMissions::SetMissionName(desc, c.file);
        EXPECT_STREQ(desc.GetNameText(), c.expectedName) << c.name;
        EXPECT_STREQ(desc.key, c.expectedKey) << c.name;
    }
}

TEST(IGEMissionSortTest, ThreeKeysAndReverse) {
    struct Row {
        const char* name;
        const char* file;
        uint16_t year;
        uint8_t month, day;
        int32_t kind;
    };
    // The rows hold ties on purpose: two named "Alpha" (a and d) and two of kind 2 (b and d). The
    // dates differ in year, month or day, so a sort that skips one of these parts gives another
    // order.
    const Row rows[] = {
        {"Beta", "b", 2026, 3, 1, 2},
        {"Alpha", "a", 2025, 12, 31, 3},
        {"alpha", "c", 2026, 3, 2, 0},
        {"Alpha", "d", 2026, 1, 15, 2},
    };
    IGEMissionList& list = GetMissionList();
    // Refills the entries before each case so that no case starts from the order left by the one
    // before. The display order is not set here; it has to come from SortMissionList.
    const auto fill = [&] {
        list.count = 0;
        for (const Row& r : rows) {
            IGEMissionEntry& e = list.entries[list.count++];
            e = IGEMissionEntry{};
            snprintf(e.name, sizeof e.name, "%s", r.name);
            snprintf(e.fileName, sizeof e.fileName, "%s", r.file);
            e.year = r.year;
            e.month = r.month;
            e.day = r.day;
            e.kind = r.kind;
        }
    };
    // Joins the one-letter file names in display order, so a whole order is compared as one string
    // and a failure prints it.
    const auto files = [&] {
        std::string order;
        for (int32_t i = 0; i < list.orderCount; ++i) {
            order += list.AtDisplayPosition(i)->fileName;
        }
        return order;
    };
    const struct {
        int32_t key;
        bool reverse;
        const char* order;
    } cases[] = {
        {kMissionSortName, false, "adbc"},  // byte order: upper case first; equal names by file name
        {kMissionSortName, true, "cbad"},
        {kMissionSortDate, false, "adbc"},
        {kMissionSortDate, true, "cbda"},
        {kMissionSortKind, false, "cbda"},
        {kMissionSortKind, true, "abdc"},
    };
    for (const auto& c : cases) {
        fill();
        IGEMissions::SortMissionList(list, c.reverse, c.key);
        EXPECT_EQ(files(), c.order) << "key " << c.key << " reverse " << c.reverse;
    }
    list = IGEMissionList{};
}

}  // namespace

#include "../support/StorageTestRoot.h"
#include "data/GSFileSaves.h"
#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"

namespace {

// The player's own missions in the profile storage item "IGE", each behind its two checksums.
class ProfileMissionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = UseStorageTestRoot("profilemissions");
        g_challengeTools = ChallengeToolSettings{};
    }
    void TearDown() override {
        IGEMissions::FreeRetainedImage();
        // One of the tests ends with the storage item still bound, so it is released here, before
        // the profiles are cleared and the files removed.
        GetFileSaves().UnbindSaveItem();
        qvFileGetProfileManager()->Clear();
        fs::remove_all(root);
    }
    std::string root;
};

TEST_F(ProfileMissionsTest, SavedMissionListsAndLoadsBack) {
    CGameModeDesc desc;
    desc.kind.SetValue(1, false);
    desc.type.SetValue(kChallengeTypeSolo, false);
    desc.SetName("Radar run");
    ASSERT_TRUE(IGEMissions::SaveToProfile(desc, nullptr, 0, "TRAP_01"));
    CGameModeDesc other;
    // Saved without a name or a kind, to see what the listing makes of the defaults: the name
    // becomes PLAIN and the kind -1 becomes 0.
    ASSERT_TRUE(IGEMissions::SaveToProfile(other, nullptr, 0, "PLAIN"));
    CGameModeDesc loaded;
    ASSERT_TRUE(IGEMissions::LoadFromProfileStorage("TRAP_01", loaded, false));
    EXPECT_EQ(loaded.GetKind(), 1);
    EXPECT_STREQ(loaded.GetNameText(), "Radar run");
    EXPECT_STREQ(loaded.key, "TRAP_01");
    EXPECT_FALSE(IGEMissions::LoadFromProfileStorage("NOPE", loaded, false));
    EXPECT_EQ(loaded.GetKind(), -1);

    IGEMissionList& list = GetMissionList();
    IGEMissions::ListMissions(list, true, false);
    ASSERT_EQ(list.count, 2);
    // Display order is by name, and "PLAIN" comes before "Radar run", although TRAP_01 was saved
    // first.
    const IGEMissionEntry* first = list.AtDisplayPosition(0);
    const IGEMissionEntry* second = list.AtDisplayPosition(1);
    EXPECT_STREQ(first->fileName, "PLAIN");
    EXPECT_STREQ(first->name, "PLAIN") << "a default name gives way to the file's";
    EXPECT_EQ(first->kind, 0) << "kind -1 reads as a solo time attack";
    EXPECT_STREQ(second->fileName, "TRAP_01");
    EXPECT_STREQ(second->name, "Radar run");
    EXPECT_EQ(second->fromProfile, 1);
    // A quiet listing leaves the headers unread, so the kind stays at -1 and is not turned into 0
    // as in the listing above.
    IGEMissions::ListMissions(list, true, true);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[0].kind, -1) << "quiet lists the file data only";
    EXPECT_STREQ(list.entries[0].name, "");
    list = IGEMissionList{};
}

// A file whose checksum A or B does not match is not read, and is listed with its file data only.
TEST_F(ProfileMissionsTest, ChecksumMismatchLeavesTheFileUnread) {
    CGameModeDesc desc;
    desc.kind.SetValue(3, false);
    desc.SetName("Damaged");
    // Two places near the start of the file, where the checksums stand, and one further in. Each
    // pass saves the mission again, so a single flipped bit is the only damage in the file.
    for (size_t at : {size_t{1}, size_t{5}, size_t{40}}) {
        ASSERT_TRUE(IGEMissions::SaveToProfile(desc, nullptr, 0, "BROKEN"));
        const fs::path path = fs::path(root) / "savegame" / "Alice" / "IGE" / "BROKEN.IGE";
        ASSERT_TRUE(fs::exists(path));
        // Opening for both reading and writing keeps the existing contents. A file stream needs a
        // reposition between a read and a write, hence the second seek, which also goes back to
        // the byte just read.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(at));
        const char byte = static_cast<char>(file.get() ^ 0x01);
        file.seekp(static_cast<std::streamoff>(at));
        file.put(byte);
        // Closed before the load so that the changed byte has left the stream's buffer.
        file.close();
        CGameModeDesc loaded;
        EXPECT_FALSE(IGEMissions::LoadFromProfileStorage("BROKEN", loaded, false)) << at;
        EXPECT_EQ(loaded.GetKind(), -1) << at;
        IGEMissionList& list = GetMissionList();
        IGEMissions::ListMissions(list, true, false);
        ASSERT_EQ(list.count, 1) << at;
        EXPECT_STREQ(list.entries[0].fileName, "BROKEN");
        EXPECT_EQ(list.entries[0].kind, -1) << at;
        EXPECT_STREQ(list.entries[0].name, "") << at;
        list = IGEMissionList{};
    }
}

// A profile item that exists but cannot be bound (here it is held bound already) is told to the player by
// the storage alert when missions are listed (unless quietly; nothing is listed) or loaded from it.
TEST_F(ProfileMissionsTest, AnItemThatCannotBeBoundShowsTheStorageAlertUnlessQuiet) {
    CGameModeDesc desc;
    ASSERT_TRUE(IGEMissions::SaveToProfile(desc, nullptr, 0, "HELD"));
    // The item is held after the save, since it must exist first: the probe's 2 is the state of an
    // item that is there but cannot be bound.
    ASSERT_TRUE(GetFileSaves().BindSaveItem(kMissionProfileItem));
    ASSERT_EQ(GetFileSaves().ProbeSaveItem(kMissionProfileItem), 2);
    GServiceFlash& flash = GetFlashService();
    const struct {
        const char* what;
        bool quiet;
        bool alert;
    } cases[] = {{"listed", false, true}, {"listed quietly", true, false}, {"loaded", false, true}};
    for (const auto& c : cases) {
        // A fresh popup for each case, so an alert from the case before cannot satisfy this one.
        // Replacing it also drops its link to the service, which is set again at once.
        flash.popup = FlashPopup();
        flash.popup.service = &flash;
        if (std::string(c.what) == "loaded") {
            CGameModeDesc loaded;
            IGEMissions::LoadFromProfileStorage("HELD", loaded, false);  // told, then the load goes on
        } else {
            IGEMissionList& list = GetMissionList();
            IGEMissions::ListMissions(list, true, c.quiet);
            EXPECT_EQ(list.count, 0) << c.what;
            list = IGEMissionList{};
        }
        EXPECT_EQ(flash.popup.textId, c.alert ? kSaveTextUnusable : 0u) << c.what;
        if (c.alert) {
            EXPECT_EQ(flash.popup.kind, kPopupAlert) << c.what;
            EXPECT_EQ(flash.popup.textTable, DB_MENUS) << c.what;
        }
    }
    flash.popup = FlashPopup();
    flash.popup.service = &flash;
}

}  // namespace

namespace {

// Records what the listener saw. The calls are counted instead of flagged so that a second
// delivery would be noticed.
struct Heard {
    int32_t calls = 0;
    bool read = false;
};

TEST_F(MissionFolderTest, AsynchronousLoadReadsOnDeliveryAndCallsItsListenerOnce) {
    Put("RACE_01.IGE", Image(3, kChallengeTypeSolo, nullptr));
    CGameModeDesc desc;
    IGEMissions::IGELoadRequest request;
    Heard heard;
    // The lambda captures nothing and reaches the record through the context pointer. The request,
    // the descriptor and the record are locals of the test, so they outlive the delivery.
    request.listener = [](IGEMissions::IGELoadRequest& r, void* context) {
        ++static_cast<Heard*>(context)->calls;
        static_cast<Heard*>(context)->read = r.read;
    };
    request.context = &heard;
    ASSERT_TRUE(IGEMissions::LoadMissionAsync("RACE_01", desc, false, request));
    EXPECT_TRUE(request.pending);
    EXPECT_FALSE(IGEMissions::LoadMissionAsync("RACE_01", desc, false, request)) << "one load a record";
    // The request stays pending until the file service is driven; the results are checked after
    // both the wait and the update.
    GetFileService().WaitPendingLoads();
    GetFileService().Update(0.0f, 0.0f);
    EXPECT_EQ(heard.calls, 1);
    EXPECT_TRUE(heard.read);
    EXPECT_FALSE(request.pending);
    // Delivery clears the request, so the same record can be used for another load, as the call
    // for the missing file does.
    EXPECT_EQ(request.listener, nullptr);
    EXPECT_EQ(desc.GetKind(), 3);
    EXPECT_STREQ(desc.GetNameText(), "RACE_01");
    EXPECT_NE(IGEMissions::GetRetainedImage(nullptr), nullptr);
    // A missing file is refused at once by the return value, without a call to a listener.
    EXPECT_FALSE(IGEMissions::LoadMissionAsync("MISSING", desc, false, request));
    EXPECT_EQ(heard.calls, 1);
}

}  // namespace
