#pragma once
// The dashboard of the head-up display, in the "GAUGES" movie: the speed digits, the gear letter, the
// odometer, the exterior and interior rev needles and the interior speed needle, and the dials of the
// player's car drawn from its gauge bank through the draw hooks "c_ext", "c_int_sp" and "c_int_rpm".
// A car change reloads the bank; its script picks the dial style and calibrates the needles.

#include <cstdint>

#include "hud/HudCounter.h"
#include "hud/HudGaugesBank.h"
#include "hud/HudNeedle.h"
#include "qvFlash/qvFlash.h"

struct FlashDrawHook;
class qvFlashBatch;

constexpr float kHudKmhPerMph = 0.62150407f;     // km/h times this is mph
constexpr float kHudRpmPerRadianPerSecond = 9.549296f;
constexpr int32_t kHudGearTextSize = 2;

// The gauges' life: 0 nothing bound, 1 the car changed, 2 the dial hooks let go of the old bank, 3 a new
// bank can load, 4 loading, 5 the needle's bitmap, 6 ready.
enum HudGaugesStateId : int32_t {
    kHudGaugesUnbound = 0,
    kHudGaugesCarChanged = 1,
    kHudGaugesReleasing = 2,
    kHudGaugesLoadable = 3,
    kHudGaugesLoading = 4,
    kHudGaugesNeedle = 5,
    kHudGaugesReady = 6,
};

enum HudGaugesView : int32_t { kHudViewExterior = 0, kHudViewInterior = 1, kHudViewCockpit = 2 };

// A dial: its screen rectangle, the used part of its texture and the texture.
struct HudDial {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float u = 1.0f, v = 1.0f;
    uint32_t texture = 0;
};

// What a frame of the dashboard reads of the car and the game.
struct HudGaugesFrame {
    bool hasCar = false;
    float speedKmh = 0.0f;
    float rpm = 0.0f;
    int32_t gear = 1;
    float distance = 0.0f;          // the odometer's value, in the player's unit
    uint32_t cameraFlags = 0;
    bool interiorModel = false;     // the car's display model shows its interior
    bool suppressed = false;        // a gauge-suppress switch is set
    bool showSpeedometer = true;
    bool keepRootVisible = false;   // no rental, or the rental is moving its car: "/hud" keeps its visibility
    const char* bankName = nullptr; // the car's gauge bank (null: the car has no vehicle record)
};

// The gear index as the dashboard shows it: 0 "R", 1 "N", 2 to 10 "1" to "9", other indexes "N".
const char* HudGearLetter(int32_t gear);

class HudGauges : public HudGaugesScriptTarget {
public:
    HudGauges();
    ~HudGauges() override;
    HudGauges(const HudGauges&) = delete;
    HudGauges& operator=(const HudGauges&) = delete;

    // Binds the movie's digits, counters and needles, writes "/:Gear" "0" and the unit's text, and
    // restarts the gauges at state 1.
    void Bind(qvFlashHandle gaugesMovie, int32_t units, float width);
    qvFlashHandle Movie() const { return movie; }
    // A new car: the gauges reload (nothing before the first bind).
    void CarChanged();
    // The unit changed: the dial hooks are let go, the speed needle takes that unit's calibration and
    // "/:SpeedUnit" its text.
    void SetUnits(int32_t units);
    // One frame: the gear, the state machine, the dials' visibility, then the digits, the odometer and
    // the needles; the rpm goes to "/:Rpm".
    void Update(const HudGaugesFrame& frame);
    // Forgets the dial textures (the mode leaves).
    void Leave();
    // Lets go of the hooks and the bank and forgets the movie.
    void Exit();

    // The bank's script.
    void OnGaugeStyle(const char* label) override;
    void OnAddHud(const char* name, const float (&values)[6]) override;

    int32_t State() const { return state; }
    void SetState(int32_t s) { state = s; }
    int32_t ExteriorStyle() const { return extStyle; }
    int32_t InteriorStyle() const { return intStyle; }
    const HudNeedle& ExteriorRpm() const { return extRpm; }
    const HudNeedle& InteriorRpm() const { return intRpm; }
    const HudNeedle& Speed() const { return speed; }
    const HudNeedleCalibration& KmhSet() const { return kmhSet; }
    const HudNeedleCalibration& MphSet() const { return mphSet; }
    HudGaugesBank& Bank() { return bank; }
    const HudDial& RevDial() const { return revDial; }
    const HudDial& SpeedDial() const { return speedDial; }
    bool InteriorHooked() const { return interiorHooked; }
    bool ExteriorHooked() const { return exteriorHooked; }
    float ScreenWidth() const { return screenWidth; }

    // The dials of a view: their rectangles from the movie, their textures chosen once when the hooks
    // are registered.
    void SetUpDials(bool interior);
    // The draw hooks of the dials.
    static void DrawSpeedDial(qvFlashRenderContext* context, float depth, qvFlashBatch* batch, void* self,
                              qvFlashHandle player, const FlashDrawHook& hook);
    static void DrawRevDial(qvFlashRenderContext* context, float depth, qvFlashBatch* batch, void* self,
                            qvFlashHandle player, const FlashDrawHook& hook);

private:
    void Step(const HudGaugesFrame& frame);
    void StepNeedleBitmap();
    bool NeedleCharacter(uint32_t& characterId) const;
    void SwapNeedle(uint32_t characterId, uint32_t texture);
    void RestoreNeedle();
    void ReleaseBank();
    void Show(const HudGaugesFrame& frame);
    void UnhookDials();
    void WriteUnitText();
    void SetVisible(const char* path, bool visible);
    bool ClipRect(const char* path, HudDial& dial) const;
    int32_t ClipFrame(const char* path) const;
    void DrawDial(const HudDial& dial, qvFlashRenderContext* context, qvFlashHandle player);
    static void OnBankLoaded(void* self);

    qvFlashHandle movie = nullptr;
    float screenWidth = 0.0f;
    int32_t units = 0;
    HudNeedle extRpm;
    HudNeedle intRpm;
    HudNeedle speed;
    HudNeedleCalibration kmhSet;
    HudNeedleCalibration mphSet;
    HudDigits digits;
    HudCounter km{"/:Km", 0, 99999999, true, 8};
    HudCounter tenths{"/:Centaine", 0, 99, true, 1};
    int32_t state = kHudGaugesUnbound;
    int32_t extStyle = -1;
    int32_t intStyle = -1;
    HudDial revDial;
    HudDial speedDial;
    bool interiorHooked = false;
    bool exteriorHooked = false;
    HudGaugesBank bank;
    // The movie's own needle bitmap, saved the first time a bank's "NEEDLE" replaces it.
    bool needleSaved = false;
    uint32_t needleId = 0;
    qvFlashBitmapCharacter needleOwn;
};
