#pragma once
// "Service : Config": runs the configuration scripts at their fixed points of start-up and keeps the
// settings that no other component owns. Commands that set another component's values write straight
// into that component; only the settings below live here.

#include <cstdint>
#include <initializer_list>

#include "frame/GConfigCommand.h"
#include "frame/GSConfigSettings.h"
#include "frame/GService.h"
#include "qvRender/qvRenderHook.h"
#include "qvScript/qvScript.h"

class qvLibrary;
struct IniText;

constexpr int kConfigOverrideSize = 256;    // a script named on the command line: 255 characters
constexpr int kConfigDeviceOverrideSize = 128;       // the device profile's script: 127 characters
constexpr int kConfigLeaderboardOverrideSize = 512;  // the leaderboard script's path: 511 characters
constexpr int kConfigDeclaredCommands = 512;         // commands the configuration table has room for
constexpr uint16_t kConfigOrbPort = 9000;            // port of the game server named by the switch "orb"

// The command-line words (for the script overrides) and the data-root choice. Init takes them from the
// application; without one (tools, tests) they are set through SetStartup.
struct GSConfigStartup {
    int32_t wordCount = 0;
    const char* const* words = nullptr;
    bool useDvdPath = false;  // the data root is the DVD path instead of the resource path
};

class GSConfig;

// The configuration's command table: every runner builds one, runs its script and frees it.
class GSConfigCommandTable : public GConfigCommandTable {
public:
    explicit GSConfigCommandTable(GSConfig& owner);
    ~GSConfigCommandTable();
    void Free();

    GSConfig* config;
    bool ready = false;  // Init succeeded

private:
    void RegisterCommands();
};

// The configuration also sits in the renderer's video-mode list: after a mode change it takes the
// renderer's screen size.
class GSConfig : public GService, public GConfigHost, public qvRenderHook {
public:
    GSConfig();
    ~GSConfig() override;

    const char* GetName() override { return "Service : Config"; }
    // Runs the system script, then sets the language, applies the switches "w" and "vbl" and joins the
    // renderer's video-mode list; always true.
    bool Init(GApplication* app) override;
    void Term() override;  // leaves the renderer's list and frees the controls records

    // The resize listener: takes the renderer's current screen size, whatever the value; goes on.
    bool Call(int32_t context) override;
    void UpdateDisplaySize(int32_t width, int32_t height);

    void SetStartup(const GSConfigStartup& values) { startup = values; }

    // The word after "-<shortName>" (case ignored) on the command line, cut to capacity - 1 characters.
    bool GetScriptOverride(const char* shortName, char* buffer, int capacity) const;
    GSConfigSettings& Settings() override { return settings; }
    const char* GetDataRoot() const override { return startup.useDvdPath ? settings.dvdPath : settings.resourcePath; }
    const char* GetInstallFolder() override;

    // Runners called by the application at their fixed points of start-up.
    void RunGameScripts();     // audio, game, physics, device profile 1, extra devices, replay
    void RunDeviceProfile(int profile);
    void RunEffectScripts();   // HDRIConf, Weather, Weather_HDRI, WeatherDesc, FX
    void RunRadioScript();
    void RunLeaderboardScript();

    // The controls records, sized by the device script's commands.
    bool CreatePlayerControls(int32_t count) override;
    bool CreatePlayerActionLists(int32_t count) override;
    void FreePlayerControls();

    GSConfigSettings settings;
    GSConfigStartup startup;
    qvLibrary* library;  // receives the interpreter's messages and the configuration's own

private:
    using Sections = std::initializer_list<const char*>;

    void RunSystemScript();
    void RunAudioScript();
    void RunGameScript();
    void RunPhysicsScript();
    void RunAddedDevices();
    void RunReplayScript();
    void LogOrbServer();
    // The script named by the override switch, else the default name (a built-in text or a file).
    bool OpenScript(const char* name, const char* overrideName, int overrideSize, IniText* text) const;
    void RunScript(const char* name, const char* overrideName, Sections sections);
    void RunData(const char* path, Sections sections);
    void RunSections(GSConfigCommandTable& table, const IniText& text, Sections sections);

    qvRenderHookList* renderList = nullptr;  // the renderer's list the configuration sits in
};

GSConfig& GetConfig();
