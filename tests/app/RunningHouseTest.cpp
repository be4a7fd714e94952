// The player's house in the running game (the shared FREE RIDE pictures run, in its turn): the car is
// put down in the island's house spot, whose id is the hashcode of the house a new career starts with
// (the run starts no career: the player is given that house as his home first, as a new career does,
// and gives it back at the end); the streaming is led there first, so that the car lands on loaded ground. The
// spot's panel proposes the house and "gosh" enters LIVING. The living room
// loads from "Interior/LOUSE_1.bnk" (named after the house's bank), the HOME movie plays its entrance
// and its news page counts the player's news. "gain" leads to GARAGE, "liin" back to LIVING, which
// then says the player comes from the garage; "liou" ends in FREE RIDE with the car on the road. The car
// then goes back where it was and the house markers show the house for sale again, for the watchers
// that come next.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cars/CarState.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "modes/GMFreeRide.h"
#include "modes/GMGarage.h"
#include "modes/GMLiving.h"
#include "data/GServiceDatabase.h"
#include "player/CPlayerData.h"
#include "player/CPlayerGarage.h"
#include "player/PlayerCreationDefaults.h"
#include "player/GServicePlayerData.h"
#include "qvFlash/qvFlash.h"
#include "qvSys/qvSysMutex.h"
#include "scenaric/SCSpotMesh.h"
#include "scenaric/SectorActors.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"

#include "PlayerCarPlace.h"
#include "RunningGameFixture.h"
#include "SampleSpots.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kHouseUpdatesAtMost = 4000;
constexpr int32_t kSettleUpdates = 20;
constexpr int32_t kRoomFrames = 20;  // frames in a room after it is ready
constexpr float kDropHeight = 1.5f;

std::string HomeVar(const char* path) {
    qvFlashHandle home = GetFlashService().GetPlayerByName("HOME");
    if (!home) {
        return "<no movie>";
    }
    qvSysMutexLock hold(GetFlashService().flashLock);
    char text[kFlashTextSize];
    return qvFlashGetVariable(home, path, text) ? std::string(text) : std::string("<none>");
}

struct MarkerSearch {
    uint64_t id = 0;
    bool found = false;
};

void FindMarker(SectorActors& actors, void* user) {
    auto& search = *static_cast<MarkerSearch*>(user);
    for (int32_t i = 0; i < actors.GetCount(); ++i) {
        Entity* e = actors.GetInstance(i);
        if (e != nullptr && e->GetTypeCode() == kSCTypeSpotMesh) {
            const auto* mesh = static_cast<SCSpotMesh*>(e);
            search.found = search.found ||
                           (mesh->spotRecord != nullptr && CSpotDataRecord(mesh->spotRecord).Id() == search.id);
        }
    }
}

bool MarkerShown(uint64_t spotId) {
    MarkerSearch search{spotId, false};
    SectorActors::ForEach(&FindMarker, &search);
    return search.found;
}

class HouseWatcher : public SharedRunWatcher {
public:
    enum Phase { kWaitCar, kToHouse, kToSpot, kLiving, kGarage, kBackInLiving, kOut, kBackToStart, kDone };
    const char* GetName() override { return "Test : House"; }

