/*
 * Tests the qvSys library in three ways: messages handed straight to its window procedure, the
 * key-swallowing decision called as a plain function, and a full Init whose window is pumped for
 * real messages. These paths meet in the global g_qvSys, which SysFixture resets before and after
 * each of its tests. Its callbacks append to g_calls, so comparing that list checks the order of
 * the calls as well as their number. Tests that call Init pump the start-up messages away before
 * they post or raise anything whose effect they count.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../support/SysLibraryReset.h"
#include "../support/TestLog.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysTime.h"

namespace {

// The recorders receive no context argument, so they share this global log; SetUp empties it for
// each test.
std::vector<std::string> g_calls;

void RecordClose() { g_calls.push_back("close"); }
void RecordFocus(bool on) { g_calls.push_back(on ? "focus(1)" : "focus(0)"); }
void RecordMinimise(bool on) { g_calls.push_back(on ? "minimise(1)" : "minimise(0)"); }
void RecordMaximise(bool on) { g_calls.push_back(on ? "maximise(1)" : "maximise(0)"); }
void RecordActivate(bool on) { g_calls.push_back(on ? "activate(1)" : "activate(0)"); }
void RecordSizeChanged() { g_calls.push_back("size"); }

// One message for the window procedure; Send supplies a zero for the last argument.
struct Sent {
    uint32_t message;
    uint64_t wparam;
};

// g_qvSys with fresh state bytes and recording callbacks; the window, if a test made one, goes after.
class SysFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        ResetSysLibrary();
        InstallCallbacks(true);
    }
    void TearDown() override { ResetSysLibrary(); }
    static void InstallCallbacks(bool recording) {
        g_qvSys.onClose = recording ? RecordClose : nullptr;
        g_qvSys.onFocus = recording ? RecordFocus : nullptr;
        g_qvSys.onMinimise = recording ? RecordMinimise : nullptr;
        g_qvSys.onMaximise = recording ? RecordMaximise : nullptr;
        g_qvSys.onActivate = recording ? RecordActivate : nullptr;
        g_qvSys.onSizeChanged = recording ? RecordSizeChanged : nullptr;
    }
    static void Send(const std::vector<Sent>& messages) {
        for (const Sent& m : messages) {
            // The window handle is null, so what these tests observe must come from g_qvSys and
            // not from a real window. Send also demands a result of 0, which is why the test of a
            // filter's own result calls the procedure directly.
            EXPECT_EQ(qvSysWindowProc(nullptr, m.message, m.wparam, 0), 0);
        }
    }
};

// One row of the table: the messages to send and the exact list of callbacks they must cause. The
// name becomes part of the test's name, so it must be unique and made of letters and digits.
struct ProcCase {
    const char* name;
    std::vector<Sent> messages;
    std::vector<std::string> calls;
};
// Lets GoogleTest show the row's name in failures instead of dumping the struct's bytes.
void PrintTo(const ProcCase& c, std::ostream* out) { *out << c.name; }

// Uses WithParamInterface because SysFixture already derives from ::testing::Test; TestWithParam
// would bring in a second copy of that base.
class WindowProcOrder : public SysFixture, public ::testing::WithParamInterface<ProcCase> {};

TEST_P(WindowProcOrder, CallsBackInOrder) {
    Send(GetParam().messages);
    EXPECT_EQ(g_calls, GetParam().calls);
}

const Sent kMinimise{kWindowMsgSize, kWindowSizeMinimised};
const Sent kMaximise{kWindowMsgSize, kWindowSizeMaximised};
const Sent kRestore{kWindowMsgSize, kWindowSizeRestored};

// The order depends on the direction. Going from maximised to minimised reports minimise(1) before
// maximise(0) and gives no size call, while going from minimised to maximised clears the old state
// first and ends with size. A repeated state reports nothing new: two minimise messages give one
// minimise(1), and restoring a normal window gives no call, not even size.
INSTANTIATE_TEST_SUITE_P(
    Messages, WindowProcOrder,
    ::testing::Values(
        ProcCase{"MinimiseRestore", {kMinimise, kRestore}, {"minimise(1)", "minimise(0)", "size"}},
        ProcCase{"MaximiseRestore", {kMaximise, kRestore}, {"maximise(1)", "size", "maximise(0)", "size"}},
        ProcCase{"MaximisedThenMinimised", {kMaximise, kMinimise}, {"maximise(1)", "size", "minimise(1)", "maximise(0)"}},
        ProcCase{"MinimisedThenMaximised", {kMinimise, kMaximise}, {"minimise(1)", "minimise(0)", "maximise(1)", "size"}},
        ProcCase{"RestoreOfANormalWindow", {kRestore}, {}},
        ProcCase{"MinimiseTwice", {kMinimise, kMinimise}, {"minimise(1)"}},
        ProcCase{"OtherSizeKind", {{kWindowMsgSize, 3}}, {}},
        ProcCase{"ExitSizeMove", {{kWindowMsgExitSizeMove, 0}}, {"size"}},
        ProcCase{"Focus",
                 {{kWindowMsgSetFocus, 0}, {kWindowMsgSetFocus, 0}, {kWindowMsgKillFocus, 0}, {kWindowMsgKillFocus, 0}},
                 {"focus(1)", "focus(0)"}},
        ProcCase{"Activate",
                 {{kWindowMsgActivateApp, 1}, {kWindowMsgActivateApp, 1}, {kWindowMsgActivateApp, 0}},
                 {"activate(1)", "activate(0)"}},
        ProcCase{"ActivateTakesOnlyOne", {{kWindowMsgActivateApp, 2}}, {}},
        ProcCase{"Close", {{kWindowMsgClose, 0}}, {"close"}},
        ProcCase{"UnknownMessage", {{kWindowMsgChar, 'a'}, {0x7777, 1}}, {}}),
    [](const ::testing::TestParamInfo<ProcCase>& info) { return std::string(info.param.name); });

TEST_F(SysFixture, StateBytesChangeWithoutCallbacks) {
    // With these two callbacks null, the procedure must skip the calls and still update the state
    // bytes.
    g_qvSys.onMinimise = nullptr;
    g_qvSys.onActivate = nullptr;
    Send({kMinimise, {kWindowMsgActivateApp, 1}});
    EXPECT_TRUE(g_qvSys.minimised);
    EXPECT_TRUE(g_qvSys.active);
    EXPECT_TRUE(g_calls.empty());
}

int64_t g_filterResult = 0;
// Returning true marks the message as handled and makes *result the procedure's answer; false lets
// normal handling go on. The answer comes from a global because the filter's signature has no room
// for it.
bool FilterClose(WindowHandle, uint32_t message, uint64_t, int64_t, int64_t* result) {
    if (message != kWindowMsgClose) {
        return false;
    }
    *result = g_filterResult;
    return true;
}

TEST_F(SysFixture, HandledFilterResultIsTheProcedureResult) {
    g_qvSys.messageFilter = FilterClose;
    g_filterResult = 7;
    EXPECT_EQ(qvSysWindowProc(nullptr, kWindowMsgClose, 0, 0), 7);
    // The filter took the close, so onClose was not called.
    EXPECT_TRUE(g_calls.empty());
    // The filter declines size messages, so this one still reaches the normal handling and its
    // callback.
    Send({kMinimise});
    EXPECT_EQ(g_calls, std::vector<std::string>{"minimise(1)"});
}

TEST_F(SysFixture, DestroyPostsTheQuitMessage) {
    // Proves the queue is empty first, so that the 2 below can only come from the destroy message.
    EXPECT_EQ(qvSysPumpOneMessage(), 0);
    qvSysWindowProc(nullptr, kWindowMsgDestroy, 0, 0);
    // The pump returns 2 for the quit message and 0 when nothing is waiting; the quit is delivered
    // once.
    EXPECT_EQ(qvSysPumpOneMessage(), 2);
    EXPECT_EQ(qvSysPumpOneMessage(), 0);
}

// Input and expected answer for one key decision: the hook code, the key, the two modifiers held
// and whether the key is swallowed.
struct KeyCase {
    int32_t code;
    uint32_t key;
    bool control;
    bool alt;
    bool swallowed;
};
// Builds a readable label for failures, adding _ctrl and _alt only when that modifier is held.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << "code" << c.code << "_key" << c.key << (c.control ? "_ctrl" : "") << (c.alt ? "_alt" : "");
}

class SystemKeyDecision : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SystemKeyDecision, SwallowsOnlyTheTaskSwitchKeys) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(qvSysHookSwallowsKey(c.code, c.key, c.control, c.alt), c.swallowed);
}

// Tab needs Alt, Escape needs Ctrl or Alt, and the two Super keys need no modifier. The near
// misses matter as much: Ctrl+Tab and the plain keys pass, and the last row repeats a swallowed
// key with code 1 to show that only code 0 is acted on.
INSTANTIATE_TEST_SUITE_P(Keys, SystemKeyDecision,
                         ::testing::Values(KeyCase{0, kWindowKeyEscape, true, false, true},    // Ctrl+Esc
                                           KeyCase{0, kWindowKeyTab, false, true, true},       // Alt+Tab
                                           KeyCase{0, kWindowKeyEscape, false, true, true},    // Alt+Esc
                                           KeyCase{0, kWindowKeyLeftSuper, false, false, true},
                                           KeyCase{0, kWindowKeyRightSuper, false, false, true},
                                           KeyCase{0, kWindowKeyTab, false, false, false},     // plain Tab
                                           KeyCase{0, kWindowKeyTab, true, false, false},      // Ctrl+Tab
                                           KeyCase{0, kWindowKeyEscape, false, false, false},  // plain Esc
                                           KeyCase{0, kWindowKeyOther, true, true, false},
                                           KeyCase{1, kWindowKeyLeftSuper, false, false, false}));  // not an action

std::vector<uint64_t> g_seenKeys;
std::vector<uint64_t> g_seenChars;
// A message filter that claims key and character messages, noting only wparam, and lets the others
// through to normal handling. Keys and characters go to separate lists so that each can be checked
// by itself.
bool RecordKeys(WindowHandle, uint32_t message, uint64_t wparam, int64_t, int64_t* result) {
    if (message == kWindowMsgKeyDown) {
        g_seenKeys.push_back(wparam);
    } else if (message == kWindowMsgChar) {
        g_seenChars.push_back(wparam);
    }
    *result = 0;
    return message == kWindowMsgKeyDown || message == kWindowMsgChar;
}

TEST_F(SysFixture, OpensTheWindowUnderTheOffscreenDriver) {
    // Taken before Init, as the lower bound for the clockStart checked below.
    const int64_t before = qvSysClockStart();
    ASSERT_TRUE(g_qvSys.Init());
    EXPECT_TRUE(g_qvSys.initialised);
    EXPECT_EQ(g_qvSys.status, kSysStatusOk);
    ASSERT_NE(g_qvSys.window, nullptr);
    // No caption was set here, so the window carries the class name.
    EXPECT_STREQ(WindowGetCaption(g_qvSys.window), kSysWindowClassName);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(WindowGetClientSize(g_qvSys.window, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_GE(g_qvSys.clockStart, before);
    EXPECT_EQ(g_qvSys.clockFrequency, qvSysClockFrequency());
    // The mode loop pumps until the window is the active application.
    for (int i = 0; i < 100 && !g_qvSys.active; ++i) {
        qvSysPumpMessages();
    }
    // The loop above gives up after 100 pumps, so an activation that never comes fails here
    // instead of hanging the test.
    EXPECT_TRUE(g_qvSys.active);
    EXPECT_TRUE(g_qvSys.focused);
}

// The window lives until the process ends: a library started again after Term comes back whole, with
// the window it made.
TEST_F(SysFixture, ARestartedLibraryComesBackWithItsWindow) {
    ASSERT_TRUE(g_qvSys.Init());
    const WindowHandle window = g_qvSys.window;
    ASSERT_NE(window, nullptr);
    g_qvSys.Term();
    EXPECT_FALSE(g_qvSys.initialised);
    // Term clears the initialised flag but keeps the window handle.
    EXPECT_EQ(g_qvSys.window, window);
    // The second Init has to take up the existing window: the window layer refuses to make another
    // while one is alive.
    ASSERT_TRUE(g_qvSys.Init());
    EXPECT_TRUE(g_qvSys.initialised);
    EXPECT_EQ(g_qvSys.status, kSysStatusOk);
    EXPECT_EQ(g_qvSys.window, window);
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(WindowGetClientSize(g_qvSys.window, &width, &height)) << "the window still works";
}

TEST_F(SysFixture, CloseAndTerminationSignalsCallCloseAndKeepTheWindow) {
    ASSERT_TRUE(g_qvSys.Init());
    // Takes the start-up messages out of the queue; the callbacks they caused are then cleared
    // from the log.
    qvSysPumpMessages();
    g_calls.clear();
    for (int signalNumber : {SIGTERM, SIGINT}) {
        // Raised in the test process itself, so the test program survives only because Init has
        // the signal caught.
        raise(signalNumber);
        int pumped = 0;
        int result = 0;
        // Pumps until 0, the empty queue.
        while ((result = qvSysPumpOneMessage()) != 0) {
            EXPECT_NE(result, 2);  // no quit: the window is not destroyed
            ++pumped;
        }
        EXPECT_GE(pumped, 1);
    }
    // One close call for each signal, so neither was lost or delivered twice.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"close", "close"}));
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(WindowGetClientSize(g_qvSys.window, &width, &height));
}

TEST_F(SysFixture, BlockedSystemKeysNeverReachTheGame) {
    // Set before Init, since the blocking is checked as soon as Init returns.
    g_qvSys.blockSystemKeys = true;
    ASSERT_TRUE(g_qvSys.Init());
    ASSERT_TRUE(qvSysSystemKeysBlocked());
    qvSysPumpMessages();
    g_seenKeys.clear();
    g_seenChars.clear();
    // Installed only after the start-up messages are gone, so the lists hold nothing but what is
    // posted below.
    g_qvSys.messageFilter = RecordKeys;
    // Alt+Tab as the pump sees it: the key, then the tab character it types.
    WindowPostMessage(g_qvSys.window, kWindowMsgKeyDown, kWindowKeyTab, kWindowModAlt);
    WindowPostMessage(g_qvSys.window, kWindowMsgChar, '\t', 0);
    WindowPostMessage(g_qvSys.window, kWindowMsgKeyDown, kWindowKeyTab, 0);
    WindowPostMessage(g_qvSys.window, kWindowMsgChar, '\t', 0);
    WindowPostMessage(g_qvSys.window, kWindowMsgKeyDown, kWindowKeyLeftSuper, 0);
    qvSysPumpMessages();
    // Of the three key messages only the plain Tab arrives; Alt+Tab and the Super key are
    // swallowed. Of the two tab characters only the second arrives, because the one typed by the
    // swallowed Alt+Tab must go with it.
    EXPECT_EQ(g_seenKeys, std::vector<uint64_t>{kWindowKeyTab});
    EXPECT_EQ(g_seenChars, std::vector<uint64_t>{'\t'});

    qvSysUnblockSystemKeys();
    EXPECT_FALSE(qvSysSystemKeysBlocked());
    g_seenKeys.clear();
    WindowPostMessage(g_qvSys.window, kWindowMsgKeyDown, kWindowKeyTab, kWindowModAlt);
    qvSysPumpMessages();
    // The same Alt+Tab that was swallowed above now gets through.
    EXPECT_EQ(g_seenKeys, std::vector<uint64_t>{kWindowKeyTab});
}

// Counterpart of the test above: blockSystemKeys is not set before Init, so Alt+Tab reaches the
// filter.
TEST_F(SysFixture, KeysPassWhenTheGameLeavesThemAlone) {
    ASSERT_TRUE(g_qvSys.Init());
    EXPECT_FALSE(qvSysSystemKeysBlocked());
    qvSysPumpMessages();
    g_seenKeys.clear();
    g_qvSys.messageFilter = RecordKeys;
    WindowPostMessage(g_qvSys.window, kWindowMsgKeyDown, kWindowKeyTab, kWindowModAlt);
    qvSysPumpMessages();
    EXPECT_EQ(g_seenKeys, std::vector<uint64_t>{kWindowKeyTab});
}

// A second window is refused: Init reports status 4, yet the clock runs and nothing else is set up.
TEST_F(SysFixture, FailedWindowLeavesStatusFourAndAWorkingClock) {
    // The window that blocks Init and the failed library state stay in the child and end with it,
    // leaving the parent's g_qvSys untouched.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WindowDesc desc;
        // Takes the only window the layer allows, so the one Init asks for is refused.
        WindowHandle first = WindowCreate(desc);
        ScopedLogCapture capture(g_qvSys);
        const int64_t before = qvSysReadCounter();
        const bool initialised = g_qvSys.Init();
        // Gathered into one flag because a failed expectation in the child would not reach the
        // parent's results; only the exit code does.
        bool ok = first != nullptr && !initialised && g_qvSys.status == kSysStatusNoWindow &&
                  !g_qvSys.initialised && g_qvSys.window == nullptr && g_qvSys.clockStart >= before &&
                  g_qvSys.clockFrequency > 0 && capture.channel.Contains("no window");
        const int64_t start = g_qvSys.clockStart;
        // The failed start is not tried again: the second Init returns false too, and clockStart
        // keeps its first value.
        ok = ok && !g_qvSys.Init() && g_qvSys.clockStart == start;  // a second Init does nothing
        // Pumping must also work when the library has no window; a crash here would show in the
        // parent as a child that did not exit normally.
        qvSysPumpMessages();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(qvSysDescriptor, NamesTheLibrary) {
    EXPECT_STREQ(g_qvSys.name, "qvSys");
    EXPECT_EQ(g_qvSys.version[0], 1);
    EXPECT_EQ(g_qvSys.version[1], 13);
    EXPECT_EQ(g_qvSys.version[2], 0);
    EXPECT_STREQ(g_qvSys.buildDate, "May 10 2007");
    EXPECT_STREQ(g_qvSys.buildTime, "17:10:47");
    // The same size that the window has after Init in the test that opens it.
    EXPECT_EQ(g_qvSys.clientWidth, 640);
    EXPECT_EQ(g_qvSys.clientHeight, 480);
}

}  // namespace
