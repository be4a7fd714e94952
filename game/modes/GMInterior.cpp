/*
 * Carries the behaviour shared by the modes derived from it: weather, post effects, cut-scenes,
 * screen commands, the map request and control of the player's vehicle. Cut-scenes sit in slots
 * ranked derived, intro, loop; PlayIntroCinematic fills the last two, Update starts and skips
 * them, and OnCinematicEvent moves on when one finishes. The mode hands its own address to the
 * weather, Flash and cut-scene objects, so the destructor has to withdraw it. Enter resets
 * startFrame, so a derived mode sets its own value after calling it.
 */
#include "modes/GMInterior.h"

#include <cmath>
#include <cstdio>

#include "ai/GS_AI.h"
#include "camera/CameraTransitionRequest.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/GServiceCarState.h"
#include "data/GSFile.h"
#include "effects/GSPostFX.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysTime.h"
#include "scenaric/GServiceScenaric.h"
#include "world/CSpot.h"

namespace {

constexpr int32_t kInteriorFreeRideModeId = 1;
constexpr int32_t kInteriorShopModeId = 4;
constexpr int32_t kInteriorGarageModeId = 10;
constexpr int32_t kInteriorLivingModeId = 11;
constexpr int32_t kInteriorDefaultWeatherMode = 0;
constexpr int32_t kShopViewOutsideA = 1;
constexpr int32_t kShopViewOutsideB = 2;
constexpr int32_t kMoviesLayer = 1;
constexpr int32_t kMovieHideReason = 1;  // the interior cut-scenes' own reason bit
constexpr int32_t kPadConfigAlternate2 = 4;
// Cut-scene fade times are in milliseconds, while MngFade durations are in seconds.
constexpr float kMillisecondsToSeconds = 0.001f;

// Not owned: the constructor stores the newest mode here and the destructor clears it.
GMInterior* g_currentManagedMode = nullptr;
uint32_t g_programUpdates = 0;  // every managed mode's updates since the program started
// Read by Enter only, so a change takes effect when a mode is next entered.
bool g_realTimeOfDay = false;

// Gives 0 when there is no application, which callers then treat like a real mode id.
int32_t ApplicationModeId() {
    const GApplication* app = GetApplication();
    return app ? app->currentModeId : 0;
}

int32_t TutorialStep() { return GetScenaricService().tutorialState; }

// The first cut-scene of the bank among the names, in order.
SCCinematic* FindFirst(const SCBank& bank, std::initializer_list<const char*> names) {
    // The order of the names is their priority: a later name is tried only when the earlier ones
    // are missing from the bank.
    for (const char* name : names) {
        if (SCCinematic* found = bank.FindCinematic(name)) {
            return found;
        }
    }
    return nullptr;
}

void SetMovieVariable(qvFlashHandle movie, const char* path, int32_t value) {
    if (movie) {
        qvFlashSetVariableInt(movie, path, value);
    }
}

}  // namespace

GMInterior* GetCurrentManagedMode() { return g_currentManagedMode; }

// Returns a reference, so callers can switch the setting as well as read it.
bool& InteriorRealTimeOfDay() { return g_realTimeOfDay; }

// ---- the mode's Flash screen ----

void GMInteriorScreen::Update(float dt, float t) {
    Flash::Update(dt, t);
    CCameraBase* transition = CameraTransitionCamera();
    // A requested map waits while the transition camera is the current one. With no transition
    // camera it opens at once.
    if (!mapRequested || (transition && GetCameraService().GetCurrentCamera() == transition)) {
        return;
    }
    // Cleared before the switch so that one request causes one mode change.
    mapRequested = false;
    if (GameMode* running = GetCurrentGameMode()) {
        running->quitRequested = true;
        running->transitionFlags = 0;
    }
    if (GApplication* app = GetApplication()) {
        app->SetNextGameMode(kInteriorMapModeId);  // refused while switching is locked
    }
}

