// Part of every test program: before and after each test the libraries every program links are put
// back to a new process's state, so that no test depends on what an earlier one left behind. A
// program's own area may add a listener of its own for the state of the areas it links.

#include <gtest/gtest.h>

#include "SysLibraryReset.h"

namespace {

void ResetSharedLibraries() { ResetSysLibrary(); }

class TestRunnerReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ResetSharedLibraries(); }
    void OnTestEnd(const ::testing::TestInfo&) override { ResetSharedLibraries(); }
};

// Registered before main: the listener list belongs to the one test program object.
const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestRunnerReset);
    return true;
}();

}  // namespace
