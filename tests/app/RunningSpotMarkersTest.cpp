// The sample island's spot markers in the running game: free ride streams the world around each of the
// island's spots in turn; once the sector listing a spot is installed, its actor manager holds the
// spot's marker, a spot mesh made from the scenaric spots' pack template of the spot's kind and
// placed at the spot. Looked at from above, each marker shows on the presented picture in its kind's
// colour, and hiding it takes that colour away. The shop's kiosk shows beside the shop.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "camera/GSCamera.h"
#include "effects/GSPostFX.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "physics/GServicePhysics.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "scenaric/SCSpotContent.h"
#include "scenaric/SCSpotMesh.h"
#include "scenaric/SectorActors.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/Spot.h"
#include "world/World.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"
#include "SampleSpots.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kUpdatesAtMost = 1500;
constexpr int32_t kSpots = 3;
const char* const kSpotNames[kSpots] = {"SHOP_1", "HOUSE_1", "RACE_01"};

struct MarkerSeen {
    uint64_t id = 0;
    const SCSpotMesh* marker = nullptr;
    int32_t markers = 0;  // of that spot, over every sector
};

void LookForMarker(SectorActors& actors, void* user) {
    auto& seen = *static_cast<MarkerSeen*>(user);
    for (int32_t i = 0; i < actors.GetCount(); ++i) {
        Entity* e = actors.GetInstance(i);
        if (e == nullptr || e->GetTypeCode() != kSCTypeSpotMesh) {
            continue;
        }
        auto* mesh = static_cast<SCSpotMesh*>(e);
        if (mesh->spotRecord != nullptr && CSpotDataRecord(mesh->spotRecord).Id() == seen.id) {
            seen.marker = mesh;
            ++seen.markers;
        }
    }
}

class SpotVisitService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Spot visits"; }

    // The game's end unloads the sectors: the markers left behind.
    void AfterRun() override {
        left = 0;
        SectorActors::ForEach([](SectorActors& a, void* user) { *static_cast<int32_t*>(user) += a.GetCount(); }, &left);
    }

    void Update(float, float) override {
        ++updates;
        // The test leads the streaming: neither the player's car nor the camera feeds the world manager.
        if (MngWorld* manager = GetCurrentWorldManager()) {
            manager->flags[1] = 1;
            manager->flags[2] = 0;
        }
        if (next < kSpots) {
            Visit();
        }
        if (next >= kSpots || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    // Streams around the spot being visited until its marker shows.
    void Visit() {
        const CSpot* spot = SampleSpot(kSpotNames[next]);
        if (spot == nullptr) {
            return;
        }
        mode = GetApplication()->currentModeId;
        GetWorldService().SetStreamingPosition(spot->position);
        MarkerSeen seen;
        seen.id = spot->id;
        SectorActors::ForEach(&LookForMarker, &seen);
        if (seen.marker == nullptr) {
            return;
        }
        Found& f = found[next++];
        f.markers = seen.markers;
        f.type = seen.marker->GetSpotType();
        f.subType = seen.marker->GetSpotSubType();
        f.flags = seen.marker->flags;
        f.at = seen.marker->matrix[3];
        f.ringShape = seen.marker->volumeA.shape;
        f.ringScale = seen.marker->volumeA.local[0][0];
        f.placeShape = seen.marker->volumeB.shape;
        f.spotAt = spot->position;
    }

    struct Found {
        int32_t markers = 0;
        uint8_t type = 0xFF;
        uint8_t subType = 0xFF;
        uint32_t flags = 0;
        qvMathVec at{};
        qvMathVec spotAt{};
        uint32_t ringShape = 0;
        float ringScale = 0.0f;
        uint32_t placeShape = 0;
    };
    Found found[kSpots];
    int32_t next = 0;
    int32_t updates = 0;
    int32_t mode = -1;
    int32_t left = -1;
};

const int32_t kSpotVisits = SampleFreeRidePicturesRun().Join<SpotVisitService>();

using RunningSpotMarkersTest = SamplePictureFixture;

TEST_F(RunningSpotMarkersTest, FreeRideShowsAMarkerOfTheSpotsKindAtEachSpotOfTheIsland) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const SpotVisitService& visits = run.Seen<SpotVisitService>(kSpotVisits);
    ASSERT_EQ(visits.next, kSpots) << "markers found for " << visits.next << " spots in mode " << visits.mode
                                   << " after " << visits.updates << " updates";
    struct Expected {
        uint8_t type;
        uint8_t subType;
        uint32_t placeShape;
    };
    // The house is not the player's: its for-sale marker; a challenge's second component is a ring too.
    const Expected expected[kSpots] = {{1, 0, 2}, {0, 1, 2}, {7, 16, 1}};
    for (int32_t i = 0; i < kSpots; ++i) {
        const SpotVisitService::Found& f = visits.found[i];
        SCOPED_TRACE(kSpotNames[i]);
        EXPECT_EQ(f.markers, 1) << "one marker a spot";
        EXPECT_EQ(f.type, expected[i].type);
        EXPECT_EQ(f.subType, expected[i].subType);
        EXPECT_EQ(f.flags & (kSCEntityVisible | kSCEntityEnabled), kSCEntityVisible | kSCEntityEnabled);
        EXPECT_NEAR(f.at.x, f.spotAt.x, 0.01f);
        EXPECT_NEAR(f.at.z, f.spotAt.z, 0.01f);
        EXPECT_EQ(f.ringShape, 1u);
        EXPECT_FLOAT_EQ(f.ringScale, 25.0f);
        EXPECT_EQ(f.placeShape, expected[i].placeShape);
    }
    // The game's end unloads the sectors: no marker is left behind.
    EXPECT_EQ(visits.left, 0);
}

