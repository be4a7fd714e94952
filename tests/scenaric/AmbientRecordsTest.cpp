/*
 * Turns specs of flags, boat and aircraft paths and ambiance lists into record bytes, loads them
 * and compares the resulting fields, then checks the pedestrian and vehicle pickers. Single
 * records go through the fixture's LoadRecord, which sets the bank version first and keeps the
 * number of unread bytes; references and vehicle picking need whole banks, built by
 * ScenaricBankWriter and loaded from memory. Flags reach a fake cloth pool through hooks. The
 * hooks, the bank list and the random generator are shared by the whole program, so SetUp puts
 * them in a known state, and TearDown takes the hooks out and empties the list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/GGameLibrary.h"
#include "qvMath/CRandom.h"
#include "scenaric/SCAircraftPath.h"
#include "scenaric/SCAmbianceList.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCBoat.h"
#include "scenaric/SCBoatPath.h"
#include "scenaric/SCFlag.h"
#include "scenaric/SCPickers.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "support/TestLog.h"

namespace {

// A cloth pool of 20 records as the cloth system keeps it, recording what the flags ask of it.
struct FakeCloth {
    // Every array below is indexed by the cloth number that createCloth returns, from 0 to kPool -
    // 1.
    static constexpr int32_t kPool = 20;
    bool inUse[kPool] = {};
    int32_t columns[kPool] = {};
    int32_t rows[kPool] = {};
    std::vector<int32_t> pinned[kPool];
    qvMathVec wind[kPool];
    qvMathVec anchor[kPool];
    // The wind readWind reports; the flag test expects a twentieth of it, (0.5, 0, 1), to come
    // back through setWind.
    qvMathVec weatherWind{10.0f, 0.0f, 20.0f, 0.0f};
};
// The hook lambdas capture nothing, so they find the running test's pool through this pointer. It
// must be set whenever a hook can be called.
FakeCloth* g_cloth = nullptr;

// Builds the hooks that send a flag's cloth calls to g_cloth. Apart from createCloth, they index
// the pool without checking, so a flag may pass only a number it got from createCloth, not
// kFlagNoCloth.
SCFlagHooks FakeHooks() {
    SCFlagHooks hooks;
    hooks.createCloth = [](const qvMathMatrix&, int32_t columns, float, int32_t rows, float, Entity*, int32_t) {
        // First fit: the lowest free record is taken, so a fresh pool numbers its cloths 0, 1, 2
        // in order of registration, and a released record is the next one handed out if no lower
        // one is free.
        for (int32_t i = 0; i < FakeCloth::kPool; ++i) {
            if (!g_cloth->inUse[i]) {
                g_cloth->inUse[i] = true;
                g_cloth->columns[i] = columns;
                g_cloth->rows[i] = rows;
                // A reused record would otherwise still hold the pins of the flag that had it
                // before.
                g_cloth->pinned[i].clear();
                return i;
            }
        }
        // With all 20 records in use the flag is told it has no cloth, which is what the 21st flag
        // must cope with.
        return kFlagNoCloth;
    };
    hooks.pinPoint = [](int32_t cloth, int32_t point) { g_cloth->pinned[cloth].push_back(point); };
    hooks.releaseCloth = [](int32_t cloth) { g_cloth->inUse[cloth] = false; };
    hooks.setAnchor = [](int32_t cloth, const qvMathVec& p) { g_cloth->anchor[cloth] = p; };
    hooks.setWind = [](int32_t cloth, const qvMathVec& w) { g_cloth->wind[cloth] = w; };
    hooks.readWind = [](qvMathVec& w) {
        w = g_cloth->weatherWind;
        return true;
    };
    return hooks;
}

class AmbientRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_cloth = &cloth;
        SCFlag::SetHooks(FakeHooks());
        GetSCBankList().Clear();
        // Starts each test from the same generator state, so random draws don't depend on which
        // tests ran earlier.
        CRandom::Shared().Reset();
    }
    void TearDown() override {
        // The hooks are replaced before g_cloth is cleared; in the other order they could for a
        // moment be called with a null pool.
        SCFlag::SetHooks(SCFlagHooks{});
        GetSCBankList().Clear();
        g_cloth = nullptr;
    }

    // Loads one record from bytes alone, without a bank. The version is global state that Load
    // depends on, so it is set first and must be the one the data was encoded with. References are
    // not resolved here.
    template <typename T>
    bool LoadRecord(T& object, const ByteBuffer& data, uint32_t version) {
        SCSetCurrentBankVersion(version);
        SCBankReader reader(data.data(), data.data(), data.data() + data.size());
        const bool loaded = object.Load(reader);
        // Kept even when the load fails. Zero after a good load shows that the reader consumed
        // exactly what the encoder wrote, including entries the object doesn't keep.
        remaining = reader.Remaining();
        return loaded;
    }

    FakeCloth cloth;
    size_t remaining = 0;
};

// A flag's size and the grid of cloth points expected for it.
struct GridCase {
    float width, height;
    int32_t columns, rows;
};

// The longer side gets 8 points and the shorter its share of 8, but no fewer than 3. For 8 x 4
// that is 8 * 4 / 8 = 4; for 2 x 3 it is 8 * 2 / 3 = 5.33, giving 5; for 4 x 1 the share is 2,
// raised to 3. A square gets 8 both ways.
TEST_F(AmbientRecordsTest, FlagGridPutsEightPointsAlongTheLongerSideAndAtLeastThreeAcross) {
    const GridCase cases[] = {{4, 1, 8, 3}, {1, 4, 3, 8}, {2, 2, 8, 8}, {8, 4, 8, 4}, {100, 1, 8, 3}, {2, 3, 5, 8}};
    for (const GridCase& c : cases) {
        int32_t columns = 0;
        int32_t rows = 0;
        ASSERT_TRUE(SCFlagGrid(c.width, c.height, columns, rows));
        EXPECT_EQ(columns, c.columns) << c.width << "x" << c.height;
        EXPECT_EQ(rows, c.rows) << c.width << "x" << c.height;
    }
    int32_t columns = 0;
    int32_t rows = 0;
    // A side of zero has no usable proportion, so the function answers false instead of giving a
    // grid.
    EXPECT_FALSE(SCFlagGrid(0.0f, 2.0f, columns, rows));
    EXPECT_FALSE(SCFlagGrid(2.0f, 0.0f, columns, rows));
}

struct PinCase {
    uint32_t mode;
    bool edge;
    std::vector<int32_t> points;  // on a grid of 4 columns and 3 rows
};

// Points are numbered row by row, so on this grid the index is row * 4 + column. Mode 0 pins the
// first column (0, 4, 8), mode 1 adds the first row, and mode 2 pins the first and last columns.
// With edge false only the corners at the ends of those lines stay: mode 2 gives 0, 3, 8 and 11.
// Mode 3 pins nothing.
TEST_F(AmbientRecordsTest, PinModesPinEdgesOrCorners) {
    const PinCase cases[] = {
        {0, true, {0, 4, 8}},       {0, false, {0, 8}},          {1, true, {0, 1, 2, 3, 4, 8}},
        {1, false, {0, 3, 8}},      {2, true, {0, 3, 4, 7, 8, 11}}, {2, false, {0, 3, 8, 11}},
        {3, true, {}},
    };
    for (const PinCase& c : cases) {
        int32_t out[kFlagMaxPoints];
        const int32_t count = SCFlagPinnedPoints(c.mode, c.edge, 4, 3, out);
        // Only the first count entries of out are read; the rest of the buffer is uninitialized.
        EXPECT_EQ(std::vector<int32_t>(out, out + count), c.points) << "mode " << c.mode << " edge " << c.edge;
    }
}

// A 4 x 1 flag gets a grid of 8 by 3, 24 points in all, so mode 2 without edges pins the corners
// 0, 7, 16 and 23. The flags register in order, which gives flags[i] cloth i until the pool runs
// out at 20.
TEST_F(AmbientRecordsTest, FlagsTakeClothUntilThePoolIsFullAndWaveInATwentiethOfTheWind) {
    FlagSpec spec;
    spec.width = 4.0f;
    spec.height = 1.0f;
    spec.pinMode = 2;
    spec.edge = false;
    spec.references = {0x10};
    const ByteBuffer data = EncodeFlag(spec, 33);
    std::vector<SCFlag> flags(21);
    for (SCFlag& flag : flags) {
        ASSERT_TRUE(LoadRecord(flag, data, 33));
        EXPECT_EQ(remaining, 0u);
        flag.Register(nullptr, nullptr);
    }
    EXPECT_EQ(flags[0].cloth, 0);
    EXPECT_EQ(cloth.columns[0], 8);
    EXPECT_EQ(cloth.rows[0], 3);
    EXPECT_EQ(cloth.pinned[0], (std::vector<int32_t>{0, 7, 16, 23}));
    EXPECT_EQ(flags[19].cloth, 19);
    EXPECT_EQ(flags[20].cloth, kFlagNoCloth) << "a 21st flag gets no cloth";
    flags[20].Update(nullptr, 0.1f, 0.0f);  // does nothing

    flags[0].Update(nullptr, 0.1f, 0.0f);
    EXPECT_FLOAT_EQ(cloth.wind[0].x, 0.5f);
    EXPECT_FLOAT_EQ(cloth.wind[0].z, 1.0f);
    qvMathMatrix m = flags[0].matrix;
    // Row 3 holds the position. Setting the matrix must pass it on to the cloth as its anchor,
    // seen here by its y of 6.
    m.row[3] = qvMathVec(5.0f, 6.0f, 7.0f, 1.0f);
    flags[0].SetMatrix(m, true);
    EXPECT_EQ(cloth.anchor[0].y, 6.0f);

    flags[0].ReleasePhysics();
    EXPECT_FALSE(cloth.inUse[0]);
    EXPECT_EQ(flags[0].cloth, kFlagNoCloth);
    // Registering again is enough for a flag that was refused earlier: record 0, just released by
    // flags[0], is the only free one.
    flags[20].Register(nullptr, nullptr);
    EXPECT_EQ(flags[20].cloth, 0) << "the freed record is taken again";
    // flags[0] gave its cloth up above, so this loop also covers releasing a flag that holds none.
    for (SCFlag& flag : flags) {
        flag.ReleasePhysics();
    }
}

// A zero width leaves no grid to build, so Register asks for no cloth, yet the record itself still
// loads. Resolving an empty reference list must accept a null argument and leave first null.
TEST_F(AmbientRecordsTest, FlagOfNoSizeOrWithoutReferencesLoadsAndGetsNoCloth) {
    FlagSpec spec;
    spec.width = 0.0f;
    const ByteBuffer data = EncodeFlag(spec, 33);
    SCFlag flag;
    ASSERT_TRUE(LoadRecord(flag, data, 33));
    EXPECT_EQ(flag.references.count, 0u);
    flag.ResolveReferences(nullptr);
    EXPECT_EQ(flag.references.first, nullptr);
    flag.Register(nullptr, nullptr);
    EXPECT_EQ(flag.cloth, kFlagNoCloth);
    EXPECT_STREQ(flag.GetTypeName(), "SCFlag");
    EXPECT_TRUE(flag.ReturnsFalse());
}

// Point i has key 0x100 + i, kind i % 3 and value i, so the last one kept, 19, has kind 19 % 3 =
// 1. The three surplus points must still be consumed, or the fields after them would be read from
// the wrong place.
TEST_F(AmbientRecordsTest, BoatPathKeepsTwentyPointsAndReadsPastTheOthers) {
    BoatPathSpec spec;
    for (uint32_t i = 0; i < 23; ++i) {
        spec.points.push_back({0x100 + i, i % 3, static_cast<float>(i)});
    }
    spec.boatKind = 2;
    spec.spacingMin = 50.0f;
    spec.spacingMax = 60.0f;
    spec.cruiseSpeed = 12.0f;
    spec.loop = true;
    SCBoatPath path;
    ASSERT_TRUE(LoadRecord(path, EncodeBoatPath(spec, 33), 33));
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(path.count, kBoatPathMaxPoints);
    EXPECT_EQ(path.points[19].key, 0x100u + 19);
    EXPECT_EQ(path.points[19].kind, 1u);
    EXPECT_EQ(path.points[19].value, 19.0f);
    EXPECT_EQ(path.boatKind, 2u);
    EXPECT_EQ(path.spacingMax, 60.0f);
    EXPECT_EQ(path.cruiseSpeed, 12.0f);
    EXPECT_TRUE(path.loop);

    ByteBuffer truncated = EncodeBoatPath(spec, 33);
    // One byte short is enough: the load must fail rather than accept a partly read record.
    truncated.resize(truncated.size() - 1);
    SCBoatPath broken;
    EXPECT_FALSE(LoadRecord(broken, truncated, 33));
}

// Before version 33 a point carries a kind but no key, so the same spec loads with key 0 from
// version 32 and 0x52 from 33. The fields after the points must match in both, which shows that
// each layout was stepped over by its own size.
TEST_F(AmbientRecordsTest, AircraftPathReadsBothPointLayoutsSplitAtVersion33) {
    AircraftPathSpec spec;
    spec.points = {{0x51, 0}, {0x52, 3}, {0x53, 1}};
    spec.aircraftKind = 1;
    spec.speedMin = 80.0f;
    spec.speedMax = 120.0f;
    spec.optional[1] = 0x61;
    spec.cinematic = 0x71;
    for (uint32_t version : {32u, 33u}) {
        SCAircraftPath path;
        ASSERT_TRUE(LoadRecord(path, EncodeAircraftPath(spec, version), version)) << version;
        EXPECT_EQ(remaining, 0u);
        ASSERT_EQ(path.count, 3);
        EXPECT_EQ(path.points[1].kind, 3u);
        EXPECT_EQ(path.points[1].key, version >= 33 ? 0x52u : 0u) << "old points have no control object";
        EXPECT_EQ(path.aircraftKind, 1u);
        EXPECT_EQ(path.speedMax, 120.0f);
        EXPECT_EQ(path.optionalKeys[0], 0u);
        EXPECT_EQ(path.optionalKeys[1], 0x61u);
        EXPECT_EQ(path.cinematicKey, 0x71u);
    }
    // Keeps the three points and adds 23 default ones, more than the path can hold.
    spec.points.resize(26);
    SCAircraftPath path;
    ASSERT_TRUE(LoadRecord(path, EncodeAircraftPath(spec, 33), 33));
    EXPECT_EQ(path.count, kAircraftPathMaxPoints);
    EXPECT_EQ(path.cinematicKey, 0x71u) << "the stream went past all 26 points";
}

// NaN and both infinities are tried in one field at a time, so a failure points to the check that
// is missing. Each refused spacing or speed must also log the class name.
TEST_F(AmbientRecordsTest, PathsRefuseANonFiniteSpacingSpeedOrPointValue) {
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    struct BoatCase {
        const char* field;
        // A pointer to member lets one loop put the bad value into each field in turn; the string
        // only labels a failure.
        float BoatPathSpec::*number;
    } boatCases[] = {{"spacingMin", &BoatPathSpec::spacingMin},
                     {"spacingMax", &BoatPathSpec::spacingMax},
                     {"cruiseSpeed", &BoatPathSpec::cruiseSpeed}};
    for (float value : bad) {
        for (const BoatCase& c : boatCases) {
            BoatPathSpec spec;
            spec.points = {{0x100, 0, 1.0f}};
            spec.*c.number = value;
            SCBoatPath path;
            ScopedLogCapture log(g_gameLibrary);
            EXPECT_FALSE(LoadRecord(path, EncodeBoatPath(spec, 33), 33)) << c.field << " " << value;
            EXPECT_TRUE(log.channel.Contains("SCBoatPath")) << c.field << " " << value;
        }
        BoatPathSpec spec;
        // The bad value sits in the second point, so checking just the first would not be enough.
        spec.points = {{0x100, 0, 1.0f}, {0x101, 0, value}};
        SCBoatPath path;
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_FALSE(LoadRecord(path, EncodeBoatPath(spec, 33), 33)) << "point value " << value;
    }
    struct AircraftCase {
        const char* field;
        float AircraftPathSpec::*number;
    } aircraftCases[] = {{"spacingMin", &AircraftPathSpec::spacingMin},
                         {"spacingMax", &AircraftPathSpec::spacingMax},
                         {"speedMin", &AircraftPathSpec::speedMin},
                         {"speedMax", &AircraftPathSpec::speedMax}};
    for (float value : bad) {
        for (const AircraftCase& c : aircraftCases) {
            AircraftPathSpec spec;
            spec.points = {{0x51, 0}};
            spec.*c.number = value;
            SCAircraftPath path;
            ScopedLogCapture log(g_gameLibrary);
            EXPECT_FALSE(LoadRecord(path, EncodeAircraftPath(spec, 33), 33)) << c.field << " " << value;
            EXPECT_TRUE(log.channel.Contains("SCAircraftPath")) << c.field << " " << value;
        }
    }
    // The control case: the same kind of spec with its numbers left at their defaults loads, so
    // the refusals above come from the bad values.
    BoatPathSpec fine;
    fine.points = {{0x100, 0, 1.0f}};
    SCBoatPath path;
    EXPECT_TRUE(LoadRecord(path, EncodeBoatPath(fine, 33), 33));
}

// Packs a name, type code, key and encoded record into the form the bank writer takes. The key is
// what other records refer to and what FindItem looks up.
ScenaricObjectSpec Object(const char* name, uint32_t code, uint64_t key, ByteBuffer record) {
    ScenaricObjectSpec spec;
    spec.name = name;
    spec.typeCode = code;
    spec.key = key;
    spec.record = std::move(record);
    return spec;
}

// Key 0x51 lives in the bank being loaded and 0x71 only in the shared one, so both places have to
// be searched.
TEST_F(AmbientRecordsTest, RecordsOfABankResolveTheirReferencesThroughTheLoadedBanks) {
    const uint32_t v = kScenaricWriterVersion;
    ScenaricBankWriter shared;
    shared.Add(Object("Cine", kSCTypeEntity, 0x71, EncodeEntityFields(v)));
    ScenaricBankWriter own;
    own.Add(Object("P0", kSCTypeEntity, 0x51, EncodeEntityFields(v)));
    AircraftPathSpec air;
    // No object in either bank has key 0x99; its point must end up with a null object without
    // making the bank fail to load.
    air.points = {{0x51, 0}, {0x99, 3}};
    air.cinematic = 0x71;
    own.Add(Object("Air", kSCTypeAircraftPath, 0x80, EncodeAircraftPath(air, v)));
    BoatPathSpec sea;
    sea.points = {{0x51, 0, 0.0f}};
    own.Add(Object("Sea", kSCTypeBoatPath, 0x81, EncodeBoatPath(sea, v)));
    own.Add(Object("List", kSCTypeAmbianceList, 0x82, EncodeReferenceList({0x71, 0x51, 0}, v)));
    ByteBuffer sharedImage;
    ByteBuffer ownImage;
    ASSERT_TRUE(shared.Build(sharedImage));
    ASSERT_TRUE(own.Build(ownImage));
    SCBank sharedBank;
    ASSERT_TRUE(sharedBank.LoadFromMemory(sharedImage.data(), static_cast<uint32_t>(sharedImage.size()), 0, nullptr));
    // The shared bank must be listed before the second one loads, because that load has to find
    // 0x71 in it. The second bank is never listed, so its own objects are found without the list.
    GetSCBankList().Add(&sharedBank);
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(ownImage.data(), static_cast<uint32_t>(ownImage.size()), 0, nullptr));

    auto* path = dynamic_cast<SCAircraftPath*>(bank.FindItem(0x80));
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path->GetTypeName(), "Entity");
    EXPECT_EQ(path->points[0].object, bank.FindItem(0x51));
    EXPECT_EQ(path->points[1].object, nullptr);
    EXPECT_EQ(path->cinematic, sharedBank.FindItem(0x71));
    auto* boats = dynamic_cast<SCBoatPath*>(bank.FindItem(0x81));
    ASSERT_NE(boats, nullptr);
    EXPECT_EQ(boats->points[0].object, bank.FindItem(0x51));
    auto* list = dynamic_cast<SCAmbianceList*>(bank.FindItem(0x82));
    ASSERT_NE(list, nullptr);
    // The first of the three references goes into first and the remaining two into others, in
    // record order.
    EXPECT_EQ(list->references.first, sharedBank.FindItem(0x71));
    ASSERT_EQ(list->references.others.size(), 2u);
    EXPECT_EQ(list->references.others[0], bank.FindItem(0x51));
    EXPECT_EQ(list->references.others[1], nullptr);
}

// Pedestrians are sorted by model name and vehicles by the kind in their record. Both keep at most
// kPickerCapacity entries in a list and drop the surplus.
TEST_F(AmbientRecordsTest, PickersKeepTenOfAKindAndPickNoneFromAnEmptyList) {
    std::vector<std::string> names;
    for (int i = 0; i < 11; ++i) {
        names.push_back("Woman" + std::to_string(i));
    }
    names.push_back("Men_A");
    names.push_back("Child1");
    names.push_back("Dog");
    // The pointers are taken only once names is complete, since a later push_back could move the
    // strings and leave them dangling.
    std::vector<const char*> models;
    for (const std::string& name : names) {
        models.push_back(name.c_str());
    }
    SCPedestrianPicker pedestrians;
    pedestrians.Sort(models.data(), static_cast<int32_t>(models.size()));
    EXPECT_EQ(pedestrians.women.count, kPickerCapacity) << "an eleventh woman is not listed";
    EXPECT_STREQ(pedestrians.PickMen(), "Men_A") << "a list of one always gives its member";
    EXPECT_STREQ(pedestrians.PickChild(), "Child1");
    // Any of the ten listed women may be drawn, so only the first five letters are compared.
    EXPECT_EQ(strncmp(pedestrians.PickWoman(), "Woman", 5), 0);

    const uint32_t v = kScenaricWriterVersion;
    ScenaricBankWriter writer;
    for (uint32_t i = 0; i < 12; ++i) {
        writer.Add(Object("Boat", kSCTypeBoat, 0x200 + i, EncodeBoat(1, v)));
    }
    writer.Add(Object("Plane", kSCTypeAircraft, 0x300, EncodeAircraft(0, v)));
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    // Sort reads the vehicles from the listed banks, so the bank has to be in the list before the
    // call.
    GetSCBankList().Add(&bank);
    SCVehiclePicker vehicles;
    vehicles.Sort(GetSCBankList());
    EXPECT_EQ(vehicles.boats[1].count, kPickerCapacity);
    EXPECT_EQ(vehicles.boats[0].count, 0);
    // Kind 0 has an empty list and no boat here has kind 7; both must answer null rather than draw
    // from nothing.
    EXPECT_EQ(vehicles.PickBoat(0), nullptr);
    EXPECT_EQ(vehicles.PickBoat(7), nullptr);
    EXPECT_EQ(vehicles.PickAircraft(0), bank.FindItem(0x300));
    EXPECT_EQ(vehicles.PickAircraft(1), nullptr);
    Entity* boat = vehicles.PickBoat(1);
    ASSERT_NE(boat, nullptr);
    EXPECT_EQ(boat->GetTypeCode(), kSCTypeBoat);
}

}  // namespace
