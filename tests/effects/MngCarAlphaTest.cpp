// The car-alpha pass over a render service on the null device: the slots an owner takes and gives back,
// the stencil stamp on an owner's materials, the alpha scenes the usual scenes map to, and the frame's
// composites: a group's scenes switched on and a quad posted only for a slot that shows on the screen.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../render/RenderServiceFixture.h"
#include "effects/MngCarAlpha.h"
#include "frame/EventSink.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSysBytes.h"

namespace {

// Stands in for a car that holds a slot. It records the events it receives and, when given a pass,
// answers each by freeing its slot from inside the call, so the pass has to cope with slots
// vanishing while it notifies their owners.
class Owner : public CEventSink {
public:
    bool OnEvent(int32_t code) override {
        codes.push_back(code);
        if (pass && slot >= 0) {
            pass->FreeSlot(slot);
            // Forgetting the number keeps a second event from freeing a slot that may belong to
            // another owner by then.
            slot = -1;
        }
        return true;
    }
    MngCarAlpha* pass = nullptr;
    int32_t slot = -1;
    std::vector<int32_t> codes;
};

class MngCarAlphaTest : public RenderServiceFixture {
protected:
    void SetUp() override {
        RenderServiceFixture::SetUp();
        started = render->Init(nullptr);
        ASSERT_TRUE(started);
        alpha = std::make_unique<MngCarAlpha>();
        // The pass is pointed at the fixture's render service before Init, because its scene flags
        // and stencil bits are later checked on that service.
        alpha->render = render.get();
        alpha->Init();
    }
    void TearDown() override {
        // A test may have ended the pass itself and left the pointer null. Otherwise Exit has to
        // run before the base fixture takes the render service down.
        if (alpha) {
            alpha->Exit();
            alpha.reset();
        }
        RenderServiceFixture::TearDown();
    }
    // The batches this frame's list of a scene holds.
    uint32_t FrameBatches(int32_t scene) {
        // A scene without a list set counts as holding no batches.
        const qvRenderListSet* set = render->Scene(scene)->listSet;
        return set ? set->lists[kRenderListFrameBatches].count : 0;
    }
    std::unique_ptr<MngCarAlpha> alpha;
};

TEST_F(MngCarAlphaTest, SlotsGoToOwnersInOrderUntilTheThirtyFirst) {
    EXPECT_EQ(GetCarAlphaPass(), alpha.get());
    ASSERT_TRUE(alpha->enabled);
    EXPECT_EQ(alpha->stencilShift, 0);
    // One owner more than there are slots, for the request that has to be refused.
    Owner owners[kCarAlphaSlotCount + 1];
    EXPECT_EQ(alpha->AllocSlot(nullptr), -1);
    for (int32_t i = 0; i < kCarAlphaSlotCount; ++i) {
        ASSERT_EQ(alpha->AllocSlot(&owners[i]), i);
        // The number is the slot index plus one, since 0 is what an instance without a stamp
        // carries. Five stencil bits hold 1 to 31, hence 31 slots.
        EXPECT_EQ(alpha->slots[i].stencilReference, static_cast<uint32_t>(i + 1)) << "slots 0..30 own 1..31";
    }
    EXPECT_EQ(alpha->AllocSlot(&owners[kCarAlphaSlotCount]), -1) << "a 32nd request";
    EXPECT_EQ(alpha->GetUsedCount(), kCarAlphaSlotCount);
    // In a full pool this leaves a single gap, so the next request can get nothing but 4.
    alpha->FreeSlot(4);
    EXPECT_FALSE(alpha->IsSlotUsed(4));
    EXPECT_EQ(alpha->AllocSlot(&owners[kCarAlphaSlotCount]), 4) << "the first free one again";
    EXPECT_FALSE(alpha->IsSlotUsed(-1));
    EXPECT_FALSE(alpha->IsSlotUsed(kCarAlphaSlotCount));
    // Disabled (no stencil bits, say), none is handed out.
    alpha->FreeSlot(0);
    // Slot 0 was freed just before, so the refusal comes from the switch and not from a full pool.
    alpha->enabled = 0;
    EXPECT_EQ(alpha->AllocSlot(&owners[0]), -1);
}

TEST_F(MngCarAlphaTest, ARectangleIsStoredOnlyOnAUsedSlotAndNeverThinnerThanTheMinimum) {
    Owner owner;
    const int32_t slot = alpha->AllocSlot(&owner);
    // The position is stored as given, while a width of 0 and a height of -1 are both raised to
    // the minimum.
    alpha->SetSlotRect(slot, 0.2f, 0.3f, 0.0f, -1.0f);
    EXPECT_FLOAT_EQ(alpha->slots[slot].rect[0], 0.2f);
    EXPECT_FLOAT_EQ(alpha->slots[slot].rect[1], 0.3f);
    EXPECT_FLOAT_EQ(alpha->slots[slot].rect[2], kCarAlphaMinimumSize);
    EXPECT_FLOAT_EQ(alpha->slots[slot].rect[3], kCarAlphaMinimumSize);
    alpha->SetSlotAlpha(slot, 0.25f);
    EXPECT_FLOAT_EQ(alpha->slots[slot].alpha, 0.25f);
    // The owner holds slot 0, so slot 1 is free and both setters have to leave it at its defaults.
    alpha->SetSlotRect(slot + 1, 0.5f, 0.5f, 0.5f, 0.5f);
    alpha->SetSlotAlpha(slot + 1, 0.5f);
    EXPECT_FLOAT_EQ(alpha->slots[slot + 1].rect[0], 0.0f) << "a free slot keeps what it had";
    EXPECT_FLOAT_EQ(alpha->slots[slot + 1].alpha, 1.0f);
}

// Cars of one model share their materials: the stamp is each owner's instance's, never the material's.
TEST_F(MngCarAlphaTest, EachOwnersInstanceCarriesItsSlotsNumberUntilGivenUp) {
    Owner first, second;
    const int32_t a = alpha->AllocSlot(&first);
    const int32_t b = alpha->AllocSlot(&second);
    qvRenderInstance one, two, other;
    // The stamp is the slot's reference number written to the instance: slot 0 gives 1, slot 1
    // gives 2.
    alpha->ApplyStencil(one, a, true);
    alpha->ApplyStencil(two, b, true);
    EXPECT_EQ(one.stencilStamp, alpha->slots[a].stencilReference);
    EXPECT_EQ(two.stencilStamp, alpha->slots[b].stencilReference);
    EXPECT_NE(one.stencilStamp, two.stencilStamp);
    alpha->ApplyStencil(one, a, false);
    EXPECT_EQ(one.stencilStamp, 0u) << "no longer stamped";
    EXPECT_EQ(two.stencilStamp, alpha->slots[b].stencilReference) << "the other car keeps its own";
    // A free slot stamps nothing; giving up clears a stamp whatever became of the slot.
    alpha->ApplyStencil(other, b + 1, true);
    EXPECT_EQ(other.stencilStamp, 0u);
    alpha->FreeSlot(b);
    alpha->ApplyStencil(two, b, false);
    EXPECT_EQ(two.stencilStamp, 0u);
}

TEST_F(MngCarAlphaTest, UsualScenesMapToTheirAlphaScenesAndEachGroupToItsBaseAndComposite) {
    Owner owner;
    const int32_t slot = alpha->AllocSlot(&owner);
    const struct {
        int32_t usual, alphaScene, base, composite;
    } cases[] = {
        {40, 44, 45, 46}, {43, 45, 45, 46}, {49, 53, 54, 55}, {51, 53, 54, 55}, {50, 54, 54, 55}, {52, 54, 54, 55},
        {60, 65, 68, 69}, {61, 66, 68, 69}, {62, 67, 68, 69}, {64, 68, 68, 69}, {74, 74, 74, 74},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usual);
        // The call also stores its answer in the slot's sceneCode, which ties the slot to a scene
        // group. For example 40 gives scene 44, whose base is 45 and whose composite is 46; scene
        // 74 belongs to no group and maps to itself throughout.
        EXPECT_EQ(alpha->GetAlphaScene(c.usual, slot), c.alphaScene);
        EXPECT_EQ(alpha->slots[slot].sceneCode, c.alphaScene);
        EXPECT_EQ(MngCarAlpha::GetBaseScene(c.alphaScene), c.base);
        EXPECT_EQ(MngCarAlpha::GetCompositeScene(c.base), c.composite);
    }
}

