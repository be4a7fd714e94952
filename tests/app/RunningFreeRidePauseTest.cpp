// FREE RIDE in the running game on the sample island: the sound is heard from the view; the head-up
// display shows the player's car name for its two seconds, and its map switch follows the police's
// map-hidden byte of the player's car; the pause action (Esc, through the synthetic key events of SDL)
// opens the options' root menu "/options_root" over the frame's centre with the world paused behind it:
// the world stands still and the driving controls are off. Outside HDR mode the pause glow fades in
// meanwhile: around the picture's bright areas (the road's white lines) the world grows brighter frame
// by frame (the last of those pictures is kept in the build folder as "freeride_pause_glow.ppm"); it
// fades out again after the pause. The options' display page, clicked open from the options page, lists
// the display's modes; another size, clicked on its row and applied with its "Apply", resets the device
// and asks whether to keep it, and the general movie's count of the question's seconds running out puts
// the old size back and shows the page again, which its "Back" closes; the language page changes the game's language to French behind a fade. The menu's "resume" (its choice 0 and
// "menu", as the movie sends them) lets the world run again. Esc again over the open menu asks whether
// to quit (GENERAL's yes/no box); "No" leaves the menu open, and its "resume" goes on. The window losing
// the focus (its messages through the window layer's queue) pauses, and the focus coming back goes on.
// While a fade of the screen runs, Esc neither pauses nor opens the menu. At the end the menu's "quit"
// asks for the police fine the player owes (no more than the money held), and "Yes" to it and to the quit
// end the program after the quit's countdown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ai/AiCopMng.h"
#include "app/GGameApplication.h"
#include "modes/GMWorld.h"
#include "modes/PC_Options.h"
#include "audio/GSAudio.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "cars/CarInfringement.h"
#include "cars/CarPoliceSettings.h"
#include "cars/CarState.h"
#include "cars/VehicleDisplayModel.h"
#include "data/GServiceDatabase.h"
#include "effects/GSPostFX.h"
#include "effects/GlowPauseEffect.h"
#include "effects/MngFade.h"
#include "flash/FlashPopup.h"
#include "flash/GServiceFlash.h"
#include "frame/GSTimer.h"
#include "frame/GService.h"
#include "frame/PauseFxSettings.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "hud/DisplayModeList.h"
#include "hud/Options.h"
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

