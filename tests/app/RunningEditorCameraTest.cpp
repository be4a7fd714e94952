// The challenge editor in the running game on the sample island: the mode looks at the island from
// above through the editor-view camera, which reads the editor's record (its map scale is the
// overview's). A service added after the game's own looks once the mode has run a few frames.

#include <gtest/gtest.h>

#include <cstdint>

#include "app/GGameApplication.h"
#include "camera/CCameraGME.h"
#include "camera/GSCamera.h"
#include "frame/GApplication.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"

#include "RunningGameFixture.h"

namespace {

constexpr int32_t kEditorFrames = 30;
constexpr int32_t kUpdatesAtMost = 600;

class EditorLookingService : public GService {
public:
    const char* GetName() override { return "Test : Editor camera"; }
    void Update(float, float) override {
        if (++updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
            return;
        }
        if (looked || GetApplication()->currentModeId != GAME_MODE_EDITOR || ++editorFrames < kEditorFrames) {
            return;
        }
        // The camera steps with the physics, which a slow build may not have run yet: wait for the
        // rendered camera to leave its place at the origin (at most the update cap above).
        qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step updates the current camera
        const qvRenderCamera& rendered = GetRenderService().GetCurrentCamera();
        if (rendered.frame.row[3].y == 0.0f && updates < kUpdatesAtMost - 1) {
            return;
        }
        looked = true;
        {
            const CCameraGME* camera = dynamic_cast<const CCameraGME*>(GetCameraService().GetCurrentCamera());
            current = camera != nullptr;
            if (camera) {
                hasRecord = camera->Editor != nullptr;
                mode = camera->EditMode;
                mapScale = camera->Editor ? camera->Editor->mapScale : 0.0f;
            }
        }
        renderedHeight = rendered.frame.row[3].y;
        renderedDown = rendered.frame.row[2].y;  // the camera looks along minus z: down is z up
        GameModeSetQuitRequested(true);
    }
    int32_t updates = 0;
    int32_t editorFrames = 0;
    bool looked = false;
    bool current = false;
    bool hasRecord = false;
    int32_t mode = -1;
    float mapScale = 0.0f;
    float renderedHeight = 0.0f;
    float renderedDown = 0.0f;
};

class EditorLookingGame : public GGameApplication {
public:
    EditorLookingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&looking); }
    EditorLookingService looking;
};

using RunningEditorCameraTest = SampleGameFixture;

TEST_F(RunningEditorCameraTest, TheChallengeEditorLooksAtTheIslandFromAboveThroughItsCamera) {
    EditorLookingGame game;
    game.forcedModeId = GAME_MODE_EDITOR;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const EditorLookingService& seen = game.looking;
    ASSERT_TRUE(seen.looked) << "the editor did not run";
    ASSERT_TRUE(seen.current) << "the editor-view camera is not the camera";
    EXPECT_TRUE(seen.hasRecord) << "the camera reads the editor's record";
    EXPECT_EQ(seen.mode, kGmeModeOverview);
    EXPECT_FLOAT_EQ(seen.mapScale, 500.0f) << "the overview's map scale";
    EXPECT_GT(seen.renderedHeight, 50000.0f) << "the frame is taken from high above the island";
    EXPECT_GT(seen.renderedDown, 0.9f) << "and looks down on it";
}

}  // namespace
