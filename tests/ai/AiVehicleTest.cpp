// The AI vehicle on a scripted car: Init's combinations, the slot switches, the removal schedule, the
// halt, the curve and braking helpers, the skid predicates, the fades and the materialise ramp, the
// listener's smoothing and the debug lines; the point navigator's targets.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AiScriptedCar.h"
#include "cars/VehicleDisplayModel.h"
#include "qvDebug/qvDebug.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

class AiVehicle : public ::testing::Test {
protected:
    void TearDown() override {
        ai.Release();
        GetDrivingGlobals().aiCurveSpeedFactor = 1.0f;
        GetDrivingGlobals().aiCurveLateralFactor = 1.0f;
    }
    void Init(int32_t kind, int32_t behavior, int32_t plan, int32_t navi, int32_t loco) {
        ai.Init(kind, &scripted.car, nullptr, 0, behavior, plan, navi, loco, false);
    }

    ScriptedCar scripted;
    CAiVehicle ai;
};

TEST_F(AiVehicle, InitGivesEachKindItsSlotsAndRules) {
    struct Case {
        int32_t kind, behavior, plan, navi, loco;
        bool removable;
        bool fading;
    } cases[] = {
        {VEH_TRAFFIC, 2, 0, 0, 0, true, true},
        {VEH_POLICE, 0, 0, 0, 0, false, true},
        {VEH_POLICE_DAM, 0, kAiPlanNone, kAiNaviNone, 2, false, true},
        {VEH_OPPONENT, 1, 2, 1, 1, false, false},
        {VEH_PARKED, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, 2, false, true},
        {VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, 2, 0, true, false},
        {VEH_BOT, 3, 7, 1, 1, false, true},
        {VEH_PLAYER_GUIDED, 4, 2, 1, kAiLocoNone, false, false},
        {VEH_PLAYER_AUTO, kAiBehaviorNone, 8, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        Init(c.kind, c.behavior, c.plan, c.navi, c.loco);
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ai.kind, c.kind);
        EXPECT_EQ(ai.locoValue, c.loco);
        EXPECT_EQ(ai.loco == nullptr, c.loco == kAiLocoNone);
        EXPECT_EQ(ai.navigator == nullptr, c.navi == kAiNaviNone);
        EXPECT_EQ(ai.plan == nullptr, c.plan == kAiPlanNone);
        EXPECT_EQ(ai.behavior == nullptr, c.behavior == kAiBehaviorNone);
        EXPECT_EQ(ai.removable != 0, c.removable);
        EXPECT_EQ(ai.fadeActive != 0, c.fading);
        EXPECT_EQ(scripted.car.aiVehicle, &ai);
        EXPECT_NEAR(ai.fadeInEnd, 2.0f, 1e-6f) << "now + the configured fade-in";
        if (c.kind == VEH_POLICE_DAM) {
            ai.behaviorPolice.state.Refresh(0);
            ai.locoProximity.state.Refresh(0);
            EXPECT_EQ(ai.behaviorPolice.state.current, 7);
            EXPECT_EQ(ai.locoProximity.state.current, kAiProximityAttached);
        }
        ai.Release();
        EXPECT_EQ(scripted.car.aiVehicle, nullptr);
        EXPECT_EQ(scripted.vehicle.released, 1);
    }
}

TEST_F(AiVehicle, InitOnACarWithoutActivePhysicsChangesNothing) {
    scripted.vehicle.isInstalled = 0;
    Init(VEH_TRAFFIC, 2, 0, 0, 0);
    EXPECT_EQ(ai.car, nullptr);
    EXPECT_EQ(ai.kind, VEH_NONE);
    EXPECT_EQ(ai.loco, nullptr);
    EXPECT_EQ(scripted.vehicle.primaryController, nullptr) << "no provider without a live physics vehicle";
    ai.Init(VEH_TRAFFIC, nullptr, nullptr, 0, 2, 0, 0, 0, false);
    EXPECT_EQ(ai.car, nullptr);
}

