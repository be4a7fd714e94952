// FREE RIDE in the running game on the sample island: the sound is heard from the view; the head-up
// display shows the player's car name for its two seconds, and its map switch follows the police's
// map-hidden byte of the player's car; the pause action (Esc, through the synthetic key events of SDL)
// opens the options' root menu "/options_root" over the frame's centre with the world paused behind it:
// the world stands still and the driving controls are off. The menu's "resume" (its choice 0 and
// "menu", as the movie sends them) lets the world run again. Esc again over the open menu asks whether
// to quit (GENERAL's yes/no box); "No" leaves the menu open, and its "resume" goes on. The window losing
// the focus (its messages through the window layer's queue) pauses, and the focus coming back goes on.
// While a fade of the screen runs, Esc neither pauses nor opens the menu. At the end the menu's "quit"
// and "Yes" end the program after the quit's countdown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "modes/GMWorld.h"
#include "modes/PC_Options.h"
#include "audio/GSAudio.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "cars/CarState.h"
#include "cars/VehicleDisplayModel.h"
#include "effects/GSPostFX.h"
#include "effects/GlowPauseEffect.h"
#include "effects/MngFade.h"
#include "flash/GServiceFlash.h"
#include "frame/GSTimer.h"
#include "frame/GService.h"
#include "frame/PauseFxSettings.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "input/InputSynthetic.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerData.h"
#include "player/GSDevice.h"
#include "player/GServicePlayerData.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "window/Window.h"
#include "world/CWorldPosTracker.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 1500;
constexpr int32_t kSettleUpdates = 60;       // the car lands on the road
constexpr int32_t kKeyEscape = 0x01;         // "MENU_PAUSE" on the keyboard
constexpr float kFadeSeconds = 30.0f;        // a fade that outlasts the watch
constexpr int32_t kPressUpdatesAtMost = 60;  // a pause not seen by then has failed
constexpr int32_t kGammaUpdates = 12;       // the gamma gauge's arrow held that long
constexpr int32_t kShowUpdates = 6;          // the movie plays its page and a frame presents it
constexpr int32_t kStillUpdates = 30;        // frames the paused world is watched for
constexpr int32_t kResumedUpdates = 30;
constexpr float kNameGone = 2.5f;            // seconds after which the car's name is gone
constexpr int32_t kMapHideFrame = 10;        // the police hide the map
constexpr int32_t kMapShowFrame = 20;        // and give it back
constexpr int32_t kMapSeenFrame = 30;
constexpr uint8_t kPanel[3] = {50, 70, 140};  // the root menu's item face at the centre, red green blue
constexpr int32_t kGreyUpdates = 4;          // frames the grading takes to show a changed saturation
constexpr int32_t kGreyWithin = 3;           // a grey pixel's channels differ by at most this
constexpr int32_t kProbeColumns = 16;
constexpr int32_t kProbeRows = 6;

std::string HudVar(const char* path) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle hud = flash.GetPlayerByName("HUD");
    if (!hud) {
        return "<no movie>";
    }
    qvSysMutexLock hold(flash.flashLock);
    char text[kFlashTextSize];
    return qvFlashGetVariable(hud, path, text) ? std::string(text) : std::string("<none>");
}

// The frame's centre pixel as presented, red green blue.
std::vector<uint8_t> CentrePixel() {
    PresentedFrame frame;
    if (!frame.Read()) {
        return {};
    }
    const uint8_t* p = frame.At(frame.width / 2, frame.height / 2);
    return {p[2], p[1], p[0]};
}

// Probes over the middle of the world below the horizon, clear of the head-up display's gauges and map
// (drawn over the finished picture): how many are coloured (channels further apart than kGreyWithin),
// -1 when the frame cannot be read.
int32_t ColouredProbes() {
    PresentedFrame frame;
    if (!frame.Read()) {
        return -1;
    }
    int32_t coloured = 0;
    for (int32_t row = 0; row < kProbeRows; ++row) {
        for (int32_t column = 0; column < kProbeColumns; ++column) {
            const int32_t x = frame.width / 4 + column * (frame.width / 2) / kProbeColumns;
            const int32_t y = frame.height * 9 / 20 + row * (frame.height / 4) / kProbeRows;
            const uint8_t* p = frame.At(x, y);
            const int32_t spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            coloured += spread > kGreyWithin ? 1 : 0;
        }
    }
    return coloured;
}

