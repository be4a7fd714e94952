// The traffic display model built by the car-state service over generated traffic banks on the null
// device: its node table, part clones, body finish, light bar, lights, contact damage, logo, levels of
// detail, the material buffers, and what goes when a feature's nodes are missing.

#include <gtest/gtest.h>

#include <cstring>

#include "../qvRender/DeviceLayerFixture.h"
#include "CarsTestSupport.h"
#include "DisplayModelFixture.h"
#include "cars/GSCarCommon.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/TrafficDisplayModel.h"
#include "cars/VehicleMaterialTypes.h"
#include "data/GServiceDatabase.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "world/WorldRenderScene.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvSys/qvSysBytes.h"
#include "vehiclebankwriter/CommonCarBankWriter.h"

namespace {

using namespace cars_test;

// Only the database test at the end of the fixture's own tests uses this id. It reads the row and
// its bank name parts and never calls Create, so no bank is written for it.
constexpr int32_t kSampleSuv = 902;  // "Vehicules/Traffic/SUV1.bnk"

// A test calls Create for a model, sets fields or car inputs by hand, calls one update step and
// reads the nodes and materials back. The cars made are kept in a list, since the tests hold only
// a model pointer while the service owns the release.
class TrafficModel : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        renderer.Begin();
    }
    // The order matters: the cars go first, while the service that releases them still exists, and
    // the renderer ends last, so the device is still running while the world is torn down.
    void TearDown() override {
        for (CarState* car : cars) {
            service->ReleaseCarStateEx(car, false, false);
        }
        cars.clear();
        // The logo test fills this service from a bank of its own. Ending it here keeps those
        // textures from reaching the next test.
        GetCarCommonService().Term();
        CarWorld::TearDown();
        renderer.End();
    }
    // The bank is written on the first call only, so a different spec given to a second call in
    // the same test has no effect. A null result has already been recorded as a failure, and
    // callers still have to stop on it.
    TrafficDisplayModel* Create(const TrafficBankSpec& spec = TrafficBankSpec{}) {
        if (!written) {
            std::string error;
            const ByteBuffer bank = BuildTrafficBank(spec, &error);
            EXPECT_FALSE(bank.empty()) << error;
            WriteBank("Traffic/TR_Van", bank);
            written = true;
        }
        // The car is loaded without sound and physics, so it has no vehicle in the physics world;
        // a test that needs one sets the pointer itself.
        CarState* car = service->CreateCar(kSampleTraffic, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, false,
                                           nullptr, kCarCreateTraffic, -1, true);
        EXPECT_NE(car, nullptr);
        // EXPECT_NE records the failure and carries on, and ASSERT_NE can't be used in a function
        // that returns a value, so the null case needs its own way out.
        if (!car) {
            return nullptr;
        }
        // The car is noted before its model is fetched, so TearDown releases it even when the
        // model turns out to be null.
        cars.push_back(car);
        return static_cast<TrafficDisplayModel*>(car->GetTrafficModel());
    }
    static bool Hidden(const qvRenderInstanceNode* node) { return VehicleDisplayModel::IsNodeHidden(node); }
    // The search starts at the body's root node, so names can be looked up only on a model whose
    // node table is filled.
    qvRenderInstanceNode* Node(TrafficDisplayModel* m, const char* name) {
        return m->FindNode(0, m->nodes[kNodeRoot].node, name);
    }
    // Reads the parameter of the material's first object as floats. An invalid material or a
    // missing parameter gives zeros, so an expected value other than zero also proves that the
    // parameter exists.
    static Floats Param(const qvRenderModel& material, uint32_t id) {
        Floats f{};
        const uint8_t* data = material.Valid() ? material.GetObject(0).ParameterByIdentifier(id) : nullptr;
        if (data) {
            std::memcpy(f.data(), data, sizeof f);
        }
        return f;
    }
    // Gives -1 for an unknown name. Callers use the result as an array index straight away, so
    // they must pass a name that is in kTrafficPartNames.
    static int32_t Part(const char* name) {
        for (int32_t i = 0; i < kTrafficPartCount; ++i) {
            if (std::strcmp(kTrafficPartNames[i], name) == 0) {
                return i;
            }
        }
        return -1;
    }
    // The material every mesh of the named part's instance is drawn with (null: its own).
    const uint8_t* Drawn(TrafficDisplayModel* m, const char* part) {
        // Part nodes carry the prefix "P_": the part "FL" is looked up as the node "P_FL".
        const std::string name = std::string("P_") + part;
        const qvRenderInstanceNode* node = Node(m, name.c_str());
        // Null is a meaningful answer here, so a missing node or instance gives the address 1
        // instead. It equals neither null nor a material's body, and a comparison with either
        // fails.
        return node && node->instance ? node->instance->materialOverride : reinterpret_cast<const uint8_t*>(1);
    }
    // Puts exactly one fresh contact on the car and applies it directly, without a physics step.
    // The code goes into the localisation flags, which choose the damaged corner; the impulse
    // decides whether there is damage at all.
    void Hit(TrafficDisplayModel* m, uint32_t code, float impulse) {
        CarState& car = *m->owner;
        car.contactCount = 1;
        car.contacts[0] = CarContact{};
        car.contacts[0].impulse = impulse;
        car.contacts[0].localisation.flags = code;
        m->ApplyContactDamage();
    }

    NullRenderer renderer;
    std::vector<CarState*> cars;
    // Set once the bank is on disk, so that a second Create in one test reuses it.
    bool written = false;
};

