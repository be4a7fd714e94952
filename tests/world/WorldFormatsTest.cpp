// The stored formats of the streamed world: the "PST" bounds table, the ".PMI" placement images and
// the cell names of the spot bank, the choice of the common bank, and the arenas the banks must fit.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "data/GSBankFile.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "world/Area.h"
#include "world/RenderList.h"
#include "world/Sector.h"
#include "world/WorldCommon.h"
#include "world/WorldLevel.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

TEST(WorldBoundsTest, VersionKeysAndCountOfTheTable) {
    BoundsSpec a;
    a.key = (uint64_t{2} << 32) | 1;  // halves sum to 3
    a.value = 11;
    a.extent[0] = 3.0f;
    a.extent[2] = 4.0f;
    BoundsSpec b;
    b.key = (uint64_t{1} << 32) | 2;  // the same sum: the same bucket
    b.value = 22;
    ASSERT_EQ(BoundsBucket(a.key), BoundsBucket(b.key));

    BoundsIndex index;
    ByteBuffer table = BuildBoundsTable({a, b});
    ASSERT_TRUE(index.Index(table.data(), static_cast<uint32_t>(table.size())));
    ASSERT_NE(index.FindBounds(b.key), nullptr);
    // Both keys share a bucket, so the lookup must compare the whole key and go on past a record
    // that does not match. Stopping at the first record of the bucket would return the wrong value
    // for one of the two.
    EXPECT_EQ(index.FindBounds(b.key)->value, 22u);
    ASSERT_NE(index.FindBounds(a.key), nullptr);
    EXPECT_EQ(index.FindBounds(a.key)->value, 11u);
    // The index keeps one length in place of the stored components: the square root of 3 * 3 + 4 *
    // 4 is 5.
    EXPECT_FLOAT_EQ(index.FindBounds(a.key)->extent, 5.0f);
    EXPECT_EQ(index.FindBounds(0x77), nullptr);

    const ByteBuffer v101 = BuildBoundsTable({a}, 101);
    // A refused table also drops the one indexed before it: the key found a moment ago is gone, so
    // callers cannot go on using old bounds after a failure.
    EXPECT_FALSE(index.Index(v101.data(), static_cast<uint32_t>(v101.size())));
    EXPECT_EQ(index.FindBounds(a.key), nullptr);

    // A count its size cannot hold is refused whole.
    table[4] = 3;
    // Byte 4 is the low byte of the record count, raised here from 2 to 3 while the table keeps
    // its size. The two records that do fit are not indexed either.
    EXPECT_FALSE(index.Index(table.data(), static_cast<uint32_t>(table.size())));
    EXPECT_TRUE(index.Empty());
}

// A NaN or an infinity in any of a record's four bounds refuses the table with an error naming it.
TEST(WorldBoundsTest, ANaNOrAnInfinityInTheBoundsRefusesTheTable) {
    BoundsSpec a;
    a.key = 5;
    a.extent[0] = 3.0f;
    a.extent[2] = 4.0f;
    // Each of the four bounds is tried with each of the three values. The bad record is the
    // second, so the message must name record 1, and the good record before it must not remain
    // findable.
    for (int k = 0; k < 4; ++k) {
        for (float value : {std::nanf(""), INFINITY, -INFINITY}) {
            SCOPED_TRACE(std::to_string(k) + " = " + std::to_string(value));
            BoundsSpec b = a;
            b.key = 6;
            b.extent[k] = value;
            const ByteBuffer table = BuildBoundsTable({a, b});
            // A new capture for each value, so that a message logged for an earlier one cannot
            // satisfy the checks.
            ScopedLogCapture log(g_gameLibrary);
            BoundsIndex index;
            EXPECT_FALSE(index.Index(table.data(), static_cast<uint32_t>(table.size())));
            EXPECT_TRUE(index.Empty());
            EXPECT_EQ(index.FindBounds(a.key), nullptr);
            EXPECT_TRUE(log.channel.Contains("record 1 bounds[" + std::to_string(k) + "] = "));
            EXPECT_TRUE(log.channel.Contains("is not a finite number"));
        }
    }
}

