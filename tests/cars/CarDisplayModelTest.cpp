// The car display model built by the car-state service over the sample banks on the null device: its
// node table and interior, level of detail, needles, rims and tyres, windows, pop-up headlights, doors,
// wheel spin, and giving everything back.

#include <gtest/gtest.h>

#include <cmath>

#include "DisplayModelFixture.h"
#include "cars/CarConfig.h"
#include "cars/CarDisplayModel.h"
#include "cars/CarHooks.h"
#include "cars/CarResources.h"
#include "cars/GServiceCarDisplay.h"
#include "../world/RecordingShadowSink.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysBytes.h"
#include "resimagebuilder/ResImageBuilder.h"
#include "vehiclebankwriter/CommonCarBankWriter.h"
#include "world/WorldRenderScene.h"

namespace {

using namespace cars_test;

// Adds to the base fixture name-based checks on nodes and a way to replace its car in the middle
// of a test. The tests address the model's banks by slot: 0 is the body, 1 the interior, 2 the
// front rims and 3 the rear rims. Car() follows the fixture's model pointer, so a pointer taken
// from it before Recreate or CarWithInterior must be fetched again afterwards.
class CarModel : public DisplayModelTest {
protected:
    CarDisplayModel* Car() { return static_cast<CarDisplayModel*>(model); }
    // The object a node's instance was made for, by name in a bank slot.
    const uint8_t* Object(int32_t bank, const char* name) {
        // The lookup goes by the hash of the name and yields an address inside the bank's own
        // object image, so two nodes made for the same object can be compared by pointer.
        const qvRenderObjectBank& objects = model->banks[bank].objects;
        return objects.FindEntry(objects.objects, qvRenderHashName(name));
    }
    // The node and its instance are tested before the object is read, so an unbound slot makes an
    // expectation fail instead of crashing the test run.
    bool IsNamed(const qvRenderInstanceNode* node, int32_t bank, const char* name) {
        return node && node->instance && node->instance->object == Object(bank, name);
    }
    static bool Hidden(const qvRenderInstanceNode* node) { return VehicleDisplayModel::IsNodeHidden(node); }
    // A second car of the sample banks built with another interior.
    CarState* CarWithInterior(const InteriorBankSpec& spec) {
        // The interior bank is rewritten before the car is made again, because the new car takes
        // its interior from that file while it is being created.
        WriteInterior("forge_falcon_I", spec);
        return Recreate(kSampleCar);
    }
    // The fixture's car given back and a car of that vehicle made in its place (with its physics vehicle
    // when asked).
    CarState* Recreate(int32_t id, bool withPhysics = false) {
        if (car) {
            // The bank set is read out of the car first. It is given back in a separate call after
            // the car state, when the car pointer is no longer to be used.
            CarResources* set = car->bankSet;
            service->ReleaseCarStateEx(car, false, false);
            service->ReleaseResources(set);
        }
        // Both pointers are cleared before the new car is requested, so nothing in the fixture
        // refers to the released car while creation runs.
        car = nullptr;
        model = nullptr;
        // The bitwise or binds tighter than the conditional: without physics both flags are set,
        // with physics just the no-sound flag remains. Sound is left out either way.
        const uint32_t flags = withPhysics ? kCarLoadNoSound : kCarLoadNoSound | kCarLoadNoPhysics;
        CarState* other = service->CreateCar(id, -1, -1, 0, false, flags, true, nullptr, kCarCreateAiOpponent, -1, true);
        // A refused creation leaves both the car and the model null, which is why callers assert
        // on the returned pointer before they call Car() again.
        model = other ? other->displayModel : nullptr;
        car = other;
        return other;
    }
};

TEST_F(CarModel, TheNodeTableIsFilledFromTheBodyAndTheInterior) {
    CarDisplayModel* m = Car();
    ASSERT_TRUE(m->active);
    ASSERT_TRUE(m->installed);
    // Body slots: every name of the generated body; its shadow and plane are hierarchies of their own.
    for (int32_t slot : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
        EXPECT_TRUE(IsNamed(m->nodes[slot].node, 0, kCarNodeNames[slot])) << kCarNodeNames[slot];
        // The table keeps the instance beside its node as a shortcut. The two must agree, or code
        // that goes through one would move a different instance than code that goes through the
        // other.
        EXPECT_EQ(m->nodes[slot].instance, m->nodes[slot].node ? m->nodes[slot].node->instance : nullptr);
    }
    EXPECT_TRUE(IsNamed(m->nodes[kNodeShadow].node, 0, "D_SHADOW"));
    EXPECT_TRUE(IsNamed(m->nodes[kNodeShadowPlane].node, 0, "D_SPLANE"));
    EXPECT_EQ(m->shadowPlane, m->nodes[kNodeShadowPlane].instance);
    // Interior slots.
    for (int32_t slot = kCarCockpit; slot <= kCarCastHull; ++slot) {
        // Body and interior share one table of names; the slot range decides which bank a name is
        // looked up in, here bank 1.
        EXPECT_TRUE(IsNamed(m->nodes[slot].node, 1, kCarNodeNames[slot])) << kCarNodeNames[slot];
    }
    EXPECT_EQ(m->GetCockpitNode(), m->cockpit);
    EXPECT_EQ(m->kitCount, 2) << "KIT_1 and KIT_2, then the first missing name";
    EXPECT_TRUE(IsNamed(m->kits[1], 0, "KIT_2"));
    EXPECT_TRUE(IsNamed(m->belts[0], 1, "BELT_L"));
    EXPECT_TRUE(IsNamed(m->halfNodes[1], 0, "INT_LR_L"));
    // Shared dummies bound by the builder: lights and exhausts of the body's hierarchy.
    EXPECT_NE(m->lightDummies[0][2 * 3], nullptr) << "FA_S_RL";
    EXPECT_NE(m->exhaustDummies[0], nullptr) << "EXH_FX0";
    EXPECT_TRUE(Hidden(m->nodes[kNodeLowDetail].node)) << "the low-detail body starts hidden";
    EXPECT_NE(m->farBody, nullptr);
    for (qvRenderInstance* far : m->farWheels) {
        EXPECT_NE(far, nullptr);
    }
    EXPECT_FALSE(m->popUpPresent) << "the body has no LGT_FL_O";
    EXPECT_EQ(m->windowNodes[0], nullptr) << "the body has no windows";
    EXPECT_FLOAT_EQ(m->env, 1.0f);
}

TEST_F(CarModel, TheRightInteriorHalfIsMirroredOrTheLeftOneServesTwice) {
    CarDisplayModel* m = Car();
    // With a right half present, its base matrix has -1 on all three diagonal places. That is a
    // mirror, not a rotation: a point at (0.4, 0.1, 0.2) goes to (-0.4, -0.1, -0.2).
    const qvMathMatrix& base = m->nodes[kCarInteriorRight].base;
    EXPECT_FLOAT_EQ(base.row[0].x, -1.0f);
    EXPECT_FLOAT_EQ(base.row[1].y, -1.0f);
    EXPECT_FLOAT_EQ(base.row[2].z, -1.0f);
    InteriorBankSpec spec;
    // Without a right half the builder has to make a second hierarchy from the left object. That
    // one is not mirrored, so its base keeps +1 where the first case had -1.
    spec.rightHalf = false;
    ASSERT_NE(CarWithInterior(spec), nullptr);
    // The earlier pointer belonged to the car that CarWithInterior has just given back.
    m = Car();
    ASSERT_NE(m->interiorHalves[1], nullptr);
    EXPECT_NE(m->interiorHalves[1], m->interiorHalves[0]) << "a second hierarchy";
    EXPECT_TRUE(IsNamed(m->interiorHalves[1], 1, "Int_HR_L"));
    EXPECT_FLOAT_EQ(m->nodes[kCarInteriorRight].base.row[0].x, 1.0f) << "used unchanged";
    // The halves stand at their dummies.
    m->UpdateNodes(*car->GetWorldTransform());
    const qvMathVec left = m->interiorHalves[0]->instance->matrix.row[3];
    const qvMathVec right = m->interiorHalves[1]->instance->matrix.row[3];
    // Subtracting the two positions cancels the place of the car in the world, which leaves the
    // distance between the two dummies.
    EXPECT_FLOAT_EQ(right.x - left.x, 0.8f);
}

TEST_F(CarModel, LevelsOfDetailShowTheirNodes) {
    CarDisplayModel* m = Car();
    // Each flag is true when the node is expected to be shown at that level, so the checks compare
    // it with the negated Hidden.
    struct Case {
        int32_t lod;
        bool body, lowBody, discs, simpleWheels, cockpitLow, cockpitHigh;
    };
    // Going up, level 1 shows the low body with simple wheels, 2 the full body with simple wheels
    // and the low cockpit, 3 exchanges the simple wheels for discs, and 4 exchanges the low
    // cockpit for the detailed one.
    for (const Case& c : {Case{0, false, false, false, false, false, false}, Case{1, false, true, false, true, false, false},
                          Case{2, true, false, false, true, true, false}, Case{3, true, false, true, false, true, false},
                          Case{4, true, false, true, false, false, true}}) {
        // The level is set by hand and applied directly, so the outcome does not depend on the
        // distance to a camera.
        m->lod = c.lod;
        m->ApplyLod();
        SCOPED_TRACE(c.lod);
        EXPECT_EQ(!Hidden(m->nodes[0].node), c.body);
        // At level 0 just the body and the cockpit are checked; the other columns of that row are
        // not looked at.
        if (c.lod == 0) {
            EXPECT_TRUE(Hidden(m->cockpit));
            continue;
        }
        EXPECT_EQ(!Hidden(m->nodes[kNodeLowDetail].node), c.lowBody);
        EXPECT_EQ(!Hidden(m->nodes[kCarDiscFirst + 2].node), c.discs);
        EXPECT_EQ(!Hidden(m->nodes[kCarSimpleWheelFirst + 3].node), c.simpleWheels);
        EXPECT_EQ(!Hidden(m->nodes[kCarCockpitLow].node), c.cockpitLow);
        EXPECT_EQ(!Hidden(m->cockpit), c.cockpitHigh);
        // The half nodes follow the cockpit they belong to: entry 0 goes with the detailed cockpit
        // and entry 3 with the low one, so the two are not shown at the same level.
        EXPECT_EQ(!Hidden(m->halfNodes[0]), c.cockpitHigh);
        EXPECT_EQ(!Hidden(m->halfNodes[3]), c.cockpitLow);
        if (c.lod >= 2) {
            EXPECT_FALSE(Hidden(m->kits[0])) << "the current kit";
            EXPECT_TRUE(Hidden(m->kits[1]));
        }
    }
    // The loop ended at level 4, where the detailed cockpit is shown, so a hidden belt here is the
    // work of its own flag and not of the level.
    m->beltShown[1] = 0;
    m->ApplyLod();
    EXPECT_FALSE(Hidden(m->belts[0]));
    EXPECT_TRUE(Hidden(m->belts[1]));
}

TEST_F(CarModel, ABuiltInFigureHidesWhileItsSeatIsTakenAtEveryLevelAndShowsAgainWhenLeft) {
    CarDisplayModel* m = Car();
    ASSERT_TRUE(IsNamed(m->figures[kCarFigureDriver], 0, "PERSO_L"));
    ASSERT_TRUE(IsNamed(m->figures[kCarFigurePassenger], 0, "PERSO_R"));
    EXPECT_FALSE(Hidden(m->figures[kCarFigureDriver])) << "an empty seat shows its built-in figure";
    m->ShowFigure(kCarFigureDriver, false);
    EXPECT_TRUE(Hidden(m->figures[kCarFigureDriver])) << "at once, before the next level change";
    struct Case {
        int32_t lod;
        bool driver, passenger;  // shown
    };
    // Showing the body at a level change shows what lies under it; the taken seat stays hidden.
    for (const Case& c : {Case{4, false, true}, Case{3, false, true}, Case{2, false, true}, Case{1, false, false},
                          Case{0, false, false}}) {
        // The levels run downwards from 4 without resetting the seat, so each step also shows that
        // the hidden state outlasts the previous level change.
        SCOPED_TRACE(c.lod);
        m->lod = c.lod;
        m->ApplyLod();
        EXPECT_EQ(!Hidden(m->figures[kCarFigureDriver]), c.driver);
        EXPECT_EQ(!Hidden(m->figures[kCarFigurePassenger]), c.passenger);
    }
    // The loop ended at level 0. Going back to 4 shows the body again, so that the figures' own
    // switches decide what is visible from here on.
    m->lod = 4;
    m->ApplyLod();
    m->ShowFigure(kCarFigureDriver, true);
    m->ShowFigure(kCarFigurePassenger, false);
    // Applying the level once more after both switches proves that they are remembered and not
    // undone by the next pass over the nodes.
    m->ApplyLod();
    EXPECT_FALSE(Hidden(m->figures[kCarFigureDriver])) << "shown again when the figure leaves";
    EXPECT_TRUE(Hidden(m->figures[kCarFigurePassenger]));
    m->ShowFigure(2, false);  // no such seat: nothing changes
    EXPECT_FALSE(Hidden(m->figures[kCarFigureDriver]));
}

TEST_F(CarModel, TheSpeedometerAndRevCounterFractions) {
    // Fraction of the dial per km/h. Its inverse is about 96.54 km/h, the speed at which the
    // fraction reaches 1 and also the lowest knee the cases below show in effect.
    const float step = 0.0103584f;
    struct Case {
        float kmh, knee, scale, expected;
    };
    // Above the knee the rest of the speed counts by the scale. A knee of 50 is raised to 96.54,
    // so 120 km/h gives (96.54 + 23.46 * 0.5) * step, about 1.1215, while 90 km/h stays on the
    // straight part. A knee of -1 means no knee, and a negative speed reads 0.
    for (const Case& c : {Case{200.0f, 150.0f, 0.5f, (200.0f - 150.0f) * step * 0.5f + 150.0f * step},
                          Case{120.0f, 50.0f, 0.5f, (120.0f - 96.54f) * step * 0.5f + 96.54f * step},
                          Case{90.0f, 50.0f, 0.5f, 90.0f * step}, Case{200.0f, -1.0f, 0.5f, 200.0f * step},
                          Case{-10.0f, 150.0f, 0.5f, 0.0f}}) {
        EXPECT_NEAR(DetailedDisplayModel::SpeedometerFraction(c.kmh, c.knee, c.scale), c.expected, 1e-5f)
            << c.kmh << " " << c.knee;
    }
    // The first case again as a plain number, independent of the formula in the table: 150 + 50 *
    // 0.5 = 175, and 175 * 0.0103584 = 1.8127. The fraction may go beyond 1.
    EXPECT_NEAR(DetailedDisplayModel::SpeedometerFraction(200.0f, 150.0f, 0.5f), 1.8127f, 1e-4f);
    // The engine speed comes in radians per second; 9.549296 is 60 / (2 pi), the rpm in one radian
    // per second. 4000 rpm is therefore a fraction of 1.
    EXPECT_NEAR(DetailedDisplayModel::RevCounterFraction(4000.0f / 9.549296f), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(DetailedDisplayModel::RevCounterFraction(-5.0f), 0.0f);
}

TEST_F(CarModel, NeedlesTurnWithTheEngineAndAMissingFullScaleLeavesOneUnbound) {
    CarDisplayModel* m = Car();
    for (const NeedleRecord& n : m->needles) {
        EXPECT_NE(n.node, nullptr);
        EXPECT_NE(n.fullScale, nullptr);
    }
    // Half of 4000 rpm: half way from zero to the full-scale half turn about z.
    car->phys.engineSpeed = 2000.0f / 9.549296f;
    car->motion.speed = 0.0f;
    m->AnimateNeedles();
    // A fraction of 0.5 of a half turn is a quarter turn: the cosine in row[0].x becomes 0 and the
    // sine in row[0].y becomes 1 in size. The sign is dropped because the direction of the turn is
    // not what is checked.
    const qvMathMatrix& rpm = m->needles[1].node->local;
    EXPECT_NEAR(std::fabs(rpm.row[0].y), 1.0f, 1e-4f);
    EXPECT_NEAR(rpm.row[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(rpm.row[3].y, 0.8f, 1e-5f) << "at the needle's own position";
    const qvMathMatrix& turbo = m->needles[2].node->local;
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(turbo.row[r][c], rpm.row[r][c]) << "the turbo shares the rev counter's fraction";
        }
    }
    EXPECT_NEAR(m->needles[0].node->local.row[0].x, 1.0f, 1e-5f) << "the speedometer at rest";

    InteriorBankSpec spec;
    // The needle itself stays in the interior and just its full-scale pose is missing, so there is
    // no end pose to turn it towards.
    spec.turboFullScale = false;
    ASSERT_NE(CarWithInterior(spec), nullptr);
    m = Car();
    EXPECT_NE(m->needles[0].fullScale, nullptr);
    EXPECT_NE(m->needles[1].fullScale, nullptr);
    EXPECT_EQ(m->needles[2].fullScale, nullptr);
    // This has to be a copy and not a reference, otherwise the comparison after the next animation
    // would compare the matrix with itself.
    const qvMathMatrix before = m->needles[2].node->local;
    // 3000 rpm is three quarters of the scale, or 135 degrees, whose sine is about 0.707. The rev
    // counter must show more than 0.5, which proves that the animation ran while the turbo stood
    // still.
    car->phys.engineSpeed = 3000.0f / 9.549296f;
    m->AnimateNeedles();
    EXPECT_EQ(std::memcmp(&before, &m->needles[2].node->local, sizeof before), 0) << "the unbound turbo stays";
    EXPECT_GT(std::fabs(m->needles[1].node->local.row[0].y), 0.5f);
}

// A car whose vehicle has no row in the database has no needle parameters: they read zero.
TEST_F(CarModel, ACarWithoutAVehicleRowHasNoNeedleParameters) {
    CarDisplayModel* m = Car();
    // At least one parameter must be non-zero beforehand, or finding zeros after the rebinding
    // would prove nothing.
    bool any = false;
    for (float p : m->needleParameters) {
        any = any || p != 0.0f;
    }
    ASSERT_TRUE(any) << "the sample car's row gives its needles parameters";
    const int32_t own = car->carId;
    car->carId = 4242;  // no such vehicle
    // Binding still succeeds: the needles come from the interior's nodes, and just the parameters
    // depend on the vehicle's row.
    EXPECT_TRUE(m->BindNeedles(kCarCockpit));
    for (float p : m->needleParameters) {
        EXPECT_EQ(p, 0.0f);
    }
    // The real id is put back so that the fixture gives back the car under the id it was made
    // with.
    car->carId = own;
}

// A texture of its own standing in for the HUD's map target.
class HudMap {
public:
    HudMap() : buffer(CommonCarTexture("HUD_MAP", 0xFF10C010u, false)) {
        // The outcome is kept in a flag because a fatal gtest assertion cannot be used in a
        // constructor; the tests assert on the flag instead.
        loaded = qvRenderResource::Load2DB(texture, buffer.Image(), buffer.Size());
    }
    // The destructor's body runs before the members are destroyed, so the texture is unloaded
    // while the buffer it was loaded from still exists.
    ~HudMap() { texture.Unload(); }
    qvRenderTexture texture;
    bool loaded = false;

private:
    // Held as a member so that the image bytes live as long as the texture loaded from them.
    ResImageBuffer buffer;
};

// The hooks below are plain functions without state of their own, so the map and the scales they
// hand out are kept here and set by each test before use.
qvRenderTexture* g_satelliteMap = nullptr;
float g_hudScales[2] = {};

// Reports success each time it is called; a HUD that does not exist is represented by leaving the
// hook null instead.
bool HudScales(float& first, float& second) {
    first = g_hudScales[0];
    second = g_hudScales[1];
    return true;
}

TEST_F(CarModel, TheGpsScreenShowsTheInteriorsMapOrTheHudsWithItsScales) {
    CarDisplayModel* m = Car();
    const qvRenderModel screen = Mat(1, "GPS");
    ASSERT_TRUE(screen.Valid());
    EXPECT_EQ(screen.GetObject(0).Family(), kMaterialGpsScreen);
    const DisplayVehicleResource& interior = *m->banks[1].handle;
    const uint8_t* own = nullptr;
    for (int32_t i = 0; i < interior.textureCount; ++i) {
        // The interior's own map is found by the hash of its name among the bank's textures. Its
        // bitmap address is what the screen should show when no HUD map is given.
        if (qvRenderBitmap::Key(interior.textures[i].bitmap) == qvRenderHashName("satellitemap")) {
            own = interior.textures[i].bitmap;
        }
    }
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Param(1, "GPS", 27), (Floats{0, 0, 0, 0})) << "no map was ready when the interior came";

    HudMap hud;
    ASSERT_TRUE(hud.loaded);
    // The first two values are the map scales and the last two stay 3 and 0. The HUD's scales are
    // taken when a HUD map is given and the HUD exists; in the other three combinations both
    // scales are 1.
    struct Case {
        bool hudMap;
        bool hudExists;
        Floats values;
    };
    for (const Case& c : {Case{false, false, {1, 1, 3, 0}}, Case{true, false, {1, 1, 3, 0}},
                          Case{true, true, {0.5f, 2.0f, 3, 0}}, Case{false, true, {1, 1, 3, 0}}}) {
        SCOPED_TRACE(testing::Message() << c.hudMap << c.hudExists);
        // A fresh set of hooks for each case, so a scale function from the previous case cannot
        // carry over.
        CarHooks hooks;
        g_hudScales[0] = 0.5f;
        g_hudScales[1] = 2.0f;
        hooks.hudMapScales = c.hudExists ? HudScales : nullptr;
        // The hooks must be in place before the binding, which asks them for the scales.
        SetCarHooks(hooks);
        m->BindGpsScreen(c.hudMap ? &hud.texture : nullptr);
        // The last case passes no map after two cases that bound one, so it also shows that the
        // screen goes back to the interior's own texture.
        EXPECT_EQ(screen.GetMeshLayer(0, 0), c.hudMap ? hud.texture.bitmap : own);
        EXPECT_EQ(Param(1, "GPS", 27), c.values);
    }
    // Only the screen's slot changes: the other materials keep their textures.
    const uint8_t* paint = Mat(1, "PAINT").GetMeshLayer(0, 0);
    m->BindGpsScreen(&hud.texture);
    EXPECT_EQ(Mat(1, "PAINT").GetMeshLayer(0, 0), paint);
}

TEST_F(CarModel, AnInteriorWithoutItsMapKeepsItsScreenAndALateMapIsBoundAtInstall) {
    InteriorBankSpec spec;
    spec.gpsTexture = false;
    ASSERT_NE(CarWithInterior(spec), nullptr);
    // The whole state of the interior's materials is compared, not just the screen's texture, so a
    // changed scale parameter would be noticed too.
    const std::vector<uint8_t> before = Snapshot(1);
    Car()->BindGpsScreen(nullptr);
    EXPECT_EQ(Snapshot(1), before) << "no texture: the screen keeps what it has";

    // The map manager's satellite map is ready when the next interior is installed.
    HudMap map;
    ASSERT_TRUE(map.loaded);
    // The map and its scales are set before the interior is made again, because they are asked for
    // during the installation and the test makes no binding call of its own afterwards.
    g_satelliteMap = &map.texture;
    g_hudScales[0] = 0.25f;
    g_hudScales[1] = 4.0f;
    CarHooks hooks;
    hooks.satelliteMap = [] { return g_satelliteMap; };
    hooks.hudMapScales = HudScales;
    SetCarHooks(hooks);
    ASSERT_NE(CarWithInterior(InteriorBankSpec{}), nullptr);
    EXPECT_EQ(Mat(1, "GPS").GetMeshLayer(0, 0), map.texture.bitmap);
    EXPECT_EQ(Param(1, "GPS", 27), (Floats{0.25f, 4.0f, 3, 0}));
    // The map is a local of this test and is unloaded at its end, so neither the global pointer
    // nor the hook may go on offering it.
    g_satelliteMap = nullptr;
    SetCarHooks(CarHooks{});
}

TEST_F(CarModel, RimsSitOnTheirDummiesWithTyresOfTheirDiameter) {
    CarDisplayModel* m = Car();
    ASSERT_NE(m->rimRecord, nullptr);
    EXPECT_FLOAT_EQ(m->spokeCount, kDefaultSpokeCount) << "the rim row gives no spoke count";
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        ASSERT_NE(m->rimDummies[i], nullptr) << i;
        ASSERT_NE(m->rims[i], nullptr) << i;
        // A rim is put on by replacing the instance its dummy carries; the dummy's node stays in
        // the hierarchy and still gives the wheel its place.
        EXPECT_EQ(m->rimDummies[i]->instance, m->rims[i]);
        ASSERT_NE(m->tyres[i], nullptr) << i;
        EXPECT_EQ(m->tyreDummies[i]->instance, m->tyres[i]);
        EXPECT_EQ(m->tyres[i]->object, Object(0, "T_17P")) << "rim 1 is a 17-inch rim";
    }
    // Rims come from two banks, front wheels from slot 2 and rear wheels from slot 3, and each
    // takes the first object of its bank.
    EXPECT_EQ(m->rims[0]->object, m->banks[2].objects.EntryAt(m->banks[2].objects.objects, 0));
    EXPECT_EQ(m->rims[3]->object, m->banks[3].objects.EntryAt(m->banks[3].objects.objects, 0));
    // The same record again changes nothing; removing the wheels gives the dummies back their own.
    qvRenderInstance* rim = m->rims[0];
    // Asking for the record already in place must keep the very same instance. Rebuilding the
    // wheels here would show as a changed pointer.
    m->SetRims(m->rimRecord);
    EXPECT_EQ(m->rims[0], rim);
    // The saved instance and the dummy are read before the removal, because removing the wheels
    // clears the model's entries for them.
    qvRenderInstance* own = m->rimSaved[0];
    qvRenderInstanceNode* dummy = m->rimDummies[0];
    m->RemoveWheels();
    EXPECT_EQ(dummy->instance, own);
    EXPECT_EQ(m->rims[0], nullptr);
}