bool GMInteriorScreen::OnScreenCommand(const char* command, qvFlashHandle) {
    return mode ? mode->OnScreenCommandText(command) : false;
}

void GMInteriorScreen::OnFirstUpdate() {
    if (mode) {
        mode->OnScreenFirstUpdate();
    }
}

// ---- construction ----

GMInterior::GMInterior() : rental(ApplicationModeId()) {
    // The managers are members of this object, registered by address in the array's order. A new
    // manager member has to be listed here to be registered.
    MngBase* const managers[] = {&cinematics, &panel,      &screen,           &shadow, &zones,
                                 &actors,     &dollarItems, &music,           &fade,   &localize,
                                 &showCaseCarControl, &rental, &counter, &debugOverlay};
    for (MngBase* manager : managers) {
        AddManagerLast(manager);
    }
    g_currentManagedMode = this;
    scenaricDebug.showZones = scenaricDebug.showActors = scenaricDebug.showPaths = false;
    // The Flash service keeps a single callback, so constructing another mode replaces this one.
    GetFlashService().layerLoadedCallback = this;
}

// The player's car's physics vehicle, null when the player has no car.
static qvPhysVehicle* InteriorPlayerVehicle() {
    GServiceCarState* cars = GetCarStateServicePtr();
    CarState* car = cars ? cars->GetPlayerCarState() : nullptr;
    return car ? car->GetPhysVehicle() : nullptr;
}

// Withdraws the pointers to this mode that other objects may still hold. The callback, the
// cut-scene listeners and the global are cleared only if they still name this mode, because a
// newer mode may have been constructed before this one is destroyed.
GMInterior::~GMInterior() {
    GServiceFlash& flash = GetFlashService();
    if (flash.layerLoadedCallback == this) {
        flash.layerLoadedCallback = nullptr;
    }
    // Exit removes the listener too; this call covers a mode that is destroyed without Exit.
    GetWeatherService().RemoveListener(this);
    for (SCCinematic* cinematic : slots) {
        if (cinematic && cinematic->listener == this) {
            cinematic->listener = nullptr;
        }
    }
    if (g_currentManagedMode == this) {
        g_currentManagedMode = nullptr;
    }
    ReleaseParkingController();
}

// ---- lifecycle ----

void GMInterior::Init() {
    GetWeatherService().AddListener(this);
    // A mode that sets keepAI before Init leaves the traffic as it was.
    if (!keepAI) {
        GetAIService().EnableAI(0, kAiTrafficStopped);
    }
    startFrame = 0;
}

void GMInterior::Enter() {
    const int32_t modeId = ApplicationModeId();
    GSWeather& weather = GetWeatherService();
    // Mode ids double as weather slots; an id outside the range leaves the current weather alone.
    if (modeId >= 0 && modeId < kInteriorWeatherModes) {
        weather.SetWeatherDescBySlot(modeId);
    }
    if (g_realTimeOfDay) {
        // The online clock offset joins the real clock once the online game service keeps one.
        const auto clock = static_cast<uint32_t>(qvSysReadCounter() / 1000000);
        weather.SetDayTime(RealTimeOfDay(clock, weather.timeScale), true);
    }
    GSPostFX& effects = GetPostFXService();
    effects.SelectWorldEffects(modeId);
    effects.GradeFromWeather(effectFactor);
    // Entering a mode other than these five arms the auto-save, provided that both the player
    // data's own switch and IsSavingEnabled allow it.
    if (modeId != 1 && modeId != 2 && modeId != 5 && modeId != 9 && modeId != 16) {
        GServicePlayerData& data = GetPlayerDataService();
        if (data.autoSaveEnabled && data.IsSavingEnabled()) {
            data.autoSaveState = kAutoSaveArmed;
        }
    }
    startFrame = 0;
}

