/*
 * Runs a Flash screen of the game: Init loads the layer of the current mode, Update drives the
 * registered widgets, OnCommand answers the texts sent by the movie, and Exit takes the layer
 * down. A command starts with a four-letter code, with its argument from the sixth character on.
 * It goes to the derived screen first, then to the chat popup and the statistics pages, and last
 * to a table of shared codes for gauges, sounds, mode changes and the map. A small adapter lets
 * the database write its texts into a movie. Direct movie calls here hold the Flash service's
 * lock.
 */
#include "flash/Flash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/AiCopMng.h"
#include "audio/FlashSounds.h"
#include "camera/CCameraGPS.h"
#include "camera/GpsMapView.h"
#include "data/GServiceDatabase.h"
#include "flash/FlashGauge.h"
#include "flash/GMLoginPC.h"
#include "flash/MngFlashCounter.h"
#include "flash/MngFlashLocalize.h"
#include "frame/FrontEndOptions.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "flash/MngChatPopup.h"
#include "frame/ModeFlags.h"
#include "player/GServicePlayerData.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/GSTutorial.h"

namespace {
// The buffer in ParseDigits is one longer, for the terminator.
constexpr int32_t kParseDigitsRoom = 31;
constexpr int32_t kMapDisableReason = 1;
// The kind goes into the map request. OpenMap also picks the view from it.
constexpr int32_t kMapKindFreeRide = 2, kMapKindEditor = 6, kMapKindInstant = 8;

// Gives 0 when there is no application, so callers can compare modes without a test of their own.
int32_t CurrentMode() { return GetApplication() ? GetApplication()->currentModeId : 0; }

// The current mode leaves and the application runs `next` after it.
void LeaveFor(int32_t next) {
    // Mode and application are tested separately: the next mode is set even when no mode is
    // running that could be asked to quit.
    if (GameMode* mode = GetCurrentGameMode()) {
        mode->RequestQuit();
    }
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(next);
    }
}

void GaugesLabel(const char* label) {
    GServiceFlash& flash = GetFlashService();
    // Does nothing while no "GAUGES" movie is found, so gauge commands are harmless on screens
    // without gauges.
    if (qvFlashHandle gauges = flash.GetPlayerByName("GAUGES")) {
        qvSysMutexLock lock(flash.flashLock);
        qvFlashGotoLabel(gauges, label, "/", true);
    }
}

// The database's lookups write into a movie through the player API under the "Flash" mutex.
class PlayerDatabaseMovie : public GDatabaseMovie {
public:
    // Leaves value untouched and returns false when the variable is missing. A variable that
    // exists but does not start with a number gives 0 and true.
    bool GetInt(const char* variable, int32_t& value) override {
        char text[kFlashTextSize] = {};
        qvSysMutexLock lock(GetFlashService().flashLock);
        if (!qvFlashGetVariable(player, variable, text)) {
            return false;
        }
        value = static_cast<int32_t>(strtol(text, nullptr, 10));
        return true;
    }
    void SetText(const char* variable, const char* text) override {
        qvSysMutexLock lock(GetFlashService().flashLock);
        // Set by reference, so the text must stay in memory as long as the movie may show it.
        qvFlashSetVariableStringRef(player, variable, text);
    }
    bool HasVariable(const char* variable) override {
        char text[kFlashTextSize] = {};
        qvSysMutexLock lock(GetFlashService().flashLock);
        // There is no separate test for existence: the variable is read and its text dropped.
        return qvFlashGetVariable(player, variable, text);
    }
    void MarkVariable(const char* variable) override {
        qvSysMutexLock lock(GetFlashService().flashLock);
        qvFlashSetVariableString(player, variable, "xxXXxx");
    }
    qvFlashHandle player = nullptr;
};
}  // namespace

// All callers share one adapter, and each call with a movie points it at that movie. Use the
// result before asking for the next one: after a call for movie B, a pointer obtained for movie A
// writes into B.
GDatabaseMovie* FlashDatabaseMovie(qvFlashHandle player) {
    static PlayerDatabaseMovie movie;
    if (!player) {
        return nullptr;
    }
    movie.player = player;
    return &movie;
}

// When no movie is found under the name the result is null, so callers have to test it.
GDatabaseMovie* FlashFindDatabaseMovie(const char* name) {
    return FlashDatabaseMovie(GetFlashService().GetPlayerByName(name));
}

