// The IK offset database: the file's bytes as written, every older version and both byte orders read
// back into their layouts, the camera-id translation, short and broken files, a failed save, the spot
// finder and the bindings of a vehicle's display nodes through the scenaric car hooks.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/ScratchWorkingFolder.h"
#include "data/GSFile.h"
#include "ikdbwriter/IKOffsetSource.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCIKOffsetDB.h"

namespace {

// Puts four bytes together with the first as the highest: 00 02 00 03 gives 0x00020003. Each byte
// is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit a signed
// int. The caller must leave four bytes from `at`.
uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

float BEFloat(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t bits = BE32(b, at);
    float f;
    // Copies the bits over, as reading an integer through a float pointer is not allowed by the
    // language.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void ExpectVec(const qvMathVec& v, float x, float y, float z, const std::string& what) {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

// Every value of the records distinct: point p's offset (p + 1, p + 1.5, -p - 1) and rotation
// (p / 10, 0.25, -0.5), spot s's offset (100 + s, 0.5, s).
void FillDistinct(SCIKOffsetDB& db) {
    for (int32_t i = 0; i < db.GetCarCount(); ++i) {
        IKCarRecord& r = *db.GetCar(i);
        // The fields are set by name and each has its own value, so two swapped in the file would
        // be noticed; the file stores them in another order than this.
        r.handsSize = 0.6f, r.seatHeight = 0.1f, r.seatFrontBack = 0.2f, r.psgSeatHeight = 0.3f;
        r.psgSeatFrontBack = 0.4f;
        for (int32_t p = 0; p < kIKCarPoints; ++p) {
            const float f = static_cast<float>(p);
            // The fourth component stays 0. The file has no room for it, as a point takes 24 bytes
            // for six floats, yet the tests compare whole records with memcmp, so it has to equal
            // what a fresh record holds.
            r.points[p].offset = {f + 1.0f, f + 1.5f, -f - 1.0f, 0.0f};
            r.points[p].rotation = {f / 10.0f, 0.25f, -0.5f, 0.0f};
        }
        for (int32_t s = 0; s < kIKSpots; ++s) {
            // Starting at 100 keeps the spots apart from the points, whose x goes no higher than
            // 27, so a read that runs from one table into the other cannot pass.
            r.spots[s].offset = {100.0f + static_cast<float>(s), 0.5f, static_cast<float>(s), 0.0f};
        }
    }
    for (int32_t i = 0; i < db.GetBikeCount(); ++i) {
        IKBikeRecord& r = *db.GetBike(i);
        r.handSize = 0.7f, r.riderAngle = 0.3f, r.riderFrontLimit = 0.8f, r.riderBackLimit = 0.1f;
        for (int32_t p = 0; p < kIKBikePoints; ++p) {
            const float f = static_cast<float>(p);
            r.points[p].offset = {f + 1.0f, f + 1.5f, -f - 1.0f, 0.0f};
            r.points[p].rotation = {f / 10.0f, 0.25f, -0.5f, 0.0f};
        }
        for (int32_t s = 0; s < kIKSpots; ++s) {
            r.spots[s].offset = {100.0f + static_cast<float>(s), 0.5f, static_cast<float>(s), 0.0f};
        }
    }
}

// Each row is the vehicle's id, its camera id and whether it is a bike. The third vehicle, 223,
// has 101's camera id and so shares its body. Tests take the first one, two or three rows, so the
// order matters.
const SCIKVehicle kRows[] = {{101, 101, false}, {202, 202, true}, {223, 101, false}};

TEST(IKOffsetDBTest, SaveWritesTheBigEndianLayoutAndParseReadsItBack) {
    SCIKOffsetDB db;
    db.BuildFromVehicles(kRows, 3);
    FillDistinct(db);
    const std::vector<uint8_t> bytes = db.Write();
    // Two car records (223 writes 101's, translated) and one bike record.
    const size_t carChunk = 16;
    // A car record is 804 bytes: the key 4, five floats 20, 27 points of 24 and 11 spots of 12.
    // The file header takes 16 and a chunk header 20, so the bike chunk begins at 16 + 20 + 1608 =
    // 1644. The bike record's 272 bytes are the key, four floats, 5 points and 11 spots, which
    // makes the file 1936 bytes.
    const size_t bikeChunk = carChunk + 20 + 2 * 804;
    ASSERT_EQ(bytes.size(), bikeChunk + 20 + 272);
    EXPECT_EQ(BE32(bytes, 0), 0x00020003u) << "version 2.3";
    EXPECT_EQ(BE32(bytes, 4), 0u);
    // The header carries the size of the whole file, while the sizes in the chunks count the chunk
    // with its own 20-byte header.
    EXPECT_EQ(BE32(bytes, 8), bytes.size());
    EXPECT_EQ(BE32(bytes, 12), kIKFileTag);
    EXPECT_EQ(BE32(bytes, carChunk), kIKCarChunkTag);
    EXPECT_EQ(BE32(bytes, carChunk + 4), 0x00010000u);
    EXPECT_EQ(BE32(bytes, carChunk + 8), 20u + 2 * 804);
    EXPECT_EQ(BE32(bytes, carChunk + 12), 20u + 2 * 804);
    EXPECT_EQ(BE32(bytes, carChunk + 16), 2u);
    const size_t car = carChunk + 20;
    EXPECT_EQ(BE32(bytes, car), 101u);
    EXPECT_EQ(BE32(bytes, car + 804), 101u) << "the vehicle sharing 101's camera id writes 101's record";
    // The order in the file, which differs from the order FillDistinct assigns them in: front-back
    // comes before height, for the driver and for the passenger.
    const float leading[5] = {0.6f, 0.2f, 0.1f, 0.4f, 0.3f};  // hands, seat front-back, height, passenger's
    for (int f = 0; f < 5; ++f) {
        EXPECT_FLOAT_EQ(BEFloat(bytes, car + 4 + 4 * static_cast<size_t>(f)), leading[f]) << "float " << f;
    }
    // The points begin after the key and five floats, at byte 24 of the record, and each takes 24
    // bytes. Point 3 has offset x 3 + 1 = 4 and rotation x 3 / 10 = 0.3, found 12 bytes further
    // on.
    const size_t point3 = car + 24 + 3 * 24;
    EXPECT_FLOAT_EQ(BEFloat(bytes, point3), 4.0f) << "offset first";
    EXPECT_FLOAT_EQ(BEFloat(bytes, point3 + 12), 0.3f) << "then the rotation";
    // The spots follow all 27 points and take 12 bytes each, an offset without a rotation; spot 2
    // has x 100 + 2.
    EXPECT_FLOAT_EQ(BEFloat(bytes, car + 24 + 27 * 24 + 2 * 12), 102.0f) << "spot 2's offset";
    EXPECT_EQ(BE32(bytes, bikeChunk), kIKBikeChunkTag);
    EXPECT_EQ(BE32(bytes, bikeChunk + 4), 0x00010001u);
    EXPECT_EQ(BE32(bytes, bikeChunk + 8), 20u + 272);
    EXPECT_EQ(BE32(bytes, bikeChunk + 16), 1u);
    EXPECT_EQ(BE32(bytes, bikeChunk + 20), 202u);
    // The floats begin 24 bytes into the chunk, after its 20-byte header and the record's key; 8
    // more reaches the third float.
    EXPECT_FLOAT_EQ(BEFloat(bytes, bikeChunk + 24 + 8), 0.8f) << "rider front limit";

    SCIKOffsetDB read;
    // Parse fills the records that the vehicle list has made, so the list must be built first; a
    // key without a record has nowhere to go.
    read.BuildFromVehicles(kRows, 3);
    ASSERT_TRUE(read.Parse(bytes.data(), bytes.size()));
    const IKCarRecord& a = *db.GetCar(0);
    const IKCarRecord& b = *read.GetCar(0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "the same record";
    EXPECT_EQ(std::memcmp(db.GetBike(0), read.GetBike(0), sizeof(IKBikeRecord)), 0);
    // The second record in the file also has the key 101, so both are read into 101's record and
    // nothing is read into 223's.
    EXPECT_EQ(read.GetCar(1)->handsSize, 0.0f) << "223 shares 101's record and keeps its own defaults";
}

struct VersionCase {
    uint16_t major, minor;
    int32_t points;      // car points whose offsets the version holds
    int32_t goodies;     // where point 14 is copied from (-1: read as is or left)
    bool passengerFloats;
    bool spots;
    bool bike;
    bool bikeSpots;
};

const VersionCase kVersions[] = {
    {1, 0, 8, -1, false, false, false, false},  {1, 1, 14, 10, true, false, false, false},
    {1, 2, 14, 10, true, false, false, false},  {1, 3, 15, 10, true, false, false, false},
    {2, 0, 16, 15, true, false, true, false},   {2, 1, 16, 15, true, true, true, true},
    {2, 2, 25, -1, true, true, true, true},
};

// Each version is written from the same distinct values and read into a fresh database. Whatever
// the version holds must arrive, and the rest must keep its default. Only 0 to the first belt
// point is walked in the loop, since the belts get fixed values whatever the file says.
TEST(IKOffsetDBTest, OlderVersionsInEitherByteOrderFillTheirLayoutAndTheBeltDefaults) {
    for (const VersionCase& c : kVersions) {
        for (const bool little : {false, true}) {
            const std::string what = std::to_string(c.major) + "." + std::to_string(c.minor) + (little ? " LE" : " BE");
            SCIKOffsetDB source;
            source.BuildFromVehicles(kRows, 2);
            FillDistinct(source);
            const std::vector<uint8_t> bytes = WriteIKOffsetFile(source, c.major, c.minor, little);
            SCIKOffsetDB db;
            db.BuildFromVehicles(kRows, 2);
            ASSERT_TRUE(db.Parse(bytes.data(), bytes.size())) << what;
            const IKCarRecord& r = *db.GetCar(0);
            EXPECT_FLOAT_EQ(r.handsSize, 0.6f) << what;
            EXPECT_FLOAT_EQ(r.seatFrontBack, 0.2f) << what;
            EXPECT_FLOAT_EQ(r.seatHeight, 0.1f) << what;
            EXPECT_FLOAT_EQ(r.psgSeatFrontBack, c.passengerFloats ? 0.4f : 0.0f) << what;
            EXPECT_FLOAT_EQ(r.psgSeatHeight, c.passengerFloats ? 0.3f : 0.0f) << what;
            for (int32_t p = 0; p < kIKFirstBelt; ++p) {
                const std::string at = what + " point " + std::to_string(p);
                const float f = static_cast<float>(p);
                // This comes before the test on the version's point count, because the copy wins
                // even where point 14 is in the file. In 1.1 it takes point 10's (11, 11.5, -11),
                // in 2.0 point 15's (16, 16.5, -16).
                if (p == kIKGoodies && c.goodies >= 0) {
                    const float g = static_cast<float>(c.goodies);
                    ExpectVec(r.points[p].offset, g + 1.0f, g + 1.5f, -g - 1.0f, at + " (copied)");
                } else if (p < c.points) {
                    ExpectVec(r.points[p].offset, f + 1.0f, f + 1.5f, -f - 1.0f, at);
                } else {
                    // Points beyond the version's count keep the default of a new record, which is
                    // zero except for the driver's back, 0.06 along z.
                    ExpectVec(r.points[p].offset, 0.0f, 0.0f, p == kIKDriverBack ? 0.06f : 0.0f, at + " (default)");
                }
                // The source has rotations that are not zero, but these versions give none to the
                // record, so zeros here also show that no offset was read into a rotation.
                ExpectVec(r.points[p].rotation, 0.0f, 0.0f, 0.0f, at + " rotation");
            }
            // Version 2.2 holds 25 points, 0 to 24, so its file has (16, 16.5, -16) for point 15.
            // The fixed belt value must replace that, just as it fills the point where the file
            // has none.
            ExpectVec(r.points[15].offset, 0.1f, 0.84f, -0.7f, what + " belt 15");
            ExpectVec(r.points[24].offset, -0.1f, 0.84f, -0.8f, what + " belt 24");
            ExpectVec(r.spots[3].offset, c.spots ? 103.0f : 0.0f, c.spots ? 0.5f : 0.0f, c.spots ? 3.0f : 0.0f,
                      what + " spot 3");
            const IKBikeRecord& k = *db.GetBike(0);
            // 0.5 is the default hand size, left in place by the versions that carry no bikes.
            EXPECT_FLOAT_EQ(k.handSize, c.bike ? 0.7f : 0.5f) << what;
            EXPECT_FLOAT_EQ(k.riderFrontLimit, 1.0f) << what << ": only the hand size before 2.3";
            ExpectVec(k.points[4].offset, c.bike ? 5.0f : 0.0f, c.bike ? 5.5f : 0.0f, c.bike ? -5.0f : 0.0f,
                      what + " bike point 4");
            ExpectVec(k.spots[10].offset, c.bikeSpots ? 110.0f : 0.0f, c.bikeSpots ? 0.5f : 0.0f,
                      c.bikeSpots ? 10.0f : 0.0f, what + " bike spot 10");
        }
    }
}

TEST(IKOffsetDBTest, Version20CopiesPoint15IntoPoint14BeforeTheBeltDefault) {
    SCIKOffsetDB source;
    source.BuildFromVehicles(kRows, 1);
    // Unlike both the defaults and the belt value, so it is clear where point 14's offset came
    // from.
    source.GetCar(0)->points[15].offset = {1.0f, 2.0f, 3.0f, 0.0f};
    const std::vector<uint8_t> bytes = WriteIKOffsetFile(source, 2, 0, false);
    SCIKOffsetDB db;
    db.BuildFromVehicles(kRows, 1);
    ASSERT_TRUE(db.Parse(bytes.data(), bytes.size()));
    // The order of the two steps matters: if the belt default were written first, point 14 would
    // receive (0.1, 0.84, -0.7) in place of (1, 2, 3).
    ExpectVec(db.GetCar(0)->points[14].offset, 1.0f, 2.0f, 3.0f, "point 14");
    ExpectVec(db.GetCar(0)->points[15].offset, 0.1f, 0.84f, -0.7f, "point 15");
}

TEST(IKOffsetDBTest, ALittleEndianCurrentFileReadsAsTheBigEndianOne) {
    SCIKOffsetDB source;
    source.BuildFromVehicles(kRows, 2);
    FillDistinct(source);
    for (const bool little : {false, true}) {
        const std::vector<uint8_t> bytes = WriteIKOffsetFile(source, 2, 3, little);
        SCIKOffsetDB db;
        db.BuildFromVehicles(kRows, 2);
        ASSERT_TRUE(db.Parse(bytes.data(), bytes.size())) << little;
        // Compares the whole record, so the two byte orders must agree in the key, each float and
        // the fourth components too.
        EXPECT_EQ(std::memcmp(db.GetCar(0), source.GetCar(0), sizeof(IKCarRecord)), 0) << little;
        EXPECT_EQ(std::memcmp(db.GetBike(0), source.GetBike(0), sizeof(IKBikeRecord)), 0) << little;
    }
    EXPECT_EQ(WriteIKOffsetFile(source, 2, 3, false), source.Write()) << "the writer and Save agree";
}

TEST(IKOffsetDBTest, FindersTranslateThroughTheCameraId) {
    SCIKOffsetDB db;
    db.BuildFromVehicles(kRows, 3);
    const IKCarRecord* own = db.FindCarRecord(101, false);
    ASSERT_NE(own, nullptr);
    // The second argument asks for translation through the camera id: with true, 223 becomes 101;
    // with false, the next lines find the record 223 has of its own.
    EXPECT_EQ(db.FindCarRecord(223, true), own) << "223 shares 101's body";
    ASSERT_NE(db.FindCarRecord(223, false), nullptr);
    EXPECT_EQ(db.FindCarRecord(223, false)->key, 223);
    EXPECT_EQ(db.FindCarRecord(555, true), nullptr) << "no row: the key stays and finds nothing";
    EXPECT_EQ(db.FindBikeRecord(101, true), nullptr);
    bool bike = false;
    // The flag tells the caller which kind of record the answer points to, as cars and bikes have
    // different layouts. It is written in both cases, true for 202 and then false for 223.
    EXPECT_EQ(db.FindRecord(202, true, &bike), db.FindBikeRecord(202, false));
    EXPECT_TRUE(bike);
    EXPECT_EQ(db.FindRecord(223, true, &bike), own);
    EXPECT_FALSE(bike);

    // Only addresses in this array are compared, so its contents do not matter.
    IKPoint spots[kIKSpots];
    const struct {
        const char* name;
        int32_t spot;  // -1: none
    } names[] = {{"Body_HR", 0}, {"Steer_HR", 8}, {"Door_L", 10}, {"steer_hr", -1}, {"Steer", -1}, {nullptr, -1}};
    for (const auto& n : names) {
        const qvMathVec* found = SCIKOffsetDB::FindSpotOffset(spots, n.name);
        EXPECT_EQ(found, n.spot < 0 ? nullptr : &spots[n.spot].offset) << (n.name ? n.name : "null");
    }
}

TEST(IKOffsetDBTest, ShortAndBrokenFilesStopParseKeepingWhatWasRead) {
    const SCIKVehicle rows[] = {{1, 1, false}, {2, 2, false}, {3, 3, true}};
    SCIKOffsetDB source;
    source.BuildFromVehicles(rows, 3);
    FillDistinct(source);
    const std::vector<uint8_t> whole = source.Write();
    // 16 bytes of file header and 20 of chunk header, then the first record: it ends at byte 840.
    const size_t firstCarEnd = 36 + 804;
    const struct {
        size_t size;
        bool firstCarRead;
    } cuts[] = {{0, false}, {15, false}, {16, false}, {35, false}, {firstCarEnd - 1, false}, {firstCarEnd, true},
                {firstCarEnd + 803, true}, {whole.size() - 272, true}, {whole.size() - 1, true}};
    // The cuts fall at or just before the ends of the header, the chunk header and the records. A
    // record counts only when it is there in full: one byte less than 840 leaves the first car at
    // its defaults. Records completed before the cut keep their values even though Parse answers
    // false.
    for (const auto& cut : cuts) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.size));
        SCIKOffsetDB db;
        db.BuildFromVehicles(rows, 3);
        EXPECT_FALSE(db.Parse(bytes.data(), bytes.size())) << cut.size;
        EXPECT_FLOAT_EQ(db.GetCar(0)->handsSize, cut.firstCarRead ? 0.6f : 0.0f) << cut.size;
        // The second record ends at byte 1644, so a cut at 1643 still leaves it out.
        EXPECT_FLOAT_EQ(db.GetCar(1)->handsSize, cut.size > firstCarEnd + 803 ? 0.6f : 0.0f) << cut.size;
        // No cut holds the complete bike record; even the longest lacks its last byte, so the
        // default stays.
        EXPECT_FLOAT_EQ(db.GetBike(0)->handSize, 0.5f) << cut.size;
    }
    // A count larger than the file holds is a short file too.
    std::vector<uint8_t> counted = whole;
    // Byte 32 is the highest byte of the car count, at 16 + 16, so the count of 2 becomes
    // 0x7F000002.
    counted[32] = 0x7F;
    SCIKOffsetDB db;
    db.BuildFromVehicles(rows, 3);
    EXPECT_FALSE(db.Parse(counted.data(), counted.size()));
    // Wrong tags: the header's, the car chunk's, the bike chunk's.
    for (const size_t at : {size_t{12}, size_t{16}, whole.size() - 272 - 20}) {
        std::vector<uint8_t> broken = whole;
        // Flips one bit of the tag's first byte. The loop starts again from an intact copy each
        // time, so a single tag is wrong in each file.
        broken[at] ^= 0x40;
        SCIKOffsetDB b;
        b.BuildFromVehicles(rows, 3);
        EXPECT_FALSE(b.Parse(broken.data(), broken.size())) << at;
    }
}

