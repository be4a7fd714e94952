/*
 * Builds particle system images in memory, damages or tunes them, and checks what installing,
 * binding materials, tinting and restarting make of them. SetUp describes one image in the
 * builder; a test edits the builder's records before building, or the built bytes after. Install
 * works in place on the caller's buffer, so the bytes must stay alive while the system is used and
 * a refused image must come back unchanged. Material binding also works on the raw bytes and comes
 * before the install. A last test covers the library descriptor.
 */
#include <cstring>
#include <functional>
#include <string>

#include "PrtFixture.h"
#include "qvParticles/qvPrtLibrary.h"
#include "qvParticles/qvPrtMaterialSet.h"

namespace {

class PrtSystemTest : public PrtFixture {
protected:
    // One group of 8 slots with two emitters, an affector with one curve, a renderer and an attachment.
    void SetUp() override {
        PrtFixture::SetUp();
        // Eight slots, two emitters and one each of the rest: the damaged cases further down take
        // these counts as the first index that is out of range.
        builder.particleCount = 8;
        const int32_t g = builder.AddGroup(8);
        builder.AddEmitter(g);
        builder.AddEmitter(g);
        const int32_t a = builder.AddAffector(g);
        builder.samples.push_back({});
        builder.affectors[static_cast<size_t>(a)].curveCount = 1;
        builder.affectors[static_cast<size_t>(a)].curves[0] = {kPrtCurveByAge, 1.0f, 0x24, 0};
        builder.AddRenderer(g);
        builder.AddAttachment(g, 1, {1});
    }

public:
    // Public because the spoiling functions reach these through a PrtSystemTest reference from a
    // derived test body, where protected members are closed to them. The header lies 0x20 bytes
    // into the image, and the reference is good only until the vector reallocates.
    qvPrtHeader& Header(std::vector<uint8_t>& bytes) { return *reinterpret_cast<qvPrtHeader*>(bytes.data() + 0x20); }
    template <typename T>
    T& Record(std::vector<uint8_t>& bytes, uint32_t offset) {
        return *reinterpret_cast<T*>(bytes.data() + offset);
    }
};

TEST_F(PrtSystemTest, WrongTagsAndVersionsAreRefusedWithTheImageUntouched) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Versions 3 and 5 are the neighbours of 4. The last case sets the third byte of the
    // little-endian distance at 0x18 to 0x7F, which makes it at least 0x7F0000, over eight million
    // bytes, and so points far outside the image.
    const Case cases[] = {
        {"version 3", [](std::vector<uint8_t>& b) { b[0x14] = 3; }},
        {"version 5", [](std::vector<uint8_t>& b) { b[0x14] = 5; }},
        {"root tag", [](std::vector<uint8_t>& b) { b[0x0C] = 'X'; }},
        {"chunk tag", [](std::vector<uint8_t>& b) { b[0x11] = 'X'; }},
        {"MAT. 1.1",
         [](std::vector<uint8_t>& b) {
             int32_t next;
             memcpy(&next, b.data() + 0x18, 4);
             b[static_cast<size_t>(0x10 + next + 6)] = 1;
         }},
        {"material chunk past the end", [](std::vector<uint8_t>& b) { b[0x1A] = 0x7F; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = builder.Build();
        c.spoil(bytes);
        // Copied after the damage and before the install, so the comparison catches a check that
        // fails only once something has been written.
        const std::vector<uint8_t> before = bytes;
        qvPrtSystem s;
        EXPECT_FALSE(s.Install(bytes.data(), static_cast<uint32_t>(bytes.size()))) << c.name;
        EXPECT_FALSE(s.Installed()) << c.name;
        EXPECT_EQ(bytes, before) << c.name;
    }
    qvPrtSystem s;
    EXPECT_FALSE(s.Install(nullptr, 0));
}

TEST_F(PrtSystemTest, OffsetsCountsAndIndicesOutsideTheImageOrItsPoolsAreRefusedWithTheImageUntouched) {
    using Spoil = std::function<void(PrtSystemTest&, std::vector<uint8_t>&)>;
    // The reference return type is spelled out because a deduced one would hand back a copy and
    // not the record inside the image.
    auto group = [](PrtSystemTest& t, std::vector<uint8_t>& b) -> qvPrtGroup& {
        return t.Record<qvPrtGroup>(b, t.Header(b).groups);
    };
    auto affector = [](PrtSystemTest& t, std::vector<uint8_t>& b) -> qvPrtAffector& {
        return t.Record<qvPrtAffector>(b, t.Header(b).affectors);
    };
    auto listEntry = [](std::vector<uint8_t>& b, uint32_t list, int32_t value) { memcpy(b.data() + list, &value, 4); };
    // The index cases use the first bad value: emitter 2 of two, renderer 1 of one, capacity 9 on
    // eight slots. A particle record is 64 bytes, so a float output at 61 would end at 65. The
    // later cases hold offsets that lie within the image but inside another pool, which a plain
    // range check would let through. Record needs the template keyword here since the lambdas are
    // generic and the type of t is not known yet.
    const std::pair<const char*, Spoil> cases[] = {
        {"particle pool past the end", [](auto& t, auto& b) { t.Header(b).particleCount = 100000; }},
        {"position pool past the end", [](auto& t, auto& b) { t.Header(b).positions = static_cast<uint32_t>(b.size()) - 16; }},
        {"negative count", [](auto& t, auto& b) { t.Header(b).attachmentCount = -1; }},
        {"group counts differ", [](auto& t, auto& b) { t.Header(b).groupCount = 0; }},
        {"emitter counts differ", [](auto& t, auto& b) { t.Header(b).emitterInstallCount = 1; }},
        {"renderer pool past the end", [](auto& t, auto& b) { t.Header(b).renderers = 0x7FFFFFF0; }},
        {"misaligned group pool", [](auto& t, auto& b) { t.Header(b).groups += 2; }},
        {"capacity past the particle pool", [group](auto& t, auto& b) { group(t, b).capacity = 9; }},
        {"first particle past the pool", [group](auto& t, auto& b) { group(t, b).firstParticle = 8; }},
        {"group emitter counts differ", [group](auto& t, auto& b) { group(t, b).emitterInstallCount = 1; }},
        {"emitter list past the end", [group](auto& t, auto& b) { group(t, b).emitterList = static_cast<uint32_t>(b.size()) - 4; }},
        {"emitter index past the pool", [group, listEntry](auto& t, auto& b) { listEntry(b, group(t, b).emitterList, 2); }},
        {"negative affector index", [group, listEntry](auto& t, auto& b) { listEntry(b, group(t, b).affectorList, -1); }},
        {"renderer index past the pool", [group, listEntry](auto& t, auto& b) { listEntry(b, group(t, b).rendererList, 1); }},
        {"attachment index past the pool", [group, listEntry](auto& t, auto& b) { listEntry(b, group(t, b).attachmentList, 1); }},
        {"attachment's emitter past the pool",
         [listEntry](auto& t, auto& b) { listEntry(b, t.template Record<qvPrtAttachment>(b, t.Header(b).attachments).list, 2); }},
        {"curve count past its record", [affector](auto& t, auto& b) { affector(t, b).curveCount = 7; }},
        {"float curve output past the particle", [affector](auto& t, auto& b) { affector(t, b).curves[0].output = 61; }},
        {"byte curve output past the particle",
         [affector](auto& t, auto& b) {
             affector(t, b).curves[0].flags |= kPrtCurveByteOutput;
             affector(t, b).curves[0].output = 64;
         }},
        {"curve samples past the end", [affector](auto& t, auto& b) { affector(t, b).curves[0].samples = static_cast<uint32_t>(b.size()) - 32; }},
        {"emitter list inside the particle pool", [group](auto& t, auto& b) { group(t, b).emitterList = t.Header(b).particles; }},
        {"attachment list inside the group pool",
         [](auto& t, auto& b) { t.template Record<qvPrtAttachment>(b, t.Header(b).attachments).list = t.Header(b).groups + 0x14; }},
        {"curve samples inside the emitter pool", [affector](auto& t, auto& b) { affector(t, b).curves[0].samples = t.Header(b).emitters; }},
        {"groups overlapping the emitters", [](auto& t, auto& b) { t.Header(b).groups = t.Header(b).emitters + 0x40; }},
        {"particles overlapping the header", [](auto& t, auto& b) { t.Header(b).particles = 0x40; }},
        {"emitter following a particle in the file",
         [](auto& t, auto& b) { t.template Record<qvPrtEmitter>(b, t.Header(b).emitters).followed = 5; }},
    };
    for (const auto& [name, spoil] : cases) {
        std::vector<uint8_t> bytes = builder.Build();
        spoil(*this, bytes);
        const std::vector<uint8_t> before = bytes;
        qvPrtSystem s;
        EXPECT_FALSE(s.Install(bytes.data(), static_cast<uint32_t>(bytes.size()))) << name;
        EXPECT_EQ(bytes, before) << name;
        // Binding runs before the install and writes to the same bytes, so it has to refuse these
        // images by its own check.
        qvPrtMaterialSet set;
        EXPECT_FALSE(qvPrtSystem::BindMaterials(bytes.data(), static_cast<uint32_t>(bytes.size()), set)) << name;
    }
    // The unspoiled image installs, and a byte-output curve on the last byte is inside the record.
    builder.affectors[0].curves[0].flags |= kPrtCurveByteOutput;
    builder.affectors[0].curves[0].output = 63;
    ASSERT_TRUE(InstallBuilt());
}

TEST_F(PrtSystemTest, InstallWritesTheDefaults) {
    // The flags, budget, tints and size factor spread set here are values the install has to
    // overwrite; only the start delay is carried over, into the countdown.
    builder.renderers[0].flags = 0x13;
    builder.renderers[0].budget = 40;
    builder.emitters[0].startDelay = 0.25f;
    builder.emitters[0].base.tint[0] = 7;
    builder.emitters[0].spreads.tint[1] = 9;
    builder.emitters[0].spreads.sizeFactor = 30;
    ASSERT_TRUE(InstallBuilt());
    const qvPrtHeader& h = *system.Header();
    EXPECT_EQ(h.state, 2);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(h.colour[c], 255);
    }
    EXPECT_EQ(h.emissionMultiplier, 1.0f);
    EXPECT_EQ(h.speedMultiplier, 1.0f);
    EXPECT_EQ(h.sizeMultiplier, 1.0f);
    const qvPrtRenderer& r = *system.Renderer(0);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.budget, 0);
    EXPECT_EQ(r.reset, -1.0f);
    EXPECT_EQ(r.placement.m[3][3], 1.0f);
    EXPECT_EQ(r.present, 1);
    const qvPrtEmitter& e = *system.Emitter(0);
    EXPECT_EQ(e.delayCountdown, 0.25f);
    EXPECT_EQ(e.base.tint[0], 255);
    EXPECT_EQ(e.spreads.tint[1], 0);
    EXPECT_EQ(e.base.sizeFactor, 255);
    EXPECT_EQ(e.spreads.sizeFactor, 0);
    EXPECT_EQ(e.sizeFactor, 1.0f);
    for (int32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(system.Particle(s)->index, s);
        EXPECT_EQ(system.Particle(s)->slot, kPrtSlotFree);
    }
}

