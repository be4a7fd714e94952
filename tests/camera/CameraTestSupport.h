/*
 * Stands in for everything the camera service would ask of the game. The links installed by the
 * fixture read static test data at the moment they are called, so a test may change a value
 * between two updates and the next one sees it. Physics answers come from a fake object owned by
 * the fixture, which the service reaches through a pointer. The service is rebuilt first and the
 * links installed after, since the rebuild would wipe them.
 */
#pragma once
// The camera tests' fixture: the global camera service rebuilt from scratch around each test, a
// scripted vehicle, fake physics queries, a screen of a chosen size and fake cars with their set keys.

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "camera/CCameraCar.h"
#include "camera/GSCamera.h"
#include "camerawriter/CameraWriter.h"
#include "frame/PostFXControls.h"
#include "qvMath/qvMathMatrix.h"

// A declaration is enough, because the fixture handles cars purely as pointers.
class CarState;

// A car as the camera service sees it through its links: a set key and its kind.
struct FakeCar {
    int32_t setKey = -1;
    bool twoWheels = false;
    // When false, the set-key link answers false and leaves the key and kind as the caller had
    // them.
    bool hasRow = true;
};
// The result is a FakeCar in disguise. It may go to links that cast it back or ignore it, but must
// not be read as a real CarState.
inline CarState* AsCar(FakeCar& car) { return reinterpret_cast<CarState*>(&car); }

// Answers from its public fields, whatever point is asked about. By default nothing is hit, so a
// test sets just the surfaces it needs.
class FakeQueries : public CameraQueries {
public:
    // Upwards answers the ceiling with a normal facing down, downwards the ray height with its own
    // normal. On a miss the caller's normal is left untouched.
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
        // Returns the number written, not the number available: five shapes with room for three
        // give 3.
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
        // A negative extent marks a shape that the cast misses, so one list can mix hits and
        // misses. The normal is written in both cases.
        return shape.extent < 0.0f ? -1.0f : hitFraction;
    }
    // When a roof is set, position is written without a null check, so the caller must pass a
    // valid one.
    float HighestRoof(const qvMathVec&, int32_t, float, float, float, qvMathVec* position) override {
        if (roof != kCameraNoHit) {
            *position = roofVehicle;
        }
        return roof;
    }

    float CastRay(const qvMathVec&, const qvMathVec&, float) override { return rayAnswer; }
    float WorldGroundHeight(const qvMathVec& point) override {
        // Keeps the point asked about, so a test can see how it was clamped before the query.
        groundAsked = point;
        return groundHeight;
    }
    void WorldTiles(int32_t& alongX, int32_t& alongZ) override {
        alongX = tilesX;
        alongZ = tilesZ;
    }
    qvMathVec groundAsked;
    int32_t tilesX = 0;
    int32_t tilesZ = 0;

    float rayAnswer = kCameraNoHit;
    // Has its own "nothing there" value, separate from the one the rays use.
    float groundHeight = kWorldNoHeight;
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

// The player's side as a test scripts it: the look actions, the controller's flags, the mouse, the keys
// and the pad, and what the service shows and switches.
struct ScriptedInput {
    CameraActionState actions[kCameraLookActionCount];
    bool changeView = false;
    bool lookBack = false;
    float heldTime = 0.0f;
    CameraMouseState mouse;
    bool keys[kCameraKeyCount] = {};
    bool padPresent = false;
    std::vector<std::pair<std::string, float>> pad;  // held when the value is above 0.5
    std::vector<std::string> icons;
    bool noBlur = false;
};

