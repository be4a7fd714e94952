/*
 * Runs a visit to the house: it picks the house, shows its room, and serves the commands the home
 * computer's movie sends. Enter ties the movie to the news list through a listener that only
 * raises an atomic flag, and Update consumes the flag and rewrites the counts. The room shows at
 * once or after an intro cut-scene, depending on the mode the player comes from. Commands either
 * end the mode with a next mode id or act on the news entry the movie names. The movie handle can
 * stay null for several frames, so code that needs it tests it first.
 */
#include "modes/GMLiving.h"

#include <cstdlib>

#include "flash/FlashFormatters.h"
#include "flash/FlashNewsLayout.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GameModeNames.h"
#include "p2p/CP2PGameService.h"
#include "player/CPlayerData.h"
#include "player/CPlayerRecord.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysTime.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/PendingArrival.h"

namespace {

CPlayerNewsList& NewsList() { return *GetPlayerDataService().GetPlayer()->GetNewsList(); }
const char* Language() { return GetPlayerDataService().GetLanguage(); }

// A copy of the n-th news the player is shown, taken under the player-data mutex the news are added
// under.
CPlayerNews CopyShownNews(int32_t n) {
    qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
    const CPlayerNewsList& list = NewsList();
    // GetShown turns a position among the shown news into an index of records. The two numberings
    // must not be mixed.
    return list.records[list.GetShown(n, Language())];
}

// Without an application the result is -1, which ComesFromFrontEnd counts as coming from the front
// end.
int32_t PreviousModeId() {
    const GApplication* app = GetApplication();
    return app ? app->previousModeId : -1;
}

// Dividing by a million gives milliseconds, so the counter is read as nanoseconds. The cast keeps
// the low 32 bits, and the value wraps after about 49.7 days.
uint32_t ClockMilliseconds() { return static_cast<uint32_t>(qvSysReadCounter() / 1000000); }

// The player-data service's event time stamp goes far into the past, under its lock.
void ResetEventTimeStamp() {
    GServicePlayerData& data = GetPlayerDataService();
    qvSysOptionalLock lock(data.GetMutex());
    // The stamp and its flag change under one lock, so a reader holding the same mutex sees both
    // or neither.
    data.timeStamp = kServiceTimeStampReset;
    data.timeStampFlag = 1;
}

}  // namespace

GMLiving::GMLiving() {
    AddManagerLast(&logos);
    AddManagerLast(&collection);
    collection.LinkTo(&collectionLink);
    houseIndex = ChooseHouse();
    // The house has to be current before Init runs, because Init derives the room's bank name from
    // the current spot.
    CSpotTable::SetCurrentIndex(houseIndex);
    if (const CSpot* house = CSpotTable::GetRecord(houseIndex)) {
        CPlayerData& player = *GetPlayerDataService().GetPlayer();
        player.GetPlayerRecord()->SetHouse(*player.GetGarage(), house->id);  // kept only when owned
    }
    const uint32_t now = ClockMilliseconds();
    // The tick is set back by the whole wait, so the wait counts as over: at 100000 ms it becomes
    // 60000. Up to 40000 ms it is held at 0, since the unsigned subtraction would wrap to a huge
    // tick.
    GetP2PGameService().lastRefreshTick = now > kLivingRefreshWaitMs ? now - kLivingRefreshWaitMs : 0;
}

// The listener is a member while the list belongs to the player data, so a mode destroyed without
// Leave must still take its pointer out of the list.
GMLiving::~GMLiving() { NewsList().RemoveListener(&newsListener); }

int32_t GMLiving::ChooseHouse() {
    const CSpot* current = CSpotTable::GetCurrent();
    if (current && current->type == kSpotHouse) {
        return CSpotTable::GetCurrentIndex();
    }
    const uint64_t home = GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetHouse();
    // Id 0 means no home is recorded. It gives -1, as does an id the table does not know, and both
    // go on to the fallback house.
    const int32_t homeIndex = home != 0 ? CSpotTable::FindIndex(home) : -1;
    if (homeIndex >= 0) {
        return homeIndex;
    }
    int32_t index = -1;
    CSpotTable::FindNth(kSpotHouse, kLivingFallbackHouseSubType, 0, &index);
    return index;
}

bool GMLiving::ComesFromFrontEnd(int32_t previousMode) {
    return previousMode <= 0 || previousMode == GAME_MODE_LOGIN || previousMode == GAME_MODE_INTRO_DEMO;
}

