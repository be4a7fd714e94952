// The achievement, reward and level-up notices: news entries, the 12-second pop-ups of the "GENERAL"
// movie, the level-up panel, and the achievement page and level display of the menus. The rings are
// filled by the evaluation (on the worker for a deferred update) and emptied by the frame.

#include <cstdio>
#include <cstring>
#include <ctime>

#include "data/GServiceDatabase.h"
#include "player/CPlayerData.h"
#include "player/CPlayerEventQueue.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvSys/qvSysTime.h"

namespace {

const AchievementScreens& Screens() { return MngAchievements::Screens(); }

// A callback that is not installed counts as "no" here and in the next two helpers, so callers
// need no null test of their own.
bool MovieReady(int32_t movie) { return Screens().movieReady && Screens().movieReady(movie); }
bool HasLocaliser() { return Screens().hasLocaliser && Screens().hasLocaliser(); }
bool ClipExists(int32_t movie, const char* clip) { return Screens().clipExists && Screens().clipExists(movie, clip); }

void GotoLabel(int32_t movie, const char* clip, const char* label) {
    if (Screens().gotoLabel) {
        Screens().gotoLabel(movie, clip, label);
    }
}
void SetNumber(int32_t movie, const char* variable, int32_t value) {
    if (Screens().setNumber) {
        Screens().setNumber(movie, variable, value);
    }
}
void SetText(int32_t movie, const char* variable, const char* text) {
    if (Screens().setText) {
        Screens().setText(movie, variable, text);
    }
}
// Localiser variables are texts, so numbers go in as decimals; 16 bytes hold the longest one,
// "-2147483648", and its terminator.
void SetLocaliserInt(const char* name, int32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    if (Screens().setLocaliserVariable) {
        Screens().setLocaliserVariable(name, text);
    }
}
void SetLocaliserText(const char* name, const char* value) {
    if (Screens().setLocaliserVariable) {
        Screens().setLocaliserVariable(name, value);
    }
}
void ClearLocaliser() {
    if (Screens().clearLocaliserVariables) {
        Screens().clearLocaliserVariables();
    }
}
// Leaves an empty text on failure, even when the formatter wrote something before giving up. size
// must be at least 1.
void Format(char* out, size_t size, uint64_t textId) {
    out[0] = '\0';
    if (!Screens().formatText || !Screens().formatText(out, size, textId)) {
        out[0] = '\0';
    }
}

uint16_t Today() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0: 5 March 2011 arrives as 111, 2, 5 and is passed
    // as 2011, 3, 5.
    return PlayerEventDateCode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// The array reference admits only fields of exactly kAchvNoticeSize bytes, so sizeof gives the
// real size; a null text is stored as an empty one.
void CopyNotice(char (&field)[kAchvNoticeSize], const char* text) {
    snprintf(field, sizeof field, "%.*s", static_cast<int>(kAchvNoticeSize - 1), text ? text : "");  // cut to 399
}

}  // namespace

// Takes no lock itself: the two popup methods hold noticeLock around it. With readIndex 0 and
// writeIndex 7 the ring holds seven entries; the push fills slot 7, writeIndex wraps to 0 and
// meets readIndex, which moves to 1, so slot 0 is lost and seven remain.
void CAchvNoticeRing::Push(const char* title, const char* text) {
    CopyNotice(entries[writeIndex].title, title);
    CopyNotice(entries[writeIndex].text, text);
    writeIndex = (writeIndex + 1) % kAchvRingEntries;
    if (writeIndex == readIndex) {
        readIndex = (readIndex + 1) % kAchvRingEntries;  // full: the oldest unread entry goes
    }
}

float MngAchievements::Now() const { return Screens().now ? Screens().now() : qvSysGetTime(); }

void MngAchievements::PushAchievementPopup(const char* title, const char* text) {
    std::lock_guard<std::mutex> lock(noticeLock);
    achievementRing.Push(title, text);
}

void MngAchievements::PushRewardPopup(const char* text) {
    std::lock_guard<std::mutex> lock(noticeLock);
    rewardRing.Push("", text);
}

