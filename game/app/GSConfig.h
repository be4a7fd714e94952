#pragma once
// "Service : Config": runs the configuration scripts at their fixed points of start-up and keeps the
// settings that no other component owns. Commands that set another component's values write straight
// into that component; only the settings below live here.

#include <cstdint>
#include <initializer_list>

#include "app/PlayerControls.h"
#include "frame/GService.h"
#include "qvScript/qvScript.h"
#include "qvString/qvString.h"

class qvLibrary;
struct IniText;

constexpr int kConfigLanguageSize = 3;      // two letters and the terminator
constexpr int kConfigNameSize = 32;         // level name and default car texts: 31 characters
constexpr int kConfigPathSize = 128;        // resource, DVD and install folders: 127 characters
constexpr int kConfigOverrideSize = 256;    // a script named on the command line: 255 characters
constexpr int kConfigDeviceOverrideSize = 128;       // the device profile's script: 127 characters
constexpr int kConfigLeaderboardOverrideSize = 512;  // the leaderboard script's path: 511 characters
constexpr int kConfigDeclaredCommands = 512;         // commands the configuration table has room for
constexpr int kConfigBootMenuCount = 10;             // names of the boot menu list
constexpr int kConfigBootMenuNameSize = 8;           // 7 characters and the terminator
constexpr uint16_t kConfigOrbPort = 9000;            // port of the game server named by the switch "orb"

// The settings record; defaults are the program's own, changed by the scripts' commands.
struct GSConfigSettings {
    char language[kConfigLanguageSize] = "us";
    int32_t vblCount = 1;            // vertical blanks per frame for the fixed time step
    uint8_t refreshRate = 50;        // Hz
    float framePeriod = 0.02f;       // seconds per vertical blank, 1 / refresh rate
    uint8_t wideScreen = 0;          // 0 for 4:3, 1 for 16:9
    uint8_t videoStandard = 0;       // 0 PAL 50 Hz, 1 PAL 60 Hz, 2 NTSC, 3 Japanese NTSC
    bool fixedTime = false;          // timing flag: every frame lasts vblCount × framePeriod seconds
    bool vblWait = false;            // timing flag: present in step with the vertical blank
    int16_t screenOffsetX = 0;
    int16_t screenOffsetY = 0;
    uint16_t fullScreenWidth = 640;  // the manual full-screen mode's resolution
    uint16_t fullScreenHeight = 480;
    uint16_t windowWidth = 0;        // 0 means 640 by 480
    uint16_t windowHeight = 0;
    bool windowed = false;
    int32_t fullScreenResolutionMode = 0;  // 0 the renderer's best mode, 1 the desktop's, 2 the configured size
    bool invertMouse = false;
    int32_t maxRenderInstances = 5000;
    int32_t maxHierarchyNodes = 5000;
    bool moviesEnabled = true;
    bool autoConnectFreeRide = false;
    int32_t localPlayerCount = 0;
    int32_t actionsPerPlayer = 0;
    int32_t channelsPerAction = 0;
    PlayerControls* controls = nullptr;  // localPlayerCount records from the global heap
    int32_t antialias = 0;               // 0 none, 1 two samples, 2 four samples
    bool hdrRendering = false;
    char defaultCar[3][kConfigNameSize] = {};  // the new player's first car: model, configuration, third text
    bool defaultCarGiven = false;
    char resourcePath[kConfigPathSize] = {};   // data root
    char dvdPath[kConfigPathSize] = {};        // data root when the application asks for the DVD path
    char installFolder[kConfigPathSize] = {};  // the data root without its last folder, computed on first use
    char levelName[kConfigNameSize] = "Level_0";
    bool playLogoVideos = true;                // the game start plays the logo videos before the login
    int32_t startAreaRow = 0;
    int32_t startAreaColumn = 0;
    int32_t startHeightMapRow = 0;
    int32_t startHeightMapColumn = 0;
    bool keepAlive = true;          // online keep-alive messages
    bool hdrWeatherVariant = false; // the weather configurations being read are the HDR variants
};

// The command-line words (for the script overrides) and the data-root choice. Init takes them from the
// application; without one (tools, tests) they are set through SetStartup.
struct GSConfigStartup {
    int32_t wordCount = 0;
    const char* const* words = nullptr;
    bool useDvdPath = false;  // the data root is the DVD path instead of the resource path
};

class GSConfig;

// The configuration's command table: every runner builds one, runs its script and frees it.
class GSConfigCommandTable : public qvScriptCommandTable {
public:
    explicit GSConfigCommandTable(GSConfig& owner);
    ~GSConfigCommandTable();
    void Free();

    GSConfig* config;
    char bootMenu[kConfigBootMenuCount][kConfigBootMenuNameSize] = {};
    bool ready = false;  // Init succeeded
    // The table a handler registered without an object of its own is called on.
    static GSConfigCommandTable& Of(void* handlerObject) {
        return *static_cast<GSConfigCommandTable*>(static_cast<qvScriptCommandTable*>(handlerObject));
    }
    // A name of the boot menu list drawn from the millisecond clock's value, or "boot" when it is empty.
    const char* PickBootMovieName(uint32_t tick) const;

private:
    void RegisterCommands();
};

class GSConfig : public GService {
public:
    GSConfig();
    ~GSConfig() override;

    const char* GetName() override { return "Service : Config"; }
    // Runs the system script, then sets the language and applies the switches "w" and "vbl"; always true.
    bool Init(GApplication* app) override;
    void Term() override;

    void SetStartup(const GSConfigStartup& values) { startup = values; }

    // The word after "-<shortName>" (case ignored) on the command line, cut to capacity - 1 characters.
    bool GetScriptOverride(const char* shortName, char* buffer, int capacity) const;
    const char* GetDataRoot() const { return startup.useDvdPath ? settings.dvdPath : settings.resourcePath; }
    // The data root without its last folder, computed on first use and kept.
    const char* GetInstallFolder();

    // Runners called by the application at their fixed points of start-up.
    void RunGameScripts();     // audio, game, physics, device profile 1, extra devices, replay
    void RunDeviceProfile(int profile);
    void RunEffectScripts();   // HDRIConf, Weather, Weather_HDRI, WeatherDesc, FX
    void RunRadioScript();
    void RunLeaderboardScript();

    // The controls records, sized by the device script's commands. Earlier records are released.
    bool CreatePlayerControls(int32_t count);
    bool CreatePlayerActionLists(int32_t count);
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
};

GSConfig& GetConfig();

// Copies a command's text into a fixed field, cut to the field's size less the terminator.
template <size_t N>
void ConfigCopyText(char (&field)[N], const char* text) {
    field[qvStringCopyN(text ? text : "", field, static_cast<int>(N) - 1)] = '\0';
}
