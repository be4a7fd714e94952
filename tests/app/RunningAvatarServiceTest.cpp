// "Service : Avatar" in the running game on the sample data: its Init loads the common avatar banks,
// builds its tables and its nine models; a model dressed in the male default configuration, its items'
// banks installed by jobs on the application's worker, reaches the installed state on every part
// within a bounded number of frames, and then draws its body and its seven worn items into the near
// scene. The catalogue holds the sample database's valid clothes rows; the named look "cop_man" is
// dressed from the PNJ preset bank's preset in its row's clothes, and the style bank has the
// cut-scenes' "shop_hostess". The face modifiers of both genders come from the sample's scenaric bank
// "facemodifset", and the low-detail pose of "lod_bod_anim" lowers the male impostor body's arms.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "avatar/AvatarBnk.h"
#include "avatar/CAvatarModel.h"
#include "avatar/GServiceAvatar.h"
#include "frame/GameMode.h"
#include "qvMath/qvMathMatrix.h"
#include "scenaric/AnmSet.h"
#include "render/GSRender.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kFrameLimit = 300;
constexpr int32_t kDressedModel = kAvatarModelCount - 1;

std::atomic<int> g_jobInstalls{0};
std::atomic<int> g_offMainThread{0};
std::thread::id g_mainThread;

void RecordInstall(const AvatarBnk*, bool asJob) {
    if (asJob) {
        ++g_jobInstalls;
    }
    if (std::this_thread::get_id() != g_mainThread) {
        ++g_offMainThread;
    }
}

class Figure : public CAvatarOwner {
public:
    explicit Figure(CAvatarModel* m) : model(m) {}
    CAvatarModel* GetAvatarModel() override { return model; }
    void BuildConfiguration(AvatarConfiguration& out) override { out = AvatarConfiguration{}; }
    const void* GetBodyResource() const override { return body; }
    void InstallBody(const void* resource) override { body = resource; }
    void SetSkin(const AvatarSkinEntry*) override {}
    void SetFaceParameter(int32_t, uint8_t) override {}
    void SetFaceChanged() override {}

    CAvatarModel* model;
    const void* body = nullptr;
};

class AvatarDressingWatcher : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Avatar dressing"; }

    void Update(float, float) override {
        GServiceAvatar& service = GetAvatarService();
        CAvatarModel& model = service.GetModelPool().models[kDressedModel];
        if (frames++ == 0) {
            bodies = service.GetBankSet().GetBodies() != nullptr;
            clothes = service.GetBankSet().GetClothes() != nullptr;
            commonItems = service.GetCommonClothingTable().count;
            catalogueItems = service.GetClothingTable().count;
            AvatarConfiguration look;
            copStyle = service.FindStyle("cop_man", look);
            copTop = look.GetClotheID(AVATAR_CLOTHE_SET_BIKE, AVATAR_PART_TOP);
            copStyleId = look.GetStyleID();
            hostess = service.LoadConfigurationFile("shop_hostess", look);
            for (int32_t gender : {kAvatarMale, kAvatarFemale}) {
                const AnmSetEntry* face = service.GetFaceModifierAnimation(gender);
                faceAnimations += face != nullptr && face->animationCount == 1 ? 1 : 0;
            }
            qvMathMatrix identity;
            qvMathMat44Identity(identity);
            const qvMathMatrix* pose = service.GetLodPose(kAvatarMale);
            for (int32_t bone = 0; bone < kAvatarPoseBones; ++bone) {
                posedBones += memcmp(&pose[bone], &identity, sizeof identity) != 0 ? 1 : 0;
            }
            for (const CAvatarModel& m : service.GetModelPool().models) {
                models += m.banks != nullptr && m.boneBufferSize > 0 ? 1 : 0;
                impostors += m.lod.front.target != nullptr && m.lod.back.target != nullptr ? 1 : 0;
            }
            g_mainThread = std::this_thread::get_id();
            SetAvatarBnkInstallHook(&RecordInstall);
            figure = std::make_unique<Figure>(&model);
            model.ApplyConfiguration(service, *figure, service.GetDefaultConfiguration(kAvatarMale),
                                     AVATAR_CLOTHE_SET_CAR, true);
            return;
        }
        bool every = model.body.state == kAvatarPartInstalled && model.lod.state == kAvatarPartInstalled;
        for (const CAvatarClothingPart& part : model.parts) {
            every = every && part.state == kAvatarPartInstalled;
        }
        if (every && installedAt < 0) {
            installedAt = frames;
            drawnNear = model.RegisterNear(GetRenderService().Scene(kPassNear));
        }
        if (installedAt >= 0 || frames > kFrameLimit) {
            SetAvatarBnkInstallHook(nullptr);
            jobInstalls = g_jobInstalls.load();
            offMainThread = g_offMainThread.load();
            GameModeSetQuitRequested(true);
        }
    }

    int32_t frames = 0;
    bool bodies = false;
    bool clothes = false;
    int32_t commonItems = 0;
    int32_t catalogueItems = 0;
    bool copStyle = false;
    uint16_t copTop = 0;
    uint16_t copStyleId = 0;
    bool hostess = false;
    int32_t faceAnimations = 0;
    int32_t posedBones = 0;
    int32_t drawnNear = 0;
    int32_t models = 0;
    int32_t impostors = 0;
    int32_t installedAt = -1;
    int jobInstalls = 0;
    int offMainThread = 0;
    std::unique_ptr<Figure> figure;
};

const int32_t kAvatarDressing = SampleFreeRideRun().Join<AvatarDressingWatcher>();

using RunningAvatarServiceTest = SampleGameFixture;

TEST_F(RunningAvatarServiceTest, AModelDressedInTheMaleDefaultIsInstalledOnEveryPart) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const AvatarDressingWatcher& s = run.Seen<AvatarDressingWatcher>(kAvatarDressing);
    EXPECT_TRUE(s.bodies) << "\"Avatar/COMMON_BODIES.bnk\" did not load";
    EXPECT_TRUE(s.clothes) << "\"Avatar/CLOTHES/COMMON_CLOTHES.bnk\" did not load";
    EXPECT_EQ(s.commonItems, kAvatarCommonClothingCount);
    EXPECT_EQ(s.models, kAvatarModelCount) << "nine models with their bone buffers";
    EXPECT_EQ(s.impostors, kAvatarModelCount) << "each with its front and back impostor targets";
    EXPECT_GT(s.installedAt, 0) << "not every part installed within " << kFrameLimit << " frames";
    EXPECT_GE(s.jobInstalls, 3) << "the top, bottom and shoes banks install as worker jobs";
    EXPECT_EQ(s.offMainThread, s.jobInstalls) << "every job ran on the worker";
    EXPECT_EQ(s.drawnNear, 8) << "the body, eyebrows, top, bottom, hands, shoes, glasses and helmet";
    EXPECT_EQ(s.catalogueItems, 15) << "the sample's clothes rows but the one not valid";
    EXPECT_TRUE(s.copStyle);
    EXPECT_EQ(s.copStyleId, 5) << "from the preset \"cop_man.avt\"";
    EXPECT_EQ(s.copTop, 0) << "the jacket of its row, in both sets";
    EXPECT_TRUE(s.hostess);
    EXPECT_EQ(s.faceAnimations, 2) << "entries 20 and 21 of \"Scenarics/Avatars/facemodifset.bnk\"";
    EXPECT_GT(s.posedBones, 0) << "the low-detail pose of \"Scenarics/Avatars/lod_bod_anim.bnk\" moves the arms";
}

}  // namespace
