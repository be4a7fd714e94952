// Render lists on the null device: grouping by material and geometry, the depth-sorted and post-order
// modes, the list order, the refusals of empty pools and the caches that last one frame. The draws are
// read back from the device's record: each carries its world matrix in registers 0..3 (view and
// projection are identities here), transposed, so that register i, lane 3 is the translation's lane i.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "SceneFixture.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHook.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderObjectList.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderSceneList.h"

namespace {

// These numbers are the identifiers in kTable and the values MaterialOfList writes into a
// material; the three must change together.
constexpr uint32_t kGrouped = 0;
constexpr uint32_t kNearFirst = 1;
constexpr uint32_t kFarFirst = 2;
constexpr uint32_t kPostOrder = 3;

// The configuration keeps a pointer to this table, so it has static storage and outlives every
// test.
const qvRenderListDescriptor kTable[] = {
    {0, "GROUPED", 0, 0},
    {1, "NEAR", kRenderListSortNearFirst, 0},
    {2, "FAR", kRenderListSortFarFirst, 0},
    {3, "POSTED", kRenderListPostOrder, 0},
};

using Material = std::array<uint8_t, kRenderMaterialSettingsSize>;

// Builds a settings block that names its list in the first byte. The identifier is a 16-bit
// little-endian field whose high byte stays zero, so this serves identifiers up to 255. Zeroing
// the rest also leaves the sort record cache at 0, its value between frames.
Material MaterialOfList(uint16_t list, uint32_t flags = 0) {
    Material m{};
    m[0] = static_cast<uint8_t>(list);
    qvSysWriteLE32(m.data() + kRenderMaterialFlags, flags);
    return m;
}

// Materials in the order they were applied. It is a global because the recorder installed in SetUp
// is a lambda without captures; SetUp empties it for each test.
std::vector<const uint8_t*> g_applied;

// Starts the library with four lists, loads two quads and replaces the applying of materials with
// a recorder. A test posts instances made by At, calls Draw and compares the translations that
// come back, so a position doubles as the identity of a post.
class RenderListTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        // The list settings must be in place before Start, which sizes the pools from them. The
        // operations and transforms below are set after it, on the started renderer.
        qvRenderListConfig& lists = qvRenderGetLibrary().config.renderLists;
        lists.listCount = 4;
        lists.descriptors = kTable;
        lists.instancePool = instancePool;
        ASSERT_EQ(Start(), QV_RENDER_READY);
        // Held in a member so that the image bytes stay alive for as long as the bank loaded from
        // them.
        image = std::make_unique<ResImageBuffer>(BuildGeometryImage({QuadMesh(1.0f, 0xFFFFFFFF), QuadMesh(2.0f, 0)}));
        ASSERT_TRUE(qvRenderResource::LoadGeometry(bank, image->Data(), image->Size()));
        // Steps over the outer chunk's header to the first mesh chunk. A chunk's size counts its
        // own header, so first plus that size is the second chunk, and one header further on is
        // its content.
        uint8_t* first = bank.geometry + kRenderChunkHeaderSize;
        geometry[0] = first + kRenderChunkHeaderSize;
        geometry[1] = first + qvSysReadLE32(first + kRenderChunkSize) + kRenderChunkHeaderSize;
        g_applied.clear();
        Renderer().ops.applyMaterial = [](const uint8_t* material) {
            g_applied.push_back(material);
            // True lets the draws of the material go ahead; a recorder that answered false would
            // suppress them.
            return true;
        };
        qvMathMatrix identity;
        qvMathMat44Identity(identity);
        Renderer().transforms.SetView(identity);
        Renderer().transforms.SetProjection(identity);
        // The draw state has a view of its own beside the renderer's transforms, so both are set
        // to the identity. View depth is then simply an instance's z.
        qvRenderGetDrawState().view = identity;
    }
    void TearDown() override {
        // The bank is unloaded while the library is still up, before the base fixture takes it
        // down.
        bank.Unload();
        RenderNullTest::TearDown();
    }

    // Makes an instance at a position and answers a pointer that lasts as long as the fixture. The
    // deque matters: adding at its end does not move the elements already there, whereas a vector
    // could reallocate and leave earlier posts with dangling pointers.
    qvRenderInstance* At(float x, float y, float z) {
        instances.emplace_back();
        qvRenderInstance& instance = instances.back();
        instance.Init();
        instance.matrix[3] = qvMathVec{x, y, z, 1.0f};
        return &instance;
    }

    // Draws the lists inside a begun scene; answers the translations of the draws, in draw order.
    std::vector<qvMathVec> Draw() {
        // Draws of an earlier call are dropped first, so the answer covers this call alone and a
        // test may draw several times.
        Null().draws.clear();
        Renderer().CheckDevice();
        DrawRenderLists();
        Renderer().EndScene(false);
        std::vector<qvMathVec> order;
        for (const GfxNullDraw& draw : Null().draws) {
            order.push_back(qvMathVec{draw.worldViewProj[0][3], draw.worldViewProj[1][3], draw.worldViewProj[2][3], 1});
        }
        return order;
    }

    // Small, so that a test can use it up with a few posts. SetUp reads it, so a derived fixture
    // has to change it in its constructor.
    uint32_t instancePool = 8;
    std::unique_ptr<ResImageBuffer> image;
    qvRenderGeometryBank bank;
    uint8_t* geometry[2] = {};
    std::deque<qvRenderInstance> instances;
    const qvMathVec origin{0, 0, 0, 1};
};

