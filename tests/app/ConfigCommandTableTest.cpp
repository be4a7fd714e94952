// The configuration's command table, in registration order: every command word and the number of
// arguments it declares. Scripts and tools rely on it, so it changes only on purpose.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GSConfig.h"

namespace {

struct DeclaredCommand {
    const char* name;
    int32_t declared;
};

const DeclaredCommand kDeclaredCommands[] = {
#include "ConfigCommandTable.inc"
};

TEST(ConfigCommandTable, HoldsEveryCommandInOrder) {
    GSConfigCommandTable table(GetConfig());
    ASSERT_TRUE(table.ready);
    std::vector<std::string> found;
    for (int32_t i = 0; i < table.capacity; ++i) {
        const qvScriptCommand& entry = table.entries[i];
        if (entry.handler.function) {
            found.push_back(std::string(entry.name) + " " + std::to_string(entry.declaredCount));
        }
    }
    std::vector<std::string> expected;
    for (const DeclaredCommand& command : kDeclaredCommands) {
        expected.push_back(std::string(command.name) + " " + std::to_string(command.declared));
    }
    EXPECT_EQ(found, expected);
}

}  // namespace