// The options movie's root menu shows.
bool RootShown() {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName("CONFIGPC");
    qvSysMutexLock hold(flash.flashLock);
    qvFlashClipHandle clip;
    return movie && qvFlashGetTarget(&clip, movie, "/options_root") && qvFlashClipGetFlag(clip, kFlashPropVisible) &&
           GetFlashService().IsMovieInStateByName("CONFIGPC", kFlashMaskHide);
}

std::string ConfigVar(const char* path) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName("CONFIGPC");
    if (!movie) {
        return "<no movie>";
    }
    qvSysMutexLock hold(flash.flashLock);
    char text[kFlashTextSize];
    return qvFlashGetVariable(movie, path, text) ? std::string(text) : std::string("<none>");
}

// A choice of the root menu, as its item sends it.
bool ChooseInRoot(int32_t choice) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName("CONFIGPC");
    if (!movie) {
        return false;
    }
    {
        qvSysMutexLock hold(flash.flashLock);
        qvFlashSetVariableInt(movie, "/options_root/cursor:choice", choice);
    }
    return GetPCOptions().OnCommand("menu", movie);
}

// A page of the options movie goes to its "open" label, as the root's item does.
bool OpenConfigPage(const char* page) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName("CONFIGPC");
    if (!movie) {
        return false;
    }
    qvSysMutexLock hold(flash.flashLock);
    qvFlashGotoLabel(movie, "open", page, true);
    return true;
}

bool ConfigClipShown(const char* path) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName("CONFIGPC");
    qvSysMutexLock hold(flash.flashLock);
    qvFlashClipHandle clip;
    return movie && qvFlashGetTarget(&clip, movie, path) && qvFlashClipGetFlag(clip, kFlashPropVisible);
}

// A command of the options movie, as its buttons send them; the gauge buttons name their gauge first.
bool ConfigCommand(const char* command) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName("CONFIGPC");
    if (!movie) {
        return false;
    }
    if (strcmp(command, "gams") == 0) {
        qvSysMutexLock hold(flash.flashLock);
        qvFlashSetVariableString(movie, "/:WhatGauge", "/menus/gamma");
    }
    return GetPCOptions().OnCommand(command, movie);
}

// The page's way back: it closes and the root shows again.
void ClosePageBack() {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName("CONFIGPC");
    if (!movie) {
        return;
    }
    {
        qvSysMutexLock hold(flash.flashLock);
        qvFlashGotoLabel(movie, "close", "/menus", true);
    }
    GetPCOptions().OnCommand("opou", movie);
}

std::vector<int32_t>& GammaLevelsSet() {
    static std::vector<int32_t> levels;
    return levels;
}

// The question GENERAL's box asks, once the box is open: answered as its button does.
bool AnswerBox(bool yes) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle general = flash.GetPlayerByName("GENERAL");
    if (!general || flash.popup.state != kPopupOpen) {
        return false;
    }
    flash.OnCommand(yes ? "avye" : "avno", general);
    qvSysMutexLock hold(flash.flashLock);
    qvFlashGotoLabel(general, "out", "/avert", true);
    return true;
}

bool QuitAsked() {
    const FlashPopup& popup = GetFlashService().popup;
    return popup.listener == &GetPCOptions() && popup.context == kOptionsActionQuit &&
           popup.textId == kOptionsQuitText && popup.state != kPopupNone;
}

CGlowPauseEffect* PauseGlow() {
    return static_cast<CGlowPauseEffect*>(GetPostFXService().GetEffect(kPfxGlowPause));
}

