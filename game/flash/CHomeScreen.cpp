/*
 * Runs the home computer's movie and its news page. Update waits until the movie is up, enters it
 * once, and from then on rewrites the news counts whenever the listener has raised newsChanged.
 * OnScreenCommand serves the movie's buttons: the movie names an entry through a variable,
 * NamedNewsIndex checks it, and the entry is shown, deleted or located on the map. The movie's
 * variables are accessed here under flashLock and the news under the player-data mutex, one after
 * the other and not nested.
 */
#include "flash/CHomeScreen.h"

#include <cstdlib>

#include "flash/FlashFormatters.h"
#include "flash/FlashNewsLayout.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysMutex.h"

namespace {

CPlayerNewsList& NewsList() { return *GetPlayerDataService().GetPlayer()->GetNewsList(); }
const char* Language() { return GetPlayerDataService().GetLanguage(); }

// A copy of the n-th news the player is shown, taken under the player-data mutex the news are added
// under.
CPlayerNews CopyShownNews(int32_t n) {
    qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
    const CPlayerNewsList& list = NewsList();
    return list.records[list.GetShown(n, Language())];
}

}  // namespace

void CHomeScreen::Init() {
    ClearPictures(NewsList());
    Flash::Init();
}

void CHomeScreen::Exit() {
    CloseNewsPage();
    NewsList().RemoveListener(&newsListener);
    // The pictures belong to the page: the next visit loads them again.
    for (CPlayerNews& record : NewsList().records) {
        SetNewsPicture(record, 0, 0);
    }
    // The next visit has to run EnterHome again, which also adds the listener removed above.
    entered = false;
    Flash::Exit();
}

void CHomeScreen::Update(float dt, float t) {
    Flash::Update(dt, t);
    qvFlashHandle home = GetFlashService().GetPlayerByName(kHomeMovie);
    // The movie may not be there yet; entered stays false, so a later update tries again.
    if (!home) {
        return;
    }
    if (!entered) {
        EnterHome(home);
    }
    // Reading and clearing is one atomic step before the write. A change that arrives while the
    // counts are written raises the flag again and is handled by the next update.
    if (newsChanged.exchange(false)) {
        UpdateNewsVars(home);
    }
}

// The movie is up: it plays the house's entrance, says where the player comes from and hears of every
// news added or removed from now on.
void CHomeScreen::EnterHome(qvFlashHandle home) {
    entered = true;
    const GApplication* app = GetApplication();
    const int32_t previous = app ? app->previousModeId : -1;
    {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashGotoLabel(home, kHomeEnterLabel, "/", true);
        if (previous == GAME_MODE_GARAGE) {
            qvFlashSetVariableString(home, "/:WhereFrom", "garage");
        } else if (previous == GAME_MODE_DRESSING) {
            qvFlashSetVariableString(home, "/:WhereFrom", "avatar");
        }
    }
    NewsList().AddListener(&newsListener);  // tells it at once: the counts are written below
    // Drops the flag the listener has just raised, so the next update doesn't write the same
    // counts twice. It is cleared before the write, so a later change isn't lost.
    newsChanged = false;
    UpdateNewsVars(home);
}

int32_t CHomeScreen::NamedNewsIndex(qvFlashHandle player) {
    char text[kFlashTextSize] = {};
    {
        qvSysMutexLock lock(GetFlashService().flashLock);
        if (!qvFlashGetVariable(player, "/:num_news", text)) {
            return -1;
        }
    }
    // Text without a number gives 0, which the range test turns down. With five news shown, "3"
    // gives index 2, while "0" and "6" give -1.
    const long n = strtol(text, nullptr, 10);
    qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
    return n >= 1 && n <= NewsList().CountShown(Language()) ? static_cast<int32_t>(n - 1) : -1;
}

void CHomeScreen::CloseNewsPage() {
    // The flag makes a second call harmless, such as Exit after the page was already closed by a
    // command.
    if (newsPageOpen) {
        HideNewsPictures();
    }
    newsPageOpen = false;
}

bool CHomeScreen::OnScreenCommand(const char* command, qvFlashHandle player) {
    if (!player) {
        return false;
    }
    switch (FlashCode(command)) {
    case FlashCode4("news"): {
        newsPageOpen = true;
        const int32_t n = NamedNewsIndex(player);
        // The entry may have gone since the movie listed it, so the counts are refreshed instead.
        // The page still counts as open.
        if (n < 0) {
            UpdateNewsVars(player);
            return true;
        }
        ShowNews(CopyShownNews(n), player);
        return true;
    }
    case FlashCode4("nehe"):
    case FlashCode4("newq"):
        CloseNewsPage();
        return true;
    case FlashCode4("nede"): {
        const int32_t n = NamedNewsIndex(player);
        if (n >= 0) {
            qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
            NewsList().RemoveNews(n, Language());
        }
        return true;
    }
    case FlashCode4("locs"): {
        const int32_t n = NamedNewsIndex(player);
        if (n >= 0) {
            ShowSpotLocation(CopyShownNews(n), player);
        }
        return true;
    }
    case FlashCode4("mahe"): {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashSetVariableString(player, "/:mails_help ", kHomeNoMailText);
        return true;
    }
    case FlashCode4("vgcd"): return newsPageOpen;
    default: return false;
    }
}
