#pragma once
// "Options": the option pages of the "CONFIGPC" movie. Sound volumes and speakers, controls and driving
// aids, seat position, camera effects and gamma, voice chat, display toggles and units, online options
// and the language. The screen edits copies of the player settings and writes them back on "chop";
// "bkop" shows the stored values again. Gamma and the seat sliders act at once while moved and are set
// back on cancel. The display page lists the display's modes; a new one is set by a device reset and
// kept only when the player confirms it within ten seconds, and the level of detail acts at once. The
// PC options service owns the manager and offers it every command of its movie first.

#include <cstdint>

#include "flash/FlashGauge.h"
#include "flash/FlashPopup.h"
#include "hud/DisplayModeList.h"
#include "frame/MngBase.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderer.h"

struct GSAudioMixer;
struct GPlayerOptions;

constexpr int32_t kOptionsGaugeCount = 13;
constexpr int32_t kOptionsVolumeSliderCount = 9;
constexpr int32_t kOptionsOnlineNameSize = 64;
constexpr int32_t kOptionsOnlineCount = 9;
constexpr int32_t kOptionsLanguageCount = 5;  // English, French, Italian, German, Spanish
constexpr int32_t kOptionsDrivingHelpLevels = 4;
constexpr int32_t kSpeakerModeStereo = 2;
constexpr int32_t kSpeakerModeSurround = 5;

// The gauges, in their fixed order.
enum OptionsGauge : int32_t {
    kGaugePad = 0,
    kGaugeLinearity,
    kGaugeBar,
    kGaugeMouse,
    kGaugeQuiver,
    kGaugeSeatPosition,
    kGaugeSeatHeight,
    kGaugeShake,
    kGaugeRadialBlur,
    kGaugeVoiceVolume,
    kGaugeVoiceThreshold,
    kGaugeVoiceInput,
    kGaugeGamma,
};

// A volume slider: a gauge bound to the audio mixer it sets.
class VolumeSlider : public FlashGauge {
public:
    GSAudioMixer* mixer = nullptr;
    int32_t row = 0;  // its row of the volume table
    bool muted = false;
};

// The volume sliders: at most one per row of the volume table, only for the mixers the audio service has.
struct VolumeSliderSet {
    VolumeSlider sliders[kOptionsVolumeSliderCount];
    uint32_t used = 0;  // a bit per slot
    bool active = false;

    VolumeSlider* FindByVariable(const char* variable);
    VolumeSlider* FindByMuteClip(const char* clip);
};
VolumeSliderSet* GetVolumeSliderSet();

constexpr int32_t kDisplayAntiAliasLevels = 3;  // none, "2X", "4X"
constexpr int32_t kDisplayLodLevels = 3;
constexpr int32_t kDisplayKeepSeconds = 10;    // the new mode is kept unless confirmed within them
constexpr uint64_t kDisplayKeepText = 59656810;
constexpr uint64_t kDisplayFailedText = 60656810;
// The contexts of the display page's pop-ups.
enum DisplayPopup : int32_t { kDisplayPopupKeep = 1, kDisplayPopupFailed = 2 };

// A mode of the display page: the screen's size and rate, the anti-aliasing level, HDR and the level of
// detail.
struct DisplayPageMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rate = 0;
    int32_t antiAlias = 0;
    bool hdr = false;
    int32_t lod = 2;
};

// What the display page asks of the renderer.
struct DisplayPageRenderer {
    bool (*setMode)(const DisplayPageMode& mode) = nullptr;  // the device reset; false when it failed
    bool (*canAntiAlias)(bool hdr, int32_t level) = nullptr;
    void (*waitReady)() = nullptr;  // until the renderer is ready, and one frame more
    void (*setLod)(int32_t level) = nullptr;
    void (*deviceLost)() = nullptr;  // not even the old mode could be set: the program ends
};
// The render service's.
DisplayPageRenderer RenderServiceDisplay();

// What the seat gauges ask of the camera service: the view in use, the cockpit view, and the seat.
struct SeatPreviewCamera {
    int32_t (*currentView)() = nullptr;
    void (*toCockpit)() = nullptr;
    void (*restore)(int32_t view) = nullptr;
    void (*setSeat)(float forward, float up) = nullptr;
};
// The camera service's.
SeatPreviewCamera CameraServiceSeat();

// The renderer's gamma level of a gamma option: the option clamped to 0..1, in tenths.
int32_t GammaLevelOf(float gamma);
// The speaker mode a "/:Speakers" text names: 2 for "stereo" (any case), 5 for "5.1" or "5,1", else 0.
int32_t SpeakerModeOfText(const char* text);

class Options : public MngBase, public FlashPopupListener {
public:
    Options();
    ~Options() override;

    const char* GetName() override { return "Options"; }
    void Init() override;
    void Update(float dt, float t) override;
    void Exit() override;

    // The four-letter commands of the movie; true when handled. Nothing is handled without a movie.
    bool OnCommand(const char* command, qvFlashHandle player);
    void BindGauges(qvFlashHandle player);
    void Refresh();
    // Starts a language change; immediate runs the whole sequence before returning.
    void SetLanguage(const char* code, bool immediate);

