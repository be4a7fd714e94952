// The vehicle-bank writer refuses a rim or interior bank that the game could not load into its slot:
// the file service takes a caller's buffer only when it is larger than the bank and its load slack.

#include <gtest/gtest.h>

#include <string>

#include "cars/DisplayVehicleResource.h"
#include "data/GSFile.h"
#include "vehiclebankwriter/VehicleBankWriter.h"

namespace {

// A writer whose bank is `size` bytes: the bank's header and one filler entry.
VehicleBankWriter WriterOfSize(size_t size, VehicleBankSlot slot) {
    VehicleBankWriter empty;
    empty.AddTexAnim("FILLER", {});
    ByteBuffer header;
    EXPECT_TRUE(empty.Build(header));
    VehicleBankWriter writer;
    writer.AddTexAnim("FILLER", ByteBuffer(size - header.size(), 0));
    writer.SetSlot(slot);
    return writer;
}

TEST(VehicleBankSlotTest, RimAndInteriorBanksMustLeaveTheLoadSlackInTheirSlot) {
    const struct Case {
        VehicleBankSlot slot;
        uint32_t capacity;
        const char* kind;
    } cases[] = {
        {VehicleBankSlot::rim, kVehicleBankRimCapacity, "rim"},
        {VehicleBankSlot::interior, kVehicleBankInteriorCapacity, "interior"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(VehicleBankSlotCapacity(c.slot), c.capacity);
        const size_t largest = c.capacity - kFileLoadSlack - 1;
        ByteBuffer out;
        std::string error;
        ASSERT_TRUE(WriterOfSize(largest, c.slot).Build(out, &error)) << error;
        EXPECT_EQ(out.size(), largest);

        for (const size_t size : {largest + 1, size_t{c.capacity}, size_t{c.capacity} + 4096}) {
            out.assign(8, 1);
            error.clear();
            EXPECT_FALSE(WriterOfSize(size, c.slot).Build(out, &error)) << size;
            EXPECT_TRUE(out.empty()) << size;
            EXPECT_EQ(error, std::string("the ") + c.kind + " bank takes " + std::to_string(size) +
                                 " bytes: more than its slot of " + std::to_string(c.capacity) + " less 2049");
            // The same bank for a slot that is not checked (a body's) is built whole.
            ASSERT_TRUE(WriterOfSize(size, VehicleBankSlot::unchecked).Build(out, &error)) << error;
            EXPECT_EQ(out.size(), size);
        }
    }
    // A rim bank the rim slot refuses still fits the larger interior slot.
    const size_t overRim = kVehicleBankRimCapacity - kFileLoadSlack;
    EXPECT_FALSE(VehicleBankFitsSlot(overRim, VehicleBankSlot::rim));
    EXPECT_TRUE(VehicleBankFitsSlot(overRim, VehicleBankSlot::interior));
    EXPECT_EQ(VehicleBankSlotCapacity(VehicleBankSlot::unchecked), 0u);
}

}  // namespace
