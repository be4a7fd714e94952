/*
 * Checks the file map, a table that finds a packed file's offset and size by the CRC-32 of its
 * name. BuildMap encodes entries into bytes, AttachCopy hands them to a qvFileMap, and Search
 * turns the wanted name into the same kind of key. The signature chooses the search: "MAP4"
 * promises sorted keys and is bisected, "MAP3" is scanned from end to end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/TestLog.h"
#include "bankwriter/BankWriter.h"
#include "qvFile/qvFileCrc.h"
#include "qvFile/qvFileLibrary.h"
#include "qvFile/qvFileMap.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

// Hands a copy of the bytes to a map, the way the file service does.
bool AttachCopy(qvFileMap& map, const ByteBuffer& bytes) {
    // The block is 2049 bytes longer than the data, but Attach is told the data's own length, so
    // the rest isn't taken for entries.
    uint8_t* file = static_cast<uint8_t*>(qvMemAlloc(bytes.size() + 2049));
    memcpy(file, bytes.data(), bytes.size());
    return map.Attach(file, static_cast<uint32_t>(bytes.size()));
}

TEST(qvFileMap, KeysOfEquivalentNamesAgree) {
    char a[kFileMapTextSize];
    char b[kFileMapTextSize];
    // The key is taken over the normalised text, which is also written to the buffer: lower case,
    // forward slashes, doubled ones merged.
    const uint32_t key = qvFileMapKey("Data\\Cars\\Forge.bnk", "", a);
    EXPECT_EQ(qvFileMapKey("data/cars//FORGE.BNK", "", b), key);
    EXPECT_STREQ(a, "data/cars/forge.bnk");
    EXPECT_EQ(key, qvFileCrc32("data/cars/forge.bnk", 19));
    // The second argument is a leading folder to cut off before the key is made, whatever its
    // case.
    EXPECT_EQ(qvFileMapKey("D:/GAME/Data\\Cars\\Forge.bnk", "d:/game/", b), qvFileMapKey("Data/Cars/Forge.bnk", "", a));
    const std::string longName(300, 'a');
    qvFileMapKey(longName.c_str(), "", a);
    EXPECT_EQ(strlen(a), 259u);
}

// After the five header bytes an entry takes 24: the key, four zero bytes, offset, size and
// revision with the high byte first, then the compressed flag and three zeros. Search has to hand
// the numbers back in the machine's own order.
TEST(qvFileMap, ExactEntryBytes) {
    MapWriterEntry e;
    e.name = "Boot/Datas.bnk";
    e.offset = 0x01020304;
    e.size = 0x0A0B0C0D;
    e.revision = 7;
    e.compressed = true;
    const ByteBuffer bytes = BuildMap({e});
    const uint32_t key = qvFileCrc32("boot/datas.bnk", 14);
    const ByteBuffer expected = {'M', 'A', 'P', '4', 0,
                                 static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
                                 static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key),
                                 0, 0, 0, 0, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 7, 1, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    qvFileMap map;
    ASSERT_TRUE(AttachCopy(map, bytes));
    const qvFileMapEntry* found = map.Search("BOOT\\datas.BNK");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->offset, 0x01020304u);
    EXPECT_EQ(found->size, 0x0A0B0C0Du);
    EXPECT_EQ(found->revision, 7u);
    EXPECT_EQ(found->compressed, 1);
}

TEST(qvFileMap, SortedMapsBisectAndUnsortedMapsScan) {
    std::vector<MapWriterEntry> entries;
    for (int i = 0; i < 40; ++i) {
        MapWriterEntry e;
        e.name = "file" + std::to_string(i) + ".dat";
        // A size of its own for each entry, so that a hit on the wrong entry shows.
        e.size = static_cast<uint32_t>(i + 1);
        entries.push_back(e);
    }
    qvFileMap sorted;
    ASSERT_TRUE(AttachCopy(sorted, BuildMap(entries, true)));
    qvFileMap scanned;
    ASSERT_TRUE(AttachCopy(scanned, BuildMap(entries, false)));
    EXPECT_TRUE(scanned.unsorted);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "FILE" + std::to_string(i) + ".DAT";
        ASSERT_NE(sorted.Search(name.c_str()), nullptr) << name;
        EXPECT_EQ(sorted.Search(name.c_str())->size, static_cast<uint32_t>(i + 1));
        ASSERT_NE(scanned.Search(name.c_str()), nullptr) << name;
    }
    EXPECT_EQ(sorted.Search("file40.dat"), nullptr);

    // The same unsorted entries labelled "MAP4" miss names that bisection steps over.
    ByteBuffer mislabelled = BuildMap(entries, false);
    mislabelled[3] = '4';
    qvFileMap wrong;
    ASSERT_TRUE(AttachCopy(wrong, mislabelled));
    // Which names are missed depends on how their keys happen to lie, so only the presence of
    // misses is checked, not their number.
    int misses = 0;
    for (int i = 0; i < 40; ++i) {
        misses += wrong.Search(("file" + std::to_string(i) + ".dat").c_str()) ? 0 : 1;
    }
    EXPECT_GT(misses, 0);
}

TEST(qvFileMap, EmptyAndBadMaps) {
    qvFileMap map;
    // A header without entries is a valid map, so Attach succeeds and yet the map still counts as
    // free.
    ASSERT_TRUE(AttachCopy(map, ByteBuffer{'M', 'A', 'P', '4', 0}));
    EXPECT_TRUE(map.IsFree());
    EXPECT_EQ(map.Search("x"), nullptr);
    ByteBuffer ragged = BuildMap({MapWriterEntry{"a", 0, 1, 0, false}});
    // One byte short of a whole entry: the map attaches but holds nothing, rather than a half-read
    // entry.
    ragged.resize(ragged.size() - 1);
    ASSERT_TRUE(AttachCopy(map, ragged));
    EXPECT_TRUE(map.IsFree());
    ScopedLogCapture log(qvFileGetLibrary());
    EXPECT_FALSE(AttachCopy(map, ByteBuffer{'M', 'A', 'P', '5', 0}));
    EXPECT_FALSE(AttachCopy(map, ByteBuffer{'M', 'A'}));
    EXPECT_TRUE(log.channel.Contains("no MAP3/MAP4 signature"));
}

// A name that already starts with the prefix, in whatever case, doesn't get it twice, but takes
// the prefix's own spelling: "data/" becomes "Data/". The true flag adds ".zc".
TEST(qvFileMap, ComposedPaths) {
    qvFileMap map;
    map.SetPrefix("Data/");
    EXPECT_STREQ(map.ComposePath("data/Cars/Forge.bnk", false), "Data/Cars/Forge.bnk");
    EXPECT_STREQ(map.ComposePath("Cars/Forge.bnk", true), "Data/Cars/Forge.bnk.zc");
}

}  // namespace