    // ---- the pages' parts ----
    void ActivateGauge(int32_t gauge);
    void DeactivateGauges();
    void Commit();
    void Cancel();
    void ShowSpeakers();
    void StepSpeakers(int32_t step);
    void ApplyAudio();
    void ShowAudio();
    void SelectVolumeSlider(const char* variable);
    void ToggleMute();
    void ShowGearbox(bool nameTemp);
    void ShowDrivingHelp(bool nameTemp);
    void ShowDisplayToggles();
    void ShowUnits(bool nameTemp);
    void ShowLanguage(bool nameTemp);
    void ShowOnline();
    void CommitOnline();
    void StepLanguageChange();

    // ---- the display page ----
    // Opens the page over the adapter's modes and the mode in use: the list of those at or above
    // 640 x 480 in the back-buffer format, the mode in use selected.
    void OpenDisplayPage(const qvRenderDisplayMode* modes, int32_t count, int32_t format, const DisplayPageMode& inUse,
                         bool hdrAvailable);
    void ShowResolution(bool nameTemp);
    void ShowRate(const char* path);
    void ShowAntiAlias(const char* path);
    void ShowLod(bool nameTemp);
    // The following (+1) or preceding (-1) level the device supports; none of them: the level stays.
    void StepAntiAlias(int32_t step);
    // The current level or the first below it the device supports for the format in use.
    void RevalidateAntiAlias();
    void StepLod(int32_t step);
    // The page's selection: the list's mode, or the mode in use when the list is empty.
    DisplayPageMode Selection() const;
    // "syap": an unchanged selection only releases the list and sends the page to "valid_apply"; a changed
    // one resets the device and asks whether to keep it. False when the new mode could not be set.
    bool ApplyDisplay();
    // The ten seconds ran out ("ento"): the old mode comes back.
    void DisplayTimedOut();
    // The pop-ups' answers wait for StepDisplay.
    void OnPopupResult(int32_t answer, int32_t context, int32_t group) override;
    void HandleDisplayAnswer(int32_t answer, int32_t context);
    // The display page's device work asked by its commands and answers ("syap", "ento", the pop-ups),
    // run by the options service at the start of its next update, outside the movie's commands and locks:
    // the device reset draws frames.
    void StepDisplay();

    qvFlashHandle movie = nullptr;
    FlashGauge gauges[kOptionsGaugeCount];
    VolumeSliderSet* volumeSliders = nullptr;
    int32_t speakersIndex = 0;
    int32_t languageIndex = 0;
    int32_t gearboxIndex = 0;
    int32_t drivingHelpIndex = 0;
    int32_t unitIndex = 0;
    char onlineNames[kOptionsOnlineCount][kOptionsOnlineNameSize] = {};
    int32_t languageState = 0;
    int32_t targetLanguage = -1;  // the database's index of the language being set
    bool languageImmediate = false;
    int32_t storageState = 0;
    int32_t seatCamera = -1;  // the view the seat preview left, -1 while none is held
    SeatPreviewCamera seatView = CameraServiceSeat();
    DisplayModeList displayModes;
    bool displayOpened = false;
    DisplayPageMode saved;  // the mode in use when the page opened
    int32_t antiAlias = 0;
    bool hdr = false;
    bool hdrAvailable = false;
    int32_t lod = 2;
    bool keepAsked = false;  // the new mode waits for the player's answer
    enum DisplayStep : int32_t { kDisplayStepNone, kDisplayStepApply, kDisplayStepTimeOut, kDisplayStepAnswer };
    int32_t displayStep = kDisplayStepNone;
    int32_t displayAnswer = 0;
    int32_t displayAnswerContext = 0;
    DisplayPageRenderer display = RenderServiceDisplay();
    // The voice-chat settings (no voice chat runs on this system: they are kept for the page only).
    float voiceVolume = 1.0f;
    float voiceThreshold = 0.5f;
    float voiceInput = 0.5f;
    bool voiceLoopBack = false;
    bool playerVoices = true;
    bool seatGaugeActive = false;
    // The driving-help level the player's car and the HUD share.
    int32_t* drivingHelpLevel = nullptr;
    // The renderer's gamma ramp, set at once while the gamma gauge moves.
    void (*setGamma)(int32_t level) = qvRenderSetGamma;
    // Called when online option 1 changes in FREE RIDE: on joins the peer-to-peer free ride, off leaves it.
    void (*onlineFreeRide)(bool on) = nullptr;

    static Options* Instance();

private:
    void ReadOnlineNames();
    void ShowText(const char* path, uint64_t textId);
    void ShowGauges(const GPlayerOptions& options);
    void AdvancePausedFade(float realDt);
    // The seat gauges look from the cockpit in FREE RIDE and MISSION; the view before comes back after.
    void EnterSeatView();
    void LeaveSeatView();
    void ShowSeat(float forward, float up);
    void RevertDisplay();
    void LeaveDisplayPage(const char* label);
};
