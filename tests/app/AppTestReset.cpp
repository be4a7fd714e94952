// Every test of the application starts from the state a new process has: the game-wide records that
// the configuration scripts and the services fill are put back before each test, whichever test ran
// before it and however it ended. The libraries every test program links are reset by the runner's
// own listener (tests/support/TestRunnerReset.cpp).

#include <gtest/gtest.h>

#include "flash/GServiceFlash.h"
#include "player/CPlayerInput.h"
#include "player/GSDevice.h"
#include "camera/CameraControl.h"
#include "qvMath/qvCRand.h"
#include "physics/ForceFeedbackTuning.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/InputShaping.h"
#include "qvPhysVehicle/VehicleTuning.h"
#include "world/GSWeather.h"

namespace {

constexpr uint32_t kTestCRandSeed = 1;  // the C runtime's seed at program start

void ResetGameWideRecords() {
    GetActionDefinitions() = CActionDefinitions{};
    GetForceFeedbackTuning() = ForceFeedbackTuning{};
    GetInputShaping() = InputShaping{};
    HandlingTuning& handling = GetHandlingTuning();
    handling.car = VehicleTuning{};
    handling.bike = VehicleTuning{};
    handling.TargetCar();
    GetDrivingGlobals() = DrivingGlobals{};
    GetCameraControl() = CameraControl{};
    GetWeatherService().Reset();
    GetFlashService().descCount = 0;  // the game script adds its movies on every run  // the scripts fill its tables; a full table logs on the next run
    GSDevice::SetNavigationGate(nullptr);  // a test that installs the game's hooks leaves the gate behind
    qvCRandSeed(kTestCRandSeed);
}

class AppTestReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ResetGameWideRecords(); }
    void OnTestEnd(const ::testing::TestInfo&) override { ResetGameWideRecords(); }
};

// Registered before main: the listener list belongs to the one test program object.
const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new AppTestReset);
    return true;
}();

}  // namespace
