/*
 * Turns a challenge's description and the player's record into the variables the lobby's Flash
 * movie reads. The class functions are static and keep no state: they work out a text or a number
 * and hand it to SetText or SetInt, which write one variable under the Flash lock. Menu texts come
 * through TableText, where a missing row becomes an empty string. The challenge's kind picks times
 * or speeds and the rules text, while its type decides whether records, level and lock are filled
 * in. A variable that a branch skips keeps its former value in the movie.
 */
#include "modes/LobbyChallengeDisplay.h"

#include <cstdio>

#include "data/GServiceDatabase.h"
#include "flash/FlashControls.h"
#include "flash/GServiceFlash.h"
#include "flash/TracRoad.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr int32_t kNumberSize = 32;
constexpr int32_t kKindCount = 4;
constexpr float kKmhPerMetrePerSecond = 3.6f;
constexpr float kMphPerMetrePerSecond = 2.2374146f;
constexpr const char* kBlank = " ";

// The lock covers one variable at a time, so a screen written by several calls can be seen half
// updated between them.
void SetText(qvFlashHandle movie, const char* path, const char* text) {
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashSetVariableString(movie, path, text ? text : "");
}

void SetInt(qvFlashHandle movie, const char* path, int32_t value) {
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashSetVariableInt(movie, path, value);
}

// A number as the screens group it; " " for nothing to give.
void SetAmount(qvFlashHandle movie, const char* path, int32_t amount) {
    char text[kNumberSize];
    // The number is formatted whatever its sign, then dropped for a blank when it is 0 or less, so
    // a reward of 0 shows nothing rather than "0".
    g_flashGroupedNumberFormat(text, sizeof text, amount);
    SetText(movie, path, amount > 0 ? text : kBlank);
}

const char* TableText(int32_t table, uint64_t id) {
    const char* text = GetDatabaseService().GetTableString(table, id);
    return text ? text : "";
}

// A time of the description (milliseconds) or of the player (hundredths) in the database's format.
void SetTime(qvFlashHandle movie, const char* path, int32_t hundredths) {
    char text[kNumberSize];
    GServiceDatabase::FormatTime(text, sizeof text, hundredths);
    SetText(movie, path, text);
}

void SetSpeed(qvFlashHandle movie, const char* path, float metresPerSecond, bool imperial) {
    const GServiceDatabase& database = GetDatabaseService();
    const char* unit = database.GetCachedText(imperial ? kDbCachedTextMph : kDbCachedTextKmh);
    char text[kNumberSize];
    snprintf(text, sizeof text, "%.2f %s",
             metresPerSecond * (imperial ? kMphPerMetrePerSecond : kKmhPerMetrePerSecond), unit ? unit : "");
    SetText(movie, path, text);
}

}  // namespace

void LobbyChallengeDisplay::BestScoreText(char (&out)[kLobbyBestScoreSize], uint32_t stored, bool speed,
                                          bool imperial, const char* unit) {
    if (!speed) {
        // The stored thousandths are cut to the hundredths FormatTime takes: 83456 becomes 8345.
        GServiceDatabase::FormatTime(out, sizeof out, static_cast<int32_t>(stored / 10));
        return;
    }
    // A stored 50000 becomes 50 metres per second, shown as 180.00 in kilometres an hour.
    const float metresPerSecond = static_cast<float>(stored) * 0.001f;
    snprintf(out, sizeof out, "%.2f %s",
             metresPerSecond * (imperial ? kMphPerMetrePerSecond : kKmhPerMetrePerSecond), unit ? unit : "");
}

void LobbyChallengeDisplay::ShowBestScore(qvFlashHandle movie, CGameModeDesc& description, uint32_t stored,
                                          bool imperial) {
    char text[kLobbyBestScoreSize];
    const bool speed = description.GetKind() == kChallengeKindSpeed;
    BestScoreText(text, stored, speed, imperial,
                  TableText(DB_MENUS, imperial ? kLobbyTextUnitMiles : kLobbyTextUnitKilometres));
    SetText(movie, "/:IsDriveInChallenge", "1");
    SetText(movie, "/:best_score", text);
}

const char* LobbyChallengeDisplay::TypeLabel(int32_t type) {
    switch (type) {
    case kChallengeTypeSolo: return "solo";
    case kChallengeTypeMulti: return "multi";
    case kChallengeTypeClub: return "club";
    default: return "";
    }
}

