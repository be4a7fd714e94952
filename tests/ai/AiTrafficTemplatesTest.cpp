// The traffic model templates: which model loads first, the rotation of the loaded set, the choice for a
// new car, a failed load, the table's print; and a new car's livery and box.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ai/AiGeometry.h"
#include "ai/AiPool.h"
#include "ai/AiTrafficTemplates.h"
#include "cars/CarResources.h"
#include "qvStore/qvStore.h"

namespace {

// Resources the test owns: a load hands out the next one, still loading; a null load fails.
struct FakeResources {
    CarResources sets[kAiTemplateCapacity];
    int32_t handedOut = 0;
    int32_t released = 0;
    std::vector<int32_t> loads;  // database ids asked for, in order
    bool failNext = false;
    void Reset() {
        for (CarResources& set : sets) {
            set.loading = set.ready = 0;
            set.referenceCount = 0;
        }
        handedOut = released = 0;
        loads.clear();
        failNext = false;
    }
};
FakeResources* g_fake = nullptr;

class AiTrafficTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake;
        templates.source.load = [](int32_t id) -> CarResources* {
            g_fake->loads.push_back(id);
            if (g_fake->failNext) {
                g_fake->failNext = false;
                return nullptr;
            }
            CarResources* set = &g_fake->sets[g_fake->handedOut++];
            set->carId = id;
            set->loading = 1;
            return set;
        };
        templates.source.release = [](CarResources* set) {
            ++g_fake->released;
            set->ready = set->loading = 0;
        };
    }
    void TearDown() override { g_fake = nullptr; }

    // A zone listing these ids with frequency 1.
    static AiTrafficZone Zone(const std::vector<int32_t>& ids) {
        AiTrafficZone zone;
        for (size_t i = 0; i < ids.size(); ++i) {
            zone.vehicles[i] = {1.0f, ids[i]};
        }
        return zone;
    }
    // Steps until `n` templates are loaded, each load finishing on the frame after it starts.
    void LoadUntil(int32_t n) {
        for (int32_t frame = 0; frame < 100 && templates.loadedCount < n; ++frame) {
            Step();
            for (int32_t i = 0; i < templates.loadingCount; ++i) {
                CarResources* set = templates.table[templates.loading[i]].resources;
                set->loading = 0;
                set->ready = 1;
            }
        }
    }
    void Step() { templates.Step(false, 8, [](void* d) { return *static_cast<float*>(d); }, &draw); }

    FakeResources fake;
    AiTrafficTemplates templates;
    float draw = 0.0f;
};

TEST_F(AiTrafficTemplatesTest, ThePoliceModelLoadsFirstAndIsNeverChosen) {
    const int32_t ids[] = {901, 902, kAiPoliceModel};
    const AiTrafficZone zone = Zone({901, 902, kAiPoliceModel});
    templates.Build(ids, 3, zone);
    EXPECT_EQ(templates.policeCount, 1);
    EXPECT_EQ(templates.ratedCount, 2) << "the police model is not rated";
    LoadUntil(3);
    ASSERT_EQ(templates.loadedCount, 3);
    ASSERT_FALSE(fake.loads.empty());
    EXPECT_EQ(fake.loads[0], kAiPoliceModel);
    EXPECT_EQ(templates.FindLoaded(kAiPoliceModel), 2);
    for (float d : {0.0f, 0.3f, 0.6f, 0.99f}) {
        const int32_t chosen = templates.Choose(zone, false, d);
        ASSERT_GE(chosen, 0);
        EXPECT_FALSE(templates.table[chosen].police) << "draw " << d;
    }
}

// The police model's load failed: the one traffic model loaded is still chosen (the police models not
// loaded take no share of the choice).
TEST_F(AiTrafficTemplatesTest, APoliceModelThatFailedToLoadKeepsNoTrafficModelOut) {
    const int32_t ids[] = {901, kAiPoliceModel};
    const AiTrafficZone zone = Zone({901});
    templates.Build(ids, 2, zone);
    fake.failNext = true;  // the police model loads first
    LoadUntil(1);
    ASSERT_EQ(templates.loadedCount, 1);
    EXPECT_EQ(templates.FindLoaded(kAiPoliceModel), -1);
    for (const bool parked : {false, true}) {
        EXPECT_EQ(templates.Choose(zone, parked, 0.5f), 0) << (parked ? "parked" : "traffic");
    }
}

