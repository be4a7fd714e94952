// The post effects' shared target pool on the recording null device: equal shareable requests share a
// target by count, the last release destroys it, a new target is cleared to opaque mid grey, any-name
// requests reuse by size and format alone, a non-shareable target is never handed out twice, and a
// request past the pool's holders answers null.

#include <gtest/gtest.h>

#include <memory>

#include "../render/RenderServiceFixture.h"
#include "effects/PostFxTargetPool.h"
#include "frame/GraphicsOptions.h"
#include "gfx/GfxDeviceNull.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

namespace {

// The pool makes real targets through the null device, so the render service has to be running
// before the pool is made and until its last target is released.
class PostFxTargetPoolTest : public RenderServiceFixture {
protected:
    void SetUp() override {
        RenderServiceFixture::SetUp();
        ASSERT_TRUE(render->Init(nullptr));
        started = true;
        pool = std::make_unique<CPostFxTargetPool>();
    }
    void TearDown() override {
        // The targets are released while the render service still runs; the base fixture's
        // TearDown comes last for that reason. It also runs after tests that have already released
        // everything, so ReleaseAll must accept an empty pool.
        pool->ReleaseAll();
        pool.reset();
        RenderServiceFixture::TearDown();
    }
    static CPostFxTargetDesc Desc(const char* name, int32_t size, int32_t format, bool shareable) {
        CPostFxTargetDesc desc;
        desc.width = size;
        desc.height = size;
        desc.format = format;
        desc.name = name;
        desc.shareable = shareable;
        return desc;
    }
    // The queued clear of the target, null when none is queued.
    static const qvRenderClearRequest* QueuedClear(const qvRenderTarget* target) {
        const qvRenderSceneList& list = qvRenderGetSceneList();
        for (uint32_t i = 0; i < list.clearCount; ++i) {
            // The match is by the target's address among the first clearCount entries, as those
            // past the count are leftovers. The answer points into the list and holds until the
            // queue changes.
            if (list.clears[i].target == target) {
                return &list.clears[i];
            }
        }
        return nullptr;
    }

    std::unique_ptr<CPostFxTargetPool> pool;
};

TEST_F(PostFxTargetPoolTest, EqualShareableRequestsShareATargetUntilTheLastRelease) {
    const CPostFxTargetDesc desc = Desc("FXHDRI_TMapTmp", 16, 20, true);
    CPostFxTarget* first = pool->Acquire(desc, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->target, nullptr);
    EXPECT_EQ(first->target->width, 16u);
    CPostFxTarget* second = pool->Acquire(desc, false);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(pool->InUse(), 1);
    // Both pointers name the same record, so this takes the count from 2 to 1 and the target must
    // survive.
    pool->Release(first);
    EXPECT_EQ(pool->InUse(), 1) << "one reference is left";
    EXPECT_NE(first->target, nullptr);
    pool->Release(second);
    EXPECT_EQ(pool->InUse(), 0);
    EXPECT_EQ(pool->First(), nullptr);
    // The queue is emptied by hand, so that a clear found below can come from the new Acquire
    // alone.
    qvRenderGetSceneList().clearCount = 0;

    CPostFxTarget* again = pool->Acquire(desc, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->refCount, 1);
    const qvRenderClearRequest* clear = QueuedClear(again->target);
    ASSERT_NE(clear, nullptr) << "a new target is cleared";
    EXPECT_EQ(clear->colour[0], 127);
    EXPECT_EQ(clear->colour[1], 127);
    EXPECT_EQ(clear->colour[2], 127);
    EXPECT_EQ(clear->colour[3], 255);
}

TEST_F(PostFxTargetPoolTest, ReuseFollowsNameSizeFormatAndTheShareableFlag) {
    CPostFxTarget* shared = pool->Acquire(Desc("FXHDRI_TMapTmp", 4, 20, true), false);
    CPostFxTarget* exact = pool->Acquire(Desc("FXHDRI_OldLum", 1, 20, false), false);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(exact, nullptr);
    // The standing targets are a shareable one of size 4 and a non-shareable one of size 1. In the
    // last row the request itself is shareable and matches the second in size and format, so it is
    // the standing target's own flag that must prevent the reuse.
    const struct {
        const char* what;
        CPostFxTargetDesc desc;
        bool anyName;
        CPostFxTarget* expected;  // null: a new target
    } cases[] = {
        {"another name, any name", Desc("Other", 4, 20, true), true, shared},
        {"another name, exact name", Desc("Other", 4, 20, true), false, nullptr},
        {"another size", Desc("FXHDRI_TMapTmp", 16, 20, true), false, nullptr},
        {"another format", Desc("FXHDRI_TMapTmp", 4, 2, true), false, nullptr},
        {"a non-shareable target by its name", Desc("FXHDRI_OldLum", 1, 20, false), false, nullptr},
        {"a non-shareable target by any name", Desc("FXHDRI_OldLum", 1, 20, true), true, nullptr},
    };
    for (const auto& c : cases) {
        CPostFxTarget* got = pool->Acquire(c.desc, c.anyName);
        ASSERT_NE(got, nullptr) << c.what;
        if (c.expected) {
            EXPECT_EQ(got, c.expected) << c.what;
        } else {
            EXPECT_NE(got, shared) << c.what;
            EXPECT_NE(got, exact) << c.what;
            EXPECT_EQ(got->refCount, 1) << c.what;
        }
        // Each row gives back what it got, so it cannot serve a later row. For the shared target
        // this takes the count from 2 back to 1, which the checks after the loop rely on.
        pool->Release(got);
    }
    EXPECT_EQ(pool->InUse(), 2);
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_EQ(exact->refCount, 1);
}

TEST_F(PostFxTargetPoolTest, ARequestPastTheHoldersAnswersNullAndTheReleasedOnesComeBack) {
    CPostFxTarget* held[kPostFxTargetHolders] = {};
    for (int32_t i = 0; i < kPostFxTargetHolders; ++i) {
        // The requests are equal but not shareable, so each one takes a holder of its own and the
        // loop fills the pool exactly.
        held[i] = pool->Acquire(Desc("Own", 8, 2, false), false);
        ASSERT_NE(held[i], nullptr) << i;
    }
    EXPECT_EQ(pool->Acquire(Desc("Own", 8, 2, false), false), nullptr);
    EXPECT_EQ(pool->InUse(), kPostFxTargetHolders);
    // With every other holder taken, this is the one free place, so the next request has to get
    // the same record back.
    pool->Release(held[3]);
    CPostFxTarget* next = pool->Acquire(Desc("Own", 8, 2, false), false);
    EXPECT_EQ(next, held[3]) << "the released holder serves the next request";
    // Releasing null is allowed and changes nothing, so a caller may pass on the result of a
    // failed Acquire.
    pool->Release(nullptr);
    pool->ReleaseAll();
    EXPECT_EQ(pool->InUse(), 0);
    // None of the queued clears has been run, so ReleaseAll must take them out itself. Left in the
    // queue, they would write through destroyed targets.
    EXPECT_EQ(qvRenderGetSceneList().clearCount, 0u) << "no clear is left for a destroyed target";
}

TEST_F(PostFxTargetPoolTest, ATargetThatCannotBeMadeAnswersNullAndKeepsItsHolder) {
    // A size of 0 makes the target's creation fail. The holder must not count as used then, or
    // repeated failures would use up the pool.
    EXPECT_EQ(pool->Acquire(Desc("Empty", 0, 2, true), false), nullptr);
    EXPECT_EQ(pool->InUse(), 0);
}

}  // namespace