// ---- lifecycle ----

void GMLiving::Init() {
    GMBase::Init();
    char bankName[kSCBankNameSize] = {};
    // The mode id is passed explicitly, so the name gets the letter of LIVING whatever mode the
    // application reports at this moment.
    const bool named = FindInteriorBankName(bankName, sizeof bankName, kLivingModeId);
    living.LoadBank(named ? bankName : nullptr);
    ClearPictures(NewsList());
}

void GMLiving::Enter() {
    GMInterior::Enter();
    EnterHome();
    enterTime = ClockMilliseconds();
    entered = true;
    rankingsOpen = false;
    ResetEventTimeStamp();
    GetPlayerDataService().GetPlayer()->GetAchievements()->Update(kAchvEventsAll);
}

// The movie plays the house's entrance, says where the player comes from and hears of every news
// added or removed from now on. The movie may still be loading at Enter: it is tried again each frame.
void GMLiving::EnterHome() {
    // Each visit passes this point until the movie is found once. Exit clears the flag for the
    // next visit.
    if (homeEntered) {
        return;
    }
    home = GetFlashService().GetPlayerByName(kLivingHomeMovie);
    if (!home) {
        return;
    }
    homeEntered = true;
    const int32_t previous = PreviousModeId();
    {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashGotoLabel(home, kLivingEnterLabel, "/", true);
        if (previous == GAME_MODE_GARAGE) {
            qvFlashSetVariableString(home, "/:WhereFrom", "garage");
        } else if (previous == GAME_MODE_DRESSING) {
            qvFlashSetVariableString(home, "/:WhereFrom", "avatar");
        }
    }
    NewsList().AddListener(&newsListener);
    // The flag is cleared after the listener is added and before the counts are written. News
    // arriving in between is either in these counts or raises the flag again; clearing it
    // afterwards could lose a change.
    newsChanged = false;
    UpdateNewsVars(home);
}

void GMLiving::Update(float dt, float t) {
    // From the garage or the dressing room, for example, the room shows here at once. From the
    // front end it waits for StartIntroOnce and the end of the intro.
    if (entered && !living.shown && !ComesFromFrontEnd(PreviousModeId())) {
        living.Show();
    }
    GMInterior::Update(dt, t);
    living.Update(dt);
    if (!homeEntered) {
        EnterHome();
    }
    // The movie is tested first, so a change noted while it is missing stays pending. The exchange
    // reads and clears in one step, before the counts are written, so a notification from another
    // thread is not lost.
    if (home && newsChanged.exchange(false)) {
        UpdateNewsVars(home);
    }
    StartIntroOnce();
}

// From the front end the house opens on its short intro, once the room and the island around it
// are there; the room shows when the intro ends.
void GMLiving::StartIntroOnce() {
    if (introStarted || living.scene.GetLoadState() != kSceneReady) {
        return;
    }
    const qvMathVec at = living.scene.GetSpotPosition();
    if (!GetWorldService().IsAreaLoaded(at, true, false)) {
        return;
    }
    // The decision is taken once per mode object, at the first update with both the room and the
    // area loaded, whether or not an intro follows.
    introStarted = true;
    // This local is the id of the recorded house and hides the member of the same name, which is
    // the movie's handle.
    const uint64_t home = GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetHouse();
    if (!CSpotTable::Find(home) || !ComesFromFrontEnd(PreviousModeId())) {
        return;
    }
    SCCinematic* intro = living.scene.GetBank().FindCinematic(kLivingIntroCinematic);
    if (!intro) {
        living.Show();  // a room without its intro opens at once
        return;
    }
    // The slot is filled before playback starts because OnCinematicEvent recognises the intro by
    // comparing against it. Without that match the room would not show at the end.
    SetCinematic(kInteriorSlotDerived, intro);
    intro->skippable = false;
    intro->listener = this;
    intro->PlayFrom(0);
    intro->flags &= ~kCinematicFlagHoldCamera;
}

void GMLiving::OnCinematicEvent(int32_t event, SCCinematic* cinematic) {
    // The slot is compared before the base class gets the event, so nothing the base does to the
    // slots can affect the test.
    if (event == kCinematicEventFinished && cinematic && cinematic == GetCinematic(kInteriorSlotDerived)) {
        living.Show();
    }
    GMInterior::OnCinematicEvent(event, cinematic);
}

