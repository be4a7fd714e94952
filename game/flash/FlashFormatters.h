#pragma once
// The shared formatters of the screens (money, dates, durations, times, percentages) and the routines
// that write the player's status variables into a movie. Texts come from the localiser.

#include <cstddef>
#include <cstdint>

#include "frame/CNotifier.h"
#include "qvFlash/qvFlash.h"

constexpr int32_t kFormatNumberSize = 32;
constexpr uint64_t kDateTextId = 60045810;
constexpr uint64_t kNewsHelpNoneTextId = 57815810;
constexpr uint64_t kNewsHelpTextId = 56815810;
constexpr int32_t kPlayerStateRenting = 5;

// Groups of three digits ("," in "us", a blank otherwise) inside the localised money text. The
// language is copied from the configuration on first use.
void FormatNumber(char (&buffer)[kFormatNumberSize], int32_t value);
// Forgets the copied language: the next FormatNumber copies it again.
void ResetNumberLanguage();

void FormatDate(char* buffer, size_t size, int32_t year, int32_t month, int32_t day);
// Day numbers count 31-day months and 372-day years.
void SplitDayNumber(int32_t dayNumber, int32_t* year, int32_t* month, int32_t* day);
void FormatDayNumber(char* buffer, size_t size, int32_t dayNumber);
void FormatDuration(char* buffer, size_t size, uint32_t seconds);
void FormatTime(char* buffer, size_t size, float seconds);
int32_t Percent(int32_t min, int32_t value, int32_t max);

// "/:money" (FormatNumber) and "/:coupon" of the player.
void UpdateMoneyVars(qvFlashHandle movie);
// "v_NewsHelp" and "/:nb_news".
void UpdateNewsVars(qvFlashHandle movie);
// Whether the player drives a rented car: the special garage place holds a car in the renting state.
bool IsPlayerRenting();
// "/:state_Renting": 1 while the player rents a car.
void UpdateRentingVar(qvFlashHandle movie);
// "/:player_car", "/:player_group" and "/:player_cur_upgrade" of the current car when its place is
// used; a player with no car who is not renting gets an empty "/:player_car" alone.
void UpdatePlayerCarVars(qvFlashHandle movie);

// A news body: the text of the id with the numbers as its arguments; empty without the text, and
// untouched while no localiser exists.
void FormatNewsBody(uint64_t textId, const int32_t* args, int32_t count, char* out, uint32_t size);

constexpr uint64_t kFreeMessageOnlineTextId = 5725604;
constexpr uint64_t kFreeMessageOfflineTextId = 5825604;
constexpr uint64_t kFreeMessageCountTextId = 63295810;
constexpr int32_t kFreeMessageSize = 128;

// What the status variables read of the online layer; each is optional (offline, no count, no flag).
struct StatusSources {
    bool (*isOnline)() = nullptr;
    uint32_t (*messageCount)() = nullptr;  // the online layer's count; 0 without one
    bool (*etradeFlag)() = nullptr;
};
void SetStatusSources(const StatusSources& sources);

// "/:FreeMessage" of the movie and of "CONFIGPC" when it is ready.
void UpdateFreeMessage(qvFlashHandle movie, bool withCount);

// Refreshes the online state variables of its movie and of "CONFIGPC" on each notification of the
// player data it listens to.
class CPlayerStatusPanel : public CListener {
public:
    void OnNotify(int32_t argument) override;
    qvFlashHandle movie = nullptr;
};
CPlayerStatusPanel& GetPlayerStatusPanel();
