// The window layer on a real X server, an Xvfb of the test's own (skipped where Xvfb is missing). Each
// case runs in a fresh process of this program (SDL's video may be up in this one already, under the
// offscreen driver), on that display.
//
// - The start on a server that resets. An X server resets when its last client leaves and refuses
//   the connections that come meanwhile. The graphics check opens the display and closes it again;
//   when nothing else holds the display, the next start comes during the reset. Each start here
//   follows the close of the one before, as the game's did: every one must come up on X11, never
//   fail or end on the headless fallback.
// - The start-up message's box: SIGTERM ends the program while the box waits for the player, even
//   with the close signals caught as the game catches them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/GfxAdapter.h"
#include "window/Window.h"
#include "../support/ChildProcess.h"

namespace {

constexpr const char* kChildVariable = "MRV_XVFB_CHILD";  // names the case the child runs
constexpr int kStarts = 16;  // about one start in four comes during a reset
constexpr int kServerWaitMs = 60000;  // the X server up, or gone, on a loaded machine
constexpr int kChildDeadlineMs = 120000;
constexpr int kBoxShowsMs = 3000;  // the box is up by then
constexpr int kBoxEndMs = 10000;
constexpr int kBoxDidNotHold = 2;

bool IsChild(const char* name) {
    const char* value = getenv(kChildVariable);
    return value && strcmp(value, name) == 0;
}

class WindowXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (getenv(kChildVariable)) {
            return;  // the child's case runs on the display its parent set
        }
        if (!FindOnPath("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        server = StartXvfb(140, 240, "640x480x24", kServerWaitMs, &number);
        ASSERT_GT(server, 0) << "no Xvfb of this test's own came up";
        display = ":" + std::to_string(number);
    }
    void TearDown() override {
        if (server > 0) {
            kill(server, SIGTERM);
            WaitForChildExit(server, kServerWaitMs);
        }
    }

    // This program again, running the named case alone on the test's display.
    pid_t StartChild(const char* name, const char* testName) {
        const pid_t child = ForkChildOfThisProgram(SIGKILL);
        if (child == 0) {
            setenv(kChildVariable, name, 1);
            setenv("DISPLAY", display.c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("XDG_RUNTIME_DIR");
            // The X and GL libraries keep allocations to the end; the child checks its case alone.
            setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
            const std::string filter = std::string("--gtest_filter=WindowXvfb.") + testName;
            execl("/proc/self/exe", "test_window", filter.c_str(), nullptr);
            _exit(127);
        }
        return child;
    }

    int number = -1;
    std::string display;
    pid_t server = -1;
};

TEST_F(WindowXvfb, AStartDuringTheServersResetIsTriedAgain) {
    if (IsChild("starts")) {
        GfxAdapter& adapter = GfxGetSystemAdapter();
        for (int i = 0; i < kStarts; ++i) {
            // A start that ends on the headless driver, with DISPLAY set, is a failed one.
            ASSERT_TRUE(adapter.Create()) << "start " << i << ": " << WindowLastError();
            adapter.Release();
        }
        // How often the server refused, for the record.
        printf("%d of %d starts came during a reset and were tried again\n", WindowVideoStartRetries(), kStarts);
        return;
    }
    const pid_t child = StartChild("starts", "AStartDuringTheServersResetIsTriedAgain");
    ASSERT_GE(child, 0);
    EXPECT_EQ(WaitForChildExit(child, kChildDeadlineMs), 0) << "a start on the resetting server failed (the child's output above)";
}

TEST_F(WindowXvfb, SigtermEndsTheProgramBehindTheMessageBox) {
    if (IsChild("box")) {
        WindowCatchCloseSignals();  // as the game does first thing
        ASSERT_TRUE(WindowSystemInit()) << WindowLastError();
        WindowMessageBox(nullptr, "Marovane", "Incorrect version of DirectX!");
        // A signal before the box came skips it, and the start's failure is the code; a box that did
        // not hold (it could not show: an X server without the fonts it draws with) ends with 2.
        _exit(WindowIsCloseRequested() ? 1 : kBoxDidNotHold);
    }
    const pid_t child = StartChild("box", "SigtermEndsTheProgramBehindTheMessageBox");
    ASSERT_GE(child, 0);
    usleep(kBoxShowsMs * 1000);
    const bool ended = waitpid(child, nullptr, WNOHANG) == child;
    if (ended) {
        GTEST_SKIP() << "the message box did not hold on this X server (its text went to the error output)";
    }
    kill(child, SIGTERM);
    EXPECT_EQ(WaitForChildExit(child, kBoxEndMs), 1) << "the box held the program up, or it ended otherwise";
}

}  // namespace
