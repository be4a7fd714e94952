// The save items of the selected profile ("CURRENT" and named items, listings, safe writes) and the
// save query with its popups.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/StorageTestRoot.h"
#include "../support/TestLog.h"
#include "data/GSFileSaves.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvFile.h"
#include "qvMemMaster/qvMemHeap.h"

namespace fs = std::filesystem;

namespace {

// The arguments of one `showPopup` call, kept so that a test can check what the query asked for.
struct Popup {
    int32_t kind;
    uint32_t textId;
    int32_t choices;
};
// Outside the fixture because the hook lambdas capture nothing. `SetUp` empties it, so counts and
// indices start from 0 in each test.
std::vector<Popup> g_popups;

// Runs each test on a storage root of its own. `saves` is the object under test, while `Item` and
// `Read` look at the disk directly, so that a result is not judged by the code that produced it.
class SaveStorageTest : public testing::Test {
protected:
    void SetUp() override {
        root = UseStorageTestRoot("saves");
        // A failure recorded inside the helper does not stop `SetUp` by itself. Made fatal here,
        // it keeps the test body from running on a root that was not prepared.
        ASSERT_FALSE(HasFailure());
        g_popups.clear();
        GSaveQueryHooks hooks;
        // Popups are reported as free at any time, so a missing popup in a test comes from the
        // query's own state.
        hooks.isPopupFree = [] { return true; };
        hooks.showPopup = [](int32_t kind, uint32_t textId, int32_t choices) { g_popups.push_back({kind, textId, choices}); };
        GSFileSaves::SetHooks(hooks);
    }
    // The hooks and the profile manager outlive the fixture, so both are put back here before the
    // folder goes.
    void TearDown() override {
        GSFileSaves::SetHooks(GSaveQueryHooks{});
        qvFileGetProfileManager()->Clear();
        fs::remove_all(root);
    }

    std::string Item(const std::string& item) const { return root + "savegame/Alice/" + item + "/"; }
    // A file that cannot be opened reads as an empty string, so a comparison with expected text
    // fails without an exception.
    std::string Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A buffer from the global heap, owned by the query once queued.
    static uint8_t* Owned(const std::string& text) {
        // The bytes are copied without a terminator, so the size handed to `AddSaveBuffer` has to
        // be the text's length, such as 5 for "jpeg0".
        auto* buffer = static_cast<uint8_t*>(qvMemAlloc(text.size()));
        memcpy(buffer, text.data(), text.size());
        return buffer;
    }
    bool Write(const char* item, const char* file, const std::string& text) {
        return saves.WriteProfileFile(item, file, text.data(), static_cast<uint32_t>(text.size()));
    }

    std::string root;
    GSFileSaves saves;
};

}  // namespace

// "CURRENT" stands for whichever item is bound. Without a binding, reads, writes and deletions
// fail and a count gives 0; the name itself cannot be bound.
TEST_F(SaveStorageTest, CurrentFailsUntilAnItemIsBound) {
    uint32_t count = 0;
    char buffer[8];
    EXPECT_FALSE(Write(kSaveItemCurrent, "a", "x"));
    EXPECT_FALSE(saves.ReadProfileFileInto(kSaveItemCurrent, "a", buffer, sizeof buffer, &count));
    EXPECT_EQ(saves.CountProfileFiles(kSaveItemCurrent, nullptr), 0);
    EXPECT_FALSE(saves.DeleteProfileFile(kSaveItemCurrent, "a"));
    EXPECT_FALSE(saves.BindSaveItem(kSaveItemCurrent));
    ASSERT_TRUE(saves.BindSaveItem("photos"));
    EXPECT_FALSE(saves.BindSaveItem("other"));  // a second binding
    EXPECT_TRUE(Write(kSaveItemCurrent, "a", "xyz"));
    // Reads the disk under the bound item's name, which shows where a write to "CURRENT" lands.
    EXPECT_EQ(Read(Item("photos") + "a"), "xyz");
    saves.UnbindSaveItem();
    EXPECT_FALSE(Write(kSaveItemCurrent, "a", "x"));
}

