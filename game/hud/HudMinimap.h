#pragma once
// The minimap's geometry: four zoom levels (the whole world, then windows of 16384, 3072 and 800 units)
// with a half-second blend between two levels, the window around the player pushed back inside the
// world at its edges, the transform of the window onto the unit square (turned by the map's angle
// while the map turns), the heading's cursor and map angles, and the player's trail, a ring of points
// at least 16 units apart drawn as red lines, a jump left transparent. Its list is drawn into the shared
// "HUDMAP" target of the minimap view, whose texture the HUD movie shows.

#include <cstdint>
#include <memory>

#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRender2D.h"
#include "render/qvRenderHelper.h"

class CPlayerData;
class CRoad;
class CRoadGraph;
class MngGPS;
class qvRenderBatch;
struct GpsWindow;
struct qvFlashRenderContext;

constexpr int32_t kHudMinimapLevels = 4;
constexpr float kHudMinimapWindows[kHudMinimapLevels] = {0.0f, 16384.0f, 3072.0f, 800.0f};  // 0: the world
constexpr float kHudFullTurn = 6.2831855f;
constexpr float kHudMinimapBlendRate = 2.0f;   // a zoom change takes half a second
constexpr float kHudTrailSpacing = 256.0f;     // squared: 16 units between two trail points
constexpr int32_t kHudTrailDefault = 300;
constexpr int32_t kHudTrailMinimum = 2;
constexpr uint32_t kHudTrailColour = 0xFFFF0000u;  // opaque red (ARGB)
constexpr uint32_t kHudTrailJumpColour = 0x00FF0000u;

// The map's picture and list: a 256 x 256 target the "RT HUD MAP" pass draws the list into, the list's
// capacities, and the detailed pictures drawn at once (the current area and its three neighbours).
constexpr int32_t kHudMapTargetSize = 256;
constexpr int32_t kHudMapSubBatches = 40;
constexpr int32_t kHudMapVertices = 6144;
constexpr int32_t kHudMapIndices = 600;
constexpr int32_t kHudMapAreaPictures = 4;
constexpr int32_t kHudMapRoadParts = 512;   // road parts drawn in one frame at most
constexpr int32_t kHudMapMarkers = 32;      // one a car-state slot
constexpr float kHudMapMarkerScale = 0.00125f;
constexpr float kHudMapMarkerHalfWidth = 16.0f;
constexpr float kHudMapMarkerHalfHeight = 21.28f;
constexpr uint32_t kHudMapRoadDim = 0x00006486u;     // (0, 100, 127): a road the player may not take
constexpr uint32_t kHudMapRoadBright = 0x0000C8FFu;  // (0, 200, 255)
constexpr uint32_t kHudMapRemoteColour = 0xFF00007Fu;
constexpr int32_t kHudMapPlayerColours = 12;
extern const uint32_t kHudMapPlayerColourTable[kHudMapPlayerColours];  // ARGB, opaque

// A detailed picture of an area: its texture's "BMAP" chunk and the area's rectangle in world units.
struct HudMapAreaPicture {
    uint8_t* bitmap = nullptr;
    float x0 = 0.0f, z0 = 0.0f, x1 = 0.0f, z1 = 0.0f;
};

// A car's marker: where it is and its colour (ARGB).
struct HudMapMarker {
    float x = 0.0f, z = 0.0f;
    uint32_t colour = 0;
};

// What the map shows this frame besides the trail.
struct HudMapContent {
    uint8_t* island = nullptr;  // the whole world's picture, null when not loaded
    HudMapAreaPicture areas[kHudMapAreaPictures];
    int32_t areaCount = 0;
    CRoadGraph* roads = nullptr;          // drawn at the closest level
    const CPlayerData* player = nullptr;  // the roads the player may take
    bool trail = true;
    MngGPS* gps = nullptr;
    HudMapMarker markers[kHudMapMarkers];
    int32_t markerCount = 0;
};

// A car as the map's markers see it.
struct HudMapCar {
    int32_t slot = 0;
    int32_t controllerKind = 0;  // 0 a network player's, 1 the local player's
    bool remote = false;
    bool shown = true;           // it has a display model that is not hidden
    int32_t networkIndex = -1;   // the network player's index, -1 when none
};

struct HudMapWindow {
    float x0 = 0.0f, x1 = 0.0f, z0 = 0.0f, z1 = 0.0f;
    float texture[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // the island picture's window: left, top, right, bottom
    float cursorU = 0.5f, cursorV = 0.5f;
};

class HudMinimap {
public:
    HudMinimap();
    ~HudMinimap();
    HudMinimap(const HudMinimap&) = delete;
    HudMinimap& operator=(const HudMinimap&) = delete;

    // The world's size in units (areas across x sectors per area x 768, likewise down).
    void SetWorldSize(float width, float height) {
        worldWidth = width;
        worldHeight = height;
    }
    // The zoom action: the level steps 0, 1, 2, 3, 0 and a new blend starts; the front-end sound
    // "gps_zoom" plays.
    void Zoom();
    int32_t Level() const { return level; }
    int32_t PreviousLevel() const { return previousLevel; }
    float Blend() const { return blend; }
    void Advance(float dt) { blend += kHudMinimapBlendRate * dt; }

    // The window of a level around the player at (px, pz): the whole world at level 0, else a window of
    // width x height units centred on the player and pushed back inside the world, the cursor moving by
    // as much.
    HudMapWindow LevelWindow(int32_t zoomLevel, float px, float pz, float aspect) const;
    // This frame's window, blended from the previous level's to the current one's; the transforms with
    // it. `aspect` is the window's height over its width (1 for a square map).
    void ComputeView(float px, float pz, float aspect, float mapAngle, bool rotate);
    const HudMapWindow& View() const { return view; }
    float Radius() const { return radius; }
    const qvMathMatrix& WorldTransform() const { return worldTransform; }
    const qvMathMatrix& UnitTransform() const { return unitTransform; }
    // A world point (x, z) on the unit square of the window.
    void Project(float x, float z, float* s, float* u) const;