bool FlashSetFormattedText(GDatabaseMovie& movie, const char* variable, const char* text) {
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    // The localiser needs the movie's handle, which only the adapter of this file carries. Any
    // other kind of GDatabaseMovie gives false, which tells the caller that the text was not set.
    auto* flashMovie = dynamic_cast<PlayerDatabaseMovie*>(&movie);
    if (!localize || !flashMovie || !flashMovie->player) {
        return false;
    }
    localize->SetVariableFormat(flashMovie->player, variable, text, kNoLocalizeArguments);
    return true;
}

Flash::~Flash() {
    GServiceFlash& flash = GetFlashService();
    // The callback points at a member of this object and would dangle after its destruction. Exit
    // clears it too; this covers a screen destroyed without Exit. A callback that belongs to
    // another screen is left alone.
    if (flash.layerLoadedCallback == &statusVars) {
        flash.layerLoadedCallback = nullptr;
    }
}

void Flash::Init() {
    GServiceFlash& flash = GetFlashService();
    // The first screen to come takes the callback, and one started on top of it does not take it
    // over. It is registered before the layer is pushed, so that it is in place when the layer has
    // loaded.
    if (!flash.layerLoadedCallback) {
        flash.layerLoadedCallback = &statusVars;
    }
    flash.PushLayer(CurrentMode(), &listener, asyncLoad);
}

void Flash::Exit() {
    // The statistics pages this screen opened lose its movie with it.
    CPlayerStats& stats = *GetPlayerDataService().GetPlayer()->GetStatistics();
    // Closes the pages only if they still show the movie this screen opened them with; another
    // movie may have taken them over since. This has to happen before the layer is popped at the
    // end.
    if (statisticsOpened && stats.screenMovie == statisticsOpened) {
        stats.CloseScreen();
    }
    statisticsOpened = nullptr;
    statusVars.Detach();
    GServiceFlash& flash = GetFlashService();
    if (flash.layerLoadedCallback == &statusVars) {
        flash.layerLoadedCallback = nullptr;
    }
    flash.PopModeLayer();
}

void Flash::Update(float dt, float t) {
    // The first-update hook runs once, before any widget gets its first update.
    if (!firstUpdateDone) {
        OnFirstUpdate();
        firstUpdateDone = true;
    }
    for (const WidgetSlot& slot : widgets) {
        if (slot.widget) {
            slot.widget->Update(dt, t);
        }
    }
}

void Flash::RegisterWidget(uint32_t code, CFlashWidget* widget) {
    // Takes the first free slot; a slot is free when its widget is null. If all are taken the
    // widget is not added and gets neither updates nor commands. The widget stays the caller's and
    // must be unregistered before it is destroyed.
    for (WidgetSlot& slot : widgets) {
        if (!slot.widget) {
            slot.widget = widget;
            slot.code = code;
            return;
        }
    }
}

void Flash::UnregisterWidgetCode(uint32_t code) {
    // Clears all slots with this code and does not stop at the first match.
    for (WidgetSlot& slot : widgets) {
        if (slot.widget && slot.code == code) {
            slot = {};
        }
    }
}

void Flash::UnregisterWidget(CFlashWidget* widget) {
    // One widget may be registered under several codes, so all its slots are cleared.
    for (WidgetSlot& slot : widgets) {
        if (slot.widget == widget) {
            slot = {};
        }
    }
}

// Expects the widget's own four-letter code at the start of the argument. In "widg abcd 12" the
// argument is "abcd 12", the widget registered as "abcd" is found and receives "12".
bool Flash::DispatchWidgetCommand(const char* argument, qvFlashHandle player) {
    if (!argument) {
        return false;
    }
    const uint32_t code = FlashCode(argument);
    // Looks at five characters at most. A shorter text yields an empty argument, as skipping five
    // characters would go past its terminator.
    const size_t length = strnlen(argument, 5);
    for (const WidgetSlot& slot : widgets) {
        if (slot.widget && slot.code == code) {
            // The first slot with the code answers, and its result is final: if the widget returns
            // false, no other slot is tried.
            return slot.widget->OnCommand(length >= 5 ? argument + 5 : "", player);
        }
    }
    return false;
}

bool Flash::IsBlueprintCommand(const char* command) {
    const uint32_t code = FlashCode(command);
    return code == FlashCode4("bpof") || code == FlashCode4("bpon");
}

// Keeps the digits and drops everything else, including signs, blanks and decimal points: "1 250"
// gives 1250, but "12.5" gives 125. Null or a text without digits gives 0, and digits after the
// 31st are ignored.
float Flash::ParseDigits(const char* text) {
    char digits[kParseDigitsRoom + 1] = {};
    int32_t n = 0;
    for (; text && *text && n < kParseDigitsRoom; ++text) {
        if (*text >= '0' && *text <= '9') {
            digits[n++] = *text;
        }
    }
    return n ? static_cast<float>(atof(digits)) : 0.0f;
}

