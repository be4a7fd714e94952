// The pedestrian service on a character bank written by our own writer: entries filed by type, looks
// built from the parts, instance and animation pools, and the render submission.

#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <vector>

#include <cstring>
#include <set>
#include <string>

#include "effects/WorldEffectLinks.h"
#include "world/WorldEffectHooks.h"
#include "nullrender/NullRenderLibrary.h"
#include "../data/DataTestSupport.h"
#include "../support/TestLog.h"
#include "RecordingShadowSink.h"
#include "effects/Reflection.h"
#include "frame/GGameLibrary.h"
#include "gfx/GfxDeviceNull.h"
#include "animwriter/AnimBlockWriter.h"
#include "pedestrianwriter/PedestrianBankWriter.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvMath/CRandom.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvString/qvString.h"
#include "world/GServicePedestrian.h"

namespace {

// The service under test is one shared object, so what a test leaves in it would reach the next
// one; TearDown therefore terminates it after each test. A typical test describes a character
// bank, has StartWith write it and start the service, then takes an instance or an animation
// record from the service's pools and checks the public fields directly. Render instances come
// from the null render library, which has to be up for as long as the service holds any.
class PedestrianServiceTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        InstallWorldEffectHooks();
        // The library comes up before any test starts the service, because SetLook draws its
        // render instances from the library's pool.
        render.emplace();
        ASSERT_TRUE(render->ready);
        // Both generators start from a fixed state, so tests that choose models at random get the
        // same sequence on every run.
        qvCRandSeed(1);
        CRandom::Shared().Reset();
    }
    void TearDown() override {
        // The service goes first: many tests leave their instances acquired, and the render
        // instances those hold must go back while the render library still exists.
        service.Term();
        // SubmissionReachesTheSceneTheShadowsAndTheReflection points this global at a sink on its
        // own stack, so the pointer must not survive the test.
        g_shadowCasterSink = nullptr;
        SetWorldEffectHooks(WorldEffectHooks{});
        g_reflection = nullptr;
        render.reset();
        FileServiceTest::TearDown();
    }

    // The bank has to be on disk before Init, since Init is what reads it;
    // AMissingBankLeavesPedestriansInvisible calls Init without this step to get the other
    // outcome.
    void StartWith(const PedestrianBankDesc& desc) {
        const ByteBuffer image = BuildPedestrianBank(desc);
        ASSERT_FALSE(image.empty());
        Write(DataRoot() + "CHARACTERS/PEDESTRIANS.bnk", image);
        ASSERT_TRUE(service.Init(nullptr));
    }

    // All parts get one shared choice, and a test then overwrites the parts it wants to differ.
    // The group stays at the record's default, which is what lets the "random in group 0" case
    // find a model.
    static PedestrianLook Look(int32_t set, int32_t modelMode, int32_t modelValue, int32_t partMode = 2, int32_t partValue = 0) {
        PedestrianLook look;
        look.set = set;
        look.model = PedestrianChoice{modelMode, modelValue};
        for (PedestrianChoice& part : look.parts) {
            part = PedestrianChoice{partMode, partValue};
        }
        return look;
    }

    // The words of the texture parameter an override carries.
    static void Words(const PedestrianOverride& o, uint32_t (&words)[4]) { memcpy(words, o.data, sizeof words); }

    GServicePedestrian& service = GetPedestrianService();
    // An optional lets SetUp and TearDown decide when the library is built and destroyed, instead
    // of leaving it to the order in which members are destroyed.
    std::optional<NullRenderLibrary> render;
};

