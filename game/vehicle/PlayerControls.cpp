/*
 * Connects the input actions' text names to the fixed slot numbers the game uses. One table pairs
 * each name with its slot, and both lookups run over it: PlayerActionSlotOf turns a name into a
 * slot number, while FillActionSlots searches a player's action list for every name in the table
 * and stores the pointers found. After that, code can reach an action by slot without comparing
 * strings.
 */
#include "vehicle/PlayerControls.h"

#include <cstring>

#include "qvDev/qvDev.h"

// The functions below use an entry's slot, not its position, so the order is free. The list must
// still fill the array: a shorter one would compile and leave entries at the end without a usable
// name.
const PlayerActionSlotName kPlayerActionSlotNames[kPlayerActionSlotCount] = {
    {"CAR_IGNITION", kActionCarIgnition},
    {"CAR_ACCEL", kActionCarAccel},
    {"CAR_BRAKE", kActionCarBrake},
    {"CAR_LEFT", kActionCarLeft},
    {"CAR_RIGHT", kActionCarRight},
    {"CAR_CLUTCH", kActionCarClutch},
    {"BIKE_ACCEL", kActionBikeAccel},
    {"BIKE_BRAKE", kActionBikeBrake},
    {"BIKE_LEFT", kActionBikeLeft},
    {"BIKE_RIGHT", kActionBikeRight},
    {"BIKE_CLUTCH", kActionBikeClutch},
    {"BIKE_LEAN_FORWARD", kActionBikeLeanForward},
    {"BIKE_LEAN_BACKWARD", kActionBikeLeanBackward},
    {"CAR_GUP", kActionCarGearUp},
    {"CAR_GDOWN", kActionCarGearDown},
    {"BIKE_GUP", kActionBikeGearUp},
    {"BIKE_GDOWN", kActionBikeGearDown},
    {"CAR_GREV", kActionCarGearReverse},
    {"CAR_G1ST", kActionCarGear1},
    {"CAR_G2ND", kActionCarGear2},
    {"CAR_G3RD", kActionCarGear3},
    {"CAR_G4TH", kActionCarGear4},
    {"CAR_G5TH", kActionCarGear5},
    {"CAR_G6TH", kActionCarGear6},
    {"CAR_G7TH", kActionCarGear7},
    {"CAR_HBRAKE", kActionCarHandBrake},
    {"CAR_CAMERA", kActionCarCamera},
    {"CAR_BACKVIEW", kActionCarBackView},
    {"CAR_LIGHT", kActionCarLight},
    {"CAR_HORN", kActionCarHorn},
    {"BOT_PAD", kActionBotPad},
    {"CAR_HEAD_LEFT", kActionCarHeadLeft},
    {"CAR_HEAD_RIGHT", kActionCarHeadRight},
    {"CAR_HEAD_UP", kActionCarHeadUp},
    {"CAR_HEAD_DOWN", kActionCarHeadDown},
    {"CAR_HEAD_CENTER", kActionCarHeadCenter},
    {"IN_GAME_MENU_LEFT", kActionInGameMenuLeft},
    {"IN_GAME_MENU_RIGHT", kActionInGameMenuRight},
    {"IN_GAME_MENU_UP", kActionInGameMenuUp},
    {"IN_GAME_MENU_DOWN", kActionInGameMenuDown},
    {"WINDOWS", kActionWindows},
    {"MAP", kActionMap},
    {"MAP_ZOOM", kActionMapZoom},
    {"CHRONOPACK", kActionChronoPack},
    {"DRIVING_HELP", kActionDrivingHelp},
    {"FREERIDE_PLAYERS", kActionFreeRidePlayers},
    {"MENU_LEFT", kActionMenuLeft},
    {"MENU_RIGHT", kActionMenuRight},
    {"MENU_UP", kActionMenuUp},
    {"MENU_DOWN", kActionMenuDown},
    {"MENU_VALIDATE", kActionMenuValidate},
    {"MENU_BACK", kActionMenuBack},
    {"MENU_QUIT", kActionMenuQuit},
    {"MENU_PAUSE", kActionMenuPause},
    {"MENU_SORT_INSERT", kActionMenuSortInsert},
    {"MENU_OPTION_1", kActionMenuOption1},
    {"MENU_OPTION_2", kActionMenuOption2},
    {"MENU_OPTION_3", kActionMenuOption3},
    {"MENU_OPTION_4", kActionMenuOption4},
    {"MENU_SORT_LEFT", kActionMenuSortLeft},
    {"MENU_SORT_RIGHT", kActionMenuSortRight},
    {"MAP_LEFT", kActionMapLeft},
    {"MAP_RIGHT", kActionMapRight},
    {"MAP_UP", kActionMapUp},
    {"MAP_DOWN", kActionMapDown},
    {"MAP_CURSOR_LEFT", kActionMapCursorLeft},
    {"MAP_CURSOR_RIGHT", kActionMapCursorRight},
    {"MAP_CURSOR_DOWN", kActionMapCursorDown},
    {"MAP_CURSOR_UP", kActionMapCursorUp},
    {"RADIO_OPEN_CLOSE", kActionRadioOpenClose},
    {"RADIO_VOL_MORE", kActionRadioVolMore},
    {"RADIO_VOL_LESS", kActionRadioVolLess},
    {"RADIO_CHAN_R", kActionRadioChanR},
    {"FRIEND_REQUEST", kActionFriendRequest},
    {"CHAT", kActionChat},
};

// The match is exact and case-sensitive: "CAR_GUP" gives kActionCarGearUp, "car_gup" gives -1.
// Check for -1 before using the result as an index.
int PlayerActionSlotOf(const char* name) {
    if (!name) {
        return -1;
    }
    for (const PlayerActionSlotName& entry : kPlayerActionSlotNames) {
        if (strcmp(entry.name, name) == 0) {
            return entry.slot;
        }
    }
    return -1;
}

namespace {

qvDevAction* FindAction(const PlayerControls& controls, const char* name) {
    // A null action list ends the loop at once, and null entries in it are skipped. If two actions
    // share a name, the first one wins.
    for (int32_t i = 0; controls.actions && i < controls.actionCount; ++i) {
        qvDevAction* action = controls.actions[i];
        if (action && strcmp(action->name, name) == 0) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

void FillActionSlots(PlayerControls& controls) {
    for (const PlayerActionSlotName& entry : kPlayerActionSlotNames) {
        // A name without an action stores null over whatever the slot held, so a refill leaves no
        // old pointer in the slots listed here. The slots do not follow later changes to the
        // action list; fill them again after one.
        controls.slots[entry.slot] = FindAction(controls, entry.name);
    }
    // Telemetry has its own field outside the slots and is likewise null when no action bears its
    // name.
    controls.telemetry = FindAction(controls, kTelemetryActionName);
}
