#pragma once
// The options of the current profile, in the order the common image keeps them: language and units,
// display and HUD switches, controller settings, the identity texts (profile name and the two online
// login texts), the key bindings, the nine online options and the display values. Saved with the
// common data and copied whole to the screens that show it. Its in-memory size follows from this
// layout.

#include <cstdint>

#include "player/CPlayerInput.h"

constexpr int32_t kOptionLanguageSize = 16;
constexpr int32_t kNicknameSize = 32;  // identity text 1: the profile name
constexpr int32_t kEmailSize = 52;     // identity text 2
constexpr int32_t kPasswordSize = 32;  // identity text 3
constexpr int32_t kOnlineOptionCount = 9;
constexpr int32_t kOptionFlagCount = kOnlineOptionCount;
constexpr int32_t kOptionDisplayWords = 3;
constexpr int32_t kOptionDisplayBytes = 8;
constexpr int32_t kPadSensitivitySteps = 15;
constexpr int32_t kDefaultPadSensitivityStep = 8;
constexpr int32_t kPadConfigAlternate = 3;  // the alternate button layout

struct GPlayerOptions {
    char language[kOptionLanguageSize] = {};
    int32_t units = 0;
    uint8_t displayOption1 = 1;
    uint8_t displayOption4 = 1;
    uint8_t displayOption2 = 1;
    uint8_t gpsRotation = 1;
    uint8_t helpSystem = 0;
    float gamma = 0.5f;
    float radialBlur = 0.5f;
    float shakeCamera = 0.0f;
    uint8_t subtitles = 0;
    uint8_t gearbox = 1;
    uint8_t simulationDriving = 0;  // the simulation driving model is chosen (the HUD's telemetry panel shows)
    float padSensitivity = (kDefaultPadSensitivityStep - 1) / static_cast<float>(kPadSensitivitySteps);
    float barSensitivity = 0.5f;
    float mouseSensitivity = 0.5f;
    float quiverSensitivity = 0.5f;
    int32_t optionWord1 = 1;
    int32_t optionWord2 = 0;
    uint8_t stakeOn = 0;
    int32_t stakeValue = 1000;
    uint8_t wheel = 0;
    float linearity = 0.5f;
    uint8_t mouseInvert = 0;
    uint8_t autoClutch = 1;
    uint8_t hShifter = 0;
    uint8_t headTracking = 0;
    uint8_t ffbInvert = 0;
    float seatHeight = 0.0f;
    float seatPosition = 0.0f;
    int32_t radioStation = 0;
    int32_t padConfig = 1;
    uint8_t profileByteA = 0;
    uint8_t profileByteB = 0;
    char nickname[kNicknameSize] = {};
    char email[kEmailSize] = {};
    char password[kPasswordSize] = {};
    CPlayerInput keyMap;
    uint8_t onlineOptions[kOnlineOptionCount] = {1, 1, 0, 1, 1, 1, 1, 1, 1};
    uint32_t displayWords[kOptionDisplayWords] = {};
    uint32_t displayWord4 = 0;
    uint8_t displayFlag = 0;
    uint32_t displayWord5 = 0;
    uint32_t displayWord6 = 0;
    uint16_t displaySizes[2] = {};
    uint8_t displayBytes[kOptionDisplayBytes] = {};
    float level1 = 1.0f;
    float level2 = 0.16f;
    float level3 = 0.5f;
    uint8_t flag2 = 0;
    uint8_t flag1 = 1;
};

constexpr uint32_t kPlayerOptionsSize = sizeof(GPlayerOptions);
