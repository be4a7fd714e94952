// The figure's animation player and its seated posture: the first update that sees the model's skeleton
// lays a ten-channel player out in the model's bone buffer (the listeners told, the head bone found),
// and the seated clip of the sample data, played on it, bends the sample skeleton as a person sits at a
// wheel, and the sample body's skinned mesh with it. A driver element of a bank finds its car-state
// animations in the bank's animation table.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "avatarbankwriter/AvatarBankWriter.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderPrimitive.h"
#include "scenaric/SCAvatarDriver.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"

namespace {

struct CountingListener : SCAvatarListener {
    void OnPlayerRebuilt() override { ++rebuilt; }
    int32_t rebuilt = 0;
};

class AvatarPoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SCHooks hooks;
        // The camera two metres from the figure: near.
        hooks.camera.viewEye = [](qvMathVec& eye, float& factor) {
            eye = {0.0f, 1.0f, 2.0f, 1.0f};
            factor = 1.0f;
            return true;
        };
        SCSetHooks(hooks);
        entry = AvatarBuildSkeletonEntry();
        ASSERT_FALSE(entry.empty());
        model.boneBufferSize = AvatarBoneBufferSize(static_cast<int32_t>(AvatarSkeletonBoneNames().size()));
        model.boneBuffer = static_cast<uint8_t*>(qvMemAllocAligned(model.boneBufferSize, 16));
        model.skeleton = entry.data();
        model.skeletonSize = static_cast<uint32_t>(entry.size());
        figure.flags |= kSCEntityVisible;
        figure.matrixIsLocal = 1;
        figure.model = &model;
    }
    void TearDown() override {
        figure.model = nullptr;
        qvMemFree(model.boneBuffer);
        model.boneBuffer = nullptr;
        model.skeleton = nullptr;
        SCSetHooks(SCHooks());
    }
    int32_t Bone(const char* name) const { return figure.GetSkeleton().FindBone(qvAnimNameId(name)); }
    qvMathVec At(const char* name) const {
        qvMathVec p{};
        EXPECT_TRUE(figure.GetBonePosition(Bone(name), p)) << name;
        return p;
    }

    // The figure playing the sample's seated clip, looped, a tenth of a second in.
    void PlaySeatedClip() {
        figure.Update(nullptr, 0.0f, 0.0f);
        ASSERT_NE(figure.GetPlayer(), nullptr);
        seatedBlock = AvatarBuildSeatedClip();
        ASSERT_TRUE(seatedClip.Validate(seatedBlock.data(), seatedBlock.size()));
        qvAnimPlayRequest request;
        request.kind = kAnimKindBareClip;
        request.object = &seatedClip;
        request.options = kAnimOptionLooped;
        figure.GetPlayer()->Play(request);
        figure.Update(nullptr, 0.1f, 0.1f);
    }

    std::vector<uint8_t> entry;
    CAvatarModel model;
    std::vector<uint8_t> seatedBlock;  // the clip outlives the figure that plays it
    qvAnimClip seatedClip;
    SCAvatarBase figure;
};

TEST_F(AvatarPoseTest, TheFirstUpdateSeeingTheSkeletonLaysTheTenChannelPlayerInTheBoneBuffer) {
    CountingListener listener;
    figure.AddListener(&listener);
    const int32_t toldOnAdd = listener.rebuilt;
    EXPECT_EQ(figure.GetPlayer(), nullptr);
    figure.Update(nullptr, 0.02f, 0.0f);
    qvAnimPlayer* player = figure.GetPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetChannelCount(), kAvatarBoneChannels);
    EXPECT_EQ(player->GetBoneCount(), static_cast<int>(AvatarSkeletonBoneNames().size()));
    const auto* at = reinterpret_cast<const uint8_t*>(player);
    EXPECT_TRUE(at >= model.boneBuffer && at < model.boneBuffer + model.boneBufferSize) << "in the model's buffer";
    EXPECT_EQ(listener.rebuilt, toldOnAdd + 1);
    EXPECT_GE(figure.GetHeadBone(), 0);
    EXPECT_EQ(figure.GetHeadBone(), Bone("Head"));
    // Unposed, the head stands where the skeleton's reference puts it.
    const qvMathVec head = At("Head");
    EXPECT_NEAR(head.x, 0.0f, 1e-4f);
    EXPECT_NEAR(head.y, 1.7f, 1e-4f);
    EXPECT_NEAR(head.z, 0.0f, 1e-4f);

    figure.Update(nullptr, 0.02f, 0.0f);
    EXPECT_EQ(figure.GetPlayer(), player);
    EXPECT_EQ(listener.rebuilt, toldOnAdd + 1) << "the same skeleton: no new player";
    figure.RemoveListener(&listener);
}