// Turns one achievement into a news entry and a pop-up with the same texts. The localiser
// variables must be set before the two Format calls and are cleared last, so they don't leak into
// later texts. Without a localiser neither notice is made; without a player only the pop-up is.
void MngAchievements::NotifyAchieved(const CAchievement& a) {
    if (!HasLocaliser()) {
        return;
    }
    int32_t total = 0;
    const int32_t done = static_cast<int32_t>(a.GetProgress(&total));
    SetLocaliserInt("NB_PTS", a.points);
    SetLocaliserInt("NB_DONE", done);
    SetLocaliserInt("NB_TOTAL", total);
    SetLocaliserInt("NB_REQ", static_cast<int32_t>(a.required));
    CPlayerNews news;
    Format(news.title, kAchvTitleSize, a.titleTextId);
    Format(news.body, kAchvMessageSize, a.notifyTextId);
    news.type = kAchvNewsType;
    news.layout = kAchvNewsLayout;
    news.date = Today();
    if (player) {
        GServicePlayerData& service = GetPlayerDataService();
        const char* language = service.GetLanguage();
        news.language = NewsLanguageWord(language);
        qvSysOptionalLock lock(service.GetMutex());
        player->newsList.AddNews(news, language);
    }
    // The body can be longer than a ring field, so the pop-up may show a shortened text while the
    // news entry keeps the longer one.
    PushAchievementPopup(news.title, news.body);
    ClearLocaliser();
}

void MngAchievements::NotifyReward(const CAchievement& a) {
    if (!HasLocaliser()) {
        return;
    }
    GServiceDatabase& database = GetDatabaseService();
    // For a reward, displayIndex may be the key of a vehicle; 0 means there is none. When no
    // vehicle is found the text is still formatted, just without the car and shop names.
    const uint8_t* car = a.displayIndex != 0 ? database.FindVehicle(a.displayIndex) : nullptr;
    if (car) {
        SetLocaliserText("CARNAME", database.GetModelText(car));
        const uint8_t* shop = database.FindShopOfVehicle(car);
        const char* shopName = database.GetShopName(shop);
        if (shopName) {
            SetLocaliserText("SHOPNAME", shopName);
        }
    }
    char text[kAchvMessageSize];
    Format(text, sizeof text, a.notifyTextId);
    ClearLocaliser();
    // The text is already formatted, so clearing the variables first does no harm, and the ring
    // copies it, so the local buffer may end here.
    PushRewardPopup(text);
}

// Run by the frame. While a mode is remembered, notices wait until another mode is current and
// reports itself free; the remembered mode is then forgotten, so later calls pass at once. An idle
// interface lets notices through as well, but leaves the remembered mode in place.
void MngAchievements::UpdateScreens() {
    bool mayShow = false;
    if (rememberedMode == kAchvNoMode) {
        mayShow = true;
    } else if (CurrentModeId() != rememberedMode && Screens().modeIsFree && Screens().modeIsFree()) {
        mayShow = true;
        rememberedMode = kAchvNoMode;
    }
    if (Screens().interfaceIdle && Screens().interfaceIdle()) {
        mayShow = true;
    }
    // The level-up waits for the general movie as the pop-ups do.
    if (levelUpPending && mayShow && ShowLevelUp()) {
        // Cleared only when the panel really opened; otherwise the next call that may show notices
        // tries again.
        levelUpPending = false;
    }
    // The panel has its own timer, apart from shownState, so it can be open together with a
    // pop-up. Opened at 30.0 seconds, it closes on the first call after 42.0.
    if (levelUpShown && Now() > levelUpShownTime + kAchvPopupSeconds) {
        GotoLabel(kAchvMovieGeneral, "/levelup", "close");
        levelUpShown = false;
    }
    PumpPopups(mayShow);
}

