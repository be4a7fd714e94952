// Checkpoints 'CHPT': their element by bank version (side posts from 24, refA and refB from 15), the
// instances with their gate and posts, the pass counters, the index property, and the search of a
// bank's checkpoints by group key and taken state (for gate templates: by kind and width class).

#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "qvMath/qvMathMatrix.h"

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "scenaric/CheckPT.h"
#include "scenaric/MngActor.h"
#include "scenaric/SC321GoData.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SCVolume.h"
#include "scenaric/SCZone.h"
#include "scenaric/ZoneManager.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "scenaricbankwriter/ScenaricWorldRecords.h"
#include "../ai/TestRoadNetworkInstall.h"

namespace {

constexpr uint64_t kCheckpointGateKey = 0x6001;
constexpr uint64_t kCheckpointPostKey = 0x6002;

ScenaricObjectSpec CheckpointObject(const char* name, uint64_t key, ByteBuffer record) {
    ScenaricObjectSpec object;
    object.name = name;
    object.typeCode = SCTypeCode("CHPT");
    object.key = key;
    object.record = std::move(record);
    return object;
}

class CheckpointTest : public ::testing::Test {
protected:
    void SetUp() override { GetSCBankList().Clear(); }
    void TearDown() override {
        for (SCBank& bank : banks) {
            bank.Unload();
        }
        GetSCBankList().Clear();
    }
    // A bank of the version with a gate template, a post template and the given checkpoints.
    SCBank& Load(uint32_t version, const std::vector<CheckpointSpec>& checkpoints) {
        ScenaricBankWriter writer;
        writer.version = version;
        const float box[16] = {8, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        ScenaricObjectSpec gate;
        gate.name = "Gate";
        gate.typeCode = SCTypeCode("VELU");
        gate.key = kCheckpointGateKey;
        gate.record = EncodeVolume(box, kVolumeShapeGate, version);
        writer.Add(gate);
        ScenaricObjectSpec post;
        post.name = "Post";
        post.typeCode = SCTypeCode("_ACT");
        post.key = kCheckpointPostKey;
        post.record = EncodeActorFields(version);
        writer.Add(post);
        uint64_t key = 0x7000;
        for (const CheckpointSpec& spec : checkpoints) {
            writer.Add(CheckpointObject("Check", ++key, EncodeCheckpoint(spec, version)));
        }
        ByteBuffer& image = images.emplace_back();
        EXPECT_TRUE(writer.Build(image));
        SCBank& bank = banks.emplace_back();
        EXPECT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr)) << version;
        return bank;
    }
    static CheckPT* Nth(const SCBank& bank, int32_t n) { return dynamic_cast<CheckPT*>(bank.GetObject(2 + n)); }

    std::list<ByteBuffer> images;
    std::list<SCBank> banks;
};

// Version 24 carries the side posts, 23 none; 15 on carries refA and refB, 14 neither. Each version's
// element is read whole and resolves its gate and posts.
TEST_F(CheckpointTest, TheElementGrowsWithTheBankVersion) {
    const struct {
        uint32_t version;
        bool posts;
        bool refs;
    } cases[] = {{14, false, false}, {15, false, true}, {23, false, true}, {24, true, true}, {33, true, true}};
    for (const auto& c : cases) {
        CheckpointSpec spec;
        spec.gateKey = kCheckpointGateKey;
        spec.groupKey = 3;
        spec.index = 7;
        spec.postKeys[0] = kCheckpointPostKey;
        spec.postKeys[1] = kCheckpointPostKey;
        spec.refA = 0xAAAA;
        spec.refB = 0;
        SCBank& bank = Load(c.version, {spec});
        CheckPT* checkpoint = Nth(bank, 0);
        ASSERT_NE(checkpoint, nullptr) << c.version;
        EXPECT_STREQ(checkpoint->GetTypeName(), "CheckPT");
        EXPECT_EQ(checkpoint->GetGroupKey(), 3) << c.version;
        EXPECT_EQ(checkpoint->index, 7) << c.version;
        EXPECT_EQ(checkpoint->gateTemplate, bank.GetObject(0)) << c.version;
        EXPECT_EQ(checkpoint->sideKeys[0] != nullptr, c.posts) << c.version;
        EXPECT_EQ(checkpoint->sideTemplates[1], c.posts ? bank.GetObject(1) : nullptr) << c.version;
        EXPECT_EQ(checkpoint->refA != nullptr, c.refs) << c.version;
        EXPECT_EQ(checkpoint->refB, nullptr) << c.version << ": an absent key";
    }
}

