// The actors' display: a scenaric bank's key tables name the object banks its actors draw with; an
// actor's model is the object keyed by its name; its instances share the template's model, make their
// render instance on their first draw, place it at their matrix less the world origin and give it back
// when released; a hierarchy of the actor's name is drawn instead, each node under its parent. A sector's placed actors keep their scale and heading in the same record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "nullrender/NullRenderLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSysBytes.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "scenaric/Actor.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCPlacedInstances.h"
#include "scenaric/SCSpotContent.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SectorActors.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "worldbankwriter/SpotBankWriter.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

// The two actor keys find the templates in the bank. The models are not joined by these keys: an
// object or hierarchy belongs to an actor when its key is the hash of the actor's name.
constexpr uint64_t kPostKey = 0x2C00000000000001ull;
constexpr uint64_t kBareKey = 0x2C00000000000002ull;
constexpr uint64_t kModelsKey = 0x2C000000000000FFull;
// Off zero in x and z, so a draw that left out the subtraction would miss the expected numbers:
// world x 2100 has to come out as 100.
const qvMathVec kOrigin{2000.0f, 0.0f, -4000.0f, 1.0f};
// The origin source reads this on every call, so a test moves the world by assigning it. SetUp
// puts it back, which lets a test end with another value.
qvMathVec g_origin = kOrigin;

qvMathVec TestOrigin() { return g_origin; }
// Set once the scene is set up and cleared before it is destroyed, so the source never hands out a
// dead scene.
qvRenderScene* g_scene = nullptr;
qvRenderScene* TestScene() { return g_scene; }

// One triangle as a plain object, with neither template nor hierarchy, so an actor named "Post"
// takes the single-instance path. The positions are three floats a vertex with one colour each;
// the farthest vertex, (0, 3, 0), gives the radius of 3.
ByteBuffer PostModels() {
    MeshDesc mesh;
    mesh.positions = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f};
    mesh.colours = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
    ObjectDesc post;
    post.key = qvRenderHashName("Post");
    post.radius = 3.0f;
    post.meshes.push_back(mesh);
    ObjectBankWriter writer;
    writer.AddObject(post);
    return writer.Build();
}

// The record is a byte stream without field names, so the order of the appends is the format:
// entity fields, play mode, 16 zero bytes, then the skeleton word. The entity fields are encoded
// for a version, which has to be the one of the writer that takes the spec.
ScenaricObjectSpec ActorSpec(const char* name, uint64_t key, uint32_t version) {
    ScenaricObjectSpec spec;
    spec.name = name;
    spec.typeCode = kSCTypeActor;
    spec.key = key;
    spec.record = EncodeEntityFields(version);
    AppendU32(spec.record, 0);  // play mode
    spec.record.resize(spec.record.size() + 16, 0);  // no animation
    AppendU32(spec.record, 0);  // no skeleton
    return spec;
}

