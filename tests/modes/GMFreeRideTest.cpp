// FREE RIDE without the running game: the car park it starts from by the mode it comes from, the names
// the spot panel shows, the spot panel's timer, the commands of its screens (into the spot, to the map,
// the block after a cancelled entry, the police pursuit) and the pending mode request of the camera
// transitions. The spot the player's car stands in reaches the mechanics as the spot meshes tell it; a
// spot's entry cut-scene plays first (a house's only for its owner).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "cars/CarResources.h"
#include "cars/GServiceCarState.h"
#include "cars/SCCarPosition.h"
#include "camera/CameraTransitionRequest.h"
#include "camera/GSCamera.h"
#include "effects/GServicePub.h"
#include "flash/GServiceFlash.h"
#include "scenaric/SCCinematic.h"
#include "world/CarReturnPosition.h"
#include "world/PendingArrival.h"
#include "frame/GApplication.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "modes/CarParking.h"
#include "modes/GMFreeRide.h"
#include "player/CPlayerData.h"
#include "player/CPlayerGarage.h"
#include "player/GServicePlayerData.h"
#include "physics/GServicePhysics.h"
#include "physics/PlayerInputSource.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysBytes.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/MngCinematics.h"
#include "scenaric/SCSpotMesh.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/MngSpots.h"
#include "world/Spot.h"
#include "world/World.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

// Fades are stepped in frames of a tenth of a second, as many as a fade of a few seconds needs.
constexpr float kFadeFrame = 0.1f;
constexpr int32_t kFadeFrames = 50;

class FreeRideApplication : public GApplication {
public:
    FreeRideApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// Spot table records: a car dealer, a speed challenge in solo, a house.
constexpr int32_t kDealer = 0;
constexpr int32_t kChallenge = 1;

class FreeRideModeTest : public ::testing::Test {
protected:
    // The spot table holds one house, "HOUSE_1" at (310, 520); answers its record.
    static const CSpot* InstallHouseSpot() {
        SpotSpec house;
        house.name = "HOUSE_1";
        house.bankName = "HOUSE_1";
        house.type = kSpotHouse;
        house.x = 310.0f;
        house.z = 520.0f;
        ByteBuffer table;
        EXPECT_TRUE(BuildSpotTable({house}, table));
        CSpotTable::Clear();
        EXPECT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
        return CSpotTable::GetRecord(0);
    }
    void SetUp() override {
        Reset();
        app.currentModeId = GAME_MODE_FREERIDE;
        app.previousModeId = GAME_MODE_LOGIN;
        SpotSpec dealer;
        dealer.name = "SHOP_1";
        dealer.bankName = "SHOP_1";
        dealer.type = 1;
        SpotSpec challenge;
        challenge.name = "RACE_01";
        challenge.bankName = "RACE_01";
        challenge.type = kSpotChallenge;
        challenge.subType = 0x10;  // a speed challenge (type 1) in solo (mode 0)
        ByteBuffer table;
        ASSERT_TRUE(BuildSpotTable({dealer, challenge}, table));
        ASSERT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        CSpotTable::Clear();
        GetScenaricService().tutorialState = kTutorialStateIdle;
        GetCameraTransitionRequest() = CameraTransitionRequest{};
        AiCopMng& police = GetAiCopMng();
        police.pursuitActive = false;
        police.suspended = false;
        police.dispatcherEnabled[0] = police.dispatcherEnabled[1] = true;
        police.SetPoliceFactor(kPoliceFactorNormal);
        police.playerRecordSaved = false;
        police.savedPlayerRecord.FullReset();
        GetPhysicsService().freeRide = 0;
        GServiceCarState& cars = GetCarStateService();
        cars.publishedPlayer = nullptr;
        cars.cars[0].phys.physVehicle = nullptr;
        cars.cars[1].phys.physVehicle = nullptr;
        GetPhysicsService().playerDrivingOptions = qvPhysDrivingOptions{};
        GetWorldService().defaultStartPosition = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
        GetWorldService().referenceFrame = qvMathMatrix{};
        GetCarReturnPosition() = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
        CarParking::ResetLastParking();
        GetPlayerDataService().GetPlayer()->GetPlayerRecord()->houseKey.Set64(0);
        CSpotTable::SetCurrentIndex(-1);
        cars.cars[0].infringement.FullReset();
        cars.cars[0].aiIdle = 0;
        GetWorldService().acceptPositions = 1;
        GetWorldService().streamingOn = 1;
        GetInstantChallengeLaunch() = InstantChallengeLaunch{};
        GMFreeRide::ClearModeRequest();
        MngSpots::enteringSpot = 0;
        GetPendingArrival() = PendingArrival{};
        GetCameraService().CurrentCamera = nullptr;
        GetFlashService().SetMovieFilter(nullptr, nullptr);
        GetPubService().manager->Term();
        GSTimer& timer = GetTimer();
        timer.normalScale = timer.currentScale = 1.0f;
        timer.frameTime = 0.0f;
    }
    // The mode with its mechanics, the player's car standing in the spot of the table's index.
    void StandIn(GMFreeRide& mode, int32_t index) {
        mode.SetGameMech(mode.mechKind, mode.mechCode);
        ASSERT_NE(mode.mech, nullptr);
        mode.mech->SetTargetSpot(CSpotTable::GetRecord(index), nullptr, index);
    }
    FreeRideApplication app;
};

TEST_F(FreeRideModeTest, TheCarParkDependsOnTheModeFreeRideComesFrom) {
    struct Case {
        int32_t previous;
        int32_t kind;
    } cases[] = {
        {0, kCarParkFromLogin},  {24, kCarParkFromLogin}, {2, kCarParkFromPlace},  {5, kCarParkFromPlace},
        {6, kCarParkFromPlace},  {8, kCarParkFromPlace},  {21, kCarParkFromPlace}, {-1, kCarParkDefault},
        {1, kCarParkDefault},    {3, kCarParkDefault},    {4, kCarParkDefault},    {11, kCarParkDefault},
        {15, kCarParkDefault},   {20, kCarParkDefault},   {22, kCarParkDefault},   {23, kCarParkDefault},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GMFreeRide::CarParkKind(c.previous), c.kind) << "previous mode " << c.previous;
    }
}

