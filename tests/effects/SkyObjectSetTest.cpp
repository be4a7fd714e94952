// The background's sky objects on the null device: objects built from the sky's bank (near and far
// parts, the speeds their names end in, the sky materials and packed colours), their turning and wrap,
// their rebasing on an origin shift, and the background's period sets: cross-faded by the weather's
// blend, kept across a period step, and handed to the ocean in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "bankwriter/BankWriter.h"
#include "effects/BackGround.h"
#include "effects/BankModel.h"
#include "effects/MngResources.h"
#include "effects/SkyObjectSet.h"
#include "effects/SkyResource.h"
#include "effects/WorldEffectLinks.h"
#include "cars/CarHooks.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GSTimer.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSysBytes.h"
#include "render/GSRender.h"
#include "resimagebuilder/MaterialImageWriter.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "world/CDayTime.h"
#include "world/GSWeather.h"
#include "world/WeatherConfig.h"
#include "world/WorldEffectHooks.h"

namespace {

// One name serves as the key of both the picture and the material, so the material's slot finds
// the texture and the templates find the material through the same hash.
constexpr char kPuff[] = "PUFF";
// World x of the "Cirr" root. It is not zero, so a position relative to the parent cannot pass for
// one in the world.
constexpr float kRootX = 100.0f;

// The hash depends on the render library's nameHash setting, so keys for the bank and keys for a
// lookup agree only if both are made under the same setting. SetUp therefore sets it before it
// builds the bank.
hashcode Key(const std::string& name) { return qvRenderHashName(name.c_str()); }

// A node of a test hierarchy: its name, its descendants and its translation; `drawn` nodes carry a
// triangle with the puff material.
struct TestNode {
    std::string name;
    // Counts all nodes below this one and not just its children. The nodes are listed parent
    // first, so a node's descendants are the rows directly after it.
    uint16_t descendants;
    // Relative to the parent: "Cirr_N" with 10 under a root at 100 stands at 110 in the world.
    float x;
    bool drawn;
};

constexpr char kDome[] = "DOME";

// A sky bank: one picture, the sky objects' material and the hierarchies given; with the dome, first the
// dome's material (two pictures and the blend parameter) and the model "DOME" drawn with it.
ByteBuffer SkyBank(const std::vector<std::pair<std::string, std::vector<TestNode>>>& hierarchies,
                   bool withDome = false) {
    std::string error;
    BankWriter writer;
    // The picture is 4 x 4, so its 16 pixels must match the two sizes given before them.
    const std::vector<uint8_t> picture = TextureBuildImage(
        {TexturePixels{4, 4, std::vector<uint32_t>(16, 0xC0FFFFFFu)}}, TextureImageDesc{Key(kPuff), 1}, &error);
    writer.Add("PUFF.2db", picture.data(), picture.size(), kSkyBankKind, kSkyTextureType);
    MaterialDesc material;
    material.key = Key(kPuff);
    material.family = kSkyObjectFamily;
    MaterialSlotDesc slot;
    slot.texture = Key(kPuff);
    material.layers = {{slot}};
    std::vector<MaterialDesc> materials = {material};
    if (withDome) {
        MaterialDesc dome;
        dome.key = Key(kDome);
        // The cast widens the value before the shift, and the shift binds tighter than the or, so
        // the high half fills bits 32 to 63. Shifting a 32-bit value by 32 would be undefined.
        dome.family = static_cast<uint64_t>(kSkyDomeFamilyHigh) << 32 | kSkyDomeFamilyLow;
        // Both slots name the same texture, as the bank holds a single picture; the blend weight
        // can be checked without a second one.
        dome.layers = {{slot, slot}};
        MaterialParameterDesc blend;
        blend.identifier = kSkyDomeBlendParameter;
        // Four floats at zero. The dome test expects a weight of 1 at blend 0, so a parameter that
        // was never written would not pass.
        blend.data.assign(4 * sizeof(float), 0);
        dome.parameters = {blend};
        // Goes to the front, so with a dome the dome's material is number 0 and the puff material
        // moves to number 1. The templates refer to materials by key and do not depend on this
        // order.
        materials.insert(materials.begin(), dome);
    }
    const std::vector<uint8_t> model = MaterialBuildImage(materials, &error);
    // EXPECT and not ASSERT here and in the other helpers that return a value: a fatal assertion
    // returns without one and compiles only in a void function.
    EXPECT_FALSE(model.empty()) << error;
    writer.Add("sky.2dm", model.data(), model.size(), kSkyBankKind, kBankModelMaterialsType);
    // The dome and all drawn nodes share this one triangle; what differs is the material key their
    // templates list.
    MeshDesc mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.indices = {0, 1, 2};
    mesh.material = 0;
    const std::vector<uint8_t> geometry = BuildGeometryImage({mesh});
    writer.Add("sky.2DG", geometry.data(), geometry.size(), kSkyBankKind, kBankModelGeometryType);
    ObjectBankWriter objects;
    if (withDome) {
        ObjectDesc object;
        object.key = Key(kDome);
        object.meshes = {mesh};
        objects.AddObject(object);
        TemplateDesc templ;
        templ.key = object.key;
        templ.materials = {object.key};
        LevelDesc level;
        level.object = object.key;
        templ.levels = {level};
        objects.AddTemplate(templ);
        HierarchyDesc hierarchy;
        hierarchy.key = object.key;
        HierarchyElementDesc element;
        element.templateKey = object.key;
        hierarchy.elements.push_back(element);
        objects.AddHierarchy(hierarchy);
    }
    // Names that already have a template. A name met again still adds its element to the
    // hierarchy, but its template and object are added once, with `drawn` taken from the first
    // use.
    std::vector<std::string> made;
    for (const auto& [name, nodes] : hierarchies) {
        HierarchyDesc hierarchy;
        hierarchy.key = Key(name);
        for (const TestNode& node : nodes) {
            HierarchyElementDesc element;
            element.templateKey = Key(node.name);
            element.descendants = node.descendants;
            // Element 12 of the 16 is the first value of the fourth row, the x translation that
            // WorldX reads back as row[3].x.
            element.matrix[12] = node.x;
            hierarchy.elements.push_back(element);
            if (std::find(made.begin(), made.end(), node.name) != made.end()) {
                continue;
            }
            made.push_back(node.name);
            TemplateDesc templ;
            templ.key = Key(node.name);
            // A node that is not drawn still gets a template, with no level and no material, so
            // that its hierarchy element has something to refer to.
            if (node.drawn) {
                ObjectDesc object;
                object.key = templ.key;
                object.meshes = {mesh};
                objects.AddObject(object);
                templ.materials = {Key(kPuff)};
                LevelDesc level;
                level.object = templ.key;
                templ.levels = {level};
            }
            objects.AddTemplate(templ);
        }
        objects.AddHierarchy(hierarchy);
    }
    const std::vector<uint8_t> objectImage = objects.Build();
    writer.Add("sky.2DO", objectImage.data(), objectImage.size(), kSkyBankKind, kBankModelObjectsType);
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image, &error)) << error;
    return image;
}

