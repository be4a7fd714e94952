// The sample island, built by the sample-data builder from sample/island: the same bytes on every
// build, every bank opening through the game's own readers with the entries the game looks for, and
// the streamed world standing on it: the sectors, the area and the world level sample one terrain, and
// a position driven along the loop road crosses sector borders and an origin shift on flat ground.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>
#include <memory>
#include <set>

#include <unistd.h>

#include "IslandTestSupport.h"
#include "WorldTestSupport.h"
#include "cars/GSCarCommon.h"
#include "cars/GServiceCarColors.h"
#include "islandbuilder/IslandBuilder.h"
#include "physpackwriter/WorldPackageWriter.h"
#include "physics/GServicePhysics.h"
#include "physics/RoadSectorData.h"
#include "qvFile/qvXtea.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvPhys/qvPhysMechanism.h"
#include "qvRender/qvRenderResource.h"
#include "rigidbody/RigidBody.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvSys/qvSysBytes.h"
#include "roadwriter/RoadNetworkWriter.h"
#include "vehiclebankwriter/VehicleBankWriter.h"
#include "world/Area.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/RenderList.h"
#include "world/RoadNetwork.h"
#include "world/Sector.h"
#include "world/Heightmap.h"
#include "world/CSpot.h"
#include "world/StreamedTerrain.h"

using namespace island_test;

