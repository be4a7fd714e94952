// Spot markers of a scenario bank: the objects named "SPOT...", counted for the category 'a' or the one
// of their name's eighth character, in bank order.

#include <gtest/gtest.h>

#include "scenaric/SCBank.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"

namespace {

// The version must be the writer's own, because the record is encoded for it. Only x is set, and
// each marker gets a different one, so a test can tell by position which marker was found.
ScenaricObjectSpec Marker(const char* name, uint64_t key, float x, uint32_t version) {
    ScenaricObjectSpec spec;
    spec.name = name;
    spec.typeCode = kSCTypeEntity;
    spec.key = key;
    spec.position[0] = x;
    spec.record = EncodeEntityFields(version);
    return spec;
}

TEST(SpotMarkersTest, ByCategoryAndEighthCharacter) {
    ScenaricBankWriter writer;
    writer.Add(Marker("SPOT_00B", 1, 10.0f, writer.version));
    writer.Add(Marker("TREE_00B", 2, 20.0f, writer.version));
    writer.Add(Marker("SPOT_01C", 3, 30.0f, writer.version));
    writer.Add(Marker("SPOT_02B", 4, 40.0f, writer.version));
    writer.Add(Marker("SPOT", 5, 50.0f, writer.version));  // too short to have a category
    ByteBuffer image;
    ASSERT_TRUE(writer.Build(image));
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    // 'a' counts SPOT_00B, SPOT_01C and SPOT_02B. TREE_00B has a B in the eighth place but not the
    // prefix, and SPOT has the prefix but no eighth character, so neither counts, not even for
    // 'a'.
    const struct {
        char category;
        int32_t count;
    } counts[] = {{'a', 3}, {'B', 2}, {'C', 1}, {'D', 0}};
    for (const auto& c : counts) {
        EXPECT_EQ(bank.CountSpotMarkers(c.category), c.count) << c.category;
    }
    // n counts from zero within the category: 'B' with n 1 passes over SPOT_01C and gives SPOT_02B
    // at 40. A negative n, or one past the last match, gives 0.
    const struct {
        char category;
        int32_t n;
        char found;
        float x;
    } finds[] = {{'a', 0, 'B', 10.0f}, {'a', 1, 'C', 30.0f}, {'a', 2, 'B', 40.0f}, {'B', 1, 'B', 40.0f},
                 {'C', 0, 'C', 30.0f}, {'C', 1, 0, 0.0f}, {'a', 3, 0, 0.0f}, {'a', -1, 0, 0.0f}};
    for (const auto& f : finds) {
        qvMathMatrix matrix{};
        EXPECT_EQ(bank.FindSpotMarker(matrix, f.n, f.category), f.found) << f.category << f.n;
        if (f.found) {
            EXPECT_EQ(matrix.row[3].x, f.x) << f.category << f.n;
        }
    }
}

}  // namespace