TEST_F(AiVehicle, TheNavigationSwitchUpdatesItsNavigatorAtOnce) {
    Init(VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, 0);
    ai.SetNavigation(0);
    EXPECT_EQ(ai.navigator, &ai.naviTraffic);
    EXPECT_EQ(ai.naviTraffic.GetOwner(), &ai);
    EXPECT_EQ(ai.naviTraffic.state.current, kAiTrafficNoPlane) << "no plan: no legs";
    ai.SetNavigation(7);
    EXPECT_EQ(ai.navigator, &ai.naviTraffic);
    EXPECT_EQ(ai.naviValue, kAiNaviTraffic);
    ai.SetNavigation(1);
    EXPECT_EQ(ai.navigator, &ai.naviPath);
    ai.SetPlan(4);
    CAiPlan* four = ai.plan;
    ai.SetPlan(0);
    EXPECT_EQ(ai.plan, four);
    ai.SetBehavior(9);
    EXPECT_EQ(ai.behavior, &ai.behaviorOpponent);
    ai.SetLocomotion(7, true, false);
    EXPECT_EQ(ai.loco, &ai.locoPid);
}

TEST_F(AiVehicle, AnEarlierRemovalStandsALaterOneDoesNot) {
    Init(VEH_TRAFFIC, 2, 0, 0, 0);
    ai.SetRemovalReason(5.0f, "x");
    ai.SetRemovalReason(10.0f, "y");
    EXPECT_FLOAT_EQ(ai.removalTime, 5.0f);
    EXPECT_STREQ(ai.removalReason, "x");
    ai.SetRemovalReason(2.0f, "y");
    EXPECT_FLOAT_EQ(ai.removalTime, 2.0f);
    EXPECT_STREQ(ai.removalReason, "y");
    const std::string longReason(300, 'r');
    ai.SetRemovalReason(1.0f, longReason.c_str());
    EXPECT_EQ(std::string(ai.removalReason), std::string(127, 'r'));
}

TEST_F(AiVehicle, ANonRemovableVehicleIgnoresTheRequest) {
    Init(VEH_PARKED, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, 2);
    ai.SetRemovalReason(1.0f, "x");
    EXPECT_EQ(ai.removalScheduled, 0);
}

TEST_F(AiVehicle, PastItsRemovalTimeOnlyTheSignalsRun) {
    Init(VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, 2, 0);
    ai.SetRemovalReason(-1.0f, "now");
    ai.signals.SetIndicators(true, false, 0.0f);
    ai.naviPoint.mode = 1.0f;
    ai.stopped = 1;
    ai.fadeActive = 1;
    g_aiTestNow = 1.0f;
    ai.Update(0.016f, 1.0f);
    EXPECT_EQ(scripted.car.motion.lights[kCarLightLeft], 0) << "the indicator toggled";
    EXPECT_EQ(ai.stopped, 1) << "the navigator did not run";
    EXPECT_EQ(ai.fadeActive, 1) << "the fade did not run";
}

TEST_F(AiVehicle, HaltBrakesShowsTheHazardsAndOnlyOnce) {
    Init(VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, 2, 0);
    ai.Halt();
    EXPECT_EQ(ai.navigator, nullptr);
    EXPECT_EQ(ai.naviValue, kAiNaviNone);
    EXPECT_TRUE(ai.signals.IsLeftRequested() && ai.signals.IsRightRequested());
    EXPECT_EQ(ai.locoPid.followNavigation.load(), 0);
    EXPECT_FLOAT_EQ(ai.locoPid.command.Get().brake, 1.0f);
    ai.loco->SetCommand(0.5f, 0.0f, 0.0f, 0.0f, 0.0f);
    ai.Halt();
    EXPECT_FLOAT_EQ(ai.locoPid.command.Get().throttle, 0.5f) << "a second halt does nothing";
}

TEST_F(AiVehicle, TheCurveSpeedLimit) {
    Init(VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, 0);
    ai.maxSpeed = 45.0f;
    ai.curveC = 2.8f;
    ai.curveD = 0.0f;
    EXPECT_NEAR(ai.GetCurveSpeedLimit(100.0f), 22.4f, 1e-4f);
    EXPECT_FLOAT_EQ(ai.GetCurveSpeedLimit(-1.0f), -1.0f);
    GetDrivingGlobals().aiCurveSpeedFactor = 1.4f;
    EXPECT_NEAR(ai.GetCurveSpeedLimit(30.0f), 0.8f * 2.8f * std::sqrt(42.0f), 1e-3f) << "k0 at 30 m";
    EXPECT_NEAR(ai.GetCurveSpeedLimit(100.0f), 22.4f, 1e-4f) << "1.0 from 100 m on";
    ai.SetLocomotion(1, true, false);
    ai.profile.factors[3] = 0.5f;
    GetDrivingGlobals().aiCurveSpeedFactor = 1.0f;
    EXPECT_NEAR(ai.GetCurveSpeedLimit(100.0f), 14.0f, 1e-4f) << "the personality's curve factor";
}

