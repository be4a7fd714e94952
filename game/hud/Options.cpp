/*
 * Runs the options pages of a menu movie: stored settings are shown in movie variables, edited
 * there or in gauges and indices held here, and written back on a command. Init must run before
 * BindGauges for the volume sliders to be bound, and OnCommand refuses everything until BindGauges
 * has supplied a movie. Commit reads the movie back into the player's options, while Cancel shows
 * the stored values again. Language and display changes last several frames or wait for an answer,
 * so Update and StepDisplay carry them on from state fields.
 */
#include "hud/Options.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/GSAudio.h"
#include "camera/GSCamera.h"
#include "data/GServiceDatabase.h"
#include "effects/MngFade.h"
#include "flash/GServiceFlash.h"
#include "flash/MngFlashLocalize.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "frame/GameModeNames.h"
#include "hud/MngInGameMenu.h"
#include "player/GServicePlayerData.h"
#include "qvDebug/qvDebug.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"

namespace {

Options* g_options = nullptr;
// A second pointer to the set owned by the Options object: Init publishes it, and Exit clears it
// before the set is deleted.
VolumeSliderSet* g_volumeSliders = nullptr;

// A gauge's movie variable and its lowest value. Init gives them all the same highest value, 1.
struct GaugeRow {
    const char* variable;
    float minimum;
};
// The order is shared with the kGauge indices and with the value list in ShowGauges; a row moved
// here alone would show one setting in another's gauge. The two seat gauges run from -1, so 0 is
// their middle.
constexpr GaugeRow kGauges[kOptionsGaugeCount] = {
    {"/:PadSensitivity", 0.0f}, {"/:Linearity", 0.0f},       {"/:BarSensitivity", 0.0f}, {"/:MouseSensitivity", 0.0f},
    {"/:QuiverSensitivity", 0.0f}, {"/:seat_Position", -1.0f}, {"/:seat_Height", -1.0f}, {"/:shake_camera", 0.0f},
    {"/:radial_blur", 0.0f},    {"/:voices_volume", 0.0f},   {"/:voices_treshold", 0.0f}, {"/:voices_input", 0.0f},
    {"/:gamma", 0.0f},
};

// Ties a slider to its movie variable, mute clip, mixer and selecting command. A slider keeps its
// index into this table in its row field, because its place in the slider set can differ.
struct VolumeRow {
    const char* variable;
    const char* muteClip;
    const char* mixer;
    const char* command;
};
constexpr VolumeRow kVolumes[kOptionsVolumeSliderCount] = {
    {"/:vol_Engine", "/gauge_1/slider/mute", "MixerVehicle", "voen"},
    {"/:vol_Collisions", "/gauge_2/slider/mute", "MixerCollision", "voco"},
    {"/:vol_GeneralSFX", "/gauge_3/slider/mute", "MixerAmbiance", "vosf"},
    {"/:vol_Cinematic", "/gauge_4/slider/mute", "MixerCinematic", "voci"},
    {"/:vol_Music", "/gauge_5/slider/mute", "MixerMusic", "vomu"},
    {"/:vol_UI", "/gauge_6/slider/mute", "MixerUI", "voui"},
    {"/:vol_Voices", "/gauge_7/slider/mute", "MixerVoice", "vovo"},
    {"/:vol_VoicesGPS", "/gauge_8/slider/mute", "MixerGPS", "vovg"},
    {"/:vol_Master", "/gauge_9/slider/mute", "MixerMaster", "voma"},
};
// The mute clips of the volume table start with a slash, so they can be appended to this path as
// they are.
constexpr const char* kChoiceClip = "menus/ss_menus/choice";

// The gauge each activating command names.
struct GaugeCommand {
    const char* code;
    int32_t gauge;
};
// The seat gauges are missing here because their commands also switch the camera; OnCommand
// handles them on their own.
constexpr GaugeCommand kGaugeCommands[] = {
    {"bars", kGaugeBar},         {"gams", kGaugeGamma},          {"mous", kGaugeMouse},
    {"pads", kGaugePad},         {"quiv", kGaugeQuiver},         {"rabl", kGaugeRadialBlur},
    {"shca", kGaugeShake},       {"whli", kGaugeLinearity},      {"votr", kGaugeVoiceThreshold},
    {"vpvi", kGaugeVoiceInput},  {"vpvo", kGaugeVoiceVolume},
};

constexpr uint64_t kSpeakerTexts[2] = {62615810, 53715810};
// The same index picks the shown text and this raw name. The raw name is what ApplyAudio reads
// back from the movie and SpeakerModeOfText understands.
constexpr const char* kSpeakerRaw[2] = {"stereo", "5.1"};
constexpr uint64_t kGearTexts[2] = {55715810, 54105810};
constexpr uint64_t kDrivingHelpInfo[kOptionsDrivingHelpLevels] = {5593334, 5693334, 5793334, 5893334};
constexpr uint64_t kUnitTexts[2] = {56165810, 57165810};
constexpr uint64_t kLanguageTextBase = 56615810;
constexpr uint64_t kLanguageTextStep = 1000000;
constexpr uint64_t kOnlineNameTexts[kOptionsOnlineCount] = {60955810, 61955810, 62955810, 62366810, 55055810,
                                                             56055810, 57055810, 58055810, 59055810};
constexpr uint64_t kLanguageChangedText = 57435810;
// The languages of the language page, as the database numbers them.
constexpr int32_t kLanguageTable[kOptionsLanguageCount] = {0, 1, 2, 3, 4};

// Used for both the hiding at the start of a language change and the showing at its end, which
// pairs the two calls.
constexpr int32_t kHideReasonLanguage = 8;
constexpr float kLanguageFadeSpeed = 0.5f;

GPlayerOptions& Settings() { return GetPlayerDataService().options; }

// A missing player, a variable that cannot be read and text that is no number all give 0, so
// Commit stores such a flag as off.
int32_t ReadInt(qvFlashHandle player, const char* path) {
    char text[kFlashTextSize] = {};
    if (!player || !qvFlashGetVariable(player, path, text)) {
        return 0;
    }
    return atoi(text);
}

// Any value but 0 is written as 1. Commit tests several of these flags for exactly 1, so a raw 2
// would come back as off.
void SetFlag(qvFlashHandle player, const char* path, int32_t value) {
    if (player) {
        qvFlashSetVariableInt(player, path, value != 0 ? 1 : 0);
    }
}

// A clip the movie does not have is passed over, so callers need not know which page is showing.
void GotoClipLabel(qvFlashHandle player, const char* target, const char* label) {
    if (player && qvFlashTargetExists(player, target)) {
        qvFlashGotoLabel(player, label, target, true);
    }
}

// The result is not null: an id without text gives an empty string, which can go straight to
// snprintf or the movie.
const char* DatabaseText(uint64_t id) {
    const char* text = GetDatabaseService().GetTableString(DB_MENUS, id);
    return text ? text : "";
}

// A fade from its start, towards the picture or away from it.
void StartFade(MngFade& fade, bool in) {
    fade.duration = kLanguageFadeSpeed;
    fade.elapsed = 0.0f;
    // The flags are replaced as a whole, so a hold flag left from before goes as well.
    fade.flags = kMngFadeRunning | (in ? kMngFadeIn : 0u);
}

// Only the first four characters count. OnCommand has already made sure that there are four.
bool IsCode(const char* command, const char* code) { return strncmp(command, code, 4) == 0; }

}  // namespace