// The pause glow's modulation weight of the glow, frame by frame through a fade, and the real time run.
struct GlowFadeWatch {
    void Watch(float frameTime) {
        CGlowPauseEffect* glow = PauseGlow();
        if (!glow || !GetPostFXService().IsEffectEnabled(kPfxGlowPause)) {
            return;
        }
        elapsed += frameTime;
        const float coeff1 = glow->modulationPass->GetParam(kGlowModCoeff1);
        if (!coeff1s.empty()) {
            rising = rising && coeff1 >= coeff1s.back();
            falling = falling && coeff1 <= coeff1s.back();
        }
        coeff1s.push_back(coeff1);
        if (glow->fadeFinished && !finishedSeen) {
            finishedSeen = true;
            coeff1AtFinish = coeff1;
        }
    }

    float elapsed = 0.0f;
    std::vector<float> coeff1s;
    bool rising = true;
    bool falling = true;
    bool finishedSeen = false;
    float coeff1AtFinish = -1.0f;
};

bool IsPanel(const std::vector<uint8_t>& rgb) {
    if (rgb.size() != 3) {
        return false;
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (std::abs(int32_t{rgb[i]} - int32_t{kPanel[i]}) > 8) {
            return false;
        }
    }
    return true;
}

qvMathVec CarPosition(const CarState& car) {
    qvSysMutexLock hold(GetPhysicsService().lock);
    const qvMathVec o = CWorldPosTracker::GetOrigin();
    const qvMathVec& p = car.phys.motionMatrix.row[3];
    return qvMathVec{p.x + o.x, p.y + o.y, p.z + o.z, 1.0f};
}

