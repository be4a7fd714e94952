#pragma once
// The camera tests' fixture: the global camera service rebuilt from scratch around each test, a
// scripted vehicle, fake physics queries, a screen of a chosen size and fake cars with their set keys.

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "camera/CCameraCar.h"
#include "camera/GSCamera.h"
#include "effects/GSPostFX.h"
#include "qvMath/qvMathMatrix.h"

class CarState;

// A car as the camera service sees it through its links: a set key and its kind.
struct FakeCar {
    int32_t setKey = -1;
    bool twoWheels = false;
    bool hasRow = true;
};
inline CarState* AsCar(FakeCar& car) { return reinterpret_cast<CarState*>(&car); }

class FakeQueries : public CameraQueries {
public:
    float CastVerticalRay(const qvMathVec& point, qvMathVec* normal, bool upwards, bool) override {
        if (upwards) {
            if (ceiling != kCameraNoHit && normal) {
                *normal = qvMathVec{0.0f, -1.0f, 0.0f, 0.0f};
            }
            return ceiling;
        }
        if (rayHeight != kCameraNoHit && normal) {
            *normal = rayNormal;
        }
        return rayHeight;
    }
    float GetTerrainHeight(const qvMathVec&, qvMathVec* normal) override {
        if (terrain != kCameraNoHit && normal) {
            *normal = terrainNormal;
        }
        return terrain;
    }
    int32_t GatherShapes(const qvMathVec&, const qvMathVec&, CameraShape* out, int32_t capacity) override {
        ++gathers;
        const int32_t n = std::min<int32_t>(static_cast<int32_t>(shapes.size()), capacity);
        for (int32_t i = 0; i < n; ++i) {
            out[i] = shapes[i];
        }
        return n;
    }
    float CastAgainstShape(const CameraShape& shape, const qvMathVec&, const qvMathVec&, qvMathVec* normal) override {
        if (normal) {
            *normal = hitNormal;
        }
        return shape.extent < 0.0f ? -1.0f : hitFraction;
    }
    float HighestRoof(const qvMathVec&, int32_t, float, float, float, qvMathVec* position) override {
        if (roof != kCameraNoHit) {
            *position = roofVehicle;
        }
        return roof;
    }

    float ceiling = kCameraNoHit;
    float rayHeight = kCameraNoHit;
    qvMathVec rayNormal{0.0f, 1.0f, 0.0f, 0.0f};
    float terrain = kCameraNoHit;
    qvMathVec terrainNormal{0.0f, 1.0f, 0.0f, 0.0f};
    std::vector<CameraShape> shapes;
    float hitFraction = 0.5f;
    qvMathVec hitNormal{0.0f, 0.0f, 1.0f, 0.0f};
    float roof = kCameraNoHit;
    qvMathVec roofVehicle{0.0f, 0.0f, 0.0f, 1.0f};
    int gathers = 0;
};

class CameraTest : public testing::Test {
protected:
    static CameraVehicle& Vehicle() {
        static CameraVehicle vehicle;
        return vehicle;
    }
    static uint32_t& ScreenWidth() {
        static uint32_t w = 640;
        return w;
    }
    static uint32_t& ScreenHeight() {
        static uint32_t h = 480;
        return h;
    }

    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    void Reset() {
        GSCamera& s = GetCameraService();
        s.Term();
        s.~GSCamera();
        new (&s) GSCamera();
        ResetCameraCarShared();
        GetPostFXService().radialBlur = PostFXRadialBlur{};
        Vehicle() = ScriptedVehicle();
        ScreenWidth() = 640;
        ScreenHeight() = 480;
        s.queries = &queries;
        s.render = CameraRenderLink{};
        s.render.screenSize = [](uint32_t& w, uint32_t& h) {
            w = ScreenWidth();
            h = ScreenHeight();
            return true;
        };
        s.readVehicle = [](const CarState*, CameraVehicle& out) {
            out = Vehicle();
            return true;
        };
        s.carSetKey = [](const CarState* car, int32_t& key, bool& twoWheels) {
            const FakeCar* fake = reinterpret_cast<const FakeCar*>(car);
            if (!fake->hasRow) {
                return false;
            }
            key = fake->setKey;
            twoWheels = fake->twoWheels;
            return true;
        };
        s.playerCar = nullptr;
        s.carReady = nullptr;
        s.carVehicleId = [](const CarState*) { return 1; };
    }

    // A car at the origin standing still, heading along +z, all four wheels on flat ground.
    static CameraVehicle ScriptedVehicle() {
        CameraVehicle v;
        v.slotIndex = 0;
        v.active = true;
        v.wheelCount = 4;
        for (CameraVehicleWheel& w : v.wheels) {
            w.contact = true;
            w.contactValue = 1.0f;
        }
        qvMathMat44Identity(v.bodyFrame);
        qvMathMat44Identity(v.displayFrame);
        v.footprint[0] = 0.9f;
        v.footprint[1] = 1.4f;
        v.footprint[2] = 2.2f;
        return v;
    }

    // The vehicle as the service reads it this step.
    void Follow(const CameraVehicle& v) {
        Vehicle() = v;
        GSCamera& s = GetCameraService();
        s.vehicle = v;
        s.hasVehicle = true;
    }

    FakeQueries queries;
};
