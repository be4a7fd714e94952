// Effects of the display models, against an effect manager of plain pools by type: the exhaust dummies with their second names, and the exhaust fumes that stop with
// the engine, on traffic and when "Enable FX" is off; the wheels' tyre burn, smoke and dust from what the
// physics read back, their placement, colours and dust curves, and the model's frame running them.

#include <gtest/gtest.h>

#include <cmath>

#include "DisplayModelFixture.h"
#include "cars/CarDisplayTuning.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "frame/EffectManager.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"
#include "world/CWorldPosTracker.h"

namespace {

using namespace cars_test;

// The world origin moved while it lives, put back after.
class OriginMoved {
public:
    explicit OriginMoved(const qvMathVec& origin)
        : enabled(GetWorldPosTracker().enabled), saved(GetWorldPosTracker().origin) {
        GetWorldPosTracker().enabled = 1;
        GetWorldPosTracker().origin = origin;
    }
    ~OriginMoved() {
        GetWorldPosTracker().enabled = enabled;
        GetWorldPosTracker().origin = saved;
    }
    OriginMoved(const OriginMoved&) = delete;
    OriginMoved& operator=(const OriginMoved&) = delete;

private:
    uint8_t enabled;
    qvMathVec saved;
};

// Pools of plain instances by type: a free one, else the last finished one.
class PoolEffects : public EffectManager {
public:
    static constexpr int32_t kPerType = 64;
    PoolEffects() {
        for (int32_t type = 0; type < kEffectTypeCount; ++type) {
            for (EffectInstance& e : instances[type]) {
                e.type = type;
            }
        }
    }
    EffectInstance* AcquireEffectByName(const char*, bool) override { return nullptr; }  // the models ask by type
    EffectInstance* AcquireEffect(int32_t type, int32_t arg) override {
        if (type < 0 || type >= kEffectTypeCount) {
            return nullptr;
        }
        EffectInstance* found = nullptr;
        EffectInstance* finished = nullptr;
        for (EffectInstance& e : instances[type]) {
            if (e.state == kEffectFree) {
                found = &e;
                break;
            }
            finished = e.state == kEffectFinished ? &e : finished;
        }
        found = found ? found : finished;
        if (found) {
            found->Start(arg);
            found->state = kEffectRunning;
        }
        return found;
    }
    EffectInstance instances[kEffectTypeCount][kPerType];
};

class DisplayEffects : public DisplayModelTest {
protected:
    void SetUp() override {
        DisplayModelTest::SetUp();
        SetEffectManager(&particles);
        root = model->banks[0].instances.CreateHierarchy(qvRenderHashName("D_CAR"));
        ASSERT_NE(root, nullptr);
        model->BindExhaustDummies(root);
    }
    void TearDown() override {
        car->phys.physVehicle = nullptr;
        GetCarDisplayTuning() = CarDisplayTuning{};
        model->ReleaseModelEffects(true);
        for (qvRenderInstanceNode*& d : model->exhaustDummies) {
            d = nullptr;
        }
        model->banks[0].instances.FreeHierarchy(root);
        SetEffectManager(nullptr);
        DisplayModelTest::TearDown();
    }
    static int32_t Running(const PoolEffects& p, int32_t type) {
        int32_t n = 0;
        for (const EffectInstance& e : p.instances[type]) {
            n += e.state == kEffectRunning ? 1 : 0;
        }
        return n;
    }

