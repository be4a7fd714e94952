// The sound of collisions: contacts of a pair and kind the configuration knows start a slot with its
// layers' emitters and effects, refresh it while they last, and let it go when its sound ends or 0.4 s
// after the last contact of a loop; nothing starts for ended contacts, a paused client or full slots.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/GSAudio.h"
#include "audio/GSPhysicsFX.h"
#include "bankwriter/BankWriter.h"
#include "frame/EffectManager.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioNode.h"
#include "qvAudio/qvAudioSource.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SfxConfigWriter.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/SoundWriter.h"

namespace {

// The surface classes these tests use, in Config and in the contact records alike. A pair is
// looked up by two classes and a kind, so a changed number must change in both places, which
// sharing these constants ensures.
constexpr int32_t kBody = 16;
constexpr int32_t kGround = 0;
constexpr int32_t kMetal = 6;

// An effect as the particles' slots behave: stopped at once it is free again, else it finishes.
class FakeEffect : public EffectInstance {
public:
    // Only kEffectStopNow changes the state here, which makes the instance available to
    // AcquireEffectByName again. Other codes are just kept in stopCode.
    void Stop(int32_t code) override {
        stopCode = code;
        if (code == kEffectStopNow) {
            state = kEffectFree;
        }
    }
};

// Effects by family name: "PRT_DUST" and "SPARKLES" are known, each with a few instances.
class NamedEffects : public EffectManager {
public:
    EffectInstance* AcquireEffect(int32_t, int32_t) override { return nullptr; }
    // The family is noted before the lookup, so asked also holds requests that got nothing. Tests
    // use the list to tell "no effect was wanted" from "the family is unknown".
    EffectInstance* AcquireEffectByName(const char* family, bool) override {
        asked.push_back(family);
        // PRT_DUST owns instances 0 to 3 and SPARKLES 4 to 7. An unknown family gets -1, and the
        // loop's test of base then keeps instances[-1] from being read.
        const int32_t base = std::strcmp(family, "PRT_DUST") == 0 ? 0 : std::strcmp(family, "SPARKLES") == 0 ? 4 : -1;
        for (int32_t i = base; base >= 0 && i < base + 4; ++i) {
            // The lowest free instance is taken, so the first slide's effect is instances[4] and
            // the first impact's is instances[0]. The tests check those two by index.
            if (instances[i].state == kEffectFree) {
                instances[i].state = kEffectRunning;
                return &instances[i];
            }
        }
        return nullptr;
    }
    FakeEffect instances[8];
    std::vector<std::string> asked;
};

// The check is an EXPECT because gtest's ASSERT macros need a void function. After a failure the
// caller still gets whatever entry holds.
std::vector<uint8_t> SampleEntry(double seconds) {
    std::vector<uint8_t> entry;
    std::string error;
    const std::vector<double> tone = SoundTone(220.0, seconds, 8000.0, 48000);
    EXPECT_TRUE(SoundWriteSampleEntry(SoundWriteWavePCM(SoundMakeWave(tone, 1, 48000)), true, &entry, &error))
        << error;
    return entry;
}

// Volume 0.2 to 0.6 and pitch 1 to 2 are spread over the speeds low to high. Half way between the
// speeds the tests therefore expect volume 0.4 and pitch 1.5.
SfxEntryDesc Entry(int32_t sample, float low, float high, const char* effect) {
    SfxEntryDesc e;
    e.sample = sample;
    e.volume[0] = 0.2f;
    e.volume[1] = 0.6f;
    e.pitch[0] = 1.0f;
    e.pitch[1] = 2.0f;
    e.speed[0] = low;
    e.speed[1] = high;
    e.effects[0] = effect;
    e.size[0] = 1.5f;
    e.emission[0] = 0.5f;
    e.effectSpeed[0] = 2.0f;
    return e;
}

// A thump when the body hits the ground (given as ground against body), a scrape with sparks when it
// slides along metal, an impact on metal whose sample is missing, one of index -1, and an unknown family.
SfxConfigDesc Config() {
    SfxConfigDesc desc;
    // Entries name a sample by its index here. SetUp puts no "missing" entry in the bank, so index
    // 2 is valid in this list but has no sound behind it.
    desc.samples = {"thump", "scrape", "missing"};
    // Builds a pair with one mass range and one layer, and all the given entries share that layer.
    // The contact's speed then decides which entry applies.
    auto pair = [](int32_t a, int32_t b, int32_t kind, std::vector<SfxEntryDesc> layer0) {
        SfxPairDesc p{a, b, kind, {SfxRangeDesc{}}};
        p.ranges[0].firstMass[0] = 10.0f;  // bodies lighter than 10 make no sound
        p.ranges[0].layers = {SfxLayerDesc{layer0}};
        return p;
    };
    // The metal pair has two entries split at speed 50, so one pair serves two failures: speed 10
    // picks the missing sample and speed 60 picks index -1.
    desc.pairs = {
        pair(kGround, kBody, kContactKindImpact, {Entry(0, 1.0f, 50.0f, "PRT_DUST")}),
        pair(kBody, kMetal, kContactKindSliding, {Entry(1, 1.0f, 11.0f, "SPARKLES")}),
        pair(kMetal, kMetal, kContactKindImpact, {Entry(2, 0.0f, 50.0f, ""), Entry(-1, 50.0f, 100.0f, "")}),
        pair(kBody, kBody, kContactKindImpact, {Entry(0, 0.0f, 50.0f, "PRT_NOTHING")}),
    };
    desc.clipNear = 3.0f;
    desc.clipFar = 60.0f;
    desc.refraction = 0.25f;
    return desc;
}

class PhysicsFXTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The audio heap works inside this 4 MiB block, so it is set up before anything that may
        // allocate from it, and the vector must not be resized until TearDown detaches it.
        memory.assign(4 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        registry = std::make_unique<qvAudioDecoderRegistry>();
        registry->RegisterStandard();
        qvAudioGetSourceServices().registry = registry.get();
        // The clock stands still, so results do not depend on how fast the test runs. Slot timing
        // comes from the dt that Frame passes to Play.
        qvAudioGetSourceServices().clock = [] { return 0.0f; };
        GSAudio& audio = GetAudioService();
        // The audio service is global and outlives the fixture, so its tables are reset here and
        // again in TearDown to keep tests apart.
        audio.ResetTables();
        GSAudioClientDesc client;
        snprintf(client.name, sizeof client.name, "%s", kPhysicsSoundClient);
        ASSERT_TRUE(audio.AddClient(client));
        audio.FindClient(kPhysicsSoundClient)->paused = false;  // as a mode's mix that holds it leaves it
        BankWriter writer;
        const std::vector<uint8_t> thump = SampleEntry(0.2);  // several passes long
        const std::vector<uint8_t> scrape = SampleEntry(0.5);
        writer.Add("thump", thump.data(), thump.size());
        writer.Add("scrape", scrape.data(), scrape.size());
        std::string error;
        ASSERT_TRUE(writer.Build(bankImage, &error)) << error;
        // The bank reads straight from bankImage, which stays the fixture's property. The vector
        // must live unchanged until the bank is unloaded.
        bank.data = bankImage.data();
        bank.size = static_cast<uint32_t>(bankImage.size());
        bank.notOwned = 1;
        ASSERT_EQ(bank.Open(), QV_BANK_OK);
        SetEffectManager(&effects);
        const std::vector<uint8_t> image = SfxWriteConfig(Config());
        ASSERT_TRUE(fx.Load(image.data(), static_cast<uint32_t>(image.size()), &bank));
        pipeline = audio.GetSpatialPipeline(kPhysicsSoundClient);
        ASSERT_NE(pipeline, nullptr);
    }