TEST(WorldBoundsTest, CommonBankKeepsAtMost1024Textures) {
    std::vector<WorldBankEntry> entries;
    // One texture more than the limit of 1024, with names that differ so that they are separate
    // entries.
    for (int i = 0; i < 1025; ++i) {
        entries.push_back({14, 3, "T" + std::to_string(i), ByteBuffer(16, 0)});
    }
    ByteBuffer image;
    ASSERT_TRUE(BuildWorldBank(entries, kWorldWriterNoArena, image));
    GSBankFile bank;
    bank.data = image.data();
    bank.size = static_cast<uint32_t>(image.size());
    // The image vector owns the bytes and the bank merely borrows them, so the bank is told not to
    // free them. The pointer is cleared again before the test ends.
    bank.notOwned = 1;
    ASSERT_EQ(bank.Open(), 0);
    auto common = std::make_unique<WorldCommon>();
    common->SetKind(14);
    ScopedLogCapture quiet(g_gameLibrary);
    common->Install(&bank);
    // The surplus texture is left out and the rest stay installed; the overflow does not refuse
    // the bank.
    EXPECT_EQ(common->textureCount, kWorldCommonTextures);
    common->Uninstall();
    EXPECT_EQ(common->textureCount, 0);
    bank.data = nullptr;
}

// Objects of every key, each instance a fake pointer.
class AllObjects : public PlacementObjects {
public:
    // One object serves all keys and its key is overwritten by each call, so a returned pointer
    // describes just the latest lookup. The key 0xDEAD stands for an object that does not exist.
    const PlacementObject* Find(uint64_t key) override {
        object.key = key;
        return key == 0xDEAD ? nullptr : &object;
    }
    qvRenderInstance* CreateInstance(const PlacementObject&, const qvMathMatrix&) override {
        ++made;
        // Any non-null address will do here. It must not be dereferenced, since it points to a
        // counter and not to an instance.
        return reinterpret_cast<qvRenderInstance*>(&made);
    }
    void FreeInstance(qvRenderInstance*) override { ++freed; }
    PlacementObject object;
    int made = 0;
    int freed = 0;
};

// Builds a group whose instances stand at x = 0, 1, 2 and so on in a single cell, so a test can
// tell from x which instance it is looking at. The y scale of 2 and the shade of 99 are there to
// be recognised after decoding.
PlacementGroupSpec Group(uint64_t key, uint8_t mode, int count, uint16_t cell, uint16_t extra = 0) {
    PlacementGroupSpec g;
    g.key = key;
    g.mode = mode;
    g.extraSize = extra;
    for (int i = 0; i < count; ++i) {
        PlacementInstanceSpec s;
        s.x = static_cast<float>(i);
        s.y = 50.0f;
        s.z = 10.0f;
        s.scaleY = 2.0f;
        s.cell = cell;
        s.shade = 99;
        g.instances.push_back(s);
    }
    return g;
}

TEST(WorldPlacementTest, QuantisationTable) {
    struct Case {
        uint16_t stored;
        float local;
    } cases[] = {{0, -128.0f}, {65535, 896.0f}, {8192, 0.0f}};
    for (const Case& c : cases) {
        // The 65536 stored values cover 1024 units, from -128 to 896, so one step is about 0.0156.
        // The tolerance of 0.02 is little more than one step. For example, 8192 is an eighth of
        // the range: -128 + 128 = 0.
        EXPECT_NEAR(DecodePlacementCoordinate(c.stored), c.local, 0.02f) << c.stored;
        EXPECT_NEAR(DecodePlacementCoordinate(QuantisePlacementCoordinate(c.local)), c.local, 0.02f) << c.local;
    }
    // Coordinates outside the range stick to its ends. Plain conversion to 16 bits could wrap them
    // round to the far side of the sector.
    EXPECT_EQ(QuantisePlacementCoordinate(-500.0f), 0);
    EXPECT_EQ(QuantisePlacementCoordinate(5000.0f), 65535);
}