TEST_F(AiTrafficTemplatesTest, AFailedLoadRatesTheModelZeroForGood) {
    const int32_t ids[] = {901, 902};
    templates.Build(ids, 2, Zone({901, 902}));
    const struct {
        bool failAtOnce;  // the load cannot start, or it starts and then fails
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAtOnce);
        templates.Build(ids, 2, Zone({901, 902}));
        fake.Reset();
        fake.failNext = c.failAtOnce;
        Step();  // the draw 0 picks the first eligible: 901
        if (!c.failAtOnce) {
            ASSERT_EQ(templates.loadingCount, 1);
            templates.table[0].resources->loading = 0;  // finished without being ready
            Step();
        }
        EXPECT_TRUE(templates.table[0].failed);
        EXPECT_FLOAT_EQ(templates.table[0].rate, 0.0f);
        LoadUntil(2);
        EXPECT_EQ(templates.loadedCount, 1) << "only 902 loads";
        EXPECT_EQ(templates.FindLoaded(901), -1);
        EXPECT_EQ(std::count(fake.loads.begin(), fake.loads.end(), 901), 1) << "never asked again";
    }
}

TEST_F(AiTrafficTemplatesTest, AModelUsedBeyondItsShareIsRetiredAndAnotherLoaded) {
    const struct {
        int32_t rated;
        bool rotates;
    } cases[] = {{10, true}, {6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rated);
        fake.Reset();
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < c.rated; ++i) {
            ids.push_back(900 + i);
        }
        templates.Build(ids.data(), c.rated, Zone(ids));
        EXPECT_EQ(templates.rotationQuota, c.rotates ? kAiTemplateMaxLoaded : 0);
        LoadUntil(std::min(c.rated, kAiTemplateMaxLoaded));
        ASSERT_EQ(templates.loadedCount, std::min(c.rated, kAiTemplateMaxLoaded));
        // One model made 20 cars, the others 5; the busy one still has a car on the road.
        const int32_t busy = templates.loaded[2];
        for (int32_t i = 0; i < templates.loadedCount; ++i) {
            templates.table[templates.loaded[i]].useCount = 5;
        }
        templates.table[busy].useCount = 20;
        templates.table[busy].resources->referenceCount = 1;
        Step();
        EXPECT_EQ(templates.table[busy].marked, c.rotates);
        Step();
        EXPECT_EQ(templates.IsLoaded(busy), true) << "kept while a car uses it";
        if (!c.rotates) {
            continue;
        }
        for (float d : {0.0f, 0.5f, 0.99f}) {
            EXPECT_NE(templates.Choose(Zone(ids), false, d), busy) << "a marked model makes no new car";
        }
        templates.table[busy].resources->referenceCount = 0;  // its last car gone
        draw = 0.99f;  // the next load takes the last model eligible
        Step();
        EXPECT_FALSE(templates.IsLoaded(busy));
        EXPECT_FALSE(templates.table[busy].marked);
        EXPECT_EQ(templates.loadedCount, kAiTemplateMaxLoaded - 1);
        LoadUntil(kAiTemplateMaxLoaded);
        EXPECT_EQ(templates.loadedCount, kAiTemplateMaxLoaded) << "another model takes its place";
        EXPECT_EQ(templates.FindLoaded(909), templates.loaded[0]);
        draw = 0.0f;
    }
}

TEST_F(AiTrafficTemplatesTest, AParkedCarNeverGetsAModelLongerThanFiveMetresThree) {
    const int32_t ids[] = {901, 902};
    const AiTrafficZone zone = Zone({901, 902});
    templates.Build(ids, 2, zone);
    templates.table[0].length = 5400;  // the van
    templates.table[1].length = 4500;
    LoadUntil(2);
    ASSERT_EQ(templates.loadedCount, 2);
    for (float d : {0.0f, 0.25f, 0.5f, 0.75f, 0.99f}) {
        EXPECT_EQ(templates.Choose(zone, true, d), 1) << d;
    }
    bool vanChosen = false;
    for (float d : {0.0f, 0.25f, 0.5f, 0.75f, 0.99f}) {
        vanChosen = vanChosen || templates.Choose(zone, false, d) == 0;
    }
    EXPECT_TRUE(vanChosen) << "traffic may drive the van";
}

