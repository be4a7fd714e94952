// Constant map sets: the built-in register tables of the default and the secondary set, the sets the
// shader registry builds and points its records at, the automatic-constant rows a shader's flag words
// ask for (rows without a register skipped) and their upload, and the key-interval and
// modulated-colour getters.

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "../support/TestLog.h"
#include "DeviceLayerFixture.h"
#include "qvRender/qvRenderArena.h"
#include "qvRender/qvRenderConstantMapSet.h"
#include "qvRender/qvRenderShaderRegistry.h"

namespace {

using Table = std::vector<std::pair<int, int>>;

// Pairs of constant id and register, shared by the vertex maps of both sets. Ids 0 to 11 start
// four registers apart, since a matrix fills four: id 0 takes 8 to 11 and id 1 begins at 12. The
// eight single ids fill registers 0 to 7.
const Table kCommonVertex = {{0, 8},   {1, 12},  {2, 16},  {3, 20},  {4, 24},  {5, 28},  {6, 32},
                             {7, 40},  {8, 48},  {9, 36},  {10, 44}, {11, 52}, {206, 0}, {207, 1},
                             {208, 2}, {209, 3}, {225, 4}, {226, 5}, {227, 6}, {228, 7}};
// What the default set adds to the common vertex ids. No id occurs in both tables, which the
// joined comparison needs.
const Table kDefaultVertex = {
    {12, 84},   {13, 80},   {14, 76},   {15, 62},   {16, 68},   {17, 64},   {18, 50},   {19, 56},   {20, 112},
    {21, 92},   {22, 93},   {23, 97},   {24, 94},   {25, 95},   {26, 96},   {27, 98},   {29, 100},  {30, 101},
    {31, 105},  {32, 102},  {33, 103},  {34, 104},  {35, 106},  {62, 88},   {65, 91},   {67, 89},   {69, 90},
    {79, 107},  {80, 113},  {81, 129},  {82, 109},  {122, 114}, {123, 115}, {124, 116}, {128, 123}, {187, 234},
    {189, 125}, {202, 117}, {203, 118}, {204, 119}, {205, 120}, {210, 121}, {211, 122}, {217, 124}, {219, 225},
    {220, 226}, {221, 230}, {222, 238}, {223, 239}, {224, 240}, {229, 241}, {230, 242}, {231, 243}, {232, 244},
    {233, 245}, {234, 246}, {235, 247}};
// The pixel map is numbered on its own: id 24 is register 0 here but 94 in the vertex map, so a
// register means nothing without its shader kind.
const Table kDefaultPixel = {{2, 8},    {24, 0},   {25, 1},   {26, 2},   {27, 3},   {32, 5},   {33, 6},
                             {34, 7},   {62, 4},   {78, 14},  {79, 12},  {122, 15}, {123, 16}, {124, 17},
                             {128, 13}, {187, 23}, {188, 24}, {190, 25}, {191, 26}, {212, 18}, {213, 19},
                             {214, 20}, {215, 21}, {216, 22}, {222, 27}, {234, 28}, {235, 29},
                             {201, 30}};
// The secondary set's additions begin at register 56, right after the four registers of the last
// common matrix.
const Table kSecondaryVertex = {{126, 56}, {139, 58}, {140, 59}, {141, 60}, {142, 61}, {150, 57}};
const Table kSecondaryPixel = {{127, 0}, {136, 14}, {137, 1}, {138, 2}, {143, 3}, {144, 4},
                               {145, 5}, {146, 6},  {147, 7}, {148, 8}, {149, 15}};

// Appends without checking for repeated ids. ExpectMap turns the result into a std::map, which
// keeps one pair per id, so a repeated id would silently lose a register.
Table Join(const Table& a, const Table& b) {
    Table out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Every id of the map: the table's register, -1 for the others.
void ExpectMap(const qvRenderConstantMap& map, const Table& table, const char* what) {
    std::map<int, int> expected(table.begin(), table.end());
    // Stops here when the map was never built; otherwise the loop would report every listed id as
    // a separate failure.
    ASSERT_NE(map.table, nullptr) << what;
    // Walks every id and not just the listed ones, so an entry too many fails as surely as a
    // missing one. An empty table thus demands -1 throughout.
    for (int id = 0; id < kRenderConstantSemantics; ++id) {
        const auto it = expected.find(id);
        EXPECT_EQ(map.Register(id), it == expected.end() ? -1 : it->second) << what << " id " << id;
    }
}

// A set built in its own arena.
struct OwnSet {
    // The 16 spare bytes leave room to round the start up to a multiple of 16: an address ending
    // in 8 moves on by 8. The arena is given exactly the size of one set, so a set that needs more
    // cannot be built and one that needs less leaves bytes over.
    OwnSet() {
        memory.resize(qvRenderConstantMapSetSize() + 16);
        uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t{15});
        arena.Set(aligned, qvRenderConstantMapSetSize());
    }
    // The arena hands out pieces of this buffer and the set's tables lie in it, so the three must
    // live together.
    std::vector<uint8_t> memory;
    qvRenderArena arena;
    qvRenderConstantMapSet set;
};

TEST(ConstantMapSetTest, TheBuiltInTablesAsPrinted) {
    EXPECT_EQ(qvRenderConstantMapSetSize(), 22656u);
    OwnSet own;
    ASSERT_TRUE(own.set.InitDefault(own.arena));
    EXPECT_EQ(own.arena.Remaining(), 0u) << "six tables of 3,776 bytes";
    // Each pair is shader kind, then variant, with kind 1 for pixel and 0 for vertex. It fixes the
    // order of the maps array, which Map(kind, variant) spares its callers from knowing.
    const uint32_t order[6][2] = {{1, 0}, {1, 2}, {1, 1}, {0, 0}, {0, 2}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(own.set.maps[i].shaderKind, order[i][0]) << i;
        EXPECT_EQ(own.set.maps[i].variant, order[i][1]) << i;
    }
    ExpectMap(own.set.Map(0, 0), Join(kCommonVertex, kDefaultVertex), "default vertex float");
    ExpectMap(own.set.Map(1, 0), kDefaultPixel, "default pixel float");
    ExpectMap(own.set.Map(0, 2), {{100, 1}, {101, 0}}, "default vertex variant 2");
    ExpectMap(own.set.Map(0, 1), {{103, 0}, {104, 1}, {105, 2}}, "default vertex variant 1");
    ExpectMap(own.set.Map(1, 1), {}, "default pixel variant 1");

    OwnSet second;
    ASSERT_TRUE(second.set.InitSecondary(second.arena));
    ExpectMap(second.set.Map(0, 0), Join(kCommonVertex, kSecondaryVertex), "secondary vertex float");
    ExpectMap(second.set.Map(1, 0), kSecondaryPixel, "secondary pixel float");
    ExpectMap(second.set.Map(0, 2), {}, "secondary vertex variant 2");

    // An arena that was given no memory makes InitDefault fail. The set can still be asked: it
    // answers with a map of no variant, in which every lookup tried here gives -1.
    qvRenderArena empty;
    ScopedLogCapture log(qvRenderGetLibrary());
    qvRenderConstantMapSet none;
    EXPECT_FALSE(none.InitDefault(empty));
    EXPECT_EQ(none.Map(0, 0).variant, kRenderConstantMapVariantNone);
    EXPECT_EQ(none.Map(0, 0).Register(0), -1);
}

TEST(ConstantMapSetTest, FlagWordsGiveTheirRowsAndRowsWithoutARegisterAreSkipped) {
    OwnSet own;
    ASSERT_TRUE(own.set.InitDefault(own.arena));
    qvRenderAutoConstants rows;
    // Each set bit asks for one constant. 0x41 is bits 0 and 6 of the matrix word, giving ids 0
    // and 6; 0x2000 in the vector word gives id 229. The registers then come from the set's vertex
    // map: 8, 32 and 241.
    qvRenderBuildAutoConstants(own.set, 0x41, 0x2000, kRenderShaderVertex, rows);
    ASSERT_EQ(rows.matrixCount[0], 2);
    EXPECT_EQ(rows.matrices[0][0].id, 0);
    EXPECT_EQ(rows.matrices[0][0].reg, 8);
    EXPECT_EQ(rows.matrices[0][1].id, 6);
    EXPECT_EQ(rows.matrices[0][1].reg, 32);
    ASSERT_EQ(rows.vectorCount[0], 1);
    EXPECT_EQ(rows.vectors[0][0].id, 229);
    EXPECT_EQ(rows.vectors[0][0].reg, 241);

    ScopedLogCapture log(qvRenderGetLibrary());
    // The added 0x1000 asks for id 222. Index 1 of the row arrays is the pixel side, as index 0
    // was the vertex side.
    qvRenderBuildAutoConstants(own.set, 0x41, 0x2000 | 0x1000, kRenderShaderPixel, rows);
    EXPECT_EQ(rows.matrixCount[1], 0) << "the pixel map holds neither id 0 nor id 6";
    ASSERT_EQ(rows.vectorCount[1], 1) << "only id 222 has a pixel register";
    EXPECT_EQ(rows.vectors[1][0].id, 222);
    EXPECT_EQ(rows.vectors[1][0].reg, 27);
    // One warning for each skipped row: ids 0, 6 and 229.
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_WARNING), 3);
    rows.Clear();
    EXPECT_EQ(rows.vectorCount[0] + rows.vectorCount[1] + rows.matrixCount[0] + rows.matrixCount[1], 0);
}