TEST_F(FreeRideModeTest, EachDrivingHelpLevelHasItsText) {
    struct Case {
        int32_t level;
        uint64_t text;
    } cases[] = {{-1, 0}, {0, 53635810}, {1, 54635810}, {2, 55635810}, {3, 62385810}, {4, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(GMFreeRide::DrivingHelpText(c.level), c.text) << "level " << c.level;
    }
}

TEST_F(FreeRideModeTest, TargetNamesWithTheFirstEntryForAnIndexOutsideTheTable) {
    struct Case {
        int32_t index;
        const char* mode;
        const char* type;
    } cases[] = {
        {-1, "solo", "timeAttack"}, {0, "solo", "timeAttack"}, {1, "multi", "speed"},  {2, "club", "driving"},
        {3, "GMT_Error", "race"},   {4, "solo", "bikeDealer"}, {5, "solo", "carDealer"}, {11, "solo", "home"},
        {14, "solo", "driveIn"},    {15, "solo", "carPaint"},  {16, "solo", "timeAttack"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GMFreeRide::TargetModeName(c.index), c.mode) << "index " << c.index;
        EXPECT_STREQ(GMFreeRide::TargetTypeName(c.index), c.type) << "index " << c.index;
    }
}

TEST_F(FreeRideModeTest, ASpotsBytesGiveTheTargetsNames) {
    struct Case {
        uint8_t kind;
        uint8_t subKind;
        const char* mode;
        const char* type;
    } cases[] = {
        {kSpotChallenge, 0x00, "solo", "timeAttack"}, {kSpotChallenge, 0x11, "multi", "speed"},
        {kSpotChallenge, 0x32, "club", "race"},       {kSpotChallenge, 0x25, "GMT_Error", "driving"},
        {kSpotChallenge, 0xF0, "solo", "timeAttack"},  // no challenge type: the first name
        {1, 0, "solo", "carDealer"},                   {2, 0, "solo", "bikeDealer"},
        {4, 0, "solo", "tuning"},                      {kSpotHouse, 0, "solo", "home"},
        {6, 0, "solo", "driveIn"},                     {kSpotService, 0, "solo", "carWash"},
        {kSpotService, 1, "solo", "carPaint"},         {kSpotService, 3, "solo", "carRental"},
        {kSpotService, 4, "solo", "estates"},
    };
    for (const Case& c : cases) {
        int32_t mode = -2;
        int32_t type = -2;
        CGameMech::TargetIndexes(c.kind, c.subKind, mode, type);
        EXPECT_STREQ(GMFreeRide::TargetModeName(mode), c.mode) << int{c.kind} << "/" << int{c.subKind};
        EXPECT_STREQ(GMFreeRide::TargetTypeName(type), c.type) << int{c.kind} << "/" << int{c.subKind};
    }
}

// A spot mesh's notices: inside makes the spot the mechanics' target, leaving it (or its mesh going)
// leaves none; leaving another spot's mesh keeps it.
TEST_F(FreeRideModeTest, TheSpotTheCarStandsInIsTheMechanicsTarget) {
    SpotDataSpec data;
    data.name = "RACE_01";
    ByteBuffer records;
    ASSERT_TRUE(BuildSpotData({data}, records));
    const uint8_t* record = records.data() + kSpotHeaderSize;
    const uint8_t other[kSpotDataRecordSize] = {};
    GMFreeRide mode;
    mode.SetGameMech(mode.mechKind, mode.mechCode);
    ASSERT_NE(mode.mech, nullptr);
    for (int32_t gone : {kSCSpotNoticeLeft, kSCSpotNoticeReleased}) {
        mode.OnSpotNotice(record, kSCSpotNoticeInside);
        ASSERT_TRUE(mode.mech->HasTarget());
        EXPECT_EQ(mode.mech->target.spot, CSpotTable::GetRecord(kChallenge));
        EXPECT_EQ(mode.mech->target.kind, kSpotChallenge);
        EXPECT_EQ(mode.mech->target.typeIndex, 1);
        EXPECT_EQ(mode.mech->target.index16, kChallenge);
        mode.OnSpotNotice(other, gone);
        EXPECT_TRUE(mode.mech->HasTarget()) << "another mesh's notice " << gone;
        mode.OnSpotNotice(record, gone);
        EXPECT_FALSE(mode.mech->HasTarget()) << "notice " << gone;
    }
}

// The spot bank of the world's first spot slot holds the entry cut-scene; the slot's key is the spot's data
// record. The world and the hooks are taken away again when it goes.
class LoadedEntryCutScene {
public:
    LoadedEntryCutScene(const uint8_t* record, SCCinematic& cinematic) {
        current = &cinematic;
        GServiceWorld& service = GetWorldService();
        service.world = std::make_unique<World>();
        service.world->spots = std::make_unique<WorldSpotBlock>();
        Spot& slot = *service.world->spots->slots[0];
        slot.key = record;
        slot.scenaricBank = &bank;
        SpotScenaricHooks hooks;
        hooks.isBankLoaded = [](void*) { return true; };
        hooks.findCinematic = [](void*, const char* name) -> void* {
            return std::strcmp(name, current->name) == 0 ? current : nullptr;
        };
        SetSpotScenaricHooks(hooks);
    }
    ~LoadedEntryCutScene() {
        GServiceWorld& service = GetWorldService();
        Spot& slot = *service.world->spots->slots[0];
        slot.key = nullptr;
        slot.scenaricBank = nullptr;
        service.world.reset();
        SetSpotScenaricHooks(SpotScenaricHooks{});
        current = nullptr;
    }
    LoadedEntryCutScene(const LoadedEntryCutScene&) = delete;
    LoadedEntryCutScene& operator=(const LoadedEntryCutScene&) = delete;

private:
    static inline SCCinematic* current = nullptr;
    int bank = 0;
};

// "gosp" at the dealer's spot whose bank holds "C_INTRO_E": the mode's fade out, then the cut-scene. Its path
// drives the car out of the spot's mesh (the mechanics' target goes); at its end the spot the entry was
// started for is entered all the same, SHOP next. Cut short by leaving the missions, nothing is entered.
TEST_F(FreeRideModeTest, TheEntryCutSceneEntersTheSpotItWasStartedForAtItsEnd) {
    SpotDataSpec data;
    data.name = "SHOP_1";
    ByteBuffer records;
    ASSERT_TRUE(BuildSpotData({data}, records));
    const uint8_t* record = records.data() + kSpotHeaderSize;
    SCCinematic entry("C_INTRO_E");
    LoadedEntryCutScene loaded(record, entry);
    for (bool leftBeforeItsEnd : {false, true}) {
        SCOPED_TRACE(leftBeforeItsEnd ? "the missions left before its end" : "played to its end");
        app.currentModeId = GAME_MODE_FREERIDE;
        MngSpots::enteringSpot = 0;
        GMFreeRide mode;
        mode.SetGameMech(mode.mechKind, mode.mechCode);
        ASSERT_NE(mode.mech, nullptr);
        mode.OnSpotNotice(record, kSCSpotNoticeInside);
        ASSERT_EQ(mode.mech->target.spot, CSpotTable::GetRecord(kDealer));
        EXPECT_TRUE(mode.OnScreenCommandText("gosp"));
        EXPECT_EQ(mode.entryCinematic, &entry);
        EXPECT_EQ(mode.entrySpot, CSpotTable::GetRecord(kDealer));
        EXPECT_EQ(app.currentModeId, GAME_MODE_FREERIDE) << "the cut-scene plays first";
        EXPECT_FALSE(entry.IsPlaying()) << "it waits for the fade out";
        for (int32_t frame = 0; frame < kFadeFrames && !entry.IsPlaying(); ++frame) {
            mode.fade.Update(kFadeFrame, 0.0f);
        }
        ASSERT_TRUE(entry.IsPlaying());
        mode.OnSpotNotice(record, kSCSpotNoticeLeft);  // the path leaves the spot's mesh
        EXPECT_FALSE(mode.mech->HasTarget());
        if (leftBeforeItsEnd) {
            mode.LeaveMissions();
            EXPECT_EQ(mode.entrySpot, nullptr);
        }
        entry.Stop(true);  // the end: events 2 and 3
        EXPECT_FALSE(entry.IsPlaying());
        EXPECT_EQ(mode.entryCinematic, nullptr);
        EXPECT_EQ(mode.entrySpot, nullptr);
        EXPECT_EQ(app.currentModeId, leftBeforeItsEnd ? GAME_MODE_FREERIDE : GAME_MODE_SHOP);
        EXPECT_EQ(MngSpots::enteringSpot, 1) << "the entry started";
    }
}

// A house's entry cut-scene plays only for its owner: "gosp" at a house the player does not own enters it at
// once (bit 0x20, no cut-scene prepared); at the player's house the cut-scene waits for the fade.
TEST_F(FreeRideModeTest, AnUnownedHouseIsEnteredWithoutItsCutScene) {
    const CSpot* house = InstallHouseSpot();
    ASSERT_NE(house, nullptr);
    SpotDataSpec data;
    data.name = "HOUSE_1";
    ByteBuffer records;
    ASSERT_TRUE(BuildSpotData({data}, records));
    const uint8_t* record = records.data() + kSpotHeaderSize;
    SCCinematic entry("C_INTRO_E");
    LoadedEntryCutScene loaded(record, entry);
    CPlayerGarage::Place& place = GetPlayerDataService().GetPlayer()->GetGarage()->places[0];
    for (const bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "owned" : "not owned");
        place.houseKey.Set64(owned ? house->id : kGarageNoHouse);
        app.currentModeId = GAME_MODE_FREERIDE;
        MngSpots::enteringSpot = 0;
        GMFreeRide mode;
        mode.SetGameMech(mode.mechKind, mode.mechCode);
        ASSERT_NE(mode.mech, nullptr);
        mode.OnSpotNotice(record, kSCSpotNoticeInside);
        ASSERT_EQ(mode.mech->target.spot, house);
        mode.transitionFlags = 0;
        EXPECT_TRUE(mode.OnScreenCommandText("gosp"));
        EXPECT_EQ(mode.entryCinematic, owned ? &entry : nullptr);
        EXPECT_EQ((mode.transitionFlags & 0x20) != 0, !owned);
        EXPECT_EQ(app.currentModeId != GAME_MODE_FREERIDE, !owned) << "entered at once";
        EXPECT_EQ(MngSpots::enteringSpot, 1);
        EXPECT_FALSE(entry.IsPlaying());
        mode.LeaveMissions();
        entry.listener = nullptr;  // the mode goes
    }
    place.houseKey.Set64(kGarageNoHouse);
}

