#pragma once
// The map camera ("GPS"): shows the island from above on the map and GPS screens. Six views - a fixed
// pose set by the screen, space over the globe model, the whole island and three heights above a focus
// point - joined by timed, eased transitions (over the globe when the space view takes part). The map
// screens call it from the main thread while the camera service steps it, so every operation takes the
// camera's own lock.

#include <cstdint>

#include "camera/CCameraBase.h"
#include "qvFlash/qvFlash.h"
#include "qvSys/qvSysMutex.h"

constexpr int32_t kGpsViewFixed = 0;
constexpr int32_t kGpsViewSpace = 1;
constexpr int32_t kGpsViewIsland = 2;
constexpr int32_t kGpsViewFar = 3;
constexpr int32_t kGpsViewMedium = 4;
constexpr int32_t kGpsViewClose = 5;
constexpr int32_t kGpsViewCount = 6;
constexpr float kGpsSpaceDuration = 1.5f;   // seconds of a transition to or from the space view
constexpr float kGpsViewDuration = 1.25f;   // seconds of any other transition
constexpr float kGpsSpaceHeight = 20000000.0f;
constexpr float kGpsViewTilt = 25.0f;       // degrees of the focus views' tilt
constexpr float kGpsZonesTilt = 0.1f;       // degrees, views 4 and 5 while the map shows its zones
constexpr float kGpsIslandTilt = 15.0f;     // degrees

using GpsCallback = void (*)(uintptr_t first, uintptr_t second);
using GpsPoseHook = void (*)(uintptr_t context, qvMathVec* eye, qvMathVec* target, qvMathVec* up, float* fov,
                             float* aspect, float* nearPlane, float* farPlane);

// A pose of the map camera.
struct GpsPose {
    qvMathVec eye{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec target{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec up{0.0f, 0.0f, -1.0f, 0.0f};
    float fov = 0.78539819f;
    float aspect = 4.0f / 3.0f;
    float nearPlane = 0.1f;
    float farPlane = 10000.0f;
};

// What the map camera reads of the rest of the game, filled by the game's wiring.
struct GpsCameraLinks {
    // The map screens' globe model's world transform; false while there is no globe model.
    bool (*globeTransform)(qvMathMatrix& out) = nullptr;
    // The map screens' debug option "Display Zones".
    bool (*displayZones)() = nullptr;
    // The screen ratio is set to 16:9.
    bool (*wideScreen)() = nullptr;
    // The island's extents along X and Z and the size of one of its sectors; false without a world.
    bool (*worldExtent)(float& alongX, float& alongZ, float& sectorSize) = nullptr;
};
GpsCameraLinks& GetGpsCameraLinks();

class CCameraGPS : public CCameraBase, public qvSysMutex {
public:
    CCameraGPS();

    void Activate() override;
    bool Update(bool force, float dt, int32_t arg) override;
    void Deactivate() override;

    void Reset(bool resetViews);
    void SetView(int32_t from, int32_t to);
    bool ZoomIn();
    bool ZoomOut();
    void SetFocus(const qvMathVec& p);
    void SetFixedPose(const qvMathVec& up, const qvMathVec& eye, const qvMathVec& target, float nearPlane,
                      float farPlane, float fieldOfView, float aspectRatio);
    void SetPoseHook(GpsPoseHook hook, uintptr_t context);
    void SetEndCallback(GpsCallback callback, uintptr_t first, uintptr_t second);
    void QueueViewChange(int32_t from, int32_t to, GpsCallback callback, uintptr_t first, uintptr_t second);
    // The heading of the map in degrees (other parts of the game turn the map with it).
    void SetHeading(float degrees);
    // "/:WhatZoom" of the movie = 6 - View for views 1 to 5.
    void UpdateFlashZoom(qvFlashHandle movie);

    const char* GetViewName() const;
    float GetViewDistance();
    float GetViewFactor();
    float GetHeight();
    float GetHeightAboveOrigin();
    bool IsSpaceView();

    // The pose of a view at a focus point, and of the running transition.
    GpsPose ViewPose(int32_t view, const qvMathVec& focus) const;
    GpsPose TransitionPose() const;
    GpsPose SpacePath(int32_t from, const qvMathVec& fromFocus, int32_t to, const qvMathVec& toFocus,
                      float t) const;

    GpsCallback QueuedCallback = nullptr;
    uintptr_t QueuedArg1 = 0;
    uintptr_t QueuedArg2 = 0;
    int32_t QueuedFromView = kGpsViewMedium;
    int32_t QueuedToView = kGpsViewMedium;
    qvMathVec FixedEye{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec FixedTarget{1.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec FixedUp{0.0f, 1.0f, 0.0f, 0.0f};
    float FixedNear = 0.1f;
    float FixedFar = 10000.0f;
    float FixedFov = 0.78539819f;
    float FixedAspect = 4.0f / 3.0f;
    qvMathVec Focus{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec StartFocus{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t View = kGpsViewMedium;
    int32_t PreviousView = kGpsViewMedium;
    float Yaw = 0.0f;
    float Pitch = 0.0f;
    bool InTransition = false;
    float RawProgress = 0.0f;
    float EasedProgress = 0.0f;
    float Elapsed = 0.0f;
    float Duration = 1.0f;
    float ViewDistances[kGpsViewCount] = {};
    qvMathMatrix GlobeMatrix;
    qvMathMatrix GlobeInverse;
    qvMathVec SpaceTarget{0.0f, 0.0f, 0.0f, 1.0f};
    float SpaceAngle = 0.0f;
    float SpaceHeight = kGpsSpaceHeight;
    GpsCallback EndCallback = nullptr;
    uintptr_t EndArg1 = 0;
    uintptr_t EndArg2 = 0;
    GpsPoseHook PoseHook = nullptr;
    uintptr_t PoseHookContext = 0;

private:
    void AdvanceClock(float dt);
    void EndTransition();
    void ApplyPose(const GpsPose& pose);
    float DistanceFromGlobe(const qvMathVec& p) const;
};

// The service's built-in map camera; null while the service has none.
CCameraGPS* GetMapCamera();
// Opens the map over the running game: the map camera focuses on the player's car, flies from its
// current view to `view` and becomes the current camera (under "PhysicsLock"). False without a map camera.
bool OpenMapCamera(int32_t view);
