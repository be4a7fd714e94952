// Emitters (distance law, cone, Doppler, the listener's frame), the spatializer and the grouping of a
// spatial pipeline's pass.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioEngine.h"
#include "qvAudio/qvAudioSpatialGroups.h"
#include "qvAudio/qvAudioSpatializer.h"

#include "AudioTestSamples.h"

namespace {

// Fills in the distance law alone and leaves the cone and Doppler fields at their defaults.
// currentFar has to follow farDistance, as SetClipDistances also arranges.
qvAudioEmitterParams Block(float nearDistance, float farDistance, float farGain, float curve) {
    qvAudioEmitterParams block;
    block.nearDistance = nearDistance;
    block.farDistance = farDistance;
    block.currentFar = farDistance;
    block.farGain = farGain;
    block.curveFactor = curve;
    return block;
}

// Zero velocity in most calls; the tests with an emitter at the listener also pass it as the
// position.
const qvMathVec kStill{0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

TEST(AudioEmitterGains, TheDistanceLaw) {
    struct Case {
        float nearDistance, farDistance, farGain, curve, distance, gain;
    };
    // The gain is near / d less a straight line that grows from 0 at near to near / far at far, so
    // it meets 0 there without a step. At 20 that is 0.5 - 0.02 x 10 / 490 = 0.49959. A far gain g
    // rescales this to g + (1 - g) x gain: 0.5 + 0.5 x 0.49959 = 0.7498. 255 is midway between 10
    // and 500, where a straight line would give 0.5.
    const Case cases[] = {
        {10.0f, 500.0f, 0.0f, 0.0f, 20.0f, 0.49959f},   // 10/20 - 10/500/490 x 10
        {10.0f, 500.0f, 0.0f, 0.0f, 10.0f, 1.0f},       // at the near distance
        {10.0f, 500.0f, 0.0f, 0.0f, 3.0f, 1.0f},        // inside it
        {10.0f, 500.0f, 0.25f, 0.0f, 500.0f, 0.25f},    // at the far distance
        {10.0f, 500.0f, 0.25f, 0.0f, 900.0f, 0.25f},    // beyond it
        {10.0f, 500.0f, 0.0f, 0.0f, 499.0f, 0.0000408f},  // the law reaches the far gain at far
        {10.0f, 500.0f, 0.0f, 0.999f, 255.0f, 0.4994f}, // a curve near 1 falls off almost linearly
        {10.0f, 500.0f, 0.5f, 0.0f, 20.0f, 0.74980f},   // bent toward the far gain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("at " + std::to_string(c.distance));
        const qvAudioEmitterGains gains = qvAudioComputeEmitterGains(Block(c.nearDistance, c.farDistance, c.farGain, c.curve),
                                                                     {0.0f, 0.0f, c.distance, 0.0f}, kStill);
        EXPECT_NEAR(gains.distance, c.gain, 1e-4f);
        EXPECT_FLOAT_EQ(gains.attenuation, gains.distance) << "no cone";
    }
}

TEST(AudioEmitterGains, TheConeBetweenItsInnerAndOuterAngles) {
    qvAudioEmitterParams block = Block(100.0f, 500.0f, 0.0f, 0.0f);
    block.coneDirection = {0.0f, 0.0f, -1.0f, 0.0f};  // facing the listener from ahead
    // The cone angles are full openings, so the limits measured from the axis are half of them: 45
    // degrees inside and 90 outside.
    block.coneInner = 90.0f;
    block.coneOuter = 180.0f;
    block.coneOuterGain = 0.2f;
    struct Case {
        float degrees;  // angle between the cone's axis and the way to the listener
        float cone;
    };
    // Between the limits the gain is interpolated in the cosine and not in the angle. At 67.5
    // degrees the cosine is 0.3827, which is 0.5412 of cos 45, so the cone gives 0.5412 x 0.8 +
    // 0.2 = 0.633, where the angle alone would give 0.6.
    const float ci = std::cos(45.0f * 0.017453292f);
    const Case cases[] = {
        {0.0f, 1.0f},
        {44.0f, 1.0f},
        {67.5f, (std::cos(67.5f * 0.017453292f) - 0.0f) * 0.8f / (ci - 0.0f) + 0.2f},
        {90.0f, 0.2f},
        {150.0f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // The way from the emitter to the listener is (0, 0, -1), so the direction built from this
        // angle has the cosine of a as its dot product with it.
        const float a = c.degrees * 0.017453292f;
        // The emitter straight ahead at 50 m (inside near: f = 0.5), its cone turned by the angle.
        block.coneDirection = {std::sin(a), 0.0f, -std::cos(a), 0.0f};
        const qvAudioEmitterGains gains = qvAudioComputeEmitterGains(block, {0.0f, 0.0f, 50.0f, 0.0f}, kStill);
        EXPECT_NEAR(gains.cone, c.cone, 1e-4f);
        // Inside the near distance the cone is faded out by d / near, here 50 / 100. An outer gain
        // of 0.2 thus weakens the sound only to 0.6, and the cone has no effect at the listener
        // itself. The distance gain is 1 here, so attenuation shows the cone alone.
        EXPECT_NEAR(gains.attenuation, (c.cone - 1.0f) * 0.5f + 1.0f, 1e-4f) << "the inner factor d / near";
    }
}

TEST(AudioEmitterGains, DopplerIsLimitedAndCapped) {
    struct Case {
        float speed;  // along the way from the listener to the emitter
        float dopplerFactor;
        float factor;
    };
    // The factor is 1 / (1 + v / 340), with v positive when moving away and held within 339 either
    // way, so the divisor never reaches 0. At -170 it is 1 / 0.5 = 2. At -400 the speed is held at
    // -339, which gives 340, and the cap brings that to 16.
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f},
        {400.0f, 1.0f, 1.0f / (1.0f + 339.0f / 340.0f)},  // ≈ 0.5007
        {339.0f, 1.0f, 1.0f / (1.0f + 339.0f / 340.0f)},
        {-400.0f, 1.0f, 16.0f},                            // 340, capped
        {-170.0f, 1.0f, 2.0f},
        {170.0f, 0.0f, 1.0f},                              // no Doppler
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        qvAudioEmitterParams block = Block(10.0f, 500.0f, 0.0f, 0.0f);
        block.dopplerFactor = c.dopplerFactor;
        // The position (30, 0, 40) is 50 away in the direction (0.6, 0, 0.8), and the velocity is
        // the speed times that direction. All of the motion is therefore along the line to the
        // listener.
        const qvAudioEmitterGains gains =
            qvAudioComputeEmitterGains(block, {30.0f, 0.0f, 40.0f, 0.0f}, {0.6f * c.speed, 0.0f, 0.8f * c.speed, 0.0f});
        EXPECT_NEAR(gains.doppler, c.factor, 1e-4f);
    }
    EXPECT_NEAR(1.0f / (1.0f + 339.0f / 340.0f), 0.5007f, 1e-4f);
}

TEST(AudioEmitterGains, AnEmitterAtTheListenerStaysFinite) {
    qvAudioEmitterParams block = Block(10.0f, 500.0f, 0.0f, 0.0f);
    block.coneInner = 30.0f;
    block.coneOuter = 60.0f;
    // At distance 0 there is no direction to measure a cone or a speed against, and near / d would
    // divide 0 by 0 when near is 0. Cone, Doppler and distance must each fall back to 1, even
    // though the emitter moves at 100. Near distances of zero or less must not change that.
    for (float nearDistance : {10.0f, 0.0f, -5.0f}) {
        SCOPED_TRACE(nearDistance);
        block.nearDistance = nearDistance;
        const qvAudioEmitterGains gains = qvAudioComputeEmitterGains(block, kStill, {100.0f, 0.0f, 0.0f, 0.0f});
        EXPECT_EQ(gains.cone, 1.0f);
        EXPECT_EQ(gains.doppler, 1.0f);
        EXPECT_EQ(gains.distance, 1.0f);
        EXPECT_TRUE(std::isfinite(gains.attenuation));
        EXPECT_EQ(gains.attenuation, 1.0f);
    }
    // The full gain at the listener must not spread to all distances when near is 0: at 600,
    // beyond the far distance of 500, the far gain of 0 still applies.
    block.nearDistance = 0.0f;
    const qvAudioEmitterGains beyond = qvAudioComputeEmitterGains(block, {0.0f, 0.0f, 600.0f, 0.0f}, kStill);
    EXPECT_EQ(beyond.distance, 0.0f);
}

TEST(AudioEmitterGains, PositionsGoIntoTheListenersFrame) {
    qvAudioListener listener;
    // The listener stands at (100, 0, 50) and looks along world x. The point 10 further along x
    // and 2 up therefore becomes z = 10 and y = 2: in the listener's frame z is ahead and y is up.
    listener.Set({100.0f, 0.0f, 50.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, kStill);
    const qvMathVec ahead = qvAudioToListener(listener, {110.0f, 2.0f, 50.0f, 0.0f}, true);
    EXPECT_FLOAT_EQ(ahead.z, 10.0f);
    EXPECT_FLOAT_EQ(ahead.y, 2.0f);
    EXPECT_FLOAT_EQ(ahead.x, 0.0f);
    // The point is built from the listener's own right axis, so the test holds whichever way that
    // axis is derived from front and up. It only demands that right means positive x, which the
    // spatializer's left and right rely on.
    const qvMathVec side = qvAudioToListener(listener, qvMathVec3Add(listener.position, qvMathVec3Scale(listener.right, 7.0f)), true);
    EXPECT_FLOAT_EQ(side.x, 7.0f) << "a point along the listener's right axis lies at x > 0";
    EXPECT_FLOAT_EQ(side.z, 0.0f);
}

class AudioEmitterTest : public AudioHeapFixture {
protected:
    void SetUp() override {
        AudioHeapFixture::SetUp();
        entry = ConstantSampleEntry(4800, 1000);
    }
    // The emitter gives up its sample and is destroyed before the base fixture takes the heap
    // away. It is then built again in place, since the fixture's destructor will destroy the
    // member a second time.
    void TearDown() override {
        emitter.SetSample(nullptr, 0);
        emitter.~qvAudioEmitter();
        new (&emitter) qvAudioEmitter();
        AudioHeapFixture::TearDown();
    }
    std::vector<uint8_t> entry;
    qvAudioEmitter emitter;
};

TEST_F(AudioEmitterTest, ACommitAppliesTheGameBlockOnlyWhilePlaying) {
    ASSERT_TRUE(emitter.SetSample(entry.data(), entry.size()));
    emitter.SetLooped(true);
    emitter.SetVolume(0.8f);
    emitter.SetPitch(1.5f);
    emitter.SetClipDistances(10.0f, 500.0f);
    qvAudioListener listener;
    listener.Set({0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, kStill);
    emitter.SetListenerFrame(listener);
    emitter.SetPosition({0.0f, 0.0f, 20.0f, 0.0f}, false);
    // A false result means there is nothing to apply, as the emitter is not playing. The same call
    // succeeds right after Play.
    EXPECT_FALSE(emitter.Commit()) << "stopped";
    emitter.Play(0.0f);
    ASSERT_TRUE(emitter.Commit());
    // Commit multiplies the volume the game set by the distance gain at 20, 0.8 x 0.49959 =
    // 0.3997, and stores it in the emitter's own volume. The game block keeps 0.8, so repeated
    // commits do not attenuate the sound again and again.
    EXPECT_NEAR(emitter.volume.load(), 0.8f * 0.49959f, 1e-4f);
    EXPECT_FLOAT_EQ(emitter.pitch.load(), 1.5f);
    EXPECT_FALSE(emitter.muted.load());
    EXPECT_FLOAT_EQ(emitter.GetRelativePosition().z, 20.0f);
    EXPECT_FLOAT_EQ(emitter.GetGameBlock().volume, 0.8f) << "the game block keeps what the game set";

    emitter.SetPosition({0.0f, 0.0f, 900.0f, 0.0f}, true);  // beyond far: gain 0
    ASSERT_TRUE(emitter.Commit());
    EXPECT_TRUE(emitter.muted.load()) << "inaudible: muted for the pass";
    // Moved inside the near distance, where the gain is 1, so that only the pitch can be the cause
    // of the muting checked next.
    emitter.SetPosition({0.0f, 0.0f, 5.0f, 0.0f}, true);
    emitter.SetPitch(0.0005f);
    ASSERT_TRUE(emitter.Commit());
    EXPECT_TRUE(emitter.muted.load()) << "a pitch below 0.001 mutes too";
    // Neither value may get through to the mixing side: NaN and infinity both become 0 in the
    // committed fields.
    emitter.SetPitch(std::numeric_limits<float>::quiet_NaN());
    emitter.SetVolume(std::numeric_limits<float>::infinity());
    ASSERT_TRUE(emitter.Commit());
    EXPECT_EQ(emitter.volume.load(), 0.0f) << "a non-finite volume is silence";
    EXPECT_EQ(emitter.pitch.load(), 0.0f);
    emitter.Pause(0.0f);
    qvAudioProcessContext context;
    // The pause is checked after a processing pass has run. From then on Commit refuses, just as
    // for a stopped emitter.
    emitter.Process(context);
    EXPECT_TRUE(emitter.IsPaused());
    EXPECT_FALSE(emitter.Commit());
}

TEST_F(AudioEmitterTest, TheRefractionFactorIsHeldInItsRange) {
    // The factor is held between 0 and 0.999, and NaN becomes 0. The upper limit keeps it short of
    // 1, so 0.9995 is lowered too although it is below 1. It is stored as the curveFactor of the
    // distance law.
    const struct {
        float given, kept;
    } cases[] = {{0.5f, 0.5f}, {1.0f, 0.999f}, {7.0f, 0.999f}, {0.9995f, 0.999f}, {-0.5f, 0.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        emitter.SetRefractionFactor(c.given);
        EXPECT_FLOAT_EQ(emitter.GetGameBlock().curveFactor, c.kept) << c.given;
    }
    // One call sets three fields: near, far and the current far distance, which must start out
    // equal to far. The far gain stays 0.
    emitter.SetClipDistances(3.0f, 40.0f);
    const qvAudioEmitterParams block = emitter.GetGameBlock();
    EXPECT_EQ(block.nearDistance, 3.0f);
    EXPECT_EQ(block.farDistance, 40.0f);
    EXPECT_EQ(block.currentFar, 40.0f);
    EXPECT_EQ(block.farGain, 0.0f);
}

// --- the spatializer -----------------------------------------------------------------------------------

TEST(AudioSpatializer, GainsFollowTheDirection) {
    // The speaker order that GetGain expects as its second argument.
    enum { FL, FR, RL, RR, C };
    struct Case {
        const char* name;
        qvMathVec direction;
        float gains[5];
    };
    // A speaker's gain is the cosine between the sound's direction and its own, held at 0 from
    // below: the four corner speakers are 45 degrees off the axes, hence 0.707, and the centre is
    // straight ahead. Directions need not have unit length. Only the horizontal part counts, so a
    // sound right above has no direction and goes to every speaker in full.
    const Case cases[] = {
        {"ahead", {0.0f, 0.0f, 1.0f, 0.0f}, {0.707f, 0.707f, 0.0f, 0.0f, 1.0f}},
        {"left", {-10.0f, 0.0f, 0.0f, 0.0f}, {0.707f, 0.0f, 0.707f, 0.0f, 0.0f}},
        {"behind", {0.0f, 0.0f, -3.0f, 0.0f}, {0.0f, 0.0f, 0.707f, 0.707f, 0.0f}},
        {"above: no spread", {0.0f, 5.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"nowhere", {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, because gains accumulate: Spatialize raises a speaker's gain
        // and does not lower what an earlier call left.
        qvAudioSpatializer spatializer;
        spatializer.Spatialize(c.direction, 1.0f, 0);
        for (int32_t o = 0; o < 5; ++o) {
            EXPECT_NEAR(spatializer.GetGain(0, o), c.gains[o], 1e-4f) << "speaker " << o;
        }
    }
    qvAudioSpatializer both;
    both.Spatialize({-1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
    both.Spatialize({1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
    EXPECT_NEAR(both.GetGain(0, FL), 0.707f, 1e-4f);
    EXPECT_NEAR(both.GetGain(0, FR), 0.707f, 1e-4f) << "each speaker keeps its largest gain";
    qvAudioSpatializer half;
    half.Spatialize({0.0f, 0.0f, 1.0f, 0.0f}, 0.5f, 0);
    // The second argument blends between equal gains at 0 and full panning at 1: 1 + (cosine - 1)
    // x spread. The rear left speaker has a cosine of -0.707, which gives 0 at full spread but 1 -
    // 1.707 x 0.5 = 0.146 here.
    EXPECT_NEAR(half.GetGain(0, RL), 1.0f + (-0.707f - 1.0f) * 0.5f, 1e-4f) << "spread narrows the panning";
}

// --- the grouping --------------------------------------------------------------------------------------

class AudioGroupingTest : public AudioHeapFixture {
protected:
    void Add(float x, float y, float z, float weight = 1.0f) {
        // The sources are made-up addresses, 16 for item 0, 32 for item 1 and so on. They are
        // distinct and not null, so a table entry can be traced to its item, but the grouping must
        // not follow them.
        groups.AddItem({x, y, z, 0.0f}, reinterpret_cast<qvAudioSource*>(static_cast<uintptr_t>(groups.itemCount + 1) * 16),
                       0.0f, weight);
    }
    // The indices are those of the order of Add, so "2 1 0" reads as the third, second and first
    // item added.
    std::string Members(int32_t group) const {  // the member list, newest first
        std::string text;
        for (const qvAudioGroupItem* item = groups.clusters[group].members; item; item = item->next) {
            text += (text.empty() ? "" : " ") + std::to_string(item->sourceIndex);
        }
        return text;
    }
    qvAudioSpatialGroups groups;
};

TEST_F(AudioGroupingTest, TheCasesOfTheGrouping) {
    EXPECT_EQ(groups.Build(0.05f), 0) << "no items";
    // An empty pass returns before the wanted count is put in order, so it stays 0 here and
    // becomes 16 only once there are items.
    EXPECT_EQ(groups.groupCount, 0);
    EXPECT_EQ(groups.wantedGroupCount, 0) << "nothing changed";

    Add(0.0f, 0.0f, 10.0f);
    Add(0.0f, 0.0f, -10.0f);  // opposite, same distance: metric 2
    EXPECT_EQ(groups.Build(0.05f), 2);
    EXPECT_EQ(groups.wantedGroupCount, 16) << "a wanted count below 1 means 16";
    // For equal distances the metric is 1 less the cosine between the directions: 0 for the same
    // direction, 1 at a right angle and 2 for opposite ones. 2 is above the limit of 0.05, so the
    // second item got a group of its own.
    EXPECT_NEAR(groups.clusters[0].Metric(groups.items[1]), 2.0f, 1e-5f);
    EXPECT_EQ(Members(0), "0");
    EXPECT_EQ(Members(1), "1");

    groups.Clear();
    // With one group allowed, the limit of 0.05 no longer matters and the far-off items have to
    // join. The centre is the weighted mean: x is 10 / 3 and z is (10 + 0 - 40) / 3 = -10.
    groups.wantedGroupCount = 1;
    Add(0.0f, 0.0f, 10.0f);
    Add(10.0f, 0.0f, 0.0f);
    Add(0.0f, 0.0f, -40.0f);
    EXPECT_EQ(groups.Build(0.05f), 1);
    EXPECT_EQ(Members(0), "2 1 0") << "every item joins, newest first";
    EXPECT_NEAR(groups.clusters[0].centre.x, 10.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(groups.clusters[0].centre.z, -10.0f, 1e-5f);
    EXPECT_NEAR(groups.clusters[0].totalWeight, 3.0f, 1e-6f);

    groups.Clear();
    groups.wantedGroupCount = 0;
    for (int32_t i = 0; i < 5; ++i) {
        Add(3.0f, 1.0f, 4.0f);
    }
    // A new group needs a metric strictly above the limit. With a limit of 0 and items at one
    // place the metric is 0 too, so a comparison that let equality through would split them into
    // five groups.
    EXPECT_EQ(groups.Build(0.0f), 1) << "all at one place: the metric never exceeds 0";
    EXPECT_EQ(groups.clusters[0].memberCount, 5);
}

TEST_F(AudioGroupingTest, TiesGoToTheLowerIndex) {
    groups.wantedGroupCount = 3;
    Add(0.0f, 0.0f, 10.0f);   // seeds group 0
    Add(10.0f, 0.0f, 0.0f);   // metric 1 to group 0, as item 2: the lower index seeds group 1
    Add(-10.0f, 0.0f, 0.0f);  // then seeds group 2
    Add(5.0f, 0.0f, 5.0f);    // equally far from groups 0 and 1: joins group 0
    // Equal metrics must resolve the same way in every pass, or a source could change groups
    // without anything having moved.
    ASSERT_EQ(groups.Build(0.05f), 3);
    EXPECT_EQ(Members(0), "3 0");
    EXPECT_EQ(Members(1), "1");
    EXPECT_EQ(Members(2), "2");
    // Writes the sources of all groups one after the other in the order of the member lists: items
    // 3, 0, 1, 2. Group 0 has two members, so the slice of group 1 starts at entry 2 and that of
    // group 2 at entry 3. The slices point into the shared table and hold no copies.
    groups.FillMemberTable();
    EXPECT_EQ(groups.clusters[0].memberSlice, groups.memberTable);
    EXPECT_EQ(groups.memberTable[0], groups.sourceTable[3]);
    EXPECT_EQ(groups.memberTable[1], groups.sourceTable[0]);
    EXPECT_EQ(groups.clusters[1].memberSlice, groups.memberTable + 2);
    EXPECT_EQ(groups.clusters[2].memberSlice[0], groups.sourceTable[2]);
}

TEST_F(AudioGroupingTest, WeightlessItemsNeverSeedAndJoinTheFirstGroup) {
    Add(0.0f, 0.0f, 10.0f);
    Add(0.0f, 0.0f, -10.0f, 0.0f);
    Add(50.0f, 0.0f, 0.0f, 0.0f);
    // Both weightless items are far beyond the limit from group 0, at metrics of 2 and 1, yet
    // neither opens a group.
    EXPECT_EQ(groups.Build(0.05f), 1);
    EXPECT_EQ(Members(0), "2 1 0");
    EXPECT_NEAR(groups.clusters[0].centre.z, 10.0f, 1e-5f) << "only weighted members place the centre";
    // The radius, unlike the centre, takes in weightless members. The farthest is (50, 0, 0), and
    // from the centre at (0, 0, 10) that is the root of 2500 + 100, about 51.
    EXPECT_NEAR(groups.clusters[0].ComputeRadius(), std::sqrt(50.0f * 50.0f + 100.0f), 1e-3f);
}

TEST_F(AudioGroupingTest, ItemsAtTheListenerGroupWithoutNaN) {
    // An item at the origin has no direction and no finite reciprocal distance, so both need a
    // substitute value. A NaN would fail every comparison in the metric and upset the choice of
    // groups.
    Add(0.0f, 0.0f, 0.0f);
    Add(0.0f, 0.0f, 0.0f);
    Add(0.0f, 0.0f, 10.0f);
    const int32_t count = groups.Build(0.05f);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Members(0), "1 0") << "the two at the listener share a group";
    EXPECT_EQ(Members(1), "2");
    for (int32_t g = 0; g < count; ++g) {
        EXPECT_TRUE(std::isfinite(groups.clusters[g].direction.x));
        EXPECT_TRUE(std::isfinite(groups.clusters[g].reciprocalDistance));
    }
}

TEST_F(AudioGroupingTest, ThePassTakesTheFirst256Items) {
    for (int32_t i = 0; i < 257; ++i) {
        Add(static_cast<float>(i), 0.0f, 10.0f);
    }
    EXPECT_EQ(groups.itemCount, 256);
    // The 257th item is dropped and must not overwrite the last one kept, so entry 255 still has
    // index and x equal to 255.
    EXPECT_EQ(groups.items[255].sourceIndex, 255);
    EXPECT_FLOAT_EQ(groups.items[255].position.x, 255.0f);
    EXPECT_GE(groups.Build(0.05f), 1);
    // The member counts add up to the item count, so no item is lost or counted in two groups.
    int32_t members = 0;
    for (int32_t g = 0; g < groups.groupCount; ++g) {
        members += groups.clusters[g].memberCount;
    }
    EXPECT_EQ(members, 256);
}

TEST_F(AudioGroupingTest, FindFreeClusterTakesTheNearestUnconnected) {
    qvAudioNode parent(5, 5);
    // The clusters stand at x = 0, 10, 20 and 30. The search looks at currentPosition only, so
    // nothing needs to be grouped first.
    for (int32_t k = 0; k < 4; ++k) {
        groups.clusters[k].currentPosition = {static_cast<float>(k) * 10.0f, 0.0f, 0.0f, 0.0f};
    }
    qvAudioCluster* first = groups.clusters;
    // 21 is nearest to 20, cluster 2. Below, 15 is 5 away from both 10 and 20, and the lower index
    // wins.
    EXPECT_EQ(qvAudioSpatialGroups::FindFreeCluster(first, 4, {21.0f, 0.0f, 0.0f, 0.0f}), &groups.clusters[2]);
    EXPECT_EQ(qvAudioSpatialGroups::FindFreeCluster(first, 4, {15.0f, 0.0f, 0.0f, 0.0f}), &groups.clusters[1])
        << "equal distances: the lower cluster";
    EXPECT_EQ(qvAudioSpatialGroups::FindFreeCluster(first, 2, {35.0f, 0.0f, 0.0f, 0.0f}), &groups.clusters[1])
        << "only the first n";
    // Being an input of a node is what makes a cluster taken. With cluster 2 gone, 21 is 9 away
    // from cluster 3 and 11 from cluster 1, so the search moves on to 3.
    qvAudioNode::AddInput(&parent, &groups.clusters[2]);
    EXPECT_EQ(qvAudioSpatialGroups::FindFreeCluster(first, 4, {21.0f, 0.0f, 0.0f, 0.0f}), &groups.clusters[3]);
    for (int32_t k = 0; k < 4; ++k) {
        qvAudioNode::AddInput(&parent, &groups.clusters[k]);
    }
    EXPECT_EQ(qvAudioSpatialGroups::FindFreeCluster(first, 4, {21.0f, 0.0f, 0.0f, 0.0f}), nullptr) << "all connected";
    EXPECT_EQ(qvAudioSpatialGroups::FindFreeCluster(first, 0, {21.0f, 0.0f, 0.0f, 0.0f}), nullptr);
    // The parent is a local, while the clusters belong to the fixture and outlive it, so the links
    // have to be undone before the parent goes.
    qvAudioNode::RemoveAllInputs(&parent);
}
