// Birds over the sample island in the running game on OpenGL (offscreen driver): the island's land
// sectors bring their countryside zones to the ambiance, so from the camera standing above the land
// the birds' environment is heard; the birds spawn around the game's current camera, fly, and show
// in the presented picture against the sky (the passes' clear colour).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../qvRender/SceneFixture.h"
#include "app/GGameApplication.h"
#include "audio/GSAmbiance.h"
#include "camera/GSCamera.h"
#include "cars/Birds.h"
#include "effects/GSDetails.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/Sector.h"
#include "world/World.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 1500;
constexpr uint32_t kPresentedWithBirds = 30;  // frames drawn with birds in view before the look
constexpr int32_t kBirdProbe = 3;             // a bird shows within this many pixels of its middle
constexpr int32_t kSkyRing = 14;              // and the sky around it, this far out
constexpr int32_t kCountrysideClass = 3;
// A far bird can fall between the pixels of one picture, or stay in front of the hills a while: the sky
// is looked at again, up to this often, a little later each time so the birds have flown on.
constexpr int32_t kLooksAtMost = 20;
constexpr uint32_t kPresentedBetweenLooks = 12;

// Over the land by the island's start, looking north-east and up (about 15 degrees) over the hills.
const float kEyeXZ[2] = {8600.0f, 8005.0f};
const float kLook[2] = {0.7071f, 0.7071f};
const float kClearBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};

struct BirdSeen {
    qvMathVec position;  // world coordinates
};

class BirdWatchService : public GService {
public:
    const char* GetName() override { return "Test : Bird watch"; }

