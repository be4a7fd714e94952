#pragma once
// One local player's controls: the input actions game code reads, by named slot, and the player's own
// list of actions handed out by the device service.

#include <cstdint>

struct qvDevAction;

enum PlayerActionSlot : int {
    kActionCarIgnition, kActionCarAccel, kActionCarBrake, kActionCarLeft, kActionCarRight, kActionCarClutch,
    kActionBikeAccel, kActionBikeBrake, kActionBikeLeft, kActionBikeRight, kActionBikeClutch,
    kActionBikeLeanForward, kActionBikeLeanBackward, kActionCarGearUp, kActionCarGearDown, kActionBikeGearUp,
    kActionBikeGearDown, kActionCarGearReverse, kActionCarGear1, kActionCarGear2, kActionCarGear3,
    kActionCarGear4, kActionCarGear5, kActionCarGear6, kActionCarGear7, kActionCarHandBrake, kActionCarCamera,
    kActionCarBackView, kActionCarHorn, kActionCarLight, kActionBotPad, kActionCarHeadLeft, kActionCarHeadRight,
    kActionCarHeadUp, kActionCarHeadDown, kActionCarHeadCenter, kActionInGameMenuLeft, kActionInGameMenuRight,
    kActionInGameMenuUp, kActionInGameMenuDown, kActionWindows, kActionMap, kActionMapZoom, kActionChronoPack,
    kActionDrivingHelp, kActionFreeRidePlayers, kActionMenuLeft, kActionMenuRight, kActionMenuUp,
    kActionMenuDown, kActionMenuValidate, kActionMenuBack, kActionMenuQuit, kActionMenuPause,
    kActionMenuSortInsert, kActionMenuOption1, kActionMenuOption2, kActionMenuOption3, kActionMenuOption4,
    kActionMenuSortLeft, kActionMenuSortRight, kActionMapLeft, kActionMapRight, kActionMapUp, kActionMapDown,
    kActionMapCursorLeft, kActionMapCursorRight, kActionMapCursorDown, kActionMapCursorUp,
    kActionRadioOpenClose, kActionRadioVolMore, kActionRadioVolLess, kActionRadioChanR, kActionFriendRequest,
    kActionChat,
    kPlayerActionSlotCount  // 75
};

struct PlayerActionSlotName {
    const char* name;
    PlayerActionSlot slot;
};

// The names of the slots, searched by exact name; the table lists "CAR_LIGHT" before "CAR_HORN" although
// the horn's slot comes first.
extern const PlayerActionSlotName kPlayerActionSlotNames[kPlayerActionSlotCount];

// The slot of an action name, or -1 when the name has no slot.
int PlayerActionSlotOf(const char* name);

// The action that shows and hides the telemetry panel; it has no slot of its own.
constexpr const char kTelemetryActionName[] = "TELEMETRY";

struct PlayerControls {
    qvDevAction* slots[kPlayerActionSlotCount];  // null while the player has no action of that name
    qvDevAction* telemetry;  // the player's "TELEMETRY" action, null without one
    uint8_t automaticGearbox;
    int32_t actionCount;
    qvDevAction** actions;  // actionCount references from the global heap
};

// Sets every named slot, and the telemetry action, to the first action of the player's list with that
// name, or null.
void FillActionSlots(PlayerControls& controls);