    // Users go before what they use: the sounds first, then the pipeline, the effect manager and
    // the bank. gtest runs this even after a fatal failure in SetUp, hence the null test on
    // pipeline.
    void TearDown() override {
        fx.Unload();
        if (pipeline) {
            GetAudioService().ReleasePipeline(pipeline);
        }
        SetEffectManager(nullptr);
        bank.Unload();
        GetAudioService().ResetTables();
        registry.reset();
        // By now everything that took audio memory has been released, so any byte still in use is
        // a leak. The check must come before the heap is detached.
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u);
        qvAudioHeapInit(nullptr, 0);
        // The services are global too. Default values drop the pointer to this fixture's registry.
        qvAudioGetSourceServices() = qvAudioSourceServices{};
    }

    // Bodies are passed as plain addresses and only tell one body from another. They point at
    // ints, so nothing may read through them as world objects. Null stands for the ground.
    static PhysicsContactRecord Record(int32_t first, int32_t second, int32_t kind, float speed, const void* a,
                                       const void* b, float x = 0.0f) {
        PhysicsContactRecord r;
        r.firstClass = first;
        r.secondClass = second;
        r.kind = kind;
        r.speed = speed;
        r.firstBody = static_cast<const RbWorldObject*>(a);
        r.secondBody = static_cast<const RbWorldObject*>(b);
        // Both masses are well above the configured minimum of 10, so mass does not stop a contact
        // unless a test lowers it.
        r.firstMass = r.secondMass = 1000.0f;
        r.position = qvMathVec(x, 0.0f, 0.0f, 1.0f);
        r.normal = qvMathVec(0.0f, 1.0f, 0.0f, 0.0f);
        return r;
    }

    // One frame: the records, then one mixing pass of the client's pipeline and its emitters. The
    // frame's time is exact in binary.
    void Frame(std::vector<PhysicsContactRecord> records, float dt = kFrame) {
        // Play runs even with no records, since slots must still age and end. The mixing pass
        // after it is what moves the samples forward, so a sound finishes only if frames keep
        // coming.
        fx.Play(records.data(), static_cast<int32_t>(records.size()), dt);
        qvAudioProcessContext context;
        context.frameCount = kAudioMaxFrames;
        context.output = mix.data();
        qvAudioNode::ProcessNode(pipeline->GetOutputNode(), context);
    }
    static constexpr float kFrame = 0.0625f;

    int32_t SlotsInUse() const {
        int32_t n = 0;
        for (int32_t i = 0; i < kPhysicsSoundSlots; ++i) {
            n += fx.Slot(i).state != kPhysicsSoundFree ? 1 : 0;
        }
        return n;
    }

    std::vector<uint8_t> memory;
    std::vector<float> mix = std::vector<float>(8 * kAudioMaxFrames);  // what a pass writes, every channel
    std::unique_ptr<qvAudioDecoderRegistry> registry;
    std::vector<uint8_t> bankImage;
    GSBankFile bank;
    NamedEffects effects;
    GSPhysicsFX fx;
    qvAudioSpatialPipeline* pipeline = nullptr;
    // The full-slots test needs 33 different first bodies, indices 0 to 32, plus index 39 as their
    // common partner.
    int bodies[40] = {};  // addresses standing for bodies
};

