#pragma once
// The editor-view camera ("GME") of the challenge editor and the instant-challenge mode: it looks down
// on the island and glides over it under the editor's analog inputs, tilts, turns and zooms between a
// minimum and a maximum height, and keeps its target on the ground. Three modes: the whole island, a
// top view of one area and the free editing view.

#include <cstdint>

#include "camera/CCameraBase.h"

constexpr int32_t kGmeModeOverview = 0;
constexpr int32_t kGmeModeTop = 1;
constexpr int32_t kGmeModeEdit = 2;
constexpr float kGmeMinTilt = 0.0981748f;   // pi / 32
constexpr float kGmeMaxTilt = 1.0471976f;   // pi / 3
constexpr float kGmeMinHeight = 50.0f;
constexpr float kGmeZoneReach = 5347.0f;    // how far the instant-challenge editor's target may go from its zone

// The editor's analog inputs, each a byte over its scale.
enum GmeInput : int32_t {
    kGmeForward, kGmeBackward, kGmeLeft, kGmeRight, kGmeZoomIn, kGmeZoomOut,
    kGmeTiltUp, kGmeTiltDown, kGmeTurnLeft, kGmeTurnRight, kGmeInputCount,
};

// What the camera reads and writes of the challenge editor.
struct GmeEditorView {
    uint8_t input[kGmeInputCount] = {};
    float inputScale = 255.0f;
    float mapScale = 0.0f;
    bool gateRunning = false;  // the start gate runs: the pan waits for it
    bool gateAllows = false;
    bool instantChallenge = false;
    qvMathVec zone{0.0f, 0.0f, 0.0f, 1.0f};
    bool cursorFlag = false;
    // The map cursor's projection request: its world position in, its viewport position out.
    bool cursorProjectRequest = false;
    qvMathVec cursorWorld{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec cursorScreen;
};

// The world's display options the modes ask for, and the head-up display's editor flag; set by the game.
enum GmeWorldDisplay : int32_t { kGmeDisplayFar, kGmeDisplayNear, kGmeDisplayEdit, kGmeDisplayRestore };
struct GmeCameraLinks {
    void (*worldDisplay)(int32_t which) = nullptr;
    void (*hudEditorFlag)(bool on) = nullptr;
    float (*sectorSize)() = nullptr;  // the size of one world sector (an area of the map); 768 × 8 without it
};
GmeCameraLinks& GetGmeCameraLinks();

class CCameraGME : public CCameraBase {
public:
    CCameraGME();

    void Activate() override;
    bool Update(bool force, float dt, int32_t arg) override;
    void Deactivate() override;

    void SetEditMode(int32_t mode);
    void Reset();
    // The pan, tilt and turn of one update; the zoom of the editing view.
    void PanMove(float dt);
    void Zoom(float dt);

    qvMathVec ViewDir{0.0f, -1.0f, 0.0f, 0.0f};
    float ZoomSpeed = 0.0f;
    float Height = kGmeMinHeight;
    float Tilt = kGmeMinTilt;
    float ViewHeading = 0.0f;
    float PanSpeedX = 0.0f;
    float PanSpeedZ = 0.0f;
    bool AutoTilt = true;
    bool ZoomOutRequest = false;
    float AutoTiltDelay = 1.0f;
    int32_t EditMode = kGmeModeOverview;
    GmeEditorView* Editor = nullptr;
    float MaxHeight = kGmeMinHeight;
    float NearTuning = 100.0f;
    float FarTuning = 10000.0f;

private:
    float InputOf(int32_t which) const;
};

// The service's editor-view camera (null without one).
CCameraGME* GetEditorCamera();
// The challenge editor takes the view: the editor-view camera becomes current on the editor's record in
// edit mode `mode`. False when the service has no such camera.
bool OpenEditorCamera(GmeEditorView* editor, int32_t mode);
// The editor goes: the camera lets go of its record and, while it is current, the player's view is asked
// back.
void CloseEditorCamera();