namespace {

namespace fs = std::filesystem;

// Puts a word together from single bytes, lowest first, so the pointer needs no alignment and the
// answer does not depend on the host's byte order. The bytes 01 02 00 00 give 0x0201, which is
// 513.
uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A failed read is recorded as a failure naming the path, and the test goes on with whatever the
// buffer holds. It cannot be an ASSERT, since those return without a value and this function
// returns the bytes.
ByteBuffer ReadAll(const fs::path& path) {
    ByteBuffer bytes;
    EXPECT_TRUE(ReadFileBytes(path.string(), bytes)) << path;
    return bytes;
}

// Builds the island a second time beside the shared one and compares the two byte for byte, then
// builds over the second copy to see that unchanged files are left alone. The first part proves
// the output is repeatable, the second that a rebuild costs no writes.
TEST(IslandBuildTest, BuildsTheSameBytesEveryTimeAndRewritesNothingUnchanged) {
    const std::string first = IslandRoot();
    ASSERT_FALSE(first.empty());
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::string second = TestHome() + "/island-again-" + std::to_string(getpid()) + "/Data/";
    // What an aborted run with the same process id left behind must go first, because the loop
    // below expects the builder to report each file as newly written.
    fs::remove_all(second);
    std::vector<IslandFile> files;
    std::string error;
    ASSERT_TRUE(BuildIsland(MRV_ISLAND_SOURCES, second, &files, &error)) << error;
    std::set<std::string> listed;
    for (const IslandFile& f : files) {
        EXPECT_TRUE(f.written) << f.path << " was in a fresh folder";
        listed.insert(f.path);
        // The comparison goes by the path relative to the root, so a file that the shared build
        // lacks shows up as a failed read in ReadAll and not just as a difference.
        EXPECT_EQ(ReadAll(first + f.path), ReadAll(second + f.path)) << f.path;
        EXPECT_EQ(fs::file_size(second + f.path), f.size) << f.path;
    }
    size_t onDisk = 0;
    for (const auto& entry : fs::recursive_directory_iterator(second)) {
        // The recursive walk also visits the folders themselves, which are not in the builder's
        // list, so regular files alone are counted.
        onDisk += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(onDisk, listed.size()) << "every file written is listed";
    const std::string level = "Level/" + Sources().level + "/";
    for (const char* name : {"CommonWorld.bnk", "CommonWorldDiv2.bnk", "Isle.bnk", "IsleSpt.bnk"}) {
        EXPECT_EQ(listed.count(level + name), 1u) << name;
    }
    EXPECT_EQ(listed.count(level + "Area-1/Area-1-1/Area-1-1.bnk"), 1u);
    EXPECT_EQ(listed.count("Vehicules/Default.bnk"), 1u);
    EXPECT_EQ(listed.count("Vehicules/Default_I.bnk"), 1u);
    EXPECT_EQ(listed.count("Vehicules/rim/Default/Default_F_01.bnk"), 1u);
    for (const char* traffic :
         {"Vehicules/Traffic/SUV1.bnk", "Vehicules/Traffic/TR_Van.bnk", "Vehicules/Traffic/TR_Police.bnk"}) {
        EXPECT_EQ(listed.count(traffic), 1u) << "the traffic brand's vehicle " << traffic;
    }
    for (const char* bike : {"Vehicules/Default_Bike.bnk", "Vehicules/Default_Bike_I.bnk",
                             "Vehicules/rim/Vantor/Strale_F_01.bnk", "Vehicules/rim/Vantor/Strale_R_01.bnk"}) {
        EXPECT_EQ(listed.count(bike), 1u) << bike;
    }
    EXPECT_EQ(listed.count(kIslandTyreBank), 1u);
    EXPECT_EQ(listed.count("Scenarics/Packs/pack_spots.bnk"), 1u) << "the spot markers' templates";
    EXPECT_EQ(listed.count("Scenarics/Packs/pack_cp_virtual.bnk"), 1u) << "the missions' challenge bank";

    // Built again over itself: nothing changes, nothing is rewritten.
    const auto stamp = fs::last_write_time(second + level + "Isle.bnk");
    // The same vector is handed in again. Its entries from the first build carry written = true,
    // so the loop below passes only when the builder replaces the list and does not append to it.
    ASSERT_TRUE(BuildIsland(MRV_ISLAND_SOURCES, second, &files, &error)) << error;
    for (const IslandFile& f : files) {
        EXPECT_FALSE(f.written) << f.path;
    }
    // The time stamp is checked beside the written flags because a file rewritten with equal bytes
    // would pass a comparison of contents.
    EXPECT_EQ(fs::last_write_time(second + level + "Isle.bnk"), stamp);
    // The path in `second` ends in /Data/, so the folder above it is removed here by its own name
    // and no empty parent stays behind.
    fs::remove_all(TestHome() + "/island-again-" + std::to_string(getpid()));
}

// A copy of the sources in a folder of its own; Refusal appends a line to one source, builds, and answers
// the builder's reason (empty when the build passed), the source then put back.
class IslandFaultTest : public ::testing::Test {
protected:
    // The faulty lines are appended to copies, so the sources that the other tests build from stay
    // as they are even when a test here fails halfway.
    void SetUp() override {
        folder = TestHome() + "/island-bad-" + std::to_string(getpid());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // These are the source files the builder finds in the copied folder. A new source file
        // that the builder reads needs its name here too, or each build from the copy lacks it.
        for (const char* name : {"grid.txt", "roads.txt", "scenery.txt", "car.txt"}) {
            fs::copy_file(fs::path(MRV_ISLAND_SOURCES) / name, fs::path(folder) / name);
        }
    }
    void TearDown() override {
        // Must run before the folder is removed. Refusal builds into Data below this folder, so a
        // Level folder there means that a build wrote banks although its sources were faulty, or
        // that a faulty line was accepted.
        EXPECT_FALSE(fs::exists(folder + "/Data/Level")) << "nothing is written from faulty sources";
        fs::remove_all(folder);
    }
    // The number the appended line gets in the file.
    int32_t AppendedLine(const char* file) const {
        // One more than the number of line breaks: a file with 40 complete lines gives 41. This
        // relies on the source ending in a line break; otherwise the appended text would join the
        // last line.
        const ByteBuffer bytes = ReadAll(fs::path(folder) / file);
        return static_cast<int32_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    }
    // The original bytes are written back before the answer is returned, so the cases of one test
    // do not build on each other and a line number worked out once holds for all of them. The file
    // and line arguments are independent, which lets one table cover several sources.
    std::string Refusal(const char* file, const std::string& line) {
        const fs::path path = fs::path(folder) / file;
        const ByteBuffer original = ReadAll(path);
        ByteBuffer changed = original;
        changed.insert(changed.end(), line.begin(), line.end());
        changed.push_back('\n');
        EXPECT_TRUE(WriteFileBytes(path.string(), changed));
        std::string error;
        const bool built = BuildIsland(folder, folder + "/Data/", nullptr, &error);
        // Restored whether the build passed or not. Without this the next case would meet the
        // previous faulty line first and report that line's reason.
        EXPECT_TRUE(WriteFileBytes(path.string(), original));
        return built ? std::string() : error;
    }
    std::string folder;
};

TEST_F(IslandFaultTest, FaultySourcesAreRefusedWithTheirReason) {
    struct Case {
        const char* file;
        const char* line;
        const char* reason;
    };
    // Several cases sit just past a limit: area column 11 where the columns run from 0 to 10, road
    // id 16384 where the largest is 16383, and 256 for a value that must fit a byte. The block of
    // sectors starting at column 6 and 4 wide would reach column 9 of an area that is 8 wide.
    const Case cases[] = {
        {"grid.txt", "area 11 0", "outside the 11 x 9 area grid"},
        {"grid.txt", "sectors 6 0 4 4", "outside their area"},
        {"grid.txt", "maps 100 64 64", "texels a side"},
        {"grid.txt", "shore x", "is not a number"},
        {"roads.txt", "junction 9 0 1", "takes"},
        {"roads.txt", "road 5 1 2 0 1 0 0 0 0 3636 60 9400 8000 9400 9000 9500", "a road's corner"},
        {"roads.txt", "road 5 1 2 0 1 0 0 0 0 3636 60 9400 8000", "takes 15 or more"},
        {"roads.txt", "road 16384 1 2 0 1 0 0 0 0 3636 60 9400 8000 9400 9000", "16383"},
        {"roads.txt", "road 5 1 2 0 1 0 0 0 256 3636 60 9400 8000 9400 9000", "not a byte"},
        {"roads.txt", "road 5 1 2 0 1 0 0 0 0 3836 60 9400 8000 9400 9000", "lane turn masks"},
        {"roads.txt", "road 5 1 2 0 1 0 0 0 0 363636363 60 9400 8000 9400 9000", "lane turn masks"},
        {"car.txt", "cipher_block 12", "16 hexadecimal digits"},
        {"scenery.txt", "bushes 1", "unknown record"},
    };
    for (const Case& c : cases) {
        const std::string error = Refusal(c.file, c.line);
        // Only a fragment of the message is looked for, so the wording around it may change. A
        // faulty line that the builder accepts gives an empty string, in which no fragment is
        // found, so that case fails as well.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << ": " << error;
    }
}

// The sector blocks and district names of grid.txt: a faulty line is refused with its file, line and reason.
TEST_F(IslandFaultTest, FaultyBlocksAndDistrictNamesAreRefusedWithFileAndLine) {
    // One character more than the 63 a district name may have.
    const std::string longName(64, 'N');
    struct Case {
        std::string line;
        std::string reason;
    };
    // The overlap case below reads the second block's line number, so the sources must really hold
    // it before the table is made.
    ASSERT_EQ(Sources().blocks.size(), 2u);
    // Each line breaks one rule. For example, a start at column 7 with a width of 2 reaches column
    // 8, past the last column 7, and a width of 0 is refused by the same check. The overlap case
    // takes sectors (5, 5) and (6, 5) of area (1, 1). The district cases use 3 as the next number,
    // so 4 leaves a gap.
    const Case cases[] = {
        {"block 1 1 0 0 1 1 1", "\"block\" takes 8 values"},
        {"block 1 1 0 0 1 1 1 1 1", "\"block\" takes 8 values"},
        {"block 1 1 0 0 1 1 x 1", "\"x\" is not a whole number"},
        {"block 11 1 0 0 1 1 1 1", "the block's area lies outside the 11 x 9 area grid"},
        {"block 1 -1 0 0 1 1 1 1", "the block's area lies outside the 11 x 9 area grid"},
        {"block 1 1 7 0 2 1 1 1", "the block's sectors lie outside their area's 8 x 8 sectors"},
        {"block 1 1 0 0 0 1 1 1", "the block's sectors lie outside their area's 8 x 8 sectors"},
        {"block 1 1 0 -1 1 1 1 1", "the block's sectors lie outside their area's 8 x 8 sectors"},
        {"block 1 1 0 0 1 1 1 9", "no district 9 is named above the block"},
        {"block 1 1 0 0 1 1 1 -1", "no district -1 is named above the block"},
        {"block 1 1 5 5 2 1 1 1", "the block overlaps the block of line " + std::to_string(Sources().blocks[1].line)},
        {"district 3 Westcliff", "district \"Westcliff\" is already district 1"},
        {"district 3 " + longName, "a district name is at most 63 characters"},
        {"district 3 Caf\xC3\xA9", "a district name is printable ASCII"},
        {"district 3 Bell\x07", "a district name is printable ASCII"},
        {"district 4 Farpoint", "districts are numbered 0, 1, 2... in order"},
        {"district 3", "\"district\" takes 2 or more values"},
    };
    // Worked out once for the whole table, which is right because Refusal puts the file back after
    // each case. Here the complete message is compared, with file and line, and not a fragment of
    // it.
    const std::string where = "grid.txt:" + std::to_string(AppendedLine("grid.txt")) + ": ";
    for (const Case& c : cases) {
        EXPECT_EQ(Refusal("grid.txt", c.line), where + c.reason) << c.line;
    }
}

// The banks through the game's readers: the file service loads each one, the world's readers decode them.
class IslandBanksTest : public FileServiceTest {
protected:
    // The file service of the base class starts first, then the data root is pointed at the built
    // island, so that readers which open their banks by themselves find the island's files.
    void SetUp() override {
        FileServiceTest::SetUp();
        ASSERT_FALSE(IslandRoot().empty());
        DataRoot() = IslandRoot();
        render = std::make_unique<NullRenderLibrary>();
        ASSERT_TRUE(render->ready);
        qvRenderGetLibrary().config.nameHash = true;  // the game's name keys, as the island is written
    }
    void TearDown() override {
        // The name hashing is a setting of the shared render library and would otherwise stay on
        // for the tests that follow. The rest is taken down in the reverse order of SetUp.
        qvRenderGetLibrary().config.nameHash = false;
        render.reset();
        FileServiceTest::TearDown();
    }
    // The ASSERTs end this helper alone, not the test that called it. After a failed open the
    // caller goes on with a closed bank, so the first failure reported is the one to look at.
    void Open(GSBankFile& bank, const std::string& relative) {
        ASSERT_TRUE(bank.Load((IslandRoot() + relative).c_str())) << relative;
        ASSERT_TRUE(bank.IsOpen()) << relative;
    }
    // Counts the entries of one kind and type by walking from the first match to the last. The
    // size is written by each lookup and is of no interest here.
    static int32_t Count(GSBankFile& bank, int32_t kind, int32_t type) {
        uint32_t size = 0;
        int32_t n = 0;
        for (const uint8_t* d = bank.FindFirst(kind, type, &size); d != nullptr; d = bank.FindNext(kind, type, &size)) {
            ++n;
        }
        return n;
    }
    // The world, area and sector banks share one terrain form: kind 4 with a single entry of each
    // of the types 0, 1 and 2, and five textures as type 3. One check therefore serves all three
    // levels, and `what` tells them apart in a failure.
    static void ExpectTerrain(GSBankFile& bank, const std::string& what) {
        for (int32_t type = 0; type < 3; ++type) {
            EXPECT_EQ(Count(bank, 4, type), 1) << what << " terrain entry type " << type;
        }
        EXPECT_EQ(Count(bank, 4, 3), 5) << what << " terrain textures";
    }
    std::string Level() const { return "Level/" + Sources().level + "/"; }
    std::unique_ptr<NullRenderLibrary> render;
};

TEST_F(IslandBanksTest, CommonBanksHoldTexturesTheTreeItsBoundsAndTheSectorTables) {
    // The texture sizes of the full and the half-size bank, kept outside the loop because they are
    // compared after both banks have been read.
    uint32_t textureBytes[2] = {};
    for (int32_t half = 0; half < 2; ++half) {
        GSBankFile bank;
        Open(bank, Level() + (half ? "CommonWorldDiv2.bnk" : "CommonWorld.bnk"));
        ExpectTerrain(bank, "world");
        EXPECT_EQ(Count(bank, 14, 3), 3) << "ground, asphalt and the minimap's picture";
        uint32_t size = 0;
        for (const uint8_t* d = bank.FindFirst(14, 3, &size); d != nullptr; d = bank.FindNext(14, 3, &size)) {
            textureBytes[half] += size;
        }
        EXPECT_EQ(Count(bank, 14, 0), 2) << "the tree's and the barrier's object banks";
        EXPECT_EQ(Count(bank, 14, 1), 2) << "their geometry";
        WorldCommon common;
        // The kind is set before the install. The bank has to stay open until Uninstall, since the
        // bounds and object lookups in between go through what was installed from it.
        common.SetKind(kCommonKindFirst);
        common.Install(&bank);
        EXPECT_EQ(common.bounds.Count(), 1u);
        const BoundsRecord* tree = common.FindBounds(qvRenderHashName(Sources().treeName.c_str()));
        ASSERT_NE(tree, nullptr);
        EXPECT_FLOAT_EQ(tree->bounds[0], Sources().tree[2]);
        EXPECT_EQ(common.objectBankCount, 2);
        SectorObjects objects;
        // The first two sources are left null, so whatever Find returns below can come from the
        // common banks alone. The lookups must be done before common is uninstalled.
        objects.Bind(nullptr, nullptr, &common);
        EXPECT_NE(objects.Find(qvRenderHashName(Sources().treeName.c_str())), nullptr) << "the placements' tree";
        EXPECT_NE(objects.Find(qvRenderHashName(kBarrierName)), nullptr) << "the placed barrier";
        common.Uninstall();
        // The value table: each block's value on its sectors, 0 elsewhere; the district table: each
        // block's district in its area's list, 0 elsewhere, then the names of grid.txt.
        const uint8_t* values = bank.FindFirst(18, 0, &size);
        ASSERT_NE(values, nullptr);
        // One 4-byte value for each sector of the world: 9 rows of areas, each with 11 areas of 64
        // sectors, which is 704 values a row and 25,344 bytes in all.
        ASSERT_EQ(size, 9u * 704u * 4u);
        uint32_t districtSize = 0;
        const uint8_t* districts = bank.FindFirst(18, 1, &districtSize);
        ASSERT_NE(districts, nullptr);
        // The district table starts with five words: 11 areas across, 8 sectors a side, 99 areas
        // (11 x 9), 64 sectors an area (8 x 8) and the number of districts. They take 20 bytes, so
        // the sector list begins at byte 20.
        const uint32_t header[5] = {11, 8, 99, 64, static_cast<uint32_t>(Sources().districts.size())};
        // The names follow after 20 + 25,344 bytes. Requiring more than that keeps the reads below
        // inside the entry and keeps the subtraction for the length of the names from wrapping
        // around.
        ASSERT_GT(districtSize, 20u + 99u * 64u * 4u);
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(Word(districts + 4 * i), header[i]) << "district table header " << i;
        }
        // Starts with all 6,336 sectors at value 0. Each sector of a block then moves one count
        // from 0 to its block's value, so the total stays the same, and a block whose value is 0
        // takes a count away and gives it back.
        std::map<uint32_t, uint32_t> expectedValues{{0u, 9u * 704u}};
        uint32_t inBlocks = 0;
        for (const IslandSources::SectorBlock& b : Sources().blocks) {
            for (int32_t sz = b.first[1]; sz < b.first[1] + b.count[1]; ++sz) {
                for (int32_t sx = b.first[0]; sx < b.first[0] + b.count[0]; ++sx) {
                    // Both tables run area by area, and within an area row by row. Sector (5, 6)
                    // of area (1, 1) has the list 1 * 11 + 1 = 12 and the sector index 6 * 8 + 5 =
                    // 53, so its word is number 12 * 64 + 53 = 821.
                    const uint32_t list = static_cast<uint32_t>(b.area[1] * 11 + b.area[0]);
                    const uint32_t sector = static_cast<uint32_t>(sz * 8 + sx);
                    EXPECT_EQ(Word(values + 4 * (list * 64 + sector)), static_cast<uint32_t>(b.value)) << sx << " " << sz;
                    EXPECT_EQ(Word(districts + 20 + 4 * (list * 64 + sector)), static_cast<uint32_t>(b.district))
                        << sx << " " << sz;
                    --expectedValues[0];
                    ++expectedValues[static_cast<uint32_t>(b.value)];
                    ++inBlocks;
                }
            }
        }
        EXPECT_EQ(inBlocks, static_cast<uint32_t>(Sources().sectors[2] * Sources().sectors[3])) << "the land's blocks";
        std::map<uint32_t, uint32_t> seenValues;
        uint32_t seenDistricts = 0;
        // The loop over the blocks looked at their own sectors only. This pass reads the whole
        // table, so a value or district written to a sector outside the blocks shows up as a wrong
        // count.
        for (uint32_t i = 0; i < 9u * 704u; ++i) {
            ++seenValues[Word(values + 4 * i)];
            seenDistricts += Word(districts + 20 + 4 * i) != 0 ? 1u : 0u;
        }
        EXPECT_EQ(seenValues, expectedValues) << "no value outside the blocks";
        // This comparison needs each block to name a district other than 0, because a block of
        // district 0 would be counted in inBlocks but not in seenDistricts.
        EXPECT_EQ(seenDistricts, inBlocks) << "district 0 outside the blocks";
        std::string names;
        for (const std::string& name : Sources().districts) {
            // Each name is closed by a zero byte. The comparison below passes the length
            // explicitly, since a string made from the pointer alone would end at the first name.
            names += name + '\0';
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(districts) + 20 + 99 * 64 * 4, districtSize - 20 - 99 * 64 * 4),
                  names);
    }
    // A quarter of the texels would make the full bank four times as large. The factor 3 leaves
    // room for the parts of an entry that do not shrink with the picture: 100 bytes against 400
    // passes, as 300 is below 400.
    EXPECT_LT(textureBytes[1] * 3, textureBytes[0]) << "half-size textures: a quarter of the texels";
}

