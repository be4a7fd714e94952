// The runners of the configuration scripts: which script runs at each point of start-up, for which
// sections, and from where. Each builds its own command table and frees it when the script is done.

#include <cstdio>

#include "app/CCommandLine.h"
#include "app/GSConfig.h"
#include "app/IniFile.h"
#include "data/GSFile.h"
#include "online/GServiceOnline.h"
#include "player/CPlayerInput.h"
#include "qvDev/qvDev.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvPhysVehicle/VehicleTuning.h"

namespace {

constexpr int kDataPathSize = 512;  // a data-folder script: the data root and the script's folders
constexpr int kDrivingSectionSize = 32;
constexpr int kOrbHostMaxChars = kOnlineHostSize - 1;

// Before a device profile runs, every action of the input library loses its name and bindings and
// none counts as handed out: the profile's commands name and bind them again.
void EmptyInputActions() {
    for (int32_t i = 0; g_qvDev.actions && i < g_qvDev.actionCount; ++i) {
        g_qvDev.actions[i].name[0] = '\0';
        g_qvDev.actions[i].ClearBindings();
    }
    g_qvDev.actionsHandedOut = 0;
}

}  // namespace

bool GSConfig::OpenScript(const char* name, const char* overrideName, int overrideSize, IniText* text) const {
    char named[kConfigLeaderboardOverrideSize];
    if (overrideSize > static_cast<int>(sizeof named)) {
        overrideSize = static_cast<int>(sizeof named);
    }
    const char* chosen = GetScriptOverride(overrideName, named, overrideSize) ? named : name;
    return IniFile::Load(chosen, text, *library);
}

void GSConfig::RunSections(GSConfigCommandTable& table, const IniText& text, Sections sections) {
    for (const char* section : sections) {
        qvScriptRun(&table, text.data, text.length, section);
    }
}

// A script found nowhere is skipped: the settings keep their values.
void GSConfig::RunScript(const char* name, const char* overrideName, Sections sections) {
    GSConfigCommandTable table(*this);
    IniText text;
    if (!table.ready || !OpenScript(name, overrideName, kConfigOverrideSize, &text)) {
        return;
    }
    RunSections(table, text, sections);
    IniFile::Release(text);
}

void GSConfig::RunData(const char* path, Sections sections) {
    GSConfigCommandTable table(*this);
    IniText text;
    if (!table.ready || !IniFile::LoadData(path, &text)) {
        return;
    }
    RunSections(table, text, sections);
    IniFile::Release(text);
}

void GSConfig::RunSystemScript() {
    RunScript("SystemPC.ini", "system",
               {"Router", "Video", "Devices", "System", "3D", "DList", "Movie", "Sound", "Flash", "Screenshot"});
}

void GSConfig::RunGameScripts() {
    RunAudioScript();
    RunGameScript();
    RunPhysicsScript();
    RunDeviceProfile(1);
    RunAddedDevices();
    RunReplayScript();
    LogOrbServer();
}

void GSConfig::RunAudioScript() {
    RunScript("Audio.ini", "audio",
               {"Output", "Mixer", "Reverb", "Client", "MixPreset", "GameModeMix", "VehicleSound", "Ambiance"});
}

void GSConfig::RunGameScript() {
    GSConfigCommandTable table(*this);
    IniText text;
    if (!table.ready || !OpenScript("GamePC.ini", "game", kConfigOverrideSize, &text)) {
        return;
    }
    RunSections(table, text, {"Router"});
    // "Router" names the data folder: its map and the content packs' maps can be read now.
    GetFileService().LoadDataFolderMap();
    GetFileService().RescanContentPacks();
    RunSections(table, text,
                {"Video", "System", "3D", "Movie", "DList", "Flash", "AI", "CarStateConfig", "Online", "Weather",
                 "Woosh", "PostFX", "Grass", "Physics", "Devices", "Ocean"});
    IniFile::Release(text);
}