void GMInterior::Update(float, float) {
    // A pause stops only the effect grading; the counter, the cut-scenes and the weather below
    // still run.
    if (!IsPaused()) {
        GetPostFXService().GradeFromWeather(effectFactor);
    }
    // Stops at the maximum instead of wrapping to 0, which would make later modes wait through the
    // warm-up again.
    if (g_programUpdates < UINT32_MAX) {
        ++g_programUpdates;
    }
    if (g_programUpdates >= kInteriorWarmUpUpdates) {
        warmedUp = true;
    }
    // The warm-up flag holds back starting cut-scenes, but not skipping them.
    if (!(transitionFlags & kTransitionWarmUp)) {
        StartCinematics();
    }
    SkipCinematics();
    // A one-shot request: the flag is cleared once the configuration has been selected again.
    if (weatherReapply) {
        SelectWeatherConfig();
        weatherReapply = false;
    }
}

void GMInterior::Leave() {
    GetPostFXService().LeaveWorldEffects();
    for (SCCinematic* cinematic : slots) {
        if (cinematic) {
            cinematic->Stop(true);
        }
    }
    // Counterpart of the Attach in ApplyFlashSettings.
    screen.statusVars.Detach();
}

void GMInterior::Exit() {
    GSWeather& weather = GetWeatherService();
    // A mode may have frozen the weather, so it is released before the default slot is selected
    // for whatever runs next.
    weather.frozen = false;
    weather.SetWeatherDescBySlot(kInteriorDefaultWeatherMode);
    weather.RemoveListener(this);
}

// ---- screen commands ----

bool GMInterior::OnScreenCommandText(const char* command) {
    // The tests run from left to right, so a short string is rejected at its terminator and
    // nothing behind it is read: "ca" stops at command[2].
    if (!command || !command[0] || !command[1] || !command[2] || !command[3]) {
        return false;
    }
    // Only the first four characters count. The casts to uint8_t keep a character above 0x7F from
    // being sign-extended into the other bytes.
    const uint32_t code = static_cast<uint32_t>(static_cast<uint8_t>(command[0])) << 24 |
                          static_cast<uint32_t>(static_cast<uint8_t>(command[1])) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(command[2])) << 8 |
                          static_cast<uint32_t>(static_cast<uint8_t>(command[3]));
    return OnScreenCommand(code);
}

// ---- cut-scenes ----

SCCinematic* GMInterior::GetCinematic(int32_t slot) const {
    return slot >= 0 && slot < kInteriorCinematicSlots ? slots[slot] : nullptr;
}

void GMInterior::ClearCinematic(int32_t slot) {
    // Clears the given slot and the ones after it, so slot 0 empties them all, while a negative
    // slot clears nothing. The cut-scenes are neither stopped nor told that their listener has
    // gone.
    for (int32_t i = slot; i >= 0 && i < kInteriorCinematicSlots; ++i) {
        slots[i] = nullptr;
    }
}

void GMInterior::SetCinematic(int32_t slot, SCCinematic* cinematic) {
    if (slot >= 0 && slot < kInteriorCinematicSlots) {
        slots[slot] = cinematic;
    }
}

// Prepares the intro and loop slots and the camera; StartCinematics does the playing later.
// Returns what the last StartCameraControl gave, or 0 when the scene, the bank or a loop is
// missing.
int32_t GMInterior::PlayIntroCinematic(void* interiorScene, SCBank* interiorBank) {
    if (!interiorScene || !interiorBank) {
        return 0;
    }
    // StartCinematics plays nothing until this is set.
    scene = interiorScene;
    slots[kInteriorSlotIntro] = nullptr;
    // A drive-in entered in a vehicle of the tested class has no intro; it is not told apart yet.
    SCCinematic* intro = nullptr;
    const int32_t step = TutorialStep();
    // The tutorial intro is wanted only while the tutorial is under way; if the bank lacks it, the
    // ordinary names below are tried.
    if (step != kInteriorTutorialIdle && step != kInteriorTutorialDone) {
        intro = interiorBank->FindCinematic("C_INTRO_TUTORIAL");
    }
    if (!intro) {
        intro = FindFirst(*interiorBank, {"C_INTRO_I", "C_INTRO_I_1", "C_INTRO_I_2", "C_INTRO"});
    }
    if (intro) {
        slots[kInteriorSlotIntro] = intro;
        intro->flags &= ~kCinematicFlagHoldCamera;
        intro->StartCameraControl(nullptr);
    }
    SCCinematic* loop = FindFirst(*interiorBank, {"C_INT_L", "C_INTERIOR_L", "C_LIVING"});
    if (!loop) {
        return 0;
    }
    slots[kInteriorSlotLoop] = loop;
    loop->flags &= ~kCinematicFlagHoldCamera;
    // With an intro, the loop is passed to the intro's camera control; alone, it takes control
    // itself.
    if (intro) {
        return intro->StartCameraControl(loop);
    }
    return loop->StartCameraControl(nullptr);
}

