// The GPS objectives: six records whose empty label marks them free; labels are cut to their field and
// an index outside the table is refused with a logged error.

#include <gtest/gtest.h>

#include <string>

#include "frame/GGameLibrary.h"
#include "support/TestLog.h"
#include "world/GpsObjectiveTable.h"

namespace {

// Clears the shared table before and after a test, because GetGpsObjectives hands out one table
// that outlives it and a leftover label would make a record look taken.
class GpsObjectiveTest : public ::testing::Test {
protected:
    void SetUp() override { GetGpsObjectives().ClearAll(); }
    void TearDown() override { GetGpsObjectives().ClearAll(); }
};

TEST_F(GpsObjectiveTest, AnEmptyLabelFreesARecord) {
    GpsObjectiveTable& table = GetGpsObjectives();
    for (int32_t i = 0; i < kGpsObjectiveCount; ++i) {
        EXPECT_TRUE(table.records[i].IsFree()) << i;
    }
    ASSERT_TRUE(table.Set(2, qvMathVec{10.0f, 0.0f, 20.0f, 1.0f}, "finish"));
    EXPECT_FALSE(table.records[2].IsFree());
    EXPECT_STREQ(table.records[2].label, "finish");
    EXPECT_FLOAT_EQ(table.records[2].position.z, 20.0f);
    // Record 2 holds "finish" here, so the empty and the null label must both overwrite an
    // existing label; null counts as empty and is not refused.
    struct Case {
        const char* label;
        bool free;
    } cases[] = {{"start", false}, {"", true}, {nullptr, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(table.Set(2, qvMathVec{}, c.label));
        EXPECT_EQ(table.records[2].IsFree(), c.free) << (c.label ? c.label : "(null)");
    }
    ASSERT_TRUE(table.Set(4, qvMathVec{}, "start"));
    ASSERT_TRUE(table.Clear(4));
    EXPECT_TRUE(table.records[4].IsFree());
}

TEST_F(GpsObjectiveTest, LabelsAreCutToTheirFieldAndTerminated) {
    GpsObjectiveTable& table = GetGpsObjectives();
    // The field size includes the terminator, so size - 1 characters is the longest label that
    // fits whole; the second label is 6 characters too long.
    const std::string exact(kGpsObjectiveLabelSize - 1, 'a');
    const std::string over(kGpsObjectiveLabelSize + 5, 'b');
    ASSERT_TRUE(table.Set(0, qvMathVec{}, exact.c_str()));
    EXPECT_EQ(std::string(table.records[0].label), exact);
    ASSERT_TRUE(table.Set(0, qvMathVec{}, over.c_str()));
    EXPECT_EQ(std::string(table.records[0].label), std::string(kGpsObjectiveLabelSize - 1, 'b'));
}

TEST_F(GpsObjectiveTest, AnIndexOutsideTheTableIsRefusedAndLogged) {
    GpsObjectiveTable& table = GetGpsObjectives();
    // -1 and kGpsObjectiveCount are the nearest indices on either side of the valid range 0 to
    // kGpsObjectiveCount - 1.
    for (const int32_t index : {-1, kGpsObjectiveCount, 100}) {
        // A new capture per index keeps a message logged for an earlier index from satisfying the
        // check.
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_EQ(table.Get(index), nullptr) << index;
        EXPECT_FALSE(table.Set(index, qvMathVec{}, "finish")) << index;
        EXPECT_TRUE(log.channel.Contains("kGpsObjectiveCount")) << index;
    }
    EXPECT_EQ(table.Get(kGpsObjectiveCount - 1), &table.records[kGpsObjectiveCount - 1]);
    EXPECT_EQ(table.Get(0), &table.records[0]);
}

}  // namespace
