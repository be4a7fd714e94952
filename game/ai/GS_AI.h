#pragma once
// "Service : AI": AI drivers, traffic, parked cars and police.
// Placeholder: every service operation is the base one until its subsystem is built.

#include <cstdint>

#include "frame/GService.h"

constexpr int32_t kAiMaxVehicleCount = 16;        // AI vehicles of any kind alive at once
constexpr int32_t kAiForcedCarModelCapacity = 34; // as many models as a zone's traffic repartition lists
constexpr int32_t kAiCarModelNameSize = 32;       // a forced model's name: 31 characters
constexpr int32_t kAiCullingValueCount = 4;       // three distances in metres and a view angle in degrees
constexpr int32_t kAiSpawnValueCount = 3;         // visible ratio, spawn interval minimum and maximum

// The limits and switches of the AI that the game script sets.
struct AiConfig {
    int32_t vehicleMaxCount = 8;
    int32_t trafficMaxCount = 8;
    int32_t parkedMaxCount = 4;
    int32_t policeMaxCount = 3;
    int32_t physicsMaxCount = 4;  // AI vehicles with full physics
    bool policeCountGiven = false;
    bool traceMode = false;
    float opponentDifficulty = 1.0f;
    bool iaReplacePlayer = false;
    int32_t forceNbOpponents = -1;  // -1: no forcing
    bool sameCarThanPlayer = false;
    float oppSharpTurnLimit = 0.1f;
    float oppSharpTurnMaxSpeed = 10.0f;
    float oppSharpTurnClampValue = 0.7f;
    int32_t wantedDifficulty = 2;
    int32_t wantedBehavior = 2;
    bool wantedGiven = false;
    bool policeForceChase = false;
    bool policeForceDensity = true;
    bool jailEnabled = false;
    float culling[kAiCullingValueCount] = {100.0f, 250.0f, 200.0f, 45.0f};
    float spawn[kAiSpawnValueCount] = {0.2f, 0.01f, 0.2f};
    bool botsEnabled = false;
    int32_t forcedCarModelCount = 0;
    char forcedCarModels[kAiForcedCarModelCapacity][kAiCarModelNameSize] = {};
};

class GS_AI : public GService {
public:
    const char* GetName() override { return "Service : AI"; }

    AiConfig config;
};

inline GS_AI& GetAIService() {
    static GS_AI service;
    return service;
}
