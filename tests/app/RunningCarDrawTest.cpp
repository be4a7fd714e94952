// The island's car in the running game on OpenGL (offscreen driver): a test service creates the fall-back
// car (999, the island's "Default" banks) through the car-state service; its display model builds its
// hierarchy from the body and interior banks, binds its light and exhaust dummies, and is posted into the
// world pass frame after frame until the car goes.

#include <gtest/gtest.h>

#include <cstdint>

#include "app/GGameApplication.h"
#include "cars/CarDisplayModel.h"
#include "cars/CarState.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GServiceCarState.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "render/GSRender.h"

#include "RunningGameFixture.h"

namespace {

// Ends the run even if the model is never drawn: done then stays false, and the test reports it
// instead of waiting forever.
constexpr int32_t kUpdatesAtMost = 300;
constexpr uint32_t kPresentedBeforeLook = 3;
constexpr int32_t kFallbackCar = 999;

// Update creates the car and later releases it, while Draw, between the two, looks for the model's
// nodes in the render list. They meet through done: Draw sets it after enough presented frames,
// and the next Update releases the car and asks to quit.
class CarWatchingService : public GService {
public:
    const char* GetName() override { return "Test : Car watching"; }

    void Update(float, float) override {
        ++updates;
        // tried limits this to one attempt. Without it a failed creation would be repeated at each
        // update, and a new car would be made after the release has set car back to null.
        if (!car && !tried) {
            tried = true;
            CarCreateRequest request;
            request.transform = CarIdentityMatrix();
            request.transform.row[3] = qvMathVec{10.0f, 2.0f, 20.0f, 1.0f};
            request.hasTransform = 1;
            car = GetCarStateService().CreateCar(kFallbackCar, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics,
                                                 true, &request, kCarCreateAiOpponent, -1, true);
            // The model is null both when no car was made and when its display model is of another
            // type; the test stops on either.
            model = car ? dynamic_cast<CarDisplayModel*>(car->displayModel) : nullptr;
            if (model) {
                // One bound light at index 0 or index 6 is enough.
                lightsBound = model->lightInstances[0] != nullptr || model->lightInstances[2 * 3] != nullptr;
                exhaustBound = model->exhaustDummies[0] != nullptr;
            }
        }
        if (done || updates >= kUpdatesAtMost) {
            // car is cleared after the release, so a further update before the game ends does not
            // release it twice.
            if (car) {
                GetCarStateService().ReleaseCarStateEx(car, false, false);
                car = nullptr;
            }
            GameModeSetQuitRequested(true);
        }
    }

    // After the car display service's draw (this service comes last): the car's root in the world pass.
    void Draw() override {
        if (done || !model || !model->nodes[0].node) {
            return;
        }
        const uint32_t presented = qvRenderGetLibrary().framesPresented;
        // Zero means that no draw has been seen yet. Adding 1 keeps the stored value from being
        // zero even when no frame has been presented, and this first draw only sets the mark
        // without looking at the list.
        if (firstSeen == 0) {
            firstSeen = presented + 1;
            return;
        }
        const qvRenderNodeList& frame = GetRenderService().Scene(kPassNear)->listSet->lists[kRenderListFrameHierarchies];
        // Adds up over the draws, whereas planePosted below is overwritten and tells only about
        // the last one looked at.
        rootPosted += frame.Find(model->nodes[0].node) != nullptr ? 1 : 0;
        planePosted = model->nodes[kNodeShadowPlane].node && frame.Find(model->nodes[kNodeShadowPlane].node) != nullptr;
        // With 10 frames presented at the first draw, firstSeen is 11 and done comes at 14. At one
        // present per draw, the draws at 11, 12, 13 and 14 are looked at, which gives up to 4
        // finds where the test asks for at least 3.
        done = presented >= firstSeen + kPresentedBeforeLook;
    }

    CarState* car = nullptr;
    CarDisplayModel* model = nullptr;
    int32_t updates = 0;
    uint32_t firstSeen = 0;
    int32_t rootPosted = 0;
    bool tried = false;
    bool done = false;
    bool planePosted = false;
    bool lightsBound = false;
    bool exhaustBound = false;
};

class CarWatchingGame : public GGameApplication {
public:
    CarWatchingGame() : GGameApplication(GApplicationDesc{}) {}
    // The service is added only after the base class has set up its own, which puts it last in the
    // order that Draw relies on. It is a member of the game, so its results can still be read
    // after Run.
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    CarWatchingService watching;
};

using RunningCarDrawTest = SampleGameFixture;

TEST_F(RunningCarDrawTest, TheIslandsCarIsBuiltFromItsBanksAndDrawnInTheWorldPass) {
    CarWatchingGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const CarWatchingService& seen = game.watching;
    ASSERT_TRUE(seen.tried);
    ASSERT_NE(seen.model, nullptr) << "the car has no car display model";
    EXPECT_TRUE(seen.done) << "the model was never drawn over enough frames";
    EXPECT_GE(seen.rootPosted, static_cast<int32_t>(kPresentedBeforeLook)) << "the body is not in the world pass";
    EXPECT_TRUE(seen.planePosted) << "the shadow plane is not in the world pass";
    EXPECT_TRUE(seen.lightsBound) << "no light dummy of the body was bound";
    EXPECT_TRUE(seen.exhaustBound) << "the exhaust dummy was not bound";
}

}  // namespace