TEST_F(PrtSystemTest, GroupSeedZeroDrawsPerEmitterAndANonZeroSeedMakesCopiesEmitAlike) {
    builder.groups[0].seed = 0;
    ASSERT_TRUE(InstallBuilt());
    // Seeding again with 1 replays the sequence, so the first two draws must match what the
    // install gave emitters 0 and 1 in that order. It holds only if the install began from the
    // same seed.
    qvCRandSeed(1);
    const uint32_t first = static_cast<uint32_t>(qvCRand());
    const uint32_t second = static_cast<uint32_t>(qvCRand());
    EXPECT_EQ(system.Emitter(0)->random, first);
    EXPECT_EQ(system.Emitter(1)->random, second);

    builder.groups[0].seed = 77;
    builder.emitters[0].shape = 2;
    builder.emitters[0].speed[0] = 3.0f;
    std::vector<uint8_t> a = builder.Build();
    // The copy is taken before either install, since installing changes the buffer.
    std::vector<uint8_t> b = a;
    qvPrtSystem one;
    qvPrtSystem two;
    ASSERT_TRUE(one.Install(a.data(), static_cast<uint32_t>(a.size())));
    ASSERT_TRUE(two.Install(b.data(), static_cast<uint32_t>(b.size())));
    EXPECT_EQ(one.Emitter(0)->random, 77u);
    EXPECT_EQ(one.Emitter(1)->random, 77u);
    for (qvPrtSystem* s : {&one, &two}) {
        qvPrtSystem::MakeCurrent(s);
        // Both systems start the frame with the shared generator in the same state; otherwise any
        // draws from it by the first would shift those of the second.
        qvCRandSeed(5);
        s->Update(0.1f);
    }
    for (int32_t slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(memcmp(one.Position(slot), two.Position(slot), sizeof(qvPrtPosition)), 0) << slot;
        EXPECT_EQ(memcmp(one.Motion(slot), two.Motion(slot), sizeof(qvPrtMotion)), 0) << slot;
    }
}

