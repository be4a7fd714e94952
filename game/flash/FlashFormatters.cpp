/*
 * Turns numbers, dates and durations into display text and writes player, news and online state
 * into variables of Flash movies. Texts come from MngFlashLocalize, and most routines have a
 * plainer result or leave their output alone while it does not exist. The update routines gather
 * their values first and then hold flashLock around the direct writes to a movie. Online state
 * comes through g_status, so SetStatusSources has to run before the status variables can show
 * anything but offline.
 */
#include "flash/FlashFormatters.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/GServiceDatabase.h"
#include "flash/GServiceFlash.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GSConfigSettings.h"
#include "player/CPlayerData.h"
#include "player/CPlayerGarage.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr int32_t kDateVariableSize = 12;
constexpr uint64_t kSecondsUnitTextId = 5939587;
constexpr uint64_t kMinutesUnitTextId = 5839587;
constexpr uint64_t kHoursUnitTextId = 5739587;
constexpr uint64_t kDaysUnitTextId = 59746810;

// Empty means not copied yet; NumberLanguage fills it and ResetNumberLanguage empties it.
char g_numberLanguage[kConfigLanguageSize] = {};
StatusSources g_status;

bool IsOnline() { return g_status.isOnline && g_status.isOnline(); }

// The movie and "CONFIGPC" when that one is ready and another.
template <class Write>
void WriteToMovieAndConfig(qvFlashHandle movie, Write write) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle config = flash.GetPlayerByName("CONFIGPC");
    qvSysMutexLock lock(flash.flashLock);
    if (movie) {
        write(movie);
    }
    if (config && config != movie) {
        write(config);
    }
}

const char* NumberLanguage() {
    if (!g_numberLanguage[0]) {
        const GSConfigSettings* settings = GetFlashService().configSettings;
        // The "us" fallback is kept like a configured language, so settings that appear later
        // count only after ResetNumberLanguage.
        snprintf(g_numberLanguage, sizeof g_numberLanguage, "%s", settings ? settings->language : "us");
    }
    return g_numberLanguage;
}

// A missing source or text gives an empty string, never null, so callers can pass the result
// straight to "%s".
const char* UnitText(uint64_t id) {
    const LocalizeSources& s = MngFlashLocalize::Sources();
    const char* text = s.text ? s.text(0, id) : nullptr;
    return text ? text : "";
}

}  // namespace

void ResetNumberLanguage() { g_numberLanguage[0] = '\0'; }

void FormatNumber(char (&buffer)[kFormatNumberSize], int32_t value) {
    std::string groups;
    const char* separator = strcmp(NumberLanguage(), "us") == 0 ? "," : " ";
    // Takes three digits off the end at each turn: 1234567 gives ",567", then ",234,567", and
    // leaves 1 for the front. "%03d" keeps inner zeros, so 1005 becomes "1,005" and not "1,5".
    while (value > 999) {
        char group[8];
        snprintf(group, sizeof group, "%03d", value % 1000);
        groups = separator + (group + groups);
        value /= 1000;
    }
    snprintf(buffer, sizeof buffer, "%d%s", value, groups.c_str());
    if (MngFlashLocalize* localize = MngFlashLocalize::Get()) {
        char number[kFormatNumberSize];
        memcpy(number, buffer, sizeof number);
        const char* args[kLocalizeArgumentCount] = {number};
        char money[kFormatNumberSize];
        // The money text goes to a separate buffer and replaces the number only on success;
        // otherwise the caller keeps the plain grouped number.
        if (localize->FormatText(money, sizeof money, kMoneyTextId, args)) {
            memcpy(buffer, money, sizeof money);
        }
    }
}

void FormatDate(char* buffer, size_t size, int32_t year, int32_t month, int32_t day) {
    if (!buffer || size == 0) {
        return;
    }
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    if (!localize) {
        snprintf(buffer, size, "%s", "(ERROR-DATE)");
        return;
    }
    // The date's variables hold only while its text is formatted: the screen's own stay as they were.
    MngFlashLocalize::Variable saved[kLocalizeVariableCount];
    memcpy(saved, localize->variables, sizeof saved);
    // Starting from an empty set keeps the screen's variables out of the date text; the copy taken
    // above is put back once the text is formatted.
    localize->ClearVariables();
    char text[kDateVariableSize];
    snprintf(text, sizeof text, "%02d", year);
    localize->SetVariable("YEAR", text);
    snprintf(text, sizeof text, "%02d", month);
    localize->SetVariable("MONTH", text);
    snprintf(text, sizeof text, "%02d", day);
    localize->SetVariable("DAY", text);
    buffer[0] = '\0';
    localize->FormatText(buffer, size, kDateTextId, kNoLocalizeArguments);
    memcpy(localize->variables, saved, sizeof saved);
}