// An instance shares the record and gets a gate instance and its posts, all destroyed with it (the
// sanitizer sees any left); releasing its physics alone (as a sector's cell going does) keeps them.
// Without a gate template the instance has no gate.
TEST_F(CheckpointTest, AnInstanceHasItsOwnGateAndPosts) {
    CheckpointSpec withGate;
    withGate.gateKey = kCheckpointGateKey;
    withGate.postKeys[0] = kCheckpointPostKey;
    withGate.postKeys[1] = kCheckpointPostKey;
    CheckpointSpec noGate;
    noGate.gateKey = 0x9999;
    SCBank& bank = Load(24, {withGate, noGate});
    ZoneManager zones;
    MngActor manager;
    auto* instance = dynamic_cast<CheckPT*>(manager.CreateObject(Nth(bank, 0), nullptr));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->record, Nth(bank, 0)->record);
    ASSERT_NE(instance->gate, nullptr);
    EXPECT_EQ(instance->gate->templ, bank.GetObject(0));
    EXPECT_EQ(zones.GetVolumeCount(), 1) << "the gate is a volume: the zone manager lists it";
    ASSERT_NE(instance->posts[0], nullptr);
    ASSERT_NE(instance->posts[1], nullptr);
    EXPECT_NE(instance->posts[0], instance->posts[1]);
    EXPECT_EQ(instance->sideKeys[0], nullptr);
    EXPECT_EQ(manager.GetCount(), 1) << "the posts belong to the checkpoint, not to the manager";
    Entity* gate = instance->gate;
    instance->ReleasePhysics();
    EXPECT_EQ(instance->gate, gate);
    EXPECT_NE(instance->posts[0], nullptr);
    EXPECT_EQ(zones.GetVolumeCount(), 1);
    auto* bare = dynamic_cast<CheckPT*>(manager.CreateObject(Nth(bank, 1), nullptr));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->gate, nullptr);
    manager.DestroyObject(instance);
    EXPECT_EQ(zones.GetVolumeCount(), 0);
    manager.Exit();
    EXPECT_EQ(manager.GetCount(), 0);
}

// Parts that are checkpoints (itself as its gate, two checkpoints each the other's post) are refused,
// logged: copying them would make copies without end.
TEST_F(CheckpointTest, APartThatIsACheckpointIsRefused) {
    CheckpointSpec own;  // 0x7001
    own.gateKey = 0x7001;
    own.postKeys[0] = 0x7002;
    own.postKeys[1] = kCheckpointPostKey;
    CheckpointSpec other;  // 0x7002
    other.gateKey = kCheckpointGateKey;
    other.postKeys[0] = 0x7001;
    ScopedLogCapture log(g_gameLibrary);
    SCBank& bank = Load(24, {own, other});
    EXPECT_TRUE(log.channel.Contains("is refused"));
    ZoneManager zones;
    MngActor manager;
    struct Case {
        int32_t n;
        bool gate, post0, post1;
    };
    for (const Case& c : {Case{0, false, false, true}, Case{1, true, false, false}}) {
        auto* instance = dynamic_cast<CheckPT*>(manager.CreateObject(Nth(bank, c.n), nullptr));
        ASSERT_NE(instance, nullptr) << c.n;
        EXPECT_EQ(instance->gate != nullptr, c.gate) << c.n;
        EXPECT_EQ(instance->posts[0] != nullptr, c.post0) << c.n;
        EXPECT_EQ(instance->posts[1] != nullptr, c.post1) << c.n;
    }
    EXPECT_EQ(manager.GetCount(), 2);
    manager.Exit();
    EXPECT_EQ(manager.GetCount(), 0);
}

