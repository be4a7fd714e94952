// Effects of the display models: the effect manager's pools by type (free instances first, then the
// last finished one), the exhaust dummies with their second names, and the exhaust fumes that stop with
// the engine, on traffic and when "Enable FX" is off.

#include <gtest/gtest.h>

#include "DisplayModelFixture.h"
#include "effects/GSParticles.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"

namespace {

using namespace cars_test;

class DisplayEffects : public DisplayModelTest {
protected:
    void SetUp() override {
        DisplayModelTest::SetUp();
        ASSERT_TRUE(particles.Init(nullptr));
        root = model->banks[0].instances.CreateHierarchy(qvRenderHashName("D_CAR"));
        ASSERT_NE(root, nullptr);
        model->BindExhaustDummies(root);
    }
    void TearDown() override {
        model->ReleaseModelEffects(true);
        for (qvRenderInstanceNode*& d : model->exhaustDummies) {
            d = nullptr;
        }
        model->banks[0].instances.FreeHierarchy(root);
        particles.Term();
        DisplayModelTest::TearDown();
    }
    static int32_t Running(const GSParticles& p, int32_t type) {
        int32_t n = 0;
        for (const EffectInstance& e : p.modelEffects[type]) {
            n += e.state == kEffectRunning ? 1 : 0;
        }
        return n;
    }

    GSParticles particles;
    qvRenderInstanceNode* root = nullptr;
};

TEST_F(DisplayEffects, PoolsHandOutFreeInstancesThenTheLastFinishedOne) {
    GSParticles pools;
    EffectInstance three[3];
    ASSERT_TRUE(pools.AddPool(1, three, 3));
    EXPECT_EQ(pools.AcquireEffect(2, 0), nullptr) << "no pool of the type";
    EffectInstance* a = pools.AcquireEffect(1, 7);
    EffectInstance* b = pools.AcquireEffect(1, 0);
    EffectInstance* c = pools.AcquireEffect(1, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->startArg, 7);
    EXPECT_EQ(a->state, kEffectRunning);
    EXPECT_EQ(pools.AcquireEffect(1, 0), nullptr) << "every instance runs";
    a->colour[0] = 0.5f;
    a->scale[2] = 3.0f;
    GSParticles::ReleaseEffect(a, kEffectStopFade);
    GSParticles::ReleaseEffect(b, kEffectStopNow);
    EXPECT_EQ(a->stopCode, kEffectStopFade);
    EXPECT_EQ(b->stopCode, kEffectStopNow);
    EffectInstance* again = pools.AcquireEffect(1, 0);
    EXPECT_EQ(again, b) << "the last finished one";
    EXPECT_EQ(pools.AcquireEffect(1, 0), a);
    EXPECT_EQ(a->colour[0], 1.0f);
    EXPECT_EQ(a->scale[2], 1.0f);
    for (int32_t i = 0; i < kEffectPoolMax - 1; ++i) {
        EXPECT_TRUE(pools.AddPool(0, three, 0));
    }
    EXPECT_FALSE(pools.AddPool(0, three, 0)) << "kEffectPoolMax pools";
}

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

}  // namespace