// The minimap's pictures: "MINIMAP" in both common banks (the whole world) and in the land area's bank
// (that area), rows from the south edge: the sea where there is no land, the asphalt's colour on the roads.
TEST_F(IslandBanksTest, MinimapPicturesShowTheSeaAndTheRoadsWhereTheyLie) {
    const IslandTerrain terrain(Sources());
    ASSERT_FALSE(terrain.RoadLine().empty());
    // In world units the whole map is 67,584 wide and 55,296 deep, and one area is 6,144 a side.
    // The world's texels are therefore not square on the ground, which is why width and depth are
    // kept apart below.
    const float worldWidth = 11.0f * 8.0f * 768.0f, worldDepth = 9.0f * 8.0f * 768.0f, areaSide = 8.0f * 768.0f;
    const float areaX = static_cast<float>(Sources().area[0]) * areaSide;
    const float areaZ = static_cast<float>(Sources().area[1]) * areaSide;
    // Packs a source colour as the texel holds it, opaque and with red above green above blue: the
    // bytes 10 20 30 become 0xFF102030.
    const auto argb = [](const uint8_t rgb[3]) {
        return 0xFF000000u | static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
    };
    const struct {
        const char* bank;
        int32_t kind;
        uint32_t size;
        float x0, z0, width, depth;
    } cases[] = {
        {"CommonWorld.bnk", 14, kIslandMinimapSize, 0.0f, 0.0f, worldWidth, worldDepth},
        {"CommonWorldDiv2.bnk", 14, kIslandMinimapSize / 2, 0.0f, 0.0f, worldWidth, worldDepth},
        {"Area-1/Area-1-1/Area-1-1.bnk", 5, kIslandMinimapSize, areaX, areaZ, areaSide, areaSide},
    };
    for (const auto& c : cases) {
        GSBankFile bank;
        Open(bank, Level() + c.bank);
        constexpr int32_t kMost = 16;
        // The textures live until the end of the case because `bitmap` points to the data of one
        // of them. The walk stops after 16 entries, so the picture must be among the first 16
        // textures of its bank.
        std::unique_ptr<qvRenderTexture[]> textures(new qvRenderTexture[kMost]);
        uint8_t* bitmap = nullptr;
        uint32_t size = 0;
        int32_t n = 0;
        for (const uint8_t* d = bank.FindFirst(c.kind, 3, &size); d != nullptr && n < kMost;
             d = bank.FindNext(c.kind, 3, &size), ++n) {
            qvRenderTexture& t = textures[n];
            ASSERT_TRUE(qvRenderResource::Load2DB(t, const_cast<uint8_t*>(d), size)) << c.bank;
            if (qvRenderBitmap::Key(t.bitmap) == qvRenderHashName(kIslandMinimapTexture)) {
                bitmap = t.bitmap;
            }
        }
        ASSERT_NE(bitmap, nullptr) << c.bank << " has no MINIMAP";
        ASSERT_EQ(qvRenderBitmap::Width(bitmap), c.size) << c.bank;
        ASSERT_EQ(qvRenderBitmap::Height(bitmap), c.size) << c.bank;
        const uint8_t* texels = qvRenderBitmap::GetMipData(bitmap, 0);
        const float texelX = c.width / static_cast<float>(c.size), texelZ = c.depth / static_cast<float>(c.size);
        // A position becomes a texel by cutting off the fraction, and `at` reads four bytes a
        // texel, row after row. The point has to lie inside the picture's rectangle: one on the
        // far edge would already give an index one past the last column or row.
        const auto col = [&](float x) { return static_cast<uint32_t>((x - c.x0) / texelX); };
        const auto row = [&](float z) { return static_cast<uint32_t>((z - c.z0) / texelZ); };
        const auto at = [&](float x, float z) { return qvSysReadLE32(texels + 4 * (row(z) * c.size + col(x))); };
        EXPECT_EQ(at(c.x0 + 1.0f, c.z0 + 1.0f), argb(Sources().colours[0])) << c.bank << ": the sea in the corner";
        int32_t onRoad = 0, samples = 0;
        // Every 97th point of the road line is enough to spread the samples over the roads. The
        // centre of the texel, not the point itself, decides whether a sample counts, because the
        // picture has one colour for the whole texel.
        for (size_t i = 0; i < terrain.RoadLine().size(); i += 97) {
            const IslandVec2& p = terrain.RoadLine()[i];
            // A texel whose centre lies on land (the coarse world pictures put a coast's texel in the sea).
            const float cx = c.x0 + (static_cast<float>(col(p.x)) + 0.5f) * texelX;
            const float cz = c.z0 + (static_cast<float>(row(p.z)) + 0.5f) * texelZ;
            if (terrain.LandFactor(cx, cz) > 0.0f) {
                ++samples;
                onRoad += at(p.x, p.z) == argb(Sources().colours[4]) ? 1 : 0;
            }
        }
        // Without this a picture on which no sample counted would pass the next comparison as 0
        // equal to 0.
        ASSERT_GT(samples, 3) << c.bank;
        EXPECT_EQ(onRoad, samples) << c.bank << ": the roads' centre lines show the asphalt";
    }
}

