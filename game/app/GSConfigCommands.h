#pragma once
// The groups of configuration commands. Each group registers its commands in the configuration's
// command table and writes their values straight into the components that own them.

#include <cstdint>

#include "qvScript/qvScript.h"

class GSConfigCommandTable;

// One row of a group's command table: the command word, its handler and the arguments it reads.
struct GSConfigCommandRow {
    const char* name;
    qvScriptHandlerFn function;
    int32_t declared;
};

// Registers every row; each handler receives the given object (the configuration service or null).
template <typename Table, int N>
void AddConfigCommands(Table& table, const GSConfigCommandRow (&rows)[N], void* object = nullptr) {
    for (const GSConfigCommandRow& row : rows) {
        table.AddCommand(row.name, row.function, row.declared, object);
    }
}
struct GSConfigSettings;
struct GSRenderVideoSettings;

void RegisterSystemCommands(GSConfigCommandTable& table);      // system, video and start-up
void RegisterDeviceCommands(GSConfigCommandTable& table);      // devices, actions and driving input
void RegisterSoundCommands(GSConfigCommandTable& table);       // sound and radio
void RegisterToolCommands(GSConfigCommandTable& table);        // Flash, tools and debug
void RegisterAICommands(GSConfigCommandTable& table);          // AI, traffic and police
void RegisterHandlingCommands(GSConfigCommandTable& table);    // vehicle handling
void RegisterSteeringCommands(GSConfigCommandTable& table);    // steering, assists, aerodynamics and lean
void RegisterPlayerCommands(GSConfigCommandTable& table);      // player defaults and online
void RegisterGameFlowCommands(GSConfigCommandTable& table);    // game flow and leaderboards
void RegisterEffectCommands(GSConfigCommandTable& table);      // effect switches, grass, weather descriptions
void RegisterWeatherCommands(GSConfigCommandTable& table);     // weather configurations
void RegisterPostEffectCommands(GSConfigCommandTable& table);  // post effects, HDR, reflections, avatar light
void RegisterReplayCommands(GSConfigCommandTable& table);      // replay cameras

// The display choices of the scripts and switches, handed to the Render service before it starts: the
// window, the full-screen size of the chosen resolution mode, vertical blank, antialiasing and pools.
void PushVideoSettings(const GSConfigSettings& settings, GSRenderVideoSettings& video);
