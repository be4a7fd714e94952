/*
 * Checks how GApplication registers services, starts, stops and terminates them, guards their
 * memory, orders the calls of a frame and switches mode ids. Services go in through AddService,
 * which initialises them, and Terminate empties the table in reverse order. Most tests compare a
 * shared CallLog with the exact expected sequence, clearing it after setup so that the Init
 * entries do not count. Terminate is called while the services are still alive, because they are
 * declared after the application and destroyed before it.
 */
#include "frame/GApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FrameFakes.h"
#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

// A global, since the sink is a plain function pointer and has no place for a pointer to the
// test's own data.
std::string g_debugText;
void CaptureDebug(const char* text) { g_debugText += text; }

// Clears the text before installing the sink, so output from an earlier test cannot satisfy a
// search. The destructor sets the sink to null and does not restore an earlier one, so two
// captures must not overlap.
struct DebugOutputCapture {
    DebugOutputCapture() {
        g_debugText.clear();
        qvSysSetDebugOutputSink(&CaptureDebug);
    }
    ~DebugOutputCapture() { qvSysSetDebugOutputSink(nullptr); }
};

TEST(GApplicationTest, PublishesItselfWhileItLives) {
    {
        TestApplication app;
        EXPECT_EQ(GetApplication(), &app);
        EXPECT_EQ(app.currentModeId, 0);
        EXPECT_EQ(app.previousModeId, -1);
        EXPECT_EQ(app.guardSize, 10240u);
        EXPECT_STREQ(app.mutex.GetName(), "StackInst");
    }
    EXPECT_EQ(GetApplication(), nullptr);
}

TEST(GApplicationTest, FailedInitIsCountedAndTerminatedInReverseOrder) {
    CallLog log;
    TestApplication app;
    LoggedService a("A", &log), b("B", &log, false), c("C", &log);
    DebugOutputCapture debug;
    ScopedLogCapture capture(g_gameLibrary);

    EXPECT_TRUE(app.AddService(&a));
    // A service whose Init fails still takes a slot: the count reaches 3, and b gets its Term
    // between those of C and A. A false result here does not mean that the service was left out.
    EXPECT_FALSE(app.AddService(&b));
    EXPECT_TRUE(app.AddService(&c));
    EXPECT_EQ(app.serviceCount, 3);
    EXPECT_EQ(b.application, &app);
    EXPECT_TRUE(capture.channel.Contains("\"B\" failed to initialise"));

    app.Terminate();
    EXPECT_EQ(app.serviceCount, 0);
    EXPECT_EQ(log, (CallLog{"Init A", "Init B", "Init C", "Term C", "Term B", "Term A"}));
    EXPECT_NE(g_debugText.find("Service Init: A\nService Init: B\nService Init: C\n"), std::string::npos);
    EXPECT_NE(g_debugText.find("Service Term: C\nService Term: B\nService Term: A\n"), std::string::npos);
}

TEST(GApplicationTest, FullTableRefusesTheServiceWithoutInitialisingIt) {
    CallLog log;
    TestApplication app;
    std::vector<std::unique_ptr<LoggedService>> services;
    for (int i = 0; i < kServiceCapacity; ++i) {
        // The fillers get a null log, so an entry in log could come only from extra.
        services.push_back(std::make_unique<LoggedService>("S", nullptr));
        ASSERT_TRUE(app.AddService(services.back().get()));
    }
    LoggedService extra("Extra", &log);
    ScopedLogCapture capture(g_gameLibrary);

    EXPECT_FALSE(app.AddService(&extra));
    EXPECT_EQ(app.serviceCount, kServiceCapacity);
    EXPECT_TRUE(log.empty());
    // Init of a service stores the application, so a null pointer here confirms together with the
    // empty log that the refused service was not initialised.
    EXPECT_EQ(extra.application, nullptr);
    EXPECT_TRUE(capture.channel.Contains("kServiceCapacity=52"));
    app.Terminate();
}

// The game adds its services in InitGame; the services start only when it succeeds.
class AddingApplication : public TestApplication {
public:
    // The service is added before initGameResult is looked at. A failing run therefore still has
    // one service in the table, initialised but not started, and Terminate has to clean it up.
    bool InitGame() override { return AddService(service) && initGameResult; }
    GService* service = nullptr;
};

TEST(GApplicationTest, InitialiseStartsServicesOnlyWhenInitGameSucceeds) {
    for (bool initGame : {true, false}) {
        CallLog log;
        AddingApplication app;
        LoggedService a("A", &log);
        app.service = &a;
        app.initGameResult = initGame;
        EXPECT_EQ(app.Initialise(), initGame);
        EXPECT_EQ(app.serviceCount, 1);
        EXPECT_EQ(CountOf(log, "Start A"), initGame ? 1 : 0);
        app.Terminate();
    }
}

