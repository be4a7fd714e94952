// Family changes of the display models' colour groups on the null device: a colour of another family
// than the group's last one (a paint or a satin given up) makes the group's materials draw the model's
// clone of the library material, read back through the instances that draw them; the clone takes the
// group's later values, comes back after the arena is emptied, and a clone the arena cannot take is a
// logged failure that leaves the group's own materials. The trim takes the colour's texture.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DisplayModelFixture.h"
#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResource.h"

namespace {

using namespace cars_test;

// The sample car with its body drawn in the interior colour's satin "C1_SAT", as a motorbike's body
// would be: a bike's interior colours reach its body bank too. The library gains "SATN" (a satin of
// the second set as its first material) and "TRIM" (a trim colour with the bank's texture "TEX_0").
class FamilyChange : public DisplayModelTest {
protected:
    void SetUp() override {
        DisplayModelTest::SetUp();
        service->ReleaseCarStateEx(car, false, false);
        car = nullptr;
        GetCarColorsService().Term();
        CarColorDesc trim = Library("TRIM", kMaterialTrim, kMaterialPlainN, 0.5f);
        trim.first.texture = qvRenderHashName("TEX_0");
        ByteBuffer bank;
        std::string error;
        ASSERT_TRUE(BuildCarColorsBank({Library("RED", kMaterialPaint, kMaterialPaintN, 0.8f),
                                        Library("WHITE", kMaterialPlain, kMaterialPlainN, 0.9f),
                                        Library("SATIN", kMaterialSatin, kMaterialSatinN2, 0.3f),
                                        Library("SATN", kMaterialSatinN1, kMaterialSatinN2, 0.4f), trim},
                                       bank, &error))
            << error;
        Write(DataRoot() + "Vehicules/colors.bnk", bank);
        ASSERT_TRUE(GetCarColorsService().Init(nullptr));
        VehicleBankSpec spec;
        spec.modelMaterials = {"C1_SAT", "C1_SAT"};
        WriteBody("forge_falcon", spec);
        car = service->CreateCar(kSampleCar, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, true, nullptr,
                                 kCarCreateAiOpponent, -1, true);
        ASSERT_NE(car, nullptr);
        model = car->displayModel;
        model->kind = kVehicleModelBike;
        model->ResetCloneArena();
        body = model->nodes[kNodeRoot].node->instance;
        ASSERT_NE(body, nullptr);
        satin = Mat(0, "C1_SAT");
        ASSERT_EQ(body->Material(0), satin.body) << "the body's index names the bank's satin";
    }
    void TearDown() override {
        if (model) {
            model->kind = kVehicleModelCar;
        }
        DisplayModelTest::TearDown();
    }
    static qvRenderModel Colour(const char* name) { return GetCarColorsService().FindColor(qvRenderHashName(name)); }
    static uint64_t Family(const qvRenderModel& m) { return m.GetObject(0).Family(); }
    // The material the body draws, whole.
    qvRenderModel Drawn() {
        const uint8_t* drawn = body->Material(0);
        return drawn ? body->ModelOf(const_cast<uint8_t*>(drawn)) : qvRenderModel{};
    }