TEST_F(SaveStorageTest, FilesOfANamedItem) {
    ASSERT_TRUE(Write("photos", "1.jpg", "one"));
    ASSERT_TRUE(Write("photos", "0.jpg", "zero!"));
    ASSERT_TRUE(Write("photos", "notes.txt", ""));
    EXPECT_EQ(saves.CountProfileFiles("photos", nullptr), 3);  // "." and ".." are not counted
    EXPECT_EQ(saves.CountProfileFiles("photos", "*.jpg"), 2);
    EXPECT_EQ(saves.CountProfileFiles("nothing", nullptr), 0);
    EXPECT_EQ(saves.GetProfileFileSize("photos", "0.jpg"), 5u);
    EXPECT_EQ(saves.GetProfileFileSize("photos", "missing"), 0u);
    // The sum of the file sizes: 3 for "one", 5 for "zero!" and 0 for the empty notes.
    EXPECT_EQ(saves.GetSaveItemSize("photos"), 8u);
    EXPECT_EQ(saves.GetSaveItemSize(kSaveItemCurrent), 0u);
    EXPECT_EQ(saves.GetFreeSpace("photos"), 0xFFFFFFFFu);

    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(saves.ReadProfileFile("photos", "1.jpg", &data, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "one");
    // `ReadProfileFile` and `ReadProfileFileByIndex` hand back a heap buffer that the caller
    // frees, so it is released before `data` is used again.
    qvMemFree(data);
    ASSERT_TRUE(saves.ReadProfileFileByIndex("photos", 0, "*.jpg", &data, &size));  // listings are in name order
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "zero!");
    qvMemFree(data);
    // The index counts the files that match the pattern, not all three: "0.jpg" is 0, "1.jpg" is
    // 1, and 2 is past the end.
    EXPECT_FALSE(saves.ReadProfileFileByIndex("photos", 2, "*.jpg", &data, &size));

    char small[4] = {};
    uint32_t count = 0;
    // Five bytes do not fit into four: the read still succeeds, cut to the buffer, and `count`
    // tells how much arrived.
    EXPECT_TRUE(saves.ReadProfileFileInto("photos", "0.jpg", small, sizeof small, &count));
    EXPECT_EQ(count, 4u);
    EXPECT_FALSE(saves.ReadProfileFileInto("photos", "notes.txt", small, sizeof small, &count));  // no byte read

    // Index 1 among "*.jpg" is "1.jpg"; a second deletion of the same file, as with the notes
    // below, reports failure.
    EXPECT_TRUE(saves.DeleteProfileFileByIndex("photos", 1, "*.jpg"));
    EXPECT_FALSE(fs::exists(Item("photos") + "1.jpg"));
    EXPECT_TRUE(saves.DeleteProfileFile("photos", "notes.txt"));
    EXPECT_FALSE(saves.DeleteProfileFile("photos", "notes.txt"));
    EXPECT_EQ(saves.CountProfileFiles("photos", nullptr), 1);
}

TEST_F(SaveStorageTest, ListingsOfTheCurrentItem) {
    ASSERT_TRUE(Write("photos", "0.jpg", "a"));
    // The upper-case extension is deliberate: it must count as taken when a free name is sought
    // and must match "*.jpg".
    ASSERT_TRUE(Write("photos", "1.JPG", "bb"));
    char name[32];
    qvFileEntryRecord record;
    EXPECT_FALSE(saves.MakeFreeProfileFileName("photos", "jpg", name, sizeof name));  // "CURRENT" only
    ASSERT_TRUE(saves.BindSaveItem("photos"));
    ASSERT_TRUE(saves.MakeFreeProfileFileName(kSaveItemCurrent, "jpg", name, sizeof name));
    // 0 is taken by "0.jpg" and 1 by "1.JPG", whose case is ignored, so the first free number is
    // 2.
    EXPECT_STREQ(name, "2.jpg");
    ASSERT_TRUE(saves.GetProfileFileName(kSaveItemCurrent, 1, "*.jpg", name, sizeof name));
    EXPECT_STREQ(name, "1.JPG");
    // A null pattern lists every file, so index 1 is again "1.JPG", with the two bytes of "bb".
    ASSERT_TRUE(saves.GetProfileFileInfo(kSaveItemCurrent, 1, nullptr, &record));
    EXPECT_EQ(record.size, 2u);
    EXPECT_EQ(record.folder, 0);
    EXPECT_FALSE(saves.GetProfileFileInfo(kSaveItemCurrent, 2, nullptr, &record));
    saves.UnbindSaveItem();
}

