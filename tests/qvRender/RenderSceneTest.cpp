// Scenes, cameras, views and clip volumes, render-object lists and stacks, the scene list's frame, and
// the drawing of instances with their level of detail, on the null device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "SceneFixture.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderClipVolume.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderObjectList.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"

namespace {

// The sine and cosine of 45 degrees, and so the components of a unit normal that leans equally on
// two axes.
constexpr float kHalfSqrt2 = 0.70710678f;
const qvMathVec kOrigin{0, 0, 0, 1};

// Compares each component on its own with a tolerance of 1e-5, so a failure names the component
// that is off. Points are expected with w = 1 and directions with w = 0, while for a plane w is
// the distance term.
void ExpectVec(const qvMathVec& v, float x, float y, float z, float w) {
    EXPECT_NEAR(v.x, x, 1e-5);
    EXPECT_NEAR(v.y, y, 1e-5);
    EXPECT_NEAR(v.z, z, 1e-5);
    EXPECT_NEAR(v.w, w, 1e-5);
}

// ---- clip volumes, views and cameras ----

TEST(RenderClipVolume, EveryBuilderWritesSixPlanes) {
    qvRenderClipVolume volume;
    // The angle acts as a half angle here: 0.785398 is 45 degrees, and the side planes lean 45
    // degrees from the axis. A plane keeps the points where x*px + y*py + z*pz + w is not
    // negative, so plane 4 reads z - 1 and plane 5 reads 100 - z. The volume therefore opens along
    // +z.
    volume.BuildPerspective(1.0f, 100.0f, 0.785398f, 1.0f);
    EXPECT_EQ(volume.mask, kRenderClipAllPlanes);
    ExpectVec(volume.planes[0], kHalfSqrt2, 0, kHalfSqrt2, 0);
    ExpectVec(volume.planes[1], -kHalfSqrt2, 0, kHalfSqrt2, 0);
    ExpectVec(volume.planes[2], 0, -kHalfSqrt2, kHalfSqrt2, 0);
    ExpectVec(volume.planes[4], 0, 0, 1, -1);
    ExpectVec(volume.planes[5], 0, 0, -1, 100);
    // The point lies 5 - 1 = 4 units in front of plane 4, and moving it back by that much along
    // the normal leaves z = 1 with x and y as they were. Index 6 is one past the last plane, and
    // the point comes back unchanged.
    ExpectVec(volume.ProjectOntoPlane(qvMathVec{3, 4, 5, 1}, 4), 3, 4, 1, 1);
    ExpectVec(volume.ProjectOntoPlane(qvMathVec{3, 4, 5, 1}, 6), 3, 4, 5, 1);

    volume.BuildOrthographic(2.0f, 50.0f, 0.785398f, 2.0f);
    EXPECT_EQ(volume.mask, kRenderClipAllPlanes);
    ExpectVec(volume.planes[0], 1, 0, 0, 2);
    ExpectVec(volume.planes[3], 0, 1, 0, 1);
    // The orthographic volume faces the other way from the perspective one: plane 4 reads -z - 2
    // and plane 5 reads z + 50, which keeps z between -50 and -2. Code that mixes the two builders
    // has to allow for this change of sign. The side planes stand at 2 and 1, in the ratio of the
    // last argument.
    ExpectVec(volume.planes[4], 0, 0, -1, -2);
    ExpectVec(volume.planes[5], 0, 0, 1, 50);

    volume.BuildFixedBox();
    EXPECT_EQ(volume.mask, kRenderClipAllPlanes);
    ExpectVec(volume.planes[5], 0, 0, -1, 2);
}

// TestSphere answers 0 for a sphere wholly outside, 1 for one wholly inside and 2 for one that
// crosses a boundary. The view reads its camera through the pointer set below, so the camera has
// to outlive it.
TEST(RenderView, SpheresAgainstPerspectiveAndOrthographicViews) {
    qvRenderCamera camera;
    qvRenderView view;
    view.Init();
    view.camera = &camera;
    struct Case {
        const char* name;
        qvMathVec centre;
        float radius;
        int32_t result;
    };
    const Case perspective[] = {
        {"at the eye, smaller than near", {0, 0, 0, 1}, 0.5f, 0},
        {"in front", {0, 0, -10, 1}, 1.0f, 1},
        {"across the near plane", {0, 0, -1, 1}, 0.5f, 2},
        {"beyond far", {0, 0, -6000, 1}, 1.0f, 0},
        {"far to the side", {100, 0, -10, 1}, 1.0f, 0},
    };
    for (const Case& c : perspective) {
        EXPECT_EQ(view.TestSphere(c.centre, c.radius), c.result) << c.name;
    }
    // From here the test uses the view's own width and height, which are full extents: 10 and 4
    // put the limits at 5 and 2 from the centre. A sphere at x = 7 with radius 1 starts at 6 and
    // is outside; one at y = 1.5 with radius 1 spans 0.5 to 2.5 and crosses the top. Distance
    // beyond the far plane does not reject a sphere in this mode.
    view.orthographic = 1;
    view.width = 10.0f;
    view.height = 4.0f;
    const Case orthographic[] = {
        {"beyond far, inside width and height", {1, 1, -9000, 1}, 0.5f, 1},
        {"outside the width", {7, 0, -5, 1}, 1.0f, 0},
        {"across the top", {0, 1.5f, -5, 1}, 1.0f, 2},
    };
    for (const Case& c : orthographic) {
        EXPECT_EQ(view.TestSphere(c.centre, c.radius), c.result) << c.name;
    }

    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    // Filled with a value that no plane below has, so that index 6, which is out of range, can be
    // seen to leave the output alone.
    qvMathVec plane{9, 9, 9, 9};
    qvRenderView::GetPlane(6, identity, &plane);
    ExpectVec(plane, 9, 9, 9, 9);
    // With an identity matrix the planes are those of the clip cube itself: plane 0 keeps x + 1 >=
    // 0 and plane 5 keeps 1 - z >= 0.
    qvRenderView::GetPlane(0, identity, &plane);
    ExpectVec(plane, 1, 0, 0, 1);
    qvRenderView::GetPlane(5, identity, &plane);
    ExpectVec(plane, 0, 0, -1, 1);
}

TEST(RenderCamera, FramesLookAlongTheirDirection) {
    qvRenderCamera camera;
    EXPECT_FLOAT_EQ(camera.fov, 0.785398f);
    EXPECT_FLOAT_EQ(camera.inverseAspect, 0.75f);
    EXPECT_FLOAT_EQ(camera.farPlane, 1000.0f);
    // tanHalf is kept beside fov and holds the tangent of half of it. A test that assigns tanHalf
    // directly leaves fov as it was.
    EXPECT_NEAR(camera.tanHalf, std::tan(0.785398f / 2), 1e-6);

    qvMathMatrix frame;
    qvMathMat44Identity(frame);
    const qvMathVec position{1, 2, 3, 1};
    // The length of 4 must drop out, since the frame's axes are expected to be unit vectors. The
    // third row points against the direction, so looking down -z gives +z there and the whole
    // rotation is the identity, with y up although the last argument is null.
    const qvMathVec direction{0, 0, -4, 0};
    qvRenderFrameFromDirection(&frame, &position, &direction, nullptr);
    ExpectVec(frame[0], 1, 0, 0, 0);
    ExpectVec(frame[1], 0, 1, 0, 0);
    ExpectVec(frame[2], 0, 0, 1, 0);
    ExpectVec(frame[3], 1, 2, 3, 1);
    qvMathMatrix untouched = frame;
    // A null direction gives nothing to build axes from, and the frame keeps the values it had.
    qvRenderFrameFromDirection(&untouched, &position, nullptr, nullptr);
    EXPECT_EQ(qvMathMatrixCompare(untouched, frame, 1e-6f), 0);

    // The eye sits 10 units up the z axis and looks at the origin, so the view matrix must carry
    // the eye itself to the origin, and Position must give the eye back in world space.
    camera.SetFromEyeTarget(qvMathVec{0, 0, 10, 1}, kOrigin);
    ExpectVec(qvMathMat44TransformPoint(qvMathVec{0, 0, 10, 1}, camera.view), 0, 0, 0, 1);
    ExpectVec(camera.Position(), 0, 0, 10, 1);
    EXPECT_EQ(camera.TestSphere(kOrigin, 1.0f), 1);
    EXPECT_EQ(camera.TestSphere(qvMathVec{0, 0, 20, 1}, 1.0f), 0) << "behind the eye";
    // The centre is 0.5 in front of the eye and the radius is 1, so the sphere runs from behind
    // the eye to 1.5 in front of it.
    EXPECT_EQ(camera.TestSphere(qvMathVec{0, 0, 9.5f, 1}, 1.0f), 2) << "across the near plane";
}

// ---- render-object lists and stacks ----

class TypedObject : public qvRenderSceneObject {
public:
    // The type is chosen freely by each test. It decides which bit the object sets in a list's
    // mask and which stack it is pushed on: type 0 is bit 0x1, type 1 is 0x2, type 2 is 0x4.
    TypedObject(int32_t type, uint32_t objectFlags) : type(type) { flags = objectFlags; }
    int32_t GetType() const override { return type; }
    // Refresh and Apply only count their calls, which lets a test tell whether an apply refreshed
    // the object first.
    void Refresh(uint8_t*) override { ++refreshed; }
    void Apply(uint8_t*) override { ++applied; }
    bool Visit() override { return visitAnswer; }
    int32_t type;
    int32_t refreshed = 0;
    int32_t applied = 0;
    bool visitAnswer = false;
};

using RenderObjectTest = RenderNullTest;

// The mask is a summary of the types present, so a removal may clear a bit only when no other
// object of that type is left. Clearing it at once would hide the first object while it is still
// in the list.
TEST_F(RenderObjectTest, RemovingOneOfTwoObjectsOfATypeKeepsItsBit) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    TypedObject first(1, 0);
    TypedObject second(1, 0);
    TypedObject light(0, 0);
    qvRenderObjectList list;
    ASSERT_TRUE(list.Add(&first));
    ASSERT_TRUE(list.Add(&second));
    ASSERT_TRUE(list.Add(&light));
    EXPECT_EQ(list.mask, 0x3u);
    EXPECT_TRUE(list.Remove(&second));
    EXPECT_EQ(list.mask, 0x3u) << "another object of type 1 remains";
    EXPECT_EQ(list.FindFirstOfType(1), &first);
    EXPECT_TRUE(list.Remove(&first));
    EXPECT_EQ(list.mask, 0x1u);
    EXPECT_EQ(list.FindFirstOfType(1), nullptr);
    EXPECT_FALSE(list.Remove(&first)) << "absent";
    light.visitAnswer = true;
    // Only the light is left, and it answers true: asking for true returns it, and asking for
    // false finds nothing.
    EXPECT_EQ(list.Visit(true), &light);
    EXPECT_EQ(list.Visit(false), nullptr);
    list.RemoveAll();
    // Each entry in a list takes a node from a shared pool, and emptying the list has to give them
    // all back.
    EXPECT_EQ(qvRenderGetPools().objectNodes[0].InUse(), 0u);
}