void GMLiving::Leave() {
    living.Hide();
    NewsList().RemoveListener(&newsListener);
    GMInterior::Leave();
}

void GMLiving::Exit() {
    // The page goes first, so its pictures are hidden before the loop below zeroes them in the
    // records.
    CloseNewsPage();
    // The pictures belong to the page: the next visit loads them again.
    for (CPlayerNews& record : NewsList().records) {
        SetNewsPicture(record, 0, 0);
    }
    living.Hide();
    living.Unload();
    homeEntered = false;
    home = nullptr;
    GMBase::Exit();
}

// ---- the home computer's commands ----

void GMLiving::LeaveFor(int32_t next) {
    RequestQuit();
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(next);
    }
    if (home) {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashStop(home, "/");
    }
}

// The road is reached through the house's exit cut-scene, which the next free ride plays.
void GMLiving::RequestOutro() {
    // Must run before the mode ends, as it leaves the request in the shared pending arrival. That
    // record keeps a pointer into the spot table, not a copy.
    const CSpot* house = CSpotTable::GetRecord(houseIndex);
    if (!house || house->type != kSpotHouse) {
        return;
    }
    PendingArrival& arrival = GetPendingArrival();
    arrival.pending = true;
    arrival.kind = kArrivalFromSpot;
    arrival.spotId = house->id;
    arrival.spot = house;
}

int32_t GMLiving::NamedNewsIndex() const {
    if (!home) {
        return -1;
    }
    char text[kFlashTextSize] = {};
    {
        qvSysMutexLock lock(GetFlashService().flashLock);
        if (!qvFlashGetVariable(home, "/:num_news", text)) {
            return -1;
        }
    }
    // Text that is no number gives 0 and is refused. With five news shown, "3" gives index 2 and
    // "6" gives -1.
    const long n = strtol(text, nullptr, 10);
    qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
    return n >= 1 && n <= NewsList().CountShown(Language()) ? static_cast<int32_t>(n - 1) : -1;
}

void GMLiving::CloseNewsPage() {
    if (newsPageOpen) {
        HideNewsPictures();
    }
    newsPageOpen = false;
}

bool GMLiving::OnScreenCommand(uint32_t code) {
    switch (code) {
    case FlashCode4("gain"):
        modeFlags &= ~kLivingModeFlagGarage;
        LeaveFor(kLivingNextGarage);
        return true;
    case FlashCode4("avin"): LeaveFor(kLivingNextDressing); return true;
    case FlashCode4("gofr"):
        RequestOutro();
        LeaveFor(kLivingNextFreeRide);
        return true;
    case FlashCode4("liou"): LeaveFor(kLivingNextOut); return true;
    case FlashCode4("rsdm"):
        ResetEventTimeStamp();
        GetPlayerDataService().ApplyGamma();
        return true;
    default: break;
    }
    if (!home) {
        return false;  // the other commands read or write the movie
    }
    switch (code) {
    case FlashCode4("news"): {
        // The page counts as open even when the entry is not found, so the closing commands and
        // "vgcd" still work on it.
        newsPageOpen = true;
        const int32_t n = NamedNewsIndex();
        if (n < 0) {
            UpdateNewsVars(home);
            return true;
        }
        ShowNews(CopyShownNews(n), home);
        return true;
    }
    case FlashCode4("nehe"):
    case FlashCode4("newq"): CloseNewsPage(); return true;
    case FlashCode4("nede"): {
        const int32_t n = NamedNewsIndex();
        if (n >= 0) {
            qvSysOptionalLock lock(GetPlayerDataService().GetMutex());
            // RemoveNews takes the position among the shown news, like CopyShownNews. The listener
            // then has Update rewrite the counts.
            NewsList().RemoveNews(n, Language());
        }
        return true;
    }
    case FlashCode4("locs"): {
        const int32_t n = NamedNewsIndex();
        if (n >= 0) {
            ShowSpotLocation(CopyShownNews(n), home);
        }
        return true;
    }
    case FlashCode4("mahe"): {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashSetVariableString(home, kLivingMailsHelp, kLivingNoMailText);
        return true;
    }
    // The rankings state is only noted here. Returning false reports the command as not used, and
    // "raou" does the same.
    case FlashCode4("rain"): rankingsOpen = true; return false;
    case FlashCode4("raou"): rankingsOpen = false; return false;
    case FlashCode4("vgcd"): return newsPageOpen;
    default: return false;
    }
}