TEST_F(IslandBanksTest, LevelBankCarriesTheRoadNetworkAndTheSpotBankTheSpots) {
    GSBankFile level;
    Open(level, Level() + "Isle.bnk");
    ExpectTerrain(level, "world");
    uint32_t size0 = 0;
    uint32_t size1 = 0;
    const uint8_t* block0 = level.FindFirst(12, 0, &size0);
    const uint8_t* block1 = level.FindFirst(12, 1, &size1);
    ASSERT_NE(block0, nullptr);
    ASSERT_NE(block1, nullptr);
    CRoadGraph graph;
    ASSERT_TRUE(graph.Load(block0, size0, block1, size1));
    EXPECT_EQ(graph.GetRoadCount(), static_cast<int32_t>(Sources().roads.size()));
    // The four-way junction's lights: the loop's two halves (group 0) and the cross road (group 1).
    EXPECT_EQ(graph.trafficLightCount, 3);
    EXPECT_EQ(graph.trafficLightGroups, 2);
    EXPECT_EQ(graph.GetJunctionCount(), static_cast<int32_t>(Sources().junctions.size()));
    EXPECT_EQ(graph.GetSpeedCount(), static_cast<int32_t>(Sources().speeds.size()));
    for (const IslandSources::Junction& j : Sources().junctions) {
        CJunction* junction = graph.GetJunction(j.id);
        ASSERT_NE(junction, nullptr) << j.id;
        EXPECT_FLOAT_EQ(junction->GetPosition().x, j.at.x);
        EXPECT_FLOAT_EQ(junction->GetPosition().z, j.at.z);
        // Its outline: where its roads' edges meet, 17 m across (the roads are 17 m wide), with a gate.
        ASSERT_NE(junction->GetOutline(), nullptr) << j.id;
        EXPECT_GE(junction->GetOutline()->GetCountA(), 4) << j.id;
        EXPECT_EQ(junction->GetOutline()->GetGateCount(), 2) << j.id;
        qvMathVec gate[2];
        ASSERT_TRUE(junction->GetGate(gate)) << j.id;
        // Inside: 3 m from the centre toward the gate's middle (into the first road); outside: 12 m
        // from the centre along both axes.
        const qvMathVec centre = junction->GetPosition();
        // The direction from the junction's centre to the middle between the two gate points. With
        // gate points 8.5 east of the centre and 8.5 to either side, the middle is (8.5, 0), and
        // the tested point lies 3 m east of the centre.
        const float gx = 0.5f * (gate[0].x + gate[1].x) - centre.x, gz = 0.5f * (gate[0].z + gate[1].z) - centre.z;
        const float gl = std::sqrt(gx * gx + gz * gz);
        // The length is divided by just below, so a gate whose middle falls on the centre must
        // stop the test here.
        ASSERT_GT(gl, 0.0f) << j.id;
        EXPECT_TRUE(junction->IsInside({centre.x + 3.0f * gx / gl, centre.y, centre.z + 3.0f * gz / gl, 1.0f}, -1))
            << j.id;
        // The roads are 17 m wide, so their edges lie 8.5 m from the centre line. A point 12 m out
        // along both axes is clear of both roads, in each of the four corners between them.
        for (float dx : {-12.0f, 12.0f}) {
            for (float dz : {-12.0f, 12.0f}) {
                EXPECT_FALSE(junction->IsInside({centre.x + dx, centre.y, centre.z + dz, 1.0f}, -1)) << j.id;
            }
        }
    }
    for (const IslandRoadSource& r : Sources().roads) {
        CRoad* road = graph.GetRoad(r.id);
        ASSERT_NE(road, nullptr) << r.id;
        EXPECT_EQ(road->GetExitCode(0), r.exitCodes[0]);
        EXPECT_EQ(road->GetExitCode(1), r.exitCodes[1]);
        // The heading at each end is the way the road's curve leaves that junction.
        for (int32_t end = 0; end < 2; ++end) {
            // At end 0 the direction runs from the first corner to the second, at end 1 from the
            // last corner back to the one before it. Both point away from the junction, which is
            // why the second end does not use the road's own direction.
            const IslandVec2 a = end == 0 ? r.corners[0] : r.corners[r.corners.size() - 1];
            const IslandVec2 b = end == 0 ? r.corners[1] : r.corners[r.corners.size() - 2];
            const float heading = std::atan2(b.z - a.z, b.x - a.x) * 57.29578f;
            // The difference is wrapped before it is compared, so that two angles for the same
            // direction agree: 180 and -180 differ by 360, which wraps to 0.
            EXPECT_NEAR(CJunction::WrapAngle(CJunction::ExitCodeToAngle(r.exitCodes[end]) - heading), 0.0f, 0.01f)
                << "road " << r.id << " end " << end;
            EXPECT_EQ(road->GetEndCode(end), r.controlCodes[end]) << "road " << r.id;
        }
        for (int32_t i = 0; i < kRoadLaneMaskCount; ++i) {
            EXPECT_EQ(road->GetLaneMask(i), r.laneMasks[i]) << "road " << r.id << " mask " << i;
        }
        EXPECT_EQ(road->GetLaneCount(0), 2) << "two lanes each way";
        EXPECT_EQ(road->GetLaneCount(1), 2);
        ASSERT_NE(road->GetShape(), nullptr) << r.id;
        EXPECT_NEAR(road->GetShape()->GetFirstPoint().x, r.corners.front().x, 0.01f);
        EXPECT_NEAR(road->GetShape()->GetLastPoint().z, r.corners.back().z, 0.01f);
        EXPECT_FLOAT_EQ(road->GetShape()->GetFirstPoint().y, Sources().roadLevel);
    }
    graph.Release();

    GSBankFile spots;
    Open(spots, Level() + "IsleSpt.bnk");
    uint32_t size = 0;
    const uint8_t* table = spots.FindFirst(8, 19, &size);
    ASSERT_NE(table, nullptr);
    // The spot table is shared by the whole process. It is cleared again below so that later tests
    // do not find these spots, and the lookups must come before that.
    ASSERT_TRUE(CSpotTable::Install(table, size));
    EXPECT_EQ(CSpotTable::GetCount(), static_cast<int32_t>(Sources().spots.size()));
    for (const IslandSources::SpotSource& source : Sources().spots) {
        const CSpot* spot = CSpotTable::Find(island_test::SpotIdOfSource(source));
        ASSERT_NE(spot, nullptr) << source.name;
        EXPECT_EQ(spot->type, source.type);
        EXPECT_EQ(spot->position.x, source.x);
        EXPECT_STREQ(spot->bankName, source.name.c_str());
        // Comparing the two answers checks both directions: a spot of type 7 must have no bank of
        // its own, and a spot of another type must have one.
        EXPECT_EQ(std::filesystem::exists(IslandRoot() + Level() + "Spots/" + source.name + ".bnk"), source.type != 7)
            << source.name;
    }
    CSpotTable::Clear();
    EXPECT_GE(Count(spots, 8, 19), 2) << "the table and the spot data of the sectors holding spots";
}

TEST_F(IslandBanksTest, TheLandAreaAndItsSectorsHoldTerrainRoadsAndTrees) {
    GSBankFile area;
    Open(area, Level() + "Area-1/Area-1-1/Area-1-1.bnk");
    ExpectTerrain(area, "area");
    const IslandSources& s = Sources();
    int32_t trees = 0;
    int32_t withRoads = 0;
    for (int32_t sz = 0; sz < 8; ++sz) {
        for (int32_t sx = 0; sx < 8; ++sx) {
            const std::string name = "Area-1/Area-1-1/Sector-1-1-" + std::to_string(sx) + "-" + std::to_string(sz) + ".bnk";
            // The sources give the land as first column, first row, width and depth within the
            // area. The loop visits all 64 sectors, so a bank for a sector in the sea is noticed
            // as well as a missing one on land.
            const bool land = sx >= s.sectors[0] && sx < s.sectors[0] + s.sectors[2] && sz >= s.sectors[1] &&
                              sz < s.sectors[1] + s.sectors[3];
            EXPECT_EQ(fs::exists(IslandRoot() + Level() + name), land) << name << ": land sectors only";
            if (!land) {
                continue;
            }
            GSBankFile sector;
            Open(sector, Level() + name);
            ExpectTerrain(sector, name);
            // Loading needs some room beyond the file itself, so the slack is added before the
            // comparison with the arena.
            EXPECT_LT(sector.size + kWorldWriterLoadSlack, kWorldWriterSectorArena) << name << " fits its arena";
            uint32_t size = 0;
            const uint8_t* placements = sector.FindFirst(5, 10, &size);
            ASSERT_NE(placements, nullptr) << name;
            ASSERT_EQ(CheckPlacementImage(placements, size), 1) << name;
            // The number of trees is a 16-bit value, low byte first, at bytes 488 and 489 of the
            // placements. It is read only after the image has passed its check.
            trees += static_cast<int32_t>(placements[24 + 464] | placements[25 + 464] << 8);
            withRoads += Count(sector, 5, 0);
        }
    }
    // The total of all land sectors, with 320 as an average of 20 over 16 sectors. It does not say
    // how the trees are shared out among them.
    EXPECT_GT(trees, 16 * 20) << "trees on every land sector";
    EXPECT_GE(withRoads, 8) << "the loop and the cross road pass through most sectors";
    EXPECT_EQ(Count(area, 5, 0), 1) << "the area's road blocks";
}

