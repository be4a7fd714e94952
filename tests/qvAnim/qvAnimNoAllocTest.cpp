// Playing allocates nothing: nine players updated and evaluated for 100 frames, with transitions
// and blend modes, while every operator new of the program and the animation allocator are counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "animwriter/AnimBlockWriter.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvAnim/qvAnimPlayer.h"
#include "qvAnim/qvAnimSkeletonDesc.h"

namespace {
// Replaces the program's global operator new and delete so that a playback run can be checked for
// heap use. The four allocating forms bump this counter, while CountingAllocator counts the
// requests that go through the animation allocator. The test builds its skeleton, clip and players
// first, then reads both counters, runs the frame loop and reads them again, so setup stays out of
// the result. The counters are running totals that nothing resets, which is why the test compares
// differences.
std::atomic<uint64_t> g_news{0};
}  // namespace

// The program's operator new counts while it hands out malloc's memory.
void* operator new(size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new must not hand out as success, so a request for
    // 0 bytes asks for 1.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    g_news.fetch_add(1, std::memory_order_relaxed);
    // The nothrow form reports failure through the null it gets from malloc instead of throwing.
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    g_news.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

class CountingAllocator : public qvDynArrayAllocator {
public:
    void* Alloc(size_t size) override {
        ++count;
        return qvDynArrayDefaultAllocator().Alloc(size);
    }
    void Free(void* block) override { qvDynArrayDefaultAllocator().Free(block); }
    int count = 0;
};

constexpr int kPlayers = 9;
constexpr int kFrames = 100;

TEST(AnimNoAllocation, NinePlayersPlayAHundredFramesWithoutAllocating) {
    qvAnimResetContext();
    qvAnimPosePool::ReleaseAll();
    CountingAllocator counting;
    std::vector<uint8_t> skeletonBlock;
    ASSERT_TRUE(WriteAnimSkeletonBlock(AnimChainSkeleton(20), skeletonBlock));
    qvAnimSkeleton skeleton;
    ASSERT_TRUE(skeleton.Validate(skeletonBlock.data(), skeletonBlock.size()));
    std::vector<uint8_t> clipBlock;
    ASSERT_TRUE(WriteAnimClipBlock(AnimSampleClip(), clipBlock));
    qvAnimClip clip;
    ASSERT_TRUE(clip.Validate(clipBlock.data(), clipBlock.size()));
    qvAnimPlayer* players[kPlayers];
    // One buffer shared out in runs of 20 transforms, one run per player: player 8 gets elements
    // 160 to 179.
    std::vector<qvAnimTransform> snapshots(20 * kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
        players[i] = qvAnimPlayer::Create(20, 2, counting);
        ASSERT_NE(players[i], nullptr);
        players[i]->SetSkeleton(&skeleton);
        players[i]->SetSnapshotBuffer(&snapshots[static_cast<size_t>(i) * 20]);
        players[i]->SetChannelBlend(1, i % 5, 0.5f);
    }
    EXPECT_EQ(counting.count, kPlayers) << "each player is one block";
    qvAnimSetAllocator(&counting);
    const qvAnimTransition fade{kAnimTargetAny, kAnimModeFadeLast, kAnimModePlay, 0.25f};
    qvAnimState state;
    state.transitionCount = 1;
    state.transitions = &fade;
    state.macro.kind = kAnimKindClip;
    state.macro.clip = &clip;
    state.macro.options = kAnimOptionLooped;

    const uint64_t before = g_news.load();
    const int allocatorBefore = counting.count;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kPlayers; ++i) {
            // Player i starts new keys at frames i, i + 10 and so on, for instance player 3 at 3,
            // 13, up to 93, so the starts are staggered. Frame and i then have the same parity, so
            // odd players pass true for the flag below and even ones false.
            if (frame % 10 == i % 10) {
                qvAnimBlendPose(players[i], &state, frame, (frame & 1) != 0, nullptr, true, 0.2f);
                qvAnimPlayState(players[i], &state, frame, true, nullptr, false, 0.0f, 1);
            }
            players[i]->Update(0.0f);
            qvAnimEvaluatePose(players[i], 1.0f / 30.0f);
        }
    }
    // Both counters are read before the checks below, since gtest may allocate while it reports.
    const uint64_t news = g_news.load() - before;
    const int allocations = counting.count - allocatorBefore;
    // The allocator is a local of this test, so it is uninstalled before it goes out of scope.
    qvAnimSetAllocator(nullptr);
    EXPECT_EQ(news, 0u);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(qvAnimPosePool::GetInUse(), 0);
    for (qvAnimPlayer* player : players) {
        qvAnimPlayer::Destroy(player);
    }
    qvAnimResetContext();
}

}  // namespace
