// The road-object index: its entries, its node pool, and the road reports in each road's ordered list.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "TestRoadNetworkInstall.h"
#include "ai/AiRoadObjects.h"
#include "physics/RoadPhantomManager.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

// Checks an index that turns road reports into occupants of each road's ordered list, taking a
// node from a shared pool for each one. Reports arrive directly through AddReport and
// RemoveReport, or as enter and leave events from the road phantoms. The tests read the result
// back from the road data itself. The index must be initialised with the graph before use and
// ended before the network goes.
class AiRoadObjectsTest : public ::testing::Test, protected TestRoadNetworkInstall {
protected:
    void SetUp() override {
        Install();
    }
    // Term comes before Remove because the index works on the network's roads. It also runs after
    // the listener test, which never initialises this member.
    void TearDown() override {
        index.Term();
        Remove();
    }
    // Only the address matters: it tells one occupant from another.
    static const CRoadOccupant* Object(int n) { return &objects[n]; }
    // Lists the key pairs from the head of the road's list, so the order is checked as well as the
    // content.
    std::vector<std::pair<int32_t, int32_t>> Keys(int32_t road) {
        std::vector<std::pair<int32_t, int32_t>> keys;
        CRoadData* data = graph->GetRoad(road)->GetData();
        for (int32_t i = 0; i < data->GetOccupantCount(); ++i) {
            int32_t k1 = 0, k2 = 0;
            data->GetOccupant(i, nullptr, &k1, &k2);
            keys.emplace_back(k1, k2);
        }
        return keys;
    }
    static AiRoadReport Report(int32_t road, int32_t k1, int32_t k2, int n) {
        AiRoadReport r;
        r.roadId = road;
        r.key1 = k1;
        r.key2 = k2;
        r.object = Object(n);
        return r;
    }

    static inline CRoadOccupant objects[8];
    // Declared before the index, so it is destroyed after it and outlives what the index allocated
    // from it.
    qvMemHeap heap;
    AiRoadObjects index;
};

TEST_F(AiRoadObjectsTest, ReportsRunInDescendingKeysANewOneBeforeItsEquals) {
    index.Init(graph.get(), nullptr, &heap);
    index.AddReport(Report(5, 5, 1, 0));
    index.AddReport(Report(5, 2, 9, 1));
    index.AddReport(Report(5, 5, 0, 2));
    using Keys_ = std::vector<std::pair<int32_t, int32_t>>;
    // The first key decides and the second only breaks ties: {2, 9} stays last in spite of its 9.
    EXPECT_EQ(Keys(5), (Keys_{{5, 1}, {5, 0}, {2, 9}}));
    index.AddReport(Report(5, 5, 1, 3));
    EXPECT_EQ(Keys(5), (Keys_{{5, 1}, {5, 1}, {5, 0}, {2, 9}}));
    CRoadData* data = graph->GetRoad(5)->GetData();
    EXPECT_EQ(data->GetOccupant(0, nullptr, nullptr, nullptr), Object(3)) << "the new one goes first";
    // Removal looks from the tail for the same keys and object.
    index.RemoveReport(Report(5, 5, 1, 0));
    // The keys would look the same whichever {5, 1} had gone, so the object at the head is checked
    // next.
    EXPECT_EQ(Keys(5), (Keys_{{5, 1}, {5, 0}, {2, 9}}));
    EXPECT_EQ(data->GetOccupant(0, nullptr, nullptr, nullptr), Object(3));
    index.RemoveReport(Report(5, 5, 1, 4));  // another object: nothing
    index.RemoveReport(Report(5, 2, 8, 1));  // other keys: nothing
    EXPECT_EQ(Keys(5).size(), 3u);
    AiRoadReport none = Report(5, 1, 1, 0);
    none.object = nullptr;
    index.AddReport(none);
    EXPECT_EQ(Keys(5).size(), 3u) << "a report without an object is ignored";
}