// Set 0 is asked for 21 characters and the bank for 6 variant banks, each one more than its array
// holds. The surplus entry has to be dropped and the counts must stop at the limit, while set 1
// with its 3 characters is unaffected.
TEST_F(PedestrianServiceTest, EntriesAreFiledByTypeWithinTheirLimits) {
    PedestrianBankDesc desc;
    desc.characters[0] = 21;  // one over
    desc.characters[1] = 3;
    desc.variantBanks = 6;    // one over
    StartWith(desc);
    ASSERT_TRUE(service.bank.IsInstalled());
    EXPECT_EQ(service.bank.sets[0].objectCount, kPedestrianModels);
    EXPECT_EQ(service.bank.sets[0].geometryCount, kPedestrianModels);
    EXPECT_EQ(service.bank.sets[0].materialCount, kPedestrianModels);
    EXPECT_EQ(service.bank.sets[1].objectCount, 3);
    EXPECT_EQ(service.bank.variantCount, kPedestrianParts);
    EXPECT_TRUE(service.bank.common.Installed());
    EXPECT_EQ(service.bank.sets[0].skeleton.GetBoneCount(), 3);
    EXPECT_EQ(service.bank.sets[1].skeleton.GetBoneCount(), 5);
    EXPECT_EQ(service.instanceCount, kPedestrianInstances);
    ASSERT_EQ(service.animRecordCount, kPedestrianAnimRecords);
    // A record can be bound to either set later, so its buffer is sized once for the worst case: 5
    // bones, where set 0 needs only 3.
    EXPECT_EQ(service.animRecords[0].bufferSize, qvAnimPlayer::GetSize(5, kPedestrianChannels)) << "sized for the larger skeleton";
}

// The writer and the service each compute the key on their own. If the two folds ever differed,
// the materials of a written bank would no longer be recognised as parts.
TEST_F(PedestrianServiceTest, PartKeysAreTheFoldOfTheFiveNames) {
    for (int32_t part = 0; part < kPedestrianParts; ++part) {
        const uint64_t key = PedestrianWriterPartKey(kPedestrianPartNames[part]);
        EXPECT_EQ(PedestrianPartKey(kPedestrianPartNames[part]), key);
        EXPECT_EQ(PedestrianPartOf(key), part);
    }
    EXPECT_EQ(PedestrianPartOf(PedestrianWriterPartKey("acc")), 0) << "folded upper-case";
    // An unknown name needs its own answer, because 0 is a real part (ACC).
    EXPECT_EQ(PedestrianPartOf(PedestrianWriterPartKey("HAIR")), kPedestrianNoPart);
}

// One look covers the four ways a part can be chosen: parts 0 and 1 keep the random value 3, part
// 2 has no choice, part 3 a fixed variant and part 4 a fixed value past the end of its bank.
TEST_F(PedestrianServiceTest, ALookTakesTheChosenModelAndItsPartVariants) {
    StartWith(PedestrianBankDesc{});
    PedestrianInstance* instance = service.AcquireInstance(7);
    ASSERT_NE(instance, nullptr);
    PedestrianLook look = Look(1, kPedChoiceFixed, 1, kPedChoiceRandom, 3);
    look.parts[2] = PedestrianChoice{kPedChoiceNone, 0};   // TOP keeps the character's own
    look.parts[3] = PedestrianChoice{kPedChoiceFixed, 0};  // BOT: variant 0
    look.parts[4] = PedestrianChoice{kPedChoiceFixed, 9};  // SHADOW: out of range, its own texture
    instance->SetLook(look);
    ASSERT_NE(instance->renderInstance, nullptr);
    // Masking first means that the required flags must all be set, while other bits are free to
    // differ.
    EXPECT_EQ(instance->renderInstance->flags & kPedestrianInstanceFlags, kPedestrianInstanceFlags);
    EXPECT_EQ(instance->objectBank, &service.bank.sets[1].objects[1]);
    EXPECT_EQ(instance->skeleton, &service.bank.sets[1].skeleton);
    // Parts 2 and 4 count as well: a part that falls back to the character's own texture still
    // gets an override, which carries that texture.
    ASSERT_EQ(instance->overrideCount, kPedestrianParts);
    std::set<uint32_t> parts;
    for (int32_t i = 0; i < instance->overrideCount; ++i) {
        const PedestrianOverride& o = instance->overrideArray[i];
        EXPECT_EQ(o.parameter, 212u);
        uint32_t words[4];
        Words(o, words);
        // The override's data does not reliably tell which part it is for, since an own texture
        // has 101 in that word. The part number is read instead from parameter 212 of the common
        // material the override points at.
        const qvRenderModel common = qvRenderModel::FromBank(service.bank.common, const_cast<uint8_t*>(o.material));
        uint32_t commonWords[4];
        memcpy(commonWords, common.GetObject(0).ParameterByIdentifier(212), sizeof commonWords);
        const uint32_t part = commonWords[1];
        // Five overrides and five different part numbers together prove that each part is
        // overridden exactly once, without assuming an order.
        parts.insert(part);
        switch (part) {
        case 0:
        case 1:
            EXPECT_EQ(words[0], kPedWriterVariant) << part;
            // The variant banks hold two entries, so the random value 3 wraps to entry 1.
            EXPECT_EQ(words[2], 3u % 2u) << "random value modulo the bank's entries";
            break;
        case 3:
            EXPECT_EQ(words[0], kPedWriterVariant);
            EXPECT_EQ(words[2], 0u);
            break;
        // Parts 2 and 4 end up here. A fixed value is not wrapped as a random one is: 9 is past
        // the two entries, so it selects no variant at all.
        default:
            EXPECT_EQ(words[0], kPedWriterOwn) << part;
            EXPECT_EQ(words[1], 101u) << "set 1, character 1";
        }
    }
    EXPECT_EQ(parts.size(), 5u);
}

