#pragma once
// The head-up display manager of the driving modes ("Hud"): it finds the mode's HUD movie once the
// mode's movies are ready (`BindMovies`), shows the name of the player's car for 2 s whenever the car
// changes, and keeps the speed text "/:Speed" at the player's car's speed in the player's unit. The
// driving-mode base builds it as its last manager; the first one built is the live HUD.
// It lives with the application because it reaches the Flash, car and database services.
// It fills the minimap's list (the world's and the areas' pictures, the roads, the trail, the GPS's track
// and the other cars) into the map's target, which a hook shows over the movie's "mmap_lure" clip, and
// runs the dashboard of the "GAUGES" movie (speed digits, gear, odometer, needles and the car's dials,
// see HudGauges).
// It keeps the chronometer counters the challenges write, the message log and the paint's name notice.
// It runs the police panel from the player car's infringement level.
// It runs the telemetry panel while the simulation driving model is chosen.
// Not built yet: the minimap's spot icons, the police cars' bearings.

#include <cstdint>

#include "frame/MngBase.h"
#include "hud/HudCopState.h"
#include "hud/HudCounter.h"
#include "hud/HudGauges.h"
#include "hud/HudLogLines.h"
#include "hud/HudMinimap.h"
#include "hud/HudMinimapTrack.h"
#include "hud/HudObjectives.h"
#include "hud/MngGPS.h"
#include "qvFlash/qvFlash.h"

class CarState;
class VehicleDisplayModel;
class CGameMech;
class qvRenderTexture;
struct FlashDrawHook;
struct AiPursuitResult;

constexpr float kHudCarNameTime = 2.0f;        // seconds the car's name stays
constexpr int32_t kHudCarNameMovieSize = 32;   // characters of the name that reach the movie
constexpr int32_t kHudStatCarSelect = 200;
constexpr float kHudKmhPerMetrePerSecond = 3.6f;
constexpr float kHudMphPerMetrePerSecond = 2.2374146f;
constexpr int32_t kHudSpeedTextSize = 32;
constexpr int32_t kHudJoinFrameOn = 100;   // the "/HUD/join" clip's two frames (indexes)
constexpr int32_t kHudJoinFrameOff = 101;
constexpr const char* kHudMinimapLurePath = "/hud/minimap/mmap_lure";
constexpr const char* kHudMinimapLureHook = "mmap_lure";
constexpr const char* kHudMinimapPicture = "MINIMAP";  // the world's and each area's picture

enum HudChronometer : int32_t {
    kHudChronoMinutes, kHudChronoSeconds, kHudChronoHundredths,
    kHudCountdownMinutes, kHudCountdownSeconds, kHudCountdownHundredths, kHudChronometerCount
};

class Hud : public MngBase {
public:
    Hud();
    ~Hud() override;

    const char* GetName() override { return "Hud"; }
    // The GPS runs with the HUD: its Init, Update, Enter, Leave and Exit. The minimap's trail takes the
    // configured length.
    void Init() override;
    void Enter() override { gps.Enter(); }
    void Update(float dt, float t) override;
    // The GPS's track into the minimap's window.
    void Draw() override;
    void Leave() override {
        gauges.Leave();
        gps.Leave();
    }
    void Exit() override;

    // Finds the mode's HUD movie ("HUD" in FREE RIDE, "GMEDITOR", "INTRO", "ICE", else "HUD_CHA") and makes
    // the player's car the current one. False while the movie is not there.
    bool BindMovies();
    qvFlashHandle Movie() const { return movie; }
    // Whether the movie's clip at the path is visible; false without the movie or the clip.
    bool IsClipVisible(const char* path) const;
    void SetClipVisible(const char* path, bool visible);
    bool HasClip(const char* path) const;
    // The clip's rectangle on the screen (screen units, 0 to 1 across); false without the movie, the
    // clip, or while it or a parent is hidden.
    bool ClipScreenRect(const char* path, HudScreenRect* out) const;
    // Whether a clip of the movie holds a button of its own.
    bool HasButton(const char* path) const;
    // The paint's name for 2 s.
    void ShowPaintName(const char* name);
    // The pursuit's result page: the six values, "/:IsPolice" 1, and the root to "cinematik", played.
    void ShowPursuitResult(const AiPursuitResult& result);
    // Sends the movie's root to a label.
    void GotoLabel(const char* label, bool play);
    // Sends a clip of the movie to a label or to a frame index; nothing without the movie or the clip.
    void GotoClipLabel(const char* path, const char* label, bool play);
    void GotoClipFrame(const char* path, int32_t frameIndex);
    // The clip's current frame index; -1 without the movie or the clip.
    int32_t ClipFrame(const char* path) const;
    // Writes an integer variable of the movie; false without the movie.
    bool SetVariableInt(const char* path, int32_t value);
    // Writes a text variable of the movie (the movie keeps its own copy); false without the movie.
    bool SetVariableString(const char* path, const char* text);
    // A HUD command of the mode's screens ("acti"): the activities page is not built, the command is
    // taken and changes nothing.
    bool OnCommand(const char* command);