TEST_F(AiVehicle, BrakingDistances) {
    Init(VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, 0);
    ai.brakeA = 0.3f;
    ai.brakeB = 0.033f;
    const float d = ai.GetCurveLateralFactor(20.0f, 10.0f, 0.0f);
    EXPECT_NEAR(d, 0.3f * 10.0f + 0.033f * 300.0f, 1e-4f);
    EXPECT_FLOAT_EQ(ai.GetCurveLateralFactor(10.0f, 20.0f, 0.0f), -d);
    struct Case {
        float a, b, u, w, grade, expected;
    } cases[] = {
        {0.3f, 0.033f, 20.0f, 10.0f, 0.1f, 1.0f / (9.81f * 0.1f * 2.0f / 300.0f + 1.0f / 12.9f)},
        {0.01f, 0.001f, 5.0f, 4.0f, 0.1f, 0.01f + 0.009f},  // D below 1: the grade does not count
        {0.3f, 0.033f, 5.0f, -3.0f, 0.0f, 1.5f + 0.825f},    // speeds below 0 count as 0
        {-1.0f, 0.0f, 5.0f, 4.0f, 0.0f, 0.0f},               // no positive distance
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(AiBrakingDistance(c.a, c.b, c.u, c.w, c.grade), c.expected, 1e-4f) << c.u << " " << c.w;
    }
}

TEST_F(AiVehicle, TheCurveRadiusForASpeed) {
    struct Case {
        float d, c, v, expected;
    } cases[] = {
        {0.0f, 2.0f, 10.0f, 25.0f},          // d 0: (v / c) squared
        {-1.0f, 1.0f, 10.0f, 1000.0f},       // a negative discriminant
        {1.0f, 1.0f, 2.0f, 1.0f},            // roots -2 and 1
        {-0.1f, 3.0f, 5.0f, 0.0f},           // two positive roots: the smaller
    };
    const float root = (std::sqrt(9.0f - 2.0f) - 3.0f) / -0.2f;  // the second root of the last case
    cases[3].expected = root * root;
    for (const Case& c : cases) {
        EXPECT_NEAR(AiCurveRadiusForSpeed(c.d, c.c, c.v), c.expected, 1e-3f) << c.d << " " << c.c << " " << c.v;
    }
}

TEST_F(AiVehicle, TheSkidPredicatesCompareTheAxles) {
    qvPhysWheel wheels[4];
    scripted.vehicle.drivetrain.wheels = wheels;
    Init(VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, 0);
    struct Case {
        int32_t count;
        float front, rear;  // the side speed of each wheel of the axle (reference 1)
        bool offRoad, underSteering, sliding;
    } cases[] = {
        {4, 0.05f, 0.3f, true, false, false},   // the rear slides more: off the road
        {4, 0.3f, 0.15f, false, true, true},    // the front more: under-steering
        {4, 0.3f, -0.3f, true, false, false},   // opposite signs, both beyond 1
        {4, 0.05f, 0.05f, false, false, false},
        {2, 0.05f, 0.3f, true, false, false},   // a bike: wheel 0 against wheel 1
    };
    for (const Case& c : cases) {
        scripted.vehicle.drivetrain.wheelCount = c.count;
        for (int32_t i = 0; i < 4; ++i) {
            const bool front = c.count == 4 ? i < 2 : i == 0;
            wheels[i].lateralSpeed = front ? c.front : c.rear;
            wheels[i].longitudinalSpeed = 1.0f;
        }
        float r, f, p;
        ai.GetAxleSkid(r, f, p);
        SCOPED_TRACE(testing::Message() << c.count << " wheels, front " << c.front << " rear " << c.rear);
        EXPECT_NEAR(f, 10.0f * c.front, 1e-4f);
        EXPECT_NEAR(r, 10.0f * c.rear, 1e-4f);
        EXPECT_EQ(ai.IsOffRoad(), c.offRoad);
        EXPECT_EQ(ai.IsUnderSteering(), c.underSteering);
        EXPECT_EQ(ai.IsSliding(), c.sliding);
    }
    scripted.vehicle.drivetrain.wheels = nullptr;
    scripted.vehicle.drivetrain.wheelCount = 0;
}