TEST_F(PhysicsFXTest, ThePairTableServesBothOrdersOfEveryRecord) {
    // Besides both orders, the rows ask for configured classes under a kind they lack, for an
    // ended contact, and for classes 22 and -1 that no pair names. Those must give null.
    const struct {
        int32_t first, second, kind;
        bool found;
    } cases[] = {
        {kGround, kBody, kContactKindImpact, true},   {kBody, kGround, kContactKindImpact, true},
        {kBody, kMetal, kContactKindSliding, true},   {kMetal, kBody, kContactKindSliding, true},
        {kBody, kMetal, kContactKindImpact, false},   {kBody, kGround, kContactKindRolling, false},
        {kBody, kGround, kContactKindEnded, false},   {22, kGround, kContactKindImpact, false},
        {-1, kGround, kContactKindImpact, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fx.FindPair(c.first, c.second, c.kind) != nullptr, c.found)
            << c.first << " " << c.second << " " << c.kind;
    }
    // Both orders must return the same pointer, not merely two records that are found.
    EXPECT_EQ(fx.FindPair(kGround, kBody, 0), fx.FindPair(kBody, kGround, 0));
}

TEST_F(PhysicsFXTest, AnImpactPlaysItsLayerWithItsEffectPlacedAtTheContact) {
    // Speed 25.5 lies at (25.5 - 1) / (50 - 1) = 0.5 of the entry's range, so volume is 0.2 + 0.5
    // * 0.4 = 0.4 and pitch 1.5.
    Frame({Record(kBody, kGround, kContactKindImpact, 25.5f, &bodies[0], nullptr, 7.0f)});
    ASSERT_EQ(SlotsInUse(), 1);
    const PhysicsSoundSlot& slot = fx.Slot(0);
    const PhysicsSoundLayer& layer = slot.layers[0];
    ASSERT_TRUE(layer.active);
    ASSERT_NE(layer.emitter, nullptr);
    EXPECT_FALSE(slot.layers[1].active);
    const qvAudioEmitterParams block = layer.emitter->GetGameBlock();
    EXPECT_NEAR(block.volume, 0.4f, 1e-5f) << "half way from 1 to 50";
    EXPECT_NEAR(block.pitch, 1.5f, 1e-5f);
    EXPECT_FLOAT_EQ(block.position.x, 7.0f);
    EXPECT_FLOAT_EQ(block.nearDistance, 3.0f);
    EXPECT_EQ(layer.emitter->GetLoopCount(), 0) << "an impact plays once";
    ASSERT_NE(layer.effects[0], nullptr);
    EXPECT_EQ(effects.asked, std::vector<std::string>{"PRT_DUST"});
    // The entry's size of 1.5 arrives as scale, its emission of 0.5 as shape[0] and its effect
    // speed of 2 as shape[1].
    EXPECT_FLOAT_EQ(layer.effects[0]->scale[0], 1.5f);
    EXPECT_FLOAT_EQ(layer.effects[0]->shape[0], 0.5f);
    EXPECT_FLOAT_EQ(layer.effects[0]->shape[1], 2.0f);
    EXPECT_FLOAT_EQ(layer.effects[0]->matrix.row[3].x, 7.0f);
    EXPECT_FLOAT_EQ(layer.effects[0]->matrix.row[2].y, 1.0f) << "the frame's third row is the normal";
    // The sample ends: the slot lets its effect finish and frees itself.
    for (int32_t i = 0; i < 200 && SlotsInUse() > 0; ++i) {
        Frame({});
    }
    EXPECT_EQ(SlotsInUse(), 0);
    EXPECT_EQ(effects.instances[0].state, kEffectFinished);
}