TEST_F(RenderObjectTest, AFullNodePoolRefusesTheAdd) {
    // Set before Start, because the pools get their size there; a later change would not make this
    // one smaller.
    qvRenderGetLibrary().config.objectNodes = 2;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ScopedLogCapture log(qvRenderGetLibrary());
    TypedObject objects[3] = {{0, 0}, {1, 0}, {2, 0}};
    qvRenderObjectList list;
    EXPECT_TRUE(list.Add(&objects[0]));
    EXPECT_TRUE(list.Add(&objects[1]));
    EXPECT_FALSE(list.Add(&objects[2]));
    // The refused object has type 2, so a mask still at 0x3 shows that the failed add did not
    // leave its bit 0x4 behind.
    EXPECT_EQ(list.mask, 0x3u);
    EXPECT_TRUE(log.channel.Contains("render-object node (2)"));
    list.RemoveAll();
}

TEST_F(RenderObjectTest, TheStacksHoldWhatAListPushesUntilItsKeyPops) {
    qvRenderGetLibrary().config.objectNodes2 = 8;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderGroup group;
    TypedObject lights[5] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (TypedObject& light : lights) {
        ASSERT_TRUE(group.Add(&light));
    }
    qvRenderConstantSet constants;
    const float table[4] = {1, 2, 3, 4};
    constants.entries = table;
    constants.count = 1;
    TypedObject unstacked(2, 0);
    // Both bits matter: the stack bit lets the push accept the object, and the refresh bit makes
    // applying it call Refresh as well as Apply.
    TypedObject refreshed(2, kRenderObjectStacked | kRenderObjectRefresh);
    qvRenderObjectList list;
    list.Add(&group);
    list.Add(&constants);
    list.Add(&unstacked);
    // The group goes on stack 0 and the constants on stack 1, giving mask 0x3. The third object
    // has type 2 but no flags, so its stack stays empty and applying type 2 below reports false.
    PushRenderObjects(kRenderStackKeyScene, &list);
    EXPECT_EQ(qvRenderObjectStackMask(), 0x3u) << "an object without the stack bit is not pushed";
    ASSERT_TRUE(ApplyRenderObjects(0));
    ASSERT_TRUE(ApplyRenderObjects(1));
    EXPECT_FALSE(ApplyRenderObjects(2));
    // Objects enter the group at its head, so it runs 4, 3, 2, 1, 0 in terms of the array. Four
    // slots are published, and the first light added, lights[0], is the one left out.
    EXPECT_EQ(qvRenderGetPublished().lights[0], &lights[4]) << "the group's first four, in list order";
    EXPECT_EQ(qvRenderGetPublished().lights[3], &lights[1]);
    EXPECT_EQ(qvRenderGetPublished().constants, table);

    qvRenderObjectList instanceList;
    instanceList.Add(&refreshed);
    // This push uses a different key, so the stacks now hold entries of two owners: types 0 and 1
    // belong to the scene, type 2 to the instance.
    PushRenderObjects(kRenderStackKeyInstance, &instanceList);
    ASSERT_TRUE(ApplyRenderObjects(2));
    EXPECT_EQ(refreshed.refreshed, 1);
    EXPECT_EQ(refreshed.applied, 1);
    // Popping looks at the top of each stack and removes it only if its key matches. Types 0 and 1
    // go, while type 2 carries the instance key and stays, which leaves 0x4.
    PopRenderObjects(kRenderStackKeyScene);
    EXPECT_EQ(qvRenderObjectStackMask(), 0x4u) << "only the top entry carrying the key goes";
    PopRenderObjects(kRenderStackKeyInstance);
    EXPECT_EQ(qvRenderObjectStackMask(), 0u);

    ScopedLogCapture log(qvRenderGetLibrary());
    // One push more than a stack holds. The fourth is refused and logged, so the pops that follow
    // must number three, not four, to match the pushes that took effect.
    for (int i = 0; i < kRenderStackDepth + 1; ++i) {
        PushRenderObjects(kRenderStackKeyScene, &instanceList);
    }
    EXPECT_TRUE(log.channel.Contains("kRenderStackDepth (3)"));
    for (int i = 0; i < kRenderStackDepth; ++i) {
        PopRenderObjects(kRenderStackKeyScene);
    }
    EXPECT_EQ(qvRenderObjectStackMask(), 0u) << "the refused push left nothing to pop";
    list.RemoveAll();
    instanceList.RemoveAll();
}