TEST_F(RenderListTest, PostsOfOneMaterialAndGeometryShareTheirEntries) {
    Material material = MaterialOfList(kGrouped);
    ASSERT_TRUE(PostInstance(material.data(), At(1, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr));
    ASSERT_TRUE(PostInstance(material.data(), At(2, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr));
    ASSERT_TRUE(PostInstance(material.data(), At(3, 0, 0), geometry[1], kRenderGeometryPlain, origin, nullptr));
    // The first two posts share material and geometry and so add only an instance each; the third
    // brings a second geometry entry under the same material. That gives 1 section, 1 material, 2
    // geometries and 3 instances.
    const qvRenderListUse use = qvRenderListsInUse();
    EXPECT_EQ(use.sections, 1u);
    EXPECT_EQ(use.materials, 1u);
    EXPECT_EQ(use.geometries, 2u);
    EXPECT_EQ(use.instances, 3u);
    const std::vector<qvMathVec> order = Draw();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].x, 1.0f);
    EXPECT_EQ(order[1].x, 2.0f);
    EXPECT_EQ(order[2].x, 3.0f);
    EXPECT_EQ(g_applied.size(), 1u) << "the material is applied once for all its draws";
    const qvRenderListUse after = qvRenderListsInUse();
    // The counts are unsigned, so one sum of zero shows that all four kinds of entry went back to
    // their pools.
    EXPECT_EQ(after.sections + after.materials + after.geometries + after.instances, 0u);
    // The cache words in the material and the geometry belong to entries of one frame. Left set,
    // they would lead a later post to an entry that has already been given back.
    EXPECT_EQ(qvSysReadLE32(material.data() + kRenderSortRecordCache), 0u) << "the frame's cache is forgotten";
    EXPECT_EQ(qvSysReadLE32(geometry[0], kPrimGeometryEntry), 0u);
    EXPECT_EQ(qvSysReadLE32(geometry[0], kPrimMaterialEntry), 0u);
}