// ---- helpers -------------------------------------------------------------------------------------

namespace {
int32_t CameraCurrentView() { return GetCameraService().GetCurrentViewId(); }
void CameraToCockpit() {
    GSCamera& camera = GetCameraService();
    // A negative result means no view has that flag, and the current camera then stays.
    const int32_t cockpit = camera.FindViewWithFlags(2);
    if (cockpit >= 0) {
        camera.SetCameraById(cockpit, 0, 0.0f);
        camera.SetViewIndexById(cockpit);
    }
}
void CameraRestore(int32_t view) {
    GSCamera& camera = GetCameraService();
    camera.SetCameraById(view, 0, 0.0f);
    camera.SetViewIndexById(view);
}
void CameraSetSeat(float forward, float up) { GetCameraService().SetSeatPosition(forward, up); }
}  // namespace

// Fills the seat preview's callbacks with those of the camera service. Options tests each one
// before calling it, so a preview with some of them left null works too.
SeatPreviewCamera CameraServiceSeat() {
    SeatPreviewCamera camera;
    camera.currentView = CameraCurrentView;
    camera.toCockpit = CameraToCockpit;
    camera.restore = CameraRestore;
    camera.setSeat = CameraSetSeat;
    return camera;
}

int32_t GammaLevelOf(float gamma) {
    const float clamped = std::clamp(gamma, 0.0f, 1.0f);
    return static_cast<int32_t>(clamped * static_cast<float>(kGammaLevels));
}

// Zero means the text was not recognised, and ApplyAudio then leaves the output alone. "Stereo"
// matches in any case, and the surround name may have a point or a comma.
int32_t SpeakerModeOfText(const char* text) {
    if (!text) {
        return 0;
    }
    if (strcasecmp(text, "stereo") == 0) {
        return kSpeakerModeStereo;
    }
    if (strcmp(text, "5.1") == 0 || strcmp(text, "5,1") == 0) {
        return kSpeakerModeSurround;
    }
    return 0;
}

// Looks only at places whose bit is set in used, and reaches the name through the slider's row.
// Null means an unknown variable or a volume whose mixer Init did not find.
VolumeSlider* VolumeSliderSet::FindByVariable(const char* variable) {
    for (int32_t i = 0; i < kOptionsVolumeSliderCount; ++i) {
        if ((used & (1u << i)) != 0 && strcmp(kVolumes[sliders[i].row].variable, variable) == 0) {
            return &sliders[i];
        }
    }
    return nullptr;
}

// The same search by mute clip. The name is the table's short form, such as
// "/gauge_1/slider/mute", without the choice clip's path in front.
VolumeSlider* VolumeSliderSet::FindByMuteClip(const char* clip) {
    for (int32_t i = 0; i < kOptionsVolumeSliderCount; ++i) {
        if ((used & (1u << i)) != 0 && strcmp(kVolumes[sliders[i].row].muteClip, clip) == 0) {
            return &sliders[i];
        }
    }
    return nullptr;
}

VolumeSliderSet* GetVolumeSliderSet() { return g_volumeSliders; }

// ---- lifecycle -----------------------------------------------------------------------------------

Options* Options::Instance() { return g_options; }

Options::Options() { g_options = this; }

Options::~Options() {
    // Exit may have run already. It leaves the pointer null, so a second call frees nothing.
    Exit();
    if (g_options == this) {
        g_options = nullptr;
    }
}

void Options::Init() {
    ReadOnlineNames();
    for (int32_t i = 0; i < kOptionsGaugeCount; ++i) {
        gauges[i].SetRange(kGauges[i].minimum, 1.0f);
        gauges[i].proportional = true;
    }
    // A repeated Init starts with a new set: mixers are looked up again, and the new sliders need
    // another BindGauges.
    delete volumeSliders;
    volumeSliders = new VolumeSliderSet();
    GSAudio& audio = GetAudioService();
    // Places are filled without gaps while rows may be skipped. If the mixer of row 1 is missing,
    // place 1 holds row 2; with eight of the nine mixers found, used is 0xFF. This is why names
    // are looked up through slider.row and not by place.
    int32_t slot = 0;
    for (int32_t row = 0; row < kOptionsVolumeSliderCount; ++row) {
        GSAudioMixer* mixer = audio.FindMixer(kVolumes[row].mixer);
        if (!mixer) {
            continue;  // no mixer, no slider
        }
        VolumeSlider& slider = volumeSliders->sliders[slot];
        slider.mixer = mixer;
        slider.row = row;
        slider.SetRange(0.0f, 1.0f);
        slider.proportional = true;
        volumeSliders->used |= 1u << slot;
        ++slot;
    }
    g_volumeSliders = volumeSliders;
    storageState = 0;
}

void Options::Exit() {
    if (g_volumeSliders == volumeSliders) {
        g_volumeSliders = nullptr;
    }
    delete volumeSliders;
    volumeSliders = nullptr;
}

void Options::Update(float dt, float t) {
    static_cast<void>(t);
    for (FlashGauge& gauge : gauges) {
        if (!gauge.focused) {
            continue;
        }
        // Comparing the value before and after limits the gamma and seat previews to real changes.
        // The stored options are not touched here, which is what lets Cancel go back to them.
        const float before = gauge.GetValue();
        gauge.Update(dt);
        if (gauge.GetValue() == before) {
            continue;
        }
        if (&gauge == &gauges[kGaugeGamma]) {
            setGamma(GammaLevelOf(gauge.GetValue()));
        } else if (&gauge == &gauges[kGaugeSeatPosition] || &gauge == &gauges[kGaugeSeatHeight]) {
            // Both values go out even when one gauge moved, because the seat is set as a pair.
            ShowSeat(gauges[kGaugeSeatPosition].GetValue(), gauges[kGaugeSeatHeight].GetValue());
        }
    }
    // ShowAudio raises the active flag, and ApplyAudio and Cancel lower it, so the sliders run
    // only in between.
    if (volumeSliders && volumeSliders->active) {
        for (int32_t i = 0; i < kOptionsVolumeSliderCount; ++i) {
            if ((volumeSliders->used & (1u << i)) != 0) {
                volumeSliders->sliders[i].Update(dt);
            }
        }
    }
    if (languageState != 0) {
        // Advanced before the step, so a fade that ends in this frame lets the language change go
        // on in the same frame.
        AdvancePausedFade(dt);
        StepLanguageChange();
    }
}

// A paused world gives its managers no time: the fade the language change waits for would never end
// behind the pause menu. It runs on the frame's real time then.
void Options::AdvancePausedFade(float realDt) {
    MngFade* fade = MngFade::Current();
    // At any other time scale the fade gets its time from the running world, and updating it here
    // too would advance it twice in a frame.
    if (!languageImmediate && fade && GetTimer().currentScale == 0.0f) {
        fade->Update(realDt, 0.0f);
    }
}

void Options::ReadOnlineNames() {
    for (int32_t i = 0; i < kOptionsOnlineCount; ++i) {
        // The names are kept in members because ShowOnline hands these buffers to the movie. A
        // name too long for its buffer is cut, and a language change rewrites the same buffers.
        snprintf(onlineNames[i], sizeof onlineNames[i], "%s", DatabaseText(kOnlineNameTexts[i]));
    }
}