// Sets up a null renderer, a scene and the two global sources for each test. The bank list and the
// sources outlive a test, so SetUp and TearDown both clear the list, and TearDown unhooks the
// sources.
class ActorDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSCBankList().Clear();
        // Held in an optional so that TearDown can end the renderer at a chosen point, after the
        // bank and the scene, instead of leaving it to the order of the members.
        render.emplace();
        ASSERT_TRUE(render->ready);
        g_origin = kOrigin;
        CActorDisplay::SetOriginSource(&TestOrigin);
        // A failed ASSERT here skips the test body but not TearDown, which therefore has to cope
        // with a scene that was never set up.
        ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));
        g_scene = &scene;
        MngActor::SetWorldSceneSource(&TestScene);
    }
    void TearDown() override {
        // The bank goes first, while the renderer is still up: its model instances hold hierarchy
        // nodes that return to the renderer's pools at the unload.
        bank.Unload();
        GetSCBankList().Clear();
        CActorDisplay::SetOriginSource(nullptr);
        MngActor::SetWorldSceneSource(nullptr);
        g_scene = nullptr;
        scene.Destroy();
        render.reset();
    }
    // The bank: the actors "Post" (which has a model) and "Bare" (which has none), and the models' bank.
    void LoadBank(ScenaricBankWriter& writer) {
        // Object banks have to be in the writer before this helper is called, because it builds
        // the image straight after adding the two actors.
        writer.Add(ActorSpec("Post", kPostKey, writer.version));
        writer.Add(ActorSpec("Bare", kBareKey, writer.version));
        ASSERT_TRUE(writer.Build(image));
        // A failed ASSERT ends this helper and not the test that called it, so a test still has to
        // check what it finds in the bank.
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        // The list stores the address of the fixture's bank. InstallActors in the placed-actor
        // test is given a key and no bank, so the template has to be reachable from here.
        ASSERT_GE(GetSCBankList().Add(&bank), 0);
    }
    void LoadBankWithModels() {
        ScenaricBankWriter writer;
        writer.AddObjectBank(ScenaricObjectBankSpec{kModelsKey, PostModels()});
        LoadBank(writer);
    }
    // Looks the instance up by address in the scene's list for this frame; null counts as not
    // drawn. Hierarchies go to a list of their own, which this does not search.
    bool InFrame(const qvRenderInstance* instance) {
        return instance != nullptr &&
               scene.listSet->lists[kRenderListFrameInstances].Find(const_cast<qvRenderInstance*>(instance)) != nullptr;
    }

    std::optional<NullRenderLibrary> render;
    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    qvRenderScene scene;
    // Declared before the bank and so destroyed after it: the bytes a bank was loaded from outlast
    // the bank.
    ByteBuffer image;
    SCBank bank;
};

