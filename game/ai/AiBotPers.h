#pragma once
// Bot personalities: the 36 records of driving tolerances and habits chosen by difficulty (0 POOR,
// 1 STANDARD, 2 GOOD), personality (0 NERVOUS, 1 BOLD, 2 NORMAL, 3 AGGRESSIVE) and condition
// (0 FREERIDE, 1 CHASE, 2 RACE), read from "AIBotPers.xml" and written back by the debug menu; and the
// driver profile each AI vehicle draws from its record.

#include <cstdint>
#include <string>

constexpr int32_t kAiDifficultyCount = 3;
constexpr int32_t kAiPersonalityCount = 4;
constexpr int32_t kAiConditionCount = 3;
constexpr int32_t kAiBotPersCount = kAiDifficultyCount * kAiPersonalityCount * kAiConditionCount;
constexpr int32_t kAiBotNameSize = 32;
constexpr int32_t kAiBotPersVersion = 1;
constexpr float kAiInputLimit = 0.02f;

struct AiBotPersRecord {
    float avoid_jump_factor_deadzone = 0.0f;
    float braking_distance_factor_deadzone = 0.0f;
    float curve_speed_factor_deadzone = 0.0f;
    float road_width_factor_deadzone = 0.0f;
    float steering_security_factor_deadzone = 0.0f;
    bool avoid_collision = false;
    float avoid_jump_factor_min = 1.0f;
    float avoid_jump_factor_max = 1.0f;
    float unnamed1 = 10.0f;  // not in the file
    float unnamed2 = 30.0f;  // not in the file
    float bet_level = 1.0f;
    bool block_player = false;
    float braking_distance_factor_min = 1.0f;
    float braking_distance_factor_max = 1.0f;
    float chase_distance_min = 500.0f;
    float chase_distance_max = 1000.0f;
    float curve_speed_factor_min = 1.0f;
    float curve_speed_factor_max = 1.0f;
    bool keep_one_lane = false;
    float front_abs_factor_min = 1.0f;
    float front_abs_factor_max = 1.0f;
    float rear_abs_factor_min = 1.0f;
    float rear_abs_factor_max = 1.0f;
    float max_accel = 1.0f;
    int32_t path_opt_level = 1;
    bool prefer_linear_path = false;
    bool respect_road_sign = false;
    bool respect_way = false;
    float road_width_factor_min = 1.0f;
    float road_width_factor_max = 1.0f;
    float roaring_level_min = 0.3f;
    float roaring_level_max = 1.0f;
    int32_t rpm_to_change_gear_index = 1;  // tenths
    float steering_security_factor_min = 1.0f;
    float steering_security_factor_max = 1.0f;
    bool taunt = true;
    float traction_control_factor_min = 1.0f;
    float traction_control_factor_max = 1.0f;
    bool wait_for_player = false;
};

struct AiBotPers {
    static int32_t Index(int32_t difficulty, int32_t personality, int32_t condition) {
        return (difficulty * kAiPersonalityCount + personality) * kAiConditionCount + condition;
    }
    // The record of the three indices; null outside the table.
    const AiBotPersRecord* Get(int32_t difficulty, int32_t personality, int32_t condition) const;
    void Reset();  // every record back to the default
    // Parses a plain XML text; false (the table unchanged) without the "AIBOTPERS" root or when a number
    // in it is not finite (logged).
    bool Read(const char* text);
    // The table as XML text, each attribute on its own line.
    std::string Write() const;

    AiBotPersRecord records[kAiBotPersCount];
};

// The eight factors a driver draws from its record, with the deadzones kept away from 1.0.
enum AiDriverFactor : int32_t {
    kFactorAvoidJump = 0,
    kFactorBrakingDistance,
    kFactorCurveSpeed,
    kFactorFrontAbs,
    kFactorRearAbs,
    kFactorRoadWidth,
    kFactorSteeringSecurity,
    kFactorTractionControl,
    kDriverFactorCount,
};

// A limited driver's input strictly between 0 and full is held to within kAiInputLimit of 0; full
// lock (or pedal) and 0 pass unchanged, as does every value of a driver without the limit.
float AiLimitInput(float value, bool limited);

struct CAiDriverProfile {
    // The record of the indices, copied and drawn; indices outside the table give the empty profile.
    // The gear-change setting the vehicle takes is returned (rpm_to_change_gear_index x 0.1), -1 for the
    // empty profile.
    float Apply(const AiBotPers& table, uint32_t& seed, int32_t difficulty, int32_t personality, int32_t condition);
    void Draw(uint32_t& seed);
    float LimitInput(float value) const { return AiLimitInput(value, inputLimiter > 0); }
    void MakeEmpty();

    int32_t botIndex = -1;
    char botName[kAiBotNameSize] = {};
    int32_t botValue = -1;
    int32_t difficulty = 1;
    int32_t personality = 2;
    float factors[kDriverFactorCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    int32_t inputLimiter = 0;
    AiBotPersRecord record;
};