// Vehicle 7 is in the file but not in the reader's list. Its record comes first, so its 800 bytes
// after the key must be stepped over in full, or the next key would be read from the middle of its
// values.
TEST(IKOffsetDBTest, UnknownKeysAreSkippedWithTheirValues) {
    const SCIKVehicle written[] = {{7, 7, false}, {1, 1, false}};
    SCIKOffsetDB source;
    source.BuildFromVehicles(written, 2);
    FillDistinct(source);
    // Differs from the 0.6 that the unknown vehicle's record holds, so the check at the end shows
    // which record was read.
    source.GetCar(1)->handsSize = 0.9f;
    const std::vector<uint8_t> bytes = source.Write();
    const SCIKVehicle rows[] = {{1, 1, false}};
    SCIKOffsetDB db;
    db.BuildFromVehicles(rows, 1);
    ASSERT_TRUE(db.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(db.GetCarCount(), 1);
    EXPECT_FLOAT_EQ(db.GetCar(0)->handsSize, 0.9f);
}

// Save writes under the data root through the file service, and answers its result.
class IKSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scratch folder is entered before the file service starts, and left only after the
        // service has ended, so the service runs within it for its whole life.
        scratch.Enter("iksave");
        ASSERT_TRUE(GetFileService().Init(nullptr));
    }
    void TearDown() override {
        GetFileService().Term();
        scratch.Leave();
    }
    ScratchWorkingFolder scratch;
};

