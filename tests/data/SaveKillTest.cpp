// A writing game killed at random moments and just before each storage step of a slot change: after
// every kill the newest slot is whole, holds at least the last acknowledged save and checks, and the
// other slot is whole and holds the save before it. Every image of a slot carries its own check, which
// holds, so a slot whose record were lost would still be judged by its images. The saves start just
// before the counter's wrap and go past it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/StorageTestRoot.h"
#include "SaveSlotReader.h"
#include "savekill/SaveKillPattern.h"

extern char** environ;

namespace {

constexpr int kInjectedRounds = 6;
constexpr long kMaxStepsOfASave = 40;  // a save takes 17 steps, 18 for the first one of a slot
constexpr int kRandomKills = 100;
constexpr long kRandomSaves = 100000;  // the child writes until it is killed
constexpr int kMaxRandomDelayUs = 40000;  // about two saves
// The sequence number before the first save: the third save of the injected rounds is the last one
// before the wrap, the fourth is 0.
constexpr uint32_t kSequenceBefore = kSaveKillCounterWrap - 4;

uint32_t NextSequence(uint32_t sequence) { return sequence + 1 == kSaveKillCounterWrap ? 0 : sequence + 1; }

// An image as stored: the pattern of its save, then "SCHK" and the big-endian CRC-32 of the pattern.
bool IsCheckedImageOf(const std::vector<uint8_t>& stored, const std::vector<uint8_t>& pattern) {
    if (stored.size() != pattern.size() + 8 || !std::equal(pattern.begin(), pattern.end(), stored.begin())) {
        return false;
    }
    const uint8_t* check = stored.data() + pattern.size();
    const uint32_t crc = uint32_t{check[4]} << 24 | uint32_t{check[5]} << 16 | uint32_t{check[6]} << 8 | check[7];
    return check[0] == 'S' && check[1] == 'C' && check[2] == 'H' && check[3] == 'K' &&
           crc == TestCrc32(pattern.data(), pattern.size());
}

struct ChildRun {
    bool killed = false;
    std::vector<uint32_t> acknowledged;
};

// Starts the writer; with a delay, kills it after that many microseconds, else waits for its end.
ChildRun RunChild(const std::string& root, long saves, long killAt, int killAfterUs) {
    ChildRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string savesText = std::to_string(saves);
    const std::string killText = std::to_string(killAt);
    const std::string firstText = std::to_string(kSequenceBefore);
    char* argv[] = {const_cast<char*>(MRV_SAVE_KILL_CHILD), const_cast<char*>(root.c_str()),
                    const_cast<char*>(savesText.c_str()), const_cast<char*>(killText.c_str()),
                    const_cast<char*>(firstText.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, MRV_SAVE_KILL_CHILD, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        ADD_FAILURE() << "cannot start " << MRV_SAVE_KILL_CHILD;
        return run;
    }
    if (killAfterUs >= 0) {
        usleep(static_cast<useconds_t>(killAfterUs));
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(run.killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
    uint8_t told[4];
    while (read(out[0], told, sizeof told) == static_cast<ssize_t>(sizeof told)) {
        run.acknowledged.push_back(TestLE32(std::vector<uint8_t>(told, told + 4), 0));
    }
    close(out[0]);
    return run;
}

class SaveKillTest : public testing::Test {
protected:
    void SetUp() override {
        root = UseStorageTestRoot("save-kill");
        profile = root + "savegame/Alice/";
    }
    void TearDown() override {
        qvFileGetProfileManager()->Clear();
        std::filesystem::remove_all(root);
    }

    static void ExpectSaveOf(const TestSlot& slot, const char* which) {
        ASSERT_EQ(slot.files.size(), 2u) << which;
        EXPECT_EQ(slot.files[0].first, "playersave") << which;
        EXPECT_TRUE(IsCheckedImageOf(slot.files[0].second, SaveKillPattern(slot.sequence, kSaveKillImage))) << which;
        EXPECT_EQ(slot.files[1].first, "commondt.sav") << which;
        EXPECT_TRUE(IsCheckedImageOf(slot.files[1].second, SaveKillPattern(slot.sequence, kSaveKillCommon))) << which;
        const std::string text = "Save " + std::to_string(slot.sequence);
        EXPECT_EQ(slot.description, std::u16string(text.begin(), text.end())) << which;
    }

    // The slots after a kill, against the last sequence number the writer acknowledged (kSequenceBefore
    // for none).
    void CheckSlots(uint32_t lastAcknowledged, const std::string& when) {
        SCOPED_TRACE(when);
        const TestSlot first = TestReadSlot(profile + "playersave");
        const TestSlot second = TestReadSlot(profile + "playersave2");
        EXPECT_TRUE(!first.exists || first.whole) << "\"playersave\" is torn";
        EXPECT_TRUE(!second.exists || second.whole) << "\"playersave2\" is torn";
        if (!first.whole && !second.whole) {
            EXPECT_EQ(lastAcknowledged, kSequenceBefore) << "an acknowledged save is lost";
            return;
        }
        // The two slots hold consecutive saves: the newest is the one that follows the other.
        const bool firstNewest = first.whole && (!second.whole || first.sequence == NextSequence(second.sequence));
        const TestSlot& newest = firstNewest ? first : second;
        const TestSlot& other = firstNewest ? second : first;
        EXPECT_TRUE(newest.sequence == lastAcknowledged || newest.sequence == NextSequence(lastAcknowledged))
            << "newest " << newest.sequence << ", acknowledged " << lastAcknowledged;
        ExpectSaveOf(newest, "newest");
        if (other.whole) {
            EXPECT_EQ(NextSequence(other.sequence), newest.sequence);
            ExpectSaveOf(other, "other");
        }
        latest = newest.sequence;
    }

    std::string root;
    std::string profile;
    uint32_t latest = kSequenceBefore;  // the newest sequence on the storage
};

}  // namespace

TEST_F(SaveKillTest, EveryKillLeavesTheNewestSlotWholeAndTheOtherOneToo) {
    int kills = 0;
    // Just before each storage step of a save, in turn, until the save gets through: the first two rounds
    // make each slot for the first time, the others exchange a slot with its new copy.
    for (int round = 0; round < kInjectedRounds; ++round) {
        for (long step = 1;; ++step) {
            ASSERT_LT(step, kMaxStepsOfASave);
            const uint32_t before = latest;
            const ChildRun run = RunChild(root, 1, step, -1);
            CheckSlots(run.acknowledged.empty() ? before : run.acknowledged.back(),
                       "round " + std::to_string(round) + ", killed before step " + std::to_string(step));
            if (HasFailure()) {
                return;
            }
            if (!run.killed) {
                EXPECT_EQ(latest, NextSequence(before));
                break;
            }
            ++kills;
        }
    }
    // At random moments, the writer saving as fast as it can.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delay(0, kMaxRandomDelayUs);
    for (int i = 0; i < kRandomKills; ++i) {
        const uint32_t before = latest;
        const ChildRun run = RunChild(root, kRandomSaves, 0, delay(random));
        kills += run.killed ? 1 : 0;
        CheckSlots(run.acknowledged.empty() ? before : run.acknowledged.back(), "killed at random " + std::to_string(i));
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GE(kills, 200);
    EXPECT_LT(latest, kSequenceBefore) << "the saves did not go past the wrap";
    EXPECT_GE(latest, static_cast<uint32_t>(2 * kInjectedRounds - 4));

    // A restarted writer continues after the newest slot.
    const ChildRun last = RunChild(root, 1, 0, -1);
    ASSERT_EQ(last.acknowledged.size(), 1u);
    EXPECT_EQ(last.acknowledged[0], NextSequence(latest));
}