void GMInterior::PlaySlot(SCCinematic* cinematic, int32_t frame, bool hideMovies) {
    // Set before playing, so that events raised from the start already reach this mode.
    cinematic->listener = this;
    cinematic->PlayFrom(frame);
    GetFlashService().SetMovieState(kMoviesLayer, kFlashMaskHide, kMovieHideReason, hideMovies);
}

// The slots are ranked by being filled, not by being ready: a derived cut-scene that is not yet
// available holds back the intro and the loop, and a waiting intro holds back the loop.
void GMInterior::StartCinematics() {
    if (!weatherApplied) {
        // A derived cut-scene plays under the free ride weather; OnCinematicEvent selects the
        // mode's own weather when it finishes.
        if (slots[kInteriorSlotDerived]) {
            GetWeatherService().SetWeatherDescBySlot(kInteriorFreeRideModeId);
        } else {
            SelectWeatherConfig();
        }
        weatherApplied = true;
    }
    if (!scene) {
        return;
    }
    SCCinematic* derived = slots[kInteriorSlotDerived];
    SCCinematic* intro = slots[kInteriorSlotIntro];
    SCCinematic* loop = slots[kInteriorSlotLoop];
    if (derived) {
        if (derived->IsAvailable()) {
            // Read back as milliseconds when the cut-scene is about to end.
            derived->fadeTime = kInteriorSlotFadeTime;
            PlaySlot(derived, 0, true);
        }
    } else if (intro) {
        if (intro->IsAvailable()) {
            PlaySlot(intro, startFrame, true);
            SelectWeatherConfig();
            // The configuration has just been selected, so Update need not do it again.
            weatherReapply = false;
        }
    } else if (loop && loop->IsAvailable()) {
        // The loop is the background of the usable screen, so the movies are shown, unlike during
        // the other two.
        PlaySlot(loop, startFrame, false);
    }
}

void GMInterior::SkipCinematics() {
    FlashMenuInput input;
    GetFlashService().ReadMenuInput(input);
    if (!input.keys[kMenuValidate].wentDown && !input.keys[kMenuBack].wentDown) {
        return;
    }
    SCCinematic* derived = slots[kInteriorSlotDerived];
    if (derived && derived->IsPlaying() && derived->skippable) {
        // Before the threshold only the skipped mark is set. Past it, the event starts the closing
        // fade, and FinishIntroFade then stops the cut-scene, so there is no Stop here.
        if (derived->elapsed > derived->skipThreshold && derived->listener) {
            derived->listener->OnCinematicEvent(kCinematicEventAboutToEnd, derived);
        }
        derived->skipped = true;
        // One key press skips one cut-scene; the intro is not looked at as well.
        return;
    }
    SCCinematic* intro = slots[kInteriorSlotIntro];
    if (intro && intro->IsPlaying() && intro->skippable) {
        if (intro->elapsed > intro->skipThreshold && intro->listener) {
            intro->listener->OnCinematicEvent(kCinematicEventAboutToEnd, intro);
        }
        intro->skipped = true;
        // The intro has no closing fade in OnCinematicEvent, so it is stopped directly.
        intro->Stop(false);
    }
}