// Rims of another diameter than the vehicle's own stretch their dummies by the ratio of the diameters
// and take the tyres named after their diameter.
TEST_F(CarModel, RimsOfAnotherDiameterAreScaledByTheRatioWithTyresOfTheirDiameter) {
    CarDisplayModel* m = Car();
    const GServiceDatabase& db = GetDatabaseService();
    ASSERT_NE(m->referenceRim, nullptr);
    // The vehicle's own rim is what the dummies were made for. The scale of another rim is
    // measured against it, and its diameter must be above zero because it is the divisor.
    const CarRimShape reference = GetRimShape(m->referenceRim);
    ASSERT_GT(reference.frontDiameter, 0);
    const uint8_t* other = nullptr;
    for (int32_t n = 0; n < db.CountCarRims(kSampleCar) && !other; ++n) {
        const uint8_t* rim = db.GetCarRim(kSampleCar, n);
        // A rim that has no folder or the same front diameter sets the result back to null, which
        // keeps the loop going; the first match ends it.
        other = rim && GetRimNames(db, rim).folder && GetRimShape(rim).frontDiameter != reference.frontDiameter ? rim : nullptr;
    }
    ASSERT_NE(other, nullptr) << "the sample car has a rim of another diameter";
    const CarRimShape shape = GetRimShape(other);
    // The dummies' matrices are copied before the change, since setting the rims rewrites them in
    // place.
    qvMathMatrix before[kModelWheelMax];
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        ASSERT_NE(m->rimDummies[i], nullptr);
        before[i] = m->rimDummies[i]->local;
    }
    m->SetRims(other);
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        SCOPED_TRACE(i);
        const bool front = i < 2;
        // Wheels 0 and 1 use the front diameters, 2 and 3 the rear ones. An 18-inch rim on a car
        // made for 17 inches gives 18 / 17, about 1.059. It is applied to y and z, the plane of
        // the wheel, while the width along x stays.
        const float ratio = static_cast<float>(front ? shape.frontDiameter : shape.rearDiameter) /
                            static_cast<float>(front ? reference.frontDiameter : reference.rearDiameter);
        ASSERT_NE(m->rimDummies[i], nullptr);
        const qvMathMatrix& local = m->rimDummies[i]->local;
        EXPECT_FLOAT_EQ(local.row[0].x, before[i].row[0].x) << "x keeps its scale";
        EXPECT_FLOAT_EQ(local.row[1].y, before[i].row[1].y * ratio);
        EXPECT_FLOAT_EQ(local.row[2].z, before[i].row[2].z * ratio);
        // The rim's tyre flag selects the variant of the tyre with a further suffix: 18 inches
        // gives T_18P without the flag and T_18P_F with it.
        const std::string tyre = (shape.tyreFlag ? "T_%dP_F" : "T_%dP");
        char name[16];
        std::snprintf(name, sizeof name, tyre.c_str(), front ? shape.frontDiameter : shape.rearDiameter);
        ASSERT_NE(m->tyres[i], nullptr) << name;
        EXPECT_EQ(m->tyres[i]->object, Object(0, name));
    }
    // Back to the vehicle's own rims: the dummies are as they were.
    m->SetRims(m->referenceRim);
    // The scale must be taken from the original matrices and not multiplied onto the last one, or
    // changing rims back and forth would make the wheels drift in size.
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        EXPECT_FLOAT_EQ(m->rimDummies[i]->local.row[1].y, before[i].row[1].y) << i;
    }
}