// ---- scenes and the scene list ----

class RenderSceneListTest : public RenderNullTest {
protected:
    // Reads the names from head to tail, which shows the order of the scene list. The cast goes
    // through qvRenderSceneEntry because that is how the node refers to its item, and the second
    // cast is unchecked: it holds only while every entry in the list is a qvRenderScene.
    std::vector<std::string> SceneNames() {
        std::vector<std::string> names;
        for (const qvRenderListNode* node = qvRenderGetSceneList().scenes.head; node; node = node->next) {
            names.push_back(static_cast<qvRenderScene*>(static_cast<qvRenderSceneEntry*>(node->item))->name);
        }
        return names;
    }
    // Scenes keep a pointer to this camera and do not copy it, so it has to live as long as they
    // do.
    qvRenderCamera camera;
};

TEST_F(RenderSceneListTest, ScenesEnterAtTheHeadTheTailOrAfterTheSceneTheyFollow) {
    qvRenderGetLibrary().config.sceneList.listSets = 3;
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderScene a;
    qvRenderScene b;
    qvRenderScene c;
    qvRenderScene copy;
    // The seventh argument picks the end of the list: true appends and false puts the scene at the
    // head. A and B are appended and C goes in front, which gives C, A, B.
    ASSERT_TRUE(a.Setup(&camera, nullptr, nullptr, 0, "A", 0, true, nullptr));
    EXPECT_EQ(a.listSet, &qvRenderGetSceneList().listSets[2]) << "the last free list set";
    ASSERT_TRUE(b.Setup(&camera, nullptr, nullptr, 0, "B", 0, true, nullptr));
    ASSERT_TRUE(c.Setup(&camera, nullptr, nullptr, 0, "C", 0, false, nullptr));
    EXPECT_EQ(SceneNames(), (std::vector<std::string>{"C", "A", "B"}));
    // Naming a scene to follow places the new one directly after it and takes over what was passed
    // as null: the name, the camera and the list set. The flags are still the new scene's own.
    ASSERT_TRUE(copy.Setup(nullptr, nullptr, nullptr, kRenderSceneMirror, nullptr, 0, true, &a));
    EXPECT_EQ(SceneNames(), (std::vector<std::string>{"C", "A", "A", "B"}));
    EXPECT_EQ(copy.listSet, a.listSet);
    // The list set is counted, not duplicated. It goes back to the free ones only when its last
    // scene is destroyed, so destroying the copy must leave A's set in use.
    EXPECT_EQ(a.listSet->references, 2u);
    EXPECT_EQ(copy.camera, &camera);
    EXPECT_EQ(copy.flags, kRenderSceneMirror);
    copy.Destroy();
    EXPECT_EQ(a.listSet->references, 1u);
    c.Destroy();
    EXPECT_EQ(SceneNames(), (std::vector<std::string>{"A", "B"}));
    qvRenderScene d;
    ScopedLogCapture log(qvRenderGetLibrary());
    // A and B hold two of the three list sets and this scene takes the one that C gave back, so
    // the next Setup has none to take and fails.
    ASSERT_TRUE(d.Setup(&camera, nullptr, nullptr, 0, nullptr, 0, true, nullptr));
    qvRenderScene e;
    EXPECT_FALSE(e.Setup(&camera, nullptr, nullptr, 0, "E", 0, true, nullptr)) << "three list sets in use";
    EXPECT_TRUE(log.channel.Contains("every list set (3)"));
    EXPECT_STREQ(d.name, "Scn-Anonymous");
    qvRenderScene longName;
    // Gives its list set back first; without this the next Setup would fail as the one above did.
    d.Destroy();
    ASSERT_TRUE(longName.Setup(&camera, nullptr, nullptr, 0, "ABCDEFGHIJKLMNOPQRST", 0, true, nullptr));
    // Twenty letters go in and fifteen stay: a longer name is cut, not refused.
    EXPECT_STREQ(longName.name, "ABCDEFGHIJKLMNO");
}