TEST_F(PrtSystemTest, SetTintSpreadsByTheVariation) {
    ASSERT_TRUE(InstallBuilt());
    struct Case {
        float variation;
        uint8_t spread[4];
    };
    // Variation is held to 0..1, so 2 spreads like 1 and -1 like 0. At 1 a channel's spread is one
    // less than its value, 200 giving 199, and a channel at 0 stays at 0 and does not wrap.
    const Case cases[] = {{1.0f, {199, 99, 0, 0}}, {0.0f, {0, 0, 0, 0}}, {2.0f, {199, 99, 0, 0}}, {-1.0f, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        system.SetTint(200, 100, 0, c.variation);
        for (int32_t i = 0; i < 2; ++i) {
            const qvPrtEmitter& e = *system.Emitter(i);
            // The length 4 is passed because the third byte is zero and would end a plain C
            // string. Alpha stays 255 whatever the tint.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.base.tint), 4), std::string("\xC8\x64\x00\xFF", 4));
            EXPECT_EQ(memcmp(e.spreads.tint, c.spread, 4), 0) << c.variation;
        }
    }
    // Variation 0: every new particle has exactly the tint.
    system.SetTint(200, 100, 0, 0.0f);
    system.Update(0.05f);
    const qvPrtParticle& p = *system.Particle(0);
    ASSERT_EQ(p.slot, kPrtSlotInUse);
    EXPECT_EQ(p.tint[0], 200);
    EXPECT_EQ(p.tint[1], 100);
    EXPECT_EQ(p.tint[2], 0);
}

TEST_F(PrtSystemTest, IsAliveFollowsLiveParticlesStoppedAndKeepDeadGroups) {
    struct Case {
        const char* name;
        uint8_t flags;
        int32_t live;
        bool groups;
        bool alive;
    };
    // Live particles keep a system alive even when it is stopped. With none, a group counts as
    // alive only if it is neither stopped nor keeping its dead, as it can then still give birth.
    const Case cases[] = {
        {"stopped and empty", kPrtGroupStopped, 0, true, false},
        {"running, keeps dead, none live", kPrtGroupKeepDead, 0, true, false},
        {"running and recycling", 0, 0, true, true},
        {"stopped with live particles", kPrtGroupStopped, 3, true, true},
        {"no groups", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        PrtImageBuilder b;
        if (c.groups) {
            b.AddGroup(4);
            b.groups[0].flags = c.flags;
            // The live count comes from the image and survives the install, so no update is needed
            // to get a group with three live particles.
            b.groups[0].liveCount = c.live;
        }
        std::vector<uint8_t> bytes = b.Build();
        qvPrtSystem s;
        ASSERT_TRUE(s.Install(bytes.data(), static_cast<uint32_t>(bytes.size()))) << c.name;
        EXPECT_EQ(s.IsAlive(), c.alive) << c.name;
    }
}

TEST_F(PrtSystemTest, BindMaterialsGivesRenderersTheHandleOfTheirMaterialsName) {
    builder.materialKeys = {0x11, 0x22};
    builder.renderers[0].material = 1;
    const int32_t g = 0;
    builder.AddRenderer(g);
    builder.renderers[1].type = 2;
    builder.renderers[1].material = 1;
    builder.AddRenderer(g);
    builder.renderers[2].material = 2;  // past the chunk's two entries
    builder.AddRenderer(g);
    builder.renderers[3].material = 0;  // a name no set holds
    std::vector<uint8_t> bytes = builder.Build();
    qvPrtMaterialSet set;
    uint8_t bodies[2] = {};
    // The extra entry makes the wanted handle 2, different from the file's index 1, so a renderer
    // left with its index cannot pass as bound.
    set.Add(0x99, &bodies[0]);
    const int32_t handle = set.Add(0x22, &bodies[1]);
    ASSERT_TRUE(qvPrtSystem::BindMaterials(bytes.data(), static_cast<uint32_t>(bytes.size()), set));
    ASSERT_TRUE(system.Install(bytes.data(), static_cast<uint32_t>(bytes.size())));
    struct Expect {
        int32_t material;
        uint8_t bound;
    };
    // Renderer 0 goes from index 1 to key 0x22 to the handle. The others keep the number from the
    // file and stay unbound: renderer 1 for its type, renderer 2 for an index past the keys,
    // renderer 3 because the set lacks 0x11.
    const Expect expected[] = {{handle, 1}, {1, 0}, {2, 0}, {0, 0}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(system.Renderer(i)->material, expected[i].material) << i;
        EXPECT_EQ(system.Renderer(i)->bound, expected[i].bound) << i;
    }
    EXPECT_EQ(set.Material(handle), &bodies[1]);
}

TEST_F(PrtSystemTest, RestartFreesEverySlotAndReseedsTheEmitters) {
    builder.emitters[0].startDelay = 0.5f;
    ASSERT_TRUE(InstallBuilt());
    system.Group(0)->flags |= kPrtGroupStopped;
    system.Group(0)->flags &= static_cast<uint8_t>(~kPrtGroupStopped);
    // Thirty steps of 0.05 make 1.5 s, well past the half second delay of emitter 0, and the
    // restart needs live particles to clear.
    for (int i = 0; i < 30; ++i) {
        system.Update(0.05f);
    }
    ASSERT_GT(system.Group(0)->liveCount, 0);
    system.Group(0)->flags |= kPrtGroupStopped;
    system.Restart(42);
    const qvPrtGroup& g = *system.Group(0);
    EXPECT_EQ(g.freeCredit, 8);
    EXPECT_EQ(g.liveCount, 0);
    EXPECT_EQ(g.flags & kPrtGroupStopped, 0);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(system.Emitter(i)->random, 42u);
        EXPECT_EQ(system.Emitter(i)->clock, 0.0f);
    }
    EXPECT_EQ(system.Emitter(0)->delayCountdown, 0.5f);
    for (int32_t s = 0; s < 8; ++s) {
        EXPECT_EQ(system.Particle(s)->slot, kPrtSlotFree);
        EXPECT_EQ(system.Particle(s)->phase, kPrtPhaseDead);
    }
}

TEST(PrtLibraryTest, DescriptorAndItsInitAndTerm) {
    EXPECT_STREQ(g_qvParticles.name, "qvParticles");
    EXPECT_EQ(g_qvParticles.version[0], 0);
    EXPECT_EQ(g_qvParticles.version[1], 9);
    EXPECT_EQ(g_qvParticles.version[2], 5);
    EXPECT_STREQ(g_qvParticles.buildDate, "Feb 21 2006");
    // Init must work without a log channel; it sets both flags and Term clears them. The
    // descriptor is a global, so the closing Term also matters to whatever runs later in the
    // process.
    ASSERT_EQ(g_qvParticles.logChannel, nullptr);
    EXPECT_TRUE(g_qvParticles.Init());
    EXPECT_TRUE(g_qvParticles.initialised);
    EXPECT_TRUE(g_qvParticles.loggingEnabled);
    g_qvParticles.Term();
    EXPECT_FALSE(g_qvParticles.initialised);
    EXPECT_FALSE(g_qvParticles.loggingEnabled);
}

}  // namespace