// Each spot's marker looked at from above: a picture with it shown, then one with it hidden.
class MarkerLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Marker looks"; }

    void Update(float, float) override {
        ++updates;
        if (MngWorld* manager = GetCurrentWorldManager()) {
            manager->flags[1] = 1;
            manager->flags[2] = 0;
        }
        GSPostFX& effects = GetPostFXService();
        if (next < kSpots) {
            // As a debug page does: the picture ungraded, so each marker shows in its own colour (the
            // pause run checks the grading).
            effects.locked = true;
            effects.SetEffectEnabled(kPfxDesaturate, false);
            Step();
        }
        if (next >= kSpots || updates >= kUpdatesAtMost * 2) {
            effects.locked = false;
            qvSysMutexLock hold(GetPhysicsService().lock);
            SetCamerasFrozen(false);
            GameModeSetQuitRequested(true);
        }
    }

    void Step() {
        const CSpot* spot = SampleSpot(kSpotNames[next]);
        if (spot == nullptr) {
            return;
        }
        GetWorldService().SetStreamingPosition(spot->position);
        Look(spot->position);
        MarkerSeen seen;
        seen.id = spot->id;
        SectorActors::ForEach(&LookForMarker, &seen);
        auto* marker = const_cast<SCSpotMesh*>(seen.marker);
        if (marker == nullptr || marker->display.instance == nullptr) {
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
        if (!hidden) {
            shown[next].Read();
            marker->flags &= ~(kSCEntityVisible | kSCEntityEnabled);  // as the filter hides it
            hidden = true;
            waitFrom = presented;
            return;
        }
        gone[next].Read();
        marker->flags |= kSCEntityVisible | kSCEntityEnabled;
        hidden = false;
        waitFrom = 0;
        ++next;
    }

    // From above and south of the spot, looking down onto it.
    static void Look(const qvMathVec& spot) {
        {
            qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step runs the camera service
            SetCamerasFrozen(true);
        }
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        camera.SetFromEyeTarget(qvMathVec{spot.x - o.x, spot.y + 45.0f, spot.z - 45.0f - o.z, 1.0f},
                                qvMathVec{spot.x - o.x, spot.y, spot.z - o.z, 1.0f});
        GetRenderService().SetCurrentCamera(camera);
    }

    static constexpr uint32_t kPresentedBeforeLook = 3;
    PresentedFrame shown[kSpots];
    PresentedFrame gone[kSpots];
    int32_t next = 0;
    int32_t updates = 0;
    uint32_t waitFrom = 0;
    bool hidden = false;
};

