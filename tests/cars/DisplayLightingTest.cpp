// The lighting items of the display models on the null device: the items' vector order from a lighting
// record, the wheel groups copied from the body's items, and the wheel-side attenuation by the angle
// between the car's side and the light, its minimum, the lighting override and its switch.

#include <gtest/gtest.h>

#include <cmath>

#include "DisplayModelFixture.h"
#include "cars/CarDisplayTuning.h"
#include "world/GSWeather.h"

namespace {

using namespace cars_test;

class DisplayLighting : public DisplayModelTest {
protected:
    void TearDown() override {
        GetCarDisplayTuning() = CarDisplayTuning{};
        car->lightingOverride = 0;
        DisplayModelTest::TearDown();
    }
    // Items 0 and 1 from a record of four vectors of all 1s, 2s, 3s and 4s; the others spoilt.
    void Record() {
        const qvMathVec record[kLightingItemVectors] = {Same(1), Same(2), Same(3), Same(4)};
        model->SetLightingRecord(record);
        for (int32_t i = 2; i < kLightingItemCount; ++i) {
            for (qvMathVec& v : model->lightingItems[i]) {
                v = Same(-9);
            }
        }
    }
    static qvMathVec Same(float f) { return qvMathVec{f, f, f, f}; }
    // The item's vectors as (x of each, w of each).
    std::vector<float> Item(int32_t i) const {
        std::vector<float> out;
        for (const qvMathVec& v : model->lightingItems[i]) {
            out.push_back(v.x);
            EXPECT_EQ(v.x, v.y);
            EXPECT_EQ(v.x, v.z);
        }
        for (const qvMathVec& v : model->lightingItems[i]) {
            out.push_back(v.w);
        }
        return out;
    }
    // The car's side axis: `along` the light's horizontal direction, `across` it, `up`.
    void Side(float along, float up, float across) {
        const qvMathVec& light = GetWeatherService().GetLightingBlend().sunDirection;
        const float length = std::sqrt(light.x * light.x + light.z * light.z);
        ASSERT_GT(length, 0.0f);
        const float sx = light.x / length, sz = light.z / length;
        car->motion.matrices[1].row[0] = qvMathVec{along * sx - across * sz, up, along * sz + across * sx, 0.0f};
    }
};

TEST_F(DisplayLighting, ItemsTakeTheRecordsSecondVectorFirstAndTheWheelGroupsCopyTheBody) {
    const qvMathVec record[kLightingItemVectors] = {Same(1), Same(2), Same(3), Same(4)};
    model->SetLightingRecord(record);
    const std::vector<float> body = {2, 1, 3, 4, 2, 1, 3, 4};
    EXPECT_EQ(Item(0), body);
    EXPECT_EQ(Item(1), body);
    model->lum = 0.5f;
    model->env = 0.7f;
    model->InitLightingItems();
    EXPECT_EQ(model->lum, 1.0f);
    EXPECT_EQ(model->env, 0.1f);
    model->lightingItems[0][0] = Same(5);
    model->lightingItems[1][0] = Same(6);
    GetCarDisplayTuning().wheelAttenuation = false;
    model->AttenuateSideLighting();
    EXPECT_EQ(Item(3), Item(0));
    EXPECT_EQ(Item(5), Item(0));
    EXPECT_EQ(Item(2), Item(1));
    EXPECT_EQ(Item(4), Item(1));
}

// The side axis is set against the weather's light made horizontal. A side axis along the light darkens group 2 (items 3, then 2 by half as much), against it group 3 (items 5, then 4); across it
// nothing. Only the second and third vectors' colours change.
TEST_F(DisplayLighting, TheWheelsTurnedAwayFromTheLightAreDarkened) {
    struct Case {
        const char* name;
        float along, up, across;
        bool override;
        int32_t first;  // -1: none
        float w;
    };
    const Case cases[] = {
        {"side along the light", 1, 0, 0, false, 3, 0.2f},
        {"side along the light, tilted up", 0.1f, 0.9f, 0, false, 3, 0.2f},
        {"side against the light", -1, 0, 0, false, 5, 0.2f},
        {"at 0.8", 0.8f, 0, 0.6f, false, 3, 0.36f},
        {"against at 0.8", -0.8f, 0, -0.6f, false, 5, 0.36f},
        {"lighting override: four times the minimum", 1, 0, 0, true, 3, 0.8f},
        {"across the light", 0, 0, 1, false, -1, 1.0f},
        {"within 0.01 of across", 0.009f, 0, 1, false, -1, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record();
        Side(c.along, c.up, c.across);
        car->lightingOverride = c.override ? 1 : 0;
        model->AttenuateSideLighting();
        const std::vector<float> body = Item(0);
        EXPECT_EQ(Item(1), body);
        for (int32_t i = 2; i < kLightingItemCount; ++i) {
            SCOPED_TRACE(i);
            const bool first = i == c.first;
            const bool second = c.first >= 0 && i == c.first - 1;
            const float w = first ? c.w : second ? c.w * 0.5f : 1.0f;
            const std::vector<float> item = Item(i);
            EXPECT_FLOAT_EQ(item[0], 2.0f);
            EXPECT_NEAR(item[1], 1.0f * w, 1e-5f);
            EXPECT_NEAR(item[2], 3.0f * w, 1e-5f);
            EXPECT_FLOAT_EQ(item[3], 4.0f);
            EXPECT_EQ(std::vector<float>(item.begin() + 4, item.end()), (std::vector<float>{2, 1, 3, 4}));
        }
    }
    // The model's frame runs it (a car's).
    Record();
    Side(1, 0, 0);
    model->Update(0.02f, 0.0f);
    EXPECT_NEAR(Item(3)[1], 0.2f, 1e-5f);
}

}  // namespace