TEST_F(AvatarPoseTest, WithoutABoneBufferOrWhenFarThereIsNoPlayer) {
    qvMemFree(model.boneBuffer);
    model.boneBuffer = nullptr;
    CountingListener listener;
    figure.AddListener(&listener);
    const int32_t toldOnAdd = listener.rebuilt;
    figure.Update(nullptr, 0.02f, 0.0f);
    EXPECT_EQ(figure.GetPlayer(), nullptr);
    EXPECT_EQ(figure.GetHeadBone(), -1);
    EXPECT_EQ(listener.rebuilt, toldOnAdd + 1) << "the listeners hear of the rebuild all the same";
    qvMathVec p;
    EXPECT_FALSE(figure.GetBonePosition(0, p));
    figure.RemoveListener(&listener);

    SCAvatarBase far;
    CAvatarModel other;
    other.skeleton = entry.data();
    other.skeletonSize = static_cast<uint32_t>(entry.size());
    far.model = &other;
    far.SetPosition({0.0f, 0.0f, 500.0f, 1.0f}, false);
    far.matrixIsLocal = 1;
    far.Update(nullptr, 0.02f, 0.0f);
    EXPECT_EQ(far.GetPlayer(), nullptr) << "a far figure skips every animation step";
    far.model = nullptr;
}

TEST_F(AvatarPoseTest, TheSeatedClipBendsTheSkeletonAsAPersonSitsAtAWheel) {
    PlaySeatedClip();
    ASSERT_FALSE(HasFatalFailure());

    // The figure's own frame: y up, z forward; the hips stay where they stand.
    const qvMathVec hips = At("Hips");
    EXPECT_NEAR(hips.y, 0.95f, 1e-3f);
    for (const char* side : {"L", "R"}) {
        const std::string s(side);
        const qvMathVec knee = At(("Leg" + s).c_str());
        const qvMathVec foot = At(("Foot" + s).c_str());
        const qvMathVec hand = At(("Hand" + s).c_str());
        const qvMathVec shoulder = At(("Arm" + s).c_str());
        const std::string legs = s + ": knee (" + std::to_string(knee.y) + " up, " + std::to_string(knee.z) +
                                 " forward), ankle (" + std::to_string(foot.y) + ", " + std::to_string(foot.z) + ")";
        // Thighs forward and about level with the hips.
        EXPECT_GT(knee.z - hips.z, 0.35f) << legs;
        EXPECT_NEAR(knee.y, hips.y, 0.15f) << legs;
        // Shins forward and down towards the pedals.
        EXPECT_GT(foot.z, knee.z + 0.2f) << legs;
        EXPECT_LT(foot.y, knee.y - 0.05f) << legs;
        // Hands ahead of the chest, below the shoulders, above the lap.
        EXPECT_GT(hand.z, shoulder.z + 0.3f) << side;
        EXPECT_LT(hand.y, shoulder.y - 0.1f) << side;
        EXPECT_GT(hand.y, hips.y + 0.1f) << side;
        // Each hand stays on its own side.
        EXPECT_GT(hand.x * shoulder.x, 0.0f) << side;
    }
    // The back upright: the head straight above the hips.
    const qvMathVec head = At("Head");
    EXPECT_NEAR(head.z, hips.z, 0.05f);
    EXPECT_GT(head.y, hips.y + 0.6f);
}