// "Cirr": root at x 100, near part with a child turning at 12 and one named by a letter, far part with a
// child turning at 3. "Bare": a root alone. "RANDOM": a far part without children. "Rot5": a root turning
// at 5 over a near part whose child is named by a letter and a far part whose child (turning at 2) carries
// a drawn node.
ByteBuffer TestSkyBank(bool withDome = false) {
    // The counts must agree with the order of the rows. The root's 5 covers the five rows after
    // it, "Cirr_N" with 2 covers "CN12" and "CNA", and "Cirr_F" with 1 covers "CF3". That makes
    // six nodes, the number the tests on nodesMade rely on.
    return SkyBank({{"Cirr",
                     {{"Cirr", 5, kRootX, false},
                      {"Cirr_N", 2, 10.0f, false},
                      {"CN12", 0, 5.0f, true},
                      {"CNA", 0, 6.0f, true},
                      {"Cirr_F", 1, 20.0f, false},
                      {"CF3", 0, 7.0f, true}}},
                    {"Bare", {{"Bare", 0, 0.0f, true}}},
                    {"RANDOM", {{"RANDOM", 1, 0.0f, false}, {"RANDOM_F", 0, 0.0f, true}}},
                    {"Rot5",
                     {{"Rot5", 5, 50.0f, false},
                      {"Rot5_N", 1, 10.0f, false},
                      {"RNA", 0, 5.0f, true},
                      {"Rot5_F", 2, 20.0f, false},
                      {"RF2", 1, 0.0f, false},
                      {"RFX", 0, 3.0f, true}}}},
                   withDome);
}

// Another holder of an origin listener slot.
class OtherListener : public CWorldOriginListener {
public:
    // Ignores the shift, since this listener matters only for the place it takes up.
    void OnOriginShift(qvMathVec*, qvMathVec*, qvMathVec*) override {}
};