void Options::BindGauges(qvFlashHandle player) {
    // From here on the Show methods write to this movie. The gauges get the stored values at the
    // end of this call, but the volume sliders get theirs only when ShowAudio copies them from the
    // mixers.
    movie = player;
    for (int32_t i = 0; i < kOptionsGaugeCount; ++i) {
        gauges[i].Bind(player, kGauges[i].variable, 0);
    }
    if (volumeSliders) {
        for (int32_t i = 0; i < kOptionsVolumeSliderCount; ++i) {
            if ((volumeSliders->used & (1u << i)) != 0) {
                VolumeSlider& slider = volumeSliders->sliders[i];
                slider.Bind(player, kVolumes[slider.row].variable, 0);
            }
        }
    }
    ShowGauges(Settings());
}

void Options::ShowGauges(const GPlayerOptions& o) {
    // Follows the order of kGauges. The three voice values come from this object, since they are
    // not part of the player's options.
    const float values[kOptionsGaugeCount] = {o.padSensitivity,    o.linearity,    o.barSensitivity, o.mouseSensitivity,
                                              o.quiverSensitivity, o.seatPosition, o.seatHeight,     o.shakeCamera,
                                              o.radialBlur,        voiceVolume,    voiceThreshold,   voiceInput,
                                              o.gamma};
    for (int32_t i = 0; i < kOptionsGaugeCount; ++i) {
        gauges[i].SetValue(values[i]);
    }
}

void Options::ShowText(const char* path, uint64_t textId) {
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    // The localizer is preferred; without one the plain database text is written, and without a
    // movie nothing is.
    if (localize && movie) {
        localize->SetVariableText(movie, path, textId, kNoLocalizeArguments);
    } else if (movie) {
        qvFlashSetVariableString(movie, path, DatabaseText(textId));
    }
}

// ---- refresh -------------------------------------------------------------------------------------

void Options::Refresh() {
    if (!movie) {
        return;
    }
    GPlayerOptions& o = Settings();
    const int32_t language = GServiceDatabase::LanguageIndex(GetPlayerDataService().GetLanguage());
    // The page works with a place in the language table, not with the language number. A language
    // the table lacks is shown as the first entry.
    languageIndex = 0;
    for (int32_t k = 0; k < kOptionsLanguageCount; ++k) {
        if (kLanguageTable[k] == language) {
            languageIndex = k;
        }
    }
    ShowLanguage(false);
    const int32_t mode = GetAudioService().output.speakerCount;
    // Any speaker count other than surround is shown as stereo.
    speakersIndex = mode == kSpeakerModeSurround ? 1 : 0;
    ShowSpeakers();
    // The index is the reverse of the stored flag: a stored 0 gives index 1, and anything else
    // gives 0. Commit turns it back the same way.
    gearboxIndex = o.gearbox == 0 ? 1 : 0;
    ShowGearbox(false);
    // The level lives elsewhere and is reached through a pointer. A null pointer shows level 0,
    // and a value out of range is clamped because it is used as a table subscript.
    drivingHelpIndex = drivingHelpLevel ? std::clamp(*drivingHelpLevel, 0, kOptionsDrivingHelpLevels - 1) : 0;
    ShowDrivingHelp(false);
    char stake[32];
    snprintf(stake, sizeof stake, "%d", o.stakeValue);
    qvFlashSetVariableString(movie, "/:StakeValue", stake);
    SetFlag(movie, "/:IsStake", o.stakeOn);
    SetFlag(movie, "/:IsWheel", o.wheel);
    SetFlag(movie, "/:IsMouseInvert", o.mouseInvert);
    SetFlag(movie, "/:IsAutoClutch", o.autoClutch);
    SetFlag(movie, "/:IsHShifter", o.hShifter);
    SetFlag(movie, "/:IsHeadTrack", o.headTracking);
    SetFlag(movie, "/:IsFFBInvert", o.ffbInvert);
    SetFlag(movie, "/:IsHeadTrackAvailable", 0);  // no head-tracking client on this system
    // Also undoes gauge moves that were not committed, which Cancel relies on.
    ShowGauges(o);
    SetFlag(movie, "/:IsLoopBack", voiceLoopBack);
    SetFlag(movie, "/:IsPlayerVoices", playerVoices);
    ShowDisplayToggles();
    for (int32_t i = 0; i < kOptionsOnlineCount; ++i) {
        char path[32];
        // The movie counts its options from 1, so option 0 is "/:OnlineOp_f_1".
        snprintf(path, sizeof path, "/:OnlineOp_f_%d", i + 1);
        SetFlag(movie, path, o.onlineOptions[i]);
    }
    qvFlashSetVariableInt(movie, "/:PadConfig", o.padConfig);
    qvFlashSetVariableInt(movie, "/:IsSubtitlesOption", 0);
    SetFlag(movie, "/:IsSubtitles", o.subtitles);
}

void Options::ShowLanguage(bool nameTemp) {
    // The text ids of the languages lie one million apart: index 2 gives 56615810 + 2 * 1000000 =
    // 58615810.
    const uint64_t text = kLanguageTextBase + static_cast<uint64_t>(languageIndex) * kLanguageTextStep;
    ShowText("/:WhatLanguage", text);
    if (nameTemp) {
        ShowText("/:NameTemp", text);
    }
}

void Options::ShowSpeakers() {
    if (!movie) {
        return;
    }
    ShowText("/:SpeakersName", kSpeakerTexts[speakersIndex]);
    qvFlashSetVariableString(movie, "/:Speakers", kSpeakerRaw[speakersIndex]);
}

void Options::StepSpeakers(int32_t step) {
    // Adding 2 keeps the sum from going negative: from index 0 a step of -1 gives (0 - 1 + 2) % 2
    // = 1.
    speakersIndex = (speakersIndex + step + 2) % 2;
    ShowSpeakers();
}

void Options::ShowGearbox(bool nameTemp) {
    // OnCommand may leave the index one step outside its range. It is wrapped here, -1 to 1 and 2
    // to 0, before it is used as a table subscript.
    if (gearboxIndex < 0) {
        gearboxIndex = 1;
    } else if (gearboxIndex > 1) {
        gearboxIndex = 0;
    }
    ShowText("/:WhatGear", kGearTexts[gearboxIndex]);
    if (nameTemp) {
        ShowText("/:NameTemp", kGearTexts[gearboxIndex]);
    }
    // Both flags follow index 1, which stands for a stored gearbox of 0, and change as the player
    // steps, before anything is committed.
    SetFlag(movie, "/:IsAutoClutchAvailable", gearboxIndex == 1);
    SetFlag(movie, "/:IsHShifterAvailable", gearboxIndex == 1);
    GotoClipLabel(movie, "keymap/list/test", "update");
}

void Options::ShowDrivingHelp(bool nameTemp) {
    const int32_t level = std::clamp(drivingHelpIndex, 0, kOptionsDrivingHelpLevels - 1);
    ShowText("/:DrivingHelp", MngInGameMenu::DrivingHelpText(level));
    if (nameTemp) {
        ShowText("/:NameTemp", MngInGameMenu::DrivingHelpText(level));
    }
    MngFlashLocalize* localize = MngFlashLocalize::Get();
    if (!localize || !movie) {
        return;
    }
    // The info text is built with the level's name under DRV_CUR, so the variable has to be set
    // before the call below. The variables are cleared afterwards so that later texts do not pick
    // it up.
    localize->SetVariable("DRV_CUR", DatabaseText(MngInGameMenu::DrivingHelpText(level)));
    localize->SetVariableText(movie, "/:Dv_help_info", kDrivingHelpInfo[level], kNoLocalizeArguments);
    localize->ClearVariables();
}

