#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "../support/TestLog.h"
#include "FileTestSupport.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileProfileManager.h"

namespace {

// The profile id written out: the low 16 bits of the standard CRC-32 of the name.
uint64_t ExpectedId(const std::string& name) {
    uint32_t reg = 0xFFFFFFFF;
    for (unsigned char c : name) {
        reg ^= c;
        for (int b = 0; b < 8; ++b) {
            reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
        }
    }
    return ~reg & 0xFFFF;
}

void AppendName(ByteBuffer& b, const std::string& name) {
    b.push_back(static_cast<uint8_t>(name.size()));
    b.push_back(static_cast<uint8_t>(name.size() >> 8));
    b.insert(b.end(), name.begin(), name.end());
}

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
        qvFileSetStorageRoot((scratch.path + "/").c_str());
        manager = qvFileGetProfileManager();
        manager->Clear();
    }
    void TearDown() override { manager->Clear(); }
    std::string ListFile() const { return scratch / "savegame/ProfileList.dat"; }

    ScratchFolder scratch;
    qvFileProfileManager* manager = nullptr;
};

TEST_F(Profiles, ListRoundTripWithExactBytes) {
    EXPECT_EQ(qvFileProfileId("Player"), ExpectedId("Player"));
    ASSERT_TRUE(manager->Add("Player"));
    ASSERT_TRUE(manager->Add("Bob"));
    ASSERT_TRUE(manager->SetCurrent(ExpectedId("Bob")));
    ByteBuffer expected;
    AppendName(expected, "Player");
    AppendName(expected, "Bob");
    AppendEnd(expected, ExpectedId("Bob"));
    EXPECT_EQ(ReadBytes(ListFile()), expected);

    ASSERT_TRUE(manager->LoadList());
    EXPECT_EQ(manager->GetCount(), 2);
    EXPECT_STREQ(manager->GetName(0), "Player");
    EXPECT_STREQ(manager->GetName(1), "Bob");
    EXPECT_STREQ(manager->GetName(2), "");
    EXPECT_EQ(manager->GetCurrentId(), ExpectedId("Bob"));
    EXPECT_EQ(manager->GetSelectedIndex(), 1);
    EXPECT_STREQ(manager->GetSelectedName(), "Bob");
    EXPECT_FALSE(manager->SetCurrent(12345678));
}

TEST_F(Profiles, AddRefusesDuplicatesAndTheThirtyThirdName) {
    ASSERT_TRUE(manager->Add("Player"));
    EXPECT_FALSE(manager->Add("PLAYER"));
    EXPECT_FALSE(manager->Add(""));
    ASSERT_TRUE(manager->Add(std::string(40, 'L').c_str()));
    EXPECT_EQ(strlen(manager->GetName(1)), 31u);
    for (int i = 2; i < kProfileCapacity; ++i) {
        ASSERT_TRUE(manager->Add(("P" + std::to_string(i)).c_str()));
    }
    ScopedLogCapture log(qvFileGetLibrary());
    EXPECT_FALSE(manager->Add("OneTooMany"));
    EXPECT_TRUE(log.channel.Contains("kProfileCapacity=32"));
}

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
        AppendEnd(file, c.savedOf >= 0 ? ExpectedId("Name" + std::to_string(c.savedOf)) : 0xABCDEF);
        std::filesystem::create_directories(scratch / "savegame");
        ASSERT_TRUE(WriteFileBytes(ListFile(), file));
        ASSERT_TRUE(manager->LoadList());
        EXPECT_EQ(manager->GetCount(), c.count) << c.what;
        EXPECT_EQ(manager->GetSelectedIndex(), c.selected) << c.what;
        EXPECT_STREQ(manager->GetSelectedName(), ("Name" + std::to_string(c.selected)).c_str()) << c.what;
    }
}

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
        ScopedLogCapture log(qvFileGetLibrary());
        ASSERT_TRUE(manager->LoadList());
        EXPECT_EQ(manager->GetCount(), 1) << c.what;
        EXPECT_STREQ(manager->GetSelectedName(), "Good") << c.what;
        EXPECT_EQ(log.channel.CountAtLevel(0), 1) << c.what;
    }
}

TEST_F(Profiles, MissingListIsEmpty) {
    ASSERT_TRUE(manager->LoadList());
    EXPECT_EQ(manager->GetCount(), 0);
    EXPECT_EQ(manager->GetCurrentId(), 0u);
    EXPECT_EQ(manager->GetSelectedIndex(), -1);
}