    void Update(float, float) override {
        GApplication* app = GetApplication();
        if (++updates > kHouseUpdatesAtMost) {
            Finish();
            return;
        }
        const int32_t modeId = app ? app->currentModeId : -1;
        if (Astray(modeId) && GetCurrentGameMode()) {
            astrayMode = modeId;
            GetCurrentGameMode()->RequestQuit();
            app->SetNextGameMode(GAME_MODE_FREERIDE);
            phase = kOut;
            return;
        }
        switch (phase) {
            case kWaitCar:
                if (modeId == GAME_MODE_FREERIDE && PlayerCar() && PlayerCar()->GetPhysVehicle() &&
                    ++carUpdates >= kSettleUpdates) {
                    Begin();
                }
                return;
            case kToHouse:
                // The car goes down once the ground and the spot's marker are there.
                if (LeadStreaming(house->position) && MarkerShown(house->id)) {
                    PutCarDown(house->position);
                    FollowCarAgain();
                    phase = kToSpot;
                }
                return;
            case kToSpot: {
                auto* freeRide = dynamic_cast<GMFreeRide*>(GetCurrentGameMode());
                if (freeRide && freeRide->nearbySpot && freeRide->nearbySpot == house) {
                    proposed = true;
                    freeRide->OnScreenCommandText("gosh");
                    nextAfterGosh = app->currentModeId;
                    phase = kLiving;
                }
                return;
            }
            case kLiving:
                if (auto* living = dynamic_cast<GMLiving*>(GetCurrentGameMode()); living && RoomReady(*living)) {
                    inLiving = true;
                    bankPath = living->living.GetBankPath();
                    homeEntered = living->homeEntered;
                    newsCount = HomeVar("/:nb_news");
                    shownNews = GetPlayerDataService().GetPlayer()->GetNewsList()->CountShown(
                        GetPlayerDataService().GetLanguage());
                    living->OnScreenCommandText("gain");
                    nextAfterGain = app->currentModeId;
                    phase = kGarage;
                }
                return;
            case kGarage:
                if (auto* garage = dynamic_cast<GMGarage*>(GetCurrentGameMode());
                    garage && garage->garage.scene.GetLoadState() == kSceneReady && ++roomFrames >= kRoomFrames) {
                    inGarage = true;
                    garageHouse = garage->house;
                    garage->OnScreenCommandText("liin");
                    nextAfterLiin = app->currentModeId;
                    roomFrames = 0;
                    phase = kBackInLiving;
                }
                return;
            case kBackInLiving:
                if (auto* living = dynamic_cast<GMLiving*>(GetCurrentGameMode()); living && RoomReady(*living)) {
                    backInLiving = true;
                    whereFrom = HomeVar("/:WhereFrom");
                    livingShown = living->living.shown;
                    living->OnScreenCommandText("liou");
                    nextAfterLiou = app->currentModeId;
                    phase = kOut;
                }
                return;
            case kOut:
                if (modeId == GAME_MODE_FREERIDE && dynamic_cast<GMFreeRide*>(GetCurrentGameMode()) && PlayerCar() &&
                    PlayerCar()->GetPhysVehicle()) {
                    backInFreeRide = true;
                    CSpotTable::SetCurrentIndex(-1);
                    phase = kBackToStart;
                }
                return;
            case kBackToStart:
                if (LeadStreaming(startAt.row[3])) {
                    backToStart = true;
                    Finish();
                }
                return;
            case kDone:
                return;
        }
    }

    void Begin() {
        houseIndex = SampleSpotIndex("HOUSE_1");
        house = CSpotTable::GetRecord(houseIndex);
        if (!house) {
            phase = kDone;
            GameModeSetQuitRequested(true);
            return;
        }
        houseId = house->id;
        startAt = CarWorldMatrix();
        startHouse = StartHouseKey();
        CPlayerData& player = *GetPlayerDataService().GetPlayer();
        keptHome = player.GetPlayerRecord()->GetHouse();
        if (!player.HasItem(startHouse)) {
            qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
            player.GetGarage()->BuyHouse(startHouse);
            player.GetPlayerRecord()->SetHouse(*player.GetGarage(), startHouse);
            bought = true;
        }
        owned = player.HasItem(house->id);
        phase = kToHouse;
    }

    // The car back where it was, the house given back and the markers made again for a house for
    // sale; the streaming follows the car again.
    void Finish() {
        if (phase >= kOut && PlayerCar() && PlayerCar()->GetPhysVehicle() && led) {
            PutCarDown(startAt);
        }
        FollowCarAgain();
        GiveHouseBack();
        if (GetApplication() && GetApplication()->currentModeId == GAME_MODE_FREERIDE) {
            CSpotSet::DeactivateAll();
            CSpotSet::Reinstall();
        }
        phase = kDone;
        GameModeSetQuitRequested(true);
    }

    // The test leads the streaming to a point until its area is loaded, as the spot markers' watchers
    // do; the world manager's flags are kept to be given back.
    bool LeadStreaming(const qvMathVec& at) {
        MngWorld* manager = GetCurrentWorldManager();
        if (manager && !led) {
            keptFlags[0] = manager->flags[1];
            keptFlags[1] = manager->flags[2];
            led = true;
        }
        if (manager) {
            manager->flags[1] = 1;
            manager->flags[2] = 0;
        }
        GetWorldService().SetStreamingPosition(at);
        return GetWorldService().IsAreaLoaded(at, false, false) && ++loadedUpdates >= kSettleUpdates;
    }

    void FollowCarAgain() {
        MngWorld* manager = GetCurrentWorldManager();
        if (manager && led) {
            manager->flags[1] = keptFlags[0];
            manager->flags[2] = keptFlags[1];
        }
        loadedUpdates = 0;
    }

    static void PutCarDown(const qvMathVec& at) {
        qvMathMatrix m = CarWorldMatrix();
        m.row[3] = qvMathVec{at.x, at.y + kDropHeight, at.z, 1.0f};
        PutCarDown(m);
    }
    static void PutCarDown(const qvMathMatrix& m) {
        PlayerCar()->GetPhysVehicle()->SetTransformLocked(m, 1);  // world coordinates
    }

