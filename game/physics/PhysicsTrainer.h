#pragma once
// The physics trainer: tunes a car's acceleration capacity, braking capacity and drag coefficient until
// its 0-to-60 time, 60-to-0 distance and top speed meet the targets of its database row, on a flat
// ground at a fixed test spot, and writes the results to "CarData.txt" and "CarPackData.txt".

#include <cstdint>
#include <cstdio>

#include "qvMath/qvMathTypes.h"

class qvPhysVehicle;
class RbBody;

constexpr int32_t kTrainerOff = 0;
constexpr int32_t kTrainerPlace = 1;
constexpr int32_t kTrainerWaitForArea = 2;
constexpr int32_t kTrainerReturn = 3;
constexpr int32_t kTrainerIdle = 4;
constexpr int32_t kTrainerAccelPlace = 5;
constexpr int32_t kTrainerAccelThrottle = 6;
constexpr int32_t kTrainerAccelRun = 7;
constexpr int32_t kTrainerBrakePlace = 8;
constexpr int32_t kTrainerBrakeRun = 10;
constexpr int32_t kTrainerDragPlace = 11;
constexpr int32_t kTrainerDragRun = 12;
constexpr int32_t kTrainerDragAdjust = 13;

constexpr int32_t kTrainerCommandCount = 16;
constexpr int32_t kTrainerResultCapacity = 256;
constexpr int32_t kTrainerNameSize = 32;
constexpr float kTrainerFirstStep = 0.1f;
constexpr float kTrainerSixtyMph = 27.26361f;      // m/s: past this the 0-to-60 run is over
constexpr float kTrainerTimeTolerance = 0.025f;    // s
constexpr float kTrainerDistanceTolerance = 0.25f; // ft
constexpr float kTrainerStopped = 0.01f;           // m/s
constexpr int32_t kTrainerDragWarmUpFrames = 50;
constexpr float kTrainerDragRestart = 0.99f;       // of the top speed
constexpr float kTrainerDragTolerance = 0.005f;    // of the expected wheel speed
constexpr float kTrainerDragGain = 0.5f;
constexpr float kTrainerGroundSize = 60000.0f;
constexpr float kTrainerPackDistanceFactor = 1.6666666f;
constexpr float kTrainerSpot[3] = {9200.0f, 20.0f, 9800.0f};

// The car-physics row values the trainer reads.
constexpr size_t kRowDragCoefficient = 328;  // float
constexpr size_t kRowTarget0To60 = 400;      // float, s
constexpr size_t kRowAccelPercent = 448;     // int
constexpr size_t kRowBrakePercent = 452;     // int
constexpr size_t kRowTarget60To0 = 456;      // float, ft

struct TrainerResult {
    char name[kTrainerNameSize] = {};
    float cx = 0.0f;
    int32_t acc = 0;  // acceleration capacity x 100
    int32_t brk = 0;  // braking capacity x 100
    float time0to60 = 0.0f;
    float dist60to0 = 0.0f;  // ft
    int32_t carId = 0;
    int32_t trim = 0;
};

struct PhysicsTrainer {
    int32_t state = kTrainerOff;
    int32_t command = 0;
    uint8_t allCars = 0;
    float step = kTrainerFirstStep;
    float previousError = 0.0f;
    TrainerResult results[kTrainerResultCapacity];
    int32_t resultCount = 0;
    float groundValue = 0.0f;  // the test ground's height
    RbBody* ground = nullptr;  // made once; the service's ground records own it
    const char* folder = "";   // where the files go: the working folder unless a prefix is given
    // The car-physics row of a car id; null: the database's.
    const uint8_t* (*rowSource)(int32_t carId) = nullptr;
    // The current car: the player's, read every frame.
    qvPhysVehicle* vehicle = nullptr;
    const uint8_t* row = nullptr;
    int32_t carId = 0;
    qvMathMatrix returnMatrix;  // where the car stood when the trainer started
    int32_t frames = 0;
    float expectedOmega = 0.0f;
    int32_t packIndex = 0;

    // The record being filled: the one after the results added so far; null when the table is full.
    TrainerResult* Current() { return resultCount < kTrainerResultCapacity ? &results[resultCount] : nullptr; }
};

// One tuning move: the step halves when the error changed sign since the last run; beyond the
// tolerance the value goes down by the step for a positive error and up for a negative one. True when
// the value moved.
bool TrainerAdjust(float error, float tolerance, float& step, float& previousError, float& value);

// The two result files, rewritten whole; false (logged) when the file cannot be written.
bool WriteCarData(const char* path, const TrainerResult* results, int32_t count);
bool WriteCarPackData(const char* path, const TrainerResult* results, int32_t count);