TEST_F(Profiles, NamesSharingAnIdFindTheFirst) {
    std::string first;
    std::string second;
    std::map<uint64_t, std::string> seen;
    for (int i = 0; second.empty(); ++i) {
        const std::string name = "P" + std::to_string(i);
        auto [it, added] = seen.emplace(ExpectedId(name), name);
        if (!added) {
            first = it->second;
            second = name;
        }
    }
    ASSERT_TRUE(manager->Add(first.c_str()));
    ASSERT_TRUE(manager->Add(second.c_str()));
    EXPECT_EQ(manager->GetIdOfName(first.c_str()), manager->GetIdOfName(second.c_str()));
    EXPECT_STREQ(manager->GetNameOfId(manager->GetIdOfName(second.c_str())), first.c_str());
    // Deleting the second takes its own folder, not the first one's.
    std::filesystem::create_directories(scratch / ("savegame/" + first + "/playersave"));
    std::filesystem::create_directories(scratch / ("savegame/" + second + "/playersave"));
    ASSERT_TRUE(manager->Delete(second.c_str()));
    EXPECT_TRUE(std::filesystem::exists(scratch / ("savegame/" + first)));
    EXPECT_FALSE(std::filesystem::exists(scratch / ("savegame/" + second)));
}

TEST_F(Profiles, RenameMovesTheFolder) {
    ASSERT_TRUE(manager->Add("Player"));
    ASSERT_TRUE(manager->Add("Other"));
    EXPECT_TRUE(manager->Rename("player", "Fresh"));  // no folder yet: nothing to move
    EXPECT_STREQ(manager->GetName(0), "Fresh");
    std::filesystem::create_directories(scratch / "savegame/Fresh/playersave");
    ASSERT_TRUE(manager->Rename("Fresh", "Renamed"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "savegame/Renamed/playersave"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "savegame/Fresh"));
    ASSERT_TRUE(manager->Rename("Renamed", "RENAMED"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "savegame/RENAMED/playersave"));

    std::filesystem::create_directories(scratch / "savegame/Taken");
    EXPECT_FALSE(manager->Rename("RENAMED", "taken"));
    EXPECT_FALSE(manager->Rename("RENAMED", "other"));
    EXPECT_FALSE(manager->Rename("Nobody", "X"));
    EXPECT_STREQ(manager->GetName(0), "RENAMED");
    ASSERT_TRUE(manager->LoadList());
    EXPECT_STREQ(manager->GetName(0), "RENAMED");
}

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
    EXPECT_FALSE(manager->WriteSaveFile("playersave", "data", 4));
    ASSERT_TRUE(manager->Add("Player"));
    manager->Select(qvFileProfileId("Player"));
    ASSERT_TRUE(manager->WriteSaveFile("playersave", "data", 4));
    EXPECT_EQ(ReadBytes(scratch / "savegame/Player/playersave/playersave"), (ByteBuffer{'d', 'a', 't', 'a'}));
    char buffer[16];
    uint32_t size = 0;
    ASSERT_TRUE(manager->ReadSaveFile("playersave", buffer, 3, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(manager->ReadSaveFile("commondt.sav", buffer, sizeof buffer, &size));
    char folder[kFilePathSize];
    manager->GetSelectedFolder(folder, sizeof folder);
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

TEST_F(Profiles, HostileNamesAreRefusedOnReadCreateAndRename) {
    ASSERT_TRUE(manager->Add("Good"));
    for (const char* name : kHostileNames) {
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        EXPECT_FALSE(qvFileIsPlainName(name));
        {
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
    for (const char* name : kHostileNames) {
        AppendName(file, name);
    }
    AppendName(file, "Last");
    AppendEnd(file, ExpectedId("../../escaped"));
    ASSERT_TRUE(WriteFileBytes(ListFile(), file));
    ScopedLogCapture log(qvFileGetLibrary());
    ASSERT_TRUE(manager->LoadList());
    ASSERT_EQ(manager->GetCount(), 2);
    EXPECT_STREQ(manager->GetName(0), "First");
    EXPECT_STREQ(manager->GetName(1), "Last");
    EXPECT_STREQ(manager->GetSelectedName(), "First");
    EXPECT_EQ(log.channel.CountAtLevel(0), static_cast<int>(std::size(kHostileNames)));
    for (const char* plain : {"Player", "Ann-Marie", "x.y", "a b", "\xc3\xa9lodie"}) {
        EXPECT_TRUE(qvFileIsPlainName(plain)) << plain;
    }
}

// Whatever names come in, no path built under the storage root leaves it.
TEST_F(Profiles, StoragePathsStayUnderTheRoot) {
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
        ScopedLogCapture log(qvFileGetLibrary());
        EXPECT_EQ(qvFileStaysUnderStorageRoot(c.path.c_str()), c.under) << c.path;
        EXPECT_EQ(log.channel.Contains("leaves the storage root"), !c.under) << c.path;
    }
    // A bound item of a name that would climb out is refused before any folder is made.
    ASSERT_TRUE(manager->Add("Alice"));
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    EXPECT_FALSE(file.SetStorageItem(manager->GetIdOfName("Alice"), QV_STORAGE_SAVEGAME, "../../up"));
    EXPECT_FALSE(std::filesystem::exists(scratch.path + "/up"));
    EXPECT_TRUE(file.SetStorageItem(manager->GetIdOfName("Alice"), QV_STORAGE_SAVEGAME, "playersave"));
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path + "/savegame/Alice/playersave"));
}