TEST_F(CarModel, TyreNamesByRatio) {
    struct Case {
        double ratio;
        const char* name;
    };
    // Ratios outside the table end at its smallest and largest tyre: 0.5 still gives T_13P and 3.0
    // gives T_20P. The pair 1.2699 and 1.27 shows that a limit belongs to the larger tyre.
    for (const Case& c : {Case{0.5, "T_13P"}, Case{0.9, "T_14P"}, Case{1.0, "T_15P"}, Case{1.03, "T_16P"},
                          Case{1.2, "T_18P"}, Case{1.2699, "T_19P"}, Case{1.27, "T_20P"}, Case{3.0, "T_20P"}}) {
        EXPECT_EQ(VehicleDisplayModel::TyreNameForRatio(c.ratio), qvRenderHashName(c.name)) << c.ratio;
    }
}

TEST_F(CarModel, WindowsCloseInAHundredFramesAndStayClosed) {
    CarDisplayModel* m = Car();
    m->windowOpening[0] = m->windowOpening[1] = 1.0f;
    m->windowsChanged = 0;
    // A command of 1 closes by 0.01 a call, so a hundred calls take a fully open window from 1 to
    // 0.
    for (int32_t frame = 0; frame < 100; ++frame) {
        m->StepWindows(1);
    }
    EXPECT_TRUE(m->windowsChanged);
    // A hundred subtractions of 0.01 in single precision need not end on exactly 0, hence the
    // tolerance here. The fifty further steps must then reach exactly 0 and not go below it.
    EXPECT_NEAR(m->windowOpening[0], 0.0f, 1e-5f);
    for (int32_t frame = 100; frame < 150; ++frame) {
        m->StepWindows(1);
    }
    EXPECT_EQ(m->windowOpening[0], 0.0f);
    EXPECT_EQ(m->windowOpening[1], 0.0f);
    m->StepWindows(-1);
    EXPECT_FLOAT_EQ(m->windowOpening[1], 0.01f) << "a negative command opens";
    // A window node is posed between its two poses.
    qvRenderInstanceNode* window = m->nodes[kCarDoorLeft].node;
    // The generated body has no windows, so a door node is borrowed and given poses of its own.
    m->windowNodes[1] = window;
    qvMathMatrix open;
    qvMathMat44Identity(open);
    open.row[3] = qvMathVec{0.0f, -0.4f, 0.0f, 1.0f};
    // Pose 0 is the closed one and pose 1 the open one, so an opening of 0 keeps the node where it
    // stands now.
    m->windowPoses[1][0] = NodePose::FromMatrix(window->local);
    m->windowPoses[1][1] = NodePose::FromMatrix(open);
    m->windowOpening[1] = 0.5f;
    // Posing is done on a change and clears this mark afterwards, so a test that sets the opening
    // by hand has to set the mark as well.
    m->windowsChanged = 1;
    // Read before posing, which overwrites the node's matrix. At an opening of 0.5 the height must
    // be the mean of the closed height and -0.4.
    const float closedY = window->local.row[3].y;
    m->PoseWindows();
    EXPECT_NEAR(window->local.row[3].y, (closedY - 0.4f) * 0.5f, 1e-5f);
    EXPECT_FALSE(m->windowsChanged);
}