// Shows one pop-up at a time, achievements before rewards. noticeLock is held throughout, so a
// push from the worker can't move the indices while an entry is being handed to the movie.
void MngAchievements::PumpPopups(bool mayShow) {
    std::lock_guard<std::mutex> lock(noticeLock);
    const float now = Now();
    if (shownState != 0) {
        if (now > shownTime + kAchvPopupSeconds) {
            if (!MovieReady(kAchvMovieGeneral)) {
                // shownState stays set, so the close is tried again once the movie is ready.
                return;
            }
            GotoLabel(kAchvMovieGeneral, shownState == 1 ? "/achievement" : "/reward", "close");
            shownState = 0;
        }
        // Still set means the 12 seconds aren't over. After a close the code goes on, so the next
        // notice can open in the same call.
        if (shownState != 0) {
            return;
        }
    }
    if (!mayShow || !MovieReady(kAchvMovieGeneral)) {
        return;
    }
    // Only read while shownState is not 0, so setting it when nothing opens has no effect.
    shownTime = now;
    if (!achievementRing.IsEmpty()) {
        if (!ClipExists(kAchvMovieGeneral, "/achievement")) {
            // The entry stays queued, and waiting rewards stay behind it.
            return;
        }
        const CAchvNoticeRing::Entry& entry = achievementRing.entries[achievementRing.readIndex];
        SetText(kAchvMovieGeneral, "/:AchievementsTitle", entry.title);
        SetText(kAchvMovieGeneral, "/:AchievementsText", entry.text);
        GotoLabel(kAchvMovieGeneral, "/achievement", "open");
        achievementRing.readIndex = (achievementRing.readIndex + 1) % kAchvRingEntries;
        shownState = 1;
    } else if (!rewardRing.IsEmpty() && ClipExists(kAchvMovieGeneral, "/reward")) {
        SetText(kAchvMovieGeneral, "/:RewardText", rewardRing.entries[rewardRing.readIndex].text);
        GotoLabel(kAchvMovieGeneral, "/reward", "open");
        rewardRing.readIndex = (rewardRing.readIndex + 1) % kAchvRingEntries;
        shownState = 2;
    }
}

// Works on two movies independently: the general one gets the panel and a news entry, the main one
// the new level. The result speaks for the panel alone, so a retry refreshes the main movie again.
bool MngAchievements::ShowLevelUp() {
    const bool shown = MovieReady(kAchvMovieGeneral) && HasLocaliser();
    if (shown) {
        SetNumber(kAchvMovieGeneral, "/:IsLevelUp", 1);
        // Formatted into a member, not a local buffer, because the movie keeps the text by
        // reference after this method returns.
        Format(levelUpText, sizeof levelUpText, kLevelUpTextId);
        SetText(kAchvMovieGeneral, "/:LevelUpText", levelUpText);
        GotoLabel(kAchvMovieGeneral, "/levelup", "open");
        levelUpShownTime = Now();
        levelUpShown = true;
        CPlayerNews news;
        Format(news.title, kAchvTitleSize, kLevelUpNewsTitleId);
        Format(news.body, kAchvNewsTextSize, kLevelUpTextId);
        news.type = kAchvNewsType;
        news.layout = kAchvNewsLayout;
        news.date = Today();
        if (player) {
            GServicePlayerData& service = GetPlayerDataService();
            news.language = NewsLanguageWord(service.GetLanguage());
            qvSysOptionalLock lock(service.GetMutex());
            player->newsList.AddNews(news, service.GetLanguage());
        }
    }
    if (MovieReady(kAchvMovieMain) && HasLocaliser()) {
        const int32_t level = GetLevel();
        if (Screens().setDatabaseText) {
            Screens().setDatabaseText(kAchvMovieMain, "/:m_CurrentLevel", kCurrentLevelTextId);
        }
        // The number shown is one above GetLevel, so level 2 reads as 3, while the clip frame
        // below takes the plain level.
        SetNumber(kAchvMovieMain, "/:player_level", level + 1);
        const int32_t mode = CurrentModeId();
        if (mode > 0) {
            // The level clip has a different path in these two modes than in the others; without a
            // current mode no clip is touched.
            const char* clip = mode == kModeFreeRide || mode == kModeLiving ? "player_datas/level" : "title/player_datas/level";
            if (ClipExists(kAchvMovieMain, clip) && Screens().gotoFrameAndStop) {
                Screens().gotoFrameAndStop(kAchvMovieMain, clip, level);
            }
        }
    }
    return shown;
}

