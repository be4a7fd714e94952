// Materials of the display models on the null device: grouping by name and bank, the group setters
// read back from the parameter blocks, colours of the colours library applied by name, low-detail
// colours, tuned constants, the rim colour and the model's arena of private material copies.

#include <gtest/gtest.h>

#include <cstring>

#include "DisplayModelFixture.h"
#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResource.h"
#include "qvSys/qvSysBytes.h"

namespace {

using namespace cars_test;

using DisplayMaterials = DisplayModelTest;

TEST_F(DisplayMaterials, MaterialsJoinGroupsByNameAndTrafficLightsTakeThePaint) {
    struct Case {
        const char* name;
        int32_t group;
        bool car;
        bool traffic;
    };
    const Case cases[] = {
        {"PAINT", 0, true, true},    {"PAINT2", 0, false, false}, {"P_FL", 0, true, true},  {"LGT_L", 0, false, true},
        {"LGT_R", 3, false, true},   {"LGT_RL", 4, false, true},  {"PAINT", 3, true, true},  {"P_DOOR", 3, false, false},
        {"PAINT2", 4, true, true},   {"PAINT2", 6, true, true},   {"LGT_L", 6, false, false}, {"C1_LR", 1, true, true},
        {"C2", 2, true, true},       {"C1", 2, false, false},     {"MAT_SEAT", 5, true, true}, {"PAINT", 7, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.group));
        model->kind = kVehicleModelCar;
        EXPECT_EQ(model->MaterialInGroup(c.group, c.name), c.car);
        model->kind = kVehicleModelTraffic;
        EXPECT_EQ(model->MaterialInGroup(c.group, c.name), c.traffic);
    }
    model->kind = kVehicleModelCar;
}

TEST_F(DisplayMaterials, GroupsSearchTheBanksOfTheirKind) {
    struct Case {
        int32_t kind;
        int32_t group;
        int32_t count;
        int32_t first;
        int32_t second;
    };
    const Case cases[] = {
        {kVehicleModelCar, 0, 2, 0, 1},     {kVehicleModelCar, 1, 1, 1, -1},     {kVehicleModelCar, 2, 1, 1, -1},
        {kVehicleModelCar, 5, 1, 1, -1},
        {kVehicleModelCar, 3, 1, 0, -1},    {kVehicleModelCar, 6, 2, 0, 1},      {kVehicleModelTraffic, 2, 1, 1, -1},
        {kVehicleModelTraffic, 4, 1, 0, -1}, {kVehicleModelBike, 1, 2, 0, 1},    {kVehicleModelBike, 4, 2, 0, 1},
        {kVehicleModelCar, 7, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.group));
        model->kind = c.kind;
        EXPECT_EQ(model->SelectGroupBanks(c.group), c.count);
        EXPECT_EQ(model->groupBanks[0], c.first);
        EXPECT_EQ(model->groupBanks[1], c.second);
    }
    model->kind = kVehicleModelCar;
}

