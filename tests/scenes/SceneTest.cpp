// The interior scene base over a generated room: its load states, where the room stands by mode, the
// indoor level of detail and its restoring, the place accessors, the sea under the room, a refused room.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>

#include "../support/TestLog.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "effects/MngOcean.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "interiorwriter/InteriorWriter.h"
#include "nullrender/NullRenderLibrary.h"
#include "render/GSRender.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCDescriptions.h"
#include "scenaric/ShopData.h"
#include "scenes/Scene.h"
#include "world/CSpot.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

class SceneApplication : public GApplication {
public:
    SceneApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// The camera service as built, holding no camera.
void ResetCameraService() {
    GSCamera& s = GetCameraService();
    s.Term();
    s.~GSCamera();
    new (&s) GSCamera();
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSCBankList().Clear();
        render.emplace();
        ASSERT_TRUE(render->ready);
        std::string error;
        ASSERT_TRUE(BuildInteriorBank(SampleInteriorRoom("GOUSE_1"), &image, &error)) << error;
        GetRenderService().fovVsLodFactor = 0.8f;
        CSpotTable::Clear();
        app.currentModeId = 1;
    }
    void TearDown() override {
        scene.reset();
        CSpotTable::Clear();
        GetSCBankList().Clear();
        GetRenderService().fovVsLodFactor = 1.0f;
        MngOcean::Current() = nullptr;
        render.reset();
    }
    // One house, "HOUSE_1" at (310, 4, 520), the current spot.
    static void InstallHouse() {
        SpotSpec house;
        house.name = "HOUSE_1";
        house.bankName = "HOUSE_1";
        house.type = kSpotHouse;
        house.x = 310.0f;
        house.y = 4.0f;
        house.z = 520.0f;
        ByteBuffer table;
        ASSERT_TRUE(BuildSpotTable({house}, table));
        ASSERT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
        CSpotTable::SetCurrentIndex(0);
    }
    Scene& Make() {
        scene.emplace();
        return *scene;
    }
    std::optional<NullRenderLibrary> render;
    SceneApplication app;
    ByteBuffer image;
    std::optional<Scene> scene;
};

TEST_F(SceneTest, ALoadedRoomGoesThroughItsLoadStatesAndUnloads) {
    Scene& room = Make();
    room.Load(image.data(), static_cast<uint32_t>(image.size()), false, false);
    EXPECT_TRUE(room.IsLoaded());
    EXPECT_EQ(room.GetLoadState(), kSceneInstallRequested);
    EXPECT_EQ(room.GetShopData(), nullptr);
    const int32_t expected[] = {kSceneWaitingResources, kSceneInstalled, kSceneReady, kSceneReady};
    for (int32_t state : expected) {
        room.Update();
        EXPECT_EQ(room.GetLoadState(), state);
    }
    ASSERT_NE(room.GetShopData(), nullptr);
    EXPECT_EQ(room.GetPlaceCount(), 3);
    EXPECT_STREQ(room.GetWeatherName(), "Garage");
    EXPECT_STREQ(room.GetMusicName(), "garage_loop");
    for (const char* marker : {"D_REFLECT", "CUBECAR", "CUBECARB", "D_OCEAN"}) {
        EXPECT_NE(room.FindInstance(marker), nullptr) << marker;
    }
    EXPECT_EQ(room.FindInstance("NOT_THERE"), nullptr);
    // A second load of a loaded room changes nothing.
    room.Load(image.data(), static_cast<uint32_t>(image.size()), true, false);
    EXPECT_EQ(room.GetLoadState(), kSceneReady);

    room.Unload();
    EXPECT_FALSE(room.IsLoaded());
    EXPECT_EQ(room.GetLoadState(), kSceneIdle);
    EXPECT_EQ(room.GetShopData(), nullptr);
    EXPECT_EQ(room.GetPlaceCount(), 0);
    room.Unload();  // unloading an unloaded room is harmless
    EXPECT_EQ(room.GetLoadState(), kSceneIdle);
    // And it loads again.
    room.Load(image.data(), static_cast<uint32_t>(image.size()), true, false);
    EXPECT_EQ(room.GetLoadState(), kSceneWaitingResources);
    EXPECT_NE(room.GetShopData(), nullptr);
}

// Rooms stand 50 lower in the garage (10), the dressing room (16) and previews; 16 is unrotated.
TEST_F(SceneTest, TheRoomStandsAtTheSpotLoweredByModeAndPreview) {
    InstallHouse();
    const struct {
        int32_t mode;
        bool preview;
        float y;
    } cases[] = {{1, false, 4.0f}, {10, false, -46.0f}, {16, false, -46.0f}, {11, true, -46.0f}, {11, false, 4.0f}};
    for (const auto& c : cases) {
        app.currentModeId = c.mode;
        Scene& room = Make();
        room.Load(image.data(), static_cast<uint32_t>(image.size()), true, c.preview);
        const qvMathVec at = room.GetSpotPosition();
        EXPECT_FLOAT_EQ(at.x, 310.0f) << c.mode;
        EXPECT_FLOAT_EQ(at.y, c.y) << c.mode << " " << c.preview;
        EXPECT_FLOAT_EQ(at.z, 520.0f) << c.mode;
        const qvMathMatrix m = room.GetRoomMatrix();
        EXPECT_FLOAT_EQ(m.row[3].y, c.y) << c.mode;
        qvMathMatrix place;
        ASSERT_TRUE(room.GetPlaceMatrix(0, place)) << c.mode;
        EXPECT_NEAR(place.row[3].x, 310.0f - 7.0f, 1e-3f) << c.mode;  // the place under the room's placement
        room.Unload();
    }
    CSpotTable::SetCurrentIndex(-1);
    Scene& none = Make();
    const qvMathVec origin = none.GetSpotPosition();
    EXPECT_FLOAT_EQ(origin.x + origin.y + origin.z, 0.0f);
    EXPECT_FLOAT_EQ(origin.w, 1.0f);
}