float Distance(const qvMathVec& a, const qvMathVec& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class PauseWatchingService : public GService {
public:
    enum Phase {
        kSettle, kGrey, kPress, kShown, kStill, kOptionsPage, kGammaMoves, kGammaCancelled, kGammaCommitted,
        kResumed, kNameTimedOut,
        kEscTapPauses, kEscAsksQuit, kNoToQuit, kEscTapResumes, kFocusLostPauses, kFocusBackResumes,
        kFadeHoldsPause, kQuitAsked, kQuitCounts, kDone
    };

    const char* GetName() override { return "Test : Free ride pause"; }

    void Update(float dt, float) override {
        ++updates;
        GMWorld* mode = GetCurrentWorldMode();
        CarState* car = GMWorld::PlayerCar();
        if (mode && car) {
            Advance(*mode, *car, dt);
        }
        if (phase == kQuitCounts && GetApplication() && GetApplication()->quit) {
            quitByMenu = true;
            Next(kDone);
        }
        if (phase == kDone || updates >= kUpdatesAtMost) {
            InputSyntheticKey(kKeyEscape, false);
            GameModeSetQuitRequested(true);
        }
    }

    void Advance(GMWorld& mode, CarState& car, float dt) {
        const int32_t since = updates - phaseStart;
        switch (phase) {
        case kSettle:
            // The name shows for two seconds of game time: on a loaded machine a frame counts up to a
            // second, so it is looked for in every frame from the car's first.
            if (nameAtStart.empty()) {
                nameAtStart = HudVar("/:CarName");
            }
            if (carFrames++ == 2) {
                TakeConfig(mode, car);
            }
            WatchMapSwitch(car);
            if (carFrames >= kSettleUpdates) {
                {
                    qvSysMutexLock hold(GetPhysicsService().lock);
                    const qvAudioListener& listener = GetAudioService().GetListener();
                    const CCameraBase& view = GetCameraService().MainCamera;
                    listenerFromEye = Distance(listener.position, view.Eye);
                    listenerFrontLength = std::sqrt(listener.front.x * listener.front.x +
                                                    listener.front.y * listener.front.y +
                                                    listener.front.z * listener.front.z);
                }
                drivingCentre = CentrePixel();
                GSPostFX& effects = GetPostFXService();
                renderingMode = GetRenderService().renderingMode;
                gradingOn = effects.IsEffectEnabled(kPfxDesaturate);
                hdriOn = effects.IsEffectEnabled(kPfxHdri);
                colouredBefore = ColouredProbes();
                mode.effectFactor = 0.0f;  // no saturation left: the world's picture turns grey
                Next(kGrey);
            }
            break;
        case kGrey:
            if (since >= kGreyUpdates) {
                colouredWhenGrey = ColouredProbes();
                mode.effectFactor = 1.0f;
                InputSyntheticKey(kKeyEscape, true);
                Next(kPress);
            }
            break;
        case kPress:
            if (mode.paused) {
                fadeIn.Watch(GetTimer().frameTime);
            }
            if (mode.paused || since >= kPressUpdatesAtMost) {
                pauseSeen = mode.paused;
                InputSyntheticKey(kKeyEscape, false);
                Next(kShown);
            }
            break;
        case kShown:
            fadeIn.Watch(GetTimer().frameTime);
            if (since >= kShowUpdates) {
                pausedCentre = CentrePixel();
                rootShown = RootShown();
                resumeItem = ConfigVar("/options_root:isReco");
                quitItem = ConfigVar("/options_root:isQuit");
                glowWhilePaused = GetPostFXService().IsEffectEnabled(kPfxGlowPause);
                menuShown = mode.menuShown;
                timeScale = GetTimer().currentScale;
                controlsBlocked = GetDeviceService().controlsBlocked;
                pausedAt = CarPosition(car);
                Next(kStill);
            }
            break;
        case kStill:
            if (fadeIn.elapsed < g_pauseFxSettings.fadeInDelay + 1.0f) {
                fadeIn.Watch(GetTimer().frameTime);
            }
            if (since >= kStillUpdates) {
                if (auto* glow = PauseGlow()) {
                    glowCoeff1 = glow->modulationPass->GetParam(kGlowModCoeff1);
                }
                stillMoved = Distance(CarPosition(car), pausedAt);
                stillPaused = mode.paused;  // a second press, or holding on, changes nothing
                // The menu's "Options": its page opens over the paused world.
                gammaStored = GetPlayerDataService().options.gamma;
                GetPCOptions().optionsScreen.setGamma = [](int32_t level) {
                    GammaLevelsSet().push_back(level);
                    qvRenderSetGamma(level);
                };
                optionsTaken = ChooseInRoot(3) && OpenConfigPage("/menus");
                Next(kOptionsPage);
            }
            break;
        case kOptionsPage:
            if (since >= kShowUpdates) {
                optionsPageShown = !RootShown() && ConfigClipShown("/menus/gamma") && mode.paused;
                gearShown = ConfigVar("/:WhatGear");
                GammaLevelsSet().clear();
                ConfigCommand("gams");
                Next(kGammaMoves);
            }
            break;
        case kGammaMoves:  // the right arrow held on the gamma gauge
            if (since < kGammaUpdates) {
                ConfigCommand("slid arwr");
            } else {
                gammaMoved = GetPCOptions().optionsScreen.gauges[kGaugeGamma].GetValue();
                gammaLevelsWhileMoving = GammaLevelsSet();
                gammaStoredWhileMoving = GetPlayerDataService().options.gamma;
                ConfigCommand("bkop");
                Next(kGammaCancelled);
            }
            break;
        case kGammaCancelled:
            if (since == 1) {
                gammaAfterCancel = GetPCOptions().optionsScreen.gauges[kGaugeGamma].GetValue();
                levelAfterCancel = GammaLevelsSet().empty() ? -1 : GammaLevelsSet().back();
                ConfigCommand("gams");
            } else if (since < kGammaUpdates) {
                ConfigCommand("slid arwl");
            } else {
                gammaCommitted = GetPCOptions().optionsScreen.gauges[kGaugeGamma].GetValue();
                ConfigCommand("chop");
                gammaStoredAfterCommit = GetPlayerDataService().options.gamma;
                GetPlayerDataService().options.gamma = gammaStored;  // the later checks see the usual picture
                GetPlayerDataService().ApplyGamma();
                GetPCOptions().optionsScreen.setGamma = qvRenderSetGamma;
                ClosePageBack();
                Next(kGammaCommitted);
            }
            break;
        case kGammaCommitted:
            if (since >= kShowUpdates) {
                rootAfterOptions = RootShown();
                // The menu's "resume".
                resumeTaken = ChooseInRoot(0);
                Next(kResumed);
            }
            break;
        case kResumed:
            fadeOut.Watch(GetTimer().frameTime);
            if (since >= kResumedUpdates) {
                resumedPaused = mode.paused;
                resumedScale = GetTimer().currentScale;
                resumedBlocked = GetDeviceService().controlsBlocked;
                resumedCentre = CentrePixel();
                rootAfterResume = RootShown();
                glowAfterResume = GetPostFXService().IsEffectEnabled(kPfxGlowPause);
                drivenSinceResume = 0.0f;
                Next(kNameTimedOut);
            }
            break;
        case kNameTimedOut:
            drivenSinceResume += dt;
            if (drivenSinceResume >= kNameGone) {
                nameLater = HudVar("/:CarName");
                TapEscape();
                Next(kEscTapPauses);
            }
            break;
        // Each change is waited for; the next step starts from it.
        case kEscTapPauses:
            if (mode.paused || since >= kPressUpdatesAtMost) {
                escTapPaused = mode.paused && RootShown();
                TapEscape();
                Next(kEscAsksQuit);
            }
            break;
        case kEscAsksQuit:
            if (QuitAsked() || since >= kPressUpdatesAtMost) {
                escAskedQuit = QuitAsked() && mode.paused;
                Next(kNoToQuit);
            }
            break;
        case kNoToQuit:
            if (AnswerBox(false) || since >= kPressUpdatesAtMost) {
                Next(kEscTapResumes);
            }
            break;
        case kEscTapResumes:
            if (!resumeChosen && GetPCOptions().request == kFrontEndNone && RootShown() &&
                GetFlashService().popup.state == kPopupNone) {
                noLeftMenuOpen = mode.paused;
                resumeChosen = ChooseInRoot(0);
            }
            if (!mode.paused || since >= kPressUpdatesAtMost) {
                escTapResumed = !mode.paused && !RootShown();
                WindowPostMessage(g_qvSys.window, kWindowMsgActivateApp, 0, 0);
                WindowPostMessage(g_qvSys.window, kWindowMsgKillFocus, 0, 0);
                Next(kFocusLostPauses);
            }
            break;
        case kFocusLostPauses:
            if (mode.paused || since >= kPressUpdatesAtMost) {
                focusLossPaused = mode.paused;
                WindowPostMessage(g_qvSys.window, kWindowMsgActivateApp, 1, 0);
                WindowPostMessage(g_qvSys.window, kWindowMsgSetFocus, 0, 0);
                Next(kFocusBackResumes);
            }
            break;
        case kFocusBackResumes:
            if (!mode.paused || since >= kPressUpdatesAtMost) {
                focusBackResumed = !mode.paused;
                // A fade of the screen runs: Esc does not pause meanwhile.
                if (MngFade* fade = MngFade::Current()) {
                    fade->flags = kMngFadeRunning;
                    fade->duration = kFadeSeconds;
                    fade->elapsed = 0.0f;
                }
                TapEscape();
                Next(kFadeHoldsPause);
            }
            break;
        case kFadeHoldsPause:
            pausedDuringFade = pausedDuringFade || mode.paused;
            rootDuringFade = rootDuringFade || GetPCOptions().rootOpen;
            if (since >= kPressUpdatesAtMost) {
                MngFade* fade = MngFade::Current();
                fadeStillRunning = fade && (fade->flags & kMngFadeRunning) != 0;
                if (fade) {
                    fade->flags = 0;  // the fade is over: the menu's quit ends the run
                }
                TapEscape();
                Next(kQuitAsked);
            }
            break;
        case kQuitAsked:
            if (!quitChosen && RootShown()) {
                quitChosen = ChooseInRoot(4);  // no fine: straight to the question
            }
            if (AnswerBox(true) || since >= kPressUpdatesAtMost) {
                Next(kQuitCounts);
            }
            break;
        case kQuitCounts:
            quitCountdown = std::max(quitCountdown, GetPCOptions().countdown);
            break;
        default: break;
        }
    }

    // The HUD's map switch as the car-state service writes it each frame from the player's car.
    void WatchMapSwitch(CarState& car) {
        if (carFrames == kMapHideFrame) {
            mapAtStart = HudVar("/:IsMapAvailable");
            car.infringement.SetMapHidden(1);
        } else if (carFrames == kMapShowFrame) {
            mapWhileHidden = HudVar("/:IsMapAvailable");
            car.infringement.SetMapHidden(0);
        } else if (carFrames == kMapSeenFrame) {
            mapShownAgain = HudVar("/:IsMapAvailable");
        }
    }

    // The configuration the car's model took from the current garage slot, beside what the mode expects.
    void TakeConfig(const GMWorld& mode, const CarState& car) {
        const VehicleDisplayModel* model = car.displayModel;
        if (!model) {
            return;
        }
        modelConfigApplied = model->configApplied;
        modelColour = model->configColour;
        modelValue = model->configValue;
        modelKind = model->configKind;
        expected = GMWorld::SlotConfig(GetPlayerDataService().GetCurrentCarSlot(), mode.carColour);
    }

    void Next(Phase p) {
        phase = p;
        phaseStart = updates;
    }

    // Esc down and up inside one frame.
    static void TapEscape() {
        InputSyntheticKey(kKeyEscape, true);
        InputSyntheticKey(kKeyEscape, false);
    }

    int32_t updates = 0;
    int32_t carFrames = 0;
    Phase phase = kSettle;
    int32_t phaseStart = 0;
    float listenerFromEye = -1.0f;
    float listenerFrontLength = 0.0f;
    std::string nameAtStart;
    std::string mapAtStart;
    std::string mapWhileHidden;
    std::string mapShownAgain;
    int32_t modelConfigApplied = -1;
    int32_t modelColour = -2;
    int32_t modelValue = -2;
    int32_t modelKind = -2;
    CarConfig expected;
    std::string nameLater;
    std::vector<uint8_t> drivingCentre;
    std::vector<uint8_t> pausedCentre;
    std::vector<uint8_t> resumedCentre;
    bool pauseSeen = false;
    bool menuShown = false;
    float timeScale = -1.0f;
    bool controlsBlocked = false;
    qvMathVec pausedAt{};
    float stillMoved = -1.0f;
    bool stillPaused = false;
    bool resumeTaken = false;
    bool optionsTaken = false;
    bool optionsPageShown = false;
    std::string gearShown;
    float gammaStored = -1.0f;
    float gammaMoved = -1.0f;
    std::vector<int32_t> gammaLevelsWhileMoving;
    float gammaStoredWhileMoving = -1.0f;
    float gammaAfterCancel = -1.0f;
    int32_t levelAfterCancel = -1;
    float gammaCommitted = -1.0f;
    float gammaStoredAfterCommit = -1.0f;
    bool rootAfterOptions = false;
    bool rootShown = false;
    bool rootAfterResume = true;
    std::string resumeItem;
    std::string quitItem;
    bool escAskedQuit = false;
    bool noLeftMenuOpen = false;
    bool resumeChosen = false;
    bool rootDuringFade = false;
    bool quitChosen = false;
    int32_t quitCountdown = -1;
    bool quitByMenu = false;
    bool resumedPaused = true;
    float resumedScale = -1.0f;
    bool resumedBlocked = true;
    float drivenSinceResume = 0.0f;
    bool escTapPaused = false;
    bool escTapResumed = false;
    bool focusLossPaused = false;
    bool focusBackResumed = false;
    bool pausedDuringFade = false;
    bool fadeStillRunning = false;
    int32_t renderingMode = -1;
    bool gradingOn = false;
    bool hdriOn = true;
    int32_t colouredBefore = -1;
    int32_t colouredWhenGrey = -1;
    bool glowWhilePaused = false;
    float glowCoeff1 = -1.0f;
    bool glowAfterResume = true;
    GlowFadeWatch fadeIn;
    GlowFadeWatch fadeOut;
};

class PauseGame : public GGameApplication {
public:
    PauseGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    PauseWatchingService watching;
};

// Once in the plain rendering mode and once in the HDR mode the sample scripts choose.
class RunningFreeRidePauseTest : public SamplePictureFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            AllowHdr();
        }
        SamplePictureFixture::SetUp();
    }
};