TEST_F(ActorDisplayTest, AnActorsModelIsTheObjectOfItsBanksObjectBanksKeyedByItsName) {
    LoadBankWithModels();
    // Counts installed object banks, not objects.
    EXPECT_EQ(bank.GetModels().GetInstalledCount(), 1);
    // The dynamic casts also check that the bank built an Actor from the type code; another entity
    // type would give null here.
    auto* post = dynamic_cast<Actor*>(bank.FindItem(kPostKey));
    auto* bare = dynamic_cast<Actor*>(bank.FindItem(kBareKey));
    ASSERT_NE(post, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(post->display.HasModel());
    EXPECT_EQ(post->display.model, bank.GetModels().FindObject(qvRenderHashName("Post")));
    EXPECT_FALSE(bare->display.HasModel()) << "no object of its name";
    EXPECT_EQ(post->GetActorRecord(), &post->display);
}

TEST_F(ActorDisplayTest, AnInstanceDrawsItsTemplatesModelAtItsMatrixLessTheOriginAndGivesItBack) {
    LoadBankWithModels();
    Entity* templ = bank.FindItem(kPostKey);
    ASSERT_NE(templ, nullptr);
    // Taken after the load and before the actor exists, so the later differences count this
    // actor's instance alone.
    const uint32_t inUse = qvRenderGetPools().instances.InUse();
    MngActor actors;
    auto* post = static_cast<Actor*>(actors.CreateObject(templ, nullptr));
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->display.model, static_cast<Actor*>(templ)->display.model);
    EXPECT_EQ(post->display.instance, nullptr) << "made on the first draw";
    // No turn and unit scale, so the drawn position is a plain subtraction: (2100 - 2000, 30 - 0,
    // -3950 + 4000) gives (100, 30, 50).
    qvMathMatrix m{};
    m[0] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    m[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    m[2] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    m[3] = qvMathVec{2100.0f, 30.0f, -3950.0f, 1.0f};
    post->SetMatrix(m, true);

    actors.Draw(&scene);
    ASSERT_NE(post->display.instance, nullptr);
    EXPECT_TRUE(InFrame(post->display.instance));
    EXPECT_EQ(qvRenderGetPools().instances.InUse(), inUse + 1);
    const qvMathVec& at = post->display.instance->matrix[3];
    EXPECT_FLOAT_EQ(at.x, 100.0f);
    EXPECT_FLOAT_EQ(at.y, 30.0f);
    EXPECT_FLOAT_EQ(at.z, 50.0f);
    // The world origin moves: the next draw places the instance from the new one.
    g_origin = qvMathVec{4000.0f, 0.0f, -4000.0f, 1.0f};
    actors.Draw(&scene);
    // 2100 - 4000. SetMatrix was not called again, so the actor has to keep its world matrix and
    // subtract the origin anew at each draw; keeping the difference would still give 100.
    EXPECT_FLOAT_EQ(post->display.instance->matrix[3].x, -1900.0f);
    g_origin = kOrigin;

    // An origin-relative matrix is taken as it stands, from the next draw on.
    m[3] = qvMathVec{5.0f, 6.0f, 7.0f, 1.0f};
    // The second argument tells a world matrix (true) from one already relative to the origin
    // (false). Subtracting here as well would give x = 5 - 2000 = -1995.
    post->SetMatrix(m, false);
    actors.Draw(&scene);
    EXPECT_FLOAT_EQ(post->display.instance->matrix[3].x, 5.0f);
    EXPECT_FLOAT_EQ(post->display.instance->matrix[3].z, 7.0f);

    // Hidden, it is not drawn; the instance stays for when it shows again.
    post->flags &= ~kSCEntityVisible;
    // Draw answers for the visible flag, not for whether a model was submitted: an actor without a
    // model answers true.
    EXPECT_FALSE(post->Draw(&scene));
    post->flags |= kSCEntityVisible;
    EXPECT_TRUE(post->Draw(&scene));

    actors.DestroyObject(post);
    EXPECT_EQ(qvRenderGetPools().instances.InUse(), inUse) << "the instance goes back with the actor";
}

// "Post" as a hierarchy: the post's object at its root and a lamp 2 units above it, each with its
// template.
ByteBuffer PostHierarchyModels() {
    ObjectBankWriter writer;
    HierarchyDesc hierarchy;
    // The hierarchy alone carries the actor's name; its objects are keyed "PostBody" and "Lamp". A
    // lookup of an object called "Post" in this bank therefore finds nothing.
    hierarchy.key = qvRenderHashName("Post");
    for (const char* name : {"PostBody", "Lamp"}) {
        MeshDesc mesh;
        mesh.positions = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        mesh.colours = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
        ObjectDesc object;
        object.key = qvRenderHashName(name);
        object.radius = 1.0f;
        object.meshes.push_back(mesh);
        writer.AddTemplatedObject(object);
        HierarchyElementDesc element{0, object.key, 0};
        // The list is empty on the first pass only, which makes "PostBody" the root with one
        // descendant, the lamp that follows. The lamp keeps the count of 0 and gets the offset.
        if (hierarchy.elements.empty()) {
            element.descendants = 1;
        } else {
            element.matrix[13] = 2.0f;  // the translation's y
        }
        hierarchy.elements.push_back(element);
    }
    writer.AddHierarchy(hierarchy);
    return writer.Build();
}

TEST_F(ActorDisplayTest, ABankHoldingAHierarchyOfTheActorsNameDrawsItNodeByNodeAtTheActorsMatrix) {
    ScenaricBankWriter writer;
    writer.AddObjectBank(ScenaricObjectBankSpec{kModelsKey, PostHierarchyModels()});
    LoadBank(writer);
    Entity* templ = bank.FindItem(kPostKey);
    ASSERT_NE(templ, nullptr);
    const CActorDisplay& model = static_cast<Actor*>(templ)->display;
    EXPECT_TRUE(model.HasModel());
    EXPECT_EQ(model.hierarchyKey, qvRenderHashName("Post"));
    EXPECT_EQ(model.model, nullptr) << "the hierarchy is drawn instead of an object";

    // Nodes and instances are counted apart, since a drawn hierarchy takes from both pools and has
    // to give back to both.
    const uint32_t nodesInUse = qvRenderGetPools().hierarchyNodes.InUse();
    const uint32_t instancesInUse = qvRenderGetPools().instances.InUse();
    MngActor actors;
    auto* post = static_cast<Actor*>(actors.CreateObject(templ, nullptr));
    ASSERT_NE(post, nullptr);
    qvMathMatrix m{};
    m[0] = qvMathVec{0.0f, 0.0f, -1.0f, 0.0f};  // a quarter turn about y
    m[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    m[2] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    m[3] = qvMathVec{2100.0f, 30.0f, -3950.0f, 1.0f};
    post->SetMatrix(m, true);
    actors.Draw(&scene);

    qvRenderInstanceNode* root = post->display.root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(post->display.instance, nullptr);
    // The root alone is looked up in the list; the lamp is reached from it through next.
    EXPECT_NE(scene.listSet->lists[kRenderListFrameHierarchies].Find(root), nullptr);
    EXPECT_EQ(qvRenderGetPools().hierarchyNodes.InUse(), nodesInUse + 2);
    ASSERT_NE(root->next, nullptr);
    const qvMathMatrix& body = root->instance->matrix;
    const qvMathMatrix& lamp = root->next->instance->matrix;
    EXPECT_FLOAT_EQ(body[3].x, 100.0f);
    EXPECT_FLOAT_EQ(body[3].y, 30.0f);
    EXPECT_FLOAT_EQ(body[3].z, 50.0f);
    EXPECT_FLOAT_EQ(body[0].z, -1.0f) << "the actor's turn";
    EXPECT_FLOAT_EQ(lamp[3].x, 100.0f);
    // 30 + 2. The offset lies along y, the axis of the turn, so the quarter turn leaves the lamp
    // straight above the root and its x and z equal the body's.
    EXPECT_FLOAT_EQ(lamp[3].y, 32.0f) << "its own offset from the root";
    EXPECT_FLOAT_EQ(lamp[3].z, 50.0f);
    // The lamp's own matrix has no turn, so this value can only come from its parent.
    EXPECT_FLOAT_EQ(lamp[0].z, -1.0f);

    actors.DestroyObject(post);
    EXPECT_EQ(qvRenderGetPools().hierarchyNodes.InUse(), nodesInUse) << "the nodes go back with the actor";
    EXPECT_EQ(qvRenderGetPools().instances.InUse(), instancesInUse);
}

TEST_F(ActorDisplayTest, AnActorWithoutAModelDrawsNothingButStillAnswersAsDrawn) {
    LoadBankWithModels();
    MngActor actors;
    auto* bare = static_cast<Actor*>(actors.CreateObject(bank.FindItem(kBareKey), nullptr));
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->Draw(&scene));
    EXPECT_EQ(bare->display.instance, nullptr);
    // Submit reports whether something went to the scene, which Draw's answer does not tell.
    EXPECT_FALSE(bare->display.Submit(&scene));
}

TEST_F(ActorDisplayTest, KeyTablesThatNameNoUsableObjectBankInstallNone) {
    struct Case {
        const char* what;
        // 3 stands for the index the writer itself writes and leaves the image untouched; another
        // value is patched in after the build.
        uint32_t entryIndex;  // of the object bank in the key tables
        bool goodImage;
    };
    const Case cases[] = {
        {"an index past the archive", 40, true},
        {"an index naming the header entry", 0, true},
        {"an image the renderer refuses", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScenaricBankWriter writer;
        // The bad image is 64 equal bytes. It sits at a valid index, so the bank finds the entry
        // and the refusal has to come from installing it.
        ByteBuffer models = c.goodImage ? PostModels() : ByteBuffer(64, 0xAB);
        writer.AddObjectBank(ScenaricObjectBankSpec{kModelsKey, models});
        writer.Add(ActorSpec("Post", kPostKey, writer.version));
        ASSERT_TRUE(writer.Build(image));
        // The writer names entry 3: point the table elsewhere where asked.
        if (c.entryIndex != 3) {
            const uint8_t three[4] = {3, 0, 0, 0};
            const uint8_t magic[4] = {0xDE, 0xC0, 0x58, 0x8A};
            auto block = std::search(image.begin(), image.end(), magic, magic + 4);
            ASSERT_NE(block, image.end());
            // The search goes byte by byte from the start of the block and takes the first
            // little-endian 3 as the entry index. A change to the block's layout that puts those
            // four bytes earlier would patch the wrong field.
            auto value = std::search(block, image.end(), three, three + 4);
            ASSERT_NE(value, image.end());
            qvSysWriteLE32(&*value, c.entryIndex);
        }
        // An unusable object bank costs the actors their models but does not fail the load, so the
        // actor below is still found.
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr))
            << "the bank itself loads";
        EXPECT_EQ(bank.GetModels().GetInstalledCount(), 0);
        auto* post = dynamic_cast<Actor*>(bank.FindItem(kPostKey));
        ASSERT_NE(post, nullptr);
        EXPECT_FALSE(post->display.HasModel());
        // The same bank and image serve each case, so the bank is emptied before the next build
        // overwrites the bytes.
        bank.Unload();
    }
}

