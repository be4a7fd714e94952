// The physics debug page in the running game on OpenGL (offscreen driver): with the debug batches made
// (what "PHYSICSDEBUGINFO 1" asks; the game's own script keeps it 0), a test service switches the page
// on with its bodies and the camera report, creates the player's car with its physics, holds it in the
// air and looks at it. The page draws the car's body into "Phys", which goes into the world pass and,
// highlighted by the report, onto the presented picture; the report names the car as the player's. At
// the end the service's Term takes its batches back from the renderer's lists before freeing them.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "qvDebug/qvDebug.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"
#include "world/CWorldPosTracker.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 400;
constexpr uint32_t kPresentedBeforeLook = 5;
constexpr int32_t kFallbackCar = 999;
const qvMathVec kCarAt{10.0f, 40.0f, 20.0f, 1.0f};  // world coordinates, in the air
const qvMathVec kEyeOffset{0.0f, 2.0f, -8.0f, 0.0f};
const float kClearBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

std::vector<std::string>& PrintedLines() {
    static std::vector<std::string> lines;
    return lines;
}

qvDebugTextFn g_gameText = nullptr;

// Keeps every debug line and hands it on to the game's own printer.
int RecordAndPrint(qvDebug& library, int32_t* x, int32_t* y, uint32_t* colour, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char text[512];
    vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    PrintedLines().push_back(text);
    return g_gameText ? g_gameText(library, x, y, colour, format, args) : 0;
}

bool Printed(const char* text) {
    for (const std::string& line : PrintedLines()) {
        if (line == text) {
            return true;
        }
    }
    return false;
}

qvMathVec Shifted(const qvMathVec& world) {
    const qvMathVec o = CWorldPosTracker::GetOrigin();
    return {world.x - o.x, world.y - o.y, world.z - o.z, 1.0f};
}

class PhysicsPageWatchingService : public GService {
public:
    const char* GetName() override { return "Test : Physics page watching"; }

    bool Init(GApplication* app) override {
        GServicePhysics& physics = GetPhysicsService();
        physics.debugInfo = true;
        batchesMade = physics.InitDebugRender();
        // The game's printer is in place by now: the recorder goes in front of it.
        qvDebug& text = qvDebugGetLibrary();
        g_gameText = text.textCallback;
        text.textCallback = &RecordAndPrint;
        return GService::Init(app);
    }

    void Term() override {
        qvDebugGetLibrary().textCallback = g_gameText;
        GService::Term();
    }

    void Update(float, float) override {
        ++updates;
        GServicePhysics& physics = GetPhysicsService();
        if (!car && !tried) {
            tried = true;
            GetRenderService().SetClearColour(kClearBlack);
            CarCreateRequest request;
            request.transform = CarIdentityMatrix();
            request.transform.row[3] = Shifted(kCarAt);
            request.hasTransform = 1;
            car = GetCarStateService().CreateCar(kFallbackCar, -1, -1, 0, false, kCarLoadNoSound, true, &request,
                                                 kCarCreatePlayer, -1, true);
            physics.debugPageOn = 1;
            physics.collisionReportOn = 1;
            physics.featureFlags = 0x2;
        }
        vehicle = car ? car->phys.physVehicle : nullptr;
        if (vehicle) {
            qvMathMatrix m = CarIdentityMatrix();
            m.row[3] = Shifted(kCarAt);
            vehicle->SetTransformLocked(m, 1);
            Look();
        }
        if (done && frame.pixels.empty()) {
            frame.Read();
        }
        if (done || updates >= kUpdatesAtMost) {
            End();
            GameModeSetQuitRequested(true);
        }
    }

    // The camera service's camera (the report's line of sight) and the world pass's, from behind the car.
    void Look() {
        GSCamera& cameras = GetCameraService();
        cameras.Frozen = true;
        const qvMathVec eye{kCarAt.x + kEyeOffset.x, kCarAt.y + kEyeOffset.y, kCarAt.z + kEyeOffset.z, 1.0f};
        if (CCameraBase* current = cameras.GetCurrentCamera()) {
            current->Eye = eye;
            current->Target = kCarAt;
            hasCamera = true;
        }
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        camera.SetFromEyeTarget(Shifted(eye), Shifted(kCarAt));
        GetRenderService().SetCurrentCamera(camera);
    }