void LobbyChallengeDisplay::ShowSpotLabels(qvFlashHandle movie, CGameModeDesc& description, bool playerMade,
                                           const char* pageLabel, const char* carName) {
    if (!movie) {
        return;
    }
    // A player-made challenge writes its type alone; "/:WhatSpot" and "/:player_car" keep what
    // they held.
    if (playerMade) {
        SetText(movie, "/:WhatSpotType", "solo");
        return;
    }
    SetText(movie, "/:WhatSpotType", TypeLabel(description.GetType()));
    SetText(movie, "/:WhatSpot", pageLabel);
    SetText(movie, "/:player_car", carName);
}

void LobbyChallengeDisplay::ShowCup(qvFlashHandle movie, int32_t cup) {
    if (movie) {
        // Cups of 0 and -1 both become 4 here, whereas ShowChallengeRecords writes 0 to "/:MyCup"
        // for the same values.
        SetInt(movie, "/:WhatCup", cup > 0 ? cup : kLobbyCupNone);
    }
}

bool LobbyChallengeDisplay::ShowDistance(qvFlashHandle movie, int32_t kind, TracRoad& track,
                                         const std::vector<qvMathVec>& route, bool imperial, float& kilometres) {
    if (kind == kChallengeKindSpeed) {
        return false;
    }
    // The track must take the new route before RouteLength is read, or the length would not belong
    // to this route.
    track.RefreshTrack(route.data(), static_cast<int32_t>(route.size()), true);
    // This stays in kilometres for the caller even with imperial units, which only FormatDistance
    // is told about. A length of 5200 gives 5.2.
    kilometres = track.RouteLength() * kLobbyRouteScale;
    char text[kNumberSize];
    TracRoad::FormatDistance(text, sizeof text, kilometres, imperial ? 1 : 0,
                             TableText(DB_MENUS, imperial ? kLobbyTextDistanceMiles : kLobbyTextDistanceKilometres));
    // The track and the caller's kilometres are updated even without a movie; only the text needs
    // one.
    if (movie) {
        SetText(movie, "/:Distance", text);
    }
    return true;
}

const char* LobbyChallengeDisplay::KindText(int32_t kind) {
    // A negative kind would wrap to a huge id once cast to unsigned, so the range is tested first.
    // Kind 2 gives 54574704 + 2 * 1000000 = 56574704.
    if (kind < 0 || kind >= kKindCount) {
        return "";
    }
    return TableText(DB_MENUS, kLobbyTextKindFirst + static_cast<uint64_t>(kind) * kLobbyTextKindStep);
}

const char* LobbyChallengeDisplay::RulesText(CGameModeDesc& description) {
    // The description's own text wins over the standard rules of its kind; a negative value
    // selects the standard ones. The speed rules live in the descriptions' table and the other two
    // in the menus' table, so each id must stay paired with its table.
    if (description.databaseText.GetValue() >= 0) {
        return description.GetDescriptionText();
    }
    switch (description.GetKind()) {
    case kChallengeKindTimeAttack: return TableText(DB_MENUS, kLobbyTextRulesTimeAttack);
    case kChallengeKindSpeed:
        return TableText(kDbChallengeDescriptions,
                         description.speedTraps.GetValue() ? kLobbyTextRulesSpeedTraps : kLobbyTextRulesSpeed);
    case kChallengeKindRace: return TableText(DB_MENUS, kLobbyTextRulesRace);
    default: return "";
    }
}

void LobbyChallengeDisplay::ShowRules(qvFlashHandle movie, CGameModeDesc& description) {
    if (!movie) {
        return;
    }
    const char* rules = RulesText(description);
    // The first character is read at once, so RulesText has to return a string, not null; an empty
    // one is shown as a blank.
    SetText(movie, "/:GameRules", rules[0] ? rules : kBlank);
    SetAmount(movie, "/:GoldReward", description.reward.GetValue());
    SetText(movie, "/:GameMode", KindText(description.GetKind()));
    const bool solo = IsSolo(description);
    SetText(movie, "/:IsSolo", solo ? "1" : "0");
    SetText(movie, "/:IsOnline", solo ? "0" : "1");
}

void LobbyChallengeDisplay::PlaceRewards(CGameModeDesc& description, int32_t (&rewards)[3]) {
    const int32_t reward = description.reward.GetValue();
    // With a reward of 1250, a race against three opponents with laps switched off gives 1250, 312
    // (312.5 cut by the cast) and 125; against one opponent it gives 1250, 0 and 0.
    const bool shared = description.GetKind() != kChallengeKindRace ||
                        (description.opponents.GetValue() != 1 &&
                         !(description.lapsOn.GetValue() >= 1 && description.laps.GetValue() == 0));
    rewards[0] = reward;
    rewards[1] = shared ? static_cast<int32_t>(static_cast<float>(reward) * kLobbyRewardSecond) : 0;
    rewards[2] = shared ? static_cast<int32_t>(static_cast<float>(reward) * kLobbyRewardThird) : 0;
}