TEST_F(ActorDisplayTest, KeyTablesRunningPastTheirEntryRefuseTheBankAndAnotherMagicIsSkipped) {
    ScenaricBankWriter writer;
    writer.AddObjectBank(ScenaricObjectBankSpec{kModelsKey, PostModels()});
    writer.Add(ActorSpec("Post", kPostKey, writer.version));
    ASSERT_TRUE(writer.Build(image));
    const uint8_t magic[4] = {0xDE, 0xC0, 0x58, 0x8A};
    const auto block = std::search(image.begin(), image.end(), magic, magic + 4);
    ASSERT_NE(block, image.end());
    // The object banks' count (the fourth table, after three empty ones) made huge.
    ByteBuffer huge = image;
    // Eight bytes come before the tables, then the counts of the three empty tables at four bytes
    // each, which puts the fourth count at 8 + 12 = 20 from the magic. A count of 0x10000000
    // cannot fit in the entry.
    qvSysWriteLE32(&huge[static_cast<size_t>(block - image.begin()) + 8 + 12], 0x10000000u);
    EXPECT_FALSE(bank.LoadFromMemory(huge.data(), static_cast<uint32_t>(huge.size()), 0, nullptr));
    // A refused load leaves the bank empty, which is why the next load below needs no Unload
    // first.
    EXPECT_EQ(bank.state, kSCBankEmpty);
    EXPECT_EQ(bank.GetModels().GetInstalledCount(), 0);
    // Another magic: the block is skipped whole, the objects load without models.
    ByteBuffer other = image;
    // Changing one byte of the magic, in a fresh copy, leaves the tables well formed; the missing
    // models are then due to the magic alone.
    other[static_cast<size_t>(block - image.begin())] = 0xDF;
    ASSERT_TRUE(bank.LoadFromMemory(other.data(), static_cast<uint32_t>(other.size()), 0, nullptr));
    EXPECT_EQ(bank.GetModels().GetInstalledCount(), 0);
    EXPECT_NE(bank.FindItem(kPostKey), nullptr);
    bank.Unload();
}

