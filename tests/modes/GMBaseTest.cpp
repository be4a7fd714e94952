// The outdoor modes' base and the driving modes' base on it: their managers in list order, the police
// ended on activation with the traffic kept, and the district display published once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/AiCopMng.h"
#include "ai/AiPool.h"
#include "ai/GS_AI.h"
#include "modes/GMBase.h"
#include "frame/GApplication.h"
#include "modes/GMFreeRide.h"
#include "scenaric/GServiceScenaric.h"

namespace {

// Builds the outdoor and free-ride modes directly, without a game loop, and checks what their
// constructors, Init and Exit leave behind. Manager order is read from each mode's linked list,
// while the other checks read state shared across the program: the application's mode ids, the
// tutorial state, the police and AI services and the published district display. Block scopes
// decide when a mode ends, and shared values that would disturb later tests are put back by hand.
class OutdoorApplication : public GApplication {
public:
    OutdoorApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// Follows the next links from the first manager to null, so the result keeps list order and an
// empty list gives an empty vector.
std::vector<std::string> ManagerNames(const GameMode& mode) {
    std::vector<std::string> names;
    for (MngBase* manager = mode.firstManager; manager; manager = manager->next) {
        names.emplace_back(manager->GetName());
    }
    return names;
}

// NoName occurs more than once, so entries are matched by position and not by name alone.
const std::vector<std::string> kInteriorManagers = {
    "MngCinematics", "MngPanel", "Flash", "Shadow", "ZONE", "MngActor", "NoName", "Music", "MngFade",
    "MngFlashLocalize", "ShowCaseCarControl", "Rental", "MngFlashCounter", "NoName"};
const std::vector<std::string> kOutdoorManagers = {
    "World", "Clouds", "BackGround", "MngOcean", "CarTireSkid", "SunFlare", "EnvMap", "Impostor",
    "ImpostorSimple", "TallGrass", "ElectricalNetworkMng", "MngCarAlpha", "NoName"};

TEST(OutdoorModeTest, ManagersFollowTheInteriorOnesAndTheHudComesLast) {
    std::vector<std::string> expected = kInteriorManagers;
    expected.insert(expected.end(), kOutdoorManagers.begin(), kOutdoorManagers.end());
    {
        // The block destroys this mode before the free-ride one is built, so the two never
        // coexist.
        GMBase outdoor;
        EXPECT_EQ(ManagerNames(outdoor), expected);
        EXPECT_TRUE(outdoor.keepAI);
        const uint8_t options[4] = {outdoor.world.flags[0], outdoor.world.flags[1], outdoor.world.flags[2],
                                    outdoor.world.active};
        EXPECT_EQ(std::vector<uint8_t>(options, options + 4), (std::vector<uint8_t>{1, 0, 1, 1}));
    }
    // Hud comes after the 14 interior and 13 outdoor names, at index 27; the eight names added
    // below make 36.
    expected.emplace_back("Hud");
    for (const char* own : {"Bookmark", "MeetIC", "MngPhotoMode", "MngFontPlayers", "MngLogoDisplay", "NoName",
                            "MngCamGPS", "NoName"}) {
        expected.emplace_back(own);
    }
    GMFreeRide freeRide;
    EXPECT_EQ(ManagerNames(freeRide), expected);
}

TEST(OutdoorModeTest, FreeRideBackFromTheMapWarmsUpOneFrame) {
    // Mode 2 as the previous one gives the short warm-up only with the tutorial at 0; the same
    // return at step 9 keeps the defaults, as do modes 24 and 4.
    struct Case {
        int32_t previous;
        int32_t tutorialStep;
        uint32_t flags;
        int32_t warmUp;
    } cases[] = {
        {2, 0, 0x11, 1},
        {2, 9, kDefaultTransitionFlags, kDefaultWarmUpFrames},  // the tutorial's own return
        {24, 0, kDefaultTransitionFlags, kDefaultWarmUpFrames},
        {4, 0, kDefaultTransitionFlags, kDefaultWarmUpFrames},
    };
    OutdoorApplication app;
    for (const Case& c : cases) {
        // The mode ids and tutorial state must be set before the mode is built, because its
        // constructor picks the flags and warm-up from them.
        app.currentModeId = 1;
        app.previousModeId = c.previous;
        GetScenaricService().tutorialState = c.tutorialStep;
        GMFreeRide freeRide;
        EXPECT_EQ(freeRide.transitionFlags, c.flags) << "after " << c.previous << " at step " << c.tutorialStep;
        EXPECT_EQ(freeRide.warmUpFrames, c.warmUp) << "after " << c.previous << " at step " << c.tutorialStep;
    }
    GetScenaricService().tutorialState = kTutorialStateIdle;
}

TEST(OutdoorModeTest, ActivationEndsThePursuitAndRemovesThePoliceButKeepsTheTraffic) {
    AiCopMng& police = GetAiCopMng();
    police.pursuitActive = true;
    police.chase = true;
    police.dispatcherAlert = true;
    police.suspended = false;
    // The counter is shared, so the test compares with its earlier value instead of assuming it
    // starts at zero.
    const int32_t disabledBefore = GetAiPool().copsDisabled;
    // Every category is switched on first, so an unchanged mask after Init shows that none was
    // turned off.
    GetAIService().EnableAI(kAiAllCategories, kAiTrafficNotHeld);
    {
        GMBase outdoor;
        outdoor.Init();
        EXPECT_FALSE(police.pursuitActive);
        EXPECT_TRUE(police.suspended);
        EXPECT_FALSE(police.chase);
        EXPECT_FALSE(police.dispatcherAlert);
        EXPECT_EQ(GetAiPool().copsDisabled, disabledBefore + 1);
        EXPECT_EQ(GetAIService().enabledMask, kAiAllCategories) << "the traffic stays";
        outdoor.Exit();
    }
    police.suspended = false;
}

TEST(OutdoorModeTest, TheFirstDistrictDisplayStaysPublished) {
    {
        GMBase first;
        EXPECT_EQ(MngDistrict::Current(), &first.districts);
        EXPECT_STREQ(first.districts.text, "<");
        {
            // The second display is built while the first is published, so it leaves the pointer
            // alone and its text stays empty.
            GMBase second;
            EXPECT_EQ(MngDistrict::Current(), &first.districts) << "a second display does not take over";
            EXPECT_STREQ(second.districts.text, "");
        }
        EXPECT_EQ(MngDistrict::Current(), &first.districts) << "the second display's end leaves the first one";
    }
    EXPECT_EQ(MngDistrict::Current(), nullptr) << "the published display's end clears it";
}

}  // namespace