constexpr int32_t kUpdatesAtMost = 3000;
constexpr int32_t kSettleUpdates = 60;       // the car lands on the road
constexpr int32_t kKeyEscape = 0x01;         // "MENU_PAUSE" on the keyboard
constexpr float kFadeSeconds = 30.0f;        // a fade that outlasts the watch
constexpr int32_t kPressUpdatesAtMost = 60;  // a pause not seen by then has failed
constexpr int32_t kGammaUpdates = 12;       // the gamma gauge's arrow held that long
constexpr int32_t kShowUpdates = 6;          // the movie plays its page and a frame presents it
constexpr int32_t kStillUpdates = 30;        // frames the paused world is watched for, at least
constexpr int32_t kStillUpdatesAtMost = 300;
constexpr int32_t kResumedUpdates = 30;
constexpr float kNameGone = 2.5f;            // seconds after which the car's name is gone
constexpr int32_t kMapHideFrame = 10;        // the police hide the map
constexpr int32_t kMapShowFrame = 20;        // and give it back
constexpr int32_t kMapSeenFrame = 30;
constexpr uint8_t kPanel[3] = {50, 70, 140};  // the root menu's item face at the centre, red green blue
constexpr int32_t kGreyUpdates = 4;          // frames the grading takes to show a changed saturation
constexpr int32_t kGreyWithin = 3;           // a grey pixel's channels differ by at most this
constexpr int32_t kFineCollisions = 1;  // a fine below 2,000 at every level: half of it needs no grouping
constexpr uint32_t kOtherWidth = 800;        // the display page's other mode
constexpr uint32_t kOtherHeight = 600;
constexpr const char* kOtherResolution = "800x600";
constexpr int32_t kCountUpdatesAtMost = 1200;  // the general movie's count runs on its own clock
constexpr int32_t kProbeColumns = 16;
constexpr int32_t kProbeRows = 6;
// The pause glow's pictures: at most this many, from the pause's first frame until a few presented
// after the glow is full, one each time the glow has grown by another step of the fade (a fast machine
// presents many pictures in the fade, a slow one few). Its probes lie this close to a pixel bright
// enough to pass the glow's filter at full glow (Chebyshev distance in pixels), beside a wide bright
// area, are dark themselves, and keep clear of the menus' panels.
constexpr size_t kGlowPicturesAtMost = 40;
constexpr int32_t kGlowPicturesAfterFull = 3;
constexpr int32_t kGlowPictureSteps = static_cast<int32_t>(kGlowPicturesAtMost) - kGlowPicturesAfterFull - 1;
constexpr int32_t kGlowProbeNear = 2;
constexpr int32_t kGlowProbeFar = 5;
constexpr int32_t kGlowProbeDark = 128;
constexpr int32_t kGlowProbeBrightAround = 30;  // of the 11 x 11 pixels around a probe: beside a wide bright area
constexpr int32_t kPanelMargin = 6;
constexpr int32_t kMenusUpUpdates = 2;  // the glow's pictures start once the menus have come up
constexpr float kGlowTestThreshold = 0.8f;  // the glow's filter threshold at full glow during the test
constexpr float kGlowTestFadeIn = 4.0f;     // and its fade-in time, over some pictures of a slow machine
// Until the menus have come up the fade-in is held at its start (so long a fade that it stays at no
// glow): the first picture shows the world without the glow however long the frames before it took.
constexpr float kGlowHeldFadeIn = 1.0e6f;
// Of the probes' mean luminance from one picture to the next: early in the fade the filter still passes
// the dark pixels themselves, whose own share of the glow goes as the threshold rises past them.
constexpr float kGlowProbeNoise = 2.0f;
constexpr float kGlowBrightens = 2.0f;    // luminance levels the full glow adds to the probes at least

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

bool FineAsked() {
    const FlashPopup& popup = GetFlashService().popup;
    return popup.listener == &GetPCOptions() && popup.context == kOptionsActionFine && popup.state == kPopupOpen;
}

bool QuitAsked() {
    const FlashPopup& popup = GetFlashService().popup;
    return popup.listener == &GetPCOptions() && popup.context == kOptionsActionQuit &&
           popup.textId == kOptionsQuitText && popup.state != kPopupNone;
}

// The display page's question: keep the new mode?
bool KeepAsked() {
    const FlashPopup& popup = GetFlashService().popup;
    return popup.listener == &GetPCOptions().optionsScreen && popup.context == kDisplayPopupKeep &&
           popup.textId == kDisplayKeepText && popup.state != kPopupNone;
}

std::string GeneralVar(const char* path) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName("GENERAL");
    if (!movie) {
        return "<no movie>";
    }
    qvSysMutexLock hold(flash.flashLock);
    char text[kFlashTextSize];
    return qvFlashGetVariable(movie, path, text) ? std::string(text) : std::string("<none>");
}

void SetGeneralVar(const char* path, const char* value) {
    GServiceFlash& flash = GetFlashService();
    if (qvFlashHandle movie = flash.GetPlayerByName("GENERAL")) {
        qvSysMutexLock hold(flash.flashLock);
        qvFlashSetVariableString(movie, path, value);
    }
}

// The options page's display page shows its rows.
bool DisplayPageOpen() { return ConfigClipShown("/menus/ss_menus/choice/sur1"); }