TEST_F(ActorDisplayTest, APlacedActorKeepsItsScaleAndHeadingInItsDisplayRecord) {
    LoadBankWithModels();
    PlacementInstanceSpec at;
    at.x = 10.0f;
    at.z = 20.0f;
    at.scaleX = 2.0f;
    at.scaleY = 2.0f;
    at.scaleZ = 2.0f;
    at.angleY = 1.5f;
    at.cell = 4;
    PlacementGroupSpec entry;
    entry.key = kPostKey;
    entry.instances = {at};
    const ByteBuffer block = BuildPlacementImage({entry}, 0.0f, 10.0f);
    SectorActors actors;
    // The sector origin passed here equals the world origin, so the two cancel when drawn: 2000 +
    // 10 - 2000 gives the placement's own x of 10.
    ASSERT_EQ(actors.InstallActors(block.data(), static_cast<uint32_t>(block.size()), kOrigin), 1);
    auto* placed = dynamic_cast<Actor*>(actors.GetPlaced().objects[0]);
    ASSERT_NE(placed, nullptr);
    EXPECT_NEAR(placed->display.scale, 2.0f, 1e-3f);
    EXPECT_NEAR(placed->display.heading, 1.5f, 1e-3f);
    // No scene is passed, so it comes from the world scene source hooked up in SetUp.
    actors.Draw();
    ASSERT_NE(placed->display.instance, nullptr);
    EXPECT_NEAR(placed->display.instance->matrix[3].x, 10.0f, 0.02f) << "at the sector origin, less the world's";
    EXPECT_NEAR(placed->display.instance->matrix[3].z, 20.0f, 0.02f);
    actors.Exit();
}

}  // namespace

