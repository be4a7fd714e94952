// The avatar bank's figures: the player's figure shared whatever its key, keyed figures shared by kind
// and key, nine slots at most, a failed creation leaving its slot free, the update schedule by distance
// to the camera; and the figure base: its levels of detail, its face parameters, its head and its voice
// command; the driver figure's layer and display by camera bits.

#include <gtest/gtest.h>

#include <vector>

#include "avatar/CAvatarModel.h"
#include "qvMath/qvMathMatrix.h"
#include "scenaric/SC_VoiceEmiter.h"
#include "scenaric/SCAvatarBank.h"
#include "scenaric/SCAvatarBase.h"
#include "scenaric/SCAvatarDriver.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"

namespace {

// Tests the figure slots of SCAvatarBank on banks built in memory, then SCAvatarBase and
// SCAvatarDriver as plain local objects. The camera hooks installed by SetUp read g_eye and
// g_cameraFlags, so a test sets the camera bits by writing the global, and SetUp resets both. Bank
// tests call Load first, then pass the same bank to Acquire as its second argument. Distance is
// set by moving the figure with PlaceAt while the eye stays at the origin.
qvMathVec g_eye{0.0f, 0.0f, 0.0f, 1.0f};
uint32_t g_cameraFlags = 0;

// Without the driver the bank still holds one object, an actor, so it loads normally and a later
// Acquire fails for want of a template, not because the bank is empty.
ByteBuffer DriverBank(bool withDriver) {
    ScenaricBankWriter writer;
    if (withDriver) {
        writer.Add(ScenaricNamedObject("Driver", SCTypeCode("AVPL"), EncodeAvatarDriver(writer.version)));
    } else {
        writer.Add(ScenaricNamedObject("Post", SCTypeCode("_ACT"), EncodeActorFields(writer.version)));
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image));
    return image;
}

class AvatarBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSCBankList().Clear();
        SCHooks hooks;
        hooks.camera.viewEye = [](qvMathVec& eye, float& factor) {
            eye = g_eye;
            factor = 1.0f;
            return true;
        };
        hooks.camera.currentView = [](uint32_t& flags, uint8_t& seatByte) {
            flags = g_cameraFlags;
            seatByte = 0;
            return true;
        };
        SCSetHooks(hooks);
        g_eye = {0.0f, 0.0f, 0.0f, 1.0f};
        g_cameraFlags = 0;
    }
    void TearDown() override {
        // The figures go before the bank they were created from is unloaded, and the hooks are
        // replaced last, so they still answer during both steps.
        bank.ReleaseAll();
        bank.Unload();
        GetSCBankList().Clear();
        SCSetHooks(SCHooks());
    }
    // The image is a member so that its bytes outlive the call. A second Load overwrites it, so
    // the bank has to be unloaded first. A failed ASSERT here leaves only this helper, not the
    // test that called it.
    void Load(bool withDriver = true) {
        image = DriverBank(withDriver);
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
    }
    // Row 3 holds the translation. With the eye at the origin, x is the distance to the camera.
    static void PlaceAt(SCAvatarBase* figure, float x) {
        qvMathMat44Identity(figure->matrix);
        figure->matrix.row[3] = {x, 0.0f, 0.0f, 1.0f};
        figure->matrixIsLocal = 1;
    }
    ByteBuffer image;
    SCAvatarBank bank;
};

TEST_F(AvatarBankTest, ThePlayersFigureExistsOnceAndGoesWithItsLastRelease) {
    Load();
    SCAvatarBase* first = bank.Acquire(kSCAvatarKindPlayer, &bank, 0x11);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetTypeName(), "DrivEr");
    EXPECT_EQ(first->GetKind(), kSCAvatarKindPlayer);
    EXPECT_EQ(bank.Acquire(kSCAvatarKindPlayer, &bank, 0x22), first);
    EXPECT_EQ(bank.GetReferenceCount(first), 2);
    EXPECT_EQ(bank.GetSlot(0).key, 0x22u) << "the second acquisition replaces the key";
    EXPECT_EQ(bank.FindPlayerAvatar(), first);
    // Two acquisitions need two releases: the count goes from 2 to 1 and the figure stays, then to
    // 0 and the slot is emptied.
    bank.Release(first);
    EXPECT_EQ(bank.GetSlotInstance(0), first);
    bank.Release(first);
    EXPECT_EQ(bank.GetSlotInstance(0), nullptr);
    EXPECT_FALSE(bank.HasPlayerAvatar());
}