TEST_F(RenderSceneListTest, TheMemoryFigureIsWhatInitCarves) {
    const qvRenderSceneListConfig game{154, 90, 500, 10000, 100, 50, 380};
    // The arena is made big enough for a second scene list beside what Start itself takes, since
    // the test carves one of its own.
    ASSERT_EQ(Start(static_cast<int64_t>(qvRenderSceneList::GetMemorySize(game)) + kTestArenaSlack), QV_RENDER_READY);
    // Held by reference so that arena.total is read afresh after Init; a copy would show no
    // growth.
    const qvRenderArena& arena = qvRenderGetArena();
    const uint64_t before = arena.total;
    qvRenderSceneList list;
    ASSERT_TRUE(list.Init(game));
    // The figure must match exactly in both directions: too small and Init could run out of arena,
    // too large and memory would be reserved for nothing.
    EXPECT_EQ(arena.total - before, qvRenderSceneList::GetMemorySize(game));
    EXPECT_EQ(list.listSetCount, 90u);
    EXPECT_EQ(list.instanceNodes.Capacity(), 10000u);
}

// Frame instances are queued for one frame only. They have to leave their list when the scene is
// disabled or the frame is not drawn, or they would pile up and appear together later.
TEST_F(RenderSceneListTest, ADisabledSceneDrawsNothingButLosesItsFrameLists) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ObjectBankWriter writer;
    writer.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    // The template places object 0x10 ten units down -z, in front of the default camera, so a draw
    // is missing only because of the case being tested.
    writer.AddTemplate(PlacedTemplate(0x11, 0x10, 0, 0, -10));
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    qvRenderInstance* instance = set.CreateInstanceOf(0x11);
    ASSERT_NE(instance, nullptr);
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, nullptr, nullptr, 0, "S", 0, true, nullptr));
    struct Case {
        bool enabled;
        bool draw;
        size_t draws;
    };
    const Case cases[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}};
    for (const Case& c : cases) {
        scene.enabled = c.enabled ? 1 : 0;
        // Added again on every pass, because the frame before has emptied the list. Passing true
        // asks for this frame only; passing false, further down, keeps the instance until it is
        // removed.
        ASSERT_TRUE(scene.AddInstance(instance, true));
        Null().draws.clear();
        ASSERT_EQ(qvRender::DrawFrame(c.draw), QV_RENDER_READY);
        EXPECT_EQ(Null().draws.size(), c.draws);
        EXPECT_EQ(scene.listSet->lists[kRenderListFrameInstances].count, 0u) << "emptied in every case";
    }
    // An empty list is not enough: its nodes must also have gone back to the pool, or a long run
    // would use the pool up.
    EXPECT_EQ(qvRenderGetSceneList().instanceNodes.InUse(), 0u);
    ASSERT_TRUE(scene.AddInstance(instance, false));
    Null().draws.clear();
    qvRender::DrawFrame(true);
    qvRender::DrawFrame(true);
    EXPECT_EQ(Null().draws.size(), 2u) << "a persistent instance stays drawn";
    // The scene's list points at the instance, so it is taken out before the instance is freed.
    EXPECT_TRUE(scene.RemoveInstance(instance));
    scene.Destroy();
    set.FreeInstance(instance);
}