namespace {

// A kiosk model with its template and its one-element hierarchy, placed by the hierarchy at (1, 2, 3).
ByteBuffer KioskModels() {
    MeshDesc mesh;
    mesh.positions = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f};
    mesh.colours = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    ObjectDesc kiosk;
    // The object, its template and the hierarchy share this one key, so the name "Kio" leads to
    // the hierarchy and its single element leads on to the object.
    kiosk.key = qvRenderHashName("Kio");
    kiosk.radius = 3.0f;
    kiosk.meshes.push_back(mesh);
    ObjectBankWriter writer;
    writer.AddTemplatedObject(kiosk);
    writer.AddHierarchy(
        HierarchyDesc{kiosk.key, {HierarchyElementDesc{0, kiosk.key, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}}});
    return writer.Build();
}

}  // namespace

TEST_F(ActorDisplayTest, ModelInstancesTakeTheirModelsHierarchyUnderTheWorldOrigin) {
    const uint32_t nodesBefore = qvRenderGetPools().hierarchyNodes.InUse();
    ScenaricBankWriter writer;
    writer.version = 17;
    const ByteBuffer models = KioskModels();
    ASSERT_FALSE(models.empty());
    writer.AddObjectBank(ScenaricObjectBankSpec{kModelsKey, models});
    writer.AddModelInstance({"Kio", 0x31, 0});   // a three-character name
    writer.AddModelInstance({"Shed", 0x32, 0});  // a model the bank lacks
    ASSERT_TRUE(writer.Build(image));
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    // Both records are kept, including the one whose model is not in the bank; it just has no
    // hierarchy.
    ASSERT_EQ(bank.GetModelInstanceCount(), 2);

    SCModelInstance* kiosk = bank.GetModelInstance(0);
    ASSERT_NE(kiosk->hierarchy, nullptr);
    ASSERT_NE(kiosk->hierarchy->instance, nullptr);
    EXPECT_EQ(kiosk->matrix[3].x, 1.0f) << "the record takes its root's matrix";
    EXPECT_EQ(kiosk->matrix[3].z, 3.0f);
    const qvMathMatrix& drawn = kiosk->hierarchy->instance->matrix;
    // Already placed by the load, without a draw: x is 1 - 2000 = -1999 and z is 3 + 4000 = 4003,
    // while the record keeps the world position.
    EXPECT_FLOAT_EQ(drawn[3].x, 1.0f - kOrigin.x) << "placed less the world origin";
    EXPECT_FLOAT_EQ(drawn[3].y, 2.0f - kOrigin.y);
    EXPECT_FLOAT_EQ(drawn[3].z, 3.0f - kOrigin.z);
    EXPECT_EQ(qvRenderGetPools().hierarchyNodes.InUse(), nodesBefore + 1);

    SCModelInstance* shed = bank.GetModelInstance(1);
    EXPECT_EQ(shed->hierarchy, nullptr) << "no model, no hierarchy";
    // Place and Free both have to accept a record without a hierarchy and leave it as it is.
    shed->Place(kOrigin);  // nothing to place
    shed->Free(*bank.GetModels().GetInstanceSet());
    EXPECT_EQ(shed->hierarchy, nullptr);

    g_origin = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    kiosk->matrix[3].x = 50.0f;
    // Writing the record's matrix does not move the drawn hierarchy; Place carries it over, less
    // the origin it is given.
    kiosk->Place(g_origin);
    EXPECT_FLOAT_EQ(kiosk->hierarchy->instance->matrix[3].x, 50.0f);

    bank.Unload();
    EXPECT_EQ(qvRenderGetPools().hierarchyNodes.InUse(), nodesBefore) << "the hierarchy went back at the unload";
}