bool Flash::OnCommand(const char* command, qvFlashHandle player) {
    if (!command) {
        return false;
    }
    // The derived screen comes first, so it can replace the meaning of a shared code by returning
    // true. True means handled and ends the search at each of these steps.
    if (OnScreenCommand(command, player)) {
        return true;
    }
    if (MngChatPopup* chat = ChatPopupInstance()) {
        if (chat->OnCommand(command)) {
            return true;
        }
    }
    if (OnStatisticsCommand(command, player)) {
        return true;
    }
    // The commands below depend on the application's current mode; those above also work without
    // an application.
    if (!GetApplication()) {
        return false;
    }
    const size_t length = strnlen(command, 5);
    const char* argument = length >= 5 ? command + 5 : "";
    const int32_t mode = CurrentMode();
    GameModeFlags& flags = GetGameModeFlags();
    // The police are asked only in these two modes. The test stands before InterceptMenuAction in
    // the conditions below, so the call is not made in other modes.
    const bool policeMode = mode == GAME_MODE_FREERIDE || mode == GAME_MODE_TESTCAR;
    switch (FlashCode(command)) {
    case FlashCode4("fain"): GaugesLabel("on"); return true;
    case FlashCode4("faou"): GaugesLabel("off"); return true;
    case FlashCode4("gaon"): GaugesLabel("on_stop"); return true;
    case FlashCode4("gaof"): GaugesLabel("off_stop"); return true;
    case FlashCode4("goma"):
    case FlashCode4("gogp"): {
        // A wanted player pays the police's fine first; the map opens once it is paid.
        const AiHeldAction toMap{[](void* owner) { static_cast<Flash*>(owner)->GoToMap(nullptr); }, this};
        // When the call returns true the action is held and runs later through toMap, so the map
        // must not be opened here as well.
        if (!(policeMode && GetAiCopMng().InterceptMenuAction(command, toMap))) {
            GoToMap(player);
        }
        return true;
    }
    case FlashCode4("goed"): {
        // The kind of map is worked out again when the held action runs, since the flag may have
        // changed by then. The action keeps a plain pointer to this screen, which must still exist
        // at that time.
        const AiHeldAction toEditor{[](void* owner) {
                                        const bool instant = GetGameModeFlags().instantChallenge;
                                        static_cast<Flash*>(owner)->OpenMap(instant ? kMapKindInstant : kMapKindEditor);
                                    },
                                    this};
        if (!(policeMode && GetAiCopMng().InterceptMenuAction(command, toEditor)) && mode != GAME_MODE_EDITOR) {
            OpenMap(flags.instantChallenge ? kMapKindInstant : kMapKindEditor);
        }
        return true;
    }
    case FlashCode4("gofr"):
        // Already being in free ride is not an error: nothing happens, but the command still
        // counts as handled.
        if (mode != GAME_MODE_FREERIDE) {
            flags.mapReturn = false;
            // From the login, the online login (when a user database is named) runs before free ride.
            GMLoginPC* login = mode == GAME_MODE_LOGIN ? GMLoginPC::GetCurrent() : nullptr;
            // If the login takes over it leads to free ride itself, so LeaveFor is skipped. In
            // other modes login is null and the change is immediate.
            if (!login || !login->LeaveThroughOnlineLogin(GAME_MODE_FREERIDE)) {
                LeaveFor(GAME_MODE_FREERIDE);
            }
        }
        return true;
    case FlashCode4("goav"):
        if (mode != GAME_MODE_AVATARSHOWCASE) {
            LeaveFor(GAME_MODE_AVATARSHOWCASE);
        }
        return true;
    case FlashCode4("goho"):
        // Mode 3 has no class: leaving for it would end the game with no mode to run.
        QV_LOG_WARN(g_gameLibrary, "Flash::OnCommand: \"goho\" asks for game mode 3, which does not exist");
        return true;
    case FlashCode4("gaug"): {
        MngFlashCounter* counter = FlashCounterInstance();
        return counter && counter->OnCommand(argument, player);
    }
    case FlashCode4("slid"): return FlashGauge::OnSlideCommand(argument);
    case FlashCode4("widg"): return DispatchWidgetCommand(argument, player);
    // Gets the whole command including its code, unlike the neighbouring handlers, which get the
    // argument alone.
    case FlashCode4("ento"): return GetOptionsService().OnDisplayTimeOut(command);
    case FlashCode4("sndp"): return GetFlashSounds().PlayFrontEndSound(argument, false);
    case FlashCode4("snds"): return GetFlashSounds().StopFrontEndSound(argument, 0.0f);
    case FlashCode4("moup"):
        // The money counter runs: the money still to be counted goes into the money, with its sound.
        GetPlayerDataService().GetPlayer()->GetPlayerRecord()->PlayMoneySound();
        return true;
    // Accepted with nothing to do. Returning true keeps it from counting as unknown.
    case FlashCode4("stre"): return true;
    case FlashCode4("sbdd"):
        // Fills the movie that sent the command with the texts of the menu table.
        if (GDatabaseMovie* movie = FlashDatabaseMovie(player)) {
            GetDatabaseService().PushTextsToMovie(*movie, 0, DB_MENUS);
        }
        MngFlashLocalize::PublishVersion();
        // The tutorial's texts are refreshed once for each time the flag is set, and later
        // requests for texts skip this.
        if (tutorialTextsPending) {
            GetTutorialService().RefreshMapTexts();
            GetTutorialService().RefreshMovieTexts(player);
            tutorialTextsPending = false;
        }
        return true;
    // The six codes from here on switch three display flags in pairs, the first code of a pair
    // setting the flag and the second clearing it.
    case FlashCode4("star"): flags.freeRideDisplay[0] = true; return true;
    case FlashCode4("stao"): flags.freeRideDisplay[0] = false; return true;
    case FlashCode4("honk"): flags.freeRideDisplay[1] = true; return true;
    case FlashCode4("hoof"): flags.freeRideDisplay[1] = false; return true;
    case FlashCode4("bcvi"): flags.freeRideDisplay[2] = true; return true;
    case FlashCode4("ftvi"): flags.freeRideDisplay[2] = false; return true;
    case FlashCode4("mske"): return true;
    default: return false;
    }
}