TEST(WorldPlacementTest, SkippedGroupsKeepTheFollowingOnesAligned) {
    // The first group is skipped for its mode and carries 20 extra bytes, the second for its
    // unknown key. The reader must still step over their full length, or the third would be
    // decoded from the wrong offset.
    const ByteBuffer image =
        BuildPlacementImage({Group(5, kPlacementSkip2, 3, 20, 20), Group(0xDEAD, 1, 2, 20), Group(6, 1, 2, 21)}, 0.0f,
                            100.0f);
    AllObjects objects;
    RenderList list;
    list.Init(kRenderListUniform);
    EXPECT_EQ(list.Fill(image.data(), static_cast<uint32_t>(image.size()), qvMathVec{768.0f, 0.0f, 0.0f, 1.0f},
                        qvMathVec{}, objects, nullptr),
              2);
    EXPECT_EQ(list.CellCount(20), 0);
    ASSERT_EQ(list.CellCount(21), 2);
    // The second instance of the surviving group, stored at x = 1. The first vector given to Fill
    // is added to it, hence 769.
    const RenderEntry& e = list.CellEntry(21, 1);
    EXPECT_NEAR(e.matrix[3].x, 768.0f + 1.0f, 0.02f);
    EXPECT_NEAR(e.matrix[3].y, 50.0f, 0.01f);
    EXPECT_NEAR(e.matrix[0].x, 2.0f, 0.001f);  // the uniform list scales all axes by y
    EXPECT_EQ(e.colour[0], 99);
    EXPECT_EQ(e.colour[3], 255);
    list.Clear(&objects);
    // Clear hands back one instance for each entry made, so the skipped groups must not appear in
    // the count.
    EXPECT_EQ(objects.freed, 2);
}

TEST(WorldPlacementTest, DamagedImagesAreDroppedAndLoggedWrongVersionsSilentlyEmpty) {
    AllObjects objects;
    RenderList list;
    list.Init(kRenderListUniform);
    ByteBuffer image = BuildPlacementImage({Group(6, 1, 4, 30)}, 0.0f, 10.0f);
    struct Case {
        const char* what;
        size_t cut;
        int version;
        bool logged;
    } cases[] = {
        {"cut inside the group", 464 + 32 + 40, 6, true},
        {"cut inside the header", 100, 6, false},
        {"version 0.5", 0, 5, false},
    };
    for (const Case& c : cases) {
        // Works on a copy, so that the whole image is still there for the cell count check after
        // the loop. A cut of 0 leaves the length alone.
        ByteBuffer bad = image;
        if (c.cut != 0) {
            bad.resize(c.cut);
        }
        // Byte 2 holds the version digit: 6 is accepted and 5 is not. The cut images keep 6, so
        // they fail for their length and not for their version.
        bad[2] = static_cast<uint8_t>(c.version);
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_EQ(list.Fill(bad.data(), static_cast<uint32_t>(bad.size()), qvMathVec{}, qvMathVec{}, objects, nullptr),
                  0)
            << c.what;
        EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR) > 0, c.logged) << c.what;
        // The counter is not reset between the cases, so it also shows that a group cut part way
        // creates no instance for its leading, complete records.
        EXPECT_EQ(objects.made, 0) << c.what;
    }
    // A cell may not take more entries than its count: the pointer table has no room for them.
    image[48 + 30] = 2;
    ScopedLogCapture log(g_gameLibrary);
    // The counts start at byte 48, one byte per cell, and cell 30 was lowered from 4 to 2. Fill
    // still returns 4, the entries it made, while the cell lists 2: the return value is not the
    // number of entries reachable through the cells.
    EXPECT_EQ(list.Fill(image.data(), static_cast<uint32_t>(image.size()), qvMathVec{}, qvMathVec{}, objects, nullptr), 4);
    EXPECT_EQ(list.CellCount(30), 2);
    EXPECT_GT(log.channel.CountAtLevel(QV_LOG_ERROR), 0);
}