TEST_F(PhysicsFXTest, ASecondImpactOfTheSameSidesWhilePlayingOnlyMovesTheSlot) {
    Frame({Record(kBody, kGround, kContactKindImpact, 10.0f, &bodies[0], nullptr, 1.0f)});
    qvAudioEmitter* emitter = fx.Slot(0).layers[0].emitter;
    // The sides are swapped together with their bodies, so this is the same contact seen from the
    // other side. It must refresh the first slot, keeping the emitter and asking for no second
    // effect.
    Frame({Record(kGround, kBody, kContactKindImpact, 40.0f, nullptr, &bodies[0], 3.0f)});
    EXPECT_EQ(SlotsInUse(), 1);
    EXPECT_EQ(fx.Slot(0).layers[0].emitter, emitter);
    EXPECT_FLOAT_EQ(emitter->GetGameBlock().position.x, 3.0f);
    EXPECT_EQ(effects.asked.size(), 1u);
    Frame({Record(kBody, kGround, kContactKindImpact, 10.0f, &bodies[1], nullptr)});
    EXPECT_EQ(SlotsInUse(), 2) << "another body is another slot";
}

TEST_F(PhysicsFXTest, ASlideLoopsFollowsItsSpeedPastTheEntryAndStopsFourTenthsAfterItsLastContact) {
    const PhysicsContactRecord slide = Record(kBody, kMetal, kContactKindSliding, 6.0f, &bodies[0], &bodies[1]);
    Frame({slide});
    // A reference into the slot, so the later checks read its current state after each frame.
    const PhysicsSoundLayer& layer = fx.Slot(0).layers[0];
    ASSERT_NE(layer.emitter, nullptr);
    EXPECT_EQ(layer.emitter->GetLoopCount(), kAudioLoopForever);
    EXPECT_NEAR(layer.emitter->GetGameBlock().volume, 0.4f, 1e-5f);
    PhysicsContactRecord faster = slide;
    faster.speed = 21.0f;  // past the entry's high speed of 11: the line goes on
    // (21 - 1) / (11 - 1) = 2, so volume is 0.2 + 2 * 0.4 = 1.0 and pitch 1 + 2 * 1 = 3. Clamping
    // at the high speed would give 0.6 and 2.
    Frame({faster});
    EXPECT_NEAR(layer.emitter->GetGameBlock().volume, 1.0f, 1e-5f);
    EXPECT_NEAR(layer.emitter->GetGameBlock().pitch, 3.0f, 1e-5f);
    EXPECT_EQ(effects.asked, std::vector<std::string>{"SPARKLES"});
    // No more contacts: the frame of the last one counts; still playing at 0.375 s, stopping at 0.4375 s.
    for (int32_t i = 0; i < 5; ++i) {
        Frame({});
    }
    EXPECT_EQ(fx.Slot(0).state, kPhysicsSoundPlaying);
    EXPECT_EQ(effects.instances[4].state, kEffectRunning);
    Frame({});
    EXPECT_EQ(fx.Slot(0).state, kPhysicsSoundStopping);
    EXPECT_EQ(effects.instances[4].state, kEffectFinished);
    // The loop ends with that frame's pass; the slide coming back meanwhile starts nothing new.
    Frame({slide});
    EXPECT_EQ(fx.Slot(0).state, kPhysicsSoundFree);
    // Still one request in all: the returning slide neither revived the stopping slot nor opened
    // another.
    EXPECT_EQ(effects.asked.size(), 1u);
}