TEST_F(MngCarAlphaTest, AFadingCarSwitchesItsGroupOnAndPostsItsQuadOnlyWhenItShows) {
    // With no slot in use Update leaves every group's scenes off and the near flag set on scene
    // 43. The cases below start from that state.
    alpha->Update(0.0f, 0.0f);
    const int32_t groups[] = {44, 45, 46, 53, 54, 55, 65, 66, 67, 68, 69};
    for (int32_t scene : groups) {
        EXPECT_EQ(render->Scene(scene)->enabled, 0) << scene;
    }
    EXPECT_NE(render->Scene(43)->flags & kCarAlphaNearFlag, 0u);
    alpha->Draw();  // no slot used: nothing
    EXPECT_EQ(FrameBatches(46), 0u);

    const struct {
        float rect[4];
        bool posted;
    } cases[] = {
        {{0.25f, 0.25f, 0.5f, 0.5f}, true},
        {{-0.5f, 0.5f, 0.75f, 0.25f}, true},           // half off the left edge
        {{1.0f, 0.2f, 0.3f, 0.3f}, false},             // beyond the right edge
        {{0.4f, 0.4f, 0.0f, 0.3f}, false},             // no wider than the minimum: under a pixel
        {{0.0f, 0.0f, 1.0f, 1.0f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect[0]);
        Owner owner;
        const int32_t slot = alpha->AllocSlot(&owner);
        // Each case gets slot 0 again, because the previous one freed it at the end of the loop.
        ASSERT_EQ(slot, 0);
        // Scene 43 maps to 45, so the slot joins the near group, whose composite is scene 46.
        alpha->GetAlphaScene(43, slot);
        alpha->SetSlotRect(slot, c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        alpha->SetSlotAlpha(slot, 0.4f);
        // Update has to come before Draw: it switches off what the previous case left on, and Draw
        // switches on again only what a visible slot needs.
        alpha->Update(0.0f, 0.0f);
        // The list keeps the quads of earlier cases, so only the difference counts.
        const uint32_t before = FrameBatches(46);
        alpha->Draw();
        EXPECT_EQ(FrameBatches(46) - before, c.posted ? 1u : 0u);
        EXPECT_EQ(render->Scene(45)->enabled, c.posted ? 1 : 0);
        EXPECT_EQ(render->Scene(46)->enabled, c.posted ? 1 : 0);
        EXPECT_EQ(render->Scene(54)->enabled, 0) << "only the near group";
        // Posting the quad clears the near flag on scene 43; a rectangle that does not show leaves
        // it set.
        EXPECT_EQ((render->Scene(43)->flags & kCarAlphaNearFlag) == 0, c.posted);
        if (c.posted) {
            // The constants hold the rectangle cut to the screen, x at byte 0 and width at byte 8.
            // The case at x = -0.5 with width 0.75 becomes x = 0 and width 0.25.
            const float x = qvSysReadLEFloat(alpha->slots[slot].rectConstants, 0);
            const float w = qvSysReadLEFloat(alpha->slots[slot].rectConstants, 8);
            EXPECT_FLOAT_EQ(x, std::max(c.rect[0], 0.0f));
            EXPECT_FLOAT_EQ(x + w, std::min(c.rect[0] + c.rect[2], 1.0f));
            EXPECT_FLOAT_EQ(qvSysReadLEFloat(alpha->slots[slot].alphaConstants, 0), 0.4f);
        }
        alpha->FreeSlot(slot);
    }
}

TEST_F(MngCarAlphaTest, TwoCarsFadingAtOnceEachPostTheirOwnQuadAndLeavingReleasesEveryOwner) {
    Owner a, b;
    // With the pass set, each owner frees its slot as soon as the release event reaches it.
    a.pass = b.pass = alpha.get();
    a.slot = alpha->AllocSlot(&a);
    b.slot = alpha->AllocSlot(&b);
    ASSERT_EQ(a.slot, 0);
    ASSERT_EQ(b.slot, 1);
    for (Owner* o : {&a, &b}) {
        alpha->GetAlphaScene(43, o->slot);
        // Both rectangles are the same on purpose: cars that overlap on the screen still get a
        // quad each.
        alpha->SetSlotRect(o->slot, 0.1f, 0.1f, 0.3f, 0.3f);
    }
    // Each composite lets through only its own slot's number.
    EXPECT_EQ(qvSysReadLE32(alpha->slots[0].material + kMaterialStencilRef), 1u);
    EXPECT_EQ(qvSysReadLE32(alpha->slots[1].material + kMaterialStencilRef), 2u);
    // 31 covers the five bits of the pass, so stencil bits used by others do not disturb the
    // comparison.
    EXPECT_EQ(qvSysReadLE32(alpha->slots[1].material + kMaterialStencilReadMask), 31u);
    EXPECT_EQ(alpha->slots[1].material[kMaterialStencilOps + 3], 2) << "equal";
    alpha->Update(0.0f, 0.0f);
    const uint32_t before = FrameBatches(46);
    alpha->Draw();
    EXPECT_EQ(FrameBatches(46) - before, 2u);
    // Leave sends every owner one release event and the owners free their slots while it runs. The
    // codes show that nobody is told twice, and the count shows that no slot is left.
    alpha->Leave();
    EXPECT_EQ(a.codes, std::vector<int32_t>{kCarAlphaReleaseEvent});
    EXPECT_EQ(b.codes, std::vector<int32_t>{kCarAlphaReleaseEvent});
    EXPECT_EQ(alpha->GetUsedCount(), 0);
    EXPECT_EQ(render->Scene(46)->enabled, 0);
}

TEST_F(MngCarAlphaTest, OnlyTheAlphaScenesMarkAndExitGivesTheStencilBitsBack) {
    // The pass holds bits 0 to 4, so the next free one is 5. It is handed back at once to leave
    // the service as it was.
    EXPECT_EQ(render->AllocMaskBit(), 5) << "five bits are the pass's";
    render->FreeMaskBit(5);
    EXPECT_EQ(qvRenderMarkingStencilBits(), 31u);
    for (int32_t scene : {44, 45, 53, 54, 65, 66, 67, 68}) {
        EXPECT_NE(render->Scene(scene)->flags & kRenderPassMarksStencil, 0u) << scene;
    }
    // Usual scenes and composites must not mark: a composite compares against the numbers that the
    // alpha scenes wrote.
    for (int32_t scene : {43, 46, 55, 69}) {
        EXPECT_EQ(render->Scene(scene)->flags & kRenderPassMarksStencil, 0u) << scene;
    }
    for (int32_t scene : {45, 54, 68}) {
        EXPECT_NE(render->Scene(scene)->flags & kRenderSceneResolve, 0u) << scene << ": its colour is sampled";
    }
    EXPECT_EQ(render->Scene(44)->flags & kRenderSceneResolve, 0u);
    alpha->Exit();
    EXPECT_EQ(qvRenderMarkingStencilBits(), 0u);
    EXPECT_EQ(render->Scene(45)->flags & (kRenderPassMarksStencil | kRenderSceneResolve), 0u);
    EXPECT_EQ(render->AllocMaskBit(), 0);
    render->FreeMaskBit(0);
    // Resetting the pointer here also keeps TearDown from calling Exit a second time.
    alpha.reset();
    EXPECT_EQ(GetCarAlphaPass(), nullptr);
}

}  // namespace