void GMInterior::OnCinematicEvent(int32_t event, SCCinematic* cinematic) {
    // The null test matters: without it an event with no cut-scene would match an empty slot.
    const bool derived = cinematic && cinematic == slots[kInteriorSlotDerived];
    MngFade* currentFade = MngFade::Current();
    switch (event) {
        case kCinematicEventFinished:
            if (derived) {
                // Emptying the slot lets StartCinematics go on to the intro or the loop. The
                // movies are not shown again here; that is left to the loop's PlaySlot or the end
                // of the intro.
                slots[kInteriorSlotDerived] = nullptr;
                SelectWeatherConfig();
            } else if (cinematic && cinematic == slots[kInteriorSlotIntro]) {
                slots[kInteriorSlotIntro] = nullptr;
                SCCinematic* loop = slots[kInteriorSlotLoop];
                // The loop is started within the same event instead of waiting for the next
                // update.
                if (loop && !loop->IsPlaying()) {
                    loop->listener = this;
                    loop->PlayFrom(startFrame);
                                }
                GetFlashService().SetMovieState(kMoviesLayer, kFlashMaskHide, kMovieHideReason, false);
            }
            break;
        case kCinematicEventStarted:
            if (derived && currentFade) {
                currentFade->Reset();
            }
            break;
        case kCinematicEventAboutToEnd:
            // A fade already running is left alone, so a second event, such as one sent by a skip,
            // cannot restart it.
            if (derived && currentFade && !(currentFade->flags & kMngFadeRunning)) {
                currentFade->flags &= ~kMngFadeIn;
                // A fadeTime of 500 gives 0.5 seconds. This first half runs with kMngFadeIn clear;
                // its end calls FinishIntroFade, which starts the second half with the bit set.
                currentFade->duration = cinematic->fadeTime * kMillisecondsToSeconds;
                currentFade->SetEndCallback(&GMInterior::FinishIntroFade, this,
                                            static_cast<int32_t>(cinematic->fadeTime));
                currentFade->flags = (currentFade->flags | kMngFadeRunning) & ~kMngFadeHold;
                currentFade->elapsed = 0.0f;
            }
            break;
        default:
            break;
    }
}

// End callback of the fade set up in OnCinematicEvent; object is the mode passed to SetEndCallback
// there, and milliseconds is the same fade time, so both halves last equally long.
void GMInterior::FinishIntroFade(void* object, int32_t milliseconds) {
    auto* mode = static_cast<GMInterior*>(object);
    if (MngFade* currentFade = MngFade::Current()) {
        currentFade->duration = static_cast<float>(milliseconds) * kMillisecondsToSeconds;
        currentFade->flags = (currentFade->flags | kMngFadeRunning | kMngFadeIn) & ~kMngFadeHold;
        // Removed so that the end of the second half does not come back here.
        currentFade->SetEndCallback(nullptr, nullptr, 0);
    }
    // The slot may have been emptied while the fade ran, when the cut-scene finished by itself.
    if (mode && mode->slots[kInteriorSlotDerived]) {
        mode->slots[kInteriorSlotDerived]->Stop(true);
    }
}

// ---- weather ----

void GMInterior::SelectWeatherConfig() {
    GSWeather& weather = GetWeatherService();
    // A configuration name set on the mode wins over the slot of its mode id. With neither a name
    // nor an id in range, the weather stays unchanged.
    if (weatherConfigName[0]) {
        weather.SetWeatherDesc(weatherConfigName);
        return;
    }
    const int32_t modeId = ApplicationModeId();
    if (modeId >= 0 && modeId < kInteriorWeatherModes) {
        weather.SetWeatherDescBySlot(modeId);
    }
}