// Gives each test a started null device, a loaded clouds bank and shared services in a known
// state. The weather, the timer, the origin listeners and the sky resource outlive a test, so they
// are put back both before and after it.
class SkyObjectSetTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        // Has to come before TestSkyBank, whose keys are hashed under this setting.
        qvRenderGetLibrary().config.nameHash = true;  // the game's names: the summed form
        ResetShared();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        image = TestSkyBank();
        ASSERT_TRUE(Sky().LoadCloudsImage(image.data(), static_cast<uint32_t>(image.size())));
    }
    void TearDown() override {
        // The sky goes first, while the image it was loaded from and the renderer set up by the
        // base class are still there.
        Sky().Unload();
        ResetShared();
        RenderNullTest::TearDown();
    }
    static void ResetShared() {
        GetWeatherService().Reset();
        GetTimer().scaledTotalTime = 0.0f;
        // A background is a local variable of its test, so a slot still holding its address would
        // point at a dead object in the next test.
        GetWorldOriginListeners().ClearSlots();
        GetWorldOriginListeners().trackerActive = false;
        GetWorldOriginListeners().origin = qvMathVec{};
    }
    static CSkyResource& Sky() { return GetMngResourcesService().sky; }
    static qvRenderInstanceSet& Instances() { return Sky().Instances(); }

    // A configuration of the table naming these 3-D clouds; its index.
    static int32_t AddConfig(const char* name, const std::vector<const char*>& clouds) {
        // The configuration is built in memory from the engine's aligned heap because it is handed
        // to the weather service; nothing here frees it.
        void* memory = qvMemAllocAligned(sizeof(WeatherConfig), alignof(WeatherConfig));
        WeatherConfig* config = new (memory) WeatherConfig();
        config->Init(false, name);
        for (const char* cloud : clouds) {
            // snprintf cuts a name that does not fit and still ends it with a zero. cloudCount is
            // used as the index and then raised, so it ends as the number of names.
            snprintf(config->cloudNames[config->cloudCount++], kWeatherCloudNameSize, "%s", cloud);
        }
        EXPECT_TRUE(GetWeatherService().AddConfig(config));
        // The index of the entry just added, on which UseDesc builds its list of periods. It holds
        // only directly after a successful AddConfig.
        return GetWeatherService().configCount - 1;
    }
    // Makes a weather whose periods use the given configurations in order, then selects it by
    // name. The selection comes last, when the periods are filled in. A failed ASSERT in here
    // leaves only this helper, and the calling test goes on.
    static void UseDesc(const char* name, const std::vector<int32_t>& periods) {
        GSWeather& weather = GetWeatherService();
        WeatherDesc* desc = weather.InitDesc(name);
        ASSERT_TRUE(weather.AddDesc(desc));
        for (int32_t index : periods) {
            desc->configIndex[desc->periodCount] = index;
            // The same index serves for the HDR entry, so both lists have one value for each
            // period.
            desc->hdrIndex[desc->periodCount] = index;
            ++desc->periodCount;
        }
        weather.SetWeatherDesc(name);
    }
    // Reads the instance's matrix, which is in world space, and not the node's `local` matrix.
    static float WorldX(const qvRenderInstanceNode* node) { return node->instance->matrix.row[3].x; }

    // A member, since the loaded sky goes on reading these bytes: they must stay until Unload, and
    // a test that replaces them has to unload first.
    ByteBuffer image;
};

