#pragma once
// What the lobby's movie "CHALLENG" shows of the current challenge: the texts of its rules and kind,
// its reward and whether it is a solo challenge; the player's record beside the description's
// reference times or speeds, with the rewards of the three places; and whether the player's level and
// car meet its requirements. The lobby writes these when it opens and whenever its challenge changes.
// Every writer does nothing without a movie.

#include <cstdint>
#include <vector>

#include "challenge/CGameModeDesc.h"
#include "challenge/ChallengeTextIds.h"
#include "qvFlash/qvFlash.h"
#include "qvMath/qvMathTypes.h"

class TracRoad;

constexpr uint64_t kLobbyTextRulesTimeAttack = 54706641;
constexpr uint64_t kLobbyTextRulesRace = 57706641;
constexpr uint64_t kLobbyTextRulesSpeed = 56663287;       // of the descriptions' table
constexpr uint64_t kLobbyTextRulesSpeedTraps = 57663287;  // the same with speed traps
constexpr uint64_t kLobbyTextKindFirst = 54574704;        // kinds 0 to 3: 54574704, 55574704, ...
constexpr uint64_t kLobbyTextKindStep = 1000000;
constexpr uint64_t kLobbyTextNoRecord = kTextNoRecord;  // the results' own
constexpr uint64_t kLobbyTextNoGame = 58935810;         // "/:empty_array": the game list found no game
constexpr uint64_t kLobbyTextUnitMiles = 5929587;       // the drive-in's best speed in miles units
constexpr uint64_t kLobbyTextUnitKilometres = 5519587;  // ... and in kilometres
constexpr uint64_t kLobbyTextDistanceKilometres = 6339587;  // the route length's units
constexpr uint64_t kLobbyTextDistanceMiles = 6239587;
constexpr float kLobbyRouteScale = 0.001f;  // world units to kilometres
constexpr int32_t kLobbyBestScoreSize = 64;
constexpr int32_t kLobbyLevelNone = 7;
constexpr int32_t kLobbyCupNone = 4;    // "/:WhatCup" without a cup won  // the level shown when none is asked
constexpr float kLobbyRewardSecond = 0.25f;
constexpr float kLobbyRewardThird = 0.1f;

// The player's standing on the challenge's spot, as the player data keeps it.
struct LobbyPlayerRecord {
    int32_t cup = -1;         // the cup won on the spot; -1 while no record is available
    int32_t hundredths = 0;   // the best time (time attacks and races); 0 for none
    float metresPerSecond = 0.0f;  // the best speed (speed challenges); 0 for none
};

enum LobbyCarCheck : int32_t { kLobbyCarRefused = 0, kLobbyCarAllowed = 1, kLobbyCarInGarage = 2 };

class LobbyChallengeDisplay {
public:
    // "/:GameRules", "/:GoldReward", "/:GameMode", "/:IsSolo" and "/:IsOnline".
    static void ShowRules(qvFlashHandle movie, CGameModeDesc& description);
    // "/:MyCup"; for a solo challenge whose record is available, the three references, the player's record
    // ("/:Player_record") and the three rewards.
    static void ShowChallengeRecords(qvFlashHandle movie, CGameModeDesc& description, const LobbyPlayerRecord& record,
                                     bool imperial);
    // "/:WhatSpotType": "solo" for a player-made challenge, else the label of its type ("gmpm"); for the
    // others "/:WhatSpot" (the game type's page label, empty without one) and "/:player_car" too.
    static void ShowSpotLabels(qvFlashHandle movie, CGameModeDesc& description, bool playerMade,
                               const char* pageLabel, const char* carName);
    // The label of a challenge type: "solo", "multi", "club"; "" for any other.
    static const char* TypeLabel(int32_t type);
    // "/:WhatCup": the player's cup on the spot, 4 when there is none (0 or less).
    static void ShowCup(qvFlashHandle movie, int32_t cup);
    // "/:Distance" for game types other than 1: the route through the checkpoints (in index order) is
    // handed to the track preview, which plans it on the roads; its length in kilometres (in `kilometres`)
    // is shown as "%.1f <unit>", in miles with the imperial units. A type 1 challenge leaves both as they
    // were; false then.
    static bool ShowDistance(qvFlashHandle movie, int32_t kind, TracRoad& track, const std::vector<qvMathVec>& route,
                             bool imperial, float& kilometres);
    // "/:IsCarOK", "/:IsLevelOK", the level asked and "/:IsChaLocked".
    static void ShowRequirements(qvFlashHandle movie, CGameModeDesc& description, const RequirementResult& result);

    // The player's best score on a drive-in challenge as stored: a speed challenge's value (thousandths of
    // metres per second) as "%.2f <unit>" in miles or kilometres an hour; any other's (thousandths of a
    // second) in the database's time format.
    static void BestScoreText(char (&out)[kLobbyBestScoreSize], uint32_t stored, bool speed, bool imperial,
                              const char* unit);
    // "/:IsDriveInChallenge" "1" and "/:best_score" (the units' texts from the menus table).
    static void ShowBestScore(qvFlashHandle movie, CGameModeDesc& description, uint32_t stored, bool imperial);

    static bool IsSolo(CGameModeDesc& description) { return description.GetType() == kChallengeTypeSolo; }
    // The rewards of the first three places: the reward, a quarter and a tenth of it (truncated), the last
    // two 0 when a race does not share it (one opponent, or laps asked without a number of laps).
    static void PlaceRewards(CGameModeDesc& description, int32_t (&rewards)[3]);
    static LobbyCarCheck CheckCar(const RequirementResult& result);
    // The text of the rules, of the kind, of a speed in the player's unit: "" when the database has none.
    static const char* RulesText(CGameModeDesc& description);
    static const char* KindText(int32_t kind);
};
