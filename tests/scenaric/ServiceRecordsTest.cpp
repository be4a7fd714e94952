// The scenaric service's own records: the six named positions copied into a target table, the choice
// of a scenario bank slot for a new bank, a hierarchy node's chain matrix and the pedestrians it makes.

#include <gtest/gtest.h>

#include <cstdio>

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderInstance.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCHooks.h"

namespace {

class ServiceRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        GServiceScenaric& service = GetScenaricService();
        for (GScenaricNamedPosition& named : service.namedPositions) {
            named = GScenaricNamedPosition();
        }
        for (GScenaricBankSlot& slot : service.bankSlots) {
            slot.kind = kScenaricBankSlotFree;
        }
    }
};

// Only the positions that have a name are copied, in their order, each with its own position; the
// target's earlier contents do not survive.
TEST_F(ServiceRecordsTest, NamedPositionsWithANameAreCopiedInOrder) {
    const struct {
        const char* names[kScenaricNamedPositions];
        int32_t expected[kScenaricNamedPositions];  // the source index of each copied entry, -1 ends
    } cases[] = {
        {{"", "", "", "", "", ""}, {-1}},
        {{"start", "", "goal", "", "", "camp"}, {0, 2, 5, -1}},
        {{"", "", "", "", "", "last"}, {5, -1}},
        {{"a", "b", "c", "d", "e", "f"}, {0, 1, 2, 3, 4, 5}},
    };
    GServiceScenaric& service = GetScenaricService();
    for (const auto& c : cases) {
        for (int32_t i = 0; i < kScenaricNamedPositions; ++i) {
            GScenaricNamedPosition& named = service.namedPositions[i];
            snprintf(named.name, sizeof named.name, "%s", c.names[i]);
            named.position = qvMathVec{float(i), float(10 * i), float(-i), 1.0f};
        }
        GScenaricPositionTable target;
        target.count = kScenaricPositionTableSize;  // a table already full
        snprintf(target.entries[0].name, sizeof target.entries[0].name, "%s", "stale");
        service.CopyNamedPositions(target);
        int32_t expectedCount = 0;
        while (expectedCount < kScenaricNamedPositions && c.expected[expectedCount] >= 0) {
            const int32_t from = c.expected[expectedCount];
            const GScenaricNamedPosition& entry = target.entries[expectedCount];
            EXPECT_STREQ(entry.name, c.names[from]);
            EXPECT_EQ(entry.position.x, float(from));
            EXPECT_EQ(entry.position.y, float(10 * from));
            EXPECT_EQ(entry.position.z, float(-from));
            ++expectedCount;
        }
        EXPECT_EQ(target.count, expectedCount) << c.names[0];
    }
}

// The first slot that is free (kind -1) or holds a replaceable bank (kind 7); none when every slot
// holds another kind.
TEST_F(ServiceRecordsTest, AFreeBankSlotIsTheFirstFreeOrReplaceableOne) {
    const struct {
        int32_t kinds[kScenaricBankSlots];
        int32_t expected;  // the slot's index, -1 for none
    } cases[] = {
        {{-1, -1, -1}, 0},
        {{3, -1, 7}, 1},
        {{3, 7, -1}, 1},
        {{0, 2, 7}, 2},
        {{0, 6, 8}, -1},
        {{1, -2, 5}, -1},
    };
    GServiceScenaric& service = GetScenaricService();
    for (const auto& c : cases) {
        for (int32_t i = 0; i < kScenaricBankSlots; ++i) {
            service.bankSlots[i].kind = c.kinds[i];
        }
        GScenaricBankSlot* const slot = service.FindFreeBankSlot();
        GScenaricBankSlot* const expected = c.expected < 0 ? nullptr : &service.bankSlots[c.expected];
        EXPECT_EQ(slot, expected) << c.kinds[0] << " " << c.kinds[1] << " " << c.kinds[2];
    }
}

}  // namespace