TEST_F(CarModel, PopUpHeadlightsOpenInAFifthOfASecond) {
    CarDisplayModel* m = Car();
    // Two nodes of the body stand in for the headlights, opening a quarter turn about x.
    qvRenderInstanceNode* lamps[2] = {m->nodes[kCarDoorLeft].node, m->nodes[kCarDoorRight].node};
    for (int32_t i = 0; i < 2; ++i) {
        // Pose 0 is the lamp as it stands, closed, and pose 1 the same matrix turned by a quarter,
        // open.
        m->popUpNodes[i] = lamps[i];
        m->popUpPoses[i][0] = NodePose::FromMatrix(lamps[i]->local);
        qvMathMatrix open = lamps[i]->local;
        qvMathMat44RotateX(open, 1.5707963f);
        m->popUpPoses[i][1] = NodePose::FromMatrix(open);
    }
    // The model found no headlights of this kind in the body, so the mark that enables the
    // movement is set by hand.
    m->popUpPresent = 1;
    // Each step of 0.025 s is an eighth of the 0.2 s travel. The state stays 1 while the lamps
    // open and becomes 0 on the eighth step, when they are fully open.
    for (int32_t frame = 1; frame <= 8; ++frame) {
        m->UpdatePopUpHeadlights(0.025f, true);
        EXPECT_EQ(m->headlightState, frame < 8 ? 1 : 0) << frame;
    }
    EXPECT_EQ(m->popUpOpening, 1.0f);
    // After a quarter turn about x the sine in row[1].z has a size of 1; the sign depends on the
    // direction and is not checked.
    EXPECT_NEAR(std::fabs(lamps[0]->local.row[1].z), 1.0f, 1e-4f) << "open";
    // 0.1 s is half of the travel: the first call leaves the lamps half closed in state 2, and the
    // second closes them fully and sets state 3.
    m->UpdatePopUpHeadlights(0.1f, false);
    EXPECT_EQ(m->headlightState, 2);
    m->UpdatePopUpHeadlights(0.1f, false);
    EXPECT_EQ(m->headlightState, 3);
    EXPECT_EQ(m->popUpOpening, 0.0f);
}