TEST_F(PhysicsFXTest, ContactsThatStartNothing) {
    const struct {
        const char* name;
        PhysicsContactRecord record;
    } cases[] = {
        {"an ended contact", Record(kBody, kGround, kContactKindEnded, 10.0f, &bodies[0], nullptr)},
        {"a pair without record", Record(kBody, kMetal, kContactKindImpact, 10.0f, &bodies[0], nullptr)},
        {"a speed below every entry", Record(kBody, kGround, kContactKindImpact, 0.5f, &bodies[0], nullptr)},
        {"a missing sample", Record(kMetal, kMetal, kContactKindImpact, 10.0f, &bodies[0], &bodies[1])},
        {"sample index -1", Record(kMetal, kMetal, kContactKindImpact, 60.0f, &bodies[0], &bodies[1])},
    };
    for (const auto& c : cases) {
        // The rows run one after another on the same fx, so a slot left by one row would also show
        // up in the next.
        Frame({c.record});
        EXPECT_EQ(SlotsInUse(), 0) << c.name;
    }
    PhysicsContactRecord light = Record(kBody, kGround, kContactKindImpact, 10.0f, &bodies[0], nullptr);
    // One side below the range is enough to refuse the contact, though the other still weighs
    // 1000.
    light.firstMass = 5.0f;
    Frame({light});
    EXPECT_EQ(SlotsInUse(), 0) << "no mass range holds it";
    // Covers all the contacts above: one that makes no sound must not ask for an effect either.
    EXPECT_TRUE(effects.asked.empty());
}

TEST_F(PhysicsFXTest, AnUnknownFamilyStartsNoEffectButTheSoundPlays) {
    Frame({Record(kBody, kBody, kContactKindImpact, 10.0f, &bodies[0], &bodies[1])});
    ASSERT_EQ(SlotsInUse(), 1);
    EXPECT_NE(fx.Slot(0).layers[0].emitter, nullptr);
    EXPECT_EQ(fx.Slot(0).layers[0].effects[0], nullptr);
    EXPECT_EQ(effects.asked, std::vector<std::string>{"PRT_NOTHING"});
}

TEST_F(PhysicsFXTest, APausedClientStartsNothing) {
    GetAudioService().FindClient(kPhysicsSoundClient)->paused = true;
    Frame({Record(kBody, kGround, kContactKindImpact, 10.0f, &bodies[0], nullptr)});
    EXPECT_EQ(SlotsInUse(), 0);
    EXPECT_TRUE(effects.asked.empty());
}

TEST_F(PhysicsFXTest, ThirtyTwoSlotsPlayAndTheNextContactIsNotHeard) {
    std::vector<PhysicsContactRecord> records;
    // One contact more than there are slots, all in one frame, each with its own first body so
    // that none counts as a refresh of another.
    for (int32_t i = 0; i < kPhysicsSoundSlots + 1; ++i) {
        records.push_back(Record(kBody, kMetal, kContactKindSliding, 5.0f, &bodies[i], &bodies[39]));
    }
    Frame(records);
    // SPARKLES has four instances for these 32 slides, so a slot is also held when no effect can
    // be had.
    EXPECT_EQ(SlotsInUse(), kPhysicsSoundSlots);
    for (int32_t i = 0; i < kPhysicsSoundSlots; ++i) {
        // Slots fill in record order, and the contact left over is dropped instead of replacing
        // one that plays.
        EXPECT_EQ(fx.Slot(i).record.firstBody, static_cast<const void*>(&bodies[i]));
    }
}

TEST_F(PhysicsFXTest, StopAllFreesEverySlotAndLetsTheEffectsGoAtOnce) {
    Frame({Record(kBody, kMetal, kContactKindSliding, 5.0f, &bodies[0], &bodies[1]),
           Record(kBody, kGround, kContactKindImpact, 5.0f, &bodies[2], nullptr)});
    ASSERT_EQ(SlotsInUse(), 2);
    fx.StopAll();
    EXPECT_EQ(SlotsInUse(), 0);
    // Free, not finished: StopAll ends effects with the immediate stop, unlike a sound that ends
    // by itself.
    EXPECT_EQ(effects.instances[0].state, kEffectFree);
    EXPECT_EQ(effects.instances[4].state, kEffectFree);
    // The pipeline's sources are counted after one more frame, so the released emitters have had a
    // mixing pass in which to leave it.
    Frame({});
    EXPECT_EQ(pipeline->sourceCount, 0) << "the released emitters are gone";
}

}  // namespace