namespace {

qvMathMatrix Translation(float x, float y, float z) {
    qvMathMatrix m;
    qvMathMat44Identity(m);
    m.row[3] = {x, y, z, 1.0f};
    return m;
}

// A chain root <- a <- b <- c: the node's matrix times each ancestor's that has a parent, the root's
// never applied; a node without parent answers 1 and leaves the matrix as it was; no node answers 0.
TEST(ServiceChainMatrixTest, TheChainStopsBelowTheRoot) {
    qvRenderInstanceNode root;
    qvRenderInstanceNode a;
    qvRenderInstanceNode b;
    qvRenderInstanceNode c;
    root.local = Translation(1000.0f, 0.0f, 0.0f);
    a.local = Translation(100.0f, 0.0f, 0.0f);
    a.parent = &root;
    b.local = Translation(10.0f, 0.0f, 0.0f);
    b.parent = &a;
    c.local = Translation(1.0f, 2.0f, 0.0f);
    c.parent = &b;
    const struct {
        const qvRenderInstanceNode* node;
        int32_t count;
        float x;  // of the result's translation; -1 when `out` stays untouched
    } cases[] = {
        {nullptr, 0, -1.0f}, {&root, 1, -1.0f}, {&a, 1, 100.0f}, {&b, 2, 110.0f}, {&c, 3, 111.0f},
    };
    for (const auto& k : cases) {
        qvMathMatrix out = Translation(-1.0f, -1.0f, -1.0f);
        EXPECT_EQ(GServiceScenaric::GetChainMatrix(k.node, out), k.count);
        EXPECT_FLOAT_EQ(out.row[3].x, k.x);
    }
    qvMathMatrix out;
    ASSERT_EQ(GServiceScenaric::GetChainMatrix(&c, out), 3);
    EXPECT_FLOAT_EQ(out.row[3].y, 2.0f);
}

// Without a loaded pedestrians' bank, no pedestrian is made.
TEST(ServicePedestrianTest, NoPedestrianWithoutTheBank) {
    GServiceScenaric& service = GetScenaricService();
    service.pedestrianBank.Unload();
    MngActor manager;
    EXPECT_EQ(service.CreatePedestrian("Walker", &manager), nullptr);
    EXPECT_EQ(service.CreatePedestrian(nullptr, &manager), nullptr);
    EXPECT_EQ(manager.GetCount(), 0);
}

}  // namespace

namespace {

// The car-state service as the binding sees it: present or not, and the bindings it was told of.
struct BindingLog {
    bool present = true;
    int32_t calls = 0;
    CarState* previous = nullptr;
    CarState* car = nullptr;
    double driven = 0.0;
};
BindingLog g_binding;

class ServicePlayerRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_binding = BindingLog();
        SCHooks hooks;
        hooks.cars.bindPlayerCar = [](CarState* previous, CarState* car) {
            if (!g_binding.present) {
                return false;
            }
            ++g_binding.calls;
            g_binding.previous = previous;
            g_binding.car = car;
            return true;
        };
        hooks.player.addDrivingTime = [](double seconds) { g_binding.driven += seconds; };
        SCSetHooks(hooks);
    }
    void TearDown() override {
        GetScenaricService().playerRecord = SCPlayerRecord();
        SCSetHooks(SCHooks());
    }
    // Cars the binding only compares, never reads.
    CarState* Car(int32_t i) { return reinterpret_cast<CarState*>(&cars[i]); }
    alignas(16) uint8_t cars[2][16] = {};
};

// A car already bound changes nothing, and without the car-state service no car is bound; otherwise the
// record takes the new car (none allowed) and the service hears the previous one and the new one.
TEST_F(ServicePlayerRecordTest, BindingACarTellsTheCarStateServiceOnce) {
    const struct {
        int32_t before;  // -1: no car
        int32_t after;
        bool present;
        int32_t expected;  // the record's car after the call
        int32_t calls;
    } cases[] = {
        {-1, 0, true, 0, 1}, {0, 1, true, 1, 1}, {1, -1, true, -1, 1},
        {0, 0, true, 0, 0},  {-1, -1, true, -1, 0}, {0, 1, false, 0, 0}, {-1, 0, false, -1, 0},
        {0, -1, false, -1, 0},  // a car let go without the car-state service leaves the record all the same
    };
    GServiceScenaric& service = GetScenaricService();
    for (const auto& c : cases) {
        g_binding = BindingLog();
        g_binding.present = c.present;
        service.playerRecord.car = c.before < 0 ? nullptr : Car(c.before);
        CarState* const wanted = c.after < 0 ? nullptr : Car(c.after);
        GServiceScenaric::SetPlayerCarState(service.playerRecord, wanted);
        CarState* const expected = c.expected < 0 ? nullptr : Car(c.expected);
        EXPECT_EQ(service.playerRecord.car, expected) << c.before << " -> " << c.after;
        EXPECT_EQ(service.playerCarState, expected) << "the readers' name of the record's car";
        EXPECT_EQ(g_binding.calls, c.calls) << c.before << " -> " << c.after;
        if (c.calls == 1) {
            EXPECT_EQ(g_binding.previous, c.before < 0 ? nullptr : Car(c.before));
            EXPECT_EQ(g_binding.car, wanted);
        }
    }
}

// Stop lets the player's car go; each frame adds its time to the driving time of the garage's car.
TEST_F(ServicePlayerRecordTest, StopUnbindsAndFramesCountDrivingTime) {
    GServiceScenaric& service = GetScenaricService();
    GServiceScenaric::SetPlayerCarState(service.playerRecord, Car(0));
    service.Stop();
    EXPECT_EQ(service.playerRecord.car, nullptr);
    EXPECT_EQ(g_binding.previous, Car(0));
    service.Update(0.25f, 0.0f);
    service.Update(0.5f, 0.0f);
    EXPECT_DOUBLE_EQ(g_binding.driven, 0.75);
}

}  // namespace
