// The actor manager's table (made from templates, destroyed from the middle, emptied by Exit, bounded
// at 1024), its searches and its origin-shift notices, and the zone manager "ZONE" that lists the
// zones and volumes instead (256 of each).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/TestLog.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GGameLibrary.h"
#include "scenaric/Actor.h"
#include "scenaric/Entity.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SCVolume.h"
#include "scenaric/SCZone.h"
#include "scenaric/ZoneManager.h"

namespace {

// A template of a type code, its header's first word the code stored little-endian.
template <class T>
struct ManagerTemplate {
    explicit ManagerTemplate(const char (&code)[5], const char* name) {
        header[0] = static_cast<uint8_t>(code[3]);
        header[1] = static_cast<uint8_t>(code[2]);
        header[2] = static_cast<uint8_t>(code[1]);
        header[3] = static_cast<uint8_t>(code[0]);
        object.header = header;
        object.name = name;
    }
    uint8_t header[kSCHeaderMinSize] = {};
    T object;
};

std::vector<int32_t> g_shifted;  // who was told of an origin shift, in order

class ShiftedEntity : public Entity {
public:
    explicit ShiftedEntity(int32_t id_) : id(id_) {}
    void OnOriginShift() override { g_shifted.push_back(id); }
    int32_t id;
};

class ShiftedListener : public CWorldOriginListener {
public:
    void OnOriginShift(qvMathVec*, qvMathVec*, qvMathVec*) override { g_shifted.push_back(-1); }
};

class ActorManagerTest : public ::testing::Test {
protected:
    void SetUp() override { g_shifted.clear(); }
    void TearDown() override { g_shifted.clear(); }
};

// Destroying from the middle moves the last instance into the freed place; Exit then destroys every
// instance made from a template once (ASan sees a second destruction) and leaves templates listed;
// DestroyObject on a template does nothing.
TEST_F(ActorManagerTest, DestroyingFromTheMiddleAndExitVisitEachInstanceOnce) {
    ManagerTemplate<Actor> crane("_ACT", "Crane");
    MngActor manager;
    Entity* made[4] = {};
    for (Entity*& instance : made) {
        instance = manager.CreateObject(&crane.object, nullptr);
        ASSERT_NE(instance, nullptr);
    }
    ASSERT_EQ(manager.GetCount(), 4);
    manager.DestroyObject(made[1]);
    ASSERT_EQ(manager.GetCount(), 3);
    EXPECT_EQ(manager.GetInstance(0), made[0]);
    EXPECT_EQ(manager.GetInstance(1), made[3]) << "the last instance takes the freed place";
    EXPECT_EQ(manager.GetInstance(2), made[2]);

    ASSERT_TRUE(manager.AddObject(&crane.object));  // a template listed among them
    manager.DestroyObject(&crane.object);
    EXPECT_EQ(manager.GetCount(), 4) << "a template belongs to its bank: not destroyed, still listed";
    manager.Exit();
    ASSERT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(manager.GetInstance(0), &crane.object);
    manager.RemoveObject(&crane.object);
}

// With the table full, a new instance is destroyed again and answered null (logged), so no object is
// left that nobody lists, updates or destroys; with room again it is made.
TEST_F(ActorManagerTest, TheThousandAndTwentyFifthInstanceIsNotMade) {
    ManagerTemplate<Actor> crane("_ACT", "Crane");
    MngActor manager;
    Entity filler;
    for (int32_t i = 0; i < kMngActorCapacity; ++i) {
        ASSERT_TRUE(manager.AddObject(&filler));
    }
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_EQ(manager.CreateObject(&crane.object, nullptr), nullptr);
    EXPECT_TRUE(log.channel.Contains("kMngActorCapacity"));
    EXPECT_EQ(manager.GetCount(), kMngActorCapacity);
    manager.RemoveObject(&filler);
    Entity* made = manager.CreateObject(&crane.object, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(manager.GetInstance(kMngActorCapacity - 1), made);
    manager.DestroyObject(made);
    while (manager.RemoveObject(&filler)) {
    }
}

// The searches answer the first listed instance: by exact name, by type code.
TEST_F(ActorManagerTest, FindByNameAndTypeAnswerTheFirstListed) {
    ManagerTemplate<Actor> crane("_ACT", "Crane");
    ManagerTemplate<Actor> crate("_ACT", "crate");
    ManagerTemplate<Entity> plain("_ENT", "Crane");
    MngActor manager;
    Entity* a = manager.CreateObject(&crate.object, nullptr);
    Entity* b = manager.CreateObject(&plain.object, nullptr);
    Entity* c = manager.CreateObject(&crane.object, nullptr);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(manager.FindObjectByName("Crane"), b);
    EXPECT_EQ(manager.FindObjectByName("CRATE"), nullptr) << "names compare exactly";
    EXPECT_EQ(manager.FindObjectByName(nullptr), nullptr);
    EXPECT_EQ(manager.FindObjectByType(SCTypeCode("_ACT")), a);
    EXPECT_EQ(manager.FindObjectByType(SCTypeCode("_ENT")), b);
    EXPECT_EQ(manager.FindObjectByType(SCTypeCode("CARP")), nullptr);
    manager.Exit();
    EXPECT_EQ(manager.GetCount(), 0);
}

// A manager listens to the world origin while it exists: the attached object moves first, then each
// instance in table order. With every listener slot taken it runs without notices.
TEST_F(ActorManagerTest, OriginShiftsReachTheAttachedObjectThenEachInstance) {
    CWorldOriginListenerTable& table = GetWorldOriginListeners();
    ShiftedEntity first(1), second(2), attached(-1);
    qvMathVec shift{768.0f, 0.0f, 0.0f, 0.0f}, from{}, to{768.0f, 0.0f, 0.0f, 0.0f};
    const CWorldOriginListener* gone = nullptr;
    {
        MngActor manager;
        gone = &manager;
        ASSERT_TRUE(table.Remove(&manager)) << "registered at construction";
        ASSERT_TRUE(table.Add(&manager));
        manager.AddObject(&first);
        manager.AddObject(&second);
        g_shifted.clear();
        manager.OnOriginShift(&shift, &from, &to);
        EXPECT_EQ(g_shifted, (std::vector<int32_t>{1, 2}));
        manager.attached = &attached;
        g_shifted.clear();
        for (CWorldOriginListener* listener : table.slots) {
            if (listener == &manager) {
                listener->OnOriginShift(&shift, &from, &to);
            }
        }
        EXPECT_EQ(g_shifted, (std::vector<int32_t>{-1, 1, 2}));
        manager.RemoveObject(&first);
        manager.RemoveObject(&second);
    }
    for (CWorldOriginListener* listener : table.slots) {
        EXPECT_NE(listener, gone) << "a manager leaves its slot when it goes";
    }
    // Fill every slot: a manager made now is in none, and leaving takes nothing out.
    std::vector<std::unique_ptr<ShiftedListener>> fillers;
    int32_t freeSlots = 0;
    for (CWorldOriginListener* listener : table.slots) {
        freeSlots += listener == nullptr ? 1 : 0;
    }
    for (int32_t i = 0; i < freeSlots; ++i) {
        fillers.push_back(std::make_unique<ShiftedListener>());
    }
    {
        MngActor late;
        for (CWorldOriginListener* listener : table.slots) {
            EXPECT_NE(listener, static_cast<CWorldOriginListener*>(&late));
        }
    }
    int32_t stillFree = 0;
    for (CWorldOriginListener* listener : table.slots) {
        stillFree += listener == nullptr ? 1 : 0;
    }
    EXPECT_EQ(stillFree, 0) << "the late manager took no filler's slot away";
}

class ZoneManagerTest : public ::testing::Test {};

// 256 zones are listed, a 257th is not; destroying it later leaves the lists as they are. Exit
// destroys every listed zone made from a template and leaves templates listed.
TEST_F(ZoneManagerTest, ATwoHundredFiftySeventhZoneIsNotListed) {
    ManagerTemplate<SCZone> area("ZONE", "Area");
    ZoneManager zones;
    ASSERT_EQ(GetZoneManager(), &zones);
    MngActor actors;
    std::vector<Entity*> made;
    for (int32_t i = 0; i <= kZoneManagerCapacity; ++i) {
        made.push_back(MngActor::CreateObject(&area.object, &actors, nullptr));
        ASSERT_NE(made.back(), nullptr);
    }
    EXPECT_EQ(actors.GetCount(), 0) << "zones never enter an actor manager";
    EXPECT_EQ(zones.GetZoneCount(), kZoneManagerCapacity);
    EXPECT_EQ(zones.GetZone(kZoneManagerCapacity - 1), made[kZoneManagerCapacity - 1]);
    MngActor::DestroyObject(made.back(), &actors);
    EXPECT_EQ(zones.GetZoneCount(), kZoneManagerCapacity);
    for (int32_t i = 0; i < kZoneManagerCapacity; ++i) {
        EXPECT_EQ(zones.GetZone(i), made[i]) << i;
    }
    zones.RemoveZone(zones.GetZone(0));
    zones.AddZone(&area.object);
    zones.Exit();  // made[0], out of the list, stays for the test to destroy
    EXPECT_EQ(zones.GetZoneCount(), 1);
    EXPECT_EQ(zones.GetZone(0), &area.object);
    MngActor::DestroyObject(made[0], nullptr);
}

// Removing the first of three volumes leaves the former third in the first place; without a zone
// manager nothing is listed.
TEST_F(ZoneManagerTest, RemovingTheFirstOfThreeVolumesMovesTheThirdFirst) {
    ManagerTemplate<SCVolume> box("VELU", "Box");
    SCVolume* volumes[3] = {};
    {
        ZoneManager zones;
        for (SCVolume*& volume : volumes) {
            volume = dynamic_cast<SCVolume*>(MngActor::CreateObject(&box.object, nullptr, nullptr));
            ASSERT_NE(volume, nullptr);
        }
        ASSERT_EQ(zones.GetVolumeCount(), 3);
        MngActor::DestroyObject(volumes[0], nullptr);
        ASSERT_EQ(zones.GetVolumeCount(), 2);
        EXPECT_EQ(zones.GetVolume(0), volumes[2]);
        EXPECT_EQ(zones.GetVolume(1), volumes[1]);
        zones.Exit();
        EXPECT_EQ(zones.GetVolumeCount(), 0);
    }
    EXPECT_EQ(GetZoneManager(), nullptr) << "the global goes with the manager";
    Entity* unlisted = MngActor::CreateObject(&box.object, nullptr, nullptr);
    ASSERT_NE(unlisted, nullptr) << "made all the same, listed nowhere";
    MngActor::DestroyObject(unlisted, nullptr);
}

}  // namespace