// Each land sector crossed by road carries its road collision: the kerbs' mesh (type 27) and its road
// data (type 4), whose road-section records cover every curve segment of the roads exactly once, each
// in the sector its middle lies in, and whose road surface is one mesh body.
TEST_F(IslandBanksTest, EachRoadSectorHoldsItsRoadSectionsKerbsAndSurface) {
    const IslandSources& s = Sources();
    // Per section: its id is its road's (the road the AI's reports name), byte 210 the road again and
    // byte 211 the segment's index along it (the reports' keys); each (road, segment) once.
    std::map<std::pair<int32_t, int32_t>, int32_t> roadOfSegment;  // (section id, byte 211) -> byte 210
    int32_t sectorsWithRoads = 0;
    for (int32_t sz = s.sectors[1]; sz < s.sectors[1] + s.sectors[3]; ++sz) {
        for (int32_t sx = s.sectors[0]; sx < s.sectors[0] + s.sectors[2]; ++sx) {
            const std::string name = "Area-1/Area-1-1/Sector-1-1-" + std::to_string(sx) + "-" + std::to_string(sz) + ".bnk";
            SCOPED_TRACE(name);
            GSBankFile sector;
            Open(sector, Level() + name);
            // The drawn road (type 0) decides what else the sector must carry. The two collision
            // entries have to be there exactly when it is, so a road without collision fails, and
            // so does collision without a road.
            const bool roads = Count(sector, 5, 0) > 0;
            EXPECT_EQ(Count(sector, 5, kSectorRoadMeshType), roads ? 1 : 0);
            EXPECT_EQ(Count(sector, 5, kSectorRoadSectorType), roads ? 1 : 0);
            if (!roads) {
                continue;
            }
            ++sectorsWithRoads;
            uint32_t size = 0;
            const uint8_t* kerbs = sector.FindFirst(5, kSectorRoadMeshType, &size);
            {
                // The package is loaded into a world made just for this check. It is unloaded
                // before the world is destroyed, because its bodies were created in that world.
                RbWorld* world = RbWorld::Create(RbWorldDesc{});
                qvPhysPackage package;
                qvPhysImageReader reader{kerbs, size, 0};
                ASSERT_EQ(qvPhysPackageLoad(reader, package, world, false, nullptr), kPhysLoadOk);
                ASSERT_EQ(package.system.bodies.size(), 1u);
                EXPECT_EQ(package.system.bodies[0]->GetShape()->GetKind(), kRbShapeMesh);
                qvPhysPackageUnload(package);
                RbWorld::Destroy(world);
            }
            const uint8_t* entry = sector.FindFirst(5, kSectorRoadSectorType, &size);
            // Parse works on a copy, and `data` stays alive until the surface has been loaded and
            // the sections have been walked.
            std::vector<uint8_t> data(entry, entry + size);
            RoadSectorData road;
            ASSERT_TRUE(RoadSectorData::Parse(data.data(), data.size(), road));
            ASSERT_NE(road.surface, nullptr);
            {
                RbWorld* world = RbWorld::Create(RbWorldDesc{});
                qvPhysPackage package;
                qvPhysImageReader reader{road.surface, road.surfaceSize, 0};
                ASSERT_EQ(qvPhysPackageLoad(reader, package, world, false, nullptr), kPhysLoadOk);
                ASSERT_EQ(package.system.bodies.size(), 1u);
                // Odd rows of sectors start half a sector further along x. Sector (2, 3) of area
                // (1, 1) begins at x = 10 * 768 + 384 = 8064 and z = 11 * 768 = 8448. The row
                // inside the area is enough to tell odd from even, since an area is 8 rows deep.
                const float x0 = static_cast<float>(s.area[0] * 8 + sx) * 768.0f + ((sz & 1) ? 384.0f : 0.0f);
                const float z0 = static_cast<float>(s.area[1] * 8 + sz) * 768.0f;
                EXPECT_EQ(package.system.bodies[0]->GetPosition().x, x0) << "at the sector origin";
                EXPECT_EQ(package.system.bodies[0]->GetPosition().z, z0);
                qvPhysPackageUnload(package);
                RbWorld::Destroy(world);
                // The loop has no step of its own. Inspect reports in `next` how far the following
                // record is, and that is added at the end of the body. A record that does not fit
                // the remaining bytes fails the ASSERT and ends the walk.
                for (size_t at = 0; at < road.sectionsSize;) {
                    RoadSection section;
                    size_t next = 0;
                    ASSERT_TRUE(RoadSection::Inspect(road.sections + at, road.sectionsSize - at, kRoadSectorAlignment,
                                                     section, &next));
                    // The map outlives the loops over the sectors, and emplace refuses a key it
                    // already holds. A segment stored twice is therefore found even when its two
                    // copies lie in different sectors.
                    EXPECT_TRUE(roadOfSegment.emplace(std::make_pair(section.Id(), section.DataByte(1)), section.DataByte(0))
                                    .second)
                        << "id " << section.Id() << " segment " << section.DataByte(1);
                    qvMathVec c[4];
                    for (int32_t i = 0; i < 4; ++i) {
                        c[i] = section.ControlPoint(i);
                    }
                    // The middle of a cubic Bezier curve weighs its control points 1, 3, 3 and 1
                    // and divides by 8. With x at 0, 32, 64 and 96 that gives (0 + 96 + 192 + 96)
                    // / 8 = 48.
                    const float mx = (c[0].x + 3.0f * c[1].x + 3.0f * c[2].x + c[3].x) / 8.0f;
                    const float mz = (c[0].z + 3.0f * c[1].z + 3.0f * c[2].z + c[3].z) / 8.0f;
                    // The lower borders belong to the sector and the upper ones do not, so a
                    // middle exactly on a border has a single owner, in keeping with each segment
                    // being stored once.
                    EXPECT_TRUE(mx >= x0 && mx < x0 + 768.0f && mz >= z0 && mz < z0 + 768.0f) << "id " << section.Id();
                    EXPECT_FLOAT_EQ(c[0].y, s.roadLevel + kIslandRoadLift);
                    EXPECT_FLOAT_EQ(section.Width(), 17.0f);
                    at += next;
                }
            }
        }
    }
    EXPECT_GE(sectorsWithRoads, 8);
    // Every curve segment of every road.
    size_t segmentsOfRoads = 0;
    for (const IslandRoadSource& r : s.roads) {
        // Neighbouring segments share their end point, so n segments have 3n + 1 points: 7 points
        // make 2 segments.
        const size_t segments = (IslandRoadCurve(r, s.segmentLength).size() - 1) / 3;
        for (size_t k = 0; k < segments; ++k, ++segmentsOfRoads) {
            const auto key = std::make_pair(r.id, static_cast<int32_t>(k));
            // The key is counted before it is read because the [] operator would add a missing key
            // to the map, and the comparison of sizes at the end would no longer mean anything.
            ASSERT_EQ(roadOfSegment.count(key), 1u) << "road " << r.id << " segment " << k;
            EXPECT_EQ(roadOfSegment[key], r.id);
        }
    }
    // The loop showed that each segment of the sources is in the banks. Equal sizes add that the
    // banks hold no section beyond those.
    EXPECT_EQ(roadOfSegment.size(), segmentsOfRoads);
}

// The trees of each land sector stand in its world objects: a fixed box around each trunk.
TEST_F(IslandBanksTest, EachLandSectorsTreesHaveTheirTrunksInItsWorldObjects) {
    const IslandSources& s = Sources();
    int32_t trunks = 0;
    for (int32_t sz = s.sectors[1]; sz < s.sectors[1] + s.sectors[3]; ++sz) {
        for (int32_t sx = s.sectors[0]; sx < s.sectors[0] + s.sectors[2]; ++sx) {
            const std::string name = "Area-1/Area-1-1/Sector-1-1-" + std::to_string(sx) + "-" + std::to_string(sz) + ".bnk";
            SCOPED_TRACE(name);
            GSBankFile sector;
            Open(sector, Level() + name);
            uint32_t size = 0;
            const uint8_t* placements = sector.FindFirst(5, 10, &size);
            ASSERT_NE(placements, nullptr);
            const uint32_t trees = placements[24 + 464] | placements[25 + 464] << 8;
            const uint8_t* objects = sector.FindFirst(5, kSectorObjectsType, &size);
            // The world objects are left out of a sector without trees, so the entry must exist
            // exactly when the placements count one or more. This lookup also overwrites `size`,
            // which from here on belongs to the objects.
            ASSERT_EQ(objects != nullptr, trees > 0);
            if (objects == nullptr) {
                continue;
            }
            RbWorld* world = RbWorld::Create(RbWorldDesc{});
            qvPhysPackage package;
            qvPhysImageReader reader{objects, size, 0};
            ASSERT_EQ(qvPhysPackageLoad(reader, package, world, false, nullptr), kPhysLoadOk);
            // One body for each placed tree, which ties the collision to the same count that the
            // drawn trees use.
            EXPECT_EQ(package.system.bodies.size(), trees);
            for (const RbBody* trunk : package.system.bodies) {
                EXPECT_EQ(trunk->GetMotionType(), kRbMotionFixed);
                EXPECT_EQ(trunk->GetShape()->GetKind(), kRbShapeBox);
                EXPECT_GE(trunk->GetPosition().y, s.scatterLowest) << "above the ground the tree stands on";
            }
            trunks += static_cast<int32_t>(package.system.bodies.size());
            qvPhysPackageUnload(package);
            RbWorld::Destroy(world);
        }
    }
    EXPECT_GT(trunks, 16 * 20);
}

// The traffic brand's vehicles the database names (rows 902, 901 and the police car 2032).
TEST_F(IslandBanksTest, TheTrafficVehiclesHoldTheirBodyAndLightBarInImagesThatFitASharedBlock) {
    for (const char* name :
         {"Vehicules/Traffic/SUV1.bnk", "Vehicules/Traffic/TR_Van.bnk", "Vehicules/Traffic/TR_Police.bnk"}) {
        SCOPED_TRACE(name);
        GSBankFile traffic;
        Open(traffic, name);
        for (int32_t type : {0, 2}) {
            uint32_t size = 0;
            ASSERT_NE(traffic.FindFirst(9, type, &size), nullptr) << "type " << type;
            // The lookup in the line above has filled `size`. An image of exactly 51,200 bytes
            // still fits.
            EXPECT_LE(size, 51200u) << "a traffic model copies its images into blocks of 51,200 bytes";
        }
        uint32_t size = 0;
        const uint8_t* objects = traffic.FindFirst(9, 0, &size);
        // The object bank is loaded from a copy, which leaves the opened bank's bytes alone. The
        // copy lives until after UnloadObjects.
        std::vector<uint8_t> image(objects, objects + size);
        qvRenderObjectBank bank;
        ASSERT_TRUE(qvRenderResource::LoadObjects(bank, image.data(), size));
        for (const char* object : {"D_CAR", "BODY_LR", "SP4", "FA_G_R1", "FA_G_A4", "P_HO", "GLASS_F"}) {
            EXPECT_NE(bank.FindEntry(bank.objects, qvRenderHashName(object)), nullptr) << object;
        }
        for (const char* hierarchy : {"D_CAR", "D_SHADOW", "D_SPLANE"}) {
            EXPECT_NE(bank.FindEntry(bank.hierarchies, qvRenderHashName(hierarchy)), nullptr) << hierarchy;
        }
        // No trailer: nothing would show the shadow plane of one.
        EXPECT_EQ(bank.FindEntry(bank.objects, qvRenderHashName("REMORK")), nullptr);
        EXPECT_EQ(bank.FindEntry(bank.hierarchies, qvRenderHashName("D_SPLANB")), nullptr);
        qvRenderResource::UnloadObjects(bank);
    }
}

TEST_F(IslandBanksTest, TheCommonCarBankHoldsTheRidersHelmetWithItsTwoMaterials) {
    GSBankFile common;
    Open(common, "Vehicules/common_Car.bnk");
    uint32_t size = 0;
    const uint8_t* objects = common.FindFirst(9, 0, &size);
    ASSERT_NE(objects, nullptr);
    std::vector<uint8_t> image(objects, objects + size);
    qvRenderObjectBank bank;
    ASSERT_TRUE(qvRenderResource::LoadObjects(bank, image.data(), size));
    EXPECT_NE(bank.FindEntry(bank.hierarchies, qvRenderHashName("HELMET")), nullptr);
    qvRenderResource::UnloadObjects(bank);
    const uint8_t* models = common.FindFirst(9, 2, &size);
    ASSERT_NE(models, nullptr);
    // The materials get an image of their own, since they are a separate entry of the bank. They
    // are unloaded while that image is still there.
    std::vector<uint8_t> materialImage(models, models + size);
    qvRenderMaterialBank materials;
    ASSERT_TRUE(qvRenderResource::Load2DM(materials, materialImage.data(), size));
    for (const char* name : {"HELMET_G", "HELMET_M"}) {
        EXPECT_TRUE(qvRenderModel::Find(materials, qvRenderHashName(name)).Valid()) << name;
    }
    materials.Unload();
}