// Scales the clock, wraps it to one day and splits it into fields. A wrapped value of 45296500 is
// 45296.5 seconds: 12 hours, then 2096.5 seconds left make 34 minutes and 56.5 seconds.
CDayTime GMInterior::RealTimeOfDay(uint32_t clockMilliseconds, float dayTimeScale) {
    const double scaled = static_cast<double>(clockMilliseconds) * static_cast<double>(dayTimeScale);
    // A zero, negative, infinite or NaN product becomes 0, which is midnight. Working in double
    // keeps whole milliseconds that a float would round away at this size.
    const double wrapped = scaled > 0.0 && std::isfinite(scaled)
                               ? std::fmod(std::trunc(scaled), static_cast<double>(kInteriorDayMilliseconds))
                               : 0.0;
    const double seconds = wrapped / 1000.0;
    const auto hours = static_cast<float>(std::floor(seconds / 3600.0));
    const auto minutes = static_cast<float>(std::floor(std::fmod(seconds, 3600.0) / 60.0));
    const auto rest = static_cast<float>(std::fmod(seconds, 60.0));
    CDayTime time;
    time.SetHours(hours);  // each field outside its range becomes 0
    time.SetMinutes(minutes);
    time.SetSeconds(rest);
    return time;
}

uint32_t GMInterior::ProgramUpdateCount() { return g_programUpdates; }

// Modes that have already set warmedUp keep it; only later ones wait again.
void GMInterior::ResetProgramUpdateCount() { g_programUpdates = 0; }

// ---- scene queries ----

bool GMInterior::IsIndoorSceneOf(int32_t modeId, int32_t shopViewState, bool derivedCinematicPlaying) {
    switch (modeId) {
        case 3:
        case 13:
        case 14:
        case 16:
        case 17:
        case 21:
        case 22:
            return true;
        case kInteriorShopModeId:
            // The shop counts as indoors except in its two outside views.
            return shopViewState != kShopViewOutsideA && shopViewState != kShopViewOutsideB;
        case kInteriorGarageModeId:
        case kInteriorLivingModeId:
            // While the derived cut-scene plays, the garage and the living room do not count as
            // indoors.
            return !derivedCinematicPlaying;
        default:
            return false;
    }
}

bool GMInterior::IsIndoorScene() const {
    const SCCinematic* derived = slots[kInteriorSlotDerived];
    // Uses the mode's own id, not the application's current one, so the answer does not change
    // while modes are being switched.
    return IsIndoorSceneOf(ownModeId, GetShopViewState(), derived && derived->IsPlaying());
}

char GMInterior::InteriorBankLetter(int32_t modeId) {
    switch (modeId) {
        case kInteriorGarageModeId:
            return 'G';
        case kInteriorLivingModeId:
            return 'L';
        default:
            return 'I';
    }
}

// Builds the path of the current spot's interior bank. True means that a spot was found, not that
// the file exists; a path longer than size is cut.
bool GMInterior::FindInteriorBankName(char* out, size_t size, int32_t modeId) {
    const CSpot* spot = CSpotTable::GetCurrent();
    if (!spot || !out || size == 0) {
        return false;
    }
    char name[kSpotNameSize + 1] = {};
    snprintf(name, sizeof name, "%s", spot->bankName);
    // Only the first letter depends on the mode: a bank called "Ixyz" becomes "Gxyz" for the
    // garage and "Lxyz" for the living room. A modeId of -1 stands for the application's current
    // mode.
    name[0] = InteriorBankLetter(modeId == -1 ? ApplicationModeId() : modeId);
    // Nothing is put between the data root and "Interior", so the root has to bring its own
    // separator.
    snprintf(out, size, "%sInterior/%s.bnk", GetFileService().GetDataRoot(), name);
    return true;
}

// ---- the map ----

void GMInterior::RequestMap() {
    // Only asks for the map: GMInteriorScreen::Update changes the mode once the camera transition
    // requested below is no longer current.
    screen.mapRequested = true;
    CameraTransitionRequest& request = GetCameraTransitionRequest();
    request.kind = kInteriorMapTransitionKind;
    request.from = 0;
    request.to = 1;
    request.duration = kInteriorMapTransitionSeconds;
    request.pending = true;
}