// The getters remember their last result and the context is shared by the process, so both are
// reset before and after each test. Otherwise a test could read a value that an earlier one had
// computed.
class ConstantMapDeviceTest : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        qvRenderResetAutoGetters();
        qvRenderGetAutoContext() = qvRenderAutoContext{};
    }
    void TearDown() override {
        qvRenderResetAutoGetters();
        qvRenderGetAutoContext() = qvRenderAutoContext{};
        DeviceLayerTest::TearDown();
    }
};

TEST_F(ConstantMapDeviceTest, TheRegistryBuildsSetsOneAndTwoAndItsRecordsPointAtThem) {
    // Has to be set before Start, which builds the sets out of these bytes.
    qvRenderGetLibrary().config.deviceStateBytes = 614400;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderShaderRegistry& registry = qvRenderGetShaderRegistry();
    qvRenderConstantMapSet* first = registry.ConstantMapSet(0);
    qvRenderConstantMapSet* second = registry.ConstantMapSet(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(registry.ConstantMapSet(2), nullptr);
    EXPECT_EQ(qvRenderCurrentConstantMaps(), first);
    // Id 229 exists only in the default set and id 149 only in the secondary one, so these lookups
    // show which set landed in which place.
    EXPECT_EQ(first->Map(0, 0).Register(229), 241);
    EXPECT_EQ(second->Map(1, 0).Register(149), 15);
    EXPECT_EQ(second->Map(0, 0).Register(229), -1);

    static const char kBlob[] = "void main() {}";
    // The state block decides the set: a shader registered with block 1 gets the second one.
    qvRenderShaderRecord* record = registry.RegisterShader(kBlob, sizeof kBlob, 0x1234, 0x5678, registry.StateBlock(1),
                                                           false, 0, 0, 0, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->constantMaps, second);
    // After Start the first set is current; binding the record switches to the set it points at.
    record->Bind();
    EXPECT_EQ(qvRenderCurrentConstantMaps(), second);
}

TEST_F(ConstantMapDeviceTest, WithoutRoomTheRegistryHasNoSets) {
    // The capture starts before Start because the message is logged during it.
    ScopedLogCapture log(qvRenderGetLibrary());
    ASSERT_EQ(Start(), QV_RENDER_READY);  // the default configuration gives the device-state layer no bytes
    // Having no room for the sets does not stop the renderer from starting. The lookups then
    // return null, which callers must expect.
    EXPECT_EQ(qvRenderGetShaderRegistry().ConstantMapSet(0), nullptr);
    EXPECT_EQ(qvRenderCurrentConstantMaps(), nullptr);
    EXPECT_TRUE(log.channel.Contains("no constant map sets"));
}

TEST_F(ConstantMapDeviceTest, RowsUploadTheirGettersValues) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    OwnSet own;
    ASSERT_TRUE(own.set.InitDefault(own.arena));
    qvRenderAutoContext& context = qvRenderGetAutoContext();
    const float colour[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    // The context keeps only a pointer, so the array must stay alive until the rows have been
    // applied.
    context.materialColour = colour;
    for (int r = 0; r < 4; ++r) {
        // Every element gets a value of its own, row number plus ten times the column, so a
        // swapped row or column would show. Register 8 holds row 0, and register 11 holds row 3,
        // whose last element is 33.
        context.matrices[0].row[r] = qvMathVec{float(r), float(r + 10), float(r + 20), float(r + 30)};
    }
    qvRenderAutoConstants rows;
    qvRenderBuildAutoConstants(own.set, 0x1, 0x2000, kRenderShaderVertex, rows);
    const size_t mark = Mark();
    qvRenderApplyAutoConstants(*Renderer().device, rows);
    // One call uploads the matrix's four registers and one the vector.
    EXPECT_EQ(CallsSince(mark, kGfxNullSetVertexConstants), 2);
    EXPECT_FLOAT_EQ(Null().vertexConstants[241][0], 0.5f);
    EXPECT_FLOAT_EQ(Null().vertexConstants[8][1], 10.0f);
    EXPECT_FLOAT_EQ(Null().vertexConstants[11][3], 33.0f);
}

// The result holds the current time, the fraction of the way from the previous key to this one,
// this key's time, and 1 on the last key. For key 1 at time 2 the fraction is (2 - 1) / (3 - 1) =
// 0.5.
TEST_F(ConstantMapDeviceTest, KeyIntervalGetter) {
    qvRenderAutoContext& context = qvRenderGetAutoContext();
    const float times[3] = {1.0f, 3.0f, 7.0f};
    struct Case {
        bool instance;
        uint16_t count;
        uint16_t index;
        float t;
        qvMathVec expected;
    } cases[] = {
        {true, 0, 0, 0.5f, {0, 0, 1, 1}},
        {true, 2, 0, 0.5f, {0.5f, 0.5f, 1.0f, 0.0f}},  // the previous time of key 0 is 0
        {true, 3, 1, 2.0f, {2.0f, 0.5f, 3.0f, 0.0f}},
        {true, 3, 2, 5.0f, {5.0f, 0.5f, 7.0f, 1.0f}},  // the last key
        {false, 3, 1, 9.0f, {5.0f, 0.5f, 7.0f, 1.0f}},  // no instance: the previous result
    };
    // The order of the cases matters: the last one has no instance and must return what the case
    // before it computed, although its own time is 9.
    for (const Case& c : cases) {
        context.hasInstance = c.instance;
        context.keyCount = c.count;
        context.keyIndex = c.index;
        context.keyTime = c.t;
        context.keyTimes = times;
        const qvMathVec v = qvRenderGetKeyInterval();
        EXPECT_FLOAT_EQ(v.x, c.expected.x) << c.count << " " << c.index;
        EXPECT_FLOAT_EQ(v.y, c.expected.y) << c.count << " " << c.index;
        EXPECT_FLOAT_EQ(v.z, c.expected.z) << c.count << " " << c.index;
        EXPECT_FLOAT_EQ(v.w, c.expected.w) << c.count << " " << c.index;
    }
    // The context still holds the time 9 of the last case, so the first call returns the held 5
    // and the second one the fresh 9.
    qvRenderFreezeKeyInterval();
    context.hasInstance = true;
    EXPECT_FLOAT_EQ(qvRenderGetKeyInterval().x, 5.0f) << "frozen: the previous result once";
    EXPECT_FLOAT_EQ(qvRenderGetKeyInterval().x, 9.0f) << "then computed again";
    const float single[1] = {0.0f};
    context.hasInstance = true;
    context.keyCount = 1;
    context.keyIndex = 0;
    context.keyTimes = single;
    // A key time of 0 is replaced by 1, the same value the getter gives when there are no keys.
    EXPECT_FLOAT_EQ(qvRenderGetKeyInterval().z, 1.0f) << "one key at time 0";
    const float flat[2] = {2.0f, 2.0f};
    context.keyCount = 2;
    context.keyIndex = 1;
    context.keyTime = 2.0f;
    context.keyTimes = flat;
    // The interval is 2 - 2 = 0, so the fraction is set to 0 instead of being divided out.
    EXPECT_FLOAT_EQ(qvRenderGetKeyInterval().y, 0.0f) << "two keys at one time divide by nothing";
}

// The instance colour comes in bytes and is scaled to 0 to 1 before it multiplies the material: 51
// / 255 = 0.2, and 0.25 x 0.2 = 0.05.
TEST_F(ConstantMapDeviceTest, ModulatedColourGetter) {
    qvRenderAutoContext& context = qvRenderGetAutoContext();
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    context.materialColour = colour;
    context.hasInstance = true;
    context.instanceColour[0] = 255;
    context.instanceColour[1] = 0;
    context.instanceColour[2] = 51;
    context.instanceColour[3] = 255;
    context.instanceFlags = 0;
    qvMathVec v = qvRenderGetModulatedColor();
    EXPECT_FLOAT_EQ(v.y, 0.5f) << "without flag bit 6 the instance colour is not applied";
    context.instanceFlags = kRenderInstanceModulate;
    v = qvRenderGetModulatedColor();
    EXPECT_NEAR(v.x, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    EXPECT_NEAR(v.z, 0.05f, 1e-6f);
    // Without a material there is nothing to multiply, so the getter repeats its last result, even
    // though the instance and its flag are still set.
    context.materialColour = nullptr;
    v = qvRenderGetModulatedColor();
    EXPECT_NEAR(v.z, 0.05f, 1e-6f) << "no material: the previous result";
}

}  // namespace