// The probe gives 1 when nothing matches, 3 when an item is found and 2 when one is found but
// another item is bound. "playersave" is found through "playersave2", as no item has the exact
// name.
TEST_F(SaveStorageTest, ItemsAreProbedByPrefix) {
    EXPECT_FALSE(saves.HasSaveItem("player", 1));
    EXPECT_EQ(saves.ProbeSaveItem("playersave"), 1);
    ASSERT_TRUE(Write("playersave2", "playersave", "data"));
    EXPECT_TRUE(saves.HasSaveItem("player", 1));
    EXPECT_FALSE(saves.HasSaveItem("player", 0));
    EXPECT_EQ(saves.ProbeSaveItem("playersave"), 3);
    ASSERT_TRUE(saves.BindSaveItem("other"));
    EXPECT_EQ(saves.ProbeSaveItem("playersave"), 2);  // the file service's item is taken
    saves.UnbindSaveItem();
}

TEST_F(SaveStorageTest, NamesThatLeaveTheirFolderAreRefused) {
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(Write("../escape", "a", "x"));
    EXPECT_FALSE(Write("photos", "../a", "x"));
    EXPECT_FALSE(Write("photos", "..", "x"));
    EXPECT_FALSE(Write("averyveryverylongitemname", "a", "x"));  // over 15 characters
    // This is where "../a" inside "photos" would have ended up, so the refusal is checked on the
    // disk as well as by the return value.
    EXPECT_FALSE(fs::exists(root + "savegame/Alice/a"));
    EXPECT_GE(log.channel.CountAtLevel(QV_LOG_ERROR), 4);
}

// A write first makes "<name>.new" and puts it in the old file's place only when complete. A
// folder of that name blocks the first step, so the old content has to survive.
TEST_F(SaveStorageTest, AFailedWriteKeepsThePreviousFile) {
    ASSERT_TRUE(Write("playersave", "playersave", "good save"));
    fs::create_directories(Item("playersave") + "playersave.new");  // the new copy cannot be made
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(Write("playersave", "playersave", "half"));
    EXPECT_EQ(Read(Item("playersave") + "playersave"), "good save");
    EXPECT_TRUE(log.channel.Contains("not written") || log.channel.Contains("cannot create"));
    fs::remove(Item("playersave") + "playersave.new");
    EXPECT_TRUE(Write("playersave", "playersave", "better save"));
    EXPECT_EQ(Read(Item("playersave") + "playersave"), "better save");
    // The second copy must not stay behind after a successful write, where it would show up in
    // listings.
    EXPECT_FALSE(fs::exists(Item("playersave") + "playersave.new"));
}

TEST_F(SaveStorageTest, TheQueryWritesItsBuffersAndIsReadyAgain) {
    ASSERT_TRUE(saves.AddSaveBuffer("photos", "0.jpg", L"Photo", Owned("jpeg0"), 5, true));
    ASSERT_TRUE(saves.AddSaveBuffer("photos", "0.txt", L"Photo", Owned("caption"), 7, true));
    // Passed as not owned, so the query must not free it; the string has to live until the step
    // that writes it.
    const std::string stays = "not owned";
    ASSERT_TRUE(saves.AddSaveBuffer("photos", "1.txt", L"Photo", reinterpret_cast<uint8_t*>(const_cast<char*>(stays.data())),
                                    static_cast<uint32_t>(stays.size()), false));
    EXPECT_TRUE(saves.HasSaveBuffers());
    EXPECT_STREQ(saves.GetSaveName(), "photos");
    // One step writes all three buffers, after which the save's name and description fall back to
    // their empty defaults.
    saves.StepSaveQuery();
    EXPECT_EQ(saves.GetSaveState(), SAVE_STATE_WRITTEN);
    EXPECT_FALSE(saves.HasSaveBuffers());
    EXPECT_STREQ(saves.GetSaveName(), "");
    EXPECT_EQ(std::wstring(saves.GetDescription()), L"NO NAME");
    EXPECT_EQ(Read(Item("photos") + "0.jpg"), "jpeg0");
    EXPECT_EQ(Read(Item("photos") + "1.txt"), "not owned");
    EXPECT_TRUE(g_popups.empty());
}

