// Player-default commands: a new player's first car, garage, house and money, and the demo mode's timer.

#include <cstdio>
#include <cstring>

#include "player/PlayerConfigCommands.h"

#include "frame/GConfigCommand.h"
#include "frame/DemoModeTimer.h"
#include "player/PlayerCreationDefaults.h"

namespace {

static_assert(kDefaultGarageSize > kScriptMaxArgs, "a command line's garage and its end marker must fit");

constexpr float kDemoModeTimerOff = -1.0f;

GSConfigSettings& Settings(void* object) { return GConfigCommandTable::Of(object).host->Settings(); }

// Two texts and an optional third one; a numeric last argument says the car is given.
void DefaultCarConfig(void* object, qvScriptArgs& args) {
    GSConfigSettings& settings = Settings(object);
    const int count = args.Count();
    GConfigCopyText(settings.defaultCar[0], args[1].text);
    GConfigCopyText(settings.defaultCar[1], args[2].text);
    if (count > 2 && !args[3].numeric) {
        GConfigCopyText(settings.defaultCar[2], args[3].text);
    }
    if (count > 0 && args[count].numeric) {
        settings.defaultCarGiven = true;
    }
}

// Numeric argument i gives entry i - 1; text arguments keep their entry; the line's end marks the list's.
void DefaultGarageConfig(void*, qvScriptArgs& args) {
    int32_t* garage = GetPlayerCreationDefaults().defaultGarage;
    const int count = args.Count();
    for (int i = 1; i <= count; ++i) {
        if (args[i].numeric) {
            garage[i - 1] = args[i].intValue;
        }
    }
    garage[count] = kDefaultGarageEnd;
}

void DefaultHouse(void*, qvScriptArgs& args) {
    if (args.Count() == 1) {
        GConfigCopyText(GetPlayerCreationDefaults().defaultHouse, args[1].text);
    }
}

void DefaultMoney(void*, qvScriptArgs& args) {
    if (args.Count() == 1) {
        GetPlayerCreationDefaults().defaultMoney = 0;
    }
}

void AllHousesWithDefCars(void*, qvScriptArgs&) { GetPlayerCreationDefaults().allHousesWithDefaultCars = false; }

void DemoModeTimer(void*, qvScriptArgs& args) {
    if (args.Count() >= 1) {
        g_demoModeTimer = args[2].numeric ? args[2].floatValue : kDemoModeTimerOff;
    }
}

}  // namespace

void RegisterPlayerCommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"DEFAULTCARCONFIG", DefaultCarConfig, 3},
        {"DEFAULTGARAGECONFIG", DefaultGarageConfig, kScriptMaxArgs},
        {"DEFAULTHOUSE", DefaultHouse, 1},
        {"DEFAULTMONEY", DefaultMoney, 1},
        {"ALLHOUSESWITHDEFCARS", AllHousesWithDefCars, 0},
        {"DEMO_MODE_TIMER", DemoModeTimer, 2},
    });
}