// Tests derive from this and override SetUp, calling this one first; links they add before that
// call would be lost in the reset.
class CameraTest : public testing::Test {
protected:
    static ScriptedInput& Input() {
        static ScriptedInput input;
        return input;
    }
    // Installs the scripted player side on the service.
    static void ScriptInput() {
        // Clears the data as well as the links, since the static input would otherwise keep the
        // previous test's keys and icons.
        Input() = ScriptedInput{};
        CameraInputLink& in = GetCameraService().input;
        in = CameraInputLink{};
        in.lookAction = [](int32_t which, CameraActionState& out) { out = Input().actions[which]; };
        in.changeView = [] { return Input().changeView; };
        in.lookBack = [] { return Input().lookBack; };
        in.cameraHeldTime = [] { return Input().heldTime; };
        in.setCameraHeldTime = [](float t) { Input().heldTime = t; };
        in.mouse = [](CameraMouseState& out) {
            out = Input().mouse;
            return out.present;
        };
        // The key is used as an index unchecked, so it must be below kCameraKeyCount.
        in.keyHeld = [](int32_t key) { return Input().keys[key]; };
        in.padPresent = [] { return Input().padPresent; };
        in.padControl = [](const char* name, float& value, bool& held) {
            // The first entry with the name wins. A value of 0.6 counts as held, exactly 0.5 does
            // not; a name not listed answers false and leaves the outputs alone.
            for (const auto& [control, v] : Input().pad) {
                if (control == name) {
                    value = v;
                    held = v > 0.5f;
                    return true;
                }
            }
            return false;
        };
        in.showCameraIcon = [](const char* label) { Input().icons.emplace_back(label); };
        in.setNoBlur = [](bool on) { Input().noBlur = on; };
    }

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

    // Runs before and after a test, so that neither the test nor the one following it sees old
    // state.
    void Reset() {
        GSCamera& s = GetCameraService();
        // Term runs while the old object still exists. The new one is then built in the same
        // storage, so GetCameraService keeps returning the same address.
        s.Term();
        s.~GSCamera();
        new (&s) GSCamera();
        // This state and the radial blur below live outside the service object, so rebuilding the
        // service does not clear them.
        ResetCameraCarShared();
        GetPostFXControls().radialBlur = PostFXRadialBlur{};
        Vehicle() = ScriptedVehicle();
        ScreenWidth() = 640;
        ScreenHeight() = 480;
        s.queries = &queries;
        // Of the render links just the screen size is filled in; tests that need planes or a
        // projection add them afterwards.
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
        // Casts back what AsCar disguised, so any car that reaches this link must have come from a
        // FakeCar.
        s.carSetKey = [](const CarState* car, int32_t& key, bool& twoWheels) {
            const FakeCar* fake = reinterpret_cast<const FakeCar*>(car);
            if (!fake->hasRow) {
                return false;
            }
            key = fake->setKey;
            twoWheels = fake->twoWheels;
            return true;
        };
        ScriptInput();
        s.playerCar = nullptr;
        s.carReady = nullptr;
        s.carVehicleId = [](const CarState*) { return 1; };
    }

    // The sets of a camera text loaded into the service; the twelve built-in types added first.
    static void LoadSets(const std::string& text) {
        std::vector<uint8_t> file;
        std::string error;
        // A failed ASSERT leaves this helper, not the test that called it, which goes on without
        // the sets.
        ASSERT_TRUE(CameraWriterBuild(text, file, &error)) << error;
        ASSERT_TRUE(GetCameraService().LoadData(file.data(), static_cast<uint32_t>(file.size())));
    }
    static void AddBuiltIns() {
        GSCamera& s = GetCameraService();
        // Types 0 to 11, in ascending order.
        for (int32_t type = 0; type < 12; ++type) {
            s.AddCamera(type);
        }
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
        // Identity frames have no translation, which puts the car at the origin; a test moves it
        // by writing row 3.
        qvMathMat44Identity(v.bodyFrame);
        qvMathMat44Identity(v.displayFrame);
        v.footprint[0] = 0.9f;
        v.footprint[1] = 1.4f;
        v.footprint[2] = 2.2f;
        return v;
    }

    // The vehicle as the service reads it this step.
    void Follow(const CameraVehicle& v) {
        // Written in two places: the static copy is what the link returns on a later read, the
        // service's copy is what a camera updated directly sees. Setting just one would let the
        // two disagree.
        Vehicle() = v;
        GSCamera& s = GetCameraService();
        s.vehicle = v;
        s.hasVehicle = true;
    }

    // A member and not a static, so it starts at its defaults with the new fixture object that
    // googletest makes for each test.
    FakeQueries queries;
};
