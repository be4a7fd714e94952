// The managed modes' base: which scenes count as interiors, the interior bank of the current spot, the
// interior cut-scenes it looks for, the time of day of the real clock, the program-wide warm-up, the
// map request and the AI it removes.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/GS_AI.h"
#include "camera/CameraTransitionRequest.h"
#include "cars/GServiceCarState.h"
#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "modes/GMInterior.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "scenaric/GServiceScenaric.h"
#include "world/CSpot.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

// The smallest application a mode can run under: start-up reports success and the frame hook does
// nothing. The tests write the current mode id, the previous one and the switching lock straight
// into it, and read the ids back after a mode has acted.
class ModeApplication : public GApplication {
public:
    ModeApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// The spot table, the tutorial state, the enabled AI, the camera request and the update count are
// program-wide and outlive a test. Reset therefore runs before and after each one, so that no test
// inherits them or leaves them changed. The application is a member, so each test gets a new one
// before SetUp runs.
class InteriorModeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        CSpotTable::Clear();
        GetScenaricService().tutorialState = kTutorialStateIdle;
        // A mode initialised without the keep flag leaves no AI enabled, so the full mask has to
        // be put back here.
        GetAIService().EnableAI(kAiAllCategories, kAiTrafficNotHeld);
        GetCameraTransitionRequest() = CameraTransitionRequest{};
        // The warm-up test counts exact updates (59, 60, 61); a single update left over from
        // another test would shift them.
        GMInterior::ResetProgramUpdateCount();
    }
    // Installs a table of one spot, which is index 0, without making it the current one. The
    // asserts leave only this helper when they fail; the calling test goes on.
    void InstallSpot(const char* bankName) {
        SpotSpec spot;
        spot.name = "HOUSE_01";
        spot.bankName = bankName;
        ByteBuffer table;
        ASSERT_TRUE(BuildSpotTable({spot}, table));
        ASSERT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
    }
    ModeApplication app;
};

TEST_F(InteriorModeTest, IndoorScenesByModeId) {
    // The shop view counts only for mode 4, where views 0 and 3 are indoors and 1 and 2 are not.
    // The playing flag counts only for modes 10 and 11, which it turns outdoors. The last row sets
    // both for mode 3, which stays indoors regardless.
    struct Case {
        int32_t mode;
        int32_t shopView;
        bool derivedPlaying;
        bool indoor;
    } cases[] = {
        {3, 0, false, true},   {13, 0, false, true},  {14, 0, false, true},  {16, 0, false, true},
        {17, 0, false, true},  {21, 0, false, true},  {22, 0, false, true},
        {4, 0, false, true},   {4, 1, false, false},  {4, 2, false, false},  {4, 3, false, true},
        {10, 0, false, true},  {10, 0, true, false},  {11, 0, false, true},  {11, 0, true, false},
        {0, 0, false, false},  {1, 0, false, false},  {2, 0, false, false},  {5, 0, false, false},
        {9, 0, false, false},  {12, 0, false, false}, {15, 0, false, false}, {18, 0, false, false},
        {20, 0, false, false}, {23, 0, false, false}, {-1, 0, false, false}, {3, 1, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GMInterior::IsIndoorSceneOf(c.mode, c.shopView, c.derivedPlaying), c.indoor)
            << "mode " << c.mode << " shop view " << c.shopView << " slot 0 playing " << c.derivedPlaying;
    }
}