TEST_F(DisplayMaterials, SettersWriteBytesOver255IntoTheMaterialsOfTheirGroupAndTypes) {
    const uint8_t colour[4] = {255, 51, 0, 102};
    model->SetGroupColour(colour, 0, false);
    EXPECT_EQ(Param(0, "PAINT", kParamBodyColour), (Floats{1.0f, 51 * 0.003921569f, 0.0f, 102 * 0.003921569f}));
    EXPECT_EQ(Param(0, "P_DOOR", kParamBodyColour), Floats{}) << "the second type set waits for its own pass";
    model->SetGroupColour(colour, 0, true);
    EXPECT_EQ(Param(0, "P_DOOR", kParamBodyColour)[0], 1.0f);

    // On a car the interior colours are the interior bank's alone; on a bike both banks take them.
    model->SetGroupFinish(0.1f, 0.2f, 0.3f, 0.4f, 1, false);
    EXPECT_EQ(Param(1, "C1", kParamFinish), (Floats{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(Param(0, "C1_LR", kParamFinish), Floats{});
    model->kind = kVehicleModelBike;
    model->SetGroupFinish(0.5f, 0.6f, 0.7f, 0.8f, 1, false);
    EXPECT_EQ(Param(0, "C1_LR", kParamFinish), (Floats{0.5f, 0.6f, 0.7f, 0.8f}));
    model->kind = kVehicleModelTraffic;
    model->SetGroupFinish(0.5f, 0.6f, 0.7f, 0.8f, 1, false);
    EXPECT_EQ(Param(1, "C1", kParamFinish), (Floats{0.5f, 0.6f, 1.0f, 1.0f})) << "traffic finishes end with 1, 1";
    model->kind = kVehicleModelCar;

    // Colours reach the satin materials too; the satin rate and light colours take every type.
    const uint8_t a[4] = {0, 255, 0, 255}, b[4] = {255, 0, 0, 255};
    model->SetGroupColours(a, b, 2.5f, 1, false);
    EXPECT_EQ(Param(1, "C1_SAT", kParamColourA), (Floats{0, 1, 0, 1}));
    EXPECT_EQ(Param(1, "C1_SAT", kParamColourB), (Floats{1, 0, 0, 1}));
    EXPECT_EQ(Param(1, "C1_SAT", kParamRate)[0], 2.5f);
    model->SetGroupSatinRate(4.0f, 5);
    EXPECT_EQ(Param(1, "MAT_SEAT", kParamRate)[0], 4.0f);
    model->SetGroupBaseColour(a, 2, 5);
    EXPECT_EQ(RowOf(Mat(1, "MAT_SEAT"), 1), (Floats{0, 1, 0, 1})) << "slot 2 is the second colour row";
}

TEST_F(DisplayMaterials, AMissingColourChangesNothing) {
    const std::vector<uint8_t> body = Snapshot(0), interior = Snapshot(1);
    for (int32_t group = 0; group <= 6; ++group) {
        EXPECT_FALSE(model->SetMaterialTexture("MAUVE", group).Valid());
    }
    EXPECT_FALSE(model->SetMaterialTexture(nullptr, 0).Valid());
    EXPECT_EQ(Snapshot(0), body);
    EXPECT_EQ(Snapshot(1), interior);
    EXPECT_EQ(model->colourApplied, 0);
}

TEST_F(DisplayMaterials, ALibraryColourReachesBothTypeSetsThroughItsTwoMaterials) {
    const qvRenderModel red = model->SetMaterialTexture("RED", 0);
    ASSERT_TRUE(red.Valid());
    EXPECT_EQ(model->colourApplied, 1);
    EXPECT_EQ(Param(0, "PAINT", kParamFinish), (Floats{0.8f, 0.5f, 0.25f, 0.75f})) << "the first pass: RED";
    EXPECT_EQ(Param(0, "P_DOOR", kParamFinish), (Floats{0.125f, 0.25f, 0.5f, 1.0f})) << "the second: RED_N";
    EXPECT_EQ(Param(0, "PAINT2", kParamFinish), Floats{}) << "not in group 0";
    // The colour rows go to the base colours: ambient to the first row, within a byte's step.
    EXPECT_NEAR(RowOf(Mat(0, "PAINT"), 0)[0], 0.8f, 1.0f / 255);
    EXPECT_NEAR(RowOf(Mat(0, "PAINT"), 1)[1], 0.8f, 1.0f / 255);

    // Group 6 carries the body colour to the second paint through group 4.
    model->SetMaterialTexture("WHITE", 6);
    EXPECT_NEAR(Param(0, "PAINT2", kParamBodyColour)[0], 0.9f, 1.0f / 255);

    // The interior colour record: C1 from WHITE, C2 from RED, the trim from SATIN; the body stays.
    const std::vector<uint8_t> body = Snapshot(0);
    ColorRecord record;
    record.names[0] = "WHITE";
    record.names[1] = "RED";
    record.names[2] = "SATIN";
    const std::vector<uint8_t> before = Snapshot(1);
    model->FindLowDetailColourMaterials();
    model->ApplyColorRecord(record);
    EXPECT_NE(Snapshot(1), before);
    EXPECT_NEAR(Param(1, "C1", kParamColourA)[2], 0.9f, 1.0f / 255);
    EXPECT_EQ(Param(1, "C2", kParamFinish), (Floats{0.125f, 0.25f, 0.5f, 1.0f})) << "C2 is of the second set";
    EXPECT_EQ(model->groupReference[2].body, GetCarColorsService().FindColor(qvRenderHashName("SATIN")).body);

    // Low detail: a plain colour tints the library rows by its colour, a paint copies them unchanged.
    const qvRenderModel white = GetCarColorsService().FindColor(qvRenderHashName("WHITE"));
    uint8_t rgb[4];
    GetCarColorsService().GetColorRGB(rgb, qvRenderHashName("WHITE"));
    EXPECT_FLOAT_EQ(RowOf(Mat(0, "C1_LR"), 0)[0], RowOf(white, 0)[0] * rgb[0] * 0.003921569f);
    EXPECT_EQ(RowOf(Mat(0, "C2_LR"), 1), RowOf(red, 1));
    std::vector<uint8_t> after = Snapshot(0);
    EXPECT_NE(after, body) << "only the low-detail rows of the body changed";
}

TEST_F(DisplayMaterials, TunedSatinAndFlareConstantsAreWrittenAtBind) {
    const CarDisplayTuning& t = GetCarDisplayTuning();
    EXPECT_EQ(Param(1, "C1_SAT", kParamRate), (Floats{t.satinNoiseRate, 0, 0, 0}));
    EXPECT_EQ(Param(1, "C1_SAT", kParamSatinScale), (Floats{t.satinNoiseScale, 0, 0, 0}));
    EXPECT_EQ(Param(1, "C1_SAT", kParamSatin), (Floats{0.4f, t.satinSpecularExp, 0, 0}));
    EXPECT_EQ(Param(0, "FLARE", kParamColourA), (Floats{20.0f, 25.0f, 3.0f, 0.004f}));
    EXPECT_TRUE(model->HasTexturedPaint());
    EXPECT_TRUE(model->HasPaint2());
}

TEST_F(DisplayMaterials, TheCloneArenaKeepsSixteenSourcesWithinItsBytes) {
    const qvRenderModel paint = Mat(0, "PAINT");
    const qvRenderModel first = model->CloneMaterial(paint);
    ASSERT_TRUE(first.Valid());
    EXPECT_NE(first.body, paint.body);
    EXPECT_EQ(model->CloneMaterial(paint).body, first.body) << "one copy per source";
    const char* names[] = {"C1_LR", "C2_LR", "GLASS", "LGT_RL", "LGT_FL", "LGT_FR", "LGT_RR", "LGT_L",
                           "LGT_R", "P_FL", "P_FR", "P_RR", "FLARE", "PAINT2", "P_DOOR"};
    int32_t made = 1;
    for (const char* name : names) {
        made += model->CloneMaterial(Mat(0, name)).Valid() ? 1 : 0;
    }
    EXPECT_EQ(model->cloneCount, 16);
    EXPECT_LT(made, 16) << "the arena fills before the sources";
    EXPECT_LE(model->cloneUsed, static_cast<uint32_t>(kCloneArenaSize));
    EXPECT_FALSE(model->CloneMaterial(Mat(1, "C1")).Valid()) << "a 17th source is refused";
    EXPECT_EQ(model->cloneCount, 16);
}

// A material index of `bytes` whose entries name nothing: only its size matters to the arena.
std::vector<uint8_t> BareIndex(uint32_t bytes) {
    std::vector<uint8_t> index(bytes, 0);
    qvSysWriteLE32(index.data(), kRenderTagIndex);
    qvSysWriteLE32(index.data() + kRenderChunkSize, bytes);
    qvSysWriteLE32(index.data() + kRenderChunkChild, bytes);
    return index;
}

// The sample car again, its body drawn in "PAINT" through its material index, and a twin of its body
// instance made from the same template, as another model of the bank would have it.
class InstanceMaterials : public DisplayMaterials {
protected:
    void SetUp() override {
        DisplayMaterials::SetUp();
        service->ReleaseCarStateEx(car, false, false);
        car = nullptr;
        VehicleBankSpec spec;
        spec.modelMaterials = {"PAINT", "PAINT"};
        WriteBody("forge_falcon", spec);
        car = Create();
        ASSERT_NE(car, nullptr);
        model = car->displayModel;
        paint = Mat(0, "PAINT");
        ASSERT_TRUE(paint.Valid());
        const qvRenderInstance* body = model->nodes[kNodeRoot].node->instance;
        ASSERT_NE(body, nullptr);
        twin.Init();
        ASSERT_TRUE(twin.SetupFromTemplate(*static_cast<const qvRenderObjectBank*>(body->image), body->templ,
                                           body->object, body->key));
    }
    CarState* Create() {
        return service->CreateCar(kSampleCar, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, true, nullptr,
                                  kCarCreateAiOpponent, -1, true);
    }
    // The body instance of the model, drawn in the bank's paint.
    qvRenderInstance* Body() {
        qvRenderInstance* body = model->nodes[kNodeRoot].node->instance;
        EXPECT_EQ(body->Material(0), paint.body) << "the body's index names the bank's paint";
        EXPECT_EQ(twin.Material(0), paint.body);
        return body;
    }

    qvRenderInstance twin;
    qvRenderModel paint;
};

TEST_F(InstanceMaterials, InstancesDrawTheModelsOwnCopiesOfTheirMaterials) {
    qvRenderInstance* body = Body();
    qvRenderInstance bare;
    bare.Init();
    const std::vector<uint8_t> shared = Snapshot(0);

    qvRenderInstance* instances[] = {body, nullptr, &bare};
    model->CloneInstanceMaterials(instances, 3);
    ASSERT_EQ(model->cloneCount, 1);
    const uint8_t* copy = body->Material(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, paint.body);
    EXPECT_EQ(copy, model->clones[0].body);
    EXPECT_EQ(body->ModelOf(const_cast<uint8_t*>(copy)).body, copy);
    EXPECT_EQ(body->ModelOf(const_cast<uint8_t*>(copy)).GetObject(0).Family(), kMaterialPaint);
    EXPECT_EQ(bare.materialIndex, nullptr) << "an instance without an index is skipped";
    EXPECT_EQ(twin.Material(0), paint.body) << "an instance left out still draws the bank's paint";
    EXPECT_EQ(Snapshot(0), shared) << "the bank's index and paint stay as they were";

    // Colours written into the copy stay the model's.
    const Floats bankColour = Param(0, "PAINT", kParamBodyColour);
    const float red[4] = {1, 0, 0, 1};
    std::memcpy(model->clones[0].GetObject(0).ParameterByIdentifier(kParamBodyColour), red, sizeof red);
    EXPECT_EQ(Param(0, "PAINT", kParamBodyColour), bankColour);

    // A new round starts the arena again; two instances of one material share one copy, each through its
    // own index.
    body->SetLocalMaterials(twin.materialIndex, nullptr, 0);
    qvRenderInstance* both[] = {body, &twin};
    model->CloneInstanceMaterials(both, 2);
    EXPECT_EQ(model->cloneCount, 1);
    EXPECT_EQ(body->Material(0), model->clones[0].body);
    EXPECT_EQ(twin.Material(0), model->clones[0].body);
    EXPECT_NE(body->materialIndex, twin.materialIndex);
}

TEST_F(InstanceMaterials, AnIndexThatDoesNotFitInTheArenaEndsTheCopies) {
    qvRenderInstance* body = Body();
    qvRenderInstance* after = &twin;
    const uint8_t* sharedIndex = twin.materialIndex;
    // The arena's bytes once the body's index and its paint's copy are in.
    qvRenderInstance* first[] = {body};
    model->CloneInstanceMaterials(first, 1);
    const uint32_t used = model->cloneUsed;
    ASSERT_GT(used, 0u);
    ASSERT_LT(used, static_cast<uint32_t>(kCloneArenaSize));
    const uint32_t room = kCloneArenaSize - used;

    struct Case {
        const char* name;
        uint32_t bytes;
        bool fits;
    };
    const Case cases[] = {
        {"exactly the room left", room, true},
        {"one entry more than the room", room + 16, false},
        {"larger than the arena", kCloneArenaSize + 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> index = BareIndex(c.bytes);
        qvRenderInstance big;
        big.Init();
        big.materialIndex = index.data();
        ScopedLogCapture log(g_gameLibrary);
        // The body's own index again: the instance still names the bank's image.
        body->SetLocalMaterials(sharedIndex, nullptr, 0);
        qvRenderInstance* instances[] = {body, &big, after};
        model->CloneInstanceMaterials(instances, 3);
        EXPECT_NE(body->Material(0), paint.body) << "the first is copied";
        EXPECT_NE(body->Material(0), nullptr);
        EXPECT_EQ(model->cloneUsed, c.fits ? static_cast<uint32_t>(kCloneArenaSize) : used);
        EXPECT_EQ(big.materialIndex, c.fits ? model->cloneArena + used : index.data());
        EXPECT_EQ(after->Material(0), paint.body) << "no copy past a refused or filling index";
        EXPECT_TRUE(log.channel.Contains("CloneInstanceMaterials"));
    }
}

}  // namespace

namespace {

TEST_F(DisplayMaterials, WindscreenDirtGrowsBelowItsMaximumOnly) {
    auto* detailed = static_cast<DetailedDisplayModel*>(model);
    CarDisplayTuning& t = GetCarDisplayTuning();
    ASSERT_TRUE(model->interiorInstalled);
    EXPECT_EQ(t.glassDirt, t.glassDirtStart) << "the car's interior was installed with clean glass";
    t.glassDirt = CarDisplayTuning{}.glassDirt;  // the value at load
    ASSERT_EQ(t.glassDirt, 1.0f);
    detailed->UpdateGlassDirt(30.0f);
    EXPECT_EQ(t.glassDirt, 1.0f) << "past the maximum at load: no growth";
    EXPECT_EQ((Floats{t.glassDirtConstant[0], t.glassDirtConstant[1], t.glassDirtConstant[2], t.glassDirtConstant[3]}),
              (Floats{1.0f, 0.0f, 0.8f, 0.0f}));

    // A new interior starts the glass clean, at the tuned start.
    t.glassDirtStart = 0.2f;
    model->InstallInterior();
    EXPECT_EQ(t.glassDirt, 1.0f) << "an interior already installed is not built again";
    model->RemoveInterior();
    model->InstallInterior();
    ASSERT_TRUE(model->interiorInstalled);
    EXPECT_EQ(t.glassDirt, 0.2f);

    t.glassDirtFresnel = 0.25f;
    detailed->UpdateGlassDirt(60.0f);
    EXPECT_FLOAT_EQ(t.glassDirt, 0.2f + (0.8f - 0.2f) / 600.0f * 60.0f);
    const Floats glass = Param(1, "GLASS_I", kParamFinish);
    EXPECT_EQ(glass[2], 0.25f);
    EXPECT_EQ(glass[3], 3.0f);
    t.glassDirt = 0.79f;
    detailed->UpdateGlassDirt(600.0f);
    EXPECT_FLOAT_EQ(t.glassDirt, 0.79f + 0.6f) << "the last step passes the maximum";

    t.glassDirtOn = false;
    detailed->UpdateGlassDirt(1.0f);
    EXPECT_EQ((Floats{t.glassDirtConstant[0], t.glassDirtConstant[1], t.glassDirtConstant[2], t.glassDirtConstant[3]}),
              Floats{});

    // The bike's interior builder cleans the glass as the car's does.
    t.glassDirt = 1.0f;
    ASSERT_NO_FATAL_FAILURE(ReplaceByBike());
    ASSERT_TRUE(model->interiorInstalled);
    EXPECT_EQ(t.glassDirt, 0.2f);
    t.glassDirt = 1.0f;
    model->RemoveInterior();
    model->InstallInterior();
    EXPECT_EQ(t.glassDirt, 0.2f);
}

}  // namespace

namespace {

TEST_F(DisplayMaterials, TheOwnersColourRowIsAppliedThroughTheDatabase) {
    GetCarColorsService().Term();
    ByteBuffer bank;
    ASSERT_TRUE(BuildCarColorsBank({Library("paint_red", kMaterialPaint, kMaterialPaintN, 0.7f)}, bank));
    Write(DataRoot() + "Vehicules/colors.bnk", bank);
    ASSERT_TRUE(GetCarColorsService().Init(nullptr));
    ASSERT_STREQ(GetDatabaseService().GetCarColorName(kSampleCar, 2), "Red");  // its paint is "paint_red"
    car->colourChoice = 2;
    model->ApplyCarColour();
    EXPECT_EQ(Param(0, "PAINT", kParamFinish), (Floats{0.7f, 0.5f, 0.25f, 0.75f}));
    EXPECT_EQ(model->colourApplied, 1);
}

// The rim colour reaches the materials the front-left wheel node "STIR_FL" draws with: its first two
// colour rows take the library's first colour on a second-set plain material, its body colour on any
// other; an unknown colour, or a model without the wheel nodes, changes nothing.
TEST_F(DisplayMaterials, TheRimColourReachesTheFrontWheelNodesMaterials) {
    qvRenderInstanceNode* root = model->nodes[kNodeRoot].node;
    ASSERT_NE(root, nullptr);
    qvRenderInstanceNode* wheel = model->FindNode(0, root, "STIR_FL");
    ASSERT_TRUE(wheel && wheel->instance);
    ASSERT_NE(model->FindNode(0, root, "STIR_RL"), nullptr);
    struct Case {
        const char* material;
        Floats expected;
    };
    const Case cases[] = {
        {"C2", Floats{0.4f, 0.6f, 0.8f, 0.0f}},  // second-set plain: RED's first colour
        {"C1", Floats{0.8f, 0.8f, 0.0f, 1.0f}},  // first-set plain: RED's body colour
        {"PAINT", Floats{0.8f, 0.8f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        const qvRenderModel m = Mat(0, c.material);
        ASSERT_TRUE(m.Valid());
        wheel->instance->materialOverride = m.body;
        const Floats third = RowOf(m, 2);
        model->ApplyRimColour("RED");
        EXPECT_EQ(RowOf(m, 0), c.expected);
        EXPECT_EQ(RowOf(m, 1), c.expected);
        EXPECT_EQ(RowOf(m, 2), third) << "two rows only";
    }
    const std::vector<uint8_t> body = Snapshot(0);
    model->ApplyRimColour("MAUVE");
    model->ApplyRimColour(static_cast<const char*>(nullptr));
    EXPECT_EQ(Snapshot(0), body) << "no such colour";
    // A root without the wheel nodes (the shadow's hierarchy in its place).
    wheel->instance->materialOverride = Mat(0, "C2").body;
    model->nodes[kNodeRoot].node = model->nodes[kNodeShadow].node;
    ASSERT_NE(model->nodes[kNodeRoot].node, nullptr);
    model->ApplyRimColour("WHITE");
    EXPECT_EQ(Snapshot(0), body) << "no wheel nodes";
    model->nodes[kNodeRoot].node = root;
    model->ApplyRimColour("WHITE");
    EXPECT_EQ(RowOf(Mat(0, "C2"), 0), (Floats{0.4f, 0.6f, 0.9f, 0.0f})) << "WHITE's first colour";
    wheel->instance->materialOverride = nullptr;
}

}  // namespace