TEST_F(AiVehicle, TheListenerSmoothsTheSpeed) {
    Init(VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, 0);
    ai.smoothedSpeed = 10.0f;
    scripted.car.motion.speed = 20.0f;
    ai.OnUpdate(scripted.car, 0.016f, 0);
    EXPECT_FLOAT_EQ(ai.speed, 20.0f);
    EXPECT_NEAR(ai.smoothedSpeed, 12.0f, 1e-5f);
    ai.smoothedSpeed = 0.0001f;
    scripted.car.motion.speed = 0.0f;
    ai.OnUpdate(scripted.car, 0.016f, 0);
    EXPECT_EQ(ai.smoothedSpeed, 0.0f);
    // A manual locomotion moves the car itself: the listener leaves the record.
    ai.locoPid.SetPhysical(false, false);
    scripted.car.motion.speed = 30.0f;
    ai.OnUpdate(scripted.car, 0.016f, 0);
    EXPECT_FLOAT_EQ(ai.speed, 0.0f);
}

TEST_F(AiVehicle, TheMatrixKeepsTheGroundPoint) {
    scripted.car.motion.box[1] = 1.6f;
    Init(VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, 0);
    qvMathMatrix m = scripted.car.motion.matrices[1];
    m.row[3] = {10.0f, 5.0f, 20.0f, 1.0f};
    ai.SetMatrix(m);
    EXPECT_FLOAT_EQ(ai.matrix.row[3].y, 4.2f);
    EXPECT_FLOAT_EQ(ai.GetMatrix().row[3].y, 5.0f);
}

struct FadeStep {
    float t;
    float alpha;
};

TEST_F(AiVehicle, TheSpawnAndRemovalFades) {
    VehicleDisplayModel model(2);
    scripted.car.displayModel = &model;
    Init(VEH_TRAFFIC, 2, 0, 0, 0);
    EXPECT_FLOAT_EQ(model.alpha, 0.0f);
    const FadeStep fadeIn[] = {{0.5f, 0.25f}, {1.0f, 0.5f}, {2.0f, 1.0f}};
    for (const FadeStep& s : fadeIn) {
        ai.UpdateFade(s.t);
        EXPECT_NEAR(model.alpha, s.alpha, 1e-5f) << s.t;
    }
    EXPECT_EQ(ai.fadeActive, 0);
    ai.StartFadeIn(false);
    EXPECT_FLOAT_EQ(model.alpha, 0.0f);
    g_aiTestNow = 10.0f;
    ai.SetRemovalReason(5.0f, "gone");
    EXPECT_EQ(ai.fadeActive, 1) << "an accepted removal fades the car out";
    const FadeStep fadeOut[] = {{12.0f, 1.0f}, {14.0f, 0.5f}, {15.5f, 0.0f}};
    for (const FadeStep& s : fadeOut) {
        ai.UpdateFade(s.t);
        EXPECT_NEAR(model.alpha, s.alpha, 1e-5f) << s.t;
    }
    scripted.car.displayModel = nullptr;
}

qvMathVec g_view;

TEST_F(AiVehicle, ANearCarIsShownAtOnceAFarOneFadesIn) {
    VehicleDisplayModel model(2);
    scripted.car.displayModel = &model;
    CAiVehicle::SetViewPointSource([](qvMathVec& p) {
        p = g_view;
        return true;
    });
    Init(VEH_TRAFFIC, 2, 0, 0, 0);
    const qvMathVec& car = *scripted.car.GetPosition();
    struct Case {
        float distance, alpha;
    } cases[] = {{50.0f, 1.0f}, {150.0f, 0.5f}, {300.0f, 0.25f}};
    for (const Case& c : cases) {
        g_view = {car.x + c.distance, car.y, car.z, 1.0f};
        ai.fadeActive = 1;
        ai.UpdateFade(0.5f);
        EXPECT_NEAR(model.alpha, c.alpha, 1e-5f) << c.distance;
    }
    CAiVehicle::SetViewPointSource(nullptr);
    scripted.car.displayModel = nullptr;
}