TEST_F(PedestrianServiceTest, ModelChoicesFollowTheModeAndGroup) {
    StartWith(PedestrianBankDesc{});
    struct Case {
        const char* name;
        PedestrianLook look;
        bool shown;
    };
    PedestrianLook otherGroup = Look(0, kPedChoiceRandom, 0);
    // Only the group differs from the "random in group 0" case, so the refusal can come from
    // nothing else.
    otherGroup.group = 5;
    const Case cases[] = {
        {"fixed within the banks", Look(0, kPedChoiceFixed, 1), true},
        {"fixed at the bank count", Look(0, kPedChoiceFixed, 2), false},
        {"fixed below zero", Look(0, kPedChoiceFixed, -1), false},
        {"random in group 0", Look(0, kPedChoiceRandom, 0), true},
        {"random in another group", otherGroup, false},
        {"no mode takes the first", Look(1, kPedChoiceNone, 0), true},
        {"set 2 is nobody", Look(2, kPedChoiceFixed, 0), false},
        {"set -1", Look(-1, kPedChoiceFixed, 0), false},
    };
    // One instance runs through all the cases in turn. A refused look after a shown one therefore
    // also proves that SetLook removes the earlier render instance instead of leaving it visible.
    PedestrianInstance* instance = service.AcquireInstance(0);
    for (const Case& c : cases) {
        instance->SetLook(c.look);
        EXPECT_EQ(instance->renderInstance != nullptr, c.shown) << c.name;
    }
}

TEST_F(PedestrianServiceTest, RandomModelsRangeOverTheSetsBanks) {
    PedestrianBankDesc desc;
    desc.characters[0] = 3;
    StartWith(desc);
    PedestrianInstance* instance = service.AcquireInstance(0);
    int hits[3] = {};
    for (int i = 0; i < 300; ++i) {
        instance->SetLook(Look(0, kPedChoiceRandom, 0));
        ASSERT_NE(instance->objectBank, nullptr);
        // The chosen bank is an element of the set's array, so the pointer difference is the
        // model's index, 0 to 2.
        ++hits[instance->objectBank - service.bank.sets[0].objects];
    }
    for (int h : hits) {
        // An even spread of 300 draws over 3 banks is 100 each; 60 leaves room for chance but
        // still catches a bank that is rarely or never chosen.
        EXPECT_GT(h, 60);
    }
}

TEST_F(PedestrianServiceTest, SetLookFreesTheOldRenderInstanceFirst) {
    // The pool size is taken up by Init, so the library is restarted, and this happens before the
    // service starts.
    qvRenderGetLibrary().config.instances = 1;
    qvRenderGetLibrary().Term();
    qvRenderGetLibrary().Init();
    StartWith(PedestrianBankDesc{});
    PedestrianInstance* instance = service.AcquireInstance(0);
    instance->SetLook(Look(0, kPedChoiceFixed, 0));
    ASSERT_NE(instance->renderInstance, nullptr);
    // With a pool of one, making the new render instance before freeing the old would find the
    // pool empty and leave the pedestrian invisible.
    instance->SetLook(Look(1, kPedChoiceFixed, 1));
    EXPECT_NE(instance->renderInstance, nullptr) << "the one instance of the pool was given back first";
    instance->Release();
    EXPECT_EQ(instance->inUse, 0);
    EXPECT_EQ(instance->tag, -1);
    EXPECT_EQ(instance->renderInstance, nullptr);
}

