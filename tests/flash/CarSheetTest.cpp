// The car information sheet: its ratings, the odometer, the price, the upgrade sheet's "_upg" names and
// the rating gauges read back from the movie.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../qvFlash/FlashTestHost.h"
#include "data/GServiceDatabase.h"
#include "flash/CarSheet.h"
#include "player/CPlayerGarage.h"

namespace {

GDatabaseCarSheet SampleCar() {
    GDatabaseCarSheet car;
    car.vehicleId = 101;
    car.brandName = "Forge";
    car.groupText = "Car";
    car.basePrice = 25000.0f;
    car.power = 200;
    car.torque = 300;
    car.mass = 1500;
    car.topSpeed = 315;
    car.zeroTo100 = 5.625f;
    car.brakingDistance = 133.0f;
    car.handling = 72.0f;
    car.redLine = 7200;
    car.hasTyres = true;
    car.frontTyre[0] = 225, car.frontTyre[1] = 45, car.frontTyre[2] = 17;
    car.length = 4400, car.width = 1800, car.height = 1350;
    return car;
}

class CarSheetTest : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        GetDatabaseService().priceMode = 0;
        // The movie has the clips the gauge test looks for: a group with the frame labels C and B,
        // and the gauges g_speed and g_accel. There is no g_handling, which gives the case of a
        // missing gauge.
        movie = Load(std::string(kMovieHead) +
                     "sprite 20\n label C\n frame\n label B\n frame\nend\n"
                     "sprite 21\n frame\nend\n"
                     "sprite 22\n place 1 21 name=gauge\n frame\nend\n"
                     "sprite 23\n place 1 20 name=group\n place 2 22 name=g_speed\n place 3 22 name=g_accel\n"
                     " frame\nend\n"
                     "place 1 23 name=car_infos\nframe\n");
        ASSERT_NE(movie, nullptr);
    }
    void TearDown() override {
        GetDatabaseService().priceMode = 0;
        FlashTest::TearDown();
    }
    qvFlashHandle movie = nullptr;
};

TEST(CarSheetRatings, FollowTheirLinesAndStayWithinZeroToHundred) {
    struct Case {
        float (*rating)(float);
        float input;
        float expected;
    };
    // Each rating is a straight line cut off at 0 and 100. Acceleration runs from 9.0 s (0) to
    // 2.25 s (100), so 5.625 s gives (9 - 5.625) / 6.75 = 50 percent. Speed runs from 190 to 440,
    // so 315 gives 125 / 250 = 50 percent. For braking and acceleration the smaller figure is the
    // better one.
    const Case cases[] = {
        {CarAccelerationRating, 5.625f, 50.0f}, {CarAccelerationRating, 9.0f, 0.0f},
        {CarAccelerationRating, 2.25f, 100.0f}, {CarAccelerationRating, 1.0f, 100.0f},
        {CarAccelerationRating, 12.0f, 0.0f},   {CarSpeedRating, 440.0f, 100.0f},
        {CarSpeedRating, 190.0f, 0.0f},         {CarSpeedRating, 150.0f, 0.0f},
        {CarSpeedRating, 315.0f, 50.0f},        {CarBrakingRating, 170.0f, 0.0f},
        {CarBrakingRating, 133.0f, 50.0f},      {CarBrakingRating, 20.0f, 100.0f},
        {CarHandlingRating, 120.0f, 100.0f},    {CarHandlingRating, -3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.rating(c.input), c.expected, 1e-3f) << c.input;
    }
}

TEST(CarSheetPrice, ZeroShowsDashesAndLargePricesAreTenfoldUnlessThePriceModeIsOne) {
    char text[32];
    FormatSheetPrice(text, sizeof text, 0.0f, 0);
    EXPECT_STREQ(text, "--");
    // The two amounts next to each other show where the tenfold display starts: 99,999 is shown as
    // it is, 100,000 as 1,000,000. Price mode 1 leaves the larger amount alone as well.
    FormatSheetPrice(text, sizeof text, 99999.0f, 0);
    EXPECT_STREQ(text, "99,999");
    FormatSheetPrice(text, sizeof text, 100000.0f, 0);
    EXPECT_STREQ(text, "1,000,000");
    FormatSheetPrice(text, sizeof text, 100000.0f, 1);
    EXPECT_STREQ(text, "100,000");
}

TEST_F(CarSheetTest, TheCurrentSheetWritesTheOdometerFiguresAndRatings) {
    CPlayerCarSlot slot;
    // The kilometres are cut, not rounded: 12345.67 shows 12345 and the separate digit 6, where
    // rounding would give 7.
    slot.mileage = 12345.67f;
    const GDatabaseCarSheet car = SampleCar();
    // The owner holds the movie, the garage slot with the mileage, the upgrade level and the
    // upgrade figures. The final flag chooses between the plain names and those ending in "_upg".
    UpdateCarSheet(CarSheetOwner{movie, &slot, 2, nullptr}, &car, false);
    EXPECT_EQ(Var(movie, "/:Km_m"), "00012345");
    EXPECT_EQ(Var(movie, "/:Centaine_m"), "6");
    EXPECT_EQ(Var(movie, "/:Km_i"), "00007672");
    EXPECT_EQ(Var(movie, "/:cur_group"), "Car");
    EXPECT_EQ(Var(movie, "/:carBrand"), "Forge");
    EXPECT_EQ(Var(movie, "/:cur_upgrade"), "2");
    EXPECT_EQ(Var(movie, "/:state_Vehicle"), "");
    EXPECT_EQ(Var(movie, "/:IsWindows"), "1");
    EXPECT_EQ(Var(movie, "/:cur_tires_dim_f"), "225/45/17");
    EXPECT_EQ(Var(movie, "/:cur_q_mile_m"), "");  // not measured
    EXPECT_EQ(Var(movie, "/:l_dim_01"), "4400 mm\n1800 mm\n1350mn");
    EXPECT_EQ(Var(movie, "/:cur_accel"), "50");
    EXPECT_EQ(Var(movie, "/:cur_speed"), "50");
    EXPECT_EQ(Var(movie, "/:cur_handling"), "72");
    EXPECT_EQ(Var(movie, "/:cur_braking"), "50");
    EXPECT_EQ(Var(movie, "/:cur_accel_upg"), "<none>");  // the upgrade sheet's names stay untouched
}