// The panel's timer: it counts while a spot can be entered, stands at the delay while time stands
// still or no spot is there, and starts again while a cut-scene plays; the panel never shows at time
// scale 0.
TEST_F(FreeRideModeTest, TheSpotPanelWaitsWhileTimeStandsStillOrACutSceneShows) {
    GMFreeRide mode;
    StandIn(mode, kDealer);
    GSTimer& timer = GetTimer();
    timer.frameTime = 1.0f;
    for (int32_t i = 0; i < 3; ++i) {
        mode.Draw();
    }
    EXPECT_FLOAT_EQ(mode.spotPanelTimer, 3.0f);
    EXPECT_TRUE(mode.CanProposeSpot());
    timer.currentScale = 0.0f;
    EXPECT_FALSE(mode.CanProposeSpot());
    for (int32_t i = 0; i < 10; ++i) {
        mode.Draw();
    }
    EXPECT_FLOAT_EQ(mode.spotPanelTimer, kFreeRideSpotPanelDelay);
    EXPECT_FALSE(mode.spotPanelShown);
    timer.currentScale = 1.0f;
    mode.mech->ClearTarget();
    mode.Draw();
    EXPECT_FLOAT_EQ(mode.spotPanelTimer, kFreeRideSpotPanelDelay) << "no target: the timer stands";
    StandIn(mode, kDealer);
    ASSERT_NE(g_mngCinematics, nullptr);
    g_mngCinematics->slots[0].active = true;
    mode.Draw();
    g_mngCinematics->slots[0].active = false;
    EXPECT_FLOAT_EQ(mode.spotPanelTimer, 0.0f) << "a playing cut-scene clears the timer";
}

// FREE RIDE is the one driving mode that answers it is the free ride, reached through the world mode.
TEST_F(FreeRideModeTest, FreeRideAnswersItIsTheFreeRide) {
    GMFreeRide mode;
    const GMWorld& world = mode;
    EXPECT_TRUE(world.IsFreeRideMode());
    EXPECT_TRUE(world.IsWorldMode());
}

// "gosh" without a spot nearby quits to MAP with no transition; while switching is locked the mode
// quits all the same and the next id stays.
TEST_F(FreeRideModeTest, GoshWithoutANearbySpotQuitsToTheMap) {
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "switching locked" : "switching free");
        app.currentModeId = GAME_MODE_FREERIDE;
        app.previousModeId = GAME_MODE_LOGIN;
        app.modeSwitchLocked = locked;
        GMFreeRide mode;
        EXPECT_TRUE(mode.OnScreenCommandText("gosh"));
        EXPECT_TRUE(mode.quitRequested);
        EXPECT_EQ(mode.transitionFlags, 0u);
        EXPECT_EQ(app.currentModeId, locked ? GAME_MODE_FREERIDE : GAME_MODE_MAP);
        EXPECT_EQ(app.previousModeId, locked ? GAME_MODE_LOGIN : GAME_MODE_FREERIDE);
    }
    app.modeSwitchLocked = false;
}

// "home" enters the spot of the player record's home id; with no home id, or one the spot table does not
// hold, it quits to MAP.
TEST_F(FreeRideModeTest, HomeEntersTheSpotOfTheRecordsHomeIdElseQuitsToTheMap) {
    const CSpot* house = InstallHouseSpot();
    ASSERT_NE(house, nullptr);
    const uint64_t houseId = house->id;
    for (const uint64_t key : {houseId, uint64_t{0}, CSpot::MakeId("HOUSE_9")}) {
        SCOPED_TRACE(key);
        app.currentModeId = GAME_MODE_FREERIDE;
        MngSpots::enteringSpot = 0;
        GetPlayerDataService().GetPlayer()->GetPlayerRecord()->houseKey.Set64(key);
        GMFreeRide mode;
        EXPECT_TRUE(mode.OnScreenCommandText("home"));
        const bool home = key == houseId;
        EXPECT_EQ(MngSpots::enteringSpot, home ? 1 : 0);
        EXPECT_EQ(mode.quitRequested, !home);
        EXPECT_EQ(app.currentModeId == GAME_MODE_MAP, !home);
    }
}

TEST_F(FreeRideModeTest, GoshEntersTheSpotThePanelProposes) {
    GMFreeRide mode;
    StandIn(mode, kDealer);
    mode.nearbySpot = CSpotTable::GetRecord(kDealer);
    EXPECT_TRUE(mode.OnScreenCommandText("gosh"));
    EXPECT_EQ(app.currentModeId, GAME_MODE_SHOP);
    EXPECT_EQ(MngSpots::enteringSpot, 1);
}

// "goch" and "gosp" enter the target; within 5000 ms of a cancelled entry ("caex") or during a police
// pursuit they do nothing, and answer true all the same.
TEST_F(FreeRideModeTest, SpotEntryWaitsAfterACancelAndDuringAPursuit) {
    for (const char* command : {"goch", "gosp"}) {
        SCOPED_TRACE(command);
        {
            app.currentModeId = GAME_MODE_FREERIDE;
            GMFreeRide mode;
            StandIn(mode, kDealer);
            EXPECT_TRUE(mode.OnScreenCommandText("caex"));
            EXPECT_TRUE(mode.spotBlocked);
            EXPECT_TRUE(mode.OnScreenCommandText(command));
            EXPECT_EQ(app.currentModeId, GAME_MODE_FREERIDE) << "within the block";
            mode.spotBlockStart -= kFreeRideSpotBlockMs + 1;  // the block is over
            EXPECT_TRUE(mode.OnScreenCommandText(command));
            EXPECT_EQ(app.currentModeId, GAME_MODE_SHOP);
        }
        {
            app.currentModeId = GAME_MODE_FREERIDE;
            GMFreeRide mode;
            StandIn(mode, kDealer);
            GetAiCopMng().pursuitActive = true;
            EXPECT_TRUE(mode.OnScreenCommandText(command));
            EXPECT_EQ(app.currentModeId, GAME_MODE_FREERIDE) << "during a pursuit";
            GetAiCopMng().pursuitActive = false;
        }
    }
}

TEST_F(FreeRideModeTest, InfoAndGohoAreRefusedDuringAPursuit) {
    for (const char* command : {"info", "goho"}) {
        for (bool pursuit : {true, false}) {
            SCOPED_TRACE(testing::Message() << command << (pursuit ? " in a pursuit" : " without a pursuit"));
            app.currentModeId = GAME_MODE_FREERIDE;
            GMFreeRide mode;
            StandIn(mode, kDealer);
            GetAiCopMng().pursuitActive = pursuit;
            EXPECT_TRUE(mode.OnScreenCommandText(command));
            EXPECT_EQ(app.currentModeId, pursuit ? GAME_MODE_FREERIDE : GAME_MODE_SHOP);
        }
    }
    GetAiCopMng().pursuitActive = false;
}