void Options::ShowUnits(bool nameTemp) {
    // Any index but 1 counts as 0, which keeps the subscript inside the two texts.
    const int32_t index = unitIndex == 1 ? 1 : 0;
    ShowText("/:UnitSystem", kUnitTexts[index]);
    if (nameTemp) {
        ShowText("/:NameTemp", kUnitTexts[index]);
    }
}

void Options::ShowDisplayToggles() {
    const GPlayerOptions& o = Settings();
    SetFlag(movie, "/:DispOp_f_1", o.displayOption1);
    SetFlag(movie, "/:DispOp_f_2", o.displayOption2);
    SetFlag(movie, "/:DispOp_f_3", o.helpSystem);
    SetFlag(movie, "/:DispOp_f_4", o.displayOption4);
    SetFlag(movie, "/:GPSRotation", o.gpsRotation);
    // Taken from the stored units, so a choice stepped on the page but not committed is dropped
    // when the page is shown again.
    unitIndex = o.units == kUnitsImperial ? 1 : 0;
    ShowUnits(false);
}

void Options::ShowOnline() {
    if (!movie) {
        return;
    }
    for (int32_t i = 0; i < kOptionsOnlineCount; ++i) {
        char path[64];
        // Each option fills three movie variables. Option 0 sets the name in "sur1" under the
        // choice clip, the name in "/:OnlineOp_m_1" and its flag in "/:OnlineOp_f_1".
        snprintf(path, sizeof path, "%s/sur%d/:sm_name", kChoiceClip, i + 1);
        qvFlashSetVariableStringRef(movie, path, onlineNames[i]);
        snprintf(path, sizeof path, "/:OnlineOp_m_%d", i + 1);
        qvFlashSetVariableStringRef(movie, path, onlineNames[i]);
        snprintf(path, sizeof path, "/:OnlineOp_f_%d", i + 1);
        SetFlag(movie, path, Settings().onlineOptions[i]);
    }
}

// ---- gauges --------------------------------------------------------------------------------------

void Options::DeactivateGauges() {
    for (FlashGauge& gauge : gauges) {
        gauge.SetFocus(false);
    }
    seatGaugeActive = false;
}

void Options::ActivateGauge(int32_t gauge) {
    // The old focus goes first, so at most one gauge has it. An index out of range leaves no gauge
    // focused.
    DeactivateGauges();
    if (gauge >= 0 && gauge < kOptionsGaugeCount) {
        gauges[gauge].SetFocus(true);
        seatGaugeActive = gauge == kGaugeSeatPosition || gauge == kGaugeSeatHeight;
    }
}

// ---- the seat preview ----------------------------------------------------------------------------

void Options::EnterSeatView() {
    const int32_t mode = CurrentModeId();
    // A seatCamera of -1 means no view is saved. The test keeps the first saved view when the
    // player goes from one seat gauge to the other; otherwise the cockpit itself would be saved as
    // the view to go back to. Other modes than free ride and missions get no preview camera.
    if (seatCamera != -1 || (mode != GAME_MODE_FREERIDE && mode != GAME_MODE_MISSION) || !seatView.currentView) {
        return;
    }
    seatCamera = seatView.currentView();
    if (seatView.toCockpit) {
        seatView.toCockpit();
    }
}

void Options::LeaveSeatView() {
    // Needs seatGaugeActive as the seat gauge left it, so this must run before DeactivateGauges
    // clears it. The saved view is forgotten even when nothing is restored.
    if (seatCamera != -1 && seatGaugeActive && seatView.restore) {
        seatView.restore(seatCamera);
    }
    seatCamera = -1;
}

void Options::ShowSeat(float forward, float up) {
    if (seatView.setSeat) {
        seatView.setSeat(forward, up);
    }
}

// ---- audio ---------------------------------------------------------------------------------------

void Options::ShowAudio() {
    if (!volumeSliders) {
        return;
    }
    for (int32_t i = 0; i < kOptionsVolumeSliderCount; ++i) {
        if ((volumeSliders->used & (1u << i)) == 0) {
            continue;
        }
        VolumeSlider& slider = volumeSliders->sliders[i];
        // The mixer's values are copied into the slider here, and ApplyAudio copies them back.
        slider.muted = slider.mixer->muted;
        slider.SetValue(slider.mixer->volume);
        char clip[96];
        snprintf(clip, sizeof clip, "%s%s", kChoiceClip, kVolumes[slider.row].muteClip);
        GotoClipLabel(movie, clip, slider.muted ? "off" : "on");
    }
    ShowSpeakers();
    // Raised last, once the sliders in use hold their mixer's values, so Update does not run them
    // on old ones.
    volumeSliders->active = true;
}

void Options::SelectVolumeSlider(const char* variable) {
    if (!volumeSliders) {
        return;
    }
    VolumeSlider* chosen = volumeSliders->FindByVariable(variable);
    for (int32_t i = 0; i < kOptionsVolumeSliderCount; ++i) {
        if ((volumeSliders->used & (1u << i)) != 0) {
            // Each slider in use is told, and only the chosen one gets true, so the former focus
            // goes in the same pass. If the variable has no slider, none keeps the focus.
            volumeSliders->sliders[i].SetFocus(&volumeSliders->sliders[i] == chosen);
        }
    }
}

void Options::ToggleMute() {
    char name[kFlashTextSize] = {};
    // The movie names the gauge under the pointer by its mute clip: "/gauge_5/slider/mute" leads
    // to the slider of MixerMusic.
    if (!volumeSliders || !movie || !qvFlashGetVariable(movie, "/:WhatGauge", name)) {
        return;
    }
    name[31] = '\0';  // at most 31 characters
    VolumeSlider* slider = volumeSliders->FindByMuteClip(name);
    if (!slider) {
        return;
    }
    // Changes the slider and its picture only; the mixer's own flag follows in ApplyAudio.
    slider->muted = !slider->muted;
    char clip[96];
    snprintf(clip, sizeof clip, "%s%s", kChoiceClip, name);
    GotoClipLabel(movie, clip, slider->muted ? "off" : "on");
}

void Options::ApplyAudio() {
    if (volumeSliders) {
        for (int32_t i = 0; i < kOptionsVolumeSliderCount; ++i) {
            if ((volumeSliders->used & (1u << i)) != 0) {
                VolumeSlider& slider = volumeSliders->sliders[i];
                slider.mixer->volume = slider.GetValue();
                slider.mixer->muted = slider.muted;
            }
        }
        // Stops the sliders' updates until ShowAudio opens the page again.
        volumeSliders->active = false;
    }
    char text[kFlashTextSize] = {};
    if (movie && qvFlashGetVariable(movie, "/:Speakers", text)) {
        const int32_t mode = SpeakerModeOfText(text);
        // An unreadable speaker name keeps the present output.
        if (mode != 0) {
            GetAudioService().SetOutputSpeakerCount(mode);
        }
    }
}

// ---- commit and cancel ---------------------------------------------------------------------------