TEST(WorldPlacementTest, AtMost4000Entries) {
    std::vector<PlacementGroupSpec> groups;
    // 250 fits the one-byte count of a cell, and 16 cells of 250 make exactly 4000. The
    // seventeenth group is the one that goes over.
    for (uint16_t c = 0; c < 17; ++c) {
        groups.push_back(Group(7, 1, 250, c));  // 4250 instances, counted 250 a cell: 4250 > room
    }
    ByteBuffer image = BuildPlacementImage(groups, 0.0f, 1.0f);
    for (int c = 16; c < 17; ++c) {
        // With cell 16 at zero the counts add up to 4000 although the image still holds 4250
        // instances. The limit must therefore be applied while entries are being added, not just
        // to the sum of the counts.
        image[48 + c] = 0;  // keep the counts within the room
    }
    AllObjects objects;
    RenderList list;
    list.Init(kRenderListUniform);
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_EQ(list.Fill(image.data(), static_cast<uint32_t>(image.size()), qvMathVec{}, qvMathVec{}, objects, nullptr),
              kRenderListEntries);
}

TEST(WorldLevelTest, CommonBankChoice) {
    struct Case {
        uint32_t video, memory;
        const char* bank;
    } cases[] = {{128, 8192, "CommonWorldDiv2"}, {129, 513, "CommonWorld"}, {129, 512, "CommonWorldDiv2"},
                 {0, 0, "CommonWorld"}};
    // The cases sit on both sides of the limits: 128 of video selects the smaller bank however
    // much memory there is, and 129 needs more than 512 of memory for the full one. Two zeros
    // select the full bank, although both lie below the limits.
    for (const Case& c : cases) {
        EXPECT_STREQ(ChooseCommonWorldBank(WorldMachineFigures{c.video, c.memory}), c.bank) << c.video << " " << c.memory;
    }
}

TEST(WorldLevelTest, SpotEntryNamesGiveTheirCell) {
    struct Case {
        const char* name;
        bool ok;
        int32_t cell[4];
    } cases[] = {
        {"Spots\\Spot-10-3-2-7.spt", true, {10, 3, 2, 7}},
        {"a/b/Spot-123-3-2-7.spt", true, {10, 3, 2, 7}},
        {"Spot-1-2-3", false, {}},
        {"Spot-1-x-3-4", false, {}},
    };
    // Folders with either separator are passed over. A first number of 123 is accepted and comes
    // back as 10, while a missing or non-numeric part refuses the name.
    for (const Case& c : cases) {
        int32_t out[4] = {};
        EXPECT_EQ(ParseSpotEntryName(c.name, out), c.ok) << c.name;
        if (c.ok) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(out[i], c.cell[i]) << c.name;
            }
        }
    }
}

TEST(WorldLevelTest, SpotEntriesOutsideTheGridAreNotStored) {
    std::vector<SpotSectorSpec> sectors = {{10, 3, 2, 7, ByteBuffer(8, 1)}, {1, 9, 0, 0, ByteBuffer(8, 2)}};
    ByteBuffer image;
    ASSERT_TRUE(BuildSpotBank(BuildSpotTableStub(), sectors, image));
    auto level = std::make_unique<WorldLevel>();
    level->spots.data = image.data();
    level->spots.size = static_cast<uint32_t>(image.size());
    // As with the other banks opened from memory, the image keeps ownership, and the pointer is
    // cleared before the end.
    level->spots.notOwned = 1;
    ASSERT_EQ(level->spots.Open(), 0);
    ScopedLogCapture log(g_gameLibrary);
    // The second sector has row 9, while rows run from 0 to 8. Its entry must be reported and left
    // out, since storing it would write outside the row's range.
    level->IndexSpotBank();
    EXPECT_NE(level->GetSpotEntry(10, 3, 2, 7), nullptr);
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 1);  // row 9 lies outside the 9 rows
    level->spots.data = nullptr;
}

