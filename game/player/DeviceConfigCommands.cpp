// Device, action and driving-input commands: the sizes of the input library and of the players'
// controls records, the bindings of device controls to named actions, the exclusive action groups, and
// the force-feedback and input-shaping values of the driving model.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "player/DeviceConfigCommands.h"

#include "camera/CameraControl.h"
#include "frame/GConfigCommand.h"
#include "physics/ForceFeedbackTuning.h"
#include "player/CPlayerInput.h"
#include "qvDev/qvDev.h"
#include "qvSys/qvSysLog.h"
#include "qvPhysVehicle/InputShaping.h"
#include "vehicle/PlayerControls.h"

namespace {

constexpr int32_t kMaxLocalPlayers = 4;        // players seated at one machine; the game uses 1
constexpr int32_t kMaxChannelsPerAction = 64;  // controls one action combines; the profiles use 4

GConfigCommandTable& ConfigOf(void* object) { return GConfigCommandTable::Of(object); }
bool TextIs(const qvScriptArg& arg, const char* literal) { return strcmp(arg.text, literal) == 0; }

// The input library carves its device and action tables once, when the device service starts: after
// that the sizes stay, and a profile run again may only restate them.
bool InputLibraryBuilt() { return g_qvDev.actions != nullptr || g_qvDev.initialised; }

bool AcceptSize(GConfigCommandTable& config, const char* command, int32_t asked, int32_t limit, int32_t current) {
    QV_GUARD_RET(*config.library, asked >= 0 && asked <= limit, false, "%s: %d is refused, the limit is %d", command,
                 asked, limit);
    QV_GUARD_RET(*config.library, !InputLibraryBuilt() || asked == current, false,
                 "%s: the input library runs with %d already; %d is refused", command, current, asked);
    return true;
}

void SetDeviceMaximum(void* object, qvScriptArgs& args, int32_t& maximum, const char* command) {
    constexpr int32_t kMaxDevicesOfAKind = 16;  // far above what a player plugs in
    if (AcceptSize(ConfigOf(object), command, args[2].intValue, kMaxDevicesOfAKind, maximum)) {
        maximum = args[2].intValue;
    }
}
void SetMaxKeyboards(void* object, qvScriptArgs& args) {
    SetDeviceMaximum(object, args, g_qvDev.maxKeyboards, "NBMAXKEYBOARDS");
}
void SetMaxMice(void* object, qvScriptArgs& args) { SetDeviceMaximum(object, args, g_qvDev.maxMice, "NBMAXMICE"); }
void SetMaxJoysticks(void* object, qvScriptArgs& args) {
    SetDeviceMaximum(object, args, g_qvDev.maxGameControllers, "NBMAXJOYSTICKS");
}

// The same count again keeps the records and the actions the device service handed to them.
void SetMaxPlayers(void* object, qvScriptArgs& args) {
    GConfigCommandTable& config = ConfigOf(object);
    GSConfigSettings& settings = config.host->Settings();
    const int32_t count = args[2].intValue;
    if (!AcceptSize(config, "NBMAXPLAYERS", count, kMaxLocalPlayers, settings.localPlayerCount) ||
        (count == settings.localPlayerCount && settings.controls)) {
        return;
    }
    config.host->CreatePlayerControls(count);
}

void SetMaxActionsPerPlayer(void* object, qvScriptArgs& args) {
    GConfigCommandTable& config = ConfigOf(object);
    GSConfigSettings& settings = config.host->Settings();
    const int32_t count = args[2].intValue;
    if (!AcceptSize(config, "NBMAXACTIONSPERPLAYER", count, kCollectedActionCapacity, settings.actionsPerPlayer)) {
        return;
    }
    g_qvDev.actionCount = count * settings.localPlayerCount;
    const bool listsHeld = settings.controls && settings.localPlayerCount > 0 &&
                           settings.controls[0].actionCount == count && settings.controls[0].actions;
    if (count == settings.actionsPerPlayer && listsHeld) {
        return;
    }
    config.host->CreatePlayerActionLists(count);
}

void SetChannelsPerAction(void* object, qvScriptArgs& args) {
    GConfigCommandTable& config = ConfigOf(object);
    GSConfigSettings& settings = config.host->Settings();
    const int32_t count = args[2].intValue;
    if (!AcceptSize(config, "NMAXCHANNELPERACTIONS", count, kMaxChannelsPerAction, settings.channelsPerAction)) {
        return;
    }
    settings.channelsPerAction = count;
    g_qvDev.bindingSlotCount = count * settings.actionsPerPlayer * settings.localPlayerCount;
}

// "ALL" or a number: the number is the text's leading decimal digits.
bool IsAll(const qvScriptArg& arg) { return TextIs(arg, "ALL"); }
int32_t LeadingNumber(const qvScriptArg& arg) { return static_cast<int32_t>(strtol(arg.text, nullptr, 10)); }

struct PlayerRange {
    int32_t first = 0;
    int32_t end = 0;  // one past the last
};

// A player number outside the controls records selects nobody (logged).
PlayerRange PlayersOf(GConfigCommandTable& config, const qvScriptArg& arg, const char* command) {
    const int32_t count = config.host->Settings().controls ? config.host->Settings().localPlayerCount : 0;
    if (IsAll(arg)) {
        return {0, count};
    }
    const int32_t player = LeadingNumber(arg);
    QV_GUARD_RET(*config.library, player >= 0 && player < count, PlayerRange{}, "%s: player %d of %d is refused",
                 command, player, count);
    return {player, player + 1};
}

// The player's action of that name, else the first the test accepts; null when neither.
template <class FreeTest>
qvDevAction* FindPlayerAction(const PlayerControls& controls, const char* name, FreeTest isFree) {
    qvDevAction* free = nullptr;
    for (int32_t i = 0; controls.actions && i < controls.actionCount; ++i) {
        qvDevAction* action = controls.actions[i];
        if (!action) {
            continue;
        }
        if (strcmp(action->name, name) == 0) {
            return action;
        }
        if (!free && isFree(*action)) {
            free = action;
        }
    }
    return free;
}

qvDevControl* FindControl(const qvScriptArg& deviceName, int32_t deviceNumber, const qvScriptArg& controlName) {
    qvDevDevice* device = g_qvDev.DeviceAt(g_qvDev.FindDeviceIndexByName(deviceName.text, deviceNumber));
    return device ? device->FindControlByName(controlName.text) : nullptr;
}

bool FlagAt(const qvScriptArgs& args, int n) { return args.Count() >= n && args[n].intValue != 0; }

// An action keeps a name of at most 31 characters: a longer one could never be found again.
bool AcceptActionName(GConfigCommandTable& config, const qvScriptArg& arg, const char* command) {
    QV_GUARD_RET(*config.library, strlen(arg.text) < static_cast<size_t>(kDevNameSize), false,
                 "%s: the action name %s is longer than %d characters", command, arg.text, kDevNameSize - 1);
    return true;
}

// ADDACTION name player page group device device-number control invert full-axis
void AddAction(void* object, qvScriptArgs& args) {
    GConfigCommandTable& config = ConfigOf(object);
    const char* name = args[1].text;
    if (!AcceptActionName(config, args[1], "ADDACTION")) {
        return;
    }
    const bool invert = FlagAt(args, 8);
    const bool fullAxis = FlagAt(args, 9);
    const PlayerRange players = PlayersOf(config, args[2], "ADDACTION");
    for (int32_t player = players.first; player < players.end; ++player) {
        const int32_t deviceNumber = IsAll(args[6]) ? player : LeadingNumber(args[6]);
        qvDevAction* action = FindPlayerAction(config.host->Settings().controls[player], name,
                                               [](const qvDevAction& a) { return a.name[0] == '\0'; });
        if (!action) {
            continue;
        }
        // Named even without a device, so the action exists for the key map.
        action->SetName(name);
        if (qvDevControl* control = FindControl(args[5], deviceNumber, args[7])) {
            action->AddBinding(control, invert, fullAxis);
        }
    }
    const int32_t menuDeviceNumber = IsAll(args[6]) ? 0 : LeadingNumber(args[6]);
    GetActionDefinitions().Add(name, args[7].text, args[5].text, menuDeviceNumber, invert, fullAxis, args[3].intValue,
                               args[4].text[0] - 'A');
}

// ADDACTIONAND name player device device-number control invert full-axis: active only while every
// bound control is down.
void AddActionAnd(void* object, qvScriptArgs& args) {
    GConfigCommandTable& config = ConfigOf(object);
    const char* name = args[1].text;
    if (!AcceptActionName(config, args[1], "ADDACTIONAND")) {
        return;
    }
    const PlayerRange players = PlayersOf(config, args[2], "ADDACTIONAND");
    for (int32_t player = players.first; player < players.end; ++player) {
        const int32_t deviceNumber = IsAll(args[4]) ? player : LeadingNumber(args[4]);
        qvDevAction* action = FindPlayerAction(config.host->Settings().controls[player], name,
                                               [](const qvDevAction& a) { return a.bindingCount == 0; });
        qvDevControl* control = action ? FindControl(args[3], deviceNumber, args[5]) : nullptr;
        if (!control) {
            continue;
        }
        action->SetName(name);
        action->AddBinding(control, FlagAt(args, 6), FlagAt(args, 7));
        action->type = QV_ACTION_ALL;
        action->combineMode = QV_COMBINE_MAX;
    }
}

void SetInvertMouse(void* object, qvScriptArgs& args) {
    ConfigOf(object).host->Settings().invertMouse = TextIs(args[2], "TRUE");
}

// Pairs of group letters, blanks between pairs: "BD BE" makes B and D, and B and E, exclusive.
void ActionsExclusions(void*, qvScriptArgs& args) {
    const char* text = args[1].text;
    const size_t length = strlen(text);
    size_t i = 0;
    while (i + 1 < length) {
        const int32_t group = text[i] - 'A';
        const int32_t other = text[i + 1] - 'A';
        GetActionDefinitions().SetExclusive(group, other);  // groups outside A to A + 31 are ignored
        i += 2;
        while (i < length && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
    }
}

void FfbFactor(void*, qvScriptArgs& args) { GetForceFeedbackTuning().Factor() = args[1].floatValue; }

void FfbSlipAngle(void*, qvScriptArgs& args) {
    const int32_t i = args[1].intValue;
    if (i >= 0 && i < kForceFeedbackSlipPoints) {
        GetForceFeedbackTuning().slip[i][0] = args[2].floatValue;
        GetForceFeedbackTuning().slip[i][1] = args[3].floatValue;
    }
}

// Speeds are written in miles per hour.
void FfbSpeedFactor(void*, qvScriptArgs& args) {
    const int32_t i = args[1].intValue;
    if (i >= 0 && i < kForceFeedbackSpeedPoints) {
        GetForceFeedbackTuning().speed[i] = args[2].floatValue * kMphToMetresPerSecond;
        GetForceFeedbackTuning().speedFactor[i] = args[3].floatValue;
    }
}

void SetThree(float (&values)[kForceFeedbackLoadValues], const qvScriptArgs& args) {
    for (int n = 0; n < kForceFeedbackLoadValues; ++n) {
        values[n] = args[n + 1].floatValue;
    }
}
void FfbLoadFromAccel(void*, qvScriptArgs& args) { SetThree(GetForceFeedbackTuning().loadFromAccel, args); }
void FfbLoadFactor(void*, qvScriptArgs& args) { SetThree(GetForceFeedbackTuning().loadFactor, args); }

void SteeringDeadZone(void*, qvScriptArgs& args) { GetInputShaping().steeringDeadZone = args[2].floatValue; }
void AccelDeadZone(void*, qvScriptArgs& args) { GetInputShaping().accelDeadZone = args[2].floatValue; }
void BrakeDeadZone(void*, qvScriptArgs& args) { GetInputShaping().brakeDeadZone = args[2].floatValue; }
void CameraDeadZone(void*, qvScriptArgs& args) { GetCameraControl().deadZone = args[2].floatValue; }
void PedalsSeparated(void*, qvScriptArgs& args) { GetInputShaping().pedalsSeparated = args[2].intValue != 0; }
void SteeringLinearity(void*, qvScriptArgs& args) { GetInputShaping().steeringLinearity = args[2].floatValue; }
void SteeringTurn(void*, qvScriptArgs& args) { GetInputShaping().steeringTurn = args[2].floatValue; }
void NoEffect(void*, qvScriptArgs&) {}


}  // namespace

void RegisterDeviceCommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"NBMAXKEYBOARDS", SetMaxKeyboards, 2},
        {"NBMAXMICE", SetMaxMice, 2},
        {"NBMAXJOYSTICKS", SetMaxJoysticks, 2},
        {"NBMAXACTIONSPERPLAYER", SetMaxActionsPerPlayer, 2},
        {"NMAXCHANNELPERACTIONS", SetChannelsPerAction, 2},
        {"NBMAXPLAYERS", SetMaxPlayers, 2},
        {"ADDACTION", AddAction, 9},
        {"ADDACTIONAND", AddActionAnd, 7},
        {"SETINVERTMOUSE", SetInvertMouse, 2},
        {"ACTIONSEXCLUSIONS", ActionsExclusions, 1},
        {"FFB_FACTOR", FfbFactor, 1},
        {"FFB_SLIPANGLE", FfbSlipAngle, 3},
        {"FFB_SPEEDFACTOR", FfbSpeedFactor, 3},
        {"FFB_LOADFROMACCEL", FfbLoadFromAccel, 3},
        {"FFB_LOADFACTOR", FfbLoadFactor, 3},
        {"STEERINGDEADZONE", SteeringDeadZone, 2},
        {"ACCELDEADZONE", AccelDeadZone, 2},
        {"BRAKEDEADZONE", BrakeDeadZone, 2},
        {"INVERTACCEL", NoEffect, 0},
        {"INVERTBRAKE", NoEffect, 0},
        {"CAMERADEADZONE", CameraDeadZone, 2},
        {"PEDALSSEPARATED", PedalsSeparated, 2},
        {"STEERINGLINEARITY", SteeringLinearity, 2},
        {"STEERINGTURN", SteeringTurn, 2},
    });
}