TEST_F(IKSaveTest, SaveAnswersTheFileServicesResult) {
    SCIKOffsetDB db;
    db.BuildFromVehicles(kRows, 3);
    // Save neither creates the missing folder nor hides the failure. The second check makes sure
    // of that before the folder is made and the same database is saved again.
    EXPECT_FALSE(db.Save()) << "no DataBase folder to write into";
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "DataBase"));
    std::filesystem::create_directories(scratch.Path() / "DataBase");
    ASSERT_TRUE(db.Save());
    // Opened as binary, so that no byte is changed as a line ending on the way in.
    std::ifstream in(scratch.Path() / "DataBase" / "IKOffsetDB.bin", std::ios::binary);
    // The extra parentheses make this a variable; without them the line would declare a function.
    const std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, db.Write());
}

// The fake display model: a car or a bike whose trees hold the nodes named in `present`.
struct IKFakeModel {
    int32_t kind = kSCDisplayCar;
    // Indexed by the tree constants. Both trees exist by default, and a test clears one to take it
    // away.
    bool trees[2] = {true, true};
    std::vector<std::pair<int32_t, std::string>> present;
    std::vector<std::string> asked;
};
IKFakeModel g_ikModel;
// Gives each entry of `present` a node address by its index; the nodes' contents are not looked at
// here. The last one serves as the car's address, so `present` has to stay shorter than 63.
qvRenderInstanceNode g_ikNodes[64];

