#pragma once
// The AI's tuning record: counts and switches, the police settings of the car code, the opponents,
// the trajectory optimiser, traffic and network values, the traffic repartition by zone, the
// hard-coded zones of world sectors, the speed and safety-distance distributions, the vehicles' driving
// physics and the pedestrians. "AIConfig.xml" fills it when the AI service starts; the debug menu and
// the AI trainer write it back as text. Keys are the file's element and attribute names.

#include <cstddef>
#include <cstdint>

#include "cars/CarPoliceSettings.h"

constexpr int32_t kAiMaxVehicleCount = 16;          // AI vehicles of any kind alive at once
constexpr int32_t kAiZoneCount = 6;                 // traffic zones of the repartition
constexpr int32_t kAiZoneVehicleCount = 34;         // vehicle entries of a zone
constexpr int32_t kAiForcedCarModelCapacity = 34;   // as many models as a zone's traffic repartition lists
constexpr int32_t kAiCarModelNameSize = 32;         // a forced model's name: 31 characters
constexpr int32_t kAiHardcodedZoneCapacity = 128;
constexpr int32_t kAiPhysicsVehicleCapacity = 256;
constexpr int32_t kAiDistributionPoints = 8;
constexpr int32_t kAiCullingValueCount = 4;         // three distances in metres and a view angle in degrees
constexpr int32_t kAiSpawnValueCount = 3;           // visible ratio, spawn interval minimum and maximum
constexpr int32_t kAiPedestrianDisplayMax = 40;
constexpr int32_t kAiConfigVersion = 7;

// The AI trainer's results, read and written under these names: four averages of the fitted
// coefficients (attributes of "VEHICLE_PHYSICS", written only when one is not 0), and the per-car
// value beside each physics vehicle.
constexpr const char* kAiTrainerAverageKeys[4] = {"avg_braking_dist_c1", "avg_braking_dist_c2", "avg_turning_speed_c1",
                                                  "avg_turning_speed_c2"};
constexpr const char* kAiTrainerCarValueKey = "log_max_speed";

struct AiZoneVehicle {
    float frequency = 0.0f;
    int32_t databaseId = 0;
};

struct AiTrafficZone {
    AiZoneVehicle vehicles[kAiZoneVehicleCount];
    float trafficPerLaneKm = 10.0f;
};

// The traffic zone of one world sector, named by its four digits.
struct AiHardcodedZone {
    int32_t digits[4] = {0, 0, 0, 0};
    int32_t zone = 0;
};

struct AiDistributionPoint {
    float val = 0.0f;
    float freq = 0.0f;
};

// A piecewise-linear distribution of a coefficient.
struct AiDistribution {
    float minimum = 0.0f;
    float maximum = 1.0f;
    int32_t count = kAiDistributionPoints;
    AiDistributionPoint points[kAiDistributionPoints];
};

struct AiVehiclePhysics {
    float brakingDistC1 = 0.3f;
    float brakingDistC2 = 0.033f;
    float turningSpeedC1 = 2.8f;
    float turningSpeedC2 = 0.0f;
    float handlingMark = 100.0f;
    int32_t databaseId = 0;
    float logMaxSpeed = 0.0f;
};

struct AiPedestrianLimits {
    int32_t Max2Display = 40;
    float CollideSphereRadius = 0.25f;
    float CollideSphereDetectionRadius = 1.0f;
    float MinSpeed = 0.2f;
    float MaxSpeed = 2.0f;
    float MaxLength2Player = 300.0f;
};

struct AiPathOptimizerParams {
    bool PathOptFixedNormals = true;
    float PathOptMinAngle = 0.1f;
    float PathOptTrackDistance = 20.0f;
    float PathOptForceFactor = 0.1f;
    float PathOptReduceFactor = 0.01f;
    float PathOptUncurveToExtractCoeff = 0.5f;
    float PathOptDamping = 0.1f;
    float PathOptCoeffMaxValue = 0.5f;
    int32_t PathOptNbPasses = 10;
    int32_t PathOptMethod = 0;
    int32_t PathOptMethodPower = 1;
    float PathOptMinAmpFactor = 1.0f;
    float PathOptMaxAmpFactor = 191.0f;
    bool PathOptEnableAmp = false;
    float Speed[3] = {25.0f, 50.0f, 75.0f};
    float Coeff[3] = {1.0f, 1.0f, 1.0f};
};

struct AiConfig {
    AiConfig() { ResetTraffic(); }