TEST_F(CarModel, DoorsTurnWhenAppliedAndKeepTheirAngle) {
    CarDisplayModel* m = Car();
    const qvMathMatrix base = m->nodes[kCarDoorRight].base;
    // With false the angle is stored and the node is left alone, so its matrix must still equal
    // the base to the last byte.
    m->SetRightDoorAngle(0.5f, false);
    EXPECT_FLOAT_EQ(m->doorAngles[0], 0.5f);
    EXPECT_EQ(std::memcmp(&m->nodes[kCarDoorRight].node->local, &base, sizeof base), 0);
    m->SetRightDoorAngle(0.5f, true);
    qvMathMatrix expected;
    qvMathMatrixSetRotationY(expected, 0.5f);
    // The rotation comes first and the base second. Positions stand in row 3, so this turns the
    // door about its own origin and then puts it in its place on the car; the other order would
    // swing it about the parent's origin.
    qvMathMatrixMultiply(expected, expected, base);
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(m->nodes[kCarDoorRight].node->local.row[r][c], expected.row[r][c]);
        }
    }
    // Angle 0 belongs to the right door and angle 1 to the left one. A negative angle is stored as
    // given.
    m->SetLeftDoorAngle(-0.25f, true);
    EXPECT_FLOAT_EQ(m->doorAngles[1], -0.25f);
}

TEST_F(CarModel, WheelSpinIsClampedWithAJitter) {
    // A step beyond the limit becomes the limit plus the jitter, with the sign of the step: 1.0
    // gives 0.4 + 0.1 = 0.5 and -1.0 gives -0.5. Steps within the limit pass unchanged.
    EXPECT_FLOAT_EQ(CarDisplayModel::ClampSpin(1.0f, 0.4f, 0.1f), 0.5f);
    EXPECT_FLOAT_EQ(CarDisplayModel::ClampSpin(0.4f, 0.4f, 0.1f), 0.4f) << "at the limit: the limit";
    EXPECT_FLOAT_EQ(CarDisplayModel::ClampSpin(-1.0f, 0.4f, 0.1f), -0.5f);
    EXPECT_FLOAT_EQ(CarDisplayModel::ClampSpin(0.1f, 0.4f, 0.1f), 0.1f);
    CarDisplayModel* m = Car();
    car->wheelCount = 4;
    // A third of the angle between two spokes. With five spokes that would be 6.283 / 5 * 0.33,
    // about 0.415 radians a frame. Near a full spoke angle each frame would look like the last,
    // and the wheel would seem to stand still.
    const float limit = 6.2831853f / m->spokeCount * 0.33f;
    for (int32_t frame = 0; frame < 20; ++frame) {
        // The wheel's angle adds up from frame to frame, so the step of one frame is the
        // difference from the value before the update.
        const float before = car->wheels[0].values[10];
        car->wheels[0].values[0] = 1000.0f;
        m->UpdateWheels(*car, 0.02f);
        const float step = car->wheels[0].values[10] - before;
        // The jitter varies, so the step is held between two bounds: at least the limit, and at
        // most 0.16 above it. The small tolerance allows for rounding in the growing angle.
        EXPECT_GE(step, limit - 1e-4f);
        EXPECT_LE(step, limit + 0.16f + 1e-4f);
    }
    // The car's pose carries the root.
    EXPECT_FLOAT_EQ(m->nodes[0].node->instance->matrix.row[3].x, car->GetWorldTransform()->row[3].x);
}

