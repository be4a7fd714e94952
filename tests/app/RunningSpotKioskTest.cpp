// The shop spot's kiosk on the picture (the shared FREE RIDE pictures run on the sample data): once the
// shop's bank is streamed in, its model instance, a teal booth beside the shop, is drawn with the spot.
// Looked at from above, the kiosk's colour shows on the presented picture; looked at the same way 150
// units further east, where nothing of that colour stands, it does not.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "camera/GSCamera.h"
#include "frame/GameMode.h"
#include "physics/GServicePhysics.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "scenaric/SCSpotContent.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/Spot.h"
#include "world/World.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace runningspotkiosk {

constexpr int32_t kUpdatesAtMost = 1500;
constexpr uint32_t kPresentedBeforeLook = 3;
constexpr float kKioskEast = 7.5f;     // the kiosk's centre from the shop (the sample island)
constexpr float kElsewhereEast = 150.0f;
const uint8_t kTeal[3] = {0, 192, 192};

// The kiosk's model instance has its hierarchy: the shop's content is in.
bool KioskLoaded() {
    World* world = GetWorldService().GetWorld();
    for (int32_t s = 0; world != nullptr && world->spots && s < kSpotSlots; ++s) {
        const Spot& slot = *world->spots->slots[s];
        const auto* content = static_cast<const SCSpotContent*>(slot.scenaricBank);
        if (slot.state.load() != kSpotReady || content == nullptr) {
            continue;
        }
        const SCModelInstance* kiosk = content->GetBank().GetModelInstance(0);
        if (kiosk != nullptr && kiosk->hierarchy != nullptr) {
            return true;
        }
    }
    return false;
}

class KioskLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Kiosk look"; }

    void Update(float, float) override {
        ++updates;
        if (MngWorld* manager = GetCurrentWorldManager()) {
            manager->flags[1] = 1;  // the test leads the streaming
            manager->flags[2] = 0;
        }
        if (next < 2) {
            Step();
        }
        if (next >= 2 || updates >= kUpdatesAtMost) {
            qvSysMutexLock hold(GetPhysicsService().lock);
            SetCamerasFrozen(false);
            GameModeSetQuitRequested(true);
        }
    }

    void Step() {
        const CSpot* shop = CSpotTable::FindByName("SHOP_1");
        if (shop == nullptr) {
            return;
        }
        GetWorldService().SetStreamingPosition(shop->position);
        qvMathVec at = shop->position;
        at.x += next == 0 ? kKioskEast : kElsewhereEast;
        Look(at);
        if (!KioskLoaded()) {
            waitFrom = 0;
            return;
        }
        const uint32_t presented = qvRenderGetLibrary().framesPresented;
        if (waitFrom == 0) {
            waitFrom = presented;
            return;
        }
        if (presented < waitFrom + kPresentedBeforeLook) {
            return;
        }
        frames[next++].Read();
        waitFrom = 0;
    }

    // From above and south of the point, looking down onto it.
    static void Look(const qvMathVec& at) {
        {
            qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step runs the camera service
            SetCamerasFrozen(true);
        }
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        camera.SetFromEyeTarget(qvMathVec{at.x - o.x, at.y + 25.0f, at.z - 25.0f - o.z, 1.0f},
                                qvMathVec{at.x - o.x, at.y, at.z - o.z, 1.0f});
        GetRenderService().SetCurrentCamera(camera);
    }

    PresentedFrame frames[2];  // the kiosk, then elsewhere
    int32_t next = 0;
    int32_t updates = 0;
    uint32_t waitFrom = 0;
};

const int32_t kKioskLook = SampleFreeRidePicturesRun().Join<KioskLookService>();

int32_t CountColour(const std::vector<uint8_t>& pixels, const uint8_t rgb[3]) {
    int32_t n = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const uint8_t* p = &pixels[i];
        n += std::abs(p[2] - rgb[0]) < 24 && std::abs(p[1] - rgb[1]) < 24 && std::abs(p[0] - rgb[2]) < 24 ? 1 : 0;
    }
    return n;
}

using RunningSpotKioskTest = SamplePictureFixture;

TEST_F(RunningSpotKioskTest, TheShopsKioskShowsOnThePictureBesideTheShop) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const KioskLookService& look = run.Seen<KioskLookService>(kKioskLook);
    ASSERT_EQ(look.next, 2) << "pictures taken: " << look.next << " after " << look.updates << " updates";
    ASSERT_FALSE(look.frames[0].pixels.empty()) << "the presented frame could not be read";
    ASSERT_FALSE(look.frames[1].pixels.empty());
    const int32_t total = static_cast<int32_t>(look.frames[0].pixels.size() / 4);
    const int32_t kiosk = CountColour(look.frames[0].pixels, kTeal);
    const int32_t elsewhere = CountColour(look.frames[1].pixels, kTeal);
    EXPECT_GT(kiosk, total / 200) << "the kiosk does not show in its colour";
    EXPECT_LT(elsewhere, kiosk / 10) << "the kiosk's colour shows where no kiosk stands";
}

}  // namespace runningspotkiosk