// Its turn comes once the spots were visited.
const int32_t kMarkerLooks = SampleFreeRidePicturesRun().Join<MarkerLookService>();

// Pixels within a few steps of the colour (R, G, B).
int32_t CountColour(const std::vector<uint8_t>& pixels, const uint8_t rgb[3]) {
    int32_t n = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const uint8_t* p = &pixels[i];
        n += std::abs(p[2] - rgb[0]) < 24 && std::abs(p[1] - rgb[1]) < 24 && std::abs(p[0] - rgb[2]) < 24 ? 1 : 0;
    }
    return n;
}

TEST_F(RunningSpotMarkersTest, EachMarkerShowsOnThePictureInItsKindsColour) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const MarkerLookService& looks = run.Seen<MarkerLookService>(kMarkerLooks);
    ASSERT_EQ(looks.next, kSpots) << "markers looked at: " << looks.next << " after " << looks.updates << " updates";
    // The shop magenta, the house for sale orange, the challenge yellow.
    const uint8_t colours[kSpots][3] = {{255, 0, 255}, {255, 128, 0}, {255, 255, 0}};
    for (int32_t i = 0; i < kSpots; ++i) {
        SCOPED_TRACE(kSpotNames[i]);
        ASSERT_FALSE(looks.shown[i].pixels.empty()) << "the presented frame could not be read";
        ASSERT_FALSE(looks.gone[i].pixels.empty());
        const int32_t total = static_cast<int32_t>(looks.shown[i].pixels.size() / 4);
        const int32_t withMarker = CountColour(looks.shown[i].pixels, colours[i]);
        const int32_t without = CountColour(looks.gone[i].pixels, colours[i]);
        EXPECT_GT(withMarker, total / 400) << "the marker does not show in its colour";
        EXPECT_LT(without, withMarker / 10) << "the colour stays once the marker is hidden";
    }
}

// The shop's kiosk, looked at from the south once the markers were: the shop's bank's model instance, a
// teal booth beside the shop, drawn with the spot; its colour shows, and does not 150 units further
// east where nothing of that colour stands.
constexpr uint32_t kKioskPresentedBeforeLook = 3;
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
        MngWorld* manager = GetCurrentWorldManager();
        if (manager != nullptr && !flagsKept) {
            kept[0] = manager->flags[1];
            kept[1] = manager->flags[2];
            flagsKept = true;
        }
        if (manager != nullptr) {
            manager->flags[1] = 1;  // the test leads the streaming
            manager->flags[2] = 0;
        }
        if (next < 2) {
            Step();
        }
        if (next >= 2 || updates >= kUpdatesAtMost) {
            // The streaming and the cameras as they were, for the watchers that come next.
            if (manager != nullptr && flagsKept) {
                manager->flags[1] = kept[0];
                manager->flags[2] = kept[1];
            }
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
        if (presented < waitFrom + kKioskPresentedBeforeLook) {
            return;
        }
        frames[next++].Read();
        waitFrom = 0;
    }

    // From south of the point and a little above it, looking at its middle height.
    static void Look(const qvMathVec& at) {
        {
            qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step runs the camera service
            SetCamerasFrozen(true);
        }
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        camera.SetFromEyeTarget(qvMathVec{at.x - o.x, at.y + 6.0f, at.z - 14.0f - o.z, 1.0f},
                                qvMathVec{at.x - o.x, at.y + 1.5f, at.z - o.z, 1.0f});
        GetRenderService().SetCurrentCamera(camera);
    }

    PresentedFrame frames[2];  // the kiosk, then elsewhere
    int32_t next = 0;
    int32_t updates = 0;
    uint32_t waitFrom = 0;
    uint8_t kept[2] = {};
    bool flagsKept = false;
};

const int32_t kKioskLook = SampleFreeRidePicturesRun().Join<KioskLookService>();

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
    EXPECT_GT(kiosk, total / 1000) << "the kiosk does not show in its colour";
    EXPECT_LT(elsewhere, kiosk / 10) << "the kiosk's colour shows where no kiosk stands";
    look.frames[0].Save("freeride_kiosk.ppm");  // for a person to look at
}

}  // namespace
