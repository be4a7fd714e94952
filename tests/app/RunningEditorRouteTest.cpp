// The challenge editor in the running game on OpenGL (offscreen driver): a test service places two
// checkpoints on the sample island's loop road, one on its south side and one on its west side, and
// looks straight down at them. The editor's route manager plans the way between them on the road
// network and each frame posts its ribbon into the world scene, where it shows on the presented picture
// along the loop road, inside the screen rectangle of the route's bounds and nowhere else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/GGameApplication.h"
#include "camera/GSCamera.h"
#include "flash/GM_GME.h"
#include "flash/TracRoad.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderScene.h"
#include "render/GSRender.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 600;
constexpr uint32_t kPresentedBeforeLook = 5;
// The island (sample/island/roads.txt): the loop's south side runs along z 8000 and its west side
// along x 8300, the corner between them rounded with a radius of 60; road level 4.
constexpr float kRoadLevel = 4.0f;
constexpr float kLoopSouthZ = 8000.0f;
constexpr float kLoopWestX = 8300.0f;
const qvMathVec kFirst{8900.0f, kRoadLevel, 8000.0f, 1.0f};   // checkpoint 1, on the south side
const qvMathVec kSecond{8300.0f, kRoadLevel, 8500.0f, 1.0f};  // checkpoint 2, on the west side
const qvMathVec kLookAt{8600.0f, kRoadLevel, 8250.0f, 1.0f};
constexpr float kEyeHeight = 1000.0f;
constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr int32_t kScreenMargin = 6;  // pixels around the projected bounds (the ribbon's half width and more)
const float kClearBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

TracRoad* FindRouteManager() {
    GameMode* mode = GetCurrentGameMode();
    for (MngBase* manager = mode ? mode->firstManager : nullptr; manager; manager = manager->next) {
        if (std::strcmp(manager->GetName(), "TracRoad") == 0) {
            return dynamic_cast<TracRoad*>(manager);
        }
    }
    return nullptr;
}

bool IsRibbon(const uint8_t* p) { return p[2] > 200 && p[0] > 200 && p[1] < 80; }

class EditorRouteService : public GService {
public:
    const char* GetName() override { return "Test : Editor route"; }

