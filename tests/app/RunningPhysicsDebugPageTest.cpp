// The physics debug page in the running game on OpenGL (offscreen driver): the game's script, named on
// the command line, says "PHYSICSDEBUGINFO = 1", so the physics service makes its debug batches at
// Init. In free ride a test service lets the player's car land on the start road, looks at it from
// behind and above, and switches the page on with the world's bodies and the camera report. The page
// draws the road meshes (grey) and the car (highlighted by the report) into "Phys", which goes into
// the world pass and onto the presented picture; the report names the car as the player's. At the end
// the service's Term takes its batches back from the renderer's lists before freeing them.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "modes/GMWorld.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "qvDebug/qvDebug.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "world/CWorldPosTracker.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

#ifndef MRV_GAME_SCRIPT
#error "MRV_GAME_SCRIPT names the game's own script (set by tests/app/CMakeLists.txt)"
#endif

namespace {

constexpr int32_t kUpdatesAtMost = 1500;
constexpr uint64_t kSettleSteps = 150;         // physics steps for the car to land on the road
constexpr uint32_t kPresentedBeforeLook = 5;   // frames drawn before a picture is read
const qvMathVec kEyeOffset{0.0f, 5.0f, -9.0f, 0.0f};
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

// The car's place in world coordinates, as the physics step left it.
qvMathVec CarPosition(const CarState& car) {
    qvSysMutexLock hold(GetPhysicsService().lock);
    const qvMathVec o = CWorldPosTracker::GetOrigin();
    const qvMathVec& p = car.phys.motionMatrix.row[3];
    return qvMathVec{p.x + o.x, p.y + o.y, p.z + o.z, 1.0f};
}

// Pixels of a colour the page draws with (127 on the channels it lights, near 0 on the others).
int32_t CountPageColour(const PresentedFrame& frame, bool blue) {
    int32_t n = 0;
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
        const uint8_t* p = &frame.pixels[i];
        const bool redGreen = p[2] > 110 && p[2] < 145 && p[1] > 110 && p[1] < 145;
        n += redGreen && (blue ? p[0] > 110 && p[0] < 145 : p[0] < 40) ? 1 : 0;
    }
    return n;
}

