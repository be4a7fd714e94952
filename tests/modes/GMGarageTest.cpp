// The GARAGE mode's leaving choices and its commands without the HOME movie.

#include <gtest/gtest.h>

#include <memory>

#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "modes/GMGarage.h"
#include "player/CPlayerData.h"
#include "player/CPlayerGarage.h"
#include "player/GServicePlayerData.h"

namespace {

class GarageApplication : public GApplication {
public:
    GarageApplication() : GApplication(GApplicationDesc{}) { currentModeId = kGarageModeId; }
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

uint32_t GarageCode(const char* text) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// "gaou" names mode 3 (which the runner plays as FREE RIDE), "liin" LIVING with the living bit of the
// flag word cleared, "gofr" FREE RIDE; with mode changes locked the next mode stays.
TEST(GMGarageTest, LeavingChoicesNameTheirNextMode) {
    const struct {
        const char* command;
        bool locked;
        int32_t next;
        int32_t choice;
        uint32_t flags;
    } cases[] = {
        {"gaou", false, 3, 1, 0x27}, {"liin", false, 11, 2, 0x07}, {"gofr", false, 1, 3, 0x27},
        {"gaou", true, kGarageModeId, 1, 0x27},
    };
    for (const auto& c : cases) {
        GarageApplication app;
        app.modeSwitchLocked = c.locked;
        auto mode = std::make_unique<GMGarage>();
        EXPECT_EQ(mode->modeFlags, 0x27u);
        EXPECT_TRUE(mode->OnScreenCommand(GarageCode(c.command))) << c.command;
        EXPECT_TRUE(mode->quitRequested) << c.command;
        EXPECT_EQ(app.currentModeId, c.next) << c.command << " locked " << c.locked;
        EXPECT_EQ(mode->leavingChoice, c.choice) << c.command;
        EXPECT_EQ(mode->modeFlags, c.flags) << c.command;
        if (!c.locked && c.next != kGarageModeId) {
            EXPECT_EQ(app.previousModeId, kGarageModeId) << c.command;
        }
    }
}

// Without the HOME movie "/:num_car" cannot be read: "ccar" moves nothing.
TEST(GMGarageTest, CommandsWithoutTheHomeMovie) {
    GarageApplication app;
    auto mode = std::make_unique<GMGarage>();
    EXPECT_TRUE(mode->OnScreenCommand(GarageCode("ccar")));
    EXPECT_EQ(mode->currentPosition, 0);
    EXPECT_EQ(mode->settleCountdown, 0);
    EXPECT_TRUE(mode->OnScreenCommand(GarageCode("daou")));
    EXPECT_TRUE(mode->OnScreenCommand(GarageCode("seou")));
    EXPECT_FALSE(mode->quitRequested);
    EXPECT_FALSE(mode->OnScreenCommand(GarageCode("xxxx")));
    // The shown position again, or a position without a car: nothing.
    mode->ShowPosition(0);
    mode->ShowPosition(5);
    EXPECT_EQ(mode->settleCountdown, 0);
}

// A place in state 1 shows "red" even when it is the marked car; the marked car "gold"; others "normal".
TEST(GMGarageTest, StatusLabelsOfThePlaces) {
    GarageApplication app;
    CPlayerGarage& places = *GetPlayerDataService().GetPlayer()->GetGarage();
    places.places[3].slot.SetCarBasic(101);
    places.places[5].slot.SetCarBasic(102);
    places.places[5].slot.SetState(1);
    auto mode = std::make_unique<GMGarage>();
    const struct {
        int32_t chosen, place;
        const char* label;
    } cases[] = {{3, 3, "gold"}, {3, 5, "red"}, {5, 5, "red"}, {5, 3, "normal"}, {3, -1, "normal"}};
    for (const auto& c : cases) {
        mode->chosenCar = c.chosen;
        EXPECT_STREQ(mode->StatusLabel(c.place), c.label) << c.chosen << " " << c.place;
    }
    places.places[3].slot.Reset();
    places.places[5].slot.Reset();
}

}  // namespace