void LobbyChallengeDisplay::ShowChallengeRecords(qvFlashHandle movie, CGameModeDesc& description,
                                                 const LobbyPlayerRecord& record, bool imperial) {
    if (!movie) {
        return;
    }
    SetInt(movie, "/:MyCup", record.cup > 0 ? record.cup : 0);
    // Only -1 stops a solo challenge here: a cup of 0 is a usable record without a cup. After this
    // return the references, the record and the rewards in the movie stay as they were.
    if (!IsSolo(description) || record.cup == -1) {
        return;
    }
    const char* const references[] = {"/:TimeList_ref1", "/:TimeList_ref2", "/:TimeList_ref3"};
    switch (description.GetKind()) {
    case kChallengeKindSpeed: {
        // The speed references come as ready texts from the description, so the imperial flag
        // affects only the player's own record.
        FlashControl* speeds[] = {&description.speedGold, &description.speedSilver, &description.speedBronze};
        for (int32_t i = 0; i < 3; ++i) {
            SetText(movie, references[i], speeds[i]->GetText());
        }
        if (record.metresPerSecond > 0.0f) {
            SetSpeed(movie, "/:Player_record", record.metresPerSecond, imperial);
        } else {
            SetText(movie, "/:Player_record", TableText(DB_MENUS, kLobbyTextNoRecord));
        }
        break;
    }
    case kChallengeKindTimeAttack:
    case kChallengeKindRace: {
        FlashControl* times[] = {&description.timeGold, &description.timeSilver, &description.timeBronze};
        for (int32_t i = 0; i < 3; ++i) {
            // A race shows no reference times; writing blanks also wipes those left by a time
            // attack shown before.
            if (description.GetKind() == kChallengeKindRace) {
                SetText(movie, references[i], kBlank);
            } else {
                // 65430 becomes 6543, the same unit as record.hundredths, so references and record
                // read alike.
                SetTime(movie, references[i], times[i]->GetValue() / 10);  // milliseconds
            }
        }
        if (record.hundredths > 0) {
            SetTime(movie, "/:Player_record", record.hundredths);
        } else {
            SetText(movie, "/:Player_record", TableText(DB_MENUS, kLobbyTextNoRecord));
        }
        break;
    }
    default: break;
    }
    int32_t rewards[3];
    PlaceRewards(description, rewards);
    const char* const paths[] = {"/:Reward1", "/:Reward2", "/:Reward3"};
    for (int32_t i = 0; i < 3; ++i) {
        // The first reward decides for all three places: at 0 or less they are blank, otherwise a
        // place that gets nothing shows a formatted 0. SetAmount would blank that 0, hence the
        // direct formatting.
        if (rewards[0] > 0) {
            char text[kNumberSize];
            g_flashGroupedNumberFormat(text, sizeof text, rewards[i]);
            SetText(movie, paths[i], text);
        } else {
            SetText(movie, paths[i], kBlank);
        }
    }
}

LobbyCarCheck LobbyChallengeDisplay::CheckCar(const RequirementResult& result) {
    // The current car is tested first, so a fitting car in the garage counts only when the current
    // one fails.
    if (result.currentCarFits) {
        return kLobbyCarAllowed;
    }
    return result.garageCarFits ? kLobbyCarInGarage : kLobbyCarRefused;
}

void LobbyChallengeDisplay::ShowRequirements(qvFlashHandle movie, CGameModeDesc& description,
                                             const RequirementResult& result) {
    if (!movie) {
        return;
    }
    const LobbyCarCheck car = CheckCar(result);
    SetInt(movie, "/:IsCarOK", car);
    SetInt(movie, "/:IsLevelOK", result.levelTooLow ? 0 : 1);
    const bool solo = IsSolo(description);
    if (solo) {
        const int32_t level = description.playerLevel.GetValue();
        // A level of 0 is sent as 7; other levels pass unchanged.
        SetInt(movie, "/:Level", level == 0 ? kLobbyLevelNone : level);
    } else {
        SetText(movie, "/:Level_range", "");
        SetInt(movie, "/:Level_min", kLobbyLevelNone);
        SetInt(movie, "/:Level_max", kLobbyLevelNone);
    }
    // A fitting car that is still in the garage leaves a solo challenge locked, since only the
    // current car yields kLobbyCarAllowed. Other types are not locked here, even when "/:IsCarOK"
    // or "/:IsLevelOK" is 0.
    SetInt(movie, "/:IsChaLocked", solo && (car != kLobbyCarAllowed || result.levelTooLow) ? 1 : 0);
}