    qvRenderInstance* body = nullptr;
    qvRenderModel satin;
};

TEST_F(FamilyChange, APaintOrSatinGivenUpMakesTheGroupDrawACloneOfTheNewColour) {
    struct Case {
        const char* first;
        const char* then;
        bool changes;
        const char* clonedFrom;  // the library material the group then draws a clone of
    };
    const Case cases[] = {
        {"SATIN", "WHITE", true, "WHITE"},  // a satin given up for a plain colour
        {"RED", "WHITE", true, "WHITE"},    // a paint given up
        {"RED", "SATIN", true, "SATIN"},
        {"SATN", "WHITE", true, "WHITE_N"},  // after a second-set reference, the "_N" material
        {"SATIN", "SATN", false, nullptr},  // satin to satin
        {"WHITE", "RED", false, nullptr},   // nothing given up
        {"RED", "RED", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.then);
        model->ResetMaterialState();
        const uint32_t used = model->cloneUsed;
        EXPECT_EQ(model->SetMaterialTexture(c.first, 1).body, Colour(c.first).body) << "no reference yet";
        EXPECT_EQ(body->Material(0), satin.body);
        const qvRenderModel result = model->SetMaterialTexture(c.then, 1);
        EXPECT_EQ(model->colourApplied, 1);
        if (!c.changes) {
            EXPECT_EQ(result.body, Colour(c.then).body);
            EXPECT_EQ(body->Material(0), satin.body) << "the group keeps its own materials";
            EXPECT_EQ(model->cloneUsed, used);
            continue;
        }
        const qvRenderModel source = Colour(c.clonedFrom);
        ASSERT_TRUE(result.Valid());
        EXPECT_NE(result.body, source.body);
        EXPECT_EQ(model->cloneSources[0], source.body);
        EXPECT_EQ(body->Material(0), result.body) << "the body's index entry is redirected to the clone";
        EXPECT_EQ(Family(Drawn()), Family(source));
        EXPECT_EQ(Drawn().GetObject(0).ParameterByIdentifier(kParamFinish), result.GetObject(0).ParameterByIdentifier(kParamFinish));
        // Every material of the group in both banks draws the one clone; their colour rows are the clone's.
        for (int32_t slot = 0; slot < 2; ++slot) {
            for (const char* name : {"C1", "C1_SAT"}) {
                SCOPED_TRACE(name);
                const qvRenderModel own = Mat(slot, name);
                const qvRenderModel* drawn = model->banks[slot].objects.RedirectOf(own.body);
                ASSERT_NE(drawn, nullptr);
                EXPECT_EQ(drawn->body, result.body);
                EXPECT_EQ(RowOf(own, 1), RowOf(source, 1));
            }
        }
        EXPECT_EQ(model->banks[0].objects.RedirectOf(Mat(0, "C2").body), nullptr) << "group 2 is left alone";
        EXPECT_EQ(model->groupReference[0].body, source.body);
    }
}

TEST_F(FamilyChange, TheCloneTakesTheGroupsValuesAndComesBackAfterTheArenaIsEmptied) {
    model->SetMaterialTexture("SATIN", 1);
    const qvRenderModel clone = model->SetMaterialTexture("WHITE", 1);
    ASSERT_EQ(body->Material(0), clone.body);
    const Floats libraryFinish = [] {
        Floats f;
        std::memcpy(f.data(), Colour("WHITE").GetObject(0).ParameterByIdentifier(kParamFinish), sizeof f);
        return f;
    }();

    // Values of the same family go to the clone, never to the library it was made from.
    model->SetGroupFinish(0.1f, 0.2f, 0.3f, 0.4f, 1, false);
    Floats finish;
    std::memcpy(finish.data(), Drawn().GetObject(0).ParameterByIdentifier(kParamFinish), sizeof finish);
    EXPECT_EQ(finish, (Floats{0.1f, 0.2f, 0.3f, 0.4f}));
    Floats library;
    std::memcpy(library.data(), Colour("WHITE").GetObject(0).ParameterByIdentifier(kParamFinish), sizeof library);
    EXPECT_EQ(library, libraryFinish);
    EXPECT_EQ(model->SetMaterialTexture("WHITE", 1).body, Colour("WHITE").body) << "plain to plain: values only";
    EXPECT_EQ(body->Material(0), clone.body);

    // The wheels' copies start the arena again: the group draws a new clone of the same colour.
    qvRenderInstance* none[] = {nullptr};
    model->CloneInstanceMaterials(none, 1);
    const uint8_t* again = body->Material(0);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, satin.body);
    EXPECT_EQ(again, model->clones[0].body);
    EXPECT_EQ(Family(Drawn()), kMaterialPlain);

    // A new car starts with its own materials.
    model->ResetMaterialState();
    EXPECT_EQ(body->Material(0), satin.body);
    EXPECT_FALSE(model->groupReference[0].Valid());
}

TEST_F(FamilyChange, AChangeTheArenaCannotTakeIsLoggedAndLeavesTheGroupsOwnMaterials) {
    // The arena nearly full of copies of the body's other materials.
    for (const char* name : {"PAINT", "P_DOOR", "PAINT2", "GLASS", "FLARE", "LGT_L", "LGT_R", "P_FL"}) {
        model->CloneMaterial(Mat(0, name));
    }
    const uint32_t size = qvRenderModel::GetCloneSize(Colour("WHITE"), 1);
    ASSERT_GT(model->cloneUsed + size, static_cast<uint32_t>(kCloneArenaSize)) << "the arena has room left";
    const uint32_t used = model->cloneUsed;
    model->SetMaterialTexture("SATIN", 1);
    ScopedLogCapture log(g_gameLibrary);
    const qvRenderModel result = model->SetMaterialTexture("WHITE", 1);
    EXPECT_TRUE(log.channel.Contains("SetMaterialTexture")) << "the failure is said";
    EXPECT_EQ(result.body, Colour("WHITE").body);
    EXPECT_EQ(body->Material(0), satin.body) << "the group keeps its own materials";
    EXPECT_EQ(model->cloneUsed, used);
    EXPECT_LE(model->cloneUsed, static_cast<uint32_t>(kCloneArenaSize));
    EXPECT_EQ(model->familyChanged[0], 0);
    // The colour's values reach the group's own materials of their type sets instead.
    EXPECT_NEAR(Param(0, "C1_SAT", kParamColourA)[2], 0.9f, 1.0f / 255);
    EXPECT_EQ(model->groupReference[0].body, Colour("WHITE").body);
}

TEST_F(FamilyChange, TheTrimTakesTheColoursTextureLinkedThroughTheModelsBanks) {
    const uint64_t key = qvRenderHashName("TEX_0");
    model->kind = kVehicleModelCar;
    model->SetMaterialTexture("TRIM", 5);
    const qvRenderModel seat = Mat(1, "MAT_SEAT");
    const uint8_t* layer = seat.GetObject(0).GetMesh(0);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(qvRenderSortedEntryKey(layer + kLayerSlots + kSlotHash), key);
    const uint8_t* bitmap = qvRenderLayerSlotTexture(layer, 0);
    ASSERT_NE(bitmap, nullptr) << "the bank's texture of that name is linked";
    EXPECT_EQ(qvRenderBitmap::Key(bitmap), key);
    const uint8_t* bodySeat = Mat(0, "MAT_SEAT").GetObject(0).GetMesh(0);
    EXPECT_NE(qvRenderSortedEntryKey(bodySeat + kLayerSlots + kSlotHash), key) << "a car's trim is the interior's";
    EXPECT_EQ(model->groupReference[2].body, Colour("TRIM").body);
}

}  // namespace