// The sample body's skinned mesh, posed by the seated clip through the figure's palette: each vertex
// is taken by the palette matrix its blend index names in the mesh's bone list. Its fingertips end at the
// hands, ahead of the shoulders; the soles of its feet ahead of the knees; the crown of its head stays
// above the hips.
TEST_F(AvatarPoseTest, TheSeatedClipPosesTheSampleBodysMeshByItsBones) {
    AvatarResourceDesc body;
    body.name = "MAN_BODY";
    body.skeleton = true;
    body.halfWidth = 0.2f;
    body.halfHeight = 0.88f;
    body.halfDepth = 0.11f;
    body.centreHeight = 0.88f;
    const MeshDesc mesh = AvatarBuildSkinnedMesh(body);
    ASSERT_TRUE(mesh.formatted.has_value());
    const FormatMeshDesc& f = *mesh.formatted;
    ASSERT_FALSE(f.bones.empty());
    ASSERT_LE(f.bones.size(), static_cast<size_t>(kRenderPrimMaxBones));
    const std::vector<uint8_t>& blend = f.slots[7].data;
    ASSERT_EQ(blend.size(), 4u * f.vertexCount);

    PlaySeatedClip();
    ASSERT_FALSE(HasFatalFailure());
    const qvMathMatrix* palette = figure.GetPlayer()->GetBoneMatrices();
    const int32_t bones = figure.GetPlayer()->GetBoneCount();

    // At rest and posed: the point of the left arm furthest out, the lowest and the highest points.
    struct Extreme {
        qvMathVec rest{};
        qvMathVec posed{};
    } tip, sole, crown;
    tip.rest.x = -1.0f;
    sole.rest.y = 10.0f;
    crown.rest.y = -10.0f;
    for (uint32_t v = 0; v < f.vertexCount; ++v) {
        const uint8_t slot = blend[4 * v];
        ASSERT_LT(slot, f.bones.size());
        ASSERT_LT(f.bones[slot], bones);
        const qvMathVec rest{mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2], 1.0f};
        const qvMathVec posed = qvMathMat44TransformPoint(rest, palette[f.bones[slot]]);
        if (rest.x > tip.rest.x) {
            tip = {rest, posed};
        }
        if (rest.y < sole.rest.y) {
            sole = {rest, posed};
        }
        if (rest.y > crown.rest.y) {
            crown = {rest, posed};
        }
    }
    const qvMathVec hand = At("HandL");
    const qvMathVec shoulder = At("ArmL");
    const float dx = tip.posed.x - hand.x, dy = tip.posed.y - hand.y, dz = tip.posed.z - hand.z;
    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.2f) << "the fingertips by the hand";
    EXPECT_GT(tip.posed.z, shoulder.z + 0.3f) << "reaching forward to the wheel";
    EXPECT_GT(sole.posed.z, At("LegL").z) << "the feet ahead of the knees";
    EXPECT_NEAR(crown.posed.z, crown.rest.z, 0.05f);
    EXPECT_GT(crown.posed.y, At("Hips").y + 0.7f);
}

TEST_F(AvatarPoseTest, ADriverFindsItsCarStateAnimationsInTheBank) {
    const std::vector<uint8_t> block = AvatarBuildSeatedClip();
    constexpr uint64_t kSeated = 0x5EA7ED;
    constexpr uint64_t kMissing = 0x5EA7EE;
    ScenaricBankWriter writer;
    writer.key = 0x77;
    writer.AddKeyedEntry({kScenaricAnimationTable, kSeated, EncodeAnimationEntry(block)});
    ScenaricObjectSpec driver = ScenaricNamedObject("Driver", SCTypeCode("AVPL"));
    driver.record = EncodeAvatarDriver(writer.version, {kSeated, kMissing});
    writer.Add(driver);
    std::vector<uint8_t> image;
    ASSERT_TRUE(writer.Build(image));
    SCBank bank;
    ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0x77, nullptr));
    auto* loaded = dynamic_cast<SCAvatarDriver*>(bank.FindFirstOfType(SCTypeCode("AVPL")));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(bank.GetAnimationSize(kSeated), block.size());
    ASSERT_TRUE(loaded->GetCarClip(0).IsAttached()) << "the seated clip";
    EXPECT_EQ(loaded->GetCarClip(0).GetData(), bank.FindItem(kSCKeyTableAnimations, kSeated));
    EXPECT_FALSE(loaded->GetCarClip(1).IsAttached()) << "a key the table lacks stays unresolved";
    EXPECT_FALSE(loaded->GetCarClip(2).IsAttached());
    bank.Unload();
}

}  // namespace
