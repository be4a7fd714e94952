#pragma once
// "MngFontPlayers": the texts of the driving view drawn in the game font bank's fonts - the floating
// labels above the other players' cars (name and distance, fading where labels crowd, pointing aside
// when the car is off the screen) and the district names, whose display it runs from its own draw.
// All of them go into one 2-D batch, "FontPlayersList", drawn over the movies. The first one built is published.
// The race's opponents come through the race hooks below, which the race mechanics install while a
// race runs; the peer-to-peer players get theirs once the online free ride runs.

#include <cstdint>
#include <memory>

#include "frame/MngBase.h"
#include "hud/HudFontAtlas.h"
#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderBatch.h"

constexpr int32_t kFontPlayersVertices = 1664;
constexpr int32_t kFontPlayersPrimitives = 417;
constexpr int32_t kFontPlayersTextSize = 256;
constexpr int32_t kFontPlayersDistanceSize = 16;
constexpr int32_t kFontPlayersSlots = 16;
constexpr float kFontPlayersLabelHeight = 16.0f;
constexpr int32_t kFontPlayersLongName = 20;       // names this long are shown without their distance
constexpr float kFontPlayersFadeGap = 10.0f;       // labels closer than this fade
constexpr int32_t kFontPlayersCrowdedAlpha = 51;
constexpr float kFontPlayersAlphaPerPixel = 20.4f;
constexpr float kFontPlayersRaise = 16.0f;         // pixels an overlapping label goes up per overlap
constexpr float kFontPlayersLineFactor = 0.06944445f;
constexpr float kFontPlayersNarrowLine = 0.75f;    // the line height's share unless the screen format is 1
constexpr int32_t kFontPlayersSmallScreenLines = 720;
constexpr float kFontPlayersSmallScreenScale = 1.3f;
constexpr float kFontPlayersLift = 2.0f;           // a label hangs this far above its car
constexpr uint8_t kFontPlayersLeftArrow = 0xBC;
constexpr uint8_t kFontPlayersRightArrow = 0xBE;
constexpr const char* kFontPlayersFace = "DejaVu Sans";
constexpr const char* kFontPlayersBigFont = "MRV_BIG";
constexpr int32_t kFontPlayersFacePixels = 16;
constexpr int32_t kFontPlayersBigPixels = 40;

// A car that may get a label: its screen point from the projection (x, y in -1 to 1 from the centre,
// in front of the camera only), its distance from the camera and the name shown.
struct FontPlayersCandidate {
    float x = 0.0f;
    float y = 0.0f;
    bool inFront = true;
    float distance = 0.0f;
    const char* name = "";
};

class CarState;

// A driver of the race manager's driver list: its car and the name its label shows.
struct FontPlayersDriver {
    const CarState* car = nullptr;
    const char* name = "";
};

// What the labels need of the race mechanics (above the HUD): the driver list in use (the six-entry
// list, else the three-entry one; the count written, none while no race runs), and the race component
// that publishes itself while it runs (false when none is published; `hideDistricts` its flag that
// keeps the district names hidden). Without them there are no race labels and no suspension.
struct FontPlayersRaceHooks {
    int32_t (*drivers)(FontPlayersDriver* out, int32_t capacity) = nullptr;
    bool (*component)(bool* hideDistricts) = nullptr;
};
void SetFontPlayersRaceHooks(const FontPlayersRaceHooks& hooks);

// A label as placed this frame: its rectangle in pixels, its alpha and its text.
struct FontPlayersLabel {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = kFontPlayersLabelHeight;
    int32_t alpha = 255;
    char text[kFontPlayersTextSize] = {};
};

class MngFontPlayers : public MngBase {
public:
    MngFontPlayers();
    ~MngFontPlayers() override;
    const char* GetName() override { return "MngFontPlayers"; }
    // The fonts and the batch.
    void Init() override;
    // The labels of the frame, then the district display; the batch goes to the 2-D pass.
    void Draw() override;
    void Exit() override;

    // "%uyrd" under a mile and "%.3fmi" above in imperial units; "%um" under 1000 m and "%.3fkm" above.
    static void FormatDistance(float metres, bool imperial, char* buffer, int32_t size);
    // The font of the next texts (the game font bank's current font follows): "MRV_BIG" in any case, or
    // the default font for any other name.
    void SelectFont(const char* name);
    // The width in pixels of the formatted text at scale 1 in the current font.
    float MeasureText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One textured quad per character at (x, y) pixels, its top left; false when the batch has no room
    // for the whole text (nothing is added) or does not exist.
    bool AddText(float x, float y, float scale, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                 const char* format, ...) __attribute__((format(printf, 9, 10)));
    // Sorts the candidates nearest first and places their labels on a screen of that size: those behind
    // the camera get none. Answers the count placed into `labels` (at most kFontPlayersSlots).
    int32_t PlaceLabels(const FontPlayersCandidate* candidates, int32_t count, float screenWidth,
                        float screenHeight, bool wideFormat, bool imperial, FontPlayersLabel* labels);
    // The labels' text scale for a screen of that many lines.
    static float TextScale(float screenHeight);
    // The labels' alpha against the labels placed before it, and how many of them it overlaps.
    static int32_t FadeAgainst(const FontPlayersLabel& label, const FontPlayersLabel* placed, int32_t count,
                               int32_t* overlaps);

    // The screen the texts are placed on, in pixels (Draw takes the renderer's back buffer).
    void SetScreenSize(float width, float height) {
        screenWidth = width;
        screenHeight = height;
    }
    const qvRenderBatch* Batch() const { return batchMade ? &batch : nullptr; }
    qvRenderBatch* MutableBatch() { return batchMade ? &batch : nullptr; }
    const HudFontAtlas& Font() const { return *current; }

    // The race's opponents as label candidates: the player's own car, cars without a display model and
    // hidden cars are skipped; each car's point 2 units above it through the current camera.
    static int32_t RaceCandidates(FontPlayersCandidate* out, int32_t capacity);
    // Places and draws the candidates' labels in white with their alpha.
    void DrawLabels(const FontPlayersCandidate* candidates, int32_t count);
    // While the published race component's flag is set the district names are off, their former switch
    // kept; once it is clear (or the component is gone) the switch is put back.
    void SuspendDistrictDisplay();
    // The lock the race mechanics hold on their labels (the options' display toggle 1 switches them).
    bool raceLabelsLocked = false;
    bool districtsSuspended = false;
    bool districtsWereEnabled = true;

    static MngFontPlayers* Current();

private:
    bool MakeBatch();
    void ReleaseBatch();
    float Measure(const char* text) const;
    bool AddString(float x, float y, float scale, uint32_t colour, const char* text);
    void DrawDistrict(const char* text, float right, float line, int32_t alpha);
    static void DrawDistrictHook(const char* text, float right, float line, int32_t alpha);

    HudFontAtlas face;
    HudFontAtlas big;
    const HudFontAtlas* current = &face;
    std::unique_ptr<uint8_t[]> memory;
    qvRenderBatch batch;
    bool batchMade = false;
    bool batchFailed = false;
    float screenWidth = 0.0f;
    float screenHeight = 0.0f;
};