TEST_F(TrafficModel, TheNodeTableAndThePartClonesAreBuiltFromTheBody) {
    TrafficDisplayModel* m = Create();
    ASSERT_NE(m, nullptr);
    for (uint32_t type : {static_cast<uint32_t>(kObjectImageType), static_cast<uint32_t>(kResourceImageType)}) {
        uint32_t size = 0;
        // FindFirst also writes the image's size, which the next check holds against the size of a
        // shared block.
        ASSERT_NE(m->banks[0].handle->FindFirst(kResourceImageKind, type, &size), nullptr);
        EXPECT_LE(size, kSharedImageSize) << "a traffic model's images are copied into shared blocks";
    }
    ASSERT_TRUE(m->installed);
    ASSERT_TRUE(m->active);
    EXPECT_EQ(m->sharedSlots, 1);
    const qvRenderObjectBank& objects = m->banks[0].objects;
    // Each slot's name is hashed and looked up in the object bank, and the slot's node must draw
    // that very object. This ties the order of the slots to the order of kTrafficNodeNames.
    for (int32_t slot = 0; slot < kTrafficNodeCount; ++slot) {
        const uint8_t* object = objects.FindEntry(objects.objects, qvRenderHashName(kTrafficNodeNames[slot]));
        ASSERT_NE(m->nodes[slot].node, nullptr) << kTrafficNodeNames[slot];
        EXPECT_EQ(m->nodes[slot].node->instance->object, object) << kTrafficNodeNames[slot];
    }
    EXPECT_EQ(m->nodes[kTrafficTrailerPlane].node, m->trailerPlane) << "the trailer's plane is a hierarchy of its own";
    EXPECT_FLOAT_EQ(m->nodes[kTrafficTrailerPlane].base.row[3].z, 0.0f) << "its base keeps only its height";
    EXPECT_FLOAT_EQ(m->classFloats[0], 0.35f) << "hub rest heights";
    ASSERT_NE(m->materialArena, nullptr);
    for (int32_t i = 0; i < kTrafficPartCount; ++i) {
        SCOPED_TRACE(kTrafficPartNames[i]);
        ASSERT_TRUE(m->partClones[i].Valid());
        EXPECT_EQ(m->partClones[i].GetObject(0).Family(), kMaterialTrim);
        // State 0 means that the part draws its clone. State 1, in the tests below, means that it
        // draws the bank's own material.
        EXPECT_EQ(m->partStates[i], 0);
        // The clones lie side by side in the one buffer, each at its index times the clone size:
        // part 0 at the start, part 2 two clone sizes further on.
        EXPECT_EQ(m->partClones[i].space.image.base, m->materialArena + static_cast<size_t>(i) * kTrafficCloneSize);
        EXPECT_EQ(Drawn(m, kTrafficPartNames[i]), m->partClones[i].body) << "the part draws its clone";
        EXPECT_EQ(qvRenderModelOfBody(m->partClones[i].body).body, m->partClones[i].body) << "installed and registered";
        // The finish, and the source's texture in the clone's first slot.
        const Floats finish = Param(m->partClones[i], kParamFinish);
        EXPECT_FLOAT_EQ(finish[2], 1.0f);
        EXPECT_FLOAT_EQ(finish[3], 1.0f);
        EXPECT_EQ(m->partClones[i].GetMeshLayer(0, 0), m->partMaterials[i].GetMeshLayer(0, 0));
        EXPECT_NE(m->partClones[i].GetMeshLayer(0, 0), nullptr);
    }
    // The body's own materials of the plain family get the finish too.
    const Floats c1 = Param(qvRenderModel::Find(m->banks[0].resource, qvRenderHashName("C1")), kParamFinish);
    EXPECT_FLOAT_EQ(c1[2], 1.0f);
    EXPECT_FLOAT_EQ(c1[3], 1.0f);
    // Giving the model back gives back its buffer and the instances' materials.
    uint8_t* arena = m->materialArena;
    // The arena and the instance are fetched before the release, because m must not be used after
    // it.
    qvRenderInstance* part = Node(m, "P_HO")->instance;
    service->ReleaseCarStateEx(cars.back(), false, false);
    // The car is already released, so it has to leave the list or TearDown would release it a
    // second time.
    cars.clear();
    EXPECT_EQ(part->materialOverride, nullptr);
    size_t size = 0;
    // Getting the same address back shows that the release returned the buffer to the pool. The
    // test then hands it back itself.
    EXPECT_EQ(display->AcquireMaterialBuffer(&size), arena) << "the buffer is free again";
    display->ReleaseMaterialBuffer(arena);
}