    PoolEffects particles;
    qvRenderInstanceNode* root = nullptr;
};

TEST_F(DisplayEffects, ExhaustsFollowTheRunningEngineOnTheirDummies) {
    ASSERT_NE(model->exhaustDummies[0], nullptr) << "EXH_FX0";
    ASSERT_NE(model->exhaustDummies[1], nullptr) << "EXO_FX1, as EXH_FX1 is absent";
    EXPECT_EQ(model->exhaustDummies[2], nullptr);
    EXPECT_EQ(model->exhaustSetB, 1);

    model->exhaustDummies[1]->instance->matrix[3] = qvMathVec{1, 2, 3, 1};
    model->UpdateExhaustEffects(true, qvMathVec{100, 0, -50, 0});
    EXPECT_EQ(Running(particles, 3), 2);
    ASSERT_NE(model->exhaustEffects[1], nullptr);
    EXPECT_EQ(model->exhaustEffects[1]->matrix[3].x, 101.0f);
    EXPECT_EQ(model->exhaustEffects[1]->matrix[3].z, -47.0f);
    EffectInstance* kept = model->exhaustEffects[0];
    model->UpdateExhaustEffects(true, qvMathVec{});
    EXPECT_EQ(model->exhaustEffects[0], kept) << "held from frame to frame";

    EffectInstance* second = model->exhaustEffects[1];
    model->ReleaseModelEffects(false);
    EXPECT_EQ(second->stopCode, kEffectStopFade) << "released, not at once";
    EXPECT_EQ(second->state, kEffectFinished);
    EXPECT_EQ(model->exhaustEffects[1], nullptr);
    model->UpdateExhaustEffects(true, qvMathVec{});
    kept = model->exhaustEffects[0];
    model->UpdateExhaustEffects(false, qvMathVec{});
    EXPECT_EQ(Running(particles, 3), 0);
    EXPECT_EQ(kept->stopCode, kEffectStopFade);

    model->kind = kVehicleModelTraffic;
    model->UpdateExhaustEffects(true, qvMathVec{});
    EXPECT_EQ(Running(particles, 3), 0) << "no exhaust on traffic";
    model->kind = kVehicleModelCar;

    model->UpdateExhaustEffects(true, qvMathVec{});
    EffectInstance* last = model->exhaustEffects[0];
    ASSERT_NE(last, nullptr);
    GetCarDisplayTuning().enableFx = false;
    model->UpdateExhaustEffects(true, qvMathVec{});
    EXPECT_EQ(Running(particles, 3), 0) << "\"Enable FX\" off stops everything";
    EXPECT_EQ(last->stopCode, kEffectStopNow);
    EXPECT_EQ(model->exhaustEffects[0], nullptr);
}

// A car in the simulation, still, on four wheels that touch nothing, its engine off.
class WheelEffects : public DisplayEffects {
protected:
    void SetUp() override {
        DisplayEffects::SetUp();
        car->phys.physVehicle = &vehicle;
        car->phys.inWorld = 1;
        car->wheelCount = 4;
        car->motion.speed = 0.0f;
        car->driveMode = kCarDriveAiOpponent;
        for (int32_t i = 0; i < 4; ++i) {
            car->phys.wheelRadius[i] = 0.3f;
        }
    }
    // Every wheel on the same ground with the same readings.
    void Ground(bool road, bool loose, int32_t kind) {
        for (int32_t i = 0; i < 4; ++i) {
            car->phys.wheelOnRoad[i] = road ? 1 : 0;
            car->phys.wheelLoose[i] = loose ? 1 : 0;
            car->phys.wheelMaterial[i] = kind;
        }
    }
    void Readings(float temperature, float omega, float longitudinal, float slipRatio, float slipAngle) {
        for (int32_t i = 0; i < 4; ++i) {
            car->phys.wheelTemperature[i] = temperature;
            car->phys.wheelAngularSpeed[i] = omega;
            car->phys.wheelLongitudinalSpeed[i] = longitudinal;
            car->phys.wheelSlipNorm[i][0] = slipRatio;
            car->phys.wheelSlipNorm[i][1] = slipAngle;
        }
    }
    // Which of the five effects wheel i holds, as a string of '.' and the letters b, s, d, 2, 3.
    std::string Held(int32_t wheel) const {
        std::string out;
        for (int32_t k = 0; k < kWheelEffectKinds; ++k) {
            out += model->wheelEffects[wheel][k] ? "bsd23"[k] : '.';
        }
        return out;
    }