TEST_F(SaveStorageTest, AnotherSaveNameWaitsForTheQueuedOne) {
    ASSERT_TRUE(saves.AddSaveBuffer("photos", "0.jpg", L"Photo", Owned("a"), 1, true));
    ASSERT_TRUE(saves.AddSaveBuffer("photos", "1.jpg", L"Photo", Owned("b"), 1, true));
    {
        ScopedLogCapture log(g_gameLibrary);
        // This refusal still takes the buffer over, unlike the one for a full queue, so the test
        // must not free it.
        EXPECT_FALSE(saves.AddSaveBuffer("bookmarks", "0.bmk", L"Marks", Owned("c"), 1, true));  // freed by the query
    }
    EXPECT_STREQ(saves.GetSaveName(), "photos");  // the queued buffers keep their save
    saves.StepSaveQuery();
    EXPECT_EQ(Read(Item("photos") + "1.jpg"), "b");
    // Once the step has emptied the queue, the same request under the other name is accepted.
    EXPECT_TRUE(saves.AddSaveBuffer("bookmarks", "0.bmk", L"Marks", Owned("c"), 1, true));
    saves.StepSaveQuery();
    EXPECT_EQ(Read(Item("bookmarks") + "0.bmk"), "c");
}

// When the queue is full, a refused buffer remains the caller's even though it was offered as
// owned. A caller that ignores the result would leak it.
TEST_F(SaveStorageTest, AnEleventhBufferStaysWithTheCaller) {
    uint8_t mine[4] = {1, 2, 3, 4};
    // The same stack array can fill every place because it is passed as not owned; freeing it
    // would corrupt the heap.
    for (int i = 0; i < kSaveQueryRecords; ++i) {
        ASSERT_TRUE(saves.AddSaveBuffer("photos", (std::to_string(i) + ".jpg").c_str(), L"", mine, 4, false));
    }
    ScopedLogCapture log(g_gameLibrary);
    uint8_t* extra = Owned("eleventh");
    EXPECT_FALSE(saves.AddSaveBuffer("photos", "10.jpg", L"", extra, 8, true));
    EXPECT_EQ(extra[0], 'e');  // still the caller's
    qvMemFree(extra);
    EXPECT_FALSE(saves.AddSaveBuffer("photos", "", L"", mine, 4, false));
    saves.DropSaveBuffers();
    EXPECT_FALSE(saves.HasSaveBuffers());
}

TEST_F(SaveStorageTest, AFailedWriteRaisesOnePopupAndKeepsTheBuffersForTheChoice) {
    ASSERT_TRUE(Write("photos", "0.jpg", "old"));
    // Blocks the new copy of "0.jpg" only. "1.jpg" could be written, yet it must stay queued with
    // the other.
    fs::create_directories(Item("photos") + "0.jpg.new");
    ASSERT_TRUE(saves.AddSaveBuffer("photos", "0.jpg", L"Photo", Owned("new"), 3, true));
    ASSERT_TRUE(saves.AddSaveBuffer("photos", "1.jpg", L"Photo", Owned("one"), 3, true));
    ScopedLogCapture log(g_gameLibrary);
    saves.StepSaveQuery();
    // The item is probed while still bound, so it reads as unusable: one popup with the choice.
    ASSERT_EQ(g_popups.size(), 1u);
    EXPECT_EQ(g_popups[0].kind, SAVE_POPUP_UNUSABLE);
    EXPECT_EQ(g_popups[0].textId, kSaveTextUnusable);
    EXPECT_EQ(g_popups[0].choices, kSaveUnusableChoices);
    EXPECT_EQ(saves.GetSaveState(), SAVE_STATE_UNUSABLE);
    EXPECT_STREQ(saves.GetFailedSaveName(), "photos");
    EXPECT_STREQ(saves.GetSaveName(), "photos");
    EXPECT_TRUE(saves.IsPopupRaised());
    EXPECT_EQ(Read(Item("photos") + "0.jpg"), "old");
    EXPECT_TRUE(saves.HasSaveBuffers());  // every record waits for the choice
    // With the choice pending, another step must neither write nor raise a second popup.
    saves.StepSaveQuery();
    EXPECT_EQ(g_popups.size(), 1u);

    // Answer 1 gives the buffers up, and the old file stays as it was; answer 0 keeps them for
    // another try, as the next test shows.
    saves.OnPopupAnswer(1, SAVE_POPUP_UNUSABLE);  // drop them
    EXPECT_FALSE(saves.IsPopupRaised());
    EXPECT_FALSE(saves.HasSaveBuffers());
    EXPECT_STREQ(saves.GetFailedSaveName(), "");
    EXPECT_EQ(Read(Item("photos") + "0.jpg"), "old");
}