TEST_F(AiVehicle, TheMaterialiseRampTakesTwoSecondsFromHalf) {
    VehicleDisplayModel model(2);
    scripted.car.displayModel = &model;
    scripted.vehicle.inPhysicsWorld = 1;
    Init(VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, 0);
    ai.materialise = 1;
    const FadeStep steps[] = {{3.0f, 1.0f}, {3.5f, 0.75f}, {3.9f, 0.95f}, {4.1f, 1.0f}};
    g_aiTestNow = 3.0f;
    model.alpha = 0.5f;
    ai.UpdateMaterialise();  // the start
    EXPECT_FLOAT_EQ(model.alpha, 0.5f);
    for (int32_t i = 1; i < 4; ++i) {
        g_aiTestNow = steps[i].t;
        ai.UpdateMaterialise();
        EXPECT_NEAR(model.alpha, steps[i].alpha, 1e-5f) << steps[i].t;
    }
    EXPECT_EQ(ai.materialise, 0);
    scripted.car.displayModel = nullptr;
}

std::vector<std::string> g_lines;

TEST_F(AiVehicle, PrintDebugInfoWritesItsLines) {
    Init(VEH_PARKED, kAiBehaviorNone, kAiPlanNone, kAiNaviNone, 2);
    g_aiTestNow = 5.0f;
    scripted.car.localisation.flags = 3;
    qvDebug& library = qvDebugGetLibrary();
    const qvDebugTextFn previous = library.textCallback;
    g_lines.clear();
    library.textCallback = [](qvDebug&, int32_t*, int32_t*, uint32_t*, const char* format, va_list args) {
        char text[256];
        vsnprintf(text, sizeof text, format, args);
        g_lines.emplace_back(text);
        return 0;
    };
    ai.PrintDebugInfo();
    library.textCallback = previous;
    const std::vector<std::string> expected = {"Instanciated at 0.000 second (5.000 seconds ago)", "Loco: physics",
                                               "Loc: outside", "Alpha: 1.000", "state INACTIVE"};
    EXPECT_EQ(g_lines, expected);
}

// ---- the point navigator ----

class AiNavPoint : public AiVehicle {
protected:
    void SetUp() override {
        Init(VEH_CINEMATIC, kAiBehaviorNone, kAiPlanNone, 2, 0);
        nav = &ai.naviPoint;
    }
    CAiNavPoint* nav = nullptr;
};

TEST_F(AiNavPoint, WithoutAnOriginThereIsNoTarget) {
    qvMathVec d;
    float speed = 5.0f;
    nav->origin = {0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(nav->GetTarget(d, speed));
    EXPECT_FLOAT_EQ(speed, 0.0f);
    EXPECT_FLOAT_EQ(d.x, 1.0f);
}

TEST_F(AiNavPoint, ATargetBehindGivesTheCarsForwardAxis) {
    scripted.Place(0.0f, 100.0f, 10.0f, 0.0f);
    ai.SetMatrix(scripted.car.motion.matrices[1]);
    nav->origin = {0.0f, 0.0f, 50.0f, 1.0f};
    nav->target = {0.0f, 0.0f, 50.0f, 1.0f};
    nav->speed = 10.0f;
    qvMathVec d;
    float speed = 0.0f;
    ASSERT_TRUE(nav->GetTarget(d, speed));
    EXPECT_FLOAT_EQ(d.z, 1.0f);
    nav->target = {10.0f, 0.0f, 110.0f, 1.0f};
    ASSERT_TRUE(nav->GetTarget(d, speed));
    EXPECT_NEAR(d.x, std::sqrt(0.5f), 1e-5f);
}

TEST_F(AiNavPoint, SpeedZeroHoldsTheCarStopped) {
    nav->origin = {1.0f, 0.0f, 1.0f, 1.0f};
    nav->speed = 0.0f;
    nav->mode = 1.0f;
    nav->Update(0.016f, 1.0f);
    qvMathVec d;
    float speed = 1.0f;
    ASSERT_TRUE(nav->GetTarget(d, speed));
    EXPECT_EQ(ai.stopped, 1);
    EXPECT_FLOAT_EQ(speed, 0.0f);
    nav->mode = -1.0f;
    nav->speed = 5.0f;
    nav->Update(0.016f, 1.0f);
    EXPECT_EQ(ai.stopped, 1) << "a negative mode holds the car";
}

TEST_F(AiNavPoint, TheSpeedFactorIsTheSameForOneManoeuvreAnywhere) {
    // The car holds the asked speed from the origin to the target and beyond; behind the origin it
    // catches up, faster the further behind.
    struct Case {
        float share;  // how far along from origin to target the car stands
        float factor;
    } cases[] = {{0.05f, 1.0f}, {0.55f, 1.0f},  {1.0f, 1.0f},   {2.0f, 1.0f},
                 {-0.1f, 1.0f}, {-0.55f, 1.25f}, {-1.0f, 1.5f}, {-2.0f, 1.5f}};
    const qvMathVec places[] = {{0.0f, 0.0f, 0.0f, 1.0f}, {5000.0f, 0.0f, -3000.0f, 1.0f}};
    for (const Case& c : cases) {
        for (const qvMathVec& o : places) {
            nav->origin = {o.x + 0.5f, 0.0f, o.z, 1.0f};
            nav->target = {o.x + 0.5f, 0.0f, o.z + 100.0f, 1.0f};
            EXPECT_NEAR(nav->SpeedFactor({o.x + 0.5f, 0.0f, o.z + 100.0f * c.share, 1.0f}), c.factor, 1e-4f)
                << c.share << " at " << o.x;
        }
    }
}

}  // namespace

