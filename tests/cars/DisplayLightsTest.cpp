// Lights of the display models: the intensity components of the light materials by function and
// model kind (the traffic table row by row, a bike's interior lights), the flare dummies shown and hidden
// per corner and variant, the switch order of the generic update, and the lights' alpha.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "DisplayModelFixture.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"

namespace {

using namespace cars_test;

// Checks what SetLight, UpdateLightSwitches and SetLightsAlpha leave behind on a vehicle model:
// floats of the materials' light parameter, the hidden flag of flare nodes and the colour bytes of
// their instances. The base fixture builds a node hierarchy and binds it to the model, so tests
// read the flags back through lightDummies. EveryFlare swaps in a body that has the full set of
// flare names, while the bike test binds no hierarchy. Some tests overwrite model->kind on a
// loaded model to choose the rules SetLight follows, and put the old kind back before they end.
class DisplayLights : public DisplayModelTest {
protected:
    void SetUp() override {
        DisplayModelTest::SetUp();
        // A failed ASSERT inside BindRoot returns only from BindRoot; the wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(BindRoot());
    }
    void TearDown() override {
        // Goes before the base TearDown because unbinding and freeing still work through the model
        // and its bank.
        UnbindRoot();
        DisplayModelTest::TearDown();
    }
    // The flare dummies of a hierarchy "D_CAR" made from the model's body.
    void BindRoot() {
        root = model->banks[0].instances.CreateHierarchy(qvRenderHashName("D_CAR"));
        ASSERT_NE(root, nullptr);
        model->BindLightDummies(root);
    }
    // Drops the model's pointers before the nodes are freed, so lightDummies never refers to a
    // released hierarchy. The null test and the reset of root make a second call harmless, which
    // lets EveryFlare unbind in the middle of its SetUp and TearDown unbind again later.
    void UnbindRoot() {
        if (root) {
            model->BindLightDummies(nullptr);
            model->banks[0].instances.FreeHierarchy(root);
            root = nullptr;
        }
    }
    // The dummy of a letter ("LBSWR" index), variant and corner (0 RL, 1 RR, 2 FL, 3 FR).
    qvRenderInstanceNode* Dummy(int32_t letter, int32_t variant, int32_t corner) {
        // A corner's row holds three variants for each letter in turn: S without a variant is 2 *
        // 3 + 0 = 6, and W with variant 1 is 3 * 3 + 1 = 10. The entry is null when the body has
        // no such dummy.
        return model->lightDummies[corner][letter * 3 + variant];
    }
    // Reads the node without a null test, so callers may pass only dummies that the bound body
    // has.
    static bool Hidden(const qvRenderInstanceNode* node) { return (node->flags & kNodeHidden) != 0; }