TEST_F(RenderListTest, SortedListsOrderByViewDepthAndKeepPostOrderAmongEquals) {
    struct Case {
        uint32_t list;
        std::vector<float> depths;  // view z of the posts
        std::vector<float> drawn;   // in draw order
    };
    const Case cases[] = {
        {kNearFirst, {5, 2, 5}, {2, 5, 5}},
        {kFarFirst, {1, 3, 2}, {3, 2, 1}},
        {kPostOrder, {5, 2, 5}, {5, 2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        Material material = MaterialOfList(static_cast<uint16_t>(c.list));
        for (size_t i = 0; i < c.depths.size(); ++i) {
            // The x coordinate carries the index of the post, which tells posts of equal depth
            // apart.
            ASSERT_TRUE(PostInstance(material.data(), At(static_cast<float>(i), 0, c.depths[i]), geometry[0],
                                     kRenderGeometryPlain, origin, nullptr));
        }
        // Sorted and post-order lists cannot merge posts of one material, since another draw may
        // have to come between them. The count is 3 in each case because the previous Draw emptied
        // the lists.
        EXPECT_EQ(qvRenderListsInUse().materials, 3u) << "every post its own material entry";
        const std::vector<qvMathVec> order = Draw();
        ASSERT_EQ(order.size(), c.drawn.size());
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(order[i].z, c.drawn[i]) << "draw " << i;
        }
        // Depths 5, 2, 5 at x 0, 1, 2 must be drawn as x 1, 0, 2: the nearest first, then the two
        // fives in the order they were posted.
        if (c.list == kNearFirst) {
            EXPECT_EQ(order[1].x, 0.0f) << "of two equal keys the first posted comes first";
            EXPECT_EQ(order[2].x, 2.0f);
        }
    }
}

// Frames of many posts into both sorted lists, with few distinct depths (many ties), some depths that
// are not numbers and some geometry posted without a depth, drawn in the order that inserting each post
// before the first entry with a greater key gives.
class RenderListOrderTest : public RenderListTest {
protected:
    // A round makes 80 posts, far more than the 8 entries of the base fixture.
    RenderListOrderTest() { instancePool = 256; }
};

TEST_F(RenderListOrderTest, SortedListsKeepTheOrderOfInsertingEachPostAfterItsEquals) {
    struct Entry {
        float key;
        float id;
    };
    struct Round {
        const char* name;
        uint32_t notNumberEvery;  // 0: never
        uint32_t geometryEvery;   // posts of geometry without a depth; 0: never
    };
    const Round rounds[] = {{"depths only", 0, 0}, {"depths that are not numbers", 7, 0},
                            {"geometry without a depth", 0, 9}, {"both", 5, 11}, {"depths only again", 0, 0}};
    // A fixed seed gives the same sequence on every run, so a failure can be repeated. The
    // generator discards its low 8 bits because the low bits of such a sequence repeat after short
    // periods.
    uint32_t x = 77;
    auto draw = [&x](uint32_t below) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % below;
    };
    // A deque again, because the posts point into it while it grows. It is cleared only after
    // Draw, when the lists have let go of the materials.
    std::deque<Material> materials;
    qvMathMatrix matrix;
    qvMathMat44Identity(matrix);
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        // Index 0 models the near-first list and index 1 the far-first one. Their identifiers are
        // 1 and 2 and lists are drawn in identifier order, so the two models joined end to end
        // give the expected frame.
        std::vector<Entry> model[2];  // the walk, one list of entries per sorted list
        float id = 0.0f;
        for (int post = 0; post < 80; ++post, id += 1.0f) {
            const uint32_t which = draw(2);
            const uint32_t list = which == 0 ? kNearFirst : kFarFirst;
            materials.push_back(MaterialOfList(static_cast<uint16_t>(list)));
            std::vector<Entry>& entries = model[which];
            // The test for zero comes first: it avoids a remainder by zero and draws no random
            // number in rounds without such geometry.
            if (round.geometryEvery && draw(round.geometryEvery) == 0) {
                // The one matrix is rewritten for each post, so the expected ids hold only if the
                // post keeps a copy of it.
                matrix[3] = qvMathVec{id, 0, 0, 1};
                ASSERT_TRUE(PostGeometry(materials.back().data(), matrix, geometry[0], kRenderGeometryPlain, 0,
                                         nullptr, nullptr));
                // It goes to the end whatever the keys before it, so the list need not stay
                // ascending. With keys 2, 5 and this 0, a new key 1 goes before the 2, while
                // another 5 finds nothing greater and lands after the 0.
                entries.push_back(Entry{0.0f, id});  // appended, with a key of 0 the walk then meets
                continue;
            }
            // A depth that is not a number comes from the local centre; the drawn matrix stays finite.
            const bool notNumber = round.notNumberEvery && draw(round.notNumberEvery) == 0;
            // Only six depths, 0 to 5, are spread over about 40 posts a list, so ties are
            // frequent.
            const float z = notNumber ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(draw(6));
            const qvMathVec centre{0, 0, notNumber ? z : 0.0f, 1};
            ASSERT_TRUE(PostInstance(materials.back().data(), At(id, 0, notNumber ? 0.0f : z), geometry[0],
                                     kRenderGeometryPlain, centre, nullptr));
            // Negating the depth lets one ascending walk serve both lists: depths 3 and 2 become
            // -3 and -2, and the farther comes first.
            const float key = list == kFarFirst ? -z : z;
            // Any comparison with a key that is not a number is false. Such a post therefore finds
            // no greater entry and goes to the end, and later posts pass over it as if it were not
            // greater.
            auto before = std::find_if(entries.begin(), entries.end(), [key](const Entry& e) { return e.key > key; });
            entries.insert(before, Entry{key, id});
        }
        std::vector<float> expected;
        for (const std::vector<Entry>& entries : model) {
            for (const Entry& e : entries) {
                expected.push_back(e.id);
            }
        }
        std::vector<float> drawn;
        for (const qvMathVec& translation : Draw()) {
            drawn.push_back(translation.x);
        }
        EXPECT_EQ(drawn, expected);
        EXPECT_EQ(qvRenderListsInUse().materials, 0u);
        materials.clear();
    }
}