// Undoes year * 372 + month * 31 + day, with months and days counted from 1. For 3818 the day is
// 5, the month is (3813 / 31) % 12 = 3 and the year is 3720 / 372 = 10. Zero or less gives three
// zeros.
void SplitDayNumber(int32_t n, int32_t* year, int32_t* month, int32_t* day) {
    *year = *month = *day = 0;
    if (n <= 0) {
        return;
    }
    *day = n % 31 == 0 ? 31 : n % 31;
    // A remainder of 0 stands for the last month, as it does for the last day above: 403 gives day
    // 31, then 12 % 12 = 0, so month 12 of year 0.
    const int32_t m = ((n - *day) / 31) % 12;
    *month = m == 0 ? 12 : m;
    *year = (n - *month * 31 - *day) / 372;
}

void FormatDayNumber(char* buffer, size_t size, int32_t dayNumber) {
    int32_t year = 0, month = 0, day = 0;
    SplitDayNumber(dayNumber, &year, &month, &day);
    FormatDate(buffer, size, year, month, day);
}

// Moves to a larger unit only past 90 seconds, 90 minutes and 48 hours, and drops the remainder:
// 90 stays in seconds, 91 shows 1 minute, and 200000 becomes 3333 minutes, then 55 hours, then 2
// days. Without a localiser the text is empty, as there is no unit to show.
void FormatDuration(char* buffer, size_t size, uint32_t s) {
    if (!buffer || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (!MngFlashLocalize::Get()) {
        return;
    }
    uint32_t value = s;
    uint64_t unit = kSecondsUnitTextId;
    if (s > 90) {
        const uint32_t m = s / 60;
        value = m;
        unit = kMinutesUnitTextId;
        if (m > 90) {
            const uint32_t h = m / 60;
            value = h <= 48 ? h : h / 24;
            unit = h <= 48 ? kHoursUnitTextId : kDaysUnitTextId;
        }
    }
    snprintf(buffer, size, "%2u %s", value, UnitText(unit));
}

// Each floor takes the whole units and passes the rest on, so fractions of a second are dropped:
// 3725.5 gives 1 hour, 2 minutes and 5 seconds, shown as 1:02'05".
void FormatTime(char* buffer, size_t size, float s) {
    if (!buffer || size == 0) {
        return;
    }
    const int32_t hours = static_cast<int32_t>(std::floor(s * 0.00027777778f));
    const float rest = s - static_cast<float>(hours) * 3600.0f;
    const int32_t minutes = static_cast<int32_t>(std::floor(rest * 0.016666668f));
    const int32_t seconds = static_cast<int32_t>(std::floor(rest - static_cast<float>(minutes) * 60.0f));
    snprintf(buffer, size, "%d:%02d'%02d\"", hours, minutes, seconds);
}

int32_t Percent(int32_t min, int32_t value, int32_t max) {
    // An empty range has no share to show.
    if (max == min) {
        return 0;
    }
    // The 0.01 makes the division floating point, so small shares are not lost early: 150 between
    // 100 and 300 is 50 / 2.0 = 25. Values outside the range are held at 0 or 100.
    const int32_t p = static_cast<int32_t>((value - min) / ((max - min) * 0.01));
    return p < 0 ? 0 : p > 100 ? 100 : p;
}

// Needs an existing player, whose record is used without a test. The lock in the else branch ends
// with that branch, so this function holds none when it takes the one for the coupons, nor while
// it calls SetKeptVariable.
void UpdateMoneyVars(qvFlashHandle movie) {
    if (!movie) {
        return;
    }
    const CPlayerRecord& record = *GetPlayerDataService().GetPlayer()->GetPlayerRecord();
    char money[kFormatNumberSize];
    FormatNumber(money, record.GetMoney());
    if (MngFlashLocalize* localize = MngFlashLocalize::Get()) {
        localize->SetKeptVariable(movie, "/:money", money);
    } else {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashSetVariableString(movie, "/:money", money);
    }
    qvSysMutexLock lock(GetFlashService().flashLock);
    qvFlashSetVariableInt(movie, "/:coupon", record.GetCoupons());
}

void UpdateNewsVars(qvFlashHandle movie) {
    if (!movie) {
        return;
    }
    const LocalizeSources& s = MngFlashLocalize::Sources();
    const int32_t count = s.newsCount ? s.newsCount() : 0;
    // The help text needs the localiser, but the count is written either way, as 0 when no news
    // source is set.
    if (MngFlashLocalize* localize = MngFlashLocalize::Get()) {
        localize->SetVariableText(movie, "v_NewsHelp", count == 0 ? kNewsHelpNoneTextId : kNewsHelpTextId,
                                  kNoLocalizeArguments);
    }
    qvSysMutexLock lock(GetFlashService().flashLock);
    qvFlashSetVariableInt(movie, "/:nb_news", count);
}

bool IsPlayerRenting() {
    const CPlayerGarage& garage = *GetPlayerDataService().GetPlayer()->GetGarage();
    return garage.places[kGarageSpecialPlace].slot.state == kCarSlotMission;
}

void UpdateRentingVar(qvFlashHandle movie) {
    if (!movie) {
        return;
    }
    const bool renting = IsPlayerRenting();
    qvSysMutexLock lock(GetFlashService().flashLock);
    qvFlashSetVariableInt(movie, "/:state_Renting", renting ? 1 : 0);
}

// Has three outcomes: a player without any car gets an empty name, an unusable current index
// leaves the movie's variables as they were, and a used place writes all three. A renting player
// passes the first test even with no car counted.
void UpdatePlayerCarVars(qvFlashHandle movie) {
    if (!movie) {
        return;
    }
    CPlayerData& player = *GetPlayerDataService().GetPlayer();
    const CPlayerGarage& garage = *player.GetGarage();
    if (garage.CountCars(kGarageNoHouse) == 0 && !IsPlayerRenting()) {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashSetVariableString(movie, "/:player_car", "");
        return;
    }
    const uint16_t index = player.GetPlayerRecord()->currentCarIndex;
    if (index >= kGarageSlotCount || !garage.places[index].slot.IsUsed()) {
        return;
    }
    const CPlayerCarSlot& slot = garage.places[index].slot;
    // The movie keeps its own copy of the name: the database's car rows are rebuilt on each load.
    const GDatabaseCarSummary* car = GetDatabaseService().FindRecord(slot.GetVehicle());
    int32_t kind = 0;
    const int32_t upgrade = slot.GetPackVariant(&kind);
    qvSysMutexLock lock(GetFlashService().flashLock);
    // A vehicle missing from the database gives empty texts, while the upgrade is still written
    // because it comes from the garage slot.
    qvFlashSetVariableString(movie, "/:player_car", car ? car->displayName : "");
    qvFlashSetVariableString(movie, "/:player_group", car && car->className ? car->className : "");
    qvFlashSetVariableInt(movie, "/:player_cur_upgrade", upgrade);
}

void FormatNewsBody(uint64_t textId, const int32_t* args, int32_t count, char* out, uint32_t size) {
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    if (!out || size == 0 || !localize) {
        return;  // without the localiser the record keeps what it holds
    }
    out[0] = '\0';
    // The texts point into these buffers, so both arrays must last until FormatText returns.
    // Sixteen characters hold any 32-bit number with its sign. Arguments past
    // kLocalizeArgumentCount are ignored, and unused entries stay null.
    char numbers[kLocalizeArgumentCount][16] = {};
    const char* texts[kLocalizeArgumentCount] = {};
    for (int32_t i = 0; args && i < count && i < kLocalizeArgumentCount; ++i) {
        snprintf(numbers[i], sizeof numbers[i], "%d", args[i]);
        texts[i] = numbers[i];
    }
    localize->FormatText(out, size, textId, texts);
}

// Replaces the whole set, so a member left null goes back to its default. Nothing is written to a
// movie until the next update or notification.
void SetStatusSources(const StatusSources& sources) { g_status = sources; }

void UpdateFreeMessage(qvFlashHandle movie, bool withCount) {
    const char* message = UnitText(IsOnline() ? kFreeMessageOnlineTextId : kFreeMessageOfflineTextId);
    const uint32_t count = withCount && g_status.messageCount ? g_status.messageCount() : 0;
    char text[kFreeMessageSize];
    // A count of 3 gives the message, " - 3 " and the count text; a count of 0 leaves the message
    // alone. Text beyond kFreeMessageSize is cut.
    if (count >= 1) {
        snprintf(text, sizeof text, "%s - %u %s", message, count, UnitText(kFreeMessageCountTextId));
    } else {
        snprintf(text, sizeof text, "%s", message);
    }
    WriteToMovieAndConfig(movie, [&text](qvFlashHandle m) { qvFlashSetVariableString(m, "/:FreeMessage", text); });
}

// Writes the free message without its count. The message and online state reach both movies, while
// the other two variables go only to the panel's own.
void CPlayerStatusPanel::OnNotify(int32_t) {
    UpdateFreeMessage(movie, false);
    const bool online = IsOnline();
    WriteToMovieAndConfig(movie, [online](qvFlashHandle m) { qvFlashSetVariableInt(m, "/:state_Online", online); });
    if (movie) {
        // The flag is asked for only while online, so offline always shows "0".
        const bool etrade = online && g_status.etradeFlag && g_status.etradeFlag();
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashSetVariableString(movie, "/:state_Etrade", etrade ? "1" : "0");
        qvFlashSetVariableInt(movie, "/:state_FamilySettings", 1);
    }
}

// One panel serves the whole program; its movie starts null, and until one is set a notification
// can reach only "CONFIGPC".
CPlayerStatusPanel& GetPlayerStatusPanel() {
    static CPlayerStatusPanel panel;
    return panel;
}