// The colours library and the common car data as the game's services read them: each colour with its
// "_N" finish, the colour its second row gives and its swatch by the rule of its shader (a paint, a satin
// and a plain colour), then the static reflection maps and the switch textures with their texels.
TEST_F(IslandBanksTest, TheCarLibrariesGiveTheirColoursAndMaps) {
    // The service opens its library by itself, through the data root that SetUp pointed at the
    // island.
    GServiceCarColors colours;
    ASSERT_TRUE(colours.Init(nullptr));
    const struct {
        const char* name;
        std::array<int, 4> rgb;
        std::array<float, 4> swatch;
    } colourRows[] = {
        {"RED", {175, 33, 28, 255}, {0.68f, 0.165f, 0.15f, 1.0f}},       // the mean of its first two rows
        {"SATIN", {91, 102, 117, 255}, {0.272f, 0.322f, 0.372f, 1.0f}},  // 122 towards 123 by its satin rate
        {"WHITE", {219, 219, 214, 255}, {0.91f, 0.91f, 0.89f, 1.0f}},    // its colour 122
    };
    // The traffic liveries "TR_01".."TR_11": opaque body colours, each its own.
    std::set<std::array<float, 3>> liveries;
    // Goes one number past the last livery on purpose: TR_01 to TR_11 must be found and TR_12 must
    // not. The loop ends there, before anything is read from the missing livery.
    for (int32_t n = 1; n <= 12; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "TR_%02d", n);
        SCOPED_TRACE(name);
        const qvRenderModel livery = colours.FindColor(qvRenderHashName(name));
        ASSERT_EQ(livery.Valid(), n <= 11);
        if (n > 11) {
            break;
        }
        EXPECT_TRUE(colours.FindColor(qvRenderHashName((std::string(name) + "_N").c_str())).Valid());
        const uint8_t* body = livery.GetObject(0).ParameterByIdentifier(213);
        ASSERT_NE(body, nullptr);
        float f[4];
        // The parameter comes as a pointer to bytes, so its four floats are copied out, which
        // needs no alignment. The fourth is the opacity and must be 1.
        std::memcpy(f, body, sizeof f);
        EXPECT_FLOAT_EQ(f[3], 1.0f);
        liveries.insert({f[0], f[1], f[2]});
    }
    // The set keeps equal colours once, so eleven entries mean that no two liveries share a body
    // colour.
    EXPECT_EQ(liveries.size(), 11u);
    for (const auto& c : colourRows) {
        SCOPED_TRACE(c.name);
        const uint64_t key = qvRenderHashName(c.name);
        EXPECT_TRUE(colours.FindColor(key).Valid());
        EXPECT_TRUE(colours.FindColor(qvRenderHashName((std::string(c.name) + "_N").c_str())).Valid());
        uint8_t rgb[4];
        colours.GetColorRGB(rgb, key);
        // The bytes are widened to int for the comparison, so that a failure prints them as
        // numbers and not as characters.
        EXPECT_EQ((std::array<int, 4>{rgb[0], rgb[1], rgb[2], rgb[3]}), c.rgb);
        float swatch[4];
        colours.GetSwatchColorF(swatch, key);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(swatch[i], c.swatch[i], 1e-5f) << i;
        }
    }
    colours.Term();

    GSCarCommon common;
    ASSERT_TRUE(common.Init(nullptr));
    const struct {
        const char* name;
        uint32_t argb;
        bool cube;
    } maps[] = {{"CUBEMAP", 0xFF8CA8C8u, true},
                {"CUBEMAPB", 0xFF506070u, true},
                {"SWITCH1", 0xFF30C030u, false},
                {"SWITCH2", 0xFFC0C030u, false},
                {"SWITCH3", 0xFFC03030u, false}};
    for (const auto& m : maps) {
        SCOPED_TRACE(m.name);
        const qvRenderTexture* texture = common.FindTexture(qvRenderHashName(m.name));
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->bitmap, nullptr);
        // The flag is reduced to true or false first, since the masked bit itself would not equal
        // the expected bool.
        EXPECT_EQ((qvRenderBitmap::Flags(texture->bitmap) & kBitmapCube) != 0, m.cube);
        const uint8_t* texel = qvRenderBitmap::GetMipData(texture->bitmap, 0);
        ASSERT_NE(texel, nullptr);
        EXPECT_EQ(qvSysReadLE32(texel), m.argb);
    }
    common.Term();
}

TEST_F(IslandBanksTest, TheCarBanksHoldItsModelsPackageAndEncipheredTorque) {
    const IslandSources& s = Sources();
    GSBankFile body;
    Open(body, "Vehicules/" + s.carBank + ".bnk");
    EXPECT_EQ(Count(body, 9, 3), static_cast<int32_t>(s.carColours.size()));
    for (int32_t type : {0, 1, 2, 4}) {
        EXPECT_EQ(Count(body, 9, type), 1) << "type " << type;
    }
    uint32_t size = 0;
    const uint8_t* objects = body.FindFirst(9, 0, &size);
    ASSERT_NE(objects, nullptr);
    std::vector<uint8_t> image(objects, objects + size);
    qvRenderObjectBank bank;
    ASSERT_TRUE(qvRenderResource::LoadObjects(bank, image.data(), size));
    for (const char* name : kVehicleBodyObjects) {
        // A body part needs both the object and an instance template under the same name, and the
        // failure text tells which of the two is absent.
        EXPECT_NE(bank.FindEntry(bank.objects, qvRenderHashName(name)), nullptr) << name;
        EXPECT_NE(bank.FindEntry(bank.instances, qvRenderHashName(name)), nullptr) << name << "'s instance template";
    }
    EXPECT_NE(bank.FindEntry(bank.hierarchies, qvRenderHashName("D_CAR")), nullptr) << "the body's hierarchy";
    {
        // Every material the body's templates name is one of the bank's own: the body's paint, glass and
        // four lamps, the low-detail body's paint and the nine lamp flares.
        uint32_t modelSize = 0;
        const uint8_t* models = body.FindFirst(9, 2, &modelSize);
        ASSERT_NE(models, nullptr);
        std::vector<uint8_t> materialImage(models, models + modelSize);
        qvRenderMaterialBank materials;
        ASSERT_TRUE(qvRenderResource::Load2DM(materials, materialImage.data(), modelSize));
        // The sum of what is listed above: 1 paint, 1 glass, 4 lamps, 1 low-detail paint and 9
        // flares make 16. A material added to the body's templates changes this number.
        EXPECT_EQ(bank.LinkMaterials(materials), 16);
        materials.Unload();
    }
    qvRenderResource::UnloadObjects(bank);

    const uint8_t* package = body.FindFirst(9, 4, &size);
    ASSERT_NE(package, nullptr);
    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    qvPhysPackage physics;
    qvPhysImageReader reader{package, size, 0};
    ASSERT_EQ(qvPhysPackageLoad(reader, physics, world, false, nullptr), kPhysLoadOk);
    EXPECT_NE(qvPhysPackageFindEntry(physics, qvPhysNameKey("BODY")), nullptr);
    // The wheels are looked up by the names the sources give them, so a wheel renamed in the
    // sources but not in the written package is caught here.
    for (const IslandSources::Wheel& w : s.wheels) {
        EXPECT_NE(qvPhysPackageFindEntry(physics, qvPhysNameKey(w.name.c_str())), nullptr) << w.name;
    }
    qvPhysPackageUnload(physics);
    RbWorld::Destroy(world);

    const uint8_t* enciphered = body.FindFirst(11, 1, &size);
    ASSERT_NE(enciphered, nullptr);
    ASSERT_EQ(size % 8, 0u);
    // The first 8 bytes are the initial block of the chain and stand in the file as they are, so
    // they can be compared before anything is deciphered.
    EXPECT_EQ(std::memcmp(enciphered, s.cipherBlock, 8), 0) << "the fixed initial block";
    // Deciphering works in place, so it gets a copy. Afterwards the plain data starts at the front
    // of the buffer, where the initial block was, and word 0 is the first plain word.
    std::vector<uint8_t> plain(enciphered, enciphered + size);
    uint32_t plainSize = 0;
    ASSERT_TRUE(qvXteaDecipherChainedInPlace(kXteaTableKey, plain.data(), size, &plainSize));
    const auto word = [&plain](size_t i) {
        return static_cast<uint32_t>(plain[4 * i]) | static_cast<uint32_t>(plain[4 * i + 1]) << 8 |
               static_cast<uint32_t>(plain[4 * i + 2]) << 16 | static_cast<uint32_t>(plain[4 * i + 3]) << 24;
    };
    // The table starts with its number of pairs, and the floats follow from word 1 on. A list of
    // 12 floats has the count 6 and fills the words 1 to 12.
    ASSERT_EQ(word(0), s.torque.size() / 2);
    for (size_t i = 0; i < s.torque.size(); ++i) {
        const uint32_t bits = word(1 + i);
        float value;
        // Copies the bits into a float, which keeps the stored value exactly; a cast would convert
        // the whole number instead.
        std::memcpy(&value, &bits, 4);
        EXPECT_FLOAT_EQ(value, s.torque[i]) << i;
    }
    for (const std::string& part : {s.carBank + "_I.bnk", "rim/" + s.rimFolder + "/" + s.rimName + ".bnk"}) {
        GSBankFile bank2;
        Open(bank2, "Vehicules/" + part);
        EXPECT_EQ(Count(bank2, 9, 0), 1) << part;
    }
    // The interior's screen names the bank's "GPS" material.
    GSBankFile interior;
    Open(interior, "Vehicules/" + s.carBank + "_I.bnk");
    uint32_t objectSize = 0, modelSize = 0;
    const uint8_t* objectEntry = interior.FindFirst(9, 0, &objectSize);
    const uint8_t* modelEntry = interior.FindFirst(9, 2, &modelSize);
    // Both entries are checked before the copies below are made from their pointers.
    ASSERT_TRUE(objectEntry && modelEntry);
    std::vector<uint8_t> objectImage(objectEntry, objectEntry + objectSize);
    std::vector<uint8_t> materialImage(modelEntry, modelEntry + modelSize);
    qvRenderObjectBank cockpit;
    qvRenderMaterialBank materials;
    ASSERT_TRUE(qvRenderResource::LoadObjects(cockpit, objectImage.data(), objectSize));
    ASSERT_TRUE(qvRenderResource::Load2DM(materials, materialImage.data(), modelSize));
    EXPECT_EQ(cockpit.LinkMaterials(materials), 1);
    materials.Unload();
    qvRenderResource::UnloadObjects(cockpit);
}

}  // namespace