TEST_F(AiRoadObjectsTest, ReportsForRoadsOutsideTheGraphAreIgnored) {
    index.Init(graph.get(), nullptr, &heap);
    const int32_t count = graph->GetRoadCount();
    // A road outside the graph has no list to read, so the number of used nodes shows whether a
    // report was stored.
    const int32_t used = nodes.GetUsedCount();
    // Road numbers run from 1 to count, so 0 and count + 1 are the nearest values outside.
    for (int32_t road : {0, count + 1, -1}) {
        index.AddReport(Report(road, 1, 1, 0));
        index.RemoveReport(Report(road, 1, 1, 0));
        EXPECT_EQ(nodes.GetUsedCount(), used) << road;
    }
    index.AddReport(Report(count, 1, 1, 0));
    EXPECT_EQ(nodes.GetUsedCount(), used + 1) << "the last road takes reports";
}

TEST_F(AiRoadObjectsTest, TheEntriesAreMadeOnceWhileTheNetworkStays) {
    index.Init(graph.get(), nullptr, &heap);
    EXPECT_EQ(index.GetAllocationCount(), 1) << "the graph was built before Init";
    EXPECT_EQ(index.GetPoolCapacity(), kAiRoadObjectNodeCount);
    AiRoadObjectEntry* first = index.GetRoadEntry(1);
    ASSERT_NE(first, nullptr);
    // A mark on the entry: it survives the repeated OnGraphReady calls only if the entries are not
    // made again, and reads 0 once new ones are.
    first->count = 3;
    index.OnGraphReady();
    index.OnGraphReady();
    EXPECT_EQ(index.GetAllocationCount(), 1);
    EXPECT_EQ(index.GetRoadEntry(1)->count, 3);
    EXPECT_EQ(index.GetRoadEntryCount(), graph->GetRoadCount());
    EXPECT_EQ(index.GetJunctionEntryCount(), graph->GetJunctionCount());
    // After a release there are no entries, and it is this that lets the next OnGraphReady
    // allocate again.
    index.ReleaseEntries();
    EXPECT_EQ(index.GetRoadEntry(1), nullptr);
    index.OnGraphReady();
    EXPECT_EQ(index.GetAllocationCount(), 2) << "the next network";
    EXPECT_EQ(index.GetRoadEntry(1)->count, 0);
}

// A full listener table leaves the index unregistered; reports still work. A free entry registers it
// and the phantoms' events become reports.
TEST_F(AiRoadObjectsTest, TheListenerTableOfTheRoadPhantoms) {
    struct Other : RoadPhantomListener {
        void OnEnter(const RoadPhantomEvent&) override {}
        void OnLeave(const RoadPhantomEvent&) override {}
    } others[4];
    for (bool full : {true, false}) {
        RoadPhantomManager phantoms;
        ASSERT_TRUE(phantoms.Init(8, 4, nullptr, 0));
        // Four listeners fill the table; three leave one entry for the index.
        for (int i = 0; i < (full ? 4 : 3); ++i) {
            ASSERT_TRUE(phantoms.AddListener(&others[i]));
        }
        // Declared after the phantoms, so it is destroyed before the manager it may be registered
        // with.
        AiRoadObjects objectsIndex;
        objectsIndex.Init(graph.get(), &phantoms, &heap);
        EXPECT_EQ(objectsIndex.IsRegistered(), !full) << full;
        EXPECT_EQ(phantoms.FindListener(&objectsIndex) >= 0, !full) << full;
        RoadPhantomEvent event;
        event.kind = 1;
        // The section becomes the road and the two bytes its keys, so this event must appear on
        // road 3 as {7, 2}.
        event.sectionId = 3;
        event.firstByte = 7;
        event.secondByte = 2;
        event.owner = reinterpret_cast<uintptr_t>(Object(5));
        if (full) {
            // An unregistered index gets no events from the manager, so it is called directly to
            // show that reports do not depend on registration.
            objectsIndex.OnEnter(event);
        } else {
            phantoms.NotifyAllEnter(event);
        }
        EXPECT_EQ(Keys(3), (std::vector<std::pair<int32_t, int32_t>>{{7, 2}})) << full;
        if (full) {
            objectsIndex.OnLeave(event);
        } else {
            // The same event is sent again, because removal needs the same road, keys and object.
            phantoms.NotifyAllLeave(event);
        }
        EXPECT_TRUE(Keys(3).empty()) << full;
        // Term must take the index out of the listener table, or the manager would keep a pointer
        // to an ended listener.
        objectsIndex.Term();
        EXPECT_LT(phantoms.FindListener(&objectsIndex), 0);
    }
}

}  // namespace
