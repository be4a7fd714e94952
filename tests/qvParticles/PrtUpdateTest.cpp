/*
 * Steps installed particle systems through fixed time steps and checks births, deaths, recycling,
 * motion, curves, bounds and attachments against values worked out by hand. Two tests first pin
 * the random generator and the distributions built on it. The fixture describes one group of eight
 * slots with one emitter in the builder; E and G change that description, InstallBuilt turns it
 * into a freshly installed image, and only then do updates run. A change to the builder after that
 * has no effect until the next install.
 */
#include <cmath>

#include "PrtFixture.h"
#include "qvParticles/qvPrtRandom.h"

namespace {

TEST(PrtRandomTest, TheGeneratorStepsFromZeroAsTheLibraryDoes) {
    uint32_t state = 0;
    // The draw is the low 23 bits of the new state as a fraction: 1013904223 leaves 7271263, and
    // 7271263 / 8388608 = 0.8668021.
    EXPECT_NEAR(qvPrtRandomUniform(state), 0.8668021f, 1e-6f);
    EXPECT_EQ(state, 1013904223u);
    EXPECT_NEAR(qvPrtRandomUniform(state), 0.6262572f, 1e-6f);
    EXPECT_EQ(state, 1196435762u);
}

TEST(PrtRandomTest, DistributionsDrawAboutTheirCentre) {
    struct Case {
        uint8_t code;
        float expected;
    };
    // From state 0, u = 0.8668021 then 0.6262572.
    const float u1 = 0.8668021f, u2 = 0.6262572f;
    // Code 3 turns two uniform draws into a normal one by the Box-Muller method, with deviation
    // 0.15 about 0.5. Taking 1 - u1 keeps the logarithm away from zero, as a draw can be 0 but not
    // 1.
    const float g = std::sqrt(-2.0f * std::log(1.0f - u1)) * std::cos(6.2831855f * u2) * 0.15f + 0.5f;
    // Code 1 spreads evenly to both sides, 10 + 2 * 0.7336 = 11.467 here, while code 2 lands only
    // at or above the centre, because its logarithm is of a number from 0.1 to 1. Codes 0 and 4
    // give 0, not the centre.
    const Case cases[] = {
        {1, 10.0f + 2.0f * (2.0f * u1 - 1.0f)},
        {2, 10.0f + 2.0f * -std::log(0.9f * u1 + 0.1f)},
        {3, 10.0f + 2.0f * (2.0f * g - 1.0f)},
        {0, 0.0f},
        {4, 0.0f},
    };
    for (const Case& c : cases) {
        uint32_t state = 0;
        EXPECT_NEAR(qvPrtDistribution(state, c.code, 10.0f, 2.0f), c.expected, 1e-4f) << int(c.code);
    }
}

class PrtUpdateTest : public PrtFixture {
protected:
    int32_t group = 0;
    int32_t emitter = 0;
    void SetUp() override {
        PrtFixture::SetUp();
        builder.particleCount = 8;
        group = builder.AddGroup(8);
        emitter = builder.AddEmitter(group);
    }
    // Looked up on each call, since adding an emitter can move the vector's storage and leave a
    // held reference dangling.
    qvPrtEmitter& E() { return builder.emitters[static_cast<size_t>(emitter)]; }
    qvPrtGroup& G() { return builder.groups[static_cast<size_t>(group)]; }
    // Counts slots, not live particles: a group that keeps its dead still has them in use.
    int32_t InUse() const {
        int32_t n = 0;
        for (int32_t s = 0; s < 8; ++s) {
            n += system.Particle(s)->slot == kPrtSlotInUse;
        }
        return n;
    }
};

TEST_F(PrtUpdateTest, AStartDelayHoldsEmissionBack) {
    E().startDelay = 0.5f;
    ASSERT_TRUE(InstallBuilt());
    for (int i = 0; i < 4; ++i) {
        system.Update(0.1f);
    }
    EXPECT_EQ(InUse(), 0) << "0.4 s";
    // Two more steps, because five of 0.1 land on the delay itself, where float rounding would
    // decide.
    system.Update(0.1f);
    system.Update(0.1f);
    EXPECT_GT(InUse(), 0) << "past 0.5 s";
}

TEST_F(PrtUpdateTest, RateZeroFillsEveryFreeSlotAndARateEmitsOncePerInterval) {
    ASSERT_TRUE(InstallBuilt());
    system.Update(0.01f);
    EXPECT_EQ(InUse(), 8) << "interval 0: every free slot met";

    E().rate = 10.0f;
    ASSERT_TRUE(InstallBuilt());
    system.Update(0.1f);
    EXPECT_EQ(InUse(), 2) << "the first interval is 0, the next 0.1 s";
    system.Update(0.1f);
    EXPECT_EQ(InUse(), 3);
    system.Update(0.05f);
    EXPECT_EQ(InUse(), 3);

    E().rate = 10.0f;
    E().perEmission = 0.5f;
    ASSERT_TRUE(InstallBuilt());
    system.Update(0.1f);
    EXPECT_EQ(InUse(), 8) << "count x multiplier below 1: every free slot met gets a particle";
}

TEST_F(PrtUpdateTest, AFullPoolRecyclesTheOldestParticleLowestSlotOnTies) {
    E().lifetime[0] = 100.0f;
    E().rate = 10.0f;
    ASSERT_TRUE(InstallBuilt());
    // The first step gives two particles and the other six one each, which fills the eight slots;
    // the long lifetime keeps any from dying first.
    for (int i = 0; i < 7; ++i) {
        system.Update(0.1f);
    }
    ASSERT_EQ(InUse(), 8);
    ASSERT_EQ(system.Group(0)->freeCredit, 0);
    int32_t oldest = 0;
    for (int32_t s = 1; s < 8; ++s) {
        // The strict comparison leaves the lowest slot on equal ages, matching the order in which
        // slots are recycled.
        if (system.Particle(s)->age > system.Particle(oldest)->age) {
            oldest = s;
        }
    }
    const float second = system.Particle((oldest + 2) % 8)->age;
    system.Update(0.1f);
    EXPECT_LT(system.Particle(oldest)->age, 0.11f) << "the oldest slot is reborn";
    EXPECT_GT(system.Particle((oldest + 2) % 8)->age, second) << "a younger one lives on";
    EXPECT_EQ(system.Group(0)->liveCount, LiveInUse(8));
}

TEST_F(PrtUpdateTest, ANewbornRecycledInItsOwnFrameLeavesTheLiveCountRight) {
    // Two emitters of three particles each on a pool of four: the second takes back slots the first
    // filled in the same frame.
    E().perEmission = 3.0f;
    E().lifetime[0] = 100.0f;
    const int32_t second = builder.AddEmitter(group);
    builder.emitters[static_cast<size_t>(second)].perEmission = 3.0f;
    builder.emitters[static_cast<size_t>(second)].lifetime[0] = 100.0f;
    builder.groups[0].capacity = 4;
    // The free credit has to shrink with the capacity, or the group would count on slots it does
    // not have.
    builder.groups[0].freeCredit = 4;
    ASSERT_TRUE(InstallBuilt());
    for (int i = 0; i < 5; ++i) {
        system.Update(0.1f);
        EXPECT_EQ(system.Group(0)->liveCount, LiveInUse(4)) << "frame " << i;
        EXPECT_TRUE(system.IsAlive());
    }
}

TEST_F(PrtUpdateTest, AKeepDeadGroupKeepsItsDeadParticlesInUseAndUnmoved) {
    G().flags = kPrtGroupKeepDead;
    E().lifetime[0] = 0.15f;
    E().speed[0] = 2.0f;
    E().perEmission = 1.0f;
    E().oneShot = 1;
    ASSERT_TRUE(InstallBuilt());
    for (int i = 0; i < 20; ++i) {
        system.Update(0.1f);
    }
    // Every slot was filled once and died; none is reused.
    EXPECT_EQ(InUse(), 8);
    EXPECT_EQ(LiveInUse(8), 0);
    EXPECT_EQ(system.Group(0)->liveCount, 0);
    // A copy, since the update works on the position in place. At speed 2 a particle that still
    // moved would go about 0.2 in this step.
    const qvPrtVector before = system.Position(0)->p;
    system.Update(0.1f);
    EXPECT_EQ(system.Particle(0)->phase, kPrtPhaseDead);
    EXPECT_EQ(system.Position(0)->p.y, before.y);
    EXPECT_FALSE(system.IsAlive());
}

TEST_F(PrtUpdateTest, ANewbornWithNoOvershootEndsItsFirstFrameAtItsSpawnPoint) {
    E().placement.m[3][0] = 4.0f;
    E().speed[0] = 3.0f;
    E().rate = 10.0f;
    G().gravity[1] = -9.8f;
    ASSERT_TRUE(InstallBuilt());
    system.Update(0.1f);
    // Slot 0 overshot its emission by the whole frame, slot 1 by nothing.
    EXPECT_FLOAT_EQ(system.Particle(0)->age, 0.1f);
    EXPECT_NEAR(system.Position(0)->p.y, 0.3f, 1e-5f);
    // The position moves by the speed before gravity, 3 * 0.1 = 0.3, and only then does the
    // velocity lose 9.8 * 0.1.
    EXPECT_NEAR(system.Motion(0)->velocity.y, 3.0f - 0.98f, 1e-5f);
    const qvPrtVector& p = system.Position(1)->p;
    EXPECT_EQ(system.Particle(1)->age, 0.0f);
    EXPECT_FLOAT_EQ(p.x, 4.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_FLOAT_EQ(system.Motion(1)->velocity.y, 3.0f);
    system.Update(0.1f);
    EXPECT_NEAR(system.Position(1)->p.y, 0.3f, 1e-5f) << "then it moves with its velocity";
}

TEST_F(PrtUpdateTest, AGroupThatDoesNotIntegrateLeavesItsNewbornsWhereTheyWereBorn) {
    E().placement.m[3][1] = 2.0f;
    E().speed[0] = 3.0f;
    G().integrate = 0;
    ASSERT_TRUE(InstallBuilt());
    system.Update(0.1f);
    EXPECT_FLOAT_EQ(system.Position(0)->p.y, 2.0f);
}

TEST_F(PrtUpdateTest, AnAgeCurveDrivesAFieldThroughItsSamples) {
    const int32_t a = builder.AddAffector(group);
    std::array<float, kPrtCurveSamples> samples{};
    for (int i = 0; i < kPrtCurveSamples; ++i) {
        // Each sample holds its own index, so an output tells where in the table it was read. Half
        // a lifetime gives 7.5, between samples 7 and 8, and the byte output drops the fraction.
        samples[static_cast<size_t>(i)] = static_cast<float>(i);
    }
    builder.samples.push_back(samples);
    qvPrtAffector& affector = builder.affectors[static_cast<size_t>(a)];
    affector.effects = kPrtEffectCurves;
    affector.curveCount = 2;
    affector.curves[0] = {kPrtCurveByAge, 1.0f, 0x28, 0};                        // secondary size
    affector.curves[1] = {kPrtCurveByAge | kPrtCurveByteOutput, 1.0f, 0x0F, 0};  // alpha
    E().lifetime[0] = 1.0f;
    E().oneShot = 1;
    G().capacity = 1;
    G().freeCredit = 1;
    ASSERT_TRUE(InstallBuilt());
    system.Update(0.25f);  // born
    system.Update(0.25f);  // age 0.25 when the curve reads it
    system.Update(0.25f);  // 0.5
    EXPECT_FLOAT_EQ(system.Particle(0)->secondarySize, 7.5f);
    EXPECT_EQ(system.Particle(0)->colour[3], 7);
}

TEST_F(PrtUpdateTest, TheBoundingSphereHoldsEveryLiveParticle) {
    E().shape = 9;  // a segment along x, ends only
    E().rate = 10.0f;
    E().placement.m[0][0] = 10.0f;
    // The fixed seed makes the choice of ends repeatable; the exact radius at the close needs a
    // live particle at both, x = -5 and x = 5.
    builder.groups[0].seed = 11;
    ASSERT_TRUE(InstallBuilt());
    for (int i = 0; i < 6; ++i) {
        system.Update(0.05f);
    }
    const qvPrtGroup& g = *system.Group(0);
    ASSERT_GT(g.radius, 0.0f);
    for (int32_t s = 0; s < 8; ++s) {
        const qvPrtParticle& p = *system.Particle(s);
        if (p.slot != kPrtSlotInUse || p.phase != kPrtPhaseAlive) {
            continue;
        }
        const qvPrtVector& x = system.Position(s)->p;
        const float d = std::sqrt((x.x - g.centre[0]) * (x.x - g.centre[0]) + (x.y - g.centre[1]) * (x.y - g.centre[1]) +
                                  (x.z - g.centre[2]) * (x.z - g.centre[2]));
        // The byte size factor counts 255 as 1, and the radius is half the size, hence 510: a size
        // of 1 at 255 gives 0.5.
        EXPECT_LE(d + p.size * p.sizeFactor / 510.0f, g.radius + 1e-4f) << s;
    }
    EXPECT_NEAR(g.radius, 5.0f + 1.0f / 2.0f, 1e-3f) << "both ends, each of radius 0.5";
}

TEST_F(PrtUpdateTest, ShapesPlaceTheirPointsAndShapesFourToSixKeepTheOldPosition) {
    struct Case {
        uint8_t shape;
        uint8_t mode;
        float radius;  // distance from the origin, -1 for a box corner (0.866)
    };
    // With half extents of 0.5, a corner is sqrt(0.75) = 0.866 from the origin for shape 1 and
    // sqrt(0.5) = 0.707 for shape 7. The negative radius only sends shape 3 to the other check,
    // which leaves out y.
    const Case cases[] = {{2, 0, 0.5f}, {3, 0, -2.0f}, {10, 0, 0.5f}, {1, 0, 0.8660254f}, {7, 0, 0.7071068f}};
    for (const Case& c : cases) {
        PrtImageBuilder b;
        b.particleCount = 1;
        b.AddGroup(1);
        b.AddEmitter(0);
        b.emitters[0].shape = c.shape;
        b.emitters[0].modes = static_cast<uint8_t>(c.mode << 4);
        builder = b;
        ASSERT_TRUE(InstallBuilt());
        system.Update(0.01f);
        const qvPrtVector& p = system.Position(0)->p;
        if (c.radius > 0.0f) {
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), c.radius, 1e-5f) << int(c.shape);
        } else {
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 0.5f, 1e-5f) << "cylinder";
        }
    }
    for (uint8_t shape : {4, 5, 6}) {
        PrtImageBuilder b;
        b.particleCount = 1;
        b.AddGroup(1);
        b.AddEmitter(0);
        b.emitters[0].shape = shape;
        b.emitters[0].grid[0] = b.emitters[0].grid[1] = 1;
        b.groups[0].integrate = 0;
        builder = b;
        // Built and installed by hand, because the old position has to be put into the bytes
        // between the two steps; the offset read from the header counts from the start of the
        // image.
        image = builder.Build();
        const uint32_t positions = reinterpret_cast<qvPrtHeader*>(image.data() + kPrtSystemOffset)->positions;
        const float old[4] = {1.5f, 2.5f, 3.5f, 0.0f};
        memcpy(image.data() + positions, old, 16);
        ASSERT_TRUE(system.Install(image.data(), static_cast<uint32_t>(image.size())));
        qvPrtSystem::MakeCurrent(&system);
        system.Update(0.01f);
        ASSERT_EQ(system.Particle(0)->slot, kPrtSlotInUse) << int(shape);
        EXPECT_EQ(system.Position(0)->p.y, 2.5f) << int(shape);
    }
}

