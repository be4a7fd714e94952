// The steadycam: toggles repeating every half second, the pad's dead zone, the field of view's bounds,
// freezing and carrying the followed car, the streaming position and the walk body's contact rule.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "camera/CCameraSteady.h"
#include "camera/CameraTestSupport.h"
#include "physics/GServicePhysics.h"

namespace {

// Plays the game's side of the steadycam's links: the tests write levels, held keys, the pad and
// the car here, and the link functions append what the camera asked for. An update can then be
// judged by what it sent out as well as by the camera's own fields.
struct Devices {
    // Indexed by the device constants, then by control name. Levels and held flags are separate
    // maps, so scripting one leaves the other at 0 or false for the same control.
    std::map<std::string, float> levels[3];
    std::map<std::string, bool> held[3];
    bool pad = false;
    std::vector<std::pair<int32_t, int32_t>> runStates;
    std::vector<qvMathMatrix> placed;
    std::vector<qvMathVec> streamed;
    std::vector<int32_t> mouseLevels;
    // A balance, not a count of calls: +1 for pause on, -1 for pause off, so 0 means that both
    // have been matched.
    int pauses = 0;
    qvMathVec car{0.0f, 0.0f, 50.0f, 1.0f};
    int32_t carSlot = 2;
};
// The link lambdas capture nothing, so they reach the test's data through this one static object.
Devices& Dev() {
    static Devices d;
    return d;
}

}  // namespace

class CameraSteadyTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        // The static object outlives a test, so it is emptied here; otherwise keys held by the
        // previous test would still be down.
        Dev() = Devices{};
        GetSteadyShared() = SteadyShared{};
        SteadyLinks& l = GetSteadyLinks();
        l = SteadyLinks{};
        // A control that was not scripted still answers true, with level 0 and not held. Both flag
        // bits get the same held value, so a test cannot set them apart.
        l.control = [](int32_t device, const char* name, float& level, bool& bit7, bool& bit4) {
            auto found = Dev().levels[device].find(name);
            level = found != Dev().levels[device].end() ? found->second : 0.0f;
            auto held = Dev().held[device].find(name);
            bit7 = bit4 = held != Dev().held[device].end() && held->second;
            return true;
        };
        l.padConnected = [] { return Dev().pad; };
        // One slot at most is in use. The position is written just for that slot, and a carSlot of
        // -1 matches no slot number at all.
        l.carInSlot = [](int32_t slot, qvMathVec& p) {
            if (slot != Dev().carSlot) {
                return false;
            }
            p = Dev().car;
            return true;
        };
        l.slotCount = 4;
        l.carRunState = [](int32_t slot, int32_t state) { Dev().runStates.emplace_back(slot, state); };
        l.placeCar = [](int32_t, const qvMathMatrix& m) { Dev().placed.push_back(m); };
        l.streamingPosition = [](const qvMathVec& p) { Dev().streamed.push_back(p); };
        l.mouseLevel = [](int32_t level) { Dev().mouseLevels.push_back(level); };
        l.pauseFlash = [](bool on) { Dev().pauses += on ? 1 : -1; };
    }
    void TearDown() override {
        GetSteadyLinks() = SteadyLinks{};
        GetSteadyShared() = SteadyShared{};
        CameraTest::TearDown();
    }
};

// The key stays down for 100 steps of 0.01 s. It acts on step 0, and half a second is 50 steps, so
// the second flip falls near step 51; a third would come near step 102, after the loop, which is
// why exactly two are expected.
TEST_F(CameraSteadyTest, HeldToggleRepeatsEveryHalfSecond) {
    CCameraSteady camera;
    Dev().held[kSteadyKeyboard]["PAD_1"] = true;
    std::vector<int32_t> flips;
    int32_t last = camera.BankToggle;
    for (int i = 0; i < 100; ++i) {  // 1 s at 0.01 s
        camera.Update(false, 0.01f, 0);
        if (camera.BankToggle != last) {
            flips.push_back(i);
            last = camera.BankToggle;
        }
    }
    ASSERT_EQ(flips.size(), 2u);
    EXPECT_EQ(flips[0], 0);
    EXPECT_NEAR(flips[1] - flips[0], 51, 1) << "the next flip waits half a second";
}

