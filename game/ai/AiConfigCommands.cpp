// AI, traffic and police commands of the game script's "AI" section: how many AI vehicles of each kind
// may exist, the opponents' and the police's behaviour, culling and spawning distances, forced traffic
// models and bots. The values go to the AI service, its traffic pool and the trajectory optimiser.
// Most read argument 2; "CULLINGCONFIG", "SPAWNCONFIG", "SPAWNDISTANCES" and "FORCECARMODEL" argument 1.

#include "ai/AiConfigCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ai/AiPool.h"
#include "ai/AiTrajectorySwitches.h"
#include "ai/GS_AI.h"
#include "frame/GConfigCommand.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kDegreesToRadians = 0.01745329f;
constexpr float kSpawnRatioMax = 1.0f;          // the visible share of the traffic
constexpr float kSpawnIntervalMax = 1000.0f;    // seconds between two spawns
constexpr float kReactionTimeMin = 1.0f;        // spawn radius per unit of speed
constexpr float kSpawnDistanceMax = 1500.0f;    // metres

AiConfig& Config() { return GetAIService().config; }

float Clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

// A minimum and a maximum, each clamped, swapped when the minimum exceeds the maximum.
void SetRange(float& low, float& high, float first, float second, float limit) {
    low = Clamp(first, 0.0f, limit);
    high = Clamp(second, 0.0f, limit);
    if (low > high) {
        const float swap = low;
        low = high;
        high = swap;
    }
}

// Argument 2 clamped to 0..16.
template <int32_t AiConfig::*Field>
void SetCount(void*, qvScriptArgs& args) {
    const int32_t value = args[2].intValue;
    Config().*Field = value < 0 ? 0 : (value > kAiMaxVehicleCount ? kAiMaxVehicleCount : value);
}

template <bool AiConfig::*Field>
void SetFlag(void*, qvScriptArgs& args) {
    Config().*Field = args[2].intValue != 0;
}

template <float AiConfig::*Field>
void SetFloat(void*, qvScriptArgs& args) {
    Config().*Field = args[2].floatValue;
}

template <bool CarPoliceSettings::*Field>
void SetPoliceFlag(void*, qvScriptArgs& args) {
    Config().police.*Field = args[2].intValue != 0;
}

void PoliceMaxCount(void* object, qvScriptArgs& args) {
    SetCount<&AiConfig::PoliceMaxCount>(object, args);
    Config().policeCountsLocked = true;
}

void ForceNbOpponents(void*, qvScriptArgs& args) { Config().ForceNbOpponent = args[2].intValue; }

void WantedDifficulty(void*, qvScriptArgs& args) {
    Config().wantedDifficulty = args[2].intValue;
    Config().wantedOverride = true;
}

void WantedBehavior(void*, qvScriptArgs& args) {
    Config().wantedBehavior = args[2].intValue;
    Config().wantedOverride = true;
}

void DisablePathOpt(void*, qvScriptArgs& args) { GetAiTrajectorySwitches().pathOptimizerOff = args[2].intValue != 0; }
void DisableObstacleParser(void*, qvScriptArgs& args) {
    GetAiTrajectorySwitches().obstacleParserOff = args[2].intValue != 0;
}

// Three distances in metres and a view angle in degrees.
void CullingConfig(void*, qvScriptArgs& args) {
    AiPoolCulling& culling = GetAiPool().culling;
    for (int i = 0; i < kAiCullingValueCount; ++i) {
        Config().culling[i] = static_cast<float>(args[i + 1].intValue);
    }
    for (int i = 0; i < 3; ++i) {
        culling.distances[i] = Config().culling[i];
        culling.squaredDistances[i] = culling.distances[i] * culling.distances[i];
    }
    culling.angle = Config().culling[3] * kDegreesToRadians;
}

// Visible ratio, then the spawn interval's minimum and maximum.
void SpawnConfig(void*, qvScriptArgs& args) {
    float* spawn = Config().spawn;
    spawn[0] = Clamp(args[1].floatValue, 0.0f, kSpawnRatioMax);
    SetRange(spawn[1], spawn[2], args[2].floatValue, args[3].floatValue, kSpawnIntervalMax);
}