// A player's click on a clip of the options movie: the pointer goes over the clip's middle, and the
// following updates press and release the left button there (the pointer's move is read by the frame
// after it was made).
class PageClicker {
public:
    void Start(const char* clipPath) {
        path = clipPath;
        step = 0;
    }
    // One step an update; true once the click is over and answered (or there is none).
    bool Step() {
        switch (step) {
        case 0:
            moved = MoveOver() && moved;
            break;
        case 1: InputSyntheticMouseButton(0, true); break;
        case 2: InputSyntheticMouseButton(0, false); break;
        case 3:
        case 4: break;  // the movie plays the button's actions and the game answers them
        default: return true;
        }
        ++step;
        return false;
    }
    bool moved = true;

private:
    bool MoveOver() {
        GServiceFlash& flash = GetFlashService();
        qvFlashHandle movie = flash.GetPlayerByName("CONFIGPC");
        qvFlashRect r{};
        {
            qvSysMutexLock hold(flash.flashLock);
            qvFlashClipHandle clip;
            if (!movie || !qvFlashGetTarget(&clip, movie, path.c_str())) {
                return false;
            }
            qvFlashClipGetRect(clip, kFlashPropScreenRect, &r);
        }
        int32_t w = 0, h = 0;
        WindowGetClientSize(g_qvSys.window, &w, &h);
        return w > 0 && h > 0 && r.width > 0.0f &&
               WindowMoveMouse(g_qvSys.window, static_cast<int32_t>((r.x + r.width / 2.0f) * static_cast<float>(w)),
                               static_cast<int32_t>((r.y + r.height / 2.0f) * static_cast<float>(h)));
    }

    std::string path;
    int32_t step = 5;
};

// The display page's modes, "WIDTHxHEIGHT@RATE" in the list's order.
std::vector<std::string> ListedModes(const DisplayModeList& list) {
    std::vector<std::string> listed;
    for (const DisplayResolution* r = list.head.next; r != &list.head; r = r->next) {
        for (const DisplayRate* f = r->rates.next; f != &r->rates; f = f->next) {
            listed.push_back(std::to_string(r->width) + "x" + std::to_string(r->height) + "@" + std::to_string(f->rate));
        }
    }
    return listed;
}

CGlowPauseEffect* PauseGlow() {
    return static_cast<CGlowPauseEffect*>(GetPostFXService().GetEffect(kPfxGlowPause));
}

// The pause glow's modulation weight of the glow, frame by frame through a fade.
struct GlowFadeWatch {
    void Watch() {
        CGlowPauseEffect* glow = PauseGlow();
        if (!glow || !GetPostFXService().IsEffectEnabled(kPfxGlowPause)) {
            return;
        }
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

    std::vector<float> coeff1s;
    bool rising = true;
    bool falling = true;
    bool finishedSeen = false;
    float coeff1AtFinish = -1.0f;
};

int32_t Luminance(const uint8_t* bgra) { return (bgra[2] * 54 + bgra[1] * 183 + bgra[0] * 19) / 256; }

// A clip's rectangle on the screen, in pixels; empty without the movie or the clip.
struct ScreenRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Holds(int32_t x, int32_t y) const {
        return x >= left - kPanelMargin && x < right + kPanelMargin && y >= top - kPanelMargin &&
               y < bottom + kPanelMargin;
    }
};
ScreenRect ClipOnScreen(const char* movieName, const char* path, int32_t width, int32_t height) {
    GServiceFlash& flash = GetFlashService();
    qvFlashHandle movie = flash.GetPlayerByName(movieName);
    qvSysMutexLock hold(flash.flashLock);
    qvFlashClipHandle clip;
    ScreenRect rect;
    if (movie && qvFlashGetTarget(&clip, movie, path)) {
        qvFlashRect r{};
        qvFlashClipGetRect(clip, kFlashPropScreenRect, &r);
        rect.left = static_cast<int32_t>(std::floor(r.x * width));
        rect.top = static_cast<int32_t>(std::floor(r.y * height));
        rect.right = static_cast<int32_t>(std::ceil((r.x + r.width) * width));
        rect.bottom = static_cast<int32_t>(std::ceil((r.y + r.height) * height));
    }
    return rect;
}

