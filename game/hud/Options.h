#pragma once
// "Options": the option pages of the "CONFIGPC" movie. Sound volumes and speakers, controls and driving
// aids, seat position, camera effects and gamma, voice chat, display toggles and units, online options
// and the language. The screen edits copies of the player settings and writes them back on "chop";
// "bkop" shows the stored values again. Gamma and the seat sliders act at once while moved and are set
// back on cancel. The PC options service owns the manager and offers it every command of its movie
// first.

#include <cstdint>

#include "flash/FlashGauge.h"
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

// The renderer's gamma level of a gamma option: the option clamped to 0..1, in tenths.
int32_t GammaLevelOf(float gamma);
// The speaker mode a "/:Speakers" text names: 2 for "stereo" (any case), 5 for "5.1" or "5,1", else 0.
int32_t SpeakerModeOfText(const char* text);

class Options : public MngBase {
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
    void OpenDisplayPage(const qvRenderDisplayMode* modes, int32_t count, int32_t format, uint32_t width,
                         uint32_t height, uint32_t rate);
    void ShowResolution(bool nameTemp);
    void ShowRate(const char* path);
    // "syap": an unchanged selection only releases the list and sends the page to "valid_apply". A
    // changed one needs the device reset, which is not built: false.
    bool ApplyDisplay();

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
    int32_t seatCamera = -1;
    DisplayModeList displayModes;
    bool displayOpened = false;
    uint32_t savedWidth = 0, savedHeight = 0, savedRate = 0;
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
};