    // The player's car changed: its brand and model for 2 s, and a "CARSELECT" statistic. A car the
    // database does not know, a car shown with another model than its own, or the car already shown,
    // changes nothing.
    void ShowCarName(const CarState* car);
    void SetCarNameText(const char* text);
    void ClearCarName();

    // The speed text of a speed in m/s: the whole number of km/h, or of mph when `imperial`, a blank and
    // the database's unit text ("km/h", "mph").
    static void FormatSpeed(float metresPerSecond, bool imperial, char (&out)[kHudSpeedTextSize]);
    // Writes the player's car's speed into "/:Speed" when its text changed; empty without a car.
    void UpdateSpeedText();
    // The player data's unit changed: the dashboard's speed needle and unit text follow at once.
    void RefreshUnits();
    // What the dashboard reads of the player's car this frame.
    HudGaugesFrame GaugesFrame(const CarState* car) const;

    // The name the movie shows: "<brand> <model>" (the version when the model is unset), cut to what
    // the movie takes.
    static void FormatCarName(int32_t carId, char (&out)[kHudCarNameMovieSize + 1]);

    // The minimap's zoom (the in-game map's "gps_zoom" action).
    void ZoomMinimap() { minimap.Zoom(); }
    // The heading's angles and the minimap's window for the player's car, its trail point, the cursor
    // clip turned and placed.
    void UpdateMinimap(const CarState& car, float dt);
    // The map's placeholder "/hud/minimap/mmap_lure": the used part of the map's target and the hook
    // that shows it there.
    void PlaceMinimapLure();
    static void DrawMinimapLure(qvFlashRenderContext* context, float depth, qvFlashBatch* batch, void* self,
                                qvFlashHandle player, const FlashDrawHook& hook);
    // What the map shows this frame: the pictures, the roads and the other cars in its window.
    HudMapContent MinimapContent() const;
    // The "BMAP" chunk of the texture named "MINIMAP" among these, null when none.
    static uint8_t* FindMinimapPicture(qvRenderTexture* textures, int32_t count);
    // The police panel from the car's infringement level.
    void UpdatePolicePanel(CarState& car);
    // The telemetry panel while the simulation driving model is chosen.
    void UpdateSimuPanel(const CarState& car);

    // The mode's game mechanics, whose gauges and messages the HUD shows (null when the mode runs none).
    void SetGameMech(CGameMech* mechanics) { gameMech = mechanics; }
    CGameMech* GetGameMech() const { return gameMech; }

    const CarState* currentCar = nullptr;
    CGameMech* gameMech = nullptr;
    int32_t shownCarId = -1;
    float carNameTimer = -1.0f;  // seconds left of the car's name; below 0 none is shown

    char speedText[kHudSpeedTextSize] = {};  // what "/:Speed" holds
    MngGPS gps;
    HudMinimapTrack minimapTrack;
    HudGauges gauges;
    HudMinimap minimap;
    HudObjectives objectives;  // the minimap's markers, written by the challenges
    HudNeedle cursor;         // the minimap's heading cursor: 0 to 2 pi turns it 0 to 360 degrees
    float cursorAngle = 0.0f;
    float mapAngle = 0.0f;
    bool mapRotation = true;  // the map turns with the car (from the display options)
    bool trailShown = true;
    bool enabled = true;         // while clear, the mode's movies are hidden and nothing else runs
    // Says for a movie of the mode's layer (null while it is not ready) whether it shows.
    bool (*movieFilter)(qvFlashHandle movie) = nullptr;
    // The elapsed time and the count-down (minutes, seconds, hundredths each), written by the challenges.
    HudCounter chronometers[kHudChronometerCount] = {
        {"/:Min", 0, 999, true, 2},   {"/:Sec", 0, 59, true, 2},   {"/:Cent", 0, 99, true, 2},
        {"/:MinCd", 0, 999, true, 2}, {"/:SecCd", 0, 59, true, 2}, {"/:CentCd", 0, 99, true, 2}};
    HudLogLines log;
    HudCopState cop;
    HudCopParameters copParameters;  // the AI configuration's police record (zero until it is filled)
    float paintNameTimer = -1.0f;  // seconds left of the paint's name
    float screenWidth = 0.0f;  // taken when the live HUD is built: it chooses the gauge banks' resolution
    bool lureHooked = false;   // the "mmap_lure" hook is registered
    HudScreenRect lureRect;    // the placeholder on the screen
    // The player car's model whose cockpit screen shows the map's target (compared, never followed:
    // the model may be gone), null while none does.
    const VehicleDisplayModel* cockpitBound = nullptr;

    // The player car's cockpit screen shows the map's target once its interior is in; an interior
    // installed while the target exists takes it by itself (the cars' satellite-map hook).
    void BindCockpitScreen(const CarState& car);
    // Points the player car's cockpit screen back at the interior's own picture before the target goes.
    void ReleaseCockpitScreen();

private:
    qvFlashHandle movie = nullptr;
};

// The live HUD (the first one built), null when none.
Hud* GetHud();

// Set by their owners (the mechanics, the map and the network free ride): while either is set the
// dashboard is hidden.
extern uint8_t g_hudGaugesSuppressed;
extern uint8_t g_hudGaugesSuppressedOnline;