    qvRenderInstanceNode* root = nullptr;
};

constexpr int32_t kL = 0, kB = 1, kS = 2, kW = 3, kR = 4;
// Must never be used as an index: cast to size_t, -1 becomes a huge number. Rows that carry it
// light no material, so the write that uses the component is not reached.
constexpr int32_t kNone = -1;  // no intensity component written
// The bit of a corner is 1 << corner, with the corner numbers that Dummy takes; FL is corner 2 and
// so has the value 4.
constexpr uint8_t kRL = 1, kRR = 2, kFL = 4, kFR = 8, kAll = 15;  // corner bits in table order

// The car again over a body holding all 60 flare dummies.
class EveryFlare : public DisplayLights {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DisplayLights::SetUp());
        // The hierarchy made by the base SetUp belongs to the old model's bank, so it has to go
        // before Remake replaces that model. BindRoot below then makes one from the new body.
        UnbindRoot();
        VehicleBankSpec body;
        for (int32_t c = 0; c < kLightCorners; ++c) {
            for (int32_t l = 0; l < kLightLetters; ++l) {
                for (int32_t v = 0; v < kLightVariants; ++v) {
                    const std::string name = DummyName(c, l, v);
                    // Names that kVehicleBodyDummies already lists are left out, so that no dummy
                    // is asked for twice.
                    if (std::find(std::begin(kVehicleBodyDummies), std::end(kVehicleBodyDummies), name) ==
                        std::end(kVehicleBodyDummies)) {
                        body.extraCarNodes.push_back(name);
                    }
                }
            }
        }
        ASSERT_NO_FATAL_FAILURE(Remake(kSampleCar, body, InteriorBankSpec{}));
        ASSERT_NO_FATAL_FAILURE(BindRoot());
    }
    // "FA_<letter>_<corner>" then "FA_<letter>_<corner><variant>" for variants 1 and 2.
    static std::string DummyName(int32_t corner, int32_t letter, int32_t variant) {
        const char* corners[kLightCorners] = {"RL", "RR", "FL", "FR"};
        // Starts from a std::string so that + joins text; a bare literal plus a char would move a
        // pointer instead. Corner 0, letter 3 and variant 1 give "FA_W_RL1".
        std::string name = std::string("FA_") + "LBSWR"[letter] + "_" + corners[corner];
        return variant == 0 ? name : name + std::to_string(variant);
    }
    // Puts the dummies in a known state before a call under test. It needs a bound hierarchy with
    // no dummy missing, since the nodes are passed on without a null test.
    void HideAll(bool hidden) {
        for (int32_t c = 0; c < kLightCorners; ++c) {
            for (qvRenderInstanceNode* node : model->lightDummies[c]) {
                if (hidden) {
                    qvRenderInstanceNode::SetFlags(node, kNodeHidden);
                } else {
                    qvRenderInstanceNode::ClearFlags(node, kNodeHidden);
                }
            }
        }
    }
    // Every dummy hidden exactly when `hidden` says so of its letter and corner.
    void ExpectDummies(const std::function<bool(int32_t letter, int32_t corner)>& hidden) {
        for (int32_t c = 0; c < kLightCorners; ++c) {
            for (int32_t l = 0; l < kLightLetters; ++l) {
                for (int32_t v = 0; v < kLightVariants; ++v) {
                    // The predicate is not told the variant, so the three variants of a letter at
                    // a corner must agree.
                    EXPECT_EQ(Hidden(Dummy(l, v, c)), hidden(l, c)) << DummyName(c, l, v);
                }
            }
        }
    }
};

TEST_F(EveryFlare, EachDummyTakesItsCornerLetterAndVariant) {
    const qvRenderObjectBank& objects = model->banks[0].objects;
    for (int32_t c = 0; c < kLightCorners; ++c) {
        for (int32_t l = 0; l < kLightLetters; ++l) {
            for (int32_t v = 0; v < kLightVariants; ++v) {
                const std::string name = DummyName(c, l, v);
                const qvRenderInstanceNode* node = Dummy(l, v, c);
                ASSERT_NE(node, nullptr) << name;
                ASSERT_NE(node->instance, nullptr) << name;
                EXPECT_EQ(node->instance->object, objects.FindEntry(objects.objects, qvRenderHashName(name.c_str())))
                    << name;
                // lightInstances is one flat array over the corners, 15 entries to a corner:
                // "FA_S_RR" is 1 * 15 + 2 * 3 + 0 = 21.
                EXPECT_EQ(model->lightInstances[c * kLightDummiesPerCorner + l * kLightVariants + v], node->instance)
                    << name;
            }
        }
    }
}