// The function gets only the summed hash and its result is compared with the number in the name,
// so the digits have to be recoverable from the hash. Digits count only at the end: "A1B" gives 0,
// and the leading zero in "X012" still gives 12.
TEST(SkyPartSpeed, IsTheNumberTheNameEndsIn) {
    const struct {
        const char* name;
        int32_t speed;
    } cases[] = {{"CN12", 12}, {"X012", 12}, {"CNA", 0}, {"ABCDEF12", 12}, {"A1B", 0}, {"7", 7}, {"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SkyPartSpeed(qvRenderHashSum(c.name, static_cast<int32_t>(strlen(c.name)))), c.speed) << c.name;
    }
}

// Walks one full object from Add to Clear: first its parts, then speeds, positions, colour and
// material, and at last the limit of the set and the return of its nodes.
TEST_F(SkyObjectSetTest, AnObjectFindsItsPartsSpeedsAndPositionsAndDrawsAsAnAlphaBlendedSkyMaterial) {
    CSkyObjectSet set;
    const float colour[4] = {0.5f, 1.0f, 0.0f, 1.0f};
    ASSERT_TRUE(set.Add(Instances(), "Cirr", colour));
    ASSERT_EQ(set.count, 1u);
    const CSkyObject& object = set.objects[0];
    ASSERT_NE(object.nearPart, nullptr);
    ASSERT_NE(object.farPart, nullptr);
    EXPECT_EQ(object.nearPart->instance->name, Key("Cirr_N"));
    EXPECT_EQ(object.farPart->instance->name, Key("Cirr_F"));
    ASSERT_NE(object.parts[kSkyPartNearChildren], nullptr);
    ASSERT_NE(object.parts[kSkyPartNearChildren + 1], nullptr);
    // "Cirr_N" has two children, so the third place of the near block stays null. Code that goes
    // through the parts has to skip null entries.
    EXPECT_EQ(object.parts[kSkyPartNearChildren + 2], nullptr);
    ASSERT_NE(object.parts[kSkyPartFarChildren], nullptr);
    EXPECT_EQ(object.speeds[kSkyPartNearChildren], 12.0f);
    EXPECT_EQ(object.speeds[kSkyPartNearChildren + 1], 0.0f) << "a name ending in a letter does not turn";
    EXPECT_EQ(object.speeds[kSkyPartFarChildren], 3.0f);
    EXPECT_EQ(object.basePositions[kSkyPartRoot].x, kRootX);
    // Base positions are summed down the hierarchy: the near part is at 100 + 10 = 110 and its
    // first child at 100 + 10 + 5 = 115.
    EXPECT_EQ(object.basePositions[kSkyPartNear].x, kRootX + 10.0f) << "in the world";
    EXPECT_EQ(object.basePositions[kSkyPartNearChildren].x, kRootX + 10.0f + 5.0f);
    EXPECT_FLOAT_EQ(WorldX(object.parts[kSkyPartNearChildren]), kRootX + 10.0f + 5.0f) << "world from the hierarchy";
    const qvRenderInstance* child = object.parts[kSkyPartFarChildren]->instance;
    // Colours are rounded when packed to bytes: 0.5 x 255 + 0.5 = 128, where plain truncation of
    // 0.5 x 255 would give 127.
    EXPECT_EQ(child->colour[0], 128);
    EXPECT_EQ(child->colour[1], 255);
    EXPECT_EQ(child->colour[2], 0);
    EXPECT_EQ(child->colour[3], 255);
    EXPECT_NE(child->flags & kSkyObjectInstanceFlag, 0u);
    // The material is read as raw bytes: the shader class is a little-endian 16-bit number at its
    // start, and the blend factors are single bytes at their own offsets.
    const uint8_t* material = child->Material(0);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(qvSysReadLE16(material), kSkyObjectShaderClass);
    EXPECT_EQ(material[kMaterialSrcBlend], 5);
    EXPECT_EQ(material[kMaterialDestBlend], 6);

    // A failed Add leaves the count as it was, so no empty object is left behind in the set.
    EXPECT_FALSE(set.Add(Instances(), "Missing", colour)) << "a model the bank does not hold";
    EXPECT_EQ(set.count, 1u);
    ASSERT_TRUE(set.Add(Instances(), "Bare", colour));
    EXPECT_EQ(set.objects[1].nearPart, nullptr);
    EXPECT_EQ(set.objects[1].farPart, nullptr);
    // Starts at 2, because "Cirr" and the first "Bare" already fill two places. The same name may
    // be added again, and each time it becomes an object of its own.
    for (int32_t i = 2; i < kSkyObjectsMax; ++i) {
        EXPECT_TRUE(set.Add(Instances(), "Bare", colour)) << i;
    }
    EXPECT_FALSE(set.Add(Instances(), "Bare", colour)) << "the ninth";
    EXPECT_EQ(set.count, static_cast<uint32_t>(kSkyObjectsMax));
    const uint32_t made = Instances().nodesMade;
    set.Clear(Instances());
    EXPECT_EQ(set.count, 0u);
    // nodesMade goes down when nodes are given back. The set held one "Cirr" of 6 nodes and seven
    // "Bare" of one node each, so Clear returns 13.
    EXPECT_EQ(Instances().nodesMade, made - 6 - 7);
}

// Rotate adds speed times step to each part's angle, and Rebase moves the positions that Rotate
// then writes to the nodes.
TEST_F(SkyObjectSetTest, PartsTurnAtTheirSpeedsAndWrapOnceAndFollowAShiftOfTheOrigin) {
    CSkyObjectSet set;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(set.Add(Instances(), "Cirr", white));
    CSkyObject& object = set.objects[0];
    set.Rotate(kSkyRotationScale * 1.0f);
    EXPECT_NEAR(object.angles[kSkyPartNearChildren], 0.06f, 1e-6f) << "12 x 0.005 after a second";
    EXPECT_EQ(object.angles[kSkyPartNearChildren + 1], 0.0f);
    EXPECT_NEAR(object.angles[kSkyPartFarChildren], 0.015f, 1e-6f);
    // Placed one step of 0.06 below 6.3, so the next Rotate ends just past a full turn of about
    // 6.2832. Taking off one turn leaves 0.0168.
    object.angles[kSkyPartNearChildren] = 6.3f - 0.06f;
    set.Rotate(kSkyRotationScale);
    EXPECT_NEAR(object.angles[kSkyPartNearChildren], 6.3f - kSkyTwoPi, 1e-4f);
    EXPECT_NEAR(object.angles[kSkyPartNearChildren], 0.0168f, 1e-4f);
    const qvMathMatrix& local = object.parts[kSkyPartNearChildren]->local;
    EXPECT_NEAR(local.row[0].x, std::cos(object.angles[kSkyPartNearChildren]), 1e-5f) << "turned about Y";
    // The part's local matrix holds its world position, 115, and not its offset of 5 from the
    // parent. Each part is placed by itself, which is why turning a parent does not carry its
    // child parts around.
    EXPECT_EQ(local.row[3].x, kRootX + 10.0f + 5.0f) << "where it stands in the world";

    const float before = WorldX(object.parts[kSkyPartFarChildren]);
    // Takes the new origin in the old coordinates and subtracts it: the root goes from 100 to
    // -1900.
    set.Rebase(qvMathVec{2000.0f, 0.0f, 0.0f, 1.0f});
    // A step of zero adds nothing to the angles but still places the parts, so the matrices are
    // read after it.
    set.Rotate(0.0f);
    EXPECT_EQ(object.currentPositions[kSkyPartRoot].x, kRootX - 2000.0f);
    // The far child goes from 127 to -1873. If the shift were also inherited from the parent, it
    // would show up here as a second -2000.
    EXPECT_FLOAT_EQ(WorldX(object.parts[kSkyPartFarChildren]), before - 2000.0f)
        << "every part moves with the root, once";
    EXPECT_FLOAT_EQ(WorldX(object.parts[kSkyPartNearChildren]), kRootX - 2000.0f + 10.0f + 5.0f);
}

// Uses "Rot5", where the root itself turns, to tell apart the nodes that are parts and the nodes
// merely hanging below one.
TEST_F(SkyObjectSetTest, EachPartTurnsWhereItStandsAndAShiftMovesEveryNodeOnce) {
    CSkyObjectSet set;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(set.Add(Instances(), "Rot5", white));
    CSkyObject& object = set.objects[0];
    const qvRenderInstanceNode* letter = object.parts[kSkyPartNearChildren];
    const qvRenderInstanceNode* turning = object.parts[kSkyPartFarChildren];
    ASSERT_NE(letter, nullptr);
    ASSERT_NE(turning, nullptr);
    // `next` walks the nodes in the order of the hierarchy's rows, so the node after "RF2" is its
    // only child, "RFX".
    const qvRenderInstanceNode* below = turning->next;  // the drawn node under the far part's child
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(object.parts[kSkyPartFarChildren + 1], nullptr) << "a grandchild is not a part";
    EXPECT_EQ(object.speeds[kSkyPartRoot], 5.0f);
    EXPECT_EQ(object.speeds[kSkyPartFarChildren], 2.0f);

    // Passed directly as the step, without the rotation scale, to get angles large enough to see:
    // the root turns 5 x 0.3 = 1.5 and the far part's child 2 x 0.3 = 0.6.
    const float step = 0.3f;
    set.Rotate(step);
    EXPECT_NEAR(object.angles[kSkyPartRoot], 1.5f, 1e-6f);
    EXPECT_NEAR(object.hierarchy->instance->matrix.row[0].x, std::cos(1.5f), 1e-5f) << "the root turned";
    const qvMathMatrix& still = letter->instance->matrix;
    // With an inherited turn of 1.5 from the root this part would have swung away from x 65.
    EXPECT_FLOAT_EQ(still.row[3].x, 50.0f + 10.0f + 5.0f) << "a part named by a letter stays where it stands";
    EXPECT_FLOAT_EQ(still.row[0].x, 1.0f) << "and does not turn with its parent";
    EXPECT_FLOAT_EQ(still.row[0].z, 0.0f);
    const qvMathMatrix& turned = turning->instance->matrix;
    EXPECT_FLOAT_EQ(turned.row[3].x, 50.0f + 20.0f) << "it turns about its own axis";
    EXPECT_NEAR(turned.row[0].x, std::cos(0.6f), 1e-5f);
    // "RFX" is a grandchild and so not a part; it keeps its offset of 3 from "RF2" and is carried
    // round with it: 70 + 3 x cos 0.6 is about 72.48.
    EXPECT_NEAR(below->instance->matrix.row[3].x, 70.0f + 3.0f * std::cos(0.6f), 1e-4f) << "a node follows its part";

    std::vector<float> before;
    // The size limit ends the walk after six nodes even if the chain were longer, so a broken link
    // cannot make it endless.
    for (const qvRenderInstanceNode* node = object.hierarchy; node != nullptr && before.size() <= 5; node = node->next) {
        before.push_back(node->instance->matrix.row[3].x);
    }
    ASSERT_EQ(before.size(), 6u);
    set.Rebase(qvMathVec{2000.0f, 0.0f, 0.0f, 1.0f});
    for (int32_t p = 0; p < kSkyObjectParts; ++p) {
        if (object.parts[p] != nullptr) {
            // An exact comparison works because these positions are small whole numbers, which
            // floats hold without rounding.
            EXPECT_EQ(object.currentPositions[p].x, object.basePositions[p].x - 2000.0f) << "part " << p;
        }
    }
    set.Rotate(0.0f);
    const qvRenderInstanceNode* node = object.hierarchy;
    for (size_t i = 0; i < before.size(); ++i, node = node->next) {
        // Covers all six nodes, including the one that is not a part. The tolerance is needed as
        // floats near 2000 are about 0.0001 apart.
        EXPECT_NEAR(node->instance->matrix.row[3].x, before[i] - 2000.0f, 1e-3f) << "node " << i;
    }
}

// Follows one background from Init to Exit with two periods. Refresh builds the sets, Update fades
// them, a second Refresh steps on, and an origin shift moves them.
TEST_F(SkyObjectSetTest, TheBackgroundCrossFadesThePeriodSetsAndKeepsTheNextOneAcrossAStep) {
    const int32_t a = AddConfig("T_A", {"Cirr"});
    const int32_t b = AddConfig("T_B", {"Bare", "Missing", "Cirr"});
    UseDesc("Two", {a, b});
    BackGround background;
    background.Init();
    ASSERT_EQ(background.GetFixedSet().count, 1u) << "RANDOM";
    // Fills the current set from period 0 and the next set from period 1. The two pointers fetched
    // below stay tied to their sets, even after these have swapped roles.
    background.Refresh(0);
    CSkyObjectSet* current = background.GetCurrentSet();
    CSkyObjectSet* next = background.GetNextSet();
    ASSERT_EQ(current->count, 1u);
    ASSERT_EQ(next->count, 2u) << "a missing object is left out";
    EXPECT_EQ(current->config, BackGround::PeriodConfig(0));
    GSWeather& weather = GetWeatherService();
    const struct {
        float hour;
    } hours[] = {{0.0f}, {6.0f}, {9.0f}};
    std::vector<float> blends;
    for (const auto& h : hours) {
        weather.SetDayTime(CDayTime(h.hour, 0.0f, 0.0f), false);
        const float blend = weather.GetProgress();
        blends.push_back(blend);
        // With no time passed nothing turns, so only the fade is at work. The current set takes 1
        // - blend and the next set takes blend, so the two always add up to 1.
        background.Update(0.0f, 0.0f);
        EXPECT_NEAR(current->objects[0].colour[3], 1.0f - blend, 1e-6f) << h.hour;
        EXPECT_NEAR(next->objects[0].colour[3], blend, 1e-6f) << h.hour;
        EXPECT_EQ(next->objects[0].hierarchy->instance->colour[3],
                  static_cast<uint8_t>(blend * 255.0f + 0.5f)) << h.hour;
    }
    // Guards the loop above: with one constant blend its checks would pass without showing that
    // the fade follows the clock.
    EXPECT_GT(*std::max_element(blends.begin(), blends.end()), *std::min_element(blends.begin(), blends.end()))
        << "the hours give different blends";
    qvRenderInstanceNode* kept = next->objects[0].hierarchy;
    // The former next set becomes the current one with its nodes untouched, and the other set is
    // filled for the period after it. With two periods, the one after 1 is 0 again.
    background.Refresh(1);
    EXPECT_EQ(background.GetCurrentSet(), next) << "the sets are exchanged";
    EXPECT_EQ(background.GetCurrentSet()->objects[0].hierarchy, kept) << "the same instances";
    EXPECT_EQ(background.GetNextSet()->config, BackGround::PeriodConfig(0)) << "the last period wraps to the first";

    CSkyObjectSet* sets[3] = {};
    EXPECT_EQ(background.CollectSets(sets, 3), 3);
    // Two objects for period 1 ("Bare" and "Cirr", without the missing one) and one for period 0.
    // The sum does not depend on which of the two sets comes first; the fixed set is last in any
    // case.
    EXPECT_EQ(sets[0]->count + sets[1]->count, 3u);
    EXPECT_EQ(sets[2], &background.GetFixedSet());
    CSkyObjectSet* one[1] = {};
    // The result is the number of sets there are and not the number written, so a caller must
    // limit its loop to its own capacity.
    EXPECT_EQ(background.CollectSets(one, 1), 3) << "counted past the capacity, written below it";

    qvMathVec shift{2000.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec origin{};
    qvMathVec moved{2000.0f, 0.0f, 0.0f, 1.0f};
    background.OnOriginShift(&shift, &origin, &moved);
    // The current set now starts with "Bare", whose root stands at 0, so the shift alone gives
    // -2000.
    EXPECT_EQ(background.GetCurrentSet()->objects[0].currentPositions[kSkyPartRoot].x, -2000.0f);

    background.enabled = false;
    const float angle = background.GetCurrentSet()->objects[0].angles[kSkyPartRoot];
    background.Update(10.0f, 0.0f);
    EXPECT_EQ(background.GetCurrentSet()->objects[0].angles[kSkyPartRoot], angle) << "disabled: frozen";
    background.Exit();
    EXPECT_EQ(background.GetFixedSet().count, 0u);
    EXPECT_EQ(background.GetCurrentSet()->count, 0u);
}

// With a single period the step to the next one leads back to the same configuration. The test
// also shows that Init and Refresh still work when the background gets no listener slot.
TEST_F(SkyObjectSetTest, ALonePeriodCrossFadesWithItselfAndAFullListenerTableLeavesTheSetsWhereTheyAre) {
    const int32_t a = AddConfig("T_A", {"Cirr"});
    UseDesc("Lone", {a});
    CWorldOriginListenerTable& table = GetWorldOriginListeners();
    BackGround background;
    table.ClearSlots();
    std::vector<std::unique_ptr<OtherListener>> others;
    // One listener for each slot of the table, kept alive by `others` until the end of the test.
    for (int32_t i = 0; i < kWorldOriginListenerSlots; ++i) {
        others.push_back(std::make_unique<OtherListener>());
    }
    background.Init();
    for (CWorldOriginListener* slot : table.slots) {
        EXPECT_NE(slot, &background) << "not registered";
    }
    background.Refresh(0);
    EXPECT_EQ(background.GetCurrentSet()->config, background.GetNextSet()->config);
    // The sets need separate nodes even with an equal configuration, since each has its own alpha
    // in the cross-fade.
    EXPECT_NE(background.GetCurrentSet()->objects[0].hierarchy, background.GetNextSet()->objects[0].hierarchy)
        << "each set holds its own instances";
    // Done while the listeners still exist: `others` was declared after the background and is
    // destroyed before it.
    table.ClearSlots();
    background.Exit();
}

// The hierarchies a scene's list of this frame holds.
uint32_t FrameHierarchies(const qvRenderScene& scene) {
    return scene.listSet != nullptr ? scene.listSet->lists[kRenderListFrameHierarchies].count : 0;
}
bool Holds(const qvRenderScene& scene, const qvRenderInstanceNode* node) {
    return scene.listSet != nullptr && scene.listSet->lists[kRenderListFrameHierarchies].Find(node) != nullptr;
}

// Checks the two ends of the blend, where one set is fully opaque and the other fully transparent,
// together with the weight written into the dome's material.
TEST_F(SkyObjectSetTest, AtTheEndsOfAPeriodOneSetShowsAloneAndTheDomeWeighsItsFirstPictureOneLessB) {
    Sky().Unload();  // before the image it reads goes
    image = TestSkyBank(true);
    // Only the dome's bank is loaded now. It carries the sky hierarchies as well, so both period
    // sets are made from it.
    ASSERT_TRUE(Sky().LoadDomeImage(image.data(), static_cast<uint32_t>(image.size())));
    UseDesc("Two", {AddConfig("T_A", {"Cirr"}), AddConfig("T_B", {"Bare"})});
    BackGround background;
    background.Init();
    ASSERT_NE(background.dome, nullptr);
    ASSERT_NE(background.domeMaterial, nullptr);
    background.Enter();
    CSkyObjectSet* current = background.GetCurrentSet();
    CSkyObjectSet* next = background.GetNextSet();
    ASSERT_EQ(current->count, 1u);
    ASSERT_EQ(next->count, 1u);
    GSWeather& weather = GetWeatherService();
    const struct {
        // A double, because a float holding tens of thousands of seconds could not show the 0.0001
        // taken off below.
        double seconds;
        // The last moment before period 1 starts, as the start itself would already belong to the
        // new period. There the blend has to be exactly 1 while the period is still 0.
        float b;
    } cases[] = {{0.0, 0.0f}, {weather.GetPeriodStart(1).ToSeconds() - 1e-4, 1.0f}};
    for (const auto& c : cases) {
        weather.SetDayTime(CDayTime::OfSeconds(c.seconds), false);
        ASSERT_EQ(weather.GetPeriod(), 0);
        ASSERT_EQ(weather.GetProgress(), c.b);
        background.Update(0.0f, 0.0f);
        EXPECT_EQ(current->objects[0].colour[3], 1.0f - c.b) << "b " << c.b;
        EXPECT_EQ(next->objects[0].colour[3], c.b) << "b " << c.b;
        EXPECT_EQ(current->objects[0].hierarchy->instance->colour[3], c.b == 0.0f ? 255 : 0) << "b " << c.b;
        EXPECT_EQ(next->objects[0].hierarchy->instance->colour[3], c.b == 0.0f ? 0 : 255) << "b " << c.b;
        // The weight is read back from the material in the loaded bank, where Update has put it
        // for the dome to be drawn with.
        const qvRenderModel material = qvRenderModel::FromBank(Sky().DomeModel(), background.domeMaterial);
        const uint8_t* parameter = material.GetObject(0).ParameterData(0);
        ASSERT_NE(parameter, nullptr);
        float first = -1.0f;
        // Copied out byte by byte, since a byte pointer into a bank gives no promise of alignment
        // for a float. The first of the parameter's four floats is the weight.
        memcpy(&first, parameter, sizeof first);
        EXPECT_EQ(first, 1.0f - c.b) << "the dome's first picture weighs 1 - b";
    }
    background.Exit();
}

// Without a dome Init leaves both dome pointers null, and the sets are still built, turned and
// posted. The second half switches the background off and compares its state before and after.
TEST_F(SkyObjectSetTest, WithoutADomeTheObjectsAreStillMadeAndOnlyTheirPartsArePostedAndDisabledNothingMoves) {
    UseDesc("Two", {AddConfig("T_A", {"Bare", "Cirr"}), AddConfig("T_B", {"Rot5"})});
    BackGround background;
    background.Init();
    EXPECT_EQ(background.dome, nullptr) << "no dome bank";
    EXPECT_EQ(background.domeMaterial, nullptr);
    background.Enter();
    CSkyObjectSet& current = *background.GetCurrentSet();
    ASSERT_EQ(current.count, 2u) << "the objects come from the clouds bank all the same";
    background.Update(1.0f, 0.0f);

    qvRenderCamera camera;
    qvRenderScene far;
    qvRenderScene near;
    ASSERT_TRUE(far.Setup(&camera, nullptr, nullptr, 0, "FAR", 0, true, nullptr));
    ASSERT_TRUE(near.Setup(&camera, nullptr, nullptr, 0, "NEAR", 0, true, nullptr));
    // Hands near parts to the near scene and far parts to the far one. "Bare" has neither, so of
    // the two objects only "Cirr" adds one hierarchy to each list.
    BackGround::PostSet(current, &far, &near);
    EXPECT_EQ(FrameHierarchies(near), 1u) << "an object without parts posts nothing";
    EXPECT_EQ(FrameHierarchies(far), 1u);
    EXPECT_TRUE(Holds(near, current.objects[1].nearPart));
    EXPECT_TRUE(Holds(far, current.objects[1].farPart));
    current.objects[1].drawNear = false;
    // Either scene may be null, and its parts are then left out. The lists were not emptied since
    // the first call, so the counts to expect are still 1 and 1.
    BackGround::PostSet(current, nullptr, &near);
    EXPECT_EQ(FrameHierarchies(near), 1u) << "the near part not drawn";
    EXPECT_EQ(FrameHierarchies(far), 1u) << "no far list given";
    // Set back for the Draw below, which counts the near part of "Cirr" again.
    current.objects[1].drawNear = true;

    qvRenderScene& sky = *GetRenderService().Scene(kPassBack);
    ASSERT_TRUE(sky.Setup(&camera, nullptr, nullptr, 0, "BACK", 0, true, nullptr));
    background.Draw();
    // "Cirr" and "Rot5" give a near and a far part each, while "RANDOM" has only a far one: 2 + 2
    // + 1 = 5.
    EXPECT_EQ(FrameHierarchies(sky), 2u + 2u + 1u) << "both period sets' parts and the fixed set's far part";

    background.enabled = false;
    // Moved after the switch-off and before the copies, so a fade that still ran would have a new
    // hour to follow.
    GetWeatherService().SetDayTime(CDayTime(6.0f, 0.0f, 0.0f), false);
    // Copies by value, as the getters give access to the live sets and a pointer would show the
    // later state on both sides.
    const CSkyObjectSet before[2] = {*background.GetCurrentSet(), *background.GetNextSet()};
    const CSkyObjectSet fixedBefore = background.GetFixedSet();
    background.Update(10.0f, 0.0f);
    background.Draw();
    // The earlier Draw's five are still in the list, so an unchanged count means that this Draw
    // added none.
    EXPECT_EQ(FrameHierarchies(sky), 5u) << "disabled: nothing drawn";
    const CSkyObjectSet* after[2] = {background.GetCurrentSet(), background.GetNextSet()};
    for (int32_t k = 0; k < 2; ++k) {
        for (uint32_t i = 0; i < before[k].count; ++i) {
            // Compares the whole array of angles at once. "Cirr" and "Rot5" have parts that turn,
            // so ten seconds of rotation would change these bytes.
            EXPECT_EQ(memcmp(after[k]->objects[i].angles, before[k].objects[i].angles, sizeof before[k].objects[i].angles), 0)
                << "disabled: not turned, set " << k << " object " << i;
            EXPECT_EQ(after[k]->objects[i].colour[3], before[k].objects[i].colour[3]) << "disabled: not faded";
        }
    }
    EXPECT_EQ(memcmp(background.GetFixedSet().objects[0].angles, fixedBefore.objects[0].angles,
                     sizeof fixedBefore.objects[0].angles), 0);
    // This scene belongs to the render service and outlasts the test, but was set up with the
    // test's own camera, so it is taken down here.
    sky.Destroy();
    near.Destroy();
    far.Destroy();
    background.Exit();
}

// Calls the colour through the installed hook, which gets no background as an argument and has to
// find the current set by itself.
TEST_F(SkyObjectSetTest, TheTunedCloudColourGoesToEveryObjectOfTheCurrentSetAlone) {
    UseDesc("Two", {AddConfig("T_A", {"Cirr", "Bare"}), AddConfig("T_B", {"Rot5"})});
    BackGround background;
    background.Init();
    background.Refresh(0);
    const float nextRed = background.GetNextSet()->objects[0].colour[0];
    // Both tables of hooks are kept by value, so that they can be put back after the install.
    const CarHooks cars = GetCarHooks();
    const WorldEffectHooks world = GetWorldEffectHooks();
    InstallWorldEffectHooks();
    ASSERT_NE(GetWorldEffectHooks().setSkyObjectColour, nullptr);
    const float rgb[3] = {0.0f, 0.5f, 1.0f};
    GetWorldEffectHooks().setSkyObjectColour(rgb);
    // Put back before the checks below, so that an assertion ending the test there cannot leave
    // the hooks installed for later tests.
    SetCarHooks(cars);
    SetWorldEffectHooks(world);
    const CSkyObjectSet& current = *background.GetCurrentSet();
    ASSERT_EQ(current.count, 2u);
    for (uint32_t i = 0; i < current.count; ++i) {
        EXPECT_EQ(current.objects[i].colour[0], 0.0f) << i;
        EXPECT_EQ(current.objects[i].colour[2], 1.0f) << i;
        const qvRenderInstanceNode* node = current.objects[i].hierarchy;
        // The root and its descendants make descendants + 1 nodes, hence the <=. The colour has to
        // reach each of them, as each node's instance holds its own packed copy.
        for (int32_t n = 0; node != nullptr && n <= current.objects[i].hierarchy->descendants; ++n, node = node->next) {
            EXPECT_EQ(node->instance->colour[0], 0) << i << " node " << n;
            EXPECT_EQ(node->instance->colour[1], 128) << i << " node " << n;
            EXPECT_EQ(node->instance->colour[2], 255) << i << " node " << n;
        }
    }
    EXPECT_EQ(background.GetNextSet()->objects[0].colour[0], nextRed) << "the next set keeps its own";
    background.Exit();
}

// Three periods make the new next set differ from the one just left, which two periods could not
// show.
TEST_F(SkyObjectSetTest, AStepToTheNextPeriodKeepsTheFormerNextSetAndBuildsOnlyTheNewNextOne) {
    // The elements of a braced list are evaluated from left to right, so the configurations get
    // rising indices in the order written.
    UseDesc("Three", {AddConfig("T_A", {"Cirr"}), AddConfig("T_B", {"Rot5"}), AddConfig("T_C", {"Bare", "Bare"})});
    BackGround background;
    background.Init();
    background.Refresh(0);
    const qvRenderInstanceNode* kept = background.GetNextSet()->objects[0].hierarchy;
    const uint32_t nodes = Instances().nodesMade;
    background.Refresh(1);
    EXPECT_EQ(background.GetCurrentSet()->objects[0].hierarchy, kept) << "the same instances";
    EXPECT_EQ(background.GetCurrentSet()->config, BackGround::PeriodConfig(1));
    EXPECT_EQ(background.GetNextSet()->config, BackGround::PeriodConfig(2));
    EXPECT_EQ(background.GetNextSet()->count, 2u);
    // The old set gives back the 6 nodes of "Cirr" and the new one makes 2, one for each "Bare".
    // The 6 nodes of "Rot5" are in the total before and after.
    EXPECT_EQ(Instances().nodesMade, nodes - 6 + 2) << "the period-0 set freed, the period-2 set made, no other";
    background.Exit();
}

}  // namespace