TEST_F(AvatarBankTest, KeyedFiguresAreSharedByKindAndKey) {
    Load();
    struct Case {
        int32_t kind;
        uint64_t key;
        int32_t sameAs;  // the index of the earlier acquisition it shares, -1 for a new figure
    };
    const Case cases[] = {
        {2, 0x77, -1},
        {2, 0x77, 0},              // same kind, same key: shared
        {2, kSCAvatarNoKey, -1},   // the empty key never shares
        {2, kSCAvatarNoKey, -1},
        {3, 0x77, -1},             // same key, another kind
    };
    // Holds one figure for each case in the same order, so sameAs can index it: case 1 has to
    // return got[0].
    std::vector<SCAvatarBase*> got;
    for (const Case& c : cases) {
        SCAvatarBase* figure = bank.Acquire(c.kind, &bank, c.key);
        ASSERT_NE(figure, nullptr);
        if (c.sameAs >= 0) {
            EXPECT_EQ(figure, got[c.sameAs]);
        } else {
            for (SCAvatarBase* earlier : got) {
                EXPECT_NE(figure, earlier);
            }
        }
        got.push_back(figure);
    }
    // Only cases 0 and 1 share this figure; the one with the same key but kind 3 does not add to
    // its count.
    EXPECT_EQ(bank.GetReferenceCount(got[0]), 2);
}

TEST_F(AvatarBankTest, NineSlotsAtMostAndAFailedCreationLeavesItsSlotFree) {
    Load(false);
    EXPECT_EQ(bank.Acquire(2, &bank, kSCAvatarNoKey), nullptr) << "no template of the kind's type";
    EXPECT_EQ(bank.GetSlotInstance(0), nullptr);
    EXPECT_EQ(bank.GetSlot(0).count, 0);
    EXPECT_EQ(bank.GetSlot(0).key, kSCAvatarNoKey);
    EXPECT_TRUE(bank.AllLoaded()) << "a free slot is not asked";
    bank.Unload();
    Load();
    // The empty key never shares, so each call takes a slot of its own and the loop fills the
    // bank; the next call finds none free.
    for (int32_t i = 0; i < kSCAvatarBankSlots; ++i) {
        EXPECT_NE(bank.Acquire(2, &bank, kSCAvatarNoKey), nullptr);
    }
    EXPECT_EQ(bank.Acquire(2, &bank, kSCAvatarNoKey), nullptr);
    EXPECT_EQ(bank.GetSlotInstance(kSCAvatarBankSlots), nullptr);
    EXPECT_FALSE(bank.AllLoaded()) << "figures without a model are not loaded";
    // Every figure here is of kind 2, so there is no player to spare and all slots end up empty.
    bank.DestroyAllButPlayer();
    for (int32_t i = 0; i < kSCAvatarBankSlots; ++i) {
        EXPECT_EQ(bank.GetSlotInstance(i), nullptr);
    }
}

TEST_F(AvatarBankTest, TheScheduleAnimatesTheNearestDriversMostOften) {
    Load();
    // The order by distance is 1, 2, 0, unlike the order of acquisition, so a schedule that went
    // by slot would fail.
    const float distances[] = {500.0f, 5.0f, 50.0f};
    SCAvatarBase* figures[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        figures[i] = bank.Acquire(2, &bank, kSCAvatarNoKey);
        ASSERT_NE(figures[i], nullptr);
    }
    int32_t animated[3] = {};
    // Any six frames in a row hold three even and three odd counters, so the totals 6, 3 and 3 do
    // not depend on where the counter starts.
    for (int32_t frame = 0; frame < 6; ++frame) {
        for (int32_t i = 0; i < 3; ++i) {
            PlaceAt(figures[i], distances[i]);
        }
        bank.Update(0.016f, 0.0f);
        // The counter is read after Update, and the parity expected below is that of this value.
        const bool even = bank.GetFrameCounter() % 2 == 0;
        for (int32_t i = 0; i < 3; ++i) {
            animated[i] += figures[i]->animateThisFrame;
        }
        EXPECT_EQ(figures[2]->animateThisFrame != 0, even) << "the second nearest on even frames";
        EXPECT_EQ(figures[0]->animateThisFrame != 0, !even) << "the third on odd frames";
    }
    EXPECT_EQ(animated[1], 6);
    EXPECT_EQ(animated[2], 3);
    EXPECT_EQ(animated[0], 3);
    // By the usual schedule one of the figures at 50 and 500 would be left out of any single
    // frame, so all three being animated shows the setting at work.
    bank.SetUpdateAll(true);
    bank.Update(0.016f, 0.0f);
    bank.Update(0.016f, 0.0f);
    for (SCAvatarBase* figure : figures) {
        EXPECT_EQ(figure->animateThisFrame, 1);
    }
}