    void Update(float, float) override {
        if (updates++ == 0) {
            GetWorldService().SetStreamingPosition(kLookAt);
            GetRenderService().SetClearColour(kClearBlack);
        }
        route = FindRouteManager();
        GMEEditorState& editor = GM_GME::State();
        if (route && editor.objects.empty()) {
            route->colour = kMagenta;
            editor.Add(kGMECheckpointCode, 2)->matrix.row[3] = kSecond;
            editor.Add(kGMECheckpointCode, 1)->matrix.row[3] = kFirst;
        }
        Look();
        if (done && frame.pixels.empty()) {
            frame.Read();
        }
        if (done || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    // Straight down onto the checkpoints, the island's north at the top of the picture.
    void Look() {
        SetCamerasFrozen(true);
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        camera = *GetRenderService().Pass(kPassNear).camera;
        const qvMathVec north{0.0f, 0.0f, 1.0f, 0.0f};
        camera.SetFromEyeTarget(qvMathVec{kLookAt.x - o.x, kEyeHeight - o.y, kLookAt.z - o.z, 1.0f},
                                qvMathVec{kLookAt.x - o.x, kLookAt.y - o.y, kLookAt.z - o.z, 1.0f}, &north);
        GetRenderService().SetCurrentCamera(camera);
    }

    // Once the ribbon has been drawn over a few presented frames: the route's bounds and the batch.
    void Draw() override {
        if (done || !route || route->strips.empty()) {
            return;
        }
        if (!drawn.Reached(kPresentedBeforeLook)) {
            return;
        }
        std::copy(std::begin(route->bounds), std::end(route->bounds), bounds);
        strips = static_cast<int32_t>(route->strips.size());
        batchStrips = route->SceneBatch() ? route->SceneBatch()->SubBatchesUsed() : 0;
        done = true;
    }

    // Where a world point shows on a picture of `width` by `height` pixels: the camera looks down with
    // its up along +z, so world x grows to the left.
    void Project(float x, float z, int32_t width, int32_t height, float* px, float* py) const {
        const float halfHeight = (kEyeHeight - kRoadLevel - kTracRoadLift) * camera.tanHalf;
        const float halfWidth = halfHeight * camera.aspect;
        *px = 0.5f * static_cast<float>(width) * (1.0f - (x - kLookAt.x) / halfWidth);
        *py = 0.5f * static_cast<float>(height) * (1.0f - (z - kLookAt.z) / halfHeight);
    }

    TracRoad* route = nullptr;
    qvRenderCamera camera;
    PresentedFrame frame;
    int32_t updates = 0;
    PresentedFramesSince drawn;
    bool done = false;
    float bounds[4] = {};
    int32_t strips = 0;
    int32_t batchStrips = 0;
};

class EditorRouteGame : public GGameApplication {
public:
    EditorRouteGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    EditorRouteService watching;
};

using RunningEditorRouteTest = SamplePictureFixture;

TEST_F(RunningEditorRouteTest, TheRouteRibbonShowsOverTheLoopRoadWithinItsBounds) {
    EditorRouteGame game;
    game.forcedModeId = GAME_MODE_EDITOR;
    game.Run();
    GetCameraService().Frozen = false;
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const EditorRouteService& seen = game.watching;
    ASSERT_NE(seen.route, nullptr) << "the editor runs no route manager";
    ASSERT_TRUE(seen.done) << "the route was never planned between the checkpoints";
    EXPECT_EQ(seen.strips, 1) << "two checkpoints: one segment";
    EXPECT_EQ(seen.batchStrips, seen.strips) << "the ribbon's batch does not hold the frame's strips";

    // The way along the loop road: from the south side at x 8900 west to the corner, then north along
    // the west side to z 8500.
    EXPECT_NEAR(seen.bounds[0], kLoopWestX, 1.0f);
    EXPECT_NEAR(seen.bounds[1], kLoopSouthZ, 1.0f);
    EXPECT_NEAR(seen.bounds[2], kFirst.x, 1.0f);
    EXPECT_NEAR(seen.bounds[3], kSecond.z, 1.0f);

    const PresentedFrame& picture = seen.frame;
    ASSERT_FALSE(picture.pixels.empty()) << "the presented frame could not be read";
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    seen.Project(seen.bounds[2], seen.bounds[3], picture.width, picture.height, &left, &top);
    seen.Project(seen.bounds[0], seen.bounds[1], picture.width, picture.height, &right, &bottom);
    int32_t inside = 0;
    int32_t outside = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            if (!IsRibbon(picture.At(x, y))) {
                continue;
            }
            const bool within = x >= left - kScreenMargin && x <= right + kScreenMargin &&
                                y >= top - kScreenMargin && y <= bottom + kScreenMargin;
            (within ? inside : outside) += 1;
        }
    }
    EXPECT_EQ(outside, 0) << "ribbon pixels outside the route's rectangle";
    // Along both sides of the corner: the ribbon crosses the south side's line and the west side's.
    const int32_t length = static_cast<int32_t>(std::max(right - left, bottom - top));
    EXPECT_GT(inside, length) << "the ribbon does not show along the loop road";
    auto ribbonNear = [&](float wx, float wz) {
        float px = 0.0f, py = 0.0f;
        seen.Project(wx, wz, picture.width, picture.height, &px, &py);
        for (int32_t dy = -3; dy <= 3; ++dy) {
            for (int32_t dx = -3; dx <= 3; ++dx) {
                const int32_t x = static_cast<int32_t>(px) + dx, y = static_cast<int32_t>(py) + dy;
                if (x >= 0 && y >= 0 && x < picture.width && y < picture.height && IsRibbon(picture.At(x, y))) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(ribbonNear(8600.0f, kLoopSouthZ)) << "not on the loop's south side";
    EXPECT_TRUE(ribbonNear(kLoopWestX, 8300.0f)) << "not on the loop's west side";
    EXPECT_FALSE(ribbonNear(8600.0f, 8300.0f)) << "the ribbon cuts across the land inside the loop";
}

}  // namespace
