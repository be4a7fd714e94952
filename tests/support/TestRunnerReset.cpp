// Part of every test program: before and after each test the libraries every program links are put
// back to a new process's state, so that no test depends on what an earlier one left behind. A
// program's own area may add a listener of its own for the state of the areas it links.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "SysLibraryReset.h"

namespace {

void ResetSharedLibraries() { ResetSysLibrary(); }

class TestRunnerReset : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ResetSharedLibraries(); }
    void OnTestEnd(const ::testing::TestInfo&) override { ResetSharedLibraries(); }

    // The leak check runs once the tests are over, while the program's threads (the GL driver's, the
    // audio's) still idle: at exit they are being torn down beside it, and the checker's thread tracer has
    // crashed reading one of them.
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_do_leak_check();
#endif
    }
};

// Registered before main: the listener list belongs to the one test program object.
const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestRunnerReset);
    return true;
}();

}  // namespace
