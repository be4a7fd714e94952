/*
 * Checks the game's startup: picking a default display mode, the memory check, the localized
 * messages and the crash dump path, then the Sys service with a real window. The first checks take
 * their inputs as arguments (a fake adapter, a byte total, a language) and leave their results in
 * globals such as g_defaultDisplayMode and g_systemMemoryMB, which the tests read right after the
 * call. The Sys service works on process-wide libraries, so its fixture resets them before and
 * after each test and puts the log channel's level mask back. There the order is hooks, Init,
 * Update until the window is active, then Term.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/SysLibraryReset.h"
#include "app/Startup.h"
#include "crash/CrashHandler.h"
#include "frame/GGameLibrary.h"
#include "frame/GSSys.h"
#include "qvString/qvString.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysLog.h"

namespace {

// One adapter and the mode that must be chosen for it. The name becomes the test's suffix, so it
// may hold only letters, digits and underscores and must be unique in the suite.
struct ModeCase {
    const char* name;
    GfxDisplayMode desktop;
    int32_t vertexMajor;
    int32_t pixelMajor;
    std::vector<GfxDisplayMode> modes;
    GfxDisplayMode expected;
};
// GoogleTest finds this overload through the namespace of ModeCase, so it has to stay beside the
// struct; without it a failure would print the raw bytes of the case.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class DefaultDisplayMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DefaultDisplayMode, IsTheSmallestModeOfTheDesktopAspect) {
    const ModeCase& c = GetParam();
    GfxAdapterFake adapter;
    adapter.currentMode = c.desktop;
    adapter.vertexShaderMajor = c.vertexMajor;
    adapter.pixelShaderMajor = c.pixelMajor;
    adapter.modes = c.modes;
    // The results land in globals, so a failed check stops here: the values compared below could
    // be those of an earlier case.
    ASSERT_TRUE(CheckDirect3D(adapter));
    EXPECT_EQ(g_defaultDisplayMode.width, c.expected.width);
    EXPECT_EQ(g_defaultDisplayMode.height, c.expected.height);
    EXPECT_EQ(g_defaultDisplayMode.refreshRate, c.expected.refreshRate);
    EXPECT_EQ(g_desktopWidth, c.desktop.width);
    EXPECT_EQ(g_desktopHeight, c.desktop.height);
    EXPECT_EQ(adapter.liveObjects, 0);  // the graphics object is released
}

// Mixes 4:3, 16:9, 5:3 and 16:10 sizes in order of width, so that a case shows both the aspect
// filter and the smallest width accepted.
const std::vector<GfxDisplayMode> kWideModes = {{800, 600, 60},   {960, 540, 60},   {1024, 768, 60},
                                                {1024, 576, 60},  {1280, 720, 60},  {1280, 768, 60},
                                                {1366, 768, 60},  {1920, 1080, 60}, {1920, 1200, 60}};

// The desktop's aspect picks the target: 1920/1200 = 1.6 is 0.18 from 16:9 but 0.27 from 4:3, so
// 1024x576 wins, while 1280x768 (1.667) is 0.11 off and drops out. With version 2 in either shader
// stage the target is 4:3 whatever the desktop, and 800x600 becomes acceptable, which a model 3
// adapter passes over for 1024x768. A mode as large as the desktop does not count as smaller, so
// the 1024x768 desktop keeps its own 75 Hz. A mode of height 0 has the smallest area of all and
// would win if it were not skipped.
INSTANTIATE_TEST_SUITE_P(
    Adapters, DefaultDisplayMode,
    ::testing::Values(
        // 16:10 is nearer 16:9; 960x540 is too narrow, 1280x768 is 5:3 (off by more than 0.1).
        ModeCase{"ShaderModel3Wide", {1920, 1200, 60}, 3, 3, kWideModes, {1024, 576, 60}},
        ModeCase{"ShaderModel2Is4By3From800", {1920, 1200, 60}, 2, 3, kWideModes, {800, 600, 60}},
        ModeCase{"PixelShader2IsNotModel3", {1920, 1200, 60}, 3, 2, {{640, 480, 60}, {800, 600, 60}}, {800, 600, 60}},
        ModeCase{"ShaderModel3NarrowDesktop", {1280, 1024, 75}, 3, 3, {{800, 600, 60}, {1024, 768, 60}, {1280, 720, 60}},
                 {1024, 768, 60}},
        // 14:9 lies exactly between the two aspects: the wide one wins.
        ModeCase{"TieTakesSixteenByNine", {1400, 900, 60}, 3, 3, {{1024, 768, 60}, {1280, 720, 60}}, {1280, 720, 60}},
        ModeCase{"DesktopWhenNoneSmaller", {1024, 768, 75}, 3, 3, {{1024, 768, 60}, {1600, 1200, 60}}, {1024, 768, 75}},
        ModeCase{"EqualAreaKeepsTheFirst", {1920, 1080, 60}, 3, 3, {{1280, 720, 60}, {1280, 720, 50}}, {1280, 720, 60}},
        ModeCase{"ZeroDesktopKeepsIt", {0, 0, 0}, 3, 3, {{1024, 768, 60}}, {0, 0, 0}},
        ModeCase{"EmptyModesAreSkipped", {1920, 1080, 60}, 3, 3, {{1280, 0, 60}, {1280, 720, 60}}, {1280, 720, 60}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(CheckDirect3D, FailsWithoutAGraphicsObject) {
    GfxAdapterFake adapter;
    adapter.canCreate = false;
    // The failure is reported to the user, and under the offscreen driver that text goes to
    // stderr; capturing it keeps the test's output quiet and lets the text be examined.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckDirect3D(adapter));
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(adapter.liveObjects, 0);
    // With another video driver the message may be shown elsewhere, so its text is checked only
    // for offscreen.
    if (getenv("SDL_VIDEODRIVER") && std::string(getenv("SDL_VIDEODRIVER")) == "offscreen") {
        EXPECT_NE(shown.find("Marovane: "), std::string::npos) << shown;
    }
}

// A total in bytes, whether it is enough, and the whole megabytes that must be stored for it.
struct MemoryCase {
    uint64_t bytes;
    bool passes;
    uint32_t megabytes;
};
void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.bytes << "_bytes"; }

class MemoryCheck : public ::testing::TestWithParam<MemoryCase> {};

// The megabytes are stored whether the check passes or fails, so both outcomes compare
// g_systemMemoryMB.
TEST_P(MemoryCheck, NeedsFourHundredEightyFourMegabytes) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckSystemMemoryTotal(GetParam().bytes), GetParam().passes);
    // Ends the capture and drops the text. GoogleTest allows one stderr capture at a time, so
    // leaving it open would abort the next test that starts one.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_systemMemoryMB, GetParam().megabytes);
}

// The total is rounded down to megabytes before it is compared: one byte under 484 MB gives 483
// and fails, one byte under 485 MB gives 484 and passes. The 8 GB case is 2 to the power of 33,
// which would become 0 if the total were cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(Totals, MemoryCheck,
                         ::testing::Values(MemoryCase{484ull << 20, true, 484},
                                           MemoryCase{(484ull << 20) - 1, false, 483},
                                           MemoryCase{(485ull << 20) - 1, true, 484},
                                           MemoryCase{0, false, 0}, MemoryCase{8ull << 30, true, 8192}));

TEST(MemoryCheckSystem, StoresThisMachinesTotal) {
    testing::internal::CaptureStderr();
    // The verdict is ignored, since it depends on the machine that runs the test.
    CheckSystemMemory();
    testing::internal::GetCapturedStderr();
    EXPECT_GT(g_systemMemoryMB, 0u);
}

struct MessageCase {
    int32_t id;
    int32_t language;
    const char* text;  // UTF-8
};
void PrintTo(const MessageCase& c, std::ostream* out) { *out << "id" << c.id << "_language" << c.language; }

class StartupMessages : public ::testing::TestWithParam<MessageCase> {};

// A language without a text of its own still returns true and yields the English one, as the
// Japanese, Korean and Other rows show.
TEST_P(StartupMessages, AreLookedUpWithEnglishFallBack) {
    char text[128];
    ASSERT_TRUE(GetStartupMessage(GetParam().id, GetParam().language, text, sizeof text));
    EXPECT_STREQ(text, GetParam().text);
}

// Two literals are split in the middle of a word because a hex escape takes in every hex digit
// that follows: written in one piece, \xa4 and the "c" of "chtnis" would be read as a single
// escape. Where the next letter is no hex digit, as the "m" after \xa9, no split is needed.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupMessages,
    ::testing::Values(MessageCase{2, kSysLanguageEnglish, "Not enough system memory!"},
                      MessageCase{2, kSysLanguageFrench, "Pas assez de m\xc3\xa9moire syst\xc3\xa8me !"},
                      MessageCase{2, kSysLanguageGerman, "Nicht genug Systemged\xc3\xa4" "chtnis!"},
                      MessageCase{0, kSysLanguageSpanish, "\xc2\xa1Versi\xc3\xb3n incorrecta de DirectX!"},
                      MessageCase{1, kSysLanguageFrench, "Carte son non d\xc3\xa9tect\xc3\xa9" "e !"},
                      MessageCase{1, kSysLanguageItalian, "Nessuna scheda audio rilevata!"},
                      MessageCase{0, kSysLanguageJapanese, "Incorrect version of DirectX!"},
                      MessageCase{2, kSysLanguageOther, "Not enough system memory!"},
                      MessageCase{1, kSysLanguageKorean, "No sound card detected!"}));

TEST(StartupMessagesUnknown, RefusesAnUnknownId) {
    // The ids run from 0 to 2, so 3 and -1 are the nearest values outside. The preset text shows
    // that a refusal leaves the caller's buffer alone.
    char text[128] = "unchanged";
    EXPECT_FALSE(GetStartupMessage(3, kSysLanguageEnglish, text, sizeof text));
    EXPECT_FALSE(GetStartupMessage(-1, kSysLanguageEnglish, text, sizeof text));
    EXPECT_STREQ(text, "unchanged");
}

TEST(CrashDumpPath, ReplacesDotsAndBlanksOfTheVersionOnly) {
    char path[256];
    ASSERT_TRUE(FormatCrashDumpPath("/home/u/.local/share/Marovane", "Marovane 1.0.0", path, sizeof path));
    EXPECT_STREQ(path, "/home/u/.local/share/Marovane/MRV_Marovane_1_0_0.dmp");
    // The folder has a dot and a blank of its own, which must survive, while "1.2 beta" turns into
    // 1_2_beta.
    ASSERT_TRUE(FormatCrashDumpPath("/a.b c/Marovane", "1.2 beta", path, sizeof path));
    EXPECT_STREQ(path, "/a.b c/Marovane/MRV_1_2_beta.dmp");
    // The full path takes 32 characters and its terminator, so 20 bytes cannot hold it and the
    // call must report failure.
    char small[20];
    EXPECT_FALSE(FormatCrashDumpPath("/a.b c/Marovane", "1.2 beta", small, sizeof small));
}

TEST(CrashDumpPath, IsInThePerUserFolderAndGivenToTheCrashHandlerBeforeMain) {
    char path[kSysPathSize];
    ASSERT_TRUE(GetCrashDumpPath(path, sizeof path));
    char folder[kSysPathSize];
    ASSERT_TRUE(SysGetUserFolder(folder, sizeof folder));
    // The expected path is built here by separate code, from the user folder and the version text,
    // rather than by calling FormatCrashDumpPath again.
    std::string version = GetVersionText();
    for (char& c : version) {
        c = (c == '.' || c == ' ') ? '_' : c;
    }
    EXPECT_EQ(std::string(path), std::string(folder) + "/MRV_" + version + ".dmp");
    // The test never hands the path over itself; the crash handler must already hold it.
    EXPECT_STREQ(CrashGetReportPath(), path);
    EXPECT_EQ(GetVersionText(), GetVersionText());  // made once
}

// The Sys service opens the game's window under the offscreen driver and pumps it active.
class SysServiceTest : public ::testing::Test {
protected:
    // Supplies the size that the window's client area is compared with later.
    static bool WindowedSize(int32_t* width, int32_t* height) {
        *width = 800;
        *height = 600;
        return true;
    }
    // Static, like the list it fills, because the hook is called without a fixture object.
    static void Acquire(bool acquired) { acquiredCalls.push_back(acquired); }

    void SetUp() override {
        ResetSysLibrary();
        // The application channel is global and outlives the test, so its mask is saved here and
        // put back in TearDown.
        savedMask = g_qvLogApplicationChannel->levelMask;
        // The list is static and would otherwise still hold the calls of the test before.
        acquiredCalls.clear();
    }
    void TearDown() override {
        // Empty hooks replace the test's own, so nothing calls into this recorder once the test is
        // over.
        GSSys::SetActivationHooks(GSSys::ActivationHooks{});
        g_qvLogApplicationChannel->levelMask = savedMask;
        ResetSysLibrary();
    }
    uint8_t savedMask = 0;
    static std::vector<bool> acquiredCalls;
};
std::vector<bool> SysServiceTest::acquiredCalls;

TEST_F(SysServiceTest, OpensTheMarovaneWindowAndPumpsItActive) {
    GSSys::ActivationHooks hooks;
    hooks.windowedBackBufferSize = WindowedSize;
    hooks.setFirstMouseAcquired = Acquire;
    // Set before Init, so that the window's opening and its activation both find the hooks in
    // place.
    GSSys::SetActivationHooks(hooks);
    GSSys service;
    EXPECT_STREQ(service.GetName(), "Service : Sys");
    ASSERT_TRUE(service.Init(nullptr));
    // Init gives the three libraries the application's log channel; the log test below depends on
    // this.
    EXPECT_EQ(g_qvSys.logChannel, g_qvLogApplicationChannel);
    EXPECT_EQ(g_gameLibrary.logChannel, g_qvLogApplicationChannel);
    EXPECT_EQ(g_qvString.logChannel, g_qvLogApplicationChannel);
    EXPECT_FALSE(g_qvSys.blockSystemKeys);
    ASSERT_EQ(g_qvSys.status, kSysStatusOk);
    ASSERT_NE(g_qvSys.window, nullptr);
    EXPECT_STREQ(WindowGetCaption(g_qvSys.window), "Marovane");
    // Activation comes through the events that Update pumps and may take several rounds; the limit
    // of 100 makes a window that never activates fail the test instead of hanging it.
    for (int i = 0; i < 100 && !g_qvSys.active; ++i) {
        service.Update(0.0f, 0.0f);
    }
    EXPECT_TRUE(g_qvSys.active);
    // Exactly one call: further updates must not acquire the mouse again.
    EXPECT_EQ(acquiredCalls, std::vector<bool>{true});
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(WindowGetClientSize(g_qvSys.window, &width, &height));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    // Calls the handler directly, so losing activation is tested without waiting for an event.
    GSSys::OnActivate(false);
    EXPECT_EQ(acquiredCalls, (std::vector<bool>{true, false}));
    service.Term();
    EXPECT_FALSE(g_qvSys.initialised);
}

// The channel's writer is a plain function pointer with no user data, so the levels are collected
// in a global.
std::vector<int> g_writtenLevels;
void RecordLevel(int level, const char*, const char*, int, const char*) { g_writtenLevels.push_back(level); }

// The application channel's writer records the levels written, as without a console, for a test's life.
struct RecordedLevels {
    RecordedLevels() : channel(qvLogGetApplicationChannel()), writer(channel.writer), gate(channel.gate) {
        channel.writer = RecordLevel;
        channel.gate = nullptr;
    }
    ~RecordedLevels() {
        channel.writer = writer;
        channel.gate = gate;
    }
    // Declared before writer and gate because members are initialised in declaration order and
    // both are copied out of the channel.
    qvLogApplicationChannel& channel;
    qvLogApplicationChannel::Writer writer;
    bool (*gate)();
};

// Once the Sys service has started, what went wrong in the game reaches the log's output: errors and
// warnings of the game's code and of the libraries the service hands the channel. Info and debug lines
// stay for a connected console.
TEST_F(SysServiceTest, ErrorsAndWarningsReachTheLogFromTheStart) {
    // Declared before the service, so it is destroyed after it and the original writer returns
    // last.
    const RecordedLevels recorded;
    GSSys service;
    ASSERT_TRUE(service.Init(nullptr));
    const struct Case {
        qvLibrary* library;
        int level;
        bool written;
    } cases[] = {
        {&g_gameLibrary, QV_LOG_ERROR, true},  {&g_gameLibrary, QV_LOG_WARNING, true},
        {&g_gameLibrary, QV_LOG_INFO, false},  {&g_gameLibrary, QV_LOG_DEBUG, false},
        {&g_qvSys, QV_LOG_ERROR, true},        {&g_qvString, QV_LOG_WARNING, true},
    };
    for (const Case& c : cases) {
        // Drops what Init or the previous case wrote, so the comparison sees this one message,
        // written once or not at all.
        g_writtenLevels.clear();
        qvLogAt(*c.library, c.level, "Test.cpp", 1, "refused");
        EXPECT_EQ(g_writtenLevels, c.written ? std::vector<int>{c.level} : std::vector<int>{})
            << c.library->name << " at level " << c.level;
    }
    service.Term();
}

// Restarting the services (Init, Term, Init) brings the window back with the game's caption.
TEST_F(SysServiceTest, ARestartedServiceComesBackWithItsWindow) {
    // The same object is started twice, so anything Term left behind would show in the second
    // Init.
    GSSys service;
    ASSERT_TRUE(service.Init(nullptr));
    ASSERT_NE(g_qvSys.window, nullptr);
    service.Term();
    EXPECT_EQ(g_qvSys.window, nullptr);  // the service closes the window it opened
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_TRUE(g_qvSys.initialised);
    EXPECT_EQ(g_qvSys.status, kSysStatusOk);
    EXPECT_NE(g_qvSys.window, nullptr);
    EXPECT_STREQ(WindowGetCaption(g_qvSys.window), "Marovane");
    service.Term();
}

}  // namespace