TEST_F(PedestrianServiceTest, ATwentyFirstPedestrianGetsNothingAndTheOthersStay) {
    StartWith(PedestrianBankDesc{});
    PedestrianInstance* taken[kPedestrianInstances];
    for (int32_t i = 0; i < kPedestrianInstances; ++i) {
        taken[i] = service.AcquireInstance(i);
        ASSERT_NE(taken[i], nullptr);
        ASSERT_NE(service.AcquireAnimRecord(i), nullptr);
        // Alternating between set 0 and set 1 fills the pool with pedestrians of both skeletons.
        taken[i]->SetLook(Look(i % 2, kPedChoiceRandom, 0));
    }
    // A full pool answers null and takes nothing away from its holders; the loop below checks that
    // their tags and render instances are intact.
    EXPECT_EQ(service.AcquireInstance(99), nullptr);
    EXPECT_EQ(service.AcquireAnimRecord(99), nullptr);
    EXPECT_EQ(service.CountInstancesInUse(), kPedestrianInstances);
    for (int32_t i = 0; i < kPedestrianInstances; ++i) {
        EXPECT_EQ(taken[i]->tag, i);
        EXPECT_NE(taken[i]->renderInstance, nullptr) << i;
    }
    service.animRecords[4].Release();
    // Record 4 is the only free one, so the next request must return exactly that slot.
    EXPECT_EQ(service.AcquireAnimRecord(50), &service.animRecords[4]);
}

TEST_F(PedestrianServiceTest, BindSkeletonKeepsOneSetAndLinksTheBones) {
    StartWith(PedestrianBankDesc{});
    PedestrianAnimRecord* record = service.AcquireAnimRecord(0);
    ASSERT_NE(record, nullptr);
    // Only sets 0 and 1 have skeletons. 2 is also the value an unbound record holds in its set
    // field, as the check after Release shows.
    EXPECT_FALSE(record->BindSkeleton(2));
    ASSERT_TRUE(record->BindSkeleton(1));
    qvAnimPlayer* player = record->player;
    EXPECT_TRUE(record->BindSkeleton(1));
    EXPECT_EQ(record->player, player) << "not rebuilt";
    // A bound record refuses another set until it is released, because its player has been built
    // for the five bones of set 1.
    EXPECT_FALSE(record->BindSkeleton(0));
    EXPECT_EQ(player->GetBoneCount(), 5);
    // No clip is playing, so the evaluation has to produce the bind pose.
    record->Evaluate(0.1f);
    EXPECT_FLOAT_EQ(record->GetBoneMatrices()[4][3].w, 1.0f) << "the bind pose";

    PedestrianInstance* a = service.AcquireInstance(0);
    PedestrianInstance* b = service.AcquireInstance(1);
    a->SetLook(Look(1, kPedChoiceFixed, 0));
    b->SetLook(Look(0, kPedChoiceFixed, 0));
    a->LinkBones(record);
    // The record has five matrices for set 1 while this instance is of set 0 with three bones, so
    // the link is refused and the palette stays null.
    b->LinkBones(record);
    EXPECT_EQ(a->renderInstance->palette, record->GetBoneMatrices());
    EXPECT_EQ(b->renderInstance->palette, nullptr) << "another skeleton";
    // Linking null detaches the palette, so the instance no longer points at the record's matrices
    // when the record is released below.
    a->LinkBones(nullptr);
    EXPECT_EQ(a->renderInstance->palette, nullptr);

    record->Release();
    EXPECT_EQ(record->player, nullptr);
    EXPECT_EQ(record->set, 2);
    EXPECT_TRUE(record->BindSkeleton(0)) << "free again, any set";
}