void Options::CommitOnline() {
    GPlayerOptions& o = Settings();
    for (int32_t i = 0; i < kOptionsOnlineCount; ++i) {
        char path[32];
        snprintf(path, sizeof path, "/:OnlineOp_f_%d", i + 1);
        const uint8_t value = ReadInt(movie, path) != 0 ? 1 : 0;
        // Skipping equal values means the free-ride callback is called only when the first option
        // has really changed, and not at each commit.
        if (value == o.onlineOptions[i]) {
            continue;
        }
        o.onlineOptions[i] = value;
        if (i == 0 && CurrentModeId() == GAME_MODE_FREERIDE && onlineFreeRide) {
            onlineFreeRide(value != 0);
        }
    }
}

void Options::Commit() {
    GServicePlayerData& data = GetPlayerDataService();
    GPlayerOptions& o = data.options;
    CommitOnline();
    // The reverse of the step in Refresh: index 0 is stored as 1, and index 1 as 0.
    o.gearbox = gearboxIndex == 0 ? 1 : 0;
    if (drivingHelpLevel) {
        *drivingHelpLevel = drivingHelpIndex;
    }
    o.stakeOn = ReadInt(movie, "/:IsStake") == 1 ? 1 : 0;
    char stake[kFlashTextSize] = {};
    if (qvFlashGetVariable(movie, "/:StakeValue", stake)) {
        char digits[kFlashTextSize] = {};
        size_t n = 0;
        // Only the digits are kept, so "1 500" and "1,500" both give 1500, and a minus sign is
        // dropped. One place is left for the closing zero.
        for (const char* c = stake; *c && n + 1 < sizeof digits; ++c) {
            if (*c >= '0' && *c <= '9') {
                digits[n++] = *c;
            }
        }
        // Read as a double and capped before the cast: "9999999999" becomes 2147483647 instead of
        // overflowing. Text without digits gives 0.
        o.stakeValue = static_cast<int32_t>(std::min(strtod(digits, nullptr), 2147483647.0));
    }
    o.padSensitivity = gauges[kGaugePad].GetValue();
    o.wheel = ReadInt(movie, "/:IsWheel") == 1 ? 1 : 0;
    o.mouseInvert = ReadInt(movie, "/:IsMouseInvert") == 1 ? 1 : 0;
    o.autoClutch = ReadInt(movie, "/:IsAutoClutch") == 1 ? 1 : 0;
    o.hShifter = ReadInt(movie, "/:IsHShifter") == 1 ? 1 : 0;
    o.headTracking = ReadInt(movie, "/:IsHeadTrack") == 1 ? 1 : 0;
    o.ffbInvert = ReadInt(movie, "/:IsFFBInvert") == 1 ? 1 : 0;
    o.linearity = gauges[kGaugeLinearity].GetValue();
    o.quiverSensitivity = gauges[kGaugeQuiver].GetValue();
    o.barSensitivity = gauges[kGaugeBar].GetValue();
    o.mouseSensitivity = gauges[kGaugeMouse].GetValue();
    o.shakeCamera = gauges[kGaugeShake].GetValue();
    o.radialBlur = gauges[kGaugeRadialBlur].GetValue();
    o.seatPosition = gauges[kGaugeSeatPosition].GetValue();
    o.seatHeight = gauges[kGaugeSeatHeight].GetValue();
    // Takes no values of its own, so it comes after the driving settings have been stored.
    data.ReapplyDrivingOptions();
    o.displayOption1 = ReadInt(movie, "/:DispOp_f_1") != 0 ? 1 : 0;
    o.displayOption2 = ReadInt(movie, "/:DispOp_f_2") != 0 ? 1 : 0;
    o.displayOption4 = ReadInt(movie, "/:DispOp_f_4") != 0 ? 1 : 0;
    o.gpsRotation = ReadInt(movie, "/:GPSRotation") != 0 ? 1 : 0;
    // The help system, the units and the control scheme go through the service's setters, unlike
    // the plain fields around them.
    data.SetHelpSystem(ReadInt(movie, "/:DispOp_f_3") != 0);
    o.gamma = gauges[kGaugeGamma].GetValue();
    // Without the focus Update no longer runs this gauge, so it sends no more gamma previews after
    // the commit.
    gauges[kGaugeGamma].SetFocus(false);
    data.ApplyGamma();
    data.SetUnits(unitIndex == 1 ? kUnitsImperial : kUnitsMetric);
    data.SetControlScheme(ReadInt(movie, "/:PadConfig"));
    // The voice settings stay in this object and are not written to the player's options.
    voiceVolume = gauges[kGaugeVoiceVolume].GetValue();
    voiceThreshold = gauges[kGaugeVoiceThreshold].GetValue();
    voiceInput = gauges[kGaugeVoiceInput].GetValue();
    voiceLoopBack = ReadInt(movie, "/:IsLoopBack") != 0;
    playerVoices = ReadInt(movie, "/:IsPlayerVoices") != 0;
    qvLogInfo(g_gameLibrary, "Options: the settings are stored");
}

void Options::Cancel() {
    if (movie) {
        qvFlashSetVariableInt(movie, "/:NoRedirection", 0);
    }
    if (volumeSliders) {
        volumeSliders->active = false;
    }
    // Brings the indices, gauges and movie variables back to the stored values. The seat and gamma
    // previews have already reached the camera and the screen, so the lines below set those back
    // separately.
    Refresh();
    ShowSeat(Settings().seatPosition, Settings().seatHeight);
    setGamma(GammaLevelOf(Settings().gamma));
    gauges[kGaugeGamma].SetFocus(false);
    if (displayOpened) {
        // StepLod takes effect at once, so leaving without a commit has to undo it. The display
        // mode needs nothing here, since ApplyDisplay and the answer to its question deal with
        // that.
        if (display.setLod) {
            display.setLod(saved.lod);
        }
        displayModes.Release();
        displayOpened = false;
    }
}

// ---- language ------------------------------------------------------------------------------------

void Options::SetLanguage(const char* code, bool immediate) {
    // Only starts the change: Update then takes the state through 1, 5, 6 and 7 back to 0.
    targetLanguage = GServiceDatabase::LanguageIndex(code);
    languageImmediate = immediate;
    languageState = 1;
    GServiceFlash& flash = GetFlashService();
    flash.SetMovieState(1, kFlashMaskHide, kHideReasonLanguage, false);  // the mode's movies hide meanwhile
    if (MngFade* fade = MngFade::Current()) {
        StartFade(*fade, false);
    }
    if (immediate) {
        // Runs all the steps in this call. Nothing waits for the fade in this case, so four steps
        // lead from state 1 to 0; the limit of 16 only bounds the loop.
        for (int32_t guard = 0; languageState != 0 && guard < 16; ++guard) {
            StepLanguageChange();
        }
    }
}