// Every row of the traffic table: the light materials and component it writes, and the corners of its
// letter's dummies shown when on and hidden when off. Names compare on five characters, so "LGT_R"
// also lights "LGT_RL" and "LGT_RR", while "LGT_L" and the four-letter "P_" names light only themselves.
TEST_F(EveryFlare, TrafficFunctionsFollowTheirRowOfTheTable) {
    struct Row {
        int32_t function;
        std::vector<const char*> lit;
        int32_t component;
        int32_t letter;
        uint8_t shown;   // when on
        uint8_t hidden;  // when off
    };
    // The shown and hidden masks differ in rows 0, 1 and 14: function 0 shows the rear S dummies
    // but hides those of four corners, and function 1 lights "P_FL" yet shows no dummy at all. The
    // lit names are spelled out in full, with the five-character matches already worked out.
    const std::vector<Row> rows = {
        {0, {"P_FL", "P_FR", "P_RR"}, 0, kS, kRL | kRR, kAll},
        {1, {"P_FL"}, 0, kS, 0, kFL},
        {2, {"P_FR"}, 0, kS, kFR, kFR},
        {3, {"P_FL"}, 0, kS, kRL, kRL},
        {4, {"P_RR"}, 0, kS, kRR, kRR},
        {5, {"LGT_L", "P_FL"}, 1, kW, kRL | kFL, kRL | kFL},
        {6, {"LGT_R", "LGT_RL", "LGT_RR", "P_FR", "P_RR"}, 1, kW, kRR | kFR, kRR | kFR},
        {7, {}, kNone, kR, kAll, kAll},
        {8, {}, kNone, kR, 0, 0},
        {9, {}, kNone, kR, 0, 0},
        {10, {}, kNone, kR, 0, 0},
        {11, {}, kNone, kR, 0, 0},
        {12, {"LGT_L", "LGT_R", "LGT_RL", "LGT_RR", "P_FL", "P_FR"}, 2, kL, kFL | kFR, kFL | kFR},
        {13, {"LGT_L", "LGT_R", "LGT_RL", "LGT_RR", "P_FL", "P_RR"}, 2, kS, kRL | kRR, kRL | kRR},
        {14, {}, kNone, kB, kRL | kRR, kAll},
        {15, {"P_FL"}, 2, kL, kFL, kFL},
        {16, {"P_FR"}, 2, kL, kFR, kFR},
        {17, {"P_FL"}, 2, kL, kRL, kRL},
        {18, {"P_RR"}, 2, kL, kRR, kRR},
    };
    // Functions run from 0 to kLightFunctionMax, so a function added to the range without a row
    // here stops the test.
    ASSERT_EQ(rows.size(), static_cast<size_t>(kLightFunctionMax + 1));
    const char* lights[] = {"LGT_RL", "LGT_FL", "LGT_FR", "LGT_RR", "LGT_L", "LGT_R", "P_FL", "P_FR", "P_RR"};
    // Differs from both intensities used below, 0.75 and 0, so a component written by mistake
    // shows up whether the light goes on or off.
    const Floats before{0.5f, 0.5f, 0.5f, 0.5f};
    model->kind = kVehicleModelTraffic;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.function);
        for (const char* name : lights) {
            std::memcpy(Mat(0, name).GetObject(0).ParameterByIdentifier(kParamLight), before.data(), sizeof before);
        }
        // Used for both calls of a row. A lit material must hold the intensity in the row's
        // component and 0.5 in the other three; an unlit one must still hold 0.5 in all four.
        auto expectMaterials = [&](float intensity) {
            for (const char* name : lights) {
                const bool lit = std::find_if(r.lit.begin(), r.lit.end(), [&](const char* n) {
                                     return std::strcmp(n, name) == 0;
                                 }) != r.lit.end();
                Floats want = before;
                if (lit) {
                    want[static_cast<size_t>(r.component)] = intensity;
                }
                EXPECT_EQ(Param(0, name, kParamLight), want) << name << " at " << intensity;
            }
        };
        // Starting from hidden, a dummy found visible can only have been shown by this call. The
        // off case below starts from visible for the same reason.
        HideAll(true);
        model->SetLight(r.function, 0.75f);
        expectMaterials(0.75f);
        // For function 5 the shown mask is 1 | 4 = 5: shifted by corners 0 to 3 its low bits are
        // 1, 0, 1, 0, so only the W dummies at RL and FL may be visible.
        ExpectDummies([&](int32_t letter, int32_t corner) { return !(letter == r.letter && ((r.shown >> corner) & 1) != 0); });
        HideAll(false);
        model->SetLight(r.function, 0.0f);
        expectMaterials(0.0f);
        ExpectDummies([&](int32_t letter, int32_t corner) { return letter == r.letter && ((r.hidden >> corner) & 1) != 0; });
    }
    model->kind = kVehicleModelCar;
}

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
    // Entry 0 stands for "FA_L_RL"; the flat array and the node table must agree on it even when
    // the dummy is absent.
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
    // Includes "LGT_L", "LGT_R" and "P_FL", which no case below lights: a car must not react to
    // the names that the traffic table uses.
    const char* lights[] = {"LGT_RL", "LGT_FL", "LGT_FR", "LGT_RR", "LGT_L", "LGT_R", "P_FL"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        for (const char* name : lights) {
            // Clears the four floats, so that a component left by the previous case cannot pass
            // for one written now.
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
    // Function 5 has just shown W at RL, so finding it hidden is the work of 13. This differs from
    // traffic, where function 13 switches the S dummies.
    model->SetLight(13, 0.0f);
    EXPECT_TRUE(Hidden(Dummy(kW, 0, 0))) << "13 hides the W dummies";
    EXPECT_TRUE(Hidden(Dummy(kW, 0, 2)));
}

TEST_F(DisplayLights, TrafficNamesCompareOnFiveCharactersAndBikesLightTheirInterior) {
    model->kind = kVehicleModelTraffic;
    model->SetLight(5, 1.0f);
    EXPECT_EQ(Param(0, "LGT_L", kParamLight)[1], 1.0f);
    EXPECT_EQ(Param(0, "P_FL", kParamLight)[1], 1.0f);
    // The first five characters of "LGT_RL" are "LGT_R", which do not match the "LGT_L" of
    // function 5.
    EXPECT_EQ(Param(0, "LGT_RL", kParamLight)[1], 0.0f) << "five characters: LGT_R is not LGT_RL";
    model->SetLight(0, 0.0f);
    for (int32_t c = 0; c < 4; ++c) {
        EXPECT_TRUE(Hidden(Dummy(kS, 0, c))) << "off hides all four";
    }
    // Follows the off call on purpose: with the four corners hidden first, the front ones still
    // being hidden shows that switching on left them alone.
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
    // Function 5 writes 1 to component 3 and shows the W dummies; function 13 comes later with 0,
    // clearing component 2 of the rear lights and hiding the W dummies again. In the reverse order
    // the W dummy would stay visible.
    model->UpdateLightSwitches(*car);
    EXPECT_EQ(Param(0, "LGT_RL", kParamLight), (Floats{0, 0, 0, 1.0f})) << "indicator lit, rear lights 0 last";
    EXPECT_EQ(Param(0, "LGT_FL", kParamLight), (Floats{0, 0, 1.0f, 1.0f})) << "headlight on the front";
    EXPECT_TRUE(Hidden(Dummy(kW, 0, 0))) << "13 runs after the indicators";
    // With headlightState set, the headlight component must stay at 1 although the switch itself
    // is turned off.
    model->headlightState = 1;
    car->motion.lights[kCarLightHeadlight] = 0;
    model->UpdateLightSwitches(*car);
    EXPECT_EQ(Param(0, "LGT_FL", kParamLight)[2], 1.0f) << "the car class holds its headlights";

    qvRenderInstance* instance = Dummy(kS, 0, 0)->instance;
    // A marker that shows the alpha call leaves the other bytes alone. The alpha is 0.5 * 255 =
    // 127.5, cut down to 127 rather than rounded up.
    instance->colour[0] = 9;
    model->SetLightsAlpha(0.5f);
    EXPECT_EQ(instance->colour[3], 127);
    EXPECT_EQ(instance->colour[0], 9);
}

// A bike's functions reach the light materials of its rider view as they reach its body's; the same
// model taken for a car leaves the interior's lights dark.
using BikeLights = DisplayModelTest;

TEST_F(BikeLights, ABikeLightsItsInteriorsLightMaterialsWithItsBodys) {
    ASSERT_NO_FATAL_FAILURE(ReplaceByBike());
    struct Case {
        int32_t function;
        int32_t component;
        bool front;  // "LGT_FL" lit
        bool rear;   // "LGT_RR" lit
    };
    // The components are those of the car. With only "LGT_FL" and "LGT_RR" checked, the left
    // indicator, function 5, appears at the front alone and the right one, function 6, at the rear
    // alone.
    const Case cases[] = {{0, 0, true, true},   {5, 3, true, false},  {6, 3, false, true}, {7, 1, true, true},
                          {12, 2, true, false}, {13, 2, false, true}, {14, kNone, false, false}};
    auto clear = [&] {
        for (int32_t slot : {0, 1}) {
            for (const char* name : {"LGT_FL", "LGT_RR"}) {
                std::memset(Mat(slot, name).GetObject(0).ParameterByIdentifier(kParamLight), 0, sizeof(Floats));
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        clear();
        model->SetLight(c.function, 0.75f);
        for (int32_t slot : {0, 1}) {
            for (const bool front : {true, false}) {
                Floats want{};
                if (front ? c.front : c.rear) {
                    want[static_cast<size_t>(c.component)] = 0.75f;
                }
                EXPECT_EQ(Param(slot, front ? "LGT_FL" : "LGT_RR", kParamLight), want)
                    << (slot == 0 ? "body " : "interior ") << (front ? "LGT_FL" : "LGT_RR");
            }
        }
    }
    // Both banks are cleared again, so that light left in the interior by the bike cases cannot be
    // taken for light written under the car kind.
    clear();
    model->kind = kVehicleModelCar;
    model->SetLight(0, 1.0f);
    EXPECT_EQ(Param(0, "LGT_FL", kParamLight), (Floats{1.0f, 0, 0, 0}));
    EXPECT_EQ(Param(1, "LGT_FL", kParamLight), Floats{}) << "a car lights its body alone";
    model->kind = kVehicleModelBike;
}

}  // namespace
