/*
 * Exercises qvFileDirectAccess together with the storage folders it can be bound to. A binding
 * names a profile, a kind and an item, and file names then resolve inside root/kind/profile/item/.
 * The Storage fixture gives a test its own scratch root and one profile, "Player", because the
 * root and the profile manager are shared by the whole process. Most tests turn device paths off
 * and hand plain paths to the file system; DevicePathsReachTheSameFiles leaves them on to cover
 * the canonical form.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "FileTestSupport.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileProfileManager.h"

namespace {

// Members are destroyed after TearDown, so the scratch folder still exists while the manager is
// cleared and the library ended.
class Storage : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qvFileLibraryInit(), QV_FILE_INIT_OK);
        root = scratch.path + "/Marovane/";
        // The root has to be set before Add, which writes the profile list below it; otherwise the
        // list would go to the root an earlier test left behind.
        qvFileSetStorageRoot(root.c_str());
        qvFileGetProfileManager()->Clear();
        ASSERT_TRUE(qvFileGetProfileManager()->Add("Player"));
        player = qvFileProfileId("Player");
    }
    void TearDown() override {
        qvFileGetProfileManager()->Clear();
        qvFileLibraryTerm();
    }

    ScratchFolder scratch;
    std::string root;
    uint64_t player = 0;
};

// A missing separator is added as a backslash, even to an empty root, while a bare drive such as
// "D:" is kept as it is. The last root set here stays in force after the test, so other tests must
// set their own.
TEST(qvFileStorageRoot, EndsWithASeparator) {
    struct Case {
        const char* given;
        const char* kept;
    } cases[] = {{"D:", "D:"}, {"D:\\Games", "D:\\Games\\"}, {"/home/u/Marovane/", "/home/u/Marovane/"}, {"", "\\"}};
    for (const Case& c : cases) {
        qvFileSetStorageRoot(c.given);
        EXPECT_STREQ(qvFileGetStorageRoot(), c.kept) << c.given;
    }
}

TEST_F(Storage, KindAndItemFolderNames) {
    struct Case {
        int32_t kind;
        const char* folder;  // null: the kind is refused
    } cases[] = {{0, ""}, {1, "publisher"}, {2, "marketplace"}, {3, nullptr}, {4, "savegame"}, {5, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        char folder[kFilePathSize];
        EXPECT_EQ(qvFileBuildKindFolder(c.kind, folder), c.folder != nullptr) << c.kind;
        qvFileDirectAccess file;
        file.SetUseDevicePaths(false);
        // Binding does more than note the names: it also makes the item's folder on disk, which is
        // checked below.
        EXPECT_EQ(file.SetStorageItem(player, c.kind, "playersave"), c.folder != nullptr) << c.kind;
        // Needed before the comparisons, since appending a null pointer to a std::string is
        // undefined.
        if (c.folder) {
            EXPECT_EQ(std::string(folder), root + c.folder);
            // Kind 0 has an empty folder name, so its path holds two separators in a row,
            // ".../Marovane//Player/playersave/", which the file system reads as one.
            EXPECT_EQ(std::string(file.GetItemFolder()), root + c.folder + "/Player/playersave/");
            EXPECT_TRUE(std::filesystem::is_directory(root + c.folder + "/Player/playersave"));
        }
    }
    qvFileDirectAccess file;
    int32_t count = 0;
    qvFileStorageItemRecord records[2];
    EXPECT_FALSE(file.ListStorageItems(player, 0, QV_STORAGE_INVALID, nullptr, nullptr, 2, records, &count));
    // The deleting call has to refuse an unknown kind as well, instead of falling back to some
    // other folder.
    EXPECT_FALSE(file.DeleteProfileStorage(player, QV_STORAGE_INVALID));
}

TEST_F(Storage, BoundFilesLandInTheItemFolder) {
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    ASSERT_TRUE(file.SetStorageItem(player, QV_STORAGE_SAVEGAME, "playersave", "tmpdrive"));
    ASSERT_TRUE(file.Open("commondt.sav", false, true));
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(std::filesystem::file_size(root + "savegame/Player/playersave/commondt.sav"), 10u);
    // Names in a bound folder are found without regard to case, even with device paths off.
    EXPECT_TRUE(file.Exists("COMMONDT.SAV"));
    EXPECT_TRUE(file.ClearStorageItem());
    // False here means that nothing was bound any more, not that the clearing failed.
    EXPECT_FALSE(file.ClearStorageItem());

    // A binding whose profile has gone fails every path until it is bound again.
    ASSERT_TRUE(file.SetStorageItem(player, QV_STORAGE_SAVEGAME, "playersave"));
    // The binding survives this, but its profile id no longer leads to a name, so the folder can't
    // be built.
    qvFileGetProfileManager()->Clear();
    EXPECT_FALSE(file.Exists("commondt.sav"));
    EXPECT_FALSE(file.Open("commondt.sav", true, false));
    EXPECT_FALSE(file.SetStorageItem(player, QV_STORAGE_SAVEGAME, "playersave"));
    // IsBound tells only that an item was set; it doesn't promise that paths in it resolve.
    EXPECT_TRUE(file.IsBound());
}

TEST_F(Storage, OpenReadWriteSeek) {
    const std::string path = scratch / "hundred.bin";
    WriteText(path, std::string(100, 'h'));
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    // The two flags go together: true, false opens for reading, and false, true opens for writing
    // and starts from an empty file.
    ASSERT_TRUE(file.Open(path.c_str(), true, false));
    EXPECT_EQ(file.GetSize(), 100u);
    // With true the distance counts back from the end: 100 - 10 = 90, which leaves 10 bytes for
    // the read of 32 below.
    EXPECT_TRUE(file.Seek(10, true));
    EXPECT_EQ(file.Tell(), 90u);
    char buffer[32];
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 10u);
    EXPECT_EQ(file.Write("x", 1), 0u);  // read-only
    EXPECT_TRUE(file.Close());
    ASSERT_TRUE(file.Open(path.c_str(), false, true));
    EXPECT_EQ(file.GetSize(), 0u);  // writing empties it
    file.Close();

    WriteText(path, "0123456789");
    uint32_t got = 0;
    // Takes a length and then an offset, and opens and closes the file by itself: 4 bytes from
    // offset 6 of ten are "6789". An offset equal to the size fails, unlike ReadAt further down,
    // which returns 0 there.
    EXPECT_TRUE(file.ReadFileAt(path.c_str(), buffer, 4, 6, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(memcmp(buffer, "6789", 4), 0);
    EXPECT_FALSE(file.ReadFileAt(path.c_str(), buffer, 4, 10, &got));
    EXPECT_FALSE(file.IsOpen());
    // A read at an offset: what lies there, up to the end; the file position stays.
    EXPECT_EQ(file.ReadAt(buffer, 4, 0), 0u);  // closed
    ASSERT_TRUE(file.Open(path.c_str(), true, false));
    EXPECT_TRUE(file.Seek(2, false));
    // Only 3 of the 4 bytes exist from offset 7, so the count is what the caller must go by; the
    // fourth byte of the buffer is not part of the result.
    EXPECT_EQ(file.ReadAt(buffer, 4, 7), 3u);
    EXPECT_EQ(memcmp(buffer, "789", 3), 0);
    EXPECT_EQ(file.ReadAt(buffer, 4, 10), 0u);
    EXPECT_EQ(file.Tell(), 2u);
    // Reads on from 2, where Seek left the position, which shows that the reads at an offset
    // didn't move it.
    EXPECT_EQ(file.Read(buffer, 2), 2u);
    EXPECT_EQ(memcmp(buffer, "23", 2), 0);
    file.Close();
    EXPECT_TRUE(file.Delete(path.c_str()));
    EXPECT_FALSE(file.Exists(path.c_str()));
}

TEST_F(Storage, DevicePathsReachTheSameFiles) {
    WriteText(scratch / "Data/Boot/GamePC.ini", "[COMMON]");
    std::string canonical = "<PC>C:";
    for (char c : scratch.path) {
        // The letters stay as they are here, since putting folders in upper case is the resolver's
        // task.
        canonical += c == '/' ? '\\' : c;
    }
    qvFileDirectAccess file;
    ASSERT_TRUE(file.Open((canonical + "\\DATA\\boot\\gamepc.INI").c_str(), true, false));
    EXPECT_EQ(file.GetSize(), 8u);
    const std::string resolved = file.resolvedPath;
    // Only the tail is compared, as the start depends on the scratch folder; 21 is the length of
    // the expected text. The file name keeps the spelling of the request, not that of GamePC.ini
    // on disk.
    EXPECT_EQ(resolved.substr(resolved.size() - 21), "\\DATA\\BOOT\\gamepc.INI");
    file.Close();
}

TEST_F(Storage, ListingsIncludeDotsWhenTheyMatch) {
    const std::string folder = scratch / "list";
    WriteText(folder + "/b.jpg", "b");
    WriteText(folder + "/A.jpg", "a");
    WriteText(folder + "/c.txt", "c");
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    std::vector<std::string> names;
    for (const qvFileEntryRecord* e = file.FindFirst((folder + "/*").c_str()); e; e = file.FindNext()) {
        names.push_back(e->name);
    }
    // Compared as a vector, so the order counts: the dot entries first, then the names in
    // alphabetical order.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.jpg", "b.jpg", "c.txt"}));
    names.clear();
    // The pattern differs from the files in separator and case and must still match. The dot
    // entries go through the same match and drop out, as neither ends in .jpg.
    for (const qvFileEntryRecord* e = file.FindFirst((folder + "\\*.JPG").c_str()); e; e = file.FindNext()) {
        names.push_back(e->name);
        EXPECT_EQ(e->size, 1u);
        EXPECT_EQ(e->folder, 0);
        EXPECT_GE(e->written.year, 2020);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A.jpg", "b.jpg"}));
    EXPECT_EQ(file.FindFirst((folder + "/*.none").c_str()), nullptr);
}

TEST_F(Storage, ListStorageItemsFiltersFolderNames) {
    const std::string packs = root + "marketplace/Player/";
    for (const char* name : {"carpack1", "CarPack2", "mycar", "carpack_old"}) {
        std::filesystem::create_directories(packs + name);
    }
    // 7 + 53 = 60 characters, more than a record holds; the name comes back cut to 47, which is 7
    // + 40.
    std::filesystem::create_directories(packs + "CARPACK" + std::string(53, 'x'));
    WriteText(packs + "carpack.txt", "not a folder");
    qvFileDirectAccess file;
    file.SetUseDevicePaths(false);
    qvFileStorageItemRecord records[8];
    int32_t count = 0;
    // The first filter must match the start of the name, whatever its case: "mycar" contains "car"
    // but is left out, as is carpack.txt, which is no folder. The 7 is only copied into the
    // records.
    ASSERT_TRUE(file.ListStorageItems(player, 7, QV_STORAGE_MARKETPLACE, "CAR", nullptr, 8, records, &count));
    // A set, so the test doesn't depend on the order in which the folders are listed.
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(records[i].valid, 1);
        EXPECT_EQ(records[i].deviceNumber, 7);
        EXPECT_EQ(records[i].kind, QV_STORAGE_MARKETPLACE);
        names.insert(records[i].folderName);
    }
    EXPECT_EQ(names, (std::set<std::string>{"carpack1", "CarPack2", "carpack_old", "CARPACK" + std::string(40, 'x')}));
    ASSERT_TRUE(file.ListStorageItems(player, 0, QV_STORAGE_MARKETPLACE, "car", "PACK2", 8, records, &count));
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(records[0].folderName, "CarPack2");
    // Five folders fit the kind but only two records are given: the listing stops when they are
    // full and still counts as a success.
    ASSERT_TRUE(file.ListStorageItems(player, 0, QV_STORAGE_MARKETPLACE, nullptr, nullptr, 2, records, &count));
    EXPECT_EQ(count, 2);

    EXPECT_TRUE(file.DeleteProfileStorage(player, QV_STORAGE_MARKETPLACE));
    EXPECT_FALSE(std::filesystem::exists(root + "marketplace/Player"));
    // Only the profile's own folder goes; the kind folder stays, as it may hold other profiles.
    EXPECT_TRUE(std::filesystem::exists(root + "marketplace"));
}

TEST_F(Storage, CreatePathMakesEveryFolder) {
    EXPECT_TRUE(qvFileCreatePath((scratch.path + "\\one\\two/three").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "one/two/three"));
    // The existing "one" has to be recognised under the spelling "ONE"; otherwise a second folder
    // would appear beside it where the file system tells case apart.
    EXPECT_TRUE(qvFileCreatePath((scratch.path + "/ONE/two/").c_str()));
    EXPECT_FALSE(std::filesystem::exists(scratch / "ONE"));
    EXPECT_FALSE(qvFileCreatePath(std::string(510, 'a').c_str()));
}

}  // namespace