void Options::StepLanguageChange() {
    MngFade* fade = MngFade::Current();
    // False for an immediate change and without a fade manager, so the waiting states 1 and 7 then
    // pass straight through.
    const bool fading = !languageImmediate && fade && (fade->flags & kMngFadeRunning) != 0;
    GServiceFlash& flash = GetFlashService();
    switch (languageState) {
    case 1:
        if (fading) {
            return;
        }
        // The five languages of the page share the loaded font set: none needs another one.
        languageState = 5;
        if (!languageImmediate && fade) {
            // The hold stays on the fade while the texts change, and state 6 takes it off before
            // fading back in.
            fade->flags |= kMngFadeHold;
        }
        break;
    case 5: {
        GServicePlayerData& data = GetPlayerDataService();
        const char* code = GServiceDatabase::LanguageCode(targetLanguage);
        // The player's data and the database both get the new language before ReadOnlineNames and
        // Refresh, because those fetch their texts again from the database.
        data.SetLanguage(code, false);
        GetDatabaseService().SetLanguageIndex(targetLanguage);
        data.languageChanged = true;
        if (qvFlashHandle general = flash.GetPlayerByName("GENERAL")) {
            if (MngFlashLocalize* localize = MngFlashLocalize::Get()) {
                localize->SetVariableText(general, "/:msg", kLanguageChangedText, kNoLocalizeArguments);
            }
        }
        ReadOnlineNames();
        Refresh();
        // In the login mode no save is asked for.
        if (CurrentModeId() != GAME_MODE_LOGIN) {
            data.RequestAutoSave(kAutoSaveEventNow);
        }
        // The target is used up here, which is why the message in state 7 reads the language from
        // the player's data.
        targetLanguage = -1;
        languageState = 6;
        break;
    }
    case 6:
        languageState = 7;
        if (!languageImmediate && fade) {
            fade->flags &= ~kMngFadeHold;
            StartFade(*fade, true);
        }
        if (movie) {
            qvFlashSetVariableInt(movie, "/:NoRedirection", 0);
        }
        GotoClipLabel(movie, "/menus/ss_menus/choice", "param_end");
        break;
    case 7:
        // The movies stay hidden until the fade-in has ended.
        if (fading) {
            return;
        }
        languageState = 0;
        flash.SetMovieState(1, kFlashMaskHide, kHideReasonLanguage, true);  // and show again
        qvLogInfo(g_gameLibrary, "Options: the language is %s", GServiceDatabase::LanguageCode(
                                                                      GServiceDatabase::LanguageIndex(
                                                                          GetPlayerDataService().GetLanguage())));
        break;
    // An unknown state ends the change, so Update does not call this for ever.
    default: languageState = 0; break;
    }
}

// ---- the display page ----------------------------------------------------------------------------

namespace {

constexpr uint64_t kAntiAliasNoneText = 61385810;
// Level 0 has no name here because it is shown with a localized text; ShowAntiAlias returns before
// it would read the null entry.
constexpr const char* kAntiAliasNames[kDisplayAntiAliasLevels] = {nullptr, "2X", "4X"};
constexpr uint64_t kLodTexts[kDisplayLodLevels] = {57385810, 58385810, 63275810};

bool RenderSetMode(const DisplayPageMode& mode) {
    return GetRenderService().SetDisplayMode(static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height),
                                             static_cast<int32_t>(mode.rate), mode.antiAlias, mode.hdr);
}
// Level 0 needs no question to the device, so a search through the levels finds at least this one.
bool RenderCanAntiAlias(bool hdr, int32_t level) { return level == 0 || GetRenderService().CanMultisample(hdr, level); }
void RenderWaitReady() { GetRenderService().WaitReady(); }
void RenderSetLod(int32_t level) { GetRenderService().SetDetailLevel(level); }
void RenderDeviceLost() {
    QV_LOG_ERR(g_gameLibrary, "Options: no display mode can be set, not even the previous one: the game ends");
    qvRenderGetLibrary().state = QV_RENDER_DEVICE_UNUSABLE;
    if (GApplication* app = GetApplication()) {
        app->quit = true;
    }
}

// The level of detail is left out: StepLod has already applied it, so a change of that alone needs
// no new display mode.
bool SameMode(const DisplayPageMode& a, const DisplayPageMode& b) {
    return a.width == b.width && a.height == b.height && a.rate == b.rate && a.antiAlias == b.antiAlias &&
           a.hdr == b.hdr;
}

// Writes to the movie named "GENERAL", not to the page's own, and does nothing when it is not
// there.
void SetGeneralInt(const char* path, int32_t value) {
    GServiceFlash& flash = GetFlashService();
    if (qvFlashHandle general = flash.GetPlayerByName("GENERAL")) {
        qvFlashSetVariableInt(general, path, value);
    }
}

}  // namespace

// Connects the page to the render service. Options tests each callback before it calls it, so one
// left null is skipped.
DisplayPageRenderer RenderServiceDisplay() {
    DisplayPageRenderer renderer;
    renderer.setMode = RenderSetMode;
    renderer.canAntiAlias = RenderCanAntiAlias;
    renderer.waitReady = RenderWaitReady;
    renderer.setLod = RenderSetLod;
    renderer.deviceLost = RenderDeviceLost;
    return renderer;
}

void Options::OpenDisplayPage(const qvRenderDisplayMode* modes, int32_t count, int32_t format,
                              const DisplayPageMode& inUse, bool hdrIsAvailable) {
    displayOpened = true;
    // The mode to go back to when a new one fails, is refused by the player or runs out of time.
    // It also fills the page when the list is empty.
    saved = inUse;
    displayModes.Release();
    for (int32_t i = 0; modes && i < count; ++i) {
        const qvRenderDisplayMode& mode = modes[i];
        // Modes of another format or without a real size are left out. A refresh rate of 0 is let
        // through.
        if (mode.format == format && mode.width > 0 && mode.height > 0 && mode.refreshRate >= 0) {
            displayModes.Insert(static_cast<uint32_t>(mode.width), static_cast<uint32_t>(mode.height),
                                static_cast<uint32_t>(mode.refreshRate));
        }
    }
    // Only after the list is filled can the mode in use be looked up as the starting entry.
    displayModes.Select(inUse.width, inUse.height, inUse.rate);
    ShowResolution(true);
    ShowRate("/:NameTemp");
    hdrAvailable = hdrIsAvailable;
    hdr = inUse.hdr;
    // Clamped because the levels serve as table subscripts and as starting points for the steps.
    antiAlias = std::clamp(inUse.antiAlias, 0, kDisplayAntiAliasLevels - 1);
    lod = std::clamp(inUse.lod, 0, kDisplayLodLevels - 1);
    if (movie) {
        qvFlashSetVariableInt(movie, "/:IsAAAvailable", 1);
        GotoClipLabel(movie, "/menus/ss_menus/choice/sur3", "set");
        SetFlag(movie, "/:IsHDRAvailable", hdrAvailable);
        SetFlag(movie, "/:IsHDR", hdr);
    }
    ShowAntiAlias("/:NameTemp");
    ShowLod(true);
}

void Options::ShowResolution(bool nameTemp) {
    const DisplayResolution* entry = displayModes.Current();
    char text[32];
    // With no mode to offer the page shows the mode in use.
    snprintf(text, sizeof text, "%ux%u", entry ? entry->width : saved.width, entry ? entry->height : saved.height);
    if (!movie) {
        return;
    }
    qvFlashSetVariableString(movie, "/:resolution", text);
    if (nameTemp) {
        qvFlashSetVariableString(movie, "/:NameTemp", text);
    }
}

void Options::ShowRate(const char* path) {
    char text[32];
    // The rate always goes to "/:frequency", and to a second variable the caller picks:
    // "/:NameTemp" when the rate itself was stepped, the parameter of "sur2" when a new resolution
    // brought another rate.
    snprintf(text, sizeof text, "%u Hz", displayModes.Current() ? displayModes.CurrentRate() : saved.rate);
    if (!movie) {
        return;
    }
    qvFlashSetVariableString(movie, "/:frequency", text);
    if (path) {
        qvFlashSetVariableString(movie, path, text);
    }
}