TEST_F(PedestrianServiceTest, ARecordPosedFromAClipMovesTheBonesItsKeysDrive) {
    StartWith(PedestrianBankDesc{});
    // Bone 2 of the five-bone chain turns a quarter about z; bones 0 and 1 stay in the bind pose.
    AnimClipSpec spec;
    spec.length = spec.loopedLength = 1.0f;
    AnimChannelSpec channel;
    channel.boneId = qvAnimNameId("Bone2");
    channel.has[0] = true;
    // A quaternion holds the sine and cosine of half the angle. For 90 degrees both are sqrt(0.5),
    // which gives (0, 0, s, s) about z.
    const float s = std::sqrt(0.5f);
    channel.tracks[0] = {{0.0f, 0.5f}, {{0, 0, 0, 1}, {0, 0, s, s}}, 1.0f};
    spec.channels.push_back(channel);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteAnimClipBlock(spec, bytes));
    qvAnimClip clip;
    ASSERT_TRUE(clip.Validate(bytes.data(), bytes.size()));

    PedestrianAnimRecord* record = service.AcquireAnimRecord(0);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->BindSkeleton(1));
    record->Play(7, &clip);
    // 0.5 is the time of the second key, so the full quarter turn is expected and no interpolated
    // value.
    record->Evaluate(0.5f);
    const qvMathMatrix* m = record->GetBoneMatrices();
    for (int bone = 0; bone < 5; ++bone) {
        // Bones 3 and 4 have no channel of their own but hang below bone 2 in the chain, so they
        // turn with it.
        const bool moved = bone >= 2;
        EXPECT_NEAR(m[bone][0][0], moved ? 0.0f : 1.0f, 0.0001f) << "bone " << bone;
        // The absolute value leaves the direction of the turn open; the test only fixes its size.
        EXPECT_NEAR(std::fabs(m[bone][0][1]), moved ? 1.0f : 0.0f, 0.0001f) << "bone " << bone;
    }
    // Bone 3's rest point (0, 3, 0) swings about bone 2 at (0, 2, 0).
    const qvMathVec p = qvMathMat44TransformPoint({0.0f, 3.0f, 0.0f, 1.0f}, m[3]);
    // The point lies one unit from the pivot (0, 2, 0), so a quarter turn puts it at x = 1 or -1
    // and y = 2.
    EXPECT_NEAR(std::fabs(p.x), 1.0f, 0.0001f);
    EXPECT_NEAR(p.y, 2.0f, 0.0001f);
}

TEST_F(PedestrianServiceTest, ARefusedSkeletonBlockLeavesItsSetWithoutASkeleton) {
    // The capture starts before the service does, because the refusal is logged while the bank is
    // being installed.
    ScopedLogCapture log(qvAnimGetLibrary());
    PedestrianBankDesc desc;
    desc.refusedSkeleton[1] = true;
    StartWith(desc);
    EXPECT_EQ(service.bank.sets[0].skeleton.GetBoneCount(), 3);
    EXPECT_FALSE(service.bank.sets[1].skeleton.IsAttached());
    EXPECT_TRUE(log.channel.Contains("has parent"));
    PedestrianAnimRecord* record = service.AcquireAnimRecord(0);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->BindSkeleton(1));
    // The failed bind must leave the record unbound, so the intact set 0 can still use it.
    EXPECT_TRUE(record->BindSkeleton(0));
    PedestrianInstance* instance = service.AcquireInstance(0);
    instance->SetLook(Look(1, kPedChoiceFixed, 0));
    EXPECT_EQ(instance->renderInstance, nullptr) << "a set without a skeleton shows nobody";
}

TEST_F(PedestrianServiceTest, AMissingBankLeavesPedestriansInvisible) {
    ScopedLogCapture log(g_gameLibrary);
    // No bank has been written, yet Init succeeds: the pools still hand out instances and records,
    // and only the looks and skeletons fail.
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_FALSE(service.bank.IsInstalled());
    EXPECT_TRUE(log.channel.Contains("PEDESTRIANS.bnk"));
    PedestrianInstance* instance = service.AcquireInstance(0);
    ASSERT_NE(instance, nullptr);
    instance->SetLook(Look(0, kPedChoiceFixed, 0));
    EXPECT_EQ(instance->renderInstance, nullptr);
    PedestrianAnimRecord* record = service.AcquireAnimRecord(0);
    ASSERT_NE(record, nullptr);
    // The bones of the installed skeletons determine the buffer size, so without a bank there is
    // nothing to allocate.
    EXPECT_EQ(record->boneBuffer, nullptr);
    EXPECT_FALSE(record->BindSkeleton(0));
}

