// The subtitles service: its registry of clients, and no player while "GENERAL" is not running.

#include <gtest/gtest.h>

#include <vector>

#include "flash/GServiceFlash.h"
#include "flash/GSSubtitles.h"

namespace {

// Works on the process-wide subtitles service. Flash is emptied before and after each test, so no
// movie is there to provide a player, and each test calls Init first to start from an empty client
// list.
class Subtitles : public ::testing::Test {
protected:
    void SetUp() override { ResetFlash(); }
    void TearDown() override { ResetFlash(); }
    static void ResetFlash() {
        GServiceFlash& flash = GetFlashService();
        flash.descCount = 0;
        for (FlashMovie& movie : flash.slots) {
            movie.Clear();
        }
    }
    // Copies the used part of the client array, in slot order, so that it can be compared as a
    // whole.
    std::vector<void*> Registered() const {
        return std::vector<void*>(subtitles.clients, subtitles.clients + subtitles.clientCount);
    }
    GSSubtitles& subtitles = GetSubtitlesService();
    // Only the addresses matter. There must be more than kSubtitlesMaxClients of them, for the
    // client that finds no room.
    int objects[40] = {};
};

TEST_F(Subtitles, InitWithoutAnyMovieHasNoPlayer) {
    // A stale pointer is planted first, so the null below proves that Init cleared it.
    subtitles.moviePlayer = &objects[0];
    ASSERT_TRUE(subtitles.Init(nullptr));
    EXPECT_EQ(subtitles.moviePlayer, nullptr);
}

TEST_F(Subtitles, AThirtyThirdClientIsIgnored) {
    ASSERT_TRUE(subtitles.Init(nullptr));
    for (int i = 0; i < kSubtitlesMaxClients + 1; ++i) {
        subtitles.AddClient(&objects[i]);
    }
    EXPECT_EQ(subtitles.clientCount, kSubtitlesMaxClients);
    EXPECT_EQ(subtitles.clients[kSubtitlesMaxClients - 1], &objects[kSubtitlesMaxClients - 1]);
    subtitles.RemoveClient(&objects[kSubtitlesMaxClients]);  // the ignored one is not there
    EXPECT_EQ(subtitles.clientCount, kSubtitlesMaxClients);
}

struct RemoveCase {
    int registered;
    int removed;  // index into the objects; past the registered ones means a stranger
    std::vector<int> left;
};

class SubtitlesRemove : public Subtitles, public ::testing::WithParamInterface<RemoveCase> {};

// Removal does not keep the order: taking client 0 out of 0, 1, 2, 3 moves 3 into slot 0 and
// leaves 3, 1, 2.
TEST_P(SubtitlesRemove, TheLastClientFillsTheGap) {
    const RemoveCase& c = GetParam();
    ASSERT_TRUE(subtitles.Init(nullptr));
    for (int i = 0; i < c.registered; ++i) {
        subtitles.AddClient(&objects[i]);
    }
    subtitles.RemoveClient(&objects[c.removed]);
    std::vector<void*> expected;
    for (int i : c.left) {
        expected.push_back(&objects[i]);
    }
    EXPECT_EQ(Registered(), expected);
    // The slot just past the remaining clients must be null, so no removed pointer lingers there.
    EXPECT_EQ(subtitles.clients[c.left.size()], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubtitlesRemove,
                         ::testing::Values(RemoveCase{1, 0, {}},                // the only one
                                           RemoveCase{4, 0, {3, 1, 2}},         // the first slot
                                           RemoveCase{4, 1, {0, 3, 2}},
                                           RemoveCase{4, 3, {0, 1, 2}},         // the last one itself
                                           RemoveCase{3, 5, {0, 1, 2}},         // a stranger
                                           RemoveCase{0, 0, {}}));

}  // namespace