TEST_F(AiTrafficTemplatesTest, ThePrintShowsWhichModelsAreLoaded) {
    const int32_t ids[] = {901, 902};
    templates.Build(ids, 2, Zone({902}));
    LoadUntil(1);
    templates.table[1].useCount = templates.table[1].totalUseCount = 3;
    std::vector<std::string> lines;
    templates.Print([](const char* text, void* out) { static_cast<std::vector<std::string>*>(out)->push_back(text); },
                    &lines);
    const std::vector<std::string> expected = {
        "#   ID  L C #I #USE #TOT RATE",
        "00  901 - -  0    0    0 0.00",
        "01  902 X -  0    3    3 1.00",
        "L = loaded  C = marked for change",
        "#I = nb instances  #USE = use count",
        "#TOT = total use count  RATE = spawn rate",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(AiTrafficTemplatesTest, TheLoadedSetTravelsAndTheDiffDropsModelsThisTableLacks) {
    const int32_t ids[] = {901, 902, 903, kAiPoliceModel};
    templates.Build(ids, 4, Zone({901, 902, 903}));
    LoadUntil(3);  // the police model, then 901 and 902 (draw 0)
    ASSERT_EQ(templates.loadedCount, 3);
    templates.Mark(templates.FindLoaded(902), true);
    qvStore store;
    store.begin_write(0);
    templates.WriteLoadedSet(store);
    store.begin_read();
    AiTrafficTemplates reader;
    ASSERT_TRUE(reader.ReadLoadedSet(store));
    ASSERT_EQ(reader.changeCount, 3);
    for (int32_t i = 0; i < 3; ++i) {
        const AiTrafficTemplate& t = templates.table[templates.loaded[i]];
        EXPECT_EQ(reader.changes[i].databaseId, t.databaseId);
        EXPECT_EQ(reader.changes[i].flags, (t.police ? 2 : 0) | (t.marked ? 1 : 0)) << t.databaseId;
    }
    templates.Mark(templates.FindLoaded(902), false);

    // The leader's set: 903 (known, not loaded here), 902 (loaded here too) and 4711 (unknown here).
    const struct {
        int32_t id;
    } leader[] = {{903}, {902}, {4711}};
    qvStore message;
    message.begin_write(0);
    for (const auto& e : leader) {
        message.push_byte(1);
        message.push_int(e.id);
        message.push_byte(0);
    }
    message.push_byte(0);
    message.begin_read();
    ASSERT_TRUE(templates.ReadLoadedSet(message));
    templates.BuildChangeDiff();
    std::vector<std::pair<int32_t, int32_t>> changes;
    for (int32_t i = 0; i < templates.changeCount; ++i) {
        changes.emplace_back(templates.changes[i].databaseId, templates.changes[i].state);
        EXPECT_EQ(templates.table[templates.changes[i].templateIndex].databaseId, templates.changes[i].databaseId);
    }
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {903, kAiChangeLoad}, {901, kAiChangeUnload}, {kAiPoliceModel, kAiChangeUnload}};
    EXPECT_EQ(changes, expected) << "902 kept, 4711 dropped (never another model in its place)";
}

TEST_F(AiTrafficTemplatesTest, AReaderKeepsEightEntriesAndNoticesACutMessage) {
    const struct {
        int32_t entries;
        bool closed;
        int32_t kept;
        bool complete;
    } cases[] = {{10, true, 8, true}, {3, true, 3, true}, {3, false, 3, false}, {0, true, 0, true}};
    for (const auto& c : cases) {
        qvStore message;
        message.begin_write(0);
        for (int32_t i = 0; i < c.entries; ++i) {
            message.push_byte(1);
            message.push_int(900 + i);
            message.push_byte(0xFF);
        }
        if (c.closed) {
            message.push_byte(0);
        }
        message.begin_read();
        EXPECT_EQ(templates.ReadLoadedSet(message), c.complete) << c.entries;
        EXPECT_EQ(templates.changeCount, c.kept) << c.entries;
        if (templates.changeCount > 0) {
            EXPECT_EQ(templates.changes[0].flags, 3) << "only the two flags are kept";
        }
    }
}

TEST(AiTrafficLivery, TheColourNameGivesTheLiveryWithinOneToEleven) {
    const struct {
        const char* name;
        int32_t livery;
    } cases[] = {{"SUV1_07", 7}, {"VAN15", 11}, {"TR11", 11}, {"X", 0}, {"", 0}, {nullptr, 0}, {"B00", 1}, {"ab", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(AiLiveryFromColourName(c.name), c.livery) << (c.name ? c.name : "(none)");
    }
    const struct {
        int32_t received, livery;
    } received[] = {{7, 7}, {1, 1}, {11, 11}, {0, 1}, {12, 1}, {-5, 1}};
    for (const auto& c : received) {
        EXPECT_EQ(AiClampLivery(c.received), c.livery) << c.received;
    }
}

TEST(AiTrafficLivery, ANewCarsBoxOverlapsACarStandingThere) {
    qvMathMatrix at{};
    at.row[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    at.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    at.row[2] = {0.0f, 0.0f, 1.0f, 0.0f};
    at.row[3] = {100.0f, 4.0f, 200.0f, 1.0f};
    const qvMathMatrix box = AiCarBoxAt(at, 1.8f, 1.5f, 4.5f);
    EXPECT_FLOAT_EQ(box.row[3].y, 4.75f) << "raised by half its height";
    const struct {
        float dx, dz;
        bool overlaps;
    } cases[] = {{0.0f, 0.0f, true}, {1.5f, 0.0f, true}, {2.0f, 0.0f, false}, {0.0f, 4.0f, true}, {0.0f, 5.0f, false}};
    for (const auto& c : cases) {
        qvMathMatrix other = at;
        other.row[3].x += c.dx;
        other.row[3].z += c.dz;
        EXPECT_EQ(AiGeomOverlapBoxes3D(box, AiCarBoxAt(other, 1.8f, 1.5f, 4.5f)), c.overlaps) << c.dx << " " << c.dz;
    }
}

}  // namespace
