#pragma once
// "MapFocusController": the point the map camera looks at while the map is open. It runs animated moves
// (eased or at a constant velocity), drags the ground under the pointer with inertia, pans with the
// stick, the keys and the screen's edges, and keeps the point inside the bounds of the current view.
// It reads one frame of input through MapFocusFrame, so that every rule runs without a device.
// Published while it lives (MapFocusControllerInstance). Main thread only.

#include <cstdint>

#include "camera/CCameraGPS.h"
#include "qvFlash/qvFlash.h"
#include "qvMath/qvMathTypes.h"

constexpr float kMapPanSlow = 500.0f;
constexpr float kMapPanFast = 2000.0f;
constexpr float kMapPanInputScale = 1.4285715f;  // 1 / (1 - dead zone)
constexpr float kMapPanDeadZone = 0.3f;
constexpr float kMapEdgeMargin = 0.05f;
constexpr float kMapInertiaDecay = 0.9f;
constexpr float kMapInertiaRest = 0.01f;
constexpr float kMapGridUnit = 384.0f;  // the general bounds: C x 384 .. C x 8064, R x 384 .. R x 6528
constexpr float kMapGridExtentX = 8064.0f;
constexpr float kMapGridExtentZ = 6528.0f;

// {x min, z min, x max, z max}
struct MapBounds {
    float xMin = 0.0f;
    float zMin = 0.0f;
    float xMax = 0.0f;
    float zMax = 0.0f;
};
constexpr MapBounds kMapMediumBounds{-616.0f, 384.0f, 68200.0f, 54912.0f};
constexpr MapBounds kMapCloseBounds{384.0f, 384.0f, 67200.0f, 54912.0f};

// One frame of what the controller reads: the map camera's views and the player's input.
struct MapFocusFrame {
    int32_t view = kGpsViewIsland;
    int32_t previousView = kGpsViewIsland;
    bool inTransition = false;
    float progress = 0.0f;       // of the running view change, 0..1
    GpsPose pose;                // the camera's pose, for the ground under the pointer
    bool inputAccepted = false;  // a movie takes input
    bool textEditing = false;    // a movie's text field has the focus
    float cursorX = 0.5f;        // the pointer, 0..1 across and down the screen
    float cursorY = 0.5f;
    bool buttonPressed = false;  // the pointer's button went down this frame
    bool buttonHeld = false;
    float panLeft = 0.0f;        // the device's four pan actions, 0..1
    float panRight = 0.0f;
    float panUp = 0.0f;
    float panDown = 0.0f;
    bool smoothMoves = true;     // animated moves ease in and out
};

class MapFocusController {
public:
    MapFocusController();
    ~MapFocusController();
    MapFocusController(const MapFocusController&) = delete;
    MapFocusController& operator=(const MapFocusController&) = delete;

    // The general bounds from the world grid's two dimensions (columns along x, rows along z).
    void SetWorldGrid(int32_t columns, int32_t rows);
    // Starts a move from the current focus to the target; "/:IsMapQuit" goes to 0 on the reporting movie.
    void MoveTo(const qvMathVec& target, float duration);
    void Update(float dt, const MapFocusFrame& frame);
    // The stick, keys and screen edges as a pan velocity (x, z).
    void ReadPanInput(const MapFocusFrame& frame, float* x, float* z);
    bool IsMoving() const { return elapsed >= 0.0f; }

    // Where the ray from the camera through the pointer meets the ground plane (height 0); false when
    // the ray never reaches it.
    static bool PickGround(const GpsPose& pose, float cursorX, float cursorY, qvMathVec* out);
    // The pan's scale in a view: 0 fixed and Space, 1 Island, 2 Far, 1 Medium, 0.1 Close.
    static float PanScale(int32_t view);
    static qvMathVec Clamp(const qvMathVec& point, const MapBounds& bounds);

    float slowSpeed = kMapPanSlow;
    float fastSpeed = kMapPanFast;
    uint8_t enabled = 1;
    uint8_t movedThisFrame = 0;
    uint8_t edgeArmed = 0;
    qvMathVec* focus = nullptr;
    MapBounds generalBounds{};
    MapBounds mediumBounds = kMapMediumBounds;
    MapBounds closeBounds = kMapCloseBounds;
    float pendingPan[2] = {};
    qvMathVec moveStart{};
    qvMathVec moveEnd{};
    qvMathVec moveVelocity{};
    float elapsed = -1.0f;
    float duration = 0.0f;
    qvMathVec grab{};
    float inertia[2] = {};
    // The movie told of moves by "/:IsMapQuit" (the map screen's); null: none.
    qvFlashHandle movie = nullptr;
    // The tutorial's step (0 none, 13 over): a move's end is reported only then. Null reads 0.
    int32_t (*tutorialStep)() = nullptr;

private:
    bool RunMove(float dt, const MapFocusFrame& frame);
    void Drag(const MapFocusFrame& frame, float dt, bool* dragged);
    void ClampToView(const MapFocusFrame& frame);
    float EdgeSpeed(float coordinate) const;
    float StickSpeed(float value) const;
    qvMathVec ownFocus{0.0f, 0.0f, 0.0f, 1.0f};
};

MapFocusController* MapFocusControllerInstance();