TEST(GApplicationTest, RestartServicesStopsInReverseThenStartsInOrder) {
    CallLog log;
    TestApplication app;
    LoggedService a("A", &log), b("B", &log);
    app.AddService(&a);
    app.AddService(&b);
    log.clear();
    // Services stop last to first and start first to last, so one that relies on an earlier
    // service has it available throughout. No Init or Term is involved.
    app.RestartServices();
    EXPECT_EQ(log, (CallLog{"Stop B", "Stop A", "Start A", "Start B"}));
    app.Terminate();
}

TEST(GApplicationTest, GuardsDetectAByteWrittenIntoEitherGuard) {
    TestApplication app;
    // Both settings are made before AddService, which is where the guards are set up; with a size
    // of 64 the last guard byte has index 63.
    app.guardsOn = true;
    app.guardSize = 64;
    LoggedService a("A", nullptr);
    ASSERT_TRUE(app.AddService(&a));
    ASSERT_NE(a.guardBefore, nullptr);
    ASSERT_NE(a.guardAfter, nullptr);
    EXPECT_EQ(a.guardBefore[0], 0xBD);
    EXPECT_EQ(a.guardAfter[63], 0xAD);
    EXPECT_TRUE(app.CheckGuards(&a));

    a.guardAfter[63] = 0;
    EXPECT_FALSE(app.CheckGuards(&a));
    app.UpdateGroup(0.0f, 0.0f, -1);  // without a debugger the test only reports
    a.guardAfter[63] = 0xAD;
    // Writes the fill value of the other guard. The check must still fail, which shows that each
    // guard is compared with its own value, 0xBD before and 0xAD after.
    a.guardBefore[0] = 0xAD;
    EXPECT_FALSE(app.CheckGuards(&a));
    a.guardBefore[0] = 0xBD;
    EXPECT_TRUE(app.CheckGuards(&a));
    app.Terminate();
    EXPECT_EQ(a.guardBefore, nullptr);
    EXPECT_EQ(a.guardAfter, nullptr);
}

TEST(GApplicationTest, FrameUpdateRunsGroupsModeAndManagersInOrder) {
    CallLog log;
    TestApplication app;
    app.log = &log;
    LoggedService a("A", &log), grouped("G", &log), other("O", &log), off("Off", &log), b("B", &log);
    for (GService* s : {static_cast<GService*>(&a), static_cast<GService*>(&grouped),
                        static_cast<GService*>(&other), static_cast<GService*>(&off), static_cast<GService*>(&b)}) {
        app.AddService(s);
    }
    // Covers the cases of one frame: A and B keep the default group, G is in group 0, O in group
    // 7, and Off is disabled.
    grouped.updateGroup = 0;
    other.updateGroup = 7;
    off.disabled = true;
    LoggedMode mode(&log);
    LoggedManager m1("M1", &log), m2("M2", &log), m3("M3", &log);
    mode.AddManagerLast(&m1);
    mode.AddManagerLast(&m2);
    mode.AddManagerLast(&m3);
    m2.updateGroup = 3;
    log.clear();

    app.FrameUpdate(0.5f, 2.0f);
    // Services in the default group run first, then group 0, then the mode and its managers.
    // Groups 7 and 3 do not run in this call, so O and M2 are absent. G was added before B yet
    // updates after it, because the group counts before the order of adding.
    EXPECT_EQ(log, (CallLog{"hook", "Update A", "Update B", "Update G", "Update mode", "Update M1", "Update M3"}));
    EXPECT_TRUE(app.updateRecord.finished);
    EXPECT_EQ(a.lastDt, 0.5f);

    log.clear();
    app.DrawAll();
    // Drawing ignores the update groups: services draw in the order they were added, O included,
    // and only the disabled one is skipped.
    EXPECT_EQ(log, (CallLog{"Draw A", "Draw G", "Draw O", "Draw B"}));
    app.Terminate();
}

TEST(GApplicationTest, SetNextGameMode) {
    struct Case {
        int32_t current, previous;
        bool locked;
        int32_t next;
        int32_t wantCurrent, wantPrevious;
    };
    const Case cases[] = {
        {0, -1, false, 24, 24, 0},   // a new id pushes the current one back
        {24, 0, false, 24, 24, 0},   // the same id keeps the previous one
        {24, 0, true, 1, 24, 0},     // locked: ignored
        {1, 24, false, 11, 11, 1},
    };
    // Each row gets a fresh application whose ids are written directly, so no row depends on
    // another. In the last row 1 becomes the previous id and 24 is lost, since only one step back
    // is remembered.
    for (const Case& c : cases) {
        TestApplication app;
        app.currentModeId = c.current;
        app.previousModeId = c.previous;
        app.modeSwitchLocked = c.locked;
        app.SetNextGameMode(c.next);
        EXPECT_EQ(app.currentModeId, c.wantCurrent) << c.next;
        EXPECT_EQ(app.previousModeId, c.wantPrevious) << c.next;
    }
}

}  // namespace