// The three deflections lie inside the dead zone (0.15), just outside it (0.25) and beyond full
// travel (1.3). The last must be cut to exactly 1, so an overdriven stick is no faster than a full
// one.
TEST_F(CameraSteadyTest, PadDeadZoneAndFullScale) {
    struct Case {
        float stick;
        bool moves;
    };
    const Case cases[] = {{0.15f, false}, {0.25f, true}, {1.3f, true}};
    float fullSpeed = 0.0f;
    for (const Case& c : cases) {
        // Shared state outlives the camera object, so it is reset per case; otherwise pad mode
        // could carry over from the case before.
        GetSteadyShared() = SteadyShared{};
        Dev().pad = true;
        Dev().levels[kSteadyPad]["STICK_1_UP"] = c.stick;
        CCameraSteady camera;
        camera.Activate();
        // ReadToggles has to run before ReadInputs here: it is the call after which pad mode is
        // seen to be on, and the stick is read in that mode.
        camera.ReadToggles(0.01f);
        EXPECT_EQ(camera.PadModeToggle, 1) << "a connected pad turns pad mode on";
        const SteadyInputs in = camera.ReadInputs();
        if (c.moves) {
            EXPECT_GT(in.forward, 0.0f) << c.stick;
            EXPECT_LE(in.forward, 1.0f) << c.stick;
        } else {
            EXPECT_EQ(in.forward, 0.0f) << c.stick;
        }
        if (c.stick > 1.0f) {
            fullSpeed = in.forward;
        }
    }
    EXPECT_FLOAT_EQ(fullSpeed, 1.0f);
}

// Holds one zoom key for 3000 steps of 0.01 s, 30 s in all, so the value runs into its bound and
// keeps being pushed against it. The bounds are checked after every step, as a brief overshoot
// would be missed at the end.
TEST_F(CameraSteadyTest, FieldOfViewStaysWithinItsBounds) {
    for (const char* key : {"PAD_PLUS", "PAD_MINUS"}) {
        GetSteadyShared() = SteadyShared{};
        CCameraSteady camera;
        // Assigning the whole map also releases the key of the previous round.
        Dev().levels[kSteadyKeyboard] = {{key, 1.0f}};
        for (int i = 0; i < 3000; ++i) {
            camera.Update(false, 0.01f, 0);
            ASSERT_GE(camera.FieldOfView, kSteadyFovMin);
            ASSERT_LE(camera.FieldOfView, kSteadyFovMax);
        }
        EXPECT_FLOAT_EQ(camera.FieldOfView, std::string(key) == "PAD_MINUS" ? kSteadyFovMax : kSteadyFovMin);
        EXPECT_TRUE(std::isfinite(camera.fov));
    }
}