// A bank written by names: each object keyed by its name, and the checkpoint's gate and posts, the
// zone's volume and the countdown's zone named in their records, all found when the bank loads.
TEST_F(CheckpointTest, ABankWrittenByNamesResolvesWhatItsRecordsName) {
    ScenaricBankWriter writer;
    const float box[16] = {8, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    writer.Add(ScenaricNamedObject("Gate", SCTypeCode("VELU"), EncodeVolume(box, kVolumeShapeGate, writer.version)));
    writer.Add(ScenaricNamedObject("Post", SCTypeCode("_ACT"), EncodeActorFields(writer.version)));
    writer.Add(ScenaricNamedObject("Area", SCTypeCode("VELU"), EncodeVolume(box, kVolumeShapeBox, writer.version)));
    writer.Add(ScenaricNamedObject("Zone", SCTypeCode("ZONE"), EncodeNamedZone({"Area"}, {}, writer.version)));
    writer.Add(ScenaricNamedObject("Count", SCTypeCode("321G"),
                                   EncodeNamedCountdownData(3, {}, "Zone", "", writer.version)));
    NamedCheckpointSpec spec;
    spec.gate = "Gate";
    spec.groupKey = 3;
    spec.posts[0] = "Post";
    spec.posts[1] = "Post";
    writer.Add(ScenaricNamedObject("Check", SCTypeCode("CHPT"), EncodeNamedCheckpoint(spec, writer.version)));
    ByteBuffer& image = images.emplace_back();
    ASSERT_TRUE(writer.Build(image));
    SCBank& bank = banks.emplace_back();
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    auto* checkpoint = dynamic_cast<CheckPT*>(bank.GetObject(5));
    ASSERT_NE(checkpoint, nullptr);
    EXPECT_EQ(checkpoint->gateTemplate, bank.GetObject(0));
    EXPECT_EQ(checkpoint->sideTemplates[0], bank.GetObject(1));
    EXPECT_EQ(checkpoint->sideTemplates[1], bank.GetObject(1));
    auto* zone = dynamic_cast<SCZone*>(bank.GetObject(3));
    ASSERT_NE(zone, nullptr);
    ASSERT_EQ(zone->include.count, 1u);
    EXPECT_EQ(zone->include.volumes[0], bank.GetObject(2));
    auto* countdown = dynamic_cast<SC321GoData*>(bank.GetObject(4));
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->objectA, bank.GetObject(3));
    EXPECT_EQ(countdown->objectB, nullptr) << "no name: no object";
}

TEST_F(CheckpointTest, SetPassedCountsOneSlotOrAllAndIgnoresOthers) {
    CheckPT checkpoint;
    checkpoint.SetPassed(-1, true);
    checkpoint.SetPassed(3, true);
    EXPECT_EQ(checkpoint.passCount[3], 2);
    EXPECT_EQ(checkpoint.passCount[0], 1);
    checkpoint.SetPassed(20, true);
    checkpoint.SetPassed(16, true);
    checkpoint.SetPassed(-2, true);
    for (int32_t i = 0; i < kCheckPTParticipants; ++i) {
        EXPECT_EQ(checkpoint.passCount[i], i == 3 ? 2 : 1) << i;
    }
    checkpoint.SetPassed(3, false);
    EXPECT_EQ(checkpoint.passCount[3], 0);
    EXPECT_EQ(checkpoint.passCount[4], 1);
    checkpoint.SetPassed(-1, false);
    for (int32_t count : checkpoint.passCount) {
        EXPECT_EQ(count, 0);
    }
    // Without a challenge that keeps laps, a participant has passed once its counter is positive; a slot
    // outside 0 to 15 never has.
    CheckPTSetChallengeHooks(CheckPTChallengeHooks{});
    checkpoint.SetPassed(5, true);
    EXPECT_TRUE(checkpoint.IsPassedBy(nullptr, 5));
    EXPECT_FALSE(checkpoint.IsPassedBy(nullptr, 4));
    EXPECT_FALSE(checkpoint.IsPassedBy(nullptr, 16));
    EXPECT_FALSE(checkpoint.IsPassedBy(nullptr, -1));
}