    // The cursor and map angles of a heading (the car's forward vector), by the rotation rules of the
    // level and blend; both in [0, 2 pi).
    static void HeadingAngles(const qvMathVec& forward, int32_t level, int32_t previousLevel, float blend, bool rotate,
                              float* cursorAngle, float* mapAngle);

    // The trail's capacity: at least two points (a smaller size is logged); the ring starts empty.
    void SetTrailCapacity(int32_t points);
    int32_t TrailCapacity() const { return trailCapacity; }
    int32_t TrailCount() const { return trailCount; }
    // The point (x, z) joins the trail when it lies at least 16 units from the last one.
    void RecordTrail(float x, float z);
    // The i-th point from the oldest.
    void TrailPoint(int32_t i, float* x, float* z) const;
    // The colour of the trail's line between two points: red, or clear for a jump.
    static uint32_t TrailColour(float ax, float az, float bx, float bz);
    // The trail as line segments in world units, red, a segment longer than twice the spacing clear; cut
    // to the window when one is given.
    void DrawTrail(qvRenderBatch& batch, const GpsWindow* window) const;
    void ClearTrail() { trailCount = trailNext = 0; }

    // The target, its list "HudMapRList" and the map's materials; the target's texture is a movie
    // texture the "mmap_lure" hook draws. The target is the shared "HUDMAP" one of the minimap view's
    // first slot (the view is then marked active until the list is released); a renderer without the
    // shared resources gets one of the minimap's own. False (logged, nothing kept) without a graphics
    // device.
    bool CreateList();
    void ReleaseList();
    bool ListReady() const { return listReady; }
    // Empties the list for the frame: a frame that fills nothing draws nothing into the target.
    void ClearList() {
        if (listReady) {
            list.Clear();
        }
    }
    const qvRenderHelperBatch& List() const { return list; }
    qvRenderTarget* Target() const { return mapTarget; }
    qvRenderTexture* TargetTexture() { return mapTarget ? mapTexture : nullptr; }
    uint32_t LureTexture() const { return lureTexture; }
    // The used part of the target: the placeholder's size in target pixels, at most the whole.
    void SetUsedPart(float u, float v) {
        usedU = u;
        usedV = v;
    }
    float UsedU() const { return usedU; }
    float UsedV() const { return usedV; }
    // Fills the list: the pictures, the roads at the closest level, the trail, the GPS's route and the
    // cars' markers, each as its level and blend show it.
    void Fill(const HudMapContent& content);
    // The list into the "RT HUD MAP" pass (under the render-list mutex); nothing while it is not ready.
    void Submit();
    // A quad of the batch's current texture: (x0, y1), (x1, y1), (x0, y0), (x1, y0) at z 0, as a strip.
    // Nothing when the batch is full.
    static void BatchQuad(qvRenderBatch& batch, uint32_t colour, float tu0, float tv0, float tu1, float tv1, float x0,
                          float y0, float x1, float y1);
    // A car's marker colour (ARGB), 0 when the car gets none.
    static uint32_t MarkerColour(const HudMapCar& car, bool networkPlayersShown);
    // The alpha of the roads: full once the blend is done, fading in towards the closest level and out
    // away from it.
    static uint32_t RoadAlpha(int32_t level, int32_t previousLevel, float blend);

    // The placeholder's hook: the target's texture over the clip, at the HUD's alpha (0 draws nothing).
    void DrawLure(qvFlashRenderContext& context, int32_t mode, float alpha, float x, float y, float width,
                  float height) const;

private:
    bool PictureMaterial(int32_t slot, uint8_t* bitmap);
    void DrawPictures(const HudMapContent& content, float t);
    void DrawRoads(const HudMapContent& content, float t);
    void DrawMarkers(const HudMapContent& content);
    qvMathMatrix Scaled(const qvMathMatrix& m) const;

    float worldWidth = 0.0f;
    float worldHeight = 0.0f;
    int32_t level = 3;
    int32_t previousLevel = 3;
    float blend = 1.0f;
    HudMapWindow view;
    float radius = 0.0f;
    qvMathMatrix worldTransform{};
    qvMathMatrix unitTransform{};
    std::unique_ptr<float[]> trail;  // x, z pairs
    int32_t trailCapacity = 0;
    int32_t trailCount = 0;
    int32_t trailNext = 0;

    qvRenderHelperRenderTarget ownTarget;  // made only without the shared "HUDMAP" target
    qvRenderTarget* mapTarget = nullptr;   // what the list draws into, and its texture
    qvRenderTexture* mapTexture = nullptr;
    qvRenderHelperBatch list;
    qvRender2DMaterial plain;       // lines and markers
    qvRender2DMaterial lure;        // the target's texture in the movie
    uint32_t lureTexture = 0;       // its movie texture handle
    // The pictures' materials: the island's (slot 0) and the areas'; each made again when its picture
    // changes.
    qvRender2DMaterial pictures[1 + kHudMapAreaPictures];
    uint8_t* pictureBitmaps[1 + kHudMapAreaPictures] = {};
    bool listReady = false;
    float usedU = 1.0f;
    float usedV = 1.0f;
    const void* seenParts[kHudMapRoadParts] = {};  // the road parts of this frame's window, and their roads
    const CRoad* seenRoads[kHudMapRoadParts] = {};
};