TEST_F(CarModel, AnInteriorStillLoadingIsNotUnloaded) {
    CarDisplayModel* m = Car();
    DisplayVehicleResource* interior = m->handles[1]->handle;
    // The state is set by hand to imitate a load in progress. The refusal must leave the cockpit
    // bound, and the real state is put back so that the second attempt can succeed.
    interior->state = kVehicleBankLoading;
    EXPECT_FALSE(m->UnloadInterior());
    EXPECT_NE(m->cockpit, nullptr);
    interior->state = kVehicleBankLoaded;
    EXPECT_TRUE(m->UnloadInterior());
    EXPECT_EQ(m->cockpit, nullptr);
    EXPECT_EQ(m->needles[0].node, nullptr);
    // Unloading has to return the instances as well as clear the pointers; a count above zero
    // would mean that nodes still use a bank which is no longer held.
    EXPECT_EQ(m->banks[1].instances.instancesMade, 0u);
    EXPECT_EQ(m->handles[1]->handle, nullptr);
}

// A body holds up to 16 kits, looked up as "KIT_1", "KIT_2"... until the first missing name; its windows
// are found unless the car is the fall-back car; the open-top models are dimmed in the environment map.
TEST_F(CarModel, SixteenKitsAtMostWindowsButOnTheFallBackCarAndOpenTopsDimmed) {
    VehicleBankSpec spec;
    // The generated body already has KIT_1 and KIT_2, so these names bring it to 17 kits, one more
    // than the model can hold. The last one must be left out without writing past the array.
    for (int32_t n = 3; n <= 17; ++n) {
        spec.extraCarNodes.push_back("KIT_" + std::to_string(n));
    }
    for (const char* window : {"WND_L1", "WND_L2", "WND_R1", "WND_R2"}) {
        spec.extraCarNodes.push_back(window);
    }
    struct Case {
        int32_t id;
        bool windows;
        float env;
    };
    // The same body is written for three vehicles, so differences in windows and environment come
    // from the vehicle's id and not from the bank.
    for (const Case& c : {Case{kSampleCar, true, 1.0f}, Case{kCarDefaultVehicle, false, 1.0f}, Case{kOpenTopCar, true, 0.1f}}) {
        SCOPED_TRACE(c.id);
        const GDatabaseCarSummary* row = GetDatabaseService().FindRecord(c.id);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->bankName, nullptr);
        // Both banks are written under the name in the vehicle's own row before the car is made,
        // since creation looks for them there.
        WriteBody(row->bankName, spec);
        WriteInterior(std::string(row->bankName) + "_I");
        ASSERT_NE(Recreate(c.id), nullptr);
        CarDisplayModel* m = Car();
        ASSERT_TRUE(m->active);
        EXPECT_EQ(m->kitCount, kKitMax);
        EXPECT_TRUE(IsNamed(m->kits[kKitMax - 1], 0, "KIT_16"));
        EXPECT_EQ(m->windowNodes[0] != nullptr, c.windows) << "right";
        EXPECT_EQ(m->windowNodes[1] != nullptr, c.windows) << "left";
        if (c.windows) {
            // Window 1 is the left one and takes WND_L1, although the body also has a WND_L2.
            EXPECT_TRUE(IsNamed(m->windowNodes[1], 0, "WND_L1"));
        }
        EXPECT_FLOAT_EQ(m->env, c.env);
    }
}

// A car its physics does not simulate lays its shadow plane on the ground under its wheels' contacts,
// lifted by 0.05 (0.015 without a shadow renderer or in its mode 1), and hides it when the body stands
// more than 0.5 above; a simulated car's body carries its plane.
TEST_F(CarModel, TheShadowPlaneLiesUnderTheWheelsAndHidesUnderALiftedBody) {
    ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);
    ASSERT_NE(Recreate(kSampleCar, true), nullptr);
    qvPhysVehicle* vehicle = car->GetPhysVehicle();
    ASSERT_NE(vehicle, nullptr);
    CarDisplayModel* m = Car();
    const qvRenderInstanceNode* plane = m->nodes[kNodeShadowPlane].node;
    ASSERT_NE(plane, nullptr);
    car->wheelCount = 4;
    const float contactY = 0.2f;
    for (int32_t i = 0; i < 4; ++i) {
        // Odd wheels stand on the +x side and the first two at +z. The contacts lie around the
        // origin while the car is posed at (3, -2), so the plane's x and z can be seen to come
        // from the pose and its height from the contacts.
        car->wheels[i].contact = qvMathVec{(i & 1) ? 0.8f : -0.8f, contactY, i < 2 ? 1.3f : -1.3f, 1.0f};
    }
    RecordingShadowSink shadows;
    struct Case {
        const char* name;
        bool keyframed;
        RecordingShadowSink* shadow;
        int32_t mode;
        float bodyY;
        float planeY;
        bool shown;
    };
    // A body at 0.5 stands 0.3 above the contacts at 0.2 and keeps its plane, while one at 0.8
    // stands 0.6 above them and loses it. The last case has the same height but is simulated, so
    // the plane moves with the body and stays shown.
    const Case cases[] = {
        {"no shadow renderer", true, nullptr, 0, 0.5f, contactY + 0.015f, true},
        {"a shadow renderer", true, &shadows, 0, 0.5f, contactY + 0.05f, true},
        {"a shadow renderer in mode 1", true, &shadows, 1, 0.5f, contactY + 0.015f, true},
        {"the body lifted", true, &shadows, 0, 0.8f, contactY + 0.05f, false},
        {"simulated: carried by the body", false, &shadows, 0, 0.8f, 0.8f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        car->phys.keyframed = c.keyframed ? 1 : 0;  // as the car states read it back
        shadows.mode = c.mode;
        // The sink is a global that the model consults while it poses its nodes, so it is set for
        // each case before UpdateNodes.
        g_shadowCasterSink = c.shadow;
        qvMathMatrix pose;
        qvMathMat44Identity(pose);
        pose.row[3] = qvMathVec{3.0f, c.bodyY, -2.0f, 1.0f};
        m->UpdateNodes(pose);
        const qvMathVec& at = plane->instance->matrix.row[3];
        EXPECT_NEAR(at.y, c.planeY, 1e-5f);
        EXPECT_NEAR(at.x, 3.0f, 1e-5f) << "under the car";
        EXPECT_NEAR(at.z, -2.0f, 1e-5f);
        // The cases share one model, so the last one, shown after a hidden one, also proves that
        // the plane is made visible again.
        EXPECT_EQ(!Hidden(plane), c.shown);
    }
    // The recorder is a local of this test, so the global must not point to it once the test has
    // ended.
    g_shadowCasterSink = nullptr;
}

TEST_F(CarModel, ReleaseGivesEveryInstanceBack) {
    CarDisplayModel* m = Car();
    EXPECT_GT(m->banks[0].instances.instancesMade, 0u);
    service->ReleaseCarStateEx(car, false, false);
    // Cleared so that the fixture's tear-down does not give the same car back a second time.
    car = nullptr;
    for (int32_t b = 0; b < kModelBankSlotCount; ++b) {
        // Instances and nodes are counted separately in each bank. Both must return to zero in all
        // slots, including the wheels that were placed on the body's dummies.
        EXPECT_EQ(m->banks[b].instances.instancesMade, 0u) << b;
        EXPECT_EQ(m->banks[b].instances.nodesMade, 0u) << b;
    }
    EXPECT_EQ(m->nodes[0].node, nullptr);
    EXPECT_EQ(m->cockpit, nullptr);
}

}  // namespace

