/*
 * Checks how GSConfig finds its scripts, which sections it runs and in what order, and what Init
 * and Term do to the settings. Most tests write scripts whose lines are unknown commands, let the
 * configuration run them, and read the order of execution back from the "Command unknown" lines in
 * the captured log. Script files come from command-line words, the data folders, the boot data
 * bank or the built-in texts, so the fixture starts the file and boot services on a folder of its
 * own. Further tests cover player controls, renderer hooks and the action slot names.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "app/CCommandLine.h"
#include "app/GSConfig.h"
#include "app/IniFile.h"
#include "bankwriter/BankWriter.h"
#include "data/GSBootDatas.h"
#include "data/GSFile.h"
#include "player/CPlayerInput.h"
#include "qvDev/qvDev.h"
#include "render/GSRender.h"
#include "vehicle/PlayerControls.h"

namespace {

// The scripts whose stored bytes must come through a run unchanged.
const char* const kBuiltInNames[] = {"SystemPC.ini", "GamePC.ini", "DevicesPC.ini",
                                     "Audio.ini",    "Replay.ini", "Physics.ini"};

const std::vector<std::string> kSystemSections = {"Router", "Video", "Devices", "System", "3D",
                                                  "DList",  "Movie", "Sound",   "Flash",  "Screenshot"};

// Creates missing folders first. Binary mode keeps the CR LF pairs of the scripts exactly as
// given.
void WriteFile(const std::string& path, const std::string& text) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder);
    }
    std::ofstream(path, std::ios::binary) << text;
}

// A script whose every block holds one marker line: no command of the table has these names, so each
// run line shows up as "Command unknown >>M_<name>". The leading block says LEAD, the common block C.
std::string MarkerScript(const std::string& tag, const std::vector<std::string>& sections) {
    std::string text = "M_" + tag + "LEAD\r\n[COMMON]\r\nM_" + tag + "C\r\n";
    for (const std::string& s : sections) {
        text += "[" + s + "]\r\nM_" + tag + s + "\r\n";
    }
    return text;
}

// The markers to expect when the sections are run one by one: each run goes through the leading
// block and the common block again. Tag G with Router and Video gives M_GLEAD, M_GC, M_GRouter,
// M_GLEAD, M_GC, M_GVideo.
std::vector<std::string> Expected(const std::string& tag, const std::vector<std::string>& sections) {
    std::vector<std::string> out;
    for (const std::string& s : sections) {
        out.insert(out.end(), {"M_" + tag + "LEAD", "M_" + tag + "C", "M_" + tag + s});
    }
    return out;
}

// Returns a copy of the stored bytes, so a result taken before a run can still be compared after
// it, even if the run changed the buffer itself.
std::vector<std::uint8_t> Stored(const char* name) {
    uint8_t* text = nullptr;
    uint32_t length = 0;
    IniFile::GetBuiltIn(name, &text, &length);
    return std::vector<uint8_t>(text, text + length);
}

// Gives each test its own GSConfig and folder and freshly started file and boot data services. The
// command line, the hooks and the services are shared by the process, so TearDown has to undo what
// a test changes there.
class Config : public ::testing::Test {
protected:
    void SetUp() override {
        saved.windowed = g_commandLine->windowed;
        saved.verticalBlankCount = g_commandLine->verticalBlankCount;
        memcpy(saved.serverHost, g_commandLine->serverHost, sizeof saved.serverHost);
        // Init reads these two switches, so they start from known values here and a test sets them
        // itself where it needs to.
        g_commandLine->windowed = false;
        g_commandLine->verticalBlankCount = 0;
        // One folder per test: CTest may run the tests of this file side by side.
        dir = std::string("config_test/") + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Scripts other than the built-in ones come through the file service and the boot data bank.
        Root() = dir + "data/";
        GSFileHooks hooks;
        // The hook captures nothing, so it reaches the folder through the static Root() and not
        // through the fixture.
        hooks.dataRoot = [] { return Root().c_str(); };
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(files.Init(nullptr));
        boot.Init(nullptr);
    }
    void TearDown() override {
        // Loads still under way have to finish before the services are closed. The boot data ends
        // before the file service, the reverse of SetUp.
        files.WaitPendingLoads();
        boot.Term();
        files.Term();
        GSFile::SetHooks(GSFileHooks{});
        g_bootDataFirst = true;
        g_commandLine->windowed = saved.windowed;
        g_commandLine->verticalBlankCount = saved.verticalBlankCount;
        memcpy(g_commandLine->serverHost, saved.serverHost, sizeof saved.serverHost);
        config.Term();
    }

    // The file service's data folder.
    static std::string& Root() {
        static std::string root;
        return root;
    }

    // The startup record holds bare pointers into wordTexts, so both vectors are members and the
    // words stay valid until the next call. The record starts as a copy of the current one, which
    // keeps settings such as useDvdPath.
    void SetWords(std::vector<std::string> list) {
        wordTexts = std::move(list);
        wordPointers.clear();
        for (const std::string& w : wordTexts) {
            wordPointers.push_back(w.c_str());
        }
        GSConfigStartup startup = config.startup;
        startup.wordCount = static_cast<int32_t>(wordPointers.size());
        startup.words = wordPointers.data();
        config.SetStartup(startup);
    }

    // The unknown command words logged so far whose name starts with "M_".
    std::vector<std::string> Markers() const {
        std::vector<std::string> out;
        const std::string prefix = "Command unknown >>M_";
        for (const TestLogChannel::Line& line : capture.channel.lines) {
            if (line.text.rfind(prefix, 0) == 0) {
                // Stepping back two characters keeps the M_ in the result. The name ends at a
                // carriage return or an opening angle bracket, or with the text if neither
                // follows.
                const size_t start = prefix.size() - 2;
                out.push_back(line.text.substr(start, line.text.find_first_of("\r<", start) - start));
            }
        }
        return out;
    }

    struct SavedSwitches {
        bool windowed;
        int32_t verticalBlankCount;
        char serverHost[kServerHostSize];
    };
    SavedSwitches saved{};
    std::string dir;
    GSConfig config;
    ScopedLogCapture capture{*config.library};
    std::vector<std::string> wordTexts;
    std::vector<const char*> wordPointers;
    GSFile& files = GetFileService();
    GSBootDatas& boot = GetBootDatas();
};

TEST_F(Config, ScriptOverridesTakeTheWordAfterTheSwitch) {
    SetWords({"", "-w", "-System", "my.ini", "-game", "-audio", "a.ini", "-audio", "b.ini", "-replay"});
    struct Case {
        const char* shortName;
        int capacity;
        bool found;
        const char* name;
    };
    // Switch names match in any letter case, and the word after a match is taken without a look at
    // what it is, so w yields -System. A capacity of 4 holds three characters and the end of the
    // string, which turns a.ini into a.i.
    const Case cases[] = {
        {"system", 256, true, "my.ini"},
        {"SYSTEM", 256, true, "my.ini"},
        {"game", 256, true, "-audio"},  // any word after the switch counts as its file name
        {"audio", 256, true, "a.ini"},  // the first match wins
        {"replay", 256, false, ""},     // the last word has no file name after it
        {"physics", 256, false, ""},
        {"w", 256, true, "-System"},
        {"audio", 4, true, "a.i"},      // cut to the buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortName);
        char buffer[256] = "";
        EXPECT_EQ(config.GetScriptOverride(c.shortName, buffer, c.capacity), c.found);
        EXPECT_STREQ(buffer, c.name);
    }
}

// The command-line words belong to the application that started the service, which outlives it: once
// it ends, no override is read from them (a later game that starts no configuration of its own read
// the freed words).
TEST_F(Config, TermForgetsTheWordsOfTheApplication) {
    SetWords({"", "-system", "my.ini"});
    char buffer[256] = "";
    ASSERT_TRUE(config.GetScriptOverride("system", buffer, sizeof buffer));
    config.Term();
    EXPECT_FALSE(config.GetScriptOverride("system", buffer, sizeof buffer));
}

TEST_F(Config, SystemScriptRunsEverySectionAsASeparateRun) {
    // Init is what runs the system script. The lead and common markers come once per section
    // because the script is gone through anew for each.
    WriteFile(dir + "my.ini", MarkerScript("", kSystemSections));
    SetWords({"", "-system", dir + "my.ini"});
    EXPECT_TRUE(config.Init(nullptr));
    EXPECT_EQ(Markers(), Expected("", kSystemSections));
}

TEST_F(Config, WithoutSwitchesTheBuiltInSystemScriptRunsAndNoFileIsRead) {
    // A decoy in the working folder: if the file were read, its DISC markers would be logged. It
    // lies outside the test's own folder, so the test removes it itself.
    WriteFile("SystemPC.ini", MarkerScript("DISC", kSystemSections));
    SetWords({""});
    const std::vector<uint8_t> stored = Stored("SystemPC.ini");
    EXPECT_TRUE(config.Init(nullptr));
    EXPECT_TRUE(Markers().empty());
    EXPECT_EQ(Stored("SystemPC.ini"), stored);
    // The built-in name given as an override is still the built-in text.
    SetWords({"", "-system", "SystemPC.ini"});
    EXPECT_TRUE(config.Init(nullptr));
    EXPECT_TRUE(Markers().empty());
    std::filesystem::remove("SystemPC.ini");
}

// The order is audio, game, physics, devices, added devices, replay, and within a script the order
// of the lists below. Changing either one changes the expected markers.
TEST_F(Config, GameScriptsRunTheirSectionsInStartUpOrder) {
    const std::vector<std::string> audio = {"Output",    "Mixer",       "Reverb",       "Client",
                                            "MixPreset", "GameModeMix", "VehicleSound", "Ambiance"};
    const std::vector<std::string> game = {"Router", "Video",  "System", "3D",     "Movie",  "DList",
                                           "Flash",  "AI",     "CarStateConfig",   "Online", "Weather",
                                           "Woosh",  "PostFX", "Grass",  "Physics", "Devices", "Ocean"};
    const std::vector<std::string> physics = {"Car", "Bike"};
    const std::vector<std::string> device = {"Settings", "Menu", "DrivingStatic", "Driving1"};
    WriteFile(dir + "audio.ini", MarkerScript("A", audio));
    WriteFile(dir + "game.ini", MarkerScript("G", game));
    WriteFile(dir + "physics.ini", MarkerScript("P", physics));
    WriteFile(dir + "devices.ini", MarkerScript("D", device));
    WriteFile(dir + "more.ini", MarkerScript("X", {"Devices"}));
    WriteFile(dir + "replay.ini", MarkerScript("R", {"Replay"}));
    SetWords({"", "-audio", dir + "audio.ini", "-game", dir + "game.ini", "-physics",
              dir + "physics.ini", "-device", dir + "devices.ini", "-adddevice",
              dir + "more.ini", "-replay", dir + "replay.ini"});
    // With a host name set, RunGameScripts logs the server line after all scripts; TearDown puts
    // the old name back.
    snprintf(g_commandLine->serverHost, kServerHostSize, "orb.example");

    config.RunGameScripts();

    std::vector<std::string> expected;
    for (const auto& part : {Expected("A", audio), Expected("G", game), Expected("P", physics),
                             Expected("D", device), Expected("X", {"Devices"}), Expected("R", {"Replay"})}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Markers(), expected);
    EXPECT_EQ(capture.channel.lines.back().text, "Set ORB = orb.example [ 9000 ]\n");
}

TEST_F(Config, DeviceProfileRunsTheDrivingSectionOfItsNumber) {
    // The profile runs Settings, Menu, DrivingStatic and then the Driving section with the given
    // number. This script lacks the first three, so those runs log only the lead and common
    // markers: 2 + 2 + 2 + 3 = 9. Driving1 is present to show that profile 3 passes it over.
    WriteFile(dir + "devices.ini", MarkerScript("D", {"Driving1", "Driving3"}));
    SetWords({"", "-device", dir + "devices.ini"});
    config.RunDeviceProfile(3);
    EXPECT_EQ(Markers(), (std::vector<std::string>{"M_DLEAD", "M_DC", "M_DLEAD", "M_DC", "M_DLEAD", "M_DC",
                                                   "M_DLEAD", "M_DC", "M_DDriving3"}));
}

// The library's actions are emptied before the profile runs; afterwards each named slot holds the
// first action of the player's list with that name. Nothing happens while a menu action is registered.
TEST_F(Config, DeviceProfileEmptiesTheActionsAndFillsTheNamedSlots) {
    WriteFile(dir + "devices.ini", MarkerScript("D", {"Driving1"}));
    SetWords({"", "-device", dir + "devices.ini"});

    qvDevBinding binding;
    qvDevAction handedOut;
    handedOut.SetName("CAR_ACCEL");
    handedOut.bindingCapacity = 1;
    handedOut.bindings = &binding;
    handedOut.bindingCount = 1;
    // The library's state is global and gets pointed at a local object here, so the old values
    // must be back in place before the test returns.
    qvDevAction* const savedActions = g_qvDev.actions;
    const int32_t savedCount = g_qvDev.actionCount;
    const int32_t savedHandedOut = g_qvDev.actionsHandedOut;
    g_qvDev.actions = &handedOut;
    g_qvDev.actionCount = 1;
    g_qvDev.actionsHandedOut = 1;

    // The action lists belong to the controls records, so the records have to be created first.
    ASSERT_TRUE(config.CreatePlayerControls(2));
    ASSERT_TRUE(config.CreatePlayerActionLists(3));
    qvDevAction lowerHorn, horn, light, chat, otherHorn;
    lowerHorn.SetName("car_horn");  // not the slot's name: names compare exactly
    horn.SetName("CAR_HORN");
    light.SetName("CAR_LIGHT");
    chat.SetName("CHAT");
    otherHorn.SetName("CAR_HORN");
    PlayerControls& first = config.settings.controls[0];
    PlayerControls& second = config.settings.controls[1];
    first.actions[0] = &lowerHorn;
    first.actions[1] = &horn;
    first.actions[2] = &light;
    second.actions[0] = &chat;
    second.actions[1] = &otherHorn;  // the first of two with the same name
    second.actions[2] = &horn;
    first.slots[kActionMap] = &chat;  // left over from an earlier profile

    // With this action registered the profile returns before it runs a script, empties an action
    // or fills a slot.
    GetActionDefinitions().Add("MENU_VALIDATE", "RETURN", "KEYBOARD", 0, false, false, 1, 0);
    config.RunDeviceProfile(1);
    EXPECT_TRUE(Markers().empty());
    EXPECT_EQ(g_qvDev.actionsHandedOut, 1);
    EXPECT_EQ(first.slots[kActionCarHorn], nullptr);

    GetActionDefinitions().Clear();
    config.RunDeviceProfile(1);
    // Four runs: three with two markers each, and Driving1 with three.
    EXPECT_EQ(Markers().size(), 9u);
    EXPECT_STREQ(handedOut.name, "");
    EXPECT_EQ(handedOut.bindingCount, 0);
    EXPECT_EQ(g_qvDev.actionsHandedOut, 0);
    EXPECT_EQ(first.slots[kActionCarHorn], &horn);
    EXPECT_EQ(first.slots[kActionCarLight], &light);
    // No action in the first player's list fits this slot, so the leftover pointer is cleared, not
    // kept.
    EXPECT_EQ(first.slots[kActionMap], nullptr);
    EXPECT_EQ(second.slots[kActionChat], &chat);
    EXPECT_EQ(second.slots[kActionCarHorn], &otherHorn);
    EXPECT_EQ(second.slots[kActionCarLight], nullptr);

    g_qvDev.actions = savedActions;
    g_qvDev.actionCount = savedCount;
    g_qvDev.actionsHandedOut = savedHandedOut;
}

TEST_F(Config, EffectScriptsComeFromTheDataRootInOrder) {
    const std::vector<std::string> fx = {"CAR",  "OCEAN",    "GLOW-INGAME",       "PAUSE",     "GRASS",
                                         "HDRI", "HDRICONF", "AVATARLIGHTFACTOR", "REFLECTION"};
    WriteFile(dir + "data/FX/HDRIConf.ini", MarkerScript("H", {"HDRICONF"}));
    WriteFile(dir + "data/FX/Weather.ini", MarkerScript("W", {"WEATHERCONFIG"}));
    WriteFile(dir + "data/FX/Weather_HDRI.ini", MarkerScript("WH", {"WEATHERCONFIG"}));
    WriteFile(dir + "data/FX/WeatherDesc.ini", MarkerScript("WD", {"WEATHERDESC"}));
    WriteFile(dir + "data/FX/FX.ini", MarkerScript("FX", fx));
    // The script paths are formed by appending to this setting, so it has to end in a slash.
    snprintf(config.settings.resourcePath, kConfigPathSize, "%s", (dir + "data/").c_str());

    // The plain weather script comes before the HDRI one, and hdrWeatherVariant is still on after
    // the last script.
    config.RunEffectScripts();

    std::vector<std::string> expected;
    for (const auto& part : {Expected("H", {"HDRICONF"}), Expected("W", {"WEATHERCONFIG"}),
                             Expected("WH", {"WEATHERCONFIG"}), Expected("WD", {"WEATHERDESC"}), Expected("FX", fx)}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Markers(), expected);
    EXPECT_TRUE(config.settings.hdrWeatherVariant);
}

TEST_F(Config, RadioAndLeaderboardScriptsFollowTheDataRootAndTheirSwitches) {
    WriteFile(dir + "dvd/Sound/Radio/Radio.ini", MarkerScript("RD", {"Radio"}));
    WriteFile(dir + "dvd/Sound/Radio/Mine.ini", MarkerScript("MY", {"Radio"}));
    WriteFile(dir + "dvd/Database/Leaderboards.ini", MarkerScript("L", {"Leaderboards", "Nb_Challenges"}));
    WriteFile(dir + "boards.ini", MarkerScript("B", {"Nb_Challenges"}));
    snprintf(config.settings.dvdPath, kConfigPathSize, "%s", (dir + "dvd/").c_str());
    GSConfigStartup startup;
    // Makes the radio and leaderboard scripts come from under dvdPath. SetWords further down keeps
    // the flag, as it changes only the words.
    startup.useDvdPath = true;
    config.SetStartup(startup);

    config.RunRadioScript();
    config.RunLeaderboardScript();
    std::vector<std::string> expected = Expected("RD", {"Radio"});
    for (const std::string& m : Expected("L", {"Leaderboards", "Nb_Challenges"})) {
        expected.push_back(m);
    }
    EXPECT_EQ(Markers(), expected);

    capture.channel.Clear();
    // The switches treat their word differently: the radio one names a file inside Sound/Radio,
    // the leaderboard one gives a whole path. boards.ini has no Leaderboards section, so that run
    // logs only its lead and common markers, followed by the three of Nb_Challenges.
    SetWords({"", "-radio", "Mine.ini", "-leaderboards", dir + "boards.ini"});
    config.RunRadioScript();
    config.RunLeaderboardScript();
    expected = Expected("MY", {"Radio"});
    expected.insert(expected.end(), {"M_BLEAD", "M_BC", "M_BLEAD", "M_BC", "M_BNb_Challenges"});
    EXPECT_EQ(Markers(), expected);
}

TEST_F(Config, MissingScriptsAreSkippedSilently) {
    SetWords({"", "-game", dir + "none.ini", "-audio", dir + "none.ini", "-physics",
              dir + "none.ini", "-device", dir + "none.ini", "-replay", dir + "none.ini"});
    snprintf(config.settings.resourcePath, kConfigPathSize, "%s", (dir + "nowhere/").c_str());
    CCommandLine* commandLine = g_commandLine;
    g_commandLine = nullptr;  // no switches at all: no server line either
    config.RunGameScripts();
    config.RunEffectScripts();
    config.RunRadioScript();
    config.RunLeaderboardScript();
    // Has to be back before the test ends, since TearDown writes through this pointer.
    g_commandLine = commandLine;
    EXPECT_TRUE(capture.channel.lines.empty());
}

TEST_F(Config, BuiltInScriptsRunTheSameTwiceAndStayScrambled) {
    // The built-in texts are stored scrambled, and running one must not change them for the next
    // reader. Equal logs show that the second run still read the same commands, and the byte
    // comparison shows that the storage is as it was.
    std::vector<std::vector<uint8_t>> stored;
    for (const char* name : kBuiltInNames) {
        stored.push_back(Stored(name));
    }
    SetWords({""});
    config.Init(nullptr);
    config.RunGameScripts();
    const std::vector<TestLogChannel::Line> first = capture.channel.lines;
    capture.channel.Clear();
    config.Init(nullptr);
    config.RunGameScripts();
    std::string secondText;
    for (const TestLogChannel::Line& line : capture.channel.lines) {
        secondText += line.text + "\n";
    }
    // Ends the test on a mismatch, because the loop below indexes both lists with one counter.
    ASSERT_EQ(capture.channel.lines.size(), first.size()) << secondText;
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(capture.channel.lines[i].text, first[i].text);
    }
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(Stored(kBuiltInNames[i]), stored[i]) << kBuiltInNames[i];
    }
}

TEST_F(Config, InitAppliesTheWindowAndVerticalBlankSwitches) {
    struct Case {
        bool windowed;
        int32_t vbl;
        bool expectWindowed;
        bool expectVblWait;
        int32_t expectVblCount;
    };
    // A window turns the wait off and sets the count to 1 even if the command line asks for 2.
    // Full screen with 0 gives no wait either, but again a count of 1 and not 0.
    const Case cases[] = {
        {false, 0, false, false, 1},
        {false, 2, false, true, 2},
        {true, 2, true, false, 1},
        {false, 1, false, true, 1},
    };
    SetWords({""});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowed << " " << c.vbl);
        GSConfig fresh;
        // Starting from true shows that Init itself writes false where no wait is wanted.
        fresh.settings.vblWait = true;
        fresh.SetStartup(config.startup);
        g_commandLine->windowed = c.windowed;
        g_commandLine->verticalBlankCount = c.vbl;
        EXPECT_TRUE(fresh.Init(nullptr));
        EXPECT_EQ(fresh.settings.windowed, c.expectWindowed);
        EXPECT_EQ(fresh.settings.vblWait, c.expectVblWait);
        EXPECT_EQ(fresh.settings.vblCount, c.expectVblCount);
    }
}

TEST_F(Config, InitTakesTheLanguageFromTheSystem) {
    const char* previous = getenv("LC_ALL");
    // Copied at once, because a later setenv may change the text that getenv points to.
    const std::string keep = previous ? previous : "";
    // The codes are not those of the locale: German is ge and Spanish is sp. English gives us, and
    // so does Dutch, which has no code of its own here.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "ge"}, {"ja_JP", "ja"}, {"fr_FR", "fr"}, {"es_ES", "sp"},
        {"it_IT", "it"},       {"en_GB", "us"}, {"nl_NL", "us"}};
    SetWords({""});
    for (const auto& [locale, code] : cases) {
        SCOPED_TRACE(locale);
        setenv("LC_ALL", locale, 1);
        config.Init(nullptr);
        EXPECT_STREQ(config.settings.language, code);
    }
    if (previous) {
        setenv("LC_ALL", keep.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

TEST_F(Config, TermReleasesTheControlsRecords) {
    ASSERT_TRUE(config.CreatePlayerControls(2));
    ASSERT_TRUE(config.CreatePlayerActionLists(8));
    EXPECT_EQ(config.settings.controls[1].actionCount, 8);
    EXPECT_EQ(config.settings.controls[1].actions[7], nullptr);
    // The device profile sizes them again: the earlier records are released, not lost.
    ASSERT_TRUE(config.CreatePlayerControls(3));
    // Sizing the controls again leaves them with empty action lists, so the lists have to be
    // created after the last CreatePlayerControls.
    EXPECT_EQ(config.settings.controls[2].actionCount, 0);
    ASSERT_TRUE(config.CreatePlayerActionLists(4));
    config.Term();
    EXPECT_EQ(config.settings.localPlayerCount, 0);
    EXPECT_EQ(config.settings.controls, nullptr);
    EXPECT_FALSE(config.CreatePlayerControls(-1));
}

// Init puts the configuration at the end of the renderer's video-mode list and Term takes it out;
// while listed, every mode change hands it the renderer's screen size.
TEST_F(Config, TheConfigurationFollowsTheRenderersModeChangesBetweenInitAndTerm) {
    class Earlier : public qvRenderHook {
    public:
        bool Call(int32_t) override { return true; }
    } earlier;
    GSRender& render = GetRenderService();
    const int32_t width = render.screenWidth;
    const int32_t height = render.screenHeight;
    GSRender::AddHook(render.videoModeHooks, &earlier);
    SetWords({""});
    ASSERT_TRUE(config.Init(nullptr));
    EXPECT_EQ(earlier.next, static_cast<qvRenderHook*>(&config)) << "appended at the end";
    render.screenWidth = 1024;
    render.screenHeight = 768;
    EXPECT_TRUE(GSRender::CallHooks(render.videoModeHooks));
    EXPECT_EQ(config.settings.displayWidth, 1024);
    EXPECT_EQ(config.settings.displayHeight, 768);
    config.Term();
    EXPECT_EQ(earlier.next, nullptr);
    render.screenWidth = 1280;
    GSRender::CallHooks(render.videoModeHooks);
    EXPECT_EQ(config.settings.displayWidth, 1024) << "no longer listed";
    // The hook is a local object and must leave the shared list before it goes out of scope.
    GSRender::RemoveHook(render.videoModeHooks, &earlier);
    render.screenWidth = width;
    render.screenHeight = height;
}

TEST_F(Config, DataScriptsFollowTheBootFirstSwitch) {
    snprintf(config.settings.resourcePath, kConfigPathSize, "%s", Root().c_str());
    // The same script exists twice, tagged BOOT in the bank and DISK in the folder, so the markers
    // tell which copy was read.
    const std::string inBank = MarkerScript("BOOT", {"WEATHERCONFIG"});
    BankWriter bank;
    bank.Add("FX\\Weather.ini", inBank.data(), inBank.size());
    ByteBuffer image;
    ASSERT_TRUE(bank.Build(image));
    WriteFile(Root() + "Boot/Datas.bnk", std::string(image.begin(), image.end()));
    WriteFile(Root() + "FX/Weather.ini", MarkerScript("DISK", {"WEATHERCONFIG"}));
    boot.LoadBootBank();
    // The bank loads in the background, so whether it is open can be checked only after the wait.
    files.WaitPendingLoads();
    ASSERT_TRUE(boot.bootBank.IsOpen());

    const std::pair<bool, const char*> cases[] = {{true, "BOOT"}, {false, "DISK"}};
    for (const auto& [bootFirst, tag] : cases) {
        SCOPED_TRACE(tag);
        capture.channel.Clear();
        g_bootDataFirst = bootFirst;
        config.RunEffectScripts();
        // The other effect scripts don't exist here and are passed over, which leaves the three
        // markers of a single section.
        EXPECT_EQ(Markers(), Expected(tag, {"WEATHERCONFIG"}));
    }
}

TEST_F(Config, TheGameScriptLoadsTheDataFolderMap) {
    const std::string weather = "WEATHER";
    MapWriterEntry entry;
    // This file is listed in the map but never written to disk, so a successful search can only
    // come from the map.
    entry.name = "FX/Weather.ini";
    entry.size = static_cast<uint32_t>(weather.size());
    const ByteBuffer mapFile = BuildMap({entry});
    WriteFile(Root() + "bnk1.map", std::string(mapFile.begin(), mapFile.end()));
    WriteFile(dir + "game.ini", MarkerScript("G", {"Router"}));
    SetWords({"", "-game", dir + "game.ini"});
    qvFileMapEntry found;
    qvFileMap* map = nullptr;
    // The search has to fail first, so that the later hit is down to RunGameScripts loading the
    // map.
    EXPECT_FALSE(files.SearchAllMaps((Root() + "FX/Weather.ini").c_str(), found, map));

    config.RunGameScripts();
    ASSERT_TRUE(files.SearchAllMaps((Root() + "FX/Weather.ini").c_str(), found, map));
    EXPECT_EQ(map, &files.GetMap(kFileMapDataSlot));
    EXPECT_EQ(found.size, weather.size());
}

// The position in the name table is not the slot number: entry 28 is CAR_LIGHT, whose slot is 29,
// while CAR_HORN has slot 28. Code must use the slot stored in the entry, not the index. An
// unknown name, including one in the wrong letter case, and a null name give -1.
TEST(PlayerControls, EverySlotHasOneNameAndLightIsListedBeforeHorn) {
    std::vector<int> seen(kPlayerActionSlotCount, 0);
    for (const PlayerActionSlotName& entry : kPlayerActionSlotNames) {
        ++seen[entry.slot];
    }
    EXPECT_EQ(seen, std::vector<int>(kPlayerActionSlotCount, 1));
    EXPECT_STREQ(kPlayerActionSlotNames[28].name, "CAR_LIGHT");
    EXPECT_EQ(PlayerActionSlotOf("CAR_HORN"), 28);
    EXPECT_EQ(PlayerActionSlotOf("CAR_LIGHT"), 29);
    EXPECT_EQ(PlayerActionSlotOf("CAR_IGNITION"), 0);
    EXPECT_EQ(PlayerActionSlotOf("CHAT"), 74);
    EXPECT_EQ(PlayerActionSlotOf("car_horn"), -1);
    EXPECT_EQ(PlayerActionSlotOf(nullptr), -1);
}

}  // namespace