TEST_F(FreeRideModeTest, TheScreensCommandsAnswerAsTheTableSays) {
    struct Case {
        const char* command;
        bool handled;
    } cases[] = {
        {"acex", true},  {"goic", true},  {"inic", true},  {"icbo", true},  {"noic", true},
        {"noch", true},  {"acti", true},  {"ssmn activities", true}, {"host", false}, {"hoga", false},
        {"inou", false}, {"refr", false}, {"plqu", false}, {"sega", false}, {"ssmn other", false},
    };
    GMFreeRide mode;
    for (const Case& c : cases) {
        EXPECT_EQ(mode.OnScreenCommandText(c.command), c.handled) << c.command;
    }
    EXPECT_FALSE(mode.quitRequested);
}

// "gogp" asks the camera for the map's transition; the mode's screen ends it towards MAP afterwards.
TEST_F(FreeRideModeTest, GogpRequestsTheMapTransition) {
    GMFreeRide mode;
    EXPECT_TRUE(mode.OnScreenCommandText("gogp"));
    EXPECT_TRUE(mode.screen.mapRequested);
    EXPECT_TRUE(GetCameraTransitionRequest().pending);
    mode.screen.Update(0.0f, 0.0f);
    EXPECT_TRUE(mode.quitRequested);
    EXPECT_EQ(app.currentModeId, GAME_MODE_MAP);
}

// A transition's end asks for a mode: 1 ends the map's return (the mode goes on), any other id quits
// to that mode at the next update, once.
TEST_F(FreeRideModeTest, APendingModeRequestIsHandledAtTheNextUpdate) {
    {
        GMFreeRide mode;
        mode.mapReturnRunning = true;
        GMFreeRide::RequestModeLater(kFreeRideMapReturnRequest);
        mode.Update(0.0f, 0.0f);
        EXPECT_FALSE(GMFreeRide::IsModeRequestPending());
        EXPECT_FALSE(mode.mapReturnRunning);
        EXPECT_FALSE(mode.quitRequested);
    }
    {
        GMFreeRide mode;
        GMFreeRide::RequestModeLater(GAME_MODE_INSTANTCHALLENGE);
        mode.Update(0.0f, 0.0f);
        EXPECT_FALSE(GMFreeRide::IsModeRequestPending());
        EXPECT_TRUE(mode.quitRequested);
        EXPECT_EQ(mode.transitionFlags, 0u);
        EXPECT_EQ(app.currentModeId, GAME_MODE_INSTANTCHALLENGE);
    }
}

// Back from the map, the mode waits for the car and the descent, then hands the car back.
TEST_F(FreeRideModeTest, ComingBackFromTheMapStartsTheDescent) {
    app.previousModeId = GAME_MODE_MAP;
    GMFreeRide mode;
    EXPECT_EQ(mode.transitionFlags, kFreeRideFlagsAfterMap);
    EXPECT_EQ(mode.warmUpFrames, kFreeRideWarmUpAfterMap);
    mode.Enter();
    EXPECT_TRUE(mode.mapReturnRunning);
    EXPECT_TRUE(GetCameraTransitionRequest().pending);
    EXPECT_FLOAT_EQ(GetCameraTransitionRequest().duration, kFreeRideDescentSeconds);
    mode.Leave();
    EXPECT_FALSE(mode.mapReturnRunning) << "leaving ends the return";
}

// The police watch the free ride at full weight outside the tutorial; in it they stay suspended with
// no weight. Leaving suspends them and stops the dispatcher; the physics know a free ride runs.
TEST_F(FreeRideModeTest, ThePoliceFollowTheTutorialStep) {
    struct Case {
        int32_t step;
        float factor;
        bool suspended;
    } cases[] = {
        {kTutorialStateIdle, kPoliceFactorNormal, false},
        {kTutorialStateDone, kPoliceFactorNormal, false},
        {3, kPoliceFactorTutorial, true},
        {9, kPoliceFactorTutorial, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        AiCopMng& police = GetAiCopMng();
        police.suspended = !c.suspended;
        police.policeFactor = 0.5f;
        police.policeFactorFlag = true;
        police.dispatcherEnabled[0] = police.dispatcherEnabled[1] = false;
        GetScenaricService().tutorialState = c.step;
        GMFreeRide mode;
        mode.Enter();
        EXPECT_FLOAT_EQ(police.policeFactor, c.factor);
        EXPECT_FALSE(police.policeFactorFlag);
        EXPECT_TRUE(police.dispatcherEnabled[0] && police.dispatcherEnabled[1]);
        EXPECT_EQ(police.suspended, c.suspended);
        EXPECT_EQ(GetPhysicsService().freeRide, 1);
        EXPECT_EQ(mode.music.resets, 1) << "the music starts over";
        police.dispatcherAlert = true;
        mode.Leave();
        EXPECT_TRUE(police.suspended);
        EXPECT_FALSE(police.dispatcherAlert);
        EXPECT_FALSE(police.dispatcherEnabled[0] || police.dispatcherEnabled[1]);
        EXPECT_EQ(GetPhysicsService().freeRide, 0);
    }
}

// Only a free ride left for the instant challenge keeps the player car's police record; the next free
// ride gives it back once, with its offences forgiven.
TEST_F(FreeRideModeTest, ThePoliceRecordWaitsThroughTheInstantChallenge) {
    struct Case {
        int32_t next;
        bool saved;
    } cases[] = {
        {GAME_MODE_INSTANTCHALLENGE, true},
        {GAME_MODE_MAP, false},
        {GAME_MODE_MISSION, false},
    };
    CarState& car = GetCarStateService().cars[0];
    GetCarStateService().publishedPlayer = &car;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        AiCopMng& police = GetAiCopMng();
        police.playerRecordSaved = false;
        car.infringement.FullReset();
        car.infringement.values[kOffenceSpeedLimit] = 40.0f;
        car.infringement.lightState = 2;  // the road the car drives on stays known
        app.currentModeId = GAME_MODE_FREERIDE;
        {
            GMFreeRide mode;
            mode.Enter();
            app.SetNextGameMode(c.next);
            mode.Leave();
        }
        EXPECT_EQ(police.HasSavedPlayerRecord(), c.saved);
        car.infringement.FullReset();
        car.infringement.lightState = 1;
        car.infringement.values[kOffenceStop] = 7.0f;
        app.previousModeId = c.next;
        app.currentModeId = GAME_MODE_FREERIDE;
        GMFreeRide mode;
        mode.Enter();
        EXPECT_FALSE(police.HasSavedPlayerRecord()) << "given back once";
        EXPECT_EQ(car.infringement.lightState, c.saved ? 2 : 1);
        EXPECT_FLOAT_EQ(car.infringement.values[kOffenceSpeedLimit], 0.0f);
        EXPECT_FLOAT_EQ(car.infringement.values[kOffenceStop], c.saved ? 0.0f : 7.0f);
        app.currentModeId = GAME_MODE_MAP;
        mode.Leave();
    }
}

// A car park ('CARP') of the mode's actors: its kind in the record, its place in the matrix.
struct CarPark {
    CarPark(uint32_t kind, float x) {
        qvSysWriteLE32(header, SCTypeCode("CARP"));
        qvSysWriteLE32(record, 0, 1001);
        qvSysWriteLE32(record, 4, kind);
        park.header = header;
        park.record = record;
        park.matrix.row[3] = qvMathVec{x, 20.0f, -300.0f, 1.0f};
    }
    uint8_t header[kSCHeaderMinSize] = {};
    uint8_t record[kCarPositionRecordSize] = {};
    SCCarPosition park;
};