// The world service on the island, a position driven east along the loop road's south side, across
// sector borders and an origin shift.
using IslandStreamingTest = IslandWorldTest;

// Tiles whose middle lies below the hole height are holes (the sea): the terrain answers no ground there.
bool OnGround(const IslandTerrain& terrain, float originX, float originZ, float tile, const qvMathVec& p) {
    // Finds the middle of the tile that holds the point, counted from the grid's origin. With
    // origin 0 and tiles of 48, x = 100 lies in tile 2, whose middle is 120. The height there
    // decides for the whole tile, whatever the ground does at the point itself.
    const float cx = originX + (std::floor((p.x - originX) / tile) + 0.5f) * tile;
    const float cz = originZ + (std::floor((p.z - originZ) / tile) + 0.5f) * tile;
    return terrain.Height(cx, cz) >= kHeightmapHoleHidden;
}

// Drives a position along the road frame by frame and compares each installed sector with the
// terrain it was built from. At the end the sector, area and world levels are compared with each
// other and across sector borders.
TEST_F(IslandStreamingTest, DrivingTheLoopRoadStreamsTheTerrainAndShiftsTheOrigin) {
    const IslandSources& sources = Sources();
    const IslandTerrain terrain(sources);
    const float lane = 5.25f;  // the outer lane east of the south side's centre line
    const float south = sources.junctions[0].at.z;
    // The drive starts and ends 50 units inside the loop's corners, so that it stays on the
    // straight south side.
    const float west = sources.roads[0].corners[1].x + 50.0f;
    const float east = sources.roads[1].corners[1].x - 50.0f;
    ASSERT_GT(east - west, 2000.0f) << "the drive must pass the origin threshold";
    qvMathVec car{west, 0.0f, south + lane, 1.0f};
    StartService(car);
    World* world = service.GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(world->level->heightmap);
    EXPECT_TRUE(world->level->heightmap->IsInstalled()) << "the world level's terrain";
    EXPECT_EQ(world->level->common[0].bounds.Count(), 1u) << "the tree's bounds";
    MngWorld manager;
    // The service keeps following this local variable by its address, so changing car.x is all it
    // takes to drive. The link has to be cut before the test returns.
    service.FollowStreamingPosition(&car);
    const float startOrigin = CWorldPosTracker::GetOrigin().x;
    std::set<std::pair<int32_t, int32_t>> sectorsOnTheWay;
    std::set<std::string> districtsOnTheWay;
    int32_t heightsSeen = 0;
    int32_t sectorsChecked = 0;
    // One frame more than the whole steps of 24 units, with the position capped at the east end. A
    // drive of 2,410 units has 100 whole steps, and frame 101 would reach 2,424 but stops at
    // 2,410.
    const int32_t frames = static_cast<int32_t>((east - west) / 24.0f) + 1;
    for (int32_t frame = 0; frame <= frames; ++frame) {
        car.x = std::min(east, west + 24.0f * static_cast<float>(frame));
        // The tracker runs first, so that the world's update works with this frame's position and
        // origin. Waiting for the file loads before the application's frame makes the drive
        // independent of the speed of the disk.
        GetWorldPosTracker().Update(0.0f, 0.0f);
        service.Update(0.02f, 0.02f * static_cast<float>(frame));
        service.Draw();
        files.WaitPendingLoads();
        app->Frame();
        for (int32_t i = 0; i < kSectorSlots; ++i) {
            Sector* unit = world->slots[i].unit;
            if (unit == nullptr || !unit->IsInstalled()) {
                continue;
            }
            ++sectorsChecked;
            // The expected value comes from the sources by the slot's own area and sector. A
            // sector in no block gives null and is expected to hold 0.
            const IslandSources::SectorBlock* block =
                IslandSectorBlock(sources, world->slots[i].area.x, world->slots[i].area.z, world->slots[i].sector.x,
                                  world->slots[i].sector.z);
            EXPECT_EQ(world->slots[i].value, block ? block->value : 0) << "the slot's sector value, slot " << i;
            const qvMathVec corner = unit->heightmap->GetCorner(0);
            // Three points on a diagonal of the sector: near one corner, in the middle and near
            // the opposite corner. An offset of 0.13 is about 100 units from the border, so no
            // point lies on an edge between two sectors.
            for (const float f : {0.13f, 0.5f, 0.87f}) {
                const qvMathVec p{corner.x + 768.0f * f, 0.0f, corner.z + 768.0f * (1.0f - f), 1.0f};
                if (!OnGround(terrain, corner.x, corner.z, 48.0f, p)) {
                    EXPECT_LT(unit->GetHeight(p), -1000.0f) << "a hole of the sea";
                    continue;
                }
                EXPECT_NEAR(unit->GetHeight(p), terrain.Height(p.x, p.z), 0.05f) << "frame " << frame << " slot " << i;
                // The terrain that the physics service holds is asked at the same point, so the
                // car's collision ground and the drawn ground cannot drift apart unnoticed.
                EXPECT_NEAR(GetPhysicsService().GetTerrainHeight(p, nullptr), terrain.Height(p.x, p.z), 0.05f)
                    << "frame " << frame << " slot " << i;
            }
        }
        float height = 0.0f;
        // There is no answer while the ground under the car is not installed yet. Those frames are
        // left out here, and the check after the loop asks for an answer in more than half of the
        // frames.
        if (service.GetGroundHeight(car, &height)) {
            ++heightsSeen;
            EXPECT_NEAR(height, sources.roadLevel, 0.01f) << "the road's flat corridor, frame " << frame;
            WorldCell a;
            WorldCell s;
            ASSERT_TRUE(world->GetSectorCoords(car, &a, &s));
            sectorsOnTheWay.insert({s.x, s.z});
            // The district under the car, through the game's district table.
            const IslandSources::SectorBlock* block = IslandSectorBlock(sources, a.x, a.z, s.x, s.z);
            const char* district = MngDistrictTable::GetName(*world, world->level->GetDistricts(), &car);
            ASSERT_NE(district, nullptr) << "frame " << frame;
            // One side is a std::string, so the texts are compared and not the pointers. A sector
            // outside the blocks is expected to carry the name of district 0.
            EXPECT_EQ(district, sources.districts[static_cast<size_t>(block ? block->district : 0)]) << "frame " << frame;
            districtsOnTheWay.insert(district);
        }
    }
    EXPECT_GT(heightsSeen, frames / 2);
    EXPECT_GT(sectorsChecked, frames) << "installed sectors along the drive";
    EXPECT_GE(sectorsOnTheWay.size(), 3u) << "sector borders crossed";
    EXPECT_GE(districtsOnTheWay.size(), 2u) << "the drive passes from one district into another";
    EXPECT_GT(CWorldPosTracker::GetOrigin().x, startOrigin + 1000.0f) << "the origin followed the drive";
    EXPECT_TRUE(world->areaRing->current != nullptr && world->areaRing->current->IsInstalled()) << "the land area";

    // The levels agree: at points of the coarser grids the sector, area and world terrains answer the same.
    ASSERT_NE(world->areaRing->current, nullptr);
    const WorldHeightmap& area = *world->areaRing->current->heightmap;
    const WorldHeightmap& level = *world->level->heightmap;
    int32_t compared = 0;
    for (const WorldSectorSlot& slot : world->slots) {
        if (slot.unit == nullptr || !slot.unit->IsInstalled()) {
            continue;
        }
        const qvMathVec corner = slot.unit->heightmap->GetCorner(0);
        // The first point of the world's 384-unit grid inside the sector (it lies on the area's 24-unit grid too).
        const float wx = std::ceil((corner.x + 1.0f) / 384.0f) * 384.0f;
        // The added 1 keeps the point off the sector's own border when the corner lies on the grid
        // already: a corner at 8448, which is 22 * 384, gives 23 * 384 = 8832 and not 8448 again.
        const float wz = std::ceil((corner.z + 1.0f) / 384.0f) * 384.0f;
        for (const qvMathVec p : {qvMathVec{wx, 0.0f, wz, 1.0f}, qvMathVec{corner.x + 96.0f, 0.0f, corner.z + 480.0f, 1.0f}}) {
            if (!OnGround(terrain, corner.x, corner.z, 48.0f, p)) {
                continue;
            }
            const float sector = slot.unit->GetHeight(p);
            const qvMathVec areaCorner = area.GetCorner(0);
            // The hole test is repeated with the area's tiles of 384, because a coarse tile can be
            // a hole where the sector's 48-unit tile has ground.
            if (OnGround(terrain, areaCorner.x, areaCorner.z, 384.0f, p)) {
                // Within a cell of a road's corridor the area's coarser ground lies no higher than the
                // road, so that it never shows over the road in the distance.
                const bool nearRoad = terrain.RoadDistance(p.x, p.z) < sources.corridorHalf + 24.0f;
                // Near a road the expected height is capped at the road's level: ground 3 above
                // the road is expected at the road's level, ground 2 below it stays where the
                // sector has it. Away from roads the two levels must simply agree.
                const float areaExpected = nearRoad ? std::min(sector, sources.roadLevel) : sector;
                EXPECT_NEAR(area.GetHeight(p), areaExpected, 0.01f) << p.x << " " << p.z;
                ++compared;
            }
            // Only points on the world level's own grid of 384 can be compared exactly. The second
            // point lies 96 beyond a sector corner along x and so does not get here; the first one
            // does.
            if (std::fmod(p.x, 384.0f) == 0.0f && std::fmod(p.z, 384.0f) == 0.0f && OnGround(terrain, 0.0f, 0.0f, 6144.0f, p)) {
                // A world-level tile is an area: the installed area hides the one under it (and its
                // ground answers no height there, as over a hole); where it answers, it agrees.
                const WorldTileGrid tiles = world->level->heightmap->TileLevels();
                ASSERT_NE(tiles.bytes, nullptr);
                // Dividing by an area's side of 6,144 gives the tile: a position of 8,000 lies in
                // tile 1.
                const uint8_t tile = *tiles.At(static_cast<int32_t>(p.x / 6144.0f), static_cast<int32_t>(p.z / 6144.0f));
                EXPECT_EQ(tile, 255) << "the world level shows under the installed area at " << p.x << " " << p.z;
                const float height = level.GetHeight(p);
                // Under a hidden tile the level answers with a very low value in place of a
                // height, so the comparison is made only when it gives real ground.
                if (height > -1000.0f) {
                    EXPECT_NEAR(height, sector, 0.01f) << p.x << " " << p.z;
                }
            }
        }
        // Across the sector's east border, the neighbour (when installed) continues the ground.
        const qvMathVec edgeIn{corner.x + 767.999f, 0.0f, corner.z + 300.0f, 1.0f};
        const qvMathVec edgeOut{corner.x + 768.001f, 0.0f, corner.z + 300.0f, 1.0f};
        for (const WorldSectorSlot& other : world->slots) {
            // The neighbour is recognised by its place, one sector further east with the same z,
            // and not by its slot, as the order of the slots says nothing about their position.
            // Half a unit of tolerance covers rounding.
            if (&other != &slot && other.unit != nullptr && other.unit->IsInstalled() &&
                std::fabs(other.unit->heightmap->GetCorner(0).x - (corner.x + 768.0f)) < 0.5f &&
                std::fabs(other.unit->heightmap->GetCorner(0).z - corner.z) < 0.5f) {
                if (OnGround(terrain, corner.x, corner.z, 48.0f, edgeIn) &&
                    OnGround(terrain, corner.x + 768.0f, corner.z, 48.0f, edgeOut)) {
                    EXPECT_NEAR(slot.unit->GetHeight(edgeIn), other.unit->GetHeight(edgeOut), 0.01f);
                    ++compared;
                }
            }
        }
    }
    // Much of the comparison is skipped over the sea, at holes and for slots that are not
    // installed. This makes sure that enough of it really took place.
    EXPECT_GT(compared, 8);
    // The position is a local variable, so the service must let go of it before the test ends.
    service.FollowStreamingPosition(nullptr);
}