    qvPhysVehicle vehicle;
};

// Wheels 0 and 1 (wheel count / 4) are front wheels: they start nothing. The rear wheels burn from the
// temperature, else smoke when spinning and slipping; they raise dust on loose ground of kinds 1 and 2
// above 10.8 km/h or a surface speed of 3.0000002; traffic never burns nor smokes.
TEST_F(WheelEffects, EachGroundStartsItsEffectsOnTheRearWheels) {
    struct Case {
        const char* name;
        bool road, loose;
        int32_t kind;
        float temperature, omega, longitudinal, slipRatio, slipAngle, kmh;
        int32_t driveMode;
        const char* rear;
    };
    const Case cases[] = {
        {"road, hot: burn", true, false, 0, 0.02f, 0, 0, 0, 0, 0, kCarDriveAiOpponent, "b...."},
        {"road, hot and slipping: burn alone", true, false, 0, 0.5f, 6, 0, 0, 1, 0, kCarDriveHuman, "b...."},
        {"road, spinning and sliding: smoke", true, false, 0, 0.0199f, 5.01f, 0, 0, 0.71f, 0, kCarDriveAiOpponent, ".s..."},
        {"road, fast and skidding: smoke", true, false, 0, 0, 0, -5.1f, 3.6f, 0, 0, kCarDriveAiOpponent, ".s..."},
        {"road, spinning without slip: nothing", true, false, 0, 0, 9, 9, 3.5f, 0.7f, 0, kCarDriveAiOpponent, "....."},
        {"road, slipping without speed: nothing", true, false, 0, 0, 5, 5, 4, 4, 0, kCarDriveAiOpponent, "....."},
        {"traffic on the road: nothing", true, false, 0, 1, 9, 9, 4, 4, 0, kCarDriveAiTraffic, "....."},
        {"loose ground of kind 0: as a road", false, true, 0, 0.1f, 0, 0, 0, 0, 0, kCarDriveAiOpponent, "b...."},
        {"gravel (2), wheels spinning: all dust", false, true, 2, 1, 10.4f, 0, 0, 0, 0, kCarDriveAiOpponent, "..d23"},
        {"dirt (1) above 10.8 km/h: no second dust", false, true, 1, 1, 0, 0, 0, 0, 10.9f, kCarDriveAiOpponent, "..d.3"},
        {"traffic on dirt: dust", false, true, 1, 0, 0, 0, 0, 0, 30, kCarDriveAiTraffic, "..d.3"},
        {"dirt at 10.7 km/h, surface 2.97: nothing", false, true, 1, 0, 9.9f, 0, 0, 0, 10.7f, kCarDriveAiOpponent, "....."},
        {"loose ground of kind 3: nothing", false, true, 3, 1, 20, 20, 5, 5, 50, kCarDriveAiOpponent, "....."},
        {"road and dirt: the road's checks", true, true, 1, 0, 20, 0, 0, 0, 50, kCarDriveAiOpponent, "....."},
        {"touching nothing: nothing", false, false, 0, 1, 20, 20, 5, 5, 50, kCarDriveAiOpponent, "....."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ground(c.road, c.loose, c.kind);
        Readings(c.temperature, c.omega, c.longitudinal, c.slipRatio, c.slipAngle);
        car->motion.speed = c.kmh / 3.6f;
        car->driveMode = c.driveMode;
        model->UpdateWheelEffects(0.02f);
        EXPECT_EQ(Held(0), ".....");
        EXPECT_EQ(Held(1), ".....");
        EXPECT_EQ(Held(2), c.rear);
        EXPECT_EQ(Held(3), c.rear);
        model->ReleaseModelEffects(true);
    }
    // A motorbike's second wheel (count 2: 2 / 4 = 0) is its rear wheel.
    car->wheelCount = 2;
    car->driveMode = kCarDriveHuman;
    Ground(true, false, 0);
    Readings(1, 0, 0, 0, 0);
    model->UpdateWheelEffects(0.02f);
    EXPECT_EQ(Held(0), ".....");
    EXPECT_EQ(Held(1), "b....");
}

// An effect ends (fading, code 2) when its cause does; burn and smoke follow the car; leaving the
// simulation ends everything, fading; "Enable FX" off ends everything at once.
TEST_F(WheelEffects, EffectsEndWithTheirCauseAndOutsideTheSimulation) {
    Ground(true, false, 0);
    Readings(1, 0, 0, 0, 0);
    model->UpdateWheelEffects(0.02f);
    EffectInstance* burn = model->wheelEffects[2][0];
    ASSERT_NE(burn, nullptr);
    model->UpdateWheelEffects(0.02f);
    EXPECT_EQ(model->wheelEffects[2][0], burn) << "held from frame to frame";
    Readings(0, 6, 0, 0, 1);
    model->UpdateWheelEffects(0.02f);
    EXPECT_EQ(Held(2), ".s...");
    EXPECT_EQ(burn->state, kEffectFinished);
    EXPECT_EQ(burn->stopCode, kEffectStopFade);
    EffectInstance* smoke = model->wheelEffects[2][1];
    Ground(false, true, 2);
    Readings(0, 20, 0, 0, 0);
    model->UpdateWheelEffects(0.02f);
    EXPECT_EQ(Held(2), "..d23");
    EXPECT_EQ(smoke->stopCode, kEffectStopFade);
    Ground(false, true, 1);
    model->UpdateWheelEffects(0.02f);
    EXPECT_EQ(Held(2), "..d.3") << "dirt lets the second dust go";

    struct Leave {
        const char* name;
        void (*apply)(CarState& car);
    };
    const Leave leaves[] = {
        {"keyframed", [](CarState& c) { c.phys.keyframed = 1; }},
        {"out of the world", [](CarState& c) { c.phys.inWorld = 0; }},
        {"frozen", [](CarState& c) { c.phys.frozen = 1; }},
    };
    for (const Leave& leave : leaves) {
        SCOPED_TRACE(leave.name);
        Ground(false, true, 2);
        model->UpdateWheelEffects(0.02f);
        EffectInstance* dust = model->wheelEffects[3][2];
        ASSERT_NE(dust, nullptr);
        leave.apply(*car);
        model->UpdateWheelEffects(0.02f);
        EXPECT_EQ(Held(2) + Held(3), "..........");
        EXPECT_EQ(dust->stopCode, kEffectStopFade);
        car->phys.keyframed = car->phys.frozen = 0;
        car->phys.inWorld = 1;
    }
    model->UpdateWheelEffects(0.02f);
    EffectInstance* dust = model->wheelEffects[3][2];
    ASSERT_NE(dust, nullptr);
    GetCarDisplayTuning().enableFx = false;
    model->UpdateWheelEffects(0.02f);
    EXPECT_EQ(Held(3), ".....");
    EXPECT_EQ(dust->stopCode, kEffectStopNow);
}

// Held effects stand at the car's position plus the wheel's contact, 0.2 higher, in the car's axes and in
// world coordinates (the world origin added, as the exhausts'); the dust takes the wheel's light no
// darker than half grey, burn and smoke no lighter than 0.75.
TEST_F(WheelEffects, EffectsStandAtTheContactInTheWheelsLight) {
    const OriginMoved moved(qvMathVec{100.0f, 10.0f, -50.0f, 0.0f});
    qvMathMatrix& m = car->motion.matrices[1];
    qvMathMat44Identity(m);
    m[0] = qvMathVec{0, 0, -1, 0};
    m[2] = qvMathVec{1, 0, 0, 0};
    m[3] = qvMathVec{10, 1, 20, 1};
    car->phys.wheelContactOffset[2] = qvMathVec{-0.8f, -0.3f, 1.3f, 0};
    car->phys.wheelContactOffset[3] = qvMathVec{0.8f, -0.3f, 1.3f, 0};
    struct Case {
        float light;
        float dust;
        float rubber;
    };
    for (const Case& c : {Case{0.3f, 0.5f, 0.5f}, Case{0.6f, 0.6f, 0.6f}, Case{0.9f, 0.9f, 0.75f}}) {
        SCOPED_TRACE(c.light);
        for (int32_t i = 0; i < 4; ++i) {
            car->wheels[i].light = qvMathVec{c.light, c.light * 0.5f, c.light * 0.25f, 0.5f};
        }
        const bool grey = c.light < 0.5f || c.light > 0.75f;
        Ground(true, false, 0);
        Readings(1, 0, 0, 0, 0);
        model->UpdateWheelEffects(0.02f);
        const EffectInstance* burn = model->wheelEffects[2][0];
        ASSERT_NE(burn, nullptr);
        EXPECT_FLOAT_EQ(burn->matrix[3].x, 109.2f);
        EXPECT_FLOAT_EQ(burn->matrix[3].y, 10.9f);
        EXPECT_FLOAT_EQ(burn->matrix[3].z, -28.7f);
        EXPECT_EQ(burn->matrix[0].z, -1.0f) << "the car's axes";
        EXPECT_EQ(burn->colour[0], c.rubber);
        EXPECT_EQ(burn->colour[1], grey ? c.rubber : c.light * 0.5f);
        EXPECT_EQ(burn->colour[3], grey ? 1.0f : 0.5f);
        Ground(false, true, 2);
        Readings(0, 20, 0, 0, 0);
        model->UpdateWheelEffects(0.02f);
        for (int32_t k = 2; k < kWheelEffectKinds; ++k) {
            const EffectInstance* dust = model->wheelEffects[3][k];
            ASSERT_NE(dust, nullptr);
            EXPECT_EQ(dust->colour[0], c.dust);
            EXPECT_FLOAT_EQ(dust->matrix[3].x, 110.8f);
        }
        model->ReleaseModelEffects(true);
    }
}

// The dust curves by speed: the last key not past it, towards the next; past the end the last key's.
// A tilt turns the instance about X before its placement.
TEST(DustCurves, ShapeAndTiltFollowTheKeysBySpeed) {
    struct Case {
        int32_t curve;
        float kmh;
        float second;
        float angle;
    };
    const float a0 = -1.0471976f;
    const Case cases[] = {
        {0, 0, 0.1f, a0},     {0, 30, 0.3f, a0 / 2}, {0, 60, 0.5f, 0}, {0, 70, 0.75f, 0},
        {0, 80, 1.0f, 0},     {0, 500, 1.0f, 0},     {1, 40, 0.35f, a0 / 2}, {1, 100, 0.75f, 0},
        {2, 120, 1.0f, 0},    {2, 0, 0.1f, a0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << c.curve << " at " << c.kmh);
        EffectInstance e;
        qvMathMat44Identity(e.matrix);
        e.matrix[3] = qvMathVec{5, 6, 7, 1};
        EvaluateDustCurve(DustCurve(c.curve), e, c.kmh);
        EXPECT_EQ(e.shape[0], 1.0f);
        EXPECT_NEAR(e.shape[1], c.second, 1e-6f);
        EXPECT_NEAR(e.matrix[1].y, std::cos(c.angle), 1e-6f);
        EXPECT_NEAR(e.matrix[1].z, std::sin(c.angle), 1e-6f);
        EXPECT_NEAR(e.matrix[2].y, -std::sin(c.angle), 1e-6f);
        EXPECT_EQ(e.matrix[0].x, 1.0f);
        EXPECT_EQ(e.matrix[3].z, 7.0f) << "the placement stays";
    }
}

// The model's frame runs the effect step: a running engine keeps its exhausts, a hot rear wheel burns.
TEST_F(WheelEffects, TheModelsFrameRunsTheEffects) {
    Ground(true, false, 0);
    Readings(1, 0, 0, 0, 0);
    car->phys.engineRunning = 1;
    model->Update(0.02f, 0.0f);
    EXPECT_NE(model->exhaustEffects[0], nullptr);
    EXPECT_EQ(Held(2), "b....");
    car->phys.engineRunning = 0;
    model->Update(0.02f, 0.0f);
    EXPECT_EQ(model->exhaustEffects[0], nullptr);
}

}  // namespace