TEST_F(PrtUpdateTest, TimedAttachmentsReleaseTheirEmittersAfterTheirDuration) {
    const int32_t timed = builder.AddEmitter(group);
    builder.emitters[static_cast<size_t>(timed)].followed = kPrtFollowTimed;
    const int32_t a = builder.AddAttachment(group, 1, {timed});
    builder.attachments[static_cast<size_t>(a)].duration = 0.25f;
    ASSERT_TRUE(InstallBuilt());
    system.Update(0.1f);
    system.Update(0.1f);
    // After this step 0.3 s have gone by and the emitter is still on; it is let go one step later,
    // when 0.25 s had passed before the step began.
    system.Update(0.1f);
    EXPECT_EQ(system.Emitter(timed)->enabled, 1);
    system.Update(0.1f);
    EXPECT_EQ(system.Emitter(timed)->enabled, 0);
    EXPECT_EQ(system.Emitter(timed)->followed, kPrtFollowNone);
}

TEST_F(PrtUpdateTest, ABirthTriggerBindsAnEmitterToANewbornAndReleasesItWhenTheParticleDies) {
    E().lifetime[0] = 0.25f;
    E().oneShot = 1;
    E().placement.m[3][2] = 6.0f;
    const int32_t follower = builder.AddEmitter(group);
    builder.emitters[static_cast<size_t>(follower)].startDelay = 100.0f;  // emits nothing itself
    const int32_t a = builder.AddAttachment(group, 1, {follower});
    builder.attachments[static_cast<size_t>(a)].trigger = 1;
    ASSERT_TRUE(InstallBuilt());
    system.Update(0.1f);
    // Stopped so that no further birth can bind the follower again before the first particle dies.
    system.Group(0)->flags |= kPrtGroupStopped;
    const qvPrtEmitter& f = *system.Emitter(follower);
    EXPECT_EQ(f.followed, kPrtFollowFirstParticle + 0);
    EXPECT_FLOAT_EQ(f.placement.m[3][2], 6.0f) << "the pose taken from the particle";
    for (int i = 0; i < 4; ++i) {
        system.Update(0.1f);
    }
    EXPECT_EQ(f.followed, kPrtFollowNone);
    EXPECT_EQ(f.enabled, 0);
}