    // After the physics service's draw (this service comes last): "Phys" in the world pass.
    void Draw() override {
        const GServicePhysics& physics = GetPhysicsService();
        if (done || !vehicle || !physics.debugBatch) {
            return;
        }
        const uint32_t presented = qvRenderGetLibrary().framesPresented;
        if (firstSeen == 0) {
            firstSeen = presented + 1;
            return;
        }
        const qvRenderNodeList& frame = GetRenderService().Scene(kPassNear)->listSet->lists[kRenderListFrameBatches];
        batchPosted = frame.Find(physics.debugBatch) != nullptr;
        batchVertices = physics.debugBatch->VerticesUsed();
        done = presented >= firstSeen + kPresentedBeforeLook;
    }

    void End() {
        GServicePhysics& physics = GetPhysicsService();
        physics.debugPageOn = 0;
        physics.collisionReportOn = 0;
        physics.featureFlags = 0x200;
        GetCameraService().Frozen = false;
        if (car) {
            GetCarStateService().ReleaseCarStateEx(car, false, false);
            car = nullptr;
            vehicle = nullptr;
        }
    }

    CarState* car = nullptr;
    qvPhysVehicle* vehicle = nullptr;
    PresentedFrame frame;
    int32_t updates = 0;
    uint32_t firstSeen = 0;
    int32_t batchVertices = 0;
    bool batchesMade = false;
    bool tried = false;
    bool hasCamera = false;
    bool batchPosted = false;
    bool done = false;
};

class PhysicsPageGame : public GGameApplication {
public:
    PhysicsPageGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    PhysicsPageWatchingService watching;
};

using RunningPhysicsDebugPageTest = SampleGameFixture;

TEST_F(RunningPhysicsDebugPageTest, TheCarsWireframeIsDrawnAndTheReportNamesThePlayersCar) {
    PrintedLines().clear();
    const bool savedInfo = GetPhysicsService().debugInfo;
    {
        PhysicsPageGame game;
        game.forcedModeId = GAME_MODE_AITRAINER;
        game.Run();
        ASSERT_FALSE(game.StartFailed());
        ASSERT_FALSE(game.DeviceUnusable());
        const PhysicsPageWatchingService& seen = game.watching;
        EXPECT_TRUE(seen.batchesMade);
        ASSERT_TRUE(seen.tried);
        ASSERT_TRUE(seen.done) << "the page was never drawn over enough frames (a car with physics: "
                               << (seen.firstSeen > 0) << ")";
        EXPECT_TRUE(seen.hasCamera);
        EXPECT_TRUE(seen.batchPosted) << "\"Phys\" is not in the world pass";
        EXPECT_GT(seen.batchVertices, 0) << "the car's body was not drawn";
        EXPECT_TRUE(Printed("Col is a Car"));
        EXPECT_TRUE(Printed("Car driven from Player"));
        EXPECT_FALSE(Printed("Unkown col"));
        ASSERT_FALSE(seen.frame.pixels.empty()) << "the presented frame could not be read";
        // The report's highlight of the car's body: (127, 127, 0).
        int32_t highlight = 0;
        for (size_t i = 0; i < seen.frame.pixels.size(); i += 4) {
            const uint8_t* p = &seen.frame.pixels[i];
            highlight += p[2] > 100 && p[2] < 160 && p[1] > 100 && p[1] < 160 && p[0] < 40 ? 1 : 0;
        }
        EXPECT_GT(highlight, 20) << "no highlighted wireframe on the presented picture";
    }
    // The game's Term took the batches back and freed them.
    EXPECT_EQ(GetPhysicsService().debugBatch, nullptr);
    EXPECT_EQ(GetPhysicsService().debugBatch2D, nullptr);
    GetPhysicsService().debugInfo = savedInfo;
    PrintedLines().clear();
}

}  // namespace
