// The living room and the realtor's office: their banks (the given name, else the default room under the
// data folder; an unreadable bank is refused with a log line) and the living room's opening view.

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "../support/TestLog.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "frame/GGameLibrary.h"
#include "scenes/SceneRooms.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(SceneRoomsTest, EachRoomReadsItsNamedBankElseItsDefault) {
    const struct {
        bool living;
        const char* name;
        const char* path;
    } cases[] = {{true, nullptr, "Interior/LPH_L3A.bnk"},
                 {false, nullptr, "Interior/ire_a.bnk"},
                 {true, "NoSuchFolder/Interior/LOUSE_1.bnk", "NoSuchFolder/Interior/LOUSE_1.bnk"}};
    for (const auto& c : cases) {
        SceneLiving living;
        SceneEstates estates;
        SceneRoom& room = c.living ? static_cast<SceneRoom&>(living) : static_cast<SceneRoom&>(estates);
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_FALSE(room.LoadBank(c.name)) << c.path;  // no sample data here
        EXPECT_TRUE(EndsWith(room.GetBankPath(), c.path)) << room.GetBankPath();
        EXPECT_TRUE(log.channel.Contains("could not be read")) << c.path;
        EXPECT_FALSE(room.GetScene().IsLoaded());
    }
}

TEST(SceneRoomsTest, TheLivingRoomOpensOnItsFixedView) {
    GSCamera& cameras = GetCameraService();
    const auto reset = [&cameras] {
        cameras.Term();
        cameras.~GSCamera();
        new (&cameras) GSCamera();
    };
    reset();
    {
        ScopedLogCapture log(g_gameLibrary);
        ASSERT_TRUE(cameras.Init(nullptr));
    }
    CCameraBase* camera = cameras.FindCamera(nullptr, kSceneLivingCameraId);
    ASSERT_NE(camera, nullptr);
    SceneLiving living;
    living.Show();
    EXPECT_TRUE(living.shown);
    EXPECT_FLOAT_EQ(camera->Eye.x + camera->Eye.y + camera->Eye.z, 0.0f);
    EXPECT_FLOAT_EQ(camera->Target.x, 9.0f);
    EXPECT_FLOAT_EQ(camera->Target.y, 2.0f);
    EXPECT_FLOAT_EQ(camera->Target.z, -8.0f);
    EXPECT_FLOAT_EQ(camera->NearPlane, 0.5f);
    EXPECT_FLOAT_EQ(camera->FarPlane, 10000.0f);
    SceneEstates estates;
    const qvMathVec before = camera->Target;
    estates.Show();  // the office's view is its scene's own
    EXPECT_FLOAT_EQ(camera->Target.x, before.x);
    reset();
}

}  // namespace