// A depth-only scene (either bit) hands the next scene the plain depth and alpha-test states, so that a
// draw setting none of its own (a mesh whose material has no image) is depth tested and written and not
// alpha tested; any other scene leaves the states its draws set.
TEST_F(RenderSceneListTest, ADepthOnlySceneHandsThePlainDepthAndAlphaTestStatesOn) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    struct Case {
        uint32_t flags;
        bool plainAfter;
    };
    const Case cases[] = {{0x02, true}, {0x40, true}, {0, false}};
    for (const Case& c : cases) {
        qvRenderScene scene;
        ASSERT_TRUE(scene.Setup(&camera, nullptr, nullptr, c.flags, "S", 0, true, nullptr));
        // What a depth-only material may leave: depth off, no depth writes, alpha tested.
        qvRenderSetDepthMode(3);
        qvRenderSetDepthWrite(2);
        qvRenderSetAlphaTest(0, 0x80);
        // The scene has no instances, so no draw can change the states and what is read afterwards
        // comes from the scene's own handover. The last case shows that the three setters took
        // effect: depth and depth writes stay 0 and alpha test stays 1.
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        EXPECT_EQ(qvRenderStateCache::RenderState(kGfxStateZEnable), c.plainAfter ? 1u : 0u) << c.flags;
        EXPECT_EQ(qvRenderStateCache::RenderState(kGfxStateZWriteEnable), c.plainAfter ? 1u : 0u) << c.flags;
        EXPECT_EQ(qvRenderStateCache::RenderState(kGfxStateAlphaTestEnable), c.plainAfter ? 0u : 1u) << c.flags;
        scene.Destroy();
    }
}

