// The show-room car display without the car services' banks: the ring of records, the focus around a
// place, where cars stand before and after they are built, the interior states, clearing.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "scenes/RoomCarDisplay.h"

namespace {

std::vector<int32_t> Focused(const RoomCarDisplay& display) {
    std::vector<int32_t> out;
    for (int32_t place : display.focus.places) {
        if (place != -1) {
            out.push_back(place);
        }
    }
    return out;
}

std::unique_ptr<RoomCarDisplay> Filled(const std::vector<int32_t>& carIds) {
    auto display = std::make_unique<RoomCarDisplay>();
    for (int32_t id : carIds) {
        display->AddCar(id);
    }
    return display;
}

class RoomCarDisplayTest : public ::testing::Test {
protected:
    ScopedLogCapture log{g_gameLibrary};  // the banks of the test's cars never load
};

// Outwards from the place, forward then backward, wrapping, at most 8.
TEST_F(RoomCarDisplayTest, FocusWalksOutwardsAndKeepsEightPlaces) {
    const struct {
        int32_t cars;
        int32_t place;
        std::vector<int32_t> focused;
    } cases[] = {
        {20, 0, {0, 1, 19, 2, 18, 3, 17, 4}},
        {20, 10, {10, 11, 9, 12, 8, 13, 7, 14}},
        {5, 2, {2, 3, 1, 4, 0}},
        {3, 0, {0, 1, 2}},
        {1, 0, {0}},
    };
    for (const auto& c : cases) {
        auto display = Filled(std::vector<int32_t>(static_cast<size_t>(c.cars), 101));
        display->Focus(c.place);
        EXPECT_EQ(Focused(*display), c.focused) << c.cars << " cars, place " << c.place;
        for (int32_t i = 0; i < c.cars; ++i) {
            const bool kept = std::find(c.focused.begin(), c.focused.end(), i) != c.focused.end();
            EXPECT_EQ(display->GetRecord(i)->installed, kept) << c.cars << " cars, record " << i;
        }
    }
}

TEST_F(RoomCarDisplayTest, EmptyRecordsAreSkippedByTheFocusAndTheCarCount) {
    auto display = Filled({101, -1, 102, -1});
    EXPECT_EQ(display->GetCarCount(), 2);
    EXPECT_EQ(display->GetPlaceOfCar(0), 0);
    EXPECT_EQ(display->GetPlaceOfCar(1), 2);
    EXPECT_EQ(display->GetPlaceOfCar(2), 0);  // fewer cars
    EXPECT_TRUE(display->IsRecordUsed(0));
    EXPECT_FALSE(display->IsRecordUsed(1));
    EXPECT_FALSE(display->IsRecordUsed(4));
    display->Focus(2);
    EXPECT_EQ(Focused(*display), (std::vector<int32_t>{2, 0}));
}

// A known position becomes "to apply" while the car is not built; records not installed keep theirs.
TEST_F(RoomCarDisplayTest, AKnownPositionWaitsForItsCar) {
    auto display = Filled({101, 102});
    qvMathMatrix m;
    qvMathMat44Identity(m);
    m.row[3] = qvMathVec(3.0f, 0.0f, 1.0f, 1.0f);
    display->SetPlacement(0, m);
    display->SetPlacement(1, m);
    display->SetPlacement(2, m);  // past the count: ignored
    EXPECT_EQ(display->GetRecord(0)->posState, POS_KNOW);
    display->ApplyPositions();
    EXPECT_EQ(display->GetRecord(0)->posState, POS_KNOW) << "not installed yet";
    display->Activate(0);
    EXPECT_TRUE(display->IsActive());
    EXPECT_EQ(display->GetRecord(0)->posState, POS_TO_APPLY);
    EXPECT_EQ(display->GetRecord(1)->posState, POS_TO_APPLY);
    EXPECT_FLOAT_EQ(display->GetRecord(0)->matrix.row[3].x, 3.0f);
    for (int i = 0; i < 3; ++i) {
        display->Update(0.1f);
    }
    EXPECT_EQ(display->GetRecord(0)->posState, POS_TO_APPLY) << "no car was built";
    EXPECT_EQ(display->GetCar(0), nullptr);
}

TEST_F(RoomCarDisplayTest, AFullOrActiveDisplayIgnoresAdditions) {
    auto display = std::make_unique<RoomCarDisplay>();
    for (int32_t i = 0; i < kRoomCarCapacity + 3; ++i) {
        display->AddCar(100 + i);
    }
    EXPECT_EQ(display->GetCount(), kRoomCarCapacity);
    EXPECT_EQ(display->GetRecord(kRoomCarCapacity - 1)->carId, 100 + kRoomCarCapacity - 1);
    auto empty = std::make_unique<RoomCarDisplay>();
    empty->Activate(0);  // an empty display becomes active too
    empty->AddCar(101);
    EXPECT_EQ(empty->GetCount(), 0);
    empty->Clear();
    EXPECT_FALSE(empty->IsActive());
    empty->AddCar(101);  // cleared: filled again
    EXPECT_EQ(empty->GetCount(), 1);
    EXPECT_EQ(empty->GetRecord(0)->carId, 101);
    EXPECT_EQ(empty->GetRecord(0)->resState, LowResLoaded);
}

// Without a live car an interior request waits in HiResToLoad; a release without a car changes nothing.
TEST_F(RoomCarDisplayTest, InteriorRequestsWaitForTheCar) {
    auto display = Filled({101, 102});
    display->Activate(0);
    display->RequestHiRes(1);
    EXPECT_EQ(display->GetRecord(1)->resState, HiResToLoad);
    display->ReleaseHiRes(1);
    EXPECT_EQ(display->GetRecord(1)->resState, HiResToLoad);
    EXPECT_FALSE(display->IsAnyUnloading());
    display->RequestHiRes(7);  // past the count: nothing
    display->Clear();
    EXPECT_EQ(display->GetCount(), 0);
    EXPECT_EQ(Focused(*display), std::vector<int32_t>{});
}

TEST_F(RoomCarDisplayTest, TheModelFlagIsRemembered) {
    RoomCarDisplay display;
    display.SetAllSlotsFlag(true);
    EXPECT_TRUE(display.GetModelFlag());
    display.SetAllSlotsFlag(false);
    EXPECT_FALSE(display.GetModelFlag());
}

}  // namespace