    // The traffic part back to its defaults: one zone of empty entries, no hard-coded zone, even
    // distributions over [0, 1] and no physics vehicle.
    void ResetTraffic();
    // Applies a plain XML text; see AiConfig.cpp for the order. False when the text has no AICONFIG, and
    // when a number in it is not finite (logged; the record is then left as it was before the text).
    bool Read(const char* text);
    // The XML text into the buffer with its zero; its length, or 0 (nothing copied) when it does not fit.
    size_t Write(char* buffer, size_t capacity) const;
    // The frequency of the zone's first entry of that id; 0 when none.
    float GetZoneFrequency(int32_t zone, int32_t databaseId) const;
    // The forced traffic models: every frequency 0, then 1.0 in every zone for each listed model's id.
    void ApplyForcedModels(int32_t (*findTrafficModel)(const char* name, int32_t variant));

    // Counts and switches.
    int32_t vehicleMaxCount = 8;
    int32_t trafficMaxCount = 8;
    int32_t parkedMaxCount = 4;
    int32_t PoliceMaxCount = 3;
    int32_t PoliceDamMaxCount = 3;
    int32_t botMaxCount = 5;
    int32_t botMaxInZone5 = 1;
    bool policeCountsLocked = false;

    CarPoliceSettings police;  // "PoliceParams" and "Infringement"
    // The police panel's levels: the infringement thresholds T1 < T2 < T3, the detection radius R and
    // the far and near distances of its gauge (0 until the police section sets them).
    struct PolicePanel {
        float t1 = 0.0f, t2 = 0.0f, t3 = 0.0f;
        float detectionRadius = 0.0f;
        float farDistance = 0.0f;
        float nearDistance = 0.0f;
    } policePanel;

    // "Opponents" and related values.
    float OpponentDifficulty = 1.0f;
    int32_t ForceNbOpponent = -1;  // -1: no forcing
    bool IAReplacePlayer = false;
    bool SameCarThanPlayer = false;
    bool NavOppRespectLane = true;
    bool traceMode = false;
    bool missionSwitch = true;
    int32_t wantedDifficulty = 2;
    int32_t wantedBehavior = 2;
    bool wantedOverride = false;
    float catchUp[3] = {100.0f, 300.0f, 0.8f};

    AiPathOptimizerParams pathOpt;  // "PathOptimizerParams"

    // Traffic, network and culling values.
    float spawn[kAiSpawnValueCount] = {0.2f, 0.01f, 0.2f};
    float spawnValue = 0.5f;
    float fadeIn = 2.0f;
    float fadeOut = 2.0f;
    float reactionTime = 2.0f;
    float minSpawnDistance = 100.0f;
    float maxSpawnDistance = 300.0f;
    int32_t timeCorrectionMethod = 0;
    float netSendPeriod = 1.0f;
    float interpolationTime = 0.8f;
    int32_t interpolationMethod = 2;
    float remoteTrafficTimeout = 10.0f;
    float regroupPeriod = 5.0f;
    float locoManualMaxAccel = 2.0f;
    float locoManualMaxBrake = 20.0f;
    float oppSharpTurnLimit = 0.1f;
    float oppSharpTurnMaxSpeed = 10.0f;
    float oppSharpTurnClampValue = 0.7f;
    float culling[kAiCullingValueCount] = {100.0f, 250.0f, 200.0f, 45.0f};
    int32_t physicsMaxCount = 4;  // AI vehicles with full physics
    float cullingPeriod = 0.1f;
    float trafficImpulseLimit = 50000.0f;
    bool botsEnabled = false;

    // "VEHICLE_REPARTITION".
    int32_t nbZones = 1;
    AiTrafficZone zones[kAiZoneCount];
    // "HARDCODED_ZONES".
    int32_t hardcodedZoneCount = 0;
    AiHardcodedZone hardcodedZones[kAiHardcodedZoneCapacity];
    // "SPEED_DISTRIB" and "SECDIST_DISTRIB".
    AiDistribution speedDistribution;
    AiDistribution securityDistribution;
    // "VEHICLE_PHYSICS".
    int32_t physicsCount = 0;
    AiVehiclePhysics physics[kAiPhysicsVehicleCapacity];
    AiPedestrianLimits pedestrians;  // "Pedestrians"
    // The trainer's averages of the four coefficients.
    float trainerAverages[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // "FORCECARMODEL" and the traffic's overrides: one table of names.
    int32_t forcedCarModelCount = 0;
    char forcedCarModels[kAiForcedCarModelCapacity][kAiCarModelNameSize] = {};
};

// The table's index of a forced model name; -1 when it is not listed.
int32_t AiFindForcedCarModel(const AiConfig& config, const char* name);

// A coefficient drawn from the distribution for a unit value in [0, 1] (qvMathSampleDistribution over
// its points as far as its count, at most its eight).
float AiSampleDistribution(const AiDistribution& distribution, float unit);
