#pragma once
// The driving-device calibration: walks the player through binding every car and motorbike action of
// the driving action table to one key, button or axis of the attached devices, and writes the result
// as the device configuration script "DevicePCNew.ini".

#include <cstdint>
#include <vector>

#include "qvDev/qvDev.h"

constexpr float kCalibrationAxisThreshold = 0.25f;  // an axis moved further than this counts
constexpr float kCalibrationHoldTime = 0.5f;        // s an input is held before it is bound
constexpr const char* kCalibrationFileName = "DevicePCNew.ini";

enum CalibrationState : int32_t {
    kCalibrationSnapshot = 0,
    kCalibrationShowInputs = 1,
    kCalibrationStart = 2,
    kCalibrationNextAction = 3,
    kCalibrationWaitInput = 4,
    kCalibrationWaitRelease = 6,
    kCalibrationSummary = 7,
};

// One input of one device as the snapshot saw it.
struct CalibrationInput {
    qvDevDevice* device = nullptr;
    qvDevControl* control = nullptr;
    uint8_t type = 0;     // 0 button, 1 axis
    uint8_t pressed = 0;  // a button's held bit
    float value = 0.0f;   // an axis's value
};

// An input whose state differs from the snapshot; rising: the button went down or the axis grew.
struct CalibrationChange {
    qvDevDevice* device = nullptr;
    qvDevControl* control = nullptr;
    uint8_t rising = 0;
};

// Where an action is shown in the controls screen, kept in the written line so that it reads back
// the same: the page (0 none) and the exclusion group letter.
struct CalibrationActionPlace {
    int32_t page = 0;
    char group = 'A';
};

struct PhysicsCalibration {
    int32_t state = kCalibrationSnapshot;
    int32_t index = 0;
    float holdTime = 0.0f;
    char actionName[kDevNameSize] = {};
    std::vector<CalibrationInput> snapshot;
    const char* folder = "";  // where the file goes: the working folder unless a prefix is given
    // Supplied by the game: the controls-screen place of an action by name; false when unknown.
    bool (*actionPlace)(const char* name, CalibrationActionPlace& out) = nullptr;
};

// Whether the action is one the calibration binds: its name starts with "CAR" or "BIKE", in any case.
bool IsCalibratedAction(const char* name);
// Every button and axis of the library's devices, in the device list's order.
void SnapshotInputs(const qvDev& library, std::vector<CalibrationInput>& out);
// The inputs that differ from the snapshot, at most capacity of them; the count.
int32_t DetectChangedInputs(const std::vector<CalibrationInput>& snapshot, CalibrationChange* out, int32_t capacity);
// One "AddAction" line of the script for the action's first binding (CRLF ended), or false when the
// action has none. Double quotes in names become apostrophes, so the line reads back.
bool FormatCalibrationLine(const qvDev& library, const qvDevAction& action, const CalibrationActionPlace& place,
                           char* out, size_t size);