bool Flash::OnStatisticsCommand(const char* command, qvFlashHandle player) {
    CPlayerStats& stats = *GetPlayerDataService().GetPlayer()->GetStatistics();
    switch (FlashCode(command)) {
    case FlashCode4("stin"):
        // Remembers which movie opened the pages, so that Exit can tell whether they are still
        // this screen's to close.
        statisticsOpened = player;
        stats.OpenScreen(player);
        return true;
    case FlashCode4("stou"):
        // Forgotten on closing, so Exit does not close the pages a second time.
        statisticsOpened = nullptr;
        stats.CloseScreen();
        return true;
    case FlashCode4("nest"): stats.NextPage(); return true;
    case FlashCode4("prst"): stats.PreviousPage(); return true;
    default: return false;
    }
}

void Flash::GoToMap(qvFlashHandle player) {
    const int32_t mode = CurrentMode();
    // In free ride the map opens on top of the running mode, with the tutorial's map texts
    // refreshed first. From other modes the game changes to the map mode, and in the map mode
    // itself nothing happens.
    if (mode == GAME_MODE_FREERIDE) {
        GetTutorialService().RefreshMapTexts();
        OpenMap(kMapKindFreeRide);
    } else if (mode != GAME_MODE_MAP) {
        LeaveFor(GAME_MODE_MAP);
    }
}

void Flash::OpenMap(int32_t kind) {
    GameModeFlags& flags = GetGameModeFlags();
    // Refused while the tutorial locks the current mode or the map is locked. This comes before
    // any change, so a refused call leaves flags, movies and camera as they were.
    if (flags.tutorialLockMode == CurrentMode() || flags.mapLocked) {
        return;
    }
    flags.mapOpen = true;
    GServiceFlash& flash = GetFlashService();
    // Both movies are disabled under the same reason number, so the driving display does not
    // compete with the map.
    flash.SetMovieStateByName("HUD", kFlashMaskDisable, kMapDisableReason, false);
    flash.SetMovieStateByName("GAUGES", kFlashMaskDisable, kMapDisableReason, false);
    GpsMapRequest& gps = GetGpsMapRequest();
    // The count changes with each request, even when kind and view are the same as the last time.
    ++gps.count;
    gps.kind = kind;
    // The instant challenge has a view of its own; free ride and editor share the other. The
    // camera below is opened with the same number, so the two cannot differ.
    gps.view = kind == kMapKindInstant ? 5 : 2;
    gps.hasDrawCallback = true;
    OpenMapCamera(gps.view);
    GetFlashSounds().PlayFrontEndSound("ent_map", false);
    if (MngChatPopup* chat = ChatPopupInstance()) {
        chat->Close();
    }
}