// The game's script with the debug batches asked for, beside the test's per-user folder.
std::string WriteDebugInfoScript() {
    std::ifstream in(MRV_GAME_SCRIPT, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    const std::string off = "PHYSICSDEBUGINFO = 0";
    const size_t at = script.find(off);
    if (at == std::string::npos) {
        return {};
    }
    script.replace(at, off.size(), "PHYSICSDEBUGINFO = 1");
    const char* home = getenv("XDG_DATA_HOME");
    const std::filesystem::path path =
        std::filesystem::absolute(std::string(home && home[0] ? home : "testhome")) / "GamePhysicsDebug.ini";
    std::ofstream(path, std::ios::binary) << script;
    return path.string();
}

class PhysicsPageWatchingService : public GService {
public:
    const char* GetName() override { return "Test : Physics page watching"; }

    bool Init(GApplication* app) override {
        // The physics service came before: its batches are made by now when the script asked.
        batchesMade = GetPhysicsService().debugBatch != nullptr && GetPhysicsService().debugBatch2D != nullptr;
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
        if (updates == 1) {
            GetRenderService().SetClearColour(kClearBlack);
        }
        CarState* car = GMWorld::PlayerCar();
        const uint64_t steps = GetPhysicsService().timing.stepCount.load();
        if (car && car->phys.physVehicle) {
            carFirstStep = carFirstStep ? carFirstStep : steps + 1;
            if (!settled && steps + 1 >= carFirstStep + kSettleSteps) {
                settled = true;
                carAt = CarPosition(*car);
            }
        }
        if (settled) {
            Look();
        }
        if (lookAt != 0 && qvRenderGetLibrary().framesPresented >= lookAt) {
            lookAt = 0;
            if (!pageOn) {
                before.Read();
                SwitchPage(true);
                lookAt = qvRenderGetLibrary().framesPresented + kPresentedBeforeLook;
            } else {
                after.Read();
                done = true;
            }
        }
        if (done || updates >= kUpdatesAtMost) {
            SwitchPage(false);
            SetCamerasFrozen(false);
            GameModeSetQuitRequested(true);
        }
    }

    // The camera service's camera (the report's line of sight) and the world pass's, behind the car.
    void Look() {
        GSCamera& cameras = GetCameraService();
        SetCamerasFrozen(true);
        const qvMathVec eye{carAt.x + kEyeOffset.x, carAt.y + kEyeOffset.y, carAt.z + kEyeOffset.z, 1.0f};
        {
            qvSysMutexLock hold(GetPhysicsService().lock);
            if (CCameraBase* current = cameras.GetCurrentCamera()) {
                current->Eye = eye;
                current->Target = carAt;
                hasCamera = true;
            }
        }
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        camera.SetFromEyeTarget(Shifted(eye), Shifted(carAt));
        GetRenderService().SetCurrentCamera(camera);
        if (!looking) {
            looking = true;
            lookAt = qvRenderGetLibrary().framesPresented + kPresentedBeforeLook;
        }
    }

    void SwitchPage(bool on) {
        GServicePhysics& physics = GetPhysicsService();
        qvSysMutexLock hold(physics.lock);  // the physics step reads the flags
        pageOn = on;
        physics.debugPageOn = on ? 1 : 0;
        physics.collisionReportOn = on ? 1 : 0;
        physics.featureFlags = on ? 0x2 : 0x200;
    }

    // After the physics service's draw (this service comes last): "Phys" in the world pass.
    void Draw() override {
        const GServicePhysics& physics = GetPhysicsService();
        if (!pageOn || done || !physics.debugBatch) {
            return;
        }
        const qvRenderNodeList& frame = GetRenderService().Scene(kPassNear)->listSet->lists[kRenderListFrameBatches];
        batchPosted = frame.Find(physics.debugBatch) != nullptr;
        batchVertices = physics.debugBatch->VerticesUsed();
    }

    PresentedFrame before;  // the page off
    PresentedFrame after;   // the page on
    qvMathVec carAt;
    int32_t updates = 0;
    uint64_t carFirstStep = 0;  // the physics step count when the car was first seen, plus one
    uint32_t lookAt = 0;
    int32_t batchVertices = 0;
    bool batchesMade = false;
    bool settled = false;
    bool looking = false;
    bool pageOn = false;
    bool hasCamera = false;
    bool batchPosted = false;
    bool done = false;
};

class PhysicsPageGame : public GGameApplication {
public:
    explicit PhysicsPageGame(const GApplicationDesc& desc) : GGameApplication(desc) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    PhysicsPageWatchingService watching;
};

using RunningPhysicsDebugPageTest = SamplePictureFixture;

TEST_F(RunningPhysicsDebugPageTest, TheRoadMeshesAndTheCarAreDrawnAndTheReportNamesThePlayersCar) {
    PrintedLines().clear();
    std::string script = WriteDebugInfoScript();
    ASSERT_FALSE(script.empty()) << "the game's script no longer says PHYSICSDEBUGINFO = 0";
    std::string option = "-game";
    char* words[] = {option.data(), script.data()};
    GApplicationDesc desc;
    desc.wordCount = 2;
    desc.words = words;
    const bool savedInfo = GetPhysicsService().debugInfo;
    {
        PhysicsPageGame game(desc);
        game.forcedModeId = GAME_MODE_FREERIDE;
        game.Run();
        ASSERT_FALSE(game.StartFailed());
        ASSERT_FALSE(game.DeviceUnusable());
        const PhysicsPageWatchingService& seen = game.watching;
        EXPECT_TRUE(seen.batchesMade) << "\"PHYSICSDEBUGINFO = 1\" made no debug batches";
        ASSERT_TRUE(seen.done) << "the page was never drawn over enough frames (the car landed: "
                               << seen.settled << ")";
        EXPECT_TRUE(seen.hasCamera);
        EXPECT_TRUE(seen.batchPosted) << "\"Phys\" is not in the world pass";
        EXPECT_GT(seen.batchVertices, 0) << "nothing was drawn into \"Phys\"";
        EXPECT_TRUE(Printed("Col is a Car"));
        EXPECT_TRUE(Printed("Car driven from Player"));
        EXPECT_FALSE(Printed("Unkown col"));
        ASSERT_FALSE(seen.before.pixels.empty()) << "the presented frame could not be read";
        ASSERT_FALSE(seen.after.pixels.empty());
        // The road meshes' wireframe in grey (127, 127, 127) where the page was off before; the report's
        // highlight of the car's body in (127, 127, 0).
        const int32_t grey = CountPageColour(seen.after, true) - CountPageColour(seen.before, true);
        EXPECT_GT(grey, 50) << "no road mesh wireframe on the presented picture";
        EXPECT_GT(CountPageColour(seen.after, false), 20) << "no highlighted car wireframe on the presented picture";
        EXPECT_LT(CountPageColour(seen.before, false), 20) << "the highlight shows with the page off";
    }
    // The game's Term took the batches back and freed them.
    EXPECT_EQ(GetPhysicsService().debugBatch, nullptr);
    EXPECT_EQ(GetPhysicsService().debugBatch2D, nullptr);
    GetPhysicsService().debugInfo = savedInfo;
    PrintedLines().clear();
}

}  // namespace