TEST_F(PrtUpdateTest, GravityConstantForceDragAndVortexAddUp) {
    const int32_t a = builder.AddAffector(group);
    qvPrtAffector& affector = builder.affectors[static_cast<size_t>(a)];
    affector.effects = kPrtEffectForce | kPrtEffectDrag | kPrtEffectVortex;
    affector.force[0] = 1.0f;
    affector.dragStrength = 0.5f;
    affector.vortexAxis[2] = 1.0f;
    G().gravity[1] = -10.0f;
    E().speed[0] = 2.0f;  // along +y
    E().oneShot = 1;
    G().capacity = 1;
    G().freeCredit = 1;
    ASSERT_TRUE(InstallBuilt());
    system.Update(0.1f);
    // Taken by value before the second step, because the force of a step is worked out from the
    // velocity the particle had when it began.
    const qvPrtVector v = system.Motion(0)->velocity;
    system.Update(0.1f);
    // Force = gravity (0,-10,0) + (1,0,0) - 0.5 v + v x (0,0,1).
    const qvPrtMotion& m = *system.Motion(0);
    // The cross product of v with (0, 0, 1) is (v.y, -v.x, 0), which gives the last term of each
    // line.
    EXPECT_FLOAT_EQ(m.force.x, 1.0f - 0.5f * v.x + v.y);
    EXPECT_FLOAT_EQ(m.force.y, -10.0f - 0.5f * v.y - v.x);
    EXPECT_NEAR(m.velocity.y, v.y + 0.1f * m.force.y, 1e-5f);
}

}  // namespace

namespace {

TEST_F(PrtUpdateTest, ByteSpreadsPastTheByteAreHeldAtItsEnds) {
    // Base 250 with a spread of 100 draws from 200 to 300: the byte holds 255 at most, never a wrapped value.
    E().base.colour[0] = 250;
    E().spreads.colour[0] = 100;
    E().base.colour[1] = 5;
    E().spreads.colour[1] = 100;  // -45 to 55: 0 at least
    ASSERT_TRUE(InstallBuilt());
    bool sawTop = false, sawBottom = false;
    for (int frame = 0; frame < 4; ++frame) {
        system.Update(0.01f);
        for (int32_t s = 0; s < 8; ++s) {
            const qvPrtParticle& p = *system.Particle(s);
            // A wrapped byte would show up here: 300 would become 44, and -45 would become 211.
            ASSERT_GE(p.colour[0], 200) << s;
            ASSERT_LE(p.colour[1], 55) << s;
            // The flags prove that draws did reach past both ends, without which the range checks
            // could pass unclamped.
            sawTop = sawTop || p.colour[0] == 255;
            sawBottom = sawBottom || p.colour[1] == 0;
        }
    }
    EXPECT_TRUE(sawTop);
    EXPECT_TRUE(sawBottom);
}

}  // namespace
