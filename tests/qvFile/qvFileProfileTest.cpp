/*
 * Covers the profile manager: the list file with its exact bytes, ids derived from names, the
 * folders that belong to profiles, and what becomes of damaged or hostile input. The file stores
 * names in order and the id of the current profile, so the other ids are worked out again from the
 * names when LoadList reads it. The manager and the storage root are shared by the whole process,
 * so the fixture points them at a scratch folder and empties the manager around a test. Several
 * tests write the list by hand with AppendName and AppendEnd to reach states that Add would
 * refuse.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <vector>
#include <string>

#include "../support/TestLog.h"
#include "FileTestSupport.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileProfileManager.h"

namespace {

// A name is stored as a two-byte length, low byte first, and its characters without a terminator:
// "Bob" becomes 03 00 'B' 'o' 'b'.
void AppendName(ByteBuffer& b, const std::string& name) {
    b.push_back(static_cast<uint8_t>(name.size()));
    b.push_back(static_cast<uint8_t>(name.size() >> 8));
    b.insert(b.end(), name.begin(), name.end());
}

// FF FF stands where the next name's length would be and ends the names; the id follows as eight
// bytes, low byte first, so 37699 is written as 43 93 and six zeros.
void AppendEnd(ByteBuffer& b, uint64_t id) {
    b.push_back(0xFF);
    b.push_back(0xFF);
    for (int i = 0; i < 8; ++i) {
        b.push_back(static_cast<uint8_t>(id >> (8 * i)));
    }
}

class Profiles : public testing::Test {
protected:
    void SetUp() override {
        // Comes before any use of the manager, which builds the path of its list from this root.
        qvFileSetStorageRoot((scratch.path + "/").c_str());
        manager = qvFileGetProfileManager();
        manager->Clear();
    }
    void TearDown() override {
        // The hook is static and would outlive the test; removing it here also covers a test that
        // an ASSERT ends early.
        qvFileProfileManager::SetWriteHook(nullptr);
        manager->Clear();
    }
    std::string ListFile() const { return scratch / "savegame/ProfileList.dat"; }

    ScratchFolder scratch;
    qvFileProfileManager* manager = nullptr;
};

TEST_F(Profiles, ListRoundTripWithExactBytes) {
    EXPECT_EQ(qvFileProfileId("Player"), ProfileNameId("Player"));
    ASSERT_TRUE(manager->Add("Player"));
    ASSERT_TRUE(manager->Add("Bob"));
    // SetCurrent rewrites the list as well, as the file below already ends with Bob's id.
    ASSERT_TRUE(manager->SetCurrent(ProfileNameId("Bob")));
    ByteBuffer expected;
    AppendName(expected, "Player");
    AppendName(expected, "Bob");
    AppendEnd(expected, ProfileNameId("Bob"));
    // Compares the raw bytes, so a change of format that reads back its own output would still be
    // noticed.
    EXPECT_EQ(ReadBytes(ListFile()), expected);

    ASSERT_TRUE(manager->LoadList());
    EXPECT_EQ(manager->GetCount(), 2);
    EXPECT_STREQ(manager->GetName(0), "Player");
    EXPECT_STREQ(manager->GetName(1), "Bob");
    // An index past the end gives an empty string, not null, so callers can use the result as
    // text.
    EXPECT_STREQ(manager->GetName(2), "");
    EXPECT_EQ(manager->GetCurrentId(), ProfileNameId("Bob"));
    EXPECT_EQ(manager->GetSelectedIndex(), 1);
    EXPECT_STREQ(manager->GetSelectedName(), "Bob");
    EXPECT_FALSE(manager->SetCurrent(12345678));
}

TEST_F(Profiles, AddRefusesDuplicatesAndTheThirtyThirdName) {
    ASSERT_TRUE(manager->Add("Player"));
    // Names that differ only in case count as the same profile.
    EXPECT_FALSE(manager->Add("PLAYER"));
    EXPECT_FALSE(manager->Add(""));
    // A name that is too long is cut to 31 characters rather than refused.
    ASSERT_TRUE(manager->Add(std::string(40, 'L').c_str()));
    EXPECT_EQ(strlen(manager->GetName(1)), 31u);
    // Starts at 2 because "Player" and the cut name already take two of the 32 places.
    for (int i = 2; i < kProfileCapacity; ++i) {
        ASSERT_TRUE(manager->Add(("P" + std::to_string(i)).c_str()));
    }
    ScopedLogCapture log(qvFileGetLibrary());
    EXPECT_FALSE(manager->Add("OneTooMany"));
    EXPECT_TRUE(log.channel.Contains("kProfileCapacity=32"));
}

// The saved id is looked for among the names actually taken. In the third case it belongs to index
// 33, which lies beyond the capacity, so the selection falls back to the first name, just as for
// an id that fits no name.
TEST_F(Profiles, LoadingAStoredList) {
    struct Case {
        const char* what;
        int names;         // names written
        int savedOf;       // index of the name whose id is saved, -1: an id of no name
        int count;         // names taken
        int selected;
    } cases[] = {
        {"thirty-two names, the twentieth saved", 32, 19, 32, 19},
        {"a saved id of no name", 3, -1, 3, 0},
        {"names beyond the thirty-second", 34, 33, 32, 0},
    };
    for (const Case& c : cases) {
        ByteBuffer file;
        for (int i = 0; i < c.names; ++i) {
            AppendName(file, "Name" + std::to_string(i));
        }
        AppendEnd(file, c.savedOf >= 0 ? ProfileNameId("Name" + std::to_string(c.savedOf)) : 0xABCDEF);
        // No Add has run here, so nothing has made the folder yet and the list couldn't be written
        // without it.
        std::filesystem::create_directories(scratch / "savegame");
        ASSERT_TRUE(WriteFileBytes(ListFile(), file));
        ASSERT_TRUE(manager->LoadList());
        EXPECT_EQ(manager->GetCount(), c.count) << c.what;
        EXPECT_EQ(manager->GetSelectedIndex(), c.selected) << c.what;
        EXPECT_STREQ(manager->GetSelectedName(), ("Name" + std::to_string(c.selected)).c_str()) << c.what;
    }
}

// A name's length must lie between 1 and 31, and the reader can't find the next name after a bad
// one, so it stops there. What came before is kept, LoadList still succeeds and the break is
// logged once. There are no profile folders on disk in this test, so none are added to "Good".
TEST_F(Profiles, HostileListsEndWhereTheyBreak) {
    struct Case {
        const char* what;
        ByteBuffer tail;
    } cases[] = {
        {"name length 0", ByteBuffer{0x00, 0x00, 'x'}},
        {"name length 32", ByteBuffer{0x20, 0x00, 'x'}},
        {"name cut short", ByteBuffer{0x05, 0x00, 'a', 'b'}},
        {"odd byte", ByteBuffer{0x05}},
        {"id cut short", ByteBuffer{0xFF, 0xFF, 0x01, 0x02}},
    };
    for (const Case& c : cases) {
        ByteBuffer file;
        AppendName(file, "Good");
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        std::filesystem::create_directories(scratch / "savegame");
        ASSERT_TRUE(WriteFileBytes(ListFile(), file));
        // A new capture for each case, so that the count of one below covers this load alone.
        ScopedLogCapture log(qvFileGetLibrary());
        ASSERT_TRUE(manager->LoadList());
        EXPECT_EQ(manager->GetCount(), 1) << c.what;
        EXPECT_STREQ(manager->GetSelectedName(), "Good") << c.what;
        EXPECT_EQ(log.channel.CountAtLevel(0), 1) << c.what;
    }
}

// No file is the normal first start: the load succeeds with no profile, id 0 and index -1.
TEST_F(Profiles, MissingListIsEmpty) {
    ASSERT_TRUE(manager->LoadList());
    EXPECT_EQ(manager->GetCount(), 0);
    EXPECT_EQ(manager->GetCurrentId(), 0u);
    EXPECT_EQ(manager->GetSelectedIndex(), -1);
}

// A name of the form prefix + number whose own id is the given one.
std::string NameWithId(const std::string& prefix, uint64_t id) {
    // Tries numbers until one fits, as a CRC can't simply be turned round for a wanted text. The
    // loop has no other end, so an id that no such name can have would keep it running for ever.
    for (int i = 0;; ++i) {
        const std::string name = prefix + std::to_string(i);
        if (ProfileNameId(name) == id) {
            return name;
        }
    }
}

// Names whose CRC-32 agree in their low 16 bits still get ids of their own, so that no profile's saves
// land in another's folder: a later name steps to the next free id, as the list's order repeats on the
// next start. The current profile is found again after the list is read, and after a name before it
// is deleted.
TEST_F(Profiles, NamesSharingACrcGetIdsOfTheirOwn) {
    // Checks the ground the cases stand on: both names must have the same id of their own, or no
    // collision would take place.
    ASSERT_EQ(ProfileNameId("Alice"), 37699u);
    ASSERT_EQ(ProfileNameId("Bob35831"), 37699u);
    // With Alice on 37699 and Bob35831 moved to 37700, this name finds its own id taken and has to
    // step in turn, to 37701.
    const std::string onBobsStep = NameWithId("C", 37700);  // its own id is the one Bob35831 steps to
    struct Case {
        const char* what;
        std::vector<std::string> names;  // added in this order
        std::string current;
        std::string deleted;  // deleted after the current one is set; empty: none
    } cases[] = {
        {"Alice, then Bob35831", {"Alice", "Bob35831"}, "Bob35831", ""},
        {"Bob35831, then Alice", {"Bob35831", "Alice"}, "Alice", ""},
        {"a third name on the stepped id", {"Alice", "Bob35831", onBobsStep}, onBobsStep, ""},
        {"the first of two deleted", {"Alice", "Bob35831"}, "Bob35831", "Alice"},
        {"the first of three deleted", {"Alice", "Bob35831", onBobsStep}, onBobsStep, "Alice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->Clear();
        // Saves of the case before would otherwise lie in folders with the same names and could
        // hide a write that went astray.
        std::filesystem::remove_all(scratch / "savegame");
        std::set<uint64_t> ids;
        for (const std::string& name : c.names) {
            ASSERT_TRUE(manager->Add(name.c_str()));
        }
        for (const std::string& name : c.names) {
            const uint64_t id = manager->GetIdOfName(name.c_str());
            // insert reports false for a value already in the set, which here means that two
            // profiles share an id.
            EXPECT_TRUE(ids.insert(id).second) << name << " shares the id " << id;
            EXPECT_STREQ(manager->GetNameOfId(id), name.c_str());
            // WriteSaveFile writes to the selected profile, so the selection has to change first.
            // The content is the profile's own name, which lets the loop below tell whose save
            // lies in which folder.
            manager->Select(id);
            ASSERT_TRUE(manager->WriteSaveFile("playersave", name.data(), static_cast<uint32_t>(name.size())));
        }
        for (const std::string& name : c.names) {
            const ByteBuffer saved = ReadBytes(scratch / ("savegame/" + name + "/playersave/playersave"));
            EXPECT_EQ(std::string(saved.begin(), saved.end()), name) << "the save in the folder of " << name;
        }
        // The current profile is set before the deletion, because the question is whether it is
        // still found once a name ahead of it has gone.
        ASSERT_TRUE(manager->SetCurrent(manager->GetIdOfName(c.current.c_str())));
        if (!c.deleted.empty()) {
            ASSERT_TRUE(manager->Delete(c.deleted.c_str()));
        }
        // Kept by name, so the ids can be compared after the reload whatever place a name then
        // has.
        std::map<std::string, uint64_t> before;
        for (int i = 0; i < manager->GetCount(); ++i) {
            before[manager->GetName(i)] = manager->GetIdOfName(manager->GetName(i));
        }
        ASSERT_TRUE(manager->LoadList());
        EXPECT_STREQ(manager->GetSelectedName(), c.current.c_str());
        EXPECT_EQ(manager->GetNameOfId(manager->GetCurrentId()), c.current);
        // Without Alice, Bob35831 no longer collides and gets 37699 on reading instead of 37700.
        // After a deletion an id may therefore change, and only the current name has to be the
        // same.
        if (c.deleted.empty()) {
            for (const auto& [name, id] : before) {
                EXPECT_EQ(manager->GetIdOfName(name.c_str()), id) << name << " changed its id on reading";
            }
        }
    }
}

// Deleting one of two names whose CRC-32 agree takes its own folder, not the other one's.
TEST_F(Profiles, DeletingOneOfNamesSharingACrcTakesItsOwnFolder) {
    ASSERT_TRUE(manager->Add("Alice"));
    ASSERT_TRUE(manager->Add("Bob35831"));
    std::filesystem::create_directories(scratch / "savegame/Alice/playersave");
    std::filesystem::create_directories(scratch / "savegame/Bob35831/playersave");
    // Both names yield 37699 by themselves, so a deletion that went by this id instead of the
    // profile's assigned one would hit Alice.
    ASSERT_TRUE(manager->Delete("Bob35831"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "savegame/Alice"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "savegame/Bob35831"));
}

// A list read from the storage takes the same checks as Add: names that differ only in case share one
// folder, so the later one is refused and logged.
TEST_F(Profiles, ALoadedListKeepsOneOfTheNamesThatDifferInCase) {
    struct Case {
        const char* what;
        std::vector<std::string> stored;
        std::string saved;  // the name whose id is saved as the current one
        std::vector<std::string> taken;
        std::string selected;
    } cases[] = {
        {"Alice and ALICE", {"Alice", "ALICE"}, "ALICE", {"Alice"}, "Alice"},
        {"three spellings", {"alice", "Alice", "ALICE", "Bob"}, "Bob", {"alice", "Bob"}, "Bob"},
        {"variants apart", {"bob", "Alice", "BOB", "aLiCe", "Carl"}, "aLiCe", {"bob", "Alice", "Carl"}, "bob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer file;
        for (const std::string& name : c.stored) {
            AppendName(file, name);
        }
        AppendEnd(file, ProfileNameId(c.saved));
        std::filesystem::create_directories(scratch / "savegame");
        ASSERT_TRUE(WriteFileBytes(ListFile(), file));
        ScopedLogCapture log(qvFileGetLibrary());
        ASSERT_TRUE(manager->LoadList());
        std::vector<std::string> taken;
        for (int i = 0; i < manager->GetCount(); ++i) {
            taken.emplace_back(manager->GetName(i));
        }
        EXPECT_EQ(taken, c.taken);
        // One entry for each refused name and none besides; the list itself is whole.
        EXPECT_EQ(log.channel.CountAtLevel(0), static_cast<int>(c.stored.size() - c.taken.size()));
        EXPECT_EQ(manager->GetSelectedName(), c.selected);
    }
}

// A list cut short or damaged (as a list written in place and interrupted leaves it) keeps the names
// it still holds and takes the other profiles from their folders; a whole list is taken as it is.
TEST_F(Profiles, AListThatDoesNotDecodeTakesTheProfileFolders) {
    // Puts the stored name "Alice" in front of the given bytes, so the cases differ only in how
    // the list goes on.
    const auto alice = [](const ByteBuffer& tail) {
        ByteBuffer file;
        AppendName(file, "Alice");
        file.insert(file.end(), tail.begin(), tail.end());
        return file;
    };
    // Alice comes first because the list still holds her; the names taken from folders follow in
    // an order that ignores case, or "Dora" would stand before "carl".
    const std::vector<std::string> repaired = {"Alice", "Bob", "carl", "Dora"};
    struct Case {
        const char* what;
        ByteBuffer file;
        std::vector<std::string> taken;
    } cases[] = {
        {"an empty file", {}, {"ALICE", "Bob", "carl", "Dora"}},
        {"no end marker", alice({}), repaired},
        {"a name cut short", alice({0x03, 0x00, 'B', 'o'}), repaired},
        {"the current id cut short", alice({0xFF, 0xFF, 0x01}), repaired},
        {"a name length of 40", alice({0x28, 0x00, 'x'}), repaired},
        {"a whole list", alice({0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), {"Alice"}},
    };
    // "ALICE" is the folder of "Alice" where the list has that name.
    for (const std::string folder : {"Bob", "carl", "Dora", "ALICE"}) {
        std::filesystem::create_directories(scratch / ("savegame/" + folder + "/playersave"));
    }
    // Names read from a file or a folder are not cut as Add does it; 40 characters are over the
    // limit of 31, so this folder is passed over.
    std::filesystem::create_directories(scratch / ("savegame/" + std::string(40, 'L')));  // too long for a name
    // A plain file among the folders must not be taken for a profile.
    WriteText(scratch / "savegame/stray.dat", "not a profile");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(ListFile(), c.file));
        ScopedLogCapture log(qvFileGetLibrary());
        ASSERT_TRUE(manager->LoadList());
        std::vector<std::string> taken;
        for (int i = 0; i < manager->GetCount(); ++i) {
            taken.emplace_back(manager->GetName(i));
        }
        EXPECT_EQ(taken, c.taken);
        // The size stands in for "the list was damaged": only the whole list leaves a single name,
        // as the folders are then not looked at.
        EXPECT_EQ(log.channel.Contains("does not decode"), c.taken.size() > 1);
        // None of these files ends up with an id that fits a name, so the first name is selected.
        EXPECT_STREQ(manager->GetSelectedName(), c.taken.front().c_str());
    }
}

// A rewrite that fails at any step leaves the list as it was and no new list beside it; once the new
// list has replaced the old one, a failed flush of the folder is still reported.
TEST_F(Profiles, AFailedRewriteLeavesTheListAsItWas) {
    ASSERT_TRUE(manager->Add("Alice"));
    ASSERT_TRUE(manager->SetCurrent(ProfileNameId("Alice")));
    // Taken after SetCurrent, so it includes the current id; later comparisons are against these
    // bytes.
    const ByteBuffer before = ReadBytes(ListFile());
    ASSERT_FALSE(before.empty());
    // Static so that the lambda below can read it without a capture; the hook is set for the whole
    // class and carries no data of its own.
    static qvFileListStep failing;
    for (const qvFileListStep step : {LIST_STEP_OPEN, LIST_STEP_WRITE, LIST_STEP_SYNC, LIST_STEP_CLOSE,
                                      LIST_STEP_RENAME, LIST_STEP_SYNC_FOLDER}) {
        SCOPED_TRACE(static_cast<int>(step));
        failing = step;
        // The hook is asked at each step and makes it fail by returning false, so a single step
        // fails per round and the ones before it really run.
        qvFileProfileManager::SetWriteHook([](qvFileListStep at) { return at != failing; });
        ScopedLogCapture log(qvFileGetLibrary());
        EXPECT_FALSE(manager->Rename("Alice", "Bea"));
        // Removed before the checks, since the reload and the rename at the end of the round need
        // a rewrite that works.
        qvFileProfileManager::SetWriteHook(nullptr);
        EXPECT_EQ(log.channel.CountAtLevel(0), 1);
        // A new list left behind would be a second, possibly half-written copy next to the valid
        // one.
        EXPECT_FALSE(std::filesystem::exists(ListFile() + kProfileListNewSuffix));
        if (step == LIST_STEP_SYNC_FOLDER) {
            // The flush of the folder comes after the replacement, so the file already holds "Bea"
            // although Rename returned false.
            EXPECT_NE(ReadBytes(ListFile()), before);
        } else {
            EXPECT_EQ(ReadBytes(ListFile()), before);
        }
        // Reads back what is really on disk: "Alice" after the first five steps, "Bea" after the
        // last. Renaming whatever stands at index 0 then gives the next round the same start in
        // both cases.
        ASSERT_TRUE(manager->LoadList());
        manager->Rename(manager->GetName(0), "Alice");  // back to the list before
    }
}

TEST_F(Profiles, RenameMovesTheFolder) {
    ASSERT_TRUE(manager->Add("Player"));
    ASSERT_TRUE(manager->Add("Other"));
    // The old name is found without regard to case, and a profile that has never saved can be
    // renamed although it has no folder.
    EXPECT_TRUE(manager->Rename("player", "Fresh"));  // no folder yet: nothing to move
    EXPECT_STREQ(manager->GetName(0), "Fresh");
    std::filesystem::create_directories(scratch / "savegame/Fresh/playersave");
    ASSERT_TRUE(manager->Rename("Fresh", "Renamed"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "savegame/Renamed/playersave"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "savegame/Fresh"));
    // A change of case alone would meet the profile's own name and folder in the checks for
    // duplicates; neither may stop it, and the folder takes the new spelling.
    ASSERT_TRUE(manager->Rename("Renamed", "RENAMED"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "savegame/RENAMED/playersave"));

    // A folder without a profile still blocks the name, again whatever the case; otherwise the
    // renamed profile would take over or overwrite saves that aren't its own.
    std::filesystem::create_directories(scratch / "savegame/Taken");
    EXPECT_FALSE(manager->Rename("RENAMED", "taken"));
    EXPECT_FALSE(manager->Rename("RENAMED", "other"));
    EXPECT_FALSE(manager->Rename("Nobody", "X"));
    EXPECT_STREQ(manager->GetName(0), "RENAMED");
    // Reading the list again shows that the refused renames left the stored name alone as well as
    // the one in memory.
    ASSERT_TRUE(manager->LoadList());
    EXPECT_STREQ(manager->GetName(0), "RENAMED");
}

// Deleting moves the later names up, so C goes to index 1, but leaves the selection alone: it
// still names "B". Only a new Select with the old id looks the profile up again and ends at -1, so
// callers must select anew after a deletion.
TEST_F(Profiles, DeleteRemovesTheFolderAndKeepsTheStaleSelection) {
    ASSERT_TRUE(manager->Add("A"));
    ASSERT_TRUE(manager->Add("B"));
    ASSERT_TRUE(manager->Add("C"));
    manager->Select(qvFileProfileId("B"));
    std::filesystem::create_directories(scratch / "savegame/B/playersave");
    ASSERT_TRUE(manager->Delete("b"));
    EXPECT_FALSE(manager->Delete("b"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "savegame/B"));
    EXPECT_EQ(manager->GetCount(), 2);
    EXPECT_STREQ(manager->GetName(1), "C");
    EXPECT_STREQ(manager->GetSelectedName(), "B");
    manager->Select(manager->GetSelectedId());
    EXPECT_EQ(manager->GetSelectedIndex(), -1);
}

TEST_F(Profiles, SaveFilesLiveInTheSelectedProfilesItem) {
    // Nothing is selected yet, so there is no folder to write to and the call fails.
    EXPECT_FALSE(manager->WriteSaveFile("playersave", "data", 4));
    ASSERT_TRUE(manager->Add("Player"));
    manager->Select(qvFileProfileId("Player"));
    ASSERT_TRUE(manager->WriteSaveFile("playersave", "data", 4));
    // The item folder and the file in it both carry the name passed in, hence the doubled last
    // part.
    EXPECT_EQ(ReadBytes(scratch / "savegame/Player/playersave/playersave"), (ByteBuffer{'d', 'a', 't', 'a'}));
    char buffer[16];
    uint32_t size = 0;
    // A buffer smaller than the file is no error: the first 3 of the 4 bytes are read, and size
    // tells how many arrived.
    ASSERT_TRUE(manager->ReadSaveFile("playersave", buffer, 3, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(manager->ReadSaveFile("commondt.sav", buffer, sizeof buffer, &size));
    char folder[kFilePathSize];
    manager->GetSelectedFolder(folder, sizeof folder);
    // The root keeps its own slash and the parts after it are joined with a backslash, so the path
    // mixes both.
    EXPECT_EQ(std::string(folder), scratch.path + "/savegame\\Player");
}

}  // namespace

namespace {

// Names that would put a profile's folder somewhere else than one entry of the save-game folder.
const char* const kHostileNames[] = {
    "../../escaped", "..",        ".",       "a/b",      "a\\b",     "C:",      "C:evil", "\\\\.\\device",
    "a..b",          "tab\there", "line\nx", "bell\x07", "\x1f",     "/abs",    "x:",
};

}  // namespace

// The same rule guards three ways in: Add, Rename and the list file. A refusal by Add or Rename
// must leave the one good profile as it was.
TEST_F(Profiles, HostileNamesAreRefusedOnReadCreateAndRename) {
    ASSERT_TRUE(manager->Add("Good"));
    for (const char* name : kHostileNames) {
        // PrintToString escapes control characters, so names with a tab, a newline or a bell stay
        // readable in the output.
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        EXPECT_FALSE(qvFileIsPlainName(name));
        {
            // Add and Rename get a capture each, so the message of one can't satisfy the check for
            // the other.
            ScopedLogCapture log(qvFileGetLibrary());
            EXPECT_FALSE(manager->Add(name));
            EXPECT_TRUE(log.channel.Contains("is refused"));
        }
        {
            ScopedLogCapture log(qvFileGetLibrary());
            EXPECT_FALSE(manager->Rename("Good", name));
            EXPECT_TRUE(log.channel.Contains("is refused"));
        }
        EXPECT_EQ(manager->GetCount(), 1);
        EXPECT_STREQ(manager->GetName(0), "Good");
    }
    // Read from a list file, each hostile name is skipped and logged; the names around it stay.
    ByteBuffer file;
    AppendName(file, "First");
    // These names have valid lengths, so the list stays readable past them; only the name itself
    // is refused, unlike a bad length, which ends the reading.
    for (const char* name : kHostileNames) {
        AppendName(file, name);
    }
    AppendName(file, "Last");
    // The saved id belongs to a refused name, so it must lead nowhere and the first name is
    // selected.
    AppendEnd(file, ProfileNameId("../../escaped"));
    ASSERT_TRUE(WriteFileBytes(ListFile(), file));
    ScopedLogCapture log(qvFileGetLibrary());
    ASSERT_TRUE(manager->LoadList());
    ASSERT_EQ(manager->GetCount(), 2);
    EXPECT_STREQ(manager->GetName(0), "First");
    EXPECT_STREQ(manager->GetName(1), "Last");
    EXPECT_STREQ(manager->GetSelectedName(), "First");
    // Exactly one entry per refused name; a further one would mean that the list was also taken
    // for damaged.
    EXPECT_EQ(log.channel.CountAtLevel(0), static_cast<int>(std::size(kHostileNames)));
    // The rule must not be too strict: a single dot inside a name, spaces and hyphens pass. The
    // last name begins with UTF-8 bytes above 0x7F, which are negative where char is signed and
    // must not be taken for control characters.
    for (const char* plain : {"Player", "Ann-Marie", "x.y", "a b", "\xc3\xa9lodie"}) {
        EXPECT_TRUE(qvFileIsPlainName(plain)) << plain;
    }
}

// Whatever names come in, no path built under the storage root leaves it.
TEST_F(Profiles, StoragePathsStayUnderTheRoot) {
    // The check works on the text of the path. A ".." part is refused even where the result would
    // stay inside, as in "savegame/Alice/..", while "." and a name that merely starts with a dot
    // are allowed. The last case puts an "x" right after the root's name: a neighbouring folder
    // that shares the beginning of the text but lies outside, so the separator has to be compared
    // too.
    const std::string root = scratch.path + "/";
    struct Case {
        std::string path;
        bool under;
    } cases[] = {
        {root + "savegame/Alice/playersave/", true},
        {root + "savegame\\Alice\\.playersave.new", true},
        {root + "savegame/./Alice", true},
        {root + "savegame/../../escaped", false},
        {root + "savegame/Alice/..", false},
        {root + "savegame\\..\\x", false},
        {root + "savegame/C:/x", false},
        {"/elsewhere/savegame/Alice", false},
        {root.substr(0, root.size() - 1) + "x/savegame", false},
    };
    for (const Case& c : cases) {
        // Made anew for each path, so the message expected for a refused one can't come from the
        // path before.
        ScopedLogCapture log(qvFileGetLibrary());
        EXPECT_EQ(qvFileStaysUnderStorageRoot(c.path.c_str()), c.under) << c.path;
        EXPECT_EQ(log.channel.Contains("leaves the storage root"), !c.under) << c.path;
    }
    // A bound item of a name that would climb out is refused before any folder is made.
    ASSERT_TRUE(manager->Add("Alice"));
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    // From savegame/Alice/ the two ".." lead back to the root, so a folder "up" would appear there
    // if the check came after the making of folders.
    EXPECT_FALSE(file.SetStorageItem(manager->GetIdOfName("Alice"), QV_STORAGE_SAVEGAME, "../../up"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path + "/up"));
    // The refused name leaves the object usable: the same one can be bound to a plain item
    // straight away.
    EXPECT_TRUE(file.SetStorageItem(manager->GetIdOfName("Alice"), QV_STORAGE_SAVEGAME, "playersave"));
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path + "/savegame/Alice/playersave"));
}