TEST_F(RenderSceneListTest, QueuedClearsWaitForTheNextDrawnFrame) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderSceneList& list = qvRenderGetSceneList();
    qvRenderTarget* target = qvRenderGetDefaultTarget();
    const uint8_t colour[4] = {1, 2, 3, 4};
    const uint32_t rect[4] = {1, 2, 3, 4};
    // A null target reports success but queues nothing, which is why the count below is 3 and not
    // 4.
    EXPECT_TRUE(list.QueueClear(nullptr, colour, nullptr)) << "a null target is ignored";
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(list.QueueClear(target, colour, i == 0 ? rect : nullptr));
    }
    EXPECT_EQ(list.clearCount, 3u);
    EXPECT_EQ(list.clears[0].rect[2], 3u);
    // With no rectangle given, the entry is filled in from the target's size when it is queued, so
    // the queue holds explicit values for every clear.
    EXPECT_EQ(list.clears[1].rect[2], static_cast<uint32_t>(Renderer().ScreenWidth())) << "the whole target";
    // A frame that is not drawn leaves the queue as it is; the drawn one that follows carries the
    // clears out and empties it.
    qvRender::DrawFrame(false);
    EXPECT_EQ(list.clearCount, 3u);
    qvRender::DrawFrame(true);
    EXPECT_EQ(list.clearCount, 0u);
    ScopedLogCapture log(qvRenderGetLibrary());
    for (uint32_t i = 0; i < kRenderClearQueue; ++i) {
        ASSERT_TRUE(list.QueueClear(target, colour, nullptr));
    }
    // The queue holds 256 clears. The 257th is refused with false and logged, and does not push
    // out an earlier one.
    EXPECT_FALSE(list.QueueClear(target, colour, nullptr));
    EXPECT_TRUE(log.channel.Contains("kRenderClearQueue (256)"));
}

TEST_F(RenderSceneListTest, HierarchiesComeFromTheirBankAndGoDescendantsFirst) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ObjectBankWriter writer;
    writer.AddObject(QuadObject(0x10, 1.0f, 0xFFFFFFFF));
    writer.AddTemplate(PlacedTemplate(0x11, 0x10, 0, 0, 0));
    HierarchyDesc tree;
    tree.key = 0x20;
    // The elements are stored flat, each followed by its descendants, and the third number says
    // how many there are. The counts 2, 0, 0 make a root with two children.
    tree.elements = {{7, 0x11, 2, {}}, {8, 0x11, 0, {}}, {9, 0x11, 0, {}}};
    // Elements 0, 5 and 10 are the diagonal of the 4x4 matrix, and element 12 starts its fourth
    // row, so the node is moved by 4 along x and read back as local[3].x.
    tree.elements[1].matrix[0] = tree.elements[1].matrix[5] = tree.elements[1].matrix[10] = 1;
    tree.elements[1].matrix[12] = 4;
    writer.AddHierarchy(tree);
    HierarchyDesc chain = tree;  // the same three, each the child of the one before
    chain.key = 0x22;
    // The counts are now 2, 1, 0: the middle element owns the last one, which turns the two
    // siblings into a line of three.
    chain.elements[1].descendants = 1;
    writer.AddHierarchy(chain);
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    qvRenderInstanceNode* root = set.CreateHierarchy(0x20);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->descendants, 2);
    // Each node knows its parent (a node's subtree is the descendants after it).
    EXPECT_EQ(root->parent, nullptr);
    ASSERT_NE(root->next, nullptr);
    ASSERT_NE(root->next->next, nullptr);
    EXPECT_EQ(root->next->parent, root);
    EXPECT_EQ(root->next->next->parent, root);
    qvRenderInstanceNode* line = set.CreateHierarchy(0x22);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->next, nullptr);
    ASSERT_NE(line->next->next, nullptr);
    EXPECT_EQ(line->next->parent, line);
    EXPECT_EQ(line->next->next->parent, line->next);
    // Freed before the counters are checked, so that nodesMade below counts the first tree's three
    // nodes alone.
    set.FreeHierarchy(line);
    EXPECT_EQ(root->element, 7u);
    ASSERT_NE(root->next, nullptr);
    EXPECT_EQ(root->next->local[3].x, 4.0f);
    // All three nodes were made from template 0x11 and its object, so Find has three candidates
    // and gives the first, which is the root.
    EXPECT_EQ(qvRenderInstanceNode::Find(root, root->instance->object, 0x11), root);
    // SetFlags covers the node and the descendants its count names, not everything after it in the
    // chain. The middle node has a count of 0, so the last node stays at 0.
    qvRenderInstanceNode::SetFlags(root->next, 0x5);
    EXPECT_EQ(root->flags, 0u);
    EXPECT_EQ(root->next->flags, 0x5u);
    EXPECT_EQ(root->next->next->flags, 0u) << "the middle node has no descendants";
    // From the root both calls reach all three nodes. The middle one goes from 0x5 to 0x7 and,
    // with 0x4 cleared, to 0x3; the last goes from 0 to 0x2.
    qvRenderInstanceNode::SetFlags(root, 0x2);
    qvRenderInstanceNode::ClearFlags(root, 0x4);
    EXPECT_EQ(root->next->flags, 0x3u);
    EXPECT_EQ(root->next->next->flags, 0x2u);
    EXPECT_EQ(set.nodesMade, 3u);
    // Taken before the free, since the nodes that lead to it are gone afterwards. Its key is then
    // expected to hold the dead marker, which shows that freeing the root reached the end of the
    // subtree.
    qvRenderInstance* last = root->next->next->instance;
    set.FreeHierarchy(root);
    EXPECT_EQ(set.nodesMade, 0u);
    EXPECT_EQ(set.instancesMade, 0u);
    EXPECT_EQ(last->key, kRenderDeadMarker);
    EXPECT_EQ(qvRenderGetPools().hierarchyNodes.InUse(), 0u);
    EXPECT_EQ(set.CreateHierarchy(0x21), nullptr) << "no hierarchy of that name";
}

