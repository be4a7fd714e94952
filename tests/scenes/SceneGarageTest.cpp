// The garage scene over a generated three-place room: pages of cars, the display rebuilt for a page,
// the fade of a page change, a preview without cars, the cars of a house.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "effects/MngFade.h"
#include "frame/GGameLibrary.h"
#include "interiorwriter/InteriorWriter.h"
#include "nullrender/NullRenderLibrary.h"
#include "player/CPlayerGarage.h"
#include "scenaric/SCBankList.h"
#include "scenes/SceneGarage.h"
#include "world/CSpot.h"

namespace {

// Fades are stepped in frames of a tenth of a second, as many as a fade of a few seconds needs.
constexpr float kFadeFrame = 0.1f;
constexpr int32_t kFadeFrames = 50;

class SceneGarageTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSCBankList().Clear();
        CSpotTable::Clear();
        render.emplace();
        ASSERT_TRUE(render->ready);
        std::string error;
        ASSERT_TRUE(BuildInteriorBank(SampleInteriorRoom("GPH_L3A"), &image, &error)) << error;
        for (int32_t i = 0; i < 7; ++i) {
            slots[i].SetCarBasic(101 + i);
        }
    }
    void TearDown() override {
        garage.reset();
        GetSCBankList().Clear();
        render.reset();
    }
    // The garage with `cars` cars, its room installed (the room's three places make pages of three).
    SceneGarage& Installed(int32_t cars, bool preview) {
        garage = std::make_unique<SceneGarage>();
        std::vector<const CPlayerCarSlot*> list;
        for (int32_t i = 0; i < cars; ++i) {
            list.push_back(&slots[i]);
        }
        garage->SetCars(list);
        garage->preview = preview;
        garage->scene.Load(image.data(), static_cast<uint32_t>(image.size()), false, preview);
        for (int i = 0; i < 4; ++i) {
            garage->Update(0.1f);
        }
        return *garage;
    }
    std::optional<NullRenderLibrary> render;
    ScopedLogCapture log{g_gameLibrary};  // the cars' banks never load here
    ByteBuffer image;
    CPlayerCarSlot slots[7];
    std::unique_ptr<SceneGarage> garage;
};

TEST_F(SceneGarageTest, PagesHoldAsManyCarsAsTheRoomHasPlaces) {
    SceneGarage& g = Installed(7, false);
    ASSERT_TRUE(g.installed);
    EXPECT_EQ(g.GetPageSize(), 3);
    const struct {
        int32_t car, page, place;
    } cases[] = {{0, 0, 0}, {2, 0, 2}, {3, 1, 0}, {4, 1, 1}, {6, 2, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(g.PageOf(c.car), c.page) << c.car;
        EXPECT_EQ(g.PlaceOf(c.car), c.place) << c.car;
    }
    // Page 0 shown on installation: cars 0 to 2 on the room's places 0 to 2.
    EXPECT_EQ(g.currentPage, 0);
    ASSERT_EQ(g.display.GetCount(), 3);
    EXPECT_EQ(g.display.GetRecord(1)->carId, 102);
    EXPECT_NE(g.display.GetRecord(1)->posState, POS_UKNOW);
    EXPECT_NEAR(g.display.GetRecord(1)->matrix.row[3].x, 0.0f, 1e-4f);  // the middle place
    EXPECT_NEAR(g.display.GetRecord(2)->matrix.row[3].x, 7.0f, 1e-4f);
    EXPECT_NE(g.display.cubeA, nullptr);
    EXPECT_NE(g.display.cubeB, nullptr);
}

// Car 4 from page 0: a fade out, then page 1 rebuilt as three empty records and cars 3 to 5, then a fade in.
TEST_F(SceneGarageTest, SelectingACarOnAnotherPageFadesOutRebuildsAndFadesIn) {
    SceneGarage& g = Installed(7, false);
    MngFade fade;
    g.fade = &fade;
    g.SelectCar(4);
    EXPECT_EQ(g.currentCar, 4);
    EXPECT_EQ(g.currentPage, 0) << "the page changes at the end of the fade out";
    EXPECT_TRUE(fade.flags & kMngFadeRunning);
    EXPECT_FALSE(fade.flags & kMngFadeIn);
    fade.Update(0.6f, 0.0f);  // a long frame moves the fade by a tenth of a second only
    EXPECT_EQ(g.currentPage, 0) << "the fade out still runs";
    for (int32_t frame = 0; frame < kFadeFrames && !(fade.flags & kMngFadeIn); ++frame) {
        fade.Update(kFadeFrame, 0.0f);
    }
    EXPECT_EQ(g.currentPage, 1);
    ASSERT_EQ(g.display.GetCount(), 6);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g.display.GetRecord(i)->carId, -1) << i;
    }
    EXPECT_EQ(g.display.GetRecord(3)->carId, 104);
    EXPECT_EQ(g.display.GetRecord(5)->carId, 106);
    EXPECT_NEAR(g.display.GetRecord(4)->matrix.row[3].x, 0.0f, 1e-4f);  // car 4 on place 1
    EXPECT_TRUE(fade.flags & kMngFadeRunning);
    EXPECT_TRUE(fade.flags & kMngFadeIn);
    // The same page: no fade.
    fade.flags = 0;
    g.SelectCar(5);
    EXPECT_EQ(fade.flags, 0u);
    EXPECT_EQ(g.currentCar, 5);
}

TEST_F(SceneGarageTest, APageBeyondTheLastCarShowsNothingNew) {
    SceneGarage& g = Installed(4, false);
    g.ShowPage(2);
    EXPECT_EQ(g.currentPage, 0);
    EXPECT_EQ(g.display.GetCount(), 3);
    g.ShowPage(1);  // the last page holds one car
    EXPECT_EQ(g.currentPage, 1);
    EXPECT_EQ(g.display.GetCount(), 4);
}

TEST_F(SceneGarageTest, APreviewGarageInstallsTheRoomWithoutCars) {
    SceneGarage& g = Installed(3, true);
    EXPECT_TRUE(g.installed);
    EXPECT_EQ(g.scene.GetPlaceCount(), 3);
    EXPECT_EQ(g.display.GetCount(), 0);
}

TEST(SceneGarageHouseTest, TheCarsOfAHouseComeInPlaceOrder) {
    auto garage = std::make_unique<CPlayerGarage>();
    const uint64_t house = 0x1234, other = 0x5678;
    const struct {
        int32_t place;
        uint64_t house;
        int32_t car;
    } cars[] = {{5, house, 105}, {2, house, 102}, {3, other, 103}, {9, house, 109}};
    for (const auto& c : cars) {
        garage->places[c.place].houseKey.Set64(c.house);
        garage->places[c.place].slot.SetCarBasic(c.car);
    }
    const std::vector<const CPlayerCarSlot*> list = SceneGarage::CarsOfHouse(*garage, house);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->GetVehicle(), 102);
    EXPECT_EQ(list[1]->GetVehicle(), 105);
    EXPECT_EQ(list[2]->GetVehicle(), 109);
}

}  // namespace