// Goes through one session in order: activate, pick a car, follow it, freeze and carry it, let it
// go, deactivate. The later checks depend on the state left by the earlier steps.
TEST_F(CameraSteadyTest, FreezesCarriesAndFollowsTheCarInUse) {
    CCameraSteady camera;
    camera.Activate();
    EXPECT_EQ(Dev().mouseLevels.back(), kSteadyMouseExclusive);
    EXPECT_EQ(Dev().pauses, 1);
    // Held for a single update and then released, so the toggle flips once; left down it would
    // flip back after half a second.
    Dev().held[kSteadyKeyboard]["PAD_3"] = true;
    camera.Update(false, 0.01f, 0);
    Dev().held[kSteadyKeyboard]["PAD_3"] = false;
    EXPECT_EQ(camera.ZoomFollowToggle, 1);
    EXPECT_EQ(camera.FollowedCar, 2) << "stepped to the first slot in use";
    // 0.6 s of updates gives the target time to move towards the car at z = 50; the check asks for
    // more than 40, not for arrival.
    for (int i = 0; i < 60; ++i) {
        camera.Update(false, 0.01f, 0);
    }
    EXPECT_GT(camera.TargetPosition.z, 40.0f) << "the target follows the car";
    // B stays down from here on. The first update sends run state 2 to slot 2, and the 60 updates
    // below last 0.6 s, enough for one repeat, which sends state 1, but too short for a second.
    Dev().held[kSteadyKeyboard]["B"] = true;
    camera.Update(false, 0.01f, 0);
    ASSERT_EQ(Dev().runStates.size(), 1u);
    EXPECT_EQ(Dev().runStates[0], std::make_pair(2, 2));
    ASSERT_FALSE(Dev().placed.empty());
    const qvMathMatrix& m = Dev().placed.back();
    // The offset from the eye to the placed car, projected on the matrix's row 2. A result of 20
    // means the car is carried 20 units ahead along that axis, whichever way the camera looks.
    const float ahead = (m.row[3].x - camera.Eye.x) * m.row[2].x + (m.row[3].y - camera.Eye.y) * m.row[2].y +
                        (m.row[3].z - camera.Eye.z) * m.row[2].z;
    EXPECT_NEAR(ahead, 20.0f, 1e-3f);
    for (int i = 0; i < 60; ++i) {
        camera.Update(false, 0.01f, 0);
    }
    ASSERT_EQ(Dev().runStates.size(), 2u);
    EXPECT_EQ(Dev().runStates[1], std::make_pair(2, 1));
    camera.Deactivate();
    EXPECT_EQ(Dev().mouseLevels.back(), kSteadyMouseShared);
    EXPECT_EQ(Dev().pauses, 0);
}

// With no slot in use the search for a car can never succeed. Ten updates against four slots check
// that the index stays within 0 to 3 and that the search ends.
TEST_F(CameraSteadyTest, NoCarInUseKeepsTheIndexWrapping) {
    Dev().carSlot = -1;
    CCameraSteady camera;
    camera.ZoomFollowToggle = 1;
    for (int i = 0; i < 10; ++i) {
        camera.Update(false, 0.01f, 0);
        EXPECT_GE(camera.FollowedCar, 0);
        EXPECT_LT(camera.FollowedCar, 4);
    }
}

TEST_F(CameraSteadyTest, StreamingPositionFollowsTheFlyingEye) {
    CCameraSteady camera;
    camera.Activate();
    Dev().levels[kSteadyKeyboard]["PAD_8"] = 1.0f;
    for (int i = 0; i < 100; ++i) {
        camera.Update(false, 0.02f, 0);
    }
    // One position per update, and none from Activate, which the exact count would reveal.
    ASSERT_EQ(Dev().streamed.size(), 100u);
    const qvMathVec& last = Dev().streamed.back();
    EXPECT_FLOAT_EQ(last.x, camera.Eye.x);
    EXPECT_FLOAT_EQ(last.z, camera.Eye.z);
    const qvMathVec& first = Dev().streamed.front();
    const float moved = std::hypot(last.x - first.x, last.z - first.z);
    EXPECT_GT(moved, 1.0f);
    // Skipped: neither the eye nor the streaming position move unless forced.
    camera.Skip = true;
    camera.Update(false, 0.02f, 0);
    EXPECT_EQ(Dev().streamed.size(), 100u);
}

// Pushes down for 300 steps of 0.02 s, 6 s in all. With terrain at 10 the position may not go
// below 10.15, a clearance of 0.15; the 1e-4 allows for float rounding.
TEST_F(CameraSteadyTest, FlyingStaysAboveTheGround) {
    queries.terrain = 10.0f;
    CCameraSteady camera;
    camera.Activate();
    Dev().levels[kSteadyMouse]["BUTTON_0"] = 1.0f;  // climb down
    for (int i = 0; i < 300; ++i) {
        camera.Update(false, 0.02f, 0);
        ASSERT_GE(camera.MovedPosition.y, 10.15f - 1e-4f);
    }
}