TEST_F(RenderListTest, ListsAreDrawnInIdentifierOrder) {
    Material posted = MaterialOfList(kPostOrder);
    Material grouped = MaterialOfList(kGrouped);
    Material near = MaterialOfList(kNearFirst);
    // The posts are made for lists 3, 1 and 0 in turn, so drawing in the order of posting would
    // fail the comparison.
    PostInstance(posted.data(), At(3, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr);
    PostInstance(near.data(), At(1, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr);
    PostInstance(grouped.data(), At(0, 0, 0), geometry[1], kRenderGeometryPlain, origin, nullptr);
    Draw();
    EXPECT_EQ(g_applied, (std::vector<const uint8_t*>{grouped.data(), near.data(), posted.data()}));
}

TEST_F(RenderListTest, WhatCannotBeDrawnIsStillGivenBack) {
    Material material = MaterialOfList(kGrouped);
    PostInstance(material.data(), At(1, 0, 0), geometry[0], 2, origin, nullptr);
    EXPECT_TRUE(Draw().empty()) << "a geometry entry of kind 2 is skipped";
    // Refusing the material suppresses its draws, but the entries must go back all the same, or
    // each such frame would shrink the pool for the next.
    Renderer().ops.applyMaterial = [](const uint8_t*) { return false; };
    PostInstance(material.data(), At(1, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr);
    EXPECT_TRUE(Draw().empty()) << "a material that cannot be drawn";
    EXPECT_EQ(qvRenderListsInUse().instances, 0u);
}

TEST_F(RenderListTest, AnEmptyPoolRefusesThePostAndLogs) {
    Material material = MaterialOfList(kGrouped);
    ScopedLogCapture log(qvRenderGetLibrary());
    // Eight posts use up the instance pool of the fixture exactly; the ninth is the first to be
    // refused.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(PostInstance(material.data(), At(1, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr));
    }
    EXPECT_FALSE(PostInstance(material.data(), At(9, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr));
    EXPECT_TRUE(log.channel.Contains("every instance entry (8)"));
    // The table ends at identifier 3, so 4 names no list and the post is refused.
    Material unknown = MaterialOfList(4);
    EXPECT_FALSE(PostInstance(unknown.data(), At(1, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr));
    // The refusals leave the accepted posts untouched: all eight are still drawn, and their
    // entries return.
    EXPECT_EQ(Draw().size(), 8u);
    EXPECT_EQ(qvRenderListsInUse().instances, 0u);
}

TEST_F(RenderListTest, PostedGeometryCarriesItsMatrixAndOwner) {
    Material material = MaterialOfList(kGrouped);
    qvMathMatrix matrix;
    qvMathMat44Identity(matrix);
    matrix[3] = qvMathVec{7, 8, 9, 1};
    int owner = 0;
    ASSERT_TRUE(PostGeometry(material.data(), matrix, geometry[0], kRenderGeometryPlain, 5, &owner, nullptr));
    ASSERT_TRUE(PostGeometry(material.data(), matrix, geometry[0], kRenderGeometryPlain, 6, &owner, nullptr));
    // Unlike instances, two posts of the same geometry under one material do not share an entry,
    // as each brings its own matrix and argument.
    EXPECT_EQ(qvRenderListsInUse().geometries, 2u) << "every posted geometry gets an entry";
    EXPECT_EQ(qvRenderListsInUse().materials, 1u);
    const std::vector<qvMathVec> order = Draw();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].y, 8.0f);
}

// Accepts every instance but the one flagged as last. Of two posts the first is taken into the
// batch and the second is refused.
bool RefuseSecond(const uint8_t*, const void*, bool last) { return !last; }
int g_flushes = 0;

TEST_F(RenderListTest, TheInstancingPathDrawsAloneWhatItRefuses) {
    Material material = MaterialOfList(kGrouped, kRenderMaterialInstanced);
    Renderer().ops.appendInstance = RefuseSecond;
    g_flushes = 0;
    Renderer().ops.flushInstances = [] { ++g_flushes; };
    PostInstance(material.data(), At(1, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr);
    PostInstance(material.data(), At(2, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr);
    const std::vector<qvMathVec> order = Draw();
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0].x, 2.0f);
    EXPECT_EQ(g_flushes, 1);
}

// A constant set that records what the draw it was applied for publishes.
struct RecordingConstants : qvRenderConstantSet {
    void Apply(uint8_t* flag) override {
        qvRenderConstantSet::Apply(flag);
        const qvRenderDrawState& state = qvRenderGetDrawState();
        // The draw state is copied at this moment because the extra argument is published only
        // during the draw and would be gone if read after the frame.
        seen.push_back(Seen{this, state.geometryExtra, state.parameters});
    }
    struct Seen {
        const qvRenderConstantSet* applied;
        const void* extra;
        const qvRenderObjectList* parameters;
    };
    // Shared by all sets, so that the order of applications across different objects is kept in
    // one sequence.
    static std::vector<Seen> seen;
};
std::vector<RecordingConstants::Seen> RecordingConstants::seen;

// Each draw is set up with the top of the stacks (the instance's own object, else the scene's), and a
// height map's draw publishes its extra argument.
TEST_F(RenderListTest, EveryDrawAppliesTheTopOfTheStacksAndPublishesItsExtraArgument) {
    // The post-order list makes the draws follow the posts, so entry i of the record belongs to
    // case i below.
    Material material = MaterialOfList(kPostOrder);
    RecordingConstants sceneConstants;
    RecordingConstants ownConstants;
    qvRenderObjectList sceneObjects;
    ASSERT_TRUE(sceneObjects.Add(&sceneConstants));
    qvRenderInstance* plain = At(1, 0, 0);
    qvRenderInstance* ground = At(2, 0, 0);
    ASSERT_TRUE(ground->objects.Add(&ownConstants));
    const int levels = 0;
    RecordingConstants::seen.clear();
    // The plain kind is given the extra argument too, yet its draw must publish null: the kind
    // decides, not the pointer.
    ASSERT_TRUE(PostInstance(material.data(), plain, geometry[0], kRenderGeometryPlain, origin, &levels));
    ASSERT_TRUE(PostInstance(material.data(), ground, geometry[1], kRenderGeometryExtra, origin, &levels));
    // Pushed after the posts and still in effect for them, since the stacks are consulted when the
    // lists are drawn and not when an instance is posted.
    PushRenderObjects(kRenderStackKeyScene, &sceneObjects);
    EXPECT_EQ(Draw().size(), 2u);
    PopRenderObjects(kRenderStackKeyScene);
    struct Case {
        const qvRenderConstantSet* applied;
        const void* extra;
        const qvRenderObjectList* parameters;
    };
    const Case cases[] = {
        {&sceneConstants, nullptr, &plain->objects},
        {&ownConstants, &levels, &ground->objects},
    };
    ASSERT_EQ(RecordingConstants::seen.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RecordingConstants::seen[i].applied, cases[i].applied);
        EXPECT_EQ(RecordingConstants::seen[i].extra, cases[i].extra);
        EXPECT_EQ(RecordingConstants::seen[i].parameters, cases[i].parameters);
    }
    EXPECT_EQ(qvRenderGetDrawState().geometryExtra, nullptr) << "published only while drawn";
    EXPECT_EQ(qvRenderObjectStackMask(), 0u);
    // The constant sets are locals, while the instance lives on in the fixture. Emptying the lists
    // here keeps them from holding pointers to sets that have gone.
    ground->objects.RemoveAll();
    sceneObjects.RemoveAll();
}

TEST(RenderListTable, TheShippedTableNamesFortyFiveListsThreeInPostOrder) {
    const qvRenderListDescriptor* table = qvRenderListShippedTable();
    EXPECT_STREQ(table[0].name, "CAR");
    EXPECT_STREQ(table[11].name, "HEIGHTMAP");
    EXPECT_STREQ(table[44].name, "PROFILE");
    for (int32_t i = 0; i < kRenderListShipped; ++i) {
        EXPECT_EQ(table[i].identifier, static_cast<uint32_t>(i));
        // Only identifiers 42, 43 and 44 are in post order; the 42 lists before them have no mode
        // flags at all.
        EXPECT_EQ(table[i].modeFlags, i >= 42 ? kRenderListPostOrder : 0u) << table[i].name;
    }
}

TEST_F(RenderListTest, TheClassifierNamesAMaterialsListWhenItIsRegistered) {
    // Set after the library has started, which works because the classifier is consulted each time
    // a material is registered.
    qvRenderGetLibrary().config.renderLists.classifier = [](const void*) -> uint16_t { return 41; };
    Material material{};
    Renderer().RegisterMaterial(bank, material.data());
    // The material began as all zeros, so the 41 in its 16-bit list field can only have come from
    // the classifier.
    EXPECT_EQ(qvSysReadLE16(material.data()), 41);
}

// A hook of the lists: its Call comes before the first draw and its Second after the last, so that a
// device state it sets (here the user clip plane) holds for the lists' draws alone.
class ClipAroundTheLists : public qvRenderHook {
public:
    bool Call(int32_t context) override {
        // The number of draws recorded so far shows where the call falls in the frame: 0 before
        // the first draw and 2 after the last of two.
        calls.push_back({context, Null().draws.size(), true});
        qvRenderGetRenderer().device->SetRenderState(kGfxStateClipPlaneEnable, 1);
        return true;
    }
    bool Second(int32_t context) override {
        calls.push_back({context, Null().draws.size(), false});
        qvRenderGetRenderer().device->SetRenderState(kGfxStateClipPlaneEnable, 0);
        return true;
    }
    // The hook does not derive from the fixture, so it needs its own way to the null device's
    // state.
    static GfxNullState& Null() { return GfxNullGetState(); }
    struct Seen {
        int32_t context;
        size_t drawsBefore;
        bool first;
    };
    std::vector<Seen> calls;
};

TEST_F(RenderListTest, TheListsHookBracketsTheirDraws) {
    ClipAroundTheLists hook;
    qvRenderSetListsHook(&hook);
    EXPECT_EQ(qvRenderGetListsHook(), &hook);
    Material grouped = MaterialOfList(kGrouped);
    Material posted = MaterialOfList(kPostOrder);
    ASSERT_TRUE(PostInstance(grouped.data(), At(1, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr));
    ASSERT_TRUE(PostInstance(posted.data(), At(2, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr));
    const std::vector<qvMathVec> order = Draw();
    ASSERT_EQ(order.size(), 2u);
    ASSERT_EQ(hook.calls.size(), 2u);
    EXPECT_TRUE(hook.calls[0].first);
    EXPECT_EQ(hook.calls[0].drawsBefore, 0u);
    EXPECT_FALSE(hook.calls[1].first);
    EXPECT_EQ(hook.calls[1].drawsBefore, 2u);
    // Each draw recorded the clip state in force when it was made, so both the grouped and the
    // posted list are shown to lie inside the bracket.
    for (const GfxNullDraw& draw : Null().draws) {
        EXPECT_EQ(draw.clipPlaneEnable, 1u);
    }
    EXPECT_EQ(Null().renderStates[kGfxStateClipPlaneEnable], 0u) << "the hook's Second came after the draws";

    // The library holds only a pointer to this local hook, so it is taken out before the hook goes
    // out of scope. The second frame then shows that drawing works without one and leaves the clip
    // plane off.
    qvRenderSetListsHook(nullptr);
    hook.calls.clear();
    ASSERT_TRUE(PostInstance(grouped.data(), At(1, 0, 0), geometry[0], kRenderGeometryPlain, origin, nullptr));
    Draw();
    EXPECT_TRUE(hook.calls.empty());
    ASSERT_EQ(Null().draws.size(), 1u);
    EXPECT_EQ(Null().draws[0].clipPlaneEnable, 0u);
}

}  // namespace