// ---- instances and their levels ----

class RenderLevelTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        camera.tanHalf = 1.0f;  // the measure is then the squared distance
    }
    // Builds an instance straight ahead at the given distance with one level per threshold. The
    // thresholds are written to the levels array without a bound check, so a caller must not pass
    // more than it holds.
    qvRenderInstance Placed(float distance, std::vector<float> thresholds) {
        qvRenderInstance instance;
        instance.Init();
        instance.matrix[3] = qvMathVec{0, 0, -distance, 1};
        instance.levelCount = static_cast<uint16_t>(thresholds.size());
        for (size_t i = 0; i < thresholds.size(); ++i) {
            instance.levels[i].threshold = thresholds[i];
        }
        return instance;
    }
    qvRenderCamera camera;
};

// A level is chosen when the measure is below its threshold, tried in order. At distance 10 the
// measure is 100: 10 fails, 100 fails because it is equal, and 1000 passes, giving level 2. At
// distance 40 the measure is 1600 and no level is left. An instance with no levels at all answers
// 0.
TEST_F(RenderLevelTest, TheLevelIsTheFirstWhoseThresholdExceedsTheMeasure) {
    struct Case {
        float distance;
        std::vector<float> thresholds;
        uint16_t level;
        float measure;
    };
    const Case cases[] = {
        {1000, {0.0f}, 0, 0.0f},                // one level at 0: always drawn, never measured
        {0.5f, {0.5f}, 0, 0.25f},
        {1, {0.5f}, kRenderLevelNone, 1.0f},
        {10, {10, 100, 1000}, 2, 100.0f},        // 100 is not greater than 100
        {40, {10, 100, 1000}, kRenderLevelNone, 1600.0f},
        {0, {}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        qvRenderInstance instance = Placed(c.distance, c.thresholds);
        EXPECT_EQ(instance.ChooseLevel(camera), c.level);
        EXPECT_FLOAT_EQ(instance.measure, c.measure);
    }
    qvRenderInstance instance = Placed(3, {100});
    // Distance 3 measures 9. Doubling the level factor multiplies it by 4 to 36, since the factor
    // applies to the distance before squaring, and the scale of 3 then brings it down to 4.
    const float once = instance.MeasureLevel(camera);
    qvRenderGetLibrary().lodFactor = 2.0f;
    EXPECT_FLOAT_EQ(instance.MeasureLevel(camera), 4.0f * once);
    // The first row points along z, so the scale has to come from the length of the row; its x
    // component is 0. UpdateFromMatrix has to follow, because the measure uses the scale worked
    // out there.
    instance.matrix[0] = qvMathVec{0, 0, 3, 0};  // a scale of 3 divides the measure by 9
    instance.UpdateFromMatrix();
    EXPECT_FLOAT_EQ(instance.MeasureLevel(camera), 4.0f * once / 9.0f);
    // The factor belongs to the library and not to the instance, so it is put back to its neutral
    // value.
    qvRenderGetLibrary().lodFactor = 1.0f;
}

TEST_F(RenderLevelTest, MirroringFollowsTheDeterminant) {
    qvRenderInstance instance;
    instance.Init();
    // Flipping one axis makes the determinant negative. The rotation further down has determinant
    // 1, and the second update must clear the flag as well as being able to set it.
    instance.matrix[1].y = -1.0f;
    instance.UpdateMirrorFlag();
    EXPECT_NE(instance.flags & kRenderInstanceMirrored, 0u);
    qvMathMatrixSetRotationY(instance.matrix, 1.0f);
    instance.UpdateMirrorFlag();
    EXPECT_EQ(instance.flags & kRenderInstanceMirrored, 0u);
}

// Collects the materials posted during a frame, in order. It lives outside the test because the
// hook that fills it is a lambda without captures.
std::vector<const uint8_t*> g_posted;

TEST_F(RenderLevelTest, DrawingPostsTheMeshesOfTheChosenLevelWithTheirMaterials) {
    // Materials: 0 never drawn, 1 on layer 5, 2 plain.
    ResImageBuilder m(2, 0, ResImageTag(".2DM"));
    m.BeginChunk(ResImageTag("MATA"));
    m.BeginChildren();
    // The index comes before the records it points to, so room for three entries is reserved now
    // and filled in once the offset of each chunk is known.
    const uint32_t index = m.ReserveIndex(ResImageTag("HASH"), 3);
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    const uint16_t layers[3] = {0, 5, 0};
    const uint32_t flags[3] = {kRenderMaterialNeverDrawn, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const uint32_t chunk = m.BeginChunk(ResImageTag("MAT."));
        m.AppendU16(layers[i]);
        m.AppendU16(0);
        m.AppendU32(flags[i]);
        // The layer, the zero word and the flags take 2 + 2 + 4 = 8 bytes, and zeros pad the
        // record to its full size.
        m.AppendZeros(kRenderMaterialSettingsSize - 8);
        m.EndChunk();
        entries.emplace_back(static_cast<uint64_t>(i + 1), chunk);
    }
    m.EndChunk();
    m.FillIndex(index, entries);
    ResImageBuffer materials(m.Finish());
    qvRenderMaterialBank bank;
    ASSERT_TRUE(bank.Attach(materials.Data(), materials.Size()));

    ObjectDesc object = QuadObject(0x10, 1.0f, 0xFFFFFFFF);
    // QuadObject already brings one mesh, so the object ends up with five: its own, one for each
    // of the three materials, and one with no material number.
    for (uint16_t material : {uint16_t{0}, uint16_t{1}, uint16_t{2}, kPrimNoMaterial}) {
        object.meshes.push_back(QuadMesh(1.0f, 0xFFFFFFFF, material));
    }
    ObjectBankWriter writer;
    writer.AddObject(object);
    writer.AddTemplate(PlacedTemplate(0x11, 0x10, 0, 0, -10, {1000.0f}));
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);
    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    qvRenderInstance* instance = set.CreateInstanceOf(0x11);
    ASSERT_NE(instance, nullptr);
    instance->materialImage = &bank;
    // Steps over the root header and the header of the first chunk, to where that chunk's contents
    // begin.
    instance->materialIndex = bank.Root() + kRenderRootHeaderSize + kRenderChunkHeaderSize;

    g_posted.clear();
    // Replaces the renderer's own handling of materials with a recorder. It reports success, and
    // the draws still reach the null device to be counted.
    Renderer().ops.applyMaterial = [](const uint8_t* material) {
        g_posted.push_back(material);
        return true;
    };
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, nullptr, nullptr, 0, "S", 0, true, nullptr));
    ASSERT_TRUE(scene.AddInstance(instance, false));
    // Posts: the quad's own mesh and the unnumbered one with the default material (one material entry),
    // material 2, and material 1 on layer 5 (its first word also names its list); never material 0.
    struct Case {
        const char* name;
        uint64_t layerMask;
        uint32_t instanceFlags;
        size_t materials;
        size_t draws;
    };
    // Of the five meshes the one with material 0 is dropped, leaving four draws. Two of these
    // share the default material, so three materials are posted. Masking out layer 5 takes away
    // one mesh and one material.
    const Case cases[] = {
        {"every layer", kRenderAllLayers, kRenderInstanceChooseLevel, 3, 4},
        {"without layer 5", ~(1ull << 5), kRenderInstanceChooseLevel, 2, 3},
        {"hidden", kRenderAllLayers, kRenderInstanceHidden | kRenderInstanceChooseLevel, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.layerMask = c.layerMask;
        instance->flags = c.instanceFlags;
        g_posted.clear();
        Null().draws.clear();
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        EXPECT_EQ(g_posted.size(), c.materials);
        EXPECT_EQ(Null().draws.size(), c.draws);
        if (c.materials > 0) {
            EXPECT_EQ(g_posted[0], qvRenderDefaultMaterial());
        }
    }
    // The last case left the instance hidden, so flags and layer mask are restored first;
    // otherwise the empty frame below would prove nothing about the level.
    instance->flags = kRenderInstanceChooseLevel;
    scene.layerMask = kRenderAllLayers;
    instance->matrix[3] = qvMathVec{0, 0, -40, 1};  // measure 1600: past its only level
    Null().draws.clear();
    qvRender::DrawFrame(true);
    EXPECT_TRUE(Null().draws.empty());
    scene.Destroy();
    set.FreeInstance(instance);
}

}  // namespace