void Options::ShowAntiAlias(const char* path) {
    const int32_t level = std::clamp(antiAlias, 0, kDisplayAntiAliasLevels - 1);
    if (!movie) {
        return;
    }
    if (level == 0) {
        ShowText("/:anti_alias", kAntiAliasNoneText);
        if (path) {
            ShowText(path, kAntiAliasNoneText);
        }
        return;
    }
    qvFlashSetVariableString(movie, "/:anti_alias", kAntiAliasNames[level]);
    if (path) {
        qvFlashSetVariableString(movie, path, kAntiAliasNames[level]);
    }
}

void Options::ShowLod(bool nameTemp) {
    const uint64_t text = kLodTexts[std::clamp(lod, 0, kDisplayLodLevels - 1)];
    ShowText("/:lod", text);
    if (nameTemp) {
        ShowText("/:NameTemp", text);
    }
}

void Options::StepAntiAlias(int32_t step) {
    int32_t level = antiAlias;
    for (int32_t tries = 0; tries < kDisplayAntiAliasLevels; ++tries) {
        // A step back is done by adding one less than the number of levels: with three levels, 0
        // goes to (0 + 2) % 3 = 2. Levels the device refuses are passed over, and the last try is
        // the present level again, so the loop ends there at the latest.
        level = (level + (step > 0 ? 1 : kDisplayAntiAliasLevels - 1)) % kDisplayAntiAliasLevels;
        if (display.canAntiAlias && display.canAntiAlias(hdr, level)) {
            antiAlias = level;
            break;
        }
    }
    ShowAntiAlias("/:NameTemp");
}

void Options::RevalidateAntiAlias() {
    int32_t level = antiAlias;
    // Only goes down: if 4X is refused, 2X is tried and then none. Level 0 is not asked about, so
    // the loop ends there.
    while (level > 0 && !(display.canAntiAlias && display.canAntiAlias(hdr, level))) {
        --level;
    }
    // The line of the page is rewritten only when the level had to give way.
    if (level != antiAlias) {
        antiAlias = level;
        ShowAntiAlias("/menus/ss_menus/choice/sur3:param");
    }
}

void Options::StepLod(int32_t step) {
    // The same wrap as for anti-aliasing, but the new level is applied at once, before any
    // confirmation.
    lod = (lod + (step > 0 ? 1 : kDisplayLodLevels - 1)) % kDisplayLodLevels;
    ShowLod(true);
    if (display.setLod) {
        display.setLod(lod);
    }
}

DisplayPageMode Options::Selection() const {
    // Starts from the mode in use, so with an empty list its size and rate are kept.
    DisplayPageMode mode = saved;
    if (const DisplayResolution* entry = displayModes.Current()) {
        mode.width = entry->width;
        mode.height = entry->height;
        mode.rate = displayModes.CurrentRate();
    }
    mode.antiAlias = antiAlias;
    mode.hdr = hdr;
    mode.lod = lod;
    return mode;
}

// The list goes; the page stays opened for the screen's cancel, which sets its level of detail back.
void Options::LeaveDisplayPage(const char* label) {
    displayModes.Release();
    GotoClipLabel(movie, "/menus/ss_menus/choice", label);
}

bool Options::ApplyDisplay() {
    const DisplayPageMode wanted = Selection();
    // Nothing to set and nothing to ask: the page closes as if the change had been confirmed.
    if (SameMode(wanted, saved)) {
        LeaveDisplayPage("valid_apply");
        return true;
    }
    if (display.waitReady) {
        display.waitReady();
    }
    if (display.setMode && display.setMode(wanted)) {
        qvLogInfo(g_gameLibrary, "Options: the display is now %u x %u at %u Hz", wanted.width, wanted.height,
                  wanted.rate);
        SetGeneralInt("/:IsAvertTimeOut", 1);
        SetGeneralInt("/:avert_time_out", kDisplayKeepSeconds);
        // From here the new mode is on trial until an answer or the time-out clears this flag.
        keepAsked = true;
        GetFlashService().popup.ShowPopup(kPopupAlert, true, kDisplayKeepText, DB_MENUS, nullptr, this,
                                          kDisplayPopupKeep, 0, "_Keep this display mode ?", true, false);
        return true;
    }
    QV_LOG_WARN(g_gameLibrary, "Options: the display mode %u x %u at %u Hz cannot be set", wanted.width,
                wanted.height, wanted.rate);
    // After a failed change the former mode is set again. Only when that fails too is the device
    // given up.
    if (display.setMode && display.setMode(saved)) {
        GetFlashService().popup.ShowPopup(kPopupAlert, false, kDisplayFailedText, DB_MENUS, nullptr, this,
                                          kDisplayPopupFailed, 0, "_This display mode is not available", true,
                                          false);
    } else if (display.deviceLost) {
        display.deviceLost();
    }
    return false;
}

void Options::RevertDisplay() {
    if (display.waitReady) {
        display.waitReady();
    }
    // Going back can fail as well, and there is no further mode to try after that.
    if (display.setMode && !display.setMode(saved) && display.deviceLost) {
        display.deviceLost();
    }
}

void Options::DisplayTimedOut() {
    if (!keepAsked) {
        return;  // nothing waits for an answer
    }
    // Cleared before the popup closes, so an answer that still arrives afterwards finds no open
    // question and is dropped.
    keepAsked = false;
    SetGeneralInt("/:IsAvertTimeOut", 0);
    GetFlashService().popup.ClosePopup();
    RevertDisplay();
    LeaveDisplayPage("open_system");
}

void Options::OnPopupResult(int32_t answer, int32_t context, int32_t group) {
    static_cast<void>(group);
    // Only notes the answer, so the display mode is not changed inside the popup's call. There is
    // one place for a pending step: a newer one replaces a step not yet run.
    displayStep = kDisplayStepAnswer;
    displayAnswer = answer;
    displayAnswerContext = context;
}

void Options::StepDisplay() {
    const int32_t step = displayStep;
    // Cleared before the action, so a step noted while the action runs survives for the next call.
    displayStep = kDisplayStepNone;
    switch (step) {
    case kDisplayStepApply: ApplyDisplay(); break;
    case kDisplayStepTimeOut: DisplayTimedOut(); break;
    case kDisplayStepAnswer: HandleDisplayAnswer(displayAnswer, displayAnswerContext); break;
    default: break;
    }
}

void Options::HandleDisplayAnswer(int32_t answer, int32_t context) {
    if (context == kDisplayPopupFailed) {
        LeaveDisplayPage("open_system");
        return;
    }
    // An answer to some other popup, or one that comes after the time-out, changes nothing.
    if (context != kDisplayPopupKeep || !keepAsked) {
        return;
    }
    keepAsked = false;
    SetGeneralInt("/:IsAvertTimeOut", 0);
    // Answer 0 keeps the mode; any other answer goes back to the saved one.
    if (answer == 0) {
        // Taken before LeaveDisplayPage empties the list; afterwards the size and rate would come
        // from the old mode.
        const DisplayPageMode kept = Selection();
        GPlayerOptions& o = Settings();
        o.displayWords[0] = kept.width;
        o.displayWords[1] = kept.height;
        o.displayWords[2] = kept.rate;
        o.displayWord4 = static_cast<uint32_t>(kept.antiAlias);
        o.displayFlag = kept.hdr ? 1 : 0;
        LeaveDisplayPage("valid_apply");
        return;
    }
    RevertDisplay();
    LeaveDisplayPage("open_system");
}

