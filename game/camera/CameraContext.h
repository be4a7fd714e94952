#pragma once
// What the cameras read of the world around them, behind small seams so that the motion can be driven
// by a scripted vehicle and fake queries: the followed vehicle as one snapshot a step, the physics
// queries, and the render service's side of the hand-over.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvRenderCamera;

constexpr float kCameraNoHit = -99999.99f;  // what a query answers when it finds nothing
constexpr float kWorldNoHeight = 100000.0f;  // the world's height sources where they have none
constexpr int32_t kCameraVehicleWheels = 4;
constexpr int32_t kCameraShapeCapacity = 64;  // shapes gathered near the eye's segment

struct CameraVehicleWheel {
    bool contact = false;
    float contactValue = 0.0f;
    qvMathVec contactNormal{0.0f, 1.0f, 0.0f, 0.0f};
    float slipAngle = 0.0f;
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};  // in the vehicle's frame
    bool side = false;  // the wheel record's side flag (1: the reference side)
    bool end = false;   // a rear wheel
};

// The followed vehicle as the camera reads it; frames are rows = axes, last row the position relative
// to the world origin.
struct CameraVehicle {
    int32_t slotIndex = -1;
    bool active = false;
    int32_t kind = 0;  // 1: a two-wheeler
    int32_t wheelCount = 0;
    CameraVehicleWheel wheels[kCameraVehicleWheels];
    qvMathVec linearVelocity;
    float speed = 0.0f;  // metres per second
    qvMathMatrix bodyFrame;
    qvMathMatrix displayFrame;
    qvMathVec localAccel;  // x across, y up, z along the vehicle
    qvMathVec bodyLateral;  // the body's acceleration; x is the lateral part
    float lean = 0.0f;
    float slipAngle = 0.0f;
    float revolutions = 0.0f;
    float topRevolutions = 0.0f;
    bool detached = false;
    float footprint[3] = {1.0f, 1.0f, 2.0f};  // half width, height, half length
    // A two-wheeler's rider's head, when the game knows it (the seated rider's head): its frame (rows
    // = axes, last row the position relative to the world origin) and its height above the vehicle's
    // origin along the vehicle's up axis.
    bool hasHead = false;
    qvMathMatrix headFrame;
    float headHeight = 0.0f;
};

// One shape gathered near a segment, with its kind code.
struct CameraShape {
    const void* object = nullptr;
    int32_t kind = 0;
    float extent = 0.0f;
};

class CameraQueries {
public:
    virtual ~CameraQueries() = default;
    // A vertical ray through a world point, up or down: the hit height and face normal, kCameraNoHit.
    virtual float CastVerticalRay(const qvMathVec& point, qvMathVec* normal, bool upwards, bool takeLock) = 0;
    // The terrain under a world point and its normal; kCameraNoHit where there is none.
    virtual float GetTerrainHeight(const qvMathVec& point, qvMathVec* normal) = 0;
    // At most `capacity` shapes near the segment from a to b (world points); the count.
    virtual int32_t GatherShapes(const qvMathVec& a, const qvMathVec& b, CameraShape* out, int32_t capacity) = 0;
    // The segment against one gathered shape: the hit fraction in 0..1, or a negative value for none.
    virtual float CastAgainstShape(const CameraShape& shape, const qvMathVec& a, const qvMathVec& b,
                                   qvMathVec* normal) = 0;
    // The highest roof of another active vehicle under a world point (a bump of the given factors over
    // its footprint) and that vehicle's world position; kCameraNoHit outside every one.
    virtual float HighestRoof(const qvMathVec& point, int32_t exceptSlot, float width, float length, float height,
                              qvMathVec* vehiclePosition) = 0;
    // A ray from a world point along a unit direction for `length`: the hit distance, kCameraNoHit for none.
    virtual float CastRay(const qvMathVec& from, const qvMathVec& direction, float length) {
        (void)from;
        (void)direction;
        (void)length;
        return kCameraNoHit;
    }
    // The road point nearest a world point; false when there is no road.
    virtual bool NearestRoadPoint(const qvMathVec& point, qvMathVec* road) {
        (void)point;
        (void)road;
        return false;
    }
    // The road point nearest a world point with the road's across axis; false when there is no road.
    virtual bool NearestRoadFrame(const qvMathVec& point, qvMathVec* road, qvMathVec* across) {
        *across = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
        return NearestRoadPoint(point, road);
    }
    // The world's ground height at a world point: the streamed sector's when it is loaded, else the coarse
    // height map's; kWorldNoHeight for none.
    virtual float WorldGroundHeight(const qvMathVec& point) {
        (void)point;
        return kWorldNoHeight;
    }
    // The world's size in tiles along X and Z.
    virtual void WorldTiles(int32_t& alongX, int32_t& alongZ) {
        alongX = 0;
        alongZ = 0;
    }
    virtual bool ObstacleAvoidanceOn() { return true; }
    virtual bool GroundHugging() { return false; }
};

// The render service's side, filled by the game's wiring; without it the camera keeps its own values.
struct CameraRenderLink {
    bool (*screenSize)(uint32_t& width, uint32_t& height) = nullptr;
    bool (*defaultPlanes)(float planes[4]) = nullptr;  // near, far of the first group; of the second
    void (*setPlanes1)(float nearPlane, float farPlane) = nullptr;
    void (*setPlanes2)(float nearPlane, float farPlane) = nullptr;
    // The renderer's current camera; the render service recomputes its field-of-view scale from it.
    void (*setCamera)(const qvRenderCamera& camera) = nullptr;
    // The renderer's current projection matrix (row vectors).
    bool (*projection)(qvMathMatrix& out) = nullptr;
};