// The pictures presented while the pause glow fades in, and the menus' panels over them.
struct GlowPictures {
    // Another picture once the glow has grown by a step since the last one, until it has been full for a
    // few of them.
    void Take() {
        CGlowPauseEffect* glow = PauseGlow();
        if (!glow || !GetPostFXService().IsEffectEnabled(kPfxGlowPause) || frames.size() >= kGlowPicturesAtMost ||
            afterFull >= kGlowPicturesAfterFull) {
            return;
        }
        const float coeff1 = glow->modulationPass->GetParam(kGlowModCoeff1);
        const bool full = coeff1 >= g_pauseFxSettings.modCoeff1;
        const float step = g_pauseFxSettings.modCoeff1 / static_cast<float>(kGlowPictureSteps);
        PresentedFrame frame;
        if ((frames.empty() || full || coeff1 >= takenAt + step) && frame.Read()) {
            if (frames.empty()) {
                threshold = g_pauseFxSettings.lumThreshold;
            }
            frames.push_back(std::move(frame));
            takenAt = coeff1;
        }
        if (full) {
            ++afterFull;
        }
    }

    // The probes' mean luminance in each picture: dark pixels near the first picture's bright ones (as
    // bright as the glow's filter passes at full glow), off the panels.
    std::vector<float> ProbeMeans(int32_t* probeCount) const {
        *probeCount = 0;
        if (frames.empty()) {
            return {};
        }
        const PresentedFrame& first = frames.front();
        const int32_t bright = static_cast<int32_t>(std::ceil(threshold * 255.0f)) + 1;
        const auto isBright = [&](int32_t x, int32_t y) { return Luminance(first.At(x, y)) >= bright; };
        std::vector<std::pair<int32_t, int32_t>> probes;
        for (int32_t y = kGlowProbeFar; y < first.height - kGlowProbeFar; ++y) {
            for (int32_t x = kGlowProbeFar; x < first.width - kGlowProbeFar; ++x) {
                if (Luminance(first.At(x, y)) >= kGlowProbeDark ||
                    std::any_of(panels.begin(), panels.end(), [&](const ScreenRect& r) { return r.Holds(x, y); })) {
                    continue;
                }
                int32_t brightAround = 0;
                bool touching = false;
                for (int32_t dy = -kGlowProbeFar; dy <= kGlowProbeFar; ++dy) {
                    for (int32_t dx = -kGlowProbeFar; dx <= kGlowProbeFar; ++dx) {
                        if (isBright(x + dx, y + dy)) {
                            ++brightAround;
                            touching = touching || (std::abs(dx) < kGlowProbeNear && std::abs(dy) < kGlowProbeNear);
                        }
                    }
                }
                if (brightAround >= kGlowProbeBrightAround && !touching) {
                    probes.emplace_back(x, y);
                }
            }
        }
        *probeCount = static_cast<int32_t>(probes.size());
        std::vector<float> means;
        for (const PresentedFrame& frame : frames) {
            int64_t sum = 0;
            for (const auto& [x, y] : probes) {
                sum += Luminance(frame.At(x, y));
            }
            means.push_back(probes.empty() ? 0.0f : static_cast<float>(sum) / static_cast<float>(probes.size()));
        }
        return means;
    }

