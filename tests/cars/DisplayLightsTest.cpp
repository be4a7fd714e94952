// Lights of the display models: the intensity components of the light materials by function and
// model kind, the flare dummies shown and hidden per corner and variant, the switch order of the generic
// update, and the lights' alpha.

#include <gtest/gtest.h>

#include "DisplayModelFixture.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"

namespace {

using namespace cars_test;

class DisplayLights : public DisplayModelTest {
protected:
    void SetUp() override {
        DisplayModelTest::SetUp();
        root = model->banks[0].instances.CreateHierarchy(qvRenderHashName("D_CAR"));
        ASSERT_NE(root, nullptr);
        model->BindLightDummies(root);
    }
    void TearDown() override {
        model->BindLightDummies(nullptr);
        model->banks[0].instances.FreeHierarchy(root);
        DisplayModelTest::TearDown();
    }
    // The dummy of a letter ("LBSWR" index), variant and corner (0 RL, 1 RR, 2 FL, 3 FR).
    qvRenderInstanceNode* Dummy(int32_t letter, int32_t variant, int32_t corner) {
        return model->lightDummies[corner][letter * 3 + variant];
    }
    static bool Hidden(const qvRenderInstanceNode* node) { return (node->flags & kNodeHidden) != 0; }

    qvRenderInstanceNode* root = nullptr;
};

constexpr int32_t kS = 2, kW = 3, kL = 0;

TEST_F(DisplayLights, TheSixtyDummiesAreFoundByNameOrLeftNull) {
    int32_t found = 0;
    for (int32_t i = 0; i < kLightDummyCount; ++i) {
        found += model->lightInstances[i] ? 1 : 0;
    }
    EXPECT_EQ(found, 8) << "the bank's eight FA_ dummies";
    for (int32_t c = 0; c < 4; ++c) {
        ASSERT_NE(Dummy(kS, 0, c), nullptr) << c;
    }
    EXPECT_NE(Dummy(kW, 1, 0), nullptr) << "FA_W_RL1";
    EXPECT_NE(Dummy(kL, 2, 3), nullptr) << "FA_L_FR2";
    EXPECT_EQ(Dummy(kW, 0, 1), nullptr) << "FA_W_RR is not in the bank";
    EXPECT_EQ(model->lightInstances[0], Dummy(0, 0, 0) ? Dummy(0, 0, 0)->instance : nullptr);
}

TEST_F(DisplayLights, CarFunctionsLightTheirComponentsAndCorners) {
    struct Case {
        int32_t function;
        std::vector<const char*> lit;
        int32_t component;
    };
    const std::vector<Case> cases = {
        {0, {"LGT_RL", "LGT_FL", "LGT_FR", "LGT_RR"}, 0}, {5, {"LGT_RL", "LGT_FL"}, 3},
        {6, {"LGT_FR", "LGT_RR"}, 3}, {7, {"LGT_RL", "LGT_FL", "LGT_FR", "LGT_RR"}, 1},
        {12, {"LGT_FR", "LGT_FL"}, 2}, {13, {"LGT_RR", "LGT_RL"}, 2},
    };
    const char* lights[] = {"LGT_RL", "LGT_FL", "LGT_FR", "LGT_RR", "LGT_L", "LGT_R", "P_FL"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        for (const char* name : lights) {
            std::memset(Mat(0, name).GetObject(0).ParameterByIdentifier(kParamLight), 0, 16);
        }
        model->SetLight(c.function, 0.75f);
        for (const char* name : lights) {
            const bool lit = std::find_if(c.lit.begin(), c.lit.end(), [&](const char* n) {
                                 return std::strcmp(n, name) == 0;
                             }) != c.lit.end();
            Floats want{};
            if (lit) {
                want[static_cast<size_t>(c.component)] = 0.75f;
            }
            EXPECT_EQ(Param(0, name, kParamLight), want) << name;
        }
    }
    // Function 14 writes no component; one above 18 nothing at all.
    const std::vector<uint8_t> before = Snapshot(0);
    model->SetLight(14, 1.0f);
    model->SetLight(19, 1.0f);
    EXPECT_EQ(Snapshot(0), before);

    // Brake lights show the S dummies of all four corners; the left indicator the W dummies of its side.
    model->SetLight(0, 0.0f);
    for (int32_t c = 0; c < 4; ++c) {
        EXPECT_TRUE(Hidden(Dummy(kS, 0, c)));
    }
    model->SetLight(0, 1.0f);
    for (int32_t c = 0; c < 4; ++c) {
        EXPECT_FALSE(Hidden(Dummy(kS, 0, c)));
    }
    model->SetLight(5, 1.0f);
    EXPECT_FALSE(Hidden(Dummy(kW, 0, 0)));
    EXPECT_FALSE(Hidden(Dummy(kW, 1, 0))) << "every variant";
    model->SetLight(13, 0.0f);
    EXPECT_TRUE(Hidden(Dummy(kW, 0, 0))) << "13 hides the W dummies";
    EXPECT_TRUE(Hidden(Dummy(kW, 0, 2)));
}

TEST_F(DisplayLights, TrafficNamesCompareOnFiveCharactersAndBikesLightTheirInterior) {
    model->kind = kVehicleModelTraffic;
    model->SetLight(5, 1.0f);
    EXPECT_EQ(Param(0, "LGT_L", kParamLight)[1], 1.0f);
    EXPECT_EQ(Param(0, "P_FL", kParamLight)[1], 1.0f);
    EXPECT_EQ(Param(0, "LGT_RL", kParamLight)[1], 0.0f) << "five characters: LGT_R is not LGT_RL";
    model->SetLight(0, 0.0f);
    for (int32_t c = 0; c < 4; ++c) {
        EXPECT_TRUE(Hidden(Dummy(kS, 0, c))) << "off hides all four";
    }
    model->SetLight(0, 1.0f);
    EXPECT_FALSE(Hidden(Dummy(kS, 0, 0)));
    EXPECT_FALSE(Hidden(Dummy(kS, 0, 1)));
    EXPECT_TRUE(Hidden(Dummy(kS, 0, 2))) << "on shows the rear corners only";
    model->kind = kVehicleModelBike;
    model->SetLight(0, 1.0f);
    EXPECT_EQ(Param(1, "C1", kParamLight), Floats{}) << "no light name in the interior";
    model->kind = kVehicleModelCar;
}

TEST_F(DisplayLights, SwitchesRunInOrderAndAlphaTakesTheTopByte) {
    car->motion.lights[kCarLightLeft] = 1;
    car->motion.lights[kCarLightHeadlight] = 1;
    model->UpdateLightSwitches(*car);
    EXPECT_EQ(Param(0, "LGT_RL", kParamLight), (Floats{0, 0, 0, 1.0f})) << "indicator lit, rear lights 0 last";
    EXPECT_EQ(Param(0, "LGT_FL", kParamLight), (Floats{0, 0, 1.0f, 1.0f})) << "headlight on the front";
    EXPECT_TRUE(Hidden(Dummy(kW, 0, 0))) << "13 runs after the indicators";
    model->headlightState = 1;
    car->motion.lights[kCarLightHeadlight] = 0;
    model->UpdateLightSwitches(*car);
    EXPECT_EQ(Param(0, "LGT_FL", kParamLight)[2], 1.0f) << "the car class holds its headlights";

    qvRenderInstance* instance = Dummy(kS, 0, 0)->instance;
    instance->colour[0] = 9;
    model->SetLightsAlpha(0.5f);
    EXPECT_EQ(instance->colour[3], 127);
    EXPECT_EQ(instance->colour[0], 9);
}

}  // namespace