namespace {

using namespace cars_test;

// Adds nothing to the fixture; the separate type gives the configuration tests a suite name of
// their own.
class CarModelConfig : public CarModel {};

TEST_F(CarModelConfig, TheVehicleIdIsStoredEncipheredAndAnInvalidRecordChangesNothing) {
    CarConfig config;
    config.SetVehicleId(kSampleCar);
    EXPECT_EQ(config.GetVehicleId(), kSampleCar);
    // The stored block is read raw to show that the plain id is not kept in it, while GetVehicleId
    // still returns the id that was set.
    EXPECT_NE(qvSysReadLE32(config.vehicleBlock), static_cast<uint32_t>(kSampleCar)) << "enciphered";
    config.colourIndex = 1;
    config.options[2] = 7;
    // The record has been filled in but not marked valid, so neither the applied mark nor the
    // options may change yet.
    config.ApplyToModel(model);
    EXPECT_EQ(model->configApplied, 0) << "not valid";
    EXPECT_EQ(model->configOptions[2], 0);
    config.valid = 1;
    config.ApplyToModel(model);
    EXPECT_EQ(model->configApplied, 1);
    EXPECT_EQ(model->configColour, 1);
    EXPECT_EQ(model->configOptions[2], 7);
    // A car whose banks fell back to the defaults takes no configuration.
    model->configApplied = 0;
    car->bankSet->defaulted = 1;
    config.options[2] = 9;
    config.ApplyToModel(model);
    EXPECT_EQ(model->configApplied, 0);
    // The 7 of the earlier application is still there and the 9 did not get through, so the
    // refusal happens before anything is copied.
    EXPECT_EQ(model->configOptions[2], 7);
    car->bankSet->defaulted = 0;
}

TEST_F(CarModelConfig, RimsReloadOnlyWhenTheChoiceChanges) {
    CarDisplayModel* m = Car();
    CarConfig config;
    config.valid = 1;
    config.SetVehicleId(kSampleCar);
    config.colourIndex = -1;
    // The choice already loaded is used, so applying the record has no reason to touch the wheels
    // and the instance must stay the same.
    config.rimId = car->bankSet->rimChoice;
    qvRenderInstance* before = m->rims[0];
    config.ApplyToModel(m);
    EXPECT_EQ(m->rims[0], before) << "the same rim choice: nothing reloads";
    // Another rim of the car whose record differs.
    const GServiceDatabase& db = GetDatabaseService();
    int32_t other = -1;
    for (int32_t n = 0; n < db.CountCarRims(kSampleCar) && other < 0; ++n) {
        const uint8_t* rim = db.GetCarRim(kSampleCar, n);
        // The choice is the position of the rim in the car's list, not a database id. A rim counts
        // when its record differs from the current one and it has a folder to load from; otherwise
        // -1 keeps the search going.
        other = rim && rim != m->rimRecord && GetRimNames(db, rim).folder ? n : -1;
    }
    ASSERT_GE(other, 0) << "the sample car has a second rim with banks";
    config.rimId = other;
    config.ApplyToModel(m);
    EXPECT_EQ(car->bankSet->rimChoice, other);
    EXPECT_EQ(m->rimRecord, db.GetCarRim(kSampleCar, other));
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        ASSERT_NE(m->rims[i], nullptr) << i;
        EXPECT_EQ(m->rimDummies[i]->instance, m->rims[i]);
    }
    EXPECT_TRUE(m->banks[2].IsObjectImageBound());
    EXPECT_TRUE(m->banks[3].IsObjectImageBound()) << "the front bank mirrored into the rear";
}

// One call of the hook as it was received. The fields stand in the order of the hook's arguments,
// and the defaulted comparison lets whole lists of calls be compared at once.
struct AfterMarketCall {
    VehicleDisplayModel* model;
    int32_t option1, kind, option2, option3, option4;
    bool operator==(const AfterMarketCall&) const = default;
};
// The recorder is a plain function, so the calls are collected here. The list outlives a test,
// which is why tests clear it before they count.
std::vector<AfterMarketCall> g_afterMarket;

void RecordAfterMarket(VehicleDisplayModel& model, int32_t option1, int32_t kind, int32_t option2, int32_t option3,
                       int32_t option4) {
    g_afterMarket.push_back({&model, option1, kind, option2, option3, option4});
}

// The shop's after-market pack of a kind 1 to 4 goes with the configuration and again when a late
// interior re-applies it; a car of the traffic brand takes its colour only: neither rims nor pack.
TEST_F(CarModelConfig, ThePackOfAKindOneToFourIsAppliedButATrafficBrandCarTakesItsColourOnly) {
    CarDisplayModel* m = Car();
    g_afterMarket.clear();
    CarHooks hooks;
    hooks.applyAfterMarket = RecordAfterMarket;
    SetCarHooks(hooks);
    CarConfig config;
    config.valid = 1;
    config.SetVehicleId(kSampleCar);
    config.colourIndex = -1;
    config.rimId = car->bankSet->rimChoice;
    // Four different numbers, so exchanged arguments would show. Option 0 goes before the kind in
    // the call and options 1 to 3 after it.
    config.options[0] = 11;
    config.options[1] = 12;
    config.options[2] = 13;
    config.options[3] = 14;
    struct Case {
        int32_t kind;
        bool applied;
    };
    // The two ends of the valid range and the values just outside it: 0 and 5 must not reach the
    // hook.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{4, true}, Case{5, false}}) {
        SCOPED_TRACE(c.kind);
        g_afterMarket.clear();
        config.afterMarketKind = c.kind;
        config.ApplyToModel(m);
        const std::vector<AfterMarketCall> expected =
            c.applied ? std::vector<AfterMarketCall>{{m, 11, c.kind, 12, 13, 14}} : std::vector<AfterMarketCall>{};
        EXPECT_EQ(g_afterMarket, expected);
    }
    // A late interior: the colour and the pack again.
    config.afterMarketKind = 2;
    config.ApplyToModel(m);
    // The call made by ApplyToModel is dropped, so what the list holds next comes from
    // ReapplyConfig alone. It has no record to work from and must use the values kept in the
    // model.
    g_afterMarket.clear();
    m->ReapplyConfig();
    EXPECT_EQ(g_afterMarket, (std::vector<AfterMarketCall>{{m, 11, 2, 12, 13, 14}}));

    // The traffic brand's vehicle: its colour index is kept, its rims and pack are not applied.
    const GServiceDatabase& db = GetDatabaseService();
    ASSERT_TRUE(db.IsCarOfBrand(db.FindVehicle(kSampleTraffic)));
    g_afterMarket.clear();
    const int32_t rimChoice = car->bankSet->rimChoice;
    const uint8_t* rims = m->rimRecord;
    // The copy keeps kind 2 and its options, which have just been shown to reach the hook, so an
    // empty list afterwards is due to the brand.
    CarConfig brand = config;
    brand.SetVehicleId(kSampleTraffic);
    brand.colourIndex = 0;
    // A choice other than the current one, so that a change of rims would be visible in the choice
    // and in the record.
    brand.rimId = rimChoice + 1;
    brand.ApplyToModel(m);
    EXPECT_EQ(m->configApplied, 1);
    EXPECT_EQ(m->configColour, 0);
    EXPECT_EQ(car->bankSet->rimChoice, rimChoice);
    EXPECT_EQ(m->rimRecord, rims);
    EXPECT_TRUE(g_afterMarket.empty());
    // Empty hooks are put back so that the recorder is not called from tests that come later.
    SetCarHooks(CarHooks{});
}

