/*
 * Exercises the service's double-buffered request queues, its static-object slots and its finders
 * on a service that the fixture has initialised. Requests go into the posting buffer,
 * FlipRequestBuffers makes that buffer the one to work off, and Step or ProcessRequests then
 * empties it. Most queue tests post made-up keys that no loader accepts, so the refusals in the
 * log show what was worked off and in which order. The later tests fill slots, vehicles and
 * mechanisms by hand and check one operation at a time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "PhysicsTestSupport.h"
#include "../support/TestLog.h"
#include "physpackwriter/PhysPackWriter.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"

using namespace physics_test;

namespace {

class PhysicsRequestTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(f.Init()); }
    GServicePhysics& s() { return *f.service; }
    // Key(1) is 0x1010 and Key(5) is 0x1050, the numbers the log checks look for. No key is 0,
    // since 0 marks an empty entry. There is no data at these addresses, so a request that carries
    // one must be refused or withdrawn before anything is read.
    static uintptr_t Key(int n) { return 0x1000u + static_cast<uintptr_t>(n) * 0x10u; }

    ServiceFixture f;
};

}  // namespace

TEST_F(PhysicsRequestTest, StepWorksOffTheQueuesInTheirFixedOrder) {
    StaticObjectSlot* slot = &s().staticObjects[5];
    qvPhysCarRecord carState;  // no vehicle: the step has nothing to build
    // Posted in the reverse of the order they are worked off.
    CarInstallDesc car;
    // The car install is appended straight to its queue, so the test has to name the posting
    // buffer itself. A fresh service works on buffer 0 and posts into buffer 1, which is why the
    // checks below look at index 1.
    car.carState = &carState;
    *s().carInstallQueue.Append(s().PostingBuffer()) = car;
    ASSERT_TRUE(s().RequestTaggedObjects(slot, Key(6), 10, nullptr, true));
    ASSERT_TRUE(s().RequestHeightfield(Key(5)));
    ASSERT_TRUE(s().RequestMechanismLibrary(Key(4), 10));
    // This key is the address of ten real bytes, not a made-up number, so the bytes can be looked
    // at before they are turned down.
    const uint8_t notRoadSections[10] = {};
    const uintptr_t roadSector = reinterpret_cast<uintptr_t>(notRoadSections);
    ASSERT_TRUE(s().RequestRoadSector(roadSector, sizeof notRoadSections));
    ASSERT_TRUE(s().RequestRoadMesh(Key(2), 10, 1, 2));
    ASSERT_TRUE(s().RequestStaticObjects(Key(1), 10, 3, 4));
    ASSERT_TRUE(s().RequestStaticObjects(Key(7), 10, 3, 4));
    s().ReleaseStaticObjects(Key(7));  // withdrawn: keeps its key, skipped by the step
    EXPECT_EQ(s().staticObjectQueue.buffers[1][1].key, Key(7));
    EXPECT_EQ(s().staticObjectQueue.buffers[1][1].active, 0);

    // Capturing starts after the posts, so the log holds only what working off the requests
    // writes.
    ScopedLogCapture log(g_qvPhys);
    s().ProcessRequests();  // buffer 0: nothing was posted there
    EXPECT_EQ(s().staticObjectQueue.counts[1], 2) << "the posting buffer is left alone";
    s().FlipRequestBuffers();
    s().Step(0.01f, 0.0f);
    // The loaders refuse the 10-byte data, in the queues' order; the tagged slot holds no data.
    std::vector<std::string> refusals;
    // Walking the log lines in the outer loop keeps the refusals in the order they happened, so
    // the one comparison below checks both order and number. Static objects (0x1010) and the road
    // mesh (0x1020) are refused with the same message and differ only by key.
    for (const auto& line : log.channel.lines) {
        for (const char* who : {"LoadSectorPackage: the package at 0x1010", "LoadSectorPackage: the package at 0x1020",
                                "is no road sector, refused", "LoadMechanismLibrary: the library is refused"}) {
            if (line.text.find(who) != std::string::npos) {
                refusals.push_back(who);
            }
        }
    }
    EXPECT_EQ(refusals, (std::vector<std::string>{"LoadSectorPackage: the package at 0x1010",
                                                  "LoadSectorPackage: the package at 0x1020",
                                                  "is no road sector, refused",
                                                  "LoadMechanismLibrary: the library is refused"}));
    EXPECT_EQ(s().FindRoadSector(roadSector), nullptr) << "refused road data takes no road-sector record";
    EXPECT_EQ(s().FindStaticSlot(Key(1)), nullptr) << "a refused package frees its slot";
    // The heightfield request is worked off: its key names no sector height map, so it is refused.
    EXPECT_TRUE(log.channel.Contains("AddHeightfield: 0x1050 is no sector height map"));
    // Working a buffer off sets its count back to 0, with refused and withdrawn entries included.
    // Otherwise they would run again when the buffer's turn comes back.
    EXPECT_EQ(s().staticObjectQueue.counts[1], 0);
    EXPECT_EQ(s().carInstallQueue.counts[1], 0);
    EXPECT_EQ(s().taggedObjectQueue.counts[1], 0);
}

// All three withdrawals happen before a flip, so they find their entries in buffer 1. They leave
// different traces: the road sector loses key and active mark, the road mesh keeps its key and
// only turns inactive, and the heightfield's key becomes 0.
TEST_F(PhysicsRequestTest, WithdrawalsClearWhatTheirQueueSays) {
    ASSERT_TRUE(s().RequestRoadSector(Key(1), 4));
    ASSERT_TRUE(s().RequestRoadMesh(Key(2), 4, 0, 0));
    ASSERT_TRUE(s().RequestHeightfield(Key(3)));
    s().ReleaseRoadSector(Key(1));
    s().ReleaseRoadMesh(Key(2));
    s().CancelHeightfield(Key(3));  // found in the posting buffer
    EXPECT_EQ(s().roadSectorQueue.buffers[1][0].key, 0u);
    EXPECT_EQ(s().roadSectorQueue.buffers[1][0].active, 0);
    EXPECT_EQ(s().roadMeshQueue.buffers[1][0].key, Key(2));
    EXPECT_EQ(s().roadMeshQueue.buffers[1][0].active, 0);
    EXPECT_EQ(s().heightfieldQueue.buffers[1][0].key, 0u);
}

// The mechanism library's cancel looks only at the buffer the step works on.
TEST_F(PhysicsRequestTest, MechanismLibraryCancelSeesOnlyTheStepBuffer) {
    // The request lands in buffer 1 while the step's buffer is 0, so the first cancel finds
    // nothing and the entry stays active. After the flip buffer 1 is the step's, and the same call
    // clears both fields.
    ASSERT_TRUE(s().RequestMechanismLibrary(Key(1), 4));
    s().CancelMechanismLibraryLoad(Key(1));
    EXPECT_EQ(s().mechanismLibraryQueue.buffers[1][0].active, 1);
    s().FlipRequestBuffers();
    s().CancelMechanismLibraryLoad(Key(1));
    EXPECT_EQ(s().mechanismLibraryQueue.buffers[1][0].active, 0);
    EXPECT_EQ(s().mechanismLibraryQueue.buffers[1][0].key, 0u);
}

TEST_F(PhysicsRequestTest, SeventeenthPostOfAFrameIsRefusedAndLogged) {
    StaticObjectSlot* slot = &s().staticObjects[0];
    // Each name is both the label of a failure and part of the log text expected from that
    // function, so the two must stay spelled alike.
    const std::vector<std::pair<const char*, std::function<bool(int)>>> posts = {
        {"RequestStaticObjects", [&](int n) { return s().RequestStaticObjects(Key(n), 1, 0, 0); }},
        {"RequestRoadMesh", [&](int n) { return s().RequestRoadMesh(Key(n), 1, 0, 0); }},
        {"RequestRoadSector", [&](int n) { return s().RequestRoadSector(Key(n), 1); }},
        {"RequestMechanismLibrary", [&](int n) { return s().RequestMechanismLibrary(Key(n), 1); }},
        {"RequestHeightfield", [&](int n) { return s().RequestHeightfield(Key(n)); }},
        {"RequestTaggedObjects", [&](int n) { return s().RequestTaggedObjects(slot, Key(n), 1, nullptr, false); }},
    };
    // Each queue has its own 16 places per buffer: filling one leaves the next its full room, with
    // no flip between the turns. Keys 0 to 15 fit and the post with n = 16 is the seventeenth.
    for (const auto& [name, post] : posts) {
        ScopedLogCapture log(g_qvPhys);
        for (int n = 0; n < 16; ++n) {
            EXPECT_TRUE(post(n)) << name << " " << n;
        }
        EXPECT_FALSE(post(16)) << name;
        EXPECT_TRUE(log.channel.Contains(std::string("GServicePhysics::") + name + ": kRequestQueueCapacity=16"))
            << name;
    }
    // No step runs here, so the new room comes from the flip alone; the full buffer still holds
    // its 16 requests.
    s().FlipRequestBuffers();
    EXPECT_TRUE(s().RequestHeightfield(Key(99)));  // the other buffer has room again
}

namespace {

// Keeps the keys of the heightfield requests the step worked off (each refused: no sector height map
// has them), from whichever thread logs.
class WorkedOffKeyChannel : public qvLogChannel {
public:
    // Other messages pass through here too, such as the refusal of a post to a full queue, and are
    // ignored because they lack the prefix. The key is read back from the hexadecimal text and
    // kept only if it parses. The mutex is needed because the posting thread and the frame loop
    // can log at the same time.
    void Write(int, const char*, const char*, int, const char* text) override {
        const char* at = strstr(text, "AddHeightfield: 0x");
        uintptr_t key = 0;
        if (at && sscanf(at, "AddHeightfield: 0x%" SCNxPTR, &key) == 1) {
            std::lock_guard<std::mutex> hold(mutex);
            keys.push_back(key);
        }
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<uintptr_t> Keys() {
        std::lock_guard<std::mutex> hold(mutex);
        return keys;
    }

private:
    std::mutex mutex;
    std::vector<uintptr_t> keys;
};

}  // namespace

// The streamed world posts from the worker thread while the frame flips the buffers and the step works
// them off: every accepted request is worked off once, in posting order, and none is half written.
TEST_F(PhysicsRequestTest, RequestsPostedFromAnotherThreadAreWorkedOffOnceInOrder) {
    constexpr int kPosts = 1000;
    WorkedOffKeyChannel channel;
    qvLogChannel* const previous = g_qvPhys.logChannel;
    // The channel is swapped in before the poster starts and swapped out after it is joined, so
    // neither thread can log through a pointer to a channel that is gone.
    g_qvPhys.logChannel = &channel;
    // Needs no lock: only the poster writes it, and the test reads it after join, which makes the
    // writes visible.
    std::vector<uintptr_t> accepted;
    std::atomic<bool> posting{true};
    std::thread poster([&] {
        for (int n = 1; n <= kPosts; ++n) {
            if (s().RequestHeightfield(Key(n))) {
                accepted.push_back(Key(n));
            }
            // Yielding every 8 posts, half of a buffer's 16 places, gives the loop below a chance
            // to flip before the buffer is full. Posts that still meet a full buffer are refused
            // and simply not expected later.
            if (n % 8 == 0) {
                std::this_thread::yield();
            }
        }
        posting = false;
    });
    while (posting) {
        s().FlipRequestBuffers();
        s().ProcessRequests();
    }
    poster.join();
    // Posts made after the loop's last flip lie in the posting buffer. The first turn works those
    // off, and the second covers the other buffer.
    for (int i = 0; i < 2; ++i) {  // both buffers drained
        s().FlipRequestBuffers();
        s().ProcessRequests();
    }
    g_qvPhys.logChannel = previous;
    EXPECT_FALSE(accepted.empty());
    // Comparing the whole sequences catches a lost, a repeated and a reordered request alike.
    EXPECT_EQ(channel.Keys(), accepted);
    EXPECT_EQ(s().heightfieldQueue.counts[0] + s().heightfieldQueue.counts[1], 0);
}

namespace {

// Builds the image of a package with one fixed box body, so loading it into the world adds exactly
// one body to the count.
PhysBytes GroundPackage() {
    PhysPackWriter writer;
    const float half[3] = {5.0f, 0.5f, 5.0f};
    PhysSystemWriter::Body body;
    body.shape = writer.System().AddBox(half, 0.0f);
    body.motionType = kRbMotionFixed;
    body.mass = 0.0f;
    writer.AddBody("GROUND", body);
    return writer.Write();
}

}  // namespace

// A release after the step took the request (here: after the slot was loaded) frees the slot.
TEST_F(PhysicsRequestTest, WithdrawalAfterProcessingReleasesTheData) {
    const PhysBytes image = GroundPackage();
    StaticObjectSlot& slot = s().staticObjects[7];
    qvPhysImageReader reader{image.data(), image.size(), 0};
    // The package is loaded straight into the slot, and the fields below are set by hand to match,
    // because this test is about the release and not the loader.
    ASSERT_EQ(qvPhysPackageLoad(reader, slot.package, s().world, true, nullptr), 0);
    // The slot and the later request carry the same key, the address of the image, so the release
    // can find the slot once the queue entry is gone.
    const uintptr_t key = reinterpret_cast<uintptr_t>(image.data());
    slot.dataKey = key;
    slot.ready = 1;
    slot.inWorld = 1;
    // A nonzero mark in a field that the release has to reset; the check for 0 below would prove
    // nothing without it.
    slot.sectorCell[2] = 9;
    const int32_t bodies = s().world->GetBodyCount();

    ASSERT_TRUE(s().RequestStaticObjects(key, static_cast<uint32_t>(image.size()), 0, 0));
    s().FlipRequestBuffers();
    s().Step(0.01f, 0.0f);
    s().ReleaseStaticObjects(key);
    EXPECT_EQ(slot.dataKey, 0u);
    EXPECT_EQ(slot.ready, 0);
    EXPECT_EQ(slot.sectorCell[2], 0);
    EXPECT_EQ(slot.package.loaded, 0);
    // The slot's one body has to leave the world with it, not just the slot's fields.
    EXPECT_EQ(s().world->GetBodyCount(), bodies - 1);
}

TEST_F(PhysicsRequestTest, StaticCollisionSwitchLeavesSlotsItDoesNotFollow) {
    const PhysBytes image = GroundPackage();
    struct SlotCase {
        int index;
        uint8_t ready;
        uint8_t follows;
        bool inWorldAfterDisable;
    };
    // Only slot 1 is both ready and following the switch, so it alone leaves the world. Slot 2 is
    // not ready and slot 3 does not follow, and either is enough to be left alone.
    const SlotCase cases[] = {{1, 1, 1, false}, {2, 0, 1, true}, {3, 1, 0, true}};
    for (const SlotCase& c : cases) {
        StaticObjectSlot& slot = s().staticObjects[c.index];
        qvPhysImageReader reader{image.data(), image.size(), 0};
        ASSERT_EQ(qvPhysPackageLoad(reader, slot.package, s().world, true, nullptr), 0);
        slot.dataKey = Key(c.index);
        slot.ready = c.ready;
        slot.followsCollisionSwitch = c.follows;
        slot.inWorld = 1;
    }
    const int32_t bodies = s().world->GetBodyCount();
    s().DisableStaticCollision();
    for (const SlotCase& c : cases) {
        EXPECT_EQ(s().staticObjects[c.index].inWorld, c.inWorldAfterDisable ? 1 : 0) << c.index;
    }
    EXPECT_EQ(s().world->GetBodyCount(), bodies - 1);
    s().EnableStaticCollision();
    for (const SlotCase& c : cases) {
        EXPECT_EQ(s().staticObjects[c.index].inWorld, 1) << c.index;
    }
    // An exact count also shows that the two slots that never left were not added a second time.
    EXPECT_EQ(s().world->GetBodyCount(), bodies);
}

TEST_F(PhysicsRequestTest, PenetratingObjectsRespectTheCapacity) {
    const qvPhysWorldAccess access = s().WorldAccess();
    RbBody* a = PhysicsCreateSphereBody(access, kPhysMotionFixed, qvMathVec{0, 0, 0, 1}, 1.0f, 0, 0, 0.5f, 0, true);
    // The centres of b and c lie 0.5 to either side of a, so both overlap it and a full search
    // finds two.
    RbBody* b = PhysicsCreateSphereBody(access, kPhysMotionFixed, qvMathVec{0.5f, 0, 0, 1}, 1.0f, 0, 0, 0.5f, 0, true);
    RbBody* c = PhysicsCreateSphereBody(access, kPhysMotionFixed, qvMathVec{-0.5f, 0, 0, 1}, 1.0f, 0, 0, 0.5f, 0, true);
    ASSERT_TRUE(a && b && c);
    RbWorldObject* found[2] = {nullptr, nullptr};
    // The result is the number of entries written, not the number of overlaps: capacity 0 gives 0
    // and capacity 1 gives 1, though two bodies penetrate. Which one comes first is left open, and
    // places past the capacity stay untouched.
    EXPECT_EQ(s().GetPenetratingObjects(a, found, 0), 0);
    EXPECT_EQ(found[0], nullptr);
    EXPECT_EQ(s().GetPenetratingObjects(a, found, 1), 1);
    EXPECT_TRUE(found[0] == b || found[0] == c);
    EXPECT_EQ(found[1], nullptr);
    EXPECT_EQ(s().GetPenetratingObjects(a, found, 2), 2);
    EXPECT_NE(found[0], found[1]);
}

TEST_F(PhysicsRequestTest, RemoveListedObjectsTakesThemOutAndDropsOnlyItsOwnReferences) {
    const qvPhysWorldAccess access = s().WorldAccess();
    RbBody* body = PhysicsCreateSphereBody(access, kPhysMotionDynamic, qvMathVec{0, 5, 0, 1}, 1.0f, 1, 0, 0.5f, 0, true);
    body->AddReference();  // the test's own
    RbPhantom* phantom = RbPhantom::CreateAabb(RbVec3{0, 0, 0}, RbVec3{1, 1, 1}, 4);
    s().world->AddPhantom(phantom);
    RbWorldObject* list[] = {body, phantom};
    s().RemoveListedObjects(s().world, list, 2);
    EXPECT_EQ(body->GetWorld(), nullptr);
    EXPECT_EQ(phantom->GetWorld(), nullptr);
    // The one reference left on each object is the test's: the body's from AddReference, the
    // phantom's from its creation. A lower count would free an object still in use, a higher one
    // would leak it.
    EXPECT_EQ(body->GetReferenceCount(), 1);
    EXPECT_EQ(phantom->GetReferenceCount(), 1);
    body->RemoveReference();
    phantom->RemoveReference();
}

TEST_F(PhysicsRequestTest, HeldBodiesAndCollisionModeOfCars) {
    RbBody* body = PhysicsCreateSphereBody(s().WorldAccess(), kPhysMotionDynamic, qvMathVec{0, 5, 0, 1}, 1.0f, 1, 0,
                                           0.5f, 0, false);
    // The body is created outside the world, so the test keeps a reference throughout. Adding and
    // removing it changes only its membership of the world, and the test releases it afterwards.
    s().AddHeldBody(body);
    EXPECT_EQ(body->GetWorld(), s().world);
    s().RemoveHeldBody(body);
    EXPECT_EQ(body->GetWorld(), nullptr);
    body->RemoveReference();

    // Each of slots 1 to 3 fails one condition: slot 1 has a linked controller, slot 2 has no car
    // state, and slot 3 is given collision mode 2 below. Only slot 0 takes the request.
    class CarStates : public PhysicsStepPeers {
    public:
        bool FindCarState(const qvPhysVehicle& v, PhysicsCarStateInfo& info) override {
            if (v.slotIndex == 2) {
                return false;  // no car state
            }
            info.linkedController = v.slotIndex == 1;
            info.locallyOwned = true;
            return true;
        }
    } carStates;
    s().peers = &carStates;
    for (int32_t i = 0; i < 4; ++i) {
        s().vehicles[i].slotIndex = i;
        s().vehicles[i].isInstalled = 1;
    }
    s().vehicles[3].collisionMode = 2;
    s().SetCollisionModeOfCars(5, 2.5f);
    EXPECT_EQ(s().vehicles[0].collisionModeRequest, 5);
    EXPECT_FLOAT_EQ(s().vehicles[0].collisionModeRequestDuration, 2.5f);
    for (int32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(s().vehicles[i].collisionModeRequest, 0) << i;
    }
    s().peers = &f.peers;
}

TEST_F(PhysicsRequestTest, FindersAndRecordedMarks) {
    EXPECT_EQ(s().FindFreeVehicle(), &s().vehicles[0]);
    // A vehicle is free while its slotIndex is -1, so any other index takes it out of the search
    // and the next record is returned.
    s().vehicles[0].slotIndex = 0;
    EXPECT_EQ(s().FindFreeVehicle(), &s().vehicles[1]);
    s().FreeVehicleSlot(&s().vehicles[0]);
    EXPECT_EQ(s().vehicles[0].slotIndex, -1);
    // The lookup is by the address of the record itself: a vehicle inside the service's array
    // comes back as it is, and one outside gives null.
    EXPECT_EQ(s().FindVehicleOfCarState(&s().vehicles[4]), &s().vehicles[4]);
    qvPhysVehicle stranger;
    EXPECT_EQ(s().FindVehicleOfCarState(&stranger), nullptr);
    // Unused records have key 0, so searching for 0 returns the first free one. The same holds for
    // the static slots below.
    EXPECT_EQ(s().FindRoadSector(0), &s().roadSectors[0]);
    EXPECT_EQ(s().FindSector(Key(1)), nullptr);
    EXPECT_EQ(s().FindStaticSlot(0), &s().staticObjects[0]);

    s().mechanisms[3].ownerKey = 7;
    s().mechanisms[3].key1 = 1;
    s().mechanisms[3].key2 = 2;
    // The two keys and the owner must all match; with owner 8 instead of 7 nothing is found. A hit
    // also stores its index, here 3.
    EXPECT_EQ(s().FindMechanism(1, 2, 7), &s().mechanisms[3]);
    EXPECT_EQ(s().lastFoundMechanism, 3);
    EXPECT_EQ(s().FindMechanism(1, 2, 8), nullptr);

    // Slots 2 to 5 are each ruled out for one reason: controller kind 3, controller state 2, no
    // car state, and the pause set below. That leaves slots 0 and 1, hence the count of 2.
    class Recordable : public PhysicsStepPeers {
    public:
        bool FindCarState(const qvPhysVehicle& v, PhysicsCarStateInfo& info) override {
            info.controllerKind = v.slotIndex == 2 ? 3 : 1;
            info.controllerState = v.slotIndex == 3 ? 2 : 0;
            return v.slotIndex != 4;
        }
    } recordable;
    s().peers = &recordable;
    for (int32_t i = 0; i < 6; ++i) {
        s().vehicles[i].slotIndex = i;
        s().vehicles[i].isInstalled = 1;
    }
    s().vehicles[5].isPaused = 1;
    s().MarkRecordedCars();
    EXPECT_EQ(s().recordedCount, 2);  // slots 0 and 1
    EXPECT_EQ(s().vehicles[1].replayRecorded, 1);
    EXPECT_EQ(s().vehicles[2].replayRecorded, 0);
    s().ClearRecordedMarks();
    EXPECT_EQ(s().recordedCount, 0);
    EXPECT_EQ(s().vehicles[1].replayRecorded, 0);
    s().peers = &f.peers;
}