// "Car" tunes the car handling record; the motorbike record starts as a copy of it, without the car's
// named electronic parameters, for "Bike". Every other script tunes the car record.
void GSConfig::RunPhysicsScript() {
    GSConfigCommandTable table(*this);
    IniText text;
    if (!table.ready || !OpenScript("Physics.ini", "physics", kConfigOverrideSize, &text)) {
        return;
    }
    HandlingTuning& tuning = GetHandlingTuning();
    tuning.TargetCar();
    RunSections(table, text, {"Car"});
    tuning.CopyCarOverBike();
    tuning.TargetBike();
    RunSections(table, text, {"Bike"});
    tuning.TargetCar();
    IniFile::Release(text);
}

// Nothing happens while the menu actions hold any definition.
void GSConfig::RunDeviceProfile(int profile) {
    CActionDefinitions& menuActions = GetActionDefinitions();
    if (menuActions.count != 0) {
        return;
    }
    menuActions.Clear();
    GetHandlingTuning().TargetCar();
    EmptyInputActions();
    GSConfigCommandTable table(*this);
    IniText text;
    if (!table.ready || !OpenScript("DevicesPC.ini", "device", kConfigDeviceOverrideSize, &text)) {
        return;
    }
    char driving[kDrivingSectionSize];
    snprintf(driving, sizeof driving, "Driving%d", profile);
    RunSections(table, text, {"Settings", "Menu", "DrivingStatic", driving});
    IniFile::Release(text);
    for (int32_t player = 0; settings.controls && player < settings.localPlayerCount; ++player) {
        FillActionSlots(settings.controls[player]);
    }
}

void GSConfig::RunAddedDevices() {
    char named[kConfigOverrideSize];
    if (!GetScriptOverride("adddevice", named, sizeof named)) {
        return;
    }
    GetHandlingTuning().TargetCar();
    RunScript(named, nullptr, {"Devices"});
}

void GSConfig::RunReplayScript() { RunScript("Replay.ini", "replay", {"Replay"}); }

// The game server named on the command line goes to the online settings.
void GSConfig::LogOrbServer() {
    if (g_commandLine) {
        OnlineEndpoints& endpoints = GetOnlineService().endpoints;
        snprintf(endpoints.orbHost, sizeof endpoints.orbHost, "%.*s", kOrbHostMaxChars, g_commandLine->serverHost);
        endpoints.orbPort = kConfigOrbPort;
        qvLogInfo(*library, "Set ORB = %s [ %d ]\n", endpoints.orbHost, endpoints.orbPort);
    }
}

void GSConfig::RunEffectScripts() {
    char path[kDataPathSize];
    const char* root = GetDataRoot();
    snprintf(path, sizeof path, "%sFX/HDRIConf.ini", root);
    RunData(path, {"HDRICONF"});
    settings.hdrWeatherVariant = false;
    snprintf(path, sizeof path, "%sFX/Weather.ini", root);
    RunData(path, {"WEATHERCONFIG"});
    settings.hdrWeatherVariant = true;
    snprintf(path, sizeof path, "%sFX/Weather_HDRI.ini", root);
    RunData(path, {"WEATHERCONFIG"});
    snprintf(path, sizeof path, "%sFX/%s", root, "WeatherDesc.ini");
    RunData(path, {"WEATHERDESC"});
    snprintf(path, sizeof path, "%sFX/FX.ini", root);
    RunData(path,
            {"CAR", "OCEAN", "GLOW-INGAME", "PAUSE", "GRASS", "HDRI", "HDRICONF", "AVATARLIGHTFACTOR", "REFLECTION"});
}

void GSConfig::RunRadioScript() {
    char name[kConfigOverrideSize];
    if (!GetScriptOverride("radio", name, sizeof name)) {
        snprintf(name, sizeof name, "Radio.ini");
    }
    char path[kDataPathSize];
    snprintf(path, sizeof path, "%sSound/Radio/%s", GetDataRoot(), name);
    RunData(path, {"Radio"});
}

void GSConfig::RunLeaderboardScript() {
    char path[kConfigLeaderboardOverrideSize];
    if (!GetScriptOverride("leaderboards", path, sizeof path)) {
        snprintf(path, sizeof path, "%sDatabase/Leaderboards.ini", GetDataRoot());
    }
    RunData(path, {"Leaderboards", "Nb_Challenges"});
}