// Finds a node as the display would, by tree and name hash, and answers null when the tree lacks
// the name. Because the tree must match too, the same name can stand in both trees with different
// nodes.
qvRenderInstanceNode* IKFakeFind(const CarState*, int32_t tree, uint64_t hashcode) {
    for (size_t i = 0; i < g_ikModel.present.size(); ++i) {
        const auto& [t, name] = g_ikModel.present[i];
        if (t == tree && qvRenderHashName(name.c_str()) == hashcode) {
            return &g_ikNodes[i];
        }
    }
    return nullptr;
}

class IKBindTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ikModel = IKFakeModel();
        SCHooks hooks;
        // Every car has the id 223, so each binding must pass through the camera id to reach 101's
        // record.
        hooks.cars.databaseId = [](const CarState*) { return 223; };
        hooks.cars.displayModelKind = [](const CarState*) { return g_ikModel.kind; };
        hooks.cars.hasDisplayTree = [](const CarState*, int32_t tree) { return g_ikModel.trees[tree]; };
        hooks.cars.findDisplayNode = &IKFakeFind;
        SCSetHooks(hooks);
        db.BuildFromVehicles(kRows, 3);
    }
    void TearDown() override {
        SCSetHooks(SCHooks());
        g_ikModel = IKFakeModel();
    }
    // Gives the node address that IKFakeFind answers for this entry, both using the index in
    // `present`. A name that is not listed gives null, so an expectation must spell it exactly as
    // the list does.
    qvRenderInstanceNode* NodeOf(int32_t tree, const char* name) const {
        for (size_t i = 0; i < g_ikModel.present.size(); ++i) {
            if (g_ikModel.present[i].first == tree && g_ikModel.present[i].second == name) {
                return &g_ikNodes[i];
            }
        }
        return nullptr;
    }
    // Stands for a car only by its address. The hooks take it and ignore it, so nothing may read
    // through it as a CarState.
    const CarState* car = reinterpret_cast<const CarState*>(&g_ikNodes[63]);
    SCIKOffsetDB db;
};