TEST_F(InteriorModeTest, InteriorBankNamesDifferOnlyInTheirFirstLetter) {
    InstallSpot("HOUSE_01");
    char path[256] = {};
    EXPECT_FALSE(GMInterior::FindInteriorBankName(path, sizeof path, 10)) << "no current spot";
    CSpotTable::SetCurrentIndex(1);  // past the table's one spot
    EXPECT_FALSE(GMInterior::FindInteriorBankName(path, sizeof path, 10));
    // The buffer starts zeroed, so an empty string after two refused calls shows that neither of
    // them touched it.
    EXPECT_STREQ(path, "") << "nothing is written without a spot";
    CSpotTable::SetCurrentIndex(0);
    const std::string root = GetFileService().GetDataRoot();
    struct Case {
        int32_t mode;
        const char* bank;
    } cases[] = {{10, "GOUSE_01"}, {11, "LOUSE_01"}, {21, "IOUSE_01"}, {4, "IOUSE_01"}, {1, "IOUSE_01"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(GMInterior::FindInteriorBankName(path, sizeof path, c.mode));
        EXPECT_EQ(std::string(path), root + "Interior/" + c.bank + ".bnk") << "mode " << c.mode;
    }
    app.currentModeId = 11;
    ASSERT_TRUE(GMInterior::FindInteriorBankName(path, sizeof path, -1));
    EXPECT_EQ(std::string(path), root + "Interior/LOUSE_01.bnk") << "-1 takes the current mode";
}

TEST_F(InteriorModeTest, IntroAndLoopAreTakenInTheirSearchOrder) {
    // The names are ranked, whatever order the bank holds them in: C_INTRO_I_1 wins in the second
    // row although it is registered last. C_INTRO_TUTORIAL counts at step 5 but not at 0 or 13,
    // and alone at step 0 it is not taken for C_INTRO, so a matching beginning is not enough. The
    // last row finds c_living, so case does not matter.
    struct Case {
        std::vector<const char*> present;
        int32_t tutorialStep;
        const char* intro;  // null: none
        const char* loop;
    } cases[] = {
        {{"C_INTRO", "C_INTRO_I", "C_LIVING", "C_INT_L"}, 0, "C_INTRO_I", "C_INT_L"},
        {{"C_INTRO", "C_INTRO_I_2", "C_INTRO_I_1"}, 0, "C_INTRO_I_1", nullptr},
        {{"C_INTRO", "C_INTERIOR_L", "C_LIVING"}, 0, "C_INTRO", "C_INTERIOR_L"},
        {{"C_INTRO_TUTORIAL", "C_INTRO_I"}, 5, "C_INTRO_TUTORIAL", nullptr},
        {{"C_INTRO_TUTORIAL", "C_INTRO_I"}, 0, "C_INTRO_I", nullptr},
        {{"C_INTRO_TUTORIAL", "C_INTRO_I"}, 13, "C_INTRO_I", nullptr},
        {{"C_INTRO_TUTORIAL"}, 0, nullptr, nullptr},
        {{"C_INTRO_I_2", "c_living"}, 5, "C_INTRO_I_2", "c_living"},
    };
    for (const Case& c : cases) {
        // Declared before the bank, which holds plain pointers to these cut-scenes, so that they
        // are destroyed after it.
        std::vector<std::unique_ptr<SCCinematic>> made;
        SCBank bank;
        for (const char* name : c.present) {
            made.push_back(std::make_unique<SCCinematic>(name));
        }
        for (const std::unique_ptr<SCCinematic>& cinematic : made) {
            bank.RegisterCinematic(cinematic.get());
        }
        // Must be set before the search below, whose choice of the tutorial intro depends on it.
        GetScenaricService().tutorialState = c.tutorialStep;
        GMInterior mode;
        int scene = 0;
        const int32_t answer = mode.PlayIntroCinematic(&scene, &bank);
        SCCinematic* intro = mode.GetCinematic(kInteriorSlotIntro);
        SCCinematic* loop = mode.GetCinematic(kInteriorSlotLoop);
        const std::string what = std::string("tutorial step ") + std::to_string(c.tutorialStep) + " first " +
                                 c.present.front();
        // EXPECT_STREQ takes two null pointers as equal and null against a text as different, so
        // the rows without an intro or a loop are checked too.
        EXPECT_STREQ(intro ? intro->name : nullptr, c.intro) << what;
        EXPECT_STREQ(loop ? loop->name : nullptr, c.loop) << what;
        // The answer reports the loop, not the intro: the second row finds C_INTRO_I_1 and still
        // answers 0.
        EXPECT_EQ(answer, c.loop ? 1 : 0) << what;
        if (intro && loop) {
            EXPECT_EQ(intro->followUp, loop) << "the intro hands the camera to the loop: " << what;
        }
        for (SCCinematic* found : {intro, loop}) {
            if (found) {
                EXPECT_EQ(found->flags & kCinematicFlagHoldCamera, 0u) << found->name;
            }
        }
    }
}

TEST_F(InteriorModeTest, WithoutSceneOrBankNothingIsLookedUp) {
    // The bank does hold an intro that a full call would find, so the zeros below come from the
    // missing argument and not from an empty bank.
    SCCinematic intro("C_INTRO");
    SCBank bank;
    bank.RegisterCinematic(&intro);
    GMInterior mode;
    int scene = 0;
    EXPECT_EQ(mode.PlayIntroCinematic(nullptr, &bank), 0);
    EXPECT_EQ(mode.PlayIntroCinematic(&scene, nullptr), 0);
    EXPECT_EQ(mode.GetCinematic(kInteriorSlotIntro), nullptr);
}

TEST_F(InteriorModeTest, CinematicSlotsClearFromTheGivenSlotOn) {
    SCCinematic a("A"), b("B"), c("C");
    GMInterior mode;
    // Clearing from slot 1 keeps slot 0 and empties 1 and 2. A start outside the slots, 3 or -1,
    // clears nothing; -1 does not mean all of them.
    struct Case {
        int32_t cleared;
        bool kept[3];
    } cases[] = {{0, {false, false, false}}, {1, {true, false, false}}, {2, {true, true, false}},
                 {3, {true, true, true}},    {-1, {true, true, true}}};
    for (const Case& k : cases) {
        // All three are filled again each round, since the round before may have emptied some.
        mode.SetCinematic(0, &a);
        mode.SetCinematic(1, &b);
        mode.SetCinematic(2, &c);
        mode.ClearCinematic(k.cleared);
        for (int32_t slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(mode.GetCinematic(slot) != nullptr, k.kept[slot]) << "cleared " << k.cleared << " slot " << slot;
        }
    }
    // The last round cleared nothing, so slots 0 to 2 are still full and these nulls come from the
    // index being out of range.
    EXPECT_EQ(mode.GetCinematic(3), nullptr);
    EXPECT_EQ(mode.GetCinematic(-1), nullptr);
}

TEST_F(InteriorModeTest, RealTimeOfDayWrapsIntoTheDay) {
    // The clock is in milliseconds, is multiplied by the scale and then reduced to one day of
    // 86400000. The largest clock holds 49 whole days, which leaves 61367295 ms, or 17:02:47.295.
    // Floats just below that clock lie 256 apart, so a float cannot hold it to the millisecond. A
    // scale of 0 gives midnight for a clock that is not 0.
    struct Case {
        uint32_t clock;
        float scale;
        float h, m, s;
    } cases[] = {
        {0, 1.0f, 0, 0, 0},
        {3723000, 1.0f, 1, 2, 3},                 // 1:02:03
        {86399000, 1.0f, 23, 59, 59},
        {86400000, 1.0f, 0, 0, 0},                // a whole day wraps
        {90000000, 1.0f, 1, 0, 0},
        {60000, 50.0f, 0, 50, 0},                 // a minute at the default scale is 50 game minutes
        {4294967295u, 1.0f, 17, 2, 47.295f},      // the largest clock: 49.7 days
        {3723000, 0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const CDayTime time = GMInterior::RealTimeOfDay(c.clock, c.scale);
        EXPECT_FLOAT_EQ(time.hours, c.h) << c.clock << " x " << c.scale;
        EXPECT_FLOAT_EQ(time.minutes, c.m) << c.clock << " x " << c.scale;
        // The tolerance is one millisecond, the clock's own step; hours and minutes are whole
        // numbers and are compared more tightly.
        EXPECT_NEAR(time.seconds, c.s, 1e-3f) << c.clock << " x " << c.scale;
    }
}

TEST_F(InteriorModeTest, WarmUpComesWithTheSixtiethUpdateOfTheProgram) {
    {
        // This mode is gone before the next one is built, so what makes the later one warm is the
        // program's count and not a mode still alive.
        GMInterior first;
        first.transitionFlags = kTransitionWarmUp;  // no cut-scene steps
        // Starting at 1 makes this 59 updates, one short of the threshold.
        for (int32_t i = 1; i < kInteriorWarmUpUpdates; ++i) {
            first.Update(0.0f, 0.0f);
        }
        EXPECT_FALSE(first.warmedUp) << "59 updates";
        first.Update(0.0f, 0.0f);
        EXPECT_TRUE(first.warmedUp) << "the 60th";
    }
    GMInterior later;
    later.transitionFlags = kTransitionWarmUp;
    // The count already stands at 60, yet a new mode starts cold: the flag is only raised by its
    // own update, here the 61st.
    EXPECT_FALSE(later.warmedUp);
    later.Update(0.0f, 0.0f);
    EXPECT_TRUE(later.warmedUp) << "a later mode is warm on its first update";
    EXPECT_EQ(GMInterior::ProgramUpdateCount(), 61u);
}

// The request works in two steps. RequestMap files the camera transition at once but does not end
// the mode; the screen's next update does that and names MAP, mode 2, as the next one. With
// switching locked the mode still asks to quit, but both ids stay.
TEST_F(InteriorModeTest, MapRequestEndsTheModeTowardsMap) {
    struct Case {
        int32_t current;
        bool locked;
        int32_t next;
        int32_t previous;
    } cases[] = {
        {1, false, 2, 1},
        {10, false, 2, 10},
        {2, false, 2, 7},   // already in MAP: the previous id stays
        {1, true, 1, 7},    // switching locked: nothing changes
    };
    for (const Case& c : cases) {
        app.currentModeId = c.current;
        // 7 is none of the current ids used, so a previous id that was left alone can be told from
        // one that was written.
        app.previousModeId = 7;
        app.modeSwitchLocked = c.locked;
        GMInterior mode;
        mode.RequestMap();
        const CameraTransitionRequest& request = GetCameraTransitionRequest();
        EXPECT_TRUE(request.pending);
        EXPECT_EQ(request.kind, 3);
        EXPECT_EQ(request.from, 0);
        EXPECT_EQ(request.to, 1);
        EXPECT_FLOAT_EQ(request.duration, 2.0f);
        EXPECT_FALSE(mode.quitRequested);
        // The qualified name bypasses virtual dispatch and runs exactly this class's update.
        mode.screen.GMInteriorScreen::Update(0.0f, 0.0f);
        EXPECT_TRUE(mode.quitRequested) << "from " << c.current;
        EXPECT_EQ(mode.transitionFlags, 0u);
        // The update uses the request up, so one request is acted on once.
        EXPECT_FALSE(mode.screen.mapRequested);
        EXPECT_EQ(app.currentModeId, c.next) << "from " << c.current;
        EXPECT_EQ(app.previousModeId, c.previous) << "from " << c.current;
    }
    app.modeSwitchLocked = false;
}

TEST_F(InteriorModeTest, ModesWithoutTheKeepFlagRemoveEveryAI) {
    for (const bool keep : {false, true}) {
        // The round without the flag leaves the mask at 0; unless it is filled again, the round
        // with the flag would have nothing to keep.
        GetAIService().EnableAI(kAiAllCategories, kAiTrafficNotHeld);
        GMInterior mode;
        mode.keepAI = keep;
        mode.Init();
        EXPECT_EQ(GetAIService().enabledMask, keep ? kAiAllCategories : 0u) << "keep " << keep;
        mode.Exit();
    }
}

TEST_F(InteriorModeTest, TheManagersRunInTheirListOrder) {
    GMInterior mode;
    std::vector<std::string> names;
    // The managers form a chain through their next pointers, already complete once the mode is
    // constructed, as Init is not called here. Two of them answer "NoName", the seventh and the
    // last, so only the position tells them apart.
    for (MngBase* manager = mode.firstManager; manager; manager = manager->next) {
        names.emplace_back(manager->GetName());
    }
    const std::vector<std::string> expected = {
        "MngCinematics", "MngPanel",         "Flash",      "Shadow", "ZONE",  "MngActor",        "NoName",
        "Music",         "MngFade",          "MngFlashLocalize", "ShowCaseCarControl", "Rental", "MngFlashCounter",
        "NoName"};
    EXPECT_EQ(names, expected);
    // Construction alone also makes this mode the current managed one and its fade the current
    // fade.
    EXPECT_EQ(GetCurrentManagedMode(), &mode);
    EXPECT_EQ(MngFade::Current(), &mode.fade);
}

// A controller that only counts its steps.
class CountingController : public VehicleController {
public:
    void Control(VehicleControls&, qvPhysVehicle&, float, int32_t) override { ++steps; }
    int32_t steps = 0;
};

// Hooked, the player's car is held by the parking controller (brake and hand brake full on, no throttle,
// no steering); unhooked it gets its own controller back. Without a player car nothing is kept, an unhook
// with nothing kept leaves the car's controller alone, and a mode that goes while hooked gives the car
// its controller back.
TEST_F(InteriorModeTest, HookingParksThePlayersCarUntilTheUnhookGivesItsControllerBack) {
    auto vehicle = std::make_unique<qvPhysVehicle>();
    // Lives outside the mode's scope, because the mode's destructor puts this pointer back into
    // the vehicle.
    CountingController own;
    own.phase = 1;
    vehicle->primaryController = &own;
    GServiceCarState& cars = GetCarStateService();
    CarState& car = cars.cars[0];
    car.phys.physVehicle = vehicle.get();
    {
        GMInterior mode;
        mode.HookPlayerVehicle();
        EXPECT_EQ(mode.savedController, nullptr) << "no player car: nothing is kept";
        EXPECT_EQ(vehicle->primaryController, &own);
        // From here on hooking finds a player car; the call above had none and left the vehicle as
        // it was.
        cars.publishedPlayer = &car;
        mode.HookPlayerVehicle();
        // If the second call kept what it found, it would keep the parking controller itself, and
        // the unhook could no longer give the car its own back.
        mode.HookPlayerVehicle();  // twice: the car's own controller stays the one kept
        ASSERT_EQ(vehicle->primaryController, &mode.parkingController);
        EXPECT_EQ(mode.savedController, &own);
        EXPECT_EQ(mode.parkingController.phase, own.phase);
        VehicleControls form;
        // The controller writes its controls in packed form; they are unpacked into a byte record,
        // from which each value is copied out as a float at its offset. The tolerance below leaves
        // room for rounding in the packing.
        mode.parkingController.Control(form, *vehicle, 0.01f, 0);
        uint8_t record[kVehicleControlSize] = {};
        qvPhysVehicle::UnpackControls(form.bytes, record);
        float value = -1.0f;
        const struct {
            int32_t offset;
            float expected;
        } controls[] = {{kControlThrottle, 0.0f}, {kControlSteering, 0.0f}, {kControlBrake, 1.0f}, {kControlHandbrake, 1.0f}};
        for (const auto& c : controls) {
            std::memcpy(&value, record + c.offset, sizeof value);
            EXPECT_NEAR(value, c.expected, 0.01f) << "control at " << c.offset;
        }
        mode.UnhookPlayerVehicle();
        EXPECT_EQ(vehicle->primaryController, &own);
        EXPECT_EQ(mode.savedController, nullptr);
        CountingController other;
        vehicle->primaryController = &other;
        mode.UnhookPlayerVehicle();  // nothing kept
        EXPECT_EQ(vehicle->primaryController, &other);
        // The other controller dies at the end of this scope, before the mode does. The car's own
        // must be back before hooking, or the mode would keep a pointer to an object already gone.
        vehicle->primaryController = &own;
        // Left hooked on purpose, so that the end of the scope tests what the destructor gives
        // back.
        mode.HookPlayerVehicle();
    }
    EXPECT_EQ(vehicle->primaryController, &own) << "the mode went and left its parking controller in the car";
    // The car state service outlives this test while the vehicle is freed at its end, so both
    // pointers are taken out first.
    cars.publishedPlayer = nullptr;
    car.phys.physVehicle = nullptr;
}

}  // namespace