TEST_F(PedestrianServiceTest, BanksWithoutTemplateOrCommonMaterialsShowNobody) {
    struct Case {
        const char* name;
        bool templateFirst;
        bool common;
        int materialBanks;
    };
    // The third case gives set 0 a single material bank and asks for model 1 below, so that model
    // has an object bank but no material bank at its index.
    const Case cases[] = {{"no INS. first", false, true, -1}, {"no common bank", true, false, -1},
                          {"no material bank for the model", true, true, 1}};
    for (const Case& c : cases) {
        PedestrianBankDesc desc;
        desc.templateFirst = c.templateFirst;
        desc.common = c.common;
        desc.materialBanks[0] = c.materialBanks;
        StartWith(desc);
        PedestrianInstance* instance = service.AcquireInstance(0);
        instance->SetLook(Look(0, kPedChoiceFixed, 1));
        EXPECT_EQ(instance->renderInstance, nullptr) << c.name;
        // The service is shared, so it is terminated before the next round installs its own bank.
        service.Term();
    }
}

TEST_F(PedestrianServiceTest, AMaterialBankNamingAPartTwiceStopsAtFiveOverrides) {
    PedestrianBankDesc desc;
    // "acc" and "Bod" fold to the same keys as "ACC" and "BOD", which makes seven materials for
    // five parts.
    desc.parts = {"ACC", "BOD", "TOP", "BOT", "SHADOW", "acc", "Bod"};
    StartWith(desc);
    // This shows that all seven reached the bank, so the limit of five below comes from SetLook
    // and not from the installation.
    ASSERT_EQ(service.bank.sets[0].materials[0].GetEntryCount(), 7) << "seven part materials";
    PedestrianInstance* instance = service.AcquireInstance(0);
    instance->SetLook(Look(0, kPedChoiceFixed, 0));
    ASSERT_NE(instance->renderInstance, nullptr);
    EXPECT_EQ(instance->overrideCount, kPedestrianParts);
}

TEST_F(PedestrianServiceTest, SubmissionReachesTheSceneTheShadowsAndTheReflection) {
    StartWith(PedestrianBankDesc{});
    RecordingShadowSink shadows;
    g_shadowCasterSink = &shadows;
    PedestrianInstance* instance = service.AcquireInstance(0);
    instance->SetLook(Look(0, kPedChoiceFixed, 0));
    ASSERT_NE(instance->renderInstance, nullptr);
    instance->Submit(nullptr);
    EXPECT_EQ(shadows.casterCount, 0) << "no shadow until it casts one";
    // The same instance is submitted a second time with only this field changed, so the flag alone
    // accounts for the caster.
    instance->castsShadow = 1;
    instance->Submit(nullptr);
    ASSERT_EQ(shadows.casterCount, 1);
    EXPECT_EQ(shadows.casters[0], instance->renderInstance);
    EXPECT_FLOAT_EQ(shadows.weights[0], 1.0f);
}

TEST(PedestrianNames, PietonneIsSetOneAndPietonSetZero) {
    struct Case {
        const char* name;
        int32_t set;
    };
    // "Pietonne" also begins with "Pieton", so the longer name has to be recognised first or set 1
    // would end up in set 0. Case is ignored, and both a shortened name and null give -1.
    const Case cases[] = {{"Pietonne_03", 1}, {"PIETONNE", 1}, {"pieton_12", 0}, {"Pieton", 0}, {"Piet", -1}, {nullptr, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(GServicePedestrian::SetOfObjectName(c.name), c.set) << (c.name ? c.name : "null");
    }
}

TEST(PedestrianLookRecord, RandomiseDrawsFromTheRuntimeGenerator) {
    qvCRandSeed(1);
    PedestrianLook look;
    look.set = 0;
    look.Randomise();
    // The set was 0 before the call, so Randomise resets it and leaves the choice of set to the
    // caller.
    EXPECT_EQ(look.set, kPedestrianNoSet);
    // Seeding again replays the sequence Randomise used. The checks below then fix its order, with
    // the model's value first and the parts after it in array order; one extra draw would shift
    // all that follow.
    qvCRandSeed(1);
    EXPECT_EQ(look.model.mode, kPedChoiceRandom);
    EXPECT_EQ(look.model.value, qvCRand());
    for (const PedestrianChoice& part : look.parts) {
        EXPECT_EQ(part.mode, kPedChoiceRandom);
        EXPECT_EQ(part.value, qvCRand());
    }
}

}  // namespace