    // A mode the tour does not expect (the house taken for one not owned): back to the road.
    bool Astray(int32_t modeId) const {
        switch (phase) {
            case kLiving:
            case kBackInLiving: return modeId != GAME_MODE_FREERIDE && modeId != GAME_MODE_LIVING;
            case kGarage: return modeId != GAME_MODE_LIVING && modeId != GAME_MODE_GARAGE;
            default: return false;
        }
    }

    static uint64_t StartHouseKey() {
        const GServiceDatabase& database = GetDatabaseService();
        for (int32_t h = 0; h < database.GetHouseCount(); ++h) {
            const uint8_t* row = database.GetHouse(h);
            if (strcmp(database.GetHouseName(row), GetPlayerCreationDefaults().defaultHouse) == 0) {
                return database.GetHouseKey(row);
            }
        }
        return 0;
    }

    void AfterRun() override { GiveHouseBack(); }

    void GiveHouseBack() {
        if (!bought) {
            return;
        }
        CPlayerData& player = *GetPlayerDataService().GetPlayer();
        qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
        player.GetGarage()->SellHouse(startHouse);
        player.GetPlayerRecord()->houseKey.Set64(keptHome);
        bought = false;
    }

    bool RoomReady(GMLiving& living) {
        if (living.living.scene.GetLoadState() != kSceneReady || !living.homeEntered) {
            return false;
        }
        return ++roomFrames >= kRoomFrames;
    }

    Phase phase = kWaitCar;
    int32_t updates = 0;
    int32_t carUpdates = 0;
    int32_t roomFrames = 0;
    int32_t loadedUpdates = 0;
    bool led = false;
    uint8_t keptFlags[2] = {};
    qvMathMatrix startAt{};
    int32_t houseIndex = -1;
    const CSpot* house = nullptr;
    uint64_t houseId = 0;
    uint64_t startHouse = 0;
    bool bought = false;
    uint64_t keptHome = 0;
    int32_t astrayMode = -1;
    bool owned = false;
    bool proposed = false;
    int32_t nextAfterGosh = -1;
    bool inLiving = false;
    std::string bankPath;
    bool homeEntered = false;
    std::string newsCount;
    int32_t shownNews = -1;
    int32_t nextAfterGain = -1;
    bool inGarage = false;
    uint64_t garageHouse = 0;
    int32_t nextAfterLiin = -1;
    bool backInLiving = false;
    std::string whereFrom;
    bool livingShown = false;
    int32_t nextAfterLiou = -1;
    bool backInFreeRide = false;
    bool backToStart = false;
};

const int32_t kHouse = SampleFreeRidePicturesRun().Join<HouseWatcher>();

using RunningHouseTest = SamplePictureFixture;

TEST_F(RunningHouseTest, DrivingIntoTheOwnedHouseEntersTheLivingRoomThenTheGarageAndBack) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const HouseWatcher& seen = run.Seen<HouseWatcher>(kHouse);
    ASSERT_GE(seen.houseIndex, 0) << "the sample island has no HOUSE_1";
    EXPECT_NE(seen.startHouse, 0u) << "the database has no start house";
    EXPECT_EQ(seen.houseId, seen.startHouse) << "the island's house is the start house";
    EXPECT_TRUE(seen.owned);
    EXPECT_EQ(seen.astrayMode, -1) << "the tour went to an unexpected mode";
    ASSERT_TRUE(seen.proposed) << "the spot's panel never proposed the house";
    EXPECT_EQ(seen.nextAfterGosh, GAME_MODE_LIVING);
    ASSERT_TRUE(seen.inLiving) << "the living room never became ready with the HOME movie";
    EXPECT_NE(seen.bankPath.find("Interior/LOUSE_1.bnk"), std::string::npos) << seen.bankPath;
    EXPECT_EQ(seen.newsCount, std::to_string(seen.shownNews)) << "the news page counts the player's news";
    EXPECT_EQ(seen.nextAfterGain, GAME_MODE_GARAGE);
    ASSERT_TRUE(seen.inGarage) << "GARAGE never loaded its room";
    EXPECT_EQ(seen.garageHouse, seen.houseId) << "the garage of the house entered";
    EXPECT_EQ(seen.nextAfterLiin, GAME_MODE_LIVING);
    ASSERT_TRUE(seen.backInLiving);
    EXPECT_EQ(seen.whereFrom, "garage");
    EXPECT_TRUE(seen.livingShown) << "coming from the garage the room shows at once";
    EXPECT_EQ(seen.nextAfterLiou, GAME_MODE_HOME);
    EXPECT_TRUE(seen.backInFreeRide) << "mode 3 did not end in FREE RIDE";
    EXPECT_TRUE(seen.backToStart) << "the car never went back where it was";
}

}  // namespace