TEST_F(TrafficModel, WithoutAFreeMaterialBufferThePartsDrawTheBanksMaterials) {
    size_t size = 0;
    std::vector<uint8_t*> taken;
    // Takes buffers until the display has none left and answers null. The count checked afterwards
    // shows that nothing else held one before the model was made.
    while (uint8_t* b = display->AcquireMaterialBuffer(&size)) {
        taken.push_back(b);
    }
    ASSERT_EQ(taken.size(), static_cast<size_t>(kMaterialBufferCount));
    TrafficDisplayModel* m = Create();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->installed);
    EXPECT_EQ(m->materialArena, nullptr);
    for (int32_t i = 0; i < kTrafficPartCount; ++i) {
        EXPECT_FALSE(m->partClones[i].Valid());
        // Without a buffer there are no clones, so the parts start in state 1 with no override on
        // their instances, although nothing is damaged.
        EXPECT_EQ(m->partStates[i], 1);
        EXPECT_EQ(Drawn(m, kTrafficPartNames[i]), nullptr);
    }
    // The model took no buffer, so those taken by the test are the only ones to give back.
    for (uint8_t* b : taken) {
        display->ReleaseMaterialBuffer(b);
    }
}

TEST_F(TrafficModel, TheLightBarsLampsFollowTheirPhases) {
    TrafficDisplayModel* m = Create();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->gyroMaterial.Valid());
    ASSERT_NE(m->gyroLight, nullptr);
    // The set-up: random phases within the cycle, the switch times, a permutation of the lamps.
    EXPECT_FLOAT_EQ(m->gyroCycle, 0.6f);
    // Each lamp order value is in range and marks its place. If every place is marked at the end,
    // no value occurs twice, so the order is a permutation.
    bool seen[kTrafficLampCount] = {};
    for (int32_t i = 0; i < kTrafficLampCount; ++i) {
        EXPECT_GE(m->lampPhases[i], 0.0f);
        EXPECT_LE(m->lampPhases[i], 0.6f);
        // The times step by 0.15: 0.15 for the first, 0.30 for the second, up to 0.60, the end of
        // the cycle, for the fourth.
        EXPECT_FLOAT_EQ(m->switchTimes[i], 0.15f * static_cast<float>(i + 1));
        ASSERT_GE(m->lampOrder[i], 0);
        ASSERT_LT(m->lampOrder[i], kTrafficLampCount);
        seen[m->lampOrder[i]] = true;
    }
    for (bool s : seen) {
        EXPECT_TRUE(s);
    }
    const Floats frl = Param(qvRenderModel::Find(m->banks[0].resource, qvRenderHashName("FRL_G")), kParamColourA);
    EXPECT_FLOAT_EQ(frl[3], 0.0f);

    // What one phase should give: the lamp's component in the material, the state it leaves behind
    // and which of its two pairs of flares is shown.
    struct Case {
        float phase;
        float component;
        uint8_t state;
        bool firstPair;
        bool secondPair;
    };
    const Case cases[] = {
        {0.05f, 1.0f, 1, true, false},   // before t1: lit, state 1, first and second flares
        {0.15f, 0.0f, 1, false, false},  // t1 to t2: dark
        {0.25f, 1.0f, 0, false, true},   // t2 to t3: lit, state 0, third and fourth flares
        {0.35f, 0.0f, 0, false, false},  // t3 to t4: dark
    };
    // Fixed times replace the ones from the set-up, so that the phases 0.05, 0.15, 0.25 and 0.35
    // each fall in the middle of one interval, clear of rounding at its edges.
    const float times[kTrafficLampCount] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::memcpy(m->switchTimes, times, sizeof times);
    m->gyroSwitch = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        for (int32_t k = 0; k < kTrafficLampCount; ++k) {
            m->lampPhases[k] = c.phase;
            // A lit phase sets the state; a dark one keeps it.
            m->lampStates[k] = c.component == 1.0f ? (c.state ? 0 : 1) : c.state;
        }
        // A step of zero seconds leaves the phases where the test put them and still works out the
        // lamps and flares.
        m->AnimateGyro(0.0f);
        const Floats lamps = Param(m->gyroMaterial, kParamLight);
        for (int32_t k = 0; k < kTrafficLampCount; ++k) {
            EXPECT_FLOAT_EQ(lamps[k], c.component);
            EXPECT_EQ(m->lampStates[k], c.state);
            EXPECT_EQ(!Hidden(m->lampFlares[k][0]), c.firstPair);
            EXPECT_EQ(!Hidden(m->lampFlares[k][1]), c.firstPair);
            EXPECT_EQ(!Hidden(m->lampFlares[k][2]), c.secondPair);
            EXPECT_EQ(!Hidden(m->lampFlares[k][3]), c.secondPair);
        }
    }
    // Phases wrap within the cycle; the bar switched off shows nothing.
    m->lampPhases[0] = 0.55f;
    m->gyroSwitch = 0;
    m->AnimateGyro(0.1f);
    // 0.55 plus 0.1 is 0.65, which passes the cycle of 0.6 and wraps to 0.05. The phase moves on
    // even though the bar is switched off.
    EXPECT_NEAR(m->lampPhases[0], 0.05f, 1e-5f);
    const Floats off = Param(m->gyroMaterial, kParamLight);
    for (int32_t k = 0; k < kTrafficLampCount; ++k) {
        EXPECT_FLOAT_EQ(off[k], 0.0f);
        for (int32_t f = 0; f < kTrafficLampFlares; ++f) {
            EXPECT_TRUE(Hidden(m->lampFlares[k][f]));
        }
    }
}