// A spot's content places its bank's model instances at the spot (the record's matrix becomes the
// placement), less the world origin, follows the origin and puts them into the scene each frame.
TEST_F(ActorDisplayTest, ASpotsModelInstancesStandAtTheSpotAndAreDrawnWithIt) {
    const uint32_t nodesBefore = qvRenderGetPools().hierarchyNodes.InUse();
    ScenaricBankWriter writer;
    writer.AddObjectBank(ScenaricObjectBankSpec{kModelsKey, KioskModels()});
    writer.Add(ActorSpec("Post", kPostKey, writer.version));  // a content has objects
    writer.AddModelInstance({"Kio", 0x31, 0});
    SpotBankSpec spec;
    // The entries are taken singly instead of as a finished scenaric image, because the spot bank
    // wraps the same entries in its own container. Their data is moved out, so they are spent
    // afterwards.
    for (ScenaricEntrySpec& e : writer.BuildEntries()) {
        spec.content.push_back({e.kind, e.type, e.name, std::move(e.data)});
    }
    ByteBuffer spotImage;
    ASSERT_TRUE(BuildSpotContentBank(spec, spotImage));
    {
        std::unique_ptr<SCSpotContent> content =
            SCSpotContent::Create(spotImage.data(), static_cast<uint32_t>(spotImage.size()));
        ASSERT_NE(content, nullptr);
        qvMathMatrix at;
        qvMathMatrixFromEuler(at, "XYZ", 0.0f, 1.5707964f, 0.0f);
        // Set after the Euler call, so the translation does not depend on what that call leaves in
        // the last row.
        at[3] = qvMathVec{2100.0f, 5.0f, -3800.0f, 1.0f};
        content->Place(at);
        const SCModelInstance* kiosk = content->GetBank().GetModelInstance(0);
        ASSERT_NE(kiosk, nullptr);
        ASSERT_NE(kiosk->hierarchy, nullptr);
        // i / 4 is the row and i % 4 the column, so 13 is row 3, column 1, the y of the position.
        // It has to be 5: the model's own offset of (1, 2, 3) is replaced, not added, or it would
        // be 7.
        for (int32_t i = 0; i < 16; ++i) {
            EXPECT_FLOAT_EQ(kiosk->matrix[i / 4][i % 4], at[i / 4][i % 4]) << "the record takes the placement, " << i;
        }
        const qvMathMatrix& drawn = kiosk->hierarchy->instance->matrix;
        EXPECT_FLOAT_EQ(drawn[3].x, 100.0f) << "less the world origin";
        EXPECT_FLOAT_EQ(drawn[3].z, 200.0f);
        EXPECT_FLOAT_EQ(drawn[2].x, at[2].x) << "turned as the spot";

        g_origin = qvMathVec{2050.0f, 0.0f, -3850.0f, 1.0f};
        // These instances are placed once and not at each draw, so a moved origin reaches them
        // through this call. The reference taken above sees the new numbers because the matrix is
        // rewritten in place: 2100 - 2050 and -3800 + 3850 both give 50.
        content->OnOriginShift();
        EXPECT_FLOAT_EQ(drawn[3].x, 50.0f) << "the origin moved";
        EXPECT_FLOAT_EQ(drawn[3].z, 50.0f);

        // The result is the number of instances put into the scene; without a scene it is 0.
        EXPECT_EQ(content->DrawModelInstances(nullptr), 0);
        EXPECT_EQ(content->DrawModelInstances(&scene), 1);
        EXPECT_NE(scene.listSet->lists[kRenderListFrameHierarchies].Find(kiosk->hierarchy), nullptr)
            << "drawn this frame";
    }
    // Counted after the inner block has closed, because the content gives its nodes back when it
    // is destroyed.
    EXPECT_EQ(qvRenderGetPools().hierarchyNodes.InUse(), nodesBefore) << "the hierarchy went with the content";
}
