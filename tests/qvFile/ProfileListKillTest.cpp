// A game killed just before each storage step of every change of the profile list: after every kill
// "ProfileList.dat" reads whole, and holds the list before the change or the list after it.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "FileTestSupport.h"
#include "qvFile/qvFileDirectAccess.h"
#include "qvFile/qvFileProfileManager.h"

namespace {

constexpr int kRounds = 7;              // 5 changes a round
constexpr long kStepsOfARewrite = 6;  // open, write, flush, close, rename, flush of the folder

enum class Change { Add, Current, Rename, Delete };

struct ListChange {
    Change change;
    std::string name;
    std::string to;  // the new name of a rename
};

// The changes a player makes in turn: a profile added and made current, another added and renamed,
// the one renamed a round before deleted.
std::vector<ListChange> Script() {
    std::vector<ListChange> script;
    for (int i = 0; i < kRounds; ++i) {
        const std::string n = std::to_string(i);
        script.push_back({Change::Add, "Pia" + n, ""});
        script.push_back({Change::Current, "Pia" + n, ""});
        script.push_back({Change::Add, "Quin" + n, ""});
        script.push_back({Change::Rename, "Quin" + n, "Rolf" + n});
        if (i > 0) {
            script.push_back({Change::Delete, "Rolf" + std::to_string(i - 1), ""});
        }
    }
    return script;
}

// The list as the player sees it: names in order and the current one.
struct ListModel {
    std::vector<std::string> names;
    std::string current;

    void Apply(const ListChange& c) {
        switch (c.change) {
            case Change::Add:
                names.push_back(c.name);
                break;
            case Change::Current:
                current = c.name;
                break;
            case Change::Rename:
                for (std::string& name : names) {
                    name = name == c.name ? c.to : name;
                }
                break;
            case Change::Delete:
                std::erase(names, c.name);
                break;
        }
    }
};

bool Apply(qvFileProfileManager& profiles, const ListChange& c) {
    switch (c.change) {
        case Change::Add:
            return profiles.Add(c.name.c_str());
        case Change::Current:
            return profiles.SetCurrent(profiles.GetIdOfName(c.name.c_str()));
        case Change::Rename:
            return profiles.Rename(c.name.c_str(), c.to.c_str());
        case Change::Delete:
            return profiles.Delete(c.name.c_str());
    }
    return false;
}

// The file's bytes for a list: each name with its 16-bit length, the end marker, the current id.
ByteBuffer ListBytes(const ListModel& list) {
    ByteBuffer bytes;
    for (const std::string& name : list.names) {
        bytes.push_back(static_cast<uint8_t>(name.size()));
        bytes.push_back(0);
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    const uint64_t id = ProfileNameId(list.current);
    bytes.push_back(0xFF);
    bytes.push_back(0xFF);
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint8_t>(id >> (8 * i)));
    }
    return bytes;
}

long g_killAt = 0;
long g_steps = 0;

bool KillAtStep(qvFileListStep) {
    if (++g_steps == g_killAt) {
        raise(SIGKILL);
    }
    return true;
}

// A game that reads the list and makes one change, killed just before the storage step killAt. True
// when it was killed there.
bool RunChange(const ListChange& change, long killAt) {
    const pid_t pid = fork();
    if (pid == 0) {
        g_killAt = killAt;
        qvFileProfileManager& profiles = *qvFileGetProfileManager();
        profiles.LoadList();
        qvFileProfileManager::SetWriteHook(&KillAtStep);
        _exit(Apply(profiles, change) ? 0 : 1);
    }
    if (pid < 0) {
        ADD_FAILURE() << "no child: " << strerror(errno);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
    return killed;
}

class ProfileListKillTest : public testing::Test {
protected:
    void SetUp() override {
        qvFileSetStorageRoot((scratch.path + "/").c_str());
        qvFileGetProfileManager()->Clear();
    }
    void TearDown() override { qvFileGetProfileManager()->Clear(); }

    // The list on the storage is the one before the change or the one after it, whole, and the game
    // reads those names.
    void CheckList(const ListModel& before, const ListModel& after) {
        const ByteBuffer stored = ReadBytes(scratch / "savegame/ProfileList.dat");
        const bool isBefore = stored == ListBytes(before);
        EXPECT_TRUE(isBefore || stored == ListBytes(after)) << "a list of " << stored.size() << " bytes";
        qvFileProfileManager& profiles = *qvFileGetProfileManager();
        ASSERT_TRUE(profiles.LoadList());
        std::vector<std::string> read;
        for (int i = 0; i < profiles.GetCount(); ++i) {
            read.emplace_back(profiles.GetName(i));
        }
        const ListModel& expected = isBefore ? before : after;
        EXPECT_EQ(read, expected.names);
        EXPECT_EQ(profiles.GetSelectedName(), expected.current);
    }

    ScratchFolder scratch;
};

}  // namespace

TEST_F(ProfileListKillTest, EveryKillLeavesAWholeListBeforeOrAfterTheChange) {
    const std::vector<ListChange> script = Script();
    std::set<uint64_t> ids = {ProfileNameId("Alice")};
    for (const ListChange& c : script) {
        ids.insert(ProfileNameId(c.name));
        if (!c.to.empty()) {
            ids.insert(ProfileNameId(c.to));
        }
    }
    ASSERT_EQ(ids.size(), 3u * kRounds + 1) << "the script's names must not share an id";

    ListModel before{{"Alice"}, "Alice"};
    ASSERT_TRUE(qvFileGetProfileManager()->Add("Alice"));
    ASSERT_TRUE(qvFileGetProfileManager()->SetCurrent(ProfileNameId("Alice")));
    ASSERT_EQ(ReadBytes(scratch / "savegame/ProfileList.dat"), ListBytes(before));
    int kills = 0;
    for (size_t i = 0; i < script.size(); ++i) {
        ListModel after = before;
        after.Apply(script[i]);
        for (long step = 1; step <= kStepsOfARewrite; ++step) {
            SCOPED_TRACE("change " + std::to_string(i) + ", killed before step " + std::to_string(step));
            // Each run starts from the list before the change (a run killed after its rename left the
            // new one), beside whatever new list a killed run left.
            ASSERT_TRUE(WriteFileBytes(scratch / "savegame/ProfileList.dat", ListBytes(before)));
            ASSERT_TRUE(RunChange(script[i], step)) << "the change ended before step " << step;
            CheckList(before, after);
            if (HasFailure()) {
                return;
            }
            ++kills;
        }
        // The change made whole, here, from the list on the storage.
        qvFileProfileManager& profiles = *qvFileGetProfileManager();
        ASSERT_TRUE(WriteFileBytes(scratch / "savegame/ProfileList.dat", ListBytes(before)));
        ASSERT_TRUE(profiles.LoadList());
        ASSERT_TRUE(Apply(profiles, script[i]));
        CheckList(after, after);
        before = after;
    }
    EXPECT_GE(kills, 200);
}