TEST_F(TrafficModel, HeadlightsLightBothFunctionsReverseNeverAndBrokenLightsStayDark) {
    TrafficDisplayModel* m = Create();
    ASSERT_NE(m, nullptr);
    CarState& car = *m->owner;
    // The inputs are set on the car's motion state; UpdateTrafficLights turns them into light
    // functions, and those show or hide the flares.
    car.motion.lights[kCarLightHeadlight] = 1;
    car.motion.lights[kCarLightReverse] = 1;
    m->UpdateTrafficLights();
    EXPECT_FALSE(Hidden(Node(m, "FA_L_FL"))) << "function 12: headlights";
    EXPECT_FALSE(Hidden(Node(m, "FA_L_FR")));
    EXPECT_FALSE(Hidden(Node(m, "FA_S_RL"))) << "function 13: rear lights";
    EXPECT_FALSE(Hidden(Node(m, "FA_S_RR")));
    EXPECT_TRUE(Hidden(Node(m, "FA_R_RL"))) << "function 7: never a reverse light";
    // The lit lamp shows in the third component of the light parameter. It is read from the part's
    // source material, not from its clone.
    EXPECT_FLOAT_EQ(Param(m->partMaterials[Part("FL")], kParamLight)[2], 1.0f);
    // The front-left corner broken: its headlight goes dark, the other stays.
    m->lightOff[15] = 1;
    // The headlight input is still on, so the broken flag has to win over it. The flag shows only
    // at the next update.
    m->UpdateTrafficLights();
    EXPECT_TRUE(Hidden(Node(m, "FA_L_FL")));
    EXPECT_FALSE(Hidden(Node(m, "FA_L_FR")));
    EXPECT_FLOAT_EQ(Param(m->partMaterials[Part("FL")], kParamLight)[2], 0.0f);
    car.motion.lights[kCarLightGyro] = 1;
    // This call only copies the input into gyroSwitch; the lamps themselves change in AnimateGyro.
    m->UpdateTrafficLights();
    EXPECT_EQ(m->gyroSwitch, 1);
}