// ---- the player's vehicle ----

// The physics step runs the controllers under the physics lock: the swap happens under it.
void GMInterior::HookPlayerVehicle() {
    qvPhysVehicle* vehicle = InteriorPlayerVehicle();
    if (!vehicle) {
        savedController = nullptr;
        return;
    }
    qvSysMutexLock hold(GetPhysicsService().lock);
    // Hooking twice must not save the parking controller as the car's own, or the original would
    // be lost and could not be given back.
    if (vehicle->primaryController != &parkingController) {
        savedController = vehicle->primaryController;
    }
    // Carries the phase over from the replaced controller; without one the parking controller
    // keeps its own.
    parkingController.phase = savedController ? savedController->phase : parkingController.phase;
    vehicle->primaryController = &parkingController;
}

// The parking controller goes with the mode: a car it still holds gets its own controller back.
void GMInterior::ReleaseParkingController() {
    qvPhysVehicle* vehicle = InteriorPlayerVehicle();
    // Unlike UnhookPlayerVehicle, this restores even a null controller: parkingController is a
    // member and must not stay in the vehicle after the mode is destroyed.
    if (vehicle && vehicle->primaryController == &parkingController) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        vehicle->primaryController = savedController;
    }
    savedController = nullptr;
}

void GMInterior::UnhookPlayerVehicle() {
    qvPhysVehicle* vehicle = InteriorPlayerVehicle();
    if (vehicle && savedController) {
        qvSysMutexLock hold(GetPhysicsService().lock);
        // A controller that something else has installed in the meantime is left in place.
        if (vehicle->primaryController == &parkingController) {
            vehicle->primaryController = savedController;
        }
    }
    savedController = nullptr;
}

// ---- the screens' settings ----

void GMInterior::ApplyFlashSettings() {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetMoviePlayer(0, kMoviesLayer);
    // Without a movie the values are skipped, yet the localization is still initialised and the
    // settings count as applied.
    if (movie) {
        screen.statusVars.Attach(movie);
        GServicePlayerData& data = GetPlayerDataService();
        MngAchievements& achievements = *data.GetPlayer()->GetAchievements();
        // A reward still pending keeps its menu locked.
        auto unlocked = [&achievements](uint64_t id) { return !achievements.IsRewardPending(id); };
        // Any unit setting other than imperial is shown as metric.
        SetMovieVariable(movie, "/:state_Metric", data.options.units != kUnitsImperial ? 1 : 0);
        SetMovieVariable(movie, "/:state_Demo", 0);
        // The "GENERAL" movie may be absent; SetMovieVariable ignores a null handle.
        SetMovieVariable(flash.GetPlayerByNameOnLayer("GENERAL", 0), "/:state_Demo", 0);
        SetMovieVariable(movie, "/:Unlock_Chrono", unlocked(kInteriorUnlockChrono) ? 1 : 0);
        SetMovieVariable(movie, "/:Unlock_Snapshot", unlocked(kInteriorUnlockSnapshot) ? 1 : 0);
        SetMovieVariable(movie, "/:Unlock_GME", unlocked(kInteriorUnlockEditor) ? 1 : 0);
        SetMovieVariable(movie, "/:IsAltKeyboard", 0);
        SetMovieVariable(movie, "/:IsAlternateButton", data.options.padConfig == kPadConfigAlternate ? 1 : 0);
        SetMovieVariable(movie, "/:IsAlternateButton2", data.options.padConfig == kPadConfigAlternate2 ? 1 : 0);
        // The movie counts levels from 1, so level 0 is written as 1.
        SetMovieVariable(movie, "/:player_level", achievements.GetLevel() + 1);
        SetMovieVariable(movie, "/:state_Cha", 0);
    }
    localize.Init();
    flashSettingsApplied = true;
}