// The writer's arenas are those the game loads sector and area banks into, and a bank is refused from
// the first byte that would leave the file service less than its slack beside it.
TEST(WorldBankArenaTest, ABankIsRefusedOnceItLeavesLessThanTheLoadSlackInItsArena) {
    // The writer and the game each have their own constants. If one side changes alone, these
    // comparisons fail before banks are written that the game cannot load.
    EXPECT_EQ(kWorldWriterSectorArena, kSectorArenaSize);
    EXPECT_EQ(kWorldWriterAreaArena, kAreaArenaSize);
    EXPECT_EQ(kWorldWriterLoadSlack, kFileLoadSlack);
    // A bank of `size` bytes: its header and one filler entry.
    ByteBuffer header;
    ASSERT_TRUE(BuildWorldBank({{1, 0, "FILLER", {}}}, kWorldWriterNoArena, header));
    // A bank with an empty entry gives the fixed overhead, and the filler makes up the rest. The
    // size asked for must not be below that overhead, as the unsigned subtraction would wrap.
    const auto entries = [&header](size_t size) {
        return std::vector<WorldBankEntry>{{1, 0, "FILLER", ByteBuffer(size - header.size(), 0)}};
    };
    const struct Case {
        const char* name;
        uint32_t arena;
    } cases[] = {{"sector", kWorldWriterSectorArena}, {"area", kWorldWriterAreaArena}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The slack is 2048, and the bank must stay one byte below what it leaves, so the largest
        // size accepted is the arena less 2049. That is the figure in the error text.
        const size_t largest = c.arena - kWorldWriterLoadSlack - 1;
        ByteBuffer out;
        std::string error;
        ASSERT_TRUE(BuildWorldBank(entries(largest), c.arena, out, &error)) << error;
        EXPECT_EQ(out.size(), largest);
        for (const size_t size : {largest + 1, size_t{c.arena}, size_t{c.arena} + 4096}) {
            // Filled beforehand so that the check below proves a refusal empties the output and
            // does not merely leave it untouched.
            out.assign(8, 1);
            error.clear();
            EXPECT_FALSE(BuildWorldBank(entries(size), c.arena, out, &error)) << size;
            EXPECT_TRUE(out.empty()) << size;
            EXPECT_EQ(error, "the bank takes " + std::to_string(size) + " bytes: more than its arena of " +
                                 std::to_string(c.arena) + " less 2049");
            // A bank loaded without an arena takes any size.
            ASSERT_TRUE(BuildWorldBank(entries(size), kWorldWriterNoArena, out, &error)) << error;
            EXPECT_EQ(out.size(), size);
        }
    }
}

TEST(WorldAreaTest, QuarterOfTheStreamingSector) {
    struct Case {
        int32_t x, z, quarter;
    } cases[] = {{3, 4, 7}, {4, 4, 6}, {3, 3, 5}, {7, 0, 4}};
    for (const Case& c : cases) {
        // The results fit a base of 4, plus 1 for x below 4, plus 2 for z from 4 up. Cell (3, 4)
        // gives 4 + 1 + 2 = 7 and cell (7, 0) gives 4.
        EXPECT_EQ(AreaQuarterOf(WorldCell{c.x, c.z}), c.quarter) << c.x << " " << c.z;
    }
}

}  // namespace

namespace {

// A cell's entries go largest draw distance first; equal distances keep their order, other cells and
// cells of one entry are left as they are.
TEST(CellListTest, SortByKeyPutsTheFarthestDrawnFirst) {
    RenderList list;
    list.Init(kRenderListUniform);
    const float distances[] = {10.0f, 30.0f, 20.0f, 30.0f, 5.0f, 1.0f};
    // The list is filled by hand instead of through Fill, so the starts and counts set below have
    // to agree with these six entries: 0 to 3 in cell 7, then one each in cells 8 and 9.
    list.entries.resize(6);
    for (int32_t i = 0; i < 6; ++i) {
        list.entries[i].drawDistance = distances[i];
    }
    list.cellStart[7] = 0;
    list.cellCount[7] = 4;
    list.cellStart[8] = 4;
    list.cellCount[8] = 1;
    list.cellStart[9] = 5;
    list.cellCount[9] = 1;
    for (uint16_t i = 0; i < 6; ++i) {
        list.cellIndex[i] = i;
    }
    CellList::SortByKey(list);
    // Sorting reorders the indices and leaves the entries in place. In cell 7 the distances 10,
    // 30, 20, 30 give 1, 3, 2, 0: entries 1 and 3 tie at 30 and keep their order. Entry 4 stays
    // ahead of 5 because they are in separate cells.
    const uint16_t expected[] = {1, 3, 2, 0, 4, 5};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(list.cellIndex[i], expected[i]) << i;
    }
}

}  // namespace