TEST_F(AvatarBankTest, TheFigureBaseChoosesItsDetailAndKeepsItsFace) {
    SCAvatarBase figure;
    struct Lod {
        float distance;
        int32_t level;
    };
    // Level 2 is the near one and level 0 the far one. Both limits are inclusive: 10 still gives 2
    // and 150 still gives 1. A distance of exactly 0 gives level 0, not 2.
    for (const Lod& c : {Lod{150.0f, 1}, Lod{150.5f, 0}, Lod{10.0f, 2}, Lod{10.5f, 1}, Lod{0.0f, 0}}) {
        PlaceAt(&figure, c.distance);
        EXPECT_EQ(figure.GetLodLevel(), c.level) << c.distance;
    }
    // The seated distances bring the far limit closer: 25 gives level 0 here, where the default
    // limit of 150 would give 1.
    figure.SetSeatedLodDistances();
    PlaceAt(&figure, 15.0f);
    EXPECT_EQ(figure.GetLodLevel(), 1);
    PlaceAt(&figure, 25.0f);
    EXPECT_EQ(figure.GetLodLevel(), 0);

    // A value of 20 is cut to the maximum instead of being refused.
    figure.SetFaceParam(3, 20);
    EXPECT_EQ(figure.GetFaceParam(3), kSCAvatarFaceMax);
    PlaceAt(&figure, 25.0f);
    figure.Update(nullptr, 0.016f, 0.0f);
    EXPECT_EQ(figure.faceBuilds, 0) << "a far figure leaves its face alone";
    // The change made while the figure was far is still pending, so the first near update builds
    // the face and the second finds nothing new.
    PlaceAt(&figure, 5.0f);
    figure.Update(nullptr, 0.016f, 0.0f);
    figure.Update(nullptr, 0.016f, 0.0f);
    EXPECT_EQ(figure.faceBuilds, 1) << "the face is rebuilt once";

    SCVoice voice;  // nothing loaded: it only keeps the speaker
    EXPECT_TRUE(figure.HandleCommand("ovlp", &voice));
    EXPECT_EQ(figure.voice, &voice);
    EXPECT_TRUE(figure.HandleCommand("ovlp", nullptr));
    EXPECT_EQ(figure.voice, nullptr);

    EXPECT_FALSE(figure.IsDisplayable()) << "no model";
    figure.ChangeVisibility(false);
    // Hiding does not count up: visibility stays at 0 after the second call, and a single show is
    // enough to bring the figure back.
    figure.ChangeVisibility(false);
    EXPECT_EQ(figure.visibility, 0);
    figure.ChangeVisibility(true);
    EXPECT_TRUE(figure.IsShown());
}

TEST_F(AvatarBankTest, ShowHeadChangesTheHeadPartsOnce) {
    CAvatarModel model;
    SCAvatarBase figure;
    figure.model = &model;
    figure.ShowHead(false);
    EXPECT_EQ(figure.headShown, 0);
    EXPECT_EQ(model.parts[AVATAR_PART_HAIR].visible, 0);
    // Set by hand as a marker: a second pass over the head parts would put it back to 0.
    model.parts[AVATAR_PART_HAIR].visible = 1;
    figure.ShowHead(false);
    EXPECT_EQ(model.parts[AVATAR_PART_HAIR].visible, 1) << "hidden already: nothing changes";
    figure.ShowHead(true);
    EXPECT_EQ(figure.headShown, 1);
    EXPECT_EQ(model.parts[AVATAR_PART_GLASSES].visible, 1);
    EXPECT_EQ(model.parts[AVATAR_PART_TOP].visible, 1);
    // The model is a local of the test, so it is detached before the figure's destructor runs.
    figure.model = nullptr;
}

TEST_F(AvatarBankTest, ThePlayersDriverIsDrawnByTheCameraBits) {
    CAvatarModel model;
    SCAvatarDriver driver;
    driver.model = &model;
    driver.SetKind(kSCAvatarKindPlayer);
    struct Case {
        uint32_t flags;
        int32_t layer;
        bool displayable;
    };
    // Either 0x40000 or 0x80000 moves the driver to layer 60. 0x10000 alone hides it and leaves
    // the layer at 43, but 0x50000, which is 0x10000 with 0x40000, is displayed on layer 60.
    const Case cases[] = {
        {0x0, 43, true},
        {0x40000, 60, true},
        {0x80000, 60, true},
        {0x10000, 43, false},
        {0x50000, 60, true},
    };
    for (const Case& c : cases) {
        g_cameraFlags = c.flags;
        EXPECT_EQ(driver.GetRenderLayer(), c.layer) << std::hex << c.flags;
        EXPECT_EQ(driver.IsDisplayable(), c.displayable) << std::hex << c.flags;
    }
    driver.SetKind(2);
    // The same bit that gave the player's driver layer 60 has no such effect on kind 2.
    g_cameraFlags = 0x40000;
    EXPECT_EQ(driver.GetRenderLayer(), 40) << "another driver";
    driver.model = nullptr;
}

}  // namespace