TEST_F(CarModelConfig, AnInteriorArrivingLateIsInstalledAndTheConfigurationReapplied) {
    CarDisplayModel* m = Car();
    ASSERT_TRUE(m->UnloadInterior());
    ASSERT_EQ(m->cockpit, nullptr);
    EXPECT_FALSE(m->banks[1].IsObjectImageBound());
    ASSERT_TRUE(m->LoadInteriorBank());
    // The state is read when the second request was accepted, because the and stops at a refusal.
    // The expectation fails just when that request is accepted with a loaded bank.
    EXPECT_FALSE(m->LoadInteriorBank() && m->handles[1]->handle->GetState() == kVehicleBankLoaded)
        << "a second request while the first is there is refused";
    // Both the bank and the file service's pending loads are waited for, so the following Update
    // finds a finished interior and the result does not depend on timing.
    m->handles[1]->handle->Wait();
    GetFileService().WaitPendingLoads();
    // The values a configuration would have left in the model are written directly. Kind 3 lies in
    // the range that carries a pack, so re-applying must call the hook.
    m->configApplied = 1;
    m->configColour = 0;
    m->configKind = 3;
    g_afterMarket.clear();
    CarHooks hooks;
    hooks.applyAfterMarket = RecordAfterMarket;
    SetCarHooks(hooks);
    m->Update(0.016f, 0.0f);
    EXPECT_NE(m->cockpit, nullptr) << "installed once loaded";
    EXPECT_NE(m->needles[0].node, nullptr);
    ASSERT_EQ(g_afterMarket.size(), 1u) << "the pack re-applied with the interior";
    EXPECT_EQ(g_afterMarket[0].kind, 3);
    // A second frame with the interior already in place must not install it or apply the pack
    // again, so the count stays at 1.
    m->Update(0.016f, 0.0f);
    EXPECT_EQ(g_afterMarket.size(), 1u) << "once";
    SetCarHooks(CarHooks{});
}

}  // namespace

namespace {

using namespace cars_test;

// The model's draw into the world's scene on the null device: what it posts to the frame's hierarchy list.
class CarModelDraw : public CarModel {
protected:
    // The base makes the car first. The camera gets its projection before the scene is set up with
    // it, and the scene is published to the world last, when it is ready for use.
    void SetUp() override {
        CarModel::SetUp();
        camera.SetProjection(kRenderCameraFov, 4.0f / 3.0f);
        ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "Cars", 0, true, nullptr));
        SetWorldRenderScene(&scene);
    }
    // Undone in the reverse order: the world lets go of the scene before it is destroyed, and the
    // car is given back last.
    void TearDown() override {
        SetWorldRenderScene(nullptr);
        scene.Destroy();
        CarModel::TearDown();
    }
    // Collects the items from the head of the list onwards, so the tests compare the order of the
    // entries as well as their presence.
    std::vector<const void*> Posted() {
        std::vector<const void*> items;
        for (const qvRenderListNode* n = scene.listSet->lists[kRenderListFrameHierarchies].head; n; n = n->next) {
            items.push_back(n->item);
        }
        return items;
    }
    void Clear() {
        // The head is fetched again on each turn, since removing an item takes its list node away
        // and a saved next pointer could be stale.
        while (qvRenderListNode* n = scene.listSet->lists[kRenderListFrameHierarchies].head) {
            scene.listSet->lists[kRenderListFrameHierarchies].Remove(n->item);
        }
    }

    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    qvRenderScene scene;
};

TEST_F(CarModelDraw, TheBodyAndShadowPlaneArePostedAndThePlayersCarOnlyWhenItsBodyIsSeen) {
    CarDisplayModel* m = Car();
    m->Draw();
    EXPECT_EQ(Posted(), (std::vector<const void*>{m->nodes[0].node, m->nodes[kNodeShadowPlane].node}));
    Clear();
    // The mark adds the cockpit and both interior halves to the draw, between the body and the
    // shadow plane. Without it the first draw posted just those two.
    m->interiorRefresh = 1;
    m->Draw();
    EXPECT_EQ(Posted(), (std::vector<const void*>{m->nodes[0].node, m->cockpit, m->interiorHalves[0],
                                                  m->interiorHalves[1], m->nodes[kNodeShadowPlane].node}));
    // Entries stay in the list from one draw to the next, so it is emptied before the following
    // draw is judged.
    Clear();
    // The player's own car while the view hides its body.
    car->local = 1;
    // The car must be both local and driven by a human to count as the player's own. With the view
    // flags at 0 nothing is posted, and with the player-body flag it is drawn again.
    car->driveMode = kCarDriveHuman;
    display->viewFlags = 0;
    m->Draw();
    EXPECT_TRUE(Posted().empty());
    display->viewFlags = kViewFlagPlayerBody;
    m->Draw();
    EXPECT_FALSE(Posted().empty());
    Clear();
    // The view flags still allow the body here, so an empty list is due to the pending release.
    // The mark is taken back before the fixture gives the car back.
    m->releasePending = 1;
    m->Draw();
    EXPECT_TRUE(Posted().empty());
    m->releasePending = 0;
}

}  // namespace

namespace {

using namespace cars_test;

// Provides a rim that the database knows but whose bank files are gone, so that loading fails
// after the lookup has succeeded.
class CarModelRimFailure : public CarModel {
protected:
    // Another rim of the sample car than the model's, its two files taken away; null when it has none.
    const uint8_t* RimWithoutFiles(const CarDisplayModel& m) {
        const GServiceDatabase& db = GetDatabaseService();
        for (int32_t n = 0; n < db.CountCarRims(kSampleCar); ++n) {
            const uint8_t* rim = db.GetCarRim(kSampleCar, n);
            if (rim && rim != m.rimRecord && GetRimNames(db, rim).folder) {
                const CarRimNames names = GetRimNames(db, rim);
                const std::string folder = DataRoot() + "Vehicules/rim/" + names.folder + "/";
                // Removing a file that is not there just returns false, so a rim that uses one
                // name for front and rear does no harm here.
                std::filesystem::remove(folder + names.front + ".bnk");
                std::filesystem::remove(folder + names.rear + ".bnk");
                return rim;
            }
        }
        return nullptr;
    }
};

// A rim whose files are missing falls back to the default rims, front and rear, and the front handle
// remembers it; the model keeps its wheels.
TEST_F(CarModelRimFailure, AMissingRimFileFallsBackToTheDefaultRimsAndMarksTheFrontHandle) {
    CarDisplayModel* m = Car();
    const uint8_t* other = RimWithoutFiles(*m);
    ASSERT_NE(other, nullptr);
    // Just the one default bank is written, and it serves both ends: the front and the rear handle
    // must report the same resource name.
    WritePart("rim/Default/Default_F_01");
    m->SetRims(other);
    // The model keeps the record that was asked for although it shows the default rims, so the
    // fallback can be told from the handle's mark and not from the record.
    EXPECT_EQ(m->rimRecord, other);
    ASSERT_NE(m->handles[2], nullptr);
    ASSERT_NE(m->handles[2]->handle, nullptr);
    ASSERT_NE(m->handles[3]->handle, nullptr);
    EXPECT_EQ(m->handles[2]->handle->defaulted, 1);
    EXPECT_STREQ(m->handles[2]->handle->GetResourceName(), "rim\\Default\\Default_F_01");
    EXPECT_STREQ(m->handles[3]->handle->GetResourceName(), "rim\\Default\\Default_F_01");
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        ASSERT_NE(m->rims[i], nullptr) << i;
        EXPECT_EQ(m->rimDummies[i]->instance, m->rims[i]);
    }
}

TEST_F(CarModelRimFailure, ARefusedRimRequestGivesBackWhatItTookAndLeavesNoRims) {
    CarDisplayModel* m = Car();
    // Neither the rim's file nor the default rims exist: the request is refused.
    const uint8_t* other = RimWithoutFiles(*m);
    ASSERT_NE(other, nullptr);
    // Counted while the model still holds its own two rim slots. A refused request that kept one
    // of the two it took would give one more free slot than this instead of two.
    const int32_t freeBefore = display->CountFreeBankSlots(kBankSlotRim);
    m->SetRims(other);
    EXPECT_EQ(display->CountFreeBankSlots(kBankSlotRim), freeBefore + 2)
        << "the model's old rims and the two slots the refused request took are all free";
    for (int32_t i = 0; i < kModelWheelMax; ++i) {
        EXPECT_EQ(m->rims[i], nullptr) << i;
    }
    // The old rims were given up before the new ones were refused, so the front slot must end
    // without an image and not with the previous one.
    EXPECT_FALSE(m->banks[2].IsObjectImageBound());
}

}  // namespace