TEST_F(CarSheetTest, TheUpgradeSheetScalesItsFiguresUnderTheUpgradeNames) {
    const GDatabaseCarSheet car = SampleCar();
    CarSheetUpgrade upgrade;
    // Stages count from 1 and the stage arrays from 0, so stage 2 reads index 1.
    upgrade.stage = 2;
    upgrade.massPercent = -10.0f;
    upgrade.powerPercent = 50.0f;
    upgrade.speedPercent = 100.0f;
    upgrade.stageZeroTo100[1] = 2.25f;
    upgrade.stageHandling[1] = 90.0f;
    // Percentages are added to the base figure: 1500 less 10 percent is 1350, and 200 plus 50
    // percent is 300. The top speed doubles to 630, past the end of its line at 440, so its rating
    // stops at 100. Acceleration and handling come from the stage's own figures, 2.25 s and 90.
    // Without a slot there is no mileage to write.
    UpdateCarSheet(CarSheetOwner{movie, nullptr, 0, &upgrade}, &car, true);
    EXPECT_EQ(Var(movie, "/:cur_group_upg"), "Car");
    // The number and the space after it are compared; the unit text that follows is left open.
    EXPECT_EQ(Var(movie, "/:cur_weight_m_upg").substr(0, 5), "1350 ");
    EXPECT_EQ(Var(movie, "/:cur_power_m_upg").substr(0, 4), "300 ");
    EXPECT_EQ(Var(movie, "/:cur_accel_upg"), "100");
    EXPECT_EQ(Var(movie, "/:cur_speed_upg"), "100");
    EXPECT_EQ(Var(movie, "/:cur_handling_upg"), "90");
    EXPECT_EQ(Var(movie, "/:cur_accel"), "<none>");  // the current sheet stays as it was
    EXPECT_EQ(Var(movie, "/:Km_m"), "<none>");
}

TEST_F(CarSheetTest, SpecialVehiclesGetZeroRatingsAndNoRecordKeepsOnlyTheUpgradeLevel) {
    // The other figures are still those of the sample car, which would rate 50 and 72, so the
    // zeros come from the vehicle id alone.
    for (int32_t id : {999, 666}) {
        GDatabaseCarSheet car = SampleCar();
        car.vehicleId = id;
        UpdateCarSheet(CarSheetOwner{movie, nullptr, -1, nullptr}, &car, false);
        for (const char* rating : {"/:cur_accel", "/:cur_speed", "/:cur_handling", "/:cur_braking"}) {
            EXPECT_EQ(Var(movie, rating), "0") << id << rating;
        }
        EXPECT_EQ(Var(movie, "/:cur_upgrade"), "0");  // unset
    }
    // A value planted beforehand shows that a call without a record leaves the sheet's other texts
    // alone instead of clearing them.
    qvFlashSetVariableString(movie, "/:cur_weight_m", "kept");
    UpdateCarSheet(CarSheetOwner{movie, nullptr, 3, nullptr}, nullptr, false);
    EXPECT_EQ(Var(movie, "/:cur_upgrade"), "3");
    EXPECT_EQ(Var(movie, "/:cur_weight_m"), "kept");
}

TEST_F(CarSheetTest, RatingGaugesReadTheRatingsBackAndSkipMissingGauges) {
    qvFlashSetVariableInt(movie, "/:cur_speed", 40);
    qvFlashSetVariableInt(movie, "/:cur_accel", 75);
    // The handling rating is set although the movie has no gauge for it, so the missing clip is
    // the reason nothing is written under g_handling.
    qvFlashSetVariableInt(movie, "/:cur_handling", 60);
    // The ratings are read from the movie's own variables, so they have to be written before this
    // call. Each gauge found gets its rating twice: as a clip property, 40 for a rating of 40, and
    // as the text variable "value".
    ShowRatingGauges(movie, "/car_infos", "B");
    qvFlashClipHandle clip;
    ASSERT_TRUE(qvFlashGetTarget(&clip, movie, "/car_infos/g_speed/gauge"));
    EXPECT_NEAR(qvFlashClipGetProperty(clip, 2), 40.0f, 0.01f);
    ASSERT_TRUE(qvFlashGetTarget(&clip, movie, "/car_infos/g_accel/gauge"));
    EXPECT_NEAR(qvFlashClipGetProperty(clip, 2), 75.0f, 0.01f);
    EXPECT_EQ(Var(movie, "/car_infos/g_accel/:value"), "75");
    EXPECT_EQ(Var(movie, "/car_infos/g_handling/:value"), "<none>");  // no such gauge
    ASSERT_TRUE(qvFlashGetTarget(&clip, movie, "/car_infos/group"));
    EXPECT_EQ(qvFlashClipGetFrameProperty(clip, 4), 2);  // the group's label "B", stopped
}

}  // namespace