// The land area's road network: a block per sector that holds road, found by the sector's name and
// placed over it; the blocks no installed sector covers are drawn; an origin shift moves them.
TEST_F(IslandStreamingTest, TheLandAreaDrawsTheRoadBlocksOfTheSectorsNotStreamed) {
    const IslandSources& sources = Sources();
    qvMathVec car{sources.roads[0].corners[1].x + 50.0f, 0.0f, sources.junctions[0].at.z + 5.25f, 1.0f};
    StartService(car);
    World* world = service.GetWorld();
    ASSERT_NE(world, nullptr);
    MngWorld manager;
    service.FollowStreamingPosition(&car);
    const WorldCell areaCell{sources.area[0], sources.area[1]};
    // The installs run one a frame: until the area and the car's sector are in.
    for (int32_t frame = 0; frame < 60 && !(world->areaRing->FindSlot(areaCell) != nullptr &&
                                            world->areaRing->FindSlot(areaCell)->IsInstalled() &&
                                            world->centre != nullptr && world->centre->unit->IsInstalled());
         ++frame) {
        // The same order as in a driven frame, but with the car standing still. After at most 60
        // frames the loop gives up, and the ASSERTs below tell what did not arrive.
        GetWorldPosTracker().Update(0.0f, 0.0f);
        service.Update(0.02f, 0.02f * static_cast<float>(frame));
        service.Draw();
        files.WaitPendingLoads();
        app->Frame();
    }
    Area* area = world->areaRing->FindSlot(areaCell);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(area->IsInstalled());
    ASSERT_TRUE(world->centre->unit->IsInstalled());
    ASSERT_NE(area->content.roots[0], nullptr) << "the scene tree NETWORK";
    EXPECT_EQ(area->content.roots[1], nullptr) << "no BLOCK tree in the island's area";
    // Read after the streaming loop, because the origin may have been moved during it. The
    // matrices of the blocks are relative to this origin.
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    int32_t blocks = 0;
    for (int32_t sz = 0; sz < 8; ++sz) {
        for (int32_t sx = 0; sx < 8; ++sx) {
            GSBankFile bank;
            const std::string path = IslandRoot() + "Level/" + sources.level + "/Area-1/Area-1-1/Sector-1-1-" +
                                     std::to_string(sx) + "-" + std::to_string(sz) + ".bnk";
            uint32_t size = 0;
            // The checks run from left to right, so a sector without a file is never loaded and
            // counts as having no road.
            const bool roads = fs::exists(path) && bank.Load(path.c_str()) && bank.FindFirst(5, 0, &size) != nullptr;
            const qvRenderInstanceNode* block = area->Block(0, sx, sz);
            ASSERT_EQ(block != nullptr, roads) << sx << " " << sz;
            if (block == nullptr) {
                continue;
            }
            ++blocks;
            // The sector's place is in world units and the block's matrix is relative to the
            // origin: a sector at x = 8064 with the origin at 8000 puts its block at 64.
            const qvMathVec at = world->GetSectorOrigin(areaCell, WorldCell{sx, sz});
            EXPECT_NEAR(block->instance->matrix[3].x, at.x - origin.x, 0.01f) << sx << " " << sz;
            EXPECT_NEAR(block->instance->matrix[3].z, at.z - origin.z, 0.01f) << sx << " " << sz;
        }
    }
    EXPECT_GE(blocks, 8);

    // Drawn: the blocks whose area tiles no installed sector hides. Without a camera no tile passed the
    // culling: every tile is made drawable before the sectors cover theirs.
    const WorldTileGrid tiles = area->heightmap->TileLevels();
    ASSERT_NE(tiles.bytes, nullptr);
    // The whole grid is filled before CoverSectors marks the tiles of the installed sectors. In
    // the other order this loop would wipe out those marks.
    for (int32_t row = 0; row < tiles.rows; ++row) {
        for (int32_t column = 0; column < tiles.columns; ++column) {
            *tiles.At(column, row) = 1;
        }
    }
    world->CoverSectors();
    AreaRing& ring = *world->areaRing;
    int32_t installedHere = 0;
    // Slots may hold sectors of neighbouring areas too. Those cover no tile of this area, so they
    // are not subtracted.
    for (const WorldSectorSlot& slot : world->slots) {
        installedHere += slot.unit != nullptr && slot.unit->IsInstalled() && slot.area == areaCell ? 1 : 0;
    }
    // The call does the collecting that the checks below depend on. Its answer counts tiles,
    // whether they hold road or not: with 4 sectors installed here it is 60. The number of
    // instances gathered is smaller and is kept in blockInstanceCount.
    EXPECT_EQ(ring.CollectBlocks(), 64 - installedHere) << "every block but those under the installed sectors";
    int32_t covered = 0;
    for (const WorldSectorSlot& slot : world->slots) {
        if (slot.unit != nullptr && slot.unit->IsInstalled() && slot.area == areaCell &&
            area->Block(0, slot.sector.x, slot.sector.z) != nullptr) {
            ++covered;
            // The instances are compared by address, so the block of a covered sector must not be
            // in the list under any index.
            for (int32_t i = 0; i < ring.blockInstanceCount; ++i) {
                EXPECT_NE(ring.blockInstances[i], area->Block(0, slot.sector.x, slot.sector.z)->instance)
                    << "the block under the installed sector " << slot.sector.x << " " << slot.sector.z;
            }
        }
    }
    EXPECT_GT(covered, 0) << "the car's sector holds road";
    EXPECT_GT(ring.blockInstanceCount, 0);
    // An upper bound: the blocks of the area less those under installed sectors. Together with the
    // check above it, it holds the list between one and that number.
    EXPECT_LE(ring.blockInstanceCount, blocks - covered);

    const qvRenderInstanceNode* first = area->content.roots[0];
    const float x = first->instance->matrix[3].x;
    const float z = first->instance->matrix[3].z;
    // The origin moves by (100, -50), so something that stands still in the world moves the other
    // way relative to it: x falls by 100 and z rises by 50.
    qvMathVec shift{100.0f, 0.0f, -50.0f, 0.0f};
    qvMathVec before = origin;
    qvMathVec after{origin.x + 100.0f, 0.0f, origin.z - 50.0f, 0.0f};
    // The shift is given to this area alone, while the tracker's origin and the rest of the world
    // stay where they are. After this call the area no longer fits its surroundings, so it has to
    // remain the last step of the test.
    area->OnOriginShift(&shift, &before, &after);
    EXPECT_FLOAT_EQ(first->instance->matrix[3].x, x - 100.0f);
    EXPECT_FLOAT_EQ(first->instance->matrix[3].z, z + 50.0f);
    service.FollowStreamingPosition(nullptr);
}
