/*
 * Replays inputs through the fuzz harness as ordinary tests, once for each entry of the target
 * table. Kept inputs come from a folder named after the target, seeds are made by the target
 * itself, and both go through Replay, where a broken property is reported as a test failure by the
 * handler SetUp installs. A last test goes the other way and checks that each folder belongs to a
 * target.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "bankwriter/BankWriter.h"

namespace {

const std::filesystem::path kRegressions = std::filesystem::path(MRV_SOURCE_DIR) / "fuzz" / "regressions";

// The table ends at the entry with a null name. The pointers refer to the table itself, not to
// copies.
std::vector<const FuzzTarget*> AllTargets() {
    std::vector<const FuzzTarget*> out;
    for (const FuzzTarget* t = kFuzzTargets; t->name; ++t) {
        out.push_back(t);
    }
    return out;
}

// A violated property becomes a failure of the running test instead of an abort.
class FuzzReplay : public testing::TestWithParam<const FuzzTarget*> {
protected:
    // The handler is global to the harness, so TearDown must take it out again before other tests
    // run.
    void SetUp() override {
        FuzzSetFailHandler([](const char* text) { ADD_FAILURE() << text; });
    }
    void TearDown() override { FuzzSetFailHandler(nullptr); }

    bool Replay(const std::string& what, const FuzzBytes& bytes) {
        SCOPED_TRACE(what);
        return GetParam()->entry(bytes.data(), bytes.size());
    }
};

// The inputs that once broke a reader, kept under fuzz/regressions/<target>/, read from the source tree.
TEST_P(FuzzReplay, KeptInputsPassTheHarness) {
    const std::filesystem::path folder = kRegressions / GetParam()->name;
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "no kept inputs for " << GetParam()->name;
    }
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        FuzzBytes bytes;
        ASSERT_TRUE(ReadFileBytes(file.path().string(), bytes)) << file.path();
        // The result is ignored on purpose: a reader may reject a kept input, and only a violated
        // property is a failure.
        Replay(file.path().filename().string(), bytes);
    }
}

// Files of every shape the writers make are accepted and, where the harness can, written back.
TEST_P(FuzzReplay, SeedsPassTheHarness) {
    FuzzSeeds seeds;
    GetParam()->seeds(seeds);
    // Without this, a target that makes no seeds would pass with nothing checked.
    ASSERT_FALSE(seeds.empty());
    for (const FuzzSeed& seed : seeds) {
        const bool whole = Replay(seed.name, seed.bytes);
        // A false result is accepted only for seeds not marked whole.
        EXPECT_TRUE(whole || !seed.whole) << seed.name << " did not go through every check";
    }
}

// GoogleTest takes the target's name as part of the test name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Readers, FuzzReplay, testing::ValuesIn(AllTargets()),
                         [](const testing::TestParamInfo<const FuzzTarget*>& info) { return info.param->name; });

// KeptInputsPassTheHarness looks up folders by target, so a misspelt folder would go unread
// without a word. A loose file here fails too unless it is named like a target.
TEST(FuzzRegressions, EveryFolderNamesATarget) {
    if (!std::filesystem::is_directory(kRegressions)) {
        GTEST_SKIP() << "no kept inputs yet";
    }
    for (const auto& entry : std::filesystem::directory_iterator(kRegressions)) {
        bool known = false;
        for (const FuzzTarget* t = kFuzzTargets; t->name; ++t) {
            known = known || entry.path().filename() == t->name;
        }
        EXPECT_TRUE(known) << entry.path() << " is replayed by no target";
    }
}

}  // namespace