TEST_F(TrafficModel, AHardContactDamagesItsCornerOnlyFrom500) {
    TrafficDisplayModel* m = Create();
    ASSERT_NE(m, nullptr);
    const int32_t fl = Part("FL");
    // Just under the limit nothing may change. The same corner is then hit with exactly 500, which
    // already counts as damage.
    Hit(m, 21, 499.9f);
    for (uint8_t off : m->lightOff) {
        EXPECT_EQ(off, 0);
    }
    EXPECT_EQ(m->partStates[fl], 0);
    EXPECT_EQ(m->partsChanged, 0);
    EXPECT_FALSE(m->glasses[kGlassFront].cracked);

    Hit(m, 21, 500.0f);
    for (int32_t f = 0; f < kTrafficLightFunctions; ++f) {
        // The conditional binds more loosely than the || operators, so 1 is expected for the
        // functions 15, 1 and 5 and 0 for the rest.
        EXPECT_EQ(m->lightOff[f], f == 15 || f == 1 || f == 5 ? 1 : 0) << f;
    }
    EXPECT_EQ(m->partStates[fl], 1);
    EXPECT_EQ(Drawn(m, "FL"), m->partMaterials[fl].body) << "the damaged part draws its source";
    EXPECT_FLOAT_EQ(Param(m->partMaterials[fl], kParamFinish)[2], 1.0f) << "damage level";
    // This flag also matters for the level of detail: the next test shows that a car with changed
    // parts keeps its detailed body far away.
    EXPECT_EQ(m->partsChanged, 1);
    EXPECT_TRUE(m->glasses[kGlassFront].cracked);
    EXPECT_TRUE(m->glasses[kGlassMiddleLeft].cracked);
    EXPECT_FALSE(m->glasses[kGlassRear].cracked);
    EXPECT_FALSE(m->glasses[kGlassMiddleRight].cracked);
    // A cracked window gets its crack texture back; an intact one holds it back.
    EXPECT_NE(m->glasses[kGlassFront].material.GetMeshLayer(0, 1), nullptr);
    EXPECT_EQ(m->glasses[kGlassRear].material.GetMeshLayer(0, 1), nullptr);
    EXPECT_EQ(Drawn(m, "FR"), m->partClones[Part("FR")].body) << "other parts keep their clones";
    // A code outside the table does nothing.
    m->partsChanged = 0;
    // The impulse is ten times the limit, so only the code can be the reason that nothing happens.
    Hit(m, 17, 5000.0f);
    EXPECT_EQ(m->partsChanged, 0);
}