// Drops all waiting notices by resetting the indices. The state is cleared even if the movie isn't
// ready to play the close. The level-up panel is not affected.
void MngAchievements::ClosePopups() {
    std::lock_guard<std::mutex> lock(noticeLock);
    if (shownState != 0 && MovieReady(kAchvMovieGeneral)) {
        GotoLabel(kAchvMovieGeneral, shownState == 1 ? "/achievement" : "/reward", "close");
    }
    achievementRing.readIndex = 0;
    achievementRing.writeIndex = 0;
    rewardRing.readIndex = 0;
    rewardRing.writeIndex = 0;
    shownTime = 0.0f;
    shownState = 0;
}

void MngAchievements::FillAchievementPage(int32_t movie, int32_t displayIndex) {
    // Forces the discovered miles to be worked out afresh for this page; the total keeps its
    // cached value.
    roadsDiscoveredMiles = kAchvRoadsNotComputed;
    GServiceDatabase& database = GetDatabaseService();
    const uint8_t* row = nullptr;
    // Stops at the first row with this display index; without one, the movie is left unchanged.
    for (int32_t r = 0; r < database.GetItemCount(DB_ACHIEVEMENTS) && !row; ++r) {
        const uint8_t* candidate = database.GetRow(DB_ACHIEVEMENTS, r);
        row = candidate && dbReadI32(candidate, kAchvRowDisplayIndex) == displayIndex ? candidate : nullptr;
    }
    if (!row) {
        return;
    }
    int32_t total = dbReadI32(row, kAchvRowRequired);
    SetText(movie, "/:AchvTitle", dbReadRef<const char>(row, kAchvRowTitle));
    SetText(movie, "/:AchvDescr", dbReadRef<const char>(row, kAchvRowDescription));
    SetNumber(movie, "/:achvPoints", dbReadI32(row, kAchvRowPoints));
    SetNumber(movie, "/:achvTotal", total);
    for (const std::unique_ptr<CAchievement>& a : achievements) {
        // Rewards are skipped because their displayIndex can be a vehicle key, which might equal
        // the page's index.
        if (!a || a->HasReward() || a->displayIndex != displayIndex) {
            continue;
        }
        int32_t value = 0;
        if (a->showCount) {
            // Replaces total with the achievement's own display total, so achvTotal is sent a
            // second time.
            value = static_cast<int32_t>(a->GetDisplayProgress(&total));
            SetNumber(movie, "/:achvTotal", total);
        } else {
            value = static_cast<int32_t>(a->GetProgress(nullptr));
        }
        // pending means not yet achieved. With a total of 10, a pending achievement at 4 shows 4
        // and at 12 shows 10; an achieved one shows 10 whatever its progress is now.
        SetNumber(movie, "/:achvDone", !a->pending ? total : (value < total ? value : total));
        return;
    }
}

void MngAchievements::FillAchievementFlags(int32_t movie) {
    for (const std::unique_ptr<CAchievement>& a : achievements) {
        if (a && !a->HasReward()) {
            char name[32];
            snprintf(name, sizeof name, "/:achv_%d", a->displayIndex);
            // The variable is named after the display index, so index 7 sets "/:achv_7", with 1
            // for achieved.
            SetNumber(movie, name, a->pending ? 0 : 1);
        }
    }
}

// Sends the first four of the five thresholds, by default 40, 130, 300 and 500 points.
void MngAchievements::FillLevelSteps(int32_t movie) {
    SetNumber(movie, "/:stepNovice", static_cast<int32_t>(thresholds[0]));
    SetNumber(movie, "/:stepPro", static_cast<int32_t>(thresholds[1]));
    SetNumber(movie, "/:stepExpert", static_cast<int32_t>(thresholds[2]));
    SetNumber(movie, "/:stepMaster", static_cast<int32_t>(thresholds[3]));
}