// Reaction time, then the minimum and maximum spawn distance.
void SpawnDistances(void*, qvScriptArgs& args) {
    AiPoolSpawnDistances& distances = GetAiPool().spawnDistances;
    distances.reactionTime = args[1].floatValue < kReactionTimeMin ? kReactionTimeMin : args[1].floatValue;
    SetRange(distances.minDistance, distances.maxDistance, args[2].floatValue, args[3].floatValue, kSpawnDistanceMax);
}

void ForceCarModel(void*, qvScriptArgs& args) {
    AiConfig& config = Config();
    QV_GUARD_VOID(g_gameLibrary, config.forcedCarModelCount < kAiForcedCarModelCapacity,
                  "FORCECARMODEL: \"%s\" refused, kAiForcedCarModelCapacity = %d names listed", args[1].text,
                  kAiForcedCarModelCapacity);
    // A name is cut at kAiCarModelNameSize - 1 characters, said in the log.
    const char* name = args[1].text;
    const size_t length = strnlen(name, kAiCarModelNameSize - 1);
    if (name[length] != '\0') {
        QV_LOG_WARN(g_gameLibrary, "FORCECARMODEL: \"%s\" cut to its first %d characters", name,
                    kAiCarModelNameSize - 1);
    }
    char* model = config.forcedCarModels[config.forcedCarModelCount];
    std::memcpy(model, name, length);
    model[length] = '\0';
    ++config.forcedCarModelCount;
}


}  // namespace

void RegisterAICommands(GConfigCommandTable& table) {
    GAddConfigCommands(table, {
        {"VEHICLEMAXCOUNT", SetCount<&AiConfig::vehicleMaxCount>, 2},
        {"TRAFFICMAXCOUNT", SetCount<&AiConfig::trafficMaxCount>, 2},
        {"PARKEDMAXCOUNT", SetCount<&AiConfig::parkedMaxCount>, 2},
        {"POLICEMAXCOUNT", PoliceMaxCount, 2},
        {"PHYSICSMAXCOUNT", SetCount<&AiConfig::physicsMaxCount>, 2},
        {"TRACEMODEENABLED", SetFlag<&AiConfig::traceMode>, 2},
        {"OPPONENTDIFFICULTY", SetFloat<&AiConfig::OpponentDifficulty>, 2},
        {"IAREPLACEPLAYER", SetFlag<&AiConfig::IAReplacePlayer>, 2},
        {"FORCENBOPPONENTS", ForceNbOpponents, 2},
        {"SAMECARTHANPLAYER", SetFlag<&AiConfig::SameCarThanPlayer>, 2},
        {"OPPSHARPTURNLIMIT", SetFloat<&AiConfig::oppSharpTurnLimit>, 2},
        {"OPPSHARPTURNMAXSPEED", SetFloat<&AiConfig::oppSharpTurnMaxSpeed>, 2},
        {"OPPSHARPTURNCLAMPVALUE", SetFloat<&AiConfig::oppSharpTurnClampValue>, 2},
        {"DISABLEPATHOPT", DisablePathOpt, 2},
        {"DISABLEOBSTACLEPARSER", DisableObstacleParser, 2},
        {"WANTEDDIFFICULTY", WantedDifficulty, 2},
        {"WANTEDBEHAVIOR", WantedBehavior, 2},
        {"POLICEFORCECHASE", SetPoliceFlag<&CarPoliceSettings::PoliceForceChase>, 2},
        {"POLICEFORCEDENSITY", SetPoliceFlag<&CarPoliceSettings::PoliceForceDensity>, 2},
        {"ENABLEJAIL", SetPoliceFlag<&CarPoliceSettings::jailEnabled>, 2},
        {"CULLINGCONFIG", CullingConfig, 4},
        {"SPAWNCONFIG", SpawnConfig, 3},
        {"SPAWNDISTANCES", SpawnDistances, 3},
        {"FORCECARMODEL", ForceCarModel, 1},
        {"ENABLEBOTS", SetFlag<&AiConfig::botsEnabled>, 2},
    });
}