// From the front end the car starts at the first car park of the front end's kind, else at the
// position the game kept for it; after the map, a place or another mode it starts where the world puts
// it; with neither a car park of the kind nor a kept position, too.
TEST_F(FreeRideModeTest, TheCarStartsAtTheCarParkOfItsKind) {
    struct Case {
        int32_t previous;
        bool withPark;
        float startX;  // 0: no start of the mode's own
        float kept = 0.0f;  // the kept return position's x (0: none)
    } cases[] = {
        {GAME_MODE_LOGIN, true, 120.0f},
        {0, true, 120.0f},
        {GAME_MODE_LOGIN, false, 0.0f},
        {GAME_MODE_LOGIN, false, 500.0f, 500.0f},
        {GAME_MODE_LOGIN, true, 120.0f, 500.0f},
        {GAME_MODE_MAP, true, 0.0f},
        {GAME_MODE_MAP, false, 0.0f, 500.0f},
        {GAME_MODE_INSTANTCHALLENGE, true, 0.0f},
        {3, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " kept " << c.kept);
        app.previousModeId = c.previous;
        GetCarReturnPosition() = qvMathVec{c.kept, 7.0f, 640.0f, 1.0f};
        CarPark parked(kCarPositionKind, 50.0f);
        CarPark place(kCarParkFromPlace, 240.0f);  // a place's car park is not where the car starts
        CarPark login(kCarParkFromLogin, 120.0f);
        CarPark second(kCarParkFromLogin, 180.0f);
        GMFreeRide mode;
        mode.hasPlayerStart = true;  // a start left from before does not stay
        ASSERT_TRUE(mode.actors.AddInstance(&parked.park));
        ASSERT_TRUE(mode.actors.AddInstance(&place.park));
        if (c.withPark) {
            ASSERT_TRUE(mode.actors.AddInstance(&login.park));
            ASSERT_TRUE(mode.actors.AddInstance(&second.park));
        }
        mode.Enter();
        EXPECT_EQ(mode.hasPlayerStart, c.startX != 0.0f);
        if (mode.hasPlayerStart) {
            EXPECT_FLOAT_EQ(mode.StartPosition().x, c.startX);
            EXPECT_FLOAT_EQ(mode.StartMatrix(7.0f).row[3].y, 7.0f) << "the car stands on the ground there";
        }
        mode.Leave();
        mode.actors.RemoveInstance(&parked.park);
        mode.actors.RemoveInstance(&place.park);
        mode.actors.RemoveInstance(&login.park);
        mode.actors.RemoveInstance(&second.park);
    }
}

// The mechanics keep the parking place of the car-park kind the mode came by: from the front end never a
// car park (the kept position, the home or the world's start), else the kind's first car park, or the
// world's start without one.
TEST_F(FreeRideModeTest, TheMechanicsKeepTheParkingPlaceOfTheCarParkKind) {
    struct Case {
        int32_t previous;
        bool withParks;
        float x;
    } cases[] = {
        {GAME_MODE_LOGIN, true, 900.0f},
        {GAME_MODE_LOGIN, false, 900.0f},
        {GAME_MODE_MAP, true, 240.0f},
        {GAME_MODE_INSTANTCHALLENGE, true, 240.0f},
        {GAME_MODE_MAP, false, 900.0f},
        {3, true, 60.0f},
    };
    GetWorldService().defaultStartPosition = qvMathVec{900.0f, 12.0f, -40.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previous);
        app.previousModeId = c.previous;
        CarPark parked(kCarPositionKind, 50.0f);
        CarPark fallback(kCarParkDefault, 60.0f);
        CarPark place(kCarParkFromPlace, 240.0f);
        CarPark login(kCarParkFromLogin, 120.0f);
        GMFreeRide mode;
        mode.SetGameMech(mode.mechKind, mode.mechCode);
        ASSERT_NE(mode.mech, nullptr);
        ASSERT_EQ(mode.mech->kind, kGameMechKindFreeRide);
        ASSERT_TRUE(mode.actors.AddInstance(&parked.park));
        if (c.withParks) {
            ASSERT_TRUE(mode.actors.AddInstance(&fallback.park));
            ASSERT_TRUE(mode.actors.AddInstance(&place.park));
            ASSERT_TRUE(mode.actors.AddInstance(&login.park));
        }
        mode.Enter();
        const auto* mech = static_cast<const CGameMechFreeRide*>(mode.mech);
        EXPECT_TRUE(mech->hasParkingPosition);
        EXPECT_FLOAT_EQ(mech->parkingPosition.row[3].x, c.x);
        mode.Leave();
        mode.actors.RemoveInstance(&parked.park);
        mode.actors.RemoveInstance(&fallback.park);
        mode.actors.RemoveInstance(&place.park);
        mode.actors.RemoveInstance(&login.park);
    }
}

// While an arrival from a spot is pending the player may not drive: the car waits, parked.
TEST_F(FreeRideModeTest, ThePlayerDrivesOnlyWhenNoArrivalIsPending) {
    struct Case {
        bool arrival;
        bool driving;
        uint8_t pauseRequest;  // 1 parked, 2 running
        int32_t uses;          // the car's resources' user count before
    } cases[] = {{false, true, 2, 1}, {true, false, 1, 1}, {true, false, 1, 0}};
    auto vehicle = std::make_unique<qvPhysVehicle>();
    CarResources resources;
    CarState& car = GetCarStateService().cars[0];
    car.phys.physVehicle = vehicle.get();
    car.bankSet = &resources;
    GetCarStateService().publishedPlayer = &car;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrival);
        vehicle->pauseRequest = 0;
        resources.referenceCount = c.uses;
        GMFreeRide mode;
        mode.arrival.pending = c.arrival;
        mode.arrival.kind = kFreeRideArrivalFromSpot;
        mode.Enter();
        EXPECT_EQ(mode.drivingAllowed, c.driving);
        EXPECT_EQ(vehicle->pauseRequest, c.pauseRequest);
        // The waiting car's AI record is idle and the mode gives up its use of the car's resources.
        EXPECT_EQ(car.aiIdle, c.arrival ? 1 : 0);
        EXPECT_EQ(resources.referenceCount, c.arrival ? 0 : c.uses) << "never below 0";
        mode.Leave();
        EXPECT_EQ(car.aiIdle, 0) << "an arrival that never played leaves the car idle";
        EXPECT_EQ(resources.referenceCount, c.uses) << "an arrival that never played changes the resources' uses";
    }
    car.bankSet = nullptr;
}

// The player's car takes the driving-help level the player chose, unless the game set the vehicle's own
// help (2) or holds its aids neutral (3); a level outside the vehicle's settings switches the help off.
TEST_F(FreeRideModeTest, ThePlayersCarTakesThePlayersDrivingHelp) {
    struct Case {
        uint8_t helpOn;
        int32_t playerLevel;
        int32_t level;
        uint8_t helpOnAfter;
    } cases[] = {
        {0, 2, 2, 1}, {1, 0, 0, 1}, {1, 3, 3, 1}, {1, -1, -1, 0}, {1, 4, -1, 0}, {2, 1, 3, 2}, {3, 1, 3, 3},
    };
    auto vehicle = std::make_unique<qvPhysVehicle>();
    CarState& car = GetCarStateService().cars[0];
    car.phys.physVehicle = vehicle.get();
    GetCarStateService().publishedPlayer = &car;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.helpOn} << " level " << c.playerLevel);
        vehicle->drivingHelpCount = 4;
        vehicle->drivingHelpOn = c.helpOn;
        vehicle->drivingHelpLevel = 3;
        GetPhysicsService().playerDrivingOptions.drivingHelpLevel = c.playerLevel;
        GMFreeRide mode;
        mode.Enter();
        EXPECT_EQ(vehicle->drivingHelpLevel, c.level);
        EXPECT_EQ(vehicle->drivingHelpOn, c.helpOnAfter);
        mode.Leave();
    }
}