TEST_P(RunningFreeRidePauseTest, EscapeOpensThePauseMenuAndTheMenusResumeDrivesOn) {
    const bool hdr = GetParam();
    PauseGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    GetPlayerDataService().GetPlayer()->ResetAll();
    GetDeviceService().controlsBlocked = false;
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const PauseWatchingService& s = game.watching;
    ASSERT_EQ(s.phase, PauseWatchingService::kDone) << "the run ended in phase " << s.phase;

    // The car's brand and model show when it comes on the road, and go after two seconds.
    EXPECT_NE(s.nameAtStart, "") << "no car name was shown";
    EXPECT_NE(s.nameAtStart, "<none>");
    EXPECT_EQ(s.nameLater, "");

    // The map is available on the road, not while the police hide it, and again once they give it back.
    EXPECT_EQ(s.mapAtStart, "1");
    EXPECT_EQ(s.mapWhileHidden, "0");
    EXPECT_EQ(s.mapShownAgain, "1");

    // The car on the road wears the current garage slot's configuration.
    EXPECT_TRUE(s.expected.IsValid()) << "the current garage slot is used";
    EXPECT_EQ(s.modelConfigApplied, 1) << "the slot's configuration was not applied to the car's model";
    EXPECT_EQ(s.modelColour, s.expected.colourIndex);
    EXPECT_EQ(s.modelValue, s.expected.value);
    EXPECT_EQ(s.modelKind, s.expected.afterMarketKind);

    // The sound is heard from the view.
    EXPECT_GE(s.listenerFromEye, 0.0f);
    EXPECT_LT(s.listenerFromEye, 0.01f) << "the listener is not at the view's eye";
    EXPECT_NEAR(s.listenerFrontLength, 1.0f, 1e-3f);

    // FREE RIDE grades the finished picture, outside HDR mode through PFX_DESATURE, in it through the tone
    // map of PFX_HDRI (the mode's FXHDRI_GAMEMODE flag): with no saturation it comes out grey.
    EXPECT_EQ(s.renderingMode, hdr ? 1 : 0);
    EXPECT_EQ(s.gradingOn, !hdr) << "PFX_DESATURE";
    EXPECT_EQ(s.hdriOn, hdr) << "PFX_HDRI";
    // (The HDR picture of the sample's night start is bright: its glow whitens much of the road and grass.)
    EXPECT_GT(s.colouredBefore, kProbeColumns) << "the island shows no colour at the default saturation";
    EXPECT_EQ(s.colouredWhenGrey, 0) << "coloured pixels remain with the saturation at 0";

    // Outside HDR mode the pause glow shows while paused, at full glow, and is off again once the game has
    // run on; in HDR mode the pause leaves it off.
    if (hdr) {
        EXPECT_FALSE(s.glowWhilePaused);
    } else {
        EXPECT_TRUE(s.glowWhilePaused);
        EXPECT_FLOAT_EQ(s.glowCoeff1, g_pauseFxSettings.modCoeff1) << "the glow had not reached its full value";
        // It fades in: its weight grows frame by frame to full glow.
        ASSERT_FALSE(s.fadeIn.coeff1s.empty()) << "the glow was not on in the pause's first frames";
        EXPECT_TRUE(s.fadeIn.rising) << "the glow did not grow frame by frame";
        EXPECT_FLOAT_EQ(s.fadeIn.coeff1s.back(), g_pauseFxSettings.modCoeff1);
        // Leaving the pause fades it back out: it weakens frame by frame and ends at no glow with the
        // fade-finished flag set.
        EXPECT_TRUE(s.fadeOut.falling) << "the glow did not weaken frame by frame";
        EXPECT_TRUE(s.fadeOut.finishedSeen) << "the fade-out ended without its fade-finished flag";
        EXPECT_EQ(s.fadeOut.coeff1AtFinish, 0.0f);
    }
    EXPECT_FALSE(s.glowAfterResume);

    // Esc opens the root menu and pauses: the world stands still, the controls are off and the menu covers
    // the centre; resume and quit are offered.
    EXPECT_TRUE(s.rootShown) << "Esc did not open the options' root menu";
    EXPECT_EQ(s.resumeItem, "1");
    EXPECT_EQ(s.quitItem, "1");
    ASSERT_TRUE(s.pauseSeen) << "Esc did not pause FREE RIDE";
    EXPECT_TRUE(s.menuShown);
    EXPECT_EQ(s.timeScale, 0.0f);
    EXPECT_TRUE(s.controlsBlocked);
    ASSERT_EQ(s.drivingCentre.size(), 3u) << "the presented frame could not be read";
    EXPECT_FALSE(IsPanel(s.drivingCentre)) << "the panel shows while driving";
    EXPECT_TRUE(IsPanel(s.pausedCentre)) << "the root menu does not show: " << int{s.pausedCentre[0]} << " "
                                         << int{s.pausedCentre[1]} << " " << int{s.pausedCentre[2]};
    EXPECT_LT(s.stillMoved, 0.01f) << "the car moved while paused";
    EXPECT_TRUE(s.stillPaused);

    // "Options" opens its page over the paused world; the gamma gauge sets the ramp while it moves,
    // "bkop" sets the stored gamma back, "chop" stores the gauge's; the page's way back shows the root.
    EXPECT_TRUE(s.optionsTaken);
    EXPECT_TRUE(s.optionsPageShown) << "the options page did not replace the root menu";
    EXPECT_NE(s.gearShown, "<none>");
    EXPECT_GT(s.gammaMoved, s.gammaStored) << "the gamma gauge did not move";
    ASSERT_FALSE(s.gammaLevelsWhileMoving.empty()) << "moving the gamma gauge did not set the ramp";
    EXPECT_EQ(s.gammaLevelsWhileMoving.back(), GammaLevelOf(s.gammaMoved));
    EXPECT_FLOAT_EQ(s.gammaStoredWhileMoving, s.gammaStored) << "moving stored the gamma";
    EXPECT_FLOAT_EQ(s.gammaAfterCancel, s.gammaStored);
    EXPECT_EQ(s.levelAfterCancel, GammaLevelOf(s.gammaStored));
    EXPECT_LT(s.gammaCommitted, s.gammaStored);
    EXPECT_FLOAT_EQ(s.gammaStoredAfterCommit, s.gammaCommitted);
    EXPECT_TRUE(s.rootAfterOptions);

    // The menu's "resume" resumes the driving: time runs, the controls are back and the menu is gone.
    EXPECT_TRUE(s.resumeTaken);
    EXPECT_FALSE(s.rootAfterResume);
    EXPECT_FALSE(s.resumedPaused);
    EXPECT_EQ(s.resumedScale, 1.0f);
    EXPECT_FALSE(s.resumedBlocked);
    EXPECT_FALSE(IsPanel(s.resumedCentre));

    // Esc tapped pauses under the menu; the next tap asks to quit, "No" leaves the menu and the pause, and
    // its "resume" goes on; a focus loss pauses and the focus coming back goes on.
    EXPECT_TRUE(s.escTapPaused) << "an Esc tapped inside one frame did not pause under the menu";
    EXPECT_TRUE(s.escAskedQuit) << "Esc over the open menu did not ask to quit";
    EXPECT_TRUE(s.noLeftMenuOpen) << "\"No\" did not leave the menu over the paused world";
    EXPECT_TRUE(s.resumeChosen);
    EXPECT_TRUE(s.escTapResumed) << "the menu's resume did not leave the pause";
    EXPECT_TRUE(s.focusLossPaused) << "the focus loss did not pause";
    EXPECT_TRUE(s.focusBackResumed) << "the focus coming back did not leave the pause";
    EXPECT_TRUE(s.fadeStillRunning) << "the fade ended before the watch did";
    EXPECT_FALSE(s.pausedDuringFade) << "Esc paused while the screen's fade ran";
    EXPECT_FALSE(s.rootDuringFade) << "Esc opened the menu while the screen's fade ran";

    // The menu's quit, confirmed, counts down 20 frames and ends the program.
    EXPECT_TRUE(s.quitChosen);
    // (The watch runs after the service, whose first step has already counted one frame.)
    EXPECT_GE(s.quitCountdown, kOptionsQuitFrames - 1);
    EXPECT_LE(s.quitCountdown, kOptionsQuitFrames);
    EXPECT_TRUE(s.quitByMenu) << "the confirmed quit did not end the program";
}

INSTANTIATE_TEST_SUITE_P(Modes, RunningFreeRidePauseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Hdr" : "Plain"; });

}  // namespace