namespace {

// The traffic behaviour gives up for good: blocked for more than 6 s, or hit harder than the
// configuration's traffic impulse limit.
TEST_F(AiVehicle, TheTrafficBehaviourHaltsABlockedOrHardHitCar) {
    struct Case {
        float blocked;  // seconds; below 0 not blocked
        float impulse;  // of a contact; below 0 none
        float dt;
        bool halted;
    } cases[] = {
        {6.0f, -1.0f, 0.1f, false}, {6.1f, -1.0f, 0.1f, true}, {6.1f, -1.0f, 0.0f, false},
        {-1.0f, -1.0f, 0.1f, false}, {-1.0f, 50000.0f, 0.1f, false}, {-1.0f, 50001.0f, 0.1f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocked) + " s, impulse " + std::to_string(c.impulse));
        Init(VEH_TRAFFIC, 2, kAiPlanNone, kAiNaviTraffic, kAiLocoNone);
        ASSERT_EQ(ai.behavior, &ai.behaviorTraffic);
        g_aiTestNow = 100.0f;
        ai.naviTraffic.blockedSince = c.blocked >= 0.0f ? g_aiTestNow - c.blocked : -1.0f;
        ai.behaviorTraffic.Update(c.dt, g_aiTestNow);
        if (c.impulse >= 0.0f) {
            CarContact contact;
            contact.impulse = c.impulse;
            CAiVehicle::NotifyCollision(&scripted.car, nullptr, &contact);
        }
        EXPECT_EQ(ai.halted != 0, c.halted);
        EXPECT_EQ(ai.navigator == nullptr, c.halted) << "a halted car's navigation stops";
        ai.Release();
    }
}

}  // namespace

namespace {

// An urgent turn with no obstacle to steer away from brakes hard at once (URGENT TURN 2), off the
// navigation; once the car is slow it breaks down with its hazard lights on.
TEST_F(AiVehicle, AnUrgentTurnWithoutEscapeBrakesThenBreaksDown) {
    Init(VEH_TRAFFIC, 2, kAiPlanNone, kAiNaviTraffic, kAiLocoPidValue);
    ASSERT_NE(ai.loco, nullptr);
    CAiTrafficNavigator& nav = ai.naviTraffic;
    ai.speed = 20.0f;
    nav.state.Request(kAiTrafficUrgentTurn);
    nav.state.Refresh(0);
    EXPECT_EQ(nav.state.current, kAiTrafficUrgentTurn2);
    EXPECT_EQ(ai.loco->followNavigation.load(), 0);
    const AiCommand command = ai.loco->command.Get();
    EXPECT_EQ(command.brake, 1.0f);
    EXPECT_EQ(command.steer, -1.0f);
    EXPECT_EQ(ai.stopped, 0);
    ai.speed = 0.5f;
    nav.state.Refresh(0);
    EXPECT_EQ(ai.stopped, 1) << "broken down";
    EXPECT_TRUE(ai.signals.IsLeftRequested() && ai.signals.IsRightRequested()) << "hazard lights";
}

}  // namespace