    std::vector<PresentedFrame> frames;
    std::vector<ScreenRect> panels;
    float threshold = 1.0f;  // the filter's at full glow
    float takenAt = 0.0f;    // the glow's weight when the last picture was taken
    int32_t afterFull = 0;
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
        kDisplayOpens, kDisplayListed, kDisplayStepped, kDisplayPage, kDisplayApplied, kDisplayCounted,
        kDisplayAsked, kDisplayReverted, kDisplayLeft, kLanguageChanges, kLanguageChanged,
        kResumed, kNameTimedOut,
        kEscTapPauses, kEscAsksQuit, kNoToQuit, kEscTapResumes, kFocusLostPauses, kFocusBackResumes,
        kFadeHoldsPause, kQuitAsked, kFinePaid, kQuitCounts, kDone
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
                // The sample's night island has nothing as bright as its glow threshold: for the pause
                // the road's white lines are made bright areas, and the fade lasts a few pictures.
                pauseFxKept = g_pauseFxSettings;
                g_pauseFxSettings.lumThreshold = kGlowTestThreshold;
                g_pauseFxSettings.fadeInDelay = kGlowHeldFadeIn;
                pauseFxChanged = true;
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
                fadeIn.Watch();
            }
            if (mode.paused || since >= kPressUpdatesAtMost) {
                pauseSeen = mode.paused;
                InputSyntheticKey(kKeyEscape, false);
                Next(kShown);
            }
            break;
        case kShown:
            fadeIn.Watch();
            if (since == kMenusUpUpdates) {
                // The fade-in runs its time from here, from where it was held (no glow yet).
                g_pauseFxSettings.fadeInDelay = kGlowTestFadeIn;
                GetPostFXService().pauseFade.remaining = kGlowTestFadeIn;
            }
            if (since >= kMenusUpUpdates) {
                fadeInPictures.Take();
            }
            if (since >= kShowUpdates) {
                for (const auto& [movie, path] : {std::pair{"CONFIGPC", "/options_root"}, std::pair{"HUD", "/menus"}}) {
                    fadeInPictures.panels.push_back(
                        ClipOnScreen(movie, path, GetRenderService().screenWidth, GetRenderService().screenHeight));
                }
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
            if (!fadeInOver) {
                fadeIn.Watch();
                fadeInOver = !GetPostFXService().pauseFade.running;
            }
            fadeInPictures.Take();
            // The watch lasts until the glow's fade-in has run (by real time: a slow frame counts whole).
            if (since >= kStillUpdates && (!GetPostFXService().pauseFade.running || since >= kStillUpdatesAtMost)) {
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
                ChooseInRoot(3);
                OpenConfigPage("/menus");
                widthBefore = GetRenderService().screenWidth;
                heightBefore = GetRenderService().screenHeight;
                Next(kDisplayOpens);
            }
            break;
        case kDisplayOpens:  // the options page's "Display" is clicked
            if (since == kShowUpdates) {
                clicker.Start("/menus/display");
            } else if (since > kShowUpdates && clicker.Step() && (DisplayPageOpen() || since >= kPressUpdatesAtMost)) {
                pageOpenedByClick = DisplayPageOpen();
                // The offscreen display offers its own size only, so the page is given another one beside
                // it, as a display with more modes lists them.
                Options& screen = GetPCOptions().optionsScreen;
                modesListed = ListedModes(screen.displayModes);
                resolutionShown = ConfigVar("/:resolution");
                screen.displayModes.Insert(kOtherWidth, kOtherHeight, screen.displayModes.CurrentRate());
                Next(kDisplayListed);
            }
            break;
        case kDisplayListed:  // the resolution row's right arrow, until the other size shows
            if (!clicker.Step()) {
                break;
            }
            if (ConfigVar("/:resolution") != kOtherResolution && resolutionClicks < 2) {
                ++resolutionClicks;
                clicker.Start("/menus/ss_menus/choice/sur1/next");
            } else {
                otherShown = ConfigVar("/:resolution");
                clicker.Start("/menus/ss_menus/choice/apply");
                Next(kDisplayStepped);
            }
            break;
        case kDisplayStepped:
            if (clicker.Step()) {
                Next(kDisplayPage);
            }
            break;
        case kDisplayPage:  // the device is reset at the options service's next update
            if (KeepAsked() || since >= kPressUpdatesAtMost) {
                widthApplied = GetRenderService().screenWidth;
                heightApplied = GetRenderService().screenHeight;
                keepAsked = KeepAsked();
                avertTimeOut = GeneralVar("/:IsAvertTimeOut");
                avertSeconds = GeneralVar("/:avert_time_out");
                appliedPaused = mode.paused;
                Next(kDisplayApplied);
            }
            break;
        case kDisplayApplied:
            // The general movie counts the question's seconds down by its own clock; once it has counted
            // one, the rest of the count is cut short to a second.
            if (GeneralVar("/:avert_time_out") == "9" || since >= kCountUpdatesAtMost) {
                secondCounted = GeneralVar("/:avert_time_out") == "9";
                framesAtNewSize = since;
                SetGeneralVar("/:avert_time_out", "1");
                Next(kDisplayCounted);
            }
            break;
        case kDisplayCounted:  // the movie's time-out ("ento") puts the old size back
            if (GetRenderService().screenWidth == widthBefore || since >= kCountUpdatesAtMost) {
                widthReverted = GetRenderService().screenWidth;
                heightReverted = GetRenderService().screenHeight;
                askedAfterTimeOut = KeepAsked();
                avertAfterTimeOut = GeneralVar("/:IsAvertTimeOut");
                Next(kDisplayAsked);
            }
            break;
        case kDisplayAsked:  // the page shows again over the mode in use
            if (DisplayPageOpen() && since >= kShowUpdates) {
                resolutionAfterRevert = ConfigVar("/:resolution");
                clicker.Start("/menus/ss_menus/choice/back");
                Next(kDisplayReverted);
            } else if (since >= kPressUpdatesAtMost) {
                Next(kDisplayReverted);
            }
            break;
        case kDisplayReverted:
            if (clicker.Step()) {
                pageAfterBack = DisplayPageOpen();
                Next(kDisplayLeft);
            }
            break;
        case kDisplayLeft:
            if (since >= kShowUpdates) {
                ClosePageBack();
                rootAfterDisplay = RootShown();
                // The language page: the next language is French, and taking it changes the game's.
                ChooseInRoot(3);
                OpenConfigPage("/menus");
                ConfigCommand("nelg");
                languageOffered = ConfigVar("/:NameTemp");
                ConfigCommand("chla");
                Next(kLanguageChanges);
            }
            break;
        case kLanguageChanges: {
            const int32_t state = GetPCOptions().optionsScreen.languageState;
            if (languageStates.empty() || languageStates.back() != state) {
                languageStates.push_back(state);
            }
            const MngFade* fade = MngFade::Current();
            fadeRanForLanguage = fadeRanForLanguage || (fade && (fade->flags & kMngFadeRunning) != 0);
            modeMoviesShownMeanwhile = modeMoviesShownMeanwhile ||
                                       (state != 0 && GetFlashService().AnyMovieInState(kWorldMovieLayer, kFlashMaskHide));
            if (state == 0 || since >= kStillUpdatesAtMost) {
                languageAfter = GetPlayerDataService().GetLanguage();
                languageMessage = GeneralVar("/:msg");
                languageShown = ConfigVar("/:WhatLanguage");
                modeMoviesShownAfter = GetFlashService().AnyMovieInState(kWorldMovieLayer, kFlashMaskHide);
                ClosePageBack();
                Next(kLanguageChanged);
            }
            break;
        }
        case kLanguageChanged:
            if (since >= kShowUpdates) {
                // The menu's "resume".
                resumeTaken = ChooseInRoot(0);
                Next(kResumed);
            }
            break;
        case kResumed:
            fadeOut.Watch();
            // The glow fades out by real time too: watched until it is off.
            if (since >= kResumedUpdates &&
                (!GetPostFXService().IsEffectEnabled(kPfxGlowPause) || since >= kStillUpdatesAtMost)) {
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
                OweAFine(car);
                quitChosen = ChooseInRoot(4);  // the fine first
            }
            if (FineAsked()) {
                fineText = GetPCOptions().fineText;
                AnswerBox(true);
                Next(kFinePaid);
            } else if (since >= kPressUpdatesAtMost) {
                Next(kQuitCounts);
            }
            break;
        case kFinePaid:
            if (QuitAsked() && AnswerBox(true)) {
                Next(kQuitCounts);
            } else if (since >= kPressUpdatesAtMost) {
                Next(kQuitCounts);
            }
            break;
        case kQuitCounts:  // the answer is taken at the options service's next update
            quitCountdown = std::max(quitCountdown, GetPCOptions().countdown);
            moneyAfterQuit = GetPlayerDataService().GetPlayer()->GetPlayerRecord()->GetMoney();
            finesCharged = GetAiCopMng().finesCharged - finesBefore;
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

    // The police caught the player's car above their limit after a collision with a car; the player
    // holds half the police's fine.
    void OweAFine(CarState& car) {
        car.infringement.values[kOffenceSpeedLimit] = GetCarPoliceSettings().InfLimit + 1.0f;
        car.infringement.collidedCars = kFineCollisions;
        AiCopMng& police = GetAiCopMng();
        police.ComputeFine(car.infringement);
        policeFine = police.fineRecord.total;
        moneyHeld = policeFine / 2;
        GetPlayerDataService().GetPlayer()->GetPlayerRecord()->SetMoney(moneyHeld);
        finesBefore = police.finesCharged;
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
    std::vector<std::string> modesListed;
    int32_t widthBefore = -1;
    int32_t heightBefore = -1;
    std::string resolutionShown;
    std::string otherShown;
    int32_t widthApplied = -1;
    int32_t heightApplied = -1;
    bool keepAsked = false;
    std::string avertTimeOut;
    std::string avertSeconds;
    bool appliedPaused = false;
    int32_t framesAtNewSize = 0;
    int32_t widthReverted = -1;
    int32_t heightReverted = -1;
    bool askedAfterTimeOut = true;
    std::string avertAfterTimeOut;
    bool pageOpenedByClick = false;
    int32_t resolutionClicks = 0;
    bool secondCounted = false;
    std::string resolutionAfterRevert;
    bool pageAfterBack = true;
    PageClicker clicker;
    bool rootAfterDisplay = false;
    std::string languageOffered;
    std::vector<int32_t> languageStates;
    bool fadeRanForLanguage = false;
    std::string languageAfter;
    std::string languageMessage;
    std::string languageShown;
    bool modeMoviesShownMeanwhile = false;
    bool modeMoviesShownAfter = false;
    bool rootShown = false;
    bool rootAfterResume = true;
    std::string resumeItem;
    std::string quitItem;
    bool escAskedQuit = false;
    bool noLeftMenuOpen = false;
    bool resumeChosen = false;
    bool rootDuringFade = false;
    bool quitChosen = false;
    int32_t policeFine = -1;
    int32_t moneyHeld = -1;
    int32_t finesBefore = 0;
    std::string fineText;
    int32_t moneyAfterQuit = -1;
    int32_t finesCharged = -1;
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
    bool fadeInOver = false;  // watched up to the frame it ended
    GlowFadeWatch fadeOut;
    GlowPictures fadeInPictures;  // from the first picture drawn paused
    PauseFxSettings pauseFxKept;
    bool pauseFxChanged = false;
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
    const std::string languageBefore = GetPlayerDataService().GetLanguage();
    game.Run();
    // The run changed the game's language: the tests after it find the one before.
    GetPlayerDataService().SetLanguage(languageBefore.c_str(), false);
    GetDatabaseService().SetLanguageIndex(GServiceDatabase::LanguageIndex(languageBefore.c_str()));
    GetPlayerDataService().languageChanged = false;
    GetPlayerDataService().GetPlayer()->ResetAll();
    GetDeviceService().controlsBlocked = false;
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const PauseWatchingService& s = game.watching;
    if (s.pauseFxChanged) {
        g_pauseFxSettings = s.pauseFxKept;
    }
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
        // On the picture: around its bright areas the world grows brighter frame by frame as the glow
        // fades in (a little may go early on, see kGlowProbeNoise).
        int32_t probes = 0;
        const std::vector<float> means = s.fadeInPictures.ProbeMeans(&probes);
        ASSERT_GE(means.size(), 3u) << "the glow's pictures could not be read";
        ASSERT_GE(probes, 20) << "no bright area to glow on the paused picture";
        std::string seenMeans;
        for (const float m : means) {
            seenMeans += " " + std::to_string(m);
        }
        SCOPED_TRACE("the probes' mean luminance, picture by picture:" + seenMeans);
        for (size_t i = 1; i < means.size(); ++i) {
            EXPECT_GE(means[i], means[i - 1] - kGlowProbeNoise) << "picture " << i;
        }
        EXPECT_GE(means.back() - means.front(), kGlowBrightens) << "the glow did not brighten the probes";
        s.fadeInPictures.frames.back().Save("freeride_pause_glow.ppm");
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

    // The display page lists the offscreen display's modes, the mode in use selected. Another resolution,
    // applied, resets the device to it behind the paused world and asks for ten seconds whether to keep
    // it; the movie's count running out puts the old size back.
    // (The game's window is smaller than the display's one mode: the page shows the first listed.)
    EXPECT_TRUE(s.clicker.moved) << "the pointer could not be put over the page's buttons";
    ASSERT_TRUE(s.pageOpenedByClick) << "a click on the options page's \"Display\" did not open the page";
    ASSERT_FALSE(s.modesListed.empty()) << "the display page lists no mode";
    EXPECT_EQ(s.resolutionShown, s.modesListed[0].substr(0, s.modesListed[0].find('@')));
    ASSERT_EQ(s.otherShown, kOtherResolution);
    EXPECT_TRUE(s.keepAsked) << "no question after the new mode";
    EXPECT_EQ(s.widthApplied, static_cast<int32_t>(kOtherWidth)) << "the device was not reset to the new size";
    EXPECT_EQ(s.heightApplied, static_cast<int32_t>(kOtherHeight));
    EXPECT_EQ(s.avertTimeOut, "1");
    EXPECT_EQ(s.avertSeconds, "10");
    EXPECT_TRUE(s.appliedPaused);
    EXPECT_TRUE(s.secondCounted) << "the general movie did not count the question's seconds down";
    EXPECT_EQ(s.widthReverted, s.widthBefore) << "the time-out did not put the old size back";
    EXPECT_EQ(s.heightReverted, s.heightBefore);
    EXPECT_FALSE(s.askedAfterTimeOut);
    EXPECT_EQ(s.avertAfterTimeOut, "0");
    EXPECT_EQ(s.resolutionAfterRevert, s.resolutionShown) << "the page does not show the mode in use again";
    EXPECT_FALSE(s.pageAfterBack) << "the page's \"Back\" did not close it";
    EXPECT_TRUE(s.rootAfterDisplay);

    // The language page offers French next; taking it runs the change behind a fade, and the French
    // tables' texts reach the general movie and the options' own.
    EXPECT_EQ(s.languageOffered, "French");
    EXPECT_EQ(s.languageStates, (std::vector<int32_t>{1, 5, 6, 7, 0})) << "the change's steps";
    EXPECT_TRUE(s.fadeRanForLanguage);
    EXPECT_EQ(s.languageAfter, "fr");
    EXPECT_EQ(s.languageMessage, "La langue a chang\xC3\xA9.");
    EXPECT_EQ(s.languageShown, "Fran\xC3\xA7" "ais");
    EXPECT_FALSE(s.modeMoviesShownMeanwhile) << "the mode's movies showed during the change";
    EXPECT_TRUE(s.modeMoviesShownAfter) << "the mode's movies stayed hidden after the change";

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

    // The menu's quit asks first for the police fine the player owes: the amount shown and charged is
    // the player's money when the fine is more; then the quit, confirmed, counts down 20 frames and ends
    // the program.
    EXPECT_TRUE(s.quitChosen);
    ASSERT_GT(s.policeFine, 1) << "the police's fine for a collision";
    EXPECT_NE(s.fineText.find(std::to_string(s.moneyHeld)), std::string::npos)
        << "the fine asked is not the money held (" << s.moneyHeld << "): " << s.fineText;
    EXPECT_EQ(s.fineText.find(std::to_string(s.policeFine)), std::string::npos) << s.fineText;
    EXPECT_EQ(s.finesCharged, s.moneyHeld);
    EXPECT_EQ(s.moneyAfterQuit, 0);
    // (The watch runs after the service, whose first step has already counted one frame.)
    EXPECT_GE(s.quitCountdown, kOptionsQuitFrames - 1);
    EXPECT_LE(s.quitCountdown, kOptionsQuitFrames);
    EXPECT_TRUE(s.quitByMenu) << "the confirmed quit did not end the program";
}

INSTANTIATE_TEST_SUITE_P(Modes, RunningFreeRidePauseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Hdr" : "Plain"; });

}  // namespace