// An alert still raised when the free ride ends takes the bots with it, unless the map follows; the
// police go in any case.
TEST_F(FreeRideModeTest, AnAlertLeftAtTheEndRemovesTheBotsUnlessTheMapFollows) {
    struct Case {
        bool alert;
        int32_t next;
        bool botsGo;
    } cases[] = {
        {true, GAME_MODE_INSTANTCHALLENGE, true}, {true, GAME_MODE_LOGIN, true}, {true, GAME_MODE_MAP, false},
        {false, GAME_MODE_INSTANTCHALLENGE, false}, {false, GAME_MODE_MAP, false},
    };
    AiCopMng& police = GetAiCopMng();
    AiPool& pool = GetAiPool();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alert << " next " << c.next);
        app.currentModeId = GAME_MODE_FREERIDE;
        GMFreeRide mode;
        mode.Enter();
        app.SetNextGameMode(c.next);
        mode.Leave();
        police.dispatcherAlert = c.alert;
        police.suspended = false;
        const int32_t bots = pool.botsDisabled;
        const int32_t cops = pool.copsDisabled;
        mode.Exit();
        EXPECT_EQ(pool.botsDisabled - bots, c.botsGo ? 1 : 0);
        EXPECT_EQ(pool.copsDisabled - cops, 1);
        EXPECT_TRUE(police.suspended);
        EXPECT_FALSE(police.dispatcherAlert);
    }
}

// While the camera is the map's, the movie filter hides the HUD and the gauges and nothing else; it is
// set coming back from the map and goes with the mode.
TEST_F(FreeRideModeTest, TheMapsReturnHidesTheHudAndGaugesUnderTheMapCamera) {
    CCameraBase map;
    map.Type = kCameraGps;
    CCameraBase car;
    car.Type = -1;
    struct Case {
        const char* movie;
        CCameraBase* camera;
        bool hidden;
    } cases[] = {
        {"HUD", &map, true},     {"GAUGES", &map, true}, {"GENERAL", &map, false}, {"HUD", &car, false},
        {"GAUGES", nullptr, false}, {nullptr, &map, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie ? c.movie : "(none)");
        GetCameraService().CurrentCamera = c.camera;
        EXPECT_EQ(GMFreeRide::HidesUnderMapCamera(c.movie, nullptr), c.hidden);
    }
    GetCameraService().CurrentCamera = nullptr;
    struct Return {
        int32_t previous;
        bool filtered;
    } returns[] = {{GAME_MODE_MAP, true}, {GAME_MODE_LOGIN, false}};
    for (const Return& r : returns) {
        SCOPED_TRACE(r.previous);
        app.previousModeId = r.previous;
        GMFreeRide mode;
        mode.Enter();
        EXPECT_EQ(GetFlashService().movieFilter == &GMFreeRide::HidesUnderMapCamera, r.filtered);
        mode.Leave();
        EXPECT_EQ(GetFlashService().movieFilter, nullptr) << "the filter stays after the mode";
    }
}

// The service leaves out of its draw the movies the filter names.
TEST_F(FreeRideModeTest, TheFlashServiceDrawsNoMovieItsFilterHides) {
    FlashMovieDesc hud;
    snprintf(hud.name, sizeof hud.name, "HUD");
    FlashMovieDesc general;
    snprintf(general.name, sizeof general.name, "GENERAL");
    FlashMovie hudSlot;
    hudSlot.desc = &hud;
    FlashMovie generalSlot;
    generalSlot.desc = &general;
    GServiceFlash& flash = GetFlashService();
    EXPECT_FALSE(flash.IsFilteredOut(hudSlot)) << "no filter draws every movie";
    int32_t asked = 0;
    flash.SetMovieFilter(
        [](const char* name, void* context) {
            ++*static_cast<int32_t*>(context);
            return strcmp(name, "HUD") == 0;
        },
        &asked);
    EXPECT_TRUE(flash.IsFilteredOut(hudSlot));
    EXPECT_FALSE(flash.IsFilteredOut(generalSlot));
    EXPECT_EQ(asked, 2);
    flash.SetMovieFilter(nullptr, nullptr);
}

// Init takes the world's pending arrival over and clears it; from a spot whose exit cut-scene cannot be
// found no arrival remains, the tutorial's own arrival (no spot) stays pending. The spot entry under
// way is forgotten and the billboards' refresh starts unless the map came before.
TEST_F(FreeRideModeTest, InitTakesTheArrivalOverAndStartsTheBillboardsButAfterTheMap) {
    const CSpot* dealer = CSpotTable::GetRecord(kDealer);
    ASSERT_NE(dealer, nullptr);
    struct Case {
        bool pending;
        const CSpot* spot;
        int32_t previous;
        bool stillPending;
        bool billboards;
    } cases[] = {
        {true, dealer, GAME_MODE_SHOP, false, true},
        {true, nullptr, GAME_MODE_LOGIN, true, true},
        {false, nullptr, GAME_MODE_MAP, false, false},
    };
    PubManager& billboards = *GetPubService().manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.previous);
        app.previousModeId = c.previous;
        billboards.Term();
        GetPendingArrival() = PendingArrival{c.pending, kArrivalFromSpot, c.spot ? c.spot->id : 0, c.spot};
        MngSpots::enteringSpot = 1;
        GMFreeRide mode;
        mode.Init();
        EXPECT_EQ(mode.arrival.pending, c.stillPending);
        EXPECT_FALSE(GetPendingArrival().pending) << "the world's record is cleared";
        EXPECT_EQ(MngSpots::enteringSpot, 0);
        EXPECT_EQ(billboards.running, c.billboards);
        mode.Exit();
        EXPECT_FALSE(billboards.running) << "the refresh stops with the mode";
    }
}

// The arrival's cut-scene waits, the screen covered, for the warm-up and the movies; then it plays behind
// a fade-in of its own time and the car is the player's; its end lets the player drive.
TEST_F(FreeRideModeTest, TheArrivalPlaysOnceWarmedUpAndItsEndLetsThePlayerDrive) {
    auto vehicle = std::make_unique<qvPhysVehicle>();
    CarState& car = GetCarStateService().cars[0];
    car.phys.physVehicle = vehicle.get();
    GetCarStateService().publishedPlayer = &car;
    CarResources resources;
    resources.referenceCount = 1;
    car.bankSet = &resources;
    SCCinematic outro(kArrivalCinematicName);
    outro.fadeTime = 750.0f;
    GMFreeRide mode;
    mode.arrival = PendingArrival{true, kArrivalFromSpot, 0, nullptr};
    mode.arrivalCinematic = &outro;
    outro.listener = &mode;
    mode.Enter();
    EXPECT_FALSE(mode.drivingAllowed);
    struct Step {
        uint32_t flags;
        bool settings;
        bool playing;
    } steps[] = {{kTransitionWarmUp, true, false}, {0, false, false}, {0, true, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.flags << " " << s.settings);
        mode.transitionFlags = s.flags;
        mode.flashSettingsApplied = s.settings;
        mode.fade.flags = 0;
        vehicle->pauseRequest = 0;
        mode.StepArrival();
        EXPECT_EQ(outro.IsPlaying(), s.playing);
        if (s.playing) {
            EXPECT_EQ(mode.fade.flags & (kMngFadeRunning | kMngFadeIn | kMngFadeHold), kMngFadeRunning | kMngFadeIn);
            EXPECT_FLOAT_EQ(mode.fade.duration, 0.75f);
            EXPECT_EQ(vehicle->pauseRequest, 2) << "the car is not handed to the player";
            EXPECT_EQ(car.aiIdle, 0) << "the car's AI record is not busy again";
            EXPECT_EQ(resources.referenceCount, 1) << "the mode does not use the car's resources again";
        } else {
            EXPECT_NE(mode.fade.flags & kMngFadeHold, 0u) << "the screen is not held covered";
            EXPECT_EQ(car.aiIdle, 1);
            EXPECT_EQ(resources.referenceCount, 0);
        }
    }
    outro.Stop(true);
    EXPECT_EQ(mode.arrivalCinematic, nullptr);
    EXPECT_FALSE(mode.arrival.pending);
    EXPECT_TRUE(mode.drivingAllowed);
    mode.Leave();
    EXPECT_EQ(resources.referenceCount, 1) << "the resources' use is given back twice";
    GetCarStateService().publishedPlayer = nullptr;
    car.phys.physVehicle = nullptr;
    car.bankSet = nullptr;
}

