/*
 * Drives the window layer through its public calls and checks captions, sizes, messages, close
 * requests and signal handling. WindowFixture cases start with one live window and mostly judge
 * what WindowPeekMessage hands back; the plain cases begin without a window, because the state
 * before or without one is their subject. Peeking takes no window handle, so queued messages are
 * shared by the whole process, and the fixture empties the queue after each test. Signal
 * dispositions are shared in the same way, so the cases that change them use a forked child,
 * WindowDestroy or an explicit restore.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "window/Window.h"

namespace {

// One real window under the offscreen driver for the test; gone afterwards.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        WindowDesc desc;
        desc.caption = "Provisional";
        window = WindowCreate(desc);
        ASSERT_NE(window, nullptr) << WindowLastError();
    }
    void TearDown() override {
        // The handle is null here when a test destroyed the window itself.
        WindowDestroy(window);
        WindowMessage drained;
        // Messages still queued would otherwise turn up in the first pump of the next test.
        while (WindowPeekMessage(&drained)) {
        }
    }
    // Every message up to the first of the given id, that one included.
    std::vector<WindowMessage> PumpUntil(uint32_t id) {
        std::vector<WindowMessage> seen;
        WindowMessage message;
        // Also stops when the queue runs dry, so the result may lack the id. Tests pass
        // kWindowMsgNull to empty the queue before they post or request something of their own.
        while (WindowPeekMessage(&message)) {
            seen.push_back(message);
            if (message.message == id) {
                break;
            }
        }
        return seen;
    }
    WindowHandle window = nullptr;
};

TEST_F(WindowFixture, HasCaptionAndClientSize) {
    EXPECT_STREQ(WindowGetCaption(window), "Provisional");
    ASSERT_TRUE(WindowSetCaption(window, "Marovane"));
    EXPECT_STREQ(WindowGetCaption(window), "Marovane");
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(WindowGetClientSize(window, &width, &height));
    // SetUp gave only a caption, so 640 by 480 is what WindowDesc asks for by default.
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    ASSERT_TRUE(WindowSetClientSize(window, 800, 600));
    ASSERT_TRUE(WindowGetClientSize(window, &width, &height));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    // A zero width is refused even though the height is valid.
    EXPECT_FALSE(WindowSetClientSize(window, 0, 600));
    EXPECT_STRNE(WindowDriverName(), "");
}

TEST_F(WindowFixture, OnlyOneWindowAtATime) {
    WindowDesc desc;
    EXPECT_EQ(WindowCreate(desc), nullptr);
}

TEST_F(WindowFixture, IsTheActiveApplicationOnceShown) {
    // The pump stops at the focus message, so activation is found only if it was queued before
    // focus.
    const std::vector<WindowMessage> seen = PumpUntil(kWindowMsgSetFocus);
    bool activated = false;
    for (const WindowMessage& m : seen) {
        if (m.message == kWindowMsgActivateApp) {
            activated = m.wparam == 1;
        }
    }
    EXPECT_TRUE(activated);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().message, kWindowMsgSetFocus);
    EXPECT_EQ(seen.back().window, window);
}

TEST_F(WindowFixture, CloseRequestArrivesOnTheNextPump) {
    // Clears the start-up messages so that the very next peek must return the close.
    PumpUntil(kWindowMsgNull);
    WindowRequestClose();
    WindowMessage message;
    ASSERT_TRUE(WindowPeekMessage(&message));
    EXPECT_EQ(message.message, kWindowMsgClose);
    EXPECT_EQ(message.window, window);
    while (WindowPeekMessage(&message)) {
        EXPECT_NE(message.message, kWindowMsgClose);  // delivered once
    }
}

// A close asked for before the window exists (a signal during the start) is not lost.
TEST(WindowClose, ARequestBeforeTheWindowComesOnItsFirstPumps) {
    WindowRequestClose();
    EXPECT_TRUE(WindowIsCloseRequested());
    WindowDesc desc;
    const WindowHandle window = WindowCreate(desc);
    ASSERT_NE(window, nullptr) << WindowLastError();
    bool closed = false;
    WindowMessage message;
    // Start-up messages may come ahead of the close, so up to 100 are looked through; an empty
    // queue ends the search early.
    for (int i = 0; i < 100 && !closed && WindowPeekMessage(&message); ++i) {
        closed = message.message == kWindowMsgClose && message.window == window;
    }
    EXPECT_TRUE(closed);
    // Delivering the close message also clears the pending request.
    EXPECT_FALSE(WindowIsCloseRequested());
    WindowDestroy(window);
}

// In a child of its own: the process-wide handlers turn SIGTERM and SIGINT into a close request.
TEST(WindowClose, CaughtSignalsBecomeACloseRequestWithoutAWindow) {
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WindowCatchCloseSignals();
            const bool before = WindowIsCloseRequested();
            raise(signalNumber);
            // The child reports through its exit code: 0 only if the request was clear before the
            // signal and set after it. _exit keeps the child from running the rest of the test
            // program.
            _exit(!before && WindowIsCloseRequested() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An uncaught SIGTERM or SIGINT would kill the child, which then counts as signalled, not
        // exited.
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << signalNumber;
        EXPECT_EQ(WEXITSTATUS(status), 0) << signalNumber;
    }
}

TEST_F(WindowFixture, PostedMessagesComeBackInOrder) {
    PumpUntil(kWindowMsgNull);
    ASSERT_TRUE(WindowPostMessage(window, kWindowMsgChar, 'a', 0));
    ASSERT_TRUE(WindowPostMessage(window, kWindowMsgQuit, 3, 0));
    WindowMessage message;
    ASSERT_TRUE(WindowPeekMessage(&message));
    EXPECT_EQ(message.message, kWindowMsgChar);
    EXPECT_EQ(message.wparam, static_cast<uint64_t>('a'));
    ASSERT_TRUE(WindowPeekMessage(&message));
    EXPECT_EQ(message.message, kWindowMsgQuit);
    EXPECT_EQ(message.wparam, 3u);
}

TEST_F(WindowFixture, DestroyPutsTheSignalHandlersBack) {
    struct sigaction current {};
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_NE(current.sa_handler, SIG_DFL);
    WindowDestroy(window);
    // Keeps TearDown from destroying the same window a second time.
    window = nullptr;
    sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// An X server that resets under a start closed the connection while the X library wrote to it: the
// process ended on SIGPIPE instead of trying the start again.
TEST(WindowSystem, AWriteToAClosedConnectionFailsInsteadOfEndingTheProcess) {
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &previous), 0);
    // Starting from the default action proves that WindowSystemInit changes it; an inherited
    // ignore would let the write pass by itself.
    signal(SIGPIPE, SIG_DFL);
    ASSERT_TRUE(WindowSystemInit()) << WindowLastError();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With no reader left, a write to the pipe raises SIGPIPE, and returns EPIPE only if the
    // signal does not end the process.
    close(ends[0]);
    const char byte = 1;
    errno = 0;
    EXPECT_EQ(write(ends[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST(WindowMessageBox, GoesToStderrWithoutADisplay) {
    ASSERT_TRUE(WindowSystemInit()) << WindowLastError();
    if (strcmp(WindowDriverName(), "offscreen") != 0) {
        GTEST_SKIP() << "runs under the offscreen driver only";
    }
    testing::internal::CaptureStderr();
    WindowMessageBox(nullptr, "Marovane", "Not enough system memory!");
    WindowMessageBox(nullptr, "", "[qvSys] ERROR: x.cpp(1) text\n");
    // A caption is put before the text as "Marovane: " and a missing newline is added. An empty
    // caption adds no prefix, and text that already ends in a newline gets no second one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Marovane: Not enough system memory!\n[qvSys] ERROR: x.cpp(1) text\n");
}

}  // namespace
