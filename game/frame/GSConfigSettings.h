#pragma once
// The configuration's settings record: the values that no other component owns, written by the
// configuration scripts' commands and read by the services that act on them.

#include <cstdint>

struct PlayerControls;

constexpr int kConfigLanguageSize = 3;      // two letters and the terminator
constexpr int kConfigNameSize = 32;         // level name and default car texts: 31 characters
constexpr int kConfigPathSize = 128;        // resource, DVD and install folders: 127 characters

// Defaults are the program's own, changed by the scripts' commands.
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
    int32_t displayWidth = 0;        // the screen size the renderer reported last (0 before it has)
    int32_t displayHeight = 0;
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