TEST_F(IKBindTest, CarPointsTakeTheHighDetailNodeOrElseTheLowDetailOneAndNeverPoint9) {
    g_ikModel.present = {{kSCTreeHigh, "Hand_HR_R"}, {kSCTreeLow, "Hand_LR_L"}, {kSCTreeLow, "Hand_LR_R"},
                       {kSCTreeHigh, "Wcd_HR"},    {kSCTreeLow, "Wcd_LR"},    {kSCTreeHigh, "Seat_HR_R"}};
    SCIKBinding b[kIKCarPoints];
    db.BindCarPoints(b, car);
    // The right hand is listed in both trees, and the high-detail node must win.
    EXPECT_EQ(b[kIKRightHand].node, NodeOf(kSCTreeHigh, "Hand_HR_R"));
    EXPECT_EQ(b[kIKLeftHand].node, NodeOf(kSCTreeLow, "Hand_LR_L")) << "missing in high detail";
    // Both trees have a node for it here, so null cannot come from a failed search.
    EXPECT_EQ(b[kIKWindowCmd].node, nullptr) << "point 9 is never bound";
    // One node may serve several points: 21 and 26 are both bound to the right seat. The driver's
    // seat has no node in either tree and stays null.
    EXPECT_EQ(b[21].node, NodeOf(kSCTreeHigh, "Seat_HR_R"));
    EXPECT_EQ(b[26].node, NodeOf(kSCTreeHigh, "Seat_HR_R"));
    EXPECT_EQ(b[kIKDriverSeat].node, nullptr);
    // The point is set even though this model has no gear lever node: node and point are found
    // independently.
    EXPECT_EQ(b[kIKGearLever].point, &db.FindCarRecord(101, false)->points[kIKGearLever]) << "through 223's camera id";

    // Without a high-detail tree only the low-detail one is searched; a bike model binds no car node.
    g_ikModel.trees[kSCTreeHigh] = false;
    db.BindCarPoints(b, car);
    EXPECT_EQ(b[kIKRightHand].node, NodeOf(kSCTreeLow, "Hand_LR_R"));
    // The same array is bound again, so the null node that follows also shows that the node of the
    // earlier call is not left behind.
    g_ikModel.kind = kSCDisplayBike;
    db.BindCarPoints(b, car);
    EXPECT_EQ(b[kIKRightHand].node, nullptr);
    EXPECT_NE(b[kIKRightHand].point, nullptr);
    db.BindCarPoints(b, nullptr);
    EXPECT_EQ(b[kIKRightHand].point, nullptr) << "cleared first";
}

