// The game connects the streaming debug menu's car switch to the vehicle display models and the
// advertising service to the "nopub" switch and the current camera.

#include <gtest/gtest.h>

#include <cstring>

#include "app/CCommandLine.h"
#include "app/GServiceHooks.h"
#include "camera/GSCamera.h"
#include "cars/GServiceCarDisplay.h"
#include "effects/GServicePub.h"
#include "world/StreamingDebugMenu.h"

namespace {

class GameDebugAndPubHooks : public ::testing::Test {
protected:
    void SetUp() override { InstallServiceHooks(); }
    void TearDown() override {
        SetVisible(1);
    }
    static void SetVisible(uint8_t value) {
        GServiceCarDisplay& display = GetCarDisplayService();
        for (int32_t i = 0; i < kCarModelPoolSize; ++i) {
            display.carModels[i].visible = value;
            display.bikeModels[i].visible = value;
            display.trafficModels[i].visible = value;
        }
    }
    static int CountVisible() {
        const GServiceCarDisplay& display = GetCarDisplayService();
        int n = 0;
        for (int32_t i = 0; i < kCarModelPoolSize; ++i) {
            n += display.carModels[i].visible + display.bikeModels[i].visible + display.trafficModels[i].visible;
        }
        return n;
    }
};

TEST_F(GameDebugAndPubHooks, TheCarSwitchSetsTheDrawByteOfEveryVehicleModel) {
    auto setDrawn = GetStreamingDebug().hooks.setVehiclesDrawn;
    ASSERT_NE(setDrawn, nullptr);
    setDrawn(false);
    EXPECT_EQ(CountVisible(), 0);
    setDrawn(true);
    EXPECT_EQ(CountVisible(), 3 * kCarModelPoolSize);
}

TEST_F(GameDebugAndPubHooks, AdvertisingReadsTheNoPubSwitchAndTheCurrentCamera) {
    GServicePub& pub = GetPubService();
    ASSERT_NE(pub.noAdvertising, nullptr);
    ASSERT_NE(pub.currentCamera, nullptr);
    CCommandLine* const global = g_commandLine;  // the program's, published before the tests run
    {
        CCommandLine line;
        EXPECT_FALSE(pub.noAdvertising());
        line.noAdvertising = true;
        EXPECT_TRUE(pub.noAdvertising());
    }
    EXPECT_FALSE(pub.noAdvertising()) << "no command line: advertising on";
    g_commandLine = global;
    // The billboards measure a copy of the current camera, taken under the physics lock.
    CCameraBase camera;
    camera.SetFromEyeTarget(qvMathVec{1.0f, 2.0f, 3.0f, 1.0f}, qvMathVec{1.0f, 2.0f, 13.0f, 1.0f});
    GetCameraService().SetCurrentCamera(&camera);
    const qvRenderCamera* seen = pub.currentCamera();
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(seen, &camera);
    EXPECT_EQ(memcmp(&seen->view, &camera.view, sizeof camera.view), 0);
    GetCameraService().SetCurrentCamera(nullptr);
    EXPECT_EQ(pub.currentCamera(), nullptr);
}

}  // namespace