TEST_F(SaveStorageTest, AnUnusableSaveWaitsForThePlayersChoice) {
    ASSERT_TRUE(Write("photos", "x", "x"));
    ASSERT_TRUE(saves.AddSaveBuffer("photos", "0.jpg", L"Photo", Owned("new"), 3, true));
    // A profile that is not in the list: binding fails and the probe finds no item, the plain popup.
    qvFileGetProfileManager()->Select(qvFileGetProfileManager()->GetIdOfName("Nobody"));
    ScopedLogCapture log(g_gameLibrary);
    saves.StepSaveQuery();
    ASSERT_EQ(g_popups.size(), 1u);
    EXPECT_EQ(g_popups[0].kind, SAVE_POPUP_NOT_WRITTEN);
    saves.OnPopupAnswer(0, SAVE_POPUP_NOT_WRITTEN);

    // An item that exists but cannot be bound while the file service holds another: unusable.
    qvFileGetProfileManager()->Select(qvFileGetProfileManager()->GetIdOfName("Alice"));
    ASSERT_TRUE(saves.AddSaveBuffer("photos", "0.jpg", L"Photo", Owned("new"), 3, true));
    // The file service holds one binding at a time, so this makes the query's own attempt to bind
    // "photos" fail although the item exists.
    ASSERT_TRUE(saves.BindSaveItem("other"));
    saves.StepSaveQuery();
    // The list still holds the popup of the first half, so the new one is at index 1.
    ASSERT_EQ(g_popups.size(), 2u);
    EXPECT_EQ(g_popups[1].kind, SAVE_POPUP_UNUSABLE);
    EXPECT_EQ(g_popups[1].choices, kSaveUnusableChoices);
    EXPECT_EQ(saves.GetSaveState(), SAVE_STATE_UNUSABLE);
    EXPECT_STREQ(saves.GetFailedSaveName(), "photos");
    EXPECT_TRUE(saves.HasSaveBuffers());
    saves.StepSaveQuery();  // nothing while the choice is pending
    EXPECT_EQ(g_popups.size(), 2u);

    // The other binding has to go before the retry, or the next step would meet the same obstacle
    // and ask again.
    saves.UnbindSaveItem();
    // The answer itself writes nothing: it sets the state back to ready with the buffer still
    // queued, and the following step does the writing.
    saves.OnPopupAnswer(0, SAVE_POPUP_UNUSABLE);  // try again
    EXPECT_EQ(saves.GetSaveState(), SAVE_STATE_READY);
    EXPECT_STREQ(saves.GetFailedSaveName(), "");
    saves.StepSaveQuery();
    EXPECT_EQ(saves.GetSaveState(), SAVE_STATE_WRITTEN);
    EXPECT_EQ(Read(Item("photos") + "0.jpg"), "new");
}

TEST_F(SaveStorageTest, ARemovedDeviceIsAnnouncedOnce) {
    // The loss is just noted here; the popup comes from the next step, and the step after that
    // must not repeat it.
    saves.NoteOtherDeviceLost();
    saves.StepSaveQuery();
    ASSERT_EQ(g_popups.size(), 1u);
    EXPECT_EQ(g_popups[0].kind, SAVE_POPUP_DEVICE_REMOVED);
    EXPECT_EQ(g_popups[0].textId, kSaveTextDeviceRemoved);
    saves.StepSaveQuery();
    EXPECT_EQ(g_popups.size(), 1u);
    saves.OnPopupAnswer(0, SAVE_POPUP_DEVICE_REMOVED);
    EXPECT_EQ(saves.GetSaveState(), SAVE_STATE_READY);
    // A suspended query still accepts buffers but its steps leave them queued. `StopSaveQuery`
    // empties the queue even then.
    saves.suspended = true;
    ASSERT_TRUE(saves.AddSaveBuffer("photos", "0.jpg", L"", Owned("a"), 1, true));
    saves.StepSaveQuery();
    EXPECT_TRUE(saves.HasSaveBuffers());  // nothing while suspended
    saves.StopSaveQuery();
    EXPECT_FALSE(saves.HasSaveBuffers());
}