TEST_F(TrafficModel, FarLevelsShowTheLowDetailBodyUnlessForcedOrDamaged) {
    TrafficDisplayModel* m = Create();
    ASSERT_NE(m, nullptr);
    qvRenderInstanceNode* body = m->nodes[kNodeRoot].node;
    qvRenderInstanceNode* low = m->nodes[kNodeLowDetail].node;
    struct Case {
        int32_t lod;
        uint8_t forced;
        uint8_t changed;
        int32_t effective;
        bool detailed;
        bool discs;
    };
    // Levels 3 and 4 drop to 2 unless the car is forced visible or has changed parts. The discs
    // follow the level that was set, not the effective one: set to 4 the car has effective level 2
    // with discs, set to 2 it has the same effective level with the simple wheels.
    const Case cases[] = {
        {4, 0, 0, 2, false, true}, {3, 0, 0, 2, false, true}, {4, 1, 0, 4, true, true},
        {4, 0, 1, 4, true, true},  {2, 0, 0, 2, false, false}, {1, 1, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        // Packs the three inputs into one number for the failure message: level 4, forced, not
        // changed reads 410.
        SCOPED_TRACE(c.lod * 100 + c.forced * 10 + c.changed);
        m->lod = c.lod;
        m->owner->motion.forceVisible = c.forced;
        m->partsChanged = c.changed;
        EXPECT_EQ(m->EffectiveLod(), c.effective);
        m->ApplyLod();
        EXPECT_EQ(!Hidden(body), c.detailed);
        EXPECT_EQ(!Hidden(low), !c.detailed);
        EXPECT_EQ(!Hidden(m->nodes[kNodeFirstWheel].node), c.discs);
        EXPECT_EQ(!Hidden(m->nodes[kNodeFirstSimpleWheel].node), !c.discs);
        EXPECT_FALSE(Hidden(m->nodes[kTrafficRimFirst].node));
        ASSERT_NE(m->gyroLight, nullptr);
        EXPECT_FALSE(Hidden(m->gyroLight)) << "the light bar stands on either body";
    }
    m->lod = 0;
    // The last case left forceVisible at 1, so level 0 hides everything even for a forced car.
    m->ApplyLod();
    EXPECT_TRUE(Hidden(body));
    EXPECT_TRUE(Hidden(m->gyroLight)) << "nothing shows at level 0";
}

TEST_F(TrafficModel, TheLogoTakesTheCommonSwitchTextures) {
    CommonCarBankDesc desc;
    for (const char* name : {"SWITCH1", "SWITCH2", "SWITCH3"}) {
        desc.textures.push_back({name, CommonCarTexture(name, 0xFF102030u, false)});
    }
    ByteBuffer bank;
    std::string error;
    ASSERT_TRUE(BuildCommonCarBank(desc, bank, &error)) << error;
    // The bank has to be at this path before Init, which reads the textures from it.
    Write(DataRoot() + "Vehicules/common_Car.bnk", bank);
    ASSERT_TRUE(GetCarCommonService().Init(nullptr));
    TrafficDisplayModel* m = Create();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->logoMaterial.Valid());
    const uint8_t* before = m->logoMaterial.GetMeshLayer(0, 1);
    m->SetLogoTexture(3);
    EXPECT_EQ(m->logoMaterial.GetMeshLayer(0, 1), before) << "index 3 does nothing";
    // Indices count from zero, so 1 picks the second texture, SWITCH2. The bitmap must be the
    // service's own, not a copy.
    m->SetLogoTexture(1);
    EXPECT_EQ(m->logoMaterial.GetMeshLayer(0, 1), GetCarCommonService().FindTexture(qvRenderHashName("SWITCH2"))->bitmap);
    EXPECT_EQ(m->logoMaterial.GetMeshLayer(0, 0), m->partMaterials[0].GetMeshLayer(0, 0)) << "the first slot stays";
}

TEST_F(TrafficModel, AMissingFeatureDisablesThatFeatureOnly) {
    TrafficBankSpec spec;
    spec.gyro = false;
    spec.trailer = false;
    spec.logo = false;
    TrafficDisplayModel* m = Create(spec);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->installed);
    EXPECT_FALSE(m->gyroMaterial.Valid());
    EXPECT_EQ(m->gyroLight, nullptr);
    EXPECT_EQ(m->lampFlares[0][0], nullptr);
    EXPECT_EQ(m->trailerNode, nullptr);
    EXPECT_EQ(m->trailerPlane, nullptr);
    EXPECT_EQ(m->nodes[kTrafficTrailerPlane].node, nullptr);
    EXPECT_FALSE(m->logoMaterial.Valid());
    // These calls have no expectation of their own: the logo, light bar and trailer are absent,
    // and each step has to pass over them without touching a null node or material.
    m->SetLogoTexture(0);
    m->lod = 4;
    m->Update(0.1f, 1.0f);
    m->UpdateNodes(*m->owner->GetWorldTransform());
    for (const qvRenderModel& clone : m->partClones) {
        EXPECT_TRUE(clone.Valid());
    }
    // The headlights don't depend on the features left out, so they must still light.
    m->owner->motion.lights[kCarLightHeadlight] = 1;
    m->UpdateTrafficLights();
    EXPECT_FALSE(Hidden(Node(m, "FA_L_FL")));
}