// ---- commands ------------------------------------------------------------------------------------

bool Options::OnCommand(const char* command, qvFlashHandle player) {
    static_cast<void>(player);
    // Codes have four characters, so a shorter command is refused before anything is compared.
    if (!movie || !command || strnlen(command, 4) < 4) {
        return false;
    }
    for (const GaugeCommand& entry : kGaugeCommands) {
        if (IsCode(command, entry.code)) {
            ActivateGauge(entry.gauge);
            return true;
        }
    }
    for (const VolumeRow& row : kVolumes) {
        if (IsCode(command, row.command)) {
            SelectVolumeSlider(row.variable);
            return true;
        }
    }
    if (IsCode(command, "syin")) {
        // The page's commands are left to the movie's own navigation: none reports handled.
        GfxSystem* system = qvRenderGetRenderer().system;
        const qvRenderDeviceSettings& device = qvRenderGetDeviceSettings();
        std::vector<qvRenderDisplayMode> modes;
        // Without a render system the count is 0, and the page shows just the mode in use.
        const int32_t count = system ? qvRenderGetModeCount(*system, device.adapter, device.backBufferFormat) : 0;
        for (int32_t i = 0; i < count; ++i) {
            qvRenderDisplayMode mode;
            if (qvRenderGetMode(*system, device.adapter, device.backBufferFormat, i, &mode)) {
                modes.push_back(mode);
            }
        }
        const GSRender& render = GetRenderService();
        DisplayPageMode inUse;
        inUse.width = static_cast<uint32_t>(device.width);
        inUse.height = static_cast<uint32_t>(device.height);
        // A negative rate becomes 0 first; as an unsigned number it would turn into a huge one.
        inUse.rate = static_cast<uint32_t>(std::max(device.refreshRate, 0));
        inUse.antiAlias = render.GetMultisample();
        inUse.hdr = render.GetHdrMode() == 1;
        inUse.lod = render.detailLevel;
        OpenDisplayPage(modes.data(), static_cast<int32_t>(modes.size()), device.backBufferFormat, inUse,
                        render.IsHdrSupported());
        return false;
    }
    if (IsCode(command, "ners") || IsCode(command, "prrs")) {
        displayModes.StepResolution(IsCode(command, "ners") ? 1 : -1);
        ShowResolution(true);
        ShowRate("/menus/ss_menus/choice/sur2:param");
        // Called after the new size is shown, so a level the device refuses is lowered on the page
        // at once.
        RevalidateAntiAlias();
        return false;
    }
    if (IsCode(command, "neaa") || IsCode(command, "praa")) {
        StepAntiAlias(IsCode(command, "neaa") ? 1 : -1);
        return false;
    }
    if (IsCode(command, "hdcl")) {
        hdr = !hdr;
        // The device is asked about a level together with HDR, so the chosen level may no longer
        // be accepted after the switch.
        RevalidateAntiAlias();
        return false;
    }
    if (IsCode(command, "nelo") || IsCode(command, "prlo")) {
        StepLod(IsCode(command, "nelo") ? 1 : -1);
        return false;
    }
    if (IsCode(command, "ento")) {
        // Noted and left to StepDisplay, like the apply command and the popup's answer, so the
        // mode is not changed in the middle of the movie's command.
        displayStep = kDisplayStepTimeOut;
        return false;
    }
    if (IsCode(command, "nefr") || IsCode(command, "prfr")) {
        displayModes.StepRate(IsCode(command, "nefr") ? 1 : -1);
        ShowRate("/:NameTemp");
        return false;
    }
    if (IsCode(command, "syap")) {
        // Without an opened page there is no saved mode or list to work from, so any pending step
        // is dropped instead.
        displayStep = displayOpened ? kDisplayStepApply : kDisplayStepNone;
        return false;
    }
    if (IsCode(command, "auin")) {
        ShowAudio();
    } else if (IsCode(command, "sehe") || IsCode(command, "sepo")) {
        // The present view is saved here before the cockpit takes over; a second seat command
        // keeps the view saved by the first.
        EnterSeatView();
        ActivateGauge(IsCode(command, "sehe") ? kGaugeSeatHeight : kGaugeSeatPosition);
    } else if (IsCode(command, "noga") || IsCode(command, "cose") || IsCode(command, "evcl") ||
               IsCode(command, "lbcl")) {
        // Only "noga" gives the camera back, and it must do so before the gauges are released,
        // because LeaveSeatView looks at seatGaugeActive.
        if (IsCode(command, "noga")) {
            LeaveSeatView();
        }
        DeactivateGauges();
    } else if (IsCode(command, "bkop")) {
        Cancel();
    } else if (IsCode(command, "chau")) {
        ApplyAudio();
    } else if (IsCode(command, "chla")) {
        // Only starts the change; its steps run from Update. The subtitles flag is therefore
        // stored before Refresh writes it to the movie again.
        SetLanguage(GServiceDatabase::LanguageCode(kLanguageTable[languageIndex]), false);
        Settings().subtitles = ReadInt(movie, "/:IsSubtitles") != 0 ? 1 : 0;
    } else if (IsCode(command, "chop")) {
        Commit();
    } else if (IsCode(command, "chdh") || IsCode(command, "voin")) {
        // nothing to do
    } else if (IsCode(command, "diin")) {
        ShowDisplayToggles();
    } else if (IsCode(command, "mute")) {
        ToggleMute();
        return false;
    } else if (IsCode(command, "neau") || IsCode(command, "prau")) {
        StepSpeakers(IsCode(command, "neau") ? 1 : -1);
    } else if (IsCode(command, "nedh")) {
        // Wraps at both ends: after the last level comes 0, and "prdh" goes from 0 to the last.
        drivingHelpIndex = drivingHelpIndex + 1 >= kOptionsDrivingHelpLevels ? 0 : drivingHelpIndex + 1;
        ShowDrivingHelp(true);
    } else if (IsCode(command, "prdh")) {
        drivingHelpIndex = drivingHelpIndex - 1 < 0 ? kOptionsDrivingHelpLevels - 1 : drivingHelpIndex - 1;
        ShowDrivingHelp(true);
    } else if (IsCode(command, "nege") || IsCode(command, "prge")) {
        // May leave the range by one; ShowGearbox wraps it.
        gearboxIndex += IsCode(command, "nege") ? 1 : -1;
        ShowGearbox(true);
    } else if (IsCode(command, "nelg") || IsCode(command, "prlg")) {
        // A step back is the language count less one, taken modulo the count: with five languages,
        // 0 goes to (0 + 4) % 5 = 4.
        const int32_t step = IsCode(command, "nelg") ? 1 : kOptionsLanguageCount - 1;
        languageIndex = (languageIndex + step) % kOptionsLanguageCount;
        ShowLanguage(true);
    } else if (IsCode(command, "olin")) {
        ShowOnline();
    } else if (IsCode(command, "usim") || IsCode(command, "usme")) {
        // Either command flips the choice between the two systems; the stored units change only in
        // Commit.
        unitIndex = unitIndex == 1 ? 0 : 1;
        ShowUnits(true);
    } else {
        return false;
    }
    return true;
}