// A request that quits the mode first puts a car left below the ground back near where it is (with no
// road around, where it stands); a car on the ground is left alone.
TEST_F(FreeRideModeTest, AQuittingRequestPutsACarBelowTheGroundBack) {
    auto vehicle = std::make_unique<qvPhysVehicle>();
    qvPhysWheel wheel;
    wheel.hubPosition = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    wheel.radius = 0.3f;
    vehicle->drivetrain.wheels = &wheel;
    vehicle->drivetrain.wheelCount = 1;
    CarState& car = GetCarStateService().cars[0];
    car.phys.physVehicle = vehicle.get();
    car.motion.matrices[1].row[3] = qvMathVec{50.0f, 0.0f, 60.0f, 1.0f};
    GetCarStateService().publishedPlayer = &car;
    const struct {
        float height;
        bool moved;
    } cases[] = {{0.5f, false}, {-40.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        vehicle->chassisMatrix.row[3] = qvMathVec{50.0f, c.height, 60.0f, 1.0f};
        vehicle->transformRequested = 0;
        vehicle->pendingMatrix = qvMathMatrix{};
        GMFreeRide mode;
        GMFreeRide::RequestModeLater(GAME_MODE_SHOP);
        mode.Update(0.0f, 0.0f);
        EXPECT_TRUE(mode.quitRequested);
        EXPECT_EQ(vehicle->transformRequested != 0, c.moved);
        if (c.moved) {
            EXPECT_FLOAT_EQ(vehicle->pendingMatrix.row[3].x, 50.0f);
            EXPECT_FLOAT_EQ(vehicle->pendingMatrix.row[3].z, 60.0f);
        }
    }
    vehicle->drivetrain.wheels = nullptr;
    vehicle->drivetrain.wheelCount = 0;
    GetCarStateService().publishedPlayer = nullptr;
    car.phys.physVehicle = nullptr;
}

// Back from a place the parking place is the place's spot (with no road around, the spot itself); with
// no current spot the car park of the kind, turned upright with its heading kept.
TEST_F(FreeRideModeTest, TheParkingPlaceIsThePlaceLeftOrTheCarParkUpright) {
    const CSpot* dealer = CSpotTable::GetRecord(kDealer);
    ASSERT_NE(dealer, nullptr);
    app.previousModeId = GAME_MODE_SHOP;  // car park kind 6
    CarPark park(kCarParkDefault, 60.0f);
    const float s = std::sqrt(0.5f);
    park.park.matrix.row[0] = qvMathVec{s, -s, 0.0f, 0.0f};  // tilted forward and rolled
    park.park.matrix.row[1] = qvMathVec{s, s, 0.0f, 0.0f};
    park.park.matrix.row[2] = qvMathVec{0.0f, 0.6f, 0.8f, 0.0f};
    struct Case {
        int32_t current;
        float x;
        float z;
    } cases[] = {{kDealer, dealer->position.x, dealer->position.z}, {-1, 60.0f, -300.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        CSpotTable::SetCurrentIndex(c.current);
        GMFreeRide mode;
        ASSERT_TRUE(mode.actors.AddInstance(&park.park));
        mode.carParkKind = GMFreeRide::CarParkKind(app.previousModeId);
        const qvMathMatrix m = mode.ParkingPosition();
        EXPECT_FLOAT_EQ(m.row[3].x, c.x);
        EXPECT_FLOAT_EQ(m.row[3].z, c.z);
        if (c.current < 0) {
            EXPECT_FLOAT_EQ(m.row[1].y, 1.0f) << "the car park is not turned upright";
            EXPECT_NEAR(m.row[2].x, 0.0f, 1e-6f);
            EXPECT_NEAR(m.row[2].z, 1.0f, 1e-6f) << "the heading is not kept";
            EXPECT_NEAR(m.row[0].x, 1.0f, 1e-6f);
        }
        mode.actors.RemoveInstance(&park.park);
    }
    CSpotTable::SetCurrentIndex(-1);
    // Kind 0 takes the first car park of any kind.
    GMFreeRide mode;
    CarPark other(kCarParkFromLogin, 75.0f);
    ASSERT_TRUE(mode.actors.AddInstance(&other.park));
    mode.carParkKind = kCarParkAnyKind;
    EXPECT_FLOAT_EQ(mode.ParkingPosition().row[3].x, 75.0f);
    mode.actors.RemoveInstance(&other.park);
}

// Where each car-park kind parks the car: from the front end the position the game kept (turned
// round), else on the road at the player's home, else the world's start turned round; back from the
// map the last car park, else the kind's own; at a place the place on the road; any other kind (and a
// place kind with no place) its first car park upright, else the kept position or the world's start.
TEST_F(FreeRideModeTest, EachCarParkKindParksTheCarAtItsOwnSource) {
    const CSpot* home = InstallHouseSpot();
    ASSERT_NE(home, nullptr);
    GetWorldService().defaultStartPosition = qvMathVec{900.0f, 12.0f, -40.0f, 1.0f};
    qvMathMatrix last;
    last.row[3] = qvMathVec{777.0f, 3.0f, 5.0f, 1.0f};
    struct Case {
        int32_t kind;
        float kept;  // the kept return position's x (0: none)
        bool home;
        bool lastParking;
        int32_t current;  // the current spot (-1 none)
        bool parks;
        float x;
        bool turned;  // faces the other way round
    } cases[] = {
        {kCarParkFromLogin, 500.0f, true, true, 0, true, 500.0f, true},
        {kCarParkFromLogin, 0.0f, true, true, 0, true, 310.0f, false},
        {kCarParkFromLogin, 0.0f, false, true, 0, true, 900.0f, true},
        {kCarParkFromPlace, 500.0f, true, true, 0, true, 777.0f, false},
        {kCarParkFromPlace, 500.0f, true, false, 0, true, 240.0f, false},
        {kCarParkFromPlace, 0.0f, false, false, -1, false, 900.0f, true},
        {kCarParkDefault, 500.0f, false, true, 0, true, 310.0f, false},
        {kCarParkDefault, 500.0f, false, true, -1, true, 60.0f, false},
        {kCarParkDefault, 500.0f, false, true, -1, false, 500.0f, true},
        {kCarParkAnyKind, 0.0f, false, false, -1, true, 60.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " kept " << c.kept << " home " << c.home
                                        << " last " << c.lastParking << " current " << c.current);
        GetCarReturnPosition() = qvMathVec{c.kept, 7.0f, 640.0f, 1.0f};
        GetPlayerDataService().GetPlayer()->GetPlayerRecord()->houseKey.Set64(c.home ? home->id : 0);
        CarParking::ResetLastParking();
        if (c.lastParking) {
            CarParking::StoreLastParking(last);
        }
        CSpotTable::SetCurrentIndex(c.current);
        MngActor actors;
        CarPark place(kCarParkDefault, 60.0f);
        CarPark back(kCarParkFromPlace, 240.0f);
        CarPark login(kCarParkFromLogin, 120.0f);
        if (c.parks) {
            ASSERT_TRUE(actors.AddInstance(&place.park));
            ASSERT_TRUE(actors.AddInstance(&back.park));
            ASSERT_TRUE(actors.AddInstance(&login.park));
        }
        const qvMathMatrix m = CarParking::GetCarParkingPosition(actors, c.kind);
        EXPECT_FLOAT_EQ(m.row[3].x, c.x);
        if (c.turned) {
            EXPECT_FLOAT_EQ(m.row[0].x, -1.0f);
            EXPECT_FLOAT_EQ(m.row[1].y, 1.0f);
            EXPECT_FLOAT_EQ(m.row[2].z, -1.0f);
        } else {
            EXPECT_NE(m.row[0].x, -1.0f) << "turned round";
        }
        actors.RemoveInstance(&place.park);
        actors.RemoveInstance(&back.park);
        actors.RemoveInstance(&login.park);
    }
}

// The world streams to where the car will park before it loads there: from the front end the kept
// position, else the road at the player's home, else the world's start; a car park kind at its first car
// park (kept as the last parking matrix, where the car parks back from the map), else the kept position
// or the world's start; nothing streams at a place, back from the map, nor for kind 4 once the car is
// placed.
TEST_F(FreeRideModeTest, TheWorldStreamsToTheParkingPlaceBeforeItLoads) {
    const CSpot* home = InstallHouseSpot();
    ASSERT_NE(home, nullptr);
    GServiceWorld& world = GetWorldService();
    const qvMathMatrix frameBefore = world.referenceFrame;
    const qvMathVec* streamingBefore = world.streamingPosition;
    const qvMathVec ownBefore = world.ownStreamingPosition;
    world.defaultStartPosition = qvMathVec{900.0f, 12.0f, -40.0f, 1.0f};
    constexpr float kUntouched = -5.0f;
    struct Case {
        int32_t kind;
        float kept;  // the kept return position's x (0: none)
        bool home;
        bool placed;
        bool streams;
        float x;
        bool storesLast;
    } cases[] = {
        {kCarParkFromLogin, 500.0f, true, false, true, 500.0f, false},
        {kCarParkFromLogin, 0.0f, true, false, true, 310.0f, false},
        {kCarParkFromLogin, 0.0f, false, false, true, 900.0f, false},
        {kCarParkDefault, 500.0f, true, false, false, kUntouched, false},
        {kCarParkFromPlace, 500.0f, true, false, false, kUntouched, false},
        {kCarParkUntilPlaced, 0.0f, false, true, false, kUntouched, false},
        {kCarParkUntilPlaced, 0.0f, false, false, true, 45.0f, true},
        {kCarParkAnyKind, 500.0f, false, false, true, 60.0f, true},
        {2, 500.0f, false, false, true, 500.0f, true},
        {2, 0.0f, false, false, true, 900.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " kept " << c.kept << " home " << c.home
                                        << " placed " << c.placed);
        GetCarReturnPosition() = qvMathVec{c.kept, 7.0f, 640.0f, 1.0f};
        GetPlayerDataService().GetPlayer()->GetPlayerRecord()->houseKey.Set64(c.home ? home->id : 0);
        CarParking::ResetLastParking();
        world.SetStreamingPosition(qvMathVec{kUntouched, 0.0f, 0.0f, 1.0f});
        world.SetReferenceFrame(qvMathVec{kUntouched, 0.0f, 0.0f, 1.0f});
        MngActor actors;
        CarPark place(kCarParkDefault, 60.0f);
        CarPark placing(kCarParkUntilPlaced, 45.0f);
        ASSERT_TRUE(actors.AddInstance(&place.park));
        ASSERT_TRUE(actors.AddInstance(&placing.park));
        qvMathMatrix out;
        EXPECT_EQ(CarParking::SetStreamingToParking(actors, c.kind, c.placed, &out), c.streams);
        ASSERT_NE(world.streamingPosition, nullptr);
        EXPECT_FLOAT_EQ(world.streamingPosition->x, c.x);
        EXPECT_FLOAT_EQ(world.referenceFrame.row[3].x, c.x);
        if (c.streams) {
            EXPECT_FLOAT_EQ(out.row[3].x, c.x);
            EXPECT_FLOAT_EQ(CarParking::GetCarParkingPosition(actors, c.kind == kCarParkFromLogin ? c.kind : kCarParkFromPlace).row[3].x,
                            c.x)
                << "the car parks where the world streamed";
        }
        EXPECT_EQ(CarParking::LastParking() != nullptr, c.storesLast);
        actors.RemoveInstance(&place.park);
        actors.RemoveInstance(&placing.park);
    }
    CarParking::ResetLastParking();
    world.SetStreamingPosition(ownBefore);
    world.streamingPosition = streamingBefore;
    world.referenceFrame = frameBefore;
}

// FREE RIDE drives on the world: from anywhere but the map Enter has it take streaming positions and
// stream again; back from the map both wait until the map's descent has ended.
TEST_F(FreeRideModeTest, TheWorldStreamsForDrivingFromEnterOrOnceTheMapsDescentEnds) {
    GServiceWorld& world = GetWorldService();
    for (const int32_t previous : {GAME_MODE_LOGIN, GAME_MODE_SHOP, GAME_MODE_MAP}) {
        SCOPED_TRACE(previous);
        const uint8_t expected = previous == GAME_MODE_MAP ? 0 : 1;
        world.acceptPositions = 0;
        world.streamingOn = 0;
        app.previousModeId = previous;
        GMFreeRide mode;
        mode.Enter();
        EXPECT_EQ(world.acceptPositions, expected);
        EXPECT_EQ(world.streamingOn, expected);
        GMFreeRide::RequestModeLater(kFreeRideMapReturnRequest);
        mode.Update(0.0f, 0.0f);
        EXPECT_EQ(world.acceptPositions, 1);
        EXPECT_EQ(world.streamingOn, 1);
        mode.Leave();
    }
}

// An instant challenge launched from an earlier free ride does not launch again: Init clears the flag.
TEST_F(FreeRideModeTest, InitClearsTheInstantChallengeLaunch) {
    GetInstantChallengeLaunch().launched = true;
    GMFreeRide mode;
    mode.Init();
    EXPECT_FALSE(GetInstantChallengeLaunch().launched);
    mode.Exit();
}

// A request that quits the mode gives the player's car its own controller back first; the end of the
// map's descent does not.
TEST_F(FreeRideModeTest, AQuittingRequestUnhooksThePlayersCar) {
    auto vehicle = std::make_unique<qvPhysVehicle>();
    CarState& car = GetCarStateService().cars[0];
    car.phys.physVehicle = vehicle.get();
    GetCarStateService().publishedPlayer = &car;
    PlayerInputSource own;
    for (const int32_t request : {kFreeRideMapReturnRequest, static_cast<int32_t>(GAME_MODE_SHOP)}) {
        SCOPED_TRACE(request);
        vehicle->primaryController = &own;
        GMFreeRide mode;
        mode.HookPlayerVehicle();
        ASSERT_EQ(vehicle->primaryController, &mode.parkingController);
        GMFreeRide::RequestModeLater(request);
        mode.Update(0.0f, 0.0f);
        EXPECT_EQ(vehicle->primaryController == &own, request != kFreeRideMapReturnRequest);
        mode.UnhookPlayerVehicle();
    }
    GetCarStateService().publishedPlayer = nullptr;
    car.phys.physVehicle = nullptr;
}

// A mission bank the mode loaded goes at its end, unless it is a replaceable one.
TEST_F(FreeRideModeTest, TheMissionBankGoesAtTheEndUnlessReplaceable) {
    struct Case {
        int32_t kind;
        int32_t after;
    } cases[] = {{2, kScenaricBankSlotFree}, {kScenaricBankSlotReplaceable, kScenaricBankSlotReplaceable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        GScenaricBankSlot slot;
        slot.kind = c.kind;
        GMFreeRide mode;
        mode.missionBank = &slot;
        mode.Exit();
        EXPECT_EQ(slot.kind, c.after);
        EXPECT_EQ(mode.missionBank, nullptr);
    }
}

}  // namespace