// "FovVsLodFactor" is 0.5 while a room is loaded, except in LIVING and previews, and comes back to the
// value the room found.
TEST_F(SceneTest, TheIndoorLevelOfDetailIsSetByModeAndRestored) {
    const struct {
        int32_t mode;
        bool preview;
        float whileLoaded;
    } cases[] = {{10, false, 0.5f}, {21, false, 0.5f}, {11, false, 0.8f}, {10, true, 0.8f}};
    for (const auto& c : cases) {
        app.currentModeId = c.mode;
        GetRenderService().fovVsLodFactor = 0.8f;
        Scene& room = Make();
        room.Load(image.data(), static_cast<uint32_t>(image.size()), true, c.preview);
        EXPECT_FLOAT_EQ(GetRenderService().fovVsLodFactor, c.whileLoaded) << c.mode;
        room.Unload();
        EXPECT_FLOAT_EQ(GetRenderService().fovVsLodFactor, 0.8f) << c.mode;
    }
}

TEST_F(SceneTest, PlaceAccessorsFallBackToPlaceZeroAndCameraMovesDoNothingPastTheCount) {
    Scene& room = Make();
    room.Load(image.data(), static_cast<uint32_t>(image.size()), true, false);
    for (int32_t index : {3, 4, -1}) {
        EXPECT_EQ(room.GetPlace(index), room.GetPlace(0)) << index;
        EXPECT_EQ(room.GetPlaceCamera(index), nullptr) << index;
    }
    EXPECT_NE(room.GetPlace(2), room.GetPlace(0));
    ResetCameraService();
    {
        ScopedLogCapture log(g_gameLibrary);  // no camera data file: the built-in cameras only
        ASSERT_TRUE(GetCameraService().Init(nullptr));
    }
    CCameraBase* camera = GetCameraService().FindCamera(nullptr, kSceneCameraId);
    ASSERT_NE(camera, nullptr);
    const qvMathVec before = camera->Eye;
    room.PlaceCamera(3);
    EXPECT_FLOAT_EQ(camera->Eye.x, before.x);
    room.PlaceCamera(1);
    EXPECT_NEAR(camera->Eye.x, -3.0f, 1e-3f);  // place 1's camera, 3 left of the car
    EXPECT_EQ(GetCameraService().GetCurrentCamera(), camera);
    // Under a moved world origin the eye stays where the place's camera stands in the world.
    CWorldOriginListenerTable& origin = GetWorldOriginListeners();
    origin.trackerActive = true;
    origin.origin = qvMathVec(1000.0f, 0.0f, 0.0f, 0.0f);
    room.PlaceCamera(1);
    origin.trackerActive = false;
    origin.origin = qvMathVec(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(camera->Eye.x, -3.0f, 1e-3f);
    EXPECT_NEAR(camera->EyeLocal.x, -1003.0f, 1e-3f);
    ResetCameraService();
}

// The room marked "D_OCEAN" lowers the sea below its floor; a sea already lower stays.
TEST_F(SceneTest, TheOceanMarkerNeverRaisesTheSea) {
    InstallHouse();
    app.currentModeId = 10;  // the room's floor at 4 - 50
    const struct {
        float sea;
        float after;
    } cases[] = {{-1.8f, -46.0f}, {-60.0f, -60.0f}};
    for (const auto& c : cases) {
        MngOcean ocean;
        ocean.seaHeight = c.sea;
        MngOcean::Current() = &ocean;
        Scene& room = Make();
        room.Load(image.data(), static_cast<uint32_t>(image.size()), true, false);
        EXPECT_NEAR(ocean.seaHeight, c.after, 1e-3f) << c.sea;
        room.Unload();
        scene.reset();
        MngOcean::Current() = nullptr;
    }
}

// A bank that is not a room goes through its states all the same and has no ShopData.
TEST_F(SceneTest, ARefusedBankReachesReadyWithoutShopData) {
    ByteBuffer broken = image;
    broken.resize(broken.size() / 3);
    ScopedLogCapture log(g_gameLibrary);
    Scene& room = Make();
    room.Load(broken.data(), static_cast<uint32_t>(broken.size()), false, false);
    for (int i = 0; i < 4; ++i) {
        room.Update();
    }
    EXPECT_EQ(room.GetLoadState(), kSceneReady);
    EXPECT_EQ(room.GetShopData(), nullptr);
    EXPECT_EQ(room.GetPlaceCount(), 0);
    EXPECT_EQ(room.GetPlace(0), nullptr);
    EXPECT_STREQ(room.GetWeatherName(), nullptr);
}

TEST(SceneBaseTest, ShowTwiceShowsOnceAndHideWithoutShowDoesNothing) {
    class Room : public SceneBase {
    public:
        Scene& GetScene() override { return scene; }
        Scene scene;
    } room;
    room.Hide();
    EXPECT_FALSE(room.shown);
    room.Show();
    room.Show();
    EXPECT_TRUE(room.shown);
    room.Hide();
    EXPECT_FALSE(room.shown);
}

}  // namespace