TEST_F(TrafficModel, TheSampleSuvRowNamesItsTrafficBankUnderTheTrafficBrand) {
    GServiceDatabase& db = GetDatabaseService();
    const uint8_t* row = db.FindVehicle(kSampleSuv);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(db.IsCarOfBrand(row));
    const GDatabaseCarSummary* names = db.FindRecord(kSampleSuv);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(std::string(names->trafficPrefix) + names->trafficName, "SUV1");
}

// The view update and drawing with a world scene and a vehicle in the physics world.
class TrafficModelView : public TrafficModel {
protected:
    // The base comes first, because the scene is set up on the renderer that it starts.
    void SetUp() override {
        TrafficModel::SetUp();
        camera.SetProjection(kRenderCameraFov, 4.0f / 3.0f);
        ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "Traffic", 0, true, nullptr));
        SetWorldRenderScene(&scene);
    }
    // The cars point at the fixture's own vehicle, so that pointer is cleared before the base
    // releases them. The world scene is withdrawn before the scene is destroyed, and both happen
    // while the renderer still runs.
    void TearDown() override {
        for (CarState* car : cars) {
            car->phys.physVehicle = nullptr;
        }
        SetWorldRenderScene(nullptr);
        scene.Destroy();
        TrafficModel::TearDown();
    }
    // Walks one list of the scene from its head, so the items come back in list order and a test
    // can check the order as well as the contents.
    std::vector<const void*> Posted() {
        std::vector<const void*> items;
        for (const qvRenderListNode* n = scene.listSet->lists[kRenderListFrameHierarchies].head; n; n = n->next) {
            items.push_back(n->item);
        }
        return items;
    }

    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    qvRenderScene scene;
    qvPhysVehicle vehicle;
};

TEST_F(TrafficModelView, AForcedVisibleCarFarAwayStillUpdatesItsLightingAndDraws) {
    TrafficDisplayModel* m = Create();
    ASSERT_NE(m, nullptr);
    CarState& car = *m->owner;
    car.phys.physVehicle = &vehicle;
    car.phys.inWorld = 1;  // as the car states read it back
    // Row 3 of the matrix is the car's position; nothing else about the car needs to move for the
    // distance test.
    car.motion.matrices[1].row[3] = qvMathVec{600.0f, 0.0f, 0.0f, 1.0f};
    m->lum = 0.75f;
    m->UpdateView(car, 0.02f, 0);
    EXPECT_EQ(m->visible, 0) << "600 units away: culled";
    EXPECT_FLOAT_EQ(m->lumEnv[0], 0.0f) << "no lighting for a culled car";
    m->Draw();
    EXPECT_TRUE(Posted().empty());

    // The car stays where it is and only the flag changes, so the flag alone makes it visible,
    // lets the lighting be worked out and has it drawn.
    car.motion.forceVisible = 1;
    m->UpdateView(car, 0.02f, 0);
    EXPECT_EQ(m->visible, 1);
    EXPECT_FLOAT_EQ(m->lumEnv[0], 0.75f);
    EXPECT_EQ(m->lightsDirty, 1);
    m->Draw();
    // Comparing whole vectors fixes the order too: the body, then the shadow plane, then the
    // trailer's plane, with nothing else in the list.
    EXPECT_EQ(Posted(), (std::vector<const void*>{m->nodes[kNodeRoot].node, m->nodes[kNodeShadowPlane].node,
                                                  m->trailerPlane}));
}

}  // namespace