TEST_F(CameraSteadyTest, WallNormalsAreFlattenedFloorsKept) {
    struct Case {
        float normal[3];
        float expected[3];
    };
    // Makes the first normal a unit vector: 0.75 + 0.25 = 1. Dropping its y of 0.5 leaves a length
    // of about 0.87, so the expected x of 1 shows that the rest is normalised again.
    const float s = std::sqrt(0.75f);
    const Case cases[] = {
        {{s, 0.5f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {{0.0f, 0.9f, std::sqrt(0.19f)}, {0.0f, 0.9f, std::sqrt(0.19f)}},
        {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    // The steep y of 0.9 counts as floor and passes unchanged. The straight-down normal has
    // nothing left once y is dropped, so it must become zero and not the result of a division by
    // zero.
    for (const Case& c : cases) {
        float n[3] = {c.normal[0], c.normal[1], c.normal[2]};
        CSteadyContactFilter::FlattenNormal(n);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(n[k], c.expected[k], 1e-5f);
        }
    }
    RbContactEvent event;
    event.point.normal[0] = s;
    event.point.normal[1] = 0.5f;
    CSteadyContactFilter filter(nullptr);
    // The callback changes the normal inside the event itself, so the flattened value is read back
    // from there.
    filter.ContactAdded(event);
    EXPECT_FLOAT_EQ(event.point.normal[1], 0.0f);
}

// The steadycam walking forward on the test ground as a body of the physics world: it stands on the
// ground at eye height and moves, never sinking through it; switched off, its body leaves the world.
TEST_F(CameraSteadyTest, WalksOnTheGroundWithoutFallingThrough) {
    GServicePhysics& service = GetPhysicsService();
    ASSERT_TRUE(service.Init(nullptr));
    GServicePhysics* physics = &service;
    ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);
    physics->paused = 0;
    // This test replaces links of its own, so the fixture's set is kept and put back at the end.
    const SteadyLinks saved = GetSteadyLinks();
    GetSteadyLinks().control = [](int32_t device, const char* name, float& level, bool& bit7, bool& bit4) {
        level = device == kSteadyKeyboard && std::string(name) == "PAD_8" ? 1.0f : 0.0f;
        bit7 = bit4 = false;
        return true;
    };
    GetSteadyLinks().streamingPosition = nullptr;
    GetSteadyShared() = SteadyShared{};
    {
        // The camera lives in an inner block so that it is destroyed before the physics service is
        // terminated.
        CCameraSteady camera;
        camera.SetEye(qvMathVec{0.0f, 3.0f, 0.0f, 1.0f});
        camera.SetTarget(qvMathVec{0.0f, 3.0f, 10.0f, 1.0f});
        camera.Activate();
        camera.WalkToggle = 1;
        // Counted before the first update, because the walk body appears during the updates; the
        // ground is already included.
        const int32_t bodies = physics->world->GetBodyCount();
        float lowest = 1000.0f;
        for (int32_t i = 0; i < 400; ++i) {
            camera.Update(false, 0.01f, 0);
            physics->Step(0.01f, 0.0f);
            // Starting at height 3, the eye first has to drop to standing height. The first 101
            // steps, about 1 s, are left out so that lowest describes standing and walking.
            if (i > 100) {
                lowest = std::min(lowest, camera.Eye.y);
            }
        }
        ASSERT_NE(camera.WalkBody, nullptr);
        EXPECT_EQ(physics->world->GetBodyCount(), bodies + 1);
        EXPECT_GT(lowest, 1.7f) << "the eye stays at eye height above the ground";
        EXPECT_LT(camera.Eye.y, 1.9f) << "the body stands on the ground";
        EXPECT_GT(camera.Eye.z, 2.0f) << "and walks forward";
        camera.WalkToggle = 0;
        // Clearing the toggle does nothing by itself; the next update is what removes the body.
        camera.Update(false, 0.01f, 0);
        EXPECT_EQ(camera.WalkBody, nullptr);
        EXPECT_EQ(physics->world->GetBodyCount(), bodies);
    }
    GetSteadyLinks() = saved;
    GetSteadyShared() = SteadyShared{};
    physics->Term();
}