TEST_F(IKBindTest, BikeAndSpotPoints) {
    g_ikModel.kind = kSCDisplayBike;
    g_ikModel.present = {{kSCTreeLow, "Hand_R"}, {kSCTreeLow, "Steer_HR"}, {kSCTreeHigh, "Body_HR"}};
    SCIKBinding bike[kIKBikePoints];
    db.BindBikePoints(car, bike);
    EXPECT_EQ(bike[kIKBikeRightHand].node, NodeOf(kSCTreeLow, "Hand_R"));
    // The node comes from the display model and the point from the database. The id 223 translates
    // to 101, which is a car, so there is no point even though the node was found.
    EXPECT_EQ(bike[kIKBikeRightHand].point, nullptr) << "223 has no bike record";

    g_ikModel.kind = kSCDisplayCar;
    SCIKBinding spots[kIKSpots];
    db.BindSpotPoints(car, spots, false);
    // The spot nodes are looked for in the low-detail tree first, the reverse of the car points,
    // and the name has the high-detail form in both trees.
    EXPECT_EQ(spots[8].node, NodeOf(kSCTreeLow, "Steer_HR"));
    EXPECT_EQ(spots[0].node, NodeOf(kSCTreeHigh, "Body_HR")) << "then the high-detail tree";
    EXPECT_EQ(spots[8].point, &db.FindCarRecord(101, false)->spots[8]);
    // The body node is still listed in the high-detail tree, so its absence below comes from the
    // missing low-detail tree alone. The point is bound all the same.
    g_ikModel.trees[kSCTreeLow] = false;
    db.BindSpotPoints(car, spots, false);
    EXPECT_EQ(spots[0].node, nullptr) << "nothing is searched without the low-detail tree";
    EXPECT_NE(spots[0].point, nullptr);
}

}  // namespace
