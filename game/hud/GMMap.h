#pragma once
// Game mode 2: "MAP", the whole island seen as a map. The mode opens the map view over its movie "MAP"
// as it enters: the map camera rises over the island, the world is drawn by altitude bands and the
// player steers the camera's focus and zooms it between the Close view and space. The movie's "maof"
// closes the map once the world around the car is back, and the game goes back to FREE RIDE, whose
// camera comes down to the car. Its road query serves the map cursor and the GPS destination.

#include <cstdint>

#include "effects/MngFade.h"
#include "flash/Flash.h"
#include "frame/GameMode.h"
#include "hud/MngCamGPS.h"
#include "hud/MngMapView.h"
#include "qvMath/qvMathTypes.h"

class CRoadPos;
class GMMap;

constexpr float kMapSearchMargin = 2000.0f;  // metres around a road's first point the loose search looks
constexpr char kMapMovieName[] = "MAP";
constexpr int32_t kMapFreeRideModeId = 1;

// The player data's placement of a found road position (the position and frame are worked on in
// place); null: nothing is done.
using GMMapPlaceOnRoad = void (*)(CRoadPos& pos, const qvMathVec& point, qvMathMatrix& frame, int32_t a, int32_t b);
void GMMapSetPlaceOnRoad(GMMapPlaceOnRoad placement);

// Told when the map opens (true) and closes (false): the show cars pause while the map is up.
using GMMapSuspendHook = void (*)(bool suspended);
void GMMapSetSuspendHook(GMMapSuspendHook hook);

// The map's screen: the mode's movie layer; its commands go to the map view first.
class GMMapScreen : public Flash {
public:
    explicit GMMapScreen(GMMap* owner) : mode(owner) {}
    bool OnScreenCommand(const char* command, qvFlashHandle player) override;
    GMMap* mode;
};

class GMMap : public GameMode {
public:
    GMMap();
    void Enter() override;
    void Update(float dt, float t) override;
    void Leave() override;
    // The map view takes the movie's commands; "zoin" and "zoou" zoom the open map's camera first.
    bool OnScreenCommand(const char* command);
    void Zoom(bool in);
    // The road frame nearest to a position (exact: through the road grid; else the nearest road within
    // the map margin). 0 with an identity frame at the position when there is no road; 1 when the part
    // is not opened for the player or the road is locked; 2 otherwise.
    static int32_t FindRoadPosition(const qvMathVec& position, qvMathMatrix* frame, int32_t a, int32_t b, bool exact);

    MngFade fade;
    GMMapScreen screen{this};
    MngCamGPS camGps;
    MngMapView mapView;
    bool opened = false;  // the map view was set up over the movie

private:
    void OpenOverMovie();
    static void OnMapClosed(void* mode);
};