// The index is the second property: 4 big-endian bytes, id 100002; request 9 answers two properties.
TEST_F(CheckpointTest, TheIndexPropertyAnswers) {
    CheckPT checkpoint;
    checkpoint.index = 0x01020304;
    EXPECT_EQ(checkpoint.QueryProperty(0, kSCPropertyCount, nullptr), 2);
    EXPECT_EQ(checkpoint.QueryProperty(1, kSCPropertySize, nullptr), 4);
    uint8_t bytes[4] = {};
    EXPECT_EQ(checkpoint.QueryProperty(1, kSCPropertyGet, bytes), 1);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
    const uint8_t set[4] = {0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(checkpoint.QueryProperty(1, kSCPropertySet, const_cast<uint8_t*>(set)), 1);
    EXPECT_EQ(checkpoint.index, -2);
    EXPECT_EQ(checkpoint.QueryProperty(1, kSCPropertyValueType, nullptr), 100002);
    EXPECT_EQ(checkpoint.QueryProperty(1, 12, nullptr), 1);
    int32_t* object = nullptr;
    EXPECT_EQ(checkpoint.QueryProperty(1, kSCPropertyObject, &object), 1);
    EXPECT_EQ(object, &checkpoint.index);
    for (int32_t request : {4, 5, 6}) {
        int32_t out = 7;
        EXPECT_EQ(checkpoint.QueryProperty(1, request, &out), 1);
        EXPECT_EQ(out, 0);
    }
    EXPECT_EQ(checkpoint.QueryProperty(2, kSCPropertySize, nullptr), 0);
    EXPECT_EQ(checkpoint.QueryProperty(0, kSCPropertySize, nullptr), 64) << "the matrix";
}

// Three checkpoints of a key, all taken, asked for an untaken one: the last. Gate templates by (kind,
// wide): the first of the width class, else the last of the kind, so a bank with one class serves both.
TEST_F(CheckpointTest, FindCheckpointTakesTheFirstMatchElseTheLastOfTheKey) {
    auto spec = [](int32_t key, uint32_t taken) {
        CheckpointSpec s;
        s.groupKey = key;
        s.taken = taken;
        return s;
    };
    SCBank& taken = Load(24, {spec(3, 1), spec(3, 1), spec(2, 0), spec(3, 1)});
    EXPECT_EQ(taken.FindCheckpoint(3, false), Nth(taken, 3));
    EXPECT_EQ(taken.FindCheckpoint(3, true), Nth(taken, 0));
    EXPECT_EQ(taken.FindCheckpoint(2, true), Nth(taken, 2));
    EXPECT_EQ(taken.FindCheckpoint(4, false), nullptr);

    SCBank& both = Load(24, {spec(1, 0), spec(3, 0), spec(3, 1), spec(4, 1)});
    const struct {
        int32_t kind;
        bool wide;
        int32_t expected;  // -1: none
    } cases[] = {{3, true, 2}, {3, false, 1}, {1, true, 0}, {1, false, 0}, {4, false, 3}, {2, true, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(both.FindCheckpoint(c.kind, c.wide), c.expected < 0 ? nullptr : Nth(both, c.expected))
            << c.kind << " " << c.wide;
    }
}

struct GateRecord {
    int32_t kind = kCheckPTPlayerAloneKind;
    bool player = true;
    qvMathVec from{0.0f, 0.0f, -1.0f, 1.0f};
    qvMathVec to{0.0f, 0.0f, 1.0f, 1.0f};
    int32_t racing = -1;  // the one racing participant slot, -1 none
    std::vector<std::vector<int32_t>> notices;  // index, car, slot
};
GateRecord g_gate;

// A car crossing the gate gives one notice: without participant for the player alone (kind 4), with
// the slot and car for a racing participant not yet past; a car beside the gate, a checkpoint without
// gate, an index of -1 with participants, or a challenge not running give none.
TEST_F(CheckpointTest, ACarThroughTheGateNoticesTheChallenge) {
    CheckpointSpec spec;
    spec.gateKey = kCheckpointGateKey;
    spec.index = 5;
    CheckpointSpec bareSpec;
    bareSpec.gateKey = 0x9999;
    SCBank& bank = Load(24, {spec, bareSpec});
    CheckPTChallengeHooks hooks;
    hooks.running = [](void*, int32_t& kind) {
        kind = g_gate.kind;
        return g_gate.kind != 99;
    };
    hooks.playerCar = [](qvMathVec& previous, qvMathVec& current) {
        previous = g_gate.from;
        current = g_gate.to;
        return g_gate.player;
    };
    hooks.participant = [](void*, int32_t slot, uint32_t& carId, qvMathVec& previous, qvMathVec& current) {
        carId = 700 + static_cast<uint32_t>(slot);
        previous = g_gate.from;
        current = g_gate.to;
        return slot == g_gate.racing;
    };
    hooks.passed = [](void*, int32_t index, uint32_t carId, int32_t slot) {
        g_gate.notices.push_back({index, static_cast<int32_t>(carId), slot});
    };
    CheckPTSetChallengeHooks(hooks);
    MngActor manager;
    auto* checkpoint = dynamic_cast<CheckPT*>(manager.CreateObject(Nth(bank, 0), nullptr));
    auto* bare = dynamic_cast<CheckPT*>(manager.CreateObject(Nth(bank, 1), nullptr));
    ASSERT_TRUE(checkpoint && bare && checkpoint->gate);
    qvMathMatrix at;
    qvMathMat44Identity(at);
    checkpoint->gate->SetMatrix(at, true);  // the gate: 8 wide, 4 high, across z = 0

    const qvMathVec beside{20.0f, 0.0f, -1.0f, 1.0f}, besideTo{20.0f, 0.0f, 1.0f, 1.0f};
    const struct {
        const char* what;
        int32_t kind;
        bool through;
        int32_t racing;
        int32_t index;
        std::vector<std::vector<int32_t>> expected;
    } cases[] = {
        {"the player through the gate", 4, true, -1, 5, {{5, 0, -1}}},
        {"the player beside the gate", 4, false, -1, 5, {}},
        {"the player with index -1", 4, true, -1, -1, {{-1, 0, -1}}},
        {"a participant through the gate", 2, true, 3, 5, {{5, 703, 3}}},
        {"a participant through, kind 6 backwards", 6, true, 3, 5, {{5, 703, 3}}},
        {"a participant beside the gate", 0, false, 3, 5, {}},
        {"a participant with index -1", 2, true, 3, -1, {}},
        {"a challenge kind of no checkpoints", 5, true, 3, 5, {}},
        {"no challenge running", 99, true, 3, 5, {}},
    };
    for (const auto& c : cases) {
        g_gate = GateRecord{};
        g_gate.kind = c.kind;
        g_gate.racing = c.racing;
        if (!c.through) {
            g_gate.from = beside;
            g_gate.to = besideTo;
        }
        checkpoint->index = c.index;
        checkpoint->Update(nullptr, 0.016f, 1.0f);
        bare->Update(nullptr, 0.016f, 1.0f);
        EXPECT_EQ(g_gate.notices, c.expected) << c.what;
    }
    // A participant already past is not tested again.
    g_gate = GateRecord{};
    g_gate.kind = 2;
    g_gate.racing = 3;
    checkpoint->index = 5;
    checkpoint->SetPassed(3, true);
    checkpoint->Update(nullptr, 0.016f, 1.0f);
    EXPECT_TRUE(g_gate.notices.empty());
    // A challenge that keeps laps says itself whether the participant has passed the gate in its lap.
    hooks.passedBy = [](void*, int32_t index, int32_t slot, int32_t passCount) {
        return !(index == 5 && slot == 3 && passCount == 1);  // its next gate again, on its next lap
    };
    CheckPTSetChallengeHooks(hooks);
    checkpoint->Update(nullptr, 0.016f, 1.0f);
    EXPECT_EQ(g_gate.notices, (std::vector<std::vector<int32_t>>{{5, 703, 3}}));
    CheckPTSetChallengeHooks(CheckPTChallengeHooks{});
    manager.Exit();
}

// On a road the two posts stand across it from the checkpoint, post 0 on the road's left and post 1 on
// its right, each (left + right width) x 0.25 - 0.6 from the checkpoint; the gate moves with the checkpoint, by matrix and by position. The test network's road 1
// runs along x (10 wide), road 11 along z (8 wide).
TEST_F(CheckpointTest, PostsStandAcrossTheRoadAndTheGateFollows) {
    TestRoadNetworkInstall roads;
    roads.Install();
    CheckpointSpec spec;
    spec.gateKey = kCheckpointGateKey;
    spec.postKeys[0] = kCheckpointPostKey;
    spec.postKeys[1] = kCheckpointPostKey;
    SCBank& bank = Load(24, {spec});
    MngActor manager;
    auto* checkpoint = dynamic_cast<CheckPT*>(manager.CreateObject(Nth(bank, 0), nullptr));
    ASSERT_TRUE(checkpoint && checkpoint->gate && checkpoint->posts[0] && checkpoint->posts[1]);
    const struct {
        const char* what;
        qvMathVec at;
        qvMathVec along;  // the road's own direction there
        float width;
    } cases[] = {
        {"road 1", {100.0f, 0.0f, 100.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 10.0f},
        {"road 11", {50.0f, 50.0f, 350.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, 8.0f},
    };
    for (const auto& c : cases) {
        qvMathMatrix m;
        qvMathMat44Identity(m);
        m.row[3] = c.at;
        const qvMathVec gateBefore = checkpoint->gate->matrix.row[3];
        const qvMathVec checkpointBefore = checkpoint->matrix.row[3];
        checkpoint->SetMatrixAndPhysics(m, true);
        const float d = c.width * 0.25f - 0.6f;
        // The road's right, seen along its direction on the ground: (-z, x) of the direction.
        const qvMathVec right{-c.along.z, 0.0f, c.along.x, 0.0f};
        for (int i = 0; i < 2; ++i) {
            const float side = i == 0 ? -d : d;
            const qvMathVec& post = checkpoint->posts[i]->matrix.row[3];
            EXPECT_NEAR(post.x, c.at.x + right.x * side, 1e-3f) << c.what << " post " << i;
            EXPECT_NEAR(post.y, c.at.y, 1e-3f) << c.what << " post " << i;
            EXPECT_NEAR(post.z, c.at.z + right.z * side, 1e-3f) << c.what << " post " << i;
        }
        const qvMathVec& gate = checkpoint->gate->matrix.row[3];
        EXPECT_NEAR(gate.x - c.at.x, gateBefore.x - checkpointBefore.x, 1e-3f) << c.what << ": the gate moves along";
        EXPECT_NEAR(gate.z - c.at.z, gateBefore.z - checkpointBefore.z, 1e-3f) << c.what;
    }
    const qvMathVec gateBefore = checkpoint->gate->matrix.row[3];
    checkpoint->SetPositionAndPhysics(qvMathVec{60.0f, 50.0f, 360.0f, 1.0f}, true);
    EXPECT_NEAR(checkpoint->gate->matrix.row[3].x, gateBefore.x + 10.0f, 1e-3f) << "the gate follows the move";
    EXPECT_NEAR(checkpoint->gate->matrix.row[3].z, gateBefore.z + 10.0f, 1e-3f);
    manager.Exit();
    roads.Remove();
}

}  // namespace