    void Update(float, float) override {
        if (updates++ == 0) {
            GetWorldService().SetStreamingPosition(qvMathVec(kEyeXZ[0], 100.0f, kEyeXZ[1], 1.0f));
            GetRenderService().SetClearColour(kClearBlue);
        }
        SetCamerasFrozen(true);
        float ground = 0.0f;
        if (!placed && GetWorldService().GetGroundHeight(qvMathVec(kEyeXZ[0], 0.0f, kEyeXZ[1], 1.0f), &ground)) {
            placed = true;
            eye = qvMathVec(kEyeXZ[0], ground + 15.0f, kEyeXZ[1], 1.0f);
            target = qvMathVec(kEyeXZ[0] + kLook[0] * 300.0f, ground + 80.0f, kEyeXZ[1] + kLook[1] * 300.0f, 1.0f);
        }
        if (placed) {
            PlaceCameras();
        }
        if (done && frame.pixels.empty()) {
            frame.Read();
            ++looks;
            CountBirdsInTheSky();
            if (inSky == 0 && !frame.pixels.empty() && looks < kLooksAtMost) {
                done = false;  // look again at a later frame with a bird in view
                frame.pixels.clear();
                nextLook = qvRenderGetLibrary().framesPresented + kPresentedBetweenLooks;
            }
        }
        if (done || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    // The game's current camera (which the birds and the ambiance follow) and the scene's camera (drawn
    // from the floating origin) both at the eye.
    void PlaceCameras() {
        {
            GServicePhysics& physics = GetPhysicsService();
            physics.Lock();
            if (CCameraBase* camera = GetCameraService().GetCurrentCamera()) {
                camera->SetEye(eye);
                camera->SetTarget(target);
                camera->LookAtTarget();
            }
            physics.Unlock();
        }
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        render = *GetRenderService().Pass(kPassNear).camera;
        render.SetFromEyeTarget(qvMathVec(eye.x - o.x, eye.y - o.y, eye.z - o.z, 1.0f),
                                qvMathVec(target.x - o.x, target.y - o.y, target.z - o.z, 1.0f));
        GetRenderService().SetCurrentCamera(render);
    }

    // After the details drew their birds this frame: where they are, once enough frames showed them.
    void Draw() override {
        heard = heard || GetAmbianceService().IsClassAudible(kCountrysideClass);
        const Birds* birds = dynamic_cast<const Birds*>(GetDetailsService().FindGroup(kBirdsTypeCode));
        if (done || birds == nullptr || !placed) {
            return;
        }
        live = 0;
        for (const BirdSlot& slot : birds->slots) {
            live += slot.Live() ? 1 : 0;
        }
        if (live == 0) {
            return;
        }
        if (firstSeen == 0) {
            firstSeen = qvRenderGetLibrary().framesPresented + 1;
        }
        const uint32_t presented = qvRenderGetLibrary().framesPresented;
        if (presented < firstSeen + kPresentedWithBirds || presented < nextLook) {
            return;
        }
        // The picture is read once a bird flies where the camera sees it (whether it shows is the check).
        origin = CWorldPosTracker::GetOrigin();
        seen.clear();
        bool inView = false;
        for (const BirdSlot& slot : birds->slots) {
            if (slot.Live()) {
                seen.push_back({slot.position});
                int32_t x = 0;
                int32_t y = 0;
                inView = inView || Project(slot.position, &x, &y);
            }
        }
        done = inView;
    }

    // A world position on the picture, far enough inside it for the sky around it to be looked at.
    bool Project(const qvMathVec& position, int32_t* x, int32_t* y) const {
        const qvMathVec local(position.x - origin.x, position.y - origin.y, position.z - origin.z, 1.0f);
        const GSRender& r = GetRenderService();
        return ProjectToPixel(render, local, r.screenWidth, r.screenHeight, x, y) && *x >= kSkyRing &&
               *y >= kSkyRing && *x < r.screenWidth - kSkyRing && *y < r.screenHeight - kSkyRing;
    }

    // The birds of the frame looked at: in view, and drawn against the sky.
    void CountBirdsInTheSky() {
        inView = 0;
        inSky = 0;
        for (const BirdSeen& bird : seen) {
            int32_t x = 0;
            int32_t y = 0;
            if (!frame.pixels.empty() && Project(bird.position, &x, &y)) {
                ++inView;
                inSky += InTheSky(x, y) ? 1 : 0;
            }
        }
    }

    bool Clear(int32_t x, int32_t y) const {
        const uint8_t* p = frame.At(x, y);
        return p[0] == 255 && p[1] == 0 && p[2] == 0;  // B, G, R
    }

    // A bird drawn in the sky: something other than the sky at its middle, the sky all around it.
    bool InTheSky(int32_t x, int32_t y) const {
        if (x < kSkyRing || y < kSkyRing || x >= frame.width - kSkyRing || y >= frame.height - kSkyRing) {
            return false;
        }
        bool drawn = false;
        for (int32_t dy = -kBirdProbe; dy <= kBirdProbe; ++dy) {
            for (int32_t dx = -kBirdProbe; dx <= kBirdProbe; ++dx) {
                drawn = drawn || !Clear(x + dx, y + dy);
            }
        }
        return drawn && Clear(x - kSkyRing, y) && Clear(x + kSkyRing, y) && Clear(x, y - kSkyRing) &&
               Clear(x, y + kSkyRing);
    }

    qvMathVec eye;
    qvMathVec target;
    qvMathVec origin;
    qvRenderCamera render;
    bool placed = false;
    bool heard = false;
    bool done = false;
    int32_t live = 0;
    int32_t looks = 0;
    int32_t inView = 0;
    int32_t inSky = 0;
    uint32_t firstSeen = 0;
    uint32_t nextLook = 0;
    int32_t updates = 0;
    std::vector<BirdSeen> seen;
    PresentedFrame frame;
};

class BirdWatchingGame : public GGameApplication {
public:
    BirdWatchingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watch); }
    BirdWatchService watch;
};

using RunningBirdsTest = SamplePictureFixture;

TEST_F(RunningBirdsTest, BirdsOfTheCountrysideFlyInTheSkyAboveTheIsland) {
    BirdWatchingGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    GetCameraService().Frozen = false;
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const BirdWatchService& watch = game.watch;
    ASSERT_TRUE(watch.placed) << "the land under the eye never installed";
    EXPECT_TRUE(watch.heard) << "the countryside is not heard above the land";
    ASSERT_TRUE(watch.done) << "no bird flew in view within " << kUpdatesAtMost << " updates (" << watch.live
                            << " alive at the end)";
    ASSERT_FALSE(watch.frame.pixels.empty()) << "the presented frame could not be read";
    EXPECT_GT(watch.inView, 0) << watch.seen.size() << " birds alive, none in view";
    EXPECT_GT(watch.inSky, 0) << watch.inView << " birds in view, none drawn against the sky in " << watch.looks
                              << " pictures";
    // The sky itself is left as it is where no bird flies: the top corners of the picture.
    EXPECT_TRUE(watch.Clear(2, 2));
    EXPECT_TRUE(watch.Clear(watch.frame.width - 3, 2));
}

}  // namespace
